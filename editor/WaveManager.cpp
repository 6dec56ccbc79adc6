/*
 * Coordinates the waveform strips and the one spectrum view of the editor with the recorder and
 * the viewer, which share state_ and are handed this object. A record passed in by attachLive(),
 * showOpenedFile() or showAddedFile() is split into one strip per channel, and the spectrum view
 * gets the strips' records. Cursor, selection and range changes go to the strips first and are
 * then read back from the first strip. Warnings are queued and shown at the end of the outer
 * calls, since a box runs a loop in which the host may delete this object; code after such a loop
 * tests a life token or touches locals only.
 */
#include "editor/WaveManager.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/DlgLoad.h"
#include "editor/DlgStats.h"
#include "editor/EditorOwner.h"
#include "editor/PropDialog.h"
#include "editor/StatsWindow.h"
#include "platform/Answers.h"
#include "recording/DecodeCache.h"
#include "resources/ResourceIds.h"
#include "support/Clock.h"
#include "support/Trace.h"
#include "wavenav/StripStack.h"

namespace trw {

// Without a dialog no strip is made and, as addStrip() creates the spectrum view, no spectrum view
// either; that is why the methods below test for both.
WaveManager::WaveManager(PropDialog* d, const platform::Rect& wave, const platform::Rect& spectrum)
    : dialog_(d),
      waveArea_(wave),
      spectrumArea_(spectrum),
      recorder_(state_, *this),
      viewer_(state_, *this) {
    // One Empty strip until a file is shown.
    if (dialog_) setStripCount(1);
}

WaveManager::~WaveManager() {
    teardown();
}

// The result is held in a local because the boxes may end with this object deleted; no member may
// be used after showWaitingBoxes().
int WaveManager::closeRecording() {
    const int closed = closeRecordingQuietly();
    showWaitingBoxes();
    return closed;
}

int WaveManager::pollRecording(bool redraw) {
    const int polled = recorder_.pollRecording(redraw);
    showWaitingBoxes();
    return polled;
}

// Closes without showing the queued boxes, so teardown() and openForView() can call it without
// running a nested loop halfway through their work. The views let go of the streams before the
// recorder closes them.
int WaveManager::closeRecordingQuietly() {
    if (state_.fileState == trw::kRecording) {
        // A Live strip holds the recording's streams; it must not read them
        // after they are closed (a resize while the take reopens, or a
        // reopen that fails, would).
        bool any = false;
        // The take reopens for viewing with the amplitude range it was
        // recorded under.
        if (const WaveNav* first = firstShowingStrip())
            keptRange_ = {true, first->record().ampTop, first->record().ampBottom};
        for (const auto& s : strips_)
            if (s->viewMode() == kViewLive) {
                s->detach();
                s->setCoarsePeaks(nullptr);
                any = true;
            }
        // The strips were handed raw pointers to these objects, so the list is emptied after the
        // live strips have been given null.
        if (any) coarsePeaks_.clear();
        // The spectrum view reads the same streams.
        if (spectrumView_) spectrumView_->detach();
    }
    const int closed = recorder_.closeRecording();
    if (dialog_) dialog_->updateWindowTitle();
    return closed;
}

// Order matters: the file is closed while the views still exist to be detached, the queued texts
// go to the trace instead of a box, and the strips are destroyed before the coarse peaks they
// point to.
void WaveManager::teardown() {
    if (state_.fileState == trw::kRecording) {
        recorder_.stopLive();
        closeRecordingQuietly();
    } else if (state_.fileState == trw::kViewing) {
        viewer_.closeView();
    }
    // The editor is going: no box runs a loop in which the host could call in.
    for (const WaitingBox& box : waitingBoxes_) trace("Not shown: %.600s\n", box.text.c_str());
    waitingBoxes_.clear();
    strips_.clear();
    spectrumView_.reset();
    coarsePeaks_.clear();
}

// Shows the queued boxes, oldest first. False means the host deleted this object during one of
// them, and the caller must then return without touching a member.
bool WaveManager::showWaitingBoxes() {
    const trw::LifeToken::Watch alive = life_.watch();
    while (!waitingBoxes_.empty()) {
        // Copied and taken off the queue before it is shown: a call that arrives during the box's
        // loop finds just the remaining ones, and the text outlives this object.
        const WaitingBox box = waitingBoxes_.front();
        waitingBoxes_.erase(waitingBoxes_.begin());
        auto show = [&] {
            platform::messageBox(dialog_, box.text, "Warning!",
                                 platform::kBoxOk | platform::kBoxIconInformation);
        };
        // A box marked hostModal runs as a modal step, which disables the parent window and tells
        // the host; it needs the dialog and is dropped without one.
        if (!box.hostModal)
            show();
        else if (dialog_)
            dialog_->modalStep(show);
        // Tested before the loop condition reads waitingBoxes_ again, which is a member and may be
        // gone.
        if (alive.gone()) return false;
    }
    return true;
}

// Shrinks or grows the stack at its end, then lays it out once. The single steps pass relayout as
// false, so going from 1 strip to 4 does not move the first strip three times.
void WaveManager::setStripCount(int count) {
    if (!dialog_) return;
    while (stripCount() > count) removeLastStrip(stripCount() - 1, false);
    // New strips take the scheme the others show.
    const bool dark = strips_.empty() || strips_.front()->darkBackground();
    while (stripCount() < count)
        if (!addStrip(count, 0, false, dark)) break;
    layoutStrips();
}

namespace {

// Takes a snapshot of the stack as plain values, in strip order, for the layout functions. A
// collapsed strip gives its collapsed height, an expanded one the height of its window.
std::vector<StackStrip> stackOf(const std::vector<std::unique_ptr<WaveNav>>& strips) {
    std::vector<StackStrip> now;
    now.reserve(strips.size());
    for (const auto& s : strips)
        now.push_back({s->collapsed(), s->hasTimeAxis(),
                       s->collapsed() ? s->collapsedHeight() : s->windowRect().height()});
    return now;
}

// The first count strips where the layout puts them.
void place(const std::vector<std::unique_ptr<WaveNav>>& strips, const StackLayout& layout,
           size_t count) {
    // Stops at the shortest of count, strips and places, so strips beyond the layout keep their
    // position.
    for (size_t i = 0; i < count && i < strips.size() && i < layout.places.size(); ++i) {
        const StripPlace& p = layout.places[i];
        strips[i]->setAxes(p.hasTimeAxis, p.showsAmplitudeAxis, false, false);
        strips[i]->relayout(p.window, p.work, false, false, false);
    }
}

}  // namespace

void WaveManager::layoutStrips() {
    const StackLayout layout = layoutStack(waveArea_, stackOf(strips_));
    // With every strip collapsed the moved edges are stored in the two area members, so they stay
    // in force, also for splitterHit(), until arrange() brings new areas.
    if (layout.allCollapsed) {
        waveArea_.top = layout.top;
        spectrumArea_.bottom = layout.spectrumBottom;
        // The spectrum view grows down to the collapsed strips.
        if (spectrumView_) spectrumView_->updateDim(spectrumArea_, true, true, false);
    }
    // Each strip in its channel's colour among those shown, as the spectrum.
    for (const auto& s : strips_) s->setChannelCount(stripCount());
    place(strips_, layout, strips_.size());
    refreshStrips(true);
}

// The spectrogram is brought in line here too, so an operation that ends with this call need not
// do it itself.
void WaveManager::refreshStrips(bool reRender) {
    for (const auto& s : strips_) s->refresh(reRender);
    followStrips();
}

// Gives the spectrogram the first strip's record and the pixel width of its work area, so both
// show the same stretch of time. Nothing happens while the spectrum view shows no spectrogram or
// no strip shows data.
void WaveManager::followStrips() {
    const WaveNav* s = firstShowingStrip();
    if (!spectrumView_ || !s || !spectrumView_->spectrogram()) return;
    spectrumView_->followStrips(s->record(), s->workArea().width());
}

// followStrips() comes after the switch because it returns early while the spectrogram is off;
// called before, it would leave a newly shown spectrogram on its old range.
bool WaveManager::showSpectrogram(bool on) {
    if (!spectrumView_) return false;
    const bool changed = spectrumView_->setSpectrogram(on);
    followStrips();
    return changed;
}

// The spectrum view is resized just when its rectangle differs from the stored one. If
// layoutStrips() had moved the stored bottom edge down to collapsed strips, an unchanged rectangle
// from the dialog also differs and is applied afresh before the edge is moved again.
void WaveManager::arrange(const platform::Rect& wave, const platform::Rect& spectrum,
                          bool rebuild) {
    waveArea_ = wave;
    // Taken before the stack is laid out, so that with every strip collapsed
    // the spectrum area still reaches down to them.
    if (spectrum != spectrumArea_) {
        spectrumArea_ = spectrum;
        if (spectrumView_) spectrumView_->updateDim(spectrumArea_, true, true, rebuild);
    }
    layoutStrips();
}

WaveNav* WaveManager::addStrip(int total, int collapsedIndex, bool relayout, bool darkBackground) {
    if (!dialog_) return nullptr;
    const std::vector<StackStrip> now = stackOf(strips_);
    const int existing = int(now.size());
    // The total is raised to at least one more than the strips present, so that the new strip has
    // a place: with 3 strips and a total of 2, the layout is asked for 4 and the new strip takes
    // place 3.
    const StackLayout layout =
        layoutStack(waveArea_, now, std::max(total, existing + 1), collapsedIndex);
    if (relayout) place(strips_, layout, size_t(existing));
    const StripPlace& p = layout.places[size_t(existing)];
    // Strips are added and removed at the end, so counting on from the last index keeps each index
    // equal to the strip's position.
    const int index = strips_.empty() ? 0 : strips_.back()->stripIndex() + 1;
    strips_.push_back(std::make_unique<WaveNav>(dialog_, p.window, p.work, index, p.hasTimeAxis,
                                                true, darkBackground));
    // The spectrum view comes with the first strip and is kept when strips are removed; teardown()
    // destroys it.
    if (!spectrumView_) spectrumView_ = std::make_unique<FFTNav>(dialog_, spectrumArea_, 123);
    return strips_.back().get();
}

// total is the number of strips that stay, as setStripCount() passes it. With relayout those are
// placed before the last one goes, and the leaving strip is not moved.
bool WaveManager::removeLastStrip(int total, bool relayout) {
    if (strips_.empty()) return false;
    const int remaining = std::min(total, stripCount());
    // Without a strip left there is nothing to share the height with.
    if (relayout && remaining > 0)
        place(strips_, layoutRemaining(waveArea_, remaining), size_t(remaining));
    strips_.pop_back();
    return true;
}

bool WaveManager::toggleCollapse(int stripIndex) {
    WaveNav* s = nullptr;
    for (const auto& t : strips_)
        if (t->stripIndex() == stripIndex) s = t.get();
    if (!s) return false;
    const bool expanding = s->collapsed();
    // Read before the toggle, since afterwards the opening strip would count itself. With three
    // collapsed strips and one being opened this is false here and would be true one line later.
    const bool othersExpanded = anyExpanded();
    s->toggleCollapsed(false, false);
    // The first strip to open again out of an all-collapsed stack asks for
    // the default split when the strips have little room.
    if (expanding && !othersExpanded && waveArea_.height() <= 320 && dialog_)
        dialog_->sendMessage(res::kMsgResetSplit);
    layoutStrips();
    return true;
}

// The meaning of first depends on action. For 0 it is the index of the strip to toggle; for 2 it
// is a flag, where 1 collapses the expanded strips and 0 opens the collapsed ones.
void WaveManager::stripButton(int first, int action) {
    if (!viewing()) return;
    if (action == 0) {
        toggleCollapse(first);
        updateCollapseAllButton();
    } else if (action == 2) {
        for (size_t i = 0; i < strips_.size(); ++i) {
            WaveNav& s = *strips_[i];
            if (i == 0) s.setButtonState(2, first == 1 ? kButtonMaximise : kButtonMinimise);
            // Going through toggleCollapse() keeps its handling of the split. When a fully
            // collapsed stack is opened, just the first strip to open can ask for the default
            // split, because from then on anyExpanded() is true.
            if (!s.collapsed() && first == 1)
                toggleCollapse(s.stripIndex());
            else if (s.collapsed() && first == 0)
                toggleCollapse(s.stripIndex());
        }
    }
}

// One expanded strip is enough for the minimise state: with 3 of 4 collapsed the button still
// offers to collapse, and it changes when the last one closes.
void WaveManager::updateCollapseAllButton() {
    if (strips_.empty()) return;
    strips_.front()->setButtonState(2, anyExpanded() ? kButtonMinimise : kButtonMaximise);
}

int WaveManager::stripsHeight() const {
    return trw::stripsHeight(stackOf(strips_));
}

bool WaveManager::splitterHit(int x, int y) const {
    return trw::splitterHit(spectrumArea_, state_.fileState, x, y);
}

bool WaveManager::anyExpanded() const {
    return trw::anyExpanded(stackOf(strips_));
}

// Looks at strip 0 alone and does not search further. Files are attached from strip 0 upwards, so
// an Empty first strip is taken to mean that nothing is shown.
WaveNav* WaveManager::firstShowingStrip() const {
    WaveNav* s = strip(0);
    return s && s->viewMode() != kViewEmpty ? s : nullptr;
}

bool WaveManager::viewing() const {
    return state_.fileState == trw::kViewing;
}

bool WaveManager::showing() const {
    return state_.fileState == trw::kViewing || state_.fileState == trw::kRecording;
}

template <class Op>
bool WaveManager::onEveryStrip(Op op) {
    bool changed = false;
    // The call stands before the || on purpose. The other way round, the first strip that reports
    // a change would short-circuit the rest, and the strips would no longer agree.
    for (const auto& s : strips_) changed = op(*s) || changed;
    return changed;
}

bool WaveManager::setCursor(int64_t frame, bool collapse) {
    const bool changed =
        onEveryStrip([&](WaveNav& s) { return s.setCursor(frame, false, collapse); });
    refreshStrips(false);
    // The spectrum gets the position the first strip now holds, not the frame asked for, so the
    // two agree even if the strip settled on another value.
    if (changed && spectrumView_) spectrumView_->setPosition(selectionStart(), collapse);
    return changed;
}

bool WaveManager::setSelectionEnd(int64_t frame) {
    const bool changed = onEveryStrip([&](WaveNav& s) { return s.setSelectionEnd(frame); });
    refreshStrips(false);
    // Equal ends count as no selection, as in selectionFieldsChanged(), so there is no range left
    // for the scan view to stand for.
    if (changed && spectrumView_ && selectionStart() == selectionEnd())
        spectrumView_->setScanView(false, true);
    return changed;
}

bool WaveManager::setSelection(int64_t start, int64_t end) {
    const bool changed = onEveryStrip([&](WaveNav& s) { return s.setSelection(start, end); });
    refreshStrips(false);
    if (changed && spectrumView_) {
        spectrumView_->setPosition(selectionStart(), false);
        if (selectionStart() == selectionEnd()) spectrumView_->setScanView(false, true);
    }
    return changed;
}

// The source strip is left out so that a shift it has already made is not applied to it twice.
void WaveManager::panOthers(int source, int dx, double ampShift) {
    for (const auto& s : strips_)
        if (s->stripIndex() != source) s->pan(dx, ampShift);
    refreshStrips(false);
}

// A range or amplitude operation in the modes it serves: every strip, then,
// when any changed and blit, every strip copied to its window.
template <class Op>
bool WaveManager::rangeOperation(bool modeOk, bool blit, Op op) {
    // With blit false neither the strips nor the spectrogram are refreshed, so a caller can
    // combine several changes and must refresh once at the end.
    if (!modeOk) return false;
    const bool changed = onEveryStrip(op);
    if (changed && blit) refreshStrips(false);
    return changed;
}

// The mode test differs among the operations that follow. Those that pass showing() also work
// during a recording; those that pass viewing() are refused then and return false.
bool WaveManager::setViewEnd(int64_t frame, bool blit) {
    return rangeOperation(viewing(), blit, [&](WaveNav& s) { return s.setViewEnd(frame, false); });
}
bool WaveManager::setViewStart(int64_t frame, bool blit) {
    return rangeOperation(viewing(), blit,
                          [&](WaveNav& s) { return s.setViewStart(frame, false); });
}
bool WaveManager::setTimeRange(int64_t start, int64_t end, bool blit) {
    return rangeOperation(showing(), blit,
                          [&](WaveNav& s) { return s.setTimeRange(start, end, false); });
}
bool WaveManager::zoomTimeIn(bool blit) {
    return rangeOperation(showing(), blit, [&](WaveNav& s) { return s.zoomTimeIn(false); });
}
bool WaveManager::zoomTimeOut(bool blit) {
    return rangeOperation(showing(), blit, [&](WaveNav& s) { return s.zoomTimeOut(false); });
}
bool WaveManager::zoomTimeFull(bool blit) {
    return rangeOperation(viewing(), blit, [&](WaveNav& s) { return s.zoomTimeFull(false); });
}
bool WaveManager::setViewRange(int64_t start, int64_t end, double bottom, double top, bool blit) {
    return rangeOperation(viewing(), blit, [&](WaveNav& s) {
        return s.setViewRange(start, end, bottom, top, false);
    });
}
bool WaveManager::zoomAmplitudeIn(bool blit) {
    return rangeOperation(showing(), blit, [&](WaveNav& s) { return s.zoomAmplitudeIn(false); });
}
bool WaveManager::zoomAmplitudeOut(bool blit) {
    return rangeOperation(showing(), blit, [&](WaveNav& s) { return s.zoomAmplitudeOut(false); });
}
bool WaveManager::setAmplitudeRangeFromBand(double low, double high, bool blit) {
    return rangeOperation(
        showing(), blit, [&](WaveNav& s) { return s.setAmplitudeRangeFromBand(low, high, false); });
}
bool WaveManager::showAmplitudeBand(double low, double high, bool blit) {
    // The band is drawn on every strip that shows data.
    return rangeOperation(viewing(), blit, [&](WaveNav& s) {
        s.showAmplitudeBand(low, high);
        // The band call yields no result that is used here, so a strip that shows data counts as
        // changed; otherwise rangeOperation() would not copy the band to the windows.
        return s.viewMode() != kViewEmpty;
    });
}

bool WaveManager::amplitudeFit(bool blit) {
    if (!viewing() || strips_.empty()) return false;
    double bottom = strips_.front()->curveBottom(), top = strips_.front()->curveTop();
    for (const auto& s : strips_) {
        bottom = std::min(bottom, s->curveBottom());
        top = std::max(top, s->curveTop());
    }
    return rangeOperation(true, blit,
                          [&](WaveNav& s) { return s.setAmplitudeRange(bottom, top, false); });
}

// Unlike the range operations this has no mode test, so Empty strips take the scale too.
bool WaveManager::setTimeScale(int32_t scale) {
    const bool changed = onEveryStrip([&](WaveNav& s) { return s.setTimeScale(scale); });
    refreshStrips(false);
    return changed;
}

bool WaveManager::setAmplitudeScale(int32_t scale) {
    const bool changed = onEveryStrip([&](WaveNav& s) { return s.setAmplitudeScale(scale); });
    refreshStrips(false);
    return changed;
}

// The scheme is held by the strips themselves: setStripCount() asks the first one when it adds
// more, so the strips must be changed together.
void WaveManager::setColourScheme(bool dark) {
    const platform::Colour background =
        dark ? platform::rgb(0, 0, 0) : platform::rgb(255, 255, 255);
    for (const auto& s : strips_) s->setColourScheme(background, dark, true);
}

void WaveManager::setPlaying(bool playing) {
    for (const auto& s : strips_) s->setHostPlaying(playing);
    if (spectrumView_) spectrumView_->setHostPlaying(playing);
}

// The spectrum view answers these; until it is there, nothing changes.
bool WaveManager::scan(int64_t start, int64_t end, int force) {
    if (!viewedSpectrum() || recorder_.isLive()) return false;
    return spectrumView_->scan(start, end, force != 0) != 0;
}

// Null until statistics() has produced its first figures.
StatsWindow* WaveManager::statsWindow() const {
    return statsWindow_.data();
}

// Runs DlgStats on copies of the strips' records and puts its result in the statistics window.
// True means that new figures are shown; a cancelled or failed run leaves an existing window as it
// was.
bool WaveManager::statistics(int64_t start, int64_t end) {
    if (!viewing() || recorder_.isLive()) return false;
    std::vector<trw::ChannelRecord> records = stripRecords();
    if (records.empty()) return false;
    if (start > end) std::swap(start, end);
    // Equal ends stand for everything: a cursor at 500 over files whose last frames are 999 and
    // 1999 gives 0 to 1999. fileLastFrame() is used because showAddedFile() stretches the
    // lastFrame of shorter files.
    if (start == end) {
        start = 0;
        end = 0;
        for (const trw::ChannelRecord& r : records) end = std::max(end, trw::fileLastFrame(r));
    }
    const trw::LevelReference reference =
        spectrumView_ ? spectrumView_->levelReference() : trw::LevelReference::SixteenBit;
    const trw::LifeToken::Watch alive = life_.watch();
    const QPointer<DlgStats> dialog =
        new DlgStats(std::move(records), start, end, reference, dialog_);
    const int code = dialog->run();
    // In either case the dialog went with the editor, so neither it nor any member may be touched.
    if (code == platform::kIdDestroyed || alive.gone()) return false;
    // Copied out because the dialog is deleted on the next line, while the figures are needed
    // below.
    const trw::StatsResult result = dialog->result();
    delete dialog.data();
    if (code != platform::kIdOk) return false;
    if (!result.failure.ok()) {
        platform::messageBox(dialog_,
                             "Unable to read the selection:\n" +
                                 trw::describeFileStatus(result.failure, result.failedPath),
                             "Warning!", platform::kBoxOk | platform::kBoxIconInformation);
        return false;
    }
    if (result.channels.empty()) return false;
    if (!statsWindow_) statsWindow_ = new StatsWindow(dialog_);
    statsWindow_->showFigures(result, reference);
    statsWindow_->show();
    statsWindow_->raise();
    return true;
}

// Read before a new analysis setting goes in, so the rescan afterwards covers the range that was
// selected at that time.
WaveManager::ScanSelection WaveManager::selectionBeforeSetting() const {
    if (!autoScan_) return {};
    return {selectionStart(), selectionEnd()};
}

// Repeats the scan with force set, because the range is the same and just the setting differs. A
// selection of 1000 to 5000 is scanned again; 1000 to 1000 is not, as it has no length.
void WaveManager::rescanAfterSetting(bool changed, const ScanSelection& was) {
    if (changed && !recorder_.isLive() && autoScan_ && was.start != was.end && was.start >= 0)
        scan(was.start, was.end, 1);
}

bool WaveManager::setWindowType(int window) {
    if (!viewedSpectrum()) return false;
    const ScanSelection was = selectionBeforeSetting();
    // The outcome is kept in a local, and the rescan comes last, because a scan can run a modal
    // loop in which the host deletes this object. The two setters below follow the same order.
    const bool changed = spectrumView_->setWindowType(window, true);
    rescanAfterSetting(changed, was);
    return changed;
}

bool WaveManager::setFftSize(int n) {
    if (!viewedSpectrum()) return false;
    const ScanSelection was = selectionBeforeSetting();
    const bool changed = spectrumView_->setFftSize(n, true);
    rescanAfterSetting(changed, was);
    return changed;
}

bool WaveManager::setOverlap(double fraction) {
    if (!viewedSpectrum()) return false;
    const ScanSelection was = selectionBeforeSetting();
    const bool changed = spectrumView_->setOverlap(fraction, true);
    rescanAfterSetting(changed, was);
    return changed;
}

// The automatic scan after the selection fields change. It does not force the scan, unlike
// rescanAfterSetting(), where the same range has to be analysed anew.
void WaveManager::selectionFieldsChanged() {
    if (!viewing() || !autoScan_ || recorder_.isLive()) return;
    const int64_t start = selectionStart(), end = selectionEnd();
    if (start != end && start >= 0) scan(start, end, 0);
}

trw::FileStatus WaveManager::prepareRecording(const std::string& path, const trw::FileSpec* spec,
                                              int fftSize, int window, double overlap,
                                              bool append) {
    const trw::FileStatus status =
        recorder_.prepareRecording(path, spec, fftSize, window, overlap, append);
    showWaitingBoxes();
    return status;
}

trw::FileStatus WaveManager::beginRecording(int fftSize, int window, double overlap, int sampleRate,
                                            bool append) {
    const trw::FileStatus status =
        recorder_.beginRecording(fftSize, window, overlap, sampleRate, append);
    showWaitingBoxes();
    return status;
}

// Opens a file directly or through the decode cache. In the cache case shown becomes the path of
// the decoded file and decodedSpec its format, while path remains the source the user chose.
bool WaveManager::openForView(const std::string& path, const trw::FileSpec* spec, int fftSize,
                              int window, double overlap, bool fitToData) {
    const trw::LifeToken::Watch alive = life_.watch();
    std::string shown = path;
    trw::FileSpec decodedSpec{};
    const Route route = routeThroughCache(path, spec, &shown, &decodedSpec);
    // Routing and opening may both run a modal loop, so the token is tested after each, before
    // state_ or any other member is read.
    if (route == Route::kGone || alive.gone()) return false;
    bool opened = false;
    if (route == Route::kRefused) {
        // A refused open leaves nothing shown, as the viewer's own do.
        if (state_.fileState == kRecording) closeRecordingQuietly();
        viewer_.closeView();
    } else {
        opened = viewer_.openForView(shown, route == Route::kCache ? &decodedSpec : spec, fftSize,
                                     window, overlap, fitToData);
        if (alive.gone()) return false;
    }
    if (opened && route == Route::kCache) {
        // Pairs the decoded file with its source. An open replaces whatever was shown, so the list
        // is reset to this one pair, whereas addForView() appends.
        decodedShown_.assign(1, {shown, path});
        // The next recording goes nowhere: never into the source or the cache.
        setCurrentFile(path, trw::FileSpec{decodedSpec.channels, decodedSpec.sampleRate, 0, 0});
        // Runs after a successful open, so a failed one evicts nothing.
        trw::evictDecoded(trw::decodeCacheLimit(), shown);
    }
    showWaitingBoxes();
    return opened;
}

bool WaveManager::addForView(const std::string& path, const trw::FileSpec* spec, int fftSize,
                             int window, double overlap) {
    const trw::LifeToken::Watch alive = life_.watch();
    std::string shown = path;
    trw::FileSpec decodedSpec{};
    // Routing is skipped when no file is being viewed, so nothing is decoded then; the viewer gets
    // the path as it is and decides.
    const Route route = state_.fileState == kViewing
                            ? routeThroughCache(path, spec, &shown, &decodedSpec)
                            : Route::kDirect;
    if (route == Route::kGone || alive.gone()) return false;
    bool added = false;
    // A refused file leaves the files already shown in place, unlike a refusal in openForView(),
    // which closes the view.
    if (route != Route::kRefused) {
        added = viewer_.addForView(shown, route == Route::kCache ? &decodedSpec : spec, fftSize,
                                   window, overlap);
        if (alive.gone()) return false;
        if (added && route == Route::kCache) {
            decodedShown_.emplace_back(shown, path);
            trw::evictDecoded(trw::decodeCacheLimit(), shown);
        }
    }
    showWaitingBoxes();
    return added;
}

int WaveManager::channelCount() const {
    if (state_.fileState == trw::kRecording) return state_.record.fileChannels;
    if (state_.fileState == trw::kViewing) return viewer_.shownChannels();
    return 0;
}

// The first strip answers for all: every coordinated operation leaves the
// strips alike.
template <class T>
T WaveManager::firstStripValue(bool modeOk, T ChannelRecord::*field) const {
    // In the wrong mode or with nothing shown the answer is zero, which callers cannot tell from a
    // real zero. Start and end of the selection are then both 0, which reads as an empty
    // selection.
    const WaveNav* s = firstShowingStrip();
    return modeOk && s ? s->record().*field : T{};
}

// The selection and the visible range also while recording: the fields
// show what the live strips show.
int64_t WaveManager::selectionStart() const {
    return firstStripValue(showing(), &ChannelRecord::position);
}
int64_t WaveManager::selectionEnd() const {
    return firstStripValue(showing(), &ChannelRecord::selectionEnd);
}
int64_t WaveManager::viewStart() const {
    return firstStripValue(showing(), &ChannelRecord::viewStart);
}
int64_t WaveManager::viewEnd() const {
    return firstStripValue(showing(), &ChannelRecord::viewEnd);
}
// From here on the values are given for viewing only; during a recording they read as zero
// although the live strips hold records.
double WaveManager::viewStartExact() const {
    return firstStripValue(viewing(), &ChannelRecord::viewStartExact);
}
double WaveManager::viewEndExact() const {
    return firstStripValue(viewing(), &ChannelRecord::viewEndExact);
}
int WaveManager::sampleRate() const {
    return firstStripValue(viewing(), &ChannelRecord::sampleRate);
}
double WaveManager::amplitudeTop() const {
    return firstStripValue(viewing(), &ChannelRecord::ampTop);
}
double WaveManager::amplitudeBottom() const {
    return firstStripValue(viewing(), &ChannelRecord::ampBottom);
}

// Returns copies in strip order and leaves out Empty strips, so the caller's list does not change
// when the strips do.
std::vector<trw::ChannelRecord> WaveManager::stripRecords() const {
    std::vector<trw::ChannelRecord> records;
    for (const auto& s : strips_)
        if (s->viewMode() != kViewEmpty) records.push_back(s->record());
    return records;
}

void WaveManager::setCurrentFile(const std::string& path, const trw::FileSpec& spec) {
    // The whole array is cleared first, so no tail of a longer earlier path remains behind the new
    // one.
    std::memset(state_.currentPath, 0, sizeof state_.currentPath);
    trw::setRecordPath(state_.currentPath, path);
    state_.currentSpec = spec;
}

int WaveManager::callHost(int opcode, intptr_t a, intptr_t b) {
    EditorOwner* p = dialog_ ? dialog_->owner() : nullptr;
    return p ? p->callHost(opcode, a, b) : 0;
}

bool WaveManager::firstStripRange(double* top, double* bottom) {
    const WaveNav* s = firstShowingStrip();
    // The range saved by closeRecordingQuietly() answers while no strip shows data;
    // showOpenedFile() discards it. When the result is false the two outputs are left unwritten.
    if (!s && keptRange_.valid) {
        *top = keptRange_.top;
        *bottom = keptRange_.bottom;
        return true;
    }
    if (!s) return false;
    *top = s->record().ampTop;
    *bottom = s->record().ampBottom;
    return true;
}

void WaveManager::attachLive(const trw::ChannelRecord& record, int window, double overlap) {
    setStripCount(std::max(1, record.fileChannels));
    coarsePeaks_.clear();
    // One coarse level serves all channels of the recording. It starts empty here, and
    // liveUpdate() extends it as the recorder completes peak entries.
    const trw::CoarsePeaks* coarse = buildCoarsePeaks(record, false);
    for (int k = 0; k < stripCount(); ++k) {
        ChannelRecord r = record;
        r.channelIndex = k;
        // A pointer from an earlier attach would refer to an object just freed by the clear()
        // above, so it is dropped before the strip attaches.
        strips_[size_t(k)]->setCoarsePeaks(nullptr);
        strips_[size_t(k)]->attachLive(r);
        strips_[size_t(k)]->setCoarsePeaks(coarse);
    }
    // The recorder may have written more than it has flushed: the spectrum
    // at the cursor reads only up to the last whole block flushed.
    if (spectrumView_) {
        const std::vector<trw::ChannelRecord> records = stripRecords();
        // The callback asks the recorder each time it is called, so the readable end moves on with
        // the recording instead of staying at its value from this moment.
        spectrumView_->attach(records.data(), int(records.size()), window, overlap,
                              [this] { return recorder_.writtenEnd(); });
    }
    if (dialog_) dialog_->updateWindowTitle();
    followStrips();
}

void WaveManager::startLiveTimer(int periodMs) {
    if (dialog_) dialog_->setWindowTimer(res::kTimerLive, periodMs);
}

void WaveManager::stopLiveTimer(int maxTicks) {
    if (!dialog_) return;
    // The timer is stopped before its waiting messages are removed; in the other order a new tick
    // could be queued in between.
    dialog_->killWindowTimer(res::kTimerLive);
    dialog_->removeMessages(platform::kTimerMessage, maxTicks);
}

void WaveManager::liveUpdate(int64_t framesAdded, int64_t consumedBytes) {
    if (framesAdded < 1 || strips_.empty()) return;
    const trw::ChannelRecord& r = state_.record;
    // The position of the last byte, not one past it: data starting at 44 with 4000 bytes consumed
    // ends at 4043.
    const int64_t newDataEnd = r.dataStart + consumedBytes - 1;
    // The coarse level takes the peak entries the recorder has completed.
    if (!coarsePeaks_.empty() && r.peakFile) {
        const int64_t fb = trw::bytesPerFrame(r);
        // Both divisions round down, so a partly filled peak entry is left for a later update. At
        // 4 bytes per frame, 4000 bytes are 1000 frames, of which just the full entries count. The
        // level is extended before the strips update, so they can draw from it.
        const int64_t whole = fb > 0 ? consumedBytes / fb / int64_t(trw::kPeakFramesPerEntry) : 0;
        coarsePeaks_.front()->extendFrom(r.peakFile, whole, whole * 2 * fb);
    }
    for (const auto& s : strips_) s->liveUpdate(framesAdded, newDataEnd, false);
    for (const auto& s : strips_) s->refresh(false);
    followStrips();
}

// Adds one level per file. The returned pointer stays valid when the list grows, because the list
// holds pointers to separately allocated objects; it ends when coarsePeaks_ is cleared.
const trw::CoarsePeaks* WaveManager::buildCoarsePeaks(const trw::ChannelRecord& record,
                                                      bool wholeFile) {
    auto coarse = std::make_unique<trw::CoarsePeaks>();
    coarse->reset(record.fileChannels, record.format, record.waveFormat);
    if (wholeFile && record.peakFile)
        coarse->extendFrom(record.peakFile, trw::peakEntriesFor(trw::fileLastFrame(record)));
    coarsePeaks_.push_back(std::move(coarse));
    return coarsePeaks_.back().get();
}

void WaveManager::reportWriteFailure(const std::string& path, int64_t frames, int sampleRate) {
    char text[700];
    const double seconds = sampleRate > 0 ? double(frames) / sampleRate : 0.0;
    std::snprintf(text, sizeof text,
                  "Unable to write to\n%.400s\nThe recording stopped after %lld frames "
                  "(%.1f seconds); they are kept in the file.",
                  path.c_str(), static_cast<long long>(frames), seconds);
    waitingBoxes_.push_back({text, true});
}

// Despite the name it just queues the text; the box appears when an outer call reaches
// showWaitingBoxes().
void WaveManager::showWarning(const std::string& text) {
    waitingBoxes_.push_back({text, false});
}

void WaveManager::runLoadDialog() {
    // A child of the editor on the heap: when the host deletes the plug-in
    // while it runs, it goes with the editor, once.
    const QPointer<DlgLoad> load = new DlgLoad(viewer_, dialog_);
    // This object may be gone as well at this point, so the function returns without touching a
    // member.
    if (load->run() == platform::kIdDestroyed) return;
    delete load.data();
}

bool WaveManager::firstStripCursor(int64_t* position, int64_t* selectionEnd) {
    const WaveNav* s = firstShowingStrip();
    if (!s) return false;
    *position = s->record().position;
    *selectionEnd = s->record().selectionEnd;
    return true;
}

// Puts channel k of the file on strip first + k: a stereo file added after three strips goes to
// strips 3 and 4. Those strips must exist already, so callers set the strip count first.
void WaveManager::attachFileChannels(const trw::ChannelRecord& record, int first,
                                     const std::vector<double>& channelMax,
                                     const std::vector<double>& channelMin) {
    const trw::CoarsePeaks* coarse = buildCoarsePeaks(record, true);
    for (int k = 0; k < record.fileChannels; ++k) {
        ChannelRecord r = record;
        r.channelIndex = k;
        WaveNav& s = *strips_[size_t(first + k)];
        s.setCoarsePeaks(coarse);
        s.attachFile(r);
        // The extremes are optional: a channel missing from either list keeps what attachFile()
        // set up.
        if (size_t(k) < channelMax.size() && size_t(k) < channelMin.size())
            s.setChannelExtremes(channelMax[size_t(k)], channelMin[size_t(k)]);
    }
}

void WaveManager::showOpenedFile(const trw::ChannelRecord& record,
                                 const std::vector<double>& channelMax,
                                 const std::vector<double>& channelMin, int window,
                                 double overlap) {
    const double t0 = clockMicros();
    keptRange_ = KeptRange{};
    // Changing the count redraws strips that may still use the old coarse peaks, so these are
    // released after it, and the strips are given null before the list is cleared.
    setStripCount(std::max(1, record.fileChannels));
    for (const auto& s : strips_) s->setCoarsePeaks(nullptr);
    coarsePeaks_.clear();
    attachFileChannels(record, 0, channelMax, channelMin);
    if (spectrumView_) {
        const std::vector<trw::ChannelRecord> records = stripRecords();
        spectrumView_->attach(records.data(), int(records.size()), window, overlap);
    }
    if (dialog_) dialog_->updateWindowTitle();
    followStrips();
    if (traceEnabled())
        trace("Strips of the opened file drawn: %g ms\n", (clockMicros() - t0) / 1000.0);
}

// The strips already present keep their files, so their coarse peaks are kept too and the new
// file's level is added beside them, unlike in showOpenedFile().
void WaveManager::showAddedFile(const trw::ChannelRecord& record,
                                const std::vector<double>& channelMax,
                                const std::vector<double>& channelMin, int window, double overlap) {
    const int first = stripCount();
    // The first strip's amplitude range carries over to the added channels.
    ChannelRecord base = record;
    if (const WaveNav* s = firstShowingStrip()) {
        base.ampTop = s->record().ampTop;
        base.ampBottom = s->record().ampBottom;
    }
    setStripCount(first + record.fileChannels);
    attachFileChannels(base, first, channelMax, channelMin);
    // Every strip reaches to the end of the longest file.
    int64_t last = 0;
    // With files ending at frames 999 and 1999 each strip gets 1999, so the strips can share one
    // time range.
    for (const auto& s : strips_) last = std::max(last, s->record().lastFrame);
    for (const auto& s : strips_) s->setLastFrame(last);
    if (spectrumView_) {
        // The view has one FFT size, the one the file was added at: the
        // channels shown before may have been opened at another.
        std::vector<trw::ChannelRecord> records = stripRecords();
        for (trw::ChannelRecord& r : records) r.fftSize = record.fftSize;
        spectrumView_->attach(records.data(), int(records.size()), window, overlap);
    }
    followStrips();
}

// Brings the views back to the state without a file: nothing attached and every strip expanded.
// The number of strips is left as it is. The layout comes last because opening collapsed strips
// changes the heights to be shared.
void WaveManager::resetViews() {
    if (spectrumView_) spectrumView_->detach();
    for (const auto& s : strips_) {
        if (s->collapsed()) s->toggleCollapsed(false, false);
        s->detach();
        s->setCoarsePeaks(nullptr);
    }
    coarsePeaks_.clear();
    layoutStrips();
    if (dialog_) dialog_->updateWindowTitle();
}

void WaveManager::redrawViews() {
    for (const auto& s : strips_) {
        s->update();
        // update() alone would wait for the event loop; repaint() draws at once, before this
        // function returns.
        s->repaint();
    }
}

}  // namespace trw
