#include "host/AlsaSource.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "host/PinValues.h"

namespace {

// The most frames one read asks for: the capture thread's buffer is sized
// by it, never by what the device says of its period.
constexpr snd_pcm_uframes_t kMaxChunk = 4096;
constexpr unsigned kBufferMicros = 500000;  // the device's own buffer: half a second
constexpr unsigned kPeriodMicros = 20000;
constexpr int kWaitMillis = 100;  // how often a waiting capture thread looks at the state

// alsa-lib's own messages ("ALSA lib pcm.c:2666:(snd_pcm_open_noupdate)
// Unknown PCM ...") would break trhost's one-line errors; what matters is
// said by the caller, with snd_strerror's reason.
void quiet(const char*, int, const char*, int, const char*, ...) {}

std::string deviceWords(const std::string& device) {
    return "the ALSA device \"" + device + "\"";
}

std::string reason(int rc) {
    return snd_strerror(rc);
}

// The formats read, best first; each converts to the unit scale exactly
// (32-bit integers to their upper 24 bits, all a converter delivers).
constexpr snd_pcm_format_t kFormats[] = {SND_PCM_FORMAT_S32, SND_PCM_FORMAT_FLOAT,
                                         SND_PCM_FORMAT_S16};

snd_pcm_t* openDevice(const std::string& device, std::string* error) {
    snd_lib_error_set_handler(quiet);
    if (std::string why = AlsaSource::checkDeviceName(device); !why.empty()) {
        *error = why;
        return nullptr;
    }
    snd_pcm_t* pcm = nullptr;
    // Non-blocking: a busy device refuses at once, and the capture thread
    // waits with a time-out so that it can always be ended.
    const int rc = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (rc < 0) {
        *error = "cannot open " + deviceWords(device) + " for capture: " + reason(rc);
        return nullptr;
    }
    return pcm;
}

// "1", "1 to 2".
std::string range(unsigned lo, unsigned hi) {
    return lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi);
}

// The device set up for interleaved reads of `channels` channels at `rate`
// in the first format of kFormats it takes; false with one line.
bool setUp(snd_pcm_t* pcm, const std::string& device, int channels, int rate,
           snd_pcm_format_t* format, snd_pcm_uframes_t* period, std::string* error) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int rc = snd_pcm_hw_params_any(pcm, hw);
    if (rc < 0) {
        *error = deviceWords(device) + " gives no parameters: " + reason(rc);
        return false;
    }
    rc = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (rc < 0) {
        *error = deviceWords(device) + " does not take interleaved reads: " + reason(rc);
        return false;
    }
    *format = SND_PCM_FORMAT_UNKNOWN;
    for (snd_pcm_format_t f : kFormats)
        if (snd_pcm_hw_params_test_format(pcm, hw, f) == 0) {
            *format = f;
            break;
        }
    if (*format == SND_PCM_FORMAT_UNKNOWN || snd_pcm_hw_params_set_format(pcm, hw, *format) < 0) {
        *error = deviceWords(device) +
                 " records none of the sample formats trhost reads (S32, FLOAT, S16)";
        return false;
    }
    unsigned lo = 0, hi = 0;
    snd_pcm_hw_params_get_channels_min(hw, &lo);
    snd_pcm_hw_params_get_channels_max(hw, &hi);
    unsigned got = unsigned(channels);
    if (snd_pcm_hw_params_set_channels_near(pcm, hw, &got) < 0 || got != unsigned(channels)) {
        *error = deviceWords(device) + " cannot record " + std::to_string(channels) +
                 " channels; it offers " + range(lo, hi) + " (--inputs sets the count)";
        return false;
    }
    unsigned r = unsigned(rate);
    int dir = 0;
    rc = snd_pcm_hw_params_set_rate_near(pcm, hw, &r, &dir);
    if (rc < 0 || r != unsigned(rate) || dir != 0) {
        snd_pcm_hw_params_get_rate_min(hw, &lo, nullptr);
        snd_pcm_hw_params_get_rate_max(hw, &hi, nullptr);
        *error = deviceWords(device) + " cannot record at " + std::to_string(rate) +
                 " Hz; it offers " + (rc < 0 ? range(lo, hi) : std::to_string(r)) +
                 " Hz (--rate sets the rate)";
        return false;
    }
    // The period first, then the buffer, on a copy: a device that takes
    // neither near value is still used with its own sizes.
    snd_pcm_hw_params_t* sized = nullptr;
    snd_pcm_hw_params_alloca(&sized);
    snd_pcm_hw_params_copy(sized, hw);
    unsigned periodMicros = kPeriodMicros, bufferMicros = kBufferMicros;
    if (snd_pcm_hw_params_set_period_time_near(pcm, sized, &periodMicros, nullptr) == 0 &&
        snd_pcm_hw_params_set_buffer_time_near(pcm, sized, &bufferMicros, nullptr) == 0)
        snd_pcm_hw_params_copy(hw, sized);
    rc = snd_pcm_hw_params(pcm, hw);
    if (rc < 0) {
        *error = deviceWords(device) + " refused " + std::to_string(channels) + " channels at " +
                 std::to_string(rate) + " Hz: " + reason(rc);
        return false;
    }
    snd_pcm_uframes_t frames = 0;
    snd_pcm_hw_params_get_period_size(hw, &frames, nullptr);
    *period = frames;
    return true;
}

}  // namespace

