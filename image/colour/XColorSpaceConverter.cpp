#include "image/colour/XColorSpaceConverter.h"

#include <lcms2.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "image/colour/XColorSpaceObj.h"

/// One converter: transforms by pixel format, the two spaces, intent and flags.
struct __XColorSpaceConverterObj {
    ~__XColorSpaceConverterObj() {
        for (auto& [format, transform] : transforms)
            if (transform)
                cmsDeleteTransform(transform);
    }
    std::map<uint32_t, cmsHTRANSFORM> transforms;
    XColorSpace source;
    XColorSpace destination;
    uint32_t intent = XColorSpaceConverter::kIntent;
    uint32_t flags = 0;
};

namespace {

struct FormatType {
    __XPixelFormat format;
    uint32_t type;
};

// In ascending order of the format word, the order in which a converter makes its transforms.
constexpr FormatType kFormatTypes[] = {
    {XPixelFormats::BGR8, TYPE_BGR_8},       {XPixelFormats::BGR16, TYPE_BGR_16},
    {XPixelFormats::RGB8, TYPE_RGB_8},       {XPixelFormats::RGB16, TYPE_RGB_16},
    {XPixelFormats::RGBFloat, TYPE_RGB_FLT}, {XPixelFormats::BGRA8, TYPE_BGRA_8},
    {XPixelFormats::BGRA16, TYPE_BGRA_16},   {XPixelFormats::RGBA8, TYPE_RGBA_8},
    {XPixelFormats::RGBA16, TYPE_RGBA_16},   {XPixelFormats::RGBAFloat, TYPE_RGBA_FLT},
};

std::mutex gCacheLock;
std::vector<XColorSpaceConverter>& cacheList() {
    static std::vector<XColorSpaceConverter> list;
    return list;
}

cmsHTRANSFORM lookup(const __XColorSpaceConverterObj& body, __XPixelFormat format) {
    const auto it = body.transforms.find(format);
    if (it == body.transforms.end())
        throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

} // namespace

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
    return _obj && _obj->transforms.empty();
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
    const bool greySource = source.colorSpaceSignature() == cmsSigGrayData;
    for (const FormatType& f : kFormatTypes) {
        uint32_t inputType = f.type;
        if (greySource) {
            const bool alpha = (f.format >> 28) == 8; // the formats whose last channel is alpha
            inputType = (f.type & 0xC00007) | 0x30008 | (alpha ? 0x180 : 0x100);
        }
        body->transforms[f.format] =
            cmsCreateTransform(static_cast<cmsHPROFILE>(source.profile()), inputType,
                               static_cast<cmsHPROFILE>(destination.profile()), f.type, kIntent, flags);
    }
    list.emplace_back(body);
    return XColorSpaceConverter(std::move(body));
}

void XColorSpaceConverter::convertRows(__XPixelFormat format, const void* source, void* destination,
                                       uint32_t pixelsPerRow, uint32_t rows, uint32_t sourceRowBytes,
                                       uint32_t destinationRowBytes) const {
    if (!_obj)
        return;
    if (_obj->transforms.empty()) {
        const size_t bytes = static_cast<size_t>(pixelsPerRow) * pixelFormatBytesPerPixel(format);
        for (uint32_t r = 0; r < rows; ++r)
            std::memmove(static_cast<uint8_t*>(destination) + static_cast<size_t>(r) * destinationRowBytes,
                         static_cast<const uint8_t*>(source) + static_cast<size_t>(r) * sourceRowBytes,
                         bytes);
        return;
    }
    cmsHTRANSFORM transform = lookup(*_obj, format);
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
    cmsHTRANSFORM transform = _obj->transforms.empty() ? nullptr : lookup(*_obj, format);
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
    if (!_obj)
        return nullptr;
    const auto it = _obj->transforms.find(format);
    return it == _obj->transforms.end() ? nullptr : it->second;
}

uint32_t XColorSpaceConverter::flags() const {
    return _obj ? _obj->flags : 0;
}
