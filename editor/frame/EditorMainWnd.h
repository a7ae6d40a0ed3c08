#pragma once
// The editor's frame: a top-level panel host with docking bars on its four sides and the image display
// area in its centre. It builds the menu bar and hands menu and accelerator commands to the
// application, shows a picture with a clickable prompt that opens a photo while none is open (the
// empty state), opens a file dropped on it or named on the command line, keeps the clipping display
// flags and disables its side panels while the colour dialog is open. The main window derives from it.
//
// UI thread only.

#include <list>

#include "controls/panels/PanelHost.h"
#include "display/area/ImageDisplayArea.h"
#include "display/tools/HotAreaTools.h"
#include "editor/frame/MainWndHost.h"
#include "windowsystem/mfc/AfxMenu.h"

namespace PECTRL {

/// Scales a rectangle given at 96 DPI: left and right by the horizontal DPI, top and bottom by the
/// vertical one, each by its magnitude rounded half away from zero with its sign kept (-10 at 144 DPI
/// gives -15); a side whose DPI is 96 stays as it is.
RECT ScaleRectForDpi(const RECT& rect, UINT xDpi, UINT yDpi);

/// The empty-state picture: a grey portrait emblem on a grey ground, 222 x 300 pixels (8-bit B, G, R)
/// with an empty band at the bottom for the prompt.
CImageDataInfo MakeEmptyStatePicture();

/// Private messages of the frame.
enum EDITOR_FRAME_MESSAGE : UINT {
    WMP_SHADOW_CLIPPING = 1050,
    WMP_HIGHLIGHT_CLIPPING = 1051,
    WMP_COLOR_DIALOG_OPENED = 1061,
    WMP_COLOR_DIALOG_OK = 1063,
    WMP_COLOR_DIALOG_CANCELLED = 1064,
    WMP_OPEN_COMMAND_LINE_FILE = 1065,
};

class CEditorMainWnd : public CPanelHost {
public:
    /// Control id of the display area.
    static constexpr UINT kDisplayAreaId = 1008;
    /// The prompt band under the emblem, in picture pixels at 96 DPI.
    static constexpr RECT kPromptRect{9, 222, 214, 270};

    /// `host` (not owned) outlives the window. `pictureId` names the empty-state picture (drawn in code).
    CEditorMainWnd(IMainWndHost* host, UINT pictureId, BOOL acceptFiles);
    ~CEditorMainWnd() override;

    /// Creates the top-level window at `rect` in the window class `className` (registered when needed;
    /// null or empty: the control library's class). The application sets the title.
    virtual BOOL CreateFrame(const RECT& rect, LPCWSTR className, CWnd* parent);
    virtual BOOL CreateFrameWindow(const RECT& rect, LPCWSTR className, CWnd* parent);
    /// Enters (TRUE) or leaves the empty state.
    virtual void SetEmptyState(BOOL empty);
    /// Fills the empty menu bar.
    virtual void BuildMenus(CMenu& bar);
    /// Opens a photo (null: ask for one); nothing here.
    virtual void OpenFile(const char16_t* path);
    virtual void UpdatePromptArea();
    virtual void UpdatePromptText();
    void ShowEmptyPicture();

    BOOL IsEmptyState() const { return m_bEmpty; }
    CImageDisplayArea& DisplayArea() { return m_displayArea; }
    CImageWnd* MainImageWnd() const { return m_pMainImageWnd; }
    int GetDisplayFlags() const { return m_nDisplayFlags; }
    HMENU MenuBar() const { return m_menuBar.m_hMenu; }
    HMENU FileMenu() const { return m_hFileMenu; }
    HMENU EditMenu() const { return m_hEditMenu; }
    HMENU ViewMenu() const { return m_hViewMenu; }
    HMENU HelpMenu() const { return m_hHelpMenu; }
    HMENU RecentMenu() const { return m_hRecentMenu; }
    IMGWND_TOOL::CHotAreaTool& HotAreaTool() { return m_hotArea; }
    IMGWND_TOOL::CShowTextTool& TextTool() { return m_text; }
    /// The scaled copy of the picture shown last.
    const CImageDataInfo& ShownPicture() const { return m_copies[m_nCopy]; }
    int ShownCopyIndex() const { return m_nCopy; }
    /// The prompt rectangle at the window's DPI (picture pixels).
    RECT ScaledPromptRect();

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL FocusOwner() override;
    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnDropFiles(std::list<CString>& paths) override;
    /// Creates the display area as the centre view.
    BOOL OnCreatePanels() override;
    virtual BOOL OnCreateCenter();

protected:
    /// A menu item's text: the language text of `key`, the ellipsis of a command that asks first, a tab
    /// and the shortcut (none when empty). Items carry no access keys.
    static std::u16string MenuItem(const char16_t* key, const std::u16string& shortcut = {},
                                   BOOL ellipsis = 0);
    /// A shortcut's text from the key names ("Ctrl+Shift+S").
    static std::u16string Shortcut(UINT key, UINT modifier1 = 0, UINT modifier2 = 0);
    /// Enables or disables the panels docked at the given sides (each one that has a window).
    void EnableDockedPanels(std::initializer_list<int> sides, BOOL enable);
    /// The popup states of the frame's menus (the main window adds its own after).
    virtual void OnInitMenuPopup(HMENU popup);
    void UpdateRecentMenu();

    LRESULT OnMsgInitMenuPopup(WPARAM, LPARAM);
    LRESULT OnMsgSetFocus(WPARAM, LPARAM);
    LRESULT OnMsgShadowClipping(WPARAM, LPARAM);
    LRESULT OnMsgHighlightClipping(WPARAM, LPARAM);
    void SetClippingFlag(int flag, bool on);
    LRESULT OnMsgColorDialogOpened(WPARAM, LPARAM);
    LRESULT OnMsgColorDialogClosed(WPARAM, LPARAM);
    LRESULT OnMsgOpenCommandLineFile(WPARAM, LPARAM);
    LRESULT OnMsgToolNotify(WPARAM, LPARAM);
    void OnDisplayAreaRescaled(NMHDR*, LRESULT*);
    DECLARE_MESSAGE_MAP()

protected:
    IMainWndHost* m_host;
    CImageDisplayArea m_displayArea;
    CImageWnd* m_pMainImageWnd = nullptr;
    BOOL m_bHasMenu = 1;
    CMenu m_menuBar;
    HMENU m_hFileMenu = nullptr, m_hEditMenu = nullptr, m_hViewMenu = nullptr, m_hHelpMenu = nullptr;
    HMENU m_hRecentMenu = nullptr;
    BOOL m_bEmpty = 0;
    UINT m_nPictureId;
    CImageDataInfo m_picture;
    CImageDataInfo m_copies[2];
    int m_nCopy = 0;
    IMGWND_TOOL::CHotAreaTool m_hotArea;
    IMGWND_TOOL::CShowTextTool m_text;
    int m_nDisplayFlags = 0;
};

} // namespace PECTRL
