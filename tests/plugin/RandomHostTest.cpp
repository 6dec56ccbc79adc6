// A host that calls the effect's operations and sends the editor's window
// messages in a random order: start, stop, process, files opened and
// settings restored at any moment, pins connected and announced as it
// likes, blocks of any shape holding any values (NaN, infinities, huge and
// denormal numbers among them), messages and typed fields carrying any
// frame and any double, the editor's file buttons clicked, with the host
// lock of kOpEnterLock/kOpLeaveLock or without one (then from two
// processing threads at once). At times the host deletes the effect from a
// timer of its own while a modal step runs (a file still loading, a scan,
// a box, a file dialog, the boxes and dialogs then shown for real), or from
// inside a box, with its processing threads paused, and makes a new one.
// Nothing may crash, hang or trip a sanitizer; an effect deleted during a
// modal step calls the host no more and leaves no half-built peak file; the
// editor still shows a file at the end.
//
// A run is replayed from its seed (the editor's steps are the same; the
// processing threads' timing is not). Environment, for long runs
// (scripts/random-host.sh):
//   TRWRITER_RANDOM_SEED     the seed (each test has a fixed default)
//   TRWRITER_RANDOM_OPS      editor steps (default 2000)
//   TRWRITER_RANDOM_SECONDS  run for this long instead of a step count
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editor/PropDialog.h"
#include "editor/WaveManager.h"
#include "platform/Answers.h"
#include "platform/Dialog.h"
#include "platform/WindowMessage.h"
#include "plugin/PlugIn.h"
#include "plugin/SettingsStream.h"
#include "resources/ResourceIds.h"
#include "support/Trace.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "tests/Watchdog.h"

using namespace trw;
using testing_support::TempDir;

