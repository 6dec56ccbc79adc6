// trhost spectrum, spectrogram and stats on files the editor shows through
// the decode cache: a FLAC gives what the same samples give as a WAV,
// decoded once and then read from its entry; files it cannot read are
// refused in one line that names them and says why; a read-only cache
// folder serves the entries it holds and refuses a decode as the editor's
// open does.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 8000;
constexpr int kFrames = 600;

int16_t sample(int c, int k) {
    const double s = std::sin(2 * M_PI * (c == 0 ? 440.0 : 1250.0) * k / kRate);
    return int16_t(std::lround((c == 0 ? 20000 : 9000) * s + (k * 37 % 101) - 50));
}

class TrhostDecoded : public ::testing::Test {
protected:
    void SetUp() override {
        wav = dir.file("same.wav");
        fixtures::writeWav16(wav, 2, kRate, kFrames, sample);
        flac = writeFlac("same.flac");
        cache = dir.file("cache");
    }
    // The samples of same.wav as 16-bit FLAC, written by libsndfile.
    std::string writeFlac(const char* name) {
        const std::string path = dir.file(name);
        SF_INFO info{};
        info.channels = 2;
        info.samplerate = kRate;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(sf, nullptr) << sf_strerror(nullptr);
        if (!sf) return path;
        std::vector<int16_t> v(size_t(kFrames) * 2);
        for (int k = 0; k < kFrames; ++k)
            for (int c = 0; c < 2; ++c) v[size_t(k) * 2 + size_t(c)] = sample(c, k);
        EXPECT_EQ(sf_writef_short(sf, v.data(), kFrames), kFrames);
        sf_close(sf);
        return path;
    }
    ProcessResult trhost(std::vector<std::string> args, const std::vector<std::string>& prefix = {},
                         const std::string& cacheHome = {}) {
        args.insert(args.begin(), TRWRITER_HOST_PATH);
        args.insert(args.begin(), prefix.begin(), prefix.end());
        return runProcess(args,
                          {"QT_QPA_PLATFORM=offscreen", "TRWRITER_TRACE=", "TRWRITER_ANSWERS=",
                           "XDG_CACHE_HOME=" + (cacheHome.empty() ? cache : cacheHome),
                           "XDG_CONFIG_HOME=" + dir.file("config")},
                          60);
    }
    // Each command's output on path: its standard output, or the CSV file it
    // wrote.
    struct Command {
        const char* name;
        std::vector<std::string> args;  // after the file
        bool toFile;                    // --csv OUT follows
    };
    static std::vector<Command> commands() {
        return {
            {"spectrum", {"--range", "0:599", "--fft", "256", "--window", "hann"}, false},
            {"spectrogram",
             {"--range", "0:599", "--fft", "128", "--channel", "1", "--size", "40x64"},
             true},
            {"stats", {"--range", "0:599", "--json"}, false},
            {"stats", {"--range", "100:450", "--dbfs"}, false},
        };
    }
    std::string run(const Command& c, const std::string& path, const std::string& cacheHome = {}) {
        std::vector<std::string> args{c.name, path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string out = dir.file("out.csv");
        fs::remove(out);
        if (c.toFile) args.insert(args.end(), {"--csv", out});
        const ProcessResult r = trhost(args, {}, cacheHome);
        EXPECT_EQ(r.exitCode, 0) << c.name << " " << path << ": " << r.err;
        if (!c.toFile) return r.out;
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The data files of the decode cache under cacheHome.
    static std::vector<fs::path> entries(const std::string& cacheHome) {
        std::vector<fs::path> data;
        const fs::path folder = cacheHome + "/trwriter/decoded";
        if (!fs::is_directory(folder)) return data;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".i16") data.push_back(e.path());
        return data;
    }
    TempDir dir;
    std::string wav, flac, cache;
};

TEST_F(TrhostDecoded, AFlacGivesWhatItsSamplesGiveAsAWavAndIsDecodedOnce) {
    ino_t decoded = 0;
    for (const Command& c : commands()) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args.back());
        const std::string fromWav = run(c, wav);
        ASSERT_FALSE(fromWav.empty());
        EXPECT_EQ(run(c, flac), fromWav);
        // The first command decodes; the others read the same entry.
        const std::vector<fs::path> data = entries(cache);
        ASSERT_EQ(data.size(), 1u);
        struct stat st;
        ASSERT_EQ(::stat(data[0].c_str(), &st), 0);
        if (decoded == 0) decoded = st.st_ino;
        EXPECT_EQ(st.st_ino, decoded) << "decoded again";
    }
}

