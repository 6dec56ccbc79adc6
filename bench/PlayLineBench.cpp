// The play line's cost: moving it at 60 Hz on the 8 strips of an editor
// (1900-pixel work areas, a 10-second view of a 48 kHz file, so that it
// moves about 3 pixels a tick), painting included, against what moving the
// cursor costs the same strips (their picture drawn again from the cache).
// Prints the share of one core the line takes at 60 Hz (the aim: 5 % at
// most).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "recording/ChannelRecord.h"
#include "recording/SampleFormat.h"
#include "wavenav/WaveNav.h"

namespace {

namespace fs = std::filesystem;
using bench_support::RatioReporter;

constexpr int kStrips = 8;
constexpr int kRate = 48000;
constexpr int kStripWidth = 1900 + 35 + 16;
constexpr int kStripHeight = 110;
constexpr int64_t kFrames = 60 * kRate;
constexpr int64_t kView = 10 * kRate;

const fs::path& benchDir() {
    return bench_support::benchDir("playline");
}

// A minute of 8-channel 16-bit frames (sparse: silence) with its peak file.
struct Take {
    FILE* file = nullptr;
    FILE* peaks = nullptr;
    trw::WavInfo wav{};
    trw::ChannelRecord record{};
    bool ok = false;
    Take() {
        const std::string wavPath = (benchDir() / "take.wav").string();
        const std::string peakPath = (benchDir() / "take.tpk").string();
        FILE* f = std::fopen(wavPath.c_str(), "wb");
        FILE* p = std::fopen(peakPath.c_str(), "wb");
        if (!f || !p) return;
        const int64_t frameBytes = 2 * kStrips;
        if (::ftruncate(fileno(f), off_t(44 + kFrames * frameBytes)) != 0) return;
        if (::ftruncate(fileno(p), off_t(trw::peakEntriesFor(kFrames - 1) * 4 * kStrips)) != 0)
            return;
        std::fclose(f);
        std::fclose(p);
        file = std::fopen(wavPath.c_str(), "rb");
        peaks = std::fopen(peakPath.c_str(), "rb");
        if (!file || !peaks) return;
        wav = trw::WavInfo{1,
                           kStrips,
                           kRate,
                           uint32_t(kRate * frameBytes),
                           uint16_t(frameBytes),
                           16,
                           44,
                           uint32_t(kFrames * frameBytes)};
        trw::ChannelRecord& r = record;
        r.format = trw::kFormatWav;
        r.file = file;
        r.peakFile = peaks;
        r.fileChannels = kStrips;
        r.sampleRate = kRate;
        r.waveFormat = &wav;
        r.dataStart = 44;
        r.dataEnd = 44 + kFrames * frameBytes - 1;
        r.lastFrame = kFrames - 1;
        r.viewEnd = kView;
        r.viewEndExact = double(kView);
        r.ampTop = 32768;
        r.ampBottom = -32768;
        ok = true;
    }
};

struct Editor {
    Take take;
    QWidget window;
    std::vector<std::unique_ptr<trw::WaveNav>> strips;
    Editor() {
        window.resize(kStripWidth, kStrips * kStripHeight);
        for (int i = 0; i < kStrips; ++i) {
            const platform::Rect r{0, i * kStripHeight, kStripWidth, (i + 1) * kStripHeight};
            auto s = std::make_unique<trw::WaveNav>(
                &window, r, trw::stripWorkArea(kStripWidth, kStripHeight, i, i == kStrips - 1), i,
                i == kStrips - 1, true, true);
            trw::ChannelRecord c = take.record;
            c.channelIndex = i;
            s->attachFile(c);
            s->render(0, true, true);
            strips.push_back(std::move(s));
        }
        window.show();
        QCoreApplication::processEvents();
    }
};

// Made once and left to the process's end (its widgets cannot outlive the
// application, which ends first).
Editor& editor() {
    static Editor* e = new Editor;
    return *e;
}

// A tick of the play line: every strip's line 800 frames on (1/60 s at
// 48 kHz), and the window painted.
void BM_PlayLineTick(benchmark::State& state) {
    Editor& e = editor();
    if (!e.take.ok) return state.SkipWithError("the files could not be made");
    int64_t frame = 0;
    for (auto _ : state) {
        frame = (frame + kRate / 60) % kView;
        for (auto& s : e.strips) s->setPlayPosition(frame);
        QCoreApplication::processEvents();
    }
    if (e.strips[0]->playLineX() < 0) state.SkipWithError("no line was drawn");
    for (auto& s : e.strips) s->setPlayPosition(-1);
}

// The reference: the strips' pictures drawn again from the cache and
// painted, as a cursor move does.
void BM_CursorRedrawTick(benchmark::State& state) {
    Editor& e = editor();
    if (!e.take.ok) return state.SkipWithError("the files could not be made");
    int64_t frame = 0;
    for (auto _ : state) {
        frame = (frame + kRate / 60) % kView;
        for (auto& s : e.strips) s->setCursor(frame, true, true);
        QCoreApplication::processEvents();
    }
}

BENCHMARK(BM_PlayLineTick)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CursorRedrawTick)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps each median's CPU time too: the share of a core is the thread's
// own time, not the time a loaded machine made it wait.
class CpuReporter : public RatioReporter {
public:
    std::map<std::string, double> cpu;
    void ReportRuns(const std::vector<Run>& runs) override {
        RatioReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate &&
                r.aggregate_name == "median")
                cpu[r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CpuReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto m = [&](const char* name) {
        auto it = reporter.cpu.find(name);
        return it == reporter.cpu.end() ? 0.0 : it->second;
    };
    const double line = m("BM_PlayLineTick"), cursor = m("BM_CursorRedrawTick");
    if (line > 0 && cursor > 0)
        std::printf(
            "\nplay line on %d strips at 60 Hz: %.1f us of CPU a tick, %.2f %% of one core (aim: 5 "
            "%% "
            "at most); a cursor move's redraw of the same strips: %.1f us a tick (%.1fx the "
            "line)\n",
            kStrips, line, line * 60 / 1e6 * 100, cursor, cursor / line);
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    return 0;
}
