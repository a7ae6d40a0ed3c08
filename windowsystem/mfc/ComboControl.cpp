// The combo box: a drop-down list (CBS_DROPDOWNLIST: a selection field) or a drop-down combo
// (CBS_DROPDOWN: an edit field), items kept sorted with CBS_SORT, item heights, a dropped width,
// and a list that drops down in a popup and is tracked modally. The user's changes send
// CBN_SELCHANGE (also while the list is open and the keys move), CBN_DROPDOWN, CBN_SELENDOK or
// CBN_SELENDCANCEL and CBN_CLOSEUP, and for the edit field CBN_EDITUPDATE and CBN_EDITCHANGE.
#include <algorithm>

#include "platform/text/NlsText.h"
#include "windowsystem/mfc/controls_pvt.h"

namespace afx_detail {

namespace {

// Runs a combo box as a field window, an optional child edit control and a popup list that exists
// only while dropped. Messages from the CComboBox wrappers, the keyboard and the mouse work on one
// item vector and one current index, and changes of the selection go through setCurrent, which
// updates the text, the list and the notifications. dropDown creates the popup and stays in a
// nested message loop until an index or a dismissal comes back. The popup's own messages reach the
// same object through comboListProc, so field and list share their state.
constexpr int kFieldExtra = 6; // window height beyond the selection field's item height
// Upper limit of rows shown at once; longer lists scroll.
constexpr int kMaxVisibleItems = 30;

// Used for sorting only. It compares by language rules, while the searches compare character
// codes, so the sort order must not be relied on for a binary search by prefix.
int compareNoCase(const std::u16string& a, const std::u16string& b) {
    return nlstext::nlsCompare(u"", a.data(), a.size(), b.data(), b.size(), nlstext::nlsCompareIgnoreCase);
}
bool startsWithNoCase(const std::u16string& text, std::u16string_view prefix) {
    // Needed before the comparison, which reads prefix.size() characters from both strings.
    if (prefix.size() > text.size())
        return false;
    return nlstext::ordinalCompareIgnoreCase(text.data(), prefix.size(), prefix.data(), prefix.size()) == 0;
}

class ComboBody : public ControlBody {
public:
    using ControlBody::ControlBody;

    struct Item {
        std::u16string text;
        UINT_PTR data = 0;
    };

