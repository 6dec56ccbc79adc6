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

#include "recording/PeakFoldWide.h"
#include "recording/PeakKernels.h"
#include "recording/SampleRead.h"

namespace trw {
namespace {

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
#if defined(__SSE2__)
            if (f.wide_)
                f.wide_(data, count, framesPerEntry, out, minFirst, allHi, allLo);
            else
                packedEntries<T, C>(data, count, framesPerEntry, out, minFirst, allHi, allLo);
#else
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
#endif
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

// Whether new folds take the AVX2 entry kernels where they can.
std::atomic<bool> wideKernels{true};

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
    if (entries_ && wideKernels.load(std::memory_order_relaxed))
        wide_ = wideEntriesFor(type, channels_);
}

void PeakFold::useWideKernels(bool use) {
    wideKernels.store(use, std::memory_order_relaxed);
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
