#pragma once
// Automatic skin-colour box and portrait size of a photo, from its faces or, without a usable face, from
// the centre of a small thumbnail.

#include <array>
#include <cstdint>
#include <vector>

#include "image/model/XImageInfo.h"
#include "predictions/PredictResult.h"

/// The automatic values: the L, C, D skin box and the portrait size (10..100).
struct AutoSkinValues {
    double lcd_ll = 20, lcd_lh = 90;
    double lcd_cl = -10, lcd_ch = 10;
    double lcd_dl = 5, lcd_dh = 45;
    int portrait_size = 50;
};

/// L, C, D of one 16-bit working-space pixel as the estimate measures it.
std::array<float, 3> autoSkinLcd(uint16_t red, uint16_t green, uint16_t blue);

/// Lightness bounds of the accepted face pixels turned into the box's lightness range: at least 50 wide
/// where the limits 5..98 allow, at most 75.
void finishLightnessBox(double low, double high, double& lo, double& hi);

/// Measures the skin of the faces (crop regions) on the 16-bit B, G, R working image. False, record
/// untouched, when there is no person, the image is empty or no face gave a usable measurement.
bool estimateAutoSkinValues(AutoSkinValues& values, const std::vector<Sibyls::PREDICTED_PERSON>& persons,
                            const XImageInfo& image);

/// Size of the fallback's thumbnail: shorter side 9, both sides odd.
__XSizeI autoSkinThumbnailSize(int64_t width, int64_t height);

/// The fallback: default box, portrait size judged from the centre row of a 9-pixel thumbnail.
AutoSkinValues& estimateAutoSkinValuesNoFace(AutoSkinValues& values, const XImageInfo& image);
