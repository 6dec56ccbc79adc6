// Reading sample and peak files: one positioned read that tells the file's
// end from a read error, and the page-aligned buffer the large reads go
// into (the kernel copies into an aligned buffer at full speed).
//
// readFully keeps no state; any thread may call it. A ReadBuffer is owned
// by whoever reads into it and used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "support/FileAccess.h"

namespace trw {

// What a read brought: the bytes read, and errno when a read failed. Fewer
// bytes than asked without an error means the file ended there.
struct ReadResult {
    int64_t bytes = 0;
    int error = 0;
    bool failed() const { return error != 0; }
};

// Reads length bytes at offset with pread (the descriptor's offset is kept),
// as many calls as the kernel needs: an interrupted call is repeated, a
// short one continued, a return of 0 is the end of the file. A failed call
// ends the read with its errno; the bytes before it are counted. A negative
// offset or descriptor is EINVAL; a length of 0 or less reads nothing.
ReadResult readFully(int fd, void* dst, int64_t length, int64_t offset);

// A failed read of a file as a refusal: kCannotRead with the errno, and the
// offset the failure came at.
FileStatus readFailure(int error, int64_t offset);

// A page-aligned byte buffer. Keeps its capacity when asked for less.
class ReadBuffer {
public:
    ReadBuffer() = default;
    explicit ReadBuffer(int64_t bytes) { reserve(bytes); }
    // False when the memory cannot be had; the buffer is then empty.
    bool reserve(int64_t bytes);
    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    int64_t capacity() const { return capacity_; }
    void release() {
        data_.reset();
        capacity_ = 0;
    }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> data_;
    int64_t capacity_ = 0;
};

}  // namespace trw
