// Cost of trhost's generated signal per block: the table generator against
// the sin-per-sample loop it replaced, measured in the same run. 8 channels
// x 512 frames at 44100 Hz, the values trhost feeds into play buffers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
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

int main(int argc, char** argv) {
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
