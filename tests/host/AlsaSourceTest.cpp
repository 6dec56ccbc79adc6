// trhost --source alsa against real ALSA: a configuration of the test's own
// (ALSA_CONFIG_PATH: the system's alsa.conf, then the test's PCMs) with
// `file` capture devices that deliver a raw file written here, in each
// sample format trhost reads, a `null` device for silence, a one-channel
// device, and the refusals. Skipped when trhost is built without ALSA.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#ifdef TRHOST_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::runProcess;
using testing_support::TempDir;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;                  // trhost's default block
// More than the 2560 frames of a take, so the comparison never runs past what the raw file
// supplies.
constexpr int kFileFrames = 3000;            // what the raw file holds
constexpr const char* kSeconds = "0.05";     // 2400 frames ...
// 2400 frames are 4.7 blocks and round up to 5, which is 2560 frames. At 48000 Hz that is the
// 0.0533 s the first test looks for in trhost's message.
constexpr int64_t kTakeFrames = 5 * kBlock;  // ... in whole blocks

// Full scale at both ends, then a mix that reaches every bit.
int16_t sample16(int c, int k) {
    // The channel shifts the start: channel 0 opens with 32767, channel 1 with -32768. Swapped or
    // repeated channels therefore differ from the first frame on.
    static const int16_t edges[] = {32767, -32768, -32767, 0, -1, 1};
    if (k < 6) return edges[(k + c) % 6];
    // The product wraps in unsigned arithmetic and its upper half is the sample; the channel then
    // flips fixed bits. Frame 6 gives 0xB54C, which is -19124 on channel 0, and 0xA45D, which is
    // -23459 on channel 1.
    return int16_t(uint16_t(uint32_t(k) * 2654435761u >> 16) ^ uint16_t(c * 0x1111));
}

// The samples as the device delivers them, raw, in its format.
enum class Format { kS32, kFloat };
// Samples are interleaved, channel by channel within each frame, with no header: the PCM's `format
// "raw"` means nothing in the file tells its layout.
void writeRaw(const std::string& path, Format format, int channels) {
    std::ofstream out(path, std::ios::binary);
    for (int k = 0; k < kFileFrames; ++k)
        for (int c = 0; c < channels; ++c) {
            const int16_t s = sample16(c, k);
            if (format == Format::kS32) {
                // The sample goes into the upper half by way of unsigned types, so no negative
                // number is shifted: -1 becomes 0xFFFF0000. The lower half is zero, so going back
                // to 16 bits loses nothing.
                const int32_t v = int32_t(uint32_t(uint16_t(s)) << 16);
                out.write(reinterpret_cast<const char*>(&v), 4);
            } else {
                // Dividing by a power of two is exact here, and a float holds all 16 bits, so the
                // recorded samples can be compared for equality. 32767 stays just below 1.0.
                const float v = float(s) / 32768.0f;
                out.write(reinterpret_cast<const char*>(&v), 4);
            }
        }
}

struct Take {
    SF_INFO info{};
    std::vector<short> samples;
};

// libsndfile converts to 16 bits whatever the file's width. A file that does not open yields no
// samples, so callers assert on the info before they index.
Take readTake(const std::string& path) {
    Take t;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &t.info);
    if (!f) return t;
    t.samples.resize(size_t(t.info.frames) * size_t(t.info.channels));
    sf_readf_short(f, t.samples.data(), t.info.frames);
    sf_close(f);
    return t;
}

class AlsaSource : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test's body from running, so the tests can take
    // the configuration and raw files for granted.
    void SetUp() override {
#ifndef TRHOST_HAVE_ALSA
        GTEST_SKIP() << "trhost is built without ALSA support (libasound2-dev missing)";
#else
        const std::string system = std::string(snd_config_topdir()) + "/alsa.conf";
        ASSERT_TRUE(std::filesystem::exists(system)) << system;
        writeRaw(dir_.file("s32.raw"), Format::kS32, 2);
        writeRaw(dir_.file("float.raw"), Format::kFloat, 2);
        const std::string conf = dir_.file("asound.conf");
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before trhost starts. The raw string is broken off twice, inside the quotes after
        // `infile`, to insert this run's paths.
        std::ofstream(conf) << R"(
# Captures the raw file above a device that takes every format: trhost
# reads its first choice, 32-bit integers.
pcm.trw_s32 {
    type file
    slave.pcm "null"
    file "/dev/null"
    infile ")" << dir_.file("s32.raw")
                            << R"("
    format "raw"
}
# A device of floats only: lfloat takes floats above a 16-bit slave.
pcm.trw_floatonly {
    type lfloat
    slave { pcm "null"; format S16_LE }
}
pcm.trw_float {
    type file
    slave.pcm "trw_floatonly"
    file "/dev/null"
    infile ")" << dir_.file("float.raw")
                            << R"("
    format "raw"
}
pcm.trw_null {
    type null
}
# One channel and no other.
pcm.trw_mono {
    type multi
    slaves.a.pcm "trw_null"
    slaves.a.channels 1
    bindings.0.slave a
    bindings.0.channel 0
}
)";
        // ALSA loads the files of this colon-separated list in order, so the test's PCMs add to
        // the system's definitions.
        configPath_ = system + ":" + conf;