namespace {

namespace fs = std::filesystem;

// Doubles that no sane host sends, but any may.
const double kExtremeDoubles[] = {
    NAN,
    INFINITY,
    -INFINITY,
    1e305,
    -1e305,
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::min(),
    1e-300,
    -0.0,
    2147483648.0,
    -9.3e18,
    1e19,
};
// Frames past every range a file or a view has.
const int64_t kExtremeFrames[] = {
    std::numeric_limits<int64_t>::min(),
    std::numeric_limits<int64_t>::min() + 1,
    std::numeric_limits<int64_t>::max(),
    INT32_MIN,
    INT32_MAX,
    int64_t(INT32_MAX) + 1,
    int64_t(UINT32_MAX),
    int64_t(1) << 53,
    -(int64_t(1) << 53),
    int64_t(1) << 62,
};

double doubleOf(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

int64_t envNumber(const char* name, int64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    return end && *end == 0 ? int64_t(n) : fallback;
}

// The host's side of the interface: answers every request from the state
// the driver sets; kOpEnterLock/kOpLeaveLock lock a real mutex, or do
// nothing.
struct DriverHost {
    bool lockWorks = true;
    std::recursive_mutex lock;
    int inputs = 2;
    int outputs = 0;
    int rate = 44100;
    int scaling = 1;
    int32_t formatFlags = kPinPlayBuffer;
    int32_t formatLength = 44100;
    std::atomic<int32_t> blockLength{512};  // read by the processing threads
    std::vector<uint8_t> stream;            // what kOpReadSettings hands out
    size_t readPos = 0;
    std::vector<uint8_t> saved;  // the last 275 bytes kOpStoreSettings stored
    // The effect deleted during the step that runs, and the calls it made
    // since (none may come).
    std::atomic<const VXEffect*> gone{nullptr};
    std::atomic<int> callsFromGone{0};

    static DriverHost*& current() {
        static DriverHost* h = nullptr;
        return h;
    }
    static int callback(VXEffect* e, int op, intptr_t a, intptr_t b) {
        DriverHost* h = current();
        if (!h) return 0;
        if (e && e == h->gone.load()) {
            h->callsFromGone.fetch_add(1);
            return 0;
        }
        return h->handle(op, a, b);
    }
    int handle(int op, intptr_t a, intptr_t b) {
        switch (op) {
            case kOpSetInputCount:
                inputs = int(a);
                return 0;
            case kOpGetInputFormat:
                if (b) {
                    auto* p = reinterpret_cast<PinBuffer*>(b);
                    p->flags = formatFlags;
                    p->length = formatLength;
                    p->frames = blockLength.load();
                }
                return 0;
            case kOpSampleRate:
                return rate;
            case kOpStoreSettings:
                if (b && a > 0 && a <= 4096) {
                    auto* bytes = reinterpret_cast<const uint8_t*>(b);
                    saved.insert(saved.end(), bytes, bytes + a);
                    if (saved.size() > settings_stream::kBytes)
                        saved.erase(saved.begin(),
                                    saved.end() - std::ptrdiff_t(settings_stream::kBytes));
                }
                return 0;
            case kOpReadSettings:
                if (b)
                    for (intptr_t i = 0; i < a; ++i)
                        reinterpret_cast<uint8_t*>(b)[i] =
                            readPos < stream.size() ? stream[readPos++] : 0;
                return 0;
            case kOpPlayBufferScaling:
                return scaling;
            case kOpInputCount:
                return inputs;
            case kOpOutputCount:
                return outputs;
            case kOpEnterLock:
                if (lockWorks) lock.lock();
                return 0;
            case kOpLeaveLock:
                if (lockWorks) lock.unlock();
                return 0;
            default:
                return 0;
        }
    }
};

// One block as a host may build it: any pin kind and sample type per pin,
// any frame count, arrays exactly as long as the frames they claim (so
// that a read past one is caught), null pins and a null array at times.
struct RandomBlock {
    std::array<std::unique_ptr<uint8_t[]>, 9> data;
    std::array<PinBuffer, 9> pins{};
    std::array<PinBuffer*, 9> ptrs{};
    bool nullArray = false;

    void build(std::mt19937_64& rng, int announced) {
        auto pick = [&](int n) { return int(rng() % uint64_t(n)); };
        nullArray = pick(200) == 0;
        const bool extremes = pick(20) == 0;
        int frames = announced;
        if (frames < 1 || frames > 4096 || pick(6) == 0) frames = pick(3 * 512 + 1);
        if (pick(100) == 0) frames = -pick(100) - 1;
        static const int32_t kTypes[] = {kSampleFloat64, kSampleFloat32, kSampleInt32,
                                         kSampleInt16,   kSampleUInt8,   0};
        const int32_t common = kTypes[pick(5)];
        const bool playBuffer = pick(3) == 0;
        for (size_t k = 0; k < pins.size(); ++k) {
            PinBuffer& p = pins[k];
            p = PinBuffer{};
            int32_t type = pick(8) == 0 ? kTypes[pick(6)] : common;
            if (pick(40) == 0) type = kSampleInt16 | kSampleFloat64;  // several types
            p.flags = playBuffer && pick(8) != 0 ? kPinPlayBuffer : kPinVector | type;
            p.length = pick(50) == 0 ? -pick(3) : 44100;
            p.frames = pick(30) == 0 ? pick(frames > 0 ? frames : 1) : frames;
            const int width = (p.flags & kPinPlayBuffer) || type == kSampleFloat64 ? 8
                              : type == kSampleFloat32 || type == kSampleInt32     ? 4
                              : type == kSampleInt16                               ? 2
                                                                                   : 1;
            const size_t n = p.frames > 0 ? size_t(p.frames) : 0;
            data[k].reset(new uint8_t[n * size_t(width) + 1]);
            fill(rng, data[k].get(), n, width, p.flags, type, extremes);
            p.samples = pick(60) == 0 ? nullptr : data[k].get();
            ptrs[k] = pick(60) == 0 ? nullptr : &p;
        }
    }
    PinBuffer** array() { return nullArray ? nullptr : ptrs.data(); }

private:
    // Values past the 16-bit range and fractions, finite and moderate; with
    // extremes, an eighth of them (floating-point ones) from the extremes
    // or any bit pattern.
    static void fill(std::mt19937_64& rng, uint8_t* out, size_t n, int width, int32_t flags,
                     int32_t type, bool extremes) {
        for (size_t j = 0; j < n; ++j) {
            double v = double(int64_t(rng() % 2000001) - 1000000) / 7.0;
            if (extremes && rng() % 8 == 0)
                v = rng() % 2 ? kExtremeDoubles[rng() % std::size(kExtremeDoubles)]
                              : doubleOf(rng());
            uint8_t* at = out + j * size_t(width);
            if (width == 8) {
                std::memcpy(at, &v, 8);
            } else if (type == kSampleFloat32 && !(flags & kPinPlayBuffer)) {
                const float f = float(v);
                std::memcpy(at, &f, 4);
            } else {
                const uint64_t bits = rng();
                std::memcpy(at, &bits, size_t(width));
            }
        }
    }
};

class RandomHost : public ::testing::Test {
protected:
    void SetUp() override {
        DriverHost::current() = &host;
        installResponder();
        makeFixtures();
        watcher.setInterval(1);
        QObject::connect(&watcher, &QTimer::timeout, [this] {
            if (QApplication::activeModalWidget()) deleteDuringModalStep();
        });
    }
    void TearDown() override {
        disarm();
        platform::setResponder(nullptr);
        DriverHost::current() = nullptr;
    }

    // The user's answers: Yes or No at random, a fixture's path or Cancel
    // in a file dialog; armed, the host deletes the effect from inside the
    // prompt, which then answers as one whose owner went.
    void installResponder() {
        platform::setResponder([this](const platform::Prompt& p) {
            ++prompts;
            const bool box = p.kind == platform::Prompt::Box;
            if (deleteInPrompt) {
                deleteDuringModalStep();
                if (!box) return platform::Answer{platform::Answer::Cancel};
                return platform::Answer{(p.flags & platform::kBoxYesNo) ? platform::Answer::No
                                                                        : platform::Answer::Ok};
            }
            if (!box) {
                if (pick(3) == 0) return platform::Answer{platform::Answer::Cancel};
                platform::Answer a{platform::Answer::File};
                a.path = anyPath(p.kind == platform::Prompt::SaveFile);
                a.filterIndex = pick(5);
                a.channels = pick(4) == 0 ? pick(10) : 0;
                return a;
            }
            if (p.flags & platform::kBoxYesNo)
                return platform::Answer{rng() % 2 ? platform::Answer::Yes : platform::Answer::No};
            return platform::Answer{platform::Answer::Ok};
        });
    }

    // Files of every kind a host may name: shown, refused, recorded into.
    void makeFixtures() {
        auto tone = [](int c, int k) { return int16_t((k * 37 + c * 1000) % 20000 - 10000); };
        fixtures::writeWav16(dir.file("viewed.wav"), 2, 44100, 3000, tone);
        fixtures::writeWav16(dir.file("mono.wav"), 1, 8000, 700, tone);
        fixtures::writeWav16(dir.file("nine.wav"), 9, 44100, 200, tone);
        fixtures::writeWav16(dir.file("crashed.wav"), 2, 44100, 900, tone, 0);
        fixtures::writeRaw<int16_t>(dir.file("eight.i16"), 8, 500, tone);
        fixtures::writeRaw<float>(dir.file("small.f32"), 2, 400,
                                  [](int c, int k) { return float(c - k) / 3.0f; });
        fixtures::writeRaw<int16_t>(dir.file("odd.i16"), 1, 333, tone);
        std::FILE* f = std::fopen(dir.file("garbage.wav").c_str(), "wb");
        std::fputs("RIFF not a wave at all", f);
        std::fclose(f);
        std::fclose(std::fopen(dir.file("empty.wav").c_str(), "wb"));
        fs::create_directory(dir.path() / "folder.wav");
        fs::create_symlink(dir.path() / "viewed.wav", dir.path() / "link.wav");
        fs::create_symlink(dir.path() / "gone" / "x.wav", dir.path() / "dangling.wav");
        shown = {"viewed.wav",  "mono.wav",      "nine.wav", "crashed.wav",
                 "eight.i16",   "small.f32",     "odd.i16",  "garbage.wav",
                 "empty.wav",   "folder.wav",    "link.wav", "dangling.wav",
                 "missing.wav", "gone/take.wav", "take.mp3", "noext"};
        static const char* kExt[] = {"wav", "i16", "f32", "f64", "i08", "i32", "raw", "sq"};
        for (int i = 0; i < 6; ++i) takes.push_back("take" + std::to_string(i) + "." + kExt[i % 8]);
        takes.push_back("take6.raw");
        takes.push_back("take7.sq");
    }

    // A path of the fixtures; forRecording: mostly a take to record into.
    std::string anyPath(bool forRecording = false) {
        const int n = pick(20);
        if (n == 0) return dir.path().string() + "/" + std::string(300, 'x') + ".wav";
        if (n < (forRecording ? 4 : 10)) return dir.file(shown[size_t(pick(int(shown.size())))]);
        return dir.file(takes[size_t(pick(int(takes.size())))]);
    }
    int pick(int n) { return n > 0 ? int(rng() % uint64_t(n)) : 0; }
    int64_t anyFrame() {
        switch (pick(8)) {
            case 0:
                return -pick(1000);
            case 1:
                return pick(100000);
            case 2:
                return pick(2) ? kExtremeFrames[pick(int(std::size(kExtremeFrames)))]
                               : int64_t(rng());
            default:
                return pick(4000);
        }
    }
    double anyDouble() {
        switch (pick(7)) {
            case 0:
                return double(pick(65536)) - 32768;
            case 1:
                return (double(pick(2000001)) - 1000000) / 3.0;
            case 2:
                return double(pick(200)) - 100;
            case 3:
                return pick(3) ? kExtremeDoubles[pick(int(std::size(kExtremeDoubles)))]
                               : doubleOf(rng());
            default:
                return double(pick(22050));
        }
    }
    // A choice among n (from 0), or at times any number at all.
    intptr_t anyChoice(int n) {
        if (pick(30) == 0) return intptr_t(kExtremeFrames[pick(int(std::size(kExtremeFrames)))]);
        return pick(n + 2) - 1;
    }

    // A settings stream: a path of the fixtures, any values, or the last
    // one the plug-in stored.
    void nextStream() {
        namespace ss = settings_stream;
        if (pick(5) == 0 && host.saved.size() == ss::kBytes) {
            host.stream = host.saved;
        } else {
            host.stream.assign(ss::kBytes, 0);
            const std::string path = pick(10) == 0 ? std::string() : anyPath(true);
            std::memcpy(host.stream.data(), path.data(), std::min(path.size(), ss::kPathBytes));
            static const int32_t kFft[] = {64, 128, 256, 512, 1024, 4096, 32768, 0, 100, -1};
            const int32_t window = int32_t(pick(7)) - 1, fft = kFft[pick(10)],
                          overlap = pick(4) == 0 ? int32_t(pick(200)) - 50 : 25 * (1 + pick(3));
            std::memcpy(host.stream.data() + ss::kWindowAt, &window, 4);
            std::memcpy(host.stream.data() + ss::kFftSizeAt, &fft, 4);
            std::memcpy(host.stream.data() + ss::kOverlapAt, &overlap, 4);
            host.stream[ss::kAppendAt] = uint8_t(pick(4) == 0 ? pick(256) : pick(2));
        }
        if (pick(20) == 0) host.stream.resize(size_t(pick(int(ss::kBytes))));  // cut short
        host.readPos = 0;
    }

    // The host changes what it announces; mostly to values that work.
    void hostChanges() {
        const bool odd = pick(8) == 0;
        switch (pick(5)) {
            case 0: {
                static const int kInputs[] = {1, 2, 2, 2, 4, 8, 3};
                static const int kOdd[] = {0, 9, -1};
                host.inputs = odd ? kOdd[pick(3)] : kInputs[pick(7)];
                break;
            }
            case 1: {
                static const int32_t kLengths[] = {512, 64, 256, 1024, 4096, 1, 16};
                static const int32_t kOdd[] = {0, -1, INT_MIN, INT_MAX, (1 << 24) + 1};
                host.blockLength = odd ? kOdd[pick(5)] : kLengths[pick(7)];
                break;
            }
            case 2: {
                static const int kRates[] = {44100, 48000, 8000, 96000};
                static const int kOdd[] = {0, -1, 1, INT_MAX};
                host.rate = odd ? kOdd[pick(4)] : kRates[pick(4)];
                break;
            }
            case 3: {
                static const int32_t kFlags[] = {kPinPlayBuffer,
                                                 kPinVector | kSampleInt16,
                                                 kPinVector | kSampleFloat32,
                                                 kPinScalar | kSampleFloat64,
                                                 kPinVector | kSampleUInt8 | kSampleInt32,
                                                 0};
                host.formatFlags = kFlags[pick(6)];
                host.formatLength = odd ? pick(70000) - 5 : 44100;
                break;
            }
            default:
                host.scaling = pick(3);
                host.outputs = pick(3);
                break;
        }
    }

    // One window message of the editor's table, with parameters in range
    // and out of it (any frame, any double where a message points to one).
    void windowMessage(QWidget* window) {
        using namespace res;
        static const unsigned kPlain[] = {kMsgResetSplit,   kMsgStartRecording,   kMsgPanEnd,
                                          kMsgSelectionEnd, kMsgTimeZoomOut,      kMsgTimeZoomIn,
                                          kMsgAmpZoomOut,   kMsgAmpZoomIn,        kMsgAmpFit,
                                          kMsgTimeZoomFull, kMsgToggleAutoScan,   kMsgQueryAutoScan,
                                          kMsgFreqPanEnd,   kMsgFreqZoomFull,     kMsgFreqZoomIn,
                                          kMsgFreqZoomOut,  kMsgRefreshViewFields};
        double low = anyDouble(), high = anyDouble();
        ViewRangeRecord range{int32_t(anyFrame()), int32_t(anyFrame()), anyDouble(), anyDouble()};
        const intptr_t lowAt = pick(20) ? reinterpret_cast<intptr_t>(&low) : 0;
        const intptr_t highAt = pick(20) ? reinterpret_cast<intptr_t>(&high) : 0;
        unsigned id = 0;
        intptr_t w = 0, l = 0;
        switch (pick(14)) {
            case 0:
            case 1:
                id = kPlain[pick(int(sizeof kPlain / sizeof kPlain[0]))];
                break;
            case 2: {
                const uint32_t source = uint32_t(pick(10)), dx = uint32_t(uint16_t(pick(101) - 50));
                id = kMsgPanOthers, w = intptr_t(source | dx << 16), l = lowAt;
                break;
            }
            case 3:
                id = pick(2) ? kMsgDragCursor : kMsgSetCursor, w = intptr_t(anyFrame()),
                l = pick(2);
                break;
            case 4:
                id = pick(2) ? kMsgSelectionDrag : kMsgSetSelection, w = intptr_t(anyFrame()),
                l = intptr_t(anyFrame());
                break;
            case 5:
                id = kMsgSetTimeRange, w = intptr_t(anyFrame()), l = intptr_t(anyFrame());
                break;
            case 6:
                id = pick(2) ? kMsgAmplitudeBand : kMsgShowAmplitudeBand, w = lowAt, l = highAt;
                break;
            case 7:
                id = kMsgTimeScale, w = anyChoice(3);
                break;
            case 8:
                // A scan runs its modal progress dialog and worker: short ranges.
                id = kMsgScan, w = intptr_t(anyFrame() % 5000), l = intptr_t(anyFrame() % 5000);
                break;
            case 9:
                id = kMsgStripButton, w = anyChoice(8), l = anyChoice(5);
                break;
            case 10:
                id = pick(2) ? kMsgAmplitudeScale : kMsgColourScheme, w = anyChoice(5);
                break;
            case 11:
                id = kMsgFreqSetScale, w = anyChoice(2);
                break;
            case 12:
                id = kMsgFreqSetRange, w = lowAt, l = highAt;
                break;
            default:
                id = kMsgSetViewRange, w = pick(20) ? reinterpret_cast<intptr_t>(&range) : 0;
                break;
        }
        platform::sendWindowMessage(window, id, w, l);
    }

    // A position field typed in and committed: any number, in any form.
    void typedField(PropDialog& d) {
        char text[64];
        const double v = pick(2) ? anyDouble() : double(anyFrame());
        std::snprintf(text, sizeof text, pick(2) ? "%.17g" : "%.3f", v);
        switch (pick(6)) {
            case 0:
                d.setControlText(res::kViewStart, text);
                d.commitViewStart(true);
                break;
            case 1:
                d.setControlText(res::kViewLength, text);
                d.commitViewLength(true);
                break;
            case 2:
                d.setControlText(res::kSelectionStart, text);
                d.commitSelectionStart(true);
                break;
            case 3:
                d.setControlText(res::kSelectionStop, text);
                d.commitSelectionStop(true);
                break;
            case 4:
                d.setControlText(res::kFrequencyStart, text);
                d.commitFrequencyStart(true);
                break;
            default:
                d.setControlText(res::kFrequencyLength, text);
                d.commitFrequencyLength(true);
                break;
        }
    }

    // The processing threads: blocks without pause, each built anew, with
    // the host lock around process when it works.
    void processing(int index) {
        std::mt19937_64 own(seed * 7919 + uint64_t(index));
        RandomBlock block;
        while (!finished.load()) {
            if (paused.load()) {
                parked.fetch_add(1);
                while (paused.load() && !finished.load())
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                parked.fetch_sub(1);
                continue;
            }
            VXEffect* e = effect.load();
            block.build(own, host.blockLength.load());
            if (host.lockWorks) {
                std::lock_guard lock(host.lock);
                e->process(block.array(), 0, 0);
            } else {
                e->process(block.array(), 0, 0);
            }
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(100 + own() % 900));
        }
    }
    void processOnce(VXEffect& e) {
        RandomBlock block;
        block.build(rng, host.blockLength.load());
        if (host.lockWorks) {
            std::lock_guard lock(host.lock);
            e.process(block.array(), 0, 0);
        } else {
            e.process(block.array(), 0, 0);
        }
    }
    // The processing threads hold no effect while the driver deletes it
    // (also from inside a modal step that began while they were paused).
    void pauseProcessing() {
        if (pauseDepth++ > 0) return;
        paused = true;
        while (parked.load() < threads) std::this_thread::yield();
    }
    void resumeProcessing() {
        if (--pauseDepth == 0) paused = false;
    }

    // Takes that grew too large are removed (a run may append for long).
    void trimTakes() {
        for (const std::string& t : takes) {
            std::error_code ec;
            if (fs::file_size(dir.path() / t, ec) > (32u << 20) && !ec) fs::remove(dir.path() / t);
        }
    }

    std::unique_ptr<PlugIn> makeEffect() {
        auto p = std::make_unique<PlugIn>(&DriverHost::callback, 0, 0);
        EXPECT_TRUE(p->createEditor());
        return p;
    }
    // The host ends the effect and makes a new one that restores a stream.
    void replaceEffect() {
        pauseProcessing();
        const VXEffect* old = owned.get();
        owned.reset();
        trimTakes();
        owned = makeEffect();
        if (owned.get() != old) host.gone = old;  // else its calls cannot be told apart
        effect = owned.get();
        nextStream();
        owned->loadSettings();
        // At times the host's transport runs on into the new effect.
        if (pick(3) == 0) {
            PlugIn* now = owned.get();
            for (int pin = 0; pin < 8; ++pin) now->setPinConnected(0, pin, 1);
            now->start();
        }
        resumeProcessing();
    }

    // --- The host deletes the effect during a modal step -----------------

    // From a timer of the host's that finds a modal dialog up (with
    // realPrompts, boxes and file dialogs are shown for real and only the
    // deletion ends them), or from inside a box or file dialog the
    // responder answers (insidePrompt); for the next steps, at most.
    void arm(bool realPrompts, bool insidePrompt, int steps) {
        armedSteps = steps;
        watcher.start();
        // A progress dialog's first line: the deletion comes from the
        // dialog's loop at once, with the worker's job ahead.
        trw::setTraceSink([this](std::string_view line) {
            if (QThread::currentThread() != qApp->thread()) return;
            if (line.substr(0, 13) != "Init Progress") return;
            QTimer::singleShot(0, &timers, [this] {
                if (armedSteps > 0 && QApplication::activeModalWidget()) deleteDuringModalStep();
            });
        });
        deleteInPrompt = insidePrompt;
        if (realPrompts && !insidePrompt) {
            platform::setResponder(nullptr);
            platform::setRealPromptsWhenHeadless(true);
            promptsShown = true;
        }
    }
    void disarm() {
        watcher.stop();
        trw::setTraceSink(nullptr);
        deleteInPrompt = false;
        armedSteps = 0;
        if (promptsShown) {
            platform::setRealPromptsWhenHeadless(false);
            installResponder();
            promptsShown = false;
        }
    }
    void deleteDuringModalStep() {
        const int was = doing.exchange(kDeleting);
        disarm();
        ++modalDeletions;
        deletedThisStep = true;
        replaceEffect();
        // A box or file dialog of the deleted effect that is still up once
        // its loop had time to return would wait for ever.
        QTimer::singleShot(3000, &timers, [this] {
            if (promptsShown) return;
            QWidget* m = QApplication::activeModalWidget();
            if (!qobject_cast<QMessageBox*>(m) && !qobject_cast<QFileDialog*>(m)) return;
            ADD_FAILURE() << "a box or file dialog outlived its effect: "
                          << m->windowTitle().toStdString();
            static_cast<QDialog*>(m)->reject();
        });
        doing = was;
    }

    // Arms the deletion and runs a modal step: a file big enough that the
    // loader is still busy, opened or restored; a scan of a long file; the
    // load of a take at stop; a box; a file dialog; or, armed for a while,
    // whatever modal step the random steps run next.
    void modalDeletionStep() {
        const int kind = pick(9);
        const bool real = pick(2) == 0, inside = !real && pick(2) == 0;
        ensureLongFixtures();
        QWidget* window = static_cast<QWidget*>(owned->getWindow());
        switch (kind) {
            case 0:
                arm(real, inside, 1);
                owned->openFile(0, big.c_str(), 0);
                break;
            case 1: {
                nextStream();
                host.stream.resize(settings_stream::kBytes);
                std::memset(host.stream.data(), 0, settings_stream::kPathBytes);
                std::memcpy(host.stream.data(), big.data(), big.size());
                host.readPos = 0;
                arm(real, inside, 1);
                owned->loadSettings();
                break;
            }
            case 2:
            case 3: {
                // A scan of most of a long file: the message, or the
                // automatic scan of a new selection.
                if (owned->openFile(0, longFile.c_str(), 0) != 1) break;
                const bool automatic = kind == 3;
                window = static_cast<QWidget*>(owned->getWindow());
                if (automatic && !platform::sendWindowMessage(window, res::kMsgQueryAutoScan, 0, 0))
                    platform::sendWindowMessage(window, res::kMsgToggleAutoScan, 0, 0);
                if (deletedThisStep) break;
                window = static_cast<QWidget*>(owned->getWindow());
                arm(real, inside, 1);
                platform::sendWindowMessage(window,
                                            automatic ? res::kMsgSetSelection : res::kMsgScan,
                                            pick(100), kLongFrames - 1 - pick(100));
                break;
            }
            case 4: {
                // The load of the take at stop.
                PlugIn* now = owned.get();
                if (!now->isRecording()) {
                    for (int pin = 0; pin < 8; ++pin) now->setPinConnected(0, pin, 1);
                    now->start();
                    for (int k = 0; k < 20; ++k) processOnce(*now);
                }
                arm(real, inside, 3);
                owned->stop();
                break;
            }
            case 5:
                // A warning box: a file of more channels than the editor shows.
                arm(real, inside, 1);
                owned->openFile(0, dir.file("nine.wav").c_str(), 0);
                break;
            case 6: {
                // The question about a stored file of other channels.
                namespace ss = settings_stream;
                host.inputs = 2;
                nextStream();
                host.stream.resize(ss::kBytes);
                std::memset(host.stream.data(), 0, ss::kPathBytes);
                const std::string mono = dir.file("mono.wav");
                std::memcpy(host.stream.data(), mono.data(), mono.size());
                host.readPos = 0;
                arm(real, inside, 1);
                owned->loadSettings();
                break;
            }
            case 7:
                // A file dialog of the editor's buttons.
                arm(real, inside, 1);
                clickFileButton(window);
                break;
            default:
                arm(real, inside, 30);
                break;
        }
    }
    void clickFileButton(QWidget* window) {
        if (auto* b = platform::findControlAs<QAbstractButton>(
                window, pick(2) ? res::kSaveFile : res::kAddFile))
            b->click();
    }
    // The long files the deletion meets (rewritten when a run recorded over
    // them or a Save File emptied them).
    void ensureLongFixtures() {
        auto wanted = [](const std::string& path, int frames) {
            std::error_code ec;
            return fs::file_size(path, ec) == uint64_t(44) + uint64_t(frames) * 4 && !ec;
        };
        if (!wanted(big, kBigFrames))
            fixtures::writeWav16(big, 2, 44100, kBigFrames,
                                 [](int c, int k) { return int16_t(k * 3 + c); });
        if (!wanted(longFile, kLongFrames))
            fixtures::writeWav16(longFile, 2, 44100, kLongFrames,
                                 [](int c, int k) { return int16_t((k * 13 + c * 500) % 30000); });
    }
    bool halfBuiltPeakFileLeft() const {
        for (const auto& f : fs::directory_iterator(dir.path()))
            if (f.path().extension() == ".tmp") return true;
        return false;
    }

    void run(const char* mode, bool lockWorks, int threadCount, uint64_t defaultSeed) {
        seed = uint64_t(envNumber("TRWRITER_RANDOM_SEED", int64_t(defaultSeed)));
        const int64_t steps = envNumber("TRWRITER_RANDOM_OPS", 2000);
        const int64_t seconds = envNumber("TRWRITER_RANDOM_SECONDS", 0);
        rng.seed(seed);
        host.lockWorks = lockWorks;
        threads = threadCount;
        std::printf("random host: %s, seed %llu\n", mode, static_cast<unsigned long long>(seed));
        std::fflush(stdout);

        owned = makeEffect();
        effect = owned.get();
        std::atomic<int64_t> step{0};
        testing_support::Watchdog guard(std::chrono::seconds(120), [&] {
            return std::string("random host ") + mode + " seed " + std::to_string(seed) + " step " +
                   std::to_string(step.load()) + " (operation " + std::to_string(doing.load()) +
                   ")";
        });
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) workers.emplace_back([this, t] { processing(t); });

        const auto begin = std::chrono::steady_clock::now();
        auto more = [&] {
            if (seconds > 0)
                return std::chrono::steady_clock::now() - begin < std::chrono::seconds(seconds);
            return step.load() < steps;
        };
        char text[64];
        StreamInfo info{};
        for (; more(); step.fetch_add(1)) {
            // A step that runs a modal loop may see the effect deleted and
            // replaced: it touches nothing of it once its call returns.
            VXEffect& e = *owned;
            const int op = pick(31);
            doing = op;
            switch (op) {
                case 0:
                case 1:
                case 5:
                    e.start();
                    break;
                case 2:
                    e.stop();
                    break;
                case 3:
                    // Connects every pin the host offers, as most hosts do.
                    for (int pin = 0; pin < 8; ++pin) e.setPinConnected(0, pin, 1);
                    break;
                case 4:
                    // process on the editor's thread too, as a host may
                    processOnce(e);
                    break;
                case 6:
                    e.stop();
                    break;
                case 7: {
                    const std::string path = anyPath();
                    e.openFile(pick(8) == 0 ? 1 : 0, pick(30) == 0 ? nullptr : path.c_str(), 0);
                    break;
                }
                case 8:
                    nextStream();
                    e.loadSettings();
                    break;
                case 9:
                    e.saveSettings();
                    break;
                case 10:
                case 11:
                    e.setPinConnected(pick(8) == 0 ? pick(3) : 0, pick(11) - 1, uint8_t(pick(3)));
                    break;
                case 12:
                    if (auto* w = static_cast<QWidget*>(e.getWindow())) {
                        if (pick(3) == 0) w->resize(300 + pick(900), 200 + pick(700));
                        if (pick(4) == 0) w->setVisible(!w->isVisible());
                    }
                    break;
                case 13:
                    e.setPlayState(pick(6) - 1);
                    break;
                case 14:
                    e.getName(text);
                    e.getPinName(pick(10) - 1, pick(3), text);
                    e.getStreamInfo(0, pick(4) - 1, pick(5) ? &info : nullptr);
                    e.hostQuery(pick(3), 0);
                    break;
                case 15:
                case 16:
                case 17:
                case 18:
                    windowMessage(static_cast<QWidget*>(e.getWindow()));
                    break;
                case 19:
                case 20:
                    hostChanges();
                    break;
                case 21:
                    // The host ends the effect and makes a new one; its
                    // processing threads hold none meanwhile.
                    if (pick(10) == 0) replaceEffect();
                    break;
                case 22:
                    typedField(owned->editorDialog());
                    break;
                case 23:
                    // The user asks for a file to record into or to add.
                    if (pick(4) == 0) clickFileButton(static_cast<QWidget*>(e.getWindow()));
                    break;
                case 24:
                    if (pick(4) == 0) modalDeletionStep();
                    break;
                default:
                    // Time for the live ticks, posted requests and repaints.
                    testing_support::pumpFor(std::chrono::milliseconds(pick(20)));
                    break;
            }
            guard.kick();
            if (armedSteps > 0 && --armedSteps == 0) disarm();
            // Every frame of an effect deleted in the step has returned.
            if (host.gone.load()) {
                EXPECT_EQ(host.callsFromGone.exchange(0), 0)
                    << "the deleted effect called the host, step " << step.load();
                host.gone = nullptr;
            }
            if (deletedThisStep) {
                EXPECT_FALSE(halfBuiltPeakFileLeft()) << "step " << step.load();
                deletedThisStep = false;
            }
            if (WaveManager* m = owned->editorDialog().coordinator();
                m && m->recorderState().isLive())
                ++liveSteps;
            if (step.load() % 256 == 255) trimTakes();
        }
        disarm();

        // The editor still works: the host stops, and a file opens and shows
        // (a new one: a run may have recorded over any shown before).
        owned->stop();
        host.inputs = 2;
        const std::string last = dir.file("last.wav");
        fixtures::writeWav16(last, 2, 44100, 2000, [](int c, int k) { return int16_t(c * k); });
        EXPECT_EQ(owned->openFile(0, last.c_str(), 0), 1);
        EXPECT_EQ(owned->editorDialog().coordinator()->fileState(), kViewing);
        finished = true;
        for (std::thread& t : workers) t.join();
        owned.reset();
        std::printf(
            "random host: %s, seed %llu: %lld steps (%lld of them recording), %lld blocks, "
            "%d boxes, %d deletions during a modal step\n",
            mode, static_cast<unsigned long long>(seed), static_cast<long long>(step.load()),
            static_cast<long long>(liveSteps), static_cast<long long>(blocks.load()), prompts,
            modalDeletions);
        std::fflush(stdout);
    }

