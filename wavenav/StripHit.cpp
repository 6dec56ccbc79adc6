/*
 * Sorts points of a strip's client area into its regions and turns columns and rows into frames
 * and amplitudes. The area tests go through rectangles with exclusive far edges, while the cursor
 * bands compare coordinates directly. Clicks, the cursor and time bands use the whole-number frame
 * range, drags and edge hovering the exact one; near an edge the two can give different columns.
 */
#include "wavenav/StripHit.h"

#include <cmath>
#include <cstdlib>

namespace trw {

platform::Rect workAreaRect(const StripGeometry& g) {
    return platform::Rect{g.work.x0, g.work.y0, g.work.x1, g.work.y1};
}

platform::Rect amplitudeAxisRect(const StripGeometry& g) {
    return platform::Rect{0, g.work.y0, g.work.x0, g.work.y1};
}

// Placed from the client bottom, not from the work area: a client height of 200 gives rows 159 to
// 188.
platform::Rect timeAxisRect(const StripGeometry& g) {
    if (!g.hasTimeAxis) return platform::Rect{};
    const int bottom = g.clientHeight - kTimeAxisAreaBottomMargin;
    return platform::Rect{g.work.x0, bottom - kTimeAxisAreaHeight, g.work.x1, bottom};
}

bool inWorkArea(const StripGeometry& g, int x, int y) {
    return workAreaRect(g).contains(x, y);
}

bool inAmplitudeAxis(const StripGeometry& g, int x, int y) {
    return amplitudeAxisRect(g).contains(x, y);
}

bool inTimeAxis(const StripGeometry& g, int x, int y) {
    return timeAxisRect(g).contains(x, y);
}

// Both end columns count, unlike in the area rectangles. The lower band starts where the time axis
// ends, at row 189 for a client height of 200.
bool inCursorBand(const StripGeometry& g, int x, int y) {
    if (x < g.work.x0 || x > g.work.x1) return false;
    if (g.stripIndex == 0 && y < kTopCursorBandRows) return true;
    return g.hasTimeAxis && y >= g.clientHeight - kTimeAxisAreaBottomMargin;
}

// The whole top band is marker zone, but the lower band loses its first rows: at a client height
// of 200 the band starts at row 189 and the zone at 193.
bool inMarkerZone(const StripGeometry& g, int x, int y) {
    if (!inCursorBand(g, x, y)) return false;
    if (g.stripIndex == 0 && y < kTopCursorBandRows) return true;
    return g.hasTimeAxis && y > g.clientHeight - kBottomMarkerRows;
}

// The comparison is strict, so the press may be at most 3 columns to either side of the cursor.
bool grabsCursor(const StripGeometry& g, const ChannelRecord& r, int x, int y) {
    const int64_t u = xOfFrame(g.work, FrameRange::whole(r), double(r.position));
    return std::llabs(u - x) < kCursorGrabPixels && inMarkerZone(g, x, y);
}

int64_t frameIntAt(const WorkArea& w, const ChannelRecord& r, int x) {
    return frameOfX(w, FrameRange::whole(r), x);
}

int64_t frameExactAt(const WorkArea& w, const ChannelRecord& r, int x) {
    return frameOfX(w, FrameRange::exact(r), x);
}

// Each edge is tested by itself, so it does not matter which of the two is the earlier. Equal ends
// mean no selection.
bool nearSelectionEdge(const WorkArea& w, const ChannelRecord& r, int x) {
    if (r.position == r.selectionEnd) return false;
    const FrameRange exact = FrameRange::exact(r);
    return std::llabs(x - xOfFrame(w, exact, double(r.position))) <= kEdgeHoverPixels ||
           std::llabs(x - xOfFrame(w, exact, double(r.selectionEnd))) <= kEdgeHoverPixels;
}

bool insideSelection(const WorkArea& w, const ChannelRecord& r, int x) {
    if (r.position == r.selectionEnd) return false;
    const FrameRange whole = FrameRange::whole(r);
    // The cast wraps columns outside the 16-bit range, 40000 becoming -25536; widening it would
    // change which columns match.
    const int xs = int16_t(xOfFrame(w, whole, double(r.position)));
    const int xe = int16_t(xOfFrame(w, whole, double(r.selectionEnd)));
    return x > xs && x < xe;
}

std::pair<int64_t, int64_t> timeBandFrames(const WorkArea& w, const ChannelRecord& r, int xa,
                                           int xb) {
    const int64_t a = frameIntAt(w, r, xa), b = frameIntAt(w, r, xb);
    return a <= b ? std::pair{a, b} : std::pair{b, a};
}

// The values are put in order, not the rows, so the drag's direction and the axis' orientation do
// not matter.
std::pair<double, double> amplitudeBandValues(const WorkArea& w, const ChannelRecord& r, int ya,
                                              int yb) {
    const double a = valueOfY(w, r.ampTop, r.ampBottom, ya);
    const double b = valueOfY(w, r.ampTop, r.ampBottom, yb);
    return a <= b ? std::pair{a, b} : std::pair{b, a};
}

// 3 and 4 pixels a frame give 1, 5 to 8 give 2, and 9 or more give 3.
int hoverHalfSize(int pixelsPerFrame) {
    if (pixelsPerFrame < 3) return 0;
    if (pixelsPerFrame < 5) return 1;
    return pixelsPerFrame < 9 ? 2 : 3;
}

// Division rounds towards zero on both sides: one pixel outside still gives 0, and x = -7 gives
// -3.
int autoScrollDelta(int x, int clientWidth) {
    if (x > clientWidth) return (x - clientWidth) / 2;
    if (x < 0) return x / 2;
    return 0;
}

// Stops at the first success, because tryStart may already have started that timer. 0 reports
// failure, so first has to be above 0.
unsigned pickTimerId(unsigned first, unsigned last, const std::function<bool(unsigned)>& tryStart) {
    for (unsigned id = first; id <= last; ++id)
        if (tryStart(id)) return id;
    return 0;
}

}  // namespace trw
