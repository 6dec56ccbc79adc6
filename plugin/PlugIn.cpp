#include "plugin/PlugIn.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "editor/WaveManager.h"
#include "platform/Answers.h"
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
    // The editor and everything it owns go before the base part.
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
    callHost(kOpRecordingStarts, 0, 0);
    WaveManager* manager = editor->coordinator();
    const int scaling = callHost(kOpPlayBufferScaling, 1, 0);
    if (manager) manager->setPlayBufferScaling(scaling);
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
    manager->setInputCount(inputs);
    const trw::FileStatus status =
        manager->beginRecording(a.fftSize, a.window, a.overlap(), rate, append);
    if (!status.ok()) warnRefused(status, manager->currentPath());
    manager->startLive(blockLength);
    recording = true;
}

void PlugIn::EditorLink::startRequested() {
    // A request still waiting when the host stopped belongs to a run that is over.
    if (plugIn.running && !plugIn.recording.load()) plugIn.startRecording();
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
        manager->writeBlock(inputs);
    } else if (running.load(std::memory_order_acquire) && !startRequested.exchange(true)) {
        // Only a started run asks to record: a request made after stop
        // would wait for the next run.
        editor->requestStart();
    }
    return 1;
}

void PlugIn::stop() {
    running = false;
    recording = false;
    editor->dropStartRequest();
    WaveManager* manager = editor->coordinator();
    if (manager && armed) {
        editor->setRecordingControls(PropDialog::RunPhase::kStoppedAfterRecording);
        manager->stopLive();
        const PropDialog::AnalysisSettings a = editor->analysisSettings();
        const trw::ChannelRecord record = manager->record();
        const trw::FileSpec spec{record.fileChannels, record.sampleRate, record.format, 0};
        const std::string path = record.path;
        editor->modalStep([&] {
            manager->closeRecording();
            manager->openForView(path, &spec, a.fftSize, a.window, a.overlap(), false);
        });
        // The rows show the take as it is now shown.
        editor->refreshFields();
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
    if (kind != 0 || !path || !*path) return 0;
    WaveManager* manager = editor->coordinator();
    if (!manager) return 0;
    const PropDialog::AnalysisSettings a = editor->analysisSettings();
    const bool opened = manager->openForView(path, nullptr, a.fftSize, a.window, a.overlap(), true);
    editor->refreshFields();
    if (!opened) return 0;  // nothing is shown: the host must know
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
        const trw::ChannelRecord record = manager->record();
        std::memcpy(path, record.path, sizeof path);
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
    // A stream stored without a file names nothing to open, prepare or refuse.
    if (path[0]) restoreStoredFile(path, append != 0);
    PinBuffer pinFormat{};
    callHost(kOpGetInputFormat, 0, reinterpret_cast<intptr_t>(&pinFormat));
    editor->restorePinControls(pinFormat);
}

void PlugIn::restoreStoredFile(std::string file, bool append) {
    const int format = trw::formatFromName(file);
    bool refused = format == -2 || editor->checkFileInUse(file);
    if (!refused && format == trw::kFormatWav)
        refused = !editor->checkChannelCount(format, getInputCount(), file);
    if (refused) {
        hostRequest(0, 0);
    } else {
        int rate = callHost(kOpSampleRate, 1, 1);
        const trw::FileSpec spec{getInputCount(), trw::rateOrDefault(rate), format, 0};
        editor->refreshFields();
        editor->showFileTitle(file);
        const PropDialog::AnalysisSettings a = editor->analysisSettings();
        WaveManager* manager = editor->coordinator();
        trw::FileStatus prepared;
        editor->modalStep([&] {
            if (!manager) return;
            if (PropDialog::fileExists(file) && manager->isUsableFile(file, &spec)) {
                manager->openForView(file, &spec, a.fftSize, a.window, a.overlap(), true);
            } else {
                prepared = manager->prepareRecording(file, &spec, a.fftSize, a.window, a.overlap(),
                                                     append);
                if (!prepared.ok()) return;  // nothing there to record into
            }
            manager->setCurrentFile(file, spec);
        });
        if (!prepared.ok()) {
            // The host learns of it as of any refused stored file.
            warnRefused(prepared, file);
            hostRequest(0, 0);
        }
    }
}

void PlugIn::setPinConnected(int direction, int pin, uint8_t connected) {
    if (direction != 0 || pin < 0 || pin > 7) return;
    if (connected)
        connectedInputs |= uint8_t(1u << pin);
    else
        connectedInputs &= uint8_t(~(1u << pin));
}

}  // namespace trw
