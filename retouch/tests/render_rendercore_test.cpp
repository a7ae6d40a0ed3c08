#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

#include "foundation/log/XLog.h"
#include "image/model/XImageDataProvider.h"
#include "retouch/darkcircle/DarkCircleDetection.h"
#include "retouch/render/RenderCore.h"
#include "retouch/steps/RetouchTiles.h"
#include "retouch/tests/steps_test_util.h"
#include "retouch_test_util.h"

using namespace retouch_test;
using namespace Sibyls;

namespace {

constexpr RGB16 kBlue{10000, 20000, 60000};

/// Skin with a fine texture, a dark band under an "eye", and blue on the right edge.
CImageDataInfo portrait() {
    return makeBGR16(200, 160, [](int64_t x, int64_t y) {
        if (x >= 180)
            return kBlue;
        const uint16_t t = static_cast<uint16_t>((x * 37 + y * 91) % 1500);
        if (x >= 60 && x < 120 && y >= 70 && y < 85)
            return RGB16{static_cast<uint16_t>(40000 - t), static_cast<uint16_t>(29000 - t),
                         static_cast<uint16_t>(25000 - t)};
        return RGB16{static_cast<uint16_t>(kSkin.r - t), static_cast<uint16_t>(kSkin.g - t),
                     static_cast<uint16_t>(kSkin.b - t)};
    });
}

/// The colour ranges of a wide box that takes in kSkin and not kBlue.
template <typename Ranges> void setWideBox(Ranges& v) {
    v.lcd_ll = 5, v.lcd_lh = 98, v.lcd_cl = -50, v.lcd_ch = 50, v.lcd_dl = 0, v.lcd_dh = 80;
}

/// A wide automatic box that takes in kSkin and not kBlue.
AutoSkinValues wideBox() {
    AutoSkinValues v;
    setWideBox(v);
    return v;
}

/// A stand-in for the smoothing step with the same contract: a 7 x 7 mean of the read image blended in
/// by the skin mask (both in the read image's coordinates).
bool meanStep(const XImageInfo& in, const XImageInfo& out, const __XTValue2DI& at, const SkinDetailsParams&,
              double, const SkinToneParams&, const SkinLumRange&, const RowSpanMask& skin, const RowSpanMask&,
              const RenderProgress&, const RenderCancel& cancel, SR2::BandCache*) {
    if (cancel && cancel())
        return false;
    // The render core may ask for the step in place: the mean then reads a copy.
    const XImage copy = retouch_detail::overItsSource(in, out, at) ? steps_test::copyOf(in) : XImage();
    const XImageInfo& read = copy.isEmpty() ? in : copy;
    for (int64_t y = 0; y < out.height(); ++y)
        for (int64_t x = 0; x < out.width(); ++x) {
            const int64_t sx = x + at.x, sy = y + at.y;
            const uint64_t w = skin.isEmpty() ? 65535 : maskAt(skin, sx, sy);
            for (int c = 0; c < 3; ++c) {
                uint64_t sum = 0, n = 0;
                for (int64_t j = std::max<int64_t>(0, sy - 3); j <= std::min(read.height() - 1, sy + 3); ++j)
                    for (int64_t i = std::max<int64_t>(0, sx - 3); i <= std::min(read.width() - 1, sx + 3);
                         ++i)
                        sum += px(read, i, j, c), ++n;
                const uint64_t v = px(read, sx, sy, c);
                reinterpret_cast<uint16_t*>(out.pixelAddress(0, y))[3 * x + c] =
                    static_cast<uint16_t>((v * (65535 - w) + sum / n * w + 32767) / 65535);
            }
        }
    return true;
}

RenderSteps stubSteps() {
    RenderSteps s;
    s.smoothTone = meanStep;
    return s;
}

struct Scene {
    CImageDataInfo source = portrait();
    LumidermaParam param;
    AutoSkinValues autoValues = wideBox();
    std::vector<DarkCircleInfo> circles;
    Scene() {
        param.sectionFlags = LumidermaParam::kSkinDetails | LumidermaParam::kSkinImperfect;
        param.skinMask.feather = 0;
        param.skinDetails.smooth_amount = 60;
        param.skinImperfect.eyebags = 80;
        PREDICTED_PERSON person;
        person.detection = detectionResult(0.2, 0.2, 0.6, 0.6);
        person.eyeBagRegions = {areaResult({55, 65, 70, 25}, {200, 160})};
        circles = getDarkCircleInfos(source.image(), {person});
    }
    bool render(CImageDataInfo& dest, int32_t x, int32_t y, const RenderCancel& cancel = {},
                const RenderSteps& steps = stubSteps(), const CSelectedRegion* selection = nullptr,
                bool maskOnly = false) const {
        return renderSkinFilter(dest, source, x, y, param, SkinLumRange{0.2, 0.8}, autoValues, maskOnly,
                                SKINMASKCOLOR_GREEN, XImageMask(), {}, nullptr, nullptr, circles, selection,
                                {}, {}, cancel, steps);
    }
};

CImageDataInfo marked(int64_t w, int64_t h) {
    CImageDataInfo img(w, h, 3, 2);
    const uint16_t marker[3] = {7, 8, 9};
    img.image().fillPixels(marker);
    return img;
}

bool allMarked(const CImageDataInfo& img) {
    for (int64_t y = 0; y < img.height(); ++y)
        for (int64_t x = 0; x < img.width(); ++x)
            if (px(img.image(), x, y, 0) != 7 || px(img.image(), x, y, 2) != 9)
                return false;
    return true;
}

} // namespace

