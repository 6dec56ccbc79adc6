/*
 * Carries a signal from the handler to the Qt event loop through a pipe, since a handler may call
 * just a few async-signal-safe functions such as write(). The action therefore runs later, on the
 * Qt thread, as ordinary code.
 */
#include "host/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace stopsignals {
namespace {

int pipeFds[2] = {-1, -1};
std::atomic<int> lastSignal{0};
std::function<void(int)> currentAction;

void onSignal(int signal) {
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    lastSignal.store(signal);
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a stop request: dropping this one is fine.
    [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool install() {
    if (pipeFds[0] >= 0) return true;
    // Non-blocking, so the handler cannot hang on a full pipe.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        unsigned char bytes[16];
        ssize_t n = ::read(pipeFds[0], bytes, sizeof bytes);
        if (n <= 0) return;
        // Signals that piled up are folded into one action, for the last byte read.
        const int signal = bytes[n - 1];
        if (currentAction)
            currentAction(signal);
        else
            QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    return true;
}

void setAction(std::function<void(int)> action) {
    currentAction = std::move(action);
}

int received() {
    return lastSignal.load();
}

}  // namespace stopsignals
