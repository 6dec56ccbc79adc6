// Levels, bins and snapping of the spectrum analysis.
#include <gtest/gtest.h>

#include <cmath>

#include "spectrum/SpectrumMath.h"

using namespace trw;

namespace {

ChannelRecord recordOf(int rate, int n) {
    ChannelRecord r{};
    r.sampleRate = rate;
    r.fftSize = n;
    return r;
}

TEST(SpectrumMath, SnappingToBins) {
    const ChannelRecord r = recordOf(8000, 1024);  // 7.8125 Hz a bin
    struct Case {
        double f;
        bool log;
        double want;
    } cases[] = {
        {4000, false, 4000},             // fs/2 stays
        {9000, false, 4000},             // clamped to fs/2
        {-5, false, 0},                  // clamped to 0
        {7.8125 * 10.5, false, 78.125},  // a tie goes to the lower bin
        {7.8125 * 10.6, false, 85.9375},
        {0, true, 7.8125},  // 0 Hz on a log axis is one bin
        {0, false, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(snapToBin(c.f, r, c.log), c.want) << c.f;
    EXPECT_DOUBLE_EQ(binsToHz(16, r, false), 125.0);
}

TEST(SpectrumMath, SeventeenBinsPassSixteenDoNot) {
    const ChannelRecord r = recordOf(8000, 1024);
    EXPECT_TRUE(spanExceedsBins(0, 17 * 7.8125, r, kMinSpanBins));
    EXPECT_FALSE(spanExceedsBins(0, 16 * 7.8125, r, kMinSpanBins));
}

TEST(SpectrumMath, LevelsAgainstSixteenBitFullScale) {
    // A constant at 16-bit full scale reads 0 dB in bin 0; a zero bin sits
    // at the floor.
    EXPECT_NEAR(levelDb(4096.0 * 32768, 4096), 0.0, 1e-9);
    EXPECT_NEAR(levelDb(0, 4096), -2000 - 20 * std::log10(4096.0 * 32768), 1e-9);
}

}  // namespace
