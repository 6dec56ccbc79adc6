// The writer plug-in driven through a whole host run: settings, pins,
// start, blocks, live ticks and stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <cstdio>
#include <fstream>

#include "editor/WaveManager.h"
#include "platform/Answers.h"
#include "resources/ResourceIds.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "tests/plugin/FakeHost.h"

using namespace trw;

using testing_support::TempDir;

namespace {

// Gives -1 when stat fails, so the tests can tell a file that was never created (-1) from one that
// exists but is empty (0).
int64_t sizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Builds the value byte by byte, so the result doesn't depend on the machine's byte order. A file
// that can't be opened or a short read gives 0, which fails the non-zero sizes and rates expected
// below. In the 44-byte WAV header, offset 4 holds the RIFF size, 24 the sample rate and 40 the
// data size.
uint32_t le32At(const std::string& path, long offset) {
    uint8_t b[4] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, offset, SEEK_SET);
    size_t n = std::fread(b, 1, 4, f);
    std::fclose(f);
    if (n != 4) return 0;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Reads 16-bit samples from a byte offset to the end of the file: 44 skips a WAV header, 0 suits a
// headerless file. Stereo data come back interleaved, so frame j of channel c is element 2j + c. A
// missing file gives an empty vector, and an odd last byte is dropped because the two-byte read
// fails.
std::vector<int16_t> samplesOf(const std::string& path, long offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::vector<int16_t> v;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), 2)) v.push_back(s);
    return v;
}

// A stereo block of play-buffer doubles: channel c, frame j = base + 10c + j.
struct StereoBlock {
    // The pins point into these vectors and ptrs points at the pins of this same object. A copied
    // block would therefore still refer to the one it was copied from, so build each block in
    // place and keep it alive through the process call.
    std::vector<double> left, right;
    PinBuffer pins[2]{};
    PinBuffer* ptrs[2]{&pins[0], &pins[1]};
    StereoBlock(int frames, double base) : left(size_t(frames)), right(size_t(frames)) {
        for (int j = 0; j < frames; ++j) {
            left[size_t(j)] = base + j;
            // The right channel is the left plus 10000, so a swapped or repeated channel shows up
            // in the values. With base 1000, frame 0 is 1000 on the left and 11000 on the right.
            right[size_t(j)] = base + 10000 + j;
        }
        pins[0] = PinBuffer{left.data(), kPinPlayBuffer, 0, 44100, frames, {}};
        pins[1] = PinBuffer{right.data(), kPinPlayBuffer, 0, 44100, frames, {}};
    }
};

class PlugInRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Answers each prompt with Ok and keeps it as "caption: text", so no test waits for a user
        // and a test can count and search what was said.
        platform::setResponder([this](const platform::Prompt& p) {
            prompts.push_back(p.caption + ": " + p.text);
            return platform::Answer{platform::Answer::Ok};
        });
    }
    // The responder captures the fixture, so it has to be taken out before the fixture is
    // destroyed.
    void TearDown() override { platform::setResponder(nullptr); }
    std::unique_ptr<PlugIn> loadWith(const std::string& path, bool append = false,
                                     int overlap = 50) {
        // The settings must be in the host before loadSettings reads them. The 2 is the window and
        // 1024 the FFT size; the tests below see them as "Hann" and "1024" in the editor and get
        // them back from saveSettings.
        host.storeSettings(path, 2, 1024, overlap, append);
        auto p = host.makePlugIn();
        p->loadSettings();
        return p;
    }
    void connectAll(PlugIn& p) {
        // Uses the host's input count at the time of the call, so with a count of 0 nothing is
        // connected.
        for (int i = 0; i < host.inputs; ++i) p.setPinConnected(0, i, 1);
    }
    TempDir dir;
    FakeHost host;
    std::vector<std::string> prompts;
};

