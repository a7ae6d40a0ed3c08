// The report list view: columns with a header row, rows with a text per column, item data,
// selection with the mouse (Ctrl and Shift) and the keyboard, the selection mark, scrolling.
// As the system list does, it reports program changes too: LVN_INSERTITEM, LVN_DELETEITEM,
// LVN_DELETEALLITEMS, LVN_ITEMCHANGING (the parent may refuse) and LVN_ITEMCHANGED; and the
// user's LVN_KEYDOWN, LVN_COLUMNCLICK, NM_CLICK, NM_DBLCLK, NM_RCLICK, LVN_ITEMACTIVATE,
// NM_RETURN, NM_SETFOCUS and NM_KILLFOCUS.
#include <algorithm>

#include "platform/text/NlsText.h"
#include "windowsystem/mfc/controls_pvt.h"

namespace afx_detail {

namespace {

// Private to the two window bodies below: HeaderBody::proc sends it after finding the column, and
// ListViewBody::proc turns it into LVN_COLUMNCLICK. It must stay distinct from every message the
// list handles itself.
constexpr UINT kHeaderClick = WM_USER + 0x300; // header to list: column wParam was clicked
// Used on both sides when a column is sized to its text. paint() insets text by 4 on each side, so
// a 40 pixel text gets a 52 pixel column with 44 pixels to draw in, which leaves the ellipsis out.
constexpr int kCellPadding = 6;

int rowHeightOf(HFONT font) {
    return lineHeight(font) + 4;
}

// Messages enter through proc(), which unpacks them and calls the helpers below. State changes go
// through setState(), so that the parent is asked and told. Each notify() runs parent code before
// it returns, and that code may insert or delete rows or destroy the window. So indexes are
// checked again after a notice, and a saved HWND is tested before members are used. The geometry
// helpers rowRect(), hit() and perPage() share headerHeight(), rowHeight() and `top`, and have to
// agree for clicks to land on the painted row.
class ListViewBody : public ControlBody {
public:
    using ControlBody::ControlBody;

    struct Column {
        std::u16string text;
        int width = 50;
        int fmt = LVCFMT_LEFT;
        // Index into Row::texts, separate from the column's own position. Deleting or inserting a
        // column therefore leaves the texts of the other columns in place.
        int subItem = 0;
    };
    struct Row {
        // Indexed by sub-item and grown on demand by setText(), so it may be shorter than the
        // number of columns. insertItem() makes at least one entry, which its sorting loop relies
        // on when it reads texts[0].
        std::vector<std::u16string> texts;
        LPARAM data = 0;
        UINT state = 0;
    };

