/*
 * Turns a channel's index into a hue, and that hue into three colour words that differ only in
 * lightness and saturation. channelColours takes the hue from channelHue and calls hlsToRgb per
 * shade, which samples one ramp, hueValue, at three points a third of a turn apart. Nothing is
 * stored, so equal arguments give equal colours.
 */
#include "support/ChannelColours.h"

namespace trw {

namespace {

constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;

// One component from a ramp value: truncated toward zero, low 8 bits.
uint32_t component(float value) {
    // Adding half the divisor before dividing rounds to nearest: 240 gives 61320 / 240 = 255.5,
    // cut to 255.
    const double scaled = (double(value) * kRgbMax + kHlsMax / 2) / kHlsMax;
    return uint32_t(static_cast<long long>(scaled)) & 0xFFu;
}

}  // namespace

float hueValue(float m1, float m2, float h) {
    // Corrects by one turn only, enough for a byte hue shifted by 80: 335 becomes 95.
    if (h < 0) h = float(double(h) + kHlsMax);
    if (h > kHlsMax) h = float(double(h) - kHlsMax);
    const double lo = m1;
    const double hi = m2;
    const double hue = h;
    double value;
    // The +20 rounds the ramps as the system does, even in floating point.
    if (hue < kHlsMax / 6)
        value = lo + ((hi - lo) * hue + kHlsMax / 12) / (kHlsMax / 6);
    else if (hue < kHlsMax / 2)
        value = hi;
    else if (hue < kHlsMax * 2 / 3)
        value = lo + ((hi - lo) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
    else
        value = lo;
    return float(value);
}

uint32_t hlsToRgb(uint8_t hue, uint8_t lightness, uint8_t saturation) {
    const int l = lightness;
    const int s = saturation;
    uint32_t r, g, b;
    if (s == 0) {
        r = g = b = uint32_t((l * kRgbMax) / kHlsMax) & 0xFFu;
    } else {
        float m2;
        // This half keeps the fraction; the other divides in integers and drops it.
        if (l <= kHlsMax / 2)
            m2 = float(((s + kHlsMax) * l + kHlsMax / 2) / double(kHlsMax));
        else
            m2 = float(l + s - (l * s + kHlsMax / 2) / kHlsMax);
        const float m1 = float(2.0 * l - double(m2));
        const float third = float(kHlsMax / 3);
        r = component(hueValue(m1, m2, float(double(hue) + third)));
        g = component(hueValue(m1, m2, float(hue)));
        b = component(hueValue(m1, m2, float(double(hue) - third)));
    }
    return r + 256u * g + 65536u * b;
}

uint8_t channelHue(int index, int count) {
    // Whole steps: three channels get 95, so hues 0, 95 and 190; a lone channel gets 0.
    const uint8_t step = count >= 2 ? uint8_t(190 / (count - 1)) : 0;
    return uint8_t((step * index) % 256);
}

ChannelColours channelColours(int index, int count, bool blackBackground) {
    const uint8_t hue = channelHue(index, count);
    if (blackBackground)
        return {hlsToRgb(hue, 158, 158), hlsToRgb(hue, 80, 158), hlsToRgb(hue, 200, 200)};
    return {hlsToRgb(hue, 100, 198), hlsToRgb(hue, 30, 198), hlsToRgb(hue, 160, 240)};
}

}  // namespace trw