TEST_F(TrhostDecoded, WhatItCannotReadIsRefusedInOneLineNamingTheFileAndWhy) {
    std::ifstream in(flac, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    auto write = [](const std::string& path, const std::string& b) {
        std::ofstream(path, std::ios::binary) << b;
    };
    // Cut inside the stream's header, and its header followed by noise.
    const std::string cut = dir.file("cut.flac");
    write(cut, bytes.substr(0, 20));
    const std::string noise = dir.file("noise.flac");
    std::string junk = bytes.substr(0, 42);
    for (int k = 0; k < 3000; ++k) junk += char((k * 7919 + 13) % 251);
    write(noise, junk);
    const std::string missing = dir.file("missing.flac");
    const std::string folder = dir.file("folder.flac");
    fs::create_directory(folder);
    const std::string secret = dir.file("secret.flac");
    write(secret, bytes);
    ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
    // root reads any file: the unreadable one is read as nobody.
    std::vector<std::string> asNobody;
    if (::geteuid() == 0 && fs::exists("/usr/bin/setpriv"))
        asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const bool canDeny = ::geteuid() != 0 || !asNobody.empty();
    struct Case {
        std::string path;
        std::string why;  // in the line after the file's name
        std::vector<std::string> prefix;
    };
    const std::vector<Case> cases = {
        {cut, cut + " cannot be decoded: "},
        {noise, noise + " cannot be decoded: "},
        {missing, "cannot open " + missing + ": No such file or directory"},
        {folder, folder + " is not a regular file"},
        {secret, "cannot open " + secret + ": Permission denied", asNobody},
    };
    for (const Case& k : cases) {
        if (k.path == secret && !canDeny) continue;
        for (const Command& c : commands()) {
            SCOPED_TRACE(std::string(c.name) + " " + k.path);
            std::vector<std::string> args{c.name, k.path};
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (c.toFile) args.insert(args.end(), {"--csv", dir.file("out.csv")});
            const ProcessResult r = trhost(args, k.prefix);
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.rfind("trhost: " + k.why, 0), 0u) << r.err;
            // libsndfile's reason follows what it cannot decode.
            if (k.why.back() == ' ') EXPECT_NE(r.err, "trhost: " + k.why + "\n");
            EXPECT_EQ(r.out, "");
        }
    }
    // A decoded file names its channels and rate, as a WAV file does.
    for (const Command& c : commands()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{c.name, flac, "--rate", "8000"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.toFile) args.insert(args.end(), {"--csv", dir.file("out.csv")});
        const ProcessResult r = trhost(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err, "trhost: --channels and --rate are for headerless files; " + flac +
                             " names its own\n");
    }
    EXPECT_TRUE(entries(cache).empty()) << "a refused file left an entry";
}

TEST_F(TrhostDecoded, AReadOnlyCacheServesItsEntriesAndRefusesADecodeAsTheEditorDoes) {
    const std::string full = dir.file("full"), empty = dir.file("empty");
    fs::create_directory(full);
    fs::create_directory(empty);
    const Command stats = commands()[2];
    const std::string fromWav = run(stats, wav);
    ASSERT_EQ(run(stats, flac, full), fromWav);
    testing_support::ReadOnlyFolder lockedFull(full);
    testing_support::ReadOnlyFolder lockedEmpty(empty);
    if (!lockedFull.usable()) GTEST_SKIP() << lockedFull.why();

    for (const Command& c : commands()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c, flac, full), run(c, wav, full));
    }
    // Nothing to decode into: the editor's open refuses it, and so does
    // every command, in the same words.
    ProcessResult r = trhost({"--open", flac, "--screenshot", dir.file("shot.png")}, {}, empty);
    EXPECT_NE(r.exitCode, 0);
    const std::string because =
        flac + " cannot be decoded: cannot create " + empty + "/trwriter/decoded: ";
    ASSERT_NE(r.err.find(because), std::string::npos) << r.err;
    const std::string editorLine = r.err.substr(r.err.find(because));
    for (const Command& c : commands()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{c.name, flac};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.toFile) args.insert(args.end(), {"--csv", dir.file("out.csv")});
        r = trhost(args, {}, empty);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, "trhost: " + editorLine.substr(0, editorLine.find('\n') + 1));
    }
}

}  // namespace
