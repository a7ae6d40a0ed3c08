#pragma once
// Internals of the window layer shared by its source files: thread queues, window bodies, the
// window table and the calls that run window procedures.
//
// Locks: one process-wide reader/writer lock guards the window table, the tree and every
// window's attributes; each thread queue has its own mutex. The order is tree lock, then queue
// lock; no lock is held while a window procedure, hook, trace or presenter runs.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "windowsystem/window/Presenter.h"
#include "windowsystem/window/Region.h"
#include "windowsystem/window/WinApi.h"
#include "windowsystem/window/WindowTesting.h"

namespace winlayer {

struct ThreadQueue;
struct WindowObj;

/// A message handed from another thread (or a task to run on the window's thread).
struct SendRecord {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<LRESULT()> task; ///< when set, run instead of a window procedure
    bool wantsReply = true;
    bool done = false; ///< guarded by the sender queue's mutex
    LRESULT result = 0;
    std::shared_ptr<ThreadQueue> sender; ///< woken when done (null for notifications)
};

/// A timer of a window or of a thread.
struct TimerEntry {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    uint64_t periodMs = 0;
    uint64_t dueMs = 0;
};

/// A modal loop running on a thread.
struct ModalState {
    HWND window = nullptr;
    bool popup = false;
    HWND owner = nullptr;
    std::atomic<bool> ended{false};
    std::atomic<INT_PTR> result{0};
};

/// The message queue of one thread, created on its first use of the layer.
struct ThreadQueue {
    explicit ThreadQueue(DWORD id) : threadId(id) {}

    const DWORD threadId;
    std::mutex lock;
    std::condition_variable wake;
    bool waiting = false; ///< the owner thread sleeps on `wake`
    bool alive = true;    ///< false once the thread has ended
    uint64_t changes = 0; ///< bumped by every arrival
    uint64_t seenChanges = 0;
    std::deque<std::shared_ptr<SendRecord>> sent;
    std::deque<MSG> posted;
    std::vector<TimerEntry> timers;
    bool quit = false;
    int quitCode = 0;
    UINT_PTR nextThreadTimer = 1;

    /// Windows of this thread with a non-empty update region (changed under the tree lock).
    std::atomic<int> paintPending{0};

    // Touched only by the owning thread.
    LONG lastMessageTime = 0;
    POINT lastMessagePoint;
    uintptr_t lastInputSerial = 0; ///< GetMessageExtraInfo
    BYTE keyState[256] = {};
    std::vector<ModalState*> modalStack;
    THREADMSGPROC threadMessageProc = nullptr; ///< SetThreadMessageProc

