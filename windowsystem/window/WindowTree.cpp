// Windows and their tree: handles, classes, creation and destruction, relations, text, styles,
// geometry, show and enable, and the default window procedure.
#include <unistd.h>

#include <algorithm>

#include "windowsystem/window/window_pvt.h"

namespace winlayer {

namespace {

// Set by showWindowHere when WS_MINIMIZE or WS_MAXIMIZE changes. DefWindowProc then sends WM_SIZE
// even when SWP_NOSIZE is set, as it is for a minimise, which leaves the rectangle alone.
constexpr UINT SWP_STATECHANGED = 0x8000; // minimised / maximised / restored
// CreateWindowEx reports this for WS_CHILD with a null parent; a parent handle that is given but
// not usable yields ERROR_INVALID_WINDOW_HANDLE instead.
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;

// Serials of this process's handles (tree lock); below 16 are kept for the roots. The start is
// random so that a handle kept from an ended process rarely names a window of the process that
// took its slot over.
uint32_t g_nextSerial = 0;

// Decides who is asked for track limits through WM_GETMINMAXINFO. A popup needs WS_THICKFRAME to
// count; a non-child without WS_POPUP counts even without a sizing border, so style 0 is resizable
// here.
bool resizable(DWORD style) {
    return !(style & WS_CHILD) && ((style & WS_THICKFRAME) || !(style & WS_POPUP));
}
// False for message-only windows as well as for children: both have a parent other than the
// desktop root. The tree lock must be held, since SetParent can change the link.
bool isTopLevelLocked(const WindowObj* w) {
    return w->parent == &tree().desktop;
}
LONG width(const RECT& r) {
    return r.right - r.left;
}
LONG height(const RECT& r) {
    return r.bottom - r.top;
}

/// The queue of a window when it is not the calling thread's; null otherwise or when invalid.
std::shared_ptr<ThreadQueue> foreignQueue(HWND hwnd) {
    std::shared_ptr<ThreadQueue> q;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (w && !w->root)
            q = w->queue;
    }
    // An invalid handle leaves q null, so callers carry on in their own thread and report the
    // error there. The shared pointer keeps the queue alive after the lock is released, until
    // runOnThread has used it.
    if (q && q != currentQueue())
        return q;
    return nullptr;
}

// The values a window procedure finds in WM_GETMINMAXINFO before changing them: a maximised size
// and place from the display, and track limits from 0 to 32767 that restrict nothing in practice.
MINMAXINFO defaultMinMax(HWND hwnd) {
    RECT work = display::maximisedAreaOf(hwnd);
    MINMAXINFO mmi;
    mmi.ptMaxSize = POINT{width(work), height(work)};
    mmi.ptMaxPosition = POINT{work.left, work.top};
    mmi.ptMinTrackSize = POINT{0, 0};
    mmi.ptMaxTrackSize = POINT{32767, 32767};
    return mmi;
}

/// A least size no larger than the work area: a window kept to it would reach off the screen.
void leastSizeOnWorkArea(HWND hwnd, MINMAXINFO& mmi) {
    const RECT work = display::workAreaOf(hwnd);
    // With a work area 1280 wide, a minimum of 1400 becomes 1280, while a minimum of 600 stays
    // 600.
    mmi.ptMinTrackSize.x = std::min<LONG>(mmi.ptMinTrackSize.x, width(work));
    mmi.ptMinTrackSize.y = std::min<LONG>(mmi.ptMinTrackSize.y, height(work));
}

/// Whether a top-level window's frame is the window manager's (see clientInsets).
bool managedFrame(DWORD style) {
    // WS_CAPTION is a combination of bits in the Win32 styles, hence the comparison with the full
    // value: a window with WS_BORDER alone must not pass as captioned.
    return !(style & WS_CHILD) && (((style & WS_CAPTION) == WS_CAPTION) || (style & WS_THICKFRAME));
}

/// A width and height kept inside the track limits (the minimum wins over a smaller maximum).
POINT clampToTrack(const MINMAXINFO& mmi, int cx, int cy) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. With a minimum of 200 and a maximum of 150 the result is 200; a request of -5
    // counts as 0 before clamping.
    return POINT{std::clamp<int>(std::max(cx, 0), mmi.ptMinTrackSize.x,
                                 std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x)),
                 std::clamp<int>(std::max(cy, 0), mmi.ptMinTrackSize.y,
                                 std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y))};
}

/// Takes a window out of the tree and the table (tree lock held exclusively).
void unlinkLocked(WindowObj* w) {
    if (w->parent) {
        auto& sib = w->parent->children;
        sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
    }
    // Done while the window is still in the table and not yet marked, so that no repaint stays
    // pending for a window that is going away.
    setUpdateLocked(w, Region());
    // Callers such as setWindowPosHere hold a shared pointer across messages, so the object can
    // outlive its table entry. This flag is how they notice that the window ended meanwhile.
    w->destroyed = true;
    // UnregisterClass refuses a class while this count is above zero; it balances the increment in
    // CreateWindowEx.
    if (w->cls)
        w->cls->windows--;
    // Owners are stored as handles, not pointers. Clearing them here keeps an owned window from
    // naming a later window that happens to get the same handle.
    for (auto& [key, other] : tree().windows)
        if (other->owner == w->handle)
            other->owner = nullptr;
    // This drops the table's reference, which may be the last one, so it has to be the final step:
    // w must not be touched after it unless the caller holds its own shared pointer.
    tree().windows.erase(reinterpret_cast<uintptr_t>(w->handle));
}

// Lists descendants before their ancestors: for A with children B and D, and C below B, the order
// is C, B, D, A. Handles are collected rather than pointers because callers look them up again
// after windows may have ended.
void postOrderLocked(WindowObj* w, std::vector<HWND>& out) {
    for (WindowObj* c : w->children)
        postOrderLocked(c, out);
    out.push_back(w->handle);
}

/// Ends one window after its WM_NCDESTROY: presenter, queue and tree.
void finishWindow(HWND h) {
    std::shared_ptr<WindowObj> w;
    bool top = false;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        auto it = tree().windows.find(reinterpret_cast<uintptr_t>(h));
        // A handler of WM_NCDESTROY may already have brought the window to its end; there is
        // nothing left to do then.
        if (it == tree().windows.end())
            return;
        w = it->second;
        top = isTopLevelLocked(w.get());
    }
    // The presenter is called without the tree lock and while the handle is still in the table, so
    // a lookup of it during the call can succeed.
    if (top)
        GetWindowPresenter()->windowDestroyed(h);
    {
        std::unique_lock<std::shared_mutex> g(tree().lock);
        // Children that were not destroyed through messages (other threads) go with it.
        std::vector<HWND> rest;
        // The list is completed before the first unlink, because unlinkLocked erases from the very
        // children vectors being walked here.
        for (WindowObj* c : w->children)
            postOrderLocked(c, rest);
        for (HWND r : rest)
            if (WindowObj* o = lookupLocked(r))
                unlinkLocked(o);
        unlinkLocked(w.get());
    }
    // The window is out of the table by now; the shared pointer w still keeps the object, and
    // through it the queue, reachable.
    purgeWindowFromQueue(*w->queue, h);
}

// The front of the children vector is the top of the stack. The tree lock must be held
// exclusively. A window without a parent, that is a root, is left alone.
void reorderLocked(WindowObj* w, HWND after) {
    if (!w->parent)
        return;
    auto& sib = w->parent->children;
    // Taking the window out first means it cannot be found as its own predecessor. Moving A behind
    // B in [A, B, C] goes through [B, C] to [B, A, C].
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
    // The topmost values are treated like HWND_TOP: the sibling list has no separate band for
    // topmost windows.
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        sib.insert(sib.begin(), w);
    } else if (after == HWND_BOTTOM) {
        sib.push_back(w);
    } else {
        auto it = std::find_if(sib.begin(), sib.end(), [&](WindowObj* s) { return s->handle == after; });
        // A handle that is not among the siblings puts the window on top rather than failing.
        sib.insert(it == sib.end() ? sib.begin() : it + 1, w);
    }
}

