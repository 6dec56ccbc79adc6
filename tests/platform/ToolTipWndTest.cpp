// The value read-out window: where it goes, what it draws, when it refuses.
#include "platform/ToolTipWnd.h"
#include "tests/SurfaceProbes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

using namespace trw;

using platform::Colour;
using platform::Rect;
using platform::rgb;

namespace {

// Its red, green and blue are 0x0A, 0x14 and 0x1E, which the paint test expects to read back from
// a QImage as 0x0A141E.
constexpr Colour kBack = rgb(10, 20, 30);
constexpr Colour kInk = rgb(200, 100, 0);
const std::string kText = "-12.5 dB";
// Has to be wider than the 100 pixels of the first surface; the growth test asserts this before
// relying on it.
const std::string kLong = "0123456789 0123456789 0123456789 0123456789";

// Gives each test a fresh owner and a tip that has not been shown yet. Sizes are not written as
// fixed numbers: the tests measure the text through the tip and derive the expected places from
// that, so they hold for whatever font metrics the machine has.
class ToolTipWndTest : public ::testing::Test {
protected:
    ToolTipWndTest() : tip(&owner) { owner.resize(400, 200); }

    // Measures with the tip's own surface and so with the font it draws in.
    platform::Size extent(const std::string& text) const { return tip.surface().textExtent(text); }
    QRect geometry() const { return tip.geometry(); }

