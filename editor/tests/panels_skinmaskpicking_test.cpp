// Colour picking on a known picture: set, expand and exclude change the skin-colour box as the panel's
// rules say, hovering only previews, and a pick records one history step with its mode's text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/history/EditorSession.h"
#include "editor/panels/SkinMaskPicking.h"
#include "editor/tests/editor_test_support.h"
#include "foundation/data/IPDataTable.h"
#include "retouch/skin/LcdColor.h"

namespace {

const uint16_t* decodeTable() {
    return dataPackCurve16(IPDataSlot::workingToLinear);
}

/// The 16-bit encoded value whose decoded (linear) value is nearest `linear`.
uint16_t encodeLinear(double linear) {
    const uint16_t* t = decodeTable();
    int best = 0;
    for (int i = 1; i < 65536; ++i)
        if (std::fabs(t[i] / 65535.0 - linear) < std::fabs(t[best] / 65535.0 - linear))
            best = i;
    return static_cast<uint16_t>(best);
}

/// Linear RGB of a Lab colour in the working space (D50).
void linearOfLab(double L, double a, double b, double rgb[3]) {
    auto finv = [](double f) {
        return f * f * f > 0.008856451679035631 ? f * f * f : (116 * f - 16) / 903.2962962962963;
    };
    const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    const double X = finv(fx) * 0.9641851186752319, Y = finv(fy), Z = finv(fz) * 0.8251373767852783;
    // Inverse of the working space's matrix (its third row is Z = 0.8251 B).
    const double B = Z / 0.8251373767852783;
    const double m00 = 0.7976404428482056, m01 = 0.1351940631866455, m10 = 0.2880277633666992,
                 m11 = 0.7118865847587585;
    const double x = X - 0.03135059401392937 * B, y = Y - 0.00008565736061427742 * B;
    const double det = m00 * m11 - m01 * m10;
    rgb[0] = (x * m11 - m01 * y) / det;
    rgb[1] = (m00 * y - m10 * x) / det;
    rgb[2] = B;
}

/// A 30 x 10 picture of three 10 x 10 patches: neutral L* 50, skin L* 70 a* 15 b* 20, dark L* 15.
CImageDataInfo knownPicture() {
    CImageDataInfo image(30, 10, 3, 2);
    const double labs[3][3] = {{50, 0, 0}, {70, 15, 20}, {15, 0, 0}};
    for (int patch = 0; patch < 3; ++patch) {
        double rgb[3];
        linearOfLab(labs[patch][0], labs[patch][1], labs[patch][2], rgb);
        const uint16_t bgr[3] = {encodeLinear(rgb[2]), encodeLinear(rgb[1]), encodeLinear(rgb[0])};
        for (int y = 0; y < 10; ++y)
            for (int x = patch * 10; x < patch * 10 + 10; ++x)
                std::memcpy(image.image().pixelAddress(x, y), bgr, sizeof bgr);
    }
    return image;
}

struct PickHost : ISkinMaskHost {
    CEditorSession session;
    std::vector<int> modes;
    int renders = 0;
    bool previewed = false;
    SkinColorBox preview{};
    void OnParamChanged(int operation, const char16_t* text) override {
        session.OnParamChanged(operation, text);
    }
    void SetPickerMode(int32_t mode) override { modes.push_back(mode); }
    const uint16_t* DecodeTable() override { return decodeTable(); }
    void RequestRender() override { ++renders; }
    void RefreshNavigator(const SkinMaskParams* mask) override {
        previewed = mask != nullptr;
        if (mask)
            preview = BoxOf(*mask);
    }
};

COLORPICK_DATA sampleAt(const CImageDataInfo& image, int x, int y, int mode, int effective) {
    COLORPICK_DATA data;
    EXPECT_TRUE(SampleImageColors(image, x, y, 2, nullptr, data));
    data.mode = mode;
    data.effectiveMode = effective;
    return data;
}

void expectBox(const SkinColorBox& got, const SkinColorBox& want, const char* what) {
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(got[i], want[i], 0.02) << what << " value " << i;
}

constexpr double kSkinC = (15.0 - 20.0) * 0.7071067811865476; // c and d of the skin patch
constexpr double kSkinD = (15.0 + 20.0) * 0.7071067811865476;

} // namespace

