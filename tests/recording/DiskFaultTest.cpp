// A recording, a peak build and the readers of a file on a disk that fails:
// a file that returns EIO past a byte, or whose reads fail at a bad byte
// (a shim, preloaded into trhost child runs and linked into this test for
// the same faults in its own process), and a full disk (a file size limit,
// or ENOSPC from the shim). The failure is told with the file's name and
// the error, every whole block written stays readable (libsndfile and our
// own reader agree), no half-built peak file is left, nothing wrong is
// shown, and a take that filled its disk can still be viewed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "host/TestSignal.h"
#include "platform/Answers.h"
#include "platform/Window.h"
#include "recording/FileLayout.h"
#include "recording/FileViewer.h"
#include "spectrum/FFTNav.h"
#include "spectrum/FftEngine.h"
#include "support/Trace.h"
#include "tests/FakeViewerHost.h"
#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"
#include "wavenav/WaveRenderer.h"

using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

constexpr int kRate = 8000, kBlock = 256, kChannels = 2;
constexpr int kBlockBytes = kBlock * kChannels * 2;

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A child's environment: headless, no answers waiting, and a preload that
// may follow a sanitizer's runtime.
std::vector<std::string> childEnv(std::vector<std::string> more) {
    more.insert(more.end(), {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS=",
                             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
    return more;
}

std::vector<std::string> recordArgs(const std::string& path, const char* sizeLimit) {
    std::vector<std::string> a;
    if (sizeLimit) a = {"/usr/bin/prlimit", std::string("--fsize=") + sizeLimit, "--"};
    a.insert(a.end(), {TRWRITER_HOST_PATH, "--record", path, "--fast", "--seconds", "0.5", "--rate",
                       std::to_string(kRate), "--block", std::to_string(kBlock), "--inputs",
                       std::to_string(kChannels), "--quiet"});
    return a;
}

// The frames libsndfile reads, as the stored integers.
std::vector<int16_t> sndfileSamples(const std::string& path, SF_INFO* info) {
    *info = SF_INFO{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, info);
    if (!f) return {};
    std::vector<int16_t> v(size_t(info->frames * info->channels));
    v.resize(size_t(sf_readf_short(f, v.data(), info->frames) * info->channels));
    sf_close(f);
    return v;
}

TEST(DiskFault, ARecordingOntoAFailingDiskKeepsItsWholeBlocksAndSaysSo) {
    struct Case {
        const char* name;
        bool eio;  // else a full disk
    } cases[] = {{"a file that returns EIO", true}, {"a full disk", false}};
    const int blocks = 3;
    const int64_t room = 44 + int64_t(blocks) * kBlockBytes + 300;  // and a part of the next
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);  // inherited: writes fail with EFBIG
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("take.wav");
        std::vector<std::string> env;
        if (c.eio)
            env = {std::string("LD_PRELOAD=") + TRWRITER_EIO_SHIM, "TRW_EIO_PATH=take.wav",
                   "TRW_EIO_AFTER=" + std::to_string(room)};
        const auto run = testing_support::runProcess(
            recordArgs(path, c.eio ? nullptr : std::to_string(room).c_str()), childEnv(env));
        EXPECT_EQ(run.signal, 0) << run.err;
        // The box's own text, in one line.
        EXPECT_NE(run.err.find("trwriter: Unable to write to " + path + ". The recording stopped"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("after " + std::to_string(blocks * kBlock) + " frames"),
                  std::string::npos)
            << "told of the blocks kept: " << run.err;

        SF_INFO info;
        const std::vector<int16_t> read = sndfileSamples(path, &info);
        EXPECT_EQ(info.frames, blocks * kBlock) << "every whole block, nothing of the next";
        EXPECT_EQ(info.channels, kChannels);
        const std::vector<uint8_t> bytes = fixtures::readFile(path);
        ASSERT_EQ(bytes.size(), size_t(44 + blocks * kBlockBytes));
        trw::FileLayout layout;
        EXPECT_TRUE(trw::readFileLayout(path, nullptr, &layout).ok());
        EXPECT_EQ(layout.dataStart, 44);
        EXPECT_EQ(layout.dataBytes, blocks * kBlockBytes) << "our reader agrees";
        EXPECT_EQ(layout.wav.dataSize, uint32_t(blocks * kBlockBytes)) << "the header's size";
        ASSERT_EQ(read.size(), size_t(blocks * kBlock * kChannels));
        EXPECT_EQ(std::memcmp(read.data(), bytes.data() + 44, read.size() * 2), 0);
    }
    signal(SIGXFSZ, oldHandler);
}

// A disk that takes a block in several writes, or a signal that interrupts
// a write: the recording goes on, and every sample arrives.
TEST(DiskFault, ShortAndInterruptedWritesLoseNothing) {
    struct Case {
        const char* name;
        const char* most;   // bytes a write takes at most ("0": all)
        const char* eintr;  // "1": every other write is interrupted first
    } cases[] = {
        {"short writes", "100", "0"}, {"interrupted writes", "0", "1"}, {"both", "333", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("take.wav");
        std::vector<std::string> args = recordArgs(path, nullptr);
        args.insert(args.end(), {"--signal", "ramp"});
        const auto run = testing_support::runProcess(
            args, childEnv({std::string("LD_PRELOAD=") + TRWRITER_EIO_SHIM,
                            "TRW_WRITE_PATH=take.wav", std::string("TRW_WRITE_MOST=") + c.most,
                            std::string("TRW_WRITE_EINTR=") + c.eintr}));
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("Unable to write"), std::string::npos) << run.err;
        SF_INFO info;
        const std::vector<int16_t> read = sndfileSamples(path, &info);
        const int64_t frames = (kRate / 2 + kBlock - 1) / kBlock * kBlock;
        ASSERT_EQ(info.frames, frames);
        ASSERT_EQ(read.size(), size_t(frames * kChannels));
        int wrong = 0;
        for (int64_t k = 0; k < frames; ++k)
            for (int ch = 0; ch < kChannels; ++ch)
                wrong += read[size_t(k * kChannels + ch)] != testsignal::ramp16(ch, k);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DiskFault, APeakBuildOntoAFileThatReturnsEioWarnsAndLeavesNoPeakFile) {
    TempDir dir;
    const std::string path = dir.file("long.i16");
    fixtures::writeRaw<int16_t>(path, 1, 128 * 400, [](int, int k) { return int16_t(k); });
    const auto run = testing_support::runProcess(
        {TRWRITER_HOST_PATH, "--open", path, "--screenshot", dir.file("shot.png")},
        childEnv({std::string("LD_PRELOAD=") + TRWRITER_EIO_SHIM, "TRW_EIO_PATH=long.tpk",
                  "TRW_EIO_AFTER=1000"}));
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_NE(run.err.find("Unable to build the peak file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::strerror(EIO)), std::string::npos) << run.err;
    for (const std::string& name : namesIn(dir.path()))
        EXPECT_EQ(name.find("long.tpk"), std::string::npos) << name;
    EXPECT_EQ(fixtures::readFile(path).size(), 128u * 400 * 2) << "the sample file untouched";
}

// --- Read errors -------------------------------------------------------------

// A stereo 16-bit take of 50000 frames (200000 data bytes after a 44-byte
// header) whose disk fails to read a byte half-way into its data: that of
// frame 25025, inside the pixel column of frames 25000 to 25049 when the
// whole take is drawn 1000 pixels wide.
constexpr int kTakeFrames = 50000;
constexpr int64_t kBadByte = 44 + 100100;
const int64_t kFirstUnreadFrame = (kBadByte - 44) / 4;

std::string writeTake(const TempDir& dir) {
    const std::string path = dir.file("take.wav");
    fixtures::writeWav16(path, kChannels, kRate, kTakeFrames, [](int c, int k) {
        return int16_t(std::lround(8000 * std::sin(k / (c ? 30.0 : 20.0))));
    });
    return path;
}

std::vector<std::string> badByteEnv(const std::string& cache) {
    return {std::string("LD_PRELOAD=") + TRWRITER_EIO_SHIM, "TRW_EIO_READ_PATH=take.wav",
            "TRW_EIO_READ_AFTER=" + std::to_string(kBadByte), "XDG_CACHE_HOME=" + cache};
}

// The bad byte in this process while it lives.
struct BadByte {
    ScopedEnv path{"TRW_EIO_READ_PATH", "take.wav"};
    ScopedEnv after{"TRW_EIO_READ_AFTER", std::to_string(kBadByte)};
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The error as every reader words it.
std::string cannotRead(const std::string& path) {
    return "cannot read " + path + ": " + std::strerror(EIO) + ", at byte " +
           std::to_string(kBadByte);
}

TEST(DiskFault, AReadErrorFailsWhatReadsTheFileInOneLineNamingItAndTheError) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after trhost; "@" is the take, "@x" a file beside it
        std::string line;               // the one line that names the file and the error
    } cases[] = {
        {"trhost --open: one box",
         {"--open", "@", "--screenshot", "@shot.png"},
         "trwriter: Unable to open the file: " + std::string("@error")},
        {"trhost spectrum",
         {"spectrum", "@", "--range", "0:49999", "--csv", "@out.csv", "--quiet"},
         "trhost: @error"},
        {"trhost info --build-peaks", {"info", "@", "--build-peaks", "--quiet"}, "trhost: @error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = writeTake(dir);
        const std::vector<uint8_t> before = fixtures::readFile(path);
        std::vector<std::string> args{TRWRITER_HOST_PATH};
        for (const std::string& a : c.args)
            args.push_back(a == "@" ? path : a[0] == '@' ? dir.file(a.substr(1)) : a);
        std::string line = c.line;
        line.replace(line.find("@error"), 6, cannotRead(path));
        const auto run = testing_support::runProcess(args, childEnv(badByteEnv(dir.file("cache"))));
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::vector<std::string> lines = linesOf(run.err);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << run.err;
        const bool box = c.args[0] == "--open";
        // The open's box, and trhost's own line with the plug-in's reason.
        const std::string own = "trhost: " + cannotRead(path);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), own), 1) << own << "\n" << run.err;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) {
                                    return l.find(std::strerror(EIO)) != std::string::npos;
                                }),
                  box ? 2 : 1)
            << run.err;
        // The box's text is the plug-in's one line: no caption, no "Out" box.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("trwriter: ", 0) == 0; }),
                  box ? 1 : 0)
            << "no \"Out\" box: " << run.err;
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"take.wav"})
            << "no peak file, no csv, no picture";
        EXPECT_EQ(fixtures::readFile(path), before);
    }
}

