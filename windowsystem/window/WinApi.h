#pragma once
// The window layer: per-thread message queues, windows and their tree, painting state,
// timers, hooks, accelerators, modal loops and messages between processes of one user.
//
// Threading: every thread gets its queue on first use (any call below that needs one). A
// window belongs to the thread that created it; its procedure runs only there. Posting,
// sending, timers, invalidation and the read-only queries may be called from any thread;
// a call that changes a window of another thread (geometry, show, styles, text) is carried
// out on the window's own thread, the caller waiting as for a sent message.
//
// Failures: a stale, destroyed, foreign or made-up handle is refused (FALSE, 0 or null) with
// GetLastError() = ERROR_INVALID_WINDOW_HANDLE; nothing is dereferenced on a guess. A window
// procedure that throws is logged and the message's result is 0; the queue stays whole.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "windowsystem/window/WinTypes.h"

// ---- errors ----
/// The calling thread's last error of the window layer (0 when the last failing call set none).
DWORD GetLastError();
/// Sets the calling thread's last error.
void SetLastError(DWORD code);

// ---- threads and queues ----
/// The calling thread's id (the kernel's thread id).
DWORD GetCurrentThreadId();
/// The calling process's id.
DWORD GetCurrentProcessId();
/// Milliseconds of the layer's clock (replaceable in tests, see WindowTesting.h).
DWORD GetTickCount();
/// Time stamp of the last message retrieved on this thread.
LONG GetMessageTime();
/// Screen position of the mouse when the last message retrieved on this thread was made,
/// MAKELONG(x, y).
DWORD GetMessagePos();
/// Extra information of the last input message retrieved on this thread: the serial number the
/// input was given when it arrived (mouse, keys and text, counted together from 1; 0 before any).
/// The same number is the dwExtraInfo of the input's low-level hook call and of its entry in the
/// move history, so a handler can tell which moves came after the input it handles.
LPARAM GetMessageExtraInfo();

// ---- posting and sending ----
/// Queues a message for a window (any thread, also a window of another process of this user).
/// FALSE for an invalid window; a window of another process takes only WM_NULL, WM_CLOSE and
/// messages from WM_USER to 0xBFFF (their parameters are plain numbers, never pointers).
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// Queues a message without a window for a thread; FALSE (ERROR_INVALID_THREAD_ID) when that
/// thread has no queue.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
/// Asks the calling thread's message loop to end: WM_QUIT with wParam exitCode is retrieved once
/// every message posted before it has been, whatever the retrieval filter.
void PostQuitMessage(int exitCode);
/// Calls the window's procedure and returns its result. For a window of this thread the call is
/// direct; for another thread's window the caller waits and meanwhile handles the messages sent
/// to its own thread; for a window of another process the message goes across and the caller
/// waits for the reply the same way. 0 for an invalid window.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// As SendMessage, waiting at most timeoutMs for the reply (flags: SMTO_NORMAL). Nonzero with the
/// procedure's result in *result when it came; 0 when the window is invalid or the time ran out
/// (ERROR_TIMEOUT: the window's thread, or its process, does not answer; the message may still be
/// handled later).
LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           LRESULT* result);
/// As SendMessage for a window of this thread; for another thread's window the message is handed
/// over and the call returns at once. FALSE for an invalid window.
BOOL SendNotifyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- retrieving ----
/// Waits for a message of the thread matching the filters (hwnd: a window and its descendants,
/// null any, (HWND)-1 thread messages only; min..max both 0 for all) and removes it. Sent
/// messages are handled meanwhile. Returns 0 for WM_QUIT, -1 for an invalid window filter,
/// else nonzero. Retrieval order: sent, posted, input, WM_PAINT, WM_TIMER.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
/// Like GetMessage without waiting; flags PM_REMOVE or PM_NOREMOVE, optionally limited with
/// PM_QS_INPUT, PM_QS_POSTMESSAGE, PM_QS_PAINT and PM_QS_SENDMESSAGE. FALSE when nothing matched.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT flags);
/// Waits until the thread's queue holds something it did not hold at the last retrieval.
BOOL WaitMessage();
/// WaitMessage with a limit in milliseconds (negative: none); true when something arrived.
bool WaitMessageTimeout(int timeoutMs);
/// Calls the procedure of msg->hwnd (of this thread) and returns its result; 0 for thread
/// messages and invalid windows. A thread message goes to the thread's message procedure, if it set
/// one (SetThreadMessageProc).
LRESULT DispatchMessage(const MSG* msg);
/// Handles a message posted to a thread rather than a window.
using THREADMSGPROC = void (*)(const MSG& msg);
/// Sets the calling thread's procedure for the thread messages a loop dispatches (null: none, they
/// are dropped). A thread whose own loop handles its thread messages before dispatching still gets
/// those that a nested loop (a menu, the menu bar's keys, a busy wait) reads; returns the previous one.
THREADMSGPROC SetThreadMessageProc(THREADMSGPROC proc);
/// Posts WM_CHAR (WM_SYSCHAR) for a WM_KEYDOWN (WM_SYSKEYDOWN) that produces a character, as
/// UTF-16 units (two for a character beyond U+FFFF); TRUE when it posted.
BOOL TranslateMessage(const MSG* msg);

