// The strip's axes, labels, grid, cursor, selection, sample markers and
// buttons as shapes, measured with fixed text sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "support/Trace.h"
#include "wavenav/WaveAxes.h"

using namespace trw;

namespace {

// 800 columns from 35, 201 rows from 11 (200 steps): the bottom strip of a
// single-strip editor, 851 by 253.
constexpr WorkArea kWork{35, 11, 835, 212};
// The work area ends at column 835, which leaves 16 columns at the right. The expected button
// rectangles from 836 to 850 lie in them, so the two widths have to change together.
constexpr int kWidth = 851;
// 41 rows lie below the work area's 212. The time axis line is expected 23 rows above the lower
// edge, at 253 - 23 = 230, and the label and tick rows in the tests follow from that.
constexpr int kHeight = 253;

// Texts measure perChar pixels a character; labels are 8 high, amplitude
// labels 10.
TextExtent fixedExtent(int perChar) {
    // The lambda copies perChar, so the measure stays valid after this function has returned.
    // Widths are plain products: "1000" at 5 pixels is 20 wide, so every label rectangle can be
    // worked out by hand.
    return [perChar](const std::string& text, FontKind font) {
        return TextSize{perChar * int(text.size()), font == FontKind::kLabel ? 8 : 10};
    };
}

// The default amplitudes are the full 16-bit range, whose zero falls exactly on division 5. Tests
// that need another scale, strip or cursor change the returned state, not the record.
AxesState state(double start, double end, double top = 32768, double bottom = -32768) {
    ChannelRecord r{};
    r.viewStartExact = start;
    r.viewEndExact = end;
    r.ampTop = top;
    r.ampBottom = bottom;
    r.sampleRate = 44100;
    // Strip 0 with a time axis. A test that sets another stripIndex afterwards still holds
    // whatever was derived from strip 0 here, the buttons among it.
    return axesStateOf(r, kWork, kWidth, kHeight, 0, true);
}

// Keeps the drawing order, because the tests pick lines by index and rely on which one comes
// first.
std::vector<DrawItem> linesIn(const std::vector<DrawItem>& items, ColourRole pen) {
    std::vector<DrawItem> out;
    for (const DrawItem& d : items)
        if (d.kind == DrawKind::kLine && d.pen == pen) out.push_back(d);
    return out;
}

// The frame is cut to a whole number first and the column is then computed from that whole frame.
// For 10.5 .. 1010.5, division 0 is frame 10, and 35 + (10 - 10.5) * 0.8 = 34.6 gives column 34.
// For 10.9 .. 110.9, division 1 is 20.9, cut to 20, at 35 + 9.1 * 8 = 107.8, so 107.
TEST(WaveAxes, TimeDivisionsForSeveralRanges) {
    struct Case {
        double start, end;
        int i;
        int64_t frame;
        int x;
    } cases[] = {
        {0, 1000, 0, 0, 35},  // 0.8 pixels a frame
        {0, 1000, 3, 300, 275},
        {0, 1000, 10, 1000, 835},
        {10.5, 1010.5, 0, 10, 34},  // a fractional start: one column left of x0
        {10.5, 1010.5, 1, 110, 114},
        {10.9, 110.9, 0, 10, 27},  // 8 pixels a frame: left of x0 - 1
        {10.9, 110.9, 1, 20, 107},
        {10.9, 110.9, 10, 110, 827},
        {0, 158760000, 5, 79380000, 435},  // an hour at 44100 Hz
    };
    for (const Case& c : cases) {
        // Goes through a complete state, so the exact fractional ends of the view are used, not
        // rounded ones.
        const TimeDivision d = timeDivision(state(c.start, c.end), c.i);
        EXPECT_EQ(d.frame, c.frame) << c.start << ".." << c.end << " #" << c.i;
        EXPECT_EQ(d.x, c.x) << c.start << ".." << c.end << " #" << c.i;
    }
}

TEST(WaveAxes, AmplitudeDivisions) {
    struct Case {
        double top, bottom;
        int i;
        int y;
        double value;
    } cases[] = {
        {32768, -32768, 0, 11, 32768},
        {32768, -32768, 5, 111, 0},
        {32768, -32768, 7, 151, -13107.2},
        {32768, -32768, 10, 211, -32768},
        {1, 0, 3, 71, 0.7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(amplitudeDivisionY(kWork, c.i), c.y) << c.i;
        EXPECT_NEAR(amplitudeDivisionValue(c.top, c.bottom, c.i), c.value, 1e-9) << c.i;
    }
    // 47 rows make 46 steps, and 3 tenths of them are 13.8. Counting 47 steps would give 14.1 and
    // row 17, so this line tells the two ways of counting apart.
    EXPECT_EQ(amplitudeDivisionY(WorkArea{35, 3, 835, 50}, 3), 16) << "3 + 13.8, truncated";
}

TEST(WaveAxes, GridLinesAtTheNineInnerDivisions) {
    AxesState s = state(0, 1000);
    const std::vector<DrawItem> grid = linesIn(axesPass0(s), ColourRole::kGrid);
    // Fatal on a mismatch, since the loop below indexes all 18 entries.
    ASSERT_EQ(grid.size(), 18u);
    // The vertical lines come first, at indexes 0 to 8, and the horizontal ones follow at 9 to 17.
    // For k = 1 these are column 115 at index 0 and row 31 at index 9.
    for (int k = 1; k <= 9; ++k) {
        const int x = 35 + 80 * k, y = 11 + 20 * k;
        EXPECT_EQ(grid[k - 1].points, (std::vector<Point>{{x, 11}, {x, 212}})) << k;
        EXPECT_EQ(grid[8 + k].points, (std::vector<Point>{{35, y}, {835, y}})) << k;
    }
    s.gridOn = false;
    EXPECT_TRUE(linesIn(axesPass0(s), ColourRole::kGrid).empty());
    // The grid is switched on again so that the collapsed flag alone accounts for the empty result
    // below.
    s.gridOn = true;
    s.collapsed = true;
    EXPECT_TRUE(linesIn(axesPass0(s), ColourRole::kGrid).empty()) << "a collapsed strip";
}

// The zero line needs a top above zero and a bottom below it. A range that merely starts at 0 has
// none, and neither has a reversed one. With 100 .. -32668 zero lies 100 / 32768 * 200 = 0.6 rows
// down, which is cut to row 11, the top row.
TEST(WaveAxes, ZeroLineOnlyWhenTheRangeHoldsZero) {
    struct Case {
        double top, bottom;
        int y;  // -1: no zero line
    } cases[] = {
        {32768, -32768, 111}, {100, -32668, 11}, {32768, 100, -1},
        {0, -32768, -1},      {-100, 100, -1},  // upside down
    };
    for (const Case& c : cases) {
        const AxesState s = state(0, 1000, c.top, c.bottom);
        std::vector<DrawItem> axis = linesIn(axesPass0(s), ColourRole::kAxis);
        // Looks for a line across the whole width at the expected row, so a short tick on the same
        // row does not count. A row of -1 matches nothing, and that is the expected result for the
        // ranges without a zero line.
        const bool found = std::any_of(axis.begin(), axis.end(), [&](const DrawItem& d) {
            return d.points == std::vector<Point>{{35, c.y}, {835, c.y}};
        });
        // The count that follows is 24 lines with a zero line and 12 without: one further line in
        // the same pen besides the ticks that its comment lists.
        EXPECT_EQ(found, c.y >= 0) << c.top << ".." << c.bottom;
        // 11 ticks of the amplitude axis, plus the zero line and its 11 ticks.
        EXPECT_EQ(axis.size(), 1u + 11 + (c.y >= 0 ? 12 : 0)) << c.top << ".." << c.bottom;
    }
}

// Hours are neither padded nor limited to one digit, while minutes and seconds have two. 44100 *
// 3661 + 22050 frames are 3661.5 seconds, hence 1:01:01.500. 5000000000 does not fit 32 bits, so
// it shows that the frame stays 64-bit up to the text. A rate of 0 must not be divided by.
TEST(WaveAxes, TimeLabelTexts) {
    struct Case {
        int32_t scale;
        int64_t frame;
        int32_t rate;
        const char* text;
    } cases[] = {
        {kTimeSamples, 12345, 44100, "12345"},
        {kTimeSamples, 5000000000LL, 44100, "5000000000"},
        {kTimeClock, 44100LL * 3661 + 22050, 44100, "1:01:01.500"},
        {kTimeClock, 0, 44100, "0:00:00.000"},
        {kTimeClock, 48000 * 59 + 24000, 48000, "0:00:59.500"},
        {kTimeClock, 44100LL * 36000, 44100, "10:00:00.000"},
        {kTimeMilliseconds, 44100, 44100, "1000.000"},
        {kTimeMilliseconds, 22050, 48000, "459.375"},
        {kTimeMilliseconds, 0, 44100, "0.000"},
        {kTimeClock, 500, 0, "500"},  // no sample rate: the frame
        {kTimeMilliseconds, 500, 0, "500"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeLabelText(c.scale, c.frame, c.rate), c.text) << c.scale << " " << c.frame;
}

// Frames 0 .. 1000 put a division every 80 columns. The inner labels are centred, "100" being 15
// wide at 115 - 7.5 = 107.5, cut to 107. The first and last labels are moved to one side of their
// ticks, which keeps them between columns 35 and 835.
TEST(WaveAxes, TimeLabelsSitByTheirTicks) {
    const AxesState s = state(0, 1000);
    // The label and tick rows below are fixed numbers around row 230, so nothing after this makes
    // sense if the axis is elsewhere.
    ASSERT_EQ(timeAxisY(s), kHeight - 23);
    const std::vector<TimeLabel> labels = timeLabels(s, fixedExtent(5));
    ASSERT_EQ(labels.size(), 11u);
    struct Case {
        int i;
        const char* text;
        Rect rect;
    } cases[] = {
        {0, "0", {36, 231, 41, 239}},        // right of its tick
        {1, "100", {107, 221, 122, 229}},    // centred, above the axis
        {2, "200", {187, 231, 202, 239}},    // centred, below
        {10, "1000", {815, 231, 835, 239}},  // left of its tick
    };
    for (const Case& c : cases) {
        EXPECT_EQ(labels[size_t(c.i)].text, c.text);
        EXPECT_EQ(labels[size_t(c.i)].rect, c.rect) << c.i;
    }

    // Ticks alternate up and down from the axis line.
    const std::vector<DrawItem> ticks =
        linesIn(axesPass1(s, fixedExtent(5)), ColourRole::kTimeAxis);
    // The axis line and 11 ticks. A tick points away from its label: division 0 has its tick up to
    // row 225 and its label from row 231, and division 1 has its tick down to 235 and its label
    // above the line.
    ASSERT_EQ(ticks.size(), 12u);
    EXPECT_EQ(ticks[0].points, (std::vector<Point>{{35, 230}, {835, 230}}));
    EXPECT_EQ(ticks[1].points, (std::vector<Point>{{35, 230}, {35, 225}}));
    EXPECT_EQ(ticks[2].points, (std::vector<Point>{{115, 230}, {115, 235}}));

    // A division left of x0 - 1 has neither tick nor label.
    const std::vector<TimeLabel> shifted = timeLabels(state(10.9, 110.9), fixedExtent(5));
    // Division 0 of this range falls at column 27 and is left out. From here an index no longer
    // equals a division, so a label has to carry its own division number.
    ASSERT_EQ(shifted.size(), 10u);
    EXPECT_EQ(shifted[0].division, 1);
    EXPECT_EQ(shifted[0].text, "20");

    // The Empty picture: frames 0 .. 10.
    const std::vector<TimeLabel> empty =
        timeLabels(emptyAxesState(kWork, kWidth, kHeight, 0, true), fixedExtent(5));
    // Ten frames over ten divisions make division i exactly frame i, so the texts count up by one.
    ASSERT_EQ(empty.size(), 11u);
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(empty[size_t(i)].text, std::to_string(i));
}

// The client height in the state is still 253, yet the expected rows follow only from the
// collapsed height of the strip. The axis stays 26 rows above the lower edge in both cases: 49 -
// 26 = 23 and 41 - 26 = 15.
TEST(WaveAxes, CollapsedTimeAxisInTheMiddleOfItsArea) {
    AxesState s = state(0, 1000);
    s.collapsed = true;
    EXPECT_EQ(timeAxisY(s), 23) << "strip 0 keeps 49 rows";
    s.stripIndex = 2;
    EXPECT_EQ(timeAxisY(s), 15) << "another strip keeps 41";
}

// Below 1000 the decimals shrink as the number grows, from four for 0.5 to one for 500, so the
// text keeps about the same width. Thousands take two decimals, as in -6.55k, while 1.5e6 and
// 2.5e9 take three. 1e13 keeps the G and grows longer.
TEST(WaveAxes, AmplitudeNumbersByMagnitude) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {0, "0.0000"},     {0.5, "0.5000"},    {-5, "-5.000"},       {50, "50.00"},
        {-500, "-500.0"},  {32768, "32.77k"},  {-6553.6, "-6.55k"},  {1.5e6, "1.500M"},
        {2.5e9, "2.500G"}, {1e13, "10000.0G"}, {-450.309, "-450.3"},
    };
    for (const Case& c : cases) EXPECT_EQ(amplitudeNumberText(c.v), c.text) << c.v;
}

// The origin is where the text starts. Amplitude labels are turned by 90 degrees and run upwards,
// so a label covers the rows from origin.y minus its width to origin.y.
struct LabelRow {
    int division;
    const char* text;
    Point origin;
};

void expectLabels(const std::vector<AmplitudeLabel>& got, const std::vector<LabelRow>& want,
                  const char* what) {
    // A failure here leaves only this helper, before the loop could read past the end of the
    // shorter list. The calling test goes on with its next check.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].division, want[k].division) << what << " #" << k;
        EXPECT_EQ(got[k].text, want[k].text) << what << " #" << k;
        EXPECT_EQ(got[k].origin, want[k].origin) << what << " #" << k << " " << got[k].text;
        // Checks both directions: the flag is set on a "-Inf." text and clear on any other.
        EXPECT_EQ(got[k].minusInfinity, got[k].text == std::string(kMinusInfinity));
    }
}

