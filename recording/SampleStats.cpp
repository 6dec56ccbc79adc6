#include "recording/SampleStats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
// GCC 12 takes the undefined first operand that many AVX-512 intrinsics
// pass on for a value used uninitialized (its own headers, fixed in 13).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

#include "recording/SampleRead.h"
#include "support/FileRead.h"

namespace trw {

// Frames folded at a time: the sums of a block fit their 32- and 64-bit
// lanes (the 16-bit kernels sum at most a block's frames of 16-bit values
// in a 32-bit lane, and count at most 2^16 - 1 values in a 16-bit lane),
// a block stays in the cache for the rare second look (a new peak, a
// clipped value), and the work per block pays off.
constexpr int kStatsBlockFrames = 16384;
static_assert(int64_t(kStatsBlockFrames) * 65536 <= INT32_MAX + int64_t(1) &&
              kStatsBlockFrames * kMaxChannels / 8 <= UINT16_MAX);

struct StatsFold::Channel {
    int64_t count = 0;
    __int128 sum = 0;  // integers: exact
    unsigned __int128 sumSq = 0;
    double fsum = 0, fsumSq = 0;  // floats
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double peakDistance = -1;  // |peak - offset|; -1 before the first value
    double peak = 0;
    int64_t peakFrame = -1;
    int64_t clipped = 0;
};

namespace {

// One block's sums of one channel, as its kernel leaves them.
struct BlockSums {
    int64_t count = 0;
    int64_t sum = 0;
    unsigned __int128 sumSq = 0;
    double fsum = 0, fsumSq = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
};

// Packed 24-bit values go the way of floats: as numbers on the 16-bit
// scale (exact in a double), their sums in double.
template <class T>
inline auto loadAt(const uint8_t* p) {
    if constexpr (std::is_same_v<T, Int24>)
        return Loader<Int24>{}(p);
    else
        return loadLE<T>(p);
}
// The bytes of one stored value.
template <class T>
constexpr size_t kStored = sizeof(T);
template <>
constexpr size_t kStored<Int24> = 3;

// Any type and channel count, one channel after the other.
template <class T>
void scalarBlock(const uint8_t* data, int frames, int channels, BlockSums* out) {
    const size_t frameBytes = size_t(channels) * kStored<T>;
    for (int k = 0; k < channels; ++k) {
        const uint8_t* p = data + size_t(k) * kStored<T>;
        BlockSums& b = out[k];
        if constexpr (std::is_integral_v<T>) {
            using Square = std::conditional_t<sizeof(T) >= 4, unsigned __int128, uint64_t>;
            T lo = std::numeric_limits<T>::max(), hi = std::numeric_limits<T>::lowest();
            int64_t s = 0;
            Square q = 0;
            for (int j = 0; j < frames; ++j, p += frameBytes) {
                const T v = loadAt<T>(p);
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
                s += v;
                q += Square(int64_t(v) * int64_t(v));
            }
            b.count += frames;
            b.sum += s;
            b.sumSq += q;
            if (frames > 0) {
                b.min = std::min(b.min, double(lo));
                b.max = std::max(b.max, double(hi));
            }
        } else {
            double lo = b.min, hi = b.max, s = 0, q = 0;
            int64_t n = 0;
            for (int j = 0; j < frames; ++j, p += frameBytes) {
                const double v = loadAt<T>(p);
                if (std::isnan(v)) continue;
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
                s += v;
                q += v * v;
                ++n;
            }
            b.count += n;
            b.fsum += s;
            b.fsumSq += q;
            b.min = lo;
            b.max = hi;
        }
    }
}

#if defined(__SSE2__)

// 16-bit frames of 1, 2, 4 or 8 channels: the values of one channel are
// moved side by side so that one multiply-add squares and one sums each
// pair exactly; squares widen to 64-bit lanes at once. Returns the frames
// folded (whole passes); the rest is the caller's.
template <int C>
int packed16Block(const uint8_t* data, int frames, BlockSums* out) {
    static_assert(C == 1 || C == 2 || C == 4 || C == 8);
    constexpr int P = C == 8 ? 2 : 1;  // raw vectors a pass
    constexpr int framesPerPass = 8 * P / C;
    const int passes = frames / framesPerPass;
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    __m128i mn = _mm_set1_epi16(INT16_MAX), mx = _mm_set1_epi16(INT16_MIN);
    __m128i sum[P], sqLo[P], sqHi[P];
    for (int i = 0; i < P; ++i) sum[i] = sqLo[i] = sqHi[i] = zero;
    auto add = [&](int i, __m128i pair) {
        sum[i] = _mm_add_epi32(sum[i], _mm_madd_epi16(pair, ones));
        const __m128i q = _mm_madd_epi16(pair, pair);  // up to 2^31: unsigned
        sqLo[i] = _mm_add_epi64(sqLo[i], _mm_unpacklo_epi32(q, zero));
        sqHi[i] = _mm_add_epi64(sqHi[i], _mm_unpackhi_epi32(q, zero));
    };
    const auto* p = reinterpret_cast<const __m128i*>(data);
    for (int j = 0; j < passes; ++j, p += P) {
        const __m128i a = _mm_loadu_si128(p);
        mn = _mm_min_epi16(mn, a);
        mx = _mm_max_epi16(mx, a);
        if constexpr (C == 1) {
            add(0, a);
        } else if constexpr (C == 2) {
            add(0, _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, _MM_SHUFFLE(3, 1, 2, 0)),
                                       _MM_SHUFFLE(3, 1, 2, 0)));
        } else if constexpr (C == 4) {
            add(0, _mm_unpacklo_epi16(a, _mm_srli_si128(a, 8)));
        } else {
            const __m128i b = _mm_loadu_si128(p + 1);
            mn = _mm_min_epi16(mn, b);
            mx = _mm_max_epi16(mx, b);
            add(0, _mm_unpacklo_epi16(a, b));
            add(1, _mm_unpackhi_epi16(a, b));
        }
    }
    if (passes == 0) return 0;
    // 32-bit lane i of accumulator m holds channel (4 m + i) % C; 16-bit
    // lane i of the extremes channel i % C.
    int32_t s[4 * P];
    uint64_t q[4 * P];
    int16_t lo[8], hi[8];
    for (int i = 0; i < P; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 4 * i), sum[i]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 4 * i), sqLo[i]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 4 * i + 2), sqHi[i]);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), mn);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), mx);
    for (int i = 0; i < 4 * P; ++i) {
        BlockSums& b = out[i % C];
        b.sum += s[i];
        b.sumSq += q[i];
    }
    for (int i = 0; i < 8; ++i) {
        BlockSums& b = out[i % C];
        b.min = std::min(b.min, double(lo[i]));
        b.max = std::max(b.max, double(hi[i]));
    }
    for (int k = 0; k < C; ++k) out[k].count += int64_t(passes) * framesPerPass;
    return passes * framesPerPass;
}

#endif

#if defined(__x86_64__)

// Sixteen 16-bit values at p, or sixteen 8-bit values widened.
template <bool Bytes>
__attribute__((target("avx2"), always_inline)) inline __m256i load16x16(const uint8_t* p) {
    if constexpr (Bytes)
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    else
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// One pass's pairs into the sums and the widened squares.
__attribute__((target("avx2"), always_inline)) inline void addPairs256(__m256i& sum, __m256i& sqLo,
                                                                       __m256i& sqHi,
                                                                       __m256i pair) {
    const __m256i zero = _mm256_setzero_si256();
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pair, _mm256_set1_epi16(1)));
    const __m256i q = _mm256_madd_epi16(pair, pair);  // up to 2^31: unsigned
    sqLo = _mm256_add_epi64(sqLo, _mm256_unpacklo_epi32(q, zero));
    sqHi = _mm256_add_epi64(sqHi, _mm256_unpackhi_epi32(q, zero));
}

// packed16Block with AVX2 where the processor has it (checked at run time):
// the same pairs in 256-bit vectors, each 128-bit half as the SSE2 vector,
// so the same exact sums. A pass is two frames of 8 channels more. With
// Bytes, the values are 8-bit, widened to 16 bits as they are loaded (the
// same values in the same lanes: squares and sums cannot overflow either).
template <int C, bool Bytes = false>
__attribute__((target("avx2"))) int wide16Block(const uint8_t* data, int frames, BlockSums* out) {
    static_assert(C == 1 || C == 2 || C == 4 || C == 8);
    constexpr int P = C == 8 ? 2 : 1;
    constexpr int framesPerPass = 16 * P / C;
    const int passes = frames / framesPerPass;
    if (passes == 0) return 0;
    const __m256i zero = _mm256_setzero_si256();
    // Within each half: values 0, 2, 1, 3 and 4, 6, 5, 7 (two channels).
    const __m256i pairTwo = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15,
                                             0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
    __m256i mn = _mm256_set1_epi16(INT16_MAX), mx = _mm256_set1_epi16(INT16_MIN);
    __m256i sum[P], sqLo[P], sqHi[P];
    for (int i = 0; i < P; ++i) sum[i] = sqLo[i] = sqHi[i] = zero;
    constexpr size_t kVectorBytes = Bytes ? 16 : 32;
    const uint8_t* p = data;
    for (int j = 0; j < passes; ++j, p += P * kVectorBytes) {
        const __m256i a = load16x16<Bytes>(p);
        mn = _mm256_min_epi16(mn, a);
        mx = _mm256_max_epi16(mx, a);
        if constexpr (C == 1) {
            addPairs256(sum[0], sqLo[0], sqHi[0], a);
        } else if constexpr (C == 2) {
            addPairs256(sum[0], sqLo[0], sqHi[0], _mm256_shuffle_epi8(a, pairTwo));
        } else if constexpr (C == 4) {
            addPairs256(sum[0], sqLo[0], sqHi[0],
                        _mm256_unpacklo_epi16(a, _mm256_srli_si256(a, 8)));
        } else {
            const __m256i b = load16x16<Bytes>(p + kVectorBytes);
            mn = _mm256_min_epi16(mn, b);
            mx = _mm256_max_epi16(mx, b);
            addPairs256(sum[0], sqLo[0], sqHi[0], _mm256_unpacklo_epi16(a, b));
            addPairs256(sum[1], sqLo[1], sqHi[1], _mm256_unpackhi_epi16(a, b));
        }
    }
    // 32-bit lane k of accumulator m holds channel (4 m + k % 4) % C; the
    // 64-bit lanes of sqLo hold 32-bit lanes 0, 1, 4, 5, of sqHi 2, 3, 6, 7.
    int32_t s[8 * P];
    uint64_t lo64[4 * P], hi64[4 * P];
    int16_t lo[16], hi[16];
    for (int i = 0; i < P; ++i) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + 8 * i), sum[i]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo64 + 4 * i), sqLo[i]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi64 + 4 * i), sqHi[i]);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo), mn);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi), mx);
    constexpr int kLoLanes[4] = {0, 1, 4, 5}, kHiLanes[4] = {2, 3, 6, 7};
    for (int m = 0; m < P; ++m) {
        for (int k = 0; k < 8; ++k) out[(4 * m + k % 4) % C].sum += s[8 * m + k];
        for (int j = 0; j < 4; ++j) {
            out[(4 * m + kLoLanes[j] % 4) % C].sumSq += lo64[4 * m + j];
            out[(4 * m + kHiLanes[j] % 4) % C].sumSq += hi64[4 * m + j];
        }
    }
    for (int i = 0; i < 16; ++i) {
        BlockSums& b = out[i % C];
        b.min = std::min(b.min, double(lo[i]));
        b.max = std::max(b.max, double(hi[i]));
    }
    for (int k = 0; k < C; ++k) out[k].count += int64_t(passes) * framesPerPass;
    return passes * framesPerPass;
}

