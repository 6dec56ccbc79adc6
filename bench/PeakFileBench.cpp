// The loader's peak-file build (FileViewer::buildPeakFile) against two
// references measured in the same run on the same file: reading it once with
// `cat FILE > /dev/null` (the floor: the bytes leave the page cache once) and
// `sox FILE -n stat` (a general tool doing comparable statistics).
//
// The channel sweep: for 1 to 8 channels of 16-bit WAV, a 1 GiB file of its
// own, each build paired with a `cat` of the file and with a read loop into
// a 1 MiB buffer, in the same run; the summary prints build / cat per count.
//
// The file: 512 MiB of 8-channel 16-bit WAV (sines plus noise under a slowly
// changing level) in the system's temporary folder, written in big blocks,
// synced, and read once before any timing so that every run reads from a
// warm page cache. It and its peak file are removed at the end.
//
// Also printed: how many progress reports a build sends; what they cost the
// loader (builds with a counting sink paired with builds without one) and
// what a synchronous hand-off of each to another thread adds (as the loading
// dialog's sends do); and the loader's peak resident memory growth, measured
// in a fresh child process (this binary run again) so that nothing this
// process allocated before counts for or against it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "recording/FileViewer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 8;
constexpr int kRate = 48000;
constexpr int kFrameBytes = 2 * kChannels;
constexpr int64_t kDataBytes = int64_t(512) << 20;
constexpr int kBlockFrames = 1 << 18;  // 4 MiB written per call
constexpr int64_t kMemoryLimit = 8 << 20;
constexpr const char* kChildFlag = "--peak-memory-child";

const fs::path& benchDir() {
    return bench_support::benchDir("peakfile");
}

