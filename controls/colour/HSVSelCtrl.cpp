// The hue, saturation and value selector: its pictures, geometry, input and drawing.
#include "controls/colour/HSVSelCtrl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "controls/DpiScale.h"
#include "foundation/dispatch/XDispatch.h"
#include "foundation/log/XLog.h"
#include "render/RenderContext.h"

namespace PECTRL {

namespace {

/// The wheel's rows are cut into bands of about this many pixels for the dispatch queues.
constexpr uint64_t kWheelBandPixels = 1024;

// Rounds to the nearest byte, so 0.5 gives 127.5 and then 128. The clamp comes before the
// narrowing cast, because a channel slightly outside 0..1 would otherwise wrap: 256 would become
// 0.
uint8_t byteOf(double channel) {
    return static_cast<uint8_t>(std::clamp<long>(std::lround(channel * 255.0), 0, 255));
}

/// The angle of (dx, dy) on the screen (y down, so it turns clockwise) plus 90°, in [0°, 360°):
/// 0 straight above the centre, 90 to the right.
double wheelHue(double dx, double dy) {
    // Straight up is atan2(-1, 0) = -90°, which becomes 0. Up and to the left is -135 + 90 = -45,
    // which the loop below lifts to 315. At the exact centre atan2(0, 0) is 0, so the hue there is
    // 90, which has no effect on the colour because the saturation is 0.
    double h = std::atan2(dy, dx) * 180.0 / std::numbers::pi + 90.0;
    while (h < 0)
        h += 360.0;
    while (h >= 360.0)
        h -= 360.0;
    return h;
}

/// Premultiplied B, G, R, A of an opaque colour, as the little-endian word.
uint32_t opaquePixel(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

void putPixel(const CImageDataInfo& image, int64_t x, int64_t y, uint32_t pixel) {
    // Nothing is checked here: the image must be allocated with four bytes per pixel and (x, y)
    // must lie inside it.
    std::memcpy(image.image().pixelAddress(x, y), &pixel, 4);
}

} // namespace

void HsvToRgbUnit(double hue, double saturation, double value, double* r, double* g, double* b) {
    const double c = saturation * value;
    const double h = hue / 60.0;
    // The second strongest channel rises and falls linearly across each pair of sextants. For hue
    // 210, saturation 0.5 and value 0.8: c = 0.4, h = 3.5 and x = 0.2, so (r1, g1, b1) = (0, 0.2,
    // 0.4). Adding m = 0.4 gives (0.4, 0.6, 0.8), or bytes 102, 153, 204.
    const double x = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
    // These starting values serve the last sextant, h from 5 up, which has no branch of its own.
    // Hue 360 also ends here with x = 0 and yields the same red as hue 0.
    double r1 = c, g1 = 0, b1 = x;
    if (h < 1) {
        r1 = c, g1 = x, b1 = 0;
    } else if (h < 2) {
        r1 = x, g1 = c, b1 = 0;
    } else if (h < 3) {
        r1 = 0, g1 = c, b1 = x;
    } else if (h < 4) {
        r1 = 0, g1 = x, b1 = c;
    } else if (h < 5) {
        r1 = x, g1 = 0, b1 = c;
    }
    const double m = value - c;
    *r = r1 + m;
    *g = g1 + m;
    *b = b1 + m;
}

void HsvToRgbBytes(double hue, double saturation, double value, uint8_t* r, uint8_t* g, uint8_t* b) {
    double rf, gf, bf;
    HsvToRgbUnit(hue, saturation, value, &rf, &gf, &bf);
    *r = byteOf(rf);
    *g = byteOf(gf);
    *b = byteOf(bf);
}

BEGIN_MESSAGE_MAP(CHSVSelCtrl, CD2DBaseWnd)
afx::onMessage(WM_LBUTTONDOWN, &CHSVSelCtrl::OnMsgLButtonDown),
    afx::onMessage(WM_MOUSEMOVE, &CHSVSelCtrl::OnMsgMouseMove),
    afx::onMessage(WM_LBUTTONUP, &CHSVSelCtrl::OnMsgLButtonUp),
    afx::onMessage(WM_CAPTURECHANGED, &CHSVSelCtrl::OnMsgCaptureChanged),
    END_MESSAGE_MAP()