TEST_F(PlugInRun, AllInputsConnectedStartsAtOnceAndStopWritesTheSizes) {
    std::string path = dir.file("take.wav");
    auto p = loadWith(path);
    EXPECT_EQ(sizeOf(path), -1) << "a stored path that does not exist is created by the recording";
    EXPECT_EQ(sizeOf(dir.file("take.tpk")), -1);
    // With every input connected before start there is nothing to wait for, so recording begins
    // inside start and the first block is kept.
    connectAll(*p);
    p->start();
    EXPECT_TRUE(p->isRecording()) << "recording starts inside start";
    ASSERT_EQ(sizeOf(path), 44) << "prepared as the recording began";
    EXPECT_EQ(sizeOf(dir.file("take.tpk")), 0);
    for (int b = 0; b < 3; ++b) {
        StereoBlock block(512, b * 1000);
        p->process(block.ptrs, 0, 0);
    }
    p->stop();
    // Three blocks of 512 frames, two channels and 2 bytes a sample make 6144 bytes. The RIFF size
    // adds the 36 header bytes that follow its own field: 6180.
    EXPECT_EQ(sizeOf(path), 44 + 6144);
    EXPECT_EQ(le32At(path, 40), 6144u);
    EXPECT_EQ(le32At(path, 4), 6180u);
    auto s = samplesOf(path, 44);
    ASSERT_EQ(s.size(), 3072u);
    EXPECT_EQ(s[0], 0) << "the first block is written";
    EXPECT_EQ(s[1], 10000);
    EXPECT_EQ(s[2], 1);
    // One block is 512 x 2 = 1024 samples, so element 1024 is the first left sample of the second
    // block, whose base is 1000.
    EXPECT_EQ(s[1024], 1000);
}

TEST_F(PlugInRun, OnePinMissingPostsTheStartOnceAndDropsEarlierBlocks) {
    std::string path = dir.file("late.wav");
    auto p = loadWith(path);
    // Input 1 is left unconnected, so start can't begin the recording. That is put off to a
    // message posted from process.
    p->setPinConnected(0, 0, 1);
    p->start();
    EXPECT_FALSE(p->isRecording());
    // The two bases differ so that the first sample in the file tells which block was written: 5
    // for an early one, 100 for the later one.
    StereoBlock early(512, 5), later(512, 100);
    p->process(early.ptrs, 0, 0);
    p->process(early.ptrs, 0, 0);
    auto& editor = p->editorDialog();
    // Counting the queued messages also takes them out, so the next line posts one again. Without
    // it the recording would not begin when the queue is pumped.
    EXPECT_EQ(editor.removeMessages(res::kMsgStartRecording, 10), 1) << "posted once";
    editor.postMessage(res::kMsgStartRecording);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return p->isRecording(); }));
    p->process(later.ptrs, 0, 0);
    p->stop();
    auto s = samplesOf(path, 44);
    ASSERT_EQ(s.size(), 1024u) << "only the block after the start";
    EXPECT_EQ(s[0], 100);
}

TEST_F(PlugInRun, AppendKeepsTheOldDataAndTheSizesCoverBothRuns) {
    std::string path = dir.file("both.wav");
    // The first pass finds no file and creates it even though append is set; the second adds to
    // it. Each pass uses a new plug-in, so nothing but the file and the host carries over.
    for (int run = 0; run < 2; ++run) {
        host.readPos = 0;
        auto p = loadWith(path, /*append=*/true);
        connectAll(*p);
        p->start();
        StereoBlock block(512, run * 7);
        p->process(block.ptrs, 0, 0);
        p->stop();
    }
    // Two runs of 512 frames at 4 bytes a frame give 4096 bytes of data behind a single header,
    // and 4096 + 36 = 4132 for the RIFF size.
    EXPECT_EQ(sizeOf(path), 44 + 4096);
    EXPECT_EQ(le32At(path, 40), 4096u);
    EXPECT_EQ(le32At(path, 4), 4132u);
    auto s = samplesOf(path, 44);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1024], 7) << "the second run follows the first";
}

