/*
 * Detaches the input context from a window and, on request, walks its child windows and does the
 * same for each.
 */
#include "controls/system/InputMethod.h"

#include "controls/controls_pvt.h"
#include "windowsystem/window/WinApi.h"

namespace PECTRL {

namespace {

bool isEditControl(HWND window) {
    char16_t name[64] = {};
    const int n = GetClassName(window, name, 64);
    return ctrl_detail::lowerAscii(std::u16string_view(name, static_cast<size_t>(n > 0 ? n : 0))) == u"edit";
}

} // namespace

void DisableIme(HWND window, BOOL recursive) {
    // An edit control ends the walk here, so its own children are not visited either.
    if (!window || !IsWindow(window) || isEditControl(window))
        return;
    if (HIMC context = ImmGetContext(window)) {
        ImmAssociateContext(window, nullptr);
        ImmReleaseContext(window, context);
    }
    if (!recursive)
        return;
    // Each level lists direct children only; the recursive call reaches the deeper ones.
    for (HWND child = FindWindowEx(window, nullptr, nullptr, nullptr); child;
         child = FindWindowEx(window, child, nullptr, nullptr))
        DisableIme(child, 1);
}

} // namespace PECTRL
