// The spectrogram in the real editor, headless: switched on by its toggle
// and by the spectrum area's menu, its columns under the strips' columns,
// a tone that starts and stops at known frames read back from the pixels,
// the strips' cursor and selection over it, the legend picking the channel
// and the hover read-out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "editor/PropDialog.h"
#include "editor/WaveManager.h"
#include "platform/Answers.h"
#include "platform/Menu.h"
#include "platform/ToolTipWnd.h"
#include "resources/ResourceIds.h"
#include "spectrum/FFTNav.h"
#include "spectrum/Spectrogram.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "tests/plugin/FakeHost.h"
#include "wavenav/WaveView.h"

using namespace trw;

namespace {

constexpr int kRate = 8000;
constexpr int kFrames = 40000;
constexpr int64_t kToneStart = 12000, kToneEnd = 28000;  // the tone's frames
constexpr double kToneHz[2] = {1000, 2500};              // each on a bin of every N

class SpectrogramInTheEditor : public ::testing::Test {
protected:
    void SetUp() override {
        plugIn = host.makePlugIn();
        dialog = &plugIn->editorDialog();
        coordinator = dialog->coordinator();
        ASSERT_NE(coordinator, nullptr);
        const std::string path = dir.file("tones.wav");
        fixtures::writeWav16(path, 2, kRate, kFrames, [](int c, int k) {
            const bool on = k >= kToneStart && k < kToneEnd;
            return int16_t(on ? std::lround(16000 * std::sin(2 * M_PI * kToneHz[c] * k / kRate))
                              : 0);
        });
        ASSERT_NE(plugIn->openFile(0, path.c_str(), 0), 0);
        view = coordinator->spectrum();
        ASSERT_NE(view, nullptr);
        for (size_t k = 0; k < kViridis.size(); ++k)
            index[platform::rgb(kViridis[k][0], kViridis[k][1], kViridis[k][2])] = int(k);
    }
    void TearDown() override {
        platform::setMenuResponder({});
        plugIn.reset();
    }

