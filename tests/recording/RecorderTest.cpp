// The recorder on its own: preparing, the live read-back into the peak file
// and closing, with a host that answers like the plug-in's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "recording/FileViewer.h"
#include "recording/Recorder.h"
#include "tests/FakeRecorderHost.h"
#include "tests/FakeViewerHost.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "tests/Watchdog.h"

using namespace trw;

namespace {

using Host = testing_support::FakeRecorderHost;

// Gives -1 where stat fails, so a test can tell a file that was never created (-1) from one that
// is empty (0).
int64_t sizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// The recorder is built from state and host, so both must be declared before it; they then also
// outlive it. The tests drive recorder and read most outcomes from state.
class RecorderTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    FileSideState state;
    Host host;
    Recorder recorder{state, host};
};

TEST_F(RecorderTest, TheInitialLiveLengthIsFifteenSecondsInWholeMultiplesOf4096) {
    struct Case {
        int rate;
        // 15 s at 44100 Hz are 661500 frames; 161 whole multiples of 4096 fit, which is 659456. At
        // 100 Hz the 1500 frames hold no whole multiple, so the length is 0 and preparing still
        // succeeds.
        int64_t length;
    } cases[] = {{44100, 659456}, {48000, 716800}, {8000, 118784}, {100, 0}};
    for (const Case& c : cases) {
        FileSpec spec{2, c.rate, kFormatWav, 0};
        recorder.prepareRecording(dir.file("len.wav"), &spec, 4096, 0, 0.5, false);
        ASSERT_EQ(state.fileState, kRecording) << c.rate;
        EXPECT_EQ(state.record.lastFrame, c.length) << c.rate;
        EXPECT_EQ(state.record.viewEnd, c.length);
        EXPECT_EQ(state.record.ampTop, 32767);
        EXPECT_EQ(state.record.ampBottom, -32768);
        EXPECT_EQ(state.record.maxFrequency, c.rate * 0.5);
        EXPECT_EQ(state.record.minDb, -150);
        recorder.closeRecording();
    }
}

TEST_F(RecorderTest, InvalidRequestsPrepareNothing) {
    struct Case {
        const char* name;
        // One thing is wrong per case: 9 or -1 channels, format 0 or 9, rate 0, or a name that is
        // empty or has no extension. Zero channels are not among them: a later test prepares such
        // a file successfully.
        FileSpec spec;
    } cases[] = {{"a.wav", {9, 44100, kFormatWav, 0}}, {"a.wav", {2, 44100, 0, 0}},
                 {"a.wav", {2, 44100, 9, 0}},          {"a.wav", {2, 0, kFormatWav, 0}},
                 {"noext", {2, 44100, kFormatRaw, 0}}, {"", {2, 44100, kFormatRaw, 0}},
                 {"a.wav", {-1, 44100, kFormatWav, 0}}};
    for (const Case& c : cases) {
        // An empty name stays an empty path instead of going through dir.file, so sizeOf gives -1
        // for it as well.
        std::string path = *c.name ? dir.file(c.name) : "";
        recorder.prepareRecording(path, &c.spec, 4096, 0, 0.5, false);
        EXPECT_EQ(state.fileState, kIdle) << c.name;
        EXPECT_EQ(sizeOf(path), -1) << c.name;
    }
    recorder.prepareRecording(dir.file("x.wav"), nullptr, 4096, 0, 0.5, false);
    EXPECT_EQ(state.fileState, kIdle);
    EXPECT_EQ(recorder.startLive(512), 0) << "nothing to go live with";
}

