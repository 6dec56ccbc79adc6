// Every numeric id of the plug-in's resources, controls, menu commands,
// private messages and timers. Those a host may use too come from
// abi/EditorMessages.h.
#pragma once

#include "abi/EditorMessages.h"

namespace res {

// Dialog templates.
constexpr int kDialogEditor = 16000;
constexpr int kDialogScan = 16001;
constexpr int kDialogLoad = 16002;
constexpr int kDialogFileExtension = 16003;

// Menus.
constexpr int kMenuFFT = 16004;
constexpr int kMenuFFTX = 16005;
constexpr int kMenuFFTY = 16006;
constexpr int kMenuWave = 16007;
constexpr int kMenuWaveS = 16008;
constexpr int kMenuWaveV = 16009;

// Icon.
constexpr int kIconMain = 16010;

// Controls of the editor dialog (16000).
constexpr int kViewStart = 1001;
constexpr int kSelectionStart = 1002;
constexpr int kViewStop = 1003;
constexpr int kSelectionLabel = 1004;
constexpr int kViewLength = 1005;
constexpr int kViewLabel = 1006;
constexpr int kSelectionStop = 1007;
constexpr int kSelectionLength = 1008;
constexpr int kFrequencyStart = 1009;
constexpr int kFrequencyStop = 1010;
constexpr int kFrequencyLength = 1011;
constexpr int kFrequencyLabel = 1012;
constexpr int kLogScale = editor_controls::kLogScale;
constexpr int kAddFile = 1014;
constexpr int kWindowCombo = 1016;
constexpr int kFftSizeCombo = 1017;
constexpr int kOverlapCombo = 1018;
constexpr int kWindowLabel = 1020;
constexpr int kFftSizeLabel = 1021;
constexpr int kOverlapLabel = 1022;
constexpr int kStartHead = 1023;
constexpr int kStopHead = 1024;
constexpr int kLengthHead = 1025;
constexpr int kSelectionUnit = 1026;
constexpr int kViewUnit = 1027;
constexpr int kFrequencyUnit = 1028;
constexpr int kPinKindCombo = 4002;
constexpr int kSampleTypeCombo = 4003;
constexpr int kVectorLength = 4004;
constexpr int kFileTitle = 7006;
constexpr int kSaveFile = editor_controls::kSaveFile;
constexpr int kLengthLabel = 16001;
constexpr int kAppendData = 16002;
constexpr int kSpectrogramToggle = 1031;

// Controls of the progress dialogs (16001, 16002).
constexpr int kProgressBar = 1014;
constexpr int kProgressText = 1015;
constexpr int kStaticId = -1;   // statics nobody reaches by id
constexpr int kStopButton = 2;  // the system's Cancel id

// Controls of the file-dialog extension (16003).
constexpr int kExtensionStandardArea = 1119;
constexpr int kChannelLabel = 1009;
constexpr int kChannelList = 1005;

// Menu commands.
constexpr int kCmdRemoveAll = 32771;
constexpr int kCmdAddAll = 32772;
constexpr int kCmdFreqZoomIn = 32773;
constexpr int kCmdFreqZoomOut = 32774;
constexpr int kCmdFreqZoomFull = 32775;
constexpr int kCmdScaleLinear = 32776;
constexpr int kCmdScaleLog = 32777;
constexpr int kCmdLevelZoomIn = 32778;
constexpr int kCmdLevelZoomOut = 32779;
constexpr int kCmdLevelZoomFull = 32780;
constexpr int kCmdSelectAllFile = 32781;
constexpr int kCmdSelectAllView = 32782;
constexpr int kCmdDeselect = 32783;
constexpr int kCmdFftScan = 32784;
constexpr int kCmdZoomSelection = 32785;
constexpr int kCmdTimeZoomIn = 32786;
constexpr int kCmdTimeZoomOut = 32787;
constexpr int kCmdTimeZoomFull = 32788;
constexpr int kCmdTimeScaleClock = 32789;
constexpr int kCmdTimeScaleMs = 32790;
constexpr int kCmdTimeScaleSamples = 32791;
constexpr int kCmdAmpZoomIn = 32792;
constexpr int kCmdAmpZoomOut = 32793;
constexpr int kCmdAmpZoomFull = 32794;
constexpr int kCmdDbNoReference = 32798;
constexpr int kCmdDb8Bit = 32799;
constexpr int kCmdDb16Bit = 32800;
constexpr int kCmdDb32Bit = 32801;
constexpr int kCmdBackgroundBlack = 32802;
constexpr int kCmdBackgroundWhite = 32803;
constexpr int kCmdAutoFftScan = 32804;
// The figures of the selection; where 0 dB lies (the level axis of the
// spectrum: 16-bit full scale or the file type's; the strips' dB scale
// against the file type's full scale).
constexpr int kCmdStatistics = 32870;
constexpr int kCmdLevelRef16Bit = 32871;
constexpr int kCmdLevelRefTypeFullScale = 32872;
constexpr int kCmdDbTypeFullScale = 32873;
constexpr int kCmdSpectrogram = 32850;

// Private messages of the editor dialog.
constexpr unsigned kMsgResetSplit = 32769;
constexpr unsigned kMsgStartRecording = 32770;
constexpr unsigned kMsgPanOthers = 32801;
constexpr unsigned kMsgPanEnd = 32802;
constexpr unsigned kMsgDragCursor = 32803;
constexpr unsigned kMsgSetCursor = 32804;
constexpr unsigned kMsgSelectionDrag = 32805;
constexpr unsigned kMsgSelectionEnd = 32806;
constexpr unsigned kMsgSetTimeRange = editor_messages::kSetTimeRange;
constexpr unsigned kMsgAmplitudeBand = 32808;
constexpr unsigned kMsgTimeZoomOut = 32809;
constexpr unsigned kMsgTimeZoomIn = 32810;
constexpr unsigned kMsgAmpZoomOut = 32811;
constexpr unsigned kMsgAmpZoomIn = 32812;
constexpr unsigned kMsgShowAmplitudeBand = 32813;
constexpr unsigned kMsgAmpFit = 32814;
constexpr unsigned kMsgTimeZoomFull = 32815;
constexpr unsigned kMsgTimeScale = 32816;
constexpr unsigned kMsgSetSelection = editor_messages::kSetSelection;
constexpr unsigned kMsgScan = editor_messages::kScan;
constexpr unsigned kMsgStripButton = 32819;
constexpr unsigned kMsgAmplitudeScale = 32821;
constexpr unsigned kMsgColourScheme = 32822;
constexpr unsigned kMsgToggleAutoScan = 32823;
constexpr unsigned kMsgQueryAutoScan = 32824;
constexpr unsigned kMsgFreqPanEnd = 32828;  // FN_PANEND
// FN_SETSCALE
constexpr unsigned kMsgFreqSetScale = editor_messages::kSetFrequencyScale;
constexpr unsigned kMsgFreqZoomFull = 32830;      // FN_ZOOMFULL
constexpr unsigned kMsgFreqZoomIn = 32831;        // FN_ZOOMIN
constexpr unsigned kMsgFreqZoomOut = 32832;       // FN_ZOOMOUT
constexpr unsigned kMsgFreqSetRange = 32833;      // FN_SETRANGE
constexpr unsigned kMsgScanEnded = 32848;         // DS_ENDSCAN
constexpr unsigned kMsgScanInitProgress = 32849;  // DS_INITPRG
constexpr unsigned kMsgScanProgress = 32850;      // DS_UPDATEPRG
constexpr unsigned kMsgLoadEnded = 32888;
constexpr unsigned kMsgLoadStart = 32889;
constexpr unsigned kMsgLoadProgress = 32890;
// A strip asks for the figures of (first, last frame): "Statistics…".
constexpr unsigned kMsgStatistics = 32870;
constexpr unsigned kMsgSetViewRange = 32908;
constexpr unsigned kMsgRefreshViewFields = 32909;
// The spectrum view switched to or from its spectrogram (first: 1 shown).
constexpr unsigned kMsgSpectrogramShown = 32950;

// Timers.
constexpr unsigned kTimerLive = 9110;
constexpr unsigned kTimerStartScan = 2000;
constexpr unsigned kTimerStartLoad = 2001;
constexpr unsigned kTimerStripScrollFirst = 1564;
constexpr unsigned kTimerStripScrollLast = 1663;
constexpr unsigned kTimerSpectrumScrollFirst = 1700;
constexpr unsigned kTimerSpectrumScrollLast = 1799;
// The spectrogram computes the rest of a picture larger than one pass.
constexpr unsigned kTimerSpectrogramRest = 1800;

// Child window ids.
constexpr int kToolTipId = 12349;

}  // namespace res
