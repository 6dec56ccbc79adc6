// The editor's file commands driven through the answers seam: the save and
// add dialogs, the channel list hook, the in-use copy, the overwrite prompt
// and what reaches the coordinator and the host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <vector>

#include "editor/WaveManager.h"
#include "platform/Answers.h"
#include "resources/Resources.h"
#include "support/FileLock.h"
#include "support/Trace.h"
#include "tests/TestSupport.h"
#include "tests/plugin/FakeHost.h"

using namespace trw;

using platform::Answer;
using platform::Prompt;
using testing_support::TempDir;

namespace {

// Returns -1 when stat fails, so a missing file stays distinct from an empty one, which gives 0.
// The tests use -1 to show that a command created nothing.
int64_t sizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// A file that cannot be opened yields an empty vector, the same as an empty file, so existence is
// checked through sizeOf instead.
std::vector<char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Joins four bytes, lowest first, whatever the byte order of the machine. A read that would pass
// the end gives 0 instead of failing, so a match with a non-zero value also proves that the field
// is there.
uint32_t le32At(const std::string& path, long offset) {
    std::vector<char> b = bytesOf(path);
    if (offset + 4 > long(b.size())) return 0;
    // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended into the upper
    // bits when it is widened.
    auto u = [&](long i) { return uint32_t(uint8_t(b[size_t(offset + i)])); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

// Stores the low 16 bits, low byte first, as RIFF fields are laid out. put32 builds on it by
// sending the low half before the high half.
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// A 16-bit PCM WAV file; zeroSizes stores the sizes of a recording that
// was never closed.
void writeWav(const std::string& path, int channels, int frames, bool zeroSizes = false) {
    // Two bytes per sample: 300 frames of 2 channels make 1200 data bytes and, with the 44-byte
    // header, a file of 1244. The RIFF size leaves out the first 8 bytes and is therefore data +
    // 36, here 1236.
    const uint32_t data = uint32_t(frames * channels * 2);
    std::vector<uint8_t> h;
    for (char c : std::string("RIFF")) h.push_back(uint8_t(c));
    put32(h, zeroSizes ? 0 : data + 36);
    for (char c : std::string("WAVEfmt ")) h.push_back(uint8_t(c));
    put32(h, 16);
    put16(h, 1);
    put16(h, uint16_t(channels));
    put32(h, 44100);
    put32(h, 44100u * uint32_t(channels) * 2);
    put16(h, uint16_t(channels * 2));
    put16(h, 16);
    for (char c : std::string("data")) h.push_back(uint8_t(c));
    put32(h, zeroSizes ? 0 : data);
    // The samples count upwards, so a file whose bytes were shifted or partly lost would not
    // compare equal to the one written.
    for (int i = 0; i < frames * channels; ++i) put16(h, uint16_t(i));
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the test goes on.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The fake host, with a copy of the pin record of every pin-count request
// (the plug-in's record lives only during the call).
struct RecordingHost : FakeHost {
    struct PinRequest {
        int count;
        bool withRecord;
        PinBuffer record;
    };
    // One entry per request, in order. withRecord tells whether the second argument was non-null;
    // without it the record keeps its value-initialized fields.
    std::vector<PinRequest> pinRequests;
    // A static function has no host pointer of its own, so it looks up the current one and answers
    // 0 when there is none. A pin request is copied first and then passed on like the other
    // opcodes, so the fake host still handles it.
    static int callback(VXEffect*, int op, intptr_t a, intptr_t b) {
        auto* h = static_cast<RecordingHost*>(current());
        if (!h) return 0;
        if (op == kOpSetInputCount) {
            PinRequest r{int(a), b != 0, {}};
            if (b) r.record = *reinterpret_cast<PinBuffer*>(b);
            h->pinRequests.push_back(r);
        }
        return h->handle(op, a, b);
    }
    // The editor is created here because the fixture reaches the dialog, and through it the
    // coordinator, straight after this returns.
    std::unique_ptr<PlugIn> make() {
        auto p = std::make_unique<PlugIn>(&RecordingHost::callback, 0, 0);
        p->createEditor();
        return p;
    }
    // The arguments of every kOpModal, in order.
    std::vector<intptr_t> modalArgs() const {
        // A dialog or a box shows up as the pair 0, 1, so a file dialog followed by a warning
        // gives 0, 1, 0, 1.
        std::vector<intptr_t> v;
        for (const Call& c : calls)
            if (c.opcode == kOpModal) v.push_back(c.a);
        return v;
    }
};

// What a prompt held when it reached the responder, copied so that it can be checked after the
// command has returned. The extension stays a pointer and is compared by address. For a box, which
// has no dialog part, the last four fields keep their defaults.
struct Seen {
    Prompt::Kind kind;
    std::string caption, text;
    unsigned flags;
    bool save;
    std::vector<platform::FileFilter> filters;
    int filterIndex;
    const platform::DialogTemplate* extension;
};

Answer cancel() {
    Answer a;
    a.kind = Answer::Cancel;
    return a;
}

class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setResponder([this](const Prompt& p) {
            Seen s{p.kind, p.caption, p.text, p.flags, false, {}, 0, nullptr};
            if (p.dialog) {
                s.save = p.dialog->save;
                s.filters = p.dialog->filters;
                s.filterIndex = p.dialog->filterIndex;
                s.extension = p.dialog->extension;
            }
            // The prompt is recorded before an answer is picked, so one that finds the queue empty
            // is still counted and then cancelled. Answers are used in the order they were queued:
            // the file dialog's first, then the box's.
            seen.push_back(s);
            if (answers.empty()) return cancel();
            Answer a = answers.front();
            answers.pop_front();
            return a;
        });
        trw::setTraceSink([this](std::string_view line) {
            // With position 0, rfind tests just the start of the line. Other trace lines are
            // ignored.
            if (line.rfind("Evento", 0) == 0) events.emplace_back(line);
        });
        plugin = host.make();
        // Drops what was logged while the plug-in and its editor were built, so that counts and
        // modalArgs begin with the test's own command.
        host.calls.clear();
    }
    void TearDown() override {
        // Both callbacks capture the fixture, so they are detached before the plug-in goes. The
        // plug-in in turn goes while the host it calls back into still exists.
        trw::setTraceSink(nullptr);
        platform::setResponder(nullptr);
        plugin.reset();
    }

    PropDialog& dialog() { return plugin->editorDialog(); }
    WaveManager& coordinator() { return *dialog().coordinator(); }
    // Queues an answer for a later file dialog. Filters count from 1; with 0 the type has to come
    // from the extension in the path.
    void file(const std::string& path, int filterIndex = 0, int channels = 0) {
        answers.push_back(Answer{Answer::File, path, filterIndex, channels});
    }
    void box(bool yes) {
        Answer a;
        a.kind = yes ? Answer::Yes : Answer::No;
        answers.push_back(a);
    }
    // Clears what earlier commands left behind, so that the records afterwards belong to this one
    // save. Queued answers are kept, which is why file and box are called before it.
    void save() {
        seen.clear();
        events.clear();
        dialog().saveFileCommand();
    }
    // The pointers lead into seen. They stop being valid when the next save clears it or another
    // prompt makes it grow.
    std::vector<const Seen*> boxes() const {
        std::vector<const Seen*> v;
        for (const Seen& s : seen)
            if (s.kind == Prompt::Box) v.push_back(&s);
        return v;
    }

    TempDir dir;
    RecordingHost host;
    std::unique_ptr<PlugIn> plugin;
    std::deque<Answer> answers;
    std::vector<Seen> seen;
    std::vector<std::string> events;
};

// Compared in full, line breaks included, so a change of wording or of wrapping breaks the
// overwrite tests.
const char* const kOverwriteText =
    "The specified number of channels\ndiffers from the selected file.\n"
    "The file will be overwritten.\nProceed?";

// --- Which names count as files ---------------------------------------------

TEST(FileExists, OnlyForRegularFilesThatOpen) {
    TempDir dir;
    const std::string fifo = dir.file("x.wav"), folder = dir.file("x.raw");
    const std::string file = dir.file("take.wav"), link = dir.file("link.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A writer at the other end: a regression then answers true at once
    // instead of blocking in the open.
    const int other = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    writeWav(file, 1, 10);
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    // A symbolic link counts by its target: link.wav leads to the regular take.wav and is
    // accepted, while the FIFO and the folder are refused in spite of their sound file extensions.
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {fifo, false}, {folder, false}, {dir.file("none.wav"), false}, {file, true}, {link, true}};
    for (const auto& c : cases) EXPECT_EQ(PropDialog::fileExists(c.path), c.exists) << c.path;
    ::close(other);
}

// --- Names and types ---------------------------------------------------------

TEST_F(FileCommands, ANameWithoutExtensionGetsTheExtensionOfTheFilterEndedWith) {
    const struct {
        int filterIndex;
        const char* ext;
    } cases[] = {{1, ".wav"}, {2, ".raw"}, {3, ".sq"},  {4, ".i08"},
                 {5, ".i16"}, {6, ".i32"}, {7, ".f32"}, {8, ".f64"}};
    // A new name in each round keeps the file made by the round before from being taken for an
    // existing one. With filter 5, take5 must become take5.i16 on disk, in the record and in the
    // title, with format 5.
    for (const auto& c : cases) {
        const std::string name = dir.file("take" + std::to_string(c.filterIndex));
        file(name, c.filterIndex, 2);
        save();
        const std::string expected = name + c.ext;
        EXPECT_EQ(dialog().lastChosenFileType(), c.filterIndex) << c.ext;
        EXPECT_EQ(coordinator().fileState(), trw::kRecording) << c.ext;
        EXPECT_STREQ(coordinator().record().path, expected.c_str());
        EXPECT_EQ(coordinator().record().format, c.filterIndex);
        EXPECT_GE(sizeOf(expected), 0) << "created: " << expected;
        EXPECT_EQ(sizeOf(name), -1) << "nothing under the bare name";
        EXPECT_EQ(dialog().controlText(res::kFileTitle),
                  "take" + std::to_string(c.filterIndex) + c.ext);
    }
}

TEST_F(FileCommands, AnUpperCaseWavIsFormat1AndThePathIsKeptAsTyped) {
    std::filesystem::create_directory(dir.path() / "My Takes");
    const std::string path = dir.file("My Takes/Take One.WAV");
    file(path, 3, 1);  // a typed extension wins over the filter
    save();
    // Filter 3 alone would have given .sq, so a 1 here shows that the type was read from the name,
    // without regard to case.
    EXPECT_EQ(dialog().lastChosenFileType(), 1);
    EXPECT_STREQ(coordinator().record().path, path.c_str());
    EXPECT_EQ(sizeOf(path), 44) << "a new WAV file: its header only";
    EXPECT_EQ(le32At(path, 0), 0x46464952u) << "RIFF";
    EXPECT_EQ(dialog().controlText(res::kFileTitle), "Take One.WAV");
}

TEST_F(FileCommands, AnUnknownExtensionEndsSilently) {
    const std::string path = dir.file("song.mp3");
    file(path, 1, 2);
    save();
    EXPECT_TRUE(boxes().empty());
    // -1 is the value before a successful choice, so a refused name must not be remembered as the
    // last type.
    EXPECT_EQ(dialog().lastChosenFileType(), -1);
    EXPECT_EQ(coordinator().fileState(), trw::kIdle);
    EXPECT_EQ(sizeOf(path), -1);
    // An unknown extension is not treated like a missing one: filter 1 was chosen, yet no
    // song.mp3.wav may appear.
    EXPECT_EQ(sizeOf(path + ".wav"), -1);
}

// --- A new name, the host's rate, the analysis settings --------------------

TEST_F(FileCommands, ANewNameOnlyPreparesTheRecordingWithTheHostRateAndTheSettings) {
    // A host rate of zero or below is replaced: 0 and -5 both end at 44100, while 48000 is kept.
    // The result is checked in the record and again in the header that was written.
    const struct { int hostRate, expected; } cases[] = {{48000, 48000}, {0, 44100}, {-5, 44100}};
    auto* fft = dialog().controlAs<QComboBox>(res::kFftSizeCombo);
    // The item is found by the data attached to it, so the test does not depend on the list's
    // order or texts.
    platform::comboSelect(fft, platform::comboFindData(fft, 1024));
    int n = 0;
    for (const auto& c : cases) {
        host.rate = c.hostRate;
        const std::string path = dir.file("new" + std::to_string(n++) + ".wav");
        file(path, 1, 2);
        save();
        EXPECT_TRUE(boxes().empty()) << "no prompt for a new name";
        ASSERT_EQ(coordinator().fileState(), trw::kRecording);
        const trw::ChannelRecord& r = coordinator().record();
        EXPECT_STREQ(r.path, path.c_str());
        EXPECT_EQ(r.sampleRate, c.expected) << c.hostRate;
        EXPECT_EQ(r.fileChannels, 2);
        EXPECT_EQ(r.fftSize, 1024);
        EXPECT_EQ(le32At(path, 24), uint32_t(c.expected)) << "the header's rate";
        EXPECT_EQ(dialog().lastChosenChannelCount(), 2);
    }
}

TEST_F(FileCommands, AnExistingFileWithDataIsShownAndAnEmptyOneRecordedInto) {
    // What decides is the data a file holds, not the sizes it states: crashed.wav gives 0 in its
    // header but has 1200 data bytes and is shown, while header.wav has its 44 header bytes and
    // nothing more, and is recorded into like an empty file.
    const struct {
        const char* name;
        int frames;      // -1: an empty file
        bool zeroSizes;  // the sizes of a recording that was never closed
        bool shown;
    } cases[] = {
        {"full.wav", 300, false, true},  {"crashed.wav", 300, true, true},
        {"header.wav", 0, false, false}, {"empty.raw", -1, false, false},
        {"data.raw", 300, false, true},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        if (c.frames < 0)
            writeBytes(path, "");
        else if (trw::formatFromName(path) == trw::kFormatWav)
            writeWav(path, 2, c.frames, c.zeroSizes);
        else
            writeBytes(path, std::string(size_t(c.frames) * 4, '\x7f'));
        const std::vector<char> before = bytesOf(path);
        // The answer asks for 2 channels, the count the WAV files carry, so that no overwrite
        // prompt gets in the way.
        file(path, 1, 2);
        save();
        EXPECT_TRUE(boxes().empty()) << c.name << ": same channel count, no prompt";
        EXPECT_EQ(coordinator().fileState(), c.shown ? trw::kViewing : trw::kRecording) << c.name;
        EXPECT_STREQ(coordinator().record().path, path.c_str());
        EXPECT_EQ(coordinator().channelCount(), 2) << c.name;
        // A file that is recorded into may be written to, so the bytes are compared only for one
        // that is shown.
        if (c.shown) {
            EXPECT_EQ(bytesOf(path), before) << c.name << " is shown as it is";
        }
        EXPECT_EQ(dialog().controlText(res::kFileTitle), c.name);
    }
}

// --- The dialogs and the channel list ----------------------------------------

// After the editor's own types: the sound files libsndfile decodes, by their
// extensions, then every file.
void expectSoundFilesThenAll(const std::vector<platform::FileFilter>& filters, size_t at) {
    ASSERT_EQ(filters.size(), at + 2);
    const platform::FileFilter& sound = filters[at];
    EXPECT_EQ(sound.text, "Sound Files (" + sound.pattern + ")");
    // The added spaces let an extension be looked up as a whole word: " *.caf " would not be found
    // in a list that had just *.caff.
    const std::string spaced = " " + sound.pattern + " ";
    for (const char* ext :
         {"*.aiff", "*.caf", "*.flac", "*.mp3", "*.ogg", "*.opus", "*.rf64", "*.w64", "*.wav"})
        EXPECT_NE(spaced.find(std::string(" ") + ext + " "), std::string::npos) << ext;
    EXPECT_EQ(filters[at + 1].text, "All files (*)");
    EXPECT_EQ(filters[at + 1].pattern, "*");
}

TEST_F(FileCommands, TheSaveDialogOffersEightTypesThenSoundFilesAndStartsAtTheLastType) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Wave Files (*.wav)", "*.wav"},
        {"Raw Files (*.raw)", "*.raw"},
        {"Sq Files (*.sq)", "*.sq"},
        {"Integer 8bit Files (*.i08)", "*.i08"},
        {"Integer 16bit Files (*.i16)", "*.i16"},
        {"Integer 32bit Files (*.i32)", "*.i32"},
        {"Float 32bit Files (*.f32)", "*.f32"},
        {"Float 64bit Files (*.f64)", "*.f64"}};
    // The name has no extension, so type 5 comes from the filter alone. It then becomes the
    // starting filter of the second dialog.
    file(dir.file("a"), 5, 1);
    save();
    ASSERT_EQ(seen.size(), 1u);
    const Seen& first = seen[0];
    EXPECT_EQ(first.kind, Prompt::SaveFile);
    EXPECT_TRUE(first.save);
    EXPECT_EQ(first.caption, "Load File");
    EXPECT_EQ(first.filterIndex, 0) << "the first filter before any choice";
    // Compares addresses: the dialog has to refer to the resource template itself, not to an equal
    // copy.
    EXPECT_EQ(first.extension, res::dialogTemplate(res::kDialogFileExtension));
    expectSoundFilesThenAll(first.filters, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(first.filters[i].text, expected[i].first);
        EXPECT_EQ(first.filters[i].pattern, expected[i].second);
    }
    save();  // cancelled
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].filterIndex, 5) << "starts at the type chosen last";
}

