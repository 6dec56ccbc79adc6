// A recording that is stopped before its time (the editor's close box,
// SIGINT, SIGTERM) keeps a complete file; what trhost prints while it
// records; and its check of WAV sizes against the file's own header.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/Host.h"
#include "host/HostOptions.h"
#include "host/Recording.h"
#include "host/RecordingChecks.h"
#include "host/TestSignal.h"
#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::TempDir;

namespace {

constexpr int kBlock = 512;

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// A 44-byte-header WAV as trhost records it: sizes that match the length,
// whole blocks, and the samples of the default tone from frame 0 on.
// Returns the frames held.
int64_t expectCompleteTake(const std::string& path, int channels, int rate) {
    auto b = fixtures::readFile(path);
    EXPECT_GE(b.size(), 44u);
    if (b.size() < 44) return 0;
    EXPECT_EQ(le32(b, 4), b.size() - 8) << "RIFF size";
    EXPECT_EQ(le32(b, 40), b.size() - 44) << "data size";
    const size_t data = b.size() - 44;
    EXPECT_EQ(data % size_t(kBlock * channels * 2), 0u) << "whole blocks";
    const int64_t frames = int64_t(data / size_t(channels * 2));
    for (int64_t k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c) {
            int16_t got;
            std::memcpy(&got, b.data() + 44 + size_t((k * channels + c) * 2), 2);
            const int16_t want =
                int16_t(std::trunc(testsignal::toneValue(c, k, rate, testsignal::kToneAmplitude)));
            if (got != want) {
                ADD_FAILURE() << "frame " << k << " channel " << c;
                return frames;
            }
        }
    return frames;
}

struct Child {
    pid_t pid = -1;
    std::string errPath;
};

// Starts trhost with stderr into a file (stdout to /dev/null); env entries
// "NAME=value" are set in the child.
Child startTrhost(const std::vector<std::string>& args, const std::string& errPath,
                  const std::vector<std::string>& env = {}) {
    Child c;
    c.errPath = errPath;
    c.pid = fork();
    if (c.pid == 0) {
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TRWRITER_ANSWERS", "", 1);
        unsetenv("TRWRITER_TRACE");
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(TRWRITER_HOST_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return c;
}

// Waits for the child; kills it after a minute so that a hang fails.
int waitFor(pid_t pid) {
    for (int i = 0; i < 600; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Waits until the file holds more than its header: the recording runs.
bool waitForData(const std::string& path) {
    for (int i = 0; i < 200; ++i) {
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) > 44 && !ec) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string readText(const std::string& path) {
    auto b = fixtures::readFile(path);
    return std::string(b.begin(), b.end());
}

TEST(RecordStop, SigintAndSigtermKeepACompleteTake) {
    for (int sig : {SIGINT, SIGTERM}) {
        const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.file("take.wav");
        Child c = startTrhost({"--record", path, "--seconds", "60", "--inputs", "2", "--rate",
                               "44100", "--block", std::to_string(kBlock)},
                              dir.file("err.txt"));
        ASSERT_GT(c.pid, 0);
        ASSERT_TRUE(waitForData(path));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(c.pid, sig);
        const int status = waitFor(c.pid);
        const std::string err = readText(c.errPath);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        EXPECT_NE(err.find("trhost: stopped by " + name + " after"), std::string::npos) << err;
        const int64_t frames = expectCompleteTake(path, 2, 44100);
        EXPECT_GT(frames, 0);
        EXPECT_LT(frames, int64_t(60) * 44100);
        EXPECT_NE(err.find("trhost: recorded " + std::to_string(frames) + " frames of 2 channels"),
                  std::string::npos)
            << err;
    }
}

// Waits until the file holds text: the child got that far.
bool waitForText(const std::string& path, const std::string& text) {
    for (int i = 0; i < 600; ++i) {
        if (readText(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(OpenStop, ASignalDuringTheFirstLoadEndsTrhostOnceTheFileIsLoaded) {
    // Half a gigabyte of silence (a sparse file) takes the loader a while;
    // the signal comes once it reports progress.
    struct Case {
        const char* name;
        int sig;
        std::vector<std::string> args;  // "{}" stands for the file
    } cases[] = {
        {"the transport window", SIGTERM, {"--open", "{}"}},
        {"the editor alone", SIGINT, {"--open", "{}", "--editor-only"}},
        // The target is shown before it is recorded over: no take runs on.
        {"a recording", SIGTERM, {"--record", "{}", "--seconds", "600", "--inputs", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string wav = dir.file("long.wav");
        fixtures::writeWav16(wav, 2, 44100, 0, nullptr, 0);
        ASSERT_EQ(truncate(wav.c_str(), off_t(512) * 1024 * 1024 + 44), 0);
        const std::string trace = dir.file("trace.txt");
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a == "{}") a = wav;
        Child child = startTrhost(args, dir.file("err.txt"), {"TRWRITER_TRACE=" + trace});
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(waitForText(trace, "Update Progress Load"));
        kill(child.pid, c.sig);
        // Before, the stop was lost and trhost waited for another one.
        const int status = waitFor(child.pid);
        const std::string err = readText(child.errPath);
        ASSERT_TRUE(WIFEXITED(status)) << "still running a minute later, or killed\n" << err;
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        EXPECT_NE(readText(trace).find("End Load ."), std::string::npos)
            << "the load ran to its end";
        if (c.args[0] == "--record")
            EXPECT_NE(err.find("trhost: stopped by SIGTERM after"), std::string::npos) << err;
    }
}

// With a display the editor shows the take; trhost ends when the take
// ends, as a command does, and --keep-open keeps the editor up until it is
// closed (here: SIGTERM). The "minimal" platform stands in for a display:
// trhost shows its windows there as on X.
TEST(RecordStop, ATakeWithADisplayEndsTrhostUnlessKeptOpen) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        bool keepOpen;
    } cases[] = {
        {"a timed take", {"--seconds", "0.3"}, false},
        {"a file to its end", {"--source", "file:{in}"}, false},
        {"a timed take kept open", {"--seconds", "0.3", "--keep-open"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir.file("in.wav");
        fixtures::writeWav16(in, 2, 8000, 2000, [](int ch, int k) { return int16_t(ch + k); });
        const std::string path = dir.file("take.wav");
        std::vector<std::string> args = {"--record", path,       "--fast", "--rate",
                                         "8000",     "--inputs", "2"};
        for (std::string a : c.extra) {
            if (const size_t at = a.find("{in}"); at != std::string::npos) a.replace(at, 4, in);
            args.push_back(a);
        }
        const std::string trace = dir.file("trace.txt");
        Child child = startTrhost(
            args, dir.file("err.txt"),
            {"QT_QPA_PLATFORM=minimal", "TRWRITER_ANSWERS=no", "TRWRITER_TRACE=" + trace});
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(waitForText(child.errPath, "trhost: recorded ")) << readText(child.errPath);
        if (c.keepOpen) {
            // The take is complete and the editor still up: trhost waits
            // for it to be closed.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            int status = 0;
            EXPECT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "ended with the take";
            kill(child.pid, SIGTERM);
        }
        // A hang fails here: waitFor kills trhost after a minute.
        const int status = waitFor(child.pid);
        const std::string err = readText(child.errPath);
        ASSERT_TRUE(WIFEXITED(status)) << "killed: still running after its take\n" << err;
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        const auto b = fixtures::readFile(path);
        ASSERT_GT(b.size(), 44u) << err;
        EXPECT_EQ(le32(b, 40), b.size() - 44) << "a closed file";
        // Ending, trhost waits for no load of the take for viewing (its
        // timer and worker): the plug-in goes with the take.
        const bool loaded = readText(trace).find("Init Progress Load") != std::string::npos;
        EXPECT_EQ(loaded, c.keepOpen)
            << (c.keepOpen ? "kept open, the take is shown" : "the take was loaded for viewing");
    }
}

TEST(RecordStop, ClosingTheEditorStopsTheRecording) {
    TempDir dir;
    HostOptions o;
    o.pluginPath = TRWRITER_PLUGIN_PATH;
    o.recordPath = dir.file("closed.wav");
    o.inputs = 2;
    o.sampleRate = 44100;
    o.blockFrames = kBlock;
    o.seconds = 60;
    o.quiet = true;
    Host host(o);
    std::string error;
    ASSERT_TRUE(host.load(&error)) << error;
    QWidget* editor = host.editor();
    ASSERT_NE(editor, nullptr);
    editor->show();
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        std::error_code ec;
        if (std::filesystem::file_size(o.recordPath, ec) > 44 * 100 && !ec) {
            closer.stop();
            editor->close();
        }
    });
    closer.start(20);
    EXPECT_EQ(runRecording(host, o), 0);
    EXPECT_FALSE(editor->isVisible());
    const int64_t frames = expectCompleteTake(o.recordPath, 2, 44100);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, int64_t(60) * 44100) << "stopped before its time";
}

// Runs trhost with stderr on a terminal; returns what it wrote there.
std::string runOnTerminal(std::vector<std::string> args) {
    args.insert(args.begin(), TRWRITER_HOST_PATH);
    return testing_support::runOnTerminal(args);
}

TEST(RecordProgress, AStartLineAlwaysAProgressLineOnATerminalOnly) {
    TempDir dir;
    const std::vector<std::string> common = {
        "--seconds", "0.8", "--inputs", "2", "--rate", "44100", "--block", std::to_string(kBlock)};
    auto args = [&](const std::string& file, std::vector<std::string> extra) {
        std::vector<std::string> a = {"--record", dir.file(file)};
        a.insert(a.end(), common.begin(), common.end());
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    const std::string start =
        "trhost: recording " + dir.file("t.wav") + ": 16-bit PCM WAV, 2 channels at 44100 Hz";

    const std::string terminal = runOnTerminal(args("t.wav", {"--signal", "wrap"}));
    EXPECT_NE(terminal.find(start), std::string::npos) << terminal;
    // Rewritten in place; the wrap signal's values reach 100000.75 of 32768.
    const size_t progress = terminal.find("\rtrhost: ");
    ASSERT_NE(progress, std::string::npos) << terminal;
    const std::string line =
        terminal.substr(progress + 1, terminal.find('\r', progress + 1) - progress - 1);
    EXPECT_NE(line.find("9.7    9.7 dBFS"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << "no new line per update";
    EXPECT_NE(terminal.find("recorded"), std::string::npos) << terminal;

    auto piped = testing_support::runProcess(
        [&] {
            auto a = args("p.wav", {"--fast"});
            a.insert(a.begin(), TRWRITER_HOST_PATH);
            return a;
        }(),
        {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS="});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_NE(piped.err.find("trhost: recording " + dir.file("p.wav")), std::string::npos);
    EXPECT_EQ(piped.err.find("dBFS"), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;

    const std::string quiet = runOnTerminal(args("q.wav", {"--quiet"}));
    EXPECT_EQ(quiet.find("trhost: recording"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("dBFS"), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("recorded"), std::string::npos) << quiet;
}

// WAV files with chunks where a 44-byte header has none.
std::vector<uint8_t> wavWith(int fmtExtra, bool list, uint32_t dataBytes, int64_t riffDelta,
                             int64_t dataDelta) {
    std::vector<uint8_t> b;
    auto put = [&](uint64_t v, int n) { fixtures::putLe(b, v, n); };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
    };
    tag("RIFF");
    put(0, 4);
    tag("WAVE");
    tag("fmt ");
    put(16 + fmtExtra, 4);
    put(1, 2);
    put(2, 2);
    put(8000, 4);
    put(32000, 4);
    put(4, 2);
    put(16, 2);
    for (int i = 0; i < fmtExtra; ++i) b.push_back(0);
    if (list) {
        tag("LIST");
        put(8, 4);
        tag("INFO");
        tag("abcd");
    }
    tag("data");
    put(uint64_t(int64_t(dataBytes) + dataDelta), 4);
    b.resize(b.size() + dataBytes, 0x11);
    const uint32_t riff = uint32_t(int64_t(b.size()) - 8 + riffDelta);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

TEST(RecordWavCheck, SizesFromTheFilesOwnHeader) {
    struct Case {
        const char* name;
        int fmtExtra;
        bool list;
        int64_t riffDelta, dataDelta;
        bool ok;
        int64_t dataOffset;
    } cases[] = {
        {"plain", 0, false, 0, 0, true, 44},
        {"18-byte fmt", 2, false, 0, 0, true, 46},
        {"LIST chunk", 0, true, 0, 0, true, 60},
        {"both", 2, true, 0, 0, true, 62},
        {"data size short", 2, false, 0, -4, false, 0},
        {"RIFF size short", 0, true, -4, 0, false, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("w.wav");
        const auto bytes = wavWith(c.fmtExtra, c.list, 4000, c.riffDelta, c.dataDelta);
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        int64_t offset = -1;
        const std::string problem = wavSizeProblem(path, &offset);
        EXPECT_EQ(problem.empty(), c.ok) << problem;
        if (c.ok) {
            EXPECT_EQ(offset, c.dataOffset);
        }
    }
}

// A take past 4 GiB stores its sizes as 0xFFFFFFFF ("to the end of the
// file"): that is right for a file that long and wrong for a shorter one.
TEST(RecordWavCheck, SizesPast32BitsAreStoredAsToTheEnd) {
    struct Case {
        const char* name;
        int64_t dataBytes;
        uint32_t riffField, dataField;
        bool ok;
    } cases[] = {
        {"past 4 GiB, both saturated", (int64_t(1) << 32) + 4096, 0xFFFFFFFFu, 0xFFFFFFFFu, true},
        {"past 4 GiB, data size wrapped", (int64_t(1) << 32) + 4096, 0xFFFFFFFFu, 4096, false},
        {"short, both saturated", 4096, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
        {"short, exact", 4096, 4096 + 36, 4096, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("big.wav");
        auto bytes = wavWith(0, false, 4, 0, 0);
        std::memcpy(bytes.data() + 4, &c.riffField, 4);
        std::memcpy(bytes.data() + 40, &c.dataField, 4);
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, 44, f);
        std::fclose(f);
        // Sparse: the length costs no disk.
        ASSERT_EQ(::truncate(path.c_str(), off_t(44 + c.dataBytes)), 0);
        int64_t offset = -1;
        const std::string problem = wavSizeProblem(path, &offset);
        EXPECT_EQ(problem.empty(), c.ok) << problem;
    }
}

// Appending to WAV files whose header is not 44 bytes: trhost's verdict is
// what the file's own header says.
TEST(RecordWavCheck, AppendedFilesAreJudgedByTheirOwnHeader) {
    for (auto [fmtExtra, list] : {std::pair{2, false}, std::pair{0, true}}) {
        SCOPED_TRACE(fmtExtra ? "18-byte fmt" : "LIST chunk");
        TempDir dir;
        const std::string path = dir.file("take.wav");
        const auto bytes = wavWith(fmtExtra, list, 4000, 0, 0);
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        auto r = testing_support::runProcess(
            {TRWRITER_HOST_PATH, "--record", path, "--append", "--fast", "--seconds", "0.1",
             "--rate", "8000", "--block", "256", "--inputs", "2", "--quiet"},
            {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS="});
        // The truth, read here from the chunks.
        const auto after = fixtures::readFile(path);
        const int64_t dataOffset = int64_t(bytes.size()) - 4000;
        const int64_t fed = 1024 * 2 * 2;  // 0.1 s at 8000 Hz in 256-frame blocks
        const bool whole = after.size() == bytes.size() + size_t(fed) &&
                           le32(after, 4) == after.size() - 8 &&
                           std::memcmp(after.data() + dataOffset - 8, "data", 4) == 0 &&
                           le32(after, size_t(dataOffset - 4)) == after.size() - size_t(dataOffset);
        EXPECT_TRUE(whole) << "the sizes where the file's own header has them";
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
}

}  // namespace
