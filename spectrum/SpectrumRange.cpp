/*
 * Holds the frequency and level limits in the channel records themselves and changes them in two
 * ways. The zoom and range setters compute new limits from channel 0, refuse those that are too
 * narrow or unchanged, and write the rest to every channel. During drawing, prepareChannel snaps
 * and pans one channel at a time and returns its scales. On a logarithmic axis logRatio ties the
 * two together: keepRatio records it when the range changes, and pan uses it to find the upper
 * edge.
 */
#include "spectrum/SpectrumRange.h"

#include <cmath>

#include "spectrum/SpectrumMath.h"

namespace trw {
namespace {

// The nearest bin frequency of f without the clamp to 0 ... fs/2 (a tie goes
// to the lower bin), as the dialog's fields take it.
double nearestBin(double f, const ChannelRecord& r) {
    const double b = binsPerHz(r);
    if (b <= 0) return 0;
    const double k = std::trunc(b * f);
    const double lower = k / b, upper = (k + 1) / b;
    // Without a clamp a value beyond fs/2 stays beyond it, so setMaxFrequency can refuse it
    // instead of quietly taking fs/2.
    return f - lower > upper - f ? upper : lower;
}

}  // namespace

platform::Rect spectrumPlotRect(int clientWidth, int clientHeight) {
    return platform::Rect{35, 20, clientWidth - 12, clientHeight - 30};
}

ChannelRecord standbyRecord() {
    ChannelRecord r{};
    r.sampleRate = 44100;
    r.fftSize = 64;
    r.minFrequency = 0;
    r.maxFrequency = 22050;
    r.maxDb = kDefaultMaxDb;
    r.minDb = kDefaultMinDb;
    return r;
}

SpectrumScales spectrumScales(const ChannelRecord& r, const platform::Rect& plot, bool logScale) {
    SpectrumScales s;
    const double w = plot.width();
    // The logarithmic scale needs minFrequency above 0, which snapToBins provides in the draw
    // pass. A plot 600 pixels wide over 20 ... 20000 Hz spans three decades and gets 200 pixels a
    // decade.
    s.x = logScale ? w / (std::log10(r.maxFrequency) - std::log10(r.minFrequency))
                   : w / (r.maxFrequency - r.minFrequency);
    s.y = (plot.height() - 1) / (r.maxDb - r.minDb);
    return s;
}

void SpectrumRange::keepRatio() {
    // A lower edge of 0 has no finite ratio, so the earlier one stays until snapToBins lifts the
    // edge and calls this again.
    if (logScale && hasChannels() && channels[0].minFrequency != 0)
        logRatio = channels[0].maxFrequency / channels[0].minFrequency;
}

void SpectrumRange::setFrequencies(double low, double high) {
    for (ChannelRecord& r : channels) {
        r.minFrequency = low;
        r.maxFrequency = high;
    }
    keepRatio();
}

void SpectrumRange::setLevels(double low, double high) {
    for (ChannelRecord& r : channels) {
        r.minDb = low;
        r.maxDb = high;
    }
}

bool SpectrumRange::setLogScale(bool log) {
    if (log == logScale) return false;
    logScale = log;
    keepRatio();
    return true;
}

bool SpectrumRange::zoomFrequency(double factor) {
    if (!hasChannels()) return false;
    const ChannelRecord& r = channels[0];
    // Half-width and centre are snapped separately, then the edges. With 0 ... 32 bins shown,
    // factor 0.8 gives a half-width of 12.8 bins, snapped to 13, around bin 16: the range becomes
    // 3 ... 29, and its 26 bins pass the limit of 16.
    const double half = snapToBin((r.maxFrequency - r.minFrequency) * 0.5 * factor, r, logScale);
    const double centre = snapToBin((r.maxFrequency + r.minFrequency) * 0.5, r, logScale);
    const double high = snapToBin(centre + half, r, logScale);
    const double low = snapToBin(centre - half, r, logScale);
    if (!spanExceedsBins(low, high, r, kMinSpanBins)) return false;
    // A zoom out at full range ends here, because snapToBin clamps both edges back to where they
    // were.
    if (low == r.minFrequency && high == r.maxFrequency) return false;
    setFrequencies(low, high);
    return true;
}

bool SpectrumRange::zoomFrequencyIn() {
    return zoomFrequency(kSpectrumZoomIn);
}

bool SpectrumRange::zoomFrequencyOut() {
    return zoomFrequency(kSpectrumZoomOut);
}

bool SpectrumRange::zoomFrequencyFull() {
    if (!hasChannels()) return false;
    const double nyquist = channels[0].sampleRate * 0.5;
    bool changed = false;
    // Every channel is compared, not just channel 0, because panning and snapping work on each
    // record separately and can leave them different.
    for (const ChannelRecord& r : channels)
        changed = changed || r.minFrequency != 0 || r.maxFrequency != nyquist;
    if (changed) setFrequencies(0, nyquist);
    return changed;
}

bool SpectrumRange::setFrequencyRange(double low, double high) {
    if (!hasChannels()) return false;
    const ChannelRecord& r = channels[0];
    low = snapToBin(low, r, logScale);
    high = snapToBin(high, r, logScale);
    if (!spanExceedsBins(low, high, r, kMinSpanBins)) return false;
    if (low == r.minFrequency && high == r.maxFrequency) return false;
    setFrequencies(low, high);
    return true;
}

bool SpectrumRange::setMaxFrequency(double f) {
    // Written as a negation so that NaN is refused along with negative values.
    if (!hasChannels() || !(f >= 0)) return false;
    const ChannelRecord& r = channels[0];
    const double high = nearestBin(f, r);
    if (high == r.maxFrequency) return false;
    if (!spanExceedsBins(r.minFrequency, high, r, kMinSpanBins)) return false;
    if (high > r.sampleRate * 0.5) return false;
    setFrequencies(r.minFrequency, high);
    return true;
}

bool SpectrumRange::setMinFrequency(double f) {
    if (!hasChannels() || !(f >= 0)) return false;
    const ChannelRecord& r = channels[0];
    const double low = nearestBin(f, r);
    if (low == r.minFrequency) return false;
    if (!spanExceedsBins(low, r.maxFrequency, r, kMinSpanBins)) return false;
    if (logScale && low < 1.0 / binsPerHz(r)) return false;
    setFrequencies(low, r.maxFrequency);
    return true;
}

bool SpectrumRange::zoomLevelIn() {
    if (!hasChannels()) return false;
    const ChannelRecord& r = channels[0];
    const double d = (r.maxDb - r.minDb) * 0.5 * kSpectrumZoomIn;
    // 2 * d is the new span: a range of 0.29 dB would shrink to 0.232 and is refused.
    if (!(2 * d >= kMinLevelSpan)) return false;
    const double mid = (r.maxDb + r.minDb) / 2;
    setLevels(mid - d, mid + d);
    return true;
}

bool SpectrumRange::zoomLevelOut() {
    if (!hasChannels()) return false;
    const ChannelRecord& r = channels[0];
    const double d = (r.maxDb - r.minDb) * 0.5 * kSpectrumZoomOut;
    const double mid = (r.maxDb + r.minDb) / 2;
    // Each end is limited by itself, so once one has reached its limit the other still moves and
    // the middle shifts. From -150 ... 6 dB, d is 97.5 around -72, giving -169.5 ... 25.5.
    const double high = std::fmin(mid + d, kMaxLevelLimit);
    const double low = std::fmax(mid - d, kMinLevelLimit);
    if (high == r.maxDb && low == r.minDb) return false;
    setLevels(low, high);
    return true;
}

bool SpectrumRange::zoomLevelFull() {
    // Equal ends would make a range of zero height, and spectrumScales divides by that height.
    if (!hasChannels() || minLevelSeen == maxLevelSeen) return false;
    const ChannelRecord& r = channels[0];
    if (r.maxDb == maxLevelSeen && r.minDb == minLevelSeen) return false;
    setLevels(minLevelSeen, maxLevelSeen);
    return true;
}

bool SpectrumRange::setLevelRange(double low, double high) {
    if (!hasChannels() || !(high - low >= kMinLevelSpan)) return false;
    const ChannelRecord& r = channels[0];
    if (r.maxDb == high && r.minDb == low) return false;
    setLevels(low, high);
    return true;
}

bool SpectrumRange::shiftLevels(const platform::Rect& plot, int dy) {
    if (!hasChannels() || dy == 0 || plot.height() <= 1) return false;
    const ChannelRecord& r0 = channels[0];
    // With 313 rows over 156 dB a decibel takes 2 pixels, so dy = 10 raises both limits by 5 dB
    // and the picture moves down with the pointer.
    const double shift = dy / ((plot.height() - 1) / (r0.maxDb - r0.minDb));
    for (ChannelRecord& r : channels) {
        r.maxDb += shift;
        r.minDb += shift;
    }
    return shift != 0;
}

void SpectrumRange::noteLevel(double level) {
    // Starting a survey clears only the flag; the old ends stay readable until the first level
    // arrives, and remain if none does.
    if (!levelSeen_) {
        minLevelSeen = maxLevelSeen = level;
        levelSeen_ = true;
        return;
    }
    if (level < minLevelSeen) minLevelSeen = level;
    if (level > maxLevelSeen) maxLevelSeen = level;
}

void SpectrumRange::snapToBins(size_t t) {
    ChannelRecord& r = channels[t];
    const double b = binsPerHz(r);
    if (b <= 0) return;
    r.minFrequency = std::trunc(b * r.minFrequency) / b;
    r.maxFrequency = std::trunc(b * r.maxFrequency) / b;
    if (logScale && r.minFrequency == 0) {
        r.minFrequency = 1 / b;
        // The ratio follows the lifted edge; one left from an earlier range
        // would change the width at the first pan.
        if (t == 0) keepRatio();
    }
}

bool SpectrumRange::pan(size_t t, const platform::Rect& plot, double xScale, int offset,
                        int anchorX, bool* clampedOut) {
    if (clampedOut) *clampedOut = false;
    ChannelRecord& r = channels[t];
    const double b = binsPerHz(r);
    if (b <= 0 || offset == 0 || !(xScale > 0)) return false;
    const double oldMin = r.minFrequency, oldMax = r.maxFrequency;
    const double width = oldMax - oldMin;
    const double nyquist = r.sampleRate * 0.5;
    double low = oldMin, high = oldMax;
    if (!logScale) {
        // Only whole bins are moved, truncated towards zero. At 20 pixels a bin an offset of 50
        // moves two bins, and one of -19 moves none.
        const double bins = std::trunc(b * offset / xScale);
        if (bins != 0) {
            low += bins / b;
            high += bins / b;
        }
    } else if (logRatio != 0) {
        // fa is the frequency at the anchor column, and z * oldMin the one offset pixels to its
        // left. The lower edge moves by the difference between them, in whole bins, so the same
        // drag covers more hertz when it starts further right.
        const double d = anchorX - plot.left;
        const double fa = std::pow(10.0, d / xScale) * oldMin;
        const double z = std::pow(10.0, (d - offset) / xScale);
        low = oldMin + std::trunc((fa - z * oldMin) * b) / b;
        high = low * logRatio;
        // Near the bottom of the axis the ratio can span too few bins; the upper edge is then set
        // 16 bins above the lower.
        if (!spanExceedsBins(low, high, r, kMinSpanBins)) high = low + binsToHz(16, r, logScale);
    }
    bool clamped = false;
    if (!logScale && low < 0) {
        r.minFrequency = 0;
        r.maxFrequency = std::fmin(width, nyquist);
        clamped = true;
    } else if (logScale && low < 1 / b) {
        r.minFrequency = 1 / b;
        r.maxFrequency = std::fmin(width + 1 / b, nyquist);
        clamped = true;
    }
    if (high > nyquist) {
        if (!logScale) {
            // The record still holds the range from before the pan unless the lower clamp has set
            // it, so this is the width to keep: 5000 ... 15000 Hz pushed past 22050 ends as 12050
            // ... 22050.
            const double current = r.maxFrequency - r.minFrequency;
            r.maxFrequency = nyquist;
            r.minFrequency = std::fmax(nyquist - current, 0.0);
            clamped = true;
        } else if (logRatio != 0) {
            r.maxFrequency = nyquist;
            // Dividing keeps the width in decades: a ratio of 100 below 22050 Hz gives 220.5.
            r.minFrequency = nyquist / logRatio;
            clamped = true;
        }
    } else if (!clamped) {
        r.minFrequency = low;
        r.maxFrequency = high;
    }
    if (clampedOut) *clampedOut = clamped;
    return r.minFrequency != oldMin || r.maxFrequency != oldMax;
}

SpectrumRange::ChannelPass SpectrumRange::prepareChannel(size_t t, const platform::Rect& plot,
                                                         int offset, int anchorX) {
    ChannelPass pass;
    const double oldMin = channels[t].minFrequency;
    // Snapping comes before the scales because a lower edge of 0 has no logarithm. oldMin is read
    // earlier still, so minChanged also reports an edge moved by snapping alone.
    snapToBins(t);
    pass.scales = spectrumScales(channels[t], plot, logScale);
    bool clamped = false;
    pan(t, plot, pass.scales.x, offset, anchorX, &clamped);
    snapToBins(t);
    // A clamp or the final snap can change the number of decades shown, and with it the pixels per
    // decade.
    if (logScale) pass.scales = spectrumScales(channels[t], plot, logScale);
    pass.minChanged = channels[t].minFrequency != oldMin;
    // A clamp changes the width in decades: the next pan keeps the range it
    // left. Taken once every channel has panned with the same ratio.
    if (t == 0) ratioAfterPass_ = clamped && logScale;
    // Channels must be prepared in order from 0, since the first call sets the flag and the last
    // one uses it up; with a single channel both happen in one call.
    if (t + 1 == channels.size() && ratioAfterPass_) {
        keepRatio();
        ratioAfterPass_ = false;
    }
    return pass;
}

double SpectrumRange::frequencyAtX(const platform::Rect& plot, int x) const {
    if (!hasChannels()) return 0;
    const ChannelRecord& r = channels[0];
    const double w = plot.width();
    if (!logScale)
        return (x - plot.left) / (w / (r.maxFrequency - r.minFrequency)) + r.minFrequency;
    const double perDecade = w / (std::log10(r.maxFrequency) - std::log10(r.minFrequency));
    // Inverts the logarithmic scale: with 20 ... 20000 Hz over 600 pixels, a column 200 right of
    // plot.left reads 200 Hz.
    return std::pow(10.0, (x - plot.left) / perDecade) * r.minFrequency;
}

double SpectrumRange::levelAtY(const platform::Rect& plot, int y) const {
    if (!hasChannels()) return 0;
    const ChannelRecord& r = channels[0];
    // minDb lies at plot.bottom, the first row outside the plot, and maxDb height - 1 rows above
    // it. The plot must be more than one row high, or this divides by zero.
    return r.minDb + (plot.bottom - y) * (r.maxDb - r.minDb) / (plot.height() - 1);
}

}  // namespace trw
