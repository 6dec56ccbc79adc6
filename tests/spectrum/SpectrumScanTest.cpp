// The scan job: totals, each channel's own cut, progress and the stop test;
// the channels of one file read together and shared out over threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "spectrum/FftEngine.h"
#include "spectrum/SpectrumScan.h"
#include "tests/TestSupport.h"
#include "tests/spectrum/SpectrumFixtures.h"

using namespace trw;
using namespace spectrum_fixtures;

namespace {

// Records what the scan reports; stops at one of the stop tests.
struct Recorded final : ScanReport {
    std::vector<int64_t> begins, reports;
    // No test number is negative, so -1 lets the scan run to its end.
    int stopAt = -1;  // the test that stops, from 0; -1 never
    int tests = 0;
    void begin(int64_t total) override { begins.push_back(total); }
    void progress(int64_t done) override { reports.push_back(done); }
    // True for exactly one call, the one numbered stopAt. The count goes on rising if the scan
    // asks again, so tests == stopAt + 1 also shows that nothing was asked after the stop.
    bool stopRequested() override { return tests++ == stopAt; }
};

// The comparison is exact, so one rounding residue or a NaN makes it false. An empty vector
// passes, which is why tests that care check the size as well.
bool allZero(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return x == 0; });
}

class SpectrumScan : public ::testing::Test {
protected:
    // Mono 16-bit files of a constant 100, one per channel, of these lengths.
    void open(std::initializer_list<int64_t> lengths, int n) {
        // Numbering restarts with each call, so a second open() in one test writes c0.i16 again;
        // clear files first to close the old streams.
        int i = 0;
        for (int64_t frames : lengths) {
            const std::string path = dir.file("c" + std::to_string(i++) + ".i16");
            writeMono16(path, frames, [](int64_t) { return 100.0; });
            // The file has to be complete by now, as OpenRecord takes dataEnd from its length.
            // Each record sits on the heap because OpenRecord can be neither copied nor moved into
            // a growing vector.
            files.push_back(std::make_unique<OpenRecord>(path, kFormatI16, 1, 0, n));
            // This copy shares the FILE* that the OpenRecord closes, so records must not be used
            // after files is cleared.
            records.push_back(files.back()->r);
        }
    }
    // Declared first and so destroyed last, after files has closed its streams.
    testing_support::TempDir dir;
    std::vector<std::unique_ptr<OpenRecord>> files;
    std::vector<ChannelRecord> records;
};

TEST_F(SpectrumScan, EachChannelIsCutAtItsOwnEnd) {
    open({20000, 8000}, 1024);
    Recorded report;
    // The range sticks out of the data on both sides: -100 is cut to 0 for both channels, and
    // 15000 to the last frame, 7999, for channel 1 only.
    const ScanResult got =
        runSpectrumScan(records.data(), 2, {-100, 15000, kWindowHann, 0.5}, report);
    // Channel 0 runs 0 .. 15000, channel 1 0 .. 7999.
    ASSERT_EQ(report.begins, std::vector<int64_t>{15000 + 7999});
    EXPECT_EQ(got.total, 15000 + 7999);
    EXPECT_FALSE(got.stopped);
    ASSERT_EQ(got.spectra.size(), 2u);
    const int64_t cuts[2][2] = {{0, 15000}, {0, 7999}};
    for (int c = 0; c < 2; ++c) {
        // 1024 / 2 + 1 bins, from 0 Hz up to and including fs/2.
        ASSERT_EQ(got.spectra[size_t(c)].size(), 513u);
        FftEngine engine;
        ASSERT_TRUE(engine.setSize(1024));
        std::vector<double> want(513, 0.0);
        engine.averageSpectrum(records[size_t(c)], cuts[c][0], cuts[c][1], kWindowHann, 0.5,
                               want.data(), nullptr);
        // Compared without a tolerance: the scan has to give the very values that a separate
        // engine gives over the same cut.
        for (size_t k = 0; k < 513; ++k) EXPECT_EQ(got.spectra[size_t(c)][k], want[k]) << c;
    }
    // Channel 1's reports start from channel 0's whole range.
    ASSERT_FALSE(report.reports.empty());
    EXPECT_TRUE(std::is_sorted(report.reports.begin(), report.reports.end()));
    // Even the last report stays below the total, so reaching the total is not a signal that the
    // scan has ended.
    EXPECT_LT(report.reports.back(), got.total);
    // A value above 15000 can only come from channel 1, and one below it, checked next, only from
    // channel 0, so both channels are seen to report.
    EXPECT_GT(report.reports.back(), 15000);
    EXPECT_TRUE(std::any_of(report.reports.begin(), report.reports.end(),
                            [](int64_t d) { return d < 15000; }));
}

