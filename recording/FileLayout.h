// Where a sample file's data lies and what it holds, read once from the
// file itself: the one reader of a file's layout for viewing and
// appending. Also where a file's peaks go when they cannot go beside it.
//
// Plain functions without state; any thread may call them.
#pragma once

#include <cstdint>
#include <string>

#include "recording/SampleFormat.h"
#include "support/FileAccess.h"

namespace trw {

struct FileLayout {
    int32_t format = 0;  // format code 1..8
    int32_t channels = 0;
    int32_t sampleRate = 0;
    WavInfo wav{};  // the header of a WAV file; all zero otherwise
    int64_t fileLength = 0;
    int64_t dataStart = 0;   // first data byte
    int64_t dataBytes = 0;   // data bytes as far as they can be trusted
    int64_t frameBytes = 0;  // bytes of one frame of all channels
    int64_t lastFrame = 0;   // last whole frame (0 for WAV widths not read)
};

// The layout of an open file (read with pread: the offset is kept). format
// is the format code to read it as; spec gives a headerless file's channels
// and rate (1 and 44100 when missing or not above 0). Refusals: kBadName
// for a format outside 1..8, kNotWav, kBadRate (a WAV rate of 0 or one past
// an int), kBadChannels (a frame of 0 bytes), kNoData, kNoWholeFrame. More
// than 8 channels is no refusal here: the caller words that itself.
FileStatus readFileLayout(int fd, int format, const FileSpec* spec, FileLayout* layout);
// The same for a path, opened as a regular file only; the format is the
// spec's, else the name's.
FileStatus readFileLayout(const std::string& path, const FileSpec* spec, FileLayout* layout);

// Reads the header of a file of that length through fd (pread: the file's
// offset is kept), walking the chunks after fmt sequentially through one
// buffer. A chunk of odd size is followed by the next one at once; only when
// no "data" chunk is found that way is the pad byte RIFF puts after such a
// chunk skipped, where an identifier starts after it and none before. An
// extensible header's sub-format goes to subFormat.
// kNotWav for bad marks, a short fmt chunk, a chunk running past the end or
// no "data" chunk; kCannotRead when a read failed.
FileStatus readWavInfo(int fd, int64_t length, WavInfo* info);
// The bytes of a WAV file's data as far as they can be trusted: the header's
// size, or the data to the last whole frame when the size is 0, 0xFFFFFFFF
// or runs past the end (a recording cut short, or past 4 GiB).
int64_t wavDataBytes(const WavInfo& info, int64_t fileLength);

// The user's folder for peak files that cannot be written beside their
// sample file: $XDG_CACHE_HOME/trwriter, else $HOME/.cache/trwriter; empty
// when neither is set.
std::string peakCacheFolder();
// The cached peak file of a sample file: its name, a '-' and a hash of its
// absolute path, then ".tpk" (the name alone when the path would not fit a
// 262-byte field); empty when there is no cache folder or it cannot fit.
std::string cachedPeakPath(const std::string& samplePath);

}  // namespace trw
