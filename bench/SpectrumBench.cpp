// The spectrum's hot paths against a bare FFTW loop in the same run.
//
// The scan (Hann, N = 4096, 50 % overlap) over every channel of ten minutes
// of 8-channel 48 kHz 16-bit WAV, on one core and on all the cores the
// process may use, against the same segmentation done with nothing but
// pread and FFTW on one core: read each stretch of frames once, gather each
// channel, window, transform, magnitudes, accumulate. Also averageSpectrum
// one channel at a time, re-planning on a change of N, and the spectrum at
// a position for 8 channels at N = 4096 (one view redraw). The one-core runs
// pin the process to the core it starts on for their duration.
//
// The file is generated in this process's temporary folder, read once so
// that the timed runs find it in the page cache, and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fftw3.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "recording/ChannelRecord.h"
#include "recording/SampleFormat.h"
#include "spectrum/FftEngine.h"
#include "spectrum/SpectrumScan.h"

namespace {

namespace fs = std::filesystem;
using bench_support::RatioReporter;

constexpr int kChannels = 8;
constexpr int kRate = 48000;
constexpr int64_t kFrames = int64_t(kRate) * 600;
constexpr int kFrameBytes = 2 * kChannels;
constexpr int kN = 4096;
constexpr double kOverlap = 0.5;

std::string wavPath() {
    return (bench_support::benchDir("spectrum") / "ten-minutes.wav").string();
}

void putLE(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Sines per channel under noise, written in 4 MiB blocks.
bool writeWav(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const int64_t dataBytes = kFrames * kFrameBytes;
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    putLE(h + 4, uint32_t(36 + dataBytes), 4);
    putLE(h + 16, 16, 4);
    putLE(h + 20, 1, 2);
    putLE(h + 22, kChannels, 2);
    putLE(h + 24, kRate, 4);
    putLE(h + 28, kRate * kFrameBytes, 4);
    putLE(h + 32, kFrameBytes, 2);
    putLE(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    putLE(h + 40, uint32_t(dataBytes), 4);
    bool ok = ::write(fd, h, sizeof h) == ssize_t(sizeof h);
    constexpr int kBlock = 1 << 18;
    std::vector<int16_t> block(size_t(kBlock) * kChannels);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-800, 800);
    for (int64_t first = 0; ok && first < kFrames; first += kBlock) {
        const int64_t count = std::min<int64_t>(kBlock, kFrames - first);
        for (int64_t j = 0; j < count; ++j)
            for (int c = 0; c < kChannels; ++c) {
                const double f = 110.0 * (c + 1) + 13.0 * c;
                const double t = double(first + j) / kRate;
                block[size_t(j * kChannels + c)] =
                    int16_t(20000 * std::sin(2 * std::numbers::pi * f * t) + noise(rng));
            }
        const size_t bytes = size_t(count) * kFrameBytes;
        ok = ::write(fd, block.data(), bytes) == ssize_t(bytes);
    }
    return ::close(fd) == 0 && ok;
}

// The open file and one record per channel, as the view holds them.
struct Fixture {
    FILE* file = nullptr;
    trw::WavInfo wav{};
    trw::ChannelRecord records[kChannels]{};
    bool ok = false;

    Fixture() {
        if (!writeWav(wavPath())) return;
        file = std::fopen(wavPath().c_str(), "rb");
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
            r.sampleRate = kRate;
            r.dataStart = wav.dataOffset;
            r.dataEnd = int64_t(wav.dataOffset) + wav.dataSize - 1;
            r.waveFormat = &wav;
            r.fftSize = kN;
        }
        ok = true;
    }
    ~Fixture() {
        if (file) std::fclose(file);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_AverageSpectrum(benchmark::State& state) {
    Fixture& fx = fixture();
    if (!fx.ok) return state.SkipWithError("no test file");
    trw::FftEngine engine;
    engine.setSize(kN);
    std::vector<double> result(size_t(engine.bins()));
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            std::fill(result.begin(), result.end(), 0.0);
            const trw::ChannelRecord& r = fx.records[c];
            engine.averageSpectrum(r, 0, trw::fileLastFrame(r), trw::kWindowHann, kOverlap,
                                   result.data(), nullptr);
            benchmark::DoNotOptimize(result.data());
        }
    }
}

// The sum of |out[k]| x weight into result, as a C programmer writes it
// (a square root without errno, which the compiler may vectorise).
__attribute__((optimize("no-math-errno"))) void addMagnitudes(const fftw_complex* out,
                                                              double* result, double weight) {
    for (int k = 0; k <= kN / 2; ++k)
        result[k] += std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]) * weight;
}