// The values are 20 * log10(|v| / 32768). Division 1 is 0.8 of full scale, so -1.938, and division
// 9 mirrors it because the sign is dropped.
TEST(WaveAxes, DecibelLabelsOfTheSixteenBitScale) {
    AxesState s = state(0, 1000);
    s.amplitudeScale = kAmplitudeDb16;
    // 3 pixels a character: every label fits. Even divisions right of the
    // axis at x 20, odd ones left of it; the centre reads "-Inf." alone.
    const std::vector<AmplitudeLabel> labels = amplitudeLabels(s, fixedExtent(3));
    // A label of 18 pixels is centred on its row: division 1 at row 31 starts at 31 + 9 = 40. The
    // end labels are shifted instead of centred: the top one starts at 11 + 18 - 3 = 26, and the
    // bottom one at 211 + 3 = 214.
    expectLabels(labels,
                 {{0, "0.0000", {23, 26}},
                  {1, "-1.938", {7, 40}},
                  {2, "-4.437", {23, 60}},
                  {3, "-7.959", {7, 80}},
                  {4, "-13.98", {23, 100}},
                  {5, "-Inf.", {7, 118}},
                  {6, "-13.98", {23, 140}},
                  {7, "-7.959", {7, 160}},
                  {8, "-4.437", {23, 180}},
                  {9, "-1.938", {7, 200}},
                  {10, "0.0000", {23, 214}}},
                 "dB re 16 bits");
    // This is the row of the tick. The text's origin at 118 is half its 15 pixels further down,
    // cut to a whole row.
    EXPECT_EQ(labels[5].y, 111);

    // The "-Inf." label in its colour with its tick, and nothing printed
    // over it: the next label is the next division's.
    const std::vector<DrawItem> items = axesPass1(s, fixedExtent(3));
    // Searches the drawn items, not the label list, because the order of drawing is tested here:
    // text, then tick, then the next label.
    auto inf = std::find_if(items.begin(), items.end(),
                            [](const DrawItem& d) { return d.text == kMinusInfinity; });
    ASSERT_NE(inf, items.end());
    EXPECT_EQ(inf->pen, ColourRole::kInfLabel);
    EXPECT_EQ(inf->angle, 90);
    EXPECT_EQ(inf->points, (std::vector<Point>{Point{7, 118}}));
    ASSERT_NE(inf + 2, items.end());
    EXPECT_EQ((inf + 1)->pen, ColourRole::kCurvePen);
    // The tick runs from column 23 to the axis at 20 on the row of the division. It belongs to the
    // "-Inf." text before it, which is why it has that label's row and not the next one's.
    EXPECT_EQ((inf + 1)->points, (std::vector<Point>{{23, 111}, {20, 111}}));
    EXPECT_EQ((inf + 2)->text, "-13.98");
    EXPECT_EQ((inf + 2)->pen, ColourRole::kText);
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](const DrawItem& d) { return d.text == "-450.3"; }),
              0)
        << "the silence's own dB value";
}

