// The loader's peak-file build of a 24-bit WAV file against the build of the
// 16-bit WAV file of the same frames, in the same run: 8 channels at 48 kHz,
// two minutes of sines plus noise (the 24-bit file holds the 16-bit values
// shifted up by 8 bits with a low byte of noise). Each build reads from a
// warm page cache and writes a new peak file (the old one is removed before
// each run, untimed). Prints the ratio of the medians (target: at most the
// ratio of the bytes read, 1.5) and the bytes per second of each. The files
// live in the system's temporary folder and are removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "recording/FileViewer.h"
#include "recording/PeakFold.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 8;
constexpr int kRate = 48000;
constexpr int64_t kFrames = int64_t(kRate) * 120;
constexpr int kBlockFrames = 1 << 16;

const fs::path& benchDir() {
    return bench_support::benchDir("wavtypes");
}

std::string pathOf(int bits) {
    return (benchDir() / ("take" + std::to_string(bits) + ".wav")).string();
}

// Stores the low bytes of v, lowest first. A negative sample cast to uint32_t keeps its two's
// complement bytes, so cutting it to 2 or 3 bytes keeps its value as long as it fits that width.
void putLE(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Writes the 16-bit and the 24-bit file of the same frames.
bool writeFiles() {
    bool ok = true;
    for (int bits : {16, 24}) {
        const int sampleBytes = bits / 8, frameBytes = sampleBytes * kChannels;
        // 92,160,000 bytes for the 16-bit file and 138,240,000 for the 24-bit one, so both sizes
        // fit the header's 32-bit fields.
        const int64_t dataBytes = kFrames * frameBytes;
        const int fd = ::open(pathOf(bits).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        // The bytes not listed start as zero and are filled in below. The header is 44 bytes long,
        // the offset at which foldOnly starts to read.
        uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
        putLE(h + 4, uint32_t(36 + dataBytes), 4);
        putLE(h + 16, 16, 4);
        putLE(h + 20, 1, 2);
        putLE(h + 22, kChannels, 2);
        putLE(h + 24, kRate, 4);
        putLE(h + 28, uint32_t(kRate * frameBytes), 4);
        putLE(h + 32, uint32_t(frameBytes), 2);
        putLE(h + 34, uint32_t(bits), 2);
        std::memcpy(h + 36, "data", 4);
        putLE(h + 40, uint32_t(dataBytes), 4);
        ok = ok && ::write(fd, h, sizeof h) == ssize_t(sizeof h);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-2000, 2000), low(0, 255);
        std::vector<uint8_t> block(size_t(kBlockFrames) * size_t(frameBytes));
        for (int64_t at = 0; ok && at < kFrames; at += kBlockFrames) {
            // 5,760,000 frames make 87 full blocks and a last one of 58,368.
            const int n = int(std::min<int64_t>(kBlockFrames, kFrames - at));
            uint8_t* p = block.data();
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < kChannels; ++k, p += sampleBytes) {
                    const double t = double(at + j) / kRate;
                    // At most 25000 from the sine and 2000 from the noise, so v stays within 27000
                    // and fits 16 bits without clipping.
                    const int v = int(25000 * std::sin(2 * M_PI * 110 * (k + 1) * t)) + noise(rng);
                    // For 24 bits the value moves up one byte and the noise fills the low one: v =
                    // -1 with a low byte of 5 is stored as 05 FF FF, which reads back as -256 + 5
                    // = -251.
                    const uint32_t stored = bits == 16 ? uint32_t(v) : uint32_t(v) << 8 | low(rng);
                    putLE(p, stored, sampleBytes);
                }
            const size_t bytes = size_t(n) * size_t(frameBytes);
            // A short write counts as a failure, and the loop then stops.
            ok = ::write(fd, block.data(), bytes) == ssize_t(bytes);
        }
        // close comes first so that the descriptor is released even when a write has failed.
        ok = ::close(fd) == 0 && ok;
    }
    return ok;
}

