// The transform against a plain DFT, the windows, analysis frames of every
// sample type, the spectrum at a position and the averaged spectrum.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "spectrum/FftEngine.h"
#include "tests/TestSupport.h"
#include "tests/spectrum/SpectrumFixtures.h"

using namespace trw;
using namespace spectrum_fixtures;

namespace {

// Checks FftEngine numerically, on frames filled in memory and on small files written to a
// temporary directory. The file tests go through an OpenRecord, which names the format, channel
// count, channel read and frame size; the engine then fills its frame from it, windows, transforms
// and yields magnitudes. An engine needs setSize before any of this, and the tests move through a
// file by setting the record's position. Expected values come from a direct DFT, closed sums, or a
// second file that differs in one respect, so they do not lean on the transform under test.
constexpr int kWindows[] = {kWindowNone, kWindowHamming, kWindowHann, kWindowBartlett,
                            kWindowBlackman};

// X[k] = sum x[n] e^(-2 pi i k n / N), summed in long double with an exact
// twiddle table.
std::vector<std::complex<long double>> naiveDft(const std::vector<double>& x) {
    // Real input has a mirrored spectrum, so bins 0 to n / 2 say everything: 33 outputs for 64
    // samples, the same count that bins() gives.
    const size_t n = x.size();
    std::vector<std::complex<long double>> twiddle(n), out(n / 2 + 1);
    for (size_t k = 0; k < n; ++k) {
        const long double a = -2.0L * std::numbers::pi_v<long double> * k / n;
        twiddle[k] = {std::cos(a), std::sin(a)};
    }
    for (size_t k = 0; k <= n / 2; ++k) {
        std::complex<long double> sum = 0;
        for (size_t j = 0; j < n; ++j) sum += (long double)x[j] * twiddle[(k * j) % n];
        // The twiddles repeat every n, so k * j is taken modulo n: for n = 64, k = 3, j = 30 the
        // product 90 uses entry 26. Angles thus stay within one turn and lose no precision at high
        // products.
        out[k] = sum;
    }
    return out;
}

TEST(FftEngine, TransformAndMagnitudesMatchAPlainDftForEverySizeAndWindow) {
    // A fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-32768, 32767);
    FftEngine engine;
    for (int n = 64; n <= 4096; n *= 2) {
        ASSERT_TRUE(engine.setSize(n));
        ASSERT_EQ(engine.bins(), n / 2 + 1);
        std::vector<double> input(static_cast<size_t>(n));
        for (double& v : input) v = value(rng);
        for (int type : kWindows) {
            // Windowing changes the frame in place, so the untouched input is copied in again for
            // each window; otherwise the windows would multiply up from one round to the next.
            std::copy(input.begin(), input.end(), engine.frame());
            engine.applyWindow(type);
            engine.forwardFft();
            std::vector<double> windowed = input;
            // The reference uses the free applyWindow, so this comparison proves the transform and
            // the engine's way of applying a window. The window shapes themselves are held to
            // hand-worked values in the window test below.
            applyWindow(type, windowed.data(), n);
            const auto want = naiveDft(windowed);
            std::vector<double> magnitudes(size_t(engine.bins()));
            engine.magnitudeSpectrum(magnitudes.data());
            // Errors are measured against the largest bin of the frame. A ratio per bin would blow
            // up where a bin happens to be close to zero, though its absolute error is just as
            // small.
            long double scale = 0, error = 0, magError = 0;
            for (int k = 0; k < engine.bins(); ++k) {
                const std::complex<long double> got(engine.transform()[k].real(),
                                                    engine.transform()[k].imag());
                scale = std::max(scale, std::abs(want[size_t(k)]));
                error = std::max(error, std::abs(got - want[size_t(k)]));
                magError =
                    std::max(magError, std::abs(magnitudes[size_t(k)] - std::abs(want[size_t(k)])));
            }
            EXPECT_LT(double(error / scale), 1e-9) << "N " << n << " window " << type;
            EXPECT_LT(double(magError / scale), 1e-9) << "N " << n << " window " << type;
        }
    }
}

TEST(FftEngine, SizesOtherThanPowersOfTwoInRangeAreRefused) {
    FftEngine engine;
    // 4 is a power of two but too small, 48 and 100 lie among usable sizes without being powers,
    // 65536 and 1 << 30 are powers but too large. After each refusal the engine must report no
    // size and no bins.
    for (int n : {0, -64, 4, 48, 100, 65536, 1 << 30}) {
        EXPECT_FALSE(engine.setSize(n)) << n;
        EXPECT_EQ(engine.size(), 0) << n;
        EXPECT_EQ(engine.bins(), 0) << n;
    }
    // The same engine takes a good size after seven refusals, so a refused call leaves nothing
    // behind that blocks a later one.
    EXPECT_TRUE(engine.setSize(kMaxFftSize));
    EXPECT_EQ(engine.bins(), kMaxFftSize / 2 + 1);
}

TEST(FftEngine, WindowEndsQuartersAndCentres) {
    // Size 5 (M = 4): ends, the quarter point and the centre.
    struct Case {
        int type, n;
        double want;
    } cases[] = {
        {kWindowNone, 0, 1},        {kWindowNone, 2, 1},     {kWindowHamming, 0, 0.08},
        {kWindowHamming, 1, 0.54},  {kWindowHamming, 2, 1},  {kWindowHann, 0, 0},
        {kWindowHann, 1, 0.5},      {kWindowHann, 2, 1},     {kWindowBartlett, 0, 0},
        {kWindowBartlett, 1, 0.5},  {kWindowBartlett, 2, 1}, {kWindowBlackman, 0, 0},
        {kWindowBlackman, 1, 0.34}, {kWindowBlackman, 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(windowValue(c.type, c.n, 5), c.want, 1e-15) << c.type << " " << c.n;
        // Index 4 - n is the mirror image, so the table lists just the first half: the value for 1
        // is demanded of 3 as well, and the centre 2 maps to itself.
        EXPECT_NEAR(windowValue(c.type, 4 - c.n, 5), c.want, 1e-15) << c.type << " " << c.n;
    }
    // Size 3: Bartlett and Blackman zero both ends and keep the middle.
    for (int type : {kWindowBartlett, kWindowBlackman}) {
        // Three different values show that the middle sample is kept as it is and that the ends
        // become zero whatever they held: 5, 7, 9 turns into 0, 7, 0.
        double x[3] = {5, 7, 9};
        applyWindow(type, x, 3);
        EXPECT_NEAR(x[0], 0, 1e-15) << type;
        EXPECT_NEAR(x[1], 7, 1e-14) << type;
        EXPECT_NEAR(x[2], 0, 1e-15) << type;
    }
    // Even sizes are symmetric too, and the engine's table is the formula.
    FftEngine engine;
    ASSERT_TRUE(engine.setSize(64));
    for (int type : kWindows) {
        // A frame of ones becomes the window itself once windowed, so the engine's factors can be
        // read straight from the frame.
        std::fill(engine.frame(), engine.frame() + 64, 1.0);
        engine.applyWindow(type);
        for (int n = 0; n < 64; ++n) {
            EXPECT_DOUBLE_EQ(engine.frame()[n], engine.frame()[63 - n]) << type << " " << n;
            // The formula is evaluated in the lower half and the upper half is held to the
            // mirrored index: frame sample 40 is compared with windowValue at 23. An even size has
            // no centre sample, so 31 and 32 form the middle pair.
            EXPECT_DOUBLE_EQ(engine.frame()[n], windowValue(type, std::min(n, 63 - n), 64))
                << type << " " << n;
        }
    }
}

// Two-channel files of every layout; the second channel is read.
TEST(FftEngine, AnalysisFramesReadTheChannelOfEveryLayoutByValue) {
    testing_support::TempDir dir;
    constexpr int kFrames = 10;
    // Channel 0 holds a constant 3, which channel 1 never takes in these generators, so a read of
    // the wrong channel shows at once. The ranges fit the types: at k = 9 this one reaches 163,
    // inside an unsigned byte, and signedValue reaches -9001, inside 16 bits.
    auto value = [](int c, int64_t k) { return c == 1 ? double(100 + 7 * k) : 3.0; };
    auto signedValue = [](int c, int64_t k) { return c == 1 ? double(-1000 * k - 1) : 3.0; };
    // 32-bit WAV samples are big enough to tell integers from floats.
    auto wide = [](int c, int64_t k) { return c == 1 ? double(-100000000 * k - 7) : 3.0; };
    // 24-bit samples read on the 16-bit scale, their low byte as a fraction.
    auto fine = [](int c, int64_t k) { return c == 1 ? 32767.99609375 - 6553.5 * k : -0.25; };
    // type is the layout the bytes are generated in, which for a WAV must agree with wavBits, tag
    // and subFormat. zeros marks a layout whose bytes are counted as read while its samples come
    // out as 0.
    struct Case {
        const char* name;
        int format;
        int wavBits;  // 0: headerless
        SampleType type;
        bool zeros;
        std::function<double(int, int64_t)> value;
        int tag = 1, subFormat = 0;
    } cases[] = {
        {"w8.wav", kFormatWav, 8, SampleType::U8, false, value},
        {"w16.wav", kFormatWav, 16, SampleType::I16, false, signedValue},
        {"w32 PCM.wav", kFormatWav, 32, SampleType::I32, false, wide},
        {"w32 float.wav", kFormatWav, 32, SampleType::F32, false, wide, 3},
        {"w32 extensible PCM.wav", kFormatWav, 32, SampleType::I32, false, wide, 0xFFFE, 1},
        {"w32 extensible float.wav", kFormatWav, 32, SampleType::F32, false, wide, 0xFFFE, 3},
        {"w24.wav", kFormatWav, 24, SampleType::I24, false, signedValue},
        {"w24 fractions.wav", kFormatWav, 24, SampleType::I24, false, fine},
        {"w24 extensible PCM.wav", kFormatWav, 24, SampleType::I24, false, signedValue, 0xFFFE, 1},
        {"w64 float.wav", kFormatWav, 64, SampleType::F64, false, wide, 3},
        {"w64 extensible float.wav", kFormatWav, 64, SampleType::F64, false, wide, 0xFFFE, 3},
        {"w24 float.wav", kFormatWav, 24, SampleType::U8, true, value, 3},
        {"a.raw", kFormatRaw, 0, SampleType::I16, false, signedValue},
        {"a.sq", kFormatSq, 0, SampleType::F64, false, signedValue},
        {"a.i08", kFormatI08, 0, SampleType::U8, false, value},
        {"a.i16", kFormatI16, 0, SampleType::I16, false, signedValue},
        {"a.i32", kFormatI32, 0, SampleType::I32, false, signedValue},
        {"a.f32", kFormatF32, 0, SampleType::F32, false, signedValue},
        {"a.f64", kFormatF64, 0, SampleType::F64, false, signedValue},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        int frameBytes = 0;
        if (c.wavBits) {
            fixtures::WavLayout w;
            w.channels = 2;
            w.bits = c.wavBits;
            w.tag = c.tag;
            w.subFormat = c.subFormat;
            // A 24-bit sample no view reads: three bytes of the U8 value each.
            const int repeat = c.wavBits == 24 && c.type == SampleType::U8 ? 3 : 1;
            for (uint8_t b : frames(c.type, 2, kFrames, c.value))
                for (int i = 0; i < repeat; ++i) w.data.push_back(b);
            fixtures::writeWavLayout(path, w);
            // Two channels of wavBits each: 4 bytes a frame for 16 bits, 6 for 24. The tripled U8
            // bytes fit this as well, 20 generated bytes becoming 60, or ten frames of 6.
            frameBytes = 2 * c.wavBits / 8;
        } else {
            writeBytes(path, frames(c.type, 2, kFrames, c.value));
            frameBytes = 2 * sampleTypeSize(c.type);
        }
        OpenRecord rec(path, c.format, 2, 1, 64);
        FftEngine engine;
        ASSERT_TRUE(engine.setSize(64));
        // The file has 10 frames for a frame of 64, so samples 10 to 63 must be written as zeros.
        // Starting from 99 exposes any that are left as they were.
        std::fill(engine.frame(), engine.frame() + 64, 99.0);
        // The return value counts the bytes found in the file, not the size of the padded frame:
        // 40 for 16-bit stereo, where a full frame would take 256. The layout that reads as zeros
        // must still report its 60.
        EXPECT_EQ(engine.readAnalysisFrame(rec.r, 0), int64_t(kFrames) * frameBytes) << c.name;
        for (int j = 0; j < 64; ++j) {
            double want = j < kFrames && !c.zeros ? c.value(1, j) : 0.0;
            // A float cannot hold every value of wide. At k = 1 the file stores -100000008 for
            // -100000007, so the expectation is rounded in the same way before the exact
            // comparison.
            if (c.type == SampleType::F32) want = double(float(want));
            EXPECT_EQ(engine.frame()[j], want) << c.name << " sample " << j;
        }
    }
}

TEST(FftEngine, LayoutsNoFrameCanHoldReadNothing) {
    testing_support::TempDir dir;
    const std::string path = dir.file("a.i16");
    // The samples are 5, not 0, so the zero frame expected below cannot come from the file's own
    // content.
    writeMono16(path, 100, [](int64_t k) { return 5.0; });
    // The file stays the same and just the claimed layout changes. With 1000 channels one 16-bit
    // frame would need 2000 bytes, while the file holds 200.
    struct Case {
        const char* what;
        int channels, channel;
    } cases[] = {
        {"channel past the frame", 1, 1},
        {"negative channel", 1, -1},
        {"no channels", 0, 0},
        {"frame larger than any shown file", 1000, 0},
    };
    for (const Case& c : cases) {
        OpenRecord rec(path, kFormatI16, c.channels, c.channel, 64);
        FftEngine engine;
        ASSERT_TRUE(engine.setSize(64));
        // A layout that cannot be read is answered with 0 bytes and a zero frame, and the spectrum
        // call then returns false; callers must look at that result before using the magnitudes.
        EXPECT_EQ(engine.readAnalysisFrame(rec.r, 0), 0) << c.what;
        EXPECT_EQ(*std::max_element(engine.frame(), engine.frame() + 64), 0.0) << c.what;
        std::vector<double> m(33);
        EXPECT_FALSE(engine.spectrumAtPosition(rec.r, kWindowNone, m.data())) << c.what;
    }
}

TEST(FftEngine, SilenceOfEightBitFilesIsBinZeroAndTheFloor) {
    testing_support::TempDir dir;
    const std::string wav = dir.file("silence.wav"), i08 = dir.file("silence.i08");
    fixtures::WavLayout w;
    w.channels = 1;
    w.bits = 8;
    // Unsigned 8-bit audio rests at 128. The 5000 samples cover the larger size of 4096 too, so no
    // zero padding puts an edge into the constant signal.
    w.data.assign(5000, 128);
    fixtures::writeWavLayout(wav, w);
    writeBytes(i08, std::vector<uint8_t>(5000, 128));
    for (int n : {64, 4096}) {
        for (auto [path, format] : {std::pair{wav, int(kFormatWav)}, {i08, int(kFormatI08)}}) {
            OpenRecord rec(path, format, 1, 0, n);
            FftEngine engine;
            ASSERT_TRUE(engine.setSize(n));
            std::vector<double> m(size_t(engine.bins()));
            ASSERT_TRUE(engine.spectrumAtPosition(rec.r, kWindowNone, m.data()));
            // Samples are taken by value with the midpoint left in, so silence is a constant 128
            // and bin 0 is its sum: 8192 for N = 64.
            EXPECT_EQ(m[0], 128.0 * n) << path;
            // Compared as levels, the other bins must equal the level of an exact zero, so
            // rounding residue of the transform may not lift them off the floor.
            for (int k = 1; k < engine.bins(); ++k)
                EXPECT_EQ(levelDb(m[size_t(k)], n), levelDb(0, n)) << path << " bin " << k;
        }
    }
}

// Samples k + 1: with no window, bin 0 is the sum of the samples read.
double sumOfSamples(int64_t from, int64_t count) {
    // The samples from + 1 to from + count form an arithmetic series, summed as count times the
    // mean of its ends. For from 90 and count 10 that is 91 + ... + 100 = 10 * 191 / 2 = 955.
    return double(count) * double(2 * from + count + 1) / 2;
}

TEST(FftEngine, SpectrumAtPositionPadsNearTheEndAndNeedsTwoFrames) {
    testing_support::TempDir dir;
    const std::string path = dir.file("ramp.i16");
    constexpr int64_t kFrames = 100;
    writeMono16(path, kFrames, [](int64_t k) { return double(k + 1); });
    // position and validFrames count frames, dataStart counts bytes. curve says whether a spectrum
    // is expected at all: two readable frames are enough, one is not, whether the shortage comes
    // from the file's end or from the live limit.
    struct Case {
        const char* what;
        int64_t position;
        int64_t validFrames;  // the live limit in frames; -1 none
        int64_t dataStart;
        bool curve;
        double bin0;
    } cases[] = {
        {"start", 0, -1, 0, true, sumOfSamples(0, 64)},
        {"inside", 20, -1, 0, true, sumOfSamples(20, 64)},
        {"ten frames left, zero-padded", kFrames - 10, -1, 0, true, sumOfSamples(90, 10)},
        {"two frames left", kFrames - 2, -1, 0, true, sumOfSamples(98, 2)},
        {"one frame left", kFrames - 1, -1, 0, false, 0},
        {"past the end", kFrames + 10, -1, 0, false, 0},
        {"negative position reads from frame 0", -50, -1, 0, true, sumOfSamples(0, 64)},
        {"live: ten frames flushed", 0, 10, 0, true, sumOfSamples(0, 10)},
        {"live: one frame flushed", 0, 1, 0, false, 0},
        {"data starting at the file's end", 0, -1, 2 * kFrames, false, 0},
    };
    for (const Case& c : cases) {
        OpenRecord rec(path, kFormatI16, 1, 0, 64);
        rec.r.position = c.position;
        rec.r.dataStart = c.dataStart;
        // The limit passed to the engine is a byte offset. Mono 16-bit samples take 2 bytes and
        // the data starts at 0 in the live cases, so ten flushed frames end at byte 20.
        const int64_t validEnd = c.validFrames < 0 ? kNoReadLimit : c.validFrames * 2;
        FftEngine engine;
        ASSERT_TRUE(engine.setSize(64));
        // A magnitude cannot be negative, so -1 cannot pass for a computed value if a successful
        // call leaves bin 0 unwritten.
        std::vector<double> m(33, -1.0);
        EXPECT_EQ(engine.spectrumAtPosition(rec.r, kWindowNone, m.data(), validEnd), c.curve)
            << c.what;
        // Bin 0 is checked just where a curve is expected, since the contents after a refusal are
        // not part of what is tested.
        if (c.curve) EXPECT_NEAR(m[0], c.bin0, 1e-9) << c.what;
    }
}

TEST(FftEngine, BytesPastTheValidEndReadAsZeros) {
    testing_support::TempDir dir;
    const std::string path = dir.file("live.wav");
    // Channel 1 holds 1000 + k, so a sample's value tells which frame it came from.
    fixtures::writeWav16(path, 2, 48000, 200, [](int c, int k) { return int16_t(c * 1000 + k); });
    OpenRecord rec(path, kFormatWav, 2, 1, 64);
    FftEngine engine;
    ASSERT_TRUE(engine.setSize(64));
    // 30 frames flushed after the header; the read starts at frame 5.
    const int64_t validEnd = rec.r.dataStart + 30 * 4;
    // The start is relative to the data, but the valid end is an offset in the file and so
    // includes the header. Of the 30 flushed frames, 5 lie before the start, which leaves 25
    // frames of 4 bytes, or 100, although the file itself holds 200 frames.
    EXPECT_EQ(engine.readAnalysisFrame(rec.r, 5 * 4, validEnd), 25 * 4);
    for (int j = 0; j < 64; ++j) EXPECT_EQ(engine.frame()[j], j < 25 ? 1000.0 + 5 + j : 0.0) << j;
}

// The bytes a read of the frame would give, told from the file's length:
// the same as the read gives, at every place and limit, for every layout
// and for records no frame can be read from.
TEST(FftEngine, TheBytesOfAFrameAreKnownWithoutReadingThem) {
    testing_support::TempDir dir;
    const std::string path = dir.file("tones.wav");
    constexpr int kFrames = 200;
    fixtures::writeWav16(path, 2, 48000, kFrames, [](int c, int k) { return int16_t(c + k); });
    constexpr int64_t kFrameBytes = 4;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // startByte is relative to the data start, validEnd and dataStart are file offsets. The rows
    // near the int64 maximum and below zero cover sums of offsets that must neither wrap around
    // nor make the two calls disagree.
    struct Case {
        const char* what;
        int channels, channel;
        int64_t startByte;
        int64_t validEnd;   // -1: the data's end
        int64_t dataStart;  // -1: the header's, 44
        bool sized;
    } cases[] = {
        {"start", 2, 1, 0, -1, -1, true},
        {"ten frames left", 2, 1, (kFrames - 10) * kFrameBytes, -1, -1, true},
        {"one frame left", 2, 0, (kFrames - 1) * kFrameBytes, -1, -1, true},
        {"past the end", 2, 0, (kFrames + 5) * kFrameBytes, -1, -1, true},
        {"live: ten frames flushed", 2, 0, 0, 44 + 10 * kFrameBytes, -1, true},
        {"live: a limit before the frame", 2, 0, 20 * kFrameBytes, 44, -1, true},
        {"no limit: the file's end", 2, 0, (kFrames - 3) * kFrameBytes, kNoReadLimit, -1, true},
        {"data starting at the file's end", 2, 0, 0, kNoReadLimit, 44 + kFrames * kFrameBytes,
         true},
        {"a negative start", 2, 0, -kFrameBytes, -1, -1, true},
        {"an offset past int64", 2, 0, kMax, kNoReadLimit, -1, true},
        {"headerless at the largest offset", 2, 0, kMax, kNoReadLimit, 0, true},
        {"a negative data start", 2, 0, 0, kNoReadLimit, -8, true},
        {"channel past the frame", 2, 2, 0, -1, -1, true},
        {"frame larger than any shown file", 1000, 0, 0, -1, -1, true},
        {"an engine without a size", 2, 0, 0, -1, -1, false},
    };
    for (const Case& c : cases) {
        // The WAV file is opened as headerless 16-bit data and its data bounds are then set by
        // hand. That lets a row choose a data start that no header would give.
        OpenRecord rec(path, kFormatI16, c.channels, c.channel, 64);
        rec.r.dataStart = c.dataStart == -1 ? 44 : c.dataStart;
        // dataEnd is the offset of the last data byte, not one past it: 44 + 800 - 1 = 843.
        rec.r.dataEnd = 44 + kFrames * kFrameBytes - 1;
        // -1 in the table stands for the end of the data, which dataReadEnd yields when no live
        // limit is given. Rows with kNoReadLimit pass it on unresolved, so there the engine has to
        // stop at the file's end by itself.
        const int64_t end = c.validEnd == -1 ? dataReadEnd(rec.r, kNoReadLimit) : c.validEnd;
        FftEngine engine;
        if (c.sized) ASSERT_TRUE(engine.setSize(64));
        // The count is asked for before the read, so it cannot draw on anything the read leaves in
        // the engine.
        const int64_t told = engine.analysisFrameBytes(rec.r, c.startByte, end);
        EXPECT_EQ(told, engine.readAnalysisFrame(rec.r, c.startByte, end)) << c.what;
    }
    OpenRecord closed(path, kFormatI16, 2, 0, 64);
    std::fclose(closed.r.file);
    // The pointer is cleared after fclose so that the record says it has no file instead of
    // keeping a closed stream. The count must then be 0.
    closed.r.file = nullptr;
    FftEngine engine;
    ASSERT_TRUE(engine.setSize(64));
    EXPECT_EQ(engine.analysisFrameBytes(closed.r, 0), 0) << "no file";
}

// Counts the asks and cancels at one of them; keeps the reported frames.
struct CancelAt final : AverageProgress {
    int cancelAt = -1;  // the ask that cancels, from 0; -1 never
    // Goes on counting after the cancelling ask, so with cancelAt at -1 it never matches and the
    // scan runs to its end.
    int asks = 0;
    std::vector<int64_t> reported;
    // The old count is compared before it is raised, so cancelAt 0 cancels at the first ask. It
    // answers true just once: a scan that went on asking after that would be told to continue.
    bool cancelled() override { return asks++ == cancelAt; }
    // next is the start of the frame that follows, in file frames, not the one just finished.
    void frameDone(int64_t next) override { reported.push_back(next); }
};

TEST(FftEngine, AverageSpectrumRangesDivisorsAndEarlyEnds) {
    testing_support::TempDir dir;
    // A constant 100: with no window bin 0 of a frame is 100 x its samples.
    const std::string longFile = dir.file("long.i16"), shrunk = dir.file("shrunk.i16");
    writeMono16(longFile, 16000, [](int64_t) { return 100.0; });
    writeMono16(shrunk, 16000, [](int64_t) { return 100.0; });
    // Frames s .. e are selected; analysis frames end at or before e.
    struct Case {
        const char* what;
        // A reference, so that the loop can tell the file to be shortened by the address of its
        // string. The strings are declared before the table and outlive it.
        const std::string& path;
        int n;
        double overlap;
        int64_t start, end;
        int cancelAt;
        int64_t s, e, frames, hop, transformed;
        double bin0;
        bool cancelled;
    } cases[] = {
        {"empty range", longFile, 4096, 0.5, 500, 500, -1, 500, 500, 0, 0, 0, 0, false},
        {"reversed range", longFile, 4096, 0.5, 900, 100, -1, 900, 100, 0, 0, 0, 0, false},
        // 0 .. 10000: frames at 0, 1024, ..., 5120 (the next would end at 10239).
        {"overlap 0.75 steps by N/4", longFile, 4096, 0.75, 0, 10000, -1, 0, 10000, 6, 1024, 6,
         409600, false},
        {"overlap 0.25", longFile, 4096, 0.25, 0, 10000, -1, 0, 10000, 2, 3072, 2, 409600, false},
        {"negative start from frame 0", longFile, 1024, 0.5, -300, 2048, -1, 0, 2048, 3, 512, 3,
         102400, false},
        {"a range of exactly N frames", longFile, 1024, 0.5, 100, 1123, -1, 100, 1123, 1, 512, 1,
         102400, false},
        // Fewer than N frames selected: one frame, zero past e, also where
        // the data goes on.
        {"shorter than N inside the data", longFile, 4096, 0.5, 1000, 2999, -1, 1000, 2999, 1, 2048,
         1, 2000 * 100, false},
        {"end past the data lowered", longFile, 4096, 0.5, 12000, 999999, -1, 12000, 15999, 1, 2048,
         1, 4000 * 100, false},
        // The file is cut to 10000 frames after its record was made: the
        // frame at 6144 is short and ends the range; the mean is over the
        // four frames read.
        {"a file cut short ends the range", shrunk, 4096, 0.5, 0, 15999, -1, 0, 15999, 6, 2048, 4,
         (3 * 409600 + 3856 * 100) / 4.0, false},
        {"cancelled part-way", longFile, 4096, 0.75, 0, 10000, 3, 0, 10000, 6, 1024, 3, 409600,
         true},
        {"cancelled at once", longFile, 4096, 0.75, 0, 10000, 0, 0, 10000, 6, 1024, 0, 0, true},
        {"overlap 1 never leaves", longFile, 4096, 1.0, 0, 10000, -1, 0, 10000, 0, 0, 0, 0, false},
        {"overlap leaving no hop", longFile, 64, 0.999, 0, 10000, -1, 0, 10000, 0, 0, 0, 0, false},
        {"overlap not a number", longFile, 64, std::nan(""), 0, 10000, -1, 0, 10000, 0, 0, 0, 0,
         false},
    };
    for (const Case& c : cases) {
        OpenRecord rec(c.path, kFormatI16, 1, 0, c.n);
        // Cutting the file after the record was made leaves the record with the old length. The
        // plan therefore still has 6 frames, while the one at 6144 finds 10000 - 6144 = 3856
        // samples: it is averaged in as the fourth, and the scan stops there.
        if (&c.path == &shrunk) ASSERT_EQ(::truncate(shrunk.c_str(), 10000 * 2), 0);
        FftEngine engine;
        ASSERT_TRUE(engine.setSize(c.n));
        // Starts at zeros, which is what the cases without a frame, and the one cancelled at once,
        // expect to find afterwards.
        std::vector<double> result(size_t(engine.bins()), 0.0);
        CancelAt progress;
        progress.cancelAt = c.cancelAt;
        const AverageResult got = engine.averageSpectrum(rec.r, c.start, c.end, kWindowNone,
                                                         c.overlap, result.data(), &progress);
        EXPECT_EQ(got.start, c.s) << c.what;
        EXPECT_EQ(got.end, c.e) << c.what;
        EXPECT_EQ(got.frames, c.frames) << c.what;
        EXPECT_EQ(got.hop, c.hop) << c.what;
        // With cancelAt 3 three frames are transformed and the mean is still 409600, so the
        // division is by the frames done and not by the six planned. It also fixes the order: the
        // ask comes before the frame is transformed.
        EXPECT_EQ(got.transformed, c.transformed) << c.what;
        EXPECT_EQ(got.cancelled, c.cancelled) << c.what;
        EXPECT_NEAR(result[0], c.bin0, 1e-6) << c.what;
        if (c.frames == 0)
            EXPECT_EQ(*std::max_element(result.begin(), result.end()), 0.0) << c.what;
        // Every frame that does not end the range reports the next one's start.
        for (size_t i = 0; i < progress.reported.size(); ++i)
            EXPECT_EQ(progress.reported[i], c.s + int64_t(i + 1) * c.hop) << c.what;
    }
}

TEST(FftEngine, AverageOfFramesIsTheMeanOfTheirSpectra) {
    // Two frames of different sines: the average is half the sum of the two
    // frames' own spectra, window included.
    testing_support::TempDir dir;
    const std::string path = dir.file("two.i16");
    // Both sines fit a whole number of cycles into 64 samples but differ in bin and strength, 5 at
    // 8000 and 11 at 3000. A mean that missed a frame or counted one twice would be off at both
    // bins.
    writeMono16(path, 128, [](int64_t k) {
        return k < 64 ? 8000 * std::sin(2 * std::numbers::pi * 5 * k / 64)
                      : 3000 * std::sin(2 * std::numbers::pi * 11 * k / 64);
    });
    OpenRecord rec(path, kFormatI16, 1, 0, 64);
    FftEngine engine;
    ASSERT_TRUE(engine.setSize(64));
    // 33 is 64 / 2 + 1, the bins of this size.
    std::vector<double> average(33, 0.0), first(33), second(33);
    const AverageResult got =
        engine.averageSpectrum(rec.r, 0, 127, kWindowHann, 0, average.data(), nullptr);
    // The end is inclusive, so 0 to 127 with no overlap holds exactly the frames at 0 and 64.
    ASSERT_EQ(got.frames, 2);
    // The position in the record picks the frame, so each half of the file is analysed alone with
    // the same window.
    rec.r.position = 0;
    ASSERT_TRUE(engine.spectrumAtPosition(rec.r, kWindowHann, first.data()));
    rec.r.position = 64;
    ASSERT_TRUE(engine.spectrumAtPosition(rec.r, kWindowHann, second.data()));
    for (int k = 0; k < 33; ++k)
        EXPECT_NEAR(average[size_t(k)], (first[size_t(k)] + second[size_t(k)]) / 2, 1e-9) << k;
}

// The mean a scan should give, computed plainly: frames start at s and step
// by the hop while they end at or before e (one frame, zero past e, when
// fewer than N are selected); each is windowed (Hann by its formula, or
// none), its DFT taken at the asked bins by the sum; the magnitudes are
// averaged over the frames.
std::vector<double> plainMean(const std::function<double(int64_t)>& x, int64_t s, int64_t e, int n,
                              double overlap, bool hann, const std::vector<int>& bins) {
    // Cut down to a whole number: 4096 at overlap 0.75 gives 1024. The overlap must leave a hop of
    // at least 1, or the loop below would not move on.
    const int64_t hop = int64_t(n * (1 - overlap));
    std::vector<int64_t> starts;
    // The last sample of a frame, p + n - 1, may lie on e. For 0 to 6150 with N 4096 and hop 1024
    // the starts are 0, 1024 and 2048, the last ending at 6143; 3072 would end at 7167.
    for (int64_t p = s; p + n - 1 <= e; p += hop) starts.push_back(p);
    if (starts.empty()) starts.push_back(s);
    std::vector<std::vector<std::complex<long double>>> twiddles;
    for (int k : bins) {
        twiddles.emplace_back(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
            const long double a =
                -2.0L * std::numbers::pi_v<long double> * ((int64_t(k) * j) % n) / n;
            twiddles.back()[size_t(j)] = {cosl(a), sinl(a)};
        }
    }
    std::vector<double> out(bins.size(), 0.0);
    std::vector<double> seg(static_cast<size_t>(n));
    for (int64_t p : starts) {
        for (int j = 0; j < n; ++j) {
            // The divisor is n - 1, so the window is symmetric and reaches zero at both the first
            // and the last sample.
            const double w = hann ? 0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / (n - 1)) : 1;
            seg[size_t(j)] = p + j <= e ? x(p + j) * w : 0.0;
        }
        for (size_t b = 0; b < bins.size(); ++b) {
            std::complex<long double> sum = 0;
            for (int j = 0; j < n; ++j) sum += (long double)seg[size_t(j)] * twiddles[b][size_t(j)];
            // Magnitudes are averaged, not complex sums: a steady tone meets each frame at another
            // phase, and complex values could cancel.
            out[b] += double(std::abs(sum)) / double(starts.size());
        }
    }
    return out;
}

// A steady tone reads the same over any selection as over one full frame,
// and nothing outside the selection enters the mean.
TEST(FftEngine, TheMeanIsThatOfTheSelectedFramesOnly) {
    testing_support::TempDir dir;
    constexpr int kRate = 44100, kToneBin = 100;  // bin 100 of 4096: 1076.66 Hz
    // Rounded to whole numbers because the file stores 16-bit samples; the reference computes from
    // the same rounded values, so quantising adds no difference between the two.
    const auto tone = [](int64_t k) {
        return std::round(32767 * std::sin(2 * std::numbers::pi * kToneBin * double(k) / 4096));
    };
    struct Case {
        const char* what;
        int64_t fileFrames;
        std::function<double(int64_t)> x;
        int n;
        double overlap;
        int window;
        int64_t start, end;
        bool steady;  // the tone fills every frame: the level of one frame
    } cases[] = {
        // Read low before: -17.10 dB for the -12.04 dB of one frame.
        {"6151 frames, N 4096, overlap 75 %", 6151, tone, 4096, 0.75, kWindowHann, 0, 6150, true},
        // 2 s: 0.29 dB low at the defaults, 1.87 dB at N 32768.
        {"2 s, N 4096, overlap 50 %", 2 * kRate, tone, 4096, 0.5, kWindowHann, 0, 2 * kRate - 1,
         true},
        {"2 s, N 32768, overlap 50 %", 2 * kRate, tone, 32768, 0.5, kWindowHann, 0, 2 * kRate - 1,
         true},
        {"2 s from the middle, no window", 2 * kRate, tone, 4096, 0.75, kWindowNone, 12345, 77777,
         true},
        {"the end past the data", 2 * kRate, tone, 8192, 0.25, kWindowHann, 50000, 1 << 30, true},
        // Fewer frames than N: one frame, zero past END, though the data
        // goes on.
        {"2000 frames of 4096", 2 * kRate, tone, 4096, 0.5, kWindowNone, 1000, 2999, false},
        // A tone only after frame 10000 read -19.5 dB in a scan of 0 .. 9999.
        {"a tone after END", 40000, [&](int64_t k) { return k > 10000 ? tone(k) : 0.0; }, 32768,
         0.5, kWindowHann, 0, 9999, false},
        {"a tone after END, frames inside", 40000,
         [&](int64_t k) { return k > 10000 ? tone(k) : 0.0; }, 1024, 0.75, kWindowNone, 0, 9999,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("tone.i16");
        writeMono16(path, c.fileFrames, c.x);
        OpenRecord rec(path, kFormatI16, 1, 0, c.n, kRate);
        FftEngine engine;
        ASSERT_TRUE(engine.setSize(c.n));
        std::vector<double> mean(size_t(engine.bins()), 0.0);
        const AverageResult got = engine.averageSpectrum(rec.r, c.start, c.end, c.window, c.overlap,
                                                         mean.data(), nullptr);
        ASSERT_GT(got.transformed, 0);
        EXPECT_EQ(got.transformed, got.frames);
        // Bin 100 at size 4096 moves with the size: 25 at 1024, 200 at 8192, 800 at 32768. The
        // sizes used here divide evenly, so the tone stays centred on a bin.
        const int k0 = kToneBin * c.n / 4096;
        // The direct sums are costly at 32768 points, so they are taken at zero, at the tone with
        // both its neighbours, and at one bin far from it.
        const std::vector<int> bins = {0, k0 - 1, k0, k0 + 1, c.n / 3};
        // The reference needs the end within the data: a request up to 1 << 30 on 88200 frames
        // becomes 88199.
        const int64_t e = std::min(c.end, c.fileFrames - 1);
        const std::vector<double> want =
            plainMean(c.x, c.start, e, c.n, c.overlap, c.window == kWindowHann, bins);
        // The tolerance grows with full scale times N, as the magnitudes do; the small constant
        // added keeps it above zero on its own.
        for (size_t b = 0; b < bins.size(); ++b)
            EXPECT_NEAR(mean[size_t(bins[b])], want[b], 1e-9 * (32767.0 * c.n) + 1e-6)
                << "bin " << bins[b];
        if (c.steady) {
            std::vector<double> one(size_t(engine.bins()));
            rec.r.position = c.start;
            ASSERT_TRUE(engine.spectrumAtPosition(rec.r, c.window, one.data()));
            EXPECT_NEAR(levelDb(mean[size_t(k0)], c.n), levelDb(one[size_t(k0)], c.n), 0.001);
            // A sine puts half its amplitude into its bin, which is -6.02 dB; the Hann window
            // averages one half and takes off as much again, giving -12.04 dB.
            const double full = c.window == kWindowHann ? -12.04 : -6.02;
            EXPECT_NEAR(levelDb(mean[size_t(k0)], c.n), full, 0.01);
        }
    }
}

// A float sample that is no number or infinite reads as 0: the spectrum at
// a position and the mean are those of the same file with a 0 there.
TEST(FftEngine, NonFiniteSamplesReadAsZero) {
    testing_support::TempDir dir;
    constexpr int kN = 256, kFrames = 1000;
    const auto x = [](int64_t k) { return 3000 * std::sin(0.3 * double(k)) + 10; };
    struct Case {
        const char* what;
        int format;
        SampleType type;
        double bad;
    } cases[] = {
        {"f32 NaN", kFormatF32, SampleType::F32, std::nan("")},
        {"f32 +inf", kFormatF32, SampleType::F32, INFINITY},
        {"f32 -inf", kFormatF32, SampleType::F32, -INFINITY},
        {"f64 NaN", kFormatF64, SampleType::F64, std::nan("")},
        {"f64 -inf", kFormatF64, SampleType::F64, -INFINITY},
        {"sq +inf", kFormatSq, SampleType::F64, INFINITY},
    };
    // Chosen so that every position tested below meets a bad sample: 0 and 5 lie in the frame at
    // 0, 300 and 301 in the one at 200, and 999 in the short one at 900. The scan's last full
    // frame ends at 895, so the position at 900 is what covers 999.
    const std::vector<int64_t> badAt = {0, 5, 300, 301, 999};
    for (const Case& c : cases) {
        const std::string bad = dir.file("bad"), zero = dir.file("zero");
        // Both files come from the same generator and differ just at the bad places of channel 1.
        // v is copied into the lambda by name because it is a structured binding.
        for (const auto& [path, v] : {std::pair{bad, c.bad}, {zero, 0.0}})
            writeBytes(path, frames(c.type, 2, kFrames, [&, v = v](int ch, int64_t k) {
                           const bool at = std::find(badAt.begin(), badAt.end(), k) != badAt.end();
                           return ch == 1 && at ? v : x(k);
                       }));
        OpenRecord b(bad, c.format, 2, 1, kN), z(zero, c.format, 2, 1, kN);
        FftEngine engine;
        ASSERT_TRUE(engine.setSize(kN));
        const size_t bins = size_t(engine.bins());
        for (int window : {kWindowNone, kWindowHann}) {
            for (int64_t position : {0, 200, 900}) {
                std::vector<double> got(bins), want(bins);
                b.r.position = z.r.position = position;
                ASSERT_TRUE(engine.spectrumAtPosition(b.r, window, got.data())) << c.what;
                ASSERT_TRUE(engine.spectrumAtPosition(z.r, window, want.data())) << c.what;
                // Exact equality is right here: if the bad samples read as 0, both runs transform
                // the same numbers.
                EXPECT_EQ(got, want) << c.what << " at " << position;
            }
            std::vector<double> got(bins, 0.0), want(bins, 0.0);
            engine.averageSpectrum(b.r, 0, kFrames - 1, window, 0.5, got.data(), nullptr);
            engine.averageSpectrum(z.r, 0, kFrames - 1, window, 0.5, want.data(), nullptr);
            EXPECT_EQ(got, want) << c.what << " mean";
            // Equality would already fail on NaN, which does not equal itself, but two infinities
            // compare equal. This check rules those out.
            EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](double m) {
                return std::isfinite(m);
            })) << c.what;
        }
    }
}

