#pragma once
// Internals shared by the class layer's source files.

#include <string>
#include <string_view>

#include "windowsystem/mfc/AfxWnd.h"

namespace afx_detail {

/// True while the key is down for the calling thread's current message.
bool keyDown(int virtualKey);

/// The message being handled by the calling thread's innermost class-layer window procedure.
struct CurrentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
const CurrentMessage* currentMessage();

/// Frees the calling thread's temporary menu objects.
void freeTemporaryMenus();

/// The work area of the monitor nearest a window.
RECT workAreaOf(HWND hwnd);

/// A window's class name, lower case.
std::u16string classNameOf(HWND hwnd);

} // namespace afx_detail
