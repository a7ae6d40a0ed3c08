// The input router: mouse, keys, text and drops arrive from the display (or a test), wait in
// one queue of the process and are given to a window only when a thread retrieves them: the
// capture window or the window under the pointer, the focus window for keys. Retrieval turns
// them into messages with double clicks, mouse leave, WM_MOUSEACTIVATE and WM_SETCURSOR.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <tuple>

#include "foundation/text/XStringConversion.h"
#include "windowsystem/window/input_pvt.h"

namespace winlayer::input {

Router& router() {
    static Router* r = new Router; // lives to the very end of the process
    return *r;
}

LRESULT sendIfWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return hwnd && IsWindow(hwnd) ? SendMessage(hwnd, message, wParam, lParam) : 0;
}

bool withinLocked(const WindowObj* w, const WindowObj* root) {
    for (; w && !w->root; w = w->parent)
        if (w == root)
            return true;
    return false;
}

HWND enabledPopupOfLocked(const WindowObj* top) {
    for (WindowObj* t : tree().desktop.children) {
        if (!(t->style & WS_VISIBLE) || (t->style & WS_DISABLED))
            continue;
        for (HWND o = t->owner; o;) {
            if (o == top->handle)
                return t->handle;
            WindowObj* ow = lookupLocked(o);
            o = ow ? ow->owner : nullptr;
        }
    }
    return nullptr;
}

namespace {

constexpr size_t kMaxQueued = 4096; // older input is dropped beyond this
constexpr int kDiscardSyncMs = 500; // how long DiscardPendingPresses waits for the display's input
constexpr size_t kMoveHistory = 64; // moves GetMouseMovePointsEx can go back through

/// The serial numbers of input and the pointer's moves as they arrived, before the moves waiting for
/// a thread are merged: a brush that starts late still finds the path the pointer took.
struct MoveHistory {
    std::mutex lock;
    uintptr_t serial = 0;
    std::array<MOUSEMOVEPOINT, kMoveHistory> ring{};
    size_t next = 0; ///< where the next move goes
    size_t count = 0;

    /// The entry `back` places before the newest (lock held).
    const MOUSEMOVEPOINT& newest(size_t back) const {
        return ring[(next + kMoveHistory - 1 - back) % kMoveHistory];
    }
};
MoveHistory& moveHistory() {
    static MoveHistory* h = new MoveHistory; // lives to the very end of the process
    return *h;
}

/// Gives a piece of input its serial number and keeps a move in the history.
void numberInput(RawInput& e) {
    MoveHistory& h = moveHistory();
    std::lock_guard<std::mutex> g(h.lock);
    e.serial = ++h.serial;
    if (e.kind != RawInput::moveEvent)
        return;
    h.ring[h.next] = MOUSEMOVEPOINT{static_cast<int>(e.pt.x), static_cast<int>(e.pt.y), e.time, e.serial};
    h.next = (h.next + 1) % kMoveHistory;
    h.count = std::min(h.count + 1, kMoveHistory);
}

bool isDown(const std::array<BYTE, 256>& keys, int vk) {
    return (keys[static_cast<size_t>(vk)] & 0x80) != 0;
}

WPARAM mouseKeyFlags(const std::array<BYTE, 256>& keys) {
    WPARAM mk = 0;
    if (isDown(keys, VK_LBUTTON))
        mk |= MK_LBUTTON;
    if (isDown(keys, VK_RBUTTON))
        mk |= MK_RBUTTON;
    if (isDown(keys, VK_SHIFT))
        mk |= MK_SHIFT;
    if (isDown(keys, VK_CONTROL))
        mk |= MK_CONTROL;
    if (isDown(keys, VK_MBUTTON))
        mk |= MK_MBUTTON;
    if (isDown(keys, VK_XBUTTON1))
        mk |= MK_XBUTTON1;
    if (isDown(keys, VK_XBUTTON2))
        mk |= MK_XBUTTON2;
    return mk;
}

int buttonKey(uint8_t button) {
    static constexpr int keys[] = {0, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    return button <= 5 ? keys[button] : 0;
}

/// WM_xBUTTONDOWN of a button (the up and double-click messages follow it).
UINT buttonDownMessage(uint8_t button) {
    switch (button) {
    case 1:
        return WM_LBUTTONDOWN;
    case 2:
        return WM_RBUTTONDOWN;
    case 3:
        return WM_MBUTTONDOWN;
    default:
        return WM_XBUTTONDOWN;
    }
}

constexpr UINT kNonClientOffset = WM_MOUSEMOVE - WM_NCMOUSEMOVE;

LPARAM packPoint(POINT p) {
    return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(p.x)),
                      static_cast<WORD>(static_cast<int16_t>(p.y)));
}

