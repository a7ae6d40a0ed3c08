#pragma once
// The device context: what all drawing goes through. It draws into a target
// bitmap (premultiplied BGRA) with Cairo between beginDraw and endDraw: fills
// and strokes of shapes and geometries with brushes, bitmaps and effect
// outputs, text layouts, under a transform, axis-aligned clips and layers.
// It makes the resources it draws with (brushes, bitmaps, effects, bitmap
// targets). One context belongs to the thread that draws with it.

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "windowsystem/draw/Bitmap.h"
#include "windowsystem/draw/Brush.h"
#include "windowsystem/draw/DrawTypes.h"
#include "windowsystem/draw/Effect.h"
#include "windowsystem/draw/Geometry.h"

typedef struct _cairo cairo_t;

namespace draw {

class Device;
class Factory;
namespace detail {
struct ImageDrawCall;
}
class GdiDc;
class TextFormat;
class TextLayout;

/// Text rendering of a monitor: antialiasing of glyphs.
struct TextRenderingParams {
    TextAntialiasMode antialias = TextAntialiasMode::grayscale;
};

/// The drawing state saveDrawingState keeps: transform, antialias modes, primitive blend and text
/// rendering parameters (clips and layers are not part of it).
struct DrawingStateDescription {
    Matrix3x2F transform;
    AntialiasMode antialiasMode = AntialiasMode::perPrimitive;
    TextAntialiasMode textAntialiasMode = TextAntialiasMode::defaultMode;
    PrimitiveBlend primitiveBlend = PrimitiveBlend::sourceOver;
    uint64_t tag1 = 0, tag2 = 0;
};

/// A saved drawing state.
class DrawingStateBlock {
public:
    const DrawingStateDescription& description() const { return _description; }
    void setDescription(const DrawingStateDescription& d) { _description = d; }
    const Ref<TextRenderingParams>& textRenderingParams() const { return _params; }
    void setTextRenderingParams(Ref<TextRenderingParams> p) { _params = std::move(p); }

private:
    DrawingStateDescription _description;
    Ref<TextRenderingParams> _params;
};

/// What pushLayer takes: contents are clipped to the content bounds and the geometric mask and blended
/// with the opacity (and the alpha of the opacity brush, when given) when the layer is popped.
struct LayerParameters {
    RectF contentBounds{-1e30f, -1e30f, 1e30f, 1e30f};
    Ref<Geometry> geometricMask;
    AntialiasMode maskAntialiasMode = AntialiasMode::perPrimitive;
    Matrix3x2F maskTransform;
    float opacity = 1.0f;
    Ref<Brush> opacityBrush;
};

/// Options of text drawing.
namespace drawTextOptions {
constexpr uint32_t none = 0;
constexpr uint32_t noSnap = 1; ///< the baseline is not moved onto the pixel grid
constexpr uint32_t clip = 2;   ///< drawing is clipped to the layout box
} // namespace drawTextOptions

class DeviceContext {
public:
    virtual ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // ---- frame ----
    /// Starts a frame; drawing calls outside a frame are recorded as wrongState.
    void beginDraw();
    /// Ends the frame: unbalanced clips and layers are popped and reported as wrongState; otherwise the
    /// first failure of the frame, a device loss, or ok. Targets that present (windows) do so here.
    virtual HResult endDraw(uint64_t* tag1 = nullptr, uint64_t* tag2 = nullptr);
    /// Finishes pending drawing without ending the frame; reports like endDraw.
    HResult flush();
    bool isDrawing() const { return _drawing; }

    // ---- target ----
    /// Draws into this bitmap from now on (it needs the target option); null: no target.
    void setTarget(Ref<Bitmap> target);
    const Ref<Bitmap>& target() const { return _target; }
    /// Size of the target in device-independent pixels and in pixels.
    SizeF size() const;
    SizeU pixelSize() const;
    void setDpi(float x, float y);
    void getDpi(float& x, float& y) const;

