#include "recording/PeakFold.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "recording/SampleRead.h"

namespace trw {
namespace {

// Lanes of an integer pass: whole frames that fill whole 16-byte vectors.
template <class T, int C>
constexpr int kLanes = std::lcm(C, int(16 / sizeof(T)));

#if defined(__SSE2__)

// The packed compares of one stored type, written with SSE2 (the x86-64
// baseline) so that no optimiser setting decides whether they are packed.
// max(v, a) is v > a ? v : a lane by lane, min(v, a) is v < a ? v : a, as
// the one-value-at-a-time fold has them (for floats the order of the
// operands keeps a NaN or a zero already in a where that fold keeps it).
template <class T>
struct Packed;

template <>
struct Packed<uint8_t> {
    using V = __m128i;
    static V load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static V max(V v, V a) { return _mm_max_epu8(v, a); }
    static V min(V v, V a) { return _mm_min_epu8(v, a); }
};

template <>
struct Packed<int16_t> {
    using V = __m128i;
    static V load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static V max(V v, V a) { return _mm_max_epi16(v, a); }
    static V min(V v, V a) { return _mm_min_epi16(v, a); }
};

template <>
struct Packed<int32_t> {
    using V = __m128i;
    static V load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    // SSE2 has no 32-bit min and max: a compare picks the lanes.
    static V pick(V mask, V yes, V no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    }
    static V max(V v, V a) { return pick(_mm_cmpgt_epi32(v, a), v, a); }
    static V min(V v, V a) { return pick(_mm_cmplt_epi32(v, a), v, a); }
};

template <>
struct Packed<float> {
    using V = __m128;
    static V load(const void* p) { return _mm_loadu_ps(static_cast<const float*>(p)); }
    static void store(void* p, V v) { _mm_storeu_ps(static_cast<float*>(p), v); }
    static V max(V v, V a) { return _mm_max_ps(v, a); }
    static V min(V v, V a) { return _mm_min_ps(v, a); }
};

template <>
struct Packed<double> {
    using V = __m128d;
    static V load(const void* p) { return _mm_loadu_pd(static_cast<const double*>(p)); }
    static void store(void* p, V v) { _mm_storeu_pd(static_cast<double*>(p), v); }
    static V max(V v, V a) { return _mm_max_pd(v, a); }
    static V min(V v, V a) { return _mm_min_pd(v, a); }
};

// Whether the fold of T over C channels runs packed: integers always (their
// extremes may be gathered in any order); floats only when every lane holds
// one channel, so that each lane sees its channel's values in frame order.
template <class T, int C>
constexpr bool kPacked = std::is_integral_v<T> || kLanes<T, C> == C;

// Folds the upper half of v into its lower half, then that half's upper
// half into its lower, down to B bytes: the lanes of one frame of B bytes
// each take the extremes of their channel in every frame of the vector.
template <class T, int B>
inline __m128i foldHalves(__m128i v, bool high) {
    if constexpr (B >= 16) {
        return v;
    } else {
        v = foldHalves<T, 2 * B>(v, high);
        const __m128i upper = _mm_srli_si128(v, B);
        return high ? Packed<T>::max(upper, v) : Packed<T>::min(upper, v);
    }
}

// The vectors of a pass, written out one by one (std::index_sequence) so
// that every accumulator is named by a constant and stays in a register.
//
// The vectors at p into the accumulators h and l, vector m into h[m] and
// l[m], the value before the extreme so far as the one-value-at-a-time fold
// compares them.
template <class T>
using Vec = typename Packed<T>::V;
template <class T>
[[gnu::always_inline]] inline void foldVector(const uint8_t* p, Vec<T>& h, Vec<T>& l) {
    const Vec<T> v = Packed<T>::load(p);
    h = Packed<T>::max(v, h);
    l = Packed<T>::min(v, l);
}
template <class T, size_t... m>
[[gnu::always_inline]] inline void foldVectors(const uint8_t* p, Vec<T>* h, Vec<T>* l,
                                               std::index_sequence<m...>) {
    (foldVector<T>(p + 16 * m, h[m], l[m]), ...);
}
// The accumulators from the vectors at p, m from the vector of m % N.
template <class T, int N, size_t... m>
[[gnu::always_inline]] inline void loadVectors(const void* p, Vec<T>* h,
                                               std::index_sequence<m...>) {
    ((h[m] = Packed<T>::load(static_cast<const uint8_t*>(p) + 16 * (m % N))), ...);
}
// The accumulators to the vectors at p.
template <class T, size_t... m>
[[gnu::always_inline]] inline void storeVectors(void* p, const Vec<T>* h,
                                                std::index_sequence<m...>) {
    (Packed<T>::store(static_cast<uint8_t*>(p) + 16 * m, h[m]), ...);
}
// Accumulators m + N join accumulator m % N.
template <class T, int N, size_t... m>
[[gnu::always_inline]] inline void joinVectors([[maybe_unused]] Vec<T>* h,
                                               [[maybe_unused]] Vec<T>* l,
                                               std::index_sequence<m...>) {
    ((h[m % N] = Packed<T>::max(h[m + N], h[m % N]), l[m % N] = Packed<T>::min(l[m + N], l[m % N])),
     ...);
}

// Folds frames [0, count) at data into the extremes hi and lo of C integer
// channels. Lane i of the N vectors of a pass follows channel i % C over
// every step-th frame; with few vectors a pass, U passes run side by side on
// accumulators of their own, so that no compare waits for the one before.
template <class T, int C>
inline void packedIntegers(const uint8_t* data, int count, T* hi, T* lo) {
    using V = __m128i;
    constexpr int W = kLanes<T, C>;
    constexpr int N = int(W * sizeof(T) / 16);
    constexpr int U = N >= 4 ? 1 : N >= 2 ? 2 : 4;
    constexpr int M = U * N;
    constexpr int step = W / C;
    int j = 0;
    if (count >= step) {
        // The accumulators start at the first pass's values: the extremes
        // so far join at the end.
        V vh[M], vl[M];
        loadVectors<T, N>(data, vh, std::make_index_sequence<M>());
        loadVectors<T, N>(data, vl, std::make_index_sequence<M>());
        j = step;
        for (; j + U * step <= count; j += U * step)
            foldVectors<T>(data + size_t(j) * C * sizeof(T), vh, vl, std::make_index_sequence<M>());
        for (; j + step <= count; j += step)
            foldVectors<T>(data + size_t(j) * C * sizeof(T), vh, vl, std::make_index_sequence<N>());
        joinVectors<T, N>(vh, vl, std::make_index_sequence<M - N>());
        // Lanes [0, R) hold every channel's extremes over the passes,
        // channel k in lanes k, k + C, ...
        constexpr int R = N == 1 ? C : W;
        if constexpr (N == 1 && W > C) {
            vh[0] = foldHalves<T, int(C * sizeof(T))>(vh[0], true);
            vl[0] = foldHalves<T, int(C * sizeof(T))>(vl[0], false);
        }
        T laneHi[W], laneLo[W];
        storeVectors<T>(laneHi, vh, std::make_index_sequence<N>());
        storeVectors<T>(laneLo, vl, std::make_index_sequence<N>());
        for (int k = 0; k < C; ++k) {
            T a = hi[k], b = lo[k];
            for (int i = k; i < R; i += C) {
                a = laneHi[i] > a ? laneHi[i] : a;
                b = laneLo[i] < b ? laneLo[i] : b;
            }
            hi[k] = a;
            lo[k] = b;
        }
    }
    // The frames left over.
    for (; j < count; ++j) {
        T v[C];
        std::memcpy(v, data + size_t(j) * C * sizeof(T), sizeof v);
        for (int k = 0; k < C; ++k) {
            hi[k] = v[k] > hi[k] ? v[k] : hi[k];
            lo[k] = v[k] < lo[k] ? v[k] : lo[k];
        }
    }
}

#endif

// The kernel: folds frames [0, count) at data into the extremes hi and lo of
// each of C channels (1 .. kMaxChannels, known at compile time, so that the
// extremes live in registers).
template <class T, int C>
inline void foldFrames(const uint8_t* data, int count, T* hi, T* lo) {
#if defined(__SSE2__)
    if constexpr (std::is_integral_v<T>) {
        packedIntegers<T, C>(data, count, hi, lo);
        return;
    } else if constexpr (kPacked<T, C>) {
        // One lane per channel, the frames in order: N vectors a frame.
        using P = Packed<T>;
        using V = typename P::V;
        constexpr int N = int(C * sizeof(T) / 16);
        V vh[N], vl[N];
        loadVectors<T, N>(hi, vh, std::make_index_sequence<N>());
        loadVectors<T, N>(lo, vl, std::make_index_sequence<N>());
        for (int j = 0; j < count; ++j)
            foldVectors<T>(data + size_t(j) * C * sizeof(T), vh, vl, std::make_index_sequence<N>());
        storeVectors<T>(hi, vh, std::make_index_sequence<N>());
        storeVectors<T>(lo, vl, std::make_index_sequence<N>());
        return;
    }
#endif
    if constexpr (std::is_integral_v<T>) {
        // Lane i follows channel i % C over every kLanes / C-th frame.
        constexpr int W = kLanes<T, C>;
        constexpr int step = W / C;
        T laneHi[W], laneLo[W];
        for (int i = 0; i < W; ++i) {
            laneHi[i] = hi[i % C];
            laneLo[i] = lo[i % C];
        }
        int j = 0;
        for (; j + step <= count; j += step) {
            T v[W];
            std::memcpy(v, data + size_t(j) * C * sizeof(T), sizeof v);
            for (int i = 0; i < W; ++i) {
                laneHi[i] = v[i] > laneHi[i] ? v[i] : laneHi[i];
                laneLo[i] = v[i] < laneLo[i] ? v[i] : laneLo[i];
            }
        }
        for (; j < count; ++j) {
            T v[C];
            std::memcpy(v, data + size_t(j) * C * sizeof(T), sizeof v);
            for (int k = 0; k < C; ++k) {
                laneHi[k] = v[k] > laneHi[k] ? v[k] : laneHi[k];
                laneLo[k] = v[k] < laneLo[k] ? v[k] : laneLo[k];
            }
        }
        for (int k = 0; k < C; ++k) {
            T a = laneHi[k], b = laneLo[k];
            for (int i = k + C; i < W; i += C) {
                a = laneHi[i] > a ? laneHi[i] : a;
                b = laneLo[i] < b ? laneLo[i] : b;
            }
            hi[k] = a;
            lo[k] = b;
        }
    } else {
        for (int j = 0; j < count; ++j) {
            T v[C];
            std::memcpy(v, data + size_t(j) * C * sizeof(T), sizeof v);
            for (int k = 0; k < C; ++k) {
                hi[k] = v[k] > hi[k] ? v[k] : hi[k];
                lo[k] = v[k] < lo[k] ? v[k] : lo[k];
            }
        }
    }
}

}  // namespace

// The fold of one stored type and C channels (0: any count, one channel
// after the other) on a PeakFold's extremes.
template <class T, int C>
struct PeakKernel {
    static void run(PeakFold& f, const uint8_t* data, int count, bool fresh) {
        const int n = C > 0 ? C : f.channels_;
        const size_t frameBytes = size_t(n) * sizeof(T);
        if (fresh) {
            std::memcpy(f.hi_.data(), data, frameBytes);
            std::memcpy(f.lo_.data(), data, frameBytes);
            data += frameBytes;
            --count;
        }
        if constexpr (C > 0) {
            T hi[C], lo[C];
            std::memcpy(hi, f.hi_.data(), sizeof hi);
            std::memcpy(lo, f.lo_.data(), sizeof lo);
            foldFrames<T, C>(data, count, hi, lo);
            std::memcpy(f.hi_.data(), hi, sizeof hi);
            std::memcpy(f.lo_.data(), lo, sizeof lo);
            for (int k = 0; k < C; ++k) {
                f.max_[size_t(k)] = double(hi[k]);
                f.min_[size_t(k)] = double(lo[k]);
            }
        } else {
            for (int k = 0; k < n; ++k) {
                T hi, lo;
                std::memcpy(&hi, f.hi_.data() + size_t(k) * sizeof(T), sizeof(T));
                std::memcpy(&lo, f.lo_.data() + size_t(k) * sizeof(T), sizeof(T));
                const uint8_t* p = data + size_t(k) * sizeof(T);
                for (int j = 0; j < count; ++j) {
                    T v;
                    std::memcpy(&v, p + size_t(j) * frameBytes, sizeof(T));
                    hi = v > hi ? v : hi;
                    lo = v < lo ? v : lo;
                }
                std::memcpy(f.hi_.data() + size_t(k) * sizeof(T), &hi, sizeof(T));
                std::memcpy(f.lo_.data() + size_t(k) * sizeof(T), &lo, sizeof(T));
                f.max_[size_t(k)] = double(hi);
                f.min_[size_t(k)] = double(lo);
            }
        }
    }

