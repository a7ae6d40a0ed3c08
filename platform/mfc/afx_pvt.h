#pragma once
// Internals shared by the class layer's source files.

#include <string>
#include <string_view>

#include "platform/mfc/AfxWnd.h"

// Keyboard focus and the clipboard come from the input layer; these declarations match its
// header, and InputFallback.cpp stands in while the input layer is not part of the build.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
BOOL SetClipboardText(std::u16string_view text);
bool GetClipboardText(std::u16string* text);
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

namespace afx_detail {

// Keys the dialogs and controls handle (virtual-key codes).
constexpr int kVkTab = 0x09;
constexpr int kVkReturn = 0x0D;
constexpr int kVkShift = 0x10;
constexpr int kVkControl = 0x11;
constexpr int kVkMenu = 0x12;
constexpr int kVkEscape = 0x1B;
constexpr int kVkSpace = 0x20;
constexpr int kVkPrior = 0x21;
constexpr int kVkNext = 0x22;
constexpr int kVkEnd = 0x23;
constexpr int kVkHome = 0x24;
constexpr int kVkLeft = 0x25;
constexpr int kVkUp = 0x26;
constexpr int kVkRight = 0x27;
constexpr int kVkDown = 0x28;
constexpr int kVkInsert = 0x2D;
constexpr int kVkDelete = 0x2E;
constexpr int kVkF4 = 0x73;
constexpr int kVkF10 = 0x79;

// Messages of the input layer the controls handle.
constexpr UINT kWmContextMenu = 0x007B;
constexpr UINT kWmCaptureChanged = 0x0215;
constexpr UINT kWmMouseLeave = 0x02A3;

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

/// The work area around a window (its presenter's).
RECT workAreaOf(HWND hwnd);

/// A window's class name, lower case.
std::u16string classNameOf(HWND hwnd);

} // namespace afx_detail
