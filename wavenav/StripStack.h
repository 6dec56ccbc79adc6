// Where the coordinator puts its waveform strips: stacked top to bottom in
// the dialog's wave area, with a 1-pixel gap after each, the expanded strips
// sharing what the collapsed ones leave, the top strip and the bottom (time
// axis) strip given their extra margins; and, when every strip is
// collapsed, the stack moved to the bottom of the wave area so that the
// spectrum view can grow into the space above. Also the splitter band's hit
// test.
//
// Plain functions and records without state; any thread may call them (the
// coordinator calls them on the editor's thread).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/Geometry.h"
#include "wavenav/WaveView.h"

namespace trw {

// A rectangle with exclusive right and bottom edges, as the dialog keeps its
// areas: the layer's plain geometry (no Qt in it).
using StackRect = platform::Rect;

// Rows the expanded top strip adds to the shared height, and the bottom
// strip (time axis and cursor band); an only strip adds both.
constexpr int kFirstStripExtra = 8;
constexpr int kLastStripExtra = 30 + 8;
constexpr int kOnlyStripExtra = 30 + 16;
// The shared height of each strip when none is expanded.
constexpr float kCollapsedStackShare = 100;
// The gap between the spectrum view and the strips below it.
constexpr int kSplitterGap = 5;

// A strip as the layout finds it.
struct StackStrip {
    bool collapsed = false;
    // Its time-axis flag before this layout, which sets its collapsed height.
    bool hasTimeAxis = false;
    // The rows it takes where it stands now: its window's, or its collapsed
    // height (not read by the layout).
    int height = 0;
};

// Where one strip goes.
struct StripPlace {
    StackRect window;  // in the dialog; a collapsed strip shows only its top `height` rows
    WorkArea work;     // in the strip's client coordinates
    bool hasTimeAxis = false;
    bool showsAmplitudeAxis = true;
    int height = 0;  // rows it takes in the stack: its window's, or its collapsed height
};

struct StackLayout {
    std::vector<StripPlace> places;  // one per position 0 ... total - 1
    float share = 0;                 // h: the height every expanded strip shares
    int top = 0;                     // where the stack starts
    // Every strip is collapsed: the stack starts at the bottom (top is the
    // wave area's new top) and the spectrum view, when there is one, grows
    // down to spectrumBottom.
    bool allCollapsed = false;
    int spectrumBottom = 0;
};

// The stack in waveArea for total positions: the given strips first, then
// total - strips.size() expanded strips about to be added (counted with
// their margins, without their gaps). A collapsed strip whose position + 1
// equals collapsedIndex is measured as its button row alone (0: none).
StackLayout layoutStack(const StackRect& waveArea, std::span<const StackStrip> strips, int total,
                        int collapsedIndex = 0);
inline StackLayout layoutStack(const StackRect& waveArea, std::span<const StackStrip> strips) {
    return layoutStack(waveArea, strips, int(strips.size()));
}

// The strips that remain when the last one goes, total of them, placed
// before it is destroyed: every one as if expanded, sharing the wave area
// less an only strip's extra rows and one gap; the top strip takes its extra
// rows (an only strip one row lower, with both extras), the bottom one both,
// and every work area below the top strip is as high as the top strip's.
StackLayout layoutRemaining(const StackRect& waveArea, int total);

// The rows the strips take: each strip's height plus its gap, as laid out
// or as they stand.
int stripsHeight(const StackLayout& layout);
int stripsHeight(std::span<const StackStrip> strips);
// True when no strip is expanded (also with none).
bool allCollapsed(std::span<const StackStrip> strips);
bool anyExpanded(std::span<const StackStrip> strips);

// The splitter band: strictly inside the spectrum area's width, in the
// rows strictly between its bottom and the 5-pixel gap's end; only while a
// file is viewed or recorded (fileState 1 or 2).
bool splitterHit(const StackRect& spectrumArea, int32_t fileState, int x, int y);

}  // namespace trw
