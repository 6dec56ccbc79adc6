// The peak fold against a fold of one value at a time, for every stored type
// and channel count, over runs that start an entry and runs that continue it.
#include "recording/PeakFold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace trw;

namespace {

// Frames of random values of type T, floats with NaNs, infinities and
// zeros of both signs among them; with onlyZeros, floats that are zeros of
// either sign or NaNs and nothing else, so that which zero or NaN a fold
// keeps decides every entry.
template <class T>
std::vector<uint8_t> framesOf(int frames, int channels, std::mt19937& rng, bool onlyZeros = false) {
    std::vector<uint8_t> out(size_t(frames) * size_t(channels) * sizeof(T));
    std::uniform_int_distribution<int> pick(0, onlyZeros ? 3 : 15);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (size_t i = 0; i < size_t(frames) * size_t(channels); ++i) {
        T v;
        if constexpr (std::is_floating_point_v<T>) {
            int kind = pick(rng);
            if (onlyZeros && kind == 1) kind = 2;  // no infinity
            switch (kind) {
                case 0:
                    v = std::numeric_limits<T>::quiet_NaN();
                    break;
                case 1:
                    v = -std::numeric_limits<T>::infinity();
                    break;
                case 2:
                    v = T(0.0);
                    break;
                case 3:
                    v = T(-0.0);
                    break;
                default:
                    v = T(unit(rng));
            }
        } else {
            std::uniform_int_distribution<int64_t> any(std::numeric_limits<T>::min(),
                                                       std::numeric_limits<T>::max());
            v = T(any(rng));
        }
        std::memcpy(out.data() + i * sizeof(T), &v, sizeof(T));
    }
    return out;
}

// One peak entry of frames [0, frames): a pair per channel, each value
// compared one at a time in frame order.
template <class T>
std::vector<uint8_t> entryOneByOne(const uint8_t* data, int frames, int channels, bool minFirst) {
    std::vector<uint8_t> entry(size_t(2 * channels) * sizeof(T));
    for (int k = 0; k < channels; ++k) {
        T hi, lo;
        std::memcpy(&hi, data + size_t(k) * sizeof(T), sizeof(T));
        lo = hi;
        for (int j = 1; j < frames; ++j) {
            T v;
            std::memcpy(&v, data + (size_t(j) * size_t(channels) + size_t(k)) * sizeof(T),
                        sizeof(T));
            if (v > hi) hi = v;
            if (v < lo) lo = v;
        }
        std::memcpy(entry.data() + size_t(2 * k) * sizeof(T), minFirst ? &lo : &hi, sizeof(T));
        std::memcpy(entry.data() + size_t(2 * k + 1) * sizeof(T), minFirst ? &hi : &lo, sizeof(T));
    }
    return entry;
}

template <class T>
void checkType(SampleType type, bool onlyZeros = false) {
    std::mt19937 rng(11);
    // Runs of one frame, runs shorter and longer than a vector's lanes, the
    // loader's whole entries, and long runs that start at odd frames and
    // leave frames over after the last whole pass of the vectors.
    const std::vector<std::vector<int>> splits = {{1},   {1, 1, 1},    {3, 29}, {5, 64, 59},
                                                  {128}, {7, 250, 19}, {333}};
    for (int channels = 1; channels <= kMaxChannels + 1; ++channels) {
        for (const auto& runs : splits) {
            int frames = 0;
            for (int n : runs) frames += n;
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) +
                             " frames in " + std::to_string(runs.size()) + " runs");
                const std::vector<uint8_t> data = framesOf<T>(frames, channels, rng, onlyZeros);
                PeakFold fold(type, channels);
                ASSERT_EQ(fold.channels(), channels);
                int at = 0;
                for (int n : runs) {
                    const uint8_t* p = data.data() + size_t(at) * size_t(channels) * sizeof(T);
                    if (at == 0)
                        fold.start(p, n);
                    else
                        fold.fold(p, n);
                    at += n;
                }
                for (bool minFirst : {false, true}) {
                    const auto want = entryOneByOne<T>(data.data(), frames, channels, minFirst);
                    std::vector<uint8_t> got(want.size(), 0xA5);
                    fold.storeEntry(got.data(), minFirst);
                    ASSERT_EQ(got, want);
                }
                // The numbers are the stored values.
                const auto entry = entryOneByOne<T>(data.data(), frames, channels, false);
                for (int k = 0; k < channels; ++k) {
                    T hi, lo;
                    std::memcpy(&hi, entry.data() + size_t(2 * k) * sizeof(T), sizeof(T));
                    std::memcpy(&lo, entry.data() + size_t(2 * k + 1) * sizeof(T), sizeof(T));
                    if (std::isnan(double(hi)))
                        EXPECT_TRUE(std::isnan(fold.max(k)));
                    else
                        EXPECT_EQ(fold.max(k), double(hi));
                    if (std::isnan(double(lo)))
                        EXPECT_TRUE(std::isnan(fold.min(k)));
                    else
                        EXPECT_EQ(fold.min(k), double(lo));
                }
            }
        }
    }
}

