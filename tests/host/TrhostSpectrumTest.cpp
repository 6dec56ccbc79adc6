// trhost spectrum as a user runs it: the mean spectrum of every channel of a
// generated two-tone file, checked against numpy's transform of the frames
// the range selects, and refusals in one line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempDir;

namespace {

// Checks the host program's spectrum command from outside, by its exit code, stderr and CSV.
// Generated tones go into a WAV file, the command averages the selected frames into one level per
// bin and channel, and a Python script computes the same from the same file for comparison. Two
// further tests compare the command with itself, across sample widths and thread counts, where the
// CSV text must be identical. The last pairs arguments it must refuse with an exit code and a
// phrase. The tone frequencies are chosen to fall exactly on bins, which the peak check relies on.
constexpr int kRate = 8000, kFrames = 16000, kN = 1024;

// Prepends the program and subcommand to its own copy of the arguments, so the tables of cases can
// be passed straight in. The offscreen platform spares Qt the need for a display.
ProcessResult trhost(std::vector<std::string> args) {
    args.insert(args.begin(), {TRWRITER_HOST_PATH, "spectrum"});
    return runProcess(args, {"QT_QPA_PLATFORM=offscreen", "TRWRITER_TRACE="}, 60);
}

using Table = std::vector<std::vector<double>>;

// Keeps the header as one string, since the test compares it whole. A missing file leaves the
// header empty and returns no rows, so the checks after it fail rather than pass on nothing.
Table readCsv(const std::string& path, std::string* header) {
    std::ifstream in(path);
    Table rows;
    std::string line;
    std::getline(in, *header);
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, ',')) row.push_back(std::stod(cell));
        rows.push_back(row);
    }
    return rows;
}

// The frames the scan should take, computed by numpy: frames start at S and
// step by the hop while they end at or before E (E cut to the data; one
// frame, zero past E, when fewer than N are selected), the symmetric Hann
// window, numpy's real transform, the mean magnitude over those frames, in
// dB. Python's wave module reads the data chunk alone.
const char* kNumpy = R"(
import sys, wave, numpy as np
path, out, n, s, e, overlap = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6])
w = wave.open(path)
ch = w.getnchannels()
x = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').reshape(-1, ch).astype(float)
e = min(e, len(x) - 1)
hop = int(n * (1 - overlap))
starts = list(range(s, e - n + 2, hop)) or [s]
win = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n) / (n - 1))
rows = []
for c in range(ch):
    acc = np.zeros(n // 2 + 1)
    for pos in starts:
        seg = np.zeros(n)
        part = x[pos:min(pos + n, e + 1), c]
        seg[:len(part)] = part
        acc += np.abs(np.fft.rfft(seg * win))
    acc /= len(starts)
    rows.append(20 * np.log10(acc + 1e-100) - 20 * np.log10(n * 32768))
np.savetxt(out, np.array(rows).T, delimiter=',')
)";

// Two tones, one per channel; the second channel's starts at toneFrom.
void writeTones(const std::string& path, int64_t toneFrom, bool listAfter) {
    // Samples are interleaved, channel 0 then channel 1 for each k. Before toneFrom channel 1 is
    // exact zeros, so a toneFrom beyond the scanned range makes that channel silent.
    fixtures::WavLayout w;
    w.channels = 2;
    w.rate = kRate;
    for (int k = 0; k < kFrames; ++k)
        for (int c = 0; c < 2; ++c) {
            const double f = c == 0 ? 1000 : 3000;
            const double v = c == 1 && k < toneFrom
                                 ? 0
                                 : (c == 0 ? 20000 : 15000) * std::sin(2 * M_PI * f * k / kRate);
            // The cast cuts the fraction off, and going through uint16_t keeps the two's
            // complement bits for the little-endian write.
            fixtures::putLe(w.data, uint16_t(int16_t(v)), 2);
        }
    // Read as samples, these bytes would be a loud constant, 0x7F7F or 32639, so a scan that ran
    // past the data chunk would show it. The length is even, so the chunk needs no pad byte.
    if (listAfter) w.after.push_back({"LIST", std::vector<uint8_t>(5000, 0x7F)});
    fixtures::writeWavLayout(path, w);
}

