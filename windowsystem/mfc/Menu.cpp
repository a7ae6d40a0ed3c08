// Menus as data: creation, items, states, info, the window menu bars and CMenu.
#include <mutex>
#include <unordered_map>

#include "windowsystem/mfc/afx_pvt.h"
#include "windowsystem/mfc/menu_pvt.h"

using namespace afx_detail;

namespace {

// Keeps every menu as a record in one process-wide table, keyed by the number that callers hold as
// an HMENU. The free functions share one pattern: lock the table, resolve the handle and then the
// item, and read or change the record in place. The mutex is not recursive, so the helpers that
// expect it held take no lock, and code that calls back into a locking function must release it
// first. A second map ties windows to their bar menus, and SetMenu passes changes there on to the
// drawn strip. CMenu wraps one handle and forwards to the free functions.
struct MenuTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, MenuData> menus;
    // Counts up and is not reset, so a destroyed menu's handle is not handed out again and a stale
    // handle simply finds nothing.
    uintptr_t next = 0x5A0000;
    // An entry goes when SetMenu clears it, when its menu is destroyed, or when GetMenu finds the
    // window gone.
    std::unordered_map<HWND, HMENU> bars;
};
MenuTable& table() {
    // Allocated once and not freed, so a CMenu with static storage can still destroy its menu
    // during program exit.
    static MenuTable* t = new MenuTable;
    return *t;
}

// Call with the lock held. The pointer survives inserts of other menus, since unordered_map keeps
// its elements in place, but not the erasure of this one. A null handle gives null because no
// record has key 0.
MenuData* findLocked(HMENU menu) {
    auto it = table().menus.find(reinterpret_cast<uintptr_t>(menu));
    return it == table().menus.end() ? nullptr : &it->second;
}

/// Where an item is: its menu and index. MF_BYCOMMAND searches submenus too.
struct ItemRef {
    MenuData* menu = nullptr;
    size_t index = 0;
    // The pointer leads into the items vector, so an insert or erase in that menu ends its
    // validity.
    MenuItem* item() const { return menu ? &menu->items[index] : nullptr; }
};
// By position only the given menu is looked at. By command the search goes depth first in item
// order, so with duplicate ids the first one met wins, even if it sits in a submenu ahead of a
// top-level item.
ItemRef findItemLocked(HMENU menu, UINT position, bool byPosition, int depth = 0) {
    MenuData* m = findLocked(menu);
    // The depth limit ends the recursion when a menu contains itself, directly or through a
    // submenu.
    if (!m || depth > 32)
        return {};
    if (byPosition) {
        if (position < m->items.size())
            return ItemRef{m, position};
        return {};
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        // Popups and separators cannot be found by id, only by position.
        if (!it.sub && !it.separator() && it.id == position)
            return ItemRef{m, i};
        if (it.sub) {
            ItemRef inner = findItemLocked(it.sub, position, false, depth + 1);
            if (inner.menu)
                return inner;
        }
    }
    return {};
}

// MF_SEPARATOR wins over MF_POPUP: a separator keeps neither the id, the popup nor the text.
MenuItem itemFromFlags(UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    MenuItem item;
    if (flags & MF_SEPARATOR) {
        item.type = MFT_SEPARATOR;
    } else if (flags & MF_POPUP) {
        item.sub = reinterpret_cast<HMENU>(idOrPopup);
        item.id = static_cast<UINT>(-1);
    } else {
        item.id = static_cast<UINT>(idOrPopup);
    }
    if (!(flags & MF_SEPARATOR) && text)
        item.text = text;
    // Only state bits are stored. Position and popup flags are dropped here, and GetMenuState
    // derives MF_POPUP and MF_SEPARATOR again from the item itself.
    item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    return item;
}

void destroyLocked(HMENU menu, int depth) {
    auto it = table().menus.find(reinterpret_cast<uintptr_t>(menu));
    if (it == table().menus.end() || depth > 32)
        return;
    // The submenu handles are copied out first because erasing the record destroys the items that
    // hold them.
    std::vector<HMENU> subs;
    for (const MenuItem& i : it->second.items)
        if (i.sub)
            subs.push_back(i.sub);
    // Erasing before the recursion means a menu that contains itself is no longer found on the
    // second visit, which ends the loop.
    table().menus.erase(it);
    for (HMENU s : subs)
        destroyLocked(s, depth + 1);
}