// ---- finding windows (tree lock held) ----

RECT screenRectLocked(const WindowObj* w) {
    POINT o{0, 0};
    if (w->parent && !w->parent->root)
        o = clientOriginLocked(w->parent);
    return RECT{w->rect.left + o.x, w->rect.top + o.y, w->rect.right + o.x, w->rect.bottom + o.y};
}

bool hitsLocked(const WindowObj* w, POINT p) {
    const RECT r = screenRectLocked(w);
    if (!PtInRect(&r, p))
        return false;
    return !w->shape || w->shape->contains(p.x - r.left, p.y - r.top);
}

bool clientHitLocked(const WindowObj* w, POINT p) {
    const POINT o = clientOriginLocked(w);
    RECT c = clientRectLocked(w);
    OffsetRect(&c, o.x, o.y);
    return PtInRect(&c, p);
}

/// The top-level window at a point: the one the display named when it is there, else the
/// first in the layer's z-order.
WindowObj* topAtLocked(POINT p, HWND hint) {
    auto usable = [&](const WindowObj* t) {
        return (t->style & WS_VISIBLE) && !(t->exStyle & WS_EX_TRANSPARENT) && hitsLocked(t, p);
    };
    if (hint) {
        WindowObj* t = lookupLocked(hint);
        if (t && t->parent == &tree().desktop && usable(t))
            return t;
    }
    for (WindowObj* t : tree().desktop.children)
        if (usable(t))
            return t;
    return nullptr;
}

/// The deepest visible, enabled child of `w` at a point (w itself when none).
WindowObj* childAtLocked(WindowObj* w, POINT p) {
    for (;;) {
        if (!clientHitLocked(w, p))
            return w;
        WindowObj* next = nullptr;
        for (WindowObj* c : w->children) {
            if (!(c->style & WS_VISIBLE) || (c->style & WS_DISABLED) || (c->exStyle & WS_EX_TRANSPARENT))
                continue;
            if (hitsLocked(c, p)) {
                next = c;
                break;
            }
        }
        if (!next)
            return w;
        w = next;
    }
}

// ---- resolving ----

/// A piece of input resolved to its window and message.
struct Resolved {
    WindowObj* target = nullptr;
    std::shared_ptr<ThreadQueue> queue;
    MSG msg;
    int hit = HTCLIENT;
    bool mouse = false;           ///< moves, buttons and the wheel
    bool captured = false;        ///< delivered to the capture window
    HWND over = nullptr;          ///< the window the pointer counts as over (mouse leave)
    HWND top = nullptr;           ///< top-level window of the target
    bool pressOnInactive = false; ///< a press in an inactive window: WM_MOUSEACTIVATE first
    bool doubleClick = false;
    HWND activateInstead = nullptr; ///< a press on a disabled window: the window to activate
    std::shared_ptr<ThreadQueue> trackedQueue;
};

bool isDoubleLocked(const Router& r, const RawInput& e, const WindowObj* t, bool nonClient) {
    if (!nonClient && !(t->cls && (t->cls->wc.style & CS_DBLCLKS)))
        return false;
    const LastPress& p = r.lastPress;
    if (!p.valid || p.button != e.button || p.hwnd != t->handle)
        return false;
    if (e.time - p.time > GetDoubleClickTime())
        return false;
    const int halfW = GetSystemMetrics(SM_CXDOUBLECLK) / 2, halfH = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    return std::abs(e.pt.x - p.pt.x) <= halfW && std::abs(e.pt.y - p.pt.y) <= halfH;
}

