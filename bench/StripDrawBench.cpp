// A strip window's whole picture (reads, columns, polygon, the curve's fill
// and outline, the axes) at the sizes users see:
// - the full view of a 1-hour 8-channel 48 kHz 16-bit file, 1900 pixels
//   wide, against the same view of a 1-minute file;
// - one pan step of 5 pixels at 50 frames a pixel (only the new frames are
//   read) against a full render of the same view.
// The pan is measured twice: the render alone (what reading only the new
// frames saves) and with the whole picture drawn.
// The hour's sample file is sparse (a full view reads only its peaks); the
// pan's file is written whole. Files live in a folder removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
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
#include "wavenav/WaveNav.h"

namespace {

namespace fs = std::filesystem;
using bench_support::RatioReporter;

constexpr int kChannels = 8;
constexpr int kRate = 48000;
constexpr int kStripWidth = 1900 + 35 + 16;  // a 1900-pixel work area
constexpr int kStripHeight = 250;
// 2 bytes for each of 8 channels make 16 bytes a frame. The 64-bit type keeps the byte offsets
// below from overflowing: the hour alone has 2,764,800,000 bytes of samples.
constexpr int64_t kFrameBytes = 2 * kChannels;

const fs::path& benchDir() {
    return bench_support::benchDir("stripdraw");
}

// The two sines sum to at most 18000 in size, so the cast to 16 bits never overflows. The slow one
// differs by channel; the fast one is common to all.
int16_t sampleAt(int c, int64_t k) {
    return int16_t(12000 * std::sin(double(k) * 0.0013 * (c + 1)) +
                   6000 * std::sin(double(k) * 0.31));
}

// A WAV of frames frames (its samples written only when dense) and its
// peak file, open for reading.
struct Take {
    FILE* file = nullptr;
    FILE* peaks = nullptr;
    trw::WavInfo wav{};
    trw::CoarsePeaks coarse;
    // Holds borrowed pointers to file, peaks and wav of the same Take. The Take must therefore
    // stay in place and outlive every copy of this record, and must not be copied itself, since
    // both destructors would close the files.
    trw::ChannelRecord record{};
    // Set only at the end of makeTake, so a take that failed on the way stays false and its
    // benchmarks are skipped with an error.
    bool ok = false;
    ~Take() {
        if (file) std::fclose(file);
        if (peaks) std::fclose(peaks);
    }
};

// Writes both files block by block, closes them, opens them again for reading and fills the
// record. The caller has to check ok, because a take is returned on failure too.
std::unique_ptr<Take> makeTake(const char* name, int64_t frames, bool dense) {
    auto t = std::make_unique<Take>();
    const std::string wavPath = (benchDir() / (std::string(name) + ".wav")).string();
    const std::string peakPath = (benchDir() / (std::string(name) + ".tpk")).string();
    FILE* f = std::fopen(wavPath.c_str(), "wb");
    FILE* p = std::fopen(peakPath.c_str(), "wb");
    if (!f || !p) return t;
    // The 44 header bytes are only zeroes that hold the place; the format is given by t->wav and
    // the start of the samples by dataStart.
    std::vector<uint8_t> header(44, 0);
    std::fwrite(header.data(), 1, header.size(), f);
    // A block is 65536 frames, exactly 512 peak entries of 128 frames, so no entry spans two
    // blocks and only the file's last one could be shorter.
    constexpr int64_t kBlock = 128 * 512;
    std::vector<int16_t> block(size_t(kBlock * kChannels));
    std::vector<int16_t> pairs;
    for (int64_t f0 = 0; f0 < frames; f0 += kBlock) {
        const int64_t n = std::min(kBlock, frames - f0);
        // The samples are computed even when they are not written, because the peaks are taken
        // from them.
        for (int64_t k = 0; k < n; ++k)
            for (int c = 0; c < kChannels; ++c)
                block[size_t(k * kChannels + c)] = sampleAt(c, f0 + k);
        if (dense) std::fwrite(block.data(), 2, size_t(n * kChannels), f);
        pairs.clear();
        // Each entry holds a high and a low value for every channel in turn: 8 * 2 values of 2
        // bytes, 32 bytes for 128 frames.
        for (int64_t e = 0; e < n; e += 128)
            for (int c = 0; c < kChannels; ++c) {
                // The starting values are the wrong way round on purpose, so the first sample
                // replaces both.
                int16_t hi = INT16_MIN, lo = INT16_MAX;
                for (int64_t k = e; k < std::min(n, e + 128); ++k) {
                    hi = std::max(hi, block[size_t(k * kChannels + c)]);
                    lo = std::min(lo, block[size_t(k * kChannels + c)]);
                }
                pairs.push_back(hi);
                pairs.push_back(lo);
            }
        std::fwrite(pairs.data(), 2, pairs.size(), p);
    }
    // Extends the file to its full length without writing samples. The gap reads as zeros while
    // the peaks describe the sines, so a sparse take suits only views drawn from the peaks.
    if (!dense && ::ftruncate(fileno(f), off_t(44 + frames * kFrameBytes)) != 0) return t;
    // Closing flushes what is still buffered, so the files are complete when opened for reading.
    std::fclose(f);
    std::fclose(p);
    t->file = std::fopen(wavPath.c_str(), "rb");
    t->peaks = std::fopen(peakPath.c_str(), "rb");
    if (!t->file || !t->peaks) return t;
    // The hour's data size still fits the unsigned 32-bit field, whose limit is 4,294,967,295,
    // though it would not fit a signed one.
    t->wav = trw::WavInfo{1,           kChannels, kRate, uint32_t(kRate * kFrameBytes),
                          kFrameBytes, 16,        44,    uint32_t(frames * kFrameBytes)};
    t->coarse.reset(kChannels, trw::kFormatWav, &t->wav);
    t->coarse.extendFrom(t->peaks, trw::peakEntriesFor(frames - 1));
    trw::ChannelRecord& r = t->record;
    r.format = trw::kFormatWav;
    r.file = t->file;
    r.peakFile = t->peaks;
    r.fileChannels = kChannels;
    r.channelIndex = 3;
    r.sampleRate = kRate;
    r.waveFormat = &t->wav;
    r.dataStart = 44;
    // The end is the last byte itself, not one past it: for 2,000,000 frames, 44 + 32,000,000 - 1
    // = 32,000,043.
    r.dataEnd = 44 + frames * kFrameBytes - 1;
    r.lastFrame = r.viewEnd = frames - 1;
    r.viewEndExact = double(frames - 1);
    r.ampTop = 32768;
    r.ampBottom = -32768;
    t->ok = true;
    return t;
}

// Each take is made on first use and kept until the program exits, so repeated runs of a benchmark
// share it. Its files are still open when main removes the folder, which POSIX allows.
Take& minute() {
    static auto t = makeTake("minute", 60 * kRate, false);
    return *t;
}
Take& hour() {
    static auto t = makeTake("hour", 3600 * kRate, false);
    return *t;
}
// Written whole because the pan views need real samples: a pixel of 50 frames is finer than a peak
// entry of 128.
Take& panTake() {
    static auto t = makeTake("pan", 2'000'000, true);
    return *t;
}

// Built on first use, since a QWidget may be constructed only once main has its QApplication.
QWidget& parent() {
    static QWidget w;
    return w;
}

// The strip gets a pointer to the take's coarse peaks and a record with borrowed files; both hold
// because the takes last until exit.
std::unique_ptr<trw::WaveNav> stripOf(Take& t) {
    const platform::Rect window{0, 0, kStripWidth, kStripHeight};
    auto nav = std::make_unique<trw::WaveNav>(
        &parent(), window, trw::stripWorkArea(kStripWidth, kStripHeight, 0, true), 0, true, true,
        true);
    nav->setCoarsePeaks(&t.coarse);
    nav->attachFile(t.record);
    return nav;
}

void drawWholeFile(benchmark::State& state, Take& t) {
    if (!t.ok) return state.SkipWithError("the files could not be made");
    auto nav = stripOf(t);
    for (auto _ : state) nav->render(0, true, false);
    // A strip that drew next to nothing would look very fast, so fewer than 1890 columns for the
    // 1900 pixels is reported as an error instead of a time.
    if (nav->curve().columns.size() < 1890) state.SkipWithError("the strip drew no curve");
}

void BM_DrawMinute(benchmark::State& state) {
    drawWholeFile(state, minute());
}
void BM_DrawHour(benchmark::State& state) {
    drawWholeFile(state, hour());
}

// Views at 50 frames a pixel, stepping through the file.
void panOrFull(benchmark::State& state, bool pan) {
    Take& t = panTake();
    if (!t.ok) return state.SkipWithError("the files could not be made");
    auto nav = stripOf(t);
    // 1900 pixels at 50 frames each make a view of 95,000 frames.
    const int64_t span = int64_t(nav->workArea().width()) * 50;
    nav->setTimeRange(0, span, false);
    int steps = 0;
    for (auto _ : state) {
        // A step moves 5 * 50 = 250 frames, so the view goes back to the start, untimed, while two
        // steps are still left. That gives roughly 7,600 steps between rewinds.
        if (nav->record().viewEnd + 500 > t.record.lastFrame) {
            state.PauseTiming();
            nav->setTimeRange(0, span, false);
            state.ResumeTiming();
        }
        if (pan) {
            nav->pan(-5, 0);
        } else {
            // The same view, read whole: the range moves as a pan moves it.
            state.PauseTiming();
            // Only the render is timed here; moving the range is kept out of the figure.
            nav->navigation().moveRange(250);
            state.ResumeTiming();
            nav->render(0, true, false);
        }
        ++steps;
    }
    // Case 11 is the incremental render. Without this check, a pan that fell back to a full render
    // would still be reported as a pan step.
    if (pan && nav->lastRender().caseId != 11) state.SkipWithError("the pan was not incremental");
}

void BM_PanStep(benchmark::State& state) {
    panOrFull(state, true);
}
void BM_FullRenderOfThePanView(benchmark::State& state) {
    panOrFull(state, false);
}

// The same two without drawing: the reads, the columns and the polygon.
void renderOnly(benchmark::State& state, bool pan) {
    Take& t = panTake();
    if (!t.ok) return state.SkipWithError("the files could not be made");
    const trw::WorkArea w = trw::stripWorkArea(kStripWidth, kStripHeight, 0, true);
    const int64_t span = int64_t(w.width()) * 50;
    // Starts again from the take's untouched record, with the whole-frame and the exact view
    // limits set to the same values.
    auto reset = [&](trw::ChannelRecord& r) {
        r = t.record;
        r.viewStart = 0;
        r.viewEnd = span;
        r.viewStartExact = 0;
        r.viewEndExact = double(span);
    };
    trw::ChannelRecord r;
    reset(r);
    trw::WaveRenderer renderer;
    // An untimed full render first, so that the first pan step has a previous result to build on.
    // The same is done after each rewind in the loop.
    renderer.render(r, w, trw::RenderOptions{});
    // The pan distance reaches the renderer through these options; the loop has no statement of
    // its own that moves the view.
    trw::RenderOptions o;
    o.panning = pan;
    o.panDx = 5;
    int lastCase = 0;
    for (auto _ : state) {
        if (r.viewEnd + 500 > t.record.lastFrame) {
            state.PauseTiming();
            reset(r);
            renderer.render(r, w, trw::RenderOptions{});
            state.ResumeTiming();
        }
        lastCase = renderer.render(r, w, o).caseId;
        benchmark::DoNotOptimize(renderer.curve().polygon.data());
    }
    if (pan && lastCase != 11) state.SkipWithError("the pan was not incremental");
}

void BM_PanStepRender(benchmark::State& state) {
    renderOnly(state, true);
}
void BM_FullRenderOfThePanViewRender(benchmark::State& state) {
    renderOnly(state, false);
}

// Medians are looked up in main by function name, so the names here and there must agree.
BENCHMARK(BM_PanStepRender)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FullRenderOfThePanViewRender)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DrawMinute)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DrawHour)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PanStep)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullRenderOfThePanView)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which chooses its platform plugin when constructed; a value
    // set by the user wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication refers to these as long as it lives, and it is given the program name alone so
    // that benchmark flags are left for Initialize.
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // With an error code the removal does not throw, so a folder that cannot be deleted does not
    // stop the results from being printed.
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    // Gives 0 for a benchmark that left no median, and each result below is printed only when both
    // of its figures are above 0.
    auto m = [&](const char* name) {
        auto it = reporter.median.find(name);
        return it == reporter.median.end() ? 0.0 : it->second;
    };
    const double dm = m("BM_DrawMinute"), dh = m("BM_DrawHour");
    const double pan = m("BM_PanStep"), full = m("BM_FullRenderOfThePanView");
    // The medians are in microseconds. With 900 for the hour and 750 for the minute, this prints a
    // ratio of 1.20 and 0.900 ms.
    if (dm > 0 && dh > 0)
        std::printf(
            "\nwhole picture of a 1900-pixel strip, full view: 1 hour %.1f us, 1 minute %.1f us: "
            "hour/minute = %.2f (target at most 1.5); the hour's picture %.3f ms (target at most "
            "1)\n",
            dh, dm, dh / dm, dh / 1000);
    const double panR = m("BM_PanStepRender"), fullR = m("BM_FullRenderOfThePanViewRender");
    if (panR > 0 && fullR > 0)
        std::printf(
            "pan step of 5 pixels at 50 frames a pixel, render (reads, columns, polygon): %.1f us, "
            "full render of the same view %.1f us: pan/full = %.2f (target at most 0.25)\n",
            panR, fullR, panR / fullR);
    // Drawing adds about the same time to both figures, which pulls this ratio closer to 1 than
    // the render-only ratio above.
    if (pan > 0 && full > 0)
        std::printf(
            "the same with the whole picture drawn: pan step %.1f us, full %.1f us: pan/full = "
            "%.2f (target at most 0.3; drawing is the same for both)\n",
            pan, full, pan / full);
    return 0;
}
