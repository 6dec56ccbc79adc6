/*
 * Records by pushing blocks of samples through the plug-in, which writes the file itself. start()
 * checks the options, opens the source, hands the plug-in a settings stream that names the target,
 * and starts a thread running feed(). feed() fills the pins' buffers from a generator or the
 * source and processes them block by block until the plan, the source or a stop request ends it.
 * stop() joins that thread, ends the take and compares the file's growth with the frames fed. The
 * counters and peaks are atomics, so another thread can show them during the take.
 */
#include "host/RecordingSession.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "host/Host.h"
#include "host/InputSource.h"
#include "host/PinValues.h"
#include "host/RecordingChecks.h"
#include "host/TestSignal.h"
#include "plugin/SettingsStream.h"
#include "recording/SampleFormat.h"

namespace {

// Pins of unsigned bytes (and of no known type) get a tone of their own range.
bool bytePin(int32_t flags) {
    return !(flags &
             (kPinPlayBuffer | kSampleFloat64 | kSampleFloat32 | kSampleInt32 | kSampleInt16));
}

// One pin's block of the wrap signal or the ramp in the pin's own sample
// type, and the block's peak on the pin's own scale. (The tone goes through
// the sources' conversion, pinvalues::storePinValues.)
class PinFeed {
public:
    // shifted: play-buffer values travel in the upper 16 bits (the host
    // answered 0 to the scaling request); the ramp is sent so, to stay exact,
    // the wrap signal's values as they are.
    PinFeed(int channel, int32_t flags, int frames, int rate, testsignal::Signal signal,
            bool shifted)
        : flags_(flags),
          channel_(channel),
          ramp_(signal == testsignal::Signal::kRamp),
          rampScale_(shifted && (flags & kPinPlayBuffer) ? 65536.0 : 1.0),
          generator_(channel, rate, bytePin(flags) ? 100 : 20000, signal) {
        // Sized once, so fill() allocates nothing here; it must not be asked for more frames than
        // the constructor was given.
        values_.assign(size_t(frames), 0.0);
    }
    void fill(int64_t firstFrame, int frames, uint8_t* p, double* peak) {
        generator_.fill(firstFrame, frames, values_.data());
        double top = 0;
        // The byte ramp comes from rampByte and not from values_. Its peak is fixed at 127, the
        // distance from the middle value 128 to 255.
        if (ramp_ && bytePin(flags_)) {
            for (int j = 0; j < frames; ++j) p[j] = testsignal::rampByte(channel_, firstFrame + j);
            *peak = 255 - 128;
            return;
        }
        if (ramp_ && rampScale_ != 1.0)
            for (int j = 0; j < frames; ++j) values_[size_t(j)] *= rampScale_;
        for (int j = 0; j < frames; ++j) {
            const double v = values_[size_t(j)];
            top = std::max(top, std::fabs(v));
            // The play-buffer flag is tested first: such a pin takes doubles whatever sample type
            // its other flags name.
            if (flags_ & kPinPlayBuffer || flags_ & kSampleFloat64) {
                reinterpret_cast<double*>(p)[j] = v;
            } else if (flags_ & kSampleFloat32) {
                reinterpret_cast<float*>(p)[j] = float(v);
            } else if (flags_ & kSampleInt32) {
                reinterpret_cast<int32_t*>(p)[j] = int32_t(v);
            } else if (flags_ & kSampleInt16) {
                // Through int32_t first, because converting a double straight to a type it does
                // not fit is undefined. The second step wraps instead: 40000 becomes -25536.
                reinterpret_cast<int16_t*>(p)[j] = int16_t(int32_t(v));
            } else {
                // Unsigned bytes have their silence at 128: -100 is stored as 28 and 100 as 228.
                p[j] = uint8_t(int32_t(v) + 128);
            }
        }
        *peak = top;
    }

private:
    int32_t flags_;
    int channel_;
    bool ramp_;
    double rampScale_;
    testsignal::Generator generator_;
    std::vector<double> values_;
};

// Builds the settings that make the plug-in record into path. The buffer starts as zeros and at
// most kPathBytes - 1 bytes are copied, so the path stays zero-terminated.
std::vector<uint8_t> settingsNaming(const std::string& path, bool append) {
    namespace ss = settings_stream;
    std::vector<uint8_t> s(ss::kBytes, 0);
    std::memcpy(s.data(), path.data(), std::min(path.size(), ss::kPathBytes - 1));
    const int32_t window = 0, fftSize = 4096, overlap = 50;
    std::memcpy(s.data() + ss::kWindowAt, &window, 4);
    std::memcpy(s.data() + ss::kFftSizeAt, &fftSize, 4);
    std::memcpy(s.data() + ss::kOverlapAt, &overlap, 4);
    s[ss::kAppendAt] = append ? 1 : 0;
    return s;
}

}  // namespace

