// The spectrum view's shapes: labels, logarithmic grid, 0 dB line, legend,
// curve reduction and markers, hover hits, rubber bands and areas, measured
// with fixed text sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "spectrum/SpectrumAxes.h"
#include "spectrum/SpectrumMath.h"

using namespace trw;
using platform::Point;
using platform::Rect;

namespace {

// Texts measure perChar pixels a character and are 8 high.
SpectrumTextExtent fixedExtent(int perChar) {
    // perChar is captured by value, so the returned function stays usable after fixedExtent has
    // returned.
    return [perChar](const std::string& t, SpectrumFont) {
        // The font is ignored, so vertical and label texts measure alike. With 5 pixels a
        // character "-33.00" is 30 long, which is where the fixed offsets in the tests below come
        // from.
        return SpectrumTextSize{perChar * int(t.size()), 8};
    };
}

// The default levels span 156 dB, so the four steps between the five level labels are 39 dB each.
// A test that needs other levels passes both ends.
ChannelRecord recordOf(int rate, int n, double low, double high, double minDb = -150,
                       double maxDb = 6) {
    // Value initialisation zeroes the fields not set below, so no test depends on leftover memory.
    ChannelRecord r{};
    r.sampleRate = rate;
    r.fftSize = n;
    r.minFrequency = low;
    r.maxFrequency = high;
    r.minDb = minDb;
    r.maxDb = maxDb;
    return r;
}

// A 600 by 300 view of record r.
SpectrumAxesState stateOf(const ChannelRecord& r, bool log, int width = 600) {
    // The scales have to come from the same plot rectangle and the same log flag as the state. At
    // width 600 the plot covers columns 35 to 588 and rows 20 to 270.
    const Rect plot = spectrumPlotRect(width, 300);
    return spectrumAxesStateOf(r, width, 300, log, spectrumScales(r, plot, log));
}

// Picks the texts of one font out of a pass and keeps their drawing order, so an index, front() or
// back() refers to that order. The items are copied, which lets callers pass a temporary pass and
// keep the result.
std::vector<SpectrumItem> textsOf(const std::vector<SpectrumItem>& items, SpectrumFont font) {
    std::vector<SpectrumItem> out;
    for (const SpectrumItem& d : items)
        if (d.kind == SpectrumDraw::kText && d.font == font) out.push_back(d);
    return out;
}

TEST(SpectrumAxes, LevelLabelTexts) {
    // Below a thousand the texts carry four digits and the minus sign does not count as one: 6
    // gives "6.000", -33 gives "-33.00", -111 gives "-111.0". Under 1 there are four decimals. G
    // is the largest unit, so 5e12 becomes "5000.0G" and not a new suffix.
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {6, "6.000"},       {-33, "-33.00"},       {-72, "-72.00"},      {-111, "-111.0"},
        {-150, "-150.0"},   {1000, "1.00k"},       {-1000, "-1.00k"},    {0.5, "0.5000"},
        {-0.25, "-0.2500"}, {12345678, "12.346M"}, {2e9, "2.000G"},      {5e12, "5000.0G"},
        {NAN, "NaN"},       {INFINITY, "Inf."},    {-INFINITY, "-Inf."},
    };
    for (const Case& c : cases) EXPECT_EQ(levelLabelText(c.v), c.text) << c.v;
}

