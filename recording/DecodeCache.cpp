/*
 * Keeps decoded copies of audio files on disk, each as raw samples, a peak file and a small text
 * description, so that a source needs decoding only when it or its copy has changed. A probe
 * yields the source's size, time and format; the lookup compares these with the stored
 * description, and a decode replaces whatever does not match. The decoding thread hands blocks to
 * writer threads through a bounded pool, and the description is written last, since an entry
 * without it counts as stale. Eviction works through the entries by last use and leaves those a
 * viewer has locked.
 */
#include "recording/DecodeCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "recording/FileLayout.h"
#include "recording/PeakFold.h"
#include "support/FileRead.h"
#include "support/Trace.h"

namespace trw {
namespace {

// Frames decoded at a time: whole peak entries, so that every block but the
// last folds into whole entries.
constexpr int kBlockFrames = 256 * kPeakFramesPerEntry;
// Threads that write the decoded blocks (the copy into the page cache costs
// about half of what the decode does), and blocks on their way to them.
constexpr int kWriters = 2;
// One block being filled, one in each writer's hands and two waiting make five. The fixed number
// bounds the memory: a decoder faster than the disk waits in take().
constexpr int kBlocksInFlight = kWriters + 3;
// The longest description a reader takes.
constexpr int64_t kMaxMetaBytes = 16 * 1024;
// First line of a description. readMeta refuses a file that starts otherwise, so changing this
// text turns the entries already on disk stale.
constexpr const char* kMetaMagic = "trwriter-decoded 1";

// Seconds and nanoseconds in one number, so times compare exactly: 2 s and 5 ns give 2000000005.
int64_t timeNs(const struct timespec& t) {
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Turns a path into the number that names its files on disk. Changing a constant here would make
// lookupDecoded miss the entries already stored, while listDecoded would still find and count
// them. Unsigned arithmetic wraps, so a long path is no problem.
uint64_t fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (const unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Null for a format the cache does not store. readMeta uses that to refuse a description; entryAt
// appends the result to a string and so must be given one of the four formats.
const char* extensionOf(int format) {
    switch (format) {
        case kFormatI16:
            return ".i16";
        case kFormatI32:
            return ".i32";
        case kFormatF32:
            return ".f32";
        case kFormatF64:
            return ".f64";
        default:
            return nullptr;
    }
}
// The lookup, the listing and the cleanup before a decode go through this list to find data left
// in another format. A format added to extensionOf belongs here too, or its files would be
// overlooked.
constexpr int kDataFormats[] = {kFormatI16, kFormatI32, kFormatF32, kFormatF64};

int sampleBytesOf(int format) {
    return format == kFormatI16 ? 2 : format == kFormatF64 ? 8 : 4;
}

// One line: libsndfile's reasons may hold line breaks.
std::string oneLine(const char* text) {
    std::string s = text ? text : "unknown error";
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The folder's own checks: a folder, not a link, ours, closed to others.
FileStatus checkOwnFolder(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return FileStatus::fail(FileError::kCannotOpen, errno);
    auto notOurs = [](const char* why) {
        return FileStatus::fail(FileError::kCannotCreate, 0, why);
    };
    if (S_ISLNK(st.st_mode)) return notOurs("a symbolic link stands where the folder belongs");
    if (!S_ISDIR(st.st_mode)) return notOurs("it is not a folder");
    if (st.st_uid != ::geteuid()) return notOurs("the folder belongs to another user");
    // Only the write bits count: a folder of mode 0755 passes, one of mode 0775 is refused.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return notOurs("others may write to the folder");
    return {};
}

// Creates missing parents first: for /a/b/c with only /a there, the calls make /a/b and then
// /a/b/c. Whatever already stands at the path counts as success, even a plain file, so a caller
// that needs a folder of its own must check it afterwards. EEXIST is accepted because another
// process may create the same folder between the lstat and the mkdir.
FileStatus makeFolder(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return {};
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (const FileStatus up = makeFolder(path.substr(0, slash)); !up.ok()) return up;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return FileStatus::fail(FileError::kCannotCreate, errno);
    return {};
}

// A relative value is ignored, since it would depend on the host's working directory.
// XDG_CONFIG_HOME=/x gives /x/trwriter; empty means that neither variable can be used.
std::string configFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/trwriter";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/trwriter";
    return {};
}

// A whole small file, at most limit bytes; false when it is not one.
bool readSmallFile(const std::string& path, int64_t limit, std::string* text) {
    const int fd = openRegular(path, OpenMode::kRead, true, nullptr);
    if (fd < 0) return false;
    const int64_t length = fileLength(fd);
    bool ok = length >= 0 && length <= limit;
    // The size is checked before the string is sized, so a huge file costs no memory. A read that
    // ends early, as when the file shrinks meanwhile, counts as failure; text may then already be
    // overwritten.
    if (ok) {
        text->assign(size_t(length), '\0');
        const ReadResult r = readFully(fd, text->data(), length, 0);
        ok = !r.failed() && r.bytes == length;
    }
    ::close(fd);
    return ok;
}

// Writes text to a new file renamed over path.
FileStatus writeWholeFile(const std::string& path, const std::string& text) {
    // The text goes to a temporary file in the same folder, and only a complete one takes the
    // final name, so a reader meets the old text or the new one but no half of either. A failure
    // at any step removes the temporary file and leaves path as it was.
    std::string temp;
    FileStatus status;
    const int fd = createTemporaryBeside(path, &temp, &status);
    if (fd < 0) return status;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t put = ::write(fd, p, left);
        if (put < 0 && errno == EINTR) continue;
        // A write that takes nothing is treated as an I/O error; looping on it might not end.
        if (put <= 0) {
            status = FileStatus::fail(FileError::kCannotWrite, put < 0 ? errno : EIO);
            break;
        }
        p += put;
        left -= size_t(put);
    }
    // Some file systems report a failed write only at close, so its result decides whether the
    // file may replace the old one.
    if (::close(fd) != 0 && status.ok()) status = FileStatus::fail(FileError::kCannotWrite, errno);
    if (status.ok()) status = replaceFile(temp, path);
    if (!status.ok()) ::unlink(temp.c_str());
    return status;
}

// What a description file says about its source. The numbers may be partly filled when parsing
// fails, so they mean something only while valid is true.
struct Meta {
    bool valid = false;
    std::string source;
    int64_t size = 0, modifiedNs = 0, frames = 0;
    int channels = 0, sampleRate = 0, format = 0;
};

// Accepts "key number" with nothing after the number: "size 1200" with key "size" gives 1200,
// while "size 1200x" and "size " are refused. errno is cleared first because strtoll reports
// overflow only through it. On failure out keeps its value.
bool readNumber(const std::string& line, const char* key, int64_t lo, int64_t hi, int64_t* out) {
    const size_t n = std::strlen(key);
    if (line.compare(0, n, key) != 0 || line.size() <= n + 1 || line[n] != ' ') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(line.c_str() + n + 1, &end, 10);
    if (errno != 0 || !end || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

Meta readMeta(const std::string& path) {
    Meta m;
    std::string text;
    if (!readSmallFile(path, kMaxMetaBytes, &text)) return m;
    std::vector<std::string> lines;
    size_t at = 0;
    for (int i = 0; i < 7 && at <= text.size(); ++i) {
        const size_t nl = text.find('\n', at);
        if (nl == std::string::npos) return m;
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    if (lines.size() != 7 || lines[0] != kMetaMagic) return m;
    const std::string rest = text.substr(at);
    // The path comes last and is taken as the whole remainder, so it may itself hold line breaks.
    // The shortest valid remainder is 9 bytes: "source " (7), one character and the closing line
    // break.
    if (rest.compare(0, 7, "source ") != 0 || rest.size() < 9 || rest.back() != '\n') return m;
    int64_t channels = 0, rate = 0, format = 0;
    if (!readNumber(lines[1], "size", 0, INT64_MAX, &m.size) ||
        !readNumber(lines[2], "modified", INT64_MIN, INT64_MAX, &m.modifiedNs) ||
        !readNumber(lines[3], "channels", 1, kMaxChannels, &channels) ||
        !readNumber(lines[4], "rate", 1, INT32_MAX, &rate) ||
        !readNumber(lines[5], "frames", 1, INT64_MAX / 64, &m.frames) ||
        !readNumber(lines[6], "format", kFormatRaw, kFormatF64, &format) ||
        !extensionOf(int(format)))
        return m;
    // Cuts the 7 bytes of "source " and the final line break: "source /a" with its line break is
    // 10 bytes, and substr(7, 2) gives "/a".
    m.source = rest.substr(7, rest.size() - 8);
    m.channels = int(channels);
    m.sampleRate = int(rate);
    m.format = int(format);
    m.valid = true;
    return m;
}

std::string metaText(const DecodeSource& s, int64_t frames) {
    // The buffer holds only the short lines of numbers. The path is appended to the string outside
    // it, so its length cannot cut the text short.
    char head[512];
    std::snprintf(head, sizeof head,
                  "%s\nsize %lld\nmodified %lld\nchannels %d\nrate %d\nframes %lld\nformat %d\n",
                  kMetaMagic, static_cast<long long>(s.size), static_cast<long long>(s.modifiedNs),
                  s.channels, s.sampleRate, static_cast<long long>(frames), s.cacheFormat);
    return std::string(head) + "source " + s.path + "\n";
}

// The entry's stem: the folder and the hash of the source's path.
std::string stemFor(const std::string& folder, const std::string& source) {
    // Zero-padded to exactly 16 digits, which listDecoded relies on when it recognises names. Two
    // paths with the same hash would share a stem; the path stored in the description tells them
    // apart.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(source)));
    return folder + "/" + hash;
}

// Only composes names and touches nothing on disk. The three files of an entry share the stem, so
// the data file's format shows in its extension alone.
CacheEntry entryAt(const std::string& stem, int format) {
    CacheEntry e;
    e.dataPath = stem + extensionOf(format);
    e.peakPath = stem + ".tpk";
    e.metaPath = stem + ".src";
    e.format = format;
    return e;
}

// Returns -1 for a missing file, a link or a folder, which keeps "absent" apart from an empty
// file's 0. modifiedNs is left alone in those cases.
int64_t regularSize(const std::string& path, int64_t* modifiedNs = nullptr) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (modifiedNs) *modifiedNs = timeNs(st.st_mtim);
    return int64_t(st.st_size);
}

// Whether a viewer (of any process) holds the file: its shared lock.
bool heldByViewer(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a pipe of that name, and O_NOFOLLOW refuses a
    // link. Closing the descriptor drops the trial lock at once, so the answer can be out of date
    // by the time it is used; removeEntry therefore takes the lock itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Removes the entry's files under an exclusive lock on its data; false when
// a viewer holds it.
bool removeEntry(const CacheEntry& e) {
    // Stays -1 when the entry has no data file or it cannot be opened. There is then nothing to
    // lock, and the description and peak file are removed all the same.
    int fd = -1;
    if (!e.dataPath.empty()) {
        fd = ::open(e.dataPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
    }
    if (fd >= 0) {
        struct stat held, named;
        // Only the file locked: a new decode may have renamed another there.
        if (::fstat(fd, &held) == 0 && ::lstat(e.dataPath.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            ::unlink(e.dataPath.c_str());
    }
    ::unlink(e.metaPath.c_str());
    ::unlink(e.peakPath.c_str());
    // Closing releases the lock, so it comes after the names are gone.
    if (fd >= 0) ::close(fd);
    return true;
}

// pwrite of all n bytes at offset; 0 or the errno.
int writeAt(int fd, const uint8_t* p, size_t n, int64_t offset) {
    // pwrite carries its own offset, so the writer threads can share one descriptor without
    // disturbing each other's position. It may take fewer bytes than asked, hence the loop.
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, p, n, off_t(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return put < 0 ? errno : EIO;
        p += put;
        n -= size_t(put);
        offset += put;
    }
    return 0;
}

// Decoded blocks handed from the decoding thread to writer threads of its
// own, which write each block where it belongs in the cache file and fold
// its peak entries into theirs (each block starts a whole entry), so that
// the decode and the writes run side by side. The first failure is kept
// and ends the writes.
class WritePipeline {
public:
    // directFd, when not -1, writes the whole blocks past the page cache
    // (the data is read back only where the viewer looks: its first and
    // last chunk); dataFd writes the rest, and all when direct writes fail.
    WritePipeline(int dataFd, int directFd, int peakFd, SampleType type, int channels,
                  bool minFirst)
        : dataFd_(dataFd),
          directFd_(directFd),
          peakFd_(peakFd),
          type_(type),
          channels_(channels),
          frameBytes_(channels * sampleTypeSize(type)),
          minFirst_(minFirst) {
        // free_ holds addresses taken from these buffers. Reserving the full number first keeps
        // the vector from moving its elements while it is filled.
        buffers_.reserve(kBlocksInFlight);
        for (int i = 0; i < kBlocksInFlight; ++i) {
            buffers_.emplace_back(int64_t(kBlockFrames) * frameBytes_);
            // A failed allocation is recorded like a failed write: take() checks the error before
            // it hands out a block, so the null pointer pushed below does not reach the decoder.
            if (!buffers_.back().data()) error_ = ENOMEM;
            free_.push_back(buffers_.back().data());
        }
        // Started last, when the members and buffers that run() uses are in place.
        for (int i = 0; i < kWriters; ++i) threads_.emplace_back([this] { run(); });
    }
    // Covers a scope left without an explicit finish(). A second finish() does no harm, because
    // joined threads are skipped.
    ~WritePipeline() { finish(); }
    // A free block to decode into (it waits for one); null once a write failed.
    uint8_t* take() {
        std::unique_lock<std::mutex> lock(mutex_);
        // Wakes for an error as well as for a free block; the error is tested first, so decoding
        // ends soon after a failed write.
        changed_.wait(lock, [this] { return !free_.empty() || error_.load() != 0; });
        if (error_.load() != 0) return nullptr;
        uint8_t* b = free_.back();
        free_.pop_back();
        return b;
    }
    // Hands frames of block b (taken), the file's frames from firstFrame on.
    void put(uint8_t* b, int frames, int64_t firstFrame) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            full_.push_back({b, frames, firstFrame});
        }
        // One condition variable serves both the writers waiting for work and the decoder waiting
        // for a free block. notify_one could wake the wrong side and leave the other asleep.
        changed_.notify_all();
    }
    // Gives back a block taken and not handed over.
    void giveBack(uint8_t* b) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(b);
        }
        changed_.notify_all();
    }
    // Waits until every block handed over is written.
    void finish() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock, so a writer that has just found the queue empty cannot miss it
            // and sleep on.
            ending_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }
    // The first write's errno; 0 when none failed.
    int error() const { return error_.load(); }

private:
    // block points into buffers_, and firstFrame is a multiple of kBlockFrames, because only the
    // last block of a file may be partial.
    struct Job {
        uint8_t* block;
        int frames;
        int64_t firstFrame;
    };
    void run() {
        // Each thread has its own fold and its own entry buffer, so folding needs no lock. An
        // entry is a pair of values per channel: for 16-bit stereo it takes 8 bytes, and the 256
        // entries of a whole block take 2048.
        PeakFold fold(type_, channels_);
        std::vector<uint8_t> entries(size_t(kBlockFrames / kPeakFramesPerEntry) *
                                     size_t(2 * frameBytes_));
        for (;;) {
            Job job{};
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return !full_.empty() || ending_; });
                // Tests the queue and not ending_, so blocks still waiting when finish() is called
                // are written before the thread ends.
                if (full_.empty()) return;
                job = full_.front();
                full_.pop_front();
            }
            // After a failure the remaining blocks are still taken and given back, only unwritten.
            // This empties the queue and lets finish() join the threads.
            if (error_.load() == 0) {
                const int e = write(fold, entries, job);
                int none = 0;
                // Replaces only a zero, so when both writers fail the first errno stays. It must
                // be set before giveBack(), whose notification wakes a decoder waiting in take().
                if (e != 0) error_.compare_exchange_strong(none, e);
            }
            giveBack(job.block);
        }
    }
    int write(PeakFold& fold, std::vector<uint8_t>& entries, const Job& job) {
        const int n = job.frames;
        const size_t bytes = size_t(n) * size_t(frameBytes_);
        const int64_t at = job.firstFrame * frameBytes_;
        // A whole block is whole pages at a whole page: a direct write takes it.
        int e = EINVAL;
        if (directFd_ >= 0 && n == kBlockFrames && direct_.load())
            e = writeAt(directFd_, job.block, bytes, at);
        // EINVAL means either that no direct write was tried or that the file system refused it.
        // The whole block is then written again at the same offset through dataFd_, over anything
        // a direct write had placed.
        if (e == EINVAL) {
            // A whole block that lands here shows that direct writes do not work, so later blocks
            // skip the attempt. A partial last block says nothing about that and leaves the flag
            // alone.
            if (n == kBlockFrames) direct_ = false;
            e = writeAt(dataFd_, job.block, bytes, at);
        }
        if (e) return e;
        const int entryBytes = 2 * frameBytes_;
        uint8_t* out = entries.data();
        if (fold.foldEntries(job.block, n, kPeakFramesPerEntry, out, minFirst_)) {
            // Rounds up, because frames left over at the end still get an entry: 2.5 entries'
            // worth of frames give 3.
            out += size_t((n + kPeakFramesPerEntry - 1) / kPeakFramesPerEntry) * size_t(entryBytes);
        } else {
            // Taken when foldEntries declines the whole block: folds one entry at a time, the last
            // one from the frames that remain.
            for (int at = 0; at < n; at += kPeakFramesPerEntry) {
                const int m = std::min(kPeakFramesPerEntry, n - at);
                fold.start(job.block + size_t(at) * size_t(frameBytes_), m);
                fold.storeEntry(out, minFirst_);
                out += entryBytes;
            }
        }
        // The position follows from the frame number alone, so the writers may finish in any
        // order. The third block starts at entry 512; for 16-bit stereo that is byte 4096. The
        // division is exact because a block starts on a whole entry.
        return writeAt(peakFd_, entries.data(), size_t(out - entries.data()),
                       job.firstFrame / kPeakFramesPerEntry * entryBytes);
    }

