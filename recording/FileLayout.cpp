#include "recording/FileLayout.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "recording/ChannelRecord.h"
#include "support/FileRead.h"

namespace trw {
namespace {

inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Sequential reads of a file's header through one buffer: a chunk header
// inside the buffer costs no call, a chunk that skips past it one pread.
class HeaderReader {
public:
    HeaderReader(int fd, int64_t length) : fd(fd), length(length) {}
    // The n bytes at pos (n <= kBytes), or null when the file holds fewer or
    // a read failed (error then holds errno, errorAt where it failed).
    const uint8_t* at(int64_t pos, int n) {
        if (pos >= start && pos + n <= start + filled) return buffer + (pos - start);
        start = pos;
        const ReadResult r = readFully(fd, buffer, std::min<int64_t>(kBytes, length - pos), pos);
        filled = r.bytes;
        if (filled >= n) return buffer;
        error = r.error;
        errorAt = pos + r.bytes;
        return nullptr;
    }
    int error = 0;
    int64_t errorAt = 0;

private:
    static constexpr int64_t kBytes = 64 * 1024;
    int fd;
    int64_t length;
    int64_t start = 0;
    int64_t filled = 0;
    uint8_t buffer[kBytes];
};

FileStatus wavLayout(int fd, FileLayout* out) {
    WavInfo w{};
    FileStatus status = readWavInfo(fd, out->fileLength, &w);
    if (!status.ok()) return status;
    if (w.sampleRate == 0 || w.sampleRate > uint32_t(INT_MAX))
        return FileStatus::fail(FileError::kBadRate, 0, std::to_string(w.sampleRate) + " Hz");
    const int64_t frame = int64_t(w.channels) * (w.bitsPerSample / 8);
    if (frame <= 0)
        return FileStatus::fail(FileError::kBadChannels, 0,
                                std::to_string(w.channels) + " channels of " +
                                    std::to_string(w.bitsPerSample) + " bits");
    if (int64_t(w.dataOffset) >= out->fileLength) return FileStatus::fail(FileError::kNoData);
    const int64_t bytes = wavDataBytes(w, out->fileLength);
    if (bytes <= 0) return FileStatus::fail(FileError::kNoData);
    if (bytes < frame)
        return FileStatus::fail(
            FileError::kNoWholeFrame, 0,
            std::to_string(bytes) + " bytes, frames of " + std::to_string(frame));
    out->wav = w;
    out->channels = w.channels;
    out->sampleRate = int32_t(w.sampleRate);
    out->dataStart = w.dataOffset;
    out->dataBytes = bytes;
    out->frameBytes = frame;
    out->lastFrame = wavReadable(w) ? bytes / frame - 1 : 0;
    return {};
}

FileStatus headerlessLayout(const FileSpec* spec, FileLayout* out) {
    out->channels = spec && spec->channels > 0 ? spec->channels : 1;
    out->sampleRate = spec && spec->sampleRate > 0 ? spec->sampleRate : 44100;
    const int64_t frame = int64_t(bytesPerSample(out->format, nullptr)) * out->channels;
    if (frame <= 0) return FileStatus::fail(FileError::kBadChannels);
    const int64_t length = out->fileLength;
    if (length <= 0) return FileStatus::fail(FileError::kNoData);
    if (length < frame)
        return FileStatus::fail(
            FileError::kNoWholeFrame, 0,
            std::to_string(length) + " bytes, frames of " + std::to_string(frame));
    out->dataStart = 0;
    out->dataBytes = length;
    out->frameBytes = frame;
    out->lastFrame = length / frame - 1;
    return {};
}

// FNV-1a, 64 bits: a stable name for a path.
uint64_t pathHash(const std::string& s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The fmt chunk of an extensible header: the 16 bytes of every header,
// 8 more (size, valid bits, channel mask) and the sub-format's GUID.
constexpr uint32_t kExtensibleFmtBytes = 40;

// The format tag a sub-format GUID stands for: {tag-0000-0010-8000-
// 00AA00389B71}, stored little-endian; 0 for any other GUID.
uint16_t subFormatTag(const uint8_t* guid) {
    static constexpr uint8_t kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    return std::memcmp(guid + 2, kTail, sizeof kTail) == 0 ? get16(guid) : 0;
}

// A chunk identifier as RIFF writers make them: four printable characters.
bool isChunkId(const uint8_t* id) {
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E) return false;
    return true;
}

// Where the chunk after one of this size that ends at pos starts: RIFF pads
// a chunk of odd size with a byte, which is skipped when no identifier
// starts at pos and one starts after it (a whole chunk header there).
int64_t afterPad(HeaderReader& reader, int64_t pos, uint32_t size, int64_t length) {
    if (size % 2 == 0 || pos + 9 > length) return pos;
    const uint8_t* next = reader.at(pos, 9);
    return next && !isChunkId(next) && isChunkId(next + 1) ? pos + 1 : pos;
}

// Walks the chunks from pos, the first one after fmt, to "data"; with pads,
// past the pad byte of each chunk of odd size that has one.
FileStatus findData(HeaderReader& reader, int64_t pos, int64_t length, bool pads, WavInfo* w) {
    auto notWav = [](const char* why) { return FileStatus::fail(FileError::kNotWav, 0, why); };
    // Each step moves at least 8 bytes forward and never past the end, so
    // the walk ends.
    for (;;) {
        if (pos + 8 > length) return notWav("no \"data\" chunk");
        const uint8_t* chunk = reader.at(pos, 8);
        if (!chunk) {
            if (reader.error)
                return FileStatus::fail(FileError::kCannotRead, reader.error,
                                        "a chunk header at byte " + std::to_string(reader.errorAt));
            return notWav("a chunk header cannot be read");
        }
        const uint32_t size = get32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            const int64_t dataOffset = pos + 8;
            if (dataOffset > int64_t(UINT32_MAX)) return notWav("the data starts past 4 GiB");
            // The data size is not checked against the length: a recording
            // that was not closed, or one past 4 GiB, runs to the end.
            w->dataOffset = uint32_t(dataOffset);
            w->dataSize = size;
            return {};
        }
        pos += 8 + int64_t(size);
        if (pos > length) return notWav("a chunk runs past the end");
        if (pads) pos = afterPad(reader, pos, size, length);
    }
}

}  // namespace

