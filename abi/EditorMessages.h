// What a host may ask of the plug-in's editor besides the effect's
// opcodes: the private messages it may send the editor's window, and the
// controls it may look up in it. The editor takes its own ids from here,
// so that the two cannot drift apart.
//
// Messages go to the editor's window (the QWidget that getWindow returns),
// on the Qt thread, as window messages: a platform::WindowMessageEvent
// (platform/WindowMessage.h) delivered with QCoreApplication::sendEvent,
// its answer left in the event's result. wParam and lParam are the
// message's two arguments.
//
// Installed beside VXEffect.h; a host includes it as it includes that one.
#pragma once

#include <cstdint>

namespace editor_messages {

// Shows frames wParam to lParam (first frame, last frame) in the views, as
// a strip's drag asks. The answer is 1 when the views show that range now
// (a view spans at least 25 frames, all within the file), else 0.
constexpr unsigned kSetTimeRange = 32807;

// Selects frames wParam to lParam, as a strip's click asks; may start the
// automatic scan. The answer is 1 when the selection is that range now,
// else 0 (also when the plug-in was deleted meanwhile).
constexpr unsigned kSetSelection = 32817;

// Scans frames wParam to lParam into the spectrum view (the FFT Scan). The
// answer is 1 when a scan ran, else 0; kLastRefusal tells why one had no
// mean.
constexpr unsigned kScan = 32818;

// Sets the spectrum's frequency scale as its menu does: wParam 1
// logarithmic, 0 linear; the LogScale box follows. The answer is 0.
constexpr unsigned kSetFrequencyScale = 32829;

// The reason the plug-in refused the last file asked of it (openFile, or
// the file a settings stream named), or why the last scan asked of it had
// no mean (a read of the file failed): one line that names the file, e.g.
// "/x/take.wav has no usable sample rate (0 Hz)". wParam: the address of a
// char buffer, lParam: its size in bytes; the text is copied NUL-terminated
// and cut to fit (nothing is copied for a null address or a size below 1).
// The answer is the text's full length without the NUL, 0 when the last
// file asked for was taken.
constexpr unsigned kLastRefusal = 33024;

// --- what a host needs to play the shown file ------------------------------

// The path of the file the views show (the file opened for viewing; a file
// still being recorded is not one). wParam: the address of a char buffer,
// lParam: its size in bytes; copied NUL-terminated and cut to fit, as for
// kLastRefusal. The answer is the path's full length without the NUL, 0 when
// no file is shown.
constexpr unsigned kShownFile = 33025;

// How the shown file's samples are stored. wParam: the address of a
// ShownFormat, lParam: sizeof(ShownFormat) (a smaller size gets nothing).
// The answer is 1 when a file is shown and the record was filled, else 0.
constexpr unsigned kShownFormat = 33026;

// Sample types of ShownFormat::sampleType: little-endian interleaved values,
// unsigned 8-bit (128 is zero), signed integers, IEEE floats.
constexpr int32_t kSampleU8 = 1;
constexpr int32_t kSampleI16 = 2;
constexpr int32_t kSampleI24 = 3;  // packed, three bytes a sample
constexpr int32_t kSampleI32 = 4;
constexpr int32_t kSampleF32 = 5;
constexpr int32_t kSampleF64 = 6;

struct ShownFormat {
    int32_t format;      // the file's format code: 1 WAV, 2 .raw, 3 .sq, 4 .i08,
                         // 5 .i16, 6 .i32, 7 .f32, 8 .f64
    int32_t channels;    // interleaved channels of a frame
    int32_t sampleRate;  // frames a second (a headerless file's: as it was opened)
    int32_t sampleType;  // one of kSampleU8 ... kSampleF64
    int64_t dataStart;   // byte offset of the first frame (the header's length)
    int64_t frames;      // whole frames from dataStart on
};

// The cursor of the views: the answer is its frame, -1 when no file is shown.
constexpr unsigned kCursor = 33027;

// The selection of the views. wParam: the address of two int64_t, which get
// its first and last frame (both included). The answer is 1 when there is a
// selection of two frames or more, 0 when there is none (the two values are
// then the cursor's frame) or no file is shown (nothing written).
constexpr unsigned kSelection = 33028;

// Shows the play position: every strip draws a line at frame wParam, over
// its picture (-1: no line). When the frame lies outside the view, the
// views page so that it is in view, the view's length kept. The answer is 1
// when the line is drawn, else 0 (no file shown, or a frame past its end).
constexpr unsigned kSetPlayPosition = 33029;

}  // namespace editor_messages

// Controls of the editor's window a host may find: the child widget whose
// object name is the id in decimal ("16000").
namespace editor_controls {

// The Save File button: opens the dialog that names a file to record into,
// or a headerless file to open with its type and channel count.
constexpr int kSaveFile = 16000;

// The LogScale box: checked while the spectrum's frequency scale is
// logarithmic.
constexpr int kLogScale = 1013;

}  // namespace editor_controls
