#pragma once
// The plain value types of the drawing layer: result codes, colours, points,
// sizes, rectangles, the 3 x 2 affine matrix and the enumerations the drawing
// calls take. Enumerator values are the numbers the window code stores and
// compares, so they are fixed.

#include <cmath>
#include <cstdint>
#include <memory>

namespace draw {

/// Shared ownership of every drawing resource; a copy is one more reference.
template <typename T> using Ref = std::shared_ptr<T>;

/// Result of a drawing call: 0 and positive values succeed, negative values fail.
using HResult = int32_t;

/// The result codes the drawing layer returns and its callers test.
namespace hr {
constexpr HResult ok = 0;
constexpr HResult falseResult = 1;
constexpr HResult notImpl = static_cast<HResult>(0x80004001u);
constexpr HResult noInterface = static_cast<HResult>(0x80004002u);
constexpr HResult fail = static_cast<HResult>(0x80004005u);
constexpr HResult unexpected = static_cast<HResult>(0x8000FFFFu);
constexpr HResult outOfMemory = static_cast<HResult>(0x8007000Eu);
constexpr HResult invalidArg = static_cast<HResult>(0x80070057u);
constexpr HResult insufficientBuffer = static_cast<HResult>(0x8007007Au);
/// The device was taken away (driver reset, removal); every resource made on it is gone.
constexpr HResult deviceRemoved = static_cast<HResult>(0x887A0005u);
/// The device was reset; handled like deviceRemoved.
constexpr HResult deviceReset = static_cast<HResult>(0x887A0007u);
/// A call came in the wrong state (drawing outside beginDraw/endDraw, unbalanced clips or layers).
constexpr HResult wrongState = static_cast<HResult>(0x88990001u);
/// The object has not been initialised.
constexpr HResult notInitialized = static_cast<HResult>(0x88990002u);
/// The window's display state is no longer valid; the target must be rebuilt.
constexpr HResult displayStateInvalid = static_cast<HResult>(0x88990006u);
/// A pixel format the device must offer is missing.
constexpr HResult displayFormatNotSupported = static_cast<HResult>(0x88990009u);
/// No usable device (too little memory).
constexpr HResult noHardwareDevice = static_cast<HResult>(0x8899000Bu);
/// The target lost its device and must be made again.
constexpr HResult recreateTarget = static_cast<HResult>(0x8899000Cu);
/// No effect is registered under the class id asked for.
constexpr HResult effectNotRegistered = static_cast<HResult>(0x88990028u);
/// A pixel format the call cannot take.
constexpr HResult unsupportedPixelFormat = static_cast<HResult>(0x88982F80u);
} // namespace hr

constexpr bool failed(HResult r) {
    return r < 0;
}
constexpr bool succeeded(HResult r) {
    return r >= 0;
}
/// Whether a result means the device is gone (removed or reset: the two differ in bit 1 only).
constexpr bool isDeviceLoss(HResult r) {
    return (static_cast<uint32_t>(r) & ~2u) == static_cast<uint32_t>(hr::deviceRemoved);
}

/// A colour with straight (not premultiplied) alpha, channels in 0..1.
struct ColorF {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const ColorF&) const = default;
};

struct PointF {
    float x = 0, y = 0;
    bool operator==(const PointF&) const = default;
};

struct SizeF {
    float width = 0, height = 0;
    bool operator==(const SizeF&) const = default;
};

struct SizeU {
    uint32_t width = 0, height = 0;
    bool operator==(const SizeU&) const = default;
};

/// A rectangle by its edges (left and top inside, right and bottom outside), in device-independent pixels.
struct RectF {
    float left = 0, top = 0, right = 0, bottom = 0;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    bool isEmpty() const { return !(right > left && bottom > top); }
    bool operator==(const RectF&) const = default;
};

/// A rectangle of whole pixels by its edges.
struct RectI {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const RectI&) const = default;
};

/// Intersection of two pixel rectangles (an empty rectangle when they do not meet).
RectI intersect(const RectI& a, const RectI& b);
/// Intersection of two rectangles (an empty rectangle when they do not meet).
RectF intersect(const RectF& a, const RectF& b);

struct RoundedRect {
    RectF rect;
    float radiusX = 0, radiusY = 0;
};

struct Ellipse {
    PointF point;
    float radiusX = 0, radiusY = 0;
};