// The five labels split the level range into quarters, 6 - 39 = -33 and so on, and are drawn from
// the highest level down. They stand alternately right and left of the axis column.
TEST(SpectrumAxes, LevelLabelsTopToBottom) {
    const std::vector<SpectrumItem> fg =
        spectrumForegroundPass(stateOf(recordOf(8000, 1024, 0, 4000), false), fixedExtent(5));
    std::vector<std::string> texts;
    for (const SpectrumItem& d : textsOf(fg, SpectrumFont::kVertical)) {
        texts.push_back(d.text);
        EXPECT_EQ(d.place, TextPlace::kUpward);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"6.000", "-33.00", "-72.00", "-111.0", "-150.0"}));
    // Rows 20, 82, 144, 206, 269; the axis at column 20.
    const std::vector<SpectrumItem> labels = textsOf(fg, SpectrumFont::kVertical);
    // "6.000" is 25 long and written upward, so its point is the lower end of the text: 20 + 25 -
    // 3 = 42. Column 23 is 3 to the right of the axis.
    EXPECT_EQ(labels[0].points[0], (Point{23, 20 + 25 - 3}));
    // This one stands left of the axis, moved by the text height 8 and a gap of 3 to column 9.
    // Half its length of 30 is added to the row, which centres it on row 82.
    EXPECT_EQ(labels[1].points[0], (Point{20 - 8 - 3, 82 + 15}));
    // The last label starts 3 below its row and runs upward, so it ends inside the plot instead of
    // being centred on the bottom edge.
    EXPECT_EQ(labels[4].points[0], (Point{23, 269 + 3}));

    // A range of -1000 .. 1000 labels its ends in thousands.
    const std::vector<SpectrumItem> wide = spectrumForegroundPass(
        stateOf(recordOf(8000, 1024, 0, 4000, -1000, 1000), false), fixedExtent(5));
    const std::vector<SpectrumItem> ends = textsOf(wide, SpectrumFont::kVertical);
    EXPECT_EQ(ends.front().text, "1.00k");
    EXPECT_EQ(ends.back().text, "-1.00k");
}

TEST(SpectrumAxes, LevelLabelsThinOnALowPlot) {
    // 60 rows: quarters about 15 apart, labels 25 and 30 long; a label needs
    // room after the last one drawn on its side.
    ChannelRecord r = recordOf(8000, 1024, 0, 4000);
    // A height of 110 puts the plot at rows 20 to 80. The scales must be made for this rectangle,
    // so stateOf with its fixed height of 300 can't be used here.
    const Rect plot = spectrumPlotRect(600, 110);
    const SpectrumAxesState s =
        spectrumAxesStateOf(r, 600, 110, false, spectrumScales(r, plot, false));
    const std::vector<SpectrumItem> labels =
        textsOf(spectrumForegroundPass(s, fixedExtent(5)), SpectrumFont::kVertical);
    std::vector<std::string> texts;
    for (const SpectrumItem& d : labels) texts.push_back(d.text);
    // "-72.00" would reach up to about row 35, into "6.000", which ends at 42 on the same side.
    // "-111.0" has no room after "-33.00" on the other side. "-150.0" begins near row 52 and fits,
    // since only drawn labels take up room.
    EXPECT_EQ(texts, (std::vector<std::string>{"6.000", "-33.00", "-150.0"}));
}

TEST(SpectrumAxes, LogGridFromOneBin) {
    // fs 44100, N 16384: the axis starts at 2.69 Hz.
    const ChannelRecord r = recordOf(44100, 16384, 44100.0 / 16384, 22050);
    const SpectrumAxesState s = stateOf(r, true);
    std::vector<double> want;
    // The first decade starts at 3 because 1 and 2 Hz lie below 2.69 Hz. The full decades run up
    // to 9000. The last one is added by hand, as 30000 Hz is past the upper end of 22050.
    for (double q = 1; q <= 1000; q *= 10)
        for (int d = (q == 1 ? 3 : 1); d <= 9; ++d) want.push_back(d * q);
    want.push_back(10000);
    want.push_back(20000);

    const DecadeStart start = decadeStart(s);
    EXPECT_EQ(start.exponent, 0);
    EXPECT_EQ(start.decimals, 0);
    std::vector<double> got;
    // Asking from one decade earlier than the start must add nothing: marks below the axis start
    // are left out, so the list still begins at 3 Hz.
    for (const LogMark& m : logMarks(s, start.exponent - 1)) got.push_back(m.frequency);
    EXPECT_EQ(got, want);

    // The grid lines stand at those columns, full height.
    const uint32_t grid = spectrumGridColour(true);
    std::vector<int> columns;
    // Equal x at both ends keeps the vertical lines only, so horizontal lines in the grid colour
    // are not counted as frequencies.
    for (const SpectrumItem& d : spectrumBackgroundPass(s, fixedExtent(5)))
        if (d.kind == SpectrumDraw::kLine && d.pen == grid && d.points[0].x == d.points[1].x) {
            EXPECT_EQ(d.points[0].y, 20);
            EXPECT_EQ(d.points[1].y, 270);
            columns.push_back(d.points[0].x);
        }
    // An assertion and not an expectation, since front() and back() below need a filled vector.
    ASSERT_EQ(columns.size(), want.size());
    // The axis spans a factor of 22050 / 2.69 = 8192 over 553 columns, so 3 Hz lies at 35 + 553 *
    // log(3 / 2.69) / log(8192), about 41.7, cut to 41.
    EXPECT_EQ(columns.front(), 41);  // 3 Hz
    // The arguments are digit and exponent: 2 * 10^4 is 20000 Hz, the last mark wanted.
    EXPECT_EQ(columns.back(), logColumn(s, 2, 4));

    // Labels: "3" first, whole hertz, none closer than 3 pixels to the one
    // before, some left out where the decade crowds.
    const std::vector<SpectrumItem> labels =
        textsOf(spectrumForegroundPass(s, fixedExtent(6)), SpectrumFont::kLabel);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front().text, "3");
    EXPECT_LT(labels.size(), want.size());
    for (size_t i = 1; i < labels.size(); ++i)
        EXPECT_GE(labels[i].rect.left, labels[i - 1].rect.right + 3) << labels[i].text;
    // No label may hold a decimal point, in keeping with the zero decimals found by decadeStart
    // above.
    for (const SpectrumItem& d : labels) EXPECT_EQ(d.text.find('.'), std::string::npos);
}

