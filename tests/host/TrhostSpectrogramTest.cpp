// trhost spectrogram as a user runs it: the CSV's levels against numpy's
// transform of the same frames, the picture's size and where a tone lies in
// it, and refusals in one line.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <fstream>
#include <sstream>

#include "spectrum/Spectrogram.h"
#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempDir;

namespace {

// Runs the host program's spectrogram command as a child process and judges it by its exit code,
// its stderr and the file it writes. The level test generates a stereo WAV, has the command and a
// Python script analyse the same range, and compares the two tables row by row. The picture test
// turns pixels back into colour map indexes at places worked out from a frame and a frequency. The
// refusal test pairs arguments with an exit code and a phrase. Each test builds its input in a
// temporary folder, so they share only the constants and helpers here.
constexpr int kRate = 8000, kFrames = 12000;

// The arguments come in by value, so putting the program and subcommand in front leaves the
// caller's case table unchanged. Qt's offscreen platform lets the command draw without a display.
ProcessResult trhost(std::vector<std::string> args) {
    args.insert(args.begin(), {TRWRITER_HOST_PATH, "spectrogram"});
    return runProcess(args, {"QT_QPA_PLATFORM=offscreen", "TRWRITER_TRACE="}, 60);
}

using Table = std::vector<std::vector<double>>;

// Header cells are appended as text, because the first is a word and the rest are frequencies;
// later lines must be numeric, as std::stod throws on anything else. A file that cannot be opened
// gives no header and no rows, which the caller's size check catches.
Table readCsv(const std::string& path, std::vector<std::string>* header) {
    std::ifstream in(path);
    Table rows;
    std::string line, cell;
    std::getline(in, line);
    std::stringstream h(line);
    while (std::getline(h, cell, ',')) header->push_back(cell);
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::stringstream s(line);
        while (std::getline(s, cell, ',')) row.push_back(std::stod(cell));
        rows.push_back(row);
    }
    return rows;
}

// numpy's levels of each analysis frame: frames from S a hop apart while
// they end at or before E (E cut to the data; one frame, zero past E, when
// fewer than N are selected), the symmetric window, the real transform's
// magnitudes in dB against N x 32768. First column: the frame's start.
const char* kNumpy = R"(
import sys, wave, numpy as np
path, out, n, s, e, overlap, c, kind = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6]), int(sys.argv[7]), sys.argv[8]
w = wave.open(path)
ch = w.getnchannels()
x = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').reshape(-1, ch).astype(float)[:, c]
e = min(e, len(x) - 1)
hop = int(n * (1 - overlap))
starts = list(range(s, e - n + 2, hop)) or [s]
m = np.arange(n) / (n - 1)
win = {'hann': 0.5 - 0.5 * np.cos(2 * np.pi * m), 'none': np.ones(n),
       'blackman': 0.42 - 0.5 * np.cos(2 * np.pi * m) + 0.08 * np.cos(4 * np.pi * m)}[kind]
rows = []
for pos in starts:
    seg = np.zeros(n)
    part = x[pos:min(pos + n, e + 1)]
    seg[:len(part)] = part
    level = 20 * np.log10(np.abs(np.fft.rfft(seg * win)) + 1e-100) - 20 * np.log10(n * 32768)
    rows.append(np.concatenate(([pos], level)))
np.savetxt(out, np.array(rows), delimiter=',')
)";

// Runs the script above on the same WAV and returns its table, laid out like the command's CSV:
// frame start, then one level per bin. The function returns a value, so it can only use EXPECT,
// not ASSERT; if Python fails, the caller's row count check stops the case.
Table numpyLevels(const std::string& wav, int n, int64_t s, int64_t e, int overlap, int channel,
                  const char* window, TempDir& dir) {
    const std::string script = dir.file("levels.py"), out = dir.file("numpy.csv");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(script) << kNumpy;
    // The overlap goes over as a fraction. 25, 50 and 75 % are exact in binary, so the script's
    // hop is exact too: 128 points at 25 % give int(128 * 0.75) = 96.
    const ProcessResult r = runProcess(
        {"/usr/bin/python3", script, wav, out, std::to_string(n), std::to_string(s),
         std::to_string(e), std::to_string(overlap / 100.0), std::to_string(channel), window});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Table rows;
    std::ifstream in(out);
    std::string line, cell;
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::stringstream ss(line);
        while (std::getline(ss, cell, ',')) row.push_back(std::stod(cell));
        rows.push_back(row);
    }
    return rows;
}

