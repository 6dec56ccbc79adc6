// The spectrum view headless: a view over generated tone files under a
// parent that records every notification, its layers read at coordinates
// the model gives, menus picked by the platform's responder, and the scan
// dialog run for real.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Dialog.h"
#include "platform/Menu.h"
#include "platform/Window.h"
#include "resources/ResourceIds.h"
#include "spectrum/DlgScan.h"
#include "spectrum/FFTNav.h"
#include "spectrum/SpectrumMath.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "tests/spectrum/SpectrumFixtures.h"

using namespace trw;

namespace {

constexpr int kRate = 8000;
constexpr int kN = 1024;
constexpr int kFrames = 4000;
constexpr int kToneBin[2] = {64, 128};

class Parent : public platform::Window {
public:
    std::vector<unsigned> ids;

protected:
    intptr_t onMessage(unsigned id, intptr_t, intptr_t) override {
        ids.push_back(id);
        return 0;
    }
};

class View : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("tones.wav");
        fixtures::writeWav16(path, 2, kRate, kFrames, [](int c, int k) {
            return int16_t(std::lround(16000 * std::sin(2 * M_PI * kToneBin[c] * k / kN)));
        });
        for (int c = 0; c < 2; ++c) {
            open[c] =
                std::make_unique<spectrum_fixtures::OpenRecord>(path, kFormatWav, 2, c, kN, kRate);
            ChannelRecord& r = open[c]->r;
            r.maxFrequency = kRate / 2.0;
            r.minFrequency = 0;
            r.maxDb = 6;
            r.minDb = -150;
            records.push_back(r);
        }
        parent.resize(640, 340);
        view = new FFTNav(&parent, platform::Rect{0, 0, 600, 300}, 123);
    }
    void TearDown() override { platform::setMenuResponder({}); }

    void attach(FFTNav::ReadLimit limit = {}) {
        view->attach(records.data(), int(records.size()), kWindowNone, 0.5, std::move(limit));
    }
    // Where the model puts bin k of channel t.
    platform::Point curvePoint(int t, int k) const {
        const ChannelRecord& r = view->channel(t);
        const platform::Rect plot = view->plotRect();
        const SpectrumScales& s = view->lastScales();
        const double level = levelDb(view->spectra()[size_t(t)][size_t(k)], r.fftSize);
        return {
            int(std::trunc((k - binsPerHz(r) * r.minFrequency) * r.sampleRate / r.fftSize * s.x +
                           plot.left)),
            int(std::trunc(plot.bottom - (level - r.minDb) * s.y))};
    }
    platform::Colour at(platform::Point p) const { return view->compositeLayer().pixel(p.x, p.y); }
    void mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(x, y), QPointF(view->mapToGlobal(QPoint(x, y))), button, held,
                      Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }
    void wheel(int x, int y, int delta) {
        QWheelEvent e(QPointF(x, y), QPointF(view->mapToGlobal(QPoint(x, y))), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &e);
    }
    // A right click at p on the main menu choosing command.
    void chooseFromMainMenu(int command) {
        platform::setMenuResponder([command](const platform::PopupMenu&) { return command; });
        const platform::Rect plot = view->plotRect();
        const int x = (plot.left + plot.right) / 2, y = (plot.top + plot.bottom) / 2;
        mouse(QEvent::MouseButtonPress, x, y, Qt::RightButton, Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, x, y, Qt::RightButton, Qt::NoButton);
    }

    testing_support::TempDir dir;
    std::string path;
    std::unique_ptr<spectrum_fixtures::OpenRecord> open[2];
    std::vector<ChannelRecord> records;
    Parent parent;
    FFTNav* view = nullptr;
};

