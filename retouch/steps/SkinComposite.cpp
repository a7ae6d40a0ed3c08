#include "retouch/steps/SkinSmoothing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "foundation/data/IPDataTable.h"
#include "foundation/log/XLog.h"
#include "image/model/XImageView.h"
#include "image/operators/XImageBands.h"
#include "retouch/skin/SkinColorTables.h"
#include "retouch/steps/SkinCompositeSmooth.h"
#include "retouch/steps/SkinCompositeTone.h"
#include "retouch/steps/SkinSmoothingMasks.h"

using retouch_detail::rectInside;
using retouch_detail::row16;

namespace {

/// Pixels of a composite's area from which the tone reads its per-value steps from tables.
constexpr int64_t kToneTablePixels = int64_t{1} << 20;

inline int64_t clamp16(int64_t v) {
    return std::clamp<int64_t>(v, 0, 65535);
}

// The tone settings of the controls with the data-pack curves (curves null when the pack is missing).
retouch_detail::CompositeToneSettings toneSettings(const SR2::Controls& c, int32_t lo16, int32_t hi16) {
    retouch_detail::CompositeToneSettings st;
    st.tone = c.brightness != 0 || c.contrast != 0 || c.shadow != 0 || c.highlight != 0 || c.hue != 0 ||
              c.saturation != 0;
    st.brightness = c.brightness;
    st.contrast = c.contrast;
    st.shadow = c.shadow;
    st.highlight = c.highlight;
    st.saturation = c.saturation;
    st.hueShift = SR2::hueShift(c.hue);
    st.lo16 = lo16;
    st.hi16 = hi16;
    st.falloff = dataPackCurve16(IPDataSlot::toneFalloff);
    st.raising = dataPackCurve16(IPDataSlot::raising);
    st.lowering = dataPackCurve16(IPDataSlot::lowering);
    return st;
}

} // namespace

int64_t SR2::hueShift(int64_t hue) {
    if (hue == 0)
        return 0;
    const double t = static_cast<double>(hue) / 100.0;
    const int64_t magnitude = std::lround(t * t * 5461.0);
    return hue < 0 ? -magnitude : magnitude;
}

void SR2::rgbToHsl16(const uint32_t rgb[3], uint32_t& hue, uint32_t& sat) {
    const int64_t r = rgb[0], g = rgb[1], b = rgb[2];
    const int64_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx == mn) {
        hue = sat = 0;
        return;
    }
    const int64_t sigma = mx + mn, delta = mx - mn;
    sat = static_cast<uint32_t>(sigma < 65536 ? (delta * 65535 + sigma / 2) / sigma
                                              : (delta * 65535 + (131070 - sigma) / 2) / (131070 - sigma));
    auto part = [&](int64_t diff) {
        const int64_t q = (3 * delta + std::llabs(diff) * 65535) / (6 * delta);
        return diff < 0 ? -q : q;
    };
    int64_t h;
    if (mx == r)
        h = part(g - b);
    else if (mx == g)
        h = 21845 + part(b - r);
    else
        h = 43691 + part(r - g);
    hue = static_cast<uint32_t>((h % 65536 + 65536) % 65536);
}

void SR2::hslToRgb16(uint32_t hue, uint32_t sat, uint32_t mx, uint32_t mn, uint32_t rgb[3]) {
    const int64_t l2 = (static_cast<int64_t>(mx) + mn + 1) & ~int64_t(1);
    const int64_t C = ((65535 - std::llabs(l2 - 65535)) * static_cast<int64_t>(sat) + 32767) / 65535;
    const int64_t h6 = 6 * static_cast<int64_t>(hue);
    const int64_t X = ((65535 - std::llabs(h6 % 131070 - 65535)) * C + 32767) / 65535;
    int64_t r = 0, g = 0, b = 0;
    switch (h6 >> 16) {
    case 0:
        r = C, g = X;
        break;
    case 1:
        r = X, g = C;
        break;
    case 2:
        g = C, b = X;
        break;
    case 3:
        g = X, b = C;
        break;
    case 4:
        r = X, b = C;
        break;
    default:
        r = C, b = X;
        break;
    }
    const int64_t m = ((static_cast<int64_t>(mx) + mn + 1) >> 1) - ((C + 1) >> 1);
    rgb[0] = static_cast<uint32_t>(clamp16(r + m));
    rgb[1] = static_cast<uint32_t>(clamp16(g + m));
    rgb[2] = static_cast<uint32_t>(clamp16(b + m));
}

