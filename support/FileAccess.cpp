/*
 * Opens, creates, replaces and measures files through POSIX calls, and words the failures.
 * openRegular does the checking for both kinds of open, and openRegularStream only wraps its
 * descriptor in a stdio stream. createTemporaryBeside and replaceFile form a pair: the caller
 * writes the temporary file in between, then renames it into place. Failures travel as a
 * FileStatus, which describeFileStatus turns into a line of text.
 */
#include "support/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace trw {

std::string describeFileStatus(const FileStatus& s, std::string_view path) {
    const std::string p(path);
    const std::string why = s.sysError ? std::strerror(s.sysError) : std::string();
    // Joins whichever reasons exist: the system's text follows a colon and the detail a comma, or
    // the detail takes the colon when there is no system error.
    auto with = [&](const char* what) {
        std::string line = std::string(what) + " " + p;
        if (!why.empty()) line += ": " + why;
        if (!s.detail.empty()) line += (why.empty() ? ": " : ", ") + s.detail;
        return line;
    };
    switch (s.error) {
        case FileError::kNone:
            return p + ": no error";
        case FileError::kCannotOpen:
            return with("cannot open");
        case FileError::kCannotCreate:
            return with("cannot create");
        case FileError::kNotRegular:
            return p + " is not a regular file" + (s.detail.empty() ? "" : " (" + s.detail + ")");
        case FileError::kCannotWrite:
            return with("cannot write");
        case FileError::kCannotRead:
            return with("cannot read");
        case FileError::kNotWav:
            return p + " is not a readable WAV file" + (s.detail.empty() ? "" : ": " + s.detail);
        case FileError::kNoData:
            return p + " holds no sample data";
        case FileError::kNoWholeFrame:
            return p + " holds no whole frame" + (s.detail.empty() ? "" : " (" + s.detail + ")");
        case FileError::kBadRate:
            return p + " has no usable sample rate" +
                   (s.detail.empty() ? "" : " (" + s.detail + ")");
        case FileError::kBadChannels:
            return p + " has no usable channel count" +
                   (s.detail.empty() ? "" : " (" + s.detail + ")");
        case FileError::kTooManyChannels:
            return p + " has more than 8 channels";
        case FileError::kAppendMismatch:
            return "cannot append to " + p + (s.detail.empty() ? "" : ": " + s.detail);
        case FileError::kAppendTrailing:
            return "cannot append to " + p + ": its \"data\" chunk is not the last one";
        case FileError::kPathTooLong:
            return p + ": the path is too long (261 characters at most)";
        case FileError::kBadName:
            return p + ": the extension must be one of .wav .raw .sq .i08 .i16 .i32 .f32 .f64";
        case FileError::kCannotShow:
            return p + " cannot be shown" + (s.detail.empty() ? "" : ": " + s.detail);
    }
    // Reached only by a value outside the enumerators, since every one of them returns above.
    return p + ": unknown error";
}

