// Private window messages: a number and two pointer-sized parameters.
#pragma once

#include <cstdint>

namespace platform {

constexpr unsigned kTimerMessage = 0x0113;  // wParam = timer id
constexpr unsigned kUserMessage = 0x0400;
constexpr unsigned kAppMessage = 0x8000;

struct Message {
    unsigned id = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
};

}  // namespace platform
