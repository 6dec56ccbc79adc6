// Pixel probes of the drawing surface at coordinates its rules fix.
#include "platform/Surface.h"
#include "tests/SurfaceProbes.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Differs from 0, the value that a new picture and a pixel outside the picture both read as, so a
// probe can tell untouched background from a cleared or missing pixel.
constexpr Colour kBg = rgb(1, 2, 3);
constexpr Colour kRed = rgb(255, 0, 0);
constexpr Colour kGreen = rgb(0, 255, 0);
constexpr Colour kBlue = rgb(0, 0, 255);

// A new surface is black, so the whole picture is painted before the test gets it. Pen, brush,
// font and clip are left at their defaults.
Surface canvas(int w = 32, int h = 32, Colour bg = kBg) {
    Surface s(w, h);
    s.fillSolid(s.bounds(), bg);
    return s;
}

// The expected value is a Colour word, with red in the low byte, and not a QRgb.
struct Probe {
    int x, y;
    Colour expected;
};

// EXPECT rather than ASSERT lets the remaining probes run after a mismatch. The tables share
// coordinates between cases, so the text in what is needed to tell which case failed.
void expectProbes(const Surface& s, const std::vector<Probe>& probes, const std::string& what) {
    for (const Probe& p : probes)
        EXPECT_EQ(s.pixel(p.x, p.y), p.expected) << what << " at (" << p.x << "," << p.y << ")";
}

using testing_support::inkBox;

// Takes the colour first, so that the usual solid one-pixel pen needs a single argument. Pen
// itself is ordered style, width, colour.
Pen pen(Colour c, PenStyle style = PenStyle::Solid, int width = 1) {
    return Pen{style, width, c};
}
// The false is the hollow flag: this brush does fill.
Brush brush(Colour c) {
    return Brush{false, c};
}

}  // namespace

TEST(Surface, ColourWordsHaveRedInTheLowByte) {
    Surface s = canvas(8, 8);
    // Covers columns 2 to 4 and rows 3 to 6, three by four pixels.
    s.fillSolid(Rect{2, 3, 5, 7}, rgb(10, 20, 30));
    // Red 10 is 0x0A in the low byte, green 20 is 0x14 above it and blue 30 is 0x1E above that,
    // which gives 0x001E140A. QImage keeps red in the high colour byte, so the same pixel read
    // through image() is 0xFF0A141E.
    EXPECT_EQ(s.pixel(2, 3), 0x001E140Au);
    EXPECT_EQ(s.image().pixel(2, 3), qRgb(10, 20, 30));
    EXPECT_EQ(s.image().format(), QImage::Format_RGB32);
    // Right and bottom edges are exclusive.
    expectProbes(s, {{4, 6, rgb(10, 20, 30)}, {5, 3, kBg}, {2, 7, kBg}, {1, 3, kBg}, {2, 2, kBg}},
                 "fill");
    // Reading off the picture gives 0 instead of failing, at a negative column as well as at row
    // 8, one past the last. That is also black, so such a probe can only be told apart on a canvas
    // of another colour.
    EXPECT_EQ(s.pixel(-1, 0), 0u);
    EXPECT_EQ(s.pixel(0, 8), 0u);
    Surface fresh(4, 4);
    EXPECT_EQ(fresh.pixel(3, 3), 0u) << "a new picture is black";
}

TEST(Surface, CreatingAgainGivesABlackPictureAndLeavesCopiesAlone) {
    Surface s = canvas(8, 6, kRed);
    // constBits does not detach the image, so the pointer still names the surface's own buffer and
    // can be compared after create.
    const uchar* storage = s.image().constBits();
    s.create(8, 6);
    EXPECT_EQ(s.image().constBits(), storage) << "the same size keeps its storage";
    EXPECT_EQ(s.pixel(7, 5), 0u);

    s.fillSolid(s.bounds(), kGreen);
    // Copying a QImage shares its pixels. Clearing the surface must therefore not write into the
    // buffer this copy still refers to, even though the size is unchanged and the storage could
    // otherwise be kept.
    const QImage held = s.image();  // as a window holding the last picture shown
    s.create(8, 6);
    EXPECT_EQ(s.pixel(0, 0), 0u);
    EXPECT_EQ(held.pixel(0, 0), qRgb(0, 255, 0)) << "a copy held elsewhere is unchanged";

    struct Size {
        int w, h, expectW, expectH;
    };
    // The sizes run in order on one surface, so each create starts from what the last one left:
    // smaller, larger, empty, empty, then usable again. One side of zero or less makes both sides
    // 0: asking for 0 by 4 gives height 0, not 4.
    for (const Size& z : {Size{5, 3, 5, 3}, Size{8, 6, 8, 6}, Size{0, 4, 0, 0}, Size{-2, 4, 0, 0},
                          Size{3, 3, 3, 3}}) {
        s.create(z.w, z.h);
        EXPECT_EQ(s.width(), z.expectW) << z.w << "x" << z.h;
        EXPECT_EQ(s.height(), z.expectH) << z.w << "x" << z.h;
        // For an empty picture the last pixel would be (-1, -1), which reads 0 whatever create
        // did.
        if (z.expectW > 0)
            EXPECT_EQ(s.pixel(z.expectW - 1, z.expectH - 1), 0u) << z.w << "x" << z.h;
    }
}

