// The strip's reads, its column reduction and polygon, the incremental pan
// and live update, and the coarse peak level.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/wavenav/RenderFixtures.h"
#include "wavenav/WaveAxes.h"
#include "wavenav/WaveRenderer.h"

using namespace trw;
using namespace render_fixtures;

namespace {

// y = 100 - v for amplitudes 0..100.
WorkArea area(int width) {
    // Height 101 and not 100, since y1 itself is not shown: with the range 100 ... 0 one unit is
    // one row, value 100 lands on row 0 and value 0 on row 100. The first frame of a view lands on
    // x 35.
    return WorkArea{35, 0, 35 + width, 101};
}

// Stays between about -28000 and 26000, so it fits 16 bits, and is rounded so that integer formats
// hold it exactly. The spikes are one frame wide: a reduction that skips a frame loses a column's
// extreme and the pictures differ. Where both divisors match, as at frame 0, the upward spike
// wins.
double varied(int c, int64_t k) {
    const double base = 12000 * std::sin(0.0013 * double(k)) + 5000 * std::sin(0.021 * double(k));
    const double spike = k % 1777 == 0 ? 9000 : (k % 2903 == 0 ? -11000 : 0);
    return std::round(base + spike + 100 * c);
}

// Every column of a inside the work area lies within the extent of b's
// columns one pixel around it, and every column of b within a's: the same
// picture up to one pixel. (An incremental picture may keep a column just
// left of the work area, which the window clips.)
::testing::AssertionResult withinOnePixel(const std::vector<Column>& a,
                                          const std::vector<Column>& b, int x0 = 0) {
    auto covered = [&x0](const std::vector<Column>& from, const std::vector<Column>& in,
                         const char* what) -> ::testing::AssertionResult {
        for (const Column& c : from) {
            if (c.top.x < x0) continue;
            // With no column of the other picture within a pixel these start values stay, top is
            // INT_MAX, and the check below fails: a gap counts as a difference just as a wrong
            // height does.
            int top = INT_MAX, bottom = INT_MIN;
            for (const Column& d : in) {
                if (std::abs(d.top.x - c.top.x) > 1) continue;
                top = std::min(top, d.top.y);
                bottom = std::max(bottom, d.bottom.y);
            }
            // y grows downwards, so a smaller top or a larger bottom means the column sticks out
            // of its neighbours' joint extent.
            if (c.top.y < top || c.bottom.y > bottom)
                return ::testing::AssertionFailure()
                       << what << " column x " << c.top.x << " (" << c.top.y << ".." << c.bottom.y
                       << ") not within " << top << ".." << bottom;
        }
        return ::testing::AssertionSuccess();
    };
    if (a.empty() != b.empty()) return ::testing::AssertionFailure() << "one picture is empty";
    if (a.empty()) return ::testing::AssertionSuccess();
    // The coverage check alone would accept an end one pixel off for each column tested, so the
    // outer columns are compared first. The left end of a is moved to x0 before comparing, because
    // a may begin just left of the work area.
    if (std::abs(std::max(a.front().top.x, x0) - b.front().top.x) > 1 ||
        std::abs(a.back().top.x - b.back().top.x) > 1)
        return ::testing::AssertionFailure()
               << "ends " << a.front().top.x << ".." << a.back().top.x << " against "
               << b.front().top.x << ".." << b.back().top.x;
    auto r = covered(a, b, "first");
    if (!r) return r;
    const int keep = x0;
    // The lambda holds x0 by reference, so this switches off its left cut for the second pass: b
    // is the full picture and each of its columns has to be found in a. Passing 0 from the start,
    // the default, cuts nothing, as the columns begin at x 35.
    x0 = 0;
    r = covered(b, a, "second");
    x0 = keep;
    return r;
}

// The columns a fresh renderer draws for the record's range.
std::vector<Column> fullColumns(ChannelRecord r, const WorkArea& w,
                                const CoarsePeaks* coarse = nullptr) {
    // A new renderer has no earlier picture to splice onto, and without panning set it takes the
    // full path. The record comes in by value because render() may move the view it is given; the
    // caller's record stays as it was.
    WaveRenderer fresh;
    RenderOptions o;
    o.coarse = coarse;
    fresh.render(r, w, o);
    return fresh.curve().columns;
}

class WaveRendererTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so tests get separate directories and
    // may reuse short file names.
    testing_support::TempDir dir;
};

