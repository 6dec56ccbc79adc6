/*
 * Scoped helpers that change the file system or the environment in their constructor and undo it
 * in their destructor, and two loops that run Qt events on the calling thread until a condition or
 * a time is reached. Guards on the same variable or folder must end in reverse order of creation,
 * as each puts back what it found or set up.
 */
#include "tests/TestSupport.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <cstdlib>
#include <random>

namespace testing_support {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("trwriter-test-" + std::to_string(rd()));
        // False means the name already exists, so another random one is tried and no existing
        // folder is adopted.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        wasSet_ = true;
        // Copied before setenv, which may invalidate the pointer getenv returned.
        old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (wasSet_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ReadOnlyFolder::ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
    const std::string f = folder.string();
    if (::mount(f.c_str(), f.c_str(), nullptr, MS_BIND, nullptr) == 0) {
        // A plain bind mount ignores the read-only flag, so a second, remounting call has to set
        // it.
        if (::mount(nullptr, f.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
            mounted_ = true;
        else
            ::umount2(f.c_str(), MNT_DETACH);
    }
    if (!mounted_) ::chmod(f.c_str(), 0555);
    // Whatever was done, it counts only when a write there really fails.
    const std::string probe = f + "/.write-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        why_ = "this process can write into a mode-0555 folder and cannot mount";
    } else {
        usable_ = true;
    }
}

ReadOnlyFolder::~ReadOnlyFolder() {
    const std::string f = folder_.string();
    // The read-only mount goes first, as the chmod after it would fail on it.
    if (mounted_) ::umount2(f.c_str(), MNT_DETACH);
    ::chmod(f.c_str(), 0755);
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    // Tested before the time-out, so a condition that already holds succeeds even with a timeout
    // of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the short sleep keeps the loop
        // from spinning.
        QThread::usleep(200);
    }
    return true;
}

void pumpFor(std::chrono::milliseconds duration) {
    auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
}

}  // namespace testing_support