Resolved resolveLocked(const RawInput& e, const Router& r) {
    Resolved out;
    std::shared_lock<std::shared_mutex> g(tree().lock);
    if (r.tracked)
        if (WindowObj* tw = lookupLocked(r.tracked))
            out.trackedQueue = tw->queue;
    out.msg.time = e.time;
    out.msg.pt = e.pt;
    WindowObj* t = nullptr;
    switch (e.kind) {
    case RawInput::moveEvent:
    case RawInput::buttonEvent:
    case RawInput::wheelEvent: {
        out.mouse = true;
        WindowObj* top = topAtLocked(e.pt, e.hint);
        WindowObj* under = top && !(top->style & WS_DISABLED) ? childAtLocked(top, e.pt) : nullptr;
        WindowObj* cap = r.capture ? lookupLocked(r.capture) : nullptr;
        if (cap) {
            t = cap;
            out.captured = true;
        } else if (top && (top->style & WS_DISABLED)) {
            if (e.kind == RawInput::buttonEvent && e.down)
                out.activateInstead = enabledPopupOfLocked(top);
            return out;
        } else if (under) {
            t = under;
            out.hit = clientHitLocked(under, e.pt) ? HTCLIENT : HTBORDER;
        } else if (e.kind == RawInput::wheelEvent && r.focus) {
            t = lookupLocked(r.focus);
        }
        out.over = cap ? cap->handle : (under ? under->handle : nullptr);
        if (!t)
            return out;
        const bool nonClient = out.hit != HTCLIENT;
        const POINT o = clientOriginLocked(t);
        const POINT client{e.pt.x - o.x, e.pt.y - o.y};
        WPARAM wp = mouseKeyFlags(e.keys);
        UINT m = WM_MOUSEMOVE;
        if (e.kind == RawInput::wheelEvent) {
            m = e.horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL;
            wp = MAKEWPARAM(static_cast<WORD>(wp), static_cast<WORD>(static_cast<int16_t>(e.delta)));
            out.msg.lParam = packPoint(e.pt);
        } else {
            if (e.kind == RawInput::buttonEvent) {
                m = buttonDownMessage(e.button);
                if (e.down) {
                    out.doubleClick = isDoubleLocked(r, e, t, nonClient);
                    if (out.doubleClick)
                        m += 2;
                } else {
                    m += 1;
                }
            }
            WORD xb = e.button == 4 ? XBUTTON1 : (e.button == 5 ? XBUTTON2 : 0);
            if (nonClient) {
                m -= kNonClientOffset;
                wp = MAKEWPARAM(static_cast<WORD>(out.hit), xb);
                out.msg.lParam = packPoint(e.pt);
            } else {
                if (xb)
                    wp = MAKEWPARAM(static_cast<WORD>(wp), xb);
                out.msg.lParam = packPoint(client);
            }
        }
        out.msg.message = m;
        out.msg.wParam = wp;
        break;
    }
    case RawInput::keyEvent:
    case RawInput::characterEvent: {
        bool noFocus = false;
        t = r.focus ? lookupLocked(r.focus) : nullptr;
        if (!t) {
            t = r.active ? lookupLocked(r.active) : nullptr;
            noFocus = true;
        }
        if (!t)
            return out;
        if (e.kind == RawInput::characterEvent) {
            out.msg.message = WM_CHAR;
            out.msg.wParam = static_cast<WPARAM>(e.ch);
            out.msg.lParam = 1;
            break;
        }
        const bool system = e.system || noFocus;
        out.msg.message = e.down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        out.msg.wParam = static_cast<WPARAM>(e.vk);
        DWORD lp = 1u | (static_cast<DWORD>(e.scan & 0xFF) << 16);
        if (e.extended)
            lp |= 1u << 24;
        if (isDown(e.keys, VK_MENU) || e.vk == VK_MENU)
            lp |= 1u << 29;
        if (e.repeat || !e.down)
            lp |= 1u << 30;
        if (!e.down)
            lp |= 1u << 31;
        out.msg.lParam = static_cast<LPARAM>(lp);
        out.msg.lPrivate = e.down ? static_cast<DWORD>(e.ch) : 0;
        break;
    }
    case RawInput::dropEvent: {
        WindowObj* top = topAtLocked(e.pt, e.hint);
        if (!top || (top->style & WS_DISABLED))
            return out;
        for (WindowObj* w = childAtLocked(top, e.pt); w && !w->root; w = w->parent)
            if (w->exStyle & WS_EX_ACCEPTFILES) {
                t = w;
                break;
            }
        if (!t)
            return out;
        out.msg.message = WM_DROPFILES;
        out.msg.wParam = reinterpret_cast<WPARAM>(e.drop);
        break;
    }
    case RawInput::pointerLeftEvent:
        out.mouse = true;
        return out;
    case RawInput::activationEvent:
        return out; // taken up by its thread, never given to a window
    }
    out.target = t;
    out.queue = t->queue;
    out.msg.hwnd = t->handle;
    if (WindowObj* top = topLevelLocked(t)) {
        out.top = top->handle;
        out.pressOnInactive = e.kind == RawInput::buttonEvent && e.down && !out.captured &&
                              top->handle != r.active && !(top->exStyle & WS_EX_NOACTIVATE);
    }
    return out;
}