// A sector that fails only after the file was opened: the scan trhost was
// asked for fails in one line that names the file and the error.
TEST(DiskFault, AScanOverASectorThatFailedAfterTheOpenExitsNonZero) {
    TempDir dir;
    const std::string path = writeTake(dir);
    std::vector<std::string> env = badByteEnv(dir.file("cache"));
    env.push_back("TRW_EIO_READ_PASSES=1");  // the loader's one pass reads it
    const std::string range = "0:" + std::to_string(kTakeFrames - 1);
    const auto run =
        testing_support::runProcess({TRWRITER_HOST_PATH, "--open", path, "--select", range,
                                     "--scan", "--screenshot", dir.file("shot.png")},
                                    childEnv(env));
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string line = "trhost: --scan of frames " + range + " failed: " + cannotRead(path);
    const std::vector<std::string> lines = linesOf(run.err);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("shot.png"))) << "no picture of a failed scan";
}

class DiskFaultInProcess : public ::testing::Test {
protected:
    void SetUp() override { host.viewer = &viewer; }
    bool open(const std::string& path) {
        return viewer.openForView(path, nullptr, 4096, 0, 0.5, true);
    }
    TempDir dir;
    TempDir cache;
    ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.path().string()};
    trw::FileSideState state;
    testing_support::FakeViewerHost host;
    trw::FileViewer viewer{state, host};
};

