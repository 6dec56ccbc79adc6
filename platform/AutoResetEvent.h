// An auto-reset event: set wakes one waiter and the event resets itself.
// Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class AutoResetEvent {
public:
    void set() {
        std::lock_guard lock(mutex_);
        signalled_ = true;
        cv_.notify_one();
    }
    void reset() {
        std::lock_guard lock(mutex_);
        signalled_ = false;
    }
    // Waits up to timeoutMs (0 polls, negative waits for ever); true when the
    // event was signalled, which resets it.
    bool wait(int timeoutMs) {
        std::unique_lock lock(mutex_);
        if (timeoutMs < 0) {
            cv_.wait(lock, [this] { return signalled_; });
        } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return signalled_; })) {
            return false;
        }
        signalled_ = false;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace platform
