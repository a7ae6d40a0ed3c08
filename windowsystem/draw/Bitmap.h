#pragma once
// Images the device contexts draw: bitmaps held in memory (premultiplied BGRA,
// RGBA of 8, 16 or 32-bit float channels, or alpha only) and the outputs of
// effects. A bitmap with the target option is also what a context draws into.

#include <cstdint>
#include <memory>

#include "windowsystem/draw/DrawTypes.h"

typedef struct _cairo_surface cairo_surface_t;

namespace draw {

class ColorContext;
class Effect;

/// Something a device context can draw: a bitmap or the output of an effect.
class Image {
public:
    virtual ~Image();
    /// The bitmap behind this image, or null for an effect output.
    virtual class Bitmap* asBitmap() { return nullptr; }
    /// The effect whose output this image is, or null for a bitmap.
    virtual Effect* asEffectOutput() { return nullptr; }
};

/// How a bitmap is made.
struct BitmapProperties {
    PixelFormat format = PixelFormat::bgra8;
    AlphaMode alphaMode = AlphaMode::premultiplied;
    float dpiX = 96, dpiY = 96;
    uint32_t options = bitmapOptions::none;
    Ref<ColorContext> colorContext;
};

/// A pixel rectangle held in memory. Rows are top to bottom, `stride()` bytes apart. Not thread-safe for
/// writing; any number of threads may read it while nobody writes.
class Bitmap : public Image {
public:
    /// A bitmap of the size and properties, filled from `data` (rows `pitch` bytes apart; a negative pitch
    /// reads the rows bottom up from the last row's address) or zero-filled when `data` is null.
    /// invalidArg for a zero size, an unknown format or a pitch shorter than a row; outOfMemory when the
    /// pixels cannot be had; unsupportedPixelFormat for straight alpha on a 16-bit or float format.
    static HResult create(SizeU size, const void* data, int64_t pitch, const BitmapProperties& properties,
                          Ref<Bitmap>& out);
    ~Bitmap() override;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    Bitmap* asBitmap() override { return this; }

    SizeU pixelSize() const { return _size; }
    /// Size in device-independent pixels (pixels x 96 / DPI).
    SizeF size() const;
    void getDpi(float& x, float& y) const {
        x = _dpiX;
        y = _dpiY;
    }
    PixelFormat pixelFormat() const { return _format; }
    AlphaMode alphaMode() const { return _alpha; }
    uint32_t options() const { return _options; }
    const Ref<ColorContext>& colorContext() const { return _colorContext; }

    /// Writes rows into a rectangle of the bitmap (null: the whole bitmap); rows of `source` are `pitch`
    /// bytes apart (negative: bottom up). invalidArg for a rectangle outside the bitmap or a short pitch.
    HResult copyFromMemory(const RectI* destination, const void* source, int64_t pitch);
    /// Copies a rectangle of another bitmap of the same format to a point of this one.
    HResult copyFromBitmap(const PointF* destination, const Bitmap& source, const RectI* sourceRect);

    /// Read-only access to the pixels (valid while the bitmap lives and nobody draws into it).
    const uint8_t* pixels() const { return _pixels; }
    uint8_t* mutablePixels() { return _pixels; }
    int64_t stride() const { return _stride; }

    /// The Cairo surface over the pixels (premultiplied BGRA and alpha-only bitmaps); null for the others.
    /// Owned by the bitmap. Used by the drawing layer itself.
    cairo_surface_t* surface();
    /// Tells the surface its memory was written directly.
    void markDirty();

private:
    Bitmap() = default;
    SizeU _size;
    float _dpiX = 96, _dpiY = 96;
    PixelFormat _format = PixelFormat::unknown;
    AlphaMode _alpha = AlphaMode::premultiplied;
    uint32_t _options = 0;
    bool _premultiplyInput = false;
    Ref<ColorContext> _colorContext;
    std::unique_ptr<uint8_t[], void (*)(uint8_t*)> _storage{nullptr, nullptr};
    uint8_t* _pixels = nullptr;
    int64_t _stride = 0;
    cairo_surface_t* _surface = nullptr;
};

} // namespace draw