TEST(SpectrumAxes, LogLabelsBelowOneHertz) {
    // fs 8000, N 32768: the axis starts at 0.244 Hz.
    const ChannelRecord r = recordOf(8000, 32768, 8000.0 / 32768, 4000);
    // The start of 0.244 Hz lies in the decade from 0.1, hence exponent -1 and one decimal in the
    // labels of that decade.
    const SpectrumAxesState s = stateOf(r, true);
    const DecadeStart start = decadeStart(s);
    EXPECT_EQ(start.exponent, -1);
    EXPECT_EQ(start.decimals, 1);
    // One pixel a character makes the labels so narrow that none of the first eleven is left out
    // for lack of room.
    const std::vector<SpectrumItem> labels =
        textsOf(spectrumForegroundPass(s, fixedExtent(1)), SpectrumFont::kLabel);
    std::vector<std::string> first;
    // The second bound keeps a list that is too short from being read past its end; the comparison
    // below then reports the difference.
    for (size_t i = 0; i < 11 && i < labels.size(); ++i) first.push_back(labels[i].text);
    EXPECT_EQ(first, (std::vector<std::string>{"0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1",
                                               "2", "3", "4"}));
    // Odd digits above the axis row (285), even ones below.
    EXPECT_EQ(labels[0].rect.bottom, 284);
    EXPECT_EQ(labels[1].rect.top, 286);
}

TEST(SpectrumAxes, LinearFrequencyLabels) {
    const std::vector<SpectrumItem> labels = textsOf(
        spectrumForegroundPass(stateOf(recordOf(8000, 1024, 0, 4000), false), fixedExtent(5)),
        SpectrumFont::kLabel);
    std::vector<std::string> texts;
    for (const SpectrumItem& d : labels) texts.push_back(d.text);
    // The range of 0 to 4000 Hz is cut into quarters, and every label has two decimals.
    EXPECT_EQ(texts,
              (std::vector<std::string>{"0.00", "1000.00", "2000.00", "3000.00", "4000.00"}));
    // The outer labels are not centred on their columns. "0.00" is 20 wide and starts one pixel
    // right of the plot's left edge, at 36, while "4000.00" is 35 wide and ends at the right edge,
    // 588.
    EXPECT_EQ(labels[0].rect, (Rect{36, 286, 56, 294}));
    EXPECT_EQ(labels[4].rect, (Rect{588 - 35, 286, 588, 294}));
    // The second label ends above axis row 285, whereas the first and the last start below it, so
    // neighbours can't run into each other.
    EXPECT_EQ(labels[1].rect.bottom, 284);
}

