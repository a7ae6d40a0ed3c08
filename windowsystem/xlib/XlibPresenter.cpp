// The Xlib presenter: the connection and its event thread, top-level X windows, copying painted
// areas to the display, moves and sizes from the window manager, activation and close requests.
#include <X11/XKBlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "foundation/log/XLog.h"
#include "foundation/text/XStringConversion.h"
#include "platform/process/AbruptEnd.h"
#include "windowsystem/xlib/xlib_pvt.h"

using namespace xlibpresenter;

namespace {

constexpr long kEventMask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                            ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask | FocusChangeMask | PropertyChangeMask;

// Xlib's error handlers belong to the whole process: the first connection of ours installs ours and
// the last one to close gives back what was there before (a program that loads us as a library
// keeps its own handling once our windows are gone).
std::mutex g_handlerLock;
int g_connections = 0;
XErrorHandler g_previousErrorHandler = nullptr;
XIOErrorHandler g_previousIOErrorHandler = nullptr;

/// The window whose place this thread is reading (0: none). Our windows are destroyed on their own
/// thread while the event thread reads the place of one: a window gone between the event and the
/// reading is expected then, and not reported.
thread_local Window t_readingPlaceOf = 0;
// The core protocol's numbers of the two requests that read a place (X11/Xproto.h, whose types clash
// with the window layer's).
constexpr unsigned char kGetGeometry = 14, kTranslateCoordinates = 40;

int onError(Display*, XErrorEvent* e) {
    if (t_readingPlaceOf && e->resourceid == t_readingPlaceOf &&
        (e->error_code == BadWindow || e->error_code == BadDrawable) &&
        (e->request_code == kGetGeometry || e->request_code == kTranslateCoordinates))
        return 0;
    // Errors arrive late and concern windows that may already be gone; they are noted, not fatal.
    logMessage(XLogLevel::warning, "", "X error %d on request %d.%d", static_cast<int>(e->error_code),
               static_cast<int>(e->request_code), static_cast<int>(e->minor_code));
    return 0;
}

void reportSettledFile(const char* target, bool written, void*) {
    if (written)
        logMessage(XLogLevel::error, "",
                   "%s was written: its save was putting it in place as the program ended", target);
    else
        logMessage(
            XLogLevel::error, "",
            "%s was not written: its save was stopped as the program ended (a file there is unchanged)",
            target);
}

void onConnectionLost(Display*, void* owner) {
    auto* m = static_cast<XlibPresenter::Impl*>(owner);
    m->dead = true;
    if (m->onLoss == DisplayLoss::endProcess) {
        // Every thread that waits on the connection (a reply, the display's lock) would wait for
        // good, and a program whose windows are gone has nothing left to show: it ends here, from
        // whichever thread met the loss, without going back into Xlib, once what it was writing is
        // settled (a save's temporary file, exiftool).
        logMessage(XLogLevel::error, "",
                   "the connection to the X display was lost: the program ends (status %d)",
                   kDisplayLostExitStatus);
        abruptend::settle(reportSettledFile, nullptr);
        ::_exit(kDisplayLostExitStatus);
    }
    // A presenter that serves a passing window in another program's process goes quiet instead.
    logMessage(XLogLevel::error, "", "the connection to the X display was lost");
}

int onFatalError(Display*) {
    return 0;
}

void installErrorHandlers() {
    std::lock_guard<std::mutex> g(g_handlerLock);
    if (g_connections++ == 0) {
        g_previousErrorHandler = XSetErrorHandler(onError);
        g_previousIOErrorHandler = XSetIOErrorHandler(onFatalError);
    }
}

void restoreErrorHandlers() {
    std::lock_guard<std::mutex> g(g_handlerLock);
    if (g_connections > 0 && --g_connections == 0) {
        XSetErrorHandler(g_previousErrorHandler);
        XSetIOErrorHandler(g_previousIOErrorHandler);
    }
}

bool isOverrideRedirect(DWORD style) {
    // Popups without a caption or a sizing frame (menus, tooltips, lists) are placed by us.
    return (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION && !(style & WS_THICKFRAME);
}

} // namespace

// ---- connection and event thread ----

void Atoms::load(Display* dpy) {
    const char* names[] = {"WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "WM_STATE",
                           "_NET_WM_PING",
                           "_NET_WM_NAME",
                           "_NET_WM_PID",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_NORMAL",
                           "_NET_WM_WINDOW_TYPE_DIALOG",
                           "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                           "_NET_WM_WINDOW_TYPE_TOOLTIP",
                           "_NET_WM_WINDOW_OPACITY",
                           "_NET_WORKAREA",
                           "_NET_SUPPORTING_WM_CHECK",
                           "_MOTIF_WM_HINTS",
                           "UTF8_STRING",
                           "text/plain;charset=utf-8",
                           "TARGETS",
                           "INCR",
                           "CLIPBOARD",
                           "_ICC_PROFILE",
                           "RESOURCE_MANAGER",
                           "XdndAware",
                           "XdndEnter",
                           "XdndPosition",
                           "XdndStatus",
                           "XdndLeave",
                           "XdndDrop",
                           "XdndFinished",
                           "XdndSelection",
                           "XdndTypeList",
                           "XdndActionCopy",
                           "text/uri-list",
                           "_LUMIDERMA_SYNC",
                           "_LUMIDERMA_CLIPBOARD",
                           "_LUMIDERMA_DROP",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_MAXIMIZED_HORZ",
                           "_NET_WM_STATE_FULLSCREEN",
                           "_NET_WM_USER_TIME",
                           "_NET_WM_ICON",
                           "_NET_FRAME_EXTENTS",
                           "_NET_REQUEST_FRAME_EXTENTS"};
    Atom* slots[] = {&wmProtocols,
                     &wmDeleteWindow,
                     &wmState,
                     &netWmPing,
                     &netWmName,
                     &netWmPid,
                     &netActiveWindow,
                     &netWmWindowType,
                     &netWmWindowTypeNormal,
                     &netWmWindowTypeDialog,
                     &netWmWindowTypePopupMenu,
                     &netWmWindowTypeTooltip,
                     &netWmWindowOpacity,
                     &netWorkarea,
                     &netSupportingWmCheck,
                     &motifWmHints,
                     &utf8String,
                     &textPlainUtf8,
                     &targets,
                     &incr,
                     &clipboard,
                     &iccProfile,
                     &resourceManager,
                     &xdndAware,
                     &xdndEnter,
                     &xdndPosition,
                     &xdndStatus,
                     &xdndLeave,
                     &xdndDrop,
                     &xdndFinished,
                     &xdndSelection,
                     &xdndTypeList,
                     &xdndActionCopy,
                     &textUriList,
                     &lmSync,
                     &lmClipboard,
                     &lmDrop,
                     &netWmState,
                     &netWmStateMaximizedVert,
                     &netWmStateMaximizedHorz,
                     &netWmStateFullscreen,
                     &netWmUserTime,
                     &netWmIcon,
                     &netFrameExtents,
                     &netRequestFrameExtents};
    static_assert(std::size(names) == std::size(slots));
    std::vector<Atom> got(std::size(names));
    XInternAtoms(dpy, const_cast<char**>(names), static_cast<int>(std::size(names)), False, got.data());
    for (size_t i = 0; i < got.size(); ++i)
        *slots[i] = got[i];
}

bool XlibPresenter::Impl::connect(const char* displayName) {
    XInitThreads();
    dpy = OpenXDisplay(displayName);
    if (!dpy)
        return false;
    screen = DefaultScreen(dpy);
    root = RootWindow(dpy, screen);
    XVisualInfo vi;
    if (!XMatchVisualInfo(dpy, screen, 24, TrueColor, &vi) || vi.red_mask != 0xFF0000 ||
        vi.green_mask != 0xFF00 || vi.blue_mask != 0xFF) {
        logMessage(XLogLevel::warning, "", "the X display has no 24-bit true-colour visual");
        XCloseDisplay(dpy);
        dpy = nullptr;
        return false;
    }
    visual = vi.visual;
    colormap = XCreateColormap(dpy, root, visual, AllocNone);
    installErrorHandlers();
    handlersInstalled = true;
    XSetIOErrorExitHandler(dpy, onConnectionLost, this);
    atoms.load(dpy);
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(dpy, True, &detectable); // held keys repeat without releases
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        hostName = host;
    readManager();
    XSetWindowAttributes at{};
    at.event_mask = PropertyChangeMask;
    at.colormap = colormap;
    at.border_pixel = 0;
    hidden = XCreateWindow(dpy, root, -10, -10, 1, 1, 0, 24, InputOutput, visual,
                           CWEventMask | CWColormap | CWBorderPixel, &at);
    gc = XCreateGC(dpy, hidden, 0, nullptr);
    openInputMethod();
    watchMonitors();
    askFrameExtents(true);
    readMonitors();
    XFlush(dpy);
    return true;
}

void XlibPresenter::Impl::readManager() {
    RoundTrip roundTrip(*this);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool present = false;
    if (XGetWindowProperty(dpy, root, atoms.netSupportingWmCheck, 0, 1, False, XA_WINDOW, &type, &format, &n,
                           &after, &data) == Success &&
        data) {
        present = n == 1;
        XFree(data);
    }
    wmPresent = present;
}

void XlibPresenter::Impl::askFrameExtents(bool await) {
    if (!wmPresent || !hidden)
        return;
    sendClientMessage(root, hidden, atoms.netRequestFrameExtents, 0, 0, 0, 0, 0);
    if (!await)
        return;
    // The first windows are sized on the work area as soon as the program starts: the answer is
    // awaited a moment (a window manager answers at once; one that does not is given a quarter
    // of a second, and a late answer still updates the work area when it comes).
    for (int i = 0; i < 25; ++i) {
        XEvent ev;
        if (XCheckTypedWindowEvent(dpy, hidden, PropertyNotify, &ev)) {
            if (ev.xproperty.atom == atoms.netFrameExtents)
                return;
            continue;
        }
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&fd, 1, 10);
    }
}

