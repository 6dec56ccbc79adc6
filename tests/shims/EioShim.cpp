// Preloaded into a child process (or linked into a test), this makes a file
// behave as a disk that fails past a byte offset:
// - every write to a path containing $TRW_EIO_PATH that would reach past
//   byte $TRW_EIO_AFTER fails and writes nothing, with errno $TRW_EIO_ERRNO
//   (a number; EIO when unset): write, pwrite, pwrite64 and fwrite (stdio's
//   own writes inside glibc cannot be interposed, so fwrite is judged at its
//   call);
// - every read of a path containing $TRW_EIO_READ_PATH stops short at byte
//   $TRW_EIO_READ_AFTER, and one that starts there or later fails with EIO,
//   as a disk with a bad sector there: read, pread and pread64. With
//   $TRW_EIO_READ_PASSES = N, the first N reads that reach the byte still
//   read it (a sector that fails later: a file opens, and a later pass over
//   it fails).
// - every write() to a path containing $TRW_WRITE_PATH writes at most
//   $TRW_WRITE_MOST bytes (a short write; 0 or unset: all), and with
//   $TRW_WRITE_EINTR = 1 every other one first fails with EINTR, as a write
//   a signal interrupts before it wrote anything.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace {

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The byte past which fd's file fails for the variables named, or -1.
off_t faultOf(int fd, const char* pathVariable, const char* afterVariable) {
    const char* pattern = ::getenv(pathVariable);
    const char* after = ::getenv(afterVariable);
    if (!pattern || !*pattern || !after || fd < 0) return -1;
    char link[64], path[4096];
    ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = ::readlink(link, path, sizeof path - 1);
    if (len <= 0) return -1;
    path[len] = 0;
    if (!::strstr(path, pattern)) return -1;
    return off_t(::strtoll(after, nullptr, 10));
}

// True when a write of n bytes at offset to fd must fail.
bool failing(int fd, off_t offset, size_t n) {
    const off_t fault = faultOf(fd, "TRW_EIO_PATH", "TRW_EIO_AFTER");
    return fault >= 0 && offset + off_t(n) > fault;
}

// The bytes a write() of n to fd may write: n, or fewer for a short write;
// -1 for a write interrupted before it wrote anything.
ssize_t writable(int fd, size_t n) {
    const char* pattern = ::getenv("TRW_WRITE_PATH");
    if (!pattern || !*pattern) return ssize_t(n);
    char link[64], path[4096];
    ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = ::readlink(link, path, sizeof path - 1);
    if (len <= 0) return ssize_t(n);
    path[len] = 0;
    if (!::strstr(path, pattern)) return ssize_t(n);
    static std::atomic<unsigned long> calls{0};
    const char* eintr = ::getenv("TRW_WRITE_EINTR");
    if (eintr && ::strcmp(eintr, "1") == 0 && calls.fetch_add(1) % 2 == 0) return -1;
    const char* most = ::getenv("TRW_WRITE_MOST");
    const size_t limit = most ? size_t(::strtoull(most, nullptr, 10)) : 0;
    return ssize_t(limit > 0 && n > limit ? limit : n);
}

int writeError() {
    const char* e = ::getenv("TRW_EIO_ERRNO");
    return e && *e ? int(::strtol(e, nullptr, 10)) : EIO;
}

// The bytes of a read of n at offset that fd's file still gives before its
// bad byte: n when it reaches none, -1 when it starts at or past it.
ssize_t readable(int fd, off_t offset, size_t n) {
    const off_t fault = faultOf(fd, "TRW_EIO_READ_PATH", "TRW_EIO_READ_AFTER");
    if (fault < 0 || offset < 0 || offset + off_t(n) <= fault) return ssize_t(n);
    static std::atomic<long> passed{0};
    const char* passes = ::getenv("TRW_EIO_READ_PASSES");
    if (passes && passed.fetch_add(1) < ::strtol(passes, nullptr, 10)) return ssize_t(n);
    return offset >= fault ? -1 : ssize_t(fault - offset);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buf, size_t n) {
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && failing(fd, at, n)) {
        errno = writeError();
        return -1;
    }
    const ssize_t may = writable(fd, n);
    if (may < 0) {
        errno = EINTR;
        return -1;
    }
    return next(fd, buf, size_t(may));
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* buf, size_t n,
                                                      off_t offset) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (failing(fd, offset, n)) {
        errno = writeError();
        return -1;
    }
    return next(fd, buf, n, offset);
}

__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* buf, size_t n,
                                                        off_t offset) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    if (failing(fd, offset, n)) {
        errno = writeError();
        return -1;
    }
    return next(fd, buf, n, offset);
}

__attribute__((visibility("default"))) size_t fwrite(const void* buf, size_t size, size_t count,
                                                     FILE* f) {
    static auto next = real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    const off_t at = f ? ::ftello(f) : -1;
    if (f && at >= 0 && failing(::fileno(f), at, size * count)) {
        errno = writeError();
        return 0;
    }
    return next(buf, size, count, f);
}

__attribute__((visibility("default"))) ssize_t read(int fd, void* buf, size_t n) {
    static auto next = real<ssize_t (*)(int, void*, size_t)>("read");
    const off_t at = ::getenv("TRW_EIO_READ_PATH") ? ::lseek(fd, 0, SEEK_CUR) : -1;
    if (at >= 0) {
        const ssize_t may = readable(fd, at, n);
        if (may < 0) {
            errno = EIO;
            return -1;
        }
        n = size_t(may);
    }
    return next(fd, buf, n);
}

__attribute__((visibility("default"))) ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
    static auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    const ssize_t may = readable(fd, offset, n);
    if (may < 0) {
        errno = EIO;
        return -1;
    }
    return next(fd, buf, size_t(may), offset);
}

__attribute__((visibility("default"))) ssize_t pread64(int fd, void* buf, size_t n, off_t offset) {
    static auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    const ssize_t may = readable(fd, offset, n);
    if (may < 0) {
        errno = EIO;
        return -1;
    }
    return next(fd, buf, size_t(may), offset);
}

}  // extern "C"
