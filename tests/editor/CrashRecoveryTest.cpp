// A recording whose host is killed: the file keeps every block written
// before the last live tick, for TRWriter and for libsndfile alike.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "editor/WaveManager.h"
#include "host/TestSignal.h"
#include "platform/Answers.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "tests/plugin/FakeHost.h"

using namespace trw;

namespace {

// Reads four bytes as an unsigned little-endian number, whatever the machine's own byte order.
// Nothing checks the range, so callers first make sure that at + 4 bytes are there.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

TEST(CrashRecovery, AKilledRecordingReopensWithEveryTickedBlock) {
    testing_support::TempDir dir;
    const std::string path = dir.file("crash.wav");
    pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(TRWRITER_HOST_PATH, TRWRITER_HOST_PATH, "--record", path.c_str(), "--signal", "wrap",
              "--seconds", "30", "--rate", "8000", "--block", "256", "--inputs", "2",
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit ends the child without running the test program's
        // exit handlers a second time, and the parent then fails at WIFSIGNALED.
        _exit(127);
    }
    // Wait for a few live ticks to cover data, then kill the host outright.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint32_t covered = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        auto bytes = fixtures::readFile(path);
        // A file still shorter than the 44-byte header counts as covering nothing.
        covered = bytes.size() >= 44 ? le32(bytes, 40) : 0;
        // A block is 256 frames of two 16-bit channels, 1024 bytes, so this waits for three
        // blocks.
        if (covered >= 3 * 1024) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGKILL);
    int status = 0;
    // Once the child is reaped it can write no more, so the bytes read below are final.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto bytes = fixtures::readFile(path);
    ASSERT_GE(bytes.size(), 44u);
    const uint32_t data = le32(bytes, 40);
    ASSERT_GE(data, 3u * 1024) << "the live ticks covered some blocks";
    EXPECT_EQ(data % 1024, 0u) << "whole blocks of 256 stereo frames";
    // Blocks written after the last header update may follow the counted data, hence no equality
    // here.
    EXPECT_LE(data, bytes.size() - 44);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 on top of the data.
    EXPECT_EQ(le32(bytes, 4), data + 36);
    const int64_t frames = data / 4;

    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, frames);
    std::vector<short> s(size_t(frames) * 2);
    EXPECT_EQ(sf_readf_short(f, s.data(), frames), frames);
    sf_close(f);
    // Checks the second channel, at the odd indices. The casts wrap modulo 65536 instead of
    // clipping: 40000 is expected as -25536.
    for (int64_t k = 0; k < frames; ++k)
        ASSERT_EQ(s[size_t(2 * k + 1)],
                  int16_t(uint16_t(int64_t(std::trunc(testsignal::wrapValue(1, k, 8000, 20000))))))
            << k;

    platform::setResponder(
        [](const platform::Prompt&) { return platform::Answer{platform::Answer::No}; });
    FakeHost host;
    auto plugIn = host.makePlugIn();
    WaveManager* manager = plugIn->editorDialog().coordinator();
    ASSERT_TRUE(manager->openForView(path, nullptr, 4096, 0, 0.5, true));
    EXPECT_EQ(manager->record().lastFrame, frames - 1);
    EXPECT_EQ(manager->record().fileChannels, 2);
    platform::setResponder(nullptr);
}

}  // namespace
