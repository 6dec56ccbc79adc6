// "Statistics…" as a user meets it: the item at the end of the work area's
// menu, the figures of the selection (or of the whole file without one) in
// the statistics window after the progress dialog, levels against the
// spectrum's level reference, and Stop, which leaves no figures.
#include <QAbstractButton>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>
#include <cmath>
#include <map>

#include "editor/StatsWindow.h"
#include "resources/ResourceIds.h"
#include "spectrum/FFTNav.h"
#include "tests/editor/ShownFile.h"

namespace {

// The item's own text: keys shown beside it follow a tab.
std::string plain(const QAction* a) {
    return a->text()
        .section(QLatin1Char('\t'), 0, 0)
        .replace(QLatin1String("&&"), QLatin1String("&"))
        .toStdString();
}

// Once the menu is up: its items' texts in order, then the item named
// picked with Return.
void pickFromMenu(std::vector<std::string>* items, const std::string& pick, int attempts = 500) {
    QTimer::singleShot(0, [=] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (attempts > 0) pickFromMenu(items, pick, attempts - 1);
            return;
        }
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            items->push_back(a->isSeparator() ? "-" : plain(a));
            if (!a->isSeparator() && plain(a) == pick) chosen = a;
        }
        if (chosen) menu->setActiveAction(chosen);
        QKeyEvent key(QEvent::KeyPress, chosen ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(menu, &key);
    });
}

enum Row {
    kPeak,
    kPeakDb,
    kPeakFrame,
    kMin,
    kMax,
    kRms,
    kRmsDb,
    kDc,
    kCrest,
    kClipped,
};

constexpr int kFrames = 800;

class Statistics : public ShownFile {
protected:
    // Three channels: a DC of -1234, a square at the 16-bit extremes that
    // starts low and turns every 50 frames, and silence.
    void showFigures() {
        const std::string path = dir.file("figures.wav");
        fixtures::writeWav16(path, 3, 48000, kFrames, [](int c, int k) {
            if (c == 0) return int16_t(-1234);
            if (c == 1) return int16_t((k / 50) % 2 ? 32767 : -32768);
            return int16_t(0);
        });
        ASSERT_NE(plugIn->openFile(0, path.c_str(), 0), 0);
        ASSERT_EQ(coordinator->stripCount(), 3);
        dialog->show();
    }

    // A right click in the middle of the first strip's work area, and the
    // item picked; the texts of the menu's items.
    std::vector<std::string> pick(const std::string& item) {
        trw::WaveNav& strip = stripAt(0);
        const trw::WorkArea& w = strip.workArea();
        const QPoint at((w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2);
        std::vector<std::string> items;
        pickFromMenu(&items, item);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, QPointF(at), QPointF(strip.mapToGlobal(at)), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton,
                          Qt::NoModifier);
            QApplication::sendEvent(&strip, &e);
        }
        return items;
    }

    std::string cell(Row row, int channel) {
        return coordinator->statsWindow()->cell(int(row), channel);
    }
};

TEST_F(Statistics, TheMenuItemComesLastAndTheOthersKeepTheirPlaces) {
    showFigures();
    const std::vector<std::string> items = pick("");
    const std::vector<std::string> expected = {
        "Select All File", "Select All View", "Deselect",         "-", "FFT Scan",
        "Auto FFT Scan",   "Zoom Selection",  "Background Color", "-", "Statistics…"};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(coordinator->statsWindow(), nullptr) << "nothing picked, nothing shown";
}

TEST_F(Statistics, TheWindowShowsTheFiguresOfTheWholeFileOrTheSelection) {
    showFigures();
    pick("Statistics…");
    trw::StatsWindow* window = coordinator->statsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), "Statistics");
    EXPECT_EQ(window->caption(), "Frames 0 to 799 (800), dB against 16-bit full scale");
    ASSERT_EQ(window->channelCount(), 3);
    struct Expect {
        Row row;
        const char* dc;
        const char* square;
        const char* silence;
    } table[] = {
        {kPeak, "-1234", "-32768", "0"},     {kPeakDb, "-28.48", "0.00", "-inf"},
        {kPeakFrame, "0", "0", "0"},         {kMin, "-1234", "-32768", "0"},
        {kMax, "-1234", "32767", "0"},       {kRms, "1234", "32767.5", "0"},
        {kRmsDb, "-28.48", "-0.00", "-inf"}, {kDc, "-1234", "-0.5", "0"},
        {kCrest, "1", "1.00002", "-"},       {kClipped, "0", "800", "0"},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(trw::StatsWindow::kRows[e.row]);
        EXPECT_EQ(cell(e.row, 0), e.dc);
        EXPECT_EQ(cell(e.row, 1), e.square);
        EXPECT_EQ(cell(e.row, 2), e.silence);
    }

    // A selection: its frames only (the square's second half-period is
    // high from frame 50 on), and the window is the same one.
    ASSERT_TRUE(coordinator->setSelection(60, 99));
    pick("Statistics…");
    ASSERT_EQ(coordinator->statsWindow(), window);
    EXPECT_EQ(window->caption(), "Frames 60 to 99 (40), dB against 16-bit full scale");
    EXPECT_EQ(cell(kPeak, 1), "32767");
    EXPECT_EQ(cell(kPeakFrame, 1), "60");
    EXPECT_EQ(cell(kMin, 1), "32767");
    EXPECT_EQ(cell(kClipped, 1), "40");
    EXPECT_EQ(cell(kDc, 0), "-1234");
}