// ---- timers ----
/// Starts or restarts timer `id` of the window (any thread may set one on any window of the
/// process); WM_TIMER arrives every `elapseMs` (at least USER_TIMER_MINIMUM), at most one
/// waiting at a time. Without a window the timer belongs to the calling thread and a fresh id is
/// returned when `id` is not one of its timers. 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs);
/// Stops a timer; FALSE when there was none.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- hooks ----
/// Installs a hook procedure for one thread (0: the calling thread). WH_CALLWNDPROCRET is called
/// on that thread after each sent message was handled, lParam a CWPRETSTRUCT*. WH_MOUSE_LL
/// (threadId 0) sees every mouse event of the process as it arrives, before any window does:
/// wParam the mouse message, lParam an MSLLHOOKSTRUCT*; it is called on the installing thread
/// while that thread retrieves messages (the arriving event waits up to half a second for it),
/// and a nonzero result swallows the event. Null on failure.
HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, DWORD threadId);
/// Removes a hook; FALSE for an unknown one.
BOOL UnhookWindowsHookEx(HHOOK hook);
/// Passes a hook call on to the next hook of the chain; 0 when there is none.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// ---- accelerators and key state ----
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
/// Copies up to `count` entries into `out` (null: only counts); returns the number of entries.
int CopyAcceleratorTable(HACCEL table, ACCEL* out, int count);
/// For a key or character message matching an entry (modifiers from GetKeyState), sends
/// WM_COMMAND (MAKEWPARAM(cmd, 1), 0) to hwnd and returns TRUE.
int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);
/// State of a virtual key as of the last input message this thread retrieved: bit 15 down, bit 0
/// toggled. Mouse buttons are keys too (VK_LBUTTON ...); the generic VK_SHIFT, VK_CONTROL and
/// VK_MENU are down while either side is.
int16_t GetKeyState(int virtualKey);
BOOL GetKeyboardState(BYTE* state256);
/// Replaces this thread's table until the next input message is retrieved.
BOOL SetKeyboardState(const BYTE* state256);
/// The key's state now, whatever has been retrieved: bit 15 down.
int16_t GetAsyncKeyState(int virtualKey);
/// MAPVK_VK_TO_VSC: the key's scan code, with 0x100 added for keys of the extended block (so
/// that `code << 16` is the key-message lParam that GetKeyNameText names); MAPVK_VSC_TO_VK: the
/// virtual key of a scan code (0x100 for the extended block); MAPVK_VK_TO_CHAR: the unshifted
/// character of a US keyboard (letters upper case). 0 when there is none.
UINT MapVirtualKey(UINT code, UINT mapType);
/// The English name of the key in bits 16-24 of a key message's lParam ("A", "F5", "Page Up",
/// "Num +"); returns its length, 0 for an unknown key.
int GetKeyNameText(LONG lParam, LPWSTR buffer, int size);