HMENU createMenu(bool bar) {
    std::lock_guard<std::mutex> g(table().lock);
    const uintptr_t id = table().next++;
    table().menus[id].bar = bar;
    return reinterpret_cast<HMENU>(id);
}

/// Takes the fields of an item record that its mask names.
void applyInfo(MenuItem& it, const MENUITEMINFO& info) {
    // MIIM_TYPE covers both the type and the text, so it appears here and again in the text test
    // below.
    if (info.fMask & (MIIM_FTYPE | MIIM_TYPE))
        it.type = info.fType;
    if (info.fMask & MIIM_STATE)
        it.state = info.fState;
    if (info.fMask & MIIM_ID)
        it.id = info.wID;
    if (info.fMask & MIIM_SUBMENU)
        it.sub = info.hSubMenu;
    if (info.fMask & MIIM_DATA)
        it.data = info.dwItemData;
    // Naming the text in the mask with a null pointer clears it.
    if (info.fMask & (MIIM_STRING | MIIM_TYPE))
        it.text = info.dwTypeData ? info.dwTypeData : u"";
}

// One wrapper per handle and thread. Pointers from CMenu::FromHandle stay valid until
// freeTemporaryMenus runs on that thread or the thread ends.
thread_local std::unordered_map<HMENU, std::unique_ptr<CMenu>> t_menuTemporaries;

} // namespace

namespace afx_detail {

// Copies the record under the lock so that the caller can measure and draw without holding it.
// Submenus come along as handles only, not as contents. With a null `out` this is just an
// existence test.
bool menuSnapshot(HMENU menu, MenuData* out) {
    std::lock_guard<std::mutex> g(table().lock);
    const MenuData* m = findLocked(menu);
    if (!m)
        return false;
    if (out)
        *out = *m;
    return true;
}

// The text before the first tab: "&Open\tCtrl+O" gives "&Open", and menuShortcut gives "Ctrl+O".
// Without a tab the whole text is the label and the shortcut is empty.
std::u16string menuLabel(const std::u16string& text) {
    const size_t tab = text.find(u'\t');
    return tab == std::u16string::npos ? text : text.substr(0, tab);
}

std::u16string menuShortcut(const std::u16string& text) {
    const size_t tab = text.find(u'\t');
    return tab == std::u16string::npos ? std::u16string() : text.substr(tab + 1);
}

// Returns the character after the first single '&', with A to Z lowered, or 0 when there is none.
// In "Save && E&xit" the doubled '&' is skipped as a pair and the result is 'x'. A lone '&' at the
// end is ignored, as nothing follows it.
char16_t menuAccessKey(const std::u16string& label) {
    for (size_t i = 0; i + 1 < label.size(); ++i) {
        if (label[i] != u'&')
            continue;
        if (label[i + 1] == u'&') {
            ++i;
            continue;
        }
        char16_t c = label[i + 1];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        return c;
    }
    return 0;
}

CMenu* menuFromHandle(HMENU h) {
    return CMenu::FromHandle(h);
}

void freeTemporaryMenus() {
    // Only the wrappers go; their destructor leaves the menus alone because they are marked
    // temporary.
    t_menuTemporaries.clear();
}

} // namespace afx_detail

HMENU CreateMenu() {
    return createMenu(true);
}

HMENU CreatePopupMenu() {
    return createMenu(false);
}

