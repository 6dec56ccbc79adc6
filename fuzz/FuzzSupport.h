// Helpers the fuzz targets share: a per-process scratch folder, writing the
// input to a file, and taking the harness's choices from the input's bytes.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace fuzz_support {

// A folder of this process's own, made once and emptied again at exit; the
// peak cache ($XDG_CACHE_HOME) lies in it too, so no target writes elsewhere.
inline const std::string& scratch() {
    // Never destroyed: the exit handler below still needs it.
    static const std::string& path = *new std::string([] {
        // In memory where there is /dev/shm: a busy disk's fsync or unlink
        // would otherwise count against the 1 s an input may take.
        std::string p = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        p += "/trwriter-fuzz-XXXXXX";
        if (!::mkdtemp(p.data())) std::abort();
        ::setenv("XDG_CACHE_HOME", (p + "/cache").c_str(), 1);
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        return p;
    }());
    return path;
}

inline std::string scratchFile(const std::string& name) {
    return scratch() + "/" + name;
}

// Removes everything in the scratch folder, so that no run sees another's
// files.
inline void clearScratch() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(scratch(), ec))
        std::filesystem::remove_all(e.path(), ec);
}

// Replaces the file with the bytes.
inline void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += size_t(n);
    }
    ::close(fd);
}

// Makes the file `length` bytes long, zeros but for the bytes put at `at`:
// the zeros cost nothing to write, as the file is sparse.
inline void writeSparseFile(const std::string& path, int64_t length, int64_t at,
                            const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, off_t(length)) != 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(at) + off_t(done));
        if (n <= 0) std::abort();
        done += size_t(n);
    }
    ::close(fd);
}

// Takes the harness's choices from the front of the input; past its end
// every value is 0.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(byte()) << (8 * i);
        return v;
    }
    uint64_t u64() { return uint64_t(u32()) | uint64_t(u32()) << 32; }
    // The bytes not taken yet.
    const uint8_t* rest() const { return data_ + pos_; }
    size_t restSize() const { return pos_ < size_ ? size_ - pos_ : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace fuzz_support