/// Invalidates a window's whole client and that of every visible descendant (on show).
void invalidateTreeLocked(WindowObj* w, std::vector<ThreadQueue*>& wake) {
    // The window itself is not tested for visibility, so callers check it before calling; below
    // it, a hidden child cuts off its whole branch.
    setUpdateLocked(w, Region(clientRectLocked(w)));
    w->erase = true;
    // Queues are collected under the lock and woken by the caller once it is released. Several
    // windows of one thread add the same queue several times.
    wake.push_back(w->queue.get());
    for (WindowObj* c : w->children)
        if (c->style & WS_VISIBLE)
            invalidateTreeLocked(c, wake);
}

/// Marks `area` (client coordinates of `parent`) for repaint in whatever shows there.
void invalidateInParentLocked(WindowObj* parent, Region area, std::vector<ThreadQueue*>& wake) {
    // The parent must sit below the desktop, or there is no top-level window to be found. Callers
    // ensure this by first checking reallyVisibleLocked, which is false for message-only windows.
    WindowObj* top = topLevelLocked(parent);
    const POINT po = clientOriginLocked(parent);
    // Turns client coordinates into surface coordinates by way of the screen. With the top-level
    // window at (100, 100) and the parent's client at (130, 150), a point (5, 5) becomes (35, 55).
    area.offset(po.x - top->rect.left, po.y - top->rect.top);
    invalidateSurfaceLocked(top, area, wake);
}

// Must run on the window's own thread; SetWindowPos and ShowWindow arrange that. The place is
// negotiated through messages, committed in one step under the exclusive lock, and announced
// afterwards. Messages go out with the lock released, because window procedures call back into
// functions that take it.
BOOL setWindowPosHere(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    std::shared_ptr<WindowObj> w = lookup(hwnd);
    if (!w || w->root)
        return 0;
    RECT old;
    DWORD style;
    bool top;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        old = w->rect;
        // A snapshot from before the messages. showWindowHere sets the minimise and maximise bits
        // before calling, so they are already in it, whereas WS_VISIBLE still tells the state
        // before this call.
        style = w->style;
        top = isTopLevelLocked(w.get());
    }
    WINDOWPOS wp{hwnd, after, x, y, std::max(cx, 0), std::max(cy, 0), flags};
    // Unused coordinates are replaced by the current ones so that a handler of
    // WM_WINDOWPOSCHANGING sees the real place, not whatever the caller passed.
    if (flags & SWP_NOMOVE) {
        wp.x = old.left;
        wp.y = old.top;
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = width(old);
        wp.cy = height(old);
    } else if (top && resizable(style)) {
        // The window is asked for its limits just when a new size is requested. With a minimum
        // width of 300, a request of 120 by 500 becomes 300 by 500.
        MINMAXINFO mmi = defaultMinMax(hwnd);
        SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        leastSizeOnWorkArea(hwnd, mmi);
        const POINT size = clampToTrack(mmi, wp.cx, wp.cy);
        wp.cx = size.x;
        wp.cy = size.y;
    }
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    // Handlers may edit the structure, flags included, so from here on its flags replace the ones
    // passed in.
    flags = wp.flags;
    RECT nr{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
    // Applied again after the message: while SWP_NOMOVE is set the old corner wins, even if the
    // handler wrote other coordinates. The same goes for the size under SWP_NOSIZE below.
    if (flags & SWP_NOMOVE) {
        nr.left = old.left;
        nr.top = old.top;
        nr.right = nr.left + std::max(wp.cx, 0);
        nr.bottom = nr.top + std::max(wp.cy, 0);
    }
    if (flags & SWP_NOSIZE) {
        nr.right = nr.left + width(old);
        nr.bottom = nr.top + height(old);
    }
    // A framed window is shown on the work area, its title bar included (the work area is given
    // less the frame). Moves while it shows are left alone: the user may drag it partly off.
    if (top && managedFrame(style) && (flags & SWP_SHOWWINDOW) &&
        !(style & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE)))
        nr = KeepOnWorkArea(nr, display::workAreaOf(hwnd));
    uint32_t change = 0;
    bool shown = false, hidden = false;
    {
        std::vector<ThreadQueue*> wake;
        std::unique_lock<std::shared_mutex> g(tree().lock);
        // A handler of the messages above may have destroyed the window; its object lives on
        // through w alone.
        if (w->destroyed)
            return 0;
        // Read again, since a handler may have moved the window in a nested call. What counts as
        // moved or sized is measured against this value, not the first snapshot.
        old = w->rect;
        const bool wasVisible = reallyVisibleLocked(w.get());
        const RECT oldClient = clientRectLocked(w.get());
        const bool moved = nr.left != old.left || nr.top != old.top;
        const bool sized = width(nr) != width(old) || height(nr) != height(old);
        WindowObj* p = w->parent;
        auto stackIndex = [&] {
            // A position in the sibling list, where 0 is the top; a window without a parent yields
            // 0 both times and so never counts as restacked.
            return p ? std::find(p->children.begin(), p->children.end(), w.get()) - p->children.begin() : 0;
        };
        const auto indexBefore = stackIndex();
        w->rect = nr;
        // The normal place follows the window just in its normal state. While minimised or
        // maximised it keeps the earlier rectangle, which SW_RESTORE goes back to.
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE)))
            w->normalRect = nr;
        if (!(flags & SWP_NOZORDER))
            reorderLocked(w.get(), wp.hwndInsertAfter);
        // Compares real positions, so a request that leaves the window where it was in the stack
        // causes no repaint.
        const bool restacked = stackIndex() != indexBefore;
        if (flags & SWP_SHOWWINDOW)
            w->style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW)
            w->style &= ~WS_VISIBLE;
        // Visibility includes the ancestors: setting WS_VISIBLE on a child of a hidden parent does
        // not make it visible here, and nothing is invalidated.
        const bool nowVisible = reallyVisibleLocked(w.get());
        if (!(flags & SWP_NOREDRAW)) {
            if (p && !p->root) {
                // Every child paints into its top-level window's surface: what showed at the old
                // place and what shows at the new one are painted again, in whichever windows
                // show there now (the parent, siblings, the window and its descendants).
                if ((wasVisible || nowVisible) && (moved || sized || restacked || wasVisible != nowVisible)) {
                    Region area;
                    // Both rectangles are in the parent's client coordinates, as
                    // invalidateInParentLocked expects. For a hidden to shown change just the new
                    // place counts, for the reverse just the old one.
                    if (wasVisible)
                        area = area.united(Region(old));
                    if (nowVisible)
                        area = area.united(Region(nr));
                    invalidateInParentLocked(p, std::move(area), wake);
                }
            } else if (nowVisible && !wasVisible) {
                // A window that was hidden has no usable pixels to keep, so its whole visible tree
                // is marked.
                invalidateTreeLocked(w.get(), wake);
            } else if (nowVisible && sized) {
                // A top-level window keeps its surface's pixels where it did not grow.
                const RECT client = clientRectLocked(w.get());
                const UINT cs = w->cls ? w->cls->wc.style : 0;
                Region area(client);
                // Growing from 200 by 100 to 300 by 100 marks the strip from x 200 to 300. If the
                // class has CS_HREDRAW, the width change keeps the subtraction from happening and
                // the full 300 by 100 is marked; CS_VREDRAW does the same for height.
                if (!((cs & CS_HREDRAW) && width(nr) != width(old)) &&
                    !((cs & CS_VREDRAW) && height(nr) != height(old)))
                    area = area.subtracted(Region(oldClient));
                const POINT co = clientOriginLocked(w.get());
                // The difference between client origin and window corner is the inset, which moves
                // client coordinates into those of the surface.
                area.offset(co.x - nr.left, co.y - nr.top);
                invalidateSurfaceLocked(w.get(), area, wake);
            }
        }
        // The flags now state what really changed. A request for the size the window already has
        // gains SWP_NOSIZE, and so DefWindowProc sends no WM_SIZE for it; WM_MOVE works likewise.
        if (!sized)
            flags |= SWP_NOSIZE;
        if (!moved)
            flags |= SWP_NOMOVE;
        if (moved)
            change |= windowMoved;
        if (sized)
            change |= windowResized;
        if (nowVisible != wasVisible)
            change |= nowVisible ? windowShown : windowHidden;
        shown = nowVisible && !wasVisible;
        hidden = wasVisible && !nowVisible;
        wp.x = nr.left;
        wp.y = nr.top;
        wp.cx = width(nr);
        wp.cy = height(nr);
        wp.flags = flags;
        // Released before waking, so that the woken threads do not run straight into the lock held
        // here.
        g.unlock();
        wakeAll(wake);
    }
    // The presenter is told about top-level windows; a child's change reaches the display through
    // the repaint marked above.
    if (top && change)
        GetWindowPresenter()->windowChanged(hwnd, change);
    // Sent even when nothing changed. WM_MOVE and WM_SIZE are derived from it in DefWindowProc, so
    // a procedure that keeps this message to itself does not get them.
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    if (hidden)
        input::windowLeaving(hwnd, false);
    // A show or a restack activates unless SWP_NOACTIVATE is given or the window is minimised.
    // Visibility is asked again because the handlers of the message just sent may have hidden or
    // destroyed the window.
    if (top && (shown || !(flags & SWP_NOZORDER)) && !(flags & SWP_NOACTIVATE) && !(style & WS_MINIMIZE) &&
        IsWindowVisible(hwnd))
        input::windowShown(hwnd);
    if (top && (change & (windowMoved | windowResized)))
        display::checkWindowDpi(hwnd);
    return 1;
}

