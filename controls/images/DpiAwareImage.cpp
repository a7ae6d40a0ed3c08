/*
 * Turns picture resources into bitmaps for drawing, window icons and raw image data. A lookup by
 * name goes to a cache first; on a miss, each DPI version is decoded, converted to premultiplied
 * BGRA and given its GDI and image views, and the set is stored for later calls. The cache owns
 * the sets and callers get plain pointers, so a pointer is good only while its set stays in the
 * cache. The two installed caches are shared globals without locking. Loading into raw image data
 * uses the same decoder but bypasses the caches and turns the rows upside down.
 */
#include "controls/images/DpiAwareImage.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "controls/DpiScale.h"
#include "controls/controls_pvt.h"
#include "imagefile/WicDecoding.h"
#include "imagefile/codec/Codec.h"
#include "windowsystem/window/WinApi.h"

namespace PECTRL {

namespace {

using ImageFile::Codec::PixelLayout;

// Neither pointer owns its cache. While one is null, lookups through it return null.
DpiImageCache* g_skinCache = nullptr;
DpiImageCache* g_iconCache = nullptr;

// Tells the conversion below which layouts already have their colours multiplied by alpha;
// multiplying them again would darken translucent pixels.
bool isPremultiplied(PixelLayout layout) {
    return layout == PixelLayout::prgba32 || layout == PixelLayout::pbgra32 ||
           layout == PixelLayout::prgba64 || layout == PixelLayout::pbgra64 ||
           layout == PixelLayout::prgbaFloat128;
}

// Decodes image bytes into a frame; false when no decoder takes them.
bool decodeFrame(std::span<const uint8_t> bytes, ImageFile::Codec::Frame& frame) {
    if (bytes.empty())
        return false;
    ImageFile::OpenedDecoder opened;
    ImageFile::XGUID container{};
    // The decoder gets its own copy of the bytes, so it does not depend on the caller's span. Zero
    // means success here and in the decode call.
    if (ImageFile::OpenDecoderFromMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()), opened,
                                         container) != 0)
        return false;
    return opened.decoder->decode(frame, true, 1) == 0;
}

// The decoded picture as premultiplied 8-bit BGRA.
XImage toPremultipliedBgra(ImageFile::Codec::Frame& frame) {
    const bool premultiplied = isPremultiplied(frame.layout);
    XImage source;
    if (ImageFile::CopyFrameToImage(frame, source, 1) != 0)
        return {};
    const uint64_t channels = source.channelCount();
    const uint64_t bytes = source.bytesPerChannel();
    XImage out(__XSizeI{source.width(), source.height()}, XPixelFormats::BGRA8);
    if (out.isEmpty())
        return {};
    for (int64_t y = 0; y < source.height(); ++y) {
        const uint8_t* s = source.pixelAddress(0, y);
        uint8_t* d = out.pixelAddress(0, y);
        for (int64_t x = 0; x < source.width(); ++x) {
            // Alpha starts at 255, so a source without a fourth channel comes out opaque.
            uint32_t c[4] = {0, 0, 0, 255};
            for (uint64_t k = 0; k < channels; ++k) {
                if (bytes == 2) {
                    uint16_t v;
                    std::memcpy(&v, s + 2 * (channels * x + k), 2);
                    // Scales 16 bits to 8 with rounding: 65535 gives 255 and 32768 gives 128. The
                    // largest product, 65535 × 255 + 32767, still fits in 32 bits.
                    c[k] = (static_cast<uint32_t>(v) * 255 + 32767) / 65535;
                } else {
                    c[k] = s[channels * x + k];
                }
            }
            // This must wait until all channels are read, because alpha comes last. The 127 rounds
            // to nearest: colour 200 at alpha 128 gives 25727 / 255 = 100. Opaque pixels are
            // skipped as they would not change.
            if (!premultiplied && c[3] != 255)
                for (int k = 0; k < 3; ++k)
                    c[k] = (c[k] * c[3] + 127) / 255;
            for (int k = 0; k < 4; ++k)
                d[4 * x + k] = static_cast<uint8_t>(c[k]);
        }
    }
    return out;
}

} // namespace

// The image view points into the memory of pixels, so pixels must be filled before this call and
// must not be replaced or resized while the views are in use.
BOOL __DPIAWAREBITMAP::CreateViews() {
    if (pixels.isEmpty())
        return 0;
    const __XPixelFormat format = pixels.pixelFormat();
    if (format != XPixelFormats::BGRA8 && format != XPixelFormats::BGR8 && format != 0x01240408u)
        return 0;
    size = SIZE{static_cast<LONG>(pixels.width()), static_cast<LONG>(pixels.height())};
    draw::Ref<draw::GdiBitmap> gdi;
    if (pixels.bytesPerPixel() == 4 &&
        draw::GdiBitmap::wrap(size.cx, size.cy, pixels.stride(), pixels.pixels(), gdi) == draw::hr::ok)
        gdiBitmap = gdi;
    else if (pixels.bytesPerPixel() == 3 &&
             draw::GdiBitmap::createFromMemory(size.cx, size.cy, pixels.stride(), draw::GdiPixelFormat::rgb24,
                                               pixels.pixels(), gdi) == draw::hr::ok)
        gdiBitmap = gdi;
    imageInfo =
        XImageInfo(__XSizeI{pixels.width(), pixels.height()}, format, pixels.stride(), pixels.pixels());
    // Both views must exist: a GDI bitmap that could not be made fails the whole call.
    return gdiBitmap && !imageInfo.isEmpty() ? 1 : 0;
}

