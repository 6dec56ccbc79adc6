// The recording side of the view coordinator: prepares a file for
// recording, appends the host's blocks to it, reads them back into the peak
// file for the live view, and closes it with correct sizes.
//
// Owner: WaveManager, which also owns the file-side state it works on.
// Threads: writeBlock runs on the host's processing thread and touches only
// the write stream, the block buffer and atomics; everything else runs on
// the editor's thread. The editor reads the write position only inside the
// host's 131/132 span.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/VXEffect.h"
#include "recording/SampleFormat.h"
#include "support/ChannelRecord.h"

namespace trw {

enum FileState : int32_t { kIdle = 0, kViewing = 1, kRecording = 2 };

// What the recorder and the file side share inside the coordinator.
struct FileSideState {
    FileSpec currentSpec{};
    char currentPath[kPathField] = {};
    int32_t fileState = kIdle;
    ChannelRecord record{};
    double overallMax = 0;
    double overallMin = 0;
};

// The coordinator's services the recorder calls on.
class RecorderHost {
public:
    virtual ~RecorderHost() = default;
    virtual int callHost(int opcode, intptr_t a, intptr_t b) = 0;
    // Closes the file being viewed (the recorder never views).
    virtual void closeViewedFile() = 0;
    // The amplitude range of the first strip; false when there is none.
    virtual bool firstStripRange(double* top, double* bottom) = 0;
    // One strip per channel, each showing the recording in live mode.
    virtual void attachLive(const ChannelRecord& record, int window, double overlap) = 0;
    virtual void startLiveTimer(int periodMs) = 0;
    // Kills the live timer and removes up to maxTicks waiting ticks.
    virtual void stopLiveTimer(int maxTicks) = 0;
    virtual void liveUpdate(int64_t framesAdded, int64_t consumedBytes) = 0;
    // A write failed: tell the user once, on the editor's thread.
    virtual void reportWriteFailure(const std::string& path, int64_t framesRecorded,
                                    int sampleRate) = 0;
};

class Recorder {
public:
    Recorder(FileSideState& state, RecorderHost& host);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    int beginRecording(int fftSize, int window, double overlap, int sampleRate, bool append);
    int prepareRecording(const std::string& path, const FileSpec* spec, int fftSize, int window,
                         double overlap, bool append);
    int startLive(int blockLength);
    int64_t writeBlock(PinBuffer** inputs);
    int pollRecording(bool redraw);
    void updatePeaks(int frames);
    int stopLive();
    int closeRecording();

    void setPlayBufferScaling(int answer) { playBufferScaling = answer; }
    // Input pins the host offers; blocks never read past them.
    void setInputCount(int n) { inputCount_ = n; }
    bool isLive() const { return live.load(std::memory_order_acquire); }
    double capturedRangeTop() const { return capturedTop; }
    double capturedRangeBottom() const { return capturedBottom; }
    int64_t consumed() const { return consumedBytes; }
    int64_t peakWritePosition() const { return peakWritePos; }
    bool writeFailed() const { return writeFailed_.load(std::memory_order_acquire); }
    // The end of the last whole block written (the host thread's position).
    int64_t writtenEnd() const { return writtenEnd_.load(std::memory_order_acquire); }
    int bufferedBytes() const { return blockBytes; }

private:
    int prepare(const std::string& path, const FileSpec* spec, int fftSize, int window,
                double overlap, bool append, bool fromBegin);
    void leaveCurrentFile();
    void releaseLiveBuffers();
    void noteFailureReported();
    void checkWriteFailure();

    FileSideState& state;
    RecorderHost& host;

    int playBufferScaling = 0;
    double capturedTop = 0;
    double capturedBottom = 0;
    std::atomic<bool> live{false};
    int blockBytes = 0;
    int blockFrames = 0;
    int frameBytes = 0;
    int channels_ = 0;
    int inputCount_ = 8;
    SampleType writeType_ = SampleType::I16;
    SampleType readType_ = SampleType::I16;
    std::vector<uint8_t> blockBuffer;
    std::vector<uint8_t> readBackBuffer;
    std::vector<char> writeStreamBuffer;
    int64_t consumedBytes = 0;
    std::vector<uint8_t> peakBuffer;
    int peakEntries = 0;
    int peakFrameCount = 0;
    std::vector<double> entryMax;
    std::vector<double> entryMin;
    int64_t peakWritePos = 0;
    WavInfo recordingWavInfo_{};  // the header record.waveFormat refers to
    int sizeFd_ = -1;             // second descriptor for the live WAV size fields

    std::atomic<int64_t> writtenEnd_{0};
    std::atomic<bool> writeFailed_{false};
    bool failureReported_ = false;
};

}  // namespace trw