TEST_F(View, HiddenChannelsLeaveGridAxesAndLegendThenTheToneIsDrawn) {
    attach();
    chooseFromMainMenu(res::kCmdRemoveAll);
    ASSERT_TRUE(view->legend()[0].hidden && view->legend()[1].hidden);
    const platform::Rect plot = view->plotRect();
    // A grid column and the level axis at a row between the quarter rows.
    const int gridX = plot.left + int(std::trunc(view->lastScales().x * 2000));
    EXPECT_EQ(at({gridX, 100}), spectrumGridColour(true));
    EXPECT_EQ(at({plot.left - 15, 100}), kSpectrumAxisColour);
    for (int t = 0; t < 2; ++t) {
        const platform::Rect box = view->legend()[size_t(t)].box;
        EXPECT_EQ(at({box.left + 2, box.top + 2}), view->channelColour(t)) << t;
    }
    const uint32_t curve0 = view->channelColour(0);
    for (int y = plot.top; y < plot.bottom; ++y)
        ASSERT_NE(view->compositeLayer().pixel(curvePoint(0, kToneBin[0]).x, y), curve0) << y;

    // "FFT [0]" carries the id of the X menu's "Zoom In": it shows channel 0
    // and asks the dialog nothing.
    chooseFromMainMenu(res::kCmdFreqZoomIn);
    EXPECT_FALSE(view->legend()[0].hidden);
    EXPECT_TRUE(view->legend()[1].hidden);
    EXPECT_TRUE(parent.ids.empty());
    EXPECT_EQ(at(curvePoint(0, kToneBin[0])), curve0);
    EXPECT_LT(curvePoint(0, kToneBin[0]).y, curvePoint(0, kToneBin[0] + 20).y - 50)
        << "the tone stands above its neighbours";
}

TEST_F(View, ARightClickWithinThreePixelsOpensAMenuFartherStartsABand) {
    attach();
    struct Case {
        int dx, dy;
        bool menu;
    } cases[] = {{0, 0, true}, {3, 3, true}, {-3, -3, true}, {4, 0, false}, {0, 4, false}};
    for (const Case& c : cases) {
        int opened = 0;
        platform::setMenuResponder([&](const platform::PopupMenu&) {
            ++opened;
            return 0;
        });
        parent.ids.clear();
        const int x = 300, y = 300 - 15;  // the X strip
        mouse(QEvent::MouseButtonPress, x, y, Qt::RightButton, Qt::RightButton);
        mouse(QEvent::MouseMove, x + c.dx, y + c.dy, Qt::NoButton, Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, x + c.dx, y + c.dy, Qt::RightButton, Qt::NoButton);
        EXPECT_EQ(opened, c.menu ? 1 : 0) << c.dx << "," << c.dy;
        const bool band = !parent.ids.empty() && parent.ids.back() == res::kMsgFreqSetRange;
        EXPECT_EQ(band, !c.menu) << c.dx << "," << c.dy;
    }
}

TEST_F(View, TheWheelZoomsThroughTheDialogOnlyOnTheFrequencyStrip) {
    attach();
    struct Case {
        int x, y, delta;
        std::vector<unsigned> ids;
    } cases[] = {
        {300, 285, 120, {res::kMsgFreqZoomIn}},
        {300, 285, -120, {res::kMsgFreqZoomOut}},
        {300, 150, 120, {}},
        {300, 150, -120, {}},
    };
    for (const Case& c : cases) {
        parent.ids.clear();
        const double maxDb = view->channel(0).maxDb;
        wheel(c.x, c.y, c.delta);
        EXPECT_EQ(parent.ids, c.ids) << c.x << "," << c.y << " " << c.delta;
        EXPECT_EQ(view->channel(0).maxDb, maxDb);
    }
}

TEST_F(View, ScansRunOnceForARangeAndShowTheirCaption) {
    attach();
    EXPECT_EQ(view->scan(500, 500, false), 0) << "start = end";
    EXPECT_FALSE(view->scanView());

    ASSERT_EQ(view->scan(0, 3000, false), 1);
    EXPECT_TRUE(view->scanView());
    ASSERT_TRUE(view->hasScanResults());
    EXPECT_EQ(view->scan(0, 3000, false), 0) << "the same range again";
    // The caption's red left of the legend.
    const platform::Rect legend = view->legendArea();
    bool red = false;
    for (int y = legend.top; y < legend.bottom && !red; ++y)
        for (int x = legend.left - 60; x < legend.left - 5 && !red; ++x)
            red = at({x, y}) == kScanCaptionColour;
    EXPECT_TRUE(red);

    // Beyond the data: the dialog ends by itself with all-zero spectra.
    ASSERT_EQ(view->scan(100000, 200000, false), 1);
    EXPECT_TRUE(view->scanView());
    for (const auto& channel : view->scanResults())
        for (double v : channel) ASSERT_EQ(v, 0.0);
}

