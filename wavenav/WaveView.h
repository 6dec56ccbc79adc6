// The waveform strip's model in plain numbers: its modes and scales, its
// work area, and the mappings between frames, amplitudes and pixels that the
// strip's drawing, mouse handling and zoom all use, so that a click and a
// drawn pixel can never disagree.
//
// Plain functions and records without state; any thread may call them (the
// strips call them on the editor's thread).
#pragma once

#include <cstdint>

#include "recording/ChannelRecord.h"
#include "recording/LevelReference.h"

namespace trw {

// What a strip shows (the same values as the coordinator's file states).
enum ViewMode : int32_t { kViewEmpty = 0, kViewFile = 1, kViewLive = 2 };
// Units of the time axis.
enum TimeScale : int32_t { kTimeSamples = 0, kTimeClock = 1, kTimeMilliseconds = 2 };
// The amplitude axis: linear, or dB against 8-bit, 16-bit, 32-bit full
// scale, or against 1, or against the full scale of the file's type (8-bit
// about 128).
enum AmplitudeScale : int32_t {
    kAmplitudeLinear = 0,
    kAmplitudeDb8 = 1,
    kAmplitudeDb16 = 2,
    kAmplitudeDb32 = 3,
    kAmplitudeDbRaw = 4,
    kAmplitudeDbType = 5,
};

// The curve's area in the strip's client coordinates.
struct WorkArea {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

// Left and right margins of every strip (amplitude axis, buttons), the top
// margins of the top strip and of the others, and the bottom margins
// without and with the time axis.
constexpr int kStripLeftMargin = 35;
constexpr int kStripRightMargin = 16;
constexpr int kTopStripTopMargin = 11;
constexpr int kStripTopMargin = 3;
constexpr int kStripBottomMargin = 3;
constexpr int kTimeAxisBottomMargin = 41;
// Bottom of button 0, which sets the collapsed heights.
constexpr int kButtonBottom = 16;

// The work area of a strip of this client size.
WorkArea stripWorkArea(int width, int height, int stripIndex, bool hasTimeAxis);
// The height a collapsed strip keeps.
int collapsedStripHeight(int stripIndex, bool hasTimeAxis, int buttonBottom = kButtonBottom);

// The visible range a mapping uses: exact (drawing and drags) or the
// integer one (clicks).
struct FrameRange {
    double start = 0;
    double end = 0;
    static FrameRange exact(const ChannelRecord& r) { return {r.viewStartExact, r.viewEndExact}; }
    static FrameRange whole(const ChannelRecord& r) {
        return {double(r.viewStart), double(r.viewEnd)};
    }
};

// Pixels per frame over the work area's width; 0 for an empty range.
double pixelsPerFrame(const WorkArea& w, const FrameRange& range);
// The column of a frame: x0 plus the truncated offset.
int64_t xOfFrame(const WorkArea& w, const FrameRange& range, double frame);
// The frame under a column, truncated toward zero.
int64_t frameOfX(const WorkArea& w, const FrameRange& range, double x);

// Pixels per amplitude unit over the work area's height less one; 0 for an
// empty range.
double pixelsPerUnit(const WorkArea& w, double top, double bottom);
// The row a value is drawn on: bottom maps to y1 - 1 and top to y0, the
// first and last rows the work area shows (its clip leaves y1 out), and
// the rows of the amplitude divisions carry their values.
inline double valueBaseRow(const WorkArea& w) {
    return w.y1 - 1;
}
double yOfValue(const WorkArea& w, double top, double bottom, double v);
double valueOfY(const WorkArea& w, double top, double bottom, double y);

// Moves the record's exact range by dFrames and keeps it within
// 0 ... lastFrame with the integer width oldEnd - oldStart: a range that
// would start before 0 starts there, one that would end past lastFrame
// ends there (or, wider than the file, spans 0 ... width), both exact ends
// then whole; else the integer range follows the exact one. True when it
// had to be clamped.
bool moveAndClampRange(ChannelRecord& r, double dFrames, int64_t oldStart, int64_t oldEnd);

// The level of v in dB for the scale (1..4): 20·log10(|v| + 1e-18) less
// the scale's full scale in dB (none for 4).
double amplitudeDb(int scale, double v);
// The level of v in dB against the full scale of the file's type:
// 20·log10(|v - offset| + 1e-18) less 20·log10(full scale).
double typeScaleDb(const LevelScale& scale, double v);
// The level scale of the record's type (LevelReference::TypeFullScale).
LevelScale typeScaleOf(const ChannelRecord& r);

}  // namespace trw
