// Samples of a file or of JACK as the input pins carry them.
//
// The plug-in's conversions neither scale nor clip: every pin type reaches
// the stored 16-bit sample by truncating its value to an integer and keeping
// the low 16 bits (play buffers shifted down by 16 first when the host
// answered 0 to the scaling request; unsigned bytes are only zero-extended).
// So the sources hand out values on the 16-bit integer scale (-32768 ..
// 32767, fractions where the source has more than 16 bits), and a pin gets:
//   play buffer, 64-bit and 32-bit float: the value itself;
//   play buffer shifted (scaling 0): the value times 65536;
//   32-bit and 16-bit integer: the value truncated toward zero;
//   unsigned bytes: the upper 8 bits of the 16-bit value plus 128, the usual
//   unsigned 8-bit form (an 8-bit file gives its own bytes back).
// A 16-bit file recorded into a 16-bit file then gives back its own samples
// through every pin type but unsigned bytes.
//
// Plain functions; any thread.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "abi/VXEffect.h"

namespace pinvalues {

constexpr double kUnit = 32768.0;  // the 16-bit scale's full scale
// A peak level (a fraction of kUnit) at or above this reached full scale:
// the largest positive 16-bit value, where a source past full scale is
// held.
constexpr double kClipLevel = (kUnit - 1) / kUnit;

// A sample of a normalised source (floats in -1..1: JACK, float files) on
// the 16-bit scale, held to its range so that a value at or past full scale
// does not wrap around in the plug-in's conversion.
inline double fromUnit(double v) {
    const double s = v * kUnit;
    if (!(s >= -kUnit)) return std::isnan(s) ? 0.0 : -kUnit;  // NaN, -inf, below
    return s > kUnit - 1 ? kUnit - 1 : s;
}

// The full scale of a pin type on its own scale, for peak levels: 32768 for
// every type the 16-bit rule reads as above, 2^31 for shifted play buffers,
// 128 (around 128) for unsigned bytes.
inline double pinFullScale(int32_t flags, bool shifted) {
    if (flags & kPinPlayBuffer) return shifted ? kUnit * 65536.0 : kUnit;
    if (flags & (kSampleFloat64 | kSampleFloat32 | kSampleInt32 | kSampleInt16)) return kUnit;
    return 128.0;
}

namespace detail {

// The larger of a peak so far and a value's magnitude; a NaN never raises
// it (as std::fmax leaves a NaN out), an infinity does.
inline double raisePeak(double top, double v) {
    const double a = std::fabs(v);
    return a > top ? a : top;
}

// The loop of storePinValues for one pin type: store(j, v) puts value j in
// place. Four peaks, one for each value of four, keep the loop from waiting
// on one chain of comparisons; the largest of them is the block's.
template <class Store>
inline double storeEach(const double* in, size_t stride, int frames, Store store) {
    double t0 = 0, t1 = 0, t2 = 0, t3 = 0;
    size_t j = 0;
    const size_t n = frames > 0 ? size_t(frames) : 0;
    for (; j + 4 <= n; j += 4) {
        const double v0 = in[j * stride], v1 = in[(j + 1) * stride];
        const double v2 = in[(j + 2) * stride], v3 = in[(j + 3) * stride];
        store(j, v0);
        store(j + 1, v1);
        store(j + 2, v2);
        store(j + 3, v3);
        t0 = raisePeak(t0, v0);
        t1 = raisePeak(t1, v1);
        t2 = raisePeak(t2, v2);
        t3 = raisePeak(t3, v3);
    }
    for (; j < n; ++j) {
        const double v = in[j * stride];
        store(j, v);
        t0 = raisePeak(t0, v);
    }
    return raisePeak(raisePeak(t0, t1), raisePeak(t2, t3));
}

// storeEach for the pins of doubles (times 65536 when Scaled): two values
// a register with SSE2, the peak by the same comparison as raisePeak
// (maxpd keeps its second operand when the first is a NaN).
template <bool Scaled>
inline double storeDoubles(const double* in, size_t stride, int frames, uint8_t* out) {
    size_t j = 0;
    const size_t n = frames > 0 ? size_t(frames) : 0;
    double top = 0;
#if defined(__SSE2__)
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d scale = _mm_set1_pd(65536.0);
    __m128d t0 = _mm_setzero_pd(), t1 = _mm_setzero_pd();
    for (; j + 4 <= n; j += 4) {
        const __m128d a = _mm_loadh_pd(_mm_load_sd(in + j * stride), in + (j + 1) * stride);
        const __m128d b = _mm_loadh_pd(_mm_load_sd(in + (j + 2) * stride), in + (j + 3) * stride);
        _mm_storeu_pd(reinterpret_cast<double*>(out + j * 8), Scaled ? _mm_mul_pd(a, scale) : a);
        _mm_storeu_pd(reinterpret_cast<double*>(out + j * 8 + 16),
                      Scaled ? _mm_mul_pd(b, scale) : b);
        t0 = _mm_max_pd(_mm_and_pd(a, magnitude), t0);
        t1 = _mm_max_pd(_mm_and_pd(b, magnitude), t1);
    }
    double lanes[4];
    _mm_storeu_pd(lanes, t0);
    _mm_storeu_pd(lanes + 2, t1);
    for (const double t : lanes) top = raisePeak(top, t);
#endif
    for (; j < n; ++j) {
        const double v = in[j * stride];
        const double d = Scaled ? v * 65536.0 : v;
        std::memcpy(out + j * 8, &d, 8);
        top = raisePeak(top, v);
    }
    return top;
}

}  // namespace detail

// Stores frames values (value i at in[i * stride]) into a pin buffer of the
// type the flags name; returns the largest magnitude as a fraction of the
// 16-bit full scale (NaNs left out).
inline double storePinValues(const double* in, int stride, int frames, int32_t flags, bool shifted,
                             uint8_t* out) {
    const size_t step = size_t(stride);
    double top;
    if (flags & kPinPlayBuffer) {
        top = shifted ? detail::storeDoubles<true>(in, step, frames, out)
                      : detail::storeDoubles<false>(in, step, frames, out);
    } else if (flags & kSampleFloat64) {
        top = detail::storeDoubles<false>(in, step, frames, out);
    } else if (flags & kSampleFloat32) {
        top = detail::storeEach(in, step, frames, [out](size_t j, double v) {
            const float f = float(v);
            std::memcpy(out + j * 4, &f, 4);
        });
    } else if (flags & kSampleInt32) {
        top = detail::storeEach(in, step, frames, [out](size_t j, double v) {
            const int32_t i = int32_t(std::trunc(v));
            std::memcpy(out + j * 4, &i, 4);
        });
    } else if (flags & kSampleInt16) {
        top = detail::storeEach(in, step, frames, [out](size_t j, double v) {
            const int16_t i = int16_t(std::trunc(v));
            std::memcpy(out + j * 2, &i, 2);
        });
    } else {
        top = detail::storeEach(in, step, frames, [out](size_t j, double v) {
            out[j] = uint8_t(int(std::floor(v / 256.0)) + 128);
        });
    }
    return top / kUnit;
}

}  // namespace pinvalues
