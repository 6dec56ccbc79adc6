// The strip's gestures headless: Qt mouse and wheel events sent to a strip
// whose parent records every notification it gets (and, like the
// coordinator, applies the cursor and selection ones back to the strip), the
// three context menus picked by a responder, the auto-scroll timer and the
// buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/Menu.h"
#include "platform/ToolTipWnd.h"
#include "platform/Window.h"
#include "resources/ResourceIds.h"
#include "support/Trace.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "wavenav/WaveNav.h"
#include "wavenav/WaveRenderer.h"

using namespace trw;

namespace {

// One notification as the parent got it; a, b are the doubles a pointer
// parameter pointed at during the send.
struct Note {
    unsigned id = 0;
    intptr_t first = 0;
    intptr_t second = 0;
    // NaN marks a value that was not sent. NaN equals nothing, not even itself, so a check such as
    // a == 0.0 can pass only when a notification really delivered a zero.
    double a = NAN;
    double b = NAN;
};

// The notifications arrive synchronously through onMessage, so a test can read notes right after
// sending a mouse event. Nothing clears the list by itself; tests call notes.clear() before the
// step they want to look at.
class RecordingParent : public platform::Window {
public:
    std::vector<Note> notes;
    // The answer given to kMsgQueryAutoScan, which the work-area menu asks for when it opens. Zero
    // means off.
    intptr_t autoScan = 0;
    // Not owned. make() points it at the strip built last, and a test that needs its selection
    // left untouched sets it to null.
    WaveNav* follow = nullptr;  // applies cursor and selection requests, as the coordinator

