// The editor's keys while a view has the focus, the wheel over the work
// area, and the keys written beside the context menus' items.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QWheelEvent>
#include <functional>
#include <string>
#include <vector>

#include "platform/Menu.h"
#include "resources/MessagePayloads.h"
#include "resources/ResourceIds.h"
#include "tests/editor/ShownFile.h"
#include "wavenav/ViewSteps.h"

namespace {

constexpr int kFrames = 10000;  // frames 0 ... 9999

struct State {
    int64_t viewStart, viewEnd, cursor, selectionEnd;
    bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& o, const State& s) {
    return o << "view " << s.viewStart << ":" << s.viewEnd << " selection " << s.cursor << ":"
             << s.selectionEnd;
}

class EditorKeys : public ShownFile {
protected:
    void SetUp() override {
        ShownFile::SetUp();
        showFile(2, kFrames);
        last = stripAt(0).record().lastFrame;
    }
    // A new editor with the file shown: its strips keep no rest of a notch.
    void fresh() {
        plugIn.reset();
        plugIn = host.makePlugIn();
        dialog = &plugIn->editorDialog();
        coordinator = dialog->coordinator();
        showFile(2, kFrames);
    }
    // A right click at a point of a strip (its own coordinates).
    void rightClick(trw::WaveNav& s, QPoint at) {
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, QPointF(at), QPointF(s.mapToGlobal(at)), Qt::RightButton,
                          t == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton,
                          Qt::NoModifier);
            QApplication::sendEvent(&s, &e);
        }
    }
    void TearDown() override {
        platform::setMenuResponder(nullptr);
        ShownFile::TearDown();
    }

    State state() {
        return {coordinator->viewStart(), coordinator->viewEnd(), coordinator->selectionStart(),
                coordinator->selectionEnd()};
    }
    // The view 1000 ... 3000 (a fifth of the file), a cursor or selection.
    // Sent as the host sends them, so that the rows follow.
    void start(int64_t cursor, int64_t selectionEnd) {
        send(trw::msg::SetTimeRange{1000, 3000}.packed());
        send(trw::msg::SetSelection{cursor, selectionEnd}.packed());
        ASSERT_EQ(state(), (State{1000, 3000, cursor, selectionEnd}));
    }
    void send(const trw::msg::Packed& m) { dialog->sendMessage(m.id, m.w, m.l); }
    // A key as the keyboard gives it: to the focus widget, on to its
    // parents while nobody takes it.
    void key(QWidget* target, int k, Qt::KeyboardModifiers mods = Qt::NoModifier,
             const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, k, mods, text);
        QApplication::sendEvent(target, &release);
    }
    // A wheel turn over a strip at x of its work area's middle row.
    void wheel(int x, QPoint angle, Qt::KeyboardModifiers mods) {
        trw::WaveNav& s = stripAt(0);
        const QPointF at(x, (s.workArea().y0 + s.workArea().y1) / 2);
        QWheelEvent e(at, s.mapToGlobal(at), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(&s, &e);
    }
    // The frame a click at column x picks.
    int64_t frameAt(int x) {
        return trw::frameIntAt(stripAt(0).workArea(), stripAt(0).record(), x);
    }
    int64_t last = 0;
};

