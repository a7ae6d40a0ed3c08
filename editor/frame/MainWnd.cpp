// The editor's main window.
#include "editor/frame/MainWnd.h"

#include "controls/text/UiText.h"
#include "editor/history/EditorSession.h"
#include "foundation/text/XFormat.h"
#include "image/colour/XColorSpace.h"

using namespace PECTRL;

// Builds the main window on top of the frame, filling its docking bars with panels, completing the
// Edit menu and tying menu states to the application and the panels. Initialisation docks the
// panels, reopens the bars the stored settings mark as open and ends in the empty state. Refine
// mode works by disabling windows, and the Edit menu reads part of its state back from those
// windows. Closing asks the host first, then stores the layout while the panels still exist,
// closes the photo and lets default processing finish.
BEGIN_MESSAGE_MAP(CMainWnd, CEditorMainWnd)
afx::onMessage(WM_CLOSE, &CMainWnd::OnMsgClose),
    END_MESSAGE_MAP()

        CMainWnd::CMainWnd(IMainWndHost* host)
    : CEditorMainWnd(host, kPictureId, 1), m_top(host), m_bottom(host), m_left(host), m_right(host) {}

CMainWnd::~CMainWnd() {
    // The panels are members of this class: their windows go before they do.
    if (m_hWnd)
        DestroyWindow();
}

// The base class runs first because the code below uses m_pMainImageWnd, which starts as null.
// When the base fails, nothing is docked and the failure is passed on.
BOOL CMainWnd::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CEditorMainWnd::OnInitWindow(m, theme))
        return 0;
    m_pMainImageWnd->SetPrepareCallback(m_host->MaskPreviewCallback());
    const MAIN_WND_SETTINGS& settings = m_host->WindowSettings();
    DockPanel(DOCK_TOP, &m_top, 0);
    if (settings.dockOpen[DOCK_TOP])
        m_bars[DOCK_TOP].Open();
    // The bottom bar gets its panel only when the editor runs stand-alone, so the browser is
    // touched only inside this branch. OnMsgClose makes the same distinction.
    if (m_host->IsStandalone()) {
        DockPanel(DOCK_BOTTOM, &m_bottom, 1);
        if (settings.dockOpen[DOCK_BOTTOM])
            m_bars[DOCK_BOTTOM].Open();
        const std::vector<CString> folders(settings.browserFolders.begin(), settings.browserFolders.end());
        // The stored folders are tried in their order, most recent first; the default folder is
        // used only when none of them is accepted, which includes an empty history.
        if (!Browser().SetFirstValidFolder(folders))
            Browser().SetFolder(settings.defaultFolder);
    }
    m_left.Page().SetMainImageWnd(m_pMainImageWnd);
    DockPanel(DOCK_LEFT, &m_left, 0);
    DockPanel(DOCK_RIGHT, &m_right, 1);
    m_left.ShowChild(0);
    m_right.ShowChild(0);
    if (settings.dockOpen[DOCK_LEFT])
        m_bars[DOCK_LEFT].Open();
    if (settings.dockOpen[DOCK_RIGHT])
        m_bars[DOCK_RIGHT].Open();
    SetEmptyState(1);
    return 1;
}

// The result callback and the working colour space apply only while a photo is shown. The
// empty-state picture is drawn without a render callback and with a default-constructed colour
// space.
void CMainWnd::SetEmptyState(BOOL empty) {
    CEditorMainWnd::SetEmptyState(empty);
    m_displayArea.SetRenderCallback(empty ? nullptr : m_host->ResultRenderCallback());
    m_displayArea.SetImageColorSpace(empty ? XColorSpace() : XColorSpace::workingSpace());
}

void CMainWnd::OpenFile(const char16_t* path) {
    // The 0 says that the request does not come from the photo browser, so the browser moves to
    // the photo's folder. A null path makes the host ask for a file.
    m_host->OpenImage(path, 0);
}

