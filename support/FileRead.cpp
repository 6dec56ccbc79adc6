/*
 * Positioned reads into the caller's memory, their outcome kept as a byte count and an errno, and
 * the growth of the page-aligned buffer.
 */
#include "support/FileRead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace trw {

ReadResult readFully(int fd, void* dst, int64_t length, int64_t offset) {
    ReadResult r;
    if (length <= 0) return r;
    if (fd < 0 || offset < 0 || !dst) {
        r.error = EINVAL;
        return r;
    }
    auto* p = static_cast<uint8_t*>(dst);
    while (r.bytes < length) {
        // One call reads at most what ssize_t and the kernel take.
        const int64_t ask = std::min<int64_t>(length - r.bytes, int64_t(1) << 30);
        const ssize_t n = ::pread(fd, p + r.bytes, size_t(ask), off_t(offset + r.bytes));
        if (n < 0) {
            // r.bytes is unchanged here, so the repeat asks for the same range.
            if (errno == EINTR) continue;
            r.error = errno;
            break;
        }
        if (n == 0) break;
        r.bytes += n;
    }
    return r;
}

FileStatus readFailure(int error, int64_t offset) {
    return FileStatus::fail(FileError::kCannotRead, error, "at byte " + std::to_string(offset));
}

bool ReadBuffer::reserve(int64_t bytes) {
    if (bytes <= capacity_) return data_ != nullptr || bytes <= 0;
    constexpr int64_t kPage = 4096;
    // Whole pages, since aligned_alloc wants a size that is a multiple of the alignment: 5000
    // bytes become 8192.
    const int64_t rounded = (bytes + kPage - 1) / kPage * kPage;
    // Old contents are not carried over, and a failed allocation frees the old block too.
    data_.reset(static_cast<uint8_t*>(std::aligned_alloc(size_t(kPage), size_t(rounded))));
    capacity_ = data_ ? rounded : 0;
    return data_ != nullptr;
}

}  // namespace trw