// With the top at 6 dB the line falls on row 30, and with the top at exactly 0 dB on row 21, still
// inside the plot. With the top at -10 dB it would lie above row 20 and is left out with its
// ticks.
TEST(SpectrumAxes, ZeroDbLineOnlyWhenInsideOrBelowTheTop) {
    struct Case {
        double minDb, maxDb;
        bool drawn;
        int row;
    } cases[] = {
        {-150, 6, true, 30},
        {-150, -10, false, 0},  // 0 dB above the plot
        {-150, 0, true, 21},
    };
    for (const Case& c : cases) {
        const SpectrumAxesState s = stateOf(recordOf(8000, 1024, 0, 4000, c.minDb, c.maxDb), false);
        // Row 20 is the plot's top, so a smaller value from zeroDbRow stands for no line.
        EXPECT_EQ(zeroDbRow(s) >= 20, c.drawn);
        int lines = 0, ticks = 0;
        for (const SpectrumItem& d : spectrumBackgroundPass(s, fixedExtent(5))) {
            if (d.kind != SpectrumDraw::kLine || d.pen != kSpectrumAxisColour) continue;
            // Both end points are compared, so only a line over the plot's full width counts. The
            // five ticks below are 3 long and hang down from the same row.
            if (d.points[0] == Point{35, c.row} && d.points[1] == Point{588, c.row}) ++lines;
            if (d.points[0].y == c.row && d.points[1].y == c.row + 3) ++ticks;
        }
        EXPECT_EQ(lines, c.drawn ? 1 : 0) << c.maxDb;
        EXPECT_EQ(ticks, c.drawn ? 5 : 0) << c.maxDb;
    }
}

TEST(SpectrumAxes, LegendGeometryAndToggles) {
    std::vector<LegendEntry> legend = buildLegend(8, 600, true);
    // Boxes are 13 wide with 3 between them and are aligned to the right: the last one ends at 476
    // + 16 * 7 = 588, the plot's right edge. The legend's rectangle starts 3 before the first box.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(legend[i].box, (Rect{463 + 16 * i, 2, 476 + 16 * i, 15}));
    EXPECT_EQ(legendRect(8, 600), (Rect{460, 2, 588, 15}));
    EXPECT_TRUE(legendRect(0, 600).isEmpty());
    // Column 480 lies in the second box, 479 to 492; column 477 is in the gap after the first,
    // which ends at 476.
    EXPECT_EQ(legendHit(legend, 480, 5), 1);
    EXPECT_EQ(legendHit(legend, 477, 5), -1);  // between boxes

    legend[1].hidden = true;
    const std::vector<SpectrumItem> items = legendItems(legend);
    // Each entry gives three items in a fixed order, fill, edge and text, so entry i starts at
    // index 3 * i. The indices below rely on this.
    ASSERT_EQ(items.size(), 24u);
    const ChannelColours c0 = legend[0].colours, c1 = legend[1].colours;
    EXPECT_EQ(items[0].fill, c0.curve);
    EXPECT_EQ(items[1].pen, c0.lightEdge);  // raised
    EXPECT_EQ(items[2].text, "0");
    EXPECT_EQ(items[2].rect, (Rect{464, 3, 474, 15}));
    EXPECT_EQ(items[4].pen, c1.darkEdge);  // sunken
    // A hidden entry's text starts 2 pixels in from the box's left and top, where a shown one
    // starts 1 pixel in, so it looks pressed down.
    EXPECT_EQ(items[5].rect, (Rect{481, 4, 492, 15}));

    recolourLegend(legend, false);
    EXPECT_EQ(legend[0].colours.curve, channelColours(0, 8, false).curve);
}

