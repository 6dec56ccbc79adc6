// The generated signal trhost feeds into the input pins: a tone of its own
// per channel, plus values that exercise the stored types' wrap-around
// (far outside the 16-bit range, negative fractions). value() gives any one
// sample; Generator fills whole blocks with the same numbers, bit for bit,
// from a table of one period of the tone, so a test can compute exactly what
// was fed and the processing thread spends its time in the plug-in.
#pragma once

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace testsignal {

// The tone's frequency of a channel, in whole hertz.
inline int64_t toneHz(int channel) {
    return 220 * int64_t(channel + 1);
}

// Samples in one period of a channel's tone at a rate: the tone repeats
// exactly after rate / gcd(rate, frequency) frames.
inline int64_t tonePeriod(int channel, int sampleRate) {
    const int64_t rate = sampleRate > 0 ? sampleRate : 1;
    return rate / std::gcd(rate, toneHz(channel));
}

// The unit tone at phase index i (0 <= i < tonePeriod): the one expression
// both value() and the table use.
inline double toneAt(int channel, int64_t i, int sampleRate) {
    return std::sin(2.0 * M_PI * double(toneHz(channel) * i) / double(sampleRate));
}

// The values at frames 997, 998 and 999 of every thousand replace the tone.
inline bool specialValue(int64_t frame, double amplitude, double* out) {
    const int64_t phase = frame % 1000;
    if (phase < 997) return false;
    if (phase == 997)
        *out = 70000.9 * amplitude / 20000.0;  // far outside +-32768
    else if (phase == 998)
        *out = -100000.75 * amplitude / 20000.0;
    else
        *out = -0.75;  // a negative fraction
    return true;
}

// The sample value of channel c at frame k (k >= 0), before conversion to
// the pin's type. amplitude scales the tone (16-bit range for 16-bit and
// play buffers).
inline double value(int channel, int64_t frame, int sampleRate, double amplitude) {
    double special;
    if (specialValue(frame, amplitude, &special)) return special;
    return amplitude * toneAt(channel, frame % tonePeriod(channel, sampleRate), sampleRate);
}

// Blocks of one channel's signal, equal to value() sample for sample.
class Generator {
public:
    // Periods longer than this (odd rates far above 192 kHz) are computed
    // sample by sample instead of kept in a table.
    static constexpr int64_t kMaxTable = int64_t(1) << 18;

    Generator(int channel, int sampleRate, double amplitude)
        : channel_(channel),
          rate_(sampleRate),
          amplitude_(amplitude),
          period_(tonePeriod(channel, sampleRate)) {
        if (period_ <= kMaxTable) {
            table_.resize(size_t(period_));
            for (int64_t i = 0; i < period_; ++i)
                table_[size_t(i)] = amplitude_ * toneAt(channel_, i, rate_);
        }
    }

    // out[j] = value(channel, firstFrame + j, rate, amplitude), firstFrame >= 0.
    void fill(int64_t firstFrame, int frames, double* out) const {
        int64_t i = firstFrame % period_;
        int64_t special = firstFrame % 1000;
        for (int j = 0; j < frames; ++j) {
            if (special >= 997)
                specialValue(special, amplitude_, &out[j]);
            else if (!table_.empty())
                out[j] = table_[size_t(i)];
            else
                out[j] = amplitude_ * toneAt(channel_, i, rate_);
            if (++i == period_) i = 0;
            if (++special == 1000) special = 0;
        }
    }

private:
    int channel_;
    int rate_;
    double amplitude_;
    int64_t period_;
    std::vector<double> table_;
};

}  // namespace testsignal
