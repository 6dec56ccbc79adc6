// Ends a test that hangs: when the guarded code has not finished (or not
// kicked the watchdog) within the time given, the watchdog's thread says
// what hung and ends the process with a failure, so that a hang shows as a
// failed test rather than a stalled run.
//
// Owner: the test that guards a step; kick and the destructor on its thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class Watchdog {
public:
    // what() is called on the watchdog's thread when the time runs out.
    Watchdog(std::chrono::milliseconds limit, std::function<std::string()> what)
        : limit_(limit), what_(std::move(what)), thread_([this] { watch(); }) {}
    Watchdog(std::chrono::milliseconds limit, std::string what)
        : Watchdog(limit, [w = std::move(what)] { return w; }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The guarded code made progress: the time starts again.
    void kick() {
        {
            std::lock_guard lock(mutex_);
            ++kicks_;
        }
        wake_.notify_all();
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        for (;;) {
            const long long seen = kicks_;
            if (wake_.wait_for(lock, limit_, [&] { return done_ || kicks_ != seen; })) {
                if (done_) return;
                continue;
            }
            std::fprintf(stderr, "HANG: %s did not finish within %lld ms\n", what_().c_str(),
                         static_cast<long long>(limit_.count()));
            std::fflush(stderr);
            std::_Exit(70);
        }
    }

    std::chrono::milliseconds limit_;
    std::function<std::string()> what_;
    std::mutex mutex_;
    std::condition_variable wake_;
    long long kicks_ = 0;
    bool done_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace testing_support
