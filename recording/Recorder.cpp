#include "recording/Recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "recording/FileLayout.h"
#include "recording/PeakPlace.h"
#include "recording/RecordTarget.h"
#include "support/FileLock.h"
#include "support/FileRead.h"
#include "support/Trace.h"

namespace trw {
namespace {

constexpr int kTicksRemovedAtStop = 500;

// Writes n bytes at the descriptor's offset in one call as a rule: a short
// write goes on with the rest, a signal that interrupts it is no failure.
bool writeWhole(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// Replaces whatever is at path (a symbolic link included, never followed)
// by a new empty file: made beside it under a unique name with the mode the
// umask leaves of 0666, then renamed.
FileStatus replaceWithEmptyFile(const std::string& path) {
    std::string tmp;
    FileStatus status;
    const int fd = createTemporaryBeside(path, &tmp, &status);
    if (fd < 0) return status;
    ::close(fd);
    status = replaceFile(tmp, path);
    if (!status.ok()) ::unlink(tmp.c_str());
    return status;
}

// A recording's own streams never follow a link planted after its checks.
FILE* openLocked(const std::string& path, OpenMode mode, FileStatus* status) {
    FILE* f = openRegularStream(path, mode, true, status);
    if (f) trw::lockShared(f);
    return f;
}

// Writes n bytes of peak entries and flushes them; a failure is kept.
void writePeakEntries(FILE* peaks, const uint8_t* p, size_t n, bool* fault) {
    if (std::fwrite(p, 1, n, peaks) != n || std::fflush(peaks) != 0) *fault = true;
}

}  // namespace

class Recorder::HostSpan {
public:
    explicit HostSpan(RecorderHost& h) : host_(h) { host_.callHost(kOpEnterLock, 0, 0); }
    ~HostSpan() { host_.callHost(kOpLeaveLock, 0, 0); }
    HostSpan(const HostSpan&) = delete;
    HostSpan& operator=(const HostSpan&) = delete;

private:
    RecorderHost& host_;
};

std::string blockLengthProblem(int blockLength) {
    if (blockLength >= 1 && blockLength <= kMaxBlockFrames) return {};
    return "the host's block length is " + std::to_string(blockLength) +
           " frames; a block holds 1 to " + std::to_string(kMaxBlockFrames) + " frames";
}

Recorder::Recorder(FileSideState& s, RecorderHost& h) : state_(s), host_(h) {}

Recorder::~Recorder() {
    if (state_.fileState == kRecording) {
        stopLive();
        closeRecording();
    }
    retireWriteSide();
}

void Recorder::leaveCurrentFile() {
    if (state_.fileState == kViewing)
        host_.closeViewedFile();
    else if (state_.fileState == kRecording)
        closeRecording();
}

FileStatus Recorder::beginRecording(int fftSize, int window, double overlap, int sampleRate,
                                    bool append) {
    double top = 0, bottom = 0;
    if (state_.fileState == kViewing && host_.firstStripRange(&top, &bottom)) {
        capturedTop_ = top;
        capturedBottom_ = bottom;
    } else {
        capturedTop_ = capturedBottom_ = 0;
    }
    leaveCurrentFile();
    const FileSpec& spec = state_.currentSpec;
    // Nothing chosen to record into: nothing failed.
    if (spec.channels < 0 || spec.channels > kMaxChannels || spec.format < kFormatWav ||
        spec.format > kFormatF64 || state_.currentPath[0] == 0)
        return {};
    state_.currentSpec.sampleRate = sampleRate;
    FileSpec copy = state_.currentSpec;
    return prepare(state_.currentPath, &copy, fftSize, window, overlap, append, true);
}

FileStatus Recorder::prepareRecording(const std::string& path, const FileSpec* spec, int fftSize,
                                      int window, double overlap, bool append) {
    return prepare(path, spec, fftSize, window, overlap, append, false);
}

FileStatus Recorder::prepare(const std::string& path, const FileSpec* spec, int fftSize, int window,
                             double overlap, bool append, bool fromBegin) {
    leaveCurrentFile();
    if (state_.fileState != kIdle || !spec) return FileStatus::fail(FileError::kBadChannels);
    if (spec->channels < 0 || spec->channels > kMaxChannels)
        return FileStatus::fail(FileError::kBadChannels);
    if (spec->format < kFormatWav || spec->format > kFormatF64 || path.empty() ||
        extensionPosition(path) < 1)
        return FileStatus::fail(FileError::kBadName);
    if (spec->sampleRate <= 0) return FileStatus::fail(FileError::kBadRate);

    // Append only where it can be done right; otherwise leave the file alone.
    const bool keep = append && isRegularFile(path);
    FileStatus status = checkRecordingTarget(path, *spec, keep);
    if (!status.ok()) {
        trace("Recording refused: %.200s\n", describeFileStatus(status, path).c_str());
        return status;
    }
    const std::string peakPath = peakPathFor(path);
    status = createFiles(path, peakPath, *spec, keep);
    if (status.ok()) status = openStreams(path, peakPath);
    int64_t liveLength = 0;
    if (status.ok()) status = readLayout(*spec, append, &liveLength);
    if (!status.ok()) {
        closeStreams();
        clearRecord(state_.record);
        trace("Recording refused: %.200s\n", describeFileStatus(status, path).c_str());
        return status;
    }
    if (append && capturedTop_ == capturedBottom_) {
        capturedTop_ = k16BitMax;
        capturedBottom_ = k16BitMin;
    }
    fillRecord(path, peakPath, *spec, fftSize, liveLength);
    host_.attachLive(state_.record, window, overlap);

    state_.fileState = kRecording;
    peakWritePosition_ = 0;
    if (!fromBegin) {
        std::memset(state_.currentPath, 0, sizeof state_.currentPath);
        setRecordPath(state_.currentPath, path);
        state_.currentSpec = *spec;
    }
    return {};
}

// New and empty files, or the existing ones kept for appending. The peak
// file is never written through a link: a new one replaces whatever is there.
FileStatus Recorder::createFiles(const std::string& path, const std::string& peakPath,
                                 const FileSpec& spec, bool keep) {
    if (!keep) {
        FileStatus status;
        FILE* f = openRegularStream(path, OpenMode::kTruncate, true, &status);
        if (!f) return status;
        bool ok =
            spec.format != kFormatWav || writeWavHeader(f, spec.sampleRate, spec.channels, 16) == 0;
        const int e = errno;
        ok = std::fclose(f) == 0 && ok;
        if (!ok) return FileStatus::fail(FileError::kCannotWrite, e);
        const FileStatus peaks = replaceWithEmptyFile(peakPath);
        if (!peaks.ok())
            trace("No live peak file: %.200s\n", describeFileStatus(peaks, peakPath).c_str());
        return {};
    }
    FileStatus peaks;
    const int fd = openRegular(peakPath, OpenMode::kUpdate, true, &peaks);
    if (fd >= 0)
        ::close(fd);
    else if (!(peaks = replaceWithEmptyFile(peakPath)).ok())
        trace("No live peak file: %.200s\n", describeFileStatus(peaks, peakPath).c_str());
    return {};
}

FileStatus Recorder::openStreams(const std::string& path, const std::string& peakPath) {
    FileStatus status;
    writeStream_ = openLocked(path, OpenMode::kUpdate, &status);
    if (!writeStream_) return status;
    readStream_ = openLocked(path, OpenMode::kRead, &status);
    if (!readStream_) return status;
    // The live peak file is optional; it is never opened through a link.
    FileStatus peaks;
    peakStream_ = openRegularStream(peakPath, OpenMode::kUpdate, true, &peaks);
    return {};
}

// Where the data lies, where the next block goes, and the initial live
// length: fifteen seconds in whole multiples of 4096 frames, or the data
// kept when appending to more.
FileStatus Recorder::readLayout(const FileSpec& spec, bool append, int64_t* liveLength) {
    ChannelRecord& r = state_.record;
    clearRecord(r);
    r.format = spec.format;
    r.fileChannels = spec.channels;
    int64_t length = (int64_t(spec.sampleRate) * 15 / 4096) * 4096;
    const int64_t size = fileLength(readStream_);
    if (spec.format == kFormatWav) {
        WavInfo info{};
        if (readWavHeader(readStream_, &info) != 1) return FileStatus::fail(FileError::kNotWav);
        if (info.channels == 0 || info.blockAlign == 0 || info.bitsPerSample < 8)
            return FileStatus::fail(FileError::kBadChannels);
        recordingWavInfo_ = info;
        r.waveFormat = &recordingWavInfo_;
        r.dataStart = info.dataOffset;
        // Sizes left by a crash or past 4 GiB: the data runs to the last
        // whole frame, and new blocks follow it.
        const int64_t dataSize = wavDataBytes(info, size);
        r.dataEnd = r.dataStart + dataSize - 1;
        const int64_t frame = bytesPerFrame(r);
        fseeko(writeStream_, append ? r.dataStart + dataSize : r.dataStart, SEEK_SET);
        if (append && frame > 0 && r.dataEnd / frame >= length) length = r.dataEnd / frame;
    } else {
        r.dataStart = 0;
        r.dataEnd = size - 1;
        const int64_t frame = bytesPerFrame(r);
        if (append) {
            fseeko(writeStream_, 0, SEEK_END);
            if (frame > 0 && (size - 1) / frame >= length) length = (size - 1) / frame;
        }
    }
    *liveLength = length;
    return {};
}

void Recorder::fillRecord(const std::string& path, const std::string& peakPath,
                          const FileSpec& spec, int fftSize, int64_t length) {
    ChannelRecord& r = state_.record;
    r.writeFile = writeStream_;
    r.file = readStream_;
    r.peakFile = peakStream_;
    setRecordPath(r.peakPath, peakPath);
    setRecordPath(r.path, path);
    r.fftSize = fftSize;
    r.sampleRate = spec.sampleRate;
    r.maxFrequency = spec.sampleRate * 0.5;
    r.minFrequency = 0;
    r.maxDb = kDefaultMaxDb;
    r.minDb = kDefaultMinDb;
    r.lastFrame = r.viewEnd = length;
    r.viewEndExact = double(length);
    r.viewStartExact = 0;
    r.viewStart = 0;
    r.ampTop = capturedTop_;
    r.ampBottom = capturedBottom_;
    if (r.ampTop == r.ampBottom) {
        r.ampTop = k16BitMax;
        r.ampBottom = k16BitMin;
    }
}

int Recorder::startLive(int blockLength) {
    if (state_.fileState != kRecording) return 0;
    const ChannelRecord& r = state_.record;
    const int sampleBytes = bytesPerSample(r.format, r.waveFormat);
    auto side = std::make_unique<WriteSide>();
    side->channels = r.fileChannels;
    side->frameBytes = int64_t(sampleBytes) * side->channels;
    side->sampleBytes = sampleBytes;
    side->type = writeTypeOf(r.format, r.waveFormat);
    side->pins = inputCount_ < side->channels ? inputCount_ : side->channels;
    side->unscaled16 = playBufferScaling_ == 1;
    const std::string problem = blockLengthProblem(blockLength);
    if (!problem.empty() || side->frameBytes <= 0) {
        // No whole block: nothing to write or read back, and no buffer of an
        // earlier run left for the live tick.
        if (!problem.empty())
            trace("Live recording refused: %.200s\n", problem.c_str());
        else
            trace("Live recording refused: a frame of %.200s holds no bytes\n", r.path);
        {
            HostSpan span(host_);
            live_.store(false, std::memory_order_release);
            retireWriteSide();
        }
        releaseLiveBuffers();
        return 0;
    }
    side->blockFrames = blockLength;
    const int64_t bytes = side->blockFrames * side->frameBytes;

    // Everything is made before the span; the span only swaps it in.
    // Blocks leave by write(2) straight from this buffer, one call each.
    const size_t rounded = (size_t(bytes) + 63) / 64 * 64;
    side->block.reset(static_cast<uint8_t*>(std::aligned_alloc(64, rounded)));
    if (side->block) std::memset(side->block.get(), 0, rounded);
    side->fd = writeStream_ && side->block ? fileno(writeStream_) : -1;
    // The live tick reads as many whole blocks as 1 MiB holds at a time
    // (one at least): one system call for many blocks.
    const int64_t readBlocks = std::max<int64_t>(1, (int64_t(1) << 20) / bytes);
    readBackBuffer_.assign(size_t(readBlocks * bytes), 0);
    peakBuffer_.assign(size_t(sampleBytes) * size_t(side->channels) * 256, 0);
    blockBytes_ = bytes;
    frameBytes_ = side->frameBytes;
    channels_ = side->channels;
    readType_ = readTypeOf(r.format, r.waveFormat);
    entryFold_ = PeakFold(readType_, channels_);
    peakFrameCount_ = peakEntries_ = 0;
    peakWritePosition_ = 0;
    peakFault_ = peaksComplete_ = false;
    consumed_ = 0;
    failureReported_ = false;
    if (sizeFd_ >= 0) ::close(sizeFd_);
    sizeFd_ = -1;
    if (r.format == kFormatWav && r.path[0])
        sizeFd_ = ::open(r.path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    {
        HostSpan span(host_);
        // A live recording started again: no writeBlock keeps the old side.
        retireWriteSide();
        // Nothing of the stream's stays buffered, and its descriptor is where
        // the stream is: the blocks go on from there.
        int64_t end = 0;
        if (writeStream_) {
            std::fflush(writeStream_);
            end = int64_t(ftello(writeStream_));
            if (end >= 0) lseek(fileno(writeStream_), off_t(end), SEEK_SET);
        }
        writtenEnd_.store(end, std::memory_order_release);
        writeFailed_.store(false, std::memory_order_release);
        blockFaults_.store(0, std::memory_order_relaxed);
        tracedFaults_ = 0;
        if (side->fd >= 0) writeSide_.store(side.release(), std::memory_order_seq_cst);
        host_.startLiveTimer(kLivePeriodMs);
        live_.store(true, std::memory_order_release);
    }
    return 1;
}

void Recorder::retireWriteSide() {
    WriteSide* old = writeSide_.exchange(nullptr, std::memory_order_seq_cst);
    if (!old) return;
    // Every writeBlock that took the old side entered before the exchange,
    // and they run one at a time: once as many have left, none holds it.
    const uint64_t entered = writersEntered_.load(std::memory_order_seq_cst);
    while (writersLeft_.load(std::memory_order_acquire) < entered) std::this_thread::yield();
    // The blocks moved the descriptor past the stream's own idea of where it
    // is: the stream follows it.
    if (writeStream_ && old->fd == fileno(writeStream_))
        fseeko(writeStream_, lseek(old->fd, 0, SEEK_CUR), SEEK_SET);
    delete old;
}

void Recorder::noteFault(uint32_t fault) {
    // Lock-free and allocation-free: the host thread only marks what it met.
    if (!(blockFaults_.load(std::memory_order_relaxed) & fault))
        blockFaults_.fetch_or(fault, std::memory_order_relaxed);
}

int64_t Recorder::writeBlock(PinBuffer** inputs) {
    if (!live_.load(std::memory_order_acquire)) return 0;
    // One block at a time: a host that calls process on two threads at once
    // loses the second block, never the order of the file's bytes.
    if (writing_.test_and_set(std::memory_order_acquire)) return noteFault(kFaultTwoThreads), 0;
    writersEntered_.fetch_add(1, std::memory_order_seq_cst);
    const WriteSide* w = writeSide_.load(std::memory_order_seq_cst);
    const int64_t position = w ? writeWith(*w, inputs) : 0;
    writersLeft_.fetch_add(1, std::memory_order_release);
    writing_.clear(std::memory_order_release);
    return position;
}

int64_t Recorder::writeWith(const WriteSide& w, PinBuffer** inputs) {
    if (w.fd < 0 || !w.block || w.blockFrames <= 0) return 0;
    if (!inputs || !inputs[0]) return noteFault(kFaultNoFirstPin), 0;
    const PinBuffer& first = *inputs[0];
    if (first.length <= 0) return noteFault(kFaultLength), 0;
    if (first.frames < 0) return noteFault(kFaultFrames), 0;
    if (writeFailed_.load(std::memory_order_relaxed)) return 0;

    // Each pin is read with its own sample type, and only when it holds the
    // whole block; any other pin records silence.
    const int64_t frames = first.frames;
    const uint8_t* sources[kMaxChannels] = {};
    int types[kMaxChannels] = {};
    int widths[kMaxChannels] = {};
    const int channels = w.channels < kMaxChannels ? w.channels : kMaxChannels;
    for (int k = 0; k < channels && k < w.pins; ++k) {
        const PinBuffer* pin = inputs[k];
        if (!pin || !pin->samples) {
            noteFault(kFaultMissingPin);
            continue;
        }
        const int type = hostSampleType(pin->flags);
        if (hostSampleSize(type) == 0) {
            noteFault(kFaultSampleType);
            continue;
        }
        if (pin->frames < frames) {
            noteFault(kFaultShortPin);
            continue;
        }
        sources[k] = static_cast<const uint8_t*>(pin->samples);
        types[k] = type;
        widths[k] = hostSampleSize(type);
    }

    uint8_t* const block = w.block.get();
    int64_t remaining = frames;
    int64_t done = 0;
    int64_t position = 0;
    // A block longer than the announced length goes out in several writes.
    while (remaining > 0) {
        const int n = int(remaining < w.blockFrames ? remaining : w.blockFrames);
        // Every pin of one type: whole frames at a time where a kernel
        // takes them, else pin by pin.
        const uint8_t* from[kMaxChannels];
        bool together = channels == w.channels && channels > 0;
        for (int k = 0; together && k < channels; ++k) {
            together = sources[k] && types[k] == types[0];
            if (together) from[k] = sources[k] + done * widths[k];
        }
        if (!together || !convertFrames(from, types[0], channels, n, w.type, w.unscaled16, block)) {
            for (int k = 0; k < w.channels; ++k) {
                uint8_t* dst = block + size_t(k) * size_t(w.sampleBytes);
                if (k < channels && sources[k]) {
                    const uint8_t* src = sources[k] + done * widths[k];
                    convertSamples(src, types[k], n, w.type, w.unscaled16, dst, int(w.frameBytes));
                } else {
                    for (int j = 0; j < n; ++j)
                        std::memset(dst + size_t(j) * size_t(w.frameBytes), 0,
                                    size_t(w.sampleBytes));
                }
            }
        }
        const size_t bytes = size_t(n) * size_t(w.frameBytes);
        if (!writeWhole(w.fd, block, bytes)) {
            // Keep every whole block written so far and write nothing more;
            // a part of this one is cut off when the file closes.
            writeFailed_.store(true, std::memory_order_release);
            return 0;
        }
        position = writtenEnd_.load(std::memory_order_relaxed) + int64_t(bytes);
        writtenEnd_.store(position, std::memory_order_release);
        remaining -= n;
        done += n;
    }
    return position;
}

int Recorder::pollRecording(bool redraw) {
    const ChannelRecord& r = state_.record;
    if (!live_.load(std::memory_order_acquire) || !readStream_ || blockBytes_ <= 0 ||
        int64_t(readBackBuffer_.size()) < blockBytes_)
        return 0;
    int64_t written = 0;
    {
        HostSpan span(host_);
        written = writtenEnd_.load(std::memory_order_acquire);
        PinBuffer format{};
        host_.callHost(kOpGetInputFormat, 0, reinterpret_cast<intptr_t>(&format));
    }

    // Another reader sees a header that covers every block written so far.
    if (sizeFd_ >= 0) writeWavSizesAt(sizeFd_, written, r.dataStart);

    int64_t blocks = 0;
    const int frames = frameBytes_ > 0 ? int(blockBytes_ / frameBytes_) : 0;
    // Whole blocks straight from the file: no stream buffer to fill and drop.
    const int fd = fileno(readStream_);
    const int64_t room = int64_t(readBackBuffer_.size()) / blockBytes_;
    while (written - consumed_ - r.dataStart >= blockBytes_) {
        const int64_t n = std::min(room, (written - consumed_ - r.dataStart) / blockBytes_);
        // Blocks not read whole (an interrupted or failed read) are read
        // again at the next tick.
        if (readFully(fd, readBackBuffer_.data(), n * blockBytes_, r.dataStart + consumed_).bytes !=
            n * blockBytes_)
            break;
        // The blocks of a tick follow each other in the peak file.
        foldPeaks(int(n * frames), blocks == 0);
        consumed_ += n * blockBytes_;
        blocks += n;
    }
    if (blocks > 0) writeWaitingEntries();
    checkWriteFailure();
    traceBlockFaults();
    if (redraw && live_.load(std::memory_order_acquire))
        host_.liveUpdate(int64_t(frames) * blocks, consumed_);
    return 1;
}

void Recorder::updatePeaks(int frames) {
    if (!peakStream_ || frameBytes_ <= 0 || entryFold_.channels() == 0) return;
    foldPeaks(frames, true);
    writeWaitingEntries();
}

void Recorder::foldPeaks(int frames, bool seek) {
    const ChannelRecord& r = state_.record;
    if (!peakStream_ || frameBytes_ <= 0 || entryFold_.channels() == 0) return;
    if (seek && fseeko(peakStream_, peakWritePosition_, SEEK_SET) != 0) peakFault_ = true;
    const int valueBytes = sampleTypeSize(readType_);
    const int64_t entryBytes = 2 * frameBytes_;
    const int maxFrames = int(int64_t(readBackBuffer_.size()) / frameBytes_);
    if (frames > maxFrames) frames = maxFrames;
    int j = 0;
    while (j < frames) {
        // A run of frames that stays inside the current entry.
        const int run = std::min(frames - j, kPeakFramesPerEntry - peakFrameCount_);
        const bool fresh = peakFrameCount_ == 0;
        const uint8_t* from = readBackBuffer_.data() + size_t(j) * size_t(frameBytes_);
        if (fresh)
            entryFold_.start(from, run);
        else
            entryFold_.fold(from, run);
        // The overall extremes follow the entry from its second frame on.
        if (!fresh || run >= 2) {
            for (int k = 0; k < channels_; ++k) {
                if (entryFold_.max(k) > state_.overallMax) state_.overallMax = entryFold_.max(k);
                if (entryFold_.min(k) < state_.overallMin) state_.overallMin = entryFold_.min(k);
            }
        }
        peakFrameCount_ += run;
        j += run;
        if (peakFrameCount_ == kPeakFramesPerEntry) {
            uint8_t* entry = peakBuffer_.data() + size_t(peakEntries_) * size_t(entryBytes);
            for (int k = 0; k < channels_; ++k)
                storePeakPair(entry + size_t(k) * 2 * size_t(valueBytes), r.format, readType_,
                              entryFold_.max(k), entryFold_.min(k));
            peakFrameCount_ = 0;
            if (++peakEntries_ == kPeakFramesPerEntry) {
                writePeakEntries(peakStream_, peakBuffer_.data(),
                                 size_t(peakEntries_) * size_t(entryBytes), &peakFault_);
                peakEntries_ = 0;
            }
        }
    }
}

void Recorder::writeWaitingEntries() {
    if (!peakStream_ || frameBytes_ <= 0 || entryFold_.channels() == 0) return;
    const int64_t entryBytes = 2 * frameBytes_;
    peakWritePosition_ = ftello(peakStream_);
    if (peakEntries_ > 0) {
        // Written now for the live view, again when the group is complete.
        writePeakEntries(peakStream_, peakBuffer_.data(), size_t(peakEntries_) * size_t(entryBytes),
                         &peakFault_);
        if (fseeko(peakStream_, peakWritePosition_, SEEK_SET) != 0) peakFault_ = true;
    }
}

void Recorder::finishPeaks() {
    peaksComplete_ = false;
    const ChannelRecord& r = state_.record;
    if (!peakStream_ || !readStream_ || frameBytes_ <= 0 || entryFold_.channels() == 0 ||
        peakBuffer_.empty() || int64_t(readBackBuffer_.size()) < frameBytes_)
        return;
    const int64_t written = writtenEnd_.load(std::memory_order_acquire) - r.dataStart;
    const int64_t room = int64_t(readBackBuffer_.size()) / frameBytes_ * frameBytes_;
    const int fd = fileno(readStream_);
    while (consumed_ < written) {
        const int64_t bytes = std::min(room, (written - consumed_) / frameBytes_ * frameBytes_);
        if (bytes <= 0 ||
            readFully(fd, readBackBuffer_.data(), bytes, r.dataStart + consumed_).bytes != bytes)
            return;
        updatePeaks(int(bytes / frameBytes_));
        consumed_ += bytes;
    }
    if (peakFrameCount_ > 0) {
        // The last entry summarises fewer frames, as a build writes it.
        const int valueBytes = sampleTypeSize(readType_);
        uint8_t* entry = peakBuffer_.data() + size_t(peakEntries_) * 2 * size_t(frameBytes_);
        for (int k = 0; k < channels_; ++k)
            storePeakPair(entry + size_t(k) * 2 * size_t(valueBytes), r.format, readType_,
                          entryFold_.max(k), entryFold_.min(k));
        ++peakEntries_;
        peakFrameCount_ = 0;
    }
    if (peakEntries_ > 0) {
        if (fseeko(peakStream_, peakWritePosition_, SEEK_SET) != 0) peakFault_ = true;
        writePeakEntries(peakStream_, peakBuffer_.data(),
                         size_t(peakEntries_) * 2 * size_t(frameBytes_), &peakFault_);
        peakWritePosition_ = ftello(peakStream_);
        peakEntries_ = 0;
    }
    const int64_t frames = written / frameBytes_;
    const int64_t entries = (frames + kPeakFramesPerEntry - 1) / kPeakFramesPerEntry;
    struct stat st;
    peaksComplete_ = !peakFault_ && consumed_ == written && written % frameBytes_ == 0 &&
                     ::fstat(fileno(peakStream_), &st) == 0 &&
                     int64_t(st.st_size) == entries * 2 * frameBytes_;
}

void Recorder::datePeakFile() {
    if (!peakStream_ || !writeStream_) return;
    struct stat sample;
    if (std::fflush(writeStream_) != 0 || ::fstat(fileno(writeStream_), &sample) != 0) return;
    const int peakFd = fileno(peakStream_);
    const int64_t last = int64_t(sample.st_mtim.tv_sec) * 1000000000 + sample.st_mtim.tv_nsec;
    if (peaksComplete_ && !writeFailed_.load() && std::fflush(peakStream_) == 0 &&
        waitPastFileTime(last) && ::futimens(peakFd, nullptr) == 0 && modifiedNsOf(peakFd) > last)
        return;
    const struct timespec times[2] = {{0, UTIME_OMIT}, sample.st_mtim};
    ::futimens(peakFd, times);
}

void Recorder::releaseLiveBuffers() {
    readBackBuffer_ = {};
    peakBuffer_ = {};
    entryFold_ = PeakFold{};
    blockBytes_ = 0;
}

int Recorder::stopLive() {
    if (state_.fileState != kRecording) return 0;
    {
        HostSpan span(host_);
        live_.store(false, std::memory_order_release);
        retireWriteSide();
    }
    host_.stopLiveTimer(kTicksRemovedAtStop);
    finishPeaks();
    releaseLiveBuffers();
    peakWritePosition_ = 0;
    return 1;
}

void Recorder::checkWriteFailure() {
    if (!writeFailed_.load(std::memory_order_acquire) || failureReported_) return;
    failureReported_ = true;
    const ChannelRecord& r = state_.record;
    const int64_t frame = frameBytes_ > 0 ? frameBytes_ : 1;
    const int64_t frames = (writtenEnd_.load() - r.dataStart) / frame;
    host_.reportWriteFailure(r.path, frames, r.sampleRate);
}

void Recorder::traceBlockFaults() {
    static const struct {
        uint32_t fault;
        const char* line;
    } kLines[] = {
        {kFaultNoFirstPin, "Host block refused: no first input pin\n"},
        {kFaultLength, "Host block refused: the first pin's length is 0 or less\n"},
        {kFaultFrames, "Host block refused: the first pin's frame count is negative\n"},
        {kFaultMissingPin, "Host block: an input pin recorded as silence: missing or no samples\n"},
        {kFaultSampleType,
         "Host block: an input pin recorded as silence: no single sample type in its flags\n"},
        {kFaultShortPin,
         "Host block: an input pin recorded as silence: fewer frames than the first pin\n"},
        {kFaultTwoThreads, "Host block refused: process was called on two threads at once\n"},
    };
    const uint32_t fresh = blockFaults_.load(std::memory_order_relaxed) & ~tracedFaults_;
    if (!fresh) return;
    tracedFaults_ |= fresh;
    for (const auto& l : kLines)
        if (fresh & l.fault) trace("%s", l.line);
}

void Recorder::closeStreams() {
    if (sizeFd_ >= 0) ::close(sizeFd_);
    sizeFd_ = -1;
    if (peakStream_) std::fclose(peakStream_);
    if (writeStream_) std::fclose(writeStream_);
    if (readStream_) std::fclose(readStream_);
    peakStream_ = writeStream_ = readStream_ = nullptr;
}

int Recorder::closeRecording() {
    // Only the recorder's own streams: a file shown for viewing is the
    // viewer's to close.
    if (state_.fileState != kRecording) return 0;
    {
        HostSpan span(host_);
        live_.store(false, std::memory_order_release);
        retireWriteSide();
    }
    checkWriteFailure();
    traceBlockFaults();
    state_.fileState = kIdle;
    const ChannelRecord& r = state_.record;
    if (peakStream_) std::fflush(peakStream_);
    if (writeStream_) {
        std::fflush(writeStream_);
        if (writeFailed_.load()) {
            // A failed block may have left a part of itself behind.
            if (ftruncate(fileno(writeStream_), off_t(writtenEnd_.load())) == 0)
                fseeko(writeStream_, writtenEnd_.load(), SEEK_SET);
        }
        if (r.format == kFormatWav) updateWavSizes(writeStream_, r.dataStart);
    }
    datePeakFile();
    peaksComplete_ = false;
    closeStreams();
    // The next recording sizes its own buffers; none of these is read again.
    releaseLiveBuffers();
    peakWritePosition_ = 0;
    clearRecord(state_.record);
    return 0;
}

}  // namespace trw
