#pragma once
// Internals of the Xlib presenter shared by its source files.
//
// Threads: the window's own thread calls the presenter (windowCreated ... present); the event
// thread reads the display. Xlib runs in its thread-safe mode. `lock` guards the tables below;
// it is never held while the layer is called (the layer may call the presenter back).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/WinApi.h"
#include "windowsystem/xlib/XlibPresenter.h"

namespace xlibpresenter {

/// The atoms the presenter speaks.
struct Atoms {
    Atom wmProtocols, wmDeleteWindow, wmState, netWmPing, netWmName, netWmPid, netActiveWindow,
        netWmWindowType, netWmWindowTypeNormal, netWmWindowTypeDialog, netWmWindowTypePopupMenu,
        netWmWindowTypeTooltip, netWmWindowOpacity, netWorkarea, netSupportingWmCheck, motifWmHints,
        utf8String, textPlainUtf8, targets, incr, clipboard, iccProfile, resourceManager, xdndAware,
        xdndEnter, xdndPosition, xdndStatus, xdndLeave, xdndDrop, xdndFinished, xdndSelection, xdndTypeList,
        xdndActionCopy, textUriList, lmSync, lmClipboard, lmDrop, netWmState, netWmStateMaximizedVert,
        netWmStateMaximizedHorz, netWmStateFullscreen, netWmUserTime, netWmIcon, netFrameExtents,
        netRequestFrameExtents;
    void load(Display* dpy);
};

/// One top-level window on the display.
struct Top {
    HWND hwnd = nullptr;
    Window xid = 0;
    bool overrideRedirect = false;
    bool mapped = false;
    bool wantFocus = false; ///< activated before it was mapped
    bool iconic = false;
    /// A rectangle we asked for, not yet confirmed, and the number of the request that asked.
    struct Request {
        RECT rect;
        unsigned long serial;
    };
    std::deque<Request> pending;
    RECT known{}; ///< the rectangle the display last reported
    /// Maximised as the window manager was last told or last said (_NET_WM_STATE).
    bool maximized = false;
    bool fullScreen = false;
    bool followingManager = false; ///< the layer takes up a state the window manager chose
    /// Restored by the window manager (maximised no longer) at the size `restoredFrom`: a report of
    /// another size before the mark sent through the display after the state arrives back means the
    /// window manager placed the window itself; without one the window asks for its normal place
    /// (`normalPlace`, the layer's when it took up the restore), as a window manager that only
    /// changes the state leaves it covering the screen.
    bool restoreCheck = false;
    RECT restoredFrom{};
    RECT normalPlace{};
    XIC ic = nullptr;
    RECT exposed{};        ///< exposures gathered until the last of a series
    POINT minSize{-1, -1}; ///< the size limits last given to the window manager
    POINT maxSize{-1, -1};
};

/// A selection being received (clipboard text or a drop).
struct Incoming {
    Atom selection = 0;
    Atom target = 0;
    Atom property = 0;
    bool incr = false;
    size_t limit = 0;
    std::string data;
    std::function<void(bool ok, std::string data)> done; ///< called on the event thread
};

/// A drop in progress (XDND).
struct DropState {
    Window source = 0;
    Window target = 0;
    bool offersUris = false;
    bool accepted = false;
    POINT point;
};

} // namespace xlibpresenter

struct XlibPresenter::Impl : std::enable_shared_from_this<XlibPresenter::Impl> {
    Display* dpy = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    GC gc = nullptr;
    Window hidden = 0; ///< owns our selections, receives sync markers and transfers
    xlibpresenter::Atoms atoms{};
    OffscreenPresenter memory;          ///< the surfaces
    std::atomic<bool> wmPresent{false}; ///< a window manager announces itself on the root window
    RECT learnedFrame{};         ///< the frame read from a window of ours (event thread; see learnFrame)
    Time userTime = CurrentTime; ///< the time of the user's last key or button (event thread)
    int randrEventBase = -1;
    std::vector<Atom> iccAtoms; ///< _ICC_PROFILE, _ICC_PROFILE_1 ... by monitor
    std::string hostName;
    /// Another program's window that our windows without an owner are transient for (standOverProcess).
    std::atomic<Window> outerOwner{0};
    std::atomic<bool> dead{false}; ///< the connection was lost
    DisplayLoss onLoss = DisplayLoss::quiet;
    bool handlersInstalled = false; ///< counted among the connections holding our X error handlers

    std::mutex lock; // guards everything below
    std::unordered_map<HWND, xlibpresenter::Top> tops;
    std::unordered_map<Window, HWND> byWindow;
    XIM im = nullptr;
    XIMStyle imStyle = 0;
    bool inputMethod = true;
    std::unordered_map<HCURSOR, Cursor> cursors;
    Cursor shownCursor = 0;
    bool grabbed = false;
    std::string clipboard; ///< our clipboard text, UTF-8
    bool ownsClipboard = false;
    std::vector<std::shared_ptr<xlibpresenter::Incoming>> incoming;
    xlibpresenter::DropState drop;
    uint64_t syncSent = 0;
    uint64_t syncSeen = 0;
    std::condition_variable changed; ///< sync markers and finished transfers

