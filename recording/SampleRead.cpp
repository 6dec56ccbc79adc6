/*
 * Reads stored bytes with the unreadable tail zeroed, and derives from a record's format, frame
 * size and channel index where that channel's values lie.
 */
#include "recording/SampleRead.h"

#include <algorithm>
#include <cstring>

#include "support/FileAccess.h"

namespace trw {

int64_t readBounded(FILE* f, int64_t offset, int64_t length, int64_t validEnd, uint8_t* dst,
                    int* error) {
    if (error) *error = 0;
    if (length <= 0 || !dst) return 0;
    int64_t got = 0;
    if (f && offset >= 0) {
        const int fd = ::fileno(f);
        const int64_t end = std::min(validEnd, fileLength(fd));
        // An offset past the end wants 0 bytes, never a negative count; with end 100, offset 90
        // and length 32, 10 are wanted.
        const int64_t want = std::min(length, std::max<int64_t>(0, end - offset));
        const ReadResult r = readFully(fd, dst, want, offset);
        got = r.bytes;
        if (error) *error = r.error;
    }
    std::memset(dst + got, 0, size_t(length - got));
    return got;
}

ChannelLayout channelLayoutOf(const ChannelRecord& r) {
    ChannelLayout l;
    const int channels =
        r.format == kFormatWav ? (r.waveFormat ? r.waveFormat->channels : 0) : r.fileChannels;
    const int64_t fb = bytesPerFrame(r);
    if (channels <= 0 || fb <= 0 || r.channelIndex < 0 || r.channelIndex >= channels) return l;
    l.type = readTypeOf(r.format, r.waveFormat);
    l.sampleBytes = sampleTypeSize(l.type);
    // Channels step by their share of the frame, not by sampleBytes: 2 channels in 8 bytes put
    // channel 1 at byte 4 even for a 2-byte type.
    l.channelOffset = int64_t(r.channelIndex) * (fb / channels);
    // A value that would reach into the next frame is no value of this one.
    if (l.channelOffset + l.sampleBytes > fb) return ChannelLayout{};
    l.frameBytes = fb;
    l.minFirst = peakPairMinFirst(r.format);
    return l;
}

}  // namespace trw