std::string AlsaSource::checkDeviceName(const std::string& device) {
    if (device.empty()) return "--source alsa: takes a device name after the colon";
    if (device.size() > kMaxDeviceName)
        return "the ALSA device name is " + std::to_string(device.size()) + " bytes long; " +
               std::to_string(kMaxDeviceName) + " at most";
    for (unsigned char c : device)
        if (c < 0x20 || c == 0x7f) return "the ALSA device name holds a control character";
    return {};
}

bool AlsaSource::probe(const std::string& device, int channels, int rate, std::string* error) {
    snd_pcm_t* pcm = openDevice(device, error);
    if (!pcm) return false;
    snd_pcm_format_t format;
    snd_pcm_uframes_t period;
    const bool ok = setUp(pcm, device, channels, rate, &format, &period, error);
    snd_pcm_close(pcm);
    return ok;
}

std::unique_ptr<AlsaSource> AlsaSource::open(const std::string& device, int channels, int rate,
                                             std::string* error) {
    // The count and the rate size the ring.
    if (channels < 1 || channels > 8 || rate < 1 || rate > 1000000) {
        *error = "an ALSA source records 1 to 8 channels at 1 to 1000000 Hz";
        return nullptr;
    }
    std::unique_ptr<AlsaSource> s(new AlsaSource);
    s->pcm_ = openDevice(device, error);
    if (!s->pcm_) return nullptr;
    s->device_ = device;
    s->channels_ = channels;
    s->rate_ = rate;
    snd_pcm_uframes_t period = 0;
    if (!setUp(s->pcm_, device, channels, rate, &s->format_, &period, error)) return nullptr;
    // One read: a period, within bounds the ring holds twice over.
    const size_t ringFrames = size_t(rate) * size_t(kRingSeconds);
    s->period_ = std::clamp<snd_pcm_uframes_t>(period, 1, kMaxChunk);
    s->period_ = std::min<snd_pcm_uframes_t>(s->period_, std::max<size_t>(ringFrames / 2, 1));
    s->raw_.assign(size_t(s->period_) * size_t(channels) * 4, 0);
    s->ring_ = std::make_unique<SpscRing<float>>(std::max(ringFrames, size_t(s->period_) * 2) *
                                                 size_t(channels));
    s->thread_ = std::thread([p = s.get()] { p->capture(); });
    return s;
}

AlsaSource::~AlsaSource() {
    end();
}

