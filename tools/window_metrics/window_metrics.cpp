// Prints the window layer's double-click time and rectangle as shell assignments, for the display
// stages that drive the editor with xdotool: two presses on one point must lie further apart than this
// time unless a double-click is what they mean.
#include <cstdio>

#include "windowsystem/window/WinApi.h"

int main() {
    std::printf("DOUBLE_CLICK_MS=%u\nDOUBLE_CLICK_WIDTH=%d\nDOUBLE_CLICK_HEIGHT=%d\n", GetDoubleClickTime(),
                GetSystemMetrics(SM_CXDOUBLECLK), GetSystemMetrics(SM_CYDOUBLECLK));
    return 0;
}