    // Integers over a known channel count: every entry folded in registers
    // and written at once, the batch's extremes gathered on the way.
    static void entries(PeakFold& f, const uint8_t* data, int count, int framesPerEntry,
                        uint8_t* out, bool minFirst) {
        if constexpr (C > 0 && std::is_integral_v<T>) {
            constexpr size_t frameBytes = size_t(C) * sizeof(T);
            T allHi[C], allLo[C];
            std::memcpy(allHi, data, frameBytes);
            std::memcpy(allLo, data, frameBytes);
            for (int at = 0; at < count; at += framesPerEntry) {
                const int n = std::min(framesPerEntry, count - at);
                const uint8_t* p = data + size_t(at) * frameBytes;
                // The entry's first frame starts its extremes; folding it in
                // again changes nothing and keeps the passes whole.
                T hi[C], lo[C];
                std::memcpy(hi, p, frameBytes);
                std::memcpy(lo, p, frameBytes);
                foldFrames<T, C>(p, n, hi, lo);
                const T* first = minFirst ? lo : hi;
                const T* second = minFirst ? hi : lo;
                T pairs[2 * C];
                for (int k = 0; k < C; ++k) {
                    pairs[2 * k] = first[k];
                    pairs[2 * k + 1] = second[k];
                    allHi[k] = hi[k] > allHi[k] ? hi[k] : allHi[k];
                    allLo[k] = lo[k] < allLo[k] ? lo[k] : allLo[k];
                }
                std::memcpy(out, pairs, sizeof pairs);
                out += sizeof pairs;
            }
            std::memcpy(f.hi_.data(), allHi, frameBytes);
            std::memcpy(f.lo_.data(), allLo, frameBytes);
            for (int k = 0; k < C; ++k) {
                f.max_[size_t(k)] = double(allHi[k]);
                f.min_[size_t(k)] = double(allLo[k]);
            }
        }
    }
    static constexpr bool kEntries = C > 0 && std::is_integral_v<T>;

