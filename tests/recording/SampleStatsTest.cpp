// The figures of a range of frames: the fold (packed and one value at a
// time) against a plain reference computed here one value at a time, with
// exact sums; the peak's frame and sign on ties; folding in pieces; and
// the streamed run over files (ranges, stop, several files).
#include "recording/SampleStats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"

using namespace trw;
using testing_support::TempDir;

namespace {

// Values of type t, little-endian, frames x channels.
struct Samples {
    SampleType type;
    int channels;
    // Frames follow one another with their channels side by side, so value k of frame j starts at
    // byte (j * channels + k) * size. With two 16-bit channels, channel 1 of frame 3 is at (3 * 2
    // + 1) * 2 = 14.
    std::vector<uint8_t> bytes;
    // Whole frames; the division drops an incomplete last one.
    int frames() const { return int(bytes.size() / size_t(channels * sampleTypeSize(type))); }
    double at(int frame, int k) const {
        return readSampleValue(bytes.data() + (size_t(frame) * channels + k) * sampleTypeSize(type),
                               type);
    }
};

// Appends one value in the encoding of s.type. The integer casts cut towards zero and are
// undefined outside the type's range, so callers keep v within typeLow and typeHigh. The memcpy
// cases take the host's byte order, which has to be little-endian to match the data described
// above.
void put(Samples& s, double v) {
    uint8_t b[8];
    switch (s.type) {
        case SampleType::U8:
            b[0] = uint8_t(v);
            break;
        case SampleType::I16: {
            const int16_t x = int16_t(v);
            std::memcpy(b, &x, 2);
            break;
        }
        case SampleType::I32: {
            const int32_t x = int32_t(v);
            std::memcpy(b, &x, 4);
            break;
        }
        case SampleType::F32: {
            const float x = float(v);
            std::memcpy(b, &x, 4);
            break;
        }
        case SampleType::F64:
            std::memcpy(b, &v, 8);
            break;
        // 24-bit values come in on the 16-bit scale, so they are multiplied by 256 to reach the
        // stored integer. For example -1.5 becomes -384, or 0xFFFFFE80, stored as 80 FE FF. The
        // shift is done on the unsigned form, and dropping the top byte loses nothing because it
        // just repeats the sign.
        case SampleType::I24: {
            const int32_t x = int32_t(std::lround(v * 256));
            for (int i = 0; i < 3; ++i) b[i] = uint8_t(uint32_t(x) >> (8 * i));
            break;
        }
    }
    // b is filled only as far as the type needs, so exactly that many bytes are copied.
    s.bytes.insert(s.bytes.end(), b, b + sampleTypeSize(s.type));
}

// Least value the random data may take. Floats go down to -1.5, so that some lie beyond the full
// scale of 1; the 24-bit limit is divided by 256 to sit on the 16-bit scale, giving -32768.
double typeLow(SampleType t) {
    switch (t) {
        case SampleType::U8:
            return 0;
        case SampleType::I16:
            return -32768;
        case SampleType::I32:
            return -2147483648.0;
        case SampleType::I24:
            return -8388608.0 / 256;
        default:
            return -1.5;
    }
}
// Greatest value, the counterpart of typeLow. For 24 bits it is 8388607 / 256 = 32767.99609375, a
// little above the 16-bit maximum, which is why such values can't be summed as whole numbers.
double typeHigh(SampleType t) {
    switch (t) {
        case SampleType::U8:
            return 255;
        case SampleType::I16:
            return 32767;
        case SampleType::I32:
            return 2147483647.0;
        case SampleType::I24:
            return 8388607.0 / 256;
        default:
            return 1.5;
    }
}
bool isFloat(SampleType t) {
    return t == SampleType::F32 || t == SampleType::F64;
}
// Floats and packed 24-bit values (on the 16-bit scale, in 1/256 steps)
// keep their sums in double.
bool sumsInDouble(SampleType t) {
    return isFloat(t) || t == SampleType::I24;
}

// Random values over the type's range, its extremes among them (and, for
// floats, values that are no number).
Samples randomSamples(SampleType t, int channels, int frames, uint32_t seed) {
    Samples s{t, channels, {}};
    // The generator starts from the given seed, so a failing case draws the same values when run
    // again with the same standard library.
    std::mt19937 rng(seed);
    const double lo = typeLow(t), hi = typeHigh(t);
    for (int j = 0; j < frames * channels; ++j) {
        // Low, high and no-number come up about once in 64 values each. For integer types a pick
        // of 2 falls through to an ordinary random value.
        const uint32_t pick = rng() % 64;
        double v;
        if (pick == 0)
            v = lo;
        else if (pick == 1)
            v = hi;
        else if (pick == 2 && isFloat(t))
            v = std::nan("");
        else if (isFloat(t))
            v = std::uniform_real_distribution<double>(lo, hi)(rng);
        else if (t == SampleType::I24)
            v = std::floor(std::uniform_real_distribution<double>(lo * 256, hi * 256 + 1)(rng)) /
                256;
        else
            v = std::floor(std::uniform_real_distribution<double>(lo, hi + 1)(rng));
        // Integers are drawn up to hi + 1 and floored, so that hi is as likely as its neighbours.
        // Should the draw round up to the open end, the floor would give hi + 1, which put could
        // not convert; the min prevents that.
        put(s, std::isnan(v) ? v : std::min(v, hi));
    }
    return s;
}

// The figures one value at a time, sums exact for integers (128-bit) and
// in frame order for floats.
ChannelStats reference(const Samples& s, int k, LevelScale scale, int64_t firstFrame = 0) {
    ChannelStats r;
    // 128 bits because two squares of the least 32-bit value, 2^62 each, already sum to 2^63 and
    // overflow a signed 64-bit integer.
    __int128 sum = 0, sq = 0;
    // far starts below any distance, so the first number becomes the peak even when it lies right
    // on the offset. A silent channel therefore has its peak at its first frame.
    double fsum = 0, fsq = 0, far = -1;
    r.min = std::numeric_limits<double>::infinity();
    r.max = -r.min;
    for (int j = 0; j < s.frames(); ++j) {
        const double v = s.at(j, k);
        // The value is skipped but j still counts it, so peakFrame stays a position in the data
        // and not among the counted values.
        if (std::isnan(v)) continue;
        ++r.count;
        r.min = std::min(r.min, v);
        r.max = std::max(r.max, v);
        const double d = std::fabs(v - scale.offset);
        // Strictly greater, so a tie keeps the earlier frame: -100 at frame 3 and then 100 at
        // frame 4 leaves the peak at -100, frame 3.
        if (d > far) {
            far = d;
            r.peak = v;
            r.peakFrame = firstFrame + j;
        }
        if (isClipped(v, s.type)) ++r.clipped;
        if (sumsInDouble(s.type)) {
            fsum += v - scale.offset;
            fsq += (v - scale.offset) * (v - scale.offset);
        } else {
            // The offset is taken off as a whole number before squaring, which keeps both sums
            // exact. The casts rely on v and the offset having no fraction for these types.
            const __int128 c = __int128(int64_t(v)) - __int128(int64_t(scale.offset));
            sum += c;
            sq += c * c;
        }
    }
    // With nothing counted, min and max would still be infinite and the means would divide by
    // zero, so a channel without numbers gets the default figures.
    if (r.count == 0) return ChannelStats{};
    const double n = double(r.count);
    // The mean is relative to the offset, while min, max and peak stay raw values. For integers
    // the exact sum is rounded when it is turned into a double; the bit-for-bit comparison needs
    // the fold to end up with the same rounding.
    r.dc = sumsInDouble(s.type) ? fsum / n : double(sum) / n;
    r.rms = sumsInDouble(s.type) ? std::sqrt(fsq / n) : std::sqrt(double(sq) / n);
    // A channel that stays on the offset has an rms of 0 and no crest, shown as NaN; its two
    // levels below become minus infinity through log10(0). A peak at half of full scale gives
    // about -6.02 dB.
    r.crest = r.rms > 0 ? far / r.rms : std::nan("");
    r.peakDb = 20 * std::log10(far / scale.fullScale);
    r.rmsDb = 20 * std::log10(r.rms / scale.fullScale);
    return r;
}

// Counts, peak, min and max are picked from the data and not computed by summing, so they must
// match exactly for every type. Only the derived figures get a tolerance, and that only when exact
// is false.
void expectFigures(const ChannelStats& got, const ChannelStats& want, bool exact) {
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.peak, want.peak);
    EXPECT_EQ(got.peakFrame, want.peakFrame);
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    EXPECT_EQ(got.clipped, want.clipped);
    // The order of the cases matters: NaN equals nothing, itself included, and the difference of
    // two equal infinities is NaN, so both must be dealt with before any numeric comparison.
    auto near = [&](double a, double b, const char* what) {
        if (std::isnan(b)) {
            EXPECT_TRUE(std::isnan(a)) << what;
        } else if (std::isinf(b)) {
            EXPECT_EQ(a, b) << what;
        } else if (exact) {
            EXPECT_EQ(a, b) << what;
        } else {
            // The tolerance is absolute up to 1 and relative above it: a wanted value of 30000
            // allows a difference of 3e-8.
            EXPECT_NEAR(a, b, 1e-12 * std::max(1.0, std::fabs(b))) << what;
        }
    };
    near(got.dc, want.dc, "dc");
    near(got.rms, want.rms, "rms");
    near(got.crest, want.crest, "crest");
    near(got.peakDb, want.peakDb, "peak dB");
    near(got.rmsDb, want.rmsDb, "rms dB");
}

