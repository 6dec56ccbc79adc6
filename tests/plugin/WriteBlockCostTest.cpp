// What Recorder::writeBlock costs the host's processing thread: one write
// system call carrying the whole block, no heap call at all, and the right
// bytes in the file.
//
// The write calls are counted by the kernel (/proc/thread-self/io: syscw is
// this thread's write-family system calls, wchar their bytes): stdio calls
// glibc's internal write, which a `write` defined here would never see. Heap
// calls are counted by replacing malloc and its kin (forwarded to glibc's
// __libc_ entry points) and the global operator new/delete in this binary.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "recording/Recorder.h"
#include "tests/FakeRecorderHost.h"
#include "tests/TestSupport.h"

// --- heap call counting, for this test binary only -------------------------

namespace {
// Only calls from a thread that asked are counted (Qt may have others).
thread_local bool tCounting = false;
std::atomic<long> gMallocCalls{0};
std::atomic<long> gNewCalls{0};
std::atomic<long> gFreeCalls{0};

inline void note(std::atomic<long>& counter) {
    if (tCounting) counter.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// The sanitizers bring allocators of their own, which these replacements
// would bypass: there the heap is not counted and the counting tests skip.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TRW_HEAP_COUNTED 0
#else
#define TRW_HEAP_COUNTED 1
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) noexcept {
    note(gMallocCalls);
    return __libc_malloc(n);
}
void free(void* p) noexcept {
    if (p) note(gFreeCalls);
    __libc_free(p);
}
void* calloc(size_t count, size_t n) noexcept {
    note(gMallocCalls);
    return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n) noexcept {
    note(gMallocCalls);
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) noexcept {
    note(gMallocCalls);
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) noexcept {
    note(gMallocCalls);
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) noexcept {
    note(gMallocCalls);
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t n) noexcept {
    note(gMallocCalls);
    return __libc_memalign(size_t(sysconf(_SC_PAGESIZE)), n);
}
void* pvalloc(size_t n) noexcept {
    note(gMallocCalls);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return __libc_memalign(page, (n + page - 1) / page * page);
}
}

