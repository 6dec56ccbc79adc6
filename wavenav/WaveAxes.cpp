/*
 * Turns a strip's state into ordered lists of draw items for its axes, labels, cursor, markers and
 * buttons; painting itself happens elsewhere. axesStateOf gathers the visible range and both
 * scales once, and the geometry helpers derive columns and rows from that state, so grid lines,
 * ticks and labels of one division land on the same pixel. axesPass0 gives the ground layer and
 * axesPass1 what goes over it; within each list a later item covers an earlier one. Items name
 * colour roles, which colourOf resolves for the dark or light theme. Nothing is kept between
 * calls, and text sizes come from the caller's TextExtent.
 */
#include "wavenav/WaveAxes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "support/Trace.h"

namespace trw {
namespace {

// Positions: truncated toward zero and held off the surfaces' far edges (a
// far-away frame or an infinite scale), NaN giving 0.
using platform::pixelOf;

// Counts of the clock labels: truncation toward zero into an int; values
// beyond int stop at its limits, NaN gives 0.
int toInt(double v) {
    // NaN compares false with both limits below, so without this test it would reach the cast,
    // which is undefined for it.
    if (std::isnan(v)) return 0;
    // The limits are tested before the cast because converting a double outside int's range is
    // undefined behaviour.
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(std::trunc(v));
}

// The client height in force: a collapsed strip keeps only its top rows.
int shownHeight(const AxesState& s) {
    // clientHeight stays the window's full height while the strip is collapsed, so anything
    // measured up from the visible bottom must go through this function.
    return s.collapsed ? collapsedStripHeight(s.stripIndex, s.hasTimeAxis) : s.clientHeight;
}

DrawItem line(ColourRole pen, Point from, Point to, PenStyle style = PenStyle::kSolid) {
    DrawItem d;
    d.kind = DrawKind::kLine;
    d.pen = pen;
    d.style = style;
    d.points = {from, to};
    return d;
}

DrawItem rectItem(DrawKind kind, ColourRole pen, ColourRole fill, Rect r) {
    DrawItem d;
    d.kind = kind;
    d.pen = pen;
    d.fill = fill;
    d.rect = r;
    return d;
}

DrawItem polygon(ColourRole pen, ColourRole fill, std::vector<Point> points) {
    DrawItem d;
    d.kind = DrawKind::kPolygon;
    d.pen = pen;
    d.fill = fill;
    d.points = std::move(points);
    return d;
}

DrawItem polyline(ColourRole pen, std::vector<Point> points) {
    DrawItem d;
    d.kind = DrawKind::kPolyline;
    d.pen = pen;
    d.points = std::move(points);
    return d;
}

// The format must hold exactly one conversion for a double. The buffer has room for the 309
// integer digits a fixed-point conversion can print for the largest doubles.
std::string format(const char* f, double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// The origin of an upward amplitude label of width w and height t at row
// y of division i: even divisions right of the axis, odd ones left of it.
Point amplitudeLabelOrigin(int xA, int i, int y, int w, int t) {
    // The text runs upward, so its origin is its bottom row and its width counts rows. The first
    // label covers y - 3 to y + w - 3, hanging down from the top of the axis, and the last one
    // rises from y + 3; both thus stay mostly within the axis.
    if (i == 0) return {xA + 3, y + w - 3};
    if (i == kDivisions) return {xA + 3, y + 3};
    // Centres the label on its row: y = 100 and w = 30 give origin 115, covering rows 85 to 115.
    const int oy = pixelOf(y + w / 2.0);
    return i % 2 == 0 ? Point{xA + 3, oy} : Point{xA - t - 3, oy};
}

// A soft 3-D edge: the top-left sides in light, the bottom-right ones in
// dark, one pixel wide, the bottom-right pair owning the two corners.
void edge(std::vector<DrawItem>& out, Rect r, ColourRole light, ColourRole dark) {
    // The points suit lines that leave out their last pixel: the light run stops before the corner
    // at right - 1, which the dark run starts on, and the dark run aims one column past the left
    // edge so that column left is still painted.
    out.push_back(polyline(light, {{r.left, r.bottom - 2}, {r.left, r.top}, {r.right - 1, r.top}}));
    out.push_back(polyline(
        dark, {{r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left - 1, r.bottom - 1}}));
}

enum class Glyph { kClose, kUp, kDown, kMinimise, kMaximise };
// The triangles and diagonals in glyph() have this size written into their coordinates, so
// changing the constant alone would resize only the minimise and maximise shapes.
constexpr int kGlyphBox = 7;

// The symbol font's glyphs as shapes in a 7 by 7 box at (bx, by).
void glyph(std::vector<DrawItem>& out, Glyph g, int bx, int by) {
    const ColourRole c = ColourRole::kGlyph;
    switch (g) {
        case Glyph::kUp:
            out.push_back(polygon(c, c, {{bx, by + 5}, {bx + 6, by + 5}, {bx + 3, by + 2}}));
            break;
        case Glyph::kDown:
            out.push_back(polygon(c, c, {{bx, by + 2}, {bx + 6, by + 2}, {bx + 3, by + 5}}));
            break;
        case Glyph::kClose:  // two diagonals, two pixels thick
            // The end points lie one pixel outside the box because a line's last pixel is not
            // drawn. Each diagonal is doubled by a copy shifted one column.
            out.push_back(line(c, {bx, by}, {bx + 7, by + 7}));
            out.push_back(line(c, {bx + 1, by}, {bx + 7, by + 6}));
            out.push_back(line(c, {bx + 6, by}, {bx - 1, by + 7}));
            out.push_back(line(c, {bx + 5, by}, {bx - 1, by + 6}));
            break;
        case Glyph::kMinimise:
            out.push_back(rectItem(DrawKind::kFill, ColourRole::kNone, c,
                                   {bx, by + 5, bx + kGlyphBox, by + kGlyphBox}));
            break;
        case Glyph::kMaximise:
            out.push_back(rectItem(DrawKind::kFrame, c, ColourRole::kNone,
                                   {bx, by, bx + kGlyphBox, by + kGlyphBox}));
            out.push_back(
                rectItem(DrawKind::kFill, ColourRole::kNone, c, {bx, by, bx + kGlyphBox, by + 2}));
            break;
    }
}

// The glyph box centred in r when the button is up, shifted by what the
// press (or the glyph) adds to the resting offset.
void glyphIn(std::vector<DrawItem>& out, Glyph g, Rect r, int shiftX, int shiftY) {
    // The division drops a half pixel: in a button 14 pixels wide, (14 - 7) / 2 = 3 leaves three
    // columns to the left of the glyph and four to the right.
    const int bx = r.left + (r.right - r.left - kGlyphBox) / 2 + shiftX;
    const int by = r.top + (r.bottom - r.top - kGlyphBox) / 2 + shiftY;
    glyph(out, g, bx, by);
}

}  // namespace

uint32_t colourOf(ColourRole role, bool dark) {
    switch (role) {
        case ColourRole::kNone:
            return 0;
        case ColourRole::kBackground:
            return dark ? rgbWord(0, 0, 0) : rgbWord(255, 255, 255);
        case ColourRole::kText:
            return dark ? rgbWord(255, 255, 255) : rgbWord(0, 0, 0);
        case ColourRole::kCurveFill:
        case ColourRole::kCurvePen:
        case ColourRole::kChannelLight:
        case ColourRole::kChannelDark:
            // The other overload answers these four roles itself and sends the rest back here. A
            // role added to this group must get its own case there too, or the two functions would
            // call each other without end.
            return colourOf(role, dark, channelColours(0, 1, dark));
        case ColourRole::kChannelText:
            return rgbWord(0, 0, 0);
        case ColourRole::kGrid:
            return dark ? rgbWord(60, 60, 60) : rgbWord(220, 220, 220);
        case ColourRole::kSelection:
            return rgbWord(20, 100, 80);
        case ColourRole::kAxis:
            return rgbWord(110, 110, 110);
        case ColourRole::kTimeAxis:
            return rgbWord(110, 110, 110);
        case ColourRole::kDotted:
            return rgbWord(150, 150, 150);
        case ColourRole::kCursor:
            return rgbWord(180, 180, 0);
        case ColourRole::kCursorDotted:
            return rgbWord(180, 180, 0);
        case ColourRole::kCursorMarker:
            return rgbWord(250, 250, 0);
        case ColourRole::kBorder:
            return rgbWord(120, 120, 120);
        case ColourRole::kDragBand:
            return rgbWord(160, 180, 120);
        case ColourRole::kInfLabel:
            return rgbWord(240, 120, 120);
        case ColourRole::kSampleMarker:
            return dark ? rgbWord(255, 255, 255) : rgbWord(0, 0, 0);
        case ColourRole::kButtonFace:
            return rgbWord(240, 240, 240);
        case ColourRole::kButtonHighlight:
            return rgbWord(255, 255, 255);
        case ColourRole::kButtonLight:
            return rgbWord(227, 227, 227);
        case ColourRole::kButtonShadow:
            return rgbWord(160, 160, 160);
        case ColourRole::kButtonDarkShadow:
            return rgbWord(105, 105, 105);
        case ColourRole::kButton2Face:
            return rgbWord(212, 208, 200);
        case ColourRole::kButton2Light:
            return rgbWord(250, 248, 244);
        case ColourRole::kButton2Shadow:
            return rgbWord(150, 148, 144);
        case ColourRole::kGlyph:
            return rgbWord(0, 0, 0);
    }
    // Reached only by a value outside the enumerators listed. With no default case, a compiler
    // that checks switches over enums can point out a new role that has no colour yet.
    return 0;
}

uint32_t colourOf(ColourRole role, bool dark, const ChannelColours& channel) {
    switch (role) {
        case ColourRole::kCurveFill:
            return channel.curve;
        case ColourRole::kCurvePen:
            // The curve's pen contrasts with the ground: the lighter edge colour on the dark
            // theme, the darker one on the light theme.
            return dark ? channel.lightEdge : channel.darkEdge;
        case ColourRole::kChannelLight:
            return channel.lightEdge;
        case ColourRole::kChannelDark:
            return channel.darkEdge;
        default:
            return colourOf(role, dark);
    }
}

StripButtons stripButtons(const WorkArea& work, int clientWidth, int stripIndex, bool collapsed) {
    // Buttons 0 and 1 fill the margin right of the work area, their exclusive right edge leaving
    // the border's column free. Button 1 is placed but hidden, and button 2 shows on strip 0
    // alone. buttonItems and buttonsCopyRect rely on these array positions.
    StripButtons b;
    b[0] = {0,
            {work.x1 + 1, 2, clientWidth - 1, kButtonBottom},
            collapsed ? kButtonCollapsed : kButtonExpanded,
            true};
    b[1] = {1, {work.x1 + 1, 17, clientWidth - 1, 31}, 0, false};
    b[2] = {2, {1, 1, 15, 15}, kButtonMinimise, stripIndex == 0};
    return b;
}

AxesState axesStateOf(const ChannelRecord& r, const WorkArea& work, int clientWidth,
                      int clientHeight, int stripIndex, bool hasTimeAxis) {
    AxesState s;
    s.work = work;
    s.clientWidth = clientWidth;
    s.clientHeight = clientHeight;
    // The exact range may start between two frames, unlike the integer range that clicks map
    // through. It has to be set before pxPerFrame, which is computed from it.
    s.range = FrameRange::exact(r);
    s.ampTop = r.ampTop;
    s.ampBottom = r.ampBottom;
    s.pxPerFrame = pixelsPerFrame(work, s.range);
    s.pxPerUnit = pixelsPerUnit(work, r.ampTop, r.ampBottom);
    s.position = r.position;
    s.selectionEnd = r.selectionEnd;
    s.sampleRate = r.sampleRate;
    s.typeScale = typeScaleOf(r);
    const SampleType type = readTypeOf(r.format, r.waveFormat);
    // Decides when a level against the type's full scale counts as minus infinity: for floats only
    // at zero itself, for other types within one step of it.
    s.floatType = type == SampleType::F32 || type == SampleType::F64;
    s.stripIndex = stripIndex;
    s.hasTimeAxis = hasTimeAxis;
    // These are the buttons of an expanded strip. A caller that marks the state collapsed
    // afterwards has to rebuild them, or button 0 keeps its upward glyph.
    s.buttons = stripButtons(work, clientWidth, stripIndex, false);
    return s;
}

AxesState emptyAxesState(const WorkArea& work, int clientWidth, int clientHeight, int stripIndex,
                         bool hasTimeAxis) {
    // A made-up record with 10 frames and a 16-bit amplitude range gives both scales a span other
    // than zero to divide by, and an empty strip then takes the same path as a filled one.
    ChannelRecord r{};
    r.viewStartExact = 0;
    r.viewEndExact = 10;
    r.viewEnd = 10;
    r.lastFrame = 10;
    r.ampTop = 32768;
    r.ampBottom = -32768;
    r.sampleRate = 44100;
    return axesStateOf(r, work, clientWidth, clientHeight, stripIndex, hasTimeAxis);
}

TimeDivision timeDivision(const AxesState& s, int i) {
    const double start = s.range.start;
    // The division is cut to a whole frame, and x is then computed from that frame, so a tick
    // stands where the frame in its label lies. In a view of 0 to 10, a quarter of the way is 2.5;
    // the label says 2 and the tick stands at frame 2.
    const double frame = std::trunc(start + (s.range.end - start) * i / kDivisions);
    TimeDivision d;
    // Frames far beyond any file stop short of int64's ends.
    d.frame = std::isfinite(frame) ? int64_t(std::clamp(frame, -0x1p62, 0x1p62)) : 0;
    d.x = pixelOf(s.pxPerFrame * (double(d.frame) - start) + s.work.x0);
    return d;
}

int amplitudeDivisionY(const WorkArea& work, int i) {
    // Using height() - 1 puts the last division on the last row inside the area instead of the
    // exclusive edge below it: with y0 = 8 and a height of 101, the middle is row 58 and the last
    // row 108.
    return pixelOf(double(work.height() - 1) * i / kDivisions + work.y0);
}

double amplitudeDivisionValue(double top, double bottom, int i) {
    // The top itself, also when the height is not finite.
    if (i == 0) return top;
    // The steps are even and run from top to bottom: a range of 32768 to -32768 gives 0 halfway
    // down.
    return top - (top - bottom) * i / kDivisions;
}

int zeroLineY(const AxesState& s) {
    // Counts rows upward from the row of ampBottom: with a bottom of -100 and half a pixel per
    // unit, zero lies 50 rows above the base row. amplitudeLabels places its "-Inf." row by the
    // same formula, so a change here belongs there too.
    return pixelOf(valueBaseRow(s.work) - (0 - s.ampBottom) * s.pxPerUnit);
}

int timeAxisY(const AxesState& s) {
    const int h = shownHeight(s);
    if (!s.collapsed) return h - 23;
    // A collapsed strip has its axis in the middle of the rows that axesPass0 fills for a time
    // drag band, from h - kTimeAxisBottomMargin to h - 11.
    return ((h - kTimeAxisBottomMargin) + (h - 11)) / 2;
}

std::string timeLabelText(int32_t timeScale, int64_t frame, int32_t sampleRate) {
    char buf[128];
    // Without a usable sample rate there is no time to compute, so the frame number is printed, as
    // it is for any scale other than the clock and milliseconds. This also keeps the division
    // below from a zero rate.
    if (sampleRate <= 0 || (timeScale != kTimeClock && timeScale != kTimeMilliseconds)) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(frame));
        return buf;
    }
    double sec = double(frame) / sampleRate;
    if (timeScale == kTimeMilliseconds) return format("%1.3f", sec * 1000);
    const int h = toInt(sec / 3600);
    // The product is formed in double because h can be as large as INT_MAX, where an int product
    // would overflow.
    sec -= 3600.0 * h;
    const int m = toInt(sec / 60);
    const int whole = toInt(sec - 60.0 * m);
    // Each part is truncated, so no part has to carry into the next; rounding 59.9996 seconds
    // would ask for 1000 milliseconds. Frame 5000000 at 44100 Hz is 113.3787 seconds and reads
    // 0:01:53.378.
    const int ms = toInt((sec - 60.0 * m - whole) * 1000);
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d.%03d", h, m, whole, ms);
    return buf;
}

