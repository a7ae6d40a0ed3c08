#pragma once
// The display tone curve of linear images: the parameter record with its four
// shared 65536-entry tables, the hue-keeping curve pass, the single-pixel
// readout of the image window, and the natural cubic spline.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "image/model/XImageInfo.h"

namespace ImageFile {

/// How a linear 16-bit image is shown: exposure, white point, levels and tone points, and the
/// curve tables built from them. Copies share the tables.
struct ToneMapParams {
    int32_t fromWorkingSpace = 0;   ///< 0 filled from a RAW image, 1 from a working-space image
    float levels[4] = {0, 0, 1, 1}; ///< black, first and last luminance bin, white (0..1)
    float tonePoints[4] = {0.05f, 0.5f, 0.95f, 1.0f};      ///< inputs mapped to 5 %, 50 %, 95 % of the range
    float logLevels[4] = {0, 0, 1, 1};                     ///< log10 of levels (each at least 1e-6)
    float logTonePoints[4] = {0.05f, 0.5f, 0.95f, 1.0f};   ///< log10 of tonePoints (each at least 1e-6)
    float exposureEV = 0;                                  ///< the curve reads the input times 2^exposureEV
    float blackPoint = 0;                                  ///< black level / 65535
    float whitePoint = 1;                                  ///< white level / 65535
    std::shared_ptr<std::vector<uint16_t>> linearCurve16;  ///< curve output x 65535
    std::shared_ptr<std::vector<float>> linearCurveF;      ///< curve output 0..1
    std::shared_ptr<std::vector<uint16_t>> displayCurve16; ///< sRGB-encoded curve output x 65535
    std::shared_ptr<std::vector<uint16_t>> inverseCurve16; ///< linear input giving an encoded display value

    /// Creates the missing tables and fills all four from exposureEV and whitePoint; tables already
    /// present (possibly shared with copies) are refilled in place. Must not run during a pass.
    void buildCurves();
    /// True when the four tables exist.
    bool hasCurves() const { return linearCurve16 && linearCurveF && displayCurve16 && inverseCurve16; }
};

/// The largest white point the curve accepts (its limit for very bright images).
inline constexpr double kMaxToneWhitePoint = 7.241657257080078;

/// filmic_W(x) for the white point W (double precision, single-precision constants).
double filmicCurve(double x, double whitePoint);
/// The input x with filmic_W(x) = y (0 <= y <= 1).
double filmicInverse(double y, double whitePoint);
/// sRGB encoding in double precision (1.055 v^(1/2.4) - 0.055, linear below 0.0031308).
double srgbEncode(double v);
/// sRGB encoding in single precision with the curve pass's constants.
float srgbEncodeF(float v);
/// sRGB decoding (the inverse of srgbEncode).
double srgbDecode(double t);

/// Applies the curve to the first three channels of 16-bit images of 3 or more channels: grey pixels
/// straight from displayCurve16, others keeping the middle channel's place between the largest and
/// smallest on a log scale, sRGB-encoded. Destination pixel (x, y) reads source pixel (x + x0,
/// y + y0); the two may be the same image. False for unsuitable images, missing tables, a destination
/// reaching outside the source, or a failed band.
bool ApplyToneCurve(const XImageInfo& destination, const XImageInfo& source, const ToneMapParams& params,
                    int32_t x0, int32_t y0, const void* reserved = nullptr);

} // namespace ImageFile

/// One linear pixel (three values 0..1 in any fixed order, a fourth carried along) to its displayed,
/// sRGB-encoded value, evaluating the curve of the record in single precision (the pixel readout).
void adjustPixelTones(float pixel[4], const ImageFile::ToneMapParams& params);
/// The readout adapter: three 16-bit samples to their displayed 16-bit values (ties to even).
void adjustPixelTones16(const uint16_t in[3], uint16_t out[3], const ImageFile::ToneMapParams& params);

/// A natural cubic spline through strictly increasing knots.
class CubicSpline {
public:
    /// One piece y + b t + c t^2 + d t^3 with t = x - this piece's x.
    struct Segment {
        double x, y, b, c, d;
    };
    /// An empty spline (evaluate gives 0).
    CubicSpline() = default;
    /// Builds the spline; throws std::runtime_error("") when the knots are refused.
    CubicSpline(const std::pair<double, double>* knots, size_t count);
    /// Builds the spline: false for fewer than 2 knots or x not strictly increasing.
    bool build(const std::pair<double, double>* knots, size_t count);
    /// The value at x; beyond the last knot the last piece continues, before the first the first piece.
    double evaluate(double x) const;
    /// The pieces, one per interval between knots.
    const std::vector<Segment>& segments() const { return _segments; }

private:
    std::vector<std::pair<double, double>> _knots;
    std::vector<Segment> _segments;
};

/// The highlight roll-off of the tone mapper: the spline through (0, 0), (0.5, 0.8), (1, 1).
CubicSpline makeHighlightCurve();
