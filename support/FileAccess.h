// Safe access to the files the plug-in reads and writes: only regular files
// are opened (a FIFO or a folder under a sample name never blocks or opens),
// peak files are never written through a symbolic link, and every refusal
// says what failed in words the editor and trhost both show.
//
// Plain functions without state; any thread may call them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace trw {

// What went wrong with a file; kNone when nothing did.
enum class FileError : int {
    kNone = 0,
    kCannotOpen,       // open for reading failed (sysError tells why)
    kCannotCreate,     // create or open for writing failed (sysError)
    kNotRegular,       // a folder, a FIFO, a device: never opened
    kCannotWrite,      // a write, a flush or a rename failed (sysError)
    kCannotRead,       // a read failed (sysError; detail tells where)
    kNotWav,           // no RIFF/WAVE marks, or a header that runs past the end
    kNoData,           // no sample data at all
    kNoWholeFrame,     // data shorter than one frame
    kBadRate,          // a sample rate of 0 or one that does not fit an int
    kBadChannels,      // no channels, or a frame size of 0
    kTooManyChannels,  // more than 8 channels
    kAppendMismatch,   // appending would mix formats (detail names them)
    kAppendTrailing,   // the "data" chunk is not the last one
    kPathTooLong,      // more than 261 characters
    kBadName,          // no extension or none of the eight
    kCannotShow,       // a file the views cannot show (detail says why)
};

struct FileStatus {
    FileError error = FileError::kNone;
    int sysError = 0;    // errno where the system said why
    std::string detail;  // a few more words where the error needs them
    bool ok() const { return error == FileError::kNone; }
    static FileStatus fail(FileError e, int sys = 0, std::string more = {}) {
        return FileStatus{e, sys, std::move(more)};
    }
};

// One line naming the file and the reason, e.g.
// "cannot create /x/y.wav: No such file or directory".
std::string describeFileStatus(const FileStatus& status, std::string_view path);

// How openRegular opens a file.
enum class OpenMode {
    kRead,      // read only; the file must exist
    kUpdate,    // read and write; the file must exist
    kWrite,     // write only, created when missing, kept as it is
    kTruncate,  // write only, created when missing, emptied
};

// Opens path only when it is (or becomes) a regular file. Opened without
// blocking, checked with fstat, then switched back to blocking; a FIFO or a
// folder gives kNotRegular. noFollow refuses a symbolic link as the last
// component (ELOOP, reported as kCannotCreate / kCannotOpen). Returns the
// descriptor (close-on-exec) or -1 with status filled.
int openRegular(const std::string& path, OpenMode mode, bool noFollow, FileStatus* status);
// The same as a stdio stream ("rb", "r+b", "wb" behaviour by mode).
FILE* openRegularStream(const std::string& path, OpenMode mode, bool noFollow, FileStatus* status);

// Creates a new empty file beside finalPath for a file that replaces it
// whole: "<finalPath>.<random>.tmp", opened write-only with O_EXCL and
// O_NOFOLLOW (an existing name, a symbolic link among them, is never
// reused or followed), mode 0666 less the umask. Returns the descriptor
// (close-on-exec) and its path, or -1 with status filled (kCannotCreate).
int createTemporaryBeside(const std::string& finalPath, std::string* tempPath, FileStatus* status);
// Renames tempPath over finalPath: a symbolic link in its place is replaced,
// never followed. kCannotWrite with errno when it fails.
FileStatus replaceFile(const std::string& tempPath, const std::string& finalPath);

// True when path names a regular file (symbolic links followed).
bool isRegularFile(const std::string& path);
// Length of an open stream's file; 0 when unknown.
int64_t fileLength(FILE* f);
int64_t fileLength(int fd);

}  // namespace trw
