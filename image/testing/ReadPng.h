#pragma once
// Reads a PNG file into an 8-bit RGB image, for tests and benchmarks that
// need the bundled photo without the image-file layer. Link libpng.

#include <png.h>

#include <string>

#include "image/model/XImage.h"

namespace image_testing {

/// An 8-bit RGB image of a PNG file; empty when it cannot be read.
inline XImage readPNG(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return {};
    png.format = PNG_FORMAT_RGB;
    XImage image({static_cast<int64_t>(png.width), static_cast<int64_t>(png.height)}, XPixelFormats::RGB8);
    if (image.isEmpty() || !png_image_finish_read(&png, nullptr, image.pixels(),
                                                  static_cast<png_int_32>(image.stride()), nullptr)) {
        png_image_free(&png);
        return {};
    }
    return image;
}

} // namespace image_testing
