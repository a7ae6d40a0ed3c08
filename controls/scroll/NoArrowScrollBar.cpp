// The scroll bar without arrows and its place-holder.
#include "controls/scroll/NoArrowScrollBar.h"

#include <algorithm>

#include "controls/DpiScale.h"
#include "controls/paint/DrawHelpers.h"

namespace PECTRL {

namespace {

constexpr UINT kPlaceHolderId = 0xFFFF;

// Without metrics the margin falls back to 2 pixels.
int edgeMargin(DPI_METRICS* m) {
    return m ? m->Size(DPI_SIZE_SMALL_SPACING) : 2;
}

} // namespace

// ---- the scroll bar ----

BEGIN_MESSAGE_MAP(CNoArrowScrollBar, CD2DBaseWnd)
afx::onMessage(WM_LBUTTONDOWN, &CNoArrowScrollBar::OnMsgBarDown),
    afx::onMessage(WM_LBUTTONUP, &CNoArrowScrollBar::OnMsgBarUp),
    afx::onMessage(WM_MOUSEMOVE, &CNoArrowScrollBar::OnMsgBarMove),
    afx::onMessage(WM_CAPTURECHANGED, &CNoArrowScrollBar::OnMsgBarCaptureChanged),
    afx::onMessage(WM_TIMER, &CNoArrowScrollBar::OnMsgBarTimer),
    afx::onMessage(WM_MOUSEWHEEL, &CNoArrowScrollBar::OnMsgBarWheel),
    END_MESSAGE_MAP()

        CNoArrowScrollBar::CNoArrowScrollBar()
    : CD2DBaseWnd(0) {
    m_nBkColorIndex = 18;
    m_bDisabledVeil = 1;
}

CNoArrowScrollBar::~CNoArrowScrollBar() = default;

BOOL CNoArrowScrollBar::Create(int side, const RECT& rect, CWnd* parent, UINT id) {
    m_nSide = side;
    return CreateControlWindow(*this, u"ScrollBar", rect, parent, id);
}

// Turns range, page and position into pixels for drawing and hit-testing. It has to run again
// whenever the window's size or the range changes. With a track of 200, range 1000 and page 100, a
// unit is 0.2 pixels and the thumb 20 long.
void CNoArrowScrollBar::RecalcThumb() {
    CRect client(0, 0, 0, 0);
    if (m_hWnd)
        GetClientRect(&client);
    const int thickness = IsVertical() ? client.Width() : client.Height();
    const auto track = static_cast<float>(IsVertical() ? client.Height() : client.Width());
    // The shortest thumb is twice its drawn thickness: a bar 12 wide with a margin of 2 gives 20.
    m_nMinThumb = (thickness - edgeMargin(GetDpiContext()->metrics)) * 2;
    m_fPixelsPerUnit = track / static_cast<float>(m_nRange);
    m_fThumbLength = static_cast<float>(m_nPage) * m_fPixelsPerUnit;
    if (static_cast<float>(m_nMinThumb) > m_fThumbLength) {
        // A thumb too short to grab keeps the minimum length; the rest of the track spans the range.
        m_fThumbLength = static_cast<float>(m_nMinThumb);
        // A track no longer than the thumb leaves it no travel.
        m_fPixelsPerUnit = std::max(track - static_cast<float>(m_nMinThumb) + 1, 0.0f) /
                           static_cast<float>(m_nRange - m_nPage + 1);
    }
    m_fThumbOffset = static_cast<float>(m_nPos - m_nMin) * m_fPixelsPerUnit;
}

// Forces the range to at least 1 and the page into 1..range, which the divisions in RecalcThumb
// rely on. A page of 250 on a range of 100 becomes 100, leaving the minimum as the only position.
void CNoArrowScrollBar::SetRange(int minimum, int range, int page) {
    range = std::max(range, 1);
    page = std::min(std::max(page, 1), range);
    // An unchanged range neither notifies nor redraws, so an owner may set it again from its own
    // scroll handler without starting a loop.
    if (minimum == m_nMin && range == m_nRange && page == m_nPage)
        return;
    m_nMin = minimum;
    m_nRange = range;
    m_nPage = page;
    // The last position is the one where the page ends with the range. With minimum 0 and page 20,
    // position 80 drops to 40 when the range shrinks from 100 to 60.
    m_nPos = std::min(std::max(m_nPos, m_nMin), m_nMin + m_nRange - m_nPage);
    if (m_hWnd) {
        RecalcThumb();
        // Sent even when the position stayed the same, since the range or page behind it has
        // changed.
        Notify(SB_THUMBTRACK);
        Redraw(1);
    }
}

// Dragging, paging and the wheel all move the bar through here, so clamping and notification are
// the same for each. The result is the clamped position, and setting the current position again
// does nothing.
int CNoArrowScrollBar::SetPos(int pos) {
    pos = std::min(std::max(pos, m_nMin), m_nMin + m_nRange - m_nPage);
    if (pos != m_nPos) {
        m_nPos = pos;
        // The offset is updated before the notification, so an owner that reacts at once finds
        // position and thumb in step.
        m_fThumbOffset = static_cast<float>(m_nPos - m_nMin) * m_fPixelsPerUnit;
        if (m_hWnd) {
            Notify(SB_THUMBTRACK);
            Redraw(1);
        }
    }
    return m_nPos;
}

// The message is sent, not posted, so the parent has handled it before this returns. Position
// changes carry SB_THUMBTRACK whatever caused them, and SB_ENDSCROLL marks the end of a gesture. A
// position of 70000 arrives as 4464 in the high word.
void CNoArrowScrollBar::Notify(int code) {
    if (!m_hWnd)
        return;
    // The high word carries 16 bits of the position; owners read the whole value with GetPos.
    ::SendMessage(::GetParent(m_hWnd), IsVertical() ? WM_VSCROLL : WM_HSCROLL,
                  MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(m_nPos)),
                  reinterpret_cast<LPARAM>(m_hWnd));
}

