// The fold of sample frames into peak extremes: for every channel the
// greatest and the least value over the frames folded since the last start,
// in the stored type. The loader folds the frames of one peak entry at a
// time, the live view each block as it is read back; both through the one
// kernel in PeakFold.cpp.
//
// Integers compare exactly, so their extremes may be gathered in any order;
// floats keep each channel's frames in order, so that a NaN or a signed
// zero lands as it would one value at a time: a NaN that starts the
// extremes stays, a later one is passed over, and of two zeros the first
// stays.
//
// Owner: whoever folds (the recorder for its live view, the loader's scan);
// one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "recording/SampleFormat.h"

namespace trw {

// Whether the fold of packed 24-bit samples may use the SSSE3 and SSE4.1
// kernel where the processor has them (the default), or the SSE2 one; for
// the tests of both. Any thread; folds that run keep their choice.
void allowShuffledFold24(bool allow);
bool allowShuffledFold24();

class PeakFold {
public:
    // Folds nothing: channels() is 0 and start and fold do nothing.
    PeakFold() = default;
    // Frames of channels values of the stored type (little-endian, as the
    // files hold them); a count below 1 folds nothing.
    PeakFold(SampleType type, int channels);

    SampleType type() const { return type_; }
    int channels() const { return channels_; }

    // Starts every channel's extremes at the first of count frames at data
    // (count >= 1) and folds in the rest.
    void start(const uint8_t* data, int count) { run(data, count, true); }
    // Folds count more frames at data into the extremes of the last start.
    void fold(const uint8_t* data, int count) { run(data, count, false); }

    // Folds count frames at data into peak entries of framesPerEntry frames
    // each (the last one may have fewer), written one after the other at
    // entries as storeEntry writes one; max and min then give every
    // channel's extremes over all count frames. Integers only: false, with
    // nothing done, for floats (their ranges leave out what is no number)
    // and for a channel count without a kernel of its own.
    bool foldEntries(const uint8_t* data, int count, int framesPerEntry, uint8_t* entries,
                     bool minFirst);
    // Whether folds made from now on take the AVX2 entry kernels where the
    // processor has them (the default); off, they take the SSE2 ones. For
    // tests and benchmarks that compare the two; any thread.
    static void useWideKernels(bool use);

    // Channel k's extremes so far, as numbers.
    double max(int k) const { return max_[size_t(k)]; }
    double min(int k) const { return min_[size_t(k)]; }
    // The extremes as the stored values they are, a pair per channel in
    // channel order, each pair's minimum first or its maximum: one peak
    // entry of 2 x channels values.
    void storeEntry(uint8_t* entry, bool minFirst) const;
    // The greatest and least of channel k's finite values over count frames
    // at data (floats that are no number or infinite left out), in frame
    // order; false, leaving *hi and *lo, when there is none.
    bool finiteExtremes(const uint8_t* data, int count, int k, double* hi, double* lo) const;

private:
    // Folds count frames at data into the extremes, starting them at the
    // first frame when fresh; also sets the numbers max_ and min_.
    using Kernel = void (*)(PeakFold& fold, const uint8_t* data, int count, bool fresh);
    // Writes the extremes as one peak entry.
    using EntryStore = void (*)(const PeakFold& fold, uint8_t* entry, bool minFirst);
    // Folds frames into entries (see foldEntries).
    using EntryKernel = void (*)(PeakFold& fold, const uint8_t* data, int count, int framesPerEntry,
                                 uint8_t* entries, bool minFirst);
    template <class T, int C>
    friend struct PeakKernel;

    void run(const uint8_t* data, int count, bool fresh) {
        if (kernel_ && count > 0) kernel_(*this, data, count, fresh);
    }

    SampleType type_ = SampleType::I16;
    int channels_ = 0;
    // The extremes as stored values, channels_ of them each.
    std::vector<uint8_t> hi_;
    std::vector<uint8_t> lo_;
    std::vector<double> max_;
    std::vector<double> min_;
    Kernel kernel_ = nullptr;
    EntryStore store_ = nullptr;
    EntryKernel entries_ = nullptr;
    // The AVX2 entry kernel (recording/PeakFoldWide.h), or nullptr.
    void (*wide_)(const uint8_t*, int, int, uint8_t*, bool, void*, void*) = nullptr;
};

}  // namespace trw
