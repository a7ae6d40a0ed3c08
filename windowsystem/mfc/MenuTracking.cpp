// Tracking popup menus: the popup windows, their layout, keyboard and mouse navigation through
// submenus, and the choice.
#include <algorithm>

#include "windowsystem/mfc/controls_pvt.h"
#include "windowsystem/mfc/menu_pvt.h"

namespace afx_detail {

namespace {

// Layout at 96 DPI, scaled to the DPI of the monitor a popup opens on.
constexpr int kItemExtra = 8;       // item height beyond a text line
// Height of a separator's row, used in place of a text line's. At 96 DPI a separator at y 2 to 11
// gets its one-pixel line at (2 + 11) / 2 = 6, four pixels from either edge.
constexpr int kSeparatorHeight = 9; //
constexpr int kCheckColumn = 28;    // room for check marks, left of the text
constexpr int kNoCheckIndent = 10;  // left of the text with MNS_NOCHECK
constexpr int kShortcutGap = 24;    // between label and shortcut
constexpr int kArrowColumn = 22;    // right of the text: the submenu arrow
// How far a submenu reaches over its parent popup's edge, on the right side as on the flipped left
// side.
constexpr int kSubmenuOverlap = 3;

/// One open popup of a tracking session.
struct Level {
    HMENU menu = nullptr;
    // A copy of the items taken by prepare() after the owner had its chance to change them.
    // Layout, painting, hit testing and keys work from this copy, not from the live menu.
    MenuData data;
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    HFONT font = nullptr; ///< the UI font at that DPI
    HWND popup = nullptr;
    // Index into data.items, or -1 when no item is lit.
    int hot = -1;
    // Separators get a rectangle too, so an index here is also the index in data.items.
    std::vector<RECT> rects; ///< item rectangles, client coordinates
    // Stays -1 for the root level; openSubmenu() compares it to tell whether the wanted submenu is
    // already open.
    int parentItem = -1;     ///< the item of the level above that opened it
};

/// A tracking session of the calling thread.
struct Tracking {
    HWND owner = nullptr;
    UINT flags = 0;
    BarLink* bar = nullptr; ///< the menu bar the popup hangs from, if any
    // The root popup is at the front and the deepest one at the back, which is where the keyboard
    // acts. The root stays in place until the loop has ended, so code running inside the loop may
    // use front() and size() - 1.
    std::vector<Level> levels;
    bool armed = false; ///< a move or press happened in a popup: a release may choose
    UINT chosen = 0;
};
// Points at a local of trackPopupMenu() while a session runs and is null otherwise. The window
// procedure finds its state through it, and a non-null value refuses a second session on the same
// thread.
thread_local Tracking* t_tracking = nullptr;

/// A 96-DPI length at the level's DPI.
int px(const Level& level, int v) {
    return scaleForDpi(v, level.dpi);
}

/// The DPI of the monitor at a screen point.
UINT dpiAt(POINT p) {
    // Starts at the unscaled default, so a query that writes nothing gives a scale of one.
    UINT x = USER_DEFAULT_SCREEN_DPI, y = USER_DEFAULT_SCREEN_DPI;
    GetDpiForMonitor(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), MDT_EFFECTIVE_DPI, &x, &y);
    return x;
}

// Keeps the DPI and the font in step. It must run before layout(), which measures text with the
// font and scales the gaps with the DPI.
void setDpi(Level& level, UINT dpi) {
    level.dpi = dpi;
    level.font = uiFontForDpi(dpi);
}

// The font already has the level's DPI, so its line height is taken as it is and only the
// constants are scaled. With a 16-pixel line at 96 DPI an item is 16 + 8 = 24 high.
int itemHeight(const Level& level, const MenuItem& it) {
    return it.separator() ? px(level, kSeparatorHeight) : lineHeight(level.font) + px(level, kItemExtra);
}

/// Lays the items out and returns the client size.
SIZE layout(Level& level) {
    // Labels and shortcuts are measured apart, so the shortcuts form a column of their own. With a
    // widest label of 100 and a widest shortcut of 40 at 96 DPI the rows are 28 + 100 + 24 + 40 +
    // 22 = 214 wide. Without shortcuts the gap is dropped as well.
    const bool noCheck = (level.data.style & MNS_NOCHECK) != 0;
    int label = 0, shortcut = 0;
    for (const MenuItem& it : level.data.items) {
        if (it.separator())
            continue;
        label = std::max(label, textWidth(menuLabel(it.text), level.font));
        shortcut = std::max(shortcut, textWidth(menuShortcut(it.text), level.font));
    }
    const int width = px(level, noCheck ? kNoCheckIndent : kCheckColumn) + label +
                      (shortcut ? px(level, kShortcutGap) + shortcut : 0) + px(level, kArrowColumn);
    level.rects.clear();
    // Two pixels stay free on every side of the rows. Two items of 24 with a separator of 9
    // between them end at y = 59, which gives a client height of 61.
    int y = 2;
    for (const MenuItem& it : level.data.items) {
        const int h = itemHeight(level, it);
        level.rects.push_back(RECT{2, y, 2 + width, y + h});
        y += h;
    }
    return SIZE{width + 4, y + 2};
}

// Disabled items count as selectable, so the highlight can rest on them; activate() and
// openSubmenu() are what refuse them.
bool selectable(const MenuItem& it) {
    return !it.separator();
}

// Gives -1 for an empty menu or one made of separators alone, which callers store as "nothing
// lit".
int firstSelectable(const Level& l, bool fromEnd) {
    const int n = static_cast<int>(l.data.items.size());
    for (int k = 0; k < n; ++k) {
        const int i = fromEnd ? n - 1 - k : k;
        if (selectable(l.data.items[static_cast<size_t>(i)]))
            return i;
    }
    return -1;
}

int stepSelectable(const Level& l, int from, bool back) {
    const int n = static_cast<int>(l.data.items.size());
    if (n == 0)
        return -1;
    // With nothing lit, Down starts at the first item and Up at the last.
    if (from < 0)
        return firstSelectable(l, back);
    // Running k up to n itself comes back to the starting item, so a lone selectable item stays
    // lit.
    for (int k = 1; k <= n; ++k) {
        // The remainder of a negative number is negative in C++, hence the added n. Going back
        // from item 0 of 5: -1 % 5 = -1, plus 5 is 4, the last item.
        const int i = ((back ? from - k : from + k) % n + n) % n;
        if (selectable(l.data.items[static_cast<size_t>(i)]))
            return i;
    }
    return from;
}

RECT workArea(HWND near) {
    return workAreaOf(near);
}

/// Makes the popup of a level at a screen position (already fitted); hidden.
bool createPopup(Tracking& t, Level& level, int x, int y, SIZE client) {
    // The level must already be the last one in t.levels, because the owner window is looked up
    // relative to the end of that list.
    registerClasses();
    RECT r{0, 0, client.cx, client.cy};
    const DWORD style = WS_POPUP | WS_BORDER;
    // WS_EX_NOACTIVATE keeps a click from activating the popup, so the owner's window stays
    // active; keys are therefore picked up in the tracking loop and not by the popup.
    const DWORD exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    AdjustWindowRectEx(&r, style, 0, exStyle);
    // A submenu is owned by the popup above it and the root by the tracking owner. Owned windows
    // stay above their owner and are destroyed with it.
    HWND ownerWindow = t.levels.size() > 1 ? t.levels[t.levels.size() - 2].popup : t.owner;
    level.popup = CreateWindowEx(exStyle, u"LmMenuPopup", u"", style, x, y, r.right - r.left,
                                 r.bottom - r.top, ownerWindow, 0, nullptr);
    return level.popup != nullptr;
}

/// Fits a window of `size` whose preferred top-left corner is (x, y) into the work area, flipping
/// to the other side of `flipX`/`flipY` when it does not fit.
POINT fit(RECT area, SIZE size, int x, int y, int flipX, int flipY) {
    // flipX and flipY are the right and bottom edges the flipped window should end at. With the
    // area ending at 1920, x = 1800 and a width of 200 do not fit, so x becomes flipX - 200.
    if (x + size.cx > area.right)
        x = flipX - size.cx;
    if (y + size.cy > area.bottom)
        y = flipY - size.cy;
    // The minimum is taken first and the area's left or top edge wins last. A window 1200 high in
    // an area from 0 to 1080 gives min(y, -120), then max(0, ...) = 0, so its top items stay
    // visible and its bottom runs over.
    x = std::max<int>(area.left, std::min<int>(x, area.right - size.cx));
    y = std::max<int>(area.top, std::min<int>(y, area.bottom - size.cy));
    return POINT{x, y};
}

/// Sends WM_INITMENUPOPUP and takes the menu's items as they are after it.
void prepare(Tracking& t, Level& level, UINT position) {
    // The owner may add, remove or disable items while handling this message, so the snapshot has
    // to follow it, and layout() has to follow the snapshot. TPM_NONOTIFY skips the message but
    // not the snapshot.
    if (!(t.flags & TPM_NONOTIFY) && IsWindow(t.owner))
        SendMessage(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(level.menu),
                    MAKELPARAM(static_cast<WORD>(position), 0));
    menuSnapshot(level.menu, &level.data);
}

// `depth` is the number of levels that stay: 0 closes everything, 1 leaves the root.
void closeFrom(Tracking& t, size_t depth) {
    // Goes from the deepest popup up, so an owned popup is destroyed before the one that owns it.
    // The IsWindow test covers popups that were never created or are already gone.
    while (t.levels.size() > depth) {
        if (IsWindow(t.levels.back().popup))
            DestroyWindow(t.levels.back().popup);
        t.levels.pop_back();
    }
    if (!t.levels.empty())
        InvalidateRect(t.levels.back().popup, nullptr, 0);
}

/// Opens the submenu of item `index` of level `depth` (closing deeper levels first).
void openSubmenu(Tracking& t, size_t depth, int index, bool selectFirst) {
    if (depth >= t.levels.size() || index < 0)
        return;
    // A copy, so that it does not depend on t.levels, which shrinks and grows below.
    const MenuItem item = t.levels[depth].data.items[static_cast<size_t>(index)];
    if (!item.sub || item.disabled())
        return;
    // Mouse moves within one item come here again and again; without this test the open submenu
    // would be closed and rebuilt each time. A keyboard opening still lights its first item.
    if (t.levels.size() > depth + 1 && t.levels[depth + 1].parentItem == index) {
        if (selectFirst) {
            t.levels[depth + 1].hot = firstSelectable(t.levels[depth + 1], false);
            InvalidateRect(t.levels[depth + 1].popup, nullptr, 0);
        }
        return;
    }
    // Closes a sibling's submenu, if one is open, before the new level takes its place in the
    // list.
    closeFrom(t, depth + 1);
    Level sub;
    sub.menu = item.sub;
    sub.parentItem = index;
    // Submenus take over the parent's DPI and do not ask the monitor again, so a chain of popups
    // keeps one scale.
    setDpi(sub, t.levels[depth].dpi);
    prepare(t, sub, static_cast<UINT>(index));
    const SIZE client = layout(sub);
    RECT parentWindow{}, itemRect = t.levels[depth].rects[static_cast<size_t>(index)];
    GetWindowRect(t.levels[depth].popup, &parentWindow);
    POINT itemTop{itemRect.left, itemRect.top};
    ClientToScreen(t.levels[depth].popup, &itemTop);
    // The outer size is needed before the window exists, so the one-pixel border on each side is
    // added by hand.
    const SIZE outer{client.cx + 2, client.cy + 2};
    // The 3 is the border of 1 plus the margin of 2 above the first row. For a parent item at
    // screen y 200 the popup starts at 197 and its first row at 200. Flipped, an item 24 high
    // gives a bottom edge of 227, so the last row ends at 224, level with the parent item.
    const POINT at = fit(
        workArea(t.levels[depth].popup), outer, parentWindow.right - px(sub, kSubmenuOverlap), itemTop.y - 3,
        parentWindow.left + px(sub, kSubmenuOverlap), itemTop.y + (itemRect.bottom - itemRect.top) + 3);
    // Pushed before the window is made, since createPopup() finds the parent popup one place
    // before the end. If creation fails the level is taken out again and the parent stays usable.
    t.levels.push_back(std::move(sub));
    if (!createPopup(t, t.levels.back(), at.x, at.y, client)) {
        t.levels.pop_back();
        return;
    }
    // Lit before the popup is shown, so its first picture is already right. SW_SHOWNA shows it
    // without activating it.
    if (selectFirst)
        t.levels.back().hot = firstSelectable(t.levels.back(), false);
    ShowWindow(t.levels.back().popup, SW_SHOWNA);
}

// An unchanged item causes no repaint, which matters because each mouse move over an item ends up
// here.
void setHot(Tracking& t, size_t depth, int index) {
    Level& l = t.levels[depth];
    if (l.hot == index)
        return;
    l.hot = index;
    InvalidateRect(l.popup, nullptr, 0);
}

/// Chooses or opens item `index` of level `depth`.
void activate(Tracking& t, size_t depth, int index) {
    // Enter with nothing lit passes -1 and does nothing. Separators and disabled items are ignored
    // too, and the menu stays open.
    if (index < 0 || depth >= t.levels.size())
        return;
    const MenuItem& it = t.levels[depth].data.items[static_cast<size_t>(index)];
    if (it.separator() || it.disabled())
        return;
    if (it.sub) {
        openSubmenu(t, depth, index, true);
        return;
    }
    t.chosen = it.id;
    // The loop runs on the root popup, so that handle ends it whichever level the choice was made
    // in. The id becomes the loop's result.
    EndTrackPopupLoop(t.levels.front().popup, it.id);
}

/// The item of the access key `c` in a level: one match is activated, several are stepped through.
void accessKey(Tracking& t, char16_t c) {
    // Folds only A to Z; other characters are compared as they come.
    if (c >= u'A' && c <= u'Z')
        c = static_cast<char16_t>(c - u'A' + u'a');
    // Access keys are looked up in the deepest open popup alone.
    const size_t depth = t.levels.size() - 1;
    Level& l = t.levels[depth];
    std::vector<int> matches;
    for (size_t i = 0; i < l.data.items.size(); ++i) {
        const MenuItem& it = l.data.items[i];
        if (!it.separator() && menuAccessKey(menuLabel(it.text)) == c)
            matches.push_back(static_cast<int>(i));
    }
    if (matches.empty())
        return;
    // A disabled single match is lit, but activate() then refuses it.
    if (matches.size() == 1) {
        setHot(t, depth, matches.front());
        activate(t, depth, matches.front());
        return;
    }
    // The matches are in ascending order, so this finds the first one after the lit item. With
    // matches 1, 4 and 6, a lit 4 leads to 6, a lit 6 wraps to 1, and nothing lit (-1) leads to 1.
    auto next = std::upper_bound(matches.begin(), matches.end(), l.hot);
    setHot(t, depth, next == matches.end() ? matches.front() : *next);
}

/// Leaves a popup of a menu bar for the bar's neighbour item in a direction.
void leaveForBarItem(Tracking& t, int direction) {
    // At least 1, since the count is a divisor below. With 5 bar items, moving -1 from item 0
    // gives (-1 % 5 + 5) % 5 = 4.
    const int n = std::max(1, t.bar->count);
    // Stored before the loop is ended with 0, meaning no choice; whoever passed the BarLink can
    // then read where to go.
    t.bar->next = ((t.bar->item + direction) % n + n) % n;
    EndTrackPopupLoop(t.levels.front().popup, 0);
}

bool handleKey(Tracking& t, MSG& msg) {
    // Keys act on the press. Releases and translated characters are swallowed, so one keystroke
    // does not count twice or reach the owner.
    if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP || msg.message == WM_CHAR ||
        msg.message == WM_SYSCHAR)
        return true;
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)
        return false;
    const size_t depth = t.levels.size() - 1;
    Level& l = t.levels[depth];
    const int key = static_cast<int>(msg.wParam);
    switch (key) {
    case VK_UP:
    case VK_DOWN:
        setHot(t, depth, stepSelectable(l, l.hot, key == VK_UP));
        return true;
    case VK_HOME:
    case VK_END:
        setHot(t, depth, firstSelectable(l, key == VK_END));
        return true;
    case VK_RIGHT:
        // A disabled item with a submenu takes this branch as well: openSubmenu() refuses it and
        // the key does nothing, so it does not move on to the next bar item.
        if (l.hot >= 0 && l.data.items[static_cast<size_t>(l.hot)].sub)
            openSubmenu(t, depth, l.hot, true);
        else if (t.bar)
            leaveForBarItem(t, 1);
        return true;
    case VK_LEFT:
        // Closes the deepest popup only; from the root the key moves along the bar, or does
        // nothing without one.
        if (depth > 0)
            closeFrom(t, depth);
        else if (t.bar)
            leaveForBarItem(t, -1);
        return true;
    case VK_RETURN:
    case VK_SPACE:
        activate(t, depth, l.hot);
        return true;
    case VK_ESCAPE:
        if (depth > 0) {
            closeFrom(t, depth);
            return true;
        }
        if (t.bar)
            t.bar->escaped = true; // back to the selected bar item
        return false;              // the loop ends
    case VK_MENU:
    case VK_F10:
        // Alt and F10 leave the whole menu at once, whereas Escape goes up one level at a time.
        EndTrackPopupLoop(t.levels.front().popup, 0);
        return true;
    default:
        break;
    }
    // If no character came with the message, the key code stands in for letters and digits, whose
    // codes equal their ASCII capitals and digits; accessKey() lowers the capitals.
    char16_t c = static_cast<char16_t>(msg.lPrivate);
    if (!c && ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')))
        c = static_cast<char16_t>(key);
    if (c)
        accessKey(t, c);
    // Other key presses are consumed too, so typing does not reach the window below while a menu
    // is open.
    return true;
}

