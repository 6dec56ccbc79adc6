// The curve of a waveform strip: which file a render reads (the sample
// file, or the peak file from 128 frames a pixel on), which bytes, the
// reduction of those values to one top and one bottom point per pixel
// column, the closed polygon around the columns, and the incremental pan
// and live update that read only the frames that came into view.
//
// The plain functions keep no state; any thread may call them. WaveRenderer
// is owned by one strip and used on the editor's thread only; it keeps the
// strip's render caches (read buffer, columns, polygon). The window fills
// and strokes what curve() holds; it draws and traces (the
// renderer traces a failed read itself, once until a read succeeds again).
#pragma once

#include <cstdint>
#include <vector>

#include "recording/ChannelRecord.h"
#include "support/Geometry.h"
#include "wavenav/PeakReader.h"
#include "wavenav/WaveView.h"

namespace trw {

// The plain geometry the window layer uses too.
using Point = platform::Point;
using Rect = platform::Rect;

// One pixel column of the curve: top has the smaller y (the larger value).
struct Column {
    Point top;
    Point bottom;
    bool operator==(const Column&) const = default;
};

// Frames one peak pair summarises.
constexpr double kFramesPerPeak = kPeakFramesPerEntry;
// y values are kept this far around the work area at most.
constexpr int kCurveClampPixels = 3500;

// Peak mode: a pixel column covers at least framesPerPeak frames.
bool isPeakMode(double pxPerFrame, double framesPerPeak = kFramesPerPeak);
// A pixel column covers at least one whole coarse entry.
bool isCoarseMode(double pxPerFrame);

// The part of a file a render may read: absolute byte ends of the sample
// file (its data; while recording, what the writer has flushed) and of the
// peak file.
struct ReadLimits {
    int64_t sampleEnd = kNoReadLimit;
    int64_t peakEnd = kNoReadLimit;
    // dataEnd + 1 and the peak entries of the frames up to fileLastFrame.
    static ReadLimits of(const ChannelRecord& r);
};

// One read of a render: from the sample file in raw mode, from the peak file
// in peak mode. firstFrame is the frame of the first value (in peak mode the
// first frame of the first entry read).
struct ReadPlan {
    bool peakMode = false;
    int64_t firstFrame = 0;
    int64_t offset = 0;
    int64_t length = 0;
};

// The full read of the record's visible range at this zoom; panDx only
// chooses the rounding of the peak offset (down below 1, up from 1 on).
ReadPlan planFullRead(const ChannelRecord& r, double pxPerFrame, int panDx);

// Frames and amplitudes to pixels, as the reduction computes them.
struct CurveMapping {
    WorkArea area;
    double viewStartExact = 0;
    double pxPerFrame = 0;
    double pxPerUnit = 0;
    double ampBottom = 0;
    static CurveMapping of(const ChannelRecord& r, const WorkArea& w);
    // x0 plus the offset of the frame, truncated toward zero (the cast
    // truncates as trunc does, without a library call).
    int xOf(int64_t frame) const {
        return area.x0 + int(int64_t(pxPerFrame * (double(frame) - viewStartExact)));
    }
    // Clamped to 3500 pixels around the work area, truncated; false for a
    // value that is not a number (it draws nothing). The bottom of the
    // range lands on y1 - 1 and its top on y0. The offset from the bottom
    // is taken in double precision (in single precision a narrow range far
    // from 0 loses whole rows), and a top that rounding puts a hair above
    // y0 is held on it.
    bool yOf(double v, int* y) const {
        const double yd = double(area.y1 - 1) - pxPerUnit * (v - ampBottom);
        if (yd != yd) return false;
        const double lo = double(area.y0 - kCurveClampPixels);
        const double hi = double(area.y1 + kCurveClampPixels);
        int row = int(yd < lo ? lo : (yd > hi ? hi : yd));
        if (row == area.y0 - 1 && yd > area.y0 - kTopRowTolerance) row = area.y0;
        *y = row;
        return true;
    }
    // How far above y0 rounding may put the range's top.
    static constexpr double kTopRowTolerance = 1.0 / 256;
};

// Reduces values, in frame order, to columns appended to out: a value with
// the last column's x widens it, any other opens a new column.
class ColumnBuilder {
public:
    explicit ColumnBuilder(std::vector<Column>& out) : out_(out) {}
    void add(int x, int y) {
        if (!out_.empty() && out_.back().top.x == x) {
            Column& c = out_.back();
            if (y <= c.top.y) c.top.y = y;
            if (y >= c.bottom.y) c.bottom.y = y;
            return;
        }
        out_.push_back(Column{{x, y}, {x, y}});
    }
    // The extremes of a peak pair or coarse entry at one x.
    void addExtremes(int x, int yMax, int yMin) {
        add(x, yMax);
        add(x, yMin);
    }

private:
    std::vector<Column>& out_;
};

// Frames (raw), peak entries, or coarse entries of the layout's channel into
// columns; x from each value's frame (entry e at frame 128e, coarse entry g
// at frame 16384g).
void reduceSamples(const uint8_t* data, int64_t frames, int64_t firstFrame,
                   const ChannelLayout& layout, const CurveMapping& m, std::vector<Column>& out);
void reducePeaks(const uint8_t* data, int64_t entries, int64_t firstEntry,
                 const ChannelLayout& layout, const CurveMapping& m, std::vector<Column>& out);
void reduceCoarse(const CoarsePeaks& coarse, int channel, int64_t firstGroup, int64_t groups,
                  const CurveMapping& m, std::vector<Column>& out);

// The short line from the last column to the first frame past the right edge.
struct NextSampleLine {
    bool shown = false;
    Point from, to;
};

// What the window draws.
struct Curve {
    std::vector<Column> columns;
    // Upper points left to right, lower points right to left, the first
    // point again: 2n + 1 points for n columns.
    std::vector<Point> polygon;
    // Amplitudes of the highest and lowest polygon point, one pixel of
    // margin included.
    double curveTop = 0;
    double curveBottom = 0;
    bool drawPolygon = false;  // at least two columns and a curve to show
    bool peakMode = false;
    int markerHalfSize = 0;  // 0: no sample markers
    int markerStep = 0;      // trunc(pxPerFrame)
    NextSampleLine nextSampleLine;
};

// The polygon and curveTop/curveBottom of the columns (at least two).
void buildPolygon(const std::vector<Column>& columns, const CurveMapping& m, Curve& curve);
// One pixel column of the curve's fill: rows top ... bottom, both inside.
struct FillSpan {
    int x = 0;
    int top = 0;
    int bottom = 0;
};
// The fill of the polygon around columns in strict x order, one span per
// pixel column from the first column's x to the last's, between columns
// along the straight edges of the outline; only columns xMin ... xMax - 1
// are given. False, with nothing given, when the columns are not in strict
// x order (a general polygon fill must draw them). It matches the general
// fill of the same polygon to within one pixel at each column.
bool curveFillSpans(const std::vector<Column>& columns, int xMin, int xMax,
                    std::vector<FillSpan>& out);

// The sample markers are WaveAxes' sampleMarkerHalfSize and sampleMarkers.

// --- Incremental pan ------------------------------------------------------

enum class PanSide { kNone, kRight, kLeft };

// What the renderer makes of a case: keeps its columns (the range did not
// move: they only follow a vertical pan), splices the frames the case reads
// onto them (the cases whose reads cover every frame that came into view),
// or jumps: a full render of the new range.
enum class PanAction { kJump, kKeep, kSplice };

// How much a case's read takes in peak mode, from the entry of its first
// frame on: the entries up to that of its last frame; as many entries as
// lie from the new end's entry up to that of frame L - 1; or its frames'
// share of the peak bytes, rounded up.
enum class PeakSpan { kWholeEntries, kViewEndToFileEnd, kRoundedBytes };

// A pan's configuration: os, oe before the move, ns, ne after it, L the
// file's last frame. frames 0 when nothing is read. Any move the table does
// not splice, one wider than the view included, is a jump.
struct PanCase {
    int id = -1;
    PanAction action = PanAction::kJump;
    PeakSpan peakSpan = PeakSpan::kRoundedBytes;
    int64_t firstFrame = 0;
    int64_t frames = 0;
    PanSide side = PanSide::kNone;
    bool fileEnd = false;
    bool noCurve = false;
};

PanCase classifyPan(int64_t os, int64_t oe, int64_t ns, int64_t ne, int64_t L, int panDy);
// A live update's configuration: the range os, oe before and ns, ne after
// it followed the recording, oldL and newL the file's last frame before and
// after it grew. Spliced on the right: the new frames while the range stays
// (91 up to newL inside the range, 92 up to ne past it), the frames after oe
// when the range moved by less than its width (93); any other a jump.
PanCase classifyLiveUpdate(int64_t os, int64_t oe, int64_t ns, int64_t ne, int64_t oldL,
                           int64_t newL);
// The bytes a case reads (ne and L as for classifyPan).
ReadPlan planPanRead(const PanCase& c, const ChannelRecord& r, bool peakMode, int64_t ne,
                     int64_t L);

// --- The renderer ---------------------------------------------------------

enum class RenderSource { kNone, kSamples, kPeaks, kCoarse };

struct RenderOptions {
    int panDx = 0;  // pixels; positive moves the range to later frames
    int panDy = 0;
    bool panning = false;
    bool collapsed = false;
    // Limits of the reads; ReadLimits::of(record) when not given.
    bool hasLimits = false;
    ReadLimits limits;
    // The file's coarse peaks, when it has them.
    const CoarsePeaks* coarse = nullptr;
};

// What one render did.
struct RenderReport {
    bool rendered = false;  // false: nothing could be read or drawn
    int caseId = -1;        // pan or live case; -1 for the full path
    bool incremental = false;
    bool clamped = false;
    RenderSource source = RenderSource::kNone;
    int64_t firstFrame = 0;  // frames the incremental read asked for
    int64_t frames = 0;
    int64_t bytesRead = 0;
    int reads = 0;
    // errno of a read that failed: the curve then stops at the pixel column
    // of the first frame not read, which stays blank, as does all after it.
    int readError = 0;
    int64_t failedFrame = 0;
};

class WaveRenderer {
public:
    // Moves the record's range by panDx pixels (clamped to 0 … lastFrame),
    // then reads and reduces what is visible, incrementally when the pan
    // allows it.
    RenderReport render(ChannelRecord& r, const WorkArea& w, const RenderOptions& o);
    // The recording grew by framesAdded frames and now ends at newDataEnd.
    RenderReport liveUpdate(ChannelRecord& r, const WorkArea& w, int64_t framesAdded,
                            int64_t newDataEnd, const RenderOptions& o);
    const Curve& curve() const { return curve_; }
    // The next render reads the whole range (the number of visible frames
    // changed).
    void invalidate() { cachedWidth_ = 0; }
    void release();

private:
    RenderReport fullRender(const ChannelRecord& r, const RenderOptions& o,
                            const ReadLimits& limits, const ChannelLayout& layout,
                            const CurveMapping& m, int panDx, bool noCurve, RenderReport report);
    // Moves the kept columns left by shift pixels (right for a negative
    // shift) and panDy down, reads the case's frames and joins their columns.
    bool splice(const ChannelRecord& r, const ChannelLayout& layout, const ReadLimits& limits,
                const CurveMapping& m, const PanCase& c, int shift, int panDy,
                RenderReport& report);
    void finish(const ChannelRecord& r, const ReadLimits& limits, const ChannelLayout& layout,
                const CurveMapping& m, bool noCurve);
    bool canSplice(const WorkArea& w, bool peakMode) const;
    // One read of the sample file (or, with peak, the peak file) for the
    // curve, counted in report; a failure is kept there with the first
    // frame it left unread (firstFrame plus the whole units read).
    int64_t readForCurve(const ChannelRecord& r, bool peak, int64_t offset, int64_t length,
                         int64_t limit, int64_t firstFrame, int64_t unit, RenderReport& report);
    // Removes the columns from the failed frame's on; the next render reads
    // everything again.
    void dropUnread(std::vector<Column>& columns, const CurveMapping& m,
                    const RenderReport& report);

    ReadBuffer readBuffer_;
    Curve curve_;
    std::vector<Column> scratch_;
    int cachedWidth_ = 0;
    bool haveColumns_ = false;
    bool lastPeakMode_ = false;
    bool lastReadFailed_ = false;
};

}  // namespace trw
