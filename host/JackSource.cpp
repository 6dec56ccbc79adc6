/*
 * Opens a client on a running JACK server and moves its audio to the recording through a ring.
 * Opening checks the server's rate and the ports to connect, registers the input ports, sizes the
 * ring, sets the callbacks, and only then activates and connects. From there onProcess fills the
 * ring on JACK's thread while read() empties it on the processing thread, polling until a whole
 * block is there. A server shutdown sets one flag, which lets read() hand out the remainder, gives
 * endReason() its words and changes how end() lets go of the client.
 */
#include "host/JackSource.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/PinValues.h"

namespace {

// libjack's own messages (a missing server prints several lines) would
// break trhost's one-line errors; what matters is said by the caller.
void quiet(const char*) {}

// An empty JACK_DEFAULT_SERVER counts as unset, so both give "default".
std::string serverWords() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return std::string("JACK server \"") + (name && *name ? name : "default") + "\"";
}

jack_client_t* openClient(std::string* error) {
    // Set before the open, because a failing open is itself what prints.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    // Never starts a server of its own: "no server" is the user's to fix.
    jack_client_t* client = jack_client_open("trhost", JackNoStartServer, &status);
    if (!client) {
        // The status is a set of bits, so each is tested by mask, and the first match picks the
        // message. Bits with no words of their own are shown in hex.
        if (status & JackServerFailed)
            *error = "no " + serverWords() + " is running (start jackd, or set " +
                     "JACK_DEFAULT_SERVER to the server's name)";
        else if (status & JackServerError)
            // A server that is there but did not answer (a loaded machine).
            *error = "the " + serverWords() + " did not answer the client trhost";
        else
            *error = "the " + serverWords() + " refused the client trhost (status 0x" + [&] {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%x", unsigned(status));
                return std::string(hex);
            }() + ")";
    }
    return client;
}

// A --connect port must exist, send audio and be an output.
bool checkPort(jack_client_t* client, const std::string& name, std::string* error) {
    jack_port_t* port = jack_port_by_name(client, name.c_str());
    if (!port) {
        *error = "no JACK port named \"" + name + "\" (jack_lsp lists the ports)";
        return false;
    }
    if (!(jack_port_flags(port) & JackPortIsOutput)) {
        *error = "the JACK port \"" + name + "\" is an input; --connect takes output ports";
        return false;
    }
    if (std::string(jack_port_type(port)) != JACK_DEFAULT_AUDIO_TYPE) {
        *error = "the JACK port \"" + name + "\" carries no audio";
        return false;
    }
    return true;
}

}  // namespace

// Asks through a short-lived client that is not activated and registers no ports. It is closed on
// both outcomes, and *rate is set even when a port check then fails.
bool JackSource::probe(const std::vector<std::string>& connect, int* rate, std::string* error) {
    jack_client_t* client = openClient(error);
    if (!client) return false;
    *rate = int(jack_get_sample_rate(client));
    bool ok = true;
    for (const std::string& name : connect)
        if (!(ok = checkPort(client, name, error))) break;
    jack_client_close(client);
    return ok;
}

