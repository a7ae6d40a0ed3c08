#pragma once
// Converters between two colour spaces: a process-wide cache, each converter
// holding one Little CMS transform per supported pixel format, built when first used.

#include <cstdint>
#include <map>
#include <memory>

#include "image/colour/XColorSpace.h"
#include "image/model/XPixelFormat.h"

struct __XColorSpaceConverterObj;

/// Handle of a cached converter; an empty handle asks for no colour conversion. A converter
/// without transforms (the identity converter) copies pixels unchanged. Thread-safe to use.
class XColorSpaceConverter {
public:
    /// Little CMS intent of every cached converter: relative colorimetric.
    static constexpr uint32_t kIntent = 1;
    /// Little CMS flags of every cached converter: copy alpha, no per-transform cache.
    static constexpr uint32_t kFlags = 0x4000040;

    XColorSpaceConverter();
    explicit XColorSpaceConverter(std::shared_ptr<__XColorSpaceConverterObj> body);

    bool isEmpty() const { return !_obj; }
    explicit operator bool() const { return static_cast<bool>(_obj); }
    /// True when both handles share one converter.
    bool sameBody(const XColorSpaceConverter& other) const { return _obj == other._obj; }
    /// True for a converter without transforms.
    bool isIdentity() const;

    /// The cached converter from source to destination (equal spaces: the identity converter);
    /// empty for an empty space or a destination that is not RGB. Thread-safe.
    static XColorSpaceConverter get(const XColorSpace& source, const XColorSpace& destination,
                                    bool disableOptimization);

    /// Converts `rows` rows of `pixelsPerRow` pixels; throws std::out_of_range ("invalid map<K, T> key")
    /// for a format without a transform on a non-identity converter.
    void convertRows(__XPixelFormat format, const void* source, void* destination, uint32_t pixelsPerRow,
                     uint32_t rows, uint32_t sourceRowBytes, uint32_t destinationRowBytes) const;
    /// Converts one run of pixels; the same failure rule.
    void convertRow(__XPixelFormat format, const void* source, void* destination, uint32_t count) const;
    /// Converts one pixel value in place from one space to another; unchanged when no converter can be had.
    static void convertColor(void* pixel, __XPixelFormat format, const XColorSpace& from,
                             const XColorSpace& to);

    /// The source space (empty for the identity converter).
    const XColorSpace& source() const;
    /// The destination space (empty for the identity converter).
    const XColorSpace& destination() const;
    /// The Little CMS transform of a format (a cmsHTRANSFORM, built now when it was not yet); null when none.
    void* transform(__XPixelFormat format) const;
    uint32_t flags() const;

private:
    std::shared_ptr<__XColorSpaceConverterObj> _obj;
};

/// Little CMS pixel type of a supported pixel-format word; 0 for the others.
uint32_t lcmsPixelType(__XPixelFormat format);
