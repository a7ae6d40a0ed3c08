#include "imagefile/DngColour.h"

#include <algorithm>
#include <cmath>

#include "imagefile/ToneMap.h"

namespace ImageFile {

namespace {

/// A chromaticity.
struct Xy {
    double x = 0, y = 0;
};

// The white of the profile connection space and of daylight, as the DNG format gives them.
constexpr Xy kD50{0.34567, 0.35850};
constexpr Xy kD65{0.31271, 0.32902};

/// XYZ of a chromaticity at luminance 1, as a column.
ColorMatrix xyzOf(Xy w) {
    const double v[3] = {w.x / w.y, 1.0, (1.0 - w.x - w.y) / w.y};
    return ColorMatrix::make(3, 1, v);
}

bool usable(const ColorMatrix& m) {
    if (m.empty())
        return false;
    for (uint64_t i = 0; i < m.rows * m.cols; ++i)
        if (!std::isfinite(m.m[i]))
            return false;
    return true;
}

ColorMatrix diagonal(const double* v, int n) {
    ColorMatrix d = ColorMatrix::make(uint64_t(n), uint64_t(n), nullptr);
    for (int i = 0; i < n; ++i)
        d.at(uint64_t(i), uint64_t(i)) = v[i];
    return d;
}

ColorMatrix identity(int n) {
    const double ones[4] = {1, 1, 1, 1};
    return diagonal(ones, n);
}

/// The correlated colour temperature of a white (McCamy's cubic), kept to the range where the
/// calibrations of cameras lie.
double temperatureOf(Xy w) {
    const double n = (w.x - 0.3320) / (0.1858 - w.y);
    const double t = ((449.0 * n + 3525.0) * n + 6823.3) * n + 5520.33;
    return std::isfinite(t) ? std::clamp(t, 1500.0, 25000.0) : 5000.0;
}

/// The Bradford adaptation of XYZ from one white to another.
ColorMatrix bradford(Xy from, Xy to) {
    static const double kCone[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                                    0.0367, 0.0389, -0.0685, 1.0296};
    const ColorMatrix cone = ColorMatrix::make(3, 3, kCone);
    const ColorMatrix a = cone.multiply(xyzOf(from)), b = cone.multiply(xyzOf(to));
    const double gain[3] = {b.m[0] / a.m[0], b.m[1] / a.m[1], b.m[2] / a.m[2]};
    return cone.invert().multiply(diagonal(gain, 3)).multiply(cone);
}

/// The matrices of one calibration for `n` channels; an absent camera calibration is the identity.
struct Calibration {
    ColorMatrix colorMatrix, calibration, forward;
};

Calibration calibrationOf(const DngCalibration& s, int n) {
    Calibration c;
    c.colorMatrix = ColorMatrix::make(uint64_t(n), 3, &s.colorMatrix[0][0]);
    c.calibration = identity(n);
    if (s.hasCalibration)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                c.calibration.at(uint64_t(i), uint64_t(j)) = s.calibration[i][j];
    if (s.hasForwardMatrix) {
        c.forward = ColorMatrix::make(3, uint64_t(n), nullptr);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < n; ++j)
                c.forward.at(uint64_t(i), uint64_t(j)) = s.forwardMatrix[i][j];
    }
    return c;
}

ColorMatrix blend(const ColorMatrix& a, const ColorMatrix& b, double weightOfA) {
    ColorMatrix r = a;
    for (uint64_t i = 0; i < r.rows * r.cols; ++i)
        r.m[i] = weightOfA * a.m[i] + (1.0 - weightOfA) * b.m[i];
    return r;
}

/// The calibration for a white of temperature `t`: between two calibrations of known, different
/// illuminants, interpolated in inverse temperature (clamped at either end); else the one calibration,
/// or of two the one nearer daylight. The forward matrix only when every calibration used has one.
Calibration calibrationAt(const DngColourData& d, double t) {
    const bool has0 = d.set[0].hasColorMatrix, has1 = d.set[1].hasColorMatrix;
    if (has0 != has1)
        return calibrationOf(d.set[has0 ? 0 : 1], d.colors);
    const double t0 = dngIlluminantTemperature(d.set[0].illuminant);
    const double t1 = dngIlluminantTemperature(d.set[1].illuminant);
    if (t0 <= 0 || t1 <= 0 || t0 == t1) {
        const double daylight = 6504;
        const int nearer = t1 > 0 && (t0 <= 0 || std::fabs(t1 - daylight) < std::fabs(t0 - daylight)) ? 1 : 0;
        return calibrationOf(d.set[nearer], d.colors);
    }
    const int low = t0 < t1 ? 0 : 1;
    const double tLow = std::min(t0, t1), tHigh = std::max(t0, t1);
    const double weightOfLow = t <= tLow    ? 1.0
                               : t >= tHigh ? 0.0
                                            : (1.0 / t - 1.0 / tHigh) / (1.0 / tLow - 1.0 / tHigh);
    const Calibration a = calibrationOf(d.set[low], d.colors), b = calibrationOf(d.set[1 - low], d.colors);
    Calibration c;
    c.colorMatrix = blend(a.colorMatrix, b.colorMatrix, weightOfLow);
    c.calibration = blend(a.calibration, b.calibration, weightOfLow);
    if (!a.forward.empty() && !b.forward.empty())
        c.forward = blend(a.forward, b.forward, weightOfLow);
    return c;
}

bool allPositive(const ColorMatrix& v) {
    if (!usable(v))
        return false;
    for (uint64_t i = 0; i < v.rows * v.cols; ++i)
        if (!(v.m[i] > 0))
            return false;
    return true;
}

} // namespace

