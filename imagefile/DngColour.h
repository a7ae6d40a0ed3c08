#pragma once
// The colour of a DNG as the file defines it: its colour matrices interpolated between their two
// calibration illuminants by the colour temperature of the shot's white, the camera calibration and
// analog balance, the forward matrices where present, and the white from the as-shot neutral or the
// as-shot white chromaticity. The result takes the form the RAW tone mapper reads: rows from XYZ (D65)
// to the camera's channels, and the as-shot multipliers.

#include <cstdint>

namespace ImageFile {

/// One calibration of a DNG: a colour matrix for an illuminant, with the camera calibration and the
/// forward matrix measured under it. Matrices row-major; absent ones are not read.
struct DngCalibration {
    bool hasColorMatrix = false;
    uint16_t illuminant = 0;       ///< the EXIF light source code (21 = D65, 17 = standard light A, ...)
    double colorMatrix[4][3] = {}; ///< XYZ to the reference camera's channels, one row per channel
    bool hasCalibration = false;
    double calibration[4][4] = {}; ///< reference camera to this camera's channels
    bool hasForwardMatrix = false;
    double forwardMatrix[3][4] = {}; ///< white-balanced reference camera to XYZ (D50)
};

/// A DNG's colour data for `colors` channels (3 or 4).
struct DngColourData {
    int colors = 3;
    DngCalibration set[2];
    bool hasAnalogBalance = false;
    double analogBalance[4] = {};
    bool hasNeutral = false;
    double asShotNeutral[4] = {}; ///< camera values of a neutral surface
    bool hasWhiteXY = false;
    double asShotWhiteXY[2] = {}; ///< chromaticity of the shot's white
};

/// The camera's colour for the tone mapper.
struct DngCameraColour {
    double cameraToXyz[12] = {}; ///< 4 rows of 3: XYZ (D65) to each camera channel, the rows unscaled
    double multipliers[4] = {};  ///< the as-shot white-balance multipliers (the inverse camera neutral)
    double whiteXY[2] = {};      ///< the white the matrices were chosen for
};

/// The camera's colour from the DNG's colour data; false (`out` untouched) when the data holds no colour
/// matrix or gives no invertible, finite mapping.
bool dngCameraColour(const DngColourData& data, DngCameraColour& out);

/// Whether `colors` rows (3 or 4) of XYZ (D65) to camera channels can serve the tone mapper: finite, each
/// responding positively to D65's white, and invertible once each is scaled to respond 1 to it.
bool isUsableCameraMatrix(const double cameraToXyz[12], int colors);

/// The correlated colour temperature (kelvin) of a calibration illuminant's EXIF code; 0 when it has none.
double dngIlluminantTemperature(uint16_t illuminant);

} // namespace ImageFile