TEST(RenderCore, RadiiAndWorkRect) {
    SkinMaskParams mask;
    SkinDetailsParams details;
    mask.feather = 100;
    details.portrait_size = 70;
    const RetouchRadii r = computeRetouchRadii(4000, 3000, mask, details);
    EXPECT_DOUBLE_EQ(r.portraitRadius, 2100);
    EXPECT_DOUBLE_EQ(r.retouchRadius, 300);
    EXPECT_DOUBLE_EQ(r.toneRadius, 300);
    EXPECT_DOUBLE_EQ(r.featherRadius, r.toneRadius);
    mask.feather = 0;
    EXPECT_EQ(computeRetouchRadii(4000, 3000, mask, details).featherRadius, 0);

    struct Case {
        __XRectI rect, bounds;
        double margin;
        __XRectI expected;
    } cases[] = {
        {{100, 100, 50, 50}, {0, 0, 1000, 1000}, 10, {80, 80, 90, 90}},   // u = 1: margin twice
        {{100, 100, 50, 50}, {0, 0, 1000, 1000}, 20, {56, 56, 138, 138}}, // u = 2
        {{100, 100, 50, 50}, {0, 0, 1000, 1000}, 40, {12, 12, 228, 228}}, // u = 4
        {{101, 103, 50, 50}, {0, 0, 1000, 1000}, 20, {56, 58, 138, 138}}, // corner moved down to 2u
        {{0, 0, 50, 50}, {0, 0, 1000, 1000}, 20, {0, 0, 94, 94}},         // clipped at the border
        {{5, 5, 10, 10}, {0, 0, 30, 30}, 40, {0, 0, 30, 30}},             // margin past the shorter side
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeWorkRect(true, c.rect, c.bounds, c.margin), c.expected) << c.margin;
    EXPECT_EQ(computeWorkRect(false, {100, 100, 50, 50}, {0, 0, 1000, 1000}, 20), (__XRectI{80, 80, 90, 90}));
}

TEST(RenderCore, SectionsOffGiveAPlainCopy) {
    Scene scene;
    for (int flags : {0, int(LumidermaParam::kSkinMask)}) {
        scene.param.sectionFlags = flags;
        CImageDataInfo dest = marked(40, 30);
        ASSERT_TRUE(scene.render(dest, 150, 120, {}, RenderSteps{}));
        for (int64_t y = 0; y < 30; ++y)
            for (int64_t x = 0; x < 40; ++x)
                ASSERT_EQ(px(dest.image(), x, y, 1), px(scene.source.image(), x + 150, y + 120, 1));
    }
}

TEST(RenderCore, RectangleAloneMatchesTheFullRender) {
    Scene scene;
    ASSERT_EQ(scene.circles.size(), 1u);
    CImageDataInfo full(200, 160, 3, 2);
    ASSERT_TRUE(scene.render(full, 0, 0));
    // The dark band was lightened and smoothed.
    EXPECT_GT(px(full.image(), 90, 77, 2), 40000);
    const __XRectI tiles[] = {{70, 55, 60, 50}, {0, 0, 50, 40}, {150, 120, 50, 40}, {31, 67, 17, 23}};
    for (const __XRectI& t : tiles) {
        CImageDataInfo part(t.width, t.height, 3, 2);
        ASSERT_TRUE(scene.render(part, static_cast<int32_t>(t.x), static_cast<int32_t>(t.y)));
        int worst = 0;
        for (int64_t y = 0; y < t.height; ++y)
            for (int64_t x = 0; x < t.width; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(px(part.image(), x, y, c)) -
                                                     int(px(full.image(), x + t.x, y + t.y, c))));
        // Every step reads enough margin around its target, so the rectangle is bit-exact.
        EXPECT_EQ(worst, 0) << t.x << "," << t.y;
    }
}