TEST(SkinMaskPicking, ModesOnAKnownPicture) {
    edtest::loadTexts();
    ASSERT_NE(decodeTable(), nullptr) << "the data pack beside the tests";
    const CImageDataInfo picture = knownPicture();
    struct Pick {
        int x, y;
    };
    struct Case {
        const char* name;
        int configured;         // the tools' mode
        int effective;          // with a held key
        std::vector<Pick> drag; // 103 at each point, then 104
        SkinColorBox box;       // the record's box afterwards
        const char16_t* text;   // the history text, null for no step
        bool switchesToExpand;
    };
    const SkinColorBox defaults = {20, 90, -10, 10, 5, 45};
    const Case cases[] = {
        {"set on neutral grey", 0, 0, {{5, 5}}, {46, 54, -1, 1, -1, 1}, u"Set", true},
        // A dark sample below the base: the low ends move to it, the high ends keep within the widths.
        {"expand with a dark grey", 1, 1, {{25, 5}}, {11, 86, -10, 10, -1, 45}, u"Expand", false},
        // The skin sample widened by the tolerance (30: L by 9, c and d by 3) overlaps on every axis; the
        // lightness centres lie farthest apart, so L is cut from above down to the sample's low end.
        {"exclude skin", 2, 2, {{15, 5}}, {20, 57, -10, 10, 5, 45}, u"Exclude", false},
        {"exclude a sample outside on one axis changes nothing", 2, 2, {{5, 5}}, defaults, nullptr, false},
        {"Alt while set: exclude, then expand", 0, 2, {{15, 5}}, {20, 57, -10, 10, 5, 45}, u"Exclude", true},
        // Each drag step combines the box saved at the start with the samples under the pointer: the dark
        // step does not stay in the box.
        {"drag does not accumulate", 1, 1, {{25, 5}, {5, 5}}, {20, 90, -10, 10, -1, 45}, u"Expand", false},
        {"expand inside the box changes nothing", 1, 1, {{15, 5}}, defaults, nullptr, false},
    };
    for (const Case& c : cases) {
        PickHost host;
        host.session.OnImageOpened();
        CSkinMaskRoad road(&host.session.Params(), &host);
        road.OnColorPickerCommand(1009 + c.configured);
        host.modes.clear();
        for (const Pick& p : c.drag) {
            const COLORPICK_DATA data = sampleAt(picture, p.x, p.y, c.configured, c.effective);
            road.OnToolNotify(103, &data);
            EXPECT_TRUE(road.IsActive()) << c.name;
        }
        COLORPICK_DATA finished;
        finished.mode = c.configured;
        finished.effectiveMode = c.effective;
        road.OnToolNotify(104, &finished);
        EXPECT_FALSE(road.IsActive()) << c.name;
        expectBox(BoxOf(host.session.Params().skinMask), c.box, c.name);
        const CHistory& h = host.session.History();
        ASSERT_EQ(h.GetCount(), c.text ? 2u : 1u) << c.name;
        if (c.text) {
            EXPECT_EQ(h.GetAt(1)->operation, OP_UPDATE_SKIN_COLOR) << c.name;
            EXPECT_EQ(h.GetAt(1)->text, c.text) << c.name;
            EXPECT_FALSE(host.session.Params().skinMask.auto_) << c.name;
            expectBox(road.ShownBox(), c.box, c.name);
        }
        EXPECT_EQ(host.modes == std::vector<int>{1}, c.switchesToExpand) << c.name;
        EXPECT_EQ(road.SelectedPickerButton(), c.switchesToExpand ? 1010 : 1009 + c.configured) << c.name;
    }
}

TEST(SkinMaskPicking, HoverPreviewsWithoutTouchingTheRecord) {
    edtest::loadTexts();
    const CImageDataInfo picture = knownPicture();
    PickHost host;
    host.session.OnImageOpened();
    CSkinMaskRoad road(&host.session.Params(), &host);
    road.ToggleColorPicker();
    const COLORPICK_DATA data = sampleAt(picture, 5, 5, 0, 0);
    road.OnToolNotify(102, &data);
    EXPECT_TRUE(host.previewed);
    expectBox(host.preview, {46, 54, -1, 1, -1, 1}, "preview");
    EXPECT_TRUE(road.SampleShown());
    expectBox(road.SampleBox(), {46, 54, -1, 1, -1, 1}, "markers");
    EXPECT_TRUE(BoxOf(host.session.Params().skinMask) == (SkinColorBox{20, 90, -10, 10, 5, 45}));
    EXPECT_EQ(host.session.History().GetCount(), 1u);
    EXPECT_EQ(host.renders, 0);
    road.OnToolNotify(105, nullptr);
    EXPECT_FALSE(road.SampleShown());
    EXPECT_FALSE(host.previewed);
}

