// trhost --record --source file:PATH as a user runs it: sound files made
// here with libsndfile are recorded through the plug-in and read back with
// libsndfile; and the source's refusals.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::runProcess;
using testing_support::TempDir;

namespace {

constexpr int kRate = 22050;
constexpr int kChannels = 3;
// 3001 frames are five blocks and 441 frames more, which makes the end of the file fall inside a
// block.
constexpr int kFrames = 3001;  // not a whole number of blocks
constexpr int kBlock = 512;

// Full scale at both ends, then a mix that reaches every bit.
int16_t sample16(int c, int k) {
    // Each channel starts one entry further on, so frame 0 holds 32767, -32768 and -32767 across
    // the three channels and a mix-up of channels shows at once.
    static const int16_t edges[] = {32767, -32768, -32767, 0, -1, 1};
    if (k < 6) return edges[(k + c) % 6];
    // Unsigned arithmetic lets the product wrap without undefined behaviour. Each channel flips
    // its own bits of the same value, so no two channels agree in a frame.
    return int16_t(uint16_t(uint32_t(k) * 2654435761u >> 16) ^ uint16_t(c * 0x1111));
}

// A file of kChannels at kRate through libsndfile; value(c, k) in the
// file's own type.
template <class T>
void writeSound(const std::string& path, int format, int channels, int frames,
                sf_count_t (*write)(SNDFILE*, const T*, sf_count_t), T (*value)(int, int)) {
    // For writing, libsndfile needs rate, channels and format filled in before the open. Callers
    // spell out T because a lambda converts to the function pointer only when nothing is left to
    // deduce; for the same reason `value` must capture nothing.
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    std::vector<T> v(size_t(frames) * size_t(channels));
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c) v[size_t(k * channels + c)] = value(c, k);
    ASSERT_EQ(write(f, v.data(), frames), frames);
    // Closing completes the file; it has to happen before trhost, a separate process, opens it.
    sf_close(f);
}

// The format passed in is the container alone, such as WAV or FLAC; the 16-bit sample type is
// added here.
void write16(const std::string& path, int format, int frames = kFrames) {
    writeSound<short>(path, format | SF_FORMAT_PCM_16, kChannels, frames, sf_writef_short,
                      [](int c, int k) { return short(sample16(c, k)); });
}

struct Take {
    SF_INFO info{};
    std::vector<short> samples;
};

// A failed open is recorded as a test failure, but the function still returns, with no samples.
// Callers assert on the frame count before they index.
Take readTake(const std::string& path) {
    Take t;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &t.info);
    if (!f) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return t;
    }
    t.samples.resize(size_t(t.info.frames) * size_t(t.info.channels));
    sf_readf_short(f, t.samples.data(), t.info.frames);
    sf_close(f);
    return t;
}

