#include "spectrum/SpectrumScan.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "spectrum/FftEngine.h"
#include "support/FileRead.h"

namespace trw {

ScanRange scanRangeOf(const ChannelRecord& r, int64_t start, int64_t end) {
    ScanRange range{std::max<int64_t>(start, 0), std::min(end, fileLastFrame(r))};
    if (r.fileChannels <= 0) range.e = range.s;
    return range;
}

int availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

// The bytes of the stretch of frames a batch reads at once: enough work per
// batch that the helpers' start and end cost little beside it.
constexpr int64_t kBatchBytes = int64_t(8) << 20;

// Reports every step frames or so: a frame's hop is counted until it passes
// step, and the frame after that reports where the channels have got to.
// A run of channels scanned together counts each frame once per channel.
class ScanProgress final : public AverageProgress {
public:
    ScanProgress(ScanReport& report, int64_t step, int64_t done, int64_t s)
        : report_(report), step_(step), done_(done), s_(s) {}
    void setHop(int64_t hop) { hop_ = hop; }
    bool cancelled() override { return stopped_ = stopped_ || report_.stopRequested(); }
    void frameDone(int64_t nextFrame) override {
        if (since_ < step_) {
            since_ += hop_ * width_;
        } else {
            report_.progress(done_ + (nextFrame - s_) * width_);
            since_ = 0;
        }
    }
    bool stopped() const { return stopped_; }
    // The next run of width channels' range; since carries on across them.
    void nextChannel(int64_t done, int64_t s, int width) {
        done_ = done;
        s_ = s;
        width_ = width;
    }

private:
    ScanReport& report_;
    int64_t step_;
    int64_t done_;
    int64_t s_;
    int64_t hop_ = 0;
    int64_t since_ = 0;
    int width_ = 1;
    bool stopped_ = false;
};

// Helper threads for the batches of one scan: each runs its slot of the job
// it is handed while the caller runs slot 0, and the caller waits for all
// of them. They wait for the next job or the end; joined on destruction.
class Crew {
public:
    explicit Crew(int helpers) {
        for (int slot = 1; slot <= helpers; ++slot) {
            try {
                threads_.emplace_back([this, slot] { serve(slot); });
            } catch (const std::system_error&) {
                break;  // fewer helpers, the same results
            }
        }
    }
    ~Crew() {
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    int slots() const { return int(threads_.size()) + 1; }

    void run(const std::function<void(int)>& job) {
        {
            std::lock_guard<std::mutex> lock(m_);
            job_ = &job;
            pending_ = int(threads_.size());
            ++generation_;
        }
        wake_.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
    }

private:
    void serve(int slot) {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)>* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_);
                wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
                job = job_;
            }
            (*job)(slot);
            std::lock_guard<std::mutex> lock(m_);
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* job_ = nullptr;
    uint64_t generation_ = 0;
    int pending_ = 0;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

// The records whose frames are the same bytes read the same way: one
// stream, one data span, one frame layout.
bool sharesFrames(const ChannelRecord& a, const ChannelRecord& b) {
    const ChannelLayout la = channelLayoutOf(a), lb = channelLayoutOf(b);
    return a.file == b.file && a.dataStart == b.dataStart && a.dataEnd == b.dataEnd &&
           la.type == lb.type && la.frameBytes == lb.frameBytes &&
           bytesPerFrame(a) == bytesPerFrame(b);
}

// A record the scan reads a stretch of frames of at once.
bool readsInBatches(const ChannelRecord& r) {
    return FftEngine::gathersFrames(r) && bytesPerFrame(r) == channelLayoutOf(r).frameBytes;
}

// The engines and helpers of a scan: slot 0 is the caller's engine.
struct Workers {
    FftEngine* caller = nullptr;
    std::unique_ptr<Crew> crew;
    std::vector<std::unique_ptr<FftEngine>> engines;  // slots 1 and on
    int slots = 1;                                    // slots with a sized engine

