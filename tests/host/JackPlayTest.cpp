// trhost --play through JACK: a dummy-driver jackd of this test's own (a
// unique name, started and stopped by its pid), a capture client of the
// test's own with two input ports that trhost's out_1 and out_2 are
// connected to, and what it captured compared with the file. Skipped when
// jackd or trhost's JACK support is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#ifdef TRHOST_HAVE_JACK
#include <jack/jack.h>
#endif

#include "abi/EditorMessages.h"
#include "host/Playback.h"
#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::runProcess;
using testing_support::TempDir;

#ifdef TRHOST_HAVE_JACK
namespace {

constexpr int kRate = 48000;
// Periods long enough that a loaded machine (or a sanitizer) keeps up:
// a cycle the server skips loses its frames for every client.
constexpr int kPeriod = 1024;

std::string findJackd() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/sbin"}) {
        const std::string p = std::string(dir) + "/jackd";
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& logPath) {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        putenv(const_cast<char*>("JACK_NO_AUDIO_RESERVATION=1"));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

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

void quiet(const char*) {}

// The capture client "cap": in_1 and in_2 into buffers sized once.
struct Capture {
    jack_client_t* client = nullptr;
    jack_port_t* ports[2] = {nullptr, nullptr};
    std::vector<float> frames;  // interleaved
    std::atomic<size_t> count{0};
    std::atomic<int> xruns{0};  // xruns the server reported

    bool open(const std::string& server, size_t capacity) {
        jack_set_error_function(quiet);
        jack_set_info_function(quiet);
        frames.assign(capacity * 2, 0.0f);
        jack_status_t status{};
        for (int i = 0; i < 100 && !client; ++i) {
            client = jack_client_open("cap", jack_options_t(JackNoStartServer | JackServerName),
                                      &status, server.c_str());
            if (!client) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!client) return false;
        ports[0] = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports[1] = jack_port_register(client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, &Capture::onProcess, this);
        jack_set_xrun_callback(
            client,
            [](void* arg) {
                static_cast<Capture*>(arg)->xruns.fetch_add(1);
                return 0;
            },
            this);
        return jack_activate(client) == 0;
    }
    static int onProcess(jack_nframes_t n, void* arg) {
        auto* self = static_cast<Capture*>(arg);
        const float* a = static_cast<const float*>(jack_port_get_buffer(self->ports[0], n));
        const float* b = static_cast<const float*>(jack_port_get_buffer(self->ports[1], n));
        // Acquire: a run played again starts the count at 0 from the main
        // thread, after it read what the last run left.
        size_t at = self->count.load(std::memory_order_acquire);
        for (jack_nframes_t j = 0; j < n && at < self->frames.size() / 2; ++j, ++at) {
            self->frames[2 * at] = a[j];
            self->frames[2 * at + 1] = b[j];
        }
        self->count.store(at, std::memory_order_release);
        return 0;
    }
    void close() {
        if (client) {
            jack_deactivate(client);
            jack_client_close(client);
        }
        client = nullptr;
    }
    ~Capture() { close(); }
};

class JackPlay : public ::testing::Test {
protected:
    void SetUp() override {
        jackd_ = findJackd();
        if (jackd_.empty()) GTEST_SKIP() << "jackd is not installed (jackd2)";
        server_ = "trw_play_" + std::to_string(getpid());
        runtime_ = dir_.file("runtime");
        mkdir(runtime_.c_str(), 0700);
        pid_ = spawn({jackd_, "-n", server_, "-t", "2000", "-d", "dummy", "-r",
                      std::to_string(kRate), "-p", std::to_string(kPeriod)},
                     dir_.file("jackd.log"));
    }
    void TearDown() override {
        capture_.close();
        endChild(pid_);
    }
    testing_support::ProcessResult trhost(std::vector<std::string> args) {
        args.insert(args.begin(), TRWRITER_HOST_PATH);
        return runProcess(
            args,
            {"QT_QPA_PLATFORM=offscreen", "TRWRITER_ANSWERS=", "XDG_RUNTIME_DIR=" + runtime_,
             "XDG_CONFIG_HOME=" + dir_.path().string(), "XDG_CACHE_HOME=" + dir_.path().string(),
             "JACK_DEFAULT_SERVER=" + server_, "JACK_NO_START_SERVER=1"},
            60);
    }
    // The captured frames as 16-bit values, from the first frame that is not
    // silent on.
    std::vector<std::vector<long>> heard() {
        const size_t n = capture_.count.load(std::memory_order_acquire);
        std::vector<std::vector<long>> out;
        bool started = false;
        for (size_t k = 0; k < n; ++k) {
            const float a = capture_.frames[2 * k], b = capture_.frames[2 * k + 1];
            started = started || a != 0 || b != 0;
            if (started) out.push_back({std::lrint(a * 32768.0), std::lrint(b * 32768.0)});
        }
        return out;
    }
    TempDir dir_;
    std::string jackd_, server_, runtime_;
    pid_t pid_ = -1;
    Capture capture_;
};

int16_t sample(int c, int k) {
    // Never 0: the first frame heard marks the play's start.
    return int16_t((k * 53 + c * 9000) % 30000 + 100) * (c ? -1 : 1);
}

TEST_F(JackPlay, ACaptureClientGetsExactlyTheSelectionsSamples) {
    ASSERT_TRUE(capture_.open(server_, size_t(kRate) * 20)) << "no JACK server " << server_;
    const std::string wav = dir_.file("take.wav");
    fixtures::writeWav16(wav, 2, kRate, 30000, sample);
    const auto r = trhost(
        {"--open", wav, "--select", "2000:21999", "--play", "--play-connect", "cap:in_1,cap:in_2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("through JACK (cap:in_1, cap:in_2); 0 underruns"), std::string::npos)
        << r.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::vector<long>> got = heard();
    ASSERT_GE(got.size(), 20000u);
    // The server reports an xrun when clients come and go too; one that
    // lost a cycle would show as a frame missing below.
    const int xruns = capture_.xruns.load();
    for (int k = 0; k < 20000; ++k)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(got[size_t(k)][size_t(c)], sample(c, 2000 + k))
                << "frame " << k << " channel " << c << " (" << xruns << " xruns)";
    for (size_t k = 20000; k < got.size(); ++k)
        ASSERT_EQ(got[k], (std::vector<long>{0, 0})) << "frame " << k;
}

// A file at 44.1 kHz on the server's 48 kHz: as long as it lasts there,
// within one period.
TEST_F(JackPlay, AnotherRatePlaysForTheRightLength) {
    ASSERT_TRUE(capture_.open(server_, size_t(kRate) * 20)) << "no JACK server " << server_;
    const std::string wav = dir_.file("tone.wav");
    constexpr int kFrames = 44100;
    fixtures::writeWav16(wav, 2, 44100, kFrames, [](int, int k) {
        return int16_t(std::lrint(9000 + 4000 * std::sin(2 * M_PI * 440.0 * k / 44100)));
    });
    // A cycle the server dropped on a loaded machine (an xrun) is missing
    // from what the capture heard, and says nothing of the play's length:
    // such a run is played again, up to three times.
    size_t last = 0;
    int xruns = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        capture_.count.store(0, std::memory_order_release);
        capture_.xruns.store(0);
        const auto r = trhost({"--open", wav, "--play", "--play-connect", "cap:in_1,cap:in_2"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::vector<std::vector<long>> got = heard();
        last = got.size();
        while (last > 0 && got[last - 1][0] == 0) --last;
        xruns = capture_.xruns.load();
        if (xruns == 0) break;
    }
    EXPECT_NEAR(double(last), double(kFrames) * kRate / 44100, kPeriod) << xruns << " xruns";
}

// No --play-connect: out_1 and out_2 go to the first system playback
// ports; a port that is not there is refused in one line.
TEST_F(JackPlay, PortsByDefaultAndPortsThatAreNotThere) {
    ASSERT_TRUE(capture_.open(server_, 16)) << "no JACK server " << server_;
    const std::string wav = dir_.file("take.wav");
    fixtures::writeWav16(wav, 2, kRate, 4800, sample);
    auto r = trhost({"--open", wav, "--play"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("through JACK (system:playback_1, system:playback_2)"), std::string::npos)
        << r.err;
    r = trhost({"--open", wav, "--play", "--play-connect", "cap:nothing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no JACK port named \"cap:nothing\""), std::string::npos) << r.err;
}

// Two plays in a row through one Playback: the second goes through the
// client the first left connected, and both are heard whole.
TEST_F(JackPlay, APlayAfterAPlayIsHeardWholeThroughTheClientKeptReady) {
#if defined(__SANITIZE_THREAD__)
    // Two JACK clients in one process share port buffers, which libjack
    // orders with futexes of its own that ThreadSanitizer does not see.
    // trhost's own plays (the tests above) take the same path under it.
    GTEST_SKIP() << "the player and the capture client in one process";
#endif
    ASSERT_TRUE(capture_.open(server_, size_t(kRate) * 20)) << "no JACK server " << server_;
    testing_support::ScopedEnv server("JACK_DEFAULT_SERVER", server_);
    testing_support::ScopedEnv noStart("JACK_NO_START_SERVER", "1");
    const std::string wav = dir_.file("take.wav");
    fixtures::writeWav16(wav, 2, kRate, 30000, sample);
    PlaybackOptions o;
    o.output.connect = {"cap:in_1", "cap:in_2"};
    Playback playback(o);
    const PlaySpec spec{wav, 1, 2, kRate, editor_messages::kSampleI16, 44, 30000};
    for (int play = 0; play < 2; ++play) {
        std::string error;
        ASSERT_TRUE(playback.play(nullptr, spec, 5000, 9999, &error)) << error;
        ASSERT_TRUE(testing_support::pumpUntil([&] { return !playback.playing(); }));
        EXPECT_EQ(playback.underruns(), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The two plays, each whole, with silence between them.
    const std::vector<std::vector<long>> got = heard();
    std::vector<size_t> starts;
    for (size_t k = 0; k < got.size(); ++k)
        if (got[k][0] == sample(0, 5000) && (k == 0 || got[k - 1][0] == 0)) starts.push_back(k);
    ASSERT_EQ(starts.size(), 2u);
    for (size_t at : starts)
        for (int k = 0; k < 5000; ++k)
            ASSERT_EQ(got[at + size_t(k)][1], sample(1, 5000 + k)) << "frame " << k;
}

}  // namespace
#endif
