// Hosts that break the binary interface's rules: bad pin arrays and
// formats, operations out of order, a host that answers nothing, and the
// editor's operations racing the processing thread. The plug-in is driven
// through its VXEffect operations only. Run under both sanitizers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include "abi/EditorMessages.h"
#include "editor/WaveManager.h"
#include "platform/Answers.h"
#include "platform/Dialog.h"
#include "platform/WindowMessage.h"
#include "resources/ResourceIds.h"
#include "spectrum/FFTNav.h"
#include "support/Trace.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "tests/Watchdog.h"
#include "tests/plugin/FakeHost.h"

using namespace trw;

using testing_support::TempDir;

namespace {

constexpr int kAnnounced = 64;  // the block length the host announces

// A two-pin block whose arrays hold exactly their frames, so that any read
// past them is caught: pin c, frame j = 1000 k + 100 c + j for block k.
struct HostBlock {
    std::vector<double> left, right;
    std::vector<int16_t> narrow;  // a 16-bit array for a pin that claims another type
    PinBuffer pins[2]{};
    PinBuffer* ptrs[2]{&pins[0], &pins[1]};
    bool nullArray = false;
    HostBlock(int k, int frames) : left(size_t(frames)), right(size_t(frames)) {
        for (int j = 0; j < frames; ++j) {
            left[size_t(j)] = 1000 * k + j;
            right[size_t(j)] = 1000 * k + 100 + j;
        }
        pins[0] = PinBuffer{left.data(), kPinPlayBuffer, 0, 44100, frames, {}};
        pins[1] = PinBuffer{right.data(), kPinPlayBuffer, 0, 44100, frames, {}};
    }
    PinBuffer** array() { return nullArray ? nullptr : ptrs; }
};

// The frames of a stereo 16-bit headerless file.
std::vector<std::array<int16_t, 2>> framesOf(const std::string& path) {
    const std::vector<uint8_t> bytes = fixtures::readFile(path);
    std::vector<std::array<int16_t, 2>> frames(bytes.size() / 4);
    if (!frames.empty()) std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
    return frames;
}

class HostileHost : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setResponder([this](const platform::Prompt& p) {
            prompts.push_back(p.caption + ": " + p.text);
            return platform::Answer{platform::Answer::Ok};
        });
        trw::setTraceSink([this](std::string_view l) {
            std::lock_guard lock(traceMutex);
            lines.emplace_back(l);
        });
        host.format = PinBuffer{nullptr, kPinPlayBuffer, 0, 44100, kAnnounced, {}};
    }
    void TearDown() override {
        platform::setResponder(nullptr);
        trw::setTraceSink(nullptr);
    }
    std::unique_ptr<PlugIn> loadWith(const std::string& path) {
        host.storeSettings(path, 0, 1024, 50, false);
        auto p = host.makePlugIn();
        static_cast<VXEffect&>(*p).loadSettings();
        return p;
    }
    void connectAll(VXEffect& e) {
        for (int i = 0; i < host.inputs; ++i) e.setPinConnected(0, i, 1);
    }
    // One process call as a host makes it: never inside the editor's span.
    void process(VXEffect& e, PinBuffer** pins) {
        std::lock_guard lock(host.lock);
        e.process(pins, 0, 0);
    }
    int linesWith(const std::string& text) {
        std::lock_guard lock(traceMutex);
        int n = 0;
        for (const std::string& l : lines) n += l.find(text) != std::string::npos;
        return n;
    }
    TempDir dir;
    FakeHost host;
    std::vector<std::string> prompts;
    std::mutex traceMutex;
    std::vector<std::string> lines;
};

