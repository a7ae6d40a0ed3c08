#pragma once
// Small window and drawing helpers shared by the panel sources.

#include "windowsystem/draw/DeviceContext.h"
#include "windowsystem/mfc/AfxWnd.h"

namespace PECTRL::panel_detail {

/// A child window's rectangle in its parent's client coordinates.
inline CRect rectInParent(const CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    if (CWnd* parent = w->GetParent())
        parent->ScreenToClient(&r);
    return r;
}

inline int clientWidth(const CWnd* w) {
    CRect r;
    w->GetClientRect(&r);
    return r.Width();
}

/// Resizes a window keeping its place and its Z order.
inline void resizeKeepingPlace(CWnd* w, int cx, int cy) {
    w->SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

/// Moves a window keeping its size and its Z order.
inline void moveKeepingSize(CWnd* w, int x, int y) {
    w->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

/// Moves and sizes a window keeping its Z order.
inline void placeWindow(CWnd* w, int x, int y, int cx, int cy) {
    w->SetWindowPos(nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

/// Stacks the windows of a range that have one from `y` down without gaps, each keeping its x and
/// size; the y below the last.
template <typename Range> int stackWindows(const Range& windows, int y) {
    for (CWnd* w : windows) {
        if (!w->m_hWnd)
            continue;
        const CRect r = rectInParent(w);
        moveKeepingSize(w, r.left, y);
        y += r.Height();
    }
    return y;
}

/// Fills a rectangle in a colour with the window's brush.
inline void fillRect(draw::DeviceContext* dc, draw::SolidColorBrush& brush, const draw::ColorF& colour,
                     float l, float t, float r, float b) {
    brush.setColor(colour);
    dc->fillRectangle({l, t, r, b}, brush);
}

/// The same with integer pixel edges.
inline void fillInt(draw::DeviceContext* dc, draw::SolidColorBrush& brush, const draw::ColorF& colour, int l,
                    int t, int r, int b) {
    fillRect(dc, brush, colour, static_cast<float>(l), static_cast<float>(t), static_cast<float>(r),
             static_cast<float>(b));
}

} // namespace PECTRL::panel_detail