std::string amplitudeNumberText(double v) {
    // Not a number and the infinities read as words, not as a printf's
    // "nanG" or "infG".
    if (std::isnan(v)) return kNotANumber;
    if (std::isinf(v)) return v > 0 ? kPlusInfinity : kMinusInfinity;
    // The magnitude picks the format while the sign stays with v. The choice is made before
    // rounding, so 999.96 still uses the format without a suffix and reads 1000.0. Further
    // examples: 0.5 reads 0.5000, 32768 reads 32.77k and 100000 reads 0.100M.
    const double a = std::fabs(v);
    if (a < 1) return format("%1.4f", v);
    if (a < 10) return format("%2.3f", v);
    if (a < 100) return format("%3.2f", v);
    if (a < 1000) return format("%4.1f", v);
    if (a < 100000) return format("%1.2fk", v / 1000);
    if (a < 1e8) return format("%1.3fM", v / 1e6);
    if (a < 1e12) return format("%1.3fG", v / 1e9);
    return format("%1.1fG", v / 1e9);
}

std::vector<TimeLabel> timeLabels(const AxesState& s, const TextExtent& extent) {
    std::vector<TimeLabel> out;
    const int yT = timeAxisY(s);
    for (int i = 0; i <= kDivisions; ++i) {
        const TimeDivision d = timeDivision(s, i);
        // A view that starts between two frames has its first division cut to the frame before it.
        // With a start of 100.6 and 20 pixels per frame, that frame lies 12 columns left of the
        // work area, so its label is left out; the tick loops make the same test.
        if (d.x < s.work.x0 - 1) continue;
        TimeLabel l;
        l.division = i;
        l.text = timeLabelText(s.timeScale, d.frame, s.sampleRate);
        const TextSize t = extent(l.text, FontKind::kLabel);
        const int x = d.x, w = t.width;
        // The first label starts just right of its tick and the last one ends at its tick, so
        // neither runs out over the sides of the work area; the ones between are centred.
        if (i == 0) {
            l.rect = {x + 1, yT + 1, x + w + 1, yT + 1 + t.height};
        } else if (i == kDivisions) {
            l.rect = {x - w, yT + 1, x, yT + 1 + t.height};
        } else {
            const int left = pixelOf(x - w / 2.0), right = pixelOf(x + w / 2.0);
            // Even labels go below the axis and odd ones above it, so neighbours on the same side
            // are two divisions apart.
            l.rect = i % 2 == 0 ? Rect{left, yT + 1, right, yT + 1 + t.height}
                                : Rect{left, yT - t.height - 1, right, yT - 1};
        }
        out.push_back(std::move(l));
    }
    return out;
}

