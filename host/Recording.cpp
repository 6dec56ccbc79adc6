#include "host/Recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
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
#include "host/RecordingSession.h"
#include "host/StopSignals.h"
#include "recording/RecordTarget.h"
#include "recording/SampleFormat.h"
#include "support/FileAccess.h"

namespace {

int64_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

uint32_t readLe32(const std::string& path, long offset) {
    uint8_t b[4] = {};
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        if (std::fseek(f, offset, SEEK_SET) != 0 || std::fread(b, 1, 4, f) != 4)
            std::memset(b, 0, 4);
        std::fclose(f);
    }
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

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
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Hide) onClose_();
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> onClose_;
};

}  // namespace

int storedSampleBytes(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return 0;
    const std::string ext = path.substr(dot + 1);
    struct {
        const char* ext;
        int bytes;
    } table[] = {{"wav", 2}, {"raw", 2}, {"i16", 2}, {"sq", 8},
                 {"f64", 8}, {"i08", 1}, {"i32", 4}, {"f32", 4}};
    for (auto& t : table)
        if (strcasecmp(ext.c_str(), t.ext) == 0) return t.bytes;
    return 0;
}

std::string wavSizeProblem(const std::string& path, int64_t* dataOffset) {
    const int64_t length = fileSize(path);
    trw::WavInfo info{};
    if (trw::readWavHeader(path, &info) != 1) return "its WAV header cannot be read";
    *dataOffset = info.dataOffset;
    const int64_t data = length - int64_t(info.dataOffset);
    const uint32_t riff = readLe32(path, 4);
    // A size past 32 bits is written as "to the end of the file".
    auto field = [](int64_t v) {
        return v >= 0 && v <= int64_t(UINT32_MAX) ? uint32_t(v) : trw::kWavUnknownSize;
    };
    if (info.dataSize != field(data))
        return "its \"data\" chunk says " + std::to_string(info.dataSize) +
               " bytes, the file holds " + std::to_string(data);
    if (riff != field(length - 8))
        return "its RIFF size says " + std::to_string(riff) + " bytes, the file holds " +
               std::to_string(length - 8);
    return {};
}

std::string recordingProblem(const HostOptions& o, int* exitCode) {
    *exitCode = 0;
    if (o.inputs < 1) {
        *exitCode = 2;
        return "--record needs at least one input (--inputs is 0)";
    }
    const trw::FileSpec spec{o.inputs, o.sampleRate, trw::formatFromName(o.recordPath), 0};
    const trw::FileStatus status = trw::checkRecordingTarget(o.recordPath, spec, o.append);
    if (status.ok()) return {};
    const bool badName =
        status.error == trw::FileError::kBadName || status.error == trw::FileError::kPathTooLong;
    *exitCode = badName ? 2 : 1;
    return trw::describeFileStatus(status, o.recordPath);
}

int checkRecording(const HostOptions& o) {
    int rc = 0;
    const std::string why = recordingProblem(o, &rc);
    if (!why.empty()) std::fprintf(stderr, "trhost: %s\n", why.c_str());
    return rc;
}

int runRecording(Host& host, const HostOptions& o, bool closeAtEnd) {
    const std::string& path = o.recordPath;
    if (const int rc = checkRecording(o)) return rc;
    const int format = trw::formatFromName(path);
    const bool jack = o.source == HostOptions::Source::kJack;

    RecordingSession session(host, o);
    std::atomic<bool> stopRequested{false};
    std::string stopReason;
    // A loop of its own: the application's quit would close the editor.
    QEventLoop loop;
    session.setFinishedAction(
        [&] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); });
    std::string error;
    if (!session.start(&error)) {
        std::fprintf(stderr, "trhost: %s\n", error.c_str());
        return 1;
    }
    const int inputs = session.inputs();
    const int rate = session.sampleRate();
    if (!o.quiet) {
        // "2.01 s", "0.136 s from in.flac", "from JACK until stopped".
        const int64_t planned = session.plannedFrames();
        std::string length = sourceWords(o);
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

    auto requestStop = [&](const std::string& why) {
        if (stopReason.empty()) stopReason = why;
        // Queued: a request before the loop runs must still end it.
        if (!stopRequested.exchange(true))
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    };
    auto signalName = [](int signal) {
        return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
    };
    stopsignals::setAction([&](int signal) { requestStop(signalName(signal)); });
    // A signal while the target loaded (a file shown first) came before the
    // action: it stops the recording at once.
    if (const int signal = stopsignals::received()) requestStop(signalName(signal));
    CloseWatcher watcher([&] { requestStop("closing the editor"); });
    QWidget* editor = host.editor();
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
                const double peak = session.takeLevel(i);
                char level[24];
                if (peak > 0)
                    std::snprintf(level, sizeof level, " %6.1f", 20.0 * std::log10(peak));
                else
                    std::snprintf(level, sizeof level, "   -inf");
                line += level;
            }
            line += " dBFS ";
            if (jack) line += std::to_string(session.overruns()) + " overruns ";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            progressShown = true;
        });
        progress.start(250);
    }
    // Until the source or the time ends or a stop is asked for; both post
    // the loop's quit, so neither is lost when it comes before exec().
    loop.exec();
    progress.stop();
    if (progressShown) std::fputs("\n", stderr);
    if (watchEditor) editor->removeEventFilter(&watcher);
    stopsignals::setAction(nullptr);
    const bool stopped = session.stop(&error, closeAtEnd);
    if (!stopped) {
        std::fprintf(stderr, "trhost: %s\n", error.c_str());
        return 1;
    }
    const int64_t fed = session.framesFed();
    if (stopReason.empty()) stopReason = session.endReason();
    if (!stopReason.empty())
        std::fprintf(stderr, "trhost: stopped by %s after %.2f s\n", stopReason.c_str(),
                     double(fed) / rate);
    std::fprintf(stderr, "trhost: recorded %lld frames of %d channels into %s",
                 static_cast<long long>(fed), inputs, path.c_str());
    if (jack) {
        std::fprintf(stderr, ", %lld overruns", static_cast<long long>(session.overruns()));
        // The server's own late cycles: what it did not deliver never
        // reached trhost.
        if (session.xruns() > 0)
            std::fprintf(stderr, ", %lld JACK xruns", static_cast<long long>(session.xruns()));
    }
    std::fputs("\n", stderr);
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
