// The spectrogram's model over generated files: a click is shown at every
// zoom in the columns around its frame, a pan computes only the frames that
// came into view and gives the columns a full render gives, a live file read
// tick by tick ends as the whole file's picture, a long view decimates and
// says so, and levels map onto the colour map's ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/Window.h"
#include "spectrum/FFTNav.h"
#include "spectrum/Spectrogram.h"
#include "support/Geometry.h"
#include "tests/TestSupport.h"
#include "tests/spectrum/SpectrumFixtures.h"

using namespace trw;

namespace {

constexpr int kRate = 8000;

SpectrogramSettings settingsFor(int n, double overlap, int rows) {
    SpectrogramSettings s;
    s.fftSize = n;
    s.windowType = kWindowHann;
    s.overlap = overlap;
    s.minFrequency = 0;
    s.maxFrequency = kRate / 2.0;
    s.rows = rows;
    return s;
}

SpectrogramTime timeOf(double start, double end, int columns) {
    SpectrogramTime t;
    t.viewStartExact = start;
    t.pxPerFrame = columns / (end - start);
    t.columns = columns;
    return t;
}

// The largest level of column c over every row.
float columnPeak(const SpectrogramPicture& p, int c) {
    float m = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < p.rows; ++i)
        if (p.level(c, i) == p.level(c, i)) m = std::max(m, p.level(c, i));
    return m;
}

bool sameLevels(const SpectrogramPicture& a, const SpectrogramPicture& b) {
    return a.columns == b.columns && a.rows == b.rows && a.levels.size() == b.levels.size() &&
           std::memcmp(a.levels.data(), b.levels.data(), a.levels.size() * sizeof(float)) == 0;
}

