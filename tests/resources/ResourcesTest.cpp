// The menu resources and the icon.
#include <gtest/gtest.h>

#include <QColor>
#include <set>
#include <string>

#include "platform/Menu.h"
#include "resources/Resources.h"

using platform::PopupMenu;

namespace {

// One line per popup: "id text" for commands, "-" for separators and
// "text{...}" for submenus, items joined by "|".
std::string describe(PopupMenu& menu) {
    // Items are appended in menu order and a submenu recurses inside its braces, so one string
    // comparison checks nesting, order, ids and texts together.
    std::string out;
    for (int i = 0; i < menu.itemCount(); ++i) {
        // The bar goes before every item but the first, so an empty menu gives an empty string and
        // no list ends in a bar.
        if (i) out += '|';
        const int id = menu.itemId(i);
        // The id selects the form: 0 is a separator, -1 an item that opens a submenu, and other
        // values are printed as a command's number.
        if (id == 0) {
            out += '-';
        } else if (id == -1) {
            // An item marked as a submenu but without a popup prints "text{?}", which shows up as
            // a mismatch instead of a null dereference.
            PopupMenu* sub = menu.subMenu(i);
            out += menu.itemText(i) + "{" + (sub ? describe(*sub) : "?") + "}";
        } else {
            out += std::to_string(id) + ' ' + menu.itemText(i);
        }
    }
    return out;
}

// Adds the positive ids of the menu and its submenus to what the set already holds, so a caller
// can pass one set through several menus. Separators (0) and submenu items (-1) are left out, and
// an id met twice counts once.
void collectIds(PopupMenu& menu, std::set<int>& ids) {
    for (int i = 0; i < menu.itemCount(); ++i) {
        const int id = menu.itemId(i);
        if (id > 0) ids.insert(id);
        if (PopupMenu* sub = menu.subMenu(i)) collectIds(*sub, ids);
    }
}

struct MenuCase {
    int id;
    const char* title;
    const char* items;
};

// The expected strings are in the format describe() builds. For example, a submenu "Scale" with
// commands 32776 and 32777 becomes "Scale{32776 Linear|32777 Log}". Adjacent string literals join
// into one, so a bar at the end of a source line still separates two items.
const MenuCase kMenus[] = {
    {res::kMenuFFT, "MenuFFT",
     "Background Color{32802 Black|32803 White}|32771 Remove All|32772 Add All|-"},
    {res::kMenuFFTX, "MenuFFTX",
     "32773 Zoom In|32774 Zoom Out|32775 Zoom Full|-|Scale{32776 Linear|32777 Log}"},
    {res::kMenuFFTY, "MenuFFTY",
     "32778 Zoom In|32779 Zoom Out|32780 Zoom Full|-|"
     "0 dB at{32871 16-bit Full Scale|32872 Full Scale of the File's Type}"},
    {res::kMenuWave, "MenuWave",
     "32781 Select All File|32782 Select All View|32783 Deselect|-|32784 FFT Scan|"
     "32804 Auto FFT Scan|32785 Zoom Selection|Background Color{32802 Black|32803 White}|-|"
     "32870 Statistics…"},
    {res::kMenuWaveS, "MenuWaveS",
     "32786 Zoom In|32787 Zoom Out|32788 Zoom Full|-|"
     "Scale{32789 hh:mm:ss.ms|32790 ms|32791 Samples}"},
    {res::kMenuWaveV, "MenuWaveV",
     "32792 Zoom In|32793 Zoom Out|32794 Zoom Full|-|"
     "Scale{32776 Linear|dB{32798 No Reference|32799 8-bit|32800 16-bit|32801 32-bit|"
     "32873 Full Scale of the File's Type}}"},
};

TEST(MenuResources, EachLoadsWithItsItems) {
    for (const MenuCase& c : kMenus) {
        SCOPED_TRACE(c.title);
        const platform::MenuTemplate* t = res::menuTemplate(c.id);
        // Must be fatal, since the template is dereferenced next; a missing menu therefore ends
        // the test before the later rows are tried.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->id, c.id);
        // The expected string describes a single popup, so the count is settled before the menu is
        // built from the template.
        ASSERT_EQ(t->popups.size(), 1u);
        PopupMenu menu(*t);
        EXPECT_EQ(menu.title(), c.title);
        EXPECT_EQ(describe(menu), c.items);
    }
}

TEST(MenuResources, NothingIsCheckedOrGreyed) {
    for (const MenuCase& c : kMenus) {
        SCOPED_TRACE(c.title);
        PopupMenu menu(*res::menuTemplate(c.id));
        std::set<int> ids;
        collectIds(menu, ids);
        // Without this an empty menu would pass, because the loop below would have nothing to
        // check.
        EXPECT_FALSE(ids.empty());
        for (int id : ids) {
            SCOPED_TRACE(id);
            EXPECT_FALSE(menu.isChecked(id));
            EXPECT_TRUE(menu.isEnabled(id));
        }
    }
}

TEST(MenuResources, CommandIdsAcrossMenus) {
    // Gathers the ids of all the menus in the table; commands that several menus share, such as
    // 32802, are held once.
    std::set<int> all;
    for (const MenuCase& c : kMenus) {
        PopupMenu menu(*res::menuTemplate(c.id));
        collectIds(menu, all);
    }
    // The linear scale command serves the frequency and the amplitude rulers.
    EXPECT_TRUE(PopupMenu(*res::menuTemplate(res::kMenuFFTX)).hasItem(res::kCmdScaleLinear));
    EXPECT_TRUE(PopupMenu(*res::menuTemplate(res::kMenuWaveV)).hasItem(res::kCmdScaleLinear));
    // 32795..32797 are unused.
    for (int id = 32795; id <= 32797; ++id) EXPECT_EQ(all.count(id), 0u) << id;
    // Every other command from 32771 to 32804 is somewhere; past them only
    // the statistics and level reference commands, 32870 to 32873.
    const std::set<int> added = {32870, 32871, 32872, 32873};
    // What remains after the four later ids are taken out, so that the rest can be checked as one
    // range with a known gap.
    std::set<int> parts;
    for (int id : all)
        if (!added.count(id)) parts.insert(id);
    for (int id : added) EXPECT_EQ(all.count(id), 1u) << id;
    // The range holds 34 numbers, less the 3 unused ones: 31. Together with the two bounds below
    // and the gap checked above, 31 distinct ids leave no room for a missing command.
    EXPECT_EQ(parts.size(), size_t(32804 - 32771 + 1 - 3));
    // A std::set is ordered, so its first and last elements are the smallest and the largest id.
    EXPECT_EQ(*parts.begin(), 32771);
    EXPECT_EQ(*parts.rbegin(), 32804);
}

TEST(MenuResources, UnknownIdsGiveNull) {
    // Ids of other resource kinds and a command's own id (32771) must not be taken for a menu, nor
    // must the values 0 and -1 that mark separators and submenus inside one.
    for (int id : {0, -1, res::kDialogEditor, res::kDialogFileExtension, res::kIconMain, 32771})
        EXPECT_EQ(res::menuTemplate(id), nullptr) << id;
}

TEST(Icon, MainIconIsDrawnWithTransparentCorners) {
    for (int size : {32, 16, 48}) {
        SCOPED_TRACE(size);
        const QImage icon = res::iconImage(res::kIconMain, size);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.width(), size);
        EXPECT_EQ(icon.height(), size);
        EXPECT_TRUE(icon.hasAlphaChannel());

        // Counts only fully opaque pixels, so partly transparent edges do not help. At size 32
        // more than 512 of the 1024 pixels must be opaque, which rules out an empty or nearly
        // empty image.
        int opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (qAlpha(icon.pixel(x, y)) == 255) ++opaque;
        EXPECT_GT(opaque, size * size / 2);
        // The square's rounded corners leave the image's corners clear.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(icon.pixel(size - 1, size - 1)), 0);
    }
    // The default size is the one the host shows.
    EXPECT_EQ(res::iconImage(res::kIconMain).size(), QSize(32, 32));
}

TEST(Icon, UnknownIdGivesNullImage) {
    for (int id : {0, res::kMenuFFT, res::kIconMain + 1})
        EXPECT_TRUE(res::iconImage(id).isNull()) << id;
}

}  // namespace
