/*
 * Computes the visible frame range, amplitude range, scales and selection of one waveform strip.
 * The record keeps the time range twice, as integer frames and as exact doubles that can hold the
 * fractions of a pan. Zooms and range setters write both together, while pans go through
 * moveAndClampRange. The pixel methods for selection edges and drags leave the record alone and
 * return requests, which take effect once applied through setCursor or setSelection.
 */
#include "wavenav/WaveZoom.h"

#include <cmath>
#include <cstdlib>

#include "support/Geometry.h"

namespace trw {
namespace {

// Scales are numbered from 0, so setTimeScale takes 0 ... 2 and setAmplitudeScale 0 ... 5. A new
// scale is refused until its count here grows.
constexpr int kTimeScaleCount = 3;
constexpr int kAmplitudeScaleCount = 6;

// An amplitude range a strip can show: an empty or upside-down one would
// draw the curve flat or mirrored, an infinite end or height flat, with
// labels of no value.
bool finiteRange(double bottom, double top) {
    // A NaN limit fails the comparison. Two finite limits can fail too: from -1e308 to 1e308 the
    // difference overflows to infinity.
    return top > bottom && std::isfinite(top - bottom);
}

// A view range of at least kMinViewFrames inside 0 ... last, tested in an
// order that no frame a sender gives can overflow.
bool viewableRange(int64_t start, int64_t end, int64_t last) {
    return start >= 0 && end <= last && start <= end && end - start >= kMinViewFrames;
}

}  // namespace

// Checks no limits itself. The exact ends count as a change too, so setting the same integers
// after a pan that left fractions still returns true.
bool WaveZoom::setRange(int64_t start, int64_t end) {
    ChannelRecord& r = record;
    const bool changed = r.viewStart != start || r.viewEnd != end ||
                         r.viewStartExact != double(start) || r.viewEndExact != double(end);
    r.viewStart = start;
    r.viewEnd = end;
    r.viewStartExact = double(start);
    r.viewEndExact = double(end);
    return changed;
}

bool WaveZoom::zoomTime(double factor) {
    ChannelRecord& r = record;
    if (!hasData() || fileLastFrame(r) < r.lastFrame) return false;
    const double mid = (double(r.viewEnd) + double(r.viewStart)) / 2;
    const double half = (double(r.viewEnd) - double(r.viewStart)) / 2 * factor;
    // Example: 1000 ... 2000 zoomed in by 0.8 has its middle at 1500 and a half width of 400,
    // giving 1100 ... 1901; the end gets one extra frame before truncation.
    int64_t start = int64_t(std::trunc(mid - half));
    if (start < 0) start = 0;
    int64_t end = int64_t(std::trunc(mid + half + 1));
    // Zooming in on 100 ... 124 would give 102 ... 122, only 20 frames wide, so the step is
    // refused and the range stays as it was.
    if (end < start + kMinViewFrames) return false;
    if (end > r.lastFrame) end = r.lastFrame;
    return setRange(start, end);
}

bool WaveZoom::zoomTimeIn() {
    return zoomTime(kZoomInFactor);
}

bool WaveZoom::zoomTimeOut() {
    return zoomTime(kZoomOutFactor);
}

bool WaveZoom::zoomTimeFull() {
    if (viewMode != kViewFile) return false;
    // No minimum width applies here: a file with lastFrame 10 is shown as 0 ... 10.
    return setRange(0, record.lastFrame);
}

bool WaveZoom::setTimeRange(int64_t start, int64_t end) {
    if (!hasData() || !viewableRange(start, end, record.lastFrame)) return false;
    return setRange(start, end);
}

bool WaveZoom::setViewRange(int64_t start, int64_t end, double bottom, double top) {
    ChannelRecord& r = record;
    if (!hasData()) return false;
    // Only the integer ends are compared, so a request that matches them and the amplitudes leaves
    // fractional exact ends in place.
    if (start == r.viewStart && end == r.viewEnd && bottom == r.ampBottom && top == r.ampTop)
        return false;
    if (!viewableRange(start, end, r.lastFrame) || !finiteRange(bottom, top)) return false;
    setRange(start, end);
    r.ampBottom = bottom;
    r.ampTop = top;
    return true;
}

// Writes the end alone, integer and exact; the exact start keeps any fraction it has.
bool WaveZoom::setViewEnd(int64_t end) {
    ChannelRecord& r = record;
    if (!hasData()) return false;
    if (end == r.viewEnd || end < r.viewStart + kMinViewFrames || end > r.lastFrame) return false;
    r.viewEnd = end;
    r.viewEndExact = double(end);
    return true;
}

// With viewEnd at 1000 the last start accepted is 974; 975 is already refused.
bool WaveZoom::setViewStart(int64_t start) {
    ChannelRecord& r = record;
    if (!hasData()) return false;
    // A start before the file's first frame would be read from before its
    // data.
    if (start == r.viewStart || start >= r.viewEnd - 25 || start < 0) return false;
    r.viewStart = start;
    r.viewStartExact = double(start);
    return true;
}

RangeMove WaveZoom::moveRange(double frames) {
    ChannelRecord& r = record;
    const int64_t oldStart = r.viewStart, oldEnd = r.viewEnd;
    const double oldStartExact = r.viewStartExact, oldEndExact = r.viewEndExact;
    RangeMove move;
    move.clamped = moveAndClampRange(r, frames, oldStart, oldEnd);
    // A move of less than a frame may alter just the exact ends, and must count or slow pans would
    // seem to do nothing. This is separate from clamped: pushing on against frame 0 can be clamped
    // without a change.
    move.changed = r.viewStart != oldStart || r.viewEnd != oldEnd ||
                   r.viewStartExact != oldStartExact || r.viewEndExact != oldEndExact;
    return move;
}

RangeMove WaveZoom::panByPixels(const WorkArea& w, double dx) {
    const double px = pixelsPerFrame(w, FrameRange::exact(record));
    // At 0.5 pixels per frame, 10 pixels move the range by 20 frames. With no scale, moveRange
    // still runs with 0 frames and may resync the integer range.
    return moveRange(px > 0 ? dx / px : 0.0);
}

bool WaveZoom::panWouldMove(const WorkArea& w, double dx) const {
    // The pan runs on a copy, so the answer follows the same clamping as a real pan while this
    // strip stays put.
    WaveZoom moved = *this;
    return moved.panByPixels(w, dx).changed;
}

double WaveZoom::amplitudeOfPixels(const WorkArea& w, double dy) const {
    // Rows are counted as steps between them: 101 rows over -1 ... 1 make 0.02 per pixel. A single
    // row has no step and would divide by zero.
    const int rows = w.height() - 1;
    return rows > 0 ? (record.ampTop - record.ampBottom) / rows * dy : 0.0;
}

int WaveZoom::panAmplitude(const WorkArea& w, double shift) {
    const double unit = amplitudeOfPixels(w, 1);
    const double pixels = unit != 0 ? shift / unit : 0.0;
    record.ampTop += shift;
    record.ampBottom += shift;
    // A tiny unit can make the quotient infinite, which has no pixel value. The limits have moved
    // even when 0 is returned.
    return std::isfinite(pixels) ? platform::pixelOf(pixels) : 0;
}

bool WaveZoom::setAmplitudes(double bottom, double top) {
    ChannelRecord& r = record;
    const bool changed = r.ampBottom != bottom || r.ampTop != top;
    r.ampBottom = bottom;
    r.ampTop = top;
    return changed;
}

bool WaveZoom::zoomAmplitude(double factor) {
    if (!hasData()) return false;
    const double mid = (record.ampTop + record.ampBottom) / 2;
    const double half = (record.ampTop - record.ampBottom) / 2 * factor;
    // Written as a negated comparison so that NaN is refused too, as is a range so narrow that
    // both ends round to the same value.
    if (!(mid - half < mid + half)) return false;
    return setAmplitudes(mid - half, mid + half);
}

bool WaveZoom::zoomAmplitudeIn() {
    return zoomAmplitude(kZoomInFactor);
}

bool WaveZoom::zoomAmplitudeOut() {
    return zoomAmplitude(kZoomOutFactor);
}

bool WaveZoom::setAmplitudeRange(double bottom, double top) {
    if (viewMode != kViewFile || !finiteRange(bottom, top)) return false;
    const bool amplitudes = setAmplitudes(bottom, top);
    // Called before the || below, which would skip this resync whenever the amplitudes had
    // changed.
    const bool range = setRange(record.viewStart, record.viewEnd);
    return amplitudes || range;
}

bool WaveZoom::setAmplitudeRangeFromBand(double bottom, double top) {
    if (!hasData() || !finiteRange(bottom, top)) return false;
    const bool amplitudes = setAmplitudes(bottom, top);
    const bool range = setRange(record.viewStart, record.viewEnd);
    return amplitudes || range;
}

bool WaveZoom::setTimeScale(int32_t s) {
    if (!hasData() || s == timeScale || s < 0 || s >= kTimeScaleCount) return false;
    timeScale = s;
    return true;
}

bool WaveZoom::setAmplitudeScale(int32_t s) {
    if (viewMode != kViewFile || s == amplitudeScale || s < 0 || s >= kAmplitudeScaleCount)
        return false;
    amplitudeScale = s;
    return true;
}

bool WaveZoom::setCursor(int64_t frame, bool collapse) {
    ChannelRecord& r = record;
    const bool wasEmpty = r.position == r.selectionEnd;
    // On the start itself, only collapsing a non-empty selection changes anything.
    if (frame == r.position) {
        if (wasEmpty || !collapse) return false;
        r.selectionEnd = frame;
        return true;
    }
    // Frames before the file's first one have no samples to show or scan.
    if (frame > r.lastFrame || frame < 0) return false;
    if (collapse || wasEmpty) {
        r.position = frame;
        r.selectionEnd = frame;
    } else if (frame > r.selectionEnd) {
        // The old end becomes the start before it is overwritten: with 100 ... 200, frame 250
        // gives 200 ... 250, while frame 150 gives 150 ... 200.
        r.position = r.selectionEnd;
        r.selectionEnd = frame;
    } else {
        r.position = frame;
    }
    return true;
}

bool WaveZoom::setSelectionEnd(int64_t frame) {
    ChannelRecord& r = record;
    if (frame == r.selectionEnd || frame > r.viewEnd || frame > r.lastFrame || frame < 0)
        return false;
    if (r.position < frame) {
        r.selectionEnd = frame;
    } else {
        // The old start must be saved as the end first. With 100 ... 200, frame 60 gives 60 ...
        // 100, and frame 100 empties the selection.
        r.selectionEnd = r.position;
        r.position = frame;
    }
    return true;
}

bool WaveZoom::setSelection(int64_t start, int64_t end) {
    ChannelRecord& r = record;
    // Clamping comes before the tests: with lastFrame 1000, 900 ... 1500 becomes 900 ... 1000, but
    // 1200 ... 1500 ends before it starts and is refused.
    if (end > r.lastFrame) end = r.lastFrame;
    if (start < 0) start = 0;
    if (end < start || (start == r.position && end == r.selectionEnd)) return false;
    r.position = start;
    r.selectionEnd = end;
    return true;
}

SelectionEdge WaveZoom::edgeAt(const WorkArea& w, int x) const {
    const FrameRange exact = FrameRange::exact(record);
    if (std::llabs(x - xOfFrame(w, exact, double(record.position))) <= kEdgeGrabPixels)
        return kStartEdge;
    if (std::llabs(x - xOfFrame(w, exact, double(record.selectionEnd))) <= kEdgeGrabPixels)
        return kEndEdge;
    return kNoEdge;
}

// Reads the selection from the record at each step, so the caller must apply the request and pass
// the returned edge to the next call. Otherwise a drag that has crossed over would measure from
// the old selection.
EdgeDragStep WaveZoom::dragEdge(const WorkArea& w, SelectionEdge edge, int x) const {
    EdgeDragStep step;
    step.edge = edge;
    // Outside the work area the request stays kNone but the edge is kept, so the drag resumes when
    // the mouse returns.
    if (edge == kNoEdge || x < w.x0 || x > w.x1) return step;
    const FrameRange exact = FrameRange::exact(record);
    const int64_t frame = frameOfX(w, exact, x);
    SelectionRequest& q = step.request;
    q.kind = SelectionRequest::kSetSelection;
    if (edge == kStartEdge) {
        // Crossing is judged in pixels, and reaching the other edge's pixel counts. Dragging the
        // start of 100 ... 200 to frame 260 asks for 200 ... 260 and goes on with the end edge.
        if (x >= xOfFrame(w, exact, double(record.selectionEnd))) {
            q.first = record.selectionEnd;
            q.second = frame;
            step.edge = kEndEdge;
        } else {
            q.kind = SelectionRequest::kMoveStart;
            q.first = frame;
        }
    } else if (x <= xOfFrame(w, exact, double(record.position))) {
        q.first = frame;
        q.second = record.position;
        step.edge = kStartEdge;
    } else {
        q.first = record.position;
        q.second = frame;
    }
    return step;
}

SelectionRequest WaveZoom::dragSelection(const WorkArea& w, int pressX, int x) const {
    const FrameRange exact = FrameRange::exact(record);
    // Ordering the pixels lets a leftward drag work, since setSelection refuses an end before its
    // start.
    const int left = pressX < x ? pressX : x;
    const int right = pressX < x ? x : pressX;
    return {SelectionRequest::kSetSelection, frameOfX(w, exact, left), frameOfX(w, exact, right)};
}

}  // namespace trw