/// The level and item under a client point of a popup.
bool levelOf(Tracking& t, HWND popup, size_t* depth) {
    // Leaves *depth untouched when the window belongs to no level.
    for (size_t i = 0; i < t.levels.size(); ++i)
        if (t.levels[i].popup == popup) {
            *depth = i;
            return true;
        }
    return false;
}

// Can return a separator's index, so callers that act on the result depend on activate() to refuse
// it. PtInRect leaves out the right and bottom edges, so a point on the line between two rows
// belongs to the lower one.
int itemAt(const Level& l, POINT p) {
    for (size_t i = 0; i < l.rects.size(); ++i)
        if (PtInRect(&l.rects[i], p))
            return static_cast<int>(i);
    return -1;
}

} // namespace

/// A popup's picture: the items with their check marks, labels, shortcuts and submenu arrows.
void paintLevel(const Level& level, draw::GdiDc& dc, const RECT& client) {
    paint::fill(dc, client, COLOR_MENU);
    paint::frame(dc, client, COLOR_BTNSHADOW);
    const bool noCheck = (level.data.style & MNS_NOCHECK) != 0;
    const int checkColumn = px(level, kCheckColumn), arrowColumn = px(level, kArrowColumn);
    for (size_t i = 0; i < level.data.items.size() && i < level.rects.size(); ++i) {
        const MenuItem& it = level.data.items[i];
        const RECT& r = level.rects[i];
        if (it.separator()) {
            const LONG y = (r.top + r.bottom) / 2;
            paint::fill(dc, RECT{r.left + 4, y, r.right - 4, y + 1}, COLOR_BTNSHADOW);
            continue;
        }
        const bool hot = static_cast<int>(i) == level.hot;
        if (hot)
            paint::fill(dc, r, COLOR_HIGHLIGHT);
        // Disabled wins over lit: such an item keeps grey text even on the highlight.
        const int color = it.disabled() ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT;
        if (it.checked() && !noCheck) {
            // The mark is a square centred in the check column. For a row of 24 and a column of 28
            // its size is 18, from 5 to 23 across; a radio dot loses a sixth per side, 3 pixels,
            // and is 12 wide.
            const LONG size = r.bottom - r.top - 6;
            const RECT mark{r.left + (checkColumn - size) / 2, r.top + 3, r.left + (checkColumn + size) / 2,
                            r.bottom - 3};
            if (it.type & MFT_RADIOCHECK)
                paint::radioDot(dc,
                                RECT{mark.left + size / 6, mark.top + size / 6, mark.right - size / 6,
                                     mark.bottom - size / 6},
                                color);
            else
                paint::checkMark(dc, mark, color);
        }
        const LONG left = r.left + (noCheck ? px(level, kNoCheckIndent) : checkColumn);
        const RECT textBox{left, r.top, r.right - arrowColumn, r.bottom};
        // Label and shortcut share one box, aligned to opposite ends; the gap reserved in layout()
        // keeps them apart. The shortcut is drawn with DT_NOPREFIX so that an ampersand in it is
        // not taken as an access key mark.
        paint::text(dc, menuLabel(it.text), textBox, DT_LEFT | DT_VCENTER | DT_SINGLELINE, color);
        paint::text(dc, menuShortcut(it.text), textBox, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                    color);
        if (it.sub) {
            // A small arrow pointing right.
            const uint32_t c = GetSysColor(color);
            const LONG cx = r.right - arrowColumn / 2, cy = (r.top + r.bottom) / 2;
            const LONG n = px(level, 4);
            // Draws one-pixel columns that shrink by a pixel at top and bottom. With n = 4 their
            // heights are 7, 5, 3 and 1, which makes the triangle.
            for (LONG k = 0; k < n; ++k)
                paint::fillRgb(dc, RECT{cx - n / 2 + k, cy - n + 1 + k, cx - n / 2 + 1 + k, cy + n - k}, c);
        }
    }
}