TEST_F(PlugInRun, AStoredOverlapWithNoItemSelectsTheFirst) {
    // No combo item stands for 60, so the first one is selected instead of leaving the combo
    // blank. The window and FFT size are still restored.
    auto p = loadWith(dir.file("x.wav"), false, 60);
    auto& e = p->editorDialog();
    EXPECT_EQ(e.controlAs<QComboBox>(res::kOverlapCombo)->currentText(), "25%");
    EXPECT_EQ(e.controlAs<QComboBox>(res::kWindowCombo)->currentText(), "Hann");
    EXPECT_EQ(e.controlAs<QComboBox>(res::kFftSizeCombo)->currentText(), "1024");
}

TEST_F(PlugInRun, AnMp3PathIsRefusedAndThePinControlsAreStillRestored) {
    // The format is set before loading because the pin controls are filled from it during the
    // load. A vector of 16-bit integers with length 32 makes all three controls carry a value that
    // can be checked.
    host.format = PinBuffer{nullptr, kPinVector | kSampleInt16, 0, 32, 512, {}};
    auto p = loadWith(dir.file("song.mp3"));
    bool sent = false;
    // The host is told of the refusal through a request for zero inputs and outputs of zero,
    // looked for among all its recorded calls since others may surround it.
    for (auto& c : host.calls) sent |= c.opcode == kOpSetInputCount && c.a == 0 && c.b == 0;
    EXPECT_TRUE(sent) << "opcode 2 (0, 0)";
    EXPECT_EQ(sizeOf(dir.file("song.mp3")), -1) << "nothing created";
    auto& e = p->editorDialog();
    EXPECT_EQ(platform::comboSelectedData(e.controlAs<QComboBox>(res::kPinKindCombo)), 1);
    EXPECT_EQ(platform::comboSelectedData(e.controlAs<QComboBox>(res::kSampleTypeCombo)), 8);
    EXPECT_TRUE(e.controlEnabled(res::kVectorLength));
    EXPECT_EQ(e.controlText(res::kVectorLength), "32");
}

TEST_F(PlugInRun, PinControlsFollowTheHostFormat) {
    struct Case {
        int32_t flags;
        // These are the data values behind the selected combo items, not their positions in the
        // list.
        intptr_t kind, type;
        // A play buffer leaves no sample type to choose, so that combo is disabled. The length can
        // be edited just for vectors.
        bool typeEnabled, lengthEnabled;
    } cases[] = {
        {kPinPlayBuffer, 2, 4, false, false},
        {kPinScalar | kSampleFloat64, 0x100, 0x40, true, false},
        {kPinScalar | kSampleUInt8, 0x100, 0x10, true, false},
        {kPinVector | kSampleFloat32, 1, 0x20, true, true},
        {kPinScalar | kSampleInt32 | kSampleUInt8, 0x100, 0x10, true, false},  // later wins
    };
    for (const Case& c : cases) {
        // Replaces the flags alone; the other fields of the host's format stay the same in each
        // case.
        host.format.flags = c.flags;
        auto p = loadWith(dir.file("f.wav"));
        auto& e = p->editorDialog();
        EXPECT_EQ(platform::comboSelectedData(e.controlAs<QComboBox>(res::kPinKindCombo)), c.kind);
        EXPECT_EQ(platform::comboSelectedData(e.controlAs<QComboBox>(res::kSampleTypeCombo)),
                  c.type);
        EXPECT_EQ(e.controlEnabled(res::kSampleTypeCombo), c.typeEnabled) << c.flags;
        EXPECT_EQ(e.controlEnabled(res::kVectorLength), c.lengthEnabled) << c.flags;
    }
}

TEST_F(PlugInRun, AHostRate0GivesA44100Header) {
    // Set before the load so the fallback is in place when the header is written. The rate field
    // is read once after start and again after stop, because stop writes to the header too.
    host.rate = 0;
    std::string path = dir.file("rate.wav");
    auto p = loadWith(path);
    connectAll(*p);
    p->start();
    EXPECT_EQ(le32At(path, 24), 44100u);
    StereoBlock block(512, 0);
    p->process(block.ptrs, 0, 0);
    p->stop();
    EXPECT_EQ(le32At(path, 24), 44100u) << "the recording keeps 44100 as well";
    EXPECT_EQ(sizeOf(path), 44 + 2048);
}