// Must run on the window's thread. Returns whether the window was visible before, not whether the
// call succeeded.
BOOL showWindowHere(HWND hwnd, int cmd) {
    std::shared_ptr<WindowObj> w = lookup(hwnd);
    if (!w || w->root)
        return 0;
    DWORD style;
    bool top;
    RECT normal;
    bool restoreToMaximized;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        style = w->style;
        top = isTopLevelLocked(w.get());
        normal = w->normalRect;
        restoreToMaximized = w->restoreToMaximized;
    }
    // Looks at the window's own bit, not at its ancestors: a shown child of a hidden parent counts
    // as visible here and gets no second WM_SHOWWINDOW.
    const bool wasVisible = (style & WS_VISIBLE) != 0;
    constexpr UINT keep = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER;
    // State bits have to change before setWindowPosHere runs, since that function reads them to
    // decide whether the new rectangle is also the normal one. Maximising in the other order would
    // overwrite the place to restore to.
    auto setState = [&](DWORD add, DWORD remove) {
        std::unique_lock<std::shared_mutex> g(tree().lock);
        w->style = (w->style & ~remove) | add;
    };
    switch (cmd) {
    case SW_HIDE:
        if (!wasVisible)
            return 0;
        // WM_SHOWWINDOW goes out while the window is still in its old state, and just on a change
        // of visibility.
        SendMessage(hwnd, WM_SHOWWINDOW, 0, 0);
        setWindowPosHere(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_HIDEWINDOW | SWP_NOACTIVATE);
        return 1;
    case SW_SHOWMAXIMIZED: {
        if (!wasVisible)
            SendMessage(hwnd, WM_SHOWWINDOW, 1, 0);
        // Repeating the command on a maximised window still sets its area again, but does not
        // announce a change of state.
        const bool change = !(style & WS_MAXIMIZE);
        setState(WS_MAXIMIZE, WS_MINIMIZE);
        RECT area;
        if (top) {
            area = display::maximisedAreaOf(hwnd);
        } else {
            // A maximised child fills its parent's client area, whose coordinates are also those
            // of the child's rectangle.
            GetClientRect(GetAncestor(hwnd, GA_PARENT), &area);
        }
        setWindowPosHere(hwnd, nullptr, area.left, area.top, width(area), height(area),
                         SWP_NOZORDER | SWP_SHOWWINDOW | SWP_FRAMECHANGED | (change ? SWP_STATECHANGED : 0));
        // With SWP_NOZORDER set, setWindowPosHere activates a window that was hidden but not one
        // already showing, so the call is made here for both.
        if (top)
            input::windowShown(hwnd);
        return wasVisible;
    }
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: {
        if (!wasVisible)
            SendMessage(hwnd, WM_SHOWWINDOW, 1, 0);
        const bool change = !(style & WS_MINIMIZE);
        // A second minimise must not store anything: WS_MAXIMIZE is cleared by then, and the
        // remembered maximised state would be lost.
        if (change) {
            // A window minimised from the maximised state comes back maximised.
            std::unique_lock<std::shared_mutex> g(tree().lock);
            w->restoreToMaximized = (style & WS_MAXIMIZE) != 0;
        }
        setState(WS_MINIMIZE, WS_MAXIMIZE);
        // A minimised window keeps its rectangle and its WS_VISIBLE bit; the change shows in the
        // style and, through SWP_STATECHANGED, in a WM_SIZE with SIZE_MINIMIZED.
        setWindowPosHere(hwnd, nullptr, 0, 0, 0, 0,
                         keep | SWP_SHOWWINDOW | SWP_NOACTIVATE | (change ? SWP_STATECHANGED : 0));
        if (top)
            input::windowMinimised(hwnd);
        return wasVisible;
    }
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        // SW_SHOWNORMAL skips this and goes to the normal place directly. For a window maximised,
        // then minimised, SW_RESTORE thus leads back to maximised, and a further SW_RESTORE to
        // normal.
        if (cmd == SW_RESTORE && (style & WS_MINIMIZE) && restoreToMaximized)
            return showWindowHere(hwnd, SW_SHOWMAXIMIZED);
        if (style & (WS_MINIMIZE | WS_MAXIMIZE)) {
            if (!wasVisible)
                SendMessage(hwnd, WM_SHOWWINDOW, 1, 0);
            // Cleared first, so that setWindowPosHere stores the resulting rectangle as the normal
            // one again, including changes made by handlers.
            setState(0, WS_MINIMIZE | WS_MAXIMIZE);
            setWindowPosHere(hwnd, nullptr, normal.left, normal.top, width(normal), height(normal),
                             SWP_NOZORDER | SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_STATECHANGED);
            if (top)
                input::windowShown(hwnd);
            return wasVisible;
        }
        // A window in its normal state has nothing to restore; the commands then act as a plain
        // show.
        [[fallthrough]];
    default: {
        const bool activates = cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE;
        // For a window already visible there is no message and no change of place; the most that
        // happens is activation.
        if (wasVisible) {
            if (top && activates)
                input::windowShown(hwnd);
            return 1;
        }
        SendMessage(hwnd, WM_SHOWWINDOW, 1, 0);
        // No separate activation is needed here: going from hidden to shown makes setWindowPosHere
        // do it unless SWP_NOACTIVATE is passed.
        setWindowPosHere(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_SHOWWINDOW | (activates ? 0 : SWP_NOACTIVATE));
        return 0;
    }
    }
}

} // namespace

// ---- table and tree ----

Tree& tree() {
    // Allocated once and not deleted, so threads and static destructors still running at process
    // exit find the tree intact. The desktop has no handle yet; allocateHandle gives it one on
    // first use.
    static Tree* t = [] {
        auto* n = new Tree;
        n->desktop.root = true;
        n->messageRoot.root = true;
        n->messageRoot.messageOnly = true;
        n->messageRoot.handle = HWND_MESSAGE;
        return n;
    }();
    return *t;
}

// Needs the tree lock, shared or exclusive, and the returned pointer is good just while it is
// held. Unlike lookup it sets no error, which leaves the choice of code to the caller.
WindowObj* lookupLocked(HWND hwnd) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(hwnd);
    // Handles fit into 32 bits, so wider values are turned away before the table is searched.
    if (key == 0 || key > 0xFFFFFFFFu)
        return nullptr;
    auto& map = tree().windows;
    auto it = map.find(key);
    if (it == map.end() || it->second->destroyed)
        return nullptr;
    return it->second.get();
}