        CHSVSelCtrl::CHSVSelCtrl() {
    m_bDisabledVeil = 1;
}

CHSVSelCtrl::~CHSVSelCtrl() = default;

SIZE CHSVSelCtrl::CalcSize(DPI_METRICS* m) {
    const UINT x = m ? m->xDpi : 96, y = m ? m->yDpi : 96;
    const int n = ScaleByDpi(258, y), c = ScaleByDpi(7, y), lw = ScaleByDpi(2, x);
    const int d = m ? m->Size(DPI_SIZE_COMBO_HEIGHT) : 20, g = m ? m->Size(DPI_SIZE_TEXT_PADDING) : 8;
    // With null metrics this is 7 + 258 + 8 + 20 + 8 + 1 = 302 wide and 272 high. It has to agree
    // with the boxes in LayoutChildren, whose arrow strip ends at 294 + 8 = 302. The 7 above and
    // below the bar leaves room for half the arrow at either end.
    return {c + n + 4 * lw + d + g + 1, n + 2 * c};
}

int CHSVSelCtrl::CalcCanvasOffset(DPI_METRICS* m) {
    const UINT x = m ? m->xDpi : 96, y = m ? m->yDpi : 96;
    // LayoutChildren adds the line width back, so the wheel and bar normally start at the scaled
    // 7. The lower limit matters only when the horizontal DPI is far above the vertical one.
    return std::max(0, ScaleByDpi(7, y) - ScaleByDpi(2, x));
}

BOOL CHSVSelCtrl::Create(int x, int y, CWnd* parent, UINT id, const XColorSpace& colorSpace) {
    m_colorSpace = colorSpace.isEmpty() ? XColorSpace::builtIn(0) : colorSpace;
    const SIZE size = CalcSize(parent ? GetWndDpiContext(parent)->metrics : nullptr);
    return CBaseWnd::CreateEx(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
                              CRect(x, y, x + size.cx, y + size.cy), u"SkinColorCtrl", parent, id);
}

void CHSVSelCtrl::SetHSV(double hue, double saturation, double value) {
    hue = std::min(hue, 360.0);
    // The test is negated so that NaN becomes 0 as well. Hues are capped and not wrapped: -30
    // becomes 0, not 330, and 400 becomes 360 and then 0.
    if (!(hue > 0) || hue == 360.0)
        hue = 0;
    saturation = std::min(saturation, 1.0);
    if (!(saturation > 0))
        saturation = 0;
    m_dHue = hue;
    m_dSaturation = saturation;
    m_dValue = std::clamp(value, 0.0, 1.0);
    // The pictures must match the new colour before the redraw. Before the first layout this call
    // returns at once, and LayoutChildren builds them later from the stored values.
    UpdateCanvas();
    if (m_hWnd)
        Redraw(1);
}

void CHSVSelCtrl::GetHSV(double* hue, double* saturation, double* value) const {
    if (hue)
        *hue = m_dHue;
    if (saturation)
        *saturation = m_dSaturation;
    if (value)
        *value = m_dValue;
}

void CHSVSelCtrl::UpdateCanvas() {
    const int n = m_bar.cy;
    // The limit also protects the division by n - 2 below. The wheel is as high as the bar, so
    // this one n serves both pictures.
    if (n <= 2)
        return; // not laid out yet
    // The bar depends on hue and saturation and the wheel on the value alone, so a drag on the
    // wheel recomputes only the cheap bar, and a drag on the bar only the wheel. The remembered
    // inputs start at -1, which no colour has.
    if (m_barImage.height() != n || m_dBarHue != m_dHue || m_dBarSaturation != m_dSaturation) {
        if (m_barImage.allocate({1, n}, XPixelFormats::BGRA8, false)) {
            for (int r = 0; r < n; ++r) {
                // The end rows are exactly 1 and 0, and the rows between take the midpoints of n -
                // 2 equal steps. With n = 258, row 1 is 255.5 / 256 and row 256 is 0.5 / 256.
                // PickAt uses the same spacing and OnDraw inverts it, so change all three
                // together.
                const double v = r == 0 ? 1.0 : r == n - 1 ? 0.0 : (n - 1.5 - r) / (n - 2);
                uint8_t red, green, blue;
                HsvToRgbBytes(m_dHue, m_dSaturation, v, &red, &green, &blue);
                putPixel(m_barImage, 0, r, opaquePixel(red, green, blue));
            }
            m_dBarHue = m_dHue;
            m_dBarSaturation = m_dSaturation;
            ++m_nBarBuilds;
        }
    }
    if (m_wheelImage.height() != n || m_dWheelValue != m_dValue) {
        if (!m_wheelImage.allocate({n, n}, XPixelFormats::BGRA8, false))
            return;
        // k is the centre in pixel indices, 128.5 for n = 258. Pixels up to one beyond the radius
        // of 129 are still coloured, with saturation capped at 1, so no transparent edge shows
        // beside the ring that OnDraw strokes from the radius outwards. Pixels further out become
        // fully transparent.
        const double k = (n - 1) / 2.0, radius = n / 2.0, reach = (radius + 1) * (radius + 1);
        const double value = m_dValue;
        const CImageDataInfo& image = m_wheelImage;
        const std::vector<__XRectI> bands = splitRectIntoBands({0, 0, n, n}, kWheelBandPixels, true, 1);
        XDispatchTask task(XDispatchTaskKind::compute, "", bands.size());
        // The body holds references to locals of this function, so the dispatch must have finished
        // before they go out of scope. Each index writes only the rows of its own band, so bands
        // can run at the same time without a lock as long as they do not overlap.
        task.setBody(XDispatchTask::IndexBody([&](uint64_t i) {
            const __XRectI& band = bands[i];
            for (int64_t y = band.y; y < band.y + band.height; ++y)
                for (int64_t x = 0; x < n; ++x) {
                    const double dx = x - k, dy = y - k, d2 = dx * dx + dy * dy;
                    if (d2 > reach) {
                        putPixel(image, x, y, 0);
                        continue;
                    }
                    const double s = std::min(1.0, std::sqrt(d2) / radius);
                    uint8_t red, green, blue;
                    HsvToRgbBytes(wheelHue(dx, dy), s, value, &red, &green, &blue);
                    putPixel(image, x, y, opaquePixel(red, green, blue));
                }
        }));
        bool ran = false;
        // A std::exception from the dispatch is logged and goes no further, so it does not escape
        // into the layout, input or SetHSV calls that lead here.
        try {
            ran = dispatchSyncCurrentQoS(std::move(task));
        } catch (const std::exception& e) {
            logMessage(XLogLevel::error, "", "[HSV]wheel dispatch refused: %s", e.what());
        }
        if (ran) {
            m_dWheelValue = m_dValue;
            ++m_nWheelBuilds;
        }
    }
}

void CHSVSelCtrl::BuildArrow(const THEME_COLORS* theme) {
    const int a = m_nArrow;
    if (m_arrowImage.width() == a + 1 && m_arrowImage.height() == 2 * a + 1)
        return;
    if (!m_arrowImage.allocate({a + 1, 2 * a + 1}, XPixelFormats::BGRA8, false))
        return;
    // The index is converted to unsigned and limited to the last slot, so even a negative one
    // reads inside the theme table.
    const uint64_t slot = std::min<uint64_t>(m_nBkColorIndex, kThemeSlotCount - 1);
    const draw::ColorF& bg = (*theme)[static_cast<int>(slot)];
    const uint32_t back = opaquePixel(byteOf(bg.r), byteOf(bg.g), byteOf(bg.b));
    // The triangle (a + 1, −1), (a + 1, 2a + 1), (−1, a): its tip points left at row a. A pixel is
    // black when its centre lies inside.
    for (int y = 0; y <= 2 * a; ++y)
        for (int x = 0; x <= a; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // The half height grows linearly from the tip. For a = 7, column 0 has 1.5 / 9 · 8 =
            // 1.33 and blackens rows 6 to 8, while column 7 has 7.56 and blackens all 15 rows.
            const double half = (px + 1.0) / (a + 2.0) * (a + 1.0); // the half height at this x
            const bool inside = std::fabs(py - (a + 0.5)) <= half;
            putPixel(m_arrowImage, x, y, inside ? 0xFF000000u : back);
        }
}

BOOL CHSVSelCtrl::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    // The outer ring and the arrow's background use this colour slot, so the selector blends with
    // its parent. Slot 12 is used when the parent is not a CBaseWnd. The slot must be set before
    // BuildArrow runs, because the colour is baked into the arrow picture.
    auto* parent = dynamic_cast<CBaseWnd*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
    SetBkColorIndex(parent ? parent->GetBkColorIndex() : 12);
    return 1;
}

void CHSVSelCtrl::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    const SIZE size = CalcSize(m);
    // The selector has one valid size per DPI. Given another, it resizes itself and leaves the
    // boxes alone, relying on that resize to bring the layout back here with the right size.
    if (cx != size.cx || cy != size.cy) {
        SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        return;
    }
    const UINT x = m ? m->xDpi : 96, y = m ? m->yDpi : 96;
    const int n = ScaleByDpi(258, y), lw = ScaleByDpi(2, x), o = CalcCanvasOffset(m);
    const int d = m ? m->Size(DPI_SIZE_COMBO_HEIGHT) : 20, g = m ? m->Size(DPI_SIZE_TEXT_PADDING) : 8;
    m_nArrow = ScaleByDpi(7, x);
    // At 96 DPI with null metrics the wheel is at (2, 7) with side 258, the bar at x = 272 with
    // width 20, and the arrow strip at x = 294 with width 8. The boxes must be set before
    // UpdateCanvas, which takes its size from the bar.
    m_wheel = {lw, o + lw, n, n};
    m_bar = {3 * lw + n + g, o + lw, d, n};
    m_arrowStrip = {m_bar.x + d + lw, 0, m_nArrow + 1, cy};
    UpdateCanvas();
    if (m_nArrow + 1 != m_arrowImage.width() || 2 * m_nArrow + 1 != m_arrowImage.height())
        BuildArrow(GetDpiContext()->Theme());
}

