// trhost --record as a user runs it: every file type, the bytes checked
// against the generated signal, WAV files also read back with libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <strings.h>

#include <QImage>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/TestSignal.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::runProcess;

namespace {

// The sample checks share one path: record() builds a command line from the constants here, a
// child process writes a file into a temporary folder, and the test recomputes the expected value
// from the frame and channel number. Samples are interleaved, so frame k of channel c sits at
// index k * kChannels + c. expectStored() and bytesOf() both branch on the type name and must
// agree on each type's width. The exit code is asserted before a recording is read, so a failed
// run ends the test there. The last test opens a recording in the editor and checks pixels
// instead.
constexpr int kRate = 8000;
constexpr int kBlock = 256;
constexpr int kChannels = 3;
// 2000 frames are asked for, which is 7.8 blocks of 256, so eight blocks are recorded. A change to
// the rate, the block or the --seconds value in record() means working this out again.
constexpr int64_t kFrames = 2048;  // 0.25 s rounded up to whole blocks

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Rounds toward zero: 70000.9 gives 70000 and -0.75 gives 0. The 64-bit result keeps values beyond
// 16 bits whole, so that the caller decides how they wrap.
int64_t truncInt(double v) {
    return int64_t(std::trunc(v));
}

// What a play-buffer sample v becomes in each stored type (the host answers
// 1 to the scaling request unless shifted).
void expectStored(const uint8_t* p, const std::string& type, double v, bool shifted,
                  const std::string& where) {
    // Only the integer types use the truncated value; the float types below compare v itself,
    // fraction included.
    const int64_t t = truncInt(v);
    if (type == "i16" || type == "raw" || type == "wav") {
        int16_t got;
        // Copying the bytes avoids reading through a pointer that may not be aligned for the type.
        std::memcpy(&got, p, 2);
        // Unshifted, the low 16 bits are kept: 70000 becomes 70000 - 65536 = 4464, and -100000
        // becomes 31072. Shifted, the upper half is kept: 70000 gives 1 and -100000 gives -2,
        // because the shift rounds down.
        int16_t want =
            shifted ? int16_t(uint16_t(uint32_t(int32_t(t) >> 16))) : int16_t(uint16_t(t));
        ASSERT_EQ(got, want) << where << " v=" << v;
    } else if (type == "i08") {
        // The low byte alone is stored: 70000 leaves 112.
        ASSERT_EQ(p[0], uint8_t(t)) << where << " v=" << v;
    } else if (type == "i32") {
        int32_t got;
        std::memcpy(&got, p, 4);
        ASSERT_EQ(got, int32_t(t)) << where;
    } else if (type == "f32") {
        float got;
        std::memcpy(&got, p, 4);
        // The nearest float to v is expected exactly, with no tolerance.
        ASSERT_EQ(got, float(v)) << where;
    } else {
        // Names not matched above, here f64 and sq, are read as 8-byte doubles, in step with the
        // fallback in bytesOf().
        double got;
        std::memcpy(&got, p, 8);
        ASSERT_EQ(got, v) << where;
    }
}

int bytesOf(const std::string& type) {
    if (type == "i08") return 1;
    if (type == "i16" || type == "raw" || type == "wav") return 2;
    if (type == "i32" || type == "f32") return 4;
    return 8;
}

// Records the wrap signal, whose every stored value the tests compute, or
// with wrap false the default signal.
testing_support::ProcessResult record(const std::string& path, std::vector<std::string> extra = {},
                                      bool wrap = true) {
    // Rate, block and channel count come from the same constants the checks use, so the command
    // line and the expected values cannot drift apart.
    std::vector<std::string> args = {TRWRITER_HOST_PATH,
                                     "--record",
                                     path,
                                     "--fast",
                                     "--seconds",
                                     "0.25",
                                     "--rate",
                                     std::to_string(kRate),
                                     "--block",
                                     std::to_string(kBlock),
                                     "--inputs",
                                     std::to_string(kChannels)};
    if (wrap) args.insert(args.end(), {"--signal", "wrap"});
    args.insert(args.end(), extra.begin(), extra.end());
    return runProcess(args, {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS="});
}

// What a user records without naming a signal: a clean tone per channel
// (220 Hz times the channel's number) at half of full scale, through every
// pin type and both scaling answers, as a file's samples come through.
TEST(RecordEndToEnd, TheDefaultSignalIsACleanToneBelowFullScaleThroughEveryPinType) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        bool bytes;  // pins of unsigned bytes: the stored value is the byte
    } cases[] = {
        {"play buffers", {}, false},
        {"play buffers shifted (--scaling 0)", {"--scaling", "0"}, false},
        {"64-bit floats", {"--pin-format", "vector:f64"}, false},
        {"32-bit floats", {"--pin-format", "vector:f32"}, false},
        {"32-bit integers", {"--pin-format", "vector:i32"}, false},
        {"16-bit integers", {"--pin-format", "scalar:i16"}, false},
        {"unsigned bytes", {"--pin-format", "vector:u8"}, true},
    };
    testing_support::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("tone.wav");
        // Each case records to the same tone.wav, so the frame count checked below also shows that
        // a new run replaces the old take.
        auto r = record(path, c.extra, false);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        ASSERT_EQ(info.frames, kFrames);
        std::vector<short> s(size_t(kFrames) * kChannels);
        EXPECT_EQ(sf_readf_short(f, s.data(), kFrames), kFrames);
        sf_close(f);
        for (int ch = 0; ch < kChannels; ++ch) {
            int top = 0;
            for (int64_t k = 0; k < kFrames; ++k) {
                // 16384 is half of the 16-bit full scale of 32768.
                const double v = testsignal::toneValue(ch, k, kRate, 16384);
                const int got = s[size_t(k * kChannels + ch)];
                // On the 16-bit scale: the byte's upper half of the value.
                const double stored = c.bytes ? (got - 128) * 256.0 : got;
                // The tolerance is one step of the stored width: 256 for a byte on the 16-bit
                // scale, 1 for the rest. A byte of 192 stands for (192 - 128) * 256 = 16384.
                ASSERT_LE(std::fabs(stored - v), c.bytes ? 256.0 : 1.0)
                    << "frame " << k << " channel " << ch << ": " << got;
                // Bytes have their zero at 128, so the peak is measured from there.
                top = std::max(top, std::abs(got - (c.bytes ? 128 : 0)));
            }
            // The byte limit is 16384 / 256 = 64. Together with the lower bound just beneath it,
            // this catches a wrong gain in either direction.
            EXPECT_LE(top, c.bytes ? 64 : 16384) << "half of full scale at most";
            EXPECT_GE(top, c.bytes ? 63 : 16300) << "and reached";
        }
    }
}

