// The navigator tool and the navigator rectangle tool.
#include "display/tools/NavigatorTools.h"

#include <cmath>

#include "display/imagewnd/ImageWnd.h"
#include "display/tools/ProgramCursors.h"

namespace PECTRL::IMGWND_TOOL {

namespace {

// Distance of one wheel event or arrow key press, in the units of the view origin.
constexpr int kScrollStep = 20;

float dpiUnit(CImageWnd* w) {
    const DPI_METRICS* m = w && w->m_hWnd ? w->GetDpiContext()->metrics : nullptr;
    const int dpi = m ? static_cast<int>(m->xDpi) : 96;
    // The unit is a whole number so that frame lines stay on whole pixels: 120 dpi gives 1.25 and
    // so 1, 144 dpi gives 1.5 and so 2.
    return dpi == 96 ? 1.0f : static_cast<float>(std::lround(dpi / 96.0));
}

} // namespace

// ---- the navigator ----

CNavigator::CNavigator() {
    m_name = "navigator";
    m_eventMask = 0x1C454;
}

BOOL CNavigator::Locked() const {
    return m_pOwner && m_pOwner->IsViewLocked();
}

void CNavigator::OnZoomChanged() {
    // The cursor depends on the zoom mode, which can change while the mouse rests, so it is
    // refreshed here if the pointer is over the window.
    if (m_pOwner && m_pOwner->IsHover())
        m_pOwner->RefreshCursor();
}

BOOL CNavigator::OnSetCursor(POINT point) {
    if (Locked() || !m_pOwner)
        return 0;
    if (m_pOwner->GetZoomMode() != ZOOM_FIT) {
        // The closed hand needs this tool's own drag; while another tool drags, the open hand
        // stays.
        const bool dragging = m_pOwner->IsLeftDragging() && m_pOwner->GetDragTool() == this;
        m_pOwner->m_hToolCursor =
            LoadProgramCursor(dragging ? IDC_PROGRAM_CLOSED_HAND : IDC_PROGRAM_OPEN_HAND);
        return 1;
    }
    // In fit mode the image may leave margins, and there the tool sets no cursor.
    const RECT r = m_pOwner->GetImageRect();
    if (!::PtInRect(&r, point))
        return 0;
    m_pOwner->m_hToolCursor = LoadProgramCursor(IDC_PROGRAM_ZOOM_IN);
    return 1;
}

BOOL CNavigator::OnLClick(UINT flags, POINT point) {
    if (Locked() || !m_pOwner)
        return 0;
    CImageWnd* w = m_pOwner;
    const int mode = w->GetZoomMode();
    // With Ctrl in ZOOM_ONE already, or Shift in ZOOM_STEP already, the click falls through and
    // toggles like a plain one.
    if ((flags & MK_CONTROL) && mode != ZOOM_ONE) {
        w->SetZoom(ZOOM_ONE, nullptr, &point);
        return 1;
    }
    if ((flags & MK_SHIFT) && mode != ZOOM_STEP) {
        const int index = w->GetZoomIndex();
        w->SetZoom(ZOOM_STEP, &index, &point);
        return 1;
    }
    // All of these are read before any SetZoom call, because the choice below depends on the state
    // before the click.
    const double fit = w->GetZoomScale(ZOOM_FIT), fill = w->GetZoomScale(ZOOM_FILL);
    const int prev = w->GetPrevZoomMode(), index = w->GetZoomIndex();
    const auto zoomIn = [&] {
        if (w->GetScale() < 1.0) {
            w->SetZoom(ZOOM_ONE, nullptr, &point);
        } else {
            const int two = 7;
            w->SetZoom(ZOOM_STEP, &two, &point);
        }
    };
    if (mode == ZOOM_FIT) {
        const RECT r = w->GetImageRect();
        if (!::PtInRect(&r, point))
            return 1;
        // The earlier step is restored only if it enlarges. With a fit scale of 0.5 and a step of
        // 0.25 it is passed over, and zoomIn goes to ZOOM_ONE instead.
        if (prev == ZOOM_STEP && ZoomStepScale(index) > fit)
            w->SetZoom(ZOOM_STEP, &index, &point);
        else
            zoomIn();
    } else if (mode == ZOOM_FILL) {
        if (prev == ZOOM_STEP && ZoomStepScale(index) > fill)
            w->SetZoom(ZOOM_STEP, &index, &point);
        else
            zoomIn();
    } else {
        // From any other mode a click goes back out, to fill if that was the previous mode and to
        // fit otherwise.
        w->SetZoom(prev == ZOOM_FILL ? ZOOM_FILL : ZOOM_FIT, nullptr, &point);
    }
    return 1;
}

BOOL CNavigator::OnMouseWheel(UINT flags, short delta, POINT point) {
    if (Locked() || !m_pOwner)
        return 0;
    if (flags & MK_CONTROL) {
        // The wheel point arrives in screen coordinates, while the zoom needs a client point to
        // zoom around.
        POINT client = point;
        m_pOwner->ScreenToClient(&client);
        m_pOwner->ZoomStep(delta > 0, &client);
        return 1;
    }
    // Only the sign of delta counts, so a delta of 240 scrolls as far as one of 120. Turning the
    // wheel forward moves the view origin up, or left with Shift.
    const int step = delta > 0 ? -kScrollStep : kScrollStep;
    const POINT s = m_pOwner->GetScroll();
    if (flags & MK_SHIFT)
        m_pOwner->SetViewOrigin(s.x + step, s.y);
    else
        m_pOwner->SetViewOrigin(s.x, s.y + step);
    return 1;
}

BOOL CNavigator::OnKeyDown(UINT key, UINT, UINT) {
    if (Locked() || !m_pOwner)
        return 0;
    const int step = IsKeyHeld(VK_CONTROL) ? 1 : kScrollStep;
    const POINT s = m_pOwner->GetScroll();
    switch (key) {
    case VK_LEFT:
        m_pOwner->SetViewOrigin(s.x - step, s.y);
        return 1;
    case VK_UP:
        m_pOwner->SetViewOrigin(s.x, s.y - step);
        return 1;
    case VK_RIGHT:
        m_pOwner->SetViewOrigin(s.x + step, s.y);
        return 1;
    case VK_DOWN:
        m_pOwner->SetViewOrigin(s.x, s.y + step);
        return 1;
    case VK_ADD:
    case VK_OEM_PLUS:
        // The zoom keys act and still return 0, unlike the arrow keys, which return 1.
        m_pOwner->ZoomStep(1);
        return 0;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
        m_pOwner->ZoomStep(0);
        return 0;
    default:
        return 0;
    }
}

BOOL CNavigator::BeginDrag(POINT pressPoint) {
    if (!m_pOwner)
        return 0;
    const SIZE visible = m_pOwner->GetVisibleSize(), scaled = m_pOwner->GetScaledSize();
    // A drag is refused only if the scaled image fits both ways: in an 800 x 600 view an image of
    // 1000 x 500 can still be dragged.
    if (visible.cx >= scaled.cx && visible.cy >= scaled.cy)
        return 0;
    m_dragOrigin = m_pOwner->GetScroll();
    m_pressPoint = pressPoint;
    return 1;
}

BOOL CNavigator::OnLDragBegin(UINT, POINT pressPoint) {
    return BeginDrag(pressPoint);
}

BOOL CNavigator::OnRDragBegin(UINT, POINT pressPoint) {
    if (Locked())
        return 0;
    return BeginDrag(pressPoint);
}

void CNavigator::OnLDragMove(UINT, POINT point) {
    if (!m_pOwner || m_pOwner->GetZoomMode() == ZOOM_FIT)
        return;
    // The origin is worked out from the press, not from the last move, so errors cannot add up.
    // With an origin of 100, a press at 300 and the pointer at 250, the new origin is 150 and the
    // image follows the pointer left.
    m_pOwner->SetViewOrigin(m_dragOrigin.x + (m_pressPoint.x - point.x),
                            m_dragOrigin.y + (m_pressPoint.y - point.y));
}

// ---- the navigator rectangle ----

CNaviRectTool::CNaviRectTool() {
    m_name = "navirect_tool";
    m_eventMask = 0x407D;
}

void CNaviRectTool::SetViewRect(float x, float y, float width, float height) {
    m_view[0] = x;
    m_view[1] = y;
    m_view[2] = width;
    m_view[3] = height;
    // Without an image the fractions are kept, and the frame is worked out at the next zoom or
    // view change that finds one.
    UpdateFrame();
}

void CNaviRectTool::UpdateFrame() {
    if (!m_pOwner || !m_pOwner->HasImage())
        return;
    const float s = dpiUnit(m_pOwner);
    const RECT r = m_pOwner->GetImageRect();
    const double X = r.left, Y = r.top, W = r.right - r.left, H = r.bottom - r.top;
    const double L = X + std::lround(m_view[0] * W), T = Y + std::lround(m_view[1] * H);
    // The size is rounded apart from the position, so the frame does not change size by a pixel as
    // it moves. For an image 200 wide at 0, x 0.25 and width 0.5 give L 50 and R 150.
    const double R = L + std::lround(m_view[2] * W), B = T + std::lround(m_view[3] * H);
    m_stroke = s;
    // Strokes are centred on their rectangle. With s 1 and L 50 the inner line lies at 49.5 and
    // covers 49 to 50, the outer one covers 48 to 49: the two touch, and neither hides the framed
    // part.
    m_inner = {static_cast<float>(L - s / 2), static_cast<float>(T - s / 2), static_cast<float>(R + s / 2),
               static_cast<float>(B + s / 2)};
    m_outer = {m_inner.left - s, m_inner.top - s, m_inner.right + s, m_inner.bottom + s};
    m_pOwner->Redraw(0);
}

void CNaviRectTool::OnDraw(draw::DeviceContext* dc, int, int, const RECT*, DPI_METRICS*,
                           const THEME_COLORS* theme) {
    draw::SolidColorBrush* brush = m_pOwner ? m_pOwner->GetBrush() : nullptr;
    if (!brush)
        return;
    // The window's brush serves both lines, so its colour is set before each.
    brush->setColor((*theme)[1]);
    dc->drawRectangle(m_inner, *brush, m_stroke);
    brush->setColor((*theme)[0]);
    dc->drawRectangle(m_outer, *brush, m_stroke);
}

BOOL CNaviRectTool::OnSetCursor(POINT) {
    if (m_pOwner)
        m_pOwner->m_hToolCursor = LoadProgramCursor(IDC_PROGRAM_CROSSHAIR);
    return 1;
}

BOOL CNaviRectTool::OnLButtonDown(UINT, POINT point) {
    if (!m_pOwner || !m_pOwner->HasImage())
        return 0;
    // When the whole image is visible there is nothing to move, so the press is answered without a
    // notification.
    if (m_view[2] >= 1 && m_view[3] >= 1)
        return 1;
    float ix, iy;
    m_pOwner->ClientToImage(static_cast<float>(point.x), static_cast<float>(point.y), &ix, &iy);
    m_point[0] = ix / static_cast<float>(m_pOwner->GetImageWidth());
    m_point[1] = iy / static_cast<float>(m_pOwner->GetImageHeight());
    // The receiver gets a pointer to two fractions of the image: a click at 1000 in an image 4000
    // wide sends 0.25. Drag moves come through here too and overwrite the same array.
    Notify(102, reinterpret_cast<LPARAM>(m_point));
    return 1;
}

BOOL CNaviRectTool::OnLDragBegin(UINT, POINT) {
    // This is the opposite of the test in OnLButtonDown: a drag starts only if the view leaves out
    // part of the image in at least one direction.
    return m_view[2] < 1 || m_view[3] < 1;
}

} // namespace PECTRL::IMGWND_TOOL