/// Largest channel difference between a rendered rectangle and the same area of a full render.
int worstDifference(const CImageDataInfo& part, const CImageDataInfo& full, const __XRectI& t) {
    int worst = 0;
    for (int64_t y = 0; y < t.height; ++y)
        for (int64_t x = 0; x < t.width; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(px(part.image(), x, y, c)) -
                                                 int(px(full.image(), x + t.x, y + t.y, c))));
    return worst;
}

TEST(RenderCore, RealStepsRectangleMatchesTheFullRender) {
    Scene scene;
    scene.param.sectionFlags = LumidermaParam::kAllSections;
    scene.param.skinMask.auto_ = false;
    setWideBox(scene.param.skinMask);
    scene.param.skinImperfect.amountRY = 70;
    scene.param.skinTone.brightness = 20;
    scene.param.skinTone.saturation = -30;
    CImageDataInfo full(200, 160, 3, 2);
    int steps = 0;
    ASSERT_TRUE(renderSkinFilter(full, scene.source, 0, 0, scene.param, SkinLumRange{0.2, 0.8},
                                 scene.autoValues, false, SKINMASKCOLOR_BLACK, XImageMask(), {}, nullptr,
                                 nullptr, scene.circles, nullptr, [&] { ++steps; }, {}, {}));
    EXPECT_EQ(steps, 3); // dark circles, red/yellow, smoothing and tone
    EXPECT_NE(px(full.image(), 30, 30, 2), px(scene.source.image(), 30, 30, 2));
    const __XRectI tiles[] = {{70, 55, 60, 50}, {0, 0, 50, 40}, {150, 120, 50, 40}};
    for (const __XRectI& t : tiles) {
        CImageDataInfo part(t.width, t.height, 3, 2);
        ASSERT_TRUE(renderSkinFilter(part, scene.source, static_cast<int32_t>(t.x), static_cast<int32_t>(t.y),
                                     scene.param, SkinLumRange{0.2, 0.8}, scene.autoValues, false,
                                     SKINMASKCOLOR_BLACK, XImageMask(), {}, nullptr, nullptr, scene.circles,
                                     nullptr, {}, {}, {}));
        // Tolerance: 2 of 65535. The steps' tiles fall on other pixels in a rectangle than in the whole
        // image, which can move a rounding by one.
        EXPECT_LE(worstDifference(part, full, t), 2) << t.x << "," << t.y;
    }
}

// Every image of a render takes memory that may hold anything: the pixels of an earlier image (kept
// buffers) or zeros (fresh pages). With every section on, the result is the same to the bit whatever that
// memory held, so no step reads a pixel it did not write.
TEST(RenderCore, ResultDoesNotDependOnWhatItsMemoryHeld) {
    Scene scene;
    const int64_t width = scene.source.width(), height = scene.source.height();
    LumidermaParam& p = scene.param;
    p.sectionFlags = LumidermaParam::kAllSections;
    p.skinMask.auto_ = false;
    setWideBox(p.skinMask);
    p.skinMask.feather = 40;
    p.skinMask.exclude_features = true;
    p.skinImperfect.amountRY = 70;
    p.skinTone.brightness = 20;
    p.skinTone.saturation = -30;
    p.skinTone.use_mask = true;
    const std::vector<XImageMask> features = {filledMask({40, 40, 30, 20}, 65535)};
    // A body smaller than the photo: the skin region's masks then grow into zeros around it.
    const XImageMask body = filledMask({10, 8, 150, 120}, 65535);
    std::vector<uint16_t> first;
    for (const int fill : {0x00, 0xFF, 0xA7}) {
        image_buffer_pool::fillTakenBuffers(fill);
        CImageDataInfo result(width, height, 3, 2);
        const bool rendered = renderSkinFilter(result, scene.source, 0, 0, p, SkinLumRange{0.2, 0.8},
                                               scene.autoValues, false, SKINMASKCOLOR_BLACK, body, features,
                                               nullptr, nullptr, scene.circles, nullptr, {}, {}, {});
        image_buffer_pool::fillTakenBuffers(-1);
        ASSERT_TRUE(rendered) << fill;
        std::vector<uint16_t> samples;
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    samples.push_back(px(result.image(), x, y, c));
        if (first.empty()) {
            first = std::move(samples);
            EXPECT_NE(px(result.image(), 30, 30, 2), px(scene.source.image(), 30, 30, 2));
            continue;
        }
        const auto differs = std::mismatch(first.begin(), first.end(), samples.begin());
        EXPECT_TRUE(differs.first == first.end())
            << "memory filled with " << fill << ": sample " << (differs.first - first.begin()) << " differs";
    }
}