RECT XlibPresenter::Impl::frameExtents() {
    RECT frame{};
    if (!wmPresent)
        return frame;
    return readFrame(hidden, &frame) ? frame : learnedFrame;
}

bool XlibPresenter::Impl::readFrame(Window w, RECT* frame) {
    Atom type = 0;
    std::string data;
    if (!readProperty(w, atoms.netFrameExtents, false, 64, &type, &data) || type != XA_CARDINAL ||
        data.size() < 4 * sizeof(long))
        return false;
    long v[4];
    std::memcpy(v, data.data(), sizeof v);
    auto width = [](long w) { return static_cast<LONG>(std::clamp<long>(w, 0, 1000)); };
    *frame = RECT{width(v[0]), width(v[2]), width(v[1]), width(v[3])}; // given left, right, top, bottom
    return true;
}

void XlibPresenter::Impl::start() {
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake[0] = wake[1] = -1;
    }
    thread = std::thread([this] { run(); }); // joined by the presenter before this goes
}

XlibPresenter::Impl::~Impl() {
    stopping = true;
    wakeLoop();
    if (thread.joinable())
        thread.join();
    if (dpy && !dead) {
        for (auto& [h, c] : cursors)
            XFreeCursor(dpy, c);
        if (im)
            XCloseIM(im);
        XCloseDisplay(dpy);
    }
    if (handlersInstalled)
        restoreErrorHandlers();
    for (int fd : wake)
        if (fd >= 0)
            ::close(fd);
}

void XlibPresenter::Impl::wakeLoop() {
    if (wake[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wake[1], &c, 1);
    }
}

void XlibPresenter::Impl::roundTripDone() {
    if (std::this_thread::get_id() != thread.get_id())
        wakeLoop();
}

void XlibPresenter::Impl::run() {
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake[0], POLLIN, 0}};
    // Events come on the connection, or are read into Xlib's queue by another thread's request that
    // waited for its answer, which wakes this loop (roundTripDone). The wait is bounded all the same, in
    // case Xlib read some on another occasion, but grows while nothing happens, so that an idle
    // program does no work.
    constexpr int kBriefWaitMs = 50, kIdleWaitMs = 1000;
    int waitMs = kBriefWaitMs;
    while (!stopping && !dead) {
        bool busy = false;
        while (!dead && XPending(dpy)) {
            busy = true;
            XEvent ev;
            XNextEvent(dpy, &ev);
            bool keys = ev.type == KeyPress || ev.type == KeyRelease;
            bool filtered = false;
            {
                std::lock_guard<std::mutex> g(lock);
                // With the input method switched off keys bypass it.
                if (im && (!keys || inputMethod))
                    filtered = XFilterEvent(&ev, None);
            }
            if (!filtered)
                handle(ev);
        }
        waitMs = busy ? kBriefWaitMs : std::min(waitMs * 2, kIdleWaitMs);
        if (::poll(fds, wake[0] >= 0 ? 2 : 1, waitMs) > 0)
            waitMs = kBriefWaitMs;
        if (wake[0] >= 0 && (fds[1].revents & POLLIN)) {
            char buffer[64];
            while (::read(wake[0], buffer, sizeof buffer) > 0) {
            }
        }
    }
}

HWND XlibPresenter::Impl::windowOf(Window w) {
    std::lock_guard<std::mutex> g(lock);
    auto it = byWindow.find(w);
    return it == byWindow.end() ? nullptr : it->second;
}

Window XlibPresenter::Impl::xidOf(HWND hwnd) {
    std::lock_guard<std::mutex> g(lock);
    auto it = tops.find(hwnd);
    return it == tops.end() ? 0 : it->second.xid;
}

