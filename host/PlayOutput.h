// Where the player's sound goes: a JACK client when a server runs (never
// one started for it), else an ALSA device. Both pull the player's frames
// from their own thread (JACK's process callback, or a thread of the ALSA
// output's writing to the PCM) and tell how many frames have left the
// device: frames handed over less what the device still holds.
//
// Owner: the playback. Threads: open, start, stop and the queries on the
// owner's thread; the device's thread calls Player::render only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Player;

struct PlayOutputOptions {
    // JACK ports to connect out_1, out_2 ... to, in order; empty: the first
    // physical playback ports.
    std::vector<std::string> connect;
    // The ALSA device when no JACK server runs; empty: $TRWRITER_ALSA_DEVICE,
    // else "default".
    std::string alsaDevice;
    // Never JACK (the ALSA device even when a server runs).
    bool alsaOnly = false;
};

class PlayOutput {
public:
    virtual ~PlayOutput() = default;
    virtual int channels() const = 0;
    virtual int rate() const = 0;
    // Makes the device ready to play (JACK: the client active and its
    // ports connected, playing silence), so that this settles while the
    // player fills its ring; false with one line. start() does it when
    // it was not done.
    virtual bool connect(std::string*) { return true; }
    // Starts pulling from the player (prepared for channels() at rate());
    // false with one line.
    virtual bool start(Player* player, std::string* error) = 0;
    // Stops pulling; after it the player may go.
    virtual void stop() = 0;
    // Stops pulling from the player but stays ready for the next one
    // (start() again), when the device can: JACK's client stays active and
    // connected, playing silence, so that the next play is heard without
    // the client's start. False when it cannot (it is stopped then).
    virtual bool detach() {
        stop();
        return false;
    }
    // Device frames that have left the device so far (estimated between
    // the device's periods).
    virtual int64_t heardFrames() const = 0;
    // The player drained and what it handed over has left the device.
    virtual bool finished() const = 0;
    // Periods the device itself lost (JACK's xruns, ALSA's -EPIPE).
    virtual int64_t xruns() const = 0;
    // "JACK (system:playback_1, system:playback_2)", "ALSA default".
    virtual std::string describe() const = 0;
};

// The device for a play of `channels` channels at `rate` Hz (the rate and
// channels ALSA is asked for; JACK has its own rate): JACK when a server
// answers, else ALSA. Null with one line naming what failed.
std::unique_ptr<PlayOutput> openPlayOutput(const PlayOutputOptions& options, int channels, int rate,
                                           std::string* error);

// The two kinds, for tests; null with one line.
std::unique_ptr<PlayOutput> openJackOutput(const std::vector<std::string>& connect, int channels,
                                           std::string* error);
std::unique_ptr<PlayOutput> openAlsaOutput(const std::string& device, int channels, int rate,
                                           std::string* error);
