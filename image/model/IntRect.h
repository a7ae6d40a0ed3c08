#pragma once
// IntRect: a rectangle as four 32-bit edges, the form band functions and
// region bounds are handed in.

#include <cstdint>

/// Left, top, right, bottom (right and bottom exclusive), signed 32-bit.
struct IntRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const IntRect&) const = default;
};
