#include "recording/PeakBuilder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "recording/PeakFold.h"
#include "recording/PeakPlace.h"
#include "support/FileRead.h"
#include "support/Trace.h"

namespace trw {
namespace {

constexpr int64_t kPage = 4096;

}  // namespace

int64_t readBufferFor(int64_t fileBytes) {
    return std::min<int64_t>(int64_t(kLoadReadBytes), (fileBytes + 2 * kPage) / kPage * kPage);
}

bool readableFormat(int format, const WavInfo& wav) {
    if (format == kFormatWav) return wavReadable(wav);
    return format >= kFormatRaw && format <= kFormatF64;
}

namespace {

// The peak entries on their way to the file: buffered, written with
// write(2), the first failure kept with its errno and nothing written after.
class PeakWriter {
public:
    // The buffer is left unfilled: only what is written to it is touched.
    explicit PeakWriter(int fd)
        : fd_(fd), buffer_(std::make_unique_for_overwrite<uint8_t[]>(kBufferBytes)) {}
    void append(const uint8_t* p, size_t n) {
        if (failed_) return;
        if (used_ + n > kBufferBytes) flush();
        if (n > kBufferBytes) {
            writeAll(p, n);
            return;
        }
        std::memcpy(buffer_.get() + used_, p, n);
        used_ += n;
    }
    bool failed() const { return failed_; }
    // Writes what is left and closes the file; the first failure, if any.
    FileStatus finish() {
        flush();
        if (::close(fd_) != 0 && !failed_) fail(errno);
        fd_ = -1;
        return failed_ ? FileStatus::fail(FileError::kCannotWrite, error_) : FileStatus{};
    }
    ~PeakWriter() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    void flush() {
        writeAll(buffer_.get(), used_);
        used_ = 0;
    }
    void writeAll(const uint8_t* p, size_t n) {
        while (n > 0 && !failed_) {
            const ssize_t put = ::write(fd_, p, n);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                fail(put < 0 ? errno : EIO);
                return;
            }
            p += put;
            n -= size_t(put);
        }
    }
    void fail(int e) {
        failed_ = true;
        error_ = e;
    }
    static constexpr size_t kBufferBytes = 256 * 1024;
    int fd_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t used_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

// The loader's range of every channel and of the whole file, chunk after
// chunk of the fold's frames. The first frame of the file starts the
// overall extremes and the first channel's; the other channels start from 0
// and leave that frame out. Floats that are no number or infinite fit no
// range: the peak pairs keep what the file holds, the ranges take the
// finite values only.
class FittedRange {
public:
    explicit FittedRange(PeakRanges& ranges) : ranges_(ranges) {}

    // Takes count frames at data, which fold has just been started at.
    void take(PeakFold& fold, const uint8_t* data, int count) {
        const uint8_t* from = data;
        if (firstFrame_) {
            firstFrame_ = false;
            const double v0 = readSampleValue(data, fold.type());
            if (std::isfinite(v0)) {
                ranges_.overallMax = ranges_.overallMin = v0;
                ranges_.channelMax[0] = ranges_.channelMin[0] = v0;
            } else {
                // The first finite value starts them instead.
                openOverall_ = openChannel0_ = true;
            }
            if (count < 2) return;
            from = data + size_t(fold.channels()) * size_t(sampleTypeSize(fold.type()));
            --count;
            fold.start(from, count);
        }
        for (int k = 0; k < fold.channels(); ++k) {
            double hi = fold.max(k), lo = fold.min(k);
            if ((!std::isfinite(hi) || !std::isfinite(lo)) &&
                !fold.finiteExtremes(from, count, k, &hi, &lo))
                continue;
            takeChannel(k, hi, lo);
        }
    }

