#include "image/colour/XColorSpaceConverter.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <atomic>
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
        uint64_t id = 0; ///< the transform's number in the process, never given twice
    };
    std::array<Slot, kFormatCount> slots;
    XColorSpace source;
    XColorSpace destination;
    uint32_t intent = XColorSpaceConverter::kIntent;
    uint32_t flags = 0;

    /// True for the identity converter, which has no spaces and no transforms.
    bool identity() const { return source.isEmpty(); }
    /// The slot of a format with its transform built on first use (null when Little CMS cannot make it);
    /// throws std::out_of_range ("invalid map<K, T> key") for a format without one.
    const Slot& slotOf(__XPixelFormat format);
    cmsHTRANSFORM transformOf(__XPixelFormat format) { return slotOf(format).transform; }
};

namespace {

std::mutex gCacheLock;
std::vector<XColorSpaceConverter>& cacheList() {
    static std::vector<XColorSpaceConverter> list;
    return list;
}

std::atomic<uint64_t> gTransformIds{0};

/// The results of one transform kept on each thread by the colour they were asked for. A photo repeats
/// its colours (a 24 MP JPEG has a few hundred thousand, neighbours often the same), while Little CMS's
/// 16-bit road costs some 30 ns a pixel; a transform is a function of the pixel alone, so a kept result
/// is the very one it would give again. Runs that find little kept are passed straight through for a
/// while, so that pictures of many colours pay almost nothing for the look-ups.
class TransformMemo {
public:
    /// Converts `count` pixels of three 16-bit samples through `transform` (number `id`); in place allowed.
    static void convert(cmsHTRANSFORM transform, uint64_t id, const uint16_t* in, uint16_t* out,
                        uint32_t count) {
        thread_local TransformMemo memo;
        memo.run(transform, id, in, out, count);
    }

private:
    static constexpr int kBits = 15; // 512 KiB a thread: the kept colours stay in the core's own cache
    static constexpr uint32_t kChunk = 512;
    static constexpr uint64_t kKept = uint64_t(1) << 63; // marks a key in use (a fresh slot is all 0)
    static constexpr uint64_t kTags = uint64_t(1) << 15;
    struct Entry {
        uint64_t key;
        uint64_t value;
    };

    static uint64_t pack(const uint16_t* p) {
        return uint64_t(p[0]) | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 32;
    }
    static void unpack(uint64_t v, uint16_t* p) {
        p[0] = static_cast<uint16_t>(v);
        p[1] = static_cast<uint16_t>(v >> 16);
        p[2] = static_cast<uint16_t>(v >> 32);
    }
    static size_t slot(uint64_t key) { return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits)); }

    void run(cmsHTRANSFORM transform, uint64_t id, const uint16_t* in, uint16_t* out, uint32_t count) {
        if (!_table) {
            _table.reset(new (std::nothrow) Entry[size_t(1) << kBits]); // emptied below
            if (!_table) {
                cmsDoTransform(transform, in, out, count);
                return;
            }
        }
        // Each key carries its transform's number (its low 15 bits): the table is emptied only when two
        // numbers used since it was last emptied could share those bits.
        if (_lowest == 0 || std::max(_highest, id) - std::min(_lowest, id) >= kTags) {
            std::fill_n(_table.get(), size_t(1) << kBits, Entry{0, 0});
            _lowest = _highest = id;
        }
        _lowest = std::min(_lowest, id);
        _highest = std::max(_highest, id);
        if (_owner != id) {
            _owner = id;
            _straight = 0;
        }
        const uint64_t tag = kKept | (id % kTags) << 48;
        uint16_t missIn[3 * kChunk], missOut[3 * kChunk];
        uint32_t missAt[kChunk];
        for (uint32_t at = 0; at < count;) {
            const uint32_t n = std::min(kChunk, count - at);
            const uint16_t* p = in + 3 * size_t(at);
            uint16_t* q = out + 3 * size_t(at);
            at += n;
            if (_straight > 0) {
                --_straight;
                cmsDoTransform(transform, p, q, n);
                continue;
            }
            uint32_t misses = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const uint64_t key = pack(p + 3 * i) | tag;
                const Entry& e = _table[slot(key)];
                if (e.key == key) {
                    unpack(e.value, q + 3 * i);
                } else {
                    std::memcpy(missIn + 3 * misses, p + 3 * i, 6);
                    missAt[misses++] = i;
                }
            }
            if (misses == 0)
                continue;
            cmsDoTransform(transform, missIn, missOut, misses);
            for (uint32_t j = 0; j < misses; ++j) {
                std::memcpy(q + 3 * size_t(missAt[j]), missOut + 3 * j, 6);
                const uint64_t key = pack(missIn + 3 * j) | tag;
                _table[slot(key)] = Entry{key, pack(missOut + 3 * j)};
            }
            if (misses > n - n / 8)
                _straight = 16;
        }
    }

    std::unique_ptr<Entry[]> _table;
    uint64_t _owner = 0;                ///< the transform of the last run
    uint64_t _lowest = 0, _highest = 0; ///< the transforms kept since the table was emptied
    uint32_t _straight = 0;             ///< chunks still to pass straight through
};

/// Whether a format's pixels are three 16-bit samples: the kept results serve these.
bool memoFormat(__XPixelFormat format) {
    return format == XPixelFormats::BGR16 || format == XPixelFormats::RGB16;
}

} // namespace

const __XColorSpaceConverterObj::Slot& __XColorSpaceConverterObj::slotOf(__XPixelFormat format) {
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
        slot.id = ++gTransformIds;
    });
    return slot;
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
    const __XColorSpaceConverterObj::Slot& slot = _obj->slotOf(format);
    cmsHTRANSFORM transform = slot.transform;
    if (!transform) {
        // Little CMS could not make this transform: the pixels pass unchanged rather than stay unwritten.
        const size_t bytes = static_cast<size_t>(pixelsPerRow) * pixelFormatBytesPerPixel(format);
        for (uint32_t r = 0; r < rows; ++r)
            std::memmove(static_cast<uint8_t*>(destination) + static_cast<size_t>(r) * destinationRowBytes,
                         static_cast<const uint8_t*>(source) + static_cast<size_t>(r) * sourceRowBytes,
                         bytes);
        return;
    }
    if (memoFormat(format)) {
        for (uint32_t r = 0; r < rows; ++r)
            TransformMemo::convert(transform, slot.id,
                                   reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(source) +
                                                                     size_t(r) * sourceRowBytes),
                                   reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(destination) +
                                                               size_t(r) * destinationRowBytes),
                                   pixelsPerRow);
        return;
    }
    cmsDoTransformLineStride(transform, source, destination, pixelsPerRow, rows, sourceRowBytes,
                             destinationRowBytes, 0, 0);
}

void XColorSpaceConverter::convertRow(__XPixelFormat format, const void* source, void* destination,
                                      uint32_t count) const {
    if (!_obj)
        return;
    const __XColorSpaceConverterObj::Slot* slot = _obj->identity() ? nullptr : &_obj->slotOf(format);
    if (!slot || !slot->transform) {
        std::memmove(destination, source, static_cast<size_t>(count) * pixelFormatBytesPerPixel(format));
        return;
    }
    if (memoFormat(format))
        TransformMemo::convert(slot->transform, slot->id, static_cast<const uint16_t*>(source),
                               static_cast<uint16_t*>(destination), count);
    else
        cmsDoTransform(slot->transform, source, destination, count);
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