const char* AlsaSource::formatName() const {
    return snd_pcm_format_name(format_);
}

void AlsaSource::end() {
    if (thread_.joinable()) {
        state_.store(kEnding);
        state_.notify_all();
        thread_.join();
    }
    if (pcm_) {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
}

void AlsaSource::startTaking() {
    int waiting = kWaiting;
    if (state_.compare_exchange_strong(waiting, kTaking)) state_.notify_all();
}

void AlsaSource::capture() {
    // Nothing is read before the take begins: its first frame is the
    // device's first after the start.
    int state = state_.load();
    while (state == kWaiting) {
        state_.wait(kWaiting);
        state = state_.load();
    }
    if (state == kEnding) return;
    auto fail = [this](const std::string& why) {
        failure_ = deviceWords(device_) + " failing (" + why + ")";
        failed_.store(true);
    };
    int rc = snd_pcm_start(pcm_);
    if (rc < 0) return fail(reason(rc));
    while (state_.load(std::memory_order_relaxed) != kEnding) {
        snd_pcm_sframes_t n = snd_pcm_readi(pcm_, raw_.data(), period_);
        if (n == -EAGAIN) {
            rc = snd_pcm_wait(pcm_, kWaitMillis);
            if (rc >= 0) continue;
            n = rc;
        }
        if (n == -EPIPE || n == -ESTRPIPE) {
            // The device's buffer overflowed (or it was suspended): what it
            // held is lost. Counted, and the capture goes on.
            overruns_.fetch_add(1, std::memory_order_relaxed);
            rc = snd_pcm_recover(pcm_, int(n), 1);
            if (rc < 0) return fail(reason(rc));
            if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && (rc = snd_pcm_start(pcm_)) < 0)
                return fail(reason(rc));
            continue;
        }
        if (n < 0) return fail(reason(int(n)));
        if (n > 0 && !deliver(size_t(n))) return;
    }
}

bool AlsaSource::deliver(size_t frames) {
    const size_t values = frames * size_t(channels_);
    SpscRing<float>::Pieces room;
    // No real-time thread: while the processing catches up, the device's
    // buffer holds what comes in.
    while (!ring_->beginWrite(values, &room)) {
        if (state_.load(std::memory_order_relaxed) == kEnding) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const unsigned char* raw = raw_.data();
    switch (format_) {
        case SND_PCM_FORMAT_S16:
            for (size_t i = 0; i < values; ++i) {
                int16_t v;
                std::memcpy(&v, raw + i * 2, 2);
                room[i] = float(v) * (1.0f / 32768.0f);
            }
            break;
        case SND_PCM_FORMAT_S32:
            for (size_t i = 0; i < values; ++i) {
                int32_t v;
                std::memcpy(&v, raw + i * 4, 4);
                room[i] = float(double(v) * (1.0 / 2147483648.0));
            }
            break;
        default:  // FLOAT
            for (size_t i = 0; i < values; ++i) std::memcpy(&room[i], raw + i * 4, 4);
            break;
    }
    ring_->commitWrite(values);
    return true;
}

int AlsaSource::read(double* out, int frames, const std::atomic<bool>& stop) {
    const size_t frameValues = size_t(channels_);
    for (;;) {
        size_t n = size_t(frames);
        const size_t have = ring_->readable() / frameValues;
        // After a failure nothing more comes: hand out what is left.
        const bool failed = failed_.load();
        if (have < n && failed) n = have;
        SpscRing<float>::Pieces p;
        if (n > 0 && ring_->beginRead(n * frameValues, &p)) {
            for (size_t i = 0; i < n * frameValues; ++i) out[i] = pinvalues::fromUnit(p[i]);
            ring_->commitRead(n * frameValues);
            return int(n);
        }
        if (stop.load() || failed) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string AlsaSource::endReason() const {
    return failed_.load() ? failure_ : std::string();
}
