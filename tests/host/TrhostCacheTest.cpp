// trhost and the decode cache as a user meets them: --open of a FLAC file,
// trhost info naming its cache entry (none, current, stale), trhost cache
// listing, limiting and clearing it, and an entry another process shows
// kept through all of it.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs the trhost program as a child process and checks what it prints about decoded copies of
// FLAC files. The cache and configuration folders lie inside the test's temporary folder, so
// successive runs share one cache that starts out empty. The test is one long sequence, and its
// steps rely on the cache state left before them: info ahead of any decode, an open that decodes,
// a changed source, a second entry, then limiting and clearing while the test itself holds a lock
// on one data file. Steps cannot be reordered or dropped without revisiting the later
// expectations.
class TrhostCache : public ::testing::Test {
protected:
    ProcessResult trhost(std::vector<std::string> args) {
        args.insert(args.begin(), TRWRITER_HOST_PATH);
        return runProcess(
            args,
            {"QT_QPA_PLATFORM=offscreen", "TRWRITER_TRACE=", "TRWRITER_ANSWERS=",
             "XDG_CACHE_HOME=" + dir.file("cache"), "XDG_CONFIG_HOME=" + dir.file("config")},
            60);
    }
    // Both channels carry the same half-scale sine. Writing under a name already used replaces
    // that file, which is how the test changes a source behind its cache entry.
    std::string flac(const char* name, int frames, double hz) {
        const std::string path = dir.file(name);
        SF_INFO info{};
        info.channels = 2;
        info.samplerate = 44100;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(sf, nullptr) << sf_strerror(nullptr);
        std::vector<double> v(size_t(frames) * 2);
        for (int k = 0; k < frames; ++k)
            v[size_t(k) * 2] = v[size_t(k) * 2 + 1] = 0.5 * std::sin(2 * M_PI * hz * k / 44100);
        // The count is in frames, not values: v holds twice as many doubles as frames.
        sf_writef_double(sf, v.data(), frames);
        sf_close(sf);
        return path;
    }
    std::string folder() const { return dir.file("cache") + "/trwriter/decoded"; }
    // The line of trhost info that starts with label.
    static std::string lineOf(const std::string& text, const std::string& label) {
        // An empty result means no line starts with label, so a comparison with real text then
        // fails instead of throwing.
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(label, 0) == 0) return line;
        return {};
    }
    TempDir dir;
};

TEST_F(TrhostCache, InfoNamesTheEntryAndItsStateAndCacheListsLimitsAndClearsIt) {
    const std::string a = flac("a.flac", 20000, 440);
    const std::string b = flac("b.flac", 20000, 880);

    ProcessResult r = trhost({"info", a});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(lineOf(r.out, "format:").find("FLAC"), std::string::npos) << r.out;
    EXPECT_EQ(lineOf(r.out, "frames:"), "frames:        20000 (as libsndfile reports them)");
    const std::string none = lineOf(r.out, "cache entry:");
    EXPECT_EQ(none.rfind("cache entry:   none: " + folder() + "/", 0), 0u) << r.out;
    EXPECT_FALSE(fs::exists(folder())) << "info wrote into the cache";

    r = trhost({"--open", a, "--screenshot", dir.file("a.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = trhost({"info", a});
    const std::string current = lineOf(r.out, "cache entry:");
    ASSERT_EQ(current.rfind("cache entry:   current: " + folder() + "/", 0), 0u) << r.out;
    // The path runs from the first slash to the first comma of the line, so this holds while the
    // temporary folder's name has no comma.
    const std::string data =
        current.substr(current.find('/'), current.find(',') - current.find('/'));
    EXPECT_TRUE(fs::is_regular_file(data)) << data;
    EXPECT_EQ(fs::path(data).extension(), ".i16");
    r = trhost({"info", a, "--json"});
    EXPECT_NE(r.out.find("\"cache\": {\"state\": \"current\", \"path\": \"" + data + "\""),
              std::string::npos)
        << r.out;

    // The source changes: stale until the next open decodes it again.
    flac("a.flac", 30000, 440);
    // The access time is left alone and the modification time put five seconds ahead, so it
    // differs from the first version's even if both were written within one clock tick.
    struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), later, 0), 0);
    r = trhost({"info", a});
    EXPECT_EQ(lineOf(r.out, "cache entry:").rfind("cache entry:   stale: " + data, 0), 0u) << r.out;
    r = trhost({"--open", a, "--screenshot", dir.file("a.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 30000 frames of two 16-bit channels take 120000 bytes; the first version's 80000 would show
    // that the old decode was still there.
    EXPECT_EQ(fs::file_size(data), 30000u * 4);

    r = trhost({"--open", b, "--screenshot", dir.file("b.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = trhost({"cache", "--list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A header, then a line an entry, least recently opened first.
    const size_t atA = r.out.find("  " + a + "\n"), atB = r.out.find("  " + b + "\n");
    ASSERT_NE(atA, std::string::npos) << r.out;
    ASSERT_NE(atB, std::string::npos) << r.out;
    EXPECT_LT(atA, atB) << r.out;
    EXPECT_NE(r.out.find("state    shown"), std::string::npos) << r.out;

    // Another process shows a: a limit of nothing and a clear keep it.
    FILE* shown = std::fopen(data.c_str(), "rb");
    ASSERT_NE(shown, nullptr);
    // The lock belongs to this open file, so the child processes meet it as another process's
    // lock. It lasts until fclose below, after which the same clear removes the entry.
    ASSERT_EQ(flock(fileno(shown), LOCK_SH), 0);
    r = trhost({"cache", "--limit", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("1 entry removed"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(data));
    r = trhost({"cache", "--list"});
    EXPECT_NE(r.out.find("current  yes"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(b), std::string::npos) << r.out;
    r = trhost({"cache", "--clear"});
    EXPECT_EQ(r.out, "removed 0 entries; kept 1 shown by an editor\n");
    std::fclose(shown);
    r = trhost({"cache", "--clear"});
    EXPECT_EQ(r.out, "removed 1 entry\n");
    EXPECT_TRUE(fs::is_empty(folder()));

    r = trhost({"cache", "--limit", "12Q"});
    EXPECT_EQ(r.exitCode, 2);
    r = trhost({"cache", "--limit", "2G"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A new process reports the limit the previous one set, so the limit must have been stored
    // between runs.
    r = trhost({"cache"});
    EXPECT_NE(r.out.find("of a limit of 2.0 GiB"), std::string::npos) << r.out;
}

}  // namespace