    const int dataFd_;
    const int directFd_;
    // Atomic because either writer may clear it while the other reads it; it does not go back to
    // true.
    std::atomic<bool> direct_{true};
    const int peakFd_;
    const SampleType type_;
    const int channels_;
    const int frameBytes_;
    const bool minFirst_;
    std::vector<ReadBuffer> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // The blocks nobody is using. A block is either here, in full_, or held by the decoder or one
    // writer, and mutex_ guards both containers.
    std::vector<uint8_t*> free_;
    std::deque<Job> full_;
    bool ending_ = false;
    // Atomic because run() sets and tests it outside mutex_.
    std::atomic<int> error_{0};
    std::vector<std::thread> threads_;
};

// Counts are frames, not samples: one frame fills a value for each channel. libsndfile converts to
// the type asked for, and the block must be large enough for that type, so the cases here must
// agree with typeOf, which sizes the blocks.
sf_count_t readFrames(SNDFILE* sf, int format, void* into, sf_count_t frames) {
    switch (format) {
        case kFormatI16:
            return sf_readf_short(sf, static_cast<short*>(into), frames);
        case kFormatI32:
            return sf_readf_int(sf, static_cast<int*>(into), frames);
        case kFormatF64:
            return sf_readf_double(sf, static_cast<double*>(into), frames);
        default:
            return sf_readf_float(sf, static_cast<float*>(into), frames);
    }
}

SampleType typeOf(int format) {
    switch (format) {
        case kFormatI16:
            return SampleType::I16;
        case kFormatI32:
            return SampleType::I32;
        case kFormatF64:
            return SampleType::F64;
        default:
            return SampleType::F32;
    }
}

// What libsndfile reports, checked before it sizes anything.
std::string checkReported(const SF_INFO& info) {
    if (info.channels < 1) return "it reports no channels";
    if (info.channels > kMaxChannels)
        return "its " + std::to_string(info.channels) + " channels are more than the 8 shown";
    if (info.samplerate < 1)
        return "it reports a sample rate of " + std::to_string(info.samplerate) + " Hz";
    if (info.frames < 1) return "it holds no frames";
    if (info.frames > INT64_MAX / 64)
        return "its length of " + std::to_string(info.frames) + " frames is past any file";
    return {};
}

}  // namespace

