// Reading a file's layout when two million tiny chunks stand before "data"
// (readFileLayout, the walk isUsableFile and the open share) against
// reading the same bytes once with read(2) from the page cache: the walk's
// floor. The file is made once in the system's temporary folder and removed
// at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "recording/FileLayout.h"

namespace {

using bench_support::RatioReporter;

namespace fs = std::filesystem;
constexpr int kChunks = 2'000'000;
constexpr int kFrames = 48000;

const fs::path& benchDir() {
    return bench_support::benchDir("layout");
}

void putLE(std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A mono 16-bit WAV of one second whose fmt chunk is followed by kChunks
// empty chunks.
const std::string& chunkedWav() {
    static const std::string path = [] {
        const std::string p = (benchDir() / "chunks.wav").string();
        std::vector<uint8_t> b;
        const uint32_t data = kFrames * 2;
        b.insert(b.end(), {'R', 'I', 'F', 'F'});
        putLE(b, 4 + 24 + uint32_t(kChunks) * 8 + 8 + data, 4);
        b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        putLE(b, 16, 4), putLE(b, 1, 2), putLE(b, 1, 2), putLE(b, 48000, 4);
        putLE(b, 96000, 4), putLE(b, 2, 2), putLE(b, 16, 2);
        for (int i = 0; i < kChunks; ++i) b.insert(b.end(), {'j', 'u', 'n', 'k', 0, 0, 0, 0});
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        putLE(b, data, 4);
        b.resize(b.size() + data);
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

void BM_ReadFileLayout(benchmark::State& state) {
    const std::string& path = chunkedWav();
    for (auto _ : state) {
        trw::FileLayout layout;
        if (!trw::readFileLayout(path, nullptr, &layout).ok() || layout.lastFrame != kFrames - 1)
            state.SkipWithError("the layout did not read");
        benchmark::DoNotOptimize(layout);
    }
}

void BM_ReadOnce(benchmark::State& state) {
    const std::string& path = chunkedWav();
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
}

BENCHMARK(BM_ReadFileLayout)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadOnce)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    auto walk = reporter.median.find("BM_ReadFileLayout");
    auto once = reporter.median.find("BM_ReadOnce");
    if (walk == reporter.median.end() || once == reporter.median.end() || once->second <= 0) {
        std::printf("\nno ratio: it needs both benchmarks in the run\n");
        return 0;
    }
    std::printf("\nlayout of %d chunks / one read of the file = %.2f (median, same run)\n", kChunks,
                walk->second / once->second);
    return 0;
}