    std::vector<unsigned> ids() const {
        std::vector<unsigned> v;
        for (const Note& n : notes) v.push_back(n.id);
        return v;
    }
    // Searches from the newest note backwards, so after several moves of one drag it returns the
    // final state of that notification. Empty when the id was never received.
    std::optional<Note> last(unsigned id) const {
        for (auto it = notes.rbegin(); it != notes.rend(); ++it)
            if (it->id == id) return *it;
        return std::nullopt;
    }

protected:
    // The doubles are copied out here, during the send, because the notes keep only the raw
    // parameters and those pointers need not stay valid afterwards. A pan carries its frame data
    // packed in w and a pointer in l; the two amplitude-band messages carry pointers in both.
    intptr_t onMessage(unsigned id, intptr_t w, intptr_t l) override {
        Note n{id, w, l};
        if (id == res::kMsgPanOthers) n.a = *reinterpret_cast<const double*>(l);
        if (id == res::kMsgAmplitudeBand || id == res::kMsgShowAmplitudeBand) {
            n.a = *reinterpret_cast<const double*>(w);
            n.b = *reinterpret_cast<const double*>(l);
        }
        // The note is recorded before the strip is called back, so the list keeps the order in
        // which the strip sent things even if applying one led to another.
        notes.push_back(n);
        if (follow) {
            // The last argument tells a cursor move that drops the selection from one that keeps
            // its end. A drag message with l == 1 moves the start edge, so false is passed: after
            // start 1145 of 1100 to 1200, the end is still 1200 for the next move.
            if (id == res::kMsgDragCursor || id == res::kMsgSetCursor)
                follow->setCursor(w, false, id == res::kMsgSetCursor || l == 0);
            // Pans, zooms and kMsgSetSelection are recorded but not applied. A view that changes
            // during a pan was therefore changed by the strip itself.
            if (id == res::kMsgSelectionDrag) follow->setSelection(w, l);
        }
        return id == res::kMsgQueryAutoScan ? autoScan : 0;
    }
};

// Leaves room on both sides of the view 1000 to 1829: 1000 frames before it and over 2000 after
// it, so pans and auto-scroll in either direction do not run into the ends of the file.
constexpr int kFrames = 4000;
// A sawtooth that repeats every 200 frames, from -10000 to 9900 in steps of 100. Frame 1040 gives
// 40 * 100 - 10000 = -6000, which the read-out tests use to find the sample on the screen.
int16_t sampleAt(int frame) {
    return int16_t((frame % 200) * 100 - 10000);
}

class StripInput : public ::testing::Test {
protected:
    // Only prepares the file and the record; strips are built by make(), so a test can still alter
    // either before attaching. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        parent.resize(900, 500);
        parent.show();
        // The fixture asks for a sample by channel and frame; with one channel the first argument
        // is not needed.
        fixtures::writeWav16(path, 1, 44100, kFrames, [](int, int k) { return sampleAt(k); });
        file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // These figures have to agree with each other and with the record below: 44100 frames of 2
        // bytes are 88200 bytes a second, and the samples start at byte 44, as dataStart says.
        wav = WavInfo{1, 1, 44100, 88200, 2, 16, 44, 2 * kFrames};
        record.format = kFormatWav;
        record.file = file;
        record.fileChannels = 1;
        record.sampleRate = 44100;
        record.dataStart = 44;
        // The last byte itself, not one past it: 44 + 8000 - 1 = 8043. lastFrame is inclusive in
        // the same way, 3999 for 4000 frames.
        record.dataEnd = 44 + 2 * kFrames - 1;
        record.lastFrame = kFrames - 1;
        // 829 frames over the 829 columns 35 ... 863: one pixel a frame.
        record.viewStart = 1000;
        record.viewEnd = 1829;
        record.viewStartExact = 1000;
        record.viewEndExact = 1829;
        record.ampTop = 32768;
        record.ampBottom = -32768;
        // A pointer, not a copy: overwriting wav later, as the 24-bit test does, changes what the
        // record describes without setting this again.
        record.waveFormat = &wav;
    }
    // The responder and the trace sink are global and usually hold lambdas that refer to locals of
    // the test body, which are gone by now. Both are cleared here even if the test stopped early
    // on a failed ASSERT. The strips were locals too, so none is left when their file closes.
    void TearDown() override {
        platform::setMenuResponder({});
        setTraceSink(nullptr);
        if (file) std::fclose(file);
    }
    // Strip 0 of its dialog, carrying the time axis unless told otherwise.
    std::unique_ptr<WaveNav> make(int stripIndex = 0, bool hasTimeAxis = true, bool live = false) {
        // 880 x 400 in the parent's coordinates. stripWorkArea gets only the size, so the work
        // area and the mouse positions in the tests count from the strip's own top left corner.
        const platform::Rect window{10, 10, 890, 410};
        auto nav = std::make_unique<WaveNav>(
            &parent, window,
            stripWorkArea(window.width(), window.height(), stripIndex, hasTimeAxis), stripIndex,
            hasTimeAxis, true, true);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one. A failed attach is reported and the strip is still handed
        // back.
        EXPECT_TRUE(live ? nav->attachLive(record) : nav->attachFile(record));
        parent.follow = nav.get();
        return nav;
    }
    // Follows Qt's rules for the two button fields: a move names no button as its cause but lists
    // the one held, and a release no longer lists the button that went up. The position is
    // relative to the widget and may lie outside it, as in the auto-scroll test.
    static void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, int x, int y) {
        Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        if (type == QEvent::MouseMove) held = button;
        QMouseEvent e(type, QPointF(x, y), QPointF(w->mapToGlobal(QPoint(x, y))),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static void press(QWidget* w, Qt::MouseButton b, int x, int y) {
        mouse(w, QEvent::MouseButtonPress, b, x, y);
    }
    // Pass Qt::NoButton as held for plain hovering, or for a gesture whose release the strip never
    // saw.
    static void move(QWidget* w, Qt::MouseButton held, int x, int y) {
        mouse(w, QEvent::MouseMove, held, x, y);
    }
    static void release(QWidget* w, Qt::MouseButton b, int x, int y) {
        mouse(w, QEvent::MouseButtonRelease, b, x, y);
    }
    // delta goes into the vertical angle delta, where 120 is one notch of an ordinary wheel.
    // Positive is forward, away from the user; the pixel delta stays empty.
    static void wheel(QWidget* w, int x, int y, int delta) {
        QWheelEvent e(QPointF(x, y), QPointF(w->mapToGlobal(QPoint(x, y))), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
    // A right click that opens a menu, the responder choosing the command
    // after looking at the menu.
    void rightClick(WaveNav* nav, int x, int y) {
        press(nav, Qt::RightButton, x, y);
        release(nav, Qt::RightButton, x, y);
    }

    // Must stay above path, whose initialiser calls dir.file(): members are initialised in the
    // order they are declared.
    testing_support::TempDir dir;
    std::string path = dir.file("take.wav");
    RecordingParent parent;
    FILE* file = nullptr;
    WavInfo wav{};
    ChannelRecord record{};
};

// Places on the only strip (880 x 400, work area 35 ... 864 x 11 ... 359).
constexpr int kWorkY = 100;
// Below the work area, whose rows end before 359, so a press here belongs to the time axis. In the
// same way column 15 lies left of column 35, where the work area starts, and belongs to the
// amplitude axis.
constexpr int kTimeAxisY = 370;
constexpr int kAmpAxisX = 15;

TEST_F(StripInput, AClickMovesTheCursorAndAOnePixelMovePansInstead) {
    auto nav = make();
    press(nav.get(), Qt::LeftButton, 200, kWorkY);
    release(nav.get(), Qt::LeftButton, 200, kWorkY);
    ASSERT_EQ(parent.ids(), (std::vector<unsigned>{res::kMsgSetCursor}));
    // With one pixel a frame, a frame is 1000 plus the column's distance from 35: column 200 gives
    // 1000 + 165. Most expected frames in these tests come from this sum.
    EXPECT_EQ(parent.notes[0].first, 1000 + 165);
    EXPECT_EQ(parent.notes[0].second, 0);

    parent.notes.clear();
    // Same press as before, but a single pixel of movement is enough to make it a pan, so the
    // release sends kMsgPanEnd and no cursor notification.
    press(nav.get(), Qt::LeftButton, 200, kWorkY);
    move(nav.get(), Qt::LeftButton, 201, kWorkY);
    release(nav.get(), Qt::LeftButton, 201, kWorkY);
    ASSERT_EQ(parent.ids(), (std::vector<unsigned>{res::kMsgPanOthers, res::kMsgPanEnd}));
    // The first parameter of a pan packs the strip's index with the horizontal distance in pixels.
    // The amplitude shift travels separately, as a pointer to a double.
    const PanNotice n = unpackPanNotice(parent.notes[0].first);
    EXPECT_EQ(n.stripIndex, 0);
    EXPECT_EQ(n.dx, 1);
    EXPECT_EQ(parent.notes[0].a, 0.0) << "no vertical move, no amplitude shift";
    EXPECT_EQ(nav->record().viewStart, 999) << "the picture moved right: earlier frames";
    // 1165 was set by the first click, applied through parent.follow. The pan moved the view by
    // one frame and left that position alone.
    EXPECT_EQ(nav->record().position, 1165) << "the cursor stays";
}

TEST_F(StripInput, AVerticalPanShiftsTheAmplitudesAndSaysBy) {
    auto nav = make();
    press(nav.get(), Qt::LeftButton, 300, kWorkY);
    move(nav.get(), Qt::LeftButton, 297, kWorkY + 10);
    release(nav.get(), Qt::LeftButton, 297, kWorkY + 10);
    const auto pan = parent.last(res::kMsgPanOthers);
    ASSERT_TRUE(pan);
    EXPECT_EQ(unpackPanNotice(pan->first).dx, -3);
    // The 348 rows have 347 steps between the first and the last, so the full range of 65536 gives
    // about 188.86 a pixel. Ten pixels down raise the top from 32768 to about 34656.6: the view
    // may leave the 16-bit range and is not clamped to it.
    const double perPixel = 65536.0 / (348 - 1);
    EXPECT_NEAR(pan->a, 10 * perPixel, 1e-9);
    EXPECT_NEAR(nav->record().ampTop, 32768 + 10 * perPixel, 1e-9);
}

// The selection is anchored at the press, column 300 or frame 1265. Dragging to 350 gives 1265 to
// 1315; crossing over to 250 gives 1215 to 1265, with the smaller frame still first. The cursor
// notification comes with the first move, as a plain right click sends none.
TEST_F(StripInput, ARightDragSelectsInPixelOrder) {
    auto nav = make();
    press(nav.get(), Qt::RightButton, 300, kWorkY);
    move(nav.get(), Qt::RightButton, 350, kWorkY);
    move(nav.get(), Qt::RightButton, 250, kWorkY);
    release(nav.get(), Qt::RightButton, 250, kWorkY);
    ASSERT_EQ(parent.ids(), (std::vector<unsigned>{res::kMsgSetCursor, res::kMsgSelectionDrag,
                                                   res::kMsgSelectionDrag, res::kMsgSelectionEnd}));
    EXPECT_EQ(parent.notes[0].first, 1265) << "the left end first";
    EXPECT_EQ(parent.notes[1].first, 1265);
    EXPECT_EQ(parent.notes[1].second, 1315);
    EXPECT_EQ(parent.notes[2].first, 1215);
    EXPECT_EQ(parent.notes[2].second, 1265);
}

TEST_F(StripInput, DraggingTheStartEdgePastTheEndSwapsTheEdges) {
    auto nav = make();
    ASSERT_TRUE(nav->setSelection(1100, 1200));  // columns 135 and 235
    // Two pixels right of the start edge still grabs it. The edge then follows the pointer itself:
    // column 180 gives 1145, with no correction for the two pixels.
    press(nav.get(), Qt::RightButton, 137, kWorkY);
    EXPECT_EQ(platform::currentCursorKind(), platform::CursorKind::SizeWE);
    // One move and the one notification it must cause. The steps depend on each other: each starts
    // from the selection the parent applied in the step before, so they cannot be reordered or run
    // alone.
    struct Step {
        int x;
        unsigned id;
        intptr_t first, second;
    } steps[] = {
        {180, res::kMsgDragCursor, 1145, 1},        // the start moves
        {240, res::kMsgSelectionDrag, 1200, 1205},  // past the end: roles swap
        {260, res::kMsgSelectionDrag, 1200, 1225},  // now the end edge moves
        {200, res::kMsgSelectionDrag, 1165, 1200},  // back before the start: swap again
        {150, res::kMsgDragCursor, 1115, 1},        // the start edge again
    };
    // Clearing the notes before each move makes the size check mean exactly one notification for
    // this move, so crossing the other edge must not send an extra one.
    for (const Step& s : steps) {
        parent.notes.clear();
        move(nav.get(), Qt::RightButton, s.x, kWorkY);
        ASSERT_EQ(parent.notes.size(), 1u) << s.x;
        EXPECT_EQ(parent.notes[0].id, s.id) << s.x;
        EXPECT_EQ(parent.notes[0].first, s.first) << s.x;
        EXPECT_EQ(parent.notes[0].second, s.second) << s.x;
    }
    parent.notes.clear();
    release(nav.get(), Qt::RightButton, 150, kWorkY);
    EXPECT_EQ(parent.ids(), (std::vector<unsigned>{res::kMsgSelectionEnd}));
    EXPECT_EQ(platform::currentCursorKind(), platform::CursorKind::Arrow);
}

TEST_F(StripInput, ATimeAxisDragShowsItsBandAndAsksForItsFrames) {
    auto nav = make();
    press(nav.get(), Qt::RightButton, 100, kTimeAxisY);
    move(nav.get(), Qt::RightButton, 105, kTimeAxisY);  // 5 pixels: the drag starts
    move(nav.get(), Qt::RightButton, 300, kTimeAxisY);
    EXPECT_EQ(nav->dragBand().kind, AxisDragBand::kTime);
    // The band starts at the press, column 100, and not at column 105 where the movement was
    // recognised as a drag. The range asked for on release starts there too: 1000 + 65 = 1065.
    EXPECT_EQ(nav->dragBand().start, 100);
    EXPECT_EQ(nav->dragBand().end, 300);
    // Column 200 lies inside the band from 100 to 300, and row 362 is just under the work area, in
    // the time axis.
    EXPECT_EQ(nav->backSurface().pixel(200, 362), colourOf(ColourRole::kDragBand, true));
    release(nav.get(), Qt::RightButton, 300, kTimeAxisY);
    const auto range = parent.last(res::kMsgSetTimeRange);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 1065);
    EXPECT_EQ(range->second, 1265);
    EXPECT_EQ(nav->dragBand().kind, AxisDragBand::kNone);
}

TEST_F(StripInput, AGestureWhoseButtonWentUpUnseenEndsAtTheNextMove) {
    // The release went elsewhere (a box, another window): the next move,
    // holding no button, ends the gesture as its release would, and moves
    // after it do nothing of the gesture's.
    struct Step {
        int x, y;
        Qt::MouseButton held;
    };
    // One gesture, brought to the state named by what and then left without its release. An empty
    // ended list means it is dropped silently: the unmoved press does not count as a click, and
    // the time-axis band asks for no zoom.
    struct Case {
        const char* what;
        Qt::MouseButton button;
        Step press;
        std::vector<Step> moves;
        std::vector<unsigned> ended;  // what the first move without a button sends
    } cases[] = {
        {"a pan", Qt::LeftButton, {300, kWorkY}, {{310, kWorkY}}, {res::kMsgPanEnd}},
        {"a press that did not move", Qt::LeftButton, {300, kWorkY}, {}, {}},
        {"a cursor drag", Qt::LeftButton, {236, 4}, {{300, 4}}, {res::kMsgSetCursor}},
        {"a selection", Qt::RightButton, {300, kWorkY}, {{350, kWorkY}}, {res::kMsgSelectionEnd}},
        {"a selection edge",
         Qt::RightButton,
         {137, kWorkY},
         {{180, kWorkY}},
         {res::kMsgSelectionEnd}},
        {"a time-axis band",
         Qt::RightButton,
         {100, kTimeAxisY},
         {{105, kTimeAxisY}, {300, kTimeAxisY}},
         {}},
        {"an amplitude band",
         Qt::RightButton,
         {kAmpAxisX, 100},
         {{kAmpAxisX, 104}, {kAmpAxisX, 140}},
         {res::kMsgShowAmplitudeBand}},
    };
    for (const Case& c : cases) {
        auto nav = make();
        ASSERT_TRUE(nav->setSelection(1100, 1200));  // edges at columns 135 and 235
        // Puts the cursor marker at column 235, next to the press at column 236 of the cursor-drag
        // case. False as the last argument keeps the selection set on the line above.
        ASSERT_TRUE(nav->setCursor(1200, false, false));
        press(nav.get(), c.button, c.press.x, c.press.y);
        for (const Step& m : c.moves) move(nav.get(), c.button, m.x, m.y);
        // Copied after the gesture's own moves, whose effects are meant to stay. Only what the
        // later moves change counts as a failure.
        const ChannelRecord before = nav->record();
        parent.notes.clear();
        move(nav.get(), Qt::NoButton, 500, 200);
        EXPECT_EQ(parent.ids(), c.ended) << c.what;
        // The amplitude band is shown through the parent, so ending it needs a last notification.
        // Equal ends describe a band without height, which takes it off the display; no
        // kMsgAmplitudeBand follows, so no zoom is asked for.
        if (c.ended == std::vector<unsigned>{res::kMsgShowAmplitudeBand}) {
            EXPECT_EQ(parent.notes[0].a, parent.notes[0].b) << c.what << ": an empty band";
        }
        EXPECT_EQ(nav->record().viewStart, before.viewStart) << c.what;
        // In the cursor-drag case the parent applies the closing kMsgSetCursor. The position can
        // match only if that message carried the last dragged frame, 1265 from column 300, and not
        // 1465 from column 500, where the pointer is now.
        EXPECT_EQ(nav->record().position, before.position) << c.what;
        EXPECT_EQ(nav->record().selectionEnd, before.selectionEnd) << c.what;
        EXPECT_EQ(nav->dragBand().kind, AxisDragBand::kNone) << c.what;
        // Reads the window's picture and not the back surface, so the band must have been erased
        // on the screen as well.
        EXPECT_NE(nav->screen().pixel(200, 362), colourOf(ColourRole::kDragBand, true)) << c.what;
        EXPECT_EQ(platform::currentCursorKind(), platform::CursorKind::Arrow) << c.what;
        parent.notes.clear();
        move(nav.get(), Qt::NoButton, 200, kWorkY);
        move(nav.get(), Qt::NoButton, 600, kWorkY);
        EXPECT_TRUE(parent.notes.empty()) << c.what;
        EXPECT_EQ(nav->record().viewStart, before.viewStart) << c.what;
        // A release that arrives after all changes nothing either.
        release(nav.get(), c.button, 600, kWorkY);
        EXPECT_TRUE(parent.notes.empty()) << c.what;
    }
}

TEST_F(StripInput, AnAmplitudeDragAsksForItsRangeOnlyFromFivePixels) {
    // The two limits differ: after 4 pixels the band is shown, but a range is asked for on release
    // only from 5. Rows 100 to 104 give a band and no request; 100 to 105 give both.
    struct Case {
        int to;
        bool asks;
    } cases[] = {{104, false}, {105, true}, {140, true}};
    for (const Case& c : cases) {
        auto nav = make();
        parent.notes.clear();
        press(nav.get(), Qt::RightButton, kAmpAxisX, 100);
        move(nav.get(), Qt::RightButton, kAmpAxisX, 104);  // the drag starts
        move(nav.get(), Qt::RightButton, kAmpAxisX, c.to);
        release(nav.get(), Qt::RightButton, kAmpAxisX, c.to);
        const auto shown = parent.last(res::kMsgShowAmplitudeBand);
        ASSERT_TRUE(shown) << c.to;
        const auto asked = parent.last(res::kMsgAmplitudeBand);
        ASSERT_EQ(asked.has_value(), c.asks) << c.to;
        if (!c.asks) continue;
        const ChannelRecord& r = nav->record();
        // Rows count downwards and amplitudes upwards, so the release, lower on the screen, gives
        // the smaller value. It is sent first, whatever the direction of the drag on the screen.
        EXPECT_DOUBLE_EQ(asked->a, valueOfY(nav->workArea(), r.ampTop, r.ampBottom, c.to));
        EXPECT_DOUBLE_EQ(asked->b, valueOfY(nav->workArea(), r.ampTop, r.ampBottom, 100));
        EXPECT_LT(asked->a, asked->b);
    }
}

TEST_F(StripInput, TheWheelZoomsOverTheAxesAndNotWhileTheFileGrows) {
    // A row without a message in sent expects the wheel to cause no notification at all.
    struct Case {
        const char* what;
        int x, y, delta;
        bool growing;
        std::optional<unsigned> sent;
    } cases[] = {
        {"back over the time axis", 300, kTimeAxisY, -120, false, res::kMsgTimeZoomOut},
        {"forward over the time axis", 300, kTimeAxisY, 120, false, res::kMsgTimeZoomIn},
        {"time axis of a growing file", 300, kTimeAxisY, 120, true, std::nullopt},
        {"back over the amplitude axis", kAmpAxisX, 200, -120, false, res::kMsgAmpZoomOut},
        {"forward over the amplitude axis", kAmpAxisX, 200, 120, false, res::kMsgAmpZoomIn},
        {"the work area", 300, kWorkY, 120, false, std::nullopt},
    };
    auto nav = make();
    for (const Case& c : cases) {
        parent.notes.clear();
        // Set for each row because all rows share one strip. A last frame of 4500, beyond the 3999
        // it was attached with, stands for a file still being written; the next row has to put
        // 3999 back or its zoom would be refused too.
        nav->setLastFrame(c.growing ? kFrames + 500 : kFrames - 1);
        wheel(nav.get(), c.x, c.y, c.delta);
        if (c.sent)
            EXPECT_EQ(parent.ids(), (std::vector<unsigned>{*c.sent})) << c.what;
        else
            EXPECT_TRUE(parent.notes.empty()) << c.what;
    }
}

TEST_F(StripInput, ADoubleClickSelectsTheVisibleRange) {
    auto nav = make();
    press(nav.get(), Qt::LeftButton, 400, kWorkY);
    release(nav.get(), Qt::LeftButton, 400, kWorkY);
    // Qt delivers the second press of a double click as this event in place of a normal press,
    // which is why no press() comes before it. The first click has already sent its cursor
    // notification, so the test looks up the selection by id.
    mouse(nav.get(), QEvent::MouseButtonDblClick, Qt::LeftButton, 400, kWorkY);
    release(nav.get(), Qt::LeftButton, 400, kWorkY);
    const auto sel = parent.last(res::kMsgSetSelection);
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->first, 1000);
    EXPECT_EQ(sel->second, 1829);
}

// What a menu showed when it was opened.
struct Shown {
    std::string title;
    std::vector<std::pair<int, bool>> checked, enabled;
};

TEST_F(StripInput, TheWorkAreaMenuMarksAutoScanAndSchemeAndGreysOutsideTheSelection) {
    // Selection 1100 to 1200 covers columns 135 to 235. Column 185 is frame 1150, inside; column
    // 400 is frame 1365, outside; column 140 is frame 1105, inside but close to the edge, where
    // the click must still open the menu.
    struct Case {
        const char* what;
        bool dark;
        intptr_t autoScan;
        int x;
        bool inside;
    } cases[] = {
        {"dark, auto scan off, in the selection", true, 0, 185, true},
        {"light, auto scan on, outside", false, 1, 400, false},
        {"just right of the start is inside", true, 1, 140, true},
    };
    for (const Case& c : cases) {
        auto nav = make();
        nav->setColourScheme(c.dark ? platform::rgb(0, 0, 0) : platform::rgb(255, 255, 255), c.dark,
                             false);
        ASSERT_TRUE(nav->setSelection(1100, 1200));
        parent.autoScan = c.autoScan;
        parent.notes.clear();
        // Stays empty if the responder is never called, so the ASSERT after the click tells a menu
        // that did not open from one with wrong marks.
        std::optional<Shown> shown;
        platform::setMenuResponder([&](const platform::PopupMenu& m) {
            shown = Shown{m.title()};
            for (int id :
                 {res::kCmdAutoFftScan, res::kCmdBackgroundBlack, res::kCmdBackgroundWhite})
                shown->checked.push_back({id, m.isChecked(id)});
            for (int id : {res::kCmdAutoFftScan, res::kCmdFftScan, res::kCmdZoomSelection})
                shown->enabled.push_back({id, m.isEnabled(id)});
            // Zero chooses no command, so the only notification left is the question about auto
            // scan that opening the menu asks.
            return 0;
        });
        rightClick(nav.get(), c.x, kWorkY);
        ASSERT_TRUE(shown) << c.what;
        EXPECT_EQ(shown->title, "MenuWave");
        EXPECT_EQ(nav->menuKind(), WaveNav::kMenuWorkArea);
        EXPECT_EQ(parent.ids(), (std::vector<unsigned>{res::kMsgQueryAutoScan})) << c.what;
        using P = std::pair<int, bool>;
        EXPECT_EQ(shown->checked, (std::vector<P>{{res::kCmdAutoFftScan, c.autoScan != 0},
                                                  {res::kCmdBackgroundBlack, c.dark},
                                                  {res::kCmdBackgroundWhite, !c.dark}}))
            << c.what;
        // The single scan and the zoom act on the selection under the pointer and are grey outside
        // it. The auto-scan switch stays available everywhere.
        EXPECT_EQ(shown->enabled, (std::vector<P>{{res::kCmdAutoFftScan, true},
                                                  {res::kCmdFftScan, c.inside},
                                                  {res::kCmdZoomSelection, c.inside}}))
            << c.what;
    }
}

TEST_F(StripInput, TheAxisMenusMarkTheirScaleAndGreyZoomFullWhileRecording) {
    // The order matters: an item's index is the scale number the strip uses, so a marked index can
    // be compared with the scale directly. 16-bit decibels, for example, are index 2 and scale 2.
    const int ampItems[] = {res::kCmdScaleLinear, res::kCmdDb8Bit, res::kCmdDb16Bit,
                            res::kCmdDb32Bit, res::kCmdDbNoReference};
    const int timeItems[] = {res::kCmdTimeScaleSamples, res::kCmdTimeScaleClock,
                             res::kCmdTimeScaleMs};
    struct Case {
        bool live;
        int32_t ampScale;   // index into ampItems is the scale
        int32_t timeScale;  // index into timeItems is the scale
    } cases[] = {{false, 0, 0}, {false, 1, 1}, {false, 2, 2}, {false, 3, 0},
                 {false, 4, 1}, {true, 0, 0},  {true, 0, 2}};
    for (const Case& c : cases) {
        auto nav = make(0, true, c.live);
        // A new strip is expected to start with scale 0 on both axes, so the zero cases set
        // nothing and check the initial marks.
        if (c.ampScale) ASSERT_TRUE(nav->setAmplitudeScale(c.ampScale));
        if (c.timeScale) ASSERT_TRUE(nav->setTimeScale(c.timeScale));
        std::vector<int> marked;
        bool zoomFull = false;
        std::string title;
        // One responder serves both axis menus and tells them apart by title. It clears marked
        // each time, so the marks of the amplitude menu do not leak into the check of the time
        // menu.
        platform::setMenuResponder([&](const platform::PopupMenu& m) {
            title = m.title();
            marked.clear();
            const bool amplitude = title == "MenuWaveV";
            const std::span<const int> items =
                amplitude ? std::span<const int>(ampItems) : std::span<const int>(timeItems);
            // Collects every marked item instead of testing only the expected one, so a second
            // mark left on an old scale fails the comparison.
            for (size_t i = 0; i < items.size(); ++i)
                if (m.isChecked(items[i])) marked.push_back(int(i));
            zoomFull = m.isEnabled(amplitude ? res::kCmdAmpZoomFull : res::kCmdTimeZoomFull);
            return 0;
        });
        rightClick(nav.get(), kAmpAxisX, 200);
        EXPECT_EQ(title, "MenuWaveV");
        EXPECT_EQ(nav->menuKind(), WaveNav::kMenuAmplitudeAxis);
        EXPECT_EQ(marked, (std::vector<int>{c.ampScale})) << "exactly one amplitude scale";
        EXPECT_EQ(zoomFull, !c.live);
        title.clear();
        rightClick(nav.get(), 300, kTimeAxisY);
        EXPECT_EQ(title, "MenuWaveS");
        EXPECT_EQ(nav->menuKind(), WaveNav::kMenuTimeAxis);
        EXPECT_EQ(marked, (std::vector<int>{c.timeScale})) << "exactly one time scale";
        EXPECT_EQ(zoomFull, !c.live);
    }
}

TEST_F(StripInput, EachMenuCommandSendsItsNotification) {
    enum Where { kWork, kTime, kAmplitude };
    // first and second are the plain parameters of the notification. Deselect shows as a selection
    // of 1100 to 1100, folded onto its start, and full amplitude zoom is sent as kMsgAmpFit, not
    // under a zoom name.
    struct Row {
        Where where;
        int command;
        unsigned message;
        intptr_t first, second;
    } rows[] = {
        {kWork, res::kCmdSelectAllFile, res::kMsgSetSelection, 0, kFrames - 1},
        {kWork, res::kCmdSelectAllView, res::kMsgSetSelection, 1000, 1829},
        {kWork, res::kCmdDeselect, res::kMsgSetSelection, 1100, 1100},
        {kWork, res::kCmdFftScan, res::kMsgScan, 1100, 1200},
        {kWork, res::kCmdAutoFftScan, res::kMsgToggleAutoScan, 1100, 1200},
        {kWork, res::kCmdZoomSelection, res::kMsgSetTimeRange, 1100, 1200},
        {kWork, res::kCmdBackgroundBlack, res::kMsgColourScheme, 1, 0},
        {kWork, res::kCmdBackgroundWhite, res::kMsgColourScheme, 0, 0},
        {kTime, res::kCmdTimeZoomIn, res::kMsgTimeZoomIn, 0, 0},
        {kTime, res::kCmdTimeZoomOut, res::kMsgTimeZoomOut, 0, 0},
        {kTime, res::kCmdTimeZoomFull, res::kMsgTimeZoomFull, 0, 0},
        {kTime, res::kCmdTimeScaleClock, res::kMsgTimeScale, 1, 0},
        {kTime, res::kCmdTimeScaleMs, res::kMsgTimeScale, 2, 0},
        {kTime, res::kCmdTimeScaleSamples, res::kMsgTimeScale, 0, 0},
        {kAmplitude, res::kCmdAmpZoomIn, res::kMsgAmpZoomIn, 0, 0},
        {kAmplitude, res::kCmdAmpZoomOut, res::kMsgAmpZoomOut, 0, 0},
        {kAmplitude, res::kCmdAmpZoomFull, res::kMsgAmpFit, 0, 0},
        {kAmplitude, res::kCmdScaleLinear, res::kMsgAmplitudeScale, 0, 0},
        {kAmplitude, res::kCmdDbNoReference, res::kMsgAmplitudeScale, 4, 0},
        {kAmplitude, res::kCmdDb8Bit, res::kMsgAmplitudeScale, 1, 0},
        {kAmplitude, res::kCmdDb16Bit, res::kMsgAmplitudeScale, 2, 0},
        {kAmplitude, res::kCmdDb32Bit, res::kMsgAmplitudeScale, 3, 0},
    };
    auto nav = make();
    ASSERT_TRUE(nav->setSelection(1100, 1200));
    // Every row expects the selection 1100 to 1200, so nothing the strip sends may be applied back
    // to it.
    parent.follow = nullptr;
    for (const Row& r : rows) {
        parent.notes.clear();
        // Returning a command stands for the user choosing it, so the notification is sent within
        // the right click below.
        platform::setMenuResponder([&](const platform::PopupMenu&) { return r.command; });
        if (r.where == kWork)
            rightClick(nav.get(), 185, kWorkY);
        else if (r.where == kTime)
            rightClick(nav.get(), 300, kTimeAxisY);
        else
            rightClick(nav.get(), kAmpAxisX, 200);
        ASSERT_FALSE(parent.notes.empty()) << r.command;
        // The last note, not the first: opening the work-area menu already sent its question about
        // auto scan.
        const Note& n = parent.notes.back();
        EXPECT_EQ(n.id, r.message) << r.command;
        EXPECT_EQ(n.first, r.first) << r.command;
        EXPECT_EQ(n.second, r.second) << r.command;
    }
    platform::setMenuResponder({});
    // A command of another menu than the one opened last does nothing.
    struct Stray {
        Where opened;
        int command;
    } strays[] = {{kTime, res::kCmdSelectAllFile},
                  {kTime, res::kCmdAmpZoomIn},
                  {kAmplitude, res::kCmdTimeZoomFull},
                  {kWork, res::kCmdDb8Bit},
                  {kAmplitude, res::kCmdBackgroundBlack}};
    for (const Stray& s : strays) {
        platform::setMenuResponder([](const platform::PopupMenu&) { return 0; });
        if (s.opened == kWork)
            rightClick(nav.get(), 185, kWorkY);
        else if (s.opened == kTime)
            rightClick(nav.get(), 300, kTimeAxisY);
        else
            rightClick(nav.get(), kAmpAxisX, 200);
        parent.notes.clear();
        EXPECT_FALSE(nav->onMenuCommand(s.command)) << s.command;
        EXPECT_TRUE(parent.notes.empty()) << s.command;
    }
    // With no menu opened there is no kind to match, so even a valid work-area command is refused.
    auto fresh = make();
    EXPECT_FALSE(fresh->onMenuCommand(res::kCmdSelectAllFile)) << "no menu opened yet";
}

TEST_F(StripInput, AutoScrollTakesTheFirstFreeTimerAndGivesUpPastTheLast) {
    // The strip tries 100 ids, 1564 to 1663. With 99 taken it gets the last one, 1563 + 100 =
    // 1663; with all 100 taken it goes without a timer and scrollTimerId() stays 0.
    struct Case {
        unsigned taken;  // ids from 1564 already running on the strip
        unsigned expected;
    } cases[] = {{0, 1564}, {1, 1565}, {99, 1663}, {100, 0}};
    for (const Case& c : cases) {
        auto nav = make();
        // The interval is long enough that these timers only occupy their ids and never fire
        // during the test.
        for (unsigned id = 0; id < c.taken; ++id)
            nav->setWindowTimer(res::kTimerStripScrollFirst + id, 1000000);
        std::vector<std::string> lines;
        setTraceSink([&](std::string_view l) { lines.emplace_back(l); });
        press(nav.get(), Qt::LeftButton, 300, kWorkY);
        // With the button held, leaving the strip is what starts the timer. The pan goes on even
        // when no timer is free, and the release still ends it.
        move(nav.get(), Qt::LeftButton, -9, kWorkY);  // left of the strip
        EXPECT_EQ(nav->scrollTimerId(), c.expected) << c.taken;
        // The failure shows only in the trace. The text is compared whole, line end included, so
        // changing the message means changing it here too.
        if (c.expected == 0) {
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "[OnMove] Creazione del Timer per l'Auto-Scroll Fallita\n"),
                      lines.end());
        } else {
            EXPECT_TRUE(nav->windowTimerRunning(c.expected));
            // One tick: the pointer 9 pixels left of the strip pans by -4.
            parent.notes.clear();
            // Taken after the drag out of the strip, so that only the tick's own effect is
            // measured. The tick pans by -4 pixels, which moves the view 4 frames later at one
            // pixel a frame.
            const ChannelRecord before = nav->record();
            // The tick is sent by hand, so the test neither waits for real time nor depends on how
            // many ticks would have come in.
            nav->sendMessage(platform::kTimerMessage, intptr_t(c.expected));
            const auto pan = parent.last(res::kMsgPanOthers);
            ASSERT_TRUE(pan);
            EXPECT_EQ(unpackPanNotice(pan->first).dx, -4);
            EXPECT_EQ(pan->a, 0.0);
            EXPECT_EQ(nav->record().viewStart, before.viewStart + 4);
            // Another timer's tick is not the strip's.
            parent.notes.clear();
            nav->sendMessage(platform::kTimerMessage, intptr_t(c.expected + 1));
            EXPECT_TRUE(parent.notes.empty());
        }
        release(nav.get(), Qt::LeftButton, -9, kWorkY);
        // The sink refers to lines, which ends with this pass of the loop.
        setTraceSink(nullptr);
        EXPECT_EQ(nav->scrollTimerId(), 0u);
        // The id is both forgotten and stopped. A timer left running would keep its id taken for
        // the next pan.
        if (c.expected) EXPECT_FALSE(nav->windowTimerRunning(c.expected));
        EXPECT_EQ(parent.last(res::kMsgPanEnd).has_value(), true);
    }
}

