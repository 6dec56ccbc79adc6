#include "recording/FileViewer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "recording/PeakFold.h"
#include "recording/PeakPlace.h"
#include "support/FileLock.h"
#include "support/FileRead.h"
#include "support/Trace.h"

namespace trw {
namespace {

constexpr int64_t kPage = 4096;

// A read buffer for a file of this many bytes: a small file needs no more
// than itself (in whole pages, with one to spare), a large one the full size.
int64_t readBufferFor(int64_t fileBytes) {
    return std::min<int64_t>(int64_t(FileViewer::kReadBufferBytes),
                             (fileBytes + 2 * kPage) / kPage * kPage);
}

// The peak entries on their way to the file: buffered, written with
// write(2), the first failure kept with its errno and nothing written after.
class PeakWriter {
public:
    // The buffer is left unfilled: only what is written to it is touched.
    explicit PeakWriter(int fd)
        : fd(fd), buffer(std::make_unique_for_overwrite<uint8_t[]>(kBufferBytes)) {}
    void append(const uint8_t* p, size_t n) {
        if (failed_) return;
        if (used + n > kBufferBytes) flush();
        if (n > kBufferBytes) {
            writeAll(p, n);
            return;
        }
        std::memcpy(buffer.get() + used, p, n);
        used += n;
    }
    bool failed() const { return failed_; }
    // Writes what is left and closes the file; the first failure, if any.
    FileStatus finish() {
        flush();
        if (::close(fd) != 0 && !failed_) fail(errno);
        fd = -1;
        return failed_ ? FileStatus::fail(FileError::kCannotWrite, error) : FileStatus{};
    }
    ~PeakWriter() {
        if (fd >= 0) ::close(fd);
    }

private:
    void flush() {
        writeAll(buffer.get(), used);
        used = 0;
    }
    void writeAll(const uint8_t* p, size_t n) {
        while (n > 0 && !failed_) {
            const ssize_t put = ::write(fd, p, n);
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
        error = e;
    }
    static constexpr size_t kBufferBytes = 256 * 1024;
    int fd;
    std::unique_ptr<uint8_t[]> buffer;
    size_t used = 0;
    bool failed_ = false;
    int error = 0;
};

// The loader's range of every channel and of the whole file, chunk after
// chunk of the fold's frames. The first frame of the file starts the
// overall extremes and the first channel's; the other channels start from 0
// and leave that frame out. Floats that are no number or infinite fit no
// range: the peak pairs keep what the file holds, the ranges take the
// finite values only.
class FittedRange {
public:
    FittedRange(std::vector<double>& channelMax, std::vector<double>& channelMin,
                double& overallMax, double& overallMin)
        : channelMax_(channelMax),
          channelMin_(channelMin),
          overallMax_(overallMax),
          overallMin_(overallMin) {}

