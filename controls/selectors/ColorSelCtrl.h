#pragma once
// The colour strip selector: the abstract base of the colour-range controls. It owns an image area
// inside a thin frame, a colour-managed renderer for drawing a strip of colours there, the open and
// closed hand cursors and a mouse drag. A derived class says what the strip shows and where its
// handles are through six hooks; the base lays out, draws the frame, picks the cursor, captures the
// mouse and reports presses, changing drag steps and drag ends to the parent (WMP_COLOR_DRAG_BEGIN,
// _CHANGE and _END, wParam 0, lParam the control).
//
// UI thread only.

#include <climits>

#include "controls/dpi/ThemeColors.h"
#include "controls/window/D2DBaseWnd.h"
#include "render/ImageRenderer.h"

namespace PECTRL {

/// The colour strip selector.
class CColorSelCtrl : public CD2DBaseWnd {
public:
    CColorSelCtrl();
    ~CColorSelCtrl() override;

    // ---- the base's work ----
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    draw::HResult CreateDeviceResources() override;
    void DiscardDeviceResources() override;
    void OnColorContextChanged(draw::ColorContext* context) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

    // ---- the hooks ----
    /// Creates the window ("SkinColorCtrl", WS_EX_CONTROLPARENT).
    virtual BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    using CBaseWnd::Create;
    /// Draws the strip into the image area; nothing here.
    virtual void DrawStrip(draw::DeviceContext* dc);
    /// Draws the handles over the strip and the frame with the marker brush; nothing here.
    virtual void DrawOverlay(draw::DeviceContext* dc, draw::SolidColorBrush* brush, float scale,
                             const THEME_COLORS* colours);
    /// Brings the value-to-pixel mapping up to date after a layout or a changing drag step.
    virtual void UpdateMapping();
    /// The cursor for the last mouse position; null: the default cursor.
    virtual HCURSOR GetCursorForPoint();
    /// A left press inside the image area (the press point is stored); set the drag mode to drag.
    virtual void OnPress();
    /// A move during a drag by (dx, dy) from the press point; TRUE when the value changed.
    virtual BOOL OnDrag(int dx, int dy);

    /// The marker colour: slot 1 for a lightness up to 85, else slot 0.
    void SetMarkerContrast(double lightness);

    // ---- state (for derived classes and tests) ----
    RECT GetImageArea() const {
        return {m_nImageX, m_nImageY, m_nImageX + m_nImageWidth, m_nImageY + m_nImageHeight};
    }
    int GetDragMode() const { return m_nDragMode; }
    POINT GetPressPoint() const { return {m_nPressX, m_nPressY}; }
    int64_t GetMarkerColorIndex() const { return m_nMarkerColorIndex; }
    HCURSOR GetOpenHandCursor() const { return m_hOpenHand; }
    HCURSOR GetClosedHandCursor() const { return m_hClosedHand; }
    POINT GetLastMousePoint() const { return m_lastMousePoint; }
    ImageProcess::D2D::WICBitmapRenderer& StripRenderer() { return m_stripRenderer; }

protected:
    BOOL InImageArea(POINT p) const;
    /// The cursor of WM_SETCURSOR; `testArea` FALSE during a drag. FALSE: default processing.
    BOOL ApplyCursor(BOOL testArea);
    void EndDrag();

    LRESULT OnMsgSetCursor(WPARAM, LPARAM);
    LRESULT OnMsgLButtonDownSel(WPARAM, LPARAM);
    LRESULT OnMsgMouseMoveSel(WPARAM, LPARAM);
    LRESULT OnMsgLButtonUp(WPARAM, LPARAM);
    LRESULT OnMsgCaptureChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    int m_nImageX = 0, m_nImageY = 0, m_nImageWidth = 0, m_nImageHeight = 0;
    int64_t m_nMarkerColorIndex = -1;
    HCURSOR m_hOpenHand = nullptr;
    HCURSOR m_hClosedHand = nullptr;
    int m_nDragMode = 0;
    int m_nPressX = INT_MAX, m_nPressY = INT_MAX;
    draw::Ref<draw::ColorContext> m_colorContext;
    ImageProcess::D2D::WICBitmapRenderer m_stripRenderer;
};

} // namespace PECTRL