std::vector<AmplitudeLabel> amplitudeLabels(const AxesState& s, const TextExtent& extent) {
    const int xA = amplitudeAxisX(s.work);
    const int scale = s.amplitudeScale;
    // The dB scales are taken as one unbroken run of values, so a scale numbered between these two
    // ends is treated as dB as well.
    const bool db = scale >= kAmplitudeDb8 && scale <= kAmplitudeDbType;
    // Against the type's full scale the levels are of the distance from its
    // offset (8-bit: 128), which takes the place of zero below.
    const double zero = scale == kAmplitudeDbType ? s.typeScale.offset : 0.0;
    // A rise of the dB values marks the crossing of zero only when the
    // range holds zero; otherwise the values simply grow toward the bottom.
    const bool holdsZero =
        std::min(s.ampTop, s.ampBottom) < zero && zero < std::max(s.ampTop, s.ampBottom);

    // Every label the divisions ask for, in drawing order, with what it is:
    // the top or bottom value (always shown), a "-Inf." (shown unless it
    // would cover one of those), or an inner value (shown where it fits).
    enum Rank { kEnd = 0, kInfinity = 1, kInner = 2 };
    // Labels are collected first and chosen later, because the bottom value, found last, takes
    // precedence over the inner ones found before it.
    struct Candidate {
        AmplitudeLabel label;
        Rank rank;
        int side;  // 0: right of the axis line, 1: left of it
    };
    std::vector<Candidate> all;
    // At most one "-Inf." is made for each axis; once this is set, neither the test of a
    // division's own value nor the test for a rise can make another.
    bool infShown = false;
    double previous = 0;
    for (int i = 0; i <= kDivisions; ++i) {
        const int y = amplitudeDivisionY(s.work, i);
        const double v = amplitudeDivisionValue(s.ampTop, s.ampBottom, i);
        const bool end = i == 0 || i == kDivisions;
        double shown = v;
        bool inf = false;
        int infY = y;
        if (db) {
            if (scale == kAmplitudeDbType) {
                // Floats have no step of one: only their zero is -Inf.
                if (!infShown) inf = s.floatType ? v == zero : std::fabs(v - zero) < 1;
                shown = typeScaleDb(s.typeScale, v);
            } else {
                // The raw dB scale counts only an exact zero as minus infinity, the others any
                // value less than one away from it.
                if (!infShown) inf = scale == kAmplitudeDbRaw ? v == 0 : std::fabs(v) < 1;
                shown = amplitudeDb(scale, v);
            }
            // Levels fall toward zero and rise beyond it, so the first rise tells that zero was
            // passed between divisions. It can come a division late: values 100, -50, -200 still
            // fall at -50 and rise only at -200. The row is therefore worked out from zero itself
            // and not from the division. Division 0 has no previous level to compare with.
            if (i > 0 && !inf && !infShown && holdsZero && shown > previous) {
                inf = true;
                infY = pixelOf(valueBaseRow(s.work) - (zero - s.ampBottom) * s.pxPerUnit);
            }
        }
        previous = shown;
        auto add = [&](std::string text, int row, bool minusInfinity, Rank rank) {
            AmplitudeLabel l;
            l.division = i;
            l.text = std::move(text);
            l.minusInfinity = minusInfinity;
            l.y = row;
            l.size = extent(l.text, FontKind::kAmplitudeLabel);
            l.origin = amplitudeLabelOrigin(xA, i, row, l.size.width, l.size.height);
            // The side i % 2 has to agree with the column amplitudeLabelOrigin chose. That
            // function always puts the last division on the right, so the two agree there only
            // while kDivisions is even.
            all.push_back({std::move(l), rank, i % 2});
        };
        if (inf) {
            infShown = true;
            // "-Inf." on the division's own row is that division's label:
            // its dB value is not printed over it.
            if (infY == y) {
                // At the top or bottom division the "-Inf." takes that end's rank and is therefore
                // kept in any case.
                add(kMinusInfinity, y, true, end ? kEnd : kInfinity);
                continue;
            }
            add(kMinusInfinity, infY, true, kInfinity);
        }
        // Also reached after a "-Inf." placed between divisions, so such a division yields two
        // candidates: the crossing and its own value.
        add(amplitudeNumberText(shown), y, false, end ? kEnd : kInner);
    }

    // The rows a label may use: inside the strip's border, and on strip 0
    // left of the axis below the window-state button.
    const int hi = shownHeight(s) - 1;
    auto lowest = [&](int side) {
        const StripButton& b = s.buttons[2];
        // With the button's rectangle from stripButtons, whose bottom is 15, labels left of the
        // axis on strip 0 start at row 16 or lower.
        return side == 1 && b.visible ? std::max(1, b.rect.bottom + 1) : 1;
    };
    auto fits = [&](const AmplitudeLabel& l, int side) {
        return l.origin.y - l.size.width >= lowest(side) && l.origin.y <= hi;
    };
    // Into the rows when it sticks out; a label taller than the strip keeps
    // its start (the text runs upward from its origin).
    auto pull = [&](AmplitudeLabel& l, int side) {
        // The limit hi is applied last and so wins when both cannot be met. With lowest 1, a width
        // of 30 and hi 99, an origin of 10 moves to 31 and one of 105 to 99. Only the origin
        // changes; the label's y keeps the row it stands for.
        l.origin.y = std::min(std::max(l.origin.y, lowest(side) + l.size.width), hi);
    };
    auto toSide = [&](Candidate& c, int side) {
        c.side = side;
        // These are the offsets of amplitudeLabelOrigin; both places must change together.
        c.label.origin.x = side == 0 ? xA + 3 : xA - c.label.size.height - 3;
    };
    // Two labels on a side keep more than 2 rows apart.
    std::vector<size_t> placed;
    auto clear = [&](const Candidate& c) {
        const int top = c.label.origin.y - c.label.size.width, bottom = c.label.origin.y;
        for (size_t k : placed) {
            const Candidate& o = all[k];
            if (o.side != c.side) continue;
            const int oTop = o.label.origin.y - o.label.size.width, oBottom = o.label.origin.y;
            // A label already covering rows 70 to 100 lets another begin at row 103 but not at
            // 102.
            if (!(top > oBottom + 2 || bottom < oTop - 2)) return false;
        }
        return true;
    };
    // The top and the bottom value first; when they cannot share the right
    // side, the bottom one goes left of the axis.
    for (size_t k = 0; k < all.size(); ++k) {
        Candidate& c = all[k];
        if (c.rank != kEnd) continue;
        pull(c.label, c.side);
        // Only the bottom value can fail here, since the top one meets an empty list. Nothing has
        // been placed on the left yet, so after the switch it is kept without a second test.
        if (!clear(c)) {
            toSide(c, 1 - c.side);
            pull(c.label, c.side);
        }
        placed.push_back(k);
    }
    for (size_t k = 0; k < all.size(); ++k) {
        Candidate& c = all[k];
        if (c.rank != kInfinity) continue;
        pull(c.label, c.side);
        // A "-Inf." may be pulled into the visible rows, but it is dropped when an end label is in
        // its way.
        if (fits(c.label, c.side) && clear(c)) placed.push_back(k);
    }
    for (size_t k = 0; k < all.size(); ++k) {
        const Candidate& c = all[k];
        // Inner values are not pulled: one that sticks out or comes too close to a placed label is
        // left out, so a number never stands away from its tick. Earlier divisions win over later
        // ones.
        if (c.rank == kInner && fits(c.label, c.side) && clear(c)) placed.push_back(k);
    }
    // Brings the kept labels back into division order. Each candidate has a single rank and is
    // placed at most once, so no label is moved from twice below.
    std::sort(placed.begin(), placed.end());
    std::vector<AmplitudeLabel> out;
    out.reserve(placed.size());
    for (size_t k : placed) out.push_back(std::move(all[k].label));
    return out;
}