    bool single() const { return (style() & LVS_SINGLESEL) != 0; }
    // Signed, so that it compares properly with -1 and with indexes that go below zero.
    int count() const { return static_cast<int>(rows.size()); }
    bool valid(int i) const { return i >= 0 && i < count(); }
    // Zero without a header window, which lets the rows start at the top edge. The 8 pixels have
    // to match the height used in WM_CREATE.
    int headerHeight() const { return header ? lineHeight(uiFont()) + 8 : 0; }
    int rowHeight() const { return rowHeightOf(uiFont()); }
    // Counts only rows that fit completely: a client height of 200 with a 24 pixel header and 20
    // pixel rows gives 176 / 20 = 8. The minimum of 1 keeps scrolling and paging defined in a
    // window too small for one row.
    int perPage() const {
        const RECT r = clientRect();
        return std::max(1, static_cast<int>(r.bottom - r.top - headerHeight()) / rowHeight());
    }

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_CREATE:
            if (!(style() & LVS_NOCOLUMNHEADER)) {
                const RECT r = clientRect();
                // The height is spelled out here because `header` is still null, and
                // headerHeight() would return 0.
                header = CreateWindowEx(0, WC_HEADER, u"", WS_CHILD | WS_VISIBLE, 0, 0, r.right,
                                        lineHeight(uiFont()) + 8, hwnd, 0, nullptr);
            }
            return 0;
        case WM_SIZE:
            if (header)
                MoveWindow(header, 0, 0, LOWORD(lParam), headerHeight(), 1);
            // A taller window shows more rows, so the old `top` could leave blank space under the
            // last one.
            clampTop();
            return 0;
        case WM_SETFONT:
            font = reinterpret_cast<HFONT>(wParam);
            // The header's height is derived from the font, so the header must be resized along
            // with it or the rows would start at the wrong place.
            if (header) {
                const RECT r = clientRect();
                MoveWindow(header, 0, 0, r.right, headerHeight(), 1);
            }
            invalidate();
            return 0;
        case WM_GETDLGCODE:
            // Asks the dialog code to leave the arrow keys and characters to the list; otherwise
            // the arrows would move between controls.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case LVM_GETHEADER:
            return reinterpret_cast<LRESULT>(header);
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            const DWORD old = extended;
            // A zero mask means all bits. With old style 0x21, mask 0x20 and value 0 the result is
            // 0x01; with mask 0 it would be 0.
            const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
            extended = (extended & ~mask) | (static_cast<DWORD>(lParam) & mask);
            invalidate();
            return static_cast<LRESULT>(old);
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return static_cast<LRESULT>(extended);
        case LVM_INSERTCOLUMN:
            return insertColumn(static_cast<int>(wParam), reinterpret_cast<const LVCOLUMN*>(lParam));
        case LVM_DELETECOLUMN:
            // A negative index turns into a huge unsigned value, so this one comparison rejects it
            // as well.
            if (static_cast<size_t>(wParam) >= columns.size())
                return 0;
            columns.erase(columns.begin() + static_cast<ptrdiff_t>(wParam));
            invalidateAll();
            return 1;
        case LVM_SETCOLUMN:
        case LVM_GETCOLUMN:
            return columnInfo(static_cast<int>(wParam), reinterpret_cast<LVCOLUMN*>(lParam),
                              message == LVM_SETCOLUMN);
        case LVM_SETCOLUMNWIDTH:
            // The width travels in the low word and has to be sign-extended: 0xFFFF must arrive as
            // -1 (LVSCW_AUTOSIZE), not as 65535. For the same reason widths are limited to 32767.
            return setColumnWidth(static_cast<int>(wParam),
                                  static_cast<int>(static_cast<int16_t>(LOWORD(lParam))));
        case LVM_GETCOLUMNWIDTH:
            return static_cast<size_t>(wParam) < columns.size() ? columns[static_cast<size_t>(wParam)].width
                                                                : 0;
        case LVM_GETITEMCOUNT:
            return count();
        case LVM_INSERTITEM:
            return insertItem(reinterpret_cast<const LVITEM*>(lParam));
        case LVM_DELETEITEM:
            return deleteItem(static_cast<int>(wParam)) ? 1 : 0;
        case LVM_DELETEALLITEMS:
            deleteAll();
            return 1;
        case LVM_SETITEMTEXT: {
            const LVITEM* item = reinterpret_cast<const LVITEM*>(lParam);
            const int i = static_cast<int>(wParam);
            // A negative sub-item must be stopped here, because setText() converts it to an
            // unsigned size and would try to grow the row to it.
            if (!item || !valid(i) || item->iSubItem < 0)
                return 0;
            setText(i, item->iSubItem, item->pszText);
            return 1;
        }
        case LVM_GETITEMTEXT: {
            LVITEM* item = reinterpret_cast<LVITEM*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!item || !valid(i))
                return 0;
            return copyText(textOf(i, item->iSubItem), item->pszText, item->cchTextMax);
        }
        case LVM_SETITEM:
        case LVM_GETITEM:
            return itemInfo(reinterpret_cast<LVITEM*>(lParam), message == LVM_SETITEM);
        case LVM_SETITEMSTATE: {
            const LVITEM* item = reinterpret_cast<const LVITEM*>(lParam);
            if (!item)
                return 0;
            const intptr_t i = static_cast<intptr_t>(wParam);
            // Index -1 addresses all rows. The answer is then 1 even if the parent refused some of
            // the changes; for a single row a refusal gives 0.
            if (i == -1) {
                for (int k = 0; k < count(); ++k)
                    setState(k, item->state, item->stateMask);
                return 1;
            }
            return valid(static_cast<int>(i)) && setState(static_cast<int>(i), item->state, item->stateMask)
                       ? 1
                       : 0;
        }
        case LVM_GETITEMSTATE:
            return valid(static_cast<int>(wParam))
                       ? static_cast<LRESULT>(rows[static_cast<size_t>(wParam)].state &
                                              static_cast<UINT>(lParam))
                       : 0;
        case LVM_GETNEXTITEM:
            return nextItem(static_cast<int>(static_cast<intptr_t>(wParam)),
                            static_cast<UINT>(LOWORD(lParam)));
        case LVM_GETSELECTEDCOUNT:
            return std::count_if(rows.begin(), rows.end(),
                                 [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; });
        case LVM_GETSELECTIONMARK:
            return mark;
        case LVM_SETSELECTIONMARK: {
            const int old = mark;
            // Stored without a range check, so code that uses the mark as a row tests valid(mark)
            // first.
            mark = static_cast<int>(lParam);
            return old;
        }
        case LVM_ENSUREVISIBLE:
            ensureVisible(static_cast<int>(wParam));
            return 1;
        case LVM_GETTOPINDEX:
            return top;
        case LVM_GETCOUNTPERPAGE:
            return perPage();
        case LVM_GETITEMRECT: {
            RECT* r = reinterpret_cast<RECT*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!r || !valid(i))
                return 0;
            // On input `left` carries the code for the wanted part, so it has to be read before
            // the rectangle is overwritten.
            const int code = r->left;
            *r = rowRect(i);
            if (code == LVIR_LABEL && !columns.empty())
                r->right = r->left + columns.front().width;
            return 1;
        }
        case LVM_HITTEST: {
            LVHITTESTINFO* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
            if (!info)
                return -1;
            info->iItem = hit(info->pt);
            info->flags = info->iItem >= 0 ? LVHT_ONITEMLABEL : LVHT_NOWHERE;
            return info->iItem;
        }
        case LVM_FINDITEM:
            return findItem(static_cast<int>(static_cast<intptr_t>(wParam)),
                            reinterpret_cast<const LVFINDINFO*>(lParam));
        case kHeaderClick: {
            NMLISTVIEW nm;
            // A column click belongs to no row, hence -1; the column goes in iSubItem.
            nm.iItem = -1;
            nm.iSubItem = static_cast<int>(wParam);
            notify(nm.hdr, LVN_COLUMNCLICK);
            return 0;
        }
        case WM_SETFOCUS:
            // The selection colour and the focus rectangle depend on the focus, so both focus
            // messages repaint.
            invalidate();
            notifySimple(NM_SETFOCUS);
            AfxDialogFocusChanged(hwnd, reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_KILLFOCUS:
            invalidate();
            notifySimple(NM_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            mouseDown(message == WM_RBUTTONDOWN, wParam, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            activateNotify(message == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK,
                           POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_LBUTTONDBLCLK: {
            const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // The parent may close the window while it handles NM_DBLCLK. The handle is copied
            // first because `hwnd` is a member, and IsWindow() is tested before hit() touches any
            // other member.
            HWND self = hwnd;
            activateNotify(NM_DBLCLK, p);
            if (IsWindow(self) && hit(p) >= 0)
                activateNotify(LVN_ITEMACTIVATE, p);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            // The high word is signed: positive turns scroll up. Each message moves three rows
            // whatever the size of the delta, and clampTop() corrects an overshoot at either end.
            const int delta = static_cast<int16_t>(HIWORD(wParam));
            top += delta > 0 ? -3 : 3;
            clampTop();
            invalidate();
            return 0;
        }
        case WM_KEYDOWN:
            keyDown(static_cast<int>(wParam));
            return 0;
        case WM_CHAR:
            // Characters end here and do not reach handleDefault(); the keys the list acts on are
            // handled in WM_KEYDOWN.
            return 0;
        default:
            return handleDefault(message, wParam, lParam);
        }
    }

    // ---- columns ----

    LRESULT insertColumn(int at, const LVCOLUMN* c) {
        if (!c)
            return -1;
        Column col;
        if (c->mask & LVCF_TEXT)
            col.text = c->pszText ? c->pszText : u"";
        if (c->mask & LVCF_WIDTH)
            col.width = std::max(0, c->cx);
        if (c->mask & LVCF_FMT)
            col.fmt = c->fmt;
        // Positions outside the range are moved to the nearest end: with three columns, -5 becomes
        // 0 and 99 becomes 3.
        const size_t index = std::min<size_t>(static_cast<size_t>(std::max(at, 0)), columns.size());
        col.subItem = (c->mask & LVCF_SUBITEM) ? c->iSubItem : static_cast<int>(index);
        columns.insert(columns.begin() + static_cast<ptrdiff_t>(index), col);
        invalidateAll();
        return static_cast<LRESULT>(index);
    }

    // Serves both directions: only the fields named in the mask are written, either into the
    // column or into the caller's structure. When reading text, the caller supplies the buffer and
    // its size.
    LRESULT columnInfo(int at, LVCOLUMN* c, bool set) {
        if (!c || at < 0 || static_cast<size_t>(at) >= columns.size())
            return 0;
        Column& col = columns[static_cast<size_t>(at)];
        if (set) {
            if (c->mask & LVCF_TEXT)
                col.text = c->pszText ? c->pszText : u"";
            if (c->mask & LVCF_WIDTH)
                col.width = std::max(0, c->cx);
            if (c->mask & LVCF_FMT)
                col.fmt = c->fmt;
            if (c->mask & LVCF_SUBITEM)
                col.subItem = c->iSubItem;
            invalidateAll();
        } else {
            if (c->mask & LVCF_TEXT)
                copyText(col.text, c->pszText, c->cchTextMax);
            if (c->mask & LVCF_WIDTH)
                c->cx = col.width;
            if (c->mask & LVCF_FMT)
                c->fmt = col.fmt;
            if (c->mask & LVCF_SUBITEM)
                c->iSubItem = col.subItem;
        }
        return 1;
    }

    // Automatic sizing measures every row's text for this column. If the widest text is 80 pixels
    // the width is 80 + 12 = 92; as the last column under the header rule, in a 400 pixel client
    // area with 250 pixels of other columns, it becomes max(92, 150) = 150.
    LRESULT setColumnWidth(int at, int cx) {
        if (at < 0 || static_cast<size_t>(at) >= columns.size())
            return 0;
        Column& col = columns[static_cast<size_t>(at)];
        if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) {
            int width = cx == LVSCW_AUTOSIZE_USEHEADER ? textWidth(col.text, uiFont()) : 0;
            for (int i = 0; i < count(); ++i)
                width = std::max(width, textWidth(textOf(i, col.subItem), uiFont()));
            width += 2 * kCellPadding;
            // The last column with the header rule fills the rest of the list.
            if (cx == LVSCW_AUTOSIZE_USEHEADER && static_cast<size_t>(at) + 1 == columns.size()) {
                int others = 0;
                for (size_t k = 0; k + 1 < columns.size(); ++k)
                    others += columns[k].width;
                width = std::max(width, static_cast<int>(clientRect().right) - others);
            }
            col.width = width;
        } else {
            col.width = std::max(0, cx);
        }
        invalidateAll();
        return 1;
    }

    // ---- rows ----

    std::u16string textOf(int i, int subItem) const {
        const Row& r = rows[static_cast<size_t>(i)];
        return subItem >= 0 && static_cast<size_t>(subItem) < r.texts.size()
                   ? r.texts[static_cast<size_t>(subItem)]
                   : std::u16string();
    }

    // Expects a valid row and a sub-item that is not negative. Entries between the old end and the
    // new sub-item are created empty. The row keeps its place even in a list with a sort style,
    // since sorting happens only on insertion.
    void setText(int i, int subItem, LPCWSTR text) {
        Row& r = rows[static_cast<size_t>(i)];
        if (r.texts.size() <= static_cast<size_t>(subItem))
            r.texts.resize(static_cast<size_t>(subItem) + 1);
        // LPSTR_TEXTCALLBACK is a marker value, not a pointer to text, so it must be recognised
        // before anything is read through it. It is stored as an empty text.
        r.texts[static_cast<size_t>(subItem)] = text && text != LPSTR_TEXTCALLBACK ? text : u"";
        invalidate();
    }

    // Copies what fits and always terminates it when there is a buffer with room. Returns the
    // length without the terminator: "Report" with room for 4 gives "Rep" and 3.
    static LRESULT copyText(const std::u16string& text, LPWSTR out, int room) {
        if (!out || room <= 0)
            return 0;
        const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(room - 1));
        std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(n), out);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }

    // Returns the index the row was given, which can differ from the one asked for, or -1 for a
    // null item or a sub-item other than 0.
    LRESULT insertItem(const LVITEM* item) {
        if (!item || item->iSubItem != 0)
            return -1;
        Row row;
        row.texts.resize(1);
        if (item->mask & LVIF_TEXT)
            row.texts[0] = item->pszText && item->pszText != LPSTR_TEXTCALLBACK ? item->pszText : u"";
        if (item->mask & LVIF_PARAM)
            row.data = item->lParam;
        // Held back instead of being stored in the row, so that setState() can apply it later with
        // its notices and its rules for focus and single selection.
        const UINT initialState = (item->mask & LVIF_STATE) ? (item->state & item->stateMask) : 0;
        int index = std::clamp(item->iItem, 0, count());
        // With a sort style the requested index is ignored. The loop stops at the first row that
        // belongs after the new one, so equal texts keep their order of insertion: a second "b"
        // added to "a", "b", "c" goes to index 2. This needs the existing rows to be in order
        // already.
        if (style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
            const bool down = (style() & LVS_SORTDESCENDING) != 0;
            index = 0;
            while (index < count()) {
                const std::u16string& t = rows[static_cast<size_t>(index)].texts[0];
                const int c = nlstext::nlsCompare(u"", row.texts[0].data(), row.texts[0].size(), t.data(),
                                                  t.size(), nlstext::nlsCompareIgnoreCase);
                if (down ? c > 0 : c < 0)
                    break;
                ++index;
            }
        }
        rows.insert(rows.begin() + index, std::move(row));
        // Keeps the mark on the same row: with the mark at 2, inserting at 0, 1 or 2 moves it to
        // 3. An unset mark of -1 is never moved.
        if (mark >= index)
            ++mark;
        NMLISTVIEW nm;
        nm.iItem = index;
        notify(nm.hdr, LVN_INSERTITEM);
        // The parent may have removed rows while handling LVN_INSERTITEM, so the index is checked
        // again.
        if (initialState && valid(index))
            setState(index, initialState, initialState);
        invalidate();
        return index;
    }

    // The notice goes out while the row still exists, so the parent can read it and release what
    // its item data refers to. The row's state disappears with it, without an LVN_ITEMCHANGED.
    bool deleteItem(int i) {
        if (!valid(i))
            return false;
        NMLISTVIEW nm;
        nm.iItem = i;
        nm.lParam = rows[static_cast<size_t>(i)].data;
        notify(nm.hdr, LVN_DELETEITEM);
        if (!valid(i))
            return false;
        rows.erase(rows.begin() + i);
        // A deleted mark is unset; a mark further down moves up by one to stay on its row.
        if (mark == i)
            mark = -1;
        else if (mark > i)
            --mark;
        clampTop();
        invalidate();
        return true;
    }

    // Rows stay in place until all notices are sent, so the parent can still query them. count()
    // is read on every pass because a handler may change the list. Columns and header are kept.
    void deleteAll() {
        NMLISTVIEW nm;
        nm.iItem = -1;
        // A parent that answers TRUE does not want an LVN_DELETEITEM for every row.
        const bool quiet = notify(nm.hdr, LVN_DELETEALLITEMS) != 0;
        if (!quiet)
            for (int i = 0; i < count(); ++i) {
                NMLISTVIEW one;
                one.iItem = i;
                one.lParam = rows[static_cast<size_t>(i)].data;
                notify(one.hdr, LVN_DELETEITEM);
            }
        rows.clear();
        mark = -1;
        top = 0;
        invalidate();
    }

    LRESULT itemInfo(LVITEM* item, bool set) {
        if (!item || !valid(item->iItem))
            return 0;
        // This reference stays usable through setText(), which changes only the row's own texts.
        // setState() comes last because its notices can make the parent alter `rows`, after which
        // the reference may no longer be valid.
        Row& r = rows[static_cast<size_t>(item->iItem)];
        if (set) {
            if (item->mask & LVIF_TEXT)
                setText(item->iItem, item->iSubItem, item->pszText);
            // Item data and state belong to the whole row, so they are taken only with sub-item 0,
            // while text can be set for other sub-items too.
            if ((item->mask & LVIF_PARAM) && item->iSubItem == 0)
                r.data = item->lParam;
            if ((item->mask & LVIF_STATE) && item->iSubItem == 0)
                setState(item->iItem, item->state, item->stateMask);
            return 1;
        }
        if (item->mask & LVIF_TEXT)
            copyText(textOf(item->iItem, item->iSubItem), item->pszText, item->cchTextMax);
        if (item->mask & LVIF_PARAM)
            item->lParam = r.data;
        if (item->mask & LVIF_STATE)
            item->state = r.state & item->stateMask;
        return 1;
    }

    /// Changes an item's state with LVN_ITEMCHANGING (refusable) and LVN_ITEMCHANGED. One item
    /// has the focus; a single-selection list has one selected item.
    bool setState(int i, UINT state, UINT mask) {
        // Returns false for an invalid index, a refusal, or a row that vanished during a notice. A
        // change that alters nothing returns true without sending any.
        if (!valid(i))
            return false;
        const UINT old = rows[static_cast<size_t>(i)].state;
        // Bits outside the mask survive: a selected and focused row (3) with state 0 and mask
        // LVIS_SELECTED (2) becomes 1, focused only.
        const UINT next = (old & ~mask) | (state & mask);
        if (next == old)
            return true;
        // The rows losing the focus are handled first, so their notices precede those of the row
        // gaining it. The nested calls only clear bits, so they cannot start another round; the
        // single-selection loop below works the same way.
        if ((next & LVIS_FOCUSED) && !(old & LVIS_FOCUSED))
            for (int k = 0; k < count(); ++k)
                if (k != i && (rows[static_cast<size_t>(k)].state & LVIS_FOCUSED))
                    setState(k, 0, LVIS_FOCUSED);
        if (single() && (next & LVIS_SELECTED) && !(old & LVIS_SELECTED))
            for (int k = 0; k < count(); ++k)
                if (k != i && (rows[static_cast<size_t>(k)].state & LVIS_SELECTED))
                    setState(k, 0, LVIS_SELECTED);
        // The nested calls notify the parent, which may have deleted rows, so the index is checked
        // before the row is read.
        if (!valid(i))
            return false;
        NMLISTVIEW nm;
        nm.iItem = i;
        nm.uChanged = LVIF_STATE;
        nm.uOldState = old;
        nm.uNewState = next;
        nm.lParam = rows[static_cast<size_t>(i)].data;
        // A nonzero answer refuses the change, and the stored state of this row stays as it was.
        if (notify(nm.hdr, LVN_ITEMCHANGING))
            return false;
        if (!valid(i))
            return false;
        rows[static_cast<size_t>(i)].state = next;
        NMLISTVIEW done;
        done.iItem = i;
        done.uChanged = LVIF_STATE;
        done.uOldState = old;
        done.uNewState = next;
        done.lParam = rows[static_cast<size_t>(i)].data;
        notify(done.hdr, LVN_ITEMCHANGED);
        invalidate();
        return true;
    }

    // `start` itself is not examined: -1 begins at the first row going down, and at the last row
    // with LVNI_ABOVE. Returns -1 if nothing matches.
    int nextItem(int start, UINT flags) const {
        const bool above = (flags & LVNI_ABOVE) != 0;
        // The LVNI_ and LVIS_ values for selected and focused are the same bits, so the flags can
        // be compared with a row's state directly. Without either flag every row matches; with
        // both, a row needs both.
        const UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED);
        auto matches = [&](int k) { return (rows[static_cast<size_t>(k)].state & want) == want; };
        if (above) {
            for (int k = (start < 0 ? count() : start) - 1; k >= 0; --k)
                if (matches(k))
                    return k;
            return -1;
        }
        for (int k = start + 1; k < count(); ++k)
            if (matches(k))
                return k;
        return -1;
    }

    // Starts after `start`, so -1 searches from the first row and passing the last result finds
    // the next one. With LVFI_PARAM only the item data is compared and the text is ignored.
    int findItem(int start, const LVFINDINFO* info) const {
        if (!info)
            return -1;
        for (int k = start + 1; k < count(); ++k) {
            if (info->flags & LVFI_PARAM) {
                if (rows[static_cast<size_t>(k)].data == info->lParam)
                    return k;
                continue;
            }
            const std::u16string t = textOf(k, 0);
            const std::u16string_view want = info->psz ? info->psz : u"";
            const bool partial = (info->flags & LVFI_PARTIAL) != 0;
            // The lengths are compared first so that the comparison never reads beyond the row's
            // text. With LVFI_PARTIAL "ab" finds "About"; without it the lengths must be equal.
            // Case is ignored either way.
            if ((partial ? want.size() <= t.size() : want.size() == t.size()) &&
                nlstext::ordinalCompareIgnoreCase(t.data(), want.size(), want.data(), want.size()) == 0)
                return k;
        }
        return -1;
    }

    // ---- picture ----

    static UINT alignOf(int fmt) {
        // The low two bits hold the alignment; the remaining bits of a column format are other
        // flags and must not affect the comparison.
        return (fmt & 3) == LVCFMT_RIGHT ? DT_RIGHT : (fmt & 3) == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
    }

    void paint(draw::GdiDc& dc, const RECT& r) override {
        paint::fill(dc, r, enabled() ? COLOR_WINDOW : COLOR_BTNFACE);
        const bool hasFocus = focused();
        // Without the focus the selection is hidden unless LVS_SHOWSELALWAYS is set; then it is
        // drawn in the grey button colour.
        const bool showSelection = hasFocus || (style() & LVS_SHOWSELALWAYS);
        // One row more than a full page, so that a row cut off at the bottom edge is drawn too:
        // top 5 with 8 per page paints rows 5 to 13.
        const int last = std::min(count(), top + perPage() + 1);
        for (int i = top; i < last; ++i) {
            const Row& row = rows[static_cast<size_t>(i)];
            const RECT line = rowRect(i);
            const bool selected = showSelection && (row.state & LVIS_SELECTED);
            const int firstWidth = columns.empty() ? line.right : columns.front().width;
            // The area that shows selection and focus: the whole line with full-row selection,
            // otherwise the first column only. hit() follows the same rule.
            const RECT band{line.left, line.top,
                            (extended & LVS_EX_FULLROWSELECT) ? line.right
                                                              : std::min<LONG>(line.right, firstWidth),
                            line.bottom};
            if (selected)
                paint::fill(dc, band, hasFocus ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
            int x = 0;
            // A list without columns still makes one pass and draws sub-item 0 across the whole
            // line.
            for (size_t c = 0; c < std::max<size_t>(1, columns.size()); ++c) {
                const int width = columns.empty() ? static_cast<int>(line.right) : columns[c].width;
                const int sub = columns.empty() ? 0 : columns[c].subItem;
                const bool inBand = selected && (c == 0 || (extended & LVS_EX_FULLROWSELECT));
                paint::text(dc, textOf(i, sub), RECT{x + 4, line.top, x + width - 4, line.bottom},
                            alignOf(columns.empty() ? LVCFMT_LEFT : columns[c].fmt) | DT_VCENTER |
                                DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS,
                            inBand && hasFocus ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
                x += width;
                if (extended & LVS_EX_GRIDLINES)
                    paint::fill(dc, RECT{x - 1, line.top, x, line.bottom}, COLOR_BTNFACE);
            }
            if (extended & LVS_EX_GRIDLINES)
                paint::fill(dc, RECT{line.left, line.bottom - 1, line.right, line.bottom}, COLOR_BTNFACE);
            if (hasFocus && (row.state & LVIS_FOCUSED))
                paint::focusRect(dc, band);
        }
    }

    // Called by HeaderBody::paint(). Cells start at 0 and use the same widths as the rows, which
    // keeps headings above their columns.
    void paintHeader(draw::GdiDc& dc, const RECT& r) const {
        paint::fill(dc, r, COLOR_BTNFACE);
        int x = 0;
        for (const Column& c : columns) {
            const RECT cell{x, r.top, x + c.width, r.bottom};
            paint::raised(dc, cell, false);
            paint::text(dc, c.text, RECT{cell.left + 4, cell.top, cell.right - 4, cell.bottom},
                        alignOf(c.fmt) | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS,
                        COLOR_BTNTEXT);
            x += c.width;
        }
    }

    // ---- geometry ----

    RECT rowRect(int i) const {
        int width = 0;
        for (const Column& c : columns)
            width += c.width;
        const RECT client = clientRect();
        const int y = headerHeight() + (i - top) * rowHeight();
        return RECT{0, y, std::max<int>(width, client.right), y + rowHeight()};
    }

    // The reverse of rowRect(): with a 24 pixel header, 20 pixel rows and top 5, y = 70 gives 5 +
    // 46 / 20 = row 7. Points in the header or below the last row give -1.
    int hit(POINT p) const {
        if (p.y < headerHeight())
            return -1;
        const int i = top + (p.y - headerHeight()) / rowHeight();
        if (!valid(i))
            return -1;
        // Without full-row selection only the first column's cell counts.
        if (!(extended & LVS_EX_FULLROWSELECT) && !columns.empty() && p.x >= columns.front().width)
            return -1;
        return i;
    }

    // Limits `top` so that the last page is full: 20 rows with 8 per page allow at most 12. If all
    // rows fit, it becomes 0.
    void clampTop() { top = std::clamp(top, 0, std::max(0, count() - perPage())); }

    // Scrolls as little as possible: with top 5 and 8 per page, row 15 sets top to 8, so it
    // becomes the last full row. An invalid index does nothing, so callers may pass one that went
    // stale during a notice.
    void ensureVisible(int i) {
        if (!valid(i))
            return;
        if (i < top)
            top = i;
        else if (i >= top + perPage())
            top = i - perPage() + 1;
        clampTop();
        invalidate();
    }

    // The header is a window of its own and is not repainted with the list, yet it draws the
    // list's columns.
    void invalidateAll() {
        invalidate();
        if (header)
            InvalidateRect(header, nullptr, 0);
    }

    // ---- the user ----

    void notifySimple(UINT code) {
        NMHDR nm;
        notify(nm, code);
    }

    // Sent even when no row is hit, with iItem -1; the item data is then not filled in.
    void activateNotify(UINT code, POINT p) {
        NMITEMACTIVATE nm;
        nm.iItem = hit(p);
        nm.ptAction = p;
        UINT keys = 0;
        // The qualified name is required, because the member keyDown(int) hides the function that
        // tests a key.
        if (afx_detail::keyDown(VK_SHIFT))
            keys |= 0x0004; // LVKF_SHIFT
        if (afx_detail::keyDown(VK_CONTROL))
            keys |= 0x0002; // LVKF_CONTROL
        nm.uKeyFlags = keys;
        if (nm.iItem >= 0)
            nm.lParam = rows[static_cast<size_t>(nm.iItem)].data;
        notify(nm.hdr, code);
    }

    /// Selects exactly the items first..last (and no others); (0, -1) selects none.
    void selectOnly(int first, int last) {
        // Extending upwards gives a range such as 7 to 3, which is turned into 3 to 7. The test of
        // `last` leaves (0, -1) alone, since swapping it would select row 0 instead of nothing.
        if (first > last && last >= 0)
            std::swap(first, last);
        // Other rows are deselected before the range is selected. Both loops read count() again on
        // each pass, as the notices may change the number of rows.
        for (int k = 0; k < count(); ++k)
            if ((k < first || k > last) && (rows[static_cast<size_t>(k)].state & LVIS_SELECTED))
                setState(k, 0, LVIS_SELECTED);
        for (int k = first; k <= last && k < count(); ++k)
            setState(k, LVIS_SELECTED, LVIS_SELECTED);
    }

    void mouseDown(bool right, WPARAM keys, POINT p) {
        // Moving the focus runs handlers that may destroy this window, so the handle is kept
        // locally and tested before the list is used further.
        HWND self = hwnd;
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        if (!IsWindow(self))
            return;
        const int i = hit(p);
        // A single-selection list ignores Ctrl and Shift, so a click there always takes the plain
        // path.
        const bool ctrl = (keys & MK_CONTROL) != 0 && !single();
        const bool shift = (keys & MK_SHIFT) != 0 && !single();
        if (i < 0) {
            if (!ctrl && !right)
                selectOnly(0, -1); // nothing
            return;
        }
        if (right) {
            // A right click inside an existing selection keeps it, so that a command can apply to
            // all the selected rows; a click on an unselected row selects just that one.
            if (!(rows[static_cast<size_t>(i)].state & LVIS_SELECTED))
                selectOnly(i, i);
            setState(i, LVIS_FOCUSED, LVIS_FOCUSED);
            mark = i;
            return;
        }
        if (ctrl) {
            // The XOR flips only the selected bit and the OR adds the focus: a selected row
            // becomes focused only, an unselected one becomes selected and focused. Other rows
            // keep their selection.
            setState(i, ((rows[static_cast<size_t>(i)].state & LVIS_SELECTED) ^ LVIS_SELECTED) | LVIS_FOCUSED,
                     LVIS_SELECTED | LVIS_FOCUSED);
            mark = i;
        } else {
            // Shift without a usable mark acts like a plain click, which also sets the mark.
            moveTo(i, shift && valid(mark));
        }
        ensureVisible(i);
    }

    /// Selects from the mark to `i` (extend) or only `i` (which becomes the mark); `i` gets the focus.
    void moveTo(int i, bool extend) {
        if (extend) {
            selectOnly(valid(mark) ? mark : i, i);
        } else {
            selectOnly(i, i);
            mark = i;
        }
        setState(i, LVIS_FOCUSED, LVIS_FOCUSED);
    }

    void keyDown(int key) {
        HWND self = hwnd;
        NMLVKEYDOWN nm;
        nm.wVKey = static_cast<WORD>(key);
        // The parent hears of the key first and may empty or destroy the list in response, so both
        // are checked before the key is acted on.
        notify(nm.hdr, LVN_KEYDOWN);
        if (!IsWindow(self) || rows.empty())
            return;
        const bool ctrl = afx_detail::keyDown(VK_CONTROL);
        const bool shift = afx_detail::keyDown(VK_SHIFT) && !single();
        const int focus = nextItem(-1, LVNI_FOCUSED);
        int target = -1;
        switch (key) {
        case VK_UP:
            target = focus < 0 ? 0 : std::max(0, focus - 1);
            break;
        case VK_DOWN:
            target = focus < 0 ? 0 : std::min(count() - 1, focus + 1);
            break;
        case VK_HOME:
            target = 0;
            break;
        case VK_END:
            target = count() - 1;
            break;
        case VK_PRIOR:
            // Paging moves one row less than a page, so one row of the old view stays visible:
            // from row 20 with 8 per page to row 13. Without a focused row it counts from row 0.
            target = std::max(0, (focus < 0 ? 0 : focus) - perPage() + 1);
            break;
        case VK_NEXT:
            target = std::min(count() - 1, (focus < 0 ? 0 : focus) + perPage() - 1);
            break;
        case VK_SPACE:
            // Space adds the focused row to the selection without clearing others; with Ctrl it
            // toggles the row. Either way the row becomes the mark for a later Shift selection.
            if (focus >= 0) {
                if (ctrl && !single())
                    setState(focus, rows[static_cast<size_t>(focus)].state ^ LVIS_SELECTED, LVIS_SELECTED);
                else
                    setState(focus, LVIS_SELECTED, LVIS_SELECTED);
                mark = focus;
            }
            return;
        case 'A':
            // Selects all rows but leaves the focus and the mark where they were.
            if (ctrl && !single())
                selectOnly(0, count() - 1);
            return;
        case VK_RETURN: {
            notifySimple(NM_RETURN);
            return;
        }
        default:
            return;
        }
        // Ctrl with a movement key moves only the focus. Selection and mark stay, so separate rows
        // can be picked with Ctrl and Space.
        if (ctrl && !single()) {
            setState(target, LVIS_FOCUSED, LVIS_FOCUSED);
        } else {
            moveTo(target, shift);
        }
        ensureVisible(target);
    }

    std::vector<Column> columns;
    std::vector<Row> rows;
    DWORD extended = 0;
    // The fixed end of a Shift selection, -1 when unset. insertItem() and deleteItem() shift it
    // along with its row.
    int mark = -1;
    // Index of the first visible row. Run clampTop() after changing it, the number of rows or the
    // page size.
    int top = 0;
    HWND header = nullptr;
};

/// The header row of a list: draws its columns and reports clicks to the list.
class HeaderBody : public ControlBody {
public:
    using ControlBody::ControlBody;
    // Reports on button release. Adding up the widths, the first right edge beyond the pointer
    // names the column: with widths 100 and 60, x = 120 gives column 1. A click past the last
    // column reports nothing.
    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONUP) {
            ListViewBody* list = dynamic_cast<ListViewBody*>(bodyOf(parent()));
            if (list) {
                int x = 0;
                const int at = GET_X_LPARAM(lParam);
                for (size_t c = 0; c < list->columns.size(); ++c) {
                    x += list->columns[c].width;
                    if (at < x) {
                        // The loop must end right after this call, because the parent may change
                        // the columns, or close the list, while it handles the click.
                        SendMessage(parent(), kHeaderClick, c, 0);
                        break;
                    }
                }
            }
            return 0;
        }
        return handleDefault(message, wParam, lParam);
    }
    void paint(draw::GdiDc& dc, const RECT& r) override {
        // The header keeps no copy of the columns; it draws from the parent's body, and draws
        // nothing if the parent is not a list.
        if (const ListViewBody* list = dynamic_cast<ListViewBody*>(bodyOf(parent()))) {
            dc.selectFont(fontOf(list->uiFont())); // the header shows the list's font
            list->paintHeader(dc, r);
        }
    }
};

} // namespace

