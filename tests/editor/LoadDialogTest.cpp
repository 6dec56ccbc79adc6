// The loading dialog as the editor runs it: its progress, its worker, and
// the warnings that reach the "Warning!" box on the editor's thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "editor/DlgLoad.h"
#include "editor/WaveManager.h"
#include "platform/Answers.h"
#include "resources/ResourceIds.h"
#include "support/Trace.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "tests/plugin/FakeHost.h"

using namespace trw;

using testing_support::TempDir;

namespace {

// Opens wave files through the plug-in's WaveManager and checks what the user gets to see:
// refusals, a failed peak write, the load progress and the end of the dialog. The fixture replaces
// the message box with a responder that stores "caption|text" and answers Ok, so warnings can be
// counted and compared. Tests go in through open() or build a DlgLoad on the manager's file viewer
// and send it messages. The audio files lie in a temporary directory.
class FileViewing : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setResponder([this](const platform::Prompt& p) {
            warnings.push_back(p.caption + "|" + p.text);
            return platform::Answer{platform::Answer::Ok};
        });
        plugIn = host.makePlugIn();
        manager = plugIn->editorDialog().coordinator();
    }
    // The responder captures this, so it has to go before the fixture does; a later prompt would
    // write to a destroyed vector.
    void TearDown() override { platform::setResponder(nullptr); }
    bool open(const std::string& path, const trw::FileSpec* spec = nullptr, bool fit = true) {
        return manager->openForView(path, spec, 4096, 0, 0.5, fit);
    }
    // The order of these members counts: cacheHome needs cache's path, and destruction runs
    // backwards, so plugIn goes before host.
    TempDir dir;
    TempDir cache;
    // Peak files that cannot go beside their file go to a cache here.
    testing_support::ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.path().string()};
    FakeHost host;
    std::unique_ptr<PlugIn> plugIn;
    WaveManager* manager = nullptr;
    std::vector<std::string> warnings;
};

TEST_F(FileViewing, RefusalsAreToldInAWarningBox) {
    std::string nine = dir.file("nine.wav");
    fixtures::writeWav16(nine, 9, 44100, 200, [](int, int k) { return int16_t(k); });
    EXPECT_FALSE(open(nine));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Warning!|Unable to open files with\nmore than 8 channels");
    EXPECT_EQ(manager->fileState(), trw::kIdle);
}

TEST_F(FileViewing, AFailedPeakWriteIsToldOnceInAWarningBoxOnTheEditorsThread) {
    const std::string path = dir.file("long.i16");
    fixtures::writeRaw<int16_t>(path, 2, 128 * 400, [](int, int k) { return int16_t(k); });
    std::vector<bool> onEditorThread;
    platform::setResponder([&](const platform::Prompt& p) {
        warnings.push_back(p.caption + "|" + p.text);
        onEditorThread.push_back(QThread::currentThread() == qApp->thread());
        return platform::Answer{platform::Answer::Ok};
    });
    rlimit kept{};
    getrlimit(RLIMIT_FSIZE, &kept);
    rlimit small = kept;
    // 51200 frames are 400 blocks of 128, and two channels at 4 bytes a block give the 3200. Only
    // the soft limit drops, so it can be raised again without privileges.
    small.rlim_cur = 1000;  // the peaks need 3200 bytes
    // Crossing the limit raises SIGXFSZ, which by default ends the process; ignored, the write
    // fails with EFBIG instead. The limit holds for the whole process, so it surrounds open()
    // alone.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const bool opened = open(path);
    setrlimit(RLIMIT_FSIZE, &kept);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(opened);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Warning!|", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find(dir.file("long.tpk")), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(std::strerror(EFBIG)), std::string::npos) << warnings[0];
    // One element that is true covers both claims: a single prompt, on the editor's thread.
    EXPECT_EQ(onEditorThread, std::vector<bool>{true});
    EXPECT_FALSE(std::filesystem::exists(dir.file("long.tpk")));
}

TEST_F(FileViewing, TheDialogShowsWholePercentagesAndTracesEachOnce) {
    std::vector<std::string> lines;
    trw::setTraceSink([&](std::string_view l) { lines.emplace_back(l); });
    DlgLoad dialog(manager->fileViewer());
    dialog.create();
    dialog.sendMessage(res::kMsgLoadStart, 44, 4043);
    auto* text = dialog.controlAs<QLabel>(res::kProgressText);
    auto* bar = dialog.controlAs<QProgressBar>(res::kProgressBar);
    EXPECT_EQ(text->text(), "Total: ");
    EXPECT_EQ(bar->minimum(), 44);
    EXPECT_EQ(bar->maximum(), 4043);
    // The figures are the position over the span 4043 - 44 = 3999, cut to a whole number: 556
    // gives 13.9, so 13, and 600 gives 15.004, so 15. 559 is still 13 and must add no trace line.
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
    trw::setTraceSink(nullptr);
    std::vector<std::string> expected = {"Init Progress Load .\n", "Update Progress Load 13.\n",
                                         "Update Progress Load 15.\n",
                                         "Update Progress Load 100.\n"};
    EXPECT_EQ(lines, expected);
    // The buttons do nothing until the loader has ended.
    dialog.show();
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    // Posted, not sent, so the dialog closes only once the event loop has been pumped.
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
    // Fires inside the modal loop of run(). A percentage of 0 or more shows that progress has
    // arrived, and the flag keeps done() to one call.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!ended && dialog.isVisible() && dialog.shownPercent() >= 0) {
            ended = true;
            dialog.done(platform::kIdCancel);
        }
    });
    poll.start(1);
    dialog.run();
    poll.stop();
    // 4000 blocks for 8 channels at 4 bytes each; a worker cut short would leave fewer.
    EXPECT_EQ(fixtures::readFile(dir.file("big.tpk")).size(), 4000u * 32) << "the worker finished";
}

}  // namespace
