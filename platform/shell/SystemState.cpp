// Elevation and sounds: no counterpart on this desktop.
#include "platform/shell/SystemState.h"

#include <unistd.h>

namespace shell {

bool isProcessElevated() {
    return geteuid() == 0;
}

bool isElevationPromptEnabled() {
    return false;
}

void playSystemSound(SystemSound) {}

} // namespace shell
