#pragma once
// Images exchanged with the Photoshop filter plug-in through named shared
// memory: the block's pixels into a working image, and a result back into the
// output block, writing only the pixels the retouch changed.

#include <cstdint>

#include "image/colour/XColorSpace.h"
#include "image/model/XImage.h"
#include "psexchange/PSExchange.h"

/// Reads the block (B,G,R or grey samples; 16-bit on the host scale where white is 32768) into a new
/// three-channel B,G,R image of 16 bits (sixteenBit) or 8, converted from the host colour space into
/// the destination space. False for a block that fails the header checks or an empty space.
bool readExchangeImage(XImage& destination, bool sixteenBit, const XColorSpace& destinationSpace,
                       const NS_PSFILTER::ExchangeImage& block, const XColorSpace& hostSpace);
/// Writes C (already in the block's channel count, sample size and host colour space) into the block:
/// 16-bit samples on the host scale, three channels reversed into the host's R,G,B order, and only
/// where A and B (the images before and after the retouch) differ; every pixel when A and B are the
/// same image. False (nothing written) when the block or an image fails the checks.
bool writeExchangeImage(const NS_PSFILTER::ExchangeImage& block, const XImageInfo& a, const XImageInfo& b,
                        const XImageInfo& c);