TEST_F(DiskFaultInProcess, AReadErrorFailsTheOpenWithOneBoxAndKeepsThePeakFileThatWasThere) {
    struct Case {
        const char* name;
        bool header;  // the bad byte in the header's chunks, else in the data
    } cases[] = {{"in the data", false}, {"in a chunk header after a long LIST chunk", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        std::string path = writeTake(folder);
        int64_t badByte = kBadByte;
        std::string detail = "at byte " + std::to_string(kBadByte);
        if (c.header) {
            // The "data" chunk's header lies past the first 64 KiB read.
            fixtures::WavLayout w;
            w.rate = kRate;
            w.before.push_back({"LIST", std::vector<uint8_t>(70000, 'x')});
            w.data.assign(4000, 1);
            fixtures::writeWavLayout(path, w);
            badByte = 20 + 16 + 8 + 70000 + 2;
            detail = "a chunk header at byte " + std::to_string(badByte);
        }
        FILE* f = std::fopen(folder.file("take.tpk").c_str(), "wb");
        std::fputs("old peaks", f);
        std::fclose(f);
        host.warnings.clear();
        {
            ScopedEnv bad{"TRW_EIO_READ_PATH", "take.wav"};
            ScopedEnv after{"TRW_EIO_READ_AFTER", std::to_string(badByte)};
            EXPECT_FALSE(open(path));
        }
        EXPECT_EQ(host.warnings,
                  std::vector<std::string>{"Unable to open the file:\ncannot read " + path + ": " +
                                           std::strerror(EIO) + ", " + detail});
        EXPECT_EQ(state.fileState, trw::kIdle);
        EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"take.tpk", "take.wav"}));
        const std::vector<uint8_t> peaks = fixtures::readFile(folder.file("take.tpk"));
        EXPECT_EQ(std::string(peaks.begin(), peaks.end()), "old peaks");
        EXPECT_TRUE(namesIn(cache.path()).empty());
    }
}