TEST(WaveAxes, CrowdedAmplitudeLabelsAreSkippedButNeverTheTopAndTheBottom) {
    AxesState s = state(0, 1000);
    s.amplitudeScale = kAmplitudeDb16;
    // 6 pixels a character: division 1 would reach under the window-state
    // button (rows 1 ... 14 left of the axis), 2 and 8 would touch the top
    // and the bottom label.
    const std::vector<AmplitudeLabel> labels = amplitudeLabels(s, fixedExtent(6));
    std::vector<int> divisions;
    for (const AmplitudeLabel& l : labels) divisions.push_back(l.division);
    EXPECT_EQ(divisions, (std::vector<int>{0, 3, 4, 5, 6, 7, 9, 10}));

    // So wide that only the top and the bottom remain, the bottom one left
    // of the axis and pulled up inside the strip (rows 1 ... 251).
    const std::vector<AmplitudeLabel> wide = amplitudeLabels(s, fixedExtent(40));
    divisions.clear();
    for (const AmplitudeLabel& l : wide) divisions.push_back(l.division);
    ASSERT_EQ(divisions, (std::vector<int>{0, 10}));
    // The text is 240 long and takes 11 + 240 - 3 = 248, so it covers rows 8 to 248 on the right
    // and leaves no room there for the bottom label.
    EXPECT_EQ(wide[0].origin, (Point{23, 248}));
    // Starting at 214 the text would reach to row -26, so its start moves down to 252, the last
    // row of the 253. It still ends at row 12. It is longer than the 236 rows below the button,
    // and in that case keeping the start inside comes first.
    EXPECT_EQ(wide[1].origin, (Point{7, 252}));
}

