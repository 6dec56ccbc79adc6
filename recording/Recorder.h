// The recording side of the view coordinator: prepares a file for
// recording, appends the host's blocks to it, reads them back into the peak
// file for the live view, and closes it with correct sizes.
//
// Owner: WaveManager, which also owns the file-side state it works on.
// Threads: writeBlock runs on the host's processing thread; everything else
// on the editor's thread. writeBlock reads only atomics and one snapshot of
// the write side (the descriptor, the block buffer, its size, the channel and
// pin counts, the types), a record that never changes once published. The
// editor replaces or withdraws the write side inside the host's
// kOpEnterLock/kOpLeaveLock span and frees it, or closes its stream, only
// after every writeBlock that may hold it has left; so a host whose lock
// opcodes do nothing loses blocks, never the editor, and writeBlock stays
// lock-free and allocation-free. A writeBlock called while another one runs
// (process on two threads at once) refuses its block.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "abi/VXEffect.h"
#include "recording/ChannelRecord.h"
#include "recording/PeakFold.h"
#include "recording/SampleFormat.h"
#include "support/FileAccess.h"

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

// The largest block the recorder takes (frames announced by the host).
constexpr int64_t kMaxBlockFrames = int64_t(1) << 24;
// Why a run announced with this block length records nothing, e.g. "the
// host's block length is 0 frames; a block holds 1 to 16777216 frames";
// empty when the length gives a whole block.
std::string blockLengthProblem(int blockLength);
// Period of the live view's timer.
constexpr int kLivePeriodMs = 125;

class Recorder {
public:
    Recorder(FileSideState& state, RecorderHost& host);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Both report what failed; ok also when nothing was chosen to record.
    FileStatus beginRecording(int fftSize, int window, double overlap, int sampleRate, bool append);
    FileStatus prepareRecording(const std::string& path, const FileSpec* spec, int fftSize,
                                int window, double overlap, bool append);
    int startLive(int blockLength);
    int64_t writeBlock(PinBuffer** inputs);
    int pollRecording(bool redraw);
    void updatePeaks(int frames);
    int stopLive();
    int closeRecording();

    void setPlayBufferScaling(int answer) { playBufferScaling_ = answer; }
    // Input pins the host offers; blocks never read past them.
    void setInputCount(int n) { inputCount_ = n; }
    bool isLive() const { return live_.load(std::memory_order_acquire); }
    double capturedRangeTop() const { return capturedTop_; }
    double capturedRangeBottom() const { return capturedBottom_; }
    int64_t consumed() const { return consumed_; }
    int64_t peakWritePosition() const { return peakWritePosition_; }
    bool writeFailed() const { return writeFailed_.load(std::memory_order_acquire); }
    // The end of the last whole block written (the host thread's position).
    int64_t writtenEnd() const { return writtenEnd_.load(std::memory_order_acquire); }
    int64_t bufferedBytes() const { return blockBytes_; }

private:
    // updatePeaks in two steps: the fold of a block read back (seek: first
    // to the write position), and the write of the entries of an
    // incomplete group, which a tick does once after its last block.
    void foldPeaks(int frames, bool seek);
    void writeWaitingEntries();
    // What writeBlock reads: made whole before it is published, never
    // changed after; only the block buffer is written, by the one writeBlock
    // inside.
    struct FreeBytes {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    struct WriteSide {
        int fd = -1;  // writeStream_'s descriptor; the stream is flushed first
        mutable std::unique_ptr<uint8_t[], FreeBytes> block;  // 64-byte aligned
        int64_t blockFrames = 0;
        int64_t frameBytes = 0;
        int channels = 0;
        int pins = 0;
        int sampleBytes = 0;
        SampleType type = SampleType::I16;
        bool unscaled16 = false;
    };
    // Holds the host away from process for its lifetime.
    class HostSpan;

    FileStatus prepare(const std::string& path, const FileSpec* spec, int fftSize, int window,
                       double overlap, bool append, bool fromBegin);
    FileStatus createFiles(const std::string& path, const std::string& peakPath,
                           const FileSpec& spec, bool keep);
    FileStatus openStreams(const std::string& path, const std::string& peakPath);
    FileStatus readLayout(const FileSpec& spec, bool append, int64_t* liveLength);
    void fillRecord(const std::string& path, const std::string& peakPath, const FileSpec& spec,
                    int fftSize, int64_t liveLength);
    void closeStreams();
    void leaveCurrentFile();
    void releaseLiveBuffers();
    // At the stop: folds what the live ticks have not read back and writes
    // the entry under way, so that the peak file covers the whole take.
    void finishPeaks();
    // At the close: dates a complete peak file after the sample file's last
    // change (it is then current), any other back to it (built anew).
    void datePeakFile();
    // Editor's thread: withdraws the write side and frees it once no
    // writeBlock holds it; then its stream, moved to where the blocks'
    // writes left the descriptor, may be flushed, changed or closed.
    void retireWriteSide();
    int64_t writeWith(const WriteSide& w, PinBuffer** inputs);
    void checkWriteFailure();
    // Marks what was wrong with a host block (host thread).
    void noteFault(uint32_t fault);
    // Traces each kind of bad block once a recording (editor's thread).
    void traceBlockFaults();

    FileSideState& state_;
    RecorderHost& host_;

    // Editor's thread only.
    int playBufferScaling_ = 0;
    int inputCount_ = 8;
    double capturedTop_ = 0;
    double capturedBottom_ = 0;
    FILE* writeStream_ = nullptr;  // the recorder's own streams, never the viewer's
    FILE* readStream_ = nullptr;
    FILE* peakStream_ = nullptr;
    int64_t blockBytes_ = 0;
    int64_t frameBytes_ = 0;
    int channels_ = 0;
    SampleType readType_ = SampleType::I16;
    std::vector<uint8_t> readBackBuffer_;  // whole blocks, up to 1 MiB of them
    int64_t consumed_ = 0;
    std::vector<uint8_t> peakBuffer_;
    int peakEntries_ = 0;
    int peakFrameCount_ = 0;
    PeakFold entryFold_;  // the extremes of the entry under way
    int64_t peakWritePosition_ = 0;
    bool peakFault_ = false;      // a write of the peak file failed this run
    bool peaksComplete_ = false;  // every entry of the take is in the peak file
    WavInfo recordingWavInfo_{};  // the header record.waveFormat refers to
    int sizeFd_ = -1;             // second descriptor for the live WAV size fields
    bool failureReported_ = false;

    // The published write side, null while not live, and the count of
    // writeBlock calls that took a snapshot of it and of those that left.
    std::atomic<WriteSide*> writeSide_{nullptr};
    std::atomic<uint64_t> writersEntered_{0};
    std::atomic<uint64_t> writersLeft_{0};
    std::atomic_flag writing_;  // set while a writeBlock runs

    std::atomic<bool> live_{false};
    std::atomic<int64_t> writtenEnd_{0};
    std::atomic<bool> writeFailed_{false};

    // Kinds of bad host blocks: refused ones, and pins recorded as silence.
    enum : uint32_t {
        kFaultNoFirstPin = 1,
        kFaultLength = 2,
        kFaultFrames = 4,
        kFaultMissingPin = 8,
        kFaultSampleType = 16,
        kFaultShortPin = 32,
        kFaultTwoThreads = 64,
    };
    std::atomic<uint32_t> blockFaults_{0};  // set by writeBlock
    uint32_t tracedFaults_ = 0;             // editor's thread
};

}  // namespace trw