// Takes the lock itself, so it must not be called with the lock held. The result stays usable
// after the lock is released, but the window may end meanwhile: code that goes on to change it
// checks `destroyed` again under the lock.
std::shared_ptr<WindowObj> lookup(HWND hwnd) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    const uintptr_t key = reinterpret_cast<uintptr_t>(hwnd);
    auto it = tree().windows.find(key);
    if (key == 0 || it == tree().windows.end() || it->second->destroyed) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return it->second;
}

// Judges by the slot in the handle alone and does not say whether the window exists. Null and
// values beyond 32 bits count as local, so the local lookup rejects them.
bool isRemoteHandle(HWND hwnd) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(hwnd);
    if (key == 0 || key > 0xFFFFFFFFu)
        return false;
    return remote::slotOf(hwnd) != remote::ownSlot();
}

// The caller holds the tree lock exclusively. A handle is the process slot above 22 bits of
// serial: slot 5 with serial 16 gives 0x1400010, and the desktop of that process is 0x1400001.
HWND allocateHandle() {
    const uintptr_t slot = remote::ownSlot();
    Tree& t = tree();
    if (!t.desktop.handle) {
        t.desktop.handle = reinterpret_cast<HWND>((slot << 22) | 1u);
        // The desktop is a member of the tree, not a separate allocation, hence the deleter that
        // does nothing.
        t.windows[reinterpret_cast<uintptr_t>(t.desktop.handle)] =
            std::shared_ptr<WindowObj>(&t.desktop, [](WindowObj*) {});
    }
    if (g_nextSerial == 0) {
        uint32_t r = 0;
        if (::getentropy(&r, sizeof r) != 0)
            r = static_cast<uint32_t>(::getpid());
        // Starts between 16 and 2097167, in the lower half of the 22-bit range, so about two
        // million handles follow before the serial first wraps. Without random bytes the process
        // id serves as the seed.
        g_nextSerial = 16 + (r & 0x1FFFFFu);
    }
    for (;;) {
        uint32_t serial = g_nextSerial++ & 0x3FFFFFu;
        // Reached after a wrap: serials 0 to 15 are skipped so that no window gets the desktop's
        // number.
        if (serial < 16)
            continue;
        uintptr_t key = (slot << 22) | serial;
        // After a wrap a serial may still belong to a living window; it is passed over.
        if (!t.windows.count(key))
            return reinterpret_cast<HWND>(key);
    }
}

RECT clientInsets(DWORD style, DWORD exStyle, bool child) {
    // The frame of a captioned or sizeable top-level window is drawn by the display's window
    // manager outside the window: such windows are all client.
    if (!child && managedFrame(style))
        return RECT{};
    // Both edges add up: a child with WS_BORDER and WS_EX_CLIENTEDGE has an inset of 3 on each
    // side.
    LONG b = 0;
    if (style & WS_BORDER)
        b += 1;
    if (exStyle & WS_EX_CLIENTEDGE)
        b += 2;
    return RECT{b, b, b, b};
}

// Goes by the WS_CHILD style and not by the place in the tree, so a window reparented with
// SetParent keeps its insets until its style changes.
static RECT insetsOf(const WindowObj* w) {
    return clientInsets(w->style, w->exStyle, (w->style & WS_CHILD) != 0);
}

// A child of 100 by 50 with an inset of 3 has a client of 94 by 44. A window smaller than its
// insets gets an empty client, not a negative one.
RECT clientRectLocked(const WindowObj* w) {
    RECT in = insetsOf(w);
    return RECT{0, 0, std::max<LONG>(0, width(w->rect) - in.left - in.right),
                std::max<LONG>(0, height(w->rect) - in.top - in.bottom)};
}

// A child's rectangle is relative to its parent's client, a top-level one to the screen, so the
// origins add up along the chain. A frameless child at (10, 20) in a client at (100, 100) yields
// (110, 120); with WS_BORDER it is (111, 121).
POINT clientOriginLocked(const WindowObj* w) {
    RECT in = insetsOf(w);
    POINT p{w->rect.left + in.left, w->rect.top + in.top};
    if (w->parent && !w->parent->root) {
        POINT o = clientOriginLocked(w->parent);
        p.x += o.x;
        p.y += o.y;
    }
    return p;
}

// Demands WS_VISIBLE on the window and its ancestors up to the root, and excludes message-only
// trees. Null and the roots themselves are not visible.
bool reallyVisibleLocked(const WindowObj* w) {
    for (const WindowObj* n = w; n && !n->root; n = n->parent)
        if (!(n->style & WS_VISIBLE) || n->messageOnly)
            return false;
    return w && !w->root && w->parent && w->parent != &tree().messageRoot;
}

// Parents come before their children, the order in which DestroyWindow sends WM_DESTROY;
// postOrderLocked gives the reverse relation.
void descendantsLocked(const WindowObj* w, std::vector<WindowObj*>& out) {
    for (WindowObj* c : w->children) {
        out.push_back(c);
        descendantsLocked(c, out);
    }
}

// Returns null when the chain ends below the message root, so a caller that does not know the
// window to be on the desktop must check.
WindowObj* topLevelLocked(WindowObj* w) {
    while (w && !w->root && w->parent && !w->parent->root)
        w = w->parent;
    if (!w || w->root || w->parent != &tree().desktop)
        return nullptr;
    return w;
}

// Folds A to Z and leaves other letters as they are, whatever the locale: "MyEdit" becomes
// "myedit". Class names are stored and searched under this form.
std::u16string foldName(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

size_t textLength(LPCWSTR s) {
    size_t n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

// Ends the windows of one queue without sending them messages, unlike DestroyWindow. The snapshot
// of shared pointers keeps the objects valid while the lock is taken and released for each window.
void destroyThreadWindows(ThreadQueue* q) {
    std::vector<std::shared_ptr<WindowObj>> mine;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        for (auto& [key, w] : tree().windows)
            if (w->queue.get() == q && !w->root)
                mine.push_back(w);
    }
    for (auto& w : mine) {
        bool top;
        {
            std::shared_lock<std::shared_mutex> g(tree().lock);
            // A window earlier in the list may have been an ancestor and taken this one with it.
            if (w->destroyed)
                continue;
            top = isTopLevelLocked(w.get());
        }
        if (top)
            GetWindowPresenter()->windowDestroyed(w->handle);
        std::unique_lock<std::shared_mutex> g(tree().lock);
        // Descendants go along whichever thread made them, since they cannot stay in the tree
        // without their parent.
        std::vector<HWND> order;
        postOrderLocked(w.get(), order);
        for (HWND h : order)
            if (WindowObj* o = lookupLocked(h))
                unlinkLocked(o);
    }
}

HWND findLocal(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    const WindowObj* node = nullptr;
    // The message root is not entered in the handle table, so its special handle has to be
    // recognised before any lookup.
    if (parent == HWND_MESSAGE)
        node = &tree().messageRoot;
    else if (!parent)
        node = &tree().desktop;
    else
        node = lookupLocked(parent);
    if (!node)
        return nullptr;
    const std::u16string cls = className ? foldName(className) : std::u16string();
    // The search begins behind childAfter, which is itself not a candidate. If that handle is not
    // among the children, the search never starts and null is returned.
    bool started = childAfter == nullptr;
    for (const WindowObj* c : node->children) {
        if (!started) {
            started = c->handle == childAfter;
            continue;
        }
        // A null class or title matches everything. Class names are compared without regard to
        // ASCII case, titles exactly.
        if (className && (!c->cls || foldName(c->cls->name) != cls))
            continue;
        if (windowName && c->text != std::u16string_view(windowName))
            continue;
        return c->handle;
    }
    return nullptr;
}

} // namespace winlayer

using namespace winlayer;

// ---- classes ----

