// The figures of a range of frames, per channel: the peak (the value
// farthest from the level reference's offset, with its frame), minimum and
// maximum, RMS and DC offset about that offset, the crest factor and the
// clipped samples, with the peak and RMS levels in dB; and the streamed run
// that reads a range of a file for them.
//
// A StatsFold takes frames in file order, any number at a time, and holds
// O(channels) state whatever the length. Integer sums are exact (64-bit per
// block, 128-bit in total), so the mean and RMS are the exact values
// rounded once; floats and packed 24-bit values sum in double (24-bit
// values exactly within a block). Floats that are no number are left out
// of every figure. Frames of 1, 2, 4 or 8 channels fold packed, with
// AVX2 or AVX-512 where the processor has them; 8- and 16-bit, float and
// double frames else with SSE2. 8- and 16-bit frames of 3, 5, 6 or 7
// channels fold packed with AVX2 or AVX-512, else one value at a time.
//
// Owner: whoever runs the statistics (the statistics window's worker, or
// trhost stats); one thread at a time. runSampleStats reads the caller's
// channel records and never changes them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "recording/ChannelRecord.h"
#include "recording/LevelReference.h"
#include "recording/SampleFormat.h"
#include "support/FileAccess.h"

namespace trw {

struct ChannelStats {
    int64_t count = 0;       // values taken (floats that are no number left out)
    double peak = 0;         // the value farthest from the offset, the first such
    int64_t peakFrame = -1;  // its frame (-1 without values)
    double min = 0, max = 0;
    double rms = 0;  // of value - offset
    double dc = 0;   // mean of value - offset
    // |peak - offset| / rms, a ratio; NaN when rms is 0.
    double crest = std::numeric_limits<double>::quiet_NaN();
    // 20 log10(|peak - offset| / full scale) and 20 log10(rms / full
    // scale); -inf for 0.
    double peakDb = -std::numeric_limits<double>::infinity();
    double rmsDb = -std::numeric_limits<double>::infinity();
    int64_t clipped = 0;  // values at the type's extremes; floats |v| >= 1
};

// A figure as the table and the statistics window show it: whole numbers
// as they are, others with 6 significant digits; "-" for what is no
// number, "inf" and "-inf".
std::string figureText(double v);
// A level in dB with two decimals; "-" and "-inf" as above.
std::string levelText(double v);

// Whether a value of type t is clipped: at the type's greatest or least
// value (8-bit 0 and 255), for floats at or past +-1.
bool isClipped(double v, SampleType t);

class StatsFold {
public:
    // Frames of channels interleaved values of the stored type (as the files
    // hold them); the peak is sought about scale.offset.
    StatsFold(SampleType type, int channels, LevelScale scale);
    ~StatsFold();
    StatsFold(const StatsFold&) = delete;
    StatsFold& operator=(const StatsFold&) = delete;

    int channels() const { return channels_; }
    // The widest vectors frames may fold with, in bits: 512 (the default:
    // AVX-512 where the processor has it, else AVX2, else SSE2), 256 (AVX2
    // at most) or 128 (SSE2). The figures are the same (float sums to
    // their rounding).
    void limitKernelWidth(int bits) { width_ = bits; }
    // The frame number of the next frame folded (0 at first).
    void setNextFrame(int64_t frame) { nextFrame_ = frame; }
    // Folds count whole frames at data.
    void fold(const uint8_t* data, int64_t count);
    ChannelStats figures(int k) const;

    struct Channel;

private:
    void foldBlock(const uint8_t* data, int count);

    SampleType type_;
    int channels_;
    LevelScale scale_;
    int64_t nextFrame_ = 0;
    int width_ = 512;
    std::vector<Channel> acc_;
    std::vector<int16_t> scratch_;  // an 8-bit block widened
};

// How the run reports: the frames to read once, the frames done so far
// (never decreasing, about every 1 %), and the stop test, asked before
// every read.
class StatsReport {
public:
    virtual void begin(int64_t total) = 0;
    virtual void progress(int64_t done) = 0;
    virtual bool stopRequested() = 0;

protected:
    ~StatsReport() = default;
};

struct StatsResult {
    std::vector<ChannelStats> channels;  // one a record, in order
    int64_t start = 0, end = -1;         // the frames read (end < start: none)
    bool stopped = false;
    FileStatus failure;  // a read that failed; channels is then empty
    std::string failedPath;
};

// The figures of frames start .. end (cut to each channel's data; a
// negative start reads from 0) of count channel records. Records that
// share one stream and layout are read once for all of them, in stretches
// of about 1 MiB: memory does not grow with the range.
StatsResult runSampleStats(const ChannelRecord* channels, int count, int64_t start, int64_t end,
                           LevelReference reference, StatsReport& report);

}  // namespace trw
