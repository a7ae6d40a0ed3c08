#pragma once
// Geometry values shared by every subsystem: sizes, points and rectangles.

#include <algorithm>
#include <cstdint>

/// Width and height, signed 64-bit.
struct __XSizeI {
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const __XSizeI&) const = default;
};

/// A point (x, y), signed 64-bit.
struct __XTValue2DI {
    int64_t x = 0;
    int64_t y = 0;
    bool operator==(const __XTValue2DI&) const = default;
};

/// A rectangle; empty when the width or the height is not positive.
struct __XRectI {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const __XRectI&) const = default;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    int64_t right() const { return x + width; }
    int64_t bottom() const { return y + height; }
    /// The common area of two rectangles; an empty rectangle when they do not meet.
    __XRectI intersection(const __XRectI& o) const {
        int64_t l = std::max(x, o.x), t = std::max(y, o.y);
        int64_t r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        if (r <= l || b <= t)
            return {};
        return {l, t, r - l, b - t};
    }
};

/// Width and height in doubles.
struct __XSizeF {
    double width = 0;
    double height = 0;
    bool operator==(const __XSizeF&) const = default;
};

/// A point (x, y) in doubles.
struct __XTValue2DF {
    double x = 0;
    double y = 0;
    bool operator==(const __XTValue2DF&) const = default;
};
