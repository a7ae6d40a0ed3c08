#pragma once
// Monitors and the DPI state of window trees: one record per monitor (names, rectangles, colour
// profile, DPI, the theme palette converted to the profile, text rendering) and the DPI context a
// top-level window or dialog owns and its children borrow.

#include <string>

#include "controls/dpi/DpiMetrics.h"
#include "controls/dpi/ThemeColors.h"
#include "image/colour/XColorSpace.h"
#include "windowsystem/draw/ColorContext.h"
#include "windowsystem/draw/DeviceContext.h"
#include "windowsystem/window/WinTypes.h"

namespace PECTRL {

/// One monitor. Records live until the process ends.
struct MONITOR_CONTEXT {
    /// The display's name of the monitor; "<PSEUDO>" when its information could not be read.
    std::u16string deviceName;
    RECT monitorRect{};
    RECT workRect{};
    BOOL primary = 0;
    /// Where the profile came from: "<sRGB>" when the monitor has none that is usable, else
    /// "<display>" (the display hands the profile over itself, there is no file).
    std::u16string profilePath;
    XColorSpace colorSpace;
    draw::Ref<draw::ColorContext> colorContext;
    UINT xDpi = 96;
    UINT yDpi = 96;
    THEME_COLORS theme;
    draw::Ref<draw::TextRenderingParams> renderingParams;

    /// Empty names and rectangles, no colour space or context, 96 × 96 DPI, the unconverted
    /// palette, no rendering parameters.
    void Reset();
};

/// The record of a monitor (null: the primary monitor), filled on first request and again when
/// `refresh` is set. Never null.
MONITOR_CONTEXT* GetMonitorContext(HMONITOR monitor, BOOL refresh);

/// The DPI state of one window tree.
struct DPI_CONTEXT {
    /// Screen rectangle of the window when last seen neither zoomed nor iconic.
    RECT windowRect{};
    BOOL zoomed = 0;
    BOOL iconic = 0;
    /// Monitor nearest the window rectangle; null when the rectangle is empty.
    HMONITOR monitor = nullptr;
    MONITOR_CONTEXT* monitorContext = nullptr;
    UINT xDpi = 96;
    UINT yDpi = 96;
    DPI_METRICS* metrics = nullptr;

    /// The initial state: empty rectangle, flags 0, no monitor, the primary monitor's record,
    /// 96 × 96 DPI and the 96-DPI metrics.
    DPI_CONTEXT();
    void Reset();

    /// Records the window's state and the monitor nearest its rectangle; TRUE when the monitor
    /// changed. The first monitor also sets the DPI and metrics (later the DPI changes only through
    /// WM_DPICHANGED).
    static BOOL UpdateFromWindow(DPI_CONTEXT* context, HWND window);
    /// The theme of the context's monitor (the default palette without one).
    const THEME_COLORS* Theme() const;
};

/// The work area of the monitor nearest a window (the primary screen's size without monitors).
RECT WorkAreaOfWindow(HWND window);

/// Sets a window's client area to cx × cy keeping its client origin, re-centred on its old centre
/// when that moves it onto another monitor.
void SetDialogClientSizeOnMonitor(HWND window, int cx, int cy);

} // namespace PECTRL
