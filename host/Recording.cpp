#include "host/Recording.h"

#include <sys/stat.h>

#include <strings.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "host/Host.h"
#include "host/HostOptions.h"
#include "host/TestSignal.h"

namespace {

int64_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

uint32_t readLe32(const std::string& path, long offset) {
    uint8_t b[4] = {};
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        if (std::fseek(f, offset, SEEK_SET) == 0 && std::fread(b, 1, 4, f) != 4)
            std::memset(b, 0, 4);
        std::fclose(f);
    }
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// One pin's block in the pin's own sample type.
class PinFeed {
public:
    PinFeed(int channel, int32_t flags, int frames) : channel_(channel), flags_(flags) {
        bytes_.assign(size_t(frames) * 8, 0);
        buffer_.samples = bytes_.data();
        buffer_.flags = flags;
        buffer_.frames = frames;
    }
    PinBuffer* fill(int64_t firstFrame, int frames, int rate, int32_t length) {
        buffer_.length = length;
        buffer_.frames = frames;
        for (int j = 0; j < frames; ++j) {
            const int64_t k = firstFrame + j;
            uint8_t* p = bytes_.data();
            if (flags_ & kPinPlayBuffer || flags_ & kSampleFloat64) {
                reinterpret_cast<double*>(p)[j] = testsignal::value(channel_, k, rate, 20000);
            } else if (flags_ & kSampleFloat32) {
                reinterpret_cast<float*>(p)[j] = float(testsignal::value(channel_, k, rate, 20000));
            } else if (flags_ & kSampleInt32) {
                reinterpret_cast<int32_t*>(p)[j] =
                    int32_t(testsignal::value(channel_, k, rate, 20000));
            } else if (flags_ & kSampleInt16) {
                reinterpret_cast<int16_t*>(p)[j] =
                    int16_t(int32_t(testsignal::value(channel_, k, rate, 20000)));
            } else {
                p[j] = uint8_t(int32_t(testsignal::value(channel_, k, rate, 100)) + 128);
            }
        }
        return &buffer_;
    }

private:
    int channel_;
    int32_t flags_;
    std::vector<uint8_t> bytes_;
    PinBuffer buffer_{};
};

std::vector<uint8_t> settingsNaming(const std::string& path, bool append) {
    std::vector<uint8_t> s(275, 0);
    std::memcpy(s.data(), path.data(), path.size());
    const int32_t window = 0, fftSize = 4096, overlap = 50;
    std::memcpy(s.data() + 262, &window, 4);
    std::memcpy(s.data() + 266, &fftSize, 4);
    std::memcpy(s.data() + 270, &overlap, 4);
    s[274] = append ? 1 : 0;
    return s;
}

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

int runRecording(Host& host, const HostOptions& o) {
    const std::string& path = o.recordPath;
    if (path.size() >= 262) {
        std::fprintf(stderr, "trhost: the path is too long (261 characters at most): %s\n",
                     path.c_str());
        return 2;
    }
    const int sampleBytes = storedSampleBytes(path);
    if (!sampleBytes) {
        std::fprintf(
            stderr,
            "trhost: %s: the extension must be one of .wav .raw .sq .i08 .i16 .i32 .f32 .f64\n",
            path.c_str());
        return 2;
    }
    const bool isWav = path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".wav") == 0;
    const int64_t before = o.append ? std::max<int64_t>(fileSize(path), 0) : 0;

    VXEffect* effect = host.effect();
    host.setSettings(settingsNaming(path, o.append));
    host.loadSettings();
    const int inputs = host.inputCount();
    for (int i = 0; i < inputs; ++i) effect->setPinConnected(0, i, 1);
    effect->start();

    const int block = o.blockFrames;
    const int64_t totalFrames = int64_t(o.seconds * o.sampleRate + 0.5);
    const int64_t blocks = (totalFrames + block - 1) / block;
    std::atomic<bool> done{false};
    // A loop of its own: the application's quit would close the editor.
    QEventLoop loop;
    std::thread processing([&] {
        std::vector<PinFeed> feeds;
        for (int i = 0; i < inputs; ++i) feeds.emplace_back(i, host.pinFormat(i).flags, block);
        std::vector<PinBuffer*> pins(size_t(std::max(inputs, 1)), nullptr);
        const auto startTime = std::chrono::steady_clock::now();
        for (int64_t b = 0; b < blocks; ++b) {
            for (int i = 0; i < inputs; ++i)
                pins[size_t(i)] =
                    feeds[size_t(i)].fill(b * block, block, o.sampleRate, host.pinFormat(i).length);
            host.process(pins.data());
            if (!o.fast) {
                auto due = startTime +
                           std::chrono::duration<double>(double((b + 1) * block) / o.sampleRate);
                std::this_thread::sleep_until(due);
            }
        }
        done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    processing.join();
    effect->stop();

    const int64_t expected = blocks * block * inputs * sampleBytes;
    const int64_t size = fileSize(path);
    const int64_t header = isWav && before == 0 ? 44 : 0;
    const int64_t got = size - before - header;
    bool complete = got == expected;
    if (complete && isWav) {
        const int64_t data = size - 44;
        complete = readLe32(path, 40) == uint32_t(data) && readLe32(path, 4) == uint32_t(data + 36);
    }
    if (!complete) {
        std::fprintf(stderr, "trhost: %s is incomplete: %lld data bytes recorded, %lld expected\n",
                     path.c_str(), static_cast<long long>(got), static_cast<long long>(expected));
        return 1;
    }
    std::fprintf(stderr, "trhost: recorded %lld frames of %d channels into %s\n",
                 static_cast<long long>(blocks * block), inputs, path.c_str());
    return 0;
}
