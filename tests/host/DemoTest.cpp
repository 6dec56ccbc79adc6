// The README's main command without a display: scripts/demo.sh records the
// take, writes the editor's picture, the spectrum and the file's facts, and
// says where they are.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/ChannelColours.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

namespace {

using testing_support::runProcess;

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The strips' curve: one of the eight channels' colours on the default
// (dark) scheme, its fill or its outline.
bool curvePixel(QRgb p) {
    auto is = [p](uint32_t word) {
        return p == qRgb(int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF));
    };
    for (int k = 0; k < 8; ++k) {
        const trw::ChannelColours c = trw::channelColours(k, 8, true);
        if (is(c.curve) || is(c.lightEdge)) return true;
    }
    return false;
}

// A pixel of some channel's colour, neither grey nor black.
bool colouredPixel(QRgb p) {
    const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
    const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
    return hi - lo > 60;
}

TEST(Demo, HeadlessWritesPictureSpectrumAndInfo) {
    testing_support::TempDir dir;
    const std::string out = dir.file("demo");
    const auto r =
        runProcess({"/bin/bash", TRWRITER_SOURCE_DIR "/scripts/demo.sh"},
                   {"TRWRITER_BUILD_DIR=" TRWRITER_BINARY_DIR, "TRWRITER_DEMO_DIR=" + out,
                    "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
                   300);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* name : {"editor.png", "spectrum.csv", "info.txt"})
        EXPECT_NE(r.out.find(out + "/" + name), std::string::npos) << name << " not named:\n"
                                                                   << r.out;

    // Ten seconds of eight channels at 48 kHz, in whole 512-frame blocks.
    const std::string info = readAll(out + "/info.txt");
    EXPECT_NE(info.find("channels:      8"), std::string::npos) << info;
    EXPECT_NE(info.find("480256"), std::string::npos) << info;

    // A header row, then a row per bin of a 4096-point transform: the
    // frequency and one column per channel.
    std::ifstream csv(out + "/spectrum.csv");
    std::string line;
    int rows = 0, columns = 0;
    while (std::getline(csv, line)) {
        if (rows++ == 0) columns = int(std::count(line.begin(), line.end(), ',')) + 1;
    }
    EXPECT_EQ(columns, 9);
    EXPECT_EQ(rows, 1 + 4096 / 2 + 1);

    // The picture: eight strips of curve down the middle column, and the
    // channels' spectrum curves, in the same colours, above them (the
    // dialog's own size puts the strips below row 150).
    QImage picture(QString::fromStdString(out + "/editor.png"));
    ASSERT_FALSE(picture.isNull());
    const int x = picture.width() / 2;
    int strips = 0, run = 0, firstStrip = -1;
    for (int y = 150; y < picture.height(); ++y) {
        if (curvePixel(picture.pixel(x, y))) {
            if (++run == 8) {
                ++strips;
                if (firstStrip < 0) firstStrip = y - 7;
            }
        } else {
            run = 0;
        }
    }
    EXPECT_EQ(strips, 8);
    ASSERT_GT(firstStrip, 40);
    int coloured = 0;
    // Left of the legend, above the strips.
    for (int y = 20; y < firstStrip - 20; ++y)
        for (int xx = 40; xx < picture.width() * 3 / 4; ++xx)
            coloured += colouredPixel(picture.pixel(xx, y));
    EXPECT_GT(coloured, 300) << "no spectrum curves above the strips";
}

}  // namespace