TEST_F(WaveRendererTest, PeakModeFrom128FramesAPixel) {
    Files f;
    makeFiles(f, dir.file("m"), kFormatI16, 1, 40000, varied);
    const WorkArea w = area(100);
    // The view is 100 pixels wide and both its end frames are read: at 2 frames a pixel frames
    // 0..200, 201 of 2 bytes. From 128 on an entry of 4 bytes, a low and a high value, stands for
    // 128 frames: at 300 a pixel the last frame is 30000, 30000 / 128 gives entry 234, so 235
    // entries.
    struct Case {
        double framesPerPixel;
        bool peak;
        RenderSource source;
        int64_t length;
    } cases[] = {
        {2, false, RenderSource::kSamples, 201 * 2},
        {127, false, RenderSource::kSamples, 12701 * 2},
        {128, true, RenderSource::kPeaks, 101 * 4},  // entries 0..100
        {300, true, RenderSource::kPeaks, 235 * 4},  // entries 0..234
    };
    for (const Case& c : cases) {
        ChannelRecord r = makeRecord(f, kFormatI16, 1, 0, 40000, 0, 100 * c.framesPerPixel, 100, 0);
        const ReadPlan plan = planFullRead(r, pixelsPerFrame(w, FrameRange::exact(r)), 0);
        EXPECT_EQ(plan.peakMode, c.peak) << c.framesPerPixel;
        EXPECT_EQ(plan.length, c.length) << c.framesPerPixel;
        WaveRenderer renderer;
        // The plan is computed apart from the drawing above; comparing the bytes the renderer
        // reports with the same length shows that it reads what was planned.
        const RenderReport rep = renderer.render(r, w, {});
        EXPECT_EQ(rep.source, c.source) << c.framesPerPixel;
        EXPECT_EQ(rep.bytesRead, c.length) << c.framesPerPixel;
        EXPECT_EQ(renderer.curve().peakMode, c.peak);
    }
}

TEST(WaveRendererPlan, OffsetsAndLengthsOfTheFullRead) {
    const WavInfo wav{1, 2, 48000, 192000, 4, 16, 44, 4000000};
    // Frame 1000 lies in entry 7 (1000 / 128 = 7.8). Rounded down, the read starts at frame 896,
    // byte 7 * 8; for a pan it starts at entry 8, frame 1024, and is one entry shorter. A view of
    // 201 frames ending past last frame 500 starts at 500 - 200 = 300. With last frame 100 that
    // would be negative, so it starts at 0 while the length stays 201 frames.
    struct Case {
        const char* what;
        int format;
        double start, end;
        int64_t lastFrame;
        int panDx;
        bool peak;
        int64_t firstFrame, offset, length;
    } cases[] = {
        // 2 channels of 16 bits: 4 bytes a frame, 8 an entry.
        // Peaks: entries up to the one of frame 13800, 107.
        {"peak, rounded down", kFormatI16, 1000, 1000 + 12800, 1000000, 0, true, 896, 56, 101 * 8},
        {"peak, rounded up for a pan", kFormatI16, 1000, 1000 + 12800, 1000000, 1, true, 1024, 64,
         100 * 8},
        {"raw after a WAV header", kFormatWav, 10, 210, 1000000, 0, false, 10, 44 + 40, 201 * 4},
        {"a view past the end reads the last n frames", kFormatI16, 400, 600, 500, 0, false, 300,
         300 * 4, 201 * 4},
        {"fewer frames than n read from 0", kFormatI16, 0, 200, 100, 0, false, 0, 0, 201 * 4},
    };
    for (const Case& c : cases) {
        ChannelRecord r{};
        r.format = c.format;
        r.fileChannels = 2;
        r.waveFormat = c.format == kFormatWav ? &wav : nullptr;
        r.dataStart = c.format == kFormatWav ? 44 : 0;
        // dataEnd is the last byte that belongs to the data, not the one after it, hence the - 1.
        r.dataEnd = r.dataStart + (c.lastFrame + 1) * 4 - 1;
        r.viewStartExact = c.start;
        r.viewEndExact = c.end;
        r.viewStart = int64_t(c.start);
        r.viewEnd = int64_t(c.end);
        // The work area is taken as 100 pixels: the view of 12800 frames gives exactly 128 frames
        // a pixel, the first scale drawn from peaks, and the views of 200 frames give 2.
        const ReadPlan p = planFullRead(r, 100 / (c.end - c.start), c.panDx);
        EXPECT_EQ(p.peakMode, c.peak) << c.what;
        EXPECT_EQ(p.firstFrame, c.firstFrame) << c.what;
        EXPECT_EQ(p.offset, c.offset) << c.what;
        EXPECT_EQ(p.length, c.length) << c.what;
    }
}

// Column k holds frames 4k..4k+3 with the values k, 20+k, 40+k, 60+k.
double stairs(int, int64_t k) {
    // Frame 5, for example, has 5 % 4 = 1 and 5 / 4 = 1 and so the value 21. Each column differs
    // from its neighbours by one, so a frame counted into the wrong column shows.
    return double((k % 4) * 20 + k / 4);
}