// ---- keyboard focus, activation and mouse capture ----
/// Gives the keyboard focus to a window (null: to none), activating its top-level window first.
/// The window losing it gets WM_KILLFOCUS (wParam the new one), then the new one WM_SETFOCUS
/// (wParam the old one). Returns the previous focus window, null on failure.
HWND SetFocus(HWND hwnd);
/// The focus window when it belongs to the calling thread, else null.
HWND GetFocus();
/// How many times the keyboard focus moved so far (to another window of ours, to none, or away to
/// another program): two reads that differ mean the focus went somewhere between them, even if it
/// came back.
DWORD GetFocusChangeCount();
/// When the keyboard focus last moved, on the clock of MSG::time: an input message whose time is
/// earlier arrived before the move (it went to the window that had the keyboard then, though it is
/// read, and addressed, after it).
DWORD GetFocusChangeTime();
/// Activates a top-level window: WM_ACTIVATE (WA_INACTIVE, new) to the active one, then
/// WM_ACTIVATE (WA_ACTIVE, old) to the new one, whose default handling gives it the focus; the
/// focus always ends inside the active window. Windows with WS_EX_NOACTIVATE are never
/// activated. Returns the previously active window.
HWND SetActiveWindow(HWND hwnd);
/// The active window when it belongs to the calling thread, else null.
HWND GetActiveWindow();
/// Activates the window and asks the display to bring it forward.
BOOL SetForegroundWindow(HWND hwnd);
/// The active window of the process (null while another program is active).
HWND GetForegroundWindow();
/// Sends every mouse message to the window, wherever the pointer is, until released. The window
/// losing the capture gets WM_CAPTURECHANGED (lParam the new one). Returns the previous one.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
/// The capture window when it belongs to the calling thread, else null.
HWND GetCapture();
/// TME_LEAVE: WM_MOUSELEAVE is posted once the mouse leaves the window (at once when it is not
/// over it); TME_CANCEL ends that; TME_QUERY fills in the current request.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* request);
/// The visible, enabled window at a screen point (deepest child), null when none of this
/// process is there.
HWND WindowFromPoint(POINT point);
/// The pointer's screen position.
BOOL GetCursorPos(POINT* point);
/// The pointer's last moves as they arrived (before moves waiting for a thread were merged into
/// one message), newest first: finds `point` among the last 64 moves (the newest one at its x and
/// y, and at its time unless that is 0) and copies it and the moves before it, at most `count`,
/// into `out`. Returns the number copied, or -1: ERROR_POINT_NOT_FOUND, or ERROR_INVALID_PARAMETER
/// for a size other than sizeof(MOUSEMOVEPOINT), a count outside 0..64 or a resolution other than
/// GMMP_USE_DISPLAY_POINTS.
int GetMouseMovePointsEx(UINT size, const MOUSEMOVEPOINT* point, MOUSEMOVEPOINT* out, int count,
                         DWORD resolution);
/// Longest time between the presses of a double click, milliseconds.
UINT GetDoubleClickTime();

// ---- cursors ----
/// One picture of a cursor: premultiplied ARGB pixels (0xAARRGGBB in a 32-bit word).
struct CursorImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t hotX = 0;
    int32_t hotY = 0;
    const uint32_t* pixels = nullptr; ///< width * height words, rows top to bottom
};
/// A stock cursor (module null, name IDC_ARROW ...); null for anything else.
HCURSOR LoadCursor(HINSTANCE module, LPCWSTR name);
/// A cursor from pictures of several sizes (the display picks the size nearest its cursor size
/// at the monitor's DPI). Null when no picture is usable.
HCURSOR CreateCursorFromImages(const CursorImage* images, int count);
/// Frees a made cursor (stock cursors stay); FALSE for an unknown one.
BOOL DestroyCursor(HCURSOR cursor);
/// Shows a cursor (null: none) and returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// ---- window icons ----
/// One picture of a window's icon: premultiplied ARGB pixels (0xAARRGGBB in a 32-bit word).
struct IconImage {
    int32_t width = 0;
    int32_t height = 0;
    const uint32_t* pixels = nullptr; ///< width * height words, rows top to bottom
};
/// Gives a top-level window its icon in one or more sizes (the desktop picks the size its panel or
/// task switcher shows); no pictures take it away. The pictures are copied. FALSE for an invalid
/// window or a picture without pixels or larger than 512 x 512.
BOOL SetWindowIcon(HWND hwnd, const IconImage* images, int count);

