#pragma once
// Internals of the input router shared by Input.cpp and Focus.cpp.
//
// Locks: the router's mutex comes before the tree lock (never take it while holding the tree
// lock); no lock is held while a window procedure, hook or presenter runs.

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/window_pvt.h"

namespace winlayer::input {

/// One piece of input as it arrived, not yet given to a window.
struct RawInput {
    enum Kind : uint8_t {
        moveEvent,
        buttonEvent,
        wheelEvent,
        keyEvent,
        characterEvent,
        dropEvent,
        pointerLeftEvent,
        activationEvent ///< the display activated a top-level window (`hint`; null: another program)
    };
    Kind kind = moveEvent;
    POINT pt;            ///< screen position of the pointer
    HWND hint = nullptr; ///< top-level window the display reported it in
    uint8_t button = 0;  ///< MouseButton
    bool down = false;   ///< button or key pressed
    bool horizontal = false;
    bool repeat = false;   ///< key: was already down
    bool system = false;   ///< key: WM_SYSKEYDOWN/UP (Alt held without Ctrl, or F10)
    bool extended = false; ///< key of the extended block
    int delta = 0;         ///< wheel
    int vk = 0;            ///< generic virtual key
    WORD scan = 0;
    char32_t ch = 0; ///< key: the character it types; character: one UTF-16 unit
    DWORD time = 0;
    uintptr_t serial = 0; ///< numbered as it arrived (GetMessageExtraInfo)
    HDROP drop = nullptr;
    std::shared_ptr<ThreadQueue> owner; ///< activation: the thread that takes it up
    std::array<BYTE, 256> keys{};       ///< key state after the event
};

/// The last button press, for double clicks.
struct LastPress {
    uint8_t button = 0;
    HWND hwnd = nullptr;
    DWORD time = 0;
    POINT pt;
    bool valid = false;
};

/// Process-wide input state.
struct Router {
    std::mutex lock;
    std::deque<RawInput> raw;
    std::atomic<size_t> pending{0}; ///< raw.size(), read without the lock
    std::array<BYTE, 256> keys{};   ///< the keys now (GetAsyncKeyState)
    POINT cursorPos;
    HWND focus = nullptr;
    DWORD focusChanges = 0;    ///< moves of the focus (GetFocusChangeCount)
    DWORD focusChangeTime = 0; ///< when it last moved (GetFocusChangeTime)
    HWND active = nullptr;
    HWND capture = nullptr;
    HWND tracked = nullptr;     ///< TME_LEAVE window
    HWND mouseWindow = nullptr; ///< window the pointer was last found over
    LastPress lastPress;
    HCURSOR cursor = nullptr;
};
Router& router();

/// Replaces one of the router's values: false (nothing changed) when it already was `next`.
template <typename T> bool exchangeState(T Router::*field, T next, T& previous) {
    std::lock_guard<std::mutex> g(router().lock);
    previous = router().*field;
    if (previous == next)
        return false;
    router().*field = next;
    return true;
}

/// Sends a message to a window of any thread when it is still a window.
LRESULT sendIfWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// True when `w` is `root` or a descendant of it (tree lock held).
bool withinLocked(const WindowObj* w, const WindowObj* root);
/// Focus change without activation (Focus.cpp).
HWND setFocusHere(HWND hwnd);
/// A visible, enabled window owned (directly or not) by a disabled top-level window: the one a
/// press on it brings forward (tree lock held).
HWND enabledPopupOfLocked(const WindowObj* top);

/// Files of one drop (DropFiles.cpp).
HDROP makeDrop(std::vector<std::u16string> paths);
void setDropPoint(HDROP drop, POINT client, bool inClient);
} // namespace winlayer::input