    // Takes count frames at data, which fold has just been started at.
    void take(PeakFold& fold, const uint8_t* data, int count) {
        const uint8_t* from = data;
        if (firstFrame_) {
            firstFrame_ = false;
            const double v0 = readSampleValue(data, fold.type());
            if (std::isfinite(v0)) {
                overallMax_ = overallMin_ = v0;
                channelMax_[0] = channelMin_[0] = v0;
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
            if (k == 0 && openChannel0_) {
                channelMax_[0] = channelMin_[0] = hi;
                openChannel0_ = false;
            }
            if (openOverall_) {
                overallMax_ = overallMin_ = hi;
                openOverall_ = false;
            }
            if (hi > channelMax_[size_t(k)]) channelMax_[size_t(k)] = hi;
            if (lo < channelMin_[size_t(k)]) channelMin_[size_t(k)] = lo;
            if (hi > overallMax_) overallMax_ = hi;
            if (lo < overallMin_) overallMin_ = lo;
        }
    }

private:
    std::vector<double>& channelMax_;
    std::vector<double>& channelMin_;
    double& overallMax_;
    double& overallMin_;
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
        : fd(fd),
          end(end),
          capacity(std::max<int64_t>(readBufferFor(end), (chunkBytes + 2 * kPage) / kPage * kPage)),
          buffer(capacity) {
        if (!buffer.data()) {
            error = ENOMEM;
            atEnd = true;
        }
    }
    // Up to want bytes at the file offset at; *got tells how many the file
    // still had (fewer only at its end or at a failed read).
    const uint8_t* chunk(int64_t at, int64_t want, int64_t* got) {
        if (at < start || at + want > start + filled) {
            if (!(atEnd && at >= start)) fill(at);
        }
        const int64_t have = start + filled - at;
        *got = std::max<int64_t>(0, std::min(want, have));
        return buffer.data() ? buffer.data() + (at - start) : nullptr;
    }
    // The failed read's errno and offset; error 0 when none failed.
    int error = 0;
    int64_t errorAt = 0;

private:
    void fill(int64_t at) {
        start = at / kPage * kPage;
        const int64_t want = std::min(capacity, end - start);
        const ReadResult r = readFully(fd, buffer.data(), want, start);
        filled = r.bytes;
        if (r.failed()) {
            error = r.error;
            errorAt = start + r.bytes;
        }
        atEnd = r.failed() || filled < want || start + filled >= end;
    }
    int fd;
    int64_t end;
    int64_t capacity;
    ReadBuffer buffer;
    int64_t start = 0;
    int64_t filled = 0;
    bool atEnd = false;
};

// Folds the data into peak entries; a failed read of the sample file (as
// kCannotRead) or ok. Ends early once the peak file failed: its failure
// is the writer's to tell.
FileStatus runScan(int in, PeakWriter& peaks, int64_t dataBytes, int64_t dataStart, int64_t dataEnd,
                   PeakFold& fold, bool minFirst, FittedRange& range, LoadProgress* progress) {
    const int frameBytes = sampleTypeSize(fold.type()) * fold.channels();
    const int chunkBytes = frameBytes * kPeakFramesPerEntry;
    const int entryBytes = 2 * frameBytes;
    BlockReader reader(in, dataStart + dataBytes, chunkBytes);
    std::vector<uint8_t> entries(size_t(entryBytes) * kPeakFramesPerEntry);
    int waiting = 0;
    int64_t done = 0;
    int lastPercent = -1;
    const int64_t span = dataEnd - dataStart + 1;
    // The position at which the next whole percentage begins: one compare a
    // chunk instead of a division.
    int64_t nextReport = 0;
    bool last = false;
    while (!last && !peaks.failed()) {
        if (progress && progress->loadStopped()) return {};
        int64_t want = chunkBytes;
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
        const int frames = int(got) / frameBytes;
        if (frames > 0) {
            // A chunk is one entry: a pair per channel.
            fold.start(chunk, frames);
            fold.storeEntry(entries.data() + size_t(waiting) * size_t(entryBytes), minFirst);
            range.take(fold, chunk, frames);
            ++waiting;
        }
        if (waiting == kPeakFramesPerEntry || (last && waiting > 0)) {
            peaks.append(entries.data(), size_t(waiting) * size_t(entryBytes));
            waiting = 0;
        }
    }
    return {};
}

// Formats the loader reads: WAV of 8, 16 or 32 bits and the headerless ones.
bool readableFormat(int format, const WavInfo& wav) {
    const int bits = wav.bitsPerSample;
    if (format == kFormatWav) return bits == 8 || bits == 16 || bits == 32;
    return format >= kFormatRaw && format <= kFormatF64;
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

}  // namespace

// The streams of one shown file and the header its record points to.
struct FileViewer::ShownFile {
    FILE* sample = nullptr;
    FILE* peaks = nullptr;
    WavInfo header{};
    // Sized to the file as it was when opened.
    explicit ShownFile(int64_t fileBytes)
        : bufferBytes(size_t(readBufferFor(fileBytes))), streamBuffer(int64_t(bufferBytes)) {}
    size_t bufferBytes;
    ReadBuffer streamBuffer;
    ~ShownFile() {
        if (peaks) std::fclose(peaks);
        if (sample) std::fclose(sample);
    }
};

FileViewer::FileViewer(FileSideState& s, ViewerHost& h) : state(s), host(h) {}

FileViewer::~FileViewer() {
    closeStreams();
}

bool FileViewer::isUsableFile(const std::string& path, const FileSpec* given) const {
    const FileSpec spec = given ? *given : FileSpec{1, 44100, formatFromName(path), 0};
    memo.valid = false;
    const int fd = openRegular(path, OpenMode::kRead, false, nullptr);
    if (fd < 0) return false;
    struct stat st;
    FileLayout layout;
    const bool usable =
        ::fstat(fd, &st) == 0 && readFileLayout(fd, spec.format, &spec, &layout).ok();
    ::close(fd);
    if (usable) {
        memo = LayoutMemo{true,
                          path,
                          spec,
                          uint64_t(st.st_dev),
                          uint64_t(st.st_ino),
                          int64_t(st.st_size),
                          int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                          layout};
    }
    return usable;
}

bool FileViewer::openForView(const std::string& path, const FileSpec* spec, int fftSize, int window,
                             double overlap, bool fitToData) {
    return load(path, spec, fftSize, window, overlap, fitToData, false);
}

bool FileViewer::addForView(const std::string& path, const FileSpec* spec, int fftSize, int window,
                            double overlap) {
    return load(path, spec, fftSize, window, overlap, false, true);
}

// Open leaves nothing shown and needs Idle; add needs a file shown.
bool FileViewer::enterMode(bool add) {
    if (!add && state.fileState == kViewing) closeView();
    if (state.fileState == kRecording) host.closeRecordingForView();
    if (!add && state.fileState != kIdle) {
        closeView();
        return false;
    }
    return !add || state.fileState == kViewing;
}

// Opens the sample file once as a regular file and reads its layout, or
// takes the one isUsableFile read from the same, unchanged file.
FileStatus FileViewer::openSample(const std::string& path, const FileSpec& spec,
                                  std::unique_ptr<ShownFile>* out, FileLayout* layout) {
    const LayoutMemo kept = std::move(memo);
    memo.valid = false;
    FileStatus status;
    const int fd = openRegular(path, OpenMode::kRead, false, &status);
    if (fd < 0) return status;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        status = FileStatus::fail(FileError::kCannotOpen, errno);
        ::close(fd);
        return status;
    }
    const bool same = kept.valid && kept.path == path && kept.spec.channels == spec.channels &&
                      kept.spec.sampleRate == spec.sampleRate && kept.spec.format == spec.format &&
                      kept.device == uint64_t(st.st_dev) && kept.inode == uint64_t(st.st_ino) &&
                      kept.size == int64_t(st.st_size) &&
                      kept.modified == int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (same)
        *layout = kept.layout;
    else
        status = readFileLayout(fd, spec.format, &spec, layout);
    FILE* f = status.ok() ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (status.ok()) status = FileStatus::fail(FileError::kCannotOpen, errno);
        ::close(fd);
        return status;
    }
    auto file = std::make_unique<ShownFile>(int64_t(st.st_size));
    file->sample = f;
    trw::lockShared(f);
    // Without the memory for it stdio takes a buffer of its own.
    setvbuf(f, reinterpret_cast<char*>(file->streamBuffer.data()), _IOFBF, file->bufferBytes);
    file->header = layout->wav;
    *out = std::move(file);
    return {};
}

void FileViewer::fillRecord(const std::string& path, const FileSpec& spec, const FileLayout& layout,
                            ShownFile& file, int fftSize, bool add, bool fitToData) {
    int64_t keepPosition = 0, keepSelectionEnd = 0;
    if (add) host.firstStripCursor(&keepPosition, &keepSelectionEnd);
    viewFile = file.sample;
    ChannelRecord& r = state.record;
    clearRecord(r);
    viewFormat = spec.format;
    r.format = spec.format;
    r.fftSize = fftSize;
    // The peak file's place until the build says where it went.
    const std::string beside = peakPathFor(path);
    setRecordPath(r.peakPath, beside);
    setRecordPath(r.path, path);
    r.file = viewFile;
    r.position = keepPosition;
    r.selectionEnd = keepSelectionEnd;
    r.fileChannels = layout.channels;
    r.sampleRate = layout.sampleRate;
    r.dataStart = layout.dataStart;
    r.dataEnd = layout.dataStart + layout.dataBytes - 1;
    if (spec.format == kFormatWav) {
        viewWavInfo = file.header;
        r.waveFormat = &file.header;
    }
    r.lastFrame = layout.lastFrame;
    if (!add) {
        r.viewStart = 0;
        r.viewStartExact = 0;
        r.viewEnd = layout.lastFrame;
        r.viewEndExact = double(layout.lastFrame);
    }
    double top = defaultTop, bottom = defaultBottom;
    // Without a strip to take it from, the default range: 0 ... 0 would
    // show nothing.
    if (!fitToData && !host.firstStripRange(&top, &bottom)) {
        top = defaultTop;
        bottom = defaultBottom;
    }
    r.ampTop = top;
    r.ampBottom = bottom;
    r.maxFrequency = r.sampleRate * 0.5;
    r.minFrequency = 0;
    r.maxDb = 6;
    r.minDb = -150;
}

// The refusals that need no data read: the channel limits and a rate that
// differs from the shown one (each with its message), then, silently, what
// the loader cannot read or show.
FileStatus FileViewer::withinLimits(const FileLayout& layout, bool add) {
    auto cannotShow = [](const std::string& why) {
        return FileStatus::fail(FileError::kCannotShow, 0, why);
    };
    if (add && shownChannels_ + layout.channels > 8) {
        host.showWarning("Unable to handle more than\n8 channels.");
        return cannotShow("its " + std::to_string(layout.channels) + " channels and the " +
                          std::to_string(shownChannels_) + " shown are more than 8");
    }
    if (!add && layout.channels > 8) {
        host.showWarning("Unable to open files with\nmore than 8 channels");
        return FileStatus::fail(FileError::kTooManyChannels);
    }
    if (add && layout.sampleRate != shownRate_) {
        host.showWarning("Unable to add files with\ndifferent sample rates.");
        return cannotShow("its rate of " + std::to_string(layout.sampleRate) +
                          " Hz differs from the " + std::to_string(shownRate_) + " Hz shown");
    }
    const ChannelRecord& r = state.record;
    if (!readableFormat(layout.format, layout.wav))
        return cannotShow("its samples are " + std::to_string(layout.wav.bitsPerSample) +
                          "-bit; WAV files of 8, 16 and 32-bit samples are shown");
    if (r.fileChannels < 1) return FileStatus::fail(FileError::kBadChannels);
    if (r.dataEnd < 1) return cannotShow("one byte of data is too little to show");
    if (add && layout.lastFrame < 1) return cannotShow("a single frame is too little to show");
    return {};
}

bool FileViewer::load(const std::string& path, const FileSpec* given, int fftSize, int window,
                      double overlap, bool fitToData, bool add) {
    const FileSpec spec = given ? *given : FileSpec{1, 44100, formatFromName(path), 0};
    refusal_.clear();
    peakFailure_ = FileStatus{};
    if (!enterMode(add)) {
        refusal_ = describeFileStatus(
            FileStatus::fail(FileError::kCannotShow, 0,
                             add ? "no file is shown to add it to" : "the shown file stays open"),
            path);
        return false;
    }

    // A failed add keeps the record of the file shown and closes only its
    // own streams.
    const ChannelRecord previous = state.record;
    const FILE* previousFile = viewFile;
    const WavInfo previousHeader = viewWavInfo;
    const size_t kept = files.size();
    auto fail = [&] {
        if (!add) {
            closeView();
        } else {
            state.record = previous;
            viewFile = const_cast<FILE*>(previousFile);
            viewWavInfo = previousHeader;
            files.resize(kept);
        }
        return false;
    };
    // The reason is kept for whoever asked for the file (a host among them).
    auto refuse = [&](const FileStatus& why) {
        refusal_ = describeFileStatus(why, path);
        return fail();
    };
    std::unique_ptr<ShownFile> file;
    FileLayout layout;
    if (const FileStatus opened = openSample(path, spec, &file, &layout); !opened.ok()) {
        host.resetViews();
        // A file that is not one is refused without a word; one the disk
        // could not read is told.
        if (opened.error == FileError::kCannotRead) {
            peakFailure_ = opened;
            peakFailurePath_ = path;
            host.showWarning(peakFailureText());
        }
        return refuse(opened);
    }
    if (formatFromName(path) < 1) return refuse(FileStatus::fail(FileError::kBadName));
    if (path.size() >= kPathField) return refuse(FileStatus::fail(FileError::kPathTooLong));
    if (!add) state.fileState = kViewing;
    fillRecord(path, spec, layout, *file, fftSize, add, fitToData);
    files.push_back(std::move(file));
    if (const FileStatus limits = withinLimits(layout, add); !limits.ok()) return refuse(limits);

    const double keptMax = state.overallMax, keptMin = state.overallMin;
    channelMax.clear();
    channelMin.clear();
    peakFailure_ = FileStatus{};
    peaksNotKept_ = FileStatus{};
    const LifeToken::Watch alive = life.watch();
    host.runLoadDialog();
    // The host deleted the plug-in while the dialog ran: nothing is left.
    if (alive.gone()) return false;
    // The build ran on the loader's thread; its failure is told here.
    if (!peakFailure_.ok()) {
        host.showWarning(peakFailureText());
        // A read of the sample file is its own reason; the peak file's is
        // told as what stopped the file from being shown.
        if (peakFailure_.error == FileError::kCannotRead) return refuse(peakFailure_);
        return refuse(FileStatus::fail(
            FileError::kCannotShow, 0,
            "no peak file (" + describeFileStatus(peakFailure_, peakFailurePath_) + ")"));
    }
    if (const FileStatus shown = showLoaded(add, fitToData, window, overlap, keptMax, keptMin);
        !shown.ok())
        return refuse(shown);
    // An added file is only shown: the next recording still goes where it went.
    if (!add) {
        std::memset(state.currentPath, 0, sizeof state.currentPath);
        setRecordPath(state.currentPath, path);
        state.currentSpec = spec;
    }
    return true;
}

// Hands the loaded file to the views and makes it the current one.
FileStatus FileViewer::showLoaded(bool add, bool fitToData, int window, double overlap,
                                  double keptMax, double keptMin) {
    ChannelRecord& r = state.record;
    const bool extremes = !channelMax.empty() && !channelMin.empty();
    // What the loader left: the limits were checked before it ran.
    const FileStatus unread =
        FileStatus::fail(FileError::kCannotShow, 0, "the loader read no samples of it");
    if (add) {
        state.overallMax = std::max(keptMax, state.overallMax);
        state.overallMin = std::min(keptMin, state.overallMin);
        if (r.fileChannels < 1 || r.dataEnd < 1 || r.lastFrame < 1 || !extremes) return unread;
        host.showAddedFile(r, channelMax, channelMin, window, overlap);
        shownChannels_ += r.fileChannels;
    } else {
        if (state.overallMax == state.overallMin) {
            // A constant file: a range around its value, top above bottom
            // for negative values too.
            const double v = state.overallMax;
            state.overallMax = v > 0 ? 1.25 * v : v < 0 ? 0.8 * v : 1;
            state.overallMin = v > 0 ? 0.8 * v : v < 0 ? 1.25 * v : -1;
        }
        double top = 0, bottom = 0;
        if (fitToData) {
            r.ampTop = state.overallMax;
            r.ampBottom = state.overallMin;
        } else if (host.firstStripRange(&top, &bottom)) {
            r.ampTop = top;
            r.ampBottom = bottom;
        }
        if (r.fileChannels < 1 || r.dataEnd < 1 || !extremes) return unread;
        host.showOpenedFile(r, channelMax, channelMin, window, overlap);
        shownChannels_ = r.fileChannels;
        shownRate_ = r.sampleRate;
    }
    channelMax.clear();
    channelMin.clear();
    return {};
}

std::string FileViewer::peakFailureText() const {
    if (peakFailure_.ok()) return {};
    if (peakFailure_.error == FileError::kCannotRead)
        return "Unable to open the file:\n" + describeFileStatus(peakFailure_, peakFailurePath_);
    return "Unable to build the peak file:\n" + describeFileStatus(peakFailure_, peakFailurePath_);
}

// Another shown file reads the peak file at path.
bool FileViewer::readBySomeoneElse(const std::string& path, const ShownFile* owner) const {
    struct stat candidate;
    if (::stat(path.c_str(), &candidate) != 0) return false;
    for (const auto& f : files) {
        struct stat st;
        if (f.get() == owner || !f->peaks || ::fstat(::fileno(f->peaks), &st) != 0) continue;
        if (st.st_dev == candidate.st_dev && st.st_ino == candidate.st_ino) return true;
    }
    return false;
}

namespace {

// A write that failed for want of room: another place may still take it.
bool noRoom(const FileStatus& s) {
    return s.error == FileError::kCannotWrite &&
           (s.sysError == ENOSPC || s.sysError == EDQUOT || s.sysError == EFBIG);
}

// One pass of the loader over the record's data: the extremes into peaks
// and into the channel and overall extremes; a failed read of the sample
// file, or ok.
FileStatus scanInto(PeakWriter& peaks, FILE* sample, const ChannelRecord& r,
                    std::vector<double>& channelMax, std::vector<double>& channelMin,
                    double& overallMax, double& overallMin, LoadProgress* progress) {
    const int channels = r.fileChannels;
    const WavInfo noHeader{};
    if (!readableFormat(r.format, r.waveFormat ? *r.waveFormat : noHeader) || channels <= 0)
        return {};
    channelMax.assign(size_t(channels), 0.0);
    channelMin.assign(size_t(channels), 0.0);
    if (progress) progress->loadStarted(r.dataStart, r.dataEnd);
    overallMax = overallMin = 0;
    const int64_t dataBytes = r.dataEnd - r.dataStart + 1;
    const bool minFirst = peakPairMinFirst(r.format);
    PeakFold fold(readTypeOf(r.format, r.waveFormat), channels);
    FittedRange range(channelMax, channelMin, overallMax, overallMin);
    return runScan(::fileno(sample), peaks, dataBytes, r.dataStart, r.dataEnd, fold, minFirst,
                   range, progress);
}

}  // namespace

// Where the new peak file goes: its temporary file and final place. Beside
// the sample file when it may be replaced there and nobody else reads it
// (else fd -1 and ok: no place), in the user's cache folder, or in memory
// (an anonymous file; no temporary and no final place).
FileStatus FileViewer::createPeakTarget(PeakTarget target, const std::string& samplePath,
                                        const ShownFile* owner, int* fd, std::string* tempPath,
                                        std::string* finalPath) const {
    *fd = -1;
    tempPath->clear();
    FileStatus status;
    const std::string beside = peakPathFor(samplePath);
    *finalPath = beside;
    if (target == PeakTarget::kBeside) {
        if (!peakFileReplaceable(beside) || readBySomeoneElse(beside, owner)) return status;
        *fd = createTemporaryBeside(beside, tempPath, &status);
        return status;
    }
    if (target == PeakTarget::kMemory) {
        finalPath->clear();
        *fd = ::memfd_create("trwriter-peaks", MFD_CLOEXEC);
        return *fd >= 0 ? status : FileStatus::fail(FileError::kCannotCreate, errno, "in memory");
    }
    const std::string cached = cachedPeakPath(samplePath);
    if (cached.empty())
        return FileStatus::fail(FileError::kCannotCreate, 0,
                                "no place for it beside the file or in a cache");
    // Every shown file may be the same one: each then has its own variant.
    std::string place = cached;
    for (int n = 2;
         n <= kPeakFileVariants && (readBySomeoneElse(place, owner) || !peakFileReplaceable(place));
         ++n)
        place = peakFileVariant(cached, n);
    *finalPath = place;
    const std::string folder = place.substr(0, place.rfind('/'));
    if (!makeFolders(folder)) return FileStatus::fail(FileError::kCannotCreate, errno);
    *fd = createTemporaryBeside(place, tempPath, &status);
    return status;
}

int FileViewer::buildPeakFile(LoadProgress* progress) {
    if (state.fileState != kViewing) return 0;
    ChannelRecord& r = state.record;
    ShownFile* owner = nullptr;
    for (const auto& f : files)
        if (f->sample == r.file) owner = f.get();
    if (!owner) return 0;
    peakFailure_ = FileStatus{};
    peaksNotKept_ = FileStatus{};
    // The first place that failed, and why: told when no place takes it.
    FileStatus failure;
    std::string failurePath;
    bool ran = false;
    for (const PeakTarget target : {PeakTarget::kBeside, PeakTarget::kCache, PeakTarget::kMemory}) {
        int fd = -1;
        std::string tempPath, finalPath;
        FileStatus status = createPeakTarget(target, r.path, owner, &fd, &tempPath, &finalPath);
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
        const FileStatus read = scanInto(peaks, owner->sample, r, channelMax, channelMin,
                                         state.overallMax, state.overallMin, progress);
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
            if (owner->peaks) std::fclose(owner->peaks);
            owner->peaks = result;
            r.peakFile = result;
            setRecordPath(r.peakPath, finalPath);
            if (target == PeakTarget::kMemory) {
                peaksNotKept_ = failure;
                peaksNotKeptPath_ = failurePath;
                trace("Peaks kept in memory only: %.200s\n",
                      describeFileStatus(failure, failurePath).c_str());
            }
            return 1;
        }
        // Nothing half-built stays: the next open builds it again.
        if (kept >= 0) ::close(kept);
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
        channelMax.clear();
        channelMin.clear();
        if (!read.ok()) {
            peakFailure_ = read;
            peakFailurePath_ = r.path;
            return 1;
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
    peakFailure_ = failure.ok() ? FileStatus::fail(FileError::kCannotCreate) : failure;
    peakFailurePath_ = failurePath.empty() ? peakPathFor(r.path) : failurePath;
    channelMax.clear();
    channelMin.clear();
    return ran ? 1 : 0;
}

void FileViewer::closeStreams() {
    files.clear();
}

int FileViewer::closeView() {
    if (state.fileState != kViewing) return 0;
    closeStreams();
    viewFile = nullptr;
    viewFormat = 0;
    viewWavInfo = WavInfo{};
    clearRecord(state.record);
    channelMax.clear();
    channelMin.clear();
    shownChannels_ = 0;
    shownRate_ = 0;
    state.fileState = kIdle;
    host.resetViews();
    host.redrawViews();
    return 1;
}

}  // namespace trw