// Channel 0 a tone that sweeps in steps, channel 1 a tone from frame 4000
// to 8000 and a click at 10000.
void writeFile(const std::string& path) {
    // k / 1500 is integer division, so channel 0 holds each pitch for 1500 frames: 300 Hz first,
    // 500 Hz from frame 1500, and 1700 Hz from frame 10500 to the end.
    fixtures::writeWav16(path, 2, kRate, kFrames, [](int c, int k) {
        if (c == 0)
            return int16_t(
                std::lround(12000 * std::sin(2 * M_PI * (300 + 200 * (k / 1500)) * k / kRate)));
        // The click must lie outside the tone's frames, 4000 to 7999, so that it stands alone in
        // silence.
        if (k == 10000) return int16_t(30000);
        return int16_t(k >= 4000 && k < 8000
                           ? std::lround(16000 * std::sin(2 * M_PI * 1500.0 * k / kRate))
                           : 0);
    });
}

// The cases differ in how the frames fall. The first steps by 128 up to start 11648, giving 92
// rows. The third is cut to 11999 and steps by 96, giving 10 rows. The last selects 501 frames for
// a 1024-point transform, so it gives one row whose other 523 samples are zero.
TEST(TrhostSpectrogram, EachCsvRowIsAFramesLevelsAsNumpyHasThem) {
    struct Case {
        const char* what;
        int channel, n, overlap;
        const char* window;
        int64_t start, end;
    } cases[] = {
        {"the whole file", 0, 256, 50, "hann", 0, kFrames - 1},
        {"channel 1 from an odd frame, 75 %", 1, 512, 75, "blackman", 1234, 9999},
        {"past the end is cut, no window", 1, 128, 25, "none", 11000, 99999},
        {"fewer frames than N: one frame, zero past END", 0, 1024, 50, "hann", 3000, 3500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string wav = dir.file("s.wav"), csv = dir.file("out.csv");
        writeFile(wav);
        const ProcessResult r =
            trhost({wav, "--range", std::to_string(c.start) + ":" + std::to_string(c.end),
                    "--channel", std::to_string(c.channel), "--fft", std::to_string(c.n),
                    "--overlap", std::to_string(c.overlap), "--window", c.window, "--csv", csv});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // A successful run reports exactly one line on stderr as well.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        std::vector<std::string> header;
        const Table ours = readCsv(csv, &header);
        // N / 2 + 1 bins, from 0 Hz to half the rate, plus the frame column: 130 cells for N =
        // 256, where bin 1 is headed 31.25.
        ASSERT_EQ(header.size(), size_t(c.n / 2 + 2));
        EXPECT_EQ(header[0], "frame");
        for (int k = 0; k <= c.n / 2; ++k)
            EXPECT_NEAR(std::stod(header[size_t(k + 1)]), double(k) * kRate / c.n, 1e-6);
        const Table theirs =
            numpyLevels(wav, c.n, c.start, c.end, c.overlap, c.channel, c.window, dir);
        // Must stop the case on a mismatch, since the loop indexes both tables with the same i.
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            ASSERT_EQ(ours[i].size(), theirs[i].size());
            EXPECT_EQ(ours[i][0], theirs[i][0]) << "row " << i;
            // Starts at 1 to skip the frame column, which was compared exactly. Silence comes out
            // of the script near -2000 dB, because it adds 1e-100 before the logarithm, so the
            // threshold leaves such bins uncompared.
            for (size_t k = 1; k < ours[i].size(); ++k)
                // Where the bin holds more than rounding noise.
                if (theirs[i][k] > -250)
                    EXPECT_NEAR(ours[i][k], theirs[i][k], 2e-4) << i << " " << k;
        }
    }
}

