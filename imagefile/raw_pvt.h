#pragma once
// Private to the camera RAW units: LibRaw's types and the demosaic entry point
// that LibRaw's Bayer interpolation callback calls.

#include <libraw/libraw.h>

/// Interpolates the two missing colours of every pixel of LibRaw's Bayer image in place (samples
/// 0..2 written, sample 3 untouched); the clip point is the smallest of the first three normalised
/// pre-multipliers. Returns when the whole image is done: true, or false with the image untouched
/// when the work area cannot be had (the caller then falls back to LibRaw's own interpolation).
bool amaze_demosaic_RT(libraw_data_t& data);