const char* cacheStateName(CacheState state) {
    switch (state) {
        case CacheState::kCurrent:
            return "current";
        case CacheState::kStale:
            return "stale";
        default:
            return "none";
    }
}

std::string decodeCacheFolder() {
    const std::string top = peakCacheFolder();
    return top.empty() ? top : top + "/decoded";
}

FileStatus ensureDecodeCacheFolder(const std::string& folder) {
    if (folder.empty())
        return FileStatus::fail(FileError::kCannotCreate, 0,
                                "neither XDG_CACHE_HOME nor HOME is set");
    // makeFolder accepts whatever already exists, so the checks have to follow it. The parent is
    // checked too, because whoever may write there could rename the folder or put another in its
    // place.
    if (const FileStatus made = makeFolder(folder); !made.ok()) return made;
    const std::string parent = folder.substr(0, folder.rfind('/'));
    if (const FileStatus up = checkOwnFolder(parent); !up.ok()) return up;
    return checkOwnFolder(folder);
}

std::string decodeCacheSettingsPath() {
    const std::string folder = configFolder();
    return folder.empty() ? folder : folder + "/cache.conf";
}

bool parseByteSize(const std::string& text, int64_t* bytes) {
    // The first character must be a digit, since strtoull itself would accept leading blanks and a
    // minus sign, turning "-1" into a huge number.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || !end) return false;
    int shift = 0;
    const std::string unit = end;
    if (unit == "k" || unit == "K")
        shift = 10;
    else if (unit == "m" || unit == "M")
        shift = 20;
    else if (unit == "g" || unit == "G")
        shift = 30;
    else if (unit == "t" || unit == "T")
        shift = 40;
    else if (!unit.empty())
        return false;
    // Compared before shifting, so the product cannot overflow: with unit t the largest number
    // accepted is 8388607. "2g" gives 2 << 30 = 2147483648.
    if (v > (static_cast<unsigned long long>(INT64_MAX) >> shift)) return false;
    *bytes = int64_t(v << shift);
    return true;
}

