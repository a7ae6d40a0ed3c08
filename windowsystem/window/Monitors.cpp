// Monitors, DPI, system metrics and colours. The monitor set comes from the display presenter or
// a test; a window's DPI follows the monitor holding most of it and changes announce
// themselves with WM_DPICHANGED.
#include <algorithm>
#include <cmath>
#include <map>

#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/window_pvt.h"

namespace winlayer::display {

namespace {

struct Monitor {
    uintptr_t id = 0;
    DisplayMonitor d;
};

// The lock covers every field. The list always has at least one entry, since it starts with one
// and SetDisplayMonitors ignores an empty list.
struct MonitorSet {
    std::shared_mutex lock;
    std::vector<Monitor> list; ///< the primary first
    // Entries are not removed when a monitor goes away, so one that returns under the same name
    // gets its old handle back.
    std::map<std::u16string, uintptr_t> ids;
    // Starts at 1 because the id becomes the HMONITOR, and 0 would read as no monitor.
    uintptr_t next = 1;
};

MonitorSet& monitors() {
    // Until SetDisplayMonitors is called there is a single 1920 by 1080 primary with id 1. The set
    // is not freed, so it stays usable during shutdown.
    static MonitorSet* s = [] {
        auto* m = new MonitorSet;
        DisplayMonitor d;
        d.name = u"SCREEN";
        d.rect = RECT{0, 0, 1920, 1080};
        d.work = d.rect;
        d.primary = true;
        m->ids[d.name] = m->next;
        m->list.push_back(Monitor{m->next++, std::move(d)});
        return m;
    }();
    return *s;
}

// The handle is just the id in pointer form; it must not be dereferenced, only looked up with
// byHandleLocked.
HMONITOR handleOf(uintptr_t id) {
    return reinterpret_cast<HMONITOR>(id);
}

// Widened to 64 bits before multiplying, since a product such as 65536 by 65536 does not fit in
// 32.
long long area(const RECT& r) {
    return rectEmpty(r) ? 0 : static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
}

// Right and bottom edges lie outside the rectangle, hence the + 1: with right at 1920, x = 1919 is
// at distance 0 and x = 1920 at distance 1.
long long distanceSquared(const RECT& r, POINT p) {
    const long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    const long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

// An axis on which the two overlap adds 0. Rectangles that merely touch count as 1 apart, so
// touching ranks behind overlapping.
long long distanceSquared(const RECT& a, const RECT& b) {
    const long long dx =
        a.right <= b.left ? b.left - a.right + 1 : (b.right <= a.left ? a.left - b.right + 1 : 0);
    const long long dy =
        a.bottom <= b.top ? b.top - a.bottom + 1 : (b.bottom <= a.top ? a.top - b.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

/// The monitor holding most of `r`, else by `flags`; null for none (lock held).
const Monitor* fromRectLocked(const MonitorSet& s, const RECT& r, DWORD flags) {
    const Monitor* best = nullptr;
    long long bestArea = 0;
    for (const Monitor& m : s.list) {
        long long a = area(intersectRects(m.d.rect, r));
        // Strictly greater, so on equal shares the earlier monitor wins, and the primary comes
        // first in the list. An empty rectangle has no area and falls through to the flags.
        if (a > bestArea) {
            best = &m;
            bestArea = a;
        }
    }
    if (best || s.list.empty())
        return best;
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return &s.list.front();
    if (flags != MONITOR_DEFAULTTONEAREST)
        return nullptr;
    long long bestDistance = -1;
    for (const Monitor& m : s.list) {
        // An empty rectangle is treated as its top-left point, which gives distance 0 for the
        // monitor that contains it.
        long long d =
            rectEmpty(r) ? distanceSquared(m.d.rect, POINT{r.left, r.top}) : distanceSquared(m.d.rect, r);
        if (bestDistance < 0 || d < bestDistance) {
            best = &m;
            bestDistance = d;
        }
    }
    return best;
}

// The pointer is valid only while the caller holds the lock, as SetDisplayMonitors replaces the
// list. A handle whose monitor is gone gives null.
const Monitor* byHandleLocked(const MonitorSet& s, HMONITOR h) {
    for (const Monitor& m : s.list)
        if (handleOf(m.id) == h)
            return &m;
    return nullptr;
}

// Rounds to nearest with halves away from zero: 17 at 144 DPI is 25.5 and becomes 26.
int scale(int value, UINT dpi) {
    return static_cast<int>(std::lround(static_cast<double>(value) * dpi / USER_DEFAULT_SCREEN_DPI));
}

/// Metrics at 96 DPI that scale with the DPI.
int baseMetric(int index) {
    switch (index) {
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CYMENU:
        return 20;
    case SM_CXSIZE:
    case SM_CYSIZE:
        return 22;
    case SM_CXFRAME:
    case SM_CYFRAME:
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
        return 4;
    case SM_CXMIN:
        return 136;
    case SM_CYMIN:
        return 39;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
        return 15;
    // An index without an entry gives 0, which stays 0 at any DPI, so callers see 0 for metrics
    // not handled here.
    default:
        return 0;
    }
}

} // namespace

RECT workAreaOf(HWND hwnd) {
    HMONITOR m = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info;
    if (!GetMonitorInfo(m, &info))
        return RECT{0, 0, 1920, 1080};
    return info.rcWork;
}

RECT maximisedAreaOf(HWND hwnd) {
    // Resolved before the lock is taken, because MonitorFromWindow locks the same mutex, which one
    // thread must not lock twice. The monitor may go in between, hence the null check below.
    const HMONITOR handle = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    MonitorSet& s = monitors();
    std::shared_lock<std::shared_mutex> g(s.lock);
    const Monitor* m = byHandleLocked(s, handle);
    if (!m)
        return RECT{0, 0, 1920, 1080};
    const RECT& w = m->d.work;
    const RECT& f = m->d.frame;
    // The stored work area already has the frame taken off, so it is added back here: a work area
    // from 8 to 1912 with frames of 8 becomes 0 to 1920.
    return RECT{w.left - f.left, w.top - f.top, w.right + f.right, w.bottom + f.bottom};
}

UINT dpiForRect(const RECT& r) {
    MonitorSet& s = monitors();
    std::shared_lock<std::shared_mutex> g(s.lock);
    const Monitor* m = fromRectLocked(s, r, MONITOR_DEFAULTTONEAREST);
    return m ? m->d.dpi : USER_DEFAULT_SCREEN_DPI;
}

// Acts only on a top-level window that belongs to the calling thread and is not minimised; others
// are silently left alone. SetDisplayMonitors therefore posts it to each window's own queue.
void checkWindowDpi(HWND hwnd) {
    RECT rect;
    UINT oldDpi, newDpi;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->parent != &tree().desktop || w->queue != currentQueue() || w->dpiChanging ||
            (w->style & WS_MINIMIZE))
            return;
        rect = w->rect;
        oldDpi = w->dpi;
    }
    newDpi = dpiForRect(rect);
    if (oldDpi == 0 || newDpi == oldDpi) {
        // Zero means no DPI has been recorded yet. The first value is stored without a message,
        // since nothing has changed for the window.
        if (oldDpi == 0) {
            std::unique_lock<std::shared_mutex> g(tree().lock);
            if (WindowObj* w = lookupLocked(hwnd))
                w->dpi = newDpi;
        }
        return;
    }
    {
        std::unique_lock<std::shared_mutex> g(tree().lock);
        // Looked up again because the lock was released in between and the window may have been
        // destroyed.
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->dpiChanging)
            return;
        // Set before the message goes out, so GetDpiForWindow already gives the new value inside
        // the WM_DPICHANGED handler.
        w->dpi = newDpi;
        // A handler usually resizes the window, which can lead back here; the flag makes such a
        // nested check return at once.
        w->dpiChanging = true;
    }
    // The suggested rectangle keeps the top-left corner and scales the size.
    auto scaled = [&](LONG v) {
        // Going from 96 to 144 DPI, a width of 800 becomes 1200.
        return static_cast<LONG>(std::lround(static_cast<double>(v) * newDpi / oldDpi));
    };
    RECT suggested{rect.left, rect.top, rect.left + scaled(rect.right - rect.left),
                   rect.top + scaled(rect.bottom - rect.top)};
    // Sent with no lock held, as the handler is free to call functions that take the tree lock.
    // The rectangle is a local, so the handler must not keep the pointer.
    SendMessage(hwnd, WM_DPICHANGED, MAKEWPARAM(static_cast<WORD>(newDpi), static_cast<WORD>(newDpi)),
                reinterpret_cast<LPARAM>(&suggested));
    std::unique_lock<std::shared_mutex> g(tree().lock);
    // The handler may have destroyed the window, so the handle is looked up once more before the
    // flag is cleared.
    if (WindowObj* w = lookupLocked(hwnd))
        w->dpiChanging = false;
}

} // namespace winlayer::display