/// Puts a piece of input at the end of the queue (router lock held). Beyond the limit the oldest input
/// goes, never an activation, which the input after it waits for.
void pushLocked(Router& r, RawInput&& e, std::vector<HDROP>& dropped) {
    e.keys = r.keys;
    if (e.kind == RawInput::moveEvent && !r.raw.empty() && r.raw.back().kind == RawInput::moveEvent)
        r.raw.back() = std::move(e);
    else
        r.raw.push_back(std::move(e));
    while (r.raw.size() > kMaxQueued) {
        auto oldest = std::find_if(r.raw.begin(), r.raw.end(),
                                   [](const RawInput& x) { return x.kind != RawInput::activationEvent; });
        if (oldest == r.raw.end())
            break;
        if (oldest->drop)
            dropped.push_back(oldest->drop);
        r.raw.erase(oldest);
    }
    r.pending.store(r.raw.size(), std::memory_order_release);
}

/// Takes a piece of input into the queue (router lock held); returns the queue to wake.
std::shared_ptr<ThreadQueue> enqueueLocked(Router& r, RawInput&& e, std::vector<HDROP>& dropped) {
    pushLocked(r, std::move(e), dropped);
    Resolved res = resolveLocked(r.raw.back(), r);
    if (res.queue)
        return res.queue;
    return res.trackedQueue; // the mouse may have left the tracked window
}

/// Wakes the threads the waiting input now goes to, up to the next activation (which wakes its own).
void wakeWaitingThreads() {
    Router& r = router();
    std::vector<std::shared_ptr<ThreadQueue>> wake;
    {
        std::lock_guard<std::mutex> g(r.lock);
        for (const RawInput& e : r.raw) {
            if (e.kind == RawInput::activationEvent) {
                wake.push_back(e.owner);
                break;
            }
            Resolved res = resolveLocked(e, r);
            if (res.queue && std::find(wake.begin(), wake.end(), res.queue) == wake.end())
                wake.push_back(res.queue);
        }
    }
    for (auto& q : wake)
        q->signal();
}

