#include "recording/Recorder.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "recording/FileLayout.h"
#include "recording/RecordTarget.h"
#include "support/FileLock.h"
#include "support/FileRead.h"
#include "support/Trace.h"

namespace trw {
namespace {

constexpr int kTicksRemovedAtStop = 500;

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

}  // namespace

class Recorder::HostSpan {
public:
    explicit HostSpan(RecorderHost& h) : host(h) { host.callHost(kOpEnterLock, 0, 0); }
    ~HostSpan() { host.callHost(kOpLeaveLock, 0, 0); }
    HostSpan(const HostSpan&) = delete;
    HostSpan& operator=(const HostSpan&) = delete;

private:
    RecorderHost& host;
};

std::string blockLengthProblem(int blockLength) {
    if (blockLength >= 1 && blockLength <= kMaxBlockFrames) return {};
    return "the host's block length is " + std::to_string(blockLength) +
           " frames; a block holds 1 to " + std::to_string(kMaxBlockFrames) + " frames";
}

Recorder::Recorder(FileSideState& s, RecorderHost& h) : state(s), host(h) {}

Recorder::~Recorder() {
    if (state.fileState == kRecording) {
        stopLive();
        closeRecording();
    }
    retireWriteSide();
}

void Recorder::leaveCurrentFile() {
    if (state.fileState == kViewing)
        host.closeViewedFile();
    else if (state.fileState == kRecording)
        closeRecording();
}

FileStatus Recorder::beginRecording(int fftSize, int window, double overlap, int sampleRate,
                                    bool append) {
    double top = 0, bottom = 0;
    if (state.fileState == kViewing && host.firstStripRange(&top, &bottom)) {
        capturedTop = top;
        capturedBottom = bottom;
    } else {
        capturedTop = capturedBottom = 0;
    }
    leaveCurrentFile();
    const FileSpec& spec = state.currentSpec;
    // Nothing chosen to record into: nothing failed.
    if (spec.channels < 0 || spec.channels > kMaxChannels || spec.format < kFormatWav ||
        spec.format > kFormatF64 || state.currentPath[0] == 0)
        return {};
    state.currentSpec.sampleRate = sampleRate;
    FileSpec copy = state.currentSpec;
    return prepare(state.currentPath, &copy, fftSize, window, overlap, append, true);
}

FileStatus Recorder::prepareRecording(const std::string& path, const FileSpec* spec, int fftSize,
                                      int window, double overlap, bool append) {
    return prepare(path, spec, fftSize, window, overlap, append, false);
}

FileStatus Recorder::prepare(const std::string& path, const FileSpec* spec, int fftSize, int window,
                             double overlap, bool append, bool fromBegin) {
    leaveCurrentFile();
    if (state.fileState != kIdle || !spec) return FileStatus::fail(FileError::kBadChannels);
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
        clearRecord(state.record);
        trace("Recording refused: %.200s\n", describeFileStatus(status, path).c_str());
        return status;
    }
    if (append && capturedTop == capturedBottom) {
        capturedTop = k16BitMax;
        capturedBottom = k16BitMin;
    }
    fillRecord(path, peakPath, *spec, fftSize, liveLength);
    host.attachLive(state.record, window, overlap);