// ---- input method ----
/// The window's input-method context; null when it was detached.
HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC context);
/// Attaches a context (null: detaches, so keys give their plain characters without the input
/// method); returns the previous one.
HIMC ImmAssociateContext(HWND hwnd, HIMC context);

// ---- dropped files ----
/// Sets or clears WS_EX_ACCEPTFILES: files dropped on the window or a child without it arrive
/// as WM_DROPFILES (wParam an HDROP).
void DragAcceptFiles(HWND hwnd, BOOL accept);
/// index 0xFFFFFFFF: the number of files; buffer null: the length of a path; else copies the
/// path (at most size - 1 units and a terminating 0) and returns the units copied.
UINT DragQueryFile(HDROP drop, UINT index, LPWSTR buffer, UINT size);
/// Where the files were dropped, client coordinates; TRUE when inside the client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

// ---- clipboard (text only) ----
/// Puts text on the clipboard (the display's when there is one); FALSE on failure.
BOOL SetClipboardText(std::u16string_view text);
/// The clipboard's text; false when it holds none.
bool GetClipboardText(std::u16string* text);

// ---- monitors, DPI, metrics and colours ----
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
/// The monitor with the largest part of the rectangle (MONITOR_DEFAULTTONEAREST: else the
/// nearest; ..._TOPRIMARY: else the primary; ..._TONULL: else null).
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
/// Fills MONITORINFO (MONITORINFOEX when cbSize says so); FALSE for an unknown monitor.
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
/// Every monitor, the primary first.
std::vector<HMONITOR> GetDisplayMonitors();
/// The monitor's DPI (all three kinds give the effective DPI).
HRESULT GetDpiForMonitor(HMONITOR monitor, int type, UINT* dpiX, UINT* dpiY);
/// The DPI a window is laid out for: that of its top-level window's monitor, kept until the
/// window moves to a monitor of another DPI and receives WM_DPICHANGED (wParam MAKEWPARAM(x,
/// y), lParam a RECT* with the suggested new window rectangle: the same top-left corner, the
/// size scaled by the ratio of the DPIs).
UINT GetDpiForWindow(HWND hwnd);
/// The primary monitor's DPI.
UINT GetDpiForSystem();
/// A system metric (SM_...) at the primary monitor's DPI.
int GetSystemMetrics(int index);
int GetSystemMetricsForDpi(int index, UINT dpi);
/// A system colour (COLOR_...) as a COLORREF.
DWORD GetSysColor(int index);
/// The monitor's ICC profile; false (and `profile` emptied) when it has none and is taken as sRGB.
bool GetMonitorColorProfile(HMONITOR monitor, std::vector<uint8_t>* profile);

// ---- classes ----
/// Registers a class of this process; 0 (ERROR_CLASS_ALREADY_EXISTS) when the name is taken.
/// Class names compare without regard to ASCII case.
ATOM RegisterClass(const WNDCLASS* wc);
/// FALSE when the class is unknown or windows of it still exist.
BOOL UnregisterClass(LPCWSTR className);
BOOL GetClassInfo(LPCWSTR className, WNDCLASS* wc);
/// Copies the class name of a window; returns its length (0 on failure).
int GetClassName(HWND hwnd, LPWSTR buffer, int maxCount);
/// GCL_STYLE: the class style of a window; 0 otherwise.
DWORD GetClassLong(HWND hwnd, int index);

