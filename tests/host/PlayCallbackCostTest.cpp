// What the player's device side costs the device's thread: no heap call,
// no lock and no system call in a period, while the disk reader runs.
//
// Heap calls are counted by replacing malloc and its kin and the global
// operator new/delete in this binary, locks by replacing the pthread lock
// entry points (forwarded to glibc's), both only on a thread that asks.
// System calls are caught by the kernel: the periods run on a thread of
// their own under a seccomp filter that traps every call but the few that
// thread's end needs, and the trap's handler counts them (and fails them).
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "abi/EditorMessages.h"
#include "host/Player.h"
#include "recording/SampleFormat.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"

namespace {
thread_local bool tCounting = false;
std::atomic<long> gHeapCalls{0};
std::atomic<long> gLockCalls{0};
std::atomic<long> gSystemCalls{0};
std::atomic<long> gLastCall{-1};
inline void note(std::atomic<long>& counter) {
    if (tCounting) counter.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TRW_CALLS_COUNTED 0
#else
#define TRW_CALLS_COUNTED 1
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) noexcept {
    note(gHeapCalls);
    return __libc_malloc(n);
}
void free(void* p) noexcept {
    if (p) note(gHeapCalls);
    __libc_free(p);
}
void* calloc(size_t count, size_t n) noexcept {
    note(gHeapCalls);
    return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n) noexcept {
    note(gHeapCalls);
    return __libc_realloc(p, n);
}
void* aligned_alloc(size_t alignment, size_t n) noexcept {
    note(gHeapCalls);
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) noexcept {
    note(gHeapCalls);
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
// glibc's own, found once before anything is counted.
using LockFn = int (*)(pthread_mutex_t*);
LockFn realLock() {
    static const LockFn f = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return f;
}
LockFn realTryLock() {
    static const LockFn f = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
    return f;
}
int pthread_mutex_lock(pthread_mutex_t* m) noexcept {
    note(gLockCalls);
    return realLock()(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) noexcept {
    note(gLockCalls);
    return realTryLock()(m);
}
}

void* operator new(size_t n) {
    note(gHeapCalls);
    void* p = __libc_malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    if (p) note(gHeapCalls);
    __libc_free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, size_t) noexcept {
    operator delete(p);
}
#endif

namespace {

using testing_support::TempDir;
namespace em = editor_messages;

// Counts a trapped system call and fails it, so that the period goes on.
void onSigsys(int, siginfo_t* info, void* context) {
    note(gSystemCalls);
    gLastCall.store(info->si_syscall, std::memory_order_relaxed);
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    uc->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
#elif defined(__aarch64__)
    uc->uc_mcontext.regs[0] = uint64_t(-ENOSYS);
#endif
}

// Traps every system call of this thread but those its end makes.
bool trapSystemCalls() {
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_madvise, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_munmap, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigprocmask, 2, 0),
        // The trap handler's own return.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {sizeof code / sizeof code[0], code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
}

}  // namespace

TEST(PlayCallbackCost, APeriodMakesNoHeapCallNoLockAndNoSystemCall) {
#if !TRW_CALLS_COUNTED
    GTEST_SKIP() << "the sanitizers' allocators and interceptors are not counted";
#endif
    TempDir dir;
    const std::string path = dir.file("a.wav");
    constexpr int kFrames = 96000;
    fixtures::writeWav16(path, 2, 48000, kFrames, [](int c, int k) { return int16_t(k - c); });
    // Resolved now: a first call from the device's thread would look it up.
    pthread_mutex_t probe = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&probe);
    pthread_mutex_unlock(&probe);
    pthread_mutex_trylock(&probe);
    pthread_mutex_unlock(&probe);
    struct sigaction sa {};
    sa.sa_sigaction = onSigsys;
    sa.sa_flags = SA_SIGINFO;
    ASSERT_EQ(sigaction(SIGSYS, &sa, nullptr), 0);
    struct Case {
        const char* name;
        int deviceRate;
        bool planar;
    };
    for (const Case c : {Case{"interleaved", 48000, false}, Case{"planar", 48000, true},
                         Case{"resampled", 44100, true}}) {
        SCOPED_TRACE(c.name);
        Player p;
        std::string error;
        PlaySpec spec{path, trw::kFormatWav, 2, 48000, em::kSampleI16, 44, kFrames};
        ASSERT_TRUE(p.prepare({spec, {}, 0, -1, false}, 2, c.deviceRate, &error)) << error;
        gHeapCalls = gLockCalls = gSystemCalls = 0;
        std::atomic<bool> trapped{false};
        long periods = 0;
        // The device's thread: periods of 256 frames while the ring has them.
        std::thread device([&] {
            std::vector<float> left(256), right(256), both(512);
            float* planes[2] = {left.data(), right.data()};
            trapped = trapSystemCalls();
            if (!trapped) return;
            tCounting = true;
            while (!p.drained()) {
                // The disk reader's turn.
                if (p.framesReady() < 256 && !p.readerDone()) continue;
                if (c.planar)
                    p.renderPlanar(planes, 256);
                else
                    p.render(both.data(), 256);
                ++periods;
            }
            tCounting = false;
        });
        device.join();
        ASSERT_TRUE(trapped) << "seccomp is not available here";
        EXPECT_GT(periods, 300);
        EXPECT_EQ(gHeapCalls.load(), 0);
        EXPECT_EQ(gLockCalls.load(), 0);
        EXPECT_EQ(gSystemCalls.load(), 0) << "the last one: " << gLastCall.load();
        EXPECT_EQ(p.underruns(), 0);
    }
}
