#include "spectrum/SpectrumScan.h"

#include <algorithm>
#include <cstring>

#include "spectrum/FftEngine.h"
#include "support/FileRead.h"

namespace trw {

ScanRange scanRangeOf(const ChannelRecord& r, int64_t start, int64_t end) {
    ScanRange range{std::max<int64_t>(start, 0), std::min(end, fileLastFrame(r))};
    if (r.fileChannels <= 0) range.e = range.s;
    return range;
}

namespace {

// Reports every step frames or so: a frame's hop is counted until it passes
// step, and the frame after that reports where the channel has got to.
class ScanProgress final : public AverageProgress {
public:
    ScanProgress(ScanReport& report, int64_t step, int64_t done, int64_t s)
        : report_(report), step_(step), done_(done), s_(s) {}
    void setHop(int64_t hop) { hop_ = hop; }
    bool cancelled() override { return stopped_ = stopped_ || report_.stopRequested(); }
    void frameDone(int64_t nextFrame) override {
        if (since_ < step_) {
            since_ += hop_;
        } else {
            report_.progress(done_ + (nextFrame - s_));
            since_ = 0;
        }
    }
    bool stopped() const { return stopped_; }
    // The next channel's range; since carries on across channels.
    void nextChannel(int64_t done, int64_t s) {
        done_ = done;
        s_ = s;
    }

private:
    ScanReport& report_;
    int64_t step_;
    int64_t done_;
    int64_t s_;
    int64_t hop_ = 0;
    int64_t since_ = 0;
    bool stopped_ = false;
};

}  // namespace

ScanResult runSpectrumScan(const ChannelRecord* channels, int count, const ScanSettings& settings,
                           ScanReport& report) {
    ScanResult out;
    if (!channels || count <= 0) return out;
    FftEngine engine;
    if (!engine.setSize(channels[0].fftSize)) return out;
    out.spectra.assign(size_t(count), std::vector<double>(size_t(engine.bins()), 0.0));

    for (int c = 0; c < count; ++c) {
        const ScanRange range = scanRangeOf(channels[c], settings.start, settings.end);
        if (!range.empty()) out.total += range.e - range.s;
    }
    report.begin(out.total);
    const int64_t step = std::max<int64_t>(out.total / 100, 1);

    ScanProgress progress(report, step, 0, 0);
    int64_t done = 0;
    for (int c = 0; c < count && !progress.stopped(); ++c) {
        const ScanRange range = scanRangeOf(channels[c], settings.start, settings.end);
        if (range.empty()) continue;
        progress.nextChannel(done, range.s);
        progress.setHop(analysisHop(engine.size(), settings.overlap));
        const AverageResult a =
            engine.averageSpectrum(channels[c], range.s, range.e, settings.windowType,
                                   settings.overlap, out.spectra[size_t(c)].data(), &progress);
        if (a.readError) {
            out.failure = readFailure(a.readError, a.errorAt);
            const char* path = channels[c].path;
            out.failedPath.assign(path, strnlen(path, sizeof channels[c].path));
            out.spectra.clear();
            break;
        }
        // Only ranges the total counted: an empty one never takes done back.
        done += range.e - range.s;
    }
    out.stopped = progress.stopped();
    return out;
}

}  // namespace trw