    void toggle() {
        auto* box = dialog->controlAs<QCheckBox>(res::kSpectrogramToggle);
        ASSERT_NE(box, nullptr);
        box->click();
    }
    // The spectrogram's column under frame f of the strips: the strip's
    // column, in the spectrum view's coordinates.
    int columnOf(int64_t f) const {
        const WaveNav& s = *coordinator->strip(0);
        const int x = int(xOfFrame(s.workArea(), FrameRange::exact(s.record()), double(f)));
        return x + s.geometry().left() - view->geometry().left();
    }
    // The row of a frequency on the view's linear range.
    int rowOf(double hz) const {
        const platform::Rect plot = view->plotRect();
        const double t =
            (view->maxFrequency() - hz) / (view->maxFrequency() - view->minFrequency());
        return plot.top + int(t * plot.height());
    }
    // The colour map's entry at (x, y), the brightest of the rows around y
    // (a row holds a band of bins); -1 for a pixel of no entry.
    int entryAt(int x, int y) const {
        int best = -1;
        for (int dy = -1; dy <= 1; ++dy) {
            const auto it = index.find(view->compositeLayer().pixel(x, y + dy));
            if (it != index.end()) best = std::max(best, it->second);
        }
        return best;
    }
    void mouse(QEvent::Type type, int x, int y, Qt::MouseButton button) {
        QMouseEvent e(type, QPointF(x, y), QPointF(view->mapToGlobal(QPoint(x, y))), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }

    testing_support::TempDir dir;
    FakeHost host;
    std::unique_ptr<trw::PlugIn> plugIn;
    PropDialog* dialog = nullptr;
    WaveManager* coordinator = nullptr;
    FFTNav* view = nullptr;
    std::map<platform::Colour, int> index;
};

TEST_F(SpectrogramInTheEditor, AToneShowsInItsColumnsAndRowAtEveryZoom) {
    toggle();
    ASSERT_TRUE(view->spectrogram());
    EXPECT_TRUE(dialog->isChecked(res::kSpectrogramToggle));
    // The columns stand under the strips' columns.
    const WaveNav& s = *coordinator->strip(0);
    EXPECT_EQ(s.geometry().left() + s.workArea().x0,
              view->geometry().left() + view->plotRect().left);
    const int n = view->channel(0).fftSize;
    for (int zoom = 0; zoom < 3; ++zoom) {
        SCOPED_TRACE(zoom);
        if (zoom == 1) coordinator->setTimeRange(8000, 32000, true);
        if (zoom == 2) coordinator->setTimeRange(14000, 26000, true);
        const int64_t from = std::max(coordinator->viewStart(), int64_t(0));
        const int64_t to = coordinator->viewEnd();
        const int tone = rowOf(kToneHz[0]), quiet = rowOf(3500);
        int checked = 0;
        // Past the first column, which holds the cursor.
        for (int64_t f = from + (to - from) / 97; f < to; f += (to - from) / 97) {
            const int x = columnOf(f);
            if (x < view->plotRect().left || x >= view->plotRect().right - 4) continue;
            // Frames whose analysis frames all lie in or all out of the tone.
            if (f >= kToneStart + n && f + n < kToneEnd) {
                EXPECT_GT(entryAt(x, tone), 200) << "frame " << f;
                EXPECT_LT(entryAt(x, quiet), 40) << "frame " << f;
                ++checked;
            } else if (f + n < kToneStart || f > kToneEnd + n) {
                EXPECT_EQ(entryAt(x, tone), 0) << "frame " << f;
                ++checked;
            }
        }
        EXPECT_GT(checked, 10);
    }
    // The toggle switches it off again, and the spectra come back.
    toggle();
    EXPECT_FALSE(view->spectrogram());
    EXPECT_EQ(index.count(view->compositeLayer().pixel(columnOf(20000), rowOf(kToneHz[0]))), 0u);
}

TEST_F(SpectrogramInTheEditor, TheMenuItemSwitchesItAndTheToggleFollows) {
    const platform::Rect plot = view->plotRect();
    const auto choose = [&](int command) {
        platform::setMenuResponder([command](const platform::PopupMenu& menu) {
            EXPECT_TRUE(menu.hasItem(command));
            return command;
        });
        mouse(QEvent::MouseButtonPress, plot.left + 50, plot.top + 30, Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, plot.left + 50, plot.top + 30, Qt::RightButton);
    };
    choose(res::kCmdSpectrogram);
    EXPECT_TRUE(view->spectrogram());
    EXPECT_TRUE(dialog->isChecked(res::kSpectrogramToggle));
    EXPECT_GT(entryAt(columnOf(20000), rowOf(kToneHz[0])), 200);
    // The item carries its mark while the spectrogram is shown.
    bool marked = false;
    platform::setMenuResponder([&](const platform::PopupMenu& menu) {
        marked = menu.isChecked(res::kCmdSpectrogram);
        return res::kCmdSpectrogram;
    });
    mouse(QEvent::MouseButtonPress, plot.left + 50, plot.top + 30, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, plot.left + 50, plot.top + 30, Qt::RightButton);
    EXPECT_TRUE(marked);
    EXPECT_FALSE(view->spectrogram());
    EXPECT_FALSE(dialog->isChecked(res::kSpectrogramToggle));
}

// The level axis's Zoom Full takes the levels the picture holds.
TEST_F(SpectrogramInTheEditor, ZoomFullOfTheLevelsTakesThePicturesLevels) {
    toggle();
    ASSERT_TRUE(view->levelZoomFull());
    float top = -1e9f, bottom = 1e9f;
    for (const float v : view->spectrogramPicture().levels)
        if (v == v && v > -1000) {
            top = std::max(top, v);
            bottom = std::min(bottom, v);
        }
    EXPECT_DOUBLE_EQ(view->channel(0).maxDb, top);
    EXPECT_DOUBLE_EQ(view->channel(0).minDb, bottom);
    EXPECT_NEAR(top, -12.04, 0.5);
}

TEST_F(SpectrogramInTheEditor, TheLegendPicksTheChannelAndLeavesTheCurvesAsTheyWere) {
    toggle();
    const int x = columnOf(20000);
    EXPECT_GT(entryAt(x, rowOf(kToneHz[0])), 200);
    EXPECT_LT(entryAt(x, rowOf(kToneHz[1])), 40);
    const platform::Rect box = view->legend()[1].box;
    mouse(QEvent::MouseButtonPress, box.left + 5, box.top + 5, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, box.left + 5, box.top + 5, Qt::LeftButton);
    EXPECT_EQ(view->spectrogramChannel(), 1);
    EXPECT_FALSE(view->legend()[0].hidden);
    EXPECT_FALSE(view->legend()[1].hidden);
    EXPECT_GT(entryAt(x, rowOf(kToneHz[1])), 200);
    EXPECT_LT(entryAt(x, rowOf(kToneHz[0])), 40);
}

TEST_F(SpectrogramInTheEditor, TheStripsCursorAndSelectionLieOverIt) {
    toggle();
    const int row = rowOf(kToneHz[0]) + 6;
    const platform::Colour before = view->compositeLayer().pixel(columnOf(15000), row);
    coordinator->setSelection(15000, 25000);
    const int x = columnOf(20000);
    EXPECT_EQ(view->compositeLayer().pixel(columnOf(15000), row), platform::rgb(180, 180, 0));
    // Inside the selection the picture is blended with the selection colour.
    const platform::Colour in = view->compositeLayer().pixel(x, row);
    EXPECT_EQ(index.count(in), 0u);
    const platform::Colour after = view->compositeLayer().pixel(columnOf(26000), row);
    EXPECT_EQ(index.count(after), 1u);
    EXPECT_EQ(index.count(before), 1u);
}

TEST_F(SpectrogramInTheEditor, TheReadOutGivesTimeFrequencyAndLevel) {
    toggle();
    const int x = columnOf(20000), y = rowOf(kToneHz[0]);
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), QPointF(view->mapToGlobal(QPoint(x, y))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    ASSERT_NE(view->readOut(), nullptr);
    EXPECT_TRUE(view->readOut()->isShown());
    double seconds = 0, hz = 0, db = 0;
    ASSERT_EQ(
        std::sscanf(view->spectrogramReadOut().c_str(), "%lf s %lf Hz %lf dB", &seconds, &hz, &db),
        3)
        << view->spectrogramReadOut();
    EXPECT_NEAR(seconds, 20000.0 / kRate, 0.02);
    EXPECT_NEAR(hz, kToneHz[0], 20);
    EXPECT_NEAR(db, -12.04, 1.0);
}

// A take recorded with the spectrogram shown: it follows the strips as they
// scroll, each tick transforms only the frames that came in, and once the
// take is shown as a file the same view gives the same picture.
TEST(SpectrogramWhileRecording, ItScrollsWithTheStripsAndEndsAsTheFilesPicture) {
    testing_support::TempDir dir;
    FakeHost host;
    host.rate = 8000;
    platform::setResponder(
        [](const platform::Prompt&) { return platform::Answer{platform::Answer::Ok}; });
    const std::string path = dir.file("live.wav");
    host.storeSettings(path, 2, 1024, 50, false);
    auto p = host.makePlugIn();
    p->loadSettings();
    for (int i = 0; i < host.inputs; ++i) p->setPinConnected(0, i, 1);
    p->start();
    ASSERT_TRUE(p->isRecording());
    WaveManager* m = p->editorDialog().coordinator();
    ASSERT_TRUE(m->showSpectrogram(true));
    FFTNav* view = m->spectrum();
    std::vector<double> left(512), right(512);
    PinBuffer pins[2]{};
    PinBuffer* ptrs[2]{&pins[0], &pins[1]};
    int64_t fed = 0, frame = 0, computed = 0, ticks = 0;
    double lastStart = -1;
    for (int round = 0; round < 26; ++round) {
        for (int b = 0; b < 10; ++b) {
            for (int j = 0; j < 512; ++j, ++frame) {
                left[size_t(j)] = 12000 * std::sin(2 * M_PI * 1000.0 * double(frame) / 8000);
                right[size_t(j)] = frame % 4000 == 0 ? 30000 : 0;
            }
            pins[0] = PinBuffer{left.data(), kPinPlayBuffer, 0, 8000, 512, {}};
            pins[1] = PinBuffer{right.data(), kPinPlayBuffer, 0, 8000, 512, {}};
            p->process(ptrs, 0, 0);
        }
        fed += 10 * 512 * 4;
        ASSERT_TRUE(testing_support::pumpUntil([&] { return m->recorderState().consumed() >= fed; },
                                               std::chrono::seconds(5)));
        const SpectrogramPicture& picture = view->spectrogramPicture();
        computed += picture.framesComputed;
        ++ticks;
        lastStart = m->strip(0)->record().viewStartExact;
    }
    ASSERT_GT(lastStart, 0) << "the strips never scrolled";
    // Every analysis frame of the take was transformed about once.
    EXPECT_LE(computed, frame / 512 + 2 * ticks + 16);
    const SpectrogramPicture live = view->spectrogramPicture();
    const int64_t start = m->strip(0)->record().viewStart, end = m->strip(0)->record().viewEnd;
    p->stop();
    ASSERT_EQ(m->fileState(), kViewing);
    m->setTimeRange(start, end, true);
    ASSERT_TRUE(view->spectrogram());
    const SpectrogramPicture& shown = view->spectrogramPicture();
    ASSERT_EQ(shown.columns, live.columns);
    ASSERT_EQ(shown.rows, live.rows);
    // The columns whose frames were all flushed during the take.
    const int whole = live.columns - 1 -
                      int(std::ceil(1024 * m->strip(0)->workArea().width() / double(end - start)));
    int same = 0;
    for (int c = 0; c < whole; ++c) {
        bool equal = true;
        for (int i = 0; i < live.rows; ++i)
            equal =
                equal &&
                (shown.level(c, i) == live.level(c, i) ||
                 (shown.level(c, i) != shown.level(c, i) && live.level(c, i) != live.level(c, i)));
        same += equal;
        EXPECT_TRUE(equal) << "column " << c;
        if (!equal) break;
    }
    EXPECT_GT(same, 100);
    platform::setResponder(nullptr);
}

}  // namespace