void XlibPresenter::Impl::sendClientMessage(Window to, Window about, Atom type, long a, long b, long c,
                                            long d, long e) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = about;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = a;
    ev.xclient.data.l[1] = b;
    ev.xclient.data.l[2] = c;
    ev.xclient.data.l[3] = d;
    ev.xclient.data.l[4] = e;
    const long mask = to == root ? (SubstructureNotifyMask | SubstructureRedirectMask) : NoEventMask;
    XSendEvent(dpy, to, False, mask, &ev);
    XFlush(dpy);
}

void XlibPresenter::Impl::handle(XEvent& ev) {
    if (randrEventBase >= 0 && ev.type >= randrEventBase && ev.type <= randrEventBase + RRNotify) {
        XRRUpdateConfiguration(&ev);
        readMonitors();
        return;
    }
    switch (ev.type) {
    case Expose: {
        HWND hwnd = windowOf(ev.xexpose.window);
        if (!hwnd)
            return;
        RECT area{};
        {
            std::lock_guard<std::mutex> g(lock);
            Top& t = tops[hwnd];
            const RECT r{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width,
                         ev.xexpose.y + ev.xexpose.height};
            UnionRect(&t.exposed, &t.exposed, &r);
            if (ev.xexpose.count > 0)
                return; // more of the series follow
            area = t.exposed;
            t.exposed = RECT{};
        }
        std::weak_ptr<Impl> self = weak_from_this();
        RunOnWindowThread(hwnd, [self, hwnd, area] {
            if (auto s = self.lock())
                s->pushPixels(hwnd, area);
        });
        return;
    }
    case ConfigureNotify: {
        HWND hwnd = windowOf(ev.xconfigure.window);
        if (!hwnd)
            return;
        // A synthetic event of the window manager gives the position on the screen; a real one gives
        // it in the parent, which under a reparenting window manager is its frame: the display says
        // where that puts the window now.
        RECT r{ev.xconfigure.x, ev.xconfigure.y, ev.xconfigure.x + ev.xconfigure.width,
               ev.xconfigure.y + ev.xconfigure.height};
        if (!ev.xconfigure.send_event && !placeOnScreen(ev.xconfigure.window, &r))
            return;
        if (wmPresent && resizedByManager(hwnd, r))
            stateNotified(ev.xconfigure.window);
        configure(hwnd, r, ev.xconfigure.serial);
        return;
    }
    case ReparentNotify:
        // Taken into a frame (or given back): no configure event need follow, so the place is read.
        readPlace(ev.xreparent.window, ev.xreparent.serial);
        return;
    case MapNotify:
        mapNotified(ev.xmap.window, true, ev.xmap.serial);
        return;
    case UnmapNotify:
        mapNotified(ev.xunmap.window, false, ev.xunmap.serial);
        return;
    case FocusIn:
    case FocusOut: {
        if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab ||
            ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior ||
            !windowOf(ev.xfocus.window))
            return;
        // Focus events come late and in pairs that may be read apart: where the focus is now
        // decides, so that neither a stale event nor half a pair moves the activation.
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        HWND now = windowOf(focus);
        if (ev.type == FocusIn && now == windowOf(ev.xfocus.window)) {
            // Keys pressed or let go while another window had the keyboard were never reported to
            // us: the modifiers held now are read from the display.
            Window rootOf = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned state = 0;
            if (XQueryPointer(dpy, root, &rootOf, &child, &rx, &ry, &wx, &wy, &state))
                modifiersFrom(state);
            FeedDisplayActivation(now);
        } else if (ev.type == FocusOut && !now)
            FeedDisplayActivation(nullptr); // another program has it
        return;
    }
    case KeyPress:
    case KeyRelease:
        if (ev.type == KeyPress)
            userActed(ev.xkey.window, ev.xkey.time);
        keyEvent(ev.xkey);
        return;
    case ButtonPress:
        userActed(ev.xbutton.window, ev.xbutton.time);
        pointerEvent(ev);
        return;
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
        pointerEvent(ev);
        return;
    case ClientMessage: {
        const auto& cm = ev.xclient;
        if (cm.window == hidden && cm.message_type == atoms.lmSync && cm.data.l[1]) {
            restoreChecked(static_cast<Window>(cm.data.l[1]));
            return;
        }
        if (cm.window == hidden && cm.message_type == atoms.lmSync) {
            std::lock_guard<std::mutex> g(lock);
            syncSeen = std::max<uint64_t>(syncSeen, static_cast<uint64_t>(cm.data.l[0]));
            changed.notify_all();
            return;
        }
        if (cm.message_type == atoms.wmProtocols && static_cast<Atom>(cm.data.l[0]) == atoms.wmDeleteWindow) {
            // The close box or the window manager's close key is the user's doing: its time goes with the
            // windows the close shows (a question), which a window manager that prevents focus stealing
            // would otherwise leave inactive behind the focus it keeps.
            if (cm.data.l[1] != CurrentTime)
                userActed(cm.window, static_cast<Time>(cm.data.l[1]));
            if (HWND hwnd = windowOf(cm.window))
                PostMessage(hwnd, WM_CLOSE, 0, 0);
            return;
        }
        if (cm.message_type == atoms.wmProtocols && static_cast<Atom>(cm.data.l[0]) == atoms.netWmPing) {
            XEvent reply = ev;
            reply.xclient.window = root;
            XSendEvent(dpy, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
            XFlush(dpy);
            return;
        }
        dndMessage(ev.xclient);
        return;
    }
    case SelectionRequest:
        selectionRequest(ev.xselectionrequest);
        return;
    case SelectionClear:
        if (ev.xselectionclear.selection == atoms.clipboard) {
            std::lock_guard<std::mutex> g(lock);
            ownsClipboard = false;
        }
        return;
    case SelectionNotify:
        selectionNotify(ev.xselection);
        return;
    case PropertyNotify:
        if (ev.xproperty.atom == atoms.wmState) {
            // Iconified or restored (the window manager notes either in WM_STATE): a window manager may
            // show a window again in its frame with no configure event (openbox), so the place is read.
            if (frameLaidOut(ev.xproperty.window))
                readPlace(ev.xproperty.window, ev.xproperty.serial);
            return;
        }
        if (ev.xproperty.atom == atoms.netWmState) {
            stateNotified(ev.xproperty.window);
            return;
        }
        if (ev.xproperty.atom == atoms.netFrameExtents && ev.xproperty.window != hidden) {
            learnFrame(ev.xproperty.window);
            return;
        }
        propertyNotify(ev.xproperty);
        return;
    default:
        return;
    }
}

// ---- windows ----