RecordingSession::RecordingSession(Host& host, const HostOptions& options)
    : host_(host), options_(options), inputs_(options.inputs) {}

// Ends a take that is still running, since destroying a std::thread that was not joined terminates
// the process. After an earlier stop() this does nothing.
RecordingSession::~RecordingSession() {
    std::string ignored;
    stop(&ignored);
}

// Every refusal returns before running_ is set, so a stop() after a failed start has nothing to
// undo. The source stays in a local until all checks have passed and closes itself on an early
// return.
bool RecordingSession::start(std::string* error) {
    if (running_.load()) {
        *error = "a recording is already running";
        return false;
    }
    VXEffect* effect = host_.effect();
    if (!effect) {
        *error = "no plug-in is loaded";
        return false;
    }
    if (options_.blockFrames < 1) {
        *error = "a block needs at least one frame";
        return false;
    }
    int code = 0;
    if (std::string why = recordingProblem(options_, &code); !why.empty()) {
        *error = why;
        return false;
    }
    // The source first: a missing file or server refuses before the
    // plug-in prepares anything.
    std::unique_ptr<InputSource> source;
    if (options_.source != HostOptions::Source::kTone) {
        source = openInputSource(options_, error);
        if (!source) return false;
    }
    const std::string& path = options_.recordPath;
    // Taken before the plug-in gets the path, because stop() counts only what was added. A missing
    // file has length -1 and counts as 0, and so does a take that does not append.
    sizeBefore_ = options_.append ? std::max<int64_t>(fileSize(path), 0) : 0;
    // loadSettings() is not asked for a result here; a refusal shows as a change in this count.
    const int refusalsBefore = host_.refusals();
    host_.setSettings(settingsNaming(path, options_.append));
    host_.loadSettings();
    const int inputs = host_.inputCount();
    if (host_.refusals() != refusalsBefore || inputs < 1) {
        *error = "the plug-in refused to record into " + path;
        if (const std::string why = host_.lastRefusal(); !why.empty()) *error += " (" + why + ")";
        return false;
    }
    // The peak slots set the upper limit, and a source must have exactly as many channels as there
    // are inputs, since feed() steps through its interleaved values by the input count.
    if (inputs > kMaxInputs || (source && source->channels() != inputs)) {
        *error = "the plug-in asked for " + std::to_string(inputs) + " inputs; the source has " +
                 std::to_string(source ? source->channels() : kMaxInputs) + " channels";
        return false;
    }
    for (int i = 0; i < inputs; ++i) effect->setPinConnected(0, i, 1);

    inputs_ = inputs;
    const int block = options_.blockFrames;
    const int rate = options_.sampleRate;
    plannedFrames_ = -1;
    // The time is rounded to whole frames and then up to whole blocks: 2 s at 44100 Hz are 88200
    // frames, which become 173 blocks of 512, or 88576 frames.
    if (options_.seconds > 0) {
        const int64_t total = int64_t(options_.seconds * rate + 0.5);
        plannedFrames_ = (total + block - 1) / block * block;
    }
    // A source of known length can shorten the plan but not extend it, and is not rounded: 60000
    // frames end with a block of 96 after 117 full ones.
    if (source && source->length() >= 0)
        plannedFrames_ =
            plannedFrames_ < 0 ? source->length() : std::min(plannedFrames_, source->length());
    source_ = std::move(source);
    endReason_.clear();
    // Cleared before the thread exists, so nothing from an earlier take is left in what it counts.
    framesFed_.store(0);
    overruns_.store(0);
    framesLost_.store(0);
    xruns_.store(0);
    for (auto& p : peaks_) p.store(0.0);
    stopRequested_.store(false);
    ended_.store(false);

    effect->start();
    // Copied here, before the thread starts, so feed() reads the pins' formats without a lock.
    flags_.clear();
    lengths_.clear();
    for (int i = 0; i < inputs; ++i) {
        flags_.push_back(host_.pinFormat(i).flags);
        lengths_.push_back(host_.pinFormat(i).length);
    }
    running_.store(true);
    thread_ = std::thread([this] { feed(); });
    return true;
}

// Raises the slot to peak unless it already holds more. A failed exchange reloads seen, so a
// takeLevel() that empties the slot meanwhile is noticed and the comparison is made again.
void RecordingSession::offerPeak(int input, double peak) {
    auto& slot = peaks_[size_t(input)];
    double seen = slot.load(std::memory_order_relaxed);
    while (peak > seen && !slot.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
    }
}