    // The low two style bits hold the kind: 1 is CBS_SIMPLE, 2 CBS_DROPDOWN and 3
    // CBS_DROPDOWNLIST.
    DWORD kind() const { return style() & 3; }
    bool hasEdit() const { return kind() == CBS_DROPDOWN || kind() == CBS_SIMPLE; }
    int fieldHeight() const { return itemHeightField + kFieldExtra; }

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_CREATE: {
            const CREATESTRUCT* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
            // The height asked for at creation is kept as the dropped height before fitHeight
            // shrinks the window to its field.
            droppedHeight = cs ? cs->cy : 0;
            itemHeightField = itemHeightList = lineHeight(uiFont()) + 2; // at the window's DPI
            if (hasEdit()) {
                const RECT r = clientRect();
                DWORD es = WS_CHILD | WS_VISIBLE | ES_LEFT;
                if (style() & CBS_AUTOHSCROLL)
                    es |= ES_AUTOHSCROLL;
                // The edit field lies inside a one pixel border and stops short of the drop
                // button. Its presence, not the style, decides in most handlers whether the combo
                // box is editable.
                edit =
                    CreateWindowEx(0, WC_EDIT, u"", es, 1, 1, std::max<int>(0, r.right - buttonWidth() - 2),
                                   fieldHeight() - 2, hwnd, static_cast<UINT_PTR>(kComboEditId), nullptr);
            }
            fitHeight();
            return 0;
        }
        case WM_WINDOWPOSCHANGING: {
            // The height asked for is the height with the list dropped: the window keeps the
            // selection field's height.
            WINDOWPOS* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            // With a field height of 22, a request for 200 stores 200 as the dropped height and
            // resizes the window to 22. A request for exactly 22 leaves the stored value alone.
            if (wp && !(wp->flags & SWP_NOSIZE) && wp->cy != fieldHeight()) {
                droppedHeight = wp->cy;
                wp->cy = fieldHeight();
            }
            return DefWindowProc(hwnd, message, wParam, lParam);
        }
        case WM_SIZE:
            if (edit) {
                const RECT r = clientRect();
                MoveWindow(edit, 1, 1, std::max<int>(0, r.right - buttonWidth() - 2),
                           std::max<int>(0, r.bottom - 2), 1);
            }
            return 0;
        case WM_SETFONT:
            font = reinterpret_cast<HFONT>(wParam);
            // Only the field's item height follows the font here. The list keeps the height it was
            // given, and listRowHeight raises it if the new font needs more.
            itemHeightField = lineHeight(uiFont()) + 2;
            if (edit)
                SendMessage(edit, WM_SETFONT, wParam, lParam);
            fitHeight();
            return 0;
        case WM_SETTEXT:
            // With an edit field, the text of the combo box is the text of that field, so setting
            // and reading it both go there. Otherwise the text kept by DefWindowProc is used,
            // which setCurrent fills with the selected item.
            if (edit)
                return SendMessage(edit, WM_SETTEXT, wParam, lParam);
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            if (edit)
                return SendMessage(edit, message, wParam, lParam);
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            if (edit) {
                // The edit field takes the focus in place of the combo box, and the CBN_SETFOCUS
                // for the owner then comes from its EN_SETFOCUS in WM_COMMAND.
                SetFocus(edit);
                SendMessage(edit, EM_SETSEL, 0, -1);
                return 0;
            }
            invalidate();
            notifyCommand(CBN_SETFOCUS);
            AfxDialogFocusChanged(hwnd, reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_KILLFOCUS:
            invalidate();
            notifyCommand(CBN_KILLFOCUS);
            return 0;
        case WM_COMMAND:
            // The edit field's notifications become the combo box's.
            if (edit && reinterpret_cast<HWND>(lParam) == edit) {
                switch (HIWORD(wParam)) {
                case EN_UPDATE:
                    notifyCommand(CBN_EDITUPDATE);
                    break;
                case EN_CHANGE:
                    notifyCommand(CBN_EDITCHANGE);
                    break;
                case EN_SETFOCUS:
                    notifyCommand(CBN_SETFOCUS);
                    AfxDialogFocusChanged(hwnd, nullptr);
                    break;
                case EN_KILLFOCUS:
                    notifyCommand(CBN_KILLFOCUS);
                    break;
                default:
                    break;
                }
            }
            return 0;
        case CB_ADDSTRING:
            // The position -1 means at the end, unless CBS_SORT makes insert choose the place. A
            // null text is added as an empty string.
            return insert(-1, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"", (style() & CBS_SORT) != 0);
        case CB_INSERTSTRING:
            // An explicit position wins over CBS_SORT; -1 appends.
            return insert(static_cast<int>(static_cast<intptr_t>(wParam)),
                          lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"", false);
        case CB_DELETESTRING: {
            const size_t i = static_cast<size_t>(wParam);
            if (i >= items.size())
                return CB_ERR;
            items.erase(items.begin() + static_cast<ptrdiff_t>(i));
            // Keeps the selection on the same item: with 4 current, deleting 2 makes it 3.
            // Deleting the current item itself leaves no selection and clears the text.
            if (cur == static_cast<int>(i))
                setCurrent(-1, false);
            else if (cur > static_cast<int>(i))
                --cur;
            return static_cast<LRESULT>(items.size());
        }
        case CB_RESETCONTENT:
            items.clear();
            setCurrent(-1, false);
            return CB_OKAY;
        case CB_GETCOUNT:
            return static_cast<LRESULT>(items.size());
        case CB_GETCURSEL:
            return cur;
        case CB_SETCURSEL: {
            const intptr_t i = static_cast<intptr_t>(wParam);
            // The value -1 is a valid request to clear the selection. Any other index out of range
            // clears it as well, but through this error path. The result is -1 in both cases, so
            // callers cannot tell them apart by it.
            if (i < -1 || i >= static_cast<intptr_t>(items.size())) {
                setCurrent(-1, false);
                return CB_ERR;
            }
            setCurrent(static_cast<int>(i), false);
            return i;
        }
        case CB_GETLBTEXT: {
            const size_t i = static_cast<size_t>(wParam);
            if (i >= items.size())
                return CB_ERR;
            // The caller's buffer must hold the text and its terminator, one character more than
            // the length returned. With a null pointer only the length is returned.
            if (lParam) {
                LPWSTR out = reinterpret_cast<LPWSTR>(lParam);
                std::copy(items[i].text.begin(), items[i].text.end(), out);
                out[items[i].text.size()] = 0;
            }
            return static_cast<LRESULT>(items[i].text.size());
        }
        case CB_GETLBTEXTLEN:
            return static_cast<size_t>(wParam) < items.size()
                       ? static_cast<LRESULT>(items[static_cast<size_t>(wParam)].text.size())
                       : CB_ERR;
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
            // wParam is the index to start after, with -1 to start at the first item.
            return find(static_cast<int>(static_cast<intptr_t>(wParam)),
                        lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"", message == CB_FINDSTRINGEXACT);
        case CB_SELECTSTRING: {
            const int i = find(static_cast<int>(static_cast<intptr_t>(wParam)),
                               lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"", false);
            // When nothing matches, the selection stays as it was. A match made here is not the
            // user's, so no CBN_SELCHANGE is sent.
            if (i >= 0)
                setCurrent(i, false);
            return i;
        }
        case CB_SETITEMDATA:
            if (static_cast<size_t>(wParam) >= items.size())
                return CB_ERR;
            items[static_cast<size_t>(wParam)].data = static_cast<UINT_PTR>(lParam);
            return 1;
        case CB_GETITEMDATA:
            return static_cast<size_t>(wParam) < items.size()
                       ? static_cast<LRESULT>(items[static_cast<size_t>(wParam)].data)
                       : CB_ERR;
        case CB_SETITEMHEIGHT: {
            const int h = static_cast<int>(LOWORD(lParam));
            if (h <= 0 || h > 255)
                return CB_ERR;
            // Index -1 addresses the selection field, whose height also changes the window's. Any
            // other index sets one common height for the rows of the list.
            if (static_cast<intptr_t>(wParam) == -1) {
                itemHeightField = h;
                fitHeight();
            } else {
                itemHeightList = h;
            }
            return 0;
        }
        case CB_GETITEMHEIGHT:
            return static_cast<intptr_t>(wParam) == -1 ? itemHeightField : itemHeightList;
        case CB_SETDROPPEDWIDTH: {
            const RECT r = clientRect();
            droppedWidth = static_cast<int>(wParam);
            // The stored width is a minimum: the result is never below the client width, so a
            // request for 50 on a combo box 120 wide returns 120.
            return std::max<int>(droppedWidth, r.right);
        }
        case CB_GETDROPPEDWIDTH: {
            const RECT r = clientRect();
            return std::max<int>(droppedWidth, r.right);
        }
        case CB_SHOWDROPDOWN:
            // dropDown tracks the list modally, so this message does not return until the list has
            // closed. Hiding it ends that loop with 0, which counts as a dismissal and brings back
            // the earlier selection.
            if (wParam && !list)
                dropDown(false);
            else if (!wParam && list)
                EndTrackPopupLoop(list, 0);
            return 1;
        case CB_GETDROPPEDSTATE:
            return list ? 1 : 0;
        case CB_GETDROPPEDCONTROLRECT:
            if (lParam) {
                RECT r;
                GetWindowRect(hwnd, &r);
                // Reports the field and the list as one rectangle from the field's top left
                // corner, using the remembered dropped height. The popup's real height is worked
                // out from its rows in dropDown.
                r.right = r.left + std::max<int>(droppedWidth, r.right - r.left);
                r.bottom = r.top + std::max(droppedHeight, fieldHeight());
                *reinterpret_cast<RECT*>(lParam) = r;
            }
            return 1;
        case CB_LIMITTEXT:
            if (!edit)
                return 0;
            SendMessage(edit, EM_LIMITTEXT, wParam, 0);
            return 1;
        case CB_GETEDITSEL:
            return edit ? SendMessage(edit, EM_GETSEL, wParam, lParam) : CB_ERR;
        case CB_SETEDITSEL:
            if (!edit)
                return CB_ERR;
            // The halves are widened with their sign so that -1 keeps its meaning: a high word of
            // 0xFFFF becomes -1, and EM_SETSEL with 0 and -1 selects the whole text.
            SendMessage(edit, EM_SETSEL,
                        static_cast<WPARAM>(static_cast<intptr_t>(static_cast<int16_t>(LOWORD(lParam)))),
                        static_cast<LPARAM>(static_cast<int16_t>(HIWORD(lParam))));
            return 1;
        case CB_GETTOPINDEX:
            return top;
        case WM_KEYDOWN:
            key(static_cast<int>(wParam));
            return 0;
        case WM_SYSKEYDOWN:
            // Alt with Up or Down opens the list; the same keys accept the choice while it is
            // open, in listKey.
            if (wParam == static_cast<WPARAM>(VK_DOWN) || wParam == static_cast<WPARAM>(VK_UP)) {
                dropDown(true);
                return 0;
            }
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_CHAR:
            // Control characters such as Backspace and Enter are below 0x20 and start no search.
            // With an edit field, typing is text and does not select items.
            if (!edit && wParam >= 0x20)
                selectByPrefix(static_cast<char16_t>(wParam));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // If the edit field already has the focus, it keeps it, together with its caret and
            // selection.
            if (GetFocus() != hwnd && (!edit || GetFocus() != edit))
                SetFocus(hwnd);
            dropDown(false);
            return 0;
        case WM_MOUSEWHEEL:
            if (!list) {
                const int delta = static_cast<int16_t>(HIWORD(wParam));
                // Turning the wheel up goes to the previous item, one per message however large
                // the delta is. While the list is open, the wheel scrolls it in listProc instead.
                move(delta > 0 ? -1 : 1);
            }
            return 0;
        default:
            return handleDefault(message, wParam, lParam);
        }
    }

