#pragma once
// Camera RAW development through LibRaw with our own demosaic: the linear,
// camera-native 16-bit development, the embedded preview, and the size and
// capture values read without developing.

#include <cstdint>
#include <functional>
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
/// The development of DevelopRawFile into memory: the linear 16-bit R,G,B image, upright, and the
/// record; a result code, both untouched unless kSuccess. kDecodeFailed when LibRaw finds the data damaged
/// or cut short (also when its decoder only reports the damage and goes on), kOutOfMemory beyond its
/// limits, kUnsupported for a file it cannot develop. `opened` is called once LibRaw has read the file's
/// header, before the pixels are unpacked.
int32_t DevelopRawImage(const XString& rawPath, XImage& image, RAW_INFO& info,
                        const std::function<void()>& opened = {});
/// Whether the raw data of the camera file LibRaw opens can be developed, as its development first
/// checks it, without unpacking it: its strips or tiles lie in the file, each lossless JPEG stream gives
/// the samples of its piece (every stream walked to its last code), and its layout is one LibRaw's decoder
/// reads right. kSuccess, also for a file LibRaw does not open (its development then says why);
/// kDecodeFailed for damaged data, kUnsupported for a layout not read, kNotAccessible for no file.
int32_t CheckRawData(const XString& rawPath);
/// Writes the camera's embedded preview (JPEG or binary PPM) or else a half-size 8-bit TIFF
/// development into the temp folder; true and its path in `outPath`.
bool ExtractRawPreview(XString& outPath, const XString& rawPath, const XString& tempFolder);
/// Fills the record from the file's header without unpacking pixels; false (record untouched)
/// when LibRaw cannot open it.
bool ReadRawInfo(const XString& rawPath, RAW_INFO& info);

/// Whether exiftool, reading the camera file's directories (and checking them), calls one of them or one
/// of their entries bad: a directory beyond the file's end, an entry of no known type. Asked when LibRaw
/// refuses a file or exiftool copies none of its tags, to tell a damaged file from one of a kind not
/// supported.
bool RawFileIsDamaged(const XString& rawPath);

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

/// Wall seconds of the steps of the calling thread's last RAW load (the loaders restart the record;
/// the RAW benchmark prints it).
struct RawLoadSteps {
    double unpack = 0;    ///< open and unpack: LibRaw's decoder
    double develop = 0;   ///< LibRaw's development around the demosaic (scaling, colour, highlights)
    double demosaic = 0;  ///< our demosaic
    double copy = 0;      ///< the balance taken out and the upright copy
    double tags = 0;      ///< the camera's tags through exiftool (beside the development)
    double preview = 0;   ///< the embedded preview (beside the development)
    double wait = 0;      ///< the wait for those two after the development
    double toneMap = 0;   ///< tone mapping into the working space
    double toneCurve = 0; ///< the tone curve
};
/// The calling thread's record.
RawLoadSteps& rawLoadSteps();

/// Adds the wall time from its construction to its end to one step of the calling thread's record.
class RawStepTimer {
public:
    explicit RawStepTimer(double RawLoadSteps::*step);
    ~RawStepTimer();
    RawStepTimer(const RawStepTimer&) = delete;
    RawStepTimer& operator=(const RawStepTimer&) = delete;

private:
    double RawLoadSteps::*step_;
    int64_t start_;
};

} // namespace ImageFile
