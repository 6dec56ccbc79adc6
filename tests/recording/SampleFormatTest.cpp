// Format codes, WAV headers, stored sample types, peak pairs and the host
// sample conversions, against files generated in a temporary folder.
#include "recording/SampleFormat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"

using namespace trw;
using testing_support::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives the same empty result as an empty one, so tests that care
// check the size or content afterwards.
Bytes fileBytes(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

// The ASSERT macros return from the function they stand in, so this has to be void, and a failure
// here ends the helper but not the calling test.
void writeBytes(const std::string& path, const Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!b.empty()) {
        ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    }
    std::fclose(f);
}

// A 32-bit little-endian word of a file, read with plain pread.
uint32_t wordAt(const std::string& path, int64_t offset) {
    // A descriptor of its own with pread leaves the position of a stream the test still has open
    // alone. It sees only what that stream has flushed, so a check made before fclose also proves
    // the flush.
    int fd = ::open(path.c_str(), O_RDONLY);
    uint8_t b[4] = {};
    if (fd >= 0) {
        EXPECT_EQ(::pread(fd, b, 4, off_t(offset)), 4);
        ::close(fd);
    }
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
}
// Takes exactly four characters without looking for a terminator, so id must have at least four;
// the padding space of a shorter identifier such as PAD has to be written out.
void putId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(id[i]));
}

// size and bodyBytes are separate so that a case can describe a file that contradicts itself, such
// as a chunk storing 1000 with 10 bytes behind it.
struct Chunk {
    const char* id;
    uint32_t size;     // as stored
    size_t bodyBytes;  // as present in the file
};

// A mono 16-bit 8000 Hz WAV file built by hand: fmt chunk of 16 + fmtExtra
// bytes, then the chunks in order.
Bytes buildWav(uint32_t fmtExtra, const std::vector<Chunk>& chunks) {
    Bytes b;
    putId(b, "RIFF");
    // The RIFF size stays 0 in these files, and the reader is still expected to accept them: it
    // must not depend on that field.
    put32(b, 0);
    putId(b, "WAVE");
    putId(b, "fmt ");
    put32(b, 16 + fmtExtra);
    put16(b, 1);
    put16(b, 1);
    put32(b, 8000);
    put32(b, 16000);
    put16(b, 2);
    put16(b, 16);
    // Extra fmt bytes are zeros, which moves the chunks behind them by fmtExtra: 2 makes the
    // 18-byte fmt chunk.
    b.insert(b.end(), fmtExtra, 0);
    for (const Chunk& c : chunks) {
        putId(b, c.id);
        put32(b, c.size);
        // No pad byte is added for an odd size. A case that wants one counts it in bodyBytes, as
        // size 3 with 4 bytes present.
        b.insert(b.end(), c.bodyBytes, 0x11);
    }
    return b;
}

// A WAV file written the way the recorder does: header, frames, sizes.
void writeWavFile(const std::string& path, int rate, int channels, int bits, const Bytes& data,
                  bool updateSizes = true) {
    FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(writeWavHeader(f, rate, channels, bits), 0);
    if (!data.empty()) {
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    }
    // Without the update both size fields keep the 0 of a new header, as in a recording that was
    // never closed.
    if (updateSizes) {
        ASSERT_EQ(updateWavSizes(f), 0);
    }
    std::fclose(f);
}

// n frames of stereo 16-bit samples with distinct values.
Bytes stereo16(int frames) {
    Bytes b;
    for (int i = 0; i < frames; ++i) {
        // With 1000 frames the first value stays within 16 bits (999 * 37 - 5000 = 31963); the
        // second passes -32768 from frame 619 on (619 * 53 = 32807) and wraps, which keeps the
        // values distinct.
        put16(b, uint16_t(int16_t(i * 37 - 5000)));
        put16(b, uint16_t(int16_t(-i * 53)));
    }
    return b;
}

// --- Names --------------------------------------------------------------

