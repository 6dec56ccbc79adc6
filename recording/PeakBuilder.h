// The loader's build of a shown file's peak file: one pass over the sample
// file's data that folds it into peak entries and into every channel's range
// and the whole file's, written to a new file and renamed over its place:
// beside the sample file, else in the user's cache folder (when it cannot go
// beside it, another shown file reads it, or the disk there has no room),
// else into memory only. Nothing half-built is left. Or the use of a current
// peak file as it is, its entries giving the ranges.
//
// Owner: FileViewer, for one build. Threads: the loader's worker, while the
// modal loading dialog keeps the editor's thread away from the viewer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "recording/ChannelRecord.h"
#include "recording/PeakPlace.h"
#include "recording/SampleFormat.h"
#include "support/FileAccess.h"

namespace trw {

// The loader's reports to its progress dialog (synchronous sends), and the
// dialog's stop, which the loader tests before every chunk.
class LoadProgress {
public:
    virtual ~LoadProgress() = default;
    virtual void loadStarted(int64_t firstByte, int64_t lastByte) = 0;
    virtual void loadProgress(int64_t position) = 0;
    virtual bool loadStopped() { return false; }
};

// Bytes the loader reads at a time, into a page-aligned buffer; also the
// largest stream buffer of a shown file.
constexpr size_t kLoadReadBytes = 1 << 20;
// A read buffer for a file of this many bytes: a small file needs no more
// than itself (in whole pages, with one to spare), a large one
// kLoadReadBytes.
int64_t readBufferFor(int64_t fileBytes);
// Formats the loader reads: the WAV headers wavReadable takes and the
// headerless ones.
bool readableFormat(int format, const WavInfo& wav);

// Every channel's range and the whole file's. A build that reads the data
// sets them anew; one of a format it does not read leaves them as given.
struct PeakRanges {
    std::vector<double> channelMax;
    std::vector<double> channelMin;
    double overallMax = 0;
    double overallMin = 0;
};

class PeakBuilder {
public:
    // Tells whether another shown file reads the peak file at a path (such
    // a place is not replaced).
    using ReadElsewhere = std::function<bool(const std::string& peakPath)>;

    // The build of record's peak file from its open sample stream.
    PeakBuilder(const ChannelRecord& record, FILE* sample, ReadElsewhere readElsewhere);
    ~PeakBuilder();
    PeakBuilder(const PeakBuilder&) = delete;
    PeakBuilder& operator=(const PeakBuilder&) = delete;

    // Builds into the first place that takes the peaks, ranges fitted on
    // the way; true when some place was tried. A stopped build leaves the
    // peak file as it was and fails. After a failure the ranges' channels
    // are cleared.
    bool build(LoadProgress* progress, PeakRanges& ranges);
    // Takes the current peak file check found (see inspectPeakFile) as it
    // is, when it is still that file and still newer than the sample file:
    // the ranges come from its entries, and from the sample file's first
    // and last chunk, which must give the entries the file holds for them.
    // False, with nothing taken and the ranges' channels cleared, when it
    // does not fit; then build.
    bool reuse(const PeakFileCheck& check, PeakRanges& ranges);

    // After a build or a reuse: the peak file open for reading (null when it
    // failed), handed over to the caller, and its place (empty in memory).
    FILE* takePeaks();
    const std::string& peakPath() const { return peakPath_; }
    // The peaks live in memory only, for want of a place on disk: that
    // place's failure and path.
    bool inMemory() const { return inMemory_; }
    const FileStatus& notKept() const { return notKept_; }
    const std::string& notKeptPath() const { return notKeptPath_; }
    // Why no peak file was built (ok when one was): kCannotRead for the
    // sample file, or the peak file's failure; and the path it names.
    const FileStatus& failure() const { return failure_; }
    const std::string& failurePath() const { return failurePath_; }

private:
    enum class PeakTarget { kBeside, kCache, kMemory };
    FileStatus createPeakTarget(PeakTarget target, int* fd, std::string* tempPath,
                                std::string* finalPath) const;

    const ChannelRecord& record_;
    FILE* sample_;
    ReadElsewhere readElsewhere_;
    FILE* peaks_ = nullptr;
    std::string peakPath_;
    bool inMemory_ = false;
    FileStatus notKept_;
    std::string notKeptPath_;
    FileStatus failure_;
    std::string failurePath_;
};

}  // namespace trw