int64_t decodeCacheLimit() {
    std::string text;
    const std::string path = decodeCacheSettingsPath();
    if (path.empty() || !readSmallFile(path, 4096, &text)) return kDefaultCacheLimit;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // A last line without a line break still counts; at then passes the end and the loop
        // stops. The first limit line that parses wins, lines that do not are passed over, and a
        // file without one gives the default.
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        int64_t bytes = 0;
        if (line.compare(0, 6, "limit ") == 0 && parseByteSize(line.substr(6), &bytes))
            return bytes;
    }
    return kDefaultCacheLimit;
}

// Replaces the whole settings file, so other lines in it are lost. bytes must not be negative:
// parseByteSize takes no sign, and such a line would be passed over when read back.
FileStatus setDecodeCacheLimit(int64_t bytes) {
    const std::string path = decodeCacheSettingsPath();
    if (path.empty())
        return FileStatus::fail(FileError::kCannotCreate, 0,
                                "neither XDG_CONFIG_HOME nor HOME is set");
    if (const FileStatus made = makeFolder(path.substr(0, path.rfind('/'))); !made.ok())
        return made;
    return writeWholeFile(path, "limit " + std::to_string(bytes) + "\n");
}

// Picks a sample type that holds what the codec yields: 24-bit PCM goes into 32-bit integers, and
// lossy codecs such as Vorbis or MP3 into floats. The mask drops the container, so 24-bit samples
// get the same answer from WAV and AIFF. The choice is stored with each entry; after a change
// here, entries made with the old one are stale.
int cacheFormatFor(int sfFormat) {
    switch (sfFormat & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_ALAC_32:
            return kFormatI32;
        case SF_FORMAT_DOUBLE:
            return kFormatF64;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
        case SF_FORMAT_DWVW_N:
            return kFormatF32;
        default:
            // 8 and 16-bit PCM, the companded and ADPCM codecs: 16 bits.
            return kFormatI16;
    }
}

