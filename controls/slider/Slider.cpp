// The slider: layout, input, notifications and drawing.
#include "controls/slider/Slider.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/DpiScale.h"
#include "render/RenderContext.h"

namespace PECTRL {

namespace {

/// The eight-colour cycle of the track styles 7 to 30 (colour 1 first).
constexpr uint32_t kCycle[8] = {0xFF802644, 0xFF805326, 0xFF807126, 0xFF538026,
                                0xFF268071, 0xFF266280, 0xFF712680, 0xFF802662};

uint32_t cycle(int colour) { // 1..8, wrapping
    // The remainder of a negative number is negative in C++, hence the added 8 and second
    // remainder: colour 0 gives index 7, the last entry, and colour 9 gives index 0, the first.
    return kCycle[static_cast<size_t>(((colour - 1) % 8 + 8) % 8)];
}

int roundHalfAway(double v) {
    return static_cast<int>(std::lround(v));
}

} // namespace

std::vector<uint32_t> SliderTrackStops(int kind) {
    switch (kind) {
    case 1:
        return {0xFF000000, 0xFFC8C8C8};
    case 2:
        return {0xFFC8C8C8, 0xFF000000};
    case 3:
        return {0xFF808080, 0xFF969664, 0xFF4B9164, 0xFF326EA5, 0xFFB91996, 0xFF960000};
    case 4:
        return {0xFFBF0000, 0xFFBFBF00, 0xFF00BF00, 0xFF00BFBF, 0xFF0000BF, 0xFFBF00BF, 0xFFBF0000};
    case 5:
        return {0xFF323296, 0xFF969632};
    case 6:
        return {0xFF329632, 0xFF963296};
    case 31:
        return {0xFFBF6080, 0xFFBF6060, 0xFFBF8060, 0xFFBF9F60};
    default:
        break;
    }
    if (kind >= 7 && kind <= 14) {
        // The style's own colour sits between its neighbours in the cycle: kind 7 yields colours
        // 8, 1, 2 and kind 14 yields 7, 8, 1.
        const int own = kind - 6; // kind 7 = colour 1
        return {cycle(own - 1), cycle(own), cycle(own + 1)};
    }
    // Kinds 15 to 22 run from grey to colours 1 to 8; kinds 23 to 30 below do the same from a
    // darker grey.
    if (kind >= 15 && kind <= 22)
        return {0xFF808080, cycle(kind - 14)};
    if (kind >= 23 && kind <= 30)
        return {0xFF323232, cycle(kind - 22)};
    return {};
}

// Mouse, wheel and key input all turn into a clamped position, pass it to ApplyPos if it differs,
// and report to the parent through Notify. SetPos and OnConnectedNotify use ApplyPos alone, so
// changes made by the program or by a linked control send no WM_HSCROLL from here.
BEGIN_MESSAGE_MAP(CSlider, CD2DBaseWnd)
afx::onMessage(WM_LBUTTONDOWN, &CSlider::OnMsgLButtonDown),
    afx::onMessage(WM_MOUSEMOVE, &CSlider::OnMsgMouseMove),
    afx::onMessage(WM_LBUTTONUP, &CSlider::OnMsgLButtonUp),
    afx::onMessage(WM_CAPTURECHANGED, &CSlider::OnMsgCaptureChanged),
    afx::onMessage(WM_LBUTTONDBLCLK, &CSlider::OnMsgLButtonDblClk),
    afx::onMessage(WM_MOUSEWHEEL, &CSlider::OnMsgMouseWheel),
    afx::onMessage(WM_KEYDOWN, &CSlider::OnMsgKeyDown),
    afx::onMessage(WM_MOUSELEAVE, &CSlider::OnMsgMouseLeave),
    END_MESSAGE_MAP()