    state.fileState = kRecording;
    peakWritePos = 0;
    if (!fromBegin) {
        std::memset(state.currentPath, 0, sizeof state.currentPath);
        setRecordPath(state.currentPath, path);
        state.currentSpec = *spec;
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
    writeStream = openLocked(path, OpenMode::kUpdate, &status);
    if (!writeStream) return status;
    readStream = openLocked(path, OpenMode::kRead, &status);
    if (!readStream) return status;
    // The live peak file is optional; it is never opened through a link.
    FileStatus peaks;
    peakStream = openRegularStream(peakPath, OpenMode::kUpdate, true, &peaks);
    return {};
}

// Where the data lies, where the next block goes, and the initial live
// length: fifteen seconds in whole multiples of 4096 frames, or the data
// kept when appending to more.
FileStatus Recorder::readLayout(const FileSpec& spec, bool append, int64_t* liveLength) {
    ChannelRecord& r = state.record;
    clearRecord(r);
    r.format = spec.format;
    r.fileChannels = spec.channels;
    int64_t length = (int64_t(spec.sampleRate) * 15 / 4096) * 4096;
    const int64_t size = fileLength(readStream);
    if (spec.format == kFormatWav) {
        WavInfo info{};
        if (readWavHeader(readStream, &info) != 1) return FileStatus::fail(FileError::kNotWav);
        if (info.channels == 0 || info.blockAlign == 0 || info.bitsPerSample < 8)
            return FileStatus::fail(FileError::kBadChannels);
        recordingWavInfo = info;
        r.waveFormat = &recordingWavInfo;
        r.dataStart = info.dataOffset;
        // Sizes left by a crash or past 4 GiB: the data runs to the last
        // whole frame, and new blocks follow it.
        const int64_t dataSize = wavDataBytes(info, size);
        r.dataEnd = r.dataStart + dataSize - 1;
        const int64_t frame = bytesPerFrame(r);
        fseeko(writeStream, append ? r.dataStart + dataSize : r.dataStart, SEEK_SET);
        if (append && frame > 0 && r.dataEnd / frame >= length) length = r.dataEnd / frame;
    } else {
        r.dataStart = 0;
        r.dataEnd = size - 1;
        const int64_t frame = bytesPerFrame(r);
        if (append) {
            fseeko(writeStream, 0, SEEK_END);
            if (frame > 0 && (size - 1) / frame >= length) length = (size - 1) / frame;
        }
    }
    *liveLength = length;
    return {};
}

void Recorder::fillRecord(const std::string& path, const std::string& peakPath,
                          const FileSpec& spec, int fftSize, int64_t length) {
    ChannelRecord& r = state.record;
    r.writeFile = writeStream;
    r.file = readStream;
    r.peakFile = peakStream;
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
    r.ampTop = capturedTop;
    r.ampBottom = capturedBottom;
    if (r.ampTop == r.ampBottom) {
        r.ampTop = k16BitMax;
        r.ampBottom = k16BitMin;
    }
}

int Recorder::startLive(int blockLength) {
    if (state.fileState != kRecording) return 0;
    const ChannelRecord& r = state.record;
    const int sampleBytes = bytesPerSample(r.format, r.waveFormat);
    auto side = std::make_unique<WriteSide>();
    side->channels = r.fileChannels;
    side->frameBytes = int64_t(sampleBytes) * side->channels;
    side->sampleBytes = sampleBytes;
    side->type = writeTypeOf(r.format, r.waveFormat);
    side->pins = inputCount < side->channels ? inputCount : side->channels;
    side->unscaled16 = playBufferScaling == 1;
    const std::string problem = blockLengthProblem(blockLength);
    if (!problem.empty() || side->frameBytes <= 0) {
        // No whole block: nothing to write or read back, and no buffer of an
        // earlier run left for the live tick.
        if (!problem.empty())
            trace("Live recording refused: %.200s\n", problem.c_str());
        else
            trace("Live recording refused: a frame of %.200s holds no bytes\n", r.path);
        {
            HostSpan span(host);
            live.store(false, std::memory_order_release);
            retireWriteSide();
        }
        releaseLiveBuffers();
        return 0;
    }
    side->blockFrames = blockLength;
    const int64_t bytes = side->blockFrames * side->frameBytes;

    // Everything is made before the span; the span only swaps it in.
    side->block.assign(size_t(bytes), 0);
    side->out = writeStream;
    readBackBuffer.assign(size_t(bytes), 0);
    peakBuffer.assign(size_t(sampleBytes) * size_t(side->channels) * 256, 0);
    // A stream buffer that holds a whole block, so that each block leaves in
    // one write call.
    std::vector<char> stdioBuffer;
    if (writeStream) stdioBuffer.assign(size_t(bytes) + 4096, 0);
    blockBytes = bytes;
    frameBytes = side->frameBytes;
    channels = side->channels;
    readType = readTypeOf(r.format, r.waveFormat);
    entryFold = PeakFold(readType, channels);
    peakFrameCount = peakEntries = 0;
    peakWritePos = 0;
    consumedBytes = 0;
    failureReported = false;
    if (sizeFd >= 0) ::close(sizeFd);
    sizeFd = -1;
    if (r.format == kFormatWav && r.path[0])
        sizeFd = ::open(r.path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    {
        HostSpan span(host);
        // A live recording started again: no writeBlock keeps the old side.
        retireWriteSide();
        if (writeStream) {
            std::fflush(writeStream);
            setvbuf(writeStream, stdioBuffer.data(), _IOFBF, stdioBuffer.size());
            writeStreamBuffer.swap(stdioBuffer);
        }
        writtenEndPos.store(writeStream ? int64_t(ftello(writeStream)) : 0,
                            std::memory_order_release);
        writeFailedFlag.store(false, std::memory_order_release);
        blockFaults.store(0, std::memory_order_relaxed);
        tracedFaults = 0;
        if (side->out) writeSide.store(side.release(), std::memory_order_seq_cst);
        host.startLiveTimer(kLivePeriodMs);
        live.store(true, std::memory_order_release);
    }
    return 1;
}

void Recorder::retireWriteSide() {
    WriteSide* old = writeSide.exchange(nullptr, std::memory_order_seq_cst);
    if (!old) return;
    // Every writeBlock that took the old side entered before the exchange,
    // and they run one at a time: once as many have left, none holds it.
    const uint64_t entered = writersEntered.load(std::memory_order_seq_cst);
    while (writersLeft.load(std::memory_order_acquire) < entered) std::this_thread::yield();
    delete old;
}

void Recorder::noteFault(uint32_t fault) {
    // Lock-free and allocation-free: the host thread only marks what it met.
    if (!(blockFaults.load(std::memory_order_relaxed) & fault))
        blockFaults.fetch_or(fault, std::memory_order_relaxed);
}

int64_t Recorder::writeBlock(PinBuffer** inputs) {
    if (!live.load(std::memory_order_acquire)) return 0;
    // One block at a time: a host that calls process on two threads at once
    // loses the second block, never the order of the file's bytes.
    if (writing.test_and_set(std::memory_order_acquire)) return noteFault(kFaultTwoThreads), 0;
    writersEntered.fetch_add(1, std::memory_order_seq_cst);
    const WriteSide* w = writeSide.load(std::memory_order_seq_cst);
    const int64_t position = w ? writeWith(*w, inputs) : 0;
    writersLeft.fetch_add(1, std::memory_order_release);
    writing.clear(std::memory_order_release);
    return position;
}

int64_t Recorder::writeWith(const WriteSide& w, PinBuffer** inputs) {
    if (!w.out || w.block.empty() || w.blockFrames <= 0) return 0;
    if (!inputs || !inputs[0]) return noteFault(kFaultNoFirstPin), 0;
    const PinBuffer& first = *inputs[0];
    if (first.length <= 0) return noteFault(kFaultLength), 0;
    if (first.frames < 0) return noteFault(kFaultFrames), 0;
    if (writeFailedFlag.load(std::memory_order_relaxed)) return 0;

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

    uint8_t* const block = w.block.data();
    int64_t remaining = frames;
    int64_t done = 0;
    int64_t position = 0;
    // A block longer than the announced length goes out in several writes.
    while (remaining > 0) {
        const int n = int(remaining < w.blockFrames ? remaining : w.blockFrames);
        for (int k = 0; k < w.channels; ++k) {
            uint8_t* dst = block + size_t(k) * size_t(w.sampleBytes);
            if (k < channels && sources[k]) {
                const uint8_t* src = sources[k] + done * widths[k];
                convertSamples(src, types[k], n, w.type, w.unscaled16, dst, int(w.frameBytes));
            } else {
                for (int j = 0; j < n; ++j)
                    std::memset(dst + size_t(j) * size_t(w.frameBytes), 0, size_t(w.sampleBytes));
            }
        }
        const size_t bytes = size_t(n) * size_t(w.frameBytes);
        const bool ok = std::fwrite(block, 1, bytes, w.out) == bytes && std::fflush(w.out) == 0;
        if (!ok) {
            // Keep every whole block written so far; drop what is buffered of
            // this one, and write nothing more.
            __fpurge(w.out);
            writeFailedFlag.store(true, std::memory_order_release);
            return 0;
        }
        position = writtenEndPos.load(std::memory_order_relaxed) + int64_t(bytes);
        writtenEndPos.store(position, std::memory_order_release);
        remaining -= n;
        done += n;
    }
    return position;
}

int Recorder::pollRecording(bool redraw) {
    const ChannelRecord& r = state.record;
    if (!live.load(std::memory_order_acquire) || !readStream || blockBytes <= 0 ||
        int64_t(readBackBuffer.size()) < blockBytes)
        return 0;
    int64_t written = 0;
    {
        HostSpan span(host);
        written = writtenEndPos.load(std::memory_order_acquire);
        PinBuffer format{};
        host.callHost(kOpGetInputFormat, 0, reinterpret_cast<intptr_t>(&format));
    }

    // Another reader sees a header that covers every block written so far.
    if (sizeFd >= 0) writeWavSizesAt(sizeFd, written, r.dataStart);

    int64_t blocks = 0;
    const int frames = frameBytes > 0 ? int(blockBytes / frameBytes) : 0;
    // Whole blocks straight from the file: no stream buffer to fill and drop.
    const int fd = fileno(readStream);
    while (written - consumedBytes - r.dataStart >= blockBytes) {
        // A block not read whole (an interrupted or failed read) is read
        // again at the next tick.
        if (readFully(fd, readBackBuffer.data(), blockBytes, r.dataStart + consumedBytes).bytes !=
            blockBytes)
            break;
        updatePeaks(frames);
        consumedBytes += blockBytes;
        ++blocks;
    }
    checkWriteFailure();
    traceBlockFaults();
    if (redraw && live.load(std::memory_order_acquire))
        host.liveUpdate(int64_t(frames) * blocks, consumedBytes);
    return 1;
}

void Recorder::updatePeaks(int frames) {
    const ChannelRecord& r = state.record;
    if (!peakStream || frameBytes <= 0 || entryFold.channels() == 0) return;
    fseeko(peakStream, peakWritePos, SEEK_SET);
    const int valueBytes = sampleTypeSize(readType);
    const int64_t entryBytes = 2 * frameBytes;
    const int maxFrames = int(int64_t(readBackBuffer.size()) / frameBytes);
    if (frames > maxFrames) frames = maxFrames;
    int j = 0;
    while (j < frames) {
        // A run of frames that stays inside the current entry.
        const int run = std::min(frames - j, kPeakFramesPerEntry - peakFrameCount);
        const bool fresh = peakFrameCount == 0;
        const uint8_t* from = readBackBuffer.data() + size_t(j) * size_t(frameBytes);
        if (fresh)
            entryFold.start(from, run);
        else
            entryFold.fold(from, run);
        // The overall extremes follow the entry from its second frame on.
        if (!fresh || run >= 2) {
            for (int k = 0; k < channels; ++k) {
                if (entryFold.max(k) > state.overallMax) state.overallMax = entryFold.max(k);
                if (entryFold.min(k) < state.overallMin) state.overallMin = entryFold.min(k);
            }
        }
        peakFrameCount += run;
        j += run;
        if (peakFrameCount == kPeakFramesPerEntry) {
            uint8_t* entry = peakBuffer.data() + size_t(peakEntries) * size_t(entryBytes);
            for (int k = 0; k < channels; ++k)
                storePeakPair(entry + size_t(k) * 2 * size_t(valueBytes), r.format, readType,
                              entryFold.max(k), entryFold.min(k));
            peakFrameCount = 0;
            if (++peakEntries == kPeakFramesPerEntry) {
                std::fwrite(peakBuffer.data(), 1, size_t(peakEntries) * size_t(entryBytes),
                            peakStream);
                std::fflush(peakStream);
                peakEntries = 0;
            }
        }
    }
    peakWritePos = ftello(peakStream);
    if (peakEntries > 0) {
        // Written now for the live view, again when the group is complete.
        std::fwrite(peakBuffer.data(), 1, size_t(peakEntries) * size_t(entryBytes), peakStream);
        std::fflush(peakStream);
        fseeko(peakStream, peakWritePos, SEEK_SET);
    }
}

void Recorder::releaseLiveBuffers() {
    readBackBuffer = {};
    peakBuffer = {};
    entryFold = PeakFold{};
    blockBytes = 0;
}

int Recorder::stopLive() {
    if (state.fileState != kRecording) return 0;
    {
        HostSpan span(host);
        live.store(false, std::memory_order_release);
        retireWriteSide();
    }
    host.stopLiveTimer(kTicksRemovedAtStop);
    releaseLiveBuffers();
    peakWritePos = 0;
    return 1;
}

void Recorder::checkWriteFailure() {
    if (!writeFailedFlag.load(std::memory_order_acquire) || failureReported) return;
    failureReported = true;
    const ChannelRecord& r = state.record;
    const int64_t frame = frameBytes > 0 ? frameBytes : 1;
    const int64_t frames = (writtenEndPos.load() - r.dataStart) / frame;
    host.reportWriteFailure(r.path, frames, r.sampleRate);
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
    const uint32_t fresh = blockFaults.load(std::memory_order_relaxed) & ~tracedFaults;
    if (!fresh) return;
    tracedFaults |= fresh;
    for (const auto& l : kLines)
        if (fresh & l.fault) trace("%s", l.line);
}

void Recorder::closeStreams() {
    if (sizeFd >= 0) ::close(sizeFd);
    sizeFd = -1;
    if (peakStream) std::fclose(peakStream);
    if (writeStream) std::fclose(writeStream);
    if (readStream) std::fclose(readStream);
    peakStream = writeStream = readStream = nullptr;
    writeStreamBuffer = {};
}

int Recorder::closeRecording() {
    // Only the recorder's own streams: a file shown for viewing is the
    // viewer's to close.
    if (state.fileState != kRecording) return 0;
    {
        HostSpan span(host);
        live.store(false, std::memory_order_release);
        retireWriteSide();
    }
    checkWriteFailure();
    traceBlockFaults();
    state.fileState = kIdle;
    const ChannelRecord& r = state.record;
    if (peakStream) std::fflush(peakStream);
    if (writeStream) {
        std::fflush(writeStream);
        if (writeFailedFlag.load()) {
            // A failed block may have left a part of itself behind.
            if (ftruncate(fileno(writeStream), off_t(writtenEndPos.load())) == 0)
                fseeko(writeStream, writtenEndPos.load(), SEEK_SET);
        }
        if (r.format == kFormatWav) updateWavSizes(writeStream, r.dataStart);
    }
    closeStreams();
    // The next recording sizes its own buffers; none of these is read again.
    releaseLiveBuffers();
    peakWritePos = 0;
    clearRecord(state.record);
    return 0;
}

}  // namespace trw
