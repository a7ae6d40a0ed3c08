// DPI-aware image resources: choosing the version for a DPI, loading a set from PNG resources into
// a cache, the sizes scaled to a DPI, the program's own artwork, and bitmap pictures loaded into
// image records.
#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "controls/images/DpiAwareImage.h"
#include "controls/tests/controls_test_support.h"
#include "imagefile/codec/Codec.h"

using namespace PECTRL;

namespace {

// Cairo may hand the PNG over in several pieces, so each call appends to the string behind
// closure. The explicit length keeps the zero bytes that PNG data contains.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::string*>(closure);
    out->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A PNG of a size in one colour (0xAARRGGBB, straight) in a cairo format.
std::string makePng(int w, int h, uint32_t argb, cairo_format_t format = CAIRO_FORMAT_ARGB32) {
    cairo_surface_t* s = cairo_image_surface_create(format, w, h);
    cairo_t* cr = cairo_create(s);
    // Cairo takes straight components from 0 to 1 and premultiplies them itself: 0x80FF0000
    // becomes red 1.0 with alpha 128/255.
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
    // SOURCE writes colour and alpha as given instead of blending them. It stays in force for the
    // white pixel, which therefore fully replaces a translucent colour beneath it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    // The top-left pixel is white, so that row order can be seen.
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::string png;
    // The PNG holds straight alpha again, because cairo divides the alpha out while writing. The
    // surface has to live until this call returns.
    cairo_surface_write_to_png_stream(s, appendBytes, &png);
    cairo_surface_destroy(s);
    return png;
}

void add(CResourceModule& module, const std::u16string& name, const std::string& bytes) {
    module.Add(name, bytes.data(), bytes.size());
}

} // namespace

// With roundDown 1 the largest version not above the DPI wins, with 0 the smallest version not
// below it. Past either end the nearest existing version is taken: 288 gives 192, and 72 gives 96
// in both modes.
TEST(DpiAwareRes, FindForDpiRoundsDownBetweenVersions) {
    CDpiAwareRes<int> set;
    EXPECT_EQ(set.FindForDpi(96, 1), nullptr);
    set.Set(96, std::make_unique<int>(96));
    set.Set(192, std::make_unique<int>(192));
    struct Case {
        uint32_t dpi;
        int roundDown;
        int expected;
    };
    const Case cases[] = {
        {96, 1, 96},   {144, 1, 96}, {144, 0, 192}, {192, 1, 192}, {192, 0, 192},
        {288, 1, 192}, {72, 1, 96},  {72, 0, 96},   {191, 0, 192}, {97, 1, 96},
    };
    for (const Case& k : cases)
        EXPECT_EQ(*set.FindForDpi(k.dpi, k.roundDown), k.expected) << k.dpi << " " << k.roundDown;
    // Storing null takes the 96 version out of the choice. A request for 96 then goes up to 192
    // even when rounding down, since nothing lower is left.
    set.Set(96, nullptr);
    EXPECT_EQ(*set.FindForDpi(96, 1), 192);
}

