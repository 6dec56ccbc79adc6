// Pop-up menus: structure from a template, check marks and greying by id,
// run-time edits, and tracking through the responder and through QMenu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "platform/Menu.h"

using platform::MenuItemTemplate;
using platform::MenuTemplate;
using platform::PopupMenu;

namespace {

constexpr MenuItemTemplate kSubItems[] = {
    {MenuItemTemplate::Command, "Deep", 201},
    {MenuItemTemplate::Command, "Deeper", 202},
};

// Positions count separators and submenus too: One is 0, the separator 2, Sub 3 and Three 4. Both
// the separator and the submenu have id 0 here, but itemId() reports 0 for the first and -1 for
// the second.
constexpr MenuItemTemplate kItems[] = {
    {MenuItemTemplate::Command, "One", 101},   {MenuItemTemplate::Command, "A & B", 102},
    {MenuItemTemplate::Separator, "", 0},      {MenuItemTemplate::Popup, "Sub", 0, kSubItems},
    {MenuItemTemplate::Command, "Three", 103},
};

constexpr MenuItemTemplate kSecondItems[] = {
    {MenuItemTemplate::Command, "Other", 301},
};

// A PopupMenu is built from one entry of this bar, the first unless a position is given, and takes
// its title from that entry.
constexpr MenuItemTemplate kBar[] = {
    {MenuItemTemplate::Popup, "First", 0, kItems},
    {MenuItemTemplate::Popup, "Second", 0, kSecondItems},
};

constexpr MenuTemplate kMenu{500, kBar};

class MenuTest : public ::testing::Test {
protected:
    // The responder is shared by all menus, not held by one. Left in place it would answer for
    // later tests that need the real QMenu, and its lambda may refer to locals of a test that has
    // ended.
    void TearDown() override { platform::setMenuResponder({}); }
};

TEST_F(MenuTest, LoadsThePopupAtItsPosition) {
    PopupMenu menu(kMenu);
    EXPECT_EQ(menu.title(), "First");
    ASSERT_EQ(menu.itemCount(), 5);

    struct Row {
        int id;
        const char* text;
    };
    // An id of -1 marks the submenu row, and the loop uses it to decide where subMenu() must be
    // non-null.
    const Row rows[] = {{101, "One"}, {102, "A & B"}, {0, ""}, {-1, "Sub"}, {103, "Three"}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(menu.itemId(i), rows[i].id);
        EXPECT_EQ(menu.itemText(i), rows[i].text);
        EXPECT_EQ(menu.subMenu(i) != nullptr, rows[i].id == -1);
    }

    PopupMenu* sub = menu.subMenu(3);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->title(), "Sub");
    ASSERT_EQ(sub->itemCount(), 2);
    EXPECT_EQ(sub->itemId(1), 202);
    EXPECT_EQ(sub->itemText(1), "Deeper");

    PopupMenu second(kMenu, 1);
    EXPECT_EQ(second.title(), "Second");
    EXPECT_EQ(second.itemCount(), 1);
    EXPECT_EQ(second.itemId(0), 301);
    EXPECT_FALSE(second.hasItem(101));
}

// The doubling is for the QAction alone; itemText(1) still gives "A & B" with a single ampersand.
TEST_F(MenuTest, AmpersandIsShownLiterally) {
    PopupMenu menu(kMenu);
    // Qt would take a single "&" as a mnemonic marker and hide it.
    EXPECT_EQ(menu.qmenu()->actions()[1]->text().toStdString(), "A && B");
}

TEST_F(MenuTest, ChecksAndGreysByIdIncludingSubmenus) {
    PopupMenu menu(kMenu);
    // 101 and 103 lie in the popup itself, 201 and 202 in its submenu, so each call on the outer
    // menu has to search below it as well. A true result from checkItem() or enableItem() means
    // the id was found, not that the mark is set.
    for (int id : {101, 103, 201, 202}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(menu.hasItem(id));
        EXPECT_FALSE(menu.isChecked(id));
        EXPECT_TRUE(menu.isEnabled(id));

        EXPECT_TRUE(menu.checkItem(id, true));
        EXPECT_TRUE(menu.isChecked(id));
        EXPECT_TRUE(menu.enableItem(id, false));
        EXPECT_FALSE(menu.isEnabled(id));

        EXPECT_TRUE(menu.checkItem(id, false));
        EXPECT_FALSE(menu.isChecked(id));
        EXPECT_TRUE(menu.enableItem(id, true));
        EXPECT_TRUE(menu.isEnabled(id));
    }
    // Only the item named changes.
    menu.checkItem(201, true);
    EXPECT_FALSE(menu.isChecked(202));
    EXPECT_FALSE(menu.isChecked(101));
    // The submenu and its parent answer from the same state, so a mark set through one is seen
    // through the other.
    EXPECT_TRUE(menu.subMenu(3)->isChecked(201));

    // Separators, submenus and absent ids are no commands.
    for (int id : {0, -1, 999, 301}) {
        // 0 and -1 are what itemId() reports for separators and submenus, so passing such a value
        // back must not match them. 301 exists, but only in the second popup.
        SCOPED_TRACE(id);
        EXPECT_FALSE(menu.hasItem(id));
        EXPECT_FALSE(menu.checkItem(id, true));
        EXPECT_FALSE(menu.enableItem(id, false));
        EXPECT_FALSE(menu.isChecked(id));
        EXPECT_FALSE(menu.isEnabled(id));
    }
}

