/*
 * Takes one recording from the command line's options to the process exit code. The options are
 * checked first; then a RecordingSession feeds the plug-in on a thread of its own while this
 * thread waits in a local event loop. The end of the source, a signal and the hiding of the editor
 * all leave that loop through a queued quit. Only then is the session stopped, which joins its
 * thread and checks the file, so the closing lines work with final counts.
 */
#include "host/Recording.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "host/Host.h"
#include "host/HostOptions.h"
#include "host/InputSource.h"
#include "host/RecordingChecks.h"
#include "host/RecordingSession.h"
#include "host/StopSignals.h"
#include "recording/SampleFormat.h"

namespace {

// The words for the start line. kFormatRaw and kFormatI16 share theirs, and a value outside the
// switch gets the last return.
const char* formatWords(int format) {
    switch (format) {
        case trw::kFormatWav:
            return "16-bit PCM WAV";
        case trw::kFormatRaw:
            return "headerless 16-bit";
        case trw::kFormatSq:
            return "headerless 64-bit float (.sq)";
        case trw::kFormatI08:
            return "headerless 8-bit";
        case trw::kFormatI16:
            return "headerless 16-bit";
        case trw::kFormatI32:
            return "headerless 32-bit";
        case trw::kFormatF32:
            return "headerless 32-bit float";
        case trw::kFormatF64:
            return "headerless 64-bit float";
    }
    return "unknown format";
}

// Quits the recording's loop when the editor is closed (hidden).
class CloseWatcher : public QObject {
public:
    explicit CloseWatcher(std::function<void()> onClose) : onClose_(std::move(onClose)) {}
    // Only watches: the base class's result is passed on, so the editor still handles its own Hide
    // event.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Hide) onClose_();
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> onClose_;
};

}  // namespace

