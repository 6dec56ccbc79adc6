// trhost info as a user runs it on small generated files: what it tells of a
// normal WAV file, of WAV files whose stored sizes cannot be trusted and of
// headerless files, its JSON read back by Python's parser, the peak file's
// states (and that it writes nothing unless asked to build one), and its
// refusals in one line.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs trhost info with its cache folder inside dir.
ProcessResult info(const TempDir& dir, std::vector<std::string> args,
                   const std::vector<std::string>& prefix = {}) {
    // The program and its subcommand go in first and the prefix ahead of them, giving prefix,
    // trhost, info, args. A prefix such as setpriv can thus start trhost as another user.
    args.insert(args.begin(), {TRWRITER_HOST_PATH, "info"});
    args.insert(args.begin(), prefix.begin(), prefix.end());
    return runProcess(
        args,
        {"QT_QPA_PLATFORM=offscreen", "TRWRITER_TRACE=", "XDG_CACHE_HOME=" + dir.file("cache")},
        60);
}

// Every leaf of a JSON object as "a.b" -> its JSON text, by Python's parser.
const char* kFlatten = R"(
import json, sys
o = json.load(open(sys.argv[1], encoding='utf-8'))
assert isinstance(o, dict)
def flat(prefix, v):
    if isinstance(v, dict):
        for k in v:
            flat(prefix + k + '.', v[k])
    else:
        print(prefix[:-1] + '\t' + json.dumps(v))
flat('', o)
)";

using Json = std::map<std::string, std::string>;

// The JSON object trhost printed, flattened; empty when Python refused it.
Json parseJson(const TempDir& dir, const std::string& text) {
    const std::string in = dir.file("info.json"), script = dir.file("flatten.py");
    // The unnamed streams are closed at the end of their statements, so both files are complete
    // before Python opens them. Another call in the same folder overwrites them.
    std::ofstream(in) << text;
    std::ofstream(script) << kFlatten;
    const ProcessResult py = runProcess({"/usr/bin/python3", script, in}, {}, 60);
    EXPECT_EQ(py.exitCode, 0) << py.err << "\n" << text;
    Json out;
    std::stringstream lines(py.out);
    std::string line;
    while (std::getline(lines, line)) {
        // The first tab ends the key. A tab inside a value cannot be mistaken for it, since
        // json.dumps writes it as a backslash and a t. Values stay JSON text: strings keep their
        // quotes, while numbers, true and null are bare.
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}

// Nothing is escaped here, so this matches parsed values only for strings without quotes,
// backslashes or control characters.
std::string q(const std::string& s) {
    return "\"" + s + "\"";
}

// The keys scripts rely on: every one present in every answer.
const std::set<std::string> kKeys = {"path",
                                     "format",
                                     "format_code",
                                     "sample_type",
                                     "bits_per_sample",
                                     "channels",
                                     "channels_from",
                                     "sample_rate",
                                     "sample_rate_from",
                                     "frames",
                                     "duration_seconds",
                                     "file_bytes",
                                     "data_offset",
                                     "data_bytes",
                                     "frame_bytes",
                                     "trailing_bytes",
                                     "data_size_trusted",
                                     "data_size_note",
                                     "viewable",
                                     "not_viewable_reason",
                                     "peaks.state",
                                     "peaks.previous_state",
                                     "peaks.path",
                                     "peaks.place",
                                     "peaks.bytes",
                                     "peaks.expected_bytes",
                                     "peaks.reason"};
// These stand in place of the single key header, which a headerless file reports as null and which
// then flattens to one leaf.
const std::set<std::string> kWavKeys = {"header.format_tag", "header.block_align",
                                        "header.bytes_per_second", "header.data_size",
                                        "header.riff_size"};

// The sets are compared for equality, so a key added to the output fails here just as a missing
// one does. A new key has to be entered in the sets above.
void expectKeys(const Json& j, bool wav) {
    std::set<std::string> want = kKeys;
    if (wav)
        want.insert(kWavKeys.begin(), kWavKeys.end());
    else
        want.insert("header");
    std::set<std::string> got;
    for (const auto& [k, v] : j) got.insert(k);
    EXPECT_EQ(got, want);
}

// The first channel rises and the others fall, so swapped channels would give different samples.
// The frame number must stay within 16 bits; the largest count used here is 1000.
auto ramp = [](int c, int k) { return int16_t(c == 0 ? k : -k); };

// With the error code a folder that does not exist gives the end iterator instead of an exception,
// so a cache folder that was never created counts as holding no peak file.
bool anyPeakFile(const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         it != fs::recursive_directory_iterator(); ++it)
        if (it->path().extension() == ".tpk") return true;
    return false;
}