// A new size changes the track length, so the same position lies at another pixel offset.
void CNoArrowScrollBar::LayoutChildren(int, int, DPI_METRICS*) {
    RecalcThumb();
}

void CNoArrowScrollBar::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                               const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    // When the page covers the whole range there is nothing to scroll, and only the background
    // shows.
    if (!m_brush || m_nRange <= m_nPage)
        return;
    // Both ends are rounded to whole pixels from the exact values: offset 10.4 and length 20.3
    // draw from 10 to 31.
    const auto start = static_cast<float>(static_cast<int>(m_fThumbOffset + 0.5f));
    const auto end = static_cast<float>(static_cast<int>(m_fThumbOffset + m_fThumbLength + 0.5f));
    const auto margin = static_cast<float>(edgeMargin(m));
    const auto w = static_cast<float>(cx), h = static_cast<float>(cy);
    draw::RectF thumb{};
    // The margin is left on the edge facing away from the bar's own side, so the thumb touches the
    // outer edge.
    switch (m_nSide) {
    case SCROLL_SIDE_LEFT:
        thumb = {0, start, w - margin, end};
        break;
    case SCROLL_SIDE_RIGHT:
        thumb = {margin, start, w, end};
        break;
    case SCROLL_SIDE_TOP:
        thumb = {start, 0, end, h - margin};
        break;
    default:
        thumb = {start, margin, end, h};
        break;
    }
    // Half the thickness as radius makes the thumb's ends semicircles.
    const float radius = (IsVertical() ? thumb.width() : thumb.height()) / 2;
    m_brush->setColor((*theme)[41]);
    dc->fillRoundedRectangle({thumb, radius, radius}, *m_brush);
}

float CNoArrowScrollBar::AlongTrack(POINT p) const {
    return static_cast<float>(IsVertical() ? p.y : p.x);
}

