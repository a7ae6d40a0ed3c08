// The static control: a text, an etched line or frame, or a picture; clicks reported with
// SS_NOTIFY.
#include "windowsystem/mfc/controls_pvt.h"

namespace afx_detail {

namespace {

// Keeps just the image handle. Text and style are read from the window at each paint, so there is
// no copy here to keep in step with them.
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
            // STM_SETICON carries the handle in wParam, STM_SETIMAGE in lParam. There is one slot
            // for both, and the previous handle goes back to the sender instead of being freed
            // here.
            image = reinterpret_cast<void*>(message == STM_SETICON ? wParam : lParam);
            invalidate();
            return old;
        }
        case STM_GETIMAGE:
        case STM_GETICON:
            return reinterpret_cast<LRESULT>(image);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // Without SS_NOTIFY the press is still consumed and the parent hears nothing; in
            // neither case does it reach the default handling.
            if (style() & SS_NOTIFY)
                notifyCommand(message == WM_LBUTTONDOWN ? STN_CLICKED : STN_DBLCLK);
            return 0;
        default:
            return handleDefault(message, wParam, lParam);
        }
    }

    void paint(draw::GdiDc& dc, const RECT& r) override {
        const DWORD s = style();
        // The type is a number in the low bits, not a set of flags, so it must be masked and
        // compared whole. SS_ICON is 3, for example, and a plain bit test for SS_CENTER, which is
        // 1, would match it too.
        switch (s & SS_TYPEMASK) {
        case SS_BLACKRECT:
        case SS_GRAYRECT:
        case SS_WHITERECT:
            paint::fill(dc, r,
                        (s & SS_TYPEMASK) == SS_BLACKRECT  ? COLOR_WINDOWTEXT
                        : (s & SS_TYPEMASK) == SS_GRAYRECT ? COLOR_BTNSHADOW
                                                           : COLOR_WINDOW);
            return;
        case SS_BLACKFRAME:
        case SS_GRAYFRAME:
        case SS_WHITEFRAME:
        case SS_ETCHEDFRAME:
            paint::fill(dc, r, COLOR_BTNFACE);
            paint::frame(dc, r, (s & SS_TYPEMASK) == SS_BLACKFRAME ? COLOR_WINDOWTEXT : COLOR_BTNSHADOW);
            return;
        case SS_ETCHEDHORZ:
            paint::fill(dc, r, COLOR_BTNFACE);
            // A dark row with a light row right under it looks like a groove: with top at 10, row
            // 10 is shadow and row 11 highlight. SS_ETCHEDVERT does the same with columns.
            paint::fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, COLOR_BTNSHADOW);
            paint::fill(dc, RECT{r.left, r.top + 1, r.right, r.top + 2}, COLOR_BTNHIGHLIGHT);
            return;
        case SS_ETCHEDVERT:
            paint::fill(dc, r, COLOR_BTNFACE);
            paint::fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, COLOR_BTNSHADOW);
            paint::fill(dc, RECT{r.left + 1, r.top, r.left + 2, r.bottom}, COLOR_BTNHIGHLIGHT);
            return;
        default:
            break;
        }
        paint::fill(dc, r, COLOR_BTNFACE);
        if (s & SS_SUNKEN)
            paint::frame(dc, r, COLOR_BTNSHADOW);
        UINT format = (s & SS_TYPEMASK) == SS_CENTER  ? DT_CENTER
                      : (s & SS_TYPEMASK) == SS_RIGHT ? DT_RIGHT
                                                      : DT_LEFT;
        if ((s & SS_TYPEMASK) == SS_SIMPLE || (s & SS_TYPEMASK) == SS_LEFTNOWORDWRAP)
            format |= DT_SINGLELINE;
        else
            format |= DT_WORDBREAK;
        // DT_VCENTER takes effect only together with DT_SINGLELINE, so centring gives up the word
        // wrapping chosen above.
        if (s & SS_CENTERIMAGE)
            format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
        if (s & SS_NOPREFIX)
            format |= DT_NOPREFIX;
        // The ellipsis styles share a two-bit field in which SS_WORDELLIPSIS has both bits set.
        // Testing the bits one by one would take it for the end and path styles as well.
        switch (s & SS_ELLIPSISMASK) {
        case SS_ENDELLIPSIS:
            format |= DT_END_ELLIPSIS;
            break;
        case SS_PATHELLIPSIS:
            format |= DT_PATH_ELLIPSIS;
            break;
        case SS_WORDELLIPSIS:
            format |= DT_WORD_ELLIPSIS;
            break;
        default:
            break;
        }
        // An ampersand in the text marks a mnemonic here unless SS_NOPREFIX added DT_NOPREFIX
        // above.
        paint::text(dc, GetWindowTextString(hwnd), r, format, enabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    }

    void* image = nullptr;
};

} // namespace

LRESULT staticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controlProc<StaticBody>(hwnd, message, wParam, lParam);
}

} // namespace afx_detail

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    afx_detail::registerClasses();
    return CWnd::CreateEx(0, WC_STATIC, text, style | WS_CHILD, rect, parent, id);
}
