// Throughput of Recorder::writeBlock against two references measured in the
// same run: a bare loop doing the least of the same work (truncate, keep the
// low 16 bits, interleave, one fwrite + fflush per block on a stream with a
// buffer of its own) and libsndfile's sf_writef_double into a 16-bit WAV.
// The figure against the bare loop comes from the two in turns, block by
// block (BM_InTurns); one after the other they meet another page cache.
//
// 8 channels of play-buffer doubles (sines plus noise within +-30000) in
// blocks of 128, 512 and 2048 frames into files in the system's temporary
// folder. Every benchmark interleaves inside the timed region, as writeBlock
// does. Files restart empty every 32 MiB, outside the timing.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "recording/Recorder.h"
#include "tests/FakeRecorderHost.h"

namespace {

using bench_support::RatioReporter;

constexpr int kChannels = 8;
constexpr int kFrames = 512;      // the block of --blocks=N
constexpr int kMaxFrames = 2048;  // the longest block benchmarked
constexpr int kRate = 48000;
constexpr int kBlockBytes = kChannels * kFrames * 2;
constexpr int64_t kBytesPerFile = int64_t(32) << 20;
constexpr int kSignalBlocks = 8;  // distinct blocks cycled through

namespace fs = std::filesystem;

const fs::path& benchDir() {
    return bench_support::benchDir("writeblock");
}

// Eight channels of sines plus noise, kSignalBlocks blocks of each.
struct Signal {
    std::vector<double> channel[kChannels];
    Signal() {
        std::mt19937 rng(12345);
        std::uniform_real_distribution<double> noise(-2000.0, 2000.0);
        const size_t n = size_t(kMaxFrames) * kSignalBlocks;
        for (int k = 0; k < kChannels; ++k) {
            channel[k].resize(n);
            const double f = 110.0 * (k + 1);
            for (size_t j = 0; j < n; ++j)
                channel[k][j] =
                    25000.0 * std::sin(2 * std::numbers::pi * f * double(j) / kRate) + noise(rng);
        }
    }
    const double* block(int k, int b, int frames) const {
        return channel[k].data() + size_t(b % kSignalBlocks) * size_t(frames);
    }
};

const Signal& theSignal() {
    static const Signal s;
    return s;
}

using NullRecorderHost = testing_support::FakeRecorderHost;

int framesOf(const benchmark::State& state) {
    return int(state.range(0));
}

int blocksPerFile(int frames) {
    return int(kBytesPerFile / (int64_t(kChannels) * frames * 2));
}

void setCounters(benchmark::State& state) {
    const double frames = double(state.iterations()) * framesOf(state);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x realtime@48k"] =
        benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * kChannels * framesOf(state) * 2);
}

// A recorder prepared as the plug-in prepares it, recording into path, with
// the pins of the signal's blocks.
struct Recording {
    trw::FileSideState side;
    NullRecorderHost host;
    trw::Recorder recorder{side, host};
    std::string path;
    int frames;
    PinBuffer pins[kSignalBlocks][kChannels];
    PinBuffer* ptrs[kSignalBlocks][kChannels];

    Recording(std::string p, int blockFrames) : path(std::move(p)), frames(blockFrames) {
        recorder.setPlayBufferScaling(1);
        recorder.setInputCount(kChannels);
        for (int b = 0; b < kSignalBlocks; ++b)
            for (int k = 0; k < kChannels; ++k) {
                PinBuffer& pin = pins[b][k];
                pin = PinBuffer{};
                pin.samples = const_cast<double*>(theSignal().block(k, b, frames));
                pin.flags = kPinPlayBuffer;
                pin.length = kRate;  // any positive word; the rate as hosts send it
                pin.frames = frames;
                ptrs[b][k] = &pins[b][k];
            }
    }
    ~Recording() {
        close();
        std::error_code ec;
        fs::remove(path, ec);
        fs::remove(trw::peakPathFor(path), ec);
    }
    bool open() {
        const trw::FileSpec spec{kChannels, kRate, trw::kFormatWav, 0};
        recorder.prepareRecording(path, &spec, 1024, 2, 50.0, false);
        return recorder.startLive(frames) == 1;
    }
    void close() {
        recorder.stopLive();
        recorder.closeRecording();
    }
    bool write(int block) { return recorder.writeBlock(ptrs[block % kSignalBlocks]) > 0; }
};

// (a) The recorder's writeBlock.
void BM_WriteBlock(benchmark::State& state) {
    Recording rec((benchDir() / "recorder.wav").string(), framesOf(state));
    const int perFile = blocksPerFile(framesOf(state));
    if (!rec.open()) {
        state.SkipWithError("startLive failed");
        return;
    }
    int block = 0;
    for (auto _ : state) {
        if (!rec.write(block)) {
            state.SkipWithError("writeBlock failed");
            break;
        }
        if (++block == perFile) {
            state.PauseTiming();
            rec.close();
            if (!rec.open()) state.SkipWithError("startLive failed");
            block = 0;
            state.ResumeTiming();
        }
    }
    setCounters(state);
}