double dngIlluminantTemperature(uint16_t illuminant) {
    switch (illuminant) {
    case 3:  // tungsten
    case 17: // standard light A
        return 2850;
    case 24: // ISO studio tungsten
        return 3200;
    case 23: // D50
        return 5000;
    case 1:  // daylight
    case 4:  // flash
    case 9:  // fine weather
    case 18: // standard light B
    case 20: // D55
        return 5500;
    case 10: // cloudy weather
    case 19: // standard light C
    case 21: // D65
        return 6500;
    case 11: // shade
    case 22: // D75
        return 7500;
    case 12: // daylight fluorescent
        return 6400;
    case 13: // day white fluorescent
        return 5050;
    case 2:  // fluorescent
    case 14: // cool white fluorescent
        return 4150;
    case 15: // white fluorescent
        return 3525;
    case 16: // warm white fluorescent
        return 2925;
    default:
        return 0;
    }
}

bool dngCameraColour(const DngColourData& d, DngCameraColour& out) {
    const int n = d.colors;
    if ((n != 3 && n != 4) || (!d.set[0].hasColorMatrix && !d.set[1].hasColorMatrix))
        return false;
    double balance[4] = {1, 1, 1, 1};
    if (d.hasAnalogBalance &&
        std::all_of(d.analogBalance, d.analogBalance + n, [](double v) { return std::isfinite(v) && v > 0; }))
        std::copy(d.analogBalance, d.analogBalance + n, balance);
    const ColorMatrix analog = diagonal(balance, n);
    auto xyzToCamera = [&](Xy white, Calibration& c) {
        c = calibrationAt(d, temperatureOf(white));
        return analog.multiply(c.calibration).multiply(c.colorMatrix);
    };

    // The white: the chromaticity whose camera values are the as-shot neutral (found by iteration, the
    // matrices depending on the white's temperature), else the as-shot chromaticity, else daylight.
    Calibration c;
    Xy white = kD65;
    ColorMatrix neutral = ColorMatrix::make(uint64_t(n), 1, d.asShotNeutral);
    const bool byNeutral = d.hasNeutral && allPositive(neutral);
    if (byNeutral) {
        white = kD50;
        for (int i = 0; i < 30; ++i) {
            const ColorMatrix xyz = xyzToCamera(white, c).invert().multiply(neutral);
            const double sum = usable(xyz) ? xyz.m[0] + xyz.m[1] + xyz.m[2] : 0;
            if (!(sum > 0) || !(xyz.m[1] > 0))
                break;
            const Xy next{xyz.m[0] / sum, xyz.m[1] / sum};
            const bool settled = std::fabs(next.x - white.x) + std::fabs(next.y - white.y) < 1e-7;
            white = next;
            if (settled)
                break;
        }
    } else if (d.hasWhiteXY && d.asShotWhiteXY[0] > 0 && d.asShotWhiteXY[1] > 0 &&
               d.asShotWhiteXY[0] + d.asShotWhiteXY[1] < 1) {
        white = Xy{d.asShotWhiteXY[0], d.asShotWhiteXY[1]};
    }
    const ColorMatrix toCamera = xyzToCamera(white, c);
    if (!byNeutral)
        neutral = toCamera.multiply(xyzOf(white));
    if (!allPositive(neutral) || !usable(toCamera))
        return false;

    // XYZ (D50) to the camera's channels.
    ColorMatrix fromD50;
    if (!c.forward.empty()) {
        // The forward matrix maps white-balanced reference camera values to XYZ (D50), made to map the
        // unit neutral onto the D50 white.
        const ColorMatrix cameraToReference = analog.multiply(c.calibration).invert();
        const ColorMatrix referenceNeutral = cameraToReference.multiply(neutral);
        const double unit[4] = {1, 1, 1, 1};
        const ColorMatrix ones = ColorMatrix::make(uint64_t(n), 1, unit);
        const ColorMatrix whiteOfForward = c.forward.multiply(ones), d50 = xyzOf(kD50);
        if (allPositive(referenceNeutral) && allPositive(whiteOfForward)) {
            double scale[3], inverseNeutral[4];
            for (int i = 0; i < 3; ++i)
                scale[i] = d50.m[i] / whiteOfForward.m[i];
            for (int i = 0; i < n; ++i)
                inverseNeutral[i] = 1.0 / referenceNeutral.m[i];
            fromD50 = diagonal(scale, 3)
                          .multiply(c.forward)
                          .multiply(diagonal(inverseNeutral, n))
                          .multiply(cameraToReference)
                          .invert();
        }
    }
    if (!usable(fromD50))
        fromD50 = toCamera.multiply(bradford(kD50, white));

    // XYZ (D65), the tone mapper's side, to the camera.
    const ColorMatrix fromD65 = fromD50.multiply(rawBradfordD50ToD65().invert());
    if (!usable(fromD65) || fromD65.rows != uint64_t(n) || fromD65.cols != 3)
        return false;
    DngCameraColour r;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k)
            r.cameraToXyz[i * 3 + k] = fromD65.at(uint64_t(i), uint64_t(k));
        r.multipliers[i] = neutral.m[1] / neutral.m[i];
    }
    r.whiteXY[0] = white.x;
    r.whiteXY[1] = white.y;
    if (!isUsableCameraMatrix(r.cameraToXyz, n))
        return false;
    out = r;
    return true;
}

bool isUsableCameraMatrix(const double cameraToXyz[12], int colors) {
    if (colors != 3 && colors != 4)
        return false;
    ColorMatrix m = ColorMatrix::make(uint64_t(colors), 3, cameraToXyz);
    const ColorMatrix response = m.multiply(xyzOf(kD65));
    if (!usable(m) || !allPositive(response))
        return false;
    for (uint64_t i = 0; i < m.rows; ++i)
        for (uint64_t k = 0; k < 3; ++k)
            m.at(i, k) /= response.m[i];
    return usable(m.invert());
}

} // namespace ImageFile