TEST(SpectrogramColours, LevelsMapOntoTheTableWithinTheRange) {
    struct Case {
        double level;
        int index;
    } cases[] = {{-200, 0}, {-150, 0},   {-149.99, 0},      {-72, 128},     {6, 255},
                 {50, 255}, {5.99, 255}, {std::nan(""), 0}, {-INFINITY, 0}, {INFINITY, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(spectrogramColourIndex(c.level, -150, 6), c.index) << c.level;
    EXPECT_EQ(spectrogramColour(-150, -150, 6), platform::rgb(68, 1, 84));
    EXPECT_EQ(spectrogramColour(6, -150, 6), platform::rgb(253, 231, 37));
}

// The levels of powers, taken a vector at a time, are 10 log10 of them
// within 1e-6 dB over the whole range of doubles, zero and denormals
// included; NaN stays NaN and infinity infinite wherever it lies in a vector.
TEST(SpectrogramLevels, TheyAreTheDecibelsOfThePowersOverTheWholeRange) {
    std::vector<double> powers = {0.0,    std::numeric_limits<double>::denorm_min(),
                                  1e-310, std::numeric_limits<double>::min(),
                                  1e-200, 1e-100,
                                  1.0,    2.0,
                                  0.5,    std::numeric_limits<double>::max()};
    // Every binary exponent, each at 1, just below and above sqrt(2) and
    // just below 2.
    for (int e = -1074; e <= 1023; ++e)
        for (const double m : {1.0, 1.4142135623730949, 1.4142135623730954, 1.9999999999999998})
            powers.push_back(std::ldexp(m, e));
    const double reference = fullScaleDb(4096);
    auto expected = [&](double p) { return 10 * std::log10(p + 1e-200) - reference; };
    std::vector<float> levels(powers.size());
    spectrogramLevels(powers.data(), int(powers.size()), reference, levels.data());
    for (size_t i = 0; i < powers.size(); ++i) {
        const double want = expected(powers[i]);
        if (!std::isfinite(want)) continue;  // ldexp past the largest double
        EXPECT_NEAR(levels[i], want, 1e-6 + std::abs(want) * 1e-7) << powers[i];
    }
    // NaN and infinity at each place of a vector and of the tail after it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int count = 1; count <= 9; ++count)
        for (int at = 0; at < count; ++at)
            for (const double odd : {nan, inf}) {
                std::vector<double> p(size_t(count), 1e10);
                p[size_t(at)] = odd;
                std::vector<float> out(size_t(count) + 1, 7.0f);
                spectrogramLevels(p.data(), count, reference, out.data());
                for (int i = 0; i < count; ++i) {
                    if (i == at && odd != odd)
                        EXPECT_TRUE(std::isnan(out[size_t(i)])) << count << " " << at;
                    else if (i == at)
                        EXPECT_EQ(out[size_t(i)], std::numeric_limits<float>::infinity());
                    else
                        EXPECT_NEAR(out[size_t(i)], expected(1e10), 1e-4) << count << " " << i;
                }
                EXPECT_EQ(out[size_t(count)], 7.0f) << "nothing written past the count";
            }
}

TEST(SpectrogramCaption, ADecimatedPictureNamesItsStep) {
    EXPECT_EQ(decimationCaption(1), "");
    EXPECT_EQ(decimationCaption(2), "every 2nd frame");
    EXPECT_EQ(decimationCaption(3), "every 3rd frame");
    EXPECT_EQ(decimationCaption(8), "every 8th frame");
    EXPECT_EQ(decimationCaption(11), "every 11th frame");
    EXPECT_EQ(decimationCaption(21), "every 21st frame");
}

// Rows cover the view's range from the top down, on a linear or a
// logarithmic axis; a row between two bins shows the nearest one.
TEST(SpectrogramRowsOf, RowsFollowTheRangeAndTheScale) {
    const SpectrogramRows linear = SpectrogramRows::of(0, 4000, false, 64, 256, kRate);
    ASSERT_EQ(linear.count(), 64);
    EXPECT_EQ(linear.hi[0], 128);  // the top row reaches fs/2
    EXPECT_EQ(linear.lo[63], 0);
    for (int i = 0; i + 1 < 64; ++i) EXPECT_EQ(linear.lo[size_t(i)], linear.hi[size_t(i + 1)] + 1);
    // More rows than bins: every row one bin, the bins in order.
    const SpectrogramRows fine = SpectrogramRows::of(1000, 1250, false, 100, 256, kRate);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(fine.lo[size_t(i)], fine.hi[size_t(i)]);
        const double f = spectrogramRowFrequency(i, 100, 1000, 1250, false);
        EXPECT_EQ(fine.lo[size_t(i)], std::lround(f * 256 / kRate)) << i;
    }
    // A logarithmic axis gives the lower decades more rows.
    const SpectrogramRows log = SpectrogramRows::of(31.25, 4000, true, 70, 256, kRate);
    ASSERT_EQ(log.count(), 70);
    EXPECT_EQ(log.hi[0], 128);
    EXPECT_EQ(log.lo[69], 1);
    EXPECT_LT(log.lo[35], 16);  // the middle row lies far below fs/4
    EXPECT_TRUE(SpectrogramRows::of(100, 100, false, 10, 256, kRate).lo.empty());
}

class SpectrogramFile : public ::testing::Test {
protected:
    void write(int64_t frames, const std::function<double(int64_t)>& value) {
        path = dir.file("s.raw");
        spectrum_fixtures::writeMono16(path, frames, value);
        open = std::make_unique<spectrum_fixtures::OpenRecord>(path, kFormatRaw, 1, 0, 256, kRate);
    }
    const ChannelRecord& record() const { return open->r; }

    testing_support::TempDir dir;
    std::string path;
    std::unique_ptr<spectrum_fixtures::OpenRecord> open;
};

// A click of one frame on silence shows at every zoom, and only in columns
// whose time lies within the N frames of an analysis frame that holds it.
TEST_F(SpectrogramFile, AClickIsShownAtEveryZoomNearItsColumn) {
    constexpr int64_t kFrames = 40000, kClick = 21013;
    constexpr int kN = 256, kColumns = 400;
    write(kFrames, [](int64_t k) { return k == kClick ? 30000 : 0; });
    const SpectrogramSettings s = settingsFor(kN, 0.5, 50);
    // The loudest frame that holds the click, as the model transforms it.
    float loudest = -std::numeric_limits<float>::infinity();
    {
        SpectrogramModel frames;
        std::vector<float> levels(50);
        for (int64_t k = (kClick - kN) / 128; k <= kClick / 128 + 1; ++k)
            if (frames.frameLevels(record(), s, k, kNoReadLimit, levels.data()))
                for (float v : levels) loudest = std::max(loudest, v);
    }
    for (double width : {40.0, 400.0, 1000.0, 4000.0, 12800.0, 40000.0}) {
        SCOPED_TRACE(width);
        SpectrogramModel model;
        SpectrogramPicture p;
        const double start = std::max(0.0, std::min(kClick - width / 3, kFrames - width));
        const SpectrogramTime t = timeOf(start, start + width, kColumns);
        ASSERT_TRUE(model.render(record(), s, t, kNoReadLimit, &p));
        EXPECT_EQ(p.decimation, 1);
        int shown = 0;
        for (int c = 0; c < kColumns; ++c) {
            if (!(columnPeak(p, c) > -100)) continue;
            ++shown;
            // Some frame of the column's own reach holds the click.
            const double a = double(t.firstFrame(c)), b = double(t.firstFrame(c + 1));
            const double centre = t.centre(c);
            const bool near =
                std::abs(centre - kClick) < kN + 1 || (a <= kClick + kN && b >= kClick - kN);
            EXPECT_TRUE(near) << "column " << c << " shows the click";
        }
        EXPECT_GE(shown, 1) << "the click is lost";
        // The largest level of the frames is shown, not a mean of them.
        float top = -std::numeric_limits<float>::infinity();
        for (int c = 0; c < kColumns; ++c) top = std::max(top, columnPeak(p, c));
        EXPECT_EQ(top, loudest);
        // At most the columns of three frame lengths around it.
        EXPECT_LE(shown, int(std::ceil(3 * kN * t.pxPerFrame)) + 2);
    }
}

// A pan of the strips' mapping reads only the frames that came into view,
// and the columns it shows are those a fresh render of the new view shows.
TEST_F(SpectrogramFile, APanComputesOnlyNewFramesAndEqualsAFullRender) {
    write(200000, [](int64_t k) {
        return 9000 * std::sin(2 * M_PI * (500 + k / 400.0) * k / kRate) + (k % 7919 == 0) * 20000;
    });
    const SpectrogramSettings s = settingsFor(256, 0.75, 80);
    struct Case {
        double width;
        double shiftColumns;
    } cases[] = {{64000, 100}, {64000, -37}, {6400, 100}, {1000, 10}, {120000, 3.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        SpectrogramModel panned;
        SpectrogramPicture p, q;
        const double start = 20000;
        ASSERT_TRUE(
            panned.render(record(), s, timeOf(start, start + c.width, 500), kNoReadLimit, &p));
        const double shift = c.shiftColumns * c.width / 500;
        const SpectrogramTime moved = timeOf(start + shift, start + shift + c.width, 500);
        ASSERT_TRUE(panned.render(record(), s, moved, kNoReadLimit, &p));
        SpectrogramModel fresh;
        ASSERT_TRUE(fresh.render(record(), s, moved, kNoReadLimit, &q));
        EXPECT_TRUE(sameLevels(p, q));
        // Only the frames of the columns that came in (and one either side).
        const double framesPerColumn = c.width / 500 / 64.0;
        EXPECT_LE(double(p.framesComputed),
                  std::ceil(std::abs(c.shiftColumns) + 2) * std::max(1.0, framesPerColumn) + 2)
            << q.framesComputed << " in a full render";
    }
}

// A file read as a recording flushes it, tick by tick with the view
// following its end, ends with the picture the whole file gives.
TEST_F(SpectrogramFile, ALiveViewEndsAsTheFilesPicture) {
    constexpr int64_t kFrames = 48000;
    write(kFrames, [](int64_t k) {
        return (k / 3000) % 2 ? 12000 * std::sin(2 * M_PI * 1200.0 * k / kRate) : 300.0 * (k % 5);
    });
    const SpectrogramSettings s = settingsFor(512, 0.5, 60);
    const double width = 16000;
    SpectrogramModel live;
    SpectrogramPicture p;
    int64_t computed = 0;
    for (int64_t flushed = 4000; flushed <= kFrames; flushed += 1700) {
        const double start = std::max(0.0, double(flushed) - width);
        ASSERT_TRUE(live.render(record(), s, timeOf(start, start + width, 300),
                                record().dataStart + flushed * 2, &p));
        computed += p.framesComputed;
    }
    const double start = kFrames - width;
    const SpectrogramTime end = timeOf(start, start + width, 300);
    ASSERT_TRUE(live.render(record(), s, end, record().dataStart + kFrames * 2, &p));
    computed += p.framesComputed;
    SpectrogramModel file;
    SpectrogramPicture q;
    ASSERT_TRUE(file.render(record(), s, end, kNoReadLimit, &q));
    EXPECT_TRUE(sameLevels(p, q));
    // Each analysis frame of the file was transformed once.
    EXPECT_LE(computed, (kFrames - 512) / 256 + 1);
}

// A view of many frames a column takes every d-th frame, d keeping at most
// kMaxFramesPerColumn a column, and tells it.
TEST_F(SpectrogramFile, AWholeLongFileIsDecimatedAndSaysSo) {
    constexpr int64_t kFrames = 2'000'000;
    write(kFrames, [](int64_t k) { return 8000 * std::sin(2 * M_PI * 700.0 * k / kRate); });
    SpectrogramSettings s = settingsFor(64, 0.5, 20);
    SpectrogramModel model;
    SpectrogramPicture p;
    ASSERT_TRUE(model.render(record(), s, timeOf(0, kFrames, 500), kNoReadLimit, &p));
    const double perColumn = double(kFrames) / 500 / 32;
    EXPECT_EQ(p.decimation, int(std::ceil(perColumn / kMaxFramesPerColumn)));
    EXPECT_EQ(decimationCaption(p.decimation), "every 63rd frame");
    EXPECT_LE(p.framesComputed, 500 * kMaxFramesPerColumn + 1);
    for (int c = 0; c < 500; ++c) EXPECT_GT(columnPeak(p, c), -30) << c;
}

// A frame's levels are the dB of its bins' magnitudes, the largest of each
// row's bins, against the reference asked for.
TEST_F(SpectrogramFile, FrameLevelsAreTheRowsLargestBinInDecibels) {
    write(4096, [](int64_t k) { return 16384 * std::sin(2 * M_PI * 32 * k / 256.0); });
    SpectrogramSettings s = settingsFor(256, 0.5, 129);
    s.windowType = kWindowNone;
    SpectrogramModel model;
    std::vector<float> levels(129);
    ASSERT_TRUE(model.frameLevels(record(), s, 3, kNoReadLimit, levels.data()));
    // Bin 32 (1000 Hz) holds N/2 x 16384: a quarter of N x 32768, -12.04 dB.
    const SpectrogramRows rows = SpectrogramRows::of(0, 4000, false, 129, 256, kRate);
    int peakRow = 0;
    for (int i = 0; i < 129; ++i)
        if (levels[size_t(i)] > levels[size_t(peakRow)]) peakRow = i;
    EXPECT_TRUE(rows.lo[size_t(peakRow)] <= 32 && 32 <= rows.hi[size_t(peakRow)]);
    EXPECT_NEAR(levels[size_t(peakRow)], 20 * std::log10(0.25), 1e-3);
    s.reference = 0;  // against a magnitude of 1
    SpectrogramModel other;
    ASSERT_TRUE(other.frameLevels(record(), s, 3, kNoReadLimit, levels.data()));
    EXPECT_NEAR(levels[size_t(peakRow)], 20 * std::log10(128.0 * 16384), 1e-3);
    // A frame past the data's end has no levels.
    EXPECT_FALSE(
        model.frameLevels(record(), settingsFor(256, 0.5, 129), 31, kNoReadLimit, levels.data()));
}

// A picture that needs more new frames than the budget comes in parts,
// each render adding the columns of at most the budget's frames, and ends
// as the picture of one render without a budget.
TEST_F(SpectrogramFile, ABudgetSplitsAFreshPictureIntoRendersThatEndAsOne) {
    write(200000,
          [](int64_t k) { return 9000 * std::sin(2 * M_PI * (300 + k / 100.0) * k / kRate); });
    const SpectrogramSettings s = settingsFor(256, 0.5, 40);
    const SpectrogramTime t = timeOf(0, 199999, 1000);
    SpectrogramModel whole;
    SpectrogramPicture all;
    ASSERT_TRUE(whole.render(record(), s, t, kNoReadLimit, &all));
    ASSERT_GT(all.framesComputed, 1000);
    SpectrogramModel parts;
    SpectrogramPicture p;
    int renders = 0;
    do {
        ASSERT_TRUE(parts.render(record(), s, t, kNoReadLimit, &p, 300));
        EXPECT_LE(p.framesComputed, 300);
        ++renders;
        if (!p.complete) {
            int empty = 0;
            for (int c = 0; c < p.columns; ++c) empty += p.level(c, 0) != p.level(c, 0);
            EXPECT_GT(empty, 0);
        }
    } while (!p.complete && renders < 100);
    EXPECT_EQ(renders, int((all.framesComputed + 299) / 300));
    EXPECT_TRUE(sameLevels(p, all));
}

// The view finishes such a picture by itself, pass after pass.
TEST_F(SpectrogramFile, TheViewFinishesALargePictureOverSeveralPasses) {
    write(170000,
          [](int64_t k) { return 9000 * std::sin(2 * M_PI * (300 + k / 100.0) * k / kRate); });
    struct Parent : platform::Window {
        intptr_t onMessage(unsigned, intptr_t, intptr_t) override { return 0; }
    } parent;
    parent.resize(1400, 340);
    FFTNav view(&parent, platform::Rect{0, 0, 1347, 300}, 123);
    ChannelRecord r = record();
    r.fftSize = 64;
    r.maxFrequency = kRate / 2.0;
    r.minFrequency = 0;
    r.maxDb = 6;
    r.minDb = -150;
    r.viewStartExact = 0;
    r.viewEndExact = 79999;
    view.attach(&r, 1, kWindowHann, 0.5);
    view.setSpectrogram(true);
    view.followStrips(r, 1300);
    const SpectrogramPicture& p = view.spectrogramPicture();
    EXPECT_FALSE(p.complete);
    EXPECT_TRUE(testing_support::pumpUntil([&] { return view.spectrogramPicture().complete; },
                                           std::chrono::seconds(10)));
    SpectrogramSettings s = settingsFor(64, 0.5, view.plotRect().height());
    SpectrogramTime t;
    t.viewStartExact = 0;
    t.pxPerFrame = 1300 / 79999.0;
    t.columns = 1300;
    SpectrogramModel model;
    SpectrogramPicture q;
    ASSERT_TRUE(model.render(record(), s, t, kNoReadLimit, &q));
    EXPECT_GT(q.framesComputed, 2048);
    EXPECT_TRUE(sameLevels(view.spectrogramPicture(), q));
}

// A view that follows a growing file, pans back and forth and changes its
// level range, painting only what each step brought, shows at every step the
// pixels of a view that painted the same state at once.
TEST_F(SpectrogramFile, AScrolledViewShowsThePixelsOfAFreshOne) {
    constexpr int64_t kFrames = 150000;
    write(kFrames, [](int64_t k) {
        return (k / 5000) % 3 == 2 ? 0.0
                                   : 9000 * std::sin(2 * M_PI * (300 + k / 60.0) * k / kRate) +
                                         (k % 4111 == 0) * 20000;
    });
    struct Parent : platform::Window {
        intptr_t onMessage(unsigned, intptr_t, intptr_t) override { return 0; }
    } parent;
    parent.resize(800, 340);
    constexpr int kColumns = 700;
    const platform::Rect rect{0, 0, 747, 300};
    ChannelRecord r = record();
    r.fftSize = 256;
    r.maxFrequency = kRate / 2.0;
    r.minFrequency = 0;
    r.maxDb = 6;
    r.minDb = -150;
    r.viewStartExact = 0;
    r.viewEndExact = 9999;
    int64_t flushed = 12000;
    const auto limit = [&] { return record().dataStart + flushed * 2; };
    FFTNav live(&parent, rect, 123);
    live.attach(&r, 1, kWindowHann, 0.5, limit);
    live.setSpectrogram(true);
    ChannelRecord strip = r;
    // Each step: frames flushed, the view's width (following the end when
    // pan is 0, else moved by pan frames), a new level range.
    struct Step {
        int64_t grow;
        double width;
        double pan;
        bool levels;
    };
    std::vector<Step> steps;
    for (int i = 0; i < 12; ++i) steps.push_back({1333, 10000, 0, false});
    for (int i = 0; i < 12; ++i) steps.push_back({4801, 60000, 0, i == 6});
    for (int i = 0; i < 6; ++i) steps.push_back({0, 60000, -2717.5, false});
    for (int i = 0; i < 6; ++i) steps.push_back({0, 60000, 3001.25, false});
    int reused = 0;
    double low = -150, high = 6;
    for (size_t k = 0; k < steps.size(); ++k) {
        const Step& step = steps[k];
        SCOPED_TRACE(k);
        flushed = std::min(kFrames, flushed + step.grow);
        if (step.pan == 0) {
            strip.viewEndExact = double(flushed - 1);
            strip.viewStartExact = std::max(0.0, strip.viewEndExact - step.width);
        } else {
            strip.viewStartExact += step.pan;
            strip.viewEndExact = strip.viewStartExact + step.width;
        }
        strip.dataEnd = limit() - 1;
        strip.position = int64_t(strip.viewStartExact) + 3000;
        strip.selectionEnd = strip.position + 2500;
        if (step.levels) {
            low = -120;
            high = 0;
            live.setLevelRange(low, high);
        }
        live.followStrips(strip, kColumns);
        for (const int32_t from : live.spectrogramPicture().reused) reused += from >= 0;
        FFTNav fresh(&parent, rect, 124);
        ChannelRecord f = r;
        f.minDb = low;
        f.maxDb = high;
        fresh.attach(&f, 1, kWindowHann, 0.5, limit);
        fresh.setSpectrogram(true);
        fresh.followStrips(strip, kColumns);
        ASSERT_TRUE(live.spectrogramPicture().complete);
        EXPECT_TRUE(sameLevels(live.spectrogramPicture(), fresh.spectrogramPicture()));
        EXPECT_TRUE(live.compositeLayer().image() == fresh.compositeLayer().image());
        EXPECT_EQ(live.range().minLevelSeen, fresh.range().minLevelSeen);
        EXPECT_EQ(live.range().maxLevelSeen, fresh.range().maxLevelSeen);
    }
    // Most columns of most steps moved rather than were painted again.
    EXPECT_GT(reused, int(steps.size()) * kColumns / 2);
}

}  // namespace
