// The strip window's picture: the curve between the axes, the cursor and
// the selection over it on both schemes, and a pan that reads only the new
// frames drawing what a full render of the same range draws.
#include <gtest/gtest.h>

#include <QWidget>
#include <cmath>
#include <cstdio>

#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "wavenav/WaveNav.h"

using namespace trw;

namespace {

constexpr int kFrames = 100000;

// The amplitudes add up to 19000 at most, so the cast to 16 bits cannot overflow. The value
// depends on k alone, so every file written from it is the same.
int16_t signal(int k) {
    return int16_t(9000 * std::sin(k * 0.0021) + 7000 * std::sin(k * 0.37) +
                   3000 * std::sin(k * 0.0007 * (k % 97)));
}

// The record points at the open file and at wav, both owned here. A test therefore keeps its
// WaveNav objects as locals, which end before TearDown closes the file and before the parent
// widget goes.
class StripPicture : public ::testing::Test {
protected:
    void SetUp() override {
        parent.resize(900, 500);
        parent.show();
        writeFile([](int k) { return signal(k); });
    }
    void TearDown() override {
        if (file) std::fclose(file);
    }
    // May be called again within a test to replace the samples. The old handle is closed before
    // the same path is written again, and windows made earlier must not be used after that.
    void writeFile(std::function<int16_t(int)> f) {
        if (file) std::fclose(file);
        fixtures::writeWav16(path, 1, 44100, kFrames, [&](int, int k) { return f(k); });
        file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // One channel of 16 bits: 2 bytes a frame, 44100 * 2 = 88200 bytes a second, data from
        // byte 44 on.
        wav = WavInfo{1, 1, 44100, 88200, 2, 16, 44, uint32_t(2 * kFrames)};
        // Starts from a fresh record, so a range or cursor set for an earlier file does not carry
        // over. Changes to the record therefore belong after writeFile and before make.
        record = ChannelRecord{};
        record.format = kFormatWav;
        record.file = file;
        record.fileChannels = 1;
        record.sampleRate = 44100;
        record.dataStart = 44;
        // The end is the last byte itself and not the one after it: 44 + 200000 - 1 = 200043. The
        // last frame below is inclusive in the same way.
        record.dataEnd = 44 + 2 * kFrames - 1;
        record.viewEnd = record.lastFrame = kFrames - 1;
        record.viewEndExact = kFrames - 1;
        record.ampTop = 32768;
        record.ampBottom = -32768;
        record.waveFormat = &wav;
    }
    std::unique_ptr<WaveNav> make(bool dark = true) {
        const platform::Rect window{10, 50, 890, 449};
        // The strip number and the time axis flag given to stripWorkArea must agree with those
        // given to the window, or the curve would be laid out for another kind of strip.
        auto nav = std::make_unique<WaveNav>(
            &parent, window, stripWorkArea(window.width(), window.height(), 0, true), 0, true, true,
            dark);
        // Not fatal, because a fatal assertion cannot be used in a function that returns a value.
        EXPECT_TRUE(nav->attachFile(record));
        return nav;
    }
    // Declared before path, whose initialiser calls it. Members are built in the order of their
    // declaration.
    testing_support::TempDir dir;
    std::string path = dir.file("take.wav");
    QWidget parent;
    FILE* file = nullptr;
    WavInfo wav{};
    ChannelRecord record{};
};

bool isCurve(platform::Colour c, bool dark) {
    return c == colourOf(ColourRole::kCurveFill, dark) ||
           c == colourOf(ColourRole::kCurvePen, dark);
}

// Per column of the work area, the rows the curve covers (top, bottom);
// (-1, -1) for a column without curve.
std::vector<std::pair<int, int>> curveSpans(const WaveNav& s) {
    // Only the first and last curve row of a column are kept. Rows in between that the cursor or
    // an axis covers do not change the span.
    const WorkArea& w = s.workArea();
    std::vector<std::pair<int, int>> spans;
    for (int x = w.x0; x < w.x1; ++x) {
        int top = -1, bottom = -1;
        for (int y = w.y0; y < w.y1; ++y)
            if (isCurve(s.backSurface().pixel(x, y), s.darkBackground())) {
                if (top < 0) top = y;
                bottom = y;
            }
        spans.push_back({top, bottom});
    }
    return spans;
}

// Each column of a lies within one pixel of b's column or a neighbour.
int columnsApart(const std::vector<std::pair<int, int>>& a,
                 const std::vector<std::pair<int, int>>& b, bool report = true) {
    // Counts the columns of a that have no match. The allowance of one column and one row takes up
    // rounding differences between a shifted picture and a fresh one.
    int bad = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        bool near = false;
        for (int d = -1; d <= 1 && !near; ++d) {
            // Signed, since the neighbour of column 0 is -1. With size_t it would wrap to a huge
            // index.
            const long j = long(i) + d;
            if (j < 0 || j >= long(b.size())) continue;
            const auto& p = a[i];
            const auto& q = b[size_t(j)];
            // Two empty columns match, and an empty one never matches a covered one. Otherwise top
            // and bottom must each be within one row.
            near = (p.first < 0) == (q.first < 0) &&
                   (p.first < 0 ||
                    (std::abs(p.first - q.first) <= 1 && std::abs(p.second - q.second) <= 1));
        }
        if (!near && report)
            ADD_FAILURE() << "column " << i << ": " << a[i].first << ".." << a[i].second
                          << " against " << b[i].first << ".." << b[i].second;
        bad += !near;
    }
    return bad;
}

