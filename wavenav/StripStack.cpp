/*
 * Divides the height of the wave area among stacked strips and answers questions about the
 * resulting stack. layoutStack handles collapsed strips and ones about to be added: a first pass
 * takes the fixed heights off the free space, a second walks down and places windows by the equal
 * share that remains. layoutRemaining places expanded strips only, with its own arithmetic. Both
 * round the share down, and the height sums count one pixel of gap for each strip.
 */
#include "wavenav/StripStack.h"

#include <cmath>

namespace trw {

StackLayout layoutStack(const StackRect& waveArea, std::span<const StackStrip> strips, int total,
                        int collapsedIndex) {
    const int existing = int(strips.size());
    // A total below the number of existing strips is ignored; one above it adds expanded strips at
    // the end.
    const int n = total > existing ? total : existing;
    StackLayout layout;

    int free = waveArea.height();
    int collapsed = 0;
    // With no strips, zero collapsed of zero counts as all collapsed below, so the top ends up
    // kOnlyStripExtra above the area's bottom.
    if (n == 0) free -= kOnlyStripExtra;
    for (int i = 0; i < n; ++i) {
        if (i < existing && strips[i].collapsed) {
            ++collapsed;
            // collapsedIndex counts from 1, so 3 means strips[2] and 0 matches none.
            free -= i + 1 == collapsedIndex ? kButtonBottom + 1
                                            : collapsedStripHeight(i, strips[i].hasTimeAxis);
        } else {
            if (i == 0) free -= kFirstStripExtra;
            if (i == n - 1) free -= kLastStripExtra;
        }
        // A strip about to be added brings no gap of its own.
        if (i < existing) free -= 1;
    }

    // The strips about to be added are expanded, so a stack that gains one
    // is never all collapsed.
    layout.allCollapsed = collapsed == n;
    layout.top = waveArea.top;
    // What the collapsed strips leave free goes above them: if they take 80 of 300 rows, the stack
    // starts 220 rows down and the spectrum ends kSplitterGap above it.
    if (layout.allCollapsed) {
        layout.top = waveArea.top + free;
        layout.spectrumBottom = layout.top - kSplitterGap;
    }
    const int sharing = n - collapsed > 0 ? n - collapsed : 1;
    // Rounding down keeps the strips within the area: 500 free rows for 3 strips give 166 each and
    // leave 2 unused.
    layout.share =
        layout.allCollapsed ? kCollapsedStackShare : std::floor(float(free) / float(sharing));

    const float h = layout.share;
    float y = float(layout.top);
    const int width = waveArea.width();
    layout.places.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        StripPlace& p = layout.places[size_t(i)];
        float height = h;
        // A lone strip is first and last at once, so it has to be tested before either of those
        // cases.
        if (n == 1) {
            height = h + kOnlyStripExtra;
        } else if (i == 0) {
            height = h + kFirstStripExtra;
        } else if (i == n - 1) {
            height = h + kLastStripExtra;
        }
        p.window = {waveArea.left, int(std::trunc(y)), waveArea.right, int(std::trunc(y + height))};
        p.hasTimeAxis = i == n - 1;
        p.showsAmplitudeAxis = true;
        p.work = stripWorkArea(width, p.window.height(), i, p.hasTimeAxis);
        // The window and work area keep their expanded size even when collapsed; only the height
        // and the step to the next strip use the collapsed one.
        if (i < existing && strips[i].collapsed) {
            p.height = collapsedStripHeight(i, p.hasTimeAxis);
            y += float(p.height) + 1;
        } else {
            p.height = p.window.height();
            y += height + 1;
        }
    }
    return layout;
}

// Positions come from the index, not a running sum. Strip 0 ends at T + h + kFirstStripExtra and
// strip 1 starts one row below that. A total under 1 gives a layout without places.
StackLayout layoutRemaining(const StackRect& waveArea, int total) {
    StackLayout layout;
    if (total < 1) return layout;
    const int T = waveArea.top;
    const float h = std::floor(float(waveArea.height() - kOnlyStripExtra - 1) / float(total));
    const int last = total - 1;
    const int width = waveArea.width();
    layout.share = h;
    layout.top = T;
    layout.places.resize(size_t(total));
    int firstWorkHeight = 0;
    for (int i = 0; i < total; ++i) {
        const bool bottom = i == last;
        float y0, y1;
        if (i == 0) {
            // A lone strip starts one row lower, using the single row taken off before the share
            // was computed.
            y0 = bottom ? float(T + 1) : float(T);
            y1 = float(T) + h + (bottom ? kOnlyStripExtra : kFirstStripExtra);
        } else {
            y0 = float(T) + float(i) * h + (kFirstStripExtra + 1);
            y1 = float(T) + float(i + 1) * h + (bottom ? kOnlyStripExtra : kFirstStripExtra);
        }
        StripPlace& p = layout.places[size_t(i)];
        p.window = {waveArea.left, int(std::trunc(y0)), waveArea.right, int(std::trunc(y1))};
        p.hasTimeAxis = bottom;
        p.showsAmplitudeAxis = true;
        p.height = p.window.height();
        // Strip 0 has to come first: the others copy its work height instead of deriving one from
        // their own window, so the curves get equal heights.
        if (i == 0) {
            p.work = stripWorkArea(width, p.height, 0, bottom);
            firstWorkHeight = p.work.height();
        } else {
            p.work = {kStripLeftMargin, kStripTopMargin, width - kStripRightMargin,
                      kStripTopMargin + firstWorkHeight};
        }
    }
    return layout;
}

int stripsHeight(const StackLayout& layout) {
    int sum = 0;
    for (const StripPlace& p : layout.places) sum += p.height + 1;
    return sum;
}

// Sums the heights the strips have now, where the other overload sums planned ones; the gap is
// counted after the last strip too.
int stripsHeight(std::span<const StackStrip> strips) {
    int sum = 0;
    for (const StackStrip& s : strips) sum += s.height + 1;
    return sum;
}

// True for an empty stack, which agrees with layoutStack.
bool allCollapsed(std::span<const StackStrip> strips) {
    return !anyExpanded(strips);
}

bool anyExpanded(std::span<const StackStrip> strips) {
    for (const StackStrip& s : strips)
        if (!s.collapsed) return true;
    return false;
}

// The comparisons are strict, so the spectrum's bottom row and the row kSplitterGap below it do
// not count: a gap of 4 would leave 3 rows to grab.
bool splitterHit(const StackRect& spectrumArea, int32_t fileState, int x, int y) {
    if (fileState != kViewFile && fileState != kViewLive) return false;
    return spectrumArea.left < x && x < spectrumArea.right && spectrumArea.bottom < y &&
           y < spectrumArea.bottom + kSplitterGap;
}

}  // namespace trw