TEST_F(FileCommands, TheChannelListSelectsTheWantedCountElseTheFirst) {
    // Channels 0 in an answer keep whatever the hook selected.
    file(dir.file("one.raw"), 0, 0);
    save();
    EXPECT_EQ(dialog().lastChosenChannelCount(), 1) << "nothing wanted yet: the first item";
    // save cleared the events, so these two lines, in this order, come from the one dialog just
    // shown.
    EXPECT_EQ(events, (std::vector<std::string>{"Evento : 110\n", "Evento : 4E\n"}));

    file(dir.file("six.raw"), 0, 6);
    save();
    EXPECT_EQ(dialog().lastChosenChannelCount(), 6);
    // With 0 in the answer, the 6 expected next can come only from the preselection, not from the
    // answer itself.
    file(dir.file("again.raw"), 0, 0);
    save();
    EXPECT_EQ(dialog().lastChosenChannelCount(), 6) << "the last count is preselected";
    EXPECT_EQ(coordinator().record().fileChannels, 6);
}

TEST_F(FileCommands, CancelChangesNothing) {
    file(dir.file("kept.i16"), 5, 3);
    save();
    ASSERT_EQ(coordinator().fileState(), trw::kRecording);
    // Forgets what the first save sent to the host, so that the checks below see the cancelled
    // command alone.
    host.calls.clear();
    host.pinRequests.clear();

    save();  // no answer left: Cancel
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(dialog().lastChosenFileType(), 5);
    EXPECT_EQ(dialog().lastChosenChannelCount(), 3);
    EXPECT_STREQ(coordinator().record().path, dir.file("kept.i16").c_str());
    EXPECT_EQ(dialog().controlText(res::kFileTitle), "kept.i16");
    EXPECT_TRUE(host.pinRequests.empty());
    EXPECT_EQ(host.modalArgs(), (std::vector<intptr_t>{0, 1})) << "the dialog is still bracketed";

    // The queue is still empty, so adding is cancelled as well and must leave the remembered type
    // and count as they were.
    dialog().addFileCommand();
    EXPECT_EQ(dialog().lastChosenFileType(), 5);
    EXPECT_EQ(dialog().lastChosenChannelCount(), 3);
}

