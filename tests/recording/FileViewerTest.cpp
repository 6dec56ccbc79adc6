// The viewer on its own through a fake host: opening and adding files, the
// peak file the loader builds, where it goes, and what a refusal or a failed
// write leaves on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>

#include "recording/FileViewer.h"
#include "support/FileLock.h"
#include "tests/FakeViewerHost.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"

using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Every name in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    // The error_code overload keeps a missing or unreadable folder from throwing: the loop sees no
    // entries and the result is empty. The tests lean on this when they ask for the names in a
    // cache folder that may never have been created.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    // Directory iteration has no fixed order, so without the sort a comparison with a literal list
    // of names could fail at random.
    std::sort(names.begin(), names.end());
    return names;
}

void writeText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string textOf(const std::string& path) {
    auto b = fixtures::readFile(path);
    return std::string(b.begin(), b.end());
}

// Dates a file's last change the given seconds back from now (or forward).
void dateBy(const std::string& path, int seconds) {
    // Both the access and the modification time are set, and AT_SYMLINK_NOFOLLOW dates a link
    // itself and not its target. A negative count moves the date into the past. The ASSERT leaves
    // only this helper, so a failure here is recorded but the calling test runs on.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec += seconds;
    const struct timespec times[2] = {now, now};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Rewrites the file in place and so gives it the present time as its date. That matters when a
// peak file is planted: it stays newer than a sample file that dateBy moved back, so its date
// alone does not cause a rebuild.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Fixture for all the tests: one viewer wired to a fake host, a folder for sample files and a
// separate cache folder. The order of the members counts, since they are built top to bottom and
// destroyed in reverse: the environment variable needs the cache path, and the viewer takes
// references to state and host, which must outlive it.
class Viewer : public ::testing::Test {
protected:
    // The host is built before the viewer, so its pointer back can only be filled in once both
    // exist. Every test relies on this before its first open.
    void SetUp() override { host.viewer = &viewer; }
    // With no FileSpec the format has to follow from the file itself, and a headerless file then
    // gets the defaults. The fitted amplitude range is on by default because many tests check
    // ampTop and ampBottom against the extremes of the data.
    bool open(const std::string& path, const trw::FileSpec* spec = nullptr, bool fit = true) {
        return viewer.openForView(path, spec, 4096, 0, 0.5, fit);
    }
    bool add(const std::string& path, const trw::FileSpec* spec = nullptr) {
        return viewer.addForView(path, spec, 4096, 0, 0.5);
    }
    const trw::ChannelRecord& record() const { return state.record; }
    // Only works out the path. The folder is not created here, so a test can tell whether the
    // viewer made it.
    fs::path cacheFolder() const { return cache.path() / "trwriter"; }

    TempDir dir;
    TempDir cache;
    // Points the peak cache into a temporary folder for the length of a test, so that neither the
    // user's own cache nor another test's files can affect the outcome.
    testing_support::ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.path().string()};
    trw::FileSideState state;
    testing_support::FakeViewerHost host;
    trw::FileViewer viewer{state, host};
};

TEST_F(Viewer, AStereoWavOf1000Frames) {
    std::string path = dir.file("take.wav");
    // Channel 1 mirrors channel 0, so swapped channels or a swapped minimum and maximum show up as
    // a wrong sign in the peak checks below.
    fixtures::writeWav16(path, 2, 44100, 1000, [](int c, int k) { return int16_t(c ? -k : k); });
    ASSERT_TRUE(open(path));
    const trw::ChannelRecord& r = record();
    EXPECT_EQ(state.fileState, trw::kViewing);
    EXPECT_EQ(r.lastFrame, 999);
    EXPECT_EQ(r.viewEnd, 999);
    // The samples follow a 44-byte header. 1000 frames of 2 channels and 2 bytes take 4000 bytes,
    // so the data runs from byte 44 to byte 4043, with both ends inclusive just as lastFrame is.
    EXPECT_EQ(r.dataStart, 44);
    EXPECT_EQ(r.dataEnd, 4043);
    EXPECT_EQ(r.fileChannels, 2);
    // Half the sample rate: 44100 / 2.
    EXPECT_EQ(r.maxFrequency, 22050);
    EXPECT_EQ(viewer.shownChannels(), 2);
    EXPECT_EQ(std::string(state.currentPath), path);
    EXPECT_EQ(std::string(r.peakPath), dir.file("take.tpk"));
    EXPECT_EQ(host.opened, 1);

    // 8 entries (7 full, 1 of 104 frames), each a (min, max) pair per channel.
    auto peaks = fixtures::readFile(dir.file("take.tpk"));
    // 8 entries times 2 channels times 2 values times 2 bytes make 64. A loader that dropped the
    // short last entry would give 56.
    ASSERT_EQ(peaks.size(), 64u);
    // An entry is 8 bytes here, 4 for each channel, with the minimum at i = 0 and the maximum at i
    // = 1. For example pair(7, 0, 1) reads bytes 58 and 59. The memcpy avoids reading an int16_t
    // through a byte pointer.
    auto pair = [&](int entry, int channel, int i) {
        int16_t v;
        std::memcpy(&v, peaks.data() + entry * 8 + channel * 4 + i * 2, 2);
        return v;
    };
    EXPECT_EQ(pair(0, 0, 0), 0);
    EXPECT_EQ(pair(0, 0, 1), 127);
    EXPECT_EQ(pair(0, 1, 0), -127);
    EXPECT_EQ(pair(0, 1, 1), 0);
    // Entry 7 starts at frame 7 * 128 = 896 and stops at the last frame, 999, so its maximum must
    // not come from anything past the end of the data.
    EXPECT_EQ(pair(7, 0, 0), 896);
    EXPECT_EQ(pair(7, 0, 1), 999);
    // The amplitude range fits the data.
    EXPECT_EQ(r.ampTop, 999);
    // The lower end comes from channel 1, so the fitted range has to span all channels and not
    // just the first.
    EXPECT_EQ(r.ampBottom, -999);
    // The record's peak stream reads the new file.
    ASSERT_NE(r.peakFile, nullptr);
    // Reading without a seek also checks that the stream is handed over at its start.
    uint8_t first[8];
    ASSERT_EQ(std::fread(first, 1, 8, r.peakFile), 8u);
    EXPECT_EQ(std::memcmp(first, peaks.data(), 8), 0);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"take.tpk", "take.wav"}))
        << "no temporary file is left";
}