TEST(Surface, StockObjects) {
    EXPECT_EQ(blackPen(), (Pen{PenStyle::Solid, 1, rgb(0, 0, 0)}));
    EXPECT_EQ(whitePen(), (Pen{PenStyle::Solid, 1, rgb(255, 255, 255)}));
    // Only the style is compared here, and only the hollow flag for the hollow brush below, so
    // these tests do not fix the other fields of those two.
    EXPECT_EQ(nullPen().style, PenStyle::Null);
    EXPECT_EQ(blackBrush(), (Brush{false, rgb(0, 0, 0)}));
    EXPECT_EQ(whiteBrush(), (Brush{false, rgb(255, 255, 255)}));
    EXPECT_TRUE(hollowBrush().hollow);
}

TEST(Surface, Draw3dRectEdgesAndCorners) {
    Surface s = canvas(12, 10);
    // Right and bottom are exclusive, so the edges lie in columns 2 and 7 and rows 2 and 5. The
    // first colour is for the top and left edges, the second for the right and bottom ones; two
    // colours are needed to see which edge owns a shared corner.
    s.draw3dRect(Rect{2, 2, 8, 6}, kRed, kBlue);
    expectProbes(s,
                 {
                     {2, 2, kRed},   // top-left corner
                     {6, 2, kRed},   // top edge
                     {7, 2, kBlue},  // top-right corner belongs to the right edge
                     {2, 4, kRed},   // left edge
                     {2, 5, kBlue},  // bottom-left corner belongs to the bottom edge
                     {7, 4, kBlue},  // right edge at right - 1
                     {5, 5, kBlue},  // bottom edge at bottom - 1
                     {7, 5, kBlue},  // bottom-right corner
                     {4, 4, kBg},    // inside untouched
                     {8, 2, kBg},
                     {2, 6, kBg},
                     {1, 2, kBg},
                     {2, 1, kBg},
                 },
                 "3d rect");
}

TEST(Surface, RectangleOutlineAndInterior) {
    struct Case {
        const char* name;
        Pen pen;
        Brush brush;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"pen and brush",
         pen(kRed),
         brush(kGreen),
         {{2, 2, kRed},
          {7, 4, kRed},
          {4, 6, kRed},
          {7, 6, kRed},
          {3, 3, kGreen},
          {6, 5, kGreen},
          {8, 4, kBg},
          {4, 7, kBg}}},
        {"hollow brush",
         pen(kRed),
         hollowBrush(),
         {{2, 4, kRed}, {7, 6, kRed}, {3, 3, kBg}, {6, 5, kBg}}},
        // Without an outline the filled area is one pixel smaller each way.
        {"null pen",
         nullPen(),
         brush(kGreen),
         {{2, 2, kGreen}, {6, 5, kGreen}, {7, 4, kBg}, {4, 6, kBg}}},
        {"dotted pen",
         pen(kRed, PenStyle::Dot),
         brush(kGreen),
         {{2, 2, kRed}, {4, 2, kRed}, {5, 2, kBg}, {3, 3, kGreen}}},
    };
    for (const Case& c : cases) {
        // A new surface for each case, so that neither pixels nor a selected pen or brush carry
        // over to the next.
        Surface s = canvas(12, 10);
        s.selectPen(c.pen);
        s.selectBrush(c.brush);
        // With a pen the outline takes columns 2 and 7 and rows 2 and 6, which leaves columns 3 to
        // 6 and rows 3 to 5 to the brush. In the dotted case (5, 2) is the fourth pixel from the
        // corner, the first of a gap, and it shows the canvas: the brush does not reach under the
        // outline.
        s.rectangle(Rect{2, 2, 8, 7});
        expectProbes(s, c.probes, c.name);
    }
}

TEST(Surface, PolygonFillsWithBrushAndOutlinesWithPen) {
    struct Case {
        const char* name;
        Pen pen;
        std::vector<Point> points;
        std::vector<Probe> probes;
    };
    // The ring goes from the outer square to the inner one along (0, 0) to (5, 5) and closes along
    // the same way back, so this seam is crossed twice and changes nothing. Going left from (2,
    // 10) crosses one edge, which is odd and so inside; from (10, 10) it crosses two, the inner
    // and the outer, which is even and so outside.
    const std::vector<Case> cases = {
        {"triangle",
         pen(kRed),
         {{2, 2}, {12, 2}, {2, 12}},
         {{5, 2, kRed},   // top edge
          {2, 7, kRed},   // left edge
          {7, 7, kRed},   // hypotenuse
          {12, 2, kRed},  // a vertex: the closed outline leaves none out
          {2, 12, kRed},
          {4, 4, kGreen},  // inside
          {3, 9, kGreen},
          {10, 10, kBg},  // outside
          {13, 2, kBg},
          {2, 13, kBg}}},
        // Pixels whose centres are inside: the right and bottom edges stay out.
        {"square without outline",
         nullPen(),
         {{2, 2}, {10, 2}, {10, 10}, {2, 10}},
         {{2, 2, kGreen}, {9, 9, kGreen}, {10, 5, kBg}, {5, 10, kBg}, {1, 5, kBg}}},
        // Odd-even rule: a ring traced as two squares in the same direction
        // has a hole, where a winding rule would fill it.
        {"ring",
         nullPen(),
         {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}, {5, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 5}},
         {{2, 10, kGreen}, {17, 10, kGreen}, {10, 2, kGreen}, {10, 10, kBg}, {6, 6, kBg}}},
    };
    for (const Case& c : cases) {
        Surface s = canvas();
        s.selectPen(c.pen);
        s.selectBrush(brush(kGreen));
        // The triangle lists just its three corners. Its left edge, from (2, 12) back to (2, 2),
        // is the one polygon adds to close the outline.
        s.polygon(c.points.data(), int(c.points.size()));
        expectProbes(s, c.probes, c.name);
    }

    // The fill meets a slanted outline: no background between them in any row.
    Surface slanted = canvas(48, 28);
    slanted.selectPen(pen(kRed));
    slanted.selectBrush(brush(kGreen));
    const Point slope[] = {{2, 2}, {42, 2}, {20, 22}};
    slanted.polygon(slope, 3);
    // Row 2 is the flat top edge and row 22 holds only the lowest vertex, so rows 3 to 21 are the
    // ones bounded by a slanted edge on both sides.
    for (int y = 3; y < 22; ++y) {
        // The scans move inward from both ends to the outermost painted pixels. They stop even in
        // a row without paint, because pixel gives 0 outside the picture and 0 is not kBg.
        int first = 0, last = 47;
        while (slanted.pixel(first, y) == kBg) ++first;
        while (slanted.pixel(last, y) == kBg) --last;
        for (int x = first; x <= last; ++x) EXPECT_NE(slanted.pixel(x, y), kBg) << x << "," << y;
    }

    Surface hollow = canvas();
    hollow.selectPen(pen(kRed));
    hollow.selectBrush(hollowBrush());
    const Point tri[] = {{2, 2}, {12, 2}, {2, 12}};
    // The same triangle as in the first case: the hollow brush must leave (4, 4) as it was while
    // the pen still draws the top edge.
    hollow.polygon(tri, 3);
    expectProbes(hollow, {{4, 4, kBg}, {5, 2, kRed}}, "hollow triangle");
}