// A file that holds data the editor cannot show (a WAV of rate 0) is where
// the next recording goes only after a Yes to a question that names it;
// even then nothing changes before that recording starts.
TEST_F(PlugInRun, AFileItCannotShowIsRecordedOverOnlyAfterAYesNamingIt) {
    struct Case {
        const char* name;
        platform::Answer::Kind answer;
        bool append;
        // Whether a Yes/No question is expected, and whether the run ends up replacing the file.
        bool asked, recorded;
    } cases[] = {
        {"No", platform::Answer::No, false, true, false},
        {"Yes", platform::Answer::Yes, false, true, true},
        // Appending never records over: a file it cannot take is refused
        // with a box, unasked.
        {"append", platform::Answer::Yes, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string("odd-") + c.name + ".wav");
        fixtures::WavLayout w;
        // Rate 0 is what makes the file impossible to show, although it does hold data.
        w.rate = 0;
        w.data.assign(400, 9);
        fixtures::writeWavLayout(path, w);
        const auto before = fixtures::readFile(path);
        std::vector<platform::Prompt> asked;
        // Takes the place of the fixture's responder, so prompts stays empty here. It refers to
        // locals of this pass; the plug-in is declared after them and so is destroyed first, and
        // the next pass installs its own responder before it loads.
        platform::setResponder([&](const platform::Prompt& p) {
            asked.push_back(p);
            // The case's answer goes to Yes/No boxes alone; a plain message box gets Ok.
            return platform::Answer{p.flags & platform::kBoxYesNo ? c.answer
                                                                  : platform::Answer::Ok};
        });
        // Calls from the pass before would otherwise be counted as a refusal in this one.
        host.calls.clear();
        host.inputs = 2;  // a refusal before asked this host for none
        auto p = loadWith(path, c.append);
        EXPECT_EQ(fixtures::readFile(path), before) << "nothing changes before a recording";
        EXPECT_FALSE(std::filesystem::exists(dir.file(std::string("odd-") + c.name + ".tpk")));
        ASSERT_EQ(asked.size(), 1u);
        if (c.asked) {
            EXPECT_EQ(asked[0].caption, "Warning");
            EXPECT_EQ(asked[0].flags, unsigned(platform::kBoxYesNo));
            EXPECT_EQ(asked[0].text, path +
                                         " has no usable sample rate (0 Hz)\nThe next recording "
                                         "will overwrite\n" +
                                         path + "\nProceed?");
        } else {
            EXPECT_EQ(asked[0].caption, "Warning!");
            EXPECT_NE(asked[0].text.find("cannot append to " + path), std::string::npos);
        }
        const bool refused = host.count(kOpSetInputCount) > 0;
        EXPECT_EQ(refused, !c.recorded) << "opcode 2 (0, 0) tells the host";
        // After a refusal the host has no inputs, so this connects nothing and the run below has
        // to leave the file as it was.
        connectAll(*p);
        p->start();
        StereoBlock block(512, 3);
        p->process(block.ptrs, 0, 0);
        p->stop();
        if (c.recorded)
            EXPECT_EQ(sizeOf(path), 44 + 2048) << "recorded over after the Yes";
        else
            EXPECT_EQ(fixtures::readFile(path), before);
    }
}

