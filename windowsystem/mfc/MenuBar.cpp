// The drawn menu bar. The window layer has no non-client area, so the menu bar of a top-level
// window is a strip child window ("LmMenuBar") across the top of its client area: SetMenu makes
// it, the window's WM_SIZE (for CWnd windows) and DrawMenuBar fit it to the width, and the window
// lays its other children out below it (GetMenuBarHeight, GetFrameClientRect).
//
// The bar runs one menu session at a time on its thread. The mouse opens an item's popup with a
// press and moves across the bar while a popup is open. The keyboard: Alt pressed and released
// alone or F10 selects the first bar item; Left and Right move across the bar (also from inside an
// open popup); Down, Up, Enter or Space open the selected item's popup at its first item; an access
// key (with Alt, or while the bar is selected) opens its item; Escape steps back from a popup to
// the selected bar item and from there out; Alt or F10 leave at once.
#include <algorithm>

#include "windowsystem/mfc/controls_pvt.h"
#include "windowsystem/mfc/menu_pvt.h"

namespace afx_detail {

namespace {

// Layout at 96 DPI, scaled to the bar's DPI.
constexpr int kItemPadding = 8; // each side of a label
constexpr int kBarExtra = 6;    // the bar's height beyond a text line
constexpr int kBarLeft = 2;     // before the first item

const char16_t* const kMenuBarClass = u"LmMenuBar";

bool isMenuBar(HWND h) {
    char16_t name[16] = {};
    const int n = GetClassName(h, name, 16);
    return std::u16string_view(name, static_cast<size_t>(std::max(n, 0))) == kMenuBarClass;
}

/// The bar window of a top-level window; null when it has none.
HWND barOf(HWND window) {
    for (HWND c : GetChildWindows(window))
        if (isMenuBar(c))
            return c;
    return nullptr;
}

int barHeightAt(UINT dpi) {
    return lineHeight(uiFontForDpi(dpi)) + scaleForDpi(kBarExtra, dpi);
}

/// The bar's items and their rectangles (client coordinates of the bar).
struct BarItems {
    MenuData data;
    std::vector<RECT> rects;
};

BarItems barItems(HWND bar) {
    BarItems out;
    if (!menuSnapshot(GetMenu(GetParent(bar)), &out.data))
        return out;
    const UINT dpi = GetDpiForWindow(bar);
    const HFONT font = uiFontForDpi(dpi);
    RECT client{};
    GetClientRect(bar, &client);
    int x = scaleForDpi(kBarLeft, dpi);
    for (const MenuItem& it : out.data.items) {
        const int w = it.separator()
                          ? scaleForDpi(kItemPadding, dpi)
                          : textWidth(menuLabel(it.text), font) + 2 * scaleForDpi(kItemPadding, dpi);
        out.rects.push_back(RECT{x, 0, x + w, client.bottom});
        x += w;
    }
    return out;
}

/// The bar item whose access key is `c`; -1 when none.
int accessItem(const MenuData& data, char16_t c) {
    if (c >= u'A' && c <= u'Z')
        c = static_cast<char16_t>(c - u'A' + u'a');
    for (size_t i = 0; i < data.items.size(); ++i)
        if (!data.items[i].separator() && menuAccessKey(menuLabel(data.items[i].text)) == c)
            return static_cast<int>(i);
    return -1;
}

/// The character a key message stands for: its translated character, else the letter or digit key.
char16_t keyChar(const MSG& msg) {
    const int key = static_cast<int>(msg.wParam);
    if (msg.lPrivate && msg.lPrivate < 0x10000)
        return static_cast<char16_t>(msg.lPrivate);
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        return static_cast<char16_t>(key);
    return 0;
}

bool isMouseDown(UINT m) {
    return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_XBUTTONDOWN ||
           m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK || m == WM_XBUTTONDBLCLK;
}

/// The bar's picture state: the selected item, and whether its popup is open.
class MenuBarBody : public ControlBody {
public:
    using ControlBody::ControlBody;

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void paint(draw::GdiDc& dc, const RECT& client) override;

    void select(int item, bool open) {
        if (item == hot && open == opened)
            return;
        hot = item;
        opened = open;
        invalidate();
        UpdateWindow(hwnd);
    }