// Only the data chunk is signal: a chunk after "data" is never read as
// samples, by the spectrum at a position near the end or by the mean.
TEST(FftEngine, ChunksAfterTheDataAreNoSamples) {
    testing_support::TempDir dir;
    constexpr int kN = 1024, kFrames = 3000;
    const auto quiet = [](int, int64_t k) { return 100 * std::sin(0.01 * double(k)); };
    const std::string with = dir.file("list.wav"), without = dir.file("plain.wav");
    for (const std::string& path : {with, without}) {
        fixtures::WavLayout w;
        w.channels = 2;
        w.data = frames(SampleType::I16, 2, kFrames, quiet);
        // As 16-bit samples these bytes are 32639 against a signal of at most 100, so even one
        // taken for audio would change the spectrum clearly. The chunk is worth 1000 stereo
        // frames.
        if (path == with)
            w.after.push_back({"LIST", std::vector<uint8_t>(4000, 0x7F)});  // loud "samples"
        fixtures::writeWavLayout(path, w);
    }
    for (int channel : {0, 1}) {
        OpenRecord a(with, kFormatWav, 2, channel, kN), b(without, kFormatWav, 2, channel, kN);
        // The files differ in length, but the recorded data end must not: it comes from the data
        // chunk and not from the file's size.
        ASSERT_EQ(a.r.dataEnd, b.r.dataEnd);
        FftEngine engine;
        ASSERT_TRUE(engine.setSize(kN));
        const size_t bins = size_t(engine.bins());
        // The last two positions leave 512 and 3 frames of data for a frame of 1024, so the rest
        // has to be zeros although the first file has more bytes there.
        for (int64_t position : {int64_t(0), int64_t(kFrames - kN / 2), int64_t(kFrames - 3)}) {
            std::vector<double> got(bins), want(bins);
            a.r.position = b.r.position = position;
            ASSERT_TRUE(engine.spectrumAtPosition(a.r, kWindowHann, got.data())) << position;
            ASSERT_TRUE(engine.spectrumAtPosition(b.r, kWindowHann, want.data())) << position;
            EXPECT_EQ(got, want) << "channel " << channel << " at " << position;
        }
        std::vector<double> got(bins, 0.0), want(bins, 0.0);
        // From 2500 to the end just 500 frames remain, fewer than N, so the mean consists of one
        // padded frame that reaches the data's end.
        engine.averageSpectrum(a.r, 2500, 1 << 30, kWindowNone, 0.5, got.data(), nullptr);
        engine.averageSpectrum(b.r, 2500, 1 << 30, kWindowNone, 0.5, want.data(), nullptr);
        EXPECT_EQ(got, want) << "channel " << channel << " mean";
        // A live limit past the data is still the reader's to give.
        EXPECT_EQ(dataReadEnd(a.r, kNoReadLimit), a.r.dataEnd + 1);
        // 123456 lies well past the 12000 bytes of data, yet comes back unchanged: a limit that is
        // given replaces the data's end and is not lowered to it.
        EXPECT_EQ(dataReadEnd(a.r, 123456), 123456);
    }
}