bool XlibPresenter::Impl::placeOnScreen(Window xid, RECT* r) {
    RoundTrip roundTrip(*this);
    Window parent = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // Both requests wait for their answer, so an error of theirs is handled on this thread inside them.
    t_readingPlaceOf = xid;
    const bool read = XGetGeometry(dpy, xid, &parent, &x, &y, &width, &height, &border, &depth) &&
                      XTranslateCoordinates(dpy, xid, root, 0, 0, &x, &y, &child);
    t_readingPlaceOf = 0;
    if (!read)
        return false;
    *r = RECT{x, y, x + static_cast<LONG>(width), y + static_cast<LONG>(height)};
    return true;
}

bool XlibPresenter::Impl::frameLaidOut(Window xid) {
    RoundTrip roundTrip(*this);
    Window frame = xid, rootOf = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    for (;;) {
        if (!XQueryTree(dpy, frame, &rootOf, &parent, &children, &count))
            return true;
        if (children)
            XFree(children);
        if (!parent || parent == rootOf)
            break;
        frame = parent;
    }
    RECT extents{};
    const bool told = readFrame(xid, &extents);
    if (frame == xid || (told && extents.left == 0 && extents.top == 0))
        return true;
    int wx = 0, wy = 0, fx = 0, fy = 0;
    Window child = 0;
    return !XTranslateCoordinates(dpy, xid, root, 0, 0, &wx, &wy, &child) ||
           !XTranslateCoordinates(dpy, frame, root, 0, 0, &fx, &fy, &child) || wx != fx || wy != fy;
}

void XlibPresenter::Impl::readPlace(Window xid, unsigned long serial) {
    RECT r{};
    if (HWND hwnd = windowOf(xid); hwnd && placeOnScreen(xid, &r))
        configure(hwnd, r, serial);
}

void XlibPresenter::Impl::configure(HWND hwnd, RECT r, unsigned long serial) {
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = tops.find(hwnd);
        if (it == tops.end())
            return;
        Top& t = it->second;
        t.known = r;
        if (t.restoreCheck && (r.right - r.left != t.restoredFrom.right - t.restoredFrom.left ||
                               r.bottom - r.top != t.restoredFrom.bottom - t.restoredFrom.top))
            t.restoreCheck = false; // the window manager gave the restored window its size
        auto seen = std::find_if(t.pending.begin(), t.pending.end(),
                                 [&](const Top::Request& q) { return q.rect == r; });
        if (seen != t.pending.end()) {
            t.pending.erase(t.pending.begin(), seen + 1);
        } else {
            // A report made after the display took a request of ours and showing something else: a
            // window manager answered it with a place of its own (kept on the screen, below its
            // panel, maximised), or another program moved the window since. Those requests are
            // settled; waiting for them would leave the layer on a stale place for good.
            while (!t.pending.empty() && static_cast<long>(serial - t.pending.front().serial) >= 0)
                t.pending.pop_front();
        }
        if (!t.pending.empty())
            return; // more of our own changes are on their way
        // A window manager takes a window asked to show into a frame made wherever it likes and places
        // the frame afterwards, all before it maps the window: what the window reads meanwhile is not
        // its place. Followed, the layer would take that for the window's place for a while, and any
        // request of ours in that while would carry it to the window manager for good. The place is
        // taken up when the window is mapped.
        if (wmPresent && !t.overrideRedirect && !t.mapped)
            return;
    }
    // The display has the last word once our own requests are through (a window manager may
    // have moved or sized the window). Only its latest report counts: a task queued for an older
    // one would undo the requests that followed it (the moves and sizes of a window not yet
    // shown all arrive before its thread gets to the tasks).
    std::weak_ptr<Impl> self = weak_from_this();
    RunOnWindowThread(hwnd, [self, hwnd, r] {
        auto s = self.lock();
        if (!s)
            return;
        {
            std::lock_guard<std::mutex> g(s->lock);
            auto it = s->tops.find(hwnd);
            if (it == s->tops.end() || !it->second.pending.empty() || it->second.iconic ||
                it->second.known != r)
                return;
        }
        RECT now;
        if (!GetWindowRect(hwnd, &now) || now == r)
            return;
        // A new size of the window manager's may be a maximise (or restore) whose state comes after
        // its configure events: looked at again now, the state goes first when it has come.
        HWND changed = nullptr;
        if (const Window xid = s->xidOf(hwnd);
            s->wmPresent && xid &&
            (r.right - r.left != now.right - now.left || r.bottom - r.top != now.bottom - now.top) &&
            s->readState(xid, &changed))
            s->followState(hwnd);
        if (!GetWindowRect(hwnd, &now) || now == r)
            return;
        s->follow(hwnd, [&] {
            SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        });
        // A size below the window's least (or above its greatest) size was kept to the limit: the
        // display gets the window's rectangle back.
        if (const Window xid = s->xidOf(hwnd); xid && !s->dead && GetWindowRect(hwnd, &now) && now != r)
            s->requestGeometry(hwnd, xid, static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)));
    });
}

void XlibPresenter::Impl::follow(HWND hwnd, const std::function<void()>& change) {
    auto mark = [&](bool on) {
        std::lock_guard<std::mutex> g(lock);
        if (auto it = tops.find(hwnd); it != tops.end())
            it->second.followingManager = on;
    };
    mark(true);
    change();
    mark(false);
}

void XlibPresenter::Impl::stateNotified(Window xid) {
    HWND hwnd = nullptr;
    if (!readState(xid, &hwnd))
        return;
    // The window manager maximised or restored the window (its button, a key, another program): the
    // layer takes up the state, and the place the window manager chose stays.
    std::weak_ptr<Impl> self = weak_from_this();
    RunOnWindowThread(hwnd, [self, hwnd] {
        if (auto s = self.lock())
            s->followState(hwnd);
    });
    // Restored: the window manager's configure events for it, if it sends any, are on their way or
    // here already. A mark sent through the display now comes back after them (see restoreChecked).
    bool restored = false;
    {
        std::lock_guard<std::mutex> g(lock);
        Top& t = tops[hwnd];
        restored = !t.maximized && !t.fullScreen;
        t.restoreCheck = restored;
        t.restoredFrom = t.known;
    }
    if (restored)
        sendClientMessage(hidden, hidden, atoms.lmSync, 0, static_cast<long>(xid), 0, 0, 0);
}