// Each case aims at one edge. The third selects 2000 frames for 4096 points, leaving 2096 zeros.
// The fourth has a tone starting just after END, which would show if the zero fill used file
// samples instead; channel 1 is then silent and has no peak to check. The fifth cuts END to 15999
// and so has 1000 frames for 1024 points: the last 24 must be zeros, not LIST bytes.
TEST(TrhostSpectrum, EachChannelIsTheMeanOfTheSelectedFramesAsNumpyHasIt) {
    struct Case {
        const char* what;
        int64_t toneFrom;  // channel 1's tone
        bool listAfter;
        int n, overlap;
        int64_t start, end;
        bool peaks;  // each channel peaks at its tone
    } cases[] = {
        {"the whole file", 0, false, kN, 50, 0, kFrames - 1, true},
        {"75 % from the middle", 0, false, kN, 75, 1234, 9999, true},
        {"fewer frames than N: one frame, zero past END", 0, false, 4096, 50, 5000, 6999, true},
        {"a tone only after END", 10001, false, 32768, 50, 0, 9999, false},
        {"a LIST chunk after the data", 0, true, kN, 50, 15000, 99999, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string wav = dir.file("tones.wav");
        writeTones(wav, c.toneFrom, c.listAfter);
        const std::string csv = dir.file("out.csv");
        const std::string range = std::to_string(c.start) + ":" + std::to_string(c.end);
        const ProcessResult r =
            trhost({wav, "--range", range, "--fft", std::to_string(c.n), "--window", "hann",
                    "--overlap", std::to_string(c.overlap), "--csv", csv});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string header;
        const Table ours = readCsv(csv, &header);
        EXPECT_EQ(header, "frequency_hz,channel_0_db,channel_1_db");
        // Rows are bins here, not frames: 513 for N = 1024. The check must stop the case, because
        // the peak search reads the first row.
        ASSERT_EQ(ours.size(), size_t(c.n / 2 + 1));
        for (int ch = 0; ch < 2 && c.peaks; ++ch) {
            size_t best = 0;
            for (size_t k = 0; k < ours.size(); ++k)
                if (ours[k][size_t(ch) + 1] > ours[best][size_t(ch) + 1]) best = k;
            // Exact equality holds because the tones sit on bins: 1000 Hz is bin N / 8 and 3000 Hz
            // is bin 3N / 8, so 128 and 384 for N = 1024.
            EXPECT_DOUBLE_EQ(ours[best][0], ch == 0 ? 1000.0 : 3000.0) << "channel " << ch;
        }

        const std::string script = dir.file("check.py"), theirs = dir.file("numpy.csv");
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before Python starts.
        std::ofstream(script) << kNumpy;
        const ProcessResult py = runProcess(
            {"/usr/bin/python3", script, wav, theirs, std::to_string(c.n), std::to_string(c.start),
             std::to_string(c.end), std::to_string(c.overlap / 100.0)},
            {}, 60);
        ASSERT_EQ(py.exitCode, 0) << py.err;
        std::ifstream in(theirs);
        std::string line;
        // k counts the bins read from numpy's table, and compared counts the levels really held
        // against each other, over both channels.
        size_t k = 0, compared = 0;
        while (std::getline(in, line) && k < ours.size()) {
            std::stringstream s(line);
            std::string cell;
            // The script writes no frequency column, so its column ch matches column ch + 1 of the
            // command's table.
            for (size_t ch = 0; std::getline(s, cell, ','); ++ch) {
                const double level = std::stod(cell);
                // At the floor the two may differ widely, since numpy gives about -2000 dB for
                // silence and rounding noise varies. There the command only has to stay below -200
                // dB.
                if (level < -250) {
                    // The floor: rounding noise only, or silence.
                    EXPECT_LT(ours[k][ch + 1], -200) << "bin " << k << " channel " << ch;
                    continue;
                }
                EXPECT_NEAR(ours[k][ch + 1], level, 0.01) << "bin " << k << " channel " << ch;
                ++compared;
            }
            ++k;
        }
        // Catches a numpy table that ends early, which would leave the later bins unchecked.
        EXPECT_EQ(k, ours.size());
        // Guards against a case passing through the floor branch alone. The limit is half of one
        // channel's bins, 256 for N = 1024, so the case with a silent channel 1 can still meet it.
        EXPECT_GT(compared, size_t(c.n / 2 + 1) / 2) << "most bins lie above the floor";
    }
}

// The 16-bit tones stored as 24-bit samples (each value shifted up by 8
// bits): the 24-bit file reads on the 16-bit scale, so its CSV is the 16-bit
// file's, digit for digit; plain and extensible headers alike.
TEST(TrhostSpectrum, A24BitFileReadsOnThe16BitScale) {
    TempDir dir;
    const std::string wav16 = dir.file("tones.wav");
    // No LIST chunk here: the copy below takes everything after the header as samples.
    writeTones(wav16, 0, false);
    const std::vector<uint8_t> b = fixtures::readFile(wav16);
    for (const int subFormat : {0, 1}) {
        SCOPED_TRACE(subFormat ? "extensible" : "plain");
        fixtures::WavLayout w;
        w.channels = 2;
        w.rate = kRate;
        w.bits = 24;
        w.subFormat = subFormat;
        // An extensible format chunk is 40 bytes long, a plain PCM one 16.
        w.fmtBytes = subFormat ? 40 : 16;
        // Skips the 44 bytes of a plain WAV header, then puts a zero low byte before each pair.
        // The sample 0x1234, stored as 34 12, becomes 00 34 12, which is 0x123400.
        for (size_t i = 44; i + 1 < b.size(); i += 2)
            w.data.insert(w.data.end(), {0, b[i], b[i + 1]});
        const std::string wav24 = dir.file("tones24.wav");
        fixtures::writeWavLayout(wav24, w);
        std::string csv[2];
        for (int i = 0; i < 2; ++i) {
            const std::string out = dir.file("out" + std::to_string(i) + ".csv");
            const ProcessResult r = trhost({i ? wav24 : wav16, "--range", "100:9000", "--fft",
                                            "2048", "--window", "hann", "--csv", out});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::vector<uint8_t> text = fixtures::readFile(out);
            csv[i].assign(text.begin(), text.end());
        }
        // Two empty files would be equal too, so the text must first be shown to hold something.
        EXPECT_GT(csv[0].size(), 1000u);
        EXPECT_EQ(csv[1], csv[0]);
    }
}

// Floating point sums depend on the order of addition, so identical text requires that splitting
// the work among threads does not change the printed result. The single-thread run comes first and
// is the reference for 2 and 7.
TEST(TrhostSpectrum, AnyThreadCountWritesTheSameCsv) {
    TempDir dir;
    const std::string wav = dir.file("tones.wav");
    writeTones(wav, 5000, false);
    std::string first;
    for (const char* threads : {"1", "2", "7"}) {
        const std::string csv = dir.file(std::string("t") + threads + ".csv");
        const ProcessResult r = trhost({wav, "--range", "13:15000", "--fft", "256", "--threads",
                                        threads, "--quiet", "--csv", csv});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::ifstream in(csv);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // Also makes sure that first is filled by the first pass, so its being empty marks only
        // that pass.
        ASSERT_GT(text.size(), 1000u);
        if (first.empty()) first = text;
        EXPECT_EQ(text, first) << threads;
    }
}

// The file is mono with frames 0 to 499, the numbers the range messages quote. A reversed or empty
// range is refused with 2, as wrong in itself; 700:900 is well formed but lies beyond this file,
// so it is refused with 1. For --threads, zero, a negative and an excessive count are each tried.
TEST(TrhostSpectrum, WhatItCannotDoIsRefusedInOneLine) {
    TempDir dir;
    fixtures::writeWav16(dir.file("t.wav"), 1, kRate, 500, [](int, int k) { return int16_t(k); });
    const std::string t = dir.file("t.wav");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* words;
    } cases[] = {
        {{dir.file("missing.wav"), "--range", "0:10"}, 1, "No such file or directory"},
        {{dir.path().string(), "--range", "0:10"}, 1, "not a regular file"},
        {{t}, 2, "needs --range"},
        {{t, "--range", "9:1"}, 2, "--range takes START:END"},
        {{t, "--range", "0:10", "--fft", "1000"}, 2, "--fft takes a power of two"},
        {{t, "--range", "0:10", "--window", "kaiser"}, 2, "--window takes"},
        {{t, "--range", "0:10", "--overlap", "60"}, 2, "--overlap takes 25, 50 or 75"},
        {{t, "--range", "0:10", "--channels", "2"}, 2, "for headerless files"},
        {{t, "--range", "0:10", "--threads", "0"}, 2, "--threads takes a whole number from 1"},
        {{t, "--range", "0:10", "--threads", "-2"}, 2, "--threads takes a whole number from 1"},
        {{t, "--range", "0:10", "--threads", "100000"}, 2, "--threads takes a whole number"},
        {{t, "--range", "0:10", "--csv", dir.file("no/such/out.csv")}, 1, "cannot create"},
        // Ranges with no frames of the file (0 .. 499) to scan.
        {{t, "--range", "10:10"}, 2, "--range 10:10 is empty: START must be below END"},
        {{t, "--range", "499:600"},
         1,
         "--range 499:600 holds no frames of the file (its frames are 0 to 499)"},
        {{t, "--range", "700:900"}, 1, "holds no frames of the file"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = trhost(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.words << "\n" << r.err;
        // Only a part of the message is matched, so its other wording may change; the exit code
        // and the single line are checked separately.
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
