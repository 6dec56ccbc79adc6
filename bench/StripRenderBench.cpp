// The full render of one 1900-pixel strip showing a whole file, zoomed out:
// a 1-hour 8-channel 48 kHz 16-bit file (from its coarse peaks) against a
// 1-minute file of the same kind (from its peak file), measured in the same
// run. The render is the reads, the column reduction and the polygon; no
// drawing. Only the peak files are made (43 MB for the hour), in a folder
// removed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "recording/ChannelRecord.h"
#include "recording/SampleFormat.h"
#include "wavenav/PeakReader.h"
#include "wavenav/WaveRenderer.h"

namespace {

namespace fs = std::filesystem;
using bench_support::RatioReporter;

constexpr int kChannels = 8;
constexpr int kRate = 48000;
constexpr int kWidth = 1900;
// This is 64-bit so that the byte counts built from it are too: the hour's 172,800,000 frames come
// to 2,764,800,000 bytes, more than a 32-bit int holds.
constexpr int64_t kFrameBytes = 2 * kChannels;

const fs::path& benchDir() {
    return bench_support::benchDir("striprender");
}

// A file's peak file, its coarse peaks and a record that shows all of it.
struct Shown {
    // Owned here and closed by the destructor. record.peakFile borrows the same stream, so the
    // record must not outlive its Shown.
    FILE* peakFile = nullptr;
    trw::WavInfo wav{};
    trw::CoarsePeaks coarse;
    trw::ChannelRecord record{};
    bool ok = false;
    ~Shown() {
        if (peakFile) std::fclose(peakFile);
    }
};

// Entry pairs of a slow sine per channel with a little ripple, written in
// blocks.
bool writePeaks(const std::string& path, int64_t entries) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    constexpr int64_t kBlock = 8192;
    // An entry is a pair of frames, 32 bytes for 8 channels, so a full block is 262,144 bytes.
    std::vector<uint8_t> block(size_t(kBlock * 2 * kFrameBytes));
    bool ok = true;
    for (int64_t e0 = 0; e0 < entries && ok; e0 += kBlock) {
        const int64_t n = std::min(kBlock, entries - e0);
        for (int64_t k = 0; k < n; ++k) {
            for (int c = 0; c < kChannels; ++c) {
                const double t = double(e0 + k) * (c + 1) * 1e-4;
                // mid stays within 20000 and spread between 1000 and 3000, so the pair stays
                // within 23000 and fits 16 bits. The sine of channel c repeats every 10000 / (c +
                // 1) entries.
                const double mid = 20000 * std::sin(2 * std::numbers::pi * t);
                const double spread = 2000 + 1000 * std::sin(double(e0 + k) * 0.37);
                // Each channel's pair takes 4 bytes: entry 2 of channel 3 starts at (2 * 8 + 3) *
                // 4 = 76.
                trw::storePeakPair(&block[size_t((k * kChannels + c) * 4)], trw::kFormatWav,
                                   trw::SampleType::I16, mid + spread, mid - spread);
            }
        }
        ok = std::fwrite(block.data(), 1, size_t(n * 2 * kFrameBytes), f) ==
             size_t(n * 2 * kFrameBytes);
    }
    // fclose runs first so that the stream is closed even after a failed write. Its result counts
    // because buffered bytes may reach the file only then.
    return std::fclose(f) == 0 && ok;
}