ChannelBox channelBox(const WorkArea& work, TextSize number) {
    ChannelBox b;
    b.box = Rect{work.x0 + 2, work.y0 + 2, work.x0 + 2 + kChannelBoxSize,
                 work.y0 + 2 + kChannelBoxSize};
    // The added 1 rounds a half pixel up: five spare columns leave three to the left of the number
    // and two to the right.
    const int left = b.box.left + (kChannelBoxSize - number.width + 1) / 2;
    const int top = b.box.top + (kChannelBoxSize - number.height + 1) / 2;
    b.text = Rect{left, top, left + number.width, top + number.height};
    return b;
}

SelectionColumns selectionColumns(const AxesState& s) {
    SelectionColumns c;
    if (s.position >= s.selectionEnd) return c;
    auto column = [&](int64_t frame) {
        const double x = s.work.x0 + (double(frame) - s.range.start) * s.pxPerFrame;
        // Clamping to the work area cuts a selection that reaches past the view, and puts one that
        // lies wholly outside it at a single column.
        return pixelOf(std::clamp(x, double(s.work.x0), double(s.work.x1)));
    };
    c.xs = column(s.position);
    c.xe = column(s.selectionEnd);
    // A selection narrower than a pixel or outside the view has no columns left; both are set to
    // 0, as for no selection.
    if (c.xs >= c.xe) c.xs = c.xe = 0;
    return c;
}