FileStatus readWavInfo(int fd, int64_t length, WavInfo* info) {
    auto notWav = [](const char* why) { return FileStatus::fail(FileError::kNotWav, 0, why); };
    if (fd < 0 || !info) return notWav("no file");
    if (length < 36) return notWav("shorter than a header");
    auto reader = std::make_unique<HeaderReader>(fd, length);
    const uint8_t* head = reader->at(0, 36);
    if (!head) {
        if (reader->error) return readFailure(reader->error, reader->errorAt);
        return notWav("the header cannot be read");
    }
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return notWav("no RIFF/WAVE marks");
    const uint32_t fmtSize = get32(head + 16);
    if (fmtSize < 16) return notWav("the fmt chunk is too short");
    const uint8_t* fmt = head + 20;
    WavInfo w{};
    w.formatTag = get16(fmt + 0);
    w.channels = get16(fmt + 2);
    w.sampleRate = get32(fmt + 4);
    w.bytesPerSecond = get32(fmt + 8);
    w.blockAlign = get16(fmt + 12);
    w.bitsPerSample = get16(fmt + 14);

    const int64_t first = 20 + int64_t(fmtSize);
    if (first > length) return notWav("the fmt chunk runs past the end");
    w.fmtBytes = fmtSize;
    if (fmtSize >= 18) {
        const int extended = fmtSize >= kExtensibleFmtBytes ? int(kExtensibleFmtBytes) : 18;
        const uint8_t* ext = reader->at(20, extended);
        if (!ext) {
            if (reader->error) return readFailure(reader->error, reader->errorAt);
            return notWav("the fmt chunk cannot be read");
        }
        w.extensionBytes = get16(ext + 16);
        if (w.formatTag == kWavTagExtensible && extended == int(kExtensibleFmtBytes)) {
            w.validBits = get16(ext + 18);
            w.subFormat = subFormatTag(ext + 24);
        }
    }
    // Odd sizes are taken as they are first, as every file read so far was;
    // only a walk that finds no "data" that way looks for pad bytes (after
    // the fmt chunk too).
    FileStatus status = findData(*reader, first, length, false, &w);
    if (!status.ok() && status.error == FileError::kNotWav) {
        WavInfo p = w;
        const FileStatus again =
            findData(*reader, afterPad(*reader, first, fmtSize, length), length, true, &p);
        if (again.ok() || again.error != FileError::kNotWav) {
            status = again;
            w = p;
        }
    }
    if (status.ok()) *info = w;
    return status;
}

int64_t wavDataBytes(const WavInfo& info, int64_t fileLength) {
    const int64_t available = fileLength - int64_t(info.dataOffset);
    if (available <= 0) return 0;
    int64_t size = info.dataSize;
    if (info.dataSize == 0 || info.dataSize == kWavUnknownSize || size > available) {
        size = available;
        if (info.blockAlign > 0) size -= size % info.blockAlign;
    }
    return size;
}

FileStatus readFileLayout(int fd, int format, const FileSpec* spec, FileLayout* layout) {
    if (format < kFormatWav || format > kFormatF64) return FileStatus::fail(FileError::kBadName);
    FileLayout out;
    out.format = format;
    out.fileLength = fileLength(fd);
    FileStatus status = format == kFormatWav ? wavLayout(fd, &out) : headerlessLayout(spec, &out);
    if (status.ok() && layout) *layout = out;
    return status;
}

FileStatus readFileLayout(const std::string& path, const FileSpec* spec, FileLayout* layout) {
    FileStatus status;
    const int fd = openRegular(path, OpenMode::kRead, false, &status);
    if (fd < 0) return status;
    status = readFileLayout(fd, spec ? spec->format : formatFromName(path), spec, layout);
    ::close(fd);
    return status;
}

std::string peakCacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/trwriter";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.cache/trwriter";
    return {};
}

std::string cachedPeakPath(const std::string& samplePath) {
    const std::string folder = peakCacheFolder();
    if (folder.empty()) return {};
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(samplePath, ec);
    if (ec) full = samplePath;
    full = full.lexically_normal();
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(pathHash(full.string())));
    std::string named = folder + "/" + full.filename().string() + "-" + hash + ".tpk";
    if (named.size() < kPathField && full.filename().string().size() < 200) return named;
    std::string bare = folder + "/" + hash + ".tpk";
    return bare.size() < kPathField ? bare : std::string();
}

}  // namespace trw
