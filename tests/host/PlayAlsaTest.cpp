// trhost --play through ALSA, without a JACK server: an ALSA configuration
// of the test's own whose device is the `file` plugin writing raw frames
// (over the `null` device), so that what reached the device can be read
// back sample for sample. Also an output that cannot be opened, and the
// options that go with --play.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::runProcess;
using testing_support::TempDir;

namespace {

// Runs the host program as a child process with --play and checks what reaches its ALSA device or
// its error output. SetUp writes a configuration whose capture_file device saves frames to the
// file raw; trhost starts the program with an environment that points ALSA at it; played then
// reads raw back, so it has to come after trhost has returned. The expected frames come from
// sample, the same formula that fills the input files.
class PlayAlsa : public ::testing::Test {
protected:
    void SetUp() override {
        // The system's configuration, which defines the file and null devices.
        if (access("/usr/share/alsa/alsa.conf", R_OK) != 0)
            GTEST_SKIP() << "no /usr/share/alsa/alsa.conf";
        raw = dir.file("out.raw");
        conf = dir.file("asound.conf");
        runtime = dir.file("runtime");
        mkdir(runtime.c_str(), 0700);
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before a child process reads it.
        std::ofstream(conf) << "pcm.capture_file { type file slave.pcm null file \"" << raw
                            << "\" format raw }\n";
    }
    testing_support::ProcessResult trhost(std::vector<std::string> args,
                                          const std::string& device = "capture_file") {
        args.insert(args.begin(), TRWRITER_HOST_PATH);
        // No JACK server under this name: the play goes to ALSA.
        return runProcess(
            args,
            {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS=", "XDG_RUNTIME_DIR=" + runtime,
             "XDG_CONFIG_HOME=" + dir.path().string(), "XDG_CACHE_HOME=" + dir.path().string(),
             "JACK_DEFAULT_SERVER=trw_none_" + std::to_string(getpid()), "JACK_NO_START_SERVER=1",
             "ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + conf,
             "TRWRITER_ALSA_DEVICE=" + device},
            60);
    }
    // What reached the device: frames of `channels` floats, as 16-bit values.
    std::vector<std::vector<int>> played(int channels) {
        const std::vector<uint8_t> bytes = fixtures::readFile(raw);
        std::vector<std::vector<int>> frames;
        // Steps by whole frames, 4 bytes per channel, and drops a partial frame at the end: with
        // two channels, 20 bytes give two frames.
        for (size_t at = 0; at + 4 * size_t(channels) <= bytes.size(); at += 4 * size_t(channels)) {
            std::vector<int> f;
            for (int c = 0; c < channels; ++c) {
                float v;
                std::memcpy(&v, bytes.data() + at + 4 * size_t(c), 4);
                // Scales unit range back to 16-bit values, so 0.5 becomes 16384; rounding keeps a
                // tiny float error from moving a sample by one.
                f.push_back(int(std::lrint(double(v) * 32768)));
            }
            frames.push_back(f);
        }
        return frames;
    }
    TempDir dir;
    std::string raw, conf, runtime;
};

// 37 shares no factor with 60000, so a channel's values repeat only after 60000 frames, and the
// two channels of a frame differ; a shifted, repeated or swapped frame therefore shows. Results
// run from -29999 to 30000: sample(0, 1000) is 37000 - 30000 + 1 = 7001.
int16_t sample(int c, int k) {
    return int16_t((k * 37 + c * 11000) % 60000 - 30000 + 1);
}

// The device gets exactly the frames played, then only the silence that
// fills its last period.
TEST_F(PlayAlsa, TheDeviceGetsExactlyTheSelectionsSamples) {
    const std::string wav = dir.file("take.wav");
    fixtures::writeWav16(wav, 2, 44100, 20000, sample);
    const std::string mono = dir.file("mono.i16");
    fixtures::writeRaw<int16_t>(mono, 1, 9000, [](int, int k) { return sample(0, k); });
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // A selection includes its last frame: 1000:4999 is 4999 - 1000 + 1 = 4000 frames.
        int first, frames;
        std::vector<int> channels;  // of the file, per device channel
    };
    const Case cases[] = {
        {"a selection", {"--open", wav, "--select", "1000:4999", "--play"}, 1000, 4000, {0, 1}},
        {"all of it", {"--open", wav, "--play"}, 0, 20000, {0, 1}},
        {"one channel chosen",
         {"--open", wav, "--select", "19000:19999", "--play", "--play-channels", "1"},
         19000,
         1000,
         {1, 1}},
        {"a headerless mono file",
         {"--open", mono, "--channels", "1", "--rate", "8000", "--select", "10:8009", "--play"},
         10,
         8000,
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a run that wrote nothing would be checked against the previous case's
        // frames.
        std::remove(raw.c_str());
        const auto r = trhost(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("through ALSA capture_file; 0 underruns"), std::string::npos) << r.err;
        // The device's frames are read as two channels in each case; a mono file or one chosen
        // channel has to appear in both.
        const std::vector<std::vector<int>> got = played(2);
        // Guards the indexing below and the unsigned subtraction in the last check, which would
        // wrap if fewer frames had arrived.
        ASSERT_GE(got.size(), size_t(c.frames));
        for (int k = 0; k < c.frames; ++k)
            for (int d = 0; d < 2; ++d)
                ASSERT_EQ(got[size_t(k)][size_t(d)], sample(c.channels[size_t(d)], c.first + k))
                    << "frame " << k << " channel " << d;
        for (size_t k = size_t(c.frames); k < got.size(); ++k)
            ASSERT_EQ(got[k], (std::vector<int>{0, 0})) << "frame " << k;
        EXPECT_LT(got.size() - size_t(c.frames), 8000u) << "more than a period of silence";
    }
}

// Frames count from 0, so the 2000-frame file ends at 1999 and the selection 5000:6000 lies
// outside it.
TEST_F(PlayAlsa, AnOutputItCannotOpenOrOptionsThatCannotPlayAreToldInOneLine) {
    const std::string wav = dir.file("take.wav");
    fixtures::writeWav16(wav, 2, 44100, 2000, sample);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Goes into TRWRITER_ALSA_DEVICE. One case sets capture_file here and still expects
        // trw_other in the message, so --play-device has to override the environment.
        std::string device;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"no such device",
         {"--open", wav, "--play"},
         "trw_no_such_device",
         1,
         "the ALSA device \"trw_no_such_device\" cannot be opened for playback"},
        {"--play-device wins",
         {"--open", wav, "--play", "--play-device", "trw_other"},
         "capture_file",
         1,
         "the ALSA device \"trw_other\""},
        {"ports without a server",
         {"--open", wav, "--play", "--play-connect", "x:playback_1"},
         "capture_file",
         1,
         "--play-connect needs a JACK server"},
        {"a channel the file lacks",
         {"--open", wav, "--play", "--play-channels", "2"},
         "capture_file",
         1,
         "--play-channels takes channel numbers from 0 to 1"},
        {"nothing open", {"--play"}, "capture_file", 2, "--play needs --open"},
        {"a selection past the end",
         {"--open", wav, "--select", "5000:6000", "--play"},
         "capture_file",
         1,
         "--select 5000:6000 refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = trhost(c.args, c.device);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        int lines = 0;
        for (char ch : r.err) lines += ch == '\n';
        // Newlines are counted, so a message without its final newline fails just as one with
        // extra lines does.
        EXPECT_EQ(lines, 1) << r.err;
    }
}

}  // namespace