TEST_F(HostileHost, BadBlocksAreRefusedOrRecordSilenceForTheBadPinAndAreTracedOnce) {
    struct Case {
        const char* name;
        std::function<void(HostBlock&)> spoil;
        int frames;             // frames of the block as the host builds it
        int recorded;           // frames each block adds to the file
        bool silent0, silent1;  // channels recorded as silence
        const char* traced;     // a line traced once, or nothing
    } cases[] = {
        {"a null pin array", [](HostBlock& b) { b.nullArray = true; }, kAnnounced, 0, false, false,
         "Host block refused: no first input pin"},
        {"a null first pin", [](HostBlock& b) { b.ptrs[0] = nullptr; }, kAnnounced, 0, false, false,
         "Host block refused: no first input pin"},
        {"a null second pin", [](HostBlock& b) { b.ptrs[1] = nullptr; }, kAnnounced, kAnnounced,
         false, true, "recorded as silence: missing"},
        {"a second pin without samples", [](HostBlock& b) { b.pins[1].samples = nullptr; },
         kAnnounced, kAnnounced, false, true, "recorded as silence: missing"},
        {"a first pin without samples", [](HostBlock& b) { b.pins[0].samples = nullptr; },
         kAnnounced, kAnnounced, true, false, "recorded as silence: missing"},
        {"more frames than announced", [](HostBlock&) {}, 3 * kAnnounced + 10, 3 * kAnnounced + 10,
         false, false, nullptr},
        {"a second pin shorter than the first",
         [](HostBlock& b) {
             b.right = std::vector<double>(b.right.begin(), b.right.begin() + 16);
             b.pins[1].samples = b.right.data();
             b.pins[1].frames = 16;
         },
         kAnnounced, kAnnounced, false, true, "recorded as silence: fewer frames"},
        {"a pin naming several sample types",
         [](HostBlock& b) {
             b.narrow.assign(kAnnounced, 7);
             b.pins[1].samples = b.narrow.data();
             b.pins[1].flags = kPinVector | kSampleInt16 | kSampleFloat64;
         },
         kAnnounced, kAnnounced, false, true, "recorded as silence: no single sample type"},
        {"a pin naming no sample type", [](HostBlock& b) { b.pins[1].flags = kPinVector; },
         kAnnounced, kAnnounced, false, true, "recorded as silence: no single sample type"},
        {"a first pin of length 0", [](HostBlock& b) { b.pins[0].length = 0; }, kAnnounced, 0,
         false, false, "Host block refused: the first pin's length"},
        {"a negative frame count", [](HostBlock& b) { b.pins[0].frames = -5; }, kAnnounced, 0,
         false, false, "Host block refused: the first pin's frame count"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case" + std::to_string(n++) + ".i16");
        lines.clear();
        auto p = loadWith(path);
        VXEffect& e = *p;
        connectAll(e);
        e.start();
        ASSERT_TRUE(p->isRecording());
        for (int k = 0; k < 3; ++k) {
            HostBlock block(k, c.frames);
            c.spoil(block);
            process(e, block.array());
        }
        e.stop();
        const auto frames = framesOf(path);
        ASSERT_EQ(frames.size(), size_t(3 * c.recorded));
        for (size_t i = 0; i < frames.size(); ++i) {
            const int k = int(i) / c.recorded, j = int(i) % c.recorded;
            EXPECT_EQ(frames[i][0], c.silent0 ? 0 : 1000 * k + j) << i;
            EXPECT_EQ(frames[i][1], c.silent1 ? 0 : 1000 * k + 100 + j) << i;
        }
        if (c.traced)
            EXPECT_EQ(linesWith(c.traced), 1) << "traced once for the recording";
        else
            EXPECT_EQ(linesWith("Host block"), 0);
        EXPECT_TRUE(prompts.empty()) << prompts.front();
    }
}

// Operations out of order: S start, B a block, T stop. Each block k that is
// recorded lands in the file in order; no start request outlives the run.
TEST_F(HostileHost, OperationsOutOfOrderKeepWhatWasRecorded) {
    struct Case {
        const char* name;
        const char* steps;
        std::vector<int> recorded;  // the blocks in the file, in order
    } cases[] = {
        {"start twice", "SBSBT", {0, 1}},     {"start twice before any block", "SSBT", {0}},
        {"process after stop", "SBTBB", {0}}, {"stop without start", "TSBT", {0}},
        {"stop twice", "SBTT", {0}},          {"process before start", "BSBT", {1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("order" + std::to_string(n++) + ".i16");
        auto p = loadWith(path);
        VXEffect& e = *p;
        connectAll(e);
        int k = 0;
        for (const char* s = c.steps; *s; ++s) {
            if (*s == 'S') e.start();
            if (*s == 'T') e.stop();
            if (*s == 'B') {
                HostBlock block(k++, kAnnounced);
                process(e, block.array());
            }
        }
        const auto frames = framesOf(path);
        ASSERT_EQ(frames.size(), c.recorded.size() * kAnnounced);
        for (size_t b = 0; b < c.recorded.size(); ++b)
            EXPECT_EQ(frames[b * kAnnounced][0], 1000 * c.recorded[b]) << b;
        EXPECT_FALSE(p->isRecording());
        EXPECT_EQ(p->editorDialog().removeMessages(res::kMsgStartRecording, 10), 0)
            << "no start request left waiting";
        EXPECT_TRUE(prompts.empty()) << prompts.front();
    }
}

// A take recorded, the host opening a file or restoring settings while it
// runs, then a run whose announced block length gives no whole block: the
// run is refused with one trace and one box, nothing is recorded or
// truncated, and the live tick never spins on an empty read.
TEST_F(HostileHost, ARunWithoutAWholeBlockIsRefusedAndTold) {
    const std::string viewed = dir.file("viewed.wav");
    struct Case {
        int blockLength;
        bool bySettings;  // how the host changes the file during the first run
    } cases[] = {{-1, false}, {0, true}, {INT_MAX, false}, {INT_MIN, true}, {(1 << 24) + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockLength);
        fixtures::writeWav16(viewed, 2, 44100, 3000, [](int ch, int k) { return int16_t(ch + k); });
        const std::vector<uint8_t> before = fixtures::readFile(viewed);
        host.format.frames = kAnnounced;
        auto p = loadWith(dir.file("take.i16"));
        VXEffect& e = *p;
        connectAll(e);
        e.start();
        HostBlock block(0, kAnnounced);
        process(e, block.array());
        testing_support::pumpFor(std::chrono::milliseconds(150));  // a live tick reads it back
        if (c.bySettings) {
            host.storeSettings(viewed, 0, 1024, 50, false);
            e.loadSettings();
        } else {
            ASSERT_EQ(e.openFile(0, viewed.c_str(), 0), 1);
        }
        e.stop();

        host.format.frames = c.blockLength;
        prompts.clear();
        lines.clear();
        {
            testing_support::Watchdog guard(
                std::chrono::seconds(20),
                "a run with block length " + std::to_string(c.blockLength));
            e.start();
            for (int k = 0; k < 3; ++k) process(e, block.array());
            testing_support::pumpFor(std::chrono::milliseconds(300));  // two live ticks
            e.stop();
        }
        const std::string why = "Nothing was recorded into " + viewed +
                                ": the host's block length is " + std::to_string(c.blockLength) +
                                " frames; a block holds 1 to 16777216 frames";
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0], "Warning!: " + why);
        EXPECT_EQ(linesWith(why), 1);
        EXPECT_EQ(fixtures::readFile(viewed), before) << "nothing recorded over the shown file";
        EXPECT_FALSE(p->editorDialog().coordinator()->recorderState().isLive());
    }
}

int answerNothing(VXEffect*, int, intptr_t, intptr_t) {
    return 0;
}

// A host that answers every request with 0 and fills nothing, or gives no
// callback at all: the plug-in restores defaults, records nothing, and
// neither warns about a file nobody named nor asks the host for pins.
TEST_F(HostileHost, AHostThatAnswersNothingGetsDefaultsAndNoWarning) {
    struct Case {
        const char* name;
        HostCallback callback;
    } cases[] = {{"every callback returns 0", &answerNothing}, {"no callback", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = std::make_unique<PlugIn>(c.callback, 0, 0);
        ASSERT_TRUE(p->createEditor());
        VXEffect& e = *p;
        e.loadSettings();
        e.saveSettings();
        e.setPinConnected(0, 0, 1);
        e.start();
        HostBlock block(0, kAnnounced);
        e.process(block.array(), 0, 0);
        e.stop();
        StreamInfo info{};
        EXPECT_EQ(e.getStreamInfo(0, 0, &info), 0);
        EXPECT_EQ(info.word[3], 0);
        EXPECT_TRUE(prompts.empty()) << prompts.front();
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        EXPECT_FALSE(p->isRecording());
        p.reset();
    }
}

TEST_F(HostileHost, AStoredStreamWithoutAPathRestoresTheSettingsAndWarnsOfNothing) {
    auto p = loadWith("");
    EXPECT_TRUE(prompts.empty()) << prompts.front();
    EXPECT_EQ(host.count(kOpSetInputCount), 0) << "nothing was refused";
    EXPECT_EQ(p->editorDialog().coordinator()->fileState(), trw::kIdle);
}

// A stream without a path restores the FFT size while a file is shown at
// another; the user then adds a file at the restored size. The spectrum
// view has one FFT size, the one the editor shows: every channel is
// analysed at it, the added ones too.
TEST_F(HostileHost, ARestoredFftSizeIsTheSpectrumsOnceAFileIsAdded) {
    const std::string shown = dir.file("shown.wav"), added = dir.file("added.wav");
    fixtures::writeWav16(shown, 2, 44100, 5000, [](int c, int k) { return int16_t(k * 7 + c); });
    fixtures::writeWav16(added, 1, 44100, 5000, [](int, int k) { return int16_t(k * 3); });
    platform::setResponder([&](const platform::Prompt& p) {
        if (p.kind != platform::Prompt::OpenFile) return platform::Answer{platform::Answer::Ok};
        platform::Answer a{platform::Answer::File};
        a.path = added;
        return a;
    });
    struct Case {
        int shownAt, restored;
    } cases[] = {{64, 1024}, {4096, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shownAt) + " then " + std::to_string(c.restored));
        auto p = loadWith("");
        host.storeSettings(shown, 0, c.shownAt, 50, false);
        p->loadSettings();
        host.storeSettings("", 0, c.restored, 50, false);
        p->loadSettings();
        p->editorDialog().addFileCommand();
        const FFTNav* view = p->editorDialog().coordinator()->spectrum();
        ASSERT_EQ(view->range().channels.size(), 3u);
        for (size_t t = 0; t < 3; ++t) {
            EXPECT_EQ(view->range().channels[t].fftSize, c.restored) << t;
            EXPECT_EQ(view->spectra()[t].size(), size_t(c.restored / 2 + 1)) << t;
        }
    }
}

// kMsgSetTimeRange with a start so large that start plus the narrowest view
// passes int64: the range is refused, and the views stay as they were.
TEST_F(HostileHost, ATimeRangeFromFramesPastInt64IsRefused) {
    const std::string shown = dir.file("shown.wav");
    fixtures::writeWav16(shown, 2, 44100, 3000, [](int c, int k) { return int16_t(k + c); });
    auto p = loadWith(shown);
    WaveManager* c = p->editorDialog().coordinator();
    ASSERT_EQ(c->fileState(), trw::kViewing);
    const int64_t start = c->viewStart(), end = c->viewEnd();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    for (const auto& [w, l] : {std::pair{kMax, int64_t(100)}, {kMax - 23, int64_t(2999)}}) {
        SCOPED_TRACE(w);
        QWidget* window = static_cast<QWidget*>(p->getWindow());
        EXPECT_EQ(
            platform::sendWindowMessage(window, res::kMsgSetTimeRange, intptr_t(w), intptr_t(l)),
            0);
        EXPECT_EQ(c->viewStart(), start);
        EXPECT_EQ(c->viewEnd(), end);
    }
}

// The host's thread sends bad blocks among good ones without pause while
// the editor's thread opens files, restores settings (one of them without a
// path), stops and starts, twice at times.
TEST_F(HostileHost, TheEditorsOperationsRaceBadBlocksSafely) {
    const std::string viewed = dir.file("viewed.wav");
    fixtures::writeWav16(viewed, 2, 44100, 3000, [](int c, int k) { return int16_t(c + k); });
    auto p = loadWith(dir.file("take0.i16"));
    VXEffect& e = *p;
    connectAll(e);
    e.start();

    std::atomic<bool> done{false};
    std::atomic<int64_t> blocks{0};
    std::thread processing([&] {
        const std::function<void(HostBlock&)> spoils[] = {
            [](HostBlock&) {},
            [](HostBlock& b) { b.nullArray = true; },
            [](HostBlock& b) { b.ptrs[1] = nullptr; },
            [](HostBlock& b) { b.pins[1].flags = kPinVector | kSampleInt16 | kSampleFloat64; },
            [](HostBlock& b) {
                b.right = std::vector<double>(b.right.begin(), b.right.begin() + 8);
                b.pins[1].samples = b.right.data();
                b.pins[1].frames = 8;
            },
            [](HostBlock& b) { b.pins[0].frames = -1; },
        };
        int64_t k = 0;
        while (!done.load()) {
            const bool longer = k % 7 == 3;
            HostBlock block(int(k % 20), longer ? 3 * kAnnounced + 1 : kAnnounced);
            spoils[k % 6](block);
            process(e, block.array());
            blocks.fetch_add(1);
            ++k;
        }
    });
    for (int i = 0; i < 120; ++i) {
        switch (i % 6) {
            case 0:
                e.openFile(0, viewed.c_str(), 0);
                break;
            case 1:
                host.storeSettings(dir.file("take" + std::to_string(i) + ".i16"), 0, 1024, 50,
                                   false);
                e.loadSettings();
                break;
            case 2:
                e.stop();
                e.stop();
                break;
            case 3:
                e.start();
                e.start();
                break;
            case 4:
                host.storeSettings("", 0, 1024, 50, false);
                e.loadSettings();
                break;
            default:
                e.stop();
                e.start();
                break;
        }
        const int64_t seen = blocks.load();
        testing_support::pumpUntil([&] { return blocks.load() > seen + 3; });
    }
    done = true;
    processing.join();
    e.stop();
    p.reset();
    EXPECT_GT(blocks.load(), 120);
}

// A host whose kOpEnterLock and kOpLeaveLock do nothing processes without
// pause, from two threads at once, blocks of many pieces each, while the
// editor stops, starts, opens files and restores settings: nothing crashes or
// hangs, and every take holds whole host blocks, each of one thread (a block
// under way is finished before its file is closed, and a block that meets
// another under way is refused).
TEST_F(HostileHost, AHostWithoutALockLosesBlocksNeverTheEditor) {
    constexpr int kPieces = 64;
    constexpr int kFrames = kAnnounced * kPieces;
    const std::string viewed = dir.file("viewed.wav");
    fixtures::writeWav16(viewed, 2, 44100, 3000, [](int c, int k) { return int16_t(c + k); });
    struct Case {
        const char* name;
        bool lockWorks;
        int threads;
    } cases[] = {{"a lock that works", true, 1}, {"131 and 132 do nothing", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.lockWorks = c.lockWorks;
        std::vector<std::string> takes{dir.file(std::string(c.lockWorks ? "l" : "u") + "0.i16")};
        auto p = loadWith(takes[0]);
        VXEffect& e = *p;
        connectAll(e);
        std::atomic<bool> done{false};
        std::atomic<int64_t> blocks{0};
        testing_support::Watchdog guard(std::chrono::seconds(60), std::string(c.name));
        e.start();
        std::vector<std::thread> processing;
        for (int t = 0; t < c.threads; ++t)
            processing.emplace_back([&, t] {
                HostBlock block(1 + t, kFrames);  // frame j of thread t: 1000 (1 + t) + j
                while (!done.load()) {
                    if (c.lockWorks)
                        process(e, block.array());
                    else
                        e.process(block.array(), 0, 0);
                    blocks.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            });
        for (int i = 0; i < 60; ++i) {
            switch (i % 5) {
                case 0:
                    e.openFile(0, viewed.c_str(), 0);
                    break;
                case 1:
                    takes.push_back(dir.file(std::string(c.lockWorks ? "l" : "u") +
                                             std::to_string(i) + ".i16"));
                    host.storeSettings(takes.back(), 0, 1024, 50, false);
                    e.loadSettings();
                    break;
                case 2:
                    e.stop();
                    break;
                default:
                    e.start();
                    break;
            }
            const int64_t seen = blocks.load();
            if (!testing_support::pumpUntil([&] { return blocks.load() > seen + 2; })) {
                ADD_FAILURE() << "the processing threads are stuck after step " << i;
                break;
            }
            guard.kick();
        }
        done = true;
        for (std::thread& t : processing) t.join();
        e.stop();
        p.reset();
        for (const std::string& t : takes) {
            const auto frames = framesOf(t);
            ASSERT_EQ(frames.size() % kFrames, 0u) << t << ": " << frames.size() << " frames";
            for (size_t b = 0; b < frames.size(); b += kFrames) {
                const int base = frames[b][0];
                ASSERT_TRUE(base == 1000 || base == 2000) << t << " block at " << b;
                for (size_t j = 0; j < size_t(kFrames); ++j) {
                    ASSERT_EQ(frames[b + j][0], base + int(j)) << t << " frame " << b + j;
                    ASSERT_EQ(frames[b + j][1], base + 100 + int(j)) << t << " frame " << b + j;
                }
            }
        }
    }
}

// --- A host that replaces the file while a take runs ---------------------

// openFile, or loadSettings naming a file, while a take runs: the take
// ends as a stop ends it, whole, the rest of the run records nothing, and a
// trace and a box name the file and the frames kept.
TEST_F(HostileHost, OpeningOrRestoringDuringATakeEndsItAndSaysSo) {
    const std::string viewed = dir.file("viewed.wav");
    fixtures::writeWav16(viewed, 2, 44100, 3000, [](int c, int k) { return int16_t(c + k); });
    const auto viewedBytes = fixtures::readFile(viewed);
    struct Case {
        const char* name;
        std::function<void(VXEffect&)> replace;
        const char* cause;
    } cases[] = {
        {"openFile", [&](VXEffect& e) { e.openFile(0, viewed.c_str(), 0); }, "opened another file"},
        {"loadSettings of a new file",
         [&](VXEffect& e) {
             host.storeSettings(dir.file("next.i16"), 0, 1024, 50, false);
             e.loadSettings();
         },
         "restored its settings"},
        {"loadSettings of a shown file",
         [&](VXEffect& e) {
             host.storeSettings(viewed, 0, 1024, 50, false);
             e.loadSettings();
         },
         "restored its settings"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("take" + std::to_string(n++) + ".i16");
        auto p = loadWith(path);
        VXEffect& e = *p;
        connectAll(e);
        e.start();
        ASSERT_TRUE(p->isRecording());
        for (int k = 0; k < 3; ++k) {
            HostBlock block(k, kAnnounced);
            process(e, block.array());
        }
        lines.clear();
        prompts.clear();
        c.replace(e);
        EXPECT_FALSE(p->isRecording());
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0], "Warning!: The recording into\n" + path + "\nended: the host " +
                                  c.cause +
                                  ".\nIts 192 frames (0.0 seconds) are kept in the file.");
        EXPECT_EQ(
            linesWith("Recording of " + path + " ended: the host " + c.cause + "; 192 frames kept"),
            1);
        // The rest of the run goes nowhere, and asks for no new start.
        for (int k = 3; k < 5; ++k) {
            HostBlock block(k, kAnnounced);
            process(e, block.array());
        }
        EXPECT_EQ(p->editorDialog().removeMessages(res::kMsgStartRecording, 10), 0);
        e.stop();
        const auto frames = framesOf(path);
        ASSERT_EQ(frames.size(), size_t(3 * kAnnounced)) << "the take, whole";
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i][0], 1000 * (int(i) / kAnnounced) + int(i) % kAnnounced) << i;
            EXPECT_EQ(frames[i][1], 1000 * (int(i) / kAnnounced) + 100 + int(i) % kAnnounced) << i;
        }
        EXPECT_EQ(fixtures::readFile(viewed), viewedBytes);
        EXPECT_FALSE(std::filesystem::exists(dir.file("next.i16"))) << "nothing recorded there";
        EXPECT_EQ(prompts.size(), 1u) << "the stop says nothing more";
    }
}