void XlibPresenter::Impl::restoreChecked(Window xid) {
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::mutex> g(lock);
        auto w = byWindow.find(xid);
        if (w == byWindow.end())
            return;
        Top& t = tops[w->second];
        const bool ask = t.restoreCheck && !t.maximized && !t.fullScreen && !t.iconic;
        t.restoreCheck = false;
        if (!ask)
            return;
        hwnd = w->second;
    }
    // The window manager only changed the state (icewm with a window it mapped maximised): the window
    // still covers the screen, and asks for its normal place as a program's own move.
    std::weak_ptr<Impl> self = weak_from_this();
    RunOnWindowThread(hwnd, [self, hwnd] {
        auto s = self.lock();
        if (!s)
            return;
        RECT normal{};
        {
            std::lock_guard<std::mutex> g(s->lock);
            auto it = s->tops.find(hwnd);
            if (it == s->tops.end())
                return;
            std::swap(normal, it->second.normalPlace);
        }
        RECT now{};
        if (IsRectEmpty(&normal) || IsZoomed(hwnd) || IsIconic(hwnd) || !GetWindowRect(hwnd, &now) ||
            now == normal)
            return;
        // Only a window left covering its work area (less the frame) is one the window manager did not
        // place: one that sent the restore's size before its state placed the window where it wanted.
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (!GetMonitorInfo(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor) ||
            now.right - now.left < monitor.rcWork.right - monitor.rcWork.left ||
            now.bottom - now.top < monitor.rcWork.bottom - monitor.rcWork.top)
            return;
        logMessage(XLogLevel::info, "",
                   "the window manager restored a window without placing it: it asks for its normal place");
        SetWindowPos(hwnd, nullptr, normal.left, normal.top, normal.right - normal.left,
                     normal.bottom - normal.top, SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

bool XlibPresenter::Impl::readState(Window xid, HWND* changed) {
    if (!windowOf(xid))
        return false;
    Atom type = 0;
    std::string data;
    bool vert = false, horz = false, full = false;
    if (readProperty(xid, atoms.netWmState, false, 4096, &type, &data) && type == XA_ATOM)
        for (size_t i = 0; i + sizeof(long) <= data.size(); i += sizeof(long)) {
            long a = 0;
            std::memcpy(&a, data.data() + i, sizeof a);
            vert |= static_cast<Atom>(a) == atoms.netWmStateMaximizedVert;
            horz |= static_cast<Atom>(a) == atoms.netWmStateMaximizedHorz;
            full |= static_cast<Atom>(a) == atoms.netWmStateFullscreen;
        }
    std::lock_guard<std::mutex> g(lock);
    auto w = byWindow.find(xid);
    if (w == byWindow.end())
        return false;
    Top& t = tops[w->second];
    // Maximised in one direction only is a size of the user's choosing, not the maximised state.
    const bool maximized = vert && horz;
    if (!t.mapped || t.overrideRedirect || (maximized == t.maximized && full == t.fullScreen))
        return false;
    t.maximized = maximized;
    t.fullScreen = full;
    *changed = w->second;
    return true;
}

void XlibPresenter::Impl::followState(HWND hwnd) {
    Impl* s = this;
    {
        bool maximized, gone;
        RECT known{};
        {
            std::lock_guard<std::mutex> g(s->lock);
            auto it = s->tops.find(hwnd);
            gone = it == s->tops.end();
            maximized = !gone && (it->second.maximized || it->second.fullScreen);
            if (!gone) {
                known = it->second.known;
            }
        }
        if (gone || IsIconic(hwnd) || (IsZoomed(hwnd) != 0) == maximized)
            return;
        if (WINDOWPLACEMENT wp{}; !maximized && GetWindowPlacement(hwnd, &wp)) {
            std::lock_guard<std::mutex> g(s->lock);
            if (auto it = s->tops.find(hwnd); it != s->tops.end())
                it->second.normalPlace = wp.rcNormalPosition; // asked for if the restore brings no size
        }
        s->follow(hwnd, [&] {
            RECT now{};
            ShowWindow(hwnd, maximized ? SW_SHOWMAXIMIZED : SW_RESTORE);
            if (GetWindowRect(hwnd, &now) && now != known && !IsRectEmpty(&known))
                SetWindowPos(hwnd, nullptr, known.left, known.top, known.right - known.left,
                             known.bottom - known.top, SWP_NOZORDER | SWP_NOACTIVATE);
        });
    }
}

bool XlibPresenter::Impl::resizedByManager(HWND hwnd, const RECT& r) {
    // A window manager may send the configure events of a maximise or restore before it changes
    // _NET_WM_STATE: the state is read first, so that the layer takes up the state before the size
    // (the size taken first would pass for the window's normal size).
    std::lock_guard<std::mutex> g(lock);
    auto it = tops.find(hwnd);
    if (it == tops.end() || it->second.overrideRedirect || !it->second.mapped)
        return false;
    const RECT& k = it->second.known;
    return (r.right - r.left != k.right - k.left || r.bottom - r.top != k.bottom - k.top) &&
           std::none_of(it->second.pending.begin(), it->second.pending.end(),
                        [&](const Top::Request& q) { return q.rect == r; });
}

void XlibPresenter::Impl::tellState(Window xid, bool mapped, bool maximized) {
    const Atom both[2] = {atoms.netWmStateMaximizedVert, atoms.netWmStateMaximizedHorz};
    if (mapped) {
        // _NET_WM_STATE_ADD or _REMOVE, both directions at once, asked by an application.
        sendClientMessage(root, xid, atoms.netWmState, maximized ? 1 : 0, static_cast<long>(both[0]),
                          static_cast<long>(both[1]), 1, 0);
        return;
    }
    // Before the window is mapped the state is a property the window manager reads when it maps.
    if (maximized)
        XChangeProperty(dpy, xid, atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(both), 2);
    else
        XDeleteProperty(dpy, xid, atoms.netWmState);
}

void XlibPresenter::Impl::requestGeometry(HWND hwnd, Window xid, DWORD style) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    // The request's number goes with it: the display's reports say which of our requests they follow
    // (another thread's request in between only makes the number noted a little early).
    {
        std::lock_guard<std::mutex> g(lock);
        Top& t = tops[hwnd];
        // A maximised window under a window manager has the place the window manager gives it.
        const bool managerPlaces = wmPresent && !t.overrideRedirect && (style & WS_MAXIMIZE);
        if (r == t.known || IsRectEmpty(&r) || (style & WS_MINIMIZE) || t.followingManager || managerPlaces)
            return;
        t.pending.push_back(Top::Request{r, NextRequest(dpy)});
        if (t.pending.size() > 16)
            t.pending.pop_front();
    }
    XMoveResizeWindow(dpy, xid, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                      static_cast<unsigned>(r.bottom - r.top));
}

void XlibPresenter::Impl::sizeHints(HWND hwnd, Window xid, DWORD style, bool placing) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    if (WINDOWPLACEMENT wp{}; (style & WS_MAXIMIZE) && wmPresent && GetWindowPlacement(hwnd, &wp))
        r = wp.rcNormalPosition; // the window manager maximises it; restored it goes back here
    // A window with a sizing border keeps to its track limits; one without keeps its size.
    POINT least{r.right - r.left, r.bottom - r.top}, most = least;
    const bool sizeable = (style & WS_THICKFRAME) && GetWindowTrackLimits(hwnd, &least, &most);
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = tops.find(hwnd);
        if (it == tops.end())
            return;
        Top& t = it->second;
        if (!placing && least == t.minSize && most == t.maxSize)
            return;
        t.minSize = least;
        t.maxSize = most;
    }
    XSizeHints size{};
    size.flags = PWinGravity;
    size.win_gravity = StaticGravity; // positions name the window itself, not the frame
    if (placing) {
        size.flags |= USPosition | PPosition;
        size.x = r.left;
        size.y = r.top;
    }
    if (!sizeable || least.x > 1 || least.y > 1) {
        size.flags |= PMinSize;
        size.min_width = std::max<int>(1, least.x);
        size.min_height = std::max<int>(1, least.y);
    }
    if (!sizeable || most.x < 32767 || most.y < 32767) {
        size.flags |= PMaxSize;
        size.max_width = std::max<int>(size.min_width, most.x);
        size.max_height = std::max<int>(size.min_height, most.y);
    }
    XSetWMNormalHints(dpy, xid, &size);
}

