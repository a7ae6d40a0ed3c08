// The colour strip selector.
#include "controls/selectors/ColorSelCtrl.h"

#include <cmath>

#include "controls/images/ProgramCursors.h"
#include "controls/paint/DrawHelpers.h"
#include "render/RenderContext.h"

namespace PECTRL {

// A left press inside the image area sends WMP_COLOR_DRAG_BEGIN and calls OnPress, which may set
// m_nDragMode. While that mode is non-zero the window holds the capture and each move goes through
// OnDrag; button up or a capture loss to another window ends the drag in EndDrag. The mode also
// tells ApplyCursor whether the pointer must be inside the image area.
BEGIN_MESSAGE_MAP(CColorSelCtrl, CD2DBaseWnd)
afx::onMessage(WM_SETCURSOR, &CColorSelCtrl::OnMsgSetCursor),
    afx::onMessage(WM_LBUTTONDOWN, &CColorSelCtrl::OnMsgLButtonDownSel),
    afx::onMessage(WM_MOUSEMOVE, &CColorSelCtrl::OnMsgMouseMoveSel),
    afx::onMessage(WM_LBUTTONUP, &CColorSelCtrl::OnMsgLButtonUp),
    afx::onMessage(WM_CAPTURECHANGED, &CColorSelCtrl::OnMsgCaptureChanged),
    END_MESSAGE_MAP()

        CColorSelCtrl::CColorSelCtrl()
    : CD2DBaseWnd(0), m_hOpenHand(LoadProgramCursor(IDC_HAND_OPEN)),
      m_hClosedHand(LoadProgramCursor(IDC_HAND_CLOSED)), m_colorContext(draw::ColorContext::srgb()) {
    m_bDisabledVeil = 1;
}

CColorSelCtrl::~CColorSelCtrl() {
    // The window goes first, so no message can still draw with the renderer or show one of the
    // cursors released below. Derived parts are already destroyed here, so virtual calls made
    // during DestroyWindow reach this class's versions of the hooks.
    if (m_hWnd)
        DestroyWindow();
    m_stripRenderer.Reset();
    if (m_hOpenHand)
        ::DestroyCursor(m_hOpenHand);
    if (m_hClosedHand)
        ::DestroyCursor(m_hClosedHand);
}

BOOL CColorSelCtrl::Create(const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, rect,
                    u"SkinColorCtrl", parent, id);
}

void CColorSelCtrl::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    DRAW_HELPER_CONTEXT window;
    window.xDpi = m ? m->xDpi : 96;
    window.yDpi = m ? m->yDpi : 96;
    RECT widths;
    GetDpiLineWidths(window, &widths);
    m_nImageX = widths.left;
    m_nImageY = widths.top;
    // One line width is left free before the image area and two after it: with cx 200 and a line
    // width of 1 the area starts at 1, is 197 wide and ends before 198. A tiny window gives zero
    // or a negative size, which OnDraw and InImageArea both cope with.
    m_nImageWidth = cx - 3 * widths.left;
    m_nImageHeight = cy - 3 * widths.top;
    UpdateMapping();
}

draw::HResult CColorSelCtrl::CreateDeviceResources() {
    // The base runs first because the renderer binds to m_deviceContext. DiscardDeviceResources
    // goes the other way round and resets the renderer before the base lets go.
    const draw::HResult hr = CD2DBaseWnd::CreateDeviceResources();
    if (draw::failed(hr))
        return hr;
    const draw::HResult bound = m_stripRenderer.Bind(m_deviceContext);
    return draw::failed(bound) ? bound : draw::hr::ok;
}

void CColorSelCtrl::DiscardDeviceResources() {
    m_stripRenderer.Reset();
    CD2DBaseWnd::DiscardDeviceResources();
}

void CColorSelCtrl::OnColorContextChanged(draw::ColorContext* context) {
    // Monitor records, and so their colour contexts, live as long as the program.
    m_stripRenderer.SetColorContexts(draw::Ref<draw::ColorContext>(draw::Ref<draw::ColorContext>(), context),
                                     m_colorContext);
}

void CColorSelCtrl::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                           const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    if (m_nImageWidth < 1 || m_nImageHeight < 1)
        return;
    // Painting order matters: the strip lies at the bottom, the frame lines cover its border and
    // the handles come last, on top of both.
    DrawStrip(dc);
    DRAW_HELPER_CONTEXT window;
    window.xDpi = m->xDpi;
    window.yDpi = m->yDpi;
    window.theme = theme;
    draw::RectF inner;
    DrawFrameLines(&inner, window, dc, {0, 0, static_cast<float>(cx), static_cast<float>(cy)}, 1);
    // The index starts at -1 until SetMarkerContrast is called; the clamp turns that into slot 0
    // and keeps the theme lookup in range.
    const int slot = static_cast<int>(std::clamp<int64_t>(m_nMarkerColorIndex, 0, kThemeSlotCount - 1));
    draw::Ref<draw::SolidColorBrush> brush;
    CreateSolidBrushOrThrow(brush, dc, (*theme)[slot]);
    // The handle scale is a whole number: 120 DPI gives 1, 144 DPI gives 1.5 and is rounded to 2.
    const float scale = m->xDpi == 96 ? 1.0f : static_cast<float>(std::lround(m->xDpi / 96.0));
    DrawOverlay(dc, brush.get(), scale, theme);
}

