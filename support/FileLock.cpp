/*
 * Non-blocking flock calls: a conflicting lock gives false at once.
 */
#include "support/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace trw {

bool lockShared(std::FILE* f) {
    if (!f) return false;
    return flock(fileno(f), LOCK_SH | LOCK_NB) == 0;
}

bool canOpenExclusive(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A shared lock this process holds through another open refuses it too.
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);  // closing releases the lock
    return free;
}

}  // namespace trw