        CSlider::CSlider() {
    m_bDisabledVeil = 1;
    // The keys step the slider, so a click gives it the keyboard focus (the pointer leaving it
    // hands the focus back to its owner).
    m_bTakesFocus = 1;
}

CSlider::~CSlider() = default;

BOOL CSlider::Create(int x, int y, int cx, CWnd* parent, UINT id) {
    // The slider has no window of its own yet, so the height follows the parent's DPI, or 96
    // without a parent.
    const DPI_METRICS* m = parent ? GetWndDpiContext(parent)->metrics : nullptr;
    const int height = ScaleByDpi(16, m ? m->yDpi : 96);
    return CBaseWnd::CreateEx(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                              CRect(x, y, x + cx, y + height), u"slider", parent, id);
}

void CSlider::SetRange(int min, int max, unsigned step, unsigned precision) {
    m_nMin = min;
    // Keeps at least two positions: 5 to 5 becomes 5 to 6.
    m_nMax = max < min + 1 ? min + 1 : max;
    const unsigned span = static_cast<unsigned>(max) - static_cast<unsigned>(min);
    m_nStep = static_cast<int>(std::min(span, step));
    // Overwrites any earlier default, so SetDefaultPos has to be called after SetRange. A range of
    // -100 to 100 gives 0, 10 to 50 gives 10; the product is taken in 64 bits so that large limits
    // cannot overflow it.
    m_nDefault = static_cast<int64_t>(min) * max <= 0 ? 0 : min;
    m_nPos = std::clamp(m_nPos, m_nMin, m_nMax);
    m_nPrecision = static_cast<int>(std::min(precision, 2u));
    m_dScale = std::pow(10.0, m_nPrecision);
    if (m_hWnd) {
        // The pixels per position depend on the range, so the layout has to be redone before the
        // repaint.
        RelayoutStoredSize(1);
        Redraw(1);
    }
}

void CSlider::SetDefaultPos(int pos) {
    m_nDefault = std::clamp(pos, m_nMin, m_nMax);
}

void CSlider::SetPos(int pos) {
    pos = std::clamp(pos, m_nMin, m_nMax);
    if (pos != m_nPos)
        ApplyPos(pos);
}

void CSlider::SetTrackStyle(int kind) {
    // Dropping the old picture first means that kind 0, an unknown kind or a failed allocation
    // leaves no usable image, and OnDraw then paints the plain track.
    m_trackImage.reset();
    if (kind != 0) {
        const std::vector<uint32_t> stops = SliderTrackStops(kind);
        // The picture is one row with one pixel per stop, for example 7 by 1 for kind 4; OnDraw
        // stretches it to the track.
        if (!stops.empty() &&
            m_trackImage.allocate({static_cast<int64_t>(stops.size()), 1}, XPixelFormats::BGRA8, false))
            // B, G, R, A in memory is the little-endian form of 0xAARRGGBB.
            std::memcpy(m_trackImage.image().pixelAddress(0, 0), stops.data(), stops.size() * 4);
    }
    if (m_hWnd)
        Redraw(1);
}

void CSlider::ConnectRow(IConnectedCtrl* a, IConnectedCtrl* b) {
    Connect(a, 1);
    Connect(b, 1);
    if (a)
        a->Connect(b, 1);
}

int CSlider::ValueFromX(int x) const {
    // Too narrow for the thumb to travel: no point picks another value.
    if (!(m_fPixelsPerPos > 0))
        return m_nPos;
    // Inverse of PlaceThumb, taking x as the thumb's centre. With a half width of 6, 1 pixel per
    // position and a minimum of -100, x 106 gives 100 steps and so position 0. Points beyond the
    // ends are clamped.
    const double v = (x - m_nThumbHalf) / static_cast<double>(m_fPixelsPerPos);
    return std::clamp(m_nMin + roundHalfAway(v), m_nMin, m_nMax);
}

void CSlider::PlaceThumb() {
    m_thumb.x = roundHalfAway((m_nPos - m_nMin) * static_cast<double>(m_fPixelsPerPos));
}

void CSlider::ApplyPos(int pos) {
    // Expects a position already clamped by the caller. Position and thumb are updated before the
    // linked controls hear of it, so a peer that asks back sees the new state. They get a pointer
    // to a local copy, so writing through it cannot alter m_nPos.
    m_nPos = pos;
    PlaceThumb();
    int value = m_nPos;
    NotifyConnected(CONNECTED_VALUE_CHANGED, &value);
    Redraw(1);
}

void CSlider::Notify(UINT code) {
    if (!m_hWnd)
        return;
    // Only the low 16 bits fit: -1 travels as 0xFFFF and must be read as a signed value, and 70000
    // arrives as 4464. For wider ranges the receiver needs GetPos.
    const WPARAM w = MAKEWPARAM(code, static_cast<WORD>(static_cast<uint32_t>(m_nPos) & 0xFFFF));
    ::SendMessage(::GetParent(m_hWnd), WM_HSCROLL, w, reinterpret_cast<LPARAM>(m_hWnd));
}

void CSlider::EndDrag() {
    // The flag has to be down before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that
    // handler then finds no drag and does not send a second SB_ENDSCROLL.
    m_nDragOffset = 0;
    m_bDragging = 0;
    ::ReleaseCapture();
}

BOOL CSlider::PreTranslateMessage(MSG* msg) {
    // A wheel message for the focused slider is dispatched directly and reported as handled, so
    // the base's translation does not get to see it.
    if (msg->message == WM_MOUSEWHEEL && msg->hwnd == m_hWnd && ::GetFocus() == m_hWnd) {
        DispatchMessage(msg);
        return 1;
    }
    return CD2DBaseWnd::PreTranslateMessage(msg);
}

void CSlider::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    const UINT x = m ? m->xDpi : 96, y = m ? m->yDpi : 96;
    m_nThumbHalf = ScaleByDpi(6, x);
    // The odd size gives the thumb a middle pixel: a half width of 6 makes 13. The divisor below
    // counts positions, not steps, so -100 to 100 shares the travel among 201; the 64-bit
    // difference keeps wide ranges from overflowing.
    m_nThumbSize = 2 * m_nThumbHalf + 1;
    m_nTrackHeight = ScaleByDpi(4, y);
    // No travel (not negative travel) when the slider is hardly wider than the thumb.
    m_fPixelsPerPos = static_cast<float>(std::max(cx - (ScaleByDpi(1, y) + m_nThumbSize), 0)) /
                      static_cast<float>(static_cast<int64_t>(m_nMax) - m_nMin + 1);
    m_thumb.y = (cy - m_nThumbSize) / 2;
    m_thumb.cx = m_thumb.cy = m_nThumbSize;
    // Has to come last, as the thumb's x is computed from the pixels per position set above.
    PlaceThumb();
}