// ---- windows ----
/// Creates a window on the calling thread: WM_GETMINMAXINFO (resizable top-level windows),
/// WM_NCCREATE (FALSE fails), WM_CREATE (-1 fails and destroys the window), WM_SIZE, WM_MOVE, and
/// with WS_VISIBLE the show sequence. `menuOrId` is the id of a child window. Parent
/// HWND_MESSAGE makes a message-only window. Null on failure.
HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, UINT_PTR menuOrId, void* param);
/// Calls `hook` once, on the calling thread, for the next window this thread creates: with the new
/// handle, before the window's first message (the class layer binds its window objects to their
/// windows here). The hook is cleared by that call; an empty function clears it.
void SetNextWindowCreationHook(std::function<void(HWND)> hook);
/// Destroys a window of the calling thread: owned windows first, then WM_DESTROY to the window
/// and its descendants (parent first) and WM_NCDESTROY (children first). FALSE for an invalid
/// window or one of another thread (ERROR_ACCESS_DENIED).
BOOL DestroyWindow(HWND hwnd);
/// TRUE for a live window of this process or of another process of this user.
BOOL IsWindow(HWND hwnd);
/// The default handling: WM_SETTEXT/WM_GETTEXT/WM_GETTEXTLENGTH keep the text, WM_CLOSE destroys
/// the window, WM_PAINT validates, WM_WINDOWPOSCHANGED sends WM_SIZE and WM_MOVE, WM_SETREDRAW
/// switches painting, WM_NCCREATE accepts; other messages give 0.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// Calls a window procedure for a window (of this thread) the way the layer does.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// The thread of a window (0 when invalid); *processId gets its process.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

/// Finds a window by class and title (null: any) after `childAfter` among the children of
/// `parent` (null: top-level windows; HWND_MESSAGE: message-only windows, this process first,
/// then the other processes of this user). A process that does not answer within a few seconds is
/// passed over; null then sets ERROR_TIMEOUT.
HWND FindWindowEx(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
HWND FindWindow(LPCWSTR className, LPCWSTR windowName);

/// The parent of a child window, the owner of any other; null for none or an invalid window.
HWND GetParent(HWND hwnd);
/// Makes `newParent` (null: top level) the parent; returns the old parent or null on failure.
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetAncestor(HWND hwnd, UINT flags);
/// GW_CHILD, GW_HWNDFIRST/LAST/NEXT/PREV (z-order among siblings, top first), GW_OWNER.
HWND GetWindow(HWND hwnd, UINT cmd);
BOOL IsChild(HWND parent, HWND hwnd);
/// The root of the top-level windows.
HWND GetDesktopWindow();
/// Children of a window in z-order (top first); empty for an invalid window.
std::vector<HWND> GetChildWindows(HWND parent);

LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
/// GWL_STYLE and GWL_EXSTYLE send WM_STYLECHANGING/WM_STYLECHANGED; returns the old value.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
int GetDlgCtrlID(HWND hwnd);
/// The first child with that id.
HWND GetDlgItem(HWND parent, int id);

BOOL SetWindowText(HWND hwnd, LPCWSTR text);
int GetWindowText(HWND hwnd, LPWSTR buffer, int maxCount);
int GetWindowTextLength(HWND hwnd);
/// The whole text (WM_GETTEXT); empty for an invalid window.
std::u16string GetWindowTextString(HWND hwnd);

// ---- geometry ----
/// Moves, sizes, reorders, shows or hides: WM_GETMINMAXINFO (resizable top-level windows, size
/// clamped), WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED (whose default sends WM_SIZE/WM_MOVE).
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
/// Window rectangle in screen coordinates.
BOOL GetWindowRect(HWND hwnd, RECT* rect);
/// Client rectangle: (0, 0, width, height) of the client area.
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
/// Maps points from one window's client coordinates to another's (null: screen).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
/// Grows a client rectangle to the window rectangle a style gives (child borders only: the frame
/// of a top-level window belongs to the display's window manager).
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);

// ---- show and enable ----
/// SW_ commands; returns whether the window was visible before. A change sends WM_SHOWWINDOW,
/// WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED.
BOOL ShowWindow(HWND hwnd, int cmd);
/// Visible: WS_VISIBLE on the window and all its ancestors.
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
/// Enables or disables; a change sends WM_ENABLE. Returns nonzero when it was disabled before.
/// Works for a window of another process of this user too.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

// ---- opacity and shape ----
/// Opacity of a WS_EX_LAYERED window (LWA_ALPHA) and its colour key (LWA_COLORKEY).
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);
/// Gives the window a shape (window coordinates); the window owns the region afterwards. Null
/// removes the shape. Returns nonzero on success.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
/// Copies the window's shape into `region`; the region type, or RGN_ERROR when it has none.
int GetWindowRgn(HWND hwnd, HRGN region);

