// The strips of an editor showing a file, as the coordinator keeps them:
// each in its channel's colour with its number, readable labels at the
// editor's own size, and what one strip's gesture or zoom does to the
// others.
#include <cmath>
#include <set>
#include <vector>

#include "support/ChannelColours.h"
#include "tests/editor/ShownFile.h"

using trw::WaveNav;
using trw::WorkArea;

namespace {

class StripsInTheEditor : public ShownFile {
protected:
    // A file of channels x frames: channel c a fast tone of its own level,
    // so that every pixel column of a full view spans the same rows.
    void showTones(int channels, int frames) {
        const std::string path = dir.file("tones.wav");
        fixtures::writeWav16(path, channels, 48000, frames, [](int c, int k) {
            return int16_t((9000 + 2500 * c) * std::sin(k * 1.3));
        });
        ASSERT_NE(plugIn->openFile(0, path.c_str(), 0), 0);
        ASSERT_EQ(coordinator->stripCount(), channels);
    }
    // The middle column of the strip's curve that spans at least 5 rows.
    const trw::Column* tallColumn(const WaveNav& s) {
        const std::vector<trw::Column>& columns = s.curve().columns;
        for (size_t i = columns.size() / 2; i < columns.size(); ++i)
            if (columns[i].bottom.y - columns[i].top.y >= 5) return &columns[i];
        return nullptr;
    }
};

TEST_F(StripsInTheEditor, EachStripIsDrawnInItsChannelsColourAndCarriesItsNumber) {
    constexpr int kChannels = 3;
    showTones(kChannels, 30000);
    for (bool dark : {true, false}) {
        coordinator->setColourScheme(dark);
        coordinator->spectrum()->setBackground(dark);
        const char* scheme = dark ? "dark" : "light";
        std::set<std::vector<bool>> numbers;
        for (int k = 0; k < kChannels; ++k) {
            const WaveNav& s = stripAt(k);
            const trw::ChannelColours want = trw::channelColours(k, kChannels, dark);
            const platform::Surface& back = s.backSurface();
            // The curve: filled with the channel's colour, which the spectrum
            // draws its curve and legend box in, and outlined from it.
            EXPECT_EQ(want.curve, coordinator->spectrum()->channelColour(k)) << scheme << " " << k;
            const trw::Column* c = tallColumn(s);
            ASSERT_NE(c, nullptr) << scheme << " " << k;
            EXPECT_EQ(back.pixel(c->top.x, (c->top.y + c->bottom.y) / 2), want.curve)
                << scheme << " strip " << k;
            EXPECT_EQ(back.pixel(c->top.x, c->top.y), dark ? want.lightEdge : want.darkEdge)
                << scheme << " strip " << k << ": the outline";
            // The channel's box at the top left of the work area: 13 by 13
            // from (x0 + 2, y0 + 2), in the legend box's colours, with the
            // channel's number in black.
            const WorkArea& w = s.workArea();
            const int bx = w.x0 + 2, by = w.y0 + 2;
            EXPECT_EQ(back.pixel(bx, by + 5), want.lightEdge) << scheme << " " << k;
            EXPECT_EQ(back.pixel(bx + 12, by + 5), want.darkEdge) << scheme << " " << k;
            EXPECT_EQ(back.pixel(bx + 2, by + 2), want.curve) << scheme << " " << k;
            std::vector<bool> glyph;
            int black = 0;
            for (int y = by + 1; y < by + 12; ++y)
                for (int x = bx + 1; x < bx + 12; ++x) {
                    glyph.push_back(back.pixel(x, y) == platform::rgb(0, 0, 0));
                    black += glyph.back();
                }
            EXPECT_GT(black, 4) << scheme << " strip " << k << ": its number";
            numbers.insert(glyph);
        }
        EXPECT_EQ(numbers.size(), size_t(kChannels)) << scheme << ": every strip its own number";
    }
}

}  // namespace
