#pragma once
// The L, C, D colour space of the skin box: Lab lightness and the a*/b* plane turned by 45 degrees.

namespace skincolor {

/// A colour in L, C, D: L = L*, C = (a* - b*) / sqrt 2, D = (a* + b*) / sqrt 2.
struct LcdColor {
    double L = 0, C = 0, D = 0;
};

/// L, C, D of a Lab colour.
LcdColor lcdFromLab(double L, double a, double b);
/// Lab a* and b* of a C, D pair.
void abFromCD(double C, double D, double& a, double& b);
/// L, C, D of an encoded working-space RGB colour (each 0 .. 1), computed exactly (no tables); for
/// occasional conversions such as reading old documents, not for pixels.
LcdColor lcdFromWorkingRGB(double r, double g, double b);
/// L, C, D of a linear working-space RGB colour (each 0 .. 1), L clamped to 0 .. 100.
LcdColor lcdFromLinearRGB(double r, double g, double b);
/// Encoded working-space RGB (0 .. 1) of a colour given as hue (degrees), saturation and lightness (0 .. 1).
void workingRGBFromHSL(double hueDegrees, double saturation, double lightness, double& r, double& g,
                       double& b);

} // namespace skincolor