int runRecording(Host& host, const HostOptions& o, bool closeAtEnd, bool closeWhenWhole) {
    const std::string& path = o.recordPath;
    if (const int rc = checkRecording(o)) return rc;
    const int format = trw::formatFromName(path);
    const bool jack = o.source == HostOptions::Source::kJack;
    const bool alsa = o.source == HostOptions::Source::kAlsa;
    const bool live = jack || alsa;

    RecordingSession session(host, o);
    std::atomic<bool> stopRequested{false};
    std::string stopReason;
    // A loop of its own: the application's quit would close the editor.
    QEventLoop loop;
    // The session calls this on its processing thread, so the loop is reached only by a queued
    // call, which Qt runs on the loop's own thread.
    session.setFinishedAction(
        [&] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); });
    std::string error;
    if (!session.start(&error)) {
        std::fprintf(stderr, "trhost: %s\n", error.c_str());
        return 1;
    }
    // Asked after start(), which replaces the requested input count by the one the plug-in
    // reports.
    const int inputs = session.inputs();
    const int rate = session.sampleRate();
    if (!o.quiet) {
        // "2.01 s", "0.136 s from in.flac", "from JACK until stopped".
        const int64_t planned = session.plannedFrames();
        std::string length = sourceWords(o);
        // A plan of -1 means no known end. Two seconds asked for at 44100 Hz in blocks of 512 are
        // planned as 173 whole blocks, 88576 frames, and show as "2.01 s".
        if (planned >= 0) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.3g s", double(planned) / rate);
            length = length.empty() ? seconds : seconds + (" " + length);
        } else {
            length += length.empty() ? "until stopped" : " until stopped";
        }
        std::fprintf(stderr, "trhost: recording %s%s: %s, %d channels at %d Hz, %s\n", path.c_str(),
                     o.append ? " (appending)" : "", formatWords(format), inputs, rate,
                     length.c_str());
    }

    // The first reason stays: closing the editor after a SIGINT still reports SIGINT. The exchange
    // lets just one request post the quit, however many arrive.
    auto requestStop = [&](const std::string& why) {
        if (stopReason.empty()) stopReason = why;
        // Queued: a request before the loop runs must still end it.
        if (!stopRequested.exchange(true))
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    };
    auto signalName = [](int signal) {
        return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
    };
    // The action is set before received() is asked, so a signal between the two steps is not
    // missed. One seen by both does no harm, as requestStop acts once.
    stopsignals::setAction([&](int signal) { requestStop(signalName(signal)); });
    // A signal while the target loaded (a file shown first) came before the
    // action: it stops the recording at once.
    if (const int signal = stopsignals::received()) requestStop(signalName(signal));
    CloseWatcher watcher([&] { requestStop("closing the editor"); });
    QWidget* editor = host.editor();
    // An editor that is not on screen has no closing to watch for; the flag also tells the end of
    // the run whether a filter has to be removed.
    const bool watchEditor = editor && editor->isVisible();
    if (watchEditor) editor->installEventFilter(&watcher);

    // The progress line: a terminal only, a few times a second, one line
    // rewritten in place.
    QTimer progress;
    bool progressShown = false;
    if (!o.quiet && isatty(STDERR_FILENO)) {
        QObject::connect(&progress, &QTimer::timeout, [&] {
            char head[64];
            std::snprintf(head, sizeof head, "\rtrhost: %7.1f s ", session.elapsedSeconds());
            std::string line = head;
            for (int i = 0; i < inputs; ++i) {
                // takeLevel empties the slot, so each tick shows the highest peak since the tick
                // before. A peak of 0.5 prints as -6.0, and one of 2.0, past full scale, as 6.0.
                // Zero has no logarithm and gets "-inf", padded to the same seven characters so
                // that the rewritten line keeps its width.
                const double peak = session.takeLevel(i);
                char level[24];
                if (peak > 0)
                    std::snprintf(level, sizeof level, " %6.1f", 20.0 * std::log10(peak));
                else
                    std::snprintf(level, sizeof level, "   -inf");
                line += level;
            }
            line += " dBFS ";
            if (live) line += std::to_string(session.overruns()) + " overruns ";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            progressShown = true;
        });
        progress.start(250);
    }
    // Until the source or the time ends or a stop is asked for; both post
    // the loop's quit, so neither is lost when it comes before exec().
    loop.exec();
    // The timer stops before the newline, so that no later tick writes over the closing lines.
    progress.stop();
    if (progressShown) std::fputs("\n", stderr);
    if (watchEditor) editor->removeEventFilter(&watcher);
    // The action refers to locals of this function and must be gone before they are.
    stopsignals::setAction(nullptr);
    // Joins the processing thread, ends the take in the plug-in and compares the file with the
    // frames fed; the counts read below no longer change.
    const bool stopped = session.stop(&error, closeAtEnd, closeWhenWhole);
    if (!stopped) {
        std::fprintf(stderr, "trhost: %s\n", error.c_str());
        return 1;
    }
    const int64_t fed = session.framesFed();
    // A stop asked for here goes before the source's own reason. When both are empty, the
    // recording simply reached its end and no "stopped by" line is printed.
    if (stopReason.empty()) stopReason = session.endReason();
    if (!stopReason.empty())
        std::fprintf(stderr, "trhost: stopped by %s after %.2f s\n", stopReason.c_str(),
                     double(fed) / rate);
    std::fprintf(stderr, "trhost: recorded %lld frames of %d channels into %s",
                 static_cast<long long>(fed), inputs, path.c_str());
    if (live) {
        std::fprintf(stderr, ", %lld overruns", static_cast<long long>(session.overruns()));
        // The server's own late cycles: what it did not deliver never
        // reached trhost.
        if (session.xruns() > 0)
            std::fprintf(stderr, ", %lld JACK xruns", static_cast<long long>(session.xruns()));
    }
    std::fputs("\n", stderr);
    // stop() compares the file with what was fed, so frames lost on the way to trhost do not show
    // there. They still make the run fail, with exit code 1.
    if (session.overruns() > 0 && alsa) {
        std::fprintf(stderr,
                     "trhost: %s misses frames: the ALSA device's buffer overflowed %lld times "
                     "(trhost read it too late)\n",
                     path.c_str(), static_cast<long long>(session.overruns()));
        return 1;
    }
    if (session.overruns() > 0) {
        std::fprintf(stderr,
                     "trhost: %s misses %lld frames: the ring from JACK was full %lld times "
                     "(the processing fell behind)\n",
                     path.c_str(), static_cast<long long>(session.framesLost()),
                     static_cast<long long>(session.overruns()));
        return 1;
    }
    return 0;
}