// A failure on the way returns a Shown whose ok is still false, which renderWholeFile turns into a
// skipped benchmark. The object is filled in place on the heap because record and coarse are
// handed the address of its wav, which must not move.
std::unique_ptr<Shown> makeShown(const char* name, int64_t seconds) {
    auto s = std::make_unique<Shown>();
    const int64_t frames = seconds * kRate;
    const std::string path = (benchDir() / (std::string(name) + ".tpk")).string();
    if (!writePeaks(path, trw::peakEntriesFor(frames - 1))) return s;
    s->peakFile = std::fopen(path.c_str(), "rb");
    s->wav =
        trw::WavInfo{1, kChannels, kRate, uint32_t(kRate * kFrameBytes), kFrameBytes, 16, 44, 0};
    s->coarse.reset(kChannels, trw::kFormatWav, &s->wav);
    if (!s->peakFile || !s->coarse.extendFrom(s->peakFile, trw::peakEntriesFor(frames - 1)))
        return s;
    trw::ChannelRecord& r = s->record;
    r.format = trw::kFormatWav;
    r.peakFile = s->peakFile;
    r.fileChannels = kChannels;
    r.channelIndex = 5;
    r.sampleRate = kRate;
    r.waveFormat = &s->wav;
    r.dataStart = 44;
    // The last data byte itself, not one past it: for the minute, 44 + 2,880,000 * 16 - 1 =
    // 46,080,043. No sample data is written, only the peaks.
    r.dataEnd = 44 + frames * kFrameBytes - 1;
    r.lastFrame = frames - 1;
    r.viewStart = 0;
    r.viewEnd = frames - 1;
    r.viewStartExact = 0;
    r.viewEndExact = double(frames - 1);
    r.ampTop = 32768;
    r.ampBottom = -32768;
    s->ok = true;
    return s;
}

// Built on the first call, before the timed loop starts, so a run that filters this benchmark out
// never makes its file. Later repetitions reuse it.
Shown& oneMinute() {
    static std::unique_ptr<Shown> s = makeShown("minute", 60);
    return *s;
}

Shown& oneHour() {
    static std::unique_ptr<Shown> s = makeShown("hour", 3600);
    return *s;
}

void renderWholeFile(benchmark::State& state, Shown& shown, bool useCoarse) {
    if (!shown.ok) {
        state.SkipWithError("the peak files could not be made");
        return;
    }
    const trw::WorkArea w{35, 11, 35 + kWidth, 211};
    trw::WaveRenderer renderer;
    trw::RenderOptions o;
    o.coarse = useCoarse ? &shown.coarse : nullptr;
    int64_t bytes = 0;
    for (auto _ : state) {
        // A fresh copy for each pass, so that nothing render may change in the record carries over
        // to the next one.
        trw::ChannelRecord r = shown.record;
        const trw::RenderReport rep = renderer.render(r, w, o);
        // Guards against timing a render that did nothing: fewer than 1898 of the 1900 columns
        // counts as a failure.
        if (!rep.rendered || renderer.curve().columns.size() < kWidth - 2) {
            state.SkipWithError("the strip did not render");
            break;
        }
        bytes = rep.bytesRead;
        benchmark::DoNotOptimize(renderer.curve().polygon.data());
    }
    state.counters["bytes read"] = double(bytes);
}

void BM_RenderMinute(benchmark::State& state) {
    renderWholeFile(state, oneMinute(), true);
}
void BM_RenderHour(benchmark::State& state) {
    renderWholeFile(state, oneHour(), true);
}
// For comparison: the hour from its 128-frame peaks alone.
void BM_RenderHourFromPeakFile(benchmark::State& state) {
    renderWholeFile(state, oneHour(), false);
}

BENCHMARK(BM_RenderMinute)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderHour)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderHourFromPeakFile)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    // Both Shown objects are function statics, so their peak files are still open here and are
    // closed only at exit.
    fs::remove_all(benchDir(), ec);
    auto minute = reporter.median.find("BM_RenderMinute");
    auto hour = reporter.median.find("BM_RenderHour");
    // A benchmark filter can leave either median out. The comparison from the peak file alone is
    // optional and is checked separately below.
    if (minute == reporter.median.end() || hour == reporter.median.end() || minute->second <= 0) {
        std::printf("\nno ratio: it needs both BM_RenderMinute and BM_RenderHour in the run\n");
        return 0;
    }
    std::printf(
        "\nfull render of a %d-pixel strip: 1 hour %.1f us, 1 minute %.1f us (medians): "
        "hour/minute = %.2f (target at most 1.5); the hour's render %.3f ms (target at most 1)\n",
        kWidth, hour->second, minute->second, hour->second / minute->second, hour->second / 1000);
    auto peaks = reporter.median.find("BM_RenderHourFromPeakFile");
    if (peaks != reporter.median.end())
        std::printf("the hour from its 128-frame peak file alone: %.1f us\n", peaks->second);
    return 0;
}
