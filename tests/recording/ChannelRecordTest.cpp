// The channel record's derived frame arithmetic and its path fields.
#include "recording/ChannelRecord.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>

#include "tests/TestSupport.h"

using namespace trw;

namespace {

// A member with its own copy constructor or destructor, such as a std::string path, would stop the
// build here.
static_assert(std::is_trivially_copyable_v<ChannelRecord>, "records are copied whole");
// The length cases in PathsAreRefusedNotTruncated rest on this value: 261 characters and a
// terminator fill the field exactly.
static_assert(kPathField == 262);

// dataEnd is the last data byte, inclusive, so an empty file has dataEnd = dataStart - 1. The
// record only borrows wav, which must outlive it; every field not set here is zero or null.
ChannelRecord recordOf(int format, int channels, int64_t dataStart, int64_t dataEnd,
                       const WavInfo* wav = nullptr) {
    ChannelRecord r{};
    r.format = format;
    r.fileChannels = channels;
    r.dataStart = dataStart;
    r.dataEnd = dataEnd;
    r.waveFormat = wav;
    return r;
}

TEST(ChannelRecord, FieldsKeepTheirOrder) {
    const size_t offsets[] = {
        offsetof(ChannelRecord, format),       offsetof(ChannelRecord, file),
        offsetof(ChannelRecord, writeFile),    offsetof(ChannelRecord, peakFile),
        offsetof(ChannelRecord, fileChannels), offsetof(ChannelRecord, channelIndex),
        offsetof(ChannelRecord, sampleRate),   offsetof(ChannelRecord, dataStart),
        offsetof(ChannelRecord, dataEnd),      offsetof(ChannelRecord, viewEnd),
        offsetof(ChannelRecord, viewStart),    offsetof(ChannelRecord, lastFrame),
        offsetof(ChannelRecord, position),     offsetof(ChannelRecord, selectionEnd),
        offsetof(ChannelRecord, ampTop),       offsetof(ChannelRecord, ampBottom),
        offsetof(ChannelRecord, waveFormat),   offsetof(ChannelRecord, peakPath),
        offsetof(ChannelRecord, path),         offsetof(ChannelRecord, viewStartExact),
        offsetof(ChannelRecord, viewEndExact), offsetof(ChannelRecord, fftSize),
        offsetof(ChannelRecord, maxFrequency), offsetof(ChannelRecord, minFrequency),
        offsetof(ChannelRecord, maxDb),        offsetof(ChannelRecord, minDb),
    };
    // The comparison is strict, so two swapped fields fail, and i names the later of the pair.
    for (size_t i = 1; i < std::size(offsets); ++i) EXPECT_LT(offsets[i - 1], offsets[i]) << i;
    // The path field starts right where peakPath ends, with no gap between the two arrays.
    EXPECT_EQ(offsetof(ChannelRecord, path) - offsetof(ChannelRecord, peakPath), kPathField);
}

TEST(ChannelRecord, StereoWav) {
    // A real header: 2 channels, 16 bits, 1000 frames.
    testing_support::TempDir dir;
    const std::string path = dir.file("take.wav");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(writeWavHeader(f, 48000, 2, 16), 0);
    for (int i = 0; i < 4000; ++i) std::fputc(i & 0xFF, f);
    // The sizes are brought up to date after the last data byte and while the file is still open;
    // the dataEnd expected below needs the header to report all 4000 bytes.
    ASSERT_EQ(updateWavSizes(f), 0);
    std::fclose(f);
    WavInfo w{};
    ASSERT_EQ(readWavHeader(path, &w), 1);

    // The last byte is inclusive: 44 + 4000 - 1 = 4043. The cast makes the sum 64-bit before the
    // size is added.
    const ChannelRecord r =
        recordOf(kFormatWav, w.channels, w.dataOffset, int64_t(w.dataOffset) + w.dataSize - 1, &w);
    EXPECT_EQ(r.dataStart, 44);
    EXPECT_EQ(r.dataEnd, 4043);
    EXPECT_EQ(bytesPerFrame(r), 4);
    EXPECT_EQ(fileLastFrame(r), 999);
    EXPECT_EQ(frameByteOffset(r, 0, 0), 44);
    EXPECT_EQ(frameByteOffset(r, 0, 1), 46);
    // 44 + 999 * 4 + 2 = 4042, so the last 2-byte sample ends exactly on dataEnd.
    EXPECT_EQ(frameByteOffset(r, 999, 1), 4042);
}

TEST(ChannelRecord, BytesPerFrameByFormat) {
    WavInfo wav8{};
    wav8.channels = 2;
    wav8.bitsPerSample = 8;
    WavInfo wav32{};
    wav32.channels = 3;
    wav32.bitsPerSample = 32;
    struct Case {
        const char* name;
        int format;
        const WavInfo* wav;
        int64_t bytes;
    } cases[] = {
        // WAV takes its header's channels, whatever the record says
        {"wav 8", kFormatWav, &wav8, 2},
        {"wav 32", kFormatWav, &wav32, 12},
        {"wav without header", kFormatWav, nullptr, 0},
        {"raw", kFormatRaw, nullptr, 6},
        {"i16", kFormatI16, nullptr, 6},
        {"sq", kFormatSq, nullptr, 24},
        {"f64", kFormatF64, nullptr, 24},
        {"i08", kFormatI08, nullptr, 3},
        {"i32", kFormatI32, nullptr, 12},
        {"f32", kFormatF32, nullptr, 12},
        {"none", 0, nullptr, 0},
        {"unknown", 9, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Every case gets 3 channels and 600 data bytes, so a WAV result of 2 can only come from
        // the header's own channel count.
        const ChannelRecord r = recordOf(c.format, 3, 0, 599, c.wav);
        EXPECT_EQ(bytesPerFrame(r), c.bytes) << c.name;
        // At 12 bytes a frame, 600 / 12 - 1 = 49. A frame size of 0 must give -1, and the test on
        // c.bytes also keeps this line from dividing by zero.
        EXPECT_EQ(fileLastFrame(r), c.bytes ? 600 / c.bytes - 1 : -1) << c.name;
    }
}

TEST(ChannelRecord, HeaderlessFiles) {
    // A mono f32 file of 400 bytes.
    const ChannelRecord mono = recordOf(kFormatF32, 1, 0, 399);
    EXPECT_EQ(bytesPerFrame(mono), 4);
    EXPECT_EQ(fileLastFrame(mono), 99);
    EXPECT_EQ(frameByteOffset(mono, 99, 0), 396);

    // A trailing partial frame does not count.
    EXPECT_EQ(fileLastFrame(recordOf(kFormatF32, 1, 0, 401)), 99);
    // No data at all.
    EXPECT_EQ(fileLastFrame(recordOf(kFormatF32, 1, 0, -1)), -1);

    // Channel 1 of a 3-channel i16 file: 2 bytes into each 6-byte frame.
    const ChannelRecord three = recordOf(kFormatI16, 3, 0, 6 * 100 - 1);
    struct Case {
        int64_t frame;
        int channel;
        // Frame 10, channel 1 is 10 * 6 + 2 = 62; frame 99, channel 2 is 99 * 6 + 4 = 598, the
        // last sample of the 600 bytes.
        int64_t offset;
    } cases[] = {{0, 1, 2}, {1, 1, 8}, {10, 1, 62}, {10, 0, 60}, {10, 2, 64}, {99, 2, 598}};
    for (const Case& c : cases)
        EXPECT_EQ(frameByteOffset(three, c.frame, c.channel), c.offset)
            << c.frame << "/" << c.channel;
}

TEST(ChannelRecord, OffsetsPast2GiB) {
    WavInfo w{};
    w.channels = 8;
    w.bitsPerSample = 16;
    // The cast comes before the shift, since 5 << 30 does not fit a 32-bit int.
    const int64_t bytes = int64_t(5) << 30;  // 5 GiB of 16-byte frames
    const ChannelRecord r = recordOf(kFormatWav, 8, 44, 44 + bytes - 1, &w);
    // The header's dataSize is left at 0, so the frame count has to come from dataStart and
    // dataEnd.
    EXPECT_EQ(fileLastFrame(r), bytes / 16 - 1);
    // The frame number fits 32 bits but 200000000 * 16 does not fit a signed int, so a product
    // taken in int would fail here.
    EXPECT_EQ(frameByteOffset(r, 200000000, 0), 44 + int64_t(3200000000));
    EXPECT_EQ(frameByteOffset(r, 200000000, 7), 44 + int64_t(3200000000) + 14);
    // The last frame starts 16 bytes before the end of the data and channel 7 lies 14 bytes into
    // it, which leaves 2 bytes for its sample.
    EXPECT_EQ(frameByteOffset(r, fileLastFrame(r), 7), 44 + bytes - 2);
}

TEST(ChannelRecord, ClearedRecordHoldsNothing) {
    WavInfo w{};
    ChannelRecord r = recordOf(kFormatWav, 2, 44, 4043, &w);
    // Any non-null handle would do; nothing is read from it.
    r.file = stdin;
    r.lastFrame = 999;
    r.maxDb = -3;
    ASSERT_TRUE(setRecordPath(r.path, "/tmp/take.wav"));
    ASSERT_TRUE(setRecordPath(r.peakPath, "/tmp/take.tpk"));
    clearRecord(r);
    EXPECT_EQ(r.format, 0);
    EXPECT_EQ(r.file, nullptr);
    EXPECT_EQ(r.waveFormat, nullptr);
    EXPECT_EQ(r.dataEnd, 0);
    EXPECT_EQ(r.lastFrame, 0);
    EXPECT_EQ(r.maxDb, 0);
    EXPECT_EQ(r.path[0], '\0');
    EXPECT_EQ(r.peakPath[0], '\0');
    EXPECT_EQ(bytesPerFrame(r), 0);
    // With dataStart and dataEnd both 0 the inclusive range would still span one byte; the -1
    // follows from format 0 having no frame size.
    EXPECT_EQ(fileLastFrame(r), -1);
}

TEST(ChannelRecord, PathsAreRefusedNotTruncated) {
    struct Case {
        size_t length;
        bool fits;
    } cases[] = {{0, true}, {1, true}, {261, true}, {262, false}, {1000, false}};
    for (const Case& c : cases) {
        ChannelRecord r{};
        // The old text is there so that a refused path can be seen to leave the field as it was.
        ASSERT_TRUE(setRecordPath(r.path, "old"));
        // The slash counts towards the length, so 261 is one slash and 260 letters. The check for
        // 0 keeps the unsigned subtraction from wrapping.
        const std::string path = "/" + std::string(c.length ? c.length - 1 : 0, 'p');
        // For length 0 the string above is still "/", so the empty path is chosen here.
        const std::string wanted = c.length ? path : std::string();
        EXPECT_EQ(setRecordPath(r.path, wanted), c.fits) << c.length;
        EXPECT_EQ(std::string(r.path), c.fits ? wanted : std::string("old")) << c.length;
    }
}

}  // namespace
