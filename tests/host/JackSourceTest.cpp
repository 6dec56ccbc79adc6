// trhost --source jack against a real JACK server: a dummy-driver jackd of
// its own (a unique name, started and stopped here by its pid), a generator
// client with a counter on its ports, and trhost recording it. Skipped when
// jackd or trhost's JACK support is missing.
//
// With TRWRITER_JACK_EXTERNAL=1 the tests use the JACK server that runs
// already (JACK_DEFAULT_SERVER, or PipeWire's JACK layer, as
// scripts/jack-pipewire.sh runs them) instead of starting jackd, and skip
// the cases that must stop a server of their own; the server-going-away
// case stops the running server by TRWRITER_JACK_SERVER_PID when given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#ifdef TRHOST_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::runProcess;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;  // trhost's default block

std::string findJackd() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/sbin"}) {
        const std::string p = std::string(dir) + "/jackd";
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

// A child with stdout and stderr into a file, ended with its parent, and
// with the environment entries added.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& logPath) {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// SIGTERM, then SIGKILL when it has not ended within a few seconds.
void endChild(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The generator's counter as a 16-bit sample, from its unsigned form.
int16_t counterSample(uint32_t u) {
    return int16_t(int(u % 65536) - 32768);
}

// A dummy-driver jackd under a name of its own and the generator "gen"
// with two ports, both ended by their pids.
struct Rig {
    std::string server;
    pid_t jackd = -1, gen = -1;

    // Empty when the generator's ports run; else what went wrong. Without
    // a jackd path, on the server that runs already.
    std::string start(const std::string& jackdPath, const std::string& name,
                      const testing_support::TempDir& dir) {
#ifdef TRWRITER_JACKGEN
        server = name;
        const std::string jackdLog = dir.file(name + "-jackd.log");
        const std::string genLog = dir.file(name + "-gen.log");
        // The dummy driver runs in real time at 48 kHz in periods of one
        // trhost block (a loaded machine runs shorter periods late); -t is
        // the client time-out in ms.
        if (!jackdPath.empty())
            jackd = spawn({jackdPath, "-n", name, "-t", "2000", "-d", "dummy", "-r",
                           std::to_string(kRate), "-p", std::to_string(kBlock)},
                          {"JACK_NO_AUDIO_RESERVATION=1"}, jackdLog);
        gen = spawn({TRWRITER_JACKGEN, "gen", "2"},
                    {"JACK_DEFAULT_SERVER=" + name, "JACK_NO_START_SERVER=1"}, genLog);
        for (int i = 0; i < 100; ++i) {
            if (readText(genLog).find("ready") != std::string::npos) return {};
            if (waitpid(gen, nullptr, WNOHANG) == gen) {
                gen = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "the generator did not start: " + readText(genLog) +
               (jackdPath.empty() ? "" : "\njackd: " + readText(jackdLog));
#else
        return "no generator";
#endif
    }
    void stopServer() {
        endChild(jackd);
        jackd = -1;
    }
    // A server stopped under its clients leaves its entry in JACK's registry
    // of servers (8 for the whole machine), which only a server of the same
    // name takes back: after such a stop the name is started once more and
    // stopped with no client left, so that runs of the test do not use up
    // the machine's servers.
    void freeName(const std::string& jackdPath, const testing_support::TempDir& dir) {
        endChild(gen);
        gen = -1;
        stopServer();
        start(jackdPath, server, dir);
        endChild(gen);
        gen = -1;
        stopServer();
    }
    ~Rig() {
        endChild(gen);
        stopServer();
    }
};

class JackSource : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#if !defined(TRHOST_HAVE_JACK) || !defined(TRWRITER_JACKGEN)
        skipWhy_ = "trhost is built without JACK support (libjack-jackd2-dev missing)";
        return;
#else
        if (external()) {
            dir_ = new testing_support::TempDir;
            rig_ = new Rig;
            const char* name = std::getenv("JACK_DEFAULT_SERVER");
            server_ = name && *name ? name : "default";
            failWhy_ = rig_->start("", server_, *dir_);
            return;
        }
        jackd_ = findJackd();
        if (jackd_.empty()) {
            skipWhy_ = "jackd is not installed (jackd2)";
            return;
        }
        dir_ = new testing_support::TempDir;
        rig_ = new Rig;
        server_ = "trw_test_" + std::to_string(getpid());
        failWhy_ = rig_->start(jackd_, server_, *dir_);
#endif
    }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!skipWhy_.empty()) GTEST_SKIP() << skipWhy_;
        ASSERT_TRUE(failWhy_.empty()) << failWhy_;
    }
    // TRWRITER_JACK_EXTERNAL=1: the server that runs already.
    static bool external() {
        const char* e = std::getenv("TRWRITER_JACK_EXTERNAL");
        return e && std::string(e) == "1";
    }
    static testing_support::ProcessResult trhost(std::vector<std::string> args,
                                                 const std::string& server) {
        args.insert(args.begin(), TRWRITER_HOST_PATH);
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen",
                                        "TRWRITER_ANSWERS=", "JACK_DEFAULT_SERVER=" + server,
                                        "JACK_NO_START_SERVER=1"};
        // PipeWire's JACK layer finds its server by PipeWire's name for it.
        if (external() && server != server_) env.push_back("PIPEWIRE_REMOTE=" + server);
        return runProcess(args, env, 30);
    }

    static inline std::string skipWhy_, failWhy_, server_, jackd_;
    static inline testing_support::TempDir* dir_ = nullptr;
    static inline Rig* rig_ = nullptr;
};