// 16-bit frames (or 8-bit ones widened as they are loaded) of 3, 5, 6 or
// 7 channels with AVX2. Their channel pattern repeats every G vectors of
// 16 lanes (a group): lane i of vector v of a group holds channel
// (16 v + i) % C. Each vector position of the group folds apart over the
// block's groups, two groups at a time paired as the 8-channel pass pairs
// its two vectors (both values of a pair of one channel), with sums of its
// own; its lanes then add up to channels by that mapping. Returns the
// frames folded (whole groups); the rest is the caller's.
template <int C>
constexpr int kGroupVectors = C / std::gcd(16, C);

template <int C, bool Bytes, int V>
__attribute__((target("avx2"), always_inline)) inline void periodicPosition(const uint8_t* data,
                                                                            int groups,
                                                                            BlockSums* out) {
    constexpr size_t kVectorBytes = Bytes ? 16 : 32;
    constexpr size_t kGroupBytes = kGroupVectors<C> * kVectorBytes;
    const __m256i zero = _mm256_setzero_si256();
    __m256i mn = _mm256_set1_epi16(INT16_MAX), mx = _mm256_set1_epi16(INT16_MIN);
    __m256i sum0 = zero, sum1 = zero, sqLo0 = zero, sqLo1 = zero, sqHi0 = zero, sqHi1 = zero;
    const uint8_t* p = data + V * kVectorBytes;
    int g = 0;
    for (; g + 2 <= groups; g += 2, p += 2 * kGroupBytes) {
        const __m256i a = load16x16<Bytes>(p), b = load16x16<Bytes>(p + kGroupBytes);
        mn = _mm256_min_epi16(mn, _mm256_min_epi16(a, b));
        mx = _mm256_max_epi16(mx, _mm256_max_epi16(a, b));
        addPairs256(sum0, sqLo0, sqHi0, _mm256_unpacklo_epi16(a, b));
        addPairs256(sum1, sqLo1, sqHi1, _mm256_unpackhi_epi16(a, b));
    }
    if (g < groups) {  // the last group of an odd count, paired with zeros
        const __m256i a = load16x16<Bytes>(p);
        mn = _mm256_min_epi16(mn, a);
        mx = _mm256_max_epi16(mx, a);
        addPairs256(sum0, sqLo0, sqHi0, _mm256_unpacklo_epi16(a, zero));
        addPairs256(sum1, sqLo1, sqHi1, _mm256_unpackhi_epi16(a, zero));
    }
    // 32-bit lane k of sum m holds value lane 8 (k / 4) + 4 m + k % 4; the
    // 64-bit lanes of sqLo hold 32-bit lanes 0, 1, 4, 5, of sqHi 2, 3, 6, 7.
    int32_t s[16];
    uint64_t q[16];
    int16_t lo[16], hi[16];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s), sum0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + 8), sum1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), sqLo0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 4), sqHi0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 8), sqLo1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 12), sqHi1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo), mn);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi), mx);
    auto channelOf = [](int m, int k) { return (16 * V + 8 * (k / 4) + 4 * m + k % 4) % C; };
    constexpr int kSquareLanes[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    for (int m = 0; m < 2; ++m)
        for (int k = 0; k < 8; ++k) {
            out[channelOf(m, k)].sum += s[8 * m + k];
            out[channelOf(m, kSquareLanes[k])].sumSq += q[8 * m + k];
        }
    for (int i = 0; i < 16; ++i) {
        BlockSums& b = out[(16 * V + i) % C];
        b.min = std::min(b.min, double(lo[i]));
        b.max = std::max(b.max, double(hi[i]));
    }
}

template <int C, bool Bytes, int... V>
__attribute__((target("avx2"), always_inline)) inline void periodicPositions(
    const uint8_t* data, int groups, BlockSums* out, std::integer_sequence<int, V...>) {
    (periodicPosition<C, Bytes, V>(data, groups, out), ...);
}

template <int C, bool Bytes = false>
__attribute__((target("avx2"))) int periodic16Block(const uint8_t* data, int frames,
                                                    BlockSums* out) {
    static_assert(C == 3 || C == 5 || C == 6 || C == 7);
    constexpr int G = kGroupVectors<C>;
    constexpr int framesPerGroup = 16 * G / C;
    const int groups = frames / framesPerGroup;
    if (groups == 0) return 0;
    periodicPositions<C, Bytes>(data, groups, out, std::make_integer_sequence<int, G>{});
    for (int k = 0; k < C; ++k) out[k].count += int64_t(groups) * framesPerGroup;
    return groups * framesPerGroup;
}

// periodic16Block for 3, 5, 6 or 7 channels; -1 for another count.
template <bool Bytes>
int periodicFrames(const uint8_t* data, int frames, int channels, BlockSums* out) {
    switch (channels) {
        case 3:
            return periodic16Block<3, Bytes>(data, frames, out);
        case 5:
            return periodic16Block<5, Bytes>(data, frames, out);
        case 6:
            return periodic16Block<6, Bytes>(data, frames, out);
        case 7:
            return periodic16Block<7, Bytes>(data, frames, out);
        default:
            return -1;
    }
}

bool processorHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The same with AVX-512 (its byte and word instructions): 512-bit vectors,
// each 128-bit quarter as the SSE2 vector.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void addPairs512(__m512i& sum,
                                                                                   __m512i& sqLo,
                                                                                   __m512i& sqHi,
                                                                                   __m512i pair) {
    const __m512i zero = _mm512_setzero_si512();
    sum = _mm512_add_epi32(sum, _mm512_madd_epi16(pair, _mm512_set1_epi16(1)));
    const __m512i q = _mm512_madd_epi16(pair, pair);  // up to 2^31: unsigned
    sqLo = _mm512_add_epi64(sqLo, _mm512_unpacklo_epi32(q, zero));
    sqHi = _mm512_add_epi64(sqHi, _mm512_unpackhi_epi32(q, zero));
}

// Thirty-two 16-bit values at p, or thirty-two 8-bit values widened.
template <bool Bytes>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i load16x32(
    const uint8_t* p) {
    if constexpr (Bytes)
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    else
        return _mm512_loadu_si512(p);
}

template <int C, bool Bytes = false>
__attribute__((target("avx512f,avx512bw"))) int wide512Block(const uint8_t* data, int frames,
                                                             BlockSums* out) {
    static_assert(C == 1 || C == 2 || C == 4 || C == 8);
    constexpr int P = C == 8 ? 2 : 1;
    constexpr int framesPerPass = 32 * P / C;
    const int passes = frames / framesPerPass;
    if (passes == 0) return 0;
    const __m512i zero = _mm512_setzero_si512();
    // Within each quarter: values 0, 2, 1, 3 and 4, 6, 5, 7 (two channels).
    const __m512i pairTwo =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15));
    __m512i mn = _mm512_set1_epi16(INT16_MAX), mx = _mm512_set1_epi16(INT16_MIN);
    __m512i sum[P], sqLo[P], sqHi[P];
    for (int i = 0; i < P; ++i) sum[i] = sqLo[i] = sqHi[i] = zero;
    constexpr size_t kVectorBytes = Bytes ? 32 : 64;
    const uint8_t* p = data;
    for (int j = 0; j < passes; ++j, p += P * kVectorBytes) {
        const __m512i a = load16x32<Bytes>(p);
        mn = _mm512_min_epi16(mn, a);
        mx = _mm512_max_epi16(mx, a);
        if constexpr (C == 1) {
            addPairs512(sum[0], sqLo[0], sqHi[0], a);
        } else if constexpr (C == 2) {
            addPairs512(sum[0], sqLo[0], sqHi[0], _mm512_shuffle_epi8(a, pairTwo));
        } else if constexpr (C == 4) {
            addPairs512(sum[0], sqLo[0], sqHi[0],
                        _mm512_unpacklo_epi16(a, _mm512_bsrli_epi128(a, 8)));
        } else {
            const __m512i b = load16x32<Bytes>(p + kVectorBytes);
            mn = _mm512_min_epi16(mn, b);
            mx = _mm512_max_epi16(mx, b);
            addPairs512(sum[0], sqLo[0], sqHi[0], _mm512_unpacklo_epi16(a, b));
            addPairs512(sum[1], sqLo[1], sqHi[1], _mm512_unpackhi_epi16(a, b));
        }
    }
    // 32-bit lane k of accumulator m holds channel (4 m + k % 4) % C; the
    // 64-bit lane j of sqLo 32-bit lane j % 2 of its quarter, of sqHi 2 + j % 2.
    int32_t s[16 * P];
    uint64_t lo64[8 * P], hi64[8 * P];
    int16_t lo[32], hi[32];
    for (int i = 0; i < P; ++i) {
        _mm512_storeu_si512(s + 16 * i, sum[i]);
        _mm512_storeu_si512(lo64 + 8 * i, sqLo[i]);
        _mm512_storeu_si512(hi64 + 8 * i, sqHi[i]);
    }
    _mm512_storeu_si512(lo, mn);
    _mm512_storeu_si512(hi, mx);
    for (int m = 0; m < P; ++m) {
        for (int k = 0; k < 16; ++k) out[(4 * m + k % 4) % C].sum += s[16 * m + k];
        for (int j = 0; j < 8; ++j) {
            out[(4 * m + j % 2) % C].sumSq += lo64[8 * m + j];
            out[(4 * m + 2 + j % 2) % C].sumSq += hi64[8 * m + j];
        }
    }
    for (int i = 0; i < 32; ++i) {
        BlockSums& b = out[i % C];
        b.min = std::min(b.min, double(lo[i]));
        b.max = std::max(b.max, double(hi[i]));
    }
    for (int k = 0; k < C; ++k) out[k].count += int64_t(passes) * framesPerPass;
    return passes * framesPerPass;
}

