// Opening and adding files for viewing, the peak file the loader builds and
// the loading dialog's progress.
#include <gtest/gtest.h>
#include <signal.h>

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <thread>

#include "editor/WaveManager.h"
#include "platform/Answers.h"
#include "recording/DlgLoad.h"
#include "resources/ResourceIds.h"
#include "support/Trace.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "tests/plugin/FakeHost.h"

using testing_support::TempDir;

namespace {

// Opens files through the coordinator of a plug-in on a fake host. Prompts are answered with Ok
// and kept as caption|text, so a test can check the wording of a refusal or that nothing was said.
class FileViewing : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setResponder([this](const platform::Prompt& p) {
            warnings.push_back(p.caption + "|" + p.text);
            return platform::Answer{platform::Answer::Ok};
        });
        plugIn = host.makePlugIn();
        // A borrowed pointer that is good only while plugIn lives. plugIn is declared after host
        // and is therefore destroyed before it.
        manager = plugIn->editorDialog().coordinator();
    }
    // The responder captures the fixture, so it is removed before the fixture goes.
    void TearDown() override { platform::setResponder(nullptr); }
    bool open(const std::string& path, const trw::FileSpec* spec = nullptr, bool fit = true) {
        return manager->openForView(path, spec, 4096, 0, 0.5, fit);
    }
    TempDir dir;
    FakeHost host;
    std::unique_ptr<PlugIn> plugIn;
    WaveManager* manager = nullptr;
    std::vector<std::string> warnings;
};

TEST_F(FileViewing, AStereoWavOf1000Frames) {
    std::string path = dir.file("take.wav");
    fixtures::writeWav16(path, 2, 44100, 1000, [](int c, int k) { return int16_t(c ? -k : k); });
    ASSERT_TRUE(open(path));
    const trw::ChannelRecord& r = manager->record();
    EXPECT_EQ(manager->fileState(), trw::kViewing);
    EXPECT_EQ(r.lastFrame, 999);
    EXPECT_EQ(r.viewEnd, 999);
    // 1000 frames of 4 bytes follow the 44-byte header, so the data ends at 44 + 4000 - 1 = 4043.
    // The end is the last byte inside the data, not the one after it.
    EXPECT_EQ(r.dataStart, 44);
    EXPECT_EQ(r.dataEnd, 4043);
    EXPECT_EQ(r.fileChannels, 2);
    EXPECT_EQ(r.maxFrequency, 22050);
    EXPECT_EQ(manager->channelCount(), 2);
    EXPECT_EQ(manager->currentPath(), path);

    // 8 entries (7 full, 1 of 104 frames), each a (min, max) pair per channel.
    auto peaks = fixtures::readFile(dir.file("take.tpk"));
    // An entry covers 128 frames and takes 8 bytes here: two channels, two values, two bytes each.
    // Eight entries make 64.
    ASSERT_EQ(peaks.size(), 64u);
    auto pair = [&](int entry, int channel, int i) {
        int16_t v;
        // Entry 7 of channel 0, for example, starts at byte 56. Copying avoids reading an int16_t
        // straight out of a byte buffer.
        std::memcpy(&v, peaks.data() + entry * 8 + channel * 4 + i * 2, 2);
        return v;
    };
    EXPECT_EQ(pair(0, 0, 0), 0);
    EXPECT_EQ(pair(0, 0, 1), 127);
    // Channel 1 holds -k, so its first 128 frames fall from 0 to -127 and the smallest value is
    // the last sample. Entry 7 below starts at frame 7 * 128 = 896.
    EXPECT_EQ(pair(0, 1, 0), -127);
    EXPECT_EQ(pair(0, 1, 1), 0);
    EXPECT_EQ(pair(7, 0, 0), 896);
    EXPECT_EQ(pair(7, 0, 1), 999);
    // The amplitude range fits the data.
    EXPECT_EQ(r.ampTop, 999);
    EXPECT_EQ(r.ampBottom, -999);
}

