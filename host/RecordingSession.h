// One recording through the plug-in: hands it a settings stream that names
// the file, connects the pins, starts it, feeds the source's samples from a
// processing thread of its own, and at stop() checks that the file holds
// every block fed.
//
// The source (HostOptions::source): the generated tone (or the wrap signal,
// or the ramp; host/TestSignal.h), a sound file, or JACK. Before the Host is made, resolveSource
// (host/InputSource.h) settles the source's rate and input count into the options; the host must be
// loaded with those.
//
// Blocks are --block frames. A tone or JACK take is whole blocks; a file
// take ends with the file, its last block shortened to what the file still
// holds (the plug-in takes the frame count of each block), so that the file
// recorded holds exactly the frames fed.
//
// Owner: whoever drives the recording, on the Qt thread. Threads:
// construction, start, stop, running, sourceEnded, inputs, sampleRate,
// takePeak and the destructor on the Qt thread; framesFed, elapsedSeconds
// and overruns on any thread. The processing thread calls only Host::process.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/HostOptions.h"

class Host;
class InputSource;

class RecordingSession {
public:
    static constexpr int kMaxInputs = 8;

    // options: recordPath, append, blockFrames, seconds (<= 0: until
    // stop()), fast, the source choice; the host must already be loaded
    // with the source's rate and inputs.
    RecordingSession(Host& host, const HostOptions& options);
    ~RecordingSession();  // stops first when still running
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;

    // Settings naming the file, pins connected, the plug-in's start(), the
    // processing thread up; false with one line (no "trhost:" in front)
    // when the target, the source or the plug-in refuses. A session may
    // record again after stop(); each start() begins a new take.
    bool start(std::string* error);
    // Started and not yet stopped.
    bool running() const { return running_.load(); }
    // The source or the time ran out; the processing thread has finished
    // feeding. stop() is still needed to close the file.
    bool sourceEnded() const { return ended_.load(); }
    // Ends the thread, the plug-in's stop(), checks that the file holds
    // every block fed; false with one line. True when not running.
    // closePlugIn: trhost ends with the take, so the plug-in is closed
    // (Host::closePlugIn) instead of stopped, and does not open the take
    // again for viewing first; the Host has no plug-in afterwards.
    // closeWhenWhole: closed so too when the file holds every block fed
    // (a short file goes through the plug-in's stop, which tells why).
    bool stop(std::string* error, bool closePlugIn = false, bool closeWhenWhole = false);

    int inputs() const { return inputs_; }
    int sampleRate() const { return options_.sampleRate; }
    int64_t framesFed() const { return framesFed_.load(); }
    double elapsedSeconds() const;
    // Peak since the last take of an input, 0..1 of the pin type's full
    // scale (values past full scale read as 1).
    double takePeak(int input);
    // Blocks the source lost (a full ring); 0 for tone and file.
    int64_t overruns() const { return overruns_.load(); }

    // Beyond the shared seam, for trhost's own command line:
    // The peak as takePeak, but not held at 1 (the wrap signal's deliberate
    // out-of-range values show as levels above 0 dBFS).
    double takeLevel(int input);
    // Frames the take will feed; -1 when it runs until stop().
    int64_t plannedFrames() const;
    // Frames the source lost with its overruns.
    int64_t framesLost() const { return framesLost_.load(); }
    // Late cycles the JACK server reported during the take; 0 for tone and
    // file.
    int64_t xruns() const { return xruns_.load(); }
    // Why the source ended by itself when that was not a normal end (the
    // JACK server going away); empty otherwise. Valid after stop().
    const std::string& endReason() const { return endReason_; }
    // Called once on the processing thread when it has finished feeding
    // (ended or stopped); set before start().
    void setFinishedAction(std::function<void()> action) { finished_ = std::move(action); }

private:
    void feed();
    void offerPeak(int input, double peak);

    Host& host_;
    HostOptions options_;
    std::unique_ptr<InputSource> source_;
    std::thread thread_;
    std::function<void()> finished_;
    std::vector<int32_t> flags_;  // each pin's format and length, as at start()
    std::vector<int32_t> lengths_;
    int inputs_ = 0;
    int64_t sizeBefore_ = 0;  // the file's bytes before an --append
    int64_t plannedFrames_ = -1;
    std::string endReason_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> ended_{false};
    std::atomic<int64_t> framesFed_{0};
    // The source's counters, copied by the processing thread after each
    // block (and once more at stop), so that any thread may read them.
    std::atomic<int64_t> overruns_{0}, framesLost_{0}, xruns_{0};
    std::array<std::atomic<double>, kMaxInputs> peaks_{};
};