bool probeDecodeSource(const std::string& path, DecodeSource* out, std::string* why) {
    // The resolved path names the entry, so a file reached through a link and the file itself
    // share one.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        *why = std::strerror(errno);
        return false;
    }
    DecodeSource s;
    s.path = real;
    std::free(real);
    FileStatus status;
    const int fd = openRegular(s.path, OpenMode::kRead, false, &status);
    if (fd < 0) {
        *why = describeFileStatus(status, path);
        return false;
    }
    struct stat st;
    // Size and time come from the open descriptor, the same file libsndfile reads next, even if
    // the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        *why = std::strerror(errno);
        ::close(fd);
        return false;
    }
    s.size = int64_t(st.st_size);
    s.modifiedNs = timeNs(st.st_mtim);
    SF_INFO info{};
    // SF_FALSE leaves the descriptor with this function, so it is closed here on each way out,
    // after libsndfile is done with it.
    SNDFILE* sf = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!sf) {
        *why = oneLine(sf_strerror(nullptr));
        ::close(fd);
        return false;
    }
    sf_close(sf);
    ::close(fd);
    if (const std::string limit = checkReported(info); !limit.empty()) {
        *why = limit;
        return false;
    }
    s.channels = info.channels;
    s.sampleRate = info.samplerate;
    s.frames = info.frames;
    s.sfFormat = info.format;
    s.cacheFormat = cacheFormatFor(info.format);
    *out = s;
    return true;
}

