// The image window's input: buttons, clicks and double clicks, drags with the mouse capture, the
// wheel, mouse enter and leave, the cursor, keys (Space shows the before image while held), loss of
// capture and focus, resizing, edge autoscroll (timer 100), the deferred re-render (timer 101) and
// clicks on tags. Every handler lets the window base do its own processing first.
#include <algorithm>

#include "controls/window/ConnectedCtrl.h"
#include "display/imagewnd/ImageWnd.h"
#include "display/imagewnd/ImageWndDispatch.h"

namespace PECTRL {

namespace {

// The signed macros matter: while the mouse is captured, points left of or above the client area
// are negative, and a plain LOWORD would turn -5 into 65531.
POINT pointOf(LPARAM lParam) {
    return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

bool samePoint(POINT a, POINT b) {
    return a.x == b.x && a.y == b.y;
}

} // namespace

void CImageWnd::NotifyParentPoint(UINT code, POINT p) {
    if (!GetParent())
        return;
    NMIMGWND_POINT nm{};
    nm.x = p.x;
    nm.y = p.y;
    SendNotifyToParent(this, code, &nm.hdr);
}

// Each branch checks the current state first, so asking twice for the same state does nothing.
// Turning the before image on drops a pending re-render, because turning it off ends in a Rerender
// of its own.
void CImageWnd::ShowBefore(BOOL on) {
    if (!m_pDisplay || !m_pSource)
        return;
    if (on && !m_bShowBefore) {
        ::KillTimer(m_hWnd, kRerenderTimer);
        m_bShowBefore = 1;
        NotifyNavigators(7);
        Redraw(1);
    } else if (!on && m_bShowBefore) {
        // Both flags go down before the navigators are told and the render starts, so code reached
        // from there sees the window already out of the before state.
        m_bShowBefore = 0;
        m_bSpaceFlag = 0;
        NotifyNavigators(8);
        Rerender();
    }
}

void CImageWnd::OnMouseEnter(UINT flags, POINT point) {
    if (!m_pDisplay)
        return;
    ForEachTool(IWT_EVENT_MOUSE_ENTER, [&](IImageWndTool* t) { t->OnMouseEnter(flags, point); });
    Redraw(1);
}

// Asks the tools for a cursor at the present mouse position and returns 1 if one was set. A 0
// leaves the cursor on screen untouched, and the caller chooses the fallback.
BOOL CImageWnd::RefreshCursor() {
    if (!m_hWnd)
        return 0;
    // The position comes from the system, not from a message, so key handlers, whose messages
    // carry no point, can call this too.
    POINT p;
    ::GetCursorPos(&p);
    ScreenToClient(&p);
    // Cleared first because the answer is read from this field and not from what OnSetCursor
    // returns; a handle left from an earlier round would otherwise pass for a new choice.
    m_hToolCursor = nullptr;
    UntilHandled(IWT_EVENT_SET_CURSOR, [&](IImageWndTool* t) { return t->OnSetCursor(p); });
    if (m_hToolCursor) {
        ::SetCursor(m_hToolCursor);
        return 1;
    }
    return 0;
}

LRESULT CImageWnd::OnMsgSetCursor(WPARAM wParam, LPARAM lParam) {
    // The high word of lParam is the mouse message that caused the request. Returning 1 ends the
    // processing, so the class cursor does not replace the one in use.
    if (HIWORD(static_cast<uintptr_t>(lParam)) == WM_MOUSEMOVE)
        return 1; // the move handler sets the cursor
    if (RefreshCursor())
        return 1;
    (void)wParam;
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    return 1;
}

// A press on a clickable, enabled tag belongs to the window: it returns before m_bLeftDown is set,
// so the tools do not hear the press and the moves after it start no drag from it.
LRESULT CImageWnd::OnMsgLButtonDownImg(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    const POINT p = pointOf(lParam);
    const UINT flags = static_cast<UINT>(wParam);
    if (m_bShowTags) {
        // The left row is searched before the right one and the first hit wins. A tag whose id is
        // -1 is passed over, and the press goes on to the tools.
        for (auto* row : {&m_leftTags, &m_rightTags})
            for (auto& tag : *row)
                if (tag->clickable && tag->enabled && tag->id != -1 && ::PtInRect(&tag->textRect, p)) {
                    NMIMGWND_TAG nm{};
                    nm.id = tag->id;
                    if (GetParent())
                        SendNotifyToParent(this, NC_IMAGE_TAG_CLICKED, &nm.hdr);
                    return r;
                }
    }
    m_bLeftDown = 1;
    m_bDblClkSeen = 0;
    // The move handler compares against this point to tell a drag from a still press, and the
    // release handler to tell a click.
    m_pressPoint = p;
    UntilHandled(IWT_EVENT_LBUTTON, [&](IImageWndTool* t) { return t->OnLButtonDown(flags, p); });
    return r;
}

// Ends either a drag or a click, then reports the plain button-up to the tools, so a tool hears
// OnLDragEnd or OnLClick before OnLButtonUp.
LRESULT CImageWnd::OnMsgLButtonUp(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = Default();
    const POINT p = pointOf(lParam);
    const UINT flags = static_cast<UINT>(wParam);
    m_bLeftDown = 0;
    if (m_bLeftDrag) {
        // Must be cleared before ReleaseCapture, which sends the capture message at once:
        // CaptureLostSteps would still find a drag running and end it a second time.
        m_bLeftDrag = 0;
        // The tool may set this to 0 to keep the capture. It stays 1 when no tool took the drag.
        BOOL release = 1;
        if (IImageWndTool* tool = m_pDragTool)
            tool->OnLDragEnd(flags, p, &release);
        // Giving up the capture leads to CaptureLostSteps, which switches the before image off.
        // While Space holds that image up, the capture therefore stays.
        if (release && !(m_bShowBefore && m_bSpaceFlag))
            ::ReleaseCapture();
    } else if (samePoint(p, m_pressPoint) && !m_bDblClkSeen) {
        UntilHandled(IWT_EVENT_LCLICK, [&](IImageWndTool* t) { return t->OnLClick(flags, p); });
        NotifyParentPoint(NC_IMAGE_LBUTTONUP, p);
    }
    UntilHandled(IWT_EVENT_LBUTTON, [&](IImageWndTool* t) { return t->OnLButtonUp(flags, p); });
    RefreshCursor();
    m_bDblClkSeen = 0;
    return r;
}

LRESULT CImageWnd::OnMsgLButtonDblClk(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = Default();
    // Windows sends down, up, double click, up. The last up lands on the press point and would
    // count as a second click without this flag. m_bLeftDown is not set here, so moving during the
    // second press starts no drag.
    m_bDblClkSeen = 1;
    const POINT p = pointOf(lParam);
    FirstTool(IWT_EVENT_LDBLCLK,
              [&](IImageWndTool* t) { return t->OnLButtonDblClk(static_cast<UINT>(wParam), p); });
    return r;
}

LRESULT CImageWnd::OnMsgRButtonDown(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = Default();
    m_bRightDown = 1;
    // Both buttons share this field, so the latest press decides the point.
    m_pressPoint = pointOf(lParam);
    const POINT p = m_pressPoint;
    FirstTool(IWT_EVENT_RBUTTON,
              [&](IImageWndTool* t) { return t->OnRButtonDown(static_cast<UINT>(wParam), p); });
    return r;
}

LRESULT CImageWnd::OnMsgRButtonUp(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = Default();
    const POINT p = pointOf(lParam);
    const UINT flags = static_cast<UINT>(wParam);
    m_bRightDown = 0;
    if (m_bRightDrag) {
        m_bRightDrag = 0;
        BOOL release = 1;
        if (IImageWndTool* tool = m_pDragTool)
            tool->OnRDragEnd(flags, p, &release);
        if (release && !(m_bShowBefore && m_bSpaceFlag))
            ::ReleaseCapture();
    } else if (samePoint(p, m_pressPoint)) {
        FirstTool(IWT_EVENT_RCLICK, [&](IImageWndTool* t) { return t->OnRClick(flags, p); });
        NotifyParentPoint(NC_IMAGE_RBUTTONUP, p);
    }
    FirstTool(IWT_EVENT_RBUTTON, [&](IImageWndTool* t) { return t->OnRButtonUp(flags, p); });
    RefreshCursor();
    return r;
}

// The order counts: the view scrolls first, so a drag's tool gets its move with the view already
// updated, and the cursor is settled last, after the tools have reacted to the new position.
LRESULT CImageWnd::OnMsgMouseMoveImg(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseMove(wParam, lParam);
    const POINT p = pointOf(lParam);
    const UINT flags = static_cast<UINT>(wParam);
    // 1. Edge autoscroll, for the first tool that asks for it.
    IImageWndTool* scroller = nullptr;
    if (m_pDisplay)
        for (IImageWndTool* t : m_tools)
            if (t->m_bAutoScroll) {
                scroller = t;
                break;
            }
    if (scroller) {
        // Stopped and armed again on each move: a moving mouse scrolls through this handler, a
        // resting one outside the window through the timer.
        m_autoStep = {0, 0};
        ::KillTimer(m_hWnd, kAutoScrollTimer);
        const SIZE c = ClientSize();
        // Signed distance outside the client area on one axis, limited to 80. With a size of 800,
        // -5 gives -5, -200 gives -80, 800 gives 1, 900 gives 80, and anything from 0 to 799 gives
        // 0.
        const auto axis = [](LONG v, LONG size) -> int {
            if (v < 0)
                return std::max<int>(v, -80);
            if (v >= size)
                return std::min<int>(v - size, 79) + 1;
            return 0;
        };
        const int sx = axis(p.x, c.cx), sy = axis(p.y, c.cy);
        // Half the distance, rounded towards zero, so at most 40 per step. One pixel outside gives
        // 0, which is why the test below wants more than 1; the timer then stops itself at its
        // first tick.
        m_autoStep = {sx / 2, sy / 2};
        const bool inside = p.x >= 0 && p.x < c.cx && p.y >= 0 && p.y < c.cy;
        if (!inside) {
            if (!m_bZoomGuard && m_nZoomMode != ZOOM_FIT && (sx < -1 || sx > 1 || sy < -1 || sy > 1)) {
                m_scroll.x += m_autoStep.x;
                m_scroll.y += m_autoStep.y;
                UpdateView();
                Redraw(1);
            }
            ::SetTimer(m_hWnd, kAutoScrollTimer, 33);
        }
    } else {
        // A timer still running from an earlier scroll finds the zero step and kills itself in
        // OnMsgTimer.
        m_autoStep = {0, 0};
    }
    // 2. and 3. Drags start.
    if (m_bLeftDown && !m_bLeftDrag && !samePoint(p, m_pressPoint)) {
        // Set even if no tool accepts the drag, so a release back at the press point is no longer
        // taken for a click.
        m_bLeftDrag = 1;
        ::SetCapture(m_hWnd);
        m_pDragTool = nullptr;
        const POINT press = m_pressPoint;
        // The tool starts from the press point, not from the current one; the current point
        // follows in the same message through OnLDragMove.
        UntilHandled(IWT_EVENT_LDRAG, [&](IImageWndTool* t) {
            if (!t->OnLDragBegin(flags, press))
                return 0;
            m_pDragTool = t;
            return 1;
        });
    }
    // No distance is asked for here: the first move message with the right button down begins the
    // drag.
    if (m_bRightDown && !m_bRightDrag) {
        m_bRightDrag = 1;
        ::SetCapture(m_hWnd);
        m_pDragTool = nullptr;
        const POINT press = m_pressPoint;
        IImageWndTool* first = nullptr;
        if (FirstTool(
                IWT_EVENT_RDRAG, [&](IImageWndTool* t) { return t->OnRDragBegin(flags, press); }, &first))
            m_pDragTool = first;
    }
    // 4. The drag's tool follows the mouse.
    if (m_pDragTool) {
        // m_pDragTool is not cleared when a drag ends, so the flags decide whether one is running.
        // With both set, only the left drag gets the moves.
        if (m_bLeftDrag)
            m_pDragTool->OnLDragMove(flags, p);
        else if (m_bRightDrag)
            m_pDragTool->OnRDragMove(flags, p);
    }
    ForEachTool(IWT_EVENT_MOUSE_MOVE, [&](IImageWndTool* t) { t->OnMouseMove(flags, p); });
    NotifyParentPoint(NC_IMAGE_MOUSEMOVE, p);
    // 7. The cursor.
    m_hToolCursor = nullptr;
    UntilHandled(IWT_EVENT_SET_CURSOR, [&](IImageWndTool* t) { return t->OnSetCursor(p); });
    bool overTag = false;
    if (!m_bLeftDrag && !m_bRightDrag && m_bShowTags)
        for (auto* row : {&m_leftTags, &m_rightTags})
            for (auto& tag : *row)
                if (tag->clickable && ::PtInRect(&tag->textRect, p))
                    overTag = true;
    // The hand over a tag overrides the cursor a tool chose, but not during a drag, when tags are
    // not tested.
    if (overTag) {
        HCURSOR hand = ::LoadCursor(nullptr, IDC_HAND);
        ::SetCursor(hand ? hand : ::LoadCursor(nullptr, IDC_ARROW));
    } else {
        if (!m_hToolCursor)
            m_hToolCursor = ::LoadCursor(nullptr, IDC_ARROW);
        ::SetCursor(m_hToolCursor);
    }
    return r;
}

// While a button is held, the wheel takes the default route and no tool sees it. Otherwise the
// result is 1 whether or not a tool used the wheel.
LRESULT CImageWnd::OnMsgMouseWheel(WPARAM wParam, LPARAM lParam) {
    // The default handling hands a wheel on to the parent: only a wheel left unhandled goes there.
    if (m_bLeftDown || m_bRightDown) {
        Default();
        return 0;
    }
    if (!m_pDisplay)
        return 1;
    const UINT flags = LOWORD(static_cast<uintptr_t>(wParam));
    const short delta = GET_WHEEL_DELTA_WPARAM(wParam);
    // Wheel messages carry screen coordinates, unlike button and move messages, and the point goes
    // to the tools unconverted.
    const POINT p = pointOf(lParam);
    UntilHandled(IWT_EVENT_WHEEL, [&](IImageWndTool* t) { return t->OnMouseWheel(flags, delta, p); });
    return 1;
}

LRESULT CImageWnd::OnMsgMouseLeaveImg(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseLeave(wParam, lParam);
    if (m_pDisplay) {
        ForEachTool(IWT_EVENT_MOUSE_LEAVE, [](IImageWndTool* t) { t->OnMouseLeave(); });
        Redraw(1);
    }
    return r;
}

LRESULT CImageWnd::OnMsgKeyDown(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = Default();
    const UINT key = static_cast<UINT>(wParam);
    const UINT repeat = LOWORD(static_cast<uintptr_t>(lParam));
    const UINT flags = HIWORD(static_cast<uintptr_t>(lParam));
    if (m_bLeftDown || m_bRightDown || m_bLive)
        return r;
    // Bit 30 of lParam tells that the key was already down; in the high word held by flags it is
    // 0x4000. Keys 16 to 18 are the modifiers, and only their repeats are dropped, so other keys
    // still repeat for the tools.
    if (key >= 16 && key <= 18 && (flags & 0x4000))
        return r; // an auto-repeat of Shift, Ctrl or Alt
    if (key == VK_SPACE && !m_bShowBefore) {
        // Marks the before image as held by the key and not by another caller of ShowBefore; the
        // button-up handlers keep the capture only in that case.
        m_bSpaceFlag = 1;
        ShowBefore(1);
        return r;
    }
    UntilHandled(IWT_EVENT_KEY_DOWN, [&](IImageWndTool* t) { return t->OnKeyDown(key, repeat, flags); });
    return r;
}

LRESULT CImageWnd::OnMsgKeyUp(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = Default();
    const UINT key = static_cast<UINT>(wParam);
    if (m_bLeftDown || m_bRightDown)
        return r;
    if (key == VK_SPACE && m_bShowBefore) {
        ShowBefore(0);
        return r;
    }
    const UINT repeat = LOWORD(static_cast<uintptr_t>(lParam)),
               flags = HIWORD(static_cast<uintptr_t>(lParam));
    FirstTool(IWT_EVENT_KEY_UP, [&](IImageWndTool* t) { return t->OnKeyUp(key, repeat, flags); });
    return r;
}

LRESULT CImageWnd::OnMsgSysKeyDown(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = Default();
    if (m_bLeftDown || m_bRightDown)
        return r;
    const UINT key = static_cast<UINT>(wParam);
    const UINT repeat = LOWORD(static_cast<uintptr_t>(lParam)),
               flags = HIWORD(static_cast<uintptr_t>(lParam));
    FirstTool(IWT_EVENT_SYSKEY_DOWN, [&](IImageWndTool* t) { return t->OnSysKeyDown(key, repeat, flags); });
    // A key press brings no mouse move with it, so the cursor is asked for again here in case the
    // key changed a tool's choice.
    RefreshCursor();
    return r;
}

LRESULT CImageWnd::OnMsgSysKeyUp(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = Default();
    if (m_bLeftDown || m_bRightDown)
        return r;
    const UINT key = static_cast<UINT>(wParam);
    const UINT repeat = LOWORD(static_cast<uintptr_t>(lParam)),
               flags = HIWORD(static_cast<uintptr_t>(lParam));
    FirstTool(IWT_EVENT_SYSKEY_UP, [&](IImageWndTool* t) { return t->OnSysKeyUp(key, repeat, flags); });
    RefreshCursor();
    return r;
}

// Winds up whatever the buttons and Space had going, for a lost capture as well as a lost focus.
// Here a tool hears the button-up before the drag end, the reverse of a normal release. The flags
// are cleared on the way, so a second run does not end the same drag again.
void CImageWnd::CaptureLostSteps(HWND newWindow) {
    POINT p;
    ::GetCursorPos(&p);
    ScreenToClient(&p);
    if (m_bLeftDown)
        UntilHandled(IWT_EVENT_LBUTTON, [&](IImageWndTool* t) { return t->OnLButtonUp(MK_LBUTTON, p); });
    if (m_bRightDown)
        UntilHandled(IWT_EVENT_RBUTTON, [&](IImageWndTool* t) { return t->OnRButtonUp(MK_RBUTTON, p); });
    m_bLeftDown = m_bRightDown = 0;
    if (m_bShowBefore)
        ShowBefore(0);
    // Only fills the tools' out parameter: the window no longer holds the capture, so the answer
    // is not read.
    BOOL release = 1;
    if (m_bLeftDrag) {
        m_bLeftDrag = 0;
        if (m_pDragTool)
            m_pDragTool->OnLDragEnd(0, p, &release);
    } else if (m_bRightDrag) {
        m_bRightDrag = 0;
        if (m_pDragTool)
            m_pDragTool->OnRDragEnd(0, p, &release);
    }
    CWnd* other = CWnd::FromHandle(newWindow);
    ForEachTool(IWT_EVENT_CAPTURE_LOST, [&](IImageWndTool* t) { t->OnCaptureLost(other); });
}

LRESULT CImageWnd::OnMsgCaptureChanged(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = Default();
    (void)wParam;
    const HWND other = reinterpret_cast<HWND>(lParam);
    // A change that names this window as the new owner is no loss, so a drag goes on when
    // SetCapture is called again.
    if (other != m_hWnd)
        CaptureLostSteps(other);
    return r;
}

LRESULT CImageWnd::OnMsgKillFocus(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgFocus(wParam, lParam);
    const HWND other = reinterpret_cast<HWND>(wParam);
    if (other != m_hWnd) {
        // Exactly one of the two routes runs the steps; doing both would tell the tools twice.
        // They are needed because the key-up of a held Space now goes to the window with the
        // focus, and the before image would stay on.
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture(); // comes back as a lost capture
        else
            CaptureLostSteps(other);
    }
    return r;
}

LRESULT CImageWnd::OnMsgSizeImg(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgSize(wParam, lParam);
    const int cx = LOWORD(static_cast<uintptr_t>(lParam)), cy = HIWORD(static_cast<uintptr_t>(lParam));
    if (m_pDisplay) {
        // Taken before scale and view are recomputed, so the image point in the middle can be put
        // back there afterwards.
        const POINT centre = m_center;
        // Only these two modes recompute the scale when the window changes size; the others keep
        // it and just show more or less of the image.
        if (m_nZoomMode == ZOOM_FIT || m_nZoomMode == ZOOM_FILL) {
            m_dPrevScale = m_dScale;
            UpdateScale();
        }
        UpdateView();
        CenterOnImagePoint(centre.x, centre.y);
        ForEachTool(IWT_EVENT_SIZE, [&](IImageWndTool* t) { t->OnSize(cx, cy); });
        InvalidateRect(nullptr, 0);
    }
    LayoutTags();
    return r;
}

LRESULT CImageWnd::OnMsgTimer(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = Default();
    (void)lParam;
    const UINT_PTR id = wParam;
    if (id == kAutoScrollTimer) {
        // A zero step means the mouse came back inside or no tool wants autoscroll any more. With
        // the zoom guard set or in ZOOM_FIT, the timer keeps running without scrolling.
        if (m_autoStep.x == 0 && m_autoStep.y == 0) {
            ::KillTimer(m_hWnd, kAutoScrollTimer);
        } else if (!m_bZoomGuard && m_nZoomMode != ZOOM_FIT) {
            m_scroll.x += m_autoStep.x;
            m_scroll.y += m_autoStep.y;
            if (IsValidWindow()) {
                UpdateView();
                Redraw(1);
            }
        }
    } else if (id == kRerenderTimer) {
        // The re-render waits while a letter key is held. GetKeyState follows the messages already
        // processed and GetAsyncKeyState the key at this moment; both must say down, so a state
        // left over in one of them does not hold the render back.
        for (int key = 'A'; key <= 'Z'; ++key)
            if ((::GetKeyState(key) & 0x8000) && (::GetAsyncKeyState(key) & 0x8000))
                return r; // fires again 250 ms later
        ::KillTimer(m_hWnd, kRerenderTimer);
        // During live rendering (a slider drag) a whole Rerender would stop the render thread the drag
        // started and drop its later requests: the timer only asks for one more render then.
        if (m_bShowBefore)
            return r;
        // The return above loses nothing: ShowBefore(0) renders when the before image goes off.
        if (m_bLive)
            RequestRender(1);
        else
            Rerender();
    } else {
        // A tool's own timer needs an id different from the two above, or its OnTimer is not
        // called.
        UntilHandled(IWT_EVENT_TIMER, [&](IImageWndTool* t) { return t->OnTimer(id); });
    }
    return r;
}

} // namespace PECTRL
