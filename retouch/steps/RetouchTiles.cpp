#include "retouch/steps/RetouchTiles.h"

#include <algorithm>
#include <array>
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

namespace {

/// Samples of a row's run coded together (the last block of a run may hold fewer).
constexpr int64_t kRunBlock = 64;

/// How a block of a run's samples is coded: the same value throughout; its first sample, then each next
/// one as its step from the one before (in 4 or 8 bits); its first sample and first step, then each next
/// sample as its difference from the line through the two before it (in 4 or 8 bits); or every sample as
/// it is. A soft mask's samples change by a few steps from pixel to pixel, and a blurred one's steps by
/// less still, so most blocks take a quarter or less of their samples' bytes. The smallest form that holds
/// a block's samples exactly is taken.
enum RunBlockCode : uint64_t {
    kBlockSame = 0,
    kBlockSteps4 = 1,
    kBlockSteps8 = 2,
    kBlockSlopes4 = 3,
    kBlockSlopes8 = 4,
    kBlockRaw = 5,
};
/// Bits of a block's entry that hold its code (the rest is where its bytes begin).
constexpr uint64_t kCodeBits = 3;

/// The order of a coded form's differences (1: steps, 2: slopes), 0 for the others.
int order(RunBlockCode code) {
    return code == kBlockSteps4 || code == kBlockSteps8     ? 1
           : code == kBlockSlopes4 || code == kBlockSlopes8 ? 2
                                                            : 0;
}

int differenceBits(RunBlockCode code) {
    return code == kBlockSteps4 || code == kBlockSlopes4 ? 4 : 8;
}

uint64_t blockBytes(RunBlockCode code, int64_t n) {
    if (code == kBlockSame)
        return 2;
    if (code == kBlockRaw)
        return 2 * static_cast<uint64_t>(n);
    const int o = order(code);
    // The first sample (and the first step), then one difference for each sample after them.
    const uint64_t differences = static_cast<uint64_t>(std::max<int64_t>(0, n - o));
    return 2 * static_cast<uint64_t>(o) + (differenceBits(code) == 4 ? (differences + 1) / 2 : differences);
}

/// Sample k's difference from its prediction: from sample k - 1 (steps), or from the line through samples
/// k - 2 and k - 1 (slopes).
int32_t difference(const uint16_t* samples, int64_t k, int o) {
    const int32_t step = int32_t{samples[k]} - int32_t{samples[k - 1]};
    return o == 1 ? step : step - (int32_t{samples[k - 1]} - int32_t{samples[k - 2]});
}

RunBlockCode blockCode(const uint16_t* samples, int64_t n) {
    std::array<int32_t, 3> low{0, 0, 0}, high{0, 0, 0};
    for (int64_t k = 1; k < n; ++k)
        for (int o = 1; o <= std::min<int64_t>(2, k); ++o) {
            const int32_t d = difference(samples, k, o);
            low[o] = std::min(low[o], d), high[o] = std::max(high[o], d);
        }
    if (low[1] == 0 && high[1] == 0)
        return kBlockSame;
    RunBlockCode best = kBlockRaw;
    for (const RunBlockCode code : {kBlockSteps4, kBlockSteps8, kBlockSlopes4, kBlockSlopes8}) {
        const int o = order(code), bits = differenceBits(code);
        const int32_t limit = bits == 4 ? 8 : 128;
        if (low[o] >= -limit && high[o] < limit && blockBytes(code, n) < blockBytes(best, n))
            best = code;
    }
    return best;
}

void encodeBlock(RunBlockCode code, const uint16_t* samples, int64_t n, uint8_t* out) {
    if (code == kBlockRaw) {
        std::memcpy(out, samples, static_cast<size_t>(n) * 2);
        return;
    }
    std::memcpy(out, samples, 2);
    if (code == kBlockSame)
        return;
    const int o = order(code);
    out += 2;
    if (o == 2) {
        const auto first = static_cast<int16_t>(n > 1 ? int32_t{samples[1]} - int32_t{samples[0]} : 0);
        std::memcpy(out, &first, 2);
        out += 2;
    }
    if (differenceBits(code) == 4)
        std::memset(out, 0, static_cast<size_t>(std::max<int64_t>(0, n - o) + 1) / 2);
    for (int64_t k = o; k < n; ++k) {
        const int32_t d = difference(samples, k, o);
        const int64_t j = k - o;
        if (differenceBits(code) == 4)
            out[j / 2] |= static_cast<uint8_t>((d & 0xF) << (4 * (j & 1)));
        else
            out[j] = static_cast<uint8_t>(d);
    }
}

void decodeBlock(RunBlockCode code, const uint8_t* in, int64_t n, uint16_t* samples) {
    if (code == kBlockRaw) {
        std::memcpy(samples, in, static_cast<size_t>(n) * 2);
        return;
    }
    uint16_t first;
    std::memcpy(&first, in, 2);
    in += 2;
    if (code == kBlockSame) {
        std::fill(samples, samples + n, first);
        return;
    }
    const int o = order(code);
    int32_t v = first, step = 0;
    samples[0] = first;
    if (o == 2 && n > 1) {
        int16_t firstStep;
        std::memcpy(&firstStep, in, 2);
        step = firstStep;
        v += step;
        samples[1] = static_cast<uint16_t>(v);
    }
    if (o == 2)
        in += 2;
    const bool nibbles = differenceBits(code) == 4;
    for (int64_t k = o; k < n; ++k) {
        const int64_t j = k - o;
        const int32_t d =
            nibbles ? (((in[j / 2] >> (4 * (j & 1))) & 0xF) ^ 8) - 8 : static_cast<int8_t>(in[j]);
        step = o == 1 ? d : step + d;
        v += step;
        samples[k] = static_cast<uint16_t>(v);
    }
}

} // namespace

