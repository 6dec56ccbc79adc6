/*
 * Opens one sound file described by a PlaySpec and turns runs of its frames into interleaved
 * floats between -1.0 and 1.0. open() checks the layout, cuts the frame count to what the file
 * holds and sizes the buffer. read() depends on all of that: it clamps the request, reads the
 * bytes at their offset, converts them by sample type and limits the result. A reader that was
 * never opened returns no frames.
 */
#include "host/PlayFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "abi/EditorMessages.h"
#include "recording/SampleFormat.h"

namespace em = editor_messages;

int playSampleBytes(int32_t type) {
    switch (type) {
        case em::kSampleU8:
            return 1;
        case em::kSampleI16:
            return 2;
        case em::kSampleI24:
            return 3;
        case em::kSampleI32:
        case em::kSampleF32:
            return 4;
        case em::kSampleF64:
            return 8;
        default:
            return 0;
    }
}

PlayFileReader::~PlayFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

// The numbers are checked before the file is touched, so frameBytes_ is at least 1 for the
// division below and at most 64 * 8 = 512.
bool PlayFileReader::open(const PlaySpec& spec, std::string* error) {
    const std::string& path = spec.path;
    const int bytes = playSampleBytes(spec.sampleType);
    if (bytes == 0) {
        *error = "cannot play " + path + ": its sample type is none the player reads";
        return false;
    }
    if (spec.channels < 1 || spec.channels > kMaxPlayChannels) {
        *error = "cannot play " + path + ": " + std::to_string(spec.channels) +
                 " channels (the player takes 1 to " + std::to_string(kMaxPlayChannels) + ")";
        return false;
    }
    if (spec.sampleRate < 1 || spec.sampleRate > kMaxPlayRate) {
        *error =
            "cannot play " + path + ": a sample rate of " + std::to_string(spec.sampleRate) + " Hz";
        return false;
    }
    if (spec.dataStart < 0 || spec.frames < 0) {
        *error = "cannot play " + path + ": its data range is not within the file";
        return false;
    }
    trw::FileStatus status;
    fd_ = trw::openRegular(path, trw::OpenMode::kRead, false, &status);
    if (fd_ < 0) {
        *error = "cannot play " + trw::describeFileStatus(status, path);
        return false;
    }
    struct stat st {};
    // With no size to go by the file counts as empty: open() still succeeds, but spec_.frames
    // becomes 0 and read() returns 0.
    if (::fstat(fd_, &st) != 0) st.st_size = 0;
    spec_ = spec;
    frameBytes_ = bytes * spec.channels;
    // What the file holds now wins over what the editor was told.
    const int64_t held =
        st.st_size > spec.dataStart ? (int64_t(st.st_size) - spec.dataStart) / frameBytes_ : 0;
    // With 1044 bytes, data from byte 44 and 4 bytes a frame, held is 250, so a spec that claims
    // 300 frames is cut to 250. A trailing partial frame is dropped by the division.
    if (spec_.frames > held) spec_.frames = held;
    if (!buffer_.reserve(int64_t(kChunkFrames) * frameBytes_)) {
        *error = "cannot play " + path + ": no memory for its read buffer";
        return false;
    }
    return true;
}

namespace {

template <class T>
float asUnit(T v, double scale) {
    return float(double(v) * scale);
}

}  // namespace

int PlayFileReader::read(int64_t first, int count, float* out) {
    if (fd_ < 0 || first < 0 || first >= spec_.frames || count <= 0) return 0;
    if (count > kChunkFrames) count = kChunkFrames;
    // Near the end the run shrinks: of 5000 frames, a read of 4096 from frame 4096 brings 904. The
    // comparison is made in 64 bits, before the narrowing to int.
    if (int64_t(count) > spec_.frames - first) count = int(spec_.frames - first);
    const int64_t offset = spec_.dataStart + first * frameBytes_;
    const trw::ReadResult got =
        trw::readFully(fd_, buffer_.data(), int64_t(count) * frameBytes_, offset);
    if (got.failed()) {
        error_ = "cannot read " + spec_.path + ": " + std::strerror(got.error) + ", at byte " +
                 std::to_string(offset + got.bytes);
        return -1;
    }
    // A file that became shorter since open() gives fewer bytes; just its whole frames are
    // converted and counted.
    const int frames = int(got.bytes / frameBytes_);
    const size_t n = size_t(frames) * size_t(spec_.channels);
    const uint8_t* p = buffer_.data();
    using trw::loadLE;
    switch (spec_.sampleType) {
        case em::kSampleU8:
            // Unsigned bytes have their middle at 128: 0 becomes -1.0, 128 becomes 0 and 255
            // becomes about 0.992.
            for (size_t i = 0; i < n; ++i) out[i] = asUnit(int(p[i]) - 128, 1.0 / 128);
            break;
        case em::kSampleI16:
            for (size_t i = 0; i < n; ++i) out[i] = asUnit(loadLE<int16_t>(p + 2 * i), 1.0 / 32768);
            break;
        case em::kSampleI24:
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* s = p + 3 * i;
                // The three bytes go into the top of a 32-bit word so that the shift back down
                // carries the sign: 00 00 80 becomes 0x80000000, then -8388608, which is -1.0.
                const int32_t v =
                    int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8;
                out[i] = asUnit(v, 1.0 / 8388608);
            }
            break;
        case em::kSampleI32:
            for (size_t i = 0; i < n; ++i)
                out[i] = asUnit(loadLE<int32_t>(p + 4 * i), 1.0 / 2147483648.0);
            break;
        case em::kSampleF32:
            for (size_t i = 0; i < n; ++i) out[i] = loadLE<float>(p + 4 * i);
            break;
        case em::kSampleF64:
            for (size_t i = 0; i < n; ++i) out[i] = float(loadLE<double>(p + 8 * i));
            break;
    }
    // A value that is no number, or far past full scale, would reach the
    // speakers as it is: it is held at full scale (NaN becomes silence).
    for (size_t i = 0; i < n; ++i) {
        const float v = out[i];
        // NaN fails both comparisons and is also unequal to itself, so it falls through to 0;
        // infinities are caught by the comparisons.
        out[i] = v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v == v ? v : 0.0f;
    }
    return frames;
}