std::vector<std::string> decodableExtensions() {
    // These are offered whatever libsndfile reports, because it names only one extension for each
    // major format.
    std::vector<std::string> list = {"aif", "aifc", "ogg", "opus", "mp3"};
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count && i < 256; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 || !info.extension)
            continue;
        std::string ext = info.extension;
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (!ext.empty() && ext.find_first_of(" *?()") == std::string::npos) list.push_back(ext);
    }
    // unique removes only neighbours that are equal, so the list has to be sorted first.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

CacheEntry lookupDecoded(const DecodeSource& s) {
    const std::string folder = decodeCacheFolder();
    if (folder.empty()) return {};
    const std::string stem = stemFor(folder, s.path);
    CacheEntry e = entryAt(stem, s.cacheFormat);
    // No folder yet: no entry. One that is not ours holds none either.
    struct stat st;
    // In either case the entry returned carries only its names.
    if (::lstat(folder.c_str(), &st) != 0 || !checkOwnFolder(folder).ok()) return e;
    const Meta m = readMeta(e.metaPath);
    int64_t openedNs = 0;
    const int64_t dataBytes = regularSize(e.dataPath);
    // Any file left under the stem makes the entry stale at first; only the full comparison below
    // raises it to current.
    if (regularSize(e.metaPath, &openedNs) >= 0 || dataBytes >= 0) e.state = CacheState::kStale;
    for (const int f : kDataFormats)
        if (f != s.cacheFormat && regularSize(stem + extensionOf(f)) >= 0)
            e.state = CacheState::kStale;
    e.openedNs = openedNs;
    if (m.valid) {
        e.source = m.source;
        e.sourceSize = m.size;
        e.sourceModifiedNs = m.modifiedNs;
        e.channels = m.channels;
        e.sampleRate = m.sampleRate;
        e.frames = m.frames;
    }
    // The data's length is checked against the description's own frame count, not the probed one,
    // because a decode may yield another number than libsndfile announced. One second of 16-bit
    // stereo at 44100 Hz must be 44100 * 2 * 2 = 176400 bytes. A missing data file has length -1
    // and cannot match.
    if (m.valid && m.source == s.path && m.size == s.size && m.modifiedNs == s.modifiedNs &&
        m.format == s.cacheFormat && m.channels == s.channels && m.sampleRate == s.sampleRate &&
        dataBytes == m.frames * m.channels * sampleBytesOf(m.format))
        e.state = CacheState::kCurrent;
    e.bytes = std::max<int64_t>(0, dataBytes) + std::max<int64_t>(0, regularSize(e.peakPath)) +
              std::max<int64_t>(0, regularSize(e.metaPath));
    return e;
}

