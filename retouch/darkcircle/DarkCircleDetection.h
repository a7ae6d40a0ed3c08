#pragma once
// Dark-circle detection: for every eye-bag region of the prediction, a soft mask of the region and the
// reference skin colour (Lab) it should be lightened towards, measured on a crop normalised to about
// 65536 region pixels.

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/model/XImage.h"
#include "image/model/XImageInfo.h"
#include "image/model/XImageMask.h"
#include "predictions/PredictResult.h"

/// One eye-bag region: its soft 16-bit mask (working-image coordinates, largest sample 65535), the
/// reference colour in Lab and the person's scale (a fifth of the detection box's longer edge, pixels).
struct DarkCircleInfo {
    XImageMask mask;
    double labL = 0;
    double labA = 0;
    double labB = 0;
    double radius = 0;
};

/// Chroma-weighted colour sums of one luma level: R, G, B (each times the chroma), the chroma sum, count.
struct LevelSum {
    float sums[4] = {0, 0, 0, 0};
    uint64_t count = 0;
};

/// Per-luma-level statistics (256 levels of Rec. 601 luma) of the image's pixels where the mask is at
/// least half on; after construction the colour sums are in units of 1/65535.
struct LevelSums {
    std::array<LevelSum, 256> entries{};
    uint64_t totalCount = 0;
    uint64_t maxCount = 0;
    /// Counts the 16-bit B, G, R image under the mask (clipped to the image), band-parallel.
    LevelSums(const XImageInfo& image, XImageMask mask);
    LevelSums() = default;
};

/// The level histogram of a LevelSums: raw shares, their blur (radius 24 levels), the occupied span.
struct LevelHistogram {
    XImage raw;
    XImageInfo smoothed;
    int64_t firstLevel = -1;
    int64_t span = 0;
    float mass = 0;
    /// Smoothed value of a level (0 outside the image).
    float at(int64_t level) const;
};

/// One tonal mode of a smoothed histogram.
struct LevelSegment {
    int64_t peakLevel = -1;
    float peakValue = 0;
    int64_t start = 0;
    int64_t count = 0;
    float mass = 0;
};

/// Builds the histogram of the level statistics.
LevelHistogram makeLevelHistogram(const LevelSums& sums);

/// The tonal modes of a smoothed histogram whose collected mass reaches `share` of the total.
std::vector<LevelSegment> segmentLevelHistogram(const LevelHistogram& histogram, float share);

/// The luma level at and below which the reference colour is taken (HA region, HB reference ring).
int64_t darkCircleThresholdLevel(const LevelHistogram& region,
                                 const std::vector<LevelSegment>& regionSegments, const LevelHistogram& ring,
                                 const std::vector<LevelSegment>& ringSegments);

/// The chroma-weighted mean colour (0..1, R, G, B) of the levels from `threshold` down that hold about a
/// sixteenth of the pixels; (0, 0, 0) when there are none.
std::array<double, 3> darkCircleReferenceColor(const LevelSums& sums, int64_t threshold);

/// Lab (L 0..100, a and b -200..200) of an encoded RGB colour (0..1) with the shared converter.
std::array<double, 3> darkCircleLab(double r, double g, double b);

/// Size of the normalised crop of a working rectangle U for a region of n samples at least half on:
/// each side times sqrt(65536 / n), rounded up.
__XSizeI darkCircleNormalisedSize(uint64_t n, const __XRectI& U);

/// Rescales a 16-bit mask in place so that its largest sample becomes 65535 (single precision, ties to
/// even); false when a band fails.
bool rescaleMaskToFull(const XImageMask& mask);

/// Samples of the mask at or above `level` inside the rectangle (an empty rectangle: the whole mask).
uint64_t countMaskedPixels(XImageMask mask, const __XRectI& rect, uint16_t level);

/// One record per eye-bag result, persons x eyeBagRegions in order, measured on the 16-bit B, G, R
/// working image; results that do not give a usable region are left out.
std::vector<DarkCircleInfo> getDarkCircleInfos(const XImageInfo& image,
                                               const std::vector<Sibyls::PREDICTED_PERSON>& persons);
