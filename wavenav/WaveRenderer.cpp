/*
 * Turns the visible frame range of one channel into pixel columns and an outline polygon, and
 * keeps the columns between calls so that a pan or a growing file can reuse them. A render first
 * moves and clamps the view, then either shifts the kept columns and splices in the missing part,
 * or reads the range in full from in-memory coarse groups, peak entries or samples. A picture that
 * was produced is completed by finish, which rebuilds the polygon. The kept columns may be reused
 * only while haveColumns_, cachedWidth_ and lastPeakMode_ agree with the new view, so code that
 * changes the columns must keep these in step. The free functions plan reads, classify pans and
 * reduce data without touching that state.
 */
#include "wavenav/WaveRenderer.h"

#include "wavenav/WaveAxes.h"

#include "support/Trace.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

namespace trw {
namespace {

constexpr int64_t kFramesPerEntry = kPeakFramesPerEntry;

// A kept column moved by dy rows, held off the surface's far edges.
void shiftRows(Column& c, int dy) {
    // The sum is taken in double, so a large dy cannot overflow int before pixelOf turns it back
    // into a row. The two edges are held separately, so a column pushed against a limit can lose
    // height that a later opposite pan does not bring back.
    c.top.y = platform::pixelOf(double(c.top.y) + dy);
    c.bottom.y = platform::pixelOf(double(c.bottom.y) + dy);
}

// Rows grow downwards, so the union takes the smaller top and the larger bottom. The x of c stays
// as it is.
void widen(Column& c, const Column& by) {
    c.top.y = std::min(c.top.y, by.top.y);
    c.bottom.y = std::max(c.bottom.y, by.bottom.y);
}

// Appends a column, widening the last one instead when it does not lie to
// its right (the seam of two reads of one column).
void appendMerged(std::vector<Column>& out, const Column& c) {
    // Relies on out rising in x. A last column at x 40 with rows 10 to 20 and a new one at 40 with
    // rows 5 to 12 become one column with rows 5 to 20.
    if (!out.empty() && c.top.x <= out.back().top.x) {
        widen(out.back(), c);
        return;
    }
    out.push_back(c);
}

// Needs v >= 0 and unit > 0, because the division truncates toward zero: 5 with unit 4 gives 8,
// and 8 stays 8.
int64_t roundUpTo(int64_t v, int64_t unit) {
    return (v + unit - 1) / unit * unit;
}

}  // namespace

// Peaks serve once an entry covers at most one pixel, so that neighbouring entries leave no gap
// between columns. With 128 frames per peak, 0.005 pixels per frame gives 0.64 and holds, while
// 0.01 gives 1.28 and does not.
bool isPeakMode(double pxPerFrame, double framesPerPeak) {
    return pxPerFrame * framesPerPeak <= 1;
}

bool isCoarseMode(double pxPerFrame) {
    return pxPerFrame * double(kCoarseFramesPerGroup) <= 1;
}

// Both limits are exclusive byte positions. dataEnd is the last data byte itself, hence the + 1.
ReadLimits ReadLimits::of(const ChannelRecord& r) {
    return ReadLimits{r.dataEnd + 1, peakBytesFor(r)};
}

// Sample offsets count from the start of the file and include dataStart, while peak offsets count
// from the first entry. The planned length may run past the data; the callers cut it with their
// read limits.
ReadPlan planFullRead(const ChannelRecord& r, double pxPerFrame, int panDx) {
    ReadPlan plan;
    const int64_t fb = bytesPerFrame(r);
    if (fb <= 0) return plan;
    plan.peakMode = isPeakMode(pxPerFrame);
    // Truncated after adding one, as both ends belong to the range: an exact view from 0.0 to 99.7
    // gives 100 frames.
    const int64_t n = int64_t(std::trunc(r.viewEndExact - r.viewStartExact + 1));
    const int64_t last = fileLastFrame(r);
    // A view past the file's end shows the file's last n frames.
    const int64_t start = last < r.viewEnd ? std::max<int64_t>(0, last - n + 1) : r.viewStart;
    if (plan.peakMode) {
        const int64_t entryBytes = 2 * fb;
        int64_t offset = int64_t(std::trunc(2.0 * double(start) * double(fb) / kFramesPerPeak));
        // The offset must fall on an entry boundary, or the maximum and minimum of the pairs would
        // be misread. With 128 frames per entry, 4-byte frames and start 300, 18.75 truncates to
        // byte 18; 8-byte entries then give 16 (entry 2) rounded down, or 24 (entry 3) when
        // panning right.
        offset = panDx < 1 ? offset / entryBytes * entryBytes : roundUpTo(offset, entryBytes);
        plan.offset = std::max<int64_t>(0, offset);
        // Taken from the rounded offset, not from start, so that columns are placed where the
        // entries really begin: frame 256 or 384 in the example above.
        plan.firstFrame = plan.offset / entryBytes * kFramesPerEntry;
        // Every entry up to the one holding the range's last frame: n / 128
        // entries from a rounded-down start would leave the last one or two
        // columns of the work area empty.
        const int64_t lastEntry = (start + n - 1) / kFramesPerEntry;
        // Going on with start 300 and n 1000, the last frame 1299 lies in entry 10, so 9 entries
        // are read from entry 2 or 8 from entry 3. Rounding up may pass the last entry; the length
        // is then 0.
        plan.length = std::max<int64_t>(0, lastEntry - plan.offset / entryBytes + 1) * entryBytes;
    } else {
        plan.firstFrame = start;
        plan.offset = r.dataStart + start * fb;
        plan.length = n * fb;
    }
    return plan;
}

// The mapping is a snapshot of the record. render and liveUpdate build one before and one after
// moving the range, and rely on the first keeping the old scale.
CurveMapping CurveMapping::of(const ChannelRecord& r, const WorkArea& w) {
    CurveMapping m;
    m.area = w;
    m.viewStartExact = r.viewStartExact;
    m.pxPerFrame = pixelsPerFrame(w, FrameRange::exact(r));
    m.pxPerUnit = pixelsPerUnit(w, r.ampTop, r.ampBottom);
    m.ampBottom = r.ampBottom;
    return m;
}

namespace {

// A value for which yOf yields no row is left out, and the column is then made from the other
// value alone. With neither, nothing is added.
void addExtremes(ColumnBuilder& b, const CurveMapping& m, int x, double max, double min) {
    int yMax, yMin;
    const bool hasMax = m.yOf(max, &yMax), hasMin = m.yOf(min, &yMin);
    if (hasMax && hasMin) {
        b.addExtremes(x, yMax, yMin);
    } else if (hasMax) {
        b.add(x, yMax);
    } else if (hasMin) {
        b.add(x, yMin);
    }
}

}  // namespace

// data must begin at firstFrame and hold the given number of whole frames. Columns are added to
// out, which the caller clears beforehand. The loader is picked once, outside the loop, so the
// sample type is not tested again for each frame.
void reduceSamples(const uint8_t* data, int64_t frames, int64_t firstFrame,
                   const ChannelLayout& layout, const CurveMapping& m, std::vector<Column>& out) {
    ColumnBuilder b(out);
    withLoader(layout.type, [&](auto value) {
        const uint8_t* p = data + layout.channelOffset;
        for (int64_t k = 0; k < frames; ++k, p += layout.frameBytes) {
            int y;
            // The x comes from the absolute frame number, so a frame lands on the same pixel
            // whichever read delivered it.
            if (m.yOf(value(p), &y)) b.add(m.xOf(firstFrame + k), y);
        }
    });
}

void reducePeaks(const uint8_t* data, int64_t entries, int64_t firstEntry,
                 const ChannelLayout& layout, const CurveMapping& m, std::vector<Column>& out) {
    ColumnBuilder b(out);
    const int64_t entryBytes = layout.entryBytes();
    // The pair's maximum and minimum, in the format's order.
    const int64_t maxAt = layout.minFirst ? layout.sampleBytes : 0;
    const int64_t minAt = layout.minFirst ? 0 : layout.sampleBytes;
    withLoader(layout.type, [&](auto value) {
        // An entry stores two values per channel, so a channel's pair starts at twice its offset
        // within a frame: 2-byte samples with channel offset 2 have their pair at byte 4.
        const uint8_t* p = data + 2 * layout.channelOffset;
        for (int64_t k = 0; k < entries; ++k, p += entryBytes)
            addExtremes(b, m, m.xOf((firstEntry + k) * kFramesPerEntry), value(p + maxAt),
                        value(p + minAt));
    });
}

// Group numbers count from the start of the file. The caller must keep the range within the whole
// groups that coarse holds, as nothing is checked here.
void reduceCoarse(const CoarsePeaks& coarse, int channel, int64_t firstGroup, int64_t groups,
                  const CurveMapping& m, std::vector<Column>& out) {
    ColumnBuilder b(out);
    for (int64_t g = firstGroup; g < firstGroup + groups; ++g) {
        const PeakExtremes e = coarse.group(channel, g);
        addExtremes(b, m, m.xOf(g * kCoarseFramesPerGroup), e.max, e.min);
    }
}

void buildPolygon(const std::vector<Column>& columns, const CurveMapping& m, Curve& curve) {
    const size_t n = columns.size();
    // The outline runs along the tops from left to right, back along the bottoms, and closes on
    // its first point. With 3 columns the tops take slots 0 to 2, the bottoms slots 5, 4 and 3,
    // and slot 6 repeats slot 0.
    curve.polygon.resize(2 * n + 1);
    int minY = columns.empty() ? 0 : columns[0].top.y;
    int maxY = columns.empty() ? 0 : columns[0].bottom.y;
    for (size_t i = 0; i < n; ++i) {
        curve.polygon[i] = columns[i].top;
        curve.polygon[2 * n - 1 - i] = columns[i].bottom;
        minY = std::min(minY, columns[i].top.y);
        maxY = std::max(maxY, columns[i].bottom.y);
    }
    if (n > 0) curve.polygon[2 * n] = curve.polygon[0];
    if (m.pxPerUnit != 0) {
        // Rows are turned back into amplitudes, with one row of slack on both sides. With base
        // 100, 50 pixels per unit and ampBottom -1, minY 20 gives -1 + 81 / 50 = 0.62 and maxY 80
        // gives -1 + 19 / 50 = -0.62.
        const int base = m.area.y1 - 1;
        curve.curveTop = m.ampBottom + (base - minY + 1) / m.pxPerUnit;
        curve.curveBottom = m.ampBottom + (base - maxY - 1) / m.pxPerUnit;
    }
}

// --- Incremental pan ------------------------------------------------------

namespace {

// One row of a case table: the case, whether it holds, what the renderer
// makes of it and the frames first ... last it reads (last < first:
// nothing).
struct PanRow {
    int id;
    bool when;
    PanAction action;
    PeakSpan peakSpan;
    PanSide side;
    // noCurve travels through PanCase to finish, where it switches off the drawing of the polygon
    // although the columns are still kept.
    bool fileEnd, noCurve;
    int64_t first, last;
};

// Every row is tested; the last one that holds decides.
PanCase decidePan(std::span<const PanRow> rows) {
    // When no row holds, as for a pan to the right with ns == oe, this default-constructed case is
    // returned and its default action applies.
    PanCase c;
    for (const PanRow& row : rows) {
        if (!row.when) continue;
        c.id = row.id;
        c.action = row.action;
        c.peakSpan = row.peakSpan;
        c.side = row.side;
        c.fileEnd = row.fileEnd;
        c.noCurve = row.noCurve;
        c.firstFrame = row.first;
        // Both ends count, so 200 ... 249 gives 50 frames, while the 0 ... -1 of a row that reads
        // nothing gives 0.
        c.frames = std::max<int64_t>(0, row.last - row.first + 1);
    }
    return c;
}

}  // namespace

// Compares the old range os ... oe with the new one ns ... ne and the file's last frame L; the
// ends are inclusive. Overlapping ranges mostly keep columns, disjoint ones jump. Moving 100 ...
// 199 to 150 ... 249 with L 1000 is case 11 and reads 200 ... 249; with L 220 it is case 12 and
// reads 200 ... 220.
PanCase classifyPan(int64_t os, int64_t oe, int64_t ns, int64_t ne, int64_t L, int panDy) {
    // Equal ends count as no horizontal move, whatever ns is. The columns are kept and nothing is
    // read, even if panDy moves them vertically.
    if (ne == oe) {
        PanCase c;
        c.id = panDy != 0 ? 1 : 0;
        c.action = PanAction::kKeep;
        c.noCurve = L < ns;
        return c;
    }
    const PanSide R = PanSide::kRight, Lf = PanSide::kLeft;
    const PanAction S = PanAction::kSplice, J = PanAction::kJump;
    const PeakSpan W = PeakSpan::kWholeEntries, B = PeakSpan::kRoundedBytes;
    const PeakSpan E = PeakSpan::kViewEndToFileEnd;
    // The first frame of a range as long as the new one but ending at L: with ne - ns 99 and L 500
    // this is 401. A short file stops it at 0.
    const int64_t endAtL = std::max<int64_t>(0, L - (ne - ns));
    // Each row's condition puts its first frame at or before its last; a row
    // that reads nothing reads 0 ... -1.
    const PanRow rows[] = {
        {11, os < ns && ns < oe && oe < ne && ne <= L, S, W, R, false, false, oe + 1, ne},
        {12, os < ns && ns < oe && oe < L && L < ne, S, W, R, true, false, oe + 1, L},
        {13, oe < ns && ns < ne && ne < L, J, B, R, false, false, ns, ne},
        {14, oe < ns && ns < L && L < ne, J, B, R, false, false, endAtL, L},
        {15, oe < L && L < ns && ns < ne, J, B, R, false, true, endAtL, L},
        {21, ns < os && os < ne && ne < oe && oe <= L, S, W, Lf, false, false, ns, os - 1},
        {22, ns < ne && ne < os && oe <= L, J, B, Lf, false, false, ns, ne},
        {31, os < ns && ns < L && L <= oe && oe < ne, S, B, R, true, false, 0, -1},
        {32, os <= L && L < ns && ns < oe && oe < ne, J, B, R, true, true, 0, -1},
        {33, os <= L && L < oe && oe < ns && ns < ne, J, B, R, true, true, 0, -1},
        {41, ns < os && os <= L && L <= ne && ne < oe, J, B, Lf, true, false, 0, -1},
        {42, ns < os && os < ne && ne < L && L < oe, J, E, Lf, true, false, ns, ns + (L - ne) - 1},
        {51, L < os && os < ns && ns < oe && oe < ne, J, B, R, true, true, 0, -1},
        {52, L < os && os < oe && oe < ns && ns < ne, J, B, R, true, true, 0, -1},
        {61, L < ns && ns < os && os < ne && ne < oe, J, B, Lf, true, true, 0, -1},
        {62, ns <= L && L < os && os < ne && ne < oe, J, B, Lf, true, false, 0, -1},
        {63, L < ns && ns < ne && ne < os, J, B, Lf, true, true, 0, -1},
        {64, ns < L && L < ne && ne < os, J, B, Lf, true, false, ns, L},
        {65, ns < ne && ne < L && L < os, J, B, Lf, false, false, ns, ne},
    };
    return decidePan(rows);
}

// Handles a file that grew from last frame oldL to newL. If the view stayed, only appended frames
// inside it are needed: for view 0 ... 549, oldL 499 and newL 599, case 92 reads 500 ... 549. If
// the appended frames all lie beyond the view, the row comes out empty.
PanCase classifyLiveUpdate(int64_t os, int64_t oe, int64_t ns, int64_t ne, int64_t oldL,
                           int64_t newL) {
    const PanAction S = PanAction::kSplice;
    const PeakSpan W = PeakSpan::kWholeEntries;
    const PanSide R = PanSide::kRight;
    const bool stays = ns == os && ne == oe;
    // The first appended frame, held at 0 so that a negative oldL cannot produce a negative frame.
    const int64_t grown = std::max<int64_t>(0, oldL + 1);
    const PanRow rows[] = {
        {91, stays && newL <= ne, S, W, R, false, false, grown, newL},
        {92, stays && newL > ne, S, W, R, false, false, grown, ne},
        {93, os < ns && ns < oe && oe < ne, S, W, R, false, false, std::max<int64_t>(0, oe + 1),
         ne},
    };
    return decidePan(rows);
}

ReadPlan planPanRead(const PanCase& c, const ChannelRecord& r, bool peakMode, int64_t ne,
                     int64_t L) {
    ReadPlan plan;
    plan.peakMode = peakMode;
    const int64_t fb = bytesPerFrame(r);
    // A case without frames gives a plan that carries just the mode; splice tests its length
    // before reading.
    if (c.frames <= 0 || fb <= 0) return plan;
    const int64_t first = c.firstFrame, last = c.firstFrame + c.frames - 1;
    if (!peakMode) {
        plan.firstFrame = first;
        plan.offset = r.dataStart + first * fb;
        plan.length = c.frames * fb;
        return plan;
    }
    const int64_t entryBytes = 2 * fb;
    // Rounds down to the entry that contains the first frame, so the read may reach back over
    // frames already shown. appendMerged absorbs that overlap.
    const int64_t e0 = first / kFramesPerEntry;
    plan.firstFrame = e0 * kFramesPerEntry;
    plan.offset = entryBytes * e0;
    switch (c.peakSpan) {
        case PeakSpan::kWholeEntries:
            // Counts the entries touched rather than dividing the frame count. With 128 frames per
            // entry, 1000 ... 1300 touches entries 7 to 10, which is 4 entries, although 301
            // frames would fill fewer than 3.
            plan.length = entryBytes * (last / kFramesPerEntry - e0 + 1);
            break;
        case PeakSpan::kViewEndToFileEnd:
            plan.length = entryBytes * ((L - 1) / kFramesPerEntry - ne / kFramesPerEntry + 1);
            break;
        case PeakSpan::kRoundedBytes:
            // Rounded up to a whole byte, not to a whole entry: 100 frames with 8-byte entries of
            // 128 frames give (800 + 127) / 128 = 7 bytes.
            plan.length = (entryBytes * c.frames + kFramesPerEntry - 1) / kFramesPerEntry;
            break;
    }
    plan.length = std::max<int64_t>(0, plan.length);
    return plan;
}

// --- The renderer ---------------------------------------------------------

void WaveRenderer::release() {
    readBuffer_.release();
    curve_ = Curve{};
    scratch_ = {};
    // With a width of 0 the next render at a real width sees a change and starts without kept
    // columns.
    cachedWidth_ = 0;
    haveColumns_ = false;
}

bool WaveRenderer::canSplice(const WorkArea& w, bool peakMode) const {
    // Columns made for another width or from the other source have a different spacing and cannot
    // be joined to new ones. A failed read also clears haveColumns_, which forces a full read next
    // time.
    return haveColumns_ && !curve_.columns.empty() && cachedWidth_ == w.width() &&
           lastPeakMode_ == peakMode;
}

// Reads into the start of readBuffer_, overwriting what was there, so the caller must reserve
// length bytes first and reduce the result before the next read. The return value may be less than
// length. unit is the size in bytes of one frame or one peak entry.
int64_t WaveRenderer::readForCurve(const ChannelRecord& r, bool peak, int64_t offset,
                                   int64_t length, int64_t limit, int64_t firstFrame, int64_t unit,
                                   RenderReport& report) {
    int error = 0;
    const int64_t got =
        readBounded(peak ? r.peakFile : r.file, offset, length, limit, readBuffer_.data(), &error);
    ++report.reads;
    report.bytesRead += got;
    // The first error of a render is kept, since dropUnread needs the earliest failed frame.
    if (error && !report.readError) {
        report.readError = error;
        // Counts whole units: 20 bytes of 8-byte entries from frame 1280 are 2 entries, so with
        // 128 frames each the failure is put at frame 1536.
        report.failedFrame = firstFrame + got / unit * (peak ? kFramesPerEntry : 1);
        if (!lastReadFailed_)
            trace("Wave: cannot read %.160s at byte %lld: %s\n",
                  peak ? (r.peakPath[0] ? r.peakPath : "the peak file") : r.path,
                  static_cast<long long>(offset + got), std::strerror(error));
    }
    // Remembered across renders so that a run of failing reads is traced once. A read that
    // succeeds arms the message again.
    lastReadFailed_ = error != 0;
    return got;
}

void WaveRenderer::dropUnread(std::vector<Column>& columns, const CurveMapping& m,
                              const RenderReport& report) {
    if (!report.readError) return;
    // The failed frame's own column goes too, as it may be built from part of its frames. Kept
    // columns to its right are also dropped, so the curve ends where the data ended.
    const int x = m.xOf(report.failedFrame);
    std::erase_if(columns, [&](const Column& c) { return c.top.x >= x; });
    haveColumns_ = false;
}

RenderReport WaveRenderer::render(ChannelRecord& r, const WorkArea& w, const RenderOptions& o) {
    RenderReport report;
    const int width = w.width();
    if (width != cachedWidth_) {
        curve_.columns.clear();
        haveColumns_ = false;
        cachedWidth_ = width;
    }
    const ChannelLayout layout = channelLayoutOf(r);
    if (!layout.valid() || width <= 0 || !(r.viewEndExact > r.viewStartExact)) return report;
    const CurveMapping oldMap = CurveMapping::of(r, w);
    const int64_t os = r.viewStart, oe = r.viewEnd;
    // The pan in pixels is converted with the scale from before the move: 30 pixels at 0.1 pixels
    // per frame are 300 frames. Width and range are checked first because this division needs a
    // usable scale.
    report.clamped = moveAndClampRange(r, o.panDx / oldMap.pxPerFrame, os, oe);
    const ReadLimits limits = o.hasLimits ? o.limits : ReadLimits::of(r);
    const CurveMapping m = CurveMapping::of(r, w);
    const bool peak = isPeakMode(m.pxPerFrame);
    bool noCurve = false;
    // A clamped range did not move by panDx, so shifting the columns by panDx would misplace them.
    // The old scale must also put at least two frames on a pixel, and the width and source must
    // still match.
    if (o.panning && !o.collapsed && oldMap.pxPerFrame <= 0.5 && !report.clamped &&
        canSplice(w, peak)) {
        const int64_t L = fileLastFrame(r);
        const PanCase c = classifyPan(os, oe, r.viewStart, r.viewEnd, L, o.panDy);
        report.caseId = c.id;
        noCurve = c.noCurve;
        switch (c.action) {
            case PanAction::kKeep:
                // Just the rows change here; finish then rebuilds the polygon from the shifted
                // columns without a curve read.
                for (Column& col : curve_.columns) shiftRows(col, o.panDy);
                report.incremental = report.rendered = true;
                finish(r, limits, layout, m, noCurve);
                return report;
            case PanAction::kSplice:
                splice(r, layout, limits, m, c, o.panDx, o.panDy, report);
                finish(r, limits, layout, m, noCurve);
                return report;
            case PanAction::kJump:
                // What a full read of the range shows.
                break;
        }
    }
    return fullRender(r, o, limits, layout, m, o.panDx, noCurve, report);
}

RenderReport WaveRenderer::fullRender(const ChannelRecord& r, const RenderOptions& o,
                                      const ReadLimits& limits, const ChannelLayout& layout,
                                      const CurveMapping& m, int panDx, bool noCurve,
                                      RenderReport report) {
    const ReadPlan plan = planFullRead(r, m.pxPerFrame, panDx);
    report.source = plan.peakMode ? RenderSource::kPeaks : RenderSource::kSamples;
    // Returning here leaves curve_ as it was. New columns are gathered in scratch_ and swapped in
    // later for the same reason.
    if (plan.length <= 0) return report;
    scratch_.clear();
    const int64_t entryBytes = layout.entryBytes();
    bool done = false;
    if (plan.peakMode && o.coarse && isCoarseMode(m.pxPerFrame) &&
        o.coarse->channels() > r.channelIndex && !o.collapsed) {
        // Whole coarse entries inside the range come from memory, the peak
        // entries before and after them from the file.
        const int64_t e0 = plan.offset / entryBytes;
        const int64_t eEnd = std::min(e0 + plan.length / entryBytes, limits.peakEnd / entryBytes);
        // The range a ... b - 1 is the part made of whole groups. With 8 entries per group,
        // entries 5 to 29 give a 8 and b 24: groups 1 and 2 come from memory, entries 5 to 7 and
        // 24 to 29 from the file.
        const int64_t a = roundUpTo(e0, kCoarseEntriesPerGroup);
        const int64_t b = std::min(eEnd / kCoarseEntriesPerGroup * kCoarseEntriesPerGroup,
                                   o.coarse->wholeGroups() * kCoarseEntriesPerGroup);
        // Without at least one whole group, or without the buffer, the plain read below takes
        // over. The two side reads share the buffer in turn, so it is sized for the larger one.
        if (b - a >= kCoarseEntriesPerGroup &&
            readBuffer_.reserve(std::max({a - e0, eEnd - b, int64_t(1)}) * entryBytes)) {
            auto readEntries = [&](int64_t from, int64_t to) {
                // After a failed first read the second is skipped. Coarse columns added in between
                // are removed again by dropUnread.
                if (to <= from || report.readError) return;
                const int64_t got =
                    readForCurve(r, true, from * entryBytes, (to - from) * entryBytes,
                                 limits.peakEnd, from * kFramesPerEntry, entryBytes, report);
                reducePeaks(readBuffer_.data(), got / entryBytes, from, layout, m, scratch_);
            };
            // Left part, groups, right part: the columns must be added with rising x.
            readEntries(e0, a);
            reduceCoarse(*o.coarse, r.channelIndex, a / kCoarseEntriesPerGroup,
                         (b - a) / kCoarseEntriesPerGroup, m, scratch_);
            readEntries(b, eEnd);
            report.source = RenderSource::kCoarse;
            done = true;
        }
    }
    if (!done) {
        // Bytes at or past the read's limit are never read, so the buffer
        // holds the range only as far as the limit (a view far wider than
        // the file would otherwise ask for memory in proportion to the view).
        const int64_t limit = plan.peakMode ? limits.peakEnd : limits.sampleEnd;
        // An offset at or past the limit gives 0 rather than a negative length. With limit 1000,
        // offset 900 and 400 planned bytes, 100 are read.
        const int64_t length = std::clamp<int64_t>(limit - plan.offset, 0, plan.length);
        // Without the memory for the read the previous picture stays.
        if (!readBuffer_.reserve(length)) return report;
        const int64_t got =
            readForCurve(r, plan.peakMode, plan.offset, length, limit, plan.firstFrame,
                         plan.peakMode ? entryBytes : layout.frameBytes, report);
        // A collapsed channel is still read, so the report shows bytes and errors, but its columns
        // stay empty and finish turns the polygon off.
        if (got >= 1 && !o.collapsed) {
            if (plan.peakMode)
                reducePeaks(readBuffer_.data(), got / entryBytes, plan.firstFrame / kFramesPerEntry,
                            layout, m, scratch_);
            else
                reduceSamples(readBuffer_.data(), got / layout.frameBytes, plan.firstFrame, layout,
                              m, scratch_);
        }
    }
    curve_.columns.swap(scratch_);
    // Must come before dropUnread, which clears the flag again when a read failed.
    haveColumns_ = true;
    dropUnread(curve_.columns, m, report);
    report.rendered = true;
    finish(r, limits, layout, m, noCurve);
    return report;
}

bool WaveRenderer::splice(const ChannelRecord& r, const ChannelLayout& layout,
                          const ReadLimits& limits, const CurveMapping& m, const PanCase& c,
                          int shift, int panDy, RenderReport& report) {
    const bool peak = isPeakMode(m.pxPerFrame);
    // A positive shift moves the picture left, towards earlier pixels, as the view advances to
    // later frames.
    for (Column& col : curve_.columns) {
        col.top.x -= shift;
        col.bottom.x -= shift;
        shiftRows(col, panDy);
    }
    report.incremental = report.rendered = true;
    report.firstFrame = c.firstFrame;
    report.frames = c.frames;
    scratch_.clear();
    const int64_t L = fileLastFrame(r);
    // What a full read of the new range shows: the frames (or entries) read
    // and the columns kept stay inside it.
    const ReadPlan full = planFullRead(r, m.pxPerFrame, 0);
    const int64_t step = peak ? kFramesPerEntry : 1;
    const int64_t unit = peak ? layout.entryBytes() : layout.frameBytes;
    // Peak offsets start at 0 and sample offsets at dataStart. Subtracting base turns either into
    // a plain unit number.
    const int64_t base = peak ? 0 : r.dataStart;
    // The first frame of the last unit, not its last frame: 9 entries of 128 frames from frame 256
    // give 256 + 8 * 128 = 1280.
    int64_t lastShown = full.firstFrame + (full.length / unit - 1) * step;
    if (peak) {
        const int64_t entries = std::min(limits.peakEnd / unit, peakEntriesFor(L));
        lastShown = std::min(lastShown, (entries - 1) * step);
    } else {
        lastShown = std::min({lastShown, L, (limits.sampleEnd - r.dataStart) / unit - 1});
    }
    const ReadPlan plan = planPanRead(c, r, peak, r.viewEnd, L);
    report.source = peak ? RenderSource::kPeaks : RenderSource::kSamples;
    // u0 and u1 are inclusive numbers of entries or frames, cut to what the full plan and the file
    // offer. u1 < u0 means that nothing new has to be read.
    const int64_t u0 = std::max((plan.offset - base) / unit, full.firstFrame / step);
    const int64_t u1 =
        std::min((plan.offset - base) / unit + plan.length / unit - 1, lastShown / step);
    const int64_t length = (u1 - u0 + 1) * unit;
    if (plan.length > 0 && u1 >= u0 && readBuffer_.reserve(length)) {
        const int64_t got =
            readForCurve(r, peak, base + u0 * unit, length,
                         peak ? limits.peakEnd : limits.sampleEnd, u0 * step, unit, report);
        if (peak)
            reducePeaks(readBuffer_.data(), got / unit, u0, layout, m, scratch_);
        else
            reduceSamples(readBuffer_.data(), got / unit, u0, layout, m, scratch_);
    }
    // New columns on the left must precede the kept ones, so the list is rebuilt in scratch_ and
    // swapped. On the right they are simply appended. Either way appendMerged joins the columns
    // that meet at the seam.
    if (c.side == PanSide::kLeft) {
        for (const Column& col : curve_.columns) appendMerged(scratch_, col);
        curve_.columns.swap(scratch_);
    } else {
        for (const Column& col : scratch_) appendMerged(curve_.columns, col);
    }
    // A full read puts the range's first frame into the first column
    // (offsets truncate toward zero); a shifted column may hold it one pixel
    // further left, outside the work area, so that one stays too.
    const int xFirst = m.xOf(full.firstFrame), xLast = m.xOf(lastShown);
    std::erase_if(curve_.columns,
                  [&](const Column& col) { return col.top.x < xFirst - 1 || col.top.x > xLast; });
    dropUnread(curve_.columns, m, report);
    return true;
}

void WaveRenderer::finish(const ChannelRecord& r, const ReadLimits& limits,
                          const ChannelLayout& layout, const CurveMapping& m, bool noCurve) {
    // lastPeakMode_ is what canSplice compares at the next render, so it must describe the columns
    // just stored.
    curve_.peakMode = lastPeakMode_ = isPeakMode(m.pxPerFrame);
    curve_.nextSampleLine = NextSampleLine{};
    // Fewer than two columns keep the previous polygon, which is not drawn.
    if (curve_.columns.size() >= 2) {
        buildPolygon(curve_.columns, m, curve_);
        curve_.drawPolygon = !noCurve;
    } else {
        curve_.drawPolygon = false;
    }
    curve_.markerHalfSize = sampleMarkerHalfSize(m.pxPerFrame, curve_.peakMode);
    curve_.markerStep = int(std::trunc(m.pxPerFrame));
    const int h = curve_.markerHalfSize;
    if (!curve_.drawPolygon || h <= 0) return;
    const Column& lastColumn = curve_.columns.back();
    // The connecting line is wanted only if the last marker ends before the area's right edge.
    if (lastColumn.bottom.x + h >= m.area.x1) return;
    uint8_t value[8];
    // The sample just after the view: with dataStart 1000, viewEnd 99, 4-byte frames and channel
    // offset 2, it lies at byte 1000 + 400 + 2 = 1402.
    const int64_t at = r.dataStart + (r.viewEnd + 1) * layout.frameBytes + layout.channelOffset;
    // A short read, as at the end of the data, just omits the line. This read is not counted in
    // the report.
    if (readBounded(r.file, at, layout.sampleBytes, limits.sampleEnd, value) != layout.sampleBytes)
        return;
    int y;
    if (!m.yOf(readSampleValue(value, layout.type), &y)) return;
    curve_.nextSampleLine = {true, lastColumn.bottom, {lastColumn.bottom.x + curve_.markerStep, y}};
}

RenderReport WaveRenderer::liveUpdate(ChannelRecord& r, const WorkArea& w, int64_t framesAdded,
                                      int64_t newDataEnd, const RenderOptions& o) {
    RenderReport report;
    if (framesAdded < 1) return report;
    const int width = w.width();
    if (width != cachedWidth_) {
        curve_.columns.clear();
        haveColumns_ = false;
        cachedWidth_ = width;
    }
    // Must be taken before dataEnd is replaced, as the two last frames delimit what was appended.
    // The record keeps the new dataEnd even when the checks below end the update early.
    const int64_t oldL = fileLastFrame(r);
    r.dataEnd = newDataEnd;
    const int64_t newL = fileLastFrame(r);
    const ChannelLayout layout = channelLayoutOf(r);
    if (!layout.valid() || width <= 0 || !(r.viewEndExact > r.viewStartExact)) return report;
    const CurveMapping oldMap = CurveMapping::of(r, w);
    const int64_t os = r.viewStart, oe = r.viewEnd;
    double move = 0;
    // The view follows the recording once the data run past its end.
    if (newL - r.viewEnd >= framesAdded) {
        // With viewEnd 999 and 100 added frames, the view moves once newL reaches 1099, that is,
        // when the data had already filled it before this update. Until then it stays and fills
        // up.
        move = double(framesAdded);
        if (r.lastFrame < newL) r.lastFrame = newL;
    }
    report.clamped = moveAndClampRange(r, move, os, oe);
    const ReadLimits limits = o.hasLimits ? o.limits : ReadLimits::of(r);
    const CurveMapping m = CurveMapping::of(r, w);
    const bool peak = isPeakMode(m.pxPerFrame);
    if (!o.collapsed && oldMap.pxPerFrame <= 0.5 && !report.clamped && canSplice(w, peak)) {
        const PanCase c = classifyLiveUpdate(os, oe, r.viewStart, r.viewEnd, oldL, newL);
        if (c.action == PanAction::kSplice) {
            report.caseId = c.id;
            // The kept columns move with the range, to the nearest pixel.
            const int shift = int(std::lround(m.pxPerFrame * move));
            splice(r, layout, limits, m, c, shift, 0, report);
            finish(r, limits, layout, m, c.noCurve);
            return report;
        }
    }
    // Reached when the kept columns cannot be used or no splice case holds. A pan of 0 makes the
    // peak offset round down.
    return fullRender(r, o, limits, layout, m, 0, false, report);
}

// Turns the columns into one vertical run of rows per pixel, interpolating the edges between
// neighbouring columns. xMin is inclusive and xMax exclusive. If x does not rise strictly, it
// returns false with out empty; the strict rise also keeps dx above 0 for the divisions below.
bool curveFillSpans(const std::vector<Column>& columns, int xMin, int xMax,
                    std::vector<FillSpan>& out) {
    out.clear();
    for (size_t i = 1; i < columns.size(); ++i)
        if (columns[i].top.x <= columns[i - 1].top.x) return false;
    if (columns.empty()) return true;
    auto put = [&](int x, int top, int bottom) {
        // Rounding both edges inwards can leave no row between them; such a pixel gets no span.
        if (x >= xMin && x < xMax && top <= bottom) out.push_back(FillSpan{x, top, bottom});
    };
    for (size_t i = 0; i + 1 < columns.size(); ++i) {
        const Column& a = columns[i];
        const Column& b = columns[i + 1];
        // Covers a's x up to but not including b's, so a shared column is not emitted twice. The
        // last column is therefore added after the loop.
        const int x0 = std::max(a.top.x, xMin), x1 = std::min(b.top.x, xMax);
        const int64_t dx = b.top.x - a.top.x;
        for (int x = x0; x < x1; ++x) {
            // The edges at x, rounded inwards.
            const int64_t t = x - a.top.x;
            // Edges are scaled by dx to stay in exact integers. From top 10 to 13 over 4 pixels, t
            // 1 gives 43 / 4, rounded up to 11; from bottom 20 to 21 it gives 81 / 4, rounded down
            // to 20.
            const int64_t topNum = int64_t(a.top.y) * dx + (int64_t(b.top.y) - a.top.y) * t;
            const int64_t botNum =
                int64_t(a.bottom.y) * dx + (int64_t(b.bottom.y) - a.bottom.y) * t;
            // Integer division truncates toward zero, so negative values need their own branch: -7
            // over 4 gives -1 for the top and -2 for the bottom.
            const int64_t top = topNum >= 0 ? (topNum + dx - 1) / dx : -((-topNum) / dx);
            const int64_t bottom = botNum >= 0 ? botNum / dx : -((-botNum + dx - 1) / dx);
            put(x, int(top), int(bottom));
        }
    }
    const Column& last = columns.back();
    put(last.top.x, last.top.y, last.bottom.y);
    return true;
}

}  // namespace trw