// The picture is WxH; the tone of channel 1 lies in its columns and row,
// silence around it on the colour map's darkest entry.
TEST(TrhostSpectrogram, ThePictureShowsTheToneWhereItIs) {
    TempDir dir;
    const std::string wav = dir.file("s.wav"), png = dir.file("s.png");
    writeFile(wav);
    const ProcessResult r = trhost({wav, "--range", "0:11999", "--channel", "1", "--fft", "256",
                                    "--size", "300x128", "--png", png});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("wrote " + png + " (300x128, channel 1, frames 0 to 11999)"),
              std::string::npos)
        << r.err;
    QImage image(QString::fromStdString(png));
    // An image that failed to load has width 0 and stops here, before any pixel is read.
    ASSERT_EQ(image.width(), 300);
    ASSERT_EQ(image.height(), 128);
    // Gives the index of the colour map entry that equals the pixel exactly, or -1 if none does.
    // PNG is lossless, so no tolerance is needed.
    const auto entry = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        for (size_t k = 0; k < trw::kViridis.size(); ++k)
            if (qRed(p) == trw::kViridis[k][0] && qGreen(p) == trw::kViridis[k][1] &&
                qBlue(p) == trw::kViridis[k][2])
                return int(k);
        return -1;
    };
    // Row 0 is the top and holds the highest frequencies, so the row is counted back from the
    // bottom: 1500 of 4000 Hz is 48 rows up, which is row 79.
    const int toneRow = 128 - 1 - int(1500.0 / 4000 * 128);  // rows from the top
    // Each column stands for 40 frames: frame 6000, midway through the tone, is column 150, and
    // frame 2000, in the silence before it, is column 50.
    const int inTone = int(6000.0 / 12000 * 300), before = int(2000.0 / 12000 * 300);
    EXPECT_GT(entry(inTone, toneRow), 200);
    EXPECT_EQ(entry(before, toneRow), 0);
    // Row 10 lies near 3650 Hz, far above the 1500 Hz tone, so it must stay dark while the tone
    // sounds.
    EXPECT_LT(entry(inTone, 10), 60);
    // The click lights every row of its column.
    const int click = int(10000.0 / 12000 * 300);
    // The click at frame 10000 belongs to column 250. The brightest of five columns is taken,
    // because the level depends on where the click falls within a frame's window.
    int lit = 0;
    for (int dx = -2; dx <= 2; ++dx) lit = std::max(lit, entry(click + dx, 10));
    EXPECT_GT(lit, 100);
}

// The input has 500 frames and two channels, which the expected messages quote. Channel 2 is
// refused with 1, against this file, but 8 and -1 with 2, as option values. The phrase is a
// std::string because the last case builds it from the folder's path.
TEST(TrhostSpectrogram, WhatItCannotDoIsRefusedInOneLine) {
    TempDir dir;
    fixtures::writeWav16(dir.file("t.wav"), 2, kRate, 500, [](int, int k) { return int16_t(k); });
    const std::string t = dir.file("t.wav"), out = dir.file("o.png");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string words;
    } cases[] = {
        {{dir.file("missing.wav"), "--range", "0:10", "--png", out},
         1,
         "No such file or directory"},
        {{dir.path().string(), "--range", "0:10", "--png", out}, 1, "not a regular file"},
        {{t, "--png", out}, 2, "needs --range"},
        {{t, "--range", "9:1", "--png", out}, 2, "--range takes START:END"},
        {{t, "--range", "10:10", "--png", out}, 2, "--range 10:10 is empty"},
        {{t, "--range", "499:600", "--png", out},
         1,
         "holds no frames of the file (its frames are 0 to 499)"},
        {{t, "--range", "0:10"}, 2, "needs one of --png OUT and --csv OUT"},
        {{t, "--range", "0:10", "--png", out, "--csv", out},
         2,
         "needs one of --png OUT and --csv OUT"},
        {{t, "--range", "0:10", "--channel", "2", "--png", out},
         1,
         "--channel 2: the file has channels 0 to 1"},
        {{t, "--range", "0:10", "--channel", "8", "--png", out},
         2,
         "--channel takes a channel number"},
        {{t, "--range", "0:10", "--channel", "-1", "--png", out},
         2,
         "--channel takes a channel number"},
        {{t, "--range", "0:10", "--size", "0x100", "--png", out}, 2, "--size takes WIDTHxHEIGHT"},
        {{t, "--range", "0:10", "--size", "640", "--png", out}, 2, "--size takes WIDTHxHEIGHT"},
        {{t, "--range", "0:10", "--size", "100x8193", "--png", out},
         2,
         "--size takes WIDTHxHEIGHT"},
        {{t, "--range", "0:10", "--size", "axb", "--png", out}, 2, "--size takes WIDTHxHEIGHT"},
        {{t, "--range", "0:10", "--fft", "1000", "--png", out}, 2, "--fft takes a power of two"},
        {{t, "--range", "0:10", "--overlap", "60", "--png", out},
         2,
         "--overlap takes 25, 50 or 75"},
        {{t, "--range", "0:10", "--window", "kaiser", "--png", out}, 2, "--window takes"},
        {{t, "--range", "0:10", "--channels", "2", "--png", out}, 2, "for headerless files"},
        {{t, "--range", "0:10", "--png", dir.file("no/such/o.png")}, 1, "cannot create"},
        {{t, "--range", "0:10", "--csv", dir.file("no/such/o.csv")}, 1, "cannot create"},
        {{t, "--range", "0:10", "--png", dir.path().string()},
         1,
         dir.path().string() + " is not a regular file (a folder)"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = trhost(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.words << "\n" << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        // One newline means the message comes alone, with no usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
