// SIGINT and SIGTERM turned into Qt events: the handler only writes the
// signal's number into a pipe, and a QSocketNotifier on the Qt thread reads
// it and calls the current stop action. Without an action the application
// quits its event loop.
//
// Threads: install() and setAction() on the Qt thread; the handler may run
// on any thread.
#pragma once

#include <functional>

namespace stopsignals {

// Installs the handlers and the notifier; call once, after QApplication.
// False (with errno set) when the pipe cannot be made.
bool install();
// What a signal does from now on; an empty function quits the application.
void setAction(std::function<void(int signal)> action);
// The last signal received, 0 when none was.
int received();

}  // namespace stopsignals
