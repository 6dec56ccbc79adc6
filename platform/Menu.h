// Pop-up menus built from menu resources.
//
// A resource menu is a bar of popups; a view loads it and tracks one popup at
// a screen point. Items can be checked, enabled or greyed, removed and
// appended at run time. An item is a plain one (no check box, nothing ticks
// when it is chosen) unless a check mark is set on it. Keys may be shown
// beside an item, as text only. The chosen command
// id (0 for none) is returned by track and handed to the deliver function,
// so that it reaches the view that opened the menu.
//
// Test seam: while a menu responder is installed, track shows nothing and
// asks the responder which command to choose.
//
// Threads: the window thread only.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/Geometry.h"

class QAction;
class QMenu;
class QWidget;

namespace platform {

// One item of a menu resource: a command (id > 0), a separator, or a popup
// with its own items. Texts are shown literally ("&" is no mnemonic).
struct MenuItemTemplate {
    enum Kind { Command, Separator, Popup };
    Kind kind;
    const char* text;
    int id;
    std::span<const MenuItemTemplate> items = {};  // for popups
};

struct MenuTemplate {
    int id;
    std::span<const MenuItemTemplate> popups;  // the menu bar's popups
};

// A loaded popup (and its submenus). Owns its Qt menus.
class PopupMenu {
public:
    // Loads popup number `position` of a menu resource.
    PopupMenu(const MenuTemplate& t, int position = 0);
    ~PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    std::string title() const;
    int itemCount() const;           // items of this popup, separators and submenus included
    int itemId(int position) const;  // 0 for separators, -1 for submenus
    std::string itemText(int position) const;
    PopupMenu* subMenu(int position);  // null unless that item is a submenu

    // By command id, searched in this popup and its submenus.
    bool checkItem(int id, bool checked);
    bool enableItem(int id, bool enabled);  // false greys the item
    bool isChecked(int id) const;
    bool isEnabled(int id) const;
    bool hasItem(int id) const;

    // Shows keys beside the item (after a tab, where Qt draws a shortcut);
    // the item's text stays as it was, and the keys do nothing here: the
    // window that handles them is the editor. False when no item has id.
    bool setItemShortcut(int id, const std::string& keys);
    // The keys shown beside an item; empty for none.
    std::string itemShortcut(int position) const;

    bool removeItemAt(int position);
    void appendItem(int id, const std::string& text, bool checked = false);
    void appendSeparator();

    // Shows the popup at a screen point; returns the chosen command id, or 0.
    int track(Point screen, QWidget* owner, const std::function<void(int)>& deliver = {});

    QMenu* qmenu() const { return menu_; }

private:
    explicit PopupMenu(QMenu* menu, bool owned);
    void buildItems(QMenu* m, std::span<const MenuItemTemplate> items);
    QAction* findAction(int id) const;
    // Every command action with this id, here and in the submenus.
    void collectActions(int id, std::vector<QAction*>& out) const;
    PopupMenu* subMenuOf(const QAction* a) const;

    QMenu* menu_;
    bool owned_;
    std::vector<std::unique_ptr<PopupMenu>> subMenus_;
};

// Returns the command id to choose, or 0 for none. An id that is not an
// enabled command of the menu counts as none. An empty function removes it.
using MenuResponder = std::function<int(const PopupMenu& menu)>;
void setMenuResponder(MenuResponder responder);

}  // namespace platform