XImageInfo CDpiAwareImage::GetImageInfo(uint32_t dpi) const {
    // The 96-DPI version is the gate: without it the set counts as unusable here, even if it has
    // others. Otherwise the choice rounds down: with versions for 96 and 144, a DPI of 120 gets 96
    // and 168 gets 144.
    if (!Get(96))
        return {};
    __DPIAWAREBITMAP* entry = FindForDpi(dpi, 1);
    return entry ? entry->imageInfo : XImageInfo();
}

__DPIAWAREBITMAP* CDpiAwareImage::GetBitmap(uint32_t dpi, SIZE* size) const {
    if (!Get(96))
        return nullptr;
    __DPIAWAREBITMAP* entry = FindForDpi(dpi, 1);
    // When no version is found, the caller's size is left untouched.
    if (entry && size)
        *size = entry->size;
    return entry;
}

SIZE CDpiAwareImage::GetScaledSize(uint32_t dpi) const {
    if (IsEmpty())
        return {};
    // Entries are in ascending order, so this is the 96-DPI version whenever GetBitmap has one to
    // return. A width of 20 gives 30 at 144 DPI.
    const SIZE base = Entries().begin()->second->size;
    return {ScaleByDpi(base.cx, dpi), ScaleByDpi(base.cy, dpi)};
}

// The comparison is exact; the lower-casing is done by GetDpiAwareImage, so other callers must
// pass a lower-case name.
CDpiAwareImage* DpiImageCache::Find(const std::u16string& name) const {
    auto it = _images.find(name);
    return it == _images.end() ? nullptr : it->second.get();
}

CDpiAwareImage* DpiImageCache::Insert(const std::u16string& name, std::unique_ptr<CDpiAwareImage> image) {
    auto& slot = _images[name];
    // Assigning over an existing set deletes it, and pointers to it or its versions become
    // invalid.
    slot = std::move(image);
    return slot.get();
}

void DpiImageCache::Clear() {
    // Pointers handed out earlier end here, so whoever keeps a set or a version must let go of it
    // first.
    _images.clear();
}

void SetSkinImageCache(DpiImageCache* cache) {
    g_skinCache = cache;
}
void SetIconImageCache(DpiImageCache* cache) {
    g_iconCache = cache;
}
DpiImageCache* GetSkinImageCache() {
    return g_skinCache;
}
DpiImageCache* GetIconImageCache() {
    return g_iconCache;
}

std::unique_ptr<__DPIAWAREBITMAP> LoadResourceBitmap(const CResourceModule* module, LPCWSTR name) {
    if (!module)
        return nullptr;
    ImageFile::Codec::Frame frame;
    if (!decodeFrame(module->Find(name), frame))
        return nullptr;
    auto bitmap = std::make_unique<__DPIAWAREBITMAP>();
    // The pixels are stored in their final object before the views are made over them. A failed
    // conversion leaves them empty, which CreateViews then reports.
    bitmap->pixels = toPremultipliedBgra(frame);
    if (!bitmap->CreateViews())
        return nullptr;
    return bitmap;
}

CDpiAwareImage* GetDpiAwareImage(DpiImageCache* cache, const CResourceModule* module, LPCWSTR name) {
    if (!cache || !name)
        return nullptr;
    // The key holds only the name and not the module, so modules with equal resource names need
    // separate caches.
    const std::u16string key = ctrl_detail::lowerAscii(name);
    if (CDpiAwareImage* cached = cache->Find(key))
        return cached;
    auto image = std::make_unique<CDpiAwareImage>();
    // All seven versions are decoded on the first lookup, from names such as "name[120]". A
    // missing or undecodable one comes back null, and Set then leaves that DPI out.
    for (uint32_t dpi : kImageDpis) {
        const std::u16string resource = name + (u"[" + ctrl_detail::decimal(dpi) + u"]");
        image->Set(dpi, LoadResourceBitmap(module, resource.c_str()));
    }
    if (image->IsEmpty())
        return nullptr; // not cached: a later call tries again
    return cache->Insert(key, std::move(image));
}

CDpiAwareImage* GetDpiAwareImage(DpiImageCache* cache, LPCWSTR name) {
    return GetDpiAwareImage(cache, GetProgramResources(), name);
}

CDpiAwareImage* GetSkinImage(LPCWSTR name) {
    // A null name is treated as empty, so the lookup is for the bare prefix.
    return GetDpiAwareImage(g_skinCache, (std::u16string(u"skin_") + (name ? name : u"")).c_str());
}