TEST_F(RecorderTest, AppendingExtendsTheLiveLengthToTheDataKept) {
    std::string path = dir.file("old.i16");
    {
        // 700000 frames are more than the 659456 of a fresh 44100 Hz recording, so the expected
        // length can only come from the data kept.
        std::vector<int16_t> old(2 * 700000, 7);
        // The unnamed stream is closed at the end of this statement, so the 2800000 bytes are
        // written out before the recorder opens the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<char*>(old.data()), std::streamsize(old.size() * 2));
    }
    FileSpec spec{2, 44100, kFormatI16, 0};
    recorder.prepareRecording(path, &spec, 4096, 0, 0.5, true);
    EXPECT_EQ(sizeOf(path), 2800000) << "kept";
    // A frame is 4 bytes, so the last byte, 2799999, lies in frame 699999: lastFrame is an index
    // here, not a count.
    EXPECT_EQ(state.record.lastFrame, (2800000 - 1) / 4);
    EXPECT_EQ(state.record.dataEnd, 2800000 - 1);
    recorder.closeRecording();
    recorder.prepareRecording(path, &spec, 4096, 0, 0.5, false);
    EXPECT_EQ(sizeOf(path), 0) << "without append the file starts empty";
    EXPECT_EQ(state.record.lastFrame, 659456);
    recorder.closeRecording();
}

// Blocks of 2 channels of 16-bit play-buffer values: frame j of block b is
// (b * 1000 + j, -(b * 1000 + j)).
struct Feed {
    // The pins point into these vectors and ptrs into pins, so a Feed has to stay in place,
    // uncopied, while its blocks are being written.
    std::vector<double> left, right;
    PinBuffer pins[2]{};
    PinBuffer* ptrs[2]{&pins[0], &pins[1]};
    explicit Feed(int block, int frames = 512) : left(size_t(frames)), right(size_t(frames)) {
        for (int j = 0; j < frames; ++j) {
            // The block number can be read off a stored value: 2511 is frame 511 of block 2. Right
            // is the negative of left, so swapped channels show.
            left[size_t(j)] = block * 1000 + j;
            right[size_t(j)] = -(block * 1000 + j);
        }
        pins[0] = {left.data(), kPinPlayBuffer, 0, 44100, frames, {}};
        pins[1] = {right.data(), kPinPlayBuffer, 0, 44100, frames, {}};
    }
};

// Reads 16-bit values in the machine's byte order; a missing file gives an empty vector and an odd
// last byte is dropped. Some tests use it on headerless sample files too.
std::vector<int16_t> peaksOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<int16_t> v;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), 2)) v.push_back(s);
    return v;
}

// Nanoseconds matter because the peak and sample files of one take can be written within the same
// second. A missing file gives -1.
int64_t modifiedNs(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0
               ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
               : -1;
}