TEST_F(FileCommands, AddFileUsesThreeTypesThenSoundFilesFromTheFirstAndKeepsTheTitle) {
    const std::string shown = dir.file("rec.wav");
    writeWav(shown, 2, 300);
    // The typed .wav wins over filter 6, so the last type is 1 by the time the add dialog opens,
    // and the index 0 expected there shows that it is not used. The count of 2 matches the file,
    // so no prompt comes up.
    file(shown, 6, 2);
    save();
    ASSERT_EQ(coordinator().fileState(), trw::kViewing);
    ASSERT_EQ(dialog().controlText(res::kFileTitle), "rec.wav");
    host.calls.clear();
    host.pinRequests.clear();

    const std::string added = dir.file("other.raw");
    writeBytes(added, std::string(800, '\0'));
    file(added, 0, 3);
    // addFileCommand is called directly, without the clearing that save does, so the prompt of the
    // first dialog has to be dropped here.
    seen.clear();
    dialog().addFileCommand();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, Prompt::OpenFile);
    EXPECT_FALSE(seen[0].save);
    EXPECT_EQ(seen[0].caption, "Load File");
    EXPECT_EQ(seen[0].filterIndex, 0) << "always the first filter, not the last type";
    EXPECT_EQ(seen[0].extension, res::dialogTemplate(res::kDialogFileExtension));
    const std::vector<std::string> texts = {"Wave Files (*.wav)", "Raw Files (*.raw)",
                                            "Sq Files (*.sq)"};
    expectSoundFilesThenAll(seen[0].filters, texts.size());
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(seen[0].filters[i].text, texts[i]);
    EXPECT_EQ(seen[0].filters[2].pattern, "*.sq");

    // The two channels of rec.wav stay in view and the three of other.raw join them: 2 + 3 = 5.
    EXPECT_EQ(coordinator().channelCount(), 5) << "three raw channels at 44100 Hz added";
    // Type 2 comes from the .raw extension, since the answer gave no filter.
    EXPECT_EQ(dialog().lastChosenFileType(), 2);
    EXPECT_EQ(dialog().lastChosenChannelCount(), 3);
    EXPECT_EQ(dialog().controlText(res::kFileTitle), "rec.wav");
    EXPECT_TRUE(host.pinRequests.empty()) << "adding leaves the pins alone";
    EXPECT_EQ(host.modalArgs(), (std::vector<intptr_t>{0, 1}));
}