// A caller told that the source and the body mask are read no more may let them go at once: the real
// steps' result stays the same, also where the caller lets the first step write over the source. Without
// a step before the smoothing, the smoothing reads the source itself: no call then.
TEST(RenderCore, SourceLetGoOnceReadNoMore) {
    Scene scene;
    scene.param.sectionFlags = LumidermaParam::kAllSections;
    scene.param.skinMask.auto_ = false;
    setWideBox(scene.param.skinMask);
    scene.param.skinImperfect.amountRY = 70;
    scene.param.skinTone.brightness = 20;
    scene.param.skinMask.restrict_to_body = true;
    scene.param.skinMask.exclude_features = true;
    const XImageMask body = filledMask({0, 0, 150, 160}, 65535);
    const std::vector<XImageMask> features{filledMask({80, 60, 30, 20}, 65535)};
    for (const bool before : {true, false})
        for (const bool writable : {false, true}) {
            if (!before)
                scene.param.skinImperfect.amountRY = scene.param.skinImperfect.eyebags = 0;
            CImageDataInfo kept(200, 160, 3, 2), released(200, 160, 3, 2);
            ASSERT_TRUE(renderSkinFilter(kept, scene.source, 0, 0, scene.param, SkinLumRange{0.2, 0.8},
                                         scene.autoValues, false, SKINMASKCOLOR_BLACK, body, features,
                                         nullptr, nullptr, scene.circles, nullptr, {}, {}, {}));
            CImageDataInfo own;
            own.copyFrom(scene.source);
            XImageMask ownBody = body;
            int calls = 0, bodyCalls = 0;
            ASSERT_TRUE(renderSkinFilter(
                released, own, 0, 0, scene.param, SkinLumRange{0.2, 0.8}, scene.autoValues, false,
                SKINMASKCOLOR_BLACK, ownBody, features, nullptr, nullptr, scene.circles, nullptr, {}, {}, {},
                defaultRenderSteps(),
                [&] {
                    ++calls;
                    own.reset();
                    ownBody = XImageMask();
                },
                nullptr, 0, writable,
                [&] {
                    // Read no more once the skin region is made: let go before the steps.
                    ++bodyCalls;
                    ownBody = XImageMask();
                }));
            EXPECT_EQ(calls, before ? 1 : 0);
            EXPECT_EQ(bodyCalls, 1);
            EXPECT_EQ(worstDifference(released, kept, {0, 0, 200, 160}), 0) << before << writable;
            // The body mask changes the result: a render that read it after its release would differ.
            CImageDataInfo unmasked(200, 160, 3, 2);
            ASSERT_TRUE(renderSkinFilter(unmasked, scene.source, 0, 0, scene.param, SkinLumRange{0.2, 0.8},
                                         scene.autoValues, false, SKINMASKCOLOR_BLACK, XImageMask(), features,
                                         nullptr, nullptr, scene.circles, nullptr, {}, {}, {}));
            EXPECT_GT(worstDifference(unmasked, kept, {0, 0, 200, 160}), 0) << before;
        }
}