void SR2::toneAdjust(uint32_t rgb[3], const Controls& controls, float baseLuma, int32_t lo16, int32_t hi16) {
    const retouch_detail::CompositeToneSettings st = toneSettings(controls, lo16, hi16);
    if (!st.falloff || !st.raising || !st.lowering)
        return;
    retouch_detail::toneOfPixel(rgb, st, baseLuma);
}

bool SR2::composite(const XImageInfo& source, const XImageInfo& destination, const __XTValue2DI& position,
                    const __XRectI& processingRect, const XImageMask& blendMask, const RowSpanMask& skinMask,
                    const RowSpanMask& toneMask, const Bands& bands, const BandMasks& masks, bool active,
                    const Controls& c, int32_t lo16, int32_t hi16) {
    const __XRectI tile{position.x, position.y, destination.width(), destination.height()};
    if (source.isEmpty() || destination.isEmpty() || !rectInside(tile, source.width(), source.height()) ||
        !rectInside(processingRect, source.width(), source.height()))
        return false;
    retouch_detail::CompositeToneSettings toning = toneSettings(c, lo16, hi16);
    if (!toning.falloff || !toning.raising || !toning.lowering) {
        logMessage(XLogLevel::error, "", "skin smoothing: the data pack tables are missing");
        return false;
    }
    if (active) {
        for (size_t k = 0; k < 5; ++k)
            if (bands.isEmpty(k) || bands.size(k).width != processingRect.width ||
                bands.size(k).height != processingRect.height || bands.channels(k) != bands.channels(0) ||
                bands.channels(k) < 3)
                return false;
        for (size_t j = 0; j < 3; ++j)
            if (masks.size(j).width != tile.width || masks.size(j).height != tile.height)
                return false;
    }
    __XRectI area = destination.rect();
    if (!blendMask.isEmpty()) {
        const __XRectI br = blendMask.rect();
        area = area.intersection({br.x - position.x, br.y - position.y, br.width, br.height});
        if (area.isEmpty())
            return true;
    }
    // The tone's per-value steps read from tables where the area has many more pixels than the tables have
    // entries.
    std::optional<retouch_detail::ToneTables> toneTables;
    if (toning.tone && area.width * area.height >= kToneTablePixels) {
        toneTables.emplace(toning);
        toneTables->setIn(toning);
    }

    const float amount = static_cast<float>(c.amount) * 0.01f, fine = static_cast<float>(c.fine) * 0.01f;
    const float medium = static_cast<float>(c.medium) * 0.01f, coarse = static_cast<float>(c.coarse) * 0.01f;
    const float balance = static_cast<float>(c.balance) * 0.01f;
    const float fineX = static_cast<float>(c.fine >= 100 ? c.fine : 200 - c.fine) * 0.01f;
    const skincolor::LabTables& labTables = skincolor::processLabTables();
    if (active && !labTables.complete()) {
        logMessage(XLogLevel::error, "", "skin smoothing: the data pack tables are missing");
        return false;
    }
    retouch_detail::CompositeSmoothSettings smoothing;
    smoothing.smooth = c.amount != 0;
    smoothing.amount = amount;
    smoothing.fine = fine;
    smoothing.medium = medium;
    smoothing.coarse = coarse;
    smoothing.balance = balance;
    smoothing.fineX = fineX;
    smoothing.lab = &labTables;
    const retouch_detail::CompositeSmoothRoutine smoothRow =
        retouch_detail::compositeSmoothRoutine(retouch_detail::bestRetouchSimd());
    const retouch_detail::CompositeToneRoutine toneRow =
        retouch_detail::compositeToneRoutine(retouch_detail::bestRetouchSimd(), toning);
    const retouch_detail::CompositeRowRoutine smoothAndToneRow =
        retouch_detail::compositeRowRoutine(retouch_detail::bestRetouchSimd(), toning);
    const MaskRowReader m1r(blendMask, 65535), m2r(skinMask, 65535), m3r(toneMask, 65535);
    // Working in place, a pixel the composite does not go on with is already the source's.
    const bool inPlace = retouch_detail::overItsSource(source, destination, position);
    const int sc = static_cast<int>(source.channelCount()), dc = static_cast<int>(destination.channelCount());
    const int bc = active ? bands.channels(0) : 0;
    // Enlarged bands are read as Lab rows.
    const uint32_t enlargedBands = active ? ~bands.wholeBands() & 0x1fu : 0;
    constexpr float inv = 1.0f / 65535.0f;

    // Bands made from the Lab image are made a stripe of rows at a time, and each stripe's rows are
    // composited before the next stripe is made.
    const bool striped = active && bands.fromLab(3);
    SR2::Bands stripeBands;
    if (striped) {
        stripeBands = bands;
        stripeBands.startStripes();
    }
    const SR2::Bands& readBands = striped ? stripeBands : bands;
    const auto compositeBand = [&](uint64_t, const __XRectI& band) {
        // Blocks of rows and columns, so that the enlarged bands' rows made for a block are read
        // from the cache. A block (or row) without a pixel the composite goes on with (blend mask
        // above 0, and skin or tone mask above 0) needs no bands: its pixels stay the source's.
        const int64_t blockRows = active ? SR2::kBandStripeRows : 1;
        const int64_t blockColumns = active ? SR2::kBandStripeColumns : band.width;
        const size_t n = static_cast<size_t>(std::min(blockColumns, band.width));
        const size_t blockPixels = n * static_cast<size_t>(blockRows);
        std::vector<uint16_t> m1(blockPixels), m2(blockPixels), m3(blockPixels);
        std::vector<int64_t> firstUsed(static_cast<size_t>(blockRows)),
            endUsed(static_cast<size_t>(blockRows));
        std::vector<float> colour(3 * n), lumas(n);
        SR2::BandRows bandRows(readBands);
        // The block's rows of the masks held by their planes, enlarged or widened (with room past the last
        // row for a whole vector's load, as image rows have).
        std::array<std::vector<uint16_t>, 3> maskRows;
        std::vector<uint16_t> maskScratch;
        for (size_t j = 0; j < 3; ++j)
            if (active && masks.isPlane(j))
                maskRows[j].resize(blockPixels + 32);
        // Columns [x0, x0 + width) of row y (row i of the block); the block's bands and planes' masks are
        // made over its columns [c0, c1) (those of its rows' used pixels).
        auto compositeRow = [&](int64_t y, size_t i, int64_t x0, int64_t width, int64_t c0, int64_t c1) {
            const int64_t sy = position.y + y, sx0 = position.x + x0;
            const int64_t by = sy - processingRect.y;
            const uint16_t *v1 = m1.data() + i * n, *v2 = m2.data() + i * n, *v3 = m3.data() + i * n;
            const uint16_t* src = row16(source, sy) + sx0 * sc;
            uint16_t* dst = row16(destination, y) + x0 * dc;
            const int64_t first = firstUsed[i], end = endUsed[i];
            retouch_detail::CompositeToneRow toneLine;
            toneLine.source = src;
            toneLine.sourceChannels = sc;
            toneLine.destination = dst;
            toneLine.destinationChannels = dc;
            toneLine.colour = colour.data();
            toneLine.luma = lumas.data();
            toneLine.blendMask = v1;
            toneLine.skinMask = v2;
            toneLine.toneMask = v3;
            if (!active) {
                // Without bands the colour is the source's own.
                for (int64_t x = 0; x < width; ++x) {
                    const uint16_t* s = src + x * sc;
                    float* P = colour.data() + 3 * x;
                    for (int k = 0; k < 3; ++k)
                        P[k] = s[k] * inv;
                    lumas[static_cast<size_t>(x)] = 0.299f * P[2] + 0.587f * P[1] + 0.114f * P[0];
                }
                toneRow(toneLine, toning, 0, width);
                return;
            }
            // Pixels outside [first, end) are the source's.
            if (!inPlace) {
                toneRow(toneLine, toning, 0, std::min(first, width));
                toneRow(toneLine, toning, std::max(first, end), width);
            }
            if (first >= end)
                return;
            // The smoothed colour and the bands' luma of the row's used pixels, ahead of the rest; the rows
            // are read from column c0 on.
            const int64_t from = first - c0, to = end - c0;
            retouch_detail::CompositeSmoothRow row;
            row.source = src + c0 * sc;
            row.sourceChannels = sc;
            for (size_t k = 0; k < 5; ++k)
                row.bands[k] = bandRows.row(k, by);
            row.bandChannels = bc;
            // The enlarged bands' Lab samples are turned to working colours as the smoothing reads them.
            row.labBands = enlargedBands;
            row.labTables = &readBands.toWorking;
            for (size_t j = 0; j < 3; ++j)
                row.bandMasks[j] = masks.isPlane(j) ? maskRows[j].data() + static_cast<int64_t>(i) * (c1 - c0)
                                                    : row16(masks[j], y) + x0 + c0;
            row.blendMask = v1 + c0;
            row.skinMask = v2 + c0;
            row.toneMask = v3 + c0;
            row.colour = colour.data() + 3 * c0;
            row.luma = lumas.data() + c0;
            retouch_detail::CompositeToneRow toneUsed = toneLine;
            toneUsed.source = row.source;
            toneUsed.destination = dst + c0 * dc;
            toneUsed.colour = row.colour;
            toneUsed.luma = row.luma;
            toneUsed.blendMask = row.blendMask;
            toneUsed.skinMask = row.skinMask;
            toneUsed.toneMask = row.toneMask;
            // The smoothed colour goes on to the tone in the same pass where the form has one.
            if (smoothAndToneRow) {
                smoothAndToneRow(row, smoothing, toneUsed, toning, from, to);
                return;
            }
            smoothRow(row, smoothing, from, to);
            toneRow(toneUsed, toning, from, to);
        };
        const auto isUsed = [](const uint16_t* v1, const uint16_t* v2, const uint16_t* v3, int64_t x) {
            return v1[x] != 0 && (v2[x] != 0 || v3[x] != 0);
        };
        for (int64_t y0 = band.y; y0 < band.bottom(); y0 += blockRows) {
            const int64_t y1 = std::min(y0 + blockRows, band.bottom());
            for (int64_t x0 = band.x; x0 < band.right(); x0 += blockColumns) {
                const int64_t width = std::min(blockColumns, band.right() - x0);
                const int64_t sx0 = position.x + x0, bx = sx0 - processingRect.x;
                // The block's used columns [c0, c1).
                int64_t c0 = width, c1 = 0;
                for (int64_t y = y0; y < y1; ++y) {
                    const size_t i = static_cast<size_t>(y - y0);
                    uint16_t *v1 = m1.data() + i * n, *v2 = m2.data() + i * n, *v3 = m3.data() + i * n;
                    m1r.read(sx0, position.y + y, width, v1);
                    m2r.read(sx0, position.y + y, width, v2);
                    m3r.read(sx0, position.y + y, width, v3);
                    // The row's first and last used pixels, looked for from either end.
                    int64_t first = 0, end = width;
                    while (first < width && !isUsed(v1, v2, v3, first))
                        ++first;
                    while (end > first && !isUsed(v1, v2, v3, end - 1))
                        --end;
                    firstUsed[i] = first;
                    endUsed[i] = end;
                    if (first < end)
                        c0 = std::min(c0, first), c1 = std::max(c1, end);
                }
                if (active && c0 < c1) {
                    const int64_t by0 = position.y + y0 - processingRect.y,
                                  by1 = position.y + y1 - processingRect.y;
                    bandRows.fill(by0, by1, bx + c0, bx + c1);
                    // The block's rows of the planes' masks (processing coordinates), c1 - c0 samples a row.
                    for (size_t j = 0; j < 3; ++j)
                        if (masks.isPlane(j))
                            masks.planes[j]->read(by0, by1, bx + c0, bx + c1, maskRows[j].data(),
                                                  maskScratch);
                }
                for (int64_t y = y0; y < y1; ++y)
                    compositeRow(y, static_cast<size_t>(y - y0), x0, width, c0, c1);
            }
        }
    };
    const int64_t stripeRows = striped ? SR2::kStripeRows : area.height;
    for (int64_t d0 = area.y; d0 < area.bottom(); d0 += stripeRows) {
        const __XRectI part{area.x, d0, area.width, std::min(stripeRows, area.bottom() - d0)};
        const int64_t top = position.y - processingRect.y;
        if (striped && !stripeBands.makeStripe(top + part.y, top + part.bottom()))
            return false;
        // A stripe has few rows: its row bands are cut into their blocks' columns too, so that every core
        // has a share and a band of slow blocks does not hold the stripe up. The row bands are whole blocks
        // of rows: the enlarged bands' rows of a block are enlarged from reduced rows that the next block
        // reads again (the taps reach past the block), so a block of half the rows costs more than half.
        if (!image_detail::runBands(
                "smoothing_composite",
                image_detail::splitRowBandsInBlocks(part, static_cast<uint64_t>(SR2::kBandStripeRows),
                                                    SR2::kBandStripeColumns),
                [&](uint64_t index, const __XRectI& band) {
                    compositeBand(index, band);
                    return true;
                }))
            return false;
    }
    return true;
}