TEST(RecordEndToEnd, EveryFileTypeHoldsTheSamplesFed) {
    testing_support::TempDir dir;
    std::filesystem::create_directory(dir.path() / "Takes Folder");
    for (std::string type : {"wav", "raw", "sq", "i08", "i16", "i32", "f32", "f64"}) {
        SCOPED_TRACE(type);
        // Upper-case extension and folder: the name is kept as typed.
        std::string ext = type;
        for (char& c : ext) c = char(toupper(c));
        // For wav this gives "Take WAV.WAV" in a folder with a space in its name, so the path must
        // reach the host as a single argument.
        std::string path = dir.file("Takes Folder/Take " + ext + "." + ext);
        auto r = record(path);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_TRUE(std::filesystem::exists(path)) << "the path keeps its case";
        // The .tpk file takes the place of the extension; it is not appended to the full name.
        EXPECT_TRUE(std::filesystem::exists(dir.file("Takes Folder/Take " + ext + ".tpk")));

        auto bytes = readAll(path);
        const size_t header = type == "wav" ? 44 : 0;
        const int width = bytesOf(type);
        // This has to be an assertion that ends the test, because the loop below indexes the bytes
        // unchecked. A WAV file comes to 44 + 2048 * 3 * 2 = 12332 bytes.
        ASSERT_EQ(bytes.size(), header + size_t(kFrames) * kChannels * width);
        for (int64_t k = 0; k < kFrames; ++k)
            for (int c = 0; c < kChannels; ++c)
                expectStored(bytes.data() + header + size_t((k * kChannels + c) * width), type,
                             testsignal::wrapValue(c, k, kRate, 20000), false,
                             "frame " + std::to_string(k) + " channel " + std::to_string(c));
    }
}

