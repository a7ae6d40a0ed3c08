/*
 * Works out, for the eye-bag regions of the predicted persons, a reference Lab colour and a soft
 * mask at image scale. getDarkCircleInfos drives the rest: it crops the region together with its
 * nearest paired feature and resizes the crop so that regions of different size give comparable
 * statistics. Brightness histograms of the region and of a ring along its edge are cut into
 * segments, these yield a threshold level, and the region's pixels at and just below that level
 * are averaged into the colour. The mask is made separately from the unscaled region. Pixel loops
 * run over bands that write to their own slots, which are merged afterwards.
 */
#include "retouch/darkcircle/DarkCircleDetection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "image/colour/RGBLabConverter.h"
#include "image/model/XImageView.h"
#include "image/operators/XGaussianBlur.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageMaskUtils.h"
#include "retouch/mask/MaskHelpers.h"

using image_detail::runBands;
using image_detail::splitBands;

namespace {

// A 16-bit mask value from here up counts as inside the mask; softer edge pixels are left out of
// the statistics.
constexpr uint16_t kHalfOn = 32768;

// `y` counts from the mask image's own top row. For a placed mask the caller has to subtract the
// origin first.
const uint16_t* maskRow(const XImageInfo& image, int64_t y) {
    return reinterpret_cast<const uint16_t*>(image.pixelAddress(0, y));
}

/// The part of a placed mask over a rectangle (image coordinates); empty when they do not meet.
XImageMask maskPart(const XImageMask& mask, const __XRectI& rect) {
    const __XRectI common = mask.rect().intersection(rect);
    if (common.isEmpty())
        return {};
    const __XTValue2DI o = mask.origin();
    // The part is addressed in the mask's own pixels but placed in image coordinates: with the
    // origin at (100, 50) and an overlap starting at (120, 60), it begins at mask pixel (20, 10)
    // and is placed at (120, 60).
    return XImageMask(mask.image(), __XRectI{common.x - o.x, common.y - o.y, common.width, common.height},
                      __XTValue2DI{common.x, common.y});
}

XImageMask moved(const XImageMask& mask, int64_t dx, int64_t dy) {
    const __XTValue2DI o = mask.origin();
    return XImageMask(mask.image(), __XTValue2DI{o.x + dx, o.y + dy});
}

// The centre is the fixed point of the scaling, so the mask shrinks or grows evenly on all sides:
// factor 0.8 takes 10 pixels off either side of a 100-pixel width.
XImageMask scaledAboutCentre(const XImageMask& mask, double factor) {
    const __XRectI r = mask.rect();
    return scaleMask(mask, __XTValue2DF{factor, factor},
                     __XTValue2DF{static_cast<double>(r.x) + static_cast<double>(r.width) / 2,
                                  static_cast<double>(r.y) + static_cast<double>(r.height) / 2},
                     XIO_SCALING_BILINEAR_AREA);
}

// `v` is on a 0..65535 scale. Rounding and clamping come first because the value is used as a
// table index, and matrix results can fall slightly outside the range.
float labF(const float* table, double v) {
    const long k = std::clamp(std::lround(v), 0L, 65535L);
    if (table)
        return table[k];
    // Without the data pack the exact function stands in for its table.
    const double t = static_cast<double>(k) / 65535.0;
    // Cube root for brighter values and a straight line near black, where the root would be too
    // steep; the two pieces meet at about 0.207.
    return static_cast<float>(t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0);
}

// The inverse sRGB curve, from an encoded value in 0..1 to linear light: 0.5 gives about 0.214.
double linearOf(double v) {
    return v >= 0.0404499 ? std::pow((v + 0.055) / 1.055, 2.4) : v / 12.92;
}

/// The rectangle of a result's image mapping at margin m, clipped to the image.
__XRectI clippedImageRect(const Sibyls::PredictResult& result, double margin, int64_t w, int64_t h) {
    return result.expandedMaskRect(margin, 1, 1).imageRect.intersection(__XRectI{0, 0, w, h});
}

// Both rectangles must be non-empty; an empty one would still stretch the result to its corner.
// The caller tests this.
__XRectI boundingRect(const __XRectI& a, const __XRectI& b) {
    const int64_t l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    return {l, t, std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t};
}

} // namespace

