/*
 * Runs one portrait through person prediction and hands the result to the analysis steps: body
 * mask, feature masks, automatic skin values and dark circles. All of them draw on the same
 * prediction, and the last two also read a 16-bit copy of the photo. Expected values are bounds
 * rather than exact numbers, and positions are judged against the detected face box.
 */
#include <gtest/gtest.h>

#include "image/testing/ReadPng.h"

#include <filesystem>
#include <iterator>

#include "foundation/system/XFileUtils.h"
#include "image/colour/XColorSpace.h"
#include "inference/pipeline/PredictPersons.h"
#include "retouch/analysis/AutoSkinValues.h"
#include "retouch/analysis/BodyMasks.h"
#include "retouch/darkcircle/DarkCircleDetection.h"
#include "retouch/tests/retouch_test_util.h"

using namespace retouch_test;
using namespace Sibyls;

using image_testing::readPNG;

// The built models on the astronaut portrait: the analysis of one photo from its prediction.
TEST(AnalysisRealModels, AstronautPortrait) {
    const std::string folder = getProgramFolder().utf8();
    // A missing model file skips the test instead of failing it, and GTEST_SKIP leaves the test
    // before anything tries to predict.
    for (const char* name : {"md1.bin", "ms1.bin", "ms2.bin"})
        if (!std::filesystem::exists(folder + "/" + name))
            GTEST_SKIP() << name << " is not beside the program; tools/setup.sh builds it";
    const XImage photo = readPNG(std::string(LUMIDERMA_TEST_DATA) + "/astronaut.png");
    ASSERT_FALSE(photo.isEmpty());
    PREDICTED_PERSONS_DATA data;
    predictPersons(data, photo, XColorSpace::builtIn(0),
                   std::vector<uint32_t>(std::begin(kRequestedFeatureIds), std::end(kRequestedFeatureIds)));
    // Everything below uses persons[0], and the circle count at the end matches this person's eye
    // bags only because there is no one else.
    ASSERT_EQ(data.persons.size(), 1u);
    const PREDICTED_PERSON& person = data.persons[0];
    const int64_t W = photo.width(), H = photo.height();
    // The detection is stored as fractions of the photo, so each side is multiplied by the width
    // or height and cut to a whole pixel: 0.25 of a width of 400 gives 100.
    const __XRectI face{static_cast<int64_t>(person.detection->x * W),
                        static_cast<int64_t>(person.detection->y * H),
                        static_cast<int64_t>(person.detection->width * W),
                        static_cast<int64_t>(person.detection->height * H)};

    // Body: the person's centre below the face is body, the top corners are not.
    const XImageMask body = createBodyMask(data, W, H, 1, 1);
    ASSERT_FALSE(body.isEmpty());
    // The point lies 40 pixels under the face, held to the last row in case the face reaches the
    // bottom. Above 32768 means more than half on; the corner must stay below 8192, an eighth of
    // full scale.
    EXPECT_GT(maskAt(body, face.x + face.width / 2, std::min(H - 1, face.bottom() + 40)), 32768);
    EXPECT_LT(maskAt(body, 5, 5), 8192);
    // Features (two eyes, the mouth and two brows) lie inside the face box, grown by their blur.
    std::vector<XImageMask> features;
    createFeatureMasks(features, data, W, H, 1, 1);
    ASSERT_EQ(features.size(), 5u);
    for (const XImageMask& f : features) {
        const __XRectI r = f.rect();
        // Only the centre is tested, because the blurred edge of a mask may cross the face box.
        const int64_t cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        EXPECT_GE(cx, face.x);
        EXPECT_LT(cx, face.right());
        EXPECT_GE(cy, face.y);
        EXPECT_LT(cy, face.bottom());
    }
    // A half-scale preview gets half-size masks.
    const XImageMask halfBody = createBodyMask(data, W / 2, H / 2, 0.5, 0.5);
    ASSERT_FALSE(halfBody.isEmpty());
    // The width is halved as a double, so an odd width loses nothing, and a difference of up to 12
    // pixels is accepted.
    EXPECT_NEAR(static_cast<double>(halfBody.rect().width), body.rect().width / 2.0, 12);

    // The working image: 16-bit B, G, R.
    CImageDataInfo work(W, H, 3, 2);
    // The destination's three channels of two bytes set the layout that the photo is converted to.
    ASSERT_TRUE(photo.convertTo(work.image()));
    AutoSkinValues values;
    ASSERT_TRUE(estimateAutoSkinValues(values, data.persons, work.image()));
    // The lightness range must lie within 5..98 and span at least 50, so its lower end can be no
    // higher than 48.
    EXPECT_GE(values.lcd_ll, 5);
    EXPECT_LE(values.lcd_lh, 98);
    EXPECT_GE(values.lcd_lh - values.lcd_ll, 50);
    EXPECT_LT(values.lcd_cl, values.lcd_ch);
    EXPECT_LT(values.lcd_dl, values.lcd_dh);
    EXPECT_GT(values.lcd_dh, 5); // skin is warm: positive D
    EXPECT_GE(values.portrait_size, 10);
    EXPECT_LE(values.portrait_size, 100);

    const std::vector<DarkCircleInfo> circles = getDarkCircleInfos(work.image(), data.persons);
    // Each eye-bag region must yield a circle; one dropped during detection would show here.
    EXPECT_EQ(circles.size(), person.eyeBagRegions.size());
    for (const DarkCircleInfo& c : circles) {
        EXPECT_GT(c.labL, 20);
        EXPECT_GT(c.radius, 0);
        const __XRectI r = c.mask.rect();
        // Checks the centre across the face only; its height is left open.
        EXPECT_GE(r.x + r.width / 2, face.x);
        EXPECT_LT(r.x + r.width / 2, face.right());
    }
}