void CMainWnd::BuildMenus(CMenu& bar) {
    CEditorMainWnd::BuildMenus(bar);
    CMenu* edit = CMenu::FromHandle(m_hEditMenu);
    if (!edit)
        return;
    // This item's text joins two language texts with a slash, so it is no single language key and
    // goes through FormatMenuItemWithShortcut instead of MenuItem.
    const std::u16string refineTargets =
        formatWString(XLocale::currentLocale(), u"%s/%s", GetLangString(u"IDS_SKINMASKPANEL_EXPAND"),
                      GetLangString(u"IDS_SKINMASKPANEL_EXCLUDE"));
    edit->AppendMenu(MF_SEPARATOR);
    // VK_F1 + 4 is VK_F5, as the function key codes are consecutive.
    edit->AppendMenu(MF_STRING, APPCMD_RESET_ADJUSTMENTS,
                     MenuItem(u"IDS_PRESETSPANEL_TOOLTIP_RESET", Shortcut(VK_F1 + 4)).c_str());
    edit->AppendMenu(MF_SEPARATOR);
    edit->AppendMenu(MF_STRING, APPCMD_CREATE_SNAPSHOT,
                     MenuItem(u"IDS_TOOLTIP_SNAPSHOT_CREATE", Shortcut('N')).c_str());
    edit->AppendMenu(MF_STRING, APPCMD_CREATE_PRESET,
                     MenuItem(u"IDS_PRESETSPANEL_TOOLTIP_CREATE", Shortcut('P'), 1).c_str());
    edit->AppendMenu(MF_STRING, APPCMD_MANAGE_PRESETS,
                     MenuItem(u"IDS_MANAGE_PRESETS", Shortcut('P', VK_CONTROL), 1).c_str());
    edit->AppendMenu(MF_SEPARATOR);
    edit->AppendMenu(MF_STRING, APPCMD_SHOW_MASK,
                     MenuItem(u"IDS_SKINMASKPANEL_SHOW_MASK", Shortcut('X')).c_str());
    edit->AppendMenu(MF_STRING, APPCMD_COLOR_PICK,
                     MenuItem(u"IDS_TOOLTIP_COLORPICKER", Shortcut('S')).c_str());
    edit->AppendMenu(MF_STRING, APPCMD_COLOR_PICK_EXPAND,
                     MenuItem(u"IDS_TOOLTIP_COLORPICKER_EXPAND", Shortcut('S', VK_SHIFT)).c_str());
    edit->AppendMenu(MF_STRING, APPCMD_COLOR_PICK_EXCLUDE,
                     MenuItem(u"IDS_TOOLTIP_COLORPICKER_EXCLUDE", Shortcut('S', VK_MENU)).c_str());
    edit->AppendMenu(MF_SEPARATOR);
    edit->AppendMenu(MF_STRING, APPCMD_REFINE_MASK,
                     MenuItem(u"IDS_SKINMASKPANEL_REFINE_SKINMASK", Shortcut('M')).c_str());
    edit->AppendMenu(MF_STRING, APPCMD_REFINE_TARGET,
                     FormatMenuItemWithShortcut(refineTargets.c_str(), Shortcut('X').c_str(), 0, 0).c_str());
    edit->AppendMenu(MF_STRING, APPCMD_SHOW_PAINTED_AREA,
                     MenuItem(u"IDS_SKINMASKPANEL_SHOW_PAINTED_AREA", {}).c_str());
}

// The popup is recognised by its handle. The base runs first, so the states set here win where
// both set the same item.
void CMainWnd::OnInitMenuPopup(HMENU popup) {
    CEditorMainWnd::OnInitMenuPopup(popup);
    const bool image = m_host->HasImage();
    auto enable = [popup](UINT id, bool on) { ::EnableMenuItem(popup, id, on ? MF_ENABLED : MF_GRAYED); };
    auto check = [popup](UINT id, bool on) { ::CheckMenuItem(popup, id, on ? MF_CHECKED : MF_UNCHECKED); };
    if (popup == m_hFileMenu) {
        for (UINT id : {APPCMD_SAVE, APPCMD_SAVE_AS, APPCMD_CLOSE})
            enable(id, image);
        if (m_host->IsHelperPluginAvailable())
            for (UINT id :
                 {FILTER_OPTION_DUPLICATE_LAYER, FILTER_OPTION_SMART_FILTER, FILTER_OPTION_OUTPUT_MASK})
                check(id, m_host->GetFilterOption(static_cast<int>(id)));
    } else if (popup == m_hViewMenu) {
        // The frame set the radio mark; the states here replace the frame's.
        const bool on = image && m_displayArea.IsWindowVisible();
        // The loop needs the command numbers from APPCMD_VIEW_SINGLE to APPCMD_ZOOM_OUT to be
        // consecutive; a command numbered between them is enabled and greyed with them.
        for (UINT id = APPCMD_VIEW_SINGLE; id <= APPCMD_ZOOM_OUT; ++id)
            enable(id, on);
    } else if (popup == m_hEditMenu) {
        // A command follows its panel: it needs a photo, an existing panel window and that window
        // enabled. Refine mode disables the presets panel, so the three preset commands turn grey
        // without a test of their own.
        auto follows = [image](CWnd& w) { return image && w.m_hWnd && w.IsWindowEnabled(); };
        const bool presets = follows(PresetsPanel()), snapshots = follows(SnapshotPanel()),
                   mask = follows(SkinMaskPanel()), refine = follows(RefinePanel());
        for (UINT id : {APPCMD_RESET_ADJUSTMENTS, APPCMD_CREATE_PRESET, APPCMD_MANAGE_PRESETS})
            enable(id, presets);
        enable(APPCMD_CREATE_SNAPSHOT, snapshots);
        for (UINT id = APPCMD_SHOW_MASK; id <= APPCMD_REFINE_MASK; ++id)
            enable(id, mask);
        enable(APPCMD_REFINE_TARGET, refine);
        enable(APPCMD_SHOW_PAINTED_AREA, refine);
        check(APPCMD_SHOW_MASK, m_host->IsMaskShown());
        // The picker's index is added to APPCMD_COLOR_PICK, so the three picker commands must stay
        // consecutive and in the order of m_pickers.
        for (int i = 0; i < 3; ++i)
            check(APPCMD_COLOR_PICK + static_cast<UINT>(i), SkinMaskPanel().m_pickers[i].IsSelected() != 0);
        check(APPCMD_SHOW_PAINTED_AREA, m_host->IsPaintedAreaShown());
        const int64_t position = m_host->HistoryIndex();
        const uint64_t count = m_host->HistoryCount();
        // In refine mode Undo depends on the brush's history instead of the editor's, and Redo is
        // unavailable.
        if (m_host->IsRefineMode()) {
            enable(APPCMD_UNDO, m_host->IsBrushHistoryAvailable());
            enable(APPCMD_REDO, false);
        } else {
            enable(APPCMD_UNDO, position >= 1);
            // With 5 entries, position 4 greys Redo and position 3 enables it. The sign test must
            // come before the cast: -1 would wrap, and adding 1 would give 0, which is below any
            // non-empty count.
            enable(APPCMD_REDO, position >= 0 && static_cast<uint64_t>(position) + 1 < count);
        }
    }
}

