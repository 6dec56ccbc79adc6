// The ranges of the wheel over the work area and of the editor's keys, and
// the wheel's notches.
#include "wavenav/ViewSteps.h"

#include <gtest/gtest.h>

#include "wavenav/StripHit.h"
#include "wavenav/WaveZoom.h"

namespace {

// A mono 16-bit file whose data and frame limits agree. dataEnd is the last byte, not one past it:
// 10000 frames lie in bytes 44 to 20043, and lastFrame is 9999.
trw::ChannelRecord fileRecord(int64_t frames, int64_t viewStart, int64_t viewEnd) {
    trw::ChannelRecord r{};
    r.fileChannels = 1;
    r.format = trw::kFormatI16;
    r.dataStart = 44;
    r.dataEnd = 44 + frames * 2 - 1;
    r.lastFrame = frames - 1;
    r.viewStart = viewStart;
    r.viewEnd = viewEnd;
    r.viewStartExact = double(viewStart);
    r.viewEndExact = double(viewEnd);
    return r;
}

// For views from 24 frames to a million, work areas of several widths and
// every tenth column, a zoom step either way keeps the frame a click picks
// under the pointer wherever the file's ends leave room.
TEST(ViewSteps, AZoomAtAColumnKeepsTheFrameUnderIt) {
    int checked = 0;
    for (int64_t width : {24, 25, 97, 1000, 2000, 44100, 1000003}) {
        for (int pixels : {300, 763, 1500}) {
            const trw::WorkArea w{35, 11, 35 + pixels, 200};
            const int64_t frames = 40 * width + 1000;
            // The view starts ten widths into the file and has over 28 widths after it, which
            // gives the zooms out room on both sides. Against a file end the span would be shifted
            // and the frame under the pointer would change.
            const trw::ChannelRecord r = fileRecord(frames, 10 * width, 11 * width);
            for (int steps : {1, -1, 3, -2}) {
                for (int x = w.x0; x <= w.x1; x += 10) {
                    const trw::ViewSpan s = trw::zoomAtColumn(r, w, x, steps);
                    ASSERT_GE(s.end - s.start, trw::kMinViewFrames);
                    // Only the whole-frame limits are replaced; the exact ones still hold the old
                    // view.
                    trw::ChannelRecord after = r;
                    after.viewStart = s.start;
                    after.viewEnd = s.end;
                    EXPECT_EQ(trw::frameIntAt(w, after, x), trw::frameIntAt(w, r, x))
                        << "width " << width << " pixels " << pixels << " steps " << steps << " x "
                        << x;
                    ++checked;
                }
            }
        }
    }
    // Guards against loops that run empty. The widths, steps and columns come to 7 * 4 * (31 + 77
    // + 151) = 7252 checks.
    EXPECT_GT(checked, 1000);
}

TEST(ViewSteps, RangesKeepTheZoomsLimits) {
    const trw::ChannelRecord r = fileRecord(10000, 1000, 3000);
    const trw::WorkArea w{35, 11, 800, 200};
    struct Case {
        const char* name;
        trw::ViewSpan got, want;
    } cases[] = {
        {"pan past the start stops there", trw::panSpan(r, -5000), {0, 2000}},
        {"pan past the end stops there", trw::panSpan(r, 50000), {7999, 9999}},
        {"a pan of any size stays inside", trw::panSpan(r, INT64_MIN), {0, 2000}},
        {"a pan of any size stays inside (later)", trw::panSpan(r, INT64_MAX), {7999, 9999}},
        {"start", trw::spanAtStart(r), {0, 2000}},
        {"end", trw::spanAtEnd(r), {7999, 9999}},
        {"zooming out past the file shows it whole", trw::zoomAtColumn(r, w, 400, -30), {0, 9999}},
        {"zooming in stops at 24 frames", trw::zoomAroundFrame(r, 2000, 60), {1988, 2012}},
        {"no steps, no change", trw::zoomAroundFrame(r, 2000, 0), {1000, 3000}},
    };
    // Pans keep the length of 2000 frames, so the latest start is 9999 - 2000 = 7999. The INT64
    // limits would overflow if simply added to the view's start or end. Frame 2000 is the middle
    // of the view, hence 12 frames on each side at the closest zoom.
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.start, c.want.start) << c.name;
        EXPECT_EQ(c.got.end, c.want.end) << c.name;
    }
    EXPECT_EQ(trw::tenthOfView(r), 200);
    // 5 / 10 rounds down to 0, so the result is raised to 1 and a step still moves a tiny view.
    EXPECT_EQ(trw::tenthOfView(fileRecord(10000, 0, 5)), 1);
}

// While the file is still written (its last frame past what it holds)
// nothing moves, as the menus' zooms refuse then.
TEST(ViewSteps, NothingMovesWhileTheFileIsStillWritten) {
    trw::ChannelRecord r = fileRecord(10000, 1000, 3000);
    // The data bytes hold 10000 frames, so a last frame of 20000 marks the file as unfinished.
    r.lastFrame = 20000;
    const trw::ViewSpan shown{1000, 3000};
    EXPECT_EQ(trw::panSpan(r, 500), shown);
    EXPECT_EQ(trw::spanAtEnd(r), shown);
    EXPECT_EQ(trw::zoomAroundFrame(r, 2000, 1), shown);
    EXPECT_EQ(trw::zoomAtColumn(r, trw::WorkArea{35, 11, 800, 200}, 300, 1), shown);
}

TEST(ViewSteps, WheelDeltasMakeWholeNotches) {
    struct Case {
        const char* name;
        std::vector<int> deltas;
        std::vector<int> notches;
    } cases[] = {
        {"whole notches", {120, -240, 360}, {1, -2, 3}},
        {"halves add up", {60, 60, 60, 60}, {0, 1, 0, 1}},
        {"eighths add up", {15, 15, 15, 15, 15, 15, 15, 15}, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"a turn back drops the rest", {100, -100, -20, 100}, {0, 0, -1, 0}},
        {"a rest plus a notch", {60, 120, 60}, {0, 1, 1}},
        {"nothing is nothing", {0, 0}, {0, 0}},
        {"huge deltas stay within the int range", {2000000000, 2000000000}, {8333, 8333}},
    };
    for (const Case& c : cases) {
        // Each case needs its own object, because take carries the rest below 120 into the next
        // call. After 100, a delta of -100 drops that rest and starts at -100, so -20 completes a
        // notch back. For the huge deltas 2000000000 / 120 would be 16666666, so the 8333 wanted
        // means that take limits what one call counts.
        trw::WheelNotches w;
        for (size_t i = 0; i < c.deltas.size(); ++i)
            EXPECT_EQ(w.take(c.deltas[i]), c.notches[i]) << c.name << " delta " << i;
    }
}

}  // namespace