// The same segmentation with pread and FFTW alone over every channel of a
// 16-bit file, each stretch of about 1 MiB read once for all channels:
// gather the channel, window, transform, magnitudes, accumulate.
struct BareLoop {
    int channels;
    int frameBytes;
    int64_t batch;  // frames a stretch holds
    double* in = fftw_alloc_real(kN);
    fftw_complex* out = fftw_alloc_complex(kN / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(kN, in, out, FFTW_ESTIMATE);
    std::vector<double> window = std::vector<double>(kN);
    std::vector<double> result;
    int16_t* raw;
    explicit BareLoop(int ch)
        : channels(ch),
          frameBytes(2 * ch),
          batch(std::max<int64_t>(1, (1 << 20) / (int64_t(kN * (1 - kOverlap)) * 2 * ch))),
          result(size_t(ch) * (kN / 2 + 1)) {
        for (int n = 0; n < kN; ++n)
            window[n] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / (kN - 1));
        const int64_t span = ((batch - 1) * int64_t(kN * (1 - kOverlap)) + kN) * frameBytes;
        raw = static_cast<int16_t*>(std::aligned_alloc(4096, size_t(span + 4095) / 4096 * 4096));
    }
    ~BareLoop() {
        std::free(raw);
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
    void run(int fd, int64_t dataOffset, int64_t last) {
        const int64_t hop = int64_t(kN * (1 - kOverlap));
        const int64_t frames = (last + 1 - kN) / hop + 1;
        const double weight = 1.0 / double(frames);
        std::fill(result.begin(), result.end(), 0.0);
        for (int64_t i = 0; i < frames; i += batch) {
            const int64_t take = std::min(batch, frames - i);
            const size_t want = size_t(((take - 1) * hop + kN) * frameBytes);
            const ssize_t got = ::pread(fd, raw, want, off_t(dataOffset + i * hop * frameBytes));
            if (got < ssize_t(want)) break;
            for (int64_t j = 0; j < take; ++j) {
                const int16_t* frame = raw + j * hop * channels;
                for (int c = 0; c < channels; ++c) {
                    for (int n = 0; n < kN; ++n) in[n] = frame[n * channels + c] * window[n];
                    fftw_execute(plan);
                    addMagnitudes(out, result.data() + size_t(c) * (kN / 2 + 1), weight);
                }
            }
        }
        benchmark::DoNotOptimize(result.data());
    }
};

// Pins the process to the core it runs on while it lives; the one-core runs.
class OneCore {
public:
    OneCore() {
        saved_ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        const int cpu = sched_getcpu();
        CPU_SET(cpu < 0 ? 0 : cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCore() {
        if (saved_ok_) sched_setaffinity(0, sizeof saved_, &saved_);
    }

private:
    cpu_set_t saved_;
    bool saved_ok_ = false;
};

// The cores the all-core run may use, taken before any run pins.
int allCores() {
    static const int cores = trw::availableCores();
    return cores;
}

// The scan of every channel's whole range with threads threads.
void scanAll(benchmark::State& state, int threads) {
    Fixture& fx = fixture();
    if (!fx.ok) return state.SkipWithError("no test file");
    struct Quiet final : trw::ScanReport {
        void begin(int64_t) override {}
        void progress(int64_t) override {}
        bool stopRequested() override { return false; }
    } report;
    const trw::ScanSettings settings{0, trw::fileLastFrame(fx.records[0]), trw::kWindowHann,
                                     kOverlap, threads};
    for (auto _ : state) {
        const trw::ScanResult r = trw::runSpectrumScan(fx.records, kChannels, settings, report);
        benchmark::DoNotOptimize(r.spectra.data());
    }
}

void BM_ScanOneCore(benchmark::State& state) {
    OneCore pin;
    scanAll(state, 1);
}

void BM_ScanAllCores(benchmark::State& state) {
    scanAll(state, allCores());
}

void BM_BareFftw(benchmark::State& state) {
    Fixture& fx = fixture();
    if (!fx.ok) return state.SkipWithError("no test file");
    OneCore pin;
    BareLoop loop(kChannels);
    const int64_t last = trw::fileLastFrame(fx.records[0]);
    for (auto _ : state) loop.run(::fileno(fx.file), fx.wav.dataOffset, last);
}

// SpectrumBench --bare-file FILE: the bare loop once over a whole 16-bit
// WAV file, for a comparison with a fresh trhost spectrum of the same file.
int bareFile(const char* path) {
    FILE* f = std::fopen(path, "rb");
    trw::WavInfo wav{};
    if (!f || trw::readWavHeader(f, &wav) != 1 || wav.bitsPerSample != 16 || wav.channels < 1) {
        std::fprintf(stderr, "SpectrumBench: %s is no 16-bit WAV file\n", path);
        if (f) std::fclose(f);
        return 1;
    }
    const int64_t last = int64_t(wav.dataSize) / (2 * wav.channels) - 1;
    BareLoop loop(wav.channels);
    const auto start = std::chrono::steady_clock::now();
    loop.run(::fileno(f), wav.dataOffset, last);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fclose(f);
    std::printf("bare FFTW loop over %s: %.3f s\n", path, seconds);
    return 0;
}

// A change of N: the engine's buffers and plan made again.
void replanTo(benchmark::State& state, int n, int from) {
    trw::FftEngine engine;
    for (auto _ : state) {
        state.PauseTiming();
        engine.setSize(from);
        state.ResumeTiming();
        engine.setSize(n);
    }
}
void BM_ReplanTo4096(benchmark::State& state) {
    replanTo(state, 4096, 8192);
}
void BM_ReplanTo32768(benchmark::State& state) {
    replanTo(state, 32768, 16384);
}

// One view redraw: every channel's spectrum at the cursor, at positions
// spread over the file.
void BM_SpectrumAtPosition8(benchmark::State& state) {
    Fixture& fx = fixture();
    if (!fx.ok) return state.SkipWithError("no test file");
    trw::FftEngine engine;
    engine.setSize(kN);
    std::vector<double> magnitudes(size_t(kChannels) * size_t(engine.bins()));
    trw::ChannelRecord records[kChannels];
    std::copy(fx.records, fx.records + kChannels, records);
    int64_t position = 0;
    for (auto _ : state) {
        position = (position + 48000 * 7 + 123) % (kFrames - kN);
        for (int c = 0; c < kChannels; ++c) {
            records[c].position = position;
            engine.spectrumAtPosition(records[c], trw::kWindowHann,
                                      magnitudes.data() + size_t(c) * size_t(engine.bins()));
        }
        benchmark::DoNotOptimize(magnitudes.data());
    }
}

BENCHMARK(BM_AverageSpectrum)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ScanOneCore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_BareFftw)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ScanAllCores)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ReplanTo4096)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ReplanTo32768)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_SpectrumAtPosition8)->Unit(benchmark::kMillisecond)->Repetitions(3);

