/*
 * Moves audio from a file to a device across three threads. The reader thread (readLoop) takes
 * each chunk through fileBuf_, pickedBuf_ and mixBuf_, and through outBuf_ when the rate is
 * converted, into ring_; the device's thread empties the ring in take(). The owner's thread turns
 * a count of heard device frames back into a file frame with the marks the reader leaves at each
 * loop. prepare() must set up all of this before the reader starts, and as stop_ is never cleared,
 * a Player serves a single play.
 */
#include "host/Player.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// How long the reader waits before it tries a full ring again; short beside the second or so of
// audio the ring holds.
constexpr auto kReaderNap = std::chrono::milliseconds(2);
// libsamplerate converts between rates at most this far apart.
constexpr double kMaxRatio = 256;

}  // namespace

Player::~Player() {
    // The reader may be inside src_process, so it is joined before the converter is deleted.
    stop();
    if (src_) src_delete(static_cast<SRC_STATE*>(src_));
}

bool Player::prepare(const Config& config, int deviceChannels, int deviceRate, std::string* error) {
    if (!reader_.open(config.spec, error)) return false;
    const PlaySpec& spec = reader_.spec();
    const std::string& path = spec.path;
    if (deviceChannels < 1 || deviceChannels > kMaxPlayChannels || deviceRate < 1 ||
        deviceRate > kMaxPlayRate) {
        *error = "cannot play " + path + ": the device offers " + std::to_string(deviceChannels) +
                 " channels at " + std::to_string(deviceRate) + " Hz";
        return false;
    }
    // The order is kept and a channel may appear twice: {1, 0} swaps a stereo pair, {0, 0} plays
    // the first channel on both.
    picked_ = config.channels;
    if (picked_.empty())
        for (int c = 0; c < spec.channels; ++c) picked_.push_back(c);
    for (int c : picked_)
        if (c < 0 || c >= spec.channels) {
            *error = "cannot play channel " + std::to_string(c) + " of " + path + ": it has " +
                     std::to_string(spec.channels) + " (channels count from 0)";
            return false;
        }
    if (spec.frames < 1) {
        *error = "cannot play " + path + ": it holds no frame";
        return false;
    }
    first_ = config.first;
    // A last that is negative or past the end becomes the final frame: in a file of 1000 frames,
    // 5000 becomes 999. A first of 1000 is then refused below.
    last_ = config.last < 0 || config.last >= spec.frames ? spec.frames - 1 : config.last;
    if (first_ < 0 || first_ > last_) {
        *error = "cannot play " + path + " from frame " + std::to_string(config.first) +
                 ": it ends at frame " + std::to_string(spec.frames - 1);
        return false;
    }
    deviceChannels_ = deviceChannels;
    deviceRate_ = deviceRate;
    // Exactly 1.0 when the rates are equal, which is what the test for a converter relies on;
    // 96000 over 48000 gives 2.
    ratio_ = double(deviceRate) / double(spec.sampleRate);
    if (ratio_ > kMaxRatio || ratio_ < 1 / kMaxRatio) {
        *error = "cannot play " + path + " at " + std::to_string(spec.sampleRate) +
                 " Hz on a device at " + std::to_string(deviceRate) + " Hz";
        return false;
    }
    mix_ = playMix(int(picked_.size()), deviceChannels);
    // A chunk of file frames whose converted frames stay within one buffer.
    const int chunk = std::clamp(int(PlayFileReader::kChunkFrames / std::max(ratio_, 1.0)), 16,
                                 PlayFileReader::kChunkFrames);
    // The spare 64 frames give the converter room beyond the computed count: a chunk of 1000 at
    // ratio 2 gets 2064.
    const int outFrames = int(std::ceil(chunk * ratio_)) + 64;
    fileBuf_.assign(size_t(chunk) * size_t(spec.channels), 0.0f);
    pickedBuf_.assign(size_t(chunk) * picked_.size(), 0.0f);
    mixBuf_.assign(size_t(chunk) * size_t(deviceChannels), 0.0f);
    outBuf_.assign(size_t(outFrames) * size_t(deviceChannels), 0.0f);
    if (ratio_ != 1.0) {
        int srcError = 0;
        src_ = src_new(SRC_SINC_BEST_QUALITY, deviceChannels, &srcError);
        if (!src_) {
            *error = std::string("cannot convert the rate: ") + src_strerror(srcError);
            return false;
        }
    }
    // pushFrames writes a whole converted chunk or nothing, so a ring smaller than a chunk would
    // never take one. At a low rate the second term wins: 8000 Hz with an outFrames of 4160 gives
    // 16640 frames.
    const size_t ringFrames = std::max(size_t(deviceRate * kRingSeconds), size_t(outFrames) * 4);
    ring_ = std::make_unique<SpscRing<float>>(ringFrames * size_t(deviceChannels));
    marks_ = std::make_unique<SpscRing<Mark>>(1024);
    // Set, like the loop flag and the buffers, before the thread exists, so that the reader starts
    // on finished state.
    mark_ = Mark{0, first_};
    loop_.store(config.loop);
    thread_ = std::thread([this] { readLoop(); });
    // The device starts once the ring holds its first frames (or the
    // whole play, when shorter).
    const int64_t playFrames = int64_t(double(last_ - first_ + 1) * ratio_);
    // Counted in values, not frames: 48000 Hz in stereo waits for 960 frames, or 1920 values. A
    // play of 500 device frames waits for 436, so a conversion that yields slightly fewer frames
    // still gets there.
    const size_t prime = size_t(std::min<int64_t>(int64_t(deviceRate * kPrimeSeconds),
                                                  std::max<int64_t>(playFrames - 64, 1))) *
                         size_t(deviceChannels);
    // The wait also ends when the reader is done. If the time merely runs out, prepare still
    // succeeds with what the ring holds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ring_->readable() < prime && !done_.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Only a failure seen by now is reported here; a later one shows through failure() while the
    // play runs.
    if (failed_.load()) {
        *error = failure();
        stop();
        return false;
    }
    return true;
}