ATOM RegisterClass(const WNDCLASS* wc) {
    // An empty name is refused like a null one, and so is a class without a procedure, since each
    // window takes its first procedure from the class.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || !wc->lpszClassName[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::unique_lock<std::shared_mutex> g(tree().lock);
    std::u16string key = foldName(wc->lpszClassName);
    // The folded key makes "Panel" and "PANEL" the same class; the second registration fails and
    // the first stays unchanged.
    if (tree().classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<ClassObj>();
    c->name = wc->lpszClassName;
    c->wc = *wc;
    c->wc.lpszClassName = nullptr; // the name lives in `name`
    c->atom = tree().nextAtom++;
    tree().classes[key] = c;
    return c->atom;
}

BOOL UnregisterClass(LPCWSTR className) {
    if (!className)
        return 0;
    std::unique_lock<std::shared_mutex> g(tree().lock);
    auto it = tree().classes.find(foldName(className));
    if (it == tree().classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return 0;
    }
    // Windows of the class still hold its object, but the name stays reserved until the last of
    // them is unlinked.
    if (it->second->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return 0;
    }
    tree().classes.erase(it);
    return 1;
}

BOOL GetClassInfo(LPCWSTR className, WNDCLASS* wc) {
    if (!className || !wc)
        return 0;
    std::shared_lock<std::shared_mutex> g(tree().lock);
    auto it = tree().classes.find(foldName(className));
    if (it == tree().classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return 0;
    }
    *wc = it->second->wc;
    // The stored structure has a null name, so the caller's own pointer is put back; it lives as
    // long as the caller's string does.
    wc->lpszClassName = className;
    return 1;
}

int GetClassName(HWND hwnd, LPWSTR buffer, int maxCount) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || !w->cls || !buffer || maxCount <= 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // One place is kept for the terminator: "Button" into a buffer of 5 gives "Butt" and returns
    // 4.
    int n = std::min<int>(static_cast<int>(w->cls->name.size()), maxCount - 1);
    std::copy_n(w->cls->name.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

DWORD GetClassLong(HWND hwnd, int index) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || !w->cls || index != GCL_STYLE)
        return 0;
    return w->cls->wc.style;
}

// ---- creation and destruction ----

namespace {
// Per thread, so a hook set on one thread is not taken by a window being created on another.
thread_local std::function<void(HWND)> t_creationHook;
} // namespace

void SetNextWindowCreationHook(std::function<void(HWND)> hook) {
    t_creationHook = std::move(hook);
}