const char* typeName(SampleType t) {
    switch (t) {
        case SampleType::U8:
            return "u8";
        case SampleType::I16:
            return "i16";
        case SampleType::I32:
            return "i32";
        case SampleType::F32:
            return "f32";
        case SampleType::F64:
            return "f64";
        case SampleType::I24:
            return "i24";
    }
    return "?";
}

}  // namespace

// Every type and channel count, frame counts around the packed passes and
// the 16384-frame blocks, both references, wide kernels or not: the same
// figures as one value at a time, integers to the bit.
TEST(SampleStats, EveryTypeAndChannelCountFoldsAsOneValueAtATime) {
    const SampleType types[] = {SampleType::U8,  SampleType::I16, SampleType::I32,
                                SampleType::F32, SampleType::F64, SampleType::I24};
    // The last count, 16389, leaves 5 frames for a second block; the others stay within the first
    // and leave various remainders after the packed passes.
    const int frameCounts[] = {1, 3, 9, 9 * 16 + 3, 4096 + 5, 9001, 4 * 4096 + 5};
    uint32_t seed = 1;
    for (SampleType t : types)
        for (int channels = 1; channels <= kMaxChannels; ++channels)
            for (int frames : frameCounts)
                for (LevelReference ref :
                     {LevelReference::SixteenBit, LevelReference::TypeFullScale}) {
                    SCOPED_TRACE(std::string(typeName(t)) + " x" + std::to_string(channels) + ", " +
                                 std::to_string(frames) + " frames, ref " +
                                 std::to_string(int(ref)));
                    // Counts past a block borrow a seed from another range without advancing the
                    // running one, so adding or removing such a count leaves the data of the other
                    // cases as it was. It also means both references see the same data at these
                    // counts.
                    const bool pastBlock = frames > 4 * 4096;
                    const Samples s =
                        randomSamples(t, channels, frames, pastBlock ? 1000 + seed : seed++);
                    const LevelScale scale = levelScaleOf(t, ref);
                    // The AVX-512, AVX2 (where the processor has them) and
                    // SSE2 kernels.
                    for (const int width : {512, 256, 128}) {
                        SCOPED_TRACE(width);
                        // A fold accumulates, so each width needs a fresh one, and the limit is
                        // set before any data goes in.
                        StatsFold fold(t, channels, scale);
                        fold.limitKernelWidth(width);
                        fold.fold(s.bytes.data(), frames);
                        for (int k = 0; k < channels; ++k)
                            expectFigures(fold.figures(k), reference(s, k, scale),
                                          !sumsInDouble(t));
                    }
                }
}