TEST(Surface, LineToLeavesOutItsLastPointAndMoves) {
    Surface s = canvas();
    s.selectPen(pen(kRed));
    // Each lineTo starts from the position the one before it stored, so the order of these calls
    // matters. The current position becomes the end point even though that pixel is not painted.
    s.moveTo(2, 5);
    s.lineTo(8, 5);
    EXPECT_EQ(s.currentPosition(), (Point{8, 5}));
    s.lineTo(8, 9);
    EXPECT_EQ(s.currentPosition(), (Point{8, 9}));
    // Drawn towards smaller coordinates: (20, 20) is painted and (16, 16) is not, so the pixel
    // left out depends on the direction of the line and not on which end is lower or further
    // right.
    s.moveTo(20, 20);
    s.lineTo(16, 16);
    expectProbes(s,
                 {{1, 5, kBg},
                  {2, 5, kRed},
                  {7, 5, kRed},
                  {8, 5, kRed},  // drawn by the second line, as its first point
                  {8, 8, kRed},
                  {8, 9, kBg},
                  {9, 5, kBg},
                  {20, 20, kRed},
                  {18, 18, kRed},
                  {17, 17, kRed},
                  {16, 16, kBg}},
                 "lines");

    // A steep line takes one pixel per row, each rounded to the nearest column.
    Surface steep = canvas();
    steep.selectPen(pen(kBlue));
    steep.moveTo(0, 0);
    steep.lineTo(3, 9);
    for (int y = 0; y < 9; ++y) {
        // This is y * 3 / 9 rounded to the nearest whole column in integers: twice the product
        // plus the divisor, over twice the divisor. Row 1 gives 15 / 18 = 0, row 2 gives 21 / 18 =
        // 1 and row 5 gives 39 / 18 = 2.
        int x = (2 * y * 3 + 9) / 18;
        EXPECT_EQ(steep.pixel(x, y), kBlue) << "row " << y;
        // The line reaches column 3 at most, so columns 0 to 4 cover it with one to spare and show
        // a second pixel in the same row.
        for (int other = 0; other < 5; ++other) {
            if (other == x) continue;
            EXPECT_EQ(steep.pixel(other, y), kBg) << "row " << y;
        }
    }
    EXPECT_EQ(steep.pixel(3, 9), kBg);
}

