// The spectrum view's draw pass at the sizes users see:
// - 8 channels at N = 32768 on a view 1200 pixels wide (read, window,
//   transform and plot of every channel, the grid and labels), against the
//   8 spectra alone (read, transform, magnitudes);
// - a cursor move with 8 channels at N = 4096 (the whole pass again),
//   against the 8 spectra alone at that size.
// The sample file is an 8-channel 16-bit WAV file of noise in a folder
// removed at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/Window.h"
#include "spectrum/FFTNav.h"
#include "spectrum/FftEngine.h"
#include "tests/FileFixtures.h"
#include "tests/spectrum/SpectrumFixtures.h"

namespace {

namespace fs = std::filesystem;
using bench_support::RatioReporter;

// 200000 frames are about 4.2 s at 48000 Hz, several times the longest transform here, N = 32768.
constexpr int kChannels = 8;
constexpr int kRate = 48000;
constexpr int kFrames = 200000;

// The path is fetched on the first call and kept, so main removes the same folder that Setup
// writes to.
fs::path benchDir() {
    static const fs::path d = bench_support::benchDir("spectrumdraw");
    return d;
}

// Members are destroyed in reverse order, so parent goes before the records and open files that
// its view was attached to.
struct Setup {
    std::string path = (benchDir() / "noise.wav").string();
    std::vector<std::unique_ptr<spectrum_fixtures::OpenRecord>> open;
    std::vector<trw::ChannelRecord> records;
    platform::Window parent;
    trw::FFTNav* view = nullptr;

    explicit Setup(int n) {
        // The fixed seed gives each Setup the same noise, so a draw pass and the spectra it is
        // compared with work on equal samples. The range fits in 16 bits, so the cast below loses
        // nothing.
        std::mt19937 gen(7);
        std::uniform_int_distribution<int> d(-20000, 20000);
        std::vector<int16_t> samples(size_t(kFrames) * kChannels);
        for (auto& s : samples) s = int16_t(d(gen));
        // The file must be complete before the loop below opens it. Samples are interleaved:
        // channel 3 of frame 2 is at index 2 * 8 + 3 = 19.
        fixtures::writeWav16(path, kChannels, kRate, kFrames,
                             [&](int c, int k) { return samples[size_t(k) * kChannels + c]; });
        for (int c = 0; c < kChannels; ++c) {
            open.push_back(std::make_unique<spectrum_fixtures::OpenRecord>(path, trw::kFormatWav,
                                                                           kChannels, c, n, kRate));
            // The axis limits are set on a copy; the record inside OpenRecord keeps its own
            // values. The top frequency is half the rate, 24000 Hz.
            trw::ChannelRecord r = open.back()->r;
            r.maxFrequency = kRate / 2.0;
            r.maxDb = 6;
            r.minDb = -150;
            records.push_back(r);
        }
        parent.resize(1300, 400);
        // A plot 1200 pixels wide: 35 on the left, 12 on the right.
        view = new trw::FFTNav(&parent, platform::Rect{0, 0, 1200 + 47, 360}, 123);
        // The address of records is taken only after the last push_back, since growth of the
        // vector would move its elements.
        view->attach(records.data(), kChannels, trw::kWindowHann, 0.5);
    }
};

// Setup is built before the loop, so writing and opening the file is not timed.
void BM_DrawPass8x32768(benchmark::State& state) {
    Setup s(32768);
    for (auto _ : state) benchmark::DoNotOptimize(s.view->drawPass(0, true, false));
}

// One iteration covers all 8 records with the same Hann window as the view, so its time compares
// directly with one pass. The output is sized from bins(), so setSize comes first.
void spectraAlone(benchmark::State& state, int n) {
    Setup s(n);
    trw::FftEngine engine;
    engine.setSize(n);
    std::vector<double> out(size_t(engine.bins()));
    for (auto _ : state)
        for (const auto& r : s.records)
            benchmark::DoNotOptimize(engine.spectrumAtPosition(r, trw::kWindowHann, out.data()));
}

void BM_Spectra8x32768(benchmark::State& state) {
    spectraAlone(state, 32768);
}
void BM_Spectra8x4096(benchmark::State& state) {
    spectraAlone(state, 4096);
}

void BM_CursorMove8x4096(benchmark::State& state) {
    Setup s(4096);
    int64_t frame = 1000;
    for (auto _ : state) {
        // The position alternates, 1001 first and then 1000, so no call repeats the position of
        // the call before it.
        frame = frame == 1000 ? 1001 : 1000;
        benchmark::DoNotOptimize(s.view->setPosition(frame, true));
    }
}

// main looks the medians up by these function names, so renaming a benchmark means changing its
// lookup too.
BENCHMARK(BM_DrawPass8x32768)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Spectra8x32768)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Spectra8x4096)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CursorMove8x4096)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this comes first. A value
    // already in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to these for its whole life, hence static. It sees only the
    // program name; the real arguments go to the benchmark library.
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    // A benchmark with no median, such as one left out by a filter, counts as 0. The checks below
    // then drop its line and avoid dividing by zero.
    auto m = [&](const char* name) {
        auto it = reporter.median.find(name);
        return it == reporter.median.end() ? 0.0 : it->second;
    };
    const double draw = m("BM_DrawPass8x32768"), spectra = m("BM_Spectra8x32768");
    const double cursor = m("BM_CursorMove8x4096"), spectra4096 = m("BM_Spectra8x4096");
    if (draw > 0 && spectra > 0)
        std::printf(
            "\ndraw pass, 8 channels, N = 32768, 1200 pixels: %.3f ms (target at most 8); the 8 "
            "spectra alone %.3f ms: pass/spectra = %.2f\n",
            draw / 1000, spectra / 1000, draw / spectra);
    // Times are in microseconds, so cursor / 1000 is both the milliseconds and the share of a 1 ms
    // target: 850 prints as 0.850 ms and 0.85.
    if (cursor > 0 && spectra4096 > 0)
        std::printf(
            "cursor move, 8 channels, N = 4096: %.3f ms = %.2f of the 1 ms target; the 8 spectra "
            "alone %.3f ms: move/spectra = %.2f\n",
            cursor / 1000, cursor / 1000, spectra4096 / 1000, cursor / spectra4096);
    return 0;
}
