// The time ranges the wheel over the work area and the editor's keys ask
// for: a zoom around a frame (the one under the pointer, or the cursor), a
// pan by frames, the view moved to the file's start or end. Each keeps the
// limits of the menus' zooms: a view spans at least kMinViewFrames and lies
// within 0 ... lastFrame; nothing moves while the file is still written.
//
// Plain functions of a strip's record; any thread may call them (the strips
// and the editor call them on the editor's thread).
#pragma once

#include <cstdint>

#include "recording/ChannelRecord.h"
#include "wavenav/WaveView.h"

namespace trw {

// A visible range as the views' SetTimeRange takes it.
struct ViewSpan {
    int64_t start = 0;
    int64_t end = 0;
    bool operator==(const ViewSpan&) const = default;
};

// The range shown now (the integer one, which clicks map through).
ViewSpan shownSpan(const ChannelRecord& r);
// Whether the range may move: a complete file with a range to show.
bool spanCanMove(const ChannelRecord& r);

// steps zoom steps (positive: in, by the menus' factor a step; negative:
// out) that keep the frame under column x of the work area under it, as
// far as the file's ends allow.
ViewSpan zoomAtColumn(const ChannelRecord& r, const WorkArea& w, int x, int steps);
// steps zoom steps around a frame: a frame inside the view keeps its place
// in it, one outside comes to the middle.
ViewSpan zoomAroundFrame(const ChannelRecord& r, int64_t frame, int steps);
// The same width moved by frames (positive: later), stopped at the ends.
ViewSpan panSpan(const ChannelRecord& r, int64_t frames);
// A tenth of the view's width, at least one frame.
int64_t tenthOfView(const ChannelRecord& r);
// The same width at the file's start or at its end.
ViewSpan spanAtStart(const ChannelRecord& r);
ViewSpan spanAtEnd(const ChannelRecord& r);

// Whole wheel notches (120 each) out of the deltas of a wheel, which a
// high-resolution wheel or a touchpad sends in parts: the rest waits for
// the next delta, and a turn the other way drops it.
class WheelNotches {
public:
    static constexpr int kNotch = 120;
    // The whole notches this delta completes, signed as the delta.
    int take(int delta);
    void reset() { rest_ = 0; }

private:
    int rest_ = 0;
};

}  // namespace trw
