// The decode cache: files the viewer cannot read in place but libsndfile
// decodes (FLAC, Ogg, MP3, AIFF, W64, RF64, CAF, ...) are decoded once into
// a headerless file of a type the viewer reads, with its peak file beside
// it, in $XDG_CACHE_HOME/trwriter/decoded (else ~/.cache/trwriter/decoded).
// An entry is named after a hash of the source's absolute path and carries
// a small description (".src") of the source's size and modification time
// it was decoded from: a changed source makes it stale, and the next open
// decodes it again over it. The folder's size is held under a limit (a
// setting in $XDG_CONFIG_HOME/trwriter/cache.conf, 4 GiB by default) by
// removing the least recently opened entries, never one that a viewer holds
// (every shown file holds a shared lock on its stream; the cache removes an
// entry only under an exclusive lock, in any process).
//
// Plain functions without state; any thread may call them. decode runs on
// the loader's worker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording/PeakBuilder.h"
#include "recording/SampleFormat.h"
#include "support/FileAccess.h"

namespace trw {

// A source as libsndfile opens it.
struct DecodeSource {
    std::string path;  // absolute, links resolved: the entry's key
    int64_t size = 0;  // bytes, as the source was looked at
    int64_t modifiedNs = 0;
    int channels = 0;
    int sampleRate = 0;
    int64_t frames = 0;   // as libsndfile reports them (the decode counts its own)
    int sfFormat = 0;     // libsndfile's SF_FORMAT word
    int cacheFormat = 0;  // the headerless format code the decode writes
};

enum class CacheState { kNone, kCurrent, kStale };
// "none", "current", "stale".
const char* cacheStateName(CacheState state);

struct CacheEntry {
    std::string dataPath;  // the decoded samples
    std::string peakPath;  // their peak file
    std::string metaPath;  // the description of the source
    CacheState state = CacheState::kNone;
    // From the description (0 / empty without one).
    std::string source;
    int64_t sourceSize = 0;
    int64_t sourceModifiedNs = 0;
    int channels = 0;
    int sampleRate = 0;
    int64_t frames = 0;
    int format = 0;
    // Bytes of the entry's files, its last open, and whether a viewer holds it.
    int64_t bytes = 0;
    int64_t openedNs = 0;
    bool inUse = false;
};

// The folder of decoded files ("" without XDG_CACHE_HOME or HOME).
std::string decodeCacheFolder();
// Makes the folder when missing (each new level 0700) and checks that it
// and its parent are ours: folders (not links), owned by this user, that
// nobody else may write to.
FileStatus ensureDecodeCacheFolder(const std::string& folder);

// The size limit in bytes: the setting, else 4 GiB.
constexpr int64_t kDefaultCacheLimit = int64_t(4) << 30;
int64_t decodeCacheLimit();
FileStatus setDecodeCacheLimit(int64_t bytes);
// The settings file that holds the limit.
std::string decodeCacheSettingsPath();
// "4G", "512M", "100k", "12345": bytes; false for anything else.
bool parseByteSize(const std::string& text, int64_t* bytes);

// Opens path with libsndfile and checks what it reports; false with
// libsndfile's own reason (or the limit it breaks) in *why.
bool probeDecodeSource(const std::string& path, DecodeSource* source, std::string* why);
// The headerless format a source of that libsndfile format decodes into:
// 16-bit for sources of up to 16 bits, 32-bit integer for wider integers,
// 32-bit float for floats and lossy codecs, 64-bit float for doubles.
int cacheFormatFor(int sfFormat);

// The extensions of the files libsndfile knows (lower case, without the
// dot, sorted, each once), and a few common names of the same types.
std::vector<std::string> decodableExtensions();

// The entry of a source and its state (current: the description names this
// path, size and time, and the data holds its frames).
CacheEntry lookupDecoded(const DecodeSource& source);
// Marks an entry as opened now (the eviction order).
void touchDecoded(const CacheEntry& entry);

// Decodes source into its entry, in blocks, folding the peak file in the
// same pass: written to temporary names and renamed when whole. A stop
// (progress->loadStopped) or a failure leaves no file of the entry, the
// stale one it replaced included. Returns ok, or the failure; *stopped
// tells a stop.
FileStatus decodeToCache(const DecodeSource& source, LoadProgress* progress, CacheEntry* entry,
                         bool* stopped, std::string* failedPath);

// Why decodeToCache failed, in words after "PATH cannot be decoded: ":
// libsndfile's own reason for the source, else what failed at failedPath.
std::string decodeFailureReason(const DecodeSource& source, const FileStatus& status,
                                const std::string& failedPath);

// Every entry of the folder, least recently opened first.
std::vector<CacheEntry> listDecoded();
// Removes the least recently opened entries until the folder holds no more
// than limit bytes; never one in use, nor the one whose data is at keep.
// Returns the number removed.
int evictDecoded(int64_t limit, const std::string& keep);
// Removes every entry not in use; *kept counts those in use.
int clearDecoded(int* kept);

}  // namespace trw