void XlibPresenter::Impl::mapNotified(Window xid, bool mapped, unsigned long serial) {
    bool focus = false, managed = false;
    {
        std::lock_guard<std::mutex> g(lock);
        auto w = byWindow.find(xid);
        if (w == byWindow.end())
            return;
        Top& t = tops[w->second];
        t.mapped = mapped;
        managed = mapped && wmPresent && !t.overrideRedirect;
        if (mapped && t.wantFocus) {
            t.wantFocus = false;
            focus = true;
        }
    }
    // Mapped, the window is where the window manager placed it (see configure); but a window manager that
    // lays out the frame only after it mapped the window (kwin) says where with a configure then: the
    // window's place read before (the frame's corner), followed and kept on the work area once the frame is
    // known, would become the window's for good.
    if (managed && frameLaidOut(xid))
        readPlace(xid, serial);
    if (managed)
        learnFrame(xid); // its frame may have come before the window was mapped
    if (focus)
        focusWindow(xid);
}

void XlibPresenter::Impl::focusWindow(Window xid, long source) {
    RoundTrip roundTrip(*this);
    Time time;
    {
        std::lock_guard<std::mutex> g(lock);
        time = userTime;
    }
    if (wmPresent) {
        // Asked with the time of the user's last key or button: a window manager that prevents
        // focus stealing refuses a request without one (CurrentTime) or one older than its own.
        if (time != CurrentTime) {
            long t = static_cast<long>(time);
            XChangeProperty(dpy, xid, atoms.netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&t), 1);
        }
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        const long active = windowOf(focus) ? static_cast<long>(focus) : 0;
        sendClientMessage(root, xid, atoms.netActiveWindow, source, static_cast<long>(time), active, 0, 0);
    } else {
        XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
    }
    XFlush(dpy);
}

void XlibPresenter::Impl::userActed(Window xid, Time time) {
    {
        std::lock_guard<std::mutex> g(lock);
        if (!byWindow.count(xid))
            return;
        userTime = time;
    }
    if (wmPresent) {
        long t = static_cast<long>(time);
        XChangeProperty(dpy, xid, atoms.netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&t), 1);
    }
}