// Sets the description's file time to now. listDecoded reads that time as the last use, so this
// call is what keeps an entry from being evicted early. The source's own time stands in the text
// and is not affected.
void touchDecoded(const CacheEntry& e) {
    ::utimensat(AT_FDCWD, e.metaPath.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

FileStatus decodeToCache(const DecodeSource& source, LoadProgress* progress, CacheEntry* out,
                         bool* stopped, std::string* failedPath) {
    *stopped = false;
    const std::string folder = decodeCacheFolder();
    *failedPath = folder;
    if (const FileStatus ours = ensureDecodeCacheFolder(folder); !ours.ok()) return ours;
    const std::string stem = stemFor(folder, source.path);
    CacheEntry e = entryAt(stem, source.cacheFormat);
    *failedPath = e.dataPath;
    // The stale entry goes first: nothing of it is current any more.
    ::unlink(e.metaPath.c_str());
    // Replaced, not evicted: a viewer that still shows the stale data keeps
    // what it has open.
    auto dropOld = [&] {
        // Unlinking removes only the names; data stays readable for whoever has it open or mapped.
        // The loop covers the other formats too, so a source whose format changed leaves no old
        // data behind.
        for (const int f : kDataFormats) ::unlink(entryAt(stem, f).dataPath.c_str());
        ::unlink(e.peakPath.c_str());
    };

    FileStatus status;
    const int in = openRegular(source.path, OpenMode::kRead, false, &status);
    if (in < 0) {
        *failedPath = source.path;
        return status;
    }
    struct stat st;
    SF_INFO info{};
    SNDFILE* sf = ::fstat(in, &st) == 0 ? sf_open_fd(in, SFM_READ, &info, SF_FALSE) : nullptr;
    if (!sf) {
        ::close(in);
        *failedPath = source.path;
        return FileStatus::fail(FileError::kCannotShow, 0,
                                "libsndfile cannot decode it: " + oneLine(sf_strerror(nullptr)));
    }
    // The source may have changed since it was probed. Size and time are taken again from the file
    // now open, so the description records what is really decoded.
    DecodeSource s = source;
    s.size = int64_t(st.st_size);
    s.modifiedNs = timeNs(st.st_mtim);
    std::string limit = checkReported(info);
    // The data file's name and the layout of the blocks were fixed from the probe, so another
    // channel count or cache format has to end the decode. A new sample rate changes neither and
    // is simply taken over.
    if (limit.empty() &&
        (info.channels != s.channels || cacheFormatFor(info.format) != s.cacheFormat))
        limit = "it changed while it was opened";
    if (!limit.empty()) {
        sf_close(sf);
        ::close(in);
        *failedPath = source.path;
        return FileStatus::fail(FileError::kCannotShow, 0, limit);
    }
    s.sampleRate = info.samplerate;

    std::string dataTemp, peakTemp;
    const int dataFd = createTemporaryBeside(e.dataPath, &dataTemp, &status);
    const int peakFd = dataFd >= 0 ? createTemporaryBeside(e.peakPath, &peakTemp, &status) : -1;
    // Covers both failures, because the peak file is only tried once the data file exists; status
    // holds the reason of whichever failed.
    if (peakFd < 0) {
        if (dataFd >= 0) ::close(dataFd);
        if (!dataTemp.empty()) ::unlink(dataTemp.c_str());
        sf_close(sf);
        ::close(in);
        return status;
    }

    const int channels = s.channels;
    const SampleType type = typeOf(s.cacheFormat);
    const int frameBytes = channels * sampleTypeSize(type);
    // The dialog's range: the bytes libsndfile says the decode writes.
    const int64_t expected = std::max<int64_t>(2, s.frames * frameBytes);
    if (progress) progress->loadStarted(0, expected - 1);
    int lastPercent = -1;
    int64_t frames = 0;
    std::string decodeError;
    int writeError = 0;
    {
        // The data needs no place in the page cache: a file of hours would
        // push everything else out of it, and copying into it costs more
        // than the disk's own writes.
        const int directFd = ::open(dataTemp.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECT);
        // The inner scope ends the pipeline, and with it the writer threads, before the
        // descriptors they use are closed below.
        WritePipeline pipeline(dataFd, directFd, peakFd, type, channels,
                               peakPairMinFirst(s.cacheFormat));
        for (;;) {
            if (progress && progress->loadStopped()) {
                *stopped = true;
                break;
            }
            uint8_t* block = pipeline.take();
            // Null means that a write failed; the reason is fetched from the pipeline after
            // finish().
            if (!block) break;
            const sf_count_t got = readFrames(sf, s.cacheFormat, block, kBlockFrames);
            // Zero or less is either the end of the file or a decoding error; sf_error below tells
            // which. The unused block goes back to the pool.
            if (got <= 0) {
                pipeline.giveBack(block);
                break;
            }
            const int n = int(std::min<sf_count_t>(got, kBlockFrames));
            pipeline.put(block, n, frames);
            frames += n;
            const int64_t position = frames * frameBytes;
            // Reports at most once per percent, and leaves out the end value given to loadStarted.
            // With 4000000 bytes expected, 1000000 written gives 25.
            if (progress && position > 0 && position < expected - 1) {
                const int percent = int(position * 100 / expected);
                if (percent != lastPercent) {
                    lastPercent = percent;
                    progress->loadProgress(position);
                }
            }
            // A file shorter than its frames ends with a partial block.
            if (n < kBlockFrames) break;
        }
        // Waits for the writers first: until they have ended, error() could still miss a failure.
        pipeline.finish();
        writeError = pipeline.error();
        if (directFd >= 0 && ::close(directFd) != 0 && !writeError) writeError = errno;
    }
    // Has to be read before sf_close frees the handle.
    if (!*stopped && sf_error(sf) != SF_ERR_NO_ERROR) decodeError = oneLine(sf_strerror(sf));
    sf_close(sf);
    ::close(in);

    // The peak file is newer than the data, as the viewer's rule has it.
    int error = writeError;
    struct stat written;
    if (!error && ::fstat(dataFd, &written) != 0) error = errno;
    if (::close(dataFd) != 0 && !error) error = errno;
    if (!error) {
        // One nanosecond later than the data's last write is enough to order the two files. The
        // sum is split again below, so 1.999999999 s becomes 2 s and 0 ns. UTIME_OMIT leaves the
        // access time alone.
        const int64_t peakNs = timeNs(written.st_mtim) + 1;
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {time_t(peakNs / 1000000000), long(peakNs % 1000000000)}};
        if (::futimens(peakFd, times) != 0) error = errno;
    }
    if (::close(peakFd) != 0 && !error) error = errno;
    auto abandon = [&] {
        ::unlink(dataTemp.c_str());
        ::unlink(peakTemp.c_str());
        // The old files go as well: their description was removed at the start, so they could no
        // longer count as current.
        dropOld();
    };
    // A stop is tested first, so the user's own cancel is not reported as a write or decoding
    // failure.
    if (*stopped) {
        abandon();
        return FileStatus::fail(FileError::kCannotShow, 0, "its decode was stopped");
    }
    if (error) {
        abandon();
        return FileStatus::fail(FileError::kCannotWrite, error);
    }
    // An error part way through discards what was decoded before it, so a damaged source does not
    // leave a shortened copy that looks complete.
    if (!decodeError.empty() || frames < 1) {
        abandon();
        *failedPath = source.path;
        return FileStatus::fail(FileError::kCannotShow, 0,
                                "libsndfile cannot decode it: " +
                                    (decodeError.empty() ? std::string("no frames") : decodeError));
    }
    dropOld();
    status = replaceFile(dataTemp, e.dataPath);
    if (status.ok()) status = replaceFile(peakTemp, e.peakPath);
    // Written last on purpose: until it exists the entry reads as stale, so a crash between these
    // steps leaves files that get decoded again, not wrong data taken for current. If a step
    // fails, abandon() also removes the files already renamed.
    if (status.ok()) status = writeWholeFile(e.metaPath, metaText(s, frames));
    if (!status.ok()) {
        abandon();
        return status;
    }
    e.state = CacheState::kCurrent;
    e.source = s.path;
    e.sourceSize = s.size;
    e.sourceModifiedNs = s.modifiedNs;
    e.channels = channels;
    e.sampleRate = s.sampleRate;
    e.frames = frames;
    // The sample data alone; the lookup and the listing add the peak file and the description.
    e.bytes = frames * frameBytes;
    *out = e;
    failedPath->clear();
    return {};
}

std::vector<CacheEntry> listDecoded() {
    std::vector<CacheEntry> list;
    const std::string folder = decodeCacheFolder();
    if (folder.empty() || !checkOwnFolder(folder).ok()) return list;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return list;
    std::map<std::string, int> stems;  // stem -> data format (0: none)
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        // 16 hex digits, a dot and three letters make 20 characters. The first character outside
        // the digits must be the dot at index 16, so files named otherwise are passed over.
        if (name.size() != 20 || name[16] != '.' ||
            name.find_first_not_of("0123456789abcdef") != 16)
            continue;
        const std::string ext = name.substr(16);
        int format = -1;
        for (const int f : kDataFormats)
            if (ext == extensionOf(f)) format = f;
        if (format < 0 && ext != ".tpk" && ext != ".src") continue;
        // The lookup inserts the stem with 0 when it is new, so an entry with only a peak file or
        // a description is listed too and can be cleaned up.
        int& kept = stems[folder + "/" + name.substr(0, 16)];
        if (format > 0) kept = format;
    }
    ::closedir(dir);
    for (const auto& [stem, format] : stems) {
        CacheEntry e = entryAt(stem, format > 0 ? format : kFormatI16);
        if (format <= 0) e.dataPath.clear();
        e.format = format;
        const Meta m = readMeta(e.metaPath);
        int64_t metaNs = 0, dataNs = 0;
        const int64_t metaBytes = regularSize(e.metaPath, &metaNs);
        const int64_t dataBytes = e.dataPath.empty() ? -1 : regularSize(e.dataPath, &dataNs);
        // Without a description the data file's own time serves as the last use.
        e.openedNs = metaBytes >= 0 ? metaNs : dataNs;
        e.bytes = std::max<int64_t>(0, dataBytes) + std::max<int64_t>(0, regularSize(e.peakPath)) +
                  std::max<int64_t>(0, metaBytes);
        e.state = CacheState::kStale;
        if (m.valid) {
            e.source = m.source;
            e.sourceSize = m.size;
            e.sourceModifiedNs = m.modifiedNs;
            e.channels = m.channels;
            e.sampleRate = m.sampleRate;
            e.frames = m.frames;
            struct stat st;
            // Checked against the source as it is now: one that was deleted, resized or rewritten
            // leaves the entry stale.
            if (m.format == format && ::stat(m.source.c_str(), &st) == 0 &&
                int64_t(st.st_size) == m.size && timeNs(st.st_mtim) == m.modifiedNs &&
                dataBytes == m.frames * m.channels * sampleBytesOf(m.format))
                e.state = CacheState::kCurrent;
        }
        e.inUse = !e.dataPath.empty() && heldByViewer(e.dataPath);
        list.push_back(std::move(e));
    }
    // Least recently used first, the order in which evictDecoded removes them.
    std::stable_sort(list.begin(), list.end(), [](const CacheEntry& a, const CacheEntry& b) {
        return a.openedNs < b.openedNs;
    });
    return list;
}

