// The generated signals: blocks from the table are the numbers toneValue()
// and wrapValue() give, and the tone is clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/TestSignal.h"

namespace {

TEST(TestSignal, BlocksEqualTheValuesSampleBySample) {
    struct Case {
        int rate;
        int channel;
        int64_t first;
        int frames;
    } cases[] = {
        {44100, 0, 0, 512},  // period 2205: the table wraps inside later blocks
        {44100, 7, 2205 * 3 - 5, 700},
        {8000, 2, 990, 30},              // across the values at 997..999
        {48000, 1, 1'000'000'000, 512},  // far frames
        {44101, 0, 44000, 300},          // a prime-ish rate: a period of the whole rate
        {999983, 3, 5000, 2000},         // a period beyond the table: computed per sample
        {8000, 0, 399, 5000},            // many periods of 400 in one block
        {48000, 2, 2400 - 64, 64},       // one whole run at the table's end
    };
    for (const Case& c : cases) {
        for (const bool wrap : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << c.rate << " Hz channel " << c.channel << (wrap ? " wrap" : " tone"));
            testsignal::Generator g(c.channel, c.rate, 20000,
                                    wrap ? testsignal::Signal::kWrap : testsignal::Signal::kTone);
            std::vector<double> block(size_t(c.frames));
            g.fill(c.first, c.frames, block.data());
            for (int j = 0; j < c.frames; ++j) {
                const int64_t k = c.first + j;
                ASSERT_EQ(block[size_t(j)],
                          wrap ? testsignal::wrapValue(c.channel, k, c.rate, 20000)
                               : testsignal::toneValue(c.channel, k, c.rate, 20000))
                    << "frame " << k;
            }
            // The block with its peak: the same values, and their largest
            // magnitude.
            std::vector<double> again(size_t(c.frames));
            const double peak = g.fillWithPeak(c.first, c.frames, again.data());
            ASSERT_EQ(again, block);
            double top = 0;
            for (const double v : block) top = std::max(top, std::fabs(v));
            EXPECT_EQ(peak, top);
        }
    }
}

// The peak of a block is its largest magnitude at every length and start,
// across the period's end too.
TEST(TestSignal, ThePeakOfEveryBlockIsItsLargestMagnitude) {
    for (const int channel : {0, 5}) {
        const int rate = 44100;  // periods of 2205 and 735 frames
        const testsignal::Generator g(channel, rate, 20000);
        const int64_t period = testsignal::tonePeriod(channel, rate);
        std::vector<double> block(3000);
        for (const int frames : {1, 2, 63, 64, 65, 127, 129, 700, 3000})
            for (int64_t first = 0; first < period + 3; ++first) {
                const double peak = g.fillWithPeak(first, frames, block.data());
                double top = 0;
                for (int j = 0; j < frames; ++j) top = std::max(top, std::fabs(block[size_t(j)]));
                ASSERT_EQ(peak, top)
                    << "channel " << channel << ", " << frames << " frames from " << first;
            }
    }
}

TEST(TestSignal, SpecialValuesAndTheToneItself) {
    EXPECT_EQ(testsignal::wrapValue(0, 997, 44100, 20000), 70000.9);
    EXPECT_EQ(testsignal::wrapValue(1, 1998, 44100, 20000), -100000.75);
    EXPECT_EQ(testsignal::wrapValue(2, 2999, 44100, 20000), -0.75);
    EXPECT_EQ(testsignal::wrapValue(0, 997, 44100, 100), 70000.9 * 100 / 20000.0);
    // Between them, and in the tone itself, 220 Hz per channel step, to
    // within rounding.
    for (int64_t k : {1, 100, 5000, 123456}) {
        const double want = std::sin(2.0 * M_PI * 440.0 * double(k) / 48000.0);
        EXPECT_NEAR(testsignal::wrapValue(1, k, 48000, 1.0), want, 1e-9) << k;
        EXPECT_NEAR(testsignal::toneValue(1, k, 48000, 1.0), want, 1e-9) << k;
    }
    EXPECT_EQ(testsignal::toneValue(0, 997, 44100, 20000),
              20000 * std::sin(2.0 * M_PI * 220.0 * 997 / 44100.0))
        << "no special values in the tone";
}

}  // namespace
