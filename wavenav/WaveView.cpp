/*
 * Maps frames to columns and amplitudes to rows of a strip's work area and back, and moves a
 * record's visible range within its file. A mapping and its inverse share one ratio, pixels per
 * frame or per amplitude unit. An empty range makes that ratio 0, which the inverses test before
 * they divide.
 */
#include "wavenav/WaveView.h"

#include <cmath>

namespace trw {

WorkArea stripWorkArea(int width, int height, int stripIndex, bool hasTimeAxis) {
    WorkArea w;
    w.x0 = kStripLeftMargin;
    w.x1 = width - kStripRightMargin;
    w.y0 = stripIndex == 0 ? kTopStripTopMargin : kStripTopMargin;
    w.y1 = height - (hasTimeAxis ? kTimeAxisBottomMargin : kStripBottomMargin);
    return w;
}

int collapsedStripHeight(int stripIndex, bool hasTimeAxis, int buttonBottom) {
    if (stripIndex == 0) {
        if (hasTimeAxis) return 49;
        // At least 8: a buttonBottom of 7 gives 8, the default 16 gives 17.
        return buttonBottom >= 7 ? buttonBottom + 1 : 8;
    }
    return hasTimeAxis ? 41 : buttonBottom + 1;
}

double pixelsPerFrame(const WorkArea& w, const FrameRange& range) {
    const double frames = range.end - range.start;
    return frames != 0 ? double(w.width()) / frames : 0.0;
}

int64_t xOfFrame(const WorkArea& w, const FrameRange& range, double frame) {
    return w.x0 + int64_t(std::trunc(pixelsPerFrame(w, range) * (frame - range.start)));
}

int64_t frameOfX(const WorkArea& w, const FrameRange& range, double x) {
    const double px = pixelsPerFrame(w, range);
    if (px == 0) return int64_t(range.start);
    return int64_t(std::trunc((x - w.x0) / px + range.start));
}

double pixelsPerUnit(const WorkArea& w, double top, double bottom) {
    const double span = top - bottom;
    return span != 0 ? double(w.height() - 1) / span : 0.0;
}

// With y0 = 3, y1 = 104 and a range of -1 to 1, a unit is 50 pixels: 1 lands on row 3, 0 on 53, -1
// on 103.
double yOfValue(const WorkArea& w, double top, double bottom, double v) {
    return valueBaseRow(w) - pixelsPerUnit(w, top, bottom) * (v - bottom);
}

double valueOfY(const WorkArea& w, double top, double bottom, double y) {
    const double px = pixelsPerUnit(w, top, bottom);
    return px != 0 ? bottom - (y - valueBaseRow(w)) / px : bottom;
}

double amplitudeDb(int scale, double v) {
    static const double kReference[] = {0, 20 * std::log10(128.0), 20 * std::log10(32768.0),
                                        20 * std::log10(2147483648.0), 0};
    const double ref = scale >= 1 && scale <= 4 ? kReference[scale] : 0;
    // The tiny term keeps the logarithm finite: v = 0 gives -360 dB before ref is subtracted.
    return 20 * std::log10(std::fabs(v) + 1e-18) - ref;
}

double typeScaleDb(const LevelScale& scale, double v) {
    return 20 * std::log10(std::fabs(v - scale.offset) + 1e-18) - 20 * std::log10(scale.fullScale);
}

LevelScale typeScaleOf(const ChannelRecord& r) {
    return levelScaleOf(readTypeOf(r.format, r.waveFormat), LevelReference::TypeFullScale);
}

bool moveAndClampRange(ChannelRecord& r, double dFrames, int64_t oldStart, int64_t oldEnd) {
    r.viewStartExact += dFrames;
    r.viewEndExact += dFrames;
    const int64_t width = oldEnd - oldStart;
    bool clamped = false;
    auto set = [&r](int64_t start, int64_t end) {
        r.viewStart = start;
        r.viewEnd = end;
        r.viewStartExact = double(start);
        r.viewEndExact = double(end);
    };
    if (r.viewStartExact < 0) {
        set(0, width);
        clamped = true;
    }
    // Tests the ends the step above may have set, so a range wider than the file still starts at
    // 0. With width 100 and lastFrame 1000, a move to 950 ... 1050 becomes 900 ... 1000.
    if (double(r.lastFrame) < r.viewEndExact) {
        const int64_t end = width < r.lastFrame + 1 ? r.lastFrame : width;
        set(end - width, end);
        clamped = true;
    }
    // The exact ends keep their fractions, so moves of less than a frame add up over calls.
    if (!clamped) {
        r.viewStart = int64_t(std::trunc(r.viewStartExact));
        r.viewEnd = int64_t(std::trunc(r.viewEndExact));
    }
    return clamped;
}

}  // namespace trw