// Moves one page toward the cursor, or ends the paging once the thumb lies under it. The cursor is
// read live because the timer ticks that repeat this carry no mouse position, so a cursor moved
// while the button is held is followed.
void CNoArrowScrollBar::PageTowardCursor() {
    POINT cursor;
    ::GetCursorPos(&cursor);
    ScreenToClient(&cursor);
    const float along = AlongTrack(cursor);
    if (along < m_fThumbOffset) {
        SetPos(m_nPos - m_nPage);
    } else if (along >= m_fThumbOffset + m_fThumbLength) {
        SetPos(m_nPos + m_nPage);
    } else {
        KillTimer(kPageTimer);
        Notify(SB_ENDSCROLL);
    }
}

LRESULT CNoArrowScrollBar::OnMsgBarDown(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    // A second press during a gesture must not restart the drag or the paging.
    if (m_bPressed)
        return r;
    m_bPressed = 1;
    ::SetCapture(m_hWnd);
    const float along = AlongTrack(CPoint(lParam));
    // The thumb covers its first pixel but not its end, the same limits PageTowardCursor uses, so
    // each point is either on the thumb or to one side of it.
    if (along >= m_fThumbOffset && along < m_fThumbOffset + m_fThumbLength) {
        m_bDragging = 1;
        // Remembers where on the thumb it was taken, so that it doesn't jump under the cursor when
        // the drag begins.
        m_fGrabOffset = std::max(0.0f, along - m_fThumbOffset);
    } else {
        // The first page step comes at once; the timer repeats it every 100 ms while the button is
        // held.
        PageTowardCursor();
        SetTimer(kPageTimer, 100);
    }
    return r;
}

LRESULT CNoArrowScrollBar::OnMsgBarUp(WPARAM, LPARAM) {
    const LRESULT r = Default();
    if (m_bPressed) {
        // The page timer is left running: its next tick ends it with a second SB_ENDSCROLL.
        Notify(SB_ENDSCROLL);
        // The flags are cleared before the capture is released: ReleaseCapture sends
        // WM_CAPTURECHANGED straight away, and OnMsgBarCaptureChanged then finds no gesture left
        // to end.
        m_bPressed = 0;
        m_bDragging = 0;
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
    }
    return r;
}

LRESULT CNoArrowScrollBar::OnMsgBarMove(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseMove(wParam, lParam);
    // The scale is 0 when the track leaves the thumb no travel, and the division below needs it
    // positive.
    if (m_bDragging && m_fPixelsPerUnit > 0) {
        const float offset = std::max(0.0f, AlongTrack(CPoint(lParam)) - m_fGrabOffset);
        // Reverses the mapping of RecalcThumb, rounded to the nearest unit. Grabbed 5 pixels into
        // the thumb and moved to 45, the offset is 40; at 0.2 pixels a unit that is 200 above the
        // minimum. SetPos limits the upper end.
        SetPos(m_nMin + static_cast<int>(offset / m_fPixelsPerUnit + 0.5f));
        // The thumb stands at the whole unit reached, not at the exact mouse position.
        m_fThumbOffset = static_cast<float>(m_nPos - m_nMin) * m_fPixelsPerUnit;
    }
    return r;
}

// Ends a gesture cut short by losing the capture. A page timer still running finds m_bPressed
// cleared at its next tick, stops itself and sends SB_ENDSCROLL.
LRESULT CNoArrowScrollBar::OnMsgBarCaptureChanged(WPARAM, LPARAM) {
    const LRESULT r = Default();
    if (m_bPressed) {
        m_bPressed = 0;
        m_bDragging = 0;
        // Another window took the capture: it is not ours to release.
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
    }
    return r;
}

LRESULT CNoArrowScrollBar::OnMsgBarTimer(WPARAM wParam, LPARAM) {
    if (wParam == kPageTimer) {
        if (m_bPressed) {
            PageTowardCursor();
        } else {
            KillTimer(kPageTimer);
            Notify(SB_ENDSCROLL);
        }
    } else if (wParam == kWheelTimer) {
        // Stopped at its first tick, so a run of wheel notches ends with one SB_ENDSCROLL.
        KillTimer(kWheelTimer);
        Notify(SB_ENDSCROLL);
    }
    return 0;
}