LRESULT listViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controlProc<ListViewBody>(hwnd, message, wParam, lParam);
}

LRESULT headerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controlProc<HeaderBody>(hwnd, message, wParam, lParam);
}

} // namespace afx_detail

// The window classes have to be registered before CreateEx can find WC_LISTVIEW. WS_CHILD is added
// whatever style the caller passes.
BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    afx_detail::registerClasses();
    return CWnd::CreateEx(0, WC_LISTVIEW, u"", style | WS_CHILD, rect, parent, id);
}
// The zero wParam means no mask, so this replaces the complete extended style instead of adding to
// it. To add a flag, combine it with GetExtendedStyle(). Returns the previous style.
DWORD CListCtrl::SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
}
DWORD CListCtrl::GetExtendedStyle() const {
    return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE));
}
// A negative width or sub-item leaves its mask bit out, so the list uses its own defaults: 50
// pixels, and the position where the column lands.
int CListCtrl::InsertColumn(int column, LPCWSTR heading, int format, int width, int subItem) {
    LVCOLUMN c;
    c.mask = LVCF_TEXT | LVCF_FMT;
    c.pszText = const_cast<LPWSTR>(heading);
    c.fmt = format;
    if (width >= 0) {
        c.mask |= LVCF_WIDTH;
        c.cx = width;
    }
    if (subItem >= 0) {
        c.mask |= LVCF_SUBITEM;
        c.iSubItem = subItem;
    }
    return static_cast<int>(
        SendMessage(LVM_INSERTCOLUMN, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c)));
}
BOOL CListCtrl::DeleteColumn(int column) {
    return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(column)));
}
// Only the low 16 bits are sent. LVSCW_AUTOSIZE and LVSCW_AUTOSIZE_USEHEADER are negative and
// survive because the list sign-extends the word.
BOOL CListCtrl::SetColumnWidth(int column, int width) {
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
                                         MAKELPARAM(static_cast<WORD>(width), 0)));
}
int CListCtrl::GetColumnWidth(int column) const {
    return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
}
CWnd* CListCtrl::GetHeaderCtrl() const {
    return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)));
}
int CListCtrl::GetItemCount() const {
    return static_cast<int>(SendMessage(LVM_GETITEMCOUNT));
}
int CListCtrl::InsertItem(int index, LPCWSTR text) {
    LVITEM item;
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = const_cast<LPWSTR>(text);
    return InsertItem(&item);
}
int CListCtrl::InsertItem(const LVITEM* item) {
    return static_cast<int>(SendMessage(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(item)));
}
BOOL CListCtrl::DeleteItem(int index) {
    return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(index)));
}
BOOL CListCtrl::DeleteAllItems() {
    return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS));
}
// The row goes in wParam, and LVM_SETITEMTEXT reads only the sub-item and the text from the
// structure, so no mask is needed.
BOOL CListCtrl::SetItemText(int index, int subItem, LPCWSTR text) {
    LVITEM item;
    item.iSubItem = subItem;
    item.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}