    // ---- state ----
    void setTransform(const Matrix3x2F& transform) { _state.transform = transform; }
    const Matrix3x2F& transform() const { return _state.transform; }
    void setAntialiasMode(AntialiasMode mode) { _state.antialiasMode = mode; }
    AntialiasMode antialiasMode() const { return _state.antialiasMode; }
    void setTextAntialiasMode(TextAntialiasMode mode) { _state.textAntialiasMode = mode; }
    TextAntialiasMode textAntialiasMode() const { return _state.textAntialiasMode; }
    void setPrimitiveBlend(PrimitiveBlend blend) { _state.primitiveBlend = blend; }
    PrimitiveBlend primitiveBlend() const { return _state.primitiveBlend; }
    void setTextRenderingParams(Ref<TextRenderingParams> params) { _textParams = std::move(params); }
    const Ref<TextRenderingParams>& textRenderingParams() const { return _textParams; }
    void setTags(uint64_t tag1, uint64_t tag2) {
        _state.tag1 = tag1;
        _state.tag2 = tag2;
    }
    void saveDrawingState(DrawingStateBlock& block) const;
    void restoreDrawingState(const DrawingStateBlock& block);

    /// Clips drawing to a rectangle (the bounds of the transformed rectangle); aliased clips snap to whole
    /// pixels. Clips and layers nest and are popped in the reverse order.
    void pushAxisAlignedClip(const RectF& rect, AntialiasMode mode);
    void popAxisAlignedClip();
    void pushLayer(const LayerParameters& parameters);
    void popLayer();

    // ---- drawing ----
    /// Sets the pixels inside the current clip to the colour (no blending).
    void clear(const ColorF& color = ColorF{0, 0, 0, 0});
    void drawLine(PointF p0, PointF p1, const Brush& brush, float width = 1.0f,
                  const StrokeStyle* style = nullptr);
    void drawRectangle(const RectF& rect, const Brush& brush, float width = 1.0f,
                       const StrokeStyle* style = nullptr);
    void fillRectangle(const RectF& rect, const Brush& brush);
    void drawRoundedRectangle(const RoundedRect& rect, const Brush& brush, float width = 1.0f,
                              const StrokeStyle* style = nullptr);
    void fillRoundedRectangle(const RoundedRect& rect, const Brush& brush);
    void drawEllipse(const Ellipse& ellipse, const Brush& brush, float width = 1.0f,
                     const StrokeStyle* style = nullptr);
    void fillEllipse(const Ellipse& ellipse, const Brush& brush);
    void drawGeometry(const Geometry& geometry, const Brush& brush, float width = 1.0f,
                      const StrokeStyle* style = nullptr);
    /// Fills a geometry; with an opacity brush, the brush's alpha scales the fill.
    void fillGeometry(const Geometry& geometry, const Brush& brush, const Brush* opacityBrush = nullptr);
    /// Draws (part of) a bitmap into a rectangle (null: the bitmap's own size at the origin).
    void drawBitmap(const Bitmap& bitmap, const RectF* destination = nullptr, float opacity = 1.0f,
                    InterpolationMode mode = InterpolationMode::linear, const RectF* source = nullptr);
    void drawBitmap(const Bitmap& bitmap, const RectF* destination, float opacity,
                    BitmapInterpolationMode mode, const RectF* source = nullptr) {
        drawBitmap(bitmap, destination, opacity, static_cast<InterpolationMode>(mode), source);
    }
    /// Draws an image (bitmap or effect output) with its top-left at `offset` (null: the origin); with
    /// `imageRect` only that part of it.
    void drawImage(Image& image, const PointF* offset = nullptr, const RectF* imageRect = nullptr,
                   InterpolationMode mode = InterpolationMode::linear,
                   CompositeMode composite = CompositeMode::sourceOver);
    /// Draws a text layout with its box's top-left at `origin`.
    void drawTextLayout(PointF origin, const TextLayout& layout, const Brush& brush,
                        uint32_t options = drawTextOptions::none);
    /// Lays out and draws a text in a rectangle.
    void drawText(std::u16string_view text, const TextFormat& format, const RectF& rect, const Brush& brush,
                  uint32_t options = drawTextOptions::none);