TEST_F(PlugInRun, AppendKeepsAnExistingHeaderlessFile) {
    std::string path = dir.file("keep.i16");
    {
        // The inner scope closes the stream, which flushes the four samples to disk before the
        // plug-in opens the file.
        std::ofstream out(path, std::ios::binary);
        int16_t v[4] = {1, 2, 3, 4};
        out.write(reinterpret_cast<char*>(v), sizeof v);
    }
    auto p = loadWith(path, true);
    EXPECT_EQ(sizeOf(path), 8) << "a file with data is shown, not prepared";
    connectAll(*p);
    p->start();
    EXPECT_EQ(sizeOf(dir.file("keep.tpk")), 8) << "opening built one entry of two pairs";
    StereoBlock block(512, 9);
    p->process(block.ptrs, 0, 0);
    p->stop();
    // Read from offset 0, as there is no header. The four old samples come first, then 512 x 2 =
    // 1024 new ones, starting with the left value 9.
    auto s = samplesOf(path, 0);
    ASSERT_EQ(s.size(), 4u + 1024u);
    EXPECT_EQ((std::vector<int16_t>(s.begin(), s.begin() + 5)),
              (std::vector<int16_t>{1, 2, 3, 4, 9}));
}

TEST_F(PlugInRun, TheSettingsStreamBothWays) {
    std::string path = dir.file("Upper Case/Take One.WAV");
    std::filesystem::create_directory(dir.file("Upper Case"));
    auto p = loadWith(path, true, 75);
    // Drops anything stored so far, so that what remains is what saveSettings writes.
    host.stores.clear();
    p->saveSettings();
    ASSERT_EQ(host.stores.size(), 5u);
    std::vector<size_t> sizes;
    for (auto& s : host.stores) sizes.push_back(s.size());
    // The order is part of the format: a fixed 262-byte path field, then window, FFT size and
    // overlap as 32-bit integers, then one byte for append. loadSettings has to read them in the
    // same order.
    EXPECT_EQ(sizes, (std::vector<size_t>{262, 4, 4, 4, 1}));
    // The path is read up to its terminating zero, so the rest of the 262 bytes doesn't matter
    // here.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.stores[0].data())), path)
        << "the path keeps its case";
    int32_t window, fftSize, overlap;
    std::memcpy(&window, host.stores[1].data(), 4);
    std::memcpy(&fftSize, host.stores[2].data(), 4);
    std::memcpy(&overlap, host.stores[3].data(), 4);
    EXPECT_EQ(window, 2);
    EXPECT_EQ(fftSize, 1024);
    EXPECT_EQ(overlap, 75);
    EXPECT_EQ(host.stores[4][0], 1);
    EXPECT_EQ(sizeOf(path), -1) << "nothing is created before a recording";
    connectAll(*p);
    p->start();
    // Stopping without a single block leaves a bare 44-byte header and an empty .tpk file.
    p->stop();
    EXPECT_EQ(sizeOf(path), 44) << "recorded under the name as typed";
    EXPECT_EQ(sizeOf(dir.file("Upper Case/Take One.tpk")), 0);
}

TEST_F(PlugInRun, EachLiveTickRewritesTheSizeFieldsOnDisk) {
    std::string path = dir.file("live.wav");
    auto p = loadWith(path);
    connectAll(*p);
    p->start();
    for (int b = 0; b < 4; ++b) {
        StereoBlock block(512, b);
        p->process(block.ptrs, 0, 0);
    }
    // Checked before stop, which also writes the sizes, so a match here can come just from a live
    // tick. Four blocks of 2048 bytes give 8192, and 8192 + 36 = 8228.
    ASSERT_TRUE(testing_support::pumpUntil([&] { return le32At(path, 40) == 8192u; },
                                           std::chrono::seconds(3)));
    EXPECT_EQ(le32At(path, 4), 8228u);
    EXPECT_EQ(p->editorDialog().coordinator()->recorderState().consumed(), 8192)
        << "the tick read every whole block back";
    p->stop();
}