TEST_F(Viewer, HeaderlessFilesAndTheirPairOrder) {
    std::string path = dir.file("mono.f32");
    // 300 floats with no header fill bytes 0 to 1199. The half in each value is exact in binary,
    // so the comparisons below can demand equality, and it would be lost if the samples passed
    // through an integer type.
    fixtures::writeRaw<float>(path, 1, 300, [](int, int k) { return float(k) - 0.5f; });
    ASSERT_TRUE(open(path));  // no FileSpec: one channel at 44100 Hz
    const trw::ChannelRecord& r = record();
    EXPECT_EQ(r.fileChannels, 1);
    EXPECT_EQ(r.sampleRate, 44100);
    EXPECT_EQ(r.lastFrame, 299);
    EXPECT_EQ(r.dataEnd, 1199);
    auto peaks = fixtures::readFile(dir.file("mono.tpk"));
    ASSERT_EQ(peaks.size(), 24u) << "3 entries; the last covers frames 256..299";
    float v[6];
    // Entries of one channel are two floats each: v[0] is frame 127 (126.5), v[1] is frame 0
    // (-0.5), v[4] is frame 299 and v[5] is frame 256. The headerless order is the reverse of the
    // WAV order in the test above.
    std::memcpy(v, peaks.data(), 24);
    EXPECT_EQ(v[0], 126.5f) << "maximum first";
    EXPECT_EQ(v[1], -0.5f);
    EXPECT_EQ(v[4], 298.5f);
    EXPECT_EQ(v[5], 255.5f);

    trw::FileSpec spec{3, 48000, trw::kFormatI16, 0};
    std::string three = dir.file("three.i16");
    fixtures::writeRaw<int16_t>(three, 3, 200, [](int c, int k) { return int16_t(c * 1000 + k); });
    ASSERT_TRUE(open(three, &spec));
    EXPECT_EQ(record().fileChannels, 3);
    EXPECT_EQ(record().sampleRate, 48000);
    EXPECT_EQ(record().lastFrame, 199);
    // Channel 2 at frame 199 holds 2 * 1000 + 199 = 2199. A wrong channel count would still find
    // this value but would give a different lastFrame.
    EXPECT_EQ(record().ampTop, 2199);

    // A rate of 0 or below in the FileSpec still means 44100.
    trw::FileSpec noRate{1, 0, trw::kFormatF32, 0};
    ASSERT_TRUE(open(path, &noRate));
    EXPECT_EQ(record().sampleRate, 44100);
}

// The peak files of every file that opened before 24-bit and 64-bit WAV
// files did, byte for byte as the rules give them: the extremes of each 128
// frames in the stored type, WAV pairs minimum first, the others maximum
// first. WAV widths of 8, 16 and 32 bits read as they always did whatever
// the tag or the extensible sub-format says (unknown GUIDs among them).
namespace unchanged {

template <class T>
std::vector<uint8_t> peaksByRule(const std::vector<uint8_t>& data, int channels, bool minFirst) {
    // The division drops a trailing partial frame, and data shorter than one frame gives an empty
    // result.
    const size_t frames = data.size() / (sizeof(T) * size_t(channels));
    std::vector<uint8_t> out;
    auto at = [&](size_t k, int c) {
        T v;
        std::memcpy(&v, data.data() + (k * size_t(channels) + size_t(c)) * sizeof(T), sizeof(T));
        return v;
    };
    for (size_t e = 0; e < frames; e += 128) {
        for (int c = 0; c < channels; ++c) {
            // Both extremes start from the block's own first frame and not from 0, so a block that
            // is all positive or all negative keeps its true minimum and maximum.
            T hi = at(e, c), lo = hi;
            // The last block ends with the data. With 549 frames the fifth block covers frames 512
            // to 548 only.
            for (size_t k = e + 1; k < std::min(frames, e + 128); ++k) {
                hi = std::max(hi, at(k, c));
                lo = std::min(lo, at(k, c));
            }
            const T pair[2] = {minFirst ? lo : hi, minFirst ? hi : lo};
            const auto* b = reinterpret_cast<const uint8_t*>(pair);
            // Pairs are appended channel by channel within a block, which gives the interleaved
            // layout the loader is compared against.
            out.insert(out.end(), b, b + sizeof pair);
        }
    }
    return out;
}

template <class T>
std::vector<uint8_t> randomData(int frames, int channels, std::mt19937& rng) {
    std::vector<uint8_t> out(size_t(frames) * size_t(channels) * sizeof(T));
    for (size_t i = 0; i < out.size(); i += sizeof(T)) {
        T v;
        // Finite values only, because std::min and std::max depend on argument order once a NaN
        // takes part, and the expected bytes would then no longer follow from the rule.
        if constexpr (std::is_floating_point_v<T>) {
            v = T(std::uniform_real_distribution<double>(-2, 2)(rng));
        } else {
            // The standard distribution is not defined for 8-bit types, so values are drawn as
            // int64_t and narrowed. The bounds are the type's own limits, so the narrowing loses
            // nothing and the extreme values can occur.
            v = T(std::uniform_int_distribution<int64_t>(std::numeric_limits<T>::min(),
                                                         std::numeric_limits<T>::max())(rng));
        }
        std::memcpy(out.data() + i, &v, sizeof v);
    }
    return out;
}

}  // namespace unchanged

