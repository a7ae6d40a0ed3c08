#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>

#include "inference/pipeline/PredictPersons.h"
#include "inference_test_util.h"

using namespace inference_test;
using namespace Sibyls;

namespace {

/// An 8-bit RGB image of a PNG file; empty when it cannot be read.
XImage readPNG(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return {};
    png.format = PNG_FORMAT_RGB;
    XImage image({static_cast<int64_t>(png.width), static_cast<int64_t>(png.height)}, XPixelFormats::RGB8);
    if (image.isEmpty() || !png_image_finish_read(&png, nullptr, image.pixels(),
                                                  static_cast<png_int_32>(image.stride()), nullptr)) {
        png_image_free(&png);
        return {};
    }
    return image;
}

} // namespace

// The built models (tools/setup.sh) beside the program on the astronaut portrait: one person whose
// face parts come out of the face parser and whose body region comes out of the body parser.
TEST(PredictPersonsRealModels, AstronautPortrait) {
    const std::string folder = getProgramFolder().utf8();
    for (const char* name : {"md1.bin", "ms1.bin", "ms2.bin"})
        if (!std::filesystem::exists(folder + "/" + name))
            GTEST_SKIP() << name << " is not beside the program; tools/setup.sh builds it";
    const XImage photo = readPNG(std::string(LUMIDERMA_TEST_DATA) + "/astronaut.png");
    ASSERT_FALSE(photo.isEmpty());

    PREDICTED_PERSONS_DATA data;
    predictPersons(data, photo, XColorSpace::builtIn(0), {2, 4, 3});
    ASSERT_EQ(data.persons.size(), 1u);
    const PREDICTED_PERSON& person = data.persons[0];
    // The face lies in the upper middle of the portrait.
    const double cx = person.detection->x + person.detection->width / 2;
    const double cy = person.detection->y + person.detection->height / 2;
    EXPECT_GT(cx, 0.3);
    EXPECT_LT(cx, 0.7);
    EXPECT_LT(cy, 0.5);
    EXPECT_FALSE(person.cropRegion.isEmpty());
    EXPECT_EQ(person.pairedFeatures.size(), 2u);
    EXPECT_EQ(person.eyeBagRegions.size(), 2u);
    EXPECT_FALSE(person.singleFeature.isEmpty());
    EXPECT_FALSE(person.bodyRegion.isEmpty());
    for (const PredictResult& eye : person.pairedFeatures) {
        const __XRectI rect = eye.expandedMaskRect(0, 1, 1).imageRect;
        EXPECT_FALSE(rect.isEmpty());
        EXPECT_FALSE(eye.scaleMask(0, 1, 1).isEmpty());
    }
    // The same models are cached for the next photo.
    EXPECT_FALSE(ModelCache::shared().find(SibylName::md1).isEmpty());
}
