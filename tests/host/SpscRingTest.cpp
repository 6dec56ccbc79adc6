// The lock-free ring between JACK's callback and trhost's processing
// thread: wrap-around, all-or-nothing writes and reads, and one producer
// and one consumer at full speed (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/SpscRing.h"

namespace {

TEST(SpscRing, CapacityIsAPowerOfTwoAtLeastAsked) {
    for (auto [asked, got] : {std::pair<size_t, size_t>{1, 1}, {5, 8}, {8, 8}, {1000, 1024}})
        EXPECT_EQ(SpscRing<int>(asked).capacity(), got) << asked;
}

TEST(SpscRing, WritesAndReadsWholeOrNotAtAllAcrossTheEnd) {
    SpscRing<int> ring(8);
    const int a[] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(ring.write(a, 6));
    EXPECT_FALSE(ring.write(a, 3)) << "only 2 fit";
    EXPECT_EQ(ring.readable(), 6u) << "a refused write leaves nothing behind";
    int out[8] = {};
    EXPECT_FALSE(ring.read(out, 7));
    ASSERT_TRUE(ring.read(out, 5));
    EXPECT_EQ(out[4], 5);
    // Six more: they wrap around the end of the storage.
    const int b[] = {7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(ring.write(b, 6));
    SpscRing<int>::Pieces p;
    ASSERT_TRUE(ring.beginRead(7, &p));
    EXPECT_EQ(p.firstSize + p.secondSize, 7u);
    EXPECT_GT(p.secondSize, 0u) << "split at the end";
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(p[i], int(6 + i)) << i;
    ring.commitRead(7);
    EXPECT_EQ(ring.readable(), 0u);
    EXPECT_EQ(ring.writable(), 8u);
}

TEST(SpscRing, FillsInPlaceAndDiscards) {
    SpscRing<float> ring(4);
    SpscRing<float>::Pieces p;
    ASSERT_TRUE(ring.beginWrite(3, &p));
    for (size_t i = 0; i < 3; ++i) p[i] = float(i);
    EXPECT_EQ(ring.readable(), 0u) << "nothing is seen before the commit";
    ring.commitWrite(3);
    EXPECT_FALSE(ring.beginWrite(2, &p));
    EXPECT_EQ(ring.discard(), 3u);
    EXPECT_EQ(ring.writable(), 4u);
}

// A producer writing bursts of odd sizes, dropping those that do not fit
// as JACK's callback does, and a consumer taking other sizes: the consumer
// sees exactly the accepted values, in order.
TEST(SpscRing, OneProducerOneConsumer) {
    SpscRing<uint32_t> ring(1 << 10);
    constexpr uint32_t kBursts = 200000;
    std::vector<uint32_t> accepted;  // the producer's record of what went in
    uint32_t produced = 0;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        uint32_t next = 0;
        std::vector<uint32_t> burst;
        for (uint32_t b = 0; b < kBursts; ++b) {
            const uint32_t n = 1 + b % 37;
            SpscRing<uint32_t>::Pieces p;
            // A little patience, so that most bursts get in and some do not.
            bool room = false;
            for (int tries = 0; tries < 50 && !(room = ring.beginWrite(n, &p)); ++tries)
                std::this_thread::yield();
            if (!room) {
                next += n;  // lost: the consumer must never see these
                continue;
            }
            for (uint32_t i = 0; i < n; ++i) {
                p[i] = next;
                accepted.push_back(next++);
            }
            ring.commitWrite(n);
        }
        produced = next;
        done.store(true);
    });
    std::vector<uint32_t> seen;
    std::thread consumer([&] {
        uint32_t out[64];
        for (;;) {
            const bool last = done.load();  // before looking: nothing comes after
            const size_t n = 1 + seen.size() % 50;
            if (ring.read(out, n)) {
                seen.insert(seen.end(), out, out + n);
            } else if (ring.readable() == 0) {
                if (last) break;
                std::this_thread::yield();
            } else {
                // Fewer than n: take them one at a time.
                if (ring.read(out, 1)) seen.push_back(out[0]);
            }
        }
    });
    producer.join();
    consumer.join();
    ASSERT_GT(produced, 0u);
    ASSERT_GT(accepted.size(), size_t(kBursts)) << "most bursts fit";
    ASSERT_EQ(seen.size(), accepted.size());
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], accepted[i]) << i;
}

}  // namespace
