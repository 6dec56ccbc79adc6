// The small arithmetic every part of the spectrum analysis shares: levels in
// dB, bins and hertz, snapping a frequency to a bin, and the narrowest
// frequency range the view accepts.
//
// Plain functions of their arguments; any thread may call them.
#pragma once

#include <cmath>
#include <cstdint>

#include "recording/ChannelRecord.h"

namespace trw {

// Window types as the "Window:" list gives them.
enum WindowType : int32_t {
    kWindowNone = 0,
    kWindowHamming = 1,
    kWindowHann = 2,
    kWindowBartlett = 3,
    kWindowBlackman = 4,
};

// The narrowest frequency range of the view, in bins.
constexpr int kMinSpanBins = 16;

// The level of a magnitude of an N-point transform, in dB against the
// magnitude of a constant signal at 16-bit full scale (N x 32768).
double levelDb(double magnitude, int fftSize);
// The reference levelDb takes off: 20 log10(N x 32768).
double fullScaleDb(int fftSize);
// levelDb with the reference worked out once: levelDbFrom(m, fullScaleDb(N))
// is levelDb(m, N) to the bit.
inline double levelDbFrom(double magnitude, double reference) {
    return 20.0 * std::log10(magnitude + 1e-100) - reference;
}

// Bins per hertz of the record (N / fs); 0 without a rate or a size.
double binsPerHz(const ChannelRecord& r);
// The frequency of bin k: k x fs / N.
double binFrequency(int64_t k, const ChannelRecord& r);

// The bin frequency nearest f, clamped to 0 ... fs/2 (a tie goes to the
// lower bin); on a logarithmic axis 0 Hz becomes one bin, fs/N.
double snapToBin(double f, const ChannelRecord& r, bool logScale);
// True when high - low covers more than count bins, counted as
// trunc(high x N / fs) - trunc(low x N / fs).
bool spanExceedsBins(double low, double high, const ChannelRecord& r, int count);
// The frequency of count bins, snapped; 0 without a rate or a size.
double binsToHz(int count, const ChannelRecord& r, bool logScale);

}  // namespace trw
