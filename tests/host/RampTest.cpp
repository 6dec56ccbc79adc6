// trhost --record --signal ramp: every stored sample is the ramp's value for
// its channel and frame, whatever the pin type; trw_rampcheck passes such a
// take and fails copies with a block lost, doubled or moved.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "host/TestSignal.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::runProcess;

namespace {

// Runs the host and the ramp checker as separate processes and judges them by exit codes, output
// and the bytes of the WAV files. The expected ramp values are pinned first with worked numbers,
// then takes of different pin types are compared with them sample by sample, and finally a good
// take is damaged in memory and given back to the checker. Recording, checking and the offset
// arithmetic share the three constants below, so the rate, block size and channel count have to
// agree everywhere.
constexpr int kRate = 8000;
constexpr int kBlock = 256;
constexpr int kChannels = 8;

// A file that cannot be opened gives an empty vector, which the callers' size assertions then
// catch.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream closes on return, so the bytes are on file before the checker process starts. Opening
// truncates, which lets a path be used again for a shorter take.
void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The extra options go after the common ones. Success is not tested here; callers look at the exit
// code before they read the file.
testing_support::ProcessResult record(const std::string& path, const std::string& seconds,
                                      std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {TRWRITER_HOST_PATH,
                                     "--record",
                                     path,
                                     "--signal",
                                     "ramp",
                                     "--fast",
                                     "--quiet",
                                     "--seconds",
                                     seconds,
                                     "--rate",
                                     std::to_string(kRate),
                                     "--block",
                                     std::to_string(kBlock),
                                     "--inputs",
                                     std::to_string(kChannels)};
    args.insert(args.end(), extra.begin(), extra.end());
    return runProcess(args, {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS="});
}

testing_support::ProcessResult check(const std::string& path) {
    return runProcess({TRWRITER_RAMPCHECK, path, "--block", std::to_string(kBlock), "--rate",
                       std::to_string(kRate)});
}

TEST(RampSignal, CountsPerChannelAndJumpsAtEachLap) {
    // Channels start an eighth of the range apart: channel 4 starts at 4 * 8192 = 32768, which
    // wraps to -32768 in 16 bits, and at 4 * 32 = 128 in bytes.
    struct Case {
        int channel;
        int64_t frame;
        int16_t stored;
        uint8_t byte;
    } cases[] = {
        // Bytes lap every 256 frames, 55 ahead each time; 16 bits every 65536,
        // 40503 ahead.
        {0, 0, 0, 0},          {1, 0, 8192, 32},     {4, 0, -32768, 128},
        {7, 1, -8191, 225},    {3, 256, 24832, 151},  // 256 + 24576; 96 + 55
        {0, 32767, 32767, 72},                        // 255 + 127 * 55 = 7240, low byte 72
        {0, 65535, -1, 200},                          // 255 + 255 * 55 = 14280, low byte 200
        {0, 65536, -25033, 0},  // 40503 - 65536; 256 laps of 55 = 14080, low byte 0
        {2, 65541, -8644, 69},  // 5 + 16384 + 40503 - 65536; 5 + 64 + 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testsignal::ramp16(c.channel, c.frame), c.stored)
            << "channel " << c.channel << " frame " << c.frame;
        EXPECT_EQ(testsignal::rampByte(c.channel, c.frame), c.byte)
            << "channel " << c.channel << " frame " << c.frame;
    }
}

// Every pin type stores the ramp exactly in a 16-bit file; pins of unsigned
// bytes store their byte.
TEST(RampSignal, EveryPinTypeStoresTheRampFrameByFrame) {
    struct Case {
        std::vector<std::string> options;
        bool bytes;
    } cases[] = {
        {{}, false},
        {{"--scaling", "0"}, false},  // play buffers in the upper 16 bits
        {{"--pin-format", "vector:f64"}, false},
        {{"--pin-format", "vector:f32"}, false},
        {{"--pin-format", "vector:i32"}, false},
        {{"--pin-format", "scalar:i16"}, false},
        {{"--pin-format", "vector:u8"}, true},
    };
    testing_support::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& o : c.options) name += o + " ";
        SCOPED_TRACE(name);
        const std::string path = dir.file("take" + std::to_string(n++) + ".wav");
        const auto r = record(path, "0.5", c.options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<uint8_t> bytes = readAll(path);
        // Half a second is 4000 frames, or 15.6 blocks, so 16 blocks or 4096 frames are stored.
        // The added block is right only because 4000 is no multiple of 256.
        const int64_t frames = kRate / 2 / kBlock * kBlock + kBlock;  // whole blocks, rounded up
        // This has to stop the test on a mismatch, since the loop below reads at offsets computed
        // from frames without a further bounds check.
        ASSERT_EQ(bytes.size(), 44 + size_t(frames) * kChannels * 2);
        for (int64_t k = 0; k < frames; ++k)
            for (int ch = 0; ch < kChannels; ++ch) {
                int16_t got;
                // Samples are interleaved after the 44-byte header: frame 2, channel 3 is at 44 +
                // (2 * 8 + 3) * 2 = 82.
                std::memcpy(&got, bytes.data() + 44 + size_t(k * kChannels + ch) * 2, 2);
                const int16_t want =
                    c.bytes ? int16_t(testsignal::rampByte(ch, k)) : testsignal::ramp16(ch, k);
                ASSERT_EQ(got, want) << "frame " << k << " channel " << ch;
            }
        // Byte takes hold values from 0 to 255 instead of the 16-bit ramp, so only the comparison
        // above covers them.
        if (!c.bytes) {
            const auto checked = check(path);
            EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        }
    }
}

// A whole block of the take lost, doubled or swapped with the next, a whole
// lap lost, or two channels swapped: the checker names frames that are wrong.
TEST(RampSignal, TheCheckerFailsTakesWithBlocksLostDoubledOrMoved) {
    testing_support::TempDir dir;
    const std::string path = dir.file("good.wav");
    // Past two laps of 65536 frames.
    const auto r = record(path, "17");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto good = check(path);
    ASSERT_EQ(good.exitCode, 0) << good.out << good.err;
    EXPECT_NE(good.out.find("frames wrong 0"), std::string::npos) << good.out;

    const std::vector<uint8_t> take = readAll(path);
    const size_t blockBytes = size_t(kBlock) * kChannels * 2;
    // Block 30 starts at frame 7680, byte 44 + 30 * 4096 = 122924. Being on a block boundary, each
    // edit leaves the frames and channels aligned.
    const size_t at = 44 + 30 * blockBytes;  // block 30, more than a lap before the end
    // Keeps the largest cut, a lap of 1048576 bytes, inside the take, so the iterators in dropped
    // stay valid.
    ASSERT_GT(take.size(), at + 65536 * kChannels * 2 + blockBytes);
    // Closes the gap, so later samples move to earlier frames. With a lap cut, frame 7680 holds
    // the value of frame 73216, which is off by the 40503 jump; a ramp that merely repeated would
    // hide this loss.
    auto dropped = [&](size_t bytes) {
        std::vector<uint8_t> v(take.begin(), take.begin() + long(at));
        v.insert(v.end(), take.begin() + long(at + bytes), take.end());
        return v;
    };
    std::vector<uint8_t> doubled = take;
    // The source range comes from take because a vector must not insert a range of its own
    // elements.
    doubled.insert(doubled.begin() + long(at), take.begin() + long(at),
                   take.begin() + long(at + blockBytes));
    std::vector<uint8_t> swapped = take;
    std::swap_ranges(swapped.begin() + long(at), swapped.begin() + long(at + blockBytes),
                     swapped.begin() + long(at + blockBytes));
    std::vector<uint8_t> channels = take;
    // Exchanges the 2-byte samples of channels 0 and 1 in ten frames only, leaving the file's
    // length and all other samples as they were.
    for (size_t k = 0; k < 10; ++k)
        std::swap_ranges(channels.begin() + long(at + k * kChannels * 2),
                         channels.begin() + long(at + k * kChannels * 2 + 2),
                         channels.begin() + long(at + k * kChannels * 2 + 2));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a block lost", dropped(blockBytes)},
        {"a lap of 65536 frames lost", dropped(65536 * kChannels * 2)},
        {"a block doubled", doubled},
        {"two blocks swapped", swapped},
        {"two channels swapped", channels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bad = dir.file("bad.wav");
        writeAll(bad, c.bytes);
        const auto checked = check(bad);
        EXPECT_EQ(checked.exitCode, 1) << checked.out << checked.err;
        // The message is required as well, so a checker that exits with 1 for another reason does
        // not pass.
        EXPECT_NE(checked.err.find("differ from the ramp"), std::string::npos) << checked.err;
    }
}

}  // namespace