// Changes the mask's pixels in place, so that its largest value becomes 65535. The mask must be
// non-empty and 16 bits deep, which getDarkCircleInfos checks before the call. False means that a
// band failed.
bool rescaleMaskToFull(const XImageMask& mask) {
    const XImageInfo image = mask.image();
    const std::vector<__XRectI> bands = splitBands(image.rect(), true, 1);
    // One maximum per band, so that no band writes where another does; they are reduced to one
    // value after the run.
    std::vector<uint16_t> largest(bands.size(), 0);
    if (!runBands("dcMaskMax", bands, [&](uint64_t i, const __XRectI& band) {
            uint16_t m = 0;
            for (int64_t y = band.y; y < band.bottom(); ++y) {
                const uint16_t* row = maskRow(image, y);
                for (int64_t x = band.x; x < band.right(); ++x)
                    m = std::max(m, row[x]);
            }
            largest[i] = m;
            return true;
        }))
        return false;
    const uint16_t top = *std::max_element(largest.begin(), largest.end());
    // An all-zero mask has nothing to stretch and would divide by zero; one that already reaches
    // 65535 needs no change.
    if (top == 0 || top == 65535)
        return true;
    // With a maximum of 40000 the factor is about 1.638, so 10000 becomes 16384 and 40000 becomes
    // 65535.
    const float k = 65535.0f / static_cast<float>(top);
    return runBands("dcMaskScale", bands, [&](uint64_t, const __XRectI& band) {
        for (int64_t y = band.y; y < band.bottom(); ++y) {
            auto* row = const_cast<uint16_t*>(maskRow(image, y));
            for (int64_t x = band.x; x < band.right(); ++x)
                row[x] = static_cast<uint16_t>(
                    std::clamp(std::nearbyint(static_cast<float>(row[x]) * k), 0.0f, 65535.0f));
        }
        return true;
    });
}

// Picks the crop size at which the region's `n` pixels become about 65536. For n = 16384 and a 300
// x 200 box the factor is 2 and the result 600 x 400. `n` must not be zero; rounding up keeps both
// sides at one pixel or more.
__XSizeI darkCircleNormalisedSize(uint64_t n, const __XRectI& U) {
    const double k = std::sqrt(65536.0 / static_cast<double>(n));
    return {static_cast<int64_t>(std::ceil(k * static_cast<double>(U.width))),
            static_cast<int64_t>(std::ceil(k * static_cast<double>(U.height)))};
}

// Takes encoded RGB in 0..1: linearise, convert to XYZ, divide by the white point, then apply the
// Lab formulas. White gives f = 1 on all three axes, hence L = 116 - 16 = 100 and a = b = 0.
std::array<double, 3> darkCircleLab(double r, double g, double b) {
    const RGBLabConverter& conv = RGBLabConverter::shared();
    const float* table = static_cast<const float*>(conv->table);
    const double lin[3] = {linearOf(r), linearOf(g), linearOf(b)};
    float f[3];
    for (int i = 0; i < 3; ++i) {
        double v = 0;
        // The first index of the matrix is the RGB channel and the second the XYZ component.
        for (int c = 0; c < 3; ++c)
            v += static_cast<double>(conv->rgbToXyz[c][i]) * lin[c];
        f[i] = labF(table, v * static_cast<double>(conv->whiteReciprocal[i]) * 65535.0);
    }
    const double L = 116.0 * f[1] - 16.0, a = 500.0 * (f[0] - f[1]), bb = 200.0 * (f[1] - f[2]);
    return {std::clamp(L, 0.0, 100.0), std::clamp(a, -200.0, 200.0), std::clamp(bb, -200.0, 200.0)};
}

