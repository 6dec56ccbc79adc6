// Bounded reads, channel layouts, peak pairs and the coarse peak level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/wavenav/RenderFixtures.h"
#include "wavenav/PeakReader.h"

using namespace trw;
using namespace render_fixtures;

namespace {

// File byte i holds i + 1, so the file contains neither 0 nor the 0xEE that prefills the buffer: a
// zero must have been written by the call, and an untouched byte shows. The valid end is
// exclusive. Offset 10, length 20 and valid end 25 give 15 bytes, 11 to 25, then five zeros. A
// negative offset reads nothing, even though the range -4 to 3 overlaps the start of the file.
TEST(PeakReader, ReadsStopAtTheValidEndAndTheFileEndAndZeroTheRest) {
    testing_support::TempDir dir;
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i + 1);
    writeBytes(dir.file("f.bin"), bytes);
    FILE* f = std::fopen(dir.file("f.bin").c_str(), "rb");
    struct Case {
        const char* what;
        int64_t offset, length, validEnd, got;
    } cases[] = {
        {"inside", 10, 20, kNoReadLimit, 20},
        {"across the file's end", 90, 20, kNoReadLimit, 10},
        {"past the file's end", 100, 20, kNoReadLimit, 0},
        {"far past it", 1 << 20, 8, kNoReadLimit, 0},
        {"across the valid end", 10, 20, 25, 15},
        {"at the valid end", 25, 20, 25, 0},
        {"a valid end past the file's", 95, 20, 1000, 5},
        {"a negative offset", -4, 8, kNoReadLimit, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dst(size_t(c.length), 0xEE);
        EXPECT_EQ(readBounded(f, c.offset, c.length, c.validEnd, dst.data()), c.got) << c.what;
        for (int64_t i = 0; i < c.length; ++i) {
            const uint8_t want = i < c.got ? uint8_t(c.offset + i + 1) : 0;
            ASSERT_EQ(dst[size_t(i)], want) << c.what << " byte " << i;
        }
    }
    std::vector<uint8_t> dst(8, 0xEE);
    // Without a stream the buffer must still be cleared, so a caller can use it whatever the count
    // returned.
    EXPECT_EQ(readBounded(nullptr, 0, 8, kNoReadLimit, dst.data()), 0);
    EXPECT_EQ(dst, std::vector<uint8_t>(8, 0)) << "no stream reads zeros";
    std::fclose(f);
}

// Writer and reader are separate streams on one path, each with its own buffer. The order of steps
// matters: the reader has to buffer the first 64 bytes before the file grows, otherwise stale data
// could not show up.
TEST(PeakReader, AGrowingFileIsSeenAsFlushedNeverFromAnOldBuffer) {
    testing_support::TempDir dir;
    const std::string path = dir.file("live.bin");
    FILE* w = std::fopen(path.c_str(), "wb");
    std::vector<uint8_t> first(64, 1), second(64, 2);
    std::fwrite(first.data(), 1, first.size(), w);
    std::fflush(w);
    FILE* r = std::fopen(path.c_str(), "rb");
    uint8_t probe[16];
    ASSERT_EQ(std::fread(probe, 1, sizeof probe, r), sizeof probe);  // fills r's own buffer
    std::fwrite(second.data(), 1, second.size(), w);
    std::vector<uint8_t> dst(96);
    // The file holds 64 bytes at this point, so a read from 32 gets 32. The next read must reach
    // all 96, not held back by the reader's old buffer or by the end of file met here.
    EXPECT_EQ(readBounded(r, 32, 96, kNoReadLimit, dst.data()), 32) << "unflushed bytes unseen";
    std::fflush(w);
    EXPECT_EQ(readBounded(r, 32, 96, kNoReadLimit, dst.data()), 96);
    // dst starts at file offset 32, so dst[31] is byte 63, the last of the first block, and
    // dst[32] is byte 64, the first of the second.
    EXPECT_EQ(dst[31], 1);
    EXPECT_EQ(dst[32], 2);
    // A valid end of 100 leaves 100 - 32 = 68 bytes. dst[68] still held a 2 from the read before,
    // so the zero shows that the tail is cleared on a short read.
    EXPECT_EQ(readBounded(r, 32, 96, 100, dst.data()), 68) << "the writer's flushed mark";
    EXPECT_EQ(dst[68], 0);
    std::fclose(r);
    std::fclose(w);
}

// Samples are interleaved, so a frame takes channels * sample size bytes and a channel starts at
// its index * sample size: three F32 channels make 12 bytes, with channel 2 at 8. A WAV needs its
// header information for this, and a channel index outside the file makes the layout invalid. A
// peak entry stores two values per channel, hence twice the frame's size.
TEST(PeakReader, ChannelLayoutsAndPairOrders) {
    WavInfo wav16{1, 2, 48000, 192000, 4, 16, 44, 400};
    WavInfo wav8{1, 3, 48000, 144000, 3, 8, 44, 300};
    struct Case {
        int format;
        int channels, channel;
        const WavInfo* wav;
        bool valid;
        int64_t frameBytes, offset;
        bool minFirst;
    } cases[] = {
        {kFormatWav, 2, 1, &wav16, true, 4, 2, true},
        {kFormatWav, 3, 2, &wav8, true, 3, 2, true},
        {kFormatWav, 2, 0, nullptr, false, 0, 0, false},
        {kFormatRaw, 1, 0, nullptr, true, 2, 0, false},
        {kFormatF32, 3, 2, nullptr, true, 12, 8, false},
        {kFormatSq, 2, 1, nullptr, true, 16, 8, false},
        {kFormatI08, 4, 3, nullptr, true, 4, 3, false},
        {kFormatI32, 2, 2, nullptr, false, 0, 0, false},  // no such channel
        {kFormatI16, 2, -1, nullptr, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        ChannelRecord r{};
        r.format = c.format;
        r.fileChannels = c.channels;
        r.channelIndex = c.channel;
        r.waveFormat = c.wav;
        const ChannelLayout l = channelLayoutOf(r);
        EXPECT_EQ(l.valid(), c.valid) << c.format << "/" << c.channel;
        if (!c.valid) continue;
        EXPECT_EQ(l.frameBytes, c.frameBytes) << c.format;
        EXPECT_EQ(l.channelOffset, c.offset) << c.format;
        EXPECT_EQ(l.minFirst, c.minFirst) << c.format;
        EXPECT_EQ(l.entryBytes(), 2 * c.frameBytes);
    }

    // The same extremes stored in both orders read back the same.
    for (int format : {int(kFormatWav), int(kFormatI16)}) {
        // One entry of two 16-bit channels: channel 0 takes bytes 0 to 3, channel 1 bytes 4 to 7.
        // Channel 0 holds other values, so decoding from the wrong offset would return 100 and -7.
        uint8_t entry[8];
        storePeakPair(entry, format, SampleType::I16, 100, -7);
        storePeakPair(entry + 4, format, SampleType::I16, 3000, -3000);
        ChannelRecord r{};
        r.format = format;
        r.fileChannels = 2;
        r.channelIndex = 1;
        r.waveFormat = &wav16;
        const PeakExtremes e = decodePeakPair(entry, channelLayoutOf(r));
        EXPECT_EQ(e.max, 3000) << format;
        EXPECT_EQ(e.min, -3000) << format;
    }
}

// An entry covers 128 frames and a partly filled one counts: last frame 299 gives 299 / 128 + 1 =
// 3. A last frame of -1 means no frames and gives none.
TEST(PeakReader, PeakEntriesOfAFile) {
    struct Case {
        int64_t lastFrame, entries;
    } cases[] = {{-1, 0}, {0, 1}, {127, 1}, {128, 2}, {299, 3}};
    for (const Case& c : cases) EXPECT_EQ(peakEntriesFor(c.lastFrame), c.entries) << c.lastFrame;
}

// Rounding to whole numbers within about 29000 lets each value survive 16-bit storage, so the
// tests can compare for equality. The spike on every 977th frame makes an extreme depend on a
// single frame, and the factor c + 1 tells the channels apart.
double coarseSignal(int c, int64_t k) {
    return std::round(20000 * std::sin(0.0007 * double(k) * (c + 1)) + (k % 977 == 0 ? 9000 : 0));
}

TEST(PeakReader, CoarseEntriesHoldTheExtremesOf128PeakEntries) {
    testing_support::TempDir dir;
    constexpr int kChannels = 2;
    // That is 49809 frames or 390 peak entries: three groups of 128 entries and a fourth with 6. A
    // group spans 128 * 128 = 16384 frames.
    constexpr int64_t kFrames = 128 * 128 * 3 + 128 * 5 + 17;  // 3 whole groups, one partial
    for (int format : {int(kFormatWav), int(kFormatI16)}) {
        Files f;
        makeFiles(f, dir.file("c" + std::to_string(format)), format, kChannels, kFrames,
                  coarseSignal, false);
        const int64_t entries = peakEntriesFor(kFrames - 1);
        CoarsePeaks coarse;
        coarse.reset(kChannels, format, &f.wav);
        // The count is a total to reach, not a number to add. Stopping at 200 leaves the second
        // group with 72 of its 128 entries, so the next call has to resume a partial group.
        EXPECT_TRUE(coarse.extendFrom(f.peakFile, 200));
        EXPECT_TRUE(coarse.extendFrom(f.peakFile, entries)) << "extended in two steps";
        EXPECT_EQ(coarse.entries(), entries);
        EXPECT_EQ(coarse.groups(), 4);
        EXPECT_EQ(coarse.wholeGroups(), 3);
        for (int c = 0; c < kChannels; ++c) {
            for (int64_t g = 0; g < coarse.groups(); ++g) {
                // The expected extremes come straight from the signal, seeded with the group's
                // first frame and cut off at the last frame, as the fourth group holds only 657
                // frames.
                double mx = coarseSignal(c, g * 16384), mn = mx;
                for (int64_t k = g * 16384; k < std::min(kFrames, (g + 1) * 16384); ++k) {
                    mx = std::max(mx, coarseSignal(c, k));
                    mn = std::min(mn, coarseSignal(c, k));
                }
                EXPECT_EQ(coarse.group(c, g).max, mx) << format << " " << c << " " << g;
                EXPECT_EQ(coarse.group(c, g).min, mn) << format << " " << c << " " << g;
            }
        }
        CoarsePeaks more;
        more.reset(kChannels, format, &f.wav);
        // A request beyond the file returns false but keeps the entries that were there, so false
        // does not mean that nothing was added.
        EXPECT_FALSE(more.extendFrom(f.peakFile, entries + 10)) << "the file has fewer";
        EXPECT_EQ(more.entries(), entries);
        CoarsePeaks limited;
        limited.reset(kChannels, format, &f.wav);
        // An entry takes 8 bytes here, two channels of two 16-bit values. A valid end of 803 bytes
        // holds 100 entries, and the 3 bytes left over must not be taken as part of another.
        EXPECT_FALSE(limited.extendFrom(f.peakFile, entries, 8 * 100 + 3));
        EXPECT_EQ(limited.entries(), 100) << "only whole entries below the valid end";
    }
}

TEST(PeakReader, CoarseEntriesGrowEntryByEntry) {
    CoarsePeaks coarse;
    coarse.reset(1, kFormatF32, nullptr);
    for (int e = 0; e < 130; ++e) {
        uint8_t entry[8];
        // Entry 129 has the second group's highest maximum but a minimum of only -9, so that
        // group's minimum of -128 must survive from entry 128. Both extremes are therefore tracked
        // separately.
        storePeakPair(entry, kFormatF32, SampleType::F32, e == 5 ? 50 : e, e == 129 ? -9 : -e);
        coarse.appendEntry(entry);
    }
    EXPECT_EQ(coarse.groups(), 2);
    EXPECT_EQ(coarse.wholeGroups(), 1);
    EXPECT_EQ(coarse.group(0, 0).max, 127);
    EXPECT_EQ(coarse.group(0, 0).min, -127);
    EXPECT_EQ(coarse.group(0, 1).max, 129);
    EXPECT_EQ(coarse.group(0, 1).min, -128);
}

// Packed 24-bit pairs (a WAV's minimum first) on the 16-bit scale, their
// fraction kept, full scale among them.
TEST(PeakReader, CoarseEntriesOf24BitPairs) {
    WavInfo wav{};
    wav.channels = 2;
    wav.bitsPerSample = 24;
    wav.blockAlign = 6;
    wav.formatTag = 1;
    std::vector<uint8_t> entries(130 * 2 * 6);
    for (int e = 0; e < 130; ++e)
        for (int c = 0; c < 2; ++c) {
            // A 24-bit sample on the 16-bit scale has steps of 1/256, so 32767.99609375 (32768 -
            // 1/256) is the largest value, and the fractions .25 and .5 are stored exactly. That
            // allows equality checks. Each full-scale value is given to one channel only, so a
            // mix-up of channels would show.
            const double top = e == 7 && c == 1 ? 32767.99609375 : e + 0.25 * c;
            const double bottom = e == 128 && c == 0 ? -32768 : -e - 0.5;
            storePeakPair(&entries[size_t(e * 2 + c) * 6], kFormatWav, SampleType::I24, top,
                          bottom);
        }
    CoarsePeaks coarse;
    coarse.reset(2, kFormatWav, &wav);
    coarse.appendEntries(entries.data(), 3);
    // An entry is 2 channels * 2 values * 3 bytes = 12 bytes. Splitting after 3 entries makes the
    // second run start inside the first group and end 2 entries into the next.
    coarse.appendEntries(entries.data() + 3 * 12, 127);
    ASSERT_EQ(coarse.groups(), 2);
    EXPECT_EQ(coarse.group(0, 0).max, 127);
    EXPECT_EQ(coarse.group(0, 0).min, -127.5);
    EXPECT_EQ(coarse.group(1, 0).max, 32767.99609375);
    EXPECT_EQ(coarse.group(1, 0).min, -127.5);
    EXPECT_EQ(coarse.group(0, 1).max, 129);
    EXPECT_EQ(coarse.group(0, 1).min, -32768);
    EXPECT_EQ(coarse.group(1, 1).max, 129.25);
    EXPECT_EQ(coarse.group(1, 1).min, -129.5);
}

// Hours of a take: thousands of coarse entries, folded in runs that cross
// the storage's chunks, each entry as its own 128 peak entries say.
TEST(PeakReader, ManyCoarseEntriesKeepTheirExtremes) {
    constexpr int kChannels = 2;
    constexpr int64_t kGroups = 2500;
    std::vector<uint8_t> entries(size_t(kGroups * kCoarseEntriesPerGroup) * kChannels * 4);
    // The largest result is 2499 * 7 + 1000 = 18493, so it fits int16_t and the modulo changes
    // nothing at this size. Neighbouring groups differ by 7 and the channels by 1000, so a value
    // filed under the wrong group or channel is noticed.
    auto extreme = [](int64_t group, int c) { return int16_t((group * 7 + c * 1000) % 30000); };
    for (int64_t e = 0; e < kGroups * kCoarseEntriesPerGroup; ++e)
        for (int c = 0; c < kChannels; ++c) {
            const int64_t g = e / kCoarseEntriesPerGroup;
            // One entry of each group holds the extremes, the rest less.
            const bool peak = e % kCoarseEntriesPerGroup == (g % kCoarseEntriesPerGroup);
            const int16_t top = peak ? extreme(g, c) : int16_t(extreme(g, c) / 2);
            storePeakPair(&entries[size_t(e * kChannels + c) * 4], kFormatWav, SampleType::I16, top,
                          int16_t(-top));
        }
    CoarsePeaks coarse;
    // A WAV without header information is accepted here and read as 16-bit pairs, minimum first;
    // channelLayoutOf refuses such a record.
    coarse.reset(kChannels, kFormatWav, nullptr);
    // Runs of an odd length, as the live view folds what was flushed.
    const int64_t total = kGroups * kCoarseEntriesPerGroup;
    for (int64_t done = 0; done < total;) {
        // 9973 is 77 * 128 + 117, so runs keep starting at different places inside a group. The
        // last run is shorter, 864 entries.
        const int64_t run = std::min<int64_t>(total - done, 9973);
        coarse.appendEntries(&entries[size_t(done * kChannels) * 4], run);
        done += run;
    }
    ASSERT_EQ(coarse.groups(), kGroups);
    for (int64_t g :
         {int64_t(0), int64_t(1023), int64_t(1024), int64_t(1025), int64_t(2048), kGroups - 1})
        for (int c = 0; c < kChannels; ++c) {
            SCOPED_TRACE("group " + std::to_string(g) + " channel " + std::to_string(c));
            EXPECT_EQ(coarse.group(c, g).max, extreme(g, c));
            EXPECT_EQ(coarse.group(c, g).min, -extreme(g, c));
        }
}

}  // namespace
