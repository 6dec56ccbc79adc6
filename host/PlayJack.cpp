// The player's JACK output: a client with ports out_1 ... whose process
// callback copies a period out of the player's ring.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/PlayOutput.h"
#include "host/Player.h"

namespace {

// Takes the place of JACK's own printing of errors and notices; failures are told through the
// callers' error strings.
void quiet(const char*) {}

// The name follows the client library's rule for a client opened without one: JACK_DEFAULT_SERVER,
// or "default" when that is unset or empty.
std::string serverWords() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return std::string("JACK server \"") + (name && *name ? name : "default") + "\"";
}

// open() chooses the targets and registers the ports, connect() activates the client and wires
// them, and start() hands the player to the process callback through player_. What both threads
// change or watch is atomic. ports_ and the size of buffers_ are plain because they are settled
// before activation and stay as they are while the callback runs.
class JackOutput : public PlayOutput {
public:
    ~JackOutput() override {
        // The callback has this object as its argument, so it must have ended before the members
        // go. A client left by an open() that failed halfway is closed here too.
        stop();
        if (client_ && !shutdown_.load()) jack_client_close(client_);
    }

    bool open(const std::vector<std::string>& connect, int channels, std::string* error,
              bool* noServer) {
        jack_set_error_function(quiet);
        jack_set_info_function(quiet);
        jack_status_t status{};
        // JackNoStartServer keeps the library from launching a server. The status then tells an
        // absent server from one that refused the client, and openPlayOutput goes on to ALSA only
        // for the first.
        client_ = jack_client_open("trhost", JackNoStartServer, &status);
        if (!client_) {
            *noServer = (status & JackServerFailed) != 0;
            *error = *noServer ? "no " + serverWords() + " is running"
                               : "the " + serverWords() + " did not take the client trhost";
            return false;
        }
        rate_ = int(jack_get_sample_rate(client_));
        if (!connect.empty()) {
            for (const std::string& name : connect) {
                jack_port_t* p = jack_port_by_name(client_, name.c_str());
                if (!p) {
                    *error = "no JACK port named \"" + name + "\" (jack_lsp lists the ports)";
                    return false;
                }
                // JACK names directions from the port's side: a playback port takes sound in, so
                // it is an input.
                if (!(jack_port_flags(p) & JackPortIsInput)) {
                    *error = "the JACK port \"" + name +
                             "\" is an output; --play-connect takes input ports";
                    return false;
                }
            }
            targets_ = connect;
        } else if (const char** found = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                       JackPortIsPhysical | JackPortIsInput)) {
            // As many of the first playback ports as channels are played
            // (two for one channel, heard on both sides).
            const size_t want = size_t(channels == 1 ? 2 : std::min(channels, 8));
            // The list ends with a null entry and may be shorter than want. The names are copied
            // into targets_ before jack_free releases the list.
            for (size_t i = 0; found[i] && targets_.size() < want; ++i)
                targets_.push_back(found[i]);
            jack_free(found);
        }
        // The targets set the port count, not the file: one channel with two playback ports gives
        // two ports. With no target the channel count is used, held to 1 to 8, and the ports stay
        // unconnected.
        const int ports =
            targets_.empty() ? std::min(std::max(channels, 1), 8) : int(targets_.size());
        for (int i = 0; i < ports; ++i) {
            const std::string name = "out_" + std::to_string(i + 1);
            jack_port_t* p = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                JackPortIsOutput, 0);
            if (!p) {
                *error = "cannot make the JACK port trhost:" + name;
                return false;
            }
            ports_.push_back(p);
        }
        // Sized here so that the callback only fills in pointers and does not allocate on the
        // realtime thread.
        buffers_.assign(ports_.size(), nullptr);
        return true;
    }

    int channels() const override { return int(ports_.size()); }
    int rate() const override { return rate_; }

    bool connect(std::string* error) override {
        if (active_) return true;
        // JACK takes callbacks only while the client is inactive, so they are set before
        // jack_activate.
        jack_set_process_callback(client_, &JackOutput::onProcess, this);
        jack_on_shutdown(client_, &JackOutput::onShutdown, this);
        jack_set_xrun_callback(client_, &JackOutput::onXrun, this);
        if (jack_activate(client_) != 0) {
            *error = "the " + serverWords() + " did not activate the client trhost";
            return false;
        }
        active_ = true;
        // Ports can be connected only once the client is active. EEXIST means the connection is
        // already there, which is as good as having made it.
        for (size_t i = 0; i < targets_.size() && i < ports_.size(); ++i) {
            const int rc = jack_connect(client_, jack_port_name(ports_[i]), targets_[i].c_str());
            if (rc != 0 && rc != EEXIST) {
                *error = std::string("cannot connect ") + jack_port_name(ports_[i]) + " to \"" +
                         targets_[i] + "\"";
                return false;
            }
        }
        // The play starts once the connections are in the graph: a cycle
        // that ran before would play its frames into ports nobody hears.
        armAt_.store(cycles_.load() + 2);
        // The latency depends on what the ports are connected to, so it is asked for after the
        // connections. The longest path is taken and one period added: 1024 + 1024 gives 2048
        // frames.
        jack_latency_range_t range{};
        jack_port_get_latency_range(ports_[0], JackPlaybackLatency, &range);
        latency_.store(int64_t(range.max) + int64_t(jack_get_buffer_size(client_)));
        return true;
    }

    bool start(Player* player, std::string* error) override {
        if (shutdown_.load()) {
            *error = "the " + serverWords() + " has shut down";
            return false;
        }
        if (!connect(error)) return false;
        // The tail is cleared before the player is published: a callback that sees the new player
        // also sees the zero, and does not count the last play's silence.
        tail_.store(0);
        player_.store(player, std::memory_order_release);
        return true;
    }

    bool detach() override {
        player_.store(nullptr, std::memory_order_seq_cst);
        // The player may go once no cycle uses it: a cycle that took it
        // before the store was running then, and has ended once two more
        // cycles have; each counts its end last, after its use of the
        // player, which the acquire here then follows.
        const int64_t seen = ended_.load(std::memory_order_acquire);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        // With periods of 1024 frames at 48000 Hz two cycles take about 43 ms. The time limit
        // covers a server that has stopped running cycles.
        while (active_ && !shutdown_.load() && ended_.load(std::memory_order_acquire) < seen + 2 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The loop also ends on a timeout or a shutdown, so the count is looked at again. Without
        // the two cycles, deactivating is what ends the callback's use of the player.
        if (!active_ || shutdown_.load() || ended_.load(std::memory_order_acquire) < seen + 2) {
            stop();
            return false;
        }
        return true;
    }

    void stop() override {
        if (active_ && !shutdown_.load()) jack_deactivate(client_);
        active_ = false;
    }

    int64_t heardFrames() const override {
        Player* player = player_.load();
        if (!player) return 0;
        const int64_t since =
            active_ && !shutdown_.load() ? int64_t(jack_frames_since_cycle_start(client_)) : 0;
        // Frames rendered, less those still on the way, plus the time since this cycle began:
        // 48000 - 2048 + 300 is 46252. Early in a play the latency is the larger part, hence the
        // floor at 0.
        return std::max<int64_t>(0, player->framesRendered() - latency_.load() + since);
    }
    bool finished() const override {
        Player* player = player_.load();
        // After a shutdown no cycle will add to tail_, so waiting for it would not end. Otherwise
        // the silence must outlast the latency: with 2048 frames of latency and periods of 1024,
        // the third drained cycle finishes the play.
        return shutdown_.load() || (player && player->drained() && tail_.load() > latency_.load());
    }
    int64_t xruns() const override { return xruns_.load(); }
    std::string describe() const override {
        std::string text = "JACK";
        for (size_t i = 0; i < targets_.size(); ++i) text += (i ? ", " : " (") + targets_[i];
        return targets_.empty() ? text + " (unconnected)" : text + ")";
    }

private:
    static int onProcess(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackOutput*>(arg);
        // JACK may give other buffers in the next cycle, so the pointers are fetched anew each
        // time.
        for (size_t c = 0; c < self->ports_.size(); ++c)
            self->buffers_[c] = static_cast<float*>(jack_port_get_buffer(self->ports_[c], frames));
        Player* player = self->player_.load(std::memory_order_seq_cst);
        // fetch_add gives the count before this cycle. If connect() saw 10, cycles 10 and 11 are
        // silent and 12 may play; until connect() sets armAt_, its INT64_MAX start value keeps
        // them all silent.
        if (self->cycles_.fetch_add(1, std::memory_order_relaxed) < self->armAt_.load() ||
            !player) {
            for (float* b : self->buffers_) std::memset(b, 0, sizeof(float) * frames);
        } else {
            // Asked before rendering, so the period that carries the last frames does not count as
            // silence.
            const bool drained = player->drained();
            player->renderPlanar(self->buffers_.data(), int(frames));
            if (drained) self->tail_.fetch_add(int64_t(frames), std::memory_order_relaxed);
        }
        // Last: the cycle is done with the player it took (detach).
        self->ended_.fetch_add(1, std::memory_order_release);
        return 0;
    }
    static void onShutdown(void* arg) { static_cast<JackOutput*>(arg)->shutdown_.store(true); }
    static int onXrun(void* arg) {
        static_cast<JackOutput*>(arg)->xruns_.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::atomic<Player*> player_{nullptr};  // set once prepared
    int rate_ = 0;
    // Read and written on the owner's thread only, so it is no atomic; the callback does not look
    // at it.
    bool active_ = false;
    // Matched with ports_ by index: out_1 goes to the first.
    std::vector<std::string> targets_;
    std::vector<jack_port_t*> ports_;
    std::vector<float*> buffers_;  // the callback's own, sized once
    std::atomic<int64_t> latency_{0};
    std::atomic<int64_t> tail_{0};  // frames of silence after the player drained
    std::atomic<int64_t> cycles_{0};
    std::atomic<int64_t> ended_{0};          // cycles that have ended
    std::atomic<int64_t> armAt_{INT64_MAX};  // the first cycle that plays
    std::atomic<int64_t> xruns_{0};
    std::atomic<bool> shutdown_{false};
};

}  // namespace

std::unique_ptr<PlayOutput> openJackOutputChecked(const std::vector<std::string>& connect,
                                                  int channels, std::string* error,
                                                  bool* noServer) {
    auto out = std::make_unique<JackOutput>();
    // On failure the destructor closes whatever open() had made.
    if (!out->open(connect, channels, error, noServer)) return nullptr;
    return out;
}

std::unique_ptr<PlayOutput> openJackOutput(const std::vector<std::string>& connect, int channels,
                                           std::string* error) {
    bool noServer = false;
    return openJackOutputChecked(connect, channels, error, &noServer);
}
