// trhost run as a user would, with files it cannot use: it stops at once,
// says why in one line, exits non-zero and leaves the files as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <filesystem>
#include <functional>

#include "host/Host.h"
#include "host/HostOptions.h"
#include "host/Project.h"
#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempDir;

namespace {

// Passed to the runs of trhost in this file. The offscreen platform lets Qt draw without a
// display, so screenshots also work on a machine that has none. NoInternalLinesWithoutTracing
// copies this list and adds entries of its own.
const std::vector<std::string> kEnv = {"QT_QPA_PLATFORM=offscreen",
                                       "TRWRITER_ANSWERS=", "TRWRITER_TRACE="};

// Runs the built host with the given options and hands back its exit code and output. The
// arguments are taken by value, so putting the program's path in front leaves the caller's list
// alone. Tests that need a shell, a current folder or another environment call runProcess
// themselves.
ProcessResult trhost(std::vector<std::string> args) {
    args.insert(args.begin(), TRWRITER_HOST_PATH);
    return runProcess(args, kEnv, 60);
}

// trhost's own lines (Qt may add lines of its own about the environment).
std::vector<std::string> trhostLines(const std::string& err) {
    // For "qt: a\ntrhost: b" the first pass cuts out "qt: a" and drops it, and start becomes 6.
    // The second finds no newline, so end becomes the size, 15. "trhost: b" is kept, start becomes
    // 16 and the loop ends.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        // A last line without a newline still counts; without this step the substring length and
        // the next start would be computed from npos.
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(start, end - start);
        // rfind with position 0 can match at the very start only, so this is a prefix test. A line
        // that mentions trhost: further in is not taken.
        if (line.rfind("trhost:", 0) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Builds the command line of a short recording: 0.1 seconds at 8000 Hz are 800 frames, in blocks
// of 256. The append cases lean on the 8000 here, since a stored file of that rate agrees with the
// recording and one of 44100 does not. What a case adds goes last.
std::vector<std::string> recordArgs(const std::string& path, std::vector<std::string> extra) {
    std::vector<std::string> a = {"--record", path,   "--fast",  "--seconds", "0.1",
                                  "--rate",   "8000", "--block", "256"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// Creates the file or replaces its whole content, which is how tests put back a fixture they have
// patched in memory. The ASSERT needs a void function, and when it fails it leaves this helper
// only: the calling test goes on.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty vector may have a null data pointer, so the write is skipped. The file still exists
    // then, with length zero, which the tests of empty files need.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Sample value for channel c at frame k, in the range 0 to 19999, so it fits 16 bits. Channel 0
// climbs by 37 a frame and wraps at frame 541 (541 * 37 = 20017 gives 17); channel 1 runs 1000
// ahead, so the channels differ.
auto tone = [](int c, int k) { return int16_t((k * 37 + c * 1000) % 20000); };

// Runs a recording against each target in the table, with a folder of its own per case. To add a
// case, make the target differ from the recording in one respect only; otherwise the refusal may
// come from another check than the one meant.
TEST(TrhostRecordRefuses, TargetsItCannotRecordInto) {
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> setup;  // returns the target
        std::vector<std::string> extra;
        // 1 where the target itself is refused, 2 where the command line is wrong, as with
        // --inputs 0.
        int exitCode;
        // Fragments that must each occur somewhere in the error output; their order is not
        // checked.
        std::vector<std::string> words;
    } cases[] = {
        {"missing folder",
         [](const TempDir& d) { return d.file("no/such/take.wav"); },
         {},
         1,
         {"cannot create", "no/such/take.wav", "No such file or directory"}},
        {"onto a folder",
         [](const TempDir& d) {
             // The folder takes the very name of the target, so the path exists but cannot be a
             // recording.
             std::filesystem::create_directory(d.path() / "take.wav");
             return d.file("take.wav");
         },
         {},
         1,
         {"take.wav", "not a regular file", "a folder"}},
        {"append: other channel count",
         [](const TempDir& d) {
             // The rate agrees with recordArgs, so the channel count, 2 against 3 inputs, is the
             // one thing in the way.
             fixtures::writeWav16(d.file("two.wav"), 2, 8000, 100, tone);
             return d.file("two.wav");
         },
         {"--append", "--inputs", "3"},
         1,
         {"cannot append to", "2 channels", "3 channels"}},
        {"append: other rate",
         [](const TempDir& d) {
             // Here the channels agree with --inputs 2 and the rate alone differs.
             fixtures::writeWav16(d.file("rate.wav"), 2, 44100, 100, tone);
             return d.file("rate.wav");
         },
         {"--append", "--inputs", "2"},
         1,
         {"cannot append to", "44100 Hz", "8000 Hz"}},
        {"append: data chunk not last",
         [](const TempDir& d) {
             // Starts from a file that matches the recording in channels and rate, then puts
             // another chunk behind its samples.
             fixtures::writeWav16(d.file("tail.wav"), 2, 8000, 100, tone);
             auto bytes = fixtures::readFile(d.file("tail.wav"));
             // A complete chunk of 12 bytes: the name, the little-endian size 4 and four bytes of
             // content. Samples added at the end of such a file would land behind this chunk and
             // not continue the data chunk.
             const uint8_t list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
             bytes.insert(bytes.end(), list, list + sizeof list);
             writeBytes(d.file("tail.wav"), bytes);
             return d.file("tail.wav");
         },
         {"--append", "--inputs", "2"},
         1,
         {"cannot append to", "\"data\" chunk is not the last"}},
        {"append: 8-bit WAV",
         [](const TempDir& d) {
             fixtures::writeWav16(d.file("eight.wav"), 2, 8000, 100, tone);
             auto bytes = fixtures::readFile(d.file("eight.wav"));
             // The fmt fields begin at offset 20, after 12 bytes of RIFF header and 8 of chunk
             // header, and this one lies 14 further on: 34. Nothing else in the header changes, so
             // the channels and the rate still agree.
             bytes[34] = 8;  // bits per sample
             writeBytes(d.file("eight.wav"), bytes);
             return d.file("eight.wav");
         },
         {"--append", "--inputs", "2"},
         1,
         {"cannot append to", "8-bit"}},
        // A 24-bit file the editor shows, as an interface records it.
        {"append: 24-bit extensible WAV",
         [](const TempDir& d) {
             // The 40-byte fmt chunk is the extensible form, and subFormat 1 names PCM in it. 600
             // bytes are 100 whole frames of 2 channels at 3 bytes, so the length gives no ground
             // for a refusal.
             fixtures::WavLayout w;
             w.bits = 24;
             w.rate = 8000;
             w.subFormat = 1;
             w.fmtBytes = 40;
             w.data.assign(600, 9);
             fixtures::writeWavLayout(d.file("deep.wav"), w);
             return d.file("deep.wav");
         },
         {"--append", "--inputs", "2"},
         1,
         {"cannot append to", "deep.wav: it holds 24-bit extensible PCM data of 2 channels"}},
        {"append: no whole frames",
         [](const TempDir& d) {
             // A frame of two 16-bit channels takes 4 bytes, and 1001 is 250 frames and one byte
             // over. Appending there would shift the new samples against the frame grid.
             writeBytes(d.file("odd.i16"), std::vector<uint8_t>(1001, 7));
             return d.file("odd.i16");
         },
         {"--append", "--inputs", "2"},
         1,
         {"cannot append to", "no whole number"}},
        {"no inputs",
         [](const TempDir& d) { return d.file("none.wav"); },
         {"--inputs", "0"},
         2,
         {"--inputs"}},
        // A link is refused as it is: the file it names, or would create, is
        // never touched.
        {"a dangling link",
         [](const TempDir& d) {
             // The folder exists and the file in it does not, so opening the link for writing
             // would create new.wav. That is the effect the case watches for.
             std::filesystem::create_directory(d.path() / "elsewhere");
             std::filesystem::create_symlink(d.path() / "elsewhere" / "new.wav",
                                             d.path() / "take.wav");
             return d.file("take.wav");
         },
         {},
         1,
         {"take.wav is not a regular file (a symbolic link)"}},
        {"a link to a WAV of the same channels",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.path() / "other");
             // Matches the recording in channels and rate, so the link is the only reason left to
             // refuse. Without that refusal kept.wav would be recorded over.
             fixtures::writeWav16(d.file("other/kept.wav"), 2, 8000, 100, tone);
             std::filesystem::create_symlink(d.path() / "other" / "kept.wav",
                                             d.path() / "take.wav");
             return d.file("take.wav");
         },
         {"--inputs", "2"},
         1,
         {"take.wav is not a regular file (a symbolic link)"}},
        {"append: a link to a headerless file",
         [](const TempDir& d) {
             // 400 bytes are 100 whole frames of two 16-bit channels, so a plain file of this
             // content would not fail for its length as odd.i16 does.
             writeBytes(d.file("kept.i16"), std::vector<uint8_t>(400, 7));
             std::filesystem::create_symlink(d.path() / "kept.i16", d.path() / "take.i16");
             return d.file("take.i16");
         },
         {"--append", "--inputs", "2"},
         1,
         {"take.i16 is not a regular file (a symbolic link)"}},
    };
    for (const Case& c : cases) {
        // Names the case in the message of a check that fails inside the loop.
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = c.setup(dir);
        // is_regular_file follows links. For the dangling link it is false, and it would turn true
        // if the run created the file behind it; for a link to a kept file it is true, and the
        // bytes compared below are those of that file.
        const bool existed = std::filesystem::is_regular_file(target);
        const auto before = existed ? fixtures::readFile(target) : std::vector<uint8_t>{};
        ProcessResult r = trhost(recordArgs(target, c.extra));
        // The error output is attached to the checks, as the exit code alone would not tell which
        // refusal took place.
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // One line, before Qt or the plug-in say anything.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Together with the single newline counted above, this means the whole error output is one
        // line of trhost's. That is stricter than trhostLines, which passes over lines of others.
        EXPECT_EQ(r.err.rfind("trhost: ", 0), 0u) << r.err;
        for (const std::string& w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << r.err;
        // A refused run must not also report a recording.
        EXPECT_EQ(r.err.find("recorded"), std::string::npos) << r.err;
        if (existed) {
            EXPECT_EQ(fixtures::readFile(target), before) << "the file is untouched";
        } else {
            // The target was no regular file before the run, and the refusal must not have made
            // one, directly or through a link.
            EXPECT_FALSE(std::filesystem::is_regular_file(target));
        }
    }
}

TEST(TrhostRecordRefuses, AReadOnlyFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "ro");
    // Declared after dir and therefore destroyed before it, so the folder's guard is gone by the
    // time the temporary folder goes.
    testing_support::ReadOnlyFolder ro(dir.path() / "ro");
    // Where the folder cannot be made read-only for this user, the recording could succeed and the
    // test would prove nothing, so it is skipped with the fixture's reason.
    if (!ro.usable()) GTEST_SKIP() << ro.why();
    ProcessResult r = trhost(recordArgs(dir.file("ro/take.wav"), {}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The message must carry the full path, as the user needs to know which folder refused the
    // file.
    EXPECT_NE(r.err.find("cannot create " + dir.file("ro/take.wav")), std::string::npos) << r.err;
}

TEST(TrhostRecordRefuses, WhenThePluginRefusesTheStoredFile) {
    // A 2-channel WAV recorded over with 3 inputs: the plug-in asks whether to
    // overwrite it, the answer is No, and it signals the refusal.
    TempDir dir;
    const std::string path = dir.file("two.wav");
    fixtures::writeWav16(path, 2, 8000, 100, tone);
    const auto before = fixtures::readFile(path);
    // No --append here, unlike the channel case in the table above: the host lets the file
    // through, and the refusal comes from the plug-in. That is later in the run, so only trhost's
    // own lines are counted below.
    ProcessResult r = trhost(recordArgs(path, {"--inputs", "3"}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    auto lines = trhostLines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    // The whole line is compared. The path stands in it twice, once from the host's sentence and
    // once from the plug-in's reason in the brackets.
    EXPECT_EQ(lines[0], "trhost: the plug-in refused to record into " + path + " (" + path +
                            " holds 2 channels, the inputs are 3; recording over it was not "
                            "agreed to)");
    EXPECT_EQ(fixtures::readFile(path), before);
}

// Tries each of the six files in three spellings of the command line, 18 runs in all, and expects
// the same message whichever way the file was named.
TEST(TrhostOpen, FilesItCannotShow) {
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> setup;
        // Start of the expected message after "trhost: ", with {} where the path goes. What
        // follows it in the line is not compared, which leaves room for a decoder's own words in
        // the last case.
        std::string words;
    } cases[] = {
        {"missing", [](const TempDir& d) { return d.file("gone.wav"); },
         "cannot open {}: No such file or directory"},
        {"a folder",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.path() / "dir.wav");
             return d.file("dir.wav");
         },
         "{} is not a regular file (a folder)"},
        {"a FIFO",
         [](const TempDir& d) {
             // Opening a FIFO for reading normally waits for a writer, and there is none here. The
             // type has to be found out before the open, or the run would hang instead of
             // reporting.
             mkfifo(d.file("pipe.wav").c_str(), 0644);
             return d.file("pipe.wav");
         },
         "{} is not a regular file (a FIFO)"},
        {"not a WAV",
         [](const TempDir& d) {
             // Six bytes under a .wav name: the extension promises a header that the file is too
             // short to hold.
             writeBytes(d.file("text.wav"), {'h', 'e', 'l', 'l', 'o', '\n'});
             return d.file("text.wav");
         },
         "{} is not a readable WAV file: shorter than a header"},
        {"empty",
         [](const TempDir& d) {
             // An extension of raw floats needs no header, so the emptiness itself has to be
             // noticed.
             writeBytes(d.file("empty.f32"), {});
             return d.file("empty.f32");
         },
         "{} holds no sample data"},
        {"unknown extension",
         [](const TempDir& d) {
             // Neither a WAV nor a known raw extension, so the file ends up with the decoder, and
             // the message says that decoding failed.
             writeBytes(d.file("notes.txt"), {'x'});
             return d.file("notes.txt");
         },
         "{} cannot be decoded: "},
    };
    // --open FILE, trhost FILE and trhost -- FILE alike.
    const std::vector<std::vector<std::string>> forms = {{"--open"}, {}, {"--"}};
    for (const Case& c : cases) {
        for (const std::vector<std::string>& form : forms) {
            SCOPED_TRACE(std::string(c.name) + (form.empty() ? " (FILE)" : " " + form[0]));
            // A new folder for each form too, so that x.png cannot be left over from an earlier
            // run.
            TempDir dir;
            const std::string path = c.setup(dir);
            std::string want = c.words;
            // Puts the path in place of the two characters {}. A case whose words lack them would
            // make replace throw, as find then gives npos.
            want.replace(want.find("{}"), 2, path);
            // Options before "--": every word after it is a FILE.
            std::vector<std::string> args = {"--screenshot", dir.file("x.png")};
            args.insert(args.end(), form.begin(), form.end());
            args.push_back(path);
            ProcessResult r = trhost(args);
            EXPECT_EQ(r.exitCode, 1) << r.err;
            auto lines = trhostLines(r.err);
            ASSERT_EQ(lines.size(), 1u) << r.err;
            EXPECT_EQ(lines[0].rfind("trhost: " + want, 0), 0u) << lines[0];
            // The screenshot was asked for before the file was named, and still must not be
            // written once the file is refused.
            EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
        }
    }
}

// trhost FILE shows FILE as --open FILE does; a FILE named like an option
// opens after "--", and before it is an unknown option that says so.
TEST(TrhostOpen, ABareFileNameOpensAsOpenDoes) {
    TempDir dir;
    const std::string wav = dir.file("take.wav");
    fixtures::writeWav16(wav, 2, 8000, 4000, tone);
    ProcessResult open = trhost({"--open", wav, "--screenshot", dir.file("open.png")});
    ASSERT_EQ(open.exitCode, 0) << open.err;
    // The file comes first and the option after it: a bare name does not end the options, as "--"
    // does.
    ProcessResult bare = trhost({wav, "--screenshot", dir.file("bare.png")});
    ASSERT_EQ(bare.exitCode, 0) << bare.err;
    const QImage a(QString::fromStdString(dir.file("open.png")));
    const QImage b(QString::fromStdString(dir.file("bare.png")));
    // Two images that both failed to load would compare equal, so the comparison below means
    // something only after this check.
    ASSERT_FALSE(a.isNull());
    EXPECT_TRUE(a == b) << "trhost FILE shows what trhost --open FILE shows";

    // A name that starts with '-', in the current folder.
    std::filesystem::copy_file(wav, dir.file("-x.wav"));
    // The shell moves into the folder so that the name can be given as it is, starting with a
    // dash. exec puts trhost in the shell's place, so the exit code and the error output are its
    // own. The quotes keep paths with spaces whole.
    const std::string in = "cd '" + dir.path().string() + "' && exec '" TRWRITER_HOST_PATH "' ";
    ProcessResult dashed =
        runProcess({"/bin/sh", "-c", in + "--screenshot dashed.png -- -x.wav"}, kEnv, 60);
    EXPECT_EQ(dashed.exitCode, 0) << dashed.err;
    // The relative name dashed.png was resolved in the folder the shell had moved to, so it is
    // looked for there.
    const QImage c(QString::fromStdString(dir.file("dashed.png")));
    EXPECT_FALSE(c.isNull());
    // The same name without "--" in front: a mistake in the command line, so exit code 2 and not
    // the 1 of a file that cannot be shown.
    ProcessResult option =
        runProcess({"/bin/sh", "-c", in + "-x.wav --screenshot o.png"}, kEnv, 60);
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_EQ(trhostLines(option.err),
              std::vector<std::string>{"trhost: unknown option -x.wav (to open the file of that "
                                       "name: trhost -- -x.wav) (see trhost --help)"});
    // A bare name counts as a file to open like --open does, so the two together are one too many,
    // even though both name the same file.
    ProcessResult two = trhost({wav, "--open", wav});
    EXPECT_EQ(two.exitCode, 2);
    EXPECT_EQ(trhostLines(two.err).size(), 1u) << two.err;
}

// Files the plug-in refuses after opening them: the line gives the
// plug-in's own reason, never "the plug-in gave no reason".
TEST(TrhostOpen, EveryRefusalOfThePlugInSaysWhy) {
    // Layout of a small WAV whose defaults are ordinary: PCM, 8000 Hz, 2 channels, a 16-byte fmt
    // chunk and 400 bytes of data. Each case overrides just the field it is about, so wav(24, 3)
    // is a normal file but for 24-bit samples of format tag 3.
    auto wav = [](int bits, int tag = 1, int rate = 8000, size_t dataBytes = 400, int channels = 2,
                  int fmtBytes = 16) {
        fixtures::WavLayout w;
        w.bits = bits;
        w.tag = tag;
        w.rate = rate;
        w.channels = channels;
        w.fmtBytes = fmtBytes;
        w.data.assign(dataBytes, 3);
        return w;
    };
    struct Case {
        const char* name;
        // Name within the temporary folder. It may contain a folder of its own, as the long path
        // does.
        std::string file;
        std::function<void(const std::string&)> write;
        std::string words;  // after the file's name
        // Not refused: libsndfile decodes it, and it is shown through the cache.
        bool decoded = false;
    } cases[] = {
        {"12-bit samples", "twelve.wav", [&](auto& p) { fixtures::writeWavLayout(p, wav(12)); }, "",
         true},
        {"24-bit floats", "float24.wav", [&](auto& p) { fixtures::writeWavLayout(p, wav(24, 3)); },
         " cannot be shown: its 24-bit samples are of format tag 3; 24-bit samples are read as "
         "integer PCM only"},
        {"64-bit integers", "pcm64.wav", [&](auto& p) { fixtures::writeWavLayout(p, wav(64)); },
         " cannot be shown: its 64-bit samples are of format tag 1; 64-bit samples are read as "
         "IEEE floats only"},
        {"extensible 24-bit without its extension", "ext24.wav",
         [&](auto& p) { fixtures::writeWavLayout(p, wav(24, 0xFFFE, 8000, 400, 2, 40)); },
         " cannot be shown: its extensible fmt chunk is too short for a sub-format (40 bytes, "
         "extension size 0)"},
        // As recorders write 24 bits (the extension names 24 valid bits, the
        // channels' speakers), but of a sub-format GUID of no known type.
        {"extensible 24-bit of an unknown sub-format", "sox24.wav",
         [&](auto& p) {
             // 600 bytes are 100 frames of 6 bytes, so the data is in order and only the
             // extension, written over next, decides the outcome.
             fixtures::writeWavLayout(p, wav(24, 0xFFFE, 48000, 600, 2, 40));
             auto b = fixtures::readFile(p);
             const uint8_t extension[24] = {22, 0, 24,   0, 3,    0, 0, 0,    1, 0,    0,    0,
                                            0,  0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x72};
             // The extension starts 16 bytes into the fmt fields, at 20 + 16 = 36, and its 24
             // bytes end at 60, where the 40-byte fmt chunk ends. They are written over the old
             // ones, not inserted, so the chunk sizes stay true.
             std::copy(std::begin(extension), std::end(extension), b.begin() + 36);
             writeBytes(p, b);
         },
         " cannot be shown: its extensible sub-format GUID is neither PCM nor IEEE float"},
        // A header the viewer refuses but libsndfile reads: shown through
        // the decode cache.
        {"64-bit floats in 16-byte frames of 2 channels", "double.wav",
         [&](auto& p) {
             fixtures::writeWavLayout(p, wav(64, 3));
             auto b = fixtures::readFile(p);
             // Offset 20 + 12. Two channels of 64 bits make frames of 16 bytes, while the header
             // now says 8; that contradiction is what the viewer turns down.
             b[32] = 8;  // block align
             writeBytes(p, b);
         },
         "", true},
        {"rate 0", "rate0.wav", [&](auto& p) { fixtures::writeWavLayout(p, wav(16, 1, 0)); },
         " has no usable sample rate (0 Hz)"},
        {"rate 2^31", "rate31.wav",
         [&](auto& p) { fixtures::writeWavLayout(p, wav(16, 1, int(0x80000000u))); },
         " has no usable sample rate (2147483648 Hz)"},
        {"a data size of 1", "data1.wav",
         [&](auto& p) { fixtures::writeWavLayout(p, wav(16, 1, 8000, 1)); },
         " holds no whole frame (1 bytes, frames of 4)"},
        {"a data size of 3", "data3.wav",
         [&](auto& p) { fixtures::writeWavLayout(p, wav(16, 1, 8000, 3)); },
         " holds no whole frame (3 bytes, frames of 4)"},
        {"no channels", "none.wav",
         [&](auto& p) { fixtures::writeWavLayout(p, wav(16, 1, 8000, 400, 0)); },
         " has no usable channel count (0 channels of 16 bits)"},
        {"nine channels", "nine.wav",
         [&](auto& p) { fixtures::writeWavLayout(p, wav(16, 1, 8000, 1800, 9)); },
         " has more than 8 channels"},
        {"one byte of 8-bit samples", "byte.i08", [](auto& p) { writeBytes(p, {7}); },
         " cannot be shown: one byte of data is too little to show"},
        {"one byte of 32-bit floats", "byte.f32", [](auto& p) { writeBytes(p, {7}); },
         " holds no whole frame (1 bytes, frames of 4)"},
        {"a path past 261 characters", std::string(240, 'p') + "/long.wav",
         [](auto& p) { fixtures::writeWav16(p, 2, 8000, 100, tone); },
         ": the path is too long (261 characters at most)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file(c.file);
        // Needed for the long path: its folder has 240 characters, and with /long.wav that makes
        // 249 before the temporary folder's own path is put in front. That path and its slash must
        // add at least 13 to pass the limit of 261.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        c.write(path);
        // Read after the case has written and patched its file, so the later comparison covers the
        // run of trhost alone.
        const auto before = fixtures::readFile(path);
        ProcessResult r = trhost({"--open", path, "--screenshot", dir.file("x.png")});
        // These files are odd but readable: the run succeeds and writes its picture, and the
        // source must stay as it was, since the decoded copy goes elsewhere. The checks for a
        // refusal below do not apply to them.
        if (c.decoded) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(std::filesystem::exists(dir.file("x.png")));
            EXPECT_EQ(fixtures::readFile(path), before);
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.err;
        auto lines = trhostLines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        // The line starts with the file's full path and goes on with the reason, so a wrong reason
        // or one about another file both fail here.
        EXPECT_EQ(lines[0].rfind("trhost: " + path + c.words, 0), 0u) << lines[0];
        EXPECT_EQ(r.err.find("gave no reason"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
        EXPECT_EQ(fixtures::readFile(path), before);
    }
}

TEST(TrhostOpen, ChannelsOfAHeaderlessFileThroughSaveFile) {
    TempDir dir;
    const std::string path = dir.file("eight.f32");
    // Channel c runs from c to just under c + 0.1 over the 1000 frames, so no two channels share a
    // value and each would be recognisable if they were mixed up.
    fixtures::writeRaw<float>(path, 8, 1000, [](int c, int k) { return float(c) + k * 1e-4f; });
    const auto before = fixtures::readFile(path);
    const std::string png = dir.file("eight.png");
    // A raw file says nothing of its layout, so the channel count and the rate have to come from
    // the options.
    ProcessResult r =
        trhost({"--open", path, "--channels", "8", "--rate", "48000", "--screenshot", png});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("trhost: opened " + path +
                         " as 8 channels at 48000 Hz (the plug-in "
                         "asked for 8 input pins)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(QImage(QString::fromStdString(png)).isNull());
    EXPECT_EQ(fixtures::readFile(path), before) << "opened, not recorded into";

    // Mistakes in using --channels. The first three are faults of the command line or the name and
    // give 2; the last is a file without content and gives 1.
    struct Bad {
        std::string file;
        std::vector<std::string> extra;
        int exitCode;
        std::string words;
    } bad[] = {
        {"a:b.f32", {"--channels", "2"}, 2, "':' or ','"},
        {"take.wav", {"--channels", "2"}, 2, "headerless"},
        {"eight.f32", {"--channels", "9"}, 2, "--channels takes a number from 1 to 8"},
        {"empty.i16", {"--channels", "2"}, 1, "not a usable sample file (it is empty)"},
    };
    // A copy of the good file, so its content is fine and only the colon in its name can be the
    // cause. eight.f32 itself serves the case of 9 channels.
    std::filesystem::copy_file(path, dir.file("a:b.f32"));
    fixtures::writeWav16(dir.file("take.wav"), 2, 8000, 10, tone);
    writeBytes(dir.file("empty.i16"), {});
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.file);
        std::vector<std::string> args = {"--open", dir.file(b.file)};
        args.insert(args.end(), b.extra.begin(), b.extra.end());
        ProcessResult e = trhost(args);
        EXPECT_EQ(e.exitCode, b.exitCode) << e.err;
        auto lines = trhostLines(e.err);
        ASSERT_EQ(lines.size(), 1u) << e.err;
        EXPECT_NE(lines[0].find(b.words), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.tpk"))) << "nothing prepared";
}

// The plug-in's prompts that nobody sees stay inside: a question answered
// No, and the dialog trhost answers itself, print nothing; trhost's own line
// says what came of them.
TEST(TrhostSpeaks, NoInternalLinesWithoutTracing) {
    struct Case {
        const char* name;
        // Writes the files of the case into the folder and returns the options for them, without
        // the program's path, which the loop adds.
        std::function<std::vector<std::string>(const TempDir&)> args;
        std::vector<std::string> env;  // beside the usual
        int exitCode;
        std::string line;  // trhost's one line, or its start
    } cases[] = {
        {"a headerless file through Save File",
         [](const TempDir& d) {
             fixtures::writeRaw<int16_t>(d.file("two.i16"), 2, 500,
                                         [](int c, int k) { return int16_t(c * 100 + k); });
             return std::vector<std::string>{"--open", d.file("two.i16"), "--channels",
                                             "2",      "--screenshot",    d.file("x.png")};
         },
         {},
         0,
         "trhost: opened "},
        {"a headerless file through Save File, with a list of the user's",
         [](const TempDir& d) {
             fixtures::writeRaw<int16_t>(d.file("two.i16"), 2, 500,
                                         [](int c, int k) { return int16_t(c * 100 + k); });
             return std::vector<std::string>{"--open", d.file("two.i16"), "--channels",
                                             "2",      "--screenshot",    d.file("x.png")};
         },
         {"TRWRITER_ANSWERS=no"},
         0,
         "trhost: opened "},
        {"a question answered No: recording over other channels",
         [](const TempDir& d) {
             fixtures::writeWav16(d.file("two.wav"), 2, 8000, 100, tone);
             return recordArgs(d.file("two.wav"), {"--inputs", "3"});
         },
         {},
         1,
         "trhost: the plug-in refused to record into "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = c.args(dir);
        // runProcess is called directly here because trhost() has a fixed environment, and these
        // cases may bring their own.
        args.insert(args.begin(), TRWRITER_HOST_PATH);
        std::vector<std::string> env = kEnv;
        // The additions go behind the usual entries, so the TRWRITER_ANSWERS of the second case
        // follows the one from kEnv.
        env.insert(env.end(), c.env.begin(), c.env.end());
        const ProcessResult r = runProcess(args, env, 60);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const auto lines = trhostLines(r.err);
        // At least one line, not exactly one: a run that opens a file and writes a picture may
        // report more than that. The check also guards the access to lines[0].
        ASSERT_GE(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        // Marks of the plug-in's and the dialogs' internal lines. They are looked for in the whole
        // error output, since such lines need not start with trhost: and trhostLines would drop
        // them.
        for (const char* inside : {"trwriter:", "box \"", "dialog \"", "no answer left"})
            EXPECT_EQ(r.err.find(inside), std::string::npos) << inside << " in\n" << r.err;
    }
}

TEST(TrhostProject, NeverReplacesAFileThatIsNoProject) {
    TempDir dir;
    const std::string wav = dir.file("song.wav");
    fixtures::writeWav16(wav, 2, 8000, 4000, tone);
    const auto before = fixtures::readFile(wav);
    // A project starts with 8 bytes of magic, 4 of version and 4 of length, the numbers
    // little-endian. This one is a complete header of 16 bytes that claims version 3 and a length
    // of 0.
    std::vector<uint8_t> otherVersion(project::kMagic, project::kMagic + 8);
    for (int b : {3, 0, 0, 0, 0, 0, 0, 0}) otherVersion.push_back(uint8_t(b));
    // Version 1 with a stream length of 19 + 1 * 256 = 275, of which only 3 bytes follow. The
    // header is right, so the damage shows only when the length is held against the file's size.
    std::vector<uint8_t> shortStream(project::kMagic, project::kMagic + 8);
    for (int b : {1, 0, 0, 0, 19, 1, 0, 0, 1, 2, 3}) shortStream.push_back(uint8_t(b));
    writeBytes(dir.file("v3.trh"), otherVersion);
    writeBytes(dir.file("short.trh"), shortStream);
    struct Case {
        std::string file;
        std::string words;
    } cases[] = {
        {wav, "is not a trhost project file"},
        {dir.file("v3.trh"), "version 3"},
        {dir.file("short.trh"), "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto was = fixtures::readFile(c.file);
        // Once to show and once to record. Both kinds of run must refuse the project before they
        // do anything else, or the file could be replaced when the settings are saved.
        for (auto extra : {std::vector<std::string>{"--screenshot", dir.file("x.png")},
                           recordArgs(dir.file("take.wav"), {})}) {
            std::vector<std::string> args = {"--project", c.file};
            args.insert(args.end(), extra.begin(), extra.end());
            ProcessResult r = trhost(args);
            EXPECT_EQ(r.exitCode, 1) << r.err;
            auto lines = trhostLines(r.err);
            ASSERT_EQ(lines.size(), 1u) << r.err;
            EXPECT_NE(lines[0].find(c.words), std::string::npos) << lines[0];
            EXPECT_EQ(fixtures::readFile(c.file), was);
        }
    }
    // before was read ahead of the first run, so this covers all of them together, while was
    // covers one case at a time.
    EXPECT_EQ(fixtures::readFile(wav), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("take.wav"))) << "nothing recorded";
}

// The host part of a project file, as text.
std::string hostPart(const std::vector<uint8_t>& bytes) {
    // Reads the version 2 layout: magic in bytes 0 to 7, version in 8 to 11, length of the text in
    // 12 to 15, text from 16 on. In a version 1 file the length at 12 belongs to the stream, so
    // this must not be used on one.
    if (bytes.size() < 16) return {};
    // Little-endian, so 22, 0, 0, 0 gives 22. The last byte is made unsigned before the shift,
    // because a value of 128 or more moved up by 24 would not fit a signed int.
    const uint32_t n = bytes[12] | bytes[13] << 8 | bytes[14] << 16 | uint32_t(bytes[15]) << 24;
    // The size is at least 16 by now, so the subtraction cannot wrap. A length that reaches past
    // the end gives an empty text, which then fails the caller's comparison instead of reading
    // beyond the buffer.
    return n <= bytes.size() - 16 ? std::string(bytes.begin() + 16, bytes.begin() + 16 + n) : "";
}

TEST(TrhostProject, HostSettingsAndStreamComeBackAndNamedOptionsWin) {
    TempDir dir;
    const std::string p = dir.file("p.trh");
    writeBytes(p, {});  // an empty file is a new project
    // Names four of the settings; source and log-scale are left to the host, and the text expected
    // below shows that it stores those too.
    ProcessResult r = trhost({"--project", p, "--inputs", "3", "--rate", "22050", "--block", "256",
                              "--pin-format", "vector:i16:64", "--screenshot", dir.file("a.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto first = fixtures::readFile(p);
    // 16 bytes of header and the 275 of the plug-in's stream are the least a written project can
    // hold. Checked as an ASSERT because the lines below index into the bytes.
    ASSERT_GE(first.size(), 16u + 275);
    // memcmp over 8 bytes, since the magic ends in a zero byte that a string comparison would stop
    // at.
    EXPECT_EQ(std::memcmp(first.data(), "TRHPROJ\0", 8), 0);
    EXPECT_EQ(first[8], 2);
    EXPECT_EQ(hostPart(first),
              "source=tone\ninputs=3\nrate=22050\nblock=256\npin-format=vector:i16:64\n"
              "log-scale=0\n");
    // Opened again without options: the same settings, the same bytes.
    ProcessResult again = trhost({"--project", p, "--screenshot", dir.file("b.png")});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // Any setting lost or reordered on the way in and out would show here as a changed byte.
    EXPECT_EQ(fixtures::readFile(p), first);
    // No temporary file may stay beside the project once the run is over.
    EXPECT_FALSE(std::filesystem::exists(p + ".tmp"));
    // A named option wins, and the project keeps what the host ran with.
    ProcessResult named =
        trhost({"--project", p, "--rate", "8000", "--screenshot", dir.file("c.png")});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    // Only the rate has changed from 22050 to 8000; the other settings came from the file and are
    // written back as they were.
    EXPECT_EQ(hostPart(fixtures::readFile(p)),
              "source=tone\ninputs=3\nrate=8000\nblock=256\npin-format=vector:i16:64\n"
              "log-scale=0\n");
}

TEST(TrhostProject, AVersionOneFileKeepsItsStreamByteForByte) {
    TempDir dir;
    const std::string wav = dir.file("song.wav");
    fixtures::writeWav16(wav, 2, 8000, 4000, tone);
    // The stream as the plug-in stores it: the path, window 2, FFT 1024,
    // overlap 75, append on.
    std::vector<uint8_t> stream(275, 0);
    std::memcpy(stream.data(), wav.data(), wav.size());
    const int32_t values[3] = {2, 1024, 75};
    std::memcpy(stream.data() + 262, values, sizeof values);
    stream[274] = 1;
    std::vector<uint8_t> v1(project::kMagic, project::kMagic + 8);
    // Version 1, then the length 19 + 1 * 256 = 275. The stream follows at once, as this version
    // has no host settings in between.
    for (int b : {1, 0, 0, 0, 19, 1, 0, 0}) v1.push_back(uint8_t(b));
    v1.insert(v1.end(), stream.begin(), stream.end());
    const std::string p = dir.file("old.trh");
    writeBytes(p, v1);
    ProcessResult r = trhost({"--project", p, "--screenshot", dir.file("a.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto bytes = fixtures::readFile(p);
    // Keeps the step back of 275 bytes from the end within the file.
    ASSERT_GE(bytes.size(), stream.size());
    EXPECT_EQ(bytes[8], 2) << "written back as version 2";
    // The stream is the last part of version 2 as well, so it can be taken from the end without
    // knowing how long the host settings in front of it are.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 275, bytes.end()), stream);
}

TEST(TrhostProject, TheEditorsLogScaleIsKeptAcrossRuns) {
    TempDir dir;
    const std::string wav = dir.file("song.wav");
    fixtures::writeWav16(wav, 2, 8000, 4000, tone);
    // Same stream layout as in the version 1 test: the path, the numbers at 262 and the append
    // flag, left at 0 here.
    std::vector<uint8_t> stream(275, 0);
    std::memcpy(stream.data(), wav.data(), wav.size());
    const int32_t values[3] = {0, 4096, 50};
    std::memcpy(stream.data() + 262, values, sizeof values);
    // Builds a version 2 project by hand: magic, version, length and text of the host settings,
    // length and bytes of the stream. The text is 22 bytes long, so the file has 16 + 22 + 4 + 275
    // = 317. Only two settings are given; the host has to cope with the others missing.
    auto projectWith = [&](const std::string& path, bool log) {
        const std::string host = std::string("rate=8000\nlog-scale=") + (log ? "1" : "0") + "\n";
        std::vector<uint8_t> b(project::kMagic, project::kMagic + 8);
        fixtures::putLe(b, 2, 4);
        fixtures::putLe(b, host.size(), 4);
        b.insert(b.end(), host.begin(), host.end());
        fixtures::putLe(b, stream.size(), 4);
        b.insert(b.end(), stream.begin(), stream.end());
        writeBytes(path, b);
    };
    projectWith(dir.file("log.trh"), true);
    projectWith(dir.file("linear.trh"), false);
    // The two runs differ in the log-scale digit alone, so a difference between the pictures can
    // come from nothing else in the project.
    for (const char* name : {"log", "linear"}) {
        ProcessResult r = trhost({"--project", dir.file(std::string(name) + ".trh"), "--screenshot",
                                  dir.file(std::string(name) + ".png")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The project read back what the editor showed at the end of the run.
    EXPECT_NE(hostPart(fixtures::readFile(dir.file("log.trh"))).find("log-scale=1\n"),
              std::string::npos);
    EXPECT_NE(hostPart(fixtures::readFile(dir.file("linear.trh"))).find("log-scale=0\n"),
              std::string::npos);
    const QImage log(QString::fromStdString(dir.file("log.png")));
    const QImage linear(QString::fromStdString(dir.file("linear.png")));
    // With the equal sizes asked for next, this means both pictures loaded. Pictures of different
    // size would compare unequal anyway, and the last check would then pass for the wrong reason.
    ASSERT_FALSE(log.isNull());
    ASSERT_EQ(log.size(), linear.size());
    // The spectrum's frequency axis differs; so does the box.
    EXPECT_FALSE(log.copy(0, 0, log.width(), 150) == linear.copy(0, 0, log.width(), 150));
}

TEST(TrhostOptions, OneLineErrorsVersionAndQtSeesNoOptions) {
    ProcessResult unknown = trhost({"--x"});
    EXPECT_EQ(unknown.exitCode, 2);
    // Compared whole, newline included, so nothing else may have been printed: the options are
    // judged before Qt or the plug-in can speak.
    EXPECT_EQ(unknown.err, "trhost: unknown option --x (see trhost --help)\n");
    ProcessResult bad = trhost({"--rate", "fast"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    // An option that is known but makes no sense alone; the message names the one it needs.
    ProcessResult keep = trhost({"--keep-open"});
    EXPECT_EQ(keep.exitCode, 2);
    EXPECT_EQ(keep.err, "trhost: --keep-open needs --record (see trhost --help)\n");

    ProcessResult h = trhost({"-h"});
    EXPECT_EQ(h.exitCode, 0);
    // The help goes to standard output, where a user can page it, and both spellings give the same
    // text.
    EXPECT_EQ(h.out, trhost({"--help"}).out);
    ProcessResult v = trhost({"--version"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, "trhost " + std::string(hostVersion()) + "\n");
    // Compares the characters, as hostVersion() gives a C string and != would compare addresses.
    EXPECT_STRNE(hostVersion(), "unknown") << "the build passes the project's version";

    // Qt would take -plugin (and any other of its options) as its own.
    TempDir dir;
    ProcessResult p = trhost({"--plugin", TRWRITER_PLUGIN_PATH, "--screenshot", dir.file("x.png")});
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_EQ(p.err.find("No such plugin"), std::string::npos) << p.err;
}

// --plugin names a file: a name without a slash is the file of that name
// in the current folder, never one the library path finds.
TEST(TrhostPlugin, LoadsTheFileNamed) {
    struct Case {
        std::string name;
        int exitCode;
        // Empty for the names that load, which are checked for the written picture instead.
        std::string words;  // in the one line of a refusal
    } cases[] = {
        {"plug.so", 0, ""},
        {"./plug.so", 0, ""},
        {"sub/plug.so", 0, ""},
        {"missing.so", 1, "trhost: cannot load missing.so: ./missing.so: cannot open"},
        // On the library path, not here.
        {"libm.so.6", 1, "trhost: cannot load libm.so.6: ./libm.so.6: cannot open"},
    };
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    // Two copies of the same plug-in, one beside the shell's current folder entries and one below
    // in sub, so that a bare name, ./ and a relative folder each have a file to find.
    std::filesystem::copy_file(TRWRITER_PLUGIN_PATH, dir.path() / "plug.so");
    std::filesystem::copy_file(TRWRITER_PLUGIN_PATH, dir.path() / "sub" / "plug.so");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The names are relative on purpose, so the shell first moves to the folder they are meant
        // in; shot.png ends up there too.
        const std::string command = "cd '" + dir.path().string() + "' && exec '" +
                                    TRWRITER_HOST_PATH + "' --plugin '" + c.name +
                                    "' --screenshot shot.png";
        const ProcessResult r = runProcess({"/bin/sh", "-c", command}, kEnv, 60);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const auto lines = trhostLines(r.err);
        // One line either way: the report of the picture when the plug-in loaded, or the reason
        // when it did not.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        if (c.exitCode == 0)
            EXPECT_EQ(lines[0].rfind("trhost: wrote shot.png", 0), 0u) << lines[0];
        else
            EXPECT_EQ(lines[0].rfind(c.words, 0), 0u) << lines[0];
        // The cases share one folder, so the picture is taken away before the next run. After a
        // refusal there is none, and remove then just returns false.
        std::filesystem::remove(dir.path() / "shot.png");
    }
}

}  // namespace
