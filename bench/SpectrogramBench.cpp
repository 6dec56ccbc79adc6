// The spectrogram's hot paths against a bare FFTW loop of the same frames in
// the same run.
//
// One channel of 8-channel 48 kHz 16-bit WAV, Hann, N = 4096, 50 % overlap,
// 1900 columns of one analysis frame each, 256 rows:
// - a fresh view: every frame transformed and reduced to its rows, and the
//   columns assembled (the model's whole render, from a warm file);
// - a pan of 100 columns: the 100 columns' new frames only;
// - the bare loop: pread of each frame's bytes, gather the channel, window,
//   transform, magnitudes, nothing else.
// And live scrolling: a 96 kHz 8-channel take flushed 50 ms at a time for a
// second of recording, the view following its end, with the view's painting
// (the spectrum view itself, offscreen); the share of one core it takes, for
// the channel shown and for all eight channels drawn one after the other.
//
// The files are generated in this process's temporary folder, read once so
// that the timed runs find them in the page cache, and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fftw3.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/Window.h"
#include "recording/ChannelRecord.h"
#include "recording/SampleFormat.h"
#include "spectrum/FFTNav.h"
#include "spectrum/FftEngine.h"
#include "spectrum/Spectrogram.h"

namespace {

namespace fs = std::filesystem;
using bench_support::RatioReporter;

constexpr int kChannels = 8;
constexpr int kN = 4096;
constexpr int64_t kHop = kN / 2;
constexpr int kColumns = 1900;
constexpr int kRows = 256;

void putLE(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Sweeping sines per channel under noise.
bool writeWav(const std::string& path, int rate, int64_t frames) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const int frameBytes = 2 * kChannels;
    const int64_t dataBytes = frames * frameBytes;
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    putLE(h + 4, uint32_t(36 + dataBytes), 4);
    putLE(h + 16, 16, 4);
    putLE(h + 20, 1, 2);
    putLE(h + 22, kChannels, 2);
    putLE(h + 24, uint32_t(rate), 4);
    putLE(h + 28, uint32_t(rate * frameBytes), 4);
    putLE(h + 32, frameBytes, 2);
    putLE(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    putLE(h + 40, uint32_t(dataBytes), 4);
    bool ok = ::write(fd, h, sizeof h) == ssize_t(sizeof h);
    constexpr int kBlock = 1 << 16;
    std::vector<int16_t> block(size_t(kBlock) * kChannels);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-500, 500);
    for (int64_t first = 0; ok && first < frames; first += kBlock) {
        const int64_t count = std::min<int64_t>(kBlock, frames - first);
        for (int64_t j = 0; j < count; ++j)
            for (int c = 0; c < kChannels; ++c) {
                const double t = double(first + j) / rate;
                const double f = 200.0 * (c + 1) * (1 + 0.5 * std::sin(t * 0.3));
                block[size_t(j * kChannels + c)] =
                    int16_t(8000 * std::sin(2 * M_PI * f * t) + noise(rng));
            }
        const size_t bytes = size_t(count) * frameBytes;
        ok = ::write(fd, block.data(), bytes) == ssize_t(bytes);
    }
    return ::close(fd) == 0 && ok;
}

struct File {
    FILE* file = nullptr;
    trw::WavInfo wav{};
    trw::ChannelRecord records[kChannels]{};
    int64_t frames = 0;
    bool ok = false;

