// Small sample files with known contents, written into a test's folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

inline void putLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A 16-bit PCM WAV file: value(channel, frame). dataSizeField overrides the
// data size written at offset 40 (as a crashed recording leaves it).
inline void writeWav16(const std::string& path, int channels, int rate, int frames,
                       const std::function<int16_t(int, int)>& value, int64_t dataSizeField = -1) {
    std::vector<uint8_t> b;
    const uint32_t data = uint32_t(frames) * uint32_t(channels) * 2;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    putLe(b, dataSizeField < 0 ? data + 36 : 0, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(b, 16, 4);
    putLe(b, 1, 2);
    putLe(b, uint64_t(channels), 2);
    putLe(b, uint64_t(rate), 4);
    putLe(b, uint64_t(rate) * uint64_t(channels) * 2, 4);
    putLe(b, uint64_t(channels) * 2, 2);
    putLe(b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    putLe(b, dataSizeField < 0 ? data : uint64_t(dataSizeField), 4);
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c) putLe(b, uint16_t(value(c, k)), 2);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// A WAV file built chunk by chunk, for headers other than the plain 44
// bytes: an fmt chunk of fmtBytes (16, 18, ...), chunks before and after
// "data", and data of any width. With padOdd every chunk of odd size is
// followed by a zero byte, as RIFF asks (its size stays odd).
struct WavLayout {
    int channels = 2;
    int rate = 44100;
    int bits = 16;
    int fmtBytes = 16;
    int tag = 1;
    // With a sub-format the fmt chunk is an extensible one (tag 0xFFFE, 40
    // bytes at least) whose GUID carries it.
    int subFormat = 0;
    uint32_t channelMask = 0;  // an extensible header's speakers
    std::vector<std::pair<std::string, std::vector<uint8_t>>> before, after;
    std::vector<uint8_t> data;
    bool padOdd = false;
};

inline void writeWavLayout(const std::string& path, const WavLayout& w) {
    std::vector<uint8_t> b;
    auto chunk = [&](const std::string& id, const std::vector<uint8_t>& body) {
        b.insert(b.end(), id.begin(), id.end());
        putLe(b, body.size(), 4);
        b.insert(b.end(), body.begin(), body.end());
        if (w.padOdd && body.size() % 2 == 1) b.push_back(0);
    };
    std::vector<uint8_t> fmt;
    putLe(fmt, uint64_t(w.subFormat ? 0xFFFE : w.tag), 2);
    putLe(fmt, uint64_t(w.channels), 2);
    putLe(fmt, uint64_t(w.rate), 4);
    putLe(fmt, uint64_t(w.rate) * uint64_t(w.channels) * uint64_t(w.bits / 8), 4);
    putLe(fmt, uint64_t(w.channels) * uint64_t(w.bits / 8), 2);
    putLe(fmt, uint64_t(w.bits), 2);
    if (w.subFormat) {
        putLe(fmt, 22, 2);                     // extension size
        putLe(fmt, uint64_t(w.bits), 2);       // valid bits
        putLe(fmt, w.channelMask, 4);          // channel mask
        putLe(fmt, uint64_t(w.subFormat), 4);  // GUID {tag-0000-0010-8000-00AA00389B71}
        fmt.insert(fmt.end(),
                   {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    }
    fmt.resize(w.subFormat ? std::max(fmt.size(), size_t(w.fmtBytes)) : size_t(w.fmtBytes), 0);
    b.insert(b.end(), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    chunk("fmt ", fmt);
    for (auto& c : w.before) chunk(c.first, c.second);
    chunk("data", w.data);
    for (auto& c : w.after) chunk(c.first, c.second);
    const uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// A headerless file of raw values of type T.
template <class T>
void writeRaw(const std::string& path, int channels, int frames,
              const std::function<T(int, int)>& value) {
    std::vector<T> v;
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c) v.push_back(value(c, k));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!v.empty()) std::fwrite(v.data(), sizeof(T), v.size(), f);
    std::fclose(f);
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> v;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
        std::fclose(f);
    }
    return v;
}

}  // namespace fixtures
