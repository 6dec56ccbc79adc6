#include "recording/Recorder.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/FileLock.h"
#include "support/Trace.h"

namespace trw {
namespace {

constexpr int kLiveTimerMs = 125;
constexpr int kTicksRemovedAtStop = 500;

int64_t fileLength(FILE* f) {
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0) return 0;
    return int64_t(st.st_size);
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Creates or truncates a file; for a WAV file writes the 16-bit header.
bool createEmpty(const std::string& path, int format, int sampleRate, int channels) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    if (format == kFormatWav) writeWavHeader(f, sampleRate, channels, 16);
    bool ok = std::fclose(f) == 0;
    return ok;
}

// Bytes of one host sample of a pin with these flags.
int hostSampleBytes(int32_t flags) {
    if (flags & (kPinPlayBuffer | kSampleFloat64)) return 8;
    if (flags & (kSampleInt32 | kSampleFloat32)) return 4;
    if (flags & kSampleInt16) return 2;
    if (flags & kSampleUInt8) return 1;
    return 8;
}

FILE* openLocked(const std::string& path, const char* mode) {
    FILE* f = std::fopen(path.c_str(), mode);
    if (f) platform::lockShared(f);
    return f;
}

}  // namespace

Recorder::Recorder(FileSideState& s, RecorderHost& h) : state(s), host(h) {}

Recorder::~Recorder() {
    if (state.fileState == kRecording) {
        stopLive();
        closeRecording();
    }
}

void Recorder::leaveCurrentFile() {
    if (state.fileState == kViewing)
        host.closeViewedFile();
    else if (state.fileState == kRecording)
        closeRecording();
}

int Recorder::beginRecording(int fftSize, int window, double overlap, int sampleRate, bool append) {
    double top = 0, bottom = 0;
    if (state.fileState == kViewing && host.firstStripRange(&top, &bottom)) {
        capturedTop = top;
        capturedBottom = bottom;
    } else {
        capturedTop = capturedBottom = 0;
    }
    leaveCurrentFile();
    const FileSpec& spec = state.currentSpec;
    if (spec.channels < 0 || spec.channels > 8 || spec.format < 1 || spec.format > 8 ||
        state.currentPath[0] == 0)
        return 0;
    state.currentSpec.sampleRate = sampleRate;
    FileSpec copy = state.currentSpec;
    prepare(state.currentPath, &copy, fftSize, window, overlap, append, true);
    return 0;
}

int Recorder::prepareRecording(const std::string& path, const FileSpec* spec, int fftSize,
                               int window, double overlap, bool append) {
    return prepare(path, spec, fftSize, window, overlap, append, false);
}

