// The editor's context menus as a user meets them: opened by a right click
// on a strip or the spectrum view and picked in the shown menu, an item
// carries a check mark only where it tells a state (Auto FFT Scan, the
// colour scheme, a scale, a shown channel); every other item stays a plain
// one, however often it is chosen.
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "spectrum/FFTNav.h"
#include "tests/editor/ShownFile.h"
#include "wavenav/StripHit.h"

namespace {

// One command item as it is shown: a check box drawn, a tick in it, greyed.
struct Shown {
    bool box = false;
    bool ticked = false;
    bool enabled = false;
};
// Every command item of an open menu by its path ("Scale/dB/8-bit").
using ShownMenu = std::map<std::string, Shown>;

// The item's own text: keys shown beside it follow a tab.
std::string plain(const QAction* a) {
    return a->text()
        .section(QLatin1Char('\t'), 0, 0)
        .replace(QLatin1String("&&"), QLatin1String("&"))
        .toStdString();
}

void collect(const QMenu* menu, const std::string& prefix, ShownMenu& out) {
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (a->menu())
            collect(a->menu(), prefix + plain(a) + "/", out);
        else
            out[prefix + plain(a)] = {a->isCheckable(), a->isChecked(), a->isEnabled()};
    }
}

// Once a menu is shown: notes what it shows, then picks the item named
// (of the popup itself) with Return, or dismisses the menu with Escape.
void answerMenu(ShownMenu* seen, const std::string& pick, int attemptsLeft = 500) {
    QTimer::singleShot(0, [=] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (attemptsLeft > 0) answerMenu(seen, pick, attemptsLeft - 1);
            return;
        }
        collect(menu, "", *seen);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (!pick.empty() && !a->isSeparator() && !a->menu() && plain(a) == pick) chosen = a;
        if (chosen) menu->setActiveAction(chosen);
        QKeyEvent key(QEvent::KeyPress, chosen ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(menu, &key);
    });
}

class ContextMenus : public ShownFile {
protected:
    enum Where { kStripInSelection, kTimeAxis, kAmplitudeAxis, kPlot, kFreqAxis, kLevelAxis };

    // An editor of its own for each case: the menus belong to its views.
    void freshEditor() {
        plugIn.reset();
        ShownFile::SetUp();
        showFile(2, 2000);
        dialog->show();
        ASSERT_TRUE(coordinator->setSelection(200, 900));
    }

    // A right click (press and release in place) where a user opens a menu.
    ShownMenu open(Where where, const std::string& pick) {
        QWidget* target = nullptr;
        QPoint at;
        const trw::WaveNav& first = stripAt(0);
        const trw::WorkArea& w = first.workArea();
        const int middleY = (w.y0 + w.y1) / 2;
        switch (where) {
            case kStripInSelection:
                // The column of frame 550 in the view of the whole file: in
                // the selection 200 ... 900, and in any selection grown from it.
                target = &stripAt(0);
                at = QPoint(w.x0 + (w.x1 - w.x0) * 550 / 2000, middleY);
                break;
            case kAmplitudeAxis:
                target = &stripAt(0);
                at = QPoint(w.x0 / 2, middleY);
                break;
            case kTimeAxis: {
                trw::WaveNav& last = stripAt(coordinator->stripCount() - 1);
                const trw::StripGeometry g{last.workArea(), last.width(), last.height(),
                                           coordinator->stripCount() - 1, last.hasTimeAxis()};
                const platform::Rect axis = trw::timeAxisRect(g);
                target = &last;
                at = QPoint((axis.left + axis.right) / 2, (axis.top + axis.bottom) / 2);
                break;
            }
            case kPlot:
            case kFreqAxis:
            case kLevelAxis: {
                trw::FFTNav* view = coordinator->spectrum();
                const platform::Rect plot = view->plotRect();
                target = view;
                at = where == kPlot
                         ? QPoint((plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2)
                     : where == kFreqAxis ? QPoint((plot.left + plot.right) / 2, plot.bottom + 15)
                                          : QPoint(plot.left / 2, (plot.top + plot.bottom) / 2);
                break;
            }
        }
        ShownMenu seen;
        answerMenu(&seen, pick);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton,
                          Qt::NoModifier);
            QApplication::sendEvent(target, &e);
        }
        return seen;
    }
};

