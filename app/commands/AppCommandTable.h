#pragma once
// The editor's command table: every application command with its name, the rule that enables it and
// where a user reaches it (menus, toolbar, panels), and the keyboard accelerators the application
// derives from its state. Everything here is data or a pure function of APP_COMMAND_STATE, so the
// table is checked without windows; the application turns the accelerators into its table handle.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "editor/windows/AppCommands.h"
#include "psexchange/PSSession.h"
#include "windowsystem/window/WinTypes.h"

/// What the table reads of the application.
struct APP_COMMAND_STATE {
    int32_t sessionMode = NS_PSFILTER::kModeNone; ///< 0 none, 1 "pa", 2 "pn", 3 "ps"
    bool hasImage = false;                        ///< a document is open
    bool opening = false;                         ///< a photo is being read and analysed
    bool refineMode = false;                      ///< the refine brush owns the window
    bool showingBefore = false;                   ///< the main image window shows the before image
    bool presetsPanelEnabled = false;             ///< the presets panel's window is enabled
    bool skinMaskPanelEnabled = false;            ///< the skin-mask panel's window is enabled
    bool refinePanelEnabled = false;              ///< the refine panel's window is enabled
    bool displayAreaEnabled = false;              ///< the display area exists and is enabled
};

/// The flags that the toggle commands flip: the helper plug-in's output options. (The mask display, the
/// refine target and the painted-area display are the document's and its refine mode's.)
struct APP_TOGGLE_FLAGS {
    NS_PSFILTER::FilterOptions options; ///< duplicate layer, smart filter, output mask
};

/// When a command runs.
enum class APP_COMMAND_RULE : uint8_t {
    Always,           ///< no condition
    HasImage,         ///< a document is open
    PhotoshopSession, ///< interactive session ("pn")
    PresetsPanel,     ///< the presets panel is enabled
    SkinMaskPanel,    ///< the skin-mask panel is enabled
    RefinePanel,      ///< the refine panel is enabled
    DisplayArea,      ///< the display area exists and is enabled
    Never,            ///< does nothing
};

/// Where a user reaches a command besides the keyboard (bits).
enum APP_COMMAND_REACH : uint16_t {
    APP_REACH_NONE = 0,
    APP_REACH_FILE_MENU = 1 << 0,    ///< File menu of the stand-alone editor
    APP_REACH_SESSION_MENU = 1 << 1, ///< File menu in a Photoshop session
    APP_REACH_EDIT_MENU = 1 << 2,
    APP_REACH_VIEW_MENU = 1 << 3,
    APP_REACH_HELP_MENU = 1 << 4,
    APP_REACH_RECENT_MENU = 1 << 5, ///< the Open Recent popup
    APP_REACH_TOOLBAR = 1 << 6,     ///< a button of the top toolbar
    APP_REACH_PANEL = 1 << 7,       ///< a button of a panel (snapshots, display area, skin mask)
};

/// One row of the table: a command or a range of commands.
struct APP_COMMAND_INFO {
    uint16_t first = 0;
    uint16_t last = 0; ///< the same as first for a single command
    const char* name = "";
    APP_COMMAND_RULE rule = APP_COMMAND_RULE::Always;
    uint16_t reach = APP_REACH_NONE;
};

/// Every command of the editor, in the order of their ids.
std::span<const APP_COMMAND_INFO> appCommandTable();
/// The row of a command; null for an id the table does not know.
const APP_COMMAND_INFO* findAppCommand(uint16_t command);
/// Whether the rule of a command holds in that state (false for unknown ids and for 308). While a photo
/// opens only help and about run: every other command would act on a photo that is about to go, or on
/// none, and leave its trace on the photo that comes.
bool isAppCommandEnabled(uint16_t command, const APP_COMMAND_STATE& state);

/// Receives one accelerator: virtual key, modifier flags (FCONTROL, FSHIFT, FALT) and command.
using APP_ACCELERATOR_SINK = std::function<void(WORD key, BYTE flags, WORD command)>;
/// Hands the accelerators of the state to `add`, in the table's order: F1 always; Ctrl+O outside a
/// session; with a document Ctrl+Z and Ctrl+Y, then Ctrl+S, Ctrl+Shift+S, Enter and Esc in a session or
/// Ctrl+S, Ctrl+Shift+S and Ctrl+W outside one; then X for the refine target in refine mode (the last
/// one then), else the mask, picking, preset and refine keys.
void loadAppAccelerators(const APP_COMMAND_STATE& state, const APP_ACCELERATOR_SINK& add);
/// The same as a list of entries, each with FVIRTKEY set.
std::vector<ACCEL> appAccelerators(const APP_COMMAND_STATE& state);

/// Flips the output option a toggle command stands for (110, 111, 112); false (nothing changed) for any
/// other command.
bool applyToggleCommand(uint16_t command, APP_TOGGLE_FLAGS& flags);