TEST(SpectrumAxes, BinsSharingAColumnMakeOneSegment) {
    // 512 bins over 100 columns; bins 0 .. 5 land in column 35.
    const int n = 1024;
    // With 5.12 bins a column, bin 5 is at 0.98 and still in the first column, while bin 6 at 1.17
    // is in the next.
    const ChannelRecord r = recordOf(8000, n, 0, 4000);
    const Rect plot = spectrumPlotRect(147, 300);
    const SpectrumScales sc = spectrumScales(r, plot, false);
    // Full scale is n * 32768, which reads as 0 dB, so a factor of 1e-3 gives 20 * log10(1e-3) =
    // -60 dB. Bin n / 2 is included, hence the + 1.
    std::vector<double> spectrum(n / 2 + 1, n * 32768.0 * 1e-3);  // -60 dB
    spectrum[2] = n * 32768.0;                                    // 0 dB
    spectrum[4] = 0;                                              // the floor
    SpectrumRange survey;
    // The survey has to be started before plotChannel, which then records the lowest and highest
    // level it meets.
    survey.startLevelSurvey();
    const ChannelCurve c =
        plotChannel(r, spectrum.data(), spectrum.size(), plot, sc, false, 2 * 100 + 4, &survey);
    ASSERT_GE(c.pairs(), 2u);
    // A column gives a pair of points, the highest level first and the lowest second. In column 35
    // these are the 0 dB bin at row 30 and the zero bin.
    EXPECT_EQ(c.points[0], (Point{35, 30}));
    const int floorY = int(std::trunc(270 - (levelDb(0, n) + 150) * sc.y));
    EXPECT_EQ(c.points[1], (Point{35, floorY}));
    // All bins of column 36 are at -60 dB, so both points coincide. The pair is still written in
    // full, which keeps the points countable in twos.
    EXPECT_EQ(c.points[2], (Point{36, 126}));
    EXPECT_EQ(c.points[3], (Point{36, 126}));
    EXPECT_EQ(c.overflows, 0);
    EXPECT_LE(c.pairs(), 101u);
    // The zero bin stays out of the levels seen.
    EXPECT_NEAR(survey.maxLevelSeen, 0, 1e-9);
    EXPECT_NEAR(survey.minLevelSeen, -60, 1e-9);

    // The polyline goes pair by pair, upper then lower.
    const std::vector<SpectrumItem> items = curveItems(c, r, sc, false, channelColours(0, 1, true));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].kind, SpectrumDraw::kPolyline);
    EXPECT_EQ(items[0].points, c.points);

    // A full buffer: later columns overwrite the last pair.
    const ChannelCurve small =
        plotChannel(r, spectrum.data(), spectrum.size(), plot, sc, false, 4, nullptr);
    EXPECT_EQ(small.pairs(), 2u);
    EXPECT_EQ(small.overflows, 99);  // 101 columns: fs/2 at the right edge
    EXPECT_EQ(small.points[2].x, 135);
}

TEST(SpectrumAxes, MarkerSizes) {
    struct Case {
        int pixels, linear, log;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 1}, {4, 2, 1},
                 {5, 2, 2}, {6, 3, 2}, {7, 3, 3}, {20, 3, 3}};
    // The linear sizes follow pixels / 2 and the logarithmic ones (pixels - 1) / 2, both rounded
    // down and capped at 3: 4 pixels give 2 and 1.
    for (const Case& c : cases) {
        EXPECT_EQ(linearMarkerHalfSize(c.pixels), c.linear) << c.pixels;
        EXPECT_EQ(logMarkerHalfSize(c.pixels), c.log) << c.pixels;
    }
    // Never growing from the first non-zero size on.
    EXPECT_EQ(neverGrowing({0, 0, 3, 2, 3, 1, 2, 0, 1}),
              (std::vector<int>{0, 0, 3, 2, 2, 1, 1, 0, 0}));

    // Linear: none below 2 pixels a bin, 6 by 6 squares at 6 or more.
    const int n = 1024;
    std::vector<double> spectrum(n / 2 + 1, n * 32768.0);
    const Rect plot = spectrumPlotRect(600, 300);
    const ChannelColours colours = channelColours(0, 1, true);
    struct Span {
        double bins;
        int side;
    } spans[] = {{512, 0}, {300, 0}, {90, 6}, {200, 2}};
    // Over 553 columns, 512 and 300 bins get 1.08 and 1.84 pixels each and no marker. 200 bins get
    // 2.77, half-size 1 and side 2; 90 bins get 6.14, half-size 3 and side 6.
    for (const Span& sp : spans) {
        // One bin is 8000 / 1024 = 7.8125 Hz wide, so the upper frequency sets how many bins are
        // on view.
        const ChannelRecord r = recordOf(8000, n, 0, sp.bins * 7.8125);
        const SpectrumScales sc = spectrumScales(r, plot, false);
        const ChannelCurve c =
            plotChannel(r, spectrum.data(), spectrum.size(), plot, sc, false, 2 * 553 + 4, nullptr);
        const std::vector<SpectrumItem> items = curveItems(c, r, sc, false, colours);
        // The first item is the polyline and the rest are markers, one for each point of the
        // curve.
        const size_t squares = items.size() - 1;
        EXPECT_EQ(squares, sp.side ? c.points.size() : 0u) << sp.bins;
        if (squares) {
            EXPECT_EQ(items[1].rect.width(), sp.side);
            EXPECT_EQ(items[1].fill, colours.lightEdge);
        }
    }
}

