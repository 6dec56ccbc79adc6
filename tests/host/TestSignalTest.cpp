// The generated signals: blocks from the table are the numbers toneValue()
// and wrapValue() give, and the tone is clean.
#include <gtest/gtest.h>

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
