// The open of a file whose peak file is current: the second open of an hour
// of 8 channels (its peak file used as it is) against the open of a second
// of 8 channels, in this process through the viewer and in fresh trhost
// processes opening each headless (--open FILE --screenshot), as a user
// times them. Prints the ratios; the target is 1.3 for fresh processes.
//
//   PeakReuseBench [--trhost PATH] [--pairs N] [benchmark options]
//
// The hour is 8 x 16-bit at 48000 Hz (2.6 GiB), written once into a folder
// of the process and removed at the end; the files are warm when timed.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "recording/FileViewer.h"
#include "recording/SampleFormat.h"
#include "tests/FakeViewerHost.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChannels = 8;
constexpr int kRate = 48000;

const fs::path& dir() {
    return bench_support::benchDir("PeakReuseBench");
}
std::string hourPath() {
    return (dir() / "hour.wav").string();
}
std::string secondPath() {
    return (dir() / "second.wav").string();
}

void putLE(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A 16-bit WAV file of the given seconds of kChannels channels: a saw per
// channel, so that every peak entry differs.
bool writeWav(const std::string& path, int64_t seconds) {
    const int64_t frames = seconds * kRate;
    const uint32_t dataBytes = uint32_t(frames * kChannels * 2);
    uint8_t h[44] = {};
    std::memcpy(h, "RIFF", 4);
    putLE(h + 4, 36 + dataBytes, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLE(h + 16, 16, 4);
    putLE(h + 20, 1, 2);
    putLE(h + 22, kChannels, 2);
    putLE(h + 24, kRate, 4);
    putLE(h + 28, kRate * kChannels * 2, 4);
    putLE(h + 32, kChannels * 2, 2);
    putLE(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    putLE(h + 40, dataBytes, 4);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(h, 1, 44, f) == 44;
    constexpr int64_t kBlock = 65536;
    std::vector<int16_t> block(size_t(kBlock) * kChannels);
    for (int64_t at = 0; ok && at < frames; at += kBlock) {
        const int64_t n = std::min(kBlock, frames - at);
        for (int64_t j = 0; j < n; ++j)
            for (int c = 0; c < kChannels; ++c)
                block[size_t(j * kChannels + c)] = int16_t((at + j) * (c + 1) % 60000 - 30000);
        ok = std::fwrite(block.data(), 2, size_t(n * kChannels), f) == size_t(n * kChannels);
    }
    return std::fclose(f) == 0 && ok;
}

int64_t modifiedNs(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0
               ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
               : -1;
}

// One open and close through the viewer; the seconds it took, or -1 when
// it failed or (reused set) built the peak file instead of using it.
double openInProcess(const std::string& path, bool mustReuse) {
    trw::FileSideState state;
    testing_support::FakeViewerHost host;
    trw::FileViewer viewer(state, host);
    host.viewer = &viewer;
    const auto start = Clock::now();
    const bool opened = viewer.openForView(path, nullptr, 4096, 2, 0.5, true);
    viewer.closeView();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!opened || (mustReuse && !viewer.peaksReused())) return -1;
    return seconds;
}

bool ready = false;
double firstHourOpen = 0;

bool prepare() {
    static bool tried = false;
    if (tried) return ready;
    tried = true;
    const auto start = Clock::now();
    if (!writeWav(hourPath(), 3600) || !writeWav(secondPath(), 1)) {
        std::fprintf(stderr, "PeakReuseBench: cannot write the files in %s\n", dir().c_str());
        return false;
    }
    std::fprintf(stderr, "PeakReuseBench: files written in %.1f s\n",
                 std::chrono::duration<double>(Clock::now() - start).count());
    // Warm, then the first opens build both peak files.
    std::system(("cat " + hourPath() + " > /dev/null").c_str());
    firstHourOpen = openInProcess(hourPath(), false);
    ready = firstHourOpen > 0 && openInProcess(secondPath(), false) > 0;
    return ready;
}

void timeOpens(benchmark::State& state, const std::string& path) {
    if (!prepare()) return state.SkipWithError("no benchmark files");
    for (auto _ : state) {
        const double s = openInProcess(path, true);
        if (s < 0) return state.SkipWithError("the peak file was not used as it is");
        state.SetIterationTime(s);
    }
}

void BM_OpenSecondInProcess(benchmark::State& state) {
    timeOpens(state, secondPath());
}
void BM_SecondOpenOfHourInProcess(benchmark::State& state) {
    timeOpens(state, hourPath());
}
BENCHMARK(BM_OpenSecondInProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SecondOpenOfHourInProcess)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

std::string trhostPath = [] {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "trhost").string();
}();
int pairs = 9;

// A fresh trhost (by default the one beside this binary) that opens path
// headless and ends: its seconds, or -1.
double trhostOpen(const std::string& path) {
    const std::string command =
        "env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME='" + (dir() / "config").string() +
        "' XDG_RUNTIME_DIR='" + (dir() / "run").string() + "' '" + trhostPath + "' --open '" +
        path + "' --screenshot '" + (dir() / "shot.png").string() + "' > /dev/null 2>&1";
    const auto start = Clock::now();
    const int rc = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return rc == 0 ? seconds : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void freshProcesses() {
    std::error_code ec;
    fs::create_directories(dir() / "config", ec);
    fs::create_directories(dir() / "run", ec);
    fs::permissions(dir() / "run", fs::perms::owner_all, ec);
    const std::string peaks = trw::peakPathFor(hourPath());
    const int64_t built = modifiedNs(peaks);
    std::vector<double> second, hour, ratio;
    for (int i = 0; i < pairs; ++i) {
        // Alternating order, so that neither always runs first.
        double a = 0, b = 0;
        if (i % 2) {
            b = trhostOpen(hourPath());
            a = trhostOpen(secondPath());
        } else {
            a = trhostOpen(secondPath());
            b = trhostOpen(hourPath());
        }
        if (a <= 0 || b <= 0) {
            std::printf("trhost %s failed\n", trhostPath.c_str());
            return;
        }
        second.push_back(a);
        hour.push_back(b);
        ratio.push_back(b / a);
    }
    std::printf("\nFresh trhost processes (%s), medians of %d paired runs:\n", trhostPath.c_str(),
                pairs);
    std::printf("  open of 1 s of 8 channels:              %7.1f ms\n", median(second) * 1e3);
    std::printf("  second open of 1 h of 8 channels:       %7.1f ms\n", median(hour) * 1e3);
    std::printf("  ratio (median of the pairs' ratios):    %7.2f  (target <= 1.3)\n",
                median(ratio));
    if (modifiedNs(peaks) != built) std::printf("  the hour's peak file was built again!\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--trhost") == 0) {
            trhostPath = argv[++i];
        } else if (i + 1 < argc && std::strcmp(argv[i], "--pairs") == 0) {
            pairs = std::max(1, std::atoi(argv[++i]));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (ready) {
        const double second = reporter.median["BM_OpenSecondInProcess"];
        const double hour = reporter.median["BM_SecondOpenOfHourInProcess"];
        std::printf("\nIn this process: first open of the hour %.1f ms (its peak file built)\n",
                    firstHourOpen * 1e3);
        if (second > 0)
            std::printf("  second open of the hour / open of a second: %.1f ms / %.3f ms = %.0f\n",
                        hour, second, hour / second);
        freshProcesses();
    }
    std::error_code ec;
    fs::remove_all(dir(), ec);
    return 0;
}
