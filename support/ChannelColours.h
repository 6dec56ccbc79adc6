// Channel colours: the hue-lightness-saturation model of the system on a
// 0..240 scale, turned into colour words with its fixed arithmetic, and the
// three colours each channel's curve is drawn with.
//
// Plain functions of their arguments; any thread.
#pragma once

#include <cstdint>

namespace trw {

// One colour ramp of the model: m1 and m2 are the ramp's low and high
// values, h a hue that may lie one turn outside 0..240.
float hueValue(float m1, float m2, float h);

// A colour word (red in the low byte) from hue, lightness and saturation,
// each on the 0..240 scale; components keep their low 8 bits only.
uint32_t hlsToRgb(uint8_t hue, uint8_t lightness, uint8_t saturation);

// The hue of channel index of count: channels spread over hues 0..190.
uint8_t channelHue(int index, int count);

struct ChannelColours {
    uint32_t curve;
    uint32_t darkEdge;
    uint32_t lightEdge;
};

// The colours of channel index of count on a black or a white background.
ChannelColours channelColours(int index, int count, bool blackBackground);

}  // namespace trw