    /// Marks an arrival and wakes the owner (call with `lock` held).
    void signalLocked() {
        ++changes;
        if (waiting)
            wake.notify_one();
    }
    void signal() {
        std::lock_guard<std::mutex> g(lock);
        signalLocked();
    }
};

/// The calling thread's queue, created when missing.
std::shared_ptr<ThreadQueue> currentQueue();
/// The queue of a thread, null when it has none.
std::shared_ptr<ThreadQueue> queueOfThread(DWORD threadId);
/// Every live queue (for clock changes).
std::vector<std::shared_ptr<ThreadQueue>> allQueues();

/// A window class.
struct ClassObj {
    std::u16string name;
    WNDCLASS wc;
    ATOM atom = 0;
    int windows = 0; ///< live windows of the class (tree lock)
};

/// Body of a window. Guarded by the tree lock except `queue`, `handle` and `cls`, which never
/// change.
struct WindowObj {
    HWND handle = nullptr;
    std::shared_ptr<ThreadQueue> queue;
    std::shared_ptr<ClassObj> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    WindowObj* parent = nullptr; ///< a window, the desktop root or the message root
    HWND owner = nullptr;
    std::vector<WindowObj*> children; ///< z-order, top first
    RECT rect;                        ///< parent client coordinates (screen for top level)
    RECT normalRect;                  ///< last rectangle while neither minimised nor maximised
    bool restoreToMaximized = false;  ///< minimised from the maximised state: restoring maximises
    std::u16string text;
    Region update; ///< client coordinates
    bool erase = false;
    BYTE alpha = 255;
    COLORREF colorKey = 0;
    DWORD layeredFlags = 0;
    std::unique_ptr<Region> shape;                              ///< window coordinates
    std::shared_ptr<const std::vector<WindowIconPicture>> icon; ///< top level: SetWindowIcon's pictures
    UINT dpi = 0;             ///< top level: the DPI it is laid out for (0: not known yet)
    bool dpiChanging = false; ///< top level: handling WM_DPICHANGED
    bool imeOff = false;      ///< the input method is detached
    bool root = false;        ///< the desktop or the message root
    bool messageOnly = false;
    bool destroying = false;
    bool destroyed = false;
};

/// The process-wide window table and tree.
struct Tree {
    std::shared_mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<WindowObj>> windows;
    WindowObj desktop;
    WindowObj messageRoot;
    std::unordered_map<std::u16string, std::shared_ptr<ClassObj>> classes; ///< key: lower-case name
    ATOM nextAtom = 0xC000;
};
Tree& tree();

/// The handle's own-process body, or null (tree lock held by the caller, shared or exclusive).
WindowObj* lookupLocked(HWND hwnd);
/// The same taking the lock; null sets ERROR_INVALID_WINDOW_HANDLE.
std::shared_ptr<WindowObj> lookup(HWND hwnd);
/// True when the handle names a window of another process (by its slot).
bool isRemoteHandle(HWND hwnd);
/// A fresh handle of this process.
HWND allocateHandle();

/// Border widths between the window rectangle and its client area.
RECT clientInsets(DWORD style, DWORD exStyle, bool child);
/// Client rectangle of a window in its own client coordinates.
RECT clientRectLocked(const WindowObj* w);
/// Screen position of a window's client origin.
POINT clientOriginLocked(const WindowObj* w);
/// The window, WS_VISIBLE on it and every ancestor up to a root (not the message root).
bool reallyVisibleLocked(const WindowObj* w);
/// Sets the update region, keeping the queue's paint count in step.
void setUpdateLocked(WindowObj* w, Region region);
/// Invalidates `r` (client coordinates) and, unless WS_CLIPCHILDREN, the children under it;
/// collects the queues to wake.
void invalidateLocked(WindowObj* w, const Region& r, bool erase, std::vector<ThreadQueue*>& wake);
/// Marks `area` (coordinates of the top-level window's surface, its window rectangle's top-left
/// being 0,0) for repaint in every visible window of that top-level window's tree: each window
/// gets the part over its client area, so what shows there is painted again whatever the
/// clipping styles. What a move, size, show, hide or restacking of a child changes.
void invalidateSurfaceLocked(WindowObj* top, const Region& area, std::vector<ThreadQueue*>& wake);
/// Signals each queue of a list once (after the tree lock is released).
void wakeAll(std::vector<ThreadQueue*>& wake);
/// The descendants of a window (not itself), pre-order.
void descendantsLocked(const WindowObj* w, std::vector<WindowObj*>& out);
/// The top-level window (child of the desktop) a window belongs to; null for message-only.
WindowObj* topLevelLocked(WindowObj* w);

/// Calls a window procedure through the exception boundary, the trace and (for sent messages)
/// the WH_CALLWNDPROCRET hooks of the calling thread.
LRESULT callWindow(HWND hwnd, WNDPROC proc, UINT message, WPARAM wParam, LPARAM lParam, TraceKind kind);
/// Sends on this thread to a window of this thread (proc read under the lock).
LRESULT sendLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// Runs `task` on the thread of `queue` and returns its result; direct when that is the calling
/// thread. 0 when the thread has ended.
LRESULT runOnThread(const std::shared_ptr<ThreadQueue>& queue, std::function<LRESULT()> task);
/// Runs `task` on the thread of `queue` and waits at most `timeoutMs` for it (handling messages
/// sent to the calling thread meanwhile); *finished tells whether it ran in time.
LRESULT runOnThreadFor(const std::shared_ptr<ThreadQueue>& queue, std::function<LRESULT()> task,
                       int timeoutMs, bool* finished);
/// Hands `task` to the thread of `queue` without waiting (run with the messages sent to it).
bool postTask(const std::shared_ptr<ThreadQueue>& queue, std::function<void()> task);
/// Handles every message sent to this thread from elsewhere; true when one was handled.
bool processIncomingSends(ThreadQueue& q);

/// Which windows a retrieval filter lets through.
struct WindowFilter {
    HWND filter = nullptr;
    bool threadOnly = false;
    std::vector<HWND> set; ///< the window and its descendants
    bool matches(HWND h) const;
};
/// True when `m` is inside lo..hi (both 0: everything).
inline bool inFilterRange(UINT m, UINT lo, UINT hi) {
    return (lo == 0 && hi == 0) || (m >= lo && m <= hi);
}

/// Destroys every window of an ending thread without messages.
void destroyThreadWindows(ThreadQueue* q);
/// Removes what the queues hold for a window being destroyed.
void purgeWindowFromQueue(ThreadQueue& q, HWND hwnd);

/// Current time of the layer's clock.
uint64_t nowMs();

/// Runs the WH_CALLWNDPROCRET hooks of the calling thread.
void runCallWndProcRetHooks(const CWPRETSTRUCT& ret, bool fromThisThread);
/// Runs the WH_MOUSE_LL hooks for an arriving mouse event; nonzero swallows it.
LRESULT runLowLevelMouseHooks(UINT message, const MSLLHOOKSTRUCT& data);

/// Input router, focus, activation and capture (Input.cpp, Focus.cpp).
namespace input {
/// Takes (or looks at) the next input message of the thread that passes the filters.
bool peekInput(ThreadQueue& q, const WindowFilter& f, UINT lo, UINT hi, bool remove, MSG* out);
/// A thread's queue ended: the activations it had yet to take up go, so that no input waits for them.
void queueEnded(ThreadQueue& q);
/// A window is about to be hidden or destroyed (with its descendants): the capture, the focus,
/// the activation and mouse tracking leave it (messages are sent: a hidden window that tracked the
/// pointer hears WM_MOUSELEAVE).
void windowLeaving(HWND hwnd, bool destroying);
/// A window was disabled: it loses the focus and the capture.
void windowDisabled(HWND hwnd);
/// A top-level window was shown or raised without SWP_NOACTIVATE.
void windowShown(HWND hwnd);
/// A top-level window was minimised: the activation moves on.
void windowMinimised(HWND hwnd);
/// The default handling of input messages; false when the message is not one of them.
bool defaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
/// Activates a top-level window (null: none of ours, as when another program is active).
void activate(HWND topLevel, WORD how, bool fromDisplay);
} // namespace input

/// Monitors and DPI (Monitors.cpp).
namespace display {
/// The work area of the monitor a window is on.
RECT workAreaOf(HWND hwnd);
/// Where a window manager puts a maximised window of that monitor: the work area it publishes, which
/// the work area above is less the frame. Asked for that, the layer's place is the one the window
/// manager gives a window it maximises without its frame; a request it refuses for a maximised window
/// brings no report that would correct the layer otherwise.
RECT maximisedAreaOf(HWND hwnd);
/// The DPI of the monitor nearest a rectangle.
UINT dpiForRect(const RECT& r);
/// Sends WM_DPICHANGED when a top-level window of this thread is on a monitor of another DPI.
void checkWindowDpi(HWND hwnd);
} // namespace display

/// Cross-process side (CrossProcess.cpp).
namespace remote {
/// This process's slot (0 when it has none); taken on first use, with its listener started.
uint32_t ownSlot();
/// Slot of a handle.
inline uint32_t slotOf(HWND h) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h) >> 22) & 0x3FF;
}
BOOL isWindow(HWND hwnd);
/// The thread of a window of another process (0 when it is none) and that process.
DWORD threadProcess(HWND hwnd, DWORD* processId);
BOOL post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// Sends across and waits for the reply, at most limitMs (-1: as long as it takes); false when the
/// window is gone or the time ran out (ERROR_TIMEOUT).
bool send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int limitMs, LRESULT* result);
BOOL enable(HWND hwnd, BOOL enable, BOOL* wasDisabled);
/// Finds among the other processes; parentKind 0 top level, 1 message-only.
HWND find(int parentKind, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
/// One request between processes: fixed size, checked field by field by the receiver.
struct WireRequest {
    uint32_t magic = 0;
    uint16_t version = 0;
    uint16_t kind = 0; ///< WireKind
    uint32_t handle = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint32_t after = 0;
    uint32_t parentKind = 0; ///< 0 top level, 1 message-only
    uint32_t flag = 0;
    uint16_t classLength = 0; ///< 0xFFFF: any class
    uint16_t titleLength = 0; ///< 0xFFFF: any title
    char16_t className[256] = {};
    char16_t title[256] = {};
};
/// The answer to a WireRequest.
struct WireReply {
    uint32_t magic = 0;
    uint32_t status = 0; ///< 0 done, 1 refused, 2 no such window
    uint32_t handle = 0;
    uint32_t flag = 0;
    int64_t result = 0;
};
enum WireKind : uint16_t { wireIsWindow = 1, wireFind = 2, wirePost = 3, wireSend = 4, wireEnable = 5 };
constexpr uint32_t wireMagic = 0x4D574D4C; // "LMWM"
constexpr uint16_t wireVersion = 1;
/// Sends a request to the listener at `path` (whose owner must be this user) and waits for the
/// reply, handling messages sent to the calling thread meanwhile; at most limitMs (-1: as long as
/// it takes). False when refused, lost or not answered in time (errno ETIMEDOUT).
/// `serverProcess` (when given) gets the listener's process as the kernel reports it.
bool exchangeAt(const std::string& path, const WireRequest& request, WireReply& reply,
                uint32_t* serverProcess = nullptr, int limitMs = -1);
/// Accepts one connection on `listener` (waiting up to timeoutMs) and serves it on a thread of
/// its own. 1 served, 0 nobody came, -1 refused (another user's peer or a failure).
int acceptOne(int listener, int timeoutMs);
/// Messages a window takes from another process.
inline bool acceptedAcross(UINT m) {
    return m == WM_NULL || m == WM_CLOSE || (m >= WM_USER && m <= 0xBFFF);
}
} // namespace remote

/// Local search used by FindWindowEx and the remote side.
HWND findLocal(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);

/// Lower-case (ASCII) copy of a class name.
std::u16string foldName(std::u16string_view s);
/// Length of a NUL-terminated UTF-16 text (0 for null).
size_t textLength(LPCWSTR s);

} // namespace winlayer