// The bare minimum of the same work on a stream of our own: truncate, keep
// the low 16 bits, interleave, one fwrite and one fflush per block.
struct BareStream {
    std::string path;
    int frames;
    size_t blockBytes;
    FILE* f = nullptr;
    std::vector<char> streamBuffer;
    std::vector<uint16_t> out;

    BareStream(std::string p, int blockFrames)
        : path(std::move(p)),
          frames(blockFrames),
          blockBytes(size_t(kChannels) * size_t(blockFrames) * 2),
          f(std::fopen(path.c_str(), "wb")),
          streamBuffer(blockBytes + 4096),
          out(size_t(kChannels) * size_t(blockFrames)) {
        if (f) setvbuf(f, streamBuffer.data(), _IOFBF, streamBuffer.size());
    }
    ~BareStream() {
        if (f) std::fclose(f);
        std::error_code ec;
        fs::remove(path, ec);
    }
    bool restart() {
        static const uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
        return std::fflush(f) == 0 && ftruncate(fileno(f), 0) == 0 && fseeko(f, 0, SEEK_SET) == 0 &&
               std::fwrite(header, 1, sizeof header, f) == sizeof header && std::fflush(f) == 0;
    }
    bool write(int block) {
        for (int k = 0; k < kChannels; ++k) {
            const double* src = theSignal().block(k, block, frames);
            uint16_t* dst = out.data() + k;
            for (int j = 0; j < frames; ++j) dst[j * kChannels] = uint16_t(int(src[j]));
        }
        return std::fwrite(out.data(), 1, blockBytes, f) == blockBytes && std::fflush(f) == 0;
    }
};

// (b) The bare loop.
void BM_BareLoop(benchmark::State& state) {
    BareStream bare((benchDir() / "bare.wav").string(), framesOf(state));
    const int perFile = blocksPerFile(framesOf(state));
    if (!bare.f || !bare.restart()) {
        state.SkipWithError("cannot open the file");
        return;
    }
    int block = 0;
    for (auto _ : state) {
        if (!bare.write(block)) {
            state.SkipWithError("write failed");
            break;
        }
        if (++block == perFile) {
            state.PauseTiming();
            if (!bare.restart()) state.SkipWithError("ftruncate failed");
            block = 0;
            state.ResumeTiming();
        }
    }
    setCounters(state);
}

// (d) writeBlock and the bare loop in turns, block by block, each block
// timed on its own and the one to go first drawn at random: both meet the same
// state of the machine and of its page cache, which drifts over seconds
// by more than the difference between them. The ratio of the sums is the
// figure; the counters give each side's time per block.
void BM_InTurns(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int frames = framesOf(state);
    const int perFile = blocksPerFile(frames);
    Recording rec((benchDir() / "turns-recorder.wav").string(), frames);
    BareStream bare((benchDir() / "turns-bare.wav").string(), frames);
    if (!rec.open() || !bare.f || !bare.restart()) {
        state.SkipWithError("cannot start the two files");
        return;
    }
    double ours = 0, theirs = 0;
    int block = 0;
    // Which side goes first is drawn: a pattern of turns would fall in step
    // with the page cache's own (a block of 128 frames fills half a page, so
    // every other block starts a page).
    std::mt19937 order(7);
    for (auto _ : state) {
        const bool oursFirst = (order() & 1) != 0;
        for (int side = 0; side < 2; ++side) {
            const bool mine = (side == 0) == oursFirst;
            const auto t0 = Clock::now();
            const bool ok = mine ? rec.write(block) : bare.write(block);
            const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
            (mine ? ours : theirs) += ns;
            if (!ok) state.SkipWithError("a write failed");
        }
        if (++block == perFile) {
            state.PauseTiming();
            rec.close();
            if (!rec.open() || !bare.restart()) state.SkipWithError("restart failed");
            block = 0;
            state.ResumeTiming();
        }
    }
    const double n = double(state.iterations());
    state.counters["writeBlock ns"] = n > 0 ? ours / n : 0;
    state.counters["bare ns"] = n > 0 ? theirs / n : 0;
}