TEST_F(Viewer, PeakFilesOfTheTypesReadBeforeAreAsTheRulesHaveThem) {
    using unchanged::peaksByRule;
    using unchanged::randomData;
    enum class T { U8, I16, I32, F32, F64 };
    // The WAV fields have defaults so that the headerless rows can stop after the channel count.
    // For those rows bits, tag and subFormat go unused and the format constant alone decides how
    // the bytes are read.
    struct Case {
        const char* name;
        int format;  // kFormatWav: a header of these fields
        T type;
        int channels;
        int bits = 0, tag = 1, subFormat = 0;
        // 0x71 means the header is left as the fixture wrote it. Any other value is patched into
        // the file afterwards, which makes the GUID an unknown one.
        uint8_t guidLast = 0x71;  // of the extensible GUID
    } cases[] = {
        {"u8.wav", trw::kFormatWav, T::U8, 3, 8},
        {"i16.wav", trw::kFormatWav, T::I16, 8, 16},
        {"i16 tag 3.wav", trw::kFormatWav, T::I16, 2, 16, 3},
        {"i16 extensible.wav", trw::kFormatWav, T::I16, 5, 16, 1, 1},
        {"i16 unknown GUID.wav", trw::kFormatWav, T::I16, 1, 16, 1, 1, 0x72},
        {"i32.wav", trw::kFormatWav, T::I32, 3, 32},
        {"i32 extensible.wav", trw::kFormatWav, T::I32, 2, 32, 1, 1},
        {"f32.wav", trw::kFormatWav, T::F32, 7, 32, 3},
        {"f32 extensible.wav", trw::kFormatWav, T::F32, 1, 32, 1, 3},
        {"f32 unknown GUID.wav", trw::kFormatWav, T::F32, 4, 32, 1, 3, 0x72},
        {"a.raw", trw::kFormatRaw, T::I16, 3},
        {"a.sq", trw::kFormatSq, T::F64, 2},
        {"a.i08", trw::kFormatI08, T::U8, 8},
        {"a.i16", trw::kFormatI16, T::I16, 1},
        {"a.i32", trw::kFormatI32, T::I32, 6},
        {"a.f32", trw::kFormatF32, T::F32, 2},
        {"a.f64", trw::kFormatF64, T::F64, 3},
    };
    // The fixed seed makes a failing case repeatable. All cases draw from the one generator, so
    // adding or moving a row changes the data of the rows after it.
    std::mt19937 rng(17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four full blocks and one of 37 frames, 549 in all, so each case also covers a short last
        // entry.
        const int frames = 128 * 4 + 37;
        std::vector<uint8_t> data, want;
        // Decides both how the file is written and the order of the pairs: minimum first for WAV,
        // maximum first for the others.
        const bool wav = c.format == trw::kFormatWav;
        switch (c.type) {
            case T::U8:
                data = randomData<uint8_t>(frames, c.channels, rng);
                want = peaksByRule<uint8_t>(data, c.channels, wav);
                break;
            case T::I16:
                data = randomData<int16_t>(frames, c.channels, rng);
                want = peaksByRule<int16_t>(data, c.channels, wav);
                break;
            case T::I32:
                data = randomData<int32_t>(frames, c.channels, rng);
                want = peaksByRule<int32_t>(data, c.channels, wav);
                break;
            case T::F32:
                data = randomData<float>(frames, c.channels, rng);
                want = peaksByRule<float>(data, c.channels, wav);
                break;
            case T::F64:
                data = randomData<double>(frames, c.channels, rng);
                want = peaksByRule<double>(data, c.channels, wav);
                break;
        }
        const std::string path = dir.file(c.name);
        if (wav) {
            fixtures::WavLayout w;
            w.channels = c.channels;
            w.bits = c.bits;
            w.tag = c.tag;
            w.subFormat = c.subFormat;
            // An extensible fmt chunk has a 40-byte body that ends with the sub-format GUID, a
            // plain PCM one has 16 bytes.
            w.fmtBytes = c.subFormat ? 40 : 16;
            w.data = data;
            fixtures::writeWavLayout(path, w);
            if (c.guidLast != 0x71) {
                auto b = fixtures::readFile(path);
                // The body of the fmt chunk starts at byte 20, after the 12-byte RIFF header and
                // the 8-byte chunk header. Its last byte, at offset 39, is the last byte of the
                // GUID, so this changes byte 59 of the file.
                b[20 + 39] = c.guidLast;
                writeBytes(path, b);
            }
        } else {
            writeBytes(path, data);
        }
        const trw::FileSpec spec{c.channels, 44100, c.format, 0};
        // A WAV file describes itself, so it is opened without a FileSpec. The headerless files
        // need theirs for the channel count and the type.
        ASSERT_TRUE(open(path, wav ? nullptr : &spec)) << viewer.refusal();
        EXPECT_EQ(record().lastFrame, frames - 1);
        // The path is taken from the record because the seven files named "a" with different
        // extensions all map to the same peak name, and their peaks need not lie beside them.
        EXPECT_EQ(fixtures::readFile(record().peakPath), want);
        viewer.closeView();
    }
}

TEST_F(Viewer, ConstantFilesGetARangeAroundTheirValue) {
    // A constant file would give a range of zero height. The expected limits are the value times
    // 1.25 and times 0.8, the larger one on top: 5 gives 6.25 and 4, while -8 gives -6.4 and -10.
    // Zero cannot be scaled apart and gets 1 and -1.
    struct Case {
        int16_t value;
        double top, bottom;
    } cases[] = {{5, 6.25, 4},
                 {0, 1, -1},
                 {-8, -6.4, -10}};  // negative: the range still runs top above bottom
    for (const Case& c : cases) {
        std::string path = dir.file("const" + std::to_string(c.value) + ".i16");
        fixtures::writeRaw<int16_t>(path, 1, 500, [&](int, int) { return c.value; });
        ASSERT_TRUE(open(path));
        EXPECT_DOUBLE_EQ(record().ampTop, c.top) << c.value;
        EXPECT_DOUBLE_EQ(record().ampBottom, c.bottom) << c.value;
    }
}

// A 32-bit WAV file's tag says what its samples are: the loader's extremes
// and the peak pairs are of those values (integers for PCM, floats for
// IEEE float, an extensible header's sub-format deciding).
TEST_F(Viewer, A32BitWavIsReadAsItsTagSays) {
    struct Case {
        const char* name;
        int tag, subFormat;
        bool floats;
    } cases[] = {
        {"PCM", 1, 0, false},
        {"float", 3, 0, true},
        {"extensible PCM", 0, 1, false},
        {"extensible float", 0, 3, true},
    };
    // Channel 0 climbs to 299e6 - 5 (299.5 as floats), channel 1 falls.
    auto value = [](bool floats, int c, int k) {
        // The integer values are chosen to expose a detour through float: 299 * 1e6 - 5 =
        // 298999995 needs more than the 24 significant bits a float has. The float values carry
        // halves, which an integer reading would lose.
        return floats ? (c ? -0.5 * k : k + 0.5) : (c ? -3.0 * k : 1e6 * k - 5);
    };
    for (const Case& c : cases) {
        // All cases write over the same name, and integer and float cases alternate. The w32.tpk
        // left by the case before therefore holds values of the wrong kind, and using it again
        // would fail the checks below.
        const std::string path = dir.file("w32.wav");
        fixtures::WavLayout w;
        w.bits = 32;
        w.tag = c.tag;
        w.subFormat = c.subFormat;
        for (int k = 0; k < 300; ++k)
            for (int ch = 0; ch < 2; ++ch) {
                const double v = value(c.floats, ch, k);
                if (c.floats)
                    fixtures::putLe(w.data, std::bit_cast<uint32_t>(float(v)), 4);
                else
                    fixtures::putLe(w.data, uint32_t(int32_t(v)), 4);
            }
        fixtures::writeWavLayout(path, w);
        ASSERT_TRUE(open(path)) << c.name;
        EXPECT_EQ(record().ampTop, value(c.floats, 0, 299)) << c.name;
        EXPECT_EQ(record().ampBottom, value(c.floats, 1, 299)) << c.name;
        // Entry 1 (frames 128 .. 255): channel 0's (min, max) pair.
        const auto peaks = fixtures::readFile(dir.file("w32.tpk"));
        // 300 frames make 3 entries, and each holds 2 channels times 2 values times 4 bytes = 16
        // bytes.
        ASSERT_EQ(peaks.size(), 3u * 16) << c.name;
        const uint8_t* pair = peaks.data() + 16;
        uint32_t lo, hi;
        std::memcpy(&lo, pair, 4);
        std::memcpy(&hi, pair + 4, 4);
        // The same 32 bits are decoded by the kind the case expects, so a peak file written in the
        // other type gives a wildly different number and not just a rounding difference.
        const double min = c.floats ? double(std::bit_cast<float>(lo)) : double(int32_t(lo));
        const double max = c.floats ? double(std::bit_cast<float>(hi)) : double(int32_t(hi));
        EXPECT_EQ(min, value(c.floats, 0, 128)) << c.name;
        EXPECT_EQ(max, value(c.floats, 0, 255)) << c.name;
    }
}

