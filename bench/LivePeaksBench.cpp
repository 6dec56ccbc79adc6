// The live view's fold of each recorded block into the peak file
// (pollRecording: the read-back and updatePeaks) against the loader's scan
// of the same bytes (buildPeakFile), measured in the same run.
//
// 8 channels x 512 frames of 16-bit WAV, blocks of sines plus noise. Each
// iteration records 256 blocks outside the timing, then folds them; the
// loader rebuilds the peak file of a 256-block file. Both report the time
// per block; the summary prints their ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "recording/FileViewer.h"
#include "recording/Recorder.h"
#include "tests/FakeRecorderHost.h"

namespace {

constexpr int kChannels = 8;
constexpr int kFrames = 512;
constexpr int kRate = 48000;
constexpr int kBlocks = 256;

namespace fs = std::filesystem;

const fs::path& benchDir() {
    return bench_support::benchDir("livepeaks");
}

struct Signal {
    std::vector<double> channel[kChannels];
    PinBuffer pins[kChannels];
    PinBuffer* ptrs[kChannels];
    Signal() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> noise(-2000.0, 2000.0);
        for (int k = 0; k < kChannels; ++k) {
            channel[k].resize(kFrames);
            for (int j = 0; j < kFrames; ++j)
                channel[k][size_t(j)] =
                    25000.0 * std::sin(2 * std::numbers::pi * 110.0 * (k + 1) * j / kRate) +
                    noise(rng);
            pins[k] = PinBuffer{channel[k].data(), kPinPlayBuffer, 0, kRate, kFrames, {}};
            ptrs[k] = &pins[k];
        }
    }
};

// A recorder recording into path, as the plug-in drives it.
struct Live {
    trw::FileSideState side;
    testing_support::FakeRecorderHost host{kFrames};
    trw::Recorder recorder{side, host};
    std::string path;
    explicit Live(std::string p) : path(std::move(p)) {
        recorder.setPlayBufferScaling(1);
        recorder.setInputCount(kChannels);
        const trw::FileSpec spec{kChannels, kRate, trw::kFormatWav, 0};
        recorder.prepareRecording(path, &spec, 1024, 0, 0.5, false);
        recorder.startLive(kFrames);
    }
    ~Live() {
        recorder.stopLive();
        recorder.closeRecording();
    }
};

std::map<std::string, double>& perBlockNs() {
    static std::map<std::string, double> m;
    return m;
}

void BM_LiveFold(benchmark::State& state) {
    Signal signal;
    const std::string path = (benchDir() / "live.wav").string();
    auto live = std::make_unique<Live>(path);
    int rounds = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (++rounds % 16 == 0) live = std::make_unique<Live>(path);  // keep the file small
        for (int b = 0; b < kBlocks; ++b) live->recorder.writeBlock(signal.ptrs);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        live->recorder.pollRecording(false);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    live.reset();
    state.SetItemsProcessed(state.iterations() * kBlocks);
    perBlockNs()["live"] = seconds * 1e9 / (double(state.iterations()) * kBlocks);
}

// The viewer's host for a loader run without a dialog: the build runs at once.
struct DirectLoad : trw::ViewerHost {
    trw::FileViewer* viewer = nullptr;
    void closeRecordingForView() override {}
    void showWarning(const std::string&) override {}
    void runLoadDialog() override { viewer->buildPeakFile(nullptr); }
    bool firstStripRange(double*, double*) override { return false; }
    bool firstStripCursor(int64_t*, int64_t*) override { return false; }
    void showOpenedFile(const trw::ChannelRecord&, const std::vector<double>&,
                        const std::vector<double>&, int, double) override {}
    void showAddedFile(const trw::ChannelRecord&, const std::vector<double>&,
                       const std::vector<double>&, int, double) override {}
    void resetViews() override {}
    void redrawViews() override {}
};

void BM_LoaderScan(benchmark::State& state) {
    Signal signal;
    const std::string path = (benchDir() / "scan.wav").string();
    {
        Live live(path);
        for (int b = 0; b < kBlocks; ++b) live.recorder.writeBlock(signal.ptrs);
    }
    trw::FileSideState side;
    DirectLoad host;
    trw::FileViewer viewer(side, host);
    host.viewer = &viewer;
    if (!viewer.openForView(path, nullptr, 1024, 0, 0.5, true)) {
        state.SkipWithError("the file did not open");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        viewer.buildPeakFile(nullptr);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
    perBlockNs()["loader"] = seconds * 1e9 / (double(state.iterations()) * kBlocks);
}

BENCHMARK(BM_LiveFold)->Iterations(64);
BENCHMARK(BM_LoaderScan)->Iterations(64);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& m = perBlockNs();
    if (m.count("live") && m.count("loader")) {
        std::printf(
            "\nlive fold %.2f us a block, loader scan %.2f us a block of the same "
            "bytes: live/loader = %.2f (target at most 2)\n",
            m["live"] / 1000, m["loader"] / 1000, m["live"] / m["loader"]);
    }
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    return 0;
}