    // ---- resources ----
    HResult createSolidColorBrush(const ColorF& color, Ref<SolidColorBrush>& brush,
                                  const BrushProperties& properties = {});
    HResult createBitmapBrush(Ref<Bitmap> bitmap, Ref<BitmapBrush>& brush,
                              const BitmapBrushProperties& bitmapProperties = {},
                              const BrushProperties& properties = {});
    HResult createGradientStopCollection(const GradientStop* stops, uint32_t count, ExtendMode extendMode,
                                         Ref<GradientStopCollection>& collection);
    HResult createLinearGradientBrush(PointF start, PointF end, Ref<GradientStopCollection> stops,
                                      Ref<LinearGradientBrush>& brush,
                                      const BrushProperties& properties = {});
    /// A bitmap on this context's device (see Bitmap::create); pitch as there.
    HResult createBitmap(SizeU size, const void* data, int64_t pitch, const BitmapProperties& properties,
                         Ref<Bitmap>& bitmap);
    /// A context drawing into a new premultiplied BGRA bitmap of the size (DIPs; a zero size: this
    /// context's size), on the same device; its target() is that bitmap.
    HResult createCompatibleRenderTarget(SizeF size, Ref<DeviceContext>& target);
    /// An effect of the class: built in, or registered on the factory (effectNotRegistered otherwise);
    /// a registered effect's creation and initialisation failures are returned.
    HResult createEffect(const ClassId& classId, Ref<Effect>& effect);
    /// A colour context from ICC bytes.
    HResult createColorContextFromProfile(const void* bytes, size_t size, Ref<ColorContext>& context);

    /// A GDI-facade device context over the target's pixels, valid until releaseGdiDc; drawing with it
    /// happens between Cairo's drawing (invalidArg without a target).
    HResult getGdiDc(Ref<GdiDc>& dc);
    void releaseGdiDc();

    Factory& factory() const { return *_factory; }
    const Ref<Device>& device() const { return _device; }

    /// Test hook: the next endDraw returns this result (once) instead of its own.
    void injectEndDrawResult(HResult result) { _injectedEndDraw = result; }

    /// The Cairo context over the target with the current transform, clip and blend applied; used by the
    /// drawing layer itself (text, GDI facade). Null without a target.
    cairo_t* preparedCairo(bool forText = false);

protected:
    DeviceContext(Ref<Factory> factory, Ref<Device> device);
    /// Records a failure of the frame (the first one is kept).
    void recordError(HResult result);
    /// Checks the frame state before a drawing call; false when the call must not draw.
    bool startCall();

private:
    friend class Device;
    friend class Factory;
    struct StackEntry;
    void applyClip();
    void applyState();
    template <typename Append>
    void strokeShape(Append&& append, const Brush& brush, float width, const StrokeStyle* style);
    template <typename Append> void fillShape(Append&& append, const Brush& brush);
    /// Finishes an image call (transform, clip, direct writing) and draws it.
    void drawImageCall(detail::ImageDrawCall& call, const Matrix3x2F& toContext);
    void fillCurrentPath(const Brush& brush, const Brush* opacityBrush);
    void strokeCurrentPath(const Brush& brush, float width, const StrokeStyle* style);
    bool setSource(const Brush& brush);
    RectF currentClip() const;
    bool insideLayer() const;

    Ref<Factory> _factory;
    Ref<Device> _device;
    Ref<Bitmap> _target;
    cairo_t* _cr = nullptr;
    float _dpiX = 96, _dpiY = 96;
    DrawingStateDescription _state;
    Ref<TextRenderingParams> _textParams;
    std::vector<StackEntry> _stack;
    bool _drawing = false;
    HResult _error = hr::ok;
    HResult _injectedEndDraw = hr::ok;
    Ref<GdiDc> _gdi;
    /// Kernels loaded by the effects made on this context, by shader id.
    std::shared_ptr<std::map<ClassId, const PixelKernel*>> _kernels;
};

} // namespace draw