// --- In use elsewhere --------------------------------------------------------

class FileInUse : public FileCommands {
protected:
    // The source states sizes of 0, so a repaired copy can be told from a plain one. Take_000 and
    // Take_001 are taken beforehand, which leaves 002 as the first free number.
    void SetUp() override {
        FileCommands::SetUp();
        source = dir.file("Take.wav");
        writeWav(source, 2, 300, /*zeroSizes=*/true);
        writeWav(dir.file("Take_000.wav"), 2, 10);
        writeWav(dir.file("Take_001.wav"), 2, 10);
        // An flock belongs to the open file description, not to the process, so this separate open
        // acts like another program although it lives in the test. Closing the descriptor in
        // TearDown gives the lock up.
        holder = ::open(source.c_str(), O_RDONLY);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(flock(holder, LOCK_SH | LOCK_NB), 0);
    }
    void TearDown() override {
        if (holder >= 0) ::close(holder);
        FileCommands::TearDown();
    }
    std::string source;
    // Stays -1 until the open succeeds. TearDown runs even after a failed assertion in SetUp and
    // then has nothing to close.
    int holder = -1;
};

TEST_F(FileInUse, YesWorksOnTheFirstFreeCopyWithRepairedSizes) {
    const std::vector<char> before = bytesOf(source);
    file(source, 1, 2);
    box(true);
    save();
    const std::string copy = dir.file("Take_002.wav");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0]->caption, "Warning");
    EXPECT_EQ(boxes()[0]->text,
              "File already Open:\nDo you want to open a new copy in\nTake_002.wav?");
    EXPECT_EQ(boxes()[0]->flags, unsigned(platform::kBoxYesNo));

    const int64_t length = sizeOf(copy);
    // 300 frames of 4 bytes follow the header, 1244 bytes in total. The RIFF size therefore
    // becomes 1236 and the data size 1200, where the source has 0 in both places.
    ASSERT_EQ(length, 44 + 300 * 4);
    EXPECT_EQ(le32At(copy, 4), uint32_t(length - 8)) << "RIFF size";
    EXPECT_EQ(le32At(copy, 40), uint32_t(length - 44)) << "data size";
    EXPECT_EQ(bytesOf(source), before) << "the original is left alone";
    // Shows that the search stopped at the first free number and made a single copy.
    EXPECT_EQ(sizeOf(dir.file("Take_003.wav")), -1);
    EXPECT_EQ(dialog().lastChosenFileType(), 1);
    EXPECT_EQ(dialog().controlText(res::kFileTitle), "Take_002.wav");
    EXPECT_EQ(coordinator().fileState(), trw::kViewing) << "the copy holds data: it is shown";
    EXPECT_STREQ(coordinator().record().path, copy.c_str());
    EXPECT_EQ(host.modalArgs(), (std::vector<intptr_t>{0, 1, 0, 1})) << "dialog, then box";
}