    static void store(const PeakFold& f, uint8_t* entry, bool minFirst) {
        const int n = C > 0 ? C : f.channels_;
        const uint8_t* first = minFirst ? f.lo_.data() : f.hi_.data();
        const uint8_t* second = minFirst ? f.hi_.data() : f.lo_.data();
        for (int k = 0; k < n; ++k) {
            std::memcpy(entry + size_t(2 * k) * sizeof(T), first + size_t(k) * sizeof(T),
                        sizeof(T));
            std::memcpy(entry + size_t(2 * k + 1) * sizeof(T), second + size_t(k) * sizeof(T),
                        sizeof(T));
        }
    }
};

namespace {
std::atomic<bool> shuffledAllowed{true};
}  // namespace

void allowShuffledFold24(bool allow) {
    shuffledAllowed.store(allow, std::memory_order_relaxed);
}
bool allowShuffledFold24() {
    return shuffledAllowed.load(std::memory_order_relaxed);
}

// Packed 24-bit integers have a fold of their own, beside the others, read
// in place: each four samples are spread into the upper three bytes of four
// 32-bit lanes (the low byte cleared), with a byte shuffle and taken by the
// 32-bit compares where the processor has SSSE3 and SSE4.1, else with SSE2
// shifts and taken by the float compares (exact: 24 significant bits),
// else one value at a time. The extremes are stored back as the 24-bit
// values they are.
namespace {

inline void store24(uint8_t* d, int32_t v) {
    d[0] = uint8_t(v);
    d[1] = uint8_t(v >> 8);
    d[2] = uint8_t(v >> 16);
}

#if defined(__SSE2__)

// Samples k .. k + 3 at p (12 bytes; the 2 after them are read too) as the
// floats of value x 256: the low quadword holds bytes 0..7, the high one
// bytes 6..13, so that shifts of 8 and 16 bits put samples 0 and 2 and
// samples 1 and 3 into the upper bytes of their lanes.
inline __m128 load24x4(const uint8_t* p) {
    const __m128i q = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 6)));
    const __m128i even = _mm_set_epi32(0, int32_t(0xFFFFFF00u), 0, int32_t(0xFFFFFF00u));
    const __m128i odd = _mm_set_epi32(int32_t(0xFFFFFF00u), 0, int32_t(0xFFFFFF00u), 0);
    const __m128i lanes = _mm_or_si128(_mm_and_si128(_mm_slli_epi64(q, 8), even),
                                       _mm_and_si128(_mm_slli_epi64(q, 16), odd));
    return _mm_cvtepi32_ps(lanes);
}