TEST_F(MenuTest, RemovesAndAppendsAtRunTime) {
    PopupMenu menu(kMenu);
    // With five items the valid positions are 0 to 4; anything else is refused and removes
    // nothing.
    EXPECT_FALSE(menu.removeItemAt(5));
    EXPECT_FALSE(menu.removeItemAt(-1));

    // Removing a submenu takes its commands along, and later items move up: 103 goes from position
    // 4 to 3.
    ASSERT_TRUE(menu.removeItemAt(3));  // the submenu
    EXPECT_FALSE(menu.hasItem(201));
    EXPECT_EQ(menu.itemCount(), 4);
    EXPECT_EQ(menu.itemId(3), 103);
    EXPECT_EQ(menu.subMenu(3), nullptr);

    ASSERT_TRUE(menu.removeItemAt(0));
    EXPECT_FALSE(menu.hasItem(101));
    EXPECT_EQ(menu.itemId(0), 102);

    // Three items are left (102, the separator, 103), so the appended ones land at 3, 4 and 5. An
    // item is unmarked unless the third argument says otherwise.
    menu.appendItem(401, "Channel 1", true);
    menu.appendItem(402, "Channel 2");
    menu.appendSeparator();
    ASSERT_EQ(menu.itemCount(), 6);
    EXPECT_EQ(menu.itemId(3), 401);
    EXPECT_EQ(menu.itemText(3), "Channel 1");
    EXPECT_TRUE(menu.isChecked(401));
    EXPECT_FALSE(menu.isChecked(402));
    EXPECT_TRUE(menu.isEnabled(402));
    EXPECT_EQ(menu.itemId(5), 0);

    // Appended items take check marks like loaded ones.
    EXPECT_TRUE(menu.checkItem(402, true));
    EXPECT_TRUE(menu.isChecked(402));
}

