#include "image/colour/XColorSpaceConverter.h"

#include <lcms2.h>

#include <array>
#include <cstring>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "image/colour/XColorSpaceObj.h"

namespace {

struct FormatType {
    __XPixelFormat format;
    uint32_t type;
};

// In ascending order of the format word: the order of a converter's transforms.
constexpr FormatType kFormatTypes[] = {
    {XPixelFormats::BGR8, TYPE_BGR_8},       {XPixelFormats::BGR16, TYPE_BGR_16},
    {XPixelFormats::RGB8, TYPE_RGB_8},       {XPixelFormats::RGB16, TYPE_RGB_16},
    {XPixelFormats::RGBFloat, TYPE_RGB_FLT}, {XPixelFormats::BGRA8, TYPE_BGRA_8},
    {XPixelFormats::BGRA16, TYPE_BGRA_16},   {XPixelFormats::RGBA8, TYPE_RGBA_8},
    {XPixelFormats::RGBA16, TYPE_RGBA_16},   {XPixelFormats::RGBAFloat, TYPE_RGBA_FLT},
};

constexpr size_t kFormatCount = std::size(kFormatTypes);

} // namespace

/// One converter: the two spaces, intent and flags, and one transform per pixel format, each built when a
/// conversion of its format first asks for it (most converters only ever see one or two formats, and
/// every transform takes Little CMS a hundredth of a second or more to build).
struct __XColorSpaceConverterObj {
    ~__XColorSpaceConverterObj() {
        for (Slot& slot : slots)
            if (slot.transform)
                cmsDeleteTransform(slot.transform);
    }
    struct Slot {
        std::once_flag built;
        cmsHTRANSFORM transform = nullptr;
    };
    std::array<Slot, kFormatCount> slots;
    XColorSpace source;
    XColorSpace destination;
    uint32_t intent = XColorSpaceConverter::kIntent;
    uint32_t flags = 0;

    /// True for the identity converter, which has no spaces and no transforms.
    bool identity() const { return source.isEmpty(); }
    /// The transform of a format, built on first use (null when Little CMS cannot make it); throws
    /// std::out_of_range ("invalid map<K, T> key") for a format without one.
    cmsHTRANSFORM transformOf(__XPixelFormat format);
};

namespace {

std::mutex gCacheLock;
std::vector<XColorSpaceConverter>& cacheList() {
    static std::vector<XColorSpaceConverter> list;
    return list;
}

} // namespace

cmsHTRANSFORM __XColorSpaceConverterObj::transformOf(__XPixelFormat format) {
    size_t i = 0;
    while (i < kFormatCount && kFormatTypes[i].format != format)
        ++i;
    if (i == kFormatCount || identity())
        throw std::out_of_range("invalid map<K, T> key");
    Slot& slot = slots[i];
    std::call_once(slot.built, [&] {
        const FormatType& f = kFormatTypes[i];
        uint32_t inputType = f.type;
        if (source.colorSpaceSignature() == cmsSigGrayData) {
            const bool alpha = (f.format >> 28) == 8; // the formats whose last channel is alpha
            inputType = (f.type & 0xC00007) | 0x30008 | (alpha ? 0x180 : 0x100);
        }
        slot.transform =
            cmsCreateTransform(static_cast<cmsHPROFILE>(source.profile()), inputType,
                               static_cast<cmsHPROFILE>(destination.profile()), f.type, intent, flags);
    });
    return slot.transform;
}

uint32_t lcmsPixelType(__XPixelFormat format) {
    for (const FormatType& f : kFormatTypes)
        if (f.format == format)
            return f.type;
    return 0;
}

XColorSpaceConverter::XColorSpaceConverter() = default;
XColorSpaceConverter::XColorSpaceConverter(std::shared_ptr<__XColorSpaceConverterObj> body)
    : _obj(std::move(body)) {}

bool XColorSpaceConverter::isIdentity() const {
    return _obj && _obj->identity();
}