TEST_F(FileInUse, NoGivesUp) {
    const std::vector<char> before = bytesOf(source);
    // The title shown before a file is chosen is read here, not assumed, and must be the same
    // after the refusal.
    const std::string title = dialog().controlText(res::kFileTitle);
    file(source, 1, 2);
    box(false);
    save();
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(sizeOf(dir.file("Take_002.wav")), -1);
    EXPECT_EQ(bytesOf(source), before);
    EXPECT_EQ(dialog().lastChosenFileType(), -1);
    EXPECT_EQ(dialog().lastChosenChannelCount(), -1);
    EXPECT_EQ(coordinator().fileState(), trw::kIdle);
    EXPECT_EQ(dialog().controlText(res::kFileTitle), title);
    std::string path = source;
    // Asks once more without the dialog, to see the return value itself and that the path handed
    // in does not take on the name of a copy.
    box(false);
    EXPECT_TRUE(dialog().checkFileInUse(path)) << "true = give up";
    EXPECT_EQ(path, source);
}

TEST_F(FileCommands, FilesNobodyElseHoldsAreNotInUse) {
    const std::string free = dir.file("free.wav");
    writeWav(free, 1, 100);
    std::string missing = dir.file("missing.wav");
    std::string path = free;
    EXPECT_FALSE(dialog().checkFileInUse(missing));
    EXPECT_FALSE(dialog().checkFileInUse(path));
    EXPECT_EQ(path, free);

    // The file this plug-in records holds the plug-in's own locks.
    const std::string own = dir.file("own.wav");
    file(own, 1, 2);
    save();
    ASSERT_STREQ(coordinator().record().path, own.c_str());
    // Confirms the premise: own.wav really is locked, so the false below means that the plug-in's
    // own hold was recognised, not that there was no lock to find.
    ASSERT_FALSE(trw::canOpenExclusive(own));
    path = own;
    EXPECT_FALSE(dialog().checkFileInUse(path));
    EXPECT_EQ(path, own);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(FileCommands, CopyNamesLieBesideTheFile) {
    std::filesystem::create_directory(dir.path() / "d.x");
    // Takes the first number for a.b, so the case d.x/a.b.wav has to go on to 001. The name is
    // split at its last dot, which leaves a.b as the stem.
    writeWav(dir.file("d.x/a.b_000.wav"), 1, 1);
    const std::string root = dir.path().string() + "/";
    // A name whose copy name would pass 259 characters by one.
    const std::string longName = std::string(259 - root.size() - 8 + 1, 'n') + ".wav";
    const struct {
        std::string path, full, shortName;
    } cases[] = {
        {root + "take", "", ""},      // no dot
        {root + "d.x/take", "", ""},  // a dot in the folder only
        {"take.wav", "", ""},         // no folder before the dot
        {root + "take.wav", root + "take_000.wav", "take_000.wav"},
        {root + "d.x/a.b.wav", root + "d.x/a.b_001.wav", "a.b_001.wav"},  // several dots
        {root + "d.x/x.tar.GZ", root + "d.x/x.tar_000.GZ", "x.tar_000.GZ"},
        {root + longName, "", ""},
    };
    for (const auto& c : cases) {
        // Starting from "stale" shows that a refused name empties both outputs instead of leaving
        // them untouched.
        std::string full = "stale", shortName = "stale";
        PropDialog::makeCopyName(c.path, &full, &shortName);
        EXPECT_EQ(full, c.full) << c.path;
        EXPECT_EQ(shortName, c.shortName) << c.path;
    }
}

// --- Channel counts ----------------------------------------------------------

TEST_F(FileCommands, ADifferentChannelCountDrawsTheOverwritePrompt) {
    // A raw file has no header that could state a count, so other.raw draws no prompt whatever is
    // chosen for it, here 4.
    const struct {
        const char* name;
        std::string content;  // empty: a 2-channel WAV of 300 frames
        int chosen;
        bool prompt;
    } cases[] = {
        {"same.wav", "", 2, false},
        {"more.wav", "", 4, true},
        {"bad.wav", std::string(100, 'x'), 2, true},  // no header: 0 channels
        {"other.raw", std::string(100, 'x'), 4, false},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        if (c.content.empty())
            writeWav(path, 2, 300);
        else
            writeBytes(path, c.content);
        const std::vector<char> before = bytesOf(path);
        // No is queued in each round, even where no prompt is due. A prompt then makes the check
        // return false, hence the negated expectation; an answer that was not used is cleared so
        // that it cannot reach the next round.
        box(false);
        const int type = trw::formatFromName(path);
        EXPECT_EQ(dialog().checkChannelCount(type, c.chosen, path), !c.prompt) << c.name;
        answers.clear();
        EXPECT_EQ(bytesOf(path), before) << c.name;
        if (c.prompt) {
            // Stops the test before back() is called on an empty vector.
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back().caption, "Warning");
            EXPECT_EQ(seen.back().text, kOverwriteText);
            EXPECT_EQ(seen.back().flags, unsigned(platform::kBoxYesNo));
        }
        EXPECT_EQ(seen.size(), c.prompt ? 1u : 0u) << c.name;
        seen.clear();
    }
    // With no file there is nothing to compare or to overwrite, so the command may go ahead
    // without asking.
    EXPECT_TRUE(dialog().checkChannelCount(1, 3, dir.file("absent.wav")));
    EXPECT_TRUE(seen.empty());
}