// Where the take differs from the generator's counter, or empty when it
// holds it sample for sample from within its first block on.
std::string counterProblem(const std::string& path, int64_t frames) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return std::string("libsndfile: ") + sf_strerror(nullptr);
    std::vector<short> s(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_short(f, s.data(), info.frames);
    sf_close(f);
    if (info.channels != 2 || info.samplerate != kRate || info.frames != frames || got != frames)
        return "the file holds " + std::to_string(info.frames) + " frames of " +
               std::to_string(info.channels) + " channels at " + std::to_string(info.samplerate) +
               " Hz";
    // The take begins where the connections took effect, by the end of the
    // first block: the first frame where both channels hold the counter
    // (channel 1 runs 20000 ahead of channel 0).
    auto unsignedAt = [&](int64_t k, int c) { return uint32_t(s[size_t(k * 2 + c)] + 32768); };
    int64_t first = -1;
    for (int64_t k = 0; k <= kBlock && first < 0; ++k)
        if (s[size_t(k * 2)] != 0 && s[size_t(k * 2 + 1)] != 0 &&
            (unsignedAt(k, 0) + 20000) % 65536 == unsignedAt(k, 1))
            first = k;
    if (first < 0) return "no counter in the first block";
    const uint32_t start = unsignedAt(first, 0);
    for (int64_t k = first; k < frames; ++k)
        for (int c = 0; c < 2; ++c) {
            const int16_t want = counterSample(start + uint32_t(k - first) + 20000 * uint32_t(c));
            if (s[size_t(k * 2 + c)] != want)
                return "frame " + std::to_string(k) + " channel " + std::to_string(c) + " holds " +
                       std::to_string(s[size_t(k * 2 + c)]) + ", the counter " +
                       std::to_string(want);
        }
    return {};
}

TEST_F(JackSource, RecordsTheGeneratorSampleForSampleWithoutOverruns) {
    // 2 s in whole blocks.
    const int64_t frames = (2 * kRate + kBlock - 1) / kBlock * kBlock;
    // A cycle the server itself runs late (an xrun, on a loaded machine)
    // loses a period before trhost sees it; trhost says so, and only then
    // is the take tried again.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const std::string path = dir_->file("jack.wav");
        auto r = trhost({"--record", path, "--source", "jack", "--connect", "gen:out_1,gen:out_2",
                         "--seconds", "2"},
                        server_);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("2 channels at 48000 Hz, 2.01 s from JACK"), std::string::npos)
            << r.err;
        ASSERT_NE(r.err.find("trhost: recorded " + std::to_string(frames) +
                             " frames of 2 channels into " + path + ", 0 overruns"),
                  std::string::npos)
            << r.err;
        const std::string problem = counterProblem(path, frames);
        if (problem.empty()) return;
        ASSERT_NE(r.err.find(" JACK xruns"), std::string::npos)
            << problem << ", and the server reported no late cycle\n"
            << r.err;
        std::fprintf(stderr, "the JACK server ran late (%s); once more\n", problem.c_str());
    }
    FAIL() << "the JACK server ran late in every attempt";
}

