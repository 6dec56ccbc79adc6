// The view coordinator: owns the views of the editor, the file being
// recorded or viewed and every recording and loading buffer, and turns
// every request into the same operation on all views.
//
// Owner: PropDialog (created in its initialisation). Threads: the editor's
// thread, except writeBlock, which runs on the host's processing thread.
//
// Modal steps: the boxes the recorder and the viewer ask for are shown when
// their call has returned to the coordinator, so that no nested loop runs
// inside their frames; the loading dialog is the one loop they run. The
// host may delete the plug-in in any of these loops; every coordinator
// call that runs one returns at once then, and its caller must check that
// it still exists before it goes on.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recording/FileViewer.h"
#include "recording/Recorder.h"
#include "spectrum/FFTNav.h"
#include "support/Geometry.h"
#include "support/LifeToken.h"
#include "wavenav/WaveNav.h"

namespace trw {

class PropDialog;
class StatsWindow;

class WaveManager : private trw::RecorderHost, private trw::ViewerHost {
public:
    WaveManager(PropDialog* dialog, const platform::Rect& waveArea,
                const platform::Rect& spectrumArea);
    ~WaveManager() override;
    WaveManager(const WaveManager&) = delete;
    WaveManager& operator=(const WaveManager&) = delete;

    // Recording (the recorder does the work; recorderState() takes the
    // calls the coordinator adds nothing to).
    trw::FileStatus prepareRecording(const std::string& path, const trw::FileSpec* spec,
                                     int fftSize, int window, double overlap, bool append);
    trw::FileStatus beginRecording(int fftSize, int window, double overlap, int sampleRate,
                                   bool append);
    int pollRecording(bool redraw);
    // Closes the recording's streams; the strips that showed it let go of
    // them first.
    int closeRecording();
    trw::Recorder& recorderState() { return recorder_; }
    const trw::Recorder& recorderState() const { return recorder_; }

    // Viewing (fileViewer() takes the calls the coordinator adds nothing to).
    bool openForView(const std::string& path, const trw::FileSpec* spec, int fftSize, int window,
                     double overlap, bool fitToData);
    bool addForView(const std::string& path, const trw::FileSpec* spec, int fftSize, int window,
                    double overlap);
    trw::FileViewer& fileViewer() { return viewer_; }
    const trw::FileViewer& fileViewer() const { return viewer_; }
    // The shown file as it was named: a decoded file's source, never its
    // cache entry; else the record's path.
    std::string shownPath() const;
    // Why the last open or add failed, in one line naming the file.
    std::string lastRefusal() const;

    // Queries of the shown state, read from the first strip (every
    // coordinated operation leaves the strips alike); 0 where the mode gives
    // nothing to show.
    int64_t selectionStart() const;
    int64_t selectionEnd() const;
    int64_t viewStart() const;
    int64_t viewEnd() const;
    double viewStartExact() const;
    double viewEndExact() const;
    int sampleRate() const;
    double amplitudeTop() const;
    double amplitudeBottom() const;
    int channelCount() const;

    // Coordinated operations: the same strip operation on every strip, in
    // order; each reports whether any strip changed and acts only in the
    // modes it serves (else false).
    bool setCursor(int64_t frame, bool collapse);
    bool setSelectionEnd(int64_t frame);
    bool setSelection(int64_t start, int64_t end);
    // Every strip but the one at index source follows its pan.
    void panOthers(int source, int dx, double ampShift);
    bool setViewEnd(int64_t frame, bool blit);
    bool setViewStart(int64_t frame, bool blit);
    bool setTimeRange(int64_t start, int64_t end, bool blit);
    bool zoomTimeIn(bool blit);
    bool zoomTimeOut(bool blit);
    bool zoomTimeFull(bool blit);
    bool setViewRange(int64_t start, int64_t end, double bottom, double top, bool blit);
    bool zoomAmplitudeIn(bool blit);
    bool zoomAmplitudeOut(bool blit);
    bool setAmplitudeRangeFromBand(double low, double high, bool blit);
    bool showAmplitudeBand(double low, double high, bool blit);
    // The amplitude range that holds every strip's curve.
    bool amplitudeFit(bool blit);
    bool setTimeScale(int32_t s);
    bool setAmplitudeScale(int32_t s);
    void setColourScheme(bool dark);
    void setPlaying(bool playing);