TEST(RecordEndToEnd, LibsndfileReadsTheWavFile) {
    testing_support::TempDir dir;
    std::string path = dir.file("take.wav");
    auto r = record(path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, kChannels);
    EXPECT_EQ(info.samplerate, kRate);
    EXPECT_EQ(info.frames, kFrames);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<short> s(size_t(kFrames) * kChannels);
    EXPECT_EQ(sf_readf_short(f, s.data(), kFrames), kFrames);
    sf_close(f);
    // Frame 997 holds 70000.9: its low 16 bits.
    EXPECT_EQ(s[997 * kChannels], 4464);
    EXPECT_EQ(s[999 * kChannels + 1], 0) << "-0.75 truncates to 0";
    // Channel 2 is compared over the whole take, so a slip in the interleaving shows up as well as
    // a wrong value.
    for (int64_t k = 0; k < kFrames; ++k)
        ASSERT_EQ(s[size_t(k * kChannels + 2)],
                  int16_t(uint16_t(truncInt(testsignal::wrapValue(2, k, kRate, 20000)))))
            << k;
}

TEST(RecordEndToEnd, ShiftedPlayBuffersAndOtherPinTypes) {
    testing_support::TempDir dir;
    {
        std::string path = dir.file("shift.wav");
        auto r = record(path, {"--scaling", "0"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto bytes = readAll(path);
        // These ten frames take in the out-of-range values at 997 and 998, whose upper halves are
        // 1 and -2. Ordinary samples stay within 20000, so their upper half is only 0 or -1.
        for (int64_t k = 990; k < 1000; ++k)
            expectStored(bytes.data() + 44 + size_t(k * kChannels) * 2, "wav",
                         testsignal::wrapValue(0, k, kRate, 20000), true, std::to_string(k));
    }
    {
        // 16-bit vector pins into 32-bit integers: sign-extended.
        std::string path = dir.file("vec.i32");
        auto r = record(path, {"--pin-format", "vector:i16"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto bytes = readAll(path);
        for (int64_t k = 0; k < kFrames; ++k) {
            int32_t got;
            std::memcpy(&got, bytes.data() + size_t(k * kChannels + 1) * 4, 4);
            // The pin narrows the value before the file widens it: 70000.9 is fed as 4464, and
            // 4464 is what the 32-bit file must hold, not 70000.
            int16_t fed = int16_t(int32_t(testsignal::wrapValue(1, k, kRate, 20000)));
            ASSERT_EQ(got, int32_t(fed)) << k;
        }
    }
    {
        // Unsigned bytes into 16 bits: zero-extended.
        std::string path = dir.file("u8.i16");
        auto r = record(path, {"--pin-format", "scalar:u8"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto bytes = readAll(path);
        for (int64_t k = 0; k < kFrames; ++k) {
            int16_t got;
            std::memcpy(&got, bytes.data() + size_t(k * kChannels) * 2, 2);
            // At amplitude 100 ordinary samples land between 28 and 228. The special value at
            // frame 997 scales to 350, and 350 + 128 = 478 wraps to 222. It must come back as 222;
            // sign extension would give -34.
            uint8_t fed = uint8_t(int32_t(testsignal::wrapValue(0, k, kRate, 100)) + 128);
            ASSERT_EQ(got, int16_t(fed)) << k;
        }
    }
}

TEST(RecordEndToEnd, AppendAddsToTheFileAndRefusesBadNames) {
    testing_support::TempDir dir;
    std::string path = dir.file("two.wav");
    ASSERT_EQ(record(path).exitCode, 0);
    auto r = record(path, {"--append"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    // The count comes from the WAV header, so the header must cover both takes, 4096 frames.
    EXPECT_EQ(info.frames, 2 * kFrames);
    sf_close(f);

    auto bad = record(dir.file("take.mp3"));
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("extension"), std::string::npos) << bad.err;
}

}  // namespace

namespace {

TEST(RecordEndToEnd, TheEditorOfAnOpenedRecordingDrawsHeadless) {
    testing_support::TempDir dir;
    std::string path = dir.file("shown.wav");
    ASSERT_EQ(record(path).exitCode, 0);
    std::string png = dir.file("editor.png");
    auto r = runProcess({TRWRITER_HOST_PATH, "--open", path, "--screenshot", png},
                        {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS="});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    QImage image(QString::fromStdString(png));
    // An image that failed to load has size 0 by 0, so this stops the test before any pixel is
    // read.
    ASSERT_EQ(image.size(), QSize(820, 640));
    // The file title's frame hangs 79 pixels below the wave area (545).
    auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 80; };
    // The pair of points at x = 10 and x = 5 pins the edge down: dark on the frame, light just
    // outside it.
    EXPECT_TRUE(dark(10, 630)) << "left edge of the title frame";
    EXPECT_FALSE(dark(5, 630));
    // Above the controls the strips show on their dark background, and the
    // spectrum view above them on its black one.
    EXPECT_TRUE(dark(400, 300));
    EXPECT_TRUE(dark(400, 80));
}

}  // namespace
