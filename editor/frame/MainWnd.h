#pragma once
// The editor's main window: the editor frame with the toolbar docked at the top, the photo browser at
// the bottom (stand-alone only), the navigator, snapshots and history at the left and the presets and
// adjustment sections at the right; the product's Edit menu items and the rules that grey and check the
// menus; the refine-mask mode of the window tree; and what closing the window stores and closes.
//
// The application creates it with CreateFrame and its saved rectangle and reaches its panels through
// the accessors below. UI thread only.

#include "editor/frame/DockPanels.h"
#include "editor/frame/EditorMainWnd.h"
#include "editor/windows/TopPanel.h"

class CMainWnd : public PECTRL::CEditorMainWnd {
public:
    /// The empty-state picture's number.
    static constexpr UINT kPictureId = 3001;

    /// `host` (not owned) outlives the window; it says whether the editor runs stand-alone.
    explicit CMainWnd(IMainWndHost* host);
    ~CMainWnd() override;

    /// Refine mode: the skin-mask section shows the refine panel, and the snapshot and history sections,
    /// the presets and the other three adjustment sections are disabled; End undoes it.
    void BeginRefineMask();
    void EndRefineMask();

    void SetEmptyState(BOOL empty) override;
    void BuildMenus(CMenu& bar) override;
    void OpenFile(const char16_t* path) override;
    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;

    // ---- the panels ----
    CTopPanel& TopPanel() { return m_top; }
    CBottomPanel& BottomPanel() { return m_bottom; }
    CLeftPanel& LeftPanel() { return m_left; }
    CRightPanel& RightPanel() { return m_right; }
    /// The photo browser (stand-alone only).
    PECTRL::CZazirBrowser& Browser() { return m_bottom.Browser(); }
    CLumidermaNaviPanel& NaviPanel() { return m_left.Page().NaviPanel(); }
    CSnapshotPanel& SnapshotPanel() { return m_left.Page().SnapshotPanel(); }
    CHistoryPanel& HistoryPanel() { return m_left.Page().HistoryPanel(); }
    PECTRL::CFixedPresetPanel& PresetsPanel() { return m_right.Page().PresetsPanel(); }
    CSkinMaskPanel& SkinMaskPanel() { return m_right.Page().SkinMaskPanel(); }
    CRefineSkinMaskPanel& RefinePanel() { return m_right.Page().RefinePanel(); }
    /// The right page's controls follow the current record (undo, redo, presets, snapshots, resets).
    void UpdateControls() { m_right.NotifyChildren(1); }
    /// The toolbar follows the application's state.
    void RefreshToolbar() { m_top.Refresh(0); }

protected:
    void OnInitMenuPopup(HMENU popup) override;
    /// The windows refine mode disables.
    void EnableOutsideRefine(BOOL enable);
    LRESULT OnMsgClose(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    CTopPanel m_top;
    CBottomPanel m_bottom;
    CLeftPanel m_left;
    CRightPanel m_right;
};
