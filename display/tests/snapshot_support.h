#pragma once
// Snapshots of windows shown off-screen: the photo of testdata loaded, a window surface written as a
// PNG, and the drawn image compared with a plain scaled copy of the photo: every client pixel inside
// the drawn image against the photo's pixel(s) under it by the window's own mapping (nearest pixel at
// one to one and above, the mean of the pixels it covers below).

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "display/gallery/ShownPhoto.h"
#include "display/imagewnd/ImageWnd.h"
#include "windowsystem/window/Presenter.h"

namespace snaptest {

/// A photo of testdata as 8-bit B, G, R (empty on failure).
inline std::unique_ptr<CImageDataInfo> loadPhoto(const std::string& name) {
    return displaygallery::loadPhotoFile(std::string(LUMIDERMA_TEST_DATA) + "/" + name);
}

/// Where snapshots go: $LUMIDERMA_SNAPSHOT_DIR, else a folder in the temporary folder.
inline std::filesystem::path snapshotFolder() {
    const char* env = std::getenv("LUMIDERMA_SNAPSHOT_DIR");
    std::filesystem::path dir =
        env && *env ? env : std::filesystem::temp_directory_path() / "lumiderma-snapshots";
    std::filesystem::create_directories(dir);
    return dir;
}

/// Writes a top-level window's surface as <folder>/<name>.png.
inline bool writeSnapshot(HWND topLevel, const std::string& name) {
    const WindowSurface s = GetWindowPresenter()->surface(topLevel);
    if (s.isNull())
        return false;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(s.pixels, CAIRO_FORMAT_ARGB32, s.width, s.height, s.stride);
    const std::string path = (snapshotFolder() / (name + ".png")).string();
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

/// How far the drawn image is from a plain scaled copy of the photo.
struct Comparison {
    int64_t pixels = 0;
    double meanError = 0; ///< mean absolute difference per channel (0..255)
    int maxError = 0;     ///< largest difference of a channel
    double within8 = 0;   ///< share of pixels whose channels all differ by at most 8
};

/// Compares the image rectangle of `wnd` (client pixels; the window at `origin` of the top-level
/// surface) with the photo under it, leaving out the window's labels.
inline Comparison compareWithPhoto(HWND topLevel, PECTRL::CImageWnd& wnd, const CImageDataInfo& photo) {
    Comparison c;
    const WindowSurface s = GetWindowPresenter()->surface(topLevel);
    if (s.isNull())
        return c;
    POINT origin{0, 0};
    ::MapWindowPoints(wnd.m_hWnd, topLevel, &origin, 1);
    const RECT r = wnd.GetImageRect();
    const double scale = wnd.GetScale();
    const int channels = static_cast<int>(photo.channelCount());
    // The labels drawn over the photo are not the photo's pixels.
    std::vector<RECT> labels;
    if (wnd.AreTagsShown())
        for (const auto* row : {&wnd.LeftTags(), &wnd.RightTags()})
            for (const auto& tag : *row)
                labels.push_back(tag->box);
    const auto onLabel = [&labels](int x, int y) {
        return std::any_of(labels.begin(), labels.end(), [x, y](const RECT& b) {
            return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        });
    };
    int64_t good = 0;
    double total = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            if (onLabel(x, y))
                continue;
            double ix0, iy0, ix1, iy1;
            wnd.ClientToImageExact(x, y, &ix0, &iy0);
            wnd.ClientToImageExact(x + 1, y + 1, &ix1, &iy1);
            int x0 = static_cast<int>(std::floor(ix0 + 1e-9)), y0 = static_cast<int>(std::floor(iy0 + 1e-9));
            int x1 = std::max(x0 + 1, static_cast<int>(std::ceil(ix1 - 1e-9)));
            int y1 = std::max(y0 + 1, static_cast<int>(std::ceil(iy1 - 1e-9)));
            if (scale >= 1.0) {
                x1 = x0 + 1;
                y1 = y0 + 1;
            }
            x0 = std::clamp<int>(x0, 0, static_cast<int>(photo.width()) - 1);
            y0 = std::clamp<int>(y0, 0, static_cast<int>(photo.height()) - 1);
            x1 = std::clamp<int>(x1, x0 + 1, static_cast<int>(photo.width()));
            y1 = std::clamp<int>(y1, y0 + 1, static_cast<int>(photo.height()));
            double ref[3] = {0, 0, 0};
            for (int py = y0; py < y1; ++py) {
                const uint8_t* row = photo.image().pixels() + photo.stride() * py;
                for (int px = x0; px < x1; ++px)
                    for (int k = 0; k < 3; ++k)
                        ref[k] += row[px * channels + k];
            }
            const double n = static_cast<double>(x1 - x0) * (y1 - y0);
            const uint8_t* shown =
                s.pixels + static_cast<size_t>(s.stride) * (origin.y + y) + 4 * (origin.x + x);
            int worst = 0;
            for (int k = 0; k < 3; ++k) {
                // Both are blue first: the surface is B, G, R, A in memory like the photo.
                const int d =
                    std::abs(static_cast<int>(shown[k]) - static_cast<int>(std::lround(ref[k] / n)));
                worst = std::max(worst, d);
                total += d;
            }
            c.maxError = std::max(c.maxError, worst);
            good += worst <= 8;
            ++c.pixels;
        }
    if (c.pixels) {
        c.meanError = total / (3.0 * c.pixels);
        c.within8 = static_cast<double>(good) / c.pixels;
    }
    return c;
}

} // namespace snaptest