std::unique_ptr<JackSource> JackSource::open(int inputs, const std::vector<std::string>& connect,
                                             std::string* error) {
    // Fewer ports than inputs is allowed: with 4 inputs and 2 names, in_1 and in_2 are connected
    // and in_3 and in_4 stay free.
    if (inputs < 1 || inputs > 8 || connect.size() > size_t(inputs)) {
        *error = "a JACK source needs 1 to 8 inputs and no more --connect ports than inputs";
        return nullptr;
    }
    // From here each early return destroys s, whose destructor runs end() and closes whatever
    // client was opened.
    std::unique_ptr<JackSource> s(new JackSource);
    s->client_ = openClient(error);
    if (!s->client_) return nullptr;
    // The server may have changed the name if "trhost" was already taken, so messages use the one
    // it gave.
    s->clientName_ = jack_get_client_name(s->client_);
    s->channels_ = inputs;
    s->rate_ = int(jack_get_sample_rate(s->client_));
    // The rate sizes the ring.
    if (s->rate_ < 1 || s->rate_ > 1000000) {
        *error = "the " + serverWords() + " runs at " + std::to_string(s->rate_) +
                 " Hz, which trhost cannot record";
        return nullptr;
    }
    for (const std::string& name : connect)
        if (!checkPort(s->client_, name, error)) return nullptr;
    for (int i = 0; i < inputs; ++i) {
        const std::string name = "in_" + std::to_string(i + 1);
        jack_port_t* port = jack_port_register(s->client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsInput, 0);
        if (!port) {
            *error = "cannot make the JACK port " + s->clientName_ + ":" + name;
            return nullptr;
        }
        s->ports_.push_back(port);
    }
    s->buffers_.assign(size_t(inputs), nullptr);
    // Counted in values, not frames: 48000 Hz with 2 inputs gives 48000 x 4 x 2 = 384000 floats.
    // Ports, buffers and ring must all exist before activation, since onProcess uses them without
    // a check.
    s->ring_ =
        std::make_unique<SpscRing<float>>(size_t(s->rate_) * size_t(kRingSeconds) * size_t(inputs));
    // JACK takes callbacks only while the client is inactive.
    jack_set_process_callback(s->client_, &JackSource::onProcess, s.get());
    jack_on_shutdown(s->client_, &JackSource::onShutdown, s.get());
    jack_set_xrun_callback(s->client_, &JackSource::onXrun, s.get());
    if (jack_activate(s->client_) != 0) {
        *error = "the " + serverWords() + " did not activate the client " + s->clientName_;
        return nullptr;
    }
    s->active_ = true;
    // Ports can be connected only once the client is active. EEXIST means the connection is
    // already there, which is what was wanted.
    for (size_t i = 0; i < connect.size(); ++i) {
        const char* ours = jack_port_name(s->ports_[i]);
        const int rc = jack_connect(s->client_, connect[i].c_str(), ours);
        if (rc != 0 && rc != EEXIST) {
            *error = "cannot connect the JACK port \"" + connect[i] + "\" to " + ours;
            return nullptr;
        }
    }
    return s;
}

JackSource::~JackSource() {
    end();
}

void JackSource::end() {
    // Makes a second call harmless, as when the destructor follows an explicit end().
    if (!client_) return;
    // After the server has gone, libjack's close can block for ever on a
    // lock its own ended threads left taken (seen on a loaded machine): the
    // handle is dead, so it is left to the process's end.
    if (shutdown_.load()) {
        active_ = false;
        client_ = nullptr;
        return;
    }
    // Deactivating first stops the process callback before the client and, later, the ring go
    // away.
    if (active_) jack_deactivate(client_);
    active_ = false;
    jack_client_close(client_);
    client_ = nullptr;
}

int JackSource::onProcess(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackSource*>(arg);
    const int channels = self->channels_;
    for (int c = 0; c < channels; ++c)
        self->buffers_[size_t(c)] =
            static_cast<const float*>(jack_port_get_buffer(self->ports_[size_t(c)], frames));
    SpscRing<float>::Pieces room;
    // A period of 1024 frames on 2 channels needs 2048 values. If they do not fit, one overrun and
    // 1024 lost frames are counted, and returning 0 keeps the client running.
    const size_t values = size_t(frames) * size_t(channels);
    if (!self->ring_->beginWrite(values, &room)) {
        self->overruns_.fetch_add(1, std::memory_order_relaxed);
        self->lost_.fetch_add(frames, std::memory_order_relaxed);
        return 0;
    }
    size_t i = 0;
    for (jack_nframes_t j = 0; j < frames; ++j)
        for (int c = 0; c < channels; ++c) room[i++] = self->buffers_[size_t(c)][j];
    self->ring_->commitWrite(values);
    return 0;
}

void JackSource::onShutdown(void* arg) {
    static_cast<JackSource*>(arg)->shutdown_.store(true);
}

int JackSource::onXrun(void* arg) {
    static_cast<JackSource*>(arg)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void JackSource::startTaking() {
    ring_->discard();
}

// Waits for a full block unless the server has gone. With 300 frames in the ring and 512 asked
// for, a running server means another 2 ms sleep; after a shutdown the 300 are returned, and the
// next call finds none and returns 0.
int JackSource::read(double* out, int frames, const std::atomic<bool>& stop) {
    const size_t frameValues = size_t(channels_);
    for (;;) {
        size_t n = size_t(frames);
        const size_t have = ring_->readable() / frameValues;
        // After a shutdown nothing more comes: hand out what is left.
        if (have < n && shutdown_.load()) n = have;
        SpscRing<float>::Pieces p;
        if (n > 0 && ring_->beginRead(n * frameValues, &p)) {
            for (size_t i = 0; i < n * frameValues; ++i) out[i] = pinvalues::fromUnit(p[i]);
            ring_->commitRead(n * frameValues);
            return int(n);
        }
        // Looked at only after the ring could not serve the request, so a full block already
        // waiting is still delivered when `stop` is set.
        if (stop.load() || shutdown_.load()) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string JackSource::endReason() const {
    return shutdown_.load() ? "the JACK server shutting down" : std::string();
}
