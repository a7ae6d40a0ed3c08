#pragma once
// Colour transforms between two colour contexts for the colour-management
// effect, made once per profile pair, intent and depth and kept for the
// process's life. 8-bit B, G, R, A rows go through Little CMS's own optimised
// transform; 16-bit R, G, B, A rows between two matrix-shaper profiles go
// through tables built from the profiles' tone curves and colorants (read
// with Little CMS), else through Little CMS's 16-bit transform. Both take
// straight colours: callers undo and redo premultiplication around them for
// pixels that are not opaque. Private to the drawing layer.

#include <cstdint>

#include "windowsystem/draw/ColorContext.h"

namespace draw::detail {

/// Depth of a cached transform.
enum class TransformDepth { bgra8, rgba16 };

/// One cached transform. Thread-safe to use from any number of threads.
class ColorTransform {
public:
    virtual ~ColorTransform();
    /// Converts `count` pixels (alpha copied); `in` and `out` must not overlap.
    virtual void apply(const void* in, void* out, uint32_t count) const = 0;
};

/// The cached transform from one context to another; null when the profiles are equal (nothing to do) or
/// cannot be joined (pixels pass unchanged).
const ColorTransform* cachedColorTransform(const ColorContext& source, const ColorContext& destination,
                                           uint32_t intent, TransformDepth depth);

/// Number of transforms made so far (tests check that a pair is made once).
uint32_t colorTransformCount();

/// Whether the table form is used for a pair at 16 bits (tests compare it with Little CMS).
bool usesMatrixShaperTables(const ColorContext& source, const ColorContext& destination, uint32_t intent);

/// The tables of a matrix-shaper pair: per input channel 65536 linear values, the 3 x 3 matrix (rows: output
/// channels) and per output channel 65536 encoded values (plus one entry of padding) indexed by linear light.
struct MatrixShaperTables {
    const float* in[3];
    const float* m;
    const uint16_t* out[3];
};
/// Converts `count` R, G, B, A 16-bit pixels through the tables; the AVX2 form gives the same values.
void matrixShaperRunScalar(const MatrixShaperTables& t, const uint16_t* in, uint16_t* out, uint32_t count);
void matrixShaperRunAvx2(const MatrixShaperTables& t, const uint16_t* in, uint16_t* out, uint32_t count);
/// Test hook: forces the scalar form (false: the processor's best).
void forceScalarColorTransforms(bool scalar);

} // namespace draw::detail
