// The high-resolution clock used to time steps in traces.
#pragma once

namespace trw {

// Microseconds since an arbitrary origin; use differences of two readings.
// Any thread.
double clockMicros();

}  // namespace trw