TEST_F(StripPicture, APanThatReadsOnlyNewFramesDrawsWhatAFullRenderDraws) {
    auto panned = make();
    const int width = panned->workArea().width();
    const int64_t start = 10000, span = int64_t(width) * 50;  // 50 frames a pixel
    ASSERT_TRUE(panned->setTimeRange(start, start + span, false));
    const auto before = curveSpans(*panned);
    struct Step {
        int dx;  // with the picture: negative moves it left, to later frames
        int caseId;
    } steps[] = {{-7, 11}, {-7, 11}, {-1, 11}, {-30, 11}, {5, 21}, {9, 21}, {-3, 11}};
    // Each step redraws on top of the result of the one before, so an error in a single shift
    // would stay in the picture. Changing direction brings in new frames on both sides. Together
    // the steps add up to -34 columns.
    for (const Step& s : steps) {
        panned->pan(s.dx, 0);
        EXPECT_EQ(panned->lastRender().caseId, s.caseId) << s.dx;
        EXPECT_TRUE(panned->lastRender().incremental) << s.dx;
    }
    // A second window that has never been panned draws the final range from nothing. Its case of
    // -1 confirms that no part of it was reused.
    auto full = make();
    ASSERT_TRUE(full->setTimeRange(panned->record().viewStart, panned->record().viewEnd, false));
    EXPECT_EQ(full->lastRender().caseId, -1);
    const auto a = curveSpans(*panned), b = curveSpans(*full);
    // The edge columns may also hold a frame just outside the range, which a
    // shifted column brings along; inside them the pictures agree.
    const std::vector<std::pair<int, int>> innerA(a.begin() + 1, a.end() - 1),
        innerB(b.begin() + 1, b.end() - 1);
    EXPECT_EQ(columnsApart(innerA, innerB), 0);
    // Without reporting, as differences are wanted here. If the picture had stayed where it was,
    // the comparison above would prove little.
    EXPECT_GT(columnsApart(a, before, false), width / 4) << "the picture did move";
}