    // The spectrum operations (while Viewing); viewedSpectrum() takes the
    // ones the coordinator adds nothing to.
    bool scan(int64_t start, int64_t end, int force);
    bool setWindowType(int window);
    bool setFftSize(int n);
    bool setOverlap(double fraction);
    // "Statistics…": the figures of frames start .. end of every strip's
    // channel (the whole file when start equals end) behind the progress
    // dialog, then shown in the statistics window, with levels against the
    // spectrum view's level reference. False when nothing ran, after Stop,
    // after a read that failed (its box said why) or when the host deleted
    // the plug-in meanwhile (then nothing may be touched).
    bool statistics(int64_t start, int64_t end);
    // The statistics window once a command has made it, else null.
    StatsWindow* statsWindow() const;

    // After every update of the Selection row: the automatic scan.
    void selectionFieldsChanged();
    // The spectrum view while Viewing, else null.
    FFTNav* viewedSpectrum() const { return viewing() ? spectrumView_.get() : nullptr; }
    // The spectrogram in the spectrum area, on the strips' view range
    // (while a file is shown or recorded); true when that changed anything.
    bool showSpectrogram(bool on);
    // "Auto FFT Scan".
    bool isAutoScan() const { return autoScan_; }
    void setAutoScan(bool on) { autoScan_ = on; }

    // The views.
    // The strips in display order (the first is the one every query reads).
    int stripCount() const { return int(strips_.size()); }
    WaveNav* strip(int index) const {
        return index >= 0 && index < stripCount() ? strips_[size_t(index)].get() : nullptr;
    }
    // New areas for the strips and the spectrum view; the stack is laid out
    // again (rebuild goes to the spectrum view).
    void arrange(const platform::Rect& wave, const platform::Rect& spectrum, bool rebuild);
    // A strip appended for a stack of total strips (the existing ones moved
    // only with relayout); null when it could not be made.
    WaveNav* addStrip(int total, int collapsedIndex, bool relayout, bool darkBackground);
    // Destroys the last strip, total strips remaining (placed again first
    // with relayout); false when there was none.
    bool removeLastStrip(int total, bool relayout);
    bool toggleCollapse(int stripIndex);
    // A strip's button: action 0 collapses or expands strip first; action 2
    // (the top strip's) collapses all (first 1) or expands all (first 0).
    void stripButton(int first, int action);
    void updateCollapseAllButton();
    // The state the top strip's collapse-all button shows: kButtonMinimise
    // while any strip is expanded (a click collapses all), else
    // kButtonMaximise.
    int32_t collapseAllButtonState() const {
        return strips_.empty() ? 0 : strips_.front()->buttons()[2].state;
    }
    // Rows the strips take, one gap each.
    int stripsHeight() const;
    bool splitterHit(int x, int y) const;
    // False also with no strip.
    bool anyExpanded() const;
    const platform::Rect& waveAreaRect() const { return waveArea_; }
    const platform::Rect& spectrumAreaRect() const { return spectrumArea_; }
    // The spectrum view, made with the first strip; null before.
    FFTNav* spectrum() const { return spectrumView_.get(); }
    // Closes what is shown or recorded and destroys the views; a box still
    // waiting to be shown is only traced.
    void teardown();

    // The current file, as the settings keep it.
    void setCurrentFile(const std::string& path, const trw::FileSpec& spec);
    const trw::FileSpec& currentSpec() const { return state_.currentSpec; }
    std::string currentPath() const { return state_.currentPath; }
    int fileState() const { return state_.fileState; }
    const trw::ChannelRecord& record() const { return state_.record; }

private:
    // The recorder's calls into the coordinator.
    int callHost(int opcode, intptr_t a, intptr_t b) override;
    void closeViewedFile() override { viewer_.closeView(); }
    bool firstStripRange(double* top, double* bottom) override;
    // The viewer's calls.
    void closeRecordingForView() override { closeRecordingQuietly(); }
    void showWarning(const std::string& text) override;
    void runLoadDialog() override;
    bool firstStripCursor(int64_t* position, int64_t* selectionEnd) override;
    void showOpenedFile(const trw::ChannelRecord& record, const std::vector<double>& channelMax,
                        const std::vector<double>& channelMin, int window, double overlap) override;
    void showAddedFile(const trw::ChannelRecord& record, const std::vector<double>& channelMax,
                       const std::vector<double>& channelMin, int window, double overlap) override;
    void resetViews() override;
    void redrawViews() override;
    void attachLive(const trw::ChannelRecord& record, int window, double overlap) override;
    void startLiveTimer(int periodMs) override;
    void stopLiveTimer(int maxTicks) override;
    void liveUpdate(int64_t framesAdded, int64_t consumedBytes) override;
    void reportWriteFailure(const std::string& path, int64_t framesRecorded,
                            int sampleRate) override;

