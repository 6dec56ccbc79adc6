// The spectrum of N frames of one channel: the positioned read of an analysis
// frame, the five windows, the real-input transform, magnitudes, the spectrum
// at the view's position and the mean spectrum of a range of frames.
//
// An FftEngine is owned by its caller (the spectrum view on the window
// thread, or a scan worker) and used by that one thread; it holds the working
// buffers for one size N and the transform's plan, made once per size.
// Planning goes through one process-wide lock (the transform library's
// planner is not thread-safe); running a plan needs none, so engines on
// different threads work side by side. The free functions keep no state.
#pragma once

#include <complex>
#include <cstdint>

#include "recording/ChannelRecord.h"
#include "recording/LevelReference.h"
#include "recording/SampleRead.h"
#include "spectrum/SpectrumMath.h"
#include "support/FileRead.h"

struct fftw_plan_s;

namespace trw {

// The sizes an engine plans: powers of two in this range (the view computes
// nothing at 4 or less; the "FFT Size:" list offers 64 ... 32768).
constexpr int kMinFftSize = 8;
constexpr int kMaxFftSize = 32768;
bool validFftSize(int n);

// The most bytes one frame of a shown file holds (eight channels of eight
// bytes); a larger frame size comes from a header that no view shows.
constexpr int64_t kMaxAnalysisFrameBytes = int64_t(kMaxChannels) * 8;

// Frames between the starts of two analysis frames, trunc(n x (1 - overlap));
// 0 for an overlap outside [0, 1) or a hop below one frame, where a range
// would never be left.
int64_t analysisHop(int n, double overlap);

// w(n) of a symmetric window of size samples (M = size - 1, both ends
// included); 1 for kWindowNone and for any unknown type. Needs size >= 3.
double windowValue(int type, int n, int size);
// Multiplies x[0 .. size - 1] by the window; kWindowNone, unknown types and
// sizes below 3 leave x unchanged.
void applyWindow(int type, double* x, int size);

// Where the spectrum at a position stops reading: validEnd (a live
// recording's flushed end) when one is given, else the end of the record's
// data (dataEnd + 1), so that chunks after the data are never read as
// samples.
int64_t dataReadEnd(const ChannelRecord& r, int64_t validEnd);

// Asked by averageSpectrum: before every frame whether to stop, and after
// every frame that does not end the range, with the next frame's start.
class AverageProgress {
public:
    virtual bool cancelled() = 0;
    virtual void frameDone(int64_t nextFrame) = 0;

protected:
    ~AverageProgress() = default;
};

// What averageSpectrum did.
struct AverageResult {
    int64_t start = 0;        // s: the first frame, at least 0
    int64_t end = 0;          // e: the range's last frame, at most the data's last frame
    int64_t frames = 0;       // analysis frames the range takes (0: nothing done)
    int64_t hop = 0;          // frames between the starts of two frames
    int64_t transformed = 0;  // frames read and added: the mean's divisor
    bool cancelled = false;
    int readError = 0;    // errno of a read that failed and ended the range; 0 if none did
    int64_t errorAt = 0;  // the byte it failed at
};

class FftEngine {
public:
    FftEngine() = default;
    ~FftEngine();
    FftEngine(const FftEngine&) = delete;
    FftEngine& operator=(const FftEngine&) = delete;

    // Makes the buffers and the plan for size n unless they are already
    // made for it. False, leaving the engine without a size, for a size that
    // validFftSize refuses or when memory is short.
    bool setSize(int n);
    int size() const { return n_; }
    // N/2 + 1, the bins of a spectrum; 0 without a size.
    int bins() const { return n_ > 0 ? n_ / 2 + 1 : 0; }

    // The transform's input: N real values.
    double* frame() { return in_; }
    // The transform's output: bins() complex values.
    const std::complex<double>* transform() const { return out_; }

    // Where 0 dB lies for the frames read from now on. SixteenBit (the
    // default) reads samples by value; TypeFullScale takes each value's
    // LevelScale offset off and multiplies by 32768 / its full scale (powers
    // of two: no rounding), so that every level against 16-bit full scale
    // reads against the full scale of the record's type.
    void setLevelReference(LevelReference reference) { reference_ = reference; }
    LevelReference levelReference() const { return reference_; }

