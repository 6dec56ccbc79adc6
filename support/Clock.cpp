/*
 * Reads the steady clock, so setting the system time never disturbs differences.
 */
#include "support/Clock.h"

#include <chrono>

namespace trw {

double clockMicros() {
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace trw
