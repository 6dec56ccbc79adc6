/*
 * Turns a channel's frequency and level range into everything drawn around and for a spectrum
 * curve: grid, axes, labels, legend, marquee band, the curve itself with its bin markers, and the
 * hit test for the read-out. Drawing code here returns lists of SpectrumItem, painted in list
 * order, rather than touching a surface. SpectrumAxesState carries the sizes, range and scales
 * into the two passes, whose quarter and log-mark helpers keep grid, ticks and labels on the same
 * columns and rows. plotChannel reduces bins to one point pair per column, curveItems draws those
 * pairs, and hoverHit repeats the same mapping and marker sizes, so those three must change
 * together.
 */
#include "spectrum/SpectrumAxes.h"

#include "wavenav/WaveAxes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "spectrum/SpectrumMath.h"

namespace trw {
namespace {

using platform::Point;
using platform::Rect;

// Every position of the shapes: truncated toward zero and held off the
// surfaces' far edges, NaN giving 0 (a log of 0 Hz, an empty range or an
// extreme level must not reach the shapes as undefined conversions, nor
// leave a marker or a label's width to overflow).
using platform::pixelOf;

// A magnitude as the curve and the read-out take it: an infinite one as the
// largest finite magnitude, one that is not a number as 0.
double shownMagnitude(double m) {
    if (!(m == m)) return 0;
    // A compare, not fmin: m is a number here, and fmin is a call a bin.
    constexpr double kLargest = std::numeric_limits<double>::max();
    return m > kLargest ? kLargest : m;
}

// The bin index of a frequency's bin count (already truncated), within
// lo ... hi; NaN gives nan.
int64_t binIndex(double bins, int64_t lo, int64_t hi, int64_t nan) {
    // The limits are compared as doubles before the cast, since converting an out-of-range or NaN
    // double to an integer is undefined. The caller picks nan so that a broken range yields no
    // bins rather than bin 0.
    if (!(bins == bins)) return nan;
    if (bins <= double(lo)) return lo;
    if (bins >= double(hi)) return hi;
    return int64_t(bins);
}

// snprintf cuts at 511 characters. The largest double with two decimals needs 312, so linear
// labels fit whole whatever the range.
std::string format(const char* f, double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

SpectrumItem fill(Rect r, uint32_t colour) {
    SpectrumItem d;
    d.kind = SpectrumDraw::kFill;
    d.fill = colour;
    d.rect = r;
    return d;
}

// An edge item uses pen for its top and left sides and fill for its bottom and right sides; no
// interior is filled.
SpectrumItem edge(Rect r, uint32_t topLeft, uint32_t bottomRight) {
    SpectrumItem d;
    d.kind = SpectrumDraw::kEdge;
    d.pen = topLeft;
    d.fill = bottomRight;
    d.rect = r;
    return d;
}

SpectrumItem line(uint32_t pen, Point from, Point to) {
    SpectrumItem d;
    d.kind = SpectrumDraw::kLine;
    d.pen = pen;
    d.points = {from, to};
    return d;
}

// The item leaves here without a position: the caller sets rect for horizontal text or points for
// upward text before pushing it.
SpectrumItem text(uint32_t colour, SpectrumFont font, TextPlace place, std::string t) {
    SpectrumItem d;
    d.kind = SpectrumDraw::kText;
    d.pen = colour;
    d.font = font;
    d.place = place;
    d.text = std::move(t);
    return d;
}

// Gives infinity from e = 309 on, which ends the loop in logMarks for every finite upper
// frequency.
double pow10(int e) {
    return std::pow(10.0, e);
}

}  // namespace

uint32_t spectrumBackground(bool black) {
    return black ? platform::rgb(0, 0, 0) : platform::rgb(255, 255, 255);
}

uint32_t spectrumGridColour(bool black) {
    return black ? platform::rgb(60, 60, 60) : platform::rgb(220, 220, 220);
}

// For axis labels only. The legend's numbers stay black on either background because they stand on
// the curve's colour.
uint32_t spectrumTextColour(bool black) {
    return black ? platform::rgb(255, 255, 255) : platform::rgb(0, 0, 0);
}

// Boxes are 13 pixels wide at a pitch of 16, and the last one ends at w - 12 whatever the count.
// With w = 500 and two channels the boxes span 459 to 472 and 475 to 488.
Rect legendBox(int i, int count, int w) {
    const int left = w - 16 * count + 16 * i - 9;
    return Rect{left, 2, left + 13, 15};
}

// Encloses all the boxes and starts 3 pixels left of the first, so it also covers the gaps: for w
// = 500 and two channels it spans 456 to 488. Without channels it is the default rectangle, which
// callers test for emptiness.
Rect legendRect(int count, int w) {
    if (count <= 0) return Rect{};
    return Rect{w - 16 * count - 12, 2, w - 12, 15};
}

// A negative count is held at 0, as it would otherwise become a huge vector size. Layout and
// colours touch separate fields and both depend on the final number of entries, so the vector is
// sized first.
std::vector<LegendEntry> buildLegend(int count, int w, bool black) {
    std::vector<LegendEntry> legend(std::max(count, 0));
    for (int i = 0; i < count; ++i) legend[i].index = i;
    layoutLegend(legend, w);
    recolourLegend(legend, black);
    return legend;
}

// Rewrites the boxes alone, so a resize keeps each entry's colours and hidden flag.
void layoutLegend(std::vector<LegendEntry>& legend, int w) {
    const int n = int(legend.size());
    for (int i = 0; i < n; ++i) legend[i].box = legendBox(i, n, w);
}

// Needs the whole legend, because a channel's colours are chosen from its index together with the
// channel count.
void recolourLegend(std::vector<LegendEntry>& legend, bool black) {
    const int n = int(legend.size());
    for (int i = 0; i < n; ++i) legend[i].colours = channelColours(i, n, black);
}

// A point in the 3-pixel gap between boxes gives -1 although spectrumAreaAt reports the legend
// there, so a caller must handle both results.
int legendHit(const std::vector<LegendEntry>& legend, int x, int y) {
    for (size_t i = 0; i < legend.size(); ++i)
        if (legend[i].box.contains(x, y)) return int(i);
    return -1;
}

// Each box is filled first, then edged, then numbered, since later items paint over earlier ones.
// A hidden channel swaps the light and dark edges and moves its number right and down, which makes
// the box look pressed in.
std::vector<SpectrumItem> legendItems(const std::vector<LegendEntry>& legend) {
    std::vector<SpectrumItem> out;
    for (const LegendEntry& e : legend) {
        const Rect b = e.box;
        out.push_back(fill(b, e.colours.curve));
        SpectrumItem label = text(platform::rgb(0, 0, 0), SpectrumFont::kLegend,
                                  TextPlace::kCentred, std::to_string(e.index));
        if (!e.hidden) {
            out.push_back(edge(b, e.colours.lightEdge, e.colours.darkEdge));
            label.rect = Rect{b.left + 1, b.top + 1, b.right - 2, b.bottom};
        } else {
            out.push_back(edge(b, e.colours.darkEdge, e.colours.lightEdge));
            label.rect = Rect{b.left + 2, b.top + 2, b.right, b.bottom};
        }
        out.push_back(label);
    }
    return out;
}

// Shares its 35-pixel left margin and 30-pixel bottom margin with the y strip, so the two meet at
// one corner without overlapping. spectrumBackgroundPass fills the bands with the same numbers
// written out; change them together.
Rect spectrumXStrip(int w, int h) {
    return Rect{35, h - 30, w - 12, h};
}

Rect spectrumYStrip(int, int h) {
    return Rect{0, 20, 35, h - 30};
}

// The order decides where rectangles overlap: the legend wins over the plot, and the plot over the
// strips.
SpectrumArea spectrumAreaAt(int w, int h, const Rect& legend, int x, int y) {
    if (legend.contains(x, y)) return SpectrumArea::kLegend;
    if (spectrumPlotRect(w, h).contains(x, y)) return SpectrumArea::kPlot;
    if (spectrumXStrip(w, h).contains(x, y)) return SpectrumArea::kXStrip;
    if (spectrumYStrip(w, h).contains(x, y)) return SpectrumArea::kYStrip;
    return SpectrumArea::kNone;
}

// Resets the whole band first, so nothing of an earlier drag survives. A press outside both strips
// sets neither direction, and moveTo then reports movement without changing the ends after the
// drag starts.
void RubberBand::begin(Point p, SpectrumArea area) {
    *this = RubberBand{};
    press = p;
    xBand = area == SpectrumArea::kXStrip;
    yBand = area == SpectrumArea::kYStrip;
}

// False while the pointer is still within 3 pixels of the press in both directions, so a slightly
// shaky click does not become a drag. Once a move passes that limit, every later call returns
// true, even back at the press.
bool RubberBand::moveTo(Point p, const Rect& plot) {
    if (notMoved) {
        if (std::abs(p.x - press.x) <= 3 && std::abs(p.y - press.y) < 4) return false;
        // Both ends begin at the press, not at the current pointer, so the pixels spent on passing
        // the threshold belong to the band.
        start = end = press;
        notMoved = false;
    }
    if (xBand) {
        // start is the left end and end the right one. With the press at 100, a pointer at 120
        // moves end and the band is 100 to 120; a pointer at or left of 100 moves start instead.
        if (p.x >= start.x && p.x > press.x)
            end = p;
        else
            start = p;
        start.x = std::max(start.x, plot.left);
        end.x = std::min(end.x, plot.right);
    } else if (yBand) {
        // The same with rows: start is the upper end, end the lower one.
        if (p.y < start.y || p.y <= press.y)
            start = p;
        else
            end = p;
        start.y = std::max(start.y, plot.top);
        end.y = std::min(end.y, plot.bottom);
    }
    return true;
}

// The first channel's range stands for the whole view. Legend, its rectangle, the band, the scan
// caption and the background choice keep their defaults here; the caller fills them in before the
// passes run.
SpectrumAxesState spectrumAxesStateOf(const ChannelRecord& r0, int w, int h, bool logScale,
                                      const SpectrumScales& scales) {
    SpectrumAxesState s;
    s.clientWidth = w;
    s.clientHeight = h;
    s.plot = spectrumPlotRect(w, h);
    s.minFrequency = r0.minFrequency;
    s.maxFrequency = r0.maxFrequency;
    s.minDb = r0.minDb;
    s.maxDb = r0.maxDb;
    s.scales = scales;
    s.logScale = logScale;
    return s;
}

// Divides height - 1, not height, so that k = 4 falls on the last row inside the plot. With top 20
// and height 401, k = 2 gives 220 and k = 4 gives 420.
int quarterRow(const SpectrumAxesState& s, int k) {
    return pixelOf(k * (s.plot.height() - 1) * 0.25 + s.plot.top);
}

// Here scales.x is pixels per hertz. A range of 0 to 20000 at 0.04 with the plot's left at 40 puts
// g = 2 at 0.04 x 10000 + 40 = 440.
int quarterColumn(const SpectrumAxesState& s, int g) {
    return pixelOf(s.scales.x * (g * (s.maxFrequency - s.minFrequency) * 0.25) + s.plot.left);
}

// Here scales.x is pixels per decade. With a lowest frequency of 20 Hz, digit 2 and exponent 2
// (200 Hz) lie exactly one decade, so one scales.x, right of the plot's left edge.
int logColumn(const SpectrumAxesState& s, int digit, int exponent) {
    return pixelOf(s.scales.x *
                       (std::log10(double(digit)) + exponent - std::log10(s.minFrequency)) +
                   s.plot.left);
}

// Finds the decade in which marks start and the decimals its labels need. For 0.05 Hz it stops at
// 0.01, giving two decimals and exponent -2. Linear scales, a minimum of 1 Hz or more, zero,
// negative and NaN keep the defaults.
DecadeStart decadeStart(const SpectrumAxesState& s) {
    DecadeStart d;
    if (!s.logScale || !(s.minFrequency < 1) || !(s.minFrequency > 0)) return d;
    // 10^-d below the lowest frequency; a range far below 1 Hz stops at the
    // precision a label can show.
    while (d.decimals < 300 && !(s.minFrequency > pow10(-d.decimals))) ++d.decimals;
    d.exponent = -d.decimals;
    return d;
}

// Marks come out in rising frequency, which the label spacing in the foreground pass depends on.
// Starting a decade too low costs only time, because marks below the minimum are filtered out.
std::vector<LogMark> logMarks(const SpectrumAxesState& s, int firstExponent) {
    std::vector<LogMark> marks;
    if (!(s.maxFrequency > 0)) return marks;
    // The bound of 400 ends the loop for an infinite maximum, which no power of ten exceeds.
    for (int e = firstExponent; e < 400; ++e) {
        const double q = pow10(e);
        for (int digit = 1; digit <= 9; ++digit) {
            const double f = digit * q;
            if (f >= s.minFrequency && f <= s.maxFrequency)
                marks.push_back(LogMark{digit, e, f, logColumn(s, digit, e)});
        }
        // Tested after the digits, so the decade holding the maximum is still taken: for 20000 Hz,
        // decade 4 adds 10000 and 20000, and decade 5 adds none and ends the loop.
        if (q > s.maxFrequency) break;
    }
    return marks;
}

// Rows grow downward, so the level's distance above minDb is taken off the bottom. With top 20,
// height 400, minDb -100 and 3 pixels per dB the row is 420 - 300 = 120. A maxDb below 0 puts it
// above the plot.
int zeroDbRow(const SpectrumAxesState& s) {
    return pixelOf(s.plot.top + s.plot.height() - (0 - s.minDb) * s.scales.y);
}

// Filters the magnitude as plotChannel does, so the read-out's level agrees with the drawn curve
// for NaN and infinite bins too.
double shownLevel(double magnitude, int fftSize) {
    return levelDb(shownMagnitude(magnitude), fftSize);
}

std::string levelLabelText(double v) {
    // The strips' amplitude labels follow the same table.
    return amplitudeNumberText(v);
}

std::string linearFrequencyText(double v) {
    return format("%1.2f", v);
}

// Builds the format first, the doubled percent sign leaving a single one: two decimals give
// "%1.2f". decadeStart's limit of 300 decimals keeps that format within the 16 bytes.
std::string logFrequencyText(double v, int decimals) {
    char f[16];
    std::snprintf(f, sizeof f, "%%1.%df", decimals);
    return format(f, v);
}

// The opaque client fill has to come first, as it would cover anything before it. Axis lines
// follow the grid because both use the same rows and columns and the axis colour must win there.
std::vector<SpectrumItem> spectrumBackgroundPass(const SpectrumAxesState& s,
                                                 const SpectrumTextExtent& extent) {
    std::vector<SpectrumItem> out;
    const Rect client{0, 0, s.clientWidth, s.clientHeight};
    const Rect& p = s.plot;
    out.push_back(fill(client, spectrumBackground(s.blackBackground)));
    out.push_back(edge(client, kSpectrumFrameColour, kSpectrumFrameColour));

    const uint32_t grid = spectrumGridColour(s.blackBackground);
    const DecadeStart start = decadeStart(s);
    // logMarks filters by frequency; this also filters by column, since truncation or a scale that
    // does not match the plot's width can put a mark outside.
    const auto inPlot = [&](int x) { return x >= p.left && x <= p.right; };
    if (!s.logScale) {
        for (int g = 1; g <= 3; ++g) {
            const int x = quarterColumn(s, g);
            out.push_back(line(grid, {x, p.top}, {x, p.bottom}));
        }
    } else {
        for (const LogMark& m : logMarks(s, start.exponent - 1))
            if (inPlot(m.x)) out.push_back(line(grid, {m.x, p.top}, {m.x, p.bottom}));
    }
    for (int k = 1; k <= 3; ++k) {
        const int y = quarterRow(s, k);
        out.push_back(line(grid, {p.left, y}, {p.right, y}));
    }

    const std::vector<SpectrumItem> legend = legendItems(s.legend);
    out.insert(out.end(), legend.begin(), legend.end());

    if (s.band.showsX())
        out.push_back(fill(Rect{s.band.start.x, s.clientHeight - 30, s.band.end.x, s.clientHeight},
                           kSpectrumBandColour));
    if (s.band.showsY())
        out.push_back(fill(Rect{0, s.band.start.y, 35, s.band.end.y}, kSpectrumBandColour));

    // The caption hangs on the legend, its right end 5 pixels left of legendRect, so it is left
    // out when there is no legend.
    if (s.scanCaption && !s.legendRect.isEmpty()) {
        const SpectrumTextSize ts = extent(kScanCaption, SpectrumFont::kLabel);
        SpectrumItem caption =
            text(kScanCaptionColour, SpectrumFont::kLabel, TextPlace::kLeft, kScanCaption);
        const int left = s.legendRect.left - ts.width - 5;
        caption.rect = Rect{left, s.legendRect.top, left + ts.width, s.legendRect.top + ts.height};
        out.push_back(caption);
    }

    const int y0 = zeroDbRow(s);
    // Left out with its ticks when 0 dB lies above the shown range.
    if (y0 >= p.top) {
        out.push_back(line(kSpectrumAxisColour, {p.left, y0}, {p.right, y0}));
        if (!s.logScale) {
            for (int g = 0; g <= 4; ++g) {
                const int x = quarterColumn(s, g);
                out.push_back(line(kSpectrumAxisColour, {x, y0}, {x, y0 + 3}));
            }
        } else {
            for (const LogMark& m : logMarks(s, start.exponent - 1))
                if (inPlot(m.x)) out.push_back(line(kSpectrumAxisColour, {m.x, y0}, {m.x, y0 + 3}));
        }
    }
    const int xa = levelAxisColumn(s);
    out.push_back(line(kSpectrumAxisColour, {xa, p.top}, {xa, p.bottom}));
    for (int k = 0; k <= 4; ++k) {
        const int y = quarterRow(s, k);
        out.push_back(line(kSpectrumAxisColour, {xa, y}, {xa + 3, y}));
    }
    return out;
}

// Adds the frequency axis and all the labels. Text is measured through extent, so label thinning
// follows the font in use; every measure must be taken with the font the item is drawn in.
std::vector<SpectrumItem> spectrumForegroundPass(const SpectrumAxesState& s,
                                                 const SpectrumTextExtent& extent) {
    std::vector<SpectrumItem> out;
    const Rect& p = s.plot;
    const int ya = frequencyAxisRow(s);
    const uint32_t ink = spectrumTextColour(s.blackBackground);
    out.push_back(line(kSpectrumAxisColour, {p.left, ya}, {p.right, ya}));

    if (!s.logScale) {
        for (int g = 0; g <= 4; ++g) {
            const int x = quarterColumn(s, g);
            // Ticks alternate: even quarters point up and odd ones down, and each label goes on
            // the side opposite its tick so the two never cross.
            out.push_back(line(kSpectrumAxisColour, {x, ya}, {x, g % 2 == 0 ? ya - 5 : ya + 5}));
        }
        for (int g = 0; g <= 4; ++g) {
            const int x = quarterColumn(s, g);
            const double v = s.minFrequency + g * (s.maxFrequency - s.minFrequency) * 0.25;
            SpectrumItem label =
                text(ink, SpectrumFont::kLabel, TextPlace::kLeft, linearFrequencyText(v));
            const SpectrumTextSize ts = extent(label.text, SpectrumFont::kLabel);
            const int tw = ts.width, th = ts.height;
            // The first label starts at its column and the last ends at its column, which keeps
            // both from running past the ends of the axis; the ones between are centred.
            if (g == 0)
                label.rect = Rect{x + 1, ya + 1, x + tw + 1, ya + 1 + th};
            else if (g == 4)
                label.rect = Rect{x - tw, ya + 1, x, ya + 1 + th};
            else if (g == 2)
                label.rect =
                    Rect{pixelOf(x - tw / 2.0), ya + 1, pixelOf(x + tw / 2.0), ya + 1 + th};
            else
                label.rect =
                    Rect{pixelOf(x - tw / 2.0), ya - 1 - th, pixelOf(x + tw / 2.0), ya - 1};
            out.push_back(label);
        }
    } else {
        const DecadeStart start = decadeStart(s);
        const std::vector<LogMark> marks = logMarks(s, start.exponent);
        for (const LogMark& m : marks)
            if (m.x >= p.left && m.x <= p.right)
                out.push_back(line(kSpectrumAxisColour, {m.x, ya},
                                   {m.x, m.digit % 2 == 1 ? ya + 5 : ya - 5}));
        // Lies far left of any label, so the first mark is not dropped for want of a neighbour.
        int previousRight = INT_MIN / 2;
        // With a range from 0.05 Hz the start has two decimals at exponent -2, so labels read
        // 0.05, then 0.1 and 0.2, then 1 and 2.
        for (const LogMark& m : marks) {
            // One decimal fewer each decade until whole hertz.
            const int decimals = std::max(start.decimals - (m.exponent - start.exponent), 0);
            SpectrumItem label = text(ink, SpectrumFont::kLabel, TextPlace::kLeft,
                                      logFrequencyText(m.frequency, decimals));
            const SpectrumTextSize ts = extent(label.text, SpectrumFont::kLabel);
            const int left = pixelOf(m.x - ts.width / 2.0 + 1);
            const int right = pixelOf(m.x + ts.width / 2.0);
            // Labels above and below the axis share one limit, so a label needs 3 free pixels
            // after the last accepted one on either side. This thins the crowded upper digits of
            // each decade.
            if (left < previousRight + 3) continue;
            previousRight = right;
            if (right > s.clientWidth) continue;
            label.rect = m.digit % 2 == 1 ? Rect{left, ya - 1 - ts.height, right, ya - 1}
                                          : Rect{left, ya + 1, right, ya + 1 + ts.height};
            out.push_back(label);
        }
    }

    const int xa = levelAxisColumn(s);
    // Labels on the two sides cannot collide, so each side remembers its own last position. Even
    // quarters go right of the axis and odd ones left, which matches the index k % 2.
    int lastY[2] = {0, 0};  // right of the axis, left of it
    for (int k = 0; k <= 4; ++k) {
        const double v = s.maxDb - (s.maxDb - s.minDb) * k * 0.25;
        SpectrumItem label =
            text(ink, SpectrumFont::kVertical, TextPlace::kUpward, levelLabelText(v));
        const SpectrumTextSize ts = extent(label.text, SpectrumFont::kVertical);
        const int tw = ts.width, th = ts.height;
        const int yk = quarterRow(s, k);
        Point at;
        // Upward text starts at its point and rises by tw, so the top label is shifted down by
        // almost its length and the bottom one starts just below its row. The middle ones are
        // centred on theirs. Left of the axis the text's height th is its horizontal extent.
        if (k == 0)
            at = {xa + 3, yk + tw - 3};
        else if (k == 4)
            at = {xa + 3, yk + 3};
        else if (k == 2)
            at = {xa + 3, pixelOf(yk + tw / 2.0)};
        else
            at = {xa - th - 3, pixelOf(yk + tw / 2.0)};
        int& previous = lastY[k % 2];
        // The label's upper end, at.y - tw, must lie more than 2 pixels below the previous start
        // on that side. With tw = 30 and a previous start of 50, at.y must be at least 83;
        // otherwise the label is dropped.
        if (!(at.y > previous + tw + 2)) continue;
        previous = at.y;
        label.points = {at};
        out.push_back(label);
    }
    return out;
}

// Reduces the bins in the channel's frequency range to at most capacity points, two per column.
// The result is empty for no spectrum, no bins, no usable analysis size or a capacity below one
// pair. When range is given, the levels seen are also noted there.
ChannelCurve plotChannel(const ChannelRecord& r, const double* spectrum, size_t bins,
                         const Rect& plot, const SpectrumScales& scales, bool logScale,
                         size_t capacity, SpectrumRange* range) {
    ChannelCurve c;
    const double L = binsPerHz(r);
    if (!spectrum || bins == 0 || L <= 0 || capacity < 2) return c;
    const double binHz = double(r.sampleRate) / r.fftSize;
    // The spectrum holds bins entries whatever the range asks for.
    const int64_t last = int64_t(bins) - 1;
    // A start that is NaN or past the spectrum becomes last + 1 and an end that is NaN or negative
    // becomes -1, so either leaves the loop below empty. Truncation can start one bin early: at
    // 0.1 bins per Hz, 1005 Hz starts at bin 100, which is 1000 Hz and lies just left of the plot,
    // so the curve enters from the edge.
    const int64_t kLow = binIndex(std::trunc(L * r.minFrequency), 0, last + 1, last + 1);
    const int64_t kHigh = binIndex(std::trunc(L * r.maxFrequency), -1, last, -1);
    const double logMin = std::log10(r.minFrequency);
    const double reference = fullScaleDb(r.fftSize);
    // Bins sharing a column make one pair from the highest to the lowest
    // level; levels grow with magnitudes, so only each column's largest and
    // smallest magnitudes are turned into levels (one when they are equal,
    // as in a column of one bin).
    int columnX = 0;
    double most = 0, least = 0, leastNonZero = 0;
    bool open = false, anyNonZero = false;
    auto yOf = [&](double level) { return pixelOf(plot.bottom - (level - r.minDb) * scales.y); };
    auto close = [&] {
        if (!open) return;
        const double high = levelDbFrom(most, reference);
        const double low = least == most ? high : levelDbFrom(least, reference);
        const int top = yOf(high), bottom = yOf(low);
        // A full curve overwrites its last pair with the newest column, so it still ends at the
        // right place, and counts the loss. The check that capacity is at least 2 guarantees that
        // a pair exists to overwrite.
        if (c.points.size() + 2 > capacity) {
            ++c.overflows;
            c.points[c.points.size() - 2] = {columnX, top};
            c.points.back() = {columnX, bottom};
        } else {
            c.points.push_back({columnX, top});
            c.points.push_back({columnX, bottom});
        }
        // Zero magnitudes are kept out of the noted range: their level is about -2000 dB before
        // the reference and would swamp any real minimum. Columns that overflowed are still noted.
        if (anyNonZero && range) {
            range->noteLevel(high);
            range->noteLevel(leastNonZero == least ? low : levelDbFrom(leastNonZero, reference));
        }
    };
    for (int64_t k = kLow; k <= kHigh; ++k) {
        const double magnitude = shownMagnitude(spectrum[k]);
        const int x = logScale ? pixelOf((std::log10(k * binHz) - logMin) * scales.x + plot.left)
                               : pixelOf((k - L * r.minFrequency) * binHz * scales.x + plot.left);
        // Columns never fall as k rises, so bins sharing one are consecutive and a changed x means
        // the previous column is finished.
        if (!open || x != columnX) {
            close();
            open = true;
            columnX = x;
            most = least = magnitude;
            anyNonZero = magnitude != 0;
            // May be zero here; it is read only once anyNonZero is set, and the first non-zero bin
            // then replaces it.
            leastNonZero = magnitude;
            continue;
        }
        most = std::max(most, magnitude);
        least = std::min(least, magnitude);
        if (magnitude != 0) {
            leastNonZero = anyNonZero ? std::min(leastNonZero, magnitude) : magnitude;
            anyNonZero = true;
        }
    }
    // The last column has no successor to close it. With no bins at all this does nothing.
    close();
    return c;
}

// p is the spacing of neighbouring bins in pixels. The square's side is twice the result and never
// exceeds p: 6 gives side 6, 5 gives 4, 3 gives 2, and below 2 there is no marker.
int linearMarkerHalfSize(int p) {
    if (p >= 6) return 3;
    if (p >= 4) return 2;
    if (p >= 2) return 1;
    return 0;
}

// d is the distance to the next column. Squares leave at least one pixel between them: 7 gives
// side 6, 5 gives 4, 3 gives 2.
int logMarkerHalfSize(int d) {
    if (d > 6) return 3;
    if (d >= 5) return 2;
    if (d >= 3) return 1;
    return 0;
}

// On a log scale bins crowd together toward the right, but truncated columns make their distances
// jitter. Leading zeros are passed over, then each size is held to the one before: 0, 3, 2, 3, 0,
// 1 becomes 0, 3, 2, 2, 0, 0.
std::vector<int> neverGrowing(const std::vector<int>& sizes) {
    std::vector<int> out(sizes);
    bool started = false;
    for (size_t i = 0; i < out.size(); ++i) {
        if (started)
            out[i] = std::min(out[i], out[i - 1]);
        else
            started = out[i] > 0;
    }
    return out;
}

std::vector<SpectrumItem> curveItems(const ChannelCurve& curve, const ChannelRecord& r,
                                     const SpectrumScales& scales, bool logScale,
                                     const ChannelColours& colours) {
    std::vector<SpectrumItem> out;
    const size_t pairs = curve.pairs();
    // One column makes no visible line, and the size count pairs - 1 below would wrap around for
    // an empty curve.
    if (pairs < 2) return out;
    SpectrumItem poly;
    poly.kind = SpectrumDraw::kPolyline;
    poly.pen = colours.curve;
    poly.points = curve.points;
    out.push_back(std::move(poly));
    const auto square = [&](Point pt, int s) {
        out.push_back(fill(Rect{pt.x - s, pt.y - s, pt.x + s, pt.y + s}, colours.lightEdge));
    };
    if (!logScale) {
        const double L = binsPerHz(r);
        const int s = L > 0 ? linearMarkerHalfSize(pixelOf(scales.x / L)) : 0;
        // On a linear scale the spacing is the same everywhere, so one size serves all points, the
        // upper and lower of each pair alike.
        if (s > 0)
            for (const Point& pt : curve.points) square(pt, s);
        return out;
    }
    // Sizes come from the gap to the next pair, so the last pair gets no marker. Only the upper
    // point of each pair is marked.
    std::vector<int> sizes(pairs - 1);
    for (size_t i = 0; i + 1 < pairs; ++i)
        sizes[i] = logMarkerHalfSize(curve.points[2 * (i + 1)].x - curve.points[2 * i].x);
    sizes = neverGrowing(sizes);
    for (size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i] > 0) square(curve.points[2 * i], sizes[i]);
    return out;
}

// Finds the bin marker under the pointer. Each non-null spectrum must hold entries 0 to fftSize /
// 2, as the bin index is not checked against a length. The first channel's analysis and range are
// used for all channels.
std::optional<HoverHit> hoverHit(const SpectrumRange& range, const Rect& plot,
                                 const SpectrumScales& scales,
                                 const std::vector<const double*>& spectra,
                                 const std::vector<LegendEntry>& legend, int x, int y) {
    if (!range.hasChannels() || !plot.contains(x, y) || spectra.empty()) return std::nullopt;
    const ChannelRecord& r = range.channels[0];
    const double L = binsPerHz(r);
    if (L <= 0 || !(scales.x > 0)) return std::nullopt;
    const int64_t half = r.fftSize / 2;
    std::optional<HoverHit> hit;
    const auto test = [&](int64_t k, int xk, int m) {
        const double f = binFrequency(k, r);
        // Runs from the last channel down and overwrites the hit, so the lowest channel index wins
        // where markers of one bin overlap. Between bins, the later one tested wins. Channels
        // without both a spectrum and a legend entry are ignored.
        for (size_t t = std::min(spectra.size(), legend.size()); t-- > 0;) {
            if (legend[t].hidden || !spectra[t]) continue;
            const double level = shownLevel(spectra[t][k], r.fftSize);
            const int yk = pixelOf(plot.bottom - (level - r.minDb) * scales.y);
            if (Rect{xk - m, yk - m, xk + m, yk + m}.contains(x, y))
                hit = HoverHit{int(t), k, f, level};
        }
    };
    if (!range.logScale) {
        const int p = pixelOf(scales.x / L);
        // Below 2 pixels a bin curveItems draws no markers, so there is nothing to hit. The sizes
        // on the next line must stay those of linearMarkerHalfSize.
        if (p < 2) return std::nullopt;
        const int m = p >= 6 ? 3 : p < 4 ? 1 : 2;
        const double f = snapToBin((x - plot.left) / scales.x + r.minFrequency, r, false);
        const int64_t kc = int64_t(std::trunc(f * L));
        // The neighbours are tested too, because f x L can truncate to the bin below and a marker
        // reaches up to 3 pixels from its own column.
        for (int64_t k = kc - 1; k <= kc + 1; ++k) {
            const double fk = binFrequency(k, r);
            if (k < 0 || k > half || fk < r.minFrequency || fk > r.maxFrequency) continue;
            test(k, pixelOf((fk - r.minFrequency) * scales.x + plot.left), m);
        }
        return hit;
    }
    const double logMin = std::log10(r.minFrequency);
    const auto column = [&](double f) {
        return pixelOf((std::log10(f) - logMin) * scales.x + plot.left);
    };
    const double f =
        snapToBin(std::pow(10.0, (x - plot.left) / scales.x) * r.minFrequency, r, true);
    // One bin past the pointer is included since its marker may reach back to it. The limit of
    // half - 1 keeps bin k + 1, needed for the spacing, within the spectrum.
    const int64_t kEnd = std::min<int64_t>(int64_t(std::trunc(f * L)) + 1, half - 1);
    int m = 0;
    bool started = false;
    // Starts at bin 0 rather than near the pointer, because a marker's size depends on all the
    // sizes before it: m is the running minimum that neverGrowing computes for the drawn curve.
    for (int64_t k = 0; k <= kEnd; ++k) {
        const double fk = binFrequency(k, r);
        if (!(fk > 0) || fk < r.minFrequency || !(fk < r.maxFrequency)) continue;
        const int xk = column(fk);
        const int s = logMarkerHalfSize(column(binFrequency(k + 1, r)) - xk);
        if (!started) {
            started = s > 0;
            m = s;
        } else {
            m = std::min(m, s);
        }
        // Once the size has fallen to 0 it cannot grow again, so no later bin has a marker.
        if (started && m == 0) break;
        if (m > 0) test(k, xk, m);
    }
    return hit;
}

// %g keeps six significant digits and drops trailing zeros, so 1000 Hz at -23.5 dB reads "1000 Hz
// -23.5 dB".
std::string readoutText(const HoverHit& hit) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%g Hz   %g dB", hit.frequency, hit.level);
    return buf;
}

}  // namespace trw