TEST_F(WaveRendererTest, ColumnsAndPolygonOfAKnownSignal) {
    Files f;
    makeFiles(f, dir.file("s"), kFormatI16, 1, 100, stairs);
    // 40 frames over 10 pixels put 4 in a column. Column k runs from value k up to 60 + k, that is
    // from row 100 - k up to row 40 - k. Frame 40 is the view's end and is drawn too, as an
    // eleventh column at x 45 with the single value 10.
    ChannelRecord r = makeRecord(f, kFormatI16, 1, 0, 100, 0, 40, 100, 0);
    WaveRenderer renderer;
    const RenderReport rep = renderer.render(r, area(10), {});
    ASSERT_TRUE(rep.rendered);
    const Curve& c = renderer.curve();
    ASSERT_EQ(c.columns.size(), 11u);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(c.columns[size_t(k)].top, (Point{35 + k, 40 - k})) << k;
        EXPECT_EQ(c.columns[size_t(k)].bottom, (Point{35 + k, 100 - k})) << k;
    }
    EXPECT_EQ(c.columns[10].top, (Point{45, 90})) << "frame 40 alone";
    // The outline is closed: 11 tops from left to right, 11 bottoms from right to left, then the
    // first point again, 2 * 11 + 1.
    ASSERT_EQ(c.polygon.size(), 23u);
    EXPECT_EQ(c.polygon[0], c.columns[0].top);
    EXPECT_EQ(c.polygon[10], c.columns[10].top);
    EXPECT_EQ(c.polygon[11], c.columns[10].bottom);
    EXPECT_EQ(c.polygon[21], c.columns[0].bottom);
    EXPECT_EQ(c.polygon[22], c.polygon[0]);
    EXPECT_TRUE(c.drawPolygon);
    // The extent is kept as amplitudes, not rows. Row 31 is value 69 and one pixel more gives 70;
    // row 100 is value 0 and one pixel less gives -1.
    EXPECT_DOUBLE_EQ(c.curveTop, 70) << "highest point 31, one pixel above";
    EXPECT_DOUBLE_EQ(c.curveBottom, -1) << "lowest point 100, one pixel below";
}

// Entry e: 50 + e on even frames, 10 - e/4 on odd ones.
double pairs(int, int64_t k) {
    // Highs are 50 or more and lows 10 or less, so a pair read in the wrong order cannot give the
    // expected picture. Entry 5 holds 55 and 10 - 5 / 4 = 9, the division being a whole-number
    // one.
    const int64_t e = k / 128;
    return k % 2 == 0 ? double(50 + e) : double(10 - e / 4);
}

TEST_F(WaveRendererTest, PeakColumnsReadEveryFormatsPairOrder) {
    for (int format : {int(kFormatWav), int(kFormatI16), int(kFormatF32), int(kFormatI32)}) {
        Files f;
        makeFiles(f, dir.file("p" + std::to_string(format)), format, 1, 6000, pairs, false);
        ChannelRecord r = makeRecord(f, format, 1, 0, 6000, 0, 128 * 40, 100, 0);
        WaveRenderer renderer;
        const RenderReport rep = renderer.render(r, area(10), {});
        ASSERT_EQ(rep.source, RenderSource::kPeaks) << format;
        const Curve& c = renderer.curve();
        ASSERT_EQ(c.columns.size(), 11u) << format;
        // 512 frames a pixel are 4 entries: column k joins entries 4k..4k+3. Its highest value is
        // 50 + 4k + 3, row 47 - 4k; its lowest is 10 - k, row 90 + k. Joining one entry too few or
        // too many moves the top.
        for (int k = 0; k < 10; ++k) {
            EXPECT_EQ(c.columns[size_t(k)].top, (Point{35 + k, 47 - 4 * k})) << format << " " << k;
            EXPECT_EQ(c.columns[size_t(k)].bottom, (Point{35 + k, 90 + k})) << format << " " << k;
        }
        EXPECT_EQ(c.columns[10].top, (Point{45, 10})) << "entry 40, frame 5120, the last one";
        EXPECT_EQ(c.columns[10].bottom, (Point{45, 100}));
    }
}