void arrive(RawInput e, const FeedOrigin& origin) {
    e.hint = origin.window;
    e.time = static_cast<DWORD>(nowMs());
    // Numbered (and a move kept in the history) before the hooks run, so that a hook finds its own
    // move there and every move that came before it.
    numberInput(e);
    if (e.kind == RawInput::moveEvent || e.kind == RawInput::buttonEvent || e.kind == RawInput::wheelEvent) {
        MSLLHOOKSTRUCT data;
        data.pt = e.pt;
        data.time = e.time;
        data.dwExtraInfo = e.serial;
        data.flags = origin.injected ? LLMHF_INJECTED : 0;
        UINT m = WM_MOUSEMOVE;
        if (e.kind == RawInput::buttonEvent) {
            m = buttonDownMessage(e.button) + (e.down ? 0 : 1);
            if (e.button >= 4)
                data.mouseData = static_cast<DWORD>(e.button == 4 ? XBUTTON1 : XBUTTON2) << 16;
        } else if (e.kind == RawInput::wheelEvent) {
            m = e.horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL;
            data.mouseData = static_cast<DWORD>(static_cast<WORD>(static_cast<int16_t>(e.delta))) << 16;
        }
        if (runLowLevelMouseHooks(m, data) != 0)
            return; // swallowed before any window saw it
    }
    Router& r = router();
    std::shared_ptr<ThreadQueue> wake;
    std::vector<HDROP> dropped;
    {
        std::lock_guard<std::mutex> g(r.lock);
        if (e.kind != RawInput::keyEvent && e.kind != RawInput::characterEvent &&
            e.kind != RawInput::pointerLeftEvent)
            r.cursorPos = e.pt;
        else
            e.pt = r.cursorPos;
        if (e.kind == RawInput::buttonEvent) {
            auto& k = r.keys[static_cast<size_t>(buttonKey(e.button))];
            if (e.down && !(k & 0x80))
                k ^= 1;
            k = static_cast<BYTE>(e.down ? (k | 0x80) : (k & ~0x80));
        }
        wake = enqueueLocked(r, std::move(e), dropped);
    }
    for (HDROP d : dropped)
        DragFinish(d);
    if (wake)
        wake->signal();
}

/// The generic key of a side key, and the side key of a generic one.
int genericKey(int vk) {
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}
int sideKey(int vk) {
    switch (vk) {
    case VK_SHIFT:
        return VK_LSHIFT;
    case VK_CONTROL:
        return VK_LCONTROL;
    case VK_MENU:
        return VK_LMENU;
    default:
        return vk;
    }
}

} // namespace

bool peekInput(ThreadQueue& q, const WindowFilter& f, UINT lo, UINT hi, bool remove, MSG* out) {
    Router& r = router();
    for (;;) {
        if (r.pending.load(std::memory_order_acquire) == 0)
            return false;
        std::vector<std::shared_ptr<ThreadQueue>> wake;
        std::vector<HWND> leaves;
        std::vector<HWND> activations;
        std::vector<HDROP> dropped;
        std::optional<Resolved> taken;
        std::optional<HWND> activation; // an activation the display made, for this thread to take up
        bool found = false;
        {
            std::lock_guard<std::mutex> g(r.lock);
            // Input that came before and still waits for its thread may give the input after it a window
            // (a press that activates one and puts the focus in it): that input is not dropped yet.
            bool earlierWaits = false;
            for (auto it = r.raw.begin(); it != r.raw.end();) {
                if (it->kind == RawInput::activationEvent) {
                    // The input after it was meant for the windows as the display has them after it: none
                    // of it is resolved before the activation's thread has taken it up.
                    if (it->owner.get() != &q) {
                        wake.push_back(it->owner);
                        break;
                    }
                    activation = it->hint;
                    r.raw.erase(it);
                    break;
                }
                Resolved res = resolveLocked(*it, r);
                if (res.mouse && r.tracked && r.tracked != res.over) {
                    // The pointer left the tracked window: its WM_MOUSELEAVE comes first.
                    if (res.trackedQueue.get() == &q && f.matches(r.tracked) &&
                        inFilterRange(WM_MOUSELEAVE, lo, hi)) {
                        *out = MSG{r.tracked, WM_MOUSELEAVE, 0, 0, it->time, it->pt, 0};
                        if (remove)
                            r.tracked = nullptr;
                        found = true;
                        break;
                    }
                    if (remove) {
                        leaves.push_back(r.tracked);
                        r.tracked = nullptr;
                    }
                }
                if (it->kind == RawInput::pointerLeftEvent) {
                    r.mouseWindow = nullptr;
                    it = r.raw.erase(it);
                    continue;
                }
                if (res.activateInstead)
                    activations.push_back(res.activateInstead);
                if (!res.target) {
                    if (earlierWaits) {
                        ++it;
                        continue;
                    }
                    // Nobody takes it (any more): dropped.
                    if (it->drop)
                        dropped.push_back(it->drop);
                    it = r.raw.erase(it);
                    continue;
                }
                if (res.queue.get() != &q) {
                    wake.push_back(res.queue);
                    earlierWaits = true;
                    ++it;
                    continue;
                }
                if (!f.matches(res.msg.hwnd) || !inFilterRange(res.msg.message, lo, hi)) {
                    earlierWaits = true;
                    ++it;
                    continue;
                }
                *out = res.msg;
                found = true;
                if (!remove)
                    break;
                if (res.mouse)
                    r.mouseWindow = res.over;
                if (it->kind == RawInput::buttonEvent && it->down) {
                    if (res.doubleClick)
                        r.lastPress.valid = false;
                    else
                        r.lastPress = LastPress{it->button, res.msg.hwnd, it->time, it->pt, true};
                }
                std::copy(it->keys.begin(), it->keys.end(), q.keyState);
                q.lastInputSerial = it->serial;
                taken = std::move(res);
                r.raw.erase(it);
                break;
            }
            r.pending.store(r.raw.size(), std::memory_order_release);
        }
        for (HWND h : leaves)
            PostMessage(h, WM_MOUSELEAVE, 0, 0);
        for (auto& w : wake)
            w->signal();
        for (HDROP d : dropped)
            DragFinish(d);
        for (HWND h : activations)
            activate(h, WA_CLICKACTIVE, false);
        if (activation) {
            activate(*activation, WA_ACTIVE, true);
            wakeWaitingThreads();
            continue; // the input after it is resolved as the windows are now
        }
        if (!found)
            return false;
        if (!taken)
            return true;
        const Resolved& res = *taken;
        const HWND hwnd = res.msg.hwnd;
        if (res.msg.message == WM_DROPFILES) {
            POINT client = res.msg.pt;
            ScreenToClient(hwnd, &client);
            RECT c{};
            GetClientRect(hwnd, &c);
            setDropPoint(reinterpret_cast<HDROP>(res.msg.wParam), client, PtInRect(&c, client));
        }
        const WORD mouseMessage = static_cast<WORD>(res.msg.message);
        if (res.pressOnInactive) {
            const LRESULT answer = sendIfWindow(hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(res.top),
                                                MAKELPARAM(static_cast<WORD>(res.hit), mouseMessage));
            if (answer != MA_NOACTIVATE && answer != MA_NOACTIVATEANDEAT)
                activate(res.top, WA_CLICKACTIVE, false);
            if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT)
                continue; // the press is used up
        }
        if (res.mouse && !res.captured)
            sendIfWindow(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd),
                         MAKELPARAM(static_cast<WORD>(res.hit), mouseMessage));
        return true;
    }
}