XColorSpaceConverter XColorSpaceConverter::get(const XColorSpace& source, const XColorSpace& destination,
                                               bool disableOptimization) {
    if (source.isEmpty() || destination.isEmpty() || destination.colorSpaceSignature() != cmsSigRgbData)
        return {};
    const uint32_t flags = kFlags | (static_cast<uint32_t>(disableOptimization) << 8);
    std::lock_guard<std::mutex> guard(gCacheLock);
    std::vector<XColorSpaceConverter>& list = cacheList();
    if (list.empty()) {
        auto identity = std::make_shared<__XColorSpaceConverterObj>();
        list.emplace_back(std::move(identity));
    }
    if (source.isEqual(destination))
        return list.front();
    for (const XColorSpaceConverter& c : list) {
        const __XColorSpaceConverterObj& b = *c._obj;
        if (!b.source.isEmpty() && !b.destination.isEmpty() && b.source.isEqual(source) &&
            b.destination.isEqual(destination) && b.intent == kIntent && b.flags == flags)
            return c;
    }
    auto body = std::make_shared<__XColorSpaceConverterObj>();
    body->source = source;
    body->destination = destination;
    body->flags = flags;
    list.emplace_back(body);
    return XColorSpaceConverter(std::move(body));
}

void XColorSpaceConverter::convertRows(__XPixelFormat format, const void* source, void* destination,
                                       uint32_t pixelsPerRow, uint32_t rows, uint32_t sourceRowBytes,
                                       uint32_t destinationRowBytes) const {
    if (!_obj)
        return;
    if (_obj->identity()) {
        const size_t bytes = static_cast<size_t>(pixelsPerRow) * pixelFormatBytesPerPixel(format);
        for (uint32_t r = 0; r < rows; ++r)
            std::memmove(static_cast<uint8_t*>(destination) + static_cast<size_t>(r) * destinationRowBytes,
                         static_cast<const uint8_t*>(source) + static_cast<size_t>(r) * sourceRowBytes,
                         bytes);
        return;
    }
    cmsHTRANSFORM transform = _obj->transformOf(format);
    if (!transform) {
        // Little CMS could not make this transform: the pixels pass unchanged rather than stay unwritten.
        const size_t bytes = static_cast<size_t>(pixelsPerRow) * pixelFormatBytesPerPixel(format);
        for (uint32_t r = 0; r < rows; ++r)
            std::memmove(static_cast<uint8_t*>(destination) + static_cast<size_t>(r) * destinationRowBytes,
                         static_cast<const uint8_t*>(source) + static_cast<size_t>(r) * sourceRowBytes,
                         bytes);
        return;
    }
    cmsDoTransformLineStride(transform, source, destination, pixelsPerRow, rows, sourceRowBytes,
                             destinationRowBytes, 0, 0);
}

void XColorSpaceConverter::convertRow(__XPixelFormat format, const void* source, void* destination,
                                      uint32_t count) const {
    if (!_obj)
        return;
    cmsHTRANSFORM transform = _obj->identity() ? nullptr : _obj->transformOf(format);
    if (!transform) {
        std::memmove(destination, source, static_cast<size_t>(count) * pixelFormatBytesPerPixel(format));
        return;
    }
    cmsDoTransform(transform, source, destination, count);
}

void XColorSpaceConverter::convertColor(void* pixel, __XPixelFormat format, const XColorSpace& from,
                                        const XColorSpace& to) {
    if (!pixel)
        return;
    const XColorSpaceConverter converter = get(from, to, false);
    if (converter.isEmpty())
        return;
    uint8_t temporary[64] = {};
    const size_t bytes = pixelFormatBytesPerPixel(format);
    if (bytes > sizeof temporary)
        return;
    converter.convertRow(format, pixel, temporary, 1);
    std::memcpy(pixel, temporary, bytes);
}

const XColorSpace& XColorSpaceConverter::source() const {
    static const XColorSpace none;
    return _obj ? _obj->source : none;
}

const XColorSpace& XColorSpaceConverter::destination() const {
    static const XColorSpace none;
    return _obj ? _obj->destination : none;
}

void* XColorSpaceConverter::transform(__XPixelFormat format) const {
    if (!_obj || _obj->identity() || lcmsPixelType(format) == 0)
        return nullptr;
    return _obj->transformOf(format);
}

uint32_t XColorSpaceConverter::flags() const {
    return _obj ? _obj->flags : 0;
}