// "Limit to bodies": a rectangle away from every body is left as it is; one on the body is retouched.
TEST(RenderCore, BodyLimitLeavesARectangleAwayFromTheBody) {
    Scene scene;
    scene.param.sectionFlags = LumidermaParam::kSkinMask | LumidermaParam::kSkinDetails;
    scene.param.skinMask.auto_ = false;
    setWideBox(scene.param.skinMask);
    scene.param.skinMask.restrict_to_body = true;
    scene.circles.clear();
    const XImageMask body = filledMask({0, 0, 60, 160}, 65535);
    const __XRectI rects[] = {{120, 20, 50, 50}, {5, 20, 50, 50}};
    for (const __XRectI& r : rects) {
        CImageDataInfo part(r.width, r.height, 3, 2);
        ASSERT_TRUE(renderSkinFilter(part, scene.source, static_cast<int32_t>(r.x), static_cast<int32_t>(r.y),
                                     scene.param, SkinLumRange{0.2, 0.8}, scene.autoValues, false,
                                     SKINMASKCOLOR_BLACK, body, {}, nullptr, nullptr, scene.circles, nullptr,
                                     {}, {}, {}, stubSteps()));
        const int worst = worstDifference(part, scene.source, r);
        if (r.x >= 60)
            EXPECT_EQ(worst, 0) << "away from the body";
        else
            EXPECT_GT(worst, 100) << "on the body";
    }
}

std::string gRenderLog;
void keepRenderLog(const char* line, size_t length) {
    gRenderLog.append(line, length);
}

/// The render's result and what it logged.
template <typename Run> std::pair<bool, std::string> renderLogged(Run run) {
    gRenderLog.clear();
    const XLogSink previous = setLogSink(&keepRenderLog);
    const bool ok = run();
    setLogSink(previous);
    return {ok, gRenderLog};
}