// The first block of a run whose pins are not all connected asks for the
// start of recording in a posted message; here the message is still
// waiting when a modal step begins (a file loading for the host or the
// user, a scan). The recording begins only after the step, which finishes
// with what it works on: beginning it inside would close the file the
// loader or the scan reads. (The take goes into the file shown last.)
TEST_F(HostileHost, AStartAskedForDuringAModalStepWaitsForItsEnd) {
    std::string shown, other;
    constexpr int kFrames = 20000;
    platform::setResponder([&](const platform::Prompt& p) {
        if (p.kind != platform::Prompt::OpenFile) return platform::Answer{platform::Answer::Ok};
        platform::Answer a{platform::Answer::File};
        a.path = other;
        return a;
    });
    struct Case {
        const char* name;
        std::function<void(PlugIn&)> step;
        int strips;  // shown once the step is over
    } cases[] = {
        {"the host opens a file", [&](PlugIn& p) { EXPECT_EQ(p.openFile(0, other.c_str(), 0), 1); },
         1},
        {"the user adds a file", [](PlugIn& p) { p.editorDialog().addFileCommand(); }, 3},
        {"the host asks for a scan",
         [](PlugIn& p) {
             platform::sendWindowMessage(static_cast<QWidget*>(p.getWindow()), res::kMsgScan, 0,
                                         kFrames - 1);
         },
         2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown = dir.file("shown" + std::to_string(n) + ".wav");
        other = dir.file("other" + std::to_string(n++) + ".wav");
        fixtures::writeWav16(shown, 2, 44100, kFrames,
                             [](int c, int k) { return int16_t(k * 5 + c); });
        fixtures::writeWav16(other, 1, 44100, kFrames, [](int, int k) { return int16_t(k * 3); });
        auto p = loadWith(shown);
        VXEffect& e = *p;
        e.setPinConnected(0, 0, 1);
        e.start();
        HostBlock block(0, kAnnounced);
        process(e, block.array());  // posts the request
        ASSERT_FALSE(p->isRecording());
        c.step(*p);
        WaveManager* m = p->editorDialog().coordinator();
        EXPECT_FALSE(p->isRecording()) << "the recording began inside the step";
        EXPECT_EQ(m->fileState(), trw::kViewing);
        EXPECT_EQ(m->stripCount(), c.strips);
        EXPECT_TRUE(testing_support::pumpUntil([&] { return p->isRecording(); }))
            << "the start was lost";
        e.stop();
    }
}

// A host asks why the last file was refused: the text comes cut to its
// buffer, or only its length for a buffer it cannot write into.
TEST_F(HostileHost, TheReasonOfARefusalFitsAnyBufferTheHostOffers) {
    auto p = host.makePlugIn();
    VXEffect& e = *p;
    const std::string missing = dir.file("gone.wav");
    ASSERT_EQ(e.openFile(0, missing.c_str(), 0), 0);
    const std::string why = "cannot open " + missing + ": No such file or directory";
    QWidget* window = static_cast<QWidget*>(e.getWindow());
    struct Case {
        intptr_t size;
        bool nullBuffer;
        std::string copied;  // then a NUL; every byte from size on untouched
    } cases[] = {
        {1024, false, why}, {8, false, why.substr(0, 7)},
        {1, false, ""},     {0, false, ""},
        {-5, false, ""},    {1024, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<char> buffer(1100, '#');
        const intptr_t length = platform::sendWindowMessage(
            window, editor_messages::kLastRefusal,
            c.nullBuffer ? 0 : reinterpret_cast<intptr_t>(buffer.data()), c.size);
        EXPECT_EQ(length, intptr_t(why.size()));
        const bool written = c.size > 0 && !c.nullBuffer;
        const size_t untouched = written ? c.copied.size() + 1 : 0;
        if (written) {
            EXPECT_EQ(std::string(buffer.data(), c.copied.size()), c.copied);
            EXPECT_EQ(buffer[c.copied.size()], 0);
        }
        EXPECT_EQ(std::count(buffer.begin() + ptrdiff_t(untouched), buffer.end(), '#'),
                  ptrdiff_t(buffer.size() - untouched));
    }
    // A file that opens leaves nothing to tell.
    const std::string shown = dir.file("shown.wav");
    fixtures::writeWav16(shown, 2, 44100, 1000, [](int, int k) { return int16_t(k); });
    ASSERT_EQ(e.openFile(0, shown.c_str(), 0), 1);
    EXPECT_EQ(platform::sendWindowMessage(window, editor_messages::kLastRefusal, 0, 0), 0);
}

// --- The host deletes the effect during a modal step ----------------------

// Aborts the test binary when a case has not ended after a long time: a
// worker joined while it waits for the editor's thread hangs for ever.
class HangGuard {
public:
    explicit HangGuard(std::string what)
        : what_(std::move(what)), watcher_([this] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, std::chrono::minutes(3), [this] { return done_; })) {
                  std::fprintf(stderr, "hang: %s did not end\n", what_.c_str());
                  std::abort();
              }
          }) {}
    ~HangGuard() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        watcher_.join();
    }

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watcher_;
};

