#include "editor/WaveManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/DlgLoad.h"
#include "editor/EditorOwner.h"
#include "editor/PropDialog.h"
#include "platform/Answers.h"
#include "resources/ResourceIds.h"
#include "wavenav/StripStack.h"

namespace trw {

WaveManager::WaveManager(PropDialog* d, const platform::Rect& wave, const platform::Rect& spectrum)
    : dialog(d),
      waveArea(wave),
      spectrumArea(spectrum),
      recorder(state, *this),
      viewer(state, *this) {
    // One Empty strip until a file is shown.
    if (dialog) setStripCount(1);
}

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
    strips.clear();
    coarsePeaks.clear();
}

void WaveManager::setStripCount(int count) {
    if (!dialog) return;
    while (stripCount() > count) strips.pop_back();
    while (stripCount() < count) {
        std::vector<StackStrip> now;
        for (const auto& s : strips) now.push_back({s->collapsed(), s->hasTimeAxis()});
        const StackLayout layout = layoutStack(waveArea, now, count, 0);
        const StripPlace& p = layout.places[size_t(stripCount())];
        strips.push_back(std::make_unique<WaveNav>(dialog, p.window, p.work, stripCount(),
                                                   p.hasTimeAxis, p.showsAmplitudeAxis, true));
    }
    arrange();
}

void WaveManager::arrange() {
    std::vector<StackStrip> now;
    for (const auto& s : strips) now.push_back({s->collapsed(), s->hasTimeAxis()});
    const StackLayout layout = layoutStack(waveArea, now);
    for (size_t i = 0; i < strips.size() && i < layout.places.size(); ++i) {
        const StripPlace& p = layout.places[i];
        strips[i]->setAxes(p.hasTimeAxis, p.showsAmplitudeAxis, false, false);
        strips[i]->relayout(p.window, p.work, false, false, false);
    }
    for (const auto& s : strips) s->refresh(true);
}

