// Paints a strip's draw items (the axes, grid, cursor, selection, buttons
// and markers the core computes) onto a memory surface, in the strip's
// colour scheme and fonts, and measures texts for the core's placements.
//
// Owner: the strip that paints. Threads: the editor's thread.
#pragma once

#include <vector>

#include "platform/Surface.h"
#include "wavenav/WaveAxes.h"

namespace trw {

class StripPainter {
public:
    // The fonts of the labels: "Arial" 7 point, and "Arial" 10 pixels at 90°.
    static platform::Font fontOf(FontKind kind);

    // The channel's colours, which the curve and channel-box roles take.
    void setChannel(const ChannelColours& colours) { channel_ = colours; }
    const ChannelColours& channel() const { return channel_; }
    platform::Colour colour(ColourRole role, bool dark) const {
        return colourOf(role, dark, channel_);
    }

    void paint(platform::Surface& surface, const std::vector<DrawItem>& items, bool dark);
    // Measures on the surface given, in the font of the kind.
    static TextSize measure(platform::Surface& surface, const std::string& text, FontKind kind);

private:
    // A surface of one colour, the source of translucent blends.
    const platform::Surface& blendSource(int width, int height, platform::Colour colour);

    platform::Surface blend_;
    platform::Colour blendColour_ = 0;
    ChannelColours channel_ = channelColours(0, 1, true);
};

}  // namespace trw