CursorShape cursorShape(const AxesState& s) {
    CursorShape c;
    const double p = double(s.position);
    // Written as a negated test so that a range holding NaN also hides the cursor.
    if (!(s.range.start <= p && p <= s.range.end)) return c;
    const int u = pixelOf(s.pxPerFrame * (p - s.range.start) + s.work.x0);
    if (u < s.work.x0 || u > s.work.x1) return c;
    c.visible = true;
    c.u = u;
    const int top = 0, bottom = shownHeight(s);
    const bool first = s.stripIndex == 0;
    c.lineFrom = {u, first ? top + 8 : top};
    c.lineTo = {u, s.hasTimeAxis ? bottom - 8 : bottom};
    c.topMarker = first;
    c.bottomMarker = s.hasTimeAxis;
    c.top = {Point{u - 4, top + 1}, Point{u + 4, top + 1}, Point{u, top + 8}};
    const int base = bottom - 2;
    // With a visible height of 100 the marker's base is row 98 and its tip row 91. The line's end
    // at 92 is its undrawn last pixel, so the line meets the tip.
    c.bottom = {Point{u - 4, base}, Point{u + 4, base}, Point{u, base - 7}};
    return c;
}

std::vector<DrawItem> axesPass0(const AxesState& s) {
    std::vector<DrawItem> out;
    const WorkArea& w = s.work;
    const Rect client{0, 0, s.clientWidth, s.clientHeight};
    out.push_back(rectItem(DrawKind::kFill, ColourRole::kNone, ColourRole::kBackground, client));
    out.push_back(rectItem(DrawKind::kFrame, ColourRole::kBorder, ColourRole::kNone, client));

    // Comes before the return for collapsed strips, so a drag band still shows on them; an empty
    // or reversed band draws nothing.
    if (s.band.start < s.band.end) {
        const int h = shownHeight(s);
        if (s.band.kind == AxisDragBand::kAmplitude)
            out.push_back(rectItem(DrawKind::kFill, ColourRole::kNone, ColourRole::kDragBand,
                                   {0, s.band.start, kStripLeftMargin, s.band.end}));
        else if (s.band.kind == AxisDragBand::kTime)
            out.push_back(rectItem(DrawKind::kFill, ColourRole::kNone, ColourRole::kDragBand,
                                   {s.band.start, h - kTimeAxisBottomMargin, s.band.end, h - 11}));
    }
    if (s.collapsed) return out;

    if (s.gridOn) {
        // The first and last divisions are left out because they fall on the work area's own
        // edges.
        for (int i = 1; i < kDivisions; ++i) {
            const int x = timeDivision(s, i).x;
            out.push_back(line(ColourRole::kGrid, {x, w.y0}, {x, w.y1}));
        }
        for (int k = 1; k < kDivisions; ++k) {
            const int y = amplitudeDivisionY(w, k);
            out.push_back(line(ColourRole::kGrid, {w.x0, y}, {w.x1, y}));
        }
    }
    // The zero line is drawn only when zero lies strictly inside the range; outside it the
    // computed row would leave the work area.
    if (s.ampBottom < 0 && 0 < s.ampTop) {
        const int yz = zeroLineY(s);
        out.push_back(line(ColourRole::kAxis, {w.x0, yz}, {w.x1, yz}));
        for (int i = 0; i <= kDivisions; ++i) {
            const int x = timeDivision(s, i).x;
            if (x >= w.x0 - 1) out.push_back(line(ColourRole::kAxis, {x, yz}, {x, yz + 3}));
        }
    }
    if (s.showsAmplitudeAxis) {
        const int xA = amplitudeAxisX(w);
        out.push_back(line(ColourRole::kAxis, {xA, w.y0}, {xA, w.y1}));
        for (int i = 0; i <= kDivisions; ++i) {
            const int y = amplitudeDivisionY(w, i);
            out.push_back(line(ColourRole::kAxis, {xA, y}, {xA + 3, y}));
        }
    }
    return out;
}

