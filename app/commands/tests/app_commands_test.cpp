// The command table: the enable rules by state, the accelerator lists by state, that every command is
// reachable, and the keys through the window layer's accelerator translation into the dispatcher.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/commands/AppCommandDispatcher.h"
#include "windowsystem/window/WinApi.h"

namespace {

/// The editor with a document open in normal mode: every panel but the refine panel enabled.
APP_COMMAND_STATE documentState(int32_t mode = NS_PSFILTER::kModeNone) {
    APP_COMMAND_STATE s;
    s.sessionMode = mode;
    s.hasImage = true;
    s.presetsPanelEnabled = true;
    s.skinMaskPanelEnabled = true;
    s.displayAreaEnabled = true;
    return s;
}

/// Refine mode: the refine panel owns the right page, the other adjustment panels are disabled.
APP_COMMAND_STATE refineState(int32_t mode = NS_PSFILTER::kModeNone) {
    APP_COMMAND_STATE s = documentState(mode);
    s.refineMode = true;
    s.presetsPanelEnabled = false;
    s.skinMaskPanelEnabled = false;
    s.refinePanelEnabled = true;
    return s;
}

std::string keyName(const ACCEL& a) {
    std::string name;
    if (a.fVirt & FCONTROL)
        name += "Ctrl+";
    if (a.fVirt & FSHIFT)
        name += "Shift+";
    if (a.fVirt & FALT)
        name += "Alt+";
    if (a.key == VK_F1)
        name += "F1";
    else if (a.key == VK_F1 + 4)
        name += "F5";
    else if (a.key == VK_RETURN)
        name += "Enter";
    else if (a.key == VK_ESCAPE)
        name += "Esc";
    else
        name += char(a.key);
    return name + "=" + std::to_string(a.cmd);
}

std::vector<std::string> keyNames(const APP_COMMAND_STATE& state) {
    std::vector<std::string> names;
    for (const ACCEL& a : appAccelerators(state)) {
        EXPECT_TRUE(a.fVirt & FVIRTKEY) << keyName(a);
        names.push_back(keyName(a));
    }
    return names;
}

} // namespace

