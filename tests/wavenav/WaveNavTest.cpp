// The strip window headless: creation, the Empty picture, attaching and its
// refusals, collapsing, the colour scheme and a new layout.
#include <gtest/gtest.h>

#include <QWidget>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "wavenav/WaveNav.h"

using namespace trw;

namespace {

class Strip : public ::testing::Test {
protected:
    void SetUp() override {
        parent.resize(900, 500);
        parent.show();
        fixtures::writeWav16(path, 2, 44100, 1000, [](int c, int k) { return int16_t(c * k); });
        file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::fseek(file, 0, SEEK_SET);
        wav = WavInfo{1, 2, 44100, 176400, 4, 16, 44, 4000};
        record.format = kFormatWav;
        record.file = file;
        record.fileChannels = 2;
        record.sampleRate = 44100;
        record.dataStart = 44;
        record.dataEnd = 44 + 4000 - 1;
        record.viewEnd = record.lastFrame = 999;
        record.viewEndExact = 999;
        record.ampTop = 32768;
        record.ampBottom = -32768;
        record.waveFormat = &wav;
    }
    void TearDown() override {
        if (file) std::fclose(file);
    }
    std::unique_ptr<WaveNav> make(bool dark = true) {
        const platform::Rect window{10, 155, 890, 554};
        return std::make_unique<WaveNav>(&parent, window,
                                         stripWorkArea(window.width(), window.height(), 0, true), 0,
                                         true, true, dark);
    }
    testing_support::TempDir dir;
    std::string path = dir.file("take.wav");
    QWidget parent;
    FILE* file = nullptr;
    WavInfo wav{};
    ChannelRecord record{};
};

TEST_F(Strip, AnEmptyStripPaintsItsDefaultPicture) {
    auto nav = make();
    EXPECT_EQ(nav->objectName(), "456123");
    EXPECT_EQ(nav->viewMode(), kViewEmpty);
    nav->grab();  // paints it
    const WorkArea& w = nav->workArea();
    const int gx = w.x0 + (w.x1 - w.x0) * 5 / 10;
    EXPECT_EQ(nav->screen().pixel(gx, w.y0 + 20), colourOf(ColourRole::kGrid, true));
    EXPECT_EQ(nav->screen().pixel(0, 100), platform::rgb(120, 120, 120)) << "the border";
    EXPECT_EQ(nav->record().file, nullptr) << "no record data left behind";
}

TEST_F(Strip, AttachRefusesARecordWithoutDataAndStaysEmpty) {
    auto nav = make();
    struct Case {
        const char* what;
        std::function<void(ChannelRecord&)> spoil;
    } cases[] = {
        {"no stream", [](ChannelRecord& r) { r.file = nullptr; }},
        {"no channels", [](ChannelRecord& r) { r.fileChannels = 0; }},
        {"a WAV's data at 0", [](ChannelRecord& r) { r.dataStart = 0; }},
        {"an empty data range", [](ChannelRecord& r) { r.dataEnd = r.dataStart; }},
    };
    for (const Case& c : cases) {
        ChannelRecord r = record;
        c.spoil(r);
        EXPECT_FALSE(nav->attachFile(r)) << c.what;
        EXPECT_EQ(nav->viewMode(), kViewEmpty) << c.what;
    }
    EXPECT_TRUE(nav->attachFile(record));
    EXPECT_EQ(nav->viewMode(), kViewFile);
    EXPECT_EQ(nav->fileLastFrame(), 999);
    EXPECT_NE(nav->record().waveFormat, &wav) << "the strip keeps its own copy of the format";
    nav->detach();
    EXPECT_EQ(nav->viewMode(), kViewEmpty);
    EXPECT_EQ(nav->fileLastFrame(), 0);
}

TEST_F(Strip, CollapsingKeepsTheButtonRowAndComesBack) {
    auto nav = make();
    ASSERT_TRUE(nav->attachFile(record));
    const int full = nav->height();
    EXPECT_TRUE(nav->toggleCollapsed(true, true));
    EXPECT_EQ(nav->height(), 49) << "the only strip keeps 49 rows";
    EXPECT_EQ(nav->buttons()[0].state & kButtonCollapsed, kButtonCollapsed);
    EXPECT_TRUE(nav->toggleCollapsed(true, true));
    EXPECT_EQ(nav->height(), full);
    EXPECT_TRUE(nav->attachLive(record));
    EXPECT_FALSE(nav->toggleCollapsed(true, true)) << "never while recording";
}

TEST_F(Strip, TheSchemeChangesTheColoursAndKeepsTheView) {
    auto nav = make(true);
    ASSERT_TRUE(nav->attachFile(record));
    nav->navigation().setTimeRange(100, 600);
    const ChannelRecord before = nav->record();
    const WorkArea& w = nav->workArea();
    const int x = w.x0 + (w.x1 - w.x0) / 20, y = w.y0 + (w.y1 - w.y0) / 20;
    EXPECT_EQ(nav->backSurface().pixel(x, y), platform::rgb(0, 0, 0));
    nav->setColourScheme(platform::rgb(255, 255, 255), false, true);
    EXPECT_EQ(nav->backSurface().pixel(x, y), platform::rgb(255, 255, 255));
    EXPECT_EQ(nav->record().viewStart, before.viewStart);
    EXPECT_EQ(nav->record().viewEnd, before.viewEnd);
}

TEST_F(Strip, ANewLayoutRemakesTheSurfaces) {
    auto nav = make();
    ASSERT_TRUE(nav->attachFile(record));
    const platform::Rect window{10, 155, 610, 355};
    nav->relayout(window, stripWorkArea(600, 200, 0, true), true, true, true);
    EXPECT_EQ(nav->backSurface().width(), 600);
    EXPECT_EQ(nav->backSurface().height(), 200);
    EXPECT_EQ(nav->geometry(), QRect(10, 155, 600, 200));
    EXPECT_EQ(nav->workArea().y1, 200 - 41);
}

// What the dialog hands the strips from kMsgPanOthers (a pan's amplitude
// shift), kMsgShowAmplitudeBand (the band being dragged), kMsgAmplitudeBand
// and kMsgSetViewRange (a new amplitude range): any double the sender's
// memory holds. A shift the range cannot take (no number, infinite, or so
// large that top and bottom would meet) leaves the amplitudes and pans only
// in time; a range with an end or a height that is not finite is refused; a
// band is held off the surface's far edges, and not drawn from an end that
// is no number. No label reads a printf's "inf" or "nan".
TEST_F(Strip, ExtremeAmplitudesFromMessages) {
    const double big = std::numeric_limits<double>::max();
    struct Case {
        double v;
        bool shifts;        // a pan by v moves the amplitudes (a denormal is lost)
        bool takenAsTop;    // -32768 ... v is a range
        bool takenAsRange;  // -v ... v is one
    } cases[] = {
        {NAN, false, false, false},       {INFINITY, false, false, false},
        {-INFINITY, false, false, false}, {1e305, false, true, true},
        {-1e305, false, false, false},    {big, false, true, false},
        {4.9e-324, false, true, true},    {-2.2e-308, false, true, false},
        {1e6, true, true, true},
    };
    const auto readable = [](const std::string& t) {
        return t.find("inf") == std::string::npos && t.find("nan") == std::string::npos;
    };
    const TextExtent extent = [](const std::string& t, FontKind) {
        return TextSize{5 * int(t.size()), 8};
    };
    auto nav = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        ASSERT_TRUE(nav->attachFile(record));
        nav->navigation().setTimeRange(100, 600);
        const ChannelRecord before = nav->record();
        nav->pan(-10, c.v);
        EXPECT_GT(nav->record().viewStartExact, before.viewStartExact) << "the pan in time";
        EXPECT_EQ(nav->record().ampTop != before.ampTop, c.shifts);
        EXPECT_TRUE(std::isfinite(nav->record().ampTop) && std::isfinite(nav->record().ampBottom));
        nav->pan(10, -c.v);

        for (const auto& [low, high] : {std::pair{c.v, 100.0}, {-100.0, c.v}, {-c.v, c.v}}) {
            nav->showAmplitudeBand(low, high);
            const AxisDragBand& b = nav->dragBand();
            if (std::isnan(c.v)) {
                EXPECT_EQ(b.kind, AxisDragBand::kNone);
            } else {
                EXPECT_EQ(b.kind, AxisDragBand::kAmplitude);
                EXPECT_LE(std::abs(b.start), platform::kFarPixel);
                EXPECT_LE(std::abs(b.end), platform::kFarPixel);
            }
        }

        const double top = nav->record().ampTop;
        EXPECT_EQ(nav->setAmplitudeRangeFromBand(-32768, c.v, true), c.takenAsTop);
        EXPECT_EQ(nav->record().ampTop == c.v, c.takenAsTop);
        if (!c.takenAsTop) EXPECT_EQ(nav->record().ampTop, top);
        EXPECT_EQ(nav->setViewRange(0, 999, -c.v, c.v, true), c.takenAsRange);
        for (int scale = 0; scale <= 4; ++scale) {
            nav->setAmplitudeScale(scale);
            AxesState s = axesStateOf(nav->record(), nav->workArea(), 880, 399, 0, true);
            s.amplitudeScale = scale;
            for (const AmplitudeLabel& l : amplitudeLabels(s, extent))
                EXPECT_TRUE(readable(l.text)) << l.text;
        }
        nav->setAmplitudeScale(0);
        nav->detach();
    }