std::vector<DrawItem> axesPass1(const AxesState& s, const TextExtent& extent) {
    std::vector<DrawItem> out;
    const WorkArea& w = s.work;

    const SelectionColumns sel = selectionColumns(s);
    // A collapsed strip that carries the time axis shows no selection; one without the axis still
    // does.
    if (sel.drawn() && !(s.collapsed && s.hasTimeAxis)) {
        DrawItem d = rectItem(DrawKind::kBlend, ColourRole::kNone, ColourRole::kSelection,
                              {sel.xs, w.y0, sel.xe, w.y1});
        d.alpha = 180;
        out.push_back(std::move(d));
        trace("Selection %d -> %d\n", sel.xs, sel.xe);
    }

    if (s.hasTimeAxis) {
        const int yT = timeAxisY(s);
        out.push_back(line(ColourRole::kTimeAxis, {w.x0, yT}, {w.x1, yT}));
        for (int i = 0; i <= kDivisions; ++i) {
            const int x = timeDivision(s, i).x;
            if (x < w.x0 - 1) continue;
            // Ticks point away from their labels: up at even divisions, whose text is below the
            // axis, and down at odd ones.
            out.push_back(line(ColourRole::kTimeAxis, {x, yT}, {x, i % 2 == 0 ? yT - 5 : yT + 5}));
        }
        for (TimeLabel& l : timeLabels(s, extent)) {
            DrawItem d = rectItem(DrawKind::kText, ColourRole::kText, ColourRole::kNone, l.rect);
            d.text = std::move(l.text);
            out.push_back(std::move(d));
        }
    }

    if (s.showsAmplitudeAxis && !s.collapsed) {
        const int xA = amplitudeAxisX(w);
        for (AmplitudeLabel& l : amplitudeLabels(s, extent)) {
            const TextSize t = l.size;
            DrawItem d;
            d.kind = DrawKind::kText;
            d.pen = l.minusInfinity ? ColourRole::kInfLabel : ColourRole::kText;
            d.font = FontKind::kAmplitudeLabel;
            d.angle = 90;
            d.points = {l.origin};
            // The text is turned by 90 degrees, so its width counts rows upward from the origin
            // and its height counts columns to the right.
            d.rect = {l.origin.x, l.origin.y - t.width, l.origin.x + t.height, l.origin.y};
            d.text = std::move(l.text);
            out.push_back(std::move(d));
            // The mark uses the label's y, the true row of the crossing, since the text itself may
            // have been pulled elsewhere to fit.
            if (l.minusInfinity)
                out.push_back(line(ColourRole::kCurvePen, {xA + 3, l.y}, {xA, l.y}));
        }
    }

    // A negative channel number means the strip has no number box.
    if (s.channelNumber >= 0 && !s.collapsed) {
        const std::string number = std::to_string(s.channelNumber);
        const ChannelBox b = channelBox(w, extent(number, FontKind::kLabel));
        out.push_back(rectItem(DrawKind::kFill, ColourRole::kNone, ColourRole::kCurveFill, b.box));
        edge(out, b.box, ColourRole::kChannelLight, ColourRole::kChannelDark);
        DrawItem d = rectItem(DrawKind::kText, ColourRole::kChannelText, ColourRole::kNone, b.text);
        d.text = number;
        out.push_back(std::move(d));
    }

    const CursorShape c = cursorShape(s);
    if (c.visible) {
        out.push_back(line(ColourRole::kCursorDotted, c.lineFrom, c.lineTo, PenStyle::kDotted));
        if (c.bottomMarker)
            out.push_back(polygon(ColourRole::kCursor, ColourRole::kCursorMarker,
                                  {c.bottom.begin(), c.bottom.end()}));
        if (c.topMarker)
            out.push_back(polygon(ColourRole::kCursor, ColourRole::kCursorMarker,
                                  {c.top.begin(), c.top.end()}));
    }

    // The buttons come last so that neither the cursor nor a label covers them.
    std::vector<DrawItem> buttons = buttonItems(s.buttons);
    out.insert(out.end(), std::make_move_iterator(buttons.begin()),
               std::make_move_iterator(buttons.end()));
    return out;
}

