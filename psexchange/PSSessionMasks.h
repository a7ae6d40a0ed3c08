#pragma once
// The editor's reading of the session's two mask blocks into its own records.

#include <cstdint>

#include "image/model/CImageDataInfo.h"
#include "image/model/CSelectedRegion.h"
#include "psexchange/PSExchange.h"

namespace NS_PSFILTER {

/// The layer's transparency as an 8-bit one-channel mask of the input's size. Accepted only for a block
/// at (0, 0) of the input's width and height with stride at least the width and rows; rows narrower than
/// two bytes per pixel are 8-bit samples, wider ones 16-bit samples on the host's scale (0..32768), each
/// v becoming 255 above 32639 and v >> 7 otherwise. False (mask untouched) when not accepted.
bool takeTransparencyMask(const ExchangeMask& block, int32_t inputWidth, int32_t inputHeight,
                          CImageDataInfo& mask);

/// The selection as a region: the block's rectangle clipped to the input, its 16-bit mask 65535 for a
/// rectangle-only block and otherwise (v x 65535 + 127) / 255 of the block's 8-bit sample v at the same
/// place. False (region untouched) for an empty input, a rectangle wholly outside it or a failed
/// allocation.
bool takeSelectionMask(const ExchangeMask& block, int32_t inputWidth, int32_t inputHeight,
                       CSelectedRegion& region);

} // namespace NS_PSFILTER
