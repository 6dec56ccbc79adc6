// The generated signal trhost feeds into the input pins: a tone of its own
// per channel, plus values that exercise the stored types' wrap-around
// (far outside the 16-bit range, negative fractions). Pure functions, so a
// test can compute exactly what was fed.
#pragma once

#include <cmath>
#include <cstdint>

namespace testsignal {

// The sample value of channel c at frame k, before conversion to the pin's
// type. amplitude scales the tone (16-bit range for 16-bit and play
// buffers, 1.0 for floats).
inline double value(int channel, int64_t frame, int sampleRate, double amplitude) {
    const int64_t phase = frame % 1000;
    if (phase == 997) return 70000.9 * amplitude / 20000.0;  // far outside +-32768
    if (phase == 998) return -100000.75 * amplitude / 20000.0;
    if (phase == 999) return -0.75;  // a negative fraction
    const double f = 220.0 * (channel + 1);
    return amplitude * std::sin(2.0 * M_PI * f * double(frame) / double(sampleRate));
}

}  // namespace testsignal