TEST(FormatNames, FormatFromNameIgnoresCaseAndKeepsThePath) {
    struct Case {
        const char* path;
        // -2 stands for an extension that is present but unknown, including an empty one after a
        // trailing dot; -1 for a name that has none. A name that only starts with a dot, like
        // .wav, counts as having none.
        int format;
    } cases[] = {
        {"TAKE.WAV", kFormatWav},
        {"take.wav", kFormatWav},
        {"a.Raw", kFormatRaw},
        {"take.Sq", kFormatSq},
        {"x.I08", kFormatI08},
        {"x.i16", kFormatI16},
        {"x.I32", kFormatI32},
        {"x.f32", kFormatF32},
        {"/My Folder/Take.F64", kFormatF64},
        {"take.sq.wav", kFormatWav},
        {"take.wav.sq", kFormatSq},
        {"take.mp3", -2},
        {"take.wavx", -2},
        {"take.", -2},
        {"noext", -1},
        {".wav", -1},
        {"/dir/.wav", -1},
        {"/a.b/take", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        const std::string path = c.path;
        EXPECT_EQ(formatFromName(path), c.format) << c.path;
        EXPECT_EQ(path, c.path);
    }
}

// The position is that of the last dot, counted over the whole path, and it only counts if a
// character of the file name stands before it. In /a.b/t.x the folder's dot at 2 is passed over
// for the one at 6; in .. the second dot has the first before it and gives 1.
TEST(FormatNames, ExtensionPosition) {
    struct Case {
        const char* path;
        int position;
    } cases[] = {
        {"take.wav", 4}, {"a.b.c", 3},      {"x.", 1},       {"noext", -1},
        {".wav", -1},    {"/a.b/take", -1}, {"/a.b/t.x", 6}, {"/dir/.wav", -1},
        {"", -1},        {"/", -1},         {"..", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(extensionPosition(c.path), c.position) << c.path;
}

// --- WAV header -----------------------------------------------------------

TEST(WavHeader, NewHeaderReadsBack) {
    struct Case {
        int channels, bits, rate;
        // For 20000 channels of 4 bytes the align is 80000, which keeps 80000 - 65536 = 14464 in
        // 16 bits; the byte rate is then built on the kept value, 14464 * 1000.
        uint16_t blockAlign;
        uint32_t bytesPerSecond;
    } cases[] = {
        {2, 16, 48000, 4, 192000},
        {1, 8, 8000, 1, 8000},
        {8, 32, 96000, 32, 3072000},
        {20000, 32, 1000, 14464, 14464000},  // block align kept in 16 bits
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("new.wav");
        writeWavFile(path, c.rate, c.channels, c.bits, {}, false);
        const Bytes b = fileBytes(path);
        // 12 bytes of RIFF and WAVE, 24 of the fmt chunk and 8 of the data chunk's header.
        ASSERT_EQ(b.size(), 44u);
        EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
        EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
        EXPECT_EQ(wordAt(path, 4), 0u);
        EXPECT_EQ(wordAt(path, 16), 16u);

        WavInfo w{};
        ASSERT_EQ(readWavHeader(path, &w), 1);
        EXPECT_EQ(w.formatTag, 1);
        EXPECT_EQ(w.channels, uint16_t(c.channels));
        EXPECT_EQ(w.sampleRate, uint32_t(c.rate));
        EXPECT_EQ(w.bitsPerSample, c.bits);
        EXPECT_EQ(w.blockAlign, c.blockAlign);
        EXPECT_EQ(w.bytesPerSecond, c.bytesPerSecond);
        EXPECT_EQ(w.dataSize, 0u);
        EXPECT_EQ(w.dataOffset, 44u);
    }
}

TEST(WavHeader, NullStreams) {
    WavInfo w{};
    EXPECT_EQ(writeWavHeader(nullptr, 48000, 2, 16), -1);
    EXPECT_EQ(updateWavSizes(nullptr), 0);
    // The cast selects the overload taking a stream; another takes a path. A null stream is an
    // error only for writing a header (-1); the size update returns the same 0 as on success, and
    // the read its usual 0 for no header.
    EXPECT_EQ(readWavHeader(static_cast<FILE*>(nullptr), &w), 0);
}

TEST(WavHeader, UpdateSizesKeepsThePosition) {
    TempDir dir;
    const std::string path = dir.file("take.wav");
    FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(writeWavHeader(f, 48000, 2, 16), 0);
    const Bytes data = stereo16(1000);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    EXPECT_EQ(updateWavSizes(f), 0);
    // The update goes back into the header to write the sizes. If it left the stream there, the
    // next frames would overwrite the start of the recording.
    EXPECT_EQ(ftello(f), 4044);
    EXPECT_EQ(wordAt(path, 40), 4000u);
    // The RIFF size leaves out its own identifier and size field: 4044 - 8. The data size leaves
    // out the 44 header bytes.
    EXPECT_EQ(wordAt(path, 4), 4036u);

    // Later frames still go to the end, and the next update counts them.
    ASSERT_EQ(std::fwrite(data.data(), 1, 4, f), 4u);
    EXPECT_EQ(updateWavSizes(f), 0);
    std::fclose(f);
    EXPECT_EQ(wordAt(path, 40), 4004u);
    EXPECT_EQ(wordAt(path, 4), 4040u);
    EXPECT_EQ(fileBytes(path).size(), 4048u);
}

TEST(WavHeader, SizesThroughASeparateDescriptor) {
    TempDir dir;
    const std::string path = dir.file("take.wav");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(writeWavHeader(f, 48000, 2, 16), 0);
    const Bytes data = stereo16(1000);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    // Without the flush the header could still sit in the stream's buffer and would go out later
    // over the sizes written below, putting the zeros back.
    std::fflush(f);

    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(writeWavSizesAt(fd, 4044), 0);
    ::close(fd);
    EXPECT_EQ(wordAt(path, 40), 4000u);
    EXPECT_EQ(wordAt(path, 4), 4036u);

    // The writing stream is unaffected and keeps appending.
    ASSERT_EQ(std::fwrite(data.data(), 1, 4, f), 4u);
    std::fclose(f);
    EXPECT_EQ(fileBytes(path).size(), 4048u);
    EXPECT_EQ(writeWavSizesAt(-1, 4044), -1);
}

TEST(WavHeader, ChunkWalkFindsTheData) {
    struct Case {
        const char* name;
        uint32_t fmtExtra;
        std::vector<Chunk> chunks;
        // The offset is the sum of what precedes the samples: 12 for RIFF and WAVE, 8 + 16 +
        // fmtExtra for fmt, 8 plus the body for a chunk, and 8 for the data header. LIST first
        // gives 12 + 24 + 18 + 8 = 62. With padded and unpadded chunks mixed it is 36 + 12 + 13 +
        // 10 + 8 = 79.
        uint32_t dataOffset, dataSize;
    } cases[] = {
        {"plain", 0, {{"data", 8, 8}}, 44, 8},
        {"LIST first", 0, {{"LIST", 10, 10}, {"data", 8, 8}}, 62, 8},
        {"18-byte fmt", 2, {{"data", 8, 8}}, 46, 8},
        {"odd chunk unpadded", 0, {{"junk", 3, 3}, {"data", 4, 4}}, 55, 4},
        // RIFF pads a chunk of odd size with a byte: skipped where the next
        // identifier starts after it.
        {"odd chunk padded", 0, {{"junk", 3, 4}, {"data", 4, 4}}, 56, 4},
        {"odd chunks padded and not",
         0,
         {{"junk", 3, 4}, {"LIST", 5, 5}, {"PAD ", 1, 2}, {"data", 2, 2}},
         79,
         2},
        {"empty chunks", 0, {{"fact", 0, 0}, {"PAD ", 0, 0}, {"data", 2, 2}}, 60, 2},
        // A recording that was never closed, or one past 4 GiB: the stored
        // size is taken as it is.
        {"size 0, data present", 0, {{"data", 0, 40}}, 44, 0},
        {"size past the end", 0, {{"data", 0xFFFFFFFF, 6}}, 44, 0xFFFFFFFF},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("walk.wav");
        writeBytes(path, buildWav(c.fmtExtra, c.chunks));
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        WavInfo w{};
        ASSERT_EQ(readWavHeader(f, &w), 1) << c.name;
        EXPECT_EQ(w.dataOffset, c.dataOffset) << c.name;
        EXPECT_EQ(w.dataSize, c.dataSize) << c.name;
        // The stream has to be left on the first data byte, so a caller can go on reading samples
        // without seeking.
        EXPECT_EQ(ftello(f), int64_t(c.dataOffset)) << c.name;
        EXPECT_EQ(w.channels, 1) << c.name;
        EXPECT_EQ(w.bitsPerSample, 16) << c.name;
        std::fclose(f);
    }
}

TEST(WavHeader, BrokenFilesFail) {
    auto withMark = [](Bytes b, size_t at, const char* id) {
        std::memcpy(b.data() + at, id, 4);
        return b;
    };
    auto truncated = [](Bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    // 52 bytes: the data header starts at 36 and the samples at 44. Cut to 30 the file ends inside
    // the fmt body, cut to 40 between the data identifier and its size.
    const Bytes good = buildWav(0, {{"data", 8, 8}});
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"no data chunk", buildWav(0, {{"LIST", 10, 10}})},
        {"nothing after fmt", buildWav(0, {})},
        {"only empty chunks", buildWav(0, {{"fact", 0, 0}, {"fact", 0, 0}})},
        {"chunk past the end", buildWav(0, {{"LIST", 1000, 10}, {"data", 8, 8}})},
        {"huge chunk size", buildWav(0, {{"LIST", 0xFFFFFFF0, 10}, {"data", 8, 8}})},
        {"odd chunk padded, no identifier after it either way",
         buildWav(0, {{"junk", 3, 4}, {"\x01\x02\x03\x04", 4, 4}, {"data", 8, 8}})},
        {"fmt past the end", truncated(buildWav(100, {{"data", 8, 8}}), 60)},
        {"fmt shorter than 16", withMark(buildWav(0, {{"data", 8, 8}}), 16, "\x04\0\0\0")},
        {"truncated in fmt", truncated(good, 30)},
        {"truncated in data header", truncated(good, 40)},
        {"empty", {}},
        {"RIFX", withMark(good, 0, "RIFX")},
        {"not WAVE", withMark(good, 8, "AVI ")},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("broken.wav");
        writeBytes(path, c.bytes);
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        WavInfo w{};
        EXPECT_EQ(readWavHeader(f, &w), 0) << c.name;
        std::fclose(f);
        // The two overloads report the same broken file differently: 0 from the stream one, -1
        // from the one given a path. That one returns 0 when the file cannot be opened, as for
        // missing.wav below, so a caller can tell the two cases apart.
        EXPECT_EQ(readWavHeader(path, &w), -1) << c.name;
    }
    WavInfo w{};
    EXPECT_EQ(readWavHeader(dir.file("missing.wav"), &w), 0);
}

TEST(WavHeader, RepairSetsSizesFromTheLength) {
    TempDir dir;
    const Bytes data = stereo16(1000);
    struct Case {
        const char* name;
        // Tells whether the name ends in the WAV extension, in either case. The contents are a WAV
        // file for all four names, so a file left alone is left alone because of its name.
        bool wav;
    } cases[] = {{"take.wav", true}, {"TAKE.WAV", true}, {"take.raw", false}, {"take", false}};
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        writeWavFile(path, 48000, 2, 16, data, false);
        const Bytes before = fileBytes(path);
        repairWavSizes(path);
        if (!c.wav) {
            EXPECT_EQ(fileBytes(path), before) << c.name;
            continue;
        }
        EXPECT_EQ(wordAt(path, 40), 4000u) << c.name;
        EXPECT_EQ(wordAt(path, 4), 4036u) << c.name;
        WavInfo w{};
        ASSERT_EQ(readWavHeader(path, &w), 1);
        EXPECT_EQ(w.dataSize, 4000u);
        EXPECT_EQ(fileBytes(path).size(), before.size());

        // A file whose sizes agree already stays as it is.
        const Bytes repaired = fileBytes(path);
        repairWavSizes(path);
        EXPECT_EQ(fileBytes(path), repaired);
    }
    repairWavSizes(dir.file("missing.wav"));  // nothing to open: nothing happens
}

TEST(WavHeader, RepairFindsTheDataSizeFieldAfterOtherChunks) {
    TempDir dir;
    const std::string path = dir.file("list.wav");
    // The data size field says 0 with 100 bytes behind it. The fixed offset 40 of a plain header
    // would fall into the LIST chunk here, which starts at 38, so the repair has to walk the
    // chunks.
    writeBytes(path, buildWav(2, {{"LIST", 10, 10}, {"data", 0, 100}}));
    repairWavSizes(path);
    // The data header starts at 20 + 18 + 18 = 56; its size field at 60.
    EXPECT_EQ(wordAt(path, 60), 100u);
    EXPECT_EQ(wordAt(path, 4), 100u + 64 - 8);
    EXPECT_EQ(wordAt(path, 16), 18u);
}

TEST(WavHeader, SizesPast4GiBSayToTheEnd) {
    TempDir dir;
    const std::string path = dir.file("long.wav");
    struct Case {
        int64_t length;
        // A size that does not fit in 32 bits is stored as 0xFFFFFFFF. The third case is the edge:
        // 0xFFFFFFFF - 36 bytes of data make a RIFF size of exactly 0xFFFFFFFF, which still fits.
        uint32_t dataField, riffField;
    } cases[] = {
        {int64_t(5) << 30, 0xFFFFFFFF, 0xFFFFFFFF},
        // The data size fits, the RIFF size (36 more) does not.
        {44 + int64_t(0xFFFFFFF0), 0xFFFFFFF0, 0xFFFFFFFF},
        {44 + int64_t(0xFFFFFFFF) - 36, 0xFFFFFFFF - 36, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        writeWavFile(path, 48000, 8, 16, {}, false);
        {
            int fd = ::open(path.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, off_t(c.length)), 0);  // sparse: no real writes
            ::close(fd);
        }
        // r+b keeps the contents, where a w mode would cut the file to nothing. The stream stands
        // at 0 here, so the sizes must come from the length of the file and not from the position.
        FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(updateWavSizes(f), 0);
        std::fclose(f);
        EXPECT_EQ(wordAt(path, 40), c.dataField);
        EXPECT_EQ(wordAt(path, 4), c.riffField);

        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // A length of 44 means no samples and sets the data size to 0, so the values checked next
        // are known to come from the second call.
        ASSERT_EQ(writeWavSizesAt(fd, 44), 0);
        EXPECT_EQ(wordAt(path, 40), 0u);
        EXPECT_EQ(writeWavSizesAt(fd, c.length), 0);
        ::close(fd);
        EXPECT_EQ(wordAt(path, 40), c.dataField);
        EXPECT_EQ(wordAt(path, 4), c.riffField);

        // Repair of a header that says 0 gives the same, and it still reads.
        fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_EQ(writeWavSizesAt(fd, 44), 0);
        ::close(fd);
        repairWavSizes(path);
        EXPECT_EQ(wordAt(path, 40), c.dataField);
        EXPECT_EQ(wordAt(path, 4), c.riffField);
        WavInfo w{};
        EXPECT_EQ(readWavHeader(path, &w), 1);
        EXPECT_EQ(w.dataSize, c.dataField);
    }
}

TEST(WavHeader, LibsndfileReadsWhatWeWrite) {
    struct Case {
        int bits, subtype;
    } cases[] = {{8, SF_FORMAT_PCM_U8}, {16, SF_FORMAT_PCM_16}, {32, SF_FORMAT_PCM_32}};
    TempDir dir;
    const int frames = 300, channels = 2;
    for (const Case& c : cases) {
        WavInfo header{};
        header.bitsPerSample = uint16_t(c.bits);
        const SampleType type = writeTypeOf(kFormatWav, &header);
        const int size = sampleTypeSize(type);
        ASSERT_EQ(size, c.bits / 8);
        // Interleave two int32 host channels the way the recorder does.
        std::vector<int32_t> left(frames), right(frames);
        for (int i = 0; i < frames; ++i) {
            // Left passes 32767 from frame 298 on (298 * 211 - 30000 = 32878), so the 16-bit pass
            // also covers values that are cut to their low bytes; the 8-bit pass does so from the
            // first frame.
            left[i] = i * 211 - 30000;
            right[i] = -i * 97 + 12345;
        }
        Bytes data(size_t(frames * channels * size));
        // Each call fills one channel: the stride of a whole frame skips the other channel's slot,
        // and the second call starts one sample in.
        convertSamples(left.data(), kHostInt32, frames, type, false, data.data(), channels * size);
        convertSamples(right.data(), kHostInt32, frames, type, false, data.data() + size,
                       channels * size);
        const std::string path = dir.file("sf" + std::to_string(c.bits) + ".wav");
        writeWavFile(path, 44100, channels, c.bits, data);

        SF_INFO info{};
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.channels, channels);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.frames, frames);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype);
        std::vector<int> values(size_t(frames * channels));
        ASSERT_EQ(sf_readf_int(sf, values.data(), frames), frames);
        sf_close(sf);
        // libsndfile scales to the int range and removes the 8-bit offset;
        // undo that and compare the stored integers.
        for (int i = 0; i < frames; ++i) {
            for (int k = 0; k < channels; ++k) {
                const int32_t host = k == 0 ? left[i] : right[i];
                int32_t stored;
                // What the file should hold: the low 1, 2 or 4 bytes of the host value, read as
                // unsigned only for 8 bits. 12345 is 0x3039 and is stored as 0x39, which is 57.
                if (c.bits == 8)
                    stored = int32_t(uint8_t(host));
                else if (c.bits == 16)
                    stored = int16_t(uint16_t(host));
                else
                    stored = host;
                int32_t read = values[size_t(i * channels + k)];
                // A stored 57 arrives as (57 - 128) * 2^24; the shift gives -71 and adding 128
                // gives 57 again.
                if (c.bits == 8) read = (read >> 24) + 128;
                if (c.bits == 16) read >>= 16;
                ASSERT_EQ(read, stored) << c.bits << " bits, frame " << i << " channel " << k;
            }
        }
    }
}

