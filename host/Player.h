// Plays frames of a file through a device: a disk-reader thread reads the
// file, picks and mixes its channels to the device's, converts the rate
// when the device runs at another (libsamplerate, best quality) and keeps
// a lock-free ring about a second ahead of the device. The device's side
// (render) only copies out of the ring: it never reads the disk, allocates,
// locks or makes a system call. A period the ring cannot fill before the
// play's end is an underrun: counted, and played as silence.
//
// Owner: the playback (host/Playback.h) or a test. Threads: prepare, stop,
// setLoop and the position on the owner's thread; render on the device's
// thread (one at a time); the counters on any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/PlayFile.h"
#include "host/PlayMix.h"
#include "host/SpscRing.h"

class Player {
public:
    struct Config {
        PlaySpec spec;
        std::vector<int> channels;  // the file's channels to play, in order; empty: all
        int64_t first = 0;          // the frames to play, both included
        int64_t last = -1;          // -1: to the file's end
        bool loop = false;          // from last back to first, until stopped
    };
    // Seconds of the device's audio the ring holds.
    static constexpr double kRingSeconds = 1.0;
    // What the ring holds before the device is started (seconds), or the
    // whole play when it is shorter.
    static constexpr double kPrimeSeconds = 0.02;

    Player() = default;
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Opens the file and starts the disk reader for a device of
    // deviceChannels at deviceRate; returns once the ring is primed. False
    // with one line.
    bool prepare(const Config& config, int deviceChannels, int deviceRate, std::string* error);
    // Ends the disk reader; render plays silence from then on.
    void stop();

    // --- the device's thread ---------------------------------------------
    // Fills frames of interleaved device channels.
    void render(float* out, int frames);
    // The same into one buffer per device channel.
    void renderPlanar(float* const* outs, int frames);

    // --- any thread ------------------------------------------------------
    // Everything read has been handed to the device.
    bool drained() const;
    // The disk reader has put its last frame into the ring.
    bool readerDone() const { return done_.load(); }
    // Device frames waiting in the ring.
    int64_t framesReady() const {
        return ring_ ? int64_t(ring_->readable() / size_t(deviceChannels_)) : 0;
    }
    int64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    // Device frames handed over from the ring (silence not counted).
    int64_t framesRendered() const { return rendered_.load(std::memory_order_acquire); }
    // Why the disk reader stopped early (a read failed); empty otherwise.
    std::string failure() const;
    bool loop() const { return loop_.load(); }
    void setLoop(bool on) { loop_.store(on); }
    int deviceChannels() const { return deviceChannels_; }
    int deviceRate() const { return deviceRate_; }
    bool resampling() const { return ratio_ != 1.0; }
    int64_t first() const { return first_; }
    int64_t last() const { return last_; }

    // --- the owner's thread ----------------------------------------------
    // The file frame heard when heard device frames have left the device.
    int64_t filePosition(int64_t heard);

    // Test hook: the disk reader waits this long before each read.
    void setReadDelay(std::chrono::microseconds d) { readDelay_.store(d.count()); }

private:
    // Where the file's frames start in the device's frames: a play's start
    // and every return to the loop's start.
    struct Mark {
        int64_t device = 0;
        int64_t frame = 0;
    };
    void readLoop();
    bool produce(const float* mixed, int frames, bool endOfInput);
    bool pushFrames(const float* frames, int count);
    void take(float* const* outs, float* interleaved, int frames);

    PlayFileReader reader_;
    PlayMix mix_;
    std::vector<int> picked_;
    int deviceChannels_ = 0;
    int deviceRate_ = 0;
    double ratio_ = 1.0;  // device frames per file frame
    int64_t first_ = 0, last_ = 0;
    void* src_ = nullptr;  // SRC_STATE, when resampling
    std::vector<float> fileBuf_, pickedBuf_, mixBuf_, outBuf_;
    std::unique_ptr<SpscRing<float>> ring_;
    std::unique_ptr<SpscRing<Mark>> marks_;
    Mark mark_;                  // the owner's: the mark in force
    int64_t deviceWritten_ = 0;  // the reader's: device frames put into the ring
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> loop_{false};
    std::atomic<bool> done_{false};  // the reader put its last frame into the ring
    std::atomic<bool> failed_{false};
    std::string failure_;  // written before failed_ is set
    std::atomic<int64_t> underruns_{0};
    std::atomic<int64_t> rendered_{0};
    std::atomic<int64_t> readDelay_{0};
};
