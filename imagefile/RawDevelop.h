#pragma once
// Camera RAW development through LibRaw with our own demosaic: the linear,
// camera-native 16-bit development, the embedded preview, and the size and
// capture values read without developing.

#include <cstdint>
#include <string>

#include "foundation/text/XString.h"
#include "image/model/XImage.h"

namespace ImageFile {

/// Size and capture values of a RAW file; every width/height pair is as displayed (exchanged for
/// a quarter-turn orientation).
struct RAW_INFO {
    uint32_t rawWidth = 0;
    uint32_t rawHeight = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t previewWidth = 0;
    uint32_t previewHeight = 0;
    double whiteBalance[4] = {}; ///< as-shot multipliers (else daylight); values not above 0 become 1
    double cameraToXyz[12] = {}; ///< 4 rows of 3: the XYZ-to-camera matrix per camera channel
    int64_t captureTime = 0;     ///< seconds since 1970
    float spare = 0;
};

/// Develops the RAW file (UTF-8 path) into a new linear 16-bit R,G,B TIFF in the temp folder and
/// fills the record; on true `outPath` names the TIFF (the caller deletes it), on false it is
/// left as it was.
bool DevelopRawFile(XString& outPath, const XString& rawPath, const XString& tempFolder, RAW_INFO& info);
/// Writes the camera's embedded preview (JPEG or binary PPM) or else a half-size 8-bit TIFF
/// development into the temp folder; true and its path in `outPath`.
bool ExtractRawPreview(XString& outPath, const XString& rawPath, const XString& tempFolder);
/// Fills the record from the file's header without unpacking pixels; false (record untouched)
/// when LibRaw cannot open it.
bool ReadRawInfo(const XString& rawPath, RAW_INFO& info);

/// True when exiftool's answer names Adobe RGB: "ColorSpace" is "Adobe RGB", or "Uncalibrated" with an
/// "InteropIndex" beginning "R03".
bool isAdobeRgbAnswer(const std::string& json);

/// Develops a bare 16-bit Bayer mosaic (little-endian samples, `bits` significant, the LibRaw
/// pattern byte such as 0x94 for RGGB, black level) exactly as a RAW file is developed, into a
/// linear R,G,B image. For sources that hand over raw mosaics, and the tests.
bool DevelopBayerMosaic(const uint16_t* samples, int width, int height, uint8_t pattern, int bits,
                        unsigned blackLevel, XImage& image, RAW_INFO& info);

/// Divides normalised white-balance multipliers (times the largest) out of LibRaw's four-sample image:
/// sample = min(65535, round(sample x max / preMul[c])) for the first `colors` samples. False (image
/// unchanged) when a multiplier is at or below 1e-9.
bool undoPreMulSamples(uint16_t (*image)[4], int width, int height, int colors, const float preMul[4]);

/// How many times LibRaw has handed a Bayer image to our demosaic in this process.
uint64_t RawDemosaicRuns();

} // namespace ImageFile