double medianOf(const RatioReporter& r, const char* name) {
    auto it = r.median.find(name);
    return it == r.median.end() ? -1 : it->second;
}

}  // namespace

int main(int argc, char** argv) {
    allCores();
    if (argc == 3 && std::strcmp(argv[1], "--bare-file") == 0) return bareFile(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double average = medianOf(reporter, "BM_AverageSpectrum");
    const double bare = medianOf(reporter, "BM_BareFftw");
    const double one = medianOf(reporter, "BM_ScanOneCore");
    const double all = medianOf(reporter, "BM_ScanAllCores");
    const double to4096 = medianOf(reporter, "BM_ReplanTo4096");
    const double to32768 = medianOf(reporter, "BM_ReplanTo32768");
    const double at = medianOf(reporter, "BM_SpectrumAtPosition8");
    std::printf("\nmedians, same run, 10 min of 8 x 48 kHz 16-bit, Hann, N = %d, 50%% overlap:\n",
                kN);
    if (average > 0) std::printf("averageSpectrum, 8 channels: %.1f ms\n", average);
    if (average > 0 && bare > 0)
        std::printf(
            "bare FFTW loop, 8 channels, one core: %.1f ms; averageSpectrum / bare = %.2f\n", bare,
            average / bare);
    if (one > 0 && bare > 0)
        std::printf(
            "scan, 8 channels, one core: %.1f ms; scan / bare = %.2f (target at most 1.1)\n", one,
            one / bare);
    if (all > 0)
        std::printf("scan, 8 channels, all %d cores: %.1f ms (%.1fx one core)\n", allCores(), all,
                    one > 0 ? one / all : 0.0);
    if (to4096 > 0 && to32768 > 0)
        std::printf(
            "re-planning on a change of N: to 4096 %.3f ms, to 32768 %.3f ms "
            "(target under 10 ms)\n",
            to4096, to32768);
    if (at > 0)
        std::printf("spectrum at a position, 8 channels, N = %d: %.3f ms (target at most 2 ms)\n",
                    kN, at);
    std::error_code ec;
    fs::remove_all(bench_support::benchDir("spectrum"), ec);
    return 0;
}