TEST_F(PlugInRun, AFailedWriteKeepsTheWholeBlocksAndWarnsOnce) {
    std::string path = dir.file("full.wav");
    auto p = loadWith(path);
    connectAll(*p);
    p->start();
    // By default, writing past the file size limit raises SIGXFSZ and ends the process. With the
    // signal ignored the write fails with an error instead, which is the case under test.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The limit is 5140 bytes. Two blocks end at 4140 and a third would need 6188, so it fails
    // part of the way through. Lowering the soft limit alone lets the old value be restored later.
    small.rlim_cur = 44 + 2048 * 2 + 1000;  // room for two blocks and a part
    setrlimit(RLIMIT_FSIZE, &small);
    for (int b = 0; b < 5; ++b) {
        StereoBlock block(512, b * 100);
        p->process(block.ptrs, 0, 0);
    }
    // The limit applies to each file the process writes, so it is lifted before the event loop and
    // stop do their own writing.
    setrlimit(RLIMIT_FSIZE, &old);
    testing_support::pumpFor(std::chrono::milliseconds(300));
    p->stop();
    EXPECT_EQ(sizeOf(path), 44 + 4096) << "the two whole blocks, nothing of the third";
    EXPECT_EQ(le32At(path, 40), 4096u);
    // The third, fourth and fifth blocks all come after the file is full, yet they lead to one
    // box. The 1024 frames it names are the two blocks that were kept.
    ASSERT_EQ(prompts.size(), 1u) << "told once";
    EXPECT_NE(prompts[0].find("Warning!"), std::string::npos);
    EXPECT_NE(prompts[0].find(path), std::string::npos);
    EXPECT_NE(prompts[0].find("1024 frames"), std::string::npos) << prompts[0];
}

TEST_F(PlugInRun, OffsetsPast2GiBAndSizesPast4GiB) {
    // A sparse file stands in for hours of recording.
    std::string path = dir.file("long.wav");
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(trw::writeWavHeader(f, 44100, 2, 16), 0);
        std::fclose(f);
        // Extends the file without writing, so on a file system with sparse files the 4 GiB take
        // almost no disk space. off_t must be 64 bits wide for this length.
        ASSERT_EQ(truncate(path.c_str(), off_t(4294967296LL + 44)), 0);
    }
    auto p = loadWith(path, true);
    connectAll(*p);
    p->start();
    StereoBlock block(512, 3);
    p->process(block.ptrs, 0, 0);
    auto* manager = p->editorDialog().coordinator();
    EXPECT_EQ(manager->recorderState().writtenEnd(), 4294967296LL + 44 + 2048);
    p->stop();
    EXPECT_EQ(sizeOf(path), 4294967296LL + 44 + 2048);
    // The data are 4294969344 bytes, too many for a 32-bit field; wrapped round they would read as
    // 2048. Both size fields are held at the largest value instead.
    EXPECT_EQ(le32At(path, 40), 0xFFFFFFFFu) << "readers take the data to the end";
    EXPECT_EQ(le32At(path, 4), 0xFFFFFFFFu);
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(4294967296LL + 44));
    int16_t first = 0;
    in.read(reinterpret_cast<char*>(&first), 2);
    EXPECT_EQ(first, 3) << "the block sits past 4 GiB";
}

TEST_F(PlugInRun, ControlPhases) {
    auto p = loadWith(dir.file("phase.wav"));
    auto& e = p->editorDialog();
    const int controls[] = {res::kAppendData,  res::kSaveFile,     res::kLogScale,
                            res::kWindowCombo, res::kFftSizeCombo, res::kOverlapCombo};
    // Follows the order of the list above: three file and display controls, then the three
    // analysis combos.
    auto states = [&] {
        std::vector<bool> v;
        for (int id : controls) v.push_back(e.controlEnabled(id));
        return v;
    };
    p->start();  // no pin connected: waits for the first block
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false, false, false}));
    p->startRecording();
    // Once recording runs, the analysis combos can be changed again, while the first three stay
    // locked until stop.
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false, true, true, true}));
    p->stop();
    EXPECT_EQ(states(), (std::vector<bool>{true, true, true, true, true, true}));

    // With no inputs start neither records nor arms, but it still locks the controls, so stop is
    // needed to release them.
    host.inputs = 0;
    p->start();
    EXPECT_TRUE(p->isRecording() == false);
    EXPECT_FALSE(p->isArmed()) << "no inputs: nothing recorded";
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false, false, false}));
    p->stop();
    EXPECT_EQ(states(), (std::vector<bool>{true, true, true, true, true, true}));
}

}  // namespace

