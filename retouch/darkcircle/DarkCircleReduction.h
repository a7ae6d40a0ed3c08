#pragma once
// Dark-circle reduction: pulls the pixels of each eye-bag region towards its reference colour plus the
// pixel's own fine detail, weighted by the region's mask, the skin mask and the amount; never darkens.

#include <array>
#include <functional>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/model/XImageInfo.h"
#include "image/model/XImageMask.h"
#include "retouch/darkcircle/DarkCircleDetection.h"

/// One region that reaches the work: its rectangle (source coordinates), its record and the reference
/// colour as encoded red, green, blue (0..1; the fourth value has no meaning).
struct DarkCircleProcBlock {
    __XRectI rect;
    const DarkCircleInfo* info = nullptr;
    std::array<float, 4> color{0, 0, 0, 0};
};

/// Replacement of the built-in block pass: (source, destination, position, amount, skin mask, blocks,
/// largest block size) -> success. An empty one runs the built-in pass.
using DarkCircleProcessor =
    std::function<bool(const XImageInfo&, const XImageInfo&, const __XTValue2DI&, float, const XImageMask&,
                       const std::vector<DarkCircleProcBlock>&, const __XSizeI&)>;

/// Writes the processed copy of the source rectangle (position, destination size) into the 16-bit B, G, R
/// destination. False, destination untouched, for bad arguments or an empty skin mask; false with the
/// plain copy in place when the scratch image cannot be made.
bool reduceDarkCircles(const DarkCircleProcessor& processor, const XImageInfo& source,
                       const XImageInfo& destination, const __XTValue2DI& position,
                       const std::vector<DarkCircleInfo>& infos, float amount, const XImageMask& skinMask);

/// The record for an image scaled by `factor`: mask and radius scaled (both kept when the mask cannot be).
DarkCircleInfo scaleMaskUniform(const DarkCircleInfo& info, double factor);

/// Encoded RGB (0..1) of a Lab colour through the shared converter's white and inverse matrix.
std::array<float, 4> darkCircleColorFromLab(double L, double a, double b);