void XlibPresenter::Impl::setIcon(HWND hwnd, Window xid) {
    // _NET_WM_ICON: for each picture its width, its height and its pixels as straight (not
    // premultiplied) ARGB, one to a 32-bit item (a long in Xlib).
    std::vector<long> data;
    for (const WindowIconPicture& p : GetShownWindowIcon(hwnd)) {
        data.push_back(p.width);
        data.push_back(p.height);
        for (uint32_t px : p.pixels) {
            const uint32_t a = px >> 24;
            auto straight = [&](int shift) {
                const uint32_t c = (px >> shift) & 0xFF;
                return a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0;
            };
            data.push_back(
                static_cast<long>((a << 24) | (straight(16) << 16) | (straight(8) << 8) | straight(0)));
        }
    }
    if (data.empty())
        XDeleteProperty(dpy, xid, atoms.netWmIcon);
    else
        XChangeProperty(dpy, xid, atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

void XlibPresenter::Impl::pushPixels(HWND hwnd, RECT area) {
    WindowSurface s = memory.surface(hwnd);
    Window xid = xidOf(hwnd);
    if (s.isNull() || !xid || dead)
        return;
    RECT all{0, 0, s.width, s.height};
    IntersectRect(&area, &area, &all);
    if (IsRectEmpty(&area))
        return;
    XImage* image =
        XCreateImage(dpy, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(s.pixels),
                     static_cast<unsigned>(s.width), static_cast<unsigned>(s.height), 32, s.stride);
    if (!image)
        return;
    XPutImage(dpy, xid, gc, image, area.left, area.top, area.left, area.top,
              static_cast<unsigned>(area.right - area.left), static_cast<unsigned>(area.bottom - area.top));
    image->data = nullptr; // the pixels stay the surface's
    XDestroyImage(image);
    XFlush(dpy);
}

// ---- the presenter ----

XlibPresenter::~XlibPresenter() {
    if (_shared) {
        // The event thread holds the connection too; it ends before the connection closes.
        _shared->stopping = true;
        _shared->wakeLoop();
        if (_shared->thread.joinable())
            _shared->thread.join();
    }
}

std::shared_ptr<XlibPresenter> XlibPresenter::open(const char* displayName, DisplayLoss onLoss) {
    auto impl = std::make_shared<Impl>();
    impl->onLoss = onLoss;
    if (!impl->connect(displayName))
        return nullptr;
    impl->start();
    auto p = std::shared_ptr<XlibPresenter>(new XlibPresenter());
    p->_shared = std::move(impl);
    return p;
}

void XlibPresenter::windowCreated(HWND hwnd) {
    Impl& m = *_shared;
    RoundTrip roundTrip(m); // input contexts, cursors and properties wait for their answers
    m.memory.windowCreated(hwnd);
    if (m.dead)
        return;
    RECT r{};
    GetWindowRect(hwnd, &r);
    const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE));
    const bool popup = isOverrideRedirect(style);
    XSetWindowAttributes at{};
    at.override_redirect = popup ? True : False;
    at.event_mask = kEventMask;
    at.bit_gravity = NorthWestGravity;
    at.background_pixmap = None;
    at.colormap = m.colormap;
    at.border_pixel = 0;
    Window xid = XCreateWindow(
        m.dpy, m.root, r.left, r.top, static_cast<unsigned>(std::max<LONG>(1, r.right - r.left)),
        static_cast<unsigned>(std::max<LONG>(1, r.bottom - r.top)), 0, 24, InputOutput, m.visual,
        CWOverrideRedirect | CWEventMask | CWBitGravity | CWBackPixmap | CWColormap | CWBorderPixel, &at);
    const Atoms& a = m.atoms;
    XClassHint cls{const_cast<char*>("lumiderma"), const_cast<char*>("Lumiderma")};
    XSetClassHint(m.dpy, xid, &cls);
    long pid = static_cast<long>(::getpid());
    XChangeProperty(m.dpy, xid, a.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    Atom protocols[] = {a.wmDeleteWindow, a.netWmPing};
    XSetWMProtocols(m.dpy, xid, protocols, 2);
    long version = 5;
    XChangeProperty(m.dpy, xid, a.xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&version), 1);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = (exStyle & WS_EX_NOACTIVATE) ? False : True;
    XSetWMHints(m.dpy, xid, &hints);
    HWND owner = GetWindow(hwnd, GW_OWNER);
    const Window ownerXid = owner ? m.xidOf(owner) : popup ? 0 : m.outerOwner.load();
    Atom type = popup ? ((exStyle & WS_EX_TOOLWINDOW) ? a.netWmWindowTypeTooltip : a.netWmWindowTypePopupMenu)
                      : (owner || ownerXid ? a.netWmWindowTypeDialog : a.netWmWindowTypeNormal);
    XChangeProperty(m.dpy, xid, a.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    if (ownerXid)
        XSetTransientForHint(m.dpy, xid, ownerXid);
    {
        // The input context is made under the lock that the event thread's XFilterEvent holds:
        // Xlib walks the display's filter list there, which XCreateIC and XDestroyIC change.
        std::lock_guard<std::mutex> g(m.lock);
        XIC ic = m.makeInputContext(xid);
        Top& t = m.tops[hwnd];
        t.hwnd = hwnd;
        t.xid = xid;
        t.overrideRedirect = popup;
        t.known = r;
        t.ic = ic;
        m.byWindow[xid] = hwnd;
        if (m.shownCursor)
            XDefineCursor(m.dpy, xid, m.shownCursor);
    }
    windowChanged(hwnd, windowTextChanged | windowOpacityChanged | windowShapeChanged | windowIconChanged |
                            windowFrameChanged);
}

void XlibPresenter::windowDestroyed(HWND hwnd) {
    Impl& m = *_shared;
    RoundTrip roundTrip(m); // input contexts, cursors and properties wait for their answers
    Window xid = 0;
    {
        std::lock_guard<std::mutex> g(m.lock);
        auto it = m.tops.find(hwnd);
        if (it != m.tops.end()) {
            xid = it->second.xid;
            if (it->second.ic && !m.dead)
                XDestroyIC(it->second.ic); // under the lock, as the input context was made
            m.byWindow.erase(xid);
            m.tops.erase(it);
        }
    }
    if (xid && !m.dead) {
        XDestroyWindow(m.dpy, xid);
        XFlush(m.dpy);
    }
    m.memory.windowDestroyed(hwnd);
}

void XlibPresenter::windowChanged(HWND hwnd, uint32_t what) {
    Impl& m = *_shared;
    RoundTrip roundTrip(m); // input contexts, cursors and properties wait for their answers
    m.memory.windowChanged(hwnd, what);
    Window xid = m.xidOf(hwnd);
    if (!xid || m.dead)
        return;
    const Atoms& a = m.atoms;
    const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    bool readBack = false;
    // The size limits go first, so that the window manager lets the window take its new size.
    if ((what & windowShown) || ((what & windowResized) && !(style & WS_MINIMIZE)))
        m.sizeHints(hwnd, xid, style, (what & windowShown) != 0);
    // The maximised state is the window manager's to carry out (it keeps the frame's title on the
    // screen and gives the window back its place when restored); it hears of it before the move.
    if (m.wmPresent && (what & (windowShown | windowMoved | windowResized)) && !(style & WS_MINIMIZE)) {
        const bool maximized = (style & WS_MAXIMIZE) != 0;
        bool tell = false, mapped = false;
        {
            std::lock_guard<std::mutex> g(m.lock);
            Top& t = m.tops[hwnd];
            if (!t.overrideRedirect && !t.followingManager && t.maximized != maximized) {
                t.maximized = maximized;
                tell = true;
            }
            mapped = t.mapped;
            // Maximised where the window manager holds it maximised already (restored from minimised to
            // maximised, as when a photo is handed over, or maximised twice), the window stays where it
            // is and no report comes: the layer's guess at the place is corrected from the display.
            readBack = maximized && mapped && !tell && !t.overrideRedirect && !t.followingManager &&
                       (what & (windowMoved | windowResized));
        }
        if (tell)
            m.tellState(xid, mapped, maximized);
        if ((what & windowShown) && maximized) {
            // Mapped maximised: the window's own place is its normal one.
            WINDOWPLACEMENT wp{};
            if (GetWindowPlacement(hwnd, &wp) && !IsRectEmpty(&wp.rcNormalPosition)) {
                const RECT& n = wp.rcNormalPosition;
                XMoveResizeWindow(m.dpy, xid, n.left, n.top, static_cast<unsigned>(n.right - n.left),
                                  static_cast<unsigned>(n.bottom - n.top));
            }
        }
    }
    if (what & (windowMoved | windowResized))
        m.requestGeometry(hwnd, xid, style);
    if (readBack)
        m.readPlace(xid, NextRequest(m.dpy));
    // A popup of ours (a tip, a menu, a list) is not the window manager's to frame, raise or withdraw.
    auto isPopup = [&] {
        std::lock_guard<std::mutex> g(m.lock);
        return m.tops[hwnd].overrideRedirect;
    };
    if (what & windowShown) {
        Time time;
        {
            std::lock_guard<std::mutex> g(m.lock);
            time = m.userTime;
        }
        // A window shown after the user's input (a dialog a key opened) carries that time: a window
        // manager gives it the focus rather than taking it for a program's intrusion.
        if (m.wmPresent && time != CurrentTime) {
            long t = static_cast<long>(time);
            XChangeProperty(m.dpy, xid, a.netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&t), 1);
        }
        // A popup shows above everything: mapped where it stood, one shown again (a tooltip) would lie
        // under the frames a window manager raised meanwhile.
        if (isPopup())
            XMapRaised(m.dpy, xid);
        else
            XMapWindow(m.dpy, xid);
    }
    if (what & windowHidden) {
        if (isPopup())
            XUnmapWindow(m.dpy, xid);
        else
            XWithdrawWindow(m.dpy, xid, m.screen);
    }
    if (what & windowResized) {
        const bool iconic = (style & WS_MINIMIZE) != 0;
        bool change;
        {
            std::lock_guard<std::mutex> g(m.lock);
            Top& t = m.tops[hwnd];
            change = t.iconic != iconic;
            t.iconic = iconic;
        }
        if (change && iconic)
            XIconifyWindow(m.dpy, xid, m.screen);
        else if (change)
            XMapWindow(m.dpy, xid);
    }
    if (what & windowTextChanged) {
        std::string title = utf16ToUTF8(GetWindowTextString(hwnd));
        XChangeProperty(m.dpy, xid, a.netWmName, a.utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        XStoreName(m.dpy, xid, title.c_str());
    }
    if (what & windowIconChanged)
        m.setIcon(hwnd, xid);
    if ((what & windowFrameChanged) && !isPopup()) {
        // A window without a caption (one that drew its own, or a picture such as an About box) asks the
        // window manager for no frame; one that has its caption again, for its frame.
        if ((style & WS_CAPTION) != WS_CAPTION) {
            long motif[5] = {2, 0, 0, 0, 0}; // decorations: none
            XChangeProperty(m.dpy, xid, a.motifWmHints, a.motifWmHints, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(motif), 5);
        } else {
            XDeleteProperty(m.dpy, xid, a.motifWmHints);
        }
    }
    if (what & windowOpacityChanged) {
        COLORREF key = 0;
        BYTE alpha = 255;
        DWORD flags = 0;
        const bool layered = GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED;
        if (layered && GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags) && (flags & LWA_ALPHA) &&
            alpha < 255) {
            unsigned long opacity = static_cast<unsigned long>(alpha) * 0x01010101ul;
            XChangeProperty(m.dpy, xid, a.netWmWindowOpacity, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&opacity), 1);
        } else {
            XDeleteProperty(m.dpy, xid, a.netWmWindowOpacity);
        }
    }
    if (what & windowShapeChanged) {
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        if (GetWindowRgn(hwnd, region) != RGN_ERROR) {
            std::vector<XRectangle> rects;
            for (const RECT& r : GetRegionRects(region))
                rects.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                           static_cast<unsigned short>(r.right - r.left),
                                           static_cast<unsigned short>(r.bottom - r.top)});
            XShapeCombineRectangles(m.dpy, xid, ShapeBounding, 0, 0, rects.data(),
                                    static_cast<int>(rects.size()), ShapeSet, Unsorted);
        } else {
            XShapeCombineMask(m.dpy, xid, ShapeBounding, 0, 0, None, ShapeSet);
        }
        DeleteRgn(region);
    }
    XFlush(m.dpy);
}

