#pragma once
// Retouch quality of a portrait: the regions that the figures are measured on (found on the input
// photo with our own models) and the figures that compare a retouched photo with its input.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/colour/XColorSpace.h"
#include "image/model/XImage.h"

namespace quality {

/// One 0/1 value per pixel, row by row.
using PixelSet = std::vector<uint8_t>;

/// Where the figures are measured, all of the photo's size.
struct PortraitRegions {
    int64_t width = 0, height = 0;
    /// Face ovals minus brows, eyes and lips grown by 2.5 % of the face box.
    PixelSet skin;
    /// Brows, eyes and lips grown by 1 % of the face box.
    PixelSet features;
    /// Outside the person silhouette and the face boxes, that outside shrunk by max(4, longest side / 64).
    PixelSet background;
    /// The silhouette above the chin and beside the face, without the face oval (grown by 2.5 %); the
    /// models tell no neck or clothes, so everything of the silhouette below the chin is left out.
    PixelSet hair;
    /// Bounding boxes of the face ovals (photo pixels).
    std::vector<__XRectI> faces;

    /// The longer side of the largest face box (0 without a face).
    int64_t largestFace() const;
};

/// The figures of one retouched photo against its input.
struct QualityFigures {
    double fineRatio = 0;   ///< variance of Y - G(1.5) on skin, output / input
    double mediumRatio = 0; ///< G(1.5) - G(4)
    double coarseRatio = 0; ///< G(4) - G(16)
    double blotch = 0;      ///< RMS on skin of the band G(2) - G(12) of the a*, b* differences
    double psnrFeatures = 0, psnrBackground = 0, psnrHair = 0; ///< dB; 99 for identical pixels
    double deltaEMean = 0, deltaEP95 = 0;                      ///< CIEDE2000 on skin
};

/// The persons' regions of an 8-bit photo (blue, green, red in memory) in the given colour space, from
/// the models beside the program. False, with a message, when no face was found.
bool findPortraitRegions(const XImageInfo& photo, const XColorSpace& colorSpace, PortraitRegions& regions,
                         std::string& message);

/// The figures of `output` against `input` (both 8-bit blue, green, red of the regions' size).
QualityFigures measureQuality(const XImageInfo& input, const XImageInfo& output,
                              const PortraitRegions& regions);

/// The photo encoded as a quality-95 JPEG and decoded again (4:2:0, as a camera or editor would save
/// it); empty on failure.
XImage jpegRoundTrip(const XImageInfo& photo, int quality = 95);

/// CIEDE2000 colour difference of two CIE Lab colours.
double ciede2000(const double lab1[3], const double lab2[3]);
/// CIE Lab (D65 white) of an 8-bit sRGB colour.
void srgbToLab(double r, double g, double b, double lab[3]);

/// Writes an 8-bit blue-green-red image as a PNG file; false on failure.
bool writePng(const XImageInfo& image, const std::string& path);

} // namespace quality
