// The GDI facade: DrawText flags (golden pictures at 96 and 144 DPI and
// measurements), text extents and metrics, BitBlt, alpha fills, image drawing
// with mirrored edges, and the shared back buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "windowsystem/draw/Gdi.h"
#include "windowsystem/draw/tests/golden_test_util.h"

using namespace draw;

namespace {

// Turns points into pixels at the given DPI: 9 pt gives 12 pixels at 96 DPI and 18 at 144. The
// height is negated because, as in GDI, a negative value asks for the character height and a
// positive one for the cell height.
Ref<GdiFont> uiFont(float pt, float dpi, int weight = 400) {
    LogFont lf;
    lf.height = -static_cast<int32_t>(std::lround(pt * dpi / 72.0f));
    lf.weight = weight;
    Ref<GdiFont> f;
    EXPECT_EQ(GdiFont::create(lf, f), hr::ok);
    return f;
}

// A bitmap with a context that draws into it. The tests draw through `dc` and read the result
// straight from the bitmap's memory.
struct GdiCanvas {
    Ref<GdiBitmap> bitmap;
    Ref<GdiDc> dc;
    GdiCanvas(int w, int h) {
        EXPECT_EQ(GdiBitmap::create(w, h, bitmap), hr::ok);
        dc = GdiDc::createForGdiBitmap(bitmap);
    }
    // The four bytes lie in B, G, R, A order, so on a little-endian processor they read as
    // 0xAARRGGBB. The coordinates are not checked and must lie inside the bitmap.
    uint32_t pixel(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, bitmap->pixels() + bitmap->stride() * y + 4 * x, 4);
        return v;
    }
};

} // namespace