// Every key, from the view 1000 ... 3000, with the state it leaves. The keys
// that menu items also give leave what those items leave.
TEST_F(EditorKeys, EachKeyOfTheViewsMovesTheViewOrTheSelection) {
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    struct Case {
        const char* name;
        int64_t cursor, selectionEnd;  // before the key
        int key;
        Qt::KeyboardModifiers mods;
        std::function<State(int64_t last, int64_t fileLast)> want;
    } cases[] = {
        {"Home: the file's start, same width", 2000, 2000, Qt::Key_Home, none,
         [](int64_t, int64_t) {
             return State{0, 2000, 2000, 2000};
         }},
        {"End: the file's end, same width", 2000, 2000, Qt::Key_End, none,
         [](int64_t l, int64_t) {
             return State{l - 2000, l, 2000, 2000};
         }},
        {"Right: a tenth of the view later", 2000, 2000, Qt::Key_Right, none,
         [](int64_t, int64_t) {
             return State{1200, 3200, 2000, 2000};
         }},
        {"Left: a tenth of the view earlier", 2000, 2000, Qt::Key_Left, none,
         [](int64_t, int64_t) {
             return State{800, 2800, 2000, 2000};
         }},
        {"keypad Left is Left", 2000, 2000, Qt::Key_Left, Qt::KeypadModifier,
         [](int64_t, int64_t) {
             return State{800, 2800, 2000, 2000};
         }},
        {"Ctrl++ around the cursor in the middle", 2000, 2000, Qt::Key_Plus, ctrl,
         [](int64_t, int64_t) {
             return State{1200, 2800, 2000, 2000};
         }},
        {"Ctrl+= (the plus key unshifted) zooms in too", 2000, 2000, Qt::Key_Equal, ctrl,
         [](int64_t, int64_t) {
             return State{1200, 2800, 2000, 2000};
         }},
        {"Ctrl++ keeps a cursor a quarter in at a quarter", 1500, 1500, Qt::Key_Plus, ctrl,
         [](int64_t, int64_t) {
             return State{1100, 2700, 1500, 1500};
         }},
        {"Ctrl+- keeps a cursor a quarter in at a quarter", 1500, 1500, Qt::Key_Minus, ctrl,
         [](int64_t, int64_t) {
             return State{875, 3375, 1500, 1500};
         }},
        {"Ctrl++ brings a cursor outside the view to the middle", 6000, 6000, Qt::Key_Plus, ctrl,
         [](int64_t, int64_t) {
             return State{5200, 6800, 6000, 6000};
         }},
        {"Ctrl+A: the whole file selected", 2000, 2000, Qt::Key_A, ctrl,
         [](int64_t, int64_t f) {
             return State{1000, 3000, 0, f};
         }},
        {"Escape: the selection empties at the cursor", 1500, 2500, Qt::Key_Escape, none,
         [](int64_t, int64_t) {
             return State{1000, 3000, 1500, 1500};
         }},
        {"F: the whole file shown", 2000, 2000, Qt::Key_F, none,
         [](int64_t l, int64_t) {
             return State{0, l, 2000, 2000};
         }},
        {"Z: the selection shown", 1500, 2500, Qt::Key_Z, none,
         [](int64_t, int64_t) {
             return State{1500, 2500, 1500, 2500};
         }},
        {"Z without a selection does nothing", 2000, 2000, Qt::Key_Z, none,
         [](int64_t, int64_t) {
             return State{1000, 3000, 2000, 2000};
         }},
        {"Shift+Home is not Home", 2000, 2000, Qt::Key_Home, Qt::ShiftModifier,
         [](int64_t, int64_t) {
             return State{1000, 3000, 2000, 2000};
         }},
        {"A without Ctrl selects nothing", 2000, 2000, Qt::Key_A, none,
         [](int64_t, int64_t) {
             return State{1000, 3000, 2000, 2000};
         }},
        {"Ctrl+F is not F", 2000, 2000, Qt::Key_F, ctrl,
         [](int64_t, int64_t) {
             return State{1000, 3000, 2000, 2000};
         }},
    };
    const int64_t fileLast = stripAt(0).fileLastFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.cursor, c.selectionEnd);
        if (HasFatalFailure()) return;
        stripAt(1).setFocus();
        key(&stripAt(1), c.key, c.mods);
        EXPECT_EQ(state(), c.want(last, fileLast));
        // The View and Selection rows follow the views.
        EXPECT_EQ(dialog->controlText(res::kViewStart), std::to_string(state().viewStart));
    }
}

