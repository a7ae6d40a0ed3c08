#pragma once
// Shared set-up of the drawing tests: a factory, a device and a context over
// a memory target, and pixel reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "windowsystem/draw/DeviceContext.h"
#include "windowsystem/draw/Factory.h"
#include "windowsystem/draw/tests/golden_test_util.h"

namespace drawtest {

/// A context drawing into a fresh premultiplied BGRA bitmap.
struct Canvas {
    draw::Ref<draw::Factory> factory = draw::Factory::create();
    draw::Ref<draw::Device> device;
    draw::Ref<draw::DeviceContext> dc;

    Canvas(uint32_t width, uint32_t height) {
        EXPECT_EQ(factory->createDevice(draw::Adapter::processor(false), device), draw::hr::ok);
        EXPECT_EQ(device->createDeviceContext(dc), draw::hr::ok);
        draw::BitmapProperties props;
        props.options = draw::bitmapOptions::target;
        draw::Ref<draw::Bitmap> target;
        EXPECT_EQ(draw::Bitmap::create({width, height}, nullptr, 0, props, target), draw::hr::ok);
        dc->setTarget(target);
    }
    draw::Bitmap& target() const { return *dc->target(); }
    /// Pixel (x, y) as 0xAARRGGBB (premultiplied).
    uint32_t pixel(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, target().pixels() + target().stride() * y + 4 * x, 4);
        return v;
    }
    draw::Ref<draw::SolidColorBrush> brush(draw::ColorF c) const {
        draw::Ref<draw::SolidColorBrush> b;
        dc->createSolidColorBrush(c, b);
        return b;
    }
    ::testing::AssertionResult matchesGolden(const std::string& name, golden::Tolerance tol = {}) const {
        return golden::matches(LUMIDERMA_DRAW_GOLDEN, name, target().pixels(), target().stride(),
                               static_cast<int>(target().pixelSize().width),
                               static_cast<int>(target().pixelSize().height), tol);
    }
};

inline int channel(uint32_t argb, int shift) {
    return static_cast<int>((argb >> shift) & 0xFF);
}

} // namespace drawtest
