// trhost shows a file as a user asks for it: one strip per channel in
// channel order, the range of --view and the selection of --select; and it
// refuses, in one line, what the views cannot show.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "support/ChannelColours.h"
#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempDir;

namespace {

ProcessResult trhost(std::vector<std::string> args) {
    args.insert(args.begin(), TRWRITER_HOST_PATH);
    return runProcess(args, {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS=", "TRWRITER_TRACE="},
                      60);
}

// The editor's strips lie between these rows (the dialog's default size).
constexpr int kWaveTop = 155, kWaveBottom = 545;
constexpr int kWorkLeft = 45, kWorkRight = 794;  // an only strip's work area

// A strip's curve (fill or outline) in a file of one or two channels, on
// the default (dark) scheme.
bool isCurve(QRgb p) {
    auto is = [p](uint32_t word) {
        return p == qRgb(int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF));
    };
    for (int n = 1; n <= 2; ++n)
        for (int k = 0; k < n; ++k) {
            const trw::ChannelColours c = trw::channelColours(k, n, true);
            if (is(c.curve) || is(c.lightEdge)) return true;
        }
    return false;
}

int curvePixels(const QImage& im, int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < im.width(); ++x) n += isCurve(im.pixel(x, y));
    return n;
}

// Rows between top and bottom that the curve reaches, right of the box with
// the channel's number at the work area's top left.
int curveRows(const QImage& im, int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        bool any = false;
        for (int x = kWorkLeft + 16; x < kWorkRight && !any; ++x) any = isCurve(im.pixel(x, y));
        n += any;
    }
    return n;
}

// Background under the translucent selection: 180/255 of its colour.
bool isSelectionOnBlack(QRgb p) {
    return std::abs(qRed(p) - 14) <= 1 && std::abs(qGreen(p) - 70) <= 1 &&
           std::abs(qBlue(p) - 56) <= 1;
}