// A larger secondsAgo makes the file older. The peak tests set ages this way instead of waiting
// for the clock to move on.
void setModified(const std::string& path, int64_t secondsAgo) {
    const auto t = fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo);
    fs::last_write_time(path, t);
}

// The numbers follow from 1000 frames of 4 bytes: 4000 bytes of data, 4044 with the 44-byte
// header, and a RIFF size of 4036, which leaves out the first 8 bytes. The duration is 1000 /
// 48000 = 0.020833 s, shown as 0.021 in the text. Peaks need 64 bytes: 1000 frames at 128 an entry
// make 8 entries, the last one partly filled, and an entry is 2 channels of 2 values of 2 bytes.
TEST(TrhostInfo, ANormalWavFileInLinesAndInJson) {
    TempDir dir;
    const std::string wav = dir.file("take.wav");
    fixtures::writeWav16(wav, 2, 48000, 1000, ramp);

    const ProcessResult text = info(dir, {wav});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    for (const char* line :
         {"format:        wav, 16-bit PCM", "channels:      2\n", "sample rate:   48000 Hz\n",
          "frames:        1000\n", "duration:      0.021 s\n", "data offset:   44 ",
          "data size:     4000 bytes, as the header stores it\n",
          "riff size:     4036, as the file's length gives it\n", "peak file:     missing: "})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

    const ProcessResult r = info(dir, {wav, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Exactly one newline means the whole object is on one line, so a script can read it as such.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    const Json j = parseJson(dir, r.out);
    expectKeys(j, true);
    const Json want = {{"path", q(wav)},
                       {"format", q("wav")},
                       {"format_code", "1"},
                       {"sample_type", q("i16")},
                       {"bits_per_sample", "16"},
                       {"channels", "2"},
                       {"channels_from", q("header")},
                       {"sample_rate", "48000"},
                       {"frames", "1000"},
                       {"duration_seconds", "0.020833"},
                       {"file_bytes", "4044"},
                       {"data_offset", "44"},
                       {"data_bytes", "4000"},
                       {"frame_bytes", "4"},
                       {"trailing_bytes", "0"},
                       {"header.data_size", "4000"},
                       {"header.riff_size", "4036"},
                       {"header.block_align", "4"},
                       {"data_size_trusted", "true"},
                       {"viewable", "true"},
                       {"peaks.state", q("missing")},
                       {"peaks.previous_state", "null"},
                       {"peaks.path", q(dir.file("take.tpk"))},
                       {"peaks.place", q("beside")},
                       {"peaks.bytes", "null"},
                       {"peaks.expected_bytes", "64"}};
    // An absent key shows up as (none) in the failure message, where at alone would throw and end
    // the test before the remaining keys are compared.
    for (const auto& [k, v] : want) EXPECT_EQ(j.count(k) ? j.at(k) : "(none)", v) << k;
    // Inspection writes nothing: no peak file beside it nor in the cache.
    EXPECT_FALSE(anyPeakFile(dir.path()));
}

// A 32-bit WAV file is what its tag says (an extensible header's
// sub-format deciding), in lines and in JSON.
TEST(TrhostInfo, The32BitSampleTypeFollowsTheTag) {
    // The extensible rows give tag 0 and a sub-format. The report must then show 65534 as the tag,
    // with the sub-format alone telling PCM (1) from float (3).
    struct Case {
        const char* name;
        int tag, subFormat;
        const char* line;
        const char* jsonType;
        const char* jsonTag;
    } cases[] = {
        {"PCM", 1, 0, "format:        wav, 32-bit PCM (format tag 1, 32 bits)\n", "i32", "1"},
        {"float", 3, 0, "format:        wav, 32-bit float (format tag 3, 32 bits)\n", "f32", "3"},
        {"extensible PCM", 0, 1,
         "format:        wav, 32-bit PCM (format tag 65534, sub-format 1, 32 bits)\n", "i32",
         "65534"},
        {"extensible float", 0, 3,
         "format:        wav, 32-bit float (format tag 65534, sub-format 3, 32 bits)\n", "f32",
         "65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string wav = dir.file("w32.wav");
        fixtures::WavLayout w;
        w.bits = 32;
        w.tag = c.tag;
        w.subFormat = c.subFormat;
        // 800 bytes at 8 bytes a frame, two channels of 32 bits, are the 100 frames expected
        // below.
        w.data.assign(800, 1);
        fixtures::writeWavLayout(wav, w);
        const ProcessResult text = info(dir, {wav});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_NE(text.out.find(c.line), std::string::npos) << text.out;
        const ProcessResult r = info(dir, {wav, "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Json j = parseJson(dir, r.out);
        expectKeys(j, true);
        EXPECT_EQ(j.at("sample_type"), q(c.jsonType));
        EXPECT_EQ(j.at("header.format_tag"), c.jsonTag);
        EXPECT_EQ(j.at("frames"), "100");
    }
}

// 24-bit PCM and 64-bit floats, plain and extensible: named, counted in
// frames of their own width, viewable, and their peak file built of pairs
// of the stored type.
TEST(TrhostInfo, WiderSampleTypesAreNamedAndTheirPeaksBuilt) {
    struct Case {
        const char* name;
        int bits, tag, subFormat;
        const char* line;
        const char* jsonType;
    } cases[] = {
        {"24-bit PCM", 24, 1, 0, "format:        wav, 24-bit PCM (format tag 1, 24 bits)\n", "i24"},
        {"24-bit extensible PCM", 24, 0, 1,
         "format:        wav, 24-bit PCM (format tag 65534, sub-format 1, 24 bits)\n", "i24"},
        {"64-bit float", 64, 3, 0, "format:        wav, 64-bit float (format tag 3, 64 bits)\n",
         "f64"},
        {"64-bit extensible float", 64, 0, 3,
         "format:        wav, 64-bit float (format tag 65534, sub-format 3, 64 bits)\n", "f64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string wav = dir.file("wide.wav");
        fixtures::WavLayout w;
        w.bits = c.bits;
        w.tag = c.tag;
        w.subFormat = c.subFormat;
        // An extensible format chunk has 40 bytes where a plain one has 16; the sub-format lies in
        // the part that is added.
        w.fmtBytes = c.subFormat ? 40 : 16;
        // 300 stereo frames take 1800 bytes at 24 bits and 4800 at 64 bits, so a reader that
        // assumed another width would report a different frame count.
        w.data.assign(size_t(300 * 2 * c.bits / 8), 1);
        fixtures::writeWavLayout(wav, w);
        const ProcessResult text = info(dir, {wav});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_NE(text.out.find(c.line), std::string::npos) << text.out;
        const ProcessResult r = info(dir, {wav, "--json", "--build-peaks"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Json j = parseJson(dir, r.out);
        EXPECT_EQ(j.at("sample_type"), q(c.jsonType));
        EXPECT_EQ(j.at("frames"), "300");
        EXPECT_EQ(j.at("viewable"), "true");
        EXPECT_EQ(j.at("peaks.state"), q("rebuilt"));
        // Three entries of a pair per channel.
        EXPECT_EQ(j.at("peaks.bytes"), std::to_string(3 * 2 * 2 * c.bits / 8));
    }
}

// Chunks of odd size with and without the pad byte RIFF asks for: the data
// lies where the editor's reader finds it, or the file is refused as there.
TEST(TrhostInfo, OddChunksAreReadAsTheEditorReadsThem) {
    // The offsets are written as sums: 20 bytes for the RIFF header and the format chunk's own
    // header, the format content, then 8 bytes of header and the content of a LIST chunk, a pad
    // byte if there is one, and 8 bytes of data header. The padded LIST case gives 20 + 16 + 8 +
    // 27 + 1 + 8 = 80, and without the pad byte 79.
    struct Case {
        const char* name;
        std::function<void(fixtures::WavLayout&)> edit;
        int64_t dataOffset;  // 0: refused
    } cases[] = {
        {"an odd LIST chunk padded",
         [](fixtures::WavLayout& w) {
             w.before.push_back({"LIST", std::vector<uint8_t>(27, 'x')});
             w.padOdd = true;
         },
         20 + 16 + 8 + 27 + 1 + 8},
        {"an odd fmt chunk padded",
         [](fixtures::WavLayout& w) {
             w.fmtBytes = 19;
             // 19 is odd, so a pad byte follows the format chunk too and the data begins at 48. A
             // reader that pads just the chunks it skips would miss this.
             w.padOdd = true;
         },
         20 + 19 + 1 + 8},
        {"an odd LIST chunk without its pad byte",
         [](fixtures::WavLayout& w) {
             w.before.push_back({"LIST", std::vector<uint8_t>(27, 'x')});
         },
         20 + 16 + 8 + 27 + 8},
        {"a padded odd chunk followed by no identifier",
         [](fixtures::WavLayout& w) {
             w.before.push_back({"LIST", std::vector<uint8_t>(27, 'x')});
             w.before.push_back({std::string("\x01\x02\x03\x04", 4), std::vector<uint8_t>(4, 0)});
             w.padOdd = true;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string wav = dir.file("take.wav");
        fixtures::WavLayout w;
        // Frame k holds k and -k as little-endian 16-bit values. The cast to unsigned keeps the
        // two's complement bits, so -1 is stored as FF FF.
        for (int k = 0; k < 100; ++k) {
            fixtures::putLe(w.data, uint16_t(k), 2);
            fixtures::putLe(w.data, uint16_t(-k), 2);
        }
        // The edit changes the layout in memory and has to run before the file is written.
        c.edit(w);
        fixtures::writeWavLayout(wav, w);
        const ProcessResult r = info(dir, {wav});
        if (c.dataOffset == 0) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, "trhost: " + wav +
                                 " is not a readable WAV file: a chunk runs past the end\n");
            // A refused file prints no description, so the lines checked below do not apply to it.
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& line :
             {"data offset:   " + std::to_string(c.dataOffset) + " ",
              std::string("frames:        100\n"), std::string("editor:        opens it\n")})
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

TEST(TrhostInfo, StoredSizesThatCannotBeTrustedAreShownBesideTheOnesUsed) {
    // In each case the file really holds 1000 frames of 4 bytes, and the header field alone claims
    // otherwise. For the last one the header says 8000 while 4001 bytes follow it, the extra byte
    // included, which gives the 3999 in the note. The extra bytes stay below the 4 of a frame, so
    // they count as trailing and never as another frame.
    struct Case {
        const char* name;
        int64_t dataSizeField;
        int extraBytes;  // appended after the frames
        const char* note;
    } cases[] = {
        {"never set", 0, 3, "never set"},
        {"unknown", 0xFFFFFFFF, 0, "unknown"},
        {"past the end", 8000, 1, "past the end of the file by 3999 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string wav = dir.file("cut.wav");
        fixtures::writeWav16(wav, 2, 8000, 1000, ramp, c.dataSizeField);
        {
            // The inner block closes the stream, so the appended bytes are in the file before
            // trhost reads it.
            std::ofstream out(wav, std::ios::app | std::ios::binary);
            for (int i = 0; i < c.extraBytes; ++i) out.put('\x7f');
        }
        const ProcessResult r = info(dir, {wav, "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Json j = parseJson(dir, r.out);
        expectKeys(j, true);
        EXPECT_EQ(j.at("header.data_size"), std::to_string(c.dataSizeField));
        EXPECT_EQ(j.at("data_bytes"), "4000");
        EXPECT_EQ(j.at("frames"), "1000");
        EXPECT_EQ(j.at("trailing_bytes"), std::to_string(c.extraBytes));
        EXPECT_EQ(j.at("data_size_trusted"), "false");
        EXPECT_NE(j.at("data_size_note").find(c.note), std::string::npos) << j.at("data_size_note");

        const ProcessResult text = info(dir, {wav});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        // The text must show both sizes: the one worked out from the file's length and the one
        // stored in the header, even where that is 0 or 4294967295.
        EXPECT_NE(text.out.find("data size:     4000 bytes used, to the last whole frame; the "
                                "header stores " +
                                std::to_string(c.dataSizeField)),
                  std::string::npos)
            << text.out;
    }
}

// The file has 300 frames of two floats, 2400 bytes. Read with the default of one channel, the
// same bytes make 600 frames, so a layout that is not given changes the answer without being an
// error.
TEST(TrhostInfo, HeaderlessFilesTakeTheirLayoutFromTheCommandLineOrTheDefaults) {
    TempDir dir;
    const std::string f32 = dir.file("take.f32");
    fixtures::writeRaw<float>(f32, 2, 300, [](int c, int k) { return float(k * (c + 1)); });
    {
        const ProcessResult r = info(dir, {f32, "--channels", "2", "--rate", "48000", "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Json j = parseJson(dir, r.out);
        expectKeys(j, false);
        EXPECT_EQ(j.at("header"), "null");
        EXPECT_EQ(j.at("format"), q("f32"));
        EXPECT_EQ(j.at("sample_type"), q("f32"));
        EXPECT_EQ(j.at("channels"), "2");
        EXPECT_EQ(j.at("channels_from"), q("option"));
        EXPECT_EQ(j.at("sample_rate"), "48000");
        EXPECT_EQ(j.at("sample_rate_from"), q("option"));
        EXPECT_EQ(j.at("frames"), "300");
        EXPECT_EQ(j.at("data_offset"), "0");
        EXPECT_EQ(j.at("data_bytes"), "2400");
        EXPECT_EQ(j.at("peaks.expected_bytes"), "48");  // 3 entries of 2 pairs of floats
    }
    {
        const ProcessResult r = info(dir, {f32});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("channels:      1 (the default: a headerless file stores none; "
                             "--channels sets it)"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("sample rate:   44100 Hz (the default"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("frames:        600\n"), std::string::npos) << r.out;
    }
}

TEST(TrhostInfo, PeakFileStatesAndBuildingOnlyWhenAsked) {
    TempDir dir;
    // Mono i16 frames 0..299: entries of (maximum, minimum) 127,0 255,128 299,256.
    const std::string raw = dir.file("take.i16");
    fixtures::writeRaw<int16_t>(raw, 1, 300, [](int, int k) { return int16_t(k); });
    // The sample file is dated a minute back, which leaves room on both sides: peaks dated 30
    // seconds back are newer than it, and peaks dated 120 seconds back are older.
    setModified(raw, 60);
    const std::string peaks = dir.file("take.tpk");
    // A call starts a new process, so the states reported come from the files on disk and not from
    // anything an earlier run remembered.
    auto state = [&](std::vector<std::string> more = {}) {
        std::vector<std::string> args = {raw, "--json"};
        args.insert(args.end(), more.begin(), more.end());
        const ProcessResult r = info(dir, args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return parseJson(dir, r.out);
    };

    Json j = state();
    EXPECT_EQ(j.at("peaks.state"), q("missing"));
    // Asking for the state must not create the file it reports as missing.
    EXPECT_FALSE(fs::exists(peaks));

    j = state({"--build-peaks"});
    EXPECT_EQ(j.at("peaks.state"), q("rebuilt"));
    EXPECT_EQ(j.at("peaks.previous_state"), q("missing"));
    EXPECT_EQ(j.at("peaks.path"), q(peaks));
    EXPECT_EQ(j.at("peaks.bytes"), "12");
    const std::vector<uint8_t> built = fixtures::readFile(peaks);
    // These are little-endian 16-bit pairs, maximum first: 43, 1 is 43 + 256 = 299, the highest of
    // the last entry, and 0, 1 is its lowest, 256.
    const std::vector<uint8_t> want = {127, 0, 0, 0, 255, 0, 128, 0, 43, 1, 0, 1};
    EXPECT_EQ(built, want);

    j = state();
    EXPECT_EQ(j.at("peaks.state"), q("current"));
    // Damage inside a current peak file is not seen; --build-peaks builds it anew.
    std::vector<uint8_t> damaged = want;
    // The low byte of the second entry's maximum changes from 255 to 7. The size stays at 12
    // bytes, and size and age are what the state goes by in this test.
    damaged[4] = 7;
    {
        std::FILE* f = std::fopen(peaks.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(damaged.data(), 1, damaged.size(), f);
        std::fclose(f);
    }
    // Thirty seconds back is still newer than the sample file, so the damaged file counts as
    // current.
    setModified(peaks, 30);
    j = state();
    EXPECT_EQ(j.at("peaks.state"), q("current"));
    j = state({"--build-peaks"});
    EXPECT_EQ(j.at("peaks.state"), q("rebuilt"));
    EXPECT_EQ(j.at("peaks.previous_state"), q("current"));
    // Comparing the bytes shows that the file was really built again, since the damaged one was
    // reported as current as well.
    EXPECT_EQ(fixtures::readFile(peaks), want);
    j = state();
    EXPECT_EQ(j.at("peaks.state"), q("current"));

    // The sample file changed after the peaks were built.
    setModified(peaks, 120);
    // Now the peaks are a minute older than the sample file. Their content is right, yet age alone
    // makes them stale.
    j = state();
    EXPECT_EQ(j.at("peaks.state"), q("stale"));
    EXPECT_EQ(j.at("peaks.reason"), q("older than the sample file"));

    // A peak file of another file's size (take.f32 would share the name).
    fs::resize_file(peaks, 8);
    // Cutting the file also sets its modification time to now, so it is no longer older than the
    // sample file and the size is the one reason left to report.
    j = state();
    EXPECT_EQ(j.at("peaks.state"), q("stale"));
    EXPECT_EQ(j.at("peaks.reason"), q("8 bytes where the data needs 12"));
    const ProcessResult text = info(dir, {raw});
    EXPECT_NE(text.out.find("peak file:     stale: " + peaks +
                            " (beside the file), 8 bytes "
                            "where the data needs 12"),
              std::string::npos)
        << text.out;

    j = state({"--build-peaks"});
    EXPECT_EQ(j.at("peaks.state"), q("rebuilt"));
    EXPECT_EQ(j.at("peaks.previous_state"), q("stale"));
    EXPECT_EQ(fixtures::readFile(peaks), want);
    // The folder of the sample file can be written to here, so no step should have fallen back to
    // the cache.
    EXPECT_FALSE(anyPeakFile(dir.path() / "cache"));
}

// The WAV file has to be written before its folder is made read-only. The cache folder lies
// outside that folder and stays writable, so the peak file has somewhere to go.
TEST(TrhostInfo, APeakFileThatCannotGoBesideItsFileLivesInTheCache) {
    TempDir dir;
    fs::create_directory(dir.path() / "ro");
    const std::string wav = dir.file("ro/take.wav");
    fixtures::writeWav16(wav, 1, 8000, 200, ramp);
    testing_support::ReadOnlyFolder ro(dir.path() / "ro");
    if (!ro.usable()) GTEST_SKIP() << ro.why();

    ProcessResult r = info(dir, {wav, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json j = parseJson(dir, r.out);
    EXPECT_EQ(j.at("peaks.state"), q("missing"));
    EXPECT_EQ(j.at("peaks.place"), q("cache"));
    const std::string cached = j.at("peaks.path");
    // The parsed value keeps its opening quote, and q adds one at both ends. Taking one character
    // more than the path's length keeps the opening quote and drops the closing one, which leaves
    // a prefix. What follows the dash in the name is left open.
    EXPECT_EQ(cached.rfind(q(dir.file("cache/trwriter/take.wav-"))
                               .substr(0, 1 + dir.file("cache/trwriter/take.wav-").size()),
                           0),
              0u)
        << cached;

    r = info(dir, {wav, "--json", "--build-peaks"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    j = parseJson(dir, r.out);
    EXPECT_EQ(j.at("peaks.state"), q("rebuilt"));
    // The build must put the file where the earlier run said it would be; otherwise the next run
    // would look in one place and find it in another.
    EXPECT_EQ(j.at("peaks.path"), cached);
    EXPECT_EQ(j.at("peaks.bytes"), "8");  // two entries of one 16-bit pair
    EXPECT_FALSE(anyPeakFile(dir.path() / "ro"));
    // A third process finds the file in the cache and takes it as current, so the place is worked
    // out the same way in each run.
    j = parseJson(dir, info(dir, {wav, "--json"}).out);
    EXPECT_EQ(j.at("peaks.state"), q("current"));
}

TEST(TrhostInfo, FilesTheEditorDoesNotOpenKeepNoPeakFile) {
    TempDir dir;
    fixtures::WavLayout w;
    // 64-bit integers: neither the editor nor libsndfile reads them.
    w.channels = 1;
    // One channel of 64 bits makes 8 bytes a frame, so 800 bytes give 100 frames. They are still
    // counted although the sample type is null.
    w.bits = 64;
    w.data.assign(800, 1);
    const std::string wav = dir.file("deep.wav");
    fixtures::writeWavLayout(wav, w);
    const ProcessResult r = info(dir, {wav, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json j = parseJson(dir, r.out);
    EXPECT_EQ(j.at("frames"), "100");
    EXPECT_EQ(j.at("sample_type"), "null");
    EXPECT_EQ(j.at("viewable"), "false");
    EXPECT_EQ(j.at("peaks.state"), q("not kept"));
    // Describing such a file succeeds with exit code 0; asking for its peaks is what fails, and
    // the message gives the reason.
    const ProcessResult b = info(dir, {wav, "--build-peaks"});
    EXPECT_EQ(b.exitCode, 1);
    EXPECT_EQ(b.err, "trhost: cannot build the peak file of " + wav +
                         ": its 64-bit samples are of format tag 1; 64-bit samples are read "
                         "as IEEE floats only\n");
    EXPECT_FALSE(anyPeakFile(dir.path()));
}

TEST(TrhostInfo, NamesWithQuotesAndControlCharactersStayValidJson) {
    TempDir dir;
    // The name contains double quotes, a backslash and a real tab, characters that JSON requires
    // to be escaped in a string.
    const std::string wav = dir.file("a \"b\" \\c\td.wav");
    fixtures::writeWav16(wav, 1, 8000, 100, ramp);
    const ProcessResult r = info(dir, {wav, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json j = parseJson(dir, r.out);
    // The expected text is the escaped form, because the parsed value is written out as JSON again
    // by Python. The escaped name goes through dir.file just to put the folder in front; no such
    // file exists.
    EXPECT_EQ(j.at("path"), "\"" + dir.file("a \\\"b\\\" \\\\c\\td.wav") + "\"");
}

TEST(TrhostInfo, WhatItCannotReadIsRefusedInOneLine) {
    TempDir dir;
    const std::string wav = dir.file("t.wav");
    fixtures::writeWav16(wav, 1, 8000, 100, ramp);
    const std::string fifo = dir.file("pipe.wav");
    // An ordinary open for reading waits until a pipe has a writer, and this one never gets any,
    // so the refusal has to come without waiting for data.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string broken = dir.file("broken.wav");
    std::ofstream(broken) << "RIFX....WAVEfmt nothing that reads as a header at all";
    const std::string empty = dir.file("empty.f32");
    // Braces are needed: with parentheses the statement would declare a new variable called empty
    // instead of creating an empty file.
    std::ofstream{empty};
    std::ofstream(dir.file("t.mp3")) << "x";
    std::ofstream(dir.file("t.xyz")) << "x";
    // A FLAC stream's mark and then no FLAC at all.
    std::string noise = "fLaC";
    // The bytes come from a formula, so the noise is the same in each run and a failure can be
    // repeated.
    for (int k = 0; k < 3000; ++k) noise += char((k * 7919 + 13) % 251);
    std::ofstream(dir.file("noise.flac"), std::ios::binary) << noise;
    const std::string flac = dir.file("t.flac");
    // The fields are, in order, frames, sample rate, channels, format, sections and seekable. This
    // FLAC file is a valid one, so its refusal below can be put down to the --rate option alone.
    SF_INFO flacInfo{0, 8000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0, 0};
    SNDFILE* sf = sf_open(flac.c_str(), SFM_WRITE, &flacInfo);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    const std::vector<short> silence(300, 0);
    sf_writef_short(sf, silence.data(), 300);
    sf_close(sf);
    // Exit code 1 stands for a file that cannot be used and 2 for a wrong command line. The words
    // are searched for anywhere in the message, so they may be just a part of it.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string words;
    } cases[] = {
        {{dir.file("missing.wav")}, 1, "cannot open " + dir.file("missing.wav") + ": No such file"},
        {{dir.path().string()}, 1, dir.path().string() + " is not a regular file"},
        {{fifo}, 1, fifo + " is not a regular file"},
        {{broken}, 1, broken + " is not a readable WAV file"},
        {{empty}, 1, empty + " holds no sample data"},
        {{dir.file("t.xyz")}, 1, "the extension must be one of"},
        // A name libsndfile knows: its reason why it cannot decode the file.
        {{dir.file("t.mp3")}, 1, dir.file("t.mp3") + " cannot be decoded: "},
        {{dir.file("noise.flac")}, 1, dir.file("noise.flac") + " cannot be decoded: "},
        {{}, 2, "info needs a FILE"},
        {{wav, "--frobnicate"}, 2, "unknown option --frobnicate"},
        {{wav, wav}, 2, "unexpected argument"},
        {{wav, "--channels", "9"}, 2, "--channels takes a number from 1 to 8"},
        {{wav, "--channels", "2"}, 2, "for headerless files; " + wav + " names its own"},
        {{flac, "--rate", "8000"}, 2, "for headerless files; " + flac + " names its own"},
        {{wav, "--rate"}, 2, "--rate needs a value"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = info(dir, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.words << "\n" << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        // One newline means one line of error text, and standard output stays empty, so a script
        // never takes part of a refusal for an answer.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(TrhostInfo, AFileItMayNotReadIsRefusedInOneLine) {
    TempDir dir;
    const std::string wav = dir.file("secret.wav");
    fixtures::writeWav16(wav, 1, 8000, 100, ramp);
    // With no permission bits set even the file's owner is refused, but root is not, hence the
    // change of user below.
    ASSERT_EQ(::chmod(wav.c_str(), 0), 0);
    // root reads any file: run trhost as nobody then.
    std::vector<std::string> prefix;
    if (::geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "root, and no setpriv to drop it";
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    const ProcessResult r = info(dir, {wav}, prefix);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "trhost: cannot open " + wav + ": Permission denied\n");
}

}  // namespace