// Values at full scale (floats exactly +-1, integers at their extremes,
// clipped) and floats that are no number (left out), at every lane
// position of the packed kernels (for 3, 5, 6 and 7 channels every lane
// of each vector of their groups), every width: as one value at a time.
TEST(SampleStats, FullScaleAndNoNumberAtEveryLaneFoldAsOneValueAtATime) {
    for (SampleType t : {SampleType::U8, SampleType::I16, SampleType::I32, SampleType::I24,
                         SampleType::F32, SampleType::F64})
        for (int channels : {1, 2, 4, 8, 3, 5, 6, 7}) {
            SCOPED_TRACE(std::string(typeName(t)) + " x" + std::to_string(channels));
            const bool isInt = !isFloat(t);
            // The random floats above hardly ever hit 1 exactly; here the edge value itself is
            // stored, where the clipping comparison decides.
            const double high = isInt ? typeHigh(t) : 1.0, low = isInt ? typeLow(t) : -1.0;
            Samples s{t, channels, {}};
            // 131 frames are not a multiple of any power-of-two vector length, so a remainder is
            // left after the packed part.
            for (int i = 0; i < 131 * channels; ++i) {
                // Ordinary values between the extremes. The fractions survive in floats and 24-bit
                // values, while put cuts them to 0 for 16 and 32 bits.
                double v = t == SampleType::U8 ? 128 + i % 50 : (i % 50) * 0.01;
                // Five channels: shifted by one each group of 80 values, or
                // the extremes would keep to every fifth lane.
                const int at = channels == 5 ? (i + i / 80) % 5 : i % 5;
                if (at == 0) v = high;
                if (at == 2) v = low;
                // Placed after the extremes, so it may replace one, as at i = 10. With seven
                // channels i % 7 is the channel itself, so channel 3 of the float data holds no
                // number at all and checks the figures of an empty channel.
                if (i % 7 == 3 && !isInt) v = std::nan("");
                put(s, v);
            }
            const LevelScale scale = levelScaleOf(t, LevelReference::TypeFullScale);
            for (const int width : {512, 256, 128}) {
                SCOPED_TRACE(width);
                StatsFold fold(t, channels, scale);
                fold.limitKernelWidth(width);
                fold.fold(s.bytes.data(), s.frames());
                for (int k = 0; k < channels; ++k)
                    expectFigures(fold.figures(k), reference(s, k, scale), !sumsInDouble(t));
            }
        }
}