LRESULT CNoArrowScrollBar::OnMsgBarWheel(WPARAM wParam, LPARAM) {
    Default();
    // The cast to short keeps the sign; without it a turn toward the user would read as a large
    // positive number.
    const int delta = static_cast<short>(HIWORD(wParam));
    // A notch away from the user (+120) moves toward the minimum; a page below 10 units gives no step.
    SetPos(m_nPos + (m_nPage / 10) * (delta / -120));
    // Setting a running timer again restarts its 500 ms, so it fires only after the wheel has
    // rested that long.
    SetTimer(kWheelTimer, 500);
    return 0;
}

// ---- the place-holder ----

CScrollBarPlaceHolder::CScrollBarPlaceHolder() : CD2DBaseWnd(0) {
    m_nBkColorIndex = 18;
}

CScrollBarPlaceHolder::~CScrollBarPlaceHolder() = default;

// The 1 × 1 rectangle is provisional; OnInitWindow gives the window its real place through
// PlaceInParent.
BOOL CScrollBarPlaceHolder::Create(int side, CWnd* host) {
    m_nSide = side;
    return CreateControlWindow(*this, u"ScrollBarPlaceHolder", CRect(0, 0, 1, 1), host, kPlaceHolderId);
}

BOOL CScrollBarPlaceHolder::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    SetBkColorIndex(18);
    PlaceInParent();
    return 1;
}

// Lays a strip of fixed thickness along one edge of the host, from the host's client size at the
// time of the call. In a client of 300 × 200 with thickness 12, the right side gives x 288 to 300
// over the full height. An unknown side gives an empty rectangle.
void CScrollBarPlaceHolder::PlaceInParent() {
    if (!m_hWnd)
        return;
    CRect client(0, 0, 0, 0);
    if (CWnd* host = GetParent())
        host->GetClientRect(&client);
    const int t = GetDpiContext()->metrics->Size(DPI_SIZE_LARGE_SPACING);
    CRect r(0, 0, 0, 0);
    switch (m_nSide) {
    case SCROLL_SIDE_LEFT:
        r = CRect(0, 0, t, client.Height());
        break;
    case SCROLL_SIDE_RIGHT:
        r = CRect(client.right - t, 0, client.right, client.Height());
        break;
    case SCROLL_SIDE_TOP:
        r = CRect(0, 0, client.Width(), t);
        break;
    case SCROLL_SIDE_BOTTOM:
        r = CRect(0, client.bottom - t, client.Width(), client.bottom);
        break;
    default:
        break;
    }
    MoveWindow(r, 1);
}

void CScrollBarPlaceHolder::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update,
                                   DPI_METRICS* m, const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    if (!m)
        return;
    // Keeps the same margin free as the scroll bar does beside its thumb, so the pattern lines up
    // with where a thumb would be.
    const auto margin = static_cast<float>(edgeMargin(m));
    draw::RectF area{0, 0, static_cast<float>(cx), static_cast<float>(cy)};
    if (m_nSide == SCROLL_SIDE_LEFT)
        area.right -= margin;
    else if (m_nSide == SCROLL_SIDE_RIGHT)
        area.left += margin;
    else if (m_nSide == SCROLL_SIDE_TOP)
        area.bottom -= margin;
    else
        area.top += margin;
    const int cell = DpiUnit(m->xDpi);
    // The brush is kept between draws and made again only when its tile is not two cells wide, as
    // after a DPI change.
    if (CheckerTileSize(m_patternBrush) != 2 * cell &&
        draw::failed(CreateCheckerBrush(dc, cell, (*theme)[18], (*theme)[19], m_patternBrush)))
        m_patternBrush.reset(); // only the background now; the next draw tries again
    if (m_patternBrush)
        dc->fillRectangle(area, *m_patternBrush);
}

// The pattern brush belongs to the drawing device, so it is dropped along with the base class's
// resources.
void CScrollBarPlaceHolder::DiscardDeviceResources() {
    m_patternBrush.reset();
    CD2DBaseWnd::DiscardDeviceResources();
}

// The theme colours are built into the pattern, so a change of colour context makes the kept brush
// out of date.
void CScrollBarPlaceHolder::OnColorContextChanged(draw::ColorContext*) {
    m_patternBrush.reset();
}

} // namespace PECTRL
