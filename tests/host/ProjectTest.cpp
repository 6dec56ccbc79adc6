// trhost's project file: the host's settings and the plug-in's settings
// stream kept byte for byte, version-1 files still read, files that are not
// projects neither read nor replaced, damaged ones refused before their
// lengths size anything; the editor's LogScale kept across projects; and
// the file a project names left alone until a recording starts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <cmath>
#include <filesystem>

#include "abi/EditorMessages.h"
#include "host/Host.h"
#include "host/HostOptions.h"
#include "host/Project.h"
#include "plugin/SettingsStream.h"
#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::TempDir;

namespace {

// The pattern steps by 7 and repeats only after 256 bytes, so neighbouring bytes differ and a
// lost, doubled or shifted byte shows up in a comparison.
std::vector<uint8_t> someStream() {
    std::vector<uint8_t> s(settings_stream::kBytes);
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(i * 7 + 3);  // every byte counts
    return s;
}

// Appends v with its low byte first, whatever the machine's own order: 1000 becomes E8 03 00 00.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Builds the 12 bytes that both versions begin with, 8 of magic and 4 of version. A length has to
// follow before a reader has the 16 bytes that the damage test calls a full header.
std::vector<uint8_t> header(uint32_t version) {
    std::vector<uint8_t> b(project::kMagic, project::kMagic + 8);
    put32(b, version);
    return b;
}

// Lays out a version-2 file: header, host length, host text, stream length, stream. A length
// argument of 0 or more is written in place of the true one while the bytes stay as they are,
// which is how the damage cases lie about sizes. The arguments are 64 bits wide so that 0xFFFFFFFF
// stays a positive length and is not taken for the -1 that means "use the true size".
std::vector<uint8_t> version2(const std::string& host, const std::vector<uint8_t>& stream,
                              int64_t hostLength = -1, int64_t streamLength = -1) {
    std::vector<uint8_t> b = header(2);
    put32(b, uint32_t(hostLength < 0 ? host.size() : size_t(hostLength)));
    b.insert(b.end(), host.begin(), host.end());
    put32(b, uint32_t(streamLength < 0 ? stream.size() : size_t(streamLength)));
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

// An empty vector still leaves a file of 0 bytes, because opening with "wb" creates or empties it.
// The ASSERT returns from this helper alone, so a calling test goes on after a failed open.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(ProjectFile, HostSettingsAndTheStreamSurviveARoundTrip) {
    struct Case {
        const char* name;
        project::HostSettings host;
        std::vector<uint8_t> settings;
    } cases[] = {
        {"defaults", {}, someStream()},
        {"file source with odd characters",
         {"file:/a b/x\\y\nz=w.wav", 8, 96000, 64, kPinVector | kSampleFloat32, 100, true},
         someStream()},
        {"scalar pins, no inputs", {"jack", 0, 8000, 1, kPinScalar | kSampleUInt8, 1, false}, {}},
        {"JACK with its connections",
         {"jack", 2, 48000, 256, kPinPlayBuffer, 0, false, "system:capture_1,gen:out 2"},
         someStream()},
        {"a vector as long as the block",
         {"tone", 2, 44100, 256, kPinVector | kSampleInt16, 256},
         someStream()},
    };
    // One folder and one file name serve all the cases, so each write after the first replaces an
    // existing project. That is why exactly one entry may remain at the end.
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project::Contents in;
        in.hasHost = true;
        in.host = c.host;
        in.settings = c.settings;
        const std::string path = dir.file("p.trh");
        std::string error;
        ASSERT_TRUE(project::write(path, in, &error)) << error;
        project::Contents out;
        ASSERT_TRUE(project::read(path, &out, &error)) << error;
        EXPECT_EQ(out.version, 2u);
        EXPECT_TRUE(out.hasHost);
        EXPECT_EQ(out.settings, c.settings);
        EXPECT_EQ(out.host.source, c.host.source);
        EXPECT_EQ(out.host.connect, c.host.connect);
        EXPECT_EQ(out.host.inputs, c.host.inputs);
        EXPECT_EQ(out.host.sampleRate, c.host.sampleRate);
        EXPECT_EQ(out.host.blockFrames, c.host.blockFrames);
        EXPECT_EQ(out.host.pinFlags, c.host.pinFlags);
        // A vector length equal to the block follows the block.
        const int32_t length = c.host.pinLength == c.host.blockFrames ? 0 : c.host.pinLength;
        // The length counts only for vector pins: a length of 256 with blocks of 256 must come
        // back as 0, one of 100 with blocks of 64 as 100. For scalar and play-buffer pins the
        // value is compared with itself, so what is read back for them is left open.
        EXPECT_EQ(out.host.pinLength, (c.host.pinFlags & kPinVector) ? length : out.host.pinLength);
        EXPECT_EQ(out.host.logScale, c.host.logScale);
        // The stream is the file's last bytes, as the plug-in gave them.
        const auto bytes = fixtures::readFile(path);
        // Stops the test before the subtraction from end() below could reach in front of the
        // buffer. The case with an empty stream passes both checks trivially.
        ASSERT_GE(bytes.size(), c.settings.size());
        EXPECT_TRUE(std::equal(c.settings.begin(), c.settings.end(),
                               bytes.end() - ptrdiff_t(c.settings.size())));
    }
    // Nothing is left beside the project.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// A version-1 file is built by hand here, header, stream length and stream, because project::write
// produces version 2 only.
TEST(ProjectFile, VersionOneHoldsTheStreamAloneAndChangesNoHostSetting) {
    TempDir dir;
    const std::vector<uint8_t> stream = someStream();
    std::vector<uint8_t> v1 = header(1);
    put32(v1, uint32_t(stream.size()));
    v1.insert(v1.end(), stream.begin(), stream.end());
    writeBytes(dir.file("old.trh"), v1);
    project::Contents c;
    std::string error;
    ASSERT_TRUE(project::read(dir.file("old.trh"), &c, &error)) << error;
    EXPECT_EQ(c.version, 1u);
    EXPECT_FALSE(c.hasHost);
    EXPECT_EQ(c.settings, stream);
    // These two values are set before apply and must outlive it: with hasHost false, apply may not
    // copy the default host settings held in c over them.
    HostOptions o;
    o.inputs = 5;
    o.sampleRate = 12345;
    project::apply(c, &o);
    EXPECT_EQ(o.inputs, 5);
    EXPECT_EQ(o.sampleRate, 12345);
    // Written again it becomes version 2 with the same stream.
    ASSERT_TRUE(project::write(dir.file("old.trh"), c, &error)) << error;
    // The contents just written still say version 1 and have no host part, so the 2 read back
    // shows that the writer sets the version itself and does not take it from the contents.
    project::Contents again;
    ASSERT_TRUE(project::read(dir.file("old.trh"), &again, &error)) << error;
    EXPECT_EQ(again.version, 2u);
    EXPECT_EQ(again.settings, stream);
}

// Version 0 is how a successful read tells its caller that there was no project yet. Only a file
// of 0 bytes counts as new: the next test has one of 3 bytes refused.
TEST(ProjectFile, NewProjectsAreMissingOrEmptyFiles) {
    TempDir dir;
    writeBytes(dir.file("empty.trh"), {});
    for (const char* name : {"missing.trh", "empty.trh"}) {
        project::Contents c;
        std::string error;
        EXPECT_TRUE(project::read(dir.file(name), &c, &error)) << name << ": " << error;
        EXPECT_EQ(c.version, 0u) << name;
        EXPECT_TRUE(c.settings.empty()) << name;
    }
}

TEST(ProjectFile, FilesThatAreNoProjectAreNeitherReadNorReplaced) {
    TempDir dir;
    const std::string wav = dir.file("song.wav");
    fixtures::writeWav16(wav, 2, 8000, 400, [](int c, int k) { return int16_t(k + c); });
    // Three bytes are fewer than the magic's 8, so a reader has to check the length before it
    // compares.
    writeBytes(dir.file("short"), {'T', 'R', 'H'});
    // Longer than any project, with and without the magic.
    std::vector<uint8_t> huge(project::kMaxFileBytes + 10, 0);
    writeBytes(dir.file("huge.bin"), huge);
    // Starts as a well-formed version-1 project with an empty stream and is then padded with
    // zeros, so its size is the first thing wrong with it. The error must therefore speak of the
    // length and not of a foreign file.
    std::vector<uint8_t> hugeProject = header(1);
    put32(hugeProject, 0);
    hugeProject.resize(project::kMaxFileBytes + 10);
    writeBytes(dir.file("huge.trh"), hugeProject);
    std::filesystem::create_directory(dir.path() / "folder.trh");
    struct Case {
        std::string path;
        std::string words;
        bool replaceable = false;  // a damaged project is still a project
    } cases[] = {
        {wav, "is not a trhost project file"},
        {dir.file("short"), "is not a trhost project file"},
        {dir.file("huge.bin"), "is not a trhost project file"},
        {dir.file("huge.trh"), "longer than any project", true},
        {dir.file("folder.trh"), "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A folder has no bytes to read, so its earlier content stays empty and the comparison
        // after the write is skipped for it.
        const bool folder = std::filesystem::is_directory(c.path);
        const auto before = folder ? std::vector<uint8_t>{} : fixtures::readFile(c.path);
        project::Contents read;
        std::string error;
        EXPECT_FALSE(project::read(c.path, &read, &error));
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
        // The message has to fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // Refusing to write is demanded only for files that are no project. The overlong one
        // carries the magic, so the test makes no attempt to write over it.
        if (c.replaceable) continue;
        project::Contents some;
        some.settings = someStream();
        error.clear();
        EXPECT_FALSE(project::write(c.path, some, &error));
        EXPECT_FALSE(error.empty());
        if (!folder) EXPECT_EQ(fixtures::readFile(c.path), before);
    }
    // The five entries are the WAV file, the short file, the two huge ones and the folder. A
    // temporary file left by a refused write would make six.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              5)
        << "no temporary file left behind";
}

TEST(ProjectFile, DamagedProjectsAreRefusedBeforeTheirLengthsSizeAnything) {
    const std::vector<uint8_t> s = someStream();
    const std::string host = "source=tone\ninputs=2\n";
    // Writes the claimed length beside the first keep bytes of the stream, so the two can disagree
    // either way: v1(275, 100) promises more than it holds, v1(10, 275) holds more than it
    // promises.
    auto v1 = [&](uint32_t length, size_t keep) {
        std::vector<uint8_t> b = header(1);
        put32(b, length);
        b.insert(b.end(), s.begin(), s.begin() + ptrdiff_t(keep));
        return b;
    };
    // Drops bytes from the end and leaves the lengths written earlier as they were. With an empty
    // stream the last 4 bytes are the stream length itself, so cutting 4 ends the file right after
    // the host text.
    auto cut = [](std::vector<uint8_t> b, size_t drop) {
        b.resize(b.size() - drop);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string words;
    } cases[] = {
        {"magic alone", header(1), "is not a trhost project file"},
        {"v1 stream cut short", v1(275, 100), "should hold 275 bytes of settings, it holds 100"},
        {"v1 length past 4 GiB", v1(0xFFFFFFFF, 275), "damaged"},
        {"v1 trailing bytes", v1(10, 275), "should hold 10 bytes of settings, it holds 275"},
        {"v2 without its stream length", cut(version2(host, {}), 4), "damaged"},
        {"v2 stream cut short", cut(version2(host, s), 1), "damaged"},
        {"v2 host part past the end", version2(host, s, host.size() + 1000), "damaged"},
        {"v2 host part claims 4 GiB", version2(host, s, 0xFFFFFFFF), "claim 4294967295 bytes"},
        {"v2 stream claims 4 GiB", version2(host, s, -1, 0xFFFFFFFF), "damaged"},
        {"v2 line without =", version2("inputs\n", s), "not key=value"},
        {"v2 unfinished line", version2("inputs=2", s), "middle of a line"},
        {"v2 too many inputs", version2("inputs=9\n", s), "inputs setting \"9\" is invalid"},
        {"v2 bad rate", version2("rate=fast\n", s), "rate setting"},
        {"v2 bad pin format", version2("pin-format=vector:i24\n", s), "pin-format setting"},
        {"v2 bad escape", version2("source=a\\q\n", s), "badly escaped"},
        {"v2 empty source", version2("source=\n", s), "source setting"},
        {"v2 unknown source", version2("source=microphone\n", s), "source setting"},
        {"v2 empty port", version2("source=jack\nconnect=a:b,,c:d\n", s), "connect setting"},
        {"version 3", header(3), "version 3, this trhost reads versions 1 and 2"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("p.trh");
        std::vector<uint8_t> bytes = c.bytes;
        // Only the bare headers of 12 bytes are shorter than 16. Padding the version 3 one lets
        // the reader get as far as its version instead of stopping at the size.
        if (bytes.size() < 16) bytes.resize(16, 0);  // a full header
        // Takes the padding back for this one case, whose point is a file that ends after the
        // version.
        if (std::string(c.name) == "magic alone") bytes = c.bytes;
        writeBytes(path, bytes);
        project::Contents out;
        std::string error;
        EXPECT_FALSE(project::read(path, &out, &error));
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
        // rfind with position 0 matches only at the start, so the message must begin with the
        // path.
        EXPECT_EQ(error.rfind(path, 0), 0u) << "names the file: " << error;
        // A failed read may not hand over a part of the stream, even where the stream itself was
        // whole and only a host line was wrong.
        EXPECT_TRUE(out.settings.empty());
    }
    // Keys of a later trhost are skipped.
    project::Contents out;
    std::string why;
    const auto later = version2("inputs=3\ncolour=blue\n", s);
    // decode works on bytes in memory and is given no path. The known key before the unknown one
    // must still take effect, hence the 3.
    EXPECT_TRUE(project::decode(later.data(), later.size(), &out, &why)) << why;
    EXPECT_EQ(out.host.inputs, 3);
}

TEST(ProjectFile, OptionsTheCommandLineNamesWinOverTheProjects) {
    project::Contents c;
    c.hasHost = true;
    // Each value differs from what the command lines below ask for, so the result shows for each
    // option which side it came from.
    c.host = {"file:/x.wav", 4, 96000, 128, kPinVector | kSampleInt32, 32, true};
    struct Case {
        std::vector<const char*> args;
        int inputs, rate, block;
        int32_t flags;
        std::string source;
    } cases[] = {
        {{}, 4, 96000, 128, kPinVector | kSampleInt32, "file:/x.wav"},
        {{"--rate", "8000"}, 4, 8000, 128, kPinVector | kSampleInt32, "file:/x.wav"},
        {{"--inputs", "1", "--block", "64", "--pin-format", "play"},
         1,
         96000,
         64,
         kPinPlayBuffer,
         "file:/x.wav"},
        // Named with its default value: still the command line's.
        {{"--inputs", "2"}, 2, 96000, 128, kPinVector | kSampleInt32, "file:/x.wav"},
    };
    for (const Case& k : cases) {
        std::vector<char*> argv = {const_cast<char*>("trhost")};
        for (const char* a : k.args) argv.push_back(const_cast<char*>(a));
        HostOptions o;
        std::string error;
        // Parsing comes before apply, as apply has to know which options were named. Comparing
        // with the defaults would not do: "--inputs 2" names the default, and the project's 4 must
        // still not replace it.
        ASSERT_TRUE(parseHostOptions(int(argv.size()), argv.data(), &o, &error)) << error;
        project::apply(c, &o);
        SCOPED_TRACE(k.args.empty() ? "no options" : k.args[0]);
        EXPECT_EQ(o.inputs, k.inputs);
        EXPECT_EQ(o.sampleRate, k.rate);
        EXPECT_EQ(o.blockFrames, k.block);
        EXPECT_EQ(o.pinFlags, k.flags);
        EXPECT_EQ(sourceText(o), k.source);
    }
}

// The plug-in loaded in this process, as trhost loads it.
HostOptions pluginOptions() {
    HostOptions o;
    o.pluginPath = TRWRITER_PLUGIN_PATH;
    o.sampleRate = 8000;
    return o;
}

// The spectrum view's part of the editor (above the strips), where the
// frequency axis is drawn.
QImage spectrumPicture(QWidget* editor) {
    // Gives the editor 50 ms to draw before the grab. The pictures are compared pixel for pixel,
    // so one taken too early would fail the test for no reason. The rectangle leaves 10 pixels
    // free on either side and takes 140 in height.
    testing_support::pumpFor(std::chrono::milliseconds(50));
    return editor->grab(QRect(10, 5, editor->width() - 20, 140)).toImage();
}

TEST(ProjectLogScale, TheEditorsLogScaleComesBackWithTheProject) {
    // The plug-in's settings stream has no room for LogScale, and the editor
    // applies it only to a spectrum it shows: the project keeps it and the
    // host sets it once the project's file is shown.
    TempDir dir;
    const std::string wav = dir.file("tone.wav");
    // One second of stereo, 1000 Hz on the left and 1500 Hz on the right, gives the spectrum peaks
    // that move when the axis changes.
    fixtures::writeWav16(wav, 2, 8000, 8000, [](int c, int k) {
        return int16_t(12000 * std::sin(2 * M_PI * (1000.0 + 500 * c) * k / 8000));
    });
    const std::string path = dir.file("p.trh");
    QImage linear, logarithmic;
    {
        // The inner scope destroys the first host before the second one is built, so the setting
        // can reach the second only through the project file.
        Host host(pluginOptions());
        std::string error;
        ASSERT_TRUE(host.load(&error)) << error;
        QWidget* editor = host.editor();
        ASSERT_NE(editor, nullptr);
        editor->show();
        ASSERT_EQ(host.effect()->openFile(0, wav.c_str(), 0), 1);
        linear = spectrumPicture(editor);
        auto* box =
            editor->findChild<QAbstractButton*>(QString::number(editor_controls::kLogScale));
        ASSERT_NE(box, nullptr);
        // click() toggles the box, so it has to start unchecked for the click to turn LogScale on.
        ASSERT_FALSE(box->isChecked());
        box->click();  // as the user does
        ASSERT_TRUE(project::editorLogScale(editor));
        logarithmic = spectrumPicture(editor);
        // Were the two pictures alike, the comparisons with them further down would prove nothing.
        ASSERT_FALSE(linear == logarithmic) << "the spectrum is drawn on another axis";
        ASSERT_TRUE(project::write(path, project::capture(host), &error)) << error;
        editor->hide();
    }
    project::Contents stored;
    std::string error;
    ASSERT_TRUE(project::read(path, &stored, &error)) << error;
    EXPECT_TRUE(stored.host.logScale);
    HostOptions o = pluginOptions();
    // The options must be complete before the Host is built from them. The stream goes in
    // separately: it is set before load and takes effect in loadSettings, once the editor is
    // shown.
    project::apply(stored, &o);
    Host host(o);
    host.setSettings(stored.settings);
    ASSERT_TRUE(host.load(&error)) << error;
    QWidget* editor = host.editor();
    editor->show();
    host.loadSettings();
    EXPECT_TRUE(spectrumPicture(editor) == linear) << "the stream alone shows the file linear";
    // Comes after loadSettings because the spectrum must already be showing the file for LogScale
    // to be applied.
    project::restoreEditorLogScale(editor, stored.host.logScale);
    EXPECT_TRUE(project::editorLogScale(editor));
    EXPECT_TRUE(spectrumPicture(editor) == logarithmic);
    editor->hide();
}

// A project whose settings stream names path (host part: 2 inputs at 8000 Hz).
std::vector<uint8_t> projectNaming(const std::string& path) {
    // The zeros end the path: at most kPathBytes - 1 bytes are copied, so at least one zero
    // remains even when a long path is cut.
    std::vector<uint8_t> stream(settings_stream::kBytes, 0);
    std::memcpy(stream.data(), path.data(), std::min(path.size(), settings_stream::kPathBytes - 1));
    const int32_t values[3] = {0, 4096, 50};
    std::memcpy(stream.data() + settings_stream::kWindowAt, values, sizeof values);
    return version2("inputs=2\nrate=8000\n", stream);
}

// The path a project file's stream names.
std::string pathNamedBy(const std::string& project) {
    project::Contents c;
    std::string error;
    // The size is checked before the path is looked at, as a project may hold an empty stream. The
    // text returned instead cannot equal a path the tests use, so a failure reads as "not named"
    // and shows its reason.
    if (!project::read(project, &c, &error) || c.settings.size() < settings_stream::kPathBytes)
        return "(unreadable: " + error + ")";
    const char* p = reinterpret_cast<const char*>(c.settings.data());
    // strnlen stops at the field's end, should the path fill it without a zero.
    return std::string(p, strnlen(p, settings_stream::kPathBytes));
}

// Every name under folder, with its folders' names.
std::vector<std::string> namesUnder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(e.path(), folder).string());
    // Directory iteration has no set order, so the names are sorted to make two lists comparable
    // with ==.
    std::sort(names.begin(), names.end());
    return names;
}

// trhost's own lines (the plug-in's answered prompts say "trwriter:").
std::vector<std::string> trhostLines(const std::string& err) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < err.size()) {
        // find gives npos for a last line without a line break, and min turns that into the text's
        // end, so the line is kept and the loop stops after it.
        const size_t end = std::min(err.find('\n', start), err.size());
        if (err.compare(start, 7, "trhost:") == 0) lines.push_back(err.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(ProjectStoredFile, NothingIsCreatedOrRecordedOverBeforeARecordingAndOnlyAfterAYes) {
    const auto tone = [](int c, int k) { return int16_t(k * 10 + c); };
    auto layout = [](int bits, int rate) {
        fixtures::WavLayout w;
        w.bits = bits;
        w.rate = rate;
        w.data.assign(400, 5);
        return w;
    };
    struct Case {
        // Each case runs trhost as its own process on a project naming one file. Members left out
        // of an entry are false or empty, so a case that ends with its refusal expects the project
        // to have dropped the file's name and no question to be checked.
        const char* name;
        std::string file;  // as the project names it, below the test's folder
        std::function<void(const TempDir&)> setup;
        std::string answers;
        std::string refusal;   // words of trhost's line about it; empty: no line
        bool remembered;       // the project still names the file afterwards
        std::string question;  // words of the question the plug-in asked, if any
    } cases[] = {
        {"a WAV of rate 0", "rate0.wav",
         [&](const TempDir& d) { fixtures::writeWavLayout(d.file("rate0.wav"), layout(16, 0)); },
         "", "rate0.wav has no usable sample rate (0 Hz); recording over it was not agreed to"},
        {"a WAV of 4-bit samples", "four.wav",
         [&](const TempDir& d) { fixtures::writeWavLayout(d.file("four.wav"), layout(4, 8000)); },
         "", "four.wav has no usable channel count (2 channels of 4 bits)"},
        // libsndfile decodes what the viewer does not read: it is shown, and kept.
        {"a WAV of 12-bit samples", "deep.wav",
         [&](const TempDir& d) { fixtures::writeWavLayout(d.file("deep.wav"), layout(12, 8000)); },
         "", "", true},
        {"an RF64 file", "big.wav",
         [&](const TempDir& d) {
             fixtures::writeWav16(d.file("big.wav"), 2, 8000, 100, tone);
             auto b = fixtures::readFile(d.file("big.wav"));
             // Overwrites the first 8 bytes, "RIFF" and the 32-bit size after it, with RF64's mark
             // and its size of all ones. The rest of the WAV file stays as written.
             std::memcpy(b.data(), "RF64\xff\xff\xff\xff", 8);
             writeBytes(d.file("big.wav"), b);
         },
         "", "big.wav is not a readable WAV file: no RIFF/WAVE marks"},
        {"an RF64 file, Yes answered", "big.wav",
         [&](const TempDir& d) {
             fixtures::writeWav16(d.file("big.wav"), 2, 8000, 100, tone);
             auto b = fixtures::readFile(d.file("big.wav"));
             std::memcpy(b.data(), "RF64\xff\xff\xff\xff", 8);
             writeBytes(d.file("big.wav"), b);
         },
         "yes", "", true, "The next recording will overwrite\\n{}\\nProceed?"},
        {"a WAV of other channels than the inputs", "mono.wav",
         [&](const TempDir& d) { fixtures::writeWav16(d.file("mono.wav"), 1, 8000, 100, tone); },
         "", "mono.wav holds 1 channel, the inputs are 2; recording over it was not agreed to"},
        {"a WAV of other channels, Yes answered", "mono.wav",
         [&](const TempDir& d) { fixtures::writeWav16(d.file("mono.wav"), 1, 8000, 100, tone); },
         "yes", "", true, "mono.wav holds 1 channel, the inputs are 2\\nThe next recording"},
        {"a headerless file of no whole frame", "odd.i16",
         [](const TempDir& d) {
             writeBytes(d.file("odd.i16"), {1, 2, 3});
         },
         "", "odd.i16 holds no whole frame (3 bytes, frames of 4)"},
        {"a folder that does not exist", "no/such/take.wav", [](const TempDir&) {}, "",
         "cannot create {}: No such file or directory"},
        {"a path through ..", "sub/../new.wav",
         [](const TempDir& d) { std::filesystem::create_directory(d.path() / "sub"); }, "", "",
         true},
        {"a dangling link", "link.wav",
         [](const TempDir& d) {
             // The target is never created. is_regular_file follows links and so calls this file
             // absent, and a target.wav made by writing through the link would show in the list of
             // names.
             std::filesystem::create_symlink(d.file("target.wav"), d.file("link.wav"));
         },
         "", "{} is not a regular file (a symbolic link)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.setup(dir);
        const std::string file = dir.file(c.file);
        const bool existed = std::filesystem::is_regular_file(file);
        const auto before = existed ? fixtures::readFile(file) : std::vector<uint8_t>{};
        const std::string p = dir.file("p.trh");
        writeBytes(p, projectNaming(file));
        // The list is taken after the project is written, so p.trh is in it. The screenshot is the
        // one name the run may add, and it is put in by hand before sorting again.
        auto names = namesUnder(dir.path());
        names.push_back("shot.png");
        std::sort(names.begin(), names.end());
        const auto r = testing_support::runProcess(
            {TRWRITER_HOST_PATH, "--project", p, "--screenshot", dir.file("shot.png")},
            {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS=" + c.answers, "TRWRITER_TRACE="}, 60);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto lines = trhostLines(r.err);
        auto named = [&](std::string words) {
            // Puts the file's full path where the table has {}, since the test's folder is known
            // only at run time.
            if (const size_t at = words.find("{}"); at != std::string::npos)
                words.replace(at, 2, file);
            return words;
        };
        // The refusal's line, then the screenshot's.
        EXPECT_EQ(lines.size(), c.refusal.empty() ? 1u : 2u) << r.err;
        // The count above is an EXPECT and does not stop the test, so lines may be empty here and
        // lines[0] must be guarded.
        if (!c.refusal.empty() && !lines.empty()) {
            EXPECT_EQ(lines[0].rfind("trhost: the plug-in refused the file " + p + " names: ", 0),
                      0u)
                << lines[0];
            EXPECT_NE(lines[0].find(named(c.refusal)), std::string::npos) << lines[0];
        }
        // The \\n in the table is a backslash and an n, so the question is looked for in its
        // escaped form on one line of the error output.
        if (!c.question.empty())
            EXPECT_NE(r.err.find(named(c.question)), std::string::npos) << r.err;
        if (existed) EXPECT_EQ(fixtures::readFile(file), before) << "the file is as it was";
        EXPECT_EQ(namesUnder(dir.path()), names) << "nothing created";
        // Works both ways: a refused file must be gone from the project, an accepted one must
        // still be named. The paths are compared as text, so the one through ".." has to be kept
        // as it was spelled.
        EXPECT_EQ(pathNamedBy(p) == file, c.remembered) << pathNamedBy(p);
        project::Contents after;
        std::string error;
        ASSERT_TRUE(project::read(p, &after, &error)) << error;
        EXPECT_EQ(after.host.inputs, 2) << "a refusal leaves the host's inputs";
    }
}

TEST(ProjectStoredFile, TheRecordingCreatesTheFileTheProjectNamed) {
    TempDir dir;
    const std::string take = dir.file("take.wav");
    HostOptions o = pluginOptions();
    o.inputs = 2;
    Host host(o);
    std::string error;
    ASSERT_TRUE(host.load(&error)) << error;
    // The project is built and decoded in memory, so the folder holds no project file and the take
    // is the only file the test looks for.
    const std::vector<uint8_t> bytes = projectNaming(take);
    project::Contents stored;
    ASSERT_TRUE(project::decode(bytes.data(), bytes.size(), &stored, &error)) << error;
    host.setSettings(stored.settings);
    host.loadSettings();
    // A file that does not exist yet is no ground for refusal as long as its folder does. Compare
    // the case above whose folder is missing.
    EXPECT_EQ(host.refusals(), 0);
    EXPECT_FALSE(std::filesystem::exists(take)) << "nothing before the recording";
    VXEffect* e = host.effect();
    // Both pins are connected before start, so the take has two channels.
    for (int i = 0; i < 2; ++i) e->setPinConnected(0, i, 1);
    e->start();
    std::vector<double> left(512, 1000.0), right(512, -1000.0);
    PinBuffer pins[2] = {{left.data(), kPinPlayBuffer, 0, 8000, 512, {}},
                         {right.data(), kPinPlayBuffer, 0, 8000, 512, {}}};
    PinBuffer* inputs[2] = {&pins[0], &pins[1]};
    // The same two buffers are handed over three times, which makes 3 * 512 = 1536 frames.
    for (int k = 0; k < 3; ++k) host.process(inputs);
    e->stop();
    // Read after stop: 44 bytes of header and 1536 frames of 4 bytes, two channels of 16 bits,
    // make 6188. A lost block would leave the file 2048 bytes short.
    EXPECT_EQ(fixtures::readFile(take).size(), 44u + 3 * 512 * 4) << "the take went there";
}

}  // namespace