TEST(WaveAxes, AmplitudeLabelsAreWholeInsideTheStripAtEveryHeight) {
    // Strips from 20 to 400 rows high, with and without the time axis and
    // the window-state button, linear and in dB, labels of 5 to 7 pixels a
    // character: every label lies whole inside the strip's border (left of
    // the axis on strip 0: below the button), more than 2 rows from the
    // others on its side; the top and the bottom value are always there.
    int checked = 0;
    // 127 heights with 24 combinations each are 3048 states at most. They are built anew every
    // time, because the work area depends on the height, the strip and the time axis.
    for (int height = 20; height <= 400; height += 3)
        for (int strip : {0, 1})
            for (bool timeAxis : {false, true})
                for (int32_t scale : {int32_t(kAmplitudeLinear), int32_t(kAmplitudeDb16)})
                    for (int perChar : {5, 6, 7}) {
                        const WorkArea w = stripWorkArea(800, height, strip, timeAxis);
                        // With fewer than two rows there is no step between a top and a bottom row
                        // to divide.
                        if (w.height() < 2) continue;
                        ChannelRecord r{};
                        r.viewEndExact = 1000;
                        // An uneven range, so that zero falls between divisions 4 and 5 and not on
                        // one of them. In dB the zero crossing then competes for room with the
                        // ordinary labels.
                        r.ampTop = 31070;
                        r.ampBottom = -32768;
                        AxesState s = axesStateOf(r, w, 800, height, strip, timeAxis);
                        s.amplitudeScale = scale;
                        const std::vector<AmplitudeLabel> labels =
                            amplitudeLabels(s, fixedExtent(perChar));
                        const std::string at = std::to_string(height) + " rows, strip " +
                                               std::to_string(strip) + (timeAxis ? " time" : "") +
                                               " scale " + std::to_string(scale) + " " +
                                               std::to_string(perChar);
                        // Fatal, since front() and back() below need a filled list.
                        ASSERT_GE(labels.size(), 2u) << at;
                        EXPECT_EQ(labels.front().division, 0) << at;
                        EXPECT_EQ(labels.back().division, 10) << at;
                        for (size_t a = 0; a < labels.size(); ++a) {
                            const AmplitudeLabel& l = labels[a];
                            // The side of the axis follows from the origin's column. Only labels
                            // on the same side can collide, and only the left side shares its
                            // columns with the button.
                            const bool left = l.origin.x < amplitudeAxisX(w);
                            const int top = l.origin.y - l.size.width, bottom = l.origin.y;
                            // The button ends at row 14. Row 15 stays free, so the first row open
                            // to a label on the left of strip 0 is 16.
                            const int lowest = left && strip == 0 ? 16 : 1;
                            // The top and bottom labels of a strip lower than
                            // they are keep their start inside.
                            const bool end = a == 0 || a + 1 == labels.size();
                            // The room on a side is height - 1 - lowest. Only the end labels may
                            // exceed it, because they are kept in any case. An inner label that
                            // does not fit has to be left out.
                            const bool taller = end && l.size.width > height - 1 - lowest;
                            if (!taller) EXPECT_GE(top, lowest) << at << " " << l.text;
                            EXPECT_LE(bottom, height - 1) << at << " " << l.text;
                            // Compares every later label and not just the next one, because
                            // neighbours in the list usually stand on opposite sides of the axis.
                            for (size_t b = a + 1; b < labels.size(); ++b) {
                                const AmplitudeLabel& m = labels[b];
                                if ((m.origin.x < amplitudeAxisX(w)) != left) continue;
                                const int mTop = m.origin.y - m.size.width;
                                // The gap must be more than 2 rows in either direction, since an
                                // end label can be shifted past its normal place. After a label
                                // ending at row 40 the next may start at 43.
                                EXPECT_TRUE(mTop > bottom + 2 || m.origin.y < top - 2)
                                    << at << ": " << l.text << " and " << m.text;
                            }
                        }
                        ++checked;
                    }
    // Keeps the test from passing on a sweep that skipped most of its strips as too low.
    EXPECT_GT(checked, 1500);
}

