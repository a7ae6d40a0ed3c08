// Elevation, sounds and taskbar progress: no counterpart on this desktop.
#include "windowsystem/shell/SystemState.h"

#include <unistd.h>

namespace shell {

bool isProcessElevated() {
    return geteuid() == 0;
}

bool isElevationPromptEnabled() {
    return false;
}

void playSystemSound(SystemSound) {}

void setTaskbarProgressState(const void*, TaskbarProgressState) {}

void setTaskbarProgressValue(const void*, uint64_t, uint64_t) {}

} // namespace shell