WaveNav* WaveManager::firstShowingStrip() const {
    WaveNav* s = strip(0);
    return s && s->viewMode() != kViewEmpty ? s : nullptr;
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

// The first strip answers for all: every coordinated operation leaves the
// strips alike.
int64_t WaveManager::selectionStart() const {
    const WaveNav* s = firstShowingStrip();
    return state.fileState == trw::kIdle || !s ? 0 : s->record().position;
}

int64_t WaveManager::selectionEnd() const {
    const WaveNav* s = firstShowingStrip();
    return state.fileState == trw::kIdle || !s ? 0 : s->record().selectionEnd;
}

int64_t WaveManager::viewStart() const {
    const WaveNav* s = firstShowingStrip();
    return state.fileState == trw::kViewing && s ? s->record().viewStart : 0;
}

int64_t WaveManager::viewEnd() const {
    const WaveNav* s = firstShowingStrip();
    return state.fileState == trw::kViewing && s ? s->record().viewEnd : 0;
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

bool WaveManager::firstStripRange(double* top, double* bottom) {
    const WaveNav* s = firstShowingStrip();
    if (!s) return false;
    *top = s->record().ampTop;
    *bottom = s->record().ampBottom;
    return true;
}

void WaveManager::attachLive(const trw::ChannelRecord& record, int, double) {
    setStripCount(std::max(1, record.fileChannels));
    coarsePeaks.clear();
    const trw::CoarsePeaks* coarse = buildCoarsePeaks(record, false);
    for (int k = 0; k < stripCount(); ++k) {
        ChannelRecord r = record;
        r.channelIndex = k;
        strips[size_t(k)]->setCoarsePeaks(nullptr);
        strips[size_t(k)]->attachLive(r);
        strips[size_t(k)]->setCoarsePeaks(coarse);
    }
}

void WaveManager::startLiveTimer(int periodMs) {
    if (dialog) dialog->setWindowTimer(res::kTimerLive, periodMs);
}

void WaveManager::stopLiveTimer(int maxTicks) {
    if (!dialog) return;
    dialog->killWindowTimer(res::kTimerLive);
    dialog->removeMessages(platform::kTimerMessage, maxTicks);
}

void WaveManager::liveUpdate(int64_t framesAdded, int64_t consumedBytes) {
    if (framesAdded < 1 || strips.empty()) return;
    const trw::ChannelRecord& r = state.record;
    const int64_t newDataEnd = r.dataStart + consumedBytes - 1;
    // The coarse level takes the peak entries the recorder has completed.
    if (!coarsePeaks.empty() && r.peakFile) {
        const int64_t fb = trw::bytesPerFrame(r);
        const int64_t whole = fb > 0 ? consumedBytes / fb / int64_t(trw::kPeakFramesPerEntry) : 0;
        coarsePeaks.front()->extendFrom(r.peakFile, whole, whole * 2 * fb);
    }
    for (const auto& s : strips) s->liveUpdate(framesAdded, newDataEnd, false);
    for (const auto& s : strips) s->refresh(false);
}

const trw::CoarsePeaks* WaveManager::buildCoarsePeaks(const trw::ChannelRecord& record,
                                                      bool wholeFile) {
    auto coarse = std::make_unique<trw::CoarsePeaks>();
    coarse->reset(record.fileChannels, record.format, record.waveFormat);
    if (wholeFile && record.peakFile)
        coarse->extendFrom(record.peakFile, trw::peakEntriesFor(trw::fileLastFrame(record)));
    coarsePeaks.push_back(std::move(coarse));
    return coarsePeaks.back().get();
}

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

bool WaveManager::firstStripCursor(int64_t* position, int64_t* selectionEnd) {
    const WaveNav* s = firstShowingStrip();
    if (!s) return false;
    *position = s->record().position;
    *selectionEnd = s->record().selectionEnd;
    return true;
}

void WaveManager::showOpenedFile(const trw::ChannelRecord& record,
                                 const std::vector<double>& channelMax,
                                 const std::vector<double>& channelMin, int, double) {
    setStripCount(std::max(1, record.fileChannels));
    for (const auto& s : strips) s->setCoarsePeaks(nullptr);
    coarsePeaks.clear();
    const trw::CoarsePeaks* coarse = buildCoarsePeaks(record, true);
    for (int k = 0; k < record.fileChannels; ++k) {
        ChannelRecord r = record;
        r.channelIndex = k;
        WaveNav& s = *strips[size_t(k)];
        s.setCoarsePeaks(coarse);
        s.attachFile(r);
        if (size_t(k) < channelMax.size() && size_t(k) < channelMin.size())
            s.setChannelExtremes(channelMax[size_t(k)], channelMin[size_t(k)]);
    }
}

void WaveManager::showAddedFile(const trw::ChannelRecord& record,
                                const std::vector<double>& channelMax,
                                const std::vector<double>& channelMin, int, double) {
    const int first = stripCount();
    // The first strip's amplitude range carries over to the added channels.
    ChannelRecord base = record;
    if (const WaveNav* s = firstShowingStrip()) {
        base.ampTop = s->record().ampTop;
        base.ampBottom = s->record().ampBottom;
    }
    setStripCount(first + record.fileChannels);
    const trw::CoarsePeaks* coarse = buildCoarsePeaks(record, true);
    for (int k = 0; k < record.fileChannels; ++k) {
        ChannelRecord r = base;
        r.channelIndex = k;
        WaveNav& s = *strips[size_t(first + k)];
        s.setCoarsePeaks(coarse);
        s.attachFile(r);
        if (size_t(k) < channelMax.size() && size_t(k) < channelMin.size())
            s.setChannelExtremes(channelMax[size_t(k)], channelMin[size_t(k)]);
    }
    // Every strip reaches to the end of the longest file.
    int64_t last = 0;
    for (const auto& s : strips) last = std::max(last, s->record().lastFrame);
    for (const auto& s : strips) s->setLastFrame(last);
}

void WaveManager::resetViews() {
    for (const auto& s : strips) {
        if (s->collapsed()) s->toggleCollapsed(false, false);
        s->detach();
        s->setCoarsePeaks(nullptr);
    }
    coarsePeaks.clear();
    arrange();
}

void WaveManager::redrawViews() {
    for (const auto& s : strips) {
        s->update();
        s->repaint();
    }
}

}  // namespace trw