// A host may delete the effect from any event, also from one that a nested
// loop of the plug-in handles: the loading and scanning dialogs, boxes, file
// dialogs and pop-up menus (real ones here, ended only by the deletion).
// The deletion stops and joins the worker and frees every object once (the
// sanitizers watch); the host's call, or the event that ran the step,
// returns without touching the plug-in or calling the host again, and no
// half-built peak file stays.
class HostileHostModal : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setRealPromptsWhenHeadless(true);
        trw::setTraceSink([this](std::string_view l) { traced(l); });
        host.format = PinBuffer{nullptr, kPinPlayBuffer, 0, 44100, kAnnounced, {}};
        watcher.setInterval(1);
        QObject::connect(&watcher, &QTimer::timeout, [this] {
            if (!QApplication::activeModalWidget() && !QApplication::activePopupWidget()) return;
            watcher.stop();
            deleteNow();
        });
    }
    void TearDown() override {
        platform::setRealPromptsWhenHeadless(false);
        trw::setTraceSink(nullptr);
    }
    void deleteNow() {
        if (!plugIn) return;
        plugIn.reset();
        callsAtDeletion = host.calls.size();
    }
    // A progress dialog's first line arms the deletion, from a timer the
    // dialog's loop runs: the worker then has most of its job ahead.
    void traced(std::string_view line) {
        if (QThread::currentThread() != qApp->thread() || armedBy.empty()) return;
        if (line.find(armedBy) == std::string_view::npos) return;
        armedBy.clear();
        QTimer::singleShot(0, [this] { deleteNow(); });
    }
    QWidget* window() { return static_cast<QWidget*>(plugIn->getWindow()); }
    intptr_t message(unsigned id, intptr_t w, intptr_t l) {
        return platform::sendWindowMessage(window(), id, w, l);
    }
    void connectAll() {
        for (int i = 0; i < host.inputs; ++i) plugIn->setPinConnected(0, i, 1);
    }
    void recordBlocks(int count) {
        for (int k = 0; k < count; ++k) {
            HostBlock block(k, kAnnounced);
            std::lock_guard lock(host.lock);
            plugIn->process(block.array(), 0, 0);
        }
    }
    // Blocks that the take's file cannot hold: the recording stops with a box.
    void writeWithSmallFileLimit() {
        rlimit kept{};
        getrlimit(RLIMIT_FSIZE, &kept);
        rlimit small = kept;
        small.rlim_cur = 2000;  // a few blocks
        auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        recordBlocks(20);
        setrlimit(RLIMIT_FSIZE, &kept);
        signal(SIGXFSZ, oldHandler);
    }
    bool halfBuiltPeakFileLeft() const {
        for (const auto& f : std::filesystem::directory_iterator(dir.path()))
            if (f.path().extension() == ".tmp") return true;
        return false;
    }
    TempDir dir;
    TempDir config;  // the file dialog's history
    testing_support::ScopedEnv configHome{"XDG_CONFIG_HOME", config.path().string()};
    TempDir cache;  // the decode cache
    testing_support::ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.path().string()};
    FakeHost host;
    std::unique_ptr<PlugIn> plugIn;
    std::string armedBy;
    QTimer watcher;  // deletes once a box, a file dialog or a menu is up
    size_t callsAtDeletion = 0;
};