TEST(SpectrumAxes, HoverHitsTheMarker) {
    const int n = 1024;
    SpectrumRange range;
    // Showing 50 bins gives 553 / 50 = 11.06 pixels a bin, enough for the largest marker.
    range.channels.assign(2, recordOf(8000, n, 0, 50 * 7.8125));
    const Rect plot = spectrumPlotRect(600, 300);
    const SpectrumScales sc = spectrumScales(range.channels[0], plot, false);
    std::vector<double> a(n / 2 + 1, 0), b(n / 2 + 1, 0);
    a[10] = b[10] = n * 32768.0;  // both at 0 dB, row 30
    // These pointers refer to a and b, which must stay alive and must not be resized while they
    // are used. The order has to match the channels and the legend entries.
    const std::vector<const double*> spectra{a.data(), b.data()};
    std::vector<LegendEntry> legend = buildLegend(2, 600, true);
    // The column is cut the same way as for the curve: 10 * 11.06 + 35 = 145.6 gives 145. The
    // square covers 3 pixels to the left but only 2 to the right, so x10 + 2 hits and x10 + 3
    // misses.
    const int x10 = int(std::trunc(78.125 * sc.x + 35));

    struct Case {
        int x, y;
        bool hidden0;
        int channel;  // -1: no hit
    } cases[] = {
        {x10, 30, false, 0},                                // both channels hit: the first wins
        {x10 + 2, 28, false, 0}, {x10 + 3, 30, false, -1},  // outside the 6 by 6 square
        {x10, 40, false, -1},    {x10, 30, true, 1},       {20, 30, false, -1},  // outside the plot
    };
    for (const Case& c : cases) {
        // Hiding the first channel lets the pointer reach the second one, whose marker is at the
        // same place.
        legend[0].hidden = c.hidden0;
        const std::optional<HoverHit> hit = hoverHit(range, plot, sc, spectra, legend, c.x, c.y);
        EXPECT_EQ(hit ? hit->channel : -1, c.channel) << c.x << "," << c.y;
        if (hit) {
            EXPECT_EQ(hit->bin, 10);
            EXPECT_DOUBLE_EQ(hit->frequency, 78.125);
        }
    }
    EXPECT_EQ(readoutText(HoverHit{0, 10, 78.125, -6.5}), "78.125 Hz   -6.5 dB");

    // Fewer than 2 pixels a bin: no read-out.
    for (ChannelRecord& r : range.channels) r.maxFrequency = 4000;
    const SpectrumScales wide = spectrumScales(range.channels[0], plot, false);
    // At 1.08 pixels a bin, bin 10 is drawn at column 45, so the pointer is right on the curve and
    // still gets no hit.
    EXPECT_FALSE(hoverHit(range, plot, wide, spectra, legend, 45, 30));
}

