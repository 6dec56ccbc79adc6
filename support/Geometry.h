// Plain geometry and colour words of the window system (its rectangles,
// points and colour word). They live in the core, which computes with them
// and links no Qt; the namespace stays the platform layer's, whose words
// they are.
#pragma once

#include <cmath>
#include <cstdint>

namespace platform {

// The system's 24-bit colour word: red in bits 0..7, green 8..15, blue 16..23.
using Colour = uint32_t;
constexpr Colour rgb(int r, int g, int b) {
    return Colour(r & 0xFF) | (Colour(g & 0xFF) << 8) | (Colour(b & 0xFF) << 16);
}
constexpr int redOf(Colour c) {
    return int(c & 0xFF);
}
constexpr int greenOf(Colour c) {
    return int((c >> 8) & 0xFF);
}
constexpr int blueOf(Colour c) {
    return int((c >> 16) & 0xFF);
}

// Positions this far from the origin lie off every surface; kept within
// them, a coordinate leaves room in an int for the shapes' own arithmetic
// (a marker's size, a label's width, a rectangle's width).
constexpr int kFarPixel = 1 << 24;
// A pixel position truncated toward zero, held within -kFarPixel ...
// kFarPixel; NaN gives 0.
inline int pixelOf(double v) {
    if (!(v == v)) return 0;
    if (v >= kFarPixel) return kFarPixel;
    if (v <= -kFarPixel) return -kFarPixel;
    return int(std::trunc(v));
}

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle with exclusive right and bottom edges, as the system keeps them.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect intersected(const Rect& o) const {
        Rect r{left > o.left ? left : o.left, top > o.top ? top : o.top,
               right < o.right ? right : o.right, bottom < o.bottom ? bottom : o.bottom};
        if (r.isEmpty()) return Rect{};
        return r;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace platform
