// The viewing side of the view coordinator: tests a file, reads its layout
// into the coordinator's record, rebuilds its peak file on a worker thread
// behind the loading dialog, and hands the channels to the views. Adding a
// file appends its channels to those shown.
//
// Owner: WaveManager. Threads: the editor's thread, except buildPeakFile,
// which runs on the loader's worker while the modal loading dialog keeps
// the editor's thread away from this object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recording/Recorder.h"

namespace trw {

// The loader's reports to its progress dialog (synchronous sends).
class LoadProgress {
public:
    virtual ~LoadProgress() = default;
    virtual void loadStarted(int64_t firstByte, int64_t lastByte) = 0;
    virtual void loadProgress(int64_t position) = 0;
};

// The coordinator's services the viewer calls on.
class ViewerHost {
public:
    virtual ~ViewerHost() = default;
    virtual void closeRecordingForView() = 0;
    // A "Warning!" box with the information icon.
    virtual void showWarning(const std::string& text) = 0;
    // Runs the modal loading dialog, whose worker calls buildPeakFile.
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

    bool isUsableFile(const std::string& path, const FileSpec* spec) const;
    bool openForView(const std::string& path, const FileSpec* spec, int fftSize, int window,
                     double overlap, bool fitToData);
    bool addForView(const std::string& path, const FileSpec* spec, int fftSize, int window,
                    double overlap);
    int closeView();
    // The loader job; 1 when it ran.
    int buildPeakFile(LoadProgress* progress);

    int shownChannels() const { return shownChannels_; }
    int shownSampleRate() const { return shownRate_; }
    const std::vector<double>& channelMaxima() const { return channelMax; }
    const std::vector<double>& channelMinima() const { return channelMin; }
    // Bytes of the stream buffer the loader reads through.
    static constexpr size_t kReadBufferBytes = 1 << 20;

private:
    bool load(const std::string& path, const FileSpec* spec, int fftSize, int window,
              double overlap, bool fitToData, bool add);
    void closeStreams();

    FileSideState& state;
    ViewerHost& host;
    FILE* viewFile = nullptr;
    int32_t viewFormat = 0;
    WavInfo viewWavInfo{};
    std::vector<double> channelMax;
    std::vector<double> channelMin;
    double defaultTop = 32768;
    double defaultBottom = -32768;
    // Every stream opened for the files shown (an added file keeps its own).
    std::vector<FILE*> openStreams;
    std::vector<std::vector<char>> streamBuffers;
    std::vector<WavInfo*> headers;
    int shownChannels_ = 0;
    int shownRate_ = 0;
};

// The bytes of a WAV file's data as far as they can be trusted: the header's
// size, or the data to the last whole frame when the size is 0, 0xFFFFFFFF
// or runs past the end (a recording cut short, or past 4 GiB).
int64_t wavDataBytes(const WavInfo& info, int64_t fileLength);

}  // namespace trw
