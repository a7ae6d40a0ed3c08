#pragma once
// The main window's dock panels: the left column (navigator, snapshots, history), the right column
// (presets and the four adjustment sections, the skin-mask section able to show the refine panel in
// place of the skin-mask panel) and the strip along the bottom edge that holds the photo browser. The
// bottom and right panels keep their size, and the pages the expanded state of their sections, in the
// application's window settings.
//
// UI thread only.

#include "controls/panels/FixedPresetPanel.h"
#include "controls/panels/ThreePartPage.h"
#include "editor/browser/ZazirBrowser.h"
#include "editor/frame/MainWndHost.h"
#include "editor/panels/AdjustmentPanels.h"
#include "editor/panels/RefineSkinMaskPanel.h"
#include "editor/panels/SkinMaskPanel.h"
#include "editor/windows/HistoryPanel.h"
#include "editor/windows/NaviPanel.h"
#include "editor/windows/SnapshotPanel.h"

/// A length in device pixels at `dpi` back at 96 DPI: its magnitude rounded half away from zero, the
/// sign kept.
int UnscaleFromDpi(int value, UINT dpi);

/// The strip along the bottom edge holding the photo browser.
class CBottomPanel : public PECTRL::CDockablePanel {
public:
    /// Height limits at 96 DPI.
    static constexpr int kMinHeight = 120, kMaxHeight = 200;

    explicit CBottomPanel(IMainWndHost* host);
    ~CBottomPanel() override;

    /// Control id of the browser.
    static constexpr UINT kBrowserId = 1000;

    /// Where the browser goes in a client area of cx x cy.
    static RECT BrowserRect(int cx, int cy, PECTRL::DPI_METRICS* m);
    PECTRL::CZazirBrowser& Browser() { return m_browser; }

    /// The stored height at the vertical DPI.
    int GetDefaultThickness(PECTRL::DPI_METRICS* m) override;
    void LayoutChildren(int cx, int cy, PECTRL::DPI_METRICS* m) override;
    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;

private:
    IMainWndHost* m_host;
    PECTRL::IPhotoBrowserHost m_noBrowserHost;
    PECTRL::CZazirBrowser m_browser;
};

/// The right column's page: the presets strip above the four adjustment sections.
class CRightPanel_Child : public PECTRL::CDockablePanelChild_3Part {
public:
    explicit CRightPanel_Child(IMainWndHost* host);
    ~CRightPanel_Child() override;

    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    /// The panels follow the current record: the refine panel in refine mode, the four adjustment panels
    /// and each section's switch from the record's enable bits (without a history step).
    void SyncControls() override;
    void UpdateControls() { SyncControls(); }
    /// Stores the sections' expanded flags into the window settings.
    void SavePanelStates();

    PECTRL::CFixedPresetPanel& PresetsPanel() { return m_presets; }
    CSkinMaskPanel& SkinMaskPanel() { return m_skinMask; }
    CRefineSkinMaskPanel& RefinePanel() { return m_refine; }
    CSkinDetailsPanel& SkinDetailsPanel() { return m_skinDetails; }
    CSkinImperfectPanel& SkinImperfectPanel() { return m_skinImperfect; }
    CSkinTonePanel& SkinTonePanel() { return m_skinTone; }
    /// The four adjustment panels in section order.
    CSliderSubPanel* AdjustmentPanel(int index);

private:
    IMainWndHost* m_host;
    PECTRL::CFixedPresetPanel m_presets;
    CSkinMaskPanel m_skinMask;
    CRefineSkinMaskPanel m_refine;
    CSkinDetailsPanel m_skinDetails;
    CSkinImperfectPanel m_skinImperfect;
    CSkinTonePanel m_skinTone;
};

/// The column at the right edge.
class CRightPanel : public PECTRL::CDockablePanel {
public:
    /// Width limits at 96 DPI.
    static constexpr int kMinWidth = 295, kMaxWidth = 380;

    explicit CRightPanel(IMainWndHost* host);
    ~CRightPanel() override;

    CRightPanel_Child& Page() { return m_page; }

    /// The stored width at the horizontal DPI.
    int GetDefaultThickness(PECTRL::DPI_METRICS* m) override;
    void LayoutChildren(int cx, int cy, PECTRL::DPI_METRICS* m) override;
    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;

private:
    IMainWndHost* m_host;
    CRightPanel_Child m_page;
};

/// The left column's page: the navigator above the snapshot and history sections.
class CLeftPanel_Child : public PECTRL::CDockablePanelChild_3Part {
public:
    explicit CLeftPanel_Child(IMainWndHost* host);
    ~CLeftPanel_Child() override;

    /// The image window the navigator follows (set before the page is created; not owned).
    void SetMainImageWnd(PECTRL::CImageWnd* window) { m_pMainImageWnd = window; }

    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    void OnDestroyWindow() override;
    /// Stores whether the navigator section is expanded into the window settings.
    void SaveNavigatorState();

    CLumidermaNaviPanel& NaviPanel() { return m_navi; }
    CSnapshotPanel& SnapshotPanel() { return m_snapshots; }
    CHistoryPanel& HistoryPanel() { return m_history; }

private:
    IMainWndHost* m_host;
    PECTRL::CImageWnd* m_pMainImageWnd = nullptr;
    CLumidermaNaviPanel m_navi;
    CSnapshotPanel m_snapshots;
    CHistoryPanel m_history;
};

/// The column at the left edge, of a fixed width.
class CLeftPanel : public PECTRL::CDockablePanel {
public:
    static constexpr int kWidth = 250;

    explicit CLeftPanel(IMainWndHost* host);
    ~CLeftPanel() override;

    CLeftPanel_Child& Page() { return m_page; }

    /// 250 at 96 DPI, scaled by the horizontal DPI.
    int GetDefaultThickness(PECTRL::DPI_METRICS* m) override;
    int GetDockSize(PECTRL::DPI_METRICS* m) { return GetDefaultThickness(m); }
    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;

private:
    CLeftPanel_Child m_page;
};