// Returns at most 4095 characters, as the list keeps one place for the terminator. The buffer is
// cut to the reported length; an invalid row reports 0 and gives an empty string.
CString CListCtrl::GetItemText(int index, int subItem) const {
    std::u16string buffer(4096, u'\0');
    LVITEM item;
    item.iSubItem = subItem;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    const LRESULT n =
        SendMessage(LVM_GETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    buffer.resize(static_cast<size_t>(std::max<LRESULT>(n, 0)));
    return CString(buffer);
}
BOOL CListCtrl::SetItemData(int index, UINT_PTR data) {
    LVITEM item;
    item.mask = LVIF_PARAM;
    item.iItem = index;
    item.lParam = static_cast<LPARAM>(data);
    return static_cast<BOOL>(SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item)));
}
UINT_PTR CListCtrl::GetItemData(int index) const {
    LVITEM item;
    item.mask = LVIF_PARAM;
    item.iItem = index;
    SendMessage(LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    return static_cast<UINT_PTR>(item.lParam);
}
// Index -1 changes all rows; the cast through intptr_t keeps it at -1 in the wider wParam. For a
// single row the result is 0 if the index is invalid or the parent refused.
BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
    LVITEM item;
    item.state = state;
    item.stateMask = mask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(static_cast<intptr_t>(index)),
                                         reinterpret_cast<LPARAM>(&item)));
}
UINT CListCtrl::GetItemState(int index, UINT mask) const {
    return static_cast<UINT>(
        SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(index), static_cast<LPARAM>(mask)));
}
// Pass -1 to get the first match, then each result to get the next; `start` itself is skipped. The
// loop over the selected rows ends at -1.
int CListCtrl::GetNextItem(int start, int flags) const {
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(static_cast<intptr_t>(start)),
                                        MAKELPARAM(static_cast<WORD>(flags), 0)));
}
UINT CListCtrl::GetSelectedCount() const {
    return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT));
}
int CListCtrl::GetSelectionMark() const {
    return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK));
}
// Returns the previous mark. The selection itself does not change.
int CListCtrl::SetSelectionMark(int index) {
    return static_cast<int>(SendMessage(LVM_SETSELECTIONMARK, 0, index));
}
BOOL CListCtrl::EnsureVisible(int index, BOOL partialOk) {
    return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), partialOk));
}
int CListCtrl::GetTopIndex() const {
    return static_cast<int>(SendMessage(LVM_GETTOPINDEX));
}
int CListCtrl::GetCountPerPage() const {
    return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE));
}
BOOL CListCtrl::GetItemRect(int index, RECT* rect, UINT code) const {
    if (!rect)
        return 0;
    // LVM_GETITEMRECT takes the code for the wanted part in `left` of the same rectangle it fills.
    // LVIR_LABEL narrows the result to the first column.
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(
        SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
}
// Off the rows this returns -1 and sets the flags to LVHT_NOWHERE; `flags` may be null.
int CListCtrl::HitTest(CPoint point, UINT* flags) const {
    LVHITTESTINFO info;
    info.pt = point;
    const int i = static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    if (flags)
        *flags = info.flags;
    return i;
}
int CListCtrl::FindItem(const LVFINDINFO* info, int start) const {
    return static_cast<int>(SendMessage(LVM_FINDITEM, static_cast<WPARAM>(static_cast<intptr_t>(start)),
                                        reinterpret_cast<LPARAM>(info)));
}
