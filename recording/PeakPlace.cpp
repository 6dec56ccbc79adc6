/*
 * Chooses the path of a sample file's peak file and judges whether the file found there still
 * fits. inspectPeakFile gets the path from peakFilePlace and hands it to inspectPeakFileAt, which
 * compares size, dates, neighbouring names and open handles and reports a PeakFileCheck. Sizes are
 * worked out from the FileLayout, not from the peak file's contents. Modification times are
 * compared as whole nanoseconds, and waitPastFileTime lets a writer wait until its file will count
 * as newer. No state is kept between calls, so a verdict holds just for the moment it was taken.
 */
#include "recording/PeakPlace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "recording/ChannelRecord.h"
#include "recording/SampleFormat.h"
#include "support/FileAccess.h"
#include "support/FileLock.h"

namespace trw {
namespace {

int64_t modifiedNs(const struct stat& st) {
    // The seconds are widened before the multiplication so the product is formed in 64 bits: 2 s
    // and 5 ns give 2000000005.
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The folder a new file beside path goes into.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // A slash at position 0 means the root folder, for which substr would give an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Another sample file beside samplePath whose peak file has the same name
// (take.wav and take.raw share take.tpk); its name, or empty.
std::string namesakeOf(const std::string& samplePath) {
    const int dot = extensionPosition(samplePath);
    if (dot < 1) return {};
    // The stem keeps its dot, so "take.wav" gives "take." and the extensions below are added
    // without one.
    const std::string stem = samplePath.substr(0, size_t(dot) + 1);
    struct stat own;
    if (::stat(samplePath.c_str(), &own) != 0) return {};
    for (const char* ext : {"wav", "raw", "sq", "i08", "i16", "i32", "f32", "f64"}) {
        std::string upper = ext;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& name : {stem + ext, stem + upper}) {
            struct stat st;
            if (::stat(name.c_str(), &st) != 0) continue;
            // The same device and inode mean the sample file itself, met under its own name,
            // through a link, or in other case on a file system that ignores case. It must not
            // count as its own rival.
            if (st.st_dev == own.st_dev && st.st_ino == own.st_ino) continue;
            const size_t slash = name.rfind('/');
            return slash == std::string::npos ? name : name.substr(slash + 1);
        }
    }
    return {};
}

}  // namespace

bool peakFileReplaceable(const std::string& path) {
    if (path.size() >= kPathField) return false;
    struct stat st;
    // lstat judges a link itself, not its target. An error other than ENOENT, such as a folder
    // that may not be searched, leaves it unknown what is there, so the answer is no.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return true;
    return S_ISREG(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

std::string peakFileVariant(const std::string& cachedPath, int n) {
    if (n <= 1) return cachedPath;
    // The last four characters are cut on the understanding that cachedPath ends in ".tpk".
    return cachedPath.substr(0, cachedPath.size() - 4) + "-" + std::to_string(n) + ".tpk";
}

bool loaderReads(const FileLayout& layout) {
    // Refusing a frame size of zero here is what lets expectedPeakFileBytes divide by it.
    if (layout.channels < 1 || layout.channels > kMaxChannels || layout.frameBytes <= 0)
        return false;
    if (layout.format == kFormatWav) return wavReadable(layout.wav);
    return layout.format >= kFormatRaw && layout.format <= kFormatF64;
}

int64_t expectedPeakFileBytes(const FileLayout& layout) {
    if (!loaderReads(layout)) return 0;
    const int64_t frames = layout.dataBytes / layout.frameBytes;
    // Rounds up, so a last partial block gets its own entry. With 128 frames to an entry, 1030
    // data bytes in 4-byte frames are 257 whole frames, 3 entries and 3 * 2 * 4 = 24 bytes; the 2
    // odd bytes are dropped.
    const int64_t entries = (frames + kPeakFramesPerEntry - 1) / kPeakFramesPerEntry;
    return entries * 2 * layout.frameBytes;
}

const char* peakFileStateName(PeakFileState state) {
    switch (state) {
        case PeakFileState::kMissing:
            return "missing";
        case PeakFileState::kCurrent:
            return "current";
        case PeakFileState::kStale:
            return "stale";
        case PeakFileState::kUnreadable:
            return "unreadable";
        case PeakFileState::kNotKept:
            return "not kept";
    }
    return "unknown";
}

std::string peakFilePlace(const std::string& samplePath, bool* inCache) {
    const std::string beside = peakPathFor(samplePath);
    if (inCache) *inCache = false;
    // The folder is tested as well as the file, because a rename into place needs write and search
    // rights on the folder.
    if (peakFileReplaceable(beside) && ::access(folderOf(beside).c_str(), W_OK | X_OK) == 0)
        return beside;
    const std::string cached = cachedPeakPath(samplePath);
    if (cached.empty()) return beside;
    if (inCache) *inCache = true;
    std::string place = cached;
    // Starts at 2 because place already holds variant 1. If the first eight are refused, the ninth
    // is returned without a test.
    for (int n = 2; n <= kPeakFileVariants && !peakFileReplaceable(place); ++n)
        place = peakFileVariant(cached, n);
    return place;
}

PeakFileCheck inspectPeakFile(const std::string& samplePath, const FileLayout& layout) {
    bool inCache = false;
    const std::string place = peakFilePlace(samplePath, &inCache);
    return inspectPeakFileAt(place, inCache, samplePath, layout);
}

PeakFileCheck inspectPeakFileAt(const std::string& peakPath, bool inCache,
                                const std::string& samplePath, const FileLayout& layout) {
    PeakFileCheck check;
    check.path = peakPath;
    check.inCache = inCache;
    check.expectedBytes = expectedPeakFileBytes(layout);
    // Must come before the size comparison: such a layout expects 0 bytes, which an empty peak
    // file would match.
    if (!loaderReads(layout)) {
        check.state = PeakFileState::kNotKept;
        return check;
    }
    struct stat st;
    if (::lstat(check.path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            check.state = PeakFileState::kMissing;
        } else {
            check.state = PeakFileState::kUnreadable;
            check.why = std::strerror(errno);
        }
        return check;
    }
    if (S_ISLNK(st.st_mode)) {
        // The loader never reads a peak file through a link: it replaces it.
        check.state = PeakFileState::kStale;
        check.why = "a symbolic link, which the editor replaces";
        return check;
    }
    if (!S_ISREG(st.st_mode)) {
        check.state = PeakFileState::kUnreadable;
        check.why = "not a regular file";
        return check;
    }
    FileStatus status;
    const int fd = openRegular(check.path, OpenMode::kRead, true, &status);
    if (fd < 0) {
        check.state = PeakFileState::kUnreadable;
        check.why = status.sysError ? std::strerror(status.sysError) : "it cannot be opened";
        return check;
    }
    // Size, identity and time are taken from the descriptor, so they describe the file that was
    // really opened even if the name was given to another one after lstat.
    struct stat opened;
    const bool known = ::fstat(fd, &opened) == 0;
    ::close(fd);
    if (!known) {
        check.state = PeakFileState::kUnreadable;
        check.why = std::strerror(errno);
        return check;
    }
    check.bytes = int64_t(opened.st_size);
    check.device = uint64_t(opened.st_dev);
    check.inode = uint64_t(opened.st_ino);
    check.modifiedNs = modifiedNs(opened);
    struct stat sample;
    if (check.bytes != check.expectedBytes) {
        check.state = PeakFileState::kStale;
        check.why = std::to_string(check.bytes) + " bytes where the data needs " +
                    std::to_string(check.expectedBytes);
        return check;
    }
    // stat follows links here, unlike the lstat above, so a sample file reached through a link is
    // dated by its target.
    if (::stat(samplePath.c_str(), &sample) != 0) {
        check.state = PeakFileState::kStale;
        check.why = std::string("the sample file's date cannot be read: ") + std::strerror(errno);
        return check;
    }
    // Both written in one tick of the file clock: which came last is unknown.
    if (modifiedNs(opened) <= modifiedNs(sample)) {
        check.state = PeakFileState::kStale;
        check.why = modifiedNs(opened) < modifiedNs(sample) ? "older than the sample file"
                                                            : "of the same date as the sample file";
        return check;
    }
    // Size and date are right from here on. The state is set to stale first and raised to current
    // at the very end, so each early return below needs to give just its reason.
    check.fits = true;
    check.state = PeakFileState::kStale;
    if (layout.format == kFormatWav && readTypeOf(layout.format, &layout.wav) == SampleType::I32) {
        check.why = "of a 32-bit PCM file, whose peaks older versions built as floats";
        return check;
    }
    // A peak name beside the file drops the extension, so two sample files may both lay claim to
    // it; a place in the cache skips this test.
    if (!inCache) {
        if (const std::string other = namesakeOf(samplePath); !other.empty()) {
            check.why = other + " beside the file shares its name";
            return check;
        }
    }
    if (!canOpenExclusive(samplePath)) {
        check.why = "the sample file is held open: being recorded or shown elsewhere";
        return check;
    }
    check.state = PeakFileState::kCurrent;
    return check;
}

bool waitPastFileTime(int64_t modifiedNs) {
    // Up to 51 looks at the clock with pauses of 1 ms. The coarse clock is read because file times
    // advance with it, and a finer one could pass modifiedNs before they do.
    for (int waited = 0; waited <= 50; ++waited) {
        struct timespec now;
        if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
        // Strictly later, as inspectPeakFileAt treats an equal date as stale.
        if (int64_t(now.tv_sec) * 1000000000 + now.tv_nsec > modifiedNs) return true;
        const struct timespec pause { 0, 1000000 };
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

int64_t modifiedNsOf(int fd) {
    struct stat st;
    // A failed fstat gives 0, which waitPastFileTime takes as long past.
    return ::fstat(fd, &st) == 0 ? modifiedNs(st) : 0;
}

}  // namespace trw