    // Starts up to wanted - 1 helpers, once, each with an engine of size n
    // and the caller's level reference.
    void start(int wanted, int n) {
        if (crew || wanted <= 1) return;
        crew = std::make_unique<Crew>(wanted - 1);
        while (slots < crew->slots()) {
            auto e = std::make_unique<FftEngine>();
            if (!e->setSize(n)) break;
            e->setLevelReference(caller->levelReference());
            engines.push_back(std::move(e));
            ++slots;
        }
    }
    FftEngine& engine(int slot) { return slot == 0 ? *caller : *engines[size_t(slot - 1)]; }
};

// One batch of a run of channels: frames j = 0 .. frames - 1 start hopBytes
// apart in raw and hold got[j] bytes (the first 0 ends them).
struct Batch {
    const ChannelRecord* channels = nullptr;
    int first = 0, count = 0, slots = 1;
    const uint8_t* raw = nullptr;
    int64_t hopBytes = 0;
    const int64_t* got = nullptr;
    int64_t frames = 0;
    int windowType = kWindowNone;
    double weight = 0;
    std::vector<std::vector<double>>* spectra = nullptr;
};

// Slot's share of the batch's channels, frame by frame so that a frame's
// bytes stay in the cache for all of them; each channel's frames in order.
void runSlot(FftEngine& e, const Batch& b, int slot) {
    if (slot >= b.slots) return;
    const int from = b.first + b.count * slot / b.slots;
    const int to = b.first + b.count * (slot + 1) / b.slots;
    const bool windowed = e.useWindow(b.windowType);
    for (int64_t j = 0; j < b.frames && b.got[j] > 0; ++j)
        for (int c = from; c < to; ++c) {
            e.gatherFrom(b.raw + j * b.hopBytes, b.got[j], channelLayoutOf(b.channels[c]),
                         windowed);
            e.forwardFft();
            e.addMagnitudes((*b.spectra)[size_t(c)].data(), b.weight);
        }
}

// The mean spectra of channels first .. first + count - 1, which share
// their frames, over range, as averageSpectrum gives each of them: frames
// from s a hop apart while they end at or before e, the stop test before
// every frame, a short read ending the range, the mean over the frames
// transformed. False after a failed read (the reader's readError tells).
bool scanRun(const ChannelRecord* channels, int first, int count, const ScanRange& range,
             const ScanSettings& settings, Workers& workers, ReadBuffer& raw,
             ScanProgress& progress, std::vector<std::vector<double>>& spectra) {
    FftEngine& reader = *workers.caller;
    const ChannelRecord& r = channels[first];
    const int64_t n = reader.size();
    const int64_t hop = analysisHop(int(n), settings.overlap);
    if (hop < 1) return true;
    const int64_t fb = bytesPerFrame(r);
    const int64_t selected = range.e - range.s + 1;
    const int64_t frames = selected < n ? 1 : (selected - n) / hop + 1;
    const double weight = 1.0 / double(frames);
    const int64_t end = std::min(r.dataStart + (range.e + 1) * fb, fileLength(fileno(r.file)));
    const int64_t batch = std::clamp<int64_t>(kBatchBytes / (hop * fb), 1, frames);
    std::vector<int64_t> got(static_cast<size_t>(batch));

    Batch b;
    b.channels = channels;
    b.first = first;
    b.count = count;
    b.slots = std::min(workers.slots, count);
    b.raw = raw.data();
    b.hopBytes = hop * fb;
    b.got = got.data();
    b.windowType = settings.windowType;
    b.weight = weight;
    b.spectra = &spectra;
    const std::function<void(int)> job = [&b, &workers](int slot) {
        runSlot(workers.engine(slot), b, slot);
    };

    int64_t i = 0, pos = range.s, transformed = 0;
    while (i < frames) {
        const int64_t m = std::min(batch, frames - i);
        int64_t take = 0;
        while (take < m && !progress.cancelled()) ++take;
        if (take == 0) break;
        const int64_t read =
            reader.readFrames(r, pos * fb, ((take - 1) * hop + n) * fb, end, raw.data());
        if (reader.readError()) return false;
        // Frame j holds what the read gave from its first byte on; the
        // first that is short of the range's frames (the file shrank) is
        // the last.
        bool shortEnd = false;
        b.frames = 0;
        for (int64_t j = 0; j < take && !shortEnd; ++j) {
            got[size_t(j)] = std::clamp<int64_t>(read - j * hop * fb, 0, n * fb);
            const int64_t want = std::min<int64_t>(n, range.e + 1 - (pos + j * hop)) * fb;
            shortEnd = got[size_t(j)] < want;
            if (got[size_t(j)] > 0) ++transformed;
            ++b.frames;
        }
        if (b.slots > 1)
            workers.crew->run(job);
        else
            job(0);
        for (int64_t j = 0; j < b.frames; ++j) {
            if (shortEnd && j + 1 == b.frames) break;
            if (i + j + 1 < frames) progress.frameDone(pos + (j + 1) * hop);
        }
        i += b.frames;
        pos += b.frames * hop;
        if (shortEnd || take < m) break;
    }
    // The mean is over the frames transformed.
    if (transformed > 0 && transformed < frames) {
        const double scale = double(frames) / double(transformed);
        for (int c = first; c < first + count; ++c)
            for (double& v : spectra[size_t(c)]) v *= scale;
    }
    return true;
}

}  // namespace