void queueEnded(ThreadQueue& q) {
    Router& r = router();
    {
        std::lock_guard<std::mutex> g(r.lock);
        const size_t before = r.raw.size();
        std::erase_if(r.raw, [&](const RawInput& e) {
            return e.kind == RawInput::activationEvent && e.owner.get() == &q;
        });
        if (r.raw.size() == before)
            return;
        r.pending.store(r.raw.size(), std::memory_order_release);
    }
    wakeWaitingThreads();
}

} // namespace winlayer::input

using namespace winlayer;
using namespace winlayer::input;

// ---- feeding ----

void FeedMouseMove(POINT screen, FeedOrigin origin) {
    RawInput e;
    e.kind = RawInput::moveEvent;
    e.pt = screen;
    arrive(std::move(e), origin);
}

void FeedMouseButton(MouseButton button, bool down, POINT screen, FeedOrigin origin) {
    RawInput e;
    e.kind = RawInput::buttonEvent;
    e.pt = screen;
    e.button = static_cast<uint8_t>(button);
    e.down = down;
    if (e.button < 1 || e.button > 5)
        return;
    arrive(std::move(e), origin);
}

void FeedMouseWheel(int delta, bool horizontal, POINT screen, FeedOrigin origin) {
    RawInput e;
    e.kind = RawInput::wheelEvent;
    e.pt = screen;
    e.delta = std::clamp(delta, -32768, 32767);
    e.horizontal = horizontal;
    arrive(std::move(e), origin);
}

void FeedPointerLeft() {
    RawInput e;
    e.kind = RawInput::pointerLeftEvent;
    arrive(std::move(e), FeedOrigin{});
}

