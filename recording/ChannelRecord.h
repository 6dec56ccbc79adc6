// The per-channel record the file side and the views share: which file, where
// its data lies, what the view shows, and the spectrum's ranges.
//
// Copied whole. The streams belong to whoever opened them (the file side); a
// copy never owns and never closes them. A cleared record (all zero, paths
// empty) stands for no data. The owner says which thread may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "recording/SampleFormat.h"

namespace trw {

// Bytes of a stored path field, its terminating zero included.
constexpr size_t kPathField = 262;
// The spectrum's level range of every new record, in dB.
constexpr double kDefaultMaxDb = 6;
constexpr double kDefaultMinDb = -150;

struct ChannelRecord {
    int32_t format;
    FILE* file;       // read stream of the sample file
    FILE* writeFile;  // write stream while recording
    FILE* peakFile;
    int32_t fileChannels;
    int32_t channelIndex;
    int32_t sampleRate;
    int64_t dataStart;  // byte offset of the first frame
    int64_t dataEnd;    // byte offset of the last data byte
    int64_t viewEnd;
    int64_t viewStart;
    int64_t lastFrame;  // highest frame the view may show
    int64_t position;   // the cursor, which is the selection's start
    int64_t selectionEnd;
    double ampTop;
    double ampBottom;
    const WavInfo* waveFormat;
    char peakPath[kPathField];
    char path[kPathField];
    double viewStartExact;
    double viewEndExact;
    int32_t fftSize;
    double maxFrequency;
    double minFrequency;
    double maxDb;
    double minDb;
};

inline void clearRecord(ChannelRecord& r) {
    r = ChannelRecord{};
}

// Copies path into the field with its terminating zero; false, with the field
// untouched, when it does not fit (a longer path is refused, never cut into
// another file's name).
inline bool setRecordPath(char (&field)[kPathField], std::string_view path) {
    if (path.size() >= kPathField) return false;
    std::memcpy(field, path.data(), path.size());
    field[path.size()] = '\0';
    return true;
}

// Bytes of one frame of the file (all its channels); 0 when unknown.
inline int64_t bytesPerFrame(const ChannelRecord& r) {
    if (r.format == kFormatWav) {
        if (!r.waveFormat) return 0;
        return int64_t(r.waveFormat->channels) * (r.waveFormat->bitsPerSample / 8);
    }
    return int64_t(bytesPerSample(r.format, nullptr)) * r.fileChannels;
}

// The file's last whole frame; -1 when the frame size is unknown or no frame
// is stored.
inline int64_t fileLastFrame(const ChannelRecord& r) {
    const int64_t frame = bytesPerFrame(r);
    if (frame <= 0) return -1;
    return (r.dataEnd - r.dataStart + 1) / frame - 1;
}

// Byte offset of one channel's sample of a frame.
inline int64_t frameByteOffset(const ChannelRecord& r, int64_t frame, int channel) {
    const int64_t bytes = bytesPerFrame(r);
    const int64_t sample = r.fileChannels > 0 ? bytes / r.fileChannels : 0;
    return r.dataStart + frame * bytes + int64_t(channel) * sample;
}

}  // namespace trw