draw::HResult CHSVSelCtrl::CreateDeviceResources() {
    draw::HResult hr = CD2DBaseWnd::CreateDeviceResources();
    // Each bind runs only if the step before it succeeded, so the first failure is the one
    // returned.
    if (draw::succeeded(hr))
        hr = m_wheelRenderer.Bind(m_deviceContext);
    if (draw::succeeded(hr))
        hr = m_barRenderer.Bind(m_deviceContext);
    return hr;
}

void CHSVSelCtrl::DiscardDeviceResources() {
    // The renderers let go of the device context they were bound to before the base class discards
    // its resources.
    m_wheelRenderer.Reset();
    m_barRenderer.Reset();
    CD2DBaseWnd::DiscardDeviceResources();
}

void CHSVSelCtrl::OnColorContextChanged(draw::ColorContext*) {
    if (!m_hWnd)
        return;
    // Both renderers convert from the selector's colour space to the monitor's. Without a monitor
    // context they keep the profiles they had.
    if (const DPI_CONTEXT* ctx = GetWndDpiContext(this); ctx->monitorContext) {
        m_wheelRenderer.SetColorProfiles(ctx->monitorContext->colorSpace, m_colorSpace);
        m_barRenderer.SetColorProfiles(ctx->monitorContext->colorSpace, m_colorSpace);
    }
}

