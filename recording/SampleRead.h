// Reading the values a record's files hold: a bounded read that never passes
// the bytes a writer has flushed nor the file's end, the stored values by
// type, and where one channel's values lie in a sample file's frames and in
// its peak file's entries. The reads go through support/FileRead.h's
// readFully; its page-aligned ReadBuffer is what the large ones read into.
//
// Plain functions and records without state; any thread may call them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "recording/ChannelRecord.h"
#include "recording/SampleFormat.h"
#include "support/FileRead.h"

namespace trw {

// A little-endian value of type T at p, as a double.
template <class T>
double loadValue(const uint8_t* p) {
    return double(loadLE<T>(p));
}

template <class T>
struct Loader {
    using Value = T;
    double operator()(const uint8_t* p) const { return loadValue<T>(p); }
};

// The stored type of packed 24-bit integers, which no C++ type is: its
// loader reads 3 bytes, on the 16-bit scale (sampleReadScale).
struct Int24 {};
template <>
struct Loader<Int24> {
    using Value = Int24;
    double operator()(const uint8_t* p) const {
        return loadInt24(p) * sampleReadScale(SampleType::I24);
    }
};

// Calls f with the loader of the stored type, so that each caller's loop
// is compiled once per type instead of switching on every value.
template <class F>
void withLoader(SampleType t, F&& f) {
    switch (t) {
        case SampleType::U8:
            return f(Loader<uint8_t>{});
        case SampleType::I16:
            return f(Loader<int16_t>{});
        case SampleType::I32:
            return f(Loader<int32_t>{});
        case SampleType::F32:
            return f(Loader<float>{});
        case SampleType::F64:
            return f(Loader<double>{});
        case SampleType::I24:
            return f(Loader<Int24>{});
    }
}

// No limit on the bytes a read may use beyond the file's own length.
constexpr int64_t kNoReadLimit = INT64_MAX;

// Reads up to length bytes at offset with pread on the stream's descriptor
// (the stream's own buffer is neither used nor disturbed, so bytes a writer
// appended since are seen and no stale copy is). Bytes at or past validEnd
// (an absolute offset: what the writer has flushed) or past the file's end
// are not read. Returns the bytes read; the rest of dst up to length is
// zeroed, never left with older contents. A null stream or a negative
// offset reads nothing. A failed read returns the bytes before it and puts
// its errno into *error (0 otherwise), when error is given.
int64_t readBounded(FILE* f, int64_t offset, int64_t length, int64_t validEnd, uint8_t* dst,
                    int* error = nullptr);

// How one channel's values are laid out in a sample file's frames and in its
// peak file's entries.
struct ChannelLayout {
    SampleType type = SampleType::I16;
    int sampleBytes = 0;
    int64_t frameBytes = 0;     // fb: all channels of one frame
    int64_t channelOffset = 0;  // bytes into a frame (and half that into a pair block)
    bool minFirst = false;      // the peak pairs' order
    bool valid() const { return sampleBytes > 0 && frameBytes > 0; }
    // Bytes of one peak entry: a pair per channel.
    int64_t entryBytes() const { return 2 * frameBytes; }
};

// The layout of the record's shown channel; invalid (frameBytes 0) when the
// frame size is unknown or the channel lies outside the frame.
ChannelLayout channelLayoutOf(const ChannelRecord& r);

}  // namespace trw