LRESULT menuPopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Tracking* t = t_tracking;
    size_t depth = 0;
    // Messages sent while CreateWindowEx is still running land here too, because the level gets
    // its popup handle only after that call returns.
    if (!t || !levelOf(*t, hwnd, &depth))
        return DefWindowProc(hwnd, message, wParam, lParam);
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_PAINT: {
        const Level& level = t->levels[depth];
        paintWindow(hwnd, level.font, [&level](draw::GdiDc& dc, const RECT& r) { paintLevel(level, dc, r); });
        return 0;
    }
    case WM_ERASEBKGND:
        // Claims the background as erased: paintLevel() fills the whole client area, and a
        // separate erase would flicker.
        return 1;
    case WM_MOUSEMOVE: {
        t->armed = true;
        const int index = itemAt(t->levels[depth], p);
        if (index < 0) {
            // Off the items: the hot item stays only while its submenu is open.
            if (t->levels.size() == depth + 1)
                setHot(*t, depth, -1);
            return 0;
        }
        setHot(*t, depth, index);
        const MenuItem& it = t->levels[depth].data.items[static_cast<size_t>(index)];
        // Hovering opens a submenu at once but lights nothing in it; moving to an item without one
        // closes the deeper popups.
        if (it.sub && !it.disabled())
            openSubmenu(*t, depth, index, false);
        else
            closeFrom(*t, depth + 1);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        t->armed = true;
        const int index = itemAt(t->levels[depth], p);
        // A press opens a submenu, but a choice waits for the release, so the button can be held
        // and dragged to an item.
        if (index >= 0 && t->levels[depth].data.items[static_cast<size_t>(index)].sub)
            openSubmenu(*t, depth, index, false);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        // The right button chooses only if the caller asked for it with TPM_RIGHTBUTTON.
        if (message == WM_RBUTTONUP && !(t->flags & TPM_RIGHTBUTTON))
            return 0;
        if (!t->armed)
            return 0; // the release of the press that opened the menu
        const int index = itemAt(t->levels[depth], p);
        // Releasing over an item with a submenu leaves that submenu open.
        if (index >= 0 && !t->levels[depth].data.items[static_cast<size_t>(index)].sub)
            activate(*t, depth, index);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace afx_detail

using namespace afx_detail;

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

namespace afx_detail {

UINT trackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner, BarLink* bar, int flipY) {
    // Returns 0 here just as for a menu closed without a choice; TrackPopupMenuEx() makes the same
    // test first to tell the two apart.
    if (!IsMenu(menu) || !IsWindow(owner) || t_tracking)
        return 0;
    Tracking t;
    t.owner = owner;
    t.flags = flags;
    t.bar = bar;
    Tracking* outer = t_tracking;
    t_tracking = &t;
    // Clears the thread's pointer on every way out. It is declared after `t` and so destroyed
    // before it, which means t_tracking never points at a dead session.
    struct Restore {
        Tracking*& slot;
        Tracking* value;
        ~Restore() { slot = value; }
    } restore{t_tracking, outer};

    // Sent only for a menu without a bar, and paired with WM_EXITMENULOOP both after the loop and
    // when the popup cannot be created.
    if (!bar)
        SendMessage(owner, WM_ENTERMENULOOP, 1, 0);
    Level root;
    root.menu = menu;
    setDpi(root, dpiAt(POINT{x, y}));
    // The position sent to the owner is the bar item's index, or 0 for a free popup.
    prepare(t, root, bar ? static_cast<UINT>(bar->item) : 0);
    const SIZE client = layout(root);
    const SIZE outerSize{client.cx + 2, client.cy + 2};
    // Left and top alignment are the flags' zero values, so the point is the top-left corner by
    // default. For a popup 200 wide at x = 500, centring gives 400 and right alignment 300.
    int px = x, py = y;
    if (flags & TPM_CENTERALIGN)
        px -= outerSize.cx / 2;
    else if (flags & TPM_RIGHTALIGN)
        px -= outerSize.cx;
    if (flags & TPM_VCENTERALIGN)
        py -= outerSize.cy / 2;
    else if (flags & TPM_BOTTOMALIGN)
        py -= outerSize.cy;
    const POINT at = fit(workArea(owner), outerSize, px, py, x - outerSize.cx, flipY - outerSize.cy);
    t.levels.push_back(std::move(root));
    if (!createPopup(t, t.levels.front(), at.x, at.y, client)) {
        if (!bar)
            SendMessage(owner, WM_EXITMENULOOP, 1, 0);
        return 0;
    }
    if (bar && bar->selectFirst)
        t.levels.front().hot = firstSelectable(t.levels.front(), false);
    HWND popup = t.levels.front().popup;
    // Sees messages before they are dispatched; true means the message is used up, false leaves it
    // to the loop.
    const UINT_PTR command = RunTrackPopupLoop(popup, nullptr, [&t](MSG& msg) {
        // The owner can be destroyed by code that runs during the loop; the menu then ends without
        // a choice.
        if (!IsWindow(t.owner)) {
            EndTrackPopupLoop(t.levels.front().popup, 0);
            return true;
        }
        if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST)
            return handleKey(t, msg);
        // The coordinates are relative to the bar's own window, so they are used only when the
        // message was meant for that window.
        if (t.bar && msg.message == WM_MOUSEMOVE && msg.hwnd == t.bar->bar) {
            // The pointer over another item of the bar moves the open popup there.
            const int item =
                menuBarItemAt(t.bar->bar, POINT{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)});
            if (item >= 0 && item != t.bar->item) {
                t.bar->next = item;
                EndTrackPopupLoop(t.levels.front().popup, 0);
            }
            return true;
        }
        return false;
    });
    // Takes the popups down while the session is still registered, and before the owner hears that
    // the menu loop is over.
    closeFrom(t, 0);
    if (!bar && IsWindow(owner))
        SendMessage(owner, WM_EXITMENULOOP, 1, 0);
    return static_cast<UINT>(command);
}

} // namespace afx_detail

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void*) {
    if (!IsMenu(menu) || !IsWindow(owner) || t_tracking)
        return 0;
    const UINT chosen = trackPopupMenu(menu, flags, x, y, owner, nullptr, y);
    // With TPM_RETURNCMD the id itself is returned, 0 meaning no choice, and no command is posted.
    // Otherwise 1 says the menu was shown, even if nothing was chosen.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    if (chosen && IsWindow(owner))
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return 1;
}

BOOL EndMenu() {
    // Reaches just the calling thread's session, and returns 0 when there is none.
    if (!t_tracking || t_tracking->levels.empty())
        return 0;
    return EndTrackPopupLoop(t_tracking->levels.front().popup, 0);
}
