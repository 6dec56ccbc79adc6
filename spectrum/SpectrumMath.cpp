/*
 * Each conversion goes through the record's rate and FFT size, and a record lacking either gives 0
 * from binsPerHz, which snapToBin and binsToHz test before they divide by it.
 */
#include "spectrum/SpectrumMath.h"

#include <cmath>

namespace trw {

double fullScaleDb(int fftSize) {
    return 20.0 * std::log10(double(fftSize) * 32768.0);
}

double levelDb(double magnitude, int fftSize) {
    return levelDbFrom(magnitude, fullScaleDb(fftSize));
}

double binsPerHz(const ChannelRecord& r) {
    return r.sampleRate > 0 && r.fftSize > 0 ? double(r.fftSize) / r.sampleRate : 0.0;
}

double binFrequency(int64_t k, const ChannelRecord& r) {
    return r.fftSize > 0 ? double(k) * r.sampleRate / r.fftSize : 0.0;
}

double snapToBin(double f, const ChannelRecord& r, bool logScale) {
    const double b = binsPerHz(r);
    if (b <= 0) return 0;
    const double nyquist = r.sampleRate * 0.5;
    if (!(f >= 0)) f = 0;  // NaN too
    if (f > nyquist) f = nyquist;
    if (logScale && f == 0) f = 1.0 / b;
    const double k = std::trunc(b * f);
    const double lower = k / b, upper = (k + 1) / b;
    // At 44100 Hz and N = 64 a bin is 689.0625 Hz wide: 1000 Hz gives k = 1, lies 310.94 above
    // lower and 378.13 below upper, and so snaps to 689.0625.
    return f - lower > upper - f ? upper : lower;
}

bool spanExceedsBins(double low, double high, const ChannelRecord& r, int count) {
    const double b = binsPerHz(r);
    return std::trunc(high * b) - std::trunc(low * b) > count;
}

double binsToHz(int count, const ChannelRecord& r, bool logScale) {
    const double b = binsPerHz(r);
    return b > 0 ? snapToBin(count / b, r, logScale) : 0.0;
}

}  // namespace trw