    // Adds or removes strips at the end until there are count, then lays
    // the stack out again.
    void setStripCount(int count);
    // The stack layout of every strip in the wave area; with every strip
    // collapsed the stack sits at its bottom and the spectrum area grows
    // down to it. Every strip re-renders.
    void layoutStrips();
    void refreshStrips(bool reRender);
    // The spectrogram takes the first strip's view, cursor and selection.
    void followStrips();
    // The operation on every strip; true when any changed.
    template <class Op>
    bool onEveryStrip(Op op);
    template <class Op>
    bool rangeOperation(bool modeOk, bool blit, Op op);
    bool viewing() const;
    bool showing() const;
    // "Auto FFT Scan" around a spectrum setting: the selection before it
    // (-1, -1 when the scan is off), scanned again with force when the
    // setting changed anything.
    struct ScanSelection {
        int64_t start = -1;
        int64_t end = -1;
    };
    ScanSelection selectionBeforeSetting() const;
    void rescanAfterSetting(bool changed, const ScanSelection& was);
    // The channels of the file of record shown on the strips from first on,
    // each with its extremes, over one new coarse peak level.
    void attachFileChannels(const trw::ChannelRecord& record, int first,
                            const std::vector<double>& channelMax,
                            const std::vector<double>& channelMin);
    // A coarse peak level for the file of record, filled from its whole peak
    // file or (while recording) as the entries come.
    const trw::CoarsePeaks* buildCoarsePeaks(const trw::ChannelRecord& record, bool wholeFile);
    // The first strip when it shows data, else null.
    WaveNav* firstShowingStrip() const;
    // A field of the first strip's record in the modes that show it, else 0.
    template <class T>
    T firstStripValue(bool modeOk, T ChannelRecord::*field) const;
    // Every strip's record, for the spectrum view.
    std::vector<trw::ChannelRecord> stripRecords() const;
    // The recording's close, without the boxes it asks for.
    int closeRecordingQuietly();
    // Shows the boxes asked for during the last call; false when the host
    // deleted the plug-in while one was up.
    bool showWaitingBoxes();
    // An open or add of a file the viewer does not read but libsndfile
    // decodes goes through the decode cache (DecodedOpen.cpp): kDirect
    // leaves the file to the viewer; kCache puts the cache entry and its
    // spec in *shown and *shownSpec, decoding it first behind the loading
    // dialog when it is not current; kRefused keeps the reason (a box
    // waits); kGone: the host deleted the plug-in meanwhile.
    enum class Route { kDirect, kCache, kRefused, kGone };
    Route routeThroughCache(const std::string& path, const trw::FileSpec* spec, std::string* shown,
                            trw::FileSpec* shownSpec);
    // Every decoded file shown: its cache entry's data and its source.
    std::vector<std::pair<std::string, std::string>> decodedShown_;
    std::string decodeRefusal_;

    PropDialog* dialog_;
    std::vector<std::unique_ptr<WaveNav>> strips_;
    std::unique_ptr<FFTNav> spectrumView_;
    // The amplitude range of a recording's strips, kept when they let go of
    // it, until the take is shown again.
    struct KeptRange {
        bool valid = false;
        double top = 0;
        double bottom = 0;
    } keptRange_;
    // One per file shown (the strips point into them).
    std::vector<std::unique_ptr<trw::CoarsePeaks>> coarsePeaks_;
    platform::Rect waveArea_;
    platform::Rect spectrumArea_;
    // "Warning!" boxes waiting for the recorder's or viewer's call to
    // return; hostModal ones are a modal step for the host (kOpModal).
    struct WaitingBox {
        std::string text;
        bool hostModal = false;
    };
    std::vector<WaitingBox> waitingBoxes_;
    trw::FileSideState state_;
    trw::Recorder recorder_;
    trw::FileViewer viewer_;
    bool autoScan_ = false;
    QPointer<StatsWindow> statsWindow_;
    trw::LifeToken life_;
};

}  // namespace trw