TEST_F(WaveRendererTest, FarValuesAreClampedAndNotANumberDrawsNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    // Each value has its own column, 10 pixels from the next: both infinities, two huge finite
    // numbers, no number at all, and two ordinary values, of which the last lies beyond the view's
    // end at 5.5.
    const double values[] = {inf, -inf, 1e30, -1e30, std::nan(""), 50, 20};
    Files f;
    makeFiles(f, dir.file("c"), kFormatF32, 1, 7, [&](int, int64_t k) { return values[k]; });
    ChannelRecord r = makeRecord(f, kFormatF32, 1, 0, 7, 0, 5.5, 100, 0);
    const WorkArea w = area(55);  // 10 pixels a frame
    WaveRenderer renderer;
    renderer.render(r, w, {});
    const Curve& c = renderer.curve();
    // Far points are held 3500 rows outside the work area: 0 - 3500 above and 101 + 3500 = 3601
    // below, the same for infinity and 1e30. Frame 4, the NaN, would be at x 75 and has no column.
    const std::vector<Point> tops = {{35, -3500}, {45, 3601}, {55, -3500}, {65, 3601}, {85, 50}};
    ASSERT_EQ(c.columns.size(), tops.size());
    for (size_t i = 0; i < tops.size(); ++i) EXPECT_EQ(c.columns[i].top, tops[i]) << i;
    EXPECT_EQ(c.markerHalfSize, 3);
    // The polygon's first half is the tops, one for each column. Taking off the closing point and
    // halving gives their number: (11 - 1) / 2 = 5.
    const std::vector<DrawItem> markers =
        sampleMarkers(w, c.markerHalfSize, c.polygon.data(), (c.polygon.size() - 1) / 2);
    ASSERT_EQ(markers.size(), 1u) << "only the marker inside the work area";
    EXPECT_EQ(markers[0].rect, (Rect{82, 47, 88, 53}));
    ASSERT_TRUE(c.nextSampleLine.shown) << "frame 6 lies past the right edge";
    EXPECT_EQ(c.nextSampleLine.from, (Point{85, 50}));
    EXPECT_EQ(c.nextSampleLine.to, (Point{95, 80}));

    // The next frame past the data's end draws no line.
    RenderOptions flushed;
    flushed.hasLimits = true;
    // 6 frames of 4 bytes leave frames 0..5 readable; frame 6, the target of the line to the next
    // sample, begins at byte 24, the first one past the limit. The visible columns do not depend
    // on it.
    flushed.limits = ReadLimits{6 * 4, kNoReadLimit};
    renderer.render(r, w, flushed);
    EXPECT_EQ(renderer.curve().columns.size(), tops.size());
    EXPECT_FALSE(renderer.curve().nextSampleLine.shown);
}

TEST(WaveRendererRows, EveryValueOfTheRangeLandsOnAShownRow) {
    // The work area shows rows y0 ... y1 - 1 (its clip leaves y1 out): the
    // bottom of the range lands on y1 - 1, its top on y0, all between them
    // inside; whole, fractional, one-sided, narrow and huge ranges, and
    // single precision's rounding at the top.
    struct Case {
        int y0, rows;
        double top, bottom;
    } cases[] = {
        {11, 201, 32768, -32768}, {3, 38, 31070, -32768}, {3, 5, -667.017, -1017.56},
        {3, 5, 7898.56, 7302.8},  {11, 349, 1000, -1000}, {3, 37, 1.0, 0.999},
        {0, 101, 100, 0},         {3, 40, 1e30, -1e30},   {11, 1200, 0.25, -0.75},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The fixed seed and unsigned arithmetic, which wraps by definition, repeat the same ranges
    // from run to run, so a failure can be found again.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int k = 0; k < 3000; ++k) {
        const int rows = 5 + int(next() % 1200);
        const double top = (double(next() % 200000) - 100000) / (1 + next() % 100);
        // The height is at least 1 / 50, so top stays above bottom and the scale is not a division
        // by zero.
        all.push_back({3, rows, top, top - (1 + double(next() % 100000)) / (1 + next() % 50)});
    }
    int failed = 0;
    for (const Case& c : all) {
        CurveMapping m;
        m.area = WorkArea{35, c.y0, 835, c.y0 + c.rows};
        m.pxPerUnit = pixelsPerUnit(m.area, c.top, c.bottom);
        m.ampBottom = c.bottom;
        int yTop = 0, yBottom = 0;
        ASSERT_TRUE(m.yOf(c.top, &yTop) && m.yOf(c.bottom, &yBottom));
        // The two ends have to land exactly on the outer rows, while the seven points at eighths
        // of the range need only stay between them.
        bool inside = yTop == c.y0 && yBottom == c.y0 + c.rows - 1;
        for (int i = 1; i < 8; ++i) {
            int y = 0;
            m.yOf(c.bottom + (c.top - c.bottom) * i / 8, &y);
            inside = inside && y >= c.y0 && y <= c.y0 + c.rows - 1;
        }
        // Every failing range is counted but the first five alone are printed; the count is
        // checked after the loop.
        if (!inside && ++failed <= 5)
            ADD_FAILURE() << c.rows << " rows from " << c.y0 << ", " << c.bottom << " ... " << c.top
                          << ": top on " << yTop << ", bottom on " << yBottom;
    }
    EXPECT_EQ(failed, 0);
}