WindowSurface XlibPresenter::surface(HWND hwnd) {
    return _shared->memory.surface(hwnd);
}

void XlibPresenter::present(HWND hwnd, const RECT& dirty) {
    _shared->memory.present(hwnd, dirty);
    _shared->pushPixels(hwnd, dirty);
}

void XlibPresenter::activate(HWND topLevel) {
    _shared->askFocus(topLevel, 1);
}

void XlibPresenter::reactivate(HWND topLevel) {
    // A window manager that picks the next window itself when a nested dialog closes may give the
    // keyboard to the dialog's disabled owner, and would refuse an application's request to undo
    // its choice (which is newer than the user's last key): the request goes as the user's.
    _shared->askFocus(topLevel, 2);
}

void XlibPresenter::Impl::askFocus(HWND topLevel, long source) {
    if (!topLevel || dead)
        return;
    Window xid = 0;
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = tops.find(topLevel);
        if (it == tops.end())
            return;
        if (!it->second.mapped) {
            it->second.wantFocus = true; // when it shows
            return;
        }
        xid = it->second.xid;
    }
    focusWindow(xid, source);
}

bool XlibPresenter::sync(int timeoutMs) {
    Impl& m = *_shared;
    if (m.dead)
        return false;
    uint64_t mark;
    {
        std::lock_guard<std::mutex> g(m.lock);
        mark = ++m.syncSent;
    }
    XSync(m.dpy, False);
    m.sendClientMessage(m.hidden, m.hidden, m.atoms.lmSync, static_cast<long>(mark), 0, 0, 0, 0);
    m.wakeLoop();
    std::unique_lock<std::mutex> g(m.lock);
    return m.changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m.syncSeen >= mark; });
}

bool XlibPresenter::standOverProcess(uint32_t processId, RECT* place) {
    Impl& m = *_shared;
    if (m.dead || processId == 0)
        return false;
    RoundTrip roundTrip(m);
    // The managed windows from the bottom up as the window manager lists them; bare, the root's children.
    std::vector<Window> stack;
    Atom type = 0;
    std::string data;
    const Atom listed = XInternAtom(m.dpy, "_NET_CLIENT_LIST_STACKING", False);
    if (m.wmPresent && m.readProperty(m.root, listed, false, 1 << 20, &type, &data) && type == XA_WINDOW) {
        for (size_t i = 0; i + sizeof(long) <= data.size(); i += sizeof(long)) {
            long w = 0;
            std::memcpy(&w, data.data() + i, sizeof w);
            stack.push_back(static_cast<Window>(w));
        }
    } else {
        Window rootOf = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m.dpy, m.root, &rootOf, &parent, &children, &count)) {
            stack.assign(children, children + count);
            XFree(children);
        }
    }
    for (auto w = stack.rbegin(); w != stack.rend(); ++w) {
        XWindowAttributes at{};
        if (!XGetWindowAttributes(m.dpy, *w, &at) || at.map_state != IsViewable || at.override_redirect)
            continue;
        if (!m.readProperty(*w, m.atoms.netWmPid, false, 64, &type, &data) || type != XA_CARDINAL ||
            data.size() < sizeof(long))
            continue;
        long pid = 0;
        std::memcpy(&pid, data.data(), sizeof pid);
        Window child = 0;
        int x = 0, y = 0;
        if (pid != static_cast<long>(processId) ||
            !XTranslateCoordinates(m.dpy, *w, m.root, 0, 0, &x, &y, &child))
            continue;
        *place = RECT{x, y, x + at.width, y + at.height};
        m.outerOwner.store(*w);
        return true;
    }
    return false;
}

unsigned long XlibPresenter::xWindowOf(HWND hwnd) {
    return _shared->xidOf(hwnd);
}

Display* OpenXDisplay(const char* displayName) {
    for (int attempt = 0;; ++attempt) {
        errno = 0;
        if (Display* dpy = XOpenDisplay(displayName))
            return dpy;
        // No server behind the name (no socket, nobody listening) is final; a busy one is not: it
        // refuses as unavailable, resets, or closes before its greeting (no error number then).
        const int error = errno;
        if (error != EAGAIN && error != ECONNRESET && error != EINTR && error != 0)
            return nullptr;
        if (attempt == 6)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(25 << attempt));
    }
}

const char* UseDisplayPresenter() {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        if (auto p = XlibPresenter::open(nullptr, DisplayLoss::endProcess)) {
            SetWindowPresenter(p);
            return p->name();
        }
        logMessage(XLogLevel::warning, "", "the X display could not be opened; windows stay off screen");
    }
    SetWindowPresenter(std::make_shared<OffscreenPresenter>());
    return "offscreen";
}