template <size_t... m>
[[gnu::always_inline]] inline void fold24Vectors(const uint8_t* p, __m128* h, __m128* l,
                                                 std::index_sequence<m...>) {
    ((h[m] = _mm_max_ps(load24x4(p + 12 * m), h[m]), l[m] = _mm_min_ps(load24x4(p + 12 * m), l[m])),
     ...);
}

#endif

#if defined(__x86_64__)

// Where the processor has SSSE3 and SSE4.1 (nearly every x86-64 one made
// since 2008), a byte shuffle spreads four samples into their lanes and the
// 32-bit compares take the extremes: the same results as the SSE2 fold, in
// about a third of its operations. Each pass reads 4 bytes past its frames,
// which must lie within the readable frames at data (count or more).
// Vector m of a pass at p, shuffled, into the accumulators h and l (written
// out by std::index_sequence, as the other kernels' are, so that each stays
// in a register).
[[gnu::always_inline, gnu::target("ssse3,sse4.1")]] inline void shuffledVector(const uint8_t* p,
                                                                               __m128i spread,
                                                                               __m128i& h,
                                                                               __m128i& l) {
    const __m128i v =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), spread);
    h = _mm_max_epi32(v, h);
    l = _mm_min_epi32(v, l);
}
template <size_t... m>
[[gnu::always_inline, gnu::target("ssse3,sse4.1")]] inline void shuffledVectors(
    const uint8_t* p, __m128i spread, __m128i* h, __m128i* l, std::index_sequence<m...>) {
    (shuffledVector(p + 12 * m, spread, h[m], l[m]), ...);
}