// A cancelled render is not an error and says nothing; a failing one names the render and the
// reason in one line where it fails.
TEST(RenderCore, CancelAndMissingStepsLeaveTheDestinationUntouched) {
    Scene scene;
    CImageDataInfo dest = marked(60, 50);
    auto [ok, log] = renderLogged([&] { return scene.render(dest, 70, 55, [] { return true; }); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.find("[ERR]"), std::string::npos) << log;
    EXPECT_TRUE(allMarked(dest));
    // Cancel asked only inside the smoothing step.
    int asks = 0;
    std::tie(ok, log) = renderLogged([&] { return scene.render(dest, 70, 55, [&] { return ++asks > 2; }); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.find("[ERR]"), std::string::npos) << log;
    EXPECT_TRUE(allMarked(dest));
    // A build without the smoothing step refuses the render instead of returning unwritten pixels.
    std::tie(ok, log) = renderLogged([&] { return scene.render(dest, 70, 55, {}, RenderSteps{}); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("skin render: skin smoothing and tone are not available"), std::string::npos) << log;
    EXPECT_TRUE(allMarked(dest));
    // A step that fails.
    RenderSteps failing;
    failing.smoothTone = [](auto&&...) { return false; };
    std::tie(ok, log) = renderLogged([&] { return scene.render(dest, 70, 55, {}, failing); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("skin render: skin smoothing and tone failed"), std::string::npos) << log;
    // A destination reaching outside the source.
    CImageDataInfo wide = marked(scene.source.width(), 10);
    std::tie(ok, log) = renderLogged([&] { return scene.render(wide, 1, 0); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("skin render: the destination reaches outside the source"), std::string::npos) << log;
    EXPECT_TRUE(allMarked(wide));
}

TEST(RenderCore, DarkCirclesAloneWithoutSkinRegionStillWriteEveryPixel) {
    Scene scene;
    scene.param.skinDetails.smooth_amount = 0;
    scene.autoValues.lcd_ll = 99, scene.autoValues.lcd_lh = 100; // a box nothing falls in
    CImageDataInfo dest = marked(60, 50);
    ASSERT_TRUE(scene.render(dest, 70, 55, {}, RenderSteps{}));
    for (int64_t y = 0; y < 50; ++y)
        for (int64_t x = 0; x < 60; ++x)
            ASSERT_EQ(px(dest.image(), x, y, 2), px(scene.source.image(), x + 70, y + 55, 2));
}

TEST(RenderCore, MaskDisplayOfAKnownRecord) {
    Scene scene;
    scene.param.sectionFlags = LumidermaParam::kSkinMask;
    scene.param.skinMask.auto_ = false;
    setWideBox(scene.param.skinMask);
    scene.param.skinMask.tolerance = 0;
    CImageDataInfo dest = marked(60, 40);
    ASSERT_TRUE(scene.render(dest, 140, 100, {}, RenderSteps{}, nullptr, true));
    uint16_t green[4];
    skinMaskColorPixel(SKINMASKCOLOR_GREEN, green);
    // Skin shows the source; the blue strip (x >= 180) shows the mask colour.
    EXPECT_EQ(px(dest.image(), 10, 10, 2), px(scene.source.image(), 150, 110, 2));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(px(dest.image(), 50, 10, c), green[c]);

    // With a selection, pixels outside it show the colour in full.
    CSelectedRegion selection;
    selection.Create(140, 100, 20, 40, 65535);
    ASSERT_TRUE(scene.render(dest, 140, 100, {}, RenderSteps{}, &selection, true));
    EXPECT_EQ(px(dest.image(), 10, 10, 2), px(scene.source.image(), 150, 110, 2));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(px(dest.image(), 30, 10, c), green[c]);
}

TEST(RenderCore, FillSkinMaskBlendsAndRefusesBadArguments) {
    const CImageDataInfo src = makeBGR16(20, 10, [](int64_t, int64_t) { return RGB16{60000, 30000, 10000}; });
    CImageDataInfo dest(10, 10, 3, 2);
    XImageMask mask = filledMask({5, 0, 10, 10}, 32768);
    reinterpret_cast<uint16_t*>(mask.image().pixelAddress(0, 0))[0] = 65535;
    reinterpret_cast<uint16_t*>(mask.image().pixelAddress(0, 0))[1] = 0;
    ASSERT_TRUE(fillSkinMask(src.image(), dest.image(), {5, 0}, mask, SKINMASKCOLOR_WHITE, true, {}));
    EXPECT_EQ(px(dest.image(), 0, 0, 2), 60000);
    EXPECT_EQ(px(dest.image(), 1, 0, 2), 65535);
    EXPECT_EQ(px(dest.image(), 2, 0, 2), (60000ull * 32768 + 65535ull * 32767 + 32767) / 65535);
    // Reversed: the skin takes the colour.
    ASSERT_TRUE(fillSkinMask(src.image(), dest.image(), {5, 0}, mask, SKINMASKCOLOR_BLACK, false, {}));
    EXPECT_EQ(px(dest.image(), 0, 0, 2), 0);
    EXPECT_EQ(px(dest.image(), 1, 0, 2), 60000);
    EXPECT_FALSE(fillSkinMask(src.image(), dest.image(), {11, 0}, mask, SKINMASKCOLOR_BLACK, true, {}));
    EXPECT_FALSE(fillSkinMask(src.image(), dest.image(), {-1, 0}, mask, SKINMASKCOLOR_BLACK, true, {}));
    EXPECT_FALSE(
        fillSkinMask(src.image(), dest.image(), {0, 0}, XImageMask(), SKINMASKCOLOR_BLACK, true, {}));
}

TEST(RenderCore, OutputMaskCoversTheWholeImage) {
    const CImageDataInfo src = portrait();
    SkinMaskParams params;
    setWideBox(params);
    params.feather = 0;
    RefineMasks refine;
    refine.erase.Create(10, 10, 20, 20, 65535);
    CSelectedRegion region;
    ASSERT_TRUE(buildOutputMaskRegion(region, src, params, SkinDetailsParams(), XImageMask(), refine, {}));
    EXPECT_EQ(region.rect(), (__XRectI{0, 0, 200, 160}));
    EXPECT_GT(maskAt(region.placedMask(), 50, 120), 60000); // skin
    EXPECT_EQ(maskAt(region.placedMask(), 15, 15), 0);      // erased
    EXPECT_EQ(maskAt(region.placedMask(), 190, 50), 0);     // blue
}

TEST(RenderCore, SelectionLimitsTheResultAndTheEntryUsesTheContext) {
    Scene scene;
    CImageDataInfo full(200, 160, 3, 2);
    ASSERT_TRUE(scene.render(full, 0, 0));
    // A selection over the left half of the rectangle: the right half keeps what the destination held.
    CSelectedRegion selection;
    selection.Create(70, 55, 30, 50, 65535);
    CImageDataInfo dest = marked(60, 50);
    ASSERT_TRUE(scene.render(dest, 70, 55, {}, stubSteps(), &selection));
    EXPECT_EQ(px(dest.image(), 10, 20, 2), px(full.image(), 80, 75, 2));
    EXPECT_EQ(px(dest.image(), 45, 20, 2), 9);

    // The entry: the context's cancel test stops the render; an unusable refine region is ignored.
    SkinRenderContext context;
    context.cancel = [] { return true; };
    RefineMasks refine; // both regions empty
    CImageDataInfo untouched = marked(60, 50);
    EXPECT_FALSE(applySkinFilter(context, untouched, scene.source, 1.0, 70, 55, scene.param, scene.autoValues,
                                 false, XImageMask(), nullptr, refine, {}, scene.circles, {}, {},
                                 stubSteps()));
    EXPECT_TRUE(allMarked(untouched));
    context.cancel = nullptr;
    ASSERT_TRUE(applySkinFilter(context, untouched, scene.source, 1.0, 70, 55, scene.param, scene.autoValues,
                                false, XImageMask(), nullptr, refine, {}, scene.circles, {}, {},
                                stubSteps()));
    EXPECT_EQ(px(untouched.image(), 20, 22, 2), px(full.image(), 90, 77, 2));
}

// The tone region is the skin region blurred over a tenth of the photo; with "exclude facial features"
// on, the features are cut out of it again (the add brush still wins there), so no tone reaches them.
TEST(RenderCore, ToneRegionKeepsOutTheFeatures) {
    Scene scene;
    scene.param.sectionFlags = LumidermaParam::kSkinMask | LumidermaParam::kSkinTone;
    scene.param.skinMask = SkinMaskParams();
    setWideBox(scene.param.skinMask);
    scene.param.skinTone.brightness = 20;
    scene.circles.clear();
    const std::vector<XImageMask> features = {filledMask({40, 40, 30, 20}, 65535),
                                              filledMask({100, 40, 30, 20}, 65535)};
    CSelectedRegion add = CSelectedRegion::FromMask(filledMask({100, 40, 10, 20}, 65535), false);
    struct Case {
        bool exclude;
        int64_t x, y;
        bool toned;
        bool brush = true;
    } cases[] = {
        {true, 55, 50, false},         // inside a feature
        {true, 125, 50, false},        // inside the other feature, beside the add brush
        {true, 104, 50, true},         // the add brush over a feature
        {true, 85, 50, true},          // skin between the features
        {false, 55, 50, true},         // features not excluded
        {true, 104, 50, false, false}, // without the brush: the feature is cut out
        {true, 55, 50, false, false},  {true, 85, 50, true, false}, {false, 104, 50, true, false},
    };
    for (const Case& c : cases) {
        scene.param.skinMask.exclude_features = c.exclude;
        RowSpanMask tone;
        RenderSteps steps;
        steps.smoothTone = [&](const XImageInfo& in, const XImageInfo& out, const __XTValue2DI& at,
                               const SkinDetailsParams&, double, const SkinToneParams&, const SkinLumRange&,
                               const RowSpanMask&, const RowSpanMask& toneMask, const RenderProgress&,
                               const RenderCancel&, SR2::BandCache*) {
            tone = toneMask;
            return in.copyRectTo({at.x, at.y, out.width(), out.height()}, out, {0, 0});
        };
        CImageDataInfo dest(200, 160, 3, 2);
        ASSERT_TRUE(renderSkinFilter(dest, scene.source, 0, 0, scene.param, SkinLumRange{0.2, 0.8},
                                     scene.autoValues, false, SKINMASKCOLOR_BLACK, XImageMask(), features,
                                     c.brush ? &add : nullptr, nullptr, {}, nullptr, {}, {}, {}, steps));
        ASSERT_FALSE(tone.isEmpty());
        if (c.toned)
            EXPECT_GT(maskAt(tone, c.x, c.y), 20000) << c.exclude << " " << c.x;
        else
            EXPECT_EQ(maskAt(tone, c.x, c.y), 0) << c.x;
    }
}

// The view's cache: a render through it equals a render without it, bit for bit, and an entry is made
// again exactly when a setting that the regions, the steps before the smoothing or the smoothing's bands
// read has changed; the smoothing and tone values alone only run the composite again. Over the whole
// image (the smoothing then works over the red/yellow step's own image) and over a rectangle.
TEST(RenderCore, ViewCacheMakesAgainOnlyWhatAChangedSettingReads) {
    Scene scene;
    LumidermaParam base;
    base.sectionFlags = LumidermaParam::kAllSections;
    base.skinMask.auto_ = false;
    setWideBox(base.skinMask);
    base.skinImperfect.amountRY = 70;
    base.skinImperfect.eyebags = 80;
    base.skinDetails.smooth_amount = 60;
    base.skinDetails.portrait_size = 100; // the largest band is filtered reduced and enlarged
    base.skinTone.brightness = 20;
    const std::vector<XImageMask> features = {filledMask({40, 40, 30, 20}, 65535)};
    const XImageMask body = filledMask({10, 10, 170, 140}, 65535);
    struct Inputs {
        RefineMasks refine;
        uint64_t stamp = 7;
        __XRectI rect;
    };
    Inputs baseInputs;
    baseInputs.refine.add = CSelectedRegion::FromMask(filledMask({100, 40, 10, 20}, 65535), false);

    SkinRenderCache cache;
    const auto render = [&](const LumidermaParam& param, const Inputs& in, bool cached) {
        SkinRenderContext context;
        context.cache = cached ? &cache : nullptr;
        context.cacheStamp = in.stamp;
        CImageDataInfo dest(in.rect.width, in.rect.height, 3, 2);
        EXPECT_TRUE(applySkinFilter(context, dest, scene.source, 1.0, static_cast<int32_t>(in.rect.x),
                                    static_cast<int32_t>(in.rect.y), param, scene.autoValues, false, body,
                                    nullptr, in.refine, features, scene.circles, {}, {}));
        return dest;
    };
    const auto identical = [](const CImageDataInfo& a, const CImageDataInfo& b) {
        return worstDifference(a, b, {0, 0, a.width(), a.height()}) == 0;
    };

    struct Case {
        const char* name;
        std::function<void(LumidermaParam&, Inputs&)> change;
        bool madeAgain;
    } cases[] = {
        {"smoothing amount", [](LumidermaParam& p, Inputs&) { p.skinDetails.smooth_amount = 35; }, false},
        {"fine, medium, coarse, balance",
         [](LumidermaParam& p, Inputs&) {
             p.skinDetails.smooth_fine = 40, p.skinDetails.smooth_medium = -20;
             p.skinDetails.smooth_coarse = 70, p.skinDetails.smooth_balance = -30;
         },
         false},
        {"tone values",
         [](LumidermaParam& p, Inputs&) {
             p.skinTone.brightness = -40, p.skinTone.hue = 15, p.skinTone.shadow = 30;
         },
         false},
        {"portrait size", [](LumidermaParam& p, Inputs&) { p.skinDetails.portrait_size = 60; }, true},
        {"skin colour range", [](LumidermaParam& p, Inputs&) { p.skinMask.lcd_lh = 70; }, true},
        {"feather", [](LumidermaParam& p, Inputs&) { p.skinMask.feather = 20; }, true},
        {"exclude features", [](LumidermaParam& p, Inputs&) { p.skinMask.exclude_features = false; }, true},
        {"eye bags", [](LumidermaParam& p, Inputs&) { p.skinImperfect.eyebags = 30; }, true},
        {"redness", [](LumidermaParam& p, Inputs&) { p.skinImperfect.redness = 40; }, true},
        {"tone through the mask", [](LumidermaParam& p, Inputs&) { p.skinTone.use_mask = false; }, true},
        {"tone section off", [](LumidermaParam& p, Inputs&) { p.sectionFlags &= ~LumidermaParam::kSkinTone; },
         true},
        {"skin-mask section off",
         [](LumidermaParam& p, Inputs&) { p.sectionFlags &= ~LumidermaParam::kSkinMask; }, true},
        {"owner's stamp", [](LumidermaParam&, Inputs& in) { ++in.stamp; }, true},
        {"add brush replaced",
         [](LumidermaParam&, Inputs& in) {
             in.refine.add = CSelectedRegion::FromMask(filledMask({100, 40, 10, 20}, 65535), false);
         },
         true},
        {"another rectangle", [](LumidermaParam&, Inputs& in) { in.rect.width -= 10; }, true},
    };
    for (const __XRectI& rect : {__XRectI{0, 0, 200, 160}, __XRectI{70, 55, 60, 50}}) {
        baseInputs.rect = rect;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (rect.x == 0 ? " (whole image)" : " (rectangle)"));
            const CImageDataInfo before = render(base, baseInputs, true);
            EXPECT_TRUE(identical(before, render(base, baseInputs, false)));
            const uint64_t regions = cache.regionBuilds(), bands = cache.bandBuilds();
            LumidermaParam param = base;
            Inputs inputs = baseInputs;
            c.change(param, inputs);
            const CImageDataInfo after = render(param, inputs, true);
            EXPECT_EQ(cache.regionBuilds() - regions, c.madeAgain ? 1u : 0u);
            EXPECT_EQ(cache.bandBuilds() > bands, c.madeAgain);
            EXPECT_TRUE(identical(after, render(param, inputs, false)));
            if (!c.madeAgain) {
                EXPECT_FALSE(identical(after, before)); // the composite ran again with the new values
            }
        }
    }
}