// In scan view every channel shows its mean, drawn while more than one
// frame of its data lies at the cursor.
TEST_F(View, AScanViewDrawsTheMeanWhereTheDataReachPastTheCursor) {
    attach();
    ASSERT_EQ(view->scan(0, 3000, false), 1);
    const auto curveDrawn = [this](int t) {
        const platform::Rect plot = view->plotRect();
        for (int y = plot.top; y < plot.bottom; ++y)
            for (int x = plot.left; x < plot.right; ++x)
                if (at({x, y}) == view->channelColour(t)) return true;
        return false;
    };
    struct Case {
        int64_t position;
        bool drawn;
    } cases[] = {{kFrames - 2, true}, {kFrames - 1, false}, {kFrames + 100, false}, {0, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(view->setPosition(c.position, false)) << c.position;
        ASSERT_TRUE(view->scanView()) << c.position;
        EXPECT_EQ(view->spectra(), view->scanResults()) << c.position;
        for (int t = 0; t < 2; ++t) EXPECT_EQ(curveDrawn(t), c.drawn) << c.position << " " << t;
    }
}

TEST_F(View, StopAtOnceKeepsTheSingleFrameSpectra) {
    attach();
    const std::vector<std::vector<double>> before = view->spectra();
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* stop = dialog->findChild<QAbstractButton*>("2");
        ASSERT_NE(stop, nullptr);
        stop->click();
    });
    EXPECT_EQ(view->scan(0, 3000, false), 1);
    EXPECT_FALSE(view->scanView());
    EXPECT_FALSE(view->hasScanResults());
    EXPECT_EQ(view->spectra(), before);

    // A stopped scan is no last scan: the same range runs again, and then
    // it is the last one.
    ASSERT_EQ(view->scan(0, 3000, false), 1);
    EXPECT_TRUE(view->scanView());
    EXPECT_TRUE(view->hasScanResults());
    EXPECT_EQ(view->scan(0, 3000, false), 0);
}

// Stop in the same pass of the event loop as the worker's end: the worker is
// held after its last frame, the click on Stop is queued, then the worker
// is let go and its end waits in the queue behind the click. The scan is
// stopped all the same: no mean, the spectra at the cursor stay.
TEST_F(View, StopAsTheScanPostsItsEndShowsNoMean) {
    attach();
    const std::vector<std::vector<double>> before = view->spectra();
    std::atomic<bool> held{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    setScanEndHold([&held, released] {
        held = true;
        released.wait();
    });
    bool crossed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (!held.load()) return;
        poll.stop();
        auto* dialog = dynamic_cast<platform::Dialog*>(QApplication::activeModalWidget());
        auto* stop = dialog ? dialog->findChild<QAbstractButton*>("2") : nullptr;
        if (stop) QMetaObject::invokeMethod(stop, &QAbstractButton::click, Qt::QueuedConnection);
        release.set_value();
        if (!stop) {
            ADD_FAILURE() << "no scan dialog with its Stop button";
            return;
        }
        while (!dialog->peekMessage(res::kMsgScanEnded)) std::this_thread::yield();
        crossed = true;
    });
    poll.start(1);
    const int ran = view->scan(0, 3000, false);
    setScanEndHold({});
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(crossed) << "the end was not posted behind the click";
    EXPECT_FALSE(view->scanView());
    EXPECT_FALSE(view->hasScanResults());
    EXPECT_EQ(view->spectra(), before);
}