// After the open the disk fails: a strip's curve stops at the column of the
// first frame not read (that column and all after it stay blank, the next
// render reads again), the cursor spectrum over the bad byte has no curve,
// and the strip traces the failure once.
TEST_F(DiskFaultInProcess, AfterTheOpenAFailedReadLeavesTheCurveBlankFromItsColumnOn) {
    const std::string path = writeTake(dir);
    ASSERT_TRUE(open(path));
    trw::ChannelRecord r = state.record;
    r.channelIndex = 0;
    const trw::WorkArea area{35, 0, 35 + 1000, 101};  // 50 frames a pixel: the samples are read
    std::vector<trw::Column> good;
    {
        trw::WaveRenderer renderer;
        trw::ChannelRecord copy = r;
        renderer.render(copy, area, {});
        good = renderer.curve().columns;
    }
    ASSERT_GE(good.size(), 1000u) << "a column a pixel";

    std::vector<std::string> traced;
    trw::setTraceSink([&](std::string_view line) {
        if (line.find("cannot read") != std::string_view::npos) traced.emplace_back(line);
    });
    trw::FftEngine engine;
    ASSERT_TRUE(engine.setSize(4096));
    std::vector<double> magnitudes(size_t(engine.bins()));
    {
        BadByte bad;
        trw::WaveRenderer renderer;
        for (int pass = 0; pass < 2; ++pass) {
            trw::ChannelRecord copy = r;
            const trw::RenderReport report = renderer.render(copy, area, {});
            EXPECT_EQ(report.readError, EIO);
            EXPECT_EQ(report.failedFrame, kFirstUnreadFrame);
            const trw::CurveMapping m = trw::CurveMapping::of(copy, area);
            const int blank = m.xOf(kFirstUnreadFrame);
            std::vector<trw::Column> expected;
            for (const trw::Column& c : good)
                if (c.top.x < blank) expected.push_back(c);
            EXPECT_EQ(renderer.curve().columns, expected);
        }
        trw::ChannelRecord at = r;
        at.position = kFirstUnreadFrame - 100;  // a frame of 4096 over the bad byte
        EXPECT_FALSE(engine.spectrumAtPosition(at, trw::kWindowNone, magnitudes.data()));
        EXPECT_EQ(engine.readError(), EIO);
        at.position = 0;
        EXPECT_TRUE(engine.spectrumAtPosition(at, trw::kWindowNone, magnitudes.data()));
    }
    trw::setTraceSink(nullptr);
    EXPECT_EQ(traced.size(), 2u) << "once for the strip, once for the spectrum";
    viewer.closeView();
}

