#pragma once
// The one application object of Lumiderma: the product layer over the framework application. The
// framework drives start, the message loop and stop; this object answers its product operations
// (folders, system checks, the configuration record, the settings keys, the start and stop steps,
// commands, accelerators, the hand-over of a later start's command line), owns the state of the one
// open document, the image-window tools, the work thread and the batch dialog, and manages the
// single-image presets.
//
// The operations are spread over several source files by topic: this object's start, stop, settings
// and hand-over (LumidermaApp.cpp); the command table (LumidermaCommands.cpp); what the main window, its
// panels and the document's road ask of the application (LumidermaAppHost.cpp). The document's road,
// the render callbacks and refine mode are the document's (app/document); the operations of a
// Photoshop session are the session object's this class derives from (app/session).

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/AppCommandDispatcher.h"
#include "app/document/LumidermaDocument.h"
#include "app/document/RefineMode.h"
#include "app/document/WorkThread.h"
#include "app/framework/ZazirEditorApp.h"
#include "app/session/LumidermaFilterApp.h"
#include "controls/dialogs/PresetsDialogUI.h"
#include "display/tools/BrushEngine.h"
#include "editor/frame/MainWndHost.h"
#include "editor/windows/AppCommands.h"
#include "foundation/text/XUID.h"
#include "presetframework/AdjustmentPresets.h"
#include "retouch/param/LumidermaParam.h"

class CMainWnd;
class CLumidermaAppHost;

namespace PECTRL {
class CBatchDlg;
class CPluginInstallDlg;
} // namespace PECTRL

namespace PECTRL::IMGWND_TOOL {
class CNavigator;
class CColorPicker;
class CPairBrushTool;
} // namespace PECTRL::IMGWND_TOOL

/// Display modes of the main window ("display_mode").
enum LM_DISPLAY_MODE : int { LM_DISPLAY_SIMPLE = 0, LM_DISPLAY_LBRA = 1, LM_DISPLAY_UBDA = 2 };
/// Colours of the mask overlay ("mask_color").
enum LM_MASK_COLOR : int { LM_MASK_BLACK = 0, LM_MASK_WHITE = 1, LM_MASK_GREEN = 2, LM_MASK_BLUE = 3 };

/// The persisted state of the editor's windows ("settings.xml", the product's keys).
struct LM_UI_SETTINGS {
    std::u16string lastOpenPath;           ///< "last_open_path"
    bool saveDontAskOverwrite = false;     ///< "save_dont_ask_overwrite"
    int displayMode = LM_DISPLAY_LBRA;     ///< "display_mode"; reading without the key gives simple
    std::array<bool, 4> docks{1, 1, 1, 1}; ///< top, bottom, left, right "*_panel_dock"
    int bottomPanelHeight = 120;           ///< "bottom_panel_height", 120..200
    int rightPanelWidth = 295;             ///< "right_panel_width", 295..380
    std::array<bool, 6> subPanelExpanded{1, 1, 1, 1, 1, 1}; ///< [1..5] stored as "subpanel_expanded"
    std::vector<std::u16string> browserFolders;             ///< "browser_folders" > "folder"
    /// "navi_preview_mask": kept as read and written back; the navigator's switch starts off every run.
    bool naviPreviewMask = true;
    bool showMask = false;         ///< "show_mask"
    int maskColor = LM_MASK_BLACK; ///< "mask_color"
};