// Sections in an accordion are disabled through their title panels, and one without a title is
// skipped. The presets panel is disabled directly, once it has a window.
void CMainWnd::EnableOutsideRefine(BOOL enable) {
    CAccordionPanelHost& left = m_left.Page().Middle().Accordion();
    for (CSubPanel* panel :
         {static_cast<CSubPanel*>(&SnapshotPanel()), static_cast<CSubPanel*>(&HistoryPanel())})
        if (CAccordionTitlePanel* title = left.FindTitleOf(panel))
            title->EnableWindow(enable);
    if (PresetsPanel().m_hWnd)
        PresetsPanel().EnableWindow(enable);
    CAccordionPanelHost& right = m_right.Page().Middle().Accordion();
    // Starts at 1 because section 0 holds the skin mask and the refine panel, which must stay
    // usable in refine mode.
    for (int i = 1; i < 4; ++i)
        if (CAccordionTitlePanel* title = right.FindTitleOf(m_right.Page().AdjustmentPanel(i)))
            title->EnableWindow(enable);
}

void CMainWnd::BeginRefineMask() {
    if (CAccordionTitlePanel* title = m_right.Page().Middle().Accordion().GetTitlePanel(0))
        title->SelectPanel(1);
    EnableOutsideRefine(0);
    RefinePanel().Refresh();
    m_top.Refresh(0);
}

// Mirrors BeginRefineMask: child 0 of the first section is selected again before the other
// sections are enabled.
void CMainWnd::EndRefineMask() {
    if (CAccordionTitlePanel* title = m_right.Page().Middle().Accordion().GetTitlePanel(0))
        title->SelectPanel(0);
    EnableOutsideRefine(1);
    m_top.Refresh(0);
}

// A refusal by the host returns before any setting is changed, and the window stays open.
// Otherwise the order matters: bar states, folder history and panel states are read from live
// windows, so they must be stored before the default handling of WM_CLOSE destroys them.
LRESULT CMainWnd::OnMsgClose(WPARAM wParam, LPARAM lParam) {
    if (!m_host->MayCloseWindow())
        return 0;
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    MAIN_WND_SETTINGS& settings = m_host->WindowSettings();
    const bool standalone = m_host->IsStandalone();
    for (int side : {DOCK_TOP, DOCK_LEFT, DOCK_RIGHT})
        settings.dockOpen[side] = m_bars[side].GetState() == DOCK_BAR_OPEN ? 1 : 0;
    // In a plug-in session the bottom bar has no panel, so its stored flag and the folder history
    // keep their previous values.
    if (standalone) {
        settings.dockOpen[DOCK_BOTTOM] = m_bars[DOCK_BOTTOM].GetState() == DOCK_BAR_OPEN ? 1 : 0;
        std::vector<CString> folders;
        Browser().GetFolderHistory(folders);
        settings.browserFolders.clear();
        for (const CString& folder : folders)
            settings.browserFolders.push_back(folder.str());
    }
    m_left.Page().SaveNavigatorState();
    m_right.Page().SavePanelStates();
    // The host window is enabled and raised while this window still exists, before the photo is
    // closed and the window goes.
    if (!standalone)
        m_host->ReleaseHostWindow(this);
    m_host->CloseImage();
    return CEditorMainWnd::DefWindowProc(WM_CLOSE, wParam, lParam);
}