    int hot = -1;
    bool opened = false;
};

/// The session of the calling thread's bar, if one runs.
thread_local bool t_inSession = false;

/// Alt's press as the window that saw it: its release selects that window's bar when it comes to the
/// same window with no other key, no press of a mouse button and no move of the focus since the press
/// arrived. A release whose press went to another window (a dialog that Alt+F4 closed meanwhile) does
/// nothing.
struct AltPress {
    HWND root = nullptr;    ///< the top-level window of the press; null: no press pending
    DWORD focusChanges = 0; ///< GetFocusChangeCount() at the press
};
thread_local AltPress t_altPress;

MenuBarBody* barBody(HWND bar) {
    return dynamic_cast<MenuBarBody*>(bodyOf(bar));
}

/// The selected bar item without its popup: reads the input until an item is to open (its index)
/// or the bar is left (-1). `item` follows Left and Right.
int selectedBarLoop(HWND bar, int& item, bool* byMouse) {
    MSG msg;
    for (;;) {
        const BarItems items = barItems(bar);
        const int n = static_cast<int>(items.data.items.size());
        if (n == 0 || !IsWindow(bar))
            return -1;
        item = std::clamp(item, 0, n - 1);
        if (MenuBarBody* body = barBody(bar))
            body->select(item, false);
        const BOOL r = GetMessage(&msg, nullptr, 0, 0);
        if (r == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return -1;
        }
        if (r < 0 || msg.message == WM_CANCELMODE)
            return -1;
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
            switch (static_cast<int>(msg.wParam)) {
            case VK_LEFT:
                item = (item + n - 1) % n;
                continue;
            case VK_RIGHT:
                item = (item + 1) % n;
                continue;
            case VK_DOWN:
            case VK_UP:
            case VK_RETURN:
            case VK_SPACE:
                *byMouse = false;
                return item;
            case VK_ESCAPE:
            case VK_MENU:
            case VK_F10:
                return -1;
            default:
                break;
            }
            if (const char16_t c = keyChar(msg)) {
                if (const int i = accessItem(items.data, c); i >= 0) {
                    item = i;
                    *byMouse = false;
                    return i;
                }
                MessageBeep(0);
            }
            continue;
        }
        if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST)
            continue; // the bar has the keyboard while it is selected
        if (isMouseDown(msg.message)) {
            if (msg.hwnd == bar) {
                const int i = menuBarItemAt(bar, POINT{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)});
                if (i >= 0) {
                    item = i;
                    *byMouse = true;
                    return i;
                }
            }
            // A press elsewhere leaves the bar and does its own work.
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            return -1;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

/// A menu session of the bar starting at `item`: with `open` its popup opens at once (from the
/// keyboard at its first item), else the item is only selected. A chosen command goes to the bar's
/// window as WM_COMMAND.
void runMenuBar(HWND bar, int item, bool open, bool byMouse) {
    HWND frame = GetParent(bar);
    HMENU menu = GetMenu(frame);
    if (!menu || t_inSession || !IsWindowEnabled(frame))
        return;
    t_inSession = true;
    SendMessage(frame, WM_ENTERMENULOOP, 0, 0);
    SendMessage(frame, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    UINT chosen = 0;
    while (IsWindow(bar) && GetMenu(frame) == menu) {
        if (!open) {
            if (selectedBarLoop(bar, item, &byMouse) < 0)
                break;
            open = true;
        }
        const BarItems items = barItems(bar);
        const int n = static_cast<int>(items.data.items.size());
        if (n == 0)
            break;
        item = std::clamp(item, 0, n - 1);
        const MenuItem& it = items.data.items[static_cast<size_t>(item)];
        if (it.separator() || it.disabled()) {
            open = false; // nothing to open: the item stays selected
            continue;
        }
        if (!it.sub) {
            chosen = it.id; // a command on the bar itself
            break;
        }
        if (MenuBarBody* body = barBody(bar))
            body->select(item, true);
        const RECT r = items.rects[static_cast<size_t>(item)];
        POINT below{r.left, r.bottom}, above{r.left, r.top};
        ClientToScreen(bar, &below);
        ClientToScreen(bar, &above);
        BarLink link;
        link.bar = bar;
        link.item = item;
        link.count = n;
        link.selectFirst = !byMouse;
        chosen =
            trackPopupMenu(it.sub, TPM_LEFTALIGN | TPM_TOPALIGN, below.x, below.y, frame, &link, above.y);
        if (chosen)
            break;
        if (link.next >= 0) {
            item = link.next; // the popup moves along the bar
            continue;
        }
        if (!link.escaped)
            break; // dismissed: a press elsewhere, Alt or F10
        open = false;
    }
    if (MenuBarBody* body = barBody(bar))
        body->select(-1, false);
    t_inSession = false;
    if (IsWindow(frame)) {
        SendMessage(frame, WM_EXITMENULOOP, 0, 0);
        if (chosen)
            PostMessage(frame, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    }
}

LRESULT MenuBarBody::proc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const int item = menuBarItemAt(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (item >= 0)
            runMenuBar(hwnd, item, true, true);
        return 0;
    }
    case WM_GETDLGCODE:
        return 0;
    default:
        return handleDefault(message, wParam, lParam);
    }
}

void MenuBarBody::paint(draw::GdiDc& dc, const RECT& client) {
    paint::fill(dc, client, COLOR_MENU);
    paint::fill(dc, RECT{client.left, client.bottom - 1, client.right, client.bottom}, COLOR_BTNSHADOW);
    const BarItems items = barItems(hwnd);
    for (size_t i = 0; i < items.data.items.size(); ++i) {
        const MenuItem& it = items.data.items[i];
        if (it.separator())
            continue;
        const RECT& r = items.rects[i];
        const bool selected = static_cast<int>(i) == hot;
        if (selected)
            paint::fill(dc, RECT{r.left, r.top + 1, r.right, r.bottom - 2}, COLOR_HIGHLIGHT);
        const int color = it.disabled() ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT;
        paint::text(dc, menuLabel(it.text), RECT{r.left, r.top, r.right, r.bottom - 1},
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE, color);
    }
}

} // namespace

LRESULT menuBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controlProc<MenuBarBody>(hwnd, message, wParam, lParam);
}

