// The shown file as the player reads it: where its frames lie and how
// their samples are stored (a format code, the header's length, channels,
// rate and sample type, as the editor tells them), read into floats of
// full scale ±1.0 a run of frames at a time.
//
// Owner: the player. Threads: open on the Qt thread, read on the player's
// disk-reader thread only.
#pragma once

#include <cstdint>
#include <string>

#include "support/FileRead.h"

struct PlaySpec {
    std::string path;
    int32_t format = 0;      // the file's format code (recording/SampleFormat.h)
    int32_t channels = 0;    // interleaved in a frame
    int32_t sampleRate = 0;  // frames a second
    int32_t sampleType = 0;  // editor_messages::kSampleU8 ... kSampleF64
    int64_t dataStart = 0;   // byte offset of frame 0
    int64_t frames = 0;      // whole frames from there
};

// Bytes of one sample of a type; 0 for a type the player does not read.
int playSampleBytes(int32_t sampleType);
// The most channels and the rates a file may have for the player.
constexpr int kMaxPlayChannels = 64;
constexpr int kMaxPlayRate = 1'000'000;

class PlayFileReader {
public:
    // The most frames one read() brings.
    static constexpr int kChunkFrames = 4096;

    // Checks the layout it names against itself and the file's length (frames past
    // the file's end are left out), opens it and sizes the buffer; false
    // with one line naming the file.
    bool open(const PlaySpec& spec, std::string* error);
    const PlaySpec& spec() const { return spec_; }
    // Frames first.. (at most kChunkFrames and never past the last frame)
    // as floats, interleaved as stored; the frames read, fewer at the end,
    // -1 when the read failed (error() tells).
    int read(int64_t first, int count, float* out);
    const std::string& error() const { return error_; }
    ~PlayFileReader();

private:
    PlaySpec spec_;
    int fd_ = -1;
    int frameBytes_ = 0;
    trw::ReadBuffer buffer_;
    std::string error_;
};