// ---- painting state ----
/// Adds a rectangle (null: the client area) to the update region; with `erase` the next
/// BeginPaint sends WM_ERASEBKGND. Children are included unless the window has WS_CLIPCHILDREN.
/// Invisible windows and windows with painting switched off collect nothing.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL ValidateRgn(HWND hwnd, HRGN region);
/// Bounding rectangle of the update region; FALSE when it is empty.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
/// Copies the update region into `region`; the region type.
int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase);
/// Sends WM_PAINT at once when the update region is not empty.
BOOL UpdateWindow(HWND hwnd);
/// Prepares painting: WM_ERASEBKGND when asked for, validates the update region and returns a
/// paint context clipped to it (see Presenter.h). Null for an invalid window.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
/// Ends painting and hands the painted area to the presenter.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
/// A paint context for the whole visible client area; release it with ReleaseDC.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);

// ---- regions ----
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
/// A rectangle with corners rounded by ellipses of `ellipseWidth` x `ellipseHeight`.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
/// dest = a op b (RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY with a only); the result type.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int op);
int GetRgnBox(HRGN region, RECT* box);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
/// The region's rectangles (disjoint, sorted top to bottom, left to right).
std::vector<RECT> GetRegionRects(HRGN region);
/// Frees a region the caller owns.
BOOL DeleteRgn(HRGN region);

// ---- rectangles ----
BOOL SetRect(RECT* r, int left, int top, int right, int bottom);
BOOL IsRectEmpty(const RECT* r);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
BOOL OffsetRect(RECT* r, int dx, int dy);
BOOL PtInRect(const RECT* r, POINT p);

// ---- modal loops ----
/// Runs a dialog-style modal loop for `dialog` (a window of this thread): its owner (GW_OWNER,
/// and the owner's root) is disabled, the dialog shown, and messages are retrieved and
/// dispatched until EndModalLoop. `preTranslate` (may be empty) sees each message first and
/// returns true when it handled it. On the end the owner is enabled again before the dialog is
/// hidden. WM_QUIT ends the loop with -1 and is posted again for the outer loop.
INT_PTR RunModalLoop(HWND dialog, const std::function<bool(MSG&)>& preTranslate = {});
/// Ends the modal loop of `dialog` with `result`; FALSE when no loop runs for it.
BOOL EndModalLoop(HWND dialog, INT_PTR result);
/// True while a modal loop runs for the window.
bool IsInModalLoop(HWND dialog);
/// The dialogs whose modal loops run on the calling thread, innermost first (popup tracking loops not
/// counted); the loops already ended are left out.
std::vector<HWND> ModalDialogs();

/// Runs a popup tracking loop (menus, combo lists): `popup` is shown, key messages go to it, a
/// mouse-button press outside the popup and the windows it owns, WM_CANCELMODE, Escape or the
/// loss of the owner end it with 0. EndTrackPopupLoop ends it with a command. The owner gets
/// WM_ENTERMENULOOP and WM_EXITMENULOOP; the popup is hidden at the end. `preTranslate` (may be
/// empty) sees each message first (keys already addressed to the popup) and returns true when it
/// handled it; it may take Escape itself (a submenu closing).
UINT_PTR RunTrackPopupLoop(HWND popup, HWND owner, const std::function<bool(MSG&)>& preTranslate = {});
BOOL EndTrackPopupLoop(HWND popup, UINT_PTR command);

/// Retrieves and dispatches every waiting message (translated); false when WM_QUIT was met (it is
/// posted again).
bool PumpWaitingMessages();
/// Pumps messages until `done()` is true, waiting for messages in between (at most `pollMs` at a
/// time so that `done` is looked at again). False when WM_QUIT was met (posted again).
bool PumpMessagesUntil(const std::function<bool()>& done, int pollMs = 10);

/// Drops the key presses, typed text, button presses and wheel turns that have arrived and wait for any
/// thread, those the display sent before the call included (it waits for them, half a second at most):
/// what the user pressed before the program was ready for it acts on nothing. Releases and moves stay,
/// so that a window that saw a press begin sees it end and the key state stays true.
void DiscardPendingPresses();

/// Stops serving this process's windows to the user's other processes and removes its socket name; for
/// a process that ends without running the static destructors.
void EndWindowsAcrossProcesses();
