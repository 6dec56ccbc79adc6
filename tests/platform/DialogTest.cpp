/*
 * Builds dialogs from one shared template and checks the Qt widgets, notifications and results
 * that come out. The tests send Qt events or call the control helpers, and a recording subclass
 * stores what reaches its handlers, so that order and number can be compared exactly. Changes made
 * from code must leave no record, while user input must. The modal tests end their loop by a
 * posted message whose argument becomes the dialog's result.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <thread>

#include "platform/Dialog.h"
#include "tests/TestSupport.h"

using namespace platform;

namespace {

constexpr uint32_t V = kWsVisible | kWsChild;
// Positions and sizes are in template units, which the dialog scales to pixels. Control 108 is the
// one entry without the visible style, and it is also disabled; the tests look controls up by the
// ids given here.
const std::array kControls = {
    ControlTemplate{100, ControlKind::Button, "Push", 8, 16, 40, 16, V | kBsPushButton},
    ControlTemplate{101, ControlKind::Button, "Check", 8, 40, 40, 10, V | kBsAutoCheckBox},
    ControlTemplate{102, ControlKind::Edit, "", 60, 16, 40, 12, V | kWsBorder},
    ControlTemplate{103, ControlKind::Edit, "", 60, 40, 40, 12,
                    V | kWsBorder | kEsNumber | kEsRight},
    ControlTemplate{104, ControlKind::Static, "Left", 8, 60, 40, 8, V | kSsLeft | kWsBorder},
    ControlTemplate{105, ControlKind::Static, "Centre", 60, 60, 40, 8, V | kSsCenter},
    ControlTemplate{106, ControlKind::ComboBox, "", 110, 16, 50, 100, V | kCbsDropDownList},
    ControlTemplate{107, ControlKind::ProgressBar, "", 110, 40, 60, 10, V | kPbsSmooth},
    ControlTemplate{108, ControlKind::Button, "Hidden", 8, 80, 40, 16,
                    kWsChild | kWsDisabled | kBsPushButton},
};
const DialogTemplate kTemplate{
    900, "Caption", "MS Sans Serif", 8, 200, 120, kWsPopup | kWsCaption | kWsSysMenu, kControls};

// Records each notification in arrival order and otherwise does as little as possible, so a test
// sees what the base class calls. Commands go to one list and keys, OK, cancel and close to
// another, so order can be compared only within each list.
class Probe : public Dialog {
public:
    Probe() : Dialog(kTemplate) {}
    std::vector<std::pair<int, int>> commands;
    std::vector<std::string> events;
    int initCount = 0;
    bool closeAllowed = true;

protected:
    bool onInitDialog() override {
        ++initCount;
        return true;
    }
    void onCommand(int id, int code) override { commands.push_back({id, code}); }
    void onEnter(int id) override { events.push_back("enter " + std::to_string(id)); }
    void onEscape(int id) override { events.push_back("escape " + std::to_string(id)); }
    // Does not end the dialog, which is why Enter leaves it open in the key test.
    void onOK() override { events.push_back("ok"); }
    void onCancel() override {
        events.push_back("cancel");
        // With closeAllowed false the cancel is recorded but the dialog stays up, which separates
        // the request from the closing.
        if (closeAllowed) endDialog(kIdCancel);
    }
    void onClose() override {
        events.push_back("close");
        // The base handling is what goes on to call onCancel(); without this call the close box
        // would record "close" alone and the dialog would not end.
        Dialog::onClose();
    }
    // Runs for messages sent with postMessage(). For 32888 the first argument is taken as the
    // dialog's result, so posting (32888, kIdOk) makes doModal() return kIdOk.
    intptr_t onMessage(unsigned id, intptr_t w, intptr_t) override {
        if (id == 32888) endDialog(int(w));
        return 0;
    }
};

TEST(DialogTemplate, ControlsGetTheirIdsKindsAndPixelRectangles) {
    Probe d;
    ASSERT_TRUE(d.create());
    EXPECT_EQ(d.initCount, 1);
    EXPECT_FALSE(d.isVisible()) << "a modeless dialog is created hidden";
    EXPECT_EQ(d.windowTitle(), "Caption");
    // One unit is 1.5 pixels across and 1.625 down here: 200 * 1.5 = 300 and 120 * 1.625 = 195.
    EXPECT_EQ(d.size(), QSize(300, 195));

    struct Case {
        int id;
        const char* className;
        QRect rect;
    } cases[] = {
        {100, "QPushButton", QRect(12, 26, 60, 26)},   {101, "QCheckBox", QRect(12, 65, 60, 16)},
        {102, "QLineEdit", QRect(90, 26, 60, 19)},     {104, "QLabel", QRect(12, 97, 60, 13)},
        {107, "QProgressBar", QRect(165, 65, 90, 16)},
    };
    for (const Case& c : cases) {
        // Fractions of a pixel are dropped in the expected rectangles: control 102 is 12 units
        // high, 12 * 1.625 = 19.5, giving 19, and control 104 starts at 60 * 1.625 = 97.5, giving
        // 97.
        QWidget* w = d.control(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_EQ(w->objectName(), QString::number(c.id));
        EXPECT_STREQ(w->metaObject()->className(), c.className) << c.id;
        EXPECT_EQ(w->geometry(), c.rect) << c.id;
    }
    // The combo box is compared in x and width only, 110 * 1.5 = 165 and 50 * 1.5 = 75; its height
    // of 100 units is not checked.
    EXPECT_EQ(d.control(106)->x(), 165);
    EXPECT_EQ(d.control(106)->width(), 75);
    EXPECT_EQ(d.control(999), nullptr);

    // isVisibleTo() tells whether the control would show if the dialog did. Plain isVisible()
    // would be false for every control, as the dialog itself is still hidden.
    EXPECT_FALSE(d.control(108)->isVisibleTo(&d)) << "no visible style: hidden";
    EXPECT_FALSE(d.controlEnabled(108));
    EXPECT_TRUE(d.control(100)->isVisibleTo(&d));
    EXPECT_TRUE(d.controlEnabled(100));
}

TEST(DialogTemplate, EditAndStaticStyles) {
    Probe d;
    d.create();
    auto* digits = d.controlAs<QLineEdit>(103);
    ASSERT_NE(digits, nullptr);
    EXPECT_TRUE(digits->alignment() & Qt::AlignRight);
    digits->setMaxLength(7);
    digits->setFocus();
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1");
    // sendEvent() delivers at once, so the text can be read straight after. The "a" goes first and
    // must leave nothing behind.
    QApplication::sendEvent(digits, &a);
    QApplication::sendEvent(digits, &one);
    EXPECT_EQ(digits->text(), "1") << "digits only";

    EXPECT_EQ(d.controlAs<QLabel>(104)->frameShape(), QFrame::Box);
    EXPECT_TRUE(d.controlAs<QLabel>(105)->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(d.controlAs<QLabel>(104)->alignment() & Qt::AlignLeft);

    d.setControlText(102, "abc");
    EXPECT_EQ(d.controlText(102), "abc");
    // The second argument limits the length of the text returned.
    EXPECT_EQ(d.controlText(102, 2), "ab");
    d.setControlText(104, "new");
    EXPECT_EQ(d.controlText(104), "new");
}

TEST(DialogControls, ComboItemDataAndUserSelectionNotifies) {
    Probe d;
    d.create();
    auto* c = d.controlAs<QComboBox>(106);
    comboAdd(c, "None", 0);
    comboAdd(c, "Hann", 2);
    // Inserting at 0 moves the others down, so the order is First (0x100), None (0), Hann (2).
    // That is why data 2 is found at index 2.
    comboInsert(c, 0, "First", 0x100);
    EXPECT_EQ(comboItemData(c, 0), 0x100);
    EXPECT_EQ(comboItemData(c, 2), 2);
    EXPECT_EQ(comboFindData(c, 2), 2);
    EXPECT_EQ(comboFindData(c, 77), -1);
    // An index past the end answers -1, as does a search that finds nothing.
    EXPECT_EQ(comboItemData(c, 9), -1);

    comboSelect(c, 1);
    EXPECT_EQ(comboSelectedData(c), 0);
    EXPECT_TRUE(d.commands.empty()) << "selecting from code notifies nobody";

    d.show();
    c->setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Down moves from index 1 to 2, whose data is 2. Coming from the keyboard, it counts as the
    // user's choice and sends one command.
    QApplication::sendEvent(c, &down);
    EXPECT_EQ(comboSelectedData(c), 2);
    ASSERT_EQ(d.commands.size(), 1u);
    EXPECT_EQ(d.commands[0], std::make_pair(106, int(kCbnSelChange)));
}

TEST(DialogControls, ClicksAndLostFocusNotify) {
    Probe d;
    d.create();
    d.show();
    d.controlAs<QPushButton>(100)->click();
    d.controlAs<QCheckBox>(101)->click();
    EXPECT_TRUE(d.isChecked(101));
    d.setChecked(101, false);  // from code: no notification
    EXPECT_FALSE(d.isChecked(101));

    d.control(102)->setFocus();
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // The focus loss is sent by hand, so the test does not depend on the window system moving the
    // focus.
    QApplication::sendEvent(d.control(102), &out);

    std::vector<std::pair<int, int>> expected = {
        {100, kBnClicked}, {101, kBnClicked}, {102, kEnKillFocus}};
    // The whole list is compared, so a stray command from setChecked() or setFocus() would fail
    // here too.
    EXPECT_EQ(d.commands, expected);

    auto* bar = d.controlAs<QProgressBar>(107);
    bar->setRange(10, 20);
    bar->setValue(15);
    EXPECT_EQ(bar->value(), 15);
}

TEST(DialogKeys, EnterEscapeAndTheCloseBox) {
    Probe d;
    d.closeAllowed = false;
    d.create();
    d.show();
    d.control(102)->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(d.control(102), &enter);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape goes to the dialog, not to the edit, yet "escape 102" is expected: the id comes from
    // the focus, not from the event's receiver.
    QApplication::sendEvent(&d, &escape);
    // Each key names the control that has the focus first.
    std::vector<std::string> expected = {"enter 102", "ok", "escape 102", "cancel"};
    EXPECT_EQ(d.events, expected);
    EXPECT_TRUE(d.isVisible()) << "the handlers decide; neither key closes by itself";

    d.events.clear();
    d.closeAllowed = true;
    d.close();
    expected = {"close", "cancel"};
    EXPECT_EQ(d.events, expected);
    EXPECT_FALSE(d.isVisible()) << "endDialog hides a modeless dialog";
    EXPECT_NE(d.control(100), nullptr) << "it keeps existing";
}

TEST(DialogModal, AWorkersPostedMessageEndsTheModalLoop) {
    Probe d;
    std::thread worker;
    // The timer fires only once doModal() runs its event loop, so the worker cannot post before
    // there is a loop to end.
    QTimer::singleShot(0, [&] {
        worker = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            d.postMessage(32888, kIdOk);
        });
    });
    // create() was not called, so doModal() must do the set-up itself; initCount shows it happens
    // once.
    EXPECT_EQ(d.doModal(), kIdOk);
    // The loop ends only through the worker's message, so the thread has been started by now. It
    // must be joined before its std::thread is destroyed, or the program terminates.
    worker.join();
    EXPECT_EQ(d.initCount, 1);
    EXPECT_FALSE(d.isVisible());
}

// A dialog whose loop has ended runs on while its worker has not: what the
// events of that wait do (a request the editor holds back while a dialog
// runs) still sees it running.
TEST(DialogModal, ADialogRunsUntilItsWorkerHasEnded) {
    QWidget parent;
    Probe d;
    // Passing the flags keeps the dialog a window of its own; setParent() with the parent alone
    // would turn it into an embedded child. The dialog is declared after the parent, so it is
    // destroyed first and the parent never tries to delete it.
    d.setParent(&parent, d.windowFlags());
    bool workerDone = false;
    std::vector<bool> seenWhileWaiting;
    QTimer::singleShot(0, [&] { d.postMessage(32888, kIdOk); });
    // Fires about 30 ms in, well after the message that ends the loop, so it looks at the dialog
    // while only the worker is being waited for.
    QTimer::singleShot(30, &parent, [&] {
        seenWhileWaiting.push_back(dialogRunsWithin(&parent));
        workerDone = true;
    });
    EXPECT_FALSE(dialogRunsWithin(&parent));
    // The result set by endDialog() is kept through the wait and returned once the predicate
    // holds.
    EXPECT_EQ(d.doModalUntil([&] { return workerDone; }), kIdOk);
    EXPECT_EQ(seenWhileWaiting, std::vector<bool>{true}) << "the loop ended before the worker";
    EXPECT_FALSE(d.running());
    EXPECT_FALSE(dialogRunsWithin(&parent));
}

}  // namespace