// (c) libsndfile, unnormalised doubles into 16-bit PCM (it rounds where we
// truncate; the work is the same).
void BM_Libsndfile(benchmark::State& state) {
    const std::string path = (benchDir() / "sndfile.wav").string();
    const int frames = framesOf(state);
    const int perFile = blocksPerFile(frames);
    SNDFILE* sf = nullptr;
    auto open = [&] {
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = kChannels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        sf = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!sf) {
            state.SkipWithError("sf_open failed");
            return;
        }
        sf_command(sf, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    };
    open();
    if (!sf) return;
    std::vector<double> out(size_t(kChannels) * size_t(frames));
    int block = 0;
    for (auto _ : state) {
        for (int k = 0; k < kChannels; ++k) {
            const double* src = theSignal().block(k, block, frames);
            double* dst = out.data() + k;
            for (int j = 0; j < frames; ++j) dst[j * kChannels] = src[j];
        }
        if (sf_writef_double(sf, out.data(), frames) != frames) {
            state.SkipWithError("sf_writef_double failed");
            break;
        }
        if (++block == perFile) {
            state.PauseTiming();
            sf_close(sf);
            open();
            block = 0;
            state.ResumeTiming();
            if (!sf) break;
        }
    }
    if (sf) sf_close(sf);
    setCounters(state);
    fs::remove(path);
}

constexpr int kLengths[] = {128, 512, kMaxFrames};

// The three side by side at each block length in turn, so that the machine's
// state drifts across a length's three alike.
void registerAll() {
    for (const int frames : kLengths) {
        for (auto* b : {benchmark::RegisterBenchmark("BM_WriteBlock", BM_WriteBlock),
                        benchmark::RegisterBenchmark("BM_BareLoop", BM_BareLoop),
                        benchmark::RegisterBenchmark("BM_Libsndfile", BM_Libsndfile),
                        benchmark::RegisterBenchmark("BM_InTurns", BM_InTurns)})
            b->Arg(frames)->Repetitions(5)->ReportAggregatesOnly(true);
    }
}

}  // namespace

// Keeps each benchmark's median per block length ("BM_WriteBlock/512").
class LengthReporter : public RatioReporter {
public:
    using RatioReporter::RatioReporter;
    std::map<std::string, double> byLength;
    std::map<std::string, std::map<std::string, double>> countersByLength;
    void ReportRuns(const std::vector<Run>& runs) override {
        RatioReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            const std::string name = r.run_name.function_name + "/" + r.run_name.args;
            byLength[name] = r.GetAdjustedRealTime();
            for (const auto& [counter, value] : r.counters) countersByLength[name][counter] = value;
        }
    }
};

// --blocks=N: writes N blocks through writeBlock and nothing else, for
// counting its system calls from outside (scripts/bench.sh runs strace).
int writeBlocksOnly(long n) {
    int failed = 0;
    {
        Recording rec((benchDir() / "blocks.wav").string(), kFrames);
        if (!rec.open()) {
            failed = 1;
        } else {
            for (long i = 0; i < n && !failed; ++i) failed = !rec.write(int(i % kSignalBlocks));
        }
    }
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    std::printf("%s %ld blocks of %d bytes through writeBlock\n",
                failed ? "failed writing" : "wrote", n, kBlockBytes);
    return failed;
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--blocks=", 9) == 0)
            return writeBlocksOnly(std::atol(argv[i] + 9));
    // A reporter of our own does not see --benchmark_color: colour for a
    // terminal only, unless switched off.
    bool colour = isatty(STDOUT_FILENO);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--benchmark_color=false") == 0 ||
            std::strcmp(argv[i], "--benchmark_color=no") == 0)
            colour = false;
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    LengthReporter reporter(colour ? benchmark::ConsoleReporter::OO_ColorTabular
                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(benchDir(), ec);

    // Throughput ratios per block length: the reference's time per block
    // over writeBlock's.
    bool any = false;
    for (const int frames : kLengths) {
        auto ratio = [&](const char* reference) -> double {
            auto a = reporter.byLength.find("BM_WriteBlock/" + std::to_string(frames));
            auto b = reporter.byLength.find(reference + ("/" + std::to_string(frames)));
            if (a == reporter.byLength.end() || b == reporter.byLength.end() || a->second <= 0)
                return -1;
            return b->second / a->second;
        };
        const double bare = ratio("BM_BareLoop");
        const double sndfile = ratio("BM_Libsndfile");
        double turns = -1;
        auto paired = reporter.countersByLength.find("BM_InTurns/" + std::to_string(frames));
        if (paired != reporter.countersByLength.end() && paired->second["writeBlock ns"] > 0)
            turns = paired->second["bare ns"] / paired->second["writeBlock ns"];
        if (bare < 0 && sndfile < 0 && turns < 0) continue;
        if (!any) std::printf("\nthroughput ratios, median of the repetitions, same run:\n");
        any = true;
        if (turns > 0)
            std::printf(
                "  %4d frames: writeBlock / bare loop  = %.3f, block by block in turns "
                "(aim >= 1.0)\n",
                frames, turns);
        if (bare > 0)
            std::printf("  %4d frames: writeBlock / bare loop  = %.3f, one after the other\n",
                        frames, bare);
        if (sndfile > 0)
            std::printf("  %4d frames: writeBlock / libsndfile = %.3f (aim > 1)\n", frames,
                        sndfile);
    }
    if (!any) std::printf("\nno ratio: they need BM_WriteBlock and a reference in the run\n");
    return 0;
}