std::string wavPath() {
    return (benchDir() / "long.wav").string();
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

void putLE(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A 16-bit WAV of the benchmark and what the loader must find in it: every
// channel's extremes, where frame 0 counts for channel 0 only (the other
// channels start from 0), and the overall ones.
struct BenchFile {
    std::string path;
    int channels = kChannels;
    int64_t dataBytes = kDataBytes;
    int16_t channelMax[trw::kMaxChannels] = {};
    int16_t channelMin[trw::kMaxChannels] = {};
    int overallMax = 0, overallMin = 0;

    int frameBytes() const { return 2 * channels; }
    int64_t frames() const { return dataBytes / frameBytes(); }
};
BenchFile mainFile;

// Writes the WAV in blocks of about 4 MiB: a table of sines plus noise per
// channel, cycled, each block under its own level so that the blocks differ.
bool writeWav(BenchFile& file) {
    const int channels = file.channels;
    const int frameBytes = file.frameBytes();
    const int64_t frames = file.frames();
    const int64_t dataBytes = frames * frameBytes;
    file.dataBytes = dataBytes;
    const int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    putLE(header + 4, uint32_t(36 + dataBytes), 4);
    putLE(header + 16, 16, 4);
    putLE(header + 20, 1, 2);
    putLE(header + 22, uint32_t(channels), 2);
    putLE(header + 24, kRate, 4);
    putLE(header + 28, uint32_t(kRate * frameBytes), 4);
    putLE(header + 32, uint32_t(frameBytes), 2);
    putLE(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    putLE(header + 40, uint32_t(dataBytes), 4);
    bool ok = ::write(fd, header, sizeof header) == ssize_t(sizeof header);

    const int blockFrames = kBlockFrames * kChannels / channels;
    std::vector<float> table(size_t(blockFrames) * size_t(channels));
    std::mt19937 rng(20240601);
    std::uniform_real_distribution<float> noise(-0.08f, 0.08f);
    for (int j = 0; j < blockFrames; ++j)
        for (int k = 0; k < channels; ++k) {
            const double f = 55.0 * (k + 1) + 3.7 * k * k;
            table[size_t(j) * size_t(channels) + size_t(k)] =
                float(0.6 * std::sin(2 * M_PI * f * j / kRate) +
                      0.25 * std::sin(2 * M_PI * 7.3 * f * j / kRate + k)) +
                noise(rng);
        }
    std::vector<int16_t> block(table.size());
    int hi[trw::kMaxChannels], lo[trw::kMaxChannels];
    std::fill(hi, hi + channels, 0);
    std::fill(lo, lo + channels, 0);
    for (int64_t at = 0, b = 0; ok && at < frames; at += blockFrames, ++b) {
        const int n = int(std::min<int64_t>(blockFrames, frames - at));
        const float level = float(30000.0 * (0.55 + 0.4 * std::sin(0.37 * double(b))));
        for (size_t i = 0; i < table.size(); ++i) block[i] = int16_t(table[i] * level);
        for (int j = b == 0 ? 1 : 0; j < n; ++j)
            for (int k = 0; k < channels; ++k) {
                const int v = block[size_t(j) * size_t(channels) + size_t(k)];
                hi[k] = std::max(hi[k], v);
                lo[k] = std::min(lo[k], v);
            }
        if (b == 0) {
            const int v0 = block[0];
            hi[0] = std::max(hi[0], v0);
            lo[0] = std::min(lo[0], v0);
        }
        const size_t bytes = size_t(n) * size_t(frameBytes);
        ok = ::write(fd, block.data(), bytes) == ssize_t(bytes);
    }
    file.overallMax = file.overallMin = 0;
    for (int k = 0; k < channels; ++k) {
        file.channelMax[k] = int16_t(hi[k]);
        file.channelMin[k] = int16_t(lo[k]);
        file.overallMax = std::max(file.overallMax, hi[k]);
        file.overallMin = std::min(file.overallMin, lo[k]);
    }
    ok = ok && ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Reads the whole file once so that the timed runs find it in the page cache.
void warm(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

// The least a viewer host must do: warnings printed, the loader run directly
// on this thread (no dialog) and timed, the extremes it hands over kept.
class BenchHost : public trw::ViewerHost {
public:
    trw::FileViewer* viewer = nullptr;
    trw::LoadProgress* progress = nullptr;
    double buildSeconds = 0;
    int builds = 0;
    std::vector<double> channelMax, channelMin;

    void closeRecordingForView() override {}
    void showWarning(const std::string& text) override {
        std::fprintf(stderr, "Warning: %s\n", text.c_str());
    }
    void runLoadDialog() override {
        const auto start = Clock::now();
        builds += viewer->buildPeakFile(progress);
        buildSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    bool firstStripRange(double*, double*) override { return false; }
    bool firstStripCursor(int64_t*, int64_t*) override { return false; }
    void showOpenedFile(const trw::ChannelRecord&, const std::vector<double>& mx,
                        const std::vector<double>& mn, int, double) override {
        channelMax = mx;
        channelMin = mn;
    }
    void showAddedFile(const trw::ChannelRecord&, const std::vector<double>&,
                       const std::vector<double>&, int, double) override {}
    void resetViews() override {}
    void redrawViews() override {}
};

// Counts the reports and the time spent in them; with handOff, each report
// is handed to another thread and waited for, as a synchronous send to the
// dialog's thread is.
class CountingProgress : public trw::LoadProgress {
public:
    int reports = 0;
    double seconds = 0;

    explicit CountingProgress(bool handOff) {
        if (handOff) receiver = std::thread([this] { receive(); });
    }
    ~CountingProgress() override {
        if (!receiver.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
        receiver.join();
    }
    void loadStarted(int64_t, int64_t last) override { hand(last); }
    void loadProgress(int64_t position) override {
        const auto start = Clock::now();
        hand(position);
        ++reports;
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    void hand(int64_t value) {
        if (!receiver.joinable()) return;
        std::unique_lock<std::mutex> lock(mutex);
        pending = value;
        full = true;
        wake.notify_all();
        wake.wait(lock, [this] { return !full; });
    }
    void receive() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return full || stop; });
            if (stop) return;
            received = pending;
            full = false;
            wake.notify_all();
        }
    }
    std::mutex mutex;
    std::condition_variable wake;
    int64_t pending = 0, received = 0;
    bool full = false, stop = false;
    std::thread receiver;
};

enum class Reporting { None, Counted, HandedOff };
const char* const kRunNames[] = {"loader", "counted", "handed off"};

// Every timed run's seconds, by benchmark, for the ratios at the end.
std::map<std::string, std::vector<double>> runs;
// The last build's reports and the seconds spent in them, by reporting.
struct ProgressFigures {
    int reports = -1;
    double seconds = 0, buildSeconds = 0;
};
ProgressFigures progressFigures[3];
bool soxMissing = false;
bool generated = false;  // the file was written (some benchmark needed it)

bool fileReady() {
    static const bool ready = [] {
        std::error_code ec;
        const auto space = fs::space(benchDir(), ec);
        if (ec || space.available < uint64_t(kDataBytes) + (uint64_t(64) << 20)) {
            std::fprintf(stderr, "not enough free space in %s for the %lld MiB file\n",
                         benchDir().c_str(), (long long)(kDataBytes >> 20));
            return false;
        }
        const auto start = Clock::now();
        mainFile.path = wavPath();
        if (!writeWav(mainFile)) {
            std::fprintf(stderr, "cannot write %s\n", wavPath().c_str());
            return false;
        }
        warm(wavPath());
        std::printf("generated %s (%lld MiB) in %.2f s\n", wavPath().c_str(),
                    (long long)(kDataBytes >> 20),
                    std::chrono::duration<double>(Clock::now() - start).count());
        generated = true;
        return true;
    }();
    return ready;
}

// The loader's results checked against what was written.
bool checkResults(const BenchHost& host, const trw::FileSideState& side, const BenchFile& file,
                  std::string* why) {
    const size_t channels = size_t(file.channels);
    if (host.channelMax.size() != channels || host.channelMin.size() != channels) {
        *why = "no extremes handed over";
        return false;
    }
    for (size_t k = 0; k < channels; ++k)
        if (host.channelMax[k] != file.channelMax[k] || host.channelMin[k] != file.channelMin[k]) {
            *why = "channel " + std::to_string(k) + " extremes differ";
            return false;
        }
    if (side.overallMax != file.overallMax || side.overallMin != file.overallMin) {
        *why = "overall extremes differ";
        return false;
    }
    std::error_code ec;
    const auto peakBytes = fs::file_size(trw::peakPathFor(file.path), ec);
    const uint64_t entries =
        uint64_t(file.frames() + trw::kPeakFramesPerEntry - 1) / uint64_t(trw::kPeakFramesPerEntry);
    if (ec || peakBytes != entries * 2 * uint64_t(file.frameBytes())) {
        *why = "peak file of " + std::to_string(peakBytes) + " bytes";
        return false;
    }
    return true;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataBytes);
}

// One openForView of the file; the build's seconds, or -1 when it failed.
// The results are checked when check is set. The peak file of the run
// before is removed first: a current one would be used, not built.
double buildOnce(const BenchFile& file, bool check, Reporting reporting, ProgressFigures* figures,
                 std::string* wrong) {
    std::error_code ec;
    fs::remove(trw::peakPathFor(file.path), ec);
    trw::FileSideState side;
    BenchHost host;
    CountingProgress progress(reporting == Reporting::HandedOff);
    trw::FileViewer viewer(side, host);
    host.viewer = &viewer;
    if (reporting != Reporting::None) host.progress = &progress;
    if (!viewer.openForView(file.path, nullptr, 4096, 0, 0.5, true) || host.builds != 1) {
        *wrong = "openForView failed";
        return -1;
    }
    if (check && !checkResults(host, side, file, wrong)) return -1;
    *figures = {progress.reports, progress.seconds, host.buildSeconds};
    viewer.closeView();
    return host.buildSeconds;
}

// One openForView of the main file, its results checked the first time.
double buildOnce(Reporting reporting, ProgressFigures* figures, std::string* wrong) {
    static bool checked = false;
    const double seconds = buildOnce(mainFile, !checked, reporting, figures, wrong);
    checked = checked || seconds >= 0;
    return seconds;
}

// (a) The loader as the coordinator opens a file: openForView, with only the
// peak build inside the timing.
void runLoader(benchmark::State& state, Reporting reporting) {
    if (!fileReady()) {
        state.SkipWithError("no benchmark file");
        return;
    }
    for (auto _ : state) {
        std::string wrong;
        const double seconds = buildOnce(reporting, &progressFigures[int(reporting)], &wrong);
        if (seconds < 0) {
            state.SkipWithError(wrong.c_str());
            break;
        }
        state.SetIterationTime(seconds);
        runs[kRunNames[int(reporting)]].push_back(seconds);
    }
    setBytes(state);
}

void BM_PeakBuild(benchmark::State& state) {
    runLoader(state, Reporting::None);
}
void BM_PeakBuildHandedOffProgress(benchmark::State& state) {
    runLoader(state, Reporting::HandedOff);
}

// The loader's own cost of reporting: builds with a sink that only counts,
// each paired with one without progress, in alternating order so that drift
// cancels; the time is the counted build's, the pair's ratio kept.
std::vector<double> pairRatios;
void BM_PeakBuildCountedProgress(benchmark::State& state) {
    if (!fileReady()) {
        state.SkipWithError("no benchmark file");
        return;
    }
    ProgressFigures none;
    for (auto _ : state) {
        std::string wrong;
        const bool countedFirst = pairRatios.size() % 2 == 0;
        double plain = countedFirst ? 0 : buildOnce(Reporting::None, &none, &wrong);
        const double counted =
            buildOnce(Reporting::Counted, &progressFigures[int(Reporting::Counted)], &wrong);
        if (countedFirst) plain = buildOnce(Reporting::None, &none, &wrong);
        if (plain < 0 || counted < 0) {
            state.SkipWithError(wrong.c_str());
            break;
        }
        state.SetIterationTime(counted);
        runs["counted"].push_back(counted);
        pairRatios.push_back(counted / plain);
    }
    setBytes(state);
}

// Runs a shell command under the timing; false when it failed.
bool timedCommand(benchmark::State& state, const std::string& name, const std::string& command) {
    const auto start = Clock::now();
    const int rc = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (rc != 0) return false;
    state.SetIterationTime(seconds);
    runs[name].push_back(seconds);
    return true;
}

// (b) The physical floor: every byte read once.
void BM_Cat(benchmark::State& state) {
    if (!fileReady()) {
        state.SkipWithError("no benchmark file");
        return;
    }
    const std::string command = "cat " + quoted(wavPath()) + " > /dev/null";
    for (auto _ : state)
        if (!timedCommand(state, "cat", command)) {
            state.SkipWithError("cat failed");
            break;
        }
    setBytes(state);
}

// Reads the whole file once into a 1 MiB buffer with read(2), as cat does;
// the seconds, or -1 when a read failed.
double readLoopOnce(const std::string& path) {
    static std::vector<char> buffer(1 << 20);
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
    }
    ::close(fd);
    return n < 0 ? -1 : std::chrono::duration<double>(Clock::now() - start).count();
}

// The sweep's runs by channel count: the builds, the cats and the read
// loops, each build paired with one of each in the same round.
constexpr int64_t kSweepBytes = int64_t(1) << 30;
struct SweepRuns {
    std::vector<double> build, cat, read;
};
std::map<int, SweepRuns> sweep;

// (d) The channel sweep: a 1 GiB file of state.range(0) channels, written,
// warmed, timed and removed within the benchmark.
void BM_ChannelSweep(benchmark::State& state) {
    BenchFile file;
    file.channels = int(state.range(0));
    file.dataBytes = kSweepBytes / file.frameBytes() * file.frameBytes();
    file.path = (benchDir() / ("sweep" + std::to_string(file.channels) + ".wav")).string();
    std::error_code ec;
    const auto space = fs::space(benchDir(), ec);
    if (ec || space.available < uint64_t(file.dataBytes) + (uint64_t(64) << 20)) {
        state.SkipWithError("not enough free space for the 1 GiB file");
        return;
    }
    if (!writeWav(file)) {
        state.SkipWithError("cannot write the sweep's file");
        return;
    }
    warm(file.path);
    const std::string& path = file.path;
    const std::string command = "cat " + quoted(path) + " > /dev/null";
    SweepRuns& out = sweep[file.channels];
    bool check = true;
    ProgressFigures figures;
    for (auto _ : state) {
        std::string wrong;
        const double build = buildOnce(file, check, Reporting::None, &figures, &wrong);
        check = false;
        const auto start = Clock::now();
        const int rc = std::system(command.c_str());
        const double cat = std::chrono::duration<double>(Clock::now() - start).count();
        const double read = readLoopOnce(file.path);
        if (build < 0 || rc != 0 || read < 0) {
            state.SkipWithError(build < 0 ? wrong.c_str() : "cat or the read loop failed");
            break;
        }
        state.SetIterationTime(build);
        out.build.push_back(build);
        out.cat.push_back(cat);
        out.read.push_back(read);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file.dataBytes);
    fs::remove(file.path, ec);
    fs::remove(trw::peakPathFor(file.path), ec);
}

bool soxInstalled() {
    return std::system("command -v sox > /dev/null 2>&1") == 0;
}

// (c) sox's statistics over the same file.
void BM_SoxStat(benchmark::State& state) {
    if (!soxInstalled()) {
        soxMissing = true;
        state.SkipWithError("sox is not installed (scripts/bench.sh installs it): skipped");
        return;
    }
    if (!fileReady()) {
        state.SkipWithError("no benchmark file");
        return;
    }
    const std::string command = "sox " + quoted(wavPath()) + " -n stat 2> /dev/null";
    for (auto _ : state)
        if (!timedCommand(state, "sox", command)) {
            state.SkipWithError("sox stat failed");
            break;
        }
    setBytes(state);
}

// Every run is one whole pass over the file, timed by hand.
void passes(benchmark::internal::Benchmark* b, int iterations, int repetitions) {
    b->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
    if (repetitions > 1) b->Repetitions(repetitions);
}

BENCHMARK(BM_PeakBuild)->Apply([](auto* b) { passes(b, 1, 5); });
BENCHMARK(BM_Cat)->Apply([](auto* b) { passes(b, 1, 5); });
BENCHMARK(BM_SoxStat)->Apply([](auto* b) { passes(b, 1, 3); });
BENCHMARK(BM_PeakBuildCountedProgress)->Apply([](auto* b) { passes(b, 15, 1); });
BENCHMARK(BM_PeakBuildHandedOffProgress)->Apply([](auto* b) { passes(b, 1, 5); });
BENCHMARK(BM_ChannelSweep)->DenseRange(1, trw::kMaxChannels)->Apply([](auto* b) {
    passes(b, 9, 1);
});

// A field of /proc/self/status in bytes; -1 when missing.
int64_t statusBytes(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    int64_t value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::atoll(line + n + 1) * 1024;
            break;
        }
    std::fclose(f);
    return value;
}

// The child: opens the file for viewing once and prints how far its resident
// high-water mark rose over it.
int memoryChild(const char* path) {
    trw::FileSideState side;
    BenchHost host;
    trw::FileViewer viewer(side, host);
    host.viewer = &viewer;
    const int64_t before = statusBytes("VmHWM");
    const bool ok = viewer.openForView(path, nullptr, 4096, 0, 0.5, true) && host.builds == 1;
    const int64_t after = statusBytes("VmHWM");
    viewer.closeView();
    if (!ok || before < 0 || after < 0) return 1;
    std::printf("%lld %lld\n", (long long)before, (long long)after);
    return 0;
}

// Runs the child on the file; the growth in bytes, or -1.
int64_t loaderMemoryGrowth(int64_t* before) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = 0;
    const std::string command = quoted(self) + " " + kChildFlag + " " + quoted(wavPath());
    FILE* child = popen(command.c_str(), "r");
    if (!child) return -1;
    long long a = -1, b = -1;
    const int fields = std::fscanf(child, "%lld %lld", &a, &b);
    if (pclose(child) != 0 || fields != 2) return -1;
    *before = a;
    return b - a;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

double best(const std::vector<double>& v) {
    return v.empty() ? -1 : *std::min_element(v.begin(), v.end());
}

void printSummary() {
    const double loader = median(runs["loader"]), cat = median(runs["cat"]);
    const double sox = median(runs["sox"]);
    std::printf("\npeak-file build of %lld MiB, 8 x 16-bit, warm page cache (same run):\n",
                (long long)(kDataBytes >> 20));
    auto line = [](const char* name, const std::vector<double>& v) {
        if (v.empty())
            std::printf("  %-32s not measured\n", name);
        else
            std::printf("  %-32s median %8.1f ms, best %8.1f ms (%zu runs)\n", name,
                        1e3 * median(v), 1e3 * best(v), v.size());
    };
    line("loader (buildPeakFile)", runs["loader"]);
    line("cat FILE > /dev/null", runs["cat"]);
    line("sox FILE -n stat", runs["sox"]);
    line("loader, progress counted", runs["counted"]);
    line("loader, progress handed off", runs["handed off"]);

    std::printf("\nratios of the medians:\n");
    if (loader > 0 && cat > 0)
        std::printf("  loader / cat   = %6.2f (best runs %.2f; target <= 1.5)\n", loader / cat,
                    best(runs["loader"]) / best(runs["cat"]));
    if (loader > 0 && sox > 0)
        std::printf("  sox / loader   = %6.2f (best runs %.2f; target >= 8)\n", sox / loader,
                    best(runs["sox"]) / best(runs["loader"]));
    else if (soxMissing)
        std::printf(
            "  sox / loader   : skipped, sox is not installed (scripts/bench.sh installs "
            "it)\n");

    // The loader's own cost of reporting, then what a receiver on another
    // thread adds: that receiver's round trip, not the loader's work.
    const ProgressFigures& counted = progressFigures[int(Reporting::Counted)];
    const ProgressFigures& handed = progressFigures[int(Reporting::HandedOff)];
    if (counted.reports >= 0) {
        std::printf("  progress: %d reports a build (one per whole percentage)", counted.reports);
        if (!pairRatios.empty())
            std::printf(
                ",\n            counting them costs %+.2f %% (median of %zu paired builds; "
                "target < 1 %%)",
                100.0 * (median(pairRatios) - 1), pairRatios.size());
        std::printf("\n");
    }
    if (handed.reports > 0 && handed.buildSeconds > 0)
        std::printf(
            "  progress handed to another thread and waited for: %.1f us a report, "
            "%.2f %% of the build\n",
            1e6 * handed.seconds / handed.reports, 100.0 * handed.seconds / handed.buildSeconds);

    int64_t before = 0;
    const int64_t growth = loaderMemoryGrowth(&before);
    if (growth < 0) {
        std::printf("  memory: the child run failed\n");
    } else {
        std::printf(
            "  memory: peak resident growth over openForView %.2f MiB (VmHWM %.1f -> "
            "%.1f MiB; target < %lld MiB)\n",
            double(growth) / (1 << 20), double(before) / (1 << 20),
            double(before + growth) / (1 << 20), (long long)(kMemoryLimit >> 20));
    }
}

// The sweep's table: per channel count the medians and build / cat.
void printSweep() {
    if (sweep.empty()) return;
    std::printf(
        "\npeak-file build of 1 GiB of 16-bit WAV against reading it, warm page cache, "
        "medians of paired runs (same run):\n");
    std::printf("  %8s %10s %10s %12s %10s %11s\n", "channels", "build ms", "cat ms",
                "read loop ms", "build/cat", "build/read");
    for (const auto& [channels, r] : sweep) {
        const double build = median(r.build), cat = median(r.cat), read = median(r.read);
        if (build <= 0 || cat <= 0 || read <= 0) continue;
        std::printf("  %8d %10.1f %10.1f %12.1f %10.2f %11.2f\n", channels, 1e3 * build, 1e3 * cat,
                    1e3 * read, build / cat, build / read);
    }
    std::printf("  (target: build/cat <= 1.5 for every channel count)\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) return memoryChild(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (generated) printSummary();
    printSweep();
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    return 0;
}
