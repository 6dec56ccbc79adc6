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