TEST(SkinMaskPicking, DarkSamplesAreClampedOrRejected) {
    // Samples given linear (as under a RAW exposure record): L* 3 gives L -1..7, clamped to 5..13; below
    // L* 1 the sample's high end is under 5 and the pick is thrown away.
    struct Case {
        double L;
        bool rejected;
        SkinColorBox box;
    };
    const Case cases[] = {
        {3, false, {5, 13, -1, 1, -1, 1}}, {0.5, true, {}}, {50, false, {46, 54, -1, 1, -1, 1}}};
    for (const Case& c : cases) {
        double rgb[3];
        linearOfLab(c.L, 0, 0, rgb);
        COLORPICK_DATA data;
        data.count = 1;
        std::copy(rgb, rgb + 3, data.raw[0]);
        const SkinColorBox sample = PickSampleBox(data, true, nullptr);
        EXPECT_EQ(IsPickRejected(sample), c.rejected) << c.L;
        if (!c.rejected)
            expectBox(ClampPickedBox(PickCandidateBox(0, {}, sample, 30)), c.box, "clamped");
    }
    COLORPICK_DATA none;
    EXPECT_TRUE(IsPickRejected(PickSampleBox(none, false, nullptr)))
        << "no samples: the zero box is rejected";
}

TEST(SkinMaskPicking, SamplingClipsToThePictureAndTheMask) {
    const CImageDataInfo picture = knownPicture();
    COLORPICK_DATA data;
    ASSERT_TRUE(SampleImageColors(picture, 0, 0, 2, nullptr, data));
    EXPECT_EQ(data.count, 9) << "3 x 3 inside the corner";
    ASSERT_TRUE(SampleImageColors(picture, 0, 0, 0, nullptr, data));
    EXPECT_EQ(data.count, 1);
    ASSERT_TRUE(SampleImageColors(picture, 15, 5, 9, nullptr, data));
    EXPECT_EQ(data.count, 110) << "radius limited to 5, 11 x 10 inside";
    CImageDataInfo mask(30, 10, 1, 1); // all 0: nothing inside the mask
    std::memset(mask.image().pixels(), 0, static_cast<size_t>(mask.stride()) * 10);
    ASSERT_TRUE(SampleImageColors(picture, 5, 5, 2, &mask, data));
    EXPECT_EQ(data.count, 0);
    EXPECT_FALSE(SampleImageColors(picture, 30, 5, 2, nullptr, data));
    EXPECT_FALSE(SampleImageColors(CImageDataInfo(), 0, 0, 2, nullptr, data));
}

TEST(SkinMaskPicking, SelectorDragsAndAutomaticBox) {
    edtest::loadTexts();
    PickHost host;
    host.session.OnImageOpened();
    CSkinMaskRoad road(&host.session.Params(), &host);
    // Back to its starting range: nothing recorded.
    road.OnColorDragBegin();
    road.OnColorDrag(SELECTOR_LIGHTNESS_STRIP, 30, 80);
    road.OnColorDrag(SELECTOR_LIGHTNESS_STRIP, 20, 90);
    road.OnColorDragEnd();
    EXPECT_EQ(host.session.History().GetCount(), 1u);
    road.OnColorDragBegin();
    road.OnColorDrag(SELECTOR_CHROMA_PLANE, -5, 5, 10, 30);
    road.OnColorDragEnd();
    ASSERT_EQ(host.session.History().GetCount(), 2u);
    EXPECT_EQ(host.session.History().GetAt(1)->text, u"Custom");
    EXPECT_FALSE(host.session.Params().skinMask.auto_);
    // Auto again: the automatic box (the defaults here) comes back with one step; again: nothing.
    road.OnSkinColorMode(1005);
    road.OnSkinColorMode(1005);
    ASSERT_EQ(host.session.History().GetCount(), 3u);
    EXPECT_EQ(host.session.History().GetAt(2)->text, u"Auto");
    EXPECT_TRUE(BoxOf(host.session.Params().skinMask) == (SkinColorBox{20, 90, -10, 10, 5, 45}));
    road.OnSkinColorMode(1006);
    EXPECT_FALSE(host.session.Params().skinMask.auto_);
    EXPECT_EQ(host.session.History().GetCount(), 3u) << "custom never records";
    road.OnCheckBox(1012, false);
    EXPECT_FALSE(host.session.Params().skinMask.restrict_to_body);
    EXPECT_EQ(host.session.History().GetAt(3)->operation, 9);
    EXPECT_EQ(host.session.History().GetAt(3)->text, u"No");
}