CDpiAwareImage* GetIconImage(LPCWSTR name) {
    return GetDpiAwareImage(g_iconCache, (std::u16string(u"icon_") + (name ? name : u"")).c_str());
}

void GetButtonImages(LPCWSTR name, CDpiAwareImage** normal, CDpiAwareImage** hot) {
    const std::u16string base = std::u16string(u"btn_") + (name ? name : u"");
    // Either output may be null, and its image is then not loaded. An image that does not exist
    // gives null, so a button may have no hot picture.
    if (normal)
        *normal = GetIconImage(base.c_str());
    if (hot)
        *hot = GetIconImage((base + u"_hot").c_str());
}

BOOL SetWindowIconImages(HWND hwnd, const CDpiAwareImage* image) {
    if (!image)
        return 0;
    // The versions' rows as whole words: premultiplied BGRA bytes read as 0xAARRGGBB.
    std::vector<std::vector<uint32_t>> rows;
    // The entries point into the buffers in rows. When rows grows, its inner vectors are moved and
    // keep their buffers, so these pointers stay valid, but rows must live until SetWindowIcon
    // returns.
    std::vector<IconImage> pictures;
    for (const auto& entry : image->Entries()) {
        if (!entry.second)
            continue;
        const XImageInfo& view = entry.second->imageInfo;
        const int64_t width = view.width(), height = view.height();
        if (width <= 0 || height <= 0 || !view.pixels())
            continue;
        std::vector<uint32_t>& words = rows.emplace_back(static_cast<size_t>(width * height));
        // Copying row by row drops any padding between the view's rows. It takes four bytes per
        // pixel, as LoadResourceBitmap produces.
        for (int64_t y = 0; y < height; ++y)
            std::memcpy(words.data() + y * width, view.pixelAddress(0, y), static_cast<size_t>(width) * 4);
        pictures.push_back({static_cast<int32_t>(width), static_cast<int32_t>(height), words.data()});
    }
    return !pictures.empty() && SetWindowIcon(hwnd, pictures.data(), static_cast<int>(pictures.size()));
}

uint8_t* LoadResourceToImageData(CImageDataInfo* image, const CResourceModule* module, UINT id) {
    if (!image)
        return nullptr;
    // The reset comes before anything that can fail, so an earlier picture never survives a failed
    // load.
    image->reset();
    if (!module)
        return nullptr;
    const std::u16string name = BitmapResourceName(id);
    ImageFile::Codec::Frame frame;
    if (!decodeFrame(module->Find(name.c_str()), frame))
        return nullptr;
    __XPixelFormat format = 0;
    // The case is the number of bytes per pixel: 24 bits give 3, while 64 bits give 8 and throw.
    switch (ImageFile::Codec::layoutBits(frame.layout) / 8) {
    case 1:
        format = XPixelFormats::Mask8;
        break;
    case 3:
        format = XPixelFormats::BGR8;
        break;
    case 4:
        format = XPixelFormats::BGRA8;
        break;
    default:
        throw std::invalid_argument("channels");
    }
    // The picture's own rows in B,G,R(,A) order for the 3- and 4-byte layouts.
    XImage rows;
    if (format == 0x00080108u) {
        rows = XImage(__XSizeI{frame.width, frame.height}, format);
        if (rows.isEmpty())
            return nullptr;
        // One byte per pixel is copied, row by row, since the frame and the image may pad their
        // rows differently.
        for (uint32_t y = 0; y < frame.height; ++y)
            std::memcpy(rows.pixelAddress(0, y), frame.row(y), frame.width);
    } else if (ImageFile::CopyFrameToImage(frame, rows, 1) != 0 || rows.bytesPerChannel() != 1) {
        return nullptr;
    }
    if (!image->allocate(__XSizeI{frame.width, frame.height}, format, false))
        return nullptr;
    // Rows of a flipped picture: row i of the image is row (height - 1 - i) of the picture.
    const size_t rowBytes =
        static_cast<size_t>(frame.width) * (ImageFile::Codec::layoutBits(frame.layout) / 8);
    for (uint32_t y = 0; y < frame.height; ++y) {
        // With a height of 3, image rows 0, 1 and 2 take picture rows 2, 1 and 0. As y stays below
        // the height, the unsigned subtraction cannot wrap.
        const uint8_t* s = rows.pixelAddress(0, frame.height - 1 - y);
        uint8_t* d = image->image().pixelAddress(0, y);
        // The converted rows may be narrower than the picture's layout: ten 32-bit pixels need 40
        // bytes, but three channels give only 30. Such rows are widened pixel by pixel below.
        if (rows.bytesPerPixel() * frame.width == rowBytes) {
            std::memcpy(d, s, rowBytes);
        } else { // 3-channel rows into a 4-byte layout (bgr32): alpha opaque
            for (uint32_t x = 0; x < frame.width; ++x) {
                std::memcpy(d + 4 * x, s + rows.bytesPerPixel() * x, 3);
                d[4 * x + 3] = rows.bytesPerPixel() == 4 ? s[4 * x + 3] : 255;
            }
        }
    }
    return image->isUsable() ? image->image().pixels() : nullptr;
}

} // namespace PECTRL
