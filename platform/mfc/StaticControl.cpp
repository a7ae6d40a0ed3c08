// The static control: a text, an etched line or frame, or a picture; clicks reported with
// SS_NOTIFY.
#include "platform/mfc/controls_pvt.h"

namespace afx_detail {

namespace {

// A static control adds one untyped image handle to what ControlBody provides. Messages reach proc
// through staticProc and controlProc; it answers the image, click and dialog-code messages itself
// and leaves the rest to handleDefault.
class StaticBody : public ControlBody {
public:
    using ControlBody::ControlBody;

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case STM_SETIMAGE:
        case STM_SETICON: {
            const LRESULT old = reinterpret_cast<LRESULT>(image);
            // STM_SETICON carries its handle in wParam, STM_SETIMAGE in lParam. The previous
            // handle is returned, not freed, so it stays the caller's to release.
            image = reinterpret_cast<void*>(message == STM_SETICON ? wParam : lParam);
            invalidate();
            return old;
        }
        case STM_GETIMAGE:
        case STM_GETICON:
            return reinterpret_cast<LRESULT>(image);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // Without SS_NOTIFY the click is still consumed, but the parent hears nothing.
            if (style() & SS_NOTIFY)
                notifyCommand(message == WM_LBUTTONDOWN ? STN_CLICKED : STN_DBLCLK);
            return 0;
        default:
            return handleDefault(message, wParam, lParam);
        }
    }

    void* image = nullptr;
};

} // namespace

LRESULT staticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controlProc<StaticBody>(hwnd, message, wParam, lParam);
}

} // namespace afx_detail

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // CreateEx needs WC_STATIC to be registered already.
    afx_detail::registerClasses();
    return CWnd::CreateEx(0, WC_STATIC, text, style | WS_CHILD, rect, parent, id);
}
