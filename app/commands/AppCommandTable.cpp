/*
 * A constant array of rows answers which commands exist, and one state record decides which of
 * them may run and which keys are bound. A lookup finds the row whose id range holds the command,
 * and the enable test then checks that row's rule against the state. The key list is built
 * separately, by branching on the same state, and does not consult the rules, so a change to a
 * rule or to a key branch has to be matched in the other. The toggle function stands apart and
 * works on the caller's flags alone.
 */
#include "app/commands/AppCommandTable.h"

#include <algorithm>
#include <array>

namespace {

using Rule = APP_COMMAND_RULE;

constexpr WORD kKeyF5 = VK_F1 + 4;

constexpr uint16_t kFileMenu = APP_REACH_FILE_MENU;
constexpr uint16_t kSessionMenu = APP_REACH_SESSION_MENU;
constexpr uint16_t kEditMenu = APP_REACH_EDIT_MENU;
constexpr uint16_t kViewBar = APP_REACH_VIEW_MENU | APP_REACH_PANEL;
constexpr uint16_t kHelpMenu = APP_REACH_HELP_MENU;
constexpr uint16_t kToolbar = APP_REACH_TOOLBAR;
constexpr uint16_t kPanel = APP_REACH_PANEL;

constexpr APP_COMMAND_INFO command(uint16_t id, const char* name, Rule rule, uint16_t reach) {
    return APP_COMMAND_INFO{id, id, name, rule, reach};
}

// Rows stay in rising id order without overlapping ranges: the lookup takes the first row that
// matches, so an overlap would hide the later row.
const std::array kAppCommandRows = {
    command(APPCMD_OPEN, "open", Rule::Always, kFileMenu | kToolbar),
    command(APPCMD_SAVE, "save", Rule::Always, kFileMenu | kToolbar),
    command(APPCMD_SAVE_AS, "save_as", Rule::HasImage, kFileMenu | kToolbar),
    command(APPCMD_CLOSE, "close", Rule::Always, kFileMenu),
    command(APPCMD_BATCH, "batch", Rule::Always, kFileMenu | kToolbar),
    command(APPCMD_INSTALL_PLUGIN, "install_plugin", Rule::Always, kFileMenu | kToolbar),
    command(APPCMD_QUIT, "quit", Rule::Always, kFileMenu),
    command(APPCMD_SESSION_OK, "session_ok", Rule::PhotoshopSession, kSessionMenu | kToolbar),
    command(APPCMD_SESSION_CANCEL, "session_cancel", Rule::PhotoshopSession, kSessionMenu | kToolbar),
    command(FILTER_OPTION_DUPLICATE_LAYER, "duplicate_layer", Rule::Always, kSessionMenu | kToolbar),
    command(FILTER_OPTION_SMART_FILTER, "smart_filter", Rule::Always, kSessionMenu | kToolbar),
    command(FILTER_OPTION_OUTPUT_MASK, "output_mask", Rule::Always, kSessionMenu | kToolbar),
    command(APPCMD_UNDO, "undo", Rule::Always, kEditMenu | kToolbar),
    command(APPCMD_REDO, "redo", Rule::Always, kEditMenu | kToolbar),
    command(APPCMD_RESET_ADJUSTMENTS, "reset", Rule::PresetsPanel, kEditMenu | kPanel),
    command(APPCMD_CREATE_SNAPSHOT, "create_snapshot", Rule::Always, kEditMenu | kPanel),
    command(APPCMD_CREATE_PRESET, "create_preset", Rule::PresetsPanel, kEditMenu | kPanel),
    command(APPCMD_MANAGE_PRESETS, "manage_presets", Rule::PresetsPanel, kEditMenu | kPanel),
    command(APPCMD_SHOW_MASK, "show_mask", Rule::SkinMaskPanel, kEditMenu | kPanel),
    command(APPCMD_COLOR_PICK, "color_pick", Rule::SkinMaskPanel, kEditMenu | kPanel),
    command(APPCMD_COLOR_PICK_EXPAND, "color_pick_expand", Rule::SkinMaskPanel, kEditMenu | kPanel),
    command(APPCMD_COLOR_PICK_EXCLUDE, "color_pick_exclude", Rule::SkinMaskPanel, kEditMenu | kPanel),
    command(APPCMD_REFINE_MASK, "refine_mask", Rule::SkinMaskPanel, kEditMenu | kPanel),
    command(APPCMD_REFINE_TARGET, "refine_target", Rule::RefinePanel, kEditMenu | kPanel),
    command(APPCMD_SHOW_PAINTED_AREA, "show_painted_area", Rule::RefinePanel, kEditMenu | kPanel),
    command(APPCMD_VIEW_SINGLE, "view_single", Rule::DisplayArea, kViewBar),
    command(APPCMD_VIEW_SPLIT_LEFT_RIGHT, "view_split_left_right", Rule::DisplayArea, kViewBar),
    command(APPCMD_VIEW_SPLIT_TOP_BOTTOM, "view_split_top_bottom", Rule::DisplayArea, kViewBar),
    command(APPCMD_ZOOM_FIT, "zoom_fit", Rule::DisplayArea, kViewBar),
    command(APPCMD_ZOOM_FILL, "zoom_fill", Rule::DisplayArea, kViewBar),
    command(APPCMD_ZOOM_1_1, "zoom_1_1", Rule::DisplayArea, kViewBar),
    command(APPCMD_ZOOM_IN, "zoom_in", Rule::DisplayArea, kViewBar),
    command(APPCMD_ZOOM_OUT, "zoom_out", Rule::DisplayArea, kViewBar),
    command(APPCMD_VIEW_NONE, "nothing", Rule::Never, APP_REACH_NONE),
    command(APPCMD_HELP, "help", Rule::Always, kHelpMenu | kToolbar),
    command(APPCMD_ABOUT, "about", Rule::Always, kHelpMenu | kToolbar),
    APP_COMMAND_INFO{APPCMD_RECENT_FIRST, APPCMD_RECENT_LAST, "open_recent", Rule::Always,
                     APP_REACH_RECENT_MENU},
    command(APPCMD_DELETE_SNAPSHOT, "delete_snapshot", Rule::Always, kPanel),
};

} // namespace

