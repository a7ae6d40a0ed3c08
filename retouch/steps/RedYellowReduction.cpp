#include "retouch/steps/RedYellowReduction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

#include "foundation/data/IPDataTable.h"
#include "foundation/log/XLog.h"
#include "image/model/XImage.h"
#include "image/model/XImageView.h"
#include "image/model/XPixelFormat.h"
#include "image/operators/XGaussianBlur.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageProcess.h"
#include "retouch/mask/MaskHelpers.h"
#include "retouch/skin/SkinColorMask.h"
#include "retouch/skin/SkinColorTables.h"
#include "retouch/steps/RedYellowCorrect.h"

using retouch_detail::clampRound;
using retouch_detail::rectInside;
using retouch_detail::row16;

namespace {

std::mutex& redYellowMutex() {
    static std::mutex m;
    return m;
}

int64_t roundAway(double v) {
    return static_cast<int64_t>(std::llround(v));
}

// The columns [first, end) of a mask row from its first to its last sample above 0 (first >= end when
// every sample is 0).
std::array<int64_t, 2> maskRun(const uint16_t* m, int64_t count) {
    const auto above = [](uint16_t v) { return v != 0; };
    const uint16_t* first = std::find_if(m, m + count, above);
    if (first == m + count)
        return {count, 0};
    const auto last =
        std::find_if(std::make_reverse_iterator(m + count), std::make_reverse_iterator(first + 1), above);
    return {first - m, last.base() - m};
}

// Rows of the spread planes pass 1 writes at a time (held reduced, the planes keep no more than this
// of their full-size rows), and rows pass 2 enlarges at a time.
constexpr int64_t kRedYellowStripeRows = 256, kRedYellowBlockRows = 32;

struct RYContext {
    XImageInfo source, destination;
    __XTValue2DI offset;
    int64_t amountRY, redness, redBright, yellow, yellowBright;
    RedYellowStats stats;
    double radius;
    XImageMask skinMask;
    RetouchProgress progress;
    RetouchCancel cancel;
};

bool runRedYellowTiles(const RYContext& c, uint64_t edge) {
    const std::vector<__XRectI> tiles =
        makeTileRects(static_cast<int64_t>(edge), c.destination.width(), c.destination.height());
    XProgressUpdater updater{0, 3 * tiles.size(), c.progress, c.cancel};
    for (size_t i = 0; i < tiles.size(); ++i) {
        const __XRectI& tile = tiles[i];
        XImageView view(c.destination, tile);
        const __XTValue2DI at{c.offset.x + tile.x, c.offset.y + tile.y};
        if (!RSRY::defaultProcessor(c.source, view, at, c.amountRY, c.redness, c.redBright, c.yellow,
                                    c.yellowBright, c.stats, c.radius, c.skinMask, updater))
            return tileFailed("red and yellow reduction", {at.x, at.y, tile.width, tile.height}, c.cancel);
        if (!updater.reach(3 * (i + 1)))
            return false;
    }
    return true;
}

} // namespace

RedYellowStats balancedRedYellowStats(RedYellowStats stats, int64_t balance) {
    if (balance <= 0) {
        const __XTValue2DF d = rotateVector({5, 0}, -30);
        stats.lab.v1 += -static_cast<double>(balance) * 0.01 * d.x;
        stats.lab.v2 += -static_cast<double>(balance) * 0.01 * d.y;
    } else {
        stats.lab.v2 += static_cast<double>(balance) * 0.01 * 5;
    }
    return stats;
}

