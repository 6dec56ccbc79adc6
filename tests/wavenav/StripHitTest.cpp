// Where a strip's mouse events land and the numbers its gestures send,
// without a window.
#include <gtest/gtest.h>

#include <vector>

#include "resources/MessagePayloads.h"
#include "wavenav/StripHit.h"

using namespace trw;

namespace {

// The only strip of a dialog: strip 0 with the time axis, 880 x 400.
StripGeometry onlyStrip(bool collapsed = false) {
    // Collapsing shrinks only the client height; the work area stays that of the 400-row strip,
    // rows 11 to 358. A point in a collapsed strip can therefore be in the work area and in the
    // cursor band or time axis at once.
    StripGeometry g;
    g.clientWidth = 880;
    g.clientHeight = collapsed ? 49 : 400;
    g.work = stripWorkArea(880, 400, 0, true);  // the full height's
    g.stripIndex = 0;
    g.hasTimeAxis = true;
    g.collapsed = collapsed;
    return g;
}

// A middle strip: no time axis, 880 x 200.
StripGeometry middleStrip() {
    StripGeometry g;
    g.clientWidth = 880;
    g.clientHeight = 200;
    g.work = stripWorkArea(880, 200, 1, false);
    g.stripIndex = 1;
    return g;
}

// Frames 0 ... 828 over the 829 columns 35 ... 864: one pixel a frame.
ChannelRecord view(int64_t position, int64_t selectionEnd) {
    // Equal position and selectionEnd make an empty selection, so the two arguments serve for a
    // lone cursor as well as for a range. The integer and exact view ranges agree here; tests that
    // need them to differ overwrite them.
    ChannelRecord r{};
    r.viewStart = 0;
    r.viewEnd = 829;
    r.viewStartExact = 0;
    r.viewEndExact = 829;
    r.lastFrame = 5000;
    r.position = position;
    r.selectionEnd = selectionEnd;
    r.ampTop = 100;
    r.ampBottom = -100;
    return r;
}

// Each predicate is checked on its own because the areas overlap and none excludes another. The
// edges differ too: column 864 is outside the work area but still in the cursor band. The time
// axis is placed from the client's bottom, 41 rows up: 400 - 41 = 359, or 49 - 41 = 8 when
// collapsed.
TEST(StripHit, PointsFallInTheAreasTheirCoordinatesName) {
    struct Case {
        const char* what;
        StripGeometry g;
        int x, y;
        bool work, amplitude, time, band, marker;
    } cases[] = {
        {"work area's top left", onlyStrip(), 35, 11, true, false, false, false, false},
        {"work area's right edge is outside", onlyStrip(), 864, 100, false, false, false, false,
         false},
        {"above strip 0's work area: the top cursor band", onlyStrip(), 100, 5, false, false, false,
         true, true},
        {"amplitude axis", onlyStrip(), 10, 100, false, true, false, false, false},
        {"time axis, first row", onlyStrip(), 100, 359, false, false, true, false, false},
        {"time axis, last row", onlyStrip(), 100, 388, false, false, true, false, false},
        {"below the time axis, above the markers", onlyStrip(), 100, 389, false, false, false, true,
         false},
        {"the bottom markers", onlyStrip(), 100, 393, false, false, false, true, true},
        {"the band ends at x1", onlyStrip(), 864, 393, false, false, false, true, true},
        {"and starts at x0", onlyStrip(), 34, 393, false, false, false, false, false},
        {"collapsed strip 0: markers from row 42", onlyStrip(true), 100, 42, true, false, false,
         true, true},
        {"collapsed strip 0: row 41 is no marker", onlyStrip(true), 100, 41, true, false, false,
         true, false},
        {"collapsed strip 0: its time axis from row 8", onlyStrip(true), 100, 8, false, false, true,
         false, false},
        {"a middle strip has no band at its top", middleStrip(), 100, 2, false, false, false, false,
         false},
        {"nor a time axis", middleStrip(), 100, 198, false, false, false, false, false},
        {"its work area starts at row 3", middleStrip(), 100, 3, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inWorkArea(c.g, c.x, c.y), c.work) << c.what;
        EXPECT_EQ(inAmplitudeAxis(c.g, c.x, c.y), c.amplitude) << c.what;
        EXPECT_EQ(inTimeAxis(c.g, c.x, c.y), c.time) << c.what;
        EXPECT_EQ(inCursorBand(c.g, c.x, c.y), c.band) << c.what;
        EXPECT_EQ(inMarkerZone(c.g, c.x, c.y), c.marker) << c.what;
    }
}

// The cursor is caught up to 3 columns away on either side, 132 to 138 here, and only in a marker
// zone: row 390 lies in the band but above the markers, so the exact column is not enough there.
TEST(StripHit, ACursorIsGrabbedNearItsColumnInAMarkerZone) {
    const StripGeometry g = onlyStrip();
    const ChannelRecord r = view(100, 100);  // column 135
    struct Case {
        int x, y;
        bool grabbed;
    } cases[] = {
        {135, 4, true},  {138, 4, true},   {139, 4, false},   {132, 4, true},
        {131, 4, false}, {135, 393, true}, {135, 390, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grabsCursor(g, r, c.x, c.y), c.grabbed) << c.x << "," << c.y;
}

// An edge is near within 5 columns on both sides, 130 to 140 for the one at 135, while the
// interior leaves out both edge columns. Column 136 is near an edge and inside at once, so a
// caller has to decide which answer wins.
TEST(StripHit, SelectionEdgesAndInteriorByColumn) {
    const WorkArea w = onlyStrip().work;
    const ChannelRecord sel = view(100, 300);  // columns 135 and 335
    struct Case {
        int x;
        bool nearEdge, inside;
    } cases[] = {
        {130, true, false}, {129, false, false}, {135, true, false},
        {136, true, true},  {200, false, true},  {334, true, true},
        {335, true, false}, {340, true, false},  {341, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearSelectionEdge(w, sel, c.x), c.nearEdge) << c.x;
        EXPECT_EQ(insideSelection(w, sel, c.x), c.inside) << c.x;
    }
    const ChannelRecord empty = view(100, 100);
    EXPECT_FALSE(nearSelectionEdge(w, empty, 135)) << "an empty selection has no edges";
    EXPECT_FALSE(insideSelection(w, empty, 135));
}

TEST(StripHit, ClicksUseTheIntegerRangeAndDragsTheExactOne) {
    const WorkArea w = onlyStrip().work;
    ChannelRecord r = view(0, 0);
    r.viewStart = 100;
    r.viewEnd = 929;
    // With one frame a pixel, column 45 is 10 frames into the view: 100 + 10 = 110 by the integer
    // range and 100.75 + 10 = 110.75 by the exact one. Truncation brings the second back to 110,
    // where rounding would give 111.
    r.viewStartExact = 100.75;
    r.viewEndExact = 929.75;
    EXPECT_EQ(frameIntAt(w, r, 35 + 10), 110);
    EXPECT_EQ(frameExactAt(w, r, 35 + 10), 110) << "trunc(110.75)";
    EXPECT_EQ(frameExactAt(w, r, 35), 100);
    EXPECT_EQ(frameIntAt(w, r, 35 + 400), 500);
}

TEST(StripHit, BandsGiveOrderedFramesAndAmplitudes) {
    const WorkArea w = onlyStrip().work;
    ChannelRecord r = view(0, 0);
    r.viewStart = 1000;
    r.viewEnd = 1000 + 2 * 829;  // two frames a pixel
    // The columns are passed right to left, yet the lower frame comes first: 1000 + 2 * 100 =
    // 1200, then 1000 + 2 * 200 = 1400. The exact range still says 0 to 829, so these values also
    // show that the integer range is used.
    EXPECT_EQ(timeBandFrames(w, r, 235, 135), (std::pair<int64_t, int64_t>{1200, 1400}));
    // rows 11 ... 358: 348 rows for 200 units; y1 - 1 is the bottom, y0 the top.
    const auto [low, high] = amplitudeBandValues(w, r, 358, 11);
    EXPECT_DOUBLE_EQ(low, -100);
    EXPECT_DOUBLE_EQ(high, 100);
}

// The strip takes the low 16 bits and the shift the next 16 in two's complement: strip 2 with -7
// (0xFFF9) has 0xFFF90002 as its low 32 bits. Reading the shift back needs the int16_t conversion,
// or -7 would become 65529. The case 65535 with -32768 is the limit of both fields.
TEST(StripHit, APanNoticeCarriesTheStripAndASignedShift) {
    struct Case {
        int strip, dx;
    } cases[] = {{2, -7}, {0, 1}, {5, 300}, {65535, -32768}, {1, 0}};
    for (const Case& c : cases) {
        const intptr_t w = packPanNotice(c.strip, c.dx);
        EXPECT_EQ(w & 0xFFFF, c.strip);
        EXPECT_EQ(int16_t((w >> 16) & 0xFFFF), c.dx);
        const PanNotice n = unpackPanNotice(w);
        EXPECT_EQ(n.stripIndex, c.strip);
        EXPECT_EQ(n.dx, c.dx);
    }
}

TEST(StripHit, HoverSizesAndAutoScrollSteps) {
    const int sizes[][2] = {{2, 0}, {3, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {40, 3}};
    for (const auto& s : sizes) EXPECT_EQ(hoverHalfSize(s[0]), s[1]) << s[0];
    // The step is half the distance outside the strip, truncated towards zero: -9 gives -4, and
    // 884 gives (884 - 880) / 2 = 2. One pixel outside does not scroll yet.
    const int steps[][2] = {{-1, 0},  {-2, -1}, {-9, -4}, {0, 0},
                            {500, 0}, {880, 0}, {881, 0}, {884, 2}};
    for (const auto& s : steps) EXPECT_EQ(autoScrollDelta(s[0], 880), s[1]) << s[0];
}

// Both ends of the range are included, so there are 100 ids to try. Starting at 1564, id 1600 is
// the 37th attempt, and no id is tried after the accepted one. Zero lies outside the range and so
// can stand for failure, which a caller must test for.
TEST(StripHit, TimerIdsAreTriedInOrderUntilOneIsAccepted) {
    std::vector<unsigned> tried;
    auto acceptFrom = [&](unsigned firstAccepted) {
        tried.clear();
        return pickTimerId(1564, 1663, [&](unsigned id) {
            tried.push_back(id);
            return id >= firstAccepted;
        });
    };
    EXPECT_EQ(acceptFrom(1564), 1564u);
    EXPECT_EQ(acceptFrom(1600), 1600u);
    EXPECT_EQ(tried.size(), 37u);
    EXPECT_EQ(acceptFrom(1664), 0u) << "none accepted";
    // The list is cleared before each search, so these two lines look at the failed one and show
    // that it ran through to the last id.
    EXPECT_EQ(tried.front(), 1564u);
    EXPECT_EQ(tried.back(), 1663u);
}

}  // namespace