    // The drop button follows the font's line height, so painting and the width of the edit field
    // must both take it from here.
    int buttonWidth() const { return lineHeight(uiFont()) + 2; }

    // Makes the window exactly as high as its selection field. It has to run after every change of
    // itemHeightField. SWP_NOSENDCHANGING keeps this resize out of WM_WINDOWPOSCHANGING, where
    // heights are taken as dropped heights.
    void fitHeight() {
        RECT r;
        GetWindowRect(hwnd, &r);
        if (r.bottom - r.top != fieldHeight())
            SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, fieldHeight(),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
    }

    LRESULT insert(int at, std::u16string text, bool sorted) {
        Item item{std::move(text), 0};
        size_t index = items.size();
        if (sorted) {
            // upper_bound places an item after those that compare equal: adding b to a, B, c gives
            // index 2. This relies on the items being in order already, which insertions at
            // explicit positions can upset.
            index = static_cast<size_t>(std::upper_bound(items.begin(), items.end(), item,
                                                         [](const Item& a, const Item& b) {
                                                             return compareNoCase(a.text, b.text) < 0;
                                                         }) -
                                        items.begin());
        } else if (at >= 0) {
            if (static_cast<size_t>(at) > items.size())
                return CB_ERR;
            index = static_cast<size_t>(at);
        }
        items.insert(items.begin() + static_cast<ptrdiff_t>(index), std::move(item));
        // An item inserted at or before the current one moves it down by one. With no selection,
        // cur is -1 and stays so, as index is never negative.
        if (cur >= static_cast<int>(index))
            ++cur;
        if (list)
            InvalidateRect(list, nullptr, 0);
        return static_cast<LRESULT>(index);
    }

