// The button control: push and default push buttons, check boxes (two and three states, auto or
// not), radio buttons (auto radio buttons uncheck the others of their group) and group boxes.
// A click is a press and a release inside (mouse), Space pressed and released, or BM_CLICK; it
// sends BN_CLICKED.
#include <algorithm>
#include <vector>

#include "windowsystem/mfc/controls_pvt.h"

namespace afx_detail {

namespace {

// Implements a button window as a small state machine over its messages, with the kind of button
// read from the style bits on demand. Mouse and Space input set the pushed look and remember that
// a press is under way; the release hands over to click(), which changes the check state of the
// auto kinds by sending BM_SETCHECK and then notifies the parent. The same BM_SETCHECK path serves
// callers outside, so check marks, repainting and the tab stop of radio buttons stay in step. The
// CButton methods at the end are thin wrappers that send these messages.
class ButtonBody : public ControlBody {
public:
    using ControlBody::ControlBody;

    // Read from the live window style, so a BM_SETSTYLE takes effect at the next message or paint
    // without any cached copy to refresh.
    DWORD kind() const { return style() & BS_TYPEMASK; }
    bool isPush() const { return kind() == BS_PUSHBUTTON || kind() == BS_DEFPUSHBUTTON; }
    bool isCheck() const {
        const DWORD k = kind();
        return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE;
    }
    bool isRadio() const { return kind() == BS_RADIOBUTTON || kind() == BS_AUTORADIOBUTTON; }
    bool isGroupBox() const { return kind() == BS_GROUPBOX; }

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_GETDLGCODE:
            if (isGroupBox())
                return DLGC_STATIC;
            if (isRadio())
                return DLGC_BUTTON | DLGC_RADIOBUTTON;
            // Push buttons report whether they are the default one, which lets dialog code move
            // the default border between them.
            if (isPush())
                return DLGC_BUTTON | (kind() == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
            return DLGC_BUTTON;
        case BM_GETCHECK:
            return (isCheck() || isRadio()) ? static_cast<LRESULT>(check) : 0;
        case BM_SETCHECK: {
            if (!(isCheck() || isRadio()))
                return 0;
            WPARAM v = wParam;
            // Only the three-state kinds can hold the indeterminate state. For example, wParam 2
            // sent to a plain check box is stored as BST_CHECKED (1), and a value above 2 also
            // becomes 1 for every kind that gets here.
            if (v == BST_INDETERMINATE && kind() != BS_3STATE && kind() != BS_AUTO3STATE)
                v = BST_CHECKED;
            if (v > BST_INDETERMINATE)
                v = BST_CHECKED;
            if (check != v) {
                check = v;
                invalidate();
            }
            // A checked radio button takes the tab stop of its group.
            if (kind() == BS_AUTORADIOBUTTON && v == BST_CHECKED)
                SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style() | WS_TABSTOP));
            return 0;
        }
        case BM_GETSTATE:
            // The check state (0 to 2) sits in the low bits, with the pushed and focus flags above
            // it: checked, pushed and focused gives 1 | 4 | 8 = 13.
            return static_cast<LRESULT>(check) | (pushed ? BST_PUSHED : 0) | (focused() ? BST_FOCUS : 0);
        case BM_SETSTATE:
            setPushed(wParam != 0);
            return 0;
        case BM_SETSTYLE: {
            // Only the low word, the button's own styles, is replaced. The high word holds general
            // window styles such as WS_VISIBLE and WS_TABSTOP and has to survive.
            const DWORD next = (style() & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFFu);
            if (next != style())
                SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(next));
            if (LOWORD(lParam))
                invalidate();
            return 0;
        }
        // Goes straight to the click without showing the button pushed; a disabled button or a
        // group box ignores it.
        case BM_CLICK:
            if (enabled() && !isGroupBox())
                click();
            return 0;
        case WM_SETFOCUS:
            invalidate();
            if (style() & BS_NOTIFY)
                notifyCommand(BN_SETFOCUS);
            AfxDialogFocusChanged(hwnd, reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_KILLFOCUS:
            // Losing the focus cancels a press made with Space: the later key release finds pushed
            // false and does not click. A mouse press is left alone, as the capture decides how
            // that one ends.
            if (pushed && !capturing) {
                setPushed(false);
            }
            invalidate();
            if (style() & BS_NOTIFY)
                notifyCommand(BN_KILLFOCUS);
            return 0;
        case WM_KEYDOWN:
            if (wParam == static_cast<WPARAM>(VK_SPACE) && !isGroupBox() && enabled()) {
                // Key repeat sends this again while Space is held; setPushed ignores an unchanged
                // state, so the repeats cause no repainting.
                spaceDown = true;
                setPushed(true);
            }
            return 0;
        case WM_KEYUP:
            if (wParam == static_cast<WPARAM>(VK_SPACE) && spaceDown) {
                spaceDown = false;
                // Read before setPushed clears it: the release counts as a click only if the
                // button was still pushed.
                const bool wasPushed = pushed;
                setPushed(false);
                if (wasPushed)
                    click();
            }
            return 0;
        case WM_CHAR:
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (isGroupBox() || !enabled())
                return 0;
            // For these kinds the double click is reported instead of starting a second press. No
            // capture is taken, so the release that follows does nothing. Otherwise a double click
            // acts as another press, which keeps fast clicking on a push button from losing
            // clicks.
            if (message == WM_LBUTTONDBLCLK && (isRadio() || (style() & BS_NOTIFY)) && !isPush()) {
                notifyCommand(BN_DBLCLK);
                return 0;
            }
            if (GetFocus() != hwnd)
                SetFocus(hwnd);
            // The capture keeps mouse moves and the release coming here even when the pointer
            // leaves the button.
            SetCapture(hwnd);
            capturing = true;
            setPushed(true);
            return 0;
        case WM_MOUSEMOVE:
            if (capturing) {
                const RECT r = clientRect();
                // Dragging out of the button releases its look and dragging back in pushes it
                // again, so a release outside cancels the click.
                setPushed(PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != 0);
            }
            return 0;
        case WM_LBUTTONUP:
            if (capturing) {
                const bool wasPushed = pushed;
                // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED to this window;
                // with the flag still set, that handler would treat a normal release as a lost
                // capture.
                capturing = false;
                ReleaseCapture();
                setPushed(false);
                if (wasPushed)
                    click();
            }
            return 0;
        case WM_CAPTURECHANGED:
            // The capture was taken away in the middle of a press: the press is dropped without a
            // click.
            if (capturing) {
                capturing = false;
                setPushed(false);
            }
            return 0;
        default:
            return handleDefault(message, wParam, lParam);
        }
    }

    void setPushed(bool on) {
        if (pushed == on)
            return;
        pushed = on;
        invalidate();
    }

    void click() {
        // A local copy, because handlers that run during the messages below may destroy the
        // window, and the last check must not read a member of this object.
        HWND self = hwnd;
        switch (kind()) {
        case BS_AUTOCHECKBOX:
            // An indeterminate box becomes checked here, since only BST_CHECKED turns into
            // unchecked.
            SendMessage(self, BM_SETCHECK, check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
            break;
        case BS_AUTO3STATE:
            // Cycles unchecked, checked, indeterminate and back: 0, 1, 2, 0.
            SendMessage(self, BM_SETCHECK, (check + 1) % 3, 0);
            break;
        case BS_AUTORADIOBUTTON:
            checkRadioInGroup();
            break;
        default:
            break;
        }
        // The check state is already updated at this point, so a BN_CLICKED handler that asks for
        // it gets the new value. The kinds that are not auto arrive here unchanged and leave the
        // check to their owner.
        if (IsWindow(self))
            notifyCommand(BN_CLICKED);
    }

    /// Checks this radio button and unchecks the other auto radio buttons of its group.
    void checkRadioInGroup() {
        // The group is found by sibling order: it runs from the nearest sibling with WS_GROUP at
        // or before this button up to, but not including, the next one with WS_GROUP. With
        // WS_GROUP on siblings 2 and 5 and this button at 3, the range is 2 to 4. Without such a
        // style the range extends to the ends of the list.
        std::vector<HWND> siblings = GetChildWindows(parent());
        auto at = std::find(siblings.begin(), siblings.end(), hwnd);
        if (at == siblings.end())
            return;
        size_t first = static_cast<size_t>(at - siblings.begin());
        while (first > 0 && !(GetWindowLongPtr(siblings[first], GWL_STYLE) & WS_GROUP))
            --first;
        size_t last = static_cast<size_t>(at - siblings.begin()) + 1;
        while (last < siblings.size() && !(GetWindowLongPtr(siblings[last], GWL_STYLE) & WS_GROUP))
            ++last;
        for (size_t i = first; i < last; ++i) {
            HWND h = siblings[i];
            if (h == hwnd)
                continue;
            // The dialog code is asked first because the low style bits mean something else in
            // other window classes; only a window that says it is a radio button has them
            // compared.
            if ((SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) &&
                (GetWindowLongPtr(h, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
                SendMessage(h, BM_SETCHECK, BST_UNCHECKED, 0);
                // Only the checked button of a group is a tab stop.
                SetWindowLongPtr(h, GWL_STYLE,
                                 GetWindowLongPtr(h, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_TABSTOP));
            }
        }
        // Done last, so the others are already unchecked when this one becomes checked;
        // BM_SETCHECK also gives it the tab stop taken from them.
        SendMessage(hwnd, BM_SETCHECK, BST_CHECKED, 0);
    }

    void paint(draw::GdiDc& dc, const RECT& r) override {
        const std::u16string label = GetWindowTextString(hwnd);
        const int textColor = enabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT;
        const int h = lineHeight(uiFont());
        paint::fill(dc, r, COLOR_BTNFACE);
        if (isGroupBox()) {
            // A frame under the caption's middle, the caption cut into its top edge.
            const RECT box{r.left, r.top + h / 2, r.right, r.bottom};
            paint::frame(dc, box, COLOR_BTNSHADOW);
            if (!label.empty()) {
                const int w = labelWidth(label, uiFont());
                // Clears the frame behind the caption from 2 pixels before the text, which starts
                // at left + 8, to 2 pixels after its end.
                paint::fill(dc, RECT{r.left + 6, r.top, r.left + 10 + w, r.top + h}, COLOR_BTNFACE);
                paint::text(dc, label, RECT{r.left + 8, r.top, r.right, r.top + h}, DT_LEFT | DT_SINGLELINE,
                            textColor);
            }
            return;
        }
        if (isPush()) {
            RECT face = r;
            if (kind() == BS_DEFPUSHBUTTON) {
                paint::frame(dc, face, COLOR_WINDOWTEXT);
                // The extra border of a default button takes one pixel on each side, so the face
                // shrinks to stay inside it.
                face = RECT{face.left + 1, face.top + 1, face.right - 1, face.bottom - 1};
            }
            paint::raised(dc, face, pushed);
            // The label moves one pixel right and down while pushed, together with the sunken
            // face.
            RECT inner{face.left + 1, face.top + 1, face.right - 1, face.bottom - 1};
            if (pushed)
                OffsetRect(&inner, 1, 1);
            paint::text(dc, label, inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE, textColor);
            if (focused())
                paint::focusRect(dc, RECT{face.left + 3, face.top + 3, face.right - 3, face.bottom - 3});
            return;
        }
        // Check boxes and radio buttons: a box at the left, the label beside it.
        const LONG size = std::min<LONG>(h, r.bottom - r.top);
        // Centres the box vertically: with a line height of 13 in a client height of 20, it starts
        // 3 pixels down. In a window lower than a line, the box shrinks to the window's height.
        const LONG top = r.top + (r.bottom - r.top - size) / 2;
        const RECT box{r.left, top, r.left + size, top + size};
        if (isRadio()) {
            // The field is drawn as if disabled while pushed, which is the visible feedback during
            // a press.
            paint::radioField(dc, box, enabled() && !pushed);
            if (check == BST_CHECKED)
                paint::radioDot(dc, box, textColor);
        } else {
            paint::field(dc, box, enabled() && !pushed);
            const RECT mark{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
            if (check == BST_CHECKED)
                paint::checkMark(dc, mark, textColor);
            else if (check == BST_INDETERMINATE)
                paint::fill(dc, RECT{mark.left + 2, mark.top + 2, mark.right - 2, mark.bottom - 2},
                            COLOR_BTNSHADOW);
        }
        const RECT textBox{box.right + 4, r.top, r.right, r.bottom};
        paint::text(dc, label, textBox, DT_LEFT | DT_VCENTER | DT_SINGLELINE, textColor);
        if (focused() && !label.empty()) {
            const int w =
                std::min<int>(labelWidth(label, uiFont()), static_cast<int>(r.right - textBox.left));
            // The focus rectangle surrounds the text line rather than the whole label area, with
            // its width cut at the window's edge.
            const LONG ty = r.top + (r.bottom - r.top - h) / 2;
            paint::focusRect(dc, RECT{textBox.left - 1, ty, textBox.left + w + 1, ty + h});
        }
    }

    WPARAM check = BST_UNCHECKED;
    bool pushed = false;
    // True from a mouse press until its release or the loss of the capture; moves and releases are
    // ignored without it.
    bool capturing = false;
    // Set by Space going down here, so a key release whose press went to another window does not
    // click.
    bool spaceDown = false;
};

} // namespace

LRESULT buttonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controlProc<ButtonBody>(hwnd, message, wParam, lParam);
}

} // namespace afx_detail

BOOL CButton::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The window class has to be registered before a window of it can be created.
    afx_detail::registerClasses();
    return CWnd::CreateEx(0, WC_BUTTON, text, style | WS_CHILD, rect, parent, id);
}
int CButton::GetCheck() const {
    return static_cast<int>(SendMessage(BM_GETCHECK));
}
void CButton::SetCheck(int check) {
    SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
}
UINT CButton::GetState() const {
    return static_cast<UINT>(SendMessage(BM_GETSTATE));
}
void CButton::SetState(BOOL highlight) {
    SendMessage(BM_SETSTATE, static_cast<WPARAM>(highlight));
}
UINT CButton::GetButtonStyle() const {
    // The same low word that BM_SETSTYLE replaces.
    return GetStyle() & 0xFFFF;
}
void CButton::SetButtonStyle(UINT style, BOOL redraw) {
    SendMessage(BM_SETSTYLE, style, redraw);
}
