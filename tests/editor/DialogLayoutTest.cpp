// The editor's size limits, its splitter and the cursor over it.
#include "platform/Cursor.h"
#include "resources/ResourceIds.h"
#include "tests/editor/ShownFile.h"

using namespace res;

namespace {

// Checks where the editor puts the spectrum area, the strips and the controls under them as its
// window is resized or its splitter dragged. With a file shown, a size or drag beyond the limits
// must leave the last accepted layout in place. The dialog's rectangles are compared with the
// strips' geometry and with those the coordinator reports. They read left, top, right, bottom, the
// last two exclusive.
class Layout : public ShownFile {
protected:
    // Queued events run before returning, so that the next check sees the layout the resize led
    // to.
    void resizeTo(int w, int h) {
        dialog->resize(w, h);
        QApplication::processEvents();
    }
    QPoint controlAt(int id) { return dialog->control(id)->pos(); }
};

TEST_F(Layout, BeforeAFileTheWindowKeepsItsSize) {
    dialog->show();
    QApplication::processEvents();
    ASSERT_EQ(dialog->size(), QSize(820, 640));
    for (QSize s : {QSize(1000, 800), QSize(700, 500)}) {
        resizeTo(s.width(), s.height());
        EXPECT_EQ(dialog->size(), QSize(820, 640)) << s.width();
    }
    EXPECT_EQ(dialog->waveAreaRect(), (platform::Rect{10, 155, 810, 545}));
}

TEST_F(Layout, ASizeBelowTheLimitsKeepsViewsAndControls) {
    showFile(2, 600);
    dialog->show();
    QApplication::processEvents();
    const platform::Rect wave = dialog->waveAreaRect();
    const QRect strip0 = stripAt(0).geometry(), strip1 = stripAt(1).geometry();
    const QPoint save = controlAt(kSaveFile), log = controlAt(kLogScale);
    struct Case {
        int w, h;
    } refused[] = {{790, 640}, {900, 560}};  // too narrow; strips below 320
    // Both sizes are held against the layout from before the loop. At 560 high the strips would
    // end at 560 - 95 = 465, and 465 - 155 leaves them 310.
    for (const Case& c : refused) {
        resizeTo(c.w, c.h);
        EXPECT_EQ(dialog->size(), QSize(c.w, c.h)) << "the window itself takes the size";
        EXPECT_EQ(dialog->waveAreaRect(), wave) << c.w << "x" << c.h;
        EXPECT_EQ(stripAt(0).geometry(), strip0);
        EXPECT_EQ(stripAt(1).geometry(), strip1);
        EXPECT_EQ(controlAt(kSaveFile), save);
        EXPECT_EQ(controlAt(kLogScale), log);
    }
    // A fitting size is taken even after refusals: right is 900 - 10 = 890, bottom 700 - 95 = 605.
    resizeTo(900, 700);
    EXPECT_EQ(dialog->waveAreaRect(), (platform::Rect{10, 155, 890, 605}));
    EXPECT_EQ(dialog->spectrumAreaRect(), (platform::Rect{10, 5, 890, 150}));
    EXPECT_EQ(coordinator->waveAreaRect(), dialog->waveAreaRect());
    // QRect::right() is the last column inside, hence the + 1.
    EXPECT_EQ(stripAt(1).geometry().right() + 1, 890);
    EXPECT_EQ(controlAt(kSaveFile), QPoint(110, 615));
}

TEST_F(Layout, TheCursorChangesOverTheFourSplitterRows) {
    showFile(2, 600);
    dialog->show();
    const platform::Rect spectrum = dialog->spectrumAreaRect();
    struct Case {
        int x, y;
        bool sizing;
    } cases[] = {
        {400, spectrum.bottom - 1, false},
        {400, spectrum.bottom, false},
        {400, spectrum.bottom + 1, true},
        {400, spectrum.bottom + 4, true},
        {400, spectrum.bottom + 5, false},
        {spectrum.left, spectrum.bottom + 2, false},
        {spectrum.left + 1, spectrum.bottom + 2, true},
        {spectrum.right - 1, spectrum.bottom + 2, true},
        {spectrum.right, spectrum.bottom + 2, false},
    };
    // With the spectrum area ending at 150, rows 151 to 154 give the sizing cursor; the strips
    // begin at 155.
    for (const Case& c : cases) {
        mouse(QEvent::MouseMove, c.x, c.y);
        EXPECT_EQ(platform::currentCursorKind() == platform::CursorKind::SizeNS, c.sizing)
            << c.x << "," << c.y;
    }
}

TEST_F(Layout, TheSplitterStopsAtItsLimits) {
    showFile(2, 600);
    dialog->show();
    // Client 820 x 640: the spectrum area 145 high, the strips 390.
    struct Step {
        int y;
        int split;  // after the move
    } steps[] = {
        {148, 146}, {147, 145}, {146, 145},  // a spectrum area of 139 is refused
        {100, 145}, {217, 215}, {222, 220},  // measured from the last accepted point
        {223, 220}, {400, 220},              // strips of 319 are refused
        {200, 198},
    };
    mouse(QEvent::MouseButtonPress, 400, 152, Qt::LeftButton);
    ASSERT_TRUE(dialog->draggingSplitter());
    EXPECT_EQ(platform::currentCursorKind(), platform::CursorKind::SizeNS);
    // The steps build on each other, so their order matters. From the press at 152, a move to 148
    // gives 150 - 4 = 146. After 147 is accepted, 146 and 100 change nothing, so 217 gives 145 +
    // (217 - 147) = 215.
    for (const Step& s : steps) {
        mouse(QEvent::MouseMove, 400, s.y);
        EXPECT_EQ(dialog->splitPosition(), s.split) << s.y;
        EXPECT_EQ(dialog->spectrumAreaRect().bottom, s.split);
        EXPECT_EQ(coordinator->spectrumAreaRect(), dialog->spectrumAreaRect());
        EXPECT_EQ(coordinator->waveAreaRect(), dialog->waveAreaRect());
        EXPECT_EQ(stripAt(0).geometry().top(), s.split + 5) << s.y;
    }
    EXPECT_EQ(dialog->spectrumAreaRect().height() >= 140, true);
    // Row 200 still belongs to the splitter, the split being 198, yet the release brings the arrow
    // back.
    mouse(QEvent::MouseButtonRelease, 400, 200, Qt::LeftButton);
    EXPECT_FALSE(dialog->draggingSplitter());
    EXPECT_EQ(platform::currentCursorKind(), platform::CursorKind::Arrow);
    const QPoint save = controlAt(kSaveFile);
    EXPECT_EQ(save.y(), dialog->waveAreaRect().bottom + 10) << "the controls stay below the strips";

    dialog->sendMessage(kMsgResetSplit);
    EXPECT_EQ(dialog->splitPosition(), 150);
    EXPECT_EQ(stripAt(0).geometry().top(), 155);
}

TEST_F(Layout, WithEveryStripCollapsedTheSplitterCannotBeGrabbed) {
    showFile(3, 600);
    dialog->show();
    QApplication::processEvents();
    dialog->sendMessage(kMsgStripButton, 1, 2);
    ASSERT_FALSE(coordinator->anyExpanded());
    // With a strip expanded, a press on this row would grab the splitter.
    const int band = coordinator->spectrumAreaRect().bottom + 2;
    mouse(QEvent::MouseButtonPress, 400, band, Qt::LeftButton);
    EXPECT_FALSE(dialog->draggingSplitter());
    mouse(QEvent::MouseButtonRelease, 400, band, Qt::LeftButton);

    // A size whose strips would be too low for expanded strips is taken
    // while the collapsed ones fit below the spectrum area.
    resizeTo(900, 500);
    // 500 - 95 = 405 leaves 250 for the strips, where expanded ones need 320.
    EXPECT_EQ(dialog->waveAreaRect(), (platform::Rect{10, 155, 890, 405}));
    EXPECT_EQ(stripAt(2).geometry().top() + stripAt(2).height() + 1, 405);
    // Too low even for them: refused.
    const int tooLow = 150 + coordinator->stripsHeight() + 5 + 95 - 1;
    // One pixel less than the split, the gap, the strips and the 95 below them add up to, so the
    // layout of the 500 high window must stay.
    resizeTo(900, tooLow);
    EXPECT_EQ(dialog->waveAreaRect().bottom, 405);
}

}  // namespace
