#pragma once
// Band processing over an image: a caller's band function run in parallel
// bands of a rectangle, and the banded fill.

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/dispatch/XDispatchQueue.h"
#include "image/model/XImageInfo.h"
#include "image/model/XImageMask.h"

/// Band function of _processImage: (band index, band rectangle in image coordinates).
using XImageBandFunction = std::function<void(uint64_t, const __XRectI&)>;

/// Runs the band function over the rectangle (limited to the mask's rectangle when the mask has
/// a body) in row or column bands and waits. 0 when the image or function is missing or a band
/// failed (threw); 1 when there is nothing to do; else the number of bands. The queue is unused:
/// bands always run on the global queue of the calling thread's priority class.
uint64_t _processImage(const XDispatchQueueRef& queue, const XImageInfo& image, const __XRectI& rect,
                       const XImageMask& mask, bool rowBands, const XImageBandFunction& function);