TEST_F(StripInput, ButtonsLookPressedAndSendTheirActionOnRelease) {
    // For button 0 the first value sent is the strip's index; for button 2 it is 1 although the
    // strip is 0, so it must not be read as an index there. No value means the release must send
    // nothing.
    struct Case {
        const char* what;
        int strip;
        int button;
        int releaseDx;  // where the release lands, from the press
        std::optional<std::pair<intptr_t, intptr_t>> sent;
    } cases[] = {
        {"button 0 of strip 0", 0, 0, 0, std::pair<intptr_t, intptr_t>{0, 0}},
        {"button 0 of strip 1", 1, 0, 0, std::pair<intptr_t, intptr_t>{1, 0}},
        {"button 2 minimise", 0, 2, 0, std::pair<intptr_t, intptr_t>{1, 2}},
        {"released off the button", 0, 0, -40, std::nullopt},
    };
    for (const Case& c : cases) {
        // Strip 1 is made without the time axis, which only the first strip carries here.
        auto nav = make(c.strip, c.strip == 0);
        parent.notes.clear();
        // A reference into the strip's own buttons, so the state read after the press and after
        // the release is the current one.
        const StripButton& b = nav->buttons()[c.button];
        ASSERT_TRUE(b.visible) << c.what;
        const int x = (b.rect.left + b.rect.right) / 2, y = (b.rect.top + b.rect.bottom) / 2;
        // The outer edge's top left turns from the raised to the pressed look.
        const int px = b.rect.left, py = b.rect.top;
        const platform::Colour up = nav->backSurface().pixel(px, py);
        press(nav.get(), Qt::LeftButton, x, y);
        EXPECT_EQ(b.state & kButtonPressed, kButtonPressed) << c.what;
        EXPECT_NE(nav->backSurface().pixel(px, py), up) << c.what;
        EXPECT_EQ(nav->screen().pixel(px, py), nav->backSurface().pixel(px, py))
            << c.what << ": copied to the window";
        // For the last case this drags 40 pixels off the button. The press began on a button, so
        // the move neither pans nor moves the cursor; the release only restores the raised look.
        move(nav.get(), Qt::LeftButton, x + c.releaseDx, y);
        release(nav.get(), Qt::LeftButton, x + c.releaseDx, y);
        EXPECT_EQ(b.state & kButtonPressed, 0) << c.what;
        EXPECT_EQ(nav->backSurface().pixel(px, py), up) << c.what;
        if (c.sent) {
            ASSERT_EQ(parent.ids(), (std::vector<unsigned>{res::kMsgStripButton})) << c.what;
            EXPECT_EQ(parent.notes[0].first, c.sent->first) << c.what;
            EXPECT_EQ(parent.notes[0].second, c.sent->second) << c.what;
        } else {
            EXPECT_TRUE(parent.notes.empty()) << c.what;
        }
    }
}

