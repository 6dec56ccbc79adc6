// Private messages a host may send to the editor's window (the QWidget
// that getWindow returns), on the Qt thread, as window messages: a
// platform::WindowMessageEvent (platform/WindowMessage.h) delivered with
// QCoreApplication::sendEvent, its answer left in the event's result. The
// numbers lie outside those the editor's own windows send one another.
//
// Installed beside VXEffect.h; a host includes it as it includes that one.
#pragma once

namespace editor_messages {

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
