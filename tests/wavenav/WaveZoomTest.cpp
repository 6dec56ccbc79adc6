// A strip's zoom, range, pan, scale, cursor and selection operations: their
// limits, their refusals and whether they report a change.
#include <gtest/gtest.h>

#include <utility>

#include "wavenav/WaveZoom.h"

using namespace trw;

namespace {

// A strip showing a mono 16-bit headerless file of fileFrames frames, the
// view limited to lastFrame.
WaveZoom strip(int32_t mode, int64_t lastFrame, int64_t fileFrames, int64_t start, int64_t end) {
    // dataEnd is the last byte, not one past it: at two bytes a mono frame, 10000 frames occupy
    // bytes 0 to 19999. lastFrame is passed separately so that a test can have a view that reaches
    // further than the data.
    WaveZoom z;
    z.viewMode = mode;
    ChannelRecord& r = z.record;
    r.format = kFormatI16;
    r.fileChannels = 1;
    r.dataStart = 0;
    r.dataEnd = 2 * fileFrames - 1;
    r.lastFrame = lastFrame;
    r.viewStart = start;
    r.viewEnd = end;
    r.viewStartExact = double(start);
    r.viewEndExact = double(end);
    r.ampBottom = -100;
    r.ampTop = 100;
    return z;
}

WaveZoom fileStrip(int64_t start, int64_t end) {
    return strip(kViewFile, 9999, 10000, start, end);
}

// Besides the expected frames it demands that the exact range holds no fraction, so it suits
// operations that resync the two ranges; tests of fractional pans compare the fields one by one.
void expectRange(const WaveZoom& z, int64_t start, int64_t end, const char* what) {
    EXPECT_EQ(z.record.viewStart, start) << what;
    EXPECT_EQ(z.record.viewEnd, end) << what;
    EXPECT_EQ(z.record.viewStartExact, double(z.record.viewStart)) << what;
    EXPECT_EQ(z.record.viewEndExact, double(z.record.viewEnd)) << what;
}

// Zooming in takes a tenth of the width off each side, zooming out adds an eighth, so the factors
// 0.8 and 1.25 cancel. Results are truncated and the end then gets one more frame: 0 to 1000 gives
// 100 and 900 + 1, and 100 to 900 gives 0 and 1000 + 1.
TEST(WaveZoom, TimeZoomKeepsItsLimits) {
    struct Case {
        const char* what;
        int32_t mode;
        int64_t fileFrames;  // the file's last frame is fileFrames - 1; lastFrame is 9999
        int64_t start, end;
        bool in;
        bool changed;
        // A zoom in that would leave fewer than 24 frames is refused whole: 28 frames lose 2.8 a
        // side and become 1002 to 1026, just 24 wide, but 27 would become 1002 to 1025, only 23.
        // Zooming out clamps each side by itself instead, so 9000 to 9999 becomes 8875 to 9999.
        int64_t newStart, newEnd;
    } cases[] = {
        {"in around the middle", kViewFile, 10000, 0, 1000, true, true, 100, 901},
        {"out around the middle", kViewFile, 10000, 100, 900, false, true, 0, 1001},
        {"28 frames zoom in to 24", kViewFile, 10000, 1000, 1028, true, true, 1002, 1026},
        {"27 frames refuse", kViewFile, 10000, 1000, 1027, true, false, 1000, 1027},
        {"25 frames refuse", kViewFile, 10000, 1000, 1025, true, false, 1000, 1025},
        {"out near the end keeps lastFrame", kViewFile, 10000, 9000, 9999, false, true, 8875, 9999},
        {"out at the start clamps at 0", kViewFile, 10000, 0, 1000, false, true, 0, 1126},
        {"out of the whole file changes nothing", kViewFile, 10000, 0, 9999, false, false, 0, 9999},
        {"complete live file", kViewLive, 10000, 0, 1000, true, true, 100, 901},
        {"file still being recorded", kViewLive, 5000, 0, 1000, true, false, 0, 1000},
        {"recorded, zoom out", kViewLive, 5000, 0, 1000, false, false, 0, 1000},
        {"no data", kViewEmpty, 10000, 0, 1000, true, false, 0, 1000},
    };
    for (const Case& c : cases) {
        // A live strip zooms only when the data reach lastFrame: with 5000 frames against a
        // lastFrame of 9999 both directions refuse and the range stays as it was.
        WaveZoom z = strip(c.mode, 9999, c.fileFrames, c.start, c.end);
        EXPECT_EQ(c.in ? z.zoomTimeIn() : z.zoomTimeOut(), c.changed) << c.what;
        expectRange(z, c.newStart, c.newEnd, c.what);
    }
}

TEST(WaveZoom, TimeZoomResetsTheExactRange) {
    WaveZoom z = fileStrip(100, 900);
    z.record.viewStartExact = 100.5;
    z.record.viewEndExact = 900.5;
    ASSERT_TRUE(z.zoomTimeIn());
    expectRange(z, 180, 821, "after a pan");

    // Clamping puts the view back at 0 to 9999, so the integers alone would say nothing changed;
    // the return value has to count the exact start going from 0.25 to 0 as well.
    WaveZoom full = fileStrip(0, 9999);
    full.record.viewStartExact = 0.25;
    EXPECT_TRUE(full.zoomTimeOut()) << "the integer range stays, the exact one moves back";
    expectRange(full, 0, 9999, "resynced");
}

// The setters refuse a bad range and leave the old one instead of clamping it. The least width
// depends on the setter: 24 frames for setTimeRange or a new end, but 26 for a new start, so 1975
// is refused before an end of 2000 and 1974 is taken.
TEST(WaveZoom, RangeSettersRefuseNarrowAndOutsideRanges) {
    enum Op { kTimeRange, kStart, kEnd, kViewRange, kFull };
    struct Case {
        const char* what;
        int32_t mode;
        Op op;
        int64_t a, b;
        bool changed;
        int64_t start, end;
    } cases[] = {
        {"24 frames", kViewFile, kTimeRange, 0, 24, true, 0, 24},
        {"23 frames", kViewFile, kTimeRange, 0, 23, false, 1000, 2000},
        {"before frame 0", kViewFile, kTimeRange, -1, 100, false, 1000, 2000},
        {"past lastFrame", kViewFile, kTimeRange, 100, 10000, false, 1000, 2000},
        {"up to lastFrame", kViewFile, kTimeRange, 100, 9999, true, 100, 9999},
        {"live", kViewLive, kTimeRange, 100, 500, true, 100, 500},
        {"no data", kViewEmpty, kTimeRange, 100, 500, false, 1000, 2000},
        {"same range", kViewFile, kTimeRange, 1000, 2000, false, 1000, 2000},
        {"start unchanged", kViewFile, kStart, 1000, 0, false, 1000, 2000},
        {"start 25 before the end", kViewFile, kStart, 1975, 0, false, 1000, 2000},
        {"start 26 before the end", kViewFile, kStart, 1974, 0, true, 1974, 2000},
        {"start at 0", kViewFile, kStart, 0, 0, true, 0, 2000},
        {"start before 0", kViewFile, kStart, -5, 0, false, 1000, 2000},
        {"start, live", kViewLive, kStart, 1500, 0, true, 1500, 2000},
        {"start, no data", kViewEmpty, kStart, 1500, 0, false, 1000, 2000},
        {"end unchanged", kViewFile, kEnd, 2000, 0, false, 1000, 2000},
        {"end 23 after the start", kViewFile, kEnd, 1023, 0, false, 1000, 2000},
        {"end 24 after the start", kViewFile, kEnd, 1024, 0, true, 1000, 1024},
        {"end at lastFrame", kViewFile, kEnd, 9999, 0, true, 1000, 9999},
        {"end past lastFrame", kViewFile, kEnd, 10000, 0, false, 1000, 2000},
        {"view range", kViewFile, kViewRange, 0, 500, true, 0, 500},
        {"view range too narrow", kViewFile, kViewRange, 0, 10, false, 1000, 2000},
        {"view range past lastFrame", kViewFile, kViewRange, 0, 10000, false, 1000, 2000},
        {"whole file", kViewFile, kFull, 0, 0, true, 0, 9999},
        {"whole file, live", kViewLive, kFull, 0, 0, false, 1000, 2000},
    };
    for (const Case& c : cases) {
        WaveZoom z = strip(c.mode, 9999, 10000, 1000, 2000);
        bool changed = false;
        switch (c.op) {
            case kTimeRange:
                changed = z.setTimeRange(c.a, c.b);
                break;
            case kStart:
                changed = z.setViewStart(c.a);
                break;
            case kEnd:
                changed = z.setViewEnd(c.a);
                break;
            case kViewRange:
                // The amplitudes are upright and differ from the strip's -100 to 100, so a refusal
                // here can only come from the frames.
                changed = z.setViewRange(c.a, c.b, -5, 5);
                break;
            case kFull:
                // Showing the whole file needs file mode; a live strip refuses it even with
                // complete data, though it accepts setTimeRange and setViewStart.
                changed = z.zoomTimeFull();
                break;
        }
        EXPECT_EQ(changed, c.changed) << c.what;
        expectRange(z, c.start, c.end, c.what);
    }
}

TEST(WaveZoom, ViewRangeNeedsAChangeAndAnUprightAmplitude) {
    WaveZoom z = fileStrip(1000, 2000);
    EXPECT_FALSE(z.setViewRange(1000, 2000, -100, 100)) << "nothing changes";
    EXPECT_FALSE(z.setViewRange(0, 500, 10, 10)) << "no amplitude height";
    EXPECT_FALSE(z.setViewRange(0, 500, 10, -10)) << "upside down";
    EXPECT_TRUE(z.setViewRange(1000, 2000, -50, 50)) << "the amplitudes alone change";
    EXPECT_EQ(z.record.ampBottom, -50);
    EXPECT_EQ(z.record.ampTop, 50);
}

// A move keeps the width: when one end would pass a limit, the whole range is shifted back, so
// 9500 to 10500 becomes 8999 to 9999. changed and clamped are independent answers, as a range
// wider than the file shows: it is clamped and yet not moved.
TEST(WaveZoom, MovingTheRangeClampsAtBothEnds) {
    struct Case {
        const char* what;
        int64_t start, end;
        double frames;
        bool changed, clamped;
        // The limit has to be tested on the exact start. Moving 10 by -10.5 gives -0.5, which
        // truncates to 0 and would look valid, but the case expects a clamp to exactly 0 with the
        // full width kept, up to 1000.
        double startExact, endExact;
        int64_t newStart, newEnd;
    } cases[] = {
        {"inside the file", 1000, 2000, 10.5, true, false, 1010.5, 2010.5, 1010, 2010},
        {"back by a fraction", 1000, 2000, -0.5, true, false, 999.5, 1999.5, 999, 1999},
        {"before frame 0", 1000, 2000, -1500, true, true, 0, 1000, 0, 1000},
        {"a fraction before frame 0", 10, 1010, -10.5, true, true, 0, 1000, 0, 1000},
        {"past lastFrame", 1000, 2000, 8500, true, true, 8999, 9999, 8999, 9999},
        {"no move", 1000, 2000, 0, false, false, 1000, 2000, 1000, 2000},
        {"wider than the file", 0, 12000, 10, false, true, 0, 12000, 0, 12000},
    };
    for (const Case& c : cases) {
        WaveZoom z = fileStrip(c.start, c.end);
        const RangeMove m = z.moveRange(c.frames);
        EXPECT_EQ(m.changed, c.changed) << c.what;
        EXPECT_EQ(m.clamped, c.clamped) << c.what;
        EXPECT_DOUBLE_EQ(z.record.viewStartExact, c.startExact) << c.what;
        EXPECT_DOUBLE_EQ(z.record.viewEndExact, c.endExact) << c.what;
        EXPECT_EQ(z.record.viewStart, c.newStart) << c.what;
        EXPECT_EQ(z.record.viewEnd, c.newEnd) << c.what;
    }
}

TEST(WaveZoom, PansByPixelsOfTheWorkArea) {
    const WorkArea w{35, 11, 835, 211};  // 800 columns, 200 rows
    WaveZoom z = fileStrip(1000, 1400);  // 2 pixels a frame
    EXPECT_TRUE(z.panByPixels(w, 10).changed);
    expectRange(z, 1005, 1405, "5 frames later");
    EXPECT_TRUE(z.panByPixels(w, -3).changed);
    // 3 pixels are 1.5 frames, so the exact start goes from 1005 to 1003.5. Keeping that half lets
    // several small drags add up, which the truncated 1003 would lose.
    EXPECT_DOUBLE_EQ(z.record.viewStartExact, 1003.5);
    EXPECT_EQ(z.record.viewStart, 1003);

    WaveZoom single = strip(kViewFile, 0, 1, 0, 0);  // a one-frame file
    EXPECT_FALSE(single.panByPixels(w, 10).changed) << "an empty range does not move";
    EXPECT_EQ(single.record.viewEndExact, 0);

    WaveZoom amp = fileStrip(1000, 1400);
    // 200 rows have 199 steps between them, and a height of 398 over 199 steps makes one pixel
    // worth 2.
    amp.record.ampBottom = -199;
    amp.record.ampTop = 199;  // 2 a pixel over 199 steps
    EXPECT_DOUBLE_EQ(amp.amplitudeOfPixels(w, 3), 6);
    // panAmplitude takes an amplitude, not pixels, and returns the whole pixels it amounts to: 6 /
    // 2 = 3, with both bounds raised by 6.
    EXPECT_EQ(amp.panAmplitude(w, 6), 3);
    EXPECT_DOUBLE_EQ(amp.record.ampBottom, -193);
    EXPECT_DOUBLE_EQ(amp.record.ampTop, 205);
    EXPECT_EQ(amp.panAmplitude(w, -5), -2) << "truncated toward zero";
    // With no height a pixel is worth zero, and dividing by that has to be avoided.
    amp.record.ampBottom = amp.record.ampTop = 7;
    EXPECT_EQ(amp.panAmplitude(w, 5), 0) << "a flat range spans no pixels";
}

TEST(WaveZoom, APanOnPastALimitWouldMoveNothing) {
    const WorkArea w{35, 11, 835, 211};  // 800 columns
    struct Case {
        const char* what;
        // The starts are exact because a view a quarter frame past 0 can still move: going back 5
        // frames clamps it to 0, a change that the integer start, 0 before and after, does not
        // show.
        double start, end;  // exact; the file's frames 0 ... 9999
        double dx;          // pixels, positive towards later frames
        bool moves;
    } cases[] = {
        {"earlier at frame 0", 0, 400, -10, false},
        {"later at frame 0", 0, 400, 10, true},
        {"later at the file's end", 9599, 9999, 10, false},
        {"earlier at the file's end", 9599, 9999, -10, true},
        {"earlier from a fraction past 0", 0.25, 400.25, -10, true},
        {"not at all", 1000, 1400, 0, false},
    };
    for (const Case& c : cases) {
        WaveZoom z = fileStrip(int64_t(c.start), int64_t(c.end));
        z.record.viewStartExact = c.start;
        z.record.viewEndExact = c.end;
        const ChannelRecord before = z.record;
        EXPECT_EQ(z.panWouldMove(w, c.dx), c.moves) << c.what;
        EXPECT_EQ(z.record.viewStartExact, before.viewStartExact) << c.what << ": only asked";
        EXPECT_EQ(z.panByPixels(w, c.dx).changed, c.moves) << c.what;
    }
}

// Both steps scale half the height around the middle, not around zero: 0 to 1000 goes to 100 to
// 900 and back. The factors must be reciprocal for this, as 0.8 with 1.2 would leave 0.96 of the
// height.
TEST(WaveZoom, AmplitudeZoomStepsAreInverse) {
    struct Case {
        double bottom, top;
    } ranges[] = {{-1000, 1000}, {0, 1000}, {-32768, 32768}, {-0.3, 0.7}};
    for (const Case& c : ranges) {
        WaveZoom z = fileStrip(0, 1000);
        z.record.ampBottom = c.bottom;
        z.record.ampTop = c.top;
        const double mid = (c.top + c.bottom) / 2, half = (c.top - c.bottom) / 2;
        ASSERT_TRUE(z.zoomAmplitudeIn());
        EXPECT_DOUBLE_EQ(z.record.ampTop, mid + half * 0.8);
        EXPECT_DOUBLE_EQ(z.record.ampBottom, mid - half * 0.8);
        ASSERT_TRUE(z.zoomAmplitudeOut());
        EXPECT_DOUBLE_EQ(z.record.ampTop, c.top) << "0.8 x 1.25 = 1";
        EXPECT_DOUBLE_EQ(z.record.ampBottom, c.bottom);
    }
    WaveZoom flat = fileStrip(0, 1000);
    flat.record.ampBottom = flat.record.ampTop = 5;
    EXPECT_FALSE(flat.zoomAmplitudeIn()) << "no height to zoom";
    WaveZoom live = strip(kViewLive, 9999, 10000, 0, 1000);
    EXPECT_TRUE(live.zoomAmplitudeOut());
    WaveZoom empty = strip(kViewEmpty, 9999, 10000, 0, 1000);
    EXPECT_FALSE(empty.zoomAmplitudeIn());
}

// setAmplitudeRange works on a file view only, setAmplitudeRangeFromBand on a live one too. Both
// want top above bottom; a band from 10 to 9.5 is refused, not turned over.
TEST(WaveZoom, AmplitudeRangeSetters) {
    struct Case {
        const char* what;
        int32_t mode;
        bool band;
        double bottom, top;
        bool changed;
    } cases[] = {
        {"fit", kViewFile, false, -50, 50, true},
        {"fit, unchanged", kViewFile, false, -100, 100, false},
        {"fit, live", kViewLive, false, -50, 50, false},
        {"fit, flat", kViewFile, false, 50, 50, false},
        {"band", kViewFile, true, -50, 50, true},
        {"band, live", kViewLive, true, -50, 50, true},
        {"band, no data", kViewEmpty, true, -50, 50, false},
        {"band upside down", kViewFile, true, 10, 9.5, false},
        {"band flat", kViewLive, true, 10, 10, false},
    };
    for (const Case& c : cases) {
        WaveZoom z = strip(c.mode, 9999, 10000, 0, 1000);
        const bool changed = c.band ? z.setAmplitudeRangeFromBand(c.bottom, c.top)
                                    : z.setAmplitudeRange(c.bottom, c.top);
        EXPECT_EQ(changed, c.changed) << c.what;
        EXPECT_EQ(z.record.ampBottom, changed ? c.bottom : -100) << c.what;
        EXPECT_EQ(z.record.ampTop, changed ? c.top : 100) << c.what;
    }
    WaveZoom panned = fileStrip(100, 900);
    panned.record.viewStartExact = 100.5;
    panned.record.viewEndExact = 900.5;
    // The amplitudes are the ones already set, so the reported change comes from the exact range
    // alone, which goes from 100.5 and 900.5 back to 100 and 900.
    EXPECT_TRUE(panned.setAmplitudeRange(-100, 100)) << "the exact range moves back";
    expectRange(panned, 100, 900, "resynced");
}

TEST(WaveZoom, ScalesChangeOnlyToAnotherValidScale) {
    // The time scale can be chosen on a live strip, the amplitude scale only on a file, and the
    // refused call leaves the linear scale in place.
    WaveZoom live = strip(kViewLive, 9999, 10000, 0, 1000);
    EXPECT_TRUE(live.setTimeScale(kTimeClock));
    EXPECT_FALSE(live.setTimeScale(kTimeClock)) << "unchanged";
    EXPECT_FALSE(live.setTimeScale(3)) << "no such scale";
    EXPECT_FALSE(live.setAmplitudeScale(kAmplitudeDb16)) << "amplitude scale needs a file";
    EXPECT_EQ(live.amplitudeScale, kAmplitudeLinear);

    WaveZoom file = fileStrip(0, 1000);
    EXPECT_TRUE(file.setAmplitudeScale(kAmplitudeDb16));
    EXPECT_FALSE(file.setAmplitudeScale(kAmplitudeDb16));
    EXPECT_FALSE(file.setAmplitudeScale(6));
    EXPECT_FALSE(file.setAmplitudeScale(-1));
    EXPECT_EQ(file.amplitudeScale, kAmplitudeDb16);
    EXPECT_TRUE(file.setAmplitudeScale(kAmplitudeDbType));

    WaveZoom empty = strip(kViewEmpty, 0, 0, 0, 0);
    EXPECT_FALSE(empty.setTimeScale(kTimeMilliseconds));
}

// The setters keep position at or before selectionEnd. An edge set past the other swaps with it: a
// start of 250 against an end of 200 gives 200 to 250. setSelection refuses a reversed pair
// instead. When both are equal the selection is empty, and moving the cursor carries both along.
TEST(WaveZoom, CursorAndSelectionSetters) {
    enum Op { kCursor, kCursorKeep, kEnd, kSelection };
    struct Case {
        const char* what;
        Op op;
        int64_t a, b;
        int64_t position, selectionEnd;  // before
        bool changed;
        // setSelection clamps its ends first and compares afterwards, so -3 to 12000 on a selected
        // whole file is no change. A pair entirely after the file is refused; clamping alone would
        // make it an empty selection at 9999.
        int64_t newPosition, newEnd;
    } cases[] = {
        {"cursor, empty selection", kCursor, 300, 0, 100, 100, true, 300, 300},
        {"start, empty selection", kCursorKeep, 300, 0, 100, 100, true, 300, 300},
        {"cursor collapses", kCursor, 50, 0, 100, 200, true, 50, 50},
        {"cursor at the start collapses", kCursor, 100, 0, 100, 200, true, 100, 100},
        {"start moves inside", kCursorKeep, 150, 0, 100, 200, true, 150, 200},
        {"start passes the end", kCursorKeep, 250, 0, 100, 200, true, 200, 250},
        {"start onto the end", kCursorKeep, 200, 0, 100, 200, true, 200, 200},
        {"start unchanged", kCursorKeep, 100, 0, 100, 200, false, 100, 200},
        {"cursor unchanged", kCursor, 100, 0, 100, 100, false, 100, 100},
        {"cursor at lastFrame", kCursor, 9999, 0, 100, 100, true, 9999, 9999},
        {"cursor past lastFrame", kCursor, 10000, 0, 100, 100, false, 100, 100},
        {"cursor before 0", kCursor, -1, 0, 100, 100, false, 100, 100},
        {"extend", kEnd, 300, 0, 100, 200, true, 100, 300},
        {"end unchanged", kEnd, 200, 0, 100, 200, false, 100, 200},
        {"end before the start", kEnd, 50, 0, 100, 200, true, 50, 100},
        {"end onto the start", kEnd, 100, 0, 100, 200, true, 100, 100},
        {"end past the view", kEnd, 5001, 0, 100, 200, false, 100, 200},
        {"end at the view's end", kEnd, 5000, 0, 100, 200, true, 100, 5000},
        {"end before 0", kEnd, -1, 0, 100, 200, false, 100, 200},
        {"selection", kSelection, 10, 20, 100, 200, true, 10, 20},
        {"selection clamped at 0", kSelection, -5, 20, 100, 200, true, 0, 20},
        {"selection clamped at lastFrame", kSelection, 9000, 20000, 100, 200, true, 9000, 9999},
        {"selection reversed", kSelection, 30, 20, 100, 200, false, 100, 200},
        {"selection unchanged", kSelection, 100, 200, 100, 200, false, 100, 200},
        {"unchanged once clamped", kSelection, -3, 12000, 0, 9999, false, 0, 9999},
        {"selection after the file", kSelection, 10005, 10010, 100, 200, false, 100, 200},
        {"deselect keeps the cursor", kSelection, 100, 100, 100, 200, true, 100, 100},
    };
    for (const Case& c : cases) {
        // The view ends at 5000, well before lastFrame, to keep two limits apart: the cursor may
        // go up to 9999, but setSelectionEnd stops at the view's end and refuses 5001.
        WaveZoom z = strip(kViewFile, 9999, 10000, 0, 5000);
        z.record.position = c.position;
        z.record.selectionEnd = c.selectionEnd;
        bool changed = false;
        switch (c.op) {
            case kCursor:
                changed = z.setCursor(c.a, true);
                break;
            case kCursorKeep:
                changed = z.setCursor(c.a, false);
                break;
            case kEnd:
                changed = z.setSelectionEnd(c.a);
                break;
            case kSelection:
                changed = z.setSelection(c.a, c.b);
                break;
        }
        EXPECT_EQ(changed, c.changed) << c.what;
        EXPECT_EQ(z.record.position, c.newPosition) << c.what;
        EXPECT_EQ(z.record.selectionEnd, c.newEnd) << c.what;
    }
}

// Applies a gesture's request as the coordinator does.
void apply(WaveZoom& z, const SelectionRequest& q) {
    // A moved start must keep the selection's end, hence false; true would collapse the selection
    // in the middle of a drag. A kNone request matches neither line and changes nothing.
    if (q.kind == SelectionRequest::kMoveStart) z.setCursor(q.first, false);
    if (q.kind == SelectionRequest::kSetSelection) z.setSelection(q.first, q.second);
}

const WorkArea kArea{35, 11, 835, 211};  // 800 columns over frames 0 ... 800: x = 35 + frame

// The reach is 4 pixels inclusive: with the start at column 135, 131 and 139 grab it and 130 does
// not. The edges are tried in a fixed order, not by distance: at 137 the end in column 138 is
// nearer than the start in column 135, yet the start is taken.
TEST(WaveZoom, EdgeGrabsWithinFourPixels) {
    struct Case {
        int64_t position, selectionEnd;
        int x;
        SelectionEdge edge;
    } cases[] = {
        {100, 200, 131, kStartEdge}, {100, 200, 139, kStartEdge}, {100, 200, 130, kNoEdge},
        {100, 200, 239, kEndEdge},   {100, 200, 240, kNoEdge},    {100, 200, 180, kNoEdge},
        {100, 100, 135, kStartEdge},  // an empty selection: the start comes first
        {100, 103, 137, kStartEdge},  // near both: the start comes first
    };
    for (const Case& c : cases) {
        WaveZoom z = strip(kViewFile, 9999, 10000, 0, 800);
        z.record.position = c.position;
        z.record.selectionEnd = c.selectionEnd;
        EXPECT_EQ(z.edgeAt(kArea, c.x), c.edge)
            << c.position << ".." << c.selectionEnd << " @" << c.x;
    }
}

// Column 255 is frame 220, past the end at 200, so the request becomes 200 to 220 and the edge in
// hand is now the end; 215, frame 180, goes back below 200 and turns it into the start again.
// Without that handover the next step would move the wrong edge.
TEST(WaveZoom, EdgeDragsSwapWhenOneEdgePassesTheOther) {
    WaveZoom z = strip(kViewFile, 9999, 10000, 0, 800);
    z.record.position = 100;
    z.record.selectionEnd = 200;
    struct Step {
        int x;
        SelectionRequest::Kind kind;
        // A column outside the work area asks for nothing and keeps the edge, so the drag can go
        // on when the pointer returns.
        SelectionEdge edge;  // the edge the drag goes on with
        int64_t position, selectionEnd;
    } steps[] = {
        {155, SelectionRequest::kMoveStart, kStartEdge, 120, 200},     // start moves right
        {255, SelectionRequest::kSetSelection, kEndEdge, 200, 220},    // ... past the end
        {265, SelectionRequest::kSetSelection, kEndEdge, 200, 230},    // now the end moves
        {215, SelectionRequest::kSetSelection, kStartEdge, 180, 200},  // back past the start
        {900, SelectionRequest::kNone, kStartEdge, 180, 200},          // outside the work area
        {34, SelectionRequest::kNone, kStartEdge, 180, 200},
        {135, SelectionRequest::kMoveStart, kStartEdge, 100, 200},
    };
    SelectionEdge edge = kStartEdge;
    for (const Step& s : steps) {
        const EdgeDragStep step = z.dragEdge(kArea, edge, s.x);
        EXPECT_EQ(step.request.kind, s.kind) << s.x;
        EXPECT_EQ(step.edge, s.edge) << s.x;
        // dragEdge is given just the edge and the column and takes the other edge from the record,
        // so each request must be applied before the next step: at 265 the fixed start, 200, is
        // what the step at 255 stored.
        apply(z, step.request);
        edge = step.edge;
        EXPECT_EQ(z.record.position, s.position) << s.x;
        EXPECT_EQ(z.record.selectionEnd, s.selectionEnd) << s.x;
    }

    WaveZoom end = strip(kViewFile, 9999, 10000, 0, 800);
    end.record.position = 100;
    end.record.selectionEnd = 200;
    // Column 135 is frame 100, the start itself. The end swaps already on meeting the start, not
    // only after passing it, and the selection is left empty at 100.
    const EdgeDragStep past = end.dragEdge(kArea, kEndEdge, 135);
    EXPECT_EQ(past.edge, kStartEdge) << "the end reaching the start's column swaps";
    apply(end, past.request);
    EXPECT_EQ(end.record.position, 100);
    EXPECT_EQ(end.record.selectionEnd, 100);
}

TEST(WaveZoom, SelectionDragOrdersItsEnds) {
    WaveZoom z = strip(kViewFile, 9999, 10000, 0, 800);
    // 335 and 235 are frames 300 and 200; whichever was pressed, the lower one has to come first
    // in the request, because setSelection refuses a reversed pair.
    for (auto [press, x] : {std::pair{335, 235}, std::pair{235, 335}}) {
        const SelectionRequest q = z.dragSelection(kArea, press, x);
        EXPECT_EQ(q.kind, SelectionRequest::kSetSelection);
        EXPECT_EQ(q.first, 200) << press;
        EXPECT_EQ(q.second, 300) << press;
    }
    z.record.viewStart = 10;
    z.record.viewStartExact = 10.6;  // drags use the exact range; a click would find 10 at 36
    // From 10.6 to 800 a column covers 0.98675 frames, so column 36 is at 11.59 and gives 11. The
    // integer range starting at 10 would give 10.99 there, hence 10.
    EXPECT_EQ(z.dragSelection(kArea, 35, 36).first, 10);
    EXPECT_EQ(z.dragSelection(kArea, 35, 36).second, 11);
}

}  // namespace