TEST(WaveRendererMarkers, HalfSizeByPixelsAFrame) {
    // Each step is tested just below and on its threshold: 3, 5 and 7 pixels a frame. A marker
    // spans twice its half size, 2, 4 or 6 pixels, so at these distances neighbouring markers do
    // not touch. Peak columns stand for many frames and get none.
    struct Case {
        double pxPerFrame;
        bool peak;
        int half;
    } cases[] = {{2.9, false, 0}, {3, false, 1}, {4.5, false, 1}, {5, false, 2},
                 {6.9, false, 2}, {7, false, 3}, {40, false, 3},  {7, true, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(sampleMarkerHalfSize(c.pxPerFrame, c.peak), c.half) << c.pxPerFrame;
}

TEST_F(WaveRendererTest, ReadsPastTheFileEndOrTheValidBytesDrawNothingThere) {
    Files f;
    makeFiles(f, dir.file("e"), kFormatI16, 1, 100000, varied);
    const WorkArea w = area(200);
    // The record may promise more than can be read. Two things bound the picture: the end of the
    // file itself, 100000 frames, and the limits given for bytes already flushed. In the last case
    // 50000 valid frames fill entries 0..390, and the last column stands at the first frame of
    // entry 390.
    struct Case {
        const char* what;
        int64_t claimedFrames;  // what the record says the file holds
        double start, end;
        int64_t validFrames;  // what the writer has flushed; 0: all
        int64_t lastShown;    // -1: nothing
    } cases[] = {
        {"inside the file", 100000, 100, 500, 0, 500},
        {"a record longer than the file, past it", 1000000, 500000, 500400, 0, -1},
        {"a record longer than the file, across its end", 1000000, 99900, 100300, 0, 99999},
        {"beyond the flushed bytes", 100000, 100, 700, 600, 599},
        {"peaks past the file's end", 10000000, 5000000, 9000000, 0, -1},
        {"peaks beyond the flushed entries", 100000, 0, 99999, 50000, 390 * 128},
    };
    for (const Case& c : cases) {
        ChannelRecord r = makeRecord(f, kFormatI16, 1, 0, c.claimedFrames, c.start, c.end, 100, 0);
        RenderOptions o;
        if (c.validFrames > 0) {
            o.hasLimits = true;
            // The limits are byte counts, one for the sample file and one for the peak file: 2
            // bytes a frame and 4 bytes an entry for one 16-bit channel. peakEntriesFor takes the
            // last frame's number, hence the - 1.
            o.limits = ReadLimits{c.validFrames * 2, peakEntriesFor(c.validFrames - 1) * 4};
        }
        WaveRenderer renderer;
        const RenderReport rep = renderer.render(r, w, o);
        // A view without any data still counts as rendered, with an empty curve; it is not a
        // refusal.
        EXPECT_TRUE(rep.rendered) << c.what;
        const CurveMapping m = CurveMapping::of(r, w);
        const Curve& curve = renderer.curve();
        if (c.lastShown < 0) {
            EXPECT_EQ(rep.bytesRead, 0) << c.what;
            EXPECT_TRUE(curve.columns.empty()) << c.what;
            EXPECT_FALSE(curve.drawPolygon) << c.what;
            continue;
        }
        ASSERT_FALSE(curve.columns.empty()) << c.what;
        EXPECT_EQ(curve.columns.back().top.x, m.xOf(c.lastShown)) << c.what;
    }
}

TEST(WaveRendererPan, CasesAndTheFramesTheyRead) {
    const PanSide R = PanSide::kRight, Lf = PanSide::kLeft, N = PanSide::kNone;
    // Old view os..oe, new view ns..ne, both ends included, and L the file's last frame. From
    // 0..100 to 10..110 the new frames are 101..110; with L = 105 just 101..105. A jump reads all
    // 101 frames of the view. With L = 195 a full read holds 95..195, so moving left to 90 needs
    // 90..94. noCurve is set where ns lies past L. Views sharing a single end frame fit no case
    // and give -1.
    struct Case {
        int64_t os, oe, ns, ne, L;
        int panDy;
        int id;
        int64_t first, frames;
        PanSide side;
        bool fileEnd, noCurve;
    } cases[] = {
        {0, 100, 0, 100, 1000, 0, 0, 0, 0, N, false, false},
        {0, 100, 0, 100, 1000, 3, 1, 0, 0, N, false, false},
        {200, 300, 200, 300, 100, 3, 1, 0, 0, N, false, true},
        {0, 100, 10, 110, 1000, 0, 11, 101, 10, R, false, false},
        {0, 100, 10, 110, 105, 0, 12, 101, 5, R, true, false},
        {0, 100, 150, 250, 1000, 0, 13, 150, 101, R, false, false},
        {0, 100, 150, 250, 200, 0, 14, 100, 101, R, false, false},
        {0, 100, 250, 350, 200, 0, 15, 100, 101, R, false, true},
        {100, 200, 90, 190, 1000, 0, 21, 90, 10, Lf, false, false},
        {300, 400, 100, 200, 1000, 0, 22, 100, 101, Lf, false, false},
        {0, 100, 10, 110, 50, 0, 31, 0, 0, R, true, false},
        {0, 100, 10, 110, 5, 0, 32, 0, 0, R, true, true},
        {0, 100, 150, 250, 50, 0, 33, 0, 0, R, true, true},
        {100, 200, 90, 190, 150, 0, 41, 0, 0, Lf, true, false},
        {100, 200, 90, 190, 195, 0, 42, 90, 5, Lf, true, false},
        {10, 110, 20, 120, 5, 0, 51, 0, 0, R, true, true},
        {10, 110, 200, 300, 5, 0, 52, 0, 0, R, true, true},
        {20, 120, 10, 110, 5, 0, 61, 0, 0, Lf, true, true},
        {20, 120, 10, 110, 15, 0, 62, 0, 0, Lf, true, false},
        {200, 300, 10, 110, 5, 0, 63, 0, 0, Lf, true, true},
        {200, 300, 10, 110, 50, 0, 64, 10, 41, Lf, true, false},
        {200, 300, 10, 110, 150, 0, 65, 10, 101, Lf, false, false},
        {0, 100, 100, 200, 1000, 0, -1, 0, 0, N, false, false},
    };
    for (const Case& c : cases) {
        const PanCase p = classifyPan(c.os, c.oe, c.ns, c.ne, c.L, c.panDy);
        const std::string at = std::to_string(c.id);
        EXPECT_EQ(p.id, c.id) << c.os << " " << c.oe << " " << c.ns << " " << c.ne << " " << c.L;
        EXPECT_EQ(p.firstFrame, c.first) << at;
        EXPECT_EQ(p.frames, c.frames) << at;
        EXPECT_EQ(p.side, c.side) << at;
        EXPECT_EQ(p.fileEnd, c.fileEnd) << at;
        EXPECT_EQ(p.noCurve, c.noCurve) << at;
    }
}

TEST(WaveRendererPan, BytesACaseReads) {
    ChannelRecord r{};
    r.format = kFormatI16;
    r.fileChannels = 2;  // 4 bytes a frame, 8 an entry
    r.dataStart = 0;
    // In peak mode the frames are widened to the entries that hold them: 2001..2100 touch entries
    // 15 and 16, since 2001 / 128 = 15.6 and 2100 / 128 = 16.4. Frames 900..999 lie within entry 7
    // alone.
    struct Case {
        int64_t os, oe, ns, ne, L;
        bool peak;
        int64_t offset, length;
    } cases[] = {
        {1000, 2000, 1100, 2100, 100000, false, 2001 * 4, 100 * 4},  // 11, raw
        {1000, 2000, 1100, 2100, 100000, true, 15 * 8, 2 * 8},       // 11: entries 15..16
        {1000, 2000, 900, 1900, 100000, true, 7 * 8, 1 * 8},         // 21: 900..999
        {100, 200, 90, 190, 195, true, 0, 1 * 8},                    // 42
        {0, 100, 150, 250, 1000, true, 1 * 8, 7},                    // 13: ceil(8 * 101 / 128)
    };
    for (const Case& c : cases) {
        const PanCase p = classifyPan(c.os, c.oe, c.ns, c.ne, c.L, 0);
        const ReadPlan plan = planPanRead(p, r, c.peak, c.ne, c.L);
        EXPECT_EQ(plan.offset, c.offset) << p.id << " " << c.peak;
        EXPECT_EQ(plan.length, c.length) << p.id << " " << c.peak;
    }
}

TEST_F(WaveRendererTest, APanReadsOnlyTheNewFramesAndDrawsTheFullPicture) {
    constexpr int64_t kFrames = 400000;
    Files f;
    makeFiles(f, dir.file("pan"), kFormatI16, 1, kFrames, varied);
    const WorkArea w = area(400);
    struct Case {
        double framesPerPixel;
        RenderSource source;
    } cases[] = {
        {2.5, RenderSource::kSamples}, {7, RenderSource::kSamples}, {300, RenderSource::kPeaks}};
    // Each step builds on the picture the last one left, so rounding errors would add up; the
    // changes of direction splice at both ends in turn.
    const int steps[] = {1, 3, 7, 1, -2, -5, -1, 2, -9, 4};
    for (const Case& c : cases) {
        // The fraction in the start frame keeps the exact view apart from the whole-numbered one,
        // which is where a splice could slip by a pixel.
        ChannelRecord r = makeRecord(f, kFormatI16, 1, 0, kFrames, 100000.3,
                                     100000.3 + 400 * c.framesPerPixel, 32768, -32768);
        WaveRenderer renderer;
        renderer.render(r, w, {});
        for (int dx : steps) {
            // Taken before the call, because render() moves the record's view by the pan itself.
            // The new frames are the ones between the old end and the new one, or between the two
            // starts for a pan to the left.
            const int64_t os = r.viewStart, oe = r.viewEnd;
            RenderOptions o;
            o.panDx = dx;
            o.panning = true;
            const RenderReport rep = renderer.render(r, w, o);
            const std::string at = std::to_string(c.framesPerPixel) + " dx " + std::to_string(dx);
            ASSERT_TRUE(rep.incremental) << at;
            EXPECT_EQ(rep.source, c.source) << at;
            EXPECT_EQ(rep.caseId, dx > 0 ? 11 : 21) << at;
            EXPECT_EQ(rep.firstFrame, dx > 0 ? oe + 1 : r.viewStart) << at;
            EXPECT_EQ(rep.frames, dx > 0 ? r.viewEnd - oe : os - r.viewStart) << at;
            // A run of n frames can begin and end in the middle of an entry and so touches at most
            // n / 128 + 2 of them: 130 frames starting on the last frame of an entry touch 3.
            const int64_t most =
                c.source == RenderSource::kPeaks ? (rep.frames / 128 + 2) * 4 : rep.frames * 2;
            EXPECT_LE(rep.bytesRead, most) << at << ": only the new frames are read";
            const Curve& curve = renderer.curve();
            EXPECT_EQ(curve.polygon.size(), 2 * curve.columns.size() + 1) << at;
            EXPECT_TRUE(withinOnePixel(curve.columns, fullColumns(r, w), w.x0)) << at;
        }
    }
}

TEST_F(WaveRendererTest, PansThatCannotBeSplicedDrawWhatAFullRenderDraws) {
    constexpr int64_t kFrames = 100000;
    Files f;
    makeFiles(f, dir.file("far"), kFormatI16, 1, kFrames, varied);
    const WorkArea w = area(400);
    ChannelRecord r =
        makeRecord(f, kFormatI16, 1, 0, kFrames, 20000, 20000 + 400 * 3, 32768, -32768);
    WaveRenderer renderer;
    renderer.render(r, w, {});
    RenderOptions o;
    o.panning = true;
    // 500 pixels at 3 frames each are 1500 frames, more than the 1200 in view, so old and new view
    // share nothing that could be kept.
    o.panDx = 500;  // further than the visible width
    RenderReport rep = renderer.render(r, w, o);
    EXPECT_EQ(rep.caseId, 13);
    EXPECT_FALSE(rep.incremental) << "a jump: the new range read whole";
    EXPECT_TRUE(withinOnePixel(renderer.curve().columns, fullColumns(r, w)));

    o.panDx = 0;
    o.panDy = 4;
    // A copy, since the next render changes the renderer's own curve and the old rows are needed
    // for comparison.
    const std::vector<Column> before = renderer.curve().columns;
    rep = renderer.render(r, w, o);
    EXPECT_EQ(rep.caseId, 1);
    EXPECT_EQ(rep.reads, 0) << "a vertical pan reads nothing";
    ASSERT_EQ(renderer.curve().columns.size(), before.size());
    EXPECT_EQ(renderer.curve().columns[7].top.y, before[7].top.y + 4);

    // Clamped at frame 0: the full path, the width kept.
    o.panDx = -10000;
    // The options are reused from the vertical pan, so its shift has to be cleared.
    o.panDy = 0;
    rep = renderer.render(r, w, o);
    EXPECT_TRUE(rep.clamped);
    // -10000 pixels would start the view far below frame 0. It stops there with its 1200 frames,
    // and as the distance moved is no longer the one asked for, no pan case applies.
    EXPECT_EQ(rep.caseId, -1);
    EXPECT_EQ(r.viewStart, 0);
    EXPECT_EQ(r.viewEnd, 1200);
}

TEST_F(WaveRendererTest, ALiveRecordingGrowsAndScrollsReadingOnlyNewFrames) {
    constexpr int64_t kFrames = 200000;
    Files f;
    makeFiles(f, dir.file("live"), kFormatI16, 1, kFrames, varied);
    const WorkArea w = area(400);
    struct Step {
        int64_t added;
        int caseId;
        int64_t first;  // -1: the old view's end + 1
    };
    // At 4 frames a pixel the view is 0..1600. 1000 + 200 frames still end inside it (case 91);
    // 1800 pass its right edge for the first time, so the view scrolls and the read starts at the
    // old data's end, 1200 (92). From then on the data already fills the view and the read starts
    // right after its old end (93).
    struct Case {
        double framesPerPixel;
        int64_t startFrames;
        std::vector<Step> steps;
    } cases[] = {
        {4, 1000, {{200, 91, 1000}, {600, 92, 1200}, {500, 93, -1}, {300, 93, -1}}},
        {200, 30000, {{700, 91, 30000}, {60000, 92, 30700}, {5000, 93, -1}}},
    };
    for (const Case& c : cases) {
        ChannelRecord r = makeRecord(f, kFormatI16, 1, 0, c.startFrames, 0, 400 * c.framesPerPixel,
                                     32768, -32768);
        r.lastFrame = int64_t(400 * c.framesPerPixel);  // the live view's initial width
        WaveRenderer renderer;
        renderer.render(r, w, {});
        int64_t frames = c.startFrames;
        for (const Step& s : c.steps) {
            const int64_t oe = r.viewEnd;
            // The files hold all 200000 frames from the start; just the data end handed to
            // liveUpdate grows, 2 bytes a frame with the last byte included. Frames drawn beyond
            // it would show up against the full render.
            frames += s.added;
            const RenderReport rep =
                renderer.liveUpdate(r, w, s.added, r.dataStart + frames * 2 - 1, {});
            const std::string at =
                std::to_string(c.framesPerPixel) + " +" + std::to_string(s.added);
            EXPECT_EQ(rep.caseId, s.caseId) << at;
            EXPECT_TRUE(rep.incremental) << at;
            EXPECT_EQ(rep.firstFrame, s.first < 0 ? oe + 1 : s.first) << at;
            // While the data ends inside the view the last new frame is the file's last one; once
            // the view scrolls, its right edge bounds the read.
            const int64_t lastRead = s.caseId == 91 ? frames - 1 : r.viewEnd;
            EXPECT_EQ(rep.frames, lastRead - rep.firstFrame + 1) << at;
            EXPECT_EQ(fileLastFrame(r), frames - 1) << at;
            EXPECT_TRUE(withinOnePixel(renderer.curve().columns, fullColumns(r, w), w.x0)) << at;
        }
    }
}

TEST_F(WaveRendererTest, TheCoarseLevelDrawsThePeakPictureWithinAColumn) {
    constexpr int kChannels = 2;
    // 5000 frames past the last full group leave an unfinished coarse entry at the end, which the
    // whole-file view has to draw as well.
    constexpr int64_t kFrames = kCoarseFramesPerGroup * 60 + 5000;
    Files f;
    makeFiles(f, dir.file("coarse"), kFormatI16, kChannels, kFrames, varied, false);
    CoarsePeaks coarse;
    coarse.reset(kChannels, kFormatI16, nullptr);
    ASSERT_TRUE(coarse.extendFrom(f.peakFile, peakEntriesFor(kFrames - 1)));
    CoarsePeaks lagging;
    lagging.reset(kChannels, kFormatI16, nullptr);
    // Stops 77 peak entries into the 31st group, about halfway through the file. The picture still
    // has to match up to the file's end, so what the coarse level lacks must be drawn from
    // elsewhere.
    ASSERT_TRUE(lagging.extendFrom(f.peakFile, 128 * 30 + 77));
    const WorkArea w = area(50);
    struct Case {
        const char* what;
        double start, end;
        const CoarsePeaks* coarse;
    } cases[] = {
        {"the whole file", 0, double(kFrames - 1), &coarse},
        {"a view inside coarse entries", 20000.7, 20000.7 + 16384 * 55, &coarse},
        {"coarse peaks behind the file", 0, double(kFrames - 1), &lagging},
        {"one coarse entry a column", 3000, 3000 + 16384 * 50, &coarse},
    };
    for (const Case& c : cases) {
        ChannelRecord r =
            makeRecord(f, kFormatI16, kChannels, 1, kFrames, c.start, c.end, 32768, -32768);
        WaveRenderer fine, summary;
        // Each renderer gets its own record, since render() may change the one it is given and
        // both pictures must start from the same view.
        ChannelRecord rf = r;
        const RenderReport fineRep = fine.render(rf, w, {});
        RenderOptions o;
        o.coarse = c.coarse;
        const RenderReport rep = summary.render(r, w, o);
        EXPECT_EQ(fineRep.source, RenderSource::kPeaks) << c.what;
        EXPECT_EQ(rep.source, RenderSource::kCoarse) << c.what;
        EXPECT_LT(rep.bytesRead, fineRep.bytesRead) << c.what;
        EXPECT_TRUE(withinOnePixel(summary.curve().columns, fine.curve().columns)) << c.what;
    }
}

}  // namespace