TEST(PeakFold, EveryTypeAndChannelCountFoldsAsOneValueAtATime) {
    checkType<uint8_t>(SampleType::U8);
    checkType<int16_t>(SampleType::I16);
    checkType<int32_t>(SampleType::I32);
    checkType<float>(SampleType::F32);
    checkType<double>(SampleType::F64);
}

// Many entries in one call: each entry as one value at a time gives it, the
// last one short, and the extremes over all the frames.
template <class T>
void checkEntries(SampleType type) {
    std::mt19937 rng(5);
    for (int channels = 1; channels <= kMaxChannels + 1; ++channels) {
        for (int frames : {1, 31, 127, 128, 129, 3 * 128 + 77, 9 * 128, 37 * 128 + 5}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) +
                         " frames");
            const std::vector<uint8_t> data = framesOf<T>(frames, channels, rng);
            const size_t frameBytes = size_t(channels) * sizeof(T);
            for (bool minFirst : {false, true}) {
                PeakFold fold(type, channels);
                const int entries = (frames + 127) / 128;
                std::vector<uint8_t> got(size_t(entries) * 2 * frameBytes + 1, 0xA5);
                if (!fold.foldEntries(data.data(), frames, 128, got.data(), minFirst)) {
                    // Only the channel counts without a kernel of their own
                    // fold entry by entry.
                    EXPECT_GT(channels, kMaxChannels);
                    continue;
                }
                std::vector<uint8_t> want;
                for (int at = 0; at < frames; at += 128) {
                    const auto e = entryOneByOne<T>(data.data() + size_t(at) * frameBytes,
                                                    std::min(128, frames - at), channels, minFirst);
                    want.insert(want.end(), e.begin(), e.end());
                }
                want.push_back(0xA5);
                ASSERT_EQ(got, want);
                const auto all = entryOneByOne<T>(data.data(), frames, channels, false);
                for (int k = 0; k < channels; ++k) {
                    T hi, lo;
                    std::memcpy(&hi, all.data() + size_t(2 * k) * sizeof(T), sizeof(T));
                    std::memcpy(&lo, all.data() + size_t(2 * k + 1) * sizeof(T), sizeof(T));
                    EXPECT_EQ(fold.max(k), double(hi));
                    EXPECT_EQ(fold.min(k), double(lo));
                }
            }
        }
    }
}

// Both kernels: the AVX2 one where the processor has it, and the SSE2 one.
TEST(PeakFold, IntegerEntriesFoldManyAtATimeAsOneByOne) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide kernels" : "baseline kernels");
        PeakFold::useWideKernels(wide);
        checkEntries<uint8_t>(SampleType::U8);
        checkEntries<int16_t>(SampleType::I16);
        checkEntries<int32_t>(SampleType::I32);
    }
    PeakFold::useWideKernels(true);
    for (SampleType type : {SampleType::F32, SampleType::F64}) {
        std::vector<uint8_t> data(size_t(256) * sizeof(double)), out(data.size());
        PeakFold fold(type, 1);
        EXPECT_FALSE(fold.foldEntries(data.data(), 128, 128, out.data(), false));
    }
}

// Floats of which every extreme is a tie between zeros or a NaN: the fold
// keeps the first zero of a tie and a NaN only where it starts the entry.
TEST(PeakFold, FloatFoldsKeepTheFirstZeroAndAStartingNaN) {
    checkType<float>(SampleType::F32, true);
    checkType<double>(SampleType::F64, true);
}

TEST(PeakFold, FiniteExtremesLeaveOutWhatIsNoNumber) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Two channels: the first holds finite values among the others, the
    // second none.
    const float frames[] = {nan, nan, 0.5f, inf, -inf, -inf, -0.25f, nan};
    const auto* p = reinterpret_cast<const uint8_t*>(frames);
    PeakFold fold(SampleType::F32, 2);
    double hi = 7, lo = 7;
    ASSERT_TRUE(fold.finiteExtremes(p, 4, 0, &hi, &lo));
    EXPECT_EQ(hi, 0.5);
    EXPECT_EQ(lo, -0.25);
    hi = lo = 7;
    EXPECT_FALSE(fold.finiteExtremes(p, 4, 1, &hi, &lo));
    EXPECT_EQ(hi, 7);
    EXPECT_EQ(lo, 7);
}