template <int C>
[[gnu::target("ssse3,sse4.1")]] int fold24Shuffled(const uint8_t* data, int count, int readable,
                                                   int32_t* hi, int32_t* lo) {
    constexpr int W = std::lcm(C, 4);
    constexpr int N = W / 4;
    constexpr int step = W / C;
    // Byte 0 of each lane cleared (0x80), bytes 1..3 the sample's.
    const __m128i spread = _mm_setr_epi8(char(0x80), 0, 1, 2, char(0x80), 3, 4, 5, char(0x80), 6, 7,
                                         8, char(0x80), 9, 10, 11);
    // Frames after a pass that hold the 4 bytes it reads past them.
    constexpr int after = (4 + 3 * C - 1) / (3 * C);
    if (count < step || readable < step + after) return 0;
    __m128i vh[N], vl[N];
    for (int m = 0; m < N; ++m)
        vh[m] = vl[m] = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 12 * m)), spread);
    int j = step;
    for (; j + step <= count && j + step + after <= readable; j += step)
        shuffledVectors(data + size_t(j) * 3 * C, spread, vh, vl, std::make_index_sequence<N>());
    int32_t laneHi[W], laneLo[W];
    for (int m = 0; m < N; ++m) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(laneHi + 4 * m), vh[m]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(laneLo + 4 * m), vl[m]);
    }
    for (int i = 0; i < W; ++i) {
        const int32_t a = laneHi[i] >> 8, b = laneLo[i] >> 8;
        hi[i % C] = a > hi[i % C] ? a : hi[i % C];
        lo[i % C] = b < lo[i % C] ? b : lo[i % C];
    }
    return j;
}

bool shuffledFold24() {
    static const bool has = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    return has && allowShuffledFold24();
}

#endif