// A take that stops cleanly keeps the peak file it wrote: it covers every
// frame (blocks the live ticks did not read back and the last, partial
// entry included) byte for byte as a build of the file writes it, and the
// open that follows uses it. A take whose sample or peak file failed a
// write has its peak file built anew.
TEST_F(RecorderTest, ACleanlyStoppedTakeKeepsItsPeakFile) {
    enum Fault { kNone, kSampleWrite, kPeakWrite };
    struct Case {
        const char* name;
        const char* file;
        int format;
        int polled, unpolled, tail;  // blocks read back live, blocks not, frames after them
        Fault fault;
    } cases[] = {
        {"wav, blocks unread at the stop, a partial entry", "a.wav", kFormatWav, 3, 2, 100, kNone},
        {"f32, never read back live", "b.f32", kFormatF32, 0, 3, 0, kNone},
        {"i08, whole entries only", "c.i08", kFormatI08, 2, 0, 0, kNone},
        {"a failed write of the sample file", "d.wav", kFormatWav, 2, 3, 0, kSampleWrite},
        {"a failed write of the peak file", "e.i16", kFormatI16, 3, 1, 0, kPeakWrite},
        {"more blocks in a tick than one read holds", "f.wav", kFormatWav, 600, 2, 100, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.file), peaks = peakPathFor(path);
        FileSpec spec{2, 44100, c.format, 0};
        ASSERT_TRUE(recorder.prepareRecording(path, &spec, 4096, 0, 0.5, false).ok());
        recorder.setPlayBufferScaling(1);
        ASSERT_EQ(recorder.startLive(512), 1);
        int block = 0;
        for (; block < c.polled; ++block) {
            Feed f(block);
            recorder.writeBlock(f.ptrs);
        }
        if (c.fault == kPeakWrite) {
            // The peak file's writes of one tick go to a full disk.
            const int fd = fileno(state.record.peakFile);
            // dup keeps the real peak file open so that it can be put back on the same descriptor
            // number; writes to /dev/full fail with ENOSPC. The stream itself does not notice the
            // swap.
            const int saved = dup(fd), full = open("/dev/full", O_WRONLY);
            ASSERT_GE(full, 0);
            dup2(full, fd);
            recorder.pollRecording(true);
            // From here on writes can succeed again, so the recorder has to have remembered the
            // failure for the peak file to be rebuilt below.
            dup2(saved, fd);
            close(full);
            close(saved);
        } else {
            recorder.pollRecording(true);
        }
        {
            // The disk fills up after the blocks read back.
            rlimit kept{};
            getrlimit(RLIMIT_FSIZE, &kept);
            // Exceeding the file size limit raises SIGXFSZ, which ends the process by default;
            // with it ignored the write fails with EFBIG instead.
            auto oldHandler = signal(SIGXFSZ, SIG_IGN);
            if (c.fault == kSampleWrite) {
                rlimit small = kept;
                // 100 bytes are less than the 2048 of one block, so the first block after this no
                // longer fits. Only the soft limit is lowered, which allows raising it again.
                small.rlim_cur = rlim_t(sizeOf(path) + 100);
                setrlimit(RLIMIT_FSIZE, &small);
            }
            for (int n = 0; n < c.unpolled; ++n, ++block) {
                Feed f(block);
                recorder.writeBlock(f.ptrs);
            }
            if (c.tail > 0) {
                Feed f(block, c.tail);
                recorder.writeBlock(f.ptrs);
            }
            // Restored before the stop, so that the closing writes and the viewer's peak file are
            // not cut short by the limit.
            setrlimit(RLIMIT_FSIZE, &kept);
            signal(SIGXFSZ, oldHandler);
        }
        EXPECT_EQ(recorder.writeFailed(), c.fault == kSampleWrite);
        recorder.stopLive();
        recorder.closeRecording();
        const bool kept = c.fault == kNone;
        // A kept peak file is strictly newer than its sample file; after a fault it must not be,
        // and the viewer below then does not reuse it.
        EXPECT_EQ(modifiedNs(peaks) > modifiedNs(path), kept);
        // Taken before the viewer opens, since the forced build further down rewrites the same
        // file.
        const std::vector<uint8_t> written = fixtures::readFile(peaks);

        FileSideState viewState;
        testing_support::FakeViewerHost viewHost;
        FileViewer viewer(viewState, viewHost);
        viewHost.viewer = &viewer;
        ASSERT_TRUE(viewer.openForView(path, &spec, 4096, 0, 0.5, true));
        EXPECT_EQ(viewer.peaksReused(), kept);
        viewer.closeView();
        // The same open with reuse switched off makes the viewer build the peaks from the samples,
        // which gives the reference the recorder's bytes are compared with.
        viewer.setRebuildPeaks(true);
        ASSERT_TRUE(viewer.openForView(path, &spec, 4096, 0, 0.5, true));
        ASSERT_FALSE(viewer.peaksReused());
        if (kept) EXPECT_EQ(fixtures::readFile(peaks), written) << "as a build writes it";
        viewer.closeView();
    }
}

