// The README's main command without a display: scripts/demo.sh records the
// take, writes the editor's picture, the spectrum and the file's facts, and
// says where they are.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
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
    for (const char* name : {"editor.png", "spectrum.csv", "info.txt", "spectrogram.png"})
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

    // It is the spectrum of the picture: the editor's own window, FFT size
    // and overlap, as a project written from that editor stores them, over
    // the first second.
    const std::string take = out + "/take.wav", project = dir.file("editor.trh");
    std::ofstream(project).close();  // an empty file is a new project
    const auto shown = runProcess({TRWRITER_HOST_PATH, "--open", take, "--project", project,
                                   "--screenshot", dir.file("shown.png")},
                                  {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS="});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const std::string stored = readAll(project);
    ASSERT_GE(stored.size(), 275u);
    int32_t scan[3];  // window, FFT size, overlap: the stream's last 13 bytes less Append
    std::memcpy(scan, stored.data() + stored.size() - 13, sizeof scan);
    const char* const windows[] = {"none", "hamming", "hann", "bartlett", "blackman"};
    ASSERT_GE(scan[0], 0);
    ASSERT_LT(scan[0], 5);
    const std::string reference = dir.file("reference.csv");
    const auto spectrum =
        runProcess({TRWRITER_HOST_PATH, "spectrum", take, "--range", "0:47999", "--window",
                    windows[scan[0]], "--fft", std::to_string(scan[1]), "--overlap",
                    std::to_string(scan[2]), "--csv", reference, "--quiet"},
                   {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_EQ(spectrum.exitCode, 0) << spectrum.err;
    EXPECT_TRUE(readAll(out + "/spectrum.csv") == readAll(reference))
        << "the demo's CSV is not the scan of window " << windows[scan[0]] << ", FFT " << scan[1]
        << ", overlap " << scan[2] << " %";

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

    // The spectrogram of the last channel: its 1760 Hz tone is the
    // brightest row of the picture's middle column.
    QImage spectrogram(QString::fromStdString(out + "/spectrogram.png"));
    ASSERT_EQ(spectrogram.size(), QSize(1024, 512));
    int brightest = 0;
    for (int y = 1; y < 512; ++y)
        if (qGreen(spectrogram.pixel(512, y)) > qGreen(spectrogram.pixel(512, brightest)))
            brightest = y;
    EXPECT_NEAR(brightest, 511 - 1760.0 / 24000 * 512, 2);
}

}  // namespace
