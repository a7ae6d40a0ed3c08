#pragma once
// Golden pictures: a drawn bitmap compared with a PNG kept beside the tests,
// within a tolerance per channel and a share of pixels allowed to exceed it.
// A failing comparison writes the actual picture next to the expected one
// ("<name>.actual.png"); LUMIDERMA_UPDATE_GOLDEN=1 writes the expected ones.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace golden {

struct Tolerance {
    int channel = 8;      ///< largest difference of a channel that counts as equal
    double share = 0.002; ///< share of pixels allowed to differ by more
};

/// Compares premultiplied BGRA pixels with `<dir>/<name>.png`.
inline ::testing::AssertionResult matches(const std::string& dir, const std::string& name,
                                          const uint8_t* pixels, int64_t stride, int width, int height,
                                          Tolerance tol = {}) {
    const std::string expectedPath = dir + "/" + name + ".png";
    const std::string actualPath = dir + "/" + name + ".actual.png";
    cairo_surface_t* actual = cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(pixels), CAIRO_FORMAT_ARGB32, width, height, static_cast<int>(stride));
    const char* update = std::getenv("LUMIDERMA_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        cairo_surface_write_to_png(actual, expectedPath.c_str());
        cairo_surface_destroy(actual);
        std::remove(actualPath.c_str());
        return ::testing::AssertionSuccess() << "written " << expectedPath;
    }
    cairo_surface_t* expected = cairo_image_surface_create_from_png(expectedPath.c_str());
    auto fail = [&](const std::string& why) {
        cairo_surface_write_to_png(actual, actualPath.c_str());
        cairo_surface_destroy(actual);
        cairo_surface_destroy(expected);
        return ::testing::AssertionFailure() << why << " (actual picture written to " << actualPath << ")";
    };
    if (cairo_surface_status(expected) != CAIRO_STATUS_SUCCESS)
        return fail("no golden picture " + expectedPath);
    if (cairo_image_surface_get_width(expected) != width ||
        cairo_image_surface_get_height(expected) != height)
        return fail("golden picture " + expectedPath + " has another size");
    cairo_surface_flush(expected);
    const uint8_t* e = cairo_image_surface_get_data(expected);
    const int es = cairo_image_surface_get_stride(expected);
    long over = 0;
    int worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int d = 0;
            for (int c = 0; c < 4; ++c)
                d = std::max(d, std::abs(int(pixels[stride * y + 4 * x + c]) - int(e[es * y + 4 * x + c])));
            worst = std::max(worst, d);
            if (d > tol.channel)
                ++over;
        }
    if (over > tol.share * width * height)
        return fail(std::to_string(over) + " pixels differ by more than " + std::to_string(tol.channel) +
                    " (largest difference " + std::to_string(worst) + ")");
    cairo_surface_destroy(actual);
    cairo_surface_destroy(expected);
    std::remove(actualPath.c_str());
    return ::testing::AssertionSuccess();
}

} // namespace golden