TEST_F(SpectrumScan, ProgressComesAboutEveryPercentAndNeverGoesBack) {
    // step = total / 100; a report after every ceil(step / hop) + 1 hops.
    struct Case {
        int n;
        double overlap;
        std::initializer_list<int64_t> lengths;
    } cases[] = {
        {64, 0.5, {200000}},
        {256, 0.75, {150000, 90000}},
        {1024, 0.25, {300000}},
    };
    for (const Case& c : cases) {
        files.clear();
        records.clear();
        open(c.lengths, c.n);
        Recorded report;
        // The end lies far past each file, so each channel is cut at its last frame and adds
        // frames - 1 to the total.
        const ScanResult got = runSpectrumScan(records.data(), int(records.size()),
                                               {0, 1 << 30, kWindowNone, c.overlap}, report);
        // For the first case the total is 199999 and step 1999. With a hop of 32, ceil(1999 / 32)
        // + 1 = 64 hops, or 2048 frames, lie between reports, within the bounds 1999 and 2063
        // tested below.
        const int64_t step = got.total / 100, hop = analysisHop(c.n, c.overlap);
        ASSERT_FALSE(report.reports.empty()) << c.n;
        EXPECT_TRUE(std::is_sorted(report.reports.begin(), report.reports.end())) << c.n;
        EXPECT_LT(report.reports.back(), got.total) << c.n;
        // The done value at which the current channel starts; the channels follow one another on a
        // single scale.
        int64_t boundary = 0, gaps = 0;
        for (int64_t frames : c.lengths) {
            // Reset for each channel, so the distance from one channel's last report to the next
            // one's first is not measured.
            int64_t previous = -1;
            for (int64_t d : report.reports) {
                if (d < boundary || d >= boundary + frames - 1) continue;
                if (previous >= 0) {
                    EXPECT_GE(d - previous, step) << c.n;
                    EXPECT_LE(d - previous, step + 2 * hop) << c.n;
                    ++gaps;
                }
                previous = d;
            }
            boundary += frames - 1;
        }
        // Guards against the loop above passing because it compared hardly any pairs.
        EXPECT_GT(gaps, 60) << c.n;
        EXPECT_LE(report.reports.size(), 102u) << c.n;
    }
}

TEST_F(SpectrumScan, RangesWithoutDataGiveZeroSpectra) {
    open({5000, 3000}, 512);
    struct Case {
        const char* what;
        int64_t start, end;
    } cases[] = {
        {"beyond the data", 6000, 9000},
        {"start = end", 100, 100},
        {"reversed", 2000, 1000},
    };
    for (const Case& c : cases) {
        Recorded report;
        const ScanResult got =
            runSpectrumScan(records.data(), 2, {c.start, c.end, kWindowHann, 0.5}, report);
        // begin is still called once, with 0, so a receiver has to cope with an empty total.
        EXPECT_EQ(report.begins, std::vector<int64_t>{0}) << c.what;
        EXPECT_EQ(got.total, 0) << c.what;
        EXPECT_TRUE(report.reports.empty()) << c.what;
        ASSERT_EQ(got.spectra.size(), 2u) << c.what;
        for (const auto& s : got.spectra) {
            // 512 / 2 + 1: the spectra keep their full size though no frame went into them.
            EXPECT_EQ(s.size(), 257u) << c.what;
            EXPECT_TRUE(allZero(s)) << c.what;
        }
    }
}