// 8-bit frames of 1 or 2 channels with AVX-512: 64 values a vector, lane
// i holding channel i % C. The even and the odd values, as 16-bit words
// (the other byte cleared), sum in 16-bit lanes and square in pairs with
// one multiply-add each: with 1 or 2 channels both values of a pair are of
// one channel. The 16-bit sums move to 32-bit lanes every 128 passes; a
// block's squares fit 32 bits.
template <int C>
__attribute__((target("avx512f,avx512bw"))) int bytes512Block(const uint8_t* data, int frames,
                                                              BlockSums* out) {
    static_assert(C == 1 || C == 2);
    static_assert(int64_t(kStatsBlockFrames) * 255 * 255 <= INT32_MAX);
    constexpr int kPassesPerSum = INT16_MAX / 255;  // 16-bit sums a lane
    constexpr int framesPerPass = 64 / C;
    const int passes = frames / framesPerPass;
    if (passes == 0) return 0;
    const __m512i low = _mm512_set1_epi16(0x00FF), ones = _mm512_set1_epi16(1);
    const __m512i zero = _mm512_setzero_si512();
    __m512i mn = _mm512_set1_epi8(char(0xFF)), mx = zero;
    __m512i sumEven = zero, sumOdd = zero, sqEven = zero, sqOdd = zero;
    const uint8_t* p = data;
    for (int j = 0; j < passes;) {
        __m512i sumEven16 = zero, sumOdd16 = zero;
        for (const int end = std::min(passes, j + kPassesPerSum); j < end; ++j, p += 64) {
            const __m512i v = _mm512_loadu_si512(p);
            mn = _mm512_min_epu8(mn, v);
            mx = _mm512_max_epu8(mx, v);
            const __m512i even = _mm512_and_si512(v, low), odd = _mm512_srli_epi16(v, 8);
            sumEven16 = _mm512_add_epi16(sumEven16, even);
            sumOdd16 = _mm512_add_epi16(sumOdd16, odd);
            sqEven = _mm512_add_epi32(sqEven, _mm512_madd_epi16(even, even));
            sqOdd = _mm512_add_epi32(sqOdd, _mm512_madd_epi16(odd, odd));
        }
        sumEven = _mm512_add_epi32(sumEven, _mm512_madd_epi16(sumEven16, ones));
        sumOdd = _mm512_add_epi32(sumOdd, _mm512_madd_epi16(sumOdd16, ones));
    }
    // The even values are channel 0's, the odd ones channel 1 % C's; the
    // lanes of a block add up exactly in 32 bits. The extremes fold their
    // halves onto each other down to 8 lanes, lane i still channel i % C.
    BlockSums &even = out[0], &odd = out[1 % C];
    even.sum += _mm512_reduce_add_epi32(sumEven);
    odd.sum += _mm512_reduce_add_epi32(sumOdd);
    even.sumSq += uint32_t(_mm512_reduce_add_epi32(sqEven));
    odd.sumSq += uint32_t(_mm512_reduce_add_epi32(sqOdd));
    const __m256i mn256 =
        _mm256_min_epu8(_mm512_castsi512_si256(mn), _mm512_extracti64x4_epi64(mn, 1));
    const __m256i mx256 =
        _mm256_max_epu8(_mm512_castsi512_si256(mx), _mm512_extracti64x4_epi64(mx, 1));
    const __m128i mn128 =
        _mm_min_epu8(_mm256_castsi256_si128(mn256), _mm256_extracti128_si256(mn256, 1));
    const __m128i mx128 =
        _mm_max_epu8(_mm256_castsi256_si128(mx256), _mm256_extracti128_si256(mx256, 1));
    uint8_t lo[16], hi[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), _mm_min_epu8(mn128, _mm_srli_si128(mn128, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), _mm_max_epu8(mx128, _mm_srli_si128(mx128, 8)));
    for (int i = 0; i < 8; ++i) {
        BlockSums& b = out[i % C];
        b.min = std::min(b.min, double(lo[i]));
        b.max = std::max(b.max, double(hi[i]));
    }
    for (int k = 0; k < C; ++k) out[k].count += int64_t(passes) * framesPerPass;
    return passes * framesPerPass;
}

// 32-bit and packed 24-bit integer frames of 1, 2, 4 or 8 channels with
// AVX-512: 16 values a vector, lane i holding channel i % C (24-bit values
// moved into 32-bit lanes and sign-extended as they are loaded). The sums
// are exact: each value splits into its low 16 bits and the rest, summed
// in 32-bit lanes; each square (at most 2^62), of the even and the odd
// lanes apart, into its low and high 32 bits (24-bit squares whole),
// summed in 64-bit lanes. A block's sums fit those lanes (at most 8192
// values a lane).
template <bool Packed24>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i load32x16(
    const uint8_t* p) {
    if constexpr (Packed24) {
        // The 48 bytes of 16 values, 12 to each 128-bit lane; in each,
        // value k's three bytes to the top of 32-bit lane k.
        const __m512i packed = _mm512_maskz_loadu_epi32(0x0FFF, p);
        const __m512i lanes = _mm512_permutexvar_epi32(
            _mm512_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 11), packed);
        const __m512i top = _mm512_broadcast_i32x4(
            _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11));
        return _mm512_srai_epi32(_mm512_shuffle_epi8(lanes, top), 8);
    } else {
        return _mm512_loadu_si512(p);
    }
}

// The lanes of a 32-bit kernel, stored: L 32-bit lanes (lane i: channel
// i % C) and L / 2 64-bit lanes of squares (lane k: 32-bit lane 2 k for the
// even ones, 2 k + 1 for the odd ones).
template <int L>
struct Int32Lanes {
    int32_t lo[L], hi[L], sl[L], sh[L];
    uint64_t el[L / 2], eh[L / 2], ol[L / 2], oh[L / 2];
};

template <int C, bool Packed24, int L>
void addInt32Lanes(const Int32Lanes<L>& l, int64_t frames, BlockSums* out) {
    int64_t sum[C] = {};
    unsigned __int128 sq[C] = {};
    int32_t least[C], most[C];
    for (int k = 0; k < C; ++k) {
        least[k] = INT32_MAX;
        most[k] = INT32_MIN;
    }
    for (int i = 0; i < L; ++i) {
        sum[i % C] += int64_t(l.sh[i]) * 65536 + l.sl[i];
        least[i % C] = std::min(least[i % C], l.lo[i]);
        most[i % C] = std::max(most[i % C], l.hi[i]);
    }
    for (int k = 0; k < L / 2; ++k) {
        sq[2 * k % C] += ((unsigned __int128)(l.eh[k]) << 32) + l.el[k];
        sq[(2 * k + 1) % C] += ((unsigned __int128)(l.oh[k]) << 32) + l.ol[k];
    }
    for (int k = 0; k < C; ++k) {
        BlockSums& b = out[k];
        b.count += frames;
        if constexpr (Packed24) {
            // On the 16-bit scale, as the 24-bit values read; the block's
            // exact sums rounded once.
            const double scale = sampleReadScale(SampleType::I24);
            b.fsum += double(sum[k]) * scale;
            b.fsumSq += double(sq[k]) * (scale * scale);
            b.min = std::min(b.min, least[k] * scale);
            b.max = std::max(b.max, most[k] * scale);
        } else {
            b.sum += sum[k];
            b.sumSq += sq[k];
            b.min = std::min(b.min, double(least[k]));
            b.max = std::max(b.max, double(most[k]));
        }
    }
}

template <int C, bool Packed24>
__attribute__((target("avx512f,avx512bw"))) int wide32Block(const uint8_t* data, int frames,
                                                            BlockSums* out) {
    static_assert(C == 1 || C == 2 || C == 4 || C == 8);
    constexpr int64_t kLaneValues = int64_t(kStatsBlockFrames) * C / 16;  // in a block
    static_assert(kLaneValues * 65535 <= INT32_MAX && kLaneValues <= (INT64_MAX >> 46));
    constexpr int framesPerPass = 16 / C;
    constexpr size_t kVectorBytes = Packed24 ? 48 : 64;
    const int passes = frames / framesPerPass;
    if (passes == 0) return 0;
    const __m512i low16 = _mm512_set1_epi32(0xFFFF), low32 = _mm512_set1_epi64(0xFFFFFFFF);
    const __m512i zero = _mm512_setzero_si512();
    __m512i mn = _mm512_set1_epi32(INT32_MAX), mx = _mm512_set1_epi32(INT32_MIN);
    __m512i sumLo = zero, sumHi = zero, evenLo = zero, evenHi = zero, oddLo = zero, oddHi = zero;
    const uint8_t* p = data;
    // 24-bit values sum whole in 32-bit lanes, 255 passes at a time.
    constexpr int kPassesPerSum = Packed24 ? INT32_MAX / 8388608 : INT32_MAX;
    for (int j = 0; j < passes;) {
        __m512i part = zero;
        for (const int end = std::min<int64_t>(passes, int64_t(j) + kPassesPerSum); j < end;
             ++j, p += kVectorBytes) {
            const __m512i v = load32x16<Packed24>(p);
            mn = _mm512_min_epi32(mn, v);
            mx = _mm512_max_epi32(mx, v);
            if constexpr (Packed24) {
                part = _mm512_add_epi32(part, v);
            } else {
                sumLo = _mm512_add_epi32(sumLo, _mm512_and_si512(v, low16));
                sumHi = _mm512_add_epi32(sumHi, _mm512_srai_epi32(v, 16));
            }
            const __m512i odd = _mm512_srli_epi64(v, 32);
            const __m512i sqEven = _mm512_mul_epi32(v, v), sqOdd = _mm512_mul_epi32(odd, odd);
            if constexpr (Packed24) {
                // Squares under 2^46: a block's fit 64 bits whole.
                evenLo = _mm512_add_epi64(evenLo, sqEven);
                oddLo = _mm512_add_epi64(oddLo, sqOdd);
            } else {
                evenLo = _mm512_add_epi64(evenLo, _mm512_and_si512(sqEven, low32));
                evenHi = _mm512_add_epi64(evenHi, _mm512_srli_epi64(sqEven, 32));
                oddLo = _mm512_add_epi64(oddLo, _mm512_and_si512(sqOdd, low32));
                oddHi = _mm512_add_epi64(oddHi, _mm512_srli_epi64(sqOdd, 32));
            }
        }
        if constexpr (Packed24) {
            sumLo = _mm512_add_epi32(sumLo, _mm512_and_si512(part, low16));
            sumHi = _mm512_add_epi32(sumHi, _mm512_srai_epi32(part, 16));
        }
    }
    Int32Lanes<16> l;
    _mm512_storeu_si512(l.lo, mn);
    _mm512_storeu_si512(l.hi, mx);
    _mm512_storeu_si512(l.sl, sumLo);
    _mm512_storeu_si512(l.sh, sumHi);
    _mm512_storeu_si512(l.el, evenLo);
    _mm512_storeu_si512(l.eh, evenHi);
    _mm512_storeu_si512(l.ol, oddLo);
    _mm512_storeu_si512(l.oh, oddHi);
    addInt32Lanes<C, Packed24>(l, int64_t(passes) * framesPerPass, out);
    return passes * framesPerPass;
}

// wide32Block with AVX2: 8 values a vector, the same sums (at most 16384
// values a lane).
template <bool Packed24>
__attribute__((target("avx2"), always_inline)) inline __m256i load32x8(const uint8_t* p) {
    if constexpr (Packed24) {
        // 12 bytes to each 128-bit lane (the upper ones by a masked load:
        // nothing past the 24 bytes of the 8 values is read); in each,
        // value k's three bytes to the top of 32-bit lane k.
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i second =
            _mm_maskload_epi32(reinterpret_cast<const int*>(p + 12), _mm_setr_epi32(-1, -1, -1, 0));
        const __m256i lanes = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
        const __m256i top = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,
                                             -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
        return _mm256_srai_epi32(_mm256_shuffle_epi8(lanes, top), 8);
    } else {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
}

template <int C, bool Packed24>
__attribute__((target("avx2"))) int wide32Block256(const uint8_t* data, int frames,
                                                   BlockSums* out) {
    static_assert(C == 1 || C == 2 || C == 4 || C == 8);
    constexpr int64_t kLaneValues = int64_t(kStatsBlockFrames) * C / 8;  // in a block
    static_assert(kLaneValues * 65535 <= INT32_MAX && kLaneValues <= (INT64_MAX >> 46));
    constexpr int framesPerPass = 8 / C;
    constexpr size_t kVectorBytes = Packed24 ? 24 : 32;
    const int passes = frames / framesPerPass;
    if (passes == 0) return 0;
    const __m256i low16 = _mm256_set1_epi32(0xFFFF), low32 = _mm256_set1_epi64x(0xFFFFFFFF);
    const __m256i zero = _mm256_setzero_si256();
    __m256i mn = _mm256_set1_epi32(INT32_MAX), mx = _mm256_set1_epi32(INT32_MIN);
    __m256i sumLo = zero, sumHi = zero, evenLo = zero, evenHi = zero, oddLo = zero, oddHi = zero;
    const uint8_t* p = data;
    constexpr int kPassesPerSum = Packed24 ? INT32_MAX / 8388608 : INT32_MAX;
    for (int j = 0; j < passes;) {
        __m256i part = zero;
        for (const int end = std::min<int64_t>(passes, int64_t(j) + kPassesPerSum); j < end;
             ++j, p += kVectorBytes) {
            const __m256i v = load32x8<Packed24>(p);
            mn = _mm256_min_epi32(mn, v);
            mx = _mm256_max_epi32(mx, v);
            if constexpr (Packed24) {
                part = _mm256_add_epi32(part, v);
            } else {
                sumLo = _mm256_add_epi32(sumLo, _mm256_and_si256(v, low16));
                sumHi = _mm256_add_epi32(sumHi, _mm256_srai_epi32(v, 16));
            }
            const __m256i odd = _mm256_srli_epi64(v, 32);
            const __m256i sqEven = _mm256_mul_epi32(v, v), sqOdd = _mm256_mul_epi32(odd, odd);
            if constexpr (Packed24) {
                evenLo = _mm256_add_epi64(evenLo, sqEven);
                oddLo = _mm256_add_epi64(oddLo, sqOdd);
            } else {
                evenLo = _mm256_add_epi64(evenLo, _mm256_and_si256(sqEven, low32));
                evenHi = _mm256_add_epi64(evenHi, _mm256_srli_epi64(sqEven, 32));
                oddLo = _mm256_add_epi64(oddLo, _mm256_and_si256(sqOdd, low32));
                oddHi = _mm256_add_epi64(oddHi, _mm256_srli_epi64(sqOdd, 32));
            }
        }
        if constexpr (Packed24) {
            sumLo = _mm256_add_epi32(sumLo, _mm256_and_si256(part, low16));
            sumHi = _mm256_add_epi32(sumHi, _mm256_srai_epi32(part, 16));
        }
    }
    Int32Lanes<8> l;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.lo), mn);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.hi), mx);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.sl), sumLo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.sh), sumHi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.el), evenLo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.eh), evenHi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.ol), oddLo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.oh), oddHi);
    addInt32Lanes<C, Packed24>(l, int64_t(passes) * framesPerPass, out);
    return passes * framesPerPass;
}