// The rightmost column of a strip's back surface that shows the curve.
int curveExtent(const WaveNav& s) {
    // Scans the back surface for pixels in the fill or pen colour and keeps the largest x. With no
    // such pixel the result is -1, which is left of any work area.
    const platform::Surface& b = s.backSurface();
    const platform::Colour fill = s.roleColour(ColourRole::kCurveFill);
    const platform::Colour pen = s.roleColour(ColourRole::kCurvePen);
    int right = -1;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, y) == fill || b.pixel(x, y) == pen) right = std::max(right, x);
    return right;
}

TEST_F(PlugInRun, TheLiveViewGrowsAsBlocksArrive) {
    std::string path = dir.file("grow.wav");
    auto p = loadWith(path);
    connectAll(*p);
    p->start();
    WaveManager* m = p->editorDialog().coordinator();
    auto feed = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            // Restarting the ramp after 50 blocks keeps the samples in 16-bit range: the highest
            // is 49 x 400 + 10000 + 511 = 30111.
            StereoBlock block(512, (b % 50) * 400);
            p->process(block.ptrs, 0, 0);
        }
        // Taken before the event loop runs, when the blocks just fed are still unread. At 512 x 4
        // = 2048 bytes a block, 100 blocks add 204800 to what was consumed. A failed ASSERT in
        // this lambda leaves the lambda, not the test.
        const int64_t want = m->recorderState().consumed() + int64_t(blocks) * 512 * 4;
        ASSERT_TRUE(testing_support::pumpUntil(
            [&] { return m->recorderState().consumed() >= want; }, std::chrono::seconds(5)));
        // The bytes can be consumed before the strips have been drawn, so the loop runs a little
        // longer before pixels are read.
        testing_support::pumpFor(std::chrono::milliseconds(150));
    };
    feed(100);
    ASSERT_EQ(m->stripCount(), 2);
    const int first = curveExtent(*m->strip(0));
    feed(200);
    const int second = curveExtent(*m->strip(0));
    EXPECT_GT(first, m->strip(0)->workArea().x0) << "the first blocks are drawn";
    EXPECT_GT(second, first + 100) << "200 more blocks reach further right";
    EXPECT_EQ(curveExtent(*m->strip(1)), second) << "both channels grow alike";
    p->stop();
}

TEST_F(PlugInRun, AStoppedTakeIsShownWithItsAmplitudeRangeAndRows) {
    std::string path = dir.file("shown.wav");
    auto p = loadWith(path);
    connectAll(*p);
    p->start();
    for (int b = 0; b < 20; ++b) {
        StereoBlock block(512, b * 100);
        p->process(block.ptrs, 0, 0);
    }
    // Lets live ticks run first, so stop has to switch from a live view that was in use to the
    // view of the finished file.
    testing_support::pumpFor(std::chrono::milliseconds(300));
    p->stop();
    WaveManager* m = p->editorDialog().coordinator();
    ASSERT_EQ(m->strip(0)->viewMode(), kViewFile) << "the take is shown for viewing";
    const ChannelRecord& r = m->strip(0)->record();
    EXPECT_GT(r.ampTop, r.ampBottom) << "the range the take was recorded under, not 0 ... 0";
    EXPECT_EQ(p->editorDialog().controlText(res::kViewStop), std::to_string(m->viewEnd()));
    // The view end is the last frame itself, not one past it: 20 x 512 frames end at 10239.
    EXPECT_EQ(m->viewEnd(), 20 * 512 - 1);
}