ScanResult runSpectrumScan(const ChannelRecord* channels, int count, const ScanSettings& settings,
                           ScanReport& report) {
    ScanResult out;
    if (!channels || count <= 0) return out;
    FftEngine engine;
    if (!engine.setSize(channels[0].fftSize)) return out;
    engine.setLevelReference(settings.reference);
    out.spectra.assign(size_t(count), std::vector<double>(size_t(engine.bins()), 0.0));

    for (int c = 0; c < count; ++c) {
        const ScanRange range = scanRangeOf(channels[c], settings.start, settings.end);
        if (!range.empty()) out.total += range.e - range.s;
    }
    report.begin(out.total);
    const int64_t step = std::max<int64_t>(out.total / 100, 1);

    Workers workers;
    workers.caller = &engine;
    ReadBuffer raw;
    const int64_t hop = analysisHop(engine.size(), settings.overlap);
    ScanProgress progress(report, step, 0, 0);
    int64_t done = 0;
    for (int c = 0, width = 1; c < count && !progress.stopped(); c += width) {
        const ScanRange range = scanRangeOf(channels[c], settings.start, settings.end);
        // A run of channels sharing their frames reads them once for all.
        bool batched = readsInBatches(channels[c]);
        width = 1;
        if (batched)
            while (c + width < count && sharesFrames(channels[c], channels[c + width])) ++width;
        if (range.empty()) continue;
        if (batched && hop >= 1) {
            const int64_t fb = bytesPerFrame(channels[c]);
            const int64_t batch = std::max<int64_t>(kBatchBytes / (hop * fb), 1);
            batched = raw.reserve(((batch - 1) * hop + engine.size()) * fb);
        }
        if (!batched) width = 1;
        progress.nextChannel(done, range.s, width);
        progress.setHop(hop);
        int readError = 0;
        int64_t errorAt = 0;
        if (batched) {
            if (width > 1) workers.start(std::min(settings.threads, count), engine.size());
            if (!scanRun(channels, c, width, range, settings, workers, raw, progress,
                         out.spectra)) {
                readError = engine.readError();
                errorAt = engine.readErrorAt();
            }
        } else {
            const AverageResult a =
                engine.averageSpectrum(channels[c], range.s, range.e, settings.windowType,
                                       settings.overlap, out.spectra[size_t(c)].data(), &progress);
            readError = a.readError;
            errorAt = a.errorAt;
        }
        if (readError) {
            out.failure = readFailure(readError, errorAt);
            const char* path = channels[c].path;
            out.failedPath.assign(path, strnlen(path, sizeof channels[c].path));
            out.spectra.clear();
            break;
        }
        // Only ranges the total counted: an empty one never takes done back.
        done += (range.e - range.s) * width;
    }
    out.stopped = progress.stopped();
    return out;
}

}  // namespace trw