// The window enters the table hidden, then gets its messages in a fixed order: WM_GETMINMAXINFO if
// resizable, WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, and finally the show. Handlers may destroy
// it at each step, so its handle is checked again before going on. The calling thread becomes its
// owner.
HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, UINT_PTR menuOrId, void* param) {
    // The hook is for this creation only, whether it succeeds or not.
    std::function<void(HWND)> hook = std::move(t_creationHook);
    // A moved-from std::function is left in an unspecified state, so it is cleared explicitly.
    // Doing this first also keeps windows created by handlers during this call from picking up the
    // hook.
    t_creationHook = nullptr;
    auto q = currentQueue();
    remote::ownSlot(); // handles are unique among the user's processes from the first window on
    auto win = std::make_shared<WindowObj>();
    HWND handle = nullptr;
    bool top = false;
    const DWORD initialStyle = style;
    {
        std::unique_lock<std::shared_mutex> g(tree().lock);
        auto it = className ? tree().classes.find(foldName(className)) : tree().classes.end();
        if (it == tree().classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        WindowObj* parentObj = nullptr;
        HWND owner = nullptr;
        // Tested before WS_CHILD, so a window created below HWND_MESSAGE becomes message-only
        // whatever its style says.
        if (parent == HWND_MESSAGE) {
            parentObj = &tree().messageRoot;
        } else if (style & WS_CHILD) {
            parentObj = parent ? lookupLocked(parent) : nullptr;
            if (!parentObj || parentObj->root) {
                SetLastError(parent ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TLW_WITH_WSCHILD);
                return nullptr;
            }
        } else {
            parentObj = &tree().desktop;
            if (parent) {
                WindowObj* o = lookupLocked(parent);
                if (!o || o->root) {
                    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                    return nullptr;
                }
                // The owner of a top-level window is a top-level window.
                while (o->parent && !o->parent->root)
                    o = o->parent;
                owner = o->handle;
            }
        }
        handle = allocateHandle();
        win->handle = handle;
        win->queue = q;
        win->cls = it->second;
        win->proc = it->second->wc.lpfnWndProc;
        // The state bits are withheld so that the window starts hidden and normal; ShowWindow at
        // the end sets them with the proper messages.
        win->style = style & ~(WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE);
        win->exStyle = exStyle;
        // For other windows menuOrId is not an id; it is passed on through CREATESTRUCT alone.
        win->id = (style & WS_CHILD) ? static_cast<LONG_PTR>(menuOrId) : 0;
        win->parent = parentObj;
        win->owner = owner;
        win->messageOnly = parentObj->messageOnly;
        win->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        win->normalRect = win->rect;
        if (parentObj == &tree().desktop)
            win->dpi = display::dpiForRect(win->rect);
        // Entered before the first message, because handlers call functions that look the handle
        // up.
        tree().windows[reinterpret_cast<uintptr_t>(handle)] = win;
        // New children go to the bottom (creation order is tab order); top-level windows on top.
        if (parentObj == &tree().desktop)
            parentObj->children.insert(parentObj->children.begin(), win.get());
        else
            parentObj->children.push_back(win.get());
        win->cls->windows++;
        top = parentObj == &tree().desktop;
    }
    if (top)
        GetWindowPresenter()->windowCreated(handle);
    if (hook) {
        hook(handle);
        // The hook runs before any message and may destroy the window.
        if (!IsWindow(handle))
            return nullptr;
    }
    // Carries the arguments as the caller gave them, WS_VISIBLE included; just the size is
    // replaced below when track limits apply.
    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hMenu = menuOrId;
    cs.hwndParent = parent;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    if (top && resizable(style)) {
        MINMAXINFO mmi = defaultMinMax(handle);
        sendLocal(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        leastSizeOnWorkArea(handle, mmi);
        const POINT size = clampToTrack(mmi, width, height);
        cs.cx = size.x;
        cs.cy = size.y;
        {
            std::unique_lock<std::shared_mutex> g(tree().lock);
            win->rect = RECT{x, y, x + cs.cx, y + cs.cy};
            win->normalRect = win->rect;
        }
        // The presenter made the window at the size asked for; it follows the limited one.
        if (size.x != std::max(width, 0) || size.y != std::max(height, 0))
            GetWindowPresenter()->windowChanged(handle, windowResized);
    }
    // A refusal here ends the window with WM_NCDESTROY alone, as WM_CREATE was not sent yet. A -1
    // from WM_CREATE goes through the complete DestroyWindow instead.
    if (!sendLocal(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (IsWindow(handle)) {
            sendLocal(handle, WM_NCDESTROY, 0, 0);
            finishWindow(handle);
        }
        return nullptr;
    }
    if (!IsWindow(handle))
        return nullptr;
    if (sendLocal(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (!IsWindow(handle))
        return nullptr;
    RECT client;
    GetClientRect(handle, &client);
    // Sent directly, since no change of size has happened that would lead to it; handlers that lay
    // out their content on WM_SIZE thus get the first size before the window shows.
    sendLocal(handle, WM_SIZE, SIZE_RESTORED,
              MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    POINT origin{0, 0};
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        RECT in = insetsOf(win.get());
        // The client's origin relative to the parent's client, or to the screen for a top-level
        // window, which is what WM_MOVE reports.
        origin = POINT{win->rect.left + in.left, win->rect.top + in.top};
    }
    sendLocal(handle, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
    if (initialStyle & WS_VISIBLE)
        ShowWindow(handle, (initialStyle & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    return IsWindow(handle) ? handle : nullptr;
}

// Works on the calling thread's windows and refuses others with ERROR_ACCESS_DENIED. Order: hide,
// release input, destroy owned windows, WM_DESTROY downwards, WM_NCDESTROY upwards with removal
// from the tree.
BOOL DestroyWindow(HWND hwnd) {
    std::shared_ptr<WindowObj> w = lookup(hwnd);
    if (!w || w->root) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->queue != currentQueue()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    bool visible;
    {
        std::unique_lock<std::shared_mutex> g(tree().lock);
        // A handler that calls DestroyWindow again on a window already being destroyed gets
        // success and no second round of messages.
        if (w->destroying)
            return 1;
        w->destroying = true;
        visible = (w->style & WS_VISIBLE) != 0;
    }
    if (visible)
        setWindowPosHere(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The capture, the focus and the activation leave it (and its descendants) first.
    input::windowLeaving(hwnd, true);
    // Owned windows go first.
    std::vector<HWND> owned;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        // Owned windows of other threads are left out, as DestroyWindow would refuse them;
        // unlinkLocked later clears their owner. Handles are gathered first because destroying
        // changes this list.
        for (WindowObj* c : tree().desktop.children)
            if (c->owner == hwnd && !c->destroying && c->queue == w->queue)
                owned.push_back(c->handle);
    }
    for (HWND o : owned)
        DestroyWindow(o);
    // WM_DESTROY to the window, then its descendants (parents first).
    std::vector<HWND> preorder{hwnd};
    {
        std::unique_lock<std::shared_mutex> g(tree().lock);
        std::vector<WindowObj*> below;
        descendantsLocked(w.get(), below);
        for (WindowObj* d : below) {
            // Marked before the first WM_DESTROY, so a parent's handler that destroys its children
            // by hand does not send them the messages twice.
            d->destroying = true;
            preorder.push_back(d->handle);
        }
    }
    for (HWND h : preorder)
        if (IsWindow(h))
            SendMessage(h, WM_DESTROY, 0, 0);
    // WM_NCDESTROY children first, each window leaving the tree after its own.
    std::vector<HWND> postorder;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        // Built anew rather than by reversing the first list, since WM_DESTROY handlers may have
        // added, moved or removed windows.
        if (!w->destroyed)
            postOrderLocked(w.get(), postorder);
    }
    for (HWND h : postorder) {
        if (!IsWindow(h))
            continue;
        SendMessage(h, WM_NCDESTROY, 0, 0);
        finishWindow(h);
    }
    return 1;
}

BOOL IsWindow(HWND hwnd) {
    // The tree holds this process's windows; a handle with another slot is asked about there.
    if (isRemoteHandle(hwnd))
        return remote::isWindow(hwnd);
    std::shared_lock<std::shared_mutex> g(tree().lock);
    return lookupLocked(hwnd) != nullptr ? 1 : 0;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    // Cleared first so that the caller reads 0 when the lookup fails.
    if (processId)
        *processId = 0;
    if (isRemoteHandle(hwnd))
        return remote::threadProcess(hwnd, processId);
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || w->root) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId)
        *processId = static_cast<DWORD>(::getpid());
    return w->queue->threadId;
}

// ---- default procedure ----

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        std::unique_lock<std::shared_mutex> g(tree().lock);
        // CreateWindowEx does not store the title itself. A window procedure that answers
        // WM_NCCREATE without passing it on therefore starts without this text.
        if (WindowObj* w = lookupLocked(hwnd))
            w->text = cs && cs->lpszName ? std::u16string(cs->lpszName) : std::u16string();
        return 1;
    }
    case WM_SETTEXT: {
        bool top = false;
        {
            std::unique_lock<std::shared_mutex> g(tree().lock);
            WindowObj* w = lookupLocked(hwnd);
            if (!w)
                return 0;
            auto* text = reinterpret_cast<LPCWSTR>(lParam);
            w->text = text ? std::u16string(text) : std::u16string();
            top = w->parent == &tree().desktop;
        }
        // After the lock is released, so that the presenter can read the new title.
        if (top)
            GetWindowPresenter()->windowChanged(hwnd, windowTextChanged);
        return 1;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w) {
            buffer[0] = 0;
            return 0;
        }
        // wParam is the buffer size with the terminator: "Hello" with wParam 4 gives "Hel" and
        // returns 3.
        size_t n = std::min<size_t>(w->text.size(), wParam - 1);
        std::copy_n(w->text.data(), n, buffer);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Nothing is drawn. By the Win32 contract, BeginPaint validates the update region; without
        // the pair the window would be asked to paint again and again.
        if (BeginPaint(hwnd, &ps))
            EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        return w && w->cls && w->cls->wc.hbrBackground ? 1 : 0;
    }
    case WM_SETREDRAW: {
        // Painting off: the window counts as hidden (collects no invalidation) without being
        // hidden; on again: visible, without a repaint of its own.
        std::unique_lock<std::shared_mutex> g(tree().lock);
        if (WindowObj* w = lookupLocked(hwnd)) {
            if (wParam)
                w->style |= WS_VISIBLE;
            else
                w->style &= ~WS_VISIBLE;
        }
        return 0;
    }
    case WM_WINDOWPOSCHANGED: {
        auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!wp)
            return 0;
        DWORD style = 0;
        RECT client{};
        POINT origin{};
        {
            std::shared_lock<std::shared_mutex> g(tree().lock);
            WindowObj* w = lookupLocked(hwnd);
            if (!w)
                return 0;
            style = w->style;
            client = clientRectLocked(w);
            RECT in = insetsOf(w);
            origin = POINT{w->rect.left + in.left, w->rect.top + in.top};
        }
        // These flags were corrected by setWindowPosHere, so a request that changed nothing sends
        // neither message.
        if (!(wp->flags & SWP_NOMOVE))
            SendMessage(hwnd, WM_MOVE, 0,
                        MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
        if (!(wp->flags & SWP_NOSIZE) || (wp->flags & SWP_STATECHANGED)) {
            // The kind is read from the style as it is now, which showWindowHere changed before
            // the message went out.
            WPARAM kind = (style & WS_MAXIMIZE)   ? SIZE_MAXIMIZED
                          : (style & WS_MINIMIZE) ? SIZE_MINIMIZED
                                                  : SIZE_RESTORED;
            SendMessage(hwnd, WM_SIZE, kind,
                        MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
        }
        return 0;
    }
    default: {
        LRESULT result = 0;
        input::defaultProc(hwnd, message, wParam, lParam, &result);
        return result;
    }
    }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Lets a subclassing procedure pass a message to the one it replaced; the call is traced as
    // sent, like a direct one.
    if (!proc)
        return 0;
    return callWindow(hwnd, proc, message, wParam, lParam, TraceKind::sent);
}

// ---- finding and relations ----

HWND FindWindowEx(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    if (parent == HWND_MESSAGE || !parent) {
        // The search covers this process first and then the others. A childAfter from another
        // process means the local windows are already behind the caller, so they are skipped.
        if (!childAfter || !isRemoteHandle(childAfter))
            if (HWND h = findLocal(parent, childAfter, className, windowName))
                return h;
        return remote::find(parent == HWND_MESSAGE ? 1 : 0, childAfter, className, windowName);
    }
    if (isRemoteHandle(parent))
        return nullptr;
    // Children are searched in this process alone; a parent from another process has been answered
    // with null above.
    return findLocal(parent, childAfter, className, windowName);
}

HWND FindWindow(LPCWSTR className, LPCWSTR windowName) {
    return FindWindowEx(nullptr, nullptr, className, windowName);
}

HWND GetParent(HWND hwnd) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || w->root)
        return nullptr;
    // The answer depends on the style: a child names its parent, any other window its owner. A
    // WS_CHILD window directly below a root has no parent to report.
    if (w->style & WS_CHILD)
        return w->parent && !w->parent->root ? w->parent->handle : nullptr;
    return w->owner;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || w->root)
        return nullptr;
    switch (flags) {
    case GA_PARENT:
        // For a top-level window this is the desktop's handle, where GetParent would give the
        // owner or null.
        return w->parent == &tree().messageRoot ? nullptr : w->parent->handle;
    case GA_ROOT:
    case GA_ROOTOWNER: {
        while (w->parent && !w->parent->root)
            w = w->parent;
        if (flags == GA_ROOTOWNER) {
            // The count ends the walk if owners ever form a loop; an owner that no longer exists
            // ends it too.
            for (int guard = 0; w->owner && guard < 1000; ++guard) {
                WindowObj* o = lookupLocked(w->owner);
                if (!o)
                    break;
                w = o;
            }
        }
        return w->handle;
    }
    default:
        return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (cmd == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front()->handle;
    if (cmd == GW_OWNER)
        return w->owner;
    // The remaining commands are about siblings, which a root does not have. First is the top of
    // the stack, last the bottom.
    if (w->root || !w->parent)
        return nullptr;
    const auto& sib = w->parent->children;
    auto it = std::find(sib.begin(), sib.end(), w);
    switch (cmd) {
    case GW_HWNDFIRST:
        return sib.front()->handle;
    case GW_HWNDLAST:
        return sib.back()->handle;
    case GW_HWNDNEXT:
        return (it != sib.end() && it + 1 != sib.end()) ? (*(it + 1))->handle : nullptr;
    case GW_HWNDPREV:
        return (it != sib.end() && it != sib.begin()) ? (*(it - 1))->handle : nullptr;
    default:
        return nullptr;
    }
}

BOOL IsChild(HWND parent, HWND hwnd) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    // The climb stops at the first window without WS_CHILD, so an owned popup is not a child of
    // its owner. A window is not its own child either, as the comparison comes after the step up.
    while (w && !w->root && (w->style & WS_CHILD)) {
        w = w->parent;
        if (w && w->handle == parent && !w->root)
            return 1;
    }
    return 0;
}

