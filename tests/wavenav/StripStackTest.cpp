// The coordinator's stack of strips: rectangles, work areas, collapsed
// strips, the all-collapsed stack at the bottom, and the splitter band.
#include <gtest/gtest.h>

#include <vector>

#include "wavenav/StripStack.h"

using namespace trw;

namespace {

// The window is in the coordinates of the area given to the layout, but the work area's rows count
// from the strip's own top, so a window at row 100 still has y0 = 11. height is what the strip
// takes up in the stack; for a collapsed strip it is smaller than the window.
struct Expected {
    StackRect window;
    int y0, y1;  // the work area's rows (x0 = 35, x1 = width - 16 always)
    bool timeAxis;
    int height;
};

void expectPlaces(const StackLayout& layout, const std::vector<Expected>& expected,
                  const char* what) {
    // A wrong count ends only this helper, before the loop can index past either vector; the
    // calling test goes on.
    ASSERT_EQ(layout.places.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        const StripPlace& p = layout.places[i];
        const Expected& e = expected[i];
        EXPECT_EQ(p.window, e.window) << what << " strip " << i;
        EXPECT_EQ(p.work.x0, 35) << what << " strip " << i;
        EXPECT_EQ(p.work.x1, e.window.width() - 16) << what << " strip " << i;
        EXPECT_EQ(p.work.y0, e.y0) << what << " strip " << i;
        EXPECT_EQ(p.work.y1, e.y1) << what << " strip " << i;
        EXPECT_EQ(p.hasTimeAxis, e.timeAxis) << what << " strip " << i;
        EXPECT_TRUE(p.showsAmplitudeAxis) << what << " strip " << i;
        EXPECT_EQ(p.height, e.height) << what << " strip " << i;
    }
}

TEST(StripStack, ExpandedAndCollapsedStripsShareTheWaveArea) {
    struct Case {
        const char* what;
        StackRect area;
        std::vector<StackStrip> strips;
        float share;
        std::vector<Expected> places;
        int stripsHeight;
    } cases[] = {
        // 400 - 46 - 1 = 353 shared; the strip is 353 + 46 high.
        {"one strip",
         {10, 100, 810, 500},
         {{false, true}},
         353,
         {{{10, 100, 810, 499}, 11, 399 - 41, true, 399}},
         400},
        // 400 - (8 + 1) - (17 + 1) - (38 + 1) = 334 for two expanded strips.
        {"three, the middle one collapsed",
         {0, 0, 800, 400},
         {{false, false}, {true, false}, {false, true}},
         167,
         {{{0, 0, 800, 175}, 11, 172, false, 175},
          {{0, 176, 800, 343}, 3, 164, false, 17},
          {{0, 194, 800, 399}, 3, 164, true, 205}},
         400},
        // 401 - 8 - 38 - 2 = 353 over two: 176 each, one row left over.
        {"two, the share rounded down",
         {0, 0, 800, 401},
         {{false, false}, {false, true}},
         176,
         {{{0, 0, 800, 184}, 11, 181, false, 184}, {{0, 185, 800, 399}, 3, 173, true, 214}},
         400},
        // The top strip collapsed, the rest share 400 - 18 - 39 - 1.
        {"the top one collapsed",
         {0, 0, 800, 400},
         {{true, false}, {false, false}, {false, true}},
         171,
         {{{0, 0, 800, 179}, 11, 176, false, 17},
          {{0, 18, 800, 189}, 3, 168, false, 171},
          {{0, 190, 800, 399}, 3, 168, true, 209}},
         400},
    };
    // An expanded strip gets the share, plus 8 rows on top of the stack and 38 with the time axis.
    // In the second case that is 167 + 8 = 175 and 167 + 38 = 205. The collapsed middle strip
    // keeps a window of 167 rows but takes up 17, so the next one starts at 176 + 17 + 1 = 194,
    // inside that window.
    for (const Case& c : cases) {
        const StackLayout layout = layoutStack(c.area, c.strips);
        EXPECT_FALSE(layout.allCollapsed) << c.what;
        EXPECT_EQ(layout.top, c.area.top) << c.what;
        EXPECT_EQ(layout.share, c.share) << c.what;
        expectPlaces(layout, c.places, c.what);
        // One row is added after each strip, the last included, so rounding shows here: 184 + 1 +
        // 214 + 1 = 400 in an area of 401.
        EXPECT_EQ(stripsHeight(layout), c.stripsHeight) << c.what;
    }
}

TEST(StripStack, AllCollapsedMovesToTheBottomAndGrowsTheSpectrum) {
    const StackRect area{0, 100, 800, 500};
    const std::vector<StackStrip> three = {{true, false}, {true, false}, {true, true}};
    const StackLayout layout = layoutStack(area, three);
    // 400 - (17 + 1) - (17 + 1) - (41 + 1) = 322 rows left above the stack.
    EXPECT_TRUE(layout.allCollapsed);
    // 500 - 78 = 422. With the spectrum ending at 417, rows 418 to 421 stay between them, the four
    // rows below its bottom that splitterHit answers to.
    EXPECT_EQ(layout.top, 422);
    EXPECT_EQ(layout.spectrumBottom, 417);
    EXPECT_EQ(layout.share, 100) << "the full heights collapsed strips keep for later";
    // The windows are sized by the share of 100, as 108, 100 and 138 rows, so they run past the
    // area's bottom at 500. The next strip's place follows from the heights 17 and 17 instead.
    expectPlaces(layout,
                 {{{0, 422, 800, 530}, 11, 105, false, 17},
                  {{0, 440, 800, 540}, 3, 97, false, 17},
                  {{0, 458, 800, 596}, 3, 97, true, 41}},
                 "three collapsed");
    EXPECT_EQ(stripsHeight(layout), 78);
    EXPECT_EQ(layout.top + stripsHeight(layout), area.bottom) << "the stack ends at the bottom";

    const std::vector<StackStrip> one = {{true, true}};
    const StackLayout only = layoutStack(area, one);
    EXPECT_TRUE(only.allCollapsed);
    // An only strip is the top one and has the time axis too, so collapsed it takes 41 + 8 = 49
    // rows: 500 - 49 - 1 = 450.
    EXPECT_EQ(only.top, 450);
    EXPECT_EQ(only.spectrumBottom, 445);
    expectPlaces(only, {{{0, 450, 800, 596}, 11, 105, true, 49}}, "the only strip collapsed");
    EXPECT_EQ(stripsHeight(only), 50);
}

TEST(StripStack, StripsAboutToBeAddedAreExpanded) {
    const StackRect area{0, 0, 800, 400};
    // The first strip of a new coordinator fills the wave area: 400 - 46.
    const StackLayout first = layoutStack(area, {}, 1);
    EXPECT_FALSE(first.allCollapsed);
    EXPECT_EQ(first.top, 0);
    // No separating row is taken off for a strip still to be added: it fills all 400 rows, where
    // one already in the stack gets 399.
    expectPlaces(first, {{{0, 0, 800, 400}, 11, 359, true, 400}}, "the first strip");

    // A second strip after a collapsed only strip: that one, measured as
    // its button row (collapsedIndex 1), leaves 400 - 17 - 1 - 38.
    const std::vector<StackStrip> collapsedOnly = {{true, true}};
    // The third argument is the number of strips to lay out, so the one beyond the vector is the
    // new, expanded strip. It takes over the time axis: the old strip's place has hasTimeAxis
    // false although its own flag is true.
    const StackLayout added = layoutStack(area, collapsedOnly, 2, 1);
    EXPECT_FALSE(added.allCollapsed);
    EXPECT_EQ(added.share, 344);
    expectPlaces(added,
                 {{{0, 0, 800, 352}, 11, 349, false, 17}, {{0, 18, 800, 400}, 3, 341, true, 382}},
                 "measured as its button row");
    // Measured with its time-axis height of 49 it leaves 32 rows more.
    EXPECT_EQ(layoutStack(area, collapsedOnly, 2).share, 312);
}

TEST(StripStack, TheStripsLeftAfterARemovalShareTheAreaLessAnOnlyStrip) {
    const StackRect area{0, 0, 800, 400};
    // h = floor((400 - 46 - 1) / n); every work area below the top strip is
    // as high as the top strip's.
    expectPlaces(layoutRemaining(area, 1), {{{0, 1, 800, 399}, 11, 357, true, 398}},
                 "one left, a row lower");
    // h is 353 / 3 = 117 rounded down, which makes the top strip 117 + 8 = 125 high. The others
    // come to 116 and 116 + 38 = 154, and each work area spans 111 rows: 122 - 11 and 114 - 3.
    expectPlaces(layoutRemaining(area, 3),
                 {{{0, 0, 800, 125}, 11, 122, false, 125},
                  {{0, 126, 800, 242}, 3, 114, false, 116},
                  {{0, 243, 800, 397}, 3, 114, true, 154}},
                 "three left");
    EXPECT_TRUE(layoutRemaining(area, 0).places.empty());
}

TEST(StripStack, CollapsedAndExpandedCounts) {
    const std::vector<StackStrip> none;
    const std::vector<StackStrip> mixed = {{true, false}, {false, true}};
    const std::vector<StackStrip> collapsed = {{true, false}, {true, true}};
    // An empty stack counts as all collapsed, since no strip in it is expanded.
    EXPECT_TRUE(allCollapsed(none));
    EXPECT_FALSE(anyExpanded(none));
    EXPECT_FALSE(allCollapsed(mixed));
    EXPECT_TRUE(anyExpanded(mixed));
    EXPECT_TRUE(allCollapsed(collapsed));
    EXPECT_FALSE(anyExpanded(collapsed));
}

// The columns lie strictly between the spectrum's edges: 11 and 809 hit, 10 and 810 miss. The
// bottom row 150 itself is outside, and an empty view has no splitter.
TEST(StripStack, SplitterHitsTheFourRowsBelowTheSpectrum) {
    const StackRect spectrum{10, 5, 810, 150};
    struct Case {
        int32_t state;
        int x, y;
        bool hit;
    } cases[] = {
        {kViewFile, 11, 151, true},   {kViewFile, 809, 154, true},   {kViewFile, 10, 152, false},
        {kViewFile, 810, 152, false}, {kViewFile, 100, 150, false},  {kViewFile, 100, 155, false},
        {kViewLive, 100, 152, true},  {kViewEmpty, 100, 152, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitterHit(spectrum, c.state, c.x, c.y), c.hit)
            << c.state << " (" << c.x << ", " << c.y << ")";
}

}  // namespace