using namespace winlayer;
using namespace winlayer::display;

// Replaces the whole set, and notifies windows only if something they can notice differs. An empty
// list is ignored, which keeps the front of the list valid for the readers.
void SetDisplayMonitors(std::vector<DisplayMonitor> list) {
    if (list.empty())
        return;
    MonitorSet& s = monitors();
    bool changed = false;
    UINT primaryWidth = 0, primaryHeight = 0;
    {
        std::unique_lock<std::shared_mutex> g(s.lock);
        // The primary first; exactly one.
        auto primary =
            std::find_if(list.begin(), list.end(), [](const DisplayMonitor& d) { return d.primary; });
        if (primary == list.end())
            primary = list.begin();
        // Moves the primary to the front and keeps the order of the rest: A, B, C with C as
        // primary becomes C, A, B.
        std::rotate(list.begin(), primary, primary + 1);
        std::vector<Monitor> next;
        int unnamed = 0;
        for (DisplayMonitor& d : list) {
            // True for the first entry only, so extra primary flags in the input are dropped and a
            // missing one is supplied.
            d.primary = next.empty();
            // Numbered by position among the unnamed ones, so the same arrangement sent again maps
            // to the same ids.
            if (d.name.empty())
                d.name = u"MONITOR" + std::u16string(1, static_cast<char16_t>(u'1' + unnamed++));
            d.work = WorkAreaForWindows(d.rect, d.work, d.frame);
            if (d.dpi == 0)
                d.dpi = USER_DEFAULT_SCREEN_DPI;
            auto it = s.ids.find(d.name);
            // The id must be settled before the next line moves the monitor, name included, into
            // the new list.
            uintptr_t id = it != s.ids.end() ? it->second : (s.ids[d.name] = s.next++);
            next.push_back(Monitor{id, std::move(d)});
        }
        auto same = [](const Monitor& a, const Monitor& b) {
            return a.id == b.id && a.d.rect == b.d.rect && a.d.work == b.d.work && a.d.dpi == b.d.dpi &&
                   a.d.iccProfile == b.d.iccProfile;
        };
        // The sizes are compared first because std::equal reads as many entries from the old list
        // as the new one has.
        changed = next.size() != s.list.size() || !std::equal(next.begin(), next.end(), s.list.begin(), same);
        s.list = std::move(next);
        primaryWidth = static_cast<UINT>(s.list.front().d.rect.right - s.list.front().d.rect.left);
        primaryHeight = static_cast<UINT>(s.list.front().d.rect.bottom - s.list.front().d.rect.top);
    }
    if (!changed)
        return;
    // Each top-level window checks its DPI on its own thread and hears of the change.
    std::vector<std::pair<HWND, std::shared_ptr<ThreadQueue>>> tops;
    {
        // Handles and queues are copied so that posting happens without the tree lock; the shared
        // pointers keep the queues alive meanwhile.
        std::shared_lock<std::shared_mutex> g(tree().lock);
        for (WindowObj* w : tree().desktop.children)
            tops.emplace_back(w->handle, w->queue);
    }
    const LPARAM size = MAKELPARAM(static_cast<WORD>(primaryWidth), static_cast<WORD>(primaryHeight));
    for (auto& [h, q] : tops) {
        HWND hwnd = h;
        // Captures the handle, not the WindowObj: a window destroyed before the task runs is
        // simply not found by checkWindowDpi.
        postTask(q, [hwnd] { checkWindowDpi(hwnd); });
        PostMessage(hwnd, WM_DISPLAYCHANGE, 32, size);
    }
}

