// A recording that nothing tears down under the processing thread, host
// input that never takes the writer outside a buffer, and refusals that are
// told instead of silently recording nothing.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "editor/WaveManager.h"
#include "platform/Answers.h"
#include "recording/FileLayout.h"
#include "resources/ResourceIds.h"
#include "support/Trace.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "tests/plugin/FakeHost.h"

using namespace trw;

using testing_support::TempDir;

namespace {

// Gives -1 for a path that stat cannot resolve, so a test can tell a file that was never created
// from one that is empty.
int64_t sizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// A block of play-buffer doubles for two pins: pin c, frame j = 100c + j.
struct Block {
    std::vector<double> a, b;
    // The pins hold raw pointers into a and b, and ptrs points at the pins of this same object. A
    // copied Block would still refer to the first one's pins, and resizing either vector would
    // leave its pin dangling.
    PinBuffer pins[2]{};
    PinBuffer* ptrs[2]{&pins[0], &pins[1]};
    explicit Block(int frames) : a(size_t(frames)), b(size_t(frames)) {
        for (int j = 0; j < frames; ++j) {
            a[size_t(j)] = j;
            b[size_t(j)] = 100 + j;
        }
        pins[0] = PinBuffer{a.data(), kPinPlayBuffer, 0, 44100, frames, {}};
        pins[1] = PinBuffer{b.data(), kPinPlayBuffer, 0, 44100, frames, {}};
    }
};

// Shared set-up for the tests: a temporary folder, a fake host and the list of boxes the plug-in
// has shown. Plug-ins are locals of the test bodies, so they end before the host and the folder
// they use.
class RecordingSafety : public ::testing::Test {
protected:
    void SetUp() override {
        // Each box is kept as "caption: text" and answered with Ok at once, so no test waits for a
        // user. Tests that need other answers install their own responder over this one.
        platform::setResponder([this](const platform::Prompt& p) {
            prompts.push_back(p.caption + ": " + p.text);
            return platform::Answer{platform::Answer::Ok};
        });
    }
    void TearDown() override {
        // The responder and the trace sink are set outside the fixture and capture the fixture or
        // a test's locals, so both are cleared before the next test can call them.
        platform::setResponder(nullptr);
        trw::setTraceSink(nullptr);
    }
    // The path goes through the host's stored settings, the way a reopened project would supply
    // it. A refusal of the file can therefore already show its box inside this call, before the
    // test connects a pin or starts a run.
    std::unique_ptr<PlugIn> loadWith(const std::string& path, bool append = false) {
        host.storeSettings(path, 0, 1024, 50, append);
        auto p = host.makePlugIn();
        p->loadSettings();
        return p;
    }
    void connectAll(PlugIn& p) {
        // Follows the host's current input count, so after a refusal that set it to 0 this
        // connects nothing.
        for (int i = 0; i < host.inputs; ++i) p.setPinConnected(0, i, 1);
    }
    // One process call as a host makes it: never inside the editor's span.
    void process(PlugIn& p, PinBuffer** pins) {
        // Holding the host's lock keeps a block from running while the other side holds it. The
        // lock is released between blocks, which is when the editor's steps can get in.
        std::lock_guard lock(host.lock);
        p.process(pins, 0, 0);
    }
    TempDir dir;
    FakeHost host;
    std::vector<std::string> prompts;
};

// The host's thread processes without pause while the editor's thread
// opens files, restores settings, stops and starts, as a host may do at any
// moment. Run it under ThreadSanitizer and AddressSanitizer.
TEST_F(RecordingSafety, TheEditorNeverChangesTheRecordingUnderTheProcessingThread) {
    const std::string viewed = dir.file("viewed.wav");
    fixtures::writeWav16(viewed, 2, 44100, 3000, [](int c, int k) { return int16_t(c + k); });
    auto p = loadWith(dir.file("take0.wav"));
    connectAll(*p);
    p->start();

    std::atomic<bool> done{false};
    std::atomic<int64_t> blocks{0};
    // This thread uses p, blocks and done by reference, so it must be joined before the plug-in is
    // reset.
    std::thread processing([&] {
        Block block(512);
        while (!done.load()) {
            process(*p, block.ptrs);
            blocks.fetch_add(1);
        }
    });
    // Sixty rounds of four steps. The run started above is still going when the first file is
    // opened, and each later round opens a file while the run from the round before may still be
    // active.
    for (int i = 0; i < 240; ++i) {
        switch (i % 4) {
            case 0:
                p->openFile(0, viewed.c_str(), 0);
                break;
            case 1:
                // The step number gives each round a target of its own (take1.i16, take5.i16 and
                // so on), so no round meets a take left by an earlier one.
                host.storeSettings(dir.file("take" + std::to_string(i) + ".i16"), 0, 1024, 50,
                                   false);
                p->loadSettings();
                break;
            case 2:
                p->stop();
                break;
            default:
                p->start();
                break;
        }
        // A few blocks go by between the editor's steps.
        const int64_t seen = blocks.load();
        // The comparison is strict: with 10 blocks seen, the wait ends at 14. The step just taken
        // thus meets at least one block that began after it.
        testing_support::pumpUntil([&] { return blocks.load() > seen + 3; });
    }
    // The order matters: the flag ends the loop, the join waits for the last block, and only then
    // may the plug-in be stopped and destroyed.
    done = true;
    processing.join();
    p->stop();
    p.reset();
    EXPECT_GT(blocks.load(), 240);
}

// A file opened for viewing during a run, then stop, then the plug-in's
// end: the viewer's streams are closed once, by the viewer.
TEST_F(RecordingSafety, StopAfterTheHostOpenedAFileClosesOnlyTheRecordersStreams) {
    const std::string viewed = dir.file("viewed.wav");
    fixtures::writeWav16(viewed, 2, 44100, 3000, [](int c, int k) { return int16_t(c * k); });
    // The two ways a host can bring up a file for viewing during a run. Both must leave the same
    // state behind.
    struct Case {
        const char* name;
        bool bySettings;
    } cases[] = {{"openFile", false}, {"loadSettings", true}};
    for (const Case& c : cases) {
        auto p = loadWith(dir.file(std::string(c.name) + ".wav"));
        connectAll(*p);
        p->start();
        Block block(512);
        process(*p, block.ptrs);
        if (c.bySettings) {
            host.storeSettings(viewed, 0, 1024, 50, false);
            p->loadSettings();
        } else {
            ASSERT_EQ(p->openFile(0, viewed.c_str(), 0), 1) << c.name;
        }
        // This block arrives after the viewed file was opened. The size checked at the end has
        // room for one block only, so it must add nothing to the take.
        process(*p, block.ptrs);
        p->stop();
        WaveManager* m = p->editorDialog().coordinator();
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(m->fileState(), trw::kViewing) << c.name;
        // Stop must have left the viewer's file open, so that this close still has something to
        // close and reports 1.
        EXPECT_EQ(m->fileViewer().closeView(), 1) << c.name;
        p.reset();  // aborted here on a second fclose
        // A 44-byte header plus the first block: 512 frames x 2 channels x 2 bytes = 2048.
        EXPECT_EQ(sizeOf(dir.file(std::string(c.name) + ".wav")), 44 + 2048) << c.name;
    }
}

TEST_F(RecordingSafety, AStartRequestStillWaitingAfterStopStartsNothing) {
    auto p = loadWith(dir.file("late.wav"));
    p->setPinConnected(0, 0, 1);  // one of two pins: the start is requested
    p->start();
    Block block(512);
    process(*p, block.ptrs);
    p->stop();
    // Time for a start request left in the queue to be delivered. Without this wait the checks
    // below would pass even if stop had forgotten to cancel it.
    testing_support::pumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(p->isRecording());
    WaveManager* m = p->editorDialog().coordinator();
    EXPECT_FALSE(m->recorderState().isLive());
    // With no live timer waiting and Save File enabled again, the editor is back to its idle
    // state, not only the recorder.
    EXPECT_FALSE(p->editorDialog().timerTickWaiting(res::kTimerLive));
    EXPECT_TRUE(p->editorDialog().control(res::kSaveFile)->isEnabled());
}

TEST_F(RecordingSafety, AnAnnouncedBlockPastTheBoundIsRefusedNotOverflowed) {
    // Declared before the plug-in, so the list outlives it and can take lines traced while it is
    // being destroyed.
    std::vector<std::string> lines;
    trw::setTraceSink([&](std::string_view l) { lines.emplace_back(l); });
    const std::string path = dir.file("huge.wav");
    auto p = loadWith(path);
    // The product is 4294967552, which is 2^32 + 256. Cut to 32 bits it becomes 256, exactly the
    // size of the 64-frame block sent below, so a check made after the multiplication would see
    // nothing odd.
    host.format.frames = (1 << 30) + 64;  // frames x 4 bytes overflows an int
    connectAll(*p);
    p->start();
    Block block(64);
    process(*p, block.ptrs);
    p->stop();
    EXPECT_EQ(sizeOf(path), -1) << "nothing written past a buffer, nothing even prepared";
    bool traced = false;
    // The message must carry the announced length in full: 2^30 + 64 = 1073741888.
    for (const std::string& l : lines)
        traced |= l.find("the host's block length is 1073741888 frames") != std::string::npos;
    EXPECT_TRUE(traced);
}

TEST_F(RecordingSafety, EachPinIsReadWithItsOwnSampleType) {
    const std::string path = dir.file("mixed.i16");
    // The host announces doubles for its pins, while the second pin below delivers bytes. A writer
    // that trusted the announced type, or the first pin's, would read 128 bytes from a 16-byte
    // buffer.
    host.format = PinBuffer{nullptr, kPinVector | kSampleFloat64, 0, 16, 16, {}};
    auto p = loadWith(path);
    connectAll(*p);
    p->start();
    std::vector<double> doubles(16);
    std::vector<uint8_t> bytes(16);
    for (int j = 0; j < 16; ++j) {
        // The half shows how doubles become integers: -1000.5 must give -1000 and -1001.5 must
        // give -1001, so the fraction is dropped toward zero. Rounding down or to nearest would
        // fail.
        doubles[size_t(j)] = -1000.5 - j;
        // Values from 200 to 215 have the top bit set, so a sign-extended read would show up: 200
        // would turn into -56.
        bytes[size_t(j)] = uint8_t(200 + j);
    }
    PinBuffer pins[2] = {{doubles.data(), kPinVector | kSampleFloat64, 0, 16, 16, {}},
                         {bytes.data(), kPinVector | kSampleUInt8, 0, 16, 16, {}}};
    PinBuffer* ptrs[2] = {&pins[0], &pins[1]};
    process(*p, ptrs);
    p->stop();
    const std::vector<uint8_t> file = fixtures::readFile(path);
    // The .i16 file has no header, so its size is just 16 frames x 2 channels x 2 bytes = 64.
    ASSERT_EQ(file.size(), 16u * 2 * 2);
    for (int j = 0; j < 16; ++j) {
        int16_t left, right;
        // Samples are interleaved, 4 bytes to a frame: for j = 3 the left sample is at byte 12 and
        // the right one at byte 14.
        std::memcpy(&left, &file[size_t(j) * 4], 2);
        std::memcpy(&right, &file[size_t(j) * 4 + 2], 2);
        EXPECT_EQ(left, -1000 - j) << j;
        EXPECT_EQ(right, 200 + j) << "zero-extended bytes, not bytes of a double " << j;
    }
}

TEST_F(RecordingSafety, SaveFileIntoAFolderThatCannotTakeItWarnsAndKeepsThePins) {
    auto p = host.makePlugIn();
    const std::string missing = dir.file("no such folder/take.wav");
    std::filesystem::create_directory(dir.path() / "locked");
    testing_support::ReadOnlyFolder locked(dir.path() / "locked");
    struct Case {
        std::string path;
        std::string reason;
        bool needsReadOnly;
    } cases[] = {
        {missing, "cannot create " + missing + ": No such file or directory", false},
        {dir.file("locked/take.wav"),
         "cannot create " + dir.file("locked/take.wav") + ": Read-only file system", true},
    };
    for (const Case& c : cases) {
        // Where the folder could not be made read-only, the save would succeed and the case would
        // prove nothing, so it is passed over.
        if (c.needsReadOnly && !locked.usable()) continue;
        prompts.clear();
        // Plays the user: the file dialog gets this case's path with 2 channels, and any other box
        // gets Ok. The dialog is recorded too, so the warning is looked for at the back of the
        // list.
        platform::setResponder([&](const platform::Prompt& pr) {
            prompts.push_back(pr.caption + ": " + pr.text);
            if (pr.kind == platform::Prompt::SaveFile) {
                platform::Answer a{platform::Answer::File};
                a.path = c.path;
                a.channels = 2;
                return a;
            }
            return platform::Answer{platform::Answer::Ok};
        });
        const int before = host.count(kOpSetInputCount);
        // If the command changed the pins before it had tried the file, the host would see a
        // set-input-count call and a count of 2 instead of 4.
        host.inputs = 4;  // differs from the 2 channels chosen
        p->editorDialog().saveFileCommand();
        ASSERT_FALSE(prompts.empty()) << c.path;
        const std::string& box = prompts.back();
        // Either system error will do, because a folder can refuse a new file through its mount or
        // through its permissions.
        const bool readOnlyOrDenied = box.find("Read-only file system") != std::string::npos ||
                                      box.find("Permission denied") != std::string::npos;
        if (c.needsReadOnly)
            EXPECT_TRUE(box.rfind("Warning!: cannot create " + c.path, 0) == 0 && readOnlyOrDenied)
                << box;
        else
            EXPECT_EQ(box, "Warning!: " + c.reason);
        EXPECT_EQ(host.count(kOpSetInputCount), before) << "the pins stay as they were";
        EXPECT_EQ(host.inputs, 4);
    }
}

// Unlike a refused Save File, which leaves the pins alone, a refused stored file makes the plug-in
// ask the host for no inputs, so the count drops to 0.
TEST_F(RecordingSafety, AStoredFileThatCannotBePreparedIsRefusedAndTold) {
    const std::string path = dir.file("gone/take.wav");
    auto p = loadWith(path);
    ASSERT_FALSE(prompts.empty());
    EXPECT_EQ(prompts.back(), "Warning!: cannot create " + path + ": No such file or directory");
    EXPECT_EQ(host.count(kOpSetInputCount), 1) << "the host hears of the refusal";
    EXPECT_EQ(host.inputs, 0);
}

TEST_F(RecordingSafety, AnAppendTheFileCannotTakeIsToldAndTheFileKept) {
    const std::string path = dir.file("deep.wav");
    fixtures::WavLayout w;
    w.bits = 24;
    w.data.assign(600, 7);  // 100 frames of 2 x 24 bits
    fixtures::writeWavLayout(path, w);
    const std::vector<uint8_t> before = fixtures::readFile(path);
    // Told when the settings name it, before any run.
    prompts.clear();
    auto p = loadWith(path, true);
    connectAll(*p);
    p->start();
    Block block(512);
    process(*p, block.ptrs);
    p->stop();
    ASSERT_FALSE(prompts.empty());
    // The first box is checked, since the refusal must come from restoring the settings; starting
    // the run may add others after it.
    EXPECT_EQ(prompts.front(), "Warning!: cannot append to " + path +
                                   ": it holds 24-bit PCM data of 2 channels at 44100 Hz, the "
                                   "recording is 16-bit PCM of 2 channels at 44100 Hz");
    // Compared byte for byte, so a rewritten header or a few appended samples would be caught even
    // after a correct warning.
    EXPECT_EQ(fixtures::readFile(path), before);
}

// A recording target that is a symbolic link, dangling or naming another
// folder's file of the same channel count, is refused by name in a box
// (restored from settings, or when the run begins); the file it names is
// neither created nor written.
TEST_F(RecordingSafety, ARecordingTargetThatIsALinkIsRefusedByName) {
    namespace fs = std::filesystem;
    fs::create_directory(dir.path() / "other");
    struct Case {
        const char* name;
        const char* link;
        const char* pointsTo;  // in "other"
        bool exists;
        bool append;
    } cases[] = {
        {"dangling", "new.wav", "new.wav", false, false},
        {"a WAV of the same channels", "same.wav", "kept.wav", true, false},
        {"a WAV of other channels, overwritten after a Yes", "four.wav", "four.wav", true, false},
        {"a headerless file to append to", "more.i16", "kept.i16", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = dir.file(c.link);
        const std::string target = dir.file(std::string("other/") + c.pointsTo);
        // Only four.wav differs from the 2 channels being recorded, so the refusal is also tried
        // where the formats do not match.
        const int channels = std::string(c.link) == "four.wav" ? 4 : 2;
        if (c.exists && !c.append)
            fixtures::writeWav16(target, channels, 44100, 300,
                                 [](int ch, int k) { return int16_t(ch + k); });
        if (c.exists && c.append)
            fixtures::writeRaw<int16_t>(target, 2, 300,
                                        [](int ch, int k) { return int16_t(ch * k); });
        // The target's bytes are taken before the link exists, as the reference for showing that
        // nothing was written through it.
        const std::vector<uint8_t> before =
            c.exists ? fixtures::readFile(target) : std::vector<uint8_t>{};
        fs::create_symlink(target, link);
        prompts.clear();
        // Yes to every question: the link is refused all the same.
        platform::setResponder([&](const platform::Prompt& pr) {
            prompts.push_back(pr.caption + ": " + pr.text);
            return platform::Answer{(pr.flags & platform::kBoxYesNo) ? platform::Answer::Yes
                                                                     : platform::Answer::Ok};
        });
        host.inputs = 2;  // a refusal before told the host to take none
        auto p = loadWith(link, c.append);
        connectAll(*p);
        p->start();
        Block block(512);
        process(*p, block.ptrs);
        p->stop();
        const std::string refusal =
            "Warning!: " + link + " is not a regular file (a symbolic link)";
        // Searched for in the whole list, because a question may come first and the refusal may
        // come from either the restore or the start.
        EXPECT_NE(std::find(prompts.begin(), prompts.end(), refusal), prompts.end())
            << (prompts.empty() ? "no box" : prompts.back());
        // The link itself must survive as well: deleting it and creating a plain file in its place
        // would leave the target intact but still lose the user's link.
        EXPECT_TRUE(fs::is_symlink(link));
        if (c.exists)
            EXPECT_EQ(fixtures::readFile(target), before);
        else
            EXPECT_FALSE(fs::exists(target));
    }
}

// Every file a recording and an open create is made with the mode the
// user's umask leaves of 0666: the take, its live peak file, the peak file
// built when the take is shown, and one built in the cache folder.
TEST_F(RecordingSafety, FilesKeepTheUsersUmask) {
    namespace fs = std::filesystem;
    // Sends the cache into the temporary folder, so the test leaves the user's own cache alone and
    // starts with an empty one.
    testing_support::ScopedEnv cache("XDG_CACHE_HOME", dir.file("cache"));
    auto modeOf = [](const std::string& path) {
        struct stat st;
        // A missing file gives 01000, a bit outside the 0777 mask, so it can never equal an
        // expected mode.
        return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 01000u;
    };
    // Mask 022 must give 0644 and mask 077 must give 0600. With two masks, a mode fixed in the
    // code cannot pass both rounds.
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        const std::string folder = dir.file("umask" + std::to_string(mask));
        fs::create_directory(folder);
        // The umask belongs to the whole process, so the destructor puts it back even when an
        // ASSERT leaves the test early. The plug-in is created later in the same scope and so ends
        // while the mask still applies.
        struct Umask {
            mode_t old;
            explicit Umask(mode_t m) : old(::umask(m)) {}
            ~Umask() { ::umask(old); }
        } scoped(mask);
        const unsigned want = 0666u & ~unsigned(mask);
        char name[16];
        std::snprintf(name, sizeof name, "umask %03o", unsigned(mask));
        SCOPED_TRACE(name);

        const std::string take = folder + "/take.wav";
        host.inputs = 2;
        auto p = loadWith(take);
        connectAll(*p);
        p->start();
        EXPECT_EQ(modeOf(take), want) << "a take made when the recording starts";
        EXPECT_EQ(modeOf(folder + "/take.tpk"), want) << "its live peak file";
        Block block(512);
        process(*p, block.ptrs);
        testing_support::pumpFor(std::chrono::milliseconds(150));
        EXPECT_EQ(modeOf(folder + "/take.tpk"), want) << "the live peak file, written";
        p->stop();
        EXPECT_EQ(modeOf(take), want);
        EXPECT_EQ(modeOf(folder + "/take.tpk"), want) << "the peak file of the shown take";

        // No peak file can go beside this one: it is built in the cache.
        const std::string shown = folder + "/shown.i16";
        fixtures::writeRaw<int16_t>(shown, 2, 3000, [](int c, int k) { return int16_t(c + k); });
        // A folder already holding the peak file's name means no file can be created there, which
        // forces the build into the cache.
        fs::create_directory(folder + "/shown.tpk");
        ASSERT_EQ(p->openFile(0, shown.c_str(), 0), 1);
        const std::string cached = trw::cachedPeakPath(shown);
        EXPECT_EQ(modeOf(cached), want) << cached;
        p.reset();
    }
}

}  // namespace