// Sorts the masked pixels into 256 brightness levels and sums their colour per level, weighted by
// chroma so that colourful pixels count more than greyish ones. `image` must have 16-bit channels
// in blue, green, red order. The mask is placed in image coordinates and is clipped to the image
// first.
LevelSums::LevelSums(const XImageInfo& image, XImageMask mask) {
    if (image.isEmpty() || mask.isEmpty())
        return;
    mask = maskPart(mask, image.rect());
    if (mask.isEmpty())
        return;
    const __XRectI area = mask.rect();
    const __XTValue2DI o = mask.origin();
    const XImageInfo maskImage = mask.image();
    const uint64_t channels = image.channelCount();
    const std::vector<__XRectI> bands = splitBands(area, true, 1);
    std::vector<std::array<LevelSum, 256>> parts(bands.size());
    runBands("dcLevelSums", bands, [&](uint64_t i, const __XRectI& band) {
        std::array<LevelSum, 256>& part = parts[i];
        for (int64_t y = band.y; y < band.bottom(); ++y) {
            const uint16_t* m = maskRow(maskImage, y - o.y);
            const auto* px = reinterpret_cast<const uint16_t*>(image.pixelAddress(0, y));
            for (int64_t x = band.x; x < band.right(); ++x) {
                if (m[x - o.x] < kHalfOn)
                    continue;
                const uint16_t* p = px + static_cast<uint64_t>(x) * channels;
                const double R = p[2], G = p[1], B = p[0];
                const std::array<double, 3> lab = darkCircleLab(R / 65535, G / 65535, B / 65535);
                // The tiny lower limit keeps the weight of a pure grey pixel above zero, so that a
                // region without colour still has a weight sum to divide by.
                const float chroma =
                    std::max(static_cast<float>(std::sqrt(lab[1] * lab[1] + lab[2] * lab[2])), 1.1920929e-7f);
                const double luma = std::nearbyint(0.299 * R + 0.587 * G + 0.114 * B);
                // The luma weights add up to 1, so luma stays within 0..65535 and the index within
                // 0..255: a luma of 30000 falls in level 117.
                LevelSum& e = part[static_cast<size_t>(luma) / 256];
                e.sums[0] += chroma * static_cast<float>(R);
                e.sums[1] += chroma * static_cast<float>(G);
                e.sums[2] += chroma * static_cast<float>(B);
                e.sums[3] += chroma;
                e.count += 1;
            }
        }
        return true;
    });
    // Merged in band order, so the float sums do not depend on which band finished first.
    for (const auto& part : parts)
        for (size_t l = 0; l < 256; ++l) {
            for (int k = 0; k < 4; ++k)
                entries[l].sums[k] += part[l].sums[k];
            entries[l].count += part[l].count;
        }
    for (LevelSum& e : entries) {
        totalCount += e.count;
        maxCount = std::max(maxCount, e.count);
        // Brings the colour sums to a 0..1 channel scale. The weight in sums[3] stays as it is, so
        // dividing by it gives a mean colour in 0..1.
        for (int k = 0; k < 3; ++k)
            e.sums[k] /= 65535.0f;
    }
}

// Levels outside the histogram read as 0, so callers need no range test.
float LevelHistogram::at(int64_t level) const {
    if (smoothed.isEmpty() || level < 0 || level >= smoothed.width())
        return 0;
    return reinterpret_cast<const float*>(smoothed.pixelAddress(0, 0))[level];
}

// Turns the counts into shares of the total and smooths them. The first level and the span are
// taken from the raw counts, before the blur spreads values to levels that hold no pixel.
LevelHistogram makeLevelHistogram(const LevelSums& sums) {
    LevelHistogram h;
    h.raw = XImage(__XSizeI{256, 1}, XPixelFormats::GreyFloat);
    if (h.raw.isEmpty())
        return h;
    auto* raw = reinterpret_cast<float*>(h.raw.pixelAddress(0, 0));
    // With no pixels counted the shares all become 0 instead of dividing by zero.
    const float inverse = sums.totalCount ? 1.0f / static_cast<float>(sums.totalCount) : 0.0f;
    int64_t last = -1;
    for (int64_t i = 0; i < 256; ++i) {
        const uint64_t c = sums.entries[static_cast<size_t>(i)].count;
        raw[i] = static_cast<float>(c) * inverse;
        if (c) {
            if (h.firstLevel < 0)
                h.firstLevel = i;
            last = i;
        }
    }
    // Counts both ends: levels 40 to 90 give a span of 51. Zero marks a histogram without pixels.
    h.span = h.firstLevel < 0 ? 0 : last - h.firstLevel + 1;
    // A failed blur leaves the raw shares to segment, which only makes the modes less smooth.
    if (!fastGaussianBlurImage(h.raw, h.raw.rect(), h.smoothed, 24))
        h.smoothed = h.raw;
    // Adds up the smoothed values within the span only. The blur may carry some share beyond it,
    // so the segments are measured against this sum and not against 1.
    for (int64_t k = h.firstLevel; h.span > 0 && k < h.firstLevel + h.span; ++k)
        h.mass += h.at(k);
    return h;
}

