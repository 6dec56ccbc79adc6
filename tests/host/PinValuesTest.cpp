// What a file's or JACK's samples become in each pin type, checked through
// the plug-in's own conversion into the stored 16-bit sample.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/PinValues.h"
#include "recording/SampleFormat.h"

namespace {

// Checks how 16-bit sample values, held as doubles, become the formats a pin can carry. One test
// stores values into a pin and reads them back through convertSamples, so both sides must agree on
// layout and scale. The others look at the pin's bytes, at the mapping from unit-range samples,
// and at the peak that storePinValues returns as a fraction of 32768. The tests share no state.
TEST(PinValues, EveryPinTypeStoresTheSixteenBitValue) {
    const std::vector<double> values = {32767, -32768, -32767, 0, 1, -1, 12345.75, -12345.75, -0.5};
    struct Case {
        const char* name;
        int32_t flags;
        bool shifted;
    } cases[] = {
        {"play", kPinPlayBuffer, false},
        {"play shifted", kPinPlayBuffer, true},
        {"f64", kPinVector | kSampleFloat64, false},
        {"f32", kPinVector | kSampleFloat32, false},
        {"i32", kPinVector | kSampleInt32, false},
        {"i16", kPinScalar | kSampleInt16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight bytes per value is room for the widest type here, the 64-bit float.
        std::vector<uint8_t> pin(values.size() * 8);
        pinvalues::storePinValues(values.data(), 1, int(values.size()), c.flags, c.shifted,
                                  pin.data());
        std::vector<uint8_t> stored(values.size() * 2);
        trw::convertSamples(pin.data(), trw::hostSampleType(c.flags), int(values.size()),
                            trw::SampleType::I16, !c.shifted, stored.data(), 2);
        for (size_t i = 0; i < values.size(); ++i) {
            // The stored sample is little-endian: bytes 0x39 0x30 give 0x3039, which is 12345.
            const int16_t got = int16_t(stored[2 * i] | stored[2 * i + 1] << 8);
            // Shifted play buffers come down by an arithmetic shift (floor).
            const double want = c.shifted ? std::floor(values[i]) : std::trunc(values[i]);
            // -12345.75 is expected as -12346 when shifted and as -12345 otherwise; -0.5 as -1 or
            // 0.
            EXPECT_EQ(got, int16_t(want)) << values[i];
        }
    }
}

// The expected byte is floor(value / 256) + 128: 255 gives 0 + 128 = 128, 256 gives 129, and
// -256.5 floors to -2 and gives 126.
TEST(PinValues, BytesCarryTheUpperByteAroundOneTwentyEight) {
    const double values[] = {32767, -32768, 0, -1, 255, 256, -256.5};
    const uint8_t want[] = {255, 0, 128, 127, 128, 129, 126};
    uint8_t pin[7];
    pinvalues::storePinValues(values, 1, 7, kPinScalar | kSampleUInt8, false, pin);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(pin[i], want[i]) << values[i];
}

// The scale is 32768 but the top is 32767, so 1.0 is held one lower while -1.0 fits as it is. NaN
// becomes 0.
TEST(PinValues, NormalisedSamplesAreHeldToTheSixteenBitRange) {
    struct {
        double in, out;
    } cases[] = {
        {0.5, 16384},     {-1.0, -32768},   {1.0, 32767},
        {7.0, 32767},     {-7.0, -32768},   {std::numeric_limits<double>::quiet_NaN(), 0},
        {-1e300, -32768}, {1.0 / 32768, 1}, {std::numeric_limits<double>::infinity(), 32767}};
    for (auto c : cases) EXPECT_EQ(pinvalues::fromUnit(c.in), c.out) << c.in;
}

TEST(PinValues, PeaksAreFractionsOfSixteenBitFullScale) {
    const double interleaved[] = {100, -16384, 200, 8192};  // two channels
    uint8_t pin[16];
    // The 2 before the count is the step between values: this call sees 100 and 200, the next one
    // -16384 and 8192, whose largest magnitude gives 16384 / 32768 = 0.5.
    EXPECT_EQ(pinvalues::storePinValues(interleaved, 2, 2, kPinPlayBuffer, false, pin),
              200.0 / 32768);
    EXPECT_EQ(pinvalues::storePinValues(interleaved + 1, 2, 2, kPinPlayBuffer, false, pin), 0.5);
    // A shifted play buffer holds the sample 16 bits higher, hence the factor 65536; a float pin
    // keeps 16-bit units, so its full scale is 32768 and not 1.
    EXPECT_EQ(pinvalues::pinFullScale(kPinPlayBuffer, true), 32768.0 * 65536);
    EXPECT_EQ(pinvalues::pinFullScale(kPinVector | kSampleFloat32, false), 32768.0);
    EXPECT_EQ(pinvalues::pinFullScale(kPinScalar | kSampleUInt8, false), 128.0);
}

// A NaN in a block leaves the peak to the other values, wherever it lies;
// an infinity is the peak.
TEST(PinValues, PeaksLeaveNaNOutAndKeepInfinity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        const char* name;
        std::vector<double> values;
        double peak;
    } cases[] = {
        {"NaN first", {nan, 100, -200}, 200.0 / 32768},
        {"NaN after the peak", {-16384, nan, 100}, 0.5},
        {"NaN last", {100, 8192, nan}, 0.25},
        {"only NaN", {nan, nan}, 0.0},
        {"minus infinity", {100, -inf, nan}, inf},
        {"NaN between the values of a long block", {nan, 1, 2, nan, 300, nan, -16384, nan, 5}, 0.5},
        {"the peak last of a long block", {nan, 1, 2, 3, 4, 5, 6, 7, -8192}, 0.25},
    };
    // The floating-point types: they carry NaN and infinity as they are.
    const int32_t types[] = {kPinPlayBuffer, kPinVector | kSampleFloat64,
                             kPinVector | kSampleFloat32};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int32_t flags : types) {
            // The peak must not depend on the shift: the same fraction is expected either way.
            for (const bool shifted : {false, true}) {
                std::vector<uint8_t> pin(c.values.size() * 8);
                EXPECT_EQ(pinvalues::storePinValues(c.values.data(), 1, int(c.values.size()), flags,
                                                    shifted, pin.data()),
                          c.peak)
                    << flags;
            }
        }
    }
}

}  // namespace