void FeedKey(int virtualKey, bool down, char32_t character, bool extended) {
    if (virtualKey <= 0 || virtualKey > 0xFE)
        return;
    const int generic = genericKey(virtualKey);
    const int side = sideKey(virtualKey);
    RawInput e;
    e.kind = RawInput::keyEvent;
    e.vk = generic;
    e.down = down;
    e.ch = down ? character : 0;
    const UINT scan = MapVirtualKey(static_cast<UINT>(side), MAPVK_VK_TO_VSC);
    e.scan = static_cast<WORD>(scan & 0xFF);
    e.extended = extended || (scan & 0x100) != 0;
    Router& r = router();
    std::shared_ptr<ThreadQueue> wake;
    std::vector<HDROP> dropped;
    {
        std::lock_guard<std::mutex> g(r.lock);
        auto& k = r.keys;
        const bool was = (k[static_cast<size_t>(side)] & 0x80) != 0;
        auto set = [&](int vk, bool on) {
            BYTE& b = k[static_cast<size_t>(vk)];
            b = static_cast<BYTE>(on ? (b | 0x80) : (b & ~0x80));
        };
        if (down && !was) {
            k[static_cast<size_t>(side)] ^= 1;
            if (side != generic)
                k[static_cast<size_t>(generic)] ^= 1;
        }
        set(side, down);
        if (side != generic) {
            const int other = side == VK_LSHIFT     ? VK_RSHIFT
                              : side == VK_RSHIFT   ? VK_LSHIFT
                              : side == VK_LCONTROL ? VK_RCONTROL
                              : side == VK_RCONTROL ? VK_LCONTROL
                              : side == VK_LMENU    ? VK_RMENU
                                                    : VK_LMENU;
            set(generic, down || (k[static_cast<size_t>(other)] & 0x80));
        }
        e.repeat = down && was;
        const bool alt = generic == VK_MENU || isDown(k, VK_MENU);
        e.system = (alt && !isDown(k, VK_CONTROL)) || generic == VK_F10;
        e.pt = r.cursorPos;
        e.time = static_cast<DWORD>(nowMs());
        wake = enqueueLocked(r, std::move(e), dropped);
    }
    if (wake)
        wake->signal();
}

void FeedModifiers(bool shift, bool control, bool alt) {
    Router& r = router();
    std::lock_guard<std::mutex> g(r.lock);
    auto& k = r.keys;
    for (auto [generic, left, right, held] : {std::tuple{VK_SHIFT, VK_LSHIFT, VK_RSHIFT, shift},
                                              std::tuple{VK_CONTROL, VK_LCONTROL, VK_RCONTROL, control},
                                              std::tuple{VK_MENU, VK_LMENU, VK_RMENU, alt}}) {
        if (isDown(k, generic) == held)
            continue;
        // Only the held bit changes: the toggle of each key stays as its last seen press left it.
        for (int vk : {generic, left, right})
            k[static_cast<size_t>(vk)] &= 1;
        if (held) {
            k[static_cast<size_t>(generic)] |= 0x80;
            k[static_cast<size_t>(left)] |= 0x80;
        }
    }
}

void FeedText(std::u32string_view text) {
    std::u16string units;
    utf32_to_utf16(text.data(), text.size(), units);
    Router& r = router();
    std::shared_ptr<ThreadQueue> wake;
    std::vector<HDROP> dropped;
    {
        std::lock_guard<std::mutex> g(r.lock);
        for (char16_t u : units) {
            RawInput e;
            e.kind = RawInput::characterEvent;
            e.ch = u;
            e.pt = r.cursorPos;
            e.time = static_cast<DWORD>(nowMs());
            if (auto q = enqueueLocked(r, std::move(e), dropped))
                wake = q;
        }
    }
    if (wake)
        wake->signal();
}

void FeedDrop(POINT screen, const std::vector<std::string>& paths) {
    if (paths.empty())
        return;
    std::vector<std::u16string> wide;
    for (const std::string& p : paths)
        wide.push_back(utf8ToUTF16(p));
    RawInput e;
    e.kind = RawInput::dropEvent;
    e.pt = screen;
    e.drop = makeDrop(std::move(wide));
    arrive(std::move(e), FeedOrigin{});
}