void CHSVSelCtrl::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                         const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush || m_wheel.cx <= 0)
        return;
    const uint64_t slot = std::min<uint64_t>(m_nBkColorIndex, kThemeSlotCount - 1);
    const draw::ColorF bg = (*theme)[static_cast<int>(slot)];
    const draw::ColorF inv{1 - bg.r, 1 - bg.g, 1 - bg.b, bg.a};
    const UINT xDpi = m ? m->xDpi : 96;
    const float lw = static_cast<float>(ScaleByDpi(2, xDpi));
    draw::Ref<draw::SolidColorBrush> brush = CreateBlackBrushOrThrow(dc);
    const int n = m_wheel.cx;
    const float left = static_cast<float>(m_wheel.x), top = static_cast<float>(m_wheel.y);

    if (m_wheelImage.hasImage() && draw::succeeded(m_wheelRenderer.SetSource(m_wheelImage.image())) &&
        draw::succeeded(m_wheelRenderer.ScaleToSize(static_cast<float>(n), static_cast<float>(n)))) {
        if (draw::Ref<draw::Image> out = m_wheelRenderer.GetOutput()) {
            const draw::PointF at{left, top};
            dc->drawImage(*out, &at, nullptr, draw::InterpolationMode::linear);
        }
        // This is the inverse of PickAt: the hue turns clockwise from the top, hence sine for x
        // and minus cosine for y. With n = 258, hue 90 and saturation 0.5, t is 64.5 and the
        // marker's x is 128.5 + 64.5 = 193 within the wheel.
        const double alpha = m_dHue <= 0 ? 0.0 : std::min(m_dHue, 360.0) * std::numbers::pi / 180.0;
        const double t = (m_dSaturation <= 0 ? 0.0 : std::min(m_dSaturation, 1.0)) * n / 2.0;
        const double k = (n - 1) / 2.0;
        const float px = static_cast<float>(std::lround(k + t * std::sin(alpha))) + left;
        const float py = static_cast<float>(std::lround(k - t * std::cos(alpha))) + top;
        uint8_t r, g, b;
        HsvToRgbBytes(m_dHue, m_dSaturation, m_dValue, &r, &g, &b);
        // The weights add up to 32768, so white gives 255, and 16384 rounds to nearest. Pure red
        // gives 76 and takes theme slot 1, yellow gives 226 and takes slot 0, which keeps the
        // marker visible on dark and light colours.
        const int luma = (9798 * r + 19235 * g + 3735 * b + 16384) / 32768;
        brush->setColor((*theme)[luma < 128 ? 1 : 0]);
        const float radius = static_cast<float>(ScaleByDpi(3, xDpi));
        dc->drawEllipse({{px + 0.5f, py + 0.5f}, radius, radius}, *brush, 0.5f * lw);
    }
    const draw::PointF centre{left + n / 2.0f, top + n / 2.0f};
    // A stroke is centred on its radius. With n = 258 and lw = 2, this ring covers 129 to 131,
    // starting exactly at the wheel's edge, and the background ring after it covers 131 to 133.
    const float ring = (n + lw) / 2.0f;
    brush->setColor(inv);
    dc->drawEllipse({centre, ring, ring}, *brush, lw);
    brush->setColor(bg);
    dc->drawEllipse({centre, ring + lw, ring + lw}, *brush, lw);

    const draw::RectF bar{static_cast<float>(m_bar.x), static_cast<float>(m_bar.y),
                          static_cast<float>(m_bar.x + m_bar.cx), static_cast<float>(m_bar.y + m_bar.cy)};
    brush->setColor(inv);
    // The rectangle is larger than the bar by one line width on each side. The bar picture, a
    // single pixel wide and stretched to the bar's width, then covers the middle and leaves a
    // frame.
    dc->fillRectangle({bar.left - lw, bar.top - lw, bar.right + lw, bar.bottom + lw}, *brush);
    if (m_barImage.hasImage() && draw::succeeded(m_barRenderer.SetSource(m_barImage.image())) &&
        draw::succeeded(m_barRenderer.ScaleToSize(bar.width(), bar.height())))
        if (draw::Ref<draw::Image> out = m_barRenderer.GetOutput()) {
            const draw::PointF at{bar.left, bar.top};
            dc->drawImage(*out, &at, nullptr, draw::InterpolationMode::linear);
        }
    // The arrow borrows the bar's renderer, so the source and scale are set again here after the
    // bar's stretch.
    if (m_arrowImage.hasImage() && draw::succeeded(m_barRenderer.SetSource(m_arrowImage.image())) &&
        draw::succeeded(m_barRenderer.SetUniformScale(1.0f)))
        if (draw::Ref<draw::Image> out = m_barRenderer.GetOutput()) {
            const int barTop = m_bar.y;
            // Finds the bar row that shows the value. For row 100 of n = 258 the value is 156.5 /
            // 256, and 256 · (1 - value) = 99.5 rounds up to 100 again. The half step keeps small
            // floating-point errors from moving the arrow by a row. Subtracting m_nArrow then puts
            // the arrow's middle row on that row.
            const int yv = m_dValue >= 1.0 ? barTop
                           : m_dValue <= 0.0
                               ? barTop + n - 1
                               : barTop + static_cast<int>(std::ceil((n - 2) * (1.0 - m_dValue)));
            const draw::PointF at{static_cast<float>(m_arrowStrip.x), static_cast<float>(yv - m_nArrow)};
            dc->drawImage(*out, &at, nullptr, draw::InterpolationMode::linear);
        }
}