TEST_F(RecorderTest, LiveTicksFoldWholeBlocksIntoThePeakFile) {
    std::string path = dir.file("live.wav");
    FileSpec spec{2, 44100, kFormatWav, 0};
    recorder.prepareRecording(path, &spec, 4096, 0, 0.5, false);
    recorder.setPlayBufferScaling(1);
    ASSERT_EQ(recorder.startLive(512), 1);
    EXPECT_EQ(host.liveTimers, 1);
    for (int b = 0; b < 3; ++b) {
        Feed f(b);
        // The result is the file length after the block: 44 header bytes plus 512 frames of 4
        // bytes per block, so 2092 after the first.
        EXPECT_EQ(recorder.writeBlock(f.ptrs), 44 + (b + 1) * 2048);
    }
    ASSERT_EQ(recorder.pollRecording(true), 1);
    EXPECT_EQ(recorder.consumed(), 3 * 2048);
    EXPECT_EQ(host.updates, 1);
    // 12 entries of 128 frames, (min, max) per channel for a WAV file; the
    // unfinished group is written now and again when it completes.
    auto peaks = peaksOf(dir.file("live.tpk"));
    ASSERT_EQ(peaks.size(), 12u * 4);
    // Entry 0 spans frames 0 to 127 of block 0: left runs from 0 to 127, right from -127 to 0,
    // each as min then max.
    EXPECT_EQ((std::vector<int16_t>(peaks.begin(), peaks.begin() + 4)),
              (std::vector<int16_t>{0, 127, -127, 0}));
    EXPECT_EQ(peaks[11 * 4 + 0], 2000 + 384);
    EXPECT_EQ(peaks[11 * 4 + 1], 2000 + 511);
    EXPECT_EQ(recorder.peakWritePosition(), 0) << "the group of 128 is not complete yet";
    EXPECT_EQ(state.overallMax, 2511);
    EXPECT_EQ(state.overallMin, -2511);

    Feed partial(3, 100);  // 100 frames: no whole block to read back
    recorder.writeBlock(partial.ptrs);
    recorder.pollRecording(true);
    EXPECT_EQ(recorder.consumed(), 3 * 2048);

    ASSERT_EQ(recorder.stopLive(), 1);
    EXPECT_EQ(host.stops, 1);
    Feed late(9);
    EXPECT_EQ(recorder.writeBlock(late.ptrs), 0) << "blocks after the stop are ignored";
    recorder.closeRecording();
    EXPECT_EQ(state.fileState, kIdle);
    // The 400 bytes of the partial block are in the file although no live tick read them back; the
    // late block is not.
    EXPECT_EQ(sizeOf(path), 44 + 3 * 2048 + 400);
}

// A live run closed with or without its stop, then a run whose block gives
// no whole block (a length of 0 or less, past the bound, or a frame of no
// bytes): nothing goes live, and no buffer of the first run is left for the
// live tick to read back (which would spin on reads of 0 bytes).
TEST_F(RecorderTest, ALiveRunWithoutAWholeBlockLeavesNothingToReadBack) {
    struct Case {
        int blockLength;
        int channels;
        bool stopped;  // the first run ended with stopLive before closeRecording
    } cases[] = {{0, 2, false}, {-1, 2, true}, {(1 << 24) + 1, 2, false}, {512, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blockLength) + " frames, " + std::to_string(c.channels) +
                     " channels");
        const std::string path = dir.file("first.i16");
        FileSpec spec{2, 44100, kFormatI16, 0};
        ASSERT_TRUE(recorder.prepareRecording(path, &spec, 4096, 0, 0.5, false).ok());
        ASSERT_EQ(recorder.startLive(512), 1);
        Feed f(0);
        recorder.writeBlock(f.ptrs);
        recorder.pollRecording(true);
        if (c.stopped) recorder.stopLive();
        recorder.closeRecording();

        FileSpec next{c.channels, 44100, kFormatI16, 0};
        ASSERT_TRUE(
            recorder.prepareRecording(dir.file("next.i16"), &next, 4096, 0, 0.5, false).ok());
        // A tick that spins would hang the run; the guard limits that to 20 seconds.
        testing_support::Watchdog guard(std::chrono::seconds(20), "the live tick");
        // Preparing succeeds even with 0 channels; it is startLive that refuses, and then
        // writeBlock and pollRecording return 0 as well.
        EXPECT_EQ(recorder.startLive(c.blockLength), 0);
        EXPECT_FALSE(recorder.isLive());
        EXPECT_EQ(recorder.writeBlock(f.ptrs), 0);
        EXPECT_EQ(recorder.pollRecording(true), 0);
        recorder.stopLive();
        recorder.closeRecording();
        EXPECT_EQ(sizeOf(dir.file("next.i16")), 0);
    }
}

