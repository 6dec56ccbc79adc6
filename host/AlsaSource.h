// An ALSA capture device as a recording's source ("default", "hw:1",
// "plughw:CARD=USB", or any PCM of the user's configuration). A capture
// thread of its own reads the device in periods, interleaved, converts them
// to the 16-bit scale's unit and puts them into a lock-free ring several
// seconds deep; the session's processing thread takes whole blocks from it,
// as from JACK. The capture thread is no real-time callback: when the ring
// is full (the processing fell behind) it waits while the device's own
// buffer fills, and when that overflows too the device reports an overrun,
// which is counted, recovered from, and reported at the end.
//
// The device is opened at the host's rate and input count: a device that
// offers another rate or other channel counts is refused, naming what it
// offers, never recorded at the wrong rate. Samples are read as 32-bit
// integers, 32-bit floats or 16-bit integers, the first the device takes.
//
// Owner: the recording session. Threads: probe, open and end on the Qt
// thread; read() and startTaking() on the processing thread; the capture
// thread only reads the device and writes the ring; the counters on any
// thread.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/InputSource.h"
#include "host/SpscRing.h"

class AlsaSource : public InputSource {
public:
    // Seconds of audio the ring holds.
    static constexpr int kRingSeconds = 4;
    // The device names trhost passes on to ALSA: at most this many bytes.
    static constexpr size_t kMaxDeviceName = 256;

    // Empty when `device` may be passed to ALSA (1 to kMaxDeviceName bytes,
    // none a control character); else why not, in one line.
    static std::string checkDeviceName(const std::string& device);
    // Opens the device, settles the parameters and closes it again; false
    // with one line when it cannot record `channels` channels at `rate`.
    static bool probe(const std::string& device, int channels, int rate, std::string* error);
    // The device open and set up, its capture thread waiting for the take;
    // null with one line.
    static std::unique_ptr<AlsaSource> open(const std::string& device, int channels, int rate,
                                            std::string* error);
    ~AlsaSource() override;

    int channels() const override { return channels_; }
    int sampleRate() const override { return rate_; }
    bool live() const override { return true; }
    void startTaking() override;
    int read(double* out, int frames, const std::atomic<bool>& stop) override;
    std::string endReason() const override;
    // The device's overruns (its buffer overflowed before the capture thread
    // read it); what they lost is not known to the frame.
    int64_t overruns() const override { return overruns_.load(std::memory_order_relaxed); }
    void end() override;
    // The sample format the device records in ("S32_LE", "FLOAT_LE", ...).
    const char* formatName() const;

private:
    AlsaSource() = default;
    void capture();
    // Converts `frames` frames of raw_ into the ring, waiting for room;
    // false when the source ends meanwhile.
    bool deliver(size_t frames);

    snd_pcm_t* pcm_ = nullptr;
    std::string device_;
    int channels_ = 0;
    int rate_ = 0;
    snd_pcm_format_t format_ = SND_PCM_FORMAT_UNKNOWN;
    snd_pcm_uframes_t period_ = 0;
    std::vector<unsigned char> raw_;  // the capture thread's own, one period
    std::unique_ptr<SpscRing<float>> ring_;
    std::thread thread_;
    // kWaiting until the take begins, kTaking while the capture thread
    // reads, kEnding once end() asks it to stop.
    enum : int { kWaiting, kTaking, kEnding };
    std::atomic<int> state_{kWaiting};
    std::atomic<bool> failed_{false};  // the capture thread ended on an error
    std::string failure_;              // written before failed_ is set
    std::atomic<int64_t> overruns_{0};
};