HWND GetDesktopWindow() {
    // Exclusive, although this looks like a read: the first call may have to create the desktop's
    // handle. The window handle allocated along with it is not used.
    std::unique_lock<std::shared_mutex> g(tree().lock);
    if (!tree().desktop.handle)
        allocateHandle();
    return tree().desktop.handle;
}

std::vector<HWND> GetChildWindows(HWND parent) {
    std::vector<HWND> out;
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(parent);
    if (w)
        for (WindowObj* c : w->children)
            out.push_back(c->handle);
    return out;
}

HWND SetParent(HWND hwnd, HWND newParent) {
    // Runs on the window's own thread, which waits its turn there; an invalid handle yields no
    // queue and is reported below.
    if (auto q = foreignQueue(hwnd))
        return reinterpret_cast<HWND>(
            runOnThread(q, [=] { return reinterpret_cast<LRESULT>(SetParent(hwnd, newParent)); }));
    HWND old = nullptr;
    bool wasTop = false, nowTop = false;
    {
        std::vector<ThreadQueue*> wake;
        std::unique_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->root) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        WindowObj* np = nullptr;
        if (!newParent)
            np = &tree().desktop;
        else if (newParent == HWND_MESSAGE)
            np = &tree().messageRoot;
        else
            np = lookupLocked(newParent);
        if (!np) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // Refuses to hang a window below itself or one of its descendants, which would cut the
        // branch off from its root and make the walks up the tree endless.
        for (WindowObj* a = np; a && !a->root; a = a->parent)
            if (a == w) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
        WindowObj* op = w->parent;
        // A former top-level window returns the desktop's handle, a former message-only one null.
        old = op == &tree().desktop ? tree().desktop.handle : (op->root ? nullptr : op->handle);
        wasTop = op == &tree().desktop;
        // Done before the move, while the rectangle still belongs to the old parent's client
        // coordinates. A top-level window leaves no hole in another window's surface, so it needs
        // none of this.
        if (reallyVisibleLocked(w) && op && !op->root) {
            invalidateInParentLocked(op, Region(w->rect), wake);
        }
        auto& sib = op->children;
        sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
        // The style is not touched: callers that turn a top-level window into a child change
        // WS_CHILD themselves.
        w->parent = np;
        w->messageOnly = np->messageOnly;
        np->children.insert(np->children.begin(), w);
        nowTop = np == &tree().desktop;
        if (reallyVisibleLocked(w))
            invalidateTreeLocked(w, wake);
        g.unlock();
        wakeAll(wake);
    }
    // The presenter keeps track of windows directly on the desktop, so one that enters or leaves
    // that level is announced like a creation or destruction.
    if (wasTop && !nowTop)
        GetWindowPresenter()->windowDestroyed(hwnd);
    if (nowTop && !wasTop)
        GetWindowPresenter()->windowCreated(hwnd);
    return old;
}

// ---- long values ----

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || w->root) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_ID:
        return w->id;
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HWNDPARENT:
        // This is the owner, even for a child; GetParent and GetAncestor give the parent.
        return reinterpret_cast<LONG_PTR>(w->owner);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    // Styles are changed on the window's own thread, because the change is wrapped in messages.
    // The other values are swapped directly under the lock from whichever thread calls.
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        if (auto q = foreignQueue(hwnd))
            return runOnThread(q, [=] { return static_cast<LRESULT>(SetWindowLongPtr(hwnd, index, value)); });
        DWORD old;
        bool top;
        {
            std::shared_lock<std::shared_mutex> g(tree().lock);
            WindowObj* w = lookupLocked(hwnd);
            if (!w || w->root) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            old = index == GWL_STYLE ? w->style : w->exStyle;
            top = w->parent == &tree().desktop;
        }
        STYLESTRUCT ss{old, static_cast<DWORD>(value)};
        SendMessage(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
        {
            std::unique_lock<std::shared_mutex> g(tree().lock);
            // Looked up again, since the handler of WM_STYLECHANGING may have destroyed the
            // window. The handler may also have edited styleNew, and it is that value which is
            // stored.
            WindowObj* w = lookupLocked(hwnd);
            if (!w)
                return 0;
            (index == GWL_STYLE ? w->style : w->exStyle) = ss.styleNew;
        }
        SendMessage(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
        // The exclusive or picks out bits that differ, so the presenter hears of a layered or
        // caption change just when that bit really flipped.
        if (top && index == GWL_EXSTYLE && ((old ^ ss.styleNew) & WS_EX_LAYERED))
            GetWindowPresenter()->windowChanged(hwnd, windowOpacityChanged);
        if (top && index == GWL_STYLE && ((old ^ ss.styleNew) & WS_CAPTION))
            GetWindowPresenter()->windowChanged(hwnd, windowFrameChanged);
        return static_cast<LONG_PTR>(old);
    }
    std::unique_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || w->root) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    case GWLP_WNDPROC:
        // A null procedure is refused, as messages would have nothing to be delivered to.
        if (!value) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

int GetDlgCtrlID(HWND hwnd) {
    return static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID));
}

HWND GetDlgItem(HWND parent, int id) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(parent);
    if (!w)
        return nullptr;
    // Direct children from the top of the stack down; with duplicate ids the topmost one is found.
    for (WindowObj* c : w->children)
        if (c->id == id)
            return c->handle;
    return nullptr;
}

// ---- text ----

BOOL SetWindowText(HWND hwnd, LPCWSTR text) {
    // Goes through a message, so a control that keeps its own text can answer instead of
    // DefWindowProc.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? 1 : 0;
}