void CSlider::OnMouseEnter(UINT, POINT) {
    SetPeersHot(1);
}

draw::HResult CSlider::CreateDeviceResources() {
    draw::HResult hr = CD2DBaseWnd::CreateDeviceResources();
    if (draw::failed(hr))
        return hr;
    return m_renderer.Bind(m_deviceContext);
}

void CSlider::DiscardDeviceResources() {
    m_renderer.Reset();
    CD2DBaseWnd::DiscardDeviceResources();
}

void CSlider::OnColorContextChanged(draw::ColorContext*) {
    if (!m_hWnd)
        return;
    // The profile comes from the window's own monitor record, not from the argument; without a
    // record the renderer keeps what it had.
    const DPI_CONTEXT* ctx = GetWndDpiContext(this);
    if (ctx->monitorContext)
        m_renderer.SetColorProfiles(ctx->monitorContext->colorSpace, XColorSpace());
}

void CSlider::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                     const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush)
        return;
    const float s = static_cast<float>(DpiUnit(m ? m->yDpi : 96));
    // The track is inset by half a thumb at both ends, which puts its left end beneath the thumb's
    // centre at the minimum.
    const float left = static_cast<float>(m_nThumbHalf), right = static_cast<float>(cx - m_nThumbHalf);
    const float top = static_cast<float>((cy - m_nTrackHeight) / 2);
    const draw::RectF track{left, top, right, top + m_nTrackHeight};
    // Stays false if there is no picture or any renderer step fails, and the track is then filled
    // with a plain theme colour.
    bool drawn = false;
    if (m_trackImage.isUsable() && track.width() > 0 &&
        m_renderer.SetImage(m_trackImage.image()) == draw::hr::ok &&
        draw::succeeded(m_renderer.ScaleToSize({track.width(), track.height()}))) {
        if (draw::Ref<draw::Image> out = m_renderer.GetOutput()) {
            const draw::PointF at{track.left, track.top};
            dc->drawImage(*out, &at, nullptr, draw::InterpolationMode::linear);
            drawn = true;
        }
    }
    if (!drawn) {
        m_brush->setColor((*theme)[37]);
        dc->fillRectangle(track, *m_brush);
    }
    m_brush->setColor((*theme)[32]);
    dc->fillRectangle({track.left, track.top, track.right, track.top + s}, *m_brush);

    const float radius = m_nThumbHalf + 0.5f;
    const float centreX = m_thumb.x + m_thumb.cx / 2.0f, centreY = m_thumb.y + m_thumb.cy / 2.0f;
    // The shadow uses the colour still set from the track's top line. It is drawn before the thumb
    // and shifted by s, so only a rim at the lower right stays visible.
    dc->fillEllipse({{centreX + s, centreY + s}, radius, radius}, *m_brush);
    m_brush->setColor((*theme)[40]);
    dc->fillEllipse({{centreX, centreY}, radius, radius}, *m_brush);
}

LRESULT CSlider::OnConnectedNotify(IConnectedCtrl*, UINT code, void* data) {
    if (code != CONNECTED_VALUE_CHANGED || !data)
        return 0;
    // A linked control may have a wider range: 150 is taken as 100 when this maximum is 100.
    const int value = std::clamp(*static_cast<int*>(data), m_nMin, m_nMax);
    if (value != m_nPos)
        ApplyPos(value); // the echo to the sender is held back: this control is busy being notified
    return 0;
}

void CSlider::SetConnectedHot(BOOL hot) {
    if (hot == m_connectedHot)
        return;
    m_connectedHot = hot;
    Redraw(1);
}

// ---- input ----