// The processing thread: everything is sized here before the first block;
// each block then costs one fill and one process call.
void RecordingSession::feed() {
    const int inputs = inputs_;
    const int block = options_.blockFrames;
    const int rate = options_.sampleRate;
    const bool shifted = options_.scaling == 0;
    const bool tone = !source_;
    // The tone is a source as a file is: on the 16-bit scale, stored by
    // the same conversion. The wrap signal and the ramp fill the pins
    // themselves.
    const bool plainTone = tone && options_.signal == HostOptions::Signal::kTone;
    std::vector<PinFeed> feeds;
    std::vector<testsignal::Generator> tones;
    std::vector<double> values;
    if (plainTone) {
        for (int i = 0; i < inputs; ++i)
            tones.emplace_back(i, rate, testsignal::kToneAmplitude, testsignal::Signal::kTone);
        values.assign(size_t(block), 0.0);
    } else if (tone) {
        const testsignal::Signal signal = options_.signal == HostOptions::Signal::kRamp
                                              ? testsignal::Signal::kRamp
                                              : testsignal::Signal::kWrap;
        for (int i = 0; i < inputs; ++i)
            feeds.emplace_back(i, flags_[size_t(i)], block, rate, signal, shifted);
    } else {
        values.assign(size_t(block) * size_t(inputs), 0.0);
        source_->reserve(block);
        source_->startTaking();
    }
    std::vector<std::vector<uint8_t>> bytes(static_cast<size_t>(inputs));
    std::vector<PinBuffer> buffers(static_cast<size_t>(inputs));
    std::vector<PinBuffer*> pins(size_t(inputs), nullptr);
    for (int i = 0; i < inputs; ++i) {
        // Eight bytes a frame hold the widest sample, a double, so the same size serves each pin
        // type.
        bytes[size_t(i)].assign(size_t(block) * 8, 0);
        buffers[size_t(i)] = PinBuffer{};
        buffers[size_t(i)].samples = bytes[size_t(i)].data();
        buffers[size_t(i)].flags = flags_[size_t(i)];
        buffers[size_t(i)].length = lengths_[size_t(i)];
        pins[size_t(i)] = &buffers[size_t(i)];
    }
    // A live source sets the pace by itself, as read() waits for its frames; files and generated
    // signals are held to real time unless fast is set.
    const bool paced = !options_.fast && (tone || !source_->live());
    const auto startTime = std::chrono::steady_clock::now();
    int64_t fed = 0;
    bool ended = false;
    // The flag is looked at between blocks, so a block once begun is processed and counted in
    // full.
    while (!stopRequested_.load()) {
        int frames = block;
        if (plannedFrames_ >= 0) {
            if (fed >= plannedFrames_) {
                ended = true;
                break;
            }
            frames = int(std::min<int64_t>(block, plannedFrames_ - fed));
        }
        if (plainTone) {
            for (int i = 0; i < inputs; ++i) {
                // Pins that carry the values as they are get them straight
                // from the table; the others through the conversion.
                const int32_t f = flags_[size_t(i)];
                // True for play buffers when scaling is on, and for 64-bit float pins that are not
                // play buffers. Shifted play buffers and the other types are converted below.
                if (f & kPinPlayBuffer ? !shifted : (f & kSampleFloat64) != 0) {
                    double* out = reinterpret_cast<double*>(bytes[size_t(i)].data());
                    offerPeak(i,
                              tones[size_t(i)].fillWithPeak(fed, frames, out) / pinvalues::kUnit);
                    continue;
                }
                tones[size_t(i)].fill(fed, frames, values.data());
                offerPeak(i, pinvalues::storePinValues(values.data(), 1, frames, f, shifted,
                                                       bytes[size_t(i)].data()));
            }
        } else if (tone) {
            for (int i = 0; i < inputs; ++i) {
                double peak = 0;
                feeds[size_t(i)].fill(fed, frames, bytes[size_t(i)].data(), &peak);
                // The peak is on the pin's own scale here; the division turns it into a fraction
                // of full scale, as for the other sources.
                offerPeak(i, peak / pinvalues::pinFullScale(flags_[size_t(i)], shifted));
            }
        } else {
            // May give fewer frames than asked for; the block is then cut to that number. Zero or
            // less ends the loop, and it counts as the source's end only if no stop was requested.
            const int got = source_->read(values.data(), frames, stopRequested_);
            overruns_.store(source_->overruns());
            framesLost_.store(source_->framesLost());
            xruns_.store(source_->xruns());
            if (got <= 0) {
                ended = !stopRequested_.load();
                break;
            }
            frames = got;
            // The values are interleaved: with two inputs, input 1 starts at value 1 and takes 1,
            // 3, 5 and so on.
            for (int i = 0; i < inputs; ++i)
                offerPeak(i, pinvalues::storePinValues(values.data() + i, inputs, frames,
                                                       flags_[size_t(i)], shifted,
                                                       bytes[size_t(i)].data()));
        }
        // Set for each block, because the last one of a plan or a short read has fewer frames than
        // the buffers hold.
        for (PinBuffer& b : buffers) b.frames = frames;
        host_.process(pins.data());
        fed += frames;
        framesFed_.store(fed);
        if (paced) {
            // Reckoned from the start and the total fed, so late wake-ups do not add up: at 44100
            // Hz the first 512 frames are due 11.6 ms after the start.
            const auto due =
                startTime + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(double(fed) / rate));
            // Short sleeps, so that a stop request ends the wait.
            while (!stopRequested_.load() && std::chrono::steady_clock::now() < due)
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    due - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
        }
    }
    ended_.store(ended);
    // Runs on this thread, after a requested stop too. The action must not call stop() itself,
    // which would wait for the very thread it is on.
    if (finished_) finished_();
}