// Reads the file through once and drops the data, so that the first timed build finds it in the
// page cache as the later ones do. A file that cannot be opened is passed over here; openForView
// reports it in peakBuild.
void warm(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

// The loader run directly on this thread, timed.
class BenchHost : public trw::ViewerHost {
public:
    // Borrowed, and set after construction because the viewer itself needs the host first. It must
    // be set before openForView, since runLoadDialog uses it unchecked.
    trw::FileViewer* viewer = nullptr;
    double seconds = 0;
    void closeRecordingForView() override {}
    void showWarning(const std::string& text) override {
        std::fprintf(stderr, "Warning: %s\n", text.c_str());
    }
    // Runs the build to its end before returning, so peakBuild can read seconds as soon as
    // openForView is back. Only buildPeakFile is inside the timing.
    void runLoadDialog() override {
        const auto start = Clock::now();
        viewer->buildPeakFile(nullptr);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    bool firstStripRange(double*, double*) override { return false; }
    bool firstStripCursor(int64_t*, int64_t*) override { return false; }
    void showOpenedFile(const trw::ChannelRecord&, const std::vector<double>&,
                        const std::vector<double>&, int, double) override {}
    void showAddedFile(const trw::ChannelRecord&, const std::vector<double>&,
                       const std::vector<double>&, int, double) override {}
    void resetViews() override {}
    void redrawViews() override {}
};

// Set by main before the benchmarks run. While it is false they skip with an error instead of
// timing missing or partly written files.
bool ready = false;

void peakBuild(benchmark::State& state, int bits) {
    if (!ready) {
        state.SkipWithError("the benchmark files could not be written");
        return;
    }
    const std::string path = pathOf(bits);
    warm(path);
    trw::FileSideState side;
    BenchHost host;
    trw::FileViewer viewer(side, host);
    host.viewer = &viewer;
    for (auto _ : state) {
        std::error_code ec;
        // Without this, a later pass would find the peak file of the pass before. The error code
        // is ignored because on the first pass there may be nothing to remove.
        fs::remove(trw::peakPathFor(path), ec);
        if (!viewer.openForView(path, nullptr, 4096, 0, 0.5, true)) {
            state.SkipWithError(("the file does not open: " + viewer.refusal()).c_str());
            return;
        }
        // Reports the host's own measurement, which leaves out the removal, the rest of the
        // opening and the closing. It takes effect through UseManualTime in passes.
        state.SetIterationTime(host.seconds);
        viewer.closeView();
    }
    // Counts the sample data alone, without the header: 138,240,000 bytes per pass for 24 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * kChannels * bits / 8);
}

void BM_PeakBuild16(benchmark::State& state) {
    peakBuild(state, 16);
}
void BM_PeakBuild24(benchmark::State& state) {
    peakBuild(state, 24);
}

// The fold alone, over frames already in memory (the first 16 MiB of the
// file's data): the loader's many-entry fold of each type.
void foldOnly(benchmark::State& state, int bits) {
    const int sampleBytes = bits / 8;
    // The frame count comes from the 16-bit size for both types: 16 MiB / 16 = 1,048,576 frames.
    // The 24-bit run therefore folds the same number of frames from 24 MiB.
    const int64_t frames = (int64_t(16) << 20) / (2 * kChannels);
    std::vector<uint8_t> data(size_t(frames) * kChannels * size_t(sampleBytes));
    const int fd = ::open(pathOf(bits).c_str(), O_RDONLY);
    // The offset 44 skips the header. Anything less than the full buffer counts as a failure, so
    // the fold never runs over a part that was not read.
    const bool read = fd >= 0 && ::pread(fd, data.data(), data.size(), 44) == ssize_t(data.size());
    if (fd >= 0) ::close(fd);
    if (!ready || !read) {
        state.SkipWithError("no benchmark file");
        return;
    }
    const trw::SampleType type = bits == 16 ? trw::SampleType::I16 : trw::SampleType::I24;
    // 1,048,576 frames at 128 to an entry give 8192 entries, and one is added as room for a
    // remainder. Each entry holds two values per channel, 32 bytes for 16-bit samples.
    std::vector<uint8_t> entries(size_t(frames / 128 + 1) * 2 * kChannels * size_t(sampleBytes));
    for (auto _ : state) {
        // A new fold for each pass, made before the clock starts, so that no state carries over
        // and its construction is not timed.
        trw::PeakFold fold(type, kChannels);
        const auto start = Clock::now();
        fold.foldEntries(data.data(), int(frames), 128, entries.data(), true);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
void BM_Fold16(benchmark::State& state) {
    foldOnly(state, 16);
}
void BM_Fold24(benchmark::State& state) {
    foldOnly(state, 24);
}

// One build per repetition, so each of the seven results is a single build and the median drops
// the odd slow one. The much shorter folds below average 20 passes in each repetition instead.
void passes(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PeakBuild16)->Apply(passes);
BENCHMARK(BM_PeakBuild24)->Apply(passes);
void folds(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(20)->Repetitions(5)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Fold16)->Apply(folds);
BENCHMARK(BM_Fold24)->Apply(folds);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Comes after the argument check, so a mistyped flag ends the program before the large files
    // are written.
    ready = writeFiles();
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& m = reporter.median;
    const auto a = m.find("BM_PeakBuild16"), b = m.find("BM_PeakBuild24");
    if (a != m.end() && b != m.end() && a->second > 0) {
        const double bytes16 = double(kFrames) * kChannels * 2;
        // The medians are in milliseconds, so bytes / ms / 1e6 gives GB/s: 92,160,000 bytes in 50
        // ms would be 1.84. The factor 1.5 is 24 bits over 16.
        std::printf(
            "peak build, 8 channels of 2 minutes: 16-bit %.1f ms (%.2f GB/s), 24-bit "
            "%.1f ms (%.2f GB/s)\n",
            a->second, bytes16 / a->second / 1e6, b->second, 1.5 * bytes16 / b->second / 1e6);
        std::printf(
            "24-bit build / 16-bit build: %.2fx (target at most 1.5x, the ratio of the "
            "bytes read)\n",
            b->second / a->second);
    }
    // Checked apart from the builds, so a filtered run still prints whichever pair it has in full.
    const auto c = m.find("BM_Fold16"), d = m.find("BM_Fold24");
    if (c != m.end() && d != m.end() && c->second > 0)
        std::printf(
            "the fold alone, the same frames in memory: 16-bit %.2f ms, 24-bit %.2f ms: "
            "%.2fx\n",
            c->second, d->second, d->second / c->second);
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    return 0;
}