    File(const std::string& path, int rate, int64_t count) : frames(count) {
        if (!writeWav(path, rate, count)) return;
        file = std::fopen(path.c_str(), "rb");
        if (!file || trw::readWavHeader(file, &wav) != 1) return;
        std::vector<char> buffer(1 << 20);
        while (std::fread(buffer.data(), 1, buffer.size(), file) > 0) {
        }
        for (int c = 0; c < kChannels; ++c) {
            trw::ChannelRecord& r = records[c];
            r.format = trw::kFormatWav;
            r.file = file;
            r.fileChannels = kChannels;
            r.channelIndex = c;
            r.sampleRate = rate;
            r.dataStart = wav.dataOffset;
            r.dataEnd = int64_t(wav.dataOffset) + wav.dataSize - 1;
            r.waveFormat = &wav;
            r.fftSize = kN;
            r.maxFrequency = rate / 2.0;
            r.minFrequency = 0;
            r.maxDb = trw::kDefaultMaxDb;
            r.minDb = trw::kDefaultMinDb;
            r.viewStartExact = 0;
            r.viewEndExact = double(count - 1);
            r.viewEnd = r.lastFrame = count - 1;
        }
        ok = true;
    }
    ~File() {
        if (file) std::fclose(file);
    }
};

// 100 s at 48 kHz: room for 1900 frames and the pans after them.
File& viewFile() {
    static File f((bench_support::benchDir("spectrogram") / "view.wav").string(), 48000,
                  int64_t(48000) * 100);
    return f;
}

trw::SpectrogramSettings settings(int rate) {
    trw::SpectrogramSettings s;
    s.fftSize = kN;
    s.windowType = trw::kWindowHann;
    s.overlap = 0.5;
    s.minFrequency = 0;
    s.maxFrequency = rate / 2.0;
    s.rows = kRows;
    return s;
}

// 1900 columns of one frame each, from frame start on.
trw::SpectrogramTime viewAt(double start) {
    trw::SpectrogramTime t;
    t.viewStartExact = start;
    t.pxPerFrame = 1.0 / double(kHop);
    t.columns = kColumns;
    return t;
}

void BM_FreshView(benchmark::State& state) {
    File& f = viewFile();
    if (!f.ok) return state.SkipWithError("no test file");
    trw::SpectrogramModel model;
    trw::SpectrogramPicture p;
    for (auto _ : state) {
        model.clear();
        model.render(f.records[3], settings(48000), viewAt(0), trw::kNoReadLimit, &p);
        benchmark::DoNotOptimize(p.levels.data());
    }
    state.counters["frames"] = double(p.framesComputed);
}

void BM_Pan100(benchmark::State& state) {
    File& f = viewFile();
    if (!f.ok) return state.SkipWithError("no test file");
    trw::SpectrogramModel model;
    trw::SpectrogramPicture p;
    model.render(f.records[3], settings(48000), viewAt(0), trw::kNoReadLimit, &p);
    double start = 0;
    int64_t computed = 0, pans = 0;
    const double last = double(f.frames - (kColumns + 100) * kHop - kN);
    for (auto _ : state) {
        start += 100.0 * kHop;
        if (start > last) {
            state.PauseTiming();
            start = 0;
            model.clear();
            model.render(f.records[3], settings(48000), viewAt(0), trw::kNoReadLimit, &p);
            start = 100.0 * kHop;
            state.ResumeTiming();
        }
        model.render(f.records[3], settings(48000), viewAt(start), trw::kNoReadLimit, &p);
        computed += p.framesComputed;
        ++pans;
        benchmark::DoNotOptimize(p.levels.data());
    }
    state.counters["frames"] = double(computed) / double(std::max<int64_t>(1, pans));
}

// The 1900 frames' bytes read once, a stretch at a time, then each frame
// gathered, windowed, transformed, its magnitudes taken.
void BM_BareFftw(benchmark::State& state) {
    File& f = viewFile();
    if (!f.ok) return state.SkipWithError("no test file");
    double* in = fftw_alloc_real(kN);
    fftw_complex* out = fftw_alloc_complex(kN / 2 + 1);
    const fftw_plan plan = fftw_plan_dft_r2c_1d(kN, in, out, FFTW_ESTIMATE);
    std::vector<double> window(kN), magnitudes(kN / 2 + 1);
    for (int i = 0; i < kN; ++i) window[size_t(i)] = 0.5 - 0.5 * std::cos(2 * M_PI * i / (kN - 1));
    const int frameBytes = 2 * kChannels;
    constexpr int64_t kStretch = 64;  // frames a hop apart read in one pread
    std::vector<int16_t> raw(size_t((kStretch - 1) * kHop + kN) * kChannels);
    const int fd = fileno(f.file);
    for (auto _ : state) {
        for (int64_t k0 = 0; k0 < kColumns; k0 += kStretch) {
            const int64_t count = std::min<int64_t>(kStretch, kColumns - k0);
            const off_t at = off_t(f.wav.dataOffset + k0 * kHop * frameBytes);
            const size_t bytes = size_t((count - 1) * kHop + kN) * frameBytes;
            if (pread(fd, raw.data(), bytes, at) < 0) break;
            for (int64_t k = 0; k < count; ++k) {
                const int16_t* p = raw.data() + size_t(k * kHop) * kChannels + 3;
                for (int i = 0; i < kN; ++i)
                    in[i] = double(p[size_t(i) * kChannels]) * window[size_t(i)];
                fftw_execute(plan);
                for (int b = 0; b <= kN / 2; ++b)
                    magnitudes[size_t(b)] =
                        std::sqrt(out[b][0] * out[b][0] + out[b][1] * out[b][1]);
                benchmark::DoNotOptimize(magnitudes.data());
            }
        }
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

// 40 s at 96 kHz for the live runs.
File& liveFile() {
    static File f((bench_support::benchDir("spectrogram") / "live.wav").string(), 96000,
                  int64_t(96000) * 40);
    return f;
}

// A parent for the spectrum view.
class Parent : public platform::Window {
protected:
    intptr_t onMessage(unsigned, intptr_t, intptr_t) override { return 0; }
};

// One second of a 96 kHz take, flushed every 50 ms, the view 1900 columns
// wide over the last 20 s following its end: the time of that second's
// updates is the share of one core they take. Channels: how many channels
// are drawn in turn at each tick (1: the view as the editor has it).
void liveScroll(benchmark::State& state, int channels) {
    File& f = liveFile();
    if (!f.ok) return state.SkipWithError("no test file");
    Parent parent;
    parent.resize(1960, 340);
    std::vector<std::unique_ptr<trw::FFTNav>> views;
    int64_t flushed = int64_t(96000) * 20;
    const int64_t frameBytes = 2 * kChannels;
    for (int c = 0; c < channels; ++c) {
        views.push_back(
            std::make_unique<trw::FFTNav>(&parent, platform::Rect{0, 0, 1947, 306}, 123 + c));
        trw::FFTNav& v = *views.back();
        v.attach(f.records, kChannels, trw::kWindowHann, 0.5, [&f = f, &flushed, frameBytes] {
            return f.wav.dataOffset + flushed * frameBytes;
        });
        v.setSpectrogramChannel(c);
        v.setSpectrogram(true);
    }
    trw::ChannelRecord strip = f.records[0];
    auto follow = [&] {
        strip.viewEndExact = double(flushed - 1);
        strip.viewStartExact = strip.viewEndExact - 20.0 * 96000;
        strip.dataEnd = f.wav.dataOffset + flushed * frameBytes - 1;
        for (auto& v : views) v->followStrips(strip, kColumns);
    };
    follow();
    for (auto _ : state) {
        for (int tick = 0; tick < 20; ++tick) {
            flushed += 4800;
            follow();
        }
        if (flushed + 96000 >= f.frames) {
            state.PauseTiming();
            flushed = int64_t(96000) * 20;
            follow();
            state.ResumeTiming();
        }
    }
}

void BM_LiveOneChannel(benchmark::State& state) {
    liveScroll(state, 1);
}
void BM_LiveEightChannels(benchmark::State& state) {
    liveScroll(state, 8);
}

BENCHMARK(BM_FreshView)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Pan100)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareFftw)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LiveOneChannel)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_LiveEightChannels)->Unit(benchmark::kMillisecond)->Repetitions(3);