TEST_F(RecorderTest, BlocksLongerThanAnnouncedGoOutWhole) {
    std::string path = dir.file("long.i16");
    FileSpec spec{2, 44100, kFormatI16, 0};
    recorder.prepareRecording(path, &spec, 4096, 0, 0.5, false);
    recorder.setPlayBufferScaling(1);
    // Announces 256 frames while the pin carries 600: the count of the pin decides, and 600 frames
    // of 4 bytes give 2400.
    recorder.startLive(256);
    Feed f(0, 600);
    EXPECT_EQ(recorder.writeBlock(f.ptrs), 2400);
    recorder.stopLive();
    recorder.closeRecording();
    auto s = peaksOf(path);
    ASSERT_EQ(s.size(), 1200u);
    EXPECT_EQ(s[2 * 599], 599);
    EXPECT_EQ(s[2 * 599 + 1], -599);
}

TEST_F(RecorderTest, MissingPinsAreRecordedAsSilence) {
    std::string path = dir.file("pins.i16");
    FileSpec spec{2, 44100, kFormatI16, 0};
    recorder.prepareRecording(path, &spec, 4096, 0, 0.5, false);
    recorder.setPlayBufferScaling(1);
    // Both pointers of the Feed stay valid and the second pin holds -1001 in frame 1, so reading
    // it by mistake would show up in s[3].
    recorder.setInputCount(1);  // the host offers one pin for two channels
    recorder.startLive(64);
    Feed f(1, 64);
    recorder.writeBlock(f.ptrs);
    recorder.stopLive();
    recorder.closeRecording();
    auto s = peaksOf(path);
    ASSERT_EQ(s.size(), 128u);
    EXPECT_EQ(s[2], 1001);
    EXPECT_EQ(s[3], 0) << "nothing is read past the pins the host has";
}

}  // namespace

namespace {

TEST_F(RecorderTest, ThePeakFileIsNeverWrittenThroughALink) {
    const std::string victim = dir.file("victim.txt");
    std::ofstream(victim) << "keep me";
    for (bool append : {false, true}) {
        const std::string path = dir.file(append ? "kept.i16" : "new.wav");
        if (append) fixtures::writeRaw<int16_t>(path, 2, 10, [](int, int k) { return int16_t(k); });
        const std::string peaks = peakPathFor(path);
        std::filesystem::remove(peaks);
        // The link already sits at the peak path when recording starts; simply opening that path
        // for writing would follow it into the victim.
        std::filesystem::create_symlink(victim, peaks);
        FileSpec spec{2, 44100, append ? kFormatI16 : kFormatWav, 0};
        ASSERT_TRUE(recorder.prepareRecording(path, &spec, 4096, 0, 0.5, append).ok());
        recorder.setPlayBufferScaling(1);
        ASSERT_EQ(recorder.startLive(512), 1);
        Feed f(1);
        for (int b = 0; b < 2; ++b) recorder.writeBlock(f.ptrs);
        recorder.pollRecording(true);
        recorder.stopLive();
        recorder.closeRecording();
        EXPECT_EQ(fixtures::readFile(victim).size(), 7u) << "append " << append;
        EXPECT_FALSE(std::filesystem::is_symlink(peaks)) << "a file of its own replaced the link";
        // 1024 frames; appended to 10, a last entry of 10 frames follows.
        EXPECT_EQ(sizeOf(peaks), (append ? 9 : 8) * 2 * 2 * 2) << "entries of 2 channels";
    }
}

}  // namespace