TEST_F(JackSource, RefusesInOneLine) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool otherServer;
        int exitCode;
        std::string says;
    } cases[] = {
        {"a port that does not exist",
         {"--connect", "gen:out_1,gen:nope"},
         false,
         1,
         "trhost: no JACK port named \"gen:nope\""},
        {"an input port",
         {"--connect", "gen:out_1,system:playback_1"},
         false,
         1,
         "trhost: the JACK port \"system:playback_1\" is an input"},
        {"no server", {"--connect", "gen:out_1"}, true, 1, "trhost: no JACK server \""},
        {"a conflicting rate",
         {"--rate", "44100"},
         false,
         2,
         "trhost: --rate 44100 conflicts with the JACK server, which runs at 48000 Hz"},
        {"more ports than inputs",
         {"--inputs", "1", "--connect", "gen:out_1,gen:out_2"},
         false,
         2,
         "trhost: --connect names 2 ports for 1 inputs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_->file("refused.wav");
        std::vector<std::string> args = {"--record", path, "--source", "jack", "--seconds", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = trhost(args, c.otherServer ? server_ + "_none" : server_);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is created";
    }
}

#ifdef TRHOST_HAVE_ALSA
// trhost recording from ALSA's jack plugin on the test's server (a device
// of the test's own ALSA configuration, capture_ports P1, P2, ...); exit
// code 77 when libasound2-plugins is missing.
testing_support::ProcessResult alsaTrhost(const testing_support::TempDir& dir,
                                          const std::string& server,
                                          const std::vector<std::string>& ports,
                                          std::vector<std::string> args) {
    const std::string conf = dir.file("asound.conf");
    {
        std::ofstream out(conf);
        out << "pcm.trw_jack {\n    type jack\n    capture_ports {\n";
        for (size_t i = 0; i < ports.size(); ++i)
            out << "        " << i << " \"" << ports[i] << "\"\n";
        out << "    }\n}\n";
    }
    args.insert(args.begin(), {TRWRITER_HOST_PATH, "--source", "alsa:trw_jack"});
    auto r =
        runProcess(args,
                   {"QT_QPA_PLATFORM=offscreen",
                    "TRWRITER_ANSWERS=", "JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1",
                    "ALSA_CONFIG_PATH=" + std::string(snd_config_topdir()) + "/alsa.conf:" + conf},
                   30);
    // Opening is ALSA's alone: it fails only for want of the plugin.
    if (r.err.rfind("trhost: cannot open the ALSA device \"trw_jack\"", 0) == 0) r.exitCode = 77;
    return r;
}
#endif

// A device of the server's pace: the capture thread waits on the device as
// on a sound card's, and the take holds the generator's counter.
TEST_F(JackSource, AnAlsaDeviceAtTheServersPaceRecordsSampleForSample) {
#ifndef TRHOST_HAVE_ALSA
    GTEST_SKIP() << "trhost is built without ALSA support";
#else
    const int64_t frames = (kRate + kBlock - 1) / kBlock * kBlock;  // 1 s in whole blocks
    // The server running late loses frames before ALSA's plugin sees them,
    // unreported: only then is the take tried again.
    std::string problem;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const std::string path = dir_->file("alsa.wav");
        auto r = alsaTrhost(*dir_, server_, {"gen:out_1", "gen:out_2"},
                            {"--record", path, "--rate", std::to_string(kRate), "--seconds", "1"});
        if (r.exitCode == 77) GTEST_SKIP() << "no ALSA jack plugin (libasound2-plugins): " << r.err;
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_NE(r.err.find("trhost: recorded " + std::to_string(frames) +
                             " frames of 2 channels into " + path + ", 0 overruns\n"),
                  std::string::npos)
            << r.err;
        problem = counterProblem(path, frames);
        if (problem.empty()) return;
        std::fprintf(stderr, "the take through ALSA differs (%s); once more\n", problem.c_str());
    }
    FAIL() << problem;
#endif
}

// A device whose rate is not the host's is refused, naming the rate it
// offers: ALSA's jack plugin runs at the server's rate alone, as a sound
// card's own device does (ALSA's software devices take every rate).
TEST_F(JackSource, AnAlsaDeviceOfAnotherRateIsRefusedNamingItsRate) {
#ifndef TRHOST_HAVE_ALSA
    GTEST_SKIP() << "trhost is built without ALSA support";
#else
    const std::string path = dir_->file("refused-alsa.wav");
    auto r = alsaTrhost(*dir_, server_, {"gen:out_1"},
                        {"--record", path, "--inputs", "1", "--rate", "44100", "--seconds", "1"});
    if (r.exitCode == 77) GTEST_SKIP() << "no ALSA jack plugin (libasound2-plugins): " << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err,
              "trhost: the ALSA device \"trw_jack\" cannot record at 44100 Hz; it offers 48000 "
              "Hz (--rate sets the rate)\n");
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is created";
#endif
}

// The server going away ends the take: trhost does not hang, keeps a
// whole file and says why.
TEST_F(JackSource, AServerGoingAwayEndsTheTakeWhole) {
    // The running server is stopped only when whoever started it says so.
    pid_t externalServer = -1;
    if (external()) {
        const char* pid = std::getenv("TRWRITER_JACK_SERVER_PID");
        if (pid) externalServer = pid_t(std::atol(pid));
        if (externalServer <= 0)
            GTEST_SKIP() << "TRWRITER_JACK_EXTERNAL=1 without TRWRITER_JACK_SERVER_PID: the "
                            "running server is not stopped";
    }
    Rig own;
    const std::string name = external() ? server_ : server_ + "_end";
    if (!external()) ASSERT_EQ(own.start(jackd_, name, *dir_), "");
    const std::string path = dir_->file("ended.wav");
    testing_support::ProcessResult r;
    std::thread recording([&] {
        r = trhost({"--record", path, "--source", "jack", "--connect", "gen:out_1"}, name);
    });
    for (int i = 0; i < 100; ++i) {
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) > 44 + 2 * 4096 && !ec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (external())
        kill(externalServer, SIGTERM);
    else
        own.stopServer();
    recording.join();
    if (!external()) own.freeName(jackd_, *dir_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("from JACK until stopped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("trhost: stopped by the JACK server shutting down after"),
              std::string::npos)
        << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_close(f);
    EXPECT_GT(info.frames, 4096);
    EXPECT_NE(
        r.err.find("trhost: recorded " + std::to_string(info.frames) + " frames of 1 channels"),
        std::string::npos)
        << r.err;
}

}  // namespace