// Floats that are no number or infinite are left out of the fitted range
// and of every channel's extremes (the peak pairs keep what the file
// holds), wherever they lie: the file's first sample, inside a peak entry,
// a whole entry of them.
TEST_F(Viewer, NonFiniteFloatsAreLeftOutOfTheFittedRange) {
    // Channel 0 runs 5 ... 54, channel 1 -30 ... 30.
    auto value = [](int c, int k) { return c ? -30.0 + k % 61 : 5.0 + k % 50; };
    // One run of frames in one channel, both ends included, whose samples are replaced by v. A
    // single frame has from equal to to.
    struct Bad {
        int channel, from, to;  // frames from .. to
        double v;
    };
    // The regular samples repeat every 50 and 61 frames, so the extremes 54, 5, 30 and -30 each
    // occur several times in 300 frames. Whatever a case overwrites, they survive elsewhere, and
    // one set of expected ranges serves every case.
    struct Case {
        const char* name;
        std::vector<Bad> bad;
    } cases[] = {
        {"NaN first", {{0, 0, 0, NAN}}},
        {"+inf inside an entry", {{0, 200, 200, INFINITY}}},
        {"-inf on channel 1", {{1, 129, 129, -INFINITY}}},
        {"an entry of NaN", {{0, 128, 255, NAN}}},
        {"+inf first, -inf later", {{0, 0, 0, INFINITY}, {1, 10, 10, -INFINITY}}},
        {"NaN ahead of every entry's values",
         {{0, 0, 0, NAN}, {0, 128, 128, NAN}, {1, 256, 256, NAN}}},
    };
    struct Format {
        const char* name;
        int format;
        bool wav, f64;
    } formats[] = {{"a.f32", trw::kFormatF32, false, false},  // three names: no shared peak file
                   {"b.f64", trw::kFormatF64, false, true},
                   {"c.wav", trw::kFormatWav, true, false}};
    for (const Format& f : formats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            auto sample = [&](int ch, int k) {
                // The first matching run wins, and frames outside every run keep their regular
                // value.
                for (const Bad& b : c.bad)
                    if (b.channel == ch && k >= b.from && k <= b.to) return b.v;
                return value(ch, k);
            };
            // Each case rewrites the file under the same name, which makes it newer than the peaks
            // of the case before. That is why the first open of a case is expected to build.
            const std::string path = dir.file(f.name);
            const trw::FileSpec spec{2, 44100, f.format, 0};
            if (f.wav) {
                fixtures::WavLayout w;
                w.bits = 32;
                w.tag = 3;
                for (int k = 0; k < 300; ++k)
                    for (int ch = 0; ch < 2; ++ch)
                        fixtures::putLe(w.data, std::bit_cast<uint32_t>(float(sample(ch, k))), 4);
                fixtures::writeWavLayout(path, w);
            } else if (f.f64) {
                fixtures::writeRaw<double>(path, 2, 300, sample);
            } else {
                fixtures::writeRaw<float>(path, 2, 300,
                                          [&](int ch, int k) { return float(sample(ch, k)); });
            }
            // Built, then used again as it is: the same ranges.
            for (const bool again : {false, true}) {
                // The second pass takes the ranges from the stored peak pairs, which still contain
                // the NaN and infinite values. The exclusion therefore has to hold on that path
                // too, and not only while samples are read.
                ASSERT_TRUE(open(path, f.wav ? nullptr : &spec));
                EXPECT_EQ(viewer.peaksReused(), again);
                EXPECT_EQ(record().ampTop, 54);
                EXPECT_EQ(record().ampBottom, -30);
                ASSERT_EQ(host.channelMax.size(), 2u);
                EXPECT_EQ(host.channelMax[0], 54);
                EXPECT_EQ(host.channelMin[0], 5);
                EXPECT_EQ(host.channelMax[1], 30);
                EXPECT_EQ(host.channelMin[1], -30);
                // Moving the sample file back makes the peak file clearly newer, which the second
                // pass needs: equal dates are not accepted as current, and both files may have
                // been written within one clock tick.
                dateBy(path, -10);
            }
        }
    }
    // The peak file keeps what it holds: an entry's infinite maximum.
    const std::string path = dir.file("inf.f32");
    // Frame 200 lies in entry 1, which covers frames 128 to 255, so the infinity belongs in that
    // entry's maximum while its minimum stays 1.
    fixtures::writeRaw<float>(path, 1, 300, [](int, int k) { return k == 200 ? INFINITY : 1.0f; });
    ASSERT_TRUE(open(path));
    const auto peaks = fixtures::readFile(dir.file("inf.tpk"));
    ASSERT_EQ(peaks.size(), 24u);
    float entry1[2];
    // One channel of floats takes 8 bytes an entry, so entry 1 starts at byte 8.
    std::memcpy(entry1, peaks.data() + 8, 8);
    EXPECT_EQ(entry1[0], INFINITY) << "maximum first";
    EXPECT_EQ(entry1[1], 1.0f);
}
// A peak file that is provably current is used as it is: the values planted
// in it are the ones the views get, and the file is not written.
TEST_F(Viewer, ACurrentPeakFileIsUsedAsItIs) {
    const std::string path = dir.file("take.wav"), peaks = dir.file("take.tpk");
    // Channel 0 climbs 0 ... 999, channel 1 falls to -999; the first frame
    // of channel 1 is left out of its range, which starts from 0.
    fixtures::writeWav16(path, 2, 44100, 1000, [](int c, int k) { return int16_t(c ? -k : k); });
    // Without this the two files could carry the same date, and the peaks would then be built
    // again instead of being used.
    dateBy(path, -10);
    ASSERT_TRUE(open(path));
    EXPECT_FALSE(viewer.peaksReused());
    // Taken as copies, since the next open reports its ranges into the same host vectors.
    const std::vector<double> builtMax = host.channelMax, builtMin = host.channelMin;
    viewer.closeView();
    // Again, unchanged: the ranges the build gave.
    ASSERT_TRUE(open(path));
    EXPECT_TRUE(viewer.peaksReused());
    EXPECT_EQ(host.channelMax, builtMax);
    EXPECT_EQ(host.channelMin, builtMin);
    viewer.closeView();

    // Entry 3, channel 0: a (min, max) pair no frame holds.
    std::vector<uint8_t> planted = fixtures::readFile(peaks);
    ASSERT_EQ(planted.size(), 64u);
    const int16_t pair[2] = {-20000, 30000};
    // Entry 3 starts at byte 24, and its first 4 bytes are channel 0. Entry 0 is left alone on
    // purpose: a change there is noticed and causes a rebuild, so the planted values would be
    // gone.
    std::memcpy(planted.data() + 3 * 8, pair, 4);
    writeBytes(peaks, planted);
    struct stat before;
    // Inode and modification time together cover both ways of writing: a new file moved over the
    // old one changes the inode, a write in place changes the date.
    ASSERT_EQ(::stat(peaks.c_str(), &before), 0);
    ASSERT_TRUE(open(path));
    EXPECT_TRUE(viewer.peaksReused());
    EXPECT_EQ(host.channelMax[0], 30000);
    EXPECT_EQ(host.channelMin[0], -20000);
    EXPECT_EQ(record().ampTop, 30000);
    EXPECT_EQ(std::string(record().peakPath), peaks);
    std::vector<uint8_t> read(64);
    ASSERT_NE(record().peakFile, nullptr);
    ASSERT_EQ(std::fread(read.data(), 1, 64, record().peakFile), 64u);
    EXPECT_EQ(read, planted);
    struct stat after;
    ASSERT_EQ(::stat(peaks.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(fixtures::readFile(peaks), planted);
}

// What cannot be shown to fit is built again: the values planted in the
// peak file are gone and the views get the file's own.
TEST_F(Viewer, APeakFileNotProvablyCurrentIsRebuilt) {
    // Every case follows the same course: open to build, plant a false maximum, spoil something,
    // open again. Spoil runs last before the second open, so it decides the state and date in
    // which the viewer finds the peak file.
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const std::string& sample, const std::string& peaks)> spoil;
    } cases[] = {
        {"one entry too long", "take.wav",
         [](const std::string&, const std::string& peaks) {
             auto b = fixtures::readFile(peaks);
             // 8 bytes are a whole entry of a stereo 16-bit file, so the size still divides evenly
             // and only the number of entries is wrong.
             b.resize(b.size() + 8);
             writeBytes(peaks, b);
         }},
        {"one byte short", "take.wav",
         [](const std::string&, const std::string& peaks) {
             auto b = fixtures::readFile(peaks);
             b.pop_back();
             writeBytes(peaks, b);
         }},
        {"older than its sample file", "take.wav",
         [](const std::string&, const std::string& peaks) { dateBy(peaks, -200); }},
        {"of the same date", "take.wav",
         [](const std::string& sample, const std::string& peaks) {
             // Copies the sample file's time to the nanosecond. With equal dates it cannot be told
             // which file was written last, so this has to count as not current.
             struct stat st;
             ASSERT_EQ(::stat(sample.c_str(), &st), 0);
             const struct timespec times[2] = {st.st_mtim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, peaks.c_str(), times, 0), 0);
         }},
        {"a symbolic link", "take.wav",
         [](const std::string&, const std::string& peaks) {
             // The link leads to contents that would otherwise pass, so only its being a link can
             // cause the rebuild. The check for a regular file further down also expects the link
             // itself to be replaced.
             const std::string target = peaks + ".kept";
             std::filesystem::rename(peaks, target);
             std::filesystem::create_symlink(target, peaks);
         }},
        {"first entry changed", "take.wav",
         [](const std::string&, const std::string& peaks) {
             auto b = fixtures::readFile(peaks);
             // Flips the lowest bit of entry 0 and leaves size and date in order, so only a
             // comparison of the first entry with the samples can notice it.
             b[0] ^= 1;
             writeBytes(peaks, b);
         }},
        {"another sample file shares its name", "take.wav",
         [](const std::string&, const std::string&) {}},
        {"32-bit PCM, whose peaks older versions read as floats", "w32.wav",
         [](const std::string&, const std::string&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, because a second sample file or a link left by one case
        // would make the next one rebuild for the wrong reason.
        TempDir folder;
        const std::string path = folder.file(c.file);
        const std::string peaks = trw::peakPathFor(path);
        if (std::string(c.file) == "w32.wav") {
            fixtures::WavLayout w;
            w.bits = 32;
            w.tag = 1;
            for (int k = 0; k < 1000; ++k)
                for (int ch = 0; ch < 2; ++ch) fixtures::putLe(w.data, uint32_t(ch ? -k : k), 4);
            fixtures::writeWavLayout(path, w);
        } else {
            fixtures::writeWav16(path, 2, 44100, 1000,
                                 [](int ch, int k) { return int16_t(ch ? -k : k); });
        }
        // The second sample file has to exist before the viewer decides about take.tpk. It is
        // never opened: its presence under the same base name is enough to leave open whose peaks
        // these are.
        if (std::string(c.name).find("shares") != std::string::npos)
            fixtures::writeRaw<int16_t>(folder.file("take.raw"), 1, 10,
                                        [](int, int k) { return int16_t(k); });
        dateBy(path, -100);
        ASSERT_TRUE(open(path));
        viewer.closeView();
        const std::vector<uint8_t> built = fixtures::readFile(peaks);
        // 8 entries of 4 values each: 64 bytes give 2-byte values for the 16-bit file, and 128
        // bytes give 4-byte values for the 32-bit one.
        const size_t valueBytes = built.size() / 8 / 4;
        // Entry 3, channel 0: the maximum, far beyond the data.
        std::vector<uint8_t> planted = built;
        const int32_t big = 30000;
        // For the 16-bit file this is byte 3 * 64 / 8 + 2 = 26, the second value of entry 3.
        // Copying only the low 2 bytes of the integer works because 30000 fits in 16 bits and the
        // bytes are little-endian.
        std::memcpy(planted.data() + 3 * built.size() / 8 + valueBytes, &big, valueBytes);
        writeBytes(peaks, planted);
        c.spoil(path, peaks);
        ASSERT_TRUE(open(path));
        EXPECT_FALSE(viewer.peaksReused());
        // 999 is the data's own maximum. 30000 here would mean the planted peaks were used.
        EXPECT_EQ(host.channelMax[0], 999);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(peaks)));
        EXPECT_EQ(fixtures::readFile(peaks), built);
        viewer.closeView();
    }
}