TEST_F(FileViewing, HeaderlessFilesAndTheirPairOrder) {
    std::string path = dir.file("mono.f32");
    fixtures::writeRaw<float>(path, 1, 300, [](int, int k) { return float(k) - 0.5f; });
    ASSERT_TRUE(open(path));  // no FileSpec: one channel at 44100 Hz
    const trw::ChannelRecord& r = manager->record();
    EXPECT_EQ(r.fileChannels, 1);
    EXPECT_EQ(r.sampleRate, 44100);
    EXPECT_EQ(r.lastFrame, 299);
    EXPECT_EQ(r.dataEnd, 1199);
    auto peaks = fixtures::readFile(dir.file("mono.tpk"));
    ASSERT_EQ(peaks.size(), 24u) << "3 entries; the last covers frames 256..299";
    float v[6];
    std::memcpy(v, peaks.data(), 24);
    // The pair is stored the other way round from the 16-bit WAV test. Frames 0 to 127 hold k -
    // 0.5, which gives 126.5 and then -0.5; entry 2 starts at frame 256 and gives 298.5 and 255.5.
    EXPECT_EQ(v[0], 126.5f) << "maximum first";
    EXPECT_EQ(v[1], -0.5f);
    EXPECT_EQ(v[4], 298.5f);
    EXPECT_EQ(v[5], 255.5f);

    // With no header in the file, the channel count and the rate have to come from here. The top
    // of 2199 is channel 2 at frame 199.
    trw::FileSpec spec{3, 48000, trw::kFormatI16, 0};
    std::string three = dir.file("three.i16");
    fixtures::writeRaw<int16_t>(three, 3, 200, [](int c, int k) { return int16_t(c * 1000 + k); });
    ASSERT_TRUE(open(three, &spec));
    EXPECT_EQ(manager->record().fileChannels, 3);
    EXPECT_EQ(manager->record().sampleRate, 48000);
    EXPECT_EQ(manager->record().lastFrame, 199);
    EXPECT_EQ(manager->record().ampTop, 2199);
}

TEST_F(FileViewing, ConstantFilesGetARangeAroundTheirValue) {
    // The expected bounds are 1.25 and 0.8 times the value, with the larger one on top: 5 gives
    // 6.25 and 4, -8 gives -6.4 and -10. For 0 both products would be 0 and the range empty, so it
    // runs from 1 to -1.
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
        EXPECT_DOUBLE_EQ(manager->record().ampTop, c.top) << c.value;
        EXPECT_DOUBLE_EQ(manager->record().ampBottom, c.bottom) << c.value;
    }
}

TEST_F(FileViewing, RefusalsAreToldAndLeaveTheViewAsItWas) {
    std::string nine = dir.file("nine.wav");
    fixtures::writeWav16(nine, 9, 44100, 200, [](int, int k) { return int16_t(k); });
    EXPECT_FALSE(open(nine));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Warning!|Unable to open files with\nmore than 8 channels");
    EXPECT_EQ(manager->fileState(), trw::kIdle);

    // Beside the six channels, four more would make 10 and are refused by count. The 48000 Hz file
    // would make just 7, so its refusal can be due to the rate alone.
    std::string six = dir.file("six.wav"), four = dir.file("four.wav"), other = dir.file("48k.wav");
    fixtures::writeWav16(six, 6, 44100, 300, [](int, int k) { return int16_t(k); });
    fixtures::writeWav16(four, 4, 44100, 300, [](int, int k) { return int16_t(k); });
    fixtures::writeWav16(other, 1, 48000, 300, [](int, int k) { return int16_t(k); });
    ASSERT_TRUE(open(six));
    warnings.clear();
    EXPECT_FALSE(manager->addForView(four, nullptr, 4096, 0, 0.5));
    EXPECT_FALSE(manager->addForView(other, nullptr, 4096, 0, 0.5));
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Warning!|Unable to handle more than\n8 channels.");
    EXPECT_EQ(warnings[1], "Warning!|Unable to add files with\ndifferent sample rates.");
    EXPECT_EQ(manager->channelCount(), 6) << "the view is kept";
    EXPECT_EQ(std::string(manager->record().path), six);

    std::string two = dir.file("two.wav");
    fixtures::writeWav16(two, 2, 44100, 300, [](int, int k) { return int16_t(-k); });
    // 6 + 2 reaches the limit of 8 exactly and is accepted, which also shows that the refusals
    // left a view that can still be added to.
    EXPECT_TRUE(manager->addForView(two, nullptr, 4096, 0, 0.5));
    EXPECT_EQ(manager->channelCount(), 8);
}

