// A recording and a peak build onto a disk that fails: a file that returns
// EIO past a byte (a preloaded shim) and a full disk (a file size limit),
// each in a trhost child run. The failure is told, every whole block
// written stays readable (libsndfile and our own reader agree), and no
// half-built peak file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>

#include "recording/FileLayout.h"
#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::TempDir;

namespace {

constexpr int kRate = 8000, kBlock = 256, kChannels = 2;
constexpr int kBlockBytes = kBlock * kChannels * 2;

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A child's environment: headless, no answers waiting, and a preload that
// may follow a sanitizer's runtime.
std::vector<std::string> childEnv(std::vector<std::string> more) {
    more.insert(more.end(), {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS=",
                             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
    return more;
}

std::vector<std::string> recordArgs(const std::string& path, const char* sizeLimit) {
    std::vector<std::string> a;
    if (sizeLimit) a = {"/usr/bin/prlimit", std::string("--fsize=") + sizeLimit, "--"};
    a.insert(a.end(), {TRWRITER_HOST_PATH, "--record", path, "--fast", "--seconds", "0.5", "--rate",
                       std::to_string(kRate), "--block", std::to_string(kBlock), "--inputs",
                       std::to_string(kChannels), "--quiet"});
    return a;
}

// The frames libsndfile reads, as the stored integers.
std::vector<int16_t> sndfileSamples(const std::string& path, SF_INFO* info) {
    *info = SF_INFO{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, info);
    if (!f) return {};
    std::vector<int16_t> v(size_t(info->frames * info->channels));
    v.resize(size_t(sf_readf_short(f, v.data(), info->frames) * info->channels));
    sf_close(f);
    return v;
}

TEST(DiskFault, ARecordingOntoAFailingDiskKeepsItsWholeBlocksAndSaysSo) {
    struct Case {
        const char* name;
        bool eio;  // else a full disk
    } cases[] = {{"a file that returns EIO", true}, {"a full disk", false}};
    const int blocks = 3;
    const int64_t room = 44 + int64_t(blocks) * kBlockBytes + 300;  // and a part of the next
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);  // inherited: writes fail with EFBIG
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("take.wav");
        std::vector<std::string> env;
        if (c.eio)
            env = {std::string("LD_PRELOAD=") + TRWRITER_EIO_SHIM, "TRW_EIO_PATH=take.wav",
                   "TRW_EIO_AFTER=" + std::to_string(room)};
        const auto run = testing_support::runProcess(
            recordArgs(path, c.eio ? nullptr : std::to_string(room).c_str()), childEnv(env));
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_NE(run.err.find("Unable to write to\\n" + path), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("after " + std::to_string(blocks * kBlock) + " frames"),
                  std::string::npos)
            << "told of the blocks kept: " << run.err;

        SF_INFO info;
        const std::vector<int16_t> read = sndfileSamples(path, &info);
        EXPECT_EQ(info.frames, blocks * kBlock) << "every whole block, nothing of the next";
        EXPECT_EQ(info.channels, kChannels);
        const std::vector<uint8_t> bytes = fixtures::readFile(path);
        ASSERT_EQ(bytes.size(), size_t(44 + blocks * kBlockBytes));
        trw::FileLayout layout;
        EXPECT_TRUE(trw::readFileLayout(path, nullptr, &layout).ok());
        EXPECT_EQ(layout.dataStart, 44);
        EXPECT_EQ(layout.dataBytes, blocks * kBlockBytes) << "our reader agrees";
        EXPECT_EQ(layout.wav.dataSize, uint32_t(blocks * kBlockBytes)) << "the header's size";
        ASSERT_EQ(read.size(), size_t(blocks * kBlock * kChannels));
        EXPECT_EQ(std::memcmp(read.data(), bytes.data() + 44, read.size() * 2), 0);
    }
    signal(SIGXFSZ, oldHandler);
}

TEST(DiskFault, APeakBuildOntoAFileThatReturnsEioWarnsAndLeavesNoPeakFile) {
    TempDir dir;
    const std::string path = dir.file("long.i16");
    fixtures::writeRaw<int16_t>(path, 1, 128 * 400, [](int, int k) { return int16_t(k); });
    const auto run = testing_support::runProcess(
        {TRWRITER_HOST_PATH, "--open", path, "--screenshot", dir.file("shot.png")},
        childEnv({std::string("LD_PRELOAD=") + TRWRITER_EIO_SHIM, "TRW_EIO_PATH=long.tpk",
                  "TRW_EIO_AFTER=1000"}));
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_NE(run.err.find("Unable to build the peak file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::strerror(EIO)), std::string::npos) << run.err;
    for (const std::string& name : namesIn(dir.path()))
        EXPECT_EQ(name.find("long.tpk"), std::string::npos) << name;
    EXPECT_EQ(fixtures::readFile(path).size(), 128u * 400 * 2) << "the sample file untouched";
}

}  // namespace