TEST_F(MenuTest, ResponderChoosesOnlyEnabledCommands) {
    struct Case {
        int answer;
        int greyed;  // 0: none
        int expected;
    };
    // The responder stands in for the user, but track() still checks its answer: greyed, unknown
    // and submenu ids turn into 0, the same result as a dismissed menu.
    const Case cases[] = {
        {101, 0, 101},  // a command of the popup
        {201, 0, 201},  // a command of a submenu
        {0, 0, 0},      // dismissed
        {103, 103, 0},  // greyed
        {202, 202, 0},  // greyed in the submenu
        {999, 0, 0},    // no such command
        {-1, 0, 0},     // the submenu item itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        PopupMenu menu(kMenu);
        if (c.greyed) menu.enableItem(c.greyed, false);
        int asked = 0;
        // The lambda refers to this round's menu, counter and case, so it is set anew in each
        // round and must not be called after the round ends.
        platform::setMenuResponder([&](const PopupMenu& m) {
            ++asked;
            EXPECT_EQ(&m, &menu);
            return c.answer;
        });
        std::vector<int> delivered;
        QWidget owner;
        // The choice comes back in two ways, as the return value and through the callback. For a
        // result of 0 the callback must not run at all.
        const int id = menu.track({10, 10}, &owner, [&](int d) { delivered.push_back(d); });
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(id, c.expected);
        EXPECT_EQ(delivered, c.expected ? std::vector<int>{c.expected} : std::vector<int>{});
        // With a responder set, no popup may be left open on the screen.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

TEST_F(MenuTest, TrackWithoutDeliverStillReturnsTheChoice) {
    PopupMenu menu(kMenu);
    platform::setMenuResponder([](const PopupMenu&) { return 102; });
    // Neither an owner widget nor a callback is required.
    EXPECT_EQ(menu.track({0, 0}, nullptr), 102);
}

// Sends keys to the open popup once it is shown.
void pressKeysInPopup(std::vector<int> keys, int attemptsLeft = 500) {
    // Polls every 10 ms, because the popup appears only after the caller has gone on into track().
    // After the first try there are up to 500 more, about 5 seconds; then it gives up silently.
    // The keys are captured by value since this function returns before the timer fires.
    QTimer::singleShot(10, [keys, attemptsLeft] {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) {
            if (attemptsLeft > 0) pressKeysInPopup(keys, attemptsLeft - 1);
            return;
        }
        for (int key : keys) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(popup, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(popup, &release);
        }
    });
}

TEST_F(MenuTest, ShowsTheQMenuAndReturnsThePickedCommand) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        int greyed;
        int expected;
    };
    // Down in a freshly opened menu selects the first item that can be chosen: 101 as a rule, 102
    // when 101 is greyed.
    const Case cases[] = {
        {"first item", {Qt::Key_Down, Qt::Key_Return}, 0, 101},
        {"skips a greyed item", {Qt::Key_Down, Qt::Key_Return}, 101, 102},
        {"dismissed", {Qt::Key_Escape}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PopupMenu menu(kMenu);
        if (c.greyed) menu.enableItem(c.greyed, false);
        std::vector<int> delivered;
        QWidget owner;
        // Must be scheduled before track(), which does not return until the popup is closed; the
        // timer then fires inside its event loop. No responder is set here, so the real QMenu is
        // shown.
        pressKeysInPopup(c.keys);
        const int id = menu.track({40, 40}, &owner, [&](int d) { delivered.push_back(d); });
        EXPECT_EQ(id, c.expected);
        EXPECT_EQ(delivered, c.expected ? std::vector<int>{c.expected} : std::vector<int>{});
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

// The action a user sees for a command of the popup (not of a submenu).
const QAction* shownItem(const PopupMenu& menu, int id) {
    // Separators and submenu entries are passed over because their data is no command id. Submenus
    // are not searched, so asking for 201 gives null.
    for (const QAction* a : menu.qmenu()->actions())
        if (!a->isSeparator() && !a->menu() && a->data().toInt() == id) return a;
    return nullptr;
}

TEST_F(MenuTest, OnlyMarkedItemsShowACheckBoxAndChoosingAnItemTicksNothing) {
    PopupMenu menu(kMenu);
    menu.appendItem(401, "Shown", true);
    menu.appendItem(402, "Hidden", false);
    // Marks come about in two ways here, 401 when appended and 103 by checkItem(), and both must
    // look the same.
    menu.checkItem(103, true);
    struct Item {
        int id;
        bool marked;
    } const before[] = {{101, false}, {102, false}, {103, true}, {401, true}, {402, false}};
    for (const Item& i : before) {
        SCOPED_TRACE(i.id);
        const QAction* a = shownItem(menu, i.id);
        ASSERT_NE(a, nullptr);
        // Qt reserves a box for any checkable action, ticked or not, so an unmarked item must not
        // be checkable at all.
        EXPECT_EQ(a->isCheckable(), i.marked) << "a box is drawn for checkable items only";
        EXPECT_EQ(a->isChecked(), i.marked);
    }
    // These lie in the submenu, where shownItem() does not look, so they are asked through the
    // menu.
    for (int id : {201, 202}) EXPECT_FALSE(menu.isChecked(id)) << id;

    // Chosen in the shown menu, twice: a plain item stays plain.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QWidget owner;
        pressKeysInPopup({Qt::Key_Down, Qt::Key_Return});
        // Qt toggles a checkable action when it is chosen. If 101 were checkable, this would tick
        // it in the first round and clear it in the second, hence the checks after each one.
        ASSERT_EQ(menu.track({40, 40}, &owner), 101);
        EXPECT_FALSE(shownItem(menu, 101)->isCheckable());
        EXPECT_FALSE(menu.isChecked(101));
    }
    // A mark taken off leaves a plain item.
    menu.checkItem(103, false);
    // Clearing has to undo the checkable state as well as the tick, for loaded and appended items
    // alike.
    menu.checkItem(401, false);
    for (int id : {103, 401}) {
        EXPECT_FALSE(shownItem(menu, id)->isCheckable()) << id;
        EXPECT_FALSE(menu.isChecked(id)) << id;
    }
}

}  // namespace
