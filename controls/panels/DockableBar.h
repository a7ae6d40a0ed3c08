#pragma once
// The docking bar: the thin strip at an edge of the panel host that carries one docked panel,
// shows an arrow, opens the panel for good on a click and lets it peek out while the mouse rests
// on the bar.
//
// UI thread only.

#include "controls/window/D2DBaseWnd.h"

namespace PECTRL {

/// Bar states.
enum DOCK_BAR_STATE : int { DOCK_BAR_CLOSED = 0, DOCK_BAR_PEEKING = 1, DOCK_BAR_OPEN = 2 };

class CDockableBar : public CD2DBaseWnd {
public:
    CDockableBar();
    ~CDockableBar() override;

    using CBaseWnd::Create;
    /// A visible child of the host at (0, 0, 1, 1) named after its side (0 top .. 3 right).
    virtual BOOL Create(CWnd* host, UINT id, int side);

    int GetState() const { return m_nState; }
    int GetSide() const { return m_nSide; }
    CWnd* GetPanel() const { return m_pPanel; }
    /// Attaches a panel (not owned) right behind the bar in Z order; the previous one.
    CWnd* SetPanel(CWnd* panel);
    /// Pins the panel open: it takes space in the host's layout.
    void Open();
    /// Hides the panel and hands the focus back.
    void Close();

    void OnMouseEnter(UINT flags, POINT point) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    /// Whether a peeking panel stays out: the capture is inside it, the cursor over the bar or the
    /// panel, or the panel is dragging its splitter.
    bool PeekHolds() const;
    LRESULT OnMsgBarLButtonDown(WPARAM, LPARAM);
    LRESULT OnMsgBarTimer(WPARAM, LPARAM);
    LRESULT OnMsgBarMouseLeave(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    int m_nSide = 0;
    int m_nState = DOCK_BAR_CLOSED;
    CWnd* m_pPanel = nullptr;
};

} // namespace PECTRL