namespace {

// The View row against what the first strip shows.
void expectViewRowOfStrips(PlugIn& p, const char* when) {
    // Compares the three text fields with the first strip's record. Both ends are part of the
    // view, hence the + 1 in the length: 0 to 999 is 1000 frames.
    const ChannelRecord& r = p.editorDialog().coordinator()->strip(0)->record();
    const PropDialog& d = p.editorDialog();
    EXPECT_EQ(d.controlText(res::kViewStart), std::to_string(r.viewStart)) << when;
    EXPECT_EQ(d.controlText(res::kViewStop), std::to_string(r.viewEnd)) << when;
    EXPECT_EQ(d.controlText(res::kViewLength), std::to_string(r.viewEnd - r.viewStart + 1)) << when;
}

}  // namespace

TEST_F(PlugInRun, WhileRecordingTheViewRowShowsTheRangeTheStripsShow) {
    host.rate = 8000;  // the live view starts with 29 x 4096 frames
    std::string path = dir.file("live.wav");
    auto p = loadWith(path);
    connectAll(*p);
    p->start();
    ASSERT_TRUE(p->isRecording());
    WaveManager* m = p->editorDialog().coordinator();
    ASSERT_EQ(m->strip(0)->viewMode(), kViewLive);
    // 29 x 4096 = 118784 frames, the end that the feeds below first stay inside and then pass.
    ASSERT_EQ(m->strip(0)->record().viewEnd, 29 * 4096);
    expectViewRowOfStrips(*p, "as the recording starts");
    int64_t fed = 0;
    auto feed = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            StereoBlock block(512, b % 50);
            p->process(block.ptrs, 0, 0);
        }
        // A running total in bytes, 4 for each stereo frame, so each wait covers everything fed
        // since the start.
        fed += int64_t(blocks) * 512 * 4;
        ASSERT_TRUE(testing_support::pumpUntil([&] { return m->recorderState().consumed() >= fed; },
                                               std::chrono::seconds(5)));
    };
    // 100 blocks are 51200 frames, well short of 118784, so the view has no reason to move yet.
    feed(100);
    expectViewRowOfStrips(*p, "inside the first view");
    // Once the data run past the first view's end the strips follow the
    // recording, by the frames of each tick.
    feed(140);
    // The feed before brings the total to 240 x 512 = 122880 frames, past the first view. Two more
    // blocks call for another read, giving the strips a further step in which to follow.
    feed(2);
    ASSERT_GT(m->strip(0)->record().viewStart, 0);
    expectViewRowOfStrips(*p, "following the recording");
    p->stop();
    // Stop replaces the live range with that of the finished take, and the row has to change along
    // with the strips.
    expectViewRowOfStrips(*p, "the take shown");
}

TEST_F(PlugInRun, AStoredFileShownAtLoadFillsTheRows) {
    const std::string path = dir.file("stored.wav");
    // Two channels at 8000 Hz with 1000 frames; the offset of 300 makes the channels differ.
    fixtures::writeWav16(path, 2, 8000, 1000, [](int c, int k) { return int16_t(k - c * 300); });
    auto p = loadWith(path);
    WaveManager* m = p->editorDialog().coordinator();
    // Loading the settings is enough to show an existing file; no start is needed.
    ASSERT_EQ(m->fileState(), kViewing);
    struct Field {
        int id;
        const char* text;
    } fields[] = {{res::kViewStart, "0"},
                  {res::kViewStop, "999"},
                  {res::kViewLength, "1000"},
                  {res::kSelectionStart, "0"},
                  {res::kSelectionStop, "0"},
                  {res::kSelectionLength, "1"},
                  {res::kFrequencyStart, "0.00"},
                  {res::kFrequencyStop, "4000.00"},
                  {res::kFrequencyLength, "4000.00"}};
    // View and selection count both ends, so an empty-looking selection of 0 to 0 has length 1.
    // The frequency length is the plain difference, and its stop is half the sample rate: 8000 / 2
    // = 4000.
    for (const Field& f : fields) EXPECT_EQ(p->editorDialog().controlText(f.id), f.text) << f.id;
}