// Folding in pieces of any size gives the figures of one fold, frames
// counted on from the first frame given.
TEST(SampleStats, PiecesOfAnySizeGiveTheFiguresOfOneFold) {
    for (SampleType t : {SampleType::I16, SampleType::U8, SampleType::F32}) {
        SCOPED_TRACE(typeName(t));
        const Samples s = randomSamples(t, 2, 20000, 77);
        const LevelScale scale = levelScaleOf(t, LevelReference::TypeFullScale);
        StatsFold fold(t, 2, scale);
        // Shifts the reported peak frames by 1000; the reference below is given the same start.
        fold.setNextFrame(1000);
        // One round takes 16203 frames. The second takes 1 and 7 more and then the remaining 3789,
        // a piece that runs across frame 16384.
        const int pieces[] = {1, 7, 4095, 4097, 3, 8000};
        const size_t frameBytes = size_t(2 * sampleTypeSize(t));
        int at = 0;
        for (int i = 0; at < s.frames(); ++i) {
            const int n = std::min(pieces[i % 6], s.frames() - at);
            fold.fold(s.bytes.data() + size_t(at) * frameBytes, n);
            at += n;
        }
        for (int k = 0; k < 2; ++k)
            expectFigures(fold.figures(k), reference(s, k, scale, 1000), !isFloat(t));
    }
}

