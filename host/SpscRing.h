// A lock-free ring of values between exactly one producer thread and one
// consumer thread. The producer never waits and never allocates, so a
// real-time callback (JACK's process callback) may write into it; a write
// that does not fit is refused whole and the producer counts it.
//
// Owner: whoever makes it, before either thread uses it. Threads: the
// producer calls only the producer operations, the consumer only the
// consumer ones; capacity() is for anyone. Each side publishes its index with
// a release store and reads the other's with an acquire load, so the values
// written before an index is published are seen by the other side.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

template <class T>
class SpscRing {
public:
    // Room for at least minCapacity values (rounded up to a power of two).
    explicit SpscRing(size_t minCapacity) {
        size_t c = 1;
        while (c < minCapacity) c <<= 1;
        capacity_ = c;
        mask_ = c - 1;
        values_ = std::make_unique<T[]>(c);
    }
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    size_t capacity() const { return capacity_; }

    // Up to two contiguous pieces of the ring, in order.
    struct Pieces {
        T* first = nullptr;
        size_t firstSize = 0;
        T* second = nullptr;
        size_t secondSize = 0;
        T& operator[](size_t i) const { return i < firstSize ? first[i] : second[i - firstSize]; }
    };

    // --- producer ---------------------------------------------------------
    size_t writable() const {
        return capacity_ -
               (head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire));
    }
    // The room for the next n values, to fill in place; false (and nothing
    // reserved) when fewer than n fit. commitWrite(n) publishes them.
    bool beginWrite(size_t n, Pieces* p) {
        if (n > writable()) return false;
        *p = piecesAt(head_.load(std::memory_order_relaxed), n);
        return true;
    }
    void commitWrite(size_t n) {
        head_.store(head_.load(std::memory_order_relaxed) + n, std::memory_order_release);
    }
    // All n values or none.
    bool write(const T* values, size_t n) {
        Pieces p;
        if (!beginWrite(n, &p)) return false;
        for (size_t i = 0; i < p.firstSize; ++i) p.first[i] = values[i];
        for (size_t i = 0; i < p.secondSize; ++i) p.second[i] = values[p.firstSize + i];
        commitWrite(n);
        return true;
    }

    // --- consumer ---------------------------------------------------------
    size_t readable() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed);
    }
    // The next n values, to read in place; false when fewer are there.
    // commitRead(n) gives their room back to the producer.
    bool beginRead(size_t n, Pieces* p) {
        if (n > readable()) return false;
        *p = piecesAt(tail_.load(std::memory_order_relaxed), n);
        return true;
    }
    void commitRead(size_t n) {
        tail_.store(tail_.load(std::memory_order_relaxed) + n, std::memory_order_release);
    }
    // All n values or none.
    bool read(T* out, size_t n) {
        Pieces p;
        if (!beginRead(n, &p)) return false;
        for (size_t i = 0; i < p.firstSize; ++i) out[i] = p.first[i];
        for (size_t i = 0; i < p.secondSize; ++i) out[p.firstSize + i] = p.second[i];
        commitRead(n);
        return true;
    }
    // Drops whatever is there now; returns how many values that was.
    size_t discard() {
        const size_t n = readable();
        commitRead(n);
        return n;
    }

private:
    Pieces piecesAt(size_t index, size_t n) const {
        Pieces p;
        const size_t at = index & mask_;
        const size_t toEnd = capacity_ - at;
        p.first = values_.get() + at;
        p.firstSize = n < toEnd ? n : toEnd;
        p.second = values_.get();
        p.secondSize = n - p.firstSize;
        return p;
    }

    size_t capacity_ = 0;
    size_t mask_ = 0;
    std::unique_ptr<T[]> values_;
    // Counts of values ever written and read; they only grow (a 64-bit count
    // never wraps in practice), and their difference is what the ring holds.
    // Apart, so that the two threads do not share a cache line.
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};
