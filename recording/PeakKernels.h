// The packed kernels of the integer peak fold, written with intrinsics so
// that no optimiser setting decides whether they are packed: SSE2 (the
// x86-64 baseline) everywhere, and passes of 32-byte vectors where the
// including file is compiled for AVX2 (recording/PeakFoldWide.cpp, chosen
// at run time on processors that have it).
//
// Included by PeakFold.cpp and PeakFoldWide.cpp only. Everything here has
// internal linkage on purpose: each of the two files keeps its own copy,
// compiled for its own instruction set, so that the linker can never take
// the AVX2 copy for the baseline one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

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
    static V unpackLow(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    static V unpackHigh(V a, V b) { return _mm_unpackhi_epi8(a, b); }
};

template <>
struct Packed<int16_t> {
    using V = __m128i;
    static V load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static V max(V v, V a) { return _mm_max_epi16(v, a); }
    static V min(V v, V a) { return _mm_min_epi16(v, a); }
    static V unpackLow(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V unpackHigh(V a, V b) { return _mm_unpackhi_epi16(a, b); }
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
    static V unpackLow(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V unpackHigh(V a, V b) { return _mm_unpackhi_epi32(a, b); }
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

#if defined(__AVX2__)
// The compares of one stored integer type on 32-byte vectors.
template <class T>
struct Packed256;
template <>
struct Packed256<uint8_t> {
    static __m256i max(__m256i v, __m256i a) { return _mm256_max_epu8(v, a); }
    static __m256i min(__m256i v, __m256i a) { return _mm256_min_epu8(v, a); }
};
template <>
struct Packed256<int16_t> {
    static __m256i max(__m256i v, __m256i a) { return _mm256_max_epi16(v, a); }
    static __m256i min(__m256i v, __m256i a) { return _mm256_min_epi16(v, a); }
};
template <>
struct Packed256<int32_t> {
    static __m256i max(__m256i v, __m256i a) { return _mm256_max_epi32(v, a); }
    static __m256i min(__m256i v, __m256i a) { return _mm256_min_epi32(v, a); }
};

// The passes of Passes<T, C, 32> on 32-byte vectors: lane i of the 2N
// 16-byte halves, in order, follows channel i % C, as Passes has it.
template <class T, int C>
struct Wide {
    using Y = __m256i;
    static constexpr int W = std::lcm(C, int(32 / sizeof(T)));
    static constexpr int N = int(W * sizeof(T) / 32);
    static constexpr int U = N >= 4 ? 1 : N >= 2 ? 2 : 4;
    static constexpr int M = U * N;
    static constexpr int step = W / C;

    template <size_t... m>
    [[gnu::always_inline]] static void fold(const uint8_t* p, Y* h, Y* l,
                                            std::index_sequence<m...>) {
        ((h[m] =
              Packed256<T>::max(_mm256_loadu_si256(reinterpret_cast<const Y*>(p + 32 * m)), h[m]),
          l[m] =
              Packed256<T>::min(_mm256_loadu_si256(reinterpret_cast<const Y*>(p + 32 * m)), l[m])),
         ...);
    }
    // Accumulator m from vector m % N of the first pass.
    template <size_t... m>
    [[gnu::always_inline]] static void first(const uint8_t* p, Y* h, std::index_sequence<m...>) {
        ((h[m] = _mm256_loadu_si256(reinterpret_cast<const Y*>(p + 32 * (m % N)))), ...);
    }
    // Accumulators m + N join accumulator m % N.
    template <size_t... m>
    [[gnu::always_inline]] static void join([[maybe_unused]] Y* h, [[maybe_unused]] Y* l,
                                            std::index_sequence<m...>) {
        ((h[m % N] = Packed256<T>::max(h[m + N], h[m % N]),
          l[m % N] = Packed256<T>::min(l[m + N], l[m % N])),
         ...);
    }
    // Accumulator m's halves into 16-byte vectors 2m and 2m + 1.
    template <size_t... m>
    [[gnu::always_inline]] static void split(const Y* h, __m128i* v, std::index_sequence<m...>) {
        ((v[2 * m] = _mm256_castsi256_si128(h[m]),
          v[2 * m + 1] = _mm256_extracti128_si256(h[m], 1)),
         ...);
    }
    [[gnu::always_inline]] static int run(const uint8_t* data, int count, __m128i* vh,
                                          __m128i* vl) {
        Y h[M], l[M];
        first(data, h, std::make_index_sequence<M>());
        first(data, l, std::make_index_sequence<M>());
        int j = step;
        for (; j + U * step <= count; j += U * step)
            fold(data + size_t(j) * C * sizeof(T), h, l, std::make_index_sequence<M>());
        for (; j + step <= count; j += step)
            fold(data + size_t(j) * C * sizeof(T), h, l, std::make_index_sequence<N>());
        join(h, l, std::make_index_sequence<M - N>());
        split(h, vh, std::make_index_sequence<N>());
        split(l, vl, std::make_index_sequence<N>());
        return j;
    }
};
#endif

// The passes of C integer channels over frames [0, count) at data, count at
// least one pass: lane i of the N vectors vh and vl follows channel i % C
// over every step-th frame; with few vectors a pass, U passes run side by
// side on accumulators of their own, so that no compare waits for the one
// before. Returns the first frame left over (after the last whole pass).
//
// B is the width of a pass's vectors in bytes: 16, or 32 where this file is
// compiled for AVX2. The lanes are reduced in 16-byte vectors either way.
template <class T, int C, int B = 16>
struct Passes {
    using V = __m128i;
    static constexpr int W = std::lcm(C, int(B / sizeof(T)));
    static constexpr int N = int(W * sizeof(T) / 16);
    static constexpr int U = N >= 4 ? 1 : N >= 2 ? 2 : 4;
    static constexpr int M = U * N;
    static constexpr int step = W / C;
    // Lanes of one vector, and the vectors that hold C lanes.
    static constexpr int E = int(16 / sizeof(T));
    static constexpr int P = (C + E - 1) / E;

    template <size_t... m>
    [[gnu::always_inline]] static void copyVectors(const V* from, V* to,
                                                   std::index_sequence<m...>) {
        ((to[m] = from[m]), ...);
    }
    [[gnu::always_inline]] static int run(const uint8_t* data, int count, V* vh, V* vl) {
#if defined(__AVX2__)
        if constexpr (B == 32) return Wide<T, C>::run(data, count, vh, vl);
#endif
        static_assert(B == 16 || B == 32);
        // The accumulators start at the first pass's values: the extremes
        // so far join at the end.
        V h[M], l[M];
        loadVectors<T, N>(data, h, std::make_index_sequence<M>());
        loadVectors<T, N>(data, l, std::make_index_sequence<M>());
        int j = step;
        for (; j + U * step <= count; j += U * step)
            foldVectors<T>(data + size_t(j) * C * sizeof(T), h, l, std::make_index_sequence<M>());
        for (; j + step <= count; j += step)
            foldVectors<T>(data + size_t(j) * C * sizeof(T), h, l, std::make_index_sequence<N>());
        joinVectors<T, N>(h, l, std::make_index_sequence<M - N>());
        copyVectors(h, vh, std::make_index_sequence<N>());
        copyVectors(l, vl, std::make_index_sequence<N>());
        return j;
    }

    // The E lanes from lane S on of the lanes of v (N vectors; zeros past
    // them).
    template <int S>
    [[gnu::always_inline]] static V lanesAt(const V* v) {
        constexpr int q = S / E, r = S % E;
        const V a = q < N ? v[q] : _mm_setzero_si128();
        if constexpr (r == 0) {
            return a;
        } else {
            const V b = q + 1 < N ? v[q + 1] : _mm_setzero_si128();
            return _mm_or_si128(_mm_srli_si128(a, r * int(sizeof(T))),
                                _mm_slli_si128(b, (E - r) * int(sizeof(T))));
        }
    }
    // Lanes [0, L / 2) take the extreme of themselves and the lane L / 2
    // further, vector m of them from vector m on, so that nothing is read
    // after it was written.
    template <int L, bool High, int m = 0>
    [[gnu::always_inline]] static void halve(V* v) {
        if constexpr (m * E < L / 2) {
            const V other = lanesAt<L / 2 + m * E>(v);
            v[m] = High ? Packed<T>::max(other, v[m]) : Packed<T>::min(other, v[m]);
            halve<L, High, m + 1>(v);
        }
    }
    // The lanes of v halved from W down to To lanes (a multiple of C):
    // lane i (i < To) takes the extreme of every lane of its channel i % C
    // that lies a multiple of To further.
    template <bool High, int To = C, int L = W>
    [[gnu::always_inline]] static void reduce(V* v) {
        if constexpr (L > To) {
            halve<L, High>(v);
            reduce<High, To, L / 2>(v);
        }
    }
};

// The low and high halves of a and b interleaved in units of Bytes bytes.
template <int Bytes>
[[gnu::always_inline]] inline __m128i unpackLowIn(__m128i a, __m128i b) {
    if constexpr (Bytes == 1) return _mm_unpacklo_epi8(a, b);
    if constexpr (Bytes == 2) return _mm_unpacklo_epi16(a, b);
    if constexpr (Bytes == 4) return _mm_unpacklo_epi32(a, b);
    if constexpr (Bytes == 8) return _mm_unpacklo_epi64(a, b);
}
template <int Bytes>
[[gnu::always_inline]] inline __m128i unpackHighIn(__m128i a, __m128i b) {
    if constexpr (Bytes == 1) return _mm_unpackhi_epi8(a, b);
    if constexpr (Bytes == 2) return _mm_unpackhi_epi16(a, b);
    if constexpr (Bytes == 4) return _mm_unpackhi_epi32(a, b);
    if constexpr (Bytes == 8) return _mm_unpackhi_epi64(a, b);
}

// Gathers n vectors of lanes in units of Bytes bytes (unit u of vector g
// holding the extremes of one frame's channels over a part of the frames
// of entry g) into v[0], entry g's channels in unit g: pairs of vectors
// are interleaved and their halves folded, the units doubling each time.
template <class T, bool High, int Bytes, int n, size_t... i>
[[gnu::always_inline]] inline void gatherPairs(__m128i* v, std::index_sequence<i...>) {
    ((v[i] = High ? Packed<T>::max(unpackLowIn<Bytes>(v[2 * i], v[2 * i + 1]),
                                   unpackHighIn<Bytes>(v[2 * i], v[2 * i + 1]))
                  : Packed<T>::min(unpackLowIn<Bytes>(v[2 * i], v[2 * i + 1]),
                                   unpackHighIn<Bytes>(v[2 * i], v[2 * i + 1]))),
     ...);
}
template <class T, bool High, int Bytes, int n>
[[gnu::always_inline]] inline void gather(__m128i* v) {
    if constexpr (n > 1) {
        gatherPairs<T, High, Bytes, n>(v, std::make_index_sequence<size_t(n / 2)>());
        gather<T, High, 2 * Bytes, n / 2>(v);
    }
}

// Folds frames [0, count) at data into the extremes hi and lo of C integer
// channels.
template <class T, int C>
inline void packedIntegers(const uint8_t* data, int count, T* hi, T* lo) {
    using Q = Passes<T, C>;
    int j = 0;
    if (count >= Q::step) {
        __m128i vh[Q::N], vl[Q::N];
        j = Q::run(data, count, vh, vl);
        Q::template reduce<true>(vh);
        Q::template reduce<false>(vl);
        T laneHi[Q::N * Q::E], laneLo[Q::N * Q::E];
        storeVectors<T>(laneHi, vh, std::make_index_sequence<Q::N>());
        storeVectors<T>(laneLo, vl, std::make_index_sequence<Q::N>());
        for (int k = 0; k < C; ++k) {
            hi[k] = laneHi[k] > hi[k] ? laneHi[k] : hi[k];
            lo[k] = laneLo[k] < lo[k] ? laneLo[k] : lo[k];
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

// Entries of framesPerEntry frames of C integer channels from count frames
// at data, each a pair per channel, first then second as minFirst says, the
// extremes over all of them into allHi and allLo. An entry of whole passes
// stays in registers from its first frame to its pairs; a short one (the
// last) folds as packedIntegers does.
template <class T, int C, int B = 16>
inline void packedEntries(const uint8_t* data, int count, int framesPerEntry, uint8_t* out,
                          bool minFirst, T* allHi, T* allLo) {
    using Q = Passes<T, C, B>;
    using V = __m128i;
    constexpr size_t frameBytes = size_t(C) * sizeof(T);
    constexpr int P = Q::P;
    V totalHi[P] = {}, totalLo[P] = {};
    bool anyPacked = false;
    std::memcpy(allHi, data, frameBytes);
    std::memcpy(allLo, data, frameBytes);
    int at = 0;
    // Where the channels of G entries fill one vector, G whole entries at a
    // time: each folded down to one vector, the G of them gathered into
    // one, and their pairs written with two stores.
    constexpr int G = 16 % frameBytes == 0 ? int(16 / frameBytes) : 1;
    if constexpr (G > 1) {
        V batchHi = _mm_setzero_si128(), batchLo = _mm_setzero_si128();
        bool anyBatch = false;
        if (framesPerEntry % Q::step == 0) {
            const size_t entryBytes = size_t(framesPerEntry) * frameBytes;
            for (; count - at >= G * framesPerEntry; at += G * framesPerEntry) {
                const uint8_t* p = data + size_t(at) * frameBytes;
                V h[G], l[G];
                for (int g = 0; g < G; ++g) {
                    V vh[Q::N], vl[Q::N];
                    Q::run(p + size_t(g) * entryBytes, framesPerEntry, vh, vl);
                    Q::template reduce<true, Q::E>(vh);
                    Q::template reduce<false, Q::E>(vl);
                    h[g] = vh[0];
                    l[g] = vl[0];
                }
                gather<T, true, int(frameBytes), G>(h);
                gather<T, false, int(frameBytes), G>(l);
                const V first = minFirst ? l[0] : h[0];
                const V second = minFirst ? h[0] : l[0];
                _mm_storeu_si128(reinterpret_cast<V*>(out), Packed<T>::unpackLow(first, second));
                _mm_storeu_si128(reinterpret_cast<V*>(out + 16),
                                 Packed<T>::unpackHigh(first, second));
                out += 32;
                batchHi = anyBatch ? Packed<T>::max(h[0], batchHi) : h[0];
                batchLo = anyBatch ? Packed<T>::min(l[0], batchLo) : l[0];
                anyBatch = true;
            }
        }
        if (anyBatch) {
            // Unit g holds entry g's channels: down to one unit.
            using One = Passes<T, C, 16>;
            One::template reduce<true>(&batchHi);
            One::template reduce<false>(&batchLo);
            totalHi[0] = batchHi;
            totalLo[0] = batchLo;
            anyPacked = true;
        }
    }
    for (; at < count; at += framesPerEntry) {
        const int n = count - at < framesPerEntry ? count - at : framesPerEntry;
        const uint8_t* p = data + size_t(at) * frameBytes;
        if (n % Q::step == 0) {
            V vh[Q::N], vl[Q::N];
            Q::run(p, n, vh, vl);
            Q::template reduce<true>(vh);
            Q::template reduce<false>(vl);
            const V* first = minFirst ? vl : vh;
            const V* second = minFirst ? vh : vl;
            V pairs[2 * P];
            for (int m = 0; m < P; ++m) {
                pairs[2 * m] = Packed<T>::unpackLow(first[m], second[m]);
                pairs[2 * m + 1] = Packed<T>::unpackHigh(first[m], second[m]);
                totalHi[m] = anyPacked ? Packed<T>::max(vh[m], totalHi[m]) : vh[m];
                totalLo[m] = anyPacked ? Packed<T>::min(vl[m], totalLo[m]) : vl[m];
            }
            anyPacked = true;
            std::memcpy(out, pairs, 2 * frameBytes);
        } else {
            // The entry's first frame starts its extremes; folding it in
            // again changes nothing and keeps the passes whole.
            T hi[C], lo[C];
            std::memcpy(hi, p, frameBytes);
            std::memcpy(lo, p, frameBytes);
            packedIntegers<T, C>(p, n, hi, lo);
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
        }
        out += 2 * frameBytes;
    }
    if (anyPacked) {
        T laneHi[P * Q::E], laneLo[P * Q::E];
        storeVectors<T>(laneHi, totalHi, std::make_index_sequence<P>());
        storeVectors<T>(laneLo, totalLo, std::make_index_sequence<P>());
        for (int k = 0; k < C; ++k) {
            allHi[k] = laneHi[k] > allHi[k] ? laneHi[k] : allHi[k];
            allLo[k] = laneLo[k] < allLo[k] ? laneLo[k] : allLo[k];
        }
    }
}

#endif

}  // namespace
}  // namespace trw