class Parent : public platform::Window {};

TEST_F(DiskFaultInProcess, AScanOverABadByteTellsTheUserAndShowsNoMean) {
    const std::string path = writeTake(dir);
    ASSERT_TRUE(open(path));
    std::vector<trw::ChannelRecord> records;
    for (int c = 0; c < kChannels; ++c) {
        trw::ChannelRecord r = state.record;
        r.channelIndex = c;
        records.push_back(r);
    }
    Parent parent;
    parent.resize(640, 340);
    auto* view = new trw::FFTNav(&parent, platform::Rect{0, 0, 600, 300}, 123);
    view->attach(records.data(), int(records.size()), trw::kWindowHann, 0.5);
    const std::vector<std::vector<double>> before = view->spectra();
    std::vector<std::string> boxes;
    platform::setResponder([&](const platform::Prompt& p) {
        boxes.push_back(p.caption + ": " + p.text);
        return platform::Answer{platform::Answer::Ok};
    });
    {
        BadByte bad;
        EXPECT_EQ(view->scan(0, kTakeFrames - 1, false), 0) << "no mean: the scan failed";
    }
    platform::setResponder(nullptr);
    EXPECT_EQ(boxes, std::vector<std::string>{"Warning!: Unable to scan the selection:\n" +
                                              cannotRead(path)});
    EXPECT_EQ(view->scanFailure(), cannotRead(path));
    EXPECT_FALSE(view->scanView());
    EXPECT_FALSE(view->hasScanResults());
    EXPECT_EQ(view->spectra(), before) << "the spectra at the cursor stay";
    viewer.closeView();
}

// --- A full disk ---------------------------------------------------------------

// Writes of the peak files' temporary files that match pattern fail with
// ENOSPC: "take.tpk." only beside the take, ".tpk." there and in the cache.
std::vector<std::string> noRoomEnv(const std::string& pattern, const std::string& cache) {
    return {std::string("LD_PRELOAD=") + TRWRITER_EIO_SHIM, "TRW_EIO_PATH=" + pattern,
            "TRW_EIO_AFTER=0", "TRW_EIO_ERRNO=" + std::to_string(ENOSPC),
            "XDG_CACHE_HOME=" + cache};
}

