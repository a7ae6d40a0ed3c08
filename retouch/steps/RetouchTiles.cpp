#include "retouch/steps/RetouchTiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/log/XLog.h"
#include "foundation/thread/XProcessor.h"
#include "image/model/XImageDataProvider.h"
#include "image/model/XPixelFormat.h"
#include "image/operators/XImageProcess.h"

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

MaskRowReader::MaskRowReader(const RowSpanMask& mask, uint16_t emptyValue) : _emptyValue(emptyValue) {
    if (mask.isEmpty())
        return;
    _empty = false;
    _spans = &mask;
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
    if (_spans) {
        _spans->read(x, y, count, out);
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

struct RowSpanMask::Body {
    __XSizeI size;
    std::vector<int64_t> first;  ///< per row: the run's first column (mask coordinates)
    std::vector<uint64_t> start; ///< per row and one past: where the run's samples begin in `samples`
    uint16_t* samples = nullptr; ///< of the image buffer pool: pages other images have had
    uint64_t sampleBytes = 0;
    Body() = default;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;
    ~Body() { image_buffer_pool::give(samples, sampleBytes); }
};

RowSpanMask::RowSpanMask(const XImageMask& mask) {
    const MaskRowReader reader(mask, 0);
    if (reader.isEmpty())
        return;
    const __XRectI r = mask.rect();
    auto body = std::make_shared<Body>();
    body->size = {r.width, r.height};
    body->first.assign(static_cast<size_t>(r.height), 0);
    body->start.assign(static_cast<size_t>(r.height) + 1, 0);
    // Each row's run: from its first to its last sample above 0 (16-bit rows are looked at where they
    // lie, others as the reader turns them).
    const XImageInfo image = mask.image();
    const bool direct = image.pixelFormat() == XPixelFormats::Mask16;
    const uint64_t found =
        _processImage(nullptr, image, image.rect(), XImageMask(), true, [&](uint64_t, const __XRectI& band) {
            std::vector<uint16_t> turned(direct ? 0 : static_cast<size_t>(r.width));
            for (int64_t y = band.y; y < band.bottom(); ++y) {
                const uint16_t* row = turned.data();
                if (direct)
                    row = reinterpret_cast<const uint16_t*>(image.pixelAddress(0, y));
                else
                    reader.read(r.x, r.y + y, r.width, turned.data());
                const uint16_t* end = row + r.width;
                const uint16_t* first = std::find_if(row, end, [](uint16_t v) { return v != 0; });
                while (end > first && end[-1] == 0)
                    --end;
                body->first[static_cast<size_t>(y)] = first - row;
                body->start[static_cast<size_t>(y) + 1] = static_cast<uint64_t>(end - first);
            }
        });
    if (found == 0)
        return;
    for (size_t y = 1; y < body->start.size(); ++y)
        body->start[y] += body->start[y - 1];
    const uint64_t total = body->start.back();
    body->sampleBytes = (std::max<uint64_t>(total, 1) * sizeof(uint16_t) + 31) & ~uint64_t{31};
    body->samples = static_cast<uint16_t*>(image_buffer_pool::take(body->sampleBytes));
    if (!body->samples) {
        logMessage(XLogLevel::error, "", "no memory for the %llu samples of a mask's rows",
                   static_cast<unsigned long long>(total));
        return;
    }
    const uint64_t copied =
        _processImage(nullptr, image, image.rect(), XImageMask(), true, [&](uint64_t, const __XRectI& band) {
            for (int64_t y = band.y; y < band.bottom(); ++y) {
                const size_t i = static_cast<size_t>(y);
                reader.read(r.x + body->first[i], r.y + y,
                            static_cast<int64_t>(body->start[i + 1] - body->start[i]),
                            body->samples + body->start[i]);
            }
        });
    if (copied == 0)
        return;
    _body = std::move(body);
    _origin = mask.origin();
}

__XRectI RowSpanMask::rect() const {
    if (!_body)
        return {};
    return {_origin.x, _origin.y, _body->size.width, _body->size.height};
}

uint64_t RowSpanMask::sampleCount() const {
    return _body ? _body->start.back() : 0;
}

RowSpanMask RowSpanMask::placedAt(const __XTValue2DI& origin) const {
    RowSpanMask moved = *this;
    if (_body)
        moved._origin = origin;
    return moved;
}

std::array<int64_t, 2> RowSpanMask::run(int64_t y) const {
    if (!_body || y < _origin.y || y >= _origin.y + _body->size.height)
        return {0, 0};
    const size_t i = static_cast<size_t>(y - _origin.y);
    const int64_t runX = _origin.x + _body->first[i];
    return {runX, runX + static_cast<int64_t>(_body->start[i + 1] - _body->start[i])};
}

void RowSpanMask::read(int64_t x, int64_t y, int64_t count, uint16_t* out) const {
    std::fill(out, out + count, uint16_t(0));
    if (!_body || y < _origin.y || y >= _origin.y + _body->size.height)
        return;
    const size_t i = static_cast<size_t>(y - _origin.y);
    // The run in the masked image's columns, cut to the columns asked for.
    const int64_t runX = _origin.x + _body->first[i];
    const int64_t runEnd = runX + static_cast<int64_t>(_body->start[i + 1] - _body->start[i]);
    const int64_t x0 = std::max(x, runX), x1 = std::min(x + count, runEnd);
    if (x1 <= x0)
        return;
    std::copy_n(_body->samples + _body->start[i] + (x0 - runX), x1 - x0, out + (x0 - x));
}