TEST_F(StripInput, TheHoverReadOutShowsOnASamplePointOfACloseZoom) {
    auto nav = make();
    // 829 columns over 82 frames are about 10.1 pixels a frame, wide enough apart for single
    // sample points to be hit.
    ASSERT_TRUE(nav->setTimeRange(1000, 1082, true));  // about 10 pixels a frame
    const CurveMapping map = CurveMapping::of(nav->record(), nav->workArea());
    const int64_t f = 1040;
    int y = 0;
    ASSERT_TRUE(map.yOf(sampleAt(int(f)), &y));
    const int x = map.xOf(f);
    std::vector<std::string> lines;
    setTraceSink([&](std::string_view l) { lines.emplace_back(l); });
    // One pixel off the point in both directions, so the hit must allow a small distance and still
    // name frame 1040 in the trace.
    move(nav.get(), Qt::NoButton, x + 1, y - 1);
    setTraceSink(nullptr);
    ASSERT_NE(nav->readOut(), nullptr);
    EXPECT_TRUE(nav->readOut()->isShown());
    EXPECT_EQ(platform::currentCursorKind(), platform::CursorKind::Cross);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Posizione X: Cur=1040 \n"), lines.end());
    // Same column but 39 rows further up: being over the right frame is not enough. The read-out
    // is hidden but kept, so readOut() is still valid to call.
    move(nav.get(), Qt::NoButton, x + 1, y - 40);
    EXPECT_FALSE(nav->readOut()->isShown()) << "off the point";
    EXPECT_EQ(platform::currentCursorKind(), platform::CursorKind::Arrow);

    // Zoomed out to a pixel a frame there is no read-out.
    auto wide = make();
    const CurveMapping wideMap = CurveMapping::of(wide->record(), wide->workArea());
    ASSERT_TRUE(wideMap.yOf(sampleAt(1040), &y));
    // The pointer is exactly on the sample here, so only the zoom can be the reason that no
    // read-out was created.
    move(wide.get(), Qt::NoButton, wideMap.xOf(1040), y);
    EXPECT_EQ(wide->readOut(), nullptr);
}