uint32_t RSRY::referenceLuma(const XColor3F& lab) {
    const RGBLabConverter& conv = RGBLabConverter::shared();
    const double fy = (lab.v0 + 16) / 116, fx = fy + lab.v1 / 500, fz = fy - lab.v2 / 200;
    auto inv = [](double f) {
        const double c = f * f * f;
        return c > 0.008856451679035631 ? c : (f - 16.0 / 116) / 7.787;
    };
    const double xyz[3] = {inv(fx) * conv->white[0],
                           (lab.v0 > 8 ? fy * fy * fy : lab.v0 / 903.2962962962963) * conv->white[1],
                           inv(fz) * conv->white[2]};
    double rgb[3];
    for (int i = 0; i < 3; ++i) {
        // Columns of the inverse matrix are X, Y and Z; rows red, green, blue.
        double v =
            conv->xyzToRgb[0][i] * xyz[0] + conv->xyzToRgb[1][i] * xyz[1] + conv->xyzToRgb[2][i] * xyz[2];
        v = std::clamp(v, 0.0, 1.0);
        rgb[i] = v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    }
    return static_cast<uint32_t>(roundAway(65535 * (0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2])));
}

uint32_t RSRY::brightnessWeight(uint32_t luma, uint32_t refLuma) {
    const uint32_t lo = refLuma >> 1, hi = std::min<uint32_t>(2 * refLuma, 65535);
    if (luma <= lo)
        return 65535;
    if (luma >= hi)
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(hi - luma) * 65535 / (hi - lo));
}