#endif
    }

    // The arguments are taken by value, so putting the program's path in front leaves the caller's
    // list alone. ALSA_CONFIG_PATH is set for the child process only.
    testing_support::ProcessResult trhost(std::vector<std::string> args) {
        args.insert(args.begin(), TRWRITER_HOST_PATH);
        return runProcess(
            args,
            {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS=", "ALSA_CONFIG_PATH=" + configPath_},
            60);
    }

    TempDir dir_;
    std::string configPath_;
};

TEST_F(AlsaSource, RecordsWhatTheDeviceCapturesSampleForSample) {
    struct Case {
        const char* device;
        const char* format;  // what trhost reads it in
    } cases[] = {
        {"trw_s32", "S32_LE"},
        {"trw_float", "FLOAT_LE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const std::string path = dir_.file(std::string(c.device) + ".wav");
        auto r = trhost({"--record", path, "--source", std::string("alsa:") + c.device, "--rate",
                         std::to_string(kRate), "--seconds", kSeconds});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The length is that of the whole blocks, 2560 / 48000, not the 0.05 s asked for.
        EXPECT_NE(r.err.find("2 channels at 48000 Hz, 0.0533 s from ALSA device \"" +
                             std::string(c.device) + "\""),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("trhost: recorded " + std::to_string(kTakeFrames) +
                             " frames of 2 channels into " + path + ", 0 overruns\n"),
                  std::string::npos)
            << r.err;
        const Take t = readTake(path);
        ASSERT_EQ(t.info.channels, 2);
        ASSERT_EQ(t.info.samplerate, kRate);
        // This must be an assertion, not an expectation: the loop below indexes the samples by the
        // expected count and would read past the end of a shorter take.
        ASSERT_EQ(t.info.frames, kTakeFrames);
        // From the device's first frame on: nothing is dropped before the take.
        for (int64_t k = 0; k < kTakeFrames; ++k)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(t.samples[size_t(k * 2 + ch)], sample16(ch, int(k)))
                    << "frame " << k << " channel " << ch;
    }
}

TEST_F(AlsaSource, ANullDeviceGivesATakeOfSilenceAtItsChannelCount) {
    struct Case {
        const char* device;
        // The plain null device takes the three channels asked for, while the other one has a
        // single channel to give.
        int inputs;
    } cases[] = {{"trw_null", 3}, {"trw_mono", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const std::string path = dir_.file(std::string(c.device) + ".wav");
        auto r = trhost({"--record", path, "--source", std::string("alsa:") + c.device, "--inputs",
                         std::to_string(c.inputs), "--rate", "8000", "--seconds", kSeconds});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Take t = readTake(path);
        ASSERT_EQ(t.info.channels, c.inputs);
        ASSERT_EQ(t.info.samplerate, 8000);
        EXPECT_EQ(t.info.frames, 512);  // 400 frames in whole blocks
        // An empty take would pass this comparison as well; the frame count checked before it is
        // what rules that out.
        EXPECT_EQ(std::count(t.samples.begin(), t.samples.end(), 0), long(t.samples.size()));
    }
}

// Exit code 2 goes with arguments that are wrong by themselves, 1 with what shows only when the
// device is tried. Each message is compared whole, newline included, so an additional line on the
// error stream fails the case.
TEST_F(AlsaSource, RefusesInOneLine) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    } cases[] = {
        {"a device ALSA does not know",
         {"--source", "alsa:trw_none"},
         1,
         "trhost: cannot open the ALSA device \"trw_none\" for capture: No such file or "
         "directory\n"},
        {"more channels than the device has",
         {"--source", "alsa:trw_mono", "--inputs", "2"},
         1,
         "trhost: the ALSA device \"trw_mono\" cannot record 2 channels; it offers 1 (--inputs "
         "sets the count)\n"},
        {"a device name with a control character",
         {"--source", "alsa:trw\tnull"},
         2,
         "trhost: the ALSA device name holds a control character\n"},
        {"a device name too long to be one",
         {"--source", "alsa:" + std::string(300, 'x')},
         2,
         "trhost: the ALSA device name is 300 bytes long; 256 at most\n"},
        {"no device after the colon",
         {"--source", "alsa:"},
         2,
         "trhost: --source takes tone, file:PATH, jack or alsa[:DEVICE] (see trhost --help)\n"},
        {"--fast",
         {"--source", "alsa:trw_null", "--fast"},
         2,
         "trhost: --fast does not go with --source alsa, which runs at the device's pace\n"},
        {"--connect",
         {"--source", "alsa:trw_null", "--connect", "system:capture_1"},
         2,
         "trhost: --connect needs --source jack\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case shares this path and nothing deletes it in between, so a file left by one
        // case also fails the cases after it.
        const std::string path = dir_.file("refused.wav");
        std::vector<std::string> args = {"--record", path, "--seconds", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = trhost(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, c.says);
        EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is created";
    }
}

}  // namespace