int menuBarItemAt(HWND bar, POINT p) {
    const BarItems items = barItems(bar);
    for (size_t i = 0; i < items.rects.size(); ++i)
        if (!items.data.items[i].separator() && PtInRect(&items.rects[i], p))
            return static_cast<int>(i);
    return -1;
}

void fitMenuBar(HWND window) {
    HWND bar = GetMenu(window) ? barOf(window) : nullptr;
    if (!bar)
        return;
    RECT client{};
    GetClientRect(window, &client);
    SetWindowPos(bar, nullptr, 0, 0, client.right - client.left, barHeightAt(GetDpiForWindow(window)),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(bar, nullptr, 0);
}

void attachMenuBar(HWND window, bool shown) {
    HWND bar = barOf(window);
    if (!shown) {
        if (bar)
            DestroyWindow(bar);
        return;
    }
    if (!bar) {
        registerClasses();
        RECT client{};
        GetClientRect(window, &client);
        bar = CreateWindowEx(0, kMenuBarClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                             client.right - client.left, barHeightAt(GetDpiForWindow(window)), window, 0,
                             nullptr);
        if (bar)
            SetWindowPos(bar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    fitMenuBar(window);
}

bool menuBarPreTranslate(const MSG& msg, bool taken) {
    const UINT m = msg.message;
    if (isMouseDown(m)) {
        t_altPress = AltPress{}; // Alt held for a click is no bar selection
        return false;
    }
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_KEYUP && m != WM_SYSKEYUP)
        return false;
    const int key = static_cast<int>(msg.wParam);
    const bool down = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (down && key == VK_MENU) {
        // A press that arrived before the focus last moved went to the window that had the keyboard then
        // (a dialog that Alt+F4 closed), though it is read after the move. A repeat keeps the state.
        const bool arrivedBefore = static_cast<LONG>(GetFocusChangeTime() - msg.time) > 0;
        if (!(msg.lParam & (1 << 30)))
            t_altPress = arrivedBefore ? AltPress{} : AltPress{root, GetFocusChangeCount()};
        return false;
    }
    const bool alone =
        t_altPress.root && t_altPress.root == root && t_altPress.focusChanges == GetFocusChangeCount();
    if (down || key == VK_MENU)
        t_altPress = AltPress{};
    if (taken || t_inSession || !msg.hwnd)
        return false;
    if (!root || !GetMenu(root) || !IsWindowEnabled(root))
        return false;
    HWND bar = barOf(root);
    if (!bar)
        return false;
    if (!down) {
        if (key != VK_MENU || !alone)
            return false;
        runMenuBar(bar, 0, false, false); // Alt released alone
        return true;
    }
    if (key == VK_F10 && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0) {
        runMenuBar(bar, 0, false, false);
        return true;
    }
    if (m == WM_SYSKEYDOWN) {
        MenuData data;
        const char16_t c = keyChar(msg);
        if (c && menuSnapshot(GetMenu(root), &data))
            if (const int item = accessItem(data, c); item >= 0) {
                runMenuBar(bar, item, true, false); // Alt and an access key
                return true;
            }
    }
    return false;
}

} // namespace afx_detail

using namespace afx_detail;

int GetMenuBarHeight(HWND hwnd) {
    HWND bar = IsWindow(hwnd) && GetMenu(hwnd) ? barOf(hwnd) : nullptr;
    if (!bar)
        return 0;
    RECT r{};
    GetClientRect(bar, &r);
    return r.bottom - r.top;
}

BOOL GetFrameClientRect(HWND hwnd, RECT* rect) {
    if (!rect || !GetClientRect(hwnd, rect))
        return 0;
    rect->top = std::min<LONG>(rect->bottom, rect->top + GetMenuBarHeight(hwnd));
    return 1;
}