// Packed 24-bit samples, widened and folded by the 32-bit kernel: every
// entry, each run split and each many-entry batch as one value at a time
// gives it, the extremes as numbers on the 16-bit scale (value / 256).
namespace packed24 {

void put24(uint8_t* d, int32_t v) {
    d[0] = uint8_t(v);
    d[1] = uint8_t(v >> 8);
    d[2] = uint8_t(v >> 16);
}

// One entry of frames [0, frames) of the 24-bit values, a pair per channel.
std::vector<uint8_t> entryOneByOne(const std::vector<int32_t>& v, int first, int frames,
                                   int channels, bool minFirst, std::vector<int32_t>* hiLo) {
    std::vector<uint8_t> entry(size_t(6 * channels));
    hiLo->clear();
    for (int k = 0; k < channels; ++k) {
        int32_t hi = v[size_t(first * channels + k)], lo = hi;
        for (int j = 1; j < frames; ++j) {
            hi = std::max(hi, v[size_t((first + j) * channels + k)]);
            lo = std::min(lo, v[size_t((first + j) * channels + k)]);
        }
        put24(entry.data() + 6 * k, minFirst ? lo : hi);
        put24(entry.data() + 6 * k + 3, minFirst ? hi : lo);
        hiLo->push_back(hi);
        hiLo->push_back(lo);
    }
    return entry;
}

void checkPacked24();

// Both kernels: the shuffling one (where the processor has it) and SSE2's.
TEST(PeakFold, PackedTwentyFourBitSamplesFoldAsOneValueAtATime) {
    for (bool shuffled : {true, false}) {
        SCOPED_TRACE(shuffled ? "shuffled" : "SSE2");
        allowShuffledFold24(shuffled);
        checkPacked24();
    }
    allowShuffledFold24(true);
}

void checkPacked24() {
    std::mt19937 rng(24);
    // The extremes of the type come up often, the rest anywhere between.
    std::uniform_int_distribution<int32_t> any(-(1 << 23), (1 << 23) - 1), edge(0, 9);
    const std::vector<std::vector<int>> splits = {{1},   {3, 29},      {5, 64, 59},
                                                  {128}, {7, 250, 19}, {333}};
    for (int channels = 1; channels <= kMaxChannels + 1; ++channels) {
        for (const auto& runs : splits) {
            int frames = 0;
            for (int n : runs) frames += n;
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) +
                         " frames in " + std::to_string(runs.size()) + " runs");
            std::vector<int32_t> v(size_t(frames) * size_t(channels));
            for (int32_t& x : v) {
                const int e = edge(rng);
                x = e == 0 ? -(1 << 23) : e == 1 ? (1 << 23) - 1 : any(rng);
            }
            std::vector<uint8_t> data(v.size() * 3);
            for (size_t i = 0; i < v.size(); ++i) put24(data.data() + 3 * i, v[i]);
            const size_t frameBytes = 3 * size_t(channels);

            PeakFold fold(SampleType::I24, channels);
            int at = 0;
            for (int n : runs) {
                const uint8_t* p = data.data() + size_t(at) * frameBytes;
                at == 0 ? fold.start(p, n) : fold.fold(p, n);
                at += n;
            }
            std::vector<int32_t> hiLo;
            for (bool minFirst : {false, true}) {
                const auto want = entryOneByOne(v, 0, frames, channels, minFirst, &hiLo);
                std::vector<uint8_t> got(want.size(), 0xA5);
                fold.storeEntry(got.data(), minFirst);
                ASSERT_EQ(got, want);
            }
            for (int k = 0; k < channels; ++k) {
                EXPECT_EQ(fold.max(k), hiLo[size_t(2 * k)] / 256.0);
                EXPECT_EQ(fold.min(k), hiLo[size_t(2 * k + 1)] / 256.0);
            }

            for (bool minFirst : {false, true}) {
                PeakFold batch(SampleType::I24, channels);
                const int entries = (frames + 127) / 128;
                std::vector<uint8_t> got(size_t(entries) * 2 * frameBytes + 1, 0xA5);
                if (!batch.foldEntries(data.data(), frames, 128, got.data(), minFirst)) {
                    EXPECT_GT(channels, kMaxChannels);
                    continue;
                }
                std::vector<uint8_t> want;
                for (int e = 0; e < frames; e += 128) {
                    const auto one =
                        entryOneByOne(v, e, std::min(128, frames - e), channels, minFirst, &hiLo);
                    want.insert(want.end(), one.begin(), one.end());
                }
                want.push_back(0xA5);
                ASSERT_EQ(got, want);
                entryOneByOne(v, 0, frames, channels, false, &hiLo);
                for (int k = 0; k < channels; ++k) {
                    EXPECT_EQ(batch.max(k), hiLo[size_t(2 * k)] / 256.0);
                    EXPECT_EQ(batch.min(k), hiLo[size_t(2 * k + 1)] / 256.0);
                }
            }
        }
    }
}

}  // namespace packed24

}  // namespace