    // Declared before tip, because the tip takes it as parent. Members are destroyed in reverse
    // order, so the tip goes first and removes itself from the owner; the other way round, the
    // owner would delete a child that is also a member here.
    QWidget owner;
    ToolTipWnd tip;
};

using testing_support::inkBox;

TEST_F(ToolTipWndTest, StartsAsAHiddenChildThatIgnoresFocusAndMouse) {
    EXPECT_EQ(tip.parentWidget(), &owner);
    EXPECT_EQ(tip.ownerView(), &owner);
    EXPECT_TRUE(tip.isHidden());
    EXPECT_FALSE(tip.isShown());
    EXPECT_EQ(tip.objectName(), "12349");
    EXPECT_EQ(tip.geometry(), QRect(0, 0, 100, 30));
    EXPECT_EQ(tip.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(tip.testAttribute(Qt::WA_TransparentForMouseEvents));

    EXPECT_EQ(tip.surfaceRect(), (Rect{0, 0, 100, 30}));
    EXPECT_EQ(tip.surface().bounds(), (Rect{0, 0, 100, 30}));
    EXPECT_EQ(tip.surface().pixel(0, 0), rgb(0, 180, 0));
    EXPECT_EQ(tip.surface().pixel(99, 29), rgb(0, 180, 0));
    EXPECT_EQ(tip.surface().textColour(), rgb(60, 0, 255));
    EXPECT_EQ(tip.surface().font(), platform::Font::points("Arial", 7));
}

TEST_F(ToolTipWndTest, StaysBesideThePointerInsideBounds) {
    // The window is one pixel larger than the text each way, which is where the 1 and 11 in the
    // expected places come from.
    const platform::Size e = extent(kText);
    const int w = e.cx, h = e.cy;
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    struct Case {
        const char* what;
        int x, y;
        Rect bounds;
        int left, top;
    };
    const Rect all{0, 0, 400, 200};
    // The tip goes 10 right of and 10 above the pointer. At x = 400 - 11 - w its right edge is
    // exactly 400; one pixel further and it flips to x - w - 11, ending 10 left of the pointer. At
    // y = 209 - h its bottom is exactly 200; one pixel further and it moves up to y - h - 6. The
    // top is held at bounds.top last of all, while bounds.left does not hold it.
    const std::vector<Case> cases = {
        {"right of and above the pointer", 100, 100, all, 110, 90},
        {"just fits on the right", 400 - 11 - w, 100, all, 400 - 1 - w, 90},
        {"flips left near the right edge", 400 - 10 - w, 100, all, 400 - 10 - w - w - 11, 90},
        {"just fits above the bottom", 100, 199 + 10 - h, all, 110, 199 - h},
        {"goes above the pointer near the bottom", 100, 200 + 10 - h, all, 110, 200 + 4 - 2 * h},
        {"never above bounds.top", 100, 5, all, 110, 0},
        {"never above a lower bounds.top", 100, 25, Rect{0, 20, 400, 200}, 110, 20},
        {"bounds.left is not a limit", 10, 100, Rect{300, 0, 400, 200}, 20, 90},
        {"flipped in both and held at the top", 390, 55, Rect{0, 50, 400, 60}, 390 - w - 11, 50},
    };
    for (const Case& c : cases) {
        // The tip is not hidden between cases, so after the first one these calls also move a tip
        // that is already showing.
        ASSERT_TRUE(tip.showText(c.x, c.y, c.bounds, kText, kBack, kInk)) << c.what;
        EXPECT_EQ(geometry(), QRect(c.left, c.top, w + 1, h + 1)) << c.what;
        EXPECT_TRUE(tip.isShown()) << c.what;
        EXPECT_FALSE(tip.isHidden()) << c.what;
    }
}

TEST_F(ToolTipWndTest, RefusesEmptyTextOrBoundsAndLeavesTheTipAsItWas) {
    const Rect all{0, 0, 400, 200};
    // Hidden: it stays hidden where it was.
    EXPECT_FALSE(tip.showText(50, 50, all, "", kBack, kInk));
    EXPECT_TRUE(tip.isHidden());
    EXPECT_FALSE(tip.isShown());
    EXPECT_EQ(geometry(), QRect(0, 0, 100, 30));

    // Showing: it keeps its place and its picture.
    ASSERT_TRUE(tip.showText(50, 50, all, kText, kBack, kInk));
    const QRect before = geometry();
    // The box of the ink stands for the picture: together with the corner pixel it shows whether a
    // refused call repainted the tip.
    const Rect ink = inkBox(tip.screen(), kBack);
    ASSERT_FALSE(ink.isEmpty());
    struct Case {
        const char* what;
        Rect bounds;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty text", all, ""},
        {"zero-width bounds", Rect{0, 0, 0, 200}, kText},
        {"zero-height bounds", Rect{0, 0, 400, 0}, kText},
        {"inverted bounds", Rect{400, 200, 0, 0}, kText},
    };
    for (const Case& c : cases) {
        // Place and colours all differ from those of the tip on show, so a part of the call that
        // took effect before the refusal would show in the geometry or the picture.
        EXPECT_FALSE(tip.showText(200, 150, c.bounds, c.text, rgb(1, 1, 1), rgb(2, 2, 2)))
            << c.what;
        EXPECT_TRUE(tip.isShown()) << c.what;
        EXPECT_EQ(geometry(), before) << c.what;
        EXPECT_EQ(tip.screen().pixel(0, 0), kBack) << c.what;
        EXPECT_EQ(inkBox(tip.screen(), kBack), ink) << c.what;
    }
}

TEST_F(ToolTipWndTest, SurfaceGrowsForLongerTextAndIsReusedForShorter) {
    const Rect all{0, 0, 400, 200};
    const platform::Size shortText = extent(kText);
    const platform::Size longText = extent(kLong);
    // Preconditions of the test: one text has to fit the first 100 by 30 surface and the other
    // must not, or neither reuse nor growth would be exercised.
    ASSERT_LT(shortText.cx, 100);
    ASSERT_GT(longText.cx, 100) << "the long text must not fit the first surface";

    ASSERT_TRUE(tip.showText(20, 100, all, kText, kBack, kInk));
    EXPECT_EQ(tip.surfaceRect(), (Rect{0, 0, 100, 30})) << "a short text reuses the surface";

    ASSERT_TRUE(tip.showText(20, 100, all, kLong, kBack, kInk));
    // The surface grows to the text plus 2 each way, while the window takes the text plus 1. A
    // text 200 wide gives a surface of 202 and a window of 201.
    const Rect grown{0, 0, longText.cx + 2, longText.cy + 2};
    EXPECT_EQ(tip.surfaceRect(), grown);
    EXPECT_EQ(tip.surface().bounds(), grown);
    EXPECT_EQ(geometry().size(), QSize(longText.cx + 1, longText.cy + 1));

    // The short text comes after the long one on purpose: the window shrinks back to fit it, but
    // the surface keeps the grown size.
    ASSERT_TRUE(tip.showText(20, 100, all, kText, kBack, kInk));
    EXPECT_EQ(tip.surfaceRect(), grown) << "the surface never shrinks";
    EXPECT_EQ(tip.surface().bounds(), grown);
    EXPECT_EQ(geometry().size(), QSize(shortText.cx + 1, shortText.cy + 1));
}

TEST_F(ToolTipWndTest, DrawsTheTextInItsColourOnTheBackground) {
    const Rect all{0, 0, 400, 200};
    struct Case {
        const char* what;
        std::string text;
        Colour back, ink;
    };
    // Each case after the first repaints a used surface (reused or grown).
    const std::vector<Case> cases = {
        {"first text", kText, kBack, kInk},
        {"reused surface, new colours", "W.W", rgb(250, 250, 250), rgb(0, 0, 128)},
        {"grown surface", kLong, rgb(0, 0, 0), rgb(255, 255, 0)},
        {"reused grown surface", kText, rgb(30, 60, 90), rgb(90, 0, 30)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(tip.showText(40, 80, all, c.text, c.back, c.ink)) << c.what;
        const platform::Size e = extent(c.text);
        platform::Surface& s = tip.screen();
        // screen() has the size of the window, not that of the surface, which may be larger after
        // an earlier text.
        ASSERT_EQ(s.width(), e.cx + 1) << c.what;
        ASSERT_EQ(s.height(), e.cy + 1) << c.what;
        // The frame pixels are never inked: column 0, row 0 and the last row.
        for (Rect probe :
             {Rect{0, 0, 1, e.cy + 1}, Rect{0, 0, e.cx + 1, 1}, Rect{0, e.cy, e.cx + 1, e.cy + 1}})
            for (int y = probe.top; y < probe.bottom; ++y)
                for (int x = probe.left; x < probe.right; ++x)
                    ASSERT_EQ(s.pixel(x, y), c.back) << c.what << " at " << x << "," << y;
        int inked = 0;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                if (s.pixel(x, y) != c.back) {
                    ++inked;
                    // A pixel that is not background must be exactly the ink colour. A smoothed
                    // edge, or ink left over from the case before, would be a third colour and
                    // fail.
                    ASSERT_EQ(s.pixel(x, y), c.ink) << c.what << " at " << x << "," << y;
                }
        EXPECT_GT(inked, 0) << c.what;
        // The text's cell starts at (1, 1): the ink lies where the same text
        // drawn there on a fresh surface puts it.
        platform::Surface expected(e.cx + 1, e.cy + 1);
        // The reference repeats the tip's settings by hand: 7 point Arial, transparent text and
        // the case's two colours. Only the boxes of the ink are compared, which fixes the position
        // of the text.
        expected.fillSolid(expected.bounds(), c.back);
        expected.selectFont(platform::Font::points("Arial", 7));
        expected.setTransparentText(true);
        expected.setTextColour(c.ink);
        expected.textOut(1, 1, c.text);
        EXPECT_EQ(inkBox(s, c.back), inkBox(expected, c.back)) << c.what;
    }
}

TEST_F(ToolTipWndTest, PaintCopiesTheSurfaceToTheWindow) {
    ASSERT_TRUE(tip.showText(40, 80, Rect{0, 0, 400, 200}, kText, kBack, kInk));
    const Rect ink = inkBox(tip.screen(), kBack);
    // Spoil the picture; painting the window must bring the surface back.
    tip.screen().fillSolid(tip.screen().bounds(), rgb(255, 0, 0));
    // grab renders the widget, which runs its painting. That has to refill screen() from the
    // surface, so both the picture and the grabbed image show the tip again and the red is gone.
    const QImage shot = tip.grab().toImage();
    EXPECT_EQ(tip.screen().pixel(0, 0), kBack);
    EXPECT_EQ(inkBox(tip.screen(), kBack), ink);
    // QImage pixels carry alpha in the top byte, so it is masked off, and their red is in the high
    // colour byte, so the number is not the Colour word of kBack.
    EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFF, 0x0A141Eu) << "the painted window shows the surface";
}

TEST_F(ToolTipWndTest, HideTipReportsWhetherItWasShown) {
    EXPECT_FALSE(tip.hideTip()) << "never shown";
    ASSERT_TRUE(tip.showText(40, 80, Rect{0, 0, 400, 200}, kText, kBack, kInk));
    // The result tells the state before the call: true while the tip was showing, and false for
    // the second call below, which finds it hidden already.
    EXPECT_TRUE(tip.hideTip());
    EXPECT_TRUE(tip.isHidden());
    EXPECT_FALSE(tip.isShown());
    EXPECT_FALSE(tip.hideTip());
    ASSERT_TRUE(tip.showText(40, 80, Rect{0, 0, 400, 200}, kText, kBack, kInk));
    EXPECT_FALSE(tip.isHidden()) << "shows again after hiding";
}

}  // namespace