bool RecordingSession::stop(std::string* error, bool closePlugIn, bool closeWhenWhole) {
    if (!running_.load()) return true;
    stopRequested_.store(true);
    // Everything below relies on the join: from here on no other thread of the session uses the
    // source, the plug-in or the counters.
    if (thread_.joinable()) thread_.join();
    if (source_) {
        // Read once more, as the source may have counted further losses after the last block; its
        // reason is copied before the source is destroyed.
        overruns_.store(source_->overruns());
        framesLost_.store(source_->framesLost());
        xruns_.store(source_->xruns());
        endReason_ = source_->endReason();
        source_->end();
        source_.reset();
    }
    const std::string& target = options_.recordPath;
    if (!closePlugIn && closeWhenWhole) {
        // Each block is in the file once written: a new WAV's data follows
        // the recorder's header.
        const bool newWav = trw::formatFromName(target) == trw::kFormatWav && sizeBefore_ == 0;
        const int64_t data = fileSize(target) - sizeBefore_ - (newWav ? trw::kWavHeaderBytes : 0);
        // Whole means that the file grew by just the bytes fed: 88576 frames of two 16-bit inputs
        // are 354304 bytes. On any difference closePlugIn stays false and the plug-in is only
        // stopped.
        closePlugIn = data == framesFed_.load() * inputs_ * storedSampleBytes(target);
    }
    if (closePlugIn)
        host_.closePlugIn();
    else if (VXEffect* effect = host_.effect())
        effect->stop();
    running_.store(false);

    const std::string& path = options_.recordPath;
    const int format = trw::formatFromName(path);
    const bool isWav = format == trw::kFormatWav;
    const int64_t expected = framesFed_.load() * inputs_ * storedSampleBytes(path);
    // Measured again after the plug-in has closed or stopped, so that this verdict is on the
    // finished file and not on the state compared above.
    const int64_t size = fileSize(path);
    int64_t dataOffset = trw::kWavHeaderBytes;
    std::string headerProblem;
    if (isWav) headerProblem = wavSizeProblem(path, &dataOffset);
    // Only a new WAV has its header among the added bytes; when appending, sizeBefore_ already
    // includes it.
    const int64_t header = isWav && sizeBefore_ == 0 ? dataOffset : 0;
    const int64_t got = size - sizeBefore_ - header;
    // Missing or surplus data is reported before a wrong header, so *error holds one cause even
    // when both apply.
    if (got != expected) {
        *error = path + " is incomplete: " + std::to_string(got) + " data bytes recorded, " +
                 std::to_string(expected) + " expected";
        return false;
    }
    if (!headerProblem.empty()) {
        *error = path + " has wrong sizes: " + headerProblem;
        return false;
    }
    return true;
}

// Time in frames fed, not by the clock: with fast set it runs ahead of real time.
double RecordingSession::elapsedSeconds() const {
    return options_.sampleRate > 0 ? double(framesFed_.load()) / options_.sampleRate : 0.0;
}

// Taking a level empties the slot, so each call covers the time since the last one. Values above
// 1.0 are passed on as they are, and an input out of range gives 0.
double RecordingSession::takeLevel(int input) {
    if (input < 0 || input >= kMaxInputs) return 0.0;
    return peaks_[size_t(input)].exchange(0.0, std::memory_order_relaxed);
}

// Shares its slot with takeLevel(), so a caller of one takes the peak away from the other. The
// result is capped at full scale.
double RecordingSession::takePeak(int input) {
    return std::min(1.0, takeLevel(input));
}

// -1 when neither a time nor the source's length sets an end.
int64_t RecordingSession::plannedFrames() const {
    return plannedFrames_;
}