// --bare-frames FILE START END CHANNEL N HOP D: the bare FFTW loop over
// the frames trhost spectrogram --png takes of a 16-bit WAV file (every
// d-th analysis frame from START that ends at or before END), for
// scripts/bench.sh to time as a process of its own.
int bareFrames(char** argv) {
    FILE* file = std::fopen(argv[0], "rb");
    trw::WavInfo wav{};
    if (!file || trw::readWavHeader(file, &wav) != 1 || wav.bitsPerSample != 16) {
        std::fprintf(stderr, "SpectrogramBench: %s is no 16-bit WAV file\n", argv[0]);
        return 1;
    }
    const int64_t start = std::atoll(argv[1]), end = std::atoll(argv[2]);
    const int channel = std::atoi(argv[3]), n = std::atoi(argv[4]);
    const int64_t hop = std::atoll(argv[5]), d = std::atoll(argv[6]);
    const int channels = wav.channels, frameBytes = 2 * channels;
    double* in = fftw_alloc_real(size_t(n));
    fftw_complex* out = fftw_alloc_complex(size_t(n / 2 + 1));
    const fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    std::vector<double> window(static_cast<size_t>(n)), magnitudes(static_cast<size_t>(n / 2 + 1));
    for (int i = 0; i < n; ++i) window[size_t(i)] = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
    std::vector<int16_t> raw(size_t(n) * size_t(channels));
    double sum = 0;
    for (int64_t first = start; first + n - 1 <= end; first += hop * d) {
        const off_t at = off_t(wav.dataOffset + first * frameBytes);
        if (pread(fileno(file), raw.data(), size_t(n) * frameBytes, at) < 0) return 1;
        for (int i = 0; i < n; ++i)
            in[i] = double(raw[size_t(i) * channels + channel]) * window[size_t(i)];
        fftw_execute(plan);
        for (int b = 0; b <= n / 2; ++b)
            magnitudes[size_t(b)] = std::sqrt(out[b][0] * out[b][0] + out[b][1] * out[b][1]);
        sum += magnitudes[1];
    }
    std::printf("%g\n", sum);
    fftw_destroy_plan(plan);
    std::fclose(file);
    return 0;
}