// A 24-bit file's sample points lie where their values on the 16-bit scale
// put them (value / 256, the fraction kept): the read-out shows there.
TEST_F(StripInput, TheHoverReadOutOfA24BitFileReadsOnThe16BitScale) {
    // Closed before the file is rewritten. The member must get the new stream afterwards, as
    // TearDown closes whatever it holds; if reopening fails it is null and TearDown leaves it
    // alone.
    std::fclose(file);
    fixtures::WavLayout w;
    w.channels = 1;
    w.bits = 24;
    // Each 16-bit value is scaled by 256 and given half a step more. Frame 1040 becomes -6000 *
    // 256 + 128 = -1535872, stored as its low three bytes, which reads back as -5999.5 on the
    // 16-bit scale.
    for (int k = 0; k < kFrames; ++k)
        fixtures::putLe(w.data, uint32_t(int32_t(sampleAt(k)) * 256 + 128), 3);
    fixtures::writeWavLayout(path, w);
    file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    record.file = file;  // the stream reopened on the new file
    // Three bytes a frame make 132300 bytes a second and 12000 bytes of data. All this has to be
    // in place before make(), which attaches the strip to the record.
    wav = WavInfo{1, 1, 44100, 132300, 3, 24, 44, 3 * kFrames};
    record.dataEnd = 44 + 3 * kFrames - 1;
    auto nav = make();
    ASSERT_TRUE(nav->setTimeRange(1000, 1082, true));
    const CurveMapping map = CurveMapping::of(nav->record(), nav->workArea());
    const int64_t f = 1040;
    int y = 0;
    // The half is the fraction described above. Without it the test would look for the point of
    // the 16-bit sample and not of the value stored in this file.
    ASSERT_TRUE(map.yOf(sampleAt(int(f)) + 0.5, &y));
    const int x = map.xOf(f);
    std::vector<std::string> lines;
    setTraceSink([&](std::string_view l) { lines.emplace_back(l); });
    move(nav.get(), Qt::NoButton, x + 1, y - 1);
    setTraceSink(nullptr);
    ASSERT_NE(nav->readOut(), nullptr);
    EXPECT_TRUE(nav->readOut()->isShown());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Posizione X: Cur=1040 \n"), lines.end());
    move(nav.get(), Qt::NoButton, x + 1, y - 40);
    EXPECT_FALSE(nav->readOut()->isShown()) << "off the point";
    EXPECT_EQ(platform::currentCursorKind(), platform::CursorKind::Arrow);
}

