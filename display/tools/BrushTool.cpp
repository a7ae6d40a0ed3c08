// The brush tool and the pair brush tool over the painting engine.
#include "display/tools/BrushTool.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "controls/dpi/MonitorContext.h"
#include "display/imagewnd/ImageWnd.h"
#include "imagefile/ToneCurve.h"
#include "render/RenderContext.h"
#include "windowsystem/draw/DeviceContext.h"
#include "windowsystem/draw/Factory.h"
#include "windowsystem/window/WinApi.h"

namespace PECTRL::IMGWND_TOOL {

namespace {

// OnTimer polls these three and keeps each one's last state in m_modifiers under the low byte of
// its key code. A change of any of them reaches OnModifierKey, which picks out the keys it reacts
// to.
constexpr int kModifierKeys[3] = {VK_CONTROL, VK_SHIFT, VK_MENU};

// Dash and gap are equally long, and both are measured in widths of the stroke the style is used
// with, so one style does not fit two strokes of different width.
draw::Ref<draw::StrokeStyle> dashedStyle(float dash) {
    draw::StrokeStyleProperties p;
    p.startCap = p.endCap = p.dashCap = draw::CapStyle::round;
    p.lineJoin = draw::LineJoin::miter;
    p.miterLimit = 10;
    p.dashStyle = draw::DashStyle::custom;
    const float dashes[2] = {dash, dash};
    draw::Ref<draw::StrokeStyle> style;
    GetD2DFactory()->createStrokeStyle(p, dashes, 2, style);
    return style;
}

} // namespace

// ---- the cursor picture ----

int BrushCursorSide(double outer, double s) {
    // Room for the larger of the outer circle and the cross arms (7 * s), plus the width of the
    // wide stroke. The final | 1 makes the side odd so that a true centre pixel exists: with s =
    // 1, outer 20 gives 43, outer 20.5 gives 44 and then 45, and outer 5 falls back to the cross
    // and gives 17.
    return static_cast<int>(std::ceil(2 * std::max(outer, 7 * s) + 3 * s)) | 1;
}

int BrushCursorDashCount(double outer, double s) {
    // One dash and gap for about every 24 * s of circumference, and at least 8. With s = 1, outer
    // 50 has a circumference of 314.2 and gets 14, while outer 20 would get 6 and is raised to 8.
    return std::max(8, static_cast<int>(std::ceil(2 * std::numbers::pi * outer / (24 * s))));
}

// Draws each shape twice into an offscreen bitmap, first 3 * s wide in `under`, then s wide in
// `over`, so the thin line has a contrasting rim on both sides. `picture` is written only after
// all drawing succeeded; on false it is left as it was.
bool DrawBrushCursor(double inner, double outer, double s, const draw::ColorF& over,
                     const draw::ColorF& under, BrushCursorPicture& picture) {
    const int side = BrushCursorSide(outer, s);
    draw::BitmapProperties props;
    props.options = draw::bitmapOptions::target;
    draw::Ref<draw::Bitmap> bitmap;
    draw::Ref<draw::DeviceContext> dc;
    const auto n = static_cast<uint32_t>(side);
    if (draw::Bitmap::create({n, n}, nullptr, 0, props, bitmap) != draw::hr::ok ||
        GetD2DFactory()->createBitmapRenderTarget(bitmap, dc) != draw::hr::ok)
        return false;
    draw::Ref<draw::SolidColorBrush> overBrush, underBrush;
    if (dc->createSolidColorBrush(over, overBrush) != draw::hr::ok ||
        dc->createSolidColorBrush(under, underBrush) != draw::hr::ok)
        return false;
    // The side is odd, so this is the middle of the centre pixel: side 43 gives 21.5, inside pixel
    // 21, which UpdateBrushCursor uses as the hot spot.
    const auto c = static_cast<float>(side) / 2;
    const auto thin = static_cast<float>(s), wide = static_cast<float>(3 * s);
    dc->beginDraw();
    dc->clear({0, 0, 0, 0});
    // The cross arms reach 7 * s + 0.5 from the centre. From a radius of 10 * s on, the circle's
    // wide stroke stays clear of them; for a smaller brush neither circle nor ring is drawn and
    // the cross stands alone.
    if (inner >= 10 * s) {
        const draw::Ellipse circle{{c, c}, static_cast<float>(inner), static_cast<float>(inner)};
        dc->drawEllipse(circle, *underBrush, wide);
        dc->drawEllipse(circle, *overBrush, thin);
        // The dashed ring needs more than one wide stroke of distance from the inner circle,
        // otherwise the two rims would run into each other. A brush with little or no feather
        // therefore shows one circle.
        if (outer > inner + 3 * s) {
            // Dash lengths count in stroke widths: both strokes get half of each of the n arcs.
            const double d = (2 * std::numbers::pi * outer / BrushCursorDashCount(outer, s)) * 0.5 / (3 * s);
            // The thin stroke is a third as wide, so its dash value is three times as large to
            // cover the same arc. With outer 50 and s = 1 there are 14 arcs of 22.44, half of each
            // is 11.22, which is 3.74 wide strokes or 11.22 thin ones.
            const draw::Ref<draw::StrokeStyle> wideDash = dashedStyle(static_cast<float>(d));
            const draw::Ref<draw::StrokeStyle> thinDash = dashedStyle(static_cast<float>(3 * d));
            const draw::Ellipse ring{{c, c}, static_cast<float>(outer), static_cast<float>(outer)};
            dc->drawEllipse(ring, *underBrush, wide, wideDash.get());
            dc->drawEllipse(ring, *overBrush, thin, thinDash.get());
        }
    }
    const auto a = static_cast<float>(7 * s + 0.5);
    dc->drawLine({c - a, c}, {c + a, c}, *underBrush, wide);
    dc->drawLine({c, c - a}, {c, c + a}, *underBrush, wide);
    // The thin lines end one thin width short of the wide ones at both ends, so the under colour
    // also frames the tips of the cross.
    dc->drawLine({c - a + thin, c}, {c + a - thin, c}, *overBrush, thin);
    dc->drawLine({c, c - a + thin}, {c, c + a - thin}, *overBrush, thin);
    if (draw::failed(dc->endDraw()))
        return false;
    picture.side = side;
    picture.pixels.assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
    // Copied row by row because the bitmap's rows are stride() bytes apart, while the picture's
    // rows are packed at 4 bytes per pixel.
    for (int y = 0; y < side; ++y)
        std::memcpy(picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(side),
                    bitmap->pixels() + bitmap->stride() * y, static_cast<size_t>(side) * 4);
    return true;
}

// ---- the brush ----

CBrushTool::CBrushTool(int canvasCount) : CBrushTool(canvasCount, false) {}

CBrushTool::CBrushTool(int canvasCount, bool pair) : m_engine(std::max(canvasCount, 1), pair) {
    m_name = pair ? "pair_brush" : "brush";
    m_eventMask = 0x2615E74u | (pair ? IWT_EVENT_TIMER : 0u);
    // Creates the three entries up front; Attach and Detach reset the states by looping over the
    // entries that exist.
    for (int key : kModifierKeys)
        m_modifiers[static_cast<uint8_t>(key)] = 0;
    // From here on the engine asks this object for image size, scale and monitor. Without an owner
    // window the answers are an empty size, scale 1 and a 1920 x 1080 monitor.
    m_engine.SetView(this);
    m_engine.ResetCanvases();
}

// The threads go first: they reach this object through IBrushView, so no member may be torn down
// while they still run.
CBrushTool::~CBrushTool() {
    m_engine.StopThreads();
    DestroyCursor();
}

// The owner's copy of the handle is cleared before the cursor is destroyed, and only when it is
// this tool's cursor, so the window is not left with a dead handle and another tool's cursor is
// untouched.
void CBrushTool::DestroyCursor() {
    if (m_hCursor) {
        if (m_pOwner && m_pOwner->m_hToolCursor == m_hCursor)
            m_pOwner->m_hToolCursor = nullptr;
        ::DestroyCursor(m_hCursor);
        m_hCursor = nullptr;
    }
}

// Ratio to 96 DPI, for example 1.5 at 144 DPI. It scales stroke widths, cross and dash spacing of
// the cursor picture.
double CBrushTool::DpiFactor() const {
    if (!m_pOwner)
        return 1.0;
    return m_pOwner->GetDpiContext()->xDpi / 96.0;
}

void CBrushTool::ReRenderIfShown() {
    if (m_pOwner && m_pOwner->GetDisplayImage())
        m_pOwner->Rerender();
}

// ---- events ----

void CBrushTool::Attach(CImageWnd* window) {
    IImageWndTool::Attach(window);
    // With all states at 0, the direct OnTimer call below reports a modifier that is already held
    // as newly pressed, without waiting for the first 40 ms tick.
    for (auto& [key, state] : m_modifiers)
        state = 0;
    OnTimer(kBrushKeyTimer);
    if (m_pOwner && m_pOwner->m_hWnd)
        ::SetTimer(m_pOwner->m_hWnd, kBrushKeyTimer, 40);
    m_engine.StartThreads();
    if (m_pOwner && m_pOwner->GetDisplayImage() && m_pOwner->GetSourceImage())
        m_pOwner->Rerender();
}

// The order matters: the threads end while the window is still bound, the timer and the cursor are
// released through m_pOwner, and only then does the base class detach. The canvases are emptied
// last, when no stroke can be using them.
void CBrushTool::Detach() {
    m_engine.StopThreads();
    if (m_pOwner && m_pOwner->m_hWnd)
        ::KillTimer(m_pOwner->m_hWnd, kBrushKeyTimer);
    for (auto& [key, state] : m_modifiers)
        state = 0;
    OnTimer(kBrushKeyTimer);
    DestroyCursor();
    IImageWndTool::Detach();
    ResetCanvases();
}

void CBrushTool::OnImageAttached() {
    ApplySettings();
    OnZoomChanged();
    if (m_pOwner)
        m_pOwner->Redraw();
}

// Both depend on the zoom: the settings give new dab radii in image pixels, and the reduced masks
// have to match the new display scale.
void CBrushTool::OnZoomChanged() {
    ApplySettings();
    m_engine.RebuildReducedCanvases();
}

void CBrushTool::OnSize(int, int) {
    ApplySettings();
}

// Lets the render callback apply the current mask to a buffer whose pixel (0, 0) is pixel (x, y)
// of the rendered image. ForwardRender is left out because it ignores the mask and only calls the
// window's own render callback.
void CBrushTool::DrawRenderBuffer(CImageDataInfo* buffer, const CImageDataInfo* source, int x, int y) {
    if (!m_pRenderCallback || m_pRenderCallback == &CBrushTool::ForwardRender || !m_bDrawIntoRenderBuffer ||
        !m_pOwner)
        return;
    // Held until the callback has returned, since the stroke thread writes the same mask pixels
    // under this lock.
    life_lock canvases(&m_engine.CanvasLock());
    const CANVASDATA* canvas = m_engine.Canvas(-1);
    // A canvas that was neither loaded from a region nor painted on has nothing to show.
    if (!canvas || (!canvas->modified && !canvas->source))
        return;
    const CSelectedRegion& mask = m_pOwner->IsPreparedMode() ? canvas->reduced : canvas->full;
    if (!mask.mask().isUsable())
        return;
    // The canvas placed on the buffer's grid; the canvas itself keeps its origin.
    CSelectedRegion shifted;
    // The negated buffer position becomes the mask's origin: for a buffer at (100, 40) the origin
    // is (-100, -40), so mask pixel (100, 40) falls on buffer pixel (0, 0).
    CSelectedRegion::SetMaskImage(shifted, {-x, -y}, const_cast<CSelectedRegionMask&>(mask.mask()), false);
    m_pRenderCallback(this, buffer, source, &shifted, x, y);
}

BOOL CBrushTool::OnSetCursor(POINT) {
    if (IsKeyHeld(VK_RBUTTON) || !m_pOwner)
        return 0;
    // The cursor is built on first use and again after DestroyCursor. If building fails, the
    // window's tool cursor becomes null.
    if (!m_hCursor)
        UpdateBrushCursor();
    m_pOwner->m_hToolCursor = m_hCursor;
    return 1;
}

// Returns 1 even when no stroke can start (no window, a stroke already running, no usable mask),
// so the press is consumed in every case.
BOOL CBrushTool::OnLButtonDown(UINT, POINT point) {
    const CANVASDATA* canvas = m_engine.Canvas(-1);
    if (!m_pOwner || m_bPainting || m_engine.Painting() || !canvas || !canvas->full.mask().isUsable())
        return 1;
    float ix = 0, iy = 0;
    m_pOwner->ClientToImage(static_cast<float>(point.x), static_cast<float>(point.y), &ix, &iy);
    // floor rather than a plain cast, which would round toward zero: a press at -0.3, just outside
    // the image, becomes -1 and not pixel 0.
    const POINT imagePoint{static_cast<LONG>(std::floor(ix)), static_cast<LONG>(std::floor(iy))};
    POINT origin{0, 0};
    m_pOwner->ClientToScreen(&origin);
    // Has to be stored before the stroke starts, because ScreenToImage subtracts it on the stroke
    // thread.
    m_clientOrigin = origin;
    POINT screen = point;
    m_pOwner->ClientToScreen(&screen);
    // The moves after this press belong to the stroke, also those that came before it was handled.
    const auto press = static_cast<uintptr_t>(::GetMessageExtraInfo());
    // The callback captures locals by reference, which works because it runs inside this call,
    // before painting begins. Setting m_bPainting in it means that a refused start leaves the flag
    // at 0 and sends no notification.
    m_engine.StartTrackedStroke(
        {screen.x, screen.y},
        [&] {
            OnStrokeBegin(imagePoint);
            m_bPainting = 1;
            Notify(BRUSH_NOTIFY_STROKE_BEGIN, 0);
        },
        press);
    return 1;
}

BOOL CBrushTool::OnLButtonUp(UINT, POINT) {
    // A release that belongs to no stroke of this tool is not consumed.
    if (!m_bPainting)
        return 0;
    EndStroke(static_cast<uintptr_t>(::GetMessageExtraInfo()));
    return 1;
}

// m_bPainting stays 1 until the very end. EndTrackedStroke serves timer messages while it waits,
// and the flag keeps OnTimer from switching records or auto mask in that time. The notification
// and OnStrokeEnd come after it, so they see the finished canvas.
void CBrushTool::EndStroke(uintptr_t releaseInput) {
    m_engine.EndTrackedStroke(releaseInput);
    Notify(BRUSH_NOTIFY_STROKE_END, 0);
    OnStrokeEnd();
    if (m_bRerenderAtStrokeEnd && m_pOwner)
        m_pOwner->Rerender();
    m_bPainting = 0;
}

// Only the wheel's direction counts, 2 units per event: with Shift the feather within 0 .. 100,
// without any flag the size within 1 .. 100, so 99 goes up to 100 and 2 goes down to 1. Other flag
// combinations are not consumed.
BOOL CBrushTool::OnMouseWheel(UINT flags, short delta, POINT) {
    const int step = delta > 0 ? 2 : -2;
    BRUSH_SETTINGS s = m_engine.Settings();
    if (flags & MK_SHIFT)
        s.feather = std::clamp(s.feather + step, 0, 100);
    else if (flags == 0)
        s.size = std::clamp(s.size + step, 1, 100);
    else
        return 0;
    m_engine.SetSettings(s);
    // The engine has already taken the values; this call also redraws the cursor when the radii
    // changed.
    ApplySettings();
    Notify(BRUSH_NOTIFY_SETTINGS, 0);
    return 1;
}

void CBrushTool::OnMouseEnter(UINT, POINT) {
    if (m_pOwner)
        m_pOwner->Redraw();
}

BOOL CBrushTool::OnLDragBegin(UINT, POINT) {
    return m_bPainting ? 1 : 0;
}

BOOL CBrushTool::OnKeyDown(UINT key, UINT, UINT) {
    // Escape is ignored during a stroke, so the parent is not notified while painting is under
    // way.
    if (key != VK_ESCAPE || m_bPainting)
        return 0;
    NotifyPanelParent();
    return 1;
}

// Compares each modifier with its stored state and reports only changes, so a key that stays held
// is reported once. Attach and Detach also call it directly.
BOOL CBrushTool::OnTimer(UINT_PTR id) {
    if (id != kBrushKeyTimer)
        return 0;
    // The stored states are left alone during a stroke, so a key pressed or released meanwhile is
    // noticed at the first tick after it.
    if (m_bPainting)
        return 1;
    for (int key : kModifierKeys) {
        const int32_t now = IsKeyHeld(key) ? 1 : 0;
        int32_t& stored = m_modifiers[static_cast<uint8_t>(key)];
        if (now != stored) {
            stored = now;
            OnModifierKey(key, now);
        }
    }
    return 1;
}

// The single brush reacts to Shift only; the pair brush overrides this to handle Alt as well.
void CBrushTool::OnModifierKey(int key, BOOL isHeld) {
    if (key != VK_SHIFT)
        return;
    m_engine.OnModifierKey(VK_SHIFT, isHeld != 0);
    Notify(BRUSH_NOTIFY_SETTINGS, 0);
}

// ---- settings ----

void CBrushTool::SetSettings(const BRUSH_SETTINGS& settings) {
    m_engine.SetSettings(settings);
    ApplySettings();
}

// Updates the engine first, then the cursor, but only if one exists and its radii or DPI differ
// from those it was drawn with. A change of flow or opacity alone leaves the picture as it is; a
// missing cursor is left to OnSetCursor.
void CBrushTool::ApplySettings() {
    m_engine.ApplySettings();
    if (!m_pOwner)
        return;
    const __XSizeI monitor = MonitorSize();
    const BrushScreenRadii r = BrushRadiiOnScreen(m_engine.Settings(), monitor.width, monitor.height);
    if (m_hCursor && (r.inner != m_cursorInner || r.outer != m_cursorOuter || DpiFactor() != m_cursorDpi)) {
        UpdateBrushCursor();
        if (m_pOwner->m_hWnd && m_pOwner->IsHover())
            m_pOwner->RefreshCursor();
    }
}

// The old cursor is destroyed before anything can fail, so after a null return the tool has no
// cursor and OnSetCursor tries again.
HCURSOR CBrushTool::UpdateBrushCursor() {
    DestroyCursor();
    if (!m_pOwner || !m_pOwner->GetDisplayImage())
        return nullptr;
    const __XSizeI monitor = MonitorSize();
    const BrushScreenRadii r = BrushRadiiOnScreen(m_engine.Settings(), monitor.width, monitor.height);
    const double s = DpiFactor();
    const THEME_COLORS& theme = *m_pOwner->GetDpiContext()->Theme();
    BrushCursorPicture picture;
    if (!DrawBrushCursor(r.inner, r.outer, s, theme[1], theme[2], picture))
        return nullptr;
    CursorImage image;
    image.width = image.height = picture.side;
    // Integer division gives the centre pixel of the odd side, 21 for a side of 43.
    image.hotX = image.hotY = picture.side / 2;
    // Points into `picture`, which therefore has to live until the cursor has been created.
    image.pixels = picture.pixels.data();
    m_hCursor = ::CreateCursorFromImages(&image, 1);
    // Remembered so that ApplySettings can tell whether the picture still fits.
    m_cursorInner = r.inner;
    m_cursorOuter = r.outer;
    m_cursorDpi = s;
    return m_hCursor;
}

// ---- canvases ----

void CBrushTool::SelectCanvas(int index) {
    m_engine.SelectCanvas(index);
    ReRenderIfShown();
}

void CBrushTool::SetCanvasImage(const CSelectedRegion* region, BOOL rerender) {
    m_engine.SetCanvasImage(region);
    if (rerender && m_pOwner)
        m_pOwner->Rerender();
}

// Replaces the mask's content but keeps the region the canvas was first loaded from as its source,
// and marks the canvas as modified. A canvas without a source takes whatever SetCanvasImage sets.
void CBrushTool::ReplaceCanvasImage(const CSelectedRegion* region, BOOL rerender) {
    {
        // Covers the whole exchange, so no other thread sees the new mask with the temporary
        // source. The lock is recursive, so engine calls made under it may take it again.
        life_lock canvases(&m_engine.CanvasLock());
        CANVASDATA* canvas = m_engine.Canvas(-1);
        const CSelectedRegion* kept = canvas->source;
        if (kept)
            canvas->modified = 1;
        m_engine.SetCanvasImage(region);
        if (kept && canvas->source && canvas->source != kept)
            canvas->source = kept;
    }
    // Outside the block on purpose: rendering takes the canvas lock itself in DrawRenderBuffer,
    // possibly on another thread.
    if (rerender && m_pOwner)
        m_pOwner->Rerender();
}

void CBrushTool::SwapCanvasStroke(CSelectedRegion* other, BOOL rerender) {
    if (!other)
        return;
    m_engine.SwapCanvasStroke(*other);
    if (rerender && m_pOwner)
        m_pOwner->Rerender();
}

const CSelectedRegion* CBrushTool::GetCanvasMask(BOOL reduced, int index) const {
    return m_engine.GetCanvasMask(reduced != 0, index);
}

// A render callback that applies no mask and hands the job to the window's own callback. The scale
// is capped at 1: a zoom of 0.25 is passed on as 0.25, a zoom of 2 as 1.
void CBrushTool::ForwardRender(CBrushTool* tool, CImageDataInfo* destination, const CImageDataInfo* source,
                               const CSelectedRegion*, int x, int y) {
    CImageWnd* w = tool ? tool->GetOwner() : nullptr;
    if (!w || !w->GetRenderCallback())
        return;
    w->GetRenderCallback()(w, destination, source, std::min(w->GetScale(), 1.0), x, y, w->GetSourceImage());
}

// ---- the window as the engine sees it ----

bool CBrushTool::HasImage() const {
    return m_pOwner && m_pOwner->GetDisplayImage();
}

__XSizeI CBrushTool::ImageSize() const {
    if (!m_pOwner)
        return {0, 0};
    return {m_pOwner->GetImageWidth(), m_pOwner->GetImageHeight()};
}

double CBrushTool::Scale() const {
    return m_pOwner ? m_pOwner->GetScale() : 1.0;
}

bool CBrushTool::Prepared() const {
    return m_pOwner && m_pOwner->IsPreparedMode();
}

__XTValue2DF CBrushTool::ScreenToImage(const __XTValue2DI& screen) const {
    // The client origin is taken when the stroke starts: the stroke thread asks without the window.
    double x = 0, y = 0;
    // Screen to client is a plain subtraction: with the client origin at (200, 150), screen point
    // (260, 190) is client point (60, 40), which the window then maps to the image without
    // rounding to whole pixels.
    if (m_pOwner)
        m_pOwner->ClientToImageExact(static_cast<double>(screen.x - m_clientOrigin.x),
                                     static_cast<double>(screen.y - m_clientOrigin.y), &x, &y);
    return {x, y};
}

const CImageDataInfo* CBrushTool::Source() const {
    return m_pOwner ? m_pOwner->GetSourceImage() : nullptr;
}

const CImageDataInfo* CBrushTool::PreparedSource() const {
    if (!m_pOwner || !m_pOwner->GetPreparedSource().isUsable())
        return nullptr;
    return &m_pOwner->GetPreparedSource();
}

const uint16_t* CBrushTool::ToneTable() const {
    const ImageFile::ToneMapParams* tone = m_pOwner ? m_pOwner->GetRawExposure() : nullptr;
    // A shorter table is refused, because a 16-bit sample indexes it directly with values up to
    // 65535.
    if (!tone || !tone->linearCurve16 || tone->linearCurve16->size() < 65536)
        return nullptr;
    return tone->linearCurve16->data();
}

__XSizeI CBrushTool::MonitorSize() const {
    const MONITOR_CONTEXT* monitor = m_pOwner ? m_pOwner->GetDpiContext()->monitorContext : nullptr;
    // A missing or empty monitor rectangle would give useless radii, so a common screen size
    // stands in.
    if (!monitor || monitor->monitorRect.right <= monitor->monitorRect.left)
        return {1920, 1080};
    return {monitor->monitorRect.right - monitor->monitorRect.left,
            monitor->monitorRect.bottom - monitor->monitorRect.top};
}

void CBrushTool::WaitPrepared() {
    if (m_pOwner && m_pOwner->IsPreparedMode())
        m_pOwner->WaitPrepared(-1);
}

// Renders only what a batch touched: the dirty rectangle is widened by the margin, clipped to the
// visible part and to both images, rendered into a temporary image and copied into the displayed
// one.
void CBrushTool::StrokePainted(const __XRectI& imageRect, const __XRectI& preparedRect) {
    CImageWnd* w = m_pOwner;
    if (!w)
        return;
    const bool prepared = w->IsPreparedMode();
    const CImageDataInfo* source = prepared ? &w->GetPreparedSource() : w->GetSourceImage();
    CImageDataInfo* display =
        prepared ? const_cast<CImageDataInfo*>(&w->GetPreparedDisplay()) : w->GetDisplayImage();
    const CANVASDATA* canvas = m_engine.Canvas(-1);
    const __XRectI dirty = prepared ? preparedRect : imageRect;
    if (m_pRenderCallback && source && source->isUsable() && display && display->isUsable() && canvas &&
        dirty.width > 0 && dirty.height > 0) {
        // The visible part in the pixels of the image rendered (origin floored, size rounded up).
        float view[4];
        w->GetViewRect(view);
        // The view rectangle is in image pixels, so it is scaled down in prepared mode. With k =
        // 0.5, a view from 100.5 with width 300 covers 50.25 to 200.25 and becomes 50 to 201, so
        // partly visible pixels count.
        const double k = prepared ? w->GetScale() : 1.0;
        const int64_t vx0 = static_cast<int64_t>(std::floor(view[0] * k)),
                      vy0 = static_cast<int64_t>(std::floor(view[1] * k));
        const int64_t vx1 = static_cast<int64_t>(std::ceil((view[0] + view[2]) * k)),
                      vy1 = static_cast<int64_t>(std::ceil((view[1] + view[3]) * k));
        const int64_t m = m_nRenderMargin;
        // For example, a dirty span from 40 with width 20 and a margin of 4 becomes 36 to 64
        // before clipping. The upper bounds are exclusive, and an empty result skips rendering.
        const int64_t x0 = std::max({dirty.x - m, int64_t{0}, vx0});
        const int64_t y0 = std::max({dirty.y - m, int64_t{0}, vy0});
        const int64_t x1 = std::min({dirty.x + dirty.width + m, source->width(), display->width(), vx1});
        const int64_t y1 = std::min({dirty.y + dirty.height + m, source->height(), display->height(), vy1});
        if (x1 > x0 && y1 > y0) {
            CImageDataInfo temporary(x1 - x0, y1 - y0, source->channelCount(), source->bytesPerChannel());
            const CSelectedRegion& mask = prepared ? canvas->reduced : canvas->full;
            const int x = static_cast<int>(x0), y = static_cast<int>(y0);
            // The reader side of the prepared lock keeps the prepared copies from being rebuilt while
            // they are read and written; a paint reads them under the reader side too, so the copy into
            // the displayed image is made under the display lock, which a paint holds while it draws.
            if (prepared)
                w->PreparedLock().beginRead(-1);
            // The callback works on a temporary image in the source's format, so a paint of the
            // window never shows a half-rendered rectangle.
            if (temporary.isUsable() && w->CopySourceRegion(1, &temporary, source, x, y)) {
                m_pRenderCallback(this, &temporary, source, &mask, x, y);
                life_lock hold(&w->DisplayLock());
                temporary.copyRect(*display, x, y, 0, 0, static_cast<int32_t>(temporary.width()),
                                   static_cast<int32_t>(temporary.height()));
            }
            if (prepared)
                w->PreparedLock().endRead();
        }
    }
    // Runs even when nothing was rendered. The qualified name calls the base window's Redraw
    // directly, past any override in CImageWnd.
    w->CBaseWnd::Redraw(0, nullptr, 1);
}

// ---- the pair brush ----

CPairBrushTool::CPairBrushTool(int canvasCount) : CBrushTool(canvasCount, true) {}

// Paint and erase records have their own size and feather, so the settings are applied again to
// fit dabs and cursor to the record now in use.
void CPairBrushTool::UseBrush() {
    m_engine.UseBrush();
    ApplySettings();
    Notify(BRUSH_NOTIFY_SETTINGS, 0);
}

void CPairBrushTool::UseEraser() {
    m_engine.UseEraser();
    ApplySettings();
    Notify(BRUSH_NOTIFY_SETTINGS, 0);
}

// Alt swaps the whole record and needs ApplySettings; Shift changes only the auto-mask flag, which
// affects no radius, so the base version is enough. Control is ignored.
void CPairBrushTool::OnModifierKey(int key, BOOL isHeld) {
    if (key == VK_MENU) {
        m_engine.OnModifierKey(VK_MENU, isHeld != 0);
        ApplySettings();
        Notify(BRUSH_NOTIFY_SETTINGS, 0);
    } else if (key == VK_SHIFT) {
        CBrushTool::OnModifierKey(key, isHeld);
    }
}

} // namespace PECTRL::IMGWND_TOOL