// A file whose first 512 frames hold tone A and the rest tone B: with only
// those 512 frames flushed, the view sees no trace of B.
TEST_F(View, ALiveViewReadsOnlyWhatIsFlushed) {
    fixtures::writeWav16(path, 2, kRate, kFrames, [](int, int k) {
        const int bin = k < 512 ? 64 : 200;
        return int16_t(std::lround(16000 * std::sin(2 * M_PI * bin * k / kN)));
    });
    const int64_t flushed = records[0].dataStart + 512 * 4;
    struct Case {
        bool limited;
        bool seesB;
    } cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        int64_t asked = 0;
        attach(c.limited ? FFTNav::ReadLimit([&] {
            ++asked;
            return flushed;
        })
                         : FFTNav::ReadLimit{});
        const auto& s = view->spectra()[0];
        EXPECT_EQ(s[200] > s[64] / 10, c.seesB) << c.limited;
        EXPECT_EQ(asked > 0, c.limited);
    }
}

// A chunk after "data" is no signal: near the end of the data the view
// shows what the data alone give, at the cursor and in scan view.
TEST_F(View, ChunksAfterTheDataAreNotShown) {
    std::vector<ChannelRecord> shown[2];
    std::unique_ptr<spectrum_fixtures::OpenRecord> files[2][2];
    for (int f = 0; f < 2; ++f) {
        const std::string name = dir.file(f ? "list.wav" : "plain.wav");
        fixtures::WavLayout w;
        w.channels = 2;
        w.rate = kRate;
        w.data = spectrum_fixtures::frames(SampleType::I16, 2, kFrames, [](int c, int64_t k) {
            return 16000 * std::sin(2 * M_PI * kToneBin[c] * double(k) / kN);
        });
        if (f) w.after.push_back({"LIST", std::vector<uint8_t>(6000, 0x7F)});
        fixtures::writeWavLayout(name, w);
        for (int c = 0; c < 2; ++c) {
            files[f][c] =
                std::make_unique<spectrum_fixtures::OpenRecord>(name, kFormatWav, 2, c, kN, kRate);
            ChannelRecord r = records[size_t(c)];
            r.file = files[f][c]->r.file;
            r.waveFormat = files[f][c]->r.waveFormat;
            r.position = kFrames - kN / 4;
            shown[f].push_back(r);
        }
    }
    std::vector<std::vector<double>> spectra[2], scans[2];
    for (int f = 0; f < 2; ++f) {
        view->attach(shown[f].data(), 2, kWindowNone, 0.5);
        spectra[f] = view->spectra();
        ASSERT_EQ(view->scan(kFrames - 700, kFrames + 5000, false), 1);
        scans[f] = view->scanResults();
    }
    EXPECT_EQ(spectra[1], spectra[0]);
    EXPECT_EQ(scans[1], scans[0]);
}

// A cursor whose byte offset passes int64 (no file has it) reads nothing
// there: no curve.
TEST_F(View, APositionPastAnyFileDrawsNoCurve) {
    attach();
    ASSERT_TRUE(view->setPosition(std::numeric_limits<int64_t>::max() / 3, true));
    const platform::Rect plot = view->plotRect();
    const platform::Colour curve = view->channelColour(0);
    for (int y = plot.top; y < plot.bottom; ++y)
        for (int x = plot.left; x < plot.right; ++x) ASSERT_NE(at({x, y}), curve) << x << "," << y;
}

// Level labels are numbers, never a printf's "inf" or "nan".
bool readableLevel(const std::string& t) {
    static const std::regex number("-?[0-9]+\\.[0-9]+[kMG]?");
    return std::regex_match(t, number);
}