// periodic16Block with AVX-512: groups of G vectors of 32 lanes (lane i of
// vector v: channel (32 v + i) % C), each 128-bit quarter paired as in
// the AVX2 pass.
template <int C>
constexpr int kGroupVectors512 = C / std::gcd(32, C);

template <int C, bool Bytes, int V>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void periodicPosition512(
    const uint8_t* data, int groups, BlockSums* out) {
    constexpr size_t kVectorBytes = Bytes ? 32 : 64;
    constexpr size_t kGroupBytes = kGroupVectors512<C> * kVectorBytes;
    const __m512i zero = _mm512_setzero_si512();
    __m512i mn = _mm512_set1_epi16(INT16_MAX), mx = _mm512_set1_epi16(INT16_MIN);
    __m512i sum0 = zero, sum1 = zero, sqLo0 = zero, sqLo1 = zero, sqHi0 = zero, sqHi1 = zero;
    const uint8_t* p = data + V * kVectorBytes;
    int g = 0;
    for (; g + 2 <= groups; g += 2, p += 2 * kGroupBytes) {
        const __m512i a = load16x32<Bytes>(p), b = load16x32<Bytes>(p + kGroupBytes);
        mn = _mm512_min_epi16(mn, _mm512_min_epi16(a, b));
        mx = _mm512_max_epi16(mx, _mm512_max_epi16(a, b));
        addPairs512(sum0, sqLo0, sqHi0, _mm512_unpacklo_epi16(a, b));
        addPairs512(sum1, sqLo1, sqHi1, _mm512_unpackhi_epi16(a, b));
    }
    if (g < groups) {  // the last group of an odd count, paired with zeros
        const __m512i a = load16x32<Bytes>(p);
        mn = _mm512_min_epi16(mn, a);
        mx = _mm512_max_epi16(mx, a);
        addPairs512(sum0, sqLo0, sqHi0, _mm512_unpacklo_epi16(a, zero));
        addPairs512(sum1, sqLo1, sqHi1, _mm512_unpackhi_epi16(a, zero));
    }
    // 32-bit lane k of sum m holds value lane 8 (k / 4) + 4 m + k % 4; the
    // 64-bit lane j of sqLo 32-bit lane 4 (j / 2) + j % 2, of sqHi that + 2.
    int32_t s[32];
    uint64_t q[32];
    int16_t lo[32], hi[32];
    _mm512_storeu_si512(s, sum0);
    _mm512_storeu_si512(s + 16, sum1);
    _mm512_storeu_si512(q, sqLo0);
    _mm512_storeu_si512(q + 8, sqHi0);
    _mm512_storeu_si512(q + 16, sqLo1);
    _mm512_storeu_si512(q + 24, sqHi1);
    _mm512_storeu_si512(lo, mn);
    _mm512_storeu_si512(hi, mx);
    auto channelOf = [](int m, int k) { return (32 * V + 8 * (k / 4) + 4 * m + k % 4) % C; };
    for (int m = 0; m < 2; ++m) {
        for (int k = 0; k < 16; ++k) out[channelOf(m, k)].sum += s[16 * m + k];
        for (int j = 0; j < 8; ++j) {
            out[channelOf(m, 4 * (j / 2) + j % 2)].sumSq += q[16 * m + j];
            out[channelOf(m, 4 * (j / 2) + 2 + j % 2)].sumSq += q[16 * m + 8 + j];
        }
    }
    for (int i = 0; i < 32; ++i) {
        BlockSums& b = out[(32 * V + i) % C];
        b.min = std::min(b.min, double(lo[i]));
        b.max = std::max(b.max, double(hi[i]));
    }
}

template <int C, bool Bytes, int... V>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void periodicPositions512(
    const uint8_t* data, int groups, BlockSums* out, std::integer_sequence<int, V...>) {
    (periodicPosition512<C, Bytes, V>(data, groups, out), ...);
}

template <int C, bool Bytes = false>
__attribute__((target("avx512f,avx512bw"))) int periodic512Block(const uint8_t* data, int frames,
                                                                 BlockSums* out) {
    static_assert(C == 3 || C == 5 || C == 6 || C == 7);
    constexpr int G = kGroupVectors512<C>;
    constexpr int framesPerGroup = 32 * G / C;
    const int groups = frames / framesPerGroup;
    if (groups == 0) return 0;
    periodicPositions512<C, Bytes>(data, groups, out, std::make_integer_sequence<int, G>{});
    for (int k = 0; k < C; ++k) out[k].count += int64_t(groups) * framesPerGroup;
    return groups * framesPerGroup;
}

template <bool Bytes>
int periodic512Frames(const uint8_t* data, int frames, int channels, BlockSums* out) {
    switch (channels) {
        case 3:
            return periodic512Block<3, Bytes>(data, frames, out);
        case 5:
            return periodic512Block<5, Bytes>(data, frames, out);
        case 6:
            return periodic512Block<6, Bytes>(data, frames, out);
        case 7:
            return periodic512Block<7, Bytes>(data, frames, out);
        default:
            return -1;
    }
}

bool processorHasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

// Folds the whole passes of 1, 2, 4 or 8 channels with Kernel<C>; the
// frames folded, -1 for another channel count.
template <template <int> class Kernel>
int wideFrames(const uint8_t* data, int frames, int channels, BlockSums* out) {
    switch (channels) {
        case 1:
            return Kernel<1>::run(data, frames, out);
        case 2:
            return Kernel<2>::run(data, frames, out);
        case 4:
            return Kernel<4>::run(data, frames, out);
        case 8:
            return Kernel<8>::run(data, frames, out);
        default:
            return -1;
    }
}
template <int C>
struct Wide256 {
    static int run(const uint8_t* d, int f, BlockSums* o) { return wide16Block<C>(d, f, o); }
};
template <int C>
struct Wide512 {
    static int run(const uint8_t* d, int f, BlockSums* o) { return wide512Block<C>(d, f, o); }
};
template <int C>
struct Wide256Bytes {
    static int run(const uint8_t* d, int f, BlockSums* o) { return wide16Block<C, true>(d, f, o); }
};
template <int C>
struct Wide512Bytes {
    static int run(const uint8_t* d, int f, BlockSums* o) { return wide512Block<C, true>(d, f, o); }
};
template <int C>
struct Wide32 {
    static int run(const uint8_t* d, int f, BlockSums* o) { return wide32Block<C, false>(d, f, o); }
};
template <int C>
struct Wide24 {
    static int run(const uint8_t* d, int f, BlockSums* o) { return wide32Block<C, true>(d, f, o); }
};
template <int C>
struct Wide32x256 {
    static int run(const uint8_t* d, int f, BlockSums* o) {
        return wide32Block256<C, false>(d, f, o);
    }
};
template <int C>
struct Wide24x256 {
    static int run(const uint8_t* d, int f, BlockSums* o) {
        return wide32Block256<C, true>(d, f, o);
    }
};

// Float and double frames of 1, 2, 4 or 8 channels with AVX2 or AVX-512
// where the processor has them: lane i of vector m of a pass holds channel
// (L m + i) % C, L values a vector. What is no number is masked out of the
// sums and the count; the packed minimum and maximum pass it over. Floats
// widen to double, whose square is exact, so the fused multiply-add gives
// the square sums of a multiply and an add. Each vector of a pass has sums
// of its own (two at least, so that two chains of additions run side by
// side), added lane by lane at the end: within a lane in frame order. The
// sums are named variables, not arrays, so that they stay in registers
// whatever the optimiser unrolls.

// One vector's sums, stored: L lanes.
template <int L>
struct FloatLanes {
    double lo[L], hi[L], s[L], q[L];
    int64_t n[L];
};

template <int C, int L>
void addFloatLanes(const FloatLanes<L>* lanes, int vectors, BlockSums* out) {
    for (int m = 0; m < vectors; ++m)
        for (int i = 0; i < L; ++i) {
            BlockSums& b = out[(L * m + i) % C];
            const FloatLanes<L>& v = lanes[m];
            b.count += v.n[i];
            b.fsum += v.s[i];
            b.fsumSq += v.q[i];
            b.min = std::min(b.min, v.lo[i]);
            b.max = std::max(b.max, v.hi[i]);
        }
}

struct Float512Sums {
    __m512 mn, mx;
    __m512i cnt;
    __m512d sLo, sHi, qLo, qHi;
};

__attribute__((target("avx512f"), always_inline)) inline void startSums(Float512Sums& a) {
    a.mn = _mm512_set1_ps(std::numeric_limits<float>::infinity());
    a.mx = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    a.cnt = _mm512_setzero_si512();
    a.sLo = a.sHi = a.qLo = a.qHi = _mm512_setzero_pd();
}

__attribute__((target("avx512f"), always_inline)) inline void addVector(Float512Sums& a,
                                                                        const float* p) {
    const __m512 v = _mm512_loadu_ps(p);
    const __mmask16 ord = _mm512_cmp_ps_mask(v, v, _CMP_ORD_Q);
    a.mn = _mm512_min_ps(v, a.mn);
    a.mx = _mm512_max_ps(v, a.mx);
    a.cnt = _mm512_mask_sub_epi32(a.cnt, ord, a.cnt, _mm512_set1_epi32(-1));
    // Each half widened from memory again: a load is cheaper than moving
    // the upper half down.
    const __m512d lo = _mm512_maskz_cvtps_pd(__mmask8(ord), _mm256_loadu_ps(p));
    const __m512d hi = _mm512_maskz_cvtps_pd(__mmask8(ord >> 8), _mm256_loadu_ps(p + 8));
    a.sLo = _mm512_add_pd(a.sLo, lo);
    a.sHi = _mm512_add_pd(a.sHi, hi);
    a.qLo = _mm512_fmadd_pd(lo, lo, a.qLo);
    a.qHi = _mm512_fmadd_pd(hi, hi, a.qHi);
}

