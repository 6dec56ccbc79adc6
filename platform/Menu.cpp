// Pop-up menus on QMenu, built from the resource tables.
#include "platform/Menu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <algorithm>

namespace platform {

namespace {

MenuResponder& responder() {
    static MenuResponder r;
    return r;
}

// Resource texts carry no mnemonics: double every "&" so Qt shows it.
QString literalText(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The item's own text: without the keys shown after a tab.
QString ownText(const QString& shown) {
    const qsizetype tab = shown.indexOf(QLatin1Char('\t'));
    return tab < 0 ? shown : shown.left(tab);
}

// Keys are cut off before the ampersands are halved: "Cut && Paste\tCtrl+X" gives "Cut & Paste".
std::string plainText(const QString& shown) {
    return ownText(shown).replace(QLatin1String("&&"), QLatin1String("&")).toStdString();
}

bool isCommand(const QAction* a) {
    return !a->isSeparator() && a->menu() == nullptr;
}

int commandId(const QAction* a) {
    return isCommand(a) ? a->data().toInt() : 0;
}

// Only an item that carries a check mark is checkable: a checkable item
// shows an empty box when unmarked, and ticks itself when it is chosen.
void setMark(QAction* a, bool checked) {
    a->setCheckable(checked);
    a->setChecked(checked);
}

QAction* addCommand(QMenu* m, int id, const std::string& text, bool checked) {
    QAction* a = m->addAction(literalText(text));
    // The id travels in the action's data, where commandId and itemId read it back; the text plays
    // no part in finding an item.
    a->setData(id);
    setMark(a, checked);
    return a;
}

}  // namespace

void setMenuResponder(MenuResponder r) {
    responder() = std::move(r);
}

// A position outside the resource leaves an empty, untitled menu that can still be queried and
// appended to. The sign is tested first because the cast would turn a negative position into a
// huge one.
PopupMenu::PopupMenu(const MenuTemplate& t, int position) : menu_(new QMenu), owned_(true) {
    if (position < 0 || size_t(position) >= t.popups.size()) return;
    const MenuItemTemplate& popup = t.popups[size_t(position)];
    menu_->setTitle(literalText(popup.text ? popup.text : ""));
    buildItems(menu_, popup.items);
}

// Wraps a QMenu that exists already; buildItems passes false for owned because the parent QMenu
// deletes its submenus.
PopupMenu::PopupMenu(QMenu* menu, bool owned) : menu_(menu), owned_(owned) {}

PopupMenu::~PopupMenu() {
    // Submenus' QMenus are Qt children of ours and go with it.
    subMenus_.clear();
    if (owned_) delete menu_;
}

// Each submenu gets a wrapper that builds its own items in turn, so the tree of PopupMenus mirrors
// the tree of QMenus.
void PopupMenu::buildItems(QMenu* m, std::span<const MenuItemTemplate> items) {
    for (const MenuItemTemplate& item : items) {
        const std::string text = item.text ? item.text : "";
        switch (item.kind) {
            case MenuItemTemplate::Command:
                addCommand(m, item.id, text, false);
                break;
            case MenuItemTemplate::Separator:
                m->addSeparator();
                break;
            case MenuItemTemplate::Popup: {
                QMenu* sub = m->addMenu(literalText(text));  // parented to m
                // make_unique cannot reach this private constructor, hence the plain new.
                auto child = std::unique_ptr<PopupMenu>(new PopupMenu(sub, false));
                child->buildItems(sub, item.items);
                subMenus_.push_back(std::move(child));
                break;
            }
        }
    }
}

std::string PopupMenu::title() const {
    return plainText(menu_->title());
}

int PopupMenu::itemCount() const {
    return int(menu_->actions().size());
}

// A position out of range gives 0 as well, the same answer as for a separator.
int PopupMenu::itemId(int position) const {
    const QList<QAction*> actions = menu_->actions();
    if (position < 0 || position >= actions.size()) return 0;
    const QAction* a = actions[position];
    if (a->isSeparator()) return 0;
    if (a->menu()) return -1;
    return a->data().toInt();
}

std::string PopupMenu::itemText(int position) const {
    const QList<QAction*> actions = menu_->actions();
    if (position < 0 || position >= actions.size()) return {};
    return plainText(actions[position]->text());
}

// A submenu stands in its parent as its QMenu's menuAction, so wrappers are matched by that
// pointer and not by position: subMenus_ holds submenus only. Looks one level down.
PopupMenu* PopupMenu::subMenuOf(const QAction* a) const {
    for (const auto& sub : subMenus_)
        if (sub->menu_->menuAction() == a) return sub.get();
    return nullptr;
}

PopupMenu* PopupMenu::subMenu(int position) {
    const QList<QAction*> actions = menu_->actions();
    if (position < 0 || position >= actions.size()) return nullptr;
    return subMenuOf(actions[position]);
}

// Walks depth first in menu order. Ids of 0 and below are turned away because commandId gives 0
// for separators and submenus, so a search for 0 would collect those.
void PopupMenu::collectActions(int id, std::vector<QAction*>& out) const {
    if (id <= 0) return;
    for (QAction* a : menu_->actions()) {
        if (commandId(a) == id)
            out.push_back(a);
        else if (const PopupMenu* sub = subMenuOf(a))
            sub->collectActions(id, out);
    }
}

// When several items share the id, the first in menu order answers, while checkItem, enableItem
// and setItemShortcut change them all.
QAction* PopupMenu::findAction(int id) const {
    std::vector<QAction*> found;
    collectActions(id, found);
    return found.empty() ? nullptr : found.front();
}

bool PopupMenu::checkItem(int id, bool checked) {
    std::vector<QAction*> found;
    collectActions(id, found);
    for (QAction* a : found) setMark(a, checked);
    return !found.empty();
}

bool PopupMenu::enableItem(int id, bool enabled) {
    std::vector<QAction*> found;
    collectActions(id, found);
    for (QAction* a : found) a->setEnabled(enabled);
    return !found.empty();
}

bool PopupMenu::isChecked(int id) const {
    const QAction* a = findAction(id);
    return a && a->isChecked();
}

bool PopupMenu::isEnabled(int id) const {
    const QAction* a = findAction(id);
    return a && a->isEnabled();
}

bool PopupMenu::hasItem(int id) const {
    return findAction(id) != nullptr;
}

bool PopupMenu::setItemShortcut(int id, const std::string& keys) {
    std::vector<QAction*> found;
    collectActions(id, found);
    for (QAction* a : found) {
        // Earlier keys are cut off first, so a second call replaces them: "Save\tCtrl+S" given
        // "F2" becomes "Save\tF2". The text kept here already has its ampersands doubled, so only
        // the keys go through literalText.
        const QString text = ownText(a->text());
        a->setText(keys.empty() ? text : text + QLatin1Char('\t') + literalText(keys));
    }
    return !found.empty();
}

std::string PopupMenu::itemShortcut(int position) const {
    const QList<QAction*> actions = menu_->actions();
    if (position < 0 || position >= actions.size()) return {};
    const QString shown = actions[position]->text();
    const qsizetype tab = shown.indexOf(QLatin1Char('\t'));
    if (tab < 0) return {};
    return shown.mid(tab + 1).replace(QLatin1String("&&"), QLatin1String("&")).toStdString();
}

bool PopupMenu::removeItemAt(int position) {
    const QList<QAction*> actions = menu_->actions();
    if (position < 0 || position >= actions.size()) return false;
    QAction* a = actions[position];
    auto sub = std::find_if(subMenus_.begin(), subMenus_.end(),
                            [a](const auto& s) { return s->menu_->menuAction() == a; });
    if (sub != subMenus_.end()) {
        // The pointer is taken before the erase, which destroys the wrapper holding it. The
        // wrapper does not own the QMenu, hence the separate delete. A pointer got earlier from
        // subMenu for this item dangles afterwards.
        QMenu* qsub = (*sub)->menu_;
        subMenus_.erase(sub);
        delete qsub;  // takes its menu action out of ours
        return true;
    }
    menu_->removeAction(a);
    delete a;  // actions added here are children of the menu
    return true;
}

void PopupMenu::appendItem(int id, const std::string& text, bool checked) {
    addCommand(menu_, id, text, checked);
}

void PopupMenu::appendSeparator() {
    menu_->addSeparator();
}

int PopupMenu::track(Point screen, QWidget* owner, const std::function<void(int)>& deliver) {
    int id = 0;
    QPointer<QWidget> guard(owner);
    if (const MenuResponder& r = responder()) {
        id = r(*this);
        // isEnabled is false for 0, for an unknown id and for a greyed item, so one test turns all
        // of these into no choice.
        if (!isEnabled(id)) id = 0;
    } else {
        // exec runs a nested event loop until the menu closes, so other handlers may run
        // meanwhile, even one that destroys the owner. It returns null when the menu is dismissed.
        QAction* chosen = menu_->exec(QPoint(screen.x, screen.y));
        id = chosen ? commandId(chosen) : 0;
    }
    // The view that opened the menu may have gone while it was shown.
    if (owner && !guard) return id;
    // Without an owner there is nothing to guard, so the id is still delivered.
    if (id != 0 && deliver) deliver(id);
    return id;
}

}  // namespace platform
