// The player's pieces: the reader of every sample type the editor names,
// the down-mix, the channel list, and the player itself with this test's
// thread as the device: the frames it hands over, their length at another
// rate, the loop, the position, a slow disk and a failed read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "abi/EditorMessages.h"
#include "host/PlayFile.h"
#include "host/PlayMix.h"
#include "host/Player.h"
#include "recording/SampleFormat.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"

namespace em = editor_messages;
using testing_support::TempDir;

namespace {

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A 16-bit stereo WAV file of frames whose samples are their frame number
// on the left and its negation less one on the right, wrapped to 16 bits.
int16_t left(int k) {
    return int16_t(k % 30000 + 1);
}
int16_t right(int k) {
    return int16_t(-(k % 30000) - 2);
}
PlaySpec stereoWav(const std::string& path, int frames, int rate) {
    fixtures::writeWav16(path, 2, rate, frames,
                         [](int c, int k) { return c ? right(k) : left(k); });
    PlaySpec s;
    s.path = path;
    s.format = trw::kFormatWav;
    s.channels = 2;
    s.sampleRate = rate;
    s.sampleType = em::kSampleI16;
    s.dataStart = 44;
    s.frames = frames;
    return s;
}

// Renders the whole play in periods, waiting for the ring as a device
// waits for its period (so that no period runs short), and returns the
// frames handed over.
std::vector<float> renderAll(Player& p, int period, int64_t atMost = INT64_MAX) {
    std::vector<float> out, block(size_t(period) * size_t(p.deviceChannels()));
    while (int64_t(out.size()) / p.deviceChannels() < atMost) {
        while (!p.readerDone() && p.framesReady() < period)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (p.drained()) break;
        const int64_t before = p.framesRendered();
        p.render(block.data(), period);
        const int64_t got = p.framesRendered() - before;
        out.insert(out.end(), block.begin(), block.begin() + got * p.deviceChannels());
    }
    return out;
}

}  // namespace