// Solid lines against the rule itself, pixel by pixel: step i of n along
// the major axis (the end left out) takes the minor offset i x dMin / dMaj
// rounded half away from the start, and only pixels in the clip are drawn.
// The table crosses every way a line is walked: straight, shallow and long
// (a run at a time), steep, diagonal, both directions, and starting or
// ending outside the clip.
TEST(Surface, SolidLinesDrawExactlyTheRulesPixels) {
    // Smaller than the 64 by 48 picture on all four sides, so a pixel drawn outside the clip still
    // lands where the comparison can see it.
    const Rect clip{4, 6, 60, 41};
    // Plots the rule one pixel at a time on a surface without a clip and tests the clip itself
    // with contains. The expected picture thus rests on fillSolid alone and shares nothing with
    // the line drawing under test.
    auto reference = [&](Surface& s, Point a, Point b) {
        const long long dx = b.x - a.x, dy = b.y - a.y;
        const long long adx = std::llabs(dx), ady = std::llabs(dy);
        // Equal distances count as x-major, but the choice does not matter there: with dMin equal
        // to n the offset comes out as i, and both axes advance together.
        const bool xMajor = adx >= ady;
        const long long n = std::max(adx, ady), dMin = xMajor ? ady : adx;
        for (long long i = 0; i < n; ++i) {
            // Adding n before dividing by 2n rounds to nearest with halves going up. From (1, 3)
            // to (61, 9), n is 60 and dMin is 6: step 4 gives 108 / 120 = 0 and step 5, exactly
            // one half, gives 120 / 120 = 1. The offset has no sign yet; the sign is put on
            // afterwards, so halves move away from the start in both directions. A line of length
            // 0 never gets here, so n is not 0.
            const long long off = (2 * i * dMin + n) / (2 * n);
            const long long maj = (xMajor ? a.x : a.y) + ((xMajor ? dx : dy) < 0 ? -i : i);
            const long long mn = (xMajor ? a.y : a.x) + ((xMajor ? dy : dx) < 0 ? -off : off);
            // Turns major and minor back into x and y.
            const int x = int(xMajor ? maj : mn), y = int(xMajor ? mn : maj);
            if (clip.contains(x, y)) s.fillSolid(Rect{x, y, x + 1, y + 1}, kRed);
        }
    };
    const std::vector<std::pair<Point, Point>> lines = {
        {{10, 10}, {10, 30}},  {{50, 38}, {50, 2}}, {{0, 12}, {70, 12}},  {{63, 20}, {1, 20}},
        {{5, 8}, {58, 15}},    {{59, 40}, {2, 33}}, {{1, 3}, {61, 9}},    {{8, 7}, {11, 40}},
        {{30, 45}, {27, 0}},   {{4, 6}, {39, 41}},  {{60, 6}, {25, 41}},  {{-20, 30}, {80, 25}},
        {{33, -50}, {35, 90}}, {{6, 39}, {57, 38}}, {{12, 20}, {13, 21}}, {{40, 16}, {6, 30}},
    };
    for (const auto& [a, b] : lines) {
        Surface drawn = canvas(64, 48);
        drawn.selectClipRect(clip);
        drawn.selectPen(pen(kRed));
        drawn.moveTo(a.x, a.y);
        drawn.lineTo(b.x, b.y);
        Surface expected = canvas(64, 48);
        reference(expected, a, b);
        // Mismatches are counted rather than reported one by one, so a bad line gives a single
        // failure that names its two ends.
        int wrong = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) wrong += drawn.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(wrong, 0) << "line (" << a.x << "," << a.y << ") to (" << b.x << "," << b.y
                            << ")";
    }
}

// Column fills are one-pixel fillSolid calls at once, in the clip.
TEST(Surface, ColumnFillsAreOnePixelFillsInTheClip) {
    // Both top and bottom are painted, unlike the exclusive bottom of a Rect. The type is local to
    // this test, so fillColumns has to work from the members and not from a fixed span type.
    struct Span {
        int x, top, bottom;
    };
    // Column 4 runs off the picture at both ends, {5, 7, 7} is a single pixel, {6, 9, 8} is empty,
    // and columns 40 and -1 lie outside the picture altogether. Column 30 reaches past the bottom
    // of the second clip rectangle used below, which leaves it rows 0 and 1.
    const std::vector<Span> spans = {{3, 2, 9},  {4, -5, 40}, {5, 7, 7},  {6, 9, 8},
                                     {30, 0, 3}, {40, 4, 12}, {-1, 0, 9}, {7, 20, 20}};
    // The clip is a region of two rectangles here; the single rectangle is tried separately after
    // the loop.
    for (bool clipped : {false, true}) {
        Surface drawn = canvas(), expected = canvas();
        for (Surface* s : {&drawn, &expected})
            if (clipped) s->selectClipRegion({Rect{4, 3, 9, 21}, Rect{28, 0, 32, 2}});
        drawn.fillColumns(spans, kRed);
        // Adding 1 to the inclusive bottom gives the exclusive one. The inverted span {6, 9, 8}
        // becomes top 9 and bottom 9, an empty rectangle that paints nothing.
        for (const Span& p : spans)
            expected.fillSolid(Rect{p.x, p.top, p.x + 1, p.bottom + 1}, kRed);
        int wrong = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) wrong += drawn.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(wrong, 0) << (clipped ? "clipped" : "unclipped");
    }
    Surface one = canvas();
    // These probes are written out by hand instead of being compared with fillSolid. Column 4 asks
    // for rows -5 to 40 and keeps 3 to 20, and column 3 lies just left of the clip.
    one.selectClipRect(Rect{4, 3, 9, 21});
    one.fillColumns(spans, kRed);
    expectProbes(one,
                 {{4, 3, kRed},
                  {4, 20, kRed},
                  {4, 21, kBg},
                  {4, 2, kBg},
                  {5, 7, kRed},
                  {5, 8, kBg},
                  {6, 9, kBg},
                  {3, 5, kBg},
                  {7, 20, kRed}},
                 "column fills");
}

TEST(Surface, PolylineLeavesOutOnlyItsLastPoint) {
    Surface s = canvas();
    s.selectPen(pen(kRed));
    // Lies away from the points of the polyline, so that a position moved by polyline would show
    // in the last check.
    s.moveTo(30, 30);
    const Point pts[] = {{2, 2}, {10, 2}, {10, 8}};
    // The corner (10, 2) is left out as the end of the first segment and painted as the start of
    // the second. The last point, (10, 8), has no segment after it and stays background.
    s.polyline(pts, 3);
    expectProbes(s, {{2, 2, kRed}, {10, 2, kRed}, {10, 7, kRed}, {10, 8, kBg}}, "polyline");
    EXPECT_EQ(s.currentPosition(), (Point{30, 30})) << "polyline keeps the current position";
}