struct RowSpanMask::Body {
    __XSizeI size;
    std::vector<int64_t> first;       ///< per row: the run's first column (mask coordinates)
    std::vector<uint64_t> start;      ///< per row and one past: the samples of the runs before the row's
    std::vector<uint64_t> blockStart; ///< per row and one past: the blocks of the runs before the row's
    std::vector<uint64_t> blocks;     ///< per block: where its bytes begin, then its RunBlockCode
    uint8_t* bytes = nullptr;         ///< of the image buffer pool: pages other images have had
    uint64_t byteCount = 0;
    Body() = default;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;
    ~Body() { image_buffer_pool::give(bytes, byteCount); }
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
    // Rows of the mask on the 16-bit scale: 16-bit rows are looked at where they lie, others as the reader
    // turns them.
    const XImageInfo image = mask.image();
    const bool direct = image.pixelFormat() == XPixelFormats::Mask16;
    auto rowsOf = [&](const auto& each) {
        return _processImage(nullptr, image, image.rect(), XImageMask(), true,
                             [&](uint64_t, const __XRectI& band) {
                                 std::vector<uint16_t> turned(direct ? 0 : static_cast<size_t>(r.width));
                                 for (int64_t y = band.y; y < band.bottom(); ++y) {
                                     const uint16_t* row = turned.data();
                                     if (direct)
                                         row = reinterpret_cast<const uint16_t*>(image.pixelAddress(0, y));
                                     else
                                         reader.read(r.x, r.y + y, r.width, turned.data());
                                     each(y, row);
                                 }
                             });
    };
    // Each row's run: from its first to its last sample above 0.
    if (rowsOf([&](int64_t y, const uint16_t* row) {
            const uint16_t* end = row + r.width;
            const uint16_t* first = std::find_if(row, end, [](uint16_t v) { return v != 0; });
            while (end > first && end[-1] == 0)
                --end;
            body->first[static_cast<size_t>(y)] = first - row;
            body->start[static_cast<size_t>(y) + 1] = static_cast<uint64_t>(end - first);
        }) == 0)
        return;
    body->blockStart.assign(body->start.size(), 0);
    for (size_t y = 1; y < body->start.size(); ++y) {
        const uint64_t length = body->start[y];
        body->blockStart[y] = body->blockStart[y - 1] + (length + kRunBlock - 1) / kRunBlock;
        body->start[y] += body->start[y - 1];
    }
    // Each block's code and bytes, then where its bytes begin.
    body->blocks.assign(body->blockStart.back(), 0);
    auto eachBlock = [&](int64_t y, const uint16_t* row, const auto& code) {
        const size_t i = static_cast<size_t>(y);
        const int64_t length = static_cast<int64_t>(body->start[i + 1] - body->start[i]);
        const uint16_t* run = row + body->first[i];
        for (int64_t b = 0; b * kRunBlock < length; ++b)
            code(body->blockStart[i] + static_cast<uint64_t>(b), run + b * kRunBlock,
                 std::min(kRunBlock, length - b * kRunBlock));
    };
    if (rowsOf([&](int64_t y, const uint16_t* row) {
            eachBlock(y, row, [&](uint64_t block, const uint16_t* samples, int64_t n) {
                const RunBlockCode code = blockCode(samples, n);
                body->blocks[block] = blockBytes(code, n) << kCodeBits | code;
            });
        }) == 0)
        return;
    uint64_t total = 0;
    for (uint64_t& block : body->blocks) {
        const uint64_t bytes = block >> kCodeBits;
        block = total << kCodeBits | (block & ((1u << kCodeBits) - 1));
        total += bytes;
    }
    body->byteCount = (std::max<uint64_t>(total, 1) + 31) & ~uint64_t{31};
    body->bytes = static_cast<uint8_t*>(image_buffer_pool::take(body->byteCount));
    if (!body->bytes) {
        logMessage(XLogLevel::error, "", "no memory for the %llu samples of a mask's rows",
                   static_cast<unsigned long long>(body->start.back()));
        return;
    }
    if (rowsOf([&](int64_t y, const uint16_t* row) {
            eachBlock(y, row, [&](uint64_t block, const uint16_t* samples, int64_t n) {
                const uint64_t at = body->blocks[block];
                encodeBlock(static_cast<RunBlockCode>(at & ((1u << kCodeBits) - 1)), samples, n,
                            body->bytes + (at >> kCodeBits));
            });
        }) == 0)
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

uint64_t RowSpanMask::keptBytes() const {
    return _body ? _body->byteCount : 0;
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
    const int64_t length = static_cast<int64_t>(_body->start[i + 1] - _body->start[i]);
    const int64_t x0 = std::max(x, runX), x1 = std::min(x + count, runX + length);
    if (x1 <= x0)
        return;
    // The blocks that hold the columns: each decoded where it goes, or apart when only a part of it is
    // asked for.
    uint16_t part[kRunBlock];
    for (int64_t b = (x0 - runX) / kRunBlock; b * kRunBlock < x1 - runX; ++b) {
        const int64_t b0 = runX + b * kRunBlock, n = std::min(kRunBlock, length - b * kRunBlock);
        const uint64_t at = _body->blocks[_body->blockStart[i] + static_cast<uint64_t>(b)];
        const auto code = static_cast<RunBlockCode>(at & ((1u << kCodeBits) - 1));
        const uint8_t* in = _body->bytes + (at >> kCodeBits);
        const int64_t c0 = std::max(b0, x0), c1 = std::min(b0 + n, x1);
        if (c0 == b0 && c1 == b0 + n) {
            decodeBlock(code, in, n, out + (b0 - x));
        } else {
            decodeBlock(code, in, n, part);
            std::copy(part + (c0 - b0), part + (c1 - b0), out + (c0 - x));
        }
    }
}
