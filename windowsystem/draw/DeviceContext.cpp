/*
 * Draws shapes, images and text into a target bitmap through a Cairo context. setTarget makes that
 * context, and drawing calls made between beginDraw and endDraw check in with startCall and then
 * load the clip, transform, antialiasing and operator afresh from _state and _stack. Clips and
 * layers live on _stack in device pixels and have to be popped in reverse order. Drawing calls
 * return nothing: the first error is kept by recordError and handed out by endDraw, which clears
 * it.
 */
#include "windowsystem/draw/DeviceContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "windowsystem/draw/ColorContext.h"
#include "windowsystem/draw/Factory.h"
#include "windowsystem/draw/Gdi.h"
#include "windowsystem/draw/Text.h"
#include "windowsystem/draw/detail/EffectBody.h"
#include "windowsystem/draw/detail/ImageDraw.h"

namespace draw {

/// A pushed clip or layer.
struct DeviceContext::StackEntry {
    // True for a layer, which has a Cairo group open until popLayer; false for a plain clip, which
    // exists only in this entry.
    bool layer = false;
    /// Device pixels the entry limits drawing to.
    RectF clip;
    // Filled in for layers and read back by popLayer.
    LayerParameters parameters;
    // The transform may change between push and pop, so the one that places the layer's mask and
    // opacity brush is kept here.
    Matrix3x2F worldAtPush;
};

namespace {

// Stands for no limit: intersecting it with the target's rectangle leaves that rectangle as it is.
const RectF kEverywhere{-1e30f, -1e30f, 1e30f, 1e30f};

void setCairoMatrix(cairo_t* cr, const Matrix3x2F& m) {
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
    cairo_set_matrix(cr, &cm);
}

/// Pixels whose centres lie inside: what an aliased clip keeps.
RectF snapToPixels(const RectF& r) {
    // A left edge at 10.4 gives 10 and keeps pixel 10, whose centre is at 10.5; an edge at 10.6
    // gives 11 and drops it.
    return {std::floor(r.left + 0.5f), std::floor(r.top + 0.5f), std::floor(r.right + 0.5f),
            std::floor(r.bottom + 0.5f)};
}

cairo_extend_t extendOf(ExtendMode m) {
    switch (m) {
    case ExtendMode::wrap:
        return CAIRO_EXTEND_REPEAT;
    case ExtendMode::mirror:
        return CAIRO_EXTEND_REFLECT;
    default:
        return CAIRO_EXTEND_PAD;
    }
}

/// The Cairo pattern of a brush, in brush space locked to the current user space; null when the brush
/// paints nothing. `alpha` is multiplied in where the pattern can carry it (solid colours, gradients).
cairo_pattern_t* patternOf(const Brush& brush, double alpha, bool& needsGroupAlpha) {
    // Set to true when the pattern could not take the brush's opacity, so that the caller has to
    // apply it while painting.
    needsGroupAlpha = false;
    const double a = alpha * brush.opacity();
    cairo_pattern_t* p = nullptr;
    switch (brush.kind()) {
    case Brush::Kind::solid: {
        const ColorF& c = static_cast<const SolidColorBrush&>(brush).color();
        return cairo_pattern_create_rgba(c.r, c.g, c.b, c.a * a);
    }
    case Brush::Kind::bitmap: {
        const auto& b = static_cast<const BitmapBrush&>(brush);
        // A brush without a bitmap, or with one in a format Cairo cannot use, paints nothing.
        if (!b.bitmap() || !b.bitmap()->surface())
            return nullptr;
        p = cairo_pattern_create_for_surface(b.bitmap()->surface());
        cairo_pattern_set_extend(p, extendOf(b.extendModeX()));
        cairo_pattern_set_filter(p, b.interpolationMode() == BitmapInterpolationMode::nearestNeighbor
                                        ? CAIRO_FILTER_NEAREST
                                        : CAIRO_FILTER_BILINEAR);
        // Bitmap pixels to brush space follows the bitmap's resolution.
        float dx = 96, dy = 96;
        b.bitmap()->getDpi(dx, dy);
        // Bitmap pixels are first scaled to device-independent units: at 192 DPI the factor is
        // 0.5, so 200 pixels span 100 units. The brush's own transform follows.
        const Matrix3x2F toUser = Matrix3x2F::scale(96.0f / dx, 96.0f / dy) * brush.transform();
        Matrix3x2F inv;
        toUser.invert(inv);
        cairo_matrix_t m;
        // Cairo's pattern matrix leads from user space to the pattern, the opposite direction,
        // hence the inverse.
        cairo_matrix_init(&m, inv.m11, inv.m12, inv.m21, inv.m22, inv.dx, inv.dy);
        cairo_pattern_set_matrix(p, &m);
        needsGroupAlpha = a < 1.0;
        return p;
    }
    case Brush::Kind::linearGradient: {
        const auto& g = static_cast<const LinearGradientBrush&>(brush);
        p = cairo_pattern_create_linear(g.startPoint().x, g.startPoint().y, g.endPoint().x, g.endPoint().y);
        if (g.stops()) {
            // The opacity goes into the alpha of each stop, so a gradient needs no group.
            for (const GradientStop& s : g.stops()->stops())
                cairo_pattern_add_color_stop_rgba(p, s.position, s.color.r, s.color.g, s.color.b,
                                                  s.color.a * a);
            cairo_pattern_set_extend(p, extendOf(g.stops()->extendMode()));
        }
        Matrix3x2F inv;
        brush.transform().invert(inv);
        cairo_matrix_t m;
        cairo_matrix_init(&m, inv.m11, inv.m12, inv.m21, inv.m22, inv.dx, inv.dy);
        cairo_pattern_set_matrix(p, &m);
        return p;
    }
    }
    return nullptr;
}

} // namespace

// The kernel map is shared by pointer so that createCompatibleRenderTarget can pass the same map
// to the contexts it makes.
DeviceContext::DeviceContext(Ref<Factory> factory, Ref<Device> device)
    : _factory(std::move(factory)), _device(std::move(device)),
      _kernels(std::make_shared<std::map<ClassId, const PixelKernel*>>()) {}

// The Cairo context holds the target's surface, which uses the bitmap's memory, so it must go
// before the _target member is released.
DeviceContext::~DeviceContext() {
    _gdi.reset();
    if (_cr)
        cairo_destroy(_cr);
}

// ---- frame ----

void DeviceContext::recordError(HResult result) {
    // Later errors are often consequences of the first, so the first one is kept until endDraw.
    if (succeeded(_error))
        _error = result;
}

// The gate for drawing calls: false means draw nothing. A call outside a frame or on a lost device
// records an error; a missing Cairo context does not.
bool DeviceContext::startCall() {
    if (!_drawing) {
        recordError(hr::wrongState);
        return false;
    }
    if (!_cr)
        return false;
    if (_device && failed(_device->lostResult())) {
        recordError(_device->lostResult());
        return false;
    }
    return true;
}

void DeviceContext::beginDraw() {
    // A second beginDraw is an error but leaves the running frame open.
    if (_drawing) {
        recordError(hr::wrongState);
        return;
    }
    // A call made outside a frame is reported by the end of the next one.
    _drawing = true;
}

// The tags are written before the checks, so the caller gets them even when the result is
// wrongState.
HResult DeviceContext::endDraw(uint64_t* tag1, uint64_t* tag2) {
    if (tag1)
        *tag1 = _state.tag1;
    if (tag2)
        *tag2 = _state.tag2;
    if (!_drawing)
        return hr::wrongState;
    if (!_stack.empty()) {
        // Unbalanced clips and layers are closed so the next frame starts clean.
        while (!_stack.empty()) {
            // Entries are closed from the top down, and closing a layer still paints its content
            // onto what lies below.
            if (_stack.back().layer)
                popLayer();
            else
                popAxisAlignedClip();
        }
        recordError(hr::wrongState);
    }
    if (_cr) {
        cairo_reset_clip(_cr);
        cairo_surface_flush(cairo_get_target(_cr));
    }
    _drawing = false;
    // Later assignments win: a lost device replaces the recorded error, and an injected result
    // replaces both. The injected result is used for one frame and then cleared.
    HResult result = _error;
    if (_device && failed(_device->lostResult()))
        result = _device->lostResult();
    if (_injectedEndDraw != hr::ok) {
        result = _injectedEndDraw;
        _injectedEndDraw = hr::ok;
    }
    _error = hr::ok;
    return result;
}

// Returns the recorded error without clearing it, so endDraw will report it again.
HResult DeviceContext::flush() {
    if (_cr)
        cairo_surface_flush(cairo_get_target(_cr));
    if (_device && failed(_device->lostResult()))
        return _device->lostResult();
    return _error;
}

// ---- target ----

void DeviceContext::setTarget(Ref<Bitmap> target) {
    // The GDI context was made for the old target and cannot serve the new one.
    _gdi.reset();
    if (_cr) {
        // Destroyed before _target is replaced, because that may free the pixels the old context
        // draws on.
        cairo_destroy(_cr);
        _cr = nullptr;
    }
    _target = std::move(target);
    // Only BGRA targets get a Cairo context. With another format, pixelSize still answers but
    // startCall turns drawing calls away.
    if (_target && _target->pixelFormat() == PixelFormat::bgra8 && _target->surface()) {
        _cr = cairo_create(_target->surface());
        if (cairo_status(_cr) != CAIRO_STATUS_SUCCESS) {
            cairo_destroy(_cr);
            _cr = nullptr;
        }
    }
}

SizeF DeviceContext::size() const {
    const SizeU p = pixelSize();
    // Uses the context's own DPI, not the bitmap's: 300 pixels at 144 DPI are 200 units.
    return {p.width * 96.0f / _dpiX, p.height * 96.0f / _dpiY};
}

SizeU DeviceContext::pixelSize() const {
    return _target ? _target->pixelSize() : SizeU{};
}

// Zero or negative values fall back to 96 on their own axis, which keeps the divisions by DPI
// valid.
void DeviceContext::setDpi(float x, float y) {
    _dpiX = x > 0 ? x : 96.0f;
    _dpiY = y > 0 ? y : 96.0f;
}

void DeviceContext::getDpi(float& x, float& y) const {
    x = _dpiX;
    y = _dpiY;
}

// ---- state ----

void DeviceContext::saveDrawingState(DrawingStateBlock& block) const {
    block.setDescription(_state);
    block.setTextRenderingParams(_textParams);
}

void DeviceContext::restoreDrawingState(const DrawingStateBlock& block) {
    _state = block.description();
    _textParams = block.textRenderingParams();
}

// Starts from the whole target and narrows it by the stack from bottom to top, all in device
// pixels.
RectF DeviceContext::currentClip() const {
    RectF clip{0, 0, static_cast<float>(pixelSize().width), static_cast<float>(pixelSize().height)};
    for (const StackEntry& e : _stack)
        clip = intersect(clip, e.clip);
    return clip;
}

// drawImageCall asks this because inside a layer the drawing goes to a group and not to the
// target's memory.
bool DeviceContext::insideLayer() const {
    return std::any_of(_stack.begin(), _stack.end(), [](const StackEntry& e) { return e.layer; });
}

// Cairo can only shrink a clip, so it is reset and built again from the stack. The clip is in
// device pixels, which is why the matrix is set to identity; it is left that way, and callers set
// their own afterwards.
void DeviceContext::applyClip() {
    cairo_reset_clip(_cr);
    cairo_identity_matrix(_cr);
    const RectF clip = currentClip();
    const SizeU size = pixelSize();
    // A clip that covers the target limits nothing, so none is set.
    if (clip.left <= 0 && clip.top <= 0 && clip.right >= size.width && clip.bottom >= size.height)
        return;
    // An inverted rectangle becomes one of zero size, which as a clip hides everything.
    cairo_rectangle(_cr, clip.left, clip.top, std::max(0.0f, clip.width()), std::max(0.0f, clip.height()));
    cairo_clip(_cr);
}

void DeviceContext::applyState() {
    // Has to come first, because applyClip resets the matrix that is set next.
    applyClip();
    // The DPI scale is applied after the user's transform, so at 144 DPI a point at 10 units lands
    // on pixel 15.
    const Matrix3x2F world = _state.transform * Matrix3x2F::scale(_dpiX / 96.0f, _dpiY / 96.0f);
    setCairoMatrix(_cr, world);
    cairo_set_antialias(_cr, _state.antialiasMode == AntialiasMode::aliased ? CAIRO_ANTIALIAS_NONE
                                                                            : CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_operator(_cr, _state.primitiveBlend == PrimitiveBlend::copy ? CAIRO_OPERATOR_SOURCE
                                                                          : CAIRO_OPERATOR_OVER);
    // Drops points left by an earlier call, which would otherwise join the next shape.
    cairo_new_path(_cr);
}

// Null without a usable target. The context returned is still owned here, and the next drawing
// call loads its state anew.
cairo_t* DeviceContext::preparedCairo(bool) {
    if (!_cr)
        return nullptr;
    applyState();
    return _cr;
}

// The rectangle is turned into device pixels now, so later transform changes do not move it. Under
// a rotation the clip is the bounding box, not the turned rectangle. Cairo learns of it at the
// next applyClip.
void DeviceContext::pushAxisAlignedClip(const RectF& rect, AntialiasMode mode) {
    StackEntry e;
    const Matrix3x2F world = _state.transform * Matrix3x2F::scale(_dpiX / 96.0f, _dpiY / 96.0f);
    e.clip = transformBounds(world, rect);
    if (mode == AntialiasMode::aliased)
        e.clip = snapToPixels(e.clip);
    if (e.clip.isEmpty())
        e.clip = {0, 0, 0, 0};
    _stack.push_back(e);
}

void DeviceContext::popAxisAlignedClip() {
    // A pop that does not match the top entry records an error and leaves the stack alone.
    if (_stack.empty() || _stack.back().layer) {
        recordError(hr::wrongState);
        return;
    }
    _stack.pop_back();
}

void DeviceContext::pushLayer(const LayerParameters& parameters) {
    if (!startCall())
        return;
    StackEntry e;
    e.layer = true;
    e.parameters = parameters;
    e.worldAtPush = _state.transform * Matrix3x2F::scale(_dpiX / 96.0f, _dpiY / 96.0f);
    // A left bound near negative infinity means an unbounded layer, which skips transforming such
    // huge numbers.
    e.clip = parameters.contentBounds.left <= -1e29f
                 ? kEverywhere
                 : transformBounds(e.worldAtPush, parameters.contentBounds);
    // The clip is set before the group opens so that the group covers just the visible area. The
    // layer's own bounds join the stack afterwards and limit what is drawn inside it.
    applyClip();
    cairo_push_group(_cr);
    _stack.push_back(e);
}

void DeviceContext::popLayer() {
    if (_stack.empty() || !_stack.back().layer) {
        recordError(hr::wrongState);
        return;
    }
    // Copied because pop_back destroys the entry. It is removed before applyClip runs below, so
    // the layer is painted under the clip that surrounds it.
    const StackEntry e = _stack.back();
    _stack.pop_back();
    if (!_cr)
        return;
    // Drawing goes to the surface underneath again from here on; the returned pattern holds the
    // layer's content and is released at the end.
    cairo_pattern_t* group = cairo_pop_group(_cr);
    applyClip();
    const LayerParameters& p = e.parameters;
    if (p.geometricMask) {
        // The mask is placed by its own transform first and then by the world transform in force
        // when the layer was pushed.
        setCairoMatrix(_cr, p.maskTransform * e.worldAtPush);
        cairo_set_antialias(_cr, p.maskAntialiasMode == AntialiasMode::aliased ? CAIRO_ANTIALIAS_NONE
                                                                               : CAIRO_ANTIALIAS_DEFAULT);
        cairo_new_path(_cr);
        p.geometricMask->appendTo(_cr, true);
        cairo_set_fill_rule(_cr, p.geometricMask->fillMode() == FillMode::alternate
                                     ? CAIRO_FILL_RULE_EVEN_ODD
                                     : CAIRO_FILL_RULE_WINDING);
        // Adds the mask to the surrounding clip. It lasts until the next applyClip.
        cairo_clip(_cr);
    }
    // Layers are blended over what is below, even when the current primitive blend is copy.
    cairo_set_operator(_cr, CAIRO_OPERATOR_OVER);
    // The group was pushed under the identity transform; the opacity brush lives in the layer's space.
    cairo_identity_matrix(_cr);
    if (p.opacityBrush) {
        bool groupAlpha = false;
        // The content times the opacity brush is built in a second group, so the layer's opacity
        // can then be applied to the product in one paint.
        cairo_push_group(_cr);
        // Cairo ties a source to the matrix in force when it is set. The content is therefore set
        // under identity, before the matrix changes for the mask.
        cairo_set_source(_cr, group);
        setCairoMatrix(_cr, e.worldAtPush);
        cairo_pattern_t* mask = patternOf(*p.opacityBrush, 1.0, groupAlpha);
        // A brush that paints nothing leaves the second group empty, and the layer disappears.
        if (mask) {
            cairo_mask(_cr, mask);
            cairo_pattern_destroy(mask);
        }
        cairo_identity_matrix(_cr);
        cairo_pop_group_to_source(_cr);
        // A bitmap brush could not carry its opacity in the mask, so it is multiplied in here: 0.5
        // for the layer and 0.5 for the brush give 0.25.
        cairo_paint_with_alpha(_cr, p.opacity * (groupAlpha ? p.opacityBrush->opacity() : 1.0f));
    } else {
        cairo_set_source(_cr, group);
        cairo_paint_with_alpha(_cr, p.opacity);
    }
    cairo_pattern_destroy(group);
}

// ---- drawing ----

bool DeviceContext::setSource(const Brush& brush) {
    bool groupAlpha = false;
    cairo_pattern_t* p = patternOf(brush, 1.0, groupAlpha);
    if (!p)
        return false;
    cairo_set_source(_cr, p);
    // The Cairo context keeps its own reference to the source, so this one can go.
    cairo_pattern_destroy(p);
    return true;
}

void DeviceContext::fillCurrentPath(const Brush& brush, const Brush* opacityBrush) {
    bool groupAlpha = false;
    cairo_pattern_t* p = patternOf(brush, 1.0, groupAlpha);
    if (!p) {
        // Painting nothing must still consume the path, as a fill would.
        cairo_new_path(_cr);
        return;
    }
    // The pattern already holds the whole opacity, so one direct fill is enough.
    if (!groupAlpha && !opacityBrush) {
        cairo_set_source(_cr, p);
        cairo_fill(_cr);
    } else {
        // Bitmap brushes carry their opacity, and opacity brushes their alpha, through a group.
        const cairo_operator_t op = cairo_get_operator(_cr);
        // The current path is not part of the state Cairo saves for a group, so the shape appended
        // by the caller is still there to fill.
        cairo_push_group(_cr);
        cairo_set_operator(_cr, CAIRO_OPERATOR_OVER);
        cairo_set_source(_cr, p);
        cairo_fill(_cr);
        cairo_pop_group_to_source(_cr);
        cairo_set_operator(_cr, op);
        if (opacityBrush) {
            bool maskAlpha = false;
            cairo_pattern_t* mask = patternOf(*opacityBrush, 1.0, maskAlpha);
            if (mask) {
                cairo_mask(_cr, mask);
                cairo_pattern_destroy(mask);
            }
        } else {
            cairo_paint_with_alpha(_cr, brush.opacity());
        }
    }
    cairo_pattern_destroy(p);
}

void DeviceContext::strokeCurrentPath(const Brush& brush, float width, const StrokeStyle* style) {
    // Set before a group may open below, because the group starts with a copy of the current line
    // settings.
    if (style)
        style->applyTo(_cr, width);
    else
        StrokeStyle::applyDefault(_cr, width);
    bool groupAlpha = false;
    cairo_pattern_t* p = patternOf(brush, 1.0, groupAlpha);
    if (!p) {
        cairo_new_path(_cr);
        return;
    }
    if (!groupAlpha) {
        cairo_set_source(_cr, p);
        cairo_stroke(_cr);
    } else {
        // Stroking into a group first lets the brush's opacity apply to the finished stroke in a
        // single paint.
        cairo_push_group(_cr);
        cairo_set_source(_cr, p);
        cairo_stroke(_cr);
        cairo_pop_group_to_source(_cr);
        cairo_paint_with_alpha(_cr, brush.opacity());
    }
    cairo_pattern_destroy(p);
}

void DeviceContext::clear(const ColorF& color) {
    if (!startCall())
        return;
    applyClip();
    // The source operator replaces the pixels including their alpha, so clearing to a transparent
    // colour erases. The current clip still limits it, and inside a layer just the layer is
    // cleared.
    cairo_set_operator(_cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(_cr, color.r, color.g, color.b, color.a);
    cairo_paint(_cr);
}

template <typename Append>
void DeviceContext::strokeShape(Append&& append, const Brush& brush, float width, const StrokeStyle* style) {
    if (!startCall())
        return;
    // State comes before the path, because Cairo transforms points by the matrix in force when
    // they are added.
    applyState();
    append(_cr);
    strokeCurrentPath(brush, width, style);
}

// The filling twin of strokeShape, with the same order of state, path and paint.
template <typename Append> void DeviceContext::fillShape(Append&& append, const Brush& brush) {
    if (!startCall())
        return;
    applyState();
    append(_cr);
    fillCurrentPath(brush, nullptr);
}

void DeviceContext::drawLine(PointF p0, PointF p1, const Brush& brush, float width,
                             const StrokeStyle* style) {
    strokeShape(
        [&](cairo_t* cr) {
            cairo_move_to(cr, p0.x, p0.y);
            cairo_line_to(cr, p1.x, p1.y);
        },
        brush, width, style);
}

void DeviceContext::drawRectangle(const RectF& rect, const Brush& brush, float width,
                                  const StrokeStyle* style) {
    strokeShape([&](cairo_t* cr) { appendRectangle(cr, rect); }, brush, width, style);
}

void DeviceContext::fillRectangle(const RectF& rect, const Brush& brush) {
    fillShape([&](cairo_t* cr) { appendRectangle(cr, rect); }, brush);
}

void DeviceContext::drawRoundedRectangle(const RoundedRect& rect, const Brush& brush, float width,
                                         const StrokeStyle* style) {
    strokeShape([&](cairo_t* cr) { appendRoundedRectangle(cr, rect); }, brush, width, style);
}

void DeviceContext::fillRoundedRectangle(const RoundedRect& rect, const Brush& brush) {
    fillShape([&](cairo_t* cr) { appendRoundedRectangle(cr, rect); }, brush);
}

void DeviceContext::drawEllipse(const Ellipse& ellipse, const Brush& brush, float width,
                                const StrokeStyle* style) {
    strokeShape([&](cairo_t* cr) { appendEllipse(cr, ellipse); }, brush, width, style);
}

void DeviceContext::fillEllipse(const Ellipse& ellipse, const Brush& brush) {
    fillShape([&](cairo_t* cr) { appendEllipse(cr, ellipse); }, brush);
}

void DeviceContext::drawGeometry(const Geometry& geometry, const Brush& brush, float width,
                                 const StrokeStyle* style) {
    strokeShape([&](cairo_t* cr) { geometry.appendTo(cr, false); }, brush, width, style);
}

void DeviceContext::fillGeometry(const Geometry& geometry, const Brush& brush, const Brush* opacityBrush) {
    if (!startCall())
        return;
    applyState();
    geometry.appendTo(_cr, true);
    // applyState does not set the fill rule, so it goes back to winding after the fill for the
    // shapes drawn later.
    cairo_set_fill_rule(_cr, geometry.fillMode() == FillMode::alternate ? CAIRO_FILL_RULE_EVEN_ODD
                                                                        : CAIRO_FILL_RULE_WINDING);
    fillCurrentPath(brush, opacityBrush);
    cairo_set_fill_rule(_cr, CAIRO_FILL_RULE_WINDING);
}

void DeviceContext::drawImageCall(detail::ImageDrawCall& call, const Matrix3x2F& toContext) {
    // Maps image pixels through the caller's placement and the user's transform to device pixels,
    // in that order.
    call.toDevice = toContext * _state.transform * Matrix3x2F::scale(_dpiX / 96.0f, _dpiY / 96.0f);
    const RectF clip = currentClip();
    const SizeU size = pixelSize();
    // Rounded outward so partly covered pixels are kept, 10.4 to 20.2 becoming 10 to 21, and then
    // held within the target.
    call.clip = intersect(
        RectI{static_cast<int32_t>(std::floor(clip.left)), static_cast<int32_t>(std::floor(clip.top)),
              static_cast<int32_t>(std::ceil(clip.right)), static_cast<int32_t>(std::ceil(clip.bottom))},
        RectI{0, 0, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)});
    // Inside a layer the result must go through _cr into the open group; writing to the target
    // would bypass the layer.
    call.direct = !insideLayer();
    applyState();
    const HResult r = detail::drawImage(_cr, *_target, call);
    if (failed(r))
        recordError(r);
}

void DeviceContext::drawBitmap(const Bitmap& bitmap, const RectF* destination, float opacity,
                               InterpolationMode mode, const RectF* source) {
    if (!startCall())
        return;
    float bx = 96, by = 96;
    bitmap.getDpi(bx, by);
    // Source rectangles are in the bitmap's device-independent pixels; the image is in its pixels.
    const SizeF dipSize = bitmap.size();
    const RectF src = source ? *source : RectF{0, 0, dipSize.width, dipSize.height};
    // Without a destination the source part is drawn at the origin in its own size.
    const RectF dst = destination ? *destination : RectF{0, 0, src.width(), src.height()};
    if (src.isEmpty() || dst.isEmpty())
        return;
    const RectF srcPixels{src.left * bx / 96, src.top * by / 96, src.right * bx / 96, src.bottom * by / 96};
    // Moves the source corner to the origin, scales, then moves to the destination. At 192 DPI a
    // source from 10 to 60 units is pixels 20 to 120; on a destination 100 wide the scale is 1 and
    // pixel 20 lands on dst.left.
    const Matrix3x2F map =
        Matrix3x2F::translation(-srcPixels.left, -srcPixels.top) *
        Matrix3x2F::scale(dst.width() / srcPixels.width(), dst.height() / srcPixels.height()) *
        Matrix3x2F::translation(dst.left, dst.top);
    detail::ImageDrawCall call;
    call.image = const_cast<Bitmap*>(&bitmap);
    // Points at a local, which is fine because the call is finished before this function returns.
    call.imageRect = &srcPixels;
    call.mode = mode;
    call.copy = _state.primitiveBlend == PrimitiveBlend::copy;
    call.opacity = std::clamp(opacity, 0.0f, 1.0f);
    drawImageCall(call, map);
}

void DeviceContext::drawImage(Image& image, const PointF* offset, const RectF* imageRect,
                              InterpolationMode mode, CompositeMode composite) {
    if (!startCall())
        return;
    const PointF at = offset ? *offset : PointF{};
    Matrix3x2F map = Matrix3x2F::translation(at.x, at.y);
    // Puts the rectangle's corner, not the image's, at the offset: with left 30 and offset 100,
    // image x 30 is drawn at 100.
    if (imageRect)
        map = Matrix3x2F::translation(-imageRect->left, -imageRect->top) * map;
    detail::ImageDrawCall call;
    call.image = &image;
    call.imageRect = imageRect;
    call.mode = mode;
    // Copying is decided by the composite argument here, whereas drawBitmap follows the primitive
    // blend of the state.
    call.copy = composite == CompositeMode::sourceCopy;
    drawImageCall(call, map);
}

void DeviceContext::drawTextLayout(PointF origin, const TextLayout& layout, const Brush& brush,
                                   uint32_t options) {
    if (!startCall())
        return;
    applyState();
    if (!setSource(brush))
        return;
    // The clip uses the origin as given, before snapping, and is gone at the next applyClip.
    if (options & drawTextOptions::clip) {
        cairo_rectangle(_cr, origin.x, origin.y, layout.maxWidth(), layout.maxHeight());
        cairo_clip(_cr);
    }
    double x = origin.x, y = origin.y;
    if (!(options & drawTextOptions::noSnap)) {
        // Glyphs land on whole device pixels, as hinted text expects.
        cairo_user_to_device(_cr, &x, &y);
        x = std::floor(x + 0.5);
        y = std::floor(y + 0.5);
        cairo_device_to_user(_cr, &x, &y);
    }
    // The state's mode comes first, then the text parameters, then grayscale when neither decides.
    TextAntialiasMode mode = _state.textAntialiasMode;
    if (mode == TextAntialiasMode::defaultMode)
        mode = _textParams ? _textParams->antialias : TextAntialiasMode::grayscale;
    // Text is blended over the background even if the primitive blend is copy, which would write
    // the gaps around glyphs too.
    cairo_set_operator(_cr, CAIRO_OPERATOR_OVER);
    layout.render(_cr, static_cast<float>(x), static_cast<float>(y), mode);
}

void DeviceContext::drawText(std::u16string_view text, const TextFormat& format, const RectF& rect,
                             const Brush& brush, uint32_t options) {
    if (!startCall())
        return;
    // The layout takes a shared format, so the caller's is copied and need not outlive the call.
    Ref<TextFormat> copy = std::make_shared<TextFormat>(format);
    Ref<TextLayout> layout;
    // A rectangle with negative width or height is laid out as zero.
    const HResult r =
        TextLayout::create(text, copy, std::max(0.0f, rect.width()), std::max(0.0f, rect.height()), layout);
    if (failed(r)) {
        recordError(r);
        return;
    }
    drawTextLayout({rect.left, rect.top}, *layout, brush, options);
}

// ---- resources ----

HResult DeviceContext::createSolidColorBrush(const ColorF& color, Ref<SolidColorBrush>& brush,
                                             const BrushProperties& properties) {
    brush.reset();
    if (_device && failed(_device->lostResult()))
        return _device->lostResult();
    brush = std::make_shared<SolidColorBrush>(color, properties);
    return hr::ok;
}

HResult DeviceContext::createBitmapBrush(Ref<Bitmap> bitmap, Ref<BitmapBrush>& brush,
                                         const BitmapBrushProperties& bitmapProperties,
                                         const BrushProperties& properties) {
    // Cleared first, so the caller does not go on with an old brush after a failure.
    brush.reset();
    if (_device && failed(_device->lostResult()))
        return _device->lostResult();
    brush = std::make_shared<BitmapBrush>(std::move(bitmap), bitmapProperties, properties);
    return hr::ok;
}

HResult DeviceContext::createGradientStopCollection(const GradientStop* stops, uint32_t count,
                                                    ExtendMode extendMode,
                                                    Ref<GradientStopCollection>& collection) {
    collection.reset();
    // Needs at least one stop. The stops are copied, so the caller's array may be freed
    // afterwards.
    if (!stops || count == 0)
        return hr::invalidArg;
    collection =
        std::make_shared<GradientStopCollection>(std::vector<GradientStop>(stops, stops + count), extendMode);
    return hr::ok;
}

HResult DeviceContext::createLinearGradientBrush(PointF start, PointF end, Ref<GradientStopCollection> stops,
                                                 Ref<LinearGradientBrush>& brush,
                                                 const BrushProperties& properties) {
    brush.reset();
    if (!stops)
        return hr::invalidArg;
    if (_device && failed(_device->lostResult()))
        return _device->lostResult();
    brush = std::make_shared<LinearGradientBrush>(start, end, std::move(stops), properties);
    return hr::ok;
}

HResult DeviceContext::createBitmap(SizeU size, const void* data, int64_t pitch,
                                    const BitmapProperties& properties, Ref<Bitmap>& bitmap) {
    bitmap.reset();
    if (_device && failed(_device->lostResult()))
        return _device->lostResult();
    // Asked before allocating; Bitmap::create checks the size, pitch and alpha mode itself.
    if (_device && !_device->isFormatSupported(properties.format))
        return hr::unsupportedPixelFormat;
    return Bitmap::create(size, data, pitch, properties, bitmap);
}

HResult DeviceContext::createCompatibleRenderTarget(SizeF size, Ref<DeviceContext>& target) {
    target.reset();
    if (_device && failed(_device->lostResult()))
        return _device->lostResult();
    // Without a requested size the new target takes this one's. If there is no target either, the
    // size is zero and Bitmap::create refuses it.
    SizeU pixels = pixelSize();
    // Rounded up so the whole area fits: 100.5 units at 144 DPI are 150.75 pixels, which become
    // 151.
    if (size.width > 0 && size.height > 0)
        pixels = {static_cast<uint32_t>(std::ceil(size.width * _dpiX / 96.0f)),
                  static_cast<uint32_t>(std::ceil(size.height * _dpiY / 96.0f))};
    BitmapProperties props;
    props.options = bitmapOptions::target;
    props.dpiX = _dpiX;
    props.dpiY = _dpiY;
    Ref<Bitmap> bitmap;
    const HResult r = Bitmap::create(pixels, nullptr, 0, props, bitmap);
    if (failed(r))
        return r;
    Ref<DeviceContext> context(new DeviceContext(_factory, _device));
    // Replaces the map made by the constructor, so both contexts work with the same kernels.
    context->_kernels = _kernels;
    context->setDpi(_dpiX, _dpiY);
    context->setTarget(std::move(bitmap));
    target = std::move(context);
    return hr::ok;
}

HResult DeviceContext::createEffect(const ClassId& classId, Ref<Effect>& effect) {
    effect.reset();
    if (_device && failed(_device->lostResult()))
        return _device->lostResult();
    std::unique_ptr<EffectBody> body;
    // The two built-in effects are matched first; other class ids are looked up in the factory's
    // registrations.
    if (classId == effectIds::colorManagement) {
        body = std::make_unique<ColorManagementBody>();
    } else if (classId == effectIds::scale) {
        body = std::make_unique<ScaleBody>();
    } else {
        auto reg = _factory->registration(classId);
        if (!reg)
            return hr::effectNotRegistered;
        Ref<EffectImpl> impl;
        HResult r = reg->create(impl);
        if (failed(r))
            return r;
        // A registration may report success and still deliver no object, which counts as a failed
        // allocation.
        if (!impl)
            return hr::outOfMemory;
        auto registered = std::make_unique<RegisteredBody>(reg, std::move(impl), _kernels);
        // Runs before the effect is handed out, so callers do not see one whose setup failed.
        r = registered->initialize();
        if (failed(r))
            return r;
        body = std::move(registered);
    }
    effect.reset(new Effect(classId, std::move(body)));
    return hr::ok;
}

HResult DeviceContext::createColorContextFromProfile(const void* bytes, size_t size,
                                                     Ref<ColorContext>& context) {
    return ColorContext::fromProfile(bytes, size, context);
}

HResult DeviceContext::getGdiDc(Ref<GdiDc>& dc) {
    dc.reset();
    if (!_target || !_cr)
        return hr::invalidArg;
    // GDI drawing works on the same bitmap, so pending Cairo output has to be in memory first.
    cairo_surface_flush(_target->surface());
    // One GDI context is kept until releaseGdiDc or setTarget, so repeated calls return the same
    // object.
    if (!_gdi)
        _gdi = GdiDc::createForBitmap(_target);
    dc = _gdi;
    return dc ? hr::ok : hr::fail;
}

void DeviceContext::releaseGdiDc() {
    if (_gdi) {
        // The order matters: GDI output is flushed to memory first, and then the target's surface
        // is told that its pixels changed.
        if (cairo_t* c = _gdi->cairo())
            cairo_surface_flush(cairo_get_target(c));
        if (_target)
            _target->markDirty();
    }
    _gdi.reset();
}

} // namespace draw