// At most one label reads "-Inf.", whether it comes from a crossing or from silence. In the first
// case zero is on row 11 and the centred 15-pixel text starts at 18. On strip 0 it has to begin at
// row 16 or lower, so it starts at 16 + 15 = 31. Division 1 would then cover rows 22 to 40 and is
// dropped, which leaves 11 labels instead of 12.
TEST(WaveAxes, MinusInfinityAtTheZeroCrossingOrAtSilence) {
    struct Case {
        const char* what;
        int strip;
        int32_t scale;
        double top, bottom;
        std::vector<LabelRow> first;  // the leading labels
        size_t count;
        bool minusInfinity;
    } cases[] = {
        // A rise of the dB values: "-Inf." at the row of amplitude 0 (11),
        // then its division's own value.
        {"rise",
         1,
         kAmplitudeDb16,
         100,
         -32668,
         {{0, "-50.31", {23, 26}}, {1, "-Inf.", {7, 18}}, {1, "-20.27", {7, 40}}},
         12,
         true},
        // On strip 0 the "-Inf." goes below the window-state button, and
        // its division's value would touch it.
        {"rise under the button",
         0,
         kAmplitudeDb16,
         100,
         -32668,
         {{0, "-50.31", {23, 26}}, {1, "-Inf.", {7, 31}}, {2, "-14.11", {23, 60}}},
         11,
         true},
        // Below one unit on a full-scale dB: the first division is silence,
        // and reads "-Inf." alone.
        {"below one",
         0,
         kAmplitudeDb16,
         0.5,
         -0.5,
         {{0, "-Inf.", {23, 11 + 15 - 3}}, {1, "-98.27", {7, 40}}},
         11,
         true},
        // dB against 1: only an exact 0.
        {"against one",
         0,
         kAmplitudeDbRaw,
         0.5,
         -0.5,
         {{0, "-6.021", {23, 26}}, {1, "-7.959", {7, 40}}},
         11,
         true},
        // Linear: no "-Inf.".
        {"linear",
         0,
         kAmplitudeLinear,
         32768,
         -32768,
         {{0, "32.77k", {23, 26}}, {1, "26.21k", {7, 40}}},
         11,
         false},
        // All below zero: the values grow, but no crossing is marked.
        {"no zero", 0, kAmplitudeDb16, -1000, -32768, {{0, "-30.31", {23, 26}}}, 11, false},
    };
    for (const Case& c : cases) {
        AxesState s = state(0, 1000, c.top, c.bottom);
        s.stripIndex = c.strip;
        // The state was built for strip 0. Without new buttons the other strip would still have
        // the window-state button, and its labels would give way to it.
        s.buttons = stripButtons(kWork, kWidth, c.strip, false);
        s.amplitudeScale = c.scale;
        std::vector<AmplitudeLabel> labels = amplitudeLabels(s, fixedExtent(3));
        EXPECT_EQ(labels.size(), c.count) << c.what;
        const size_t infs = std::count_if(labels.begin(), labels.end(),
                                          [](const AmplitudeLabel& l) { return l.minusInfinity; });
        EXPECT_EQ(infs, c.minusInfinity ? 1u : 0u) << c.what;
        // Cuts the list to the leading labels given in the table. The minimum keeps a list that is
        // too short from being filled up with blank labels, so expectLabels reports its true
        // length.
        labels.resize(std::min(labels.size(), c.first.size()));
        expectLabels(labels, c.first, c.what);
    }
    // The loop checks only the first labels of this case. Here division 5 is 0.5 - 5 * 0.1 = 0,
    // the one exact zero of the range.
    AxesState s = state(0, 1000, 0.5, -0.5);
    s.amplitudeScale = kAmplitudeDbRaw;
    const std::vector<AmplitudeLabel> labels = amplitudeLabels(s, fixedExtent(3));
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels[5].text, kMinusInfinity);
    EXPECT_EQ(labels[5].division, 5);
    EXPECT_EQ(labels[6].division, 6) << "the silence's dB value is not printed over it";
}