// The peak is the first value farthest from the offset, whatever its sign,
// in the first block or a later one; 8-bit data about 128 only when
// centred.
TEST(SampleStats, ThePeakIsTheFirstFarthestValue) {
    struct Case {
        const char* what;
        SampleType type;
        LevelReference ref;
        // Frames count from 0, and a listed value goes to the tested channel alone.
        std::vector<std::pair<int, double>> values;  // frame, value; the rest 0 (8-bit: 128)
        double peak;
        int64_t frame;
        // Defaults that let the mono cases leave both out.
        int channels = 1, channel = 0;  // the values are this channel's
    } cases[] = {
        {"a tie of signs in one block: the first",
         SampleType::I16,
         LevelReference::SixteenBit,
         {{3, -100}, {4, 100}},
         -100,
         3},
        {"a tie across blocks: the earlier",
         SampleType::I16,
         LevelReference::SixteenBit,
         {{10, 100}, {20000, -100}},
         100,
         10},
        {"a farther one in a later block",
         SampleType::I16,
         LevelReference::SixteenBit,
         {{10, 100}, {30000, -101}},
         -101,
         30000},
        {"the least 16-bit value",
         SampleType::I16,
         LevelReference::SixteenBit,
         {{7, 32767}, {8, -32768}},
         -32768,
         8},
        {"8-bit against 16-bit full scale: the largest value",
         SampleType::U8,
         LevelReference::SixteenBit,
         {{2, 0}, {6, 200}},
         200,
         6},
        {"8-bit centred: 0 lies farther from 128 than 200",
         SampleType::U8,
         LevelReference::TypeFullScale,
         {{2, 0}, {6, 200}},
         0,
         2},
        {"a float peak",
         SampleType::F32,
         LevelReference::TypeFullScale,
         {{1, 0.25}, {17000, -0.5}, {17100, 0.5}},
         -0.5,
         17000},
        {"6 channels: at the first lane of a group",
         SampleType::I16,
         LevelReference::SixteenBit,
         {{8, 300}, {9, -300}},
         300,
         8,
         6,
         0},
        {"6 channels: at a later lane of a group, in a later block",
         SampleType::I16,
         LevelReference::SixteenBit,
         {{13, -2000}, {14000, 2000}, {20000, 2001}},
         2001,
         20000,
         6,
         5},
        {"3 channels: the least value at a later lane",
         SampleType::I16,
         LevelReference::SixteenBit,
         {{31, 32767}, {40, -32768}},
         -32768,
         40,
         3,
         2},
        {"5 channels: a tie across blocks",
         SampleType::I16,
         LevelReference::SixteenBit,
         {{15, 1000}, {16400, -1000}},
         1000,
         15,
         5,
         3},
        {"7 channels: the farther of two in one group",
         SampleType::I16,
         LevelReference::SixteenBit,
         {{5, 100}, {13, -120}, {16383, 120}},
         -120,
         13,
         7,
         6},
        {"8-bit 6 channels centred",
         SampleType::U8,
         LevelReference::TypeFullScale,
         {{3, 255}, {9, 0}},
         0,
         9,
         6,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Samples s{c.type, c.channels, {}};
        const double rest = c.type == SampleType::U8 ? 128 : 0;
        // 40000 frames reach past the second block boundary at 32768, so every listed frame has
        // data after it and later blocks of plain rest values must not displace the peak.
        for (int j = 0; j < 40000; ++j)
            for (int k = 0; k < c.channels; ++k) {
                double v = rest;
                for (const auto& [frame, value] : c.values)
                    if (frame == j && k == c.channel) v = value;
                put(s, v);
            }
        StatsFold fold(c.type, c.channels, levelScaleOf(c.type, c.ref));
        fold.fold(s.bytes.data(), s.frames());
        EXPECT_EQ(fold.figures(c.channel).peak, c.peak);
        EXPECT_EQ(fold.figures(c.channel).peakFrame, c.frame);
        // The other channels hold a single constant value, a tie throughout, so their peak must be
        // at frame 0. Another frame would mean that the tested channel's peak had leaked into a
        // neighbouring lane.
        for (int k = 0; k < c.channels; ++k)
            if (k != c.channel) EXPECT_EQ(fold.figures(k).peakFrame, 0) << k;
    }
}

// Floats that are no number count in no figure; infinities are clipped
// and make the levels infinite.
TEST(SampleStats, FloatsThatAreNoNumberAreLeftOut) {
    Samples s{SampleType::F64, 1, {}};
    for (double v : {0.5, std::nan(""), -0.25, std::nan("")}) put(s, v);
    StatsFold fold(SampleType::F64, 1,
                   levelScaleOf(SampleType::F64, LevelReference::TypeFullScale));
    fold.fold(s.bytes.data(), s.frames());
    const ChannelStats f = fold.figures(0);
    // 0.5 and -0.25 remain, so the mean is 0.25 / 2 = 0.125; dividing by all four frames would
    // give 0.0625.
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.peak, 0.5);
    EXPECT_EQ(f.min, -0.25);
    EXPECT_DOUBLE_EQ(f.dc, 0.125);
    EXPECT_EQ(f.clipped, 0);

    Samples inf{SampleType::F32, 1, {}};
    // Minus infinity is the farther of the two, so the peak moves to frame 1.
    for (double v : {0.5, -std::numeric_limits<double>::infinity()}) put(inf, v);
    StatsFold g(SampleType::F32, 1, levelScaleOf(SampleType::F32, LevelReference::TypeFullScale));
    g.fold(inf.bytes.data(), inf.frames());
    EXPECT_EQ(g.figures(0).clipped, 1);
    EXPECT_EQ(g.figures(0).peakFrame, 1);
    EXPECT_TRUE(std::isinf(g.figures(0).peakDb));
}

