// Where a mouse event on a waveform strip lands, and the numbers its
// gestures send: the strip's areas (work area, amplitude axis, time axis,
// the cursor bands and their marker zones), the selection-edge tests, the
// frames and amplitudes of the axis drag bands, the hover read-out's size
// and the auto-scroll step and timer ids.
//
// Plain functions of their arguments; any thread may call them (the strips
// call them on the editor's thread).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "recording/ChannelRecord.h"
#include "support/Geometry.h"
#include "wavenav/WaveView.h"

namespace trw {

// The strip's client area and what shapes its areas. clientHeight is the
// height the strip has now (its collapsed height when collapsed).
struct StripGeometry {
    WorkArea work;
    int clientWidth = 0;
    int clientHeight = 0;
    int stripIndex = 0;
    bool hasTimeAxis = false;
    bool collapsed = false;
};

// Rows of the cursor bands: the top one of strip 0, and the bottom one of a
// time-axis strip, below its time axis.
constexpr int kTopCursorBandRows = 8;
constexpr int kBottomMarkerRows = 8;
// The time-axis area is this high and ends this far above the client bottom.
constexpr int kTimeAxisAreaHeight = 30;
constexpr int kTimeAxisAreaBottomMargin = 11;
// A cursor drag needs the press nearer than this to the cursor's column.
constexpr int kCursorGrabPixels = 4;
// A cursor-band press moving this far in x or y is no click any more.
constexpr int kCursorClickCancelPixels = 9;
// A cursor-band release this near the press still is a click.
constexpr int kCursorClickPixels = 7;
// An axis press moving this far starts a drag band.
constexpr int kAxisDragStartPixels = 4;
// An amplitude band lower than this changes nothing.
constexpr int kAmplitudeBandMinPixels = 5;
// The hover shows the resize cursor this near a selection edge.
constexpr int kEdgeHoverPixels = 5;

// The areas, as rectangles with exclusive right and bottom edges.
platform::Rect workAreaRect(const StripGeometry& g);
platform::Rect amplitudeAxisRect(const StripGeometry& g);
// Empty without a time axis.
platform::Rect timeAxisRect(const StripGeometry& g);

bool inWorkArea(const StripGeometry& g, int x, int y);
bool inAmplitudeAxis(const StripGeometry& g, int x, int y);
bool inTimeAxis(const StripGeometry& g, int x, int y);

// A press in a cursor band (strip 0 above y 8, a time-axis strip below its
// time axis), between x0 and x1.
bool inCursorBand(const StripGeometry& g, int x, int y);
// The part of a cursor band where the cursor's markers are drawn.
bool inMarkerZone(const StripGeometry& g, int x, int y);
// A cursor-band press that drags the cursor: in a marker zone and nearer
// than kCursorGrabPixels to the cursor's column (integer range).
bool grabsCursor(const StripGeometry& g, const ChannelRecord& r, int x, int y);

// The frame under x with the integer range (clicks) and the exact range
// (drags).
int64_t frameIntAt(const WorkArea& w, const ChannelRecord& r, int x);
int64_t frameExactAt(const WorkArea& w, const ChannelRecord& r, int x);

// x within kEdgeHoverPixels of either selection edge (exact range), the
// selection not empty.
bool nearSelectionEdge(const WorkArea& w, const ChannelRecord& r, int x);
// x strictly between the columns of the selection's ends (integer range,
// kept to 16 bits as the menu's test does), the selection not empty.
bool insideSelection(const WorkArea& w, const ChannelRecord& r, int x);

// The frames of a time-axis band from column xa to xb, in order.
std::pair<int64_t, int64_t> timeBandFrames(const WorkArea& w, const ChannelRecord& r, int xa,
                                           int xb);
// The amplitudes of an amplitude-axis band from row ya to yb: low, high.
std::pair<double, double> amplitudeBandValues(const WorkArea& w, const ChannelRecord& r, int ya,
                                              int yb);

// Half the size of the hover read-out's hit square at trunc(pxPerFrame)
// pixels a frame: 0 (no read-out) below 3.
int hoverHalfSize(int pixelsPerFrame);

// The auto-scroll step for the pointer at x: half its distance beyond the
// client area's side (integer division), 0 inside.
int autoScrollDelta(int x, int clientWidth);
// x lies strictly inside the client area horizontally.
inline bool insideClientX(int x, int clientWidth) {
    return x > 0 && x < clientWidth;
}

// The auto-scroll timer's id: the first of first ... last that tryStart
// accepts, or 0 when none is.
unsigned pickTimerId(unsigned first, unsigned last, const std::function<bool(unsigned)>& tryStart);

}  // namespace trw