void Player::stop() {
    // Also wakes a reader held up by a full ring, since pushFrames looks at stop_ between naps. A
    // second call finds nothing to join.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

std::string Player::failure() const {
    // failure_ is read only once failed_ is seen set, which makes the reader's earlier write of
    // the string visible here.
    return failed_.load() ? failure_ : std::string();
}

bool Player::drained() const {
    // done_ is tested first: after it nothing more enters the ring, so an empty ring is final. The
    // other way round, a last chunk could slip in between the two tests.
    return done_.load() && ring_ && ring_->readable() == 0;
}

// Waits while the ring is full and returns false only on a stop. deviceWritten_ grows only with
// frames really written, as the loop marks are placed by it.
bool Player::pushFrames(const float* frames, int count) {
    if (count <= 0) return true;
    const size_t values = size_t(count) * size_t(deviceChannels_);
    while (!stop_.load()) {
        if (ring_->write(frames, values)) {
            deviceWritten_ += count;
            return true;
        }
        std::this_thread::sleep_for(kReaderNap);
    }
    return false;
}

// Without a converter the frames go straight to the ring, and the closing call with 0 frames does
// nothing.
bool Player::produce(const float* mixed, int frames, bool endOfInput) {
    if (!src_) return pushFrames(mixed, frames);
    SRC_DATA d{};
    d.data_in = mixed;
    d.input_frames = frames;
    d.data_out = outBuf_.data();
    d.output_frames = long(outBuf_.size() / size_t(deviceChannels_));
    d.end_of_input = endOfInput ? 1 : 0;
    d.src_ratio = ratio_;
    for (;;) {
        if (const int e = src_process(static_cast<SRC_STATE*>(src_), &d)) {
            failure_ = std::string("the rate conversion failed: ") + src_strerror(e);
            failed_.store(true);
            return false;
        }
        if (!pushFrames(outBuf_.data(), int(d.output_frames_gen))) return false;
        d.data_in += d.input_frames_used * deviceChannels_;
        d.input_frames -= d.input_frames_used;
        // The converter may use only part of its input, so the rest goes round again. At the end
        // of input it is called until it yields nothing, or the tail it still holds would be lost.
        if (d.input_frames == 0 && (!endOfInput || d.output_frames_gen == 0)) return true;
    }
}

void Player::readLoop() {
    const PlaySpec& spec = reader_.spec();
    const int chunk = int(pickedBuf_.size() / picked_.size());
    const size_t channels = size_t(spec.channels), picked = picked_.size();
    int64_t at = first_;
    while (!stop_.load()) {
        if (const int64_t nap = readDelay_.load())
            std::this_thread::sleep_for(std::chrono::microseconds(nap));
        const int64_t left = last_ + 1 - at;
        if (left <= 0) {
            // Looked at only when the last frame has been read, so switching the loop off lets the
            // current pass finish. The converter is not reset, so its filter runs on across the
            // join.
            if (loop_.load()) {
                at = first_;
                // A mark that finds no room is left out: the line may then
                // show a loop late, the sound is not held up for it.
                const Mark back{deviceWritten_, first_};
                marks_->write(&back, 1);
                continue;
            }
            break;
        }
        const int got = reader_.read(at, int(std::min<int64_t>(left, chunk)), fileBuf_.data());
        if (got < 0) {
            failure_ = reader_.error();
            failed_.store(true);
            break;
        }
        if (got == 0) break;  // the file is shorter now
        // With picked_ {2, 0} of 3 channels, frame 1 takes values 5 and 3 of fileBuf_ into places
        // 2 and 3 of pickedBuf_.
        for (size_t f = 0; f < size_t(got); ++f)
            for (size_t k = 0; k < picked; ++k)
                pickedBuf_[f * picked + k] = fileBuf_[f * channels + size_t(picked_[k])];
        applyPlayMix(mix_, pickedBuf_.data(), got, mixBuf_.data());
        if (!produce(mixBuf_.data(), got, false)) break;
        at += got;
    }
    // The converter's tail is wanted only after a normal end, a shortened file included.
    if (!stop_.load() && !failed_.load()) produce(mixBuf_.data(), 0, true);
    // Set on every way out of the loop, since drained() and the wait in prepare() depend on it.
    done_.store(true);
}

// Serves both layouts: interleaved is used when given, else outs. What is copied is cut to whole
// frames, so the channels cannot shift.
void Player::take(float* const* outs, float* interleaved, int frames) {
    const size_t channels = size_t(deviceChannels_);
    const size_t want = size_t(frames) * channels;
    size_t n = 0;
    if (ring_) {
        n = std::min(want, ring_->readable() / channels * channels);
        SpscRing<float>::Pieces p;
        if (n > 0 && ring_->beginRead(n, &p)) {
            if (interleaved) {
                std::memcpy(interleaved, p.first, p.firstSize * sizeof(float));
                if (p.secondSize)
                    std::memcpy(interleaved + p.firstSize, p.second, p.secondSize * sizeof(float));
            } else {
                // In stereo, value 5 goes to channel 1, frame 2.
                for (size_t i = 0; i < n; ++i) outs[i % channels][i / channels] = p[i];
            }
            ring_->commitRead(n);
        } else {
            n = 0;
        }
    }
    // With 1000 of 1024 stereo values at hand, the last 24 are zeroed, 12 frames per channel. A
    // short call counts as one underrun, however much is missing.
    if (n < want) {
        if (interleaved)
            std::memset(interleaved + n, 0, (want - n) * sizeof(float));
        else
            for (size_t c = 0; c < channels; ++c)
                std::memset(outs[c] + n / channels, 0, (want - n) / channels * sizeof(float));
        // Silence before the end that nobody asked for.
        if (ring_ && !done_.load() && !stop_.load())
            underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    rendered_.fetch_add(int64_t(n / channels), std::memory_order_release);
}

void Player::render(float* out, int frames) {
    take(nullptr, out, frames);
}

void Player::renderPlanar(float* const* outs, int frames) {
    take(outs, nullptr, frames);
}

int64_t Player::filePosition(int64_t heard) {
    if (!marks_) return first_;
    SpscRing<Mark>::Pieces p;
    // Several short loops may pass between two calls; the last mark already heard stays in force.
    // Marks taken out do not come back, so heard is expected to grow.
    while (marks_->beginRead(1, &p) && p[0].device <= heard) {
        mark_ = p[0];
        marks_->commitRead(1);
    }
    // With a mark at device frame 96000 for file frame 1000 and a ratio of 2, a heard of 96500
    // gives frame 1250.
    const int64_t since = std::max<int64_t>(0, heard - mark_.device);
    const int64_t frame = mark_.frame + int64_t(double(since) / ratio_);
    return std::clamp(frame, first_, last_);
}
