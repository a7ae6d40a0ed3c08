#pragma once
// The library's thin scroll bar without arrow buttons: a track in the background colour and a pill-shaped
// thumb, driven by its owner through range, page and position and reporting every movement to its parent
// with WM_VSCROLL or WM_HSCROLL (SB_THUMBTRACK while the position or the geometry changes, SB_ENDSCROLL
// when an interaction ends); and the place-holder that fills the strip where such a bar would stand
// with a fine checker pattern. UI thread only.

#include "controls/window/D2DBaseWnd.h"

namespace PECTRL {

/// Sides of the bar and of the place-holder in their host.
enum SCROLL_BAR_SIDE : int {
    SCROLL_SIDE_LEFT = 0,   ///< vertical, along the left edge
    SCROLL_SIDE_RIGHT = 1,  ///< vertical, along the right edge
    SCROLL_SIDE_TOP = 2,    ///< horizontal, along the top edge
    SCROLL_SIDE_BOTTOM = 3, ///< horizontal, along the bottom edge
};

/// The scroll bar. Position is always within [minimum, minimum + range - page].
class CNoArrowScrollBar : public CD2DBaseWnd {
public:
    CNoArrowScrollBar();
    ~CNoArrowScrollBar() override;

    /// Stores the side and creates the child window "ScrollBar"; TRUE on success.
    virtual BOOL Create(int side, const RECT& rect, CWnd* parent, UINT id);
    using CBaseWnd::Create;
    /// Range below 2 and page below 2 become 1, a page above the range the range; the position is
    /// clamped. A change recomputes the thumb, reports SB_THUMBTRACK and repaints.
    void SetRange(int minimum, int range, int page);
    /// Clamps and applies a position (reported with SB_THUMBTRACK when it changed); the position after.
    int SetPos(int pos);
    int GetPos() const { return m_nPos; }
    int GetMin() const { return m_nMin; }
    int GetRange() const { return m_nRange; }
    int GetPage() const { return m_nPage; }
    int GetSide() const { return m_nSide; }
    float GetThumbLength() const { return m_fThumbLength; }
    float GetThumbOffset() const { return m_fThumbOffset; }
    float GetPixelsPerUnit() const { return m_fPixelsPerUnit; }
    /// The thumb's geometry from the client size, the range, the page and the position.
    void RecalcThumb();

    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

    /// Timer ids: page repeat while pressed, and the end of a run of wheel notches.
    static constexpr UINT_PTR kPageTimer = 100;
    static constexpr UINT_PTR kWheelTimer = 101;

protected:
    BOOL IsVertical() const { return m_nSide == SCROLL_SIDE_LEFT || m_nSide == SCROLL_SIDE_RIGHT; }
    /// The client coordinate along the track.
    float AlongTrack(POINT p) const;
    void Notify(int code);
    /// One page toward the cursor, or the end of the repeat when the cursor is over the thumb.
    void PageTowardCursor();

    LRESULT OnMsgBarDown(WPARAM, LPARAM);
    LRESULT OnMsgBarUp(WPARAM, LPARAM);
    LRESULT OnMsgBarMove(WPARAM, LPARAM);
    LRESULT OnMsgBarCaptureChanged(WPARAM, LPARAM);
    LRESULT OnMsgBarTimer(WPARAM, LPARAM);
    LRESULT OnMsgBarWheel(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    int m_nSide = SCROLL_SIDE_RIGHT;
    int m_nMin = 0;
    int m_nRange = 1;
    int m_nPage = 1;
    int m_nPos = 0;
    int m_nMinThumb = 1;
    float m_fPixelsPerUnit = 1.0f;
    float m_fThumbLength = 1.0f;
    float m_fThumbOffset = 0.0f;
    BOOL m_bPressed = 0;
    BOOL m_bDragging = 0;
    float m_fGrabOffset = 0.0f;
};

/// The strip where a scroll bar would stand, filled with a two-colour checker pattern so that content
/// beside it lines up with that of a scrolling host.
class CScrollBarPlaceHolder : public CD2DBaseWnd {
public:
    CScrollBarPlaceHolder();
    ~CScrollBarPlaceHolder() override;

    /// Stores the side and creates the child window "ScrollBarPlaceHolder" (id 0xFFFF) in `host`.
    virtual BOOL Create(int side, CWnd* host);
    using CBaseWnd::Create;
    /// Moves the window onto its host's edge (nothing without window).
    void PlaceInParent();
    int GetSide() const { return m_nSide; }

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
    void DiscardDeviceResources() override;
    void OnColorContextChanged(draw::ColorContext* context) override;

protected:
    int m_nSide = SCROLL_SIDE_LEFT;
    draw::Ref<draw::BitmapBrush> m_patternBrush;
};

} // namespace PECTRL