// Home at the start, End at the end, Left and Right against the ends and
// zooms against the narrowest view stop there, as the menus' zooms do.
TEST_F(EditorKeys, KeysStopAtTheFilesEndsAndTheNarrowestView) {
    struct Case {
        const char* name;
        int64_t viewStart, viewEnd;
        int key;
        Qt::KeyboardModifiers mods;
        int times;
        std::function<std::pair<int64_t, int64_t>(int64_t last)> want;
    } cases[] = {
        {"Home at the start", 0, 2000, Qt::Key_Home, Qt::NoModifier, 1,
         [](int64_t) {
             return std::pair<int64_t, int64_t>{0, 2000};
         }},
        {"End at the end", 5000, 9999, Qt::Key_End, Qt::NoModifier, 1,
         [](int64_t l) {
             return std::pair<int64_t, int64_t>{l - 4999, l};
         }},
        {"Left at the start", 0, 2000, Qt::Key_Left, Qt::NoModifier, 1,
         [](int64_t) {
             return std::pair<int64_t, int64_t>{0, 2000};
         }},
        {"Left near the start", 100, 2100, Qt::Key_Left, Qt::NoModifier, 1,
         [](int64_t) {
             return std::pair<int64_t, int64_t>{0, 2000};
         }},
        {"Right near the end", 7900, 9900, Qt::Key_Right, Qt::NoModifier, 1,
         [](int64_t l) {
             return std::pair<int64_t, int64_t>{l - 2000, l};
         }},
        {"Ctrl++ ten times stops at 24 frames", 1000, 1100, Qt::Key_Plus, Qt::ControlModifier, 10,
         [](int64_t) {
             return std::pair<int64_t, int64_t>{1038, 1062};
         }},
        {"Ctrl+- ten times shows the whole file", 1000, 3000, Qt::Key_Minus, Qt::ControlModifier,
         10,
         [](int64_t l) {
             return std::pair<int64_t, int64_t>{0, l};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(trw::msg::SetTimeRange{c.viewStart, std::min(c.viewEnd, last)}.packed());
        send(trw::msg::SetSelection{1050, 1050}.packed());
        stripAt(0).setFocus();
        for (int i = 0; i < c.times; ++i) key(&stripAt(0), c.key, c.mods);
        const auto [start, end] = c.want(last);
        EXPECT_EQ(coordinator->viewStart(), start);
        EXPECT_EQ(coordinator->viewEnd(), end);
    }
}

// Ctrl+A, Escape, F and Z leave exactly what their menu items leave, from
// the same state.
TEST_F(EditorKeys, MenuKeysLeaveWhatTheirItemsLeave) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int command;
        bool timeAxis;  // the item is the time axis's, else the work area's
    } cases[] = {
        {Qt::Key_A, Qt::ControlModifier, res::kCmdSelectAllFile, false},
        {Qt::Key_Escape, Qt::NoModifier, res::kCmdDeselect, false},
        {Qt::Key_F, Qt::NoModifier, res::kCmdTimeZoomFull, true},
        {Qt::Key_Z, Qt::NoModifier, res::kCmdZoomSelection, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        start(1500, 2500);
        stripAt(0).setFocus();
        key(&stripAt(0), c.key, c.mods);
        const State byKey = state();

        start(1500, 2500);
        platform::setMenuResponder([&](const platform::PopupMenu&) { return c.command; });
        // A right click inside the selection, or on the time axis of the
        // last strip.
        trw::WaveNav& s = c.timeAxis ? stripAt(coordinator->stripCount() - 1) : stripAt(0);
        const trw::WorkArea& w = s.workArea();
        const int x = c.timeAxis ? w.x0 + 50
                                 : int(trw::xOfFrame(w, trw::FrameRange::whole(s.record()), 2000));
        const int y = c.timeAxis ? w.y1 + 10 : (w.y0 + w.y1) / 2;
        rightClick(s, QPoint(x, y));
        platform::setMenuResponder(nullptr);
        EXPECT_EQ(state(), byKey);
        EXPECT_NE(byKey, (State{1000, 3000, 1500, 2500})) << "the key did nothing";
    }
}

// With the focus in a field the keys are the field's: Home, End, the arrows
// and Ctrl+A edit its text, Escape puts back what it showed; the views stay.
TEST_F(EditorKeys, AFieldWithTheFocusKeepsItsKeys) {
    start(1500, 2500);
    auto* field = dialog->controlAs<QLineEdit>(res::kViewStart);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    ASSERT_EQ(dialog->focusWidget(), field);
    const State before = state();
    for (int k : {Qt::Key_Home, Qt::Key_End, Qt::Key_Left, Qt::Key_Right}) {
        field->setCursorPosition(2);
        key(field, k);
        EXPECT_EQ(state(), before) << k;
    }
    key(field, Qt::Key_Home);
    EXPECT_EQ(field->cursorPosition(), 0);
    key(field, Qt::Key_End);
    EXPECT_EQ(field->cursorPosition(), field->text().size());
    key(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), field->text());
    EXPECT_EQ(state(), before);
    for (int k : {Qt::Key_F, Qt::Key_Z}) {
        key(field, k, Qt::NoModifier, QString(QChar(k)).toLower());
        EXPECT_EQ(state(), before) << k;
    }
    // Typed text: Escape puts the field back and keeps the selection.
    field->setText("12345");
    key(field, Qt::Key_Escape);
    EXPECT_EQ(field->text().toStdString(), std::to_string(before.viewStart));
    EXPECT_EQ(state(), before);
}