LRESULT CSlider::OnMsgLButtonDown(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    if (m_bDragging)
        return r;
    m_bDragging = 1;
    ::SetCapture(m_hWnd);
    const CPoint p(lParam);
    const bool onThumb =
        p.x >= m_thumb.x && p.x < m_thumb.x + m_thumb.cx && p.y >= m_thumb.y && p.y < m_thumb.y + m_thumb.cy;
    if (!onThumb) {
        if (ValueFromX(p.x) != m_nPos) {
            // This first message still carries the old position; the one at the end of the handler
            // carries the new one.
            Notify(SB_THUMBTRACK);
            // The parent may have changed the range while it handled the notification.
            const int value = ValueFromX(p.x);
            if (value != m_nPos)
                ApplyPos(value);
        }
    } else {
        // Keeps the distance between grab point and thumb centre, so the thumb does not jump. With
        // the thumb at x 100, half width 6 and a press at 103 the offset is 3; a move to 113 is
        // then evaluated as 116, which is 10 pixels of travel.
        m_nDragOffset = m_thumb.x + m_nThumbHalf - p.x;
    }
    Notify(SB_THUMBTRACK);
    return r;
}

LRESULT CSlider::OnMsgMouseMove(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseMove(wParam, lParam);
    if (m_bDragging) {
        const int value = ValueFromX(CPoint(lParam).x + m_nDragOffset);
        if (value != m_nPos) {
            ApplyPos(value);
            Notify(SB_THUMBTRACK);
        }
    }
    return r;
}

LRESULT CSlider::OnMsgLButtonUp(WPARAM, LPARAM) {
    const LRESULT r = Default();
    if (m_bDragging)
        EndDrag();
    // Sent for every button release, even without a drag, so a double-click is followed by a
    // second SB_ENDSCROLL.
    Notify(SB_ENDSCROLL);
    return r;
}

LRESULT CSlider::OnMsgCaptureChanged(WPARAM, LPARAM) {
    const LRESULT r = Default();
    if (m_bDragging) {
        EndDrag();
        Notify(SB_ENDSCROLL);
    }
    return r;
}

LRESULT CSlider::OnMsgLButtonDblClk(WPARAM, LPARAM) {
    const LRESULT r = Default();
    // The parent hears the position from before the reset first, then the restored one.
    Notify(SB_THUMBTRACK);
    const int value = std::clamp(m_nDefault, m_nMin, m_nMax);
    if (value != m_nPos)
        ApplyPos(value);
    Notify(SB_THUMBTRACK);
    Notify(SB_ENDSCROLL);
    return r;
}

LRESULT CSlider::OnMsgMouseWheel(WPARAM wParam, LPARAM) {
    const short delta = static_cast<short>(HIWORD(wParam));
    const int64_t old = m_nPos;
    // One message moves one step whatever the size of its delta. The sum is made in 64 bits, so it
    // cannot overflow before the clamp.
    int64_t value = delta < 1 ? old - m_nStep : old + m_nStep;
    // With a step of 10, position 5 goes down to 0 rather than -5, and the next notch reaches -10;
    // from 0 the product is 0 and the step is free.
    if (old * value < 0) // a step never jumps across zero
        value = 0;
    value = std::clamp<int64_t>(value, m_nMin, m_nMax);
    if (value != m_nPos)
        ApplyPos(static_cast<int>(value));
    // Reported even when the position is already at its limit. No default processing follows, so
    // the wheel message is not passed on to the parent.
    Notify(SB_THUMBTRACK);
    return 0;
}

LRESULT CSlider::OnMsgKeyDown(WPARAM wParam, LPARAM) {
    const LRESULT r = Default();
    // Arrow keys move by one position, not by m_nStep. The 64-bit value may pass the limits of int
    // for a moment until it is clamped.
    int64_t value = m_nPos;
    switch (wParam) {
    case VK_LEFT:
    case VK_DOWN:
        --value;
        break;
    case VK_UP:
    case VK_RIGHT:
        ++value;
        break;
    default:
        return r;
    }
    value = std::clamp<int64_t>(value, m_nMin, m_nMax);
    if (value != m_nPos)
        ApplyPos(static_cast<int>(value));
    Notify(SB_THUMBTRACK);
    return r;
}

LRESULT CSlider::OnMsgMouseLeave(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseLeave(wParam, lParam);
    SetPeersHot(0);
    CWnd* parent = GetParent();
    // The focus is handed back only while the slider's top-level window is the active one, so a
    // pointer leaving an inactive window does not move the focus. If the parent has no CBaseWnd
    // object, the cast gives null and nothing happens.
    if (CWnd* top = GetTopLevelWindow(parent); top && top->m_hWnd == ::GetActiveWindow())
        if (auto* base =
                dynamic_cast<CBaseWnd*>(CWnd::FromHandlePermanent(parent ? parent->m_hWnd : nullptr)))
            base->FocusOwner();
    return r;
}

} // namespace PECTRL