namespace {
void* newBlock(size_t n, size_t alignment = 0) {
    note(gNewCalls);
    if (n == 0) n = 1;
    void* p =
        alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, n) : __libc_malloc(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void deleteBlock(void* p) {
    if (p) note(gFreeCalls);
    __libc_free(p);
}
}  // namespace

void* operator new(size_t n) {
    return newBlock(n);
}
void* operator new[](size_t n) {
    return newBlock(n);
}
void* operator new(size_t n, std::align_val_t a) {
    return newBlock(n, size_t(a));
}
void* operator new[](size_t n, std::align_val_t a) {
    return newBlock(n, size_t(a));
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return newBlock(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    try {
        return newBlock(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return newBlock(n, size_t(a));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return newBlock(n, size_t(a));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    deleteBlock(p);
}
void operator delete[](void* p) noexcept {
    deleteBlock(p);
}
void operator delete(void* p, size_t) noexcept {
    deleteBlock(p);
}
void operator delete[](void* p, size_t) noexcept {
    deleteBlock(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    deleteBlock(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    deleteBlock(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    deleteBlock(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    deleteBlock(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    deleteBlock(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    deleteBlock(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    deleteBlock(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    deleteBlock(p);
}
#endif  // TRW_HEAP_COUNTED

namespace {

using testing_support::TempDir;

constexpr int kChannels = 8;
constexpr int kFrames = 512;
constexpr int kRate = 48000;
constexpr int64_t kBlockBytes = int64_t(kChannels) * kFrames * 2;

// Heap calls this thread makes between construction and stop().
class HeapCallCount {
public:
    HeapCallCount() {
        mallocs_ = gMallocCalls.load();
        news_ = gNewCalls.load();
        frees_ = gFreeCalls.load();
        tCounting = true;
    }
    ~HeapCallCount() { tCounting = false; }
    void stop() { tCounting = false; }
    long mallocs() const { return gMallocCalls.load() - mallocs_; }
    long news() const { return gNewCalls.load() - news_; }
    long frees() const { return gFreeCalls.load() - frees_; }

private:
    long mallocs_, news_, frees_;
};

// This thread's write-family system calls and their bytes, as the kernel
// counts them; read with plain system calls, so reading disturbs neither.
struct ThreadWrites {
    long long calls = -1;
    long long bytes = -1;
};

long long fieldOf(const char* text, const char* name) {
    const char* at = std::strstr(text, name);
    return at ? std::atoll(at + std::strlen(name)) : -1;
}

bool readThreadWrites(ThreadWrites* out) {
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    out->calls = fieldOf(text, "syscw: ");
    out->bytes = fieldOf(text, "wchar: ");
    return out->calls >= 0 && out->bytes >= 0;
}

using NullRecorderHost = testing_support::FakeRecorderHost;

// Eight play-buffer pins of one block. Ordinary values run past the 16-bit
// range both ways with fractions of both signs.
struct Block {
    std::vector<double> channel[kChannels];
    PinBuffer pins[kChannels]{};
    PinBuffer* ptrs[kChannels]{};
    explicit Block(double offset) {
        for (int k = 0; k < kChannels; ++k) {
            channel[k].resize(kFrames);
            for (int j = 0; j < kFrames; ++j)
                channel[k][size_t(j)] = (j - 256) * 275.3 + k * 1.37 + offset;
            pins[k] = PinBuffer{channel[k].data(), kPinPlayBuffer, 0, kRate, kFrames, {}};
            ptrs[k] = &pins[k];
        }
    }
};

// The stored word of an ordinary value: truncated toward zero, low 16 bits.
uint16_t storedWord(double v) {
    return uint16_t(int32_t(v));
}

class WriteBlockCost : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("cost.wav");
        recorder.setPlayBufferScaling(1);
        recorder.setInputCount(kChannels);
        const trw::FileSpec spec{kChannels, kRate, trw::kFormatWav, 0};
        recorder.prepareRecording(path, &spec, 1024, 2, 50.0, false);
        ASSERT_EQ(side.fileState, trw::kRecording);
        ASSERT_EQ(recorder.startLive(kFrames), 1);
    }
    void TearDown() override {
        recorder.stopLive();
        recorder.closeRecording();
    }

    TempDir dir;
    std::string path;
    trw::FileSideState side;
    NullRecorderHost host;
    trw::Recorder recorder{side, host};
};

TEST_F(WriteBlockCost, EachBlockLeavesInOneWriteCallOfTheWholeBlock) {
    ThreadWrites before, after;
    if (!readThreadWrites(&before)) GTEST_SKIP() << "no /proc/thread-self/io on this kernel";
    Block block(0.5);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(readThreadWrites(&before));
        const int64_t end = recorder.writeBlock(block.ptrs);
        ASSERT_TRUE(readThreadWrites(&after));
        EXPECT_EQ(end, trw::kWavHeaderBytes + (i + 1) * kBlockBytes) << "block " << i;
        ASSERT_EQ(after.calls - before.calls, 1) << "block " << i;
        ASSERT_EQ(after.bytes - before.bytes, kBlockBytes) << "block " << i;
    }
}

TEST_F(WriteBlockCost, CountersSeeHeapCalls) {
    if (!TRW_HEAP_COUNTED) GTEST_SKIP() << "a sanitizer build: its allocator is not counted";
    // Otherwise the test below could pass on counters that never count.
    static int* volatile sink;
    static void* volatile raw;
    HeapCallCount count;
    sink = new int(7);
    raw = std::malloc(48);
    delete sink;
    std::free(raw);
    count.stop();
    EXPECT_EQ(count.news(), 1);
    EXPECT_EQ(count.mallocs(), 1);
    EXPECT_EQ(count.frees(), 2);
}

TEST_F(WriteBlockCost, WriteBlockMakesNoHeapCall) {
    if (!TRW_HEAP_COUNTED) GTEST_SKIP() << "a sanitizer build: its allocator is not counted";
    Block block(0.5);
    ASSERT_GT(recorder.writeBlock(block.ptrs), 0);  // warm-up
    int64_t last = 0;
    {
        HeapCallCount count;
        for (int i = 0; i < 100; ++i) last = recorder.writeBlock(block.ptrs);
        count.stop();
        EXPECT_EQ(count.mallocs(), 0);
        EXPECT_EQ(count.news(), 0);
        EXPECT_EQ(count.frees(), 0);
    }
    EXPECT_EQ(last, trw::kWavHeaderBytes + 101 * kBlockBytes);
}

TEST_F(WriteBlockCost, BlocksLandInterleavedTruncatedToTheirLow16Bits) {
    Block first(0.5), second(-0.75);
    // Values a plain cast would not define, each with its stored word:
    // truncated into int64 (saturated there, NaN as 0), then the low bits.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        uint16_t word;
    } odd[] = {
        {std::nan(""), 0},       {inf, 0xFFFF},     {-inf, 0},          {1e10, 0xE400},
        {-1e10, 0x1C00},         {2147483648.0, 0}, {-2147483648.0, 0}, {2147483647.9, 0xFFFF},
        {-2147483649.5, 0xFFFF}, {4294967299.0, 3}, {1e300, 0xFFFF},    {-0.0, 0},
    };
    const int oddChannel = 5, oddFrom = 20;  // across two groups of eight frames
    for (size_t i = 0; i < std::size(odd); ++i)
        second.channel[oddChannel][oddFrom + i] = odd[i].value;

    ASSERT_EQ(recorder.writeBlock(first.ptrs), trw::kWavHeaderBytes + kBlockBytes);
    ASSERT_EQ(recorder.writeBlock(second.ptrs), trw::kWavHeaderBytes + 2 * kBlockBytes);
    recorder.stopLive();
    recorder.closeRecording();

    trw::WavInfo info{};
    ASSERT_EQ(trw::readWavHeader(path, &info), 1);
    EXPECT_EQ(info.channels, kChannels);
    EXPECT_EQ(info.bitsPerSample, 16);
    EXPECT_EQ(info.dataOffset, uint32_t(trw::kWavHeaderBytes));
    EXPECT_EQ(info.dataSize, uint32_t(2 * kBlockBytes));

    std::vector<uint8_t> bytes(size_t(2 * kBlockBytes) + 1);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, trw::kWavHeaderBytes, SEEK_SET);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ASSERT_EQ(got, size_t(2 * kBlockBytes));

    auto wordAt = [&](int block, int frame, int channel) {
        const size_t at = size_t(block) * kBlockBytes + (size_t(frame) * kChannels + channel) * 2;
        return uint16_t(bytes[at] | bytes[at + 1] << 8);
    };
    const Block* blocks[] = {&first, &second};
    for (int b = 0; b < 2; ++b)
        for (int j = 0; j < kFrames; ++j)
            for (int k = 0; k < kChannels; ++k) {
                const bool isOdd =
                    b == 1 && k == oddChannel && j >= oddFrom && j < oddFrom + int(std::size(odd));
                const uint16_t want =
                    isOdd ? odd[j - oddFrom].word : storedWord(blocks[b]->channel[k][size_t(j)]);
                ASSERT_EQ(wordAt(b, j, k), want)
                    << "block " << b << " frame " << j << " channel " << k << " value "
                    << blocks[b]->channel[k][size_t(j)];
            }
}

}  // namespace