std::vector<DrawItem> buttonItems(const StripButtons& buttons) {
    std::vector<DrawItem> out;
    for (int k = 0; k < 2; ++k) {
        const StripButton& b = buttons[size_t(k)];
        if (!b.visible) continue;
        const bool pressed = b.state & kButtonPressed;
        out.push_back(
            rectItem(DrawKind::kFill, ColourRole::kNone, ColourRole::kButtonFace, b.rect));
        const Rect inner{b.rect.left + 1, b.rect.top + 1, b.rect.right - 1, b.rect.bottom - 1};
        if (pressed) {
            edge(out, b.rect, ColourRole::kButtonShadow, ColourRole::kButtonHighlight);
            edge(out, inner, ColourRole::kButtonDarkShadow, ColourRole::kButtonLight);
        } else {
            edge(out, b.rect, ColourRole::kButtonHighlight, ColourRole::kButtonDarkShadow);
            edge(out, inner, ColourRole::kButtonLight, ColourRole::kButtonShadow);
        }
        // The close glyph is what remains when no state bit picks another, as for button 1, whose
        // state starts at 0.
        Glyph g = Glyph::kClose;
        if (b.state & kButtonExpanded) g = Glyph::kUp;
        if (b.state & kButtonCollapsed) g = Glyph::kDown;
        // Pressed, the glyph moves by (1, 4) instead of (0, 2).
        glyphIn(out, g, b.rect, pressed ? 1 : 0, pressed ? 2 : 0);
    }
    const StripButton& b = buttons[2];
    if (b.visible) {
        const bool pressed = b.state & kButtonPressed;
        out.push_back(
            rectItem(DrawKind::kFill, ColourRole::kNone, ColourRole::kButton2Face, b.rect));
        if (pressed)
            edge(out, b.rect, ColourRole::kButton2Shadow, ColourRole::kButton2Light);
        else
            edge(out, b.rect, ColourRole::kButton2Light, ColourRole::kButton2Shadow);
        Glyph g = Glyph::kClose;
        if (b.state & kButtonMaximise) g = Glyph::kMaximise;
        if (b.state & kButtonMinimise) g = Glyph::kMinimise;
        // The maximise glyph rests one row lower than the minimise glyph, and a press adds two
        // rows to either.
        const int down = (pressed ? 2 : 0) + (b.state & kButtonMaximise ? 1 : 0);
        glyphIn(out, g, b.rect, pressed ? 1 : 0, down);
    }
    return out;
}

