// Reading what a strip shows from its files: bounded reads that never pass
// the bytes the writer has flushed nor the file's end, the peak file's
// pairs in their format's order, and a coarse in-memory summary of the peak
// file (the extremes of every 128 peak entries of each channel) that lets a
// zoomed-out strip draw a long file without reading its whole peak file.
//
// Plain functions, and CoarsePeaks, owned by whoever shows the file (one per
// file, shared by its strips). Threads: the editor's thread; the functions
// themselves keep no state and any thread may call them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "recording/ChannelRecord.h"
#include "recording/SampleFormat.h"
#include "support/FileRead.h"

namespace trw {

// A little-endian value of type T at p, as a double.
template <class T>
double loadValue(const uint8_t* p) {
    return double(loadLE<T>(p));
}

template <class T>
struct Loader {
    double operator()(const uint8_t* p) const { return loadValue<T>(p); }
};

// Calls f with the loader of the stored type, so that each caller's loop
// is compiled once per type instead of switching on every value.
template <class F>
void withLoader(SampleType t, F&& f) {
    switch (t) {
        case SampleType::U8:
            return f(Loader<uint8_t>{});
        case SampleType::I16:
            return f(Loader<int16_t>{});
        case SampleType::I32:
            return f(Loader<int32_t>{});
        case SampleType::F32:
            return f(Loader<float>{});
        case SampleType::F64:
            return f(Loader<double>{});
    }
}

// No limit on the bytes a read may use beyond the file's own length.
constexpr int64_t kNoReadLimit = INT64_MAX;
// Peak entries summarised by one coarse entry.
constexpr int kCoarseEntriesPerGroup = 128;
// Frames summarised by one coarse entry.
constexpr int64_t kCoarseFramesPerGroup = int64_t(kPeakFramesPerEntry) * kCoarseEntriesPerGroup;

// Reads up to length bytes at offset with pread on the stream's descriptor
// (the stream's own buffer is neither used nor disturbed, so bytes a writer
// appended since are seen and no stale copy is). Bytes at or past validEnd
// (an absolute offset: what the writer has flushed) or past the file's end
// are not read. Returns the bytes read; the rest of dst up to length is
// zeroed, never left with older contents. A null stream or a negative
// offset reads nothing. A failed read returns the bytes before it and puts
// its errno into *error (0 otherwise), when error is given.
int64_t readBounded(FILE* f, int64_t offset, int64_t length, int64_t validEnd, uint8_t* dst,
                    int* error = nullptr);

// How one channel's values are laid out in a sample file's frames and in its
// peak file's entries.
struct ChannelLayout {
    SampleType type = SampleType::I16;
    int sampleBytes = 0;
    int64_t frameBytes = 0;     // fb: all channels of one frame
    int64_t channelOffset = 0;  // bytes into a frame (and half that into a pair block)
    bool minFirst = false;      // the peak pairs' order
    bool valid() const { return sampleBytes > 0 && frameBytes > 0; }
    // Bytes of one peak entry: a pair per channel.
    int64_t entryBytes() const { return 2 * frameBytes; }
};

// The layout of the record's shown channel; invalid (frameBytes 0) when the
// frame size is unknown or the channel lies outside the frame.
ChannelLayout channelLayoutOf(const ChannelRecord& r);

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
// of every 128 consecutive peak entries. Filled from complete peak entries
// only, in order; the last coarse entry may cover fewer than 128.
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
    // Coarse entries that hold all their 128 peak entries.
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