TEST_F(StripInput, ALeftPressTakesTheFocus) {
    auto nav = make();
    std::vector<std::string> lines;
    setTraceSink([&](std::string_view l) { lines.emplace_back(l); });
    press(nav.get(), Qt::LeftButton, 300, kWorkY);
    release(nav.get(), Qt::LeftButton, 300, kWorkY);
    setTraceSink(nullptr);
    // At least two, as later steps may trace more. The first two are fixed in order: the focus is
    // taken before the press itself is handled.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "SetFocus WaveNav [0]\n");
    EXPECT_EQ(lines[1], "MouseDown WaveNAv [0]\n");
    EXPECT_EQ(parent.focusWidget(), nav.get());
}

}  // namespace

namespace {

TEST_F(StripInput, TheCursorBandsClickOrDragTheCursor) {
    struct Move {
        int x, y;
    };
    // The release has its own place because it need not be where the last move ended. In the
    // 9-pixel case it returns to the press point and must still not count as a click. A click sets
    // the cursor where the release lands: column 305 gives 1270.
    struct Case {
        const char* what;
        Move press;
        std::vector<Move> moves;
        Move release;
        std::vector<std::pair<unsigned, intptr_t>> sent;  // message, first
    } cases[] = {
        {"a click in the top band", {300, 4}, {}, {300, 4}, {{res::kMsgSetCursor, 1265}}},
        {"a release 5 pixels on still clicks",
         {300, 4},
         {{305, 4}},
         {305, 4},
         {{res::kMsgSetCursor, 1270}}},
        {"a 9-pixel move cancels the click", {300, 4}, {{309, 4}}, {300, 4}, {}},
        {"below the time axis, off the markers, a click",
         {236, 390},
         {},
         {236, 390},
         {{res::kMsgSetCursor, 1201}}},
        {"the top marker drags the cursor",
         {236, 4},
         {{300, 4}, {900, 4}},
         {900, 4},
         {{res::kMsgDragCursor, 1265}, {res::kMsgSetCursor, 1829}}},
        {"and so does the bottom marker",
         {233, 395},
         {{250, 395}},
         {250, 395},
         {{res::kMsgDragCursor, 1215}, {res::kMsgSetCursor, 1215}}},
    };
    for (const Case& c : cases) {
        auto nav = make();
        // Done before the notes are cleared, so that nothing from the setup counts. The marker at
        // column 235 is what the presses at 236 and 233 grab, while row 390 lies beside the bottom
        // marker and gives a click.
        ASSERT_TRUE(nav->setCursor(1200, false, true));  // column 235
        parent.notes.clear();
        press(nav.get(), Qt::LeftButton, c.press.x, c.press.y);
        for (const Move& m : c.moves) move(nav.get(), Qt::LeftButton, m.x, m.y);
        release(nav.get(), Qt::LeftButton, c.release.x, c.release.y);
        std::vector<std::pair<unsigned, intptr_t>> got;
        for (const Note& n : parent.notes) got.push_back({n.id, n.first});
        EXPECT_EQ(got, c.sent) << c.what;
    }
}

TEST_F(StripInput, TheResizeCursorShowsNearASelectionEdge) {
    auto nav = make();
    ASSERT_TRUE(nav->setSelection(1100, 1200));  // columns 135 and 235
    // An edge is caught up to 4 pixels away: 139 is 135 + 4 and 231 is 235 - 4. At 228, 7 pixels
    // away, it is not. The positions between the edges check that the arrow comes back.
    const struct {
        int x;
        platform::CursorKind cursor;
    } steps[] = {{400, platform::CursorKind::Arrow},
                 {139, platform::CursorKind::SizeWE},
                 {300, platform::CursorKind::Arrow},
                 {231, platform::CursorKind::SizeWE},
                 {228, platform::CursorKind::Arrow}};
    for (const auto& s : steps) {
        move(nav.get(), Qt::NoButton, s.x, kWorkY);
        EXPECT_EQ(platform::currentCursorKind(), s.cursor) << s.x;
    }
}

}  // namespace