// Cuts the published area to the monitor, then takes the frame off. Monitor 0,0,1920,1080 with
// published area 0,0,1920,1040 and frame 8,30,8,8 gives 8,30,1912,1032. A published area that
// misses the monitor counts as the whole monitor.
RECT WorkAreaForWindows(const RECT& monitor, const RECT& published, const RECT& frame) {
    RECT work = intersectRects(monitor, published);
    if (rectEmpty(work))
        work = monitor;
    // A frame as wide as the area itself leaves a window of one pixel, not none.
    const LONG width = work.right - work.left, height = work.bottom - work.top;
    // Left and top are served first and the other sides get what remains: at width 100, a left of
    // 80 and a right of 60 become 80 and 19. Negative frame values count as 0.
    const LONG left = std::clamp<LONG>(frame.left, 0, width - 1),
               top = std::clamp<LONG>(frame.top, 0, height - 1);
    const LONG right = std::clamp<LONG>(frame.right, 0, width - 1 - left);
    const LONG bottom = std::clamp<LONG>(frame.bottom, 0, height - 1 - top);
    return RECT{work.left + left, work.top + top, work.right - right, work.bottom - bottom};
}

// Shrinks to fit before moving, which also keeps each clamp's lower bound at or below its upper
// one. On a work area from 0 to 1920, a window from 1800 to 2200 moves to 1520 to 1920.
RECT KeepOnWorkArea(const RECT& window, const RECT& work) {
    const LONG width = std::min(window.right - window.left, work.right - work.left);
    const LONG height = std::min(window.bottom - window.top, work.bottom - work.top);
    const LONG x = std::clamp<LONG>(window.left, work.left, work.right - width);
    const LONG y = std::clamp<LONG>(window.top, work.top, work.bottom - height);
    return RECT{x, y, x + width, y + height};
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect)
        return nullptr;
    MonitorSet& s = monitors();
    std::shared_lock<std::shared_mutex> g(s.lock);
    const Monitor* m = fromRectLocked(s, *rect, flags);
    return m ? handleOf(m->id) : nullptr;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    // Made one pixel large, because an empty rectangle would overlap no monitor and the point
    // would never count as inside one.
    const RECT r{point.x, point.y, point.x + 1, point.y + 1};
    return MonitorFromRect(&r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromRect(&r, MONITOR_DEFAULTTOPRIMARY);
    // A minimised window is placed by its normal position, so it belongs to the monitor it will be
    // restored to.
    if (IsIconic(hwnd)) {
        WINDOWPLACEMENT wp;
        if (GetWindowPlacement(hwnd, &wp))
            r = wp.rcNormalPosition;
    }
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    // The caller must fill in cbSize beforehand; it tells which of the two structures the pointer
    // refers to, and so whether the cast further down is valid.
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEX))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    MonitorSet& s = monitors();
    std::shared_lock<std::shared_mutex> g(s.lock);
    const Monitor* m = byHandleLocked(s, monitor);
    if (!m) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    info->rcMonitor = m->d.rect;
    info->rcWork = m->d.work;
    info->dwFlags = m->d.primary ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEX)) {
        auto* ex = static_cast<MONITORINFOEX*>(info);
        // At most 31 characters are copied, which leaves room for the terminator; longer names are
        // cut off.
        const size_t n = std::min<size_t>(m->d.name.size(), 31);
        std::copy_n(m->d.name.data(), n, ex->szDevice);
        ex->szDevice[n] = 0;
    }
    return 1;
}

