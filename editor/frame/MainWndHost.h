#pragma once
// What the editor's main window asks of the application: the objects its panels work on (the editor
// session, the adjustment, refine and navigator sides, the presets manager), the state its menus show,
// the settings its panels keep, and the operations its frame calls (open, close, the host window of a
// plug-in session). The application object implements it; tests and the gallery use their own. The
// command and toolbar state come from IAppCommandHost.

#include <string>
#include <vector>

#include "display/imagewnd/ImageWnd.h"
#include "editor/windows/AppCommands.h"

class CEditorSession;
class ISkinMaskHost;
class IRefineHost;
class INaviPanelHost;
class CAdjustmentPresetsManager;
namespace PECTRL {
class IPhotoBrowserHost;
namespace IMGWND_TOOL {
class CColorPicker;
class CPairBrushTool;
} // namespace IMGWND_TOOL
} // namespace PECTRL

/// Indices of the section-expanded flags (index 0 is not kept).
enum MAIN_WND_SECTION : int {
    SECTION_NAVIGATOR = 1,
    SECTION_SKIN_MASK = 2,
    SECTION_SKIN_DETAILS = 3,
    SECTION_SKIN_IMPERFECT = 4,
    SECTION_SKIN_TONE = 5,
};

/// The settings the main window and its dock panels read and write (sizes in pixels at 96 DPI). The
/// application reads them from its settings file before the window exists and writes them after the
/// window closed.
struct MAIN_WND_SETTINGS {
    /// Whether each docking bar was open: top, bottom, left, right.
    int dockOpen[4] = {1, 1, 1, 1};
    /// 120..200.
    int bottomPanelHeight = 120;
    /// 295..380.
    int rightPanelWidth = 295;
    /// Section-expanded flags, by MAIN_WND_SECTION.
    int expanded[6] = {1, 1, 1, 1, 1, 1};
    /// The photo browser's folder history, most recent first, and the folder it falls back to.
    std::vector<std::u16string> browserFolders;
    std::u16string defaultFolder;
};

class IMainWndHost : public IAppCommandHost {
public:
    // ---- what the panels are built on (none owned; all outlive the window) ----
    /// The current record, the history and the snapshots.
    virtual CEditorSession& Session() = 0;
    /// The adjustment panels' side of the road, with the skin-mask panel's picker side.
    virtual ISkinMaskHost* AdjustmentHost() = 0;
    /// The refine panel's side and the refine brush, whose notify window the refine panel is (null:
    /// none).
    virtual IRefineHost* RefineHost() = 0;
    virtual PECTRL::IMGWND_TOOL::CPairBrushTool* RefineBrush() { return nullptr; }
    /// The colour picker of the before (0) and the after (1) window, whose notify window the skin-mask
    /// panel is (null: none).
    virtual PECTRL::IMGWND_TOOL::CColorPicker* ColorPicker(int /*window*/) { return nullptr; }
    virtual INaviPanelHost* NaviHost() = 0;
    virtual CAdjustmentPresetsManager* PresetsManager() = 0;
    /// The photo browser's side (null: the browser's commands do nothing).
    virtual PECTRL::IPhotoBrowserHost* BrowserHost() { return nullptr; }
    /// The settings the panels keep.
    virtual MAIN_WND_SETTINGS& WindowSettings() = 0;

    // ---- state the menus show ----
    virtual bool OffersBatch() const { return true; }
    virtual bool OffersPluginInstaller() const { return true; }
    virtual bool IsOutputMaskSupported() const { return true; }
    /// The program's name in the Quit item.
    virtual std::u16string DisplayName() const { return u"Lumiderma"; }
    /// The recent-file list, newest first; the Open Recent menu removes entries whose files are gone.
    /// Null: no list.
    virtual std::vector<std::u16string>* RecentFiles() { return nullptr; }
    /// The first file named on the command line; empty when none was.
    virtual std::u16string FirstCommandLineFile() const { return {}; }
    /// The mask display (command 206) and the painted-area display (command 212) are on.
    virtual bool IsMaskShown() const { return false; }
    virtual bool IsPaintedAreaShown() const { return false; }

    // ---- operations ----
    /// Opens a photo (the open dialog for null); `fromBrowser` 0 moves the photo browser to it.
    virtual void OpenImage(const char16_t* /*path*/, int /*fromBrowser*/) {}
    /// Closes the current photo.
    virtual void CloseImage() {}
    /// Whether the main window may close: false when the user keeps an edited photo open.
    virtual bool MayCloseWindow() { return true; }
    /// In a plug-in session: the host window is enabled and raised again and `window` hidden.
    virtual void ReleaseHostWindow(CWnd* /*window*/) {}
    /// The render callback of the main image window while a photo is shown.
    virtual PECTRL::ImageWndRenderCallback ResultRenderCallback() { return nullptr; }
    /// The prepare callback of the main image window (scales the masks to the prepared copies).
    virtual PECTRL::ImageWndPrepareCallback MaskPreviewCallback() { return nullptr; }
};
