// Pixel helpers for tests of pictures.
#pragma once

#include <algorithm>
#include <climits>

#include "platform/Surface.h"

namespace testing_support {

// The smallest rectangle holding every pixel that differs from bg; an empty
// rectangle when there is none.
inline platform::Rect inkBox(const platform::Surface& s, platform::Colour bg) {
    platform::Rect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.pixel(x, y) != bg) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box.left == INT_MAX ? platform::Rect{} : box;
}

}  // namespace testing_support
