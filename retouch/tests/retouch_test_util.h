#pragma once
// Small builders shared by the analysis, dark-circle and render tests: 16-bit B, G, R images, placed
// 16-bit masks and prediction results with masks.

#include <cstdint>
#include <functional>
#include <memory>

#include "image/model/CImageDataInfo.h"
#include "image/model/XImage.h"
#include "image/model/XImageMask.h"
#include "image/model/XImageView.h"
#include "predictions/PredictResult.h"
#include "retouch/steps/RetouchTiles.h"

namespace retouch_test {

struct RGB16 {
    uint16_t r, g, b;
};

/// A B, G, R 16-bit image filled by colour(x, y).
/// A light skin colour the tests paint their faces with.
constexpr RGB16 kSkin{52000, 40000, 33000};

inline CImageDataInfo makeBGR16(int64_t w, int64_t h, const std::function<RGB16(int64_t, int64_t)>& colour) {
    CImageDataInfo img(w, h, 3, 2);
    for (int64_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(img.image().pixelAddress(0, y));
        for (int64_t x = 0; x < w; ++x) {
            const RGB16 p = colour(x, y);
            row[3 * x] = p.b, row[3 * x + 1] = p.g, row[3 * x + 2] = p.r;
        }
    }
    return img;
}

/// Channel c (0 blue, 1 green, 2 red) of pixel (x, y).
inline uint16_t px(const XImageInfo& img, int64_t x, int64_t y, int c) {
    return reinterpret_cast<const uint16_t*>(img.pixelAddress(0, y))[3 * x + c];
}

/// The value of a placed 16-bit mask at image position (x, y); 0 outside.
inline uint16_t maskAt(const XImageMask& m, int64_t x, int64_t y) {
    if (m.isEmpty())
        return 0;
    const __XRectI r = m.rect();
    if (x < r.x || y < r.y || x >= r.right() || y >= r.bottom())
        return 0;
    return reinterpret_cast<const uint16_t*>(m.image().pixelAddress(0, y - r.y))[x - r.x];
}

/// The value of a mask kept as row runs at image position (x, y); 0 outside.
inline uint16_t maskAt(const RowSpanMask& m, int64_t x, int64_t y) {
    uint16_t v = 0;
    m.read(x, y, 1, &v);
    return v;
}

/// A placed 16-bit mask of a rectangle filled with a value.
inline XImageMask filledMask(const __XRectI& r, uint16_t v) {
    return XImageMask(makeFilledImage16({r.width, r.height}, v), __XTValue2DI{r.x, r.y});
}

/// A parsing-style result whose mask (maskSize) covers `sourceRegion` of an image of `sourceSize`, filled
/// by value(i, j) in mask pixels, with its box in mask pixels.
inline Sibyls::PredictResult maskResult(const __XRectI& box, __XSizeI maskSize, __XRectI sourceRegion,
                                        __XSizeI sourceSize,
                                        const std::function<uint16_t(int64_t, int64_t)>& value,
                                        int64_t classId = 0) {
    auto body = std::make_shared<Sibyls::__PredictResultObj>();
    body->classId = classId;
    body->score = 0.9;
    body->x = static_cast<double>(box.x);
    body->y = static_cast<double>(box.y);
    body->width = static_cast<double>(box.width);
    body->height = static_cast<double>(box.height);
    XImage mask = makeFilledImage16(maskSize, 0);
    for (int64_t j = 0; j < maskSize.height; ++j)
        for (int64_t i = 0; i < maskSize.width; ++i)
            reinterpret_cast<uint16_t*>(mask.pixelAddress(0, j))[i] = value(i, j);
    body->mask = XImageView(mask, __XRectI{0, 0, maskSize.width, maskSize.height});
    body->sourceRegion = sourceRegion;
    body->sourceSize = sourceSize;
    return Sibyls::PredictResult(std::move(body));
}

/// A result whose mask equals the image grid (one mask pixel per image pixel) and is full inside `area`.
inline Sibyls::PredictResult areaResult(const __XRectI& area, __XSizeI image) {
    return maskResult(area, image, {0, 0, image.width, image.height}, image, [&](int64_t i, int64_t j) {
        return static_cast<uint16_t>(
            i >= area.x && i < area.right() && j >= area.y && j < area.bottom() ? 65535 : 0);
    });
}

/// A detection result: box as fractions of the image.
inline Sibyls::PredictResult detectionResult(double x, double y, double w, double h) {
    auto body = std::make_shared<Sibyls::__PredictResultObj>();
    body->score = 0.9;
    body->x = x, body->y = y, body->width = w, body->height = h;
    return Sibyls::PredictResult(std::move(body));
}

} // namespace retouch_test
