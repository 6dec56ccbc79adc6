#include "editor/WaveManager.h"

#include <cstdio>
#include <cstring>

#include "editor/DlgLoad.h"
#include "editor/EditorOwner.h"
#include "editor/PropDialog.h"
#include "platform/Answers.h"
#include "resources/ResourceIds.h"

namespace trw {

WaveManager::WaveManager(PropDialog* d, const platform::Rect& wave, const platform::Rect& spectrum)
    : dialog(d),
      waveArea(wave),
      spectrumArea(spectrum),
      recorder(state, *this),
      viewer(state, *this) {}

WaveManager::~WaveManager() {
    teardown();
}

void WaveManager::teardown() {
    if (state.fileState == trw::kRecording) {
        recorder.stopLive();
        recorder.closeRecording();
    } else if (state.fileState == trw::kViewing) {
        closeView();
    }
}

trw::FileStatus WaveManager::prepareRecording(const std::string& path, const trw::FileSpec* spec,
                                              int fftSize, int window, double overlap,
                                              bool append) {
    return recorder.prepareRecording(path, spec, fftSize, window, overlap, append);
}

trw::FileStatus WaveManager::beginRecording(int fftSize, int window, double overlap, int sampleRate,
                                            bool append) {
    return recorder.beginRecording(fftSize, window, overlap, sampleRate, append);
}

int WaveManager::startLive(int blockLength) {
    return recorder.startLive(blockLength);
}

bool WaveManager::openForView(const std::string& path, const trw::FileSpec* spec, int fftSize,
                              int window, double overlap, bool fitToData) {
    return viewer.openForView(path, spec, fftSize, window, overlap, fitToData);
}

bool WaveManager::addForView(const std::string& path, const trw::FileSpec* spec, int fftSize,
                             int window, double overlap) {
    return viewer.addForView(path, spec, fftSize, window, overlap);
}

int WaveManager::channelCount() const {
    if (state.fileState == trw::kRecording) return state.record.fileChannels;
    if (state.fileState == trw::kViewing) return viewer.shownChannels();
    return 0;
}

void WaveManager::setPlaying(bool) {}

// Until the strips exist, the coordinator's record stands for the first
// strip's copy.
int64_t WaveManager::selectionStart() const {
    return state.fileState == trw::kIdle ? 0 : state.record.position;
}

int64_t WaveManager::selectionEnd() const {
    return state.fileState == trw::kIdle ? 0 : state.record.selectionEnd;
}

int64_t WaveManager::viewStart() const {
    return state.fileState == trw::kViewing ? state.record.viewStart : 0;
}

int64_t WaveManager::viewEnd() const {
    return state.fileState == trw::kViewing ? state.record.viewEnd : 0;
}

double WaveManager::minFrequency() const {
    return state.fileState == trw::kViewing ? state.record.minFrequency : 0;
}

double WaveManager::maxFrequency() const {
    return state.fileState == trw::kViewing ? state.record.maxFrequency : 0;
}

void WaveManager::setCurrentFile(const std::string& path, const trw::FileSpec& spec) {
    std::memset(state.currentPath, 0, sizeof state.currentPath);
    trw::setRecordPath(state.currentPath, path);
    state.currentSpec = spec;
}

int WaveManager::callHost(int opcode, intptr_t a, intptr_t b) {
    EditorOwner* p = dialog ? dialog->owner() : nullptr;
    return p ? p->callHost(opcode, a, b) : 0;
}

bool WaveManager::firstStripRange(double*, double*) {
    return false;
}

void WaveManager::attachLive(const trw::ChannelRecord&, int, double) {}

void WaveManager::startLiveTimer(int periodMs) {
    if (dialog) dialog->setWindowTimer(res::kTimerLive, periodMs);
}

void WaveManager::stopLiveTimer(int maxTicks) {
    if (!dialog) return;
    dialog->killWindowTimer(res::kTimerLive);
    dialog->removeMessages(platform::kTimerMessage, maxTicks);
}

void WaveManager::liveUpdate(int64_t, int64_t) {}

void WaveManager::reportWriteFailure(const std::string& path, int64_t frames, int sampleRate) {
    char text[700];
    const double seconds = sampleRate > 0 ? double(frames) / sampleRate : 0.0;
    std::snprintf(text, sizeof text,
                  "Unable to write to\n%.400s\nThe recording stopped after %lld frames "
                  "(%.1f seconds); they are kept in the file.",
                  path.c_str(), static_cast<long long>(frames), seconds);
    if (dialog)
        dialog->modalStep([&] {
            platform::messageBox(dialog, text, "Warning!",
                                 platform::kBoxOk | platform::kBoxIconInformation);
        });
}

void WaveManager::showWarning(const std::string& text) {
    platform::messageBox(dialog, text, "Warning!",
                         platform::kBoxOk | platform::kBoxIconInformation);
}

void WaveManager::runLoadDialog() {
    DlgLoad load(viewer, dialog);
    load.run();
}

bool WaveManager::firstStripCursor(int64_t*, int64_t*) {
    return false;
}

void WaveManager::showOpenedFile(const trw::ChannelRecord&, const std::vector<double>&,
                                 const std::vector<double>&, int, double) {}

void WaveManager::showAddedFile(const trw::ChannelRecord&, const std::vector<double>&,
                                const std::vector<double>&, int, double) {}

void WaveManager::resetViews() {}

void WaveManager::redrawViews() {}

}  // namespace trw
