/*
 * Exercises the window layer on top of Qt: its message queue, sends between threads, timers, mouse
 * events, capture, cursors and drawing. Most tests act on a Recorder, whose overridden handlers
 * log what reaches them, and then compare the log with what was posted or sent. The test's own
 * thread is the window thread, so a posted message stays queued until the test pumps the event
 * loop. Worker threads are used to show which calls block and where the handler then runs, and
 * they are joined before their results are compared.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/Window.h"
#include "tests/TestSupport.h"

using platform::Message;
using testing_support::pumpFor;
using testing_support::pumpUntil;

namespace {

// The logs have no lock. They can be read from the test body because the handlers run on the
// window thread, even for a worker's send.
class Recorder : public platform::Window {
public:
    std::vector<Message> handled;
    std::vector<unsigned> ticks;
    std::vector<std::pair<std::string, platform::MouseEvent>> mouse;
    // Left empty, onMessage replies with id + w + l, so a reply shows that all three values got
    // through: 100, 2 and 3 give 105.
    std::function<intptr_t(unsigned, intptr_t, intptr_t)> handler;

protected:
    intptr_t onMessage(unsigned id, intptr_t w, intptr_t l) override {
        handled.push_back({id, w, l});
        return handler ? handler(id, w, l) : intptr_t(id) + w + l;
    }
    void onTimer(unsigned id) override { ticks.push_back(id); }
    void onLeftDown(const platform::MouseEvent& m) override { mouse.push_back({"ldown", m}); }
    void onLeftUp(const platform::MouseEvent& m) override { mouse.push_back({"lup", m}); }
    void onLeftDoubleClick(const platform::MouseEvent& m) override { mouse.push_back({"ldbl", m}); }
    void onRightDown(const platform::MouseEvent& m) override { mouse.push_back({"rdown", m}); }
    void onRightUp(const platform::MouseEvent& m) override { mouse.push_back({"rup", m}); }
    void onMouseMove(const platform::MouseEvent& m) override { mouse.push_back({"move", m}); }
    void onWheel(const platform::MouseEvent& m) override { mouse.push_back({"wheel", m}); }
};

TEST(WindowMessages, PostedMessagesAreHandledInOrder) {
    Recorder w;
    // Sends ids 32801 to 32805 with wParam 1 to 5 and lParam -1 to -5, so a swapped parameter
    // shows up as well as a wrong order.
    for (unsigned id = 1; id <= 5; ++id) w.postMessage(32800 + id, id, -intptr_t(id));
    EXPECT_TRUE(w.handled.empty()) << "posting never handles at once";
    ASSERT_TRUE(pumpUntil([&] { return w.handled.size() == 5; }));
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(w.handled[i].id, 32801 + i);
        EXPECT_EQ(w.handled[i].wParam, intptr_t(i + 1));
        EXPECT_EQ(w.handled[i].lParam, -intptr_t(i + 1));
    }
}

// The queue starts as (10,1), (20,2), (10,3), (10,4), (30,5), written as number and wParam. Number
// 10 is interleaved with others so that a removal by number has something to skip.
TEST(WindowMessages, PeekLeavesAndRemoveTakesOnlyTheNamedNumber) {
    Recorder w;
    w.postMessage(10, 1);
    w.postMessage(20, 2);
    w.postMessage(10, 3);
    w.postMessage(10, 4);
    w.postMessage(30, 5);

    Message m;
    ASSERT_TRUE(w.peekMessage(10, &m));
    EXPECT_EQ(m.wParam, 1) << "the oldest one";
    EXPECT_TRUE(w.peekMessage(10)) << "peeking removed nothing";
    EXPECT_FALSE(w.peekMessage(99));

    Message last;
    // The limit of 2 takes the messages with wParam 1 and 3, and last receives the second of them.
    // The messages with 2, 4 and 5 stay behind in their old order.
    EXPECT_EQ(w.removeMessages(10, 2, &last), 2);
    EXPECT_EQ(last.wParam, 3);
    ASSERT_TRUE(pumpUntil([&] { return w.handled.size() == 3; }));
    // pumpUntil stops as soon as three are handled, so this extra pumping gives a message that
    // should have been removed the chance to arrive and fail the count.
    pumpFor(std::chrono::milliseconds(20));
    ASSERT_EQ(w.handled.size(), 3u);
    EXPECT_EQ(w.handled[0].wParam, 2);
    EXPECT_EQ(w.handled[1].wParam, 4);
    EXPECT_EQ(w.handled[2].wParam, 5);
}

TEST(WindowMessages, SendOnTheWindowThreadIsHandledAtOnce) {
    Recorder w;
    w.postMessage(1);
    EXPECT_EQ(w.sendMessage(100, 2, 3), 105);
    ASSERT_EQ(w.handled.size(), 1u) << "the send went before the waiting post";
    EXPECT_EQ(w.handled[0].id, 100u);
}

TEST(WindowMessages, PostFromAWorkerArrives) {
    Recorder w;
    std::thread t([&] {
        for (int i = 0; i < 100; ++i) w.postMessage(7, i);
    });
    // The join comes before any pumping, so it also shows that posting does not wait for the
    // window thread; if it did, this line would hang.
    t.join();
    ASSERT_TRUE(pumpUntil([&] { return w.handled.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(w.handled[i].wParam, i);
}

TEST(WindowMessages, SendFromAWorkerWaitsForTheWindowThread) {
    Recorder w;
    // Atomic because the window thread polls it while the worker runs. The plain result is read
    // only after the join, which orders the two threads.
    std::atomic<bool> returned{false};
    intptr_t result = 0;
    Qt::HANDLE handlerThread = nullptr;
    w.handler = [&](unsigned, intptr_t a, intptr_t b) {
        handlerThread = QThread::currentThreadId();
        return a * b;
    };
    std::thread t([&] {
        result = w.sendMessage(5, 6, 7);
        returned = true;
    });
    // Not handled until the window thread runs its loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Sleeping processes no events, so the send must still be blocked here. The pumping below runs
    // the handler, which returns 6 * 7 = 42 to the worker.
    EXPECT_FALSE(returned);
    ASSERT_TRUE(pumpUntil([&] { return returned.load(); }));
    t.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(handlerThread, QThread::currentThreadId());
}

TEST(WindowMessages, ASendFromAWorkerSurvivesANestedModalLoop) {
    // A worker reports by sends while the window thread sits in a modal
    // dialog; the last posted message ends the dialog.
    Recorder w;
    QDialog modal;
    int progress = 0;
    w.handler = [&](unsigned id, intptr_t a, intptr_t) -> intptr_t {
        if (id == 1) progress = int(a);
        if (id == 2) modal.done(1);
        return 0;
    };
    std::thread worker;
    // The zero timer fires only once an event loop runs, here the one inside modal.exec(), so the
    // worker's sends have to be served by the nested loop.
    QTimer::singleShot(0, [&] {
        worker = std::thread([&] {
            // Each send returns only after it is handled, so progress has reached 50 before
            // message 2 is posted and closes the dialog with result 1.
            for (int i = 1; i <= 50; ++i) w.sendMessage(1, i);
            w.postMessage(2);
        });
    });
    EXPECT_EQ(modal.exec(), 1);
    worker.join();
    EXPECT_EQ(progress, 50);
}

TEST(WindowMessages, AWaitingSenderIsReleasedWhenTheWindowGoes) {
    // On the heap so that the test can destroy the window while the worker is still blocked in its
    // send.
    auto* w = new Recorder;
    std::atomic<bool> returned{false};
    std::thread t([&] {
        w->sendMessage(1);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // No events were pumped, so nothing but the destruction can release the sender. Without that
    // release the join below would hang.
    delete w;  // the send was never handled
    t.join();
    EXPECT_TRUE(returned);
}

TEST(WindowTimers, TicksDoNotPileUpWhileTheThreadIsBusy) {
    Recorder w;
    w.setWindowTimer(9110, 1);
    pumpFor(std::chrono::milliseconds(5));
    // Busy: the timer fires many times but only one tick may wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    QCoreApplication::sendPostedEvents();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        EXPECT_LE(w.messageQueue().waiting(), 1);
    }
    w.killWindowTimer(9110);
    size_t before = w.ticks.size();
    pumpFor(std::chrono::milliseconds(30));
    // Killing a timer does not take back a tick already queued, hence the allowance of one.
    EXPECT_LE(w.ticks.size(), before + 1) << "no ticks after the kill but one already waiting";
    for (unsigned id : w.ticks) EXPECT_EQ(id, 9110u);
}

TEST(WindowTimers, OneMillisecondTimersTickUntilKilled) {
    Recorder w;
    w.setWindowTimer(1564, 1);
    EXPECT_TRUE(w.windowTimerRunning(1564));
    ASSERT_TRUE(pumpUntil([&] { return w.ticks.size() >= 5; }));
    w.killWindowTimer(1564);
    EXPECT_FALSE(w.windowTimerRunning(1564));
    // Clears any tick still queued, which is why the count below can be compared exactly rather
    // than with a margin of one.
    w.removeMessages(platform::kTimerMessage, 500);
    size_t before = w.ticks.size();
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(w.ticks.size(), before);
}

TEST(WindowTimers, KillingKeepsAWaitingTickUntilRemoved) {
    Recorder w;
    // Simulate the tick the timer posts, then kill the timer.
    w.setWindowTimer(2001, 100);
    // Posting the tick by hand makes the test independent of when the 100 ms timer fires. The
    // timer's id travels as wParam and comes out in onTimer.
    w.postMessage(platform::kTimerMessage, 2001);
    w.killWindowTimer(2001);
    EXPECT_TRUE(w.timerTickWaiting(2001));
    // The query matches the timer's id, not merely the presence of some waiting tick.
    EXPECT_FALSE(w.timerTickWaiting(2000));
    ASSERT_TRUE(pumpUntil([&] { return !w.ticks.empty(); }));
    EXPECT_EQ(w.ticks[0], 2001u);
}

// Builds any of the button and move events, not just presses. The global point is offset by (1000,
// 2000), so a handler given global instead of client coordinates fails: (10, 20) becomes (1010,
// 2020). The state is the set of buttons held after the event, so a release passes none.
QMouseEvent press(QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons state,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return QMouseEvent(t, QPointF(p), QPointF(p + QPoint(1000, 2000)), b, state, mods);
}

TEST(WindowMouse, HandlersGetClientPointKeysAndWheelDelta) {
    Recorder w;
    w.resize(200, 100);
    // sendEvent delivers before it returns, so the temporary event lives long enough and no
    // pumping is needed.
    auto send = [&](QEvent&& e) { QApplication::sendEvent(&w, &e); };
    send(press(QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton, Qt::LeftButton,
               Qt::ShiftModifier));
    send(press(QEvent::MouseMove, {11, 21}, Qt::NoButton, Qt::LeftButton));
    send(press(QEvent::MouseButtonRelease, {12, 22}, Qt::LeftButton, Qt::NoButton));
    send(press(QEvent::MouseButtonDblClick, {13, 23}, Qt::LeftButton, Qt::LeftButton));
    send(press(QEvent::MouseButtonPress, {14, 24}, Qt::RightButton, Qt::RightButton,
               Qt::ControlModifier));
    send(press(QEvent::MouseButtonRelease, {15, 25}, Qt::RightButton, Qt::NoButton));
    QWheelEvent wheel(QPointF(16, 26), QPointF(1016, 2026), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    send(std::move(wheel));

    // One row per event sent, in the same order. Both releases expect no keys, because the
    // released button is no longer part of the state.
    struct Expect {
        const char* what;
        int x, y;
        unsigned keys;
    } expected[] = {
        {"ldown", 10, 20, platform::kMouseLeft | platform::kMouseShift},
        {"move", 11, 21, platform::kMouseLeft},
        {"lup", 12, 22, 0},
        {"ldbl", 13, 23, platform::kMouseLeft},
        {"rdown", 14, 24, platform::kMouseRight | platform::kMouseControl},
        {"rup", 15, 25, 0},
        {"wheel", 16, 26, 0},
    };
    ASSERT_EQ(w.mouse.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(w.mouse[i].first, expected[i].what);
        EXPECT_EQ(w.mouse[i].second.x, expected[i].x) << i;
        EXPECT_EQ(w.mouse[i].second.y, expected[i].y) << i;
        EXPECT_EQ(w.mouse[i].second.keys, expected[i].keys) << i;
    }
    EXPECT_EQ(w.mouse.back().second.wheelDelta, -120);
    // The last event sent was the wheel, whose global point is (16 + 1000, 26 + 2000).
    EXPECT_EQ(platform::pointerPosition(), (platform::Point{1016, 2026}));
}

TEST(WindowMouse, CaptureAndCursors) {
    Recorder a, b;
    a.captureMouse();
    EXPECT_TRUE(a.hasCapture());
    EXPECT_FALSE(b.hasCapture());
    // Taken without a release by the first window, to show that the capture moves over.
    b.captureMouse();
    EXPECT_FALSE(a.hasCapture()) << "one window holds the capture";
    b.releaseCapture();
    EXPECT_EQ(platform::WindowT<QWidget>::capturingWindow(), nullptr);

    struct Case {
        platform::CursorKind kind;
        Qt::CursorShape shape;
    } cases[] = {{platform::CursorKind::SizeNS, Qt::SizeVerCursor},
                 {platform::CursorKind::SizeWE, Qt::SizeHorCursor},
                 {platform::CursorKind::Cross, Qt::CrossCursor},
                 {platform::CursorKind::Arrow, Qt::ArrowCursor}};
    // Each kind is checked twice: as the layer's current kind and as the Qt shape set on the
    // widget.
    for (const Case& c : cases) {
        a.showCursor(c.kind);
        EXPECT_EQ(platform::currentCursorKind(), c.kind);
        EXPECT_EQ(a.cursor().shape(), c.shape);
    }
}

// Fills its whole surface with blue, so a single pixel of a grab tells whether onPaint ran.
class Painter : public platform::Window {
protected:
    bool onPaint(platform::Surface& s) override {
        s.fillSolid(s.bounds(), platform::rgb(0, 0, 255));
        return true;
    }
};

TEST(WindowScreen, CopiesToTheWindowAndPaintingShowOnScreen) {
    Recorder w;
    w.resize(40, 30);
    platform::Surface memory(10, 10);
    memory.fillSolid(memory.bounds(), platform::rgb(255, 0, 0));
    // A 5 by 5 piece placed at (20, 10) covers x 20 to 24 and y 10 to 14. So (24, 14) is its last
    // pixel and (25, 15) lies just outside, although the source is red all over.
    w.copyToWindow(memory, platform::Rect{0, 0, 5, 5}, 20, 10);
    EXPECT_EQ(w.screen().pixel(20, 10), platform::rgb(255, 0, 0));
    EXPECT_EQ(w.screen().pixel(24, 14), platform::rgb(255, 0, 0));
    EXPECT_NE(w.screen().pixel(25, 15), platform::rgb(255, 0, 0));
    QImage shot = w.grab().toImage();
    // The mask drops the alpha byte and leaves red, green and blue.
    EXPECT_EQ(shot.pixel(22, 12) & 0xFFFFFF, 0xFF0000u) << "the grabbed window shows the copy";

    Painter p;
    p.resize(20, 20);
    QImage painted = p.grab().toImage();
    EXPECT_EQ(painted.pixel(5, 5) & 0xFFFFFF, 0x0000FFu);
}

}  // namespace
