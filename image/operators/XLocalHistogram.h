#pragma once
// The smoothed local histogram filter: per pixel, a statistic (median,
// percentile, closest mode) of the Gaussian-weighted, value-smoothed
// distribution of its neighbourhood, estimated at 16 fixed levels.

#include <cstdint>
#include <functional>

#include "foundation/geometry/XGeometry.h"
#include "image/model/XImageInfo.h"

/// The statistic taken per pixel; values above 3 copy the source.
enum LHMethod : int32_t {
    LHM_MEDIAN = 0,
    LHM_PERCENTILE_5 = 1,
    LHM_PERCENTILE_95 = 2,
    LHM_CLOSEST_MODE = 3,
};

/// Progress of localHistogram: (done, total), total always 4.
using XLocalHistogramProgress = std::function<void(uint64_t, uint64_t)>;

/// Filters the destination-sized rectangle of the 16-bit source at origin into the destination (same
/// format). valueSigma is in fractions of full scale, radius as for fastGaussianBlurImage. False (nothing
/// written) for bad arguments; false on a failed allocation or pass, with the finished channels written.
bool localHistogram(const XImageInfo& source, const XImageInfo& destination, const __XTValue2DI& origin,
                    LHMethod method, double valueSigma, double radius,
                    const XLocalHistogramProgress& progress);

namespace image_detail {
/// The 16 level values 4369 k.
const uint16_t* localHistogramLevels();
/// Encoded kernel value of a sample v at level b for the method and value sigma (the table entry).
uint16_t localHistogramEntry(LHMethod method, double valueSigma, uint32_t level, uint32_t v);
} // namespace image_detail
