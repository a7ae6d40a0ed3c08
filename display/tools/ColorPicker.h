#pragma once
// What the colour picker tool sends with its notifications, the mode a held key chooses, and the
// sampling of a square of pixels around a point of an image.

#include <cstdint>

#include "image/model/CImageDataInfo.h"

/// Picking modes.
enum COLORPICK_MODE : int32_t { COLORPICK_SET = 0, COLORPICK_EXPAND = 1, COLORPICK_EXCLUDE = 2 };

/// The record of notifications 102 (hover), 103 (picked) and 104 (finished): the modes and up to 121
/// (R, G, B) samples in 0 .. 1 as stored, after the RAW exposure, and in sRGB. Triples beyond the count
/// are 0.
struct COLORPICK_DATA {
    static constexpr int kMaxSamples = 121; // 11 x 11, the square of radius 5
    int32_t mode = COLORPICK_SET;
    int32_t effectiveMode = COLORPICK_SET;
    double raw[kMaxSamples][3] = {};
    double adjusted[kMaxSamples][3] = {};
    double srgb[kMaxSamples][3] = {};
    int32_t count = 0;
};

/// The mode in force: Ctrl chooses set, else Shift expand, else Alt exclude, else the configured mode.
int32_t EffectiveColorPickMode(int32_t configured, bool ctrl, bool shift, bool alt);

/// Fills `data`'s three sample arrays (zeroed first) with the pixels of the square of side 2r + 1
/// (r limited to 0 .. 5) centred on image pixel (x, y), clipped to the image, row by row from the top,
/// leaving out pixels where the optional 8-bit one-channel `mask` (the image's size) is 0. The image is
/// 8 or 16 bits per channel with blue first; adjusted and sRGB samples equal the raw ones (no exposure
/// record, no colour converter). False, count 0, when the image is not usable or the point is outside.
bool SampleImageColors(const CImageDataInfo& image, int64_t x, int64_t y, int32_t radius,
                       const CImageDataInfo* mask, COLORPICK_DATA& data);