std::vector<HMONITOR> GetDisplayMonitors() {
    MonitorSet& s = monitors();
    std::shared_lock<std::shared_mutex> g(s.lock);
    std::vector<HMONITOR> out;
    for (const Monitor& m : s.list)
        out.push_back(handleOf(m.id));
    return out;
}

// The type is only checked for range; each accepted type gives the same single DPI for both axes.
HRESULT GetDpiForMonitor(HMONITOR monitor, int type, UINT* dpiX, UINT* dpiY) {
    if (!dpiX || !dpiY || type < MDT_EFFECTIVE_DPI || type > MDT_RAW_DPI)
        return E_INVALIDARG;
    MonitorSet& s = monitors();
    std::shared_lock<std::shared_mutex> g(s.lock);
    const Monitor* m = byHandleLocked(s, monitor);
    if (!m)
        return E_INVALIDARG;
    *dpiX = *dpiY = m->d.dpi;
    return S_OK;
}

UINT GetDpiForWindow(HWND hwnd) {
    RECT rect;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->root) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A child has no DPI of its own here: the answer comes from its top-level window, or from
        // that window's rectangle while no DPI is recorded.
        WindowObj* top = topLevelLocked(w);
        // Takes the monitor lock while the tree lock is held. SetDisplayMonitors releases the
        // monitor lock before taking the tree lock; keep it so, or the two could deadlock.
        if (!top)
            return GetDpiForSystem();
        if (top->dpi)
            return top->dpi;
        rect = top->rect;
    }
    return dpiForRect(rect);
}

UINT GetDpiForSystem() {
    MonitorSet& s = monitors();
    std::shared_lock<std::shared_mutex> g(s.lock);
    return s.list.empty() ? USER_DEFAULT_SCREEN_DPI : s.list.front().d.dpi;
}