// Escape with the views' focus deselects and leaves the editor open.
TEST_F(EditorKeys, EscapeDeselectsAndKeepsTheEditorOpen) {
    dialog->show();
    start(1500, 2500);
    stripAt(0).setFocus();
    key(&stripAt(0), Qt::Key_Escape);
    EXPECT_EQ(state(), (State{1000, 3000, 1500, 1500}));
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
}

// Ctrl+wheel zooms around the frame under the pointer, which stays under
// it; Shift+wheel and a horizontal wheel pan a tenth of the view a notch;
// the plain wheel does nothing; half notches add up.
TEST_F(EditorKeys, TheWheelOverTheWorkArea) {
    const trw::WorkArea w = stripAt(0).workArea();
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    struct Case {
        const char* name;
        std::vector<QPoint> turns;  // angle deltas, one event each
        Qt::KeyboardModifiers mods;
        int64_t wantStart, wantEnd;  // -1: zoomed, checked by the pointer's frame
        double wantWidthFactor = 0;
    } cases[] = {
        {"plain wheel: nothing", {{0, 120}, {0, -240}}, Qt::NoModifier, 1000, 3000},
        {"Shift+wheel forward: earlier", {{0, 120}}, shift, 800, 2800},
        {"Shift+wheel back twice: later", {{0, -120}, {0, -120}}, shift, 1400, 3400},
        {"horizontal wheel left: earlier", {{120, 0}}, Qt::NoModifier, 800, 2800},
        {"horizontal wheel right: later", {{-120, 0}}, Qt::NoModifier, 1200, 3200},
        {"a half notch pans nothing", {{0, 60}}, shift, 1000, 3000},
        {"two half notches pan once", {{0, 60}, {0, 60}}, shift, 800, 2800},
        {"a half notch back drops the rest", {{0, 60}, {0, -60}, {0, 60}}, shift, 1000, 3000},
        {"Ctrl+wheel forward: zoom in", {{0, 120}}, ctrl, -1, -1, 0.8},
        {"Ctrl+wheel back: zoom out", {{0, -120}}, ctrl, -1, -1, 1.25},
        {"Ctrl, a half notch: nothing", {{0, 60}}, ctrl, 1000, 3000},
        {"Ctrl, four quarter notches: one step in",
         {{0, 30}, {0, 30}, {0, 30}, {0, 30}},
         ctrl,
         -1,
         -1,
         0.8},
        {"Ctrl+Shift: nothing", {{0, 120}}, ctrl | shift, 1000, 3000},
    };
    for (const Case& c : cases) {
        // The pointer's place matters to a zoom: near both sides and between.
        const std::vector<int> xs =
            c.wantStart >= 0 ? std::vector<int>{w.x0 + w.width() / 3}
                             : std::vector<int>{w.x0 + 3, w.x0 + w.width() / 3, w.x1 - 2};
        for (int x : xs) {
            SCOPED_TRACE(std::string(c.name) + " at x " + std::to_string(x));
            fresh();
            start(2000, 2000);
            const int64_t under = frameAt(x);
            for (const QPoint& t : c.turns) wheel(x, t, c.mods);
            if (c.wantStart >= 0) {
                EXPECT_EQ(coordinator->viewStart(), c.wantStart);
                EXPECT_EQ(coordinator->viewEnd(), c.wantEnd);
            } else {
                EXPECT_EQ(coordinator->viewEnd() - coordinator->viewStart(),
                          int64_t(2000 * c.wantWidthFactor + 0.5));
                EXPECT_EQ(frameAt(x), under) << "the frame under the pointer moved";
            }
            // Every strip shows the new range, and the View row too.
            EXPECT_EQ(stripAt(1).record().viewStart, coordinator->viewStart());
            EXPECT_EQ(dialog->controlText(res::kViewStart),
                      std::to_string(coordinator->viewStart()));
        }
    }
}

