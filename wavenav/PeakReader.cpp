/*
 * Decodes the pairs of highest and lowest values in a peak file and folds them into a coarser
 * level held in memory. reset fixes the layout, then extendFrom reads blocks of entries and hands
 * them to appendEntries. The counter entries_ is at once the number folded, the next read position
 * in the file and the place in the chunks, so entries have to arrive in file order without gaps.
 */
#include "wavenav/PeakReader.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "support/FileRead.h"

namespace trw {

// An entry holds two values for each sample of a frame, so a channel's pair starts at twice its
// offset within a frame: with 2-byte samples and offset 2, the values lie at bytes 4 and 6.
PeakExtremes decodePeakPair(const uint8_t* entry, const ChannelLayout& layout) {
    const uint8_t* p = entry + 2 * layout.channelOffset;
    const double a = readSampleValue(p, layout.type);
    const double b = readSampleValue(p + layout.sampleBytes, layout.type);
    return layout.minFirst ? PeakExtremes{b, a} : PeakExtremes{a, b};
}

// The argument is an index, not a count: 0 already needs one entry, kPeakFramesPerEntry is the
// first to need a second, and a negative index means no frames.
int64_t peakEntriesFor(int64_t lastFrame) {
    if (lastFrame < 0) return 0;
    return lastFrame / kPeakFramesPerEntry + 1;
}

int64_t peakBytesFor(const ChannelRecord& r) {
    return peakEntriesFor(fileLastFrame(r)) * 2 * bytesPerFrame(r);
}

// A channel count of zero or less is stored as 0, which makes appendEntries do nothing and
// extendFrom return false.
void CoarsePeaks::reset(int channels, int format, const WavInfo* wav) {
    channels_ = channels > 0 ? channels : 0;
    format_ = format;
    type_ = readTypeOf(format, wav);
    sampleBytes_ = sampleTypeSize(type_);
    entries_ = 0;
    chunks_.clear();
}

void CoarsePeaks::appendEntries(const uint8_t* entries, int64_t count) {
    if (channels_ <= 0 || count <= 0) return;
    const int64_t entryBytes = 2 * int64_t(channels_) * sampleBytes_;
    const bool minFirst = peakPairMinFirst(format_);
    // The pair order becomes two byte offsets here, so the loops below need no test of it.
    const int64_t maxAt = minFirst ? sampleBytes_ : 0, minAt = minFirst ? 0 : sampleBytes_;
    withLoader(type_, [&](auto value) {
        int64_t done = 0;
        // Each pass folds a run that stays inside one coarse entry. With 100 entries folded and
        // 200 more given, the runs are 28, 128 and 44.
        while (done < count) {
            // The entries that fall into the current coarse entry.
            const int64_t inGroup = entries_ % kCoarseEntriesPerGroup;
            const int64_t run = std::min(count - done, kCoarseEntriesPerGroup - inGroup);
            const int64_t index = entries_ / kCoarseEntriesPerGroup;
            // A chunk is added only at the first peak entry of its first coarse entry, so a call
            // that resumes midway finds its chunk at the back. The new memory is not initialised.
            if (inGroup == 0 && (index & (kChunkGroups - 1)) == 0)
                chunks_.push_back(std::make_unique_for_overwrite<PeakExtremes[]>(
                    size_t(kChunkGroups) * size_t(channels_)));
            PeakExtremes* g =
                chunks_.back().get() + size_t(index & (kChunkGroups - 1)) * size_t(channels_);
            const uint8_t* first = entries + done * entryBytes;
            for (int c = 0; c < channels_; ++c) {
                const uint8_t* p = first + int64_t(c) * 2 * sampleBytes_;
                // A new coarse entry takes its start from the first pair, as its slot holds
                // nothing valid yet. A resumed one starts from the stored extremes, so splitting a
                // group over several calls loses nothing.
                double mx = inGroup == 0 ? value(p + maxAt) : g[c].max;
                double mn = inGroup == 0 ? value(p + minAt) : g[c].min;
                using T = typename decltype(value)::Value;
                if constexpr (std::is_integral_v<T>) {
                    // Integers compare exactly in their own type: one
                    // conversion a run instead of one a value.
                    T hi = loadLE<T>(p + maxAt), lo = loadLE<T>(p + minAt);
                    for (int64_t k = 0; k < run; ++k, p += entryBytes) {
                        hi = std::max(hi, loadLE<T>(p + maxAt));
                        lo = std::min(lo, loadLE<T>(p + minAt));
                    }
                    mx = std::max(mx, double(hi));
                    mn = std::min(mn, double(lo));
                } else if constexpr (std::is_same_v<T, Int24>) {
                    // The same for packed 24-bit values, in 32 bits.
                    int32_t hi = loadInt24(p + maxAt), lo = loadInt24(p + minAt);
                    for (int64_t k = 0; k < run; ++k, p += entryBytes) {
                        hi = std::max(hi, loadInt24(p + maxAt));
                        lo = std::min(lo, loadInt24(p + minAt));
                    }
                    // Scaling waits until the loop is done, and has to come before the comparison
                    // with the stored extremes, which are already scaled.
                    const double scale = sampleReadScale(SampleType::I24);
                    mx = std::max(mx, hi * scale);
                    mn = std::min(mn, lo * scale);
                } else {
                    for (int64_t k = 0; k < run; ++k, p += entryBytes) {
                        mx = std::max(mx, value(p + maxAt));
                        mn = std::min(mn, value(p + minAt));
                    }
                }
                g[c] = {mx, mn};
            }
            entries_ += run;
            done += run;
        }
    });
}

bool CoarsePeaks::extendFrom(FILE* peakFile, int64_t upTo, int64_t validEnd) {
    if (channels_ <= 0 || sampleBytes_ <= 0) return false;
    const int64_t entryBytes = 2 * int64_t(channels_) * sampleBytes_;
    constexpr int64_t kChunkEntries = 8192;
    ReadBuffer buffer;
    if (!buffer.reserve(kChunkEntries * entryBytes)) return false;
    while (entries_ < upTo) {
        // Blocks keep the buffer's size independent of the file's length: 20000 missing entries
        // are read as 8192, 8192 and 3616.
        const int64_t want = std::min(kChunkEntries, upTo - entries_);
        // The division drops an entry that was read only in part; the next call reads it again
        // from its start.
        const int64_t got = readBounded(peakFile, entries_ * entryBytes, want * entryBytes,
                                        validEnd, buffer.data()) /
                            entryBytes;
        // Folding comes before the test for a short read, so the entries that did arrive count and
        // a later call resumes after them.
        appendEntries(buffer.data(), got);
        if (got < want) return false;
    }
    return true;
}

}  // namespace trw
