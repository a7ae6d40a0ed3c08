#include "retouch/steps/RetouchTiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/log/XLog.h"
#include "foundation/thread/XProcessor.h"
#include "image/model/XPixelFormat.h"

bool XProgressUpdater::step() {
    return reach(count + 1);
}

bool XProgressUpdater::reach(uint64_t done) {
    count = std::max(count, std::min(total, done));
    if (progress)
        progress(count, total);
    return !(cancel && cancel());
}

int64_t tileEdgeForFreeBytes(double freeBytes, uint64_t bytesPerPixel, uint64_t buffers) {
    if (!(freeBytes > 0) || bytesPerPixel == 0)
        return 512;
    const double e = std::round(
        std::sqrt(freeBytes * 0.5 / static_cast<double>(buffers + 1) / static_cast<double>(bytesPerPixel)));
    return e >= 513 ? static_cast<int64_t>(e) : 512;
}

int64_t computeTileEdge(uint64_t bytesPerPixel, uint64_t buffers, uint64_t reservedBytes) {
    const double freeBytes = getAvailableMemoryGB() * 1073741824.0 - static_cast<double>(reservedBytes);
    return tileEdgeForFreeBytes(freeBytes, bytesPerPixel, buffers);
}

bool tileFailed(const char* step, const __XRectI& tile, const RetouchCancel& cancel) {
    if (!(cancel && cancel()))
        logMessage(XLogLevel::error, "", "%s: the tile (%lld, %lld, %lld x %lld) failed", step,
                   static_cast<long long>(tile.x), static_cast<long long>(tile.y),
                   static_cast<long long>(tile.width), static_cast<long long>(tile.height));
    return false;
}

std::vector<__XRectI> makeTileRects(int64_t edge, int64_t width, int64_t height) {
    std::vector<__XRectI> tiles;
    if (width <= 0 || height <= 0)
        return tiles;
    int64_t tw = width, th = height;
    if (edge > 0 && edge * edge < width * height) {
        tw = th = edge;
        const int64_t m = std::min(width, height);
        if (m < edge) {
            const int64_t other = std::max<int64_t>(1, edge * edge / m);
            if (width <= height)
                tw = width, th = other;
            else
                tw = other, th = height;
        }
    }
    const int64_t rows = (height + th - 1) / th, cols = (width + tw - 1) / tw;
    tiles.reserve(static_cast<size_t>(rows * cols));
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < cols; ++j)
            tiles.push_back({j * tw, i * th, std::min(width, (j + 1) * tw) - j * tw,
                             std::min(height, (i + 1) * th) - i * th});
    return tiles;
}

__XTValue2DF rotateVector(const __XTValue2DF& v, double degrees) {
    const double length = std::hypot(v.x, v.y);
    if (length == 0)
        return {0, 0};
    const double angle = std::atan2(v.y, v.x) + degrees * (M_PI / 180.0);
    double x = length * std::cos(angle), y = length * std::sin(angle);
    const double ratio = x != 0 ? std::fabs(y / x) : HUGE_VAL;
    if (ratio >= 999999999.9999999)
        x = 0, y = std::copysign(length, y);
    else if (ratio <= 1e-9)
        x = std::copysign(length, x), y = 0;
    return {x, y};
}

MaskRowReader::MaskRowReader(const XImageMask& mask, uint16_t emptyValue) : _emptyValue(emptyValue) {
    if (mask.isEmpty() || mask.image().isEmpty())
        return;
    _empty = false;
    _image = mask.image();
    _rect = mask.rect();
    _format = _image.pixelFormat();
}

void MaskRowReader::read(int64_t x, int64_t y, int64_t count, uint16_t* out) const {
    if (_empty) {
        std::fill(out, out + count, _emptyValue);
        return;
    }
    std::fill(out, out + count, uint16_t(0));
    if (y < _rect.y || y >= _rect.bottom())
        return;
    const int64_t x0 = std::max(x, _rect.x), x1 = std::min(x + count, _rect.right());
    if (x1 <= x0)
        return;
    const uint8_t* row = _image.pixelAddress(0, y - _rect.y);
    const int64_t mx = x0 - _rect.x;
    uint16_t* o = out + (x0 - x);
    const int64_t n = x1 - x0;
    switch (_format) {
    case XPixelFormats::Mask16:
        std::memcpy(o, reinterpret_cast<const uint16_t*>(row) + mx, static_cast<size_t>(n) * 2);
        break;
    case XPixelFormats::Mask8:
        for (int64_t i = 0; i < n; ++i)
            o[i] = static_cast<uint16_t>(row[mx + i] * 257u);
        break;
    case XPixelFormats::MaskFloat:
        for (int64_t i = 0; i < n; ++i) {
            const float v = reinterpret_cast<const float*>(row)[mx + i];
            o[i] = v > 0 ? static_cast<uint16_t>(std::lround(std::min(1.0f, v) * 65535.0f)) : 0;
        }
        break;
    default:
        break;
    }
}

uint16_t MaskRowReader::at(int64_t x, int64_t y) const {
    uint16_t v;
    read(x, y, 1, &v);
    return v;
}
