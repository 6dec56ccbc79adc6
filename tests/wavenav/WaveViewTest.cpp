// The strip's geometry and its frame and amplitude mappings.
#include <gtest/gtest.h>

#include <cmath>

#include "wavenav/WaveView.h"

using namespace trw;

namespace {

// Strip 0 starts at row 11 and the later ones at row 3; a time axis takes 41 pixels off the bottom
// instead of 3.
TEST(WaveView, WorkAreasAndCollapsedHeights) {
    struct Case {
        int index;
        bool timeAxis;
        WorkArea area;
        int collapsed;
    } cases[] = {
        {0, true, {35, 11, 800 - 16, 400 - 41}, 49},  // the only strip
        {0, false, {35, 11, 800 - 16, 400 - 3}, 17},  // the top of several
        {2, false, {35, 3, 800 - 16, 400 - 3}, 17},   // a middle strip
        {3, true, {35, 3, 800 - 16, 400 - 41}, 41},   // the bottom strip
    };
    for (const Case& c : cases) {
        const WorkArea w = stripWorkArea(800, 400, c.index, c.timeAxis);
        EXPECT_EQ(w.x0, c.area.x0);
        EXPECT_EQ(w.y0, c.area.y0) << c.index;
        EXPECT_EQ(w.x1, c.area.x1);
        EXPECT_EQ(w.y1, c.area.y1) << c.index;
        EXPECT_EQ(collapsedStripHeight(c.index, c.timeAxis), c.collapsed) << c.index;
    }
    // A collapsed strip without an axis follows the button row, not its margins: 5 gives 8, less
    // than even the top strip's 11-row margin.
    EXPECT_EQ(collapsedStripHeight(0, false, 5), 8) << "a short button row";
}

TEST(WaveView, FramesAndColumnsTruncateTowardZero) {
    const WorkArea w{35, 11, 835, 300};  // 800 columns
    const FrameRange range{100, 500};    // 2 pixels a frame
    struct Case {
        double frame;
        // The offset from x0 is truncated before x0 is added: frame 99.8 lies 0.4 pixel left of
        // the area and gives 35 + 0, where truncating 34.6 would give 34.
        int64_t x;
    } cases[] = {{100, 35}, {100.4, 35}, {100.6, 36}, {500, 835}, {99.8, 35}, {99, 33}};
    for (const Case& c : cases) EXPECT_EQ(xOfFrame(w, range, c.frame), c.x) << c.frame;
    EXPECT_EQ(frameOfX(w, range, 35), 100);
    EXPECT_EQ(frameOfX(w, range, 36), 100);
    EXPECT_EQ(frameOfX(w, range, 37), 101);
    EXPECT_EQ(frameOfX(w, range, 835), 500);
    EXPECT_EQ(frameOfX(w, FrameRange{7, 7}, 400), 7) << "an empty range maps to its start";
}

TEST(WaveView, AmplitudesMapBottomToTheLastShownRowAndTopToTheFirst) {
    // y1 is exclusive, so the 200 rows make 199 steps between bottom and top; zero falls halfway,
    // at 110.5.
    const WorkArea w{35, 11, 835, 211};  // 200 rows shown, 11 ... 210
    const double top = 32768, bottom = -32768;
    EXPECT_DOUBLE_EQ(yOfValue(w, top, bottom, bottom), 210);
    EXPECT_DOUBLE_EQ(yOfValue(w, top, bottom, top), 11);
    EXPECT_DOUBLE_EQ(yOfValue(w, top, bottom, 0), 210 - 199.0 / 2);
    for (double v : {-32768.0, -1000.5, 0.0, 12345.0, 32768.0})
        EXPECT_NEAR(valueOfY(w, top, bottom, yOfValue(w, top, bottom, v)), v, 1e-9) << v;
}

TEST(WaveView, DecibelsAgainstEachFullScale) {
    EXPECT_NEAR(amplitudeDb(kAmplitudeDb16, 32768), 0, 1e-9);
    EXPECT_NEAR(amplitudeDb(kAmplitudeDb8, 128), 0, 1e-9);
    // The negative full scale shows that the magnitude is taken before the logarithm.
    EXPECT_NEAR(amplitudeDb(kAmplitudeDb32, -2147483648.0), 0, 1e-9);
    EXPECT_NEAR(amplitudeDb(kAmplitudeDbRaw, 10), 20, 1e-9);
    // Zero is measured as if it were 1e-18, 360 dB below 1, and then set against 32768: about
    // -450.3 dB.
    EXPECT_NEAR(amplitudeDb(kAmplitudeDb16, 0), -360 - 20 * std::log10(32768.0), 1e-6)
        << "silence stays finite";
}

}  // namespace