// Frame 500 is column 35 + 500 * 0.8 = 435. With a time axis the line stops 8 rows above the lower
// edge and the marker's base lies 2 rows above it: 245 and 251 of 253 rows. A collapsed strip
// counts from its 49 or 41 rows, whatever the client height says, so 41 and 47, or 33 and 39.
TEST(WaveAxes, CursorColumnAndMarkersByStrip) {
    struct Case {
        const char* what;
        int strip;
        bool timeAxis, collapsed;
        int height;
        Point from, to;
        bool top, bottom;
        int base;  // of the bottom marker
    } cases[] = {
        {"top strip", 0, false, false, 215, {435, 8}, {435, 215}, true, false, 0},
        {"only strip", 0, true, false, 253, {435, 8}, {435, 245}, true, true, 251},
        {"only strip collapsed", 0, true, true, 253, {435, 8}, {435, 41}, true, true, 47},
        {"middle strip", 1, false, false, 215, {435, 0}, {435, 215}, false, false, 0},
        {"bottom strip", 2, true, false, 253, {435, 0}, {435, 245}, false, true, 251},
        {"bottom strip collapsed", 2, true, true, 253, {435, 0}, {435, 33}, false, true, 39},
    };
    for (const Case& c : cases) {
        AxesState s = state(0, 1000);
        s.position = 500;
        s.stripIndex = c.strip;
        s.hasTimeAxis = c.timeAxis;
        s.collapsed = c.collapsed;
        s.clientHeight = c.height;
        const CursorShape k = cursorShape(s);
        // The points of a cursor that is not visible mean nothing, so the comparisons end here for
        // a hidden one.
        ASSERT_TRUE(k.visible) << c.what;
        EXPECT_EQ(k.u, 435);
        EXPECT_EQ(k.lineFrom, c.from) << c.what;
        EXPECT_EQ(k.lineTo, c.to) << c.what;
        EXPECT_EQ(k.topMarker, c.top) << c.what;
        EXPECT_EQ(k.bottomMarker, c.bottom) << c.what;
        if (c.top) {
            EXPECT_EQ(k.top, (std::array<Point, 3>{Point{431, 1}, Point{439, 1}, Point{435, 8}}));
        }
        if (c.bottom) {
            EXPECT_EQ(k.bottom, (std::array<Point, 3>{Point{431, c.base}, Point{439, c.base},
                                                      Point{435, c.base - 7}}))
                << c.what;
        }
    }

    // Both ends of the range are visible: frame 1000 is still column 835, frame 1001 is not. From
    // 0.5, frame 1 lies 0.4 of a pixel in and is cut to column 35. The largest 64-bit position
    // must not wrap round into a visible column.
    struct Column {
        double start;
        int64_t position;
        bool visible;
        int u;
    } columns[] = {
        {0, 0, true, 35},         {0, 1000, true, 835}, {0, 1001, false, 0},
        {0, -1, false, 0},        {0.5, 0, false, 0},   {0.5, 1, true, 35},  // 0.4 of a pixel
        {0, INT64_MAX, false, 0},
    };
    for (const Column& c : columns) {
        AxesState s = state(c.start, c.start + 1000);
        s.position = c.position;
        const CursorShape k = cursorShape(s);
        EXPECT_EQ(k.visible, c.visible) << c.start << " " << c.position;
        if (c.visible) {
            EXPECT_EQ(k.u, c.u) << c.position;
        }
        // Nothing of the cursor is drawn when it is out of view.
        const std::vector<DrawItem> items = axesPass1(s, fixedExtent(3));
        // Either role counts, because the dotted line is known by its pen and the markers by their
        // fill.
        const bool drawn = std::any_of(items.begin(), items.end(), [](const DrawItem& d) {
            return d.pen == ColourRole::kCursorDotted || d.fill == ColourRole::kCursorMarker;
        });
        EXPECT_EQ(drawn, c.visible) << c.position;
    }
}

// The ends are columns 35 + 250 * 0.8 = 235 and 35 + 750 * 0.8 = 635. An end outside the view is
// clamped to its edge, but a selection that is empty, backwards or wholly past the view must blend
// nothing, not a strip at the edge.
TEST(WaveAxes, SelectionColumnsClampToTheWorkArea) {
    struct Case {
        int64_t position, end;
        int xs, xe;  // xs == xe: nothing blended
    } cases[] = {
        {250, 750, 235, 635}, {-100, 2000, 35, 835}, {500, 500, 0, 0},
        {750, 250, 0, 0},     {1100, 1200, 0, 0},    {0, INT64_MAX, 35, 835},
    };
    for (const Case& c : cases) {
        AxesState s = state(0, 1000);
        s.position = c.position;
        s.selectionEnd = c.end;
        const SelectionColumns sel = selectionColumns(s);
        EXPECT_EQ(sel.drawn(), c.xs < c.xe) << c.position << ".." << c.end;
        if (sel.drawn()) {
            EXPECT_EQ(sel.xs, c.xs);
            EXPECT_EQ(sel.xe, c.xe);
        }
    }
    AxesState s = state(0, 1000);
    s.position = 250;
    s.selectionEnd = 750;
    std::vector<std::string> lines;
    setTraceSink([&](std::string_view line) { lines.emplace_back(line); });
    const std::vector<DrawItem> items = axesPass1(s, fixedExtent(3));
    // The sink refers to the local vector, so it has to be taken out before that vector goes away.
    // Otherwise a later trace would write into a dead object.
    setTraceSink(nullptr);
    // Compared as a whole list: one pass traces the selection once and nothing else.
    EXPECT_EQ(lines, std::vector<std::string>{"Selection 235 -> 635\n"});
    ASSERT_FALSE(items.empty());
    // The blend has to come first. Ticks, labels and the cursor are drawn after it and so are not
    // tinted by it.
    EXPECT_EQ(items[0].kind, DrawKind::kBlend);
    EXPECT_EQ(items[0].rect, (Rect{235, 11, 635, 212}));
    EXPECT_EQ(items[0].alpha, 180);
    s.collapsed = true;
    EXPECT_NE(axesPass1(s, fixedExtent(3))[0].kind, DrawKind::kBlend)
        << "a collapsed time-axis strip shows no selection";
}