// Bins of finite samples stay finite however large: a constant c over N
// frames has |X[0]| = N c, which the sum of squares alone would overflow.
TEST(FftEngine, HugeFiniteBinsKeepTheirMagnitude) {
    testing_support::TempDir dir;
    // At 1e150 bin 0 is 6.4e151 and its square still fits a double; from 1e200 on the square
    // overflows while the magnitude, 6.4e301 at most, does not. The negative value checks that the
    // sign is dropped.
    for (const double c : {1e150, 1e200, 1e300, -1e300}) {
        const std::string path = dir.file("huge.f64");
        writeBytes(path, frames(SampleType::F64, 1, 128, [&](int, int64_t) { return c; }));
        OpenRecord rec(path, kFormatF64, 1, 0, 64);
        FftEngine engine;
        ASSERT_TRUE(engine.setSize(64));
        std::vector<double> at(33), mean(33, 0.0);
        ASSERT_TRUE(engine.spectrumAtPosition(rec.r, kWindowNone, at.data()));
        EXPECT_DOUBLE_EQ(at[0], 64 * std::abs(c)) << c;
        // The mean must also stand the adding up of two such frames, 1.28e302 before the division.
        ASSERT_EQ(
            engine.averageSpectrum(rec.r, 0, 127, kWindowNone, 0, mean.data(), nullptr).frames, 2);
        EXPECT_DOUBLE_EQ(mean[0], 64 * std::abs(c)) << c;
    }
}

