// Preloaded into a child process, this makes a file behave as a disk that
// fails past a byte offset: every write to a path containing $TRW_EIO_PATH
// that would reach past byte $TRW_EIO_AFTER fails with EIO and writes
// nothing. Covers write, pwrite, pwrite64 and fwrite (stdio's own writes
// inside glibc cannot be interposed, so fwrite is judged at its call).
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// True when a write of n bytes at offset to fd must fail.
bool failing(int fd, off_t offset, size_t n) {
    const char* pattern = ::getenv("TRW_EIO_PATH");
    const char* after = ::getenv("TRW_EIO_AFTER");
    if (!pattern || !*pattern || !after || fd < 0) return false;
    char link[64], path[4096];
    ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = ::readlink(link, path, sizeof path - 1);
    if (len <= 0) return false;
    path[len] = 0;
    if (!::strstr(path, pattern)) return false;
    return offset + off_t(n) > off_t(::strtoll(after, nullptr, 10));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buf, size_t n) {
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && failing(fd, at, n)) {
        errno = EIO;
        return -1;
    }
    return next(fd, buf, n);
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* buf, size_t n,
                                                      off_t offset) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (failing(fd, offset, n)) {
        errno = EIO;
        return -1;
    }
    return next(fd, buf, n, offset);
}

__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* buf, size_t n,
                                                        off_t offset) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    if (failing(fd, offset, n)) {
        errno = EIO;
        return -1;
    }
    return next(fd, buf, n, offset);
}

__attribute__((visibility("default"))) size_t fwrite(const void* buf, size_t size, size_t count,
                                                     FILE* f) {
    static auto next = real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    const off_t at = f ? ::ftello(f) : -1;
    if (f && at >= 0 && failing(::fileno(f), at, size * count)) {
        errno = EIO;
        return 0;
    }
    return next(buf, size, count, f);
}

}  // extern "C"