TEST_F(SpectrumScan, AChannelPastWhoseDataTheRangeStartsTakesNothingFromDone) {
    // Channel 0 ends before the range; channel 1's reports count from 0.
    open({1000, 50000}, 256);
    Recorded report;
    const ScanResult got =
        runSpectrumScan(records.data(), 2, {2000, 40000, kWindowNone, 0.5}, report);
    // 40000 - 2000 from channel 1 alone. Channel 0 ends at frame 999 and must count as 0, not as
    // 999 - 2000 = -1001, which would lower the total and start the reports below zero.
    EXPECT_EQ(got.total, 38000);
    EXPECT_TRUE(allZero(got.spectra[0]));
    EXPECT_FALSE(allZero(got.spectra[1]));
    ASSERT_FALSE(report.reports.empty());
    EXPECT_GT(report.reports.front(), 0);
    EXPECT_LT(report.reports.back(), 38000);
}

TEST_F(SpectrumScan, StopEndsTheScanBeforeTheNextFrame) {
    // Channel 0 takes 38 frames (the last one, at 18944, ends at 19967).
    open({20000, 20000}, 1024);
    struct Case {
        // There is one test before each frame. With 38 frames in channel 0, test 38 comes before
        // channel 1's first frame and leaves that channel empty, while test 45 comes after seven
        // of its frames. Frames taken before the stop still show in the spectra.
        int stopAt;
        bool channel0Empty, channel1Empty;
    } cases[] = {{0, true, true}, {5, false, true}, {38, false, true}, {45, false, false}};
    for (const Case& c : cases) {
        Recorded report;
        report.stopAt = c.stopAt;
        const ScanResult got =
            runSpectrumScan(records.data(), 2, {0, 19999, kWindowNone, 0.5}, report);
        EXPECT_TRUE(got.stopped) << c.stopAt;
        EXPECT_EQ(report.tests, c.stopAt + 1) << c.stopAt;
        EXPECT_EQ(allZero(got.spectra[0]), c.channel0Empty) << c.stopAt;
        EXPECT_EQ(allZero(got.spectra[1]), c.channel1Empty) << c.stopAt;
    }
}

// The channels of one interleaved file, each with its own tone, one record
// a channel on the one stream.
struct SharedFile {
    // Owns the stream that all the records point to, so it has to live as long as they are used.
    std::unique_ptr<OpenRecord> file;
    std::vector<ChannelRecord> records;
    SharedFile(const std::string& path, SampleType type, int format, int channels, int64_t count,
               int n) {
        // The NaN goes into float files only, since converting one to an integer sample is
        // undefined.
        const bool floats = type == SampleType::F32 || type == SampleType::F64;
        writeBytes(path, frames(type, channels, count, [floats](int c, int64_t k) {
                       if (floats && k == 777 && c == 1)
                           return std::numeric_limits<double>::quiet_NaN();
                       // Tone, offset and ripple all depend on the channel, so a mix-up of
                       // channels changes the result. The peak, about 9000 + 37 * 7 + 250 = 9509,
                       // fits 16 bits.
                       return 9000 * std::sin(0.01 * (c + 1) * double(k)) + 37 * c +
                              double((k * 7919 + c * 104729) % 251);
                   }));
        file = std::make_unique<OpenRecord>(path, format, channels, 0, n);
        for (int c = 0; c < channels; ++c) {
            records.push_back(file->r);
            records.back().channelIndex = c;
        }
    }
};

// Compares bits rather than values: a NaN never equals itself, so == would fail on the float file,
// and it would let 0 and -0 pass as equal.
bool sameBytes(const std::vector<std::vector<double>>& a,
               const std::vector<std::vector<double>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() ||
            std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(double)) != 0)
            return false;
    return true;
}

