// Channel colours against values worked out by hand from the model's rules.
#include "support/ChannelColours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Geometry.h"

using platform::rgb;

namespace {

// The inputs are int rather than uint8_t so that a failure message prints them as numbers; a
// streamed uint8_t would come out as a character. Each value must still fit a byte, because the
// loop narrows it before the call.
struct HlsCase {
    int hue, lightness, saturation;
    uint32_t expected;
    const char* why;
};

// Results are compared exactly, so the place of each truncation matters. Grey at lightness 255 is
// 255 * 255 / 240 = 270.9, cut to 270, whose low 8 bits are 14. In the last case m1 is 2 * 120 -
// 248 = -8: red comes to 264 and wraps to 8, blue to -8 and wraps to 248.
TEST(ChannelColours, HlsToRgbFollowsTheFixedArithmetic) {
    const std::vector<HlsCase> cases = {
        {0, 240, 0, rgb(255, 255, 255), "grey: 240*255/240"},
        {0, 120, 0, rgb(127, 127, 127), "grey truncates 127.5"},
        {77, 0, 0, rgb(0, 0, 0), "grey ignores the hue"},
        {0, 255, 0, rgb(14, 14, 14), "grey keeps the low 8 bits of 270"},
        // L > 120: the division of m2 is in integers (a float one gives G 112).
        {0, 158, 158, rgb(225, 111, 111), "hue 0 on the ramps"},
        {190, 158, 158, rgb(197, 111, 225), "red's hue wraps past 240"},
        // L <= 120: floating division (an integer m2 = 55 gives R 58).
        {0, 30, 198, rgb(59, 6, 5), "fractional m2"},
        {0, 100, 198, rgb(194, 19, 18), "exact m2"},
        {0, 80, 158, rgb(141, 29, 29), "just below 142"},
        {0, 200, 200, rgb(248, 178, 177), "light"},
        {0, 160, 240, rgb(255, 86, 85), "full saturation"},
        // m2 = 248 > 240 and m1 < 0: components wrap to their low 8 bits.
        {0, 120, 255, rgb(8, 249, 248), "out-of-range components wrap"},
    };
    for (const HlsCase& c : cases)
        EXPECT_EQ(trw::hlsToRgb(uint8_t(c.hue), uint8_t(c.lightness), uint8_t(c.saturation)),
                  c.expected)
            << "HLS(" << c.hue << "," << c.lightness << "," << c.saturation << "): " << c.why;
}

struct HueCase {
    float m1, m2, h, expected;
    const char* why;
};

// The hue runs on a circle of 240: up to 40 the value climbs from m1 to m2, holds until 120, falls
// until 160 and then stays at m1. With m1 = 0, m2 = 40 and h = 10 the ramp gives (40 * 10 + 20) /
// 40 = 10.5. The added 20 also makes a step at 120, where the plateau's 40 becomes 40.5.
TEST(ChannelColours, HueValueWrapsAndRoundsItsRamps) {
    const std::vector<HueCase> cases = {
        {0, 40, 10, 10.5f, "rising ramp adds 20 before dividing (plain ramp: 10)"},
        {0, 40, 150, 10.5f, "falling ramp adds 20 as well"},
        {4, 44, 0, 4.5f, "ramp start is m1 + 0.5"},
        {0, 40, 40, 40.0f, "plateau from 40"},
        {0, 40, 119, 40.0f, "plateau up to 120"},
        {0, 40, 120, 40.5f, "falling ramp from 120"},
        {0, 40, 160, 0.0f, "m1 from 160"},
        {0, 40, 240, 0.0f, "240 itself is not wrapped"},
        {0, 40, -10, 0.0f, "-10 wraps to 230"},
        {0, 40, 250, 10.5f, "250 wraps to 10"},
        {100, 20, 20, 60.5f, "m2 below m1 ramps down"},
    };
    for (const HueCase& c : cases)
        EXPECT_FLOAT_EQ(trw::hueValue(c.m1, c.m2, c.h), c.expected)
            << "hueValue(" << c.m1 << "," << c.m2 << "," << c.h << "): " << c.why;
}

TEST(ChannelColours, HuesSpreadOverTheChannels) {
    // The step 190 / (count - 1) is truncated before it is multiplied by the index. Five channels
    // therefore step by 47 and end at 188, and eight step by 27 and end at 189, short of the 190
    // that two or three channels reach.
    const std::vector<std::vector<int>> expected = {
        {0},
        {0, 190},
        {0, 95, 190},
        {0, 47, 94, 141, 188},  // 190 / 4 = 47.5 truncates
        {0, 27, 54, 81, 108, 135, 162, 189},
    };
    for (const std::vector<int>& hues : expected) {
        const int count = int(hues.size());
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(trw::channelHue(i, count), hues[i]) << "channel " << i << " of " << count;
    }
    // A single channel has no step, whatever its index.
    EXPECT_EQ(trw::channelHue(5, 1), 0);
    // A count of zero must give 0 too; count - 1 would be -1 here and yield a negative step.
    EXPECT_EQ(trw::channelHue(3, 0), 0);
    // The hue is taken modulo 256: 190 * 2 = 380.
    EXPECT_EQ(trw::channelHue(2, 2), 124);
}

struct ChannelCase {
    int index, count;
    bool black;
    trw::ChannelColours expected;
};

TEST(ChannelColours, EachBackgroundHasItsThreeColours) {
    // Hue comes from the channel, lightness and saturation from the background: 158/158, 80/158
    // and 200/200 on black, 100/198, 30/198 and 160/240 on white. Rows that call hlsToRgb check
    // only this choice and rely on the first test for the arithmetic. Channel 3 of 8 has hue 3 *
    // 27 = 81.
    const std::vector<ChannelCase> cases = {
        {0, 2, true, {rgb(225, 111, 111), rgb(141, 29, 29), rgb(248, 178, 177)}},
        {1,
         2,
         true,
         {rgb(197, 111, 225), trw::hlsToRgb(190, 80, 158), trw::hlsToRgb(190, 200, 200)}},
        {0, 1, false, {rgb(194, 19, 18), rgb(59, 6, 5), rgb(255, 86, 85)}},
        {3,
         8,
         false,
         {trw::hlsToRgb(81, 100, 198), trw::hlsToRgb(81, 30, 198), trw::hlsToRgb(81, 160, 240)}},
    };
    for (const ChannelCase& c : cases) {
        const trw::ChannelColours got = trw::channelColours(c.index, c.count, c.black);
        const std::string what = "channel " + std::to_string(c.index) + " of " +
                                 std::to_string(c.count) + (c.black ? " on black" : " on white");
        EXPECT_EQ(got.curve, c.expected.curve) << what;
        EXPECT_EQ(got.darkEdge, c.expected.darkEdge) << what;
        EXPECT_EQ(got.lightEdge, c.expected.lightEdge) << what;
    }
}

}  // namespace