// Removes entries until the total fits the limit. With sizes 6, 4 and 3, oldest first, and a limit
// of 10, the total of 13 drops to 7 once the first is gone, and the loop stops. keep is the data
// path of an entry to spare. The total can stay above the limit when what remains is in use or
// kept.
int evictDecoded(int64_t limit, const std::string& keep) {
    std::vector<CacheEntry> list = listDecoded();
    int64_t total = 0;
    for (const CacheEntry& e : list) total += e.bytes;
    int removed = 0;
    for (const CacheEntry& e : list) {
        if (total <= limit) break;
        if (e.inUse || (!keep.empty() && e.dataPath == keep)) continue;
        // A viewer may have opened the data since the listing; removeEntry then fails to get the
        // lock, and the entry stays counted in the total.
        if (!removeEntry(e)) continue;
        trace("Decode cache: removed %.200s (%lld bytes)\n",
              e.source.empty() ? e.metaPath.c_str() : e.source.c_str(),
              static_cast<long long>(e.bytes));
        total -= e.bytes;
        ++removed;
    }
    return removed;
}

// Removes entries whatever their state or age, except those a viewer holds, which are counted in
// kept. The caller may pass null for kept.
int clearDecoded(int* kept) {
    int removed = 0, held = 0;
    for (const CacheEntry& e : listDecoded()) {
        if (!e.inUse && removeEntry(e))
            ++removed;
        else
            ++held;
    }
    if (kept) *kept = held;
    return removed;
}

std::string decodeFailureReason(const DecodeSource& source, const FileStatus& status,
                                const std::string& failedPath) {
    // When libsndfile refused the source itself, the detail already tells the whole reason. Other
    // failures concern a file or folder, so the description names the path that failed.
    return failedPath == source.path && status.error == FileError::kCannotShow
               ? status.detail
               : describeFileStatus(status, failedPath);
}

}  // namespace trw