TEST_F(StripPicture, CursorSelectionAndCurveOnBothSchemes) {
    // A constant at a quarter of full scale keeps the zero line clear.
    writeFile([](int) { return int16_t(16384); });
    for (bool dark : {true, false}) {
        auto nav = make(dark);
        ASSERT_TRUE(nav->setTimeRange(0, 999, false));
        // Frame 320 is the cursor and the start of the selection, and 600 is its end. The probes
        // at 150, 450 and 750 lie before, inside and after it.
        ASSERT_TRUE(nav->setSelection(320, 600));
        const WorkArea& w = nav->workArea();
        const platform::Surface& s = nav->backSurface();
        auto xOf = [&](int64_t f) {
            return int(xOfFrame(w, FrameRange::exact(nav->record()), double(f)));
        };
        const int yCurve = int(yOfValue(w, 32768, -32768, 16384));
        const int yZero = int(yOfValue(w, 32768, -32768, 0));
        const int yEmpty = yZero - 5;  // background, off the grid rows
        const platform::Colour bg = dark ? platform::rgb(0, 0, 0) : platform::rgb(255, 255, 255);
        // The selection colour at alpha 180 of 255 over what lies under it. On black this gives
        // 14, 70 and 56. Because the other renderer may round differently, near allows 1 per
        // channel.
        auto blend = [&](platform::Colour under) {
            auto mix = [](int sel, int u) { return (sel * 180 + u * 75) / 255; };
            return platform::rgb(mix(20, platform::redOf(under)),
                                 mix(100, platform::greenOf(under)),
                                 mix(80, platform::blueOf(under)));
        };
        auto near = [](platform::Colour a, platform::Colour b) {
            return std::abs(platform::redOf(a) - platform::redOf(b)) <= 1 &&
                   std::abs(platform::greenOf(a) - platform::greenOf(b)) <= 1 &&
                   std::abs(platform::blueOf(a) - platform::blueOf(b)) <= 1;
        };
        const char* scheme = dark ? "dark" : "light";
        EXPECT_EQ(s.pixel(xOf(150), yEmpty), bg) << scheme;
        EXPECT_TRUE(isCurve(s.pixel(xOf(150), yCurve), dark)) << scheme;
        EXPECT_EQ(s.pixel(xOf(150) + 1, yZero), colourOf(ColourRole::kAxis, dark)) << scheme;
        EXPECT_TRUE(near(s.pixel(xOf(450), yEmpty), blend(bg))) << scheme;
        // Either curve colour may lie under the blend, depending on whether the outline or the
        // fill covers this pixel.
        EXPECT_TRUE(near(s.pixel(xOf(450), yCurve), blend(colourOf(ColourRole::kCurvePen, dark))) ||
                    near(s.pixel(xOf(450), yCurve), blend(colourOf(ColourRole::kCurveFill, dark))))
            << scheme;
        // The dotted cursor line: three rows on, three off.
        const platform::Colour cursor = colourOf(ColourRole::kCursorDotted, dark);
        int onCursor = 0;
        // Six rows are exactly one period of the dots, so three of them are lit wherever the
        // pattern happens to begin.
        for (int dy = 0; dy < 6; ++dy) onCursor += s.pixel(xOf(320), yEmpty + dy) == cursor;
        EXPECT_EQ(onCursor, 3) << scheme;
        EXPECT_EQ(s.pixel(xOf(750), yEmpty), bg) << scheme << ": after the selection";
    }
}

TEST_F(StripPicture, TheWholeRangeIsDrawnItsBottomRowIncluded) {
    // A range fitted to the data: its extremes lie on the first and the
    // last row the work area shows (about 110 frames a column, each column
    // holding both halves of the square wave).
    struct Case {
        const char* what;
        // A plain function pointer is enough, since none of the lambdas captures anything.
        int16_t (*value)(int);
        double top, bottom;
        bool onTopRow, onBottomRow;
    } cases[] = {
        {"a square wave fitted to its extremes",
         [](int k) { return int16_t((k / 50) % 2 ? 12000 : -12000); }, 12000, -12000, true, true},
        {"a constant at the range's bottom", [](int) { return int16_t(-20000); }, 20000, -20000,
         false, true},
        {"a constant at the range's top", [](int) { return int16_t(20000); }, 20000, -20000, true,
         false},
        {"a clipped channel at full scale", [](int k) { return int16_t(k % 3 ? 32767 : -32768); },
         32767, -32768, true, true},
    };
    for (const Case& c : cases) {
        // Has to come before the changes to the record, because it builds the record anew with the
        // full 16-bit range.
        writeFile(c.value);
        record.ampTop = c.top;
        record.ampBottom = c.bottom;
        record.viewEnd = 90000;  // the cursor at the file's end lies out of view
        record.viewEndExact = 90000;
        record.position = record.selectionEnd = kFrames - 1;
        auto nav = make();
        const WorkArea& w = nav->workArea();
        int onTop = 0, onBottom = 0;
        for (int x = w.x0; x < w.x1; ++x) {
            // The first and the last row of the work area. The sums are compared with the full
            // width or with 0, so a single missing or extra column fails.
            onTop += isCurve(nav->backSurface().pixel(x, w.y0), true);
            onBottom += isCurve(nav->backSurface().pixel(x, w.y1 - 1), true);
        }
        EXPECT_EQ(onTop, c.onTopRow ? w.width() : 0) << c.what;
        EXPECT_EQ(onBottom, c.onBottomRow ? w.width() : 0) << c.what;
    }
}

