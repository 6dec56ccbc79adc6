// trhost spectrum as a user runs it: the mean spectrum of every channel of a
// generated two-tone file, checked against numpy's transform of the same
// frames, and refusals in one line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempDir;

namespace {

constexpr int kRate = 8000, kFrames = 16000, kN = 1024;

ProcessResult trhost(std::vector<std::string> args) {
    args.insert(args.begin(), {TRWRITER_HOST_PATH, "spectrum"});
    return runProcess(args, {"QT_QPA_PLATFORM=offscreen", "TRWRITER_TRACE="}, 60);
}

using Table = std::vector<std::vector<double>>;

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

// The same segments (hop N/2; the first one cut short by the end of the
// data, zero-padded, is the last), the symmetric Hann window, numpy's real
// transform, the mean magnitude over the range's segment count, in dB.
const char* kNumpy = R"(
import sys, wave, numpy as np
path, out, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
w = wave.open(path)
ch = w.getnchannels()
x = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').reshape(-1, ch).astype(float)
s, e, hop = 0, len(x) - 1, n // 2
count = int(np.ceil((e - s) / (n / 2)))
win = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n) / (n - 1))
rows = []
for c in range(ch):
    acc = np.zeros(n // 2 + 1)
    for pos in range(s, e, hop):
        seg = np.zeros(n)
        part = x[pos:pos + n, c]
        seg[:len(part)] = part
        acc += np.abs(np.fft.rfft(seg * win)) / count
        if len(part) < n:
            break
    rows.append(20 * np.log10(acc + 1e-100) - 20 * np.log10(n * 32768))
np.savetxt(out, np.array(rows).T, delimiter=',')
)";

TEST(TrhostSpectrum, EachChannelPeaksAtItsToneAndAgreesWithNumpy) {
    TempDir dir;
    const std::string wav = dir.file("tones.wav");
    fixtures::writeWav16(wav, 2, kRate, kFrames, [](int c, int k) {
        const double f = c == 0 ? 1000 : 3000;
        return int16_t((c == 0 ? 20000 : 15000) * std::sin(2 * M_PI * f * k / kRate));
    });
    const std::string csv = dir.file("out.csv");
    const ProcessResult r = trhost({wav, "--range", "0:15999", "--fft", std::to_string(kN),
                                    "--window", "hann", "--overlap", "50", "--csv", csv});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string header;
    const Table ours = readCsv(csv, &header);
    EXPECT_EQ(header, "frequency_hz,channel_0_db,channel_1_db");
    ASSERT_EQ(ours.size(), size_t(kN / 2 + 1));
    for (int c = 0; c < 2; ++c) {
        size_t best = 0;
        for (size_t k = 0; k < ours.size(); ++k)
            if (ours[k][size_t(c) + 1] > ours[best][size_t(c) + 1]) best = k;
        EXPECT_DOUBLE_EQ(ours[best][0], c == 0 ? 1000.0 : 3000.0) << "channel " << c;
    }

    const std::string script = dir.file("check.py"), theirs = dir.file("numpy.csv");
    std::ofstream(script) << kNumpy;
    const ProcessResult py =
        runProcess({"/usr/bin/python3", script, wav, theirs, std::to_string(kN)}, {}, 60);
    ASSERT_EQ(py.exitCode, 0) << py.err;
    std::ifstream in(theirs);
    std::string line;
    size_t k = 0, compared = 0;
    while (std::getline(in, line) && k < ours.size()) {
        std::stringstream s(line);
        std::string cell;
        for (size_t c = 0; std::getline(s, cell, ','); ++c) {
            const double level = std::stod(cell);
            if (level < -250) continue;  // the floor: rounding noise only
            EXPECT_NEAR(ours[k][c + 1], level, 0.01) << "bin " << k << " channel " << c;
            ++compared;
        }
        ++k;
    }
    EXPECT_EQ(k, ours.size());
    EXPECT_GT(compared, size_t(kN / 2)) << "most bins lie above the floor";
}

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
        {{t, "--range", "0:10", "--csv", dir.file("no/such/out.csv")}, 1, "cannot create"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = trhost(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.words << "\n" << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
