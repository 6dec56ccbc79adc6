/*
 * Decides, before a recording starts, whether it can go to a given path. checkRecordingTarget
 * tests the name first, then what is at the path, or the folder when the path cannot be examined.
 * For an append to a file with content it passes on to checkAppendTo, which compares the existing
 * data with the recording's format. The first obstacle found is returned as a FileStatus, and a
 * default one means there was none. Nothing is created or written, so opening the file later can
 * still fail.
 */
#include "recording/RecordTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "recording/ChannelRecord.h"

namespace trw {
namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Opens for reading and leaves the file as it was. A WAV file is judged by its header, a
// headerless one by its length alone, since nothing in it tells its format.
FileStatus checkAppendTo(const std::string& path, const FileSpec& spec) {
    FileStatus status;
    FILE* f = openRegularStream(path, OpenMode::kRead, true, &status);
    if (!f) return status;
    const int64_t length = fileLength(f);
    if (spec.format == kFormatWav) {
        WavInfo info{};
        const bool read = readWavHeader(f, &info) == 1;
        std::fclose(f);
        if (!read) return FileStatus::fail(FileError::kNotWav);
        if (info.formatTag != 1 || info.bitsPerSample != 16 || info.channels != spec.channels ||
            int64_t(info.sampleRate) != spec.sampleRate) {
            // Only a plain PCM header is appended to; an extensible one
            // says so, as its data may otherwise read the same.
            const char* kind = info.formatTag == 1                ? "PCM"
                               : wavSampleTag(info) == kWavTagPcm ? "extensible PCM"
                                                                  : "non-PCM";
            char what[176];
            std::snprintf(what, sizeof what,
                          "it holds %d-bit %s data of %d channels at %u Hz, the recording is "
                          "16-bit PCM of %d channels at %d Hz",
                          int(info.bitsPerSample), kind, int(info.channels),
                          unsigned(info.sampleRate), int(spec.channels), int(spec.sampleRate));
            return FileStatus::fail(FileError::kAppendMismatch, 0, what);
        }
        // Sizes a crash or 4 GiB left untrustworthy say "to the end".
        const bool sized = info.dataSize != 0 && info.dataSize != kWavUnknownSize;
        // Added in 64 bits, as an offset plus a size near 4 GiB would not fit in 32.
        const int64_t end = int64_t(info.dataOffset) + int64_t(info.dataSize);
        // New samples go at the end of the file, so other chunks after the data would end up among
        // them. One pad byte after an odd size is allowed: data at 44 of size 101 ends at 145, so
        // a length of 146 passes and 147 is refused.
        if (sized && end < length && !(end + 1 == length && (info.dataSize & 1)))
            return FileStatus::fail(FileError::kAppendTrailing);
        return {};
    }
    std::fclose(f);
    const int64_t frame = int64_t(bytesPerSample(spec.format, nullptr)) * spec.channels;
    // A partial frame would shift the channels of all that follows: with 4-byte frames, 1002 bytes
    // leave 2 over. The test for a positive frame also guards the division.
    if (frame > 0 && length % frame != 0) {
        char what[120];
        std::snprintf(what, sizeof what, "its length is no whole number of %d-channel frames",
                      int(spec.channels));
        return FileStatus::fail(FileError::kAppendMismatch, 0, what);
    }
    return {};
}

}  // namespace

FileStatus checkRecordingTarget(const std::string& path, const FileSpec& spec, bool append) {
    // The peak file's path has to fit too, not just the recording's own.
    if (path.size() >= kPathField || peakPathFor(path).size() >= kPathField)
        return FileStatus::fail(FileError::kPathTooLong);
    if (formatFromName(path) < 1) return FileStatus::fail(FileError::kBadName);
    struct stat st;
    // A link, dangling or not, would take the recording somewhere else.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return FileStatus::fail(FileError::kNotRegular, 0, "a symbolic link");
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return FileStatus::fail(FileError::kNotRegular, 0, "a folder");
        if (!S_ISREG(st.st_mode))
            return FileStatus::fail(FileError::kNotRegular, 0,
                                    S_ISFIFO(st.st_mode) ? "a FIFO" : "a device or socket");
        if (::access(path.c_str(), W_OK) != 0)
            return FileStatus::fail(FileError::kCannotCreate, errno);
        // An empty file has no header or frames to agree with, so it passes as a new one would.
        if (append && st.st_size > 0) return checkAppendTo(path, spec);
    } else {
        // Saved at once, because the calls on the folder below may overwrite errno.
        const int missing = errno;
        const std::string folder = folderOf(path);
        struct stat dir;
        if (::stat(folder.c_str(), &dir) != 0)
            return FileStatus::fail(FileError::kCannotCreate, errno);
        if (!S_ISDIR(dir.st_mode)) return FileStatus::fail(FileError::kCannotCreate, ENOTDIR);
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            return FileStatus::fail(FileError::kCannotCreate, errno);
        // Folder troubles are reported first as the more exact cause. ENOENT in a usable folder is
        // the normal case of a new file.
        if (missing != ENOENT) return FileStatus::fail(FileError::kCannotCreate, missing);
    }
    return {};
}

}  // namespace trw