// The markers grow at 3, 5 and 7 pixels a frame and then stop growing: 80 pixels still give 3.
// Each limit belongs to the larger size, which is why the table has pairs such as 4.9 and 5.
TEST(WaveAxes, SampleMarkersFromThreeAndSevenPixelsAFrame) {
    struct Case {
        int width;
        double frames;
        bool peak;
        int half;
    } cases[] = {
        {290, 100, false, 0},  // 2.9
        {300, 100, false, 1},  // 3
        {490, 100, false, 1},  // 4.9
        {500, 100, false, 2},  // 5
        {690, 100, false, 2},  // 6.9
        {700, 100, false, 3},  // 7
        {800, 10, false, 3},   // 80
        {700, 100, true, 0},   // peak mode never
    };
    for (const Case& c : cases) {
        const WorkArea w{35, 11, 35 + c.width, 212};
        const double px = pixelsPerFrame(w, FrameRange{0, c.frames});
        EXPECT_EQ(sampleMarkerHalfSize(px, c.peak), c.half) << c.width << " " << c.peak;
    }

    // Squares reaching into the work area (rows 11 .. 212, both outside).
    const Point points[] = {{100, 11}, {100, 10}, {200, 214}, {200, 215}, {300, 100}};
    // A square spans the point minus and plus the half size, its right and bottom edges not
    // included. With 1, the point on row 10 covers rows 9 and 10 and misses row 11, and the one on
    // row 214 begins at 213, so two squares are left.
    const std::vector<DrawItem> one = sampleMarkers(kWork, 1, points, 5);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].rect, (Rect{99, 10, 101, 12}));
    EXPECT_EQ(one[1].rect, (Rect{299, 99, 301, 101}));
    // With 3, the point on row 10 reaches down to row 12 and the one on 214 begins at 211, the
    // last row, so both count now. The one on 215 begins at 212 and stays out.
    const std::vector<DrawItem> three = sampleMarkers(kWork, 3, points, 5);
    ASSERT_EQ(three.size(), 4u);
    EXPECT_EQ(three[0].rect, (Rect{97, 8, 103, 14}));
    EXPECT_EQ(three[1].rect, (Rect{97, 7, 103, 13}));
    EXPECT_EQ(three[2].rect, (Rect{197, 211, 203, 217}));
    EXPECT_EQ(three[0].pen, ColourRole::kSampleMarker);
    EXPECT_EQ(three[0].fill, ColourRole::kSampleMarker);
    EXPECT_NE(colourOf(ColourRole::kSampleMarker, true),
              colourOf(ColourRole::kSampleMarker, false));
    EXPECT_TRUE(sampleMarkers(kWork, 0, points, 5).empty());

    // Another line is wanted as long as the marker's reach stays before column 835: 831 + 3 = 834
    // does, 832 + 3 = 835 does not.
    EXPECT_TRUE(wantsNextSampleLine(kWork, 3, 831));
    EXPECT_FALSE(wantsNextSampleLine(kWork, 3, 832));
    EXPECT_FALSE(wantsNextSampleLine(kWork, 0, 100)) << "no markers, no line";
}

// The glyph shapes of a button's items.
std::vector<DrawItem> glyphsOf(const std::vector<DrawItem>& items) {
    // Outlined glyphs are known by their pen and solid ones by their fill, so both are tested.
    // Face and edges have other roles and drop out.
    std::vector<DrawItem> out;
    for (const DrawItem& d : items)
        if (d.pen == ColourRole::kGlyph || d.fill == ColourRole::kGlyph) out.push_back(d);
    return out;
}

bool inside(const Rect& r, const DrawItem& d) {
    std::vector<Point> pts = d.points;
    // Fills and frames carry a rectangle instead of points. Its right and bottom edges are
    // exclusive, so the last covered pixel is one less. The test below allows one column beyond
    // either side, but no row above or below.
    if (pts.empty()) pts = {{d.rect.left, d.rect.top}, {d.rect.right - 1, d.rect.bottom - 1}};
    return std::all_of(pts.begin(), pts.end(), [&](const Point& p) {
        return p.x >= r.left - 1 && p.x <= r.right && p.y >= r.top && p.y < r.bottom;
    });
}