// Mono f64 files whose frames alternate +v and -v: the transform overflows
// to infinite magnitudes (1e300 and beyond), meets no numbers (infinities,
// NaN) or magnitudes far below any other (denormals), at every FFT size.
// Infinite magnitudes are drawn at the level of the largest finite one,
// those that are no number as silence; the labels stay numbers.
TEST_F(View, ExtremeSamplesDrawAtEveryFftSize) {
    struct Value {
        const char* name;
        double v;
    } values[] = {
        // Bins of 1e300 stay finite (about 1e304): their own level.
        {"1e300", 1e300},
        // The transform's own sums of the largest doubles overflow in an
        // order of its own: infinite (the ceiling) or no number (silence).
        {"largest", std::numeric_limits<double>::max()},
        {"inf", INFINITY},
        {"-inf", -INFINITY},
        {"NaN", NAN},
        {"denormal", std::numeric_limits<double>::denorm_min()},
        {"smallest normal", -std::numeric_limits<double>::min()},
    };
    int ceilingsDrawn = 0;
    const auto levelTexts = [this] {
        const SpectrumAxesState s =
            spectrumAxesStateOf(view->channel(0), 600, 300, view->logScale(), view->lastScales());
        std::vector<std::string> texts;
        const auto extent = [](const std::string& t, SpectrumFont) {
            return SpectrumTextSize{5 * int(t.size()), 8};
        };
        for (const SpectrumItem& d : spectrumForegroundPass(s, extent))
            if (d.kind == SpectrumDraw::kText && d.font == SpectrumFont::kVertical)
                texts.push_back(d.text);
        return texts;
    };
    for (const Value& value : values) {
        const std::string file = dir.file(std::string(value.name) + ".f64");
        spectrum_fixtures::writeBytes(
            file, spectrum_fixtures::frames(SampleType::F64, 1, 32768, [&](int, int64_t k) {
                return k % 2 ? -value.v : value.v;
            }));
        for (int n = 64; n <= 32768; n *= 2) {
            SCOPED_TRACE(std::string(value.name) + ", N = " + std::to_string(n));
            spectrum_fixtures::OpenRecord open(file, kFormatF64, 1, 0, n, kRate);
            open.r.maxFrequency = kRate / 2.0;
            open.r.maxDb = 6;
            open.r.minDb = -150;
            view->attach(&open.r, 1, kWindowHann, 0.5);
            // The read-out's hit test over the Nyquist bin's column.
            const platform::Rect plot = view->plotRect();
            for (int y = plot.top; y < plot.bottom; y += 3)
                mouse(QEvent::MouseMove, plot.right - 1, y, Qt::NoButton, Qt::NoButton);

            const double ceiling = shownLevel(INFINITY, n);
            EXPECT_EQ(ceiling, levelDb(std::numeric_limits<double>::max(), n));
            const SpectrumRange& seen = view->range();
            EXPECT_TRUE(std::isfinite(seen.minLevelSeen) && std::isfinite(seen.maxLevelSeen));
            EXPECT_LE(seen.maxLevelSeen, ceiling);
            const bool atCeiling = seen.maxLevelSeen == ceiling;
            view->levelZoomFull();
            const ChannelRecord& r = view->channel(0);
            ASSERT_TRUE(std::isfinite(r.maxDb) && std::isfinite(r.minDb));
            EXPECT_LE(r.maxDb, ceiling);
            for (const std::string& t : levelTexts()) EXPECT_TRUE(readableLevel(t)) << t;
            if (atCeiling) {
                ++ceilingsDrawn;
                ASSERT_TRUE(view->setLevelRange(-150, ceiling));
                EXPECT_EQ(levelTexts().front(), levelLabelText(ceiling));
                // The top of the range is the plot's second row: the curve
                // and its markers run along it.
                const ChannelColours& c = view->legend()[0].colours;
                int along = 0;
                for (int x = plot.left; x < plot.right; ++x) {
                    const platform::Colour p = at({x, plot.top + 1});
                    along += p == c.curve || p == c.lightEdge;
                }
                EXPECT_GT(along, 0);
            }
            if (n == 64 || n == 32768) {
                view->setScale(true);
                for (const std::string& t : levelTexts()) EXPECT_TRUE(readableLevel(t)) << t;
                for (int x = plot.left; x < plot.right; x += 5)
                    mouse(QEvent::MouseMove, x, plot.top + 1, Qt::NoButton, Qt::NoButton);
                view->setScale(false);
            }
            view->detach();
        }
    }
    EXPECT_GT(ceilingsDrawn, 0) << "no infinite magnitude was drawn at the ceiling";
}

}  // namespace
