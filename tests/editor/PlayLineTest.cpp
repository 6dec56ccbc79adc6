// What the editor tells a host that plays the shown file (the file, its
// format, the cursor, the selection), and the play line the host moves:
// drawn over every strip's picture, moved without a render, paging the
// view when it leaves it.
#include <QApplication>
#include <cstring>

#include "abi/EditorMessages.h"
#include "platform/WindowMessage.h"
#include "recording/SampleFormat.h"
#include "resources/ResourceIds.h"
#include "tests/editor/ShownFile.h"

namespace em = editor_messages;
using trw::WaveNav;

namespace {

class PlayLine : public ShownFile {
protected:
    intptr_t send(unsigned id, intptr_t w = 0, intptr_t l = 0) {
        return platform::sendWindowMessage(dialog, id, w, l);
    }
    std::string shownFile() {
        char text[512];
        const intptr_t n = send(em::kShownFile, reinterpret_cast<intptr_t>(text), sizeof text);
        return n > 0 ? std::string(text) : std::string();
    }
    // The rows of the work area the line spans, sampled in the middle.
    static int midRow(const WaveNav& s) { return (s.workArea().y0 + s.workArea().y1) / 2; }
    // The columns of the work area whose middle pixel on the window has
    // the line's colour.
    static std::vector<int> lineColumns(WaveNav& s) {
        std::vector<int> xs;
        for (int x = s.workArea().x0; x < s.workArea().x1; ++x)
            if (s.screen().pixel(x, midRow(s)) == WaveNav::kPlayLineColour) xs.push_back(x);
        return xs;
    }
};

TEST_F(PlayLine, TheEditorTellsWhatItShows) {
    // Nothing shown: nothing to tell.
    em::ShownFormat f{};
    int64_t range[2] = {7, 7};
    EXPECT_EQ(send(em::kShownFile), 0);
    EXPECT_EQ(send(em::kShownFormat, reinterpret_cast<intptr_t>(&f), sizeof f), 0);
    EXPECT_EQ(send(em::kCursor), -1);
    EXPECT_EQ(send(em::kSelection, reinterpret_cast<intptr_t>(range)), 0);
    EXPECT_EQ(range[0], 7);
    EXPECT_EQ(send(em::kSetPlayPosition, 10), 0);

    struct Case {
        const char* name;
        int format;  // 1: WAV
        int channels, rate, frames;
        int32_t type;
        int64_t dataStart;
    };
    const Case cases[] = {
        {"a.wav", trw::kFormatWav, 2, 48000, 3000, em::kSampleI16, 44},
        {"b.f32", trw::kFormatF32, 3, 22050, 2000, em::kSampleF32, 0},
        {"c.i08", trw::kFormatI08, 1, 8000, 5000, em::kSampleU8, 0},
        {"d.sq", trw::kFormatSq, 2, 96000, 1000, em::kSampleF64, 0},
        {"e.i32", trw::kFormatI32, 4, 44100, 1500, em::kSampleI32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        trw::FileSpec spec{c.channels, c.rate, c.format, 0};
        if (c.format == trw::kFormatWav) {
            fixtures::writeWav16(path, c.channels, c.rate, c.frames,
                                 [](int ch, int k) { return int16_t(k - ch); });
        } else {
            const int bytes = trw::bytesPerSample(c.format, nullptr);
            std::vector<uint8_t> data(size_t(c.frames) * size_t(c.channels) * size_t(bytes), 0);
            FILE* out = std::fopen(path.c_str(), "wb");
            std::fwrite(data.data(), 1, data.size(), out);
            std::fclose(out);
        }
        ASSERT_TRUE(coordinator->openForView(path, c.format == trw::kFormatWav ? nullptr : &spec,
                                             4096, 0, 0.5, true));
        EXPECT_EQ(shownFile(), path);
        f = {};
        ASSERT_EQ(send(em::kShownFormat, reinterpret_cast<intptr_t>(&f), sizeof f), 1);
        EXPECT_EQ(f.format, c.format);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.sampleRate, c.rate);
        EXPECT_EQ(f.sampleType, c.type);
        EXPECT_EQ(f.dataStart, c.dataStart);
        EXPECT_EQ(f.frames, c.frames);
        // A record too small for the answer gets nothing.
        em::ShownFormat small{};
        EXPECT_EQ(send(em::kShownFormat, reinterpret_cast<intptr_t>(&small), sizeof small - 1), 0);
        EXPECT_EQ(small.channels, 0);
        // The cursor alone, then a selection.
        ASSERT_EQ(send(em::kSetSelection, 300, 300), 1);
        EXPECT_EQ(send(em::kCursor), 300);
        EXPECT_EQ(send(em::kSelection, reinterpret_cast<intptr_t>(range)), 0);
        EXPECT_EQ(range[0], 300);
        EXPECT_EQ(range[1], 300);
        ASSERT_EQ(send(em::kSetSelection, 100, 899), 1);
        EXPECT_EQ(send(em::kSelection, reinterpret_cast<intptr_t>(range)), 1);
        EXPECT_EQ(range[0], 100);
        EXPECT_EQ(range[1], 899);
        EXPECT_EQ(send(em::kCursor), 100);
    }
    // The path is cut to the buffer, its length told whole.
    char shortText[4];
    EXPECT_EQ(send(em::kShownFile, reinterpret_cast<intptr_t>(shortText), sizeof shortText),
              intptr_t(dir.file("e.i32").size()));
    EXPECT_EQ(std::strlen(shortText), 3u);
}

// The line at two positions: on every strip in its colour at the frame's
// column, the old columns back as the picture has them, and the strips'
// pictures themselves never drawn for it.
TEST_F(PlayLine, TheLineMovesOverThePictureOfEveryStrip) {
    showFile(3, 48000);
    ASSERT_EQ(send(em::kSetTimeRange, 0, 47999), 1);
    std::vector<QImage> pictures;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(lineColumns(stripAt(i)).empty());
        pictures.push_back(stripAt(i).backSurface().image().copy());
    }
    ASSERT_EQ(send(em::kSetPlayPosition, 12000), 1);
    std::vector<int> first(3);
    for (int i = 0; i < 3; ++i) {
        WaveNav& s = stripAt(i);
        const trw::WorkArea& w = s.workArea();
        const int want = w.x0 + int((w.x1 - w.x0) * 12000.0 / 47999);
        const std::vector<int> xs = lineColumns(s);
        ASSERT_EQ(xs.size(), size_t(WaveNav::kPlayLineWidth)) << i;
        EXPECT_NEAR(xs[0], want, 1) << i;
        EXPECT_EQ(s.playLineX(), xs[0]);
        // Top to bottom of the work area.
        EXPECT_EQ(s.screen().pixel(xs[0], w.y0), WaveNav::kPlayLineColour);
        EXPECT_EQ(s.screen().pixel(xs[0], w.y1 - 1), WaveNav::kPlayLineColour);
        EXPECT_NE(s.screen().pixel(xs[0], w.y1 + 1), WaveNav::kPlayLineColour);
        // The picture under it is not drawn on.
        EXPECT_NE(s.backSurface().pixel(xs[0], midRow(s)), WaveNav::kPlayLineColour);
        first[size_t(i)] = xs[0];
    }
    ASSERT_EQ(send(em::kSetPlayPosition, 24000), 1);
    for (int i = 0; i < 3; ++i) {
        WaveNav& s = stripAt(i);
        const std::vector<int> xs = lineColumns(s);
        ASSERT_EQ(xs.size(), size_t(WaveNav::kPlayLineWidth)) << i;
        EXPECT_GT(xs[0], first[size_t(i)] + 50) << i;
        for (int x = first[size_t(i)]; x < first[size_t(i)] + WaveNav::kPlayLineWidth; ++x)
            for (int y = s.workArea().y0; y < s.workArea().y1; ++y)
                ASSERT_EQ(s.screen().pixel(x, y), s.backSurface().pixel(x, y)) << x << "," << y;
        EXPECT_EQ(s.backSurface().image(), pictures[size_t(i)]) << "the picture is left alone";
    }
    // A render for another range draws the line again where the frame is now.
    ASSERT_EQ(send(em::kSetTimeRange, 20000, 29999), 1);
    for (int i = 0; i < 3; ++i) {
        WaveNav& s = stripAt(i);
        const trw::WorkArea& w = s.workArea();
        const std::vector<int> xs = lineColumns(s);
        ASSERT_EQ(xs.size(), size_t(WaveNav::kPlayLineWidth)) << i;
        EXPECT_NEAR(xs[0], w.x0 + (w.x1 - w.x0) * 4000.0 / 9999, 1) << i;
    }
    // -1: no line.
    EXPECT_EQ(send(em::kSetPlayPosition, -1), 0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(lineColumns(stripAt(i)).empty()) << i;
}

// A position outside the view pages it there, its length kept, within the
// file; the View fields follow.
TEST_F(PlayLine, TheViewPagesToFollowTheLine) {
    showFile(1, 48000);
    ASSERT_EQ(send(em::kSetTimeRange, 0, 9999), 1);
    struct Case {
        int64_t frame, wantStart;
    };
    for (const Case c : {Case{5000, 0}, Case{10000, 10000}, Case{15000, 10000}, Case{26000, 26000},
                         Case{45000, 38000}, Case{2000, 2000}}) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(send(em::kSetPlayPosition, intptr_t(c.frame)), 1);
        EXPECT_EQ(coordinator->viewStart(), c.wantStart);
        EXPECT_EQ(coordinator->viewEnd(), c.wantStart + 9999);
        EXPECT_EQ(dialog->controlText(res::kViewStart), std::to_string(c.wantStart));
        EXPECT_EQ(lineColumns(stripAt(0)).size(), size_t(WaveNav::kPlayLineWidth));
    }
    // Past the file's end there is no line, and the view stays.
    EXPECT_EQ(send(em::kSetPlayPosition, 48000), 0);
    EXPECT_EQ(coordinator->viewStart(), 2000);
    EXPECT_TRUE(lineColumns(stripAt(0)).empty());
}

}  // namespace