TEST(Surface, DottedPenIsThreeOnThreeOffAlongTheLine) {
    Surface s = canvas();
    s.selectPen(pen(kRed, PenStyle::Dot));
    // The pattern runs on past the corner: the vertical part starts at index 4.
    const Point pts[] = {{0, 3}, {4, 3}, {4, 20}};
    // The horizontal part has indices 0 to 3, so its last pixel already begins the gap. The corner
    // (4, 3) is index 4, still in the gap, and the pen paints again from index 6 at (4, 5).
    // Restarting the pattern at the corner would paint (4, 3).
    s.polyline(pts, 3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.pixel(i, 3), i % 6 < 3 ? kRed : kBg) << "x " << i;
    // The last index is 20, at row 19, because the end point (4, 20) is not drawn.
    for (int i = 4; i < 21; ++i)
        EXPECT_EQ(s.pixel(4, 3 + i - 4), i % 6 < 3 ? kRed : kBg) << "index " << i;

    Surface h = canvas();
    h.selectPen(pen(kBlue, PenStyle::Dot));
    h.moveTo(0, 10);
    h.lineTo(20, 10);
    // Column 20 would fall in a painted stretch, as 20 % 6 is 2. It must be background only
    // because the line leaves out its end, and looking as far as column 21 checks that.
    for (int x = 0; x < 22; ++x)
        EXPECT_EQ(h.pixel(x, 10), x < 20 && x % 6 < 3 ? kBlue : kBg) << "x " << x;
}

TEST(Surface, NullAndWidePens) {
    Surface s = canvas();
    s.selectPen(nullPen());
    s.moveTo(0, 5);
    s.lineTo(30, 5);
    // Checked along with lineTo, since polyline is a separate call that must respect the null pen
    // as well.
    const Point pts[] = {{0, 0}, {30, 30}};
    s.polyline(pts, 2);
    EXPECT_TRUE(inkBox(s, kBg).isEmpty()) << "a null pen draws nothing";

    // The canvas is still clean after the null pen, so it is used again. A width of 3 is centred
    // on the line: row 10 with one row on each side. Only column 15, in the middle, is probed,
    // which leaves the shape of the ends open.
    s.selectPen(pen(kRed, PenStyle::Solid, 3));
    s.moveTo(5, 10);
    s.lineTo(25, 10);
    expectProbes(s, {{15, 9, kRed}, {15, 10, kRed}, {15, 11, kRed}, {15, 8, kBg}, {15, 12, kBg}},
                 "wide line");
}

TEST(Surface, PrimitivesStayInsideTheClip) {
    const Rect clip{5, 5, 10, 10};
    // Green differs from both kBg and the red pen, so copied pixels count as drawn, and the key
    // colour kBg used for the transparent blit removes none of them.
    Surface src = canvas(32, 32, kGreen);
    // Each entry reaches past the clip to the left and right and also crosses it, so it has both
    // something to cut and something to keep. The outlines of the rectangle and the polygon lie
    // wholly outside the clip; what they leave inside comes from the fill.
    const std::vector<std::pair<const char*, std::function<void(Surface&)>>> draws = {
        {"fill", [](Surface& s) { s.fillSolid(s.bounds(), kRed); }},
        {"line",
         [](Surface& s) {
             s.moveTo(0, 7);
             s.lineTo(31, 7);
         }},
        {"wide line",
         [](Surface& s) {
             s.selectPen(pen(kRed, PenStyle::Solid, 5));
             s.moveTo(0, 7);
             s.lineTo(31, 7);
         }},
        {"rectangle",
         [](Surface& s) {
             s.rectangle(Rect{0, 0, 30, 30});
         }},
        {"polygon",
         [](Surface& s) {
             const Point p[] = {{0, 0}, {31, 0}, {31, 31}, {0, 31}};
             s.polygon(p, 4);
         }},
        {"blit", [&](Surface& s) { s.blit(0, 0, 32, 32, src, 0, 0); }},
        {"transparent blit", [&](Surface& s) { s.transparentBlit(0, 0, 32, 32, src, 0, 0, kBg); }},
        {"blend", [&](Surface& s) { s.alphaBlend(0, 0, 32, 32, src, 0, 0, 200); }},
        {"3d rect",
         [](Surface& s) {
             s.draw3dRect(Rect{0, 7, 31, 9}, kRed, kRed);
         }},
        {"text",
         [](Surface& s) {
             s.selectFont(Font::pixels("Arial", 20));
             s.setTextColour(kRed);
             s.setBackgroundColour(kBlue);
             s.textOut(0, 0, "WWWW");
         }},
    };
    for (const auto& [name, draw] : draws) {
        Surface s = canvas();
        // Pen, brush and clip are set before the call, so an entry that selects nothing itself
        // draws in red. The wide line replaces the pen, and the clip must hold for that one too.
        s.selectPen(pen(kRed));
        s.selectBrush(brush(kRed));
        s.selectClipRect(clip);
        draw(s);
        // The box is checked both ways: an operation the clip suppressed altogether is as wrong as
        // one that leaks out of it.
        const Rect box = inkBox(s, kBg);
        EXPECT_FALSE(box.isEmpty()) << name << " draws something inside";
        EXPECT_GE(box.left, clip.left) << name;
        EXPECT_GE(box.top, clip.top) << name;
        EXPECT_LE(box.right, clip.right) << name;
        EXPECT_LE(box.bottom, clip.bottom) << name;
    }
}