std::span<const APP_COMMAND_INFO> appCommandTable() {
    return kAppCommandRows;
}

const APP_COMMAND_INFO* findAppCommand(uint16_t command) {
    const auto it =
        std::find_if(kAppCommandRows.begin(), kAppCommandRows.end(), [command](const APP_COMMAND_INFO& c) {
            // Both ends belong to the range, so a single command, stored with first equal to last,
            // matches its own id alone.
            return command >= c.first && command <= c.last;
        });
    return it == kAppCommandRows.end() ? nullptr : &*it;
}

bool isAppCommandEnabled(uint16_t command, const APP_COMMAND_STATE& state) {
    const APP_COMMAND_INFO* info = findAppCommand(command);
    if (!info)
        return false;
    // This test precedes the rules because many rows are Rule::Always and would otherwise run in
    // the middle of a load.
    if (state.opening && command != APPCMD_HELP && command != APPCMD_ABOUT)
        return false;
    switch (info->rule) {
    case Rule::Always:
        return true;
    case Rule::HasImage:
        return state.hasImage;
    case Rule::PhotoshopSession:
        // Just the interactive mode qualifies; a silent session has a session mode too, but its OK
        // and Cancel stay disabled.
        return state.sessionMode == NS_PSFILTER::kModeInteractive;
    case Rule::PresetsPanel:
        return state.presetsPanelEnabled;
    case Rule::SkinMaskPanel:
        return state.skinMaskPanelEnabled;
    case Rule::RefinePanel:
        return state.refinePanelEnabled;
    case Rule::DisplayArea:
        return state.displayAreaEnabled;
    case Rule::Never:
        return false;
    }
    // Reached when the rule holds a value outside the enumeration; such a row counts as disabled.
    return false;
}

// Calls the sink once for each key, synchronously and in a fixed order. The early returns cut the
// list short, so a key added at the end reaches neither the state without a document nor refine
// mode.
void loadAppAccelerators(const APP_COMMAND_STATE& state, const APP_ACCELERATOR_SINK& add) {
    const bool standalone = state.sessionMode == NS_PSFILTER::kModeNone;
    add(VK_F1, 0, APPCMD_HELP);
    if (standalone)
        add('O', FCONTROL, APPCMD_OPEN);
    if (!state.hasImage)
        return;
    add('Z', FCONTROL, APPCMD_UNDO);
    add('Y', FCONTROL, APPCMD_REDO);
    if (!standalone) {
        add('S', FCONTROL, APPCMD_SESSION_OK);
        // In a session Ctrl+S, Ctrl+Shift+S and Enter all lead to the same OK command, so Save As
        // has no key there.
        add('S', FCONTROL | FSHIFT, APPCMD_SESSION_OK);
        add(VK_RETURN, 0, APPCMD_SESSION_OK);
        add(VK_ESCAPE, 0, APPCMD_SESSION_CANCEL);
    } else {
        add('S', FCONTROL, APPCMD_SAVE);
        add('S', FCONTROL | FSHIFT, APPCMD_SAVE_AS);
        add('W', FCONTROL, APPCMD_CLOSE);
    }
    // X means something else in refine mode. Returning here keeps it from being bound a second
    // time below, and leaves out the mask and preset keys, whose panels are disabled then.
    if (state.refineMode) {
        add('X', 0, APPCMD_REFINE_TARGET);
        return;
    }
    add('N', 0, APPCMD_CREATE_SNAPSHOT);
    add('X', 0, APPCMD_SHOW_MASK);
    add('S', 0, APPCMD_COLOR_PICK);
    add('S', FSHIFT, APPCMD_COLOR_PICK_EXPAND);
    add('S', FALT, APPCMD_COLOR_PICK_EXCLUDE);
    add(kKeyF5, 0, APPCMD_RESET_ADJUSTMENTS);
    add('P', 0, APPCMD_CREATE_PRESET);
    add('P', FCONTROL, APPCMD_MANAGE_PRESETS);
    add('M', 0, APPCMD_REFINE_MASK);
}

std::vector<ACCEL> appAccelerators(const APP_COMMAND_STATE& state) {
    std::vector<ACCEL> list;
    loadAppAccelerators(state, [&list](WORD key, BYTE flags, WORD command) {
        // FVIRTKEY makes the key field a virtual-key code; without it 'S' would be matched as a
        // character and the modifier flags would not apply.
        list.push_back(ACCEL{BYTE(flags | FVIRTKEY), key, command});
    });
    return list;
}

// The result tells the caller whether the command was one of the three toggles. Two calls with the
// same command restore the flags, and the other two options keep their values.
bool applyToggleCommand(uint16_t command, APP_TOGGLE_FLAGS& flags) {
    switch (command) {
    case FILTER_OPTION_DUPLICATE_LAYER:
        flags.options.duplicateLayer = !flags.options.duplicateLayer;
        return true;
    case FILTER_OPTION_SMART_FILTER:
        flags.options.smartFilter = !flags.options.smartFilter;
        return true;
    case FILTER_OPTION_OUTPUT_MASK:
        flags.options.outputMask = !flags.options.outputMask;
        return true;
    default:
        return false;
    }
}