int Recorder::prepare(const std::string& path, const FileSpec* spec, int fftSize, int window,
                      double overlap, bool append, bool fromBegin) {
    leaveCurrentFile();
    if (state.fileState != kIdle || !spec) return 0;
    if (spec->channels < 0 || spec->channels > 8 || spec->format < 1 || spec->format > 8 ||
        path.empty() || extensionPosition(path) < 1 || spec->sampleRate <= 0)
        return 0;
    const std::string peakPath = peakPathFor(path);
    if (path.size() >= kPathField || peakPath.size() >= kPathField) {
        trace("Path too long to record: %.200s\n", path.c_str());
        return 0;
    }

    // The files: new and empty, or kept as they are for appending.
    const bool keep = append && fileExists(path);
    if (!keep) {
        if (!createEmpty(path, spec->format, spec->sampleRate, spec->channels)) return 0;
        if (!createEmpty(peakPath, 0, 0, 0)) return 0;
    } else if (!fileExists(peakPath) && !createEmpty(peakPath, 0, 0, 0)) {
        return 0;
    }
    if (append && capturedTop == capturedBottom) {
        capturedTop = 32767;
        capturedBottom = -32768;
    }

    ChannelRecord& r = state.record;
    clearRecord(r);
    r.writeFile = openLocked(path, "r+b");
    r.file = openLocked(path, "rb");
    r.peakFile = std::fopen(peakPath.c_str(), "r+b");
    setRecordPath(r.peakPath, peakPath);
    setRecordPath(r.path, path);
    r.fftSize = fftSize;
    r.fileChannels = spec->channels;
    r.sampleRate = spec->sampleRate;
    r.format = spec->format;
    r.maxFrequency = spec->sampleRate * 0.5;
    r.minFrequency = 0;
    r.maxDb = 6;
    r.minDb = -150;

    // Fifteen seconds, rounded down to a multiple of 4096 frames.
    int64_t length = (int64_t(spec->sampleRate) * 15 / 4096) * 4096;
    const int64_t size = fileLength(r.file);
    if (spec->format == kFormatWav) {
        WavInfo info{};
        if (!r.file || !readWavHeader(r.file, &info) || info.channels == 0 ||
            info.blockAlign == 0 || info.bitsPerSample < 8) {
            if (r.writeFile) std::fclose(r.writeFile);
            if (r.file) std::fclose(r.file);
            if (r.peakFile) std::fclose(r.peakFile);
            clearRecord(r);
            return 0;
        }
        recordingWavInfo_ = info;
        r.waveFormat = &recordingWavInfo_;
        r.dataStart = info.dataOffset;
        int64_t dataSize = info.dataSize;
        // Sizes left by a crash or past 4 GiB: the data runs to the end.
        if (dataSize == 0 || info.dataSize == 0xFFFFFFFFu || r.dataStart + dataSize > size)
            dataSize = size - r.dataStart;
        r.dataEnd = r.dataStart + dataSize - 1;
        const int64_t frame = bytesPerFrame(r);
        if (r.writeFile) {
            if (!append)
                fseeko(r.writeFile, r.dataStart, SEEK_SET);
            else
                fseeko(r.writeFile, 0, SEEK_END);
        }
        if (append && frame > 0 && r.dataEnd / frame >= length) length = r.dataEnd / frame;
    } else {
        r.dataStart = 0;
        r.dataEnd = size - 1;
        const int64_t frame = bytesPerFrame(r);
        if (append && r.writeFile) {
            fseeko(r.writeFile, 0, SEEK_END);
            if (frame > 0 && (size - 1) / frame >= length) length = (size - 1) / frame;
        }
    }
    r.lastFrame = r.viewEnd = length;
    r.viewEndExact = double(length);
    r.viewStartExact = 0;
    r.viewStart = 0;
    r.ampTop = capturedTop;
    r.ampBottom = capturedBottom;
    if (r.ampTop == r.ampBottom) {
        r.ampTop = 32767;
        r.ampBottom = -32768;
    }

    host.attachLive(r, window, overlap);

    state.fileState = kRecording;
    peakWritePos = 0;
    if (!fromBegin) {
        std::memset(state.currentPath, 0, sizeof state.currentPath);
        setRecordPath(state.currentPath, path);
        state.currentSpec = *spec;
    }
    return 0;
}

int Recorder::startLive(int blockLength) {
    if (state.fileState != kRecording) return 0;
    ChannelRecord& r = state.record;
    const int sampleBytes = bytesPerSample(r.format, r.waveFormat);
    channels_ = r.fileChannels;
    frameBytes = sampleBytes * channels_;
    blockFrames = blockLength > 0 ? blockLength : 0;
    blockBytes = blockFrames * frameBytes;
    writeType_ = writeTypeOf(r.format, r.waveFormat);
    readType_ = readTypeOf(r.format, r.waveFormat);
    if (blockBytes > 0) {
        blockBuffer.assign(size_t(blockBytes), 0);
        readBackBuffer.assign(size_t(blockBytes), 0);
        peakBuffer.assign(size_t(sampleBytes) * size_t(channels_) * 256, 0);
        entryMax.assign(size_t(channels_), 0.0);
        entryMin.assign(size_t(channels_), 0.0);
        // A buffer of the stream's own that holds a whole block, so that each
        // block leaves in one write call.
        if (r.writeFile) {
            std::fflush(r.writeFile);
            writeStreamBuffer.assign(size_t(blockBytes) + 4096, 0);
            setvbuf(r.writeFile, writeStreamBuffer.data(), _IOFBF, writeStreamBuffer.size());
        }
    }
    peakFrameCount = peakEntries = 0;
    peakWritePos = 0;
    consumedBytes = 0;
    writtenEnd_.store(r.writeFile ? int64_t(ftello(r.writeFile)) : 0, std::memory_order_release);
    writeFailed_.store(false, std::memory_order_release);
    failureReported_ = false;
    if (r.format == kFormatWav && r.path[0]) sizeFd_ = ::open(r.path, O_WRONLY | O_CLOEXEC);
    host.startLiveTimer(kLiveTimerMs);
    live.store(true, std::memory_order_release);
    return 1;
}

