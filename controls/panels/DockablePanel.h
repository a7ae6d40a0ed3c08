#pragma once
// The docked panels that frame the editor window: the frame of one panel at a window edge (its
// side, its thickness with an optional splitter the user drags, its DPI rescaling and its inner
// edge) with pages of which one is shown, the page base, and the three-part page of a non-scrolling
// host, a scrolling accordion and a second non-scrolling host.
//
// UI thread only.

#include <cstdint>
#include <vector>

#include "controls/window/D2DBaseWnd.h"

namespace PECTRL {

/// Sides of docked panels and docking bars.
enum DOCK_SIDE : int { DOCK_TOP = 0, DOCK_BOTTOM = 1, DOCK_LEFT = 2, DOCK_RIGHT = 3 };

class CDockablePanelChild;

/// The frame of one docked panel.
class CDockablePanel : public CD2DBaseWnd {
public:
    CDockablePanel();
    ~CDockablePanel() override;

    using CBaseWnd::Create;
    /// A hidden child of GetDefaultThickness at the side's edge, with the side's name and id.
    virtual BOOL Create(CWnd* parent, int side, int resizable);
    /// The thickness the panel takes at a DPI; 1 here.
    virtual int GetDefaultThickness(DPI_METRICS* m);

    /// Adds a page (not owned); the page count, -1 without a window, for null or for a page that
    /// already has a window. With `show` the page is shown.
    int64_t AddChild(CDockablePanelChild* child, BOOL show);
    /// Shows page `index` (creating it on first use), a negative index none; the new current index.
    int64_t ShowChild(int64_t index);
    /// SyncControls on every page, or on the current one.
    void NotifyChildren(BOOL all);
    /// Takes the thickness the panel has at the new DPI after a change from `oldMetrics`.
    void RescaleForDpi(DPI_METRICS* oldMetrics);

    int GetSide() const { return m_nSide; }
    BOOL IsResizable() const { return m_bResizable; }
    BOOL IsDragging() const { return m_bDragging; }
    int64_t GetCurrentChild() const { return m_nCurrent; }
    int GetThickness() const;

    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    /// The splitter strip along the inner edge, in client coordinates.
    CRect GripRect() const;
    int ScaledLimit(LONG value96, UINT dpi) const;
    LRESULT OnMsgShowWindow(WPARAM, LPARAM);
    LRESULT OnMsgPosChanged(WPARAM, LPARAM);
    LRESULT OnMsgPanelSize(WPARAM, LPARAM);
    LRESULT OnMsgSetCursor(WPARAM, LPARAM);
    LRESULT OnMsgPanelLButtonDown(WPARAM, LPARAM);
    LRESULT OnMsgPanelMouseMove(WPARAM, LPARAM);
    LRESULT OnMsgPanelLButtonUp(WPARAM, LPARAM);
    LRESULT OnMsgPanelCaptureChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    int m_nSide = 0;
    BOOL m_bResizable = 0;
    BOOL m_bDragging = 0;
    POINT m_dragStart{0, 0};
    std::vector<CDockablePanelChild*> m_children;
    int64_t m_nCurrent = -1;
    int m_nNextChildId = 1000;
};

/// A page of a docked panel: fills the panel except for the splitter edge.
class CDockablePanelChild : public CD2DBaseWnd {
public:
    CDockablePanelChild();
    ~CDockablePanelChild() override;

    using CBaseWnd::Create;
    /// A hidden child covering the parent's client rectangle.
    virtual BOOL Create(CWnd* parent, UINT id);
    /// Refreshes the page's controls from the model; nothing here.
    virtual void SyncControls();
    /// Fits the page into its panel, leaving the panel's inner edge free.
    void FitToParent();

    void OnInitLayout(DPI_METRICS* m, const THEME_COLORS* theme) override;
};

} // namespace PECTRL