// Double lane j of sLo holds float lane j, of sHi float lane 8 + j.
__attribute__((target("avx512f"), always_inline)) inline void storeSums(const Float512Sums& a,
                                                                        FloatLanes<16>& l) {
    float lo[16], hi[16];
    int32_t n[16];
    _mm512_storeu_ps(lo, a.mn);
    _mm512_storeu_ps(hi, a.mx);
    _mm512_storeu_si512(n, a.cnt);
    _mm512_storeu_pd(l.s, a.sLo);
    _mm512_storeu_pd(l.s + 8, a.sHi);
    _mm512_storeu_pd(l.q, a.qLo);
    _mm512_storeu_pd(l.q + 8, a.qHi);
    for (int i = 0; i < 16; ++i) {
        l.lo[i] = lo[i];
        l.hi[i] = hi[i];
        l.n[i] = n[i];
    }
}

template <int C>
__attribute__((target("avx512f"))) int wideFloat512Block(const uint8_t* data, int frames,
                                                         BlockSums* out) {
    static_assert(C == 1 || C == 2 || C == 4 || C == 8);
    constexpr int framesPerPass = 32 / C;  // two vectors
    const int passes = frames / framesPerPass;
    if (passes == 0) return 0;
    Float512Sums a, b;
    startSums(a);
    startSums(b);
    const auto* p = reinterpret_cast<const float*>(data);
    for (int j = 0; j < passes; ++j, p += 32) {
        addVector(a, p);
        addVector(b, p + 16);
    }
    FloatLanes<16> lanes[2];
    storeSums(a, lanes[0]);
    storeSums(b, lanes[1]);
    addFloatLanes<C>(lanes, 2, out);
    return passes * framesPerPass;
}

struct Double512Sums {
    __m512d mn, mx, s, q;
    __m512i cnt;
};

__attribute__((target("avx512f"), always_inline)) inline void startSums(Double512Sums& a) {
    a.mn = _mm512_set1_pd(std::numeric_limits<double>::infinity());
    a.mx = _mm512_set1_pd(-std::numeric_limits<double>::infinity());
    a.s = a.q = _mm512_setzero_pd();
    a.cnt = _mm512_setzero_si512();
}

__attribute__((target("avx512f"), always_inline)) inline void addVector(Double512Sums& a,
                                                                        const double* p) {
    const __m512d v = _mm512_loadu_pd(p);
    const __mmask8 ord = _mm512_cmp_pd_mask(v, v, _CMP_ORD_Q);
    const __m512d z = _mm512_maskz_mov_pd(ord, v);
    a.mn = _mm512_min_pd(v, a.mn);
    a.mx = _mm512_max_pd(v, a.mx);
    a.cnt = _mm512_mask_sub_epi64(a.cnt, ord, a.cnt, _mm512_set1_epi64(-1));
    a.s = _mm512_add_pd(a.s, z);
    a.q = _mm512_fmadd_pd(z, z, a.q);
}

__attribute__((target("avx512f"), always_inline)) inline void storeSums(const Double512Sums& a,
                                                                        FloatLanes<8>& l) {
    _mm512_storeu_pd(l.lo, a.mn);
    _mm512_storeu_pd(l.hi, a.mx);
    _mm512_storeu_pd(l.s, a.s);
    _mm512_storeu_pd(l.q, a.q);
    _mm512_storeu_si512(l.n, a.cnt);
}

template <int C>
__attribute__((target("avx512f"))) int wideDouble512Block(const uint8_t* data, int frames,
                                                          BlockSums* out) {
    static_assert(C == 1 || C == 2 || C == 4 || C == 8);
    constexpr int framesPerPass = 16 / C;
    const int passes = frames / framesPerPass;
    if (passes == 0) return 0;
    Double512Sums a, b;
    startSums(a);
    startSums(b);
    const auto* p = reinterpret_cast<const double*>(data);
    for (int j = 0; j < passes; ++j, p += 16) {
        addVector(a, p);
        addVector(b, p + 8);
    }
    FloatLanes<8> lanes[2];
    storeSums(a, lanes[0]);
    storeSums(b, lanes[1]);
    addFloatLanes<C>(lanes, 2, out);
    return passes * framesPerPass;
}

struct Float256Sums {
    __m256 mn, mx;
    __m256i cnt;
    __m256d sLo, sHi, qLo, qHi;
};

__attribute__((target("avx2"), always_inline)) inline void startSums(Float256Sums& a) {
    a.mn = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    a.mx = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    a.cnt = _mm256_setzero_si256();
    a.sLo = a.sHi = a.qLo = a.qHi = _mm256_setzero_pd();
}

__attribute__((target("avx2"), always_inline)) inline void addVector(Float256Sums& a,
                                                                     const float* p) {
    const __m256 v = _mm256_loadu_ps(p);
    const __m256 ord = _mm256_cmp_ps(v, v, _CMP_ORD_Q);
    const __m256 z = _mm256_and_ps(v, ord);
    a.mn = _mm256_min_ps(v, a.mn);
    a.mx = _mm256_max_ps(v, a.mx);
    a.cnt = _mm256_sub_epi32(a.cnt, _mm256_castps_si256(ord));
    const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(z));
    const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(z, 1));
    a.sLo = _mm256_add_pd(a.sLo, lo);
    a.sHi = _mm256_add_pd(a.sHi, hi);
    a.qLo = _mm256_add_pd(a.qLo, _mm256_mul_pd(lo, lo));
    a.qHi = _mm256_add_pd(a.qHi, _mm256_mul_pd(hi, hi));
}

__attribute__((target("avx2"), always_inline)) inline void storeSums(const Float256Sums& a,
                                                                     FloatLanes<8>& l) {
    float lo[8], hi[8];
    int32_t n[8];
    _mm256_storeu_ps(lo, a.mn);
    _mm256_storeu_ps(hi, a.mx);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(n), a.cnt);
    _mm256_storeu_pd(l.s, a.sLo);
    _mm256_storeu_pd(l.s + 4, a.sHi);
    _mm256_storeu_pd(l.q, a.qLo);
    _mm256_storeu_pd(l.q + 4, a.qHi);
    for (int i = 0; i < 8; ++i) {
        l.lo[i] = lo[i];
        l.hi[i] = hi[i];
        l.n[i] = n[i];
    }
}

template <int C>
__attribute__((target("avx2"))) int wideFloat256Block(const uint8_t* data, int frames,
                                                      BlockSums* out) {
    static_assert(C == 1 || C == 2 || C == 4 || C == 8);
    constexpr int framesPerPass = 16 / C;
    const int passes = frames / framesPerPass;
    if (passes == 0) return 0;
    Float256Sums a, b;
    startSums(a);
    startSums(b);
    const auto* p = reinterpret_cast<const float*>(data);
    for (int j = 0; j < passes; ++j, p += 16) {
        addVector(a, p);
        addVector(b, p + 8);
    }
    FloatLanes<8> lanes[2];
    storeSums(a, lanes[0]);
    storeSums(b, lanes[1]);
    addFloatLanes<C>(lanes, 2, out);
    return passes * framesPerPass;
}

struct Double256Sums {
    __m256d mn, mx, s, q;
    __m256i cnt;
};

__attribute__((target("avx2"), always_inline)) inline void startSums(Double256Sums& a) {
    a.mn = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    a.mx = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
    a.s = a.q = _mm256_setzero_pd();
    a.cnt = _mm256_setzero_si256();
}

__attribute__((target("avx2"), always_inline)) inline void addVector(Double256Sums& a,
                                                                     const double* p) {
    const __m256d v = _mm256_loadu_pd(p);
    const __m256d ord = _mm256_cmp_pd(v, v, _CMP_ORD_Q);
    const __m256d z = _mm256_and_pd(v, ord);
    a.mn = _mm256_min_pd(v, a.mn);
    a.mx = _mm256_max_pd(v, a.mx);
    a.cnt = _mm256_sub_epi64(a.cnt, _mm256_castpd_si256(ord));
    a.s = _mm256_add_pd(a.s, z);
    a.q = _mm256_add_pd(a.q, _mm256_mul_pd(z, z));
}

__attribute__((target("avx2"), always_inline)) inline void storeSums(const Double256Sums& a,
                                                                     FloatLanes<4>& l) {
    _mm256_storeu_pd(l.lo, a.mn);
    _mm256_storeu_pd(l.hi, a.mx);
    _mm256_storeu_pd(l.s, a.s);
    _mm256_storeu_pd(l.q, a.q);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.n), a.cnt);
}

// Two frames of 8 channels a pass (four vectors), else two vectors.
template <int C>
__attribute__((target("avx2"))) int wideDouble256Block(const uint8_t* data, int frames,
                                                       BlockSums* out) {
    static_assert(C == 1 || C == 2 || C == 4 || C == 8);
    constexpr int M = C == 8 ? 4 : 2;
    constexpr int framesPerPass = 4 * M / C;
    const int passes = frames / framesPerPass;
    if (passes == 0) return 0;
    Double256Sums a, b, c, d;
    startSums(a);
    startSums(b);
    startSums(c);
    startSums(d);
    const auto* p = reinterpret_cast<const double*>(data);
    for (int j = 0; j < passes; ++j, p += 4 * M) {
        addVector(a, p);
        addVector(b, p + 4);
        if constexpr (M == 4) {
            addVector(c, p + 8);
            addVector(d, p + 12);
        }
    }
    FloatLanes<4> lanes[4];
    storeSums(a, lanes[0]);
    storeSums(b, lanes[1]);
    storeSums(c, lanes[2]);
    storeSums(d, lanes[3]);
    addFloatLanes<C>(lanes, M, out);
    return passes * framesPerPass;
}

template <int C>
struct WideFloat512 {
    static int run(const uint8_t* d, int f, BlockSums* o) { return wideFloat512Block<C>(d, f, o); }
};
template <int C>
struct WideDouble512 {
    static int run(const uint8_t* d, int f, BlockSums* o) { return wideDouble512Block<C>(d, f, o); }
};
template <int C>
struct WideFloat256 {
    static int run(const uint8_t* d, int f, BlockSums* o) { return wideFloat256Block<C>(d, f, o); }
};
template <int C>
struct WideDouble256 {
    static int run(const uint8_t* d, int f, BlockSums* o) { return wideDouble256Block<C>(d, f, o); }
};

#endif

#if defined(__SSE2__)

// Float frames of 1, 2, 4 or 8 channels (doubles: 1, 2, 4, 8), packed:
// lane i of vector m of a pass holds channel (L m + i) % C, L values a
// vector; what is no number is masked out of the sums and the count, and
// the packed minimum and maximum pass it over (they keep their second
// operand when the first is no number). Sums in double, lane by lane, in
// frame order. Returns the frames folded (whole passes).
template <int C>
int packedFloatBlock(const uint8_t* data, int frames, BlockSums* out) {
    constexpr int P = C >= 4 ? C / 4 : 1;
    constexpr int framesPerPass = 4 * P / C;
    const int passes = frames / framesPerPass;
    if (passes == 0) return 0;
    const float inf = std::numeric_limits<float>::infinity();
    __m128 mn[P], mx[P];
    __m128i cnt[P];
    __m128d sLo[P], sHi[P], qLo[P], qHi[P];
    for (int m = 0; m < P; ++m) {
        mn[m] = _mm_set1_ps(inf);
        mx[m] = _mm_set1_ps(-inf);
        cnt[m] = _mm_setzero_si128();
        sLo[m] = sHi[m] = qLo[m] = qHi[m] = _mm_setzero_pd();
    }
    const auto* p = reinterpret_cast<const float*>(data);
    for (int j = 0; j < passes; ++j, p += 4 * P)
        for (int m = 0; m < P; ++m) {
            const __m128 v = _mm_loadu_ps(p + 4 * m);
            const __m128 ord = _mm_cmpord_ps(v, v);
            const __m128 z = _mm_and_ps(v, ord);
            mn[m] = _mm_min_ps(v, mn[m]);
            mx[m] = _mm_max_ps(v, mx[m]);
            cnt[m] = _mm_sub_epi32(cnt[m], _mm_castps_si128(ord));
            const __m128d lo = _mm_cvtps_pd(z), hi = _mm_cvtps_pd(_mm_movehl_ps(z, z));
            sLo[m] = _mm_add_pd(sLo[m], lo);
            sHi[m] = _mm_add_pd(sHi[m], hi);
            qLo[m] = _mm_add_pd(qLo[m], _mm_mul_pd(lo, lo));
            qHi[m] = _mm_add_pd(qHi[m], _mm_mul_pd(hi, hi));
        }
    for (int m = 0; m < P; ++m) {
        float lo[4], hi[4];
        int32_t n[4];
        double s[4], q[4];
        _mm_storeu_ps(lo, mn[m]);
        _mm_storeu_ps(hi, mx[m]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(n), cnt[m]);
        _mm_storeu_pd(s, sLo[m]);
        _mm_storeu_pd(s + 2, sHi[m]);
        _mm_storeu_pd(q, qLo[m]);
        _mm_storeu_pd(q + 2, qHi[m]);
        for (int i = 0; i < 4; ++i) {
            BlockSums& b = out[(4 * m + i) % C];
            b.count += n[i];
            b.fsum += s[i];
            b.fsumSq += q[i];
            if (n[i] > 0) {
                b.min = std::min(b.min, double(lo[i]));
                b.max = std::max(b.max, double(hi[i]));
            }
        }
    }
    return passes * framesPerPass;
}