// A file someone else holds open (as a recording holds its file) has its
// peak file built again, however current it looks.
TEST_F(Viewer, APeakFileOfAFileHeldOpenIsRebuilt) {
    const std::string path = dir.file("take.wav"), peaks = dir.file("take.tpk");
    fixtures::writeWav16(path, 2, 44100, 1000, [](int c, int k) { return int16_t(c ? -k : k); });
    dateBy(path, -10);
    ASSERT_TRUE(open(path));
    viewer.closeView();
    ASSERT_TRUE(open(path));
    // Shows first that these files do qualify for reuse, so that the rebuild below can only come
    // from the file being held.
    ASSERT_TRUE(viewer.peaksReused());
    viewer.closeView();
    // Opened for update but not written to, so contents and date stay as they were and only the
    // open, locked stream differs.
    FILE* held = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(trw::lockShared(held));
    ASSERT_TRUE(open(path));
    EXPECT_FALSE(viewer.peaksReused());
    viewer.closeView();
    std::fclose(held);
    // Once the holder has closed its stream, the peaks built in between are accepted again.
    ASSERT_TRUE(open(path));
    EXPECT_TRUE(viewer.peaksReused());
}

// Asked to, the viewer builds the peak file even when it is current.
TEST_F(Viewer, ARebuildIsDoneWhenAskedFor) {
    const std::string path = dir.file("take.wav"), peaks = dir.file("take.tpk");
    fixtures::writeWav16(path, 1, 44100, 1000, [](int, int k) { return int16_t(k); });
    dateBy(path, -10);
    ASSERT_TRUE(open(path));
    viewer.closeView();
    const auto built = fixtures::readFile(peaks);
    auto planted = built;
    // An entry of a mono 16-bit file is 4 bytes, so this is the low byte of entry 3's maximum: 511
    // becomes 447. Size, date and first entry still fit, so without the request this file would be
    // used as it is.
    planted[3 * 4 + 2] ^= 0x40;
    writeBytes(peaks, planted);
    // Has to be set before the open, since that is where the choice between reuse and rebuild is
    // made.
    viewer.setRebuildPeaks(true);
    ASSERT_TRUE(open(path));
    EXPECT_FALSE(viewer.peaksReused());
    EXPECT_EQ(fixtures::readFile(peaks), built);
}