// ---- input ----

void CHSVSelCtrl::PickAt(POINT p) {
    const int n = m_wheel.cx;
    if (m_nDragMode == 1) {
        const double k = (n - 1) / 2.0;
        // Points outside the disc keep their angle and get saturation 1, so a drag can go on
        // beyond the edge. With the wheel at (2, 7) and n = 258, the point (195, 135) gives dx =
        // 64.5 and dy = -0.5: saturation about 0.5 and hue about 89.6.
        const double dx = p.x - m_wheel.x - k, dy = p.y - m_wheel.y - k;
        m_dSaturation = std::min(1.0, std::max(0.0, std::sqrt(dx * dx + dy * dy) / (n / 2.0)));
        m_dHue = wheelHue(dx, dy);
    } else if (m_nDragMode == 2) {
        // Points above the bar count as its top row and points below it as its bottom row, so
        // dragging past an end gives exactly 1 or 0.
        const int f = std::min(n - 1, static_cast<int>(p.y) - m_bar.y);
        m_dValue = f <= 0 ? 1.0 : f == n - 1 ? 0.0 : (n - 1.5 - f) / (n - 2);
    } else {
        return;
    }
    UpdateCanvas();
    Redraw(1);
    // Sent last, so a parent that calls GetHSV from its handler reads the new colour. SetHSV sends
    // nothing, so a parent can set the colour in response without causing another report.
    SendNotifyToParent(this, NC_HSV_PICKED, nullptr);
}