void CColorSelCtrl::DrawStrip(draw::DeviceContext*) {}
void CColorSelCtrl::DrawOverlay(draw::DeviceContext*, draw::SolidColorBrush*, float, const THEME_COLORS*) {}
void CColorSelCtrl::UpdateMapping() {}
HCURSOR CColorSelCtrl::GetCursorForPoint() {
    return nullptr;
}
// With this default the drag mode stays 0, so a press is reported to the parent but the mouse is
// not captured.
void CColorSelCtrl::OnPress() {}
BOOL CColorSelCtrl::OnDrag(int, int) {
    return 0;
}

void CColorSelCtrl::SetMarkerContrast(double lightness) {
    // Only stores the slot; OnDraw reads it, so the new colour shows with the next repaint.
    m_nMarkerColorIndex = lightness <= 85 ? 1 : 0;
}

BOOL CColorSelCtrl::InImageArea(POINT p) const {
    // The right and bottom edges are exclusive, so an area of zero or negative size contains no
    // point.
    return p.x >= m_nImageX && p.y >= m_nImageY && p.x < m_nImageX + m_nImageWidth &&
           p.y < m_nImageY + m_nImageHeight;
}

BOOL CColorSelCtrl::ApplyCursor(BOOL testArea) {
    if (testArea && !InImageArea(m_lastMousePoint))
        return 0;
    HCURSOR cursor = GetCursorForPoint();
    if (!cursor)
        return 0;
    ::SetCursor(cursor);
    return 1;
}

LRESULT CColorSelCtrl::OnMsgSetCursor(WPARAM, LPARAM) {
    // Returning 1 keeps the default processing from replacing the cursor just set. During a drag
    // the area test is off, so the hand stays when the pointer leaves the strip.
    if (ApplyCursor(m_nDragMode == 0))
        return 1;
    return Default();
}

LRESULT CColorSelCtrl::OnMsgLButtonDownSel(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    const CPoint point(lParam);
    if (!InImageArea(point))
        return r;
    // Sent before OnPress has chosen a mode, so the parent can still read the state from before
    // the press. It does not promise a drag: WMP_COLOR_DRAG_END follows only if the mode becomes
    // non-zero.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WMP_COLOR_DRAG_BEGIN, 0, reinterpret_cast<LPARAM>(this));
    m_nPressX = point.x;
    m_nPressY = point.y;
    OnPress();
    m_lastMousePoint = point;
    ApplyCursor(m_nDragMode == 0);
    if (m_nDragMode != 0)
        ::SetCapture(m_hWnd);
    return r;
}

LRESULT CColorSelCtrl::OnMsgMouseMoveSel(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseMove(wParam, lParam);
    if (m_nDragMode != 0) {
        const CPoint point(lParam);
        // The distances count from the press point, not from the previous move: a press at x 40
        // followed by moves to 45 and 43 passes 5, then 3. An override therefore has to work from
        // the value held at the press. Returning 0 skips the remapping, the repaint and the
        // message.
        if (OnDrag(point.x - m_nPressX, point.y - m_nPressY)) {
            UpdateMapping();
            Redraw(1);
            if (CWnd* parent = GetParent())
                parent->SendMessage(WMP_COLOR_DRAG_CHANGE, 0, reinterpret_cast<LPARAM>(this));
        }
    }
    ApplyCursor(m_nDragMode == 0);
    return r;
}

void CColorSelCtrl::EndDrag() {
    // The mode must be cleared before the release: ReleaseCapture sends WM_CAPTURECHANGED at once,
    // and with the mode still set that handler would end the drag a second time and send a second
    // WMP_COLOR_DRAG_END. The capture is released only if this window still owns it.
    m_nDragMode = 0;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    if (CWnd* parent = GetParent())
        parent->SendMessage(WMP_COLOR_DRAG_END, 0, reinterpret_cast<LPARAM>(this));
}

LRESULT CColorSelCtrl::OnMsgLButtonUp(WPARAM, LPARAM) {
    const LRESULT r = Default();
    if (m_nDragMode != 0)
        EndDrag();
    return r;
}

LRESULT CColorSelCtrl::OnMsgCaptureChanged(WPARAM, LPARAM lParam) {
    const LRESULT r = Default();
    // Only a loss to another window ends the drag (our own release is followed by the end above).
    if (m_nDragMode != 0 && reinterpret_cast<HWND>(lParam) != m_hWnd)
        EndDrag();
    return r;
}

} // namespace PECTRL
