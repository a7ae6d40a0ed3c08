#pragma once
// The parameters and pass routines of the fast Gaussian blur; for the blur's
// own units and their tests.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/model/XImageInfo.h"

namespace image_detail {

/// Coefficients of the recursive filter for one radius.
struct FGBCoefficients {
    double sigma = 0;
    double q = 0;
    double b0 = 0;
    double B = 0;
    double b1 = 0; ///< b1 / b0
    double b2 = 0; ///< b2 / b0
    double b3 = 0; ///< b3 / b0
    int64_t margin = 0;
};

/// The coefficients for a radius (negative radii count as 0). With singlePrecision the three
/// feedback coefficients are rounded to float and B is recomputed from them in double, so that
/// the four still sum to one and a flat image keeps its level.
FGBCoefficients fgbCoefficients(double radius, bool singlePrecision);

/// The work and staging buffers of one blur's pass calls, lent from call to call: a pass over a band
/// would otherwise allocate (and fault in and clear) buffers of its own for every band. A buffer is
/// cleared once, when it is made; a lent buffer holds finite values of earlier calls, and every sample a
/// pass call keeps is one it wrote first.
class FGBBuffers {
    struct Entry;

public:
    /// One call's buffers, given back when the lease ends.
    class Lease {
    public:
        /// A work buffer of `workBytes` and a staging buffer of `stagedBytes`, both 32-byte aligned; from
        /// `pool` or, without one, of the lease's own. Throws std::bad_alloc when memory runs out.
        Lease(FGBBuffers* pool, uint64_t workBytes, uint64_t stagedBytes);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        void* work() const;
        void* staged() const;

    private:
        FGBBuffers* _pool;
        Entry* _entry = nullptr;
        std::unique_ptr<FGBBuffers> _own;
    };

    FGBBuffers();
    ~FGBBuffers();
    FGBBuffers(const FGBBuffers&) = delete;
    FGBBuffers& operator=(const FGBBuffers&) = delete;

private:
    std::mutex _lock;
    std::vector<std::unique_ptr<Entry>> _entries;
};

/// What every pass call reads.
struct FGB_PASS_PARAMS {
    FGBBuffers* buffers = nullptr; ///< lends the calls their buffers; null: each call makes its own
    XImageInfo input;
    __XRectI rect; ///< only x and y are read: the origin (ax, ay)
    bool complete = false;
    int64_t margin = 0; ///< R
    double B = 0;
    double b0 = 0;
    double b1 = 0, b2 = 0, b3 = 0; ///< normalised feedback coefficients
};

/// A fastGaussianBlurPass routine: one pass over the band's output columns, filtering input rows and
/// writing them as output columns (the band index is not used).
using FGBPassRoutine = void (*)(uint64_t bandIndex, const XImageInfo& output, const __XRectI& band,
                                const FGB_PASS_PARAMS& params);

/// Pass routines of the SSE4.1 path by bytes per channel (1, 2, 4).
FGBPassRoutine fgbPassSse41(uint64_t bytesPerChannel);
/// Pass routines of the AVX2 path by bytes per channel (1, 2, 4); only for processors with AVX2.
FGBPassRoutine fgbPassAvx2(uint64_t bytesPerChannel);
/// Pass routines of the single-precision AVX2 path by bytes per channel (1, 2, 4); only for processors
/// with AVX2 and FMA.
FGBPassRoutine fgbPassAvx2Fma(uint64_t bytesPerChannel);

/// A pass that writes its results along the lines it reads instead of transposed. Line L's sample k is the
/// pixel at input + L * inputLine + k * inputSample (bytes; rows or columns of an image), samples past
/// either end repeat the end's; its results for positions ax .. ax + n - 1 go to output + L * outputLine +
/// j * outputSample. Each line's results equal those of the transposing pass for the same signal, and a
/// line may be written over its own samples: a line is read whole before its results are written.
struct FGB_LINE_PASS {
    FGBBuffers* buffers = nullptr; ///< lends the calls their work buffers; null: each call makes its own
    const uint8_t* input = nullptr;
    int64_t inputLine = 0, inputSample = 0;
    int64_t length = 0; ///< samples of a line
    uint8_t* output = nullptr;
    int64_t outputLine = 0, outputSample = 0;
    int64_t ax = 0, n = 0;
    int64_t margin = 0; ///< R
    int channels = 1;   ///< 1, 3 or 4
    double B = 0;
    double b1 = 0, b2 = 0, b3 = 0; ///< normalised feedback coefficients
    /// Four 16-bit channels only: when set, a line's sample is not the pixel at its place but the four
    /// samples at table + tableStride * s, s the 16-bit sample at the place.
    const uint16_t* table = nullptr;
    int64_t tableStride = 0;
};

/// A line pass routine: lines [first, first + count).
using FGBLineRoutine = void (*)(const FGB_LINE_PASS& pass, int64_t first, int64_t count);

/// Line pass routines of the SSE4.1 path by bytes per channel (1, 2, 4).
FGBLineRoutine fgbLinesSse41(uint64_t bytesPerChannel);
/// Line pass routines of the AVX2 path by bytes per channel (1, 2, 4); only for processors with AVX2.
FGBLineRoutine fgbLinesAvx2(uint64_t bytesPerChannel);
/// Line pass routines of the single-precision AVX2 path by bytes per channel (1, 2, 4); only for
/// processors with AVX2 and FMA.
FGBLineRoutine fgbLinesAvx2Fma(uint64_t bytesPerChannel);

/// The vector path a blur uses: SSE4.1 and AVX2 filter in double precision, avx2Fma in single precision
/// with fused multiply-adds.
enum class FGBPath { automatic, sse41, avx2, avx2Fma };

/// The largest radius the automatic choice filters in single precision. The recursion's rounding grows
/// steeply with the radius (its poles near one): up to here it stays within a few levels of the 16-bit
/// samples of the double-precision result (within one up to about 43); at 128 it reaches tens of levels.
constexpr double kSinglePrecisionMaxRadius = 100;

/// For tests: while alive, blurs on this thread take this path at every radius (AVX2 only where the
/// processor has it, avx2Fma only where it also has FMA; otherwise the best path it has below it).
class ScopedBlurPath {
public:
    explicit ScopedBlurPath(FGBPath path);
    ~ScopedBlurPath();
    ScopedBlurPath(const ScopedBlurPath&) = delete;
    ScopedBlurPath& operator=(const ScopedBlurPath&) = delete;

private:
    FGBPath _previous;
};

/// True when the processor has AVX2 (detected once per process).
bool fgbHasAvx2();
/// True when the processor has AVX2 and FMA (detected once per process).
bool fgbHasAvx2Fma();
/// The path (never automatic) this thread's blurs take at a radius: the processor's best for the radius
/// unless a ScopedBlurPath says.
FGBPath blurPath(double radius);

} // namespace image_detail