TEST_F(SpectrumScan, ChannelsOfOneFileGiveTheSameBytesWithAnyThreadCount) {
    // Ranges that are no whole number of hops; the float file holds a NaN.
    struct Case {
        SampleType type;
        int format;
        const char* name;
        int channels;
        int64_t count;
        int n;
        double overlap;
        int window;
        int64_t start, end;
    } cases[] = {
        {SampleType::I16, kFormatI16, "five.i16", 5, 3000, 256, 0.5, kWindowHann, 37, 2900},
        {SampleType::F32, kFormatF32, "eight.f32", 8, 2500, 128, 0.75, kWindowBlackman, 0, 2411},
        {SampleType::I32, kFormatI32, "three.i32", 3, 700, 128, 0.25, kWindowNone, 5, 650},
    };
    for (const Case& c : cases) {
        SharedFile f(dir.file(c.name), c.type, c.format, c.channels, c.count, c.n);
        const int count = c.channels;
        // The reference: each channel averaged on its own by a fresh engine, without the scan's
        // shared reading or threads.
        std::vector<std::vector<double>> alone;
        for (const ChannelRecord& r : f.records) {
            FftEngine engine;
            ASSERT_TRUE(engine.setSize(c.n));
            alone.emplace_back(size_t(engine.bins()), 0.0);
            engine.averageSpectrum(r, c.start, c.end, c.window, c.overlap, alone.back().data(),
                                   nullptr);
        }
        // For the first case 2900 - 37 = 2863 frames a channel, so a total of 14315 for its five.
        const int64_t range = std::min(c.end, c.count - 1) - c.start;
        // Includes more threads than channels: 8 against 5 and 3.
        for (int threads : {1, 2, 3, 8}) {
            Recorded report;
            const ScanResult got = runSpectrumScan(
                f.records.data(), count, {c.start, c.end, c.window, c.overlap, threads}, report);
            EXPECT_TRUE(sameBytes(got.spectra, alone)) << c.name << " " << threads;
            EXPECT_EQ(got.total, range * count) << c.name;
            EXPECT_FALSE(got.stopped) << c.name;
            EXPECT_TRUE(std::is_sorted(report.reports.begin(), report.reports.end())) << c.name;
            // back() needs at least one report, and none is demanded here.
            if (!report.reports.empty()) EXPECT_LT(report.reports.back(), got.total) << c.name;
        }
        // Stopped after three frames: those three, with any thread count.
        std::vector<std::vector<double>> stopped[2];
        for (int t = 0; t < 2; ++t) {
            Recorded report;
            report.stopAt = 3;
            const ScanResult got = runSpectrumScan(
                f.records.data(), count, {c.start, c.end, c.window, c.overlap, t ? 4 : 1}, report);
            EXPECT_TRUE(got.stopped) << c.name;
            // Four tests in all, not four a channel: one test covers a frame of all the channels
            // read together.
            EXPECT_EQ(report.tests, 4) << c.name;
            stopped[t] = got.spectra;
        }
        EXPECT_TRUE(sameBytes(stopped[0], stopped[1])) << c.name;
        // After three frames even the last channel has data, which a scan taking the channels one
        // after another could not give.
        EXPECT_FALSE(allZero(stopped[1].back())) << c.name;
    }
}

TEST_F(SpectrumScan, NothingIsScannedWithoutChannelsOrAPlannableSize) {
    open({5000}, 1024);
    Recorded report;
    EXPECT_TRUE(runSpectrumScan(records.data(), 0, {0, 4000}, report).spectra.empty());
    // 100 is no power of two; 1 << 20 is one and is refused all the same.
    for (int n : {0, -1, 100, 1 << 20}) {
        records[0].fftSize = n;
        EXPECT_TRUE(runSpectrumScan(records.data(), 1, {0, 4000}, report).spectra.empty()) << n;
    }
    // One report serves all the calls above, so this covers each of them: a refused scan does not
    // even call begin, unlike a range without data, which announces a total of 0.
    EXPECT_TRUE(report.begins.empty());
}

}  // namespace
