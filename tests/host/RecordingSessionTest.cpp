// One recording through the plug-in as the transport window drives it: the
// session started and stopped on the Qt thread, its counters read while
// the processing thread feeds (ThreadSanitizer runs these too).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <thread>

#include "host/Host.h"
#include "host/HostOptions.h"
#include "host/InputSource.h"
#include "host/RecordingSession.h"
#include "tests/TestSupport.h"

using testing_support::TempDir;

namespace {

// These tests run Host and RecordingSession inside the test process. Each fills in the options,
// loads the plug-in through a Host, builds a session on that host and then calls start() and
// stop(). A source that runs out only sets sourceEnded(); the session counts as running until
// stop() is called, and the finished file is measured after that. Host and session are both built
// from the options, so settings are completed before either is constructed, except where the last
// test changes them for a second session.
HostOptions optionsFor(const std::string& path) {
    HostOptions o;
    o.pluginPath = TRWRITER_PLUGIN_PATH;
    o.recordPath = path;
    o.inputs = 2;
    o.sampleRate = 8000;
    o.blockFrames = 256;
    o.quiet = true;
    return o;
}

// Gives -1 when the file cannot be opened, which keeps a missing or broken file apart from a valid
// one with no frames.
int64_t framesIn(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    return info.frames;
}

bool waitUntil(const std::function<bool()>& done) {
    return testing_support::pumpUntil(done, std::chrono::seconds(10));
}

TEST(RecordingSession, ToneUntilStoppedWithCountersReadMeanwhile) {
    TempDir dir;
    HostOptions o = optionsFor(dir.file("take.wav"));
    o.seconds = 0;  // until stop()
    o.signal = HostOptions::Signal::kWrap;
    Host host(o);
    std::string error;
    ASSERT_TRUE(host.load(&error)) << error;
    RecordingSession session(host, o);
    EXPECT_FALSE(session.running());
    EXPECT_TRUE(session.stop(&error)) << "stopping a session that never ran does nothing";
    ASSERT_TRUE(session.start(&error)) << error;
    EXPECT_TRUE(session.running());
    // With no set length there is no frame count to plan, and -1 says so.
    EXPECT_EQ(session.plannedFrames(), -1);
    // The refused second start must leave the first take running; the counters read below depend
    // on it.
    EXPECT_FALSE(session.start(&error));
    EXPECT_EQ(error, "a recording is already running");

    // Another thread watches the counters while the Qt thread takes peaks.
    std::atomic<bool> watching{true};
    std::atomic<int64_t> lastSeen{0};
    // The watcher reads the counters without a lock while the main thread starts no other work on
    // them than takePeak() and, later, stop().
    std::thread watcher([&] {
        while (watching.load()) {
            const int64_t fed = session.framesFed();
            EXPECT_GE(fed, lastSeen.load()) << "never goes back";
            lastSeen.store(fed);
            EXPECT_GE(session.elapsedSeconds(), 0.0);
            EXPECT_EQ(session.overruns(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    double peak = 0;
    ASSERT_TRUE(waitUntil([&] {
        // The peak is polled many times, so the largest value seen is kept here.
        peak = std::max(peak, session.takePeak(0));
        return session.elapsedSeconds() > 0.3;
    }));
    // The wrap signal's out-of-range values are held at full scale.
    EXPECT_GT(peak, 0.5);
    EXPECT_LE(peak, 1.0);
    // An input number past the last one answers 0.
    EXPECT_EQ(session.takePeak(RecordingSession::kMaxInputs), 0.0);
    EXPECT_FALSE(session.sourceEnded());
    EXPECT_TRUE(session.stop(&error)) << error;
    // The flag is cleared only after stop() returns, so the counters are also read while the take
    // is being closed. The join comes before the session goes out of scope, since the watcher
    // holds it by reference.
    watching.store(false);
    watcher.join();
    EXPECT_FALSE(session.running());
    EXPECT_FALSE(session.sourceEnded()) << "stopped, not ended";
    EXPECT_GT(session.framesFed(), 0);
    EXPECT_EQ(session.framesFed() % 256, 0) << "whole blocks";
    EXPECT_EQ(framesIn(o.recordPath), session.framesFed());
}

TEST(RecordingSession, AFileEndsByItselfAndASecondTakeStartsAgain) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        // Each sample is 1000, so the peak is known in advance: 1000 / 32768. The 1000 frames are
        // three blocks of 256 and a rest of 232, which tests that the last block is not padded to
        // 1024.
        std::vector<short> v(2 * 1000, 1000);
        sf_writef_short(f, v.data(), 1000);
        sf_close(f);
    }
    HostOptions o = optionsFor(dir.file("take.wav"));
    o.source = HostOptions::Source::kFile;
    o.sourcePath = in;
    o.fast = true;
    std::string error;
    int code = 0;
    // resolveSource() may change the options, so it runs before the host and the session are given
    // them.
    ASSERT_TRUE(resolveSource(&o, &error, &code)) << error;
    EXPECT_EQ(o.seconds, 0) << "to the file's end";
    Host host(o);
    ASSERT_TRUE(host.load(&error)) << error;
    RecordingSession session(host, o);
    // Atomic, so that the count holds whichever thread runs the action.
    std::atomic<int> finished{0};
    session.setFinishedAction([&] { ++finished; });
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take);
        ASSERT_TRUE(session.start(&error)) << error;
        EXPECT_EQ(session.plannedFrames(), 1000);
        ASSERT_TRUE(waitUntil([&] { return session.sourceEnded(); }));
        EXPECT_TRUE(session.running()) << "until stop() closes the file";
        EXPECT_EQ(session.framesFed(), 1000);
        // Elapsed time follows the frames fed, 0.125 s here, and not the clock, which would differ
        // in a fast run.
        EXPECT_DOUBLE_EQ(session.elapsedSeconds(), 1000.0 / 8000);
        EXPECT_DOUBLE_EQ(session.takePeak(1), 1000.0 / 32768);
        EXPECT_TRUE(session.stop(&error)) << error;
        // Exactly one call for each take: 1 after the first, 2 after the second.
        EXPECT_EQ(finished.load(), take + 1);
        EXPECT_EQ(framesIn(o.recordPath), 1000) << "each take begins the file anew";
    }
}

TEST(RecordingSession, StartRefusesInOneLine) {
    TempDir dir;
    HostOptions o = optionsFor(dir.file("take.wav"));
    o.source = HostOptions::Source::kFile;
    // Loading the host succeeds although this file does not exist; the missing source is reported
    // by start().
    o.sourcePath = dir.file("gone.wav");
    Host host(o);
    std::string error;
    ASSERT_TRUE(host.load(&error)) << error;
    {
        // The inner scope destroys this session before another is built on the same host.
        RecordingSession session(host, o);
        EXPECT_FALSE(session.start(&error));
        EXPECT_EQ(error, "cannot open " + o.sourcePath + ": No such file or directory");
        EXPECT_FALSE(session.running());
    }
    // The source is now valid, so only the file name can be the cause of the refusal.
    o.source = HostOptions::Source::kTone;
    o.recordPath = dir.file("take.mp3");
    RecordingSession session(host, o);
    EXPECT_FALSE(session.start(&error));
    EXPECT_NE(error.find("extension"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

}  // namespace