TEST_F(HostileHostModal, TheHostDeletesTheEffectDuringEveryModalStep) {
    constexpr int kBigFrames = 1 << 20;  // 4 MB: the loader has work left
    constexpr int kFrames = 1 << 16;
    const std::string big = dir.file("big.wav"), shown = dir.file("shown.wav");
    const std::string nine = dir.file("nine.wav"), mono = dir.file("mono.wav");
    fixtures::writeWav16(big, 2, 44100, kBigFrames, [](int c, int k) { return int16_t(k + c); });
    fixtures::writeWav16(shown, 2, 44100, kFrames, [](int c, int k) { return int16_t(k * 7 + c); });
    fixtures::writeWav16(nine, 9, 44100, 200, [](int, int k) { return int16_t(k); });
    fixtures::writeWav16(mono, 1, 44100, 200, [](int, int k) { return int16_t(k); });
    const std::vector<uint8_t> monoBytes = fixtures::readFile(mono);
    // A FLAC file the editor decodes into its cache first.
    const std::string flac = dir.file("big.flac");
    {
        SF_INFO info{};
        info.channels = 2;
        info.samplerate = 44100;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* sf = sf_open(flac.c_str(), SFM_WRITE, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        std::vector<short> v(size_t(kBigFrames) * 2);
        for (size_t i = 0; i < v.size(); ++i) v[i] = short((i * 7919) ^ (i >> 3));
        sf_writef_short(sf, v.data(), kBigFrames);
        sf_close(sf);
    }

    using Step = std::function<void()>;
    auto showFile = [&] { plugIn->openFile(0, shown.c_str(), 0); };
    auto autoScanOn = [&] {
        showFile();
        message(res::kMsgToggleAutoScan, 0, 0);
    };
    auto field = [&](int id) { return platform::findControlAs<QLineEdit>(window(), id); };
    struct Case {
        const char* name;
        const char* armedBy;  // a progress dialog's line; null: a box, a dialog or a menu
        Step prepare;
        Step step;  // touches nothing of the plug-in once its call returns
    } cases[] = {
        {"Loading File for the host's openFile", "Init Progress Load", nullptr,
         [&] { plugIn->openFile(0, big.c_str(), 0); }},
        {"Loading File of a decode for the host's openFile", "Init Progress Load", nullptr,
         [&] { plugIn->openFile(0, flac.c_str(), 0); }},
        {"Loading File of the take at stop", "Init Progress Load",
         [&] {
             host.storeSettings(dir.file("take.wav"), 0, 1024, 50, false);
             plugIn->loadSettings();
             connectAll();
             plugIn->start();
             recordBlocks(40);
         },
         [&] { plugIn->stop(); }},
        {"Loading File of the stored file at loadSettings", "Init Progress Load",
         [&] { host.storeSettings(big, 0, 1024, 50, false); }, [&] { plugIn->loadSettings(); }},
        {"Scanning ... for the host's scan message", "Init Progress Bar", showFile,
         [&] { message(res::kMsgScan, 0, kFrames - 1); }},
        {"Scanning ... of Auto FFT Scan for the host's selection", "Init Progress Bar", autoScanOn,
         [&] { message(res::kMsgSetSelection, 0, kFrames - 1); }},
        {"Scanning ... of Auto FFT Scan when the FFT size changes", "Init Progress Bar",
         [&] {
             showFile();
             message(res::kMsgSetSelection, 0, kFrames - 1);
             message(res::kMsgToggleAutoScan, 0, 0);
         },
         [&] {
             auto* fft = platform::findControlAs<QComboBox>(window(), res::kFftSizeCombo);
             const int at = platform::comboFindData(fft, 2048);
             platform::comboSelect(fft, at);
             emit fft->activated(at);
         }},
        {"Scanning ... of Auto FFT Scan when a typed field loses the focus", "Init Progress Bar",
         [&] {
             autoScanOn();
             field(res::kSelectionStop)->setText(QString::number(kFrames - 1));
         },
         [&] {
             QFocusEvent out(QEvent::FocusOut);
             QApplication::sendEvent(field(res::kSelectionStop), &out);
         }},
        {"Scanning ... of Auto FFT Scan when Enter commits a typed field", "Init Progress Bar",
         [&] {
             autoScanOn();
             field(res::kSelectionStop)->setText(QString::number(kFrames - 1));
             field(res::kSelectionStop)->setFocus();
         },
         [&] {
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(window(), &enter);
         }},
        {"a warning box at the host's openFile", nullptr, nullptr,
         [&] { plugIn->openFile(0, nine.c_str(), 0); }},
        {"the channel question of loadSettings", nullptr,
         [&] { host.storeSettings(mono, 0, 1024, 50, false); }, [&] { plugIn->loadSettings(); }},
        {"the box of a take that could not be written, at stop", nullptr,
         [&] {
             host.storeSettings(dir.file("full.wav"), 0, 1024, 50, false);
             plugIn->loadSettings();
             connectAll();
             plugIn->start();
         },
         [&] {
             writeWithSmallFileLimit();
             plugIn->stop();
         }},
        {"the box of a take that could not be written, at a live tick", nullptr,
         [&] {
             host.storeSettings(dir.file("full2.wav"), 0, 1024, 50, false);
             plugIn->loadSettings();
             connectAll();
             plugIn->start();
         },
         [&] {
             writeWithSmallFileLimit();
             testing_support::pumpUntil([&] { return !plugIn; });
         }},
        {"the Save File dialog", nullptr, nullptr,
         [&] { platform::findControlAs<QAbstractButton>(window(), res::kSaveFile)->click(); }},
        {"a strip's pop-up menu", nullptr, showFile,
         [&] {
             WaveNav* strip = plugIn->editorDialog().coordinator()->strip(0);
             const WorkArea& w = strip->workArea();
             const QPoint at((w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2);
             for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                 QMouseEvent e(type, QPointF(at), QPointF(strip->mapToGlobal(at)), Qt::RightButton,
                               type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton,
                               Qt::NoModifier);
                 QApplication::sendEvent(strip, &e);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HangGuard guard(c.name);
        host.inputs = 2;
        plugIn = host.makePlugIn();
        if (c.prepare) c.prepare();
        ASSERT_TRUE(plugIn) << "deleted before the step";
        callsAtDeletion = 0;
        if (c.armedBy)
            armedBy = c.armedBy;
        else
            watcher.start();
        c.step();
        watcher.stop();
        EXPECT_FALSE(plugIn) << "the effect was not deleted during the step";
        EXPECT_EQ(host.calls.size(), callsAtDeletion) << "the host was called after the deletion";
        EXPECT_FALSE(halfBuiltPeakFileLeft());
        for (const auto& f : std::filesystem::recursive_directory_iterator(cache.path()))
            EXPECT_NE(f.path().extension(), ".tmp") << "a half-decoded file was left";
        armedBy.clear();
        plugIn.reset();
        // Whatever the step queued for the deleted objects is dropped.
        testing_support::pumpFor(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(fixtures::readFile(mono), monoBytes) << "the file was emptied after the deletion";
    // The decode was stopped by the deletion: no entry was finished.
    for (const auto& f : std::filesystem::recursive_directory_iterator(cache.path()))
        EXPECT_EQ(f.path().extension(), "") << f.path();
}

}  // namespace
