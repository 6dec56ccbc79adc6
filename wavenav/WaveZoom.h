// The navigation state of one waveform strip and every operation that moves
// it: time zoom and range setters, pans, amplitude zoom and ranges, the two
// scales, the cursor and the selection, and the selection-edge drags of the
// mouse. Each operation applies its limits and refusals and reports whether
// anything changed, so that the coordinator redraws only then.
//
// What the strip's window does after a change (it owns the render caches):
// - time-range changes (zoom, range setters, zoomTimeFull) change the number
//   of visible frames: it drops its cached width (a read buffer sized for the
//   old range would be too small), sets needsRead and renders;
// - amplitude and scale changes: it sets needsRead and renders;
// - cursor and selection changes: it redraws from its cache;
// - a refused setTimeRange or setAmplitudeRangeFromBand: it clears its drag
//   band and redraws from its cache.
//
// Owner: the strip (WaveNav) holds one WaveZoom with its ChannelRecord copy.
// Threads: the strip's (the editor's) thread; a plain value without locks.
#pragma once

#include <cstdint>

#include "recording/ChannelRecord.h"
#include "wavenav/WaveView.h"

namespace trw {

// The narrowest view the time setters and zooms accept, in frames between
// its first and last frame.
constexpr int64_t kMinViewFrames = 24;
// Half-width factors of one zoom step, in and out (time and amplitude).
constexpr double kZoomInFactor = 0.8;
constexpr double kZoomOutFactor = 1.25;
// How near (pixels) a right press must be to a selection edge to drag it.
constexpr int kEdgeGrabPixels = 4;

// Which selection edge a drag moves.
enum SelectionEdge : int32_t { kNoEdge = 0, kStartEdge = 1, kEndEdge = 2 };

// What a selection gesture asks the coordinator to apply on every strip.
struct SelectionRequest {
    enum Kind : int32_t {
        kNone = 0,
        kMoveStart = 1,     // setCursor(first, collapse false): the start moves, the end stays
        kSetSelection = 2,  // setSelection(first, second)
    };
    Kind kind = kNone;
    int64_t first = 0;
    int64_t second = 0;
};

// One step of an edge drag: the request to send and the edge the drag goes
// on with (the other one once it has passed it).
struct EdgeDragStep {
    SelectionRequest request;
    SelectionEdge edge = kNoEdge;
};

// The outcome of moving the visible range.
struct RangeMove {
    bool changed = false;
    bool clamped = false;  // the move hit frame 0 or lastFrame and was cut back
};

class WaveZoom {
public:
    ChannelRecord record{};
    int32_t viewMode = kViewEmpty;
    int32_t timeScale = kTimeSamples;
    int32_t amplitudeScale = kAmplitudeLinear;

    // Time zoom around the middle of the visible range (File or Live mode,
    // the file complete: fileLastFrame >= lastFrame). The new range keeps at
    // least kMinViewFrames, starts at 0 or later and ends at lastFrame or
    // earlier, so zooming out near the file's end narrows the step there.
    bool zoomTimeIn();
    bool zoomTimeOut();
    // The whole file, 0 ... lastFrame (File mode).
    bool zoomTimeFull();
    // The visible range start ... end (File or Live mode): refused when
    // narrower than kMinViewFrames or outside 0 ... lastFrame. Zoom Selection
    // (position ... selectionEnd) and the time-axis drag come here.
    bool setTimeRange(int64_t start, int64_t end);
    // Range and amplitude range at once (any mode with data): refused when
    // nothing changes, for a range setTimeRange refuses, or unless
    // bottom < top with a finite height.
    bool setViewRange(int64_t start, int64_t end, double bottom, double top);
    // One end of the visible range (any mode with data). The end needs
    // viewStart + kMinViewFrames ... lastFrame; the start 0 ... viewEnd - 26.
    bool setViewEnd(int64_t end);
    bool setViewStart(int64_t start);

    // Moves both exact ends by frames, then clamps: a range that would start
    // before 0 starts at 0 with its integer width; one that would end after
    // lastFrame ends there with its width (or, wider than the file, spans
    // 0 ... width); else the integer range follows the exact one. The
    // renderer moves with 0 frames too, to resync after other changes.
    RangeMove moveRange(double frames);
    // moveRange by pixels of this work area (positive: towards later frames,
    // the picture moves left); no move over an empty range.
    RangeMove panByPixels(const WorkArea& w, double dx);
    // Whether panByPixels would change the range: false at frame 0 or at
    // lastFrame for a pan that goes on past it.
    bool panWouldMove(const WorkArea& w, double dx) const;
    // The amplitude that dy pixels of this work area span (0 for a work area
    // without rows).
    double amplitudeOfPixels(const WorkArea& w, double dy) const;
    // Shifts both amplitude limits by shift; returns the pan in whole pixels
    // (0 when the range maps to no pixels).
    int panAmplitude(const WorkArea& w, double shift);

    // Amplitude zoom around the middle of the range (File or Live mode);
    // refused when the range has no height.
    bool zoomAmplitudeIn();
    bool zoomAmplitudeOut();
    // bottom ... top (File mode, bottom < top with a finite height); also
    // resyncs the exact time range from the integer one.
    bool setAmplitudeRange(double bottom, double top);
    // The same from an amplitude-axis drag, in File or Live mode.
    bool setAmplitudeRangeFromBand(double bottom, double top);

    // The scales (time: File or Live mode; amplitude: File mode); refused
    // when unchanged or for a value that names no scale.
    bool setTimeScale(int32_t s);
    bool setAmplitudeScale(int32_t s);

    // The cursor, which is the selection's start, at frame (0 ... lastFrame).
    // With collapse, or when the selection is empty, the selection empties at
    // frame; else the start moves and the end stays (the two swap when the
    // start passes the end).
    bool setCursor(int64_t frame, bool collapse);
    // The selection's end at frame (0 ... viewEnd and lastFrame); a frame
    // before the start makes the selection frame ... old start.
    bool setSelectionEnd(int64_t frame);
    // start ... end, clamped to 0 ... lastFrame; refused when end < start.
    bool setSelection(int64_t start, int64_t end);

    // The edge a right press at x grabs: the start when within
    // kEdgeGrabPixels of it (checked first), else the end, else none.
    SelectionEdge edgeAt(const WorkArea& w, int x) const;
    // One mouse move of an edge drag to x; outside x0 ... x1 nothing is asked.
    EdgeDragStep dragEdge(const WorkArea& w, SelectionEdge edge, int x) const;
    // The selection a right-button drag from pressX to x asks for, its ends
    // in pixel order.
    SelectionRequest dragSelection(const WorkArea& w, int pressX, int x) const;

private:
    bool hasData() const { return viewMode == kViewFile || viewMode == kViewLive; }
    bool zoomTime(double factor);
    bool zoomAmplitude(double factor);
    bool setAmplitudes(double bottom, double top);
    // Sets the integer range and the exact one from it.
    bool setRange(int64_t start, int64_t end);
};

}  // namespace trw
