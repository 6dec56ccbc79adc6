/*
 * Judges a recording's target before the take and the file it left afterwards. recordingProblem
 * turns the result of the target check into one line and an exit code, which checkRecording
 * prints. The size functions give RecordingSession the numbers to compare the file on disk with
 * the frames it fed.
 */
#include "host/RecordingChecks.h"

#include <sys/stat.h>

#include <strings.h>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/HostOptions.h"
#include "recording/RecordTarget.h"
#include "recording/SampleFormat.h"
#include "support/FileAccess.h"

namespace {

// Puts the bytes together by hand, so the machine's byte order does not matter: 0C 04 00 00 gives
// 12 + 4 * 256 = 1036. A file that cannot be opened or ends too early gives 0, even when some of
// the bytes were read.
uint32_t readLe32(const std::string& path, long offset) {
    uint8_t b[4] = {};
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        if (std::fseek(f, offset, SEEK_SET) != 0 || std::fread(b, 1, 4, f) != 4)
            std::memset(b, 0, 4);
        std::fclose(f);
    }
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

int64_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Goes by the text after the last dot, in any case: "take.WAV" gives 2. Without a dot, or with an
// extension not in the table, the result is 0.
int storedSampleBytes(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return 0;
    const std::string ext = path.substr(dot + 1);
    struct {
        const char* ext;
        int bytes;
    } table[] = {{"wav", 2}, {"raw", 2}, {"i16", 2}, {"sq", 8},
                 {"f64", 8}, {"i08", 1}, {"i32", 4}, {"f32", 4}};
    for (auto& t : table)
        if (strcasecmp(ext.c_str(), t.ext) == 0) return t.bytes;
    return 0;
}

std::string wavSizeProblem(const std::string& path, int64_t* dataOffset) {
    const int64_t length = fileSize(path);
    trw::WavInfo info{};
    if (trw::readWavHeader(path, &info) != 1) return "its WAV header cannot be read";
    *dataOffset = info.dataOffset;
    // For a file of 1044 bytes whose data starts at byte 44, the data size has to be 1000 and the
    // RIFF size 1036.
    const int64_t data = length - int64_t(info.dataOffset);
    const uint32_t riff = readLe32(path, 4);
    // A size past 32 bits is written as "to the end of the file".
    auto field = [](int64_t v) {
        return v >= 0 && v <= int64_t(UINT32_MAX) ? uint32_t(v) : trw::kWavUnknownSize;
    };
    if (info.dataSize != field(data))
        return "its \"data\" chunk says " + std::to_string(info.dataSize) +
               " bytes, the file holds " + std::to_string(data);
    if (riff != field(length - 8))
        return "its RIFF size says " + std::to_string(riff) + " bytes, the file holds " +
               std::to_string(length - 8);
    return {};
}

std::string recordingProblem(const HostOptions& o, int* exitCode) {
    *exitCode = 0;
    if (o.inputs < 1) {
        *exitCode = 2;
        return "--record needs at least one input (--inputs is 0)";
    }
    const trw::FileSpec spec{o.inputs, o.sampleRate, trw::formatFromName(o.recordPath), 0};
    const trw::FileStatus status = trw::checkRecordingTarget(o.recordPath, spec, o.append);
    if (status.ok()) return {};
    // A name that cannot be used counts as a usage error, like the missing input above, and gives
    // 2; the other refusals give 1.
    const bool badName =
        status.error == trw::FileError::kBadName || status.error == trw::FileError::kPathTooLong;
    *exitCode = badName ? 2 : 1;
    return trw::describeFileStatus(status, o.recordPath);
}

int checkRecording(const HostOptions& o) {
    int rc = 0;
    const std::string why = recordingProblem(o, &rc);
    if (!why.empty()) std::fprintf(stderr, "trhost: %s\n", why.c_str());
    return rc;
}