TEST(AppCommandTable, RulesFollowTheState) {
    const APP_COMMAND_STATE none;
    const APP_COMMAND_STATE doc = documentState();
    const APP_COMMAND_STATE session = documentState(NS_PSFILTER::kModeInteractive);
    const APP_COMMAND_STATE silent = documentState(NS_PSFILTER::kModeSilent);
    const APP_COMMAND_STATE refine = refineState();
    struct Case {
        uint16_t command;
        APP_COMMAND_STATE state;
        bool enabled;
    } cases[] = {
        {APPCMD_OPEN, none, true},
        {APPCMD_SAVE, none, true}, // the save road itself answers without a document
        {APPCMD_SAVE_AS, none, false},
        {APPCMD_SAVE_AS, doc, true},
        {APPCMD_CLOSE, none, true},
        {APPCMD_QUIT, none, true},
        {APPCMD_SESSION_OK, doc, false},
        {APPCMD_SESSION_OK, silent, false},
        {APPCMD_SESSION_OK, session, true},
        {APPCMD_SESSION_CANCEL, doc, false},
        {APPCMD_SESSION_CANCEL, session, true},
        {FILTER_OPTION_OUTPUT_MASK, none, true},
        {APPCMD_UNDO, none, true},
        {APPCMD_RESET_ADJUSTMENTS, doc, true},
        {APPCMD_RESET_ADJUSTMENTS, refine, false},
        {APPCMD_CREATE_SNAPSHOT, refine, true},
        {APPCMD_MANAGE_PRESETS, refine, false},
        {APPCMD_SHOW_MASK, doc, true},
        {APPCMD_SHOW_MASK, refine, false},
        {APPCMD_REFINE_MASK, doc, true},
        {APPCMD_REFINE_MASK, refine, false},
        {APPCMD_REFINE_TARGET, doc, false},
        {APPCMD_REFINE_TARGET, refine, true},
        {APPCMD_SHOW_PAINTED_AREA, refine, true},
        {APPCMD_VIEW_SPLIT_TOP_BOTTOM, none, false},
        {APPCMD_ZOOM_OUT, doc, true},
        {APPCMD_VIEW_NONE, doc, false},
        {APPCMD_HELP, none, true},
        {APPCMD_ABOUT, session, true},
        {APPCMD_RECENT_FIRST, none, true},
        {APPCMD_RECENT_LAST, none, true},
        {APPCMD_DELETE_SNAPSHOT, none, true},
        {101, doc, false}, // not a command of the table
        {1121, doc, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAppCommandEnabled(c.command, c.state), c.enabled) << c.command;

    // While a photo opens, N and every other command wait for it; only help and about run.
    for (APP_COMMAND_STATE opening : {none, doc, refine, session}) {
        opening.opening = true;
        for (const APP_COMMAND_INFO& row : appCommandTable())
            EXPECT_EQ(isAppCommandEnabled(row.first, opening),
                      row.first == APPCMD_HELP || row.first == APPCMD_ABOUT)
                << row.name;
    }
}

TEST(AppCommandTable, AcceleratorsFollowTheState) {
    using V = std::vector<std::string>;
    EXPECT_EQ(keyNames(APP_COMMAND_STATE{}), (V{"F1=400", "Ctrl+O=100"}));
    APP_COMMAND_STATE noImageSession;
    noImageSession.sessionMode = NS_PSFILTER::kModeInteractive;
    EXPECT_EQ(keyNames(noImageSession), V{"F1=400"});
    EXPECT_EQ(
        keyNames(documentState()),
        (V{"F1=400", "Ctrl+O=100", "Ctrl+Z=200", "Ctrl+Y=201", "Ctrl+S=102", "Ctrl+Shift+S=103", "Ctrl+W=104",
           "N=203", "X=206", "S=207", "Shift+S=208", "Alt+S=209", "F5=202", "P=204", "Ctrl+P=205", "M=210"}));
    EXPECT_EQ(
        keyNames(documentState(NS_PSFILTER::kModeInteractive)),
        (V{"F1=400", "Ctrl+Z=200", "Ctrl+Y=201", "Ctrl+S=108", "Ctrl+Shift+S=108", "Enter=108", "Esc=109",
           "N=203", "X=206", "S=207", "Shift+S=208", "Alt+S=209", "F5=202", "P=204", "Ctrl+P=205", "M=210"}));
    EXPECT_EQ(keyNames(refineState()), (V{"F1=400", "Ctrl+O=100", "Ctrl+Z=200", "Ctrl+Y=201", "Ctrl+S=102",
                                          "Ctrl+Shift+S=103", "Ctrl+W=104", "X=211"}));
    EXPECT_EQ(keyNames(refineState(NS_PSFILTER::kModeInteractive)),
              (V{"F1=400", "Ctrl+Z=200", "Ctrl+Y=201", "Ctrl+S=108", "Ctrl+Shift+S=108", "Enter=108",
                 "Esc=109", "X=211"}));
}

// Every command of the table is reachable by a key or from a menu, the toolbar or a panel; each state's
// keys are bound once and lead to commands enabled in that state.
TEST(AppCommandTable, EveryCommandIsReachableAndEveryKeyEnabled) {
    const std::vector<APP_COMMAND_STATE> states = {APP_COMMAND_STATE{}, documentState(),
                                                   documentState(NS_PSFILTER::kModeInteractive),
                                                   refineState(), refineState(NS_PSFILTER::kModeInteractive)};
    std::set<uint16_t> byKey;
    for (const APP_COMMAND_STATE& s : states) {
        std::set<std::pair<int, int>> keys;
        for (const ACCEL& a : appAccelerators(s)) {
            EXPECT_TRUE(keys.insert({a.key, a.fVirt}).second) << "bound twice: " << keyName(a);
            EXPECT_TRUE(isAppCommandEnabled(a.cmd, s)) << keyName(a);
            byKey.insert(a.cmd);
        }
    }
    uint16_t previous = 0;
    for (const APP_COMMAND_INFO& c : appCommandTable()) {
        EXPECT_LT(previous, c.first) << c.name; // ordered, no overlaps
        EXPECT_LE(c.first, c.last) << c.name;
        previous = c.last;
        EXPECT_EQ(findAppCommand(c.first), &c);
        if (c.rule == APP_COMMAND_RULE::Never)
            continue;
        EXPECT_TRUE(c.reach != APP_REACH_NONE || byKey.count(c.first)) << c.name << " is not reachable";
    }
    // The commands the product's keys name are all in the table.
    for (uint16_t id : byKey)
        EXPECT_NE(findAppCommand(id), nullptr) << id;
}

// The product's filter-option commands (Duplicate Layer, Smart Filter, Output Mask) flip their own option
// only; a command that is no toggle changes nothing.
TEST(AppCommandTable, FilterOptionTogglesFlipTheirOption) {
    struct Case {
        uint16_t command;
        NS_PSFILTER::FilterOptions after;
    };
    const Case cases[] = {
        {FILTER_OPTION_DUPLICATE_LAYER, {1, 0, 0}},
        {FILTER_OPTION_SMART_FILTER, {0, 1, 0}},
        {FILTER_OPTION_OUTPUT_MASK, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        APP_TOGGLE_FLAGS f;
        EXPECT_TRUE(applyToggleCommand(c.command, f)) << c.command;
        EXPECT_EQ(f.options, c.after) << c.command;
        EXPECT_TRUE(applyToggleCommand(c.command, f)) << c.command;
        EXPECT_EQ(f.options, NS_PSFILTER::FilterOptions{}) << c.command;
    }
    APP_TOGGLE_FLAGS f;
    f.options = {1, 0, 1};
    EXPECT_FALSE(applyToggleCommand(APPCMD_SAVE, f));
    EXPECT_EQ(f.options, (NS_PSFILTER::FilterOptions{1, 0, 1}));
}

namespace {

/// A window that hands its WM_COMMAND to the dispatcher, as the main window does.
struct CommandKeysFixture {
    static CommandKeysFixture* current;
    CAppCommandDispatcher dispatcher;
    APP_COMMAND_STATE state;
    std::vector<std::string> ran;
    int beeps = 0;
    int focus = 0;
    HWND window = nullptr;

    static LRESULT procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_COMMAND && current && lParam == 0) {
            current->dispatcher.Dispatch(LOWORD(wParam), current->state);
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

    CommandKeysFixture() {
        current = this;
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = &CommandKeysFixture::procedure;
            wc.lpszClassName = u"LumidermaCommandKeysTest";
            return RegisterClass(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        window =
            CreateWindowEx(0, u"LumidermaCommandKeysTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr);
        for (const APP_COMMAND_INFO& c : appCommandTable())
            dispatcher.SetRangeHandler(c.first, c.last, [this, &c](uint16_t id) {
                ran.push_back(std::string(c.name) + (c.first != c.last ? std::to_string(id - c.first) : ""));
            });
        dispatcher.SetBeep([this] { ++beeps; });
        dispatcher.SetFocusImage([this] { ++focus; });
    }
    ~CommandKeysFixture() {
        DestroyWindow(window);
        current = nullptr;
    }

    /// Presses a key with modifiers against the accelerator table of the current state; the names of
    /// the commands that ran.
    std::vector<std::string> press(WORD key, BYTE modifiers = 0) {
        ran.clear();
        const std::vector<ACCEL> list = appAccelerators(state);
        HACCEL table = CreateAcceleratorTable(list.data(), int(list.size()));
        BYTE keys[256] = {};
        keys[VK_CONTROL] = modifiers & FCONTROL ? 0x80 : 0;
        keys[VK_SHIFT] = modifiers & FSHIFT ? 0x80 : 0;
        keys[VK_MENU] = modifiers & FALT ? 0x80 : 0;
        SetKeyboardState(keys);
        MSG m{window, UINT(modifiers & FALT ? WM_SYSKEYDOWN : WM_KEYDOWN), key, 0, 0, {}, 0};
        TranslateAccelerator(window, table, &m);
        DestroyAcceleratorTable(table);
        BYTE up[256] = {};
        SetKeyboardState(up);
        return ran;
    }
};

CommandKeysFixture* CommandKeysFixture::current = nullptr;

} // namespace

// Every key of every state reaches its command through the window layer's translation and the
// dispatcher, and runs exactly when the command is enabled.
TEST(AppCommandKeys, EveryAcceleratorRunsItsCommand) {
    CommandKeysFixture f;
    ASSERT_TRUE(f.window);
    for (const APP_COMMAND_STATE& s : {APP_COMMAND_STATE{}, documentState(),
                                       documentState(NS_PSFILTER::kModeInteractive), refineState()}) {
        f.state = s;
        for (const ACCEL& a : appAccelerators(s)) {
            const std::vector<std::string> ran = f.press(a.key, BYTE(a.fVirt & ~FVIRTKEY));
            ASSERT_EQ(ran.size(), 1u) << keyName(a);
            EXPECT_EQ(ran[0], findAppCommand(a.cmd)->name) << keyName(a);
        }
    }
}

// The situations users meet: the before image, X in and out of refine mode, a session's keys, no
// document, the empty command.
TEST(AppCommandKeys, KeysInTheEditorsSituations) {
    using V = std::vector<std::string>;
    CommandKeysFixture f;

    // While Space shows the before image, Ctrl+S beeps and saves nothing.
    f.state = documentState();
    f.state.showingBefore = true;
    EXPECT_EQ(f.press('S', FCONTROL), V{});
    EXPECT_EQ(f.beeps, 1);
    f.state.showingBefore = false;
    EXPECT_EQ(f.press('S', FCONTROL), V{"save"});
    EXPECT_EQ(f.beeps, 1);
    EXPECT_GE(f.focus, 1); // the image area has the keyboard again

    // X shows the mask outside refine mode and switches the brush target inside it.
    EXPECT_EQ(f.press('X'), V{"show_mask"});
    f.state = refineState();
    EXPECT_EQ(f.press('X'), V{"refine_target"});
    EXPECT_EQ(f.press('M'), V{}); // not bound in refine mode

    // In an interactive session Ctrl+S and Enter return to the host, Esc cancels, Ctrl+O is not bound.
    f.state = documentState(NS_PSFILTER::kModeInteractive);
    EXPECT_EQ(f.press('S', FCONTROL), V{"session_ok"});
    EXPECT_EQ(f.press(VK_RETURN), V{"session_ok"});
    EXPECT_EQ(f.press(VK_ESCAPE), V{"session_cancel"});
    EXPECT_EQ(f.press('O', FCONTROL), V{});
    EXPECT_EQ(f.press('W', FCONTROL), V{});

    // Without a document Ctrl+Z is not bound; Ctrl+O and F1 are.
    f.state = APP_COMMAND_STATE{};
    EXPECT_EQ(f.press('Z', FCONTROL), V{});
    EXPECT_EQ(f.press('O', FCONTROL), V{"open"});
    EXPECT_EQ(f.press(VK_F1), V{"help"});

    // Commands from menus and panels go through the same rules.
    f.ran.clear();
    f.state = documentState();
    EXPECT_EQ(f.dispatcher.Dispatch(APPCMD_VIEW_NONE, f.state), CAppCommandDispatcher::kRefused);
    EXPECT_EQ(f.dispatcher.Dispatch(APPCMD_SESSION_OK, f.state), CAppCommandDispatcher::kRefused);
    EXPECT_EQ(f.dispatcher.Dispatch(APPCMD_RECENT_FIRST + 3, f.state), CAppCommandDispatcher::kRan);
    EXPECT_EQ(f.ran, V{"open_recent3"});
    f.dispatcher.SetHandler(APPCMD_ABOUT, {});
    EXPECT_EQ(f.dispatcher.Dispatch(APPCMD_ABOUT, f.state), CAppCommandDispatcher::kNoHandler);
}