// 32-bit WAV files as libsndfile writes them (as sox and recorders do): tag 1
// is integer PCM, tag 3 float, and an extensible header's sub-format says
// which. The header read decides the type, and the samples read by it are
// the ones libsndfile wrote.
TEST(WavHeader, TheSampleTagDecidesHow32BitFilesRead) {
    struct Case {
        const char* name;
        int sfFormat;
        uint16_t tag, subFormat;
        SampleType type;
    } cases[] = {
        {"PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 0, SampleType::I32},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, 0, SampleType::F32},
        {"extensible PCM", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 0xFFFE, 1, SampleType::I32},
        {"extensible float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 0xFFFE, 3, SampleType::F32},
        {"16-bit extensible PCM", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 0xFFFE, 1, SampleType::I16},
    };
    TempDir dir;
    constexpr int kFrames = 64;
    for (const Case& c : cases) {
        const std::string path = dir.file("sf.wav");
        SF_INFO info{};
        info.channels = 2;
        info.samplerate = 48000;
        info.format = c.sfFormat;
        SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(sf, nullptr) << c.name << ": " << sf_strerror(nullptr);
        // Values libsndfile stores as they are: floats in [-1, 1), integers
        // at the full 32-bit scale.
        std::vector<double> values(2 * kFrames);
        // Steps of 1/64 from -1 to 63/64, which float, 16-bit and 32-bit samples hold exactly, so
        // the comparison below can ask for equality. Leaving out 1 keeps the product with
        // 2147483648 within int.
        for (size_t i = 0; i < values.size(); ++i) values[i] = (double(i) - 64) / 64;
        if (c.type == SampleType::F32) {
            std::vector<float> f(values.begin(), values.end());
            ASSERT_EQ(sf_writef_float(sf, f.data(), kFrames), kFrames) << c.name;
        } else {
            std::vector<int> v(values.size());
            for (size_t i = 0; i < v.size(); ++i) v[i] = int(values[i] * 2147483648.0);
            ASSERT_EQ(sf_writef_int(sf, v.data(), kFrames), kFrames) << c.name;
        }
        sf_close(sf);

        WavInfo w{};
        ASSERT_EQ(readWavHeader(path, &w), 1) << c.name;
        EXPECT_EQ(w.formatTag, c.tag) << c.name;
        EXPECT_EQ(w.subFormat, c.subFormat) << c.name;
        ASSERT_EQ(readTypeOf(kFormatWav, &w), c.type) << c.name;
        const Bytes b = fileBytes(path);
        const int size = sampleTypeSize(c.type);
        ASSERT_GE(b.size(), w.dataOffset + values.size() * size_t(size)) << c.name;
        for (size_t i = 0; i < values.size(); ++i) {
            // The expected number on the scale of the stored type: -0.5 is -0.5 as a float,
            // -1073741824 as I32 and -16384 as I16.
            const double want = c.type == SampleType::F32   ? values[i]
                                : c.type == SampleType::I32 ? values[i] * 2147483648.0
                                                            : std::trunc(values[i] * 32768);
            ASSERT_EQ(readSampleValue(b.data() + w.dataOffset + i * size_t(size), c.type), want)
                << c.name << " sample " << i;
        }
    }

    // Headers no writer above makes: what they say, or floats as before.
    struct Made {
        const char* name;
        int tag, subFormat, fmtBytes, bits;
        // Unless the tag settles it, a 32-bit file reads as float: an extensible header without a
        // usable sub-format and an unknown tag both end there.
        SampleType type;
    } made[] = {
        {"PCM, 18-byte fmt", 1, 0, 18, 32, SampleType::I32},
        {"extensible with a GUID of no tag", 0xFFFE, 0, 40, 32, SampleType::F32},
        {"extensible fmt too short for a GUID", 0xFFFE, 0, 18, 32, SampleType::F32},
        {"a tag of no sample type", 0x55, 0, 16, 32, SampleType::F32},
        {"8-bit PCM", 1, 0, 16, 8, SampleType::U8},
        {"16-bit PCM", 1, 0, 16, 16, SampleType::I16},
        {"extensible PCM, 48-byte fmt", 0xFFFE, 1, 48, 32, SampleType::I32},
    };
    for (const Made& m : made) {
        const std::string path = dir.file("made.wav");
        fixtures::WavLayout l;
        l.tag = m.tag;
        l.subFormat = m.subFormat;
        l.fmtBytes = m.fmtBytes;
        l.bits = m.bits;
        l.data.assign(64, 1);
        fixtures::writeWavLayout(path, l);
        WavInfo w{};
        ASSERT_EQ(readWavHeader(path, &w), 1) << m.name;
        // 20 bytes up to the fmt body, the body, and 8 of the data header: 46 for an 18-byte fmt,
        // 68 for one of 40.
        EXPECT_EQ(w.dataOffset, 20 + uint32_t(std::max(m.fmtBytes, m.subFormat ? 40 : 0)) + 8)
            << m.name;
        EXPECT_EQ(readTypeOf(kFormatWav, &w), m.type) << m.name;
    }
}

// --- Stored samples ---------------------------------------------------------

TEST(StoredSamples, SizesAndTypesPerFormat) {
    WavInfo w8{}, w16{}, w32{};
    w8.bitsPerSample = 8;
    w16.bitsPerSample = 16;
    // formatTag stays 0 in these, as no header was read, so the 32-bit file shows both defaults:
    // it reads as F32 but is written as I32.
    w32.bitsPerSample = 32;
    struct Case {
        const char* name;
        int format;
        const WavInfo* wav;
        int bytes;
        SampleType read, write;
    } cases[] = {
        {"wav 8", kFormatWav, &w8, 1, SampleType::U8, SampleType::U8},
        {"wav 16", kFormatWav, &w16, 2, SampleType::I16, SampleType::I16},
        {"wav 32", kFormatWav, &w32, 4, SampleType::F32, SampleType::I32},
        {"raw", kFormatRaw, nullptr, 2, SampleType::I16, SampleType::I16},
        {"sq", kFormatSq, nullptr, 8, SampleType::F64, SampleType::F64},
        {"i08", kFormatI08, nullptr, 1, SampleType::U8, SampleType::U8},
        {"i16", kFormatI16, nullptr, 2, SampleType::I16, SampleType::I16},
        {"i32", kFormatI32, nullptr, 4, SampleType::I32, SampleType::I32},
        {"f32", kFormatF32, nullptr, 4, SampleType::F32, SampleType::F32},
        {"f64", kFormatF64, nullptr, 8, SampleType::F64, SampleType::F64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesPerSample(c.format, c.wav), c.bytes) << c.name;
        EXPECT_EQ(readTypeOf(c.format, c.wav), c.read) << c.name;
        EXPECT_EQ(writeTypeOf(c.format, c.wav), c.write) << c.name;
        // Where the read and write types differ they still agree in size, so positions computed
        // for one hold for the other.
        EXPECT_EQ(sampleTypeSize(c.write), c.bytes) << c.name;
        EXPECT_EQ(sampleTypeSize(c.read), c.bytes) << c.name;
    }
    // A WAV file has no sample size without its header, and a code outside the known formats has
    // none at all; both give 0, which a caller must not divide by.
    EXPECT_EQ(bytesPerSample(kFormatWav, nullptr), 0);
    EXPECT_EQ(bytesPerSample(0, nullptr), 0);
    EXPECT_EQ(bytesPerSample(9, nullptr), 0);
    EXPECT_EQ(bytesPerSample(-2, nullptr), 0);
}

TEST(StoredSamples, ReadSampleValueIsLittleEndian) {
    struct Case {
        SampleType type;
        Bytes bytes;
        // 1.5 and -0.25 are exact in binary, so plain equality works; the bytes 70 11 read as
        // 0x1170, which is 4464.
        double value;
    } cases[] = {
        {SampleType::U8, {0xC8}, 200},
        {SampleType::U8, {0x00}, 0},
        {SampleType::I16, {0xFE, 0xFF}, -2},
        {SampleType::I16, {0x70, 0x11}, 4464},
        {SampleType::I32, {0x00, 0x00, 0x00, 0x80}, -2147483648.0},
        {SampleType::I32, {0x01, 0x02, 0x03, 0x04}, 0x04030201},
        {SampleType::F32, {0x00, 0x00, 0xC0, 0x3F}, 1.5},
        {SampleType::F64, {0, 0, 0, 0, 0, 0, 0xD0, 0xBF}, -0.25},
    };
    for (const Case& c : cases) EXPECT_EQ(readSampleValue(c.bytes.data(), c.type), c.value);
}

// --- Peak file ------------------------------------------------------------

TEST(PeakFile, PathSharesTheStem) {
    struct Case {
        const char* path;
        // Only the last extension is replaced, a dot in a folder name is ignored, and a name
        // without an extension gets one added. Takes that differ only in their extension, such as
        // take.wav and take.f32, share one peak file.
        const char* peak;
    } cases[] = {
        {"take.wav", "take.tpk"}, {"take.f32", "take.tpk"},       {"/A b/T.x.wav", "/A b/T.x.tpk"},
        {"noext", "noext.tpk"},   {"/a.b/take", "/a.b/take.tpk"}, {"TAKE.WAV", "TAKE.tpk"},
    };
    for (const Case& c : cases) EXPECT_EQ(peakPathFor(c.path), c.peak) << c.path;
}

TEST(PeakFile, PairOrderAndTypes) {
    EXPECT_TRUE(peakPairMinFirst(kFormatWav));
    for (int format = kFormatRaw; format <= kFormatF64; ++format)
        EXPECT_FALSE(peakPairMinFirst(format)) << format;

    struct Case {
        const char* name;
        int format;
        SampleType type;
        double max, min;
        // The pair as read back, in file order. 70000 does not fit in 16 bits and wraps to 70000 -
        // 65536 = 4464, while 255.9 and -3.9 lose their fraction towards zero.
        double first, second;
    } cases[] = {
        {"wav 16 min first", kFormatWav, SampleType::I16, 1000, -2000, -2000, 1000},
        {"wav 8 min first", kFormatWav, SampleType::U8, 200, 50, 50, 200},
        {"wav 32 floats", kFormatWav, SampleType::F32, 0.5, -0.25, -0.25, 0.5},
        {"i16 max first", kFormatI16, SampleType::I16, 1000, -2000, 1000, -2000},
        {"raw wraps", kFormatRaw, SampleType::I16, 70000, -70000, 4464, -4464},
        {"i08 unsigned", kFormatI08, SampleType::U8, 250, 3, 250, 3},
        {"i08 truncated", kFormatI08, SampleType::U8, 255.9, 0.5, 255, 0},
        {"i32 truncated", kFormatI32, SampleType::I32, 3.9, -3.9, 3, -3},
        {"f32 rounded", kFormatF32, SampleType::F32, 0.1, -0.1, double(0.1f), double(-0.1f)},
        {"f64 exact", kFormatF64, SampleType::F64, 0.1, -0.1, 0.1, -0.1},
        {"sq exact", kFormatSq, SampleType::F64, 1e300, -1e-300, 1e300, -1e-300},
    };
    for (const Case& c : cases) {
        uint8_t buf[24];
        // The widest pair takes 16 of the 24 bytes; the 0xAA behind a pair shows a write past its
        // end.
        std::memset(buf, 0xAA, sizeof buf);
        storePeakPair(buf, c.format, c.type, c.max, c.min);
        const int size = sampleTypeSize(c.type);
        EXPECT_EQ(readSampleValue(buf, c.type), c.first) << c.name;
        EXPECT_EQ(readSampleValue(buf + size, c.type), c.second) << c.name;
        for (size_t i = size_t(2 * size); i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xAA) << c.name;
    }
}

// --- Host samples -----------------------------------------------------------

TEST(HostSamples, TypeFromPinFlags) {
    struct Case {
        int32_t flags;
        // Play buffer wins over a sample flag next to it; otherwise exactly one sample flag is
        // needed, and two of them, or none, give the unknown type with size 0. The scalar and
        // vector flags do not change the result: kSampleInt16 alone is enough.
        int type, size;
    } cases[] = {
        {kPinPlayBuffer, kHostPlayBuffer, 8},
        {kPinScalar | kSampleInt32, kHostInt32, 4},
        {kPinVector | kSampleInt16, kHostInt16, 2},
        {kPinScalar | kSampleUInt8, kHostUInt8, 1},
        {kPinVector | kSampleFloat32, kHostFloat32, 4},
        {kPinScalar | kSampleFloat64, kHostFloat64, 8},
        {kPinVector | kSampleFloat64, kHostFloat64, 8},
        {kSampleInt16, kHostInt16, 2},
        {kPinScalar, kHostUnknown, 0},
        {kPinVector, kHostUnknown, 0},
        {0, kHostUnknown, 0},
        {kPinVector | kSampleInt16 | kSampleFloat64, kHostUnknown, 0},
        {kPinScalar | kSampleInt32 | kSampleUInt8, kHostUnknown, 0},
        {kPinPlayBuffer | kSampleInt16, kHostPlayBuffer, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostSampleType(c.flags), c.type) << std::hex << c.flags;
        EXPECT_EQ(hostSampleSize(c.type), c.size) << std::hex << c.flags;
    }
}

// The host's in-memory form of a value of that type; an integer too wide
// for the type keeps its low bytes (values up to 1e10 here).
Bytes hostBytes(int hostType, double v) {
    Bytes b(8);
    // Shrinks the buffer to the size of the value passed and copies its bytes, so samples can be
    // laid end to end as a pin holds them. A type that no case takes keeps the 8 zero bytes.
    auto put = [&](auto x) {
        b.resize(sizeof x);
        std::memcpy(b.data(), &x, sizeof x);
    };
    switch (hostType) {
        case kHostPlayBuffer:
        case kHostFloat64:
            put(v);
            break;
        case kHostInt32:
            // By way of int64, because converting a double straight to an integer type it does not
            // fit is undefined. 3e9 becomes -1294967296.
            put(int32_t(int64_t(v)));
            break;
        case kHostInt16:
            put(int16_t(int64_t(v)));
            break;
        case kHostUInt8:
            put(uint8_t(int64_t(v)));
            break;
        case kHostFloat32:
            put(float(v));
            break;
    }
    return b;
}

TEST(HostSamples, ConversionTable) {
    using T = SampleType;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int host;
        double value;
        T to;
        // Matters only for a play buffer going to I16: true stores the low 16 bits, false shifts
        // right by 16 first. 70000.9 gives 70000 - 65536 = 4464 or 70000 >> 16 = 1. The fraction
        // goes before the shift, so -0.5 gives 0 and not -1.
        bool unscaled16;
        // Read back as a double. Integers keep their low bytes: 1e10 less 2 * 2^32 is 1410065408,
        // and -300 as a byte is 212. Past the int64 range the limit is taken first, whose low 32
        // bits are -1 at the top and 0 at the bottom.
        double stored;
    } cases[] = {
        // play buffer
        {kHostPlayBuffer, 70000.9, T::I16, true, 4464},
        {kHostPlayBuffer, 70000.9, T::I16, false, 1},
        {kHostPlayBuffer, -0.5, T::I16, false, 0},
        {kHostPlayBuffer, -0.5, T::I16, true, 0},
        {kHostPlayBuffer, -70000.0, T::I16, false, -2},  // arithmetic shift
        {kHostPlayBuffer, -70000.0, T::I16, true, -4464},
        {kHostPlayBuffer, 300.7, T::U8, false, 44},
        {kHostPlayBuffer, -1.9, T::U8, false, 255},
        {kHostPlayBuffer, 1e10, T::I32, false, 1410065408},
        {kHostPlayBuffer, -3.7, T::I32, false, -3},
        {kHostPlayBuffer, 0.1, T::F64, false, 0.1},
        {kHostPlayBuffer, 0.1, T::F32, false, double(0.1f)},
        // saturated at the int64 range, then the low 32 bits
        {kHostPlayBuffer, 1e30, T::I32, false, -1},
        {kHostPlayBuffer, -1e30, T::I32, false, 0},
        {kHostPlayBuffer, nan, T::I32, false, 0},
        {kHostPlayBuffer, inf, T::I16, true, -1},
        {kHostPlayBuffer, inf, T::I16, false, -1},
        {kHostPlayBuffer, -inf, T::U8, false, 0},
        // int32
        {kHostInt32, 70000, T::I16, false, 4464},
        {kHostInt32, 70000, T::I16, true, 4464},
        {kHostInt32, 70000, T::U8, false, 112},
        {kHostInt32, -1, T::U8, false, 255},
        {kHostInt32, -2147483648.0, T::I32, false, -2147483648.0},
        {kHostInt32, 123456789, T::F64, false, 123456789},
        {kHostInt32, 16777217, T::F32, false, 16777216},
        // int16
        {kHostInt16, -1, T::U8, false, 255},
        {kHostInt16, -300, T::U8, false, 212},
        {kHostInt16, -2, T::I16, false, -2},
        {kHostInt16, -2, T::I32, false, -2},
        {kHostInt16, -32768, T::F64, false, -32768},
        {kHostInt16, -32768, T::F32, false, -32768},
        // uint8
        {kHostUInt8, 200, T::U8, false, 200},
        {kHostUInt8, 200, T::I16, false, 200},
        {kHostUInt8, 200, T::I32, false, 200},
        {kHostUInt8, 255, T::F64, false, 255},
        {kHostUInt8, 255, T::F32, false, 255},
        // float32
        {kHostFloat32, -3.7, T::I32, false, -3},
        {kHostFloat32, -3.7, T::U8, false, 253},
        {kHostFloat32, 70000.5, T::I16, false, 4464},
        {kHostFloat32, 1.5, T::F32, false, 1.5},
        {kHostFloat32, 0.1, T::F64, false, double(0.1f)},
        {kHostFloat32, 3e9, T::I32, false, -1294967296},
        // double
        {kHostFloat64, 1e10, T::I32, false, 1410065408},
        {kHostFloat64, 70000.9, T::I16, false, 4464},  // no shift
        {kHostFloat64, -1.9, T::U8, false, 255},
        {kHostFloat64, 0.1, T::F32, false, double(0.1f)},
        {kHostFloat64, 0.1, T::F64, false, 0.1},
        {kHostFloat64, 1.5, T::F32, false, 1.5},
        {kHostFloat64, 1e300, T::I32, false, -1},
        {kHostFloat64, -1e300, T::I16, false, 0},
    };
    for (const Case& c : cases) {
        const Bytes host = hostBytes(c.host, c.value);
        uint8_t dst[16];
        std::memset(dst, 0xAA, sizeof dst);
        convertSample(host.data(), c.host, c.to, c.unscaled16, dst);
        EXPECT_EQ(readSampleValue(dst, c.to), c.stored)
            << "host " << c.host << " value " << c.value << " to " << int(c.to) << " unscaled "
            << c.unscaled16;
        // The bytes after the sample belong to the next channel in an interleaved frame, so a
        // conversion may touch no more than its own size.
        for (int i = sampleTypeSize(c.to); i < 16; ++i) ASSERT_EQ(dst[i], 0xAA);
    }
}

TEST(HostSamples, UnknownHostTypeStoresZero) {
    // A number whose bytes are not all zero, so a stored 0 is neither a converted source nor what
    // the 0xAA fill left.
    const double v = 1234.5;
    for (SampleType t :
         {SampleType::U8, SampleType::I16, SampleType::I32, SampleType::F32, SampleType::F64}) {
        uint8_t dst[8];
        std::memset(dst, 0xAA, sizeof dst);
        convertSample(&v, kHostUnknown, t, false, dst);
        EXPECT_EQ(readSampleValue(dst, t), 0);
    }
}

TEST(HostSamples, BatchWithStrideMatchesSingleSamples) {
    // Chosen to cross the limits of the integer types on both sides; hostBytes narrows them for
    // the smaller host types, so each type still gets valid input.
    const double values[] = {0.0, -0.5, 1.9,  -1.9,  127.4, -129.0,   70000.9, -70000.3,
                             3e9, -3e9, 1e10, 200.0, 255.0, -32768.0, 32767.0};
    const int n = int(std::size(values));
    const int hosts[] = {kHostPlayBuffer, kHostInt32,   kHostInt16,
                         kHostUInt8,      kHostFloat32, kHostFloat64};
    const SampleType types[] = {SampleType::U8, SampleType::I16, SampleType::I32, SampleType::F32,
                                SampleType::F64};
    for (int host : hosts) {
        const int width = hostSampleSize(host);
        Bytes src;
        for (double v : values) {
            const Bytes one = hostBytes(host, v);
            src.insert(src.end(), one.begin(), one.end());
        }
        for (SampleType t : types) {
            for (bool unscaled : {false, true}) {
                const int size = sampleTypeSize(t);
                // Three channels per frame, with the batch writing the middle one, so there is a
                // neighbour on either side to check.
                const int stride = 3 * size;  // channel 1 of three
                Bytes frames(size_t(n * stride), 0xAA);
                convertSamples(src.data(), host, n, t, unscaled, frames.data() + size, stride);
                for (int i = 0; i < n; ++i) {
                    uint8_t one[8];
                    // The single conversion is the reference. The bytes are compared, not the
                    // values, which also catches differences that comparing numbers would hide.
                    convertSample(src.data() + i * width, host, t, unscaled, one);
                    const uint8_t* slot = frames.data() + i * stride;
                    ASSERT_EQ(std::memcmp(slot + size, one, size_t(size)), 0)
                        << "host " << host << " type " << int(t) << " sample " << i;
                    for (int b = 0; b < size; ++b) {
                        ASSERT_EQ(slot[b], 0xAA);
                        ASSERT_EQ(slot[2 * size + b], 0xAA);
                    }
                }
            }
        }
    }
}

// Whole frames of many pins at once: the same bytes as each pin converted on
// its own, for groups of eight wholly in range, a group holding a value
// past the int32 range or a NaN, and frames after the last group; the
// buffer's end untouched. Where no kernel takes the pins, nothing changes.
TEST(HostSamples, FramesOfManyPinsMatchPinByPin) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> inRange(-2.5e6, 2.5e6);
    for (int host : {kHostFloat64, kHostPlayBuffer, kHostFloat32, kHostInt16}) {
        for (int channels = 1; channels <= kMaxChannels; ++channels) {
            for (bool unscaled : {false, true}) {
                SCOPED_TRACE("host " + std::to_string(host) + ", " + std::to_string(channels) +
                             " channels, unscaled " + std::to_string(unscaled));
                // Five groups of eight and 3 frames over, so the code for the remainder runs too.
                const int frames = 8 * 5 + 3;
                std::vector<Bytes> pins(static_cast<size_t>(channels), Bytes());
                std::vector<const uint8_t*> sources;
                for (int k = 0; k < channels; ++k) {
                    for (int j = 0; j < frames; ++j) {
                        // Adds 0, 0.25, 0.5 or 0.75 to a whole number, so that the fraction has to
                        // be dropped the same way in both paths.
                        double v = std::trunc(inRange(rng)) + 0.25 * (j % 4);
                        // Past the int32 range and no number: doubles only
                        // (an integer pin cannot hold them).
                        const bool doubles = host == kHostFloat64 || host == kHostPlayBuffer;
                        // Frame 19 is in the third group and frame 28 in the fourth; the other
                        // groups stay wholly in range. With several channels the last pin and the
                        // first are hit, so looking at one pin alone would not be enough.
                        if (doubles && j == 19 && k == channels - 1) v = 3e9;
                        if (doubles && j == 28 && k == 0) v = std::nan("");
                        const Bytes one = hostBytes(host, v);
                        pins[size_t(k)].insert(pins[size_t(k)].end(), one.begin(), one.end());
                    }
                    sources.push_back(pins[size_t(k)].data());
                }
                const size_t bytes = size_t(frames) * size_t(channels) * 2;
                // 16 bytes more than the frames need stay 0xAA and show a write past the end.
                Bytes got(bytes + 16, 0xAA), want(bytes + 16, 0xAA);
                // One pin at a time into its own slot of the frame: pin k starts 2 * k bytes in
                // and moves on by a whole frame.
                for (int k = 0; k < channels; ++k)
                    convertSamples(sources[size_t(k)], host, frames, SampleType::I16, unscaled,
                                   want.data() + 2 * k, 2 * channels);
                const bool taken = convertFrames(sources.data(), host, channels, frames,
                                                 SampleType::I16, unscaled, got.data());
                // The kernels cover doubles in frames of 2, 4 or 8 channels. For the rest
                // convertFrames must return false without writing, so the caller can fall back to
                // the pin-by-pin conversion.
                const bool kernel = (host == kHostFloat64 || host == kHostPlayBuffer) &&
                                    (channels == 2 || channels == 4 || channels == 8);
                EXPECT_EQ(taken, kernel);
                if (taken)
                    EXPECT_EQ(got, want);
                else
                    EXPECT_EQ(got, Bytes(bytes + 16, 0xAA));
            }
        }
    }
    // Other stored types are left to the pin-by-pin conversion.
    const double v[16] = {};
    // Two pins of 8 frames, in a channel count and host type a kernel takes, so only the I32
    // target is the reason for the refusal.
    const uint8_t* two[2] = {reinterpret_cast<const uint8_t*>(v),
                             reinterpret_cast<const uint8_t*>(v + 8)};
    uint8_t out[64];
    EXPECT_FALSE(convertFrames(two, kHostFloat64, 2, 8, SampleType::I32, false, out));
}

}  // namespace