    // A band to the infinities covers the amplitude axis; one from no number
    // is not drawn.
    ASSERT_TRUE(nav->attachFile(record));
    const WorkArea& w = nav->workArea();
    const platform::Colour band = colourOf(ColourRole::kDragBand, true);
    nav->showAmplitudeBand(-INFINITY, INFINITY);
    EXPECT_EQ(nav->backSurface().pixel(2, w.y0 + 20), band);
    EXPECT_EQ(nav->backSurface().pixel(2, w.y1 - 1), band);
    nav->showAmplitudeBand(NAN, 0);
    EXPECT_NE(nav->backSurface().pixel(2, w.y1 - 1), band);

    // A file's extremes that are not finite (its samples are not) label the
    // axis in words: "Inf." at the top of a range up to infinity, "NaN" below.
    ChannelRecord infinite = record;
    infinite.ampTop = INFINITY;
    ASSERT_TRUE(nav->attachFile(infinite));
    const AxesState s = axesStateOf(nav->record(), w, 880, 399, 0, true);
    std::vector<std::string> texts;
    for (const AmplitudeLabel& l : amplitudeLabels(s, extent)) texts.push_back(l.text);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Inf.");
    for (size_t i = 1; i < texts.size(); ++i) EXPECT_EQ(texts[i], "NaN") << i;
    EXPECT_EQ(amplitudeNumberText(-INFINITY), "-Inf.");
}

}  // namespace