BOOL DestroyMenu(HMENU menu) {
    std::lock_guard<std::mutex> g(table().lock);
    if (!findLocked(menu))
        return 0;
    // Takes the submenus down with the menu.
    destroyLocked(menu, 0);
    // Any window still showing this menu loses its entry, so GetMenu cannot return a dead handle.
    // Erasing yields the next iterator, hence no increment in the loop header.
    for (auto it = table().bars.begin(); it != table().bars.end();)
        it = it->second == menu ? table().bars.erase(it) : std::next(it);
    return 1;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard<std::mutex> g(table().lock);
    return findLocked(menu) ? 1 : 0;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    // The largest UINT as position is clamped to the item count in InsertMenu: with 3 items the
    // new one lands at index 3, the end.
    return InsertMenu(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, idOrPopup, text);
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    std::lock_guard<std::mutex> g(table().lock);
    MenuData* m = findLocked(menu);
    if (!m)
        return 0;
    // A popup must exist before it can be inserted, so build the submenu first.
    if ((flags & MF_POPUP) && !findLocked(reinterpret_cast<HMENU>(idOrPopup)))
        return 0;
    MenuItem item = itemFromFlags(flags, idOrPopup, text);
    if (flags & MF_BYPOSITION) {
        const size_t at = std::min<size_t>(position, m->items.size());
        m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), std::move(item));
        return 1;
    }
    // By command the new item goes in front of the one found, in the menu that holds it, which may
    // be a submenu of `menu`.
    ItemRef ref = findItemLocked(menu, position, false);
    if (!ref.menu)
        return 0;
    ref.menu->items.insert(ref.menu->items.begin() + static_cast<ptrdiff_t>(ref.index), std::move(item));
    return 1;
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    std::lock_guard<std::mutex> g(table().lock);
    // The item is replaced whole, so its earlier state, text and item data are lost;
    // SetMenuItemInfo changes single fields. A popup the old item opened stays alive under its own
    // handle.
    ItemRef ref = findItemLocked(menu, position, (flags & MF_BYPOSITION) != 0);
    if (!ref.menu)
        return 0;
    if ((flags & MF_POPUP) && !findLocked(reinterpret_cast<HMENU>(idOrPopup)))
        return 0;
    *ref.item() = itemFromFlags(flags, idOrPopup, text);
    return 1;
}

namespace {
BOOL removeItem(HMENU menu, UINT position, UINT flags, bool destroySub) {
    std::lock_guard<std::mutex> g(table().lock);
    ItemRef ref = findItemLocked(menu, position, (flags & MF_BYPOSITION) != 0);
    if (!ref.menu)
        return 0;
    // Read before the erase, after which the reference would point at the following item or past
    // the end.
    HMENU sub = ref.item()->sub;
    ref.menu->items.erase(ref.menu->items.begin() + static_cast<ptrdiff_t>(ref.index));
    // This is the whole difference between DeleteMenu and RemoveMenu: the latter leaves the popup
    // alive for reuse, and the caller has to keep its handle.
    if (sub && destroySub)
        destroyLocked(sub, 0);
    return 1;
}
} // namespace

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    return removeItem(menu, position, flags, true);
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    return removeItem(menu, position, flags, false);
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard<std::mutex> g(table().lock);
    const MenuData* m = findLocked(menu);
    // An unknown menu gives -1, which keeps it apart from an empty one with 0.
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard<std::mutex> g(table().lock);
    const MenuData* m = findLocked(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size())
        return static_cast<UINT>(-1);
    const MenuItem& it = m->items[static_cast<size_t>(position)];
    // Popups report the same -1 as a bad position, so use GetSubMenu to tell the two apart.
    if (it.sub)
        return static_cast<UINT>(-1);
    return it.separator() ? 0 : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard<std::mutex> g(table().lock);
    const MenuData* m = findLocked(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size())
        return nullptr;
    return m->items[static_cast<size_t>(position)].sub;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> g(table().lock);
    ItemRef ref = findItemLocked(menu, item, (flags & MF_BYPOSITION) != 0);
    if (!ref.menu)
        return static_cast<DWORD>(-1);
    // The result is the earlier check state, MF_CHECKED or 0; -1 is kept for an item not found.
    const DWORD old = ref.item()->state & MF_CHECKED;
    ref.item()->state = (ref.item()->state & ~MF_CHECKED) | (flags & MF_CHECKED);
    // A plain check replaces the radio mark that CheckMenuRadioItem may have set.
    ref.item()->type &= ~MFT_RADIOCHECK;
    return old;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    std::lock_guard<std::mutex> g(table().lock);
    const bool byPosition = (flags & MF_BYPOSITION) != 0;
    bool found = false;
    if (byPosition) {
        MenuData* m = findLocked(menu);
        if (!m)
            return 0;
        // Positions past the end are ignored, so `last` may exceed the item count.
        for (UINT i = first; i <= last && i < m->items.size(); ++i) {
            MenuItem& it = m->items[i];
            const bool on = i == check;
            it.state = (it.state & ~MF_CHECKED) | (on ? MF_CHECKED : 0);
            it.type = on ? (it.type | MFT_RADIOCHECK) : (it.type & ~MFT_RADIOCHECK);
            // The call succeeds only if `check` itself was met within the range; the other items
            // are cleared either way.
            found = found || on;
        }
        return found ? 1 : 0;
    }
    for (UINT id = first; id <= last; ++id) {
        ItemRef ref = findItemLocked(menu, id, false);
        // Gaps in the id range are passed over: for 100 to 103 without an item 102, the other
        // three are still updated.
        if (!ref.menu)
            continue;
        const bool on = id == check;
        ref.item()->state = (ref.item()->state & ~MF_CHECKED) | (on ? MF_CHECKED : 0);
        ref.item()->type = on ? (ref.item()->type | MFT_RADIOCHECK) : (ref.item()->type & ~MFT_RADIOCHECK);
        found = found || on;
        if (id == last)
            break;
    }
    return found ? 1 : 0;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> g(table().lock);
    ItemRef ref = findItemLocked(menu, item, (flags & MF_BYPOSITION) != 0);
    if (!ref.menu)
        return -1;
    // Returns the earlier bits, so 0 means the item was enabled. Flags with neither MF_GRAYED nor
    // MF_DISABLED enable it.
    const UINT old = ref.item()->state & (MF_GRAYED | MF_DISABLED);
    ref.item()->state =
        (ref.item()->state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(old);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> g(table().lock);
    ItemRef ref = findItemLocked(menu, item, (flags & MF_BYPOSITION) != 0);
    if (!ref.menu)
        return static_cast<UINT>(-1);
    const MenuItem& it = *ref.item();
    UINT state = it.state | (it.separator() ? MF_SEPARATOR : 0);
    if (it.sub) {
        const MenuData* sub = findLocked(it.sub);
        // A popup carries its item count in the second byte: 3 items add 0x300. The cap at 255
        // keeps a longer menu from spilling into higher bits.
        state |= MF_POPUP | (static_cast<UINT>(sub ? std::min<size_t>(sub->items.size(), 255) : 0) << 8);
    }
    return state;
}