    // event thread
    std::thread thread;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};

    ~Impl();
    bool connect(const char* displayName);
    void start();
    void run();
    void handle(XEvent& ev);
    void wakeLoop();
    /// Another thread's request that waited for its answer may have read events into Xlib's queue,
    /// where the event thread's wait on the connection does not see them: it looks now. Nothing on
    /// the event thread itself.
    void roundTripDone();
    HWND windowOf(Window w);
    Window xidOf(HWND hwnd);

    // XlibPresenter.cpp
    void pushPixels(HWND hwnd, RECT area);
    void configure(HWND hwnd, RECT r, unsigned long serial);
    /// The rectangle of a window on the screen now, from the display (false when it is gone).
    bool placeOnScreen(Window xid, RECT* r);
    /// Reads a window's place from the display and has the layer follow it (see configure).
    void readPlace(Window xid, unsigned long serial);
    /// Reads a window's _NET_WM_STATE and has the layer follow a change of its maximised state.
    void stateNotified(Window xid);
    /// Reads a window's _NET_WM_STATE; true (and the window) when its maximised state changed.
    bool readState(Window xid, HWND* changed);
    /// Has the layer take up the maximised state last read (on the window's thread).
    void followState(HWND hwnd);
    /// The mark sent after a restore came back: a restore that brought no new size asks for the
    /// window's normal place.
    void restoreChecked(Window xid);
    /// Tells the window manager a window's maximised state (before mapping: the property).
    void tellState(Window xid, bool mapped, bool maximized);
    /// Whether a reported rectangle is a new size that no request of ours asked for.
    bool resizedByManager(HWND hwnd, const RECT& r);
    void setIcon(HWND hwnd, Window xid);
    /// Runs a change of the layer's window that takes up what the window manager did (no request
    /// goes back to the display for it).
    void follow(HWND hwnd, const std::function<void()>& change);
    void requestGeometry(HWND hwnd, Window xid, DWORD style);
    void sizeHints(HWND hwnd, Window xid, DWORD style, bool placing);
    void mapNotified(Window xid, bool mapped, unsigned long serial);
    /// Asks for the keyboard for a window: as an application (source 1, which a window manager may
    /// refuse) or as the user's doing (source 2).
    void focusWindow(Window xid, long source = 1);
    /// Asks for the keyboard for a top-level window now, or when it is mapped (then as source 1).
    void askFocus(HWND topLevel, long source);
    /// The user pressed a key or a button in a window at a display time.
    void userActed(Window xid, Time time);
    void sendClientMessage(Window to, Window about, Atom type, long a, long b, long c, long d, long e);
    // XlibInput.cpp
    void keyEvent(XKeyEvent& ev);
    /// Has the layer hold the modifier keys a state of the display's (an event's, or the pointer's
    /// when asked) says are held, and no other.
    void modifiersFrom(unsigned state);
    void pointerEvent(XEvent& ev);
    void openInputMethod();
    XIC makeInputContext(Window xid);
    Cursor cursorFor(HCURSOR cursor);
    // XlibTransfer.cpp
    void selectionRequest(XSelectionRequestEvent& ev);
    void selectionNotify(XSelectionEvent& ev);
    void propertyNotify(XPropertyEvent& ev);
    void dndMessage(XClientMessageEvent& ev);
    void receive(std::shared_ptr<xlibpresenter::Incoming> in, Time time);
    void finish(const std::shared_ptr<xlibpresenter::Incoming>& in, bool ok);
    std::shared_ptr<xlibpresenter::Incoming> incomingFor(Atom property);
    /// Reads a whole property (at most `limit` bytes; 32-bit items come as longs).
    bool readProperty(Window w, Atom property, bool remove, size_t limit, Atom* type, std::string* data);
    /// Looks whether a window manager runs (it may start or end after us).
    void readManager();
    /// Asks a window manager for the frame it would draw around a window of ours (its answer comes
    /// as _NET_FRAME_EXTENTS on the hidden window, which has the look of a plain window); with
    /// `await` (before the event thread runs) the answer is waited for a moment.
    void askFrameExtents(bool await);
    /// The frame widths the window manager gave (zero without one or before it answered); where it
    /// answers no request for them, those it drew around a window of ours (see learnFrame).
    RECT frameExtents();
    /// A window's _NET_FRAME_EXTENTS (left, top, right, bottom); false when it has none.
    bool readFrame(Window w, RECT* frame);
    /// False while a window manager that took a window of ours into a frame has yet to lay the frame out:
    /// the window lies at the frame's corner while the frame has (or has yet to tell) a title or border.
    bool frameLaidOut(Window xid);
    // XlibMonitors.cpp
    void readMonitors();
    void watchMonitors();
    /// A window manager that tells no frame before it maps a window (it answers no request for one)
    /// tells it on each window it framed: the first such frame, or a new one, is taken for the frame
    /// of every captioned window, and the windows shown are fitted onto the smaller work area.
    void learnFrame(Window xid);
    /// Keeps a shown top-level window on its monitor's work area after the frame became known: its
    /// least size, its place, and where maximised, the place the window manager gave it (asked again).
    void fitToWorkArea(HWND hwnd);
};

namespace xlibpresenter {

/// Marks a function that waits for the display's answers: when it returns, the event thread looks
/// at Xlib's queue (see roundTripDone).
struct RoundTrip {
    XlibPresenter::Impl& m;
    explicit RoundTrip(XlibPresenter::Impl& presenter) : m(presenter) {}
    ~RoundTrip() { m.roundTripDone(); }
    RoundTrip(const RoundTrip&) = delete;
    RoundTrip& operator=(const RoundTrip&) = delete;
};

} // namespace xlibpresenter