TEST_F(FileCommands, YesToOverwriteEmptiesTheFileThenRecordsIntoIt) {
    const std::string path = dir.file("stereo.wav");
    writeWav(path, 2, 300);
    file(path, 1, 4);
    box(true);
    save();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0]->text, kOverwriteText);
    ASSERT_EQ(coordinator().fileState(), trw::kRecording);
    EXPECT_EQ(coordinator().record().fileChannels, 4);
    // Had the 1200 old data bytes survived, the size would still be 1244.
    EXPECT_EQ(sizeOf(path), 44) << "emptied, then a new header";
    // The four bytes at offset 20 hold the format tag in the low half and the channel count, which
    // starts at 22, in the high half. The shift leaves the count.
    EXPECT_EQ(le32At(path, 20) >> 16, 4u) << "4 channels in the header";
    EXPECT_EQ(dialog().lastChosenChannelCount(), 4);
    EXPECT_EQ(host.modalArgs(), (std::vector<intptr_t>{0, 1, 0, 1}));
}

TEST_F(FileCommands, NoToOverwriteChangesNothing) {
    const std::string path = dir.file("stereo.wav");
    writeWav(path, 2, 300);
    const std::vector<char> before = bytesOf(path);
    file(path, 1, 4);
    box(false);
    save();
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(bytesOf(path), before);
    EXPECT_EQ(coordinator().fileState(), trw::kIdle);
    EXPECT_EQ(dialog().lastChosenFileType(), -1);
    // The dialog's answer said 4, but a count is remembered only once the command goes through.
    EXPECT_EQ(dialog().lastChosenChannelCount(), -1);
    EXPECT_EQ(dialog().controlText(res::kFileTitle).find("stereo"), std::string::npos);
}

