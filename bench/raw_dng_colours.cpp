// The colours of 12.6 MP DNGs (4352 x 2896, Bayer RGGB, 14-bit lossless JPEG tiles, black 512, white 16383)
// made from the test portrait through a camera's colour data, colour matrix and as-shot neutral at D65:
// one through a real camera's matrix, one whose camera space is linear sRGB under multipliers 2, 1, 1.6.
// For each, the face's R/G and B/G (means of the 8-bit sRGB values over the face) of the photo, of our
// development (ImageFile::LoadImageFile, converted to sRGB) and of LibRaw's own (dcraw_emu -w, Debian
// package libraw-bin) of the same file.
//   build/bin/raw_dng_colours [work-folder]
//   build/bin/raw_dng_colours --face image   the face of an image written from one of the DNGs (such as
//                                            LumidermaCL's output of it with /pf 0)
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchPortrait.h"
#include "image/colour/XColorSpace.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/ToneMap.h"
#include "imagefile/tests/external_tools.h"
#include "imagefile/tests/raw_test_files.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 4352, kHeight = 2896;
// The portrait enlarged to the frame's height and set in its middle; the face's cheeks and nose.
constexpr int64_t kPortraitLeft = (kWidth - kHeight) / 2;
constexpr double kScale = double(kHeight) / 512;
constexpr int64_t kFaceX0 = kPortraitLeft + int64_t(190 * kScale),
                  kFaceX1 = kPortraitLeft + int64_t(256 * kScale);
constexpr int64_t kFaceY0 = int64_t(118 * kScale), kFaceY1 = int64_t(140 * kScale);

struct Face {
    double rg = 0, bg = 0;
};

/// The face of an 8-bit B,G,R image of the frame.
Face faceOf(const XImage& image) {
    double sum[3] = {};
    for (int64_t y = kFaceY0; y < kFaceY1; ++y) {
        const uint8_t* row = image.pixelAddress(0, y);
        for (int64_t x = kFaceX0; x < kFaceX1; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += row[x * 3 + 2 - c];
    }
    return {sum[0] / sum[1], sum[2] / sum[1]};
}

/// The image of a file as 8-bit sRGB B,G,R.
bool loadSrgb(const std::string& path, XImage& out) {
    ImageFile::IMAGE_FILE_DATA record;
    XImage image;
    if (ImageFile::LoadImageFile(record, image, XString::fromUTF8(path), 1) != 0)
        return false;
    out = XImage(image.size(), XPixelFormats::BGR8);
    const XColorSpace& from = record.colorSpace.isEmpty() ? XColorSpace::builtIn(0) : record.colorSpace;
    return !out.isEmpty() && convertImage(image, from, out, XColorSpace::builtIn(0));
}

void print(const char* what, const Face& f) {
    std::printf("  %-34s R/G %.2f  B/G %.2f\n", what, f.rg, f.bg);
}

} // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 && std::string(argv[1]) != "--face"
                              ? fs::path(argv[1])
                              : fs::temp_directory_path() / "raw_dng_colours";
    fs::create_directories(work);
    std::u16string temp(XString::fromUTF8(work.string()).view());
    ImageFile::Init("Lumiderma bench", temp.c_str(), nullptr, false);
    if (argc > 2 && std::string(argv[1]) == "--face") {
        XImage image;
        if (!loadSrgb(argv[2], image) || image.width() != kWidth || image.height() != kHeight) {
            std::fprintf(stderr, "%s: not an image of %u x %u\n", argv[2], kWidth, kHeight);
            return 1;
        }
        print(argv[2], faceOf(image));
        return 0;
    }

    // The frame: the portrait enlarged, its corner colour around it.
    ImageFile::IMAGE_FILE_DATA record;
    CImageDataInfo small, face;
    if (!loadBenchPhoto(std::string(LUMIDERMA_TEST_DATA) + "/astronaut.png", small, record) ||
        !small.resizeTo(face, int32_t(kHeight), int32_t(kHeight), 6))
        return 1;
    XImage frame({int64_t(kWidth), int64_t(kHeight)}, XPixelFormats::BGR8);
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    const uint8_t* corner = face.image().pixelAddress(2, 2);
    for (int64_t y = 0; y < kHeight; ++y) {
        uint8_t* row = frame.pixelAddress(0, y);
        const uint8_t* from = face.image().pixelAddress(0, y);
        for (int64_t x = 0; x < kWidth; ++x) {
            const bool inside = x >= kPortraitLeft && x < kPortraitLeft + kHeight;
            const uint8_t* p = inside ? from + (x - kPortraitLeft) * 3 : corner;
            for (int c = 0; c < 3; ++c) {
                row[x * 3 + c] = p[c];
                rgb[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)] = p[2 - c];
            }
        }
    }
    std::printf("face of the photo, x %lld..%lld, y %lld..%lld\n", static_cast<long long>(kFaceX0),
                static_cast<long long>(kFaceX1), static_cast<long long>(kFaceY0),
                static_cast<long long>(kFaceY1));
    print("photo", faceOf(frame));

    // Linear sRGB as camera channels under multipliers 2, 1, 1.6.
    const ImageFile::ColorMatrix srgbToXyz = ImageFile::ColorMatrix::make(3, 3, iftest::kSrgbToXyz);
    const double kUneven[9] = {0.5, 0, 0, 0, 1, 0, 0, 0, 0.625};
    const ImageFile::ColorMatrix srgbCamera =
        ImageFile::ColorMatrix::make(3, 3, kUneven).multiply(srgbToXyz.invert());
    const double camera[9] = {
        iftest::kCameraMatrixD65[0], iftest::kCameraMatrixD65[1], iftest::kCameraMatrixD65[2],
        iftest::kCameraMatrixD65[3], iftest::kCameraMatrixD65[4], iftest::kCameraMatrixD65[5],
        iftest::kCameraMatrixD65[6], iftest::kCameraMatrixD65[7], iftest::kCameraMatrixD65[8]};
    const double daylight[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const struct {
        const char* name;
        const double* toCamera;
    } dngs[] = {{"camera_matrix", camera}, {"linear_srgb_2_1_1.6", srgbCamera.m}};
    for (const auto& d : dngs) {
        const std::string path = (work / (std::string(d.name) + ".dng")).string();
        std::printf("%s\n", path.c_str());
        float neutral[3];
        const std::vector<uint16_t> samples =
            iftest::photoMosaic(rgb, kWidth, kHeight, d.toCamera, daylight, 0.9, 512, 16383, neutral);
        iftest::DngColourTags tags;
        tags.colorMatrix1.assign(d.toCamera, d.toCamera + 9);
        tags.neutral.assign(neutral, neutral + 3);
        tags.black = 512;
        iftest::LosslessLayout layout;
        layout.tileWidth =
            256; // tiles of 17 across and the frame's height (a tile's length is a multiple of 16)
        layout.tileLength = kHeight;
        if (!iftest::writeLosslessDng(path, kWidth, kHeight, samples, tags, 16383, layout))
            return 1;
        XImage ours;
        if (!loadSrgb(path, ours))
            return 1;
        print("ours (LoadImageFile)", faceOf(ours));
        XImage theirs;
        if (iftest::runTool({"dcraw_emu", "-w", "-T", path}) && loadSrgb(path + ".tiff", theirs))
            print("LibRaw (dcraw_emu -w)", faceOf(theirs));
        else
            std::printf("  LibRaw: dcraw_emu is not installed or failed\n");
    }
    return 0;
}