QImage shot(const TempDir& dir, const std::string& file, std::vector<std::string> extra = {}) {
    const std::string png = dir.file("shot.png");
    std::vector<std::string> args = {"--open", file, "--screenshot", png};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessResult r = trhost(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return QImage(QString::fromStdString(png));
}

TEST(TrhostView, EachChannelInItsOwnStripInChannelOrder) {
    TempDir dir;
    auto loud = [](int k) { return int16_t(30000 * std::sin(k * 0.05)); };
    auto quiet = [](int k) { return int16_t(100 * std::sin(k * 0.05)); };
    fixtures::writeWav16(dir.file("a.wav"), 2, 8000, 600,
                         [&](int c, int k) { return c == 0 ? loud(k) : quiet(k); });
    fixtures::writeWav16(dir.file("b.wav"), 2, 8000, 600,
                         [&](int c, int k) { return c == 0 ? quiet(k) : loud(k); });
    // Two strips share 390 rows: the first takes 179 of them.
    const int middle = kWaveTop + 180;
    for (const char* name : {"a.wav", "b.wav"}) {
        const QImage im = shot(dir, dir.file(name));
        ASSERT_FALSE(im.isNull());
        // The loud channel's curve spans its strip; the quiet one is a line.
        const int upper = curveRows(im, kWaveTop, middle);
        const int lower = curveRows(im, middle, kWaveBottom);
        if (name[0] == 'a') {
            EXPECT_GT(upper, 100) << name;
            EXPECT_LE(lower, 3) << name;
        } else {
            EXPECT_GT(lower, 100) << name;
            EXPECT_LE(upper, 3) << name;
        }
    }
}

TEST(TrhostView, ViewAndSelectShowTheRangeAsked) {
    TempDir dir;
    // Silence, then a loud tone: the view tells the two halves apart.
    fixtures::writeWav16(dir.file("t.wav"), 1, 8000, 2000, [](int, int k) {
        return int16_t(k < 1000 ? 0 : 20000 * std::sin(k * 0.3));
    });
    const QImage silent = shot(dir, dir.file("t.wav"), {"--view", "0:999"});
    const QImage loud = shot(dir, dir.file("t.wav"), {"--view", "1000:1999"});
    EXPECT_GT(curvePixels(loud, kWaveTop, kWaveBottom - 40),
              20 * curvePixels(silent, kWaveTop, kWaveBottom - 40) + 1000);

    const QImage sel = shot(dir, dir.file("t.wav"), {"--view", "0:999", "--select", "200:500"});
    const double px = double(kWorkRight - kWorkLeft) / 999;
    const int xs = kWorkLeft + int(px * 200), xe = kWorkLeft + int(px * 500);
    int inside = 0, outside = 0;
    for (int y = kWaveTop + 20; y < kWaveTop + 60; ++y)
        for (int x = kWorkLeft + 2; x < kWorkRight - 2; ++x) {
            const bool blended = isSelectionOnBlack(sel.pixel(x, y));
            if (x > xs + 2 && x < xe - 2)
                inside += sel.pixel(x, y) == qRgb(0, 0, 0);
            else if (x < xs - 2 || x > xe + 2)
                outside += blended;
        }
    EXPECT_EQ(inside, 0) << "background of the selection left unblended";
    EXPECT_EQ(outside, 0) << "blended columns outside the selection";
}

// The "Scan view" caption's red, left of the legend at the spectrum's top.
int captionPixels(const QImage& im) {
    int n = 0;
    for (int y = 5; y < 25; ++y)
        for (int x = 400; x < 810; ++x) {
            const QRgb p = im.pixel(x, y);
            n += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
        }
    return n;
}

TEST(TrhostView, ScanShowsTheMeanSpectrumOfTheSelection) {
    TempDir dir;
    fixtures::writeWav16(dir.file("t.wav"), 2, 8000, 20000,
                         [](int c, int k) { return int16_t(12000 * std::sin(k * (0.2 + c))); });
    const QImage plain = shot(dir, dir.file("t.wav"), {"--select", "1000:9000"});
    const QImage scanned = shot(dir, dir.file("t.wav"), {"--select", "1000:9000", "--scan"});
    EXPECT_EQ(captionPixels(plain), 0);
    EXPECT_GT(captionPixels(scanned), 10);
}

TEST(TrhostView, RangesTheViewsCannotShowAreRefusedInOneLine) {
    TempDir dir;
    fixtures::writeWav16(dir.file("t.wav"), 1, 8000, 500, [](int, int k) { return int16_t(k); });
    const std::string file = dir.file("t.wav");
    // The range a fresh open shows already is shown, not refused.
    EXPECT_EQ(trhost({"--open", file, "--view", "0:499", "--select", "10:20", "--screenshot",
                      dir.file("ok.png")})
                  .exitCode,
              0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* words;
    } cases[] = {
        {{"--view", "0:10", "--open", file}, 1, "--view 0:10 refused"},
        {{"--view", "100:900", "--open", file}, 1, "--view 100:900 refused"},
        {{"--select", "100:900", "--open", file}, 1, "--select 100:900 refused"},
        {{"--select", "600:700", "--open", file}, 1, "--select 600:700 refused"},
        {{"--view", "9:5", "--open", file}, 2, "--view takes START:END"},
        {{"--select", "x", "--open", file}, 2, "--select takes START:END"},
        {{"--view", "0:100"}, 2, "--view needs --open"},
        {{"--open", file, "--scan"}, 2, "--scan needs --select"},
        {{"--open", file, "--select", "7:7", "--scan"}, 1, "--scan of frames 7:7 did not run"},
        {{"--select", "0:100", "--record", dir.file("r.wav"), "--fast"},
         2,
         "--select needs --open"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--screenshot");
        args.push_back(dir.file("x.png"));
        const ProcessResult r = trhost(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.words << "\n" << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    }
}

}  // namespace