TEST(Surface, ClipRegionIsAUnionAndBlendsEachPixelOnce) {
    Surface s = canvas(20, 20, rgb(0, 0, 0));
    Surface white = canvas(20, 20, rgb(255, 255, 255));
    // The rectangles overlap in columns and rows 5 to 9. Blending white over black at 128 gives
    // 128; if the overlap were handled once per rectangle, the second pass would give (255 * 128 +
    // 128 * 127) / 255 = 191 at (7, 7).
    s.selectClipRegion({Rect{0, 0, 10, 10}, Rect{5, 5, 15, 15}});
    s.alphaBlend(0, 0, 20, 20, white, 0, 0, 128);
    const Colour once = rgb(128, 128, 128);
    // (12, 2) and (2, 12) lie in the box around both rectangles but in neither of them, so
    // clipping to that box would show here.
    expectProbes(s,
                 {{2, 2, once}, {7, 7, once}, {12, 12, once}, {12, 2, 0}, {2, 12, 0}, {16, 16, 0}},
                 "region");

    s.selectClipRect(Rect{});
    s.fillSolid(s.bounds(), kRed);
    EXPECT_EQ(inkBox(s, kRed).left, 0) << "an empty clip lets nothing through";
    s.clearClip();
    s.fillSolid(s.bounds(), kRed);
    EXPECT_EQ(s.pixel(19, 0), kRed);
}

TEST(Surface, RestoreStateReturnsToTheSavedState) {
    Surface s = canvas(20, 20);
    s.selectPen(pen(kRed));
    // This level holds the red pen, no clip, the default white brush and position (0, 0).
    const int outer = s.saveState();
    s.selectClipRect(Rect{0, 0, 5, 5});
    s.selectPen(pen(kBlue));
    s.selectBrush(hollowBrush());
    s.moveTo(7, 7);
    // This level holds the 5 by 5 clip, the blue pen, the hollow brush and position (7, 7), with
    // the text colour and font still at their defaults.
    const int inner = s.saveState();
    s.selectClipRect(Rect{0, 0, 2, 2});
    s.setTextColour(kGreen);
    s.selectFont(Font::pixels("Arial", 30));

    // Goes back one level only: the text colour and font return to their defaults, while the blue
    // pen and the 5 by 5 clip, set before the inner save, stay.
    s.restoreState(inner);
    s.fillSolid(s.bounds(), kGreen);
    expectProbes(s, {{4, 4, kGreen}, {5, 5, kBg}}, "inner clip");
    EXPECT_EQ(s.pen(), pen(kBlue));
    EXPECT_EQ(s.textColour(), 0u);
    EXPECT_EQ(s.font().pixelHeight, 13);

    s.restoreState(outer);
    EXPECT_EQ(s.pen(), pen(kRed));
    EXPECT_EQ(s.brush(), whiteBrush());
    EXPECT_EQ(s.currentPosition(), (Point{0, 0}));
    s.fillSolid(s.bounds(), kBlue);
    EXPECT_EQ(s.pixel(19, 19), kBlue) << "no clip after the outer restore";

    // The inner save went with the outer restore.
    s.selectClipRect(Rect{0, 0, 1, 1});
    // A pen and a clip that neither save contains, so that a change made by the stale restore
    // below can be seen.
    s.selectPen(pen(kGreen));
    // The value in inner no longer names a kept state, so this must do nothing. The pen stays
    // green and the clip stays one pixel, which is why the next fill turns only (0, 0) red and
    // leaves (19, 19) blue.
    s.restoreState(inner);
    EXPECT_EQ(s.pen(), pen(kGreen));
    s.fillSolid(s.bounds(), kRed);
    expectProbes(s, {{0, 0, kRed}, {19, 19, kBlue}}, "after a dropped save");
}

namespace {
// Gives each position its own colour, so a probe tells which source pixel arrived. This holds for
// coordinates up to 25, where ten times the value still fits in a byte.
Colour patternAt(int x, int y) {
    return rgb(x * 10, y * 10, 7);
}
Surface patterned(int w, int h) {
    Surface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.fillSolid(Rect{x, y, x + 1, y + 1}, patternAt(x, y));
    return s;
}
}  // namespace

TEST(Surface, BlitCutsTheSourceToItsPicture) {
    const Surface src = patterned(10, 10);
    Surface s = canvas(20, 20);
    // x from -2: the first two columns do not exist, so copying starts at 7;
    // rows 3..9 only.
    s.blit(5, 5, 10, 10, src, -2, 3);
    // Source pixel (x, y) lands at (x + 7, y + 2), so (7, 9) goes to (14, 11). Column 15 is past
    // the asked width of 10, and row 12 would need source row 10, which does not exist.
    expectProbes(s,
                 {{7, 5, patternAt(0, 3)},
                  {14, 11, patternAt(7, 9)},
                  {10, 8, patternAt(3, 6)},
                  {6, 5, kBg},
                  {15, 5, kBg},
                  {7, 12, kBg},
                  {7, 4, kBg}},
                 "blit");

    // Within one picture, overlapping areas copy as if at once.
    Surface self = patterned(10, 10);
    // The target lies to the right of and below the source. A plain copy from the top left would
    // overwrite pixels before reading them, whereas (9, 9) must get what (7, 8) held before the
    // call.
    self.blit(2, 1, 8, 9, self, 0, 0);
    expectProbes(self, {{2, 1, patternAt(0, 0)}, {9, 9, patternAt(7, 8)}, {1, 1, patternAt(1, 1)}},
                 "overlapping blit");
}

TEST(Surface, TransparentBlitLeavesKeyPixelsOut) {
    Surface src = canvas(6, 6, kRed);
    src.fillSolid(Rect{2, 2, 4, 4}, kGreen);
    Surface s = canvas(10, 10);
    // The key is a colour of the source, not of the target. The green square at columns and rows 2
    // and 3 arrives at 3 and 4; the red around it is skipped, so (5, 3) keeps the canvas colour.
    s.transparentBlit(1, 1, 6, 6, src, 0, 0, kRed);
    expectProbes(s, {{3, 3, kGreen}, {4, 4, kGreen}, {1, 1, kBg}, {6, 6, kBg}, {5, 3, kBg}},
                 "keyed");
}