int openRegular(const std::string& path, OpenMode mode, bool noFollow, FileStatus* status) {
    FileStatus local;
    // With a null status the outcome goes to a local, so the code below can assign without
    // testing.
    FileStatus& st = status ? *status : local;
    st = FileStatus{};
    // Without O_NONBLOCK, opening a FIFO for reading would wait here until a writer came.
    int flags = O_CLOEXEC | O_NONBLOCK;
    bool writing = true;
    switch (mode) {
        case OpenMode::kRead:
            flags |= O_RDONLY;
            writing = false;
            break;
        case OpenMode::kUpdate:
            flags |= O_RDWR;
            break;
        case OpenMode::kWrite:
        case OpenMode::kTruncate:
            flags |= O_WRONLY | O_CREAT;
            break;
    }
    if (noFollow) flags |= O_NOFOLLOW;
    const FileError failed = writing ? FileError::kCannotCreate : FileError::kCannotOpen;
    // A folder cannot be opened for writing at all; say what it is.
    struct stat before;
    // This look only improves the message; when it fails, the open below reports the reason. With
    // noFollow, lstat sees the link itself, so a link to a folder is refused as a link.
    const int looked = noFollow ? ::lstat(path.c_str(), &before) : ::stat(path.c_str(), &before);
    if (looked == 0 && S_ISDIR(before.st_mode)) {
        st = FileStatus::fail(FileError::kNotRegular, 0, "a folder");
        return -1;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        const int e = errno;
        // O_NONBLOCK on a FIFO without a reader gives ENXIO: it is no file.
        if (e == ENXIO) {
            st = FileStatus::fail(FileError::kNotRegular, 0, "a FIFO");
            return -1;
        }
        st = FileStatus::fail(failed, e,
                              e == ELOOP && noFollow ? "a symbolic link is never followed" : "");
        return -1;
    }
    struct stat info;
    // Checks the descriptor, not the path, so the answer holds for the file actually opened even
    // if the name was changed after the look above.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool fifo = S_ISFIFO(info.st_mode);
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        st = FileStatus::fail(FileError::kNotRegular, 0,
                              folder ? "a folder"
                              : fifo ? "a FIFO"
                                     : "a device or socket");
        return -1;
    }
    // Back to blocking reads and writes for a regular file.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    // Emptying waits until the file is known to be regular, which O_TRUNC in the open flags would
    // not allow. A file already empty needs no call.
    if (mode == OpenMode::kTruncate && info.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        // Saved before close, which may overwrite errno.
        const int e = errno;
        ::close(fd);
        st = FileStatus::fail(FileError::kCannotWrite, e);
        return -1;
    }
    return fd;
}

FILE* openRegularStream(const std::string& path, OpenMode mode, bool noFollow, FileStatus* status) {
    const int fd = openRegular(path, mode, noFollow, status);
    if (fd < 0) return nullptr;
    // kWrite shares "wb" with kTruncate, yet keeps the contents: fdopen, unlike fopen, does not
    // truncate, so emptying is left to openRegular.
    const char* m = mode == OpenMode::kRead ? "rb" : mode == OpenMode::kUpdate ? "r+b" : "wb";
    FILE* f = ::fdopen(fd, m);
    // A failed fdopen leaves the descriptor with this function, so it is closed here; after
    // success, fclose on the stream closes it.
    if (!f) {
        const int e = errno;
        ::close(fd);
        if (status) *status = FileStatus::fail(FileError::kCannotOpen, e);
    }
    return f;
}

int createTemporaryBeside(const std::string& finalPath, std::string* tempPath, FileStatus* status) {
    FileStatus local;
    FileStatus& st = status ? *status : local;
    st = FileStatus{};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    // Starting at EEXIST lets the loop begin, and only a name already taken leads to another try.
    // Any other error ends it at once, and a hundred collisions report EEXIST.
    int e = EEXIST;
    for (int attempt = 0; attempt < 100 && e == EEXIST; ++attempt) {
        std::string name = finalPath + ".";
        // The array's size counts its terminating zero, so one is taken off to pick among the 36
        // characters only.
        for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        name += ".tmp";
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (tempPath) *tempPath = name;
            return fd;
        }
        e = errno;
    }
    st = FileStatus::fail(FileError::kCannotCreate, e);
    return -1;
}

// The rename swaps the name in one step, so a reader opening finalPath finds the old file or the
// new one, never a half-written one. On failure the temporary file stays, and removing it is up to
// the caller.
FileStatus replaceFile(const std::string& tempPath, const std::string& finalPath) {
    if (::rename(tempPath.c_str(), finalPath.c_str()) != 0)
        return FileStatus::fail(FileError::kCannotWrite, errno);
    return {};
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t fileLength(int fd) {
    struct stat st;
    // A failure gives 0, which a caller cannot tell from an empty file.
    if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
    return int64_t(st.st_size);
}

// Bytes still in the stream's own buffer are not counted, so flush a stream being written before
// asking.
int64_t fileLength(FILE* f) {
    return f ? fileLength(::fileno(f)) : 0;
}

}  // namespace trw