void FeedDisplayActivation(HWND topLevel) {
    Router& r = router();
    std::shared_ptr<ThreadQueue> q;
    std::vector<HDROP> dropped;
    {
        std::lock_guard<std::mutex> g(r.lock);
        HWND target = topLevel;
        if (!target) {
            // Keys and buttons let go while another program has the focus are never reported to
            // us: none counts as held any more (toggles stay).
            for (BYTE& k : r.keys)
                k &= 1;
            // The window to deactivate: the one an activation still waiting leaves active, else the
            // active one.
            target = r.active;
            for (auto it = r.raw.rbegin(); it != r.raw.rend(); ++it)
                if (it->kind == RawInput::activationEvent) {
                    target = it->hint;
                    break;
                }
        }
        {
            std::shared_lock<std::shared_mutex> t(tree().lock);
            if (WindowObj* w = lookupLocked(target))
                q = w->queue;
        }
        if (!q)
            return;
        // Taken up in its place among the input: what the user pressed after it goes where the display
        // had the keyboard then, however late the window's thread gets to either.
        RawInput e;
        e.kind = RawInput::activationEvent;
        e.hint = topLevel;
        e.owner = q;
        e.pt = r.cursorPos;
        e.time = static_cast<DWORD>(nowMs());
        pushLocked(r, std::move(e), dropped);
    }
    for (HDROP d : dropped)
        DragFinish(d);
    q->signal();
}

bool FocusWantsInputMethod() {
    Router& r = router();
    std::lock_guard<std::mutex> g(r.lock);
    std::shared_lock<std::shared_mutex> t(tree().lock);
    WindowObj* w = r.focus ? lookupLocked(r.focus) : nullptr;
    return w && !w->imeOff;
}

void DiscardPendingPresses() {
    // What the display sent before this call counts as arrived, even if it is still on its way in.
    GetWindowPresenter()->sync(kDiscardSyncMs);
    Router& r = router();
    std::lock_guard<std::mutex> g(r.lock);
    std::erase_if(r.raw, [](const RawInput& e) {
        return ((e.kind == RawInput::keyEvent || e.kind == RawInput::buttonEvent) && e.down) ||
               e.kind == RawInput::characterEvent || e.kind == RawInput::wheelEvent;
    });
    r.pending.store(r.raw.size(), std::memory_order_release);
}

// ---- key state and pointer ----

int16_t GetAsyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    Router& r = router();
    std::lock_guard<std::mutex> g(r.lock);
    return static_cast<int16_t>((r.keys[static_cast<size_t>(virtualKey)] & 0x80) ? 0x8000 : 0);
}

BOOL GetCursorPos(POINT* point) {
    if (!point)
        return 0;
    Router& r = router();
    std::lock_guard<std::mutex> g(r.lock);
    *point = r.cursorPos;
    return 1;
}

int GetMouseMovePointsEx(UINT size, const MOUSEMOVEPOINT* point, MOUSEMOVEPOINT* out, int count,
                         DWORD resolution) {
    if (size != sizeof(MOUSEMOVEPOINT) || !point || count < 0 || count > static_cast<int>(kMoveHistory) ||
        (count > 0 && !out) || resolution != GMMP_USE_DISPLAY_POINTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    MoveHistory& h = moveHistory();
    std::lock_guard<std::mutex> g(h.lock);
    for (size_t i = 0; i < h.count; ++i) {
        const MOUSEMOVEPOINT& m = h.newest(i);
        if (m.x != point->x || m.y != point->y || (point->time != 0 && m.time != point->time))
            continue;
        int copied = 0;
        for (size_t j = i; j < h.count && copied < count; ++j)
            out[copied++] = h.newest(j);
        return copied;
    }
    SetLastError(ERROR_POINT_NOT_FOUND);
    return -1;
}

UINT GetDoubleClickTime() {
    return 500;
}

HWND WindowFromPoint(POINT point) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* top = topAtLocked(point, nullptr);
    if (!top || (top->style & WS_DISABLED))
        return nullptr;
    return childAtLocked(top, point)->handle;
}