TEST(Surface, AlphaBlendIsExactIntegerArithmetic) {
    const Colour srcColour = rgb(200, 100, 50), dstColour = rgb(10, 20, 250);
    const Surface src = canvas(4, 4, srcColour);
    // At 0 the result must be exactly the destination and at 255 exactly the source; the values
    // next to the ends and the middle are where a different rounding or divisor shows.
    for (int alpha : {0, 1, 127, 128, 180, 254, 255}) {
        Surface s = canvas(6, 6, dstColour);
        s.alphaBlend(1, 1, 4, 4, src, 0, 0, alpha);
        // The division truncates. At alpha 128 blue is 38150 / 255 = 149.6 and must come out as
        // 149, not 150. Red is 26870 / 255 = 105, where dividing by 256 would give 104.
        auto mix = [alpha](int sv, int dv) { return (sv * alpha + dv * (255 - alpha)) / 255; };
        const Colour expected = rgb(mix(200, 10), mix(100, 20), mix(50, 250));
        expectProbes(s, {{1, 1, expected}, {4, 4, expected}, {0, 0, dstColour}, {5, 5, dstColour}},
                     "alpha " + std::to_string(alpha));
    }
}

TEST(Surface, FontPointsUseNinetySixPixelsAnInch) {
    // A point is 1/72 inch, so the height is points * 96 / 72 rounded to nearest: 7 gives 9.33 and
    // so 9, 8 gives 10.67 and so 11, 11 gives 14.67 and so 15.
    const std::vector<std::pair<int, int>> cases = {{7, 9},   {8, 11},  {9, 12}, {10, 13},
                                                    {11, 15}, {12, 16}, {15, 20}};
    for (auto [pt, px] : cases) EXPECT_EQ(Font::points("Arial", pt).pixelHeight, px) << pt << " pt";
    const Font rotated = Font::points("Tahoma", 10, true);
    EXPECT_TRUE(rotated.rotated90);
    EXPECT_EQ(rotated.face, "Tahoma");
}

TEST(Surface, TextExtent) {
    Surface s(10, 10);
    s.selectFont(Font::points("Arial", 10));
    // An empty string has no width but keeps the height of a line, so a layout that stacks lines
    // by cy does not collapse.
    const Size empty = s.textExtent("");
    EXPECT_EQ(empty.cx, 0);
    EXPECT_GE(empty.cy, 13);
    const Size one = s.textExtent("W"), more = s.textExtent("WWWW");
    EXPECT_GT(one.cx, 0);
    EXPECT_GT(more.cx, one.cx);
    EXPECT_EQ(more.cy, one.cy);
    s.selectFont(Font::points("Arial", 10, true));
    // cx stays the length of the text and cy its line height even when it is drawn upward. Code
    // that needs the area on the picture has to swap them itself, as the rotated text test below
    // does.
    EXPECT_EQ(s.textExtent("WWWW"), more) << "rotated text measures along its own direction";
    s.selectFont(Font::points("Arial", 20));
    EXPECT_GT(s.textExtent("WWWW").cy, more.cy);
}

TEST(Surface, TextOutDrawsInsideItsCell) {
    const Colour white = rgb(255, 255, 255), ink = rgb(200, 0, 0);
    for (bool transparent : {true, false}) {
        Surface s = canvas(120, 50, white);
        s.selectFont(Font::points("Arial", 12));
        s.setTextColour(ink);
        s.setBackgroundColour(kBlue);
        s.setTransparentText(transparent);
        s.textOut(10, 8, "Hello");
        const Size ext = s.textExtent("Hello");
        // textOut takes the top left corner of the cell, not the baseline, so the measured extent
        // added to (10, 8) bounds the text.
        const Rect cell{10, 8, 10 + ext.cx, 8 + ext.cy};
        int inked = 0, filled = 0, other = 0, outside = 0;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x) {
                const Colour c = s.pixel(x, y);
                if (!cell.contains(x, y)) {
                    outside += c != white;
                    continue;
                }
                // Aliased glyphs: every pixel is the text colour or untouched.
                inked += c == ink;
                // Pixels without ink must still be the white canvas in transparent mode and the
                // blue background in opaque mode. A blended edge shade is neither and is counted
                // in other.
                filled += c == (transparent ? white : kBlue);
                other += c != ink && c != (transparent ? white : kBlue);
            }
        EXPECT_GT(inked, 10) << transparent;
        EXPECT_EQ(other, 0) << transparent;
        EXPECT_EQ(outside, 0) << transparent;
        if (!transparent) {
            EXPECT_EQ(inked + filled, ext.cx * ext.cy) << "the opaque cell is filled";
        }
    }
}