/// The product's application object.
class CLumidermaApp : public PECTRL::CZazirEditorApp,
                      public CLumidermaFilterApp,
                      public IAppCommandHost,
                      public CAdjustmentPresetsManager {
public:
    /// The preset file extension and the fixed id of the initial default preset.
    static constexpr const char16_t* kPresetExtension = u".lmpreset";
    static constexpr const char* kInitialDefaultPreset = "6A1F3C52-8E0B-4D7A-9C41-2B5E7D903F18";
    /// Thread message posted when a later start handed a photo over: it wakes the message loop, whose
    /// idle time (OnIdle) opens the photo.
    static constexpr UINT WMT_OPEN_HANDED_OVER = WM_APP + 1;
    /// The window class of the main window.
    static constexpr const char16_t* kMainWindowClass = u"Lumiderma";

    CLumidermaApp();
    ~CLumidermaApp() override;

    // ---- framework operations ----
    PECTRL::AppConfigs* CreateAppConfigs() override;
    bool IsStandalone() const override;
    bool IsPluginInstallerAvailable() const override { return true; }
    bool IsBatchAvailable() const override { return true; }
    bool IsHelperPluginAvailable() const override;
    bool IsOutputMaskSupported() const override;
    bool IsOutputMaskSupported() override { return true; }
    bool ReadSettings(const TiXmlElement* root) override;
    bool WriteSettings(TiXmlElement* root) override;
    /// The command dispatcher (the command table's file).
    void OnAppCommand(UINT command, WPARAM wParam, LPARAM lParam) override;
    PECTRL::CImageProcessThread* GetWorkThread() override;
    bool OnCommandLine(const std::u16string& text) override;
    /// Opens the photos later starts handed over, once the main window takes input again: the first that
    /// came first, each next one once the editor is free again.
    BOOL OnIdle(LONG count) override;
    bool IsSessionCommandLine(const std::u16string& line) const override;
    bool StartUp() override;
    int ShutDown() override;
    void InitFolders() override;
    bool InitSystem() override;
    /// Fills the accelerator list by state (the command table's file).
    void LoadAccelerators() override;

    // ---- what the panels ask (IAppCommandHost) ----
    void OnAppCommand(UINT command) override { OnAppCommand(command, 0, 0); }
    bool HasImage() const override { return m_document.HasImage(); }
    bool IsModified() const override { return m_document.IsModified(); }
    bool IsRefineMode() const override;
    bool IsBrushHistoryAvailable() const override;
    int64_t HistoryIndex() const override;
    uint64_t HistoryCount() const override;
    void ToggleFilterOption(int option) override;
    bool GetFilterOption(int option) const override;

    // ---- the document ----
    /// Opens a photo (a file dialog asks without a path); `keepBrowser` leaves the photo browser alone.
    bool Open(const std::u16string* path, bool keepBrowser);
    /// Closes the document; the main window goes to its empty state.
    void Close();
    CLumidermaDocument& Document() { return m_document; }
    /// Runs the batch dialog, with these files in its list when there are any. The one dialog lives
    /// from its first opening to the end of the program: its file list and settings stay between runs.
    void RunBatchDialog(const std::vector<std::u16string>* files);
    /// Runs the plug-in install dialog; the one dialog keeps its folder and shortcut choice between
    /// openings.
    void RunPluginInstallDialog();

    // ---- the presets manager (the preset operations' file) ----
    int CreatePresetFile(const std::u16string& name, UniqueID* outId) override;
    bool UpdatePresetFile(CAdjustmentPreset& preset) override;
    int DeletePresets(const std::vector<UniqueID>& ids) override;
    int ImportPresets() override;
    bool ApplyPreset(const UniqueID& id) override;
    void ResetAdjustments() override;

    // ---- commands ----
    /// What the command table reads of the application now.
    APP_COMMAND_STATE CommandState() const;

    // ---- state ----
    /// The current adjustment record (the document's).
    LumidermaParam& Params() { return m_document.Params(); }
    LM_UI_SETTINGS& UiSettings() { return m_ui; }
    const std::u16string& RefineCacheFolder() const { return m_refineCacheFolder; }
    const std::u16string& BatchSettingsPath() const { return m_batchSettingsPath; }
    /// The main window (null before StartUp created it and after ShutDown).
    CMainWnd* MainFrame() const { return m_pMainFrame.get(); }
    /// The image-window tools (null before StartUp and after ShutDown).
    PECTRL::IMGWND_TOOL::CNavigator* Navigator(int window) const { return m_navigators[window & 1].get(); }
    PECTRL::IMGWND_TOOL::CColorPicker* ColorPicker(int window) const { return m_pickers[window & 1].get(); }
    PECTRL::IMGWND_TOOL::CPairBrushTool* RefineBrush() const { return m_brush.get(); }

    /// The applications's one object.
    static CLumidermaApp* Get();

protected:
    /// Creates the two navigators, the two colour pickers and the refine brush.
    void CreateImageTools();
    void DeleteImageTools();
    /// Creates the main window (standalone outside a session) with the saved placement; false when
    /// it cannot be made.
    bool CreateMainWindow();
    /// A Photoshop session's start: false when it ends the start (a refused session, the about box,
    /// a silent render); the exit code says how.
    bool StartSession();
    /// A model file that is missing or damaged is logged and said in a message box.
    void ReportDamagedModels();
    /// The host's layer becomes the document of an interactive session.
    bool TakeSessionDocument();
    /// The window settings from the saved keys and back.
    void ToWindowSettings();
    void FromWindowSettings();
    /// The document's settings from the saved keys and back.
    void ToDocumentSettings();
    void FromDocumentSettings();
    /// The presets panel's apply button follows the list of presets.
    void UpdatePresetsApplyButton();

    LM_UI_SETTINGS m_ui;
    MAIN_WND_SETTINGS m_windowSettings;

    // paths
    std::u16string m_refineCacheFolder;
    std::u16string m_batchSettingsPath;

    // tools
    std::unique_ptr<PECTRL::IMGWND_TOOL::CNavigator> m_navigators[2];
    std::unique_ptr<PECTRL::IMGWND_TOOL::CColorPicker> m_pickers[2];
    std::unique_ptr<PECTRL::IMGWND_TOOL::CPairBrushTool> m_brush;

    // the document, the thread that loads, analyses and renders it, and what the windows ask of the
    // application
    CWorkThread m_workThread;
    std::unique_ptr<CLumidermaAppHost> m_host;
    CLumidermaDocument m_document;

    // the main window (owned; also the framework's main window)
    std::unique_ptr<CMainWnd> m_pMainFrame;
    friend class CLumidermaAppHost;

    // the dialogs that keep their state for the program's life: the batch dialog from its first
    // opening to the end of the main window, the plug-in install dialog with the application
    std::unique_ptr<PECTRL::CBatchDlg> m_batchDialog;
    std::unique_ptr<PECTRL::CPluginInstallDlg> m_pluginInstallDialog;

    // commands
    CAppCommandDispatcher m_commands;
    void RegisterCommands();

    // the handed-over photos waiting for the editor to be free, in the order they came
    std::deque<std::u16string> m_handedOverPaths;

    bool m_serviceStarted = false;
    /// The presets folder did not exist before this start (a fresh install).
    bool m_freshPresetsFolder = false;
    PECTRL::CPresetsDialogUI m_presetsUI;
};
