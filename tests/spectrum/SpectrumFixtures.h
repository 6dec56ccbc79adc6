// Sample files of known values for the spectrum tests, and channel records
// over them as the file side fills them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "recording/ChannelRecord.h"
#include "recording/SampleFormat.h"
#include "support/FileAccess.h"
#include "tests/FileFixtures.h"

namespace spectrum_fixtures {

// The stored bytes of value v as type t (little-endian).
inline void putSample(std::vector<uint8_t>& out, trw::SampleType t, double v) {
    auto put = [&](auto x) {
        uint8_t b[sizeof x];
        std::memcpy(b, &x, sizeof x);
        out.insert(out.end(), b, b + sizeof x);
    };
    switch (t) {
        case trw::SampleType::U8:
            return put(uint8_t(v));
        case trw::SampleType::I16:
            return put(int16_t(v));
        case trw::SampleType::I32:
            return put(int32_t(v));
        case trw::SampleType::F32:
            return put(float(v));
        case trw::SampleType::F64:
            return put(double(v));
        case trw::SampleType::I24: {
            // v on the 16-bit scale the type is read on.
            const int32_t i = int32_t(v * 256);
            out.insert(out.end(), {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)});
            return;
        }
    }
}

// Interleaved frames of value(channel, frame) stored as t.
inline std::vector<uint8_t> frames(trw::SampleType t, int channels, int64_t count,
                                   const std::function<double(int, int64_t)>& value) {
    std::vector<uint8_t> out;
    for (int64_t k = 0; k < count; ++k)
        for (int c = 0; c < channels; ++c) putSample(out, t, value(c, k));
    return out;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// An open sample file and the record of one of its channels.
class OpenRecord {
public:
    // A headerless file of the format (data from byte 0), or a WAV file
    // whose header gives the data's place and layout.
    OpenRecord(const std::string& path, int format, int channels, int channel, int fftSize,
               int rate = 48000) {
        r.format = format;
        r.file = std::fopen(path.c_str(), "rb");
        r.fileChannels = channels;
        r.channelIndex = channel;
        r.sampleRate = rate;
        r.fftSize = fftSize;
        if (format == trw::kFormatWav) {
            if (r.file && trw::readWavHeader(r.file, &wav) == 1) r.waveFormat = &wav;
            r.dataStart = wav.dataOffset;
            r.dataEnd = int64_t(wav.dataOffset) + wav.dataSize - 1;
        } else {
            r.dataStart = 0;
            r.dataEnd = trw::fileLength(r.file) - 1;
        }
    }
    ~OpenRecord() {
        if (r.file) std::fclose(r.file);
    }
    OpenRecord(const OpenRecord&) = delete;
    OpenRecord& operator=(const OpenRecord&) = delete;

    trw::WavInfo wav{};
    trw::ChannelRecord r{};
};

// A mono 16-bit headerless file of value(frame).
inline void writeMono16(const std::string& path, int64_t count,
                        const std::function<double(int64_t)>& value) {
    writeBytes(path,
               frames(trw::SampleType::I16, 1, count, [&](int, int64_t k) { return value(k); }));
}

}  // namespace spectrum_fixtures