    /// The first item after `after` (wrapping) whose text starts with `prefix` (exact: equals it),
    /// without regard to case.
    int find(int after, const std::u16string& prefix, bool exact) const {
        const int n = static_cast<int>(items.size());
        for (int k = 1; k <= n; ++k) {
            // Starts behind `after` and wraps, testing `after` itself last: with 3 items and after
            // = 1 the order is 2, 0, 1. Any negative start counts as -1, giving 0, 1, 2. With no
            // items the loop body never runs, so there is no division by zero.
            const int i = ((after < 0 ? -1 : after) + k) % n;
            const std::u16string& t = items[static_cast<size_t>(i)].text;
            if (exact ? (t.size() == prefix.size() && startsWithNoCase(t, prefix))
                      : startsWithNoCase(t, prefix))
                return i;
        }
        return CB_ERR;
    }

    /// Makes an item current; the user's changes notify.
    void setCurrent(int index, bool byUser) {
        // The index must be -1 or valid, as callers check it first. Whether it changed has to be
        // noted before cur is overwritten, because the notification at the end depends on it.
        const bool changed = index != cur;
        cur = index;
        const std::u16string text = index >= 0 ? items[static_cast<size_t>(index)].text : std::u16string();
        if (edit) {
            // A user's choice rewrites the field even if the index is the same, since the text may
            // have been edited after the last selection. A program setting the same index again
            // leaves the typed text in place.
            if (byUser || changed)
                SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
            SendMessage(edit, EM_SETSEL, 0, -1);
        } else {
            // Stores the item's text as the window text, so reading the text of a combo box
            // without an edit field gives the selection.
            DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        invalidate();
        // While the list is open, the highlight follows the selection and is scrolled into view.
        if (list) {
            hot = index;
            ensureVisible(index);
            InvalidateRect(list, nullptr, 0);
        }
        // Sent last, when index, text and list already agree, so a handler that reads the
        // selection gets the new one.
        if (byUser && changed)
            notifyCommand(CBN_SELCHANGE);
    }

    void move(int delta) {
        if (items.empty())
            return;
        // With nothing selected, moving down starts at the first item and moving up at the last.
        // The clamp stops at the ends without wrapping; a step that stays on the same item sends
        // no CBN_SELCHANGE.
        int next = cur < 0 ? (delta > 0 ? 0 : static_cast<int>(items.size()) - 1) : cur + delta;
        next = std::clamp(next, 0, static_cast<int>(items.size()) - 1);
        setCurrent(next, true);
    }

    void selectByPrefix(char16_t c) {
        // Searching from the current item lets repeated presses of one letter step through the
        // items that begin with it.
        const int i = find(cur, std::u16string(1, c), false);
        if (i >= 0)
            setCurrent(i, true);
    }

    // At least 1, so an empty list still drops down with one blank row.
    int visibleItems() const { return std::clamp(static_cast<int>(items.size()), 1, kMaxVisibleItems); }

    void ensureVisible(int index) {
        if (index < 0)
            return;
        // Scrolls by the smallest amount that shows the item: with 30 rows and top at 0, index 35
        // gives top 6, so rows 6 to 35 are visible.
        const int rows = visibleItems();
        if (index < top)
            top = index;
        if (index >= top + rows)
            top = index - rows + 1;
    }

    void key(int k) {
        switch (k) {
        case VK_UP:
        case VK_LEFT:
            // Left and Right act like Up and Down only without an edit field, where they would
            // move the caret; Home and End are limited in the same way below.
            if (!edit || k == VK_UP)
                move(-1);
            break;
        case VK_DOWN:
        case VK_RIGHT:
            if (!edit || k == VK_DOWN)
                move(1);
            break;
        case VK_PRIOR:
            // A page is the number of rows the list shows, and move clamps the jump at the first
            // or last item.
            move(-visibleItems());
            break;
        case VK_NEXT:
            move(visibleItems());
            break;
        case VK_HOME:
            if (!edit && !items.empty())
                setCurrent(0, true);
            break;
        case VK_END:
            if (!edit && !items.empty())
                setCurrent(static_cast<int>(items.size()) - 1, true);
            break;
        case VK_F4:
            dropDown(true);
            break;
        default:
            break;
        }
    }

    /// Drops the list down and tracks it until an item is chosen or the list is dismissed.
    void dropDown(bool byKeyboard) {
        if (list)
            return;
        // Kept outside the object: the notifications and the nested loop run code that may destroy
        // the combo box, and after that no member may be read, not even hwnd.
        HWND self = hwnd;
        notifyCommand(CBN_DROPDOWN);
        if (!IsWindow(self))
            return;
        RECT r;
        GetWindowRect(hwnd, &r);
        const int width = std::max<int>(droppedWidth, r.right - r.left);
        const int rows = visibleItems();
        // The two extra pixels are for the frame lines that paintList draws above and below the
        // rows.
        const int height = rows * listRowHeight() + 2;
        const RECT area = workAreaOf(hwnd);
        int y = r.bottom;
        // The list opens upwards only if it does not fit below and does fit above. With the field
        // from 950 to 972, a work area ending at 1000 and a height of 200, 1172 is too low, so y
        // becomes 750. If it fits neither way, it stays below.
        if (y + height > area.bottom && r.top - height >= area.top)
            y = r.top - height;
        registerClasses();
        list = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, u"ComboLBox", u"",
                              WS_POPUP | WS_BORDER, r.left, y, width, height, hwnd, 0, this);
        if (!list)
            return;
        // The list is owned by the top-level window; it finds its combo box through its user data.
        SetWindowLongPtr(list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(hwnd));
        // Keys change the real selection while the list is open, so the index from before is
        // needed to undo that on a dismissal.
        original = cur;
        hot = cur;
        top = 0;
        ensureVisible(cur);
        // When a click opened the list, its release must not pick an item that happens to be under
        // the pointer. The list accepts a release only after a move or press inside it; opened
        // from the keyboard, it accepts one at once.
        armed = byKeyboard;
        // Returns only when the list is finished with. The filter sees messages first and returns
        // true for those it has dealt with, so keys drive the list although the popup never takes
        // the focus.
        const UINT_PTR chosen = RunTrackPopupLoop(list, nullptr, [this, self](MSG& msg) {
            if (!IsWindow(self)) {
                EndTrackPopupLoop(list, 0);
                return true;
            }
            if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)
                return listKey(static_cast<int>(msg.wParam), msg.message == WM_SYSKEYDOWN);
            if (msg.message == WM_CHAR) {
                if (!edit && msg.wParam >= 0x20)
                    selectByPrefix(static_cast<char16_t>(msg.wParam));
                return true;
            }
            return false;
        });
        if (!IsWindow(self))
            return;
        HWND gone = list;
        // Cleared before the window is destroyed and before the selection is set: comboListProc
        // then no longer routes messages here, and handlers of the notifications below find the
        // list closed.
        list = nullptr;
        DestroyWindow(gone);
        // Chosen ids are index + 1; 0 is a dismissal.
        if (chosen) {
            // An item picked with the mouse becomes current only here and sends CBN_SELCHANGE. One
            // reached with the keys is current already, so only CBN_SELENDOK follows.
            setCurrent(static_cast<int>(chosen) - 1, true);
            notifyCommand(CBN_SELENDOK);
        } else {
            // Undoes the moves made with the keys. This counts as a user change, so the owner gets
            // another CBN_SELCHANGE and can follow back to the old item.
            if (cur != original)
                setCurrent(original, true);
            notifyCommand(CBN_SELENDCANCEL);
        }
        // The notifications before this one may have destroyed the combo box.
        if (IsWindow(self))
            notifyCommand(CBN_CLOSEUP);
    }

