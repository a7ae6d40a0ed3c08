#pragma once
// The skin composite's tone and blend, row by row, with SSE4.1 and AVX2 forms chosen at run time; for the
// composite and its tests.

#include <cstdint>
#include <vector>

#include "retouch/steps/RetouchSimd.h"
#include "retouch/steps/SkinCompositeSmooth.h"

namespace retouch_detail {

/// The tone controls as the composite applies them (prepared: -100 .. 100 each), the widened luma
/// bounds on 16 bits and the data-pack curves.
struct CompositeToneSettings {
    bool tone = false; ///< any control is not 0
    int64_t brightness = 0, contrast = 0, shadow = 0, highlight = 0, saturation = 0;
    int64_t hueShift = 0; ///< 1/65536 of a turn
    int32_t lo16 = 0, hi16 = 0;
    const uint16_t* falloff = nullptr;  ///< curve 209
    const uint16_t* raising = nullptr;  ///< curve 213
    const uint16_t* lowering = nullptr; ///< curve 219
    /// The tone's steps of one value worked out for every 16-bit value (ToneTables), read by the vector
    /// forms where set; null: worked out pixel by pixel.
    const uint16_t* brightened = nullptr;      ///< a sample after the brightness
    const uint16_t* shadowWeight = nullptr;    ///< the shadow's weight at a base luma on 16 bits
    const uint16_t* highlightWeight = nullptr; ///< the highlight's weight at a base luma on 16 bits
};

/// The brightness step of a sample (0 .. 65535) under the settings.
int64_t brightenedSample(int64_t x, const CompositeToneSettings& settings);
/// The shadow's and the highlight's weights at a base luma on 16 bits (0 .. 65535) under the settings.
int64_t shadowWeightAt(int64_t luma16, const CompositeToneSettings& settings);
int64_t highlightWeightAt(int64_t luma16, const CompositeToneSettings& settings);

/// The tone's per-value steps of settings worth a table (brightness, shadow and highlight not 0) for
/// every 16-bit value: for composites of many more pixels than a table has entries.
struct ToneTables {
    std::vector<uint16_t> brightened, shadowWeight, highlightWeight; ///< empty where the control is 0
    /// Made for the settings (their curves set).
    explicit ToneTables(const CompositeToneSettings& settings);
    /// The settings reading the tables.
    void setIn(CompositeToneSettings& settings) const;
};

/// The tone step on red, green, blue (16-bit each) with the luma (0 .. 1) of the smoothed base.
void toneOfPixel(uint32_t rgb[3], const CompositeToneSettings& settings, float baseLuma);

/// One row of the composite's last part: every pixel of the destination is the source's, except where
/// the blend mask is above 0 and the skin or tone mask is: there the colour after the smoothing (blue,
/// green, red, 0 .. 1) is toned where the tone mask is above 0, blended by the tone mask, and the result
/// blended over the source by the blend mask.
struct CompositeToneRow {
    const uint16_t* source = nullptr;
    int sourceChannels = 3;
    uint16_t* destination = nullptr;
    int destinationChannels = 3;   ///< at most sourceChannels
    const float* colour = nullptr; ///< 3 per pixel, read where the pixel is used
    const float* luma = nullptr;
    const uint16_t* blendMask = nullptr;
    const uint16_t* skinMask = nullptr;
    const uint16_t* toneMask = nullptr;
};

/// Computes the row's pixels [x0, x1).
using CompositeToneRoutine = void (*)(const CompositeToneRow& row, const CompositeToneSettings& settings,
                                      int64_t x0, int64_t x1);

/// The plain form: every processor, and the reference of the vector forms.
void compositeToneScalar(const CompositeToneRow& row, const CompositeToneSettings& settings, int64_t x0,
                         int64_t x1);
/// The SSE4.1 form; only for processors with SSE4.1.
void compositeToneSse41(const CompositeToneRow& row, const CompositeToneSettings& settings, int64_t x0,
                        int64_t x1);
/// The AVX2 form; only for processors with AVX2.
void compositeToneAvx2(const CompositeToneRow& row, const CompositeToneSettings& settings, int64_t x0,
                       int64_t x1);

/// The routine of a form for the settings (the plain form where the vector forms' 32-bit lanes would
/// not hold the settings' products: controls outside -100 .. 100, luma bounds beyond +-2^30).
CompositeToneRoutine compositeToneRoutine(RetouchSimd simd, const CompositeToneSettings& settings);

/// The smoothing and the tone of a row's pixels [x0, x1) in one pass, the two rows over the same pixels
/// (the tone row's source is the smoothing row's): the destination that the smoothing routine and then
/// the tone routine of the form would write (the smoothing row's colour and luma are left unset).
using CompositeRowRoutine = void (*)(const CompositeSmoothRow& smoothing,
                                     const CompositeSmoothSettings& smoothSettings,
                                     const CompositeToneRow& row, const CompositeToneSettings& settings,
                                     int64_t x0, int64_t x1);
/// The SSE4.1 form; only for processors with SSE4.1.
void compositeRowSse41(const CompositeSmoothRow& smoothing, const CompositeSmoothSettings& smoothSettings,
                       const CompositeToneRow& row, const CompositeToneSettings& settings, int64_t x0,
                       int64_t x1);
/// The AVX2 form; only for processors with AVX2.
void compositeRowAvx2(const CompositeSmoothRow& smoothing, const CompositeSmoothSettings& smoothSettings,
                      const CompositeToneRow& row, const CompositeToneSettings& settings, int64_t x0,
                      int64_t x1);

/// The one-pass routine of a vector form for the tone settings; null for the plain form and where the
/// tone takes the plain form (see compositeToneRoutine): then the two passes run one after the other.
CompositeRowRoutine compositeRowRoutine(RetouchSimd simd, const CompositeToneSettings& settings);

} // namespace retouch_detail
