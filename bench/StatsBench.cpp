// The figures of a range (runSampleStats: peak, RMS, DC, clipped samples,
// every channel) against a read loop of the same bytes in the same run
// (pread into a 1 MiB buffer, as cat reads): the speed ratio read time /
// stats time, to be at least 0.7. One thread each.
//
// The files: 256 MiB each of 16-bit frames of 2, 8, 6 and 3 channels, of 8-bit
// frames of 1 channel, and of float, packed 24-bit, 32-bit and double
// frames of 2 channels (sines plus noise below full scale), headerless (the
// 24-bit one read as a WAV file's data), in the system's temporary folder,
// read once before any timing so that every run reads from a warm page
// cache; removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "recording/SampleStats.h"
#include "support/FileRead.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kFileBytes = int64_t(256) << 20;

struct Kind {
    const char* name;
    int format;
    trw::SampleType type;
    int channels;
};
constexpr Kind kKinds[] = {
    {"i16x2", trw::kFormatI16, trw::SampleType::I16, 2},
    {"i16x8", trw::kFormatI16, trw::SampleType::I16, 8},
    {"i16x6", trw::kFormatI16, trw::SampleType::I16, 6},
    {"i16x3", trw::kFormatI16, trw::SampleType::I16, 3},
    {"f32x2", trw::kFormatF32, trw::SampleType::F32, 2},
    {"u8x1", trw::kFormatI08, trw::SampleType::U8, 1},
    {"i24x2", trw::kFormatWav, trw::SampleType::I24, 2},
    {"i32x2", trw::kFormatI32, trw::SampleType::I32, 2},
    {"f64x2", trw::kFormatF64, trw::SampleType::F64, 2},
};

// The header a packed 24-bit record reads its data by.
trw::WavInfo packedHeader(int channels) {
    trw::WavInfo w{};
    w.formatTag = 1;
    w.channels = uint16_t(channels);
    w.sampleRate = 48000;
    w.blockAlign = uint16_t(3 * channels);
    w.bytesPerSecond = w.sampleRate * w.blockAlign;
    w.bitsPerSample = 24;
    return w;
}

std::string pathOf(const Kind& k) {
    return (bench_support::benchDir("stats") / (std::string(k.name) + ".raw")).string();
}

// Writes the file once, then reads it so that it is in the page cache.
bool prepare(const Kind& k) {
    static std::map<std::string, bool> made;
    const std::string path = pathOf(k);
    if (made[path]) return true;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::mt19937 rng(1);
    const int size = trw::sampleTypeSize(k.type);
    std::vector<uint8_t> block(size_t(3) << 18);  // whole values of every size
    for (int64_t at = 0; at < kFileBytes; at += int64_t(block.size())) {
        for (size_t i = 0; i < block.size(); i += size_t(size)) {
            const int64_t j = (at + int64_t(i)) / size;
            const double s =
                std::sin(double(j) * 0.001) * 0.6 + (double(rng() % 2001) - 1000) * 1e-4;
            switch (k.type) {
                case trw::SampleType::I16: {
                    const int16_t v = int16_t(s * 30000);
                    std::memcpy(&block[i], &v, 2);
                    break;
                }
                case trw::SampleType::F32: {
                    const float v = float(s);
                    std::memcpy(&block[i], &v, 4);
                    break;
                }
                case trw::SampleType::F64:
                    std::memcpy(&block[i], &s, 8);
                    break;
                case trw::SampleType::I32: {
                    const int32_t v = int32_t(s * 2e9);
                    std::memcpy(&block[i], &v, 4);
                    break;
                }
                case trw::SampleType::I24: {
                    const int32_t v = int32_t(s * 8e6);
                    for (int b = 0; b < 3; ++b)
                        block[i + size_t(b)] = uint8_t(uint32_t(v) >> (8 * b));
                    break;
                }
                default:
                    block[i] = uint8_t(128 + s * 120);
                    break;
            }
        }
        if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) {
            std::fclose(f);
            return false;
        }
    }
    std::fclose(f);
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    made[path] = true;
    return true;
}

struct NoReport : trw::StatsReport {
    void begin(int64_t) override {}
    void progress(int64_t) override {}
    bool stopRequested() override { return false; }
};

void BM_Stats(benchmark::State& state) {
    const Kind& k = kKinds[state.range(0)];
    if (!prepare(k)) {
        state.SkipWithError("cannot write the file");
        return;
    }
    const int size = trw::sampleTypeSize(k.type);
    FILE* f = std::fopen(pathOf(k).c_str(), "rb");
    const trw::WavInfo header = packedHeader(k.channels);
    std::vector<trw::ChannelRecord> records(size_t(k.channels));
    for (int c = 0; c < k.channels; ++c) {
        trw::ChannelRecord& r = records[size_t(c)];
        r = trw::ChannelRecord{};
        r.format = k.format;
        r.file = f;
        r.fileChannels = k.channels;
        r.channelIndex = c;
        r.sampleRate = 48000;
        if (k.format == trw::kFormatWav) r.waveFormat = &header;
        r.dataEnd = kFileBytes - 1;
    }
    const int64_t frames = kFileBytes / (int64_t(size) * k.channels);
    for (auto _ : state) {
        NoReport report;
        const trw::StatsResult r = trw::runSampleStats(records.data(), k.channels, 0, frames - 1,
                                                       trw::LevelReference::SixteenBit, report);
        benchmark::DoNotOptimize(r.channels.data());
    }
    std::fclose(f);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
    state.SetLabel(k.name);
}

// The same bytes read with pread into a 1 MiB page-aligned buffer.
void BM_ReadLoop(benchmark::State& state) {
    const Kind& k = kKinds[state.range(0)];
    if (!prepare(k)) {
        state.SkipWithError("cannot write the file");
        return;
    }
    const int fd = ::open(pathOf(k).c_str(), O_RDONLY);
    trw::ReadBuffer buffer(int64_t(1) << 20);
    for (auto _ : state) {
        for (int64_t at = 0; at < kFileBytes; at += buffer.capacity())
            benchmark::DoNotOptimize(trw::readFully(fd, buffer.data(), buffer.capacity(), at));
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
    state.SetLabel(k.name);
}

// Each kind's two benchmarks one after the other, so that both meet the
// machine in the same state.
void registerPairs() {
    for (int i = 0; i < int(std::size(kKinds)); ++i)
        for (auto* b : {benchmark::RegisterBenchmark("BM_Stats", BM_Stats),
                        benchmark::RegisterBenchmark("BM_ReadLoop", BM_ReadLoop)})
            b->Arg(i)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
}

// Keeps each (benchmark, kind)'s median.
class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate &&
                r.aggregate_name == "median")
                median[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    registerPairs();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(bench_support::benchDir("stats"), ec);
    std::printf("\n");
    for (int i = 0; i < int(std::size(kKinds)); ++i) {
        const auto stats = reporter.median.find("BM_Stats/" + std::to_string(i));
        const auto read = reporter.median.find("BM_ReadLoop/" + std::to_string(i));
        if (stats == reporter.median.end() || read == reporter.median.end() || stats->second <= 0)
            continue;
        std::printf("%-6s stats speed / read loop speed = %.2f (median, same run; target >= 0.7)\n",
                    kKinds[i].name, read->second / stats->second);
    }
    return 0;
}