double medianOf(const RatioReporter& r, const char* name) {
    const auto it = r.median.find(name);
    return it == r.median.end() ? 0.0 : it->second;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 9 && std::strcmp(argv[1], "--bare-frames") == 0) return bareFrames(argv + 2);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double fresh = medianOf(reporter, "BM_FreshView");
    const double pan = medianOf(reporter, "BM_Pan100");
    const double bare = medianOf(reporter, "BM_BareFftw");
    const double live1 = medianOf(reporter, "BM_LiveOneChannel");
    const double live8 = medianOf(reporter, "BM_LiveEightChannels");
    std::printf(
        "\nmedians, same run, one channel of 8 x 48 kHz 16-bit, Hann, N = %d, 50%% overlap, "
        "%d columns, %d rows:\n",
        kN, kColumns, kRows);
    if (fresh > 0 && bare > 0)
        std::printf(
            "fresh view: %.1f ms (target at most 30 ms), %.2fx the bare FFTW loop (%.1f ms)\n",
            fresh, fresh / bare, bare);
    if (pan > 0 && bare > 0)
        std::printf(
            "pan of 100 columns: %.2f ms (target at most 3 ms), %.2fx the bare loop of its "
            "100 frames (%.2f ms)\n",
            pan, pan / (bare * 100 / kColumns), bare * 100 / kColumns);
    if (live1 > 0)
        std::printf(
            "live, 8 x 96 kHz, the channel shown, drawn: %.1f %% of one core (target at "
            "most 10 %%)\n",
            live1 / 10.0);
    if (live8 > 0)
        std::printf("live, 8 x 96 kHz, all eight channels drawn: %.1f %% of one core\n",
                    live8 / 10.0);
    std::error_code ignored;
    fs::remove_all(bench_support::benchDir("spectrogram"), ignored);
    return 0;
}
