#pragma once
// A small GDI facade for the window code that paints the GDI way: device
// contexts over memory bitmaps or window pixels, selected fonts and bitmaps,
// text colour and background mode, DrawText with its flag word, text extents,
// BitBlt, solid and alpha fills and image drawing with a chosen sampling. It
// draws with the same Cairo and Pango code as the device contexts, so text
// looks the same in both. Colours are COLORREF words 0x00BBGGRR, or 0xAARRGGBB
// where a call takes alpha.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "windowsystem/draw/DrawTextFlags.h"
#include "windowsystem/draw/DrawTypes.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace draw {

class Bitmap;
class TextFormat;

/// A COLORREF word from three bytes.
constexpr uint32_t rgbColor(uint8_t r, uint8_t g, uint8_t b) {
    return r | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

/// Background modes of text drawing.
constexpr int32_t bkTransparent = 1;
constexpr int32_t bkOpaque = 2;

/// A font as the GDI way describes it. A negative height is the character (em) height in pixels, a
/// positive one the cell height (ascent plus descent); 0 picks 12 pixels.
struct LogFont {
    int32_t height = 0;
    int32_t weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::u16string faceName = u"Segoe UI";
};

/// Font metrics in pixels.
struct GdiTextMetrics {
    int32_t height = 0, ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
    int32_t aveCharWidth = 0, maxCharWidth = 0, weight = 400;
};

class GdiFont {
public:
    /// invalidArg (out left null) for an empty face name.
    static HResult create(const LogFont& logFont, Ref<GdiFont>& out);
    const LogFont& logFont() const { return _logFont; }
    /// The em size in pixels the font draws with.
    float emSize() const { return _emSize; }
    /// The text format drawing uses for this font.
    const Ref<TextFormat>& format() const { return _format; }
    GdiTextMetrics metrics() const;

private:
    GdiFont() = default;
    LogFont _logFont;
    float _emSize = 12;
    Ref<TextFormat> _format;
};

/// Pixel layouts of bitmaps made from memory.
enum class GdiPixelFormat { argb32 = 0, pargb32 = 1, rgb24 = 2 };

/// A bitmap in memory (premultiplied BGRA) that a DC selects or draws from.
class GdiBitmap {
public:
    /// A bitmap of the size, cleared to transparent black; invalidArg for a size that is not positive.
    static HResult create(int32_t width, int32_t height, Ref<GdiBitmap>& out);
    /// A copy of pixels in a layout: straight ARGB (0xAARRGGBB words), premultiplied ARGB or 24-bit BGR.
    static HResult createFromMemory(int32_t width, int32_t height, int64_t stride, GdiPixelFormat format,
                                    const void* pixels, Ref<GdiBitmap>& out);
    /// A bitmap over premultiplied BGRA pixels of the caller's (no copy; they must outlive the bitmap).
    static HResult wrap(int32_t width, int32_t height, int64_t stride, void* pixels, Ref<GdiBitmap>& out);
    ~GdiBitmap();
    GdiBitmap(const GdiBitmap&) = delete;
    GdiBitmap& operator=(const GdiBitmap&) = delete;
    int32_t width() const { return _width; }
    int32_t height() const { return _height; }
    const uint8_t* pixels() const { return _pixels; }
    int64_t stride() const { return _stride; }
    cairo_surface_t* surface() const { return _surface; }

private:
    GdiBitmap() = default;
    int32_t _width = 0, _height = 0;
    std::vector<uint8_t> _storage;
    uint8_t* _pixels = nullptr;
    int64_t _stride = 0;
    cairo_surface_t* _surface = nullptr;
};

/// Sampling of drawn images.
enum class GdiInterpolation { nearest = 0, bilinear = 1, highQualityBicubic = 2 };
/// What lies beyond the source rectangle's edges when sampling: its own edge pixels, or the picture
/// mirrored (so a stretched picture has no dark fringe).
enum class GdiWrapMode { clamp = 0, tileFlipXY = 1 };

/// A GDI-style device context. One thread at a time.
class GdiDc {
public:
    /// A memory DC with no bitmap selected (drawing does nothing until one is).
    static Ref<GdiDc> createMemoryDc();
    /// A DC over a bitmap of the drawing layer (premultiplied BGRA).
    static Ref<GdiDc> createForBitmap(Ref<Bitmap> bitmap);
    /// A DC over a GDI bitmap (the bitmap stays selected).
    static Ref<GdiDc> createForGdiBitmap(Ref<GdiBitmap> bitmap);
    /// A DC over premultiplied BGRA pixels of the caller's (which must outlive it) whose coordinates start at
    /// `origin` inside them, limited to the `clip` rectangles (in the DC's coordinates; none: nowhere).
    static Ref<GdiDc> createForPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                      PointF origin, std::vector<RectI> clip);
    ~GdiDc();
    GdiDc(const GdiDc&) = delete;
    GdiDc& operator=(const GdiDc&) = delete;

    /// Selects a bitmap into a memory DC; returns the one selected before.
    Ref<GdiBitmap> selectBitmap(Ref<GdiBitmap> bitmap);
    Ref<GdiFont> selectFont(Ref<GdiFont> font);
    const Ref<GdiFont>& font() const { return _font; }
    uint32_t setTextColor(uint32_t color);
    uint32_t setBkColor(uint32_t color);
    int32_t setBkMode(int32_t mode);
    uint32_t textColor() const { return _textColor; }
    uint32_t bkColor() const { return _bkColor; }
    int32_t bkMode() const { return _bkMode; }
    /// Saves font, colours, mode and clip; returns the level (0 on failure).
    int32_t saveDc();
    /// Goes back to a saved level (negative: relative to the current one); false for an unknown level.
    bool restoreDc(int32_t level);
    /// Limits drawing to a rectangle (intersected with the current limit).
    void intersectClipRect(const RectI& rect);
    /// Width and height of the drawing area in pixels.
    SizeU size() const;

    /// Fills a rectangle with a colour, without blending.
    bool fillSolidRect(const RectI& rect, uint32_t color);
    /// Blends a rectangle with a colour with alpha (0xAARRGGBB).
    bool fillRect(const RectF& rect, uint32_t argb);
    /// Copies pixels from another DC.
    bool bitBlt(int32_t x, int32_t y, int32_t width, int32_t height, GdiDc& source, int32_t sourceX,
                int32_t sourceY);
    /// Draws a rectangle of a bitmap into a rectangle, blended over.
    bool drawImage(const GdiBitmap& image, const RectF& destination, const RectF& source,
                   GdiInterpolation interpolation, GdiWrapMode wrap = GdiWrapMode::clamp);

    /// Width and height of a single line of text in the selected font (height: ascent plus descent).
    bool getTextExtent(std::u16string_view text, SizeU& size) const;
    /// The same with tab stops every eight average character widths.
    bool getTabbedTextExtent(std::u16string_view text, SizeU& size) const;
    bool getTextMetrics(GdiTextMetrics& metrics) const;
    /// Draws text into a rectangle by a DrawText flag word; with DT_CALCRECT only measures, setting the
    /// rectangle's right and bottom. Returns the height of the text (0 on failure).
    int32_t drawText(std::u16string_view text, RectI& rect, uint32_t format);

    /// The Cairo context drawing here with the clip applied; null without a surface.
    cairo_t* cairo();

private:
    GdiDc() = default;
    struct Saved {
        Ref<GdiFont> font;
        uint32_t textColor, bkColor;
        int32_t bkMode;
        RectI clip;
        bool clipped;
    };
    void attach(cairo_surface_t* surface, int32_t width, int32_t height);
    void detach();
    Ref<Bitmap> _drawBitmap;
    Ref<GdiBitmap> _bitmap;
    cairo_surface_t* _ownSurface = nullptr;
    /// Where the DC may draw at all (a paint region); empty with `_limited`: nowhere.
    std::vector<RectI> _region;
    bool _limited = false;
    cairo_t* _cr = nullptr;
    int32_t _width = 0, _height = 0;
    Ref<GdiFont> _font;
    uint32_t _textColor = 0;
    uint32_t _bkColor = 0xFFFFFF;
    int32_t _bkMode = bkOpaque;
    RectI _clip;
    bool _clipped = false;
    std::vector<Saved> _saved;
};

/// The shared back buffer of GDI-painted windows: a memory DC with a bitmap that only grows. begin
/// attaches the window's paint DC and a rectangle; drawing goes to memoryDc(); end copies the rectangle
/// to the paint DC. A paint in progress refuses another begin.
class GdiBackBuffer {
public:
    /// False (nothing to copy at end) when the target is null, a paint is under way, the rectangle is
    /// empty, or its right or bottom is not positive; also when the memory cannot be had.
    bool begin(GdiDc* target, const RectI& rect);
    /// Copies the rectangle to the target and frees the buffer for the next paint.
    void end();
    /// Where the paint draws (exists after the first successful begin).
    GdiDc* memoryDc() { return _memory.get(); }
    bool inPaint() const { return _savedLevel != 0; }
    /// Width and height of the bitmap (it never shrinks).
    SizeU bitmapSize() const;

private:
    GdiDc* _target = nullptr;
    RectI _rect;
    Ref<GdiDc> _memory;
    Ref<GdiBitmap> _bitmap;
    int32_t _savedLevel = 0;
};

} // namespace draw
