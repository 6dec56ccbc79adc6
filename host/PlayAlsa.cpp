// The player's ALSA output: a thread of its own takes a period from the
// player and writes it to the PCM (a blocking write), recovering from an
// underrun of the device (-EPIPE), which it counts.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "host/PlayOutput.h"
#include "host/Player.h"

namespace {

// alsa-lib's own messages would break trhost's one-line errors.
void quiet(const char*, int, const char*, int, const char*, ...) {}

// The times asked of the device: at 48000 Hz a buffer of 4800 frames and a period of 960.
constexpr unsigned kBufferMicros = 100000;
constexpr unsigned kPeriodMicros = 20000;

// The steady clock does not jump when the system time is set, so differences between two readings
// can be turned into frames.
int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class AlsaOutput : public PlayOutput {
public:
    // The thread uses pcm_, so it is joined before the handle is closed.
    ~AlsaOutput() override {
        stop();
        if (pcm_) snd_pcm_close(pcm_);
    }

    // Narrows the device's settings step by step: access, format, channels, rate, then buffer and
    // period. After a failure past the open, pcm_ stays set and the destructor closes it.
    bool open(const std::string& device, int channels, int rate, std::string* error) {
        snd_lib_error_set_handler(quiet);
        device_ = device;
        auto fail = [&](const char* what, int rc) {
            *error = "the ALSA device \"" + device + "\" " + what + ": " + snd_strerror(rc);
            return false;
        };
        int rc = snd_pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
        if (rc < 0) {
            pcm_ = nullptr;
            return fail("cannot be opened for playback", rc);
        }
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        if ((rc = snd_pcm_hw_params_any(pcm_, hw)) < 0) return fail("has no usable setting", rc);
        if ((rc = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
            return fail("takes no interleaved frames", rc);
        format_ = SND_PCM_FORMAT_UNKNOWN;
        // The first format the device takes wins. Float comes first because the player renders
        // floats, which then need no conversion.
        for (snd_pcm_format_t f :
             {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S16_LE})
            if (snd_pcm_hw_params_test_format(pcm_, hw, f) == 0) {
                format_ = f;
                break;
            }
        // When no format matched, rc still holds an earlier success, so -EINVAL stands in to give
        // the message a reason.
        if (format_ == SND_PCM_FORMAT_UNKNOWN ||
            (rc = snd_pcm_hw_params_set_format(pcm_, hw, format_)) < 0)
            return fail("takes none of float, 32-bit and 16-bit samples", rc < 0 ? rc : -EINVAL);
        // Mono asks for 2 channels and more than 8 for 8. The device may settle on another count
        // or rate near the wish, so channels_ and rate_ are taken from ch and r afterwards, not
        // from the arguments.
        unsigned ch = unsigned(channels == 1 ? 2 : std::clamp(channels, 1, 8));
        if ((rc = snd_pcm_hw_params_set_channels_near(pcm_, hw, &ch)) < 0)
            return fail("takes no channel count near the file's", rc);
        unsigned r = unsigned(rate);
        if ((rc = snd_pcm_hw_params_set_rate_near(pcm_, hw, &r, nullptr)) < 0)
            return fail("takes no rate near the file's", rc);
        // Only wishes: if the device cannot meet them, its own sizes are read back below.
        unsigned buffer = kBufferMicros, period = kPeriodMicros;
        snd_pcm_hw_params_set_buffer_time_near(pcm_, hw, &buffer, nullptr);
        snd_pcm_hw_params_set_period_time_near(pcm_, hw, &period, nullptr);
        if ((rc = snd_pcm_hw_params(pcm_, hw)) < 0) return fail("refused its settings", rc);
        snd_pcm_uframes_t periodFrames = 0, bufferFrames = 0;
        snd_pcm_hw_params_get_period_size(hw, &periodFrames, nullptr);
        snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames);
        channels_ = int(ch);
        rate_ = int(r);
        period_ = int(std::clamp<snd_pcm_uframes_t>(periodFrames, 16, 1 << 16));
        // The sound starts with the first period written.
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        if (snd_pcm_sw_params_current(pcm_, sw) == 0) {
            snd_pcm_sw_params_set_start_threshold(pcm_, sw, snd_pcm_uframes_t(period_));
            snd_pcm_sw_params_set_avail_min(pcm_, sw, snd_pcm_uframes_t(period_));
            snd_pcm_sw_params(pcm_, sw);
        }
        // At least one period, so that the pacing in run() can let a whole period through.
        buffer_ = int64_t(std::max<snd_pcm_uframes_t>(bufferFrames, snd_pcm_uframes_t(period_)));
        return true;
    }

    int channels() const override { return channels_; }
    int rate() const override { return rate_; }

    // The player is borrowed: it must outlive the thread, that is, until stop() has returned.
    bool start(Player* player, std::string*) override {
        player_ = player;
        stamp_.store(nowMicros());
        thread_ = std::thread([this] { run(); });
        return true;
    }
    // May be called again, as the destructor does: a thread already joined is no longer joinable.
    void stop() override {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    // Estimates the position between two writes from the clock. At 48000 Hz, 5 ms after the last
    // stamp adds 240 frames. The addition is capped at what the device held then, so the count
    // cannot run past the frames it was given.
    int64_t heardFrames() const override {
        const int64_t base = heard_.load();
        const int64_t ahead = (nowMicros() - stamp_.load()) * rate_ / 1000000;
        return std::max<int64_t>(0, base + std::clamp<int64_t>(ahead, 0, heldBack_.load()));
    }
    bool finished() const override { return finished_.load(); }
    int64_t xruns() const override { return xruns_.load(); }
    std::string describe() const override { return "ALSA " + device_; }
    // Why the writing ended before the play did; empty otherwise.
    std::string failure;

private:
    void run() {
        const size_t values = size_t(period_) * size_t(channels_);
        std::vector<float> frames(values);
        // Only the vector for the chosen format gets a size; the conversion below tells the format
        // by which one is not empty.
        std::vector<int32_t> i32(format_ == SND_PCM_FORMAT_S32_LE ? values : 0);
        std::vector<int16_t> i16(format_ == SND_PCM_FORMAT_S16_LE ? values : 0);
        const int64_t startMicros = nowMicros();
        int64_t written = 0;
        while (!stop_.load()) {
            // At the end of the play the drain blocks until the device has played what it holds. A
            // stop leaves the loop without it.
            if (player_->drained()) {
                snd_pcm_drain(pcm_);
                break;
            }
            // While the device still holds more than a period, a disk
            // reader that is behind costs nothing yet: it is waited for.
            // What the device holds is what it says, or what the clock
            // says at least (a device that takes frames faster than it
            // plays them, as the null device does).
            while (player_->framesReady() < period_ && !player_->readerDone() && !stop_.load()) {
                // With 4800 frames held at 48000 Hz, 30 ms later 3360 are left, more than a period
                // of 960, so the wait goes on. At 80 ms 960 are left and the period is rendered,
                // ready or not.
                const int64_t now = nowMicros();
                const int64_t byDevice =
                    heldBack_.load() - (now - stamp_.load()) * int64_t(rate_) / 1000000;
                const int64_t byClock = written - (now - startMicros) * int64_t(rate_) / 1000000;
                if (std::max(byDevice, byClock) <= period_) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            player_->render(frames.data(), period_);
            written += period_;
            const void* data = frames.data();
            if (!i32.empty()) {
                // Scaled and clamped as double, since a float cannot hold 2147483647 exactly. A
                // sample of 1.0 becomes 2147483648 and is held to 2147483647 instead of
                // overflowing.
                for (size_t i = 0; i < values; ++i)
                    i32[i] = int32_t(std::lrint(
                        std::clamp(double(frames[i]) * 2147483648.0, -2147483648.0, 2147483647.0)));
                data = i32.data();
            } else if (!i16.empty()) {
                for (size_t i = 0; i < values; ++i)
                    i16[i] = int16_t(
                        std::lrint(std::clamp(double(frames[i]) * 32768.0, -32768.0, 32767.0)));
                data = i16.data();
            }
            // Values over period is the channel count: 2 channels of 16-bit samples make 4 bytes a
            // frame, of float or 32-bit samples 8.
            const size_t frameBytes =
                values / size_t(period_) * size_t(snd_pcm_format_physical_width(format_) / 8);
            const auto* p = static_cast<const uint8_t*>(data);
            snd_pcm_sframes_t left = period_;
            // A write may take only part of the period, so p and left move on by what was taken.
            // After a recovered error the same remainder is offered again.
            while (left > 0 && !stop_.load()) {
                snd_pcm_sframes_t n = snd_pcm_writei(pcm_, p, snd_pcm_uframes_t(left));
                if (n == -EAGAIN) continue;
                if (n < 0) {
                    if (n == -EPIPE) xruns_.fetch_add(1);
                    // An error that cannot be recovered ends the thread through the same flag as
                    // stop().
                    if (snd_pcm_recover(pcm_, int(n), 1) < 0) {
                        stop_.store(true);
                        break;
                    }
                    continue;
                }
                left -= n;
                p += size_t(n) * frameBytes;
            }
            // A device that takes frames faster than it plays them (the
            // null device, a file) is held to the clock as a sound card
            // holds itself to its own: a buffer ahead at most.
            while (!stop_.load() &&
                   written - (nowMicros() - startMicros) * int64_t(rate_) / 1000000 > buffer_)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Frames rendered less those still in the device have been heard: 9600 rendered with a
            // delay of 3840 gives 5760. A failed or negative delay counts as nothing held.
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) delay = 0;
            heldBack_.store(int64_t(delay));
            heard_.store(std::max<int64_t>(0, player_->framesRendered() - int64_t(delay)));
            stamp_.store(nowMicros());
        }
        // With nothing held back, heardFrames() stops advancing with the clock. Both are stored
        // before finished_, so whoever sees that flag set also sees the final position.
        heard_.store(player_->framesRendered());
        heldBack_.store(0);
        finished_.store(true);
    }

    snd_pcm_t* pcm_ = nullptr;
    std::string device_;
    snd_pcm_format_t format_ = SND_PCM_FORMAT_UNKNOWN;
    int channels_ = 0;
    int rate_ = 0;
    int period_ = 0;
    int64_t buffer_ = 0;
    Player* player_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int64_t> xruns_{0};
    // What had left the device at the last write, what it still held then,
    // and when that was.
    std::atomic<int64_t> heard_{0};
    std::atomic<int64_t> heldBack_{0};
    std::atomic<int64_t> stamp_{0};
};

}  // namespace

// On failure, destroying the output closes a device that was opened but refused a setting; the
// message is already in *error.
std::unique_ptr<PlayOutput> openAlsaOutput(const std::string& device, int channels, int rate,
                                           std::string* error) {
    auto out = std::make_unique<AlsaOutput>();
    if (!out->open(device, channels, rate, error)) return nullptr;
    return out;
}
