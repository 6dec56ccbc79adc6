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
