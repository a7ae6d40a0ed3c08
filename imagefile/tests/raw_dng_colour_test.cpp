// DNGs made from a portrait through a camera's colour data develop in the portrait's colours: the
// camera's matrix, its white as neutral or chromaticity, camera calibration and analog balance, a
// forward matrix, and two calibrations of which the white chooses; LibRaw's own development of the same
// files (dcraw_emu, when installed) agrees.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagefile/DngColour.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/RawDevelop.h"
#include "imagefile/ToneMap.h"
#include "imagefile/WicDecoding.h"
#include "imagefile/tests/external_tools.h"
#include "imagefile/tests/imagefile_test_util.h"
#include "imagefile/tests/raw_test_files.h"

using namespace ImageFile;

namespace {

const std::string kColourPortrait = std::string(LUMIDERMA_TEST_DATA) + "/astronaut.png";
// The portrait's cheeks and nose, between the eyes and the mouth.
constexpr int64_t kColourFaceX0 = 190, kColourFaceX1 = 256, kColourFaceY0 = 118, kColourFaceY1 = 140;

ColorMatrix colourMatrix3(const double* v) {
    return ColorMatrix::make(3, 3, v);
}

std::vector<double> matrixValues(const ColorMatrix& m) {
    return std::vector<double>(m.m, m.m + m.rows * m.cols);
}

std::vector<float> floatValues(const std::vector<double>& v) {
    return std::vector<float>(v.begin(), v.end());
}

/// The Bradford adaptation of XYZ from the white of chromaticity `from` to that of `to`.
std::vector<double> bradfordBetween(const double from[2], const double to[2]) {
    const double kCone[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    const ColorMatrix cone = colourMatrix3(kCone);
    auto xyz = [](const double* w) {
        const double v[3] = {w[0] / w[1], 1.0, (1 - w[0] - w[1]) / w[1]};
        return ColorMatrix::make(3, 1, v);
    };
    const ColorMatrix a = cone.multiply(xyz(from)), b = cone.multiply(xyz(to));
    const double d[9] = {b.m[0] / a.m[0], 0, 0, 0, b.m[1] / a.m[1], 0, 0, 0, b.m[2] / a.m[2]};
    return matrixValues(cone.invert().multiply(colourMatrix3(d)).multiply(cone));
}

const double kWhiteD65[2] = {0.31271, 0.32902}, kWhiteA[2] = {0.44757, 0.40745},
             kWhiteD50[2] = {0.34567, 0.35850};

/// Red and blue of a face over its green, in linear light.
struct DngFaceRatios {
    double rg = 0, bg = 0;
};

/// The photo's face, from 8-bit sRGB R,G,B rows `width` wide.
DngFaceRatios photoFaceRatios(const std::vector<uint8_t>& rgb, int64_t width) {
    double sum[3] = {};
    for (int64_t y = kColourFaceY0; y < kColourFaceY1; ++y)
        for (int64_t x = kColourFaceX0; x < kColourFaceX1; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += iftest::srgbLinear(rgb[size_t(y * width + x) * 3 + size_t(c)]);
    return {sum[0] / sum[1], sum[2] / sum[1]};
}

/// The face of a linear 16-bit B,G,R image whose R,G,B `toSrgb` takes to linear sRGB.
DngFaceRatios imageFaceRatios(const XImage& image, const ColorMatrix& toSrgb) {
    double sum[3] = {};
    for (int64_t y = kColourFaceY0; y < kColourFaceY1; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(image.pixelAddress(0, y));
        for (int64_t x = kColourFaceX0; x < kColourFaceX1; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += row[x * 3 + 2 - c];
    }
    const ColorMatrix rgb = toSrgb.multiply(ColorMatrix::make(3, 1, sum));
    return {rgb.m[0] / rgb.m[1], rgb.m[2] / rgb.m[1]};
}

/// Whether a program is found in PATH.
bool programInstalled(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

/// A DNG of the portrait and the colour tags that describe how it was made.
struct PortraitDng {
    const char* name;
    std::vector<double> camera; ///< XYZ to the camera's channels
    std::vector<double> scene;  ///< the light's change of the scene's XYZ
    iftest::DngColourTags tags; ///< the neutral is filled from the camera's white unless a chromaticity is
    bool libRawReads = true;    ///< LibRaw reads every tag that makes the colours right
    bool preview =
        false; ///< plain samples under a preview whose directory holds the tags, as cameras write them
};

} // namespace

class RawDngColourTest : public iftest::ImageFileTest {
protected:
    iftest::ExifToolScope exiftool;
    void SetUp() override {
        iftest::ImageFileTest::SetUp();
        IMAGE_FILE_DATA record;
        XImage photo;
        ASSERT_EQ(LoadImageFile(record, photo, XString::fromUTF8(kColourPortrait), 1), kSuccess);
        ASSERT_EQ(photo.pixelFormat(), XPixelFormats::BGR8);
        width = photo.width();
        height = photo.height();
        rgb.resize(size_t(width * height) * 3);
        for (int64_t y = 0; y < height; ++y) {
            const uint8_t* row = photo.pixelAddress(0, y);
            for (int64_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[size_t(y * width + x) * 3 + size_t(c)] = row[x * 3 + 2 - c];
        }
    }
    /// Writes the DNG of the portrait as a 14-bit lossless JPEG DNG over black 512, as converters write
    /// them.
    bool write(const std::string& path, PortraitDng made) {
        float neutral[3];
        const std::vector<uint16_t> samples =
            iftest::photoMosaic(rgb, uint32_t(width), uint32_t(height), made.camera.data(), made.scene.data(),
                                0.9, 512, 16383, neutral);
        made.tags.black = 512;
        if (made.tags.whiteXY.empty())
            made.tags.neutral.assign(neutral, neutral + 3);
        if (made.preview) {
            iftest::DngPreview preview;
            preview.width = preview.height = 64;
            preview.rgb.assign(64 * 64 * 3, 120);
            return iftest::writeMosaicDng(path, uint32_t(width), uint32_t(height), samples, made.tags, 16383,
                                          &preview);
        }
        iftest::LosslessLayout layout;
        layout.tileWidth = layout.tileLength = 128;
        return iftest::writeLosslessDng(path, uint32_t(width), uint32_t(height), samples, made.tags, 16383,
                                        layout);
    }
    std::vector<uint8_t> rgb;
    int64_t width = 0, height = 0;
};

// The development's face, in linear light before the tone curve, against the photo's and against
// LibRaw's own development: a camera matrix read as anything but the camera's (the identity of XYZ, one
// calibration for another) puts a cast of tens of percent on the face.
TEST_F(RawDngColourTest, DngsMadeThroughACamerasColourDataDevelopInThePhotosColours) {
    const std::vector<double> camera(iftest::kCameraMatrixD65, iftest::kCameraMatrixD65 + 9);
    const ColorMatrix srgbToXyz = colourMatrix3(iftest::kSrgbToXyz);
    // Linear sRGB as the camera's channels under multipliers 2, 1, 1.6.
    const double kUneven[9] = {0.5, 0, 0, 0, 1, 0, 0, 0, 0.625};
    const std::vector<double> srgbCamera = matrixValues(colourMatrix3(kUneven).multiply(srgbToXyz.invert()));
    const std::vector<double> daylight = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<double> tungsten = bradfordBetween(kWhiteD65, kWhiteA);
    // The same camera with its reference's calibration (with cross-talk between the channels: a diagonal one
    // the white balance would undo) and an analog balance.
    const double kCalibration[9] = {1.0, 0.12, -0.03, 0.02, 1.0, 0.05, -0.02, 0.08, 0.95};
    const double kAnalog[9] = {1.1, 0, 0, 0, 1, 0, 0, 0, 1.2};
    const std::vector<double> calibrated = matrixValues(
        colourMatrix3(kAnalog).multiply(colourMatrix3(kCalibration)).multiply(colourMatrix3(camera.data())));
    // The camera's forward matrix: white-balanced camera values to XYZ (D50).
    const ColorMatrix cameraWhite = colourMatrix3(camera.data())
                                        .multiply(srgbToXyz)
                                        .multiply(ColorMatrix::make(3, 1, std::vector<double>(3, 1).data()));
    const double whiteBalance[9] = {cameraWhite.m[0], 0, 0, 0, cameraWhite.m[1], 0, 0, 0, cameraWhite.m[2]};
    const std::vector<double> forward =
        matrixValues(colourMatrix3(bradfordBetween(kWhiteD65, kWhiteD50).data())
                         .multiply(colourMatrix3(camera.data()).invert())
                         .multiply(colourMatrix3(whiteBalance)));

    auto tags = [](std::vector<double> m1, uint16_t i1, std::vector<double> m2 = {}, uint16_t i2 = 0) {
        iftest::DngColourTags t;
        t.colorMatrix1 = floatValues(m1);
        t.illuminant1 = i1;
        t.colorMatrix2 = floatValues(m2);
        t.illuminant2 = i2;
        return t;
    };
    // Where a forward matrix is given, the colour matrix only finds the white's temperature: a wrong one
    // there, which LibRaw (reading no forward matrix) develops with, shows whether the forward matrix is
    // taken. LibRaw does not choose a second calibration by the white, nor read the white's chromaticity.
    std::vector<PortraitDng> cases = {
        {"a real camera's matrix under D65", camera, daylight, tags(camera, 21)},
        {"linear sRGB under multipliers 2, 1, 1.6", srgbCamera, daylight, tags(srgbCamera, 21)},
        {"shot under tungsten, the white given as chromaticity", camera, tungsten, tags(camera, 21), false},
        {"camera calibration and analog balance", calibrated, daylight, tags(camera, 21)},
        {"a forward matrix", camera, daylight, tags(srgbCamera, 21), false},
        {"two calibrations, shot in daylight", camera, daylight, tags(srgbCamera, 17, camera, 21)},
        {"two calibrations, shot under tungsten", camera, tungsten, tags(camera, 17, srgbCamera, 21), false},
        {"no colour matrix, developed as LibRaw takes it: linear sRGB", srgbCamera, daylight, tags({}, 0)},
        {"the tags in a preview's directory above the mosaic", camera, tungsten,
         tags(srgbCamera, 21, camera, 17), false, true},
    };
    cases[2].tags.whiteXY = {float(kWhiteA[0]), float(kWhiteA[1])};
    cases[3].tags.calibration1 = floatValues(std::vector<double>(kCalibration, kCalibration + 9));
    cases[3].tags.analogBalance = {1.1f, 1.0f, 1.2f};
    cases[4].tags.forwardMatrix1 = floatValues(forward);

    // Our linear ProZazir to linear sRGB.
    const ColorMatrix proZazirToSrgb =
        srgbToXyz.invert().multiply(rawBradfordD50ToD65()).multiply(rawProZazirToXyz());
    const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const DngFaceRatios photo = photoFaceRatios(rgb, width);
    const bool libRaw = programInstalled("dcraw_emu");
    if (!libRaw)
        std::printf("dcraw_emu is not installed: LibRaw's own development is not compared\n");
    for (const PortraitDng& made : cases) {
        SCOPED_TRACE(made.name);
        const std::string path = dir.file("portrait.dng");
        ASSERT_TRUE(write(path, made));
        IMAGE_FILE_DATA record;
        XImage linear, mapped;
        ASSERT_EQ(LoadImageFileLinear(record, linear, XString::fromUTF8(path), 1), kSuccess);
        ToneMapParams params;
        ASSERT_TRUE(ToneMapImage(mapped, params, linear, 1, record.rawCapture, XImage(), XColorSpace()));
        const DngFaceRatios ours = imageFaceRatios(mapped, proZazirToSrgb);
        EXPECT_NEAR(ours.rg / photo.rg, 1.0, 0.03) << ours.rg << " against the photo's " << photo.rg;
        EXPECT_NEAR(ours.bg / photo.bg, 1.0, 0.03) << ours.bg << " against the photo's " << photo.bg;
        if (libRaw && made.libRawReads) {
            ASSERT_TRUE(iftest::runTool({"dcraw_emu", "-w", "-4", "-T", path}));
            IMAGE_FILE_DATA tiffRecord;
            XImage developed;
            ASSERT_EQ(LoadWicImage(tiffRecord, developed, XString::fromUTF8(path + ".tiff"), 1), kSuccess);
            const DngFaceRatios theirs = imageFaceRatios(developed, colourMatrix3(kIdentity));
            EXPECT_NEAR(ours.rg / theirs.rg, 1.0, 0.03) << ours.rg << " against LibRaw's " << theirs.rg;
            EXPECT_NEAR(ours.bg / theirs.bg, 1.0, 0.03) << ours.bg << " against LibRaw's " << theirs.bg;
        }
    }
}

// Between two calibrations the colour matrix follows the white: at either illuminant it is that
// calibration's own, between them the blend of the two by inverse temperature (a white of 4000 K lies
// 0.51 of the way from standard light A, 2850 K, to D65, 6500 K).
TEST(DngColourMatrices, TwoCalibrationsAreBlendedByTheWhitesTemperature) {
    auto data = [](bool first, bool second, const double white[2]) {
        DngColourData d;
        const double kSrgbLike[9] = {3.24, -1.54, -0.50, -0.97, 1.88, 0.04, 0.06, -0.20, 1.06};
        for (int i = 0; i < 9; ++i) {
            d.set[0].colorMatrix[i / 3][i % 3] = iftest::kCameraMatrixD65[i];
            d.set[1].colorMatrix[i / 3][i % 3] = kSrgbLike[i];
        }
        d.set[0].hasColorMatrix = first;
        d.set[0].illuminant = 17; // standard light A
        d.set[1].hasColorMatrix = second;
        d.set[1].illuminant = 21; // D65
        d.hasWhiteXY = true;
        d.asShotWhiteXY[0] = white[0];
        d.asShotWhiteXY[1] = white[1];
        return d;
    };
    auto matrixAt = [&](bool first, bool second, const double* white) {
        DngCameraColour c;
        EXPECT_TRUE(dngCameraColour(data(first, second, white), c));
        return std::vector<double>(c.cameraToXyz, c.cameraToXyz + 9);
    };
    const struct {
        const char* name;
        double white[2];
        double way; ///< from the first calibration's matrix to the second's
        double tolerance;
    } whites[] = {
        {"standard light A", {0.44757, 0.40745}, 0.0, 0.01},
        {"4000 K", {0.38052, 0.37713}, 0.51, 0.02},
        {"D65", {0.31271, 0.32902}, 1.0, 1e-9},
    };
    for (const auto& w : whites) {
        SCOPED_TRACE(w.name);
        const std::vector<double> both = matrixAt(true, true, w.white),
                                  first = matrixAt(true, false, w.white),
                                  second = matrixAt(false, true, w.white);
        for (size_t i = 0; i < 9; ++i) {
            if (std::fabs(second[i] - first[i]) > 0.05) {
                EXPECT_NEAR((both[i] - first[i]) / (second[i] - first[i]), w.way, w.tolerance) << i;
            }
        }
    }
}

// Colour data that gives no mapping (a singular, empty or absurd matrix, a neutral with zeros, two
// matrices of unknown illuminants) leaves the DNG developing in colours LibRaw would give it, never a
// refusal or a crash: its picture is shown.
TEST_F(RawDngColourTest, ColourDataGivingNoMappingDevelopsAsLibRawTakesTheFile) {
    auto tags = [](std::vector<float> matrix, std::vector<float> neutral) {
        iftest::DngColourTags t;
        t.colorMatrix1 = std::move(matrix);
        t.neutral = std::move(neutral);
        return t;
    };
    const std::vector<float> camera(iftest::kCameraMatrixD65, iftest::kCameraMatrixD65 + 9);
    iftest::DngColourTags unknownIlluminant = tags(camera, {0.5f, 1.0f, 0.7f});
    unknownIlluminant.illuminant1 = 255;
    unknownIlluminant.colorMatrix2 = {3.24f, -1.54f, -0.50f, -0.97f, 1.88f, 0.04f, 0.06f, -0.20f, 1.06f};
    unknownIlluminant.illuminant2 = 0;
    const struct {
        const char* name;
        iftest::DngColourTags tags;
    } cases[] = {
        {"a singular matrix", tags({1, 1, 1, 1, 1, 1, 1, 1, 1}, {0.5f, 1.0f, 0.7f})},
        {"a matrix of zeros", tags(std::vector<float>(9, 0.0f), {0.5f, 1.0f, 0.7f})},
        {"an absurd matrix", tags({1e30f, -1e30f, 1e30f, 0, 1, 0, -1e30f, 0, 1e-30f}, {0.5f, 1.0f, 0.7f})},
        {"a neutral of zeros", tags(camera, {0, 0, 0})},
        {"a neutral with a channel of zero", tags(camera, {0.5f, 0, 0.7f})},
        {"two matrices of unknown illuminants", unknownIlluminant},
    };
    const float neutral[3] = {0.5f, 1.0f, 0.7f};
    std::vector<uint16_t> samples(64 * 64);
    for (uint32_t i = 0; i < samples.size(); ++i) {
        const uint32_t x = i % 64, y = i / 64;
        const int c = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
        samples[i] = uint16_t(2000 * neutral[c]);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(iftest::writeMosaicDng(dir.file("odd.dng"), 64, 64, samples, c.tags, 4095));
        IMAGE_FILE_DATA record;
        XImage shown;
        ASSERT_EQ(LoadImageFile(record, shown, dir.xfile("odd.dng"), 1), kSuccess);
        for (double v : record.rawCapture)
            EXPECT_TRUE(std::isfinite(v));
        const uint16_t* grey = reinterpret_cast<const uint16_t*>(shown.pixelAddress(32, 32));
        EXPECT_GT(grey[1], 1000);
    }
}