testing_support::ProcessResult trhost(std::vector<std::string> args) {
    args.insert(args.begin(), TRWRITER_HOST_PATH);
    return runProcess(args, {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS=", "TRWRITER_TRACE="},
                      60);
}

testing_support::ProcessResult recordFrom(const std::string& source, const std::string& out,
                                          std::vector<std::string> extra = {}) {
    // The extra options come last, after the fixed ones. The refusal tests call trhost directly
    // instead, since they choose the source themselves.
    std::vector<std::string> args = {"--record", out, "--source", "file:" + source, "--fast"};
    args.insert(args.end(), extra.begin(), extra.end());
    return trhost(args);
}

TEST(FileSource, SixteenBitFilesComeBackExactlyThroughEveryPinType) {
    TempDir dir;
    const std::string flac = dir.file("in.flac"), wav = dir.file("in.wav");
    write16(flac, SF_FORMAT_FLAC);
    write16(wav, SF_FORMAT_WAV);
    // Longer than the source reads ahead at a time, in chunks that are no
    // whole number of blocks.
    const int longFrames = 400001;
    const std::string longWav = dir.file("long.wav");
    write16(longWav, SF_FORMAT_WAV, longFrames);
    struct Case {
        std::string source;
        std::vector<std::string> pins;
        int frames = kFrames;
    } cases[] = {
        {flac, {}},
        {wav, {}},
        {wav, {"--scaling", "0"}},
        {wav, {"--pin-format", "vector:i16"}},
        {wav, {"--pin-format", "vector:i32"}},
        {wav, {"--pin-format", "scalar:f32"}},
        {wav, {"--pin-format", "vector:f64"}},
        {longWav, {}, longFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + (c.pins.empty() ? "" : " " + c.pins.back()));
        const std::string out = dir.file("out.wav");
        auto r = recordFrom(c.source, out, c.pins);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        char seconds[32];
        // Three significant digits, to match trhost's message: 3001 frames give "0.136 s" and
        // 400001 give "18.1 s".
        std::snprintf(seconds, sizeof seconds, "%.3g s", double(c.frames) / kRate);
        EXPECT_NE(
            r.err.find("3 channels at 22050 Hz, " + std::string(seconds) + " from " + c.source),
            std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("recorded " + std::to_string(c.frames) + " frames of 3 channels"),
                  std::string::npos)
            << r.err;
        const Take t = readTake(out);
        EXPECT_EQ(t.info.channels, kChannels);
        EXPECT_EQ(t.info.samplerate, kRate);
        // The counts must agree before the loop indexes the samples; 3001 frames must come back as
        // 3001, not as the 3072 of six full blocks.
        ASSERT_EQ(t.info.frames, c.frames) << "the last block is shortened, not padded";
        for (int k = 0; k < c.frames; ++k)
            for (int ch = 0; ch < kChannels; ++ch)
                ASSERT_EQ(t.samples[size_t(k * kChannels + ch)], sample16(ch, k))
                    << "frame " << k << " channel " << ch;
    }
}

// Other widths reach the 16-bit file by the plug-in's truncation of the
// 16-bit scale; a 64-bit float file keeps what the 16-bit scale has beyond
// the integer.
TEST(FileSource, WiderFloatAndByteFilesOnTheSixteenBitScale) {
    TempDir dir;
    const std::string wide = dir.file("wide.wav"), floats = dir.file("float.wav");
    // libsndfile takes the upper 24 bits of an int for a 24-bit file, hence the factor of 256. The
    // inner value runs from -8388608 up to 8388607, so the product still fits an int.
    writeSound<int>(wide, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, kFrames, sf_writef_int,
                    [](int, int k) { return int((k * 40503 % 16777216) - 8388608) * 256; });
    // The 1.5 is deliberate: a float file can hold values beyond full scale, and the case below
    // checks where they end up.
    writeSound<float>(floats, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kFrames, sf_writef_float,
                      [](int, int k) {
                          static const float edges[] = {1.0f, -1.0f, 1.5f, -0.999f, 0.5f};
                          return k < 5 ? edges[k] : float(std::sin(k * 0.01));
                      });
    // The same formula as in the writer above, without the factor of 256; the two must change
    // together.
    const auto wide24 = [](int k) { return (k * 40503 % 16777216) - 8388608; };

    {
        SCOPED_TRACE("24-bit into 16-bit");
        auto r = recordFrom(wide, dir.file("w16.wav"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Take t = readTake(dir.file("w16.wav"));
        ASSERT_EQ(t.info.frames, kFrames);
        // Truncation goes toward zero: frame 1 is -8348105, or -32609.785 on the 16-bit scale, and
        // must come back as -32609, not -32610.
        for (int k = 0; k < kFrames; ++k)
            ASSERT_EQ(t.samples[size_t(k)], short(std::trunc(wide24(k) / 256.0))) << k;
    }
    {
        SCOPED_TRACE("24-bit into 64-bit floats keeps the fraction");
        const std::string out = dir.file("w.f64");
        auto r = recordFrom(wide, out);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::ifstream in(out, std::ios::binary);
        std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
        // The .f64 file is bare samples, eight bytes each, so its size alone gives the frame
        // count; a header would break this check.
        ASSERT_EQ(b.size(), size_t(kFrames) * 8);
        for (int k = 0; k < kFrames; ++k) {
            double v;
            std::memcpy(&v, b.data() + size_t(k) * 8, 8);
            // Exact equality is right for these doubles, because dividing by 256 only moves the
            // binary point: frame 1 must be -32609.78515625.
            ASSERT_EQ(v, wide24(k) / 256.0) << k;
        }
    }
    {
        SCOPED_TRACE("floats: full scale held at 32767, past it too");
        auto r = recordFrom(floats, dir.file("f16.wav"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Take t = readTake(dir.file("f16.wav"));
        ASSERT_EQ(t.info.frames, kFrames);
        // 1.0 scales to 32768, one more than a short holds, and 1.5 to 49152; both stop at 32767.
        // -1.0 fits as -32768, and -0.999 becomes -32735.
        const short edges[] = {32767, -32768, 32767, short(std::trunc(-0.999f * 32768.0)), 16384};
        for (int k = 0; k < 5; ++k) EXPECT_EQ(t.samples[size_t(k)], edges[k]) << k;
        // The sine is narrowed to float first, as it was when written, and only then scaled; a
        // double sine could truncate to a neighbouring integer.
        for (int k = 5; k < kFrames; ++k)
            ASSERT_EQ(t.samples[size_t(k)], short(std::trunc(float(std::sin(k * 0.01)) * 32768.0)))
                << k;
    }
    {
        SCOPED_TRACE("pins of unsigned bytes take the upper byte, offset by 128");
        const std::string in16 = dir.file("in16.wav");
        write16(in16, SF_FORMAT_WAV);
        auto r = recordFrom(in16, dir.file("u8.i16"), {"--pin-format", "scalar:u8"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::ifstream in(dir.file("u8.i16"), std::ios::binary);
        std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(b.size(), size_t(kFrames) * kChannels * 2);
        for (int k = 0; k < kFrames; ++k)
            for (int c = 0; c < kChannels; ++c) {
                int16_t got;
                std::memcpy(&got, b.data() + size_t(k * kChannels + c) * 2, 2);
                // Only the upper byte survives, moved into 0 to 255: 32767 gives 255, 0 gives 128,
                // -1 gives 127 and -32768 gives 0.
                ASSERT_EQ(got, int16_t((sample16(c, k) >> 8) + 128)) << k << " " << c;
            }
    }
}

// A take ended by time keeps its last block whole, unlike one ended by the file, whose last block
// is cut short. The 1536 frames lie within the file's 3001, so here it is the time that ends it.
TEST(FileSource, SecondsEndATakeEarlierInWholeBlocks) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    write16(in, SF_FORMAT_WAV);
    auto r = recordFrom(in, dir.file("out.wav"), {"--seconds", "0.05"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Take t = readTake(dir.file("out.wav"));
    // 0.05 s is 1103 frames, three blocks.
    ASSERT_EQ(t.info.frames, 3 * kBlock);
    for (int k = 0; k < 3 * kBlock; ++k)
        ASSERT_EQ(t.samples[size_t(k * kChannels)], sample16(0, k)) << k;
}

TEST(FileSource, RefusesInOneLine) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    write16(in, SF_FORMAT_WAV);
    const std::string nine = dir.file("nine.wav");
    // One channel more than the plug-in records, so this file sits just past the limit.
    writeSound<short>(nine, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 9, 100, sf_writef_short,
                      [](int c, int k) { return short(c + k); });
    const std::string text = dir.file("notes.wav");
    // The name ends in .wav but the content is text, so the refusal has to come from decoding. The
    // temporary stream closes at once.
    std::ofstream(text) << "not a sound file\n";
    std::filesystem::create_directory(dir.file("folder.wav"));
    const std::string out = dir.file("out.wav");
    // Exit code 1 marks a source that cannot be used, 2 an option that is unknown or contradicts
    // the others. A rate or channel count that disagrees with a good file counts as the second
    // kind.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    } cases[] = {
        {"an unknown source",
         {"--source", "mic"},
         2,
         "trhost: --source takes tone, file:PATH, jack or alsa[:DEVICE]"},
        {"a missing file",
         {"--source", "file:" + dir.file("none.wav")},
         1,
         "trhost: cannot open " + dir.file("none.wav") + ": No such file or directory"},
        {"a folder",
         {"--source", "file:" + dir.file("folder.wav")},
         1,
         "trhost: " + dir.file("folder.wav")},
        {"an undecodable file",
         {"--source", "file:" + text},
         1,
         "trhost: cannot decode " + text + ": "},
        {"nine channels",
         {"--source", "file:" + nine},
         1,
         "trhost: " + nine + " has 9 channels; the plug-in records 8 at most"},
        {"other inputs",
         {"--source", "file:" + in, "--inputs", "2"},
         2,
         "trhost: --inputs 2 conflicts with " + in + ", which has 3 channels"},
        {"another rate",
         {"--source", "file:" + in, "--rate", "44100"},
         2,
         "trhost: --rate 44100 conflicts with " + in + ", which is at 22050 Hz"},
        {"the ramp",
         {"--source", "file:" + in, "--signal", "ramp"},
         2,
         "trhost: --signal ramp is for --source tone"},
        {"ports for a file",
         {"--source", "file:" + in, "--connect", "a:b"},
         2,
         "trhost: --connect needs --source jack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--record", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = trhost(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // Only the start is compared, since some messages go on with text the table leaves open,
        // such as the reason a file cannot be decoded. The newline count below then holds the
        // whole message to one line.
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << "nothing is created";
    }
    {
        SCOPED_TRACE("the source as its own target");
        // The source is spelled with an extra "./", so comparing the two paths as plain text would
        // not find them equal.
        auto r = trhost({"--record", in, "--source", "file:" + dir.file("./in.wav")});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("is both the source and the recording"), std::string::npos) << r.err;
        // Opening the target for writing would have emptied the source, so the refusal has to come
        // before that; the full 3001 frames show that it did.
        EXPECT_EQ(readTake(in).info.frames, kFrames) << "the source is left whole";
    }
}

}  // namespace
