/*
 * Converts single colours between encoded RGB, linear RGB, Lab and the turned L, C, D axes in
 * double precision, keeping no state. An encoded colour is decoded by channel, taken to XYZ by kM,
 * divided by the white, passed through labF and rotated by lcdFromLab; abFromCD undoes that
 * rotation.
 */
#include "retouch/skin/LcdColor.h"

#include <algorithm>
#include <cmath>

namespace skincolor {

namespace {

constexpr double kInvSqrt2 = 0.7071067811865476;

// Working space (D50): RGB-to-XYZ by rows and the reference white.
constexpr double kM[3][3] = {{0.7976404428482056, 0.1351940631866455, 0.03135059401392937},
                             {0.2880277633666992, 0.7118865847587585, 0.00008565736061427742},
                             {0.0, 0.0, 0.8251373767852783}};
// Each entry is the sum of the matching kM row, to rounding, so equal r, g and b give C and D of
// practically 0; change both tables together.
constexpr double kWhite[3] = {0.9641851186752319, 1.0, 0.8251373767852783};

double decode(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double labF(double t) {
    constexpr double d = 6.0 / 29.0;
    // Both branches give 6/29 at t = d^3, so the curve has no jump there.
    return t > d * d * d ? std::cbrt(t) : t / (3.0 * d * d) + 4.0 / 29.0;
}

} // namespace

LcdColor lcdFromLab(double L, double a, double b) {
    return {L, (a - b) * kInvSqrt2, (a + b) * kInvSqrt2};
}

void abFromCD(double C, double D, double& a, double& b) {
    a = (C + D) * kInvSqrt2;
    b = (D - C) * kInvSqrt2;
}

LcdColor lcdFromWorkingRGB(double r, double g, double b) {
    return lcdFromLinearRGB(decode(r), decode(g), decode(b));
}

LcdColor lcdFromLinearRGB(double r, double g, double b) {
    const double lin[3] = {r, g, b};
    double f[3];
    for (int i = 0; i < 3; ++i) {
        const double v = kM[i][0] * lin[0] + kM[i][1] * lin[1] + kM[i][2] * lin[2];
        f[i] = labF(v / kWhite[i]);
    }
    const double L = std::clamp(116.0 * f[1] - 16.0, 0.0, 100.0);
    return lcdFromLab(L, 500.0 * (f[0] - f[1]), 200.0 * (f[1] - f[2]));
}

void workingRGBFromHSL(double hueDegrees, double s, double l, double& r, double& g, double& b) {
    double h = std::fmod(hueDegrees, 360.0);
    if (h < 0)
        h += 360.0;
    s = std::clamp(s, 0.0, 1.0);
    l = std::clamp(l, 0.0, 1.0);
    // Hue 210 with s = l = 0.5 gives c = 0.5, hp = 3.5 and x = 0.25; sector 3 holds (0, 0.25,
    // 0.5), and adding m = 0.25 yields (0.25, 0.5, 0.75).
    const double c = (1.0 - std::fabs(2.0 * l - 1.0)) * s;
    const double hp = h / 60.0;
    const double x = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double rgb[3] = {0, 0, 0};
    switch (static_cast<int>(hp) % 6) {
    case 0:
        rgb[0] = c;
        rgb[1] = x;
        break;
    case 1:
        rgb[0] = x;
        rgb[1] = c;
        break;
    case 2:
        rgb[1] = c;
        rgb[2] = x;
        break;
    case 3:
        rgb[1] = x;
        rgb[2] = c;
        break;
    case 4:
        rgb[0] = x;
        rgb[2] = c;
        break;
    default:
        rgb[0] = c;
        rgb[2] = x;
        break;
    }
    const double m = l - c / 2.0;
    r = rgb[0] + m;
    g = rgb[1] + m;
    b = rgb[2] + m;
}

} // namespace skincolor