TEST(DiskFault, ATakeThatFilledItsDiskIsShownWithItsPeaksInTheCacheOrInMemory) {
    TempDir dir;
    const std::string path = dir.file("take.wav"), cache = dir.file("cache");
    const int blocks = 3;
    const int64_t room = 44 + int64_t(blocks) * kBlockBytes + 300;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    // The take ends on a full disk, where no peak file can be written either.
    const auto take = testing_support::runProcess(recordArgs(path, std::to_string(room).c_str()),
                                                  childEnv(noRoomEnv(".tpk.", cache)));
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(take.signal, 0) << take.err;
    EXPECT_NE(take.err.find("trwriter: Unable to write to " + path + ". The recording stopped"),
              std::string::npos)
        << take.err;
    EXPECT_EQ(take.err.find("Unable to build the peak file"), std::string::npos)
        << "the take is shown when it stops: " << take.err;
    ASSERT_EQ(fixtures::readFile(path).size(), size_t(44 + blocks * kBlockBytes));

    auto shot = [&](const std::string& name, const std::vector<std::string>& env) {
        const auto run = testing_support::runProcess(
            {TRWRITER_HOST_PATH, "--open", path, "--screenshot", dir.file(name)}, childEnv(env));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("Warning!"), std::string::npos) << run.err;
        return fixtures::readFile(dir.file(name));
    };
    const std::vector<uint8_t> shown = shot("plain.png", {"XDG_CACHE_HOME=" + cache});
    ASSERT_FALSE(shown.empty());
    const std::string cached = cache + "/trwriter";
    struct Case {
        const char* name;
        const char* full;  // the temporary files that find no room
        size_t cachedFiles;
    } cases[] = {{"no room beside the take", "take.tpk.", 1},
                 {"no room beside it nor in the cache", ".tpk.", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(cached);
        // Older than the take: the open builds it again rather than use it.
        const struct timespec old[2] = {{1, 0}, {1, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("take.tpk").c_str(), old, 0), 0);
        EXPECT_EQ(shot("shot.png", noRoomEnv(c.full, cache)), shown) << "the same picture";
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"cache", "plain.png", "shot.png",
                                                                 "take.tpk", "take.wav"}));
        std::vector<std::string> inCache;
        if (std::filesystem::exists(cached)) inCache = namesIn(cached);
        EXPECT_EQ(inCache.size(), c.cachedFiles);
        for (const std::string& name : inCache) EXPECT_EQ(name.find(".tmp"), std::string::npos);
    }
    // Peaks the editor keeps in memory are no peak file built.
    std::filesystem::remove(dir.file("take.tpk"));
    const auto info =
        testing_support::runProcess({TRWRITER_HOST_PATH, "info", path, "--build-peaks", "--quiet"},
                                    childEnv(noRoomEnv(".tpk.", cache)));
    EXPECT_EQ(info.exitCode, 1) << info.err;
    EXPECT_EQ(info.err, "trhost: cannot build the peak file of " + path + ": cannot write " +
                            dir.file("take.tpk") + ": " + std::strerror(ENOSPC) + "\n");
}

TEST_F(DiskFaultInProcess, WithNoRoomForItsPeakFileAFileIsShownFromPeaksInMemory) {
    const std::string path = writeTake(dir);
    ASSERT_TRUE(open(path));
    const std::vector<uint8_t> built = fixtures::readFile(dir.file("take.tpk"));
    viewer.closeView();
    std::filesystem::remove(dir.file("take.tpk"));
    {
        ScopedEnv full{"TRW_EIO_PATH", ".tpk."};
        ScopedEnv after{"TRW_EIO_AFTER", "0"};
        ScopedEnv error{"TRW_EIO_ERRNO", std::to_string(ENOSPC)};
        ASSERT_TRUE(open(path));
    }
    EXPECT_TRUE(host.warnings.empty());
    EXPECT_EQ(std::string(state.record.peakPath), "");
    EXPECT_EQ(viewer.peaksNotKept().sysError, ENOSPC);
    EXPECT_EQ(viewer.peaksNotKeptPath(), dir.file("take.tpk"));
    ASSERT_NE(state.record.peakFile, nullptr);
    std::vector<uint8_t> inMemory(built.size() + 1);
    inMemory.resize(
        size_t(::pread(::fileno(state.record.peakFile), inMemory.data(), inMemory.size(), 0)));
    EXPECT_EQ(inMemory, built) << "the peaks the disk would have held";
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"take.wav"});
    EXPECT_TRUE(namesIn(cache.path() / "trwriter").empty());
    viewer.closeView();
}

}  // namespace
