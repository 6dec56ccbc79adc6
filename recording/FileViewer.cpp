#include "recording/FileViewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "support/FileLock.h"
#include "support/FileRead.h"

namespace trw {

// The streams of one shown file and the header its record points to.
struct FileViewer::ShownFile {
    FILE* sample = nullptr;
    FILE* peaks = nullptr;
    WavInfo header{};
    // The peak file found when the file was opened.
    PeakFileCheck found;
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

FileViewer::FileViewer(FileSideState& s, ViewerHost& h) : state_(s), host_(h) {}

FileViewer::~FileViewer() {
    closeStreams();
}

bool FileViewer::isUsableFile(const std::string& path, const FileSpec* given) const {
    const FileSpec spec = given ? *given : FileSpec{1, 44100, formatFromName(path), 0};
    memo_.valid = false;
    const int fd = openRegular(path, OpenMode::kRead, false, nullptr);
    if (fd < 0) return false;
    struct stat st;
    FileLayout layout;
    const bool usable =
        ::fstat(fd, &st) == 0 && readFileLayout(fd, spec.format, &spec, &layout).ok();
    ::close(fd);
    if (usable) {
        memo_ = LayoutMemo{true,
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
    if (!add && state_.fileState == kViewing) closeView();
    if (state_.fileState == kRecording) host_.closeRecordingForView();
    if (!add && state_.fileState != kIdle) {
        closeView();
        return false;
    }
    return !add || state_.fileState == kViewing;
}

// Opens the sample file once as a regular file and reads its layout, or
// takes the one isUsableFile read from the same, unchanged file.
FileStatus FileViewer::openSample(const std::string& path, const FileSpec& spec,
                                  std::unique_ptr<ShownFile>* out, FileLayout* layout) {
    const LayoutMemo kept = std::move(memo_);
    memo_.valid = false;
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
    // Looked at before this stream holds the file: a lock held then is
    // somebody else's (a recording's among them).
    if (!rebuildPeaks_) file->found = inspectPeakFile(path, *layout);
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
    if (add) host_.firstStripCursor(&keepPosition, &keepSelectionEnd);
    viewFile_ = file.sample;
    ChannelRecord& r = state_.record;
    clearRecord(r);
    viewFormat_ = spec.format;
    r.format = spec.format;
    r.fftSize = fftSize;
    // The peak file's place until the build says where it went.
    const std::string beside = peakPathFor(path);
    setRecordPath(r.peakPath, beside);
    setRecordPath(r.path, path);
    r.file = viewFile_;
    r.position = keepPosition;
    r.selectionEnd = keepSelectionEnd;
    r.fileChannels = layout.channels;
    r.sampleRate = layout.sampleRate;
    r.dataStart = layout.dataStart;
    r.dataEnd = layout.dataStart + layout.dataBytes - 1;
    if (spec.format == kFormatWav) {
        viewWavInfo_ = file.header;
        r.waveFormat = &file.header;
    }
    r.lastFrame = layout.lastFrame;
    if (!add) {
        r.viewStart = 0;
        r.viewStartExact = 0;
        r.viewEnd = layout.lastFrame;
        r.viewEndExact = double(layout.lastFrame);
    }
    double top = defaultTop_, bottom = defaultBottom_;
    // Without a strip to take it from, the default range: 0 ... 0 would
    // show nothing.
    if (!fitToData && !host_.firstStripRange(&top, &bottom)) {
        top = defaultTop_;
        bottom = defaultBottom_;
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
        host_.showWarning("Unable to handle more than\n8 channels.");
        return cannotShow("its " + std::to_string(layout.channels) + " channels and the " +
                          std::to_string(shownChannels_) + " shown are more than 8");
    }
    if (!add && layout.channels > 8) {
        host_.showWarning("Unable to open files with\nmore than 8 channels");
        return FileStatus::fail(FileError::kTooManyChannels);
    }
    if (add && layout.sampleRate != shownRate_) {
        host_.showWarning("Unable to add files with\ndifferent sample rates.");
        return cannotShow("its rate of " + std::to_string(layout.sampleRate) +
                          " Hz differs from the " + std::to_string(shownRate_) + " Hz shown");
    }
    const ChannelRecord& r = state_.record;
    if (layout.format == kFormatWav && !wavReadable(layout.wav))
        return cannotShow(wavUnreadable(layout.wav));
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
    const ChannelRecord previous = state_.record;
    const FILE* previousFile = viewFile_;
    const WavInfo previousHeader = viewWavInfo_;
    const size_t kept = files_.size();
    auto fail = [&] {
        if (!add) {
            closeView();
        } else {
            state_.record = previous;
            viewFile_ = const_cast<FILE*>(previousFile);
            viewWavInfo_ = previousHeader;
            files_.resize(kept);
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
        host_.resetViews();
        // A file that is not one is refused without a word; one the disk
        // could not read is told.
        if (opened.error == FileError::kCannotRead) {
            peakFailure_ = opened;
            peakFailurePath_ = path;
            host_.showWarning(peakFailureText());
        }
        return refuse(opened);
    }
    if (formatFromName(path) < 1) return refuse(FileStatus::fail(FileError::kBadName));
    if (path.size() >= kPathField) return refuse(FileStatus::fail(FileError::kPathTooLong));
    if (!add) state_.fileState = kViewing;
    fillRecord(path, spec, layout, *file, fftSize, add, fitToData);
    files_.push_back(std::move(file));
    if (const FileStatus limits = withinLimits(layout, add); !limits.ok()) return refuse(limits);

    const double keptMax = state_.overallMax, keptMin = state_.overallMin;
    channelMax_.clear();
    channelMin_.clear();
    peakFailure_ = FileStatus{};
    peaksNotKept_ = FileStatus{};
    stopped_ = false;
    const LifeToken::Watch alive = life_.watch();
    host_.runLoadDialog();
    // The host deleted the plug-in while the dialog ran: nothing is left.
    if (alive.gone()) return false;
    // Stopped by the user: nothing shown, nothing to tell.
    if (stopped_)
        return refuse(FileStatus::fail(FileError::kCannotShow, 0, "its load was stopped"));
    // The build ran on the loader's thread; its failure is told here.
    if (!peakFailure_.ok()) {
        host_.showWarning(peakFailureText());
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
        std::memset(state_.currentPath, 0, sizeof state_.currentPath);
        setRecordPath(state_.currentPath, path);
        state_.currentSpec = spec;
    }
    return true;
}

// Hands the loaded file to the views and makes it the current one.
FileStatus FileViewer::showLoaded(bool add, bool fitToData, int window, double overlap,
                                  double keptMax, double keptMin) {
    ChannelRecord& r = state_.record;
    const bool extremes = !channelMax_.empty() && !channelMin_.empty();
    // What the loader left: the limits were checked before it ran.
    const FileStatus unread =
        FileStatus::fail(FileError::kCannotShow, 0, "the loader read no samples of it");
    if (add) {
        state_.overallMax = std::max(keptMax, state_.overallMax);
        state_.overallMin = std::min(keptMin, state_.overallMin);
        if (r.fileChannels < 1 || r.dataEnd < 1 || r.lastFrame < 1 || !extremes) return unread;
        host_.showAddedFile(r, channelMax_, channelMin_, window, overlap);
        shownChannels_ += r.fileChannels;
    } else {
        if (state_.overallMax == state_.overallMin) {
            // A constant file: a range around its value, top above bottom
            // for negative values too.
            const double v = state_.overallMax;
            state_.overallMax = v > 0 ? 1.25 * v : v < 0 ? 0.8 * v : 1;
            state_.overallMin = v > 0 ? 0.8 * v : v < 0 ? 1.25 * v : -1;
        }
        double top = 0, bottom = 0;
        if (fitToData) {
            r.ampTop = state_.overallMax;
            r.ampBottom = state_.overallMin;
        } else if (host_.firstStripRange(&top, &bottom)) {
            r.ampTop = top;
            r.ampBottom = bottom;
        }
        if (r.fileChannels < 1 || r.dataEnd < 1 || !extremes) return unread;
        host_.showOpenedFile(r, channelMax_, channelMin_, window, overlap);
        shownChannels_ = r.fileChannels;
        shownRate_ = r.sampleRate;
    }
    channelMax_.clear();
    channelMin_.clear();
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
    for (const auto& f : files_) {
        struct stat st;
        if (f.get() == owner || !f->peaks || ::fstat(::fileno(f->peaks), &st) != 0) continue;
        if (st.st_dev == candidate.st_dev && st.st_ino == candidate.st_ino) return true;
    }
    return false;
}

int FileViewer::buildPeakFile(LoadProgress* progress) {
    if (state_.fileState != kViewing) return 0;
    ChannelRecord& r = state_.record;
    ShownFile* owner = nullptr;
    for (const auto& f : files_)
        if (f->sample == r.file) owner = f.get();
    if (!owner) return 0;
    peakFailure_ = FileStatus{};
    peaksNotKept_ = FileStatus{};
    peaksReused_ = false;
    stopped_ = false;
    PeakBuilder builder(r, owner->sample, [this, owner](const std::string& path) {
        return readBySomeoneElse(path, owner);
    });
    PeakRanges ranges{std::move(channelMax_), std::move(channelMin_), state_.overallMax,
                      state_.overallMin};
    const PeakRanges given = ranges;
    bool ran = false;
    if (owner->found.state == PeakFileState::kCurrent &&
        !readBySomeoneElse(owner->found.path, owner))
        peaksReused_ = builder.reuse(owner->found, ranges);
    if (peaksReused_) {
        // The dialog learns the range it would have shown the build of.
        if (progress) progress->loadStarted(r.dataStart, r.dataEnd);
        ran = true;
    } else {
        ranges = given;
        ran = builder.build(progress, ranges);
    }
    channelMax_ = std::move(ranges.channelMax);
    channelMin_ = std::move(ranges.channelMin);
    state_.overallMax = ranges.overallMax;
    state_.overallMin = ranges.overallMin;
    if (FILE* peaks = builder.takePeaks()) {
        if (owner->peaks) std::fclose(owner->peaks);
        owner->peaks = peaks;
        r.peakFile = peaks;
        setRecordPath(r.peakPath, builder.peakPath());
        if (builder.inMemory()) {
            peaksNotKept_ = builder.notKept();
            peaksNotKeptPath_ = builder.notKeptPath();
        }
        return 1;
    }
    peakFailure_ = builder.failure();
    peakFailurePath_ = builder.failurePath();
    stopped_ = progress && progress->loadStopped();
    return ran ? 1 : 0;
}

void FileViewer::closeStreams() {
    files_.clear();
}

int FileViewer::closeView() {
    if (state_.fileState != kViewing) return 0;
    closeStreams();
    viewFile_ = nullptr;
    viewFormat_ = 0;
    viewWavInfo_ = WavInfo{};
    clearRecord(state_.record);
    channelMax_.clear();
    channelMin_.clear();
    shownChannels_ = 0;
    shownRate_ = 0;
    state_.fileState = kIdle;
    host_.resetViews();
    host_.redrawViews();
    return 1;
}

}  // namespace trw