TEST_F(FileViewing, MissingAndEmptyFilesAreNotUsable) {
    std::string empty = dir.file("empty.raw"), header = dir.file("header.wav");
    fixtures::writeRaw<int16_t>(empty, 1, 0, [](int, int) { return int16_t(0); });
    fixtures::writeWav16(header, 2, 44100, 0, [](int, int) { return int16_t(0); });
    struct Case {
        std::string path;
        bool usable;
    } cases[] = {{dir.file("none.wav"), false}, {empty, false}, {header, false}};
    // Asking about the file and opening it must agree. Unlike a refusal over channels or rate,
    // this failure raises no prompt.
    for (const Case& c : cases) {
        EXPECT_EQ(manager->isUsableFile(c.path, nullptr), c.usable) << c.path;
        EXPECT_FALSE(open(c.path)) << c.path;
        EXPECT_TRUE(warnings.empty()) << "no message for an unusable file";
    }
}

TEST_F(FileViewing, AWavWhoseSizesDoNotCoverItsDataOpensWithAllOfIt) {
    // As a crashed recording leaves it (sizes 0), past 4 GiB (0xFFFFFFFF), or
    // with a size running past the end; an odd trailing byte is no frame.
    struct Case {
        int64_t sizeField;
        int extraBytes;
    } cases[] = {{0, 0}, {0xFFFFFFFF, 0}, {1 << 20, 0}, {0, 3}};
    for (const Case& c : cases) {
        std::string path = dir.file("cut" + std::to_string(c.sizeField) + ".wav");
        fixtures::writeWav16(
            path, 2, 44100, 700, [](int, int k) { return int16_t(k); }, c.sizeField);
        if (c.extraBytes) {
            FILE* f = std::fopen(path.c_str(), "ab");
            // Three bytes are less than one frame of 4, so 2803 data bytes still count as 700
            // frames, and the data end stays at 2843.
            std::fwrite("xyz", 1, size_t(c.extraBytes), f);
            std::fclose(f);
        }
        EXPECT_TRUE(manager->isUsableFile(path, nullptr)) << c.sizeField;
        ASSERT_TRUE(open(path)) << c.sizeField;
        EXPECT_EQ(manager->record().lastFrame, 699) << c.sizeField;
        EXPECT_EQ(manager->record().dataEnd, 44 + 2800 - 1) << c.sizeField;
        EXPECT_EQ(manager->record().ampTop, 699);
    }
}

// A progress sink that keeps what the loader reported.
struct Reports : trw::LoadProgress {
    // -1 lets a loader that did not report its start be told from one that starts at byte 0.
    int64_t first = -1, last = -1;
    std::vector<int64_t> positions;
    void loadStarted(int64_t a, int64_t b) override {
        first = a;
        last = b;
    }
    void loadProgress(int64_t p) override { positions.push_back(p); }
};

TEST_F(FileViewing, TheLoaderReportsOnlyNewWholePercentages) {
    std::string path = dir.file("long.i16");
    // 128000 frames of 4 bytes are 512000 bytes in 1000 peak entries. A report for each entry
    // would give 1000 positions, far above the 100 allowed below.
    fixtures::writeRaw<int16_t>(path, 2, 128 * 1000, [](int, int k) { return int16_t(k); });
    ASSERT_TRUE(open(path));
    Reports reports;
    ASSERT_EQ(manager->fileViewer().buildPeakFile(&reports), 1);
    EXPECT_EQ(reports.first, 0);
    EXPECT_EQ(reports.last, 128 * 1000 * 4 - 1);
    ASSERT_FALSE(reports.positions.empty());
    EXPECT_LE(reports.positions.size(), 100u) << "one message per whole percentage";
    int previous = -1;
    for (int64_t p : reports.positions) {
        // Dividing by the byte count, last + 1, keeps the result below 100: the last byte, 511999,
        // gives 99. Starting previous at -1 lets a first report of 0 % pass as new.
        int percent = int(p * 100 / (reports.last + 1));
        EXPECT_NE(percent, previous);
        previous = percent;
    }
    EXPECT_EQ(previous, 99);
}

