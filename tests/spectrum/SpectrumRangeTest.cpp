// The spectrum view's frequency and level ranges: zooms, bands, the edge
// fields, the pan of the draw pass and its clamps.
#include <gtest/gtest.h>

#include <cmath>

#include "spectrum/SpectrumMath.h"
#include "spectrum/SpectrumRange.h"

using namespace trw;

namespace {

// A 600 by 300 view: plot (35, 20, 588, 270), 553 columns, 250 rows.
const platform::Rect kPlot = spectrumPlotRect(600, 300);

SpectrumRange rangeOf(int rate, int n, double low, double high, int channels = 2) {
    SpectrumRange s;
    ChannelRecord r{};
    r.sampleRate = rate;
    r.fftSize = n;
    r.minFrequency = low;
    r.maxFrequency = high;
    r.maxDb = kDefaultMaxDb;
    r.minDb = kDefaultMinDb;
    s.channels.assign(channels, r);
    return s;
}

// 8000 Hz, N 1024: 7.8125 Hz a bin.
constexpr double kBin = 7.8125;

void expectAllChannels(const SpectrumRange& s, double low, double high) {
    for (const ChannelRecord& r : s.channels) {
        EXPECT_DOUBLE_EQ(r.minFrequency, low);
        EXPECT_DOUBLE_EQ(r.maxFrequency, high);
    }
}

TEST(SpectrumRange, FrequencyZooms) {
    struct Case {
        const char* name;
        double lowBins, highBins;
        bool in;
        bool changed;
        double wantLowBins, wantHighBins;
    } cases[] = {
        // 0 .. 20 bins would become 2 .. 18, only 16 bins wide.
        {"in, 20 bins", 0, 20, true, false, 0, 20},
        {"in, 40 bins", 0, 40, true, true, 4, 36},
        {"in, off centre", 100, 200, true, true, 110, 190},
        {"out, 40 bins", 0, 40, false, true, 0, 45},
        // Out at the whole range stays at 0 .. fs/2.
        {"out, full", 0, 512, false, false, 0, 512},
        {"out, near the top", 400, 500, false, true, 388, 512},
    };
    for (const Case& c : cases) {
        SpectrumRange s = rangeOf(8000, 1024, c.lowBins * kBin, c.highBins * kBin);
        const bool changed = c.in ? s.zoomFrequencyIn() : s.zoomFrequencyOut();
        EXPECT_EQ(changed, c.changed) << c.name;
        expectAllChannels(s, c.wantLowBins * kBin, c.wantHighBins * kBin);
    }
}

TEST(SpectrumRange, FrequencyFullAndBands) {
    SpectrumRange s = rangeOf(8000, 1024, 100 * kBin, 200 * kBin);
    EXPECT_TRUE(s.zoomFrequencyFull());
    expectAllChannels(s, 0, 4000);
    EXPECT_FALSE(s.zoomFrequencyFull());

    struct Case {
        double low, high;
        bool changed;
        double wantLow, wantHigh;
    } bands[] = {
        {10 * kBin, 26 * kBin, false, 0, 4000},  // 16 bins: refused
        {10 * kBin, 27 * kBin, true, 10 * kBin, 27 * kBin},
        {10.4 * kBin, 30.6 * kBin, true, 10 * kBin, 31 * kBin},  // snapped to the nearest
        {3000, 9000, true, 384 * kBin, 4000},                    // clamped to fs/2
        {300, 100, false, 384 * kBin, 4000},                     // upside down
    };
    for (const Case& c : bands) {
        EXPECT_EQ(s.setFrequencyRange(c.low, c.high), c.changed) << c.low << " .. " << c.high;
        expectAllChannels(s, c.wantLow, c.wantHigh);
    }
}

TEST(SpectrumRange, EdgeFieldsSnapAndRefuse) {
    struct Case {
        const char* name;
        bool log;
        bool top;
        double value;
        bool changed;
        double want;  // the edge set afterwards
    } cases[] = {
        {"top, three decimals to the nearest bin", false, true, 1234.567, true, 158 * kBin},
        {"top, tie to the lower bin", false, true, 300.5 * kBin, true, 300 * kBin},
        {"top at fs/2", false, true, 4000, true, 4000},
        {"top above fs/2 refused", false, true, 4010, false, 3000},
        {"top just above fs/2 snaps to it", false, true, 4003, true, 4000},
        {"top negative refused", false, true, -1, false, 3000},
        {"top unchanged", false, true, 3001, false, 3000},
        {"top 16 bins above the bottom", false, true, 1000 + 16 * kBin, false, 3000},
        {"top 17 bins above the bottom", false, true, 1000 + 17 * kBin, true, 1000 + 17 * kBin},
        {"bottom to 0 linear", false, false, 3, true, 0},
        {"bottom below one bin on a log axis", true, false, 3, false, 1000},
        {"bottom at one bin on a log axis", true, false, 5, true, kBin},
        {"bottom negative refused", false, false, -0.5, false, 1000},
        {"bottom 16 bins below the top", false, false, 3000 - 16 * kBin, false, 1000},
    };
    for (const Case& c : cases) {
        SpectrumRange s = rangeOf(8000, 1024, 1000, 3000);
        s.logScale = c.log;
        const bool changed = c.top ? s.setMaxFrequency(c.value) : s.setMinFrequency(c.value);
        EXPECT_EQ(changed, c.changed) << c.name;
        for (const ChannelRecord& r : s.channels)
            EXPECT_DOUBLE_EQ(c.top ? r.maxFrequency : r.minFrequency, c.want) << c.name;
    }
}

TEST(SpectrumRange, RatioFollowsTheLogRange) {
    SpectrumRange s = rangeOf(8000, 1024, 100 * kBin, 400 * kBin);
    EXPECT_TRUE(s.setLogScale(true));
    EXPECT_DOUBLE_EQ(s.logRatio, 4);
    EXPECT_FALSE(s.setLogScale(true));
    EXPECT_TRUE(s.setFrequencyRange(10 * kBin, 200 * kBin));
    EXPECT_DOUBLE_EQ(s.logRatio, 20);
    // Zoom full leaves 0, which the draw pass lifts to one bin: the ratio
    // then is that of the whole range, not the one before.
    EXPECT_TRUE(s.zoomFrequencyFull());
    s.snapToBins(0);
    EXPECT_DOUBLE_EQ(s.channels[0].minFrequency, kBin);
    EXPECT_DOUBLE_EQ(s.logRatio, 512);
}

TEST(SpectrumRange, LevelZooms) {
    enum Op { kIn, kOut, kFull };
    struct Case {
        const char* name;
        Op op;
        double low, high;
        bool changed;
        double wantLow, wantHigh;
    } cases[] = {
        {"in from the default", kIn, -150, 6, true, -134.4, -9.6},
        {"out from the default", kOut, -150, 6, true, -169.5, 25.5},
        {"out at the limits stays", kOut, -1000, 1000, false, -1000, 1000},
        {"out stops at the limits", kOut, -900, 900, true, -1000, 1000},
        {"in refused below 0.24 dB", kIn, -0.1, 0.1, false, -0.1, 0.1},
        {"in on 1 dB", kIn, 0, 1, true, 0.1, 0.9},
        {"full to the levels seen", kFull, -150, 6, true, -120, -20},
    };
    for (const Case& c : cases) {
        SpectrumRange s = rangeOf(8000, 1024, 0, 4000);
        for (ChannelRecord& r : s.channels) r.minDb = c.low, r.maxDb = c.high;
        s.startLevelSurvey();
        s.noteLevel(-50);
        s.noteLevel(-120);
        s.noteLevel(-20);
        const bool changed = c.op == kIn    ? s.zoomLevelIn()
                             : c.op == kOut ? s.zoomLevelOut()
                                            : s.zoomLevelFull();
        EXPECT_EQ(changed, c.changed) << c.name;
        for (const ChannelRecord& r : s.channels) {
            EXPECT_NEAR(r.minDb, c.wantLow, 1e-9) << c.name;
            EXPECT_NEAR(r.maxDb, c.wantHigh, 1e-9) << c.name;
        }
    }
}

TEST(SpectrumRange, LevelSurveyAndRange) {
    SpectrumRange s = rangeOf(8000, 1024, 0, 4000);
    s.startLevelSurvey();
    s.noteLevel(-80);  // the first level sets both ends
    EXPECT_EQ(s.minLevelSeen, -80);
    EXPECT_EQ(s.maxLevelSeen, -80);
    EXPECT_FALSE(s.zoomLevelFull());  // a single level
    s.startLevelSurvey();
    s.noteLevel(-90);
    EXPECT_EQ(s.minLevelSeen, -90);
    EXPECT_EQ(s.maxLevelSeen, -90);

    EXPECT_FALSE(s.setLevelRange(-10, -9.8));  // 0.2 dB
    EXPECT_TRUE(s.setLevelRange(-60, -20));
    EXPECT_EQ(s.channels[1].minDb, -60);
    EXPECT_EQ(s.channels[1].maxDb, -20);
    // A 250-row plot spans 40 dB in 249 steps: 249 pixels move it by 40 dB.
    EXPECT_TRUE(s.shiftLevels(kPlot, 249));
    EXPECT_NEAR(s.channels[1].minDb, -20, 1e-9);
    EXPECT_NEAR(s.channels[1].maxDb, 20, 1e-9);
}

TEST(SpectrumRange, BandEnds) {
    SpectrumRange s = rangeOf(8000, 1024, 0, 4000);
    EXPECT_DOUBLE_EQ(s.frequencyAtX(kPlot, 35), 0);
    EXPECT_DOUBLE_EQ(s.frequencyAtX(kPlot, 588), 4000);
    EXPECT_DOUBLE_EQ(s.levelAtY(kPlot, 270), -150);
    EXPECT_DOUBLE_EQ(s.levelAtY(kPlot, 21), 6);
    s.logScale = true;
    for (ChannelRecord& r : s.channels) r.minFrequency = 40;
    EXPECT_DOUBLE_EQ(s.frequencyAtX(kPlot, 35), 40);
    EXPECT_NEAR(s.frequencyAtX(kPlot, 588), 4000, 1e-9);
}

TEST(SpectrumRange, LinearPanAndClamps) {
    struct Case {
        const char* name;
        double lowBins, highBins;
        int offset;
        double wantLowBins, wantHighBins;
    } cases[] = {
        // 100 bins over 553 pixels: 5.53 pixels a bin.
        {"right by 11 pixels", 100, 200, 11, 101, 201},
        {"less than a bin stays", 100, 200, 5, 100, 200},
        {"left by 56 pixels", 100, 200, -56, 90, 190},
        {"left past 0 keeps the width", 5, 105, -60, 0, 100},
        {"right past fs/2 keeps the width", 400, 500, 120, 412, 512},
    };
    for (const Case& c : cases) {
        SpectrumRange s = rangeOf(8000, 1024, c.lowBins * kBin, c.highBins * kBin);
        for (size_t t = 0; t < s.channels.size(); ++t) {
            const SpectrumRange::ChannelPass pass = s.prepareChannel(t, kPlot, c.offset, 0);
            EXPECT_EQ(pass.minChanged, c.wantLowBins != c.lowBins) << c.name;
            EXPECT_DOUBLE_EQ(pass.scales.x, 553 / (100 * kBin)) << c.name;
            EXPECT_DOUBLE_EQ(pass.scales.y, 249.0 / 156) << c.name;
        }
        expectAllChannels(s, c.wantLowBins * kBin, c.wantHighBins * kBin);
    }
}

TEST(SpectrumRange, LogPanKeepsDecadesAndStopsAtOneBin) {
    // 44100 Hz, N 16384: fs/N = 2.69 Hz.
    const double bin = 44100.0 / 16384;
    SpectrumRange s = rangeOf(44100, 16384, 0, 22050, 1);
    s.setLogScale(true);
    ASSERT_TRUE(s.setFrequencyRange(100 * bin, 1000 * bin));
    EXPECT_DOUBLE_EQ(s.logRatio, 10);

    // A small pan right: the lower edge moves up by whole bins and the upper
    // edge follows at ten times it.
    SpectrumRange::ChannelPass pass = s.prepareChannel(0, kPlot, 20, 300);
    const ChannelRecord& r = s.channels[0];
    EXPECT_TRUE(pass.minChanged);
    EXPECT_GT(r.minFrequency, 100 * bin);
    EXPECT_NEAR(r.maxFrequency / r.minFrequency, 10, 10 / r.minFrequency * bin);
    EXPECT_DOUBLE_EQ(pass.scales.x,
                     553 / (std::log10(r.maxFrequency) - std::log10(r.minFrequency)));

    // Far left: stops with minFrequency fs/N and the width in hertz kept;
    // the ratio is now that of the range shown.
    const double width = r.maxFrequency - r.minFrequency;
    pass = s.prepareChannel(0, kPlot, -3000, 300);
    EXPECT_DOUBLE_EQ(r.minFrequency, bin);
    EXPECT_NEAR(r.maxFrequency, std::trunc((width + bin) / bin) * bin, 1e-9);
    const double ratio = r.maxFrequency / r.minFrequency;
    EXPECT_DOUBLE_EQ(s.logRatio, ratio);

    // Steps right from near the top of the plot: stops at fs/2 with the
    // ratio kept.
    for (int i = 0; i < 20 && r.maxFrequency < 22050; ++i) s.prepareChannel(0, kPlot, 200, 500);
    EXPECT_DOUBLE_EQ(r.maxFrequency, 22050);
    EXPECT_NEAR(r.minFrequency, std::trunc(22050 / ratio / bin) * bin, 1e-9);
}

// After a pan stopped at the lowest frequency, the next pan keeps the width
// (in decades) of the range the clamp left, for every channel alike.
TEST(SpectrumRange, ALogPanAfterAClampKeepsTheWidthItLeft) {
    // 48000 Hz, N 2048: 23.4375 Hz a bin.
    const double bin = 48000.0 / 2048;
    struct Case {
        const char* name;
        double lowBins, highBins;  // the range before
        int backOffset, backAnchor;
        size_t channels;
        double wantLowBins;  // the lower edge after the pan back
    } cases[] = {
        // 46.88 ... 15328.12 Hz: after the clamp 23.44 ... 15304.69 Hz, and
        // a pan back of less than a bin kept only half of that.
        {"the whole range, back by less than a bin", 2, 654, 20, 135, 1, 1},
        {"20 ... 360 bins, back by less than a bin", 20, 360, 20, 135, 2, 1},
        {"20 ... 360 bins, back by a bin", 20, 360, 8, 335, 2, 2},
        {"4 ... 100 bins, back by a bin", 4, 100, 10, 400, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpectrumRange s = rangeOf(48000, 2048, 0, 24000, int(c.channels));
        s.setLogScale(true);
        ASSERT_TRUE(s.setFrequencyRange(c.lowBins * bin, c.highBins * bin));
        const ChannelRecord& r = s.channels[0];
        for (size_t t = 0; t < c.channels; ++t) s.prepareChannel(t, kPlot, -3000, 300);
        ASSERT_DOUBLE_EQ(r.minFrequency, bin);
        ASSERT_DOUBLE_EQ(r.maxFrequency, (c.highBins - c.lowBins + 1) * bin);
        const double ratio = r.maxFrequency / r.minFrequency;
        for (size_t t = 0; t < c.channels; ++t)
            s.prepareChannel(t, kPlot, c.backOffset, c.backAnchor);
        EXPECT_DOUBLE_EQ(r.minFrequency, c.wantLowBins * bin);
        EXPECT_LT(r.maxFrequency, 24000) << "no clamp at the top";
        // The upper edge is the lower one times the ratio, snapped down.
        EXPECT_GT(r.maxFrequency, r.minFrequency * ratio - bin);
        EXPECT_LE(r.maxFrequency, r.minFrequency * ratio);
        expectAllChannels(s, r.minFrequency, r.maxFrequency);
    }
}

TEST(SpectrumRange, OperationsWithoutChannelsChangeNothing) {
    SpectrumRange s;
    EXPECT_FALSE(s.zoomFrequencyIn());
    EXPECT_FALSE(s.zoomFrequencyFull());
    EXPECT_FALSE(s.setFrequencyRange(0, 1000));
    EXPECT_FALSE(s.setMaxFrequency(1000));
    EXPECT_FALSE(s.setMinFrequency(10));
    EXPECT_FALSE(s.zoomLevelIn());
    EXPECT_FALSE(s.zoomLevelOut());
    EXPECT_FALSE(s.setLevelRange(-10, 0));
}

}  // namespace