TEST(WaveAxes, ButtonsAndTheirGlyphs) {
    StripButtons b = stripButtons(kWork, kWidth, 0, false);
    EXPECT_EQ(b[0].rect, (Rect{836, 2, 850, 16}));
    EXPECT_EQ(b[0].state, kButtonExpanded);
    EXPECT_TRUE(b[0].visible);
    EXPECT_EQ(b[1].rect, (Rect{836, 17, 850, 31}));
    EXPECT_FALSE(b[1].visible);
    EXPECT_EQ(b[2].rect, (Rect{1, 1, 15, 15}));
    EXPECT_EQ(b[2].state, kButtonMinimise);
    EXPECT_TRUE(b[2].visible);
    EXPECT_FALSE(stripButtons(kWork, kWidth, 1, false)[2].visible) << "strip 0 only";
    EXPECT_EQ(stripButtons(kWork, kWidth, 1, true)[0].state, kButtonCollapsed);
    // The copied area is button 2 alone, or the joint rectangle of buttons 0 and 1. The latter
    // reaches down to row 31 even though button 1 is hidden.
    EXPECT_EQ(buttonsCopyRect(b, true), (Rect{1, 1, 15, 15}));
    EXPECT_EQ(buttonsCopyRect(b, false), (Rect{836, 2, 850, 31}));

    // Button 0 alone: an up triangle expanded, a down one collapsed, moved
    // by (1, 2) more when pressed.
    StripButtons only = b;
    // Button 2 is hidden as well, so the glyph that is counted can only be button 0's.
    only[2].visible = false;
    struct Case {
        int32_t state;
        bool apexUp;
        Point apex;
    } cases[] = {
        {kButtonExpanded, true, {842, 7}},
        {kButtonCollapsed, false, {842, 10}},
        {kButtonExpanded | kButtonPressed, true, {843, 9}},
    };
    for (const Case& c : cases) {
        only[0].state = c.state;
        const std::vector<DrawItem> g = glyphsOf(buttonItems(only));
        ASSERT_EQ(g.size(), 1u) << c.state;
        ASSERT_EQ(g[0].kind, DrawKind::kPolygon);
        ASSERT_EQ(g[0].points.size(), 3u);
        // The third point is the apex and the first a corner of the base. Pressing moves (842, 7)
        // to (843, 9), the offset named above.
        EXPECT_EQ(g[0].points[2], c.apex) << c.state;
        EXPECT_EQ(g[0].points[2].y < g[0].points[0].y, c.apexUp) << c.state;
        EXPECT_TRUE(inside(only[0].rect, g[0])) << c.state;
    }

    // Button 2: minimise wins over maximise; the cross without either.
    StripButtons two = b;
    // Button 1 is hidden already, so with button 0 gone item 0 is the face of button 2.
    two[0].visible = false;
    struct Glyph2 {
        int32_t state;
        size_t shapes;
        DrawKind first;
    } glyphs[] = {
        {kButtonMinimise, 1, DrawKind::kFill},
        {kButtonMinimise | kButtonMaximise, 1, DrawKind::kFill},
        {kButtonMaximise, 2, DrawKind::kFrame},
        {0, 4, DrawKind::kLine},
        {kButtonMaximise | kButtonPressed, 2, DrawKind::kFrame},
    };
    for (const Glyph2& c : glyphs) {
        two[2].state = c.state;
        const std::vector<DrawItem> items = buttonItems(two);
        EXPECT_EQ(items[0].fill, ColourRole::kButton2Face);
        const std::vector<DrawItem> g = glyphsOf(items);
        ASSERT_EQ(g.size(), c.shapes) << c.state;
        EXPECT_EQ(g[0].kind, c.first) << c.state;
        for (const DrawItem& d : g) EXPECT_TRUE(inside(two[2].rect, d)) << c.state;
    }
    // Pressed, the edges swap their colours.
    two[2].state = kButtonMinimise;
    // Item 1 is the first edge after the face. It is read in the raised state first, and then the
    // same index is read again once the pressed bit is added to the same glyph.
    const ColourRole upLight = buttonItems(two)[1].pen;
    two[2].state |= kButtonPressed;
    EXPECT_EQ(upLight, ColourRole::kButton2Light);
    EXPECT_EQ(buttonItems(two)[1].pen, ColourRole::kButton2Shadow);
}

TEST(WaveAxes, BandsOfAnAxisDrag) {
    AxesState s = state(0, 1000);
    // Refers to the state, so each call sees the band set just before it. An empty rectangle
    // stands for "no band drawn", which the last check uses.
    auto bandOf = [&]() {
        for (const DrawItem& d : axesPass0(s))
            if (d.fill == ColourRole::kDragBand) return d.rect;
        return Rect{};
    };
    s.band = {AxisDragBand::kAmplitude, 40, 90};
    // The amplitude band fills the columns left of the work area, 0 to 35, between the two rows of
    // the drag. The time band below does the same with columns, over rows 212 to 242 under the
    // work area.
    EXPECT_EQ(bandOf(), (Rect{0, 40, 35, 90}));
    s.band = {AxisDragBand::kTime, 100, 300};
    EXPECT_EQ(bandOf(), (Rect{100, kHeight - 41, 300, kHeight - 11}));
    s.band = {AxisDragBand::kTime, 300, 100};
    EXPECT_EQ(bandOf(), Rect{}) << "a band backwards is not drawn";
}

}  // namespace