int64_t Recorder::writeBlock(PinBuffer** inputs) {
    if (!inputs || !inputs[0] || !live.load(std::memory_order_acquire)) return 0;
    FILE* out = state.record.writeFile;
    if (!out || blockBytes <= 0 || inputs[0]->length <= 0) return 0;
    if (writeFailed_.load(std::memory_order_relaxed)) return 0;

    const int hostType = hostSampleType(inputs[0]->flags);
    const bool unscaled16 = playBufferScaling == 1;
    const int sampleBytes = sampleTypeSize(writeType_);
    const int pins = inputCount_ < channels_ ? inputCount_ : channels_;
    int64_t remaining = inputs[0]->frames > 0 ? inputs[0]->frames : 0;
    int64_t done = 0;
    int64_t position = 0;
    // A block longer than the announced length goes out in several writes.
    while (remaining > 0) {
        const int n = int(remaining < blockFrames ? remaining : blockFrames);
        for (int k = 0; k < channels_; ++k) {
            uint8_t* dst = blockBuffer.data() + size_t(k) * size_t(sampleBytes);
            const PinBuffer* pin = k < pins ? inputs[k] : nullptr;
            if (pin && pin->samples) {
                const int width = hostSampleBytes(inputs[0]->flags);
                const auto* src = static_cast<const uint8_t*>(pin->samples) + done * width;
                convertSamples(src, hostType, n, writeType_, unscaled16, dst, frameBytes);
            } else {
                for (int j = 0; j < n; ++j)
                    std::memset(dst + size_t(j) * frameBytes, 0, sampleBytes);
            }
        }
        const size_t bytes = size_t(n) * size_t(frameBytes);
        const bool ok =
            std::fwrite(blockBuffer.data(), 1, bytes, out) == bytes && std::fflush(out) == 0;
        if (!ok) {
            // Keep every whole block written so far; drop what is buffered of
            // this one, and write nothing more.
            __fpurge(out);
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
    ChannelRecord& r = state.record;
    if (!live.load(std::memory_order_acquire) || !r.file || readBackBuffer.empty()) return 0;
    host.callHost(kOpEnterLock, 0, 0);
    const int64_t written = writtenEnd_.load(std::memory_order_acquire);
    PinBuffer format{};
    host.callHost(kOpGetInputFormat, 0, reinterpret_cast<intptr_t>(&format));
    host.callHost(kOpLeaveLock, 0, 0);

    // Another reader sees a header that covers every block written so far.
    if (sizeFd_ >= 0) writeWavSizesAt(sizeFd_, written);

    int64_t blocks = 0;
    const int frames = frameBytes > 0 ? blockBytes / frameBytes : 0;
    while (written - consumedBytes - r.dataStart >= blockBytes) {
        if (fseeko(r.file, r.dataStart + consumedBytes, SEEK_SET) != 0) break;
        if (std::fread(readBackBuffer.data(), 1, size_t(blockBytes), r.file) != size_t(blockBytes))
            break;
        updatePeaks(frames);
        consumedBytes += blockBytes;
        ++blocks;
    }
    checkWriteFailure();
    if (redraw && live.load(std::memory_order_acquire))
        host.liveUpdate(int64_t(frames) * blocks, consumedBytes);
    return 1;
}

void Recorder::updatePeaks(int frames) {
    ChannelRecord& r = state.record;
    if (!r.peakFile || frameBytes <= 0 || entryMax.empty()) return;
    fseeko(r.peakFile, peakWritePos, SEEK_SET);
    const int valueBytes = sampleTypeSize(readType_);
    const int entryBytes = 2 * frameBytes;
    const int maxFrames = int(readBackBuffer.size()) / frameBytes;
    if (frames > maxFrames) frames = maxFrames;
    for (int j = 0; j < frames; ++j) {
        const uint8_t* frame = readBackBuffer.data() + size_t(j) * size_t(frameBytes);
        for (int k = 0; k < channels_; ++k) {
            const double v = readSampleValue(frame + size_t(k) * size_t(valueBytes), readType_);
            if (peakFrameCount == 0) {
                entryMax[size_t(k)] = entryMin[size_t(k)] = v;
            } else {
                if (v > entryMax[size_t(k)]) entryMax[size_t(k)] = v;
                if (v < entryMin[size_t(k)]) entryMin[size_t(k)] = v;
                if (entryMax[size_t(k)] > state.overallMax) state.overallMax = entryMax[size_t(k)];
                if (entryMin[size_t(k)] < state.overallMin) state.overallMin = entryMin[size_t(k)];
            }
        }
        if (++peakFrameCount == kPeakFramesPerEntry) {
            uint8_t* entry = peakBuffer.data() + size_t(peakEntries) * size_t(entryBytes);
            for (int k = 0; k < channels_; ++k)
                storePeakPair(entry + size_t(k) * 2 * size_t(valueBytes), r.format, readType_,
                              entryMax[size_t(k)], entryMin[size_t(k)]);
            peakFrameCount = 0;
            if (++peakEntries == kPeakFramesPerEntry) {
                std::fwrite(peakBuffer.data(), 1, size_t(peakEntries) * size_t(entryBytes),
                            r.peakFile);
                std::fflush(r.peakFile);
                peakEntries = 0;
            }
        }
    }
    peakWritePos = ftello(r.peakFile);
    if (peakEntries > 0) {
        // Written now for the live view, again when the group is complete.
        std::fwrite(peakBuffer.data(), 1, size_t(peakEntries) * size_t(entryBytes), r.peakFile);
        std::fflush(r.peakFile);
        fseeko(r.peakFile, peakWritePos, SEEK_SET);
    }
}

void Recorder::releaseLiveBuffers() {
    blockBuffer = {};
    readBackBuffer = {};
    peakBuffer = {};
    entryMax = {};
    entryMin = {};
    blockBytes = 0;
}

int Recorder::stopLive() {
    if (state.fileState != kRecording) return 0;
    live.store(false, std::memory_order_release);
    host.stopLiveTimer(kTicksRemovedAtStop);
    releaseLiveBuffers();
    peakWritePos = 0;
    return 1;
}

void Recorder::checkWriteFailure() {
    if (!writeFailed_.load(std::memory_order_acquire) || failureReported_) return;
    failureReported_ = true;
    const ChannelRecord& r = state.record;
    const int64_t frame = frameBytes > 0 ? frameBytes : 1;
    const int64_t frames = (writtenEnd_.load() - r.dataStart) / frame;
    host.reportWriteFailure(r.path, frames, r.sampleRate);
}

int Recorder::closeRecording() {
    live.store(false, std::memory_order_release);
    if (state.fileState == kRecording) checkWriteFailure();
    state.fileState = kIdle;
    ChannelRecord& r = state.record;
    if (r.peakFile) std::fflush(r.peakFile);
    if (r.writeFile) {
        std::fflush(r.writeFile);
        if (writeFailed_.load()) {
            // A failed block may have left a part of itself behind.
            if (ftruncate(fileno(r.writeFile), off_t(writtenEnd_.load())) == 0)
                fseeko(r.writeFile, writtenEnd_.load(), SEEK_SET);
        }
        if (r.format == kFormatWav) updateWavSizes(r.writeFile);
    }
    if (sizeFd_ >= 0) {
        ::close(sizeFd_);
        sizeFd_ = -1;
    }
    if (r.peakFile) std::fclose(r.peakFile);
    if (r.writeFile) std::fclose(r.writeFile);
    if (r.file) std::fclose(r.file);
    writeStreamBuffer = {};
    clearRecord(r);
    return 0;
}

}  // namespace trw
