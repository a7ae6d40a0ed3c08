#pragma once
// Tone mapping of developed RAW images (white balance back in, highlight
// reconstruction, camera colour to ProZazir, levels and exposure from the
// statistics and the embedded preview) and of other images in the working space.

#include <cstdint>
#include <functional>
#include <vector>

#include "image/colour/XColorSpace.h"
#include "image/model/XImage.h"
#include "imagefile/ToneCurve.h"

namespace ImageFile {

/// A small dense matrix of doubles (at most 16 elements), row-major, held by value.
struct ColorMatrix {
    uint64_t rows = 0;
    uint64_t cols = 0;
    double m[16] = {};

    /// A rows x cols matrix of the values (row-major); an empty matrix beyond 16 elements.
    static ColorMatrix make(uint64_t rows, uint64_t cols, const double* values);
    double at(uint64_t r, uint64_t c) const { return m[r * cols + c]; }
    double& at(uint64_t r, uint64_t c) { return m[r * cols + c]; }
    bool empty() const { return rows == 0 || cols == 0; }
    /// A x B; empty when the inner sizes differ or the product is too large.
    ColorMatrix multiply(const ColorMatrix& b) const;
    /// The transpose.
    ColorMatrix transpose() const;
    /// Each row divided by its sum (a row summing to exactly 0 is left).
    ColorMatrix normalizeRows() const;
    /// Cofactor expansion along the first row; 0 for empty or non-square matrices.
    double determinant() const;
    /// The inverse by cofactors when |det| >= 1e-9, else the Moore-Penrose pseudo-inverse through the
    /// normal equations; empty when that is singular too.
    ColorMatrix invert() const;
};

/// The Bradford adaptation of XYZ from D50 to D65 that the RAW conversion applies between ProZazir and
/// the camera's matrix.
ColorMatrix rawBradfordD50ToD65();
/// ProZazir to XYZ (D50), as the RAW conversion takes it.
ColorMatrix rawProZazirToXyz();

/// True for a usable image description: positive size, 1, 3 or 4 channels, a sample size, a row stride
/// covering a row, and pixels when dataRequired.
bool isValidImageData(const XImageInfo& image, bool dataRequired);

/// Luminance rules of the histogram.
enum class LuminanceRule { proZazir, videoLuma };

/// Histogram of a 16-bit three-channel image: red, green, blue and luminance, 65536 bins each.
struct ImageHistogram {
    std::vector<uint32_t> bins; ///< 4 x 65536 counts: red, green, blue, luminance
    int32_t first[4] = {};      ///< first non-empty bin (-1 when empty)
    int32_t last[4] = {};       ///< last non-empty bin (-1 when empty)
    uint32_t largest[4] = {};   ///< largest bin count
    uint32_t pixelCount = 0;    ///< width x height

    /// Counts the image (B,G,R memory order when bgr, else R,G,B) in one parallel pass; false for an
    /// unsuitable image or a failed band.
    bool compute(const XImageInfo& image, LuminanceRule rule, bool bgr);
    const uint32_t* channel(int c) const { return bins.data() + size_t(c) * 65536; }
};

/// A copy of at most about budget pixels: resampled (quality 5) when width x height exceeds
/// 1.0625 x budget, else an exact copy.
bool reduceToPixelBudget(XImage& destination, const XImageInfo& source, uint64_t budget);

/// Fills levels and tone points from a luminance histogram with gain g and the black and white levels.
void computeTonePoints(ToneMapParams& params, const ImageHistogram& histogram, double gain, double black,
                       double white);
/// log10 of levels and tone points (each at least 1e-6).
void computeLogLevels(ToneMapParams& params);

/// The largest exposure (in stops) the preview match may choose: beyond 16 stops every non-zero
/// 16-bit sample is already past full scale.
inline constexpr float kMaxMatchEV = 16.0f;
/// The exposure that brings the output's level j to the preview's mid level q: 0 when already bright
/// enough, else the first EV in steps of 0.01 reaching it, never above kMaxMatchEV.
float matchExposureEV(float q, float j);

/// Tone maps a developed RAW image (16-bit, 3 or 4 channels R,G,B(,4th), linear, balance removed) into
/// a ProZazir 16-bit B,G,R image and fills the record. `mode` is 1 (the only mode); rawCapture the 16
/// capture doubles; the preview (B,G,R, may be empty) sets the exposure. False on any failure.
bool ToneMapImage(XImage& output, ToneMapParams& params, const XImageInfo& source, int32_t mode,
                  const double rawCapture[16], const XImageInfo& preview,
                  const XColorSpace& previewColorSpace,
                  const std::function<bool(double)>* progress = nullptr);

/// Supplies the 65536-float tone tables of the data pack by id (300, 301, 302); null when missing.
using ToneTableProvider = std::function<const float*(uint32_t id)>;
/// Installs another table source (tests, tools); with none installed the data pack's tables are used.
void SetToneTableProvider(ToneTableProvider provider);

/// Tone maps an image that is not a RAW file in the working space through the data-pack tables, keeping
/// hues, and fills the record the same way. False on failure (also when the tables are missing).
bool ToneMapInWorkingSpace(XImage& output, ToneMapParams& params, const XImageInfo& source,
                           const XColorSpace& sourceSpace, int32_t hdr, ImageHistogram* histogram = nullptr);

} // namespace ImageFile