int GetWindowText(HWND hwnd, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0)
        return 0;
    // If the message fails or is not handled, the caller still finds an empty string.
    buffer[0] = 0;
    return static_cast<int>(
        SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) {
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

std::u16string GetWindowTextString(HWND hwnd) {
    int n = GetWindowTextLength(hwnd);
    // One more for the terminator: a text of 5 units needs 6, and the resize below cuts it back to
    // what was really copied. Text that grew between the two messages is truncated.
    std::u16string s(static_cast<size_t>(std::max(n, 0)) + 1, u'\0');
    int got = GetWindowText(hwnd, s.data(), static_cast<int>(s.size()));
    s.resize(static_cast<size_t>(std::max(got, 0)));
    return s;
}

// ---- geometry ----

bool GetWindowTrackLimits(HWND hwnd, POINT* minTrack, POINT* maxTrack) {
    std::shared_ptr<WindowObj> w = lookup(hwnd);
    if (!w || w->root)
        return false;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        if (w->destroyed || !isTopLevelLocked(w.get()) || !resizable(w->style))
            return false;
    }
    MINMAXINFO mmi = defaultMinMax(hwnd);
    SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    leastSizeOnWorkArea(hwnd, mmi);
    // Clamping the two extremes yields the limits setWindowPosHere enforces. A minimum of 300 with
    // a maximum of 200 gives 300 for both.
    const POINT least = clampToTrack(mmi, 0, 0), most = clampToTrack(mmi, 32767, 32767);
    if (minTrack)
        *minTrack = least;
    if (maxTrack)
        *maxTrack = most;
    return true;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // The bit is for this layer's own use; a caller who passed it would cause a WM_SIZE without a
    // change.
    flags &= ~SWP_STATECHANGED;
    if (auto q = foreignQueue(hwnd))
        return static_cast<BOOL>(runOnThread(q, [=] {
            return static_cast<LRESULT>(setWindowPosHere(hwnd, insertAfter, x, y, cx, cy, flags));
        }));
    return setWindowPosHere(hwnd, insertAfter, x, y, cx, cy, flags);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, w, h,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    if (!rect)
        return 0;
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || w->root) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    POINT o{0, 0};
    // Rectangles of children are stored relative to the parent's client and are moved to the
    // screen here; top-level ones are already there.
    if (w->parent && !w->parent->root)
        o = clientOriginLocked(w->parent);
    *rect = RECT{w->rect.left + o.x, w->rect.top + o.y, w->rect.right + o.x, w->rect.bottom + o.y};
    return 1;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!rect)
        return 0;
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || w->root) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    *rect = clientRectLocked(w);
    return 1;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    if (!point)
        return 0;
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || w->root)
        return 0;
    POINT o = clientOriginLocked(w);
    point->x += o.x;
    point->y += o.y;
    return 1;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    if (!point)
        return 0;
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || w->root)
        return 0;
    POINT o = clientOriginLocked(w);
    point->x -= o.x;
    point->y -= o.y;
    return 1;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT a{0, 0}, b{0, 0};
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        if (from) {
            WindowObj* w = lookupLocked(from);
            if (!w)
                return 0;
            if (!w->root)
                a = clientOriginLocked(w);
        }
        if (to) {
            WindowObj* w = lookupLocked(to);
            if (!w)
                return 0;
            if (!w->root)
                b = clientOriginLocked(w);
        }
    }
    // A null handle or a root stands for the screen at (0, 0). From a client at (100, 50) to one
    // at (30, 20) the shift is (70, 30), so (5, 5) becomes (75, 35).
    const int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The shift is packed as two 16-bit halves, which cuts off larger values; the points
    // themselves get the full shift.
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect)
        return 0;
    (void)menu; // the menu bar is drawn inside the client area by the menu layer
    // The inverse of clientRectLocked: a client of 100 by 50 at (0, 0) with WS_BORDER on a child
    // becomes (-1, -1, 101, 51). A framed top-level window is returned unchanged.
    RECT in = clientInsets(style, exStyle, (style & WS_CHILD) != 0);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return 1;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    if (!placement)
        return 0;
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || w->root) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    placement->flags = 0;
    placement->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                         : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                    : SW_SHOWNORMAL;
    placement->rcNormalPosition = w->normalRect;
    return 1;
}

bool SetNormalPlace(HWND hwnd, const RECT& rect) {
    std::unique_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    // In the normal state the normal place must equal the current rectangle, so it can be set
    // separately just while the window is minimised or maximised. The next restore uses it.
    if (!w || w->root || !(w->style & (WS_MINIMIZE | WS_MAXIMIZE)))
        return false;
    w->normalRect = rect;
    return true;
}

// ---- icons ----

namespace {
/// The window whose icon a window shows: itself when it has one, else (for a window with a caption) its
/// nearest owner with one; null when there is none.
const WindowObj* iconSourceLocked(const WindowObj* w) {
    if (w->icon)
        return w;
    if ((w->style & WS_CAPTION) != WS_CAPTION)
        return nullptr;
    // Owners are set freely: a loop among them is cut after a few dozen steps.
    for (int hops = 0; w && hops < 64; ++hops) {
        if (w->icon)
            return w;
        // The caption was checked for the first window alone; the owners on the way need none. An
        // owner that no longer exists ends the search.
        w = w->owner ? lookupLocked(w->owner) : nullptr;
    }
    return nullptr;
}
} // namespace

BOOL SetWindowIcon(HWND hwnd, const IconImage* images, int count) {
    auto pictures = std::make_shared<std::vector<WindowIconPicture>>();
    // A count of 0 gives an empty list, which removes the icon further down.
    for (int i = 0; i < count; ++i) {
        const IconImage& im = images[i];
        // One unusable picture rejects the whole set before anything is changed, so the old icon
        // stays.
        if (!im.pixels || im.width <= 0 || im.height <= 0 || im.width > 512 || im.height > 512)
            return 0;
        pictures->push_back(WindowIconPicture{
            im.width, im.height, std::vector<uint32_t>(im.pixels, im.pixels + size_t(im.width) * im.height)});
    }
    bool top = false;
    {
        std::unique_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->root) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Null rather than an empty list stands for no icon, which is what makes iconSourceLocked
        // go on to the owner.
        w->icon = pictures->empty() ? nullptr : std::move(pictures);
        top = isTopLevelLocked(w);
    }
    if (!top)
        return 1;
    // The windows it owns that have no icon of their own show this one.
    std::vector<HWND> showing{hwnd};
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        const WindowObj* w = lookupLocked(hwnd);
        for (const auto& [key, other] : tree().windows)
            if (w && other.get() != w && !other->destroyed && isTopLevelLocked(other.get()) &&
                iconSourceLocked(other.get()) == w)
                showing.push_back(other->handle);
    }
    for (HWND h : showing)
        GetWindowPresenter()->windowChanged(h, windowIconChanged);
    return 1;
}

std::vector<WindowIconPicture> GetWindowIcon(HWND hwnd) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    // The window's own icon, as a copy, and an empty list if it has none; GetShownWindowIcon also
    // follows the owners.
    return w && w->icon ? *w->icon : std::vector<WindowIconPicture>{};
}

std::vector<WindowIconPicture> GetShownWindowIcon(HWND hwnd) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    const WindowObj* source = w && !w->root ? iconSourceLocked(w) : nullptr;
    return source ? *source->icon : std::vector<WindowIconPicture>{};
}

// ---- show and enable ----

BOOL ShowWindow(HWND hwnd, int cmd) {
    // The caller gets the result of the window's thread, where the messages of showing have to
    // run.
    if (auto q = foreignQueue(hwnd))
        return static_cast<BOOL>(
            runOnThread(q, [=] { return static_cast<LRESULT>(showWindowHere(hwnd, cmd)); }));
    return showWindowHere(hwnd, cmd);
}

BOOL IsWindowVisible(HWND hwnd) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    return w && reallyVisibleLocked(w) ? 1 : 0;
}

BOOL IsIconic(HWND hwnd) {
    // An invalid handle reads as style 0 and so gives 0.
    return (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_MINIMIZE) ? 1 : 0;
}
BOOL IsZoomed(HWND hwnd) {
    return (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_MAXIMIZE) ? 1 : 0;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    // A window of another process is not in this tree; `was` stays 0 if the other side sets
    // nothing.
    if (isRemoteHandle(hwnd)) {
        BOOL was = 0;
        remote::enable(hwnd, enable, &was);
        return was;
    }
    if (auto q = foreignQueue(hwnd))
        return static_cast<BOOL>(
            runOnThread(q, [=] { return static_cast<LRESULT>(EnableWindow(hwnd, enable)); }));
    bool wasDisabled, top;
    {
        std::unique_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->root) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Asking for the state it already has sends no messages. The result tells whether the
        // window was disabled before: 0 for enabling an enabled window, 1 for disabling a disabled
        // one.
        if (wasDisabled == !enable)
            return wasDisabled;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
        top = w->parent == &tree().desktop;
    }
    // Input is told first, so that by the time WM_ENABLE arrives the window is already treated as
    // disabled.
    if (!enable)
        input::windowDisabled(hwnd);
    SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    if (top)
        GetWindowPresenter()->windowChanged(hwnd, windowEnabledChanged);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    // Looks at the window's own bit; a child of a disabled parent still counts as enabled.
    return w && !w->root && !(w->style & WS_DISABLED) ? 1 : 0;
}