TEST(DpiAwareImage, SetsLoadOnceFromTheirResourcesWhateverTheLetterCase) {
    CResourceModule module;
    // The number in brackets is the DPI of the version. The two halves of this set differ in
    // letter case, and still have to end up in one set of two.
    add(module, u"icon_test[96]", makePng(24, 24, 0xFF3366CC));
    add(module, u"ICON_TEST[192]", makePng(48, 48, 0xFF3366CC));
    add(module, u"icon_odd[96]", makePng(25, 25, 0xFF000000));
    add(module, u"icon_broken[96]", "not a picture");
    add(module, u"icon_broken[120]", makePng(30, 30, 0xFF000000));
    DpiImageCache cache;

    CDpiAwareImage* a = GetDpiAwareImage(&cache, &module, u"icon_Test");
    ASSERT_NE(a, nullptr);
    // The same pointer for another spelling shows that the lookup ignores case and that the set
    // was not loaded a second time.
    EXPECT_EQ(GetDpiAwareImage(&cache, &module, u"ICON_TEST"), a);
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_EQ(a->Count(), 2u);
    struct Case {
        uint32_t dpi;
        LONG pixels;
    };
    // Bitmaps are not resampled: the version is chosen by rounding down, so 144 DPI still gets the
    // 24-pixel picture and 288 the 48-pixel one.
    for (const Case& k : {Case{96, 24}, Case{144, 24}, Case{192, 48}, Case{288, 48}, Case{72, 24}}) {
        SIZE size{};
        ASSERT_NE(a->GetBitmap(k.dpi, &size), nullptr);
        EXPECT_EQ(size.cx, k.pixels) << k.dpi;
        EXPECT_EQ(a->GetImageInfo(k.dpi).width(), k.pixels) << k.dpi;
    }
    // The scaled size is computed from the 96-DPI size and does not depend on the version chosen:
    // 24 × 144 / 96 = 36, although the bitmap for 144 DPI is 24 pixels wide.
    EXPECT_EQ(a->GetScaledSize(144), (SIZE{36, 36}));
    // 25 × 144 / 96 = 37.5, which rounds up to 38.
    EXPECT_EQ(GetDpiAwareImage(&cache, &module, u"icon_odd")->GetScaledSize(144), (SIZE{38, 38}));
    EXPECT_EQ(GetDpiAwareImage(&cache, &module, u"icon_odd")->GetScaledSize(96), (SIZE{25, 25}));

    // The decoded pixels are premultiplied BGRA with a GDI bitmap over the same memory.
    __DPIAWAREBITMAP* b = a->GetBitmap(96);
    EXPECT_EQ(b->imageInfo.pixelFormat(), 0x81240408u);
    EXPECT_EQ(b->gdiBitmap->pixels(), b->imageInfo.pixels());
    // Pixel (5, 5) lies clear of the white corner. The colour 0xFF3366CC is opaque, so
    // premultiplying leaves its bytes as they are, in the order blue, green, red, alpha.
    const uint8_t* px = b->imageInfo.pixelAddress(5, 5);
    EXPECT_EQ(px[0], 0xCC);
    EXPECT_EQ(px[1], 0x66);
    EXPECT_EQ(px[2], 0x33);
    EXPECT_EQ(px[3], 0xFF);

    // A name without resources is not cached, so a later call looks again.
    EXPECT_EQ(GetDpiAwareImage(&cache, &module, u"icon_none"), nullptr);
    // The two entries are icon_test and icon_odd; the failed lookup added none.
    EXPECT_EQ(cache.Count(), 2u);
    add(module, u"icon_none[96]", makePng(8, 8, 0xFF000000));
    EXPECT_NE(GetDpiAwareImage(&cache, &module, u"icon_none"), nullptr);

    // An undecodable version is skipped; a set without a 96-DPI version gives no bitmaps.
    CDpiAwareImage* broken = GetDpiAwareImage(&cache, &module, u"icon_broken");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->Count(), 1u);
    EXPECT_EQ(broken->GetBitmap(120), nullptr);
    EXPECT_TRUE(broken->GetImageInfo(120).isEmpty());
    // Without a cache the result is null even for a name whose resources exist.
    EXPECT_EQ(GetDpiAwareImage(nullptr, &module, u"icon_test"), nullptr);

    cache.Clear();
    EXPECT_EQ(cache.Count(), 0u);
}

// Cairo's PNG carries straight red 255 with alpha 128, so the loader has to multiply: 255 × 128 /
// 255 = 128. Unmultiplied red would read 255. The tolerance of 1 allows for rounding on the way.
TEST(DpiAwareImage, HalfTransparentPixelsArePremultiplied) {
    CResourceModule module;
    add(module, u"skin_veil[96]", makePng(4, 4, 0x80FF0000));
    DpiImageCache cache;
    CDpiAwareImage* veil = GetDpiAwareImage(&cache, &module, u"skin_veil");
    ASSERT_NE(veil, nullptr);
    const uint8_t* px = veil->GetImageInfo(96).pixelAddress(2, 2);
    EXPECT_NEAR(px[2], 128, 1); // red scaled by its alpha
    EXPECT_EQ(px[1], 0);
    EXPECT_NEAR(px[3], 128, 1);
}