    // Handles the keys while the list is open; true means the key was dealt with.
    bool listKey(int k, bool alt) {
        switch (k) {
        case VK_RETURN:
            // Accepts the current item as index + 1: current 3 gives 4. With no selection the sum
            // is 0, so Enter then closes the list as a dismissal.
            EndTrackPopupLoop(list, static_cast<UINT_PTR>(std::max(cur, -1) + 1));
            return true;
        case VK_ESCAPE:
            return false; // the loop ends: a dismissal
        case VK_F4:
            EndTrackPopupLoop(list, static_cast<UINT_PTR>(std::max(cur, -1) + 1));
            return true;
        case VK_UP:
        case VK_DOWN:
            if (alt) {
                EndTrackPopupLoop(list, static_cast<UINT_PTR>(std::max(cur, -1) + 1));
                return true;
            }
            move(k == VK_UP ? -1 : 1);
            return true;
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
            key(k);
            return true;
        default:
            // Keys without a meaning here are swallowed, so they do not act on the edit field or
            // another window while the list is open.
            return true;
        }
    }

    void paint(draw::GdiDc& dc, const RECT& r) override {
        const bool on = enabled();
        paint::field(dc, r, on);
        const RECT button{std::max<LONG>(r.left, r.right - buttonWidth()), r.top + 1, r.right - 1,
                          r.bottom - 1};
        // The button looks pressed for as long as the list is open.
        paint::raised(dc, button, list != nullptr);
        paint::downArrow(dc, button, on ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        if (edit)
            return; // the edit field shows the text
        const RECT face{r.left + 2, r.top + 2, button.left - 1, r.bottom - 2};
        // The highlight marks the field only while the list is closed; when it is open, the
        // highlighted row shows the selection.
        const bool mark = focused() && !list;
        if (mark)
            paint::fill(dc, face, COLOR_HIGHLIGHT);
        if (cur >= 0 && cur < static_cast<int>(items.size()))
            paint::text(dc, items[static_cast<size_t>(cur)].text,
                        RECT{face.left + 2, face.top, face.right, face.bottom},
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS,
                        !on    ? COLOR_GRAYTEXT
                        : mark ? COLOR_HIGHLIGHTTEXT
                               : COLOR_WINDOWTEXT);
        if (mark)
            paint::focusRect(dc, face);
    }

    /// A row of the dropped list: the item height set, but never lower than the default row of the
    /// font, a line and its margins (an item height made for a smaller font would cut descenders).
    int listRowHeight() const { return std::max(itemHeightList, lineHeight(uiFont()) + 2); }

    void paintList(draw::GdiDc& dc, const RECT& r) {
        paint::fill(dc, r, COLOR_WINDOW);
        paint::frame(dc, r, COLOR_WINDOWFRAME);
        for (int i = top; i < static_cast<int>(items.size()); ++i) {
            const LONG y = 1 + (i - top) * listRowHeight();
            // Stops at the bottom frame line, so rows that would start on or below it are not
            // drawn.
            if (y >= r.bottom - 1)
                break;
            const RECT row{r.left + 1, y, r.right - 1, y + listRowHeight()};
            // The highlight is the hot row, which can differ from the current item while the mouse
            // moves over the list.
            if (i == hot)
                paint::fill(dc, row, COLOR_HIGHLIGHT);
            paint::text(dc, items[static_cast<size_t>(i)].text,
                        RECT{row.left + 3, row.top, row.right, row.bottom},
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS,
                        i == hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
        }
    }

    // ---- the dropped list ----

    int listItemAt(POINT p) const {
        if (p.y < 1)
            return -1;
        // The inverse of the row layout in paintList, including the one pixel frame: with top 6
        // and rows 18 high, y = 40 gives 6 + 39 / 18 = 8. Points above the rows or past the last
        // item give -1.
        const int i = top + (p.y - 1) / std::max(1, listRowHeight());
        return i < static_cast<int>(items.size()) ? i : -1;
    }

    // Messages of the popup window; its coordinates are those of the list, not of the field.
    LRESULT listProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        switch (message) {
        case WM_PAINT:
            paintWindow(window, uiFont(), [this](draw::GdiDc& dc, const RECT& r) { paintList(dc, r); });
            return 0;
        case WM_ERASEBKGND:
            // paintList fills the whole background, so erasing it first would only cause flicker.
            return 1;
        case WM_MOUSEMOVE: {
            armed = true;
            const int i = listItemAt(p);
            // Hovering moves the highlight but not cur, so the owner hears nothing until an item
            // is chosen. Outside the rows the last highlight stays.
            if (i >= 0 && i != hot) {
                hot = i;
                InvalidateRect(window, nullptr, 0);
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
            armed = true;
            return 0;
        case WM_LBUTTONUP: {
            const int i = listItemAt(p);
            // A release on no item, or before the list is armed, leaves it open.
            if (armed && i >= 0)
                EndTrackPopupLoop(window, static_cast<UINT_PTR>(i + 1));
            return 0;
        }
        case WM_MOUSEWHEEL: {
            const int delta = static_cast<int16_t>(HIWORD(wParam));
            const int rows = visibleItems();
            // Scrolls three rows at a time and stops with the last page full: 50 items with 30
            // rows allow top to go up to 20. Neither the highlight nor the selection moves.
            top =
                std::clamp(top + (delta > 0 ? -3 : 3), 0, std::max(0, static_cast<int>(items.size()) - rows));
            InvalidateRect(window, nullptr, 0);
            return 0;
        }
        default:
            return DefWindowProc(window, message, wParam, lParam);
        }
    }

    std::vector<Item> items;
    // Index of the selected item, or -1; insertions and deletions adjust it.
    int cur = -1;
    int original = -1;
    // The highlighted row of the open list; set to the current item when the list opens or the
    // selection changes.
    int hot = -1;
    int top = 0;
    bool armed = false;
    // Starting values only; WM_CREATE replaces both heights with ones measured at the window's
    // DPI.
    int itemHeightField = lineHeight() + 2;
    int itemHeightList = lineHeight() + 2;
    // 0 means no width was set, and the window's own width is used.
    int droppedWidth = 0;
    int droppedHeight = 0;
    HWND edit = nullptr;
    // Not null exactly while the list is dropped; painting, the wheel and CB_GETDROPPEDSTATE test
    // it.
    HWND list = nullptr;
};

} // namespace

LRESULT comboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controlProc<ComboBody>(hwnd, message, wParam, lParam);
}

LRESULT comboListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ComboBody* combo =
        dynamic_cast<ComboBody*>(bodyOf(reinterpret_cast<HWND>(GetWindowLongPtr(hwnd, GWLP_USERDATA))));
    // Until dropDown has stored both the handle and the user data, as during the popup's creation,
    // and again once list is cleared for its destruction, the messages get default handling.
    if (!combo || combo->list != hwnd)
        return DefWindowProc(hwnd, message, wParam, lParam);
    return combo->listProc(hwnd, message, wParam, lParam);
}

} // namespace afx_detail

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    afx_detail::registerClasses();
    return CWnd::CreateEx(0, WC_COMBOBOX, u"", style | WS_CHILD, rect, parent, id);
}
int CComboBox::AddString(LPCWSTR text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}
int CComboBox::InsertString(int index, LPCWSTR text) {
    // Widening through intptr_t keeps -1 intact, so the handler recognises it as a request to
    // append.
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(static_cast<intptr_t>(index)),
                                        reinterpret_cast<LPARAM>(text)));
}
int CComboBox::DeleteString(UINT index) {
    // Returns the number of items left, or CB_ERR for an index out of range.
    return static_cast<int>(SendMessage(CB_DELETESTRING, index));
}
void CComboBox::ResetContent() {
    SendMessage(CB_RESETCONTENT);
}
int CComboBox::GetCount() const {
    return static_cast<int>(SendMessage(CB_GETCOUNT));
}
int CComboBox::GetCurSel() const {
    return static_cast<int>(SendMessage(CB_GETCURSEL));
}
int CComboBox::SetCurSel(int index) {
    return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(static_cast<intptr_t>(index))));
}
int CComboBox::GetLBText(int index, LPWSTR buffer) const {
    return static_cast<int>(
        SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer)));
}
void CComboBox::GetLBText(int index, CString& text) const {
    // Asks for the length first, so the buffer fits the text plus the terminator the handler
    // writes; the terminator is cut off again before the conversion. A bad index gives an empty
    // string.
    const int n = GetLBTextLen(index);
    if (n < 0) {
        text.Empty();
        return;
    }
    std::u16string buffer(static_cast<size_t>(n) + 1, u'\0');
    GetLBText(index, buffer.data());
    buffer.resize(static_cast<size_t>(n));
    text = CString(buffer);
}
int CComboBox::GetLBTextLen(int index) const {
    return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
}
int CComboBox::FindString(int startAfter, LPCWSTR prefix) const {
    return static_cast<int>(SendMessage(CB_FINDSTRING, static_cast<WPARAM>(static_cast<intptr_t>(startAfter)),
                                        reinterpret_cast<LPARAM>(prefix)));
}
int CComboBox::FindStringExact(int startAfter, LPCWSTR text) const {
    return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT,
                                        static_cast<WPARAM>(static_cast<intptr_t>(startAfter)),
                                        reinterpret_cast<LPARAM>(text)));
}
int CComboBox::SelectString(int startAfter, LPCWSTR prefix) {
    return static_cast<int>(SendMessage(CB_SELECTSTRING,
                                        static_cast<WPARAM>(static_cast<intptr_t>(startAfter)),
                                        reinterpret_cast<LPARAM>(prefix)));
}
UINT_PTR CComboBox::GetItemData(int index) const {
    // An index out of range returns CB_ERR converted to an unsigned value, which looks the same as
    // item data with all bits set.
    return static_cast<UINT_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
}
int CComboBox::SetItemData(int index, UINT_PTR data) {
    return static_cast<int>(
        SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
}
int CComboBox::SetItemHeight(int index, UINT height) {
    // Index -1 sets the selection field's height. Heights outside 1 to 255 are refused with
    // CB_ERR.
    return static_cast<int>(SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(static_cast<intptr_t>(index)),
                                        static_cast<LPARAM>(height)));
}
int CComboBox::GetItemHeight(int index) const {
    return static_cast<int>(SendMessage(CB_GETITEMHEIGHT, static_cast<WPARAM>(static_cast<intptr_t>(index))));
}
int CComboBox::SetDroppedWidth(UINT width) {
    return static_cast<int>(SendMessage(CB_SETDROPPEDWIDTH, width));
}
int CComboBox::GetDroppedWidth() const {
    return static_cast<int>(SendMessage(CB_GETDROPPEDWIDTH));
}
void CComboBox::ShowDropDown(BOOL show) {
    // Opening is posted because the handler stays in the list's message loop until it closes; sent
    // directly, it would block the caller for that time. Closing only ends the loop, so it is
    // sent.
    if (show)
        PostMessage(CB_SHOWDROPDOWN, 1);
    else
        SendMessage(CB_SHOWDROPDOWN, 0);
}
BOOL CComboBox::GetDroppedState() const {
    return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE));
}
BOOL CComboBox::LimitText(int max) {
    return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(max)));
}
DWORD CComboBox::GetEditSel() const {
    // Start and end come back packed in the low and high word; without an edit field the result is
    // CB_ERR.
    return static_cast<DWORD>(SendMessage(CB_GETEDITSEL));
}
BOOL CComboBox::SetEditSel(int start, int end) {
    // Both positions are cut to 16 bits for packing; the handler restores the sign, so an end of
    // -1 still means the end of the text.
    return static_cast<BOOL>(
        SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(static_cast<WORD>(start), static_cast<WORD>(end))));
}