// The wheel over the time axis zooms around the middle with any keys, as
// it always did.
TEST_F(EditorKeys, TheWheelOverTheTimeAxisKeepsItsZoom) {
    trw::WaveNav& s = stripAt(coordinator->stripCount() - 1);
    const trw::WorkArea& w = s.workArea();
    for (const Qt::KeyboardModifiers m :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        start(2000, 2000);
        const QPointF at(w.x0 + 20, w.y1 + 10);
        QWheelEvent e(at, s.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, m,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&s, &e);
        EXPECT_EQ(coordinator->viewStart(), 1200);
        EXPECT_EQ(coordinator->viewEnd(), 2801);
    }
}

// The keys stand beside their items; the items' own texts are unchanged.
TEST_F(EditorKeys, TheMenusShowTheKeysBesideTheirItems) {
    struct Case {
        int menu;
        const char* item;
        const char* keys;  // "" for none
    } cases[] = {
        {res::kMenuWave, "Select All File", "Ctrl+A"},
        {res::kMenuWave, "Select All View", ""},
        {res::kMenuWave, "Deselect", "Esc"},
        {res::kMenuWave, "FFT Scan", ""},
        {res::kMenuWave, "Zoom Selection", "Z"},
        {res::kMenuWaveS, "Zoom In", "Ctrl++"},
        {res::kMenuWaveS, "Zoom Out", "Ctrl+-"},
        {res::kMenuWaveS, "Zoom Full", "F"},
        {res::kMenuWaveV, "Zoom In", ""},
        {res::kMenuWaveV, "Zoom Full", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        std::string text, keys, shown;
        bool found = false;
        platform::setMenuResponder([&](const platform::PopupMenu& m) {
            for (int i = 0; i < m.itemCount(); ++i)
                if (m.itemText(i) == c.item) {
                    found = true;
                    keys = m.itemShortcut(i);
                    for (QAction* a : m.qmenu()->actions())
                        if (a->data().toInt() == m.itemId(i)) shown = a->text().toStdString();
                }
            return 0;
        });
        trw::WaveNav& s =
            c.menu == res::kMenuWave ? stripAt(0) : stripAt(coordinator->stripCount() - 1);
        const trw::WorkArea& w = s.workArea();
        const QPoint local = c.menu == res::kMenuWave    ? QPoint(w.x0 + 40, (w.y0 + w.y1) / 2)
                             : c.menu == res::kMenuWaveS ? QPoint(w.x0 + 40, w.y1 + 10)
                                                         : QPoint(w.x0 - 10, (w.y0 + w.y1) / 2);
        rightClick(s, local);
        platform::setMenuResponder(nullptr);
        ASSERT_TRUE(found);
        EXPECT_EQ(keys, c.keys);
        // Qt draws what follows a tab as the item's shortcut.
        EXPECT_EQ(shown, *c.keys ? std::string(c.item) + "\t" + c.keys : std::string(c.item));
    }
}

}  // namespace