std::vector<LevelSegment> segmentLevelHistogram(const LevelHistogram& h, float share) {
    std::vector<LevelSegment> segments;
    if (h.span <= 0)
        return segments;
    segments.reserve(10);
    const int64_t f = h.firstLevel, s = h.span;
    float peakValue = h.at(f);
    int64_t peakLevel = -1;
    bool rising = true;
    int64_t start = f;
    float m = 0;
    const float needed = share * h.mass;
    for (int64_t k = f; k + 1 < f + s; ++k) {
        const float a = h.at(k), b = h.at(k + 1);
        // A fall after a rise marks a peak at k. Equal neighbours change nothing, so a flat top is
        // recorded at its last level.
        if (rising && a > b) {
            if (a >= peakValue) {
                peakLevel = k;
                peakValue = a;
            }
            rising = false;
        } else if (!rising && b > a) {
            rising = true;
            if (peakValue > 0 && (peakValue - a) / peakValue >= 0.25f && m >= needed) {
                // The valley level k still belongs to the segment being closed; the next one
                // starts at k + 1.
                segments.push_back({peakLevel, peakValue, start, k + 1 - start, m});
                start = k + 1;
                peakLevel = -1;
                peakValue = b;
                m = 0;
            }
        }
        // Added after a possible cut, so that level k + 1 counts towards the segment it belongs
        // to.
        m += b;
    }
    const int64_t last = f + s - 1;
    // A curve still rising at the end never met the fall that records a peak, so the last level is
    // tested here.
    if (rising && h.at(last) > peakValue) {
        peakLevel = last;
        peakValue = h.at(last);
    }
    // A remainder with too little mass is dropped, so the brightest levels may belong to no
    // segment.
    if (m >= needed)
        segments.push_back({peakLevel, peakValue, start, f + s - start, m});
    return segments;
}

// Starts at the peak of the region's darkest segment and moves up to the end of the first ring
// segment that reaches beyond it. With a peak at 60 and ring segments 20..55 and 56..110 the
// result is 110. If no ring segment ends above the peak, the peak itself stays.
int64_t darkCircleThresholdLevel(const LevelHistogram& ha, const std::vector<LevelSegment>& sa,
                                 const LevelHistogram& hb, const std::vector<LevelSegment>& sb) {
    // With no segment in the region's own histogram its first occupied level stands in for the peak.
    const int64_t a = sa.empty() ? ha.firstLevel : sa.front().peakLevel;
    int64_t t = a;
    for (const LevelSegment& seg : sb) {
        const int64_t lastLevel = seg.start + std::max<int64_t>(seg.count - 1, 0);
        if (lastLevel > a) {
            t = lastLevel;
            break;
        }
    }
    const int64_t hbLast = hb.firstLevel + std::max<int64_t>(hb.span - 1, 0);
    // When the ring is empty or the level has reached its end, the ring sets no limit, so the
    // level is raised to at least the last one of the region. In the example, a ring ending at 110
    // and a region ending at 150 give 150.
    if (hb.span <= 0 || t >= hbLast)
        t = std::max(t, ha.firstLevel + std::max<int64_t>(ha.span - 1, 0));
    return t;
}

// Averages the region's colour from the threshold downwards until a sixteenth of its pixels is
// gathered, taking whole levels. Of 64000 pixels 4000 are needed: if level 90 holds 2500 and level
// 89 holds 1800, it stops there with 4300. If level 0 comes first, what was found is used. Black
// stands for "no colour" when the threshold is negative or nothing was counted.
std::array<double, 3> darkCircleReferenceColor(const LevelSums& sums, int64_t threshold) {
    if (threshold < 0)
        return {0, 0, 0};
    const uint64_t n =
        std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(static_cast<double>(sums.totalCount) / 16)));
    double acc[4] = {0, 0, 0, 0};
    uint64_t count = 0;
    for (int64_t level = std::min<int64_t>(threshold, 255); level >= 0; --level) {
        const LevelSum& e = sums.entries[static_cast<size_t>(level)];
        for (int k = 0; k < 4; ++k)
            acc[k] += e.sums[k];
        count += e.count;
        if (count >= n)
            break;
    }
    if (count == 0 || acc[3] <= 0)
        return {0, 0, 0};
    return {acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3]};
}