    static constexpr int kBigFrames = 1 << 20;   // 4 MB: the loader has work left
    static constexpr int kLongFrames = 1 << 17;  // a scan of it runs for a while
    static constexpr int kDeleting = 100;        // the operation shown while deleting

    TempDir dir;
    const std::string big = dir.file("big.wav"), longFile = dir.file("long.wav");
    DriverHost host;
    std::mt19937_64 rng;
    uint64_t seed = 0;
    int threads = 0;
    std::vector<std::string> shown, takes;
    std::unique_ptr<PlugIn> owned;  // the host's effect, replaced when it deletes it
    std::atomic<VXEffect*> effect{nullptr};
    std::atomic<bool> finished{false}, paused{false};
    std::atomic<int> parked{0};
    std::atomic<int> doing{-1};
    std::atomic<int64_t> blocks{0};
    int pauseDepth = 0;
    int prompts = 0;
    int64_t liveSteps = 0;  // steps after which a recording was live
    // The deletion during a modal step.
    QObject timers;  // owns the checks that run after a deletion
    QTimer watcher;  // deletes once a modal dialog is up
    int armedSteps = 0;
    bool deleteInPrompt = false, promptsShown = false, deletedThisStep = false;
    int modalDeletions = 0;
};

TEST_F(RandomHost, WithTheHostLock) {
    run("locked, one processing thread", true, 1, 17);
}

TEST_F(RandomHost, WithoutTheHostLockAndTwoProcessingThreads) {
    run("unlocked, two processing threads", false, 2, 42);
}

}  // namespace