int GetMenuString(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags) {
    std::lock_guard<std::mutex> g(table().lock);
    ItemRef ref = findItemLocked(menu, item, (flags & MF_BYPOSITION) != 0);
    if (!ref.menu)
        return 0;
    const std::u16string& t = ref.item()->text;
    // Without a buffer the result is the full length, not counting the terminator.
    // CMenu::GetMenuString sizes its buffer this way.
    if (!buffer || maxCount <= 0)
        return static_cast<int>(t.size());
    // One place is kept for the terminator: "Options" with maxCount 5 copies "Opti" and returns 4.
    const size_t n = std::min<size_t>(t.size(), static_cast<size_t>(maxCount - 1));
    std::copy(t.begin(), t.begin() + static_cast<ptrdiff_t>(n), buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}

BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO* info) {
    if (!info)
        return 0;
    std::lock_guard<std::mutex> g(table().lock);
    ItemRef ref = findItemLocked(menu, item, byPosition != 0);
    if (!ref.menu)
        return 0;
    const MenuItem& it = *ref.item();
    // The mask selects what is filled in; the other fields of the caller's record stay untouched.
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE))
        info->fType = it.type;
    if (info->fMask & MIIM_STATE)
        info->fState = it.state;
    if (info->fMask & MIIM_ID)
        info->wID = it.id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = it.sub;
    if (info->fMask & MIIM_DATA)
        info->dwItemData = it.data;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        // Testing cch for more than 0 keeps the subtraction below from wrapping around.
        if (info->dwTypeData && info->cch > 0) {
            const size_t n = std::min<size_t>(it.text.size(), info->cch - 1);
            std::copy(it.text.begin(), it.text.begin() + static_cast<ptrdiff_t>(n), info->dwTypeData);
            info->dwTypeData[n] = 0;
        }
        // This is the full length even when the copy was cut: "Options" with cch 5 stores "Opti"
        // and sets cch to 7. A null dwTypeData therefore asks for the length alone.
        info->cch = static_cast<UINT>(it.text.size());
    }
    return 1;
}

BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info) {
    if (!info)
        return 0;
    std::lock_guard<std::mutex> g(table().lock);
    ItemRef ref = findItemLocked(menu, item, byPosition != 0);
    if (!ref.menu)
        return 0;
    applyInfo(*ref.item(), *info);
    return 1;
}

BOOL InsertMenuItem(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info) {
    if (!info)
        return 0;
    MenuItem it;
    // Fields the mask does not name keep the defaults of a new MenuItem.
    applyInfo(it, *info);
    std::lock_guard<std::mutex> g(table().lock);
    MenuData* m = findLocked(menu);
    if (!m || (it.sub && !findLocked(it.sub)))
        return 0;
    if (byPosition) {
        const size_t at = std::min<size_t>(item, m->items.size());
        m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), std::move(it));
        return 1;
    }
    ItemRef ref = findItemLocked(menu, item, false);
    if (!ref.menu)
        return 0;
    ref.menu->items.insert(ref.menu->items.begin() + static_cast<ptrdiff_t>(ref.index), std::move(it));
    return 1;
}

BOOL SetMenuInfo(HMENU menu, const MENUINFO* info) {
    if (!info)
        return 0;
    // Submenus are gathered under the lock and handled after it is released, because the recursive
    // call takes the same lock.
    std::vector<HMENU> subs;
    {
        std::lock_guard<std::mutex> g(table().lock);
        MenuData* m = findLocked(menu);
        if (!m)
            return 0;
        if (info->fMask & MIM_STYLE)
            m->style = info->dwStyle;
        if (info->fMask & MIM_MENUDATA)
            m->menuData = info->dwMenuData;
        if (info->fMask & MIM_APPLYTOSUBMENUS)
            for (const MenuItem& it : m->items)
                if (it.sub)
                    subs.push_back(it.sub);
    }
    // The same record is passed down with its mask, so MIM_APPLYTOSUBMENUS reaches nested submenus
    // too.
    for (HMENU s : subs)
        SetMenuInfo(s, info);
    return 1;
}

BOOL GetMenuInfo(HMENU menu, MENUINFO* info) {
    if (!info)
        return 0;
    std::lock_guard<std::mutex> g(table().lock);
    const MenuData* m = findLocked(menu);
    if (!m)
        return 0;
    if (info->fMask & MIM_STYLE)
        info->dwStyle = m->style;
    if (info->fMask & MIM_MENUDATA)
        info->dwMenuData = m->menuData;
    return 1;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    if (!IsWindow(hwnd) || (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD))
        return 0;
    {
        // The lock ends with this block because attachMenuBar and DrawMenuBar both reach GetMenu,
        // which locks again and would deadlock.
        std::lock_guard<std::mutex> g(table().lock);
        if (menu && !findLocked(menu))
            return 0;
        if (menu)
            table().bars[hwnd] = menu;
        else
            table().bars.erase(hwnd);
    }
    // Has to follow the table update: fitMenuBar asks GetMenu for the window's menu and does
    // nothing when there is none. A replaced menu is not destroyed here and still belongs to the
    // caller.
    attachMenuBar(hwnd, menu != nullptr);
    return DrawMenuBar(hwnd);
}

HMENU GetMenu(HWND hwnd) {
    std::lock_guard<std::mutex> g(table().lock);
    auto it = table().bars.find(hwnd);
    // An entry whose window is gone is dropped at the first query for it.
    if (it != table().bars.end() && !IsWindow(hwnd)) {
        table().bars.erase(it);
        return nullptr;
    }
    return it == table().bars.end() ? nullptr : it->second;
}

BOOL DrawMenuBar(HWND hwnd) {
    if (!IsWindow(hwnd))
        return 0;
    // Refits the strip to the window's width and invalidates it. A window without a bar is left as
    // it is, and the call still returns 1.
    fitMenuBar(hwnd);
    return 1;
}

// ---- CMenu ----

CMenu::~CMenu() {
    // A wrapper that owns its handle destroys the menu and its submenus. Call Detach first when
    // the menu must outlive it, for example after it was appended as a popup to another menu.
    if (m_hMenu && !_temporary)
        ::DestroyMenu(m_hMenu);
}