// Every shape's positions stay off the far edges of any surface, whatever
// the magnitudes (infinite, no number, the largest, denormal) and however far
// the ranges and scales reach; infinite magnitudes are shown at the level of
// the largest finite one, those that are no number as silence.
TEST(SpectrumAxes, ExtremeMagnitudesRangesAndScalesKeepEveryShapeOnTheSurfaces) {
    const double big = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ(shownLevel(INFINITY, 64), levelDb(big, 64));
    EXPECT_EQ(shownLevel(NAN, 64), levelDb(0, 64));
    EXPECT_EQ(shownLevel(1e300, 4096), levelDb(1e300, 4096)) << "finite magnitudes as they are";
    const double magnitudes[] = {INFINITY, NAN, big, 1e300, tiny, 0};
    // Several of these make a scale huge or undefined: one ulp above 1 is about 2e-16 dB, an empty
    // range divides by zero, and NaN spreads through sums. Coordinates must be limited before they
    // become integers.
    struct Ranges {
        const char* what;
        double low, high, minDb, maxDb;
        bool log;
    } ranges[] = {
        {"ordinary", 0, 4000, -150, 6, false},
        {"log from 0 Hz", 0, 4000, -150, 6, true},
        {"a level range of one ulp", 0, 4000, 1, std::nextafter(1.0, 2.0), false},
        {"levels far away", 0, 4000, 1e300, 2e300, false},
        {"an empty frequency range", 1000, 1000, -150, 6, false},
        {"frequencies no number", NAN, NAN, -150, 6, false},
        {"frequencies far away", 1e300, 1e301, -150, 6, true},
        {"levels no number", 0, 4000, NAN, NAN, false},
    };
    // A marker's half-size beyond the far edge at most.
    const auto far = [](Point p) {
        // The 3 is the largest marker half-size: a point may sit on the far edge with its square
        // reaching beyond it. The sum is kept in 64 bits for the comparison.
        const int64_t edge = platform::kFarPixel + 3;
        return std::llabs(p.x) > edge || std::llabs(p.y) > edge;
    };
    const auto inRange = [&](const SpectrumItem& d) {
        for (const Point& p : d.points)
            if (far(p)) return false;
        // Besides the limits, a rectangle must keep its edges in order, which could fail if its
        // sides were limited separately.
        return !far({d.rect.left, d.rect.top}) && !far({d.rect.right, d.rect.bottom}) &&
               d.rect.left <= d.rect.right && d.rect.top <= d.rect.bottom;
    };
    const int n = 1024;
    const Rect plot = spectrumPlotRect(600, 300);
    for (const Ranges& rg : ranges) {
        for (double m : magnitudes) {
            SCOPED_TRACE(std::string(rg.what) + ", magnitude " + std::to_string(m));
            const ChannelRecord r = recordOf(8000, n, rg.low, rg.high, rg.minDb, rg.maxDb);
            const SpectrumScales sc = spectrumScales(r, plot, rg.log);
            std::vector<double> spectrum(n / 2 + 1, m);
            // One full-scale bin among the extreme ones gives each run an ordinary level next to
            // them.
            spectrum[7] = n * 32768.0;
            SpectrumRange survey;
            survey.channels.assign(1, r);
            survey.logScale = rg.log;
            survey.startLevelSurvey();
            const ChannelCurve c = plotChannel(r, spectrum.data(), spectrum.size(), plot, sc,
                                               rg.log, 2 * 553 + 4, &survey);
            // Even with infinite or NaN magnitudes the survey must end with finite levels, because
            // it records the levels as shown.
            EXPECT_TRUE(std::isfinite(survey.minLevelSeen) && std::isfinite(survey.maxLevelSeen));
            for (const SpectrumItem& d : curveItems(c, r, sc, rg.log, channelColours(0, 1, true)))
                EXPECT_TRUE(inRange(d));
            const SpectrumAxesState st = spectrumAxesStateOf(r, 600, 300, rg.log, sc);
            for (const auto& pass : {spectrumBackgroundPass(st, fixedExtent(5)),
                                     spectrumForegroundPass(st, fixedExtent(5))})
                for (const SpectrumItem& d : pass) EXPECT_TRUE(inRange(d)) << d.text;
            const std::vector<const double*> spectra{spectrum.data()};
            const std::vector<LegendEntry> legend = buildLegend(1, 600, true);
            // Whether a position hits is left open, as it depends on the range. Only the level of
            // a hit is checked, which must be finite to be shown.
            for (int x = plot.left; x < plot.right; x += 9)
                for (int y : {plot.top, plot.top + 1, plot.bottom - 1})
                    if (const auto hit = hoverHit(survey, plot, sc, spectra, legend, x, y))
                        EXPECT_TRUE(std::isfinite(hit->level));
        }
    }
}

