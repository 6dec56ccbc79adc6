#include "plugin/PlugIn.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/WaveManager.h"
#include "platform/Answers.h"
#include "recording/FileLayout.h"
#include "recording/RecordTarget.h"
#include "resources/ResourceIds.h"
#include "support/Trace.h"

using namespace res;

namespace trw {

void copyPlugInName(char* field) {
    static const char kName[12] = "TRWriter";  // the rest of the field is zero
    std::memcpy(field, kName, sizeof kName);
}

PlugIn::PlugIn(HostCallback callback, int factoryArg2, int factoryArg3)
    : VXEffect(callback, factoryArg2, factoryArg3), editor(std::make_unique<PropDialog>(&link)) {}

PlugIn::~PlugIn() {
    // The editor and everything it owns go before the base part; a modal
    // step still running ends first (see destroy).
    if (editor) editor->destroy();
    editor.reset();
}

bool PlugIn::createEditor() {
    return editor->create();
}

void PlugIn::getName(char* name) {
    if (name) copyPlugInName(name);
}

void PlugIn::start() {
    // A second start without a stop would begin the recording again over
    // what this run recorded: the run goes on.
    if (running) {
        trw::trace("start ignored: the host started again without a stop\n");
        return;
    }
    recording = false;
    startRequested = false;
    running = true;  // last: process asks to start only once per run
    editor->setRecordingControls(PropDialog::RunPhase::kHostStarted);
    const uint8_t n = uint8_t(getInputCount());
    const uint8_t all = n >= 8 ? 0xFF : uint8_t((1u << n) - 1);
    if (connectedInputs == all) startRecording();
}

void PlugIn::startRecording() {
    const LifeToken::Watch alive = life.watch();
    callHost(kOpRecordingStarts, 0, 0);
    WaveManager* manager = editor->coordinator();
    const int scaling = callHost(kOpPlayBufferScaling, 1, 0);
    if (manager) manager->recorderState().setPlayBufferScaling(scaling);
    const int inputs = getInputCount();
    if (inputs < 1) {
        armed = false;
        editor->setRecordingControls(PropDialog::RunPhase::kBeganWithoutInputs);
        return;
    }
    armed = true;
    PinBuffer format{};
    callHost(kOpGetInputFormat, 0, reinterpret_cast<intptr_t>(&format));
    const int blockLength = format.frames;
    if (!manager) return;
    const std::string problem = trw::blockLengthProblem(blockLength);
    if (!problem.empty()) {
        // Nothing is prepared, truncated or read back: the run records
        // nothing, says so once, and asks for no other start.
        armed = false;
        startRequested = true;
        editor->setRecordingControls(PropDialog::RunPhase::kBeganWithoutInputs);
        const std::string path = manager->currentPath();
        warn("Nothing was recorded" + (path.empty() ? std::string() : " into " + path) + ": " +
             problem);
        return;
    }
    editor->setRecordingControls(PropDialog::RunPhase::kBeganRecording);
    const PropDialog::AnalysisSettings a = editor->analysisSettings();
    const bool append = editor->appendChecked();
    int rate = callHost(kOpSampleRate, 1, 1);
    rate = trw::rateOrDefault(rate);  // as for every file description
    manager->recorderState().setInputCount(inputs);
    // Leaving the file shown may show a box, and so does a refusal.
    const trw::FileStatus status =
        manager->beginRecording(a.fftSize, a.window, a.overlap(), rate, append);
    if (alive.gone()) return;
    if (!status.ok()) warnRefused(status, manager->currentPath());
    if (alive.gone()) return;
    manager->recorderState().startLive(blockLength);
    // The rows show the take's strips, not the file shown before.
    editor->commitViewLength(false);
    editor->commitSelectionStart(false);
    recording = true;
}

void PlugIn::EditorLink::startRequested() {
    // A request still waiting when the host stopped belongs to a run that is over.
    if (plugIn.running && !plugIn.recording.load()) plugIn.startRecording();
}

void PlugIn::endRunningTake(const char* cause) {
    WaveManager* manager = editor->coordinator();
    if (!manager || !recording.load() || manager->fileState() != trw::kRecording) return;
    // The run records nothing more: no block, and no new start until the
    // host stops and starts again.
    startRequested = true;
    recording = false;
    armed = false;
    editor->dropStartRequest();
    const trw::ChannelRecord r = manager->record();
    const std::string path = r.path;
    manager->recorderState().stopLive();
    const int64_t frame = trw::bytesPerFrame(r);
    const int64_t written = manager->recorderState().writtenEnd() - r.dataStart;
    const int64_t frames = frame > 0 && written > 0 ? written / frame : 0;
    if (!editor->modalStep([&] { manager->closeRecording(); })) return;
    trw::trace("Recording of %.200s ended: the host %s; %lld frames kept\n", path.c_str(), cause,
               static_cast<long long>(frames));
    char text[700];
    std::snprintf(text, sizeof text,
                  "The recording into\n%.400s\nended: the host %s.\nIts %lld frames (%.1f "
                  "seconds) are kept in the file.",
                  path.c_str(), cause, static_cast<long long>(frames),
                  r.sampleRate > 0 ? double(frames) / r.sampleRate : 0.0);
    editor->modalStep([&] {
        platform::messageBox(editor.get(), text, "Warning!",
                             platform::kBoxOk | platform::kBoxIconInformation);
    });
}

void PlugIn::warnRefused(const trw::FileStatus& status, const std::string& path) {
    warn(trw::describeFileStatus(status, path));
}

void PlugIn::warn(const std::string& text) {
    trw::trace("%.350s\n", text.c_str());
    editor->modalStep([&] {
        platform::messageBox(editor.get(), text, "Warning!",
                             platform::kBoxOk | platform::kBoxIconInformation);
    });
}

int PlugIn::process(PinBuffer** inputs, intptr_t, intptr_t) {
    WaveManager* manager = editor ? editor->coordinator() : nullptr;
    if (!manager) return 1;
    if (recording.load(std::memory_order_acquire)) {
        manager->recorderState().writeBlock(inputs);
    } else if (running.load(std::memory_order_acquire) && !startRequested.exchange(true)) {
        // Only a started run asks to record: a request made after stop
        // would wait for the next run.
        editor->requestStart();
    }
    return 1;
}

void PlugIn::stop() {
    const LifeToken::Watch alive = life.watch();
    running = false;
    recording = false;
    editor->dropStartRequest();
    WaveManager* manager = editor->coordinator();
    if (manager && armed) {
        editor->setRecordingControls(PropDialog::RunPhase::kStoppedAfterRecording);
        manager->recorderState().stopLive();
        const PropDialog::AnalysisSettings a = editor->analysisSettings();
        const trw::ChannelRecord record = manager->record();
        const trw::FileSpec spec{record.fileChannels, record.sampleRate, record.format, 0};
        const std::string path = record.path;
        editor->modalStep([&] {
            manager->closeRecording();
            if (alive.gone()) return;
            manager->openForView(path, &spec, a.fftSize, a.window, a.overlap(), false);
        });
        if (alive.gone()) return;
        // The rows show the take as it is now shown.
        editor->refreshFields();
        if (alive.gone()) return;
    } else if (armed) {
        editor->setRecordingControls(PropDialog::RunPhase::kStoppedWithoutCoordinator);
    } else {
        editor->setRecordingControls(PropDialog::RunPhase::kStoppedIdle);
    }
    armed = false;
}

bool PlugIn::getPinName(int index, int direction, char* name) {
    if (!name) return true;
    if (direction == 0)
        std::snprintf(name, 16, "In[%d]", index);
    else if (direction == 1)
        std::snprintf(name, 16, "Out[%d]", index);
    return true;
}

int PlugIn::hostQuery(int, intptr_t) {
    return callHost(kOpOutputCount, 0, 0);
}

int PlugIn::openFile(int kind, const char* path, int) {
    if (!path || !*path) {
        editor->setLastRefusal("no file was named");
        return 0;
    }
    if (kind != 0) {
        editor->setLastRefusal(std::string(path) + ": only files of kind 0 are opened");
        return 0;
    }
    WaveManager* manager = editor->coordinator();
    if (!manager) {
        editor->setLastRefusal(std::string(path) + " cannot be shown: the editor has no views");
        return 0;
    }
    const LifeToken::Watch alive = life.watch();
    endRunningTake("opened another file");
    if (alive.gone()) return 0;
    const PropDialog::AnalysisSettings a = editor->analysisSettings();
    const bool opened = manager->openForView(path, nullptr, a.fftSize, a.window, a.overlap(), true);
    if (alive.gone()) return 0;
    editor->refreshFields();
    if (alive.gone()) return 0;
    if (!opened) {
        // Nothing is shown: the host must know, and may ask why.
        const std::string why = manager->lastRefusal();
        editor->setLastRefusal(why.empty() ? std::string(path) + " cannot be shown" : why);
        return 0;
    }
    editor->setLastRefusal({});
    editor->setRecordingControls(PropDialog::RunPhase::kOpenedByHost);
    return 1;
}

int PlugIn::getStreamInfo(int, int stream, StreamInfo* info) {
    if (stream != 0 && stream != 1) return -1;
    if (!info) return stream;
    info->word[1] = 2;
    auto* flagByte = reinterpret_cast<uint8_t*>(&info->word[2]);
    *flagByte = stream == 0 ? 1 : 0;
    int rate = callHost(kOpSampleRate, 0, 1);
    info->word[3] = rate;
    info->word[4] = rate;
    return stream;
}

void* PlugIn::getWindow() {
    return static_cast<QWidget*>(editor.get());
}

int PlugIn::setPlayState(int state) {
    if (WaveManager* manager = editor->coordinator())
        manager->setPlaying(state == 1 || state == 2 || state == 3);
    return 0;
}

void PlugIn::saveSettings() {
    const PropDialog::AnalysisSettings a = editor->analysisSettings();
    uint8_t append = editor->appendChecked() ? 1 : 0;
    char path[kSettingsPathBytes] = {};
    if (WaveManager* manager = editor->coordinator()) {
        // A decoded file is kept by its source's name, never its cache entry's.
        const std::string shown = manager->shownPath();
        std::memcpy(path, shown.data(), std::min(shown.size(), sizeof path - 1));
        // Nothing recorded or shown: the file the next recording goes to.
        if (manager->fileState() == trw::kIdle) {
            const std::string current = manager->currentPath();
            std::memset(path, 0, sizeof path);
            std::memcpy(path, current.data(), std::min(current.size(), sizeof path - 1));
        }
    }
    int32_t window = a.window, fftSize = a.fftSize, overlap = a.overlapPercent;
    callHost(kOpStoreSettings, sizeof path, reinterpret_cast<intptr_t>(path));
    callHost(kOpStoreSettings, 4, reinterpret_cast<intptr_t>(&window));
    callHost(kOpStoreSettings, 4, reinterpret_cast<intptr_t>(&fftSize));
    callHost(kOpStoreSettings, 4, reinterpret_cast<intptr_t>(&overlap));
    callHost(kOpStoreSettings, 1, reinterpret_cast<intptr_t>(&append));
}

void PlugIn::loadSettings() {
    char path[kSettingsPathBytes + 1] = {};  // one more: always terminated
    int32_t window = 0, fftSize = 0, overlap = 0;
    uint8_t append = 0;
    callHost(kOpReadSettings, kSettingsPathBytes, reinterpret_cast<intptr_t>(path));
    callHost(kOpReadSettings, 4, reinterpret_cast<intptr_t>(&window));
    callHost(kOpReadSettings, 4, reinterpret_cast<intptr_t>(&fftSize));
    callHost(kOpReadSettings, 4, reinterpret_cast<intptr_t>(&overlap));
    callHost(kOpReadSettings, 1, reinterpret_cast<intptr_t>(&append));

    editor->restoreSettings(window, fftSize, overlap, append != 0);
    const LifeToken::Watch alive = life.watch();
    // A stream stored without a file names nothing to open, prepare or refuse.
    if (path[0]) restoreStoredFile(path, append != 0);
    if (alive.gone()) return;
    PinBuffer pinFormat{};
    callHost(kOpGetInputFormat, 0, reinterpret_cast<intptr_t>(&pinFormat));
    editor->restorePinControls(pinFormat);
}

namespace {

// A regular file that holds at least one byte.
bool holdsData(const std::string& path) {
    const int fd = trw::openRegular(path, trw::OpenMode::kRead, false, nullptr);
    if (fd < 0) return false;
    const bool any = trw::fileLength(fd) > 0;
    ::close(fd);
    return any;
}

}  // namespace

void PlugIn::restoreStoredFile(std::string file, bool append) {
    // Every question, open and warning below may run a modal step.
    const LifeToken::Watch alive = life.watch();
    // The host learns of a refusal by kOpSetInputCount (0, 0), and may ask why.
    auto refuse = [&](const std::string& why) {
        trw::trace("Stored file refused: %.250s\n", why.c_str());
        editor->setLastRefusal(why);
        hostRequest(0, 0);
    };
    const int format = trw::formatFromName(file);
    if (format == -2 && holdsData(file) && editor->coordinator()) {
        // A file of another type (one libsndfile decodes) is shown through
        // the decode cache, or refused with the decode's reason.
        WaveManager* manager = editor->coordinator();
        endRunningTake("restored its settings");
        if (alive.gone()) return;
        const PropDialog::AnalysisSettings a = editor->analysisSettings();
        bool shown = false;
        editor->modalStep([&] {
            shown = manager->openForView(file, nullptr, a.fftSize, a.window, a.overlap(), true);
        });
        if (alive.gone() || !editor->refreshFields()) return;
        if (!shown) return refuse(manager->lastRefusal());
        editor->showFileTitle(file);
        editor->setLastRefusal({});
        return;
    }
    if (format == -2)
        return refuse(describeFileStatus(FileStatus::fail(FileError::kBadName), file));
    const bool inUse = editor->checkFileInUse(file);
    if (alive.gone()) return;
    if (inUse) return refuse(file + " is open elsewhere, and no copy of it was wanted");
    const int inputs = getInputCount();
    const int rate = callHost(kOpSampleRate, 1, 1);
    const trw::FileSpec spec{inputs, trw::rateOrDefault(rate), format, 0};
    WaveManager* manager = editor->coordinator();
    bool usable = holdsData(file) && manager && manager->fileViewer().isUsableFile(file, &spec);
    // A WAV of other channels than the inputs is not shown: the next
    // recording would write over it, which the question below asks first,
    // naming the file, instead of emptying it now.
    std::string otherChannels;
    if (usable && format == trw::kFormatWav) {
        trw::FileLayout layout;
        if (readFileLayout(file, &spec, &layout).ok() && layout.channels != inputs) {
            otherChannels = file + " holds " + std::to_string(layout.channels) +
                            (layout.channels == 1 ? " channel" : " channels") +
                            ", the inputs are " + std::to_string(inputs);
            usable = false;
        }
    }
    if (!manager) {
        editor->showFileTitle(file);
        return;
    }
    // From here on the file replaces the one recorded.
    endRunningTake("restored its settings");
    if (alive.gone()) return;
    const PropDialog::AnalysisSettings a = editor->analysisSettings();
    bool shown = false;
    if (usable) {
        editor->modalStep([&] {
            shown = manager->openForView(file, &spec, a.fftSize, a.window, a.overlap(), true);
        });
        if (alive.gone()) return;
    }
    // The rows show the file as it is shown now, or what stays shown.
    if (!editor->refreshFields()) return;
    if (!shown) {
        // Nothing is created before a recording starts: that recording
        // prepares the file. It must be able to, and a file that holds data
        // is recorded over only after the user agreed to it by name.
        const FileStatus target = trw::checkRecordingTarget(file, spec, append);
        if (!target.ok()) {
            warnRefused(target, file);
            if (alive.gone()) return;
            return refuse(describeFileStatus(target, file));
        }
        if (!append && holdsData(file)) {
            std::string why = !otherChannels.empty() ? otherChannels
                              : usable
                                  ? manager->fileViewer().refusal()
                                  : describeFileStatus(readFileLayout(file, &spec, nullptr), file);
            if (why.empty()) why = file + " cannot be shown";
            const bool agreed = askRecordOver(file, why);
            if (alive.gone()) return;
            if (!agreed) return refuse(why + "; recording over it was not agreed to");
        }
    }
    editor->showFileTitle(file);
    manager->setCurrentFile(file, spec);
    editor->setLastRefusal({});
}

bool PlugIn::askRecordOver(const std::string& file, const std::string& why) {
    const std::string text = why + "\nThe next recording will overwrite\n" + file + "\nProceed?";
    bool yes = false;
    editor->modalStep([&] {
        yes = platform::messageBox(editor.get(), text, "Warning", platform::kBoxYesNo) ==
              platform::kIdYes;
    });
    return yes;
}

void PlugIn::setPinConnected(int direction, int pin, uint8_t connected) {
    if (direction != 0 || pin < 0 || pin > 7) return;
    if (connected)
        connectedInputs |= uint8_t(1u << pin);
    else
        connectedInputs &= uint8_t(~(1u << pin));
}

}  // namespace trw