/// An affine transform: x' = x m11 + y m21 + dx, y' = x m12 + y m22 + dy.
struct Matrix3x2F {
    float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

    static Matrix3x2F identity() { return {}; }
    static Matrix3x2F translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
    /// Scales about a centre point.
    static Matrix3x2F scale(float sx, float sy, PointF centre = {}) {
        return {sx, 0, 0, sy, centre.x - sx * centre.x, centre.y - sy * centre.y};
    }
    /// Turns clockwise (y down) by degrees about a centre point.
    static Matrix3x2F rotation(float degrees, PointF centre = {});

    bool isIdentity() const { return *this == Matrix3x2F{}; }
    /// No rotation or skew: only scale and translation.
    bool isAxisAligned() const { return m12 == 0 && m21 == 0; }
    PointF transformPoint(PointF p) const { return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy}; }
    /// The inverse; false (and identity) for a singular matrix.
    bool invert(Matrix3x2F& out) const;
    /// First this, then `other`.
    Matrix3x2F operator*(const Matrix3x2F& other) const {
        return {m11 * other.m11 + m12 * other.m21,          m11 * other.m12 + m12 * other.m22,
                m21 * other.m11 + m22 * other.m21,          m21 * other.m12 + m22 * other.m22,
                dx * other.m11 + dy * other.m21 + other.dx, dx * other.m12 + dy * other.m22 + other.dy};
    }
    bool operator==(const Matrix3x2F&) const = default;
};

/// Bounds of a rectangle after a transform.
RectF transformBounds(const Matrix3x2F& m, const RectF& r);

enum class AntialiasMode : int32_t { perPrimitive = 0, aliased = 1 };
enum class TextAntialiasMode : int32_t { defaultMode = 0, clearType = 1, grayscale = 2, aliased = 3 };
/// Sampling of drawn bitmaps.
enum class BitmapInterpolationMode : int32_t { nearestNeighbor = 0, linear = 1 };
/// Sampling of drawn images and of the scale effect.
enum class InterpolationMode : int32_t {
    nearestNeighbor = 0,
    linear = 1,
    cubic = 2,
    multiSampleLinear = 3,
    anisotropic = 4,
    highQualityCubic = 5,
};
/// How drawn images combine with the target; only source-over and copy are used.
enum class CompositeMode : int32_t { sourceOver = 0, sourceCopy = 10 };
/// How primitives combine with the target.
enum class PrimitiveBlend : int32_t { sourceOver = 0, copy = 1 };
enum class ExtendMode : int32_t { clamp = 0, wrap = 1, mirror = 2 };
enum class CapStyle : int32_t { flat = 0, square = 1, round = 2, triangle = 3 };
enum class LineJoin : int32_t { miter = 0, bevel = 1, round = 2, miterOrBevel = 3 };
enum class DashStyle : int32_t { solid = 0, dash = 1, dot = 2, dashDot = 3, dashDotDot = 4, custom = 5 };
enum class FillMode : int32_t { alternate = 0, winding = 1 };
enum class FigureBegin : int32_t { filled = 0, hollow = 1 };
enum class FigureEnd : int32_t { open = 0, closed = 1 };
enum class SweepDirection : int32_t { counterClockwise = 0, clockwise = 1 };
enum class ArcSize : int32_t { small = 0, large = 1 };

/// Pixel layouts of bitmaps. bgra8 is the target layout (bytes B, G, R, A in memory).
enum class PixelFormat : int32_t { unknown = 0, bgra8 = 1, rgba8 = 2, rgba16 = 3, rgbaFloat = 4, a8 = 5 };
enum class AlphaMode : int32_t { unknown = 0, premultiplied = 1, straight = 2, ignore = 3 };

/// Bytes per pixel of a layout (0 for unknown).
uint32_t bytesPerPixel(PixelFormat format);

/// Bitmap option bits.
namespace bitmapOptions {
constexpr uint32_t none = 0;
constexpr uint32_t target = 1;        ///< can be drawn into
constexpr uint32_t cannotDraw = 2;    ///< cannot be a drawing source
constexpr uint32_t cpuRead = 4;       ///< can be mapped for reading
constexpr uint32_t gdiCompatible = 8; ///< can be drawn with the GDI facade
} // namespace bitmapOptions

} // namespace draw
