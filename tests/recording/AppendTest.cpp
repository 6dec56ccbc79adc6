// Appending keeps the user's file intact: sizes go where the file's own
// header has them, and a file that cannot take the recording's format is
// refused and left as it was.
#include <gtest/gtest.h>
#include <sndfile.h>

#include "recording/Recorder.h"
#include "tests/FakeRecorderHost.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"

using namespace trw;

namespace {

// Builds the value from single bytes, so the result does not depend on the machine's byte order.
// Each byte is widened before its shift, since a plain int could not hold a top byte of 128 or
// more shifted by 24. The caller must keep at + 3 inside the vector.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// 100 stereo 16-bit frames, frame k = (k, -k).
std::vector<uint8_t> oldFrames() {
    std::vector<uint8_t> d;
    for (int k = 0; k < 100; ++k) {
        fixtures::putLe(d, uint16_t(k), 2);
        // The cast wraps the negative value into its 16-bit pattern: k = 1 is stored as FF FF,
        // which reads back as -1. The 100 frames come to 400 bytes.
        fixtures::putLe(d, uint16_t(-k), 2);
    }
    return d;
}

// The pins point into this object's vectors and ptrs at its own pins, so a Feed has to be used in
// place: the pointers in a copy would still lead to the original.
struct Feed {
    std::vector<double> left, right;
    PinBuffer pins[2]{};
    PinBuffer* ptrs[2]{&pins[0], &pins[1]};
    Feed() : left(512, 1000.0), right(512, -1000.0) {
        pins[0] = {left.data(), kPinPlayBuffer, 0, 44100, 512, {}};
        pins[1] = {right.data(), kPinPlayBuffer, 0, 44100, 512, {}};
    }
};

class Append : public ::testing::Test {
protected:
    // Appends two blocks of 512 frames; the status of the preparation.
    FileStatus appendTo(const std::string& path) {
        FileStatus s = recorder.prepareRecording(path, &spec, 4096, 0, 0.5, true);
        // A refused file gets no live calls and no close, so whatever the refusal tests find on
        // disk afterwards is the work of prepareRecording alone.
        if (!s.ok()) return s;
        recorder.setPlayBufferScaling(1);
        recorder.startLive(512);
        Feed f;
        recorder.writeBlock(f.ptrs);
        recorder.writeBlock(f.ptrs);
        recorder.stopLive();
        // The tests read the file back as soon as this helper returns, so the recording has to be
        // closed here first.
        recorder.closeRecording();
        return s;
    }
    testing_support::TempDir dir;
    FileSideState state;
    testing_support::FakeRecorderHost host;
    // Built from state and host, so it stays declared after them; it is then also destroyed before
    // them, and before the folder its files lie in.
    Recorder recorder{state, host};
    FileSpec spec{2, 44100, kFormatWav, 0};
};

TEST_F(Append, SizesGoWhereTheFilesOwnHeaderHasThem) {
    struct Case {
        const char* name;
        int fmtBytes;
        bool list;
    } cases[] = {{"plain", 16, false}, {"fmt18", 18, false}, {"list", 16, true}};
    for (const Case& c : cases) {
        fixtures::WavLayout w;
        w.fmtBytes = c.fmtBytes;
        if (c.list) w.before.push_back({"LIST", std::vector<uint8_t>(26, 'x')});
        w.data = oldFrames();
        const std::string path = dir.file(std::string(c.name) + ".wav");
        fixtures::writeWavLayout(path, w);
        ASSERT_TRUE(appendTo(path).ok()) << c.name;

        const std::vector<uint8_t> b = fixtures::readFile(path);
        // 20 bytes lead up to the fmt fields, and 8 are the data chunk's own header. The LIST
        // chunk adds 8 + 26 = 34. Data thus starts at 44, 46 and 78 in the three cases.
        const size_t dataOffset = 20 + size_t(c.fmtBytes) + 8 + (c.list ? 34 : 0);
        ASSERT_EQ(b.size(), dataOffset + 400 + 2 * 2048) << c.name;
        EXPECT_EQ(le32(b, 4), b.size() - 8) << c.name;
        // The size field is the last four bytes before the data: 400 old bytes plus two blocks of
        // 512 frames at 4 bytes a frame.
        EXPECT_EQ(le32(b, dataOffset - 4), 400u + 4096u) << c.name;
        // Offset 40 is where the plain layout has its data size. A recorder that wrote to that
        // fixed place would destroy the LIST chunk's size here.
        if (c.list) EXPECT_EQ(le32(b, 20 + 16 + 4), 26u) << "the LIST chunk keeps its size";
        if (c.fmtBytes == 18) EXPECT_EQ(le32(b, 16), 18u);

        // An independent reader sees the old frames and the new ones.
        SF_INFO info{};
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_TRUE(sf) << c.name << ": " << sf_strerror(nullptr);
        EXPECT_EQ(info.frames, 100 + 1024) << c.name;
        std::vector<short> all(size_t(info.frames) * 2);
        sf_readf_short(sf, all.data(), info.frames);
        sf_close(sf);
        // Samples are interleaved, so frame k's left sample is at 2k: index 198 is the last old
        // frame and 200 the first appended one.
        EXPECT_EQ(all[2 * 99], 99);
        EXPECT_EQ(all[2 * 100], 1000);
        EXPECT_EQ(all[2 * 100 + 1], -1000);
    }
}

TEST_F(Append, AFileThatCannotTakeTheRecordingIsRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(fixtures::WavLayout&)> make;
        FileError error;
        const char* words;
    } cases[] = {
        {"24bit", [](fixtures::WavLayout& w) { w.bits = 24; }, FileError::kAppendMismatch,
         "it holds 24-bit PCM data of 2 channels at 44100 Hz"},
        {"mono", [](fixtures::WavLayout& w) { w.channels = 1; }, FileError::kAppendMismatch,
         "of 1 channels"},
        {"48k", [](fixtures::WavLayout& w) { w.rate = 48000; }, FileError::kAppendMismatch,
         "at 48000 Hz"},
        {"float", [](fixtures::WavLayout& w) { w.tag = 3; }, FileError::kAppendMismatch, "non-PCM"},
        // The types the editor shows but no recording writes.
        {"24bit extensible",
         [](fixtures::WavLayout& w) {
             w.bits = 24;
             w.subFormat = 1;
             w.fmtBytes = 40;
         },
         FileError::kAppendMismatch, "it holds 24-bit extensible PCM data of 2 channels"},
        {"16bit extensible",
         [](fixtures::WavLayout& w) {
             w.subFormat = 1;
             w.fmtBytes = 40;
         },
         FileError::kAppendMismatch, "it holds 16-bit extensible PCM data of 2 channels"},
        {"32bit integers", [](fixtures::WavLayout& w) { w.bits = 32; }, FileError::kAppendMismatch,
         "it holds 32-bit PCM data of 2 channels"},
        {"64bit floats",
         [](fixtures::WavLayout& w) {
             w.bits = 64;
             w.tag = 3;
         },
         FileError::kAppendMismatch, "it holds 64-bit non-PCM data of 2 channels"},
        {"trailing",
         [](fixtures::WavLayout& w) {
             w.after.push_back({"LIST", std::vector<uint8_t>(12, 'y')});
         },
         FileError::kAppendTrailing, "is not the last one"},
    };
    // The case changes the header while the data stays the same 400 bytes, and one recorder serves
    // the whole loop, so a refusal must leave it ready for the next file.
    for (const Case& c : cases) {
        fixtures::WavLayout w;
        w.data = oldFrames();
        c.make(w);
        const std::string path = dir.file(std::string(c.name) + ".wav");
        fixtures::writeWavLayout(path, w);
        const std::vector<uint8_t> before = fixtures::readFile(path);
        const FileStatus s = appendTo(path);
        EXPECT_EQ(s.error, c.error) << c.name;
        const std::string text = describeFileStatus(s, path);
        // rfind with position 0 can match at the start only, which makes this a prefix test.
        EXPECT_EQ(text.rfind("cannot append to " + path, 0), 0u) << text;
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        EXPECT_EQ(fixtures::readFile(path), before) << c.name << ": the file is untouched";
        EXPECT_EQ(state.fileState, kIdle) << c.name;
    }
}

TEST_F(Append, AHeaderlessFileMustHoldWholeFrames) {
    const std::string path = dir.file("odd.i16");
    // Seven 16-bit samples are 14 bytes. A stereo frame takes 4, so three frames fit and 2 bytes
    // are left over; new frames after them would have their channels swapped.
    fixtures::writeRaw<int16_t>(path, 1, 7, [](int, int k) { return int16_t(k); });
    FileSpec stereo{2, 44100, kFormatI16, 0};
    const FileStatus s = recorder.prepareRecording(path, &stereo, 4096, 0, 0.5, true);
    EXPECT_EQ(s.error, FileError::kAppendMismatch);
    EXPECT_EQ(fixtures::readFile(path).size(), 14u);
}

}  // namespace
