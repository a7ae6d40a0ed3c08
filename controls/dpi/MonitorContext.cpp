/*
 * Keeps one shared record per monitor handle and lets the DPI state of a window tree borrow it. A
 * window's rectangle picks the monitor, the monitor picks the record, and the first monitor found
 * also sets the DPI that selects the shared metrics. A refresh refills the record in place, so
 * contexts already pointing to it see the new profile and theme. The work area and dialog size
 * helpers ask the window system directly and do not touch the records.
 */
#include "controls/dpi/MonitorContext.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "render/RenderContext.h"
#include "windowsystem/window/WinApi.h"

namespace PECTRL {

namespace {

std::mutex g_monitorLock;
// The map holds pointers, so adding another monitor does not move a record that a DPI_CONTEXT
// already points to.
std::map<HMONITOR, std::unique_ptr<MONITOR_CONTEXT>>& monitorMap() {
    static auto* map = new std::map<HMONITOR, std::unique_ptr<MONITOR_CONTEXT>>(); // kept until exit
    return *map;
}

// Starts from a reset record, so nothing from an earlier fill survives a query that fails this
// time. GetMonitorContext calls it with the lock held.
void fill(MONITOR_CONTEXT& record, HMONITOR monitor) {
    record.Reset();
    MONITORINFOEX info;
    if (GetMonitorInfo(monitor, &info)) {
        record.deviceName = info.szDevice;
        record.monitorRect = info.rcMonitor;
        record.workRect = info.rcWork;
        record.primary = (info.dwFlags & MONITORINFOF_PRIMARY) ? 1 : 0;
        std::vector<uint8_t> profile;
        if (GetMonitorColorProfile(monitor, &profile) && !profile.empty()) {
            XColorSpace space = XColorSpace::fromICCData(profile.data(), profile.size());
            draw::Ref<draw::ColorContext> context;
            if (space && draw::ColorContext::fromColorSpace(space, context) == draw::hr::ok) {
                record.profilePath = u"<display>";
                record.colorSpace = space;
                record.colorContext = context;
            }
        }
        UINT x = 96, y = 96;
        if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) == S_OK) {
            record.xDpi = x;
            record.yDpi = y;
        }
        GetDWriteFactory()->createMonitorRenderingParams(record.renderingParams);
    } else {
        record.deviceName = u"<PSEUDO>";
        record.primary = 0;
    }
    // Reached after a failed monitor query as well as after a missing or unusable profile. The
    // theme comes last because it is converted to whichever space was chosen here.
    if (!record.colorSpace || !record.colorContext) {
        record.profilePath = u"<sRGB>";
        record.colorSpace = XColorSpace::builtIn(0);
        record.colorContext = draw::ColorContext::srgb();
    }
    record.theme.ApplyColorSpace(record.colorSpace);
}

} // namespace

void MONITOR_CONTEXT::Reset() {
    deviceName.clear();
    monitorRect = {};
    workRect = {};
    primary = 0;
    profilePath.clear();
    colorSpace = XColorSpace();
    colorContext.reset();
    xDpi = yDpi = 96;
    theme.ApplyColorSpace(XColorSpace());
    renderingParams.reset();
}

MONITOR_CONTEXT* GetMonitorContext(HMONITOR monitor, BOOL refresh) {
    // Replaced before the lookup, so a null handle and the primary monitor's own handle share one
    // record.
    if (!monitor)
        monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    std::lock_guard<std::mutex> lock(g_monitorLock);
    auto& slot = monitorMap()[monitor];
    if (!slot) {
        slot = std::make_unique<MONITOR_CONTEXT>();
        fill(*slot, monitor);
    } else if (refresh) {
        fill(*slot, monitor);
    }
    return slot.get();
}

DPI_CONTEXT::DPI_CONTEXT() {
    Reset();
}

void DPI_CONTEXT::Reset() {
    windowRect = {};
    zoomed = iconic = 0;
    monitor = nullptr;
    monitorContext = GetMonitorContext(nullptr, 0);
    xDpi = yDpi = 96;
    metrics = GetDpiMetrics(96, 96);
}

const THEME_COLORS* DPI_CONTEXT::Theme() const {
    return monitorContext ? &monitorContext->theme : &GetDefaultThemeColors();
}

BOOL DPI_CONTEXT::UpdateFromWindow(DPI_CONTEXT* context, HWND window) {
    if (!context)
        return 0;
    context->zoomed = IsZoomed(window);
    context->iconic = IsIconic(window);
    // A zoomed or iconic window keeps its last normal rectangle, so the monitor is chosen by where
    // the window would be restored.
    if (!context->zoomed && !context->iconic)
        GetWindowRect(window, &context->windowRect);
    const RECT& r = context->windowRect;
    HMONITOR monitor = IsRectEmpty(&r) ? nullptr : MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
    if (monitor == context->monitor)
        return 0;
    const bool hadMonitor = context->monitor != nullptr;
    context->monitor = monitor;
    context->monitorContext = GetMonitorContext(monitor, 1);
    // Reset clears the monitor, so the first change of monitor after it adopts that monitor's DPI
    // again.
    if (!hadMonitor) {
        context->xDpi = context->monitorContext->xDpi;
        context->yDpi = context->monitorContext->yDpi;
        context->metrics = GetDpiMetrics(context->xDpi, context->yDpi);
    }
    return 1;
}

RECT WorkAreaOfWindow(HWND window) {
    MONITORINFO info;
    info.cbSize = sizeof(MONITORINFO);
    if (GetMonitorInfo(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info))
        return info.rcWork;
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void SetDialogClientSizeOnMonitor(HWND window, int cx, int cy) {
    if (!window || !IsWindow(window))
        return;
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    RECT windowRect{}, client{};
    GetWindowRect(window, &windowRect);
    GetClientRect(window, &client);
    const double oldCx = (windowRect.left + windowRect.right - 1) / 2.0;
    const double oldCy = (windowRect.top + windowRect.bottom - 1) / 2.0;
    // The non-client margins: the window rectangle in client coordinates against the client area.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // For a window at 100,100 to 500,400 with client origin 108,131 and a 384 x 261 client, the
    // margins are 8 left, 31 top, 8 right and 8 bottom, giving -8,-31 to cx+8,cy+8.
    RECT target{windowRect.left - origin.x, windowRect.top - origin.y,
                cx + (windowRect.right - origin.x - client.right),
                cy + (windowRect.bottom - origin.y - client.bottom)};
    OffsetRect(&target, origin.x, origin.y);
    // Re-centred once at most: a window larger than its monitor cannot be brought back onto it.
    if (MonitorFromRect(&target, MONITOR_DEFAULTTONEAREST) != monitor) {
        const double cxNow = (target.left + target.right - 1) / 2.0;
        const double cyNow = (target.top + target.bottom - 1) / 2.0;
        // Growing 100..500 to 100..716 moves the centre from 299.5 to 407.5, so dx is -108 and the
        // window spans -8..608, centred on 299.5 again.
        const int dx = static_cast<int>(std::floor(target.left + oldCx - cxNow)) - target.left;
        const int dy = static_cast<int>(std::floor(target.top + oldCy - cyNow)) - target.top;
        OffsetRect(&target, dx, dy);
    }
    MoveWindow(window, target.left, target.top, target.right - target.left, target.bottom - target.top, 1);
}

} // namespace PECTRL