// Repeated calls on one thread return the same wrapper until the temporaries are freed. The handle
// is not checked against the table, and a CMenu already attached to it is not looked for.
CMenu* CMenu::FromHandle(HMENU menu) {
    if (!menu)
        return nullptr;
    auto& slot = t_menuTemporaries[menu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = menu;
        // Without this mark, freeing the temporaries would destroy menus that others own.
        slot->_temporary = true;
    }
    return slot.get();
}

BOOL CMenu::Attach(HMENU menu) {
    // A wrapper that already holds a menu refuses another, so the first handle cannot be
    // overwritten and lost.
    if (m_hMenu || !menu)
        return 0;
    m_hMenu = menu;
    return 1;
}

// Ownership passes to the caller, as the destructor then finds no handle to destroy.
HMENU CMenu::Detach() {
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    return h;
}

BOOL CMenu::CreateMenu() {
    return Attach(::CreateMenu());
}
BOOL CMenu::CreatePopupMenu() {
    return Attach(::CreatePopupMenu());
}
BOOL CMenu::DestroyMenu() {
    // Detached first so that the destructor does not destroy the menu a second time. This works on
    // a temporary wrapper too and destroys the real menu.
    HMENU h = Detach();
    return h ? ::DestroyMenu(h) : 0;
}
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    return ::AppendMenu(m_hMenu, flags, idOrPopup, text);
}
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    return ::InsertMenu(m_hMenu, position, flags, idOrPopup, text);
}
BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    return ::ModifyMenu(m_hMenu, position, flags, idOrPopup, text);
}
BOOL CMenu::DeleteMenu(UINT position, UINT flags) {
    return ::DeleteMenu(m_hMenu, position, flags);
}
BOOL CMenu::RemoveMenu(UINT position, UINT flags) {
    return ::RemoveMenu(m_hMenu, position, flags);
}
int CMenu::GetMenuItemCount() const {
    return ::GetMenuItemCount(m_hMenu);
}
UINT CMenu::GetMenuItemID(int position) const {
    return ::GetMenuItemID(m_hMenu, position);
}
CMenu* CMenu::GetSubMenu(int position) const {
    // The result is a temporary wrapper owned by the thread's map, so it must not be deleted or
    // kept. It is null if the position holds no popup.
    return FromHandle(::GetSubMenu(m_hMenu, position));
}
UINT CMenu::CheckMenuItem(UINT item, UINT flags) {
    return ::CheckMenuItem(m_hMenu, item, flags);
}
BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags) {
    return ::CheckMenuRadioItem(m_hMenu, first, last, check, flags);
}
UINT CMenu::EnableMenuItem(UINT item, UINT flags) {
    // An item not found arrives here as -1 and leaves as the largest UINT.
    return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, flags));
}
UINT CMenu::GetMenuState(UINT item, UINT flags) const {
    return ::GetMenuState(m_hMenu, item, flags);
}
int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
    // The first call only asks for the length. It is 0 for a missing item as well as for an empty
    // text, and either way `text` ends up empty.
    const int n = ::GetMenuString(m_hMenu, item, nullptr, 0, flags);
    // The extra unit takes the terminator and is cut off again after the copy.
    std::u16string buffer(static_cast<size_t>(n) + 1, u'\0');
    ::GetMenuString(m_hMenu, item, buffer.data(), n + 1, flags);
    buffer.resize(static_cast<size_t>(n));
    text = CString(buffer);
    return n;
}
BOOL CMenu::GetMenuItemInfo(UINT item, MENUITEMINFO* info, BOOL byPosition) {
    // The free function takes byPosition before the record, while this method takes it last;
    // SetMenuItemInfo swaps them the same way.
    return ::GetMenuItemInfo(m_hMenu, item, byPosition, info);
}
BOOL CMenu::SetMenuItemInfo(UINT item, const MENUITEMINFO* info, BOOL byPosition) {
    return ::SetMenuItemInfo(m_hMenu, item, byPosition, info);
}
BOOL CMenu::SetMenuInfo(const MENUINFO* info) {
    return ::SetMenuInfo(m_hMenu, info);
}
BOOL CMenu::GetMenuInfo(MENUINFO* info) const {
    return ::GetMenuInfo(m_hMenu, info);
}
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, AfxGetSafeHwnd(owner), rect);
}