bool RSRY::defaultProcessor(const XImageInfo& S, const XImageInfo& D, const __XTValue2DI& o, int64_t amountRY,
                            int64_t redness, int64_t redBright, int64_t yellow, int64_t yellowBright,
                            const RedYellowStats& stats, double radius, const XImageMask& skinMask,
                            XProgressUpdater& updater) {
    if (S.isEmpty() || D.isEmpty() || skinMask.isEmpty() || o.x < 0 || o.y < 0 ||
        !rectInside({o.x, o.y, D.width(), D.height()}, S.width(), S.height()))
        return false;
    const __XRectI tileRect{o.x, o.y, D.width(), D.height()};
    const __XRectI I = tileRect.intersection(skinMask.rect());
    if (!(I == tileRect) && !retouch_detail::overItsSource(S, D, o) && !S.copyRectTo(tileRect, D, {0, 0}))
        return false;
    if (I.isEmpty())
        return true;

    const skincolor::LabTables& t = skincolor::processLabTables();
    const uint16_t* curve233 = dataPackCurve16(IPDataSlot::brightening);
    if (!t.complete() || !curve233) {
        logMessage(XLogLevel::error, "", "red and yellow reduction: the data pack tables are missing");
        return false;
    }

    const double refL = stats.lab.v0, aRefD = stats.lab.v1, bRefD = stats.lab.v2;
    const double refChroma = std::sqrt(aRefD * aRefD + bRefD * bRefD);
    const float dA = refChroma > 0 ? static_cast<float>(aRefD / refChroma) : 0.0f;
    const float dB = refChroma > 0 ? static_cast<float>(bRefD / refChroma) : 0.0f;
    const float aRef = static_cast<float>(aRefD), bRef = static_cast<float>(bRefD);
    const float refLf = static_cast<float>(refL), refChromaF = static_cast<float>(refChroma);
    const uint32_t refLuma = RSRY::referenceLuma(stats.lab);

    const uint64_t A = (static_cast<uint64_t>(amountRY) * 65535 + 50) / 100;
    const uint64_t R = (static_cast<uint64_t>(redness) * 65535 + 50) / 100;
    const uint64_t Y = (static_cast<uint64_t>(yellow) * 65535 + 50) / 100;
    const uint64_t RB = (static_cast<uint64_t>(redBright) * 65535 + 84) / 166;
    const uint64_t YB = (static_cast<uint64_t>(yellowBright) * 65535 + 100) / 200;

    // Every step reads the neighbourhood of its pixel (the spread weights, the neighbourhood's colour).
    const int64_t g = RSRY::margin(radius);
    const __XRectI P = __XRectI{I.x - g, I.y - g, I.width + 2 * g, I.height + 2 * g}.intersection(S.rect());
    const __XSizeI ps{P.width, P.height};
    // Every spread image below is a plane of one channel: the blur treats channels alike, so the planes
    // hold what interleaved images would. The neighbourhood's colour is made from the Lab samples in the
    // first pass, and the last pass takes them again from its own pixels: no Lab image of the area is
    // held.
    enum Plane {
        kRedExcess,
        kYellowExcess,
        kAroundA,
        kAroundB,
        kAroundL,
        kAroundWeight,
        kRedMask,
        kYellowMask
    };
    // The planes are blurred at the radius, so where the blur works on reduced samples they are held
    // reduced alone: pass 1 writes them a stripe of rows at a time, and pass 2 enlarges the rows it reads.
    const double spread = radius * RSRY::kSpread;
    std::array<StripedSmoothBlur, 8> planes;
    const auto used = [&](int i) {
        return !((i == kRedMask && redBright == 0) || (i == kYellowMask && yellow == 0 && yellowBright == 0));
    };
    for (int i = 0; i < 8; ++i) {
        if (!used(i))
            continue;
        planes[static_cast<size_t>(i)] =
            StripedSmoothBlur(ps, XPixelFormats::Mask16, __XRectI{0, 0, P.width, P.height}, spread);
        if (planes[static_cast<size_t>(i)].isEmpty())
            return false;
    }
    const bool haveRedMask = used(kRedMask), haveYellowMask = used(kYellowMask);

    const MaskRowReader mask(skinMask, 0);
    const int sc = static_cast<int>(S.channelCount());
    const retouch_detail::RedYellowPlanesRoutine planesOfRow =
        retouch_detail::redYellowPlanesRoutine(retouch_detail::bestRetouchSimd());
    retouch_detail::RedYellowPlanesSettings reference;
    reference.aRef = aRef, reference.bRef = bRef, reference.refChroma = refChromaF,
    reference.refLuma = refLuma, reference.lab = &t;

    // Pass 1: how far each skin pixel is redder or yellower than the reference, and the neighbourhood
    // colour's samples: a*, b* (offset into the unsigned range) and L, each weighted by the skin mask,
    // with the mask itself in the fourth channel. The steps below move this colour to the reference and
    // keep each pixel's own difference from it: set pixel by pixel to one colour, the skin would lose its
    // colour texture, and a target that follows each pixel's lightness would paint the lightness texture
    // into the colour.
    const int64_t stripeRows = planes[kRedExcess].stripeRows(kRedYellowStripeRows);
    // Each band of a stripe's rows reduces its rows of the planes held reduced as soon as it has written
    // them (while they are in the cache): its rows are whole boxes of the reduction.
    const int64_t boxRows = planes[kRedExcess].factor();
    for (StripedSmoothBlur& plane : planes)
        if (!plane.isEmpty() && !plane.prepareReduction())
            return false;
    std::array<XImageInfo, 8> stripe;
    for (int64_t s0 = 0; s0 < P.height; s0 += stripeRows) {
        const int64_t s1 = std::min(s0 + stripeRows, P.height);
        for (size_t i = 0; i < 8; ++i) {
            stripe[i] = planes[i].isEmpty() ? XImageInfo() : planes[i].stripe(s0, s1);
            if (!planes[i].isEmpty() && stripe[i].isEmpty())
                return false;
        }
        const XImageInfo& first = stripe[kRedExcess];
        const XImageInfo &redMask = stripe[kRedMask], &yellowMask = stripe[kYellowMask];
        // Each row is made on its own: bands of whole boxes of rows (a stripe of 256 rows gives every core
        // several).
        const std::vector<__XRectI> bands =
            image_detail::splitBands(first.rect(), true, static_cast<uint64_t>(boxRows));
        // (Bands of other rows, which only tests force, leave the reduction to a run of its own.)
        const bool boxesInBands = planes[kRedExcess].holdsWholeBoxes(bands, s1 - s0);
        const bool firstPass =
            image_detail::runBands("red_yellow_planes", bands, [&](uint64_t, const __XRectI& band) {
                std::vector<uint16_t> m(static_cast<size_t>(P.width));
                for (int64_t y = band.y; y < band.bottom(); ++y) {
                    const int64_t py = P.y + s0 + y;
                    const uint16_t* src = row16(S, py) + P.x * sc;
                    uint16_t* rxrow = row16(stripe[kRedExcess], y);
                    uint16_t* yxrow = row16(stripe[kYellowExcess], y);
                    uint16_t* arow[4];
                    for (int k = 0; k < 4; ++k)
                        arow[k] = row16(stripe[static_cast<size_t>(kAroundA + k)], y);
                    uint16_t* rrow = redMask.isEmpty() ? nullptr : row16(redMask, y);
                    uint16_t* yrow = yellowMask.isEmpty() ? nullptr : row16(yellowMask, y);
                    mask.read(P.x, py, P.width, m.data());
                    // Outside the row's run of skin every plane is 0.
                    const std::array<int64_t, 2> run = maskRun(m.data(), P.width);
                    const int64_t c0 = std::min(run[0], run[1]), c1 = run[1];
                    for (uint16_t* planeRow : {rxrow, yxrow, arow[0], arow[1], arow[2], arow[3], rrow, yrow})
                        if (planeRow) {
                            std::fill(planeRow, planeRow + c0, uint16_t{0});
                            std::fill(planeRow + std::max(c0, c1), planeRow + P.width, uint16_t{0});
                        }
                    if (c1 <= c0)
                        continue;
                    // (the pixels' Lab samples are taken from the source in the planes' lanes)
                    planesOfRow({src,
                                 sc,
                                 m.data(),
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 rxrow,
                                 yxrow,
                                 {arow[0], arow[1], arow[2], arow[3]},
                                 rrow,
                                 yrow},
                                reference, c0, c1);
                }
                for (size_t i = 0; i < planes.size() && boxesInBands; ++i)
                    if (!planes[i].isEmpty() &&
                        !planes[i].reduceRowsHere(XImageView(stripe[i], band), s0 + band.y))
                        return false;
                return true;
            });
        if (!firstPass || (!boxesInBands && !StripedSmoothBlur::endStripes(planes, s0, s1)))
            return false;
    }
    stripe = {};
    if (!updater.step())
        return false;

    // The masks spread over the neighbourhood so whole blotches are lifted, not single pixels. The
    // excess that steers the hue turn is spread the same way: taken pixel by pixel it follows the
    // noise of a* and b* and turns the skin in speckles.
    if (!StripedSmoothBlur::blurAll(planes))
        return false;
    if (!updater.step())
        return false;

    // Pass 2 over the inner rectangle: hue turned toward the reference, chroma lifted, brightening.
    retouch_detail::RedYellowCorrectSettings correction;
    correction.lab = &t;
    correction.brightening = curve233;
    correction.dA = dA;
    correction.dB = dB;
    correction.refL = refLf;
    correction.refChroma = refChromaF;
    correction.hueStep = redness != 0 || yellow != 0;
    correction.amount = A;
    correction.red = R;
    correction.yellow = Y;
    correction.redBright = RB;
    correction.yellowBright = YB;
    const retouch_detail::RedYellowCorrectRoutine correctRow =
        retouch_detail::redYellowCorrectRoutine(retouch_detail::bestRetouchSimd(), correction);
    const XImageView inner(D, __XRectI{I.x - o.x, I.y - o.y, I.width, I.height});
    // The planes' rows of a block of rows, enlarged where they are held reduced (with room past the last
    // row for a whole vector's load, as image rows have). A band's blocks are lent on to the next band:
    // blocks of its own would be fresh pages, faulted in and cleared for every band. Each band writes
    // every row it reads before reading it.
    const size_t blockSamples = static_cast<size_t>(kRedYellowBlockRows * I.width + 32);
    std::array<size_t, 8> blockAt{};
    size_t blockCount = 0;
    for (size_t i = 0; i < 8; ++i)
        if (!planes[i].isEmpty())
            blockAt[i] = blockCount++ * blockSamples;
    std::mutex lentLock;
    std::vector<std::unique_ptr<uint16_t[]>> lent;
    // Only the columns a block's skin mask reaches are corrected and have their planes enlarged; the rest
    // of the block is the source's (a face's region leaves about a third of its rectangle at 0).
    const bool inPlace = retouch_detail::overItsSource(S, D, o);
    const int dc = static_cast<int>(D.channelCount());
    const auto copySource = [&](const uint16_t* from, uint16_t* to, int64_t count) {
        if (inPlace || count <= 0)
            return;
        if (dc == sc) {
            std::memcpy(to, from, static_cast<size_t>(count * sc) * sizeof(uint16_t));
            return;
        }
        for (int64_t x = 0; x < count; ++x)
            for (int k = 0; k < dc; ++k)
                to[x * dc + k] = from[x * sc + k];
    };
    const uint64_t secondPass =
        _processImage(nullptr, inner, inner.rect(), XImageMask(), true, [&](uint64_t, const __XRectI& band) {
            std::vector<uint16_t> m(static_cast<size_t>(I.width));
            std::unique_ptr<uint16_t[]> blocks;
            {
                const std::lock_guard<std::mutex> guard(lentLock);
                if (!lent.empty()) {
                    blocks = std::move(lent.back());
                    lent.pop_back();
                }
            }
            if (!blocks)
                blocks = std::make_unique_for_overwrite<uint16_t[]>(std::max<size_t>(blockCount, 1) *
                                                                    blockSamples);
            std::array<uint16_t*, 8> block{};
            for (size_t i = 0; i < 8; ++i)
                if (!planes[i].isEmpty())
                    block[i] = blocks.get() + blockAt[i];
            std::vector<uint16_t> scratch;
            const int64_t px0 = I.x - P.x;
            for (int64_t y0 = band.y; y0 < band.bottom(); y0 += kRedYellowBlockRows) {
                const int64_t y1 = std::min(y0 + kRedYellowBlockRows, band.bottom());
                // The block's columns [c0, c1) from the first to the last mask sample above 0 (the rows
                // are read again below: a block of mask rows per band would add to the peak of memory).
                int64_t c0 = I.width, c1 = 0;
                for (int64_t y = y0; y < y1; ++y) {
                    mask.read(I.x, I.y + y, I.width, m.data());
                    const std::array<int64_t, 2> run = maskRun(m.data(), I.width);
                    if (run[0] < run[1])
                        c0 = std::min(c0, run[0]), c1 = std::max(c1, run[1]);
                }
                if (c1 <= c0) {
                    for (int64_t y = y0; y < y1; ++y)
                        copySource(row16(S, I.y + y) + I.x * sc, row16(inner, y), I.width);
                    continue;
                }
                const int64_t span = c1 - c0;
                for (size_t i = 0; i < 8; ++i)
                    if (!planes[i].isEmpty())
                        planes[i].read(I.y - P.y + y0, I.y - P.y + y1, px0 + c0, px0 + c1, block[i], scratch);
                for (int64_t y = y0; y < y1; ++y) {
                    const size_t at = static_cast<size_t>((y - y0) * span);
                    mask.read(I.x + c0, I.y + y, span, m.data());
                    const uint16_t* mr = m.data();
                    const uint16_t* rowSource = row16(S, I.y + y) + I.x * sc;
                    uint16_t* rowDestination = row16(inner, y);
                    copySource(rowSource, rowDestination, c0);
                    copySource(rowSource + c1 * sc, rowDestination + c1 * dc, I.width - c1);
                    const uint16_t* src = rowSource + c0 * sc;
                    // The correction takes each pixel's Lab samples from the source pixels it reads (read
                    // before it writes them: the pass may work in place).
                    retouch_detail::RedYellowCorrectRow row;
                    row.source = src;
                    row.sourceChannels = sc;
                    row.destination = rowDestination + c0 * dc;
                    row.destinationChannels = dc;
                    row.skinMask = mr;
                    for (size_t k = 0; k < 4; ++k)
                        row.neighbourhood[k] = block[kAroundA + k] + at;
                    row.redExcess = block[kRedExcess] + at;
                    row.yellowExcess = block[kYellowExcess] + at;
                    row.redMask = haveRedMask ? block[kRedMask] + at : nullptr;
                    row.yellowMask = haveYellowMask ? block[kYellowMask] + at : nullptr;
                    correctRow(row, correction, 0, span);
                }
            }
            const std::lock_guard<std::mutex> guard(lentLock);
            lent.push_back(std::move(blocks));
        });
    return secondPass != 0 && updater.step();
}

