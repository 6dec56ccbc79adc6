// Reading a peak file: its pairs in their format's order, the entries a file
// of a given length has, and a coarse in-memory summary of the peak file
// (the extremes of every kCoarseEntriesPerGroup peak entries of each
// channel) that lets a zoomed-out strip draw a long file without reading
// its whole peak file. The bounded reads and channel layouts it is built on
// are recording/SampleRead.h's.
//
// Plain functions, and CoarsePeaks, owned by whoever shows the file (one per
// file, shared by its strips). Threads: the editor's thread; the functions
// themselves keep no state and any thread may call them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "recording/ChannelRecord.h"
#include "recording/SampleFormat.h"
#include "recording/SampleRead.h"

namespace trw {

// Peak entries summarised by one coarse entry.
constexpr int kCoarseEntriesPerGroup = 128;
// Frames summarised by one coarse entry.
constexpr int64_t kCoarseFramesPerGroup = int64_t(kPeakFramesPerEntry) * kCoarseEntriesPerGroup;

// The extremes of one peak pair or one coarse entry.
struct PeakExtremes {
    double max = 0;
    double min = 0;
};

// Entry's pair of the layout's channel, read in the format's pair order.
PeakExtremes decodePeakPair(const uint8_t* entry, const ChannelLayout& layout);

// Peak entries that summarise frames 0..lastFrame (the last one possibly
// partial), and the peak file bytes they take.
int64_t peakEntriesFor(int64_t lastFrame);
int64_t peakBytesFor(const ChannelRecord& r);

// The second summary level of a peak file: for every channel, the extremes
// of every kCoarseEntriesPerGroup consecutive peak entries. Filled from
// complete peak entries only, in order; the last coarse entry may cover
// fewer.
class CoarsePeaks {
public:
    // Forgets everything and takes the file's layout (channels, type, order).
    void reset(int channels, int format, const WavInfo* wav);
    int channels() const { return channels_; }
    // Peak entries folded in so far.
    int64_t entries() const { return entries_; }
    // Coarse entries (the last one possibly incomplete).
    int64_t groups() const {
        return (entries_ + kCoarseEntriesPerGroup - 1) / kCoarseEntriesPerGroup;
    }
    // Coarse entries that hold all their kCoarseEntriesPerGroup peak entries.
    int64_t wholeGroups() const { return entries_ / kCoarseEntriesPerGroup; }
    // Folds one complete peak entry (all channels, the file's pair order).
    void appendEntry(const uint8_t* entry) { appendEntries(entry, 1); }
    // Folds count consecutive complete entries.
    void appendEntries(const uint8_t* entries, int64_t count);
    // Folds the peak file's entries from entries() up to (not including)
    // upTo, reading at most validEnd bytes of the file; false when the file
    // gives fewer entries (those it gave are kept).
    bool extendFrom(FILE* peakFile, int64_t upTo, int64_t validEnd = kNoReadLimit);
    PeakExtremes group(int channel, int64_t g) const {
        return chunks_[size_t(g >> kChunkShift)]
                      [size_t(g & (kChunkGroups - 1)) * size_t(channels_) + size_t(channel)];
    }

private:
    int channels_ = 0;
    int format_ = 0;
    SampleType type_ = SampleType::I16;
    int sampleBytes_ = 0;
    int64_t entries_ = 0;
    // Coarse entries in chunks of kChunkGroups, group-major with the channels
    // within: a take that grows for hours adds chunks and never moves the
    // ones it has (a vector's reallocations left freed copies behind in the
    // heap, and its resident size grew with them).
    static constexpr int kChunkShift = 10;
    static constexpr int64_t kChunkGroups = int64_t(1) << kChunkShift;
    std::vector<std::unique_ptr<PeakExtremes[]>> chunks_;
};

}  // namespace trw
