// Cost of trhost's generated signal per block: the table generator against
// the sin-per-sample loop it replaced, measured in the same run. 8 channels
// x 512 frames at 44100 Hz, the values trhost feeds into play buffers.
//
// --write-tone=PATH [--seconds=S] [--inputs=N]: writes the file that
// `trhost --record PATH --inputs N --seconds S --fast` records of the tone,
// as plainly as it can be written (one fwrite and fflush per block of 512
// frames); scripts/bench.sh times trhost against it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "host/TestSignal.h"

namespace {

using bench_support::RatioReporter;

constexpr int kChannels = 8;
constexpr int kFrames = 512;
constexpr int kRate = 44100;

// The old generator: one sin per sample of the whole frame index.
double oldValue(int channel, int64_t frame, int sampleRate, double amplitude) {
    const int64_t phase = frame % 1000;
    if (phase == 997) return 70000.9 * amplitude / 20000.0;
    if (phase == 998) return -100000.75 * amplitude / 20000.0;
    if (phase == 999) return -0.75;
    const double f = 220.0 * (channel + 1);
    return amplitude * std::sin(2.0 * M_PI * f * double(frame) / double(sampleRate));
}

void BM_SinPerSample(benchmark::State& state) {
    std::vector<double> out(size_t(kChannels) * kFrames);
    int64_t first = 0;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c)
            for (int j = 0; j < kFrames; ++j)
                out[size_t(c * kFrames + j)] = oldValue(c, first + j, kRate, 20000);
        benchmark::DoNotOptimize(out.data());
        first += kFrames;
    }
}

void BM_Table(benchmark::State& state) {
    std::vector<testsignal::Generator> gens;
    for (int c = 0; c < kChannels; ++c) gens.emplace_back(c, kRate, 20000);
    std::vector<double> out(size_t(kChannels) * kFrames);
    int64_t first = 0;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c)
            gens[size_t(c)].fill(first, kFrames, out.data() + size_t(c) * kFrames);
        benchmark::DoNotOptimize(out.data());
        first += kFrames;
    }
}

BENCHMARK(BM_SinPerSample)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Table)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

// The tone as trhost stores it in a 16-bit WAV file: every channel's period
// of stored samples made once; then per block the channels interleaved from
// them, one fwrite and one fflush on a stream whose buffer holds a block.
int writeTone(const char* path, double seconds, int channels) {
    if (channels < 1 || channels > kChannels || !(seconds > 0)) return 2;
    std::vector<std::vector<int16_t>> periods;
    for (int c = 0; c < channels; ++c) {
        const int64_t period = testsignal::tonePeriod(c, kRate);
        std::vector<double> values(static_cast<size_t>(period));
        testsignal::Generator(c, kRate, testsignal::kToneAmplitude)
            .fill(0, int(period), values.data());
        periods.emplace_back(size_t(period));
        for (int64_t i = 0; i < period; ++i)
            periods.back()[size_t(i)] = int16_t(int32_t(std::trunc(values[size_t(i)])));
    }
    const int64_t total = int64_t(seconds * kRate + 0.5);
    const int64_t frames = (total + kFrames - 1) / kFrames * kFrames;
    const int64_t dataBytes = frames * channels * 2;
    FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    std::vector<char> streamBuffer(size_t(kFrames) * size_t(channels) * 2 + 4096);
    setvbuf(f, streamBuffer.data(), _IOFBF, streamBuffer.size());
    auto le = [](uint8_t* p, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
    };
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm',
                          't', ' ', 16,  0,   0, 0, 1, 0, 0,   0,   0,   0,   0,   0,
                          0,   0,   0,   0,   0, 0, 0, 0, 'd', 'a', 't', 'a'};
    le(header + 4, uint32_t(36 + dataBytes), 4);
    le(header + 22, uint32_t(channels), 2);
    le(header + 24, uint32_t(kRate), 4);
    le(header + 28, uint32_t(kRate * channels * 2), 4);
    le(header + 32, uint32_t(channels * 2), 2);
    le(header + 34, 16, 2);
    le(header + 40, uint32_t(dataBytes), 4);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header && std::fflush(f) == 0;
    std::vector<int16_t> block(size_t(kFrames) * size_t(channels));
    std::vector<int64_t> phase(size_t(channels), 0);
    for (int64_t done = 0; ok && done < frames; done += kFrames) {
        for (int c = 0; c < channels; ++c) {
            const std::vector<int16_t>& p = periods[size_t(c)];
            int64_t i = phase[size_t(c)];
            for (int j = 0; j < kFrames; ++j) {
                block[size_t(j) * size_t(channels) + size_t(c)] = p[size_t(i)];
                if (++i == int64_t(p.size())) i = 0;
            }
            phase[size_t(c)] = i;
        }
        const size_t bytes = block.size() * 2;
        ok = std::fwrite(block.data(), 1, bytes, f) == bytes && std::fflush(f) == 0;
    }
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    const char* tonePath = nullptr;
    double seconds = 600;
    int channels = kChannels;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--write-tone=", 13) == 0) tonePath = argv[i] + 13;
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
        if (std::strncmp(argv[i], "--inputs=", 9) == 0) channels = std::atoi(argv[i] + 9);
    }
    if (tonePath) return writeTone(tonePath, seconds, channels);
    bool colour = isatty(STDOUT_FILENO);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--benchmark_color=false") == 0 ||
            std::strcmp(argv[i], "--benchmark_color=no") == 0)
            colour = false;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(colour ? benchmark::ConsoleReporter::OO_ColorTabular
                                  : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto a = reporter.median.find("BM_SinPerSample");
    auto b = reporter.median.find("BM_Table");
    if (a == reporter.median.end() || b == reporter.median.end() || b->second <= 0) {
        std::printf("\nno ratio: it needs both benchmarks in the run\n");
        return 0;
    }
    std::printf("\nper block of %d channels x %d frames, median, same run:\n", kChannels, kFrames);
    std::printf("  sin per sample %.0f ns, table %.0f ns: the table is %.1f times faster\n",
                a->second, b->second, a->second / b->second);
    return 0;
}