bool reduceSkinRedYellow(const RetouchJobRunner& runner, const XImageInfo& source,
                         const XImageInfo& destination, const __XTValue2DI& offset, int64_t amountRY,
                         int64_t redness, int64_t redBright, int64_t yellow, int64_t yellowBright,
                         RedYellowStats stats, int64_t balance, double radius, const XImageMask& skinMask,
                         const RetouchProgress& progress, const RetouchCancel& cancel) {
    if (source.isEmpty() || destination.isEmpty() || skinMask.isEmpty() || offset.x < 0 || offset.y < 0 ||
        !rectInside({offset.x, offset.y, destination.width(), destination.height()}, source.width(),
                    source.height())) {
        logMessage(XLogLevel::error, "",
                   "red and yellow reduction: no source, destination or skin mask, or a destination outside "
                   "the source");
        return false;
    }
    if (source.bytesPerChannel() != 2 || source.channelCount() < 3 ||
        destination.pixelFormat() != source.pixelFormat()) {
        logMessage(XLogLevel::error, "",
                   "red and yellow reduction: the images are not in the working layout");
        return false;
    }
    const __XRectI rect{offset.x, offset.y, destination.width(), destination.height()};
    const bool inPlace = retouch_detail::overItsSource(source, destination, offset);
    if (amountRY < 1 || (redness < 1 && redBright < 1 && yellow < 1 && yellowBright < 1))
        return inPlace || source.copyRectTo(rect, destination, {0, 0});
    stats = balancedRedYellowStats(stats, balance);
    std::lock_guard<std::mutex> lock(redYellowMutex());
    const RYContext context{source,       destination, offset, amountRY, redness,  redBright, yellow,
                            yellowBright, stats,       radius, skinMask, progress, cancel};
    if (inPlace)
        return runRedYellowTiles(context, 0);
    if (runner &&
        runner("reduceSkinRedYellow", 8, [&](uint64_t edge) { return runRedYellowTiles(context, edge); }))
        return true;
    const int64_t edge = computeTileEdge(source.bytesPerPixel(), 8, 0);
    return runRedYellowTiles(context, static_cast<uint64_t>(edge));
}