template <int C>
int packedDoubleBlock(const uint8_t* data, int frames, BlockSums* out) {
    constexpr int P = C >= 2 ? C / 2 : 1;
    constexpr int framesPerPass = 2 * P / C;
    const int passes = frames / framesPerPass;
    if (passes == 0) return 0;
    const double inf = std::numeric_limits<double>::infinity();
    __m128d mn[P], mx[P], s[P], q[P];
    __m128i cnt[P];
    for (int m = 0; m < P; ++m) {
        mn[m] = _mm_set1_pd(inf);
        mx[m] = _mm_set1_pd(-inf);
        s[m] = q[m] = _mm_setzero_pd();
        cnt[m] = _mm_setzero_si128();
    }
    const auto* p = reinterpret_cast<const double*>(data);
    for (int j = 0; j < passes; ++j, p += 2 * P)
        for (int m = 0; m < P; ++m) {
            const __m128d v = _mm_loadu_pd(p + 2 * m);
            const __m128d ord = _mm_cmpord_pd(v, v);
            const __m128d z = _mm_and_pd(v, ord);
            mn[m] = _mm_min_pd(v, mn[m]);
            mx[m] = _mm_max_pd(v, mx[m]);
            cnt[m] = _mm_sub_epi64(cnt[m], _mm_castpd_si128(ord));
            s[m] = _mm_add_pd(s[m], z);
            q[m] = _mm_add_pd(q[m], _mm_mul_pd(z, z));
        }
    for (int m = 0; m < P; ++m) {
        double lo[2], hi[2], sum[2], sq[2];
        int64_t n[2];
        _mm_storeu_pd(lo, mn[m]);
        _mm_storeu_pd(hi, mx[m]);
        _mm_storeu_pd(sum, s[m]);
        _mm_storeu_pd(sq, q[m]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(n), cnt[m]);
        for (int i = 0; i < 2; ++i) {
            BlockSums& b = out[(2 * m + i) % C];
            b.count += n[i];
            b.fsum += sum[i];
            b.fsumSq += sq[i];
            if (n[i] > 0) {
                b.min = std::min(b.min, lo[i]);
                b.max = std::max(b.max, hi[i]);
            }
        }
    }
    return passes * framesPerPass;
}

template <int C>
struct PackedFloat {
    static int run(const uint8_t* d, int f, BlockSums* o) { return packedFloatBlock<C>(d, f, o); }
};
template <int C>
struct PackedDouble {
    static int run(const uint8_t* d, int f, BlockSums* o) { return packedDoubleBlock<C>(d, f, o); }
};

// Kernel<C> for 1, 2, 4 or 8 channels; -1 for another count.
template <template <int> class Kernel>
int packedFrames(const uint8_t* data, int frames, int channels, BlockSums* out) {
    switch (channels) {
        case 1:
            return Kernel<1>::run(data, frames, out);
        case 2:
            return Kernel<2>::run(data, frames, out);
        case 4:
            return Kernel<4>::run(data, frames, out);
        case 8:
            return Kernel<8>::run(data, frames, out);
        default:
            return -1;
    }
}
struct FloatKernels {
    static int run(const uint8_t* d, int f, int c, BlockSums* o) {
        return packedFrames<PackedFloat>(d, f, c, o);
    }
};
struct DoubleKernels {
    static int run(const uint8_t* d, int f, int c, BlockSums* o) {
        return packedFrames<PackedDouble>(d, f, c, o);
    }
};

#endif

// An 8-bit block widened to 16 bits (the same values), for the 16-bit
// kernels and the count of clipped values.
void widenBytes(const uint8_t* data, int n, int16_t* to) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(b, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), _mm_unpackhi_epi8(b, zero));
    }
#endif
    for (; i < n; ++i) to[i] = data[i];
}

// Folds one block into out; true when it left the block widened in scratch
// (8-bit frames through the SSE2 kernels).
template <class T>
bool kernelBlock(const uint8_t* data, int frames, int channels, int width, BlockSums* out,
                 int16_t* scratch) {
    const bool packed = channels == 1 || channels == 2 || channels == 4 || channels == 8;
    // 8-bit frames of the channel counts the 16-bit kernels serve fold
    // there: widened as the wide kernels load them, else into scratch.
    if constexpr (std::is_same_v<T, uint8_t>) {
#if defined(__x86_64__)
        int done = -1;
        if (width >= 512 && processorHasAvx512()) {
            if (channels == 1)
                done = bytes512Block<1>(data, frames, out);
            else if (channels == 2)
                done = bytes512Block<2>(data, frames, out);
            else
                done = wideFrames<Wide512Bytes>(data, frames, channels, out);
        } else if (width >= 256 && processorHasAvx2()) {
            done = wideFrames<Wide256Bytes>(data, frames, channels, out);
        }
        if (done < 0 && width >= 512 && processorHasAvx512())
            done = periodic512Frames<true>(data, frames, channels, out);
        else if (done < 0 && width >= 256 && processorHasAvx2())
            done = periodicFrames<true>(data, frames, channels, out);
        if (done >= 0) {
            scalarBlock<T>(data + size_t(done) * size_t(channels), frames - done, channels, out);
            return false;
        }
#endif
        if (scratch && packed) {
            widenBytes(data, frames * channels, scratch);
            kernelBlock<int16_t>(reinterpret_cast<const uint8_t*>(scratch), frames, channels, width,
                                 out, nullptr);
            return true;
        }
    }
#if defined(__x86_64__)
    if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, float> ||
                  std::is_same_v<T, double>) {
        int done = -1;
        const bool wide512 = width >= 512 && processorHasAvx512();
        const bool wide256 = !wide512 && width >= 256 && processorHasAvx2();
        if constexpr (std::is_same_v<T, int16_t>) {
            if (wide512) done = wideFrames<Wide512>(data, frames, channels, out);
            if (wide256) done = wideFrames<Wide256>(data, frames, channels, out);
            if (done < 0 && (wide512 || wide256)) {
                const int groups = wide512 ? periodic512Frames<false>(data, frames, channels, out)
                                           : periodicFrames<false>(data, frames, channels, out);
                if (groups >= 0) {
                    scalarBlock<T>(data + size_t(groups) * size_t(channels) * kStored<T>,
                                   frames - groups, channels, out);
                    return false;
                }
            }
        } else if constexpr (std::is_same_v<T, float>) {
            if (wide512) done = wideFrames<WideFloat512>(data, frames, channels, out);
            if (wide256) done = wideFrames<WideFloat256>(data, frames, channels, out);
        } else {
            if (wide512) done = wideFrames<WideDouble512>(data, frames, channels, out);
            if (wide256) done = wideFrames<WideDouble256>(data, frames, channels, out);
        }
        if (done >= 0) {
            data += size_t(done) * size_t(channels) * kStored<T>;
            frames -= done;
        }
    }
    if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, Int24>) {
        int done = -1;
        constexpr bool packed = std::is_same_v<T, Int24>;
        if (width >= 512 && processorHasAvx512())
            done = packed ? wideFrames<Wide24>(data, frames, channels, out)
                          : wideFrames<Wide32>(data, frames, channels, out);
        else if (width >= 256 && processorHasAvx2())
            done = packed ? wideFrames<Wide24x256>(data, frames, channels, out)
                          : wideFrames<Wide32x256>(data, frames, channels, out);
        if (done >= 0) {
            scalarBlock<T>(data + size_t(done) * size_t(channels) * kStored<T>, frames - done,
                           channels, out);
            return false;
        }
    }
#endif
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, int16_t>) {
        int done = -1;
        switch (channels) {
            case 1:
                done = packed16Block<1>(data, frames, out);
                break;
            case 2:
                done = packed16Block<2>(data, frames, out);
                break;
            case 4:
                done = packed16Block<4>(data, frames, out);
                break;
            case 8:
                done = packed16Block<8>(data, frames, out);
                break;
            default:
                break;
        }
        if (done >= 0) {
            scalarBlock<T>(data + size_t(done) * size_t(channels) * kStored<T>, frames - done,
                           channels, out);
            return false;
        }
    }
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        using Kernel = std::conditional_t<std::is_same_v<T, float>, FloatKernels, DoubleKernels>;
        const int done = Kernel::run(data, frames, channels, out);
        if (done >= 0) {
            scalarBlock<T>(data + size_t(done) * size_t(channels) * kStored<T>, frames - done,
                           channels, out);
            return false;
        }
    }
#endif
    (void)packed;
    scalarBlock<T>(data, frames, channels, out);
    return false;
}

// The values at lo or hi, counted per channel into counts over frames
// frames of 1, 2, 4 or 8 channels of 16-bit values (at most a block: the
// lanes' 16-bit counts cannot overflow); false for other channel counts.
#if defined(__x86_64__)
// The 256-bit vectors of countExtremes16 (lane i: channel i % channels);
// returns the values counted.
__attribute__((target("avx2"))) int countExtremesAvx2(const int16_t* v, int n, int channels,
                                                      int16_t lo, int16_t hi, int64_t* counts) {
    const __m256i low = _mm256_set1_epi16(lo), high = _mm256_set1_epi16(hi);
    __m256i lanes = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
        lanes = _mm256_sub_epi16(
            lanes, _mm256_or_si256(_mm256_cmpeq_epi16(x, low), _mm256_cmpeq_epi16(x, high)));
    }
    uint16_t c[16];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(c), lanes);
    for (int k = 0; k < 16; ++k) counts[k % channels] += c[k];
    return i;
}
#endif

#if defined(__x86_64__)
// The same for 3, 5, 6 or 7 channels: each vector of a group (lane i of
// vector V: channel (16 V + i) % C) counted apart over the groups, at
// most 2^11 values a lane in a block.
template <int C, int V>
__attribute__((target("avx2"), always_inline)) inline void countPositionExtremes(
    const int16_t* v, int groups, __m256i low, __m256i high, int64_t* counts) {
    __m256i lanes = _mm256_setzero_si256();
    const int16_t* p = v + 16 * V;
    for (int g = 0; g < groups; ++g, p += 16 * kGroupVectors<C>) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        lanes = _mm256_sub_epi16(
            lanes, _mm256_or_si256(_mm256_cmpeq_epi16(x, low), _mm256_cmpeq_epi16(x, high)));
    }
    uint16_t c[16];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(c), lanes);
    for (int k = 0; k < 16; ++k) counts[(16 * V + k) % C] += c[k];
}