TEST_F(Viewer, RefusalsAreToldAndLeaveTheViewAsItWas) {
    std::string nine = dir.file("nine.wav");
    fixtures::writeWav16(nine, 9, 44100, 200, [](int, int k) { return int16_t(k); });
    EXPECT_TRUE(viewer.isUsableFile(nine, nullptr)) << "the count is refused with its message";
    EXPECT_FALSE(open(nine));
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0], "Unable to open files with\nmore than 8 channels");
    EXPECT_EQ(state.fileState, trw::kIdle);

    std::string six = dir.file("six.wav"), four = dir.file("four.wav"), other = dir.file("48k.wav");
    fixtures::writeWav16(six, 6, 44100, 300, [](int, int k) { return int16_t(k); });
    fixtures::writeWav16(four, 4, 44100, 300, [](int, int k) { return int16_t(k); });
    fixtures::writeWav16(other, 1, 48000, 300, [](int, int k) { return int16_t(k); });
    // With 6 channels shown, adding 4 would make 10 and is refused for the count. The 48000 Hz
    // file has one channel and would fit, so only its rate can be the reason.
    ASSERT_TRUE(open(six));
    host.warnings.clear();
    EXPECT_FALSE(add(four));
    EXPECT_FALSE(add(other));
    ASSERT_EQ(host.warnings.size(), 2u);
    EXPECT_EQ(host.warnings[0], "Unable to handle more than\n8 channels.");
    EXPECT_EQ(host.warnings[1], "Unable to add files with\ndifferent sample rates.");
    EXPECT_EQ(viewer.shownChannels(), 6) << "the view is kept";
    // The record must still describe the shown file after a refused add, so the new file may not
    // be written into it before all checks have passed.
    EXPECT_EQ(std::string(record().path), six);
    EXPECT_EQ(record().fileChannels, 6);

    std::string two = dir.file("two.wav");
    fixtures::writeWav16(two, 2, 44100, 300, [](int, int k) { return int16_t(-k); });
    // 6 + 2 = 8 channels: the limit itself is allowed.
    EXPECT_TRUE(add(two));
    EXPECT_EQ(viewer.shownChannels(), 8);
}

