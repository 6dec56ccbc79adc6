/*
 * Formats a trace line into a fixed buffer and hands it to one output: the sink if set, else
 * standard error, else the named file. The settings are read from the environment on first use and
 * shared by all threads. A mutex guards them and the writing, while an atomic flag lets callers
 * skip tracing without taking it.
 */
#include "support/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace trw {
namespace {

constexpr int kBufferSize = 280;
constexpr int kLongestText = 278;  // 279 characters or more are dropped

struct TraceConfig {
    std::mutex mutex;
    // Derived from the three outputs and recomputed under the mutex when they change; readers test
    // it without locking.
    std::atomic<bool> enabled{false};
    bool loaded = false;
    bool toStderr = false;
    std::string path;
    TraceSink sink;
};

TraceConfig& config() {
    static TraceConfig c;
    return c;
}

void loadLocked(TraceConfig& c) {
    const char* v = std::getenv("TRWRITER_TRACE");
    c.toStderr = v && std::strcmp(v, "1") == 0;
    c.path = (v && !c.toStderr) ? v : "";
    c.loaded = true;
    c.enabled = c.sink || c.toStderr || !c.path.empty();
}

void ensureLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        TraceConfig& c = config();
        std::lock_guard lock(c.mutex);
        if (!c.loaded) loadLocked(c);
    });
}

}  // namespace

bool traceEnabled() {
    ensureLoaded();
    return config().enabled.load(std::memory_order_relaxed);
}

void trace(const char* format, ...) {
    if (!traceEnabled() || !format) return;
    char buffer[kBufferSize] = {};
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needed, so a text cut to fit the buffer is
    // recognised here.
    if (n < 0 || n > kLongestText) return;

    TraceConfig& c = config();
    std::lock_guard lock(c.mutex);
    if (c.sink) {
        // The sink runs with the mutex held, so it must not trace or replace the sink itself.
        c.sink(std::string_view(buffer, n));
    } else if (c.toStderr) {
        std::fwrite(buffer, 1, n, stderr);
        std::fflush(stderr);
    } else if (!c.path.empty()) {
        if (FILE* f = std::fopen(c.path.c_str(), "a")) {
            std::fwrite(buffer, 1, n, f);
            std::fclose(f);
        }
    }
}

void setTraceSink(TraceSink sink) {
    ensureLoaded();
    TraceConfig& c = config();
    std::lock_guard lock(c.mutex);
    c.sink = std::move(sink);
    c.enabled = c.sink || c.toStderr || !c.path.empty();
}

void reloadTraceConfig() {
    ensureLoaded();
    TraceConfig& c = config();
    std::lock_guard lock(c.mutex);
    loadLocked(c);
}

}  // namespace trw
