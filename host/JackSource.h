// JACK as a recording's source: a client "trhost" with one input port per
// pin (in_1, in_2, ...), connected in order to the --connect ports. The
// process callback only copies each period, interleaved, into a lock-free
// ring several seconds deep; the session's processing thread takes whole
// blocks from it and calls the plug-in, so the plug-in never runs in JACK's
// real-time thread. A period that does not fit (the processing fell
// behind) is dropped whole and counted as an overrun; the callback never
// waits.
//
// Owner: the recording session. Threads: open and end on the Qt thread;
// read() and startTaking() on the processing thread; the callbacks on
// JACK's threads; the counters on any thread.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "host/InputSource.h"
#include "host/SpscRing.h"

class JackSource : public InputSource {
public:
    // Seconds of audio the ring holds.
    static constexpr int kRingSeconds = 4;

    // The server's rate, with every --connect port checked; false with one
    // line when there is no server or a port is missing or unusable.
    static bool probe(const std::vector<std::string>& connect, int* rate, std::string* error);
    // A client with `inputs` ports, active and connected; null with one line.
    static std::unique_ptr<JackSource> open(int inputs, const std::vector<std::string>& connect,
                                            std::string* error);
    ~JackSource() override;

    int channels() const override { return channels_; }
    int sampleRate() const override { return rate_; }
    bool live() const override { return true; }
    void startTaking() override;
    int read(double* out, int frames, const std::atomic<bool>& stop) override;
    std::string endReason() const override;
    int64_t overruns() const override { return overruns_.load(std::memory_order_relaxed); }
    int64_t framesLost() const override { return lost_.load(std::memory_order_relaxed); }
    int64_t xruns() const override { return xruns_.load(std::memory_order_relaxed); }
    void end() override;
    const std::string& clientName() const { return clientName_; }

private:
    JackSource() = default;
    static int onProcess(jack_nframes_t frames, void* self);
    static void onShutdown(void* self);
    static int onXrun(void* self);

    jack_client_t* client_ = nullptr;
    std::string clientName_;
    int channels_ = 0;
    int rate_ = 0;
    bool active_ = false;
    std::vector<jack_port_t*> ports_;
    std::vector<const float*> buffers_;  // the callback's own, sized once
    std::unique_ptr<SpscRing<float>> ring_;
    std::atomic<int64_t> overruns_{0};
    std::atomic<int64_t> lost_{0};
    std::atomic<int64_t> xruns_{0};
    std::atomic<bool> shutdown_{false};
};
