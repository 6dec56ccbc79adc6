// How soon the first sound leaves the device after a play is asked for,
// on a 1 GiB file: a dummy-driver JACK server of the bench's own, a
// capture client standing for the device's wire, and a play from the
// middle of the file (the JACK output connected while the disk reader
// primes its ring, as trhost's play does). The time
// counts from the request to the capture of the first sample, plus the
// system playback ports' latency (the dummy driver's periods); the
// reference is one period of the server. Skipped without jackd.
#ifndef TRHOST_HAVE_JACK
#include <cstdio>
int main() {
    std::printf("skipped: trhost is built without JACK\n");
    return 0;
}
#else
#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "abi/EditorMessages.h"
#include "bench/BenchSupport.h"
#include "host/PlayOutput.h"
#include "host/Player.h"
#include "recording/SampleFormat.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kPeriod = 256;
constexpr int64_t kFileBytes = int64_t(1) << 30;
constexpr int kChannels = 2;

void quiet(const char*) {}

std::atomic<int64_t> gFirstHeardNs{0};
std::atomic<bool> gListening{false};
jack_port_t* gPorts[2];

int onCapture(jack_nframes_t n, void*) {
    const auto* a = static_cast<const float*>(jack_port_get_buffer(gPorts[0], n));
    if (!gListening.load() || gFirstHeardNs.load() != 0) return 0;
    for (jack_nframes_t j = 0; j < n; ++j)
        if (a[j] != 0) {
            // The sample's place in the period counts too.
            const int64_t now = Clock::now().time_since_epoch().count();
            gFirstHeardNs.store(now + int64_t(j) * 1000000000 / kRate);
            break;
        }
    return 0;
}

}  // namespace

int main() {
    std::string jackd;
    for (const char* d : {"/usr/bin/jackd", "/usr/local/bin/jackd"})
        if (access(d, X_OK) == 0) jackd = d;
    if (jackd.empty()) {
        std::printf("skipped: jackd is not installed\n");
        return 0;
    }
    const fs::path& dir = bench_support::benchDir("playstart");
    const std::string server = "trw_bench_" + std::to_string(getpid());
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        execl(jackd.c_str(), jackd.c_str(), "-n", server.c_str(), "-d", "dummy", "-r",
              std::to_string(kRate).c_str(), "-p", std::to_string(kPeriod).c_str(), nullptr);
        _exit(127);
    }
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_client_t* cap = nullptr;
    for (int i = 0; i < 100 && !cap; ++i) {
        jack_status_t status{};
        cap = jack_client_open("cap", JackNoStartServer, &status);
        if (!cap) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int rc = 0;
    if (!cap) {
        std::printf("skipped: the JACK server %s did not start\n", server.c_str());
        rc = 0;
    } else {
        gPorts[0] = jack_port_register(cap, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        gPorts[1] = jack_port_register(cap, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(cap, onCapture, nullptr);
        jack_activate(cap);
        jack_latency_range_t system{};
        if (jack_port_t* p = jack_port_by_name(cap, "system:playback_1"))
            jack_port_get_latency_range(p, JackPlaybackLatency, &system);
        // 1 GiB of 16-bit stereo frames: a second of sound in its middle,
        // the rest sparse.
        const std::string path = (dir / "big.wav").string();
        const int64_t frames = (kFileBytes - 44) / (2 * kChannels);
        const int64_t middle = frames / 2;
        {
            FILE* f = std::fopen(path.c_str(), "wb");
            std::vector<int16_t> second(size_t(kRate) * kChannels, 1000);
            if (!f || ::ftruncate(fileno(f), off_t(kFileBytes)) != 0 ||
                std::fseek(f, long(44 + middle * 2 * kChannels), SEEK_SET) != 0 ||
                std::fwrite(second.data(), 2, second.size(), f) != second.size()) {
                std::printf("cannot write %s\n", path.c_str());
                return 1;
            }
            std::fclose(f);
        }
        PlaySpec spec{path, 1, kChannels, kRate, editor_messages::kSampleI16, 44, frames};
        // keep: the device stays ready between plays, as trhost keeps it
        // after its first play; else each play opens the client anew.
        auto plays = [&](bool keep, std::vector<double>* ms) {
            std::unique_ptr<PlayOutput> kept;
            for (int run = 0; run < 15; ++run) {
                // The page cache would hide the disk: the file is dropped
                // from it before each run (a request; it holds no dirty
                // pages).
                if (const int fd = open(path.c_str(), O_RDONLY); fd >= 0) {
                    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                    close(fd);
                }
                gFirstHeardNs = 0;
                gListening = true;
                const auto t0 = Clock::now();
                std::string error;
                PlayOutputOptions o;
                o.connect = {"cap:in_1", "cap:in_2"};
                std::unique_ptr<PlayOutput> out =
                    kept ? std::move(kept) : openPlayOutput(o, kChannels, kRate, &error);
                Player player;
                if (!out || !out->connect(&error) ||
                    !player.prepare({spec, {}, middle, middle + kRate - 1, false}, out->channels(),
                                    out->rate(), &error) ||
                    !out->start(&player, &error)) {
                    std::printf("the play did not start: %s\n", error.c_str());
                    return false;
                }
                const auto until = Clock::now() + std::chrono::seconds(2);
                while (gFirstHeardNs.load() == 0 && Clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                gListening = false;
                if (keep && out->detach())
                    kept = std::move(out);
                else
                    out->stop();
                player.stop();
                if (gFirstHeardNs.load() == 0) {
                    std::printf("no sound came within 2 s\n");
                    return false;
                }
                const double heard =
                    double(gFirstHeardNs.load() - t0.time_since_epoch().count()) / 1e6;
                ms->push_back(heard + double(system.max) * 1000.0 / kRate);
            }
            std::sort(ms->begin(), ms->end());
            return true;
        };
        std::vector<double> cold, warm;
        if (!plays(false, &cold) || !plays(true, &warm)) rc = 1;
        if (rc == 0) {
            const double period = 1000.0 * kPeriod / kRate;
            std::printf(
                "first sound leaving the device after a play is asked for, 1 GiB file, JACK "
                "dummy server at %d Hz, %d-frame periods (%.2f ms), %u frames of playback "
                "latency (aim: 50 ms at most):\n"
                "  the first play (the client opened and connected): median %.1f ms, worst "
                "%.1f ms of %zu\n"
                "  the plays after it (the client kept ready): median %.1f ms, worst %.1f ms "
                "of %zu, %.1f periods\n",
                kRate, kPeriod, period, system.max, cold[cold.size() / 2], cold.back(), cold.size(),
                warm[warm.size() / 2], warm.back(), warm.size(), warm[warm.size() / 2] / period);
        }
        jack_deactivate(cap);
        jack_client_close(cap);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}
#endif