RedYellowStats estimateSkinColorStats(const CImageDataInfo& source, const SkinMaskParams& params,
                                      double radius, const XImageMask& bodyMask) {
    const RedYellowStats fallback;
    if (!source.isUsable() || source.bytesPerChannel() != 2 || source.channelCount() < 3)
        return fallback;
    CImageDataInfo work = source;
    XImageMask body = bodyMask;
    const double s = 10.0 / radius;
    if (s < 1) {
        const int64_t w = std::max<int64_t>(1, roundAway(static_cast<double>(source.width()) * s));
        const int64_t h = std::max<int64_t>(1, roundAway(static_cast<double>(source.height()) * s));
        CImageDataInfo reduced;
        if (!source.resizeTo(reduced, static_cast<int32_t>(w), static_cast<int32_t>(h), 5))
            return fallback;
        if (!body.isEmpty()) {
            body = scaleMask(body,
                             {static_cast<double>(w) / static_cast<double>(source.width()),
                              static_cast<double>(h) / static_cast<double>(source.height())},
                             {0, 0}, XIO_SCALING_BILINEAR_AREA);
            if (body.isEmpty())
                return fallback;
        }
        work = reduced;
    }
    CSelectedRegion region;
    if (!createSkinMaskRegion(region, work, 0, 0, static_cast<int32_t>(work.width()),
                              static_cast<int32_t>(work.height()), params, body))
        return fallback;
    const XImageMask mask = region.placedMask();
    if (mask.isEmpty())
        return fallback;
    const uint64_t threshold = static_cast<uint64_t>(roundAway(params.opacity * 0.01 * 0.9 * 65535));
    const MaskRowReader reader(mask, 0);
    const XImageInfo image = work.image();
    const int sc = static_cast<int>(image.channelCount());
    // The skin pixels (blue, green, red, luma). Beard, stubble and shadow at one end of the skin
    // region and highlights at the other would pull the mean darker and greyer than the skin the
    // reduction should aim at, so only the middle of the region's lightness counts below.
    std::mutex sumLock;
    std::vector<std::array<uint32_t, 4>> pixels;
    const __XRectI area = image.rect().intersection(mask.rect());
    if (area.isEmpty())
        return fallback;
    const uint64_t bands =
        _processImage(nullptr, image, area, XImageMask(), true, [&](uint64_t, const __XRectI& band) {
            std::vector<std::array<uint32_t, 4>> local;
            std::vector<uint16_t> m(static_cast<size_t>(band.width));
            for (int64_t y = band.y; y < band.bottom(); ++y) {
                reader.read(band.x, y, band.width, m.data());
                const uint16_t* row = row16(image, y) + band.x * sc;
                for (int64_t x = 0; x < band.width; ++x)
                    if (m[x] >= threshold) {
                        const uint16_t* p = row + x * sc;
                        local.push_back(
                            {p[0], p[1], p[2], (9798u * p[2] + 19235u * p[1] + 3735u * p[0] + 16384u) >> 15});
                    }
            }
            std::lock_guard<std::mutex> guard(sumLock);
            pixels.insert(pixels.end(), local.begin(), local.end());
        });
    if (bands == 0 || pixels.empty())
        return fallback;
    std::vector<uint32_t> lumas(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        lumas[i] = pixels[i][3];
    // The two order statistics alone, the lower one among the samples below the upper one.
    const auto low = lumas.begin() + static_cast<std::ptrdiff_t>(lumas.size() / 4),
               high = lumas.begin() + static_cast<std::ptrdiff_t>(lumas.size() * 9 / 10);
    std::nth_element(lumas.begin(), high, lumas.end());
    std::nth_element(lumas.begin(), low, high);
    const uint32_t lowLuma = *low, highLuma = *high;
    uint64_t sums[3] = {0, 0, 0}, count = 0;
    for (const std::array<uint32_t, 4>& p : pixels)
        if (p[3] >= lowLuma && p[3] <= highLuma) {
            for (int k = 0; k < 3; ++k)
                sums[k] += p[k];
            ++count;
        }
    if (count == 0)
        return fallback;
    const uint16_t* curve203 = dataPackCurve16(IPDataSlot::workingToLinear);
    if (!curve203)
        return fallback;
    double lin[3];
    for (int k = 0; k < 3; ++k) {
        const int64_t mean = roundAway(static_cast<double>(sums[k]) / static_cast<double>(count));
        lin[k] = curve203[std::clamp<int64_t>(mean, 0, 65535)] / 65535.0;
    }
    const double B = lin[0], G = lin[1], R = lin[2];
    const double X =
        (0.7976404428482056 * R + 0.1351940631866455 * G + 0.03135059401392937 * B) / 0.9641851186752319;
    const double Yv = 0.2880277633666992 * R + 0.7118865847587585 * G + 0.00008565736061427742 * B;
    const double Z = 0.8251373767852783 * B / 0.8251373767852783;
    auto f = [](double t) {
        return t > 0.008856451679035631 ? std::cbrt(t) : (t * 903.2962962962963 + 16) / 116;
    };
    RedYellowStats stats;
    stats.lab.v0 = std::clamp(116 * f(Yv) - 16, 0.0, 100.0);
    stats.lab.v1 = 500 * (f(X) - f(Yv));
    stats.lab.v2 = 200 * (f(Yv) - f(Z));
    return stats;
}