TEST_F(StripPicture, AViewPastTheFileEndDrawsNoCurve) {
    auto nav = make();
    // Claims more frames than the file holds, so that the range below can reach past the data. The
    // file itself still ends after 100000 frames.
    nav->setLastFrame(3 * kFrames);
    ASSERT_TRUE(nav->setTimeRange(kFrames - 2000, kFrames + 20000, false));
    const auto spans = curveSpans(*nav);
    const WorkArea& w = nav->workArea();
    const double px = double(w.width()) / 22000;
    // The view holds 22000 frames and only the first 2000 exist, so the curve may fill about the
    // first eleventh of the columns.
    const size_t fileEnd = size_t(px * 2000);
    int after = 0;
    // Starts three columns late to leave room for rounding at the end of the data.
    for (size_t i = fileEnd + 3; i < spans.size(); ++i) after += spans[i].first >= 0;
    EXPECT_EQ(after, 0) << "nothing past the data";
    EXPECT_GE(spans[fileEnd / 2].first, 0) << "the data before it are drawn";
}

TEST(CurveFill, SpansMatchTheGeneralPolygonFillWithinAPixel) {
    // Columns as the reduction makes them: dense (one a pixel), and sparse
    // (a frame every few pixels) where the fill follows the sloped edges.
    struct Case {
        const char* what;
        int step;
    } cases[] = {{"one column a pixel", 1}, {"a column every 7 pixels", 7}, {"every 23", 23}};
    for (const Case& c : cases) {
        std::vector<Column> columns;
        for (int x = 5, k = 0; x < 395; x += c.step, ++k) {
            // The middle stays within 41 to 159 and the half height within 2 to 41, so the shape
            // covers rows 0 to 200 at most and is not cut off by the 220-row surface.
            const int mid = 100 + int(60 * std::sin(k * 0.7)), half = 2 + (k * 37) % 40;
            columns.push_back(Column{{x, mid - half}, {x, mid + half}});
        }
        std::vector<Point> polygon;
        // The outline runs along the tops from left to right and back along the bottoms, then
        // closes at its first point.
        for (const Column& col : columns) polygon.push_back(col.top);
        for (auto it = columns.rbegin(); it != columns.rend(); ++it) polygon.push_back(it->bottom);
        polygon.push_back(columns.front().top);
        const platform::Colour fill = platform::rgb(80, 120, 250), bg = platform::rgb(0, 0, 0);
        platform::Surface general(400, 220), spans(400, 220);
        general.selectBrush(platform::Brush{false, fill});
        // No outline, since a pen would widen the shape and the two fills could not be compared.
        general.selectPen(platform::nullPen());
        general.polygon(polygon.data(), int(polygon.size()));
        std::vector<FillSpan> out;
        ASSERT_TRUE(curveFillSpans(columns, 0, 400, out)) << c.what;
        // A span includes its bottom row while the rectangle excludes its lower edge, hence the 1
        // added.
        for (const FillSpan& f : out) spans.fillSolid({f.x, f.top, f.x + 1, f.bottom + 1}, fill);
        // The two end columns are left out, and only what lies strictly between them is compared.
        for (int x = columns.front().top.x + 1; x < columns.back().top.x; ++x) {
            int gt = -1, gb = -1, st = -1, sb = -1;
            for (int y = 0; y < 220; ++y) {
                if (general.pixel(x, y) != bg) {
                    if (gt < 0) gt = y;
                    gb = y;
                }
                if (spans.pixel(x, y) != bg) {
                    if (st < 0) st = y;
                    sb = y;
                }
            }
            EXPECT_LE(std::abs(gt - st), 1) << c.what << " x " << x;
            EXPECT_LE(std::abs(gb - sb), 1) << c.what << " x " << x;
        }
    }
    std::vector<FillSpan> out;
    // Both columns stand at x 10, so even an equal x counts as out of order and the function
    // refuses.
    EXPECT_FALSE(curveFillSpans({Column{{10, 0}, {10, 5}}, Column{{10, 1}, {10, 2}}}, 0, 50, out))
        << "columns out of x order are left to the general fill";
}

}  // namespace
