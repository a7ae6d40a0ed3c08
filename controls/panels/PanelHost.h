#pragma once
// The panel host: the frame layout of a main window with four docking bars along its edges, up to
// four docked panels and one centre view that takes the space left over.
//
// UI thread only.

#include <map>
#include <string>

#include "controls/panels/DockableBar.h"
#include "controls/panels/DockablePanel.h"
#include "controls/window/D2DBaseWnd.h"

namespace PECTRL {

class CPanelHost : public CD2DBaseWnd {
public:
    CPanelHost();
    ~CPanelHost() override;

    using CBaseWnd::Create;
    /// The window with the caller's style plus WS_CLIPSIBLINGS | WS_CLIPCHILDREN, named "PanelHost".
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    /// Creates the owner's panels after the bars exist; FALSE fails the window's creation.
    virtual BOOL OnCreatePanels();
    /// After OnCreatePanels; the result is not used.
    virtual BOOL OnPanelsCreated();

    /// Docks a panel at a side (0-3), creating its window when it has none; null empties the side.
    BOOL DockPanel(int side, CDockablePanel* panel, int resizable);
    CDockablePanel* GetDockedPanel(int side) const;
    /// Records a view under a name; the first becomes the centre view, later ones are hidden.
    BOOL AddCenterView(CWnd* view, LPCWSTR name);
    CWnd* GetCenterView() const { return m_pCenterView; }
    CWnd* FindView(const std::u16string& name) const;
    void RedrawCenterView();
    /// Places the bars, the panels and the centre view; dropped while a layout runs.
    void Relayout();

    CDockableBar& Bar(int side) { return m_bars[side]; }
    /// The bar thickness at a DPI: 18 scaled by the horizontal DPI.
    static int BarThickness(DPI_METRICS* m);

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;

protected:
    void OnPanelChanged(UINT id, NMHDR*, LRESULT*);
    LRESULT OnMsgHostDpiChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    CDockableBar m_bars[4];
    std::map<std::u16string, CWnd*> m_views;
    CWnd* m_pCenterView = nullptr;
    BOOL m_bLayoutBusy = 0;
};

} // namespace PECTRL
