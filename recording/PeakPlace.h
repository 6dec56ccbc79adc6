// Where a sample file's peak file lives, and whether the one found there
// still fits the file: the rules the loader follows when it replaces a peak
// file or uses the one it finds as it is, and a read-only look at it for
// tools that only inspect.
//
// Plain functions without state; any thread may call them.
#pragma once

#include <cstdint>
#include <string>

#include "recording/FileLayout.h"

namespace trw {

// A peak file may be replaced at path: nothing there, a symbolic link (the
// rename replaces the link, never its target) or a regular file we may
// write; a folder, a FIFO or a read-only file stays as it is.
bool peakFileReplaceable(const std::string& path);
// The n-th place for one cached peak file: n = 1 is cachedPath itself,
// "x-<hash>.tpk" becomes "x-<hash>-2.tpk" and so on (used when the same
// file is shown twice, or a place cannot be replaced).
std::string peakFileVariant(const std::string& cachedPath, int n);
// The most variants of one cached peak file.
constexpr int kPeakFileVariants = 9;

// The bytes of the peak file the loader builds for a file of that layout:
// one entry (a pair per channel) for every 128 whole frames or part of
// them; 0 for a layout the loader does not read.
int64_t expectedPeakFileBytes(const FileLayout& layout);
// The loader reads the layout: WAV of 8, 16 or 32 bits, or a headerless
// format, 1 to 8 channels.
bool loaderReads(const FileLayout& layout);

enum class PeakFileState {
    kMissing,     // nothing where the peak file belongs
    kCurrent,     // there, of the size the data needs, newer than the sample file: used as it is
    kStale,       // there, but of another size, not newer, a link, or not known to fit
    kUnreadable,  // something is there that cannot be read as a peak file
    kNotKept,     // the editor shows no such file, so it keeps no peak file for it
};
// "missing", "current", "stale", "unreadable", "not kept".
const char* peakFileStateName(PeakFileState state);

struct PeakFileCheck {
    PeakFileState state = PeakFileState::kMissing;
    std::string path;      // where the peak file is, or would be built
    bool inCache = false;  // in the user's cache folder, not beside the file
    int64_t bytes = -1;    // its size; -1 when there is none
    int64_t expectedBytes = 0;
    std::string why;  // for stale and unreadable: what is wrong, a few words
    // A regular file of the size the data needs and newer than the sample
    // file, whatever else keeps it from being current.
    bool fits = false;
    // The file looked at, to tell it from one put there since.
    uint64_t device = 0, inode = 0;
    int64_t modifiedNs = 0;
};

// Where the loader would put the peak file of samplePath when it is the only
// file shown: beside it when the place there may be replaced and its folder
// takes new files, else in the user's cache folder (the first variant that
// may be replaced). Writes nothing. inCache tells which.
std::string peakFilePlace(const std::string& samplePath, bool* inCache);
// Looks at the peak file of samplePath, whose layout is given, in the place
// peakFilePlace names. Writes nothing and reads no bytes: it only opens the
// peak file to learn that it can be read. Current means the editor uses it
// as it is: a regular file of the size the data needs, modified after the
// sample file (to the nanosecond), for a file nobody else holds open (a
// recording holds its file, as every stream of the editor does), whose
// name no other sample file beside it shares, and not of a 32-bit PCM WAV
// file (whose peaks older versions built reading the samples as floats: the
// bytes cannot tell). What it cannot see is a damaged entry.
PeakFileCheck inspectPeakFile(const std::string& samplePath, const FileLayout& layout);
// The same for a peak file known to be at peakPath (inCache as given).
PeakFileCheck inspectPeakFileAt(const std::string& peakPath, bool inCache,
                                const std::string& samplePath, const FileLayout& layout);

// Waits, a few milliseconds at most, until a file written from now on gets
// a modification time later than modifiedNs (file times advance in ticks
// of a coarse clock); false when the clock did not get there.
bool waitPastFileTime(int64_t modifiedNs);
// A file's modification time in nanoseconds.
int64_t modifiedNsOf(int fd);

}  // namespace trw