TEST(DrawGdiGolden, DrawTextFlagsAt96And144Dpi) {
    for (const float dpi : {96.0f, 144.0f}) {
        const float s = dpi / 96.0f;
        // Scales a 96-DPI length and rounds it to whole pixels: at 144 DPI 4 becomes 6 and 116
        // becomes 174. Boxes and canvas go through the same function, so the layout keeps its
        // proportions.
        auto px = [s](int v) { return static_cast<int32_t>(std::lround(v * s)); };
        GdiCanvas c(px(240), px(132));
        c.dc->fillSolidRect({0, 0, px(240), px(132)}, rgbColor(255, 255, 255));
        c.dc->selectFont(uiFont(9, dpi));
        c.dc->setTextColor(rgbColor(20, 20, 40));
        c.dc->setBkMode(bkTransparent);
        struct Case {
            RectI box;
            const char16_t* text;
            uint32_t flags;
        };
        // The boxes are in 96-DPI units. Between them the cases cover prefix handling (\"&L\" and
        // \"&&\"), DT_NOPREFIX, both kinds of ellipsis, word breaks and the horizontal and
        // vertical alignments.
        const Case cases[] = {
            {{4, 4, 116, 24}, u"&Left, centred", DT_SINGLELINE | DT_VCENTER},
            {{124, 4, 236, 24}, u"Right && more", DT_SINGLELINE | DT_VCENTER | DT_RIGHT},
            {{4, 28, 116, 48},
             u"A very long line of text",
             DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX},
            {{124, 28, 236, 48}, u"/photos/2024/studio/face.jpg", DT_SINGLELINE | DT_PATH_ELLIPSIS},
            {{4, 52, 116, 92}, u"Words break between lines here", DT_WORDBREAK | DT_CENTER},
            {{124, 52, 236, 92}, u"Bottom", DT_SINGLELINE | DT_BOTTOM | DT_CENTER},
        };
        for (const Case& k : cases) {
            RectI r{px(k.box.left), px(k.box.top), px(k.box.right), px(k.box.bottom)};
            // The tinted box makes the text's placement and any clipping visible in the golden
            // picture.
            c.dc->fillSolidRect(r, rgbColor(225, 235, 250));
            EXPECT_GT(c.dc->drawText(k.text, r, k.flags), 0);
        }
        // Opaque background and an alpha fill over it.
        c.dc->setBkMode(bkOpaque);
        c.dc->setBkColor(rgbColor(255, 230, 120));
        RectI r{px(4), px(100), px(236), px(124)};
        c.dc->drawText(u"Opaque background", r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        // The top byte of the colour is its alpha, here 0x80, so the text under the right part of
        // the strip still shows through. The factors of 1.0f turn the integers into floats, which
        // the braces would otherwise reject as narrowing.
        c.dc->fillRect({px(150) * 1.0f, px(100) * 1.0f, px(230) * 1.0f, px(124) * 1.0f}, 0x800000FF);
        EXPECT_TRUE(golden::matches(LUMIDERMA_DRAW_GOLDEN, "gdi_" + std::to_string(static_cast<int>(dpi)),
                                    c.bitmap->pixels(), c.bitmap->stride(), c.bitmap->width(),
                                    c.bitmap->height()));
    }
}

TEST(DrawGdiText, ExtentsMetricsAndCalcRect) {
    GdiCanvas c(10, 10);
    SizeU none;
    EXPECT_FALSE(c.dc->getTextExtent(u"x", none)) << "no font selected";
    c.dc->selectFont(uiFont(9, 96));
    GdiTextMetrics tm;
    ASSERT_TRUE(c.dc->getTextMetrics(tm));
    EXPECT_EQ(tm.height, tm.ascent + tm.descent);
    // The 9 pt font was requested with a character height of 12 pixels, and the ascent and descent
    // together must cover at least that.
    EXPECT_GE(tm.height, 12);
    SizeU pp, ppp, empty;
    ASSERT_TRUE(c.dc->getTextExtent(u"Pp", pp));
    ASSERT_TRUE(c.dc->getTextExtent(u"Ppp", ppp));
    ASSERT_TRUE(c.dc->getTextExtent(u"", empty));
    EXPECT_EQ(pp.height, static_cast<uint32_t>(tm.height));
    EXPECT_EQ(empty.width, 0u);
    EXPECT_EQ(empty.height, pp.height) << "an empty text still has the font's height";
    EXPECT_GT(ppp.width, pp.width);
    // The 144-DPI font is half as large again.
    GdiCanvas big(10, 10);
    big.dc->selectFont(uiFont(9, 144));
    SizeU pp144;
    big.dc->getTextExtent(u"Pp", pp144);
    // The character height grows from 12 to 18 pixels, a factor of 1.5. The two pixels of
    // tolerance leave room for widths being rounded at each size.
    EXPECT_NEAR(pp144.width, pp.width * 1.5, 2.0);

    // With DT_CALCRECT the rectangle is an output too: it starts with no height and comes back
    // with the measured size, which must agree with the returned height and with getTextExtent.
    RectI single{0, 0, 1000, 0};
    const int32_t h = c.dc->drawText(u"One line", single, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(h, single.height());
    SizeU ext;
    c.dc->getTextExtent(u"One line", ext);
    EXPECT_EQ(static_cast<uint32_t>(single.width()), ext.width);
    // Here the width is a limit for wrapping. A height above twice that of one line means that the
    // text took at least three.
    RectI wrapped{0, 0, 60, 0};
    c.dc->drawText(u"Several words that wrap over lines", wrapped, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_GT(wrapped.height(), 2 * h);
    EXPECT_LE(wrapped.width(), 60);
    // "&&" is one ampersand; "&x" measures as x.
    RectI amp{0, 0, 1000, 0}, plain{0, 0, 1000, 0};
    c.dc->drawText(u"&Save", amp, DT_CALCRECT | DT_SINGLELINE);
    c.dc->drawText(u"Save", plain, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(amp.width(), plain.width());
}

// Checks copying, blending and scaling by single pixels. The source is red with a blue quarter
// from (4, 4) on, so a wrong source offset in the copy would show as a wrong colour.
TEST(DrawGdiBlit, BitBltAlphaFillAndMirroredImage) {
    GdiCanvas src(8, 8), dst(16, 16);
    src.dc->fillSolidRect({0, 0, 8, 8}, rgbColor(255, 0, 0));
    src.dc->fillSolidRect({4, 4, 8, 8}, rgbColor(0, 0, 255));
    dst.dc->fillSolidRect({0, 0, 16, 16}, rgbColor(255, 255, 255));
    // Copies 6 x 6 pixels from (2, 2) to (2, 2), so columns and rows 2 to 7 change; (1, 1) and (8,
    // 8) are the nearest diagonal neighbours outside.
    ASSERT_TRUE(dst.dc->bitBlt(2, 2, 6, 6, *src.dc, 2, 2));
    EXPECT_EQ(dst.pixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(dst.pixel(6, 6), 0xFF0000FFu);
    EXPECT_EQ(dst.pixel(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(dst.pixel(8, 8), 0xFFFFFFFFu) << "only the rectangle is copied";
    // Half-transparent black over white gives mid grey.
    dst.dc->fillRect({10, 10, 16, 16}, 0x80000000);
    // An alpha of 128 leaves 255 x (1 - 128 / 255) = 127 of the white; one level either way is
    // allowed for rounding.
    EXPECT_NEAR(static_cast<int>(dst.pixel(12, 12) & 0xFF), 127, 1);
    // A picture stretched with mirrored edges has no dark fringe.
    GdiCanvas photo(4, 4);
    photo.dc->fillSolidRect({0, 0, 4, 4}, rgbColor(200, 200, 200));
    GdiCanvas shown(40, 40);
    // At a tenfold enlargement the bicubic filter reads past the picture's edges. Mirroring
    // supplies more of the same grey there, so even the corner pixels 0 and 39 keep 200, which is
    // 0xC8.
    ASSERT_TRUE(shown.dc->drawImage(*photo.bitmap, {0, 0, 40, 40}, {0, 0, 4, 4},
                                    GdiInterpolation::highQualityBicubic, GdiWrapMode::tileFlipXY));
    for (int p : {0, 39})
        EXPECT_EQ(shown.pixel(p, p) & 0xFFFFFF, 0xC8C8C8u);
}

// Follows a buffer through refused paints, a first paint and a larger one. Each successful begin
// is paired with an end, which copies to the window and allows the next begin.
TEST(DrawGdiBackBuffer, GrowsOnlyAndCopiesThePaintRectangle) {
    GdiCanvas window(50, 40);
    window.dc->fillSolidRect({0, 0, 50, 40}, rgbColor(0, 0, 0));
    GdiBackBuffer buffer;
    EXPECT_FALSE(buffer.begin(nullptr, {0, 0, 10, 10}));
    EXPECT_FALSE(buffer.begin(window.dc.get(), {5, 5, 5, 9})) << "empty rectangle";
    EXPECT_FALSE(buffer.begin(window.dc.get(), {-10, -10, 0, 5})) << "right not positive";
    ASSERT_TRUE(buffer.begin(window.dc.get(), {10, 10, 30, 20}));
    EXPECT_FALSE(buffer.begin(window.dc.get(), {0, 0, 5, 5})) << "a paint is under way";
    // The memory context uses the window's coordinates, so painting code needs no offset. The fill
    // is larger than the paint rectangle on purpose: end must copy only columns 10 to 29 and rows
    // 10 to 19.
    buffer.memoryDc()->fillSolidRect({0, 0, 50, 40}, rgbColor(0, 255, 0));
    buffer.end();
    EXPECT_EQ(window.pixel(15, 15), 0xFF00FF00u);
    EXPECT_EQ(window.pixel(5, 5), 0xFF000000u) << "outside the paint rectangle nothing is copied";
    // The bitmap reaches from the window's origin to the rectangle's right and bottom edges, hence
    // 30 x 20 and not the rectangle's own 20 x 10.
    EXPECT_EQ(buffer.bitmapSize(), (SizeU{30, 20}));
    // Narrower but taller than before: the width stays at 30 and the height grows from 20 to 35,
    // each side on its own.
    ASSERT_TRUE(buffer.begin(window.dc.get(), {0, 0, 20, 35}));
    buffer.end();
    EXPECT_EQ(buffer.bitmapSize(), (SizeU{30, 35})) << "the bitmap only grows";
}
