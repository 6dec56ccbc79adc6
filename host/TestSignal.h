// The generated signals trhost feeds into the input pins.
//
// The tone (the default): a clean tone of its own per channel, 220 Hz times
// the channel's number, at half of full scale. Its values are on the 16-bit
// scale the pins' conversions expect, as a sound file's are
// (host/PinValues.h), so every pin type and both scaling answers store the
// same tone.
//
// The wrap signal: the tone at 20000 plus values that exercise the stored
// types' wrap-around (far outside the 16-bit range, negative fractions),
// handed to the pins as they are: the conversion tests compute exactly what
// each stored type then holds.
//
// The ramp: integers that every pin type carries exactly, so that a checker
// can tell each stored sample from its channel and frame alone.
//
// toneValue(), wrapValue(), ramp16() give any one sample; Generator fills
// whole blocks with the same numbers, bit for bit, from a table of one
// period of the tone, so a test can compute exactly what was fed and the
// processing thread spends its time in the plug-in.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// both the single values and the table use.
inline double toneAt(int channel, int64_t i, int sampleRate) {
    return std::sin(2.0 * M_PI * double(toneHz(channel) * i) / double(sampleRate));
}

// The tone's amplitude on the 16-bit scale: half of full scale, -6 dBFS.
constexpr double kToneAmplitude = 16384.0;

// The values at frames 997, 998 and 999 of every thousand replace the tone
// in the wrap signal.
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

// The tone of channel c at frame k (k >= 0).
inline double toneValue(int channel, int64_t frame, int sampleRate, double amplitude) {
    return amplitude * toneAt(channel, frame % tonePeriod(channel, sampleRate), sampleRate);
}

// The wrap signal's value of channel c at frame k (k >= 0), as the pin
// takes it. amplitude scales the tone (16-bit range for 16-bit and play
// buffers).
inline double wrapValue(int channel, int64_t frame, int sampleRate, double amplitude) {
    double special;
    if (specialValue(frame, amplitude, &special)) return special;
    return toneValue(channel, frame, sampleRate, amplitude);
}

// The ramp: a counter of `bits` bits per channel that steps by one each
// frame, starts at channel * 2^(bits-3) (so channels differ) and jumps by an
// extra kLapStep at each wrap (so that even the loss of a whole lap of
// 2^bits frames shows). It repeats only after 2^(2*bits) frames.
constexpr uint64_t kLapStep = 0x9E37;  // odd: every lap lands elsewhere

inline uint32_t rampCount(int channel, int64_t frame, int bits) {
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    const uint64_t k = uint64_t(frame);
    const uint64_t start = uint64_t(channel) << (bits - 3);
    return uint32_t((k + start + (k >> bits) * kLapStep) & mask);
}

// The ramp's stored value in a 16-bit file: the 16-bit counter as a signed
// sample (pins of unsigned bytes store their byte, rampByte).
inline int16_t ramp16(int channel, int64_t frame) {
    return int16_t(uint16_t(rampCount(channel, frame, 16)));
}

// The byte a pin of unsigned bytes carries: the 8-bit counter.
inline uint8_t rampByte(int channel, int64_t frame) {
    return uint8_t(rampCount(channel, frame, 8));
}

// Copies n values, none of them NaN, from `from` to `to` and returns the
// largest magnitude among them, in one pass: four chains of SSE2 maxima, so
// that the loop does not wait on one.
inline double copyWithPeak(const double* from, int n, double* to) {
    int j = 0;
    double top = 0;
#if defined(__SSE2__)
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d t0 = _mm_setzero_pd(), t1 = t0, t2 = t0, t3 = t0;
    for (; j + 8 <= n; j += 8) {
        const __m128d a = _mm_loadu_pd(from + j), b = _mm_loadu_pd(from + j + 2);
        const __m128d c = _mm_loadu_pd(from + j + 4), d = _mm_loadu_pd(from + j + 6);
        _mm_storeu_pd(to + j, a);
        _mm_storeu_pd(to + j + 2, b);
        _mm_storeu_pd(to + j + 4, c);
        _mm_storeu_pd(to + j + 6, d);
        t0 = _mm_max_pd(t0, _mm_and_pd(a, magnitude));
        t1 = _mm_max_pd(t1, _mm_and_pd(b, magnitude));
        t2 = _mm_max_pd(t2, _mm_and_pd(c, magnitude));
        t3 = _mm_max_pd(t3, _mm_and_pd(d, magnitude));
    }
    const __m128d m = _mm_max_pd(_mm_max_pd(t0, t1), _mm_max_pd(t2, t3));
    top = std::max(_mm_cvtsd_f64(m), _mm_cvtsd_f64(_mm_unpackhi_pd(m, m)));
#endif
    for (; j < n; ++j) {
        to[j] = from[j];
        top = std::max(top, std::fabs(from[j]));
    }
    return top;
}

enum class Signal { kTone, kWrap, kRamp };

// Blocks of one channel's signal, equal to toneValue(), wrapValue() or
// ramp16() sample for sample.
class Generator {
public:
    // Periods longer than this (odd rates far above 192 kHz) are computed
    // sample by sample instead of kept in a table.
    static constexpr int64_t kMaxTable = int64_t(1) << 18;

    Generator(int channel, int sampleRate, double amplitude, Signal signal = Signal::kTone)
        : channel_(channel),
          rate_(sampleRate),
          amplitude_(amplitude),
          period_(tonePeriod(channel, sampleRate)),
          ramp_(signal == Signal::kRamp),
          wrap_(signal == Signal::kWrap) {
        if (!ramp_ && period_ <= kMaxTable) {
            table_.resize(size_t(period_));
            for (int64_t i = 0; i < period_; ++i)
                table_[size_t(i)] = amplitude_ * toneAt(channel_, i, rate_);
        }
    }

    // fill(), returning the largest magnitude of the values filled, taken
    // as they are copied.
    double fillWithPeak(int64_t firstFrame, int frames, double* out) const {
        if (ramp_ || wrap_ || table_.empty()) {
            fill(firstFrame, frames, out);
            double top = 0;
            for (int j = 0; j < frames; ++j) top = std::max(top, std::fabs(out[j]));
            return top;
        }
        // The tone: runs of the table, as fill() copies them.
        double top = 0;
        int64_t i = firstFrame % period_;
        for (int j = 0; j < frames;) {
            const int n = int(std::min<int64_t>(period_ - i, frames - j));
            top = std::max(top, copyWithPeak(table_.data() + i, n, out + j));
            j += n;
            i = 0;
        }
        return top;
    }

    // out[j] = the signal's value of frame firstFrame + j, firstFrame >= 0.
    void fill(int64_t firstFrame, int frames, double* out) const {
        if (ramp_) {
            for (int j = 0; j < frames; ++j) out[j] = ramp16(channel_, firstFrame + j);
            return;
        }
        int64_t i = firstFrame % period_;
        if (!wrap_ && !table_.empty()) {
            // The tone: runs of the table, up to its end at a time.
            for (int j = 0; j < frames;) {
                const int n = int(std::min<int64_t>(period_ - i, frames - j));
                std::memcpy(out + j, table_.data() + i, size_t(n) * sizeof(double));
                j += n;
                i = 0;
            }
            return;
        }
        int64_t special = firstFrame % 1000;
        for (int j = 0; j < frames; ++j) {
            if (wrap_ && special >= 997)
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
    bool ramp_;
    bool wrap_;
    std::vector<double> table_;
};

}  // namespace testsignal