template <int C, int... V>
__attribute__((target("avx2"), always_inline)) inline void countPositionsExtremes(
    const int16_t* v, int groups, __m256i low, __m256i high, int64_t* counts,
    std::integer_sequence<int, V...>) {
    (countPositionExtremes<C, V>(v, groups, low, high, counts), ...);
}

// Returns the values counted (whole groups).
template <int C>
__attribute__((target("avx2"))) int countExtremesPeriodic(const int16_t* v, int n, int16_t lo,
                                                          int16_t hi, int64_t* counts) {
    constexpr int G = kGroupVectors<C>;
    const int groups = n / (16 * G);
    countPositionsExtremes<C>(v, groups, _mm256_set1_epi16(lo), _mm256_set1_epi16(hi), counts,
                              std::make_integer_sequence<int, G>{});
    return groups * 16 * G;
}
#endif

#if defined(__x86_64__)
// The same with AVX-512: 32 lanes of 16-bit values (at most 2^15 values a
// lane, the 16-bit counts of an 8-bit block among them).
__attribute__((target("avx512f,avx512bw"))) int countExtremes512(const int16_t* v, int n,
                                                                 int channels, int16_t lo,
                                                                 int16_t hi, int64_t* counts) {
    const __m512i low = _mm512_set1_epi16(lo), high = _mm512_set1_epi16(hi);
    const __m512i minusOne = _mm512_set1_epi16(-1);
    __m512i lanes = _mm512_setzero_si512();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i x = _mm512_loadu_si512(v + i);
        const __mmask32 at = _mm512_cmpeq_epi16_mask(x, low) | _mm512_cmpeq_epi16_mask(x, high);
        lanes = _mm512_mask_sub_epi16(lanes, at, lanes, minusOne);
    }
    uint16_t c[32];
    _mm512_storeu_si512(c, lanes);
    for (int k = 0; k < 32; ++k) counts[k % channels] += c[k];
    return i;
}

// The same for 3, 5, 6 or 7 channels, each vector of a group of 32 lanes
// (lane i of vector V: channel (32 V + i) % C) counted apart.
template <int C, int V>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void countPositionExtremes512(
    const int16_t* v, int groups, __m512i low, __m512i high, int64_t* counts) {
    const __m512i minusOne = _mm512_set1_epi16(-1);
    __m512i lanes = _mm512_setzero_si512();
    const int16_t* p = v + 32 * V;
    for (int g = 0; g < groups; ++g, p += 32 * kGroupVectors512<C>) {
        const __m512i x = _mm512_loadu_si512(p);
        const __mmask32 at = _mm512_cmpeq_epi16_mask(x, low) | _mm512_cmpeq_epi16_mask(x, high);
        lanes = _mm512_mask_sub_epi16(lanes, at, lanes, minusOne);
    }
    uint16_t c[32];
    _mm512_storeu_si512(c, lanes);
    for (int k = 0; k < 32; ++k) counts[(32 * V + k) % C] += c[k];
}

template <int C, int... V>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void countPositionsExtremes512(
    const int16_t* v, int groups, __m512i low, __m512i high, int64_t* counts,
    std::integer_sequence<int, V...>) {
    (countPositionExtremes512<C, V>(v, groups, low, high, counts), ...);
}

template <int C>
__attribute__((target("avx512f,avx512bw"))) int countExtremesPeriodic512(const int16_t* v, int n,
                                                                         int16_t lo, int16_t hi,
                                                                         int64_t* counts) {
    constexpr int G = kGroupVectors512<C>;
    const int groups = n / (32 * G);
    countPositionsExtremes512<C>(v, groups, _mm512_set1_epi16(lo), _mm512_set1_epi16(hi), counts,
                                 std::make_integer_sequence<int, G>{});
    return groups * 32 * G;
}

// 8-bit values at lo or hi, counted straight from the bytes with AVX-512:
// the lanes of each channel (lane i: channel i % C) picked out of each
// vector's mask of matches and counted.
template <int C>
__attribute__((target("avx512f,avx512bw,popcnt"))) int countExtremesBytes512(const uint8_t* v,
                                                                             int n, uint8_t lo,
                                                                             uint8_t hi,
                                                                             int64_t* counts) {
    const __m512i low = _mm512_set1_epi8(char(lo)), high = _mm512_set1_epi8(char(hi));
    constexpr uint64_t kLanes = C == 1   ? ~uint64_t(0)
                                : C == 2 ? 0x5555555555555555
                                : C == 4 ? 0x1111111111111111
                                         : 0x0101010101010101;  // channel 0's
    int64_t c[C] = {};
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i x = _mm512_loadu_si512(v + i);
        const uint64_t at = _mm512_cmpeq_epi8_mask(x, low) | _mm512_cmpeq_epi8_mask(x, high);
        for (int k = 0; k < C; ++k) c[k] += __builtin_popcountll(at & (kLanes << k));
    }
    for (int k = 0; k < C; ++k) counts[k] += c[k];
    return i;
}

bool countExtremesBytes(const uint8_t* v, int frames, int channels, uint8_t lo, uint8_t hi,
                        int64_t* counts) {
    const int n = frames * channels;
    int i = 0;
    switch (channels) {
        case 1:
            i = countExtremesBytes512<1>(v, n, lo, hi, counts);
            break;
        case 2:
            i = countExtremesBytes512<2>(v, n, lo, hi, counts);
            break;
        case 4:
            i = countExtremesBytes512<4>(v, n, lo, hi, counts);
            break;
        case 8:
            i = countExtremesBytes512<8>(v, n, lo, hi, counts);
            break;
        default:
            return false;
    }
    for (; i < n; ++i) counts[i % channels] += v[i] == lo || v[i] == hi;
    return true;
}
#endif

bool countExtremes16(const int16_t* v, int frames, int channels, int16_t lo, int16_t hi,
                     int64_t* counts, int width) {
    const int n = frames * channels;
    int i = 0;
#if defined(__x86_64__)
    if (channels == 3 || channels == 5 || channels == 6 || channels == 7) {
        if (width >= 512 && processorHasAvx512()) {
            if (channels == 3) i = countExtremesPeriodic512<3>(v, n, lo, hi, counts);
            if (channels == 5) i = countExtremesPeriodic512<5>(v, n, lo, hi, counts);
            if (channels == 6) i = countExtremesPeriodic512<6>(v, n, lo, hi, counts);
            if (channels == 7) i = countExtremesPeriodic512<7>(v, n, lo, hi, counts);
        } else {
            if (width < 256 || !processorHasAvx2()) return false;
            if (channels == 3) i = countExtremesPeriodic<3>(v, n, lo, hi, counts);
            if (channels == 5) i = countExtremesPeriodic<5>(v, n, lo, hi, counts);
            if (channels == 6) i = countExtremesPeriodic<6>(v, n, lo, hi, counts);
            if (channels == 7) i = countExtremesPeriodic<7>(v, n, lo, hi, counts);
        }
        for (; i < n; ++i) counts[i % channels] += v[i] == lo || v[i] == hi;
        return true;
    }
#endif
    if (channels != 1 && channels != 2 && channels != 4 && channels != 8) return false;
#if defined(__x86_64__)
    if (width >= 512 && processorHasAvx512())
        i = countExtremes512(v, n, channels, lo, hi, counts);
    else if (width >= 256 && processorHasAvx2())
        i = countExtremesAvx2(v, n, channels, lo, hi, counts);
#endif
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(lo), high = _mm_set1_epi16(hi);
    __m128i lanes = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        lanes =
            _mm_sub_epi16(lanes, _mm_or_si128(_mm_cmpeq_epi16(x, low), _mm_cmpeq_epi16(x, high)));
    }
    uint16_t c[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c), lanes);
    for (int k = 0; k < 8; ++k) counts[k % channels] += c[k];
#endif
    for (; i < n; ++i) counts[i % channels] += v[i] == lo || v[i] == hi;
    return true;
}

template <class T>
constexpr double typeMax() {
    if constexpr (std::is_same_v<T, Int24>)
        return 8388607.0 / 256;
    else if constexpr (std::is_integral_v<T>)
        return double(std::numeric_limits<T>::max());
    else
        return 1.0;
}
template <class T>
constexpr double typeMin() {
    if constexpr (std::is_same_v<T, Int24>)
        return -8388608.0 / 256;
    else if constexpr (std::is_integral_v<T>)
        return double(std::numeric_limits<T>::lowest());
    else
        return -1.0;
}

// The clipped values of float, double, 32-bit and packed 24-bit frames of
// 1, 2, 4 or 8 channels, counted per channel into counts, packed where the
// processor has the vectors (lane i: channel i % channels), the rest one
// at a time; false for other channel counts. Floats clip at or past +-1
// (what is no number does not), integers at their extremes.
#if defined(__x86_64__)
template <class T>
__attribute__((target("avx512f,avx512bw"))) int countClipped512(const uint8_t* data, int n,
                                                                int channels, int64_t* counts) {
    constexpr int L = std::is_same_v<T, double> ? 8 : 16;
    const __m512i minusOne = _mm512_set1_epi32(-1);
    __m512i lanes = _mm512_setzero_si512();
    int i = 0;
    for (; i + L <= n; i += L) {
        const uint8_t* p = data + size_t(i) * kStored<T>;
        __mmask16 at;
        if constexpr (std::is_same_v<T, float>) {
            at = _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_loadu_ps(p)), _mm512_set1_ps(1.0f),
                                    _CMP_GE_OQ);
        } else if constexpr (std::is_same_v<T, double>) {
            at = _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_loadu_pd(p)), _mm512_set1_pd(1.0),
                                    _CMP_GE_OQ);
        } else {
            constexpr bool packed = std::is_same_v<T, Int24>;
            const __m512i v = load32x16<packed>(p);
            at = _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32(packed ? -8388608 : INT32_MIN)) |
                 _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32(packed ? 8388607 : INT32_MAX));
        }
        lanes = _mm512_mask_sub_epi32(lanes, at, lanes, minusOne);
    }
    int32_t c[16];
    _mm512_storeu_si512(c, lanes);
    for (int k = 0; k < L; ++k) counts[k % channels] += c[k];
    return i;
}

// The same with AVX2 (doubles of up to 4 channels).
template <class T>
__attribute__((target("avx2"))) int countClipped256(const uint8_t* data, int n, int channels,
                                                    int64_t* counts) {
    constexpr int L = std::is_same_v<T, double> ? 4 : 8;
    if (L % channels != 0) return 0;
    __m256i lanes = _mm256_setzero_si256();
    int i = 0;
    for (; i + L <= n; i += L) {
        const uint8_t* p = data + size_t(i) * kStored<T>;
        if constexpr (std::is_same_v<T, float>) {
            const __m256 a = _mm256_andnot_ps(_mm256_set1_ps(-0.0f),
                                              _mm256_loadu_ps(reinterpret_cast<const float*>(p)));
            const __m256 at = _mm256_cmp_ps(a, _mm256_set1_ps(1.0f), _CMP_GE_OQ);
            lanes = _mm256_sub_epi32(lanes, _mm256_castps_si256(at));
        } else if constexpr (!std::is_same_v<T, double>) {
            constexpr bool packed = std::is_same_v<T, Int24>;
            const __m256i v = load32x8<packed>(p);
            const __m256i at = _mm256_or_si256(
                _mm256_cmpeq_epi32(v, _mm256_set1_epi32(packed ? -8388608 : INT32_MIN)),
                _mm256_cmpeq_epi32(v, _mm256_set1_epi32(packed ? 8388607 : INT32_MAX)));
            lanes = _mm256_sub_epi32(lanes, at);
        } else {
            const __m256d a = _mm256_andnot_pd(_mm256_set1_pd(-0.0),
                                               _mm256_loadu_pd(reinterpret_cast<const double*>(p)));
            const __m256d at = _mm256_cmp_pd(a, _mm256_set1_pd(1.0), _CMP_GE_OQ);
            lanes = _mm256_sub_epi64(lanes, _mm256_castpd_si256(at));
        }
    }
    int64_t c[4];
    int32_t d[8];
    if constexpr (std::is_same_v<T, double>) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c), lanes);
        for (int k = 0; k < 4; ++k) counts[k % channels] += c[k];
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), lanes);
        for (int k = 0; k < 8; ++k) counts[k % channels] += d[k];
    }
    return i;
}
#endif