    // Reads N frames of the record's file at dataStart + startByte into the
    // raw buffer (never at or past validEnd, an absolute byte offset: what a
    // writer has flushed, or the data's end) and puts the record's channel
    // into frame(): sample j of the frames read, by value (a float that is
    // no number or infinite as 0), the rest 0. Bytes past validEnd or the
    // file's end count as zeros. A WAV file of a width other than 8, 16 or 32
    // bits gives all zeros. Returns the bytes read; 0 without a size, with an
    // unknown or oversized frame layout, a channel outside the frame, or
    // after a failed read (readError() then tells why; frame() is all zero).
    int64_t readAnalysisFrame(const ChannelRecord& r, int64_t startByte,
                              int64_t validEnd = kNoReadLimit);
    // The bytes readAnalysisFrame would read at startByte, from the file's
    // length and without reading them (a read that would fail aside).
    int64_t analysisFrameBytes(const ChannelRecord& r, int64_t startByte,
                               int64_t validEnd = kNoReadLimit) const;
    // Multiplies frame() by the window (kept as a table per type and size).
    void applyWindow(int type);
    // The forward transform of frame() into transform(), unscaled.
    void forwardFft();
    // magnitudes[k] = |transform()[k]| for k = 0 .. N/2.
    void magnitudeSpectrum(double* magnitudes) const;
    // result[k] += |transform()[k]| x weight for k = 0 .. N/2: one frame's
    // share of a mean.
    void addMagnitudes(double* result, double weight) const;

    // Whether averageSpectrum gathers the record's channel straight from
    // the whole frames it reads (a layout it knows, an open file, samples
    // read by value): the records whose frames a scan may read once for
    // all the channels of the frame.
    static bool gathersFrames(const ChannelRecord& r);
    // Makes the window table of type for frames gathered by gatherFrom;
    // true when they are windowed (no table for kWindowNone or an unknown
    // type).
    bool useWindow(int type);
    // Puts the channel at layout.channelOffset of the got bytes read from
    // an analysis frame's first byte into frame(): its whole frames, by
    // value and windowed when windowed, the rest 0.
    void gatherFrom(const uint8_t* bytes, int64_t got, const ChannelLayout& layout, bool windowed);
    // Reads bytes of the record's file from dataStart + startByte into
    // into (reserved by the caller), never at or past end (an absolute
    // offset); returns the bytes read, 0 after a failed read (readError()
    // then tells why).
    int64_t readFrames(const ChannelRecord& r, int64_t startByte, int64_t bytes, int64_t end,
                       uint8_t* into);

    // The spectrum of N frames at the record's position (a negative one reads
    // from frame 0) into magnitudes (bins() values), read up to
    // dataReadEnd(r, validEnd). True when the channel gets a curve: the data
    // starts inside the file and more than one frame's bytes were read (a
    // failed read gives none).
    bool spectrumAtPosition(const ChannelRecord& r, int windowType, double* magnitudes,
                            int64_t validEnd = kNoReadLimit);

    // The mean magnitude spectrum of frames startFrame .. endFrame (cut to
    // the data) into result (bins() values, zeroed by the caller). Only
    // those frames are read: analysis frames start at s and step by hop =
    // trunc(N x (1 - overlap)) while they end at or before e; a range of
    // fewer than N frames is one analysis frame, zero past e. The mean
    // divides by the frames transformed, also when a short read (a file
    // that shrank) ends the range or progress cancels it. Nothing is done
    // for an empty range (s >= e), a record without channels, an overlap
    // outside [0, 1) or a hop below 1. A failed read ends the range
    // (readError in the result); the caller must not take the result as the
    // mean.
    AverageResult averageSpectrum(const ChannelRecord& r, int64_t startFrame, int64_t endFrame,
                                  int windowType, double overlap, double* result,
                                  AverageProgress* progress, int64_t validEnd = kNoReadLimit);

    // errno of the last read, 0 when it did not fail, and where it failed.
    int readError() const { return readError_; }
    int64_t readErrorAt() const { return readErrorAt_; }

private:
    void release();
    // The record's layout and the absolute offset of an analysis frame at
    // dataStart + startByte; false for an unknown or oversized frame layout,
    // a channel outside the frame, or a startByte that is negative or puts
    // the offset past int64.
    static bool locateFrame(const ChannelRecord& r, int64_t startByte, ChannelLayout* layout,
                            int64_t* offset);
    // Keeps the outcome of a read (the first failure after a good read is
    // traced); true when it failed.
    bool noteRead(const ChannelRecord& r, int error, int64_t at);
    // One frame of the channel at dataStart + startByte, read only up to
    // end (an absolute offset), windowed as it is gathered; the rest zero.
    int64_t gatherWindowed(const ChannelRecord& r, const ChannelLayout& layout, int64_t startByte,
                           int64_t end, bool windowed);

    int n_ = 0;
    LevelReference reference_ = LevelReference::SixteenBit;
    double* in_ = nullptr;
    std::complex<double>* out_ = nullptr;
    fftw_plan_s* plan_ = nullptr;
    double* window_ = nullptr;  // the table of windowType_ for n_
    int windowType_ = kWindowNone;
    int readError_ = 0;
    int64_t readErrorAt_ = 0;
    bool lastReadFailed_ = false;
    ReadBuffer raw_;
};

}  // namespace trw
