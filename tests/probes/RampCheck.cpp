// trw_rampcheck: checks a 16-bit WAV take of trhost's ramp signal frame by
// frame, from its bytes and through libsndfile, for the scripts that soak and
// kill recordings.
//
//   trw_rampcheck TAKE.wav [--block FRAMES] [--rate HZ] [--header-lag FRAMES]
//                 [--min-frames N]
//
// Covered frames: the whole blocks that the header's data size or the file's
// size reaches, whichever is more. Every covered frame must be in the file and
// hold the ramp's values; libsndfile must open the file and read the ramp for
// every frame it reports. --header-lag: the most frames the header's data size
// may lag behind the file's whole blocks (a live size update not yet made).
// Prints one line of counts; exits 1 on any failure, naming it, 2 on a bad
// command line.
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/TestSignal.h"

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

struct Header {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    int64_t dataOffset = 0;
    int64_t dataSize = 0;
};

// The fmt and data chunks of a PCM WAV file; empty string when readable.
std::string readHeader(FILE* f, int64_t length, Header* h) {
    uint8_t head[12];
    if (std::fread(head, 1, 12, f) != 12) return "shorter than a RIFF header";
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return "no RIFF/WAVE marks";
    int64_t pos = 12;
    bool haveFmt = false;
    while (pos + 8 <= length) {
        uint8_t chunk[8];
        if (std::fseek(f, long(pos), SEEK_SET) != 0 || std::fread(chunk, 1, 8, f) != 8)
            return "a chunk header cannot be read";
        const int64_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t fmt[16];
            if (size < 16 || std::fread(fmt, 1, 16, f) != 16) return "a short fmt chunk";
            h->channels = le16(fmt + 2);
            h->rate = int(le32(fmt + 4));
            h->bits = le16(fmt + 14);
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFmt) return "a data chunk before the fmt chunk";
            h->dataOffset = pos + 8;
            h->dataSize = size;
            return {};
        }
        pos += 8 + size + (size & 1);
    }
    return "no data chunk";
}

bool toInt64(const char* s, int64_t* out) {
    char* end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    if (!*s || *end || v < 0) return false;
    *out = v;
    return true;
}

int fail(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "trw_rampcheck: %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: trw_rampcheck TAKE.wav [--block FRAMES] [--rate HZ] "
                     "[--header-lag FRAMES] [--min-frames N]\n");
        return 2;
    }
    const std::string path = argv[1];
    int64_t block = 512, rate = 0, headerLag = -1, minFrames = 0;
    for (int i = 2; i < argc; i += 2) {
        const std::string a = argv[i];
        int64_t* target = a == "--block"        ? &block
                          : a == "--rate"       ? &rate
                          : a == "--header-lag" ? &headerLag
                          : a == "--min-frames" ? &minFrames
                                                : nullptr;
        if (!target || i + 1 >= argc || !toInt64(argv[i + 1], target) || block < 1) {
            std::fprintf(stderr, "trw_rampcheck: bad option %s\n", a.c_str());
            return 2;
        }
    }

    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail(path, "missing");
    const int64_t length = st.st_size;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(path, "cannot be opened");
    Header h;
    if (const std::string why = readHeader(f, length, &h); !why.empty()) {
        std::fclose(f);
        return fail(path, "not a readable WAV file (" + why + ")");
    }
    if (h.bits != 16 || h.channels < 1 || h.channels > 8) {
        std::fclose(f);
        return fail(path, "not 16-bit PCM of 1 to 8 channels");
    }
    if (rate > 0 && h.rate != rate) {
        std::fclose(f);
        return fail(path,
                    "its rate is " + std::to_string(h.rate) + " Hz, not " + std::to_string(rate));
    }
    const int channels = h.channels;
    const int64_t frameBytes = 2 * channels;
    const int64_t fileFrames = (length - h.dataOffset) / frameBytes;
    // A data size past 32 bits is stored as 0xFFFFFFFF: "to the end of the
    // file" for the lag (libsndfile still stops at 4 GiB).
    const bool toTheEnd = h.dataSize == 0xFFFFFFFFll && length - h.dataOffset >= h.dataSize;
    const int64_t headerFrames = h.dataSize / frameBytes;
    const int64_t fileBlocks = fileFrames / block * block;
    const int64_t covered = std::max(headerFrames, fileFrames) / block * block;

    // Every whole frame in the file, from its bytes.
    int64_t wrong = 0, firstWrong = -1;
    std::vector<uint8_t> buffer(size_t(frameBytes) * 65536);
    std::fseek(f, long(h.dataOffset), SEEK_SET);
    for (int64_t k = 0; k < fileFrames;) {
        const int64_t n = std::min<int64_t>(fileFrames - k, 65536);
        if (std::fread(buffer.data(), size_t(frameBytes), size_t(n), f) != size_t(n)) {
            std::fclose(f);
            return fail(path, "a read failed at frame " + std::to_string(k));
        }
        for (int64_t j = 0; j < n; ++j) {
            bool ok = true;
            for (int c = 0; c < channels; ++c)
                ok &= int16_t(le16(&buffer[size_t(j * frameBytes + 2 * c)])) ==
                      testsignal::ramp16(c, k + j);
            if (!ok && wrong++ == 0) firstWrong = k + j;
        }
        k += n;
    }
    std::fclose(f);

    // The same file through libsndfile.
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (!sf) return fail(path, std::string("libsndfile cannot open it: ") + sf_strerror(nullptr));
    int64_t sfWrong = 0, sfRead = 0;
    std::vector<short> samples(size_t(channels) * 65536);
    for (;;) {
        const sf_count_t n = sf_readf_short(sf, samples.data(), 65536);
        if (n <= 0) break;
        for (sf_count_t j = 0; j < n; ++j)
            for (int c = 0; c < channels; ++c)
                if (samples[size_t(j * channels + c)] != testsignal::ramp16(c, sfRead + j)) {
                    ++sfWrong;
                    break;
                }
        sfRead += n;
    }
    sf_close(sf);

    std::printf(
        "frames checked %lld, frames wrong %lld, header frames %lld, file frames %lld, "
        "libsndfile frames %lld (%lld wrong)\n",
        static_cast<long long>(fileFrames), static_cast<long long>(wrong),
        static_cast<long long>(headerFrames), static_cast<long long>(fileFrames),
        static_cast<long long>(sfRead), static_cast<long long>(sfWrong));
    if (wrong > 0)
        return fail(path, std::to_string(wrong) + " frames differ from the ramp, the first at " +
                              std::to_string(firstWrong));
    if (fileFrames < covered)
        return fail(path, "the header covers " + std::to_string(covered) +
                              " frames, the file holds " + std::to_string(fileFrames));
    if (headerFrames > 0 && int64_t(info.frames) != headerFrames)
        return fail(path, "libsndfile counts " + std::to_string(info.frames) +
                              " frames, the header's data size " + std::to_string(headerFrames));
    if (sfWrong > 0 || sfRead != int64_t(info.frames))
        return fail(path, "libsndfile read " + std::to_string(sfRead) + " of " +
                              std::to_string(info.frames) + " frames, " + std::to_string(sfWrong) +
                              " of them wrong");
    if (headerLag >= 0 && !toTheEnd && fileBlocks - headerFrames > headerLag)
        return fail(path, "the header's data size lags " +
                              std::to_string(fileBlocks - headerFrames) +
                              " frames behind the file's whole blocks, more than " +
                              std::to_string(headerLag));
    if (covered < minFrames)
        return fail(path, "only " + std::to_string(covered) + " frames, fewer than " +
                              std::to_string(minFrames));
    return 0;
}