TEST_F(ContextMenus, AChosenItemTicksNothingAndOnlyStatesCarryAMark) {
    using Ticks = std::set<std::string>;
    const Ticks waveDefault = {"Background Color/Black"};
    const Ticks spectrumDefault = {"Background Color/Black", "FFT [0]", "FFT [1]"};
    struct Step {
        Where where;
        const char* pick;
    };
    // A menu opened again after the steps: what it shows ticked, and an
    // item it shows greyed (or null).
    struct Check {
        Where where;
        Ticks ticked;
        const char* greyed = nullptr;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;  // each picks an item of the popup
        std::vector<Check> checks;
    } cases[] = {
        {"every plain command, chosen once",
         {{kStripInSelection, "Select All File"},
          {kStripInSelection, "Select All View"},
          {kStripInSelection, "FFT Scan"},
          {kStripInSelection, "Zoom Selection"},
          {kStripInSelection, "Deselect"},
          {kTimeAxis, "Zoom In"},
          {kTimeAxis, "Zoom Out"},
          {kTimeAxis, "Zoom Full"},
          {kAmplitudeAxis, "Zoom In"},
          {kAmplitudeAxis, "Zoom Out"},
          {kAmplitudeAxis, "Zoom Full"},
          {kFreqAxis, "Zoom In"},
          {kFreqAxis, "Zoom Out"},
          {kFreqAxis, "Zoom Full"},
          {kLevelAxis, "Zoom In"},
          {kLevelAxis, "Zoom Out"},
          {kLevelAxis, "Zoom Full"},
          {kPlot, "Remove All"},
          {kPlot, "Add All"}},
         {{kStripInSelection, waveDefault, "Zoom Selection"},
          {kTimeAxis, {"Scale/Samples"}},
          {kAmplitudeAxis, {"Scale/Linear"}},
          {kFreqAxis, {"Scale/Linear"}},
          {kLevelAxis, {"0 dB at/16-bit Full Scale"}},
          {kPlot, spectrumDefault}}},
        {"states are marked",
         {{kStripInSelection, "Auto FFT Scan"}, {kPlot, "Remove All"}, {kPlot, "FFT [1]"}},
         {{kStripInSelection, {"Auto FFT Scan", "Background Color/Black"}},
          {kPlot, {"Background Color/Black", "FFT [1]"}}}},
        {"states turned off again lose their mark",
         {{kStripInSelection, "Auto FFT Scan"},
          {kStripInSelection, "Auto FFT Scan"},
          {kPlot, "FFT [1]"},
          {kPlot, "FFT [1]"}},
         {{kStripInSelection, waveDefault}, {kPlot, spectrumDefault}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshEditor();
        for (const Step& s : c.steps) {
            const ShownMenu before = open(s.where, s.pick);
            ASSERT_TRUE(before.count(s.pick)) << "no item " << s.pick;
            ASSERT_TRUE(before.at(s.pick).enabled) << s.pick << " is greyed";
        }
        for (const Check& check : c.checks) {
            const ShownMenu shown = open(check.where, "");
            ASSERT_FALSE(shown.empty());
            Ticks ticked;
            for (const auto& [path, item] : shown) {
                if (item.ticked) ticked.insert(path);
                EXPECT_EQ(item.box, item.ticked) << path << ": a box is drawn only for a mark";
            }
            EXPECT_EQ(ticked, check.ticked);
            if (check.greyed) {
                ASSERT_TRUE(shown.count(check.greyed));
                EXPECT_FALSE(shown.at(check.greyed).enabled) << check.greyed;
            }
        }
    }
}

}  // namespace