Rect buttonsCopyRect(const StripButtons& b, bool button2Only) {
    if (button2Only) return b[2].rect;
    // The rectangle spans buttons 0 and 1 whether or not they are visible. Button 2 sits at the
    // strip's opposite side and is copied on its own, which keeps the copied area small.
    return {std::min(b[0].rect.left, b[1].rect.left), std::min(b[0].rect.top, b[1].rect.top),
            std::max(b[0].rect.right, b[1].rect.right),
            std::max(b[0].rect.bottom, b[1].rect.bottom)};
}

int sampleMarkerHalfSize(double pxPerFrame, bool peakMode) {
    // The negated comparison also turns away NaN. Beyond that the whole part of the scale decides:
    // 3.9 pixels per frame give 1, 5.9 and 6.5 give 2, and 7 gives 3.
    if (peakMode || !(pxPerFrame >= 3)) return 0;
    const double m = std::trunc(pxPerFrame);
    if (m > 6) return 3;
    if (m >= 5) return 2;
    return 1;
}

std::vector<DrawItem> sampleMarkers(const WorkArea& work, int h, const Point* points,
                                    size_t count) {
    std::vector<DrawItem> out;
    if (h <= 0) return out;
    for (size_t k = 0; k < count; ++k) {
        const Point p = points[k];
        // Keeps a marker that touches the work area's rows, even partly, without cutting it to
        // them. With h = 3 and y0 = 8, a point at row 5 covers rows 2 to 4 and is dropped, while
        // one at row 6 reaches row 8 and stays. Columns are not tested.
        if (!(work.y0 < p.y + h && p.y - h < work.y1)) continue;
        out.push_back(rectItem(DrawKind::kRectangle, ColourRole::kSampleMarker,
                               ColourRole::kSampleMarker, {p.x - h, p.y - h, p.x + h, p.y + h}));
    }
    return out;
}

}  // namespace trw
