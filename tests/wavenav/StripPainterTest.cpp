// The strip's draw items painted on a surface: pixels at the places the
// drawing rules fix, on both schemes.
#include <gtest/gtest.h>

#include "wavenav/StripPainter.h"

using namespace trw;

namespace {

struct Painted {
    platform::Surface surface{870, 400};
    AxesState state;
    Painted(bool dark) {
        const WorkArea work = stripWorkArea(870, 400, 0, true);
        state = emptyAxesState(work, 870, 400, 0, true);
        state.darkBackground = dark;
        StripPainter painter;
        const TextExtent extent = [&](const std::string& t, FontKind k) {
            return StripPainter::measure(surface, t, k);
        };
        painter.paint(surface, axesPass0(state), dark);
        painter.paint(surface, axesPass1(state, extent), dark);
    }
};

TEST(StripPainter, GridBorderAndZeroLineOnBothSchemes) {
    for (bool dark : {true, false}) {
        Painted p(dark);
        const WorkArea& w = p.state.work;
        const int gx = w.x0 + (w.x1 - w.x0) * 3 / 10;  // the third grid column
        const int gy = w.y0 + (w.y1 - w.y0) / 10;      // the first grid row
        EXPECT_EQ(p.surface.pixel(gx, w.y0 + 5), colourOf(ColourRole::kGrid, dark)) << dark;
        EXPECT_EQ(p.surface.pixel(w.x0 + 5, gy), colourOf(ColourRole::kGrid, dark)) << dark;
        EXPECT_EQ(p.surface.pixel(gx + 3, gy + 3), colourOf(ColourRole::kBackground, dark));
        EXPECT_EQ(p.surface.pixel(0, 200), colourOf(ColourRole::kBorder, dark)) << "the border";
        const int zero = zeroLineY(p.state);
        EXPECT_EQ(p.surface.pixel(w.x0 + 7, zero), colourOf(ColourRole::kAxis, dark)) << dark;
    }
}

TEST(StripPainter, LabelsAreDrawnInTheTextColour) {
    Painted p(true);
    // Somewhere in the time axis band below the work area there is text.
    const WorkArea& w = p.state.work;
    bool text = false;
    for (int y = w.y1 + 1; y < 400 - 2 && !text; ++y)
        for (int x = w.x0; x < w.x1 && !text; ++x)
            text = p.surface.pixel(x, y) == colourOf(ColourRole::kText, true);
    EXPECT_TRUE(text);
}

}  // namespace