// Levels follow the spectrum's level reference (for 16-bit data the same
// figures; the caption says which).
TEST_F(Statistics, LevelsFollowTheSpectrumsReference) {
    showFigures();
    ASSERT_TRUE(coordinator->spectrum()->setLevelReference(trw::LevelReference::TypeFullScale));
    pick("Statistics…");
    ASSERT_NE(coordinator->statsWindow(), nullptr);
    EXPECT_EQ(coordinator->statsWindow()->caption(),
              "Frames 0 to 799 (800), dB against the full scale of the file's type");
    EXPECT_EQ(cell(kPeakDb, 0), "-28.48");
}

// The marks of a submenu's items, once the menu is up, then Escape.
void marksOf(std::map<std::string, bool>* marks, const std::string& submenu, int attempts = 500) {
    QTimer::singleShot(0, [=] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (attempts > 0) marksOf(marks, submenu, attempts - 1);
            return;
        }
        for (QAction* a : menu->actions())
            if (a->menu() && plain(a) == submenu)
                for (QAction* item : a->menu()->actions())
                    (*marks)[plain(item)] = item->isChecked();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(menu, &key);
    });
}

void rightClick(QWidget* target, QPoint at) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::RightButton,
                      type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
}

// The level axis's menu of the spectrum offers both references, marks the
// one in use, and its items set it; the strips' dB menu sets the scale of
// every strip to the file type's full scale.
TEST_F(Statistics, TheLevelMenusChooseWhere0dBLies) {
    showFigures();
    trw::FFTNav* view = coordinator->spectrum();
    const platform::Rect plot = view->plotRect();
    const QPoint levelAxis(plot.left / 2, (plot.top + plot.bottom) / 2);
    std::map<std::string, bool> marks;
    marksOf(&marks, "0 dB at");
    rightClick(view, levelAxis);
    const std::map<std::string, bool> sixteen = {{"16-bit Full Scale", true},
                                                 {"Full Scale of the File's Type", false}};
    EXPECT_EQ(marks, sixteen);
    EXPECT_EQ(view->levelReference(), trw::LevelReference::SixteenBit);
    ASSERT_TRUE(view->onMenuCommand(res::kCmdLevelRefTypeFullScale));
    EXPECT_EQ(view->levelReference(), trw::LevelReference::TypeFullScale);
    marks.clear();
    marksOf(&marks, "0 dB at");
    rightClick(view, levelAxis);
    const std::map<std::string, bool> own = {{"16-bit Full Scale", false},
                                             {"Full Scale of the File's Type", true}};
    EXPECT_EQ(marks, own);
    ASSERT_TRUE(view->onMenuCommand(res::kCmdLevelRef16Bit));
    EXPECT_EQ(view->levelReference(), trw::LevelReference::SixteenBit);

    trw::WaveNav& strip = stripAt(0);
    const trw::WorkArea& w = strip.workArea();
    const QPoint amplitudeAxis(w.x0 / 2, (w.y0 + w.y1) / 2);
    marks.clear();
    marksOf(&marks, "Scale");
    rightClick(&strip, amplitudeAxis);
    ASSERT_TRUE(strip.onMenuCommand(res::kCmdDbTypeFullScale));
    for (int i = 0; i < coordinator->stripCount(); ++i)
        EXPECT_EQ(stripAt(i).navigation().amplitudeScale, trw::kAmplitudeDbType) << i;
}

// Stop before the worker has begun: the dialog ends with no figures and
// no window; the next run gives them.
TEST_F(Statistics, StopLeavesNoFigures) {
    showFigures();
    bool clicked = false;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        EXPECT_EQ(modal->windowTitle().toStdString(), "Scanning ...");
        auto* stop = modal->findChild<QAbstractButton*>("2");
        ASSERT_NE(stop, nullptr);
        stop->click();
        clicked = true;
    });
    EXPECT_FALSE(coordinator->statistics(0, 0));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(coordinator->statsWindow(), nullptr);

    EXPECT_TRUE(coordinator->statistics(0, 0));
    ASSERT_NE(coordinator->statsWindow(), nullptr);
    EXPECT_EQ(cell(kClipped, 1), "800");
}

}  // namespace

namespace {

// Stop while the worker waits in its synchronous send of the total: the
// bar is set up inside that send, and Stop is clicked there. The worker
// then meets the stop before its first read: no figures, no window.
TEST_F(Statistics, StopWhileTheWorkerRunsLeavesNoFigures) {
    showFigures();
    bool clicked = false;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        auto* stop = modal->findChild<QAbstractButton*>("2");
        auto* bar = modal->findChild<QProgressBar*>("1014");
        ASSERT_NE(stop, nullptr);
        ASSERT_NE(bar, nullptr);
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [&clicked, stop] {
            if (clicked) return;
            clicked = true;
            stop->click();
        });
    });
    EXPECT_FALSE(coordinator->statistics(0, 0));
    EXPECT_TRUE(clicked) << "the bar was set up by the worker's total";
    EXPECT_EQ(coordinator->statsWindow(), nullptr);
}

}  // namespace