int GetSystemMetricsForDpi(int index, UINT dpi) {
    MonitorSet& s = monitors();
    std::shared_lock<std::shared_mutex> g(s.lock);
    // Relies on the list never being empty, so there is no check here.
    const DisplayMonitor& primary = s.list.front().d;
    // Grows to cover all monitors. A 1280 wide screen left of a 1920 wide primary gives a left
    // edge of -1280 and a width of 3200.
    RECT all = primary.rect;
    for (const Monitor& m : s.list)
        UnionRect(&all, &all, &m.d.rect);
    switch (index) {
    case SM_CXSCREEN:
        return primary.rect.right - primary.rect.left;
    case SM_CYSCREEN:
        return primary.rect.bottom - primary.rect.top;
    case SM_CXFULLSCREEN:
        return primary.work.right - primary.work.left;
    case SM_CYFULLSCREEN:
        // Only the caption is scaled, as the work area is already in pixels: a height of 1040 at
        // 96 DPI gives 1017.
        return primary.work.bottom - primary.work.top - scale(baseMetric(SM_CYCAPTION), dpi);
    case SM_XVIRTUALSCREEN:
        return all.left;
    case SM_YVIRTUALSCREEN:
        return all.top;
    case SM_CXVIRTUALSCREEN:
        return all.right - all.left;
    case SM_CYVIRTUALSCREEN:
        return all.bottom - all.top;
    case SM_CMONITORS:
        return static_cast<int>(s.list.size());
    case SM_SWAPBUTTON:
        return 0;
    default:
        return scale(baseMetric(index), dpi);
    }
}

int GetSystemMetrics(int index) {
    return GetSystemMetricsForDpi(index, GetDpiForSystem());
}

DWORD GetSysColor(int index) {
    // A light theme of the usual system colours.
    static const std::map<int, COLORREF> colours = {
        {COLOR_SCROLLBAR, RGB(200, 200, 200)},
        {COLOR_BACKGROUND, RGB(0, 0, 0)},
        {COLOR_ACTIVECAPTION, RGB(153, 180, 209)},
        {COLOR_INACTIVECAPTION, RGB(191, 205, 219)},
        {COLOR_MENU, RGB(240, 240, 240)},
        {COLOR_WINDOW, RGB(255, 255, 255)},
        {COLOR_WINDOWFRAME, RGB(100, 100, 100)},
        {COLOR_MENUTEXT, RGB(0, 0, 0)},
        {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
        {COLOR_CAPTIONTEXT, RGB(0, 0, 0)},
        {COLOR_ACTIVEBORDER, RGB(180, 180, 180)},
        {COLOR_INACTIVEBORDER, RGB(244, 247, 252)},
        {COLOR_APPWORKSPACE, RGB(171, 171, 171)},
        {COLOR_HIGHLIGHT, RGB(0, 120, 215)},
        {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
        {COLOR_BTNFACE, RGB(240, 240, 240)},
        {COLOR_BTNSHADOW, RGB(160, 160, 160)},
        {COLOR_GRAYTEXT, RGB(109, 109, 109)},
        {COLOR_BTNTEXT, RGB(0, 0, 0)},
        {COLOR_INACTIVECAPTIONTEXT, RGB(0, 0, 0)},
        {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},
        {COLOR_3DDKSHADOW, RGB(105, 105, 105)},
        {COLOR_3DLIGHT, RGB(227, 227, 227)},
        {COLOR_INFOTEXT, RGB(0, 0, 0)},
        {COLOR_INFOBK, RGB(255, 255, 225)},
        {COLOR_HOTLIGHT, RGB(0, 102, 204)},
        {COLOR_GRADIENTACTIVECAPTION, RGB(185, 209, 234)},
        {COLOR_GRADIENTINACTIVECAPTION, RGB(215, 228, 242)},
        {COLOR_MENUHILIGHT, RGB(0, 120, 215)},
        {COLOR_MENUBAR, RGB(240, 240, 240)},
    };
    auto it = colours.find(index);
    // An unknown index gives 0, which is also black, so callers cannot tell the two apart.
    return it == colours.end() ? 0 : it->second;
}

bool GetMonitorColorProfile(HMONITOR monitor, std::vector<uint8_t>* profile) {
    if (!profile)
        return false;
    // Cleared up front, so the caller's old data does not survive a false return, which covers
    // both an unknown monitor and one without a profile.
    profile->clear();
    MonitorSet& s = monitors();
    std::shared_lock<std::shared_mutex> g(s.lock);
    const Monitor* m = byHandleLocked(s, monitor);
    if (!m || m->d.iccProfile.empty())
        return false;
    *profile = m->d.iccProfile;
    return true;
}