// Folds count frames of C channels of packed 24-bit samples at data into hi
// and lo; readable (count or more) frames at data may be read. Lane i of the
// N vectors of a pass follows channel i % C over every step-th frame; the
// last pass that would read past the readable frames, and the frames after
// it, go one value at a time.
template <int C>
inline void fold24(const uint8_t* data, int count, int readable, int32_t* hi, int32_t* lo) {
    int j = 0;
#if defined(__x86_64__)
    if (shuffledFold24()) {
        j = fold24Shuffled<C>(data, count, readable, hi, lo);
        for (; j < count; ++j)
            for (int k = 0; k < C; ++k) {
                const int32_t v = loadInt24(data + (size_t(j) * C + size_t(k)) * 3);
                hi[k] = v > hi[k] ? v : hi[k];
                lo[k] = v < lo[k] ? v : lo[k];
            }
        return;
    }
#endif
#if defined(__SSE2__)
    constexpr int W = std::lcm(C, 4);
    constexpr int N = W / 4;
    constexpr int step = W / C;
    // Each pass reads 2 bytes past its frames: a readable frame must follow.
    if (count >= step && readable > step) {
        __m128 vh[N], vl[N];
        for (int m = 0; m < N; ++m) vh[m] = vl[m] = load24x4(data + 12 * m);
        for (j = step; j + step <= count && j + step < readable; j += step)
            fold24Vectors(data + size_t(j) * 3 * C, vh, vl, std::make_index_sequence<N>());
        float laneHi[W], laneLo[W];
        for (int m = 0; m < N; ++m) {
            _mm_storeu_ps(laneHi + 4 * m, vh[m]);
            _mm_storeu_ps(laneLo + 4 * m, vl[m]);
        }
        for (int i = 0; i < W; ++i) {
            // Whole multiples of 256, exact.
            const int32_t a = int32_t(laneHi[i]) >> 8, b = int32_t(laneLo[i]) >> 8;
            hi[i % C] = a > hi[i % C] ? a : hi[i % C];
            lo[i % C] = b < lo[i % C] ? b : lo[i % C];
        }
    }
#endif
    for (; j < count; ++j)
        for (int k = 0; k < C; ++k) {
            const int32_t v = loadInt24(data + (size_t(j) * C + size_t(k)) * 3);
            hi[k] = v > hi[k] ? v : hi[k];
            lo[k] = v < lo[k] ? v : lo[k];
        }
}

}  // namespace

template <int C>
struct PeakKernel<Int24, C> {
    static constexpr double kScale = sampleReadScale(SampleType::I24);

    static void run(PeakFold& f, const uint8_t* data, int count, bool fresh) {
        const int n = C > 0 ? C : f.channels_;
        const size_t frameBytes = 3 * size_t(n);
        if (fresh) {
            std::memcpy(f.hi_.data(), data, frameBytes);
            std::memcpy(f.lo_.data(), data, frameBytes);
            data += frameBytes;
            --count;
        }
        if constexpr (C > 0) {
            int32_t hi[C], lo[C];
            for (int k = 0; k < C; ++k) {
                hi[k] = loadInt24(f.hi_.data() + 3 * k);
                lo[k] = loadInt24(f.lo_.data() + 3 * k);
            }
            fold24<C>(data, count, count, hi, lo);
            keep(f, hi, lo, C);
        } else {
            for (int k = 0; k < n; ++k) {
                int32_t hi = loadInt24(f.hi_.data() + 3 * size_t(k));
                int32_t lo = loadInt24(f.lo_.data() + 3 * size_t(k));
                const uint8_t* p = data + 3 * size_t(k);
                for (int j = 0; j < count; ++j, p += frameBytes) {
                    const int32_t v = loadInt24(p);
                    hi = v > hi ? v : hi;
                    lo = v < lo ? v : lo;
                }
                store24(f.hi_.data() + 3 * size_t(k), hi);
                store24(f.lo_.data() + 3 * size_t(k), lo);
                f.max_[size_t(k)] = hi * kScale;
                f.min_[size_t(k)] = lo * kScale;
            }
        }
    }

