#pragma once
// What the editor's panels ask of the application: its commands (the same ids as the menus and the
// accelerators) and the state the toolbar shows. The application object implements it; tests and the
// gallery program use their own. Every default does nothing or answers "no".

#include <string>

#include "windowsystem/window/WinTypes.h"

/// Application command ids the panels send.
enum APP_COMMAND : UINT {
    APPCMD_OPEN = 100,
    APPCMD_SAVE = 102,
    APPCMD_SAVE_AS = 103,
    APPCMD_CLOSE = 104,
    APPCMD_BATCH = 105,
    APPCMD_INSTALL_PLUGIN = 106,
    APPCMD_QUIT = 107,
    APPCMD_SESSION_OK = 108,
    APPCMD_SESSION_CANCEL = 109,
    APPCMD_UNDO = 200,
    APPCMD_REDO = 201,
    APPCMD_RESET_ADJUSTMENTS = 202,
    APPCMD_CREATE_SNAPSHOT = 203,
    APPCMD_CREATE_PRESET = 204,
    APPCMD_MANAGE_PRESETS = 205,
    APPCMD_SHOW_MASK = 206,
    APPCMD_COLOR_PICK = 207,
    APPCMD_COLOR_PICK_EXPAND = 208,
    APPCMD_COLOR_PICK_EXCLUDE = 209,
    APPCMD_REFINE_MASK = 210,
    APPCMD_REFINE_TARGET = 211,
    APPCMD_SHOW_PAINTED_AREA = 212,
    APPCMD_VIEW_SINGLE = 300,
    APPCMD_VIEW_SPLIT_LEFT_RIGHT = 301,
    APPCMD_VIEW_SPLIT_TOP_BOTTOM = 302,
    APPCMD_ZOOM_FIT = 303,
    APPCMD_ZOOM_FILL = 304,
    APPCMD_ZOOM_1_1 = 305,
    APPCMD_ZOOM_IN = 306,
    APPCMD_ZOOM_OUT = 307,
    APPCMD_VIEW_NONE = 308,
    APPCMD_HELP = 400,
    APPCMD_ABOUT = 403,
    APPCMD_RECENT_FIRST = 1100, ///< the recent file of index (command - 1100)
    APPCMD_RECENT_LAST = 1119,
    APPCMD_DELETE_SNAPSHOT = 1120,
};

/// Output options of the helper plug-in.
enum FILTER_OPTION : int {
    FILTER_OPTION_DUPLICATE_LAYER = 110,
    FILTER_OPTION_SMART_FILTER = 111,
    FILTER_OPTION_OUTPUT_MASK = 112,
};

class IAppCommandHost {
public:
    virtual ~IAppCommandHost() = default;
    /// Runs an application command.
    virtual void OnAppCommand(UINT /*command*/) {}
    /// Flips one of the helper plug-in's output options.
    virtual void ToggleFilterOption(int /*option*/) {}
    virtual bool GetFilterOption(int /*option*/) const { return false; }
    /// Opens the download page of the newer version.
    virtual void OpenDownloadPage() {}
    /// The newer version reported, empty while none is known.
    virtual std::u16string NewVersion() const { return {}; }

    // ---- state the toolbar shows ----
    virtual bool HasImage() const { return false; }
    virtual bool IsModified() const { return false; }
    /// The mask-refine brush is active.
    virtual bool IsRefineMode() const { return false; }
    virtual bool IsBrushHistoryAvailable() const { return false; }
    /// The history's current index (-1 when empty) and its record count.
    virtual int64_t HistoryIndex() const { return -1; }
    virtual uint64_t HistoryCount() const { return 0; }
    /// False inside a host application's session.
    virtual bool IsStandalone() const { return true; }
    virtual bool IsHelperPluginAvailable() const { return false; }
};
