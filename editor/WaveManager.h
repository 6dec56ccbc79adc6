// The view coordinator: owns the views of the editor, the file being
// recorded or viewed and every recording and loading buffer, and turns
// every request into the same operation on all views.
//
// Owner: PropDialog (created in its initialisation). Threads: the editor's
// thread, except writeBlock, which runs on the host's processing thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Geometry.h"
#include "recording/FileViewer.h"
#include "recording/Recorder.h"
#include "wavenav/WaveNav.h"

namespace trw {

class PropDialog;

class WaveManager : private trw::RecorderHost, private trw::ViewerHost {
public:
    WaveManager(PropDialog* dialog, const platform::Rect& waveArea,
                const platform::Rect& spectrumArea);
    ~WaveManager() override;
    WaveManager(const WaveManager&) = delete;
    WaveManager& operator=(const WaveManager&) = delete;

    // Recording (the recorder does the work).
    trw::FileStatus prepareRecording(const std::string& path, const trw::FileSpec* spec,
                                     int fftSize, int window, double overlap, bool append);
    trw::FileStatus beginRecording(int fftSize, int window, double overlap, int sampleRate,
                                   bool append);
    int startLive(int blockLength);
    int64_t writeBlock(PinBuffer** inputs) { return recorder.writeBlock(inputs); }
    int pollRecording(bool redraw) { return recorder.pollRecording(redraw); }
    int stopLive() { return recorder.stopLive(); }
    int closeRecording() { return recorder.closeRecording(); }
    void setPlayBufferScaling(int answer) { recorder.setPlayBufferScaling(answer); }
    void setInputCount(int n) { recorder.setInputCount(n); }
    bool live() const { return recorder.isLive(); }
    trw::Recorder& recorderState() { return recorder; }

    // Viewing.
    bool isUsableFile(const std::string& path, const trw::FileSpec* spec) const {
        return viewer.isUsableFile(path, spec);
    }
    bool openForView(const std::string& path, const trw::FileSpec* spec, int fftSize, int window,
                     double overlap, bool fitToData);
    bool addForView(const std::string& path, const trw::FileSpec* spec, int fftSize, int window,
                    double overlap);
    int closeView() { return viewer.closeView(); }
    trw::FileViewer& fileViewer() { return viewer; }

    // Queries of the shown state; 0 where the mode gives nothing to show.
    int64_t selectionStart() const;
    int64_t selectionEnd() const;
    int64_t viewStart() const;
    int64_t viewEnd() const;
    double minFrequency() const;
    double maxFrequency() const;
    // After every update of the Selection row.
    void selectionFieldsChanged() {}

    // The views.
    int channelCount() const;
    // The strips in display order (the first is the one every query reads).
    int stripCount() const { return int(strips.size()); }
    WaveNav* strip(int index) const {
        return index >= 0 && index < stripCount() ? strips[size_t(index)].get() : nullptr;
    }
    // Places every strip in the wave area: the stack layout.
    void arrange();
    void setPlaying(bool playing);
    void teardown();

    // The current file, as the settings keep it.
    void setCurrentFile(const std::string& path, const trw::FileSpec& spec);
    const trw::FileSpec& currentSpec() const { return state.currentSpec; }
    std::string currentPath() const { return state.currentPath; }
    int fileState() const { return state.fileState; }
    const trw::ChannelRecord& record() const { return state.record; }

private:
    // The recorder's calls into the coordinator.
    int callHost(int opcode, intptr_t a, intptr_t b) override;
    void closeViewedFile() override { closeView(); }
    bool firstStripRange(double* top, double* bottom) override;
    // The viewer's calls.
    void closeRecordingForView() override { recorder.closeRecording(); }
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
    // A coarse peak level for the file of record, filled from its whole peak
    // file or (while recording) as the entries come.
    const trw::CoarsePeaks* buildCoarsePeaks(const trw::ChannelRecord& record, bool wholeFile);
    // The first strip when it shows data, else null.
    WaveNav* firstShowingStrip() const;

    PropDialog* dialog;
    std::vector<std::unique_ptr<WaveNav>> strips;
    // One per file shown (the strips point into them).
    std::vector<std::unique_ptr<trw::CoarsePeaks>> coarsePeaks;
    platform::Rect waveArea;
    platform::Rect spectrumArea;
    trw::FileSideState state;
    trw::Recorder recorder;
    trw::FileViewer viewer;
};

}  // namespace trw
