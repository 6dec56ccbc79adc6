#include "recording/PeakFold.h"

#include <cmath>
#include <cstring>
#include <numeric>
#include <type_traits>

#include "recording/SampleRead.h"

namespace trw {
namespace {

// Lanes of an integer pass: whole frames that fill whole 16-byte vectors.
template <class T, int C>
constexpr int kLanes = std::lcm(C, int(16 / sizeof(T)));

// The kernel: folds frames [0, count) at data into the extremes hi and lo of
// each of C channels (1 .. kMaxChannels, known at compile time, so that the
// extremes live in registers and the loops over them vectorise).
template <class T, int C>
inline void foldFrames(const uint8_t* data, int count, T* hi, T* lo) {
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

// The kernel and entry store made for the channel count: C counts down
// from kMaxChannels, any other count takes the one of C = 0.
template <class T, int C = kMaxChannels, class Kernel, class Store>
void pickKernel(int channels, Kernel* kernel, Store* store) {
    if constexpr (C == 0) {
        *kernel = &PeakKernel<T, 0>::run;
        *store = &PeakKernel<T, 0>::store;
    } else if (channels == C) {
        *kernel = &PeakKernel<T, C>::run;
        *store = &PeakKernel<T, C>::store;
    } else {
        pickKernel<T, C - 1>(channels, kernel, store);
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
        pickKernel<T>(channels_, &kernel_, &store_);
    });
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
