// Diagnostic trace lines. Nothing is formatted or written unless the
// environment variable TRWRITER_TRACE is set: "1" sends the lines to standard
// error, any other value names a file the lines are appended to. A formatted
// text of 279 characters or more is dropped whole. No prefix or line end is
// added. Any thread may trace.
#pragma once

#include <functional>
#include <string_view>

namespace trw {

// True when traces go anywhere; hot paths test it before building arguments.
bool traceEnabled();

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test seam: while set, every trace line goes to sink instead of the
// configured output (and tracing counts as enabled). Pass nullptr to restore.
using TraceSink = std::function<void(std::string_view line)>;
void setTraceSink(TraceSink sink);

// Re-reads TRWRITER_TRACE (tests change the environment).
void reloadTraceConfig();

}  // namespace trw
