#include "wavenav/ViewSteps.h"

#include <algorithm>
#include <cmath>

#include "wavenav/WaveZoom.h"

namespace trw {
namespace {

// The width steps zoom steps make of width, within the zooms' limits.
int64_t zoomedWidth(int64_t width, int64_t lastFrame, int steps) {
    const double factor = steps > 0 ? kZoomInFactor : kZoomOutFactor;
    const double scaled = double(width) * std::pow(factor, std::abs(steps));
    const double limited = std::clamp(scaled, double(kMinViewFrames), double(lastFrame));
    return int64_t(std::llround(limited));
}

// start ... start + width moved inside 0 ... lastFrame.
ViewSpan within(int64_t start, int64_t width, int64_t lastFrame) {
    start = std::clamp<int64_t>(start, 0, lastFrame - width);
    return {start, start + width};
}

}  // namespace

ViewSpan shownSpan(const ChannelRecord& r) {
    return {r.viewStart, r.viewEnd};
}

bool spanCanMove(const ChannelRecord& r) {
    return r.lastFrame >= kMinViewFrames && fileLastFrame(r) >= r.lastFrame &&
           r.viewEnd - r.viewStart >= kMinViewFrames;
}

ViewSpan zoomAtColumn(const ChannelRecord& r, const WorkArea& w, int x, int steps) {
    if (!spanCanMove(r) || steps == 0 || w.width() <= 0) return shownSpan(r);
    const int64_t width = zoomedWidth(r.viewEnd - r.viewStart, r.lastFrame, steps);
    // The frame a click at x picks now, and a start that has the click at x
    // pick it again: frameOfX(start + offset) truncates, so start is the
    // smallest whole frame at or above frame - offset.
    const int64_t frame = frameOfX(w, FrameRange::whole(r), x);
    const double offset = double(x - w.x0) / (double(w.width()) / double(width));
    int64_t start = int64_t(std::ceil(double(frame) - offset));
    // Rounding of the two divisions: one frame either way at most.
    for (int i = 0; i < 2; ++i) {
        const FrameRange next{double(start), double(start + width)};
        const int64_t picked = frameOfX(w, next, x);
        if (picked > frame) --start;
        if (picked < frame) ++start;
    }
    return within(start, width, r.lastFrame);
}

ViewSpan zoomAroundFrame(const ChannelRecord& r, int64_t frame, int steps) {
    if (!spanCanMove(r) || steps == 0) return shownSpan(r);
    const int64_t old = r.viewEnd - r.viewStart;
    const int64_t width = zoomedWidth(old, r.lastFrame, steps);
    const bool inside = frame >= r.viewStart && frame <= r.viewEnd;
    const double place = inside ? double(frame - r.viewStart) / double(old) : 0.5;
    const int64_t start = frame - int64_t(std::llround(place * double(width)));
    return within(start, width, r.lastFrame);
}

ViewSpan panSpan(const ChannelRecord& r, int64_t frames) {
    if (!spanCanMove(r)) return shownSpan(r);
    const int64_t width = r.viewEnd - r.viewStart;
    // Frames far past either end stop there without overflowing.
    const int64_t room = r.lastFrame;
    return within(r.viewStart + std::clamp(frames, -room, room), width, r.lastFrame);
}

int64_t tenthOfView(const ChannelRecord& r) {
    return std::max<int64_t>(1, (r.viewEnd - r.viewStart) / 10);
}

ViewSpan spanAtStart(const ChannelRecord& r) {
    if (!spanCanMove(r)) return shownSpan(r);
    return within(0, r.viewEnd - r.viewStart, r.lastFrame);
}

ViewSpan spanAtEnd(const ChannelRecord& r) {
    if (!spanCanMove(r)) return shownSpan(r);
    const int64_t width = r.viewEnd - r.viewStart;
    return within(r.lastFrame - width, width, r.lastFrame);
}

int WheelNotches::take(int delta) {
    if ((delta > 0 && rest_ < 0) || (delta < 0 && rest_ > 0)) rest_ = 0;
    // Deltas are small: a sum past the int range is no wheel's.
    rest_ = int(std::clamp<int64_t>(int64_t(rest_) + delta, -1'000'000, 1'000'000));
    const int notches = rest_ / kNotch;
    rest_ -= notches * kNotch;
    return notches;
}

}  // namespace trw