// Texts set exactly the pixels a painter sets drawing them there: in the
// fonts the views use, across and upward, at odd places, partly off the
// picture and through a clip, drawn again after the first time.
TEST(Surface, TextOutSetsThePixelsAPainterSets) {
    const std::vector<Font> fonts = {Font::points("Arial", 7), Font::pixels("Arial", 10, true),
                                     Font::points("Palatino", 6), Font::points("Arial", 12)};
    // The last is longer than any kept text: drawn as it comes.
    const std::vector<std::string> texts = {"0",        "-12.5", "00:01:02.250",
                                            "Wq|gy Hz", "-Inf.", std::string(300, 'W')};
    // (-5, 40) and (51, -3) start off the picture, and (70, 44) leaves room for only 20 columns
    // and 16 rows.
    const std::vector<Point> places = {{3, 4}, {17, 29}, {-5, 40}, {51, -3}, {70, 44}};
    for (const Font& font : fonts)
        for (bool clipped : {false, true}) {
            Surface drawn = canvas(90, 60);
            // Starts from the same background as the surface, so that the two pictures differ only
            // if the texts do.
            QImage painted = canvas(90, 60).image();
            if (clipped) drawn.selectClipRect(Rect{10, 6, 80, 50});
            drawn.selectFont(font);
            drawn.setTextColour(kRed);
            drawn.setTransparentText(true);
            QFont q(QString::fromStdString(font.face));
            q.setPixelSize(font.pixelHeight);
            q.setStyleStrategy(QFont::NoAntialias);
            // The metrics are taken for the image that is drawn on, so that the ascent matches
            // what the painter uses there.
            const QFontMetrics fm(q, &painted);
            for (int pass = 0; pass < 2; ++pass)
                for (size_t i = 0; i < texts.size(); ++i) {
                    // The second pass moves each text on by one place: "0" is drawn at (3, 4) and
                    // then at (17, 29). A text kept from its first drawing must therefore also
                    // come out right at a new position and with a different part cut off.
                    const Point at = places[(i + size_t(pass)) % places.size()];
                    drawn.textOut(at.x, at.y, texts[i]);
                    // Each text gets its own painter, so translate and rotate do not add up from
                    // one text to the next.
                    QPainter p(&painted);
                    p.setRenderHint(QPainter::Antialiasing, false);
                    p.setRenderHint(QPainter::TextAntialiasing, false);
                    // QRect takes a width and height where Rect takes edges: 70 by 44 from (10, 6)
                    // ends at 80 and 50, the clip set on the surface.
                    if (clipped) p.setClipRect(QRect(10, 6, 70, 44));
                    p.setFont(q);
                    p.setPen(QColor::fromRgb(255, 0, 0));
                    const QString t = QString::fromStdString(texts[i]);
                    if (font.rotated90) {
                        // The origin is moved first and turned afterwards. After the turn by -90
                        // degrees the text's downward axis points right on the picture, so the
                        // ascent shifts the baseline to the right of at.x and the text runs
                        // upward.
                        p.translate(at.x, at.y);
                        p.rotate(-90);
                        p.drawText(QPoint(0, fm.ascent()), t);
                    } else {
                        // drawText is given the baseline while textOut is given the top of the
                        // cell, hence the added ascent.
                        p.drawText(QPoint(at.x, at.y + fm.ascent()), t);
                    }
                }
            int wrong = 0, inked = 0;
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 90; ++x) {
                    // The two pictures order their colour bytes differently, so the painted value
                    // is taken apart as a QRgb and rebuilt with rgb before the comparison.
                    const QRgb expected = painted.pixel(x, y) & 0xffffffu;
                    const Colour want = rgb(qRed(expected), qGreen(expected), qBlue(expected));
                    wrong += drawn.pixel(x, y) != want;
                    // Counted on the painter's picture, not on the surface: two blank pictures
                    // would agree as well, and this shows that there was text to compare.
                    inked += want == kRed;
                }
            EXPECT_GT(inked, 20) << font.face << " " << font.pixelHeight;
            EXPECT_EQ(wrong, 0) << font.face << " " << font.pixelHeight
                                << (font.rotated90 ? " upward" : "") << (clipped ? " clipped" : "");
        }
}

TEST(Surface, RotatedTextRunsUpwardFromItsReferencePoint) {
    const Colour white = rgb(255, 255, 255);
    auto draw = [&](const char* text, bool transparent) {
        Surface s = canvas(60, 160, white);
        s.selectFont(Font::points("Arial", 12, true));
        s.setTextColour(kRed);
        s.setBackgroundColour(kBlue);
        s.setTransparentText(transparent);
        // For rotated text this point is the bottom left corner of the cell, which extends cx
        // upward and cy to the right.
        s.textOut(10, 120, text);
        return s;
    };
    const Surface s = draw("Hello", true);
    // Used only for measuring, so one pixel is enough.
    Surface probe;
    probe.create(1, 1);
    probe.selectFont(Font::points("Arial", 12, true));
    const Size ext = probe.textExtent("Hello");
    const Rect box = inkBox(s, white);
    ASSERT_FALSE(box.isEmpty());
    // The ink need not touch the edges of the cell, so these are limits and not equalities. Width
    // and height are swapped against the extent: cy bounds the columns and cx the rows.
    EXPECT_GE(box.left, 10);
    EXPECT_LE(box.right, 10 + ext.cy);
    EXPECT_GE(box.top, 120 - ext.cx);
    EXPECT_LE(box.bottom, 120);
    EXPECT_GT(box.height(), box.width()) << "the text stands upright";

    // Leading blanks push the ink up: the text starts at the bottom.
    const Rect later = inkBox(draw("    Hello", true), white);
    EXPECT_LT(later.top, box.top);
    EXPECT_LT(later.bottom, box.bottom);

    // Opaque: the rotated cell is filled with the background.
    const Surface opaque = draw("Hello", false);
    // With the background filled in, the box of changed pixels is the cell itself, so here its
    // edges can be compared exactly.
    EXPECT_EQ(inkBox(opaque, white), (Rect{10, 120 - ext.cx, 10 + ext.cy, 120}));
}