// Each sample type at its extremes and in between, as floats of full
// scale; values past full scale and NaN are held.
TEST(PlayFileReader, EverySampleTypeReadsAsFullScaleFloats) {
    TempDir dir;
    struct Case {
        const char* name;
        int32_t type;
        std::vector<uint8_t> bytes;
        std::vector<float> want;
    };
    auto f32 = [](float v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto f64 = [](double v) {
        std::vector<uint8_t> b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    };
    auto cat = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const Case cases[] = {
        {"u8", em::kSampleU8, {0, 128, 255, 192}, {-1.0f, 0.0f, 127 / 128.0f, 0.5f}},
        {"i16",
         em::kSampleI16,
         {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40, 0xFF, 0xFF},
         {-1.0f, 32767 / 32768.0f, 0.5f, -1 / 32768.0f}},
        {"i24",
         em::kSampleI24,
         {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF},
         {-1.0f, float(8388607 / 8388608.0), 0.5f, float(-1 / 8388608.0)}},
        {"i32",
         em::kSampleI32,
         {0, 0, 0, 0x80, 0, 0, 0, 0x40, 0, 0, 0, 0xC0, 0xFF, 0xFF, 0xFF, 0x7F},
         {-1.0f, 0.5f, -0.5f, float(2147483647 / 2147483648.0)}},
        {"f32",
         em::kSampleF32,
         cat({f32(0.25f), f32(-2.0f), f32(NAN), f32(1.5f)}),
         {0.25f, -1.0f, 0.0f, 1.0f}},
        {"f64",
         em::kSampleF64,
         cat({f64(-0.125), f64(3.0), f64(INFINITY), f64(NAN)}),
         {-0.125f, 1.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A header of 5 bytes before two stereo frames.
        std::vector<uint8_t> file = {1, 2, 3, 4, 5};
        file.insert(file.end(), c.bytes.begin(), c.bytes.end());
        const std::string path = dir.file(std::string(c.name) + ".bin");
        writeBytes(path, file);
        PlaySpec s{path, 2, 2, 8000, c.type, 5, 2};
        PlayFileReader r;
        std::string error;
        ASSERT_TRUE(r.open(s, &error)) << error;
        std::vector<float> out(8, 99.0f);
        EXPECT_EQ(r.read(0, 2, out.data()), 2);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.want[i]) << i;
        EXPECT_EQ(out[4], 99.0f) << "nothing past the frames read";
        // Past the last frame nothing is read.
        EXPECT_EQ(r.read(2, 1, out.data()), 0);
        EXPECT_EQ(r.read(1, 5, out.data()), 1);
        EXPECT_EQ(out[0], c.want[2]);
    }
}

// What the editor says is checked before it sizes anything: frames past the
// file's end are left out, and specs no file can have are refused by name.
TEST(PlayFileReader, ASpecIsCheckedAgainstItselfAndTheFile) {
    TempDir dir;
    const std::string path = dir.file("short.raw");
    writeBytes(path, std::vector<uint8_t>(44 + 4 * 10 + 3, 0));  // 10 frames and a part
    struct Case {
        const char* name;
        PlaySpec spec;
        int64_t frames;  // -1: refused
    };
    const Case cases[] = {
        {"as stored", {path, 2, 2, 8000, em::kSampleI16, 44, 10}, 10},
        {"more frames than the file", {path, 2, 2, 8000, em::kSampleI16, 44, 1LL << 40}, 10},
        {"data past the end", {path, 2, 2, 8000, em::kSampleI16, 1000, 5}, 0},
        {"no channels", {path, 2, 0, 8000, em::kSampleI16, 44, 10}, -1},
        {"too many channels", {path, 2, 65, 8000, em::kSampleI16, 44, 10}, -1},
        {"a rate of 0", {path, 2, 2, 0, em::kSampleI16, 44, 10}, -1},
        {"an unknown type", {path, 2, 2, 8000, 99, 44, 10}, -1},
        {"a negative offset", {path, 2, 2, 8000, em::kSampleI16, -1, 10}, -1},
        {"a missing file", {dir.file("none.raw"), 2, 2, 8000, em::kSampleI16, 0, 10}, -1},
        {"a folder", {dir.path().string(), 2, 2, 8000, em::kSampleI16, 0, 10}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayFileReader r;
        std::string error;
        const bool ok = r.open(c.spec, &error);
        EXPECT_EQ(ok, c.frames >= 0) << error;
        if (ok) EXPECT_EQ(r.spec().frames, c.frames);
        if (!ok) EXPECT_NE(error.find(c.spec.path), std::string::npos) << error;
    }
}

// Each input's square gains add up to the same power, the first input goes
// to the first output and the last to the last, and fewer inputs than
// outputs go through as they are (one input to both sides).
TEST(PlayMix, EqualPowerDownMixAndStraightThrough) {
    struct Case {
        int in, out;
    };
    for (const Case c : {Case{8, 2}, Case{3, 2}, Case{6, 1}, Case{8, 3}, Case{5, 4}}) {
        SCOPED_TRACE(std::to_string(c.in) + " to " + std::to_string(c.out));
        const PlayMix m = playMix(c.in, c.out);
        for (int i = 0; i < c.in; ++i) {
            double power = 0;
            for (int o = 0; o < c.out; ++o) power += double(m.at(o, i)) * m.at(o, i);
            EXPECT_NEAR(power, double(c.out) / c.in, 1e-6) << "input " << i;
        }
        EXPECT_NEAR(m.at(0, 0), std::sqrt(double(c.out) / c.in), 1e-6);
        EXPECT_NEAR(m.at(c.out - 1, c.in - 1), std::sqrt(double(c.out) / c.in), 1e-6);
    }
    for (const Case c : {Case{2, 2}, Case{1, 2}, Case{2, 4}, Case{1, 1}}) {
        const PlayMix m = playMix(c.in, c.out);
        for (int o = 0; o < c.out; ++o)
            for (int i = 0; i < c.in; ++i) {
                const bool through = o == i || (c.in == 1 && o == 1);
                EXPECT_EQ(m.at(o, i), through ? 1.0f : 0.0f) << c.in << ">" << c.out;
            }
    }
    // Applied: the two outputs of a stereo mix of four.
    const PlayMix m = playMix(4, 2);
    const float in[4] = {1, 0, 0, 0};
    float out[2] = {9, 9};
    applyPlayMix(m, in, 1, out);
    EXPECT_FLOAT_EQ(out[0], float(std::sqrt(0.5)));
    EXPECT_FLOAT_EQ(out[1], 0.0f);
}

TEST(PlayMix, ChannelLists) {
    struct Case {
        const char* text;
        std::vector<int> want;  // empty: refused
    };
    const Case cases[] = {{"0,1", {0, 1}}, {"3", {3}},   {"2,0", {2, 0}}, {"", {}},
                          {"0,,1", {}},    {"4", {}},    {"-1", {}},      {"1,1", {}},
                          {"a", {}},       {"0,1,", {}}, {"1x", {}}};
    for (const Case& c : cases) {
        std::vector<int> got;
        std::string error;
        const bool ok = parsePlayChannels(c.text, 4, &got, &error);
        EXPECT_EQ(ok, !c.want.empty()) << c.text;
        if (ok) EXPECT_EQ(got, c.want) << c.text;
        if (!ok) EXPECT_FALSE(error.empty()) << c.text;
    }
}

// At the file's rate the device gets exactly the frames asked for: a
// selection, or from a frame to the end.
TEST(Player, HandsOverExactlyTheFramesAskedFor) {
    TempDir dir;
    const PlaySpec spec = stereoWav(dir.file("a.wav"), 20000, 48000);
    struct Case {
        int64_t first, last;
        int64_t wantFirst, wantFrames;
    };
    for (const Case c : {Case{1000, 1999, 1000, 1000}, Case{15000, -1, 15000, 5000},
                         Case{0, 0, 0, 1}, Case{19999, 50000, 19999, 1}}) {
        SCOPED_TRACE(std::to_string(c.first) + ":" + std::to_string(c.last));
        Player p;
        Player::Config config{spec, {}, c.first, c.last, false};
        std::string error;
        ASSERT_TRUE(p.prepare(config, 2, 48000, &error)) << error;
        EXPECT_FALSE(p.resampling());
        const std::vector<float> got = renderAll(p, 256);
        ASSERT_EQ(int64_t(got.size()), c.wantFrames * 2);
        for (int64_t k = 0; k < c.wantFrames; ++k) {
            const int frame = int(c.wantFirst + k);
            ASSERT_EQ(std::lrint(got[size_t(2 * k)] * 32768), left(frame)) << k;
            ASSERT_EQ(std::lrint(got[size_t(2 * k + 1)] * 32768), right(frame)) << k;
        }
        EXPECT_EQ(p.underruns(), 0);
        EXPECT_TRUE(p.failure().empty());
    }
}

// The channels chosen, in their order, and a mono file on both sides.
TEST(Player, PlaysTheChosenChannels) {
    TempDir dir;
    const PlaySpec spec = stereoWav(dir.file("a.wav"), 3000, 48000);
    Player p;
    std::string error;
    ASSERT_TRUE(p.prepare({spec, {1}, 100, 199, false}, 2, 48000, &error)) << error;
    const std::vector<float> got = renderAll(p, 64);
    ASSERT_EQ(got.size(), 200u);
    for (int k = 0; k < 100; ++k) {
        EXPECT_EQ(std::lrint(got[size_t(2 * k)] * 32768), right(100 + k));
        EXPECT_EQ(std::lrint(got[size_t(2 * k + 1)] * 32768), right(100 + k));
    }
    Player bad;
    EXPECT_FALSE(bad.prepare({spec, {2}, 0, -1, false}, 2, 48000, &error));
    EXPECT_NE(error.find("channel 2"), std::string::npos) << error;
    EXPECT_FALSE(bad.prepare({spec, {}, 3000, -1, false}, 2, 48000, &error));
    EXPECT_NE(error.find("ends at frame 2999"), std::string::npos) << error;
}

// A device at another rate gets the play at its own rate: as many frames as
// the play lasts there, within one block, and the tone at its frequency.
TEST(Player, AnotherRateIsConvertedToTheRightLength) {
    TempDir dir;
    constexpr int kBlock = 512;
    struct Case {
        int fileRate, deviceRate;
    };
    for (const Case c : {Case{44100, 48000}, Case{48000, 44100}, Case{22050, 96000}}) {
        SCOPED_TRACE(std::to_string(c.fileRate) + " to " + std::to_string(c.deviceRate));
        const int frames = c.fileRate / 2;  // half a second
        const std::string path = dir.file("tone" + std::to_string(c.fileRate) + ".wav");
        fixtures::writeWav16(path, 1, c.fileRate, frames, [&](int, int k) {
            return int16_t(std::lrint(16000 * std::sin(2 * M_PI * 1000.0 * k / c.fileRate)));
        });
        PlaySpec spec{path, trw::kFormatWav, 1, c.fileRate, em::kSampleI16, 44, frames};
        Player p;
        std::string error;
        ASSERT_TRUE(p.prepare({spec, {}, 0, -1, false}, 1, c.deviceRate, &error)) << error;
        EXPECT_TRUE(p.resampling());
        const std::vector<float> got = renderAll(p, kBlock);
        const double want = double(frames) * c.deviceRate / c.fileRate;
        EXPECT_NEAR(double(got.size()), want, kBlock);
        // The 1 kHz tone: its zero crossings upward in the middle tenth,
        // one per millisecond of the device's rate.
        int crossings = 0;
        const size_t from = got.size() * 4 / 10, to = got.size() * 6 / 10;
        for (size_t i = from + 1; i < to; ++i) crossings += got[i - 1] < 0 && got[i] >= 0;
        EXPECT_NEAR(crossings, double(to - from) / c.deviceRate * 1000, 1.5);
        EXPECT_EQ(p.underruns(), 0);
    }
}

// Loop: the selection again from its first frame, and the position goes
// back with it; turned off, the play ends at the selection's end.
TEST(Player, LoopsTheSelectionAndThePositionFollows) {
    TempDir dir;
    const PlaySpec spec = stereoWav(dir.file("a.wav"), 5000, 48000);
    Player p;
    std::string error;
    ASSERT_TRUE(p.prepare({spec, {}, 1000, 1099, true}, 2, 48000, &error)) << error;
    const std::vector<float> got = renderAll(p, 64, 350);
    ASSERT_GE(got.size(), 700u);
    for (int k = 0; k < 350; ++k)
        ASSERT_EQ(std::lrint(got[size_t(2 * k)] * 32768), left(1000 + k % 100)) << k;
    EXPECT_EQ(p.filePosition(0), 1000);
    EXPECT_EQ(p.filePosition(40), 1040);
    EXPECT_EQ(p.filePosition(130), 1030);
    EXPECT_EQ(p.filePosition(299), 1099);
    p.setLoop(false);
    // What the ring holds already still plays (a second at most); then the
    // play ends with the selection's last frame.
    const std::vector<float> rest = renderAll(p, 64);
    ASSERT_GE(rest.size(), 2u);
    // The ring: a second rounded up to a power of two of values.
    EXPECT_LE(rest.size(), 2u * (65536 + 100 + 4096));
    EXPECT_EQ(std::lrint(rest[rest.size() - 2] * 32768), left(1099));
    EXPECT_TRUE(p.drained());
}

// A disk slower than the device: the periods it could not fill are counted
// as underruns and play silence, and the play still ends.
TEST(Player, ASlowDiskReaderIsCountedAsUnderruns) {
    TempDir dir;
    const PlaySpec spec = stereoWav(dir.file("a.wav"), 48000, 48000);
    Player p;
    std::string error;
    p.setReadDelay(std::chrono::milliseconds(30));
    ASSERT_TRUE(p.prepare({spec, {}, 0, -1, false}, 2, 48000, &error)) << error;
    std::vector<float> block(2 * 1024);
    int silentPeriods = 0;
    while (!p.drained()) {
        const int64_t before = p.framesRendered();
        p.render(block.data(), 1024);
        if (p.framesRendered() - before < 1024) ++silentPeriods;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(p.underruns(), 0);
    EXPECT_LE(p.underruns(), silentPeriods);
    EXPECT_EQ(p.framesRendered(), 48000);
}

// A file that shrank under the play ends it where its data ends.
TEST(Player, AFileCutShortEndsThePlayAtItsEnd) {
    TempDir dir;
    const PlaySpec spec = stereoWav(dir.file("a.wav"), 40000, 48000);
    Player p;
    std::string error;
    p.setReadDelay(std::chrono::milliseconds(20));
    ASSERT_TRUE(p.prepare({spec, {}, 0, -1, false}, 2, 48000, &error)) << error;
    ASSERT_EQ(::truncate(spec.path.c_str(), 44 + 4 * 30000), 0);
    const std::vector<float> got = renderAll(p, 512);
    EXPECT_EQ(got.size(), 2u * 30000);
    EXPECT_TRUE(p.failure().empty()) << p.failure();
}