TEST_F(Viewer, MissingAndEmptyFilesAreNotUsable) {
    std::string empty = dir.file("empty.raw"), header = dir.file("header.wav");
    fixtures::writeRaw<int16_t>(empty, 1, 0, [](int, int) { return int16_t(0); });
    // A valid header with no frames behind it, so the refusal comes from the missing data and not
    // from the format.
    fixtures::writeWav16(header, 2, 44100, 0, [](int, int) { return int16_t(0); });
    struct Case {
        std::string path;
        bool usable;
    } cases[] = {{dir.file("none.wav"), false}, {empty, false}, {header, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(viewer.isUsableFile(c.path, nullptr), c.usable) << c.path;
        EXPECT_FALSE(open(c.path)) << c.path;
        EXPECT_TRUE(host.warnings.empty()) << "no message for an unusable file";
    }
}

TEST_F(Viewer, AWavWhoseSizesDoNotCoverItsDataOpensWithAllOfIt) {
    // As a crashed recording leaves it (sizes 0), past 4 GiB (0xFFFFFFFF), or
    // with a size running past the end; an odd trailing byte is no frame.
    struct Case {
        // Passed on as the size the header states, while the file always holds 700 frames. The
        // last row repeats 0 and so writes over the first row's file before it gets its extra
        // bytes.
        int64_t sizeField;
        int extraBytes;
    } cases[] = {{0, 0}, {0xFFFFFFFF, 0}, {1 << 20, 0}, {0, 3}};
    for (const Case& c : cases) {
        std::string path = dir.file("cut" + std::to_string(c.sizeField) + ".wav");
        fixtures::writeWav16(
            path, 2, 44100, 700, [](int, int k) { return int16_t(k); }, c.sizeField);
        if (c.extraBytes) {
            FILE* f = std::fopen(path.c_str(), "ab");
            // 3 bytes are less than the 4 of a stereo 16-bit frame, so the frame count must not
            // change.
            std::fwrite("xyz", 1, size_t(c.extraBytes), f);
            std::fclose(f);
        }
        EXPECT_TRUE(viewer.isUsableFile(path, nullptr)) << c.sizeField;
        ASSERT_TRUE(open(path)) << c.sizeField;
        EXPECT_EQ(record().lastFrame, 699) << c.sizeField;
        // 700 frames of 4 bytes are 2800 bytes after the 44-byte header, which puts the last byte
        // at 2843 whatever the header claims and without the trailing bytes.
        EXPECT_EQ(record().dataEnd, 44 + 2800 - 1) << c.sizeField;
        EXPECT_EQ(record().ampTop, 699);
    }
}

// A progress sink that keeps what the loader reported.
struct Reports : trw::LoadProgress {
    // -1 is no valid position, so a loader that never reported its start would fail the checks on
    // first and last.
    int64_t first = -1, last = -1;
    std::vector<int64_t> positions;
    void loadStarted(int64_t a, int64_t b) override {
        first = a;
        last = b;
    }
    void loadProgress(int64_t p) override { positions.push_back(p); }
};

TEST_F(Viewer, TheLoaderReportsOnlyNewWholePercentages) {
    std::string path = dir.file("long.i16");
    // 1000 peak entries are far more than 100 percentages, so a loader that reported after every
    // entry would break the limit below.
    fixtures::writeRaw<int16_t>(path, 2, 128 * 1000, [](int, int k) { return int16_t(k); });
    ASSERT_TRUE(open(path));
    const auto built = fixtures::readFile(dir.file("long.tpk"));
    Reports reports;
    // The 1 does not show success, as a stopped loader returns it too. Here the success shows in
    // the unchanged file contents at the end, and in general peakFailure() tells the two apart.
    ASSERT_EQ(viewer.buildPeakFile(&reports), 1);
    EXPECT_EQ(reports.first, 0);
    EXPECT_EQ(reports.last, 128 * 1000 * 4 - 1);
    ASSERT_FALSE(reports.positions.empty());
    EXPECT_LE(reports.positions.size(), 100u) << "one message per whole percentage";
    int previous = -1;
    for (int64_t p : reports.positions) {
        // With 512000 bytes of data the last position, 511999, gives 51199900 / 512000 = 99, so
        // the percentage runs from 0 to 99 and never reaches 100.
        int percent = int(p * 100 / (reports.last + 1));
        EXPECT_NE(percent, previous);
        previous = percent;
    }
    EXPECT_EQ(previous, 99);
    // A rebuild of the shown file's own peaks replaces them in place.
    EXPECT_EQ(std::string(record().peakPath), dir.file("long.tpk"));
    EXPECT_EQ(fixtures::readFile(dir.file("long.tpk")), built);
}

TEST_F(Viewer, PeaksThatAnotherShownFileReadsAreNeverRebuilt) {
    // take.wav and take.raw share the name take.tpk.
    std::string wav = dir.file("take.wav"), raw = dir.file("take.raw");
    fixtures::writeWav16(wav, 2, 44100, 1000, [](int c, int k) { return int16_t(c ? -k : k); });
    fixtures::writeRaw<int16_t>(raw, 1, 600, [](int, int k) { return int16_t(3 * k); });
    ASSERT_TRUE(open(wav));
    // Kept because state.record describes the most recently added file, so after the add this is
    // the test's only way to the first file's stream.
    FILE* wavPeaks = record().peakFile;
    const auto wavPeakBytes = fixtures::readFile(dir.file("take.tpk"));
    ASSERT_EQ(wavPeakBytes.size(), 64u);

    ASSERT_TRUE(add(raw));
    const std::string addedPeaks = record().peakPath;
    // rfind with position 0 can match at the very start only, so a result of 0 means the path
    // begins with the cache folder.
    EXPECT_EQ(addedPeaks.rfind(cacheFolder().string() + "/", 0), 0u) << addedPeaks;
    EXPECT_EQ(fixtures::readFile(dir.file("take.tpk")), wavPeakBytes) << "left as it was";
    // 600 frames make 4 full entries and one of 88 frames, each a pair of 2-byte values.
    EXPECT_EQ(fixtures::readFile(addedPeaks).size(), 5u * 4) << "the raw file's own peaks";
    // The first file's stream still reads its own peaks.
    std::vector<uint8_t> again(64);
    // The viewer may have read from this stream in the meantime, so its position is set back
    // before the contents are compared.
    ASSERT_EQ(fseeko(wavPeaks, 0, SEEK_SET), 0);
    ASSERT_EQ(std::fread(again.data(), 1, 64, wavPeaks), 64u);
    EXPECT_EQ(again, wavPeakBytes);

    // The same file added again gets a peak file of its own too.
    ASSERT_TRUE(add(raw));
    // The peaks in the cache are in use by the first copy of the file, so they are off limits just
    // as take.tpk is.
    EXPECT_NE(std::string(record().peakPath), addedPeaks);
    // 2 channels from the WAV file and 1 from each of the two additions.
    EXPECT_EQ(viewer.shownChannels(), 4);
}

TEST_F(Viewer, RefusedOpensLeaveNothingBehind) {
    // Each case beside an existing take.tpk, which must stay as it is.
    struct Case {
        // make creates the sample file, or does nothing for the missing one. warned separates
        // refusals the user is told about from files that are just not usable.
        const char* name;
        std::function<void(const std::string& path)> make;
        bool addToShown;  // added to a shown 44100 Hz mono file
        bool warned;
    } cases[] = {
        {"missing", [](const std::string&) {}, false, false},
        {"bad header", [](const std::string& p) { writeText(p, std::string(300, 'x')); }, false,
         false},
        {"nine channels",
         [](const std::string& p) {
             fixtures::writeWav16(p, 9, 44100, 300, [](int, int k) { return int16_t(k); });
         },
         false, true},
        {"rate mismatch on add",
         [](const std::string& p) {
             fixtures::writeWav16(p, 1, 48000, 300, [](int, int k) { return int16_t(k); });
         },
         true, true},
        {"24 bits in 4-byte containers",
         [](const std::string& p) {
             fixtures::writeWav16(p, 2, 44100, 300, [](int, int k) { return int16_t(k); });
             FILE* f = std::fopen(p.c_str(), "r+b");
             // The header fields are little-endian: block align is at byte 32 and bits per sample
             // at byte 34. Two channels in 8 bytes give 4-byte containers, while 24 packed bits
             // would need a block align of 6.
             const uint8_t header[] = {8, 0, 24, 0};  // block align 8, 24 bits
             std::fseek(f, 32, SEEK_SET);
             std::fwrite(header, 1, 4, f);
             std::fclose(f);
         },
         false, false},
        {"no channels",
         [](const std::string& p) {
             // No channels means no samples can be written, so 8 bytes are appended afterwards.
             // The refusal then comes from the channel count and not from an empty file.
             fixtures::writeWav16(p, 0, 44100, 0, [](int, int) { return int16_t(0); });
             FILE* f = std::fopen(p.c_str(), "ab");
             std::fwrite("abcdefgh", 1, 8, f);
             std::fclose(f);
         },
         false, false},
    };
    std::string shown = dir.file("shown.i16");
    fixtures::writeRaw<int16_t>(shown, 1, 400, [](int, int k) { return int16_t(k); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const std::string path = folder.file("take.wav");
        const std::string peaks = folder.file("take.tpk");
        // A recognizable text that no loader would write, so any rebuild or removal shows.
        writeText(peaks, "old peaks");
        c.make(path);
        // Taken after make has run, so the list holds take.wav where there is one and any further
        // name was left by the viewer.
        const auto before = namesIn(folder.path());
        host.warnings.clear();
        if (c.addToShown) {
            ASSERT_TRUE(open(shown));
            EXPECT_FALSE(add(path));
            EXPECT_EQ(std::string(record().path), shown);
        } else {
            EXPECT_FALSE(open(path));
            // The two cases after the add case begin with shown.i16 still open, so they also
            // expect a refused open to end the earlier view. A refused add, in contrast, keeps it.
            EXPECT_EQ(state.fileState, trw::kIdle);
        }
        EXPECT_EQ(host.warnings.size(), c.warned ? 1u : 0u);
        EXPECT_EQ(namesIn(folder.path()), before);
        EXPECT_EQ(textOf(peaks), "old peaks");
        // Empty as well when the folder does not exist, so this also accepts that it was never
        // made.
        EXPECT_TRUE(namesIn(cacheFolder()).empty());
    }
}

TEST_F(Viewer, APeakNameTooLongForItsFieldGoesToTheCache) {
    // "x.sq" fits the 262-byte field, "x.tpk" is one byte longer and not.
    const std::string folder = dir.path().string() + "/";
    // The filler brings the path to exactly 261 characters, 262 with the closing null. The
    // subtraction is unsigned, so the temporary folder's path may take at most 258 characters with
    // its slash.
    const std::string path = folder + std::string(261 - folder.size() - 3, 'n') + ".sq";
    ASSERT_EQ(path.size(), 261u);
    fixtures::writeRaw<double>(path, 1, 300, [](int, int k) { return k * 0.5; });
    ASSERT_TRUE(open(path));
    const std::string peaks = record().peakPath;
    EXPECT_EQ(peaks.rfind(cacheFolder().string() + "/", 0), 0u) << peaks;
    // Strictly less, which leaves a byte for the closing null.
    EXPECT_LT(peaks.size(), trw::kPathField);
    // 300 frames make 3 entries, each a pair of 8-byte doubles.
    EXPECT_EQ(fixtures::readFile(peaks).size(), 3u * 16);
    EXPECT_EQ(trw::cachedPeakPath(path), peaks) << "a hash alone names it";
}

TEST_F(Viewer, TheCacheFolderIsMadeForTheUserOnly) {
    const std::string path = dir.file("take.i16");
    fixtures::writeRaw<int16_t>(path, 1, 300, [](int, int k) { return int16_t(k); });
    // A directory already holds the name, so the peak file cannot be put in place beside the
    // sample file and the viewer has to fall back on the cache.
    fs::create_directory(dir.path() / "take.tpk");  // no file can go there
    ASSERT_TRUE(open(path));
    struct stat st;
    ASSERT_EQ(::stat(cacheFolder().c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::string(record().peakPath), trw::cachedPeakPath(path));

    // Without XDG_CACHE_HOME the folder is under $HOME/.cache.
    TempDir home;
    const char* oldHome = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string keptHome = oldHome ? oldHome : "";
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", home.path().c_str(), 1);
    EXPECT_EQ(trw::peakCacheFolder(), home.path().string() + "/.cache/trwriter");
    // The same sample file again, but its peaks must now go under the new folder, so the cache
    // path is worked out at each open and not remembered from the first.
    ASSERT_TRUE(open(path));
    EXPECT_EQ(std::string(record().peakPath).rfind(home.path().string() + "/.cache/trwriter/", 0),
              0u);
    // An unset HOME is not the same as an empty one, so it is removed again if it was not there
    // before.
    if (oldHome)
        setenv("HOME", keptHome.c_str(), 1);
    else
        unsetenv("HOME");
}

// Files written by this process may not grow past a few bytes while alive;
// the signal such a write raises is ignored so that it fails with EFBIG.
class FileSizeLimit {
public:
    // The old limit is read first because the destructor puts it back, and the signal is ignored
    // before the limit drops, so there is no moment in which a write could end the process. Only
    // the soft limit changes: the hard one stays, so an ordinary process may raise the limit
    // again.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &kept);
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit small = kept;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    // The reverse order: the limit is lifted before the old signal handling returns.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &kept);
        signal(SIGXFSZ, oldHandler);
    }

private:
    rlimit kept{};
    sighandler_t oldHandler;
};

TEST_F(Viewer, AFailedPeakWriteIsToldOnceAndLeavesNoPartialFile) {
    const std::string path = dir.file("long.i16");
    // 400 entries of 4 bytes: 1600 bytes of peaks.
    fixtures::writeRaw<int16_t>(path, 1, 128 * 400, [](int, int k) { return int16_t(k); });
    bool opened;
    {
        // 1000 bytes are fewer than the 1600 the peaks need, so the write fails part of the way.
        // The limit holds for the whole process, so the block ends before the first check, whose
        // output may itself go to a file.
        FileSizeLimit limit(1000);
        opened = open(path);
    }
    EXPECT_FALSE(opened);
    ASSERT_EQ(host.warnings.size(), 1u);
    const std::string& text = host.warnings[0];
    // The message has to name the peak file the user would look for and not a temporary name,
    // along with the system's reason.
    EXPECT_NE(text.find(dir.file("long.tpk")), std::string::npos) << text;
    EXPECT_NE(text.find(std::strerror(EFBIG)), std::string::npos) << text;
    // Neither a partial peak file nor a temporary one may stay, since a later open could otherwise
    // find it.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"long.i16"});
    EXPECT_EQ(state.fileState, trw::kIdle);

    // Nothing stale stands in the way of the next open.
    host.warnings.clear();
    ASSERT_TRUE(open(path));
    EXPECT_TRUE(host.warnings.empty());
    // 400 entries of 4 bytes, so the complete file is built once the limit is gone.
    EXPECT_EQ(fixtures::readFile(dir.file("long.tpk")).size(), 1600u);
}

}  // namespace

namespace {

TEST_F(Viewer, AnAddedFileNeverBecomesTheRecordingTarget) {
    const std::string first = dir.file("first.wav"), second = dir.file("second.wav");
    fixtures::writeWav16(first, 2, 44100, 500, [](int c, int k) { return int16_t(c + k); });
    fixtures::writeWav16(second, 1, 44100, 700, [](int, int k) { return int16_t(-k); });
    ASSERT_TRUE(open(first));
    ASSERT_TRUE(add(second));
    // The record moves on to the added file, but currentPath and currentSpec must keep the first.
    // Sharing one update between opening and adding would break this.
    EXPECT_STREQ(state.currentPath, first.c_str()) << "the next run records where it did";
    EXPECT_EQ(state.currentSpec.format, trw::kFormatWav);
    EXPECT_EQ(viewer.shownChannels(), 3);
}

}  // namespace

namespace {

// A loader whose dialog stops it (the host deletes the plug-in while it
// runs) ends at its next chunk, fails, and keeps the peak file in place.
TEST_F(Viewer, AStoppedLoaderEndsAtItsNextChunkAndKeepsThePeakFileInPlace) {
    struct StopAtFirstReport : trw::LoadProgress {
        int reports = 0;
        void loadStarted(int64_t, int64_t) override {}
        void loadProgress(int64_t) override { ++reports; }
        // Turns true with the first report and stays so. The count must then remain at 1, which
        // shows that the loader asks again before going on to further data.
        bool loadStopped() override { return reports > 0; }
    } stopping;
    const std::string path = dir.file("long.i16");
    fixtures::writeRaw<int16_t>(path, 2, 128 * 1000, [](int, int k) { return int16_t(k); });
    ASSERT_TRUE(open(path));
    const auto built = fixtures::readFile(dir.file("long.tpk"));
    // The return value is the same as for a finished build, so only peakFailure() shows that this
    // one did not complete.
    ASSERT_EQ(viewer.buildPeakFile(&stopping), 1);
    EXPECT_EQ(stopping.reports, 1) << "the loader went on after the stop";
    EXPECT_FALSE(viewer.peakFailure().ok());
    // The finished peaks from the open must survive, so a rebuild may not write into the file in
    // place before it is complete.
    EXPECT_EQ(fixtures::readFile(dir.file("long.tpk")), built);
    // The unfinished peaks have to be cleared away after a stop just as after a failed write.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"long.i16", "long.tpk"}));
}

}  // namespace
