// Monitors of the display: RandR's monitors with the work area, the DPI of the user's setting
// and the colour profiles the display's colour manager publishes (_ICC_PROFILE, _ICC_PROFILE_n).
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/log/XLog.h"
#include "foundation/text/XStringConversion.h"
#include "windowsystem/xlib/xlib_pvt.h"

namespace {

constexpr size_t kProfileLimit = 16u << 20;

/// A DPI given in LUMIDERMA_DPI for a monitor: either one number for every monitor or a list
/// "NAME=dpi,NAME=dpi". 0 when none is given.
UINT dpiFromEnvironment(const std::string& monitor) {
    const char* env = std::getenv("LUMIDERMA_DPI");
    if (!env || !*env)
        return 0;
    std::string_view all(env);
    if (all.find('=') == std::string_view::npos)
        return static_cast<UINT>(std::atoi(env));
    while (!all.empty()) {
        const size_t comma = all.find(',');
        std::string_view item = all.substr(0, comma);
        all = comma == std::string_view::npos ? std::string_view() : all.substr(comma + 1);
        const size_t eq = item.find('=');
        if (eq != std::string_view::npos && item.substr(0, eq) == monitor)
            return static_cast<UINT>(std::atoi(std::string(item.substr(eq + 1)).c_str()));
    }
    return 0;
}

/// Xft.dpi of the user's resources (the desktop's scale), 0 when it is not set.
UINT dpiFromResources(const std::string& resources) {
    size_t at = 0;
    while (at < resources.size()) {
        size_t end = resources.find('\n', at);
        if (end == std::string::npos)
            end = resources.size();
        std::string_view line(resources.data() + at, end - at);
        at = end + 1;
        if (line.rfind("Xft.dpi:", 0) == 0)
            return static_cast<UINT>(std::lround(std::atof(std::string(line.substr(8)).c_str())));
    }
    return 0;
}

} // namespace

void XlibPresenter::Impl::watchMonitors() {
    int errorBase = 0;
    if (XRRQueryExtension(dpy, &randrEventBase, &errorBase))
        XRRSelectInput(dpy, root,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    else
        randrEventBase = -1;
    XSelectInput(dpy, root, PropertyChangeMask);
    iccAtoms.push_back(atoms.iccProfile);
    for (int i = 1; i < 16; ++i)
        iccAtoms.push_back(XInternAtom(dpy, ("_ICC_PROFILE_" + std::to_string(i)).c_str(), False));
}

void XlibPresenter::Impl::readMonitors() {
    xlibpresenter::RoundTrip roundTrip(*this);
    std::vector<DisplayMonitor> list;
    int count = 0;
    XRRMonitorInfo* found = randrEventBase >= 0 ? XRRGetMonitors(dpy, root, True, &count) : nullptr;
    for (int i = 0; found && i < count; ++i) {
        DisplayMonitor d;
        if (char* name = XGetAtomName(dpy, found[i].name)) {
            d.name = utf8ToUTF16(name);
            XFree(name);
        }
        d.rect = RECT{found[i].x, found[i].y, found[i].x + found[i].width, found[i].y + found[i].height};
        d.primary = found[i].primary != 0;
        list.push_back(std::move(d));
    }
    if (found)
        XRRFreeMonitors(found);
    if (list.empty()) {
        DisplayMonitor d;
        d.name = u"SCREEN";
        d.rect = RECT{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
        d.primary = true;
        list.push_back(std::move(d));
    }
    Atom type = 0;
    std::string data;
    // The work area of the first desktop: x, y, width, height.
    RECT work{};
    if (readProperty(root, atoms.netWorkarea, false, 4096, &type, &data) && data.size() >= 4 * sizeof(long)) {
        const long* v = reinterpret_cast<const long*>(data.data());
        work = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
                    static_cast<LONG>(v[1] + v[3])};
    }
    std::string resources;
    if (readProperty(root, atoms.resourceManager, false, 1u << 20, &type, &data))
        resources = data;
    const UINT userDpi = dpiFromResources(resources);
    const RECT frame = frameExtents();
    for (size_t i = 0; i < list.size(); ++i) {
        DisplayMonitor& d = list[i];
        d.work = work; // the part on this monitor is taken (see WorkAreaForWindows)
        d.frame = frame;
        UINT dpi = dpiFromEnvironment(utf16ToUTF8(d.name));
        if (!dpi)
            dpi = userDpi;
        d.dpi = dpi >= 48 && dpi <= 960 ? dpi : USER_DEFAULT_SCREEN_DPI;
        if (i < iccAtoms.size() && readProperty(root, iccAtoms[i], false, kProfileLimit, &type, &data) &&
            data.size() >= 128)
            d.iccProfile.assign(data.begin(), data.end());
    }
    SetDisplayMonitors(std::move(list));
}

void XlibPresenter::Impl::learnFrame(Window xid) {
    RECT frame{};
    if (!wmPresent || readFrame(hidden, &frame))
        return; // the window manager tells its frame when asked
    {
        std::lock_guard<std::mutex> g(lock);
        auto w = byWindow.find(xid);
        if (w == byWindow.end() || tops[w->second].overrideRedirect || !tops[w->second].mapped)
            return;
    }
    // A window without a frame (a borderless one, or one maximised without its frame) tells nothing.
    if (!readFrame(xid, &frame) || frame == learnedFrame ||
        (frame.left | frame.top | frame.right | frame.bottom) == 0)
        return;
    learnedFrame = frame;
    readMonitors();
    std::vector<HWND> shown;
    {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& [hwnd, t] : tops)
            if (t.mapped && !t.overrideRedirect)
                shown.push_back(hwnd);
    }
    std::weak_ptr<Impl> self = weak_from_this();
    for (HWND hwnd : shown)
        RunOnWindowThread(hwnd, [self, hwnd] {
            if (auto s = self.lock())
                s->fitToWorkArea(hwnd);
        });
}

void XlibPresenter::Impl::fitToWorkArea(HWND hwnd) {
    const Window xid = xidOf(hwnd);
    const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!xid || dead || !(style & WS_VISIBLE) || (style & WS_MINIMIZE) ||
        !GetMonitorInfo(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT& work = monitor.rcWork; // less the frame
    // The least size, kept to the work area, lets the window manager give the window a place on it.
    sizeHints(hwnd, xid, style, false);
    if (!(style & WS_MAXIMIZE)) {
        RECT now{};
        GetWindowRect(hwnd, &now);
        const RECT fitted = KeepOnWorkArea(now, work);
        if (fitted != now)
            SetWindowPos(hwnd, nullptr, fitted.left, fitted.top, fitted.right - fitted.left,
                         fitted.bottom - fitted.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    RECT known{};
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = tops.find(hwnd);
        if (it == tops.end() || !it->second.mapped || !it->second.maximized)
            return;
        known = it->second.known;
    }
    // The window manager maximised the window to a least size that left no room for its frame; it
    // keeps that place until the window is maximised again. Restored in between, the window takes its
    // normal place kept on the work area, which the window manager then restores it to.
    WINDOWPLACEMENT wp{};
    if (!GetWindowPlacement(hwnd, &wp))
        return;
    const RECT normal = KeepOnWorkArea(wp.rcNormalPosition, work);
    SetNormalPlace(hwnd, normal);
    RECT inside{};
    if (IntersectRect(&inside, &known, &work) && inside == known)
        return;
    tellState(xid, true, false);
    XMoveResizeWindow(dpy, xid, normal.left, normal.top, static_cast<unsigned>(normal.right - normal.left),
                      static_cast<unsigned>(normal.bottom - normal.top));
    tellState(xid, true, true);
    XFlush(dpy);
}
