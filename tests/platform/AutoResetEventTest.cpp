/*
 * Checks that one set() lets exactly one wait() through, whether it comes before the wait or while
 * two threads are blocked in it, and that a wait() that times out answers false.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/AutoResetEvent.h"

namespace {

TEST(AutoResetEvent, ASetWakesOneWaitAndResetsItself) {
    platform::AutoResetEvent e;
    EXPECT_FALSE(e.wait(0)) << "not signalled at first";
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0)) << "the wait reset it";
    e.set();
    e.reset();
    EXPECT_FALSE(e.wait(10)) << "a time-out answers false";
}

TEST(AutoResetEvent, OneSetReleasesOneOfTwoWaiters) {
    platform::AutoResetEvent e;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (e.wait(2000)) ++woken;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.set();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(woken, 1);
    // This second set must come before the joins: without it the remaining thread would sit out
    // its 2000 ms and woken would stay at 1.
    e.set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken, 2);
}

}  // namespace
