// The decode into the cache (samples and peak file in one pass) against a
// bare libsndfile decode of the same FLAC file written to /dev/null, on 30 s
// of 8 channels of 24-bit samples at 48 kHz.
//
// DecodeBench --decode-loop FILE: the bare loop once over a whole file, for
// scripts/bench.sh's comparison with a fresh trhost opening it;
// --decode-cache FILE: the decode into the cache alone, once.
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/BenchSupport.h"
#include "recording/DecodeCache.h"

namespace fs = std::filesystem;
using bench_support::RatioReporter;

namespace {

constexpr int kChannels = 8;
constexpr int kRate = 48000;
constexpr int kSeconds = 30;
constexpr int kBlockFrames = 4096;

struct Fixture {
    std::string path;
    bool ok = false;
};

// The file is written on the first call and shared by both benchmarks. A failed attempt is kept
// too: ok stays false and later calls do not retry.
const Fixture& fixture() {
    static const Fixture fx = [] {
        Fixture f;
        f.path = (bench_support::benchDir("decode") / "take.flac").string();
        SF_INFO info{};
        info.channels = kChannels;
        info.samplerate = kRate;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
        SNDFILE* sf = sf_open(f.path.c_str(), SFM_WRITE, &info);
        if (!sf) return f;
        std::vector<int> block(size_t(kBlockFrames) * kChannels);
        uint32_t noise = 12345;
        // Whole blocks are written: 1,440,000 frames asked for take 352 blocks of 4096, which
        // makes 1,441,792 frames in the file.
        for (int64_t at = 0; at < int64_t(kSeconds) * kRate; at += kBlockFrames) {
            for (int k = 0; k < kBlockFrames; ++k)
                for (int c = 0; c < kChannels; ++c) {
                    // Unsigned arithmetic wraps modulo 2^32, and the seed is fixed, so each run
                    // encodes the same samples.
                    noise = noise * 1664525u + 1013904223u;
                    const double tone =
                        std::sin(2 * M_PI * 110.0 * (c + 1) * double(at + k) / kRate);
                    // The 24-bit format keeps the top 24 bits of each int, so 256 is one stored
                    // step and the noise adds 0 to 4095 steps. The largest sum, 1,073,741,568 +
                    // 1,048,320, still fits an int.
                    block[size_t(k) * kChannels + size_t(c)] =
                        int(tone * 0x3FFFFF00) + int(noise >> 20) * 256;
                }
            sf_writef_int(sf, block.data(), kBlockFrames);
        }
        // Closing finishes the FLAC stream, so ok is set only after it.
        sf_close(sf);
        f.ok = true;
        return f;
    }();
    return fx;
}

// libsndfile's decode of the whole file in blocks, each written to /dev/null.
bool bareDecode(const std::string& path) {
    // libsndfile wants the format field zero when it opens a file with a header for reading.
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    // The channel bound also limits the buffer below: 4096 frames of 64 channels are 1 MiB of
    // ints.
    if (!sf || info.channels < 1 || info.channels > 64) return false;
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<int> block(size_t(kBlockFrames) * size_t(info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_int(sf, block.data(), kBlockFrames);
        if (got <= 0) break;
        // The count is in frames and the last block may be short, so the size comes from got: a
        // full block of 8 channels is 4096 * 8 * 4 = 131,072 bytes.
        if (::write(out, block.data(), size_t(got) * size_t(info.channels) * sizeof(int)) < 0)
            break;
    }
    ::close(out);
    sf_close(sf);
    return true;
}

void BM_BareDecode(benchmark::State& state) {
    // Asked for before the loop, so that writing the file stays out of the timing.
    const Fixture& fx = fixture();
    if (!fx.ok) return state.SkipWithError("no test file");
    for (auto _ : state) bareDecode(fx.path);
}

void BM_DecodeToCache(benchmark::State& state) {
    const Fixture& fx = fixture();
    if (!fx.ok) return state.SkipWithError("no test file");
    trw::DecodeSource source;
    std::string why;
    // Probing happens once, outside the timing; the loop measures decodeToCache alone.
    if (!trw::probeDecodeSource(fx.path, &source, &why)) return state.SkipWithError(why.c_str());
    for (auto _ : state) {
        // A fresh entry for each iteration; its destruction falls inside the timed body.
        trw::CacheEntry entry;
        bool stopped = false;
        std::string failed;
        if (!trw::decodeToCache(source, nullptr, &entry, &stopped, &failed).ok())
            return state.SkipWithError("the decode failed");
    }
}

// One decode per repetition; the five repetitions give the median that RatioReporter keeps under
// the function's name.
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_DecodeToCache)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// Gives -1 for a benchmark that left no time, such as one filtered out or skipped; main tests for
// that before dividing.
double medianOf(const RatioReporter& r, const char* name) {
    auto it = r.median.find(name);
    return it == r.median.end() ? -1 : it->second;
}

int decodeLoop(const char* path) {
    const auto start = std::chrono::steady_clock::now();
    if (!bareDecode(path)) {
        std::fprintf(stderr, "DecodeBench: libsndfile cannot open %s\n", path);
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only the seconds go to stdout; a failure writes to stderr and returns 1.
    std::printf("%.3f\n", seconds);
    return 0;
}

// The decode into the cache alone (no window, no peak reuse), once.
int decodeIntoCache(const char* path) {
    // The clock starts before the probe, so this figure includes it, unlike BM_DecodeToCache's.
    const auto start = std::chrono::steady_clock::now();
    trw::DecodeSource source;
    std::string why;
    trw::CacheEntry entry;
    bool stopped = false;
    std::string failed;
    // The probe fills source, so it must come first; when it fails, the decode is not tried.
    if (!trw::probeDecodeSource(path, &source, &why) ||
        !trw::decodeToCache(source, nullptr, &entry, &stopped, &failed).ok()) {
        std::fprintf(stderr, "DecodeBench: cannot decode %s into the cache\n", path);
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Both single-file modes return before XDG_CACHE_HOME is changed, so they run with the
    // environment they inherited.
    if (argc == 3 && std::strcmp(argv[1], "--decode-loop") == 0) return decodeLoop(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--decode-cache") == 0) return decodeIntoCache(argv[2]);
    // The cache of this run: a folder of its own.
    const fs::path cache = bench_support::benchDir("decode") / "cache";
    fs::create_directories(cache);
    // Set before a benchmark runs, replacing an inherited value. The folder lies inside benchDir,
    // so the removal at the end takes it along with the FLAC file.
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The names must match the benchmark functions exactly, as they are the keys of the reporter's
    // map.
    const double bare = medianOf(reporter, "BM_BareDecode");
    const double cached = medianOf(reporter, "BM_DecodeToCache");
    std::printf("\nmedians, same run, %d s of %d x %d Hz 24-bit FLAC:\n", kSeconds, kChannels,
                kRate);
    // Both medians are in milliseconds, the unit the two benchmarks are registered with, so they
    // divide directly: 200 bare and 300 cached would print 1.50.
    if (bare > 0 && cached > 0)
        std::printf(
            "bare libsndfile decode to /dev/null: %.1f ms; decode into the cache with its peak "
            "file: %.1f ms; cache / bare = %.2f\n",
            bare, cached, cached / bare);
    // With an error code the removal does not throw, and a failure leaves the exit status at 0.
    std::error_code ec;
    fs::remove_all(bench_support::benchDir("decode"), ec);
    return 0;
}