LRESULT CHSVSelCtrl::OnMsgLButtonDown(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    const CPoint p(lParam);
    // The test uses the wheel's bounding square, so a press in a corner outside the disc also
    // starts a wheel drag, at full saturation. The arrow strip counts as part of the bar.
    if (m_wheel.contains(p))
        m_nDragMode = 1;
    else if (m_bar.contains(p) || m_arrowStrip.contains(p))
        m_nDragMode = 2;
    else
        return r;
    // The press itself picks a colour, so a click without movement is enough. The capture taken
    // next keeps moves and the release coming when the pointer leaves the window.
    PickAt(p);
    ::SetCapture(m_hWnd);
    return r;
}

LRESULT CHSVSelCtrl::OnMsgMouseMove(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseMove(wParam, lParam);
    if (m_nDragMode == 1 || m_nDragMode == 2)
        PickAt(CPoint(lParam));
    return r;
}

LRESULT CHSVSelCtrl::OnMsgLButtonUp(WPARAM, LPARAM) {
    const LRESULT r = Default();
    if (m_nDragMode != 0) {
        // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED
        // to this window and its handler should find the drag over.
        m_nDragMode = 0;
        ::ReleaseCapture();
    }
    return r;
}

LRESULT CHSVSelCtrl::OnMsgCaptureChanged(WPARAM, LPARAM) {
    // Ends the drag when another window takes the capture. The release may then never arrive here,
    // and later moves would go on changing the colour.
    m_nDragMode = 0;
    return Default();
}

} // namespace PECTRL