template <class T>
bool countClipped(const uint8_t* data, int frames, int channels, int width, int64_t* counts) {
    if (channels != 1 && channels != 2 && channels != 4 && channels != 8) return false;
    const int n = frames * channels;
    int i = 0;
#if defined(__x86_64__)
    if (width >= 512 && processorHasAvx512())
        i = countClipped512<T>(data, n, channels, counts);
    else if (width >= 256 && processorHasAvx2())
        i = countClipped256<T>(data, n, channels, counts);
#endif
    for (; i < n; ++i) {
        const double v = loadAt<T>(data + size_t(i) * kStored<T>);
        counts[i % channels] += v >= typeMax<T>() || v <= typeMin<T>();
    }
    return true;
}

}  // namespace

std::string figureText(double v) {
    if (std::isnan(v)) return "-";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char text[40];
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string levelText(double v) {
    if (std::isnan(v)) return "-";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char text[40];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

bool isClipped(double v, SampleType t) {
    switch (t) {
        case SampleType::U8:
            return v <= 0 || v >= 255;
        case SampleType::I16:
            return v <= -32768 || v >= 32767;
        case SampleType::I32:
            return v <= -2147483648.0 || v >= 2147483647.0;
        case SampleType::I24:
            return v <= -8388608.0 / 256 || v >= 8388607.0 / 256;
        case SampleType::F32:
        case SampleType::F64:
            return std::fabs(v) >= 1.0;
    }
    return false;
}

StatsFold::StatsFold(SampleType type, int channels, LevelScale scale)
    : type_(type), channels_(channels > 0 ? channels : 0), scale_(scale) {
    acc_.resize(size_t(channels_));
    if (type_ == SampleType::U8) scratch_.resize(size_t(kStatsBlockFrames) * size_t(channels_));
}

StatsFold::~StatsFold() = default;

void StatsFold::fold(const uint8_t* data, int64_t count) {
    if (channels_ == 0) return;
    const int64_t frameBytes = int64_t(channels_) * sampleTypeSize(type_);
    while (count > 0) {
        const int n = int(std::min<int64_t>(count, kStatsBlockFrames));
        foldBlock(data, n);
        data += n * frameBytes;
        count -= n;
        nextFrame_ += n;
    }
}

void StatsFold::foldBlock(const uint8_t* data, int frames) {
    withLoader(type_, [&](auto loader) {
        using T = typename decltype(loader)::Value;
        BlockSums small[kMaxChannels];
        std::vector<BlockSums> more;
        BlockSums* sums = small;
        if (channels_ > kMaxChannels) {
            more.resize(size_t(channels_));
            sums = more.data();
        }
        [[maybe_unused]] const bool widened =
            kernelBlock<T>(data, frames, channels_, width_, sums, scratch_.data());
        const size_t frameBytes = size_t(channels_) * kStored<T>;
        // Clipped values of 8- and 16-bit blocks counted at once for all
        // channels, where any channel reached an extreme.
        int64_t clipped[kMaxChannels] = {};
        bool counted = false;
        if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, uint8_t>) {
            bool any = false;
            for (int k = 0; k < channels_; ++k)
                any = any || sums[k].max >= typeMax<T>() || sums[k].min <= typeMin<T>();
            const int16_t* v = std::is_same_v<T, int16_t> ? reinterpret_cast<const int16_t*>(data)
                                                          : scratch_.data();
            bool bytes = false;  // 8-bit values counted as they are
#if defined(__x86_64__)
            if constexpr (std::is_same_v<T, uint8_t>) {
                if (any && width_ >= 512 && processorHasAvx512()) {
                    counted = countExtremesBytes(data, frames, channels_, 0, 255, clipped);
                    bytes = counted;
                }
            }
#endif
            if constexpr (std::is_same_v<T, uint8_t>)
                if (any && v && !bytes && !widened && channels_ <= kMaxChannels)
                    widenBytes(data, frames * channels_, scratch_.data());
            if (any && channels_ <= kMaxChannels && v && !bytes)
                counted = countExtremes16(v, frames, channels_, int16_t(typeMin<T>()),
                                          int16_t(typeMax<T>()), clipped, width_);
        } else {
            bool any = false;
            for (int k = 0; k < channels_; ++k)
                any = any || sums[k].max >= typeMax<T>() || sums[k].min <= typeMin<T>();
            if (any) counted = countClipped<T>(data, frames, channels_, width_, clipped);
        }
        for (int k = 0; k < channels_; ++k) {
            const BlockSums& b = sums[k];
            Channel& c = acc_[size_t(k)];
            if (b.count == 0) continue;
            c.count += b.count;
            c.sum += b.sum;
            c.sumSq += b.sumSq;
            c.fsum += b.fsum;
            c.fsumSq += b.fsumSq;
            c.min = std::min(c.min, b.min);
            c.max = std::max(c.max, b.max);
            const uint8_t* p = data + size_t(k) * kStored<T>;
            // A second look at the block only where it holds a farther
            // peak or a clipped value.
            const double far = std::max(b.max - scale_.offset, scale_.offset - b.min);
            if (far > c.peakDistance) {
                for (int j = 0; j < frames; ++j) {
                    const double v = loadAt<T>(p + j * frameBytes);
                    if (std::fabs(v - scale_.offset) == far) {
                        c.peakDistance = far;
                        c.peak = v;
                        c.peakFrame = nextFrame_ + j;
                        break;
                    }
                }
            }
            if (counted) {
                c.clipped += clipped[k];
            } else if (b.max >= typeMax<T>() || b.min <= typeMin<T>()) {
                int64_t n = 0;
                for (int j = 0; j < frames; ++j) {
                    const double v = loadAt<T>(p + j * frameBytes);
                    n += v >= typeMax<T>() || v <= typeMin<T>();
                }
                c.clipped += n;
            }
        }
    });
}

ChannelStats StatsFold::figures(int k) const {
    ChannelStats s;
    if (k < 0 || k >= channels_) return s;
    const Channel& c = acc_[size_t(k)];
    s.count = c.count;
    s.clipped = c.clipped;
    if (c.count == 0) return s;
    s.min = c.min;
    s.max = c.max;
    s.peak = c.peak;
    s.peakFrame = c.peakFrame;
    const double n = double(c.count);
    // Floats and packed 24-bit values keep their sums in double.
    if (type_ == SampleType::F32 || type_ == SampleType::F64 || type_ == SampleType::I24) {
        const double o = scale_.offset;
        s.dc = c.fsum / n - o;
        const double sq = c.fsumSq - 2 * o * c.fsum + o * o * n;
        s.rms = std::sqrt(std::max(sq, 0.0) / n);
    } else {
        // Exact sums about the integer offset.
        const __int128 o = __int128(scale_.offset);
        const __int128 centred = c.sum - o * c.count;
        const __int128 sq = __int128(c.sumSq) - 2 * o * c.sum + o * o * c.count;
        s.dc = double(centred) / n;
        s.rms = std::sqrt(double(sq) / n);
    }
    s.crest = s.rms > 0 ? c.peakDistance / s.rms : std::numeric_limits<double>::quiet_NaN();
    s.peakDb = 20.0 * std::log10(c.peakDistance / scale_.fullScale);
    s.rmsDb = 20.0 * std::log10(s.rms / scale_.fullScale);
    return s;
}

// --- The run over a file ------------------------------------------------

namespace {

constexpr int64_t kStatsReadBytes = int64_t(256) << 10;

bool sharesStream(const ChannelRecord& a, const ChannelRecord& b) {
    const ChannelLayout la = channelLayoutOf(a), lb = channelLayoutOf(b);
    return a.file == b.file && a.dataStart == b.dataStart && a.dataEnd == b.dataEnd &&
           la.type == lb.type && la.frameBytes == lb.frameBytes && a.fileChannels == b.fileChannels;
}

}  // namespace

StatsResult runSampleStats(const ChannelRecord* channels, int count, int64_t start, int64_t end,
                           LevelReference reference, StatsReport& report) {
    StatsResult out;
    if (!channels || count <= 0) {
        report.begin(0);
        return out;
    }
    out.channels.resize(size_t(count));
    // A run of records over one stream and layout is one fold of the file's
    // frames; each record then takes its own channel's figures.
    struct Run {
        int first, width;
        int64_t s, e;
        ChannelLayout layout;
        int fileChannels;
    };
    std::vector<Run> runs;
    int64_t total = 0;
    for (int c = 0; c < count;) {
        int width = 1;
        while (c + width < count && sharesStream(channels[c], channels[c + width])) ++width;
        const ChannelRecord& r = channels[c];
        const ChannelLayout layout = channelLayoutOf(r);
        const int fileChannels =
            r.format == kFormatWav ? (r.waveFormat ? r.waveFormat->channels : 0) : r.fileChannels;
        Run run{c,      width,       std::max<int64_t>(start, 0), std::min(end, fileLastFrame(r)),
                layout, fileChannels};
        const bool readable = layout.valid() && r.file && fileChannels > 0 &&
                              layout.frameBytes == int64_t(fileChannels) * layout.sampleBytes;
        if (!readable) run.e = run.s - 1;
        if (run.e >= run.s) total += run.e - run.s + 1;
        runs.push_back(run);
        c += width;
    }
    out.start = std::max<int64_t>(start, 0);
    out.end = out.start - 1;
    report.begin(total);
    const int64_t step = std::max<int64_t>(total / 100, 1);
    int64_t done = 0, reported = 0;
    ReadBuffer buffer;
    for (const Run& run : runs) {
        if (run.e < run.s) continue;
        out.end = std::max(out.end, run.e);
        const ChannelRecord& r = channels[run.first];
        const int64_t fb = run.layout.frameBytes;
        const int64_t chunkFrames = std::max<int64_t>(kStatsReadBytes / fb, 1);
        if (!buffer.reserve(chunkFrames * fb)) {
            out.failure = FileStatus::fail(FileError::kCannotRead, ENOMEM);
            out.channels.clear();
            return out;
        }
        StatsFold fold(run.layout.type, run.fileChannels, levelScaleOf(run.layout.type, reference));
        fold.setNextFrame(run.s);
        const int fd = fileno(r.file);
        for (int64_t f = run.s; f <= run.e;) {
            if (report.stopRequested()) {
                out.stopped = true;
                out.channels.clear();
                return out;
            }
            const int64_t n = std::min(chunkFrames, run.e - f + 1);
            const ReadResult got = readFully(fd, buffer.data(), n * fb, r.dataStart + f * fb);
            if (got.failed()) {
                out.failure = readFailure(got.error, r.dataStart + f * fb + got.bytes);
                out.failedPath.assign(r.path, strnlen(r.path, sizeof r.path));
                out.channels.clear();
                return out;
            }
            const int64_t whole = got.bytes / fb;
            fold.fold(buffer.data(), whole);
            f += n;
            done += n;
            if (done - reported >= step) {
                report.progress(done);
                reported = done;
            }
            // A file that shrank ends the range where its data ends.
            if (whole < n) break;
        }
        for (int i = 0; i < run.width; ++i) {
            const ChannelRecord& c = channels[run.first + i];
            out.channels[size_t(run.first + i)] = fold.figures(c.channelIndex);
        }
    }
    report.progress(done);
    return out;
}

}  // namespace trw