TEST(SpectrumAxes, RubberBands) {
    const Rect plot = spectrumPlotRect(600, 300);
    RubberBand band;
    // The area under the press decides the band's direction. Row 280 is below the plot, in the
    // frequency strip, so the band runs along x.
    band.begin({100, 280}, spectrumAreaAt(600, 300, legendRect(2, 600), 100, 280));
    ASSERT_TRUE(band.xBand);
    // Within 3 pixels sideways and 3 up or down it still is a click.
    EXPECT_FALSE(band.moveTo({103, 283}, plot));
    EXPECT_TRUE(band.notMoved);
    // moveTo returns whether the band changed. 50 pixels is past the click limit, so from here on
    // it is a real band.
    EXPECT_TRUE(band.moveTo({150, 280}, plot));
    EXPECT_EQ(band.start.x, 100);
    EXPECT_EQ(band.end.x, 150);
    // Back left across the press: the start follows, the end stays.
    band.moveTo({80, 280}, plot);
    EXPECT_EQ(band.start.x, 80);
    EXPECT_EQ(band.end.x, 150);
    band.moveTo({10, 280}, plot);  // kept to the plot's columns
    EXPECT_EQ(band.start.x, 35);
    band.moveTo({700, 280}, plot);
    EXPECT_EQ(band.end.x, 588);

    SpectrumAxesState s = stateOf(recordOf(8000, 1024, 0, 4000), false);
    s.band = band;
    int fills = 0;
    for (const SpectrumItem& d : spectrumBackgroundPass(s, fixedExtent(5)))
        if (d.kind == SpectrumDraw::kFill && d.fill == kSpectrumBandColour) {
            // The band fills the strip under the plot, rows 270 to 300. Its columns show that the
            // start limited to 35 survived the later move to the right.
            EXPECT_EQ(d.rect, (Rect{35, 270, 588, 300}));
            ++fills;
        }
    EXPECT_EQ(fills, 1);

    RubberBand y;
    y.begin({10, 100}, SpectrumArea::kYStrip);
    // Four rows are just beyond the limit of 3, so this already counts as a move. Row 5 further
    // down is above the plot, so the start stops at row 20.
    EXPECT_TRUE(y.moveTo({10, 104}, plot));
    EXPECT_EQ(y.start.y, 100);
    EXPECT_EQ(y.end.y, 104);
    y.moveTo({10, 5}, plot);
    EXPECT_EQ(y.start.y, 20);
}

TEST(SpectrumAxes, AreasAndScanCaption) {
    const Rect legend = legendRect(2, 600);
    struct Case {
        int x, y;
        SpectrumArea area;
    } cases[] = {
        {560, 5, SpectrumArea::kLegend},   {100, 100, SpectrumArea::kPlot},
        {100, 280, SpectrumArea::kXStrip}, {10, 100, SpectrumArea::kYStrip},
        {10, 280, SpectrumArea::kNone},    {100, 10, SpectrumArea::kNone},
    };
    // With two channels the legend spans columns 556 to 588. The last two cases are the corner
    // left of the frequency strip and the free space above the plot, which belong to no area.
    for (const Case& c : cases)
        EXPECT_EQ(spectrumAreaAt(600, 300, legend, c.x, c.y), c.area) << c.x << "," << c.y;

    SpectrumAxesState s = stateOf(recordOf(8000, 1024, 0, 4000), false);
    s.legend = buildLegend(2, 600, true);
    s.legendRect = legend;
    s.scanCaption = true;
    const std::vector<SpectrumItem> label =
        textsOf(spectrumBackgroundPass(s, fixedExtent(5)), SpectrumFont::kLabel);
    // The frequency labels use the same font but belong to the foreground pass, so the caption
    // must be the only such text here.
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0].text, "Scan view");
    EXPECT_EQ(label[0].pen, kScanCaptionColour);
    // "Scan view" has nine characters and measures 45. With a gap of 5 it starts at 556 - 45 - 5 =
    // 506 and ends just before the legend.
    EXPECT_EQ(label[0].rect.left, legend.left - 45 - 5);
}

}  // namespace
