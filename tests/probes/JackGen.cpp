// A JACK client for the tests: output ports out_1..out_N carrying a counter
// that every stored 16-bit sample can be checked against. Port c (from 0)
// at the client's frame k carries ((k + 20000 c) mod 65536 - 32768) / 32768,
// exact in a float and exactly that 16-bit integer once scaled by 32768.
//
//   trw_jackgen NAME CHANNELS
// Waits up to 10 s for the server (JACK_DEFAULT_SERVER), prints "ready"
// once its ports run, and ends cleanly on SIGTERM or SIGINT.
#include <jack/jack.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<jack_port_t*> ports;
uint64_t frame = 0;  // the process callback's alone

int process(jack_nframes_t n, void*) {
    for (size_t c = 0; c < ports.size(); ++c) {
        auto* out = static_cast<float*>(jack_port_get_buffer(ports[c], n));
        for (jack_nframes_t j = 0; j < n; ++j) {
            const uint64_t k = frame + j + 20000 * c;
            out[j] = float(int(k % 65536) - 32768) / 32768.0f;
        }
    }
    frame += n;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: trw_jackgen NAME CHANNELS\n");
        return 2;
    }
    const int channels = std::atoi(argv[2]);
    if (channels < 1 || channels > 64) return 2;
    // JACK's threads inherit the mask: only sigwait below sees the signals.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    jack_client_t* client = nullptr;
    for (int i = 0; i < 100 && !client; ++i) {
        jack_status_t status{};
        client = jack_client_open(argv[1], jack_options_t(JackNoStartServer | JackUseExactName),
                                  &status);
        if (!client) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!client) {
        std::fprintf(stderr, "trw_jackgen: no JACK server\n");
        return 1;
    }
    for (int c = 0; c < channels; ++c) {
        const std::string name = "out_" + std::to_string(c + 1);
        jack_port_t* p =
            jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!p) return 1;
        ports.push_back(p);
    }
    jack_set_process_callback(client, process, nullptr);
    if (jack_activate(client) != 0) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stops, &signal);
    jack_deactivate(client);
    jack_client_close(client);
    return 0;
}