// --- The plug-in's input pins ------------------------------------------------

TEST_F(FileCommands, TheInputPinsFollowTheChannelsShown) {
    // The host is asked when its pin count differs from the channels shown: 2 pins with 1 or 3
    // channels lead to a request, 3 with 3 do not. Its pin record goes along when it already has
    // pins, so the cases that start at 0 ask without one.
    const struct {
        int pins, shown;
        bool wav;  // an existing WAV file of that many channels, shown; else a new raw file
        bool request, withRecord;
    } cases[] = {{0, 3, false, true, false}, {2, 3, false, true, true}, {3, 3, false, false, false},
                 {2, 1, true, true, true},   {0, 4, true, true, false}, {4, 4, true, false, false}};
    // The flags and the length of 32 set here are looked for again in the captured request, which
    // shows that the record came from the host.
    host.format = PinBuffer{nullptr, kPinVector | kSampleInt16, 0, 32, 512, {}};
    int n = 0;
    for (const auto& c : cases) {
        // The reset has to come first: a plain assignment would build the new plug-in while the
        // old one still existed on the same host.
        plugin.reset();
        plugin = host.make();
        host.inputs = c.pins;
        host.calls.clear();
        host.pinRequests.clear();
        const std::string path = dir.file("pins" + std::to_string(n++) + (c.wav ? ".wav" : ".raw"));
        if (c.wav) writeWav(path, c.shown, 300);
        // The count equals that of the WAV file written above, so no overwrite prompt stops the
        // command before it reaches the pins.
        file(path, 0, c.shown);
        save();
        ASSERT_EQ(coordinator().fileState(), c.wav ? trw::kViewing : trw::kRecording);
        ASSERT_EQ(coordinator().channelCount(), c.shown);
        if (!c.request) {
            EXPECT_TRUE(host.pinRequests.empty()) << c.pins;
            continue;
        }
        ASSERT_EQ(host.pinRequests.size(), 1u) << c.pins;
        const auto& r = host.pinRequests[0];
        EXPECT_EQ(r.count, c.shown);
        EXPECT_EQ(r.withRecord, c.withRecord) << c.pins;
        // The format is fetched once when the record is passed on, and not at all when there are
        // no pins for it to describe.
        EXPECT_EQ(host.count(kOpGetInputFormat), c.withRecord ? 1 : 0);
        if (c.withRecord) {
            EXPECT_EQ(r.record.flags, kPinVector | kSampleInt16) << "the host's own record";
            EXPECT_EQ(r.record.length, 32);
        } else {
            // The pin format goes to the new pins after the count.
            EXPECT_EQ(host.count(kOpSetPinFormat), c.shown);
            EXPECT_EQ(host.count(kOpEnterLock), 1);
        }
    }
}

}  // namespace