namespace {

// Records what the run reports and can ask it to stop at a chosen test.
struct CountingReport : StatsReport {
    // -1 tells a call that never came from one with 0, and lets a first progress of 0 pass without
    // counting as a step back.
    int64_t total = -1, last = -1;
    int stopAfter = -1;  // stop at this stop test (-1: never)
    int asked = 0;
    bool decreased = false;
    void begin(int64_t t) override { total = t; }
    void progress(int64_t done) override {
        // Once set it stays set, so one step back anywhere in the run is still seen at the end.
        decreased = decreased || done < last;
        last = done;
    }
    // With stopAfter at 0 the first test already answers true; with 2, two tests pass and the
    // third stops. While it is negative, asked is not counted.
    bool stopRequested() override { return stopAfter >= 0 && asked++ >= stopAfter; }
};

// Describes one channel of a headerless file. The handle is borrowed: the test opens it and closes
// it after the last run.
ChannelRecord recordOf(FILE* f, const std::string& path, int format, int channels, int index,
                       int64_t frames, int sampleBytes) {
    ChannelRecord r{};
    r.format = format;
    r.file = f;
    setRecordPath(r.path, path);
    r.fileChannels = channels;
    r.channelIndex = index;
    r.sampleRate = 8000;
    r.dataStart = 0;
    // The last byte is inclusive: 300000 frames of two 16-bit channels end at 1199999. frames
    // comes first in the product, so it is computed in 64 bits.
    r.dataEnd = frames * channels * sampleBytes - 1;
    return r;
}

}  // namespace

// The run over records: the range cut to each file's data (a negative
// start reads from 0), records of two files each with its own figures,
// progress that never goes back, a stop that leaves no figures.
TEST(SampleStats, TheRunReadsEachRecordsRangeOfItsFile) {
    TempDir dir;
    const Samples a = randomSamples(SampleType::I16, 2, 300000, 5);
    const Samples b = randomSamples(SampleType::F32, 1, 1000, 6);
    const std::string pa = dir.file("a.i16"), pb = dir.file("b.f32");
    {
        // Both files are closed before they are opened for reading, so that buffered bytes have
        // reached them.
        FILE* f = std::fopen(pa.c_str(), "wb");
        std::fwrite(a.bytes.data(), 1, a.bytes.size(), f);
        std::fclose(f);
        f = std::fopen(pb.c_str(), "wb");
        std::fwrite(b.bytes.data(), 1, b.bytes.size(), f);
        std::fclose(f);
    }
    FILE* fa = std::fopen(pa.c_str(), "rb");
    FILE* fb = std::fopen(pb.c_str(), "rb");
    const ChannelRecord records[] = {
        recordOf(fa, pa, kFormatI16, 2, 0, 300000, 2),
        recordOf(fa, pa, kFormatI16, 2, 1, 300000, 2),
        recordOf(fb, pb, kFormatF32, 1, 0, 1000, 4),
    };
    CountingReport report;
    // The end frame is inclusive. File a is read from 0 to 299999, and file b, with 1000 frames,
    // ends at 999.
    const StatsResult r =
        runSampleStats(records, 3, -5, 299999, LevelReference::SixteenBit, report);
    ASSERT_EQ(r.channels.size(), 3u);
    // Frames are counted once per file: the two records on file a share its 300000.
    EXPECT_EQ(report.total, 300000 + 1000);
    EXPECT_EQ(report.last, 300000 + 1000);
    EXPECT_FALSE(report.decreased);
    EXPECT_FALSE(r.stopped);
    // Also used for the float file below, whose levels are expected on this same scale under the
    // 16-bit reference.
    const LevelScale sixteen = levelScaleOf(SampleType::I16, LevelReference::SixteenBit);
    for (int k = 0; k < 2; ++k)
        expectFigures(r.channels[size_t(k)], reference(a, k, sixteen), true);
    expectFigures(r.channels[2], reference(b, 0, sixteen), false);

    // A middle range.
    Samples part{SampleType::I16, 2, {}};
    // A frame is 4 bytes here, and the + 1 takes in frame 200000, which gives 199901 frames. The
    // reference counts from 100, since peak frames are positions in the file and not in the range.
    part.bytes.assign(a.bytes.begin() + 4 * 100, a.bytes.begin() + 4 * (200000 + 1));
    CountingReport quiet;
    const StatsResult m =
        runSampleStats(records, 2, 100, 200000, LevelReference::SixteenBit, quiet);
    ASSERT_EQ(m.channels.size(), 2u);
    for (int k = 0; k < 2; ++k)
        expectFigures(m.channels[size_t(k)], reference(part, k, sixteen, 100), true);

    CountingReport stop;
    // Stops at the very first test; the result must then be marked as stopped and hold no partial
    // figures.
    stop.stopAfter = 0;
    const StatsResult s = runSampleStats(records, 3, 0, 299999, LevelReference::SixteenBit, stop);
    EXPECT_TRUE(s.stopped);
    EXPECT_TRUE(s.channels.empty());
    std::fclose(fa);
    std::fclose(fb);
}