TEST(FftEngine, EnginesOnSeveralThreadsPlanAndTransformSideBySide) {
    // Each thread re-plans through every size and checks a sine's peak bin:
    // plans made while other threads plan and transform still give the
    // right spectra.
    auto work = [](int seed, bool* ok) {
        FftEngine engine;
        *ok = true;
        for (int round = 0; round < 4; ++round)
            for (int n = 64; n <= 8192; n *= 2) {
                // Bins 3 to 9 stay below the top bin of the smallest size, 32. Threads started
                // with different seeds mostly look for different bins in the same round, so a
                // spectrum mixed up between engines would show.
                const int bin = 3 + (seed + round) % 7;
                if (!engine.setSize(n)) {
                    *ok = false;
                    // The thread reports through its flag and leaves; the checks themselves are
                    // made on the main thread.
                    return;
                }
                // A cosine of amplitude 1 with a whole number of cycles gives N / 2 in its bin, 32
                // at size 64, and next to nothing elsewhere.
                for (int j = 0; j < n; ++j)
                    engine.frame()[j] = std::cos(2 * std::numbers::pi * bin * j / n);
                engine.forwardFft();
                std::vector<double> m(size_t(engine.bins()));
                engine.magnitudeSpectrum(m.data());
                *ok = *ok && std::abs(m[size_t(bin)] - n / 2.0) < 1e-6 &&
                      std::max_element(m.begin(), m.end()) - m.begin() == bin;
            }
    };
    constexpr int kThreads = 6;
    // Each thread writes just its own element, so no lock is needed. The elements hold no value
    // until their threads set them.
    bool ok[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t, &ok[t]);
    // Joining first makes the flags complete and visible here before they are read.
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(ok[t]) << t;
}

}  // namespace
