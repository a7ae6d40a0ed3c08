/*
 * Checks the skin colour mask from single values up to whole regions: parameter scaling,
 * membership on one axis, the masked image, the body limit, include and exclude edits, and the
 * colour picker's box. Small synthetic 16-bit images and placed masks go in, and results are read
 * back in image coordinates. Some tests pin hand-worked numbers; others rebuild the expected mask
 * sample by sample from simpler calls and compare it with the combined, in-place or banded path.
 * Boxes are derived from the test pixel's own L, C, D, so the expectations do not depend on where
 * that colour lies on those axes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/data/IPDataTable.h"
#include "image/model/XImage.h"
#include "image/model/XPixelFormat.h"
#include "image/operators/XImageBands.h"
#include "retouch/mask/MaskHelpers.h"
#include "retouch/skin/SkinColorMask.h"

namespace {

// The tests pass these tables to lcdOfPixel and lcdSkinMaskValue themselves, so a pixel's expected
// L, C, D and the box built round them come from the same set.
const skincolor::LabTables& tables() {
    return skincolor::processLabTables();
}

// Members are in r, g, b order for brace initialisation, while image rows store b, g, r; pictureOf
// does the swap.
struct Pixel {
    uint16_t r, g, b;
};

// A BGR16 image filled by a function of (x, y).
template <typename F> XImage pictureOf(int64_t w, int64_t h, F colour) {
    XImage img({w, h}, XPixelFormats::BGR16);
    for (int64_t y = 0; y < h; ++y) {
        // The address is taken afresh for each row, so nothing is assumed about padding between
        // rows; within a row the samples are three packed 16-bit values per pixel.
        auto* row = reinterpret_cast<uint16_t*>(img.pixelAddress(0, y));
        for (int64_t x = 0; x < w; ++x) {
            const Pixel p = colour(x, y);
            row[3 * x] = p.b;
            row[3 * x + 1] = p.g;
            row[3 * x + 2] = p.r;
        }
    }
    return img;
}

// Reads a sample by image position, subtracting the mask's origin. There is no bounds check: the
// caller must stay inside m.rect() and must not pass an empty mask, which is why several tests
// assert non-emptiness or test both rectangles first.
uint16_t at(const XImageMask& m, int64_t x, int64_t y) {
    const __XTValue2DI o = m.origin();
    return reinterpret_cast<const uint16_t*>(m.image().pixelAddress(0, y - o.y))[x - o.x];
}

// Here x and y are the placement in the image and may be negative or lie past its edge; the
// samples themselves start at 0, 0.
XImageMask filled16(int64_t x, int64_t y, int64_t w, int64_t h, uint16_t v) {
    return XImageMask(makeFilledImage16({w, h}, v), __XTValue2DI{x, y});
}

// A wide box centred on the pixel's own L, C, D, with ramps of 500 on every bound.
LcdSkinMaskParams boxAround(const Pixel& p) {
    // The fields are set directly instead of through fromParams, so every bound is an exact
    // integer distance from the pixel with no rounding in between. Each outer bound must stay
    // exactly one ramp width (500) from its inner bound, so a test that moves one has to move the
    // other as well.
    int64_t L, C, D;
    lcdOfPixel(p.r, p.g, p.b, tables(), L, C, D);
    LcdSkinMaskParams m;
    m.Llow = L - 2000, m.Lhigh = L + 2000, m.Clow = C - 1000, m.Chigh = C + 1000, m.Dlow = D - 1000,
    m.Dhigh = D + 1000;
    m.tLlow = m.tLhigh = m.tClow = m.tChigh = m.tDlow = m.tDhigh = 500;
    m.LlowOuter = m.Llow - 500, m.LhighOuter = m.Lhigh + 500;
    m.ClowOuter = m.Clow - 500, m.ChighOuter = m.Chigh + 500;
    m.DlowOuter = m.Dlow - 500, m.DhighOuter = m.Dhigh + 500;
    m.opacity16 = 65535;
    return m;
}

// A skin-mask section whose box holds the pixel well inside.
SkinMaskParams sectionAround(const Pixel& p) {
    // Turns the integer L, C, D back into the units of the parameters: 655.35 steps per unit of L,
    // 163.835 per unit of C and D. The margins of 10 and 5 units are thousands and hundreds of
    // steps wide, so rounding in fromParams cannot push the pixel out of the box. Tolerance,
    // opacity and restrict_to_body keep their defaults, and the body tests rely on that last
    // default being on.
    int64_t L, C, D;
    lcdOfPixel(p.r, p.g, p.b, tables(), L, C, D);
    SkinMaskParams s;
    s.lcd_ll = L / 655.35 - 10, s.lcd_lh = L / 655.35 + 10;
    s.lcd_cl = C / 163.835 - 5, s.lcd_ch = C / 163.835 + 5;
    s.lcd_dl = D / 163.835 - 5, s.lcd_dh = D / 163.835 + 5;
    return s;
}

const Pixel kSkinPixel{50000, 38000, 30000};

} // namespace

// Pins the conversion to integers. L is multiplied by 655.35 and C and D by 163.835, then rounded:
// -10 on C gives -1638.35, so -1638, and 45 on D gives 7372.575, so 7373. The ramps are 9 units on
// L (5898.15, so 5898) and 3 on C (491.505, so 492). Outer bounds are made from the rounded
// values, so they differ from the inner ones by exactly the ramp.
TEST(SkinColorMask, ParamsOnTheIntegerScales) {
    const LcdSkinMaskParams m = LcdSkinMaskParams::fromParams(SkinMaskParams{});
    EXPECT_EQ(m.Llow, 13107);
    EXPECT_EQ(m.Lhigh, 58982); // 58981.5 rounds away from zero
    EXPECT_EQ(m.Clow, -1638);
    EXPECT_EQ(m.Chigh, 1638);
    EXPECT_EQ(m.Dlow, 819);
    EXPECT_EQ(m.Dhigh, 7373);
    EXPECT_EQ(m.tLlow, 5898);
    EXPECT_EQ(m.tChigh, 492);
    EXPECT_EQ(m.LlowOuter, 13107 - 5898);
    EXPECT_EQ(m.DhighOuter, 7373 + 492);
    EXPECT_EQ(m.opacity16, 65535);
    SkinMaskParams s;
    // Opacity is truncated while the bounds are rounded, so the two conversions must not be merged
    // into one helper.
    s.opacity = 33;
    s.tolerance = 0;
    const LcdSkinMaskParams n = LcdSkinMaskParams::fromParams(s);
    EXPECT_EQ(n.opacity16, 21626); // 33 * 65535 / 100, truncated
    EXPECT_EQ(n.tLlow, 0);
    EXPECT_EQ(n.LlowOuter, n.Llow);
}

// On a ramp the value is the distance from the outer bound times 65535 over the ramp width,
// truncated. At 901 that is 1 * 65535 / 100 = 655, at 950 it is 32767 and at 999 it is 64879. The
// falling side mirrors it: 2001 is 99 away from 2100 and gives 64879 too.
TEST(SkinColorMask, AxisMembership) {
    struct Case {
        int64_t v, want;
    };
    // Inner 1000 .. 2000, outer 900 .. 2100, ramps 100.
    for (Case c : std::vector<Case>{{899, 0},
                                    {900, 0},
                                    {901, 655},
                                    {950, 32767},
                                    {999, 64879},
                                    {1000, 65535},
                                    {1500, 65535},
                                    {2000, 65535},
                                    {2001, 64879},
                                    {2100, 0},
                                    {2101, 0}}) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(lcdAxisMembership(c.v, 1000, 2000, 900, 2100, 100, 100), c.want);
    }
    // Tolerance 0: no ramp zone, so no division by zero and a hard edge.
    EXPECT_EQ(lcdAxisMembership(999, 1000, 2000, 1000, 2000, 0, 0), 0);
    // With no ramp, 1000 is the inner and the outer bound at once. The inner bound has to win
    // here, although a value on an outer bound gives 0 when there is a ramp.
    EXPECT_EQ(lcdAxisMembership(1000, 1000, 2000, 1000, 2000, 0, 0), 65535);
    EXPECT_EQ(lcdAxisMembership(2001, 1000, 2000, 1000, 2000, 0, 0), 0);
}

// A pixel exactly on an inner bound is fully skin; one step outside the ramp starts; on an outer bound it is
// 0.
TEST(SkinColorMask, MembershipAtTheBoundsOfTheBox) {
    // All the expectations below are computed through the tables, so the test stops here if they
    // are not complete.
    ASSERT_TRUE(tables().complete());
    int64_t L, C, D;
    lcdOfPixel(kSkinPixel.r, kSkinPixel.g, kSkinPixel.b, tables(), L, C, D);
    // The linear ramp value is not the final one: it is used as an index into this curve. The
    // cases expecting full and 0 also require the curve to keep both ends fixed.
    const uint16_t* shape = dataPackCurve16(IPDataSlot::skinMembership);
    // One step outside the inner bound is 499 of 500 steps from the outer one, so the linear value
    // is 499 * 65535 / 500 = 65403, and the curve is read there.
    const uint16_t oneStepIn = shape[499 * 65535 / 500];
    struct Case {
        const char* name;
        // Each edit moves the box round a fixed pixel instead of changing the pixel, because
        // neighbouring colours need not differ by exactly one step of L, C or D. Lambdas without
        // captures convert to this plain function pointer, which is why L, C and D are passed in
        // as arguments.
        void (*edit)(LcdSkinMaskParams&, int64_t L, int64_t C, int64_t D);
        uint16_t want;
    };
    const uint16_t full = 65535;
    const std::vector<Case> cases = {
        {"inside", [](LcdSkinMaskParams&, int64_t, int64_t, int64_t) {}, full},
        {"L on inner low",
         [](LcdSkinMaskParams& m, int64_t L, int64_t, int64_t) { m.Llow = L, m.LlowOuter = L - 500; }, full},
        {"L on inner high",
         [](LcdSkinMaskParams& m, int64_t L, int64_t, int64_t) { m.Lhigh = L, m.LhighOuter = L + 500; },
         full},
        {"C on inner low",
         [](LcdSkinMaskParams& m, int64_t, int64_t C, int64_t) { m.Clow = C, m.ClowOuter = C - 500; }, full},
        {"D on inner high",
         [](LcdSkinMaskParams& m, int64_t, int64_t, int64_t D) { m.Dhigh = D, m.DhighOuter = D + 500; },
         full},
        {"L one below inner low",
         [](LcdSkinMaskParams& m, int64_t L, int64_t, int64_t) { m.Llow = L + 1, m.LlowOuter = L + 1 - 500; },
         oneStepIn},
        {"C one above inner high",
         [](LcdSkinMaskParams& m, int64_t, int64_t C, int64_t) {
             // The outer bound ends at C + 499, leaving the pixel 499 steps inside it and one step
             // past the inner bound.
             m.Chigh = C - 1, m.ChighOuter = C - 1 + 500;
         },
         oneStepIn},
        {"L on outer low",
         [](LcdSkinMaskParams& m, int64_t L, int64_t, int64_t) { m.LlowOuter = L, m.Llow = L + 500; }, 0},
        {"D on outer high",
         [](LcdSkinMaskParams& m, int64_t, int64_t, int64_t D) { m.DhighOuter = D, m.Dhigh = D - 500; }, 0},
        {"C beyond outer low",
         [](LcdSkinMaskParams& m, int64_t, int64_t C, int64_t) { m.ClowOuter = C + 1, m.Clow = C + 501; }, 0},
    };
    const XImage img = pictureOf(1, 1, [](int64_t, int64_t) { return kSkinPixel; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh box for each case, so an edit to one axis cannot carry over into the next case.
        LcdSkinMaskParams m = boxAround(kSkinPixel);
        c.edit(m, L, C, D);
        EXPECT_EQ(lcdSkinMaskValue(kSkinPixel.r, kSkinPixel.g, kSkinPixel.b, m, m.opacity16, tables()),
                  c.want);
        // The banded image path gives the same value.
        const XImageMask mask = createLcdSkinMask(img, {0, 0, 1, 1}, m, XImageMask());
        ASSERT_FALSE(mask.isEmpty());
        EXPECT_EQ(at(mask, 0, 0), c.want);
    }
}

// A grey ramp across the lightness box: zero, rising ramp, full plateau, falling ramp, zero.
TEST(SkinColorMask, ToleranceRampsOnALightnessSweep) {
    // Grey pixels have almost no colour, so a C and D range of -10 to 10 holds them all and L
    // alone decides the result. That makes the mask along the row a plain profile of the L axis.
    SkinMaskParams s;
    s.lcd_ll = 40, s.lcd_lh = 60, s.lcd_cl = -10, s.lcd_ch = 10, s.lcd_dl = -10, s.lcd_dh = 10;
    const int64_t w = 2048;
    const XImage img = pictureOf(w, 1, [](int64_t x, int64_t) {
        // Spreads the 2048 columns over the full 16-bit range: column 0 gives 0 and column 2047
        // gives exactly 65535.
        const uint16_t v = static_cast<uint16_t>(x * 65535 / 2047);
        return Pixel{v, v, v};
    });
    for (int tolerance : {0, 30, 100}) {
        SCOPED_TRACE(tolerance);
        s.tolerance = tolerance;
        const LcdSkinMaskParams m = LcdSkinMaskParams::fromParams(s);
        const XImageMask mask = createLcdSkinMask(img, {0, 0, w, 1}, m, XImageMask());
        ASSERT_EQ(mask.rect(), (__XRectI{0, 0, w, 1}));
        // These three follow the profile along the row. Once a sample drops below the one before
        // it, falling stays set, so a second rise anywhere later fails the test.
        bool sawRamp = false;
        uint16_t previous = 0;
        bool falling = false;
        for (int64_t x = 0; x < w; ++x) {
            const uint16_t v = static_cast<uint16_t>(x * 65535 / 2047);
            int64_t L, C, D;
            lcdOfPixel(v, v, v, tables(), L, C, D);
            const uint16_t got = at(mask, x, 0);
            if (L >= m.Llow && L <= m.Lhigh) {
                EXPECT_EQ(got, 65535) << x;
            }
            if (L <= m.LlowOuter || L >= m.LhighOuter) {
                EXPECT_EQ(got, 0) << x;
            }
            if (got > 0 && got < 65535)
                sawRamp = true;
            // Rises to the plateau, then only falls.
            if (got < previous)
                falling = true;
            if (falling) {
                EXPECT_LE(got, previous) << x;
            }
            previous = got;
        }
        // With tolerance 0 each sample must be 0 or 65535; with a wider tolerance at least one
        // must lie in between, otherwise the bounds checks above would pass without a ramp ever
        // being seen.
        EXPECT_EQ(sawRamp, tolerance > 0);
    }
}

TEST(SkinColorMask, OpacityRestrictingMaskAndClipping) {
    const XImage img = pictureOf(8, 8, [](int64_t, int64_t) { return kSkinPixel; });
    LcdSkinMaskParams m = boxAround(kSkinPixel);
    // Zero opacity still produces a mask of the requested size filled with zeros, not an empty
    // mask.
    m.opacity16 = 0;
    XImageMask zero = createLcdSkinMask(img, {0, 0, 8, 8}, m, XImageMask());
    for (int64_t y = 0; y < 8; ++y)
        for (int64_t x = 0; x < 8; ++x)
            ASSERT_EQ(at(zero, x, y), 0);

    m.opacity16 = 32767;
    // The restricting mask is a gate, not a factor: a sample of 1 out of 65535 lets the full value
    // through, and 0 blocks it. Its first column, at image x = 2, is cleared to show the blocked
    // side.
    XImage restrictImg = makeFilledImage16({4, 4}, 1);
    for (int64_t y = 0; y < 4; ++y)
        reinterpret_cast<uint16_t*>(restrictImg.pixelAddress(0, y))[0] = 0;
    const XImageMask restrict(restrictImg, __XTValue2DI{2, 2});
    const XImageMask r = createLcdSkinMask(img, {0, 0, 8, 8}, m, restrict);
    // The result shrinks to the part of the requested rectangle that the restricting mask covers.
    EXPECT_EQ(r.rect(), (__XRectI{2, 2, 4, 4}));
    EXPECT_EQ(at(r, 2, 3), 0);
    EXPECT_EQ(at(r, 3, 3), 32767);

    // A rectangle that misses the image gives a single zero sample at the origin. This keeps "no
    // skin here" apart from an empty mask, which would be read as "no limit".
    const XImageMask outside = createLcdSkinMask(img, {20, 20, 5, 5}, m, XImageMask());
    EXPECT_EQ(outside.rect(), (__XRectI{0, 0, 1, 1}));
    EXPECT_EQ(at(outside, 0, 0), 0);
    // Clipped to the 8 by 8 image: x runs from 0 to 8 and y from 6 to 8, hence a height of 2.
    const XImageMask clipped = createLcdSkinMask(img, {-3, 6, 20, 20}, m, XImageMask());
    EXPECT_EQ(clipped.rect(), (__XRectI{0, 6, 8, 2}));

    // Images that are not 16 bits per channel are refused with an empty mask, so callers have to
    // check for it.
    const XImage eightBit({4, 4}, XPixelFormats::BGR8);
    EXPECT_TRUE(createLcdSkinMask(eightBit, {0, 0, 4, 4}, m, XImageMask()).isEmpty());
}

TEST(SkinColorMask, BodyLimit) {
    const XImage img = pictureOf(8, 8, [](int64_t, int64_t) { return kSkinPixel; });
    SkinMaskParams s = sectionAround(kSkinPixel);
    // Every pixel of the picture is fully skin, so the limit alone decides the result: 30000 in
    // the left half, where the body is lower than 65535, and 0 in the right half, which it does
    // not cover.
    const XImageMask body = filled16(0, 0, 4, 8, 30000);

    // The limit covers the union of the two rectangles, with zeros where the body is not.
    const XImageMask limited = createSkinMask(img, 0, 0, 8, 8, s, body, XImageMask());
    ASSERT_FALSE(limited.isEmpty());
    EXPECT_EQ(limited.rect(), (__XRectI{0, 0, 8, 8}));
    EXPECT_EQ(at(limited, 1, 1), 30000);
    EXPECT_EQ(at(limited, 6, 1), 0);
    // A body that the rectangle does not touch leaves no skin in it (not an empty mask, which means
    // "no limit" to the render).
    const XImageMask farBody = filled16(20, 20, 4, 4, 65535);
    // The union of 0 to 8 and 20 to 24 on both axes gives the 24 by 24 rectangle expected below,
    // although the two do not overlap.
    const XImageMask away = createSkinMask(img, 0, 0, 8, 8, s, farBody, XImageMask());
    ASSERT_FALSE(away.isEmpty());
    EXPECT_EQ(away.rect(), (__XRectI{0, 0, 24, 24}));
    for (int64_t y = 0; y < 8; ++y)
        for (int64_t x = 0; x < 8; ++x)
            EXPECT_EQ(at(away, x, y), 0) << x << "," << y;

    s.restrict_to_body = false;
    const XImageMask free = createSkinMask(img, 0, 0, 8, 8, s, body, XImageMask());
    EXPECT_EQ(at(free, 6, 1), 65535);
    s.restrict_to_body = true;
    // The flag is on but there is no body mask. That counts as no limit, unlike the distant body
    // above, which wipes out all the skin.
    const XImageMask noBody = createSkinMask(img, 0, 0, 8, 8, s, XImageMask(), XImageMask());
    EXPECT_EQ(noBody.rect(), (__XRectI{0, 0, 8, 8}));
    EXPECT_EQ(at(noBody, 6, 1), 65535);
}

// The body limit taken in the mask's own pass gives, sample for sample, the minimum of the unlimited mask
// and the body over the union of both rectangles (zero where either is absent): bodies inside, across and
// outside the rectangle, rows and columns of zeros at its ends, a restricting mask, odd sizes.
TEST(SkinColorMask, BodyLimitInOnePassMatchesTheCombination) {
    // Red falls by at most 7000 and green rises by at most 1600, so no channel wraps round, while
    // neighbouring pixels still differ and a shifted row or column would show.
    const XImage img = pictureOf(23, 17, [](int64_t x, int64_t y) {
        return Pixel{static_cast<uint16_t>(kSkinPixel.r - 700 * ((x * 7 + y * 3) % 11)),
                     static_cast<uint16_t>(kSkinPixel.g + 400 * ((x + 2 * y) % 5)), kSkinPixel.b};
    });
    const SkinMaskParams s = sectionAround(kSkinPixel);
    auto body = [](const __XRectI& r) {
        XImage image({r.width, r.height}, XPixelFormats::Mask16);
        for (int64_t y = 0; y < r.height; ++y)
            for (int64_t x = 0; x < r.width; ++x) {
                // A zero border on the left and right, a zero row, a ramp elsewhere.
                const bool zero = x == 0 || x == r.width - 1 || y == r.height / 2;
                // Values run from 9000 to 57000, below the 16-bit limit, so a sample is zero just
                // where the flag says so.
                reinterpret_cast<uint16_t*>(image.pixelAddress(0, y))[x] =
                    zero ? 0 : static_cast<uint16_t>(9000 + 4000 * ((x * 5 + y) % 13));
            }
        return XImageMask(image, __XTValue2DI{r.x, r.y});
    };
    struct Case {
        __XRectI rect, body, restrict;
    };
    const Case cases[] = {
        {{0, 0, 23, 17}, {3, 2, 11, 9}, {}},   // inside
        {{2, 1, 19, 15}, {-4, 5, 13, 21}, {}}, // across two edges
        {{0, 0, 23, 17}, {0, 0, 23, 17}, {}},  // the same rectangle
        {{0, 0, 9, 7}, {12, 10, 5, 4}, {}},    // apart
        {{1, 1, 21, 15}, {2, 0, 19, 17}, {4, 3, 13, 9}},
        {{0, 0, 1, 1}, {0, 0, 3, 3}, {}}, // one pixel
    };
    for (const Case& c : cases) {
        const XImageMask limit = body(c.body);
        const XImageMask restrict = c.restrict.isEmpty() ? XImageMask()
                                                         : filled16(c.restrict.x, c.restrict.y,
                                                                    c.restrict.width, c.restrict.height, 1);
        // createSkinMask takes left, top, right and bottom edges, while createLcdSkinMask below
        // takes a rectangle with a width and height.
        const XImageMask got =
            createSkinMask(img, c.rect.x, c.rect.y, c.rect.right(), c.rect.bottom(), s, limit, restrict);
        const XImageMask skin =
            createLcdSkinMask(img, c.rect, LcdSkinMaskParams::fromParams(s), restrict, tables());
        ASSERT_FALSE(got.isEmpty());
        ASSERT_FALSE(skin.isEmpty());
        // The rectangle is read from the mask and not from the case, because a restricting mask
        // makes it smaller than the one asked for.
        const __XRectI a = skin.rect(), b = limit.rect();
        const int64_t l = std::min(a.x, b.x), t = std::min(a.y, b.y);
        const __XRectI area{l, t, std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t};
        ASSERT_EQ(got.rect(), area) << c.body.x;
        bool sawBoth = false;
        for (int64_t y = area.y; y < area.bottom(); ++y)
            for (int64_t x = area.x; x < area.right(); ++x) {
                // Intersecting with a one-pixel rectangle tests whether the point is inside. Both
                // tests must hold before at() is called, since it would otherwise read outside the
                // samples; area can even extend beyond the image, as in the second case.
                const bool inSkin = !a.intersection({x, y, 1, 1}).isEmpty(),
                           inBody = !b.intersection({x, y, 1, 1}).isEmpty();
                const uint16_t want = inSkin && inBody ? std::min(at(skin, x, y), at(limit, x, y)) : 0;
                sawBoth |= want > 0;
                ASSERT_EQ(at(got, x, y), want) << x << "," << y << " body at " << c.body.x << "," << c.body.y;
            }
        // Guards against a comparison of zeros with zeros. Overlapping rectangles must give at
        // least one non-zero sample; the one-pixel case is exempt because its only pixel falls on
        // the body's zero border.
        EXPECT_EQ(sawBoth, !a.intersection(b).isEmpty() && c.rect.width > 1) << c.body.x;
    }
}

// The body limit is the minimum of the skin and body masks over the union of their rectangles, zero where
// either is absent: whether the body's rectangle lies inside the skin mask's (worked over the skin mask's
// own samples), equals it, crosses its edge or misses it.
TEST(SkinColorMask, BodyLimitIsTheMinimumOverTheUnion) {
    const XImage img = pictureOf(40, 30, [](int64_t x, int64_t y) {
        return (x * 7 + y * 3) % 5 == 0 ? Pixel{65535, 0, 0} : kSkinPixel;
    });
    SkinMaskParams s = sectionAround(kSkinPixel);
    s.restrict_to_body = false;
    // The unlimited mask is made once, while the flag is off, and serves as the reference for all
    // four bodies. The numbers are edges, so its rectangle is {2, 3, 36, 24}, the same as the
    // second body.
    const XImageMask free = createSkinMask(img, 2, 3, 38, 27, s, XImageMask(), XImageMask());
    s.restrict_to_body = true;
    const __XRectI bodies[] = {{10, 8, 12, 9}, {2, 3, 36, 24}, {30, 20, 20, 15}, {50, 40, 5, 5}};
    for (const __XRectI& r : bodies) {
        XImage bodyImage({r.width, r.height}, XPixelFormats::Mask16);
        for (int64_t y = 0; y < r.height; ++y)
            for (int64_t x = 0; x < r.width; ++x)
                reinterpret_cast<uint16_t*>(bodyImage.pixelAddress(x, y))[0] =
                    static_cast<uint16_t>((x * 4099 + y * 1021) % 65536);
        const XImageMask body(bodyImage, __XTValue2DI{r.x, r.y});
        const XImageMask limited = createSkinMask(img, 2, 3, 38, 27, s, body, XImageMask());
        ASSERT_FALSE(limited.isEmpty());
        const __XRectI a = free.rect();
        const int64_t left = std::min(a.x, r.x), top = std::min(a.y, r.y);
        EXPECT_EQ(limited.rect(), (__XRectI{left, top, std::max(a.right(), r.right()) - left,
                                            std::max(a.bottom(), r.bottom()) - top}));
        const __XRectI both = a.intersection(r);
        for (int64_t y = limited.rect().y; y < limited.rect().bottom(); ++y)
            for (int64_t x = limited.rect().x; x < limited.rect().right(); ++x) {
                const bool inBoth = x >= both.x && x < both.right() && y >= both.y && y < both.bottom();
                const uint16_t expected = inBoth ? std::min(at(free, x, y), at(body, x, y)) : uint16_t{0};
                ASSERT_EQ(at(limited, x, y), expected) << r.x << ": " << x << "," << y;
            }
    }
}

// Feature masks and the eraser lower the mask, the add brush raises it and wins over both.
TEST(SkinColorMask, IncludeAndExcludeMasks) {
    const XImageMask current = filled16(0, 0, 10, 10, 40000);
    const XImageMask feature = filled16(2, 2, 4, 4, 65535);
    const XImageMask eraser = filled16(6, 0, 2, 10, 30000);
    const XImageMask brush = filled16(3, 3, 4, 4, 50000);
    const __XSizeI source{20, 20};

    // An exclude caps the mask at its inverse instead of scaling it: under the eraser the result
    // is min(40000, 65535 - 30000) = 35535. Includes then take the larger value, so the brush
    // gives 50000 even where the feature had already brought the mask down to 0. Doing the
    // includes first would let the excludes cut into the brush.
    const XImageMask out =
        applyIncludeExcludeToMask(source, {0, 0, 20, 20}, current, {brush}, {feature, eraser});
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.rect(), (__XRectI{0, 0, 10, 10}));
    EXPECT_EQ(at(out, 0, 0), 40000);
    EXPECT_EQ(at(out, 2, 2), 0);         // feature only
    EXPECT_EQ(at(out, 3, 3), 50000);     // brush over the feature
    EXPECT_EQ(at(out, 6, 5), 50000);     // brush over the eraser
    EXPECT_EQ(at(out, 7, 8), 35535);     // eraser only: 65535 - 30000
    EXPECT_EQ(at(current, 2, 2), 40000); // the current mask is not touched

    // A brush outside the current mask grows the result, within the clip.
    const XImageMask far = filled16(12, 12, 4, 4, 65535);
    // The union of the mask and the brush reaches 16 and is cut back to the clip at 14. Samples
    // covered by neither, such as (11, 11), are 0.
    const XImageMask grown = applyIncludeExcludeToMask(source, {0, 0, 14, 14}, current, {far}, {});
    EXPECT_EQ(grown.rect(), (__XRectI{0, 0, 14, 14}));
    EXPECT_EQ(at(grown, 13, 13), 65535);
    EXPECT_EQ(at(grown, 11, 11), 0);

    // The eraser alone keeps the current mask's rectangle, clipped.
    const XImageMask erased = applyIncludeExcludeToMask(source, {0, 0, 8, 20}, current, {}, {eraser});
    EXPECT_EQ(erased.rect(), (__XRectI{0, 0, 8, 10}));
    EXPECT_EQ(at(erased, 6, 0), 35535);
    EXPECT_EQ(at(erased, 5, 0), 40000);

    // Nothing to do: the caller keeps its mask.
    EXPECT_TRUE(applyIncludeExcludeToMask(source, {0, 0, 20, 20}, current, {}, {}).isEmpty());
    // Excludes can only lower something: with no current mask, or with one they do not touch, the
    // result is empty. An empty source size gives the same answer even when there is a brush.
    EXPECT_TRUE(applyIncludeExcludeToMask(source, {0, 0, 20, 20}, XImageMask(), {}, {eraser}).isEmpty());
    EXPECT_TRUE(applyIncludeExcludeToMask(source, {0, 0, 20, 20}, current, {}, {filled16(15, 15, 2, 2, 1)})
                    .isEmpty());
    EXPECT_TRUE(applyIncludeExcludeToMask({0, 0}, {0, 0, 20, 20}, current, {brush}, {}).isEmpty());
}

// Excludes applied over a mask's own samples give the samples of the new mask applyIncludeExcludeToMask
// makes of the mask's rectangle: excludes overlapping it, reaching past it, outside it, or none.
TEST(SkinColorMask, ExcludesInPlaceMatchANewMask) {
    const __XSizeI source{20, 20};
    const std::vector<std::vector<XImageMask>> cases = {
        {filled16(2, 2, 4, 4, 65535), filled16(6, 0, 2, 10, 30000)},
        {filled16(-3, 7, 30, 2, 12345), filled16(8, 8, 9, 9, 500)},
        {filled16(15, 15, 3, 3, 65535)},
        {},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        // Rebuilt for each case because the call under test overwrites the samples. The largest
        // value is 3000 * 12 + 1500 * 10 = 51000, which fits 16 bits.
        XImage image = makeFilledImage16({12, 11}, 0);
        for (int64_t y = 0; y < 11; ++y)
            for (int64_t x = 0; x < 12; ++x)
                reinterpret_cast<uint16_t*>(image.pixelAddress(0, y))[x] =
                    static_cast<uint16_t>(3000 * (x + 1) + 1500 * y);
        const XImageMask mask(image, __XTValue2DI{1, 2});
        // This has to be computed before the in-place call, which changes the samples of the very
        // mask it reads.
        const XImageMask expected = applyIncludeExcludeToMask(source, mask.rect(), mask, {}, cases[c]);
        // Success is reported even when no exclude touches the mask or the list is empty; just the
        // missing mask at the end gives false.
        ASSERT_TRUE(excludeMasksInPlace(mask, cases[c])) << "case " << c;
        for (int64_t y = 2; y < 13; ++y)
            for (int64_t x = 1; x < 13; ++x) {
                // The original sample in image coordinates: the mask starts at (1, 2), so its
                // local x + 1 is the image x. It is the expected value when the other function
                // returns an empty mask, meaning nothing changed.
                const uint16_t before = static_cast<uint16_t>(3000 * x + 1500 * (y - 2));
                ASSERT_EQ(at(mask, x, y), expected.isEmpty() ? before : at(expected, x, y))
                    << "case " << c << " at " << x << "," << y;
            }
    }
    EXPECT_FALSE(excludeMasksInPlace(XImageMask(), {filled16(0, 0, 2, 2, 1)}));
}

TEST(SkinColorMask, ColourPickerClamp) {
    // The order is low and high of L, then of C, then of D.
    const SkinColorBox box = {20, 90, -10, 10, 5, 45};
    struct Case {
        const char* name;
        SkinColorBox picked;
        bool add;
        SkinColorBox want;
    };
    // Adding stretches the box to the picked range, and if an axis then exceeds its largest width
    // the opposite bound follows: a pick up to 97 on L moves the low bound to 97 - 75 = 22, and
    // one down to -20 on D moves the high bound to -20 + 60 = 40. Removing does nothing unless the
    // pick overlaps the box on all three axes; touching a bound is not overlap. An off-centre pick
    // cuts just the axis where it is off centre, on the nearer side, while a pick centred on all
    // three raises every low bound.
    const std::vector<Case> cases = {
        {"add above on L", {80, 95, 0, 1, 20, 22}, true, {20, 95, -10, 10, 5, 45}},
        {"add far above on L", {95, 97, 0, 1, 20, 22}, true, {22, 97, -10, 10, 5, 45}},
        {"add below on L", {10, 12, 0, 1, 20, 22}, true, {10, 85, -10, 10, 5, 45}},
        {"add inside", {50, 52, 0, 1, 20, 22}, true, box},
        {"add on C and D", {50, 52, 12, 14, -20, -18}, true, {20, 90, -10, 14, -20, 40}},
        {"remove outside on C", {50, 52, 20, 22, 20, 22}, false, box},
        {"remove touching D", {50, 52, 0, 1, 45, 47}, false, box},
        {"remove at centre", {54, 56, -1, 1, 24, 26}, false, {56, 90, 1, 10, 26, 45}},
        {"remove low on L", {30, 32, -1, 1, 24, 26}, false, {32, 90, -10, 10, 5, 45}},
        {"remove high on D", {54, 56, -1, 1, 40, 42}, false, {20, 90, -10, 10, 5, 40}},
        {"remove keeps minimum width", {54, 56, -1, 1, 43, 44.5}, false, {20, 90, -10, 10, 5, 43}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SkinColorBox got = clampSkinColorRange(box, c.picked, kSkinBoxWidths, c.add);
        for (int i = 0; i < 6; ++i)
            EXPECT_DOUBLE_EQ(got[i], c.want[i]) << i;
    }
}

TEST(SkinColorMask, LumRangeOfTheDefaultBox) {
    const SkinLumRange r = getSkinLumRange({20, 90, -10, 10, 5, 45}, RGBLabConverter::shared());
    // Reference: the two colours (L, a* = b* = 17.68) through XYZ (D50), the working matrix and the sRGB
    // curve.
    auto reference = [](double L) {
        // 25 is the middle of the box's D range, 5 to 45, and 0 the middle of its C range. The
        // colour is therefore 25 long at 45 degrees, which gives equal a* and b*.
        const double a = 25 * 0.7071067811865476, b = 25 * 0.7071067811865476;
        const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
        auto inv = [](double f) { return f * f * f > 0.008856 ? f * f * f : (f - 16.0 / 116) / 7.787; };
        const double X = std::clamp(inv(fx) * 0.9641851, 0.0, 1.0);
        const double Y = std::clamp(L > 8 ? fy * fy * fy : L / 903.3, 0.0, 1.0);
        const double Z = std::clamp(inv(fz) * 0.8251374, 0.0, 1.0);
        double rgb[3] = {1.3460015 * X - 0.2556186 * Y - 0.0511140 * Z,
                         -0.5445893 * X + 1.5081409 * Y + 0.0205348 * Z, 1.2119194 * Z};
        for (double& c : rgb) {
            // Colours outside the RGB range are clamped before the sRGB curve, and the brightness
            // weights below are applied to the encoded values, not to linear light.
            c = std::clamp(c, 0.0, 1.0);
            c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
        }
        return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    };
    // The allowed error is about half of one 8-bit step (1 / 255 is roughly 0.0039).
    EXPECT_NEAR(r.low, reference(20), 2e-3);
    EXPECT_NEAR(r.high, reference(90), 2e-3);
    EXPECT_LT(r.low, r.high);
}

// One band or many: the same mask.
TEST(SkinColorMask, BandSplitDoesNotChangeTheResult) {
    const XImage img = pictureOf(37, 41, [](int64_t x, int64_t y) {
        return Pixel{static_cast<uint16_t>(30000 + 500 * x), static_cast<uint16_t>(25000 + 300 * y),
                     static_cast<uint16_t>(20000 + 100 * (x + y))};
    });
    const LcdSkinMaskParams m = LcdSkinMaskParams::fromParams(sectionAround(kSkinPixel));
    const XImageMask current = filled16(0, 0, 30, 30, 40000);
    const XImageMask brush = filled16(20, 20, 15, 15, 50000);
    const XImageMask eraser = filled16(5, 5, 10, 30, 30000);
    XImageMask oneSkin, oneEdit;
    {
        // An extent of 1000 is larger than the picture, so all the work falls into one band. The
        // inner scope ends this setting before the loop applies its own, which is why the two
        // results are declared outside it.
        image_detail::ScopedBandExtent one(1000);
        oneSkin = createLcdSkinMask(img, {0, 0, 37, 41}, m, XImageMask());
        oneEdit = applyIncludeExcludeToMask({37, 41}, {0, 0, 37, 41}, current, {brush}, {eraser});
    }
    // Neither 37 nor 41 is a multiple of 3 or 7, so the split also ends in a band shorter than the
    // others.
    for (uint64_t extent : {1u, 3u, 7u}) {
        image_detail::ScopedBandExtent many(extent);
        const XImageMask skin = createLcdSkinMask(img, {0, 0, 37, 41}, m, XImageMask());
        const XImageMask edit =
            applyIncludeExcludeToMask({37, 41}, {0, 0, 37, 41}, current, {brush}, {eraser});
        ASSERT_EQ(skin.rect(), oneSkin.rect());
        ASSERT_EQ(edit.rect(), oneEdit.rect());
        for (int64_t y = 0; y < 41; ++y)
            for (int64_t x = 0; x < 37; ++x)
                ASSERT_EQ(at(skin, x, y), at(oneSkin, x, y));
        // The current mask reaches 30 and the brush 35, so the edited mask is 35 by 35, smaller
        // than the picture; reading up to 41 would leave its samples.
        for (int64_t y = 0; y < 35; ++y)
            for (int64_t x = 0; x < 35; ++x)
                ASSERT_EQ(at(edit, x, y), at(oneEdit, x, y));
    }
}

TEST(SkinColorMask, RegionForms) {
    CImageDataInfo source(12, 10, 3, 2);
    ASSERT_TRUE(source.hasImage());
    for (int64_t y = 0; y < 10; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(source.image().pixelAddress(0, y));
        for (int64_t x = 0; x < 12; ++x)
            row[3 * x] = kSkinPixel.b, row[3 * x + 1] = kSkinPixel.g, row[3 * x + 2] = kSkinPixel.r;
    }
    SkinMaskParams s = sectionAround(kSkinPixel);
    CSelectedRegion region;
    // The edges 2, 3, 9, 8 become a region 7 wide and 5 high. The body mask is empty, so the skin
    // is not limited.
    ASSERT_TRUE(createSkinMaskRegion(region, source, 2, 3, 9, 8, s, XImageMask()));
    EXPECT_EQ(region.rect(), (__XRectI{2, 3, 7, 5}));
    EXPECT_EQ(at(region.placedMask(), 4, 4), 65535);

    CSelectedRegion edited;
    ASSERT_TRUE(
        applyIncludeExcludeMasks(edited, source, 0, 0, 12, 10, region, {}, {filled16(2, 3, 2, 2, 65535)}));
    EXPECT_EQ(edited.rect(), (__XRectI{2, 3, 7, 5}));
    EXPECT_EQ(at(edited.placedMask(), 2, 3), 0);
    EXPECT_EQ(at(edited.placedMask(), 5, 5), 65535);
    // The edit went into a new mask; the region it started from keeps its samples.
    EXPECT_EQ(at(region.placedMask(), 2, 3), 65535);

    // Nothing to do: false, the new region keeps what it had.
    CSelectedRegion untouched;
    EXPECT_FALSE(applyIncludeExcludeMasks(untouched, source, 0, 0, 12, 10, region, {}, {}));
    EXPECT_TRUE(untouched.placedMask().isEmpty());
    // A source without an image is refused even though there is a mask to include.
    EXPECT_FALSE(applyIncludeExcludeMasks(untouched, CImageDataInfo(), 0, 0, 12, 10, region,
                                          {filled16(0, 0, 2, 2, 1)}, {}));
}