// Counts the mask values of at least `level` inside `rect`, given in image coordinates. A
// rectangle without area means the whole mask, not an empty selection.
uint64_t countMaskedPixels(XImageMask mask, const __XRectI& rect, uint16_t level) {
    if (mask.isEmpty())
        return 0;
    if (rect.width >= 1 && rect.height >= 1) {
        mask = maskPart(mask, rect);
        if (mask.isEmpty())
            return 0;
    }
    const XImageInfo image = mask.image();
    const std::vector<__XRectI> bands = splitBands(image.rect(), true, 1);
    std::vector<uint64_t> counts(bands.size(), 0);
    runBands("dcCountMask", bands, [&](uint64_t i, const __XRectI& band) {
        uint64_t c = 0;
        for (int64_t y = band.y; y < band.bottom(); ++y) {
            const uint16_t* row = maskRow(image, y);
            for (int64_t x = band.x; x < band.right(); ++x)
                c += row[x] >= level;
        }
        counts[i] = c;
        return true;
    });
    uint64_t total = 0;
    for (uint64_t c : counts)
        total += c;
    return total;
}

std::vector<DarkCircleInfo> getDarkCircleInfos(const XImageInfo& image,
                                               const std::vector<Sibyls::PREDICTED_PERSON>& persons) {
    std::vector<DarkCircleInfo> infos;
    // The pixel loops read 16-bit values and three channels, so other formats return no results.
    if (image.isEmpty() || image.bytesPerChannel() != 2 || image.channelCount() < 3)
        return infos;
    const int64_t W = image.width(), H = image.height();
    infos.reserve(persons.size());
    for (const Sibyls::PREDICTED_PERSON& person : persons) {
        if (person.eyeBagRegions.empty() || person.detection.isEmpty())
            continue;
        // A fifth of the longer edge of the detection box in pixels. The box is given as fractions
        // of the image: 0.2 x 0.3 of 4000 x 3000 is 800 x 900, so D is 180. The blur radii below
        // follow from it and scale with the face.
        const double D = std::max(static_cast<double>(W) * person.detection->width,
                                  static_cast<double>(H) * person.detection->height) /
                         5;
        for (const Sibyls::PredictResult& e : person.eyeBagRegions) {
            if (e.isEmpty())
                continue;
            const __XRectI R = clippedImageRect(e, 0, W, H);
            const XImageMask M = e.scaleMask(0, 1, 1);
            if (R.isEmpty() || M.isEmpty())
                continue;
            const XImageMask region = maskPart(M, R);
            if (region.isEmpty())
                continue;

            // Nearest paired feature by the centres of the rectangles; the first of equals wins.
            const Sibyls::PredictResult* nearest = nullptr;
            double best = std::numeric_limits<double>::max();
            const double rcx = static_cast<double>(R.x) + static_cast<double>(R.width) * 0.5;
            const double rcy = static_cast<double>(R.y) + static_cast<double>(R.height) * 0.5;
            for (const Sibyls::PredictResult& f : person.pairedFeatures) {
                if (f.isEmpty())
                    continue;
                const __XRectI fr = f.expandedMaskRect(0, 1, 1).imageRect;
                const double dx = static_cast<double>(fr.x) + static_cast<double>(fr.width) * 0.5 - rcx;
                const double dy = static_cast<double>(fr.y) + static_cast<double>(fr.height) * 0.5 - rcy;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d < best) {
                    best = d;
                    nearest = &f;
                }
            }
            __XRectI U = region.rect();
            XImageMask featureMask;
            if (nearest) {
                // The feature is taken with a margin of 0.1 so that the crop also covers its
                // surroundings; without a nearest feature the crop is the region's own box.
                const __XRectI Rf = clippedImageRect(*nearest, 0.1, W, H);
                featureMask = maskPart(nearest->scaleMask(0.1, 1, 1), Rf);
                if (!U.isEmpty() && !Rf.isEmpty())
                    U = boundingRect(U, Rf);
                else if (U.isEmpty())
                    U = Rf;
            }

            // Must come before the size is computed, since darkCircleNormalisedSize divides by
            // this count.
            const uint64_t n = countMaskedPixels(region, __XRectI{}, kHalfOn);
            if (n == 0 || U.isEmpty())
                continue;
            const __XSizeI S = darkCircleNormalisedSize(n, U);
            // Computed per axis from the rounded size, so that the masks scaled below line up with
            // the crop on both sides.
            const double Sx = static_cast<double>(S.width) / static_cast<double>(U.width);
            const double Sy = static_cast<double>(S.height) / static_cast<double>(U.height);

            XImage crop(S, image.pixelFormat(), image.stride() < 0);
            // Running out of memory here ends the whole call, while the other failures in this
            // loop skip just the one region.
            if (crop.isEmpty())
                throw std::bad_alloc();
            if (!XImageView(image, U).scaleTo(crop, XIO_SCALING_BILINEAR_AREA))
                continue;
            XImageInfo cropTarget = crop;
            fastGaussianBlurImage(crop, crop.rect(), cropTarget, 10);

            // Shifted by the corner of U first, so that scaling about (0, 0) puts the mask in the
            // crop's coordinates.
            const XImageMask normRegion = scaleMask(moved(region, -U.x, -U.y), __XTValue2DF{Sx, Sy},
                                                    __XTValue2DF{0, 0}, XIO_SCALING_BILINEAR_AREA);
            if (normRegion.isEmpty())
                continue;
            const XImageMask inner = scaledAboutCentre(normRegion, 0.8);
            // The ring is the region minus its copy shrunk to 80 %, a band along the region's
            // edge. Without a shrunk copy the whole region serves instead.
            XImageMask ring =
                inner.isEmpty() ? normRegion : combineMasks({normRegion, inner}, XImageMaskCombineSubtract);
            if (!featureMask.isEmpty() && !ring.isEmpty()) {
                const XImageMask normFeature = scaleMask(moved(featureMask, -U.x, -U.y), __XTValue2DF{Sx, Sy},
                                                         __XTValue2DF{0, 0}, XIO_SCALING_BILINEAR_AREA);
                // Enlarged by a fifth so that the feature's rim is taken out too; its pixels would
                // otherwise distort the ring's histogram.
                const XImageMask enlarged =
                    normFeature.isEmpty() ? XImageMask() : scaledAboutCentre(normFeature, 1.2);
                if (!enlarged.isEmpty())
                    ring = combineMasks({ring, enlarged}, XImageMaskCombineSubtract);
            }

            // A describes the whole region and B its ring. The threshold needs both, the colour is
            // averaged from A alone.
            const LevelSums A(crop, normRegion);
            const LevelSums B(crop, ring);
            const LevelHistogram HA = makeLevelHistogram(A), HB = makeLevelHistogram(B);
            // The region's segments need a fifth of the mass and the ring's an eighth, so the ring
            // is allowed finer segments.
            const std::vector<LevelSegment> SA = segmentLevelHistogram(HA, 0.2f);
            const std::vector<LevelSegment> SB = segmentLevelHistogram(HB, 0.125f);
            const int64_t T = darkCircleThresholdLevel(HA, SA, HB, SB);
            const std::array<double, 3> rgb = darkCircleReferenceColor(A, T);
            std::array<double, 3> lab{0, 0, 0};
            if (rgb[0] != 0 || rgb[1] != 0 || rgb[2] != 0)
                lab = darkCircleLab(rgb[0], rgb[1], rgb[2]);

            // Built from the unscaled region, as the result is applied to the image itself.
            // Blurring a small region lowers its peak, so the mask is stretched back to full
            // strength before the eye is cut out; stretching afterwards would scale by what the
            // cut left over.
            XImageMask finalMask = blurMask(region, D / 2, true, __XRectI{});
            if (finalMask.isEmpty() || finalMask.image().pixelFormat() != XPixelFormats::Mask16 ||
                !rescaleMaskToFull(finalMask))
                continue;
            // The region's blur reaches up into the eye; the eye itself (its mask blurred as the
            // feature masks are and doubled, so full up to its outline) is cut out again, so the
            // lightening never touches the lashes or the eye.
            if (nearest) {
                // D / 4 is a twentieth of the longer box edge, the same proportion as in the
                // feature masks.
                const XImageMask eye = blurMask(nearest->scaleMask(0, 1, 1), D / 4, true, __XRectI{});
                const XImageMask eyeFull =
                    eye.isEmpty() ? eye : combineMasks({eye, eye}, XImageMaskCombineAdd);
                const XImageMask cut = eyeFull.isEmpty()
                                           ? eyeFull
                                           : combineMasks({finalMask, eyeFull}, XImageMaskCombineSubtract);
                // An empty result, as when the eye mask could not be made, keeps the uncut mask.
                if (!cut.isEmpty())
                    finalMask = cut;
            }
            // Skipped regions leave no entry, so positions in the result do not match those in
            // eyeBagRegions.
            infos.push_back(DarkCircleInfo{finalMask, lab[0], lab[1], lab[2], D});
        }
    }
    return infos;
}
