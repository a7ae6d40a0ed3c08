#pragma once
// The display of the off-screen window benchmarks: one simulated 2560 x 1440 monitor at 96 DPI.
#include "windowsystem/window/InputFeed.h"

inline void useBenchMonitor() {
    DisplayMonitor monitor;
    monitor.name = u"BENCH";
    monitor.rect = {0, 0, 2560, 1440};
    monitor.work = monitor.rect;
    monitor.dpi = 96;
    monitor.primary = true;
    SetDisplayMonitors({monitor});
}
