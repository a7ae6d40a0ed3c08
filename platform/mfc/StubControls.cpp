// Temporary: controls still to come.
#include "platform/mfc/controls_pvt.h"
namespace afx_detail {
// Every window procedure here forwards its message unchanged to DefWindowProc, so windows using
// them get default handling only, with no state or drawing of their own.
LRESULT comboProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}
LRESULT comboListProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}
LRESULT listViewProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}
LRESULT headerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}
LRESULT progressProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}
LRESULT trackbarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}
LRESULT tooltipProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}
LRESULT dateTimeProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}
// Accepts any message and does nothing, so a message loop can call it unconditionally without side
// effects.
void relayToSubclassingTooltips(const MSG&) {}
} // namespace afx_detail
