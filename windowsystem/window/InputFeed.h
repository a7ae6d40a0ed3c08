#pragma once
// How input and the monitor set reach the window layer. The display presenter feeds what the
// display reports, and tests feed the same calls ("injection"): one router takes both. Input is
// queued as it arrives and resolved to its window only when a thread retrieves it (the capture
// window, else the window under the pointer for the mouse; the focus window for keys and text),
// so a window moved, hidden or given the capture in between is honoured. What came before keeps its
// place: input is never resolved ahead of an activation the display made before it, nor dropped for
// want of a window while earlier input, which may give it one, still waits for its thread.
//
// Every call may be made from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "windowsystem/window/WinTypes.h"

/// Mouse buttons as the feed names them.
enum class MouseButton : uint8_t { left = 1, right = 2, middle = 3, x1 = 4, x2 = 5 };

/// Where a piece of input comes from.
struct FeedOrigin {
    /// The top-level window the display reported the event in (null: unknown). The pointer is
    /// looked up in it first, so that the display's stacking order wins over the layer's.
    HWND window = nullptr;
    /// Input made by a program rather than a device (tests); marked LLMHF_INJECTED for hooks.
    bool injected = true;
};

/// The pointer moved to a screen point. Moves not yet retrieved are merged into the last one.
void FeedMouseMove(POINT screen, FeedOrigin origin = {});
/// A button went down or up at a screen point.
void FeedMouseButton(MouseButton button, bool down, POINT screen, FeedOrigin origin = {});
/// The wheel turned by `delta` (WHEEL_DELTA a notch; positive away from the user, or to the
/// right for the horizontal wheel).
void FeedMouseWheel(int delta, bool horizontal, POINT screen, FeedOrigin origin = {});
/// The pointer left every window of the process.
void FeedPointerLeft();
/// A key went down (again while held: a repeat) or up. `virtualKey` may name a side
/// (VK_LSHIFT ...); messages carry the generic key. `character` is what the key types (0: none),
/// delivered as WM_CHAR by TranslateMessage. `extended` marks the keys of the extended block.
void FeedKey(int virtualKey, bool down, char32_t character = 0, bool extended = false);
/// The modifier keys the display says are held now (the state a key or button event carries, or the
/// keyboard read when a window of ours gets the focus). A press or release the display gave another
/// window (the release of Alt after Alt+F4 closed the window that had the keyboard) leaves no key held
/// here that is not held there: a modifier let go is released without a message, and one held counts
/// as held (its left side when neither side was), so the next key is read as the display has it.
void FeedModifiers(bool shift, bool control, bool alt);
/// Text typed through the input method (or injected): WM_CHAR messages, one per UTF-16 unit, to
/// the focus window.
void FeedText(std::u32string_view text);
/// Files dropped at a screen point: a WM_DROPFILES for the window there that accepts files (or
/// its nearest ancestor that does). Paths are local, absolute and UTF-8.
void FeedDrop(POINT screen, const std::vector<std::string>& paths);
/// The display activated one of our top-level windows (null: another program became active). Queued
/// with the input and taken up by the window's thread in its place: the input that came after it waits.
void FeedDisplayActivation(HWND topLevel);
/// True when keys should go through the input method: the focus window has not detached it.
bool FocusWantsInputMethod();

/// A dropped URI list split into local paths and what was refused.
struct DroppedPaths {
    std::vector<std::string> paths;   ///< absolute local paths, decoded
    std::vector<std::string> refused; ///< entries that are not local files (kept for the log)
};
/// Reads a text/uri-list: only file URIs of this machine (no host, "localhost" or this host's
/// name) are taken, percent escapes decoded (a name that is not UTF-8 is kept as its bytes);
/// anything else, a path that is not absolute or holds a NUL is refused. Nothing is ever opened or run.
DroppedPaths ParseDroppedUriList(std::string_view uriList, std::string_view hostName);

/// One monitor of the display.
struct DisplayMonitor {
    std::u16string name; ///< stable name (the output's); the handle follows it
    RECT rect;           ///< screen coordinates
    RECT work;           ///< part not taken by panels (empty: all of rect)
    /// The widths of the frame a window manager draws outside a captioned window (left, top,
    /// right, bottom; zero without one). Programs are given the work area less the frame: a
    /// window's own rectangle inside it keeps its frame, title bar included, on the work area.
    RECT frame{};
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    bool primary = false;
    std::vector<uint8_t> iccProfile; ///< empty: sRGB
};
/// Replaces the monitor set (the display presenter, or a test simulating monitors; without a
/// call the set is one 1920 x 1080 monitor at 96 DPI). Every top-level window whose monitor now
/// has another DPI gets WM_DPICHANGED, and when monitors or their profiles changed every
/// top-level window gets WM_DISPLAYCHANGE posted.
void SetDisplayMonitors(std::vector<DisplayMonitor> monitors);

/// The work area programs are given on a monitor: the one the display publishes (all of the
/// monitor when it publishes none or none on this monitor), less the frame widths, never empty.
RECT WorkAreaForWindows(const RECT& monitor, const RECT& published, const RECT& frame);
/// A top-level window's rectangle kept on a work area: no larger than it, and moved onto it.
RECT KeepOnWorkArea(const RECT& window, const RECT& work);
/// Sets the rectangle a maximised or minimised top-level window is restored to (a presenter keeping it
/// on a work area that changed under it); false for a window in its normal state, which is moved as
/// any window is, or for an invalid one.
bool SetNormalPlace(HWND hwnd, const RECT& rect);

/// A cursor as a display presenter shows it.
struct CursorPictures {
    int stockId = 0; ///< the stock name's number (32512 = IDC_ARROW ...), 0 for a made cursor
    struct Picture {
        int32_t width = 0;
        int32_t height = 0;
        int32_t hotX = 0;
        int32_t hotY = 0;
        std::vector<uint32_t> pixels; ///< premultiplied ARGB, rows top to bottom
    };
    std::vector<Picture> pictures; ///< a made cursor's pictures, smallest first
};
/// The pictures of a cursor; false for an unknown one.
bool GetCursorPictures(HCURSOR cursor, CursorPictures* out);
