// Where a recording's samples come from when they are not generated: a
// sound file (any that libsndfile decodes), a JACK client or an ALSA
// capture device. Sources hand
// out interleaved frames on the 16-bit integer scale (host/PinValues.h).
//
// Owner: the recording session. Threads: opened, begun and ended on the Qt
// thread; read() only on the session's processing thread; the counters on
// any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct HostOptions;

class InputSource {
public:
    virtual ~InputSource() = default;
    virtual int channels() const = 0;
    virtual int sampleRate() const = 0;
    // Frames the source holds; -1 for a live source.
    virtual int64_t length() const { return -1; }
    // A live source delivers in real time by itself: the session does not
    // pace it.
    virtual bool live() const { return false; }
    // Buffers for reads of up to `frames` frames; before the first read.
    virtual void reserve(int frames) {}
    // On the processing thread before its first read: a live source drops
    // what it gathered before the take began.
    virtual void startTaking() {}
    // Up to `frames` frames into out (frames x channels values). Fewer only
    // at the end; 0 when the source has ended or `stop` became true while
    // it waited.
    virtual int read(double* out, int frames, const std::atomic<bool>& stop) = 0;
    // Why the source ended by itself when that was no normal end (the JACK
    // server went away); empty otherwise.
    virtual std::string endReason() const { return {}; }
    // Deliveries lost because the ring was full, and their frames (an ALSA
    // device: its own buffer overflowed, frames not known).
    virtual int64_t overruns() const { return 0; }
    virtual int64_t framesLost() const { return 0; }
    // Cycles the JACK server reported late (xruns): what it did not deliver
    // is lost before the source sees it.
    virtual int64_t xruns() const { return 0; }
    // After the processing thread has ended: disconnects, closes.
    virtual void end() {}
};

// What kind of source the options name, as words for the start line
// ("from in.flac", "from JACK").
std::string sourceWords(const HostOptions& options);

// Settles what the source decides before anything is loaded: a file's
// channel count and rate, the JACK server's rate, the channel count of the
// --connect list, whether the ALSA device records the host's rate and
// inputs, and how long the take runs (a file to its end, JACK and ALSA
// until stopped, unless --seconds is given). Refuses in one line what
// cannot work (exit code 2 for a command line that contradicts itself, 1
// for a file, server or device problem). Touches no file but opening the source.
bool resolveSource(HostOptions* options, std::string* error, int* exitCode);

// Opens the source the options name for a recording at the host's rate and
// input count (tone: null, and no error). Null with one line on failure.
std::unique_ptr<InputSource> openInputSource(const HostOptions& options, std::string* error);
