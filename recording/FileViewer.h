// The viewing side of the view coordinator: tests a file, reads its layout
// into the coordinator's record, has its peak file used as it is when it is
// current, else rebuilt (PeakBuilder), on a worker thread behind the loading
// dialog, and hands the channels to the views. Adding a file appends its channels to those shown.
//
// Owner: WaveManager. Threads: the editor's thread, except buildPeakFile,
// which runs on the loader's worker while the modal loading dialog keeps
// the editor's thread away from this object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "recording/FileLayout.h"
#include "recording/PeakBuilder.h"
#include "recording/Recorder.h"
#include "support/FileAccess.h"
#include "support/LifeToken.h"

namespace trw {

// The coordinator's services the viewer calls on.
class ViewerHost {
public:
    virtual ~ViewerHost() = default;
    virtual void closeRecordingForView() = 0;
    // A "Warning!" box with the information icon, shown once the viewer's
    // call has returned (no box runs inside the viewer's frames).
    virtual void showWarning(const std::string& text) = 0;
    // Runs the modal loading dialog, whose worker calls buildPeakFile. The
    // host may delete the plug-in, and this viewer with it, meanwhile.
    virtual void runLoadDialog() = 0;
    // The first strip's amplitude range and cursor; false without strips.
    virtual bool firstStripRange(double* top, double* bottom) = 0;
    virtual bool firstStripCursor(int64_t* position, int64_t* selectionEnd) = 0;
    // One strip per channel of the opened file / after the shown ones.
    virtual void showOpenedFile(const ChannelRecord& record, const std::vector<double>& channelMax,
                                const std::vector<double>& channelMin, int window,
                                double overlap) = 0;
    virtual void showAddedFile(const ChannelRecord& record, const std::vector<double>& channelMax,
                               const std::vector<double>& channelMin, int window,
                               double overlap) = 0;
    // Every strip reset (collapsed ones expanded) and the spectrum view;
    // the dialog's fields refreshed.
    virtual void resetViews() = 0;
    virtual void redrawViews() = 0;
};

class FileViewer {
public:
    FileViewer(FileSideState& state, ViewerHost& host);
    ~FileViewer();
    FileViewer(const FileViewer&) = delete;
    FileViewer& operator=(const FileViewer&) = delete;

    // The file is a regular file whose layout reads (see readFileLayout);
    // the layout is kept for the open that usually follows.
    bool isUsableFile(const std::string& path, const FileSpec* spec) const;
    bool openForView(const std::string& path, const FileSpec* spec, int fftSize, int window,
                     double overlap, bool fitToData);
    bool addForView(const std::string& path, const FileSpec* spec, int fftSize, int window,
                    double overlap);
    int closeView();
    // The loader job; 1 when it ran. A current peak file (inspectPeakFile,
    // looked at when the file was opened, before the viewer held it) is
    // used as it is, unless rebuilds are asked for. Otherwise the peak file
    // is written to a new file beside its place and renamed over it:
    // beside the sample file, else in
    // the user's cache folder (when it cannot go beside it, another shown
    // file reads it, or the disk there has no room), else into memory only,
    // where it lasts as long as the file is shown. A failure (a read of the
    // sample file, or no place that takes the peaks) is kept for the
    // editor's thread (peakFailure); nothing half-built is left. A stopped
    // job leaves the peak file as it was and fails.
    int buildPeakFile(LoadProgress* progress);

    // Every later load builds the peak file anew, current or not.
    void setRebuildPeaks(bool rebuild) { rebuildPeaks_ = rebuild; }
    // The last load used the peak file it found, as it was.
    bool peaksReused() const { return peaksReused_; }

    int shownChannels() const { return shownChannels_; }
    int shownSampleRate() const { return shownRate_; }
    const std::vector<double>& channelMaxima() const { return channelMax_; }
    const std::vector<double>& channelMinima() const { return channelMin_; }
    // Why the last load failed (ok when it did not): kCannotRead for the
    // sample file, or the peak file's failure; and the text the user is
    // shown for it.
    const FileStatus& peakFailure() const { return peakFailure_; }
    const std::string& peakFailurePath() const { return peakFailurePath_; }
    std::string peakFailureText() const;
    // Why the last open or add failed, in one line that names the file;
    // empty after one that succeeded.
    const std::string& refusal() const { return refusal_; }
    // Why the shown file's peaks live in memory only (ok when they were
    // kept on disk), and the place that failed.
    const FileStatus& peaksNotKept() const { return peaksNotKept_; }
    const std::string& peaksNotKeptPath() const { return peaksNotKeptPath_; }

private:
    struct ShownFile;
    // The layout isUsableFile read, and the file it read it from.
    struct LayoutMemo {
        bool valid = false;
        std::string path;
        FileSpec spec{};
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modified = 0;
        FileLayout layout;
    };

    bool load(const std::string& path, const FileSpec* spec, int fftSize, int window,
              double overlap, bool fitToData, bool add);
    bool enterMode(bool add);
    FileStatus openSample(const std::string& path, const FileSpec& spec,
                          std::unique_ptr<ShownFile>* file, FileLayout* layout);
    void fillRecord(const std::string& path, const FileSpec& spec, const FileLayout& layout,
                    ShownFile& file, int fftSize, bool add, bool fitToData);
    FileStatus withinLimits(const FileLayout& layout, bool add);
    FileStatus showLoaded(bool add, bool fitToData, int window, double overlap, double keptMax,
                          double keptMin);
    bool readBySomeoneElse(const std::string& peakPath, const ShownFile* owner) const;
    void closeStreams();

    FileSideState& state_;
    ViewerHost& host_;
    FILE* viewFile_ = nullptr;
    int32_t viewFormat_ = 0;
    WavInfo viewWavInfo_{};
    std::vector<double> channelMax_;
    std::vector<double> channelMin_;
    double defaultTop_ = 32768;
    double defaultBottom_ = -32768;
    // Every file shown (an added file keeps its own streams and header).
    std::vector<std::unique_ptr<ShownFile>> files_;
    mutable LayoutMemo memo_;
    LifeToken life_;
    FileStatus peakFailure_;
    std::string peakFailurePath_;
    std::string refusal_;
    FileStatus peaksNotKept_;
    std::string peaksNotKeptPath_;
    int shownChannels_ = 0;
    int shownRate_ = 0;
    bool rebuildPeaks_ = false;
    bool peaksReused_ = false;
    // The last build was stopped (the loading dialog's Stop).
    bool stopped_ = false;
};

}  // namespace trw