TEST(ProgramArtwork, EverySetDecodesAtItsDpiSteps) {
    const CResourceModule* program = GetProgramResources();
    struct Case {
        const char16_t* name;
        int size96;
        std::vector<uint32_t> dpis;
    };
    const std::vector<uint32_t> all(std::begin(kImageDpis), std::end(kImageDpis));
    const Case cases[] = {
        {u"icon_btn_open", 24, all},
        {u"icon_btn_open_hot", 24, all},
        {u"icon_btn_save", 24, all},
        {u"icon_btn_save_as", 24, all},
        {u"icon_btn_undo", 24, all},
        {u"icon_btn_redo", 24, all},
        {u"icon_btn_help", 24, all},
        {u"icon_btn_about", 24, all},
        {u"icon_btn_plugin_hot", 24, all},
        {u"icon_msg_error", 32, all},
        {u"icon_msg_question", 32, all},
        {u"icon_msg_warning", 32, all},
        {u"icon_msg_info", 32, all},
        {u"skin_photolist_folder", 85, {96, 192, 288}},
        {u"skin_photolist_uplevel", 85, {96, 192, 288}},
        {u"skin_photolist_file", 85, {96, 192, 288}},
    };
    // The loop loads every set into icons, the skin pictures included, so skins is still empty
    // when the prefixed lookups below begin.
    DpiImageCache icons, skins;
    for (const Case& k : cases) {
        const std::u16string name = k.name;
        CDpiAwareImage* set = GetDpiAwareImage(&icons, program, name.c_str());
        ASSERT_NE(set, nullptr) << std::string(name.begin(), name.end());
        ASSERT_EQ(set->Count(), k.dpis.size());
        for (uint32_t dpi : k.dpis) {
            SIZE size{};
            ASSERT_NE(set->GetBitmap(dpi, &size), nullptr);
            // Each DPI asked for here has a version of its own, so the bitmap has the full scaled
            // width: 85 at 96 DPI gives 170 at 192 and 255 at 288.
            EXPECT_EQ(size.cx, std::lround(k.size96 * dpi / 96.0)) << dpi;
        }
    }
    // Through the installed caches and their prefixes.
    SetIconImageCache(&icons);
    SetSkinImageCache(&skins);
    CDpiAwareImage *normal = nullptr, *hot = nullptr;
    // The short name stands for the pair icon_btn_open and icon_btn_open_hot, which must come back
    // as two different sets.
    GetButtonImages(u"open", &normal, &hot);
    EXPECT_NE(normal, nullptr);
    EXPECT_NE(hot, nullptr);
    EXPECT_NE(normal, hot);
    EXPECT_NE(GetIconImage(u"msg_warning"), nullptr);
    EXPECT_NE(GetSkinImage(u"photolist_file"), nullptr);
    // The picture exists only as icon_msg_warning, so a lookup with the skin prefix must not find
    // it.
    EXPECT_EQ(GetSkinImage(u"msg_warning"), nullptr);
    // Both caches are locals of this test, so they are uninstalled before they go out of scope.
    SetIconImageCache(nullptr);
    SetSkinImageCache(nullptr);
    EXPECT_EQ(GetIconImage(u"msg_warning"), nullptr) << "no cache installed";
}

TEST(LoadResourceToImageData, ChannelsOfTheBitmapAndRowsBottomUp) {
    ctrltest::ScratchFolder folder;
    CResourceModule module;
    add(module, BitmapResourceName(3001), makePng(6, 4, 0xFF404040, CAIRO_FORMAT_RGB24));
    // Half alpha gives this PNG a real alpha channel, so it tests the four-channel case.
    add(module, BitmapResourceName(3002), makePng(5, 3, 0x80404040));
    add(module, BitmapResourceName(3003), makePng(7, 2, 0xFF000000, CAIRO_FORMAT_A8));
    // A 48-bit picture: six bytes a pixel.
    XImage wide(__XSizeI{4, 4}, 0x01240310u);
    // Stride times the four rows fills the whole buffer, including any padding at the ends of the
    // rows.
    std::memset(wide.pixels(), 0x40, static_cast<size_t>(wide.stride()) * 4);
    ImageFile::Codec::EncodeOptions options;
    options.container = ImageFile::GUID_ContainerFormatPng;
    const std::string widePath = (folder / "wide.png").string();
    // The encoder writes to a path, so the picture goes through a scratch file. The assertion
    // stops the test before a file that was not written is read back.
    ASSERT_EQ(ImageFile::Codec::encodeImage(wide, options, widePath), 0);
    std::ifstream in(widePath, std::ios::binary);
    add(module, BitmapResourceName(3004), std::string(std::istreambuf_iterator<char>(in), {}));

    struct Case {
        UINT id;
        __XPixelFormat format;
        int64_t width, height;
    };
    for (const Case& k : {Case{3001, 0x01240308u, 6, 4}, Case{3002, 0x81240408u, 5, 3}}) {
        CImageDataInfo image;
        uint8_t* pixels = LoadResourceToImageData(&image, &module, k.id);
        ASSERT_NE(pixels, nullptr) << k.id;
        EXPECT_EQ(image.pixelFormat(), k.format) << k.id;
        EXPECT_EQ(image.width(), k.width);
        EXPECT_EQ(image.height(), k.height);
        // The picture's white top-left pixel is in the last row.
        EXPECT_EQ(image.image().pixelAddress(0, k.height - 1)[0], 0xFF) << k.id;
        // Row 0 in memory is the bottom of the picture. For 3002 the value also shows that alpha
        // is not multiplied in: 0x40 at alpha 0x80 would otherwise read 0x20.
        EXPECT_EQ(image.image().pixelAddress(0, 0)[0], 0x40) << k.id;
    }
    CImageDataInfo grey;
    ASSERT_NE(LoadResourceToImageData(&grey, &module, 3003), nullptr);
    EXPECT_EQ(grey.pixelFormat(), 0x00080108u);
    CImageDataInfo missing;
    EXPECT_EQ(LoadResourceToImageData(&missing, &module, 4000), nullptr);
    EXPECT_FALSE(missing.hasImage());
    CImageDataInfo deep;
    try {
        LoadResourceToImageData(&deep, &module, 3004);
        // Reached only when nothing was thrown. An exception of another type is not caught here
        // and fails the test as well.
        ADD_FAILURE() << "a 48-bit picture must be refused";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "channels");
    }
}