    // Takes channel k's finite extremes of a chunk after the first one
    // taken (the first goes through take).
    void takeChannel(int k, double hi, double lo) {
        if (k == 0 && openChannel0_) {
            ranges_.channelMax[0] = ranges_.channelMin[0] = hi;
            openChannel0_ = false;
        }
        if (openOverall_) {
            ranges_.overallMax = ranges_.overallMin = hi;
            openOverall_ = false;
        }
        if (hi > ranges_.channelMax[size_t(k)]) ranges_.channelMax[size_t(k)] = hi;
        if (lo < ranges_.channelMin[size_t(k)]) ranges_.channelMin[size_t(k)] = lo;
        if (hi > ranges_.overallMax) ranges_.overallMax = hi;
        if (lo < ranges_.overallMin) ranges_.overallMin = lo;
    }

private:
    PeakRanges& ranges_;
    bool firstFrame_ = true;
    bool openOverall_ = false;
    bool openChannel0_ = false;
};

// Reads the data in page-aligned blocks into a page-aligned buffer (pread:
// the stream's position is kept) and hands out chunks inside it. A failed
// read is kept: no chunk at or past it is handed out whole.
class BlockReader {
public:
    BlockReader(int fd, int64_t end, int64_t chunkBytes)
        : fd_(fd),
          end_(end),
          capacity_(
              std::max<int64_t>(readBufferFor(end), (chunkBytes + 2 * kPage) / kPage * kPage)),
          buffer_(capacity_) {
        if (!buffer_.data()) {
            error = ENOMEM;
            atEnd_ = true;
        }
    }
    // Up to want bytes at the file offset at; *got tells how many the file
    // still had (fewer only at its end or at a failed read).
    const uint8_t* chunk(int64_t at, int64_t want, int64_t* got) {
        if (at < start_ || at + want > start_ + filled_) {
            if (!(atEnd_ && at >= start_)) fill(at);
        }
        const int64_t have = start_ + filled_ - at;
        *got = std::max<int64_t>(0, std::min(want, have));
        return buffer_.data() ? buffer_.data() + (at - start_) : nullptr;
    }
    // Bytes from the file offset at already in the buffer (0 when at is
    // not in it).
    int64_t buffered(int64_t at) const {
        return at >= start_ && at < start_ + filled_ ? start_ + filled_ - at : 0;
    }
    // The failed read's errno and offset; error 0 when none failed.
    int error = 0;
    int64_t errorAt = 0;

private:
    void fill(int64_t at) {
        start_ = at / kPage * kPage;
        const int64_t want = std::min(capacity_, end_ - start_);
        const ReadResult r = readFully(fd_, buffer_.data(), want, start_);
        filled_ = r.bytes;
        if (r.failed()) {
            error = r.error;
            errorAt = start_ + r.bytes;
        }
        atEnd_ = r.failed() || filled_ < want || start_ + filled_ >= end_;
    }
    int fd_;
    int64_t end_;
    int64_t capacity_;
    ReadBuffer buffer_;
    int64_t start_ = 0;
    int64_t filled_ = 0;
    bool atEnd_ = false;
};

// Folds the data into peak entries; a failed read of the sample file (as
// kCannotRead) or ok. Ends early once the peak file failed: its failure
// is the writer's to tell. The entries of a read are folded in one call
// where the fold takes them so (integers), each entry on its own else; a
// read ends where the next whole percentage is reported, so that the
// reports and the tests for a stop fall where they would entry by entry.
FileStatus runScan(int in, PeakWriter& peaks, int64_t dataBytes, int64_t dataStart, int64_t dataEnd,
                   PeakFold& fold, bool minFirst, FittedRange& range, LoadProgress* progress) {
    const int frameBytes = sampleTypeSize(fold.type()) * fold.channels();
    const int chunkBytes = frameBytes * kPeakFramesPerEntry;
    const int entryBytes = 2 * frameBytes;
    // Whole entries a read, as many as a read buffer holds (pages to spare
    // for the start of the data inside its first page), no more than the
    // data has.
    const int64_t wholeEntries = (dataBytes + chunkBytes - 1) / chunkBytes;
    const int64_t perRead = std::clamp<int64_t>((int64_t(kLoadReadBytes) - 2 * kPage) / chunkBytes,
                                                1, std::max<int64_t>(1, wholeEntries));
    BlockReader reader(in, dataStart + dataBytes, perRead * chunkBytes);
    std::vector<uint8_t> entries(size_t(entryBytes) * size_t(perRead));
    int64_t done = 0;
    int lastPercent = -1;
    const int64_t span = dataEnd - dataStart + 1;
    // The position at which the next whole percentage begins: one compare a
    // read instead of a division.
    int64_t nextReport = 0;
    bool last = false;
    bool first = true;
    while (!last && !peaks.failed()) {
        if (progress && progress->loadStopped()) return {};
        int64_t count = perRead;
        if (progress && nextReport > dataStart + done)
            count = std::clamp<int64_t>(
                (nextReport - dataStart - done + chunkBytes - 1) / chunkBytes, 1, perRead);
        else if (progress)
            count = 1;
        // What the buffer still holds is taken before it is filled anew.
        if (const int64_t held = reader.buffered(dataStart + done) / chunkBytes; held > 0)
            count = std::min(count, held);
        int64_t want = count * chunkBytes;
        if (done + want >= dataBytes) {
            want = dataBytes - done;
            last = true;
        }
        int64_t got = 0;
        const uint8_t* chunk = want > 0 ? reader.chunk(dataStart + done, want, &got) : nullptr;
        // Data the file should hold and did not give: no extremes of a part.
        if (got < want && reader.error) return readFailure(reader.error, reader.errorAt);
        if (got < want) last = true;
        done += got;
        const int64_t position = dataStart + done;
        // Only positions inside the data are reported: a file that ends
        // before its first chunk reports none.
        if (progress && got > 0 && position < dataEnd && span > 0 && position >= nextReport) {
            // Only a new whole percentage is worth a message.
            const int percent = int(position * 100 / span);
            if (percent != lastPercent) {
                lastPercent = percent;
                progress->loadProgress(position);
            }
            // The least position whose percentage passes this one.
            nextReport = (int64_t(percent + 1) * span + 99) / 100;
        }
        int frames = int(got / frameBytes);
        uint8_t* out = entries.data();
        if (first && frames > 0) {
            // The file's first entry starts the ranges.
            first = false;
            const int n = std::min(frames, kPeakFramesPerEntry);
            fold.start(chunk, n);
            fold.storeEntry(out, minFirst);
            range.take(fold, chunk, n);
            out += entryBytes;
            chunk += size_t(n) * size_t(frameBytes);
            frames -= n;
        }
        if (frames > 0 && fold.foldEntries(chunk, frames, kPeakFramesPerEntry, out, minFirst)) {
            out += size_t((frames + kPeakFramesPerEntry - 1) / kPeakFramesPerEntry) *
                   size_t(entryBytes);
            for (int k = 0; k < fold.channels(); ++k)
                range.takeChannel(k, fold.max(k), fold.min(k));
        } else {
            for (int at = 0; at < frames; at += kPeakFramesPerEntry) {
                // A pair per channel.
                const int n = std::min(kPeakFramesPerEntry, frames - at);
                const uint8_t* p = chunk + size_t(at) * size_t(frameBytes);
                fold.start(p, n);
                fold.storeEntry(out, minFirst);
                range.take(fold, p, n);
                out += entryBytes;
            }
        }
        peaks.append(entries.data(), size_t(out - entries.data()));
    }
    return {};
}

// Creates the missing folders of path, each with mode 0700.
bool makeFolders(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A write that failed for want of room: another place may still take it.
bool noRoom(const FileStatus& s) {
    return s.error == FileError::kCannotWrite &&
           (s.sysError == ENOSPC || s.sysError == EDQUOT || s.sysError == EFBIG);
}

// One pass of the loader over the record's data: the extremes into peaks
// and into the channel and overall extremes; a failed read of the sample
// file, or ok.
FileStatus scanInto(PeakWriter& peaks, FILE* sample, const ChannelRecord& r, PeakRanges& ranges,
                    LoadProgress* progress) {
    const int channels = r.fileChannels;
    const WavInfo noHeader{};
    if (!readableFormat(r.format, r.waveFormat ? *r.waveFormat : noHeader) || channels <= 0)
        return {};
    ranges.channelMax.assign(size_t(channels), 0.0);
    ranges.channelMin.assign(size_t(channels), 0.0);
    if (progress) progress->loadStarted(r.dataStart, r.dataEnd);
    ranges.overallMax = ranges.overallMin = 0;
    const int64_t dataBytes = r.dataEnd - r.dataStart + 1;
    const bool minFirst = peakPairMinFirst(r.format);
    PeakFold fold(readTypeOf(r.format, r.waveFormat), channels);
    FittedRange range(ranges);
    return runScan(::fileno(sample), peaks, dataBytes, r.dataStart, r.dataEnd, fold, minFirst,
                   range, progress);
}

// The ranges of a peak file's entries after the first, entries [from, to)
// of the count held at p: a pair per channel, in the stored type T. A pair
// that is no pair of finite numbers has its chunk read again from the
// sample file (rescan), as the build does.
template <class T>
bool takeEntries(const uint8_t* p, int64_t from, int64_t to, int channels, bool minFirst,
                 FittedRange& range, const std::function<bool(int64_t entry, int k)>& rescan) {
    const size_t entryBytes = 2 * sizeof(T) * size_t(channels);
    if constexpr (std::is_integral_v<T>) {
        // Integers are all finite, and the greatest of the maxima is the
        // range's whichever entry comes first: one pass in the stored type.
        T hi[kMaxChannels], lo[kMaxChannels];
        const int hiAt = minFirst ? 1 : 0, loAt = 1 - hiAt;
        for (int k = 0; k < channels; ++k) {
            std::memcpy(&hi[k], p + (2 * size_t(k) + size_t(hiAt)) * sizeof(T), sizeof(T));
            std::memcpy(&lo[k], p + (2 * size_t(k) + size_t(loAt)) * sizeof(T), sizeof(T));
        }
        for (int64_t e = from; e < to; ++e) {
            const uint8_t* entry = p + size_t(e - from) * entryBytes;
            for (int k = 0; k < channels; ++k) {
                T a, b;
                std::memcpy(&a, entry + (2 * size_t(k) + size_t(hiAt)) * sizeof(T), sizeof(T));
                std::memcpy(&b, entry + (2 * size_t(k) + size_t(loAt)) * sizeof(T), sizeof(T));
                hi[k] = std::max(hi[k], a);
                lo[k] = std::min(lo[k], b);
            }
        }
        if (from < to)
            for (int k = 0; k < channels; ++k) range.takeChannel(k, double(hi[k]), double(lo[k]));
        return true;
    }
    for (int64_t e = from; e < to; ++e) {
        const uint8_t* entry = p + size_t(e - from) * entryBytes;
        for (int k = 0; k < channels; ++k) {
            T a, b;
            std::memcpy(&a, entry + 2 * sizeof(T) * size_t(k), sizeof(T));
            std::memcpy(&b, entry + (2 * size_t(k) + 1) * sizeof(T), sizeof(T));
            const double hi = double(minFirst ? b : a), lo = double(minFirst ? a : b);
            if (!std::isfinite(hi) || !std::isfinite(lo)) {
                if (!rescan(e, k)) return false;
                continue;
            }
            range.takeChannel(k, hi, lo);
        }
    }
    return true;
}

// The same for packed 24-bit integers, compared as the 32-bit values they
// widen to.
void takeEntries24(const uint8_t* p, int64_t from, int64_t to, int channels, bool minFirst,
                   FittedRange& range) {
    if (from >= to) return;
    const size_t entryBytes = 6 * size_t(channels);
    const size_t hiAt = minFirst ? 3 : 0, loAt = 3 - hiAt;
    int32_t hi[kMaxChannels], lo[kMaxChannels];
    for (int k = 0; k < channels; ++k) {
        hi[k] = loadInt24(p + 6 * size_t(k) + hiAt);
        lo[k] = loadInt24(p + 6 * size_t(k) + loAt);
    }
    for (int64_t e = from; e < to; ++e) {
        const uint8_t* entry = p + size_t(e - from) * entryBytes;
        for (int k = 0; k < channels; ++k) {
            hi[k] = std::max(hi[k], loadInt24(entry + 6 * size_t(k) + hiAt));
            lo[k] = std::min(lo[k], loadInt24(entry + 6 * size_t(k) + loAt));
        }
    }
    const double scale = sampleReadScale(SampleType::I24);
    for (int k = 0; k < channels; ++k) range.takeChannel(k, hi[k] * scale, lo[k] * scale);
}

bool takeEntriesOf(SampleType type, const uint8_t* p, int64_t from, int64_t to, int channels,
                   bool minFirst, FittedRange& range,
                   const std::function<bool(int64_t entry, int k)>& rescan) {
    switch (type) {
        case SampleType::U8:
            return takeEntries<uint8_t>(p, from, to, channels, minFirst, range, rescan);
        case SampleType::I16:
            return takeEntries<int16_t>(p, from, to, channels, minFirst, range, rescan);
        case SampleType::I32:
            return takeEntries<int32_t>(p, from, to, channels, minFirst, range, rescan);
        case SampleType::F32:
            return takeEntries<float>(p, from, to, channels, minFirst, range, rescan);
        case SampleType::F64:
            return takeEntries<double>(p, from, to, channels, minFirst, range, rescan);
        case SampleType::I24:
            if (channels > kMaxChannels) return false;
            takeEntries24(p, from, to, channels, minFirst, range);
            return true;
    }
    return false;
}

}  // namespace

PeakBuilder::PeakBuilder(const ChannelRecord& record, FILE* sample, ReadElsewhere readElsewhere)
    : record_(record), sample_(sample), readElsewhere_(std::move(readElsewhere)) {}

PeakBuilder::~PeakBuilder() {
    if (peaks_) std::fclose(peaks_);
}

FILE* PeakBuilder::takePeaks() {
    FILE* f = peaks_;
    peaks_ = nullptr;
    return f;
}

bool PeakBuilder::reuse(const PeakFileCheck& check, PeakRanges& ranges) {
    const ChannelRecord& r = record_;
    const WavInfo noHeader{};
    const int channels = r.fileChannels;
    if (check.state != PeakFileState::kCurrent || !sample_ || channels <= 0 ||
        !readableFormat(r.format, r.waveFormat ? *r.waveFormat : noHeader))
        return false;
    const SampleType type = readTypeOf(r.format, r.waveFormat);
    const int64_t frameBytes = int64_t(sampleTypeSize(type)) * channels;
    const int64_t entryBytes = 2 * frameBytes;
    const int64_t frames = (r.dataEnd - r.dataStart + 1) / frameBytes;
    const int64_t entries = (frames + kPeakFramesPerEntry - 1) / kPeakFramesPerEntry;
    if (frames < 1) return false;
    FileStatus status;
    FILE* f = openRegularStream(check.path, OpenMode::kRead, true, &status);
    if (!f) return false;
    const int fd = ::fileno(f);
    struct stat st;
    // Still the file looked at, and still newer than the sample file.
    const bool same = ::fstat(fd, &st) == 0 && uint64_t(st.st_dev) == check.device &&
                      uint64_t(st.st_ino) == check.inode && modifiedNsOf(fd) == check.modifiedNs &&
                      int64_t(st.st_size) == entries * entryBytes &&
                      modifiedNsOf(::fileno(sample_)) < check.modifiedNs;
    const bool minFirst = peakPairMinFirst(r.format);
    ranges.channelMax.assign(size_t(channels), 0.0);
    ranges.channelMin.assign(size_t(channels), 0.0);
    ranges.overallMax = ranges.overallMin = 0;
    FittedRange range(ranges);
    PeakFold fold(type, channels);
    std::vector<uint8_t> chunk(size_t(frameBytes) * kPeakFramesPerEntry);
    std::vector<uint8_t> entry(static_cast<size_t>(entryBytes));
    std::vector<uint8_t> held(static_cast<size_t>(entryBytes));
    // Entry e's frames from the sample file, folded; their count, or 0.
    auto readChunk = [&](int64_t e) {
        const int64_t first = e * kPeakFramesPerEntry;
        const int count = int(std::min<int64_t>(kPeakFramesPerEntry, frames - first));
        const int64_t bytes = count * frameBytes;
        if (readFully(::fileno(sample_), chunk.data(), bytes, r.dataStart + first * frameBytes)
                .bytes != bytes)
            return 0;
        fold.start(chunk.data(), count);
        return count;
    };
    // The file's own entry e must be the one the sample file gives.
    auto entryMatches = [&](int64_t e) {
        const int count = readChunk(e);
        if (count == 0) return false;
        fold.storeEntry(entry.data(), minFirst);
        return readFully(fd, held.data(), entryBytes, e * entryBytes).bytes == entryBytes &&
               held == entry;
    };
    bool ok = same && entryMatches(entries - 1) && entryMatches(0);
    if (ok) {
        const int count = readChunk(0);
        ok = count > 0;
        if (ok) range.take(fold, chunk.data(), count);
    }
    auto rescan = [&](int64_t e, int k) {
        const int count = readChunk(e);
        if (count == 0) return false;
        double hi = 0, lo = 0;
        if (fold.finiteExtremes(chunk.data(), count, k, &hi, &lo)) range.takeChannel(k, hi, lo);
        return true;
    };
    ReadBuffer block(readBufferFor(entries * entryBytes));
    const int64_t perBlock = int64_t(block.capacity()) / entryBytes;
    for (int64_t e = 1; ok && e < entries;) {
        const int64_t to = std::min(entries, e + std::max<int64_t>(1, perBlock));
        const int64_t bytes = (to - e) * entryBytes;
        ok = block.data() && perBlock > 0 &&
             readFully(fd, block.data(), bytes, e * entryBytes).bytes == bytes &&
             takeEntriesOf(type, block.data(), e, to, channels, minFirst, range, rescan);
        e = to;
    }
    if (!ok) {
        std::fclose(f);
        ranges.channelMax.clear();
        ranges.channelMin.clear();
        return false;
    }
    peaks_ = f;
    peakPath_ = check.path;
    return true;
}

// Where the new peak file goes: its temporary file and final place. Beside
// the sample file when it may be replaced there and nobody else reads it
// (else fd -1 and ok: no place), in the user's cache folder, or in memory
// (an anonymous file; no temporary and no final place).
FileStatus PeakBuilder::createPeakTarget(PeakTarget target, int* fd, std::string* tempPath,
                                         std::string* finalPath) const {
    *fd = -1;
    tempPath->clear();
    FileStatus status;
    const std::string beside = peakPathFor(record_.path);
    *finalPath = beside;
    if (target == PeakTarget::kBeside) {
        if (!peakFileReplaceable(beside) || readElsewhere_(beside)) return status;
        *fd = createTemporaryBeside(beside, tempPath, &status);
        return status;
    }
    if (target == PeakTarget::kMemory) {
        finalPath->clear();
        *fd = ::memfd_create("trwriter-peaks", MFD_CLOEXEC);
        return *fd >= 0 ? status : FileStatus::fail(FileError::kCannotCreate, errno, "in memory");
    }
    const std::string cached = cachedPeakPath(record_.path);
    if (cached.empty())
        return FileStatus::fail(FileError::kCannotCreate, 0,
                                "no place for it beside the file or in a cache");
    // Every shown file may be the same one: each then has its own variant.
    std::string place = cached;
    for (int n = 2;
         n <= kPeakFileVariants && (readElsewhere_(place) || !peakFileReplaceable(place)); ++n)
        place = peakFileVariant(cached, n);
    *finalPath = place;
    const std::string folder = place.substr(0, place.rfind('/'));
    if (!makeFolders(folder)) return FileStatus::fail(FileError::kCannotCreate, errno);
    *fd = createTemporaryBeside(place, tempPath, &status);
    return status;
}

bool PeakBuilder::build(LoadProgress* progress, PeakRanges& ranges) {
    // A peak file is newer than its sample file only when it holds what the
    // file held then: the scan begins on a later tick of the file clock
    // than the file's last change, and a change while it ran dates the new
    // peak file back to the file's (it is then rebuilt at the next open).
    struct stat before;
    const int sampleFd = sample_ ? ::fileno(sample_) : -1;
    const bool dated = sampleFd >= 0 && ::fstat(sampleFd, &before) == 0;
    if (dated) waitPastFileTime(modifiedNsOf(sampleFd));
    // The first place that failed, and why: told when no place takes it.
    FileStatus failure;
    std::string failurePath;
    bool ran = false;
    for (const PeakTarget target : {PeakTarget::kBeside, PeakTarget::kCache, PeakTarget::kMemory}) {
        int fd = -1;
        std::string tempPath, finalPath;
        FileStatus status = createPeakTarget(target, &fd, &tempPath, &finalPath);
        if (fd < 0) {
            if (!status.ok() && failure.ok()) {
                failure = status;
                failurePath = finalPath;
            }
            continue;
        }
        // The memory file stays open for reading after the writer closed it.
        const int kept = target == PeakTarget::kMemory ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        ran = true;
        PeakWriter peaks(fd);
        const FileStatus read = scanInto(peaks, sample_, record_, ranges, progress);
        status = peaks.finish();
        // A stopped load leaves the peak file as it was and tries no other place.
        const bool stopped = progress && progress->loadStopped();
        if (read.ok() && status.ok() && stopped)
            status = FileStatus::fail(FileError::kCannotCreate, 0, "the load was stopped");
        if (read.ok() && status.ok() && target != PeakTarget::kMemory)
            status = replaceFile(tempPath, finalPath);
        FILE* result = nullptr;
        if (read.ok() && status.ok()) {
            if (target == PeakTarget::kMemory) {
                result = kept >= 0 ? ::fdopen(kept, "rb") : nullptr;
                if (!result)
                    status = FileStatus::fail(FileError::kCannotCreate, errno, "in memory");
            } else {
                result = openRegularStream(finalPath, OpenMode::kRead, true, &status);
            }
        }
        if (result) {
            struct stat after;
            const bool seen = dated && ::fstat(sampleFd, &after) == 0;
            if (dated && target != PeakTarget::kMemory &&
                (!seen || after.st_size != before.st_size ||
                 after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                 after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)) {
                const struct timespec times[2] = {{0, UTIME_OMIT},
                                                  seen ? after.st_mtim : before.st_mtim};
                ::futimens(::fileno(result), times);
            }
            peaks_ = result;
            peakPath_ = finalPath;
            if (target == PeakTarget::kMemory) {
                inMemory_ = true;
                notKept_ = failure;
                notKeptPath_ = failurePath;
                trace("Peaks kept in memory only: %.200s\n",
                      describeFileStatus(failure, failurePath).c_str());
            }
            return true;
        }
        // Nothing half-built stays: the next open builds it again.
        if (kept >= 0) ::close(kept);
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
        ranges.channelMax.clear();
        ranges.channelMin.clear();
        if (!read.ok()) {
            failure_ = read;
            failurePath_ = record_.path;
            return true;
        }
        if (stopped) {
            failure = status;
            failurePath = finalPath;
            break;
        }
        // Memory was the last place: the disk's failure is the one to tell.
        if (target == PeakTarget::kMemory) break;
        if (failure.ok() || !noRoom(status)) {
            failure = status;
            failurePath = finalPath;
        }
        // Only a place without room sends the peaks on to the next.
        if (!noRoom(status)) break;
    }
    failure_ = failure.ok() ? FileStatus::fail(FileError::kCannotCreate) : failure;
    failurePath_ = failurePath.empty() ? peakPathFor(record_.path) : failurePath;
    ranges.channelMax.clear();
    ranges.channelMin.clear();
    return ran;
}

}  // namespace trw