TEST_F(FileViewing, TheDialogShowsWholePercentagesAndTracesEachOnce) {
    std::vector<std::string> lines;
    trw::setTraceSink([&](std::string_view l) { lines.emplace_back(l); });
    DlgLoad dialog(manager->fileViewer());
    dialog.create();
    // No worker runs in this test. The messages are sent by hand, which fixes their order and
    // positions, and their effect is checked right after each send.
    dialog.sendMessage(res::kMsgLoadStart, 44, 4043);
    auto* text = dialog.controlAs<QLabel>(res::kProgressText);
    auto* bar = dialog.controlAs<QProgressBar>(res::kProgressBar);
    EXPECT_EQ(text->text(), "Total: ");
    EXPECT_EQ(bar->minimum(), 44);
    EXPECT_EQ(bar->maximum(), 4043);
    // The texts fit the position over the 4000 bytes from 44 to 4043, cut to a whole number: 556
    // gives 13.9 and 559 gives 13.975, both shown as 13, while 600 gives 15. The repeated 13 must
    // not add a second trace line.
    struct Step {
        intptr_t position;
        const char* text;
    } steps[] = {
        {556, "Total: 13 %"}, {559, "Total: 13 %"}, {600, "Total: 15 %"}, {4000, "Total: 100 %"}};
    for (const Step& s : steps) {
        dialog.sendMessage(res::kMsgLoadProgress, s.position);
        EXPECT_EQ(text->text().toStdString(), s.text) << s.position;
    }
    EXPECT_EQ(bar->value(), 4000);
    // The sink writes to the local vector, so it is detached before the comparison and before the
    // closing steps could add lines.
    trw::setTraceSink(nullptr);
    std::vector<std::string> expected = {"Init Progress Load .\n", "Update Progress Load 13.\n",
                                         "Update Progress Load 15.\n",
                                         "Update Progress Load 100.\n"};
    EXPECT_EQ(lines, expected);
    // The buttons do nothing until the loader has ended.
    dialog.show();
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    // Posted, not sent, so it is handled once the event loop runs. That is why the test pumps
    // events until the dialog has gone.
    dialog.postMessage(res::kMsgLoadEnded);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !dialog.isVisible(); }));
    EXPECT_TRUE(dialog.isFinished());
}

TEST_F(FileViewing, ADialogEndedEarlyStillWaitsForItsWorker) {
    std::string path = dir.file("big.i16");
    fixtures::writeRaw<int16_t>(path, 8, 128 * 4000, [](int c, int k) { return int16_t(k + c); });
    ASSERT_TRUE(open(path));
    DlgLoad dialog(manager->fileViewer());
    // End the modal loop as soon as the worker reports its start, while it
    // still has most of the file to go and keeps sending.
    bool ended = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A percentage of 0 or more shows that progress has reached the dialog. The flag makes
        // done run once, although the timer keeps firing.
        if (!ended && dialog.isVisible() && dialog.shownPercent() >= 0) {
            ended = true;
            dialog.done(platform::kIdCancel);
        }
    });
    // Started before run, because run does not return until the modal loop has ended and the timer
    // has to fire inside that loop.
    poll.start(1);
    dialog.run();
    poll.stop();
    // 512000 frames make 4000 entries, and 8 channels with two 16-bit values each take 32 bytes
    // per entry. The file is read as soon as run returns, so a run that did not wait for the
    // worker could leave it short.
    EXPECT_EQ(fixtures::readFile(dir.file("big.tpk")).size(), 4000u * 32) << "the worker finished";
}

}  // namespace
