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
#include "host/StopSignals.h"
#include "host/TestSignal.h"
#include "plugin/SettingsStream.h"
#include "recording/RecordTarget.h"
#include "recording/SampleFormat.h"
#include "support/FileAccess.h"

namespace {

constexpr int kMaxInputs = 8;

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

// Full scale of a pin's sample type, for the peak levels shown.
double fullScale(int32_t flags) {
    if (flags & kPinPlayBuffer) return 32768.0;
    if (flags & (kSampleFloat32 | kSampleFloat64)) return 1.0;
    if (flags & kSampleInt32) return 2147483648.0;
    if (flags & kSampleInt16) return 32768.0;
    return 128.0;  // unsigned bytes around 128
}

// Pins of unsigned bytes (and of no known type) get a tone of their own range.
bool bytePin(int32_t flags) {
    return !(flags &
             (kPinPlayBuffer | kSampleFloat64 | kSampleFloat32 | kSampleInt32 | kSampleInt16));
}

// One pin's block in the pin's own sample type, and the block's peak.
class PinFeed {
public:
    // shifted: play-buffer values travel in the upper 16 bits (the host
    // answered 0 to the scaling request); the ramp is sent so, to stay exact.
    PinFeed(int channel, int32_t flags, int frames, int rate, testsignal::Signal signal,
            bool shifted)
        : flags_(flags),
          channel_(channel),
          ramp_(signal == testsignal::Signal::kRamp),
          rampScale_(shifted && (flags & kPinPlayBuffer) ? 65536.0 : 1.0),
          generator_(channel, rate, bytePin(flags) ? 100 : 20000, signal) {
        values_.assign(size_t(frames), 0.0);
        bytes_.assign(size_t(frames) * 8, 0);
        buffer_.samples = bytes_.data();
        buffer_.flags = flags;
        buffer_.frames = frames;
    }
    PinBuffer* fill(int64_t firstFrame, int frames, int32_t length, double* peak) {
        buffer_.length = length;
        buffer_.frames = frames;
        generator_.fill(firstFrame, frames, values_.data());
        uint8_t* p = bytes_.data();
        double top = 0;
        if (ramp_ && bytePin(flags_)) {
            for (int j = 0; j < frames; ++j) p[j] = testsignal::rampByte(channel_, firstFrame + j);
            *peak = 255 - 128;
            return &buffer_;
        }
        if (ramp_ && rampScale_ != 1.0)
            for (int j = 0; j < frames; ++j) values_[size_t(j)] *= rampScale_;
        for (int j = 0; j < frames; ++j) {
            const double v = values_[size_t(j)];
            top = std::max(top, std::fabs(v));
            if (flags_ & kPinPlayBuffer || flags_ & kSampleFloat64) {
                reinterpret_cast<double*>(p)[j] = v;
            } else if (flags_ & kSampleFloat32) {
                reinterpret_cast<float*>(p)[j] = float(v);
            } else if (flags_ & kSampleInt32) {
                reinterpret_cast<int32_t*>(p)[j] = int32_t(v);
            } else if (flags_ & kSampleInt16) {
                reinterpret_cast<int16_t*>(p)[j] = int16_t(int32_t(v));
            } else {
                p[j] = uint8_t(int32_t(v) + 128);
            }
        }
        *peak = top;
        return &buffer_;
    }

private:
    int32_t flags_;
    int channel_;
    bool ramp_;
    double rampScale_;
    testsignal::Generator generator_;
    std::vector<double> values_;
    std::vector<uint8_t> bytes_;
    PinBuffer buffer_{};
};

std::vector<uint8_t> settingsNaming(const std::string& path, bool append) {
    namespace ss = settings_stream;
    std::vector<uint8_t> s(ss::kBytes, 0);
    std::memcpy(s.data(), path.data(), std::min(path.size(), ss::kPathBytes - 1));
    const int32_t window = 0, fftSize = 4096, overlap = 50;
    std::memcpy(s.data() + ss::kWindowAt, &window, 4);
    std::memcpy(s.data() + ss::kFftSizeAt, &fftSize, 4);
    std::memcpy(s.data() + ss::kOverlapAt, &overlap, 4);
    s[ss::kAppendAt] = append ? 1 : 0;
    return s;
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

// Peaks of the blocks fed since the last look, per input, handed from the
// processing thread to the Qt thread.
class PeakMeter {
public:
    void offer(int input, double peak) {
        auto& slot = peaks_[size_t(input)];
        double seen = slot.load(std::memory_order_relaxed);
        while (peak > seen && !slot.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
        }
    }
    double take(int input) {
        return peaks_[size_t(input)].exchange(0.0, std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<double>, kMaxInputs> peaks_{};
};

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
    if (int64_t(info.dataSize) != data)
        return "its \"data\" chunk says " + std::to_string(info.dataSize) +
               " bytes, the file holds " + std::to_string(data);
    if (int64_t(riff) != length - 8)
        return "its RIFF size says " + std::to_string(riff) + " bytes, the file holds " +
               std::to_string(length - 8);
    return {};
}

int checkRecording(const HostOptions& o) {
    if (o.inputs < 1) {
        std::fprintf(stderr, "trhost: --record needs at least one input (--inputs is 0)\n");
        return 2;
    }
    const trw::FileSpec spec{o.inputs, o.sampleRate, trw::formatFromName(o.recordPath), 0};
    const trw::FileStatus status = trw::checkRecordingTarget(o.recordPath, spec, o.append);
    if (status.ok()) return 0;
    std::fprintf(stderr, "trhost: %s\n", trw::describeFileStatus(status, o.recordPath).c_str());
    const bool badName =
        status.error == trw::FileError::kBadName || status.error == trw::FileError::kPathTooLong;
    return badName ? 2 : 1;
}

int runRecording(Host& host, const HostOptions& o) {
    const std::string& path = o.recordPath;
    if (const int rc = checkRecording(o)) return rc;
    const int sampleBytes = storedSampleBytes(path);
    const int format = trw::formatFromName(path);
    const bool isWav = format == trw::kFormatWav;
    const int64_t before = o.append ? std::max<int64_t>(fileSize(path), 0) : 0;

    VXEffect* effect = host.effect();
    const int refusalsBefore = host.refusals();
    host.setSettings(settingsNaming(path, o.append));
    host.loadSettings();
    const int inputs = host.inputCount();
    if (host.refusals() != refusalsBefore || inputs < 1) {
        std::fprintf(stderr, "trhost: the plug-in refused to record into %s\n", path.c_str());
        return 1;
    }
    for (int i = 0; i < inputs; ++i) effect->setPinConnected(0, i, 1);

    const int block = o.blockFrames;
    const int64_t totalFrames = int64_t(o.seconds * o.sampleRate + 0.5);
    const int64_t blocks = (totalFrames + block - 1) / block;
    if (!o.quiet)
        std::fprintf(stderr, "trhost: recording %s%s: %s, %d channels at %d Hz, %.3g s\n",
                     path.c_str(), o.append ? " (appending)" : "", formatWords(format), inputs,
                     o.sampleRate, double(blocks * block) / o.sampleRate);
    effect->start();

    std::atomic<bool> stopRequested{false};
    std::atomic<int64_t> blocksFed{0};
    PeakMeter meter;
    std::string stopReason;
    // A loop of its own: the application's quit would close the editor.
    QEventLoop loop;
    auto requestStop = [&](const std::string& why) {
        if (stopReason.empty()) stopReason = why;
        stopRequested = true;
    };
    stopsignals::setAction([&](int signal) {
        requestStop(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal");
    });
    CloseWatcher watcher([&] { requestStop("closing the editor"); });
    QWidget* editor = host.editor();
    const bool watchEditor = editor && editor->isVisible();
    if (watchEditor) editor->installEventFilter(&watcher);

    std::vector<int32_t> flags;
    for (int i = 0; i < inputs; ++i) flags.push_back(host.pinFormat(i).flags);
    std::thread processing([&] {
        std::vector<PinFeed> feeds;
        for (int i = 0; i < inputs; ++i)
            feeds.emplace_back(i, flags[size_t(i)], block, o.sampleRate,
                               o.ramp ? testsignal::Signal::kRamp : testsignal::Signal::kTone,
                               o.scaling == 0);
        std::vector<PinBuffer*> pins(size_t(std::max(inputs, 1)), nullptr);
        const auto startTime = std::chrono::steady_clock::now();
        for (int64_t b = 0; b < blocks && !stopRequested.load(); ++b) {
            for (int i = 0; i < inputs; ++i) {
                double peak = 0;
                pins[size_t(i)] =
                    feeds[size_t(i)].fill(b * block, block, host.pinFormat(i).length, &peak);
                meter.offer(i, peak);
            }
            host.process(pins.data());
            blocksFed.store(b + 1);
            if (!o.fast) {
                const auto due =
                    startTime +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(double((b + 1) * block) / o.sampleRate));
                // Short sleeps, so that a stop request ends the wait.
                while (!stopRequested.load() && std::chrono::steady_clock::now() < due)
                    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                        due - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
            }
        }
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });

    // The progress line: a terminal only, a few times a second, one line
    // rewritten in place.
    QTimer progress;
    bool progressShown = false;
    if (!o.quiet && isatty(STDERR_FILENO)) {
        QObject::connect(&progress, &QTimer::timeout, [&] {
            char head[64];
            std::snprintf(head, sizeof head, "\rtrhost: %7.1f s ",
                          double(blocksFed.load() * block) / o.sampleRate);
            std::string line = head;
            for (int i = 0; i < inputs; ++i) {
                const double peak = meter.take(i) / fullScale(flags[size_t(i)]);
                char level[24];
                if (peak > 0)
                    std::snprintf(level, sizeof level, " %6.1f", 20.0 * std::log10(peak));
                else
                    std::snprintf(level, sizeof level, "   -inf");
                line += level;
            }
            line += " dBFS ";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            progressShown = true;
        });
        progress.start(250);
    }
    loop.exec();
    processing.join();
    progress.stop();
    if (progressShown) std::fputs("\n", stderr);
    if (watchEditor) editor->removeEventFilter(&watcher);
    stopsignals::setAction(nullptr);
    effect->stop();

    const int64_t fed = blocksFed.load();
    const int64_t expected = fed * block * inputs * sampleBytes;
    const int64_t size = fileSize(path);
    int64_t dataOffset = trw::kWavHeaderBytes;
    std::string headerProblem;
    if (isWav) headerProblem = wavSizeProblem(path, &dataOffset);
    const int64_t header = isWav && before == 0 ? dataOffset : 0;
    const int64_t got = size - before - header;
    if (got != expected) {
        std::fprintf(stderr, "trhost: %s is incomplete: %lld data bytes recorded, %lld expected\n",
                     path.c_str(), static_cast<long long>(got), static_cast<long long>(expected));
        return 1;
    }
    if (!headerProblem.empty()) {
        std::fprintf(stderr, "trhost: %s has wrong sizes: %s\n", path.c_str(),
                     headerProblem.c_str());
        return 1;
    }
    if (!stopReason.empty())
        std::fprintf(stderr, "trhost: stopped by %s after %.2f s\n", stopReason.c_str(),
                     double(fed * block) / o.sampleRate);
    std::fprintf(stderr, "trhost: recorded %lld frames of %d channels into %s\n",
                 static_cast<long long>(fed * block), inputs, path.c_str());
    return 0;
}