    static void entries(PeakFold& f, const uint8_t* data, int count, int framesPerEntry,
                        uint8_t* out, bool minFirst) {
        if constexpr (C > 0) {
            constexpr size_t frameBytes = 3 * size_t(C);
            int32_t allHi[C], allLo[C];
            for (int k = 0; k < C; ++k) allHi[k] = allLo[k] = loadInt24(data + 3 * k);
            for (int at = 0; at < count; at += framesPerEntry) {
                const int n = std::min(framesPerEntry, count - at);
                const uint8_t* p = data + size_t(at) * frameBytes;
                int32_t hi[C], lo[C];
                for (int k = 0; k < C; ++k) hi[k] = lo[k] = loadInt24(p + 3 * k);
                fold24<C>(p, n, count - at, hi, lo);
                for (int k = 0; k < C; ++k) {
                    store24(out + 6 * k, minFirst ? lo[k] : hi[k]);
                    store24(out + 6 * k + 3, minFirst ? hi[k] : lo[k]);
                    allHi[k] = hi[k] > allHi[k] ? hi[k] : allHi[k];
                    allLo[k] = lo[k] < allLo[k] ? lo[k] : allLo[k];
                }
                out += 2 * frameBytes;
            }
            keep(f, allHi, allLo, C);
        }
    }
    static constexpr bool kEntries = C > 0;

    static void store(const PeakFold& f, uint8_t* entry, bool minFirst) {
        const int n = C > 0 ? C : f.channels_;
        const uint8_t* first = minFirst ? f.lo_.data() : f.hi_.data();
        const uint8_t* second = minFirst ? f.hi_.data() : f.lo_.data();
        for (int k = 0; k < n; ++k) {
            std::memcpy(entry + 6 * size_t(k), first + 3 * size_t(k), 3);
            std::memcpy(entry + 6 * size_t(k) + 3, second + 3 * size_t(k), 3);
        }
    }

private:
    static void keep(PeakFold& f, const int32_t* hi, const int32_t* lo, int n) {
        for (int k = 0; k < n; ++k) {
            store24(f.hi_.data() + 3 * size_t(k), hi[k]);
            store24(f.lo_.data() + 3 * size_t(k), lo[k]);
            f.max_[size_t(k)] = hi[k] * kScale;
            f.min_[size_t(k)] = lo[k] * kScale;
        }
    }
};

namespace {

// The kernel and entry store made for the channel count: C counts down
// from kMaxChannels, any other count takes the one of C = 0.
template <class T, int C = kMaxChannels, class Kernel, class Store, class Entries>
void pickKernel(int channels, Kernel* kernel, Store* store, Entries* entries) {
    if constexpr (C == 0) {
        *kernel = &PeakKernel<T, 0>::run;
        *store = &PeakKernel<T, 0>::store;
    } else if (channels == C) {
        *kernel = &PeakKernel<T, C>::run;
        *store = &PeakKernel<T, C>::store;
        if constexpr (PeakKernel<T, C>::kEntries) *entries = &PeakKernel<T, C>::entries;
    } else {
        pickKernel<T, C - 1>(channels, kernel, store, entries);
    }
}

}  // namespace

PeakFold::PeakFold(SampleType type, int channels)
    : type_(type), channels_(channels > 0 ? channels : 0) {
    if (channels_ == 0) return;
    const size_t bytes = size_t(channels_) * size_t(sampleTypeSize(type));
    hi_.assign(bytes, 0);
    lo_.assign(bytes, 0);
    max_.assign(size_t(channels_), 0.0);
    min_.assign(size_t(channels_), 0.0);
    withLoader(type, [&](auto loader) {
        using T = typename decltype(loader)::Value;
        pickKernel<T>(channels_, &kernel_, &store_, &entries_);
    });
}

bool PeakFold::foldEntries(const uint8_t* data, int count, int framesPerEntry, uint8_t* entries,
                           bool minFirst) {
    if (!entries_ || count < 1 || framesPerEntry < 1) return false;
    entries_(*this, data, count, framesPerEntry, entries, minFirst);
    return true;
}

void PeakFold::storeEntry(uint8_t* entry, bool minFirst) const {
    if (store_) store_(*this, entry, minFirst);
}

bool PeakFold::finiteExtremes(const uint8_t* data, int count, int k, double* hi, double* lo) const {
    if (k < 0 || k >= channels_) return false;
    const size_t size = size_t(sampleTypeSize(type_));
    const size_t frameBytes = size * size_t(channels_);
    bool any = false;
    withLoader(type_, [&](auto load) {
        const uint8_t* p = data + size_t(k) * size;
        for (int j = 0; j < count; ++j, p += frameBytes) {
            const double v = load(p);
            if (!std::isfinite(v)) continue;
            if (!any || v > *hi) *hi = v;
            if (!any || v < *lo) *lo = v;
            any = true;
        }
    });
    return any;
}

}  // namespace trw
