// Sample files, their peak files and the records that show them, for the
// strip render tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "recording/ChannelRecord.h"
#include "recording/SampleFormat.h"

namespace render_fixtures {

using Signal = std::function<double(int channel, int64_t frame)>;

inline void storeAs(uint8_t* dst, trw::SampleType t, double v) {
    // Through a peak pair of the (max, min) order, which stores each value as t.
    uint8_t pair[16];
    trw::storePeakPair(pair, trw::kFormatRaw, t, v, v);
    std::copy(pair, pair + trw::sampleTypeSize(t), dst);
}

// A headerless (or, with a header, WAV) sample file and its peak file.
struct Files {
    std::string samplePath, peakPath;
    FILE* file = nullptr;
    FILE* peakFile = nullptr;
    trw::WavInfo wav{};
    Files() = default;
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;
    ~Files() {
        if (file) std::fclose(file);
        if (peakFile) std::fclose(peakFile);
    }
};

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The peak entries of frames 0..frames-1 in the format's pair order.
inline std::vector<uint8_t> peakBytes(int format, trw::SampleType t, int channels, int64_t frames,
                                      const Signal& value) {
    const int size = trw::sampleTypeSize(t);
    std::vector<uint8_t> out;
    for (int64_t e = 0; e * 128 < frames; ++e) {
        for (int c = 0; c < channels; ++c) {
            double mx = value(c, e * 128), mn = mx;
            for (int64_t k = e * 128; k < std::min(frames, e * 128 + 128); ++k) {
                mx = std::max(mx, value(c, k));
                mn = std::min(mn, value(c, k));
            }
            uint8_t pair[16];
            trw::storePeakPair(pair, format, t, mx, mn);
            out.insert(out.end(), pair, pair + 2 * size);
        }
    }
    return out;
}

// Writes the sample file (a 44-byte header for WAV 16 bits) and its peak
// file, and opens both for reading.
inline void makeFiles(Files& f, const std::string& stem, int format, int channels, int64_t frames,
                      const Signal& value, bool withSamples = true) {
    const trw::SampleType t = trw::readTypeOf(format, nullptr);
    const int size = trw::sampleTypeSize(t);
    f.samplePath = stem + (format == trw::kFormatWav ? ".wav" : ".raw");
    f.peakPath = stem + ".tpk";
    std::vector<uint8_t> bytes;
    if (format == trw::kFormatWav) {
        bytes.resize(44, 0);
        f.wav = trw::WavInfo{1,
                             uint16_t(channels),
                             48000,
                             uint32_t(48000 * channels * 2),
                             uint16_t(channels * 2),
                             16,
                             44,
                             uint32_t(frames * channels * 2)};
    }
    if (withSamples) {
        const size_t header = bytes.size();
        bytes.resize(header + size_t(frames) * size_t(channels) * size_t(size));
        for (int64_t k = 0; k < frames; ++k)
            for (int c = 0; c < channels; ++c)
                storeAs(&bytes[header + (size_t(k) * size_t(channels) + size_t(c)) * size_t(size)],
                        t, value(c, k));
    }
    writeBytes(f.samplePath, bytes);
    writeBytes(f.peakPath, peakBytes(format, t, channels, frames, value));
    f.file = std::fopen(f.samplePath.c_str(), "rb");
    f.peakFile = std::fopen(f.peakPath.c_str(), "rb");
}

// A record showing channel of the files, frames long, the view start..end.
inline trw::ChannelRecord makeRecord(const Files& f, int format, int channels, int channel,
                                     int64_t frames, double start, double end, double top,
                                     double bottom) {
    trw::ChannelRecord r{};
    r.format = format;
    r.file = f.file;
    r.peakFile = f.peakFile;
    r.fileChannels = channels;
    r.channelIndex = channel;
    r.sampleRate = 48000;
    r.waveFormat = format == trw::kFormatWav ? &f.wav : nullptr;
    r.dataStart = format == trw::kFormatWav ? 44 : 0;
    r.dataEnd = r.dataStart + frames * trw::bytesPerFrame(r) - 1;
    r.lastFrame = frames - 1;
    r.viewStartExact = start;
    r.viewEndExact = end;
    r.viewStart = int64_t(start);
    r.viewEnd = int64_t(end);
    r.ampTop = top;
    r.ampBottom = bottom;
    return r;
}

}  // namespace render_fixtures
