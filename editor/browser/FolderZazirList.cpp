// The folder photo list window: layout and scrolling, drawing, pointer and key input.
#include "editor/browser/FolderZazirList.h"

#include <algorithm>
#include <cmath>

#include "controls/DpiScale.h"
#include "controls/dpi/DpiMetrics.h"
#include "controls/dpi/ThemeColors.h"
#include "controls/images/DpiAwareImage.h"
#include "controls/window/ConnectedCtrl.h"
#include "windowsystem/draw/DrawTextFlags.h"
#include "windowsystem/draw/Effect.h"
#include "windowsystem/window/WinApi.h"

namespace PECTRL {

namespace {

/// The shadow strip: premultiplied black whose alpha falls from 128 by 128 / n a step.
CImageDataInfo photoListShadow(int n, bool vertical, bool flipped) {
    // The strip is one pixel thick and n long, because DrawShadow stretches it across the window.
    // The step is an integer division, so n = 4 gives alphas 128, 96, 64 and 32, while n = 2 gives
    // 128 and 64.
    CImageDataInfo image(vertical ? 1 : n, vertical ? n : 1, 4, 1);
    if (!image.hasImage())
        return image;
    for (int i = 0; i < n; ++i) {
        // Flipped strips are filled from the far end, so the darkest pixel lies at the right edge
        // of the window for the right shadow.
        const int at = flipped ? n - 1 - i : i;
        uint8_t* p = image.image().pixels() + (vertical ? image.stride() * at : int64_t(4) * at);
        p[0] = p[1] = p[2] = 0;
        p[3] = static_cast<uint8_t>(128 - i * (128 / n));
    }
    return image;
}

draw::RectF photoListRectF(int64_t l, int64_t t, int64_t r, int64_t b) {
    return {static_cast<float>(l), static_cast<float>(t), static_cast<float>(r), static_cast<float>(b)};
}

/// Frees a payload of the model's threads that will never be handled.
void freePhotoListPayload(uint32_t message, void* payload) {
    // The message number is the only record of the payload's type behind the void pointer, so a
    // new posted message with a payload needs its own branch here.
    if (message == WMP_PHOTOLIST_FOLDER_CHANGE)
        delete static_cast<GS_FILE::FolderChange*>(payload);
    else if (message == WMP_PHOTOLIST_THUMBNAIL)
        delete static_cast<THUMBNAIL_RESULT*>(payload);
}

} // namespace

BEGIN_MESSAGE_MAP(CFolderZazirList, CD2DBaseWnd)
afx::onMessage(WM_TIMER, &CFolderZazirList::OnMsgTimer),
    afx::onMessage(WM_HSCROLL, &CFolderZazirList::OnMsgHScroll),
    afx::onMessage(WM_MOUSEWHEEL, &CFolderZazirList::OnMsgMouseWheel),
    afx::onMessage(WM_MOUSEMOVE, &CFolderZazirList::OnMsgListMouseMove),
    afx::onMessage(WM_MOUSELEAVE, &CFolderZazirList::OnMsgListMouseLeave),
    afx::onMessage(WM_LBUTTONDOWN, &CFolderZazirList::OnMsgListLButtonDown),
    afx::onMessage(WM_RBUTTONDOWN, &CFolderZazirList::OnMsgRButtonDown),
    afx::onMessage(WM_LBUTTONDBLCLK, &CFolderZazirList::OnMsgLButtonDblClk),
    afx::onMessage(WM_XBUTTONUP, &CFolderZazirList::OnMsgXButtonUp),
    afx::onMessage(WM_KEYDOWN, &CFolderZazirList::OnMsgKeyDown),
    afx::onMessage(WMP_PHOTOLIST_FOLDER_CHANGE, &CFolderZazirList::OnMsgFolderChange),
    afx::onMessage(WMP_PHOTOLIST_THUMBNAIL, &CFolderZazirList::OnMsgThumbnail),
    END_MESSAGE_MAP()

        CFolderZazirList::CFolderZazirList()
    : CD2DBaseWnd(0) {
    m_bTakesFocus = 1;
    CFolderZazirListModel::Hooks hooks;
    hooks.notify = [this](uint32_t code) { Notify(code); };
    // The model's worker threads may call this, so the target window is read once into a local: a
    // reset by OnDestroyWindow between the test and the post cannot turn it into null. Ownership
    // of the payload passes to the message only when PostMessage succeeds; with no target or a
    // failed post it is freed at once.
    hooks.post = [this](uint32_t message, void* payload) {
        const HWND target = m_postTarget.load();
        if (!target || !::PostMessage(target, message, 0, reinterpret_cast<LPARAM>(payload)))
            freePhotoListPayload(message, payload);
    };
    // Runs after items come, go or move. The layout has to follow first, since the total width and
    // the scroll range depend on the item count, and only then is the window redrawn.
    hooks.itemsChanged = [this] {
        Relayout();
        if (m_hWnd)
            Redraw(1);
    };
    // When all tiles fit there is nothing to scroll. Otherwise the centre is set to the middle of
    // the tile (item 7 gives 7.5), and Relayout clamps it near the ends and moves the scroll bar.
    hooks.centreItem = [this](int64_t index) {
        if (m_geo.total > m_geo.width) {
            m_centre = static_cast<double>(index) + 0.5;
            Relayout();
        }
    };
    // The tile's left edge in window coordinates decides: a thumbnail for a tile wholly outside
    // the view causes no repaint, since its bitmap is made when OnDraw reaches it.
    hooks.thumbnailArrived = [this](int64_t index) {
        const int64_t left = index * m_geo.pitch - GetScrollPos();
        if (m_hWnd && left < m_geo.width && left + m_geo.pitch > 0)
            Invalidate(0);
    };
    // Half the width divided by the pitch is the lowest centre that LayoutChildren allows, so the
    // view starts at scroll position 0. The cached bitmaps and captions are keyed by item ids,
    // which are not used again, so they could never be found once the items are gone.
    hooks.cleared = [this] {
        m_centre = static_cast<double>(m_geo.half) / m_geo.pitch;
        if (m_scrollBar.m_hWnd) {
            m_bSettingScroll = 1;
            m_scrollBar.SetRange(0, 1, 1);
            m_bSettingScroll = 0;
        }
        m_nHoverCommand = -1;
        m_keyFocus = -1;
        m_thumbBitmaps.clear();
        m_captions.clear();
    };
    // The model takes the hooks by move, so they must all be filled in before this line.
    m_model = std::make_unique<CFolderZazirListModel>(std::move(hooks));
}

CFolderZazirList::~CFolderZazirList() {
    // From here on, a worker thread that still has something to deliver frees it in the post hook
    // instead of sending it to this window.
    m_postTarget = nullptr;
    // The model calls back into the members below while it shuts down: it goes first.
    m_model.reset();
}

BOOL CFolderZazirList::Create(const RECT& rect, CWnd* parent, UINT id) {
    return CreateControlWindow(*this, u"FolderZazirList", rect, parent, id);
}

BOOL CFolderZazirList::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    SetBkColorIndex(20);
    // Without metrics 96 DPI is assumed, as in LayoutChildren.
    const int bar = ScaleByDpi(12, m ? m->yDpi : 96);
    if (!m_scrollBar.Create(SCROLL_SIDE_BOTTOM, CRect(0, 0, 1, bar), this, kScrollBarId))
        return 0;
    SetFontIndex(2);
    // The target must be set before the model starts, because its threads can post as soon as they
    // run, and a payload posted without a target is dropped. When the start fails the target is
    // withdrawn again and the window is not created.
    m_postTarget = m_hWnd;
    if (!m_model->Start()) {
        m_postTarget = nullptr;
        return 0;
    }
    return 1;
}

void CFolderZazirList::OnDestroyWindow() {
    KillTimer(kRequestTimer);
    KillTimer(kSettleTimer);
    // The order matters. Clearing the target stops new posts, and Shutdown then ends the threads,
    // so a post that had already read the old target is in the queue by the time the queue is
    // emptied. Emptying it before Shutdown could leave a late payload behind.
    m_postTarget = nullptr;
    m_model->Shutdown();
    // What the threads posted before they stopped is freed here, never handled.
    MSG msg;
    // The two message numbers are adjacent, so this range takes these payload messages and no
    // others out of the queue.
    while (::PeekMessage(&msg, m_hWnd, WMP_PHOTOLIST_FOLDER_CHANGE, WMP_PHOTOLIST_THUMBNAIL, PM_REMOVE))
        freePhotoListPayload(msg.message, reinterpret_cast<void*>(msg.lParam));
    CD2DBaseWnd::OnDestroyWindow();
}

void CFolderZazirList::Notify(uint32_t code) {
    // The model can notify before the window exists or after it is gone; there is then nothing to
    // redraw and no sender for the parent.
    if (!m_hWnd)
        return;
    // A selection change touches any number of tiles, so the whole window is redrawn before the
    // parent hears of it.
    if (code == PLN_SELECTION_CHANGED)
        Redraw(1);
    SendNotifyToParent(this, code, nullptr);
}

// ---- layout and scrolling ----

int CFolderZazirList::CaptionFontIndex(int cy, UINT yDpi) {
    // The caption font follows the window height in three steps: below 100 scaled units index 4,
    // below 180 index 3, otherwise index 2. LayoutChildren asks again on each layout, so dragging
    // the window taller switches the font.
    if (cy < ScaleByDpi(100, yDpi))
        return 4;
    return cy < ScaleByDpi(180, yDpi) ? 3 : 2;
}

int CFolderZazirList::GetScrollPos() const {
    // Code that runs before the bar is created, or after it is destroyed, sees an unscrolled list.
    return m_scrollBar.m_hWnd ? m_scrollBar.GetPos() : 0;
}

void CFolderZazirList::RestartTimers() {
    if (!m_hWnd)
        return;
    // Both timers start over on every scroll or layout, so they fire only after the view has been
    // still: after 200 ms the list is redrawn in its settled quality, after 500 ms the thumbnails
    // in view are requested. Fast scrolling therefore asks for nothing on the way.
    KillTimer(kSettleTimer);
    SetTimer(kSettleTimer, 200, nullptr);
    KillTimer(kRequestTimer);
    SetTimer(kRequestTimer, 500, nullptr);
}

void CFolderZazirList::Relayout() {
    const SIZE size = GetStoredSize();
    // Repeats the layout at the present size when something other than the size changed. A window
    // without an area is skipped, as it has no tiles to place.
    if (m_hWnd && size.cx > 0 && size.cy > 0)
        LayoutChildren(size.cx, size.cy, GetDpiContext()->metrics);
}

void CFolderZazirList::MakeShadows(int e, int k) {
    // The strips depend only on their lengths, which change with the DPI, so ordinary resizing
    // reuses them. The top strip and the two side strips are checked apart because their lengths
    // differ.
    if (!m_topShadow.hasImage() || m_nShadowE != e) {
        m_topShadow = photoListShadow(e, true, false);
        m_nShadowE = e;
    }
    if (!m_leftShadow.hasImage() || m_nShadowK != k) {
        m_leftShadow = photoListShadow(k, false, false);
        m_rightShadow = photoListShadow(k, false, true);
        m_nShadowK = k;
    }
}

void CFolderZazirList::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    const UINT xDpi = m ? m->xDpi : 96, yDpi = m ? m->yDpi : 96;
    // Tiles are squares as high as the window less the scroll bar, followed by a gap. With a
    // height of 212, a bar of 12 and a gap of 2, the cell is 200, the pitch 202 and the margin 8.
    // All later positions derive from index times pitch, so the pitch must be set before the total
    // and the centre.
    m_geo.gap = 2 * DpiUnit(xDpi);
    MakeShadows(ScaleByDpi(2, yDpi), ScaleByDpi(4, yDpi));
    m_geo.scrollBar = ScaleByDpi(12, yDpi);
    // A window lower than the bar still gets one-pixel tiles (no division by zero).
    m_geo.cell = std::max(1, cy - m_geo.scrollBar);
    m_geo.pitch = m_geo.gap + m_geo.cell;
    m_geo.margin = static_cast<int>(std::lround(m_geo.cell * 0.04));
    // Computed in 64 bits, since the pitch times the item count of a big folder can pass the range
    // of an int.
    m_geo.total = static_cast<int64_t>(m_geo.pitch) * m_model->GetItemCount();
    m_geo.half = cx / 2;
    m_geo.width = cx;
    m_geo.height = cy;
    if (m_scrollBar.m_hWnd)
        m_scrollBar.MoveWindow(0, cy - m_geo.scrollBar, cx, m_geo.scrollBar, 1);

    // While this flag is set OnMsgHScroll ignores the bar. Otherwise a scroll message caused by
    // setting the range or position would replace m_centre with a value derived from a
    // half-updated layout.
    m_bSettingScroll = 1;
    // The bar works with int, so a wider list is cut to the largest int for its range; m_geo.total
    // keeps the full width.
    const int total = static_cast<int>(std::min<int64_t>(m_geo.total, 0x7FFFFFFF));
    if (m_scrollBar.m_hWnd)
        m_scrollBar.SetRange(0, total, std::min(total, cx));
    // m_centre is the middle of the view counted in tiles, not pixels, so the same photo stays in
    // the middle when the height changes the pitch. With pitch 202, ten items (2020) and width
    // 1000, it is held between 500 / 202 = 2.48 and 1520 / 202 = 7.52, which are scroll positions
    // 0 and 1020. When everything fits, the lower bound is used and the position is 0.
    const double pitch = m_geo.pitch;
    const double lo = m_geo.half / pitch;
    if (m_geo.total > cx)
        m_centre =
            std::min((static_cast<double>(m_geo.total) - cx + m_geo.half) / pitch, std::max(lo, m_centre));
    else
        m_centre = lo;
    if (m_scrollBar.m_hWnd)
        m_scrollBar.SetPos(static_cast<int>(std::lround(pitch * m_centre)) - m_geo.half);
    m_bSettingScroll = 0;

    SetFontIndex(CaptionFontIndex(cy, yDpi));
    // A new layout counts as movement: OnDraw uses its quick quality until the settle timer fires.
    m_bSettled = 0;
    RestartTimers();
}

std::pair<int64_t, int64_t> CFolderZazirList::VisibleItems() const {
    const int64_t count = m_model->GetItemCount();
    // The range is inclusive at both ends, so an empty list is reported as last below first, and
    // callers that loop or compare do nothing.
    if (count == 0)
        return {0, -1};
    const int pos = GetScrollPos();
    // Tiles cut by either edge count as visible. With pitch 202, position 300 and width 1000 the
    // result is 1 to 6. The last index is capped because the view may reach past the final tile.
    const int64_t first = std::max(0, pos / m_geo.pitch);
    const int64_t last = std::min<int64_t>(count - 1, (pos + m_geo.width) / m_geo.pitch);
    return {first, last};
}

void CFolderZazirList::RequestVisibleThumbnails() {
    const auto [first, last] = VisibleItems();
    if (last >= first)
        m_model->RequestVisibleThumbnails(first, last);
}

RECT CFolderZazirList::TileRect(int64_t index) const {
    // The rectangle covers the gap after the tile and the full window height, so invalidating it
    // also repaints the separator lines.
    const auto x = static_cast<LONG>(index * m_geo.pitch - GetScrollPos());
    return RECT{x, 0, x + m_geo.pitch, m_geo.height};
}

void CFolderZazirList::InvalidateTile(int64_t index) {
    // A negative index means no tile, so callers can pass the old and new hover without testing
    // them.
    if (m_hWnd && index >= 0) {
        const RECT r = TileRect(index);
        InvalidateRect(&r, 0);
    }
}

int64_t CFolderZazirList::HitTest(POINT p) const {
    // The test against the total rejects the empty space right of the last tile when the list is
    // narrower than the window. The gap belongs to the tile on its left, so no point between two
    // tiles falls through.
    if (m_geo.total <= 0 || p.x < 0 || p.x >= m_geo.total || p.x >= m_geo.width || p.y < 0 ||
        p.y >= m_geo.height)
        return -1;
    const int64_t index = (static_cast<int64_t>(p.x) + GetScrollPos()) / m_geo.pitch;
    return index < m_model->GetItemCount() ? index : -1;
}

bool CFolderZazirList::CommandApplies(const CFolderZazirListModel::COMMAND_ITEM& command,
                                      const CFolderZazirListModel::LISTITEM& item) {
    // RAW files need both flags: a command with forFiles set but forRaw clear applies to ordinary
    // photos only, and forRaw alone enables nothing.
    if (item.isFolder)
        return command.forFolders != 0;
    return command.forFiles != 0 && (!item.isRaw || command.forRaw != 0);
}

LRESULT CFolderZazirList::OnMsgHScroll(WPARAM wParam, LPARAM) {
    // The end of a drag carries no new position, and messages caused by LayoutChildren itself must
    // not feed back into the centre.
    if (LOWORD(wParam) == SB_ENDSCROLL || m_bSettingScroll)
        return 0;
    // The inverse of the position set in LayoutChildren: position 1020 with half 500 and pitch 202
    // gives 7.52 again. Without it the next layout would jump back to the old place.
    m_centre = static_cast<double>(GetScrollPos() + m_geo.half) / m_geo.pitch;
    m_bSettled = 0;
    Invalidate(0);
    RestartTimers();
    return 0;
}

LRESULT CFolderZazirList::OnMsgTimer(WPARAM wParam, LPARAM) {
    if (wParam == kSettleTimer) {
        // Windows timers repeat, so each is stopped on its first tick and acts once per pause.
        KillTimer(kSettleTimer);
        m_bSettled = 1;
        Redraw(1);
    } else if (wParam == kRequestTimer) {
        KillTimer(kRequestTimer);
        RequestVisibleThumbnails();
    }
    return 0;
}

LRESULT CFolderZazirList::OnMsgFolderChange(WPARAM, LPARAM lParam) {
    m_model->HandleMessage(WMP_PHOTOLIST_FOLDER_CHANGE, reinterpret_cast<void*>(lParam));
    return 0;
}

LRESULT CFolderZazirList::OnMsgThumbnail(WPARAM, LPARAM lParam) {
    m_model->HandleMessage(WMP_PHOTOLIST_THUMBNAIL, reinterpret_cast<void*>(lParam));
    return 0;
}

// ---- pointer ----

LRESULT CFolderZazirList::OnMsgListMouseMove(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CBaseWnd::OnMsgMouseMove(wParam, lParam);
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const int64_t old = m_model->GetHover();
    const int64_t hover = HitTest(p);
    if (hover != old) {
        // Both tiles are repainted, the old one to lose its highlight and the new one to gain it;
        // the model's hover changes only when the tile does.
        InvalidateTile(old);
        InvalidateTile(hover);
        m_model->SetHover(hover);
    }
    // Item 0 and the space beyond the tiles (-1) have no command icons to look for.
    if (hover <= 0)
        return result;
    const CFolderZazirListModel::LISTITEM& item = *m_model->GetItem(hover);
    const int c = ScaleByDpi(16, GetWndDpiContext(this)->xDpi);
    const RECT tile = TileRect(hover);
    int left = tile.left + m_geo.margin, right = tile.left + m_geo.pitch - m_geo.margin - c;
    const int top = m_geo.margin;
    auto inSquare = [&](int x) { return p.x >= x && p.x < x + c && p.y >= top && p.y < top + c; };
    int hit = -1;
    const auto& commands = m_model->GetCommands();
    for (size_t i = 0; i < commands.size() && hit < 0; ++i) {
        int& x = commands[i].leftSide ? left : right;
        if (commands[i].icon && inSquare(x))
            hit = static_cast<int>(i);
        else
            x += commands[i].leftSide ? c : -c;
    }
    if (hit >= 0 && (!CommandApplies(commands[static_cast<size_t>(hit)], item) ||
                     m_model->GetLocation() == kComputerLocation))
        hit = -1;
    if (hit != m_nHoverCommand) {
        m_nHoverCommand = hit;
        InvalidateTile(hover);
    }
    return result;
}

LRESULT CFolderZazirList::OnMsgListMouseLeave(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CBaseWnd::OnMsgMouseLeave(wParam, lParam);
    if (m_model->GetHover() >= 0) {
        InvalidateTile(m_model->GetHover());
        m_nHoverCommand = -1;
        m_model->SetHover(-1);
    }
    return result;
}

void CFolderZazirList::ClickSelect(int64_t index, bool ctrl, bool shift) {
    // After a click the arrow keys must start from the model's anchor again and not from where the
    // keys last stopped.
    m_keyFocus = -1;
    m_model->ClickSelect(index, ctrl, shift);
}

void CFolderZazirList::SendCommand(WORD id, const std::vector<int64_t>& items) {
    // The names are copied into the structure before it is sent, so the parent can change the list
    // while it handles the command. The structure lives on the stack and is valid only during the
    // notification. The indices must lie in the list, as GetItem is dereferenced untested.
    NMPHOTOLIST_COMMAND nm;
    nm.id = id;
    for (int64_t i : items)
        nm.names.push_back(m_model->GetItem(i)->name);
    SendNotifyToParent(this, PLN_COMMAND, &nm.hdr);
}

LRESULT CFolderZazirList::OnMsgListLButtonDown(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    if (m_model->GetItemCount() == 0)
        return result;
    const int64_t index = HitTest({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    // A click on a command icon works on that tile alone, even when several are selected, and
    // leaves the selection as it is. The context menu differs: it uses the whole selection through
    // CommandItems.
    if (index > 0) {
        // A command counts only on the tile it was found on.
        if (m_nHoverCommand >= 0 && m_model->GetHover() == index)
            SendCommand(m_model->GetCommands()[static_cast<size_t>(m_nHoverCommand)].id, {index});
        else
            ClickSelect(index, (wParam & MK_CONTROL) != 0, (wParam & MK_SHIFT) != 0);
    } else {
        m_keyFocus = -1;
        // Clicking the up-level tile or empty space clears the selection; only the click on the
        // tile itself moves the anchor to item 0, so that Return then goes up.
        m_model->DeselectAll(index == 0);
    }
    return result;
}

UINT CFolderZazirList::TrackContextMenu(CMenu& menu, POINT screen) {
    // With TPM_RETURNCMD the chosen id comes back as the result and no WM_COMMAND is sent; 0 means
    // that the menu was dismissed or could not be shown.
    return static_cast<UINT>(menu.TrackPopupMenu(TPM_BOTTOMALIGN | TPM_RETURNCMD | TPM_VERPOSANIMATION,
                                                 screen.x, screen.y, GetParent()));
}

void CFolderZazirList::ShowContextMenu(int64_t index, POINT client) {
    // The selection is settled first, because CommandItems reads it both for the counts given to
    // the parent and for the command sent afterwards.
    m_model->SelectForMenu(index);
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    NMPHOTOLIST_MENU nm;
    nm.menu = &menu;
    nm.isComputer = m_model->GetLocation() == kComputerLocation ? 1 : 0;
    for (int64_t i : m_model->CommandItems(index)) {
        const CFolderZazirListModel::LISTITEM& item = *m_model->GetItem(i);
        ++(item.isFolder ? nm.selectedFolders : nm.selectedFiles);
        ++nm.extensions[PhotoListExtension(item.name)];
        if (item.isRaw)
            ++nm.selectedRaw;
    }
    // The parent fills the menu during this call, guided by the counts and extensions. If it adds
    // nothing, no menu appears.
    SendNotifyToParent(this, PLN_CONTEXT_MENU, &nm.hdr);
    if (menu.GetMenuItemCount() <= 0)
        return;
    POINT screen = client;
    ClientToScreen(&screen);
    const UINT id = TrackContextMenu(menu, screen);
    // The menu runs its own message loop, in which folder changes and even the window's
    // destruction can be handled. The handle and the index range are therefore tested again, and
    // the items are collected anew instead of kept from before the menu.
    if (id == 0 || !m_hWnd || index >= m_model->GetItemCount())
        return;
    // SendCommand returns only when the parent has finished, so the wait cursor covers the whole
    // command.
    const HCURSOR previous = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    SendCommand(static_cast<WORD>(id), m_model->CommandItems(index));
    ::SetCursor(previous);
}

LRESULT CFolderZazirList::OnMsgRButtonDown(WPARAM, LPARAM lParam) {
    const LRESULT result = Default();
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const int64_t index = HitTest(p);
    if (index > 0)
        ShowContextMenu(index, p);
    return result;
}

void CFolderZazirList::OpenItem(int64_t index) {
    // GetItem returns null for any index outside the list, so a double click on empty space (-1)
    // or Return without an anchor ends here.
    const CFolderZazirListModel::LISTITEM* item = m_model->GetItem(index);
    if (!item)
        return;
    if (!item->isFolder)
        Notify(PLN_FILE_OPEN);
    else if (item->isUpLevel)
        m_model->GoUp();
    else if (m_model->GetLocation() == kComputerLocation)
        m_model->SetFolder(item->name); // the computer's places are listed by their paths
    else
        m_model->SetFolder(m_model->GetLocation() == u"/" ? u"/" + item->name
                                                          : m_model->GetLocation() + u"/" + item->name);
}

LRESULT CFolderZazirList::OnMsgLButtonDblClk(WPARAM, LPARAM lParam) {
    const LRESULT result = Default();
    OpenItem(HitTest({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
    return result;
}

LRESULT CFolderZazirList::OnMsgXButtonUp(WPARAM wParam, LPARAM) {
    // The first side button goes back and the second forward in the model's history. The result 1
    // tells Windows that the button was handled.
    const WORD button = GET_XBUTTON_WPARAM(wParam);
    if (button == XBUTTON1)
        m_model->GoBack();
    else if (button == XBUTTON2)
        m_model->GoForward();
    else
        return Default();
    return 1;
}

LRESULT CFolderZazirList::OnMsgMouseWheel(WPARAM wParam, LPARAM lParam) {
    // Turning the wheel forward gives a positive delta and moves towards the start, hence the
    // sign. One notch of 120 moves a quarter of the width: at width 1000, a delta of -120 moves
    // 250 pixels to the right.
    const int steps = -GET_WHEEL_DELTA_WPARAM(wParam) / 120;
    if (m_scrollBar.m_hWnd)
        m_scrollBar.SetPos(GetScrollPos() + (m_geo.width / 4) * steps);
    m_bSettled = 0;
    // The tiles have moved under a pointer that stood still, so the hover is found again as if the
    // mouse had moved. Wheel messages carry screen coordinates, while the move handler expects
    // client ones.
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(&p);
    OnMsgListMouseMove(LOWORD(wParam), MAKELPARAM(p.x, p.y));
    RestartTimers();
    return 1;
}

BOOL CFolderZazirList::PreTranslateMessage(MSG* msg) {
    if (CD2DBaseWnd::PreTranslateMessage(msg))
        return 1;
    if (msg->message != WM_MOUSEWHEEL)
        return 0;
    // The wheel is sent straight to this window, whichever window the message was aimed at, and
    // the result 1 keeps it from being dispatched a second time.
    SendMessage(WM_MOUSEWHEEL, msg->wParam, msg->lParam);
    return 1;
}

// ---- keys ----

void CFolderZazirList::KeyMove(int64_t index, bool shift) {
    const int64_t count = m_model->GetItemCount();
    // A single item can only be item 0, which is never selected, so the keys have nowhere to go.
    if (count < 2)
        return;
    index = std::clamp<int64_t>(index, 1, count - 1);
    // The model is called directly because this class's ClickSelect would reset m_keyFocus. With
    // Shift the anchor stays put, so the tile reached last has to be remembered: from anchor 3,
    // Shift+Right twice selects 3 to 4 and then 3 to 5, which the anchor alone could not give.
    m_model->ClickSelect(index, false, shift);
    m_keyFocus = index;
    const int64_t left = index * m_geo.pitch - GetScrollPos();
    // A tile that is even partly cut off is brought to the middle; one fully in view leaves the
    // scroll position alone.
    if (left < 0 || left + m_geo.pitch > m_geo.width) {
        m_centre = static_cast<double>(index) + 0.5;
        Relayout();
        Redraw(1);
    }
}

LRESULT CFolderZazirList::OnMsgKeyDown(WPARAM wParam, LPARAM) {
    const int64_t count = m_model->GetItemCount();
    const bool shift = ::GetKeyState(VK_SHIFT) < 0;
    const int64_t anchor = m_model->GetAnchor();
    // The remembered tile may be out of range after items were removed, so it is checked before
    // use. Without it the anchor counts, and without an anchor 0, from which both arrows lead to
    // item 1 through the clamp in KeyMove.
    const int64_t current = m_keyFocus >= 1 && m_keyFocus < count ? m_keyFocus : std::max<int64_t>(anchor, 0);
    switch (wParam) {
    case VK_LEFT:
        KeyMove(current - 1, shift);
        break;
    case VK_RIGHT:
        KeyMove(current + 1, shift);
        break;
    case VK_HOME:
        KeyMove(1, shift);
        break;
    case VK_END:
        KeyMove(count - 1, shift);
        break;
    case VK_RETURN:
        OpenItem(anchor);
        break;
    case VK_BACK:
        m_model->GoUp();
        break;
    default:
        return Default();
    }
    return 0;
}

// ---- drawing ----

draw::HResult CFolderZazirList::CreateDeviceResources() {
    // The base class goes first because the renderers bind to its device context. Any failure is
    // returned at once.
    draw::HResult hr = CD2DBaseWnd::CreateDeviceResources();
    if (draw::failed(hr))
        return hr;
    hr = m_iconRenderer.Bind(m_deviceContext);
    if (draw::failed(hr))
        return hr;
    hr = m_shadowRenderer.Bind(m_deviceContext);
    if (draw::failed(hr))
        return hr;
    // This mode is set once and stays: OnDraw switches the scale mode of the icon and thumbnail
    // renderers only.
    if (m_shadowRenderer.GetScaleEffect())
        m_shadowRenderer.GetScaleEffect()->setValue(draw::scaleProp::interpolationMode, 0u);
    return m_thumbRenderer.Bind(m_deviceContext);
}

void CFolderZazirList::DiscardDeviceResources() {
    // Everything made from the device is released before the base class lets the device go. The
    // bitmaps come back on demand, since ThumbnailBitmap and ListImageBitmap build any that are
    // missing.
    m_thumbRenderer.Reset();
    m_shadowRenderer.Reset();
    m_iconRenderer.Reset();
    m_thumbBitmaps.clear();
    m_listBitmaps.clear();
    CD2DBaseWnd::DiscardDeviceResources();
}

void CFolderZazirList::OnColorContextChanged(draw::ColorContext*) {
    // Icons and shadows are sRGB; thumbnails and the list images are kept in Adobe RGB (1998).
    const MONITOR_CONTEXT* monitor = GetDpiContext()->monitorContext;
    const XColorSpace display = monitor ? monitor->colorSpace : XColorSpace();
    m_iconRenderer.SetColorProfiles(display, XColorSpace());
    m_shadowRenderer.SetColorProfiles(display, XColorSpace());
    m_thumbRenderer.SetColorProfiles(display, XColorSpace::builtIn(1));
}

TextLayoutCache* CFolderZazirList::CaptionLayout(uint64_t id) {
    // The key is the item's id and not its index, which shifts as files come and go. The layouts
    // are held by pointer, so the returned address stays valid when the map grows.
    std::unique_ptr<TextLayoutCache>& cache = m_captions[id];
    if (!cache)
        cache = std::make_unique<TextLayoutCache>();
    return cache.get();
}

draw::Ref<draw::Bitmap> CFolderZazirList::ThumbnailBitmap(draw::DeviceContext* dc,
                                                          const CFolderZazirListModel::LISTITEM& item) {
    CachedBitmap& cached = m_thumbBitmaps[item.id];
    // A reloaded thumbnail has a new load time, which makes the cached bitmap stale. If creation
    // fails the bitmap stays null, so the next drawing tries again, and DrawFitted accepts the
    // null.
    if (!cached.bitmap || cached.loaded != item.loadedTime) {
        cached.bitmap.reset();
        cached.loaded = item.loadedTime;
        ImageProcess::D2D::MakeBitmapFromImage(*dc, item.thumbnail.image(), cached.bitmap);
    }
    return cached.bitmap;
}

draw::Ref<draw::Bitmap> CFolderZazirList::ListImageBitmap(draw::DeviceContext* dc, const char16_t* name,
                                                          UINT dpi, SIZE* size) {
    CDpiAwareImage* image = GetSkinImage(name);
    if (!image)
        return nullptr;
    const __DPIAWAREBITMAP* version = image->GetBitmap(dpi, size);
    if (!version)
        return nullptr;
    // The key is the address of the image version chosen for this DPI, so versions for different
    // DPIs never share a bitmap, and images are converted once per device.
    draw::Ref<draw::Bitmap>& bitmap = m_listBitmaps[version];
    if (!bitmap)
        ImageProcess::D2D::MakeBitmapFromImage(*dc, version->imageInfo, bitmap);
    return bitmap;
}

bool CFolderZazirList::DrawFitted(draw::DeviceContext* dc, const draw::Ref<draw::Bitmap>& bitmap, int64_t w,
                                  int64_t h, const draw::RectF& area, draw::RectF* drawn) {
    const float aw = area.right - area.left, ah = area.bottom - area.top;
    if (!bitmap || w <= 0 || h <= 0 || aw <= 0 || ah <= 0)
        return false;
    // The smaller ratio keeps the whole picture inside the area: 300 by 200 in 150 by 150 gives
    // 0.5, so 150 by 100 placed 25 down. The factor is not limited to 1, so small pictures are
    // enlarged. The rounded size is at least one pixel and serves for centring and for the frame
    // reported in `drawn`.
    const float f = std::min(aw / static_cast<float>(w), ah / static_cast<float>(h));
    const float dw = static_cast<float>(std::max<long>(1, std::lround(static_cast<float>(w) * f)));
    const float dh = static_cast<float>(std::max<long>(1, std::lround(static_cast<float>(h) * f)));
    const draw::PointF at{area.left + (aw - dw) / 2, area.top + (ah - dh) / 2};
    m_thumbRenderer.SetBitmap(bitmap);
    m_thumbRenderer.SetUniformScale(f);
    const draw::Ref<draw::Image> output = m_thumbRenderer.GetOutput();
    if (!output)
        return false;
    dc->drawImage(*output, &at, nullptr, draw::InterpolationMode::linear, draw::CompositeMode::sourceOver);
    if (drawn)
        *drawn = {at.x, at.y, at.x + dw, at.y + dh};
    return true;
}

void CFolderZazirList::DrawIcon(draw::DeviceContext* dc, CDpiAwareImage* image, UINT dpi, draw::PointF at) {
    const __DPIAWAREBITMAP* version = image ? image->GetBitmap(dpi) : nullptr;
    if (!version || draw::failed(m_iconRenderer.SetSource(version->imageInfo)))
        return;
    const SIZE size = image->GetScaledSize(dpi);
    m_iconRenderer.ScaleToSize(static_cast<float>(size.cx), static_cast<float>(size.cy));
    if (const draw::Ref<draw::Image> output = m_iconRenderer.GetOutput())
        dc->drawImage(*output, &at, nullptr, draw::InterpolationMode::linear,
                      draw::CompositeMode::sourceOver);
}

void CFolderZazirList::DrawShadow(draw::DeviceContext* dc, const CImageDataInfo& shadow, float x, float w,
                                  float h) {
    if (!shadow.hasImage() || draw::failed(m_shadowRenderer.SetSource(shadow.image())))
        return;
    // The strip's single-pixel side is stretched to the window's width or height, and its fading
    // side to the shadow's own length.
    m_shadowRenderer.ScaleToSize(w, h);
    const draw::PointF at{x, 0};
    if (const draw::Ref<draw::Image> output = m_shadowRenderer.GetOutput())
        dc->drawImage(*output, &at, nullptr, draw::InterpolationMode::linear,
                      draw::CompositeMode::sourceOver);
}

void CFolderZazirList::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                              const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    const int64_t count = m_model->GetItemCount();
    if (count == 0 || !m || !theme)
        return;
    // Drawing has two qualities: while the view moves, text is aliased and pictures use sampling
    // mode 0; once the settle timer has fired, the same content is redrawn with mode 5 and normal
    // text.
    const uint32_t sampling = m_bSettled ? 5u : 0u;
    dc->setTextAntialiasMode(m_bSettled ? draw::TextAntialiasMode::defaultMode
                                        : draw::TextAntialiasMode::aliased);
    for (ImageProcess::D2D::ImageRenderer* r :
         {static_cast<ImageProcess::D2D::ImageRenderer*>(&m_iconRenderer),
          static_cast<ImageProcess::D2D::ImageRenderer*>(&m_thumbRenderer)})
        if (r->GetScaleEffect())
            r->GetScaleEffect()->setValue(draw::scaleProp::interpolationMode, sampling);
    draw::Ref<draw::SolidColorBrush> brush;
    if (draw::failed(dc->createSolidColorBrush((*theme)[41], brush)))
        return;
    const UINT dpi = m->xDpi;
    const float s = static_cast<float>(DpiUnit(dpi));
    const bool computer = m_model->GetLocation() == kComputerLocation;
    const int pos = GetScrollPos();
    const int c = ScaleByDpi(16, dpi);
    const int line = ScaleByDpi(16, m->yDpi);
    const int64_t hover = m_model->GetHover();
    const int64_t current = m_model->GetCurrentIndex();
    const RECT all{0, 0, cx, cy};
    const RECT& u = update ? *update : all;
    const auto& commands = m_model->GetCommands();
    const int pitch = m_geo.pitch, gap = m_geo.gap, margin = m_geo.margin, cell = m_geo.cell;

    // Starting at the first tile in view and stopping at the right edge of the update area keeps
    // the cost independent of the folder's size. Tiles left of that area are skipped.
    for (int64_t i = pos / pitch; i < count; ++i) {
        const int64_t x = i * pitch - pos;
        if (x >= u.right)
            break;
        if (x + pitch <= u.left)
            continue;
        const CFolderZazirListModel::LISTITEM& item = *m_model->GetItem(i);
        // A copy, because a hot command below replaces the shown caption with its own text without
        // touching the item.
        std::u16string caption = item.caption;
        const bool hovered = i == hover;
        if (item.selected || hovered) {
            brush->setColor((*theme)[item.selected ? 22 : 20]);
            dc->fillRectangle(photoListRectF(x, 0, x + pitch, cell), *brush);
        }
        const int64_t sx = x + cell;
        // The gap holds two lines side by side, each half of it wide. They run the full height,
        // unlike the tile's background, which ends at the cell.
        if (sx >= -gap && sx < cx) {
            brush->setColor((*theme)[31]);
            dc->fillRectangle(photoListRectF(sx, 0, sx + gap / 2, cy), *brush);
            brush->setColor((*theme)[29]);
            dc->fillRectangle(photoListRectF(sx + gap / 2, 0, sx + 2 * (gap / 2), cy), *brush);
        }
        const int64_t innerLeft = x + margin, innerTop = margin, innerRight = x + pitch - margin,
                      innerBottom = cell - margin;
        const bool icons = hovered && !computer && !item.isUpLevel;
        if (icons) {
            int64_t left = innerLeft, right = innerRight - c;
            for (size_t k = 0; k < commands.size(); ++k) {
                const CFolderZazirListModel::COMMAND_ITEM& command = commands[k];
                if (!CommandApplies(command, item) || !command.icon)
                    continue;
                const bool hot = static_cast<int>(k) == m_nHoverCommand;
                if (hot)
                    caption = command.text;
                int64_t& at = command.leftSide ? left : right;
                DrawIcon(dc, hot && command.hotIcon ? command.hotIcon : command.icon, dpi,
                         {static_cast<float>(at), static_cast<float>(innerTop)});
                at += command.leftSide ? c : -c;
            }
        }
        const draw::RectF captionRect =
            photoListRectF(innerLeft, innerBottom - line, innerRight, innerBottom);
        brush->setColor((*theme)[item.selected || hovered ? 42 : 41]);
        DrawTextScaled(CaptionLayout(item.id), dc, caption.c_str(), GetFontIndex(),
                       DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, &captionRect, brush.get(), m,
                       theme, 0);
        // Hovering makes room for the icon row, so the picture shrinks. With margin 8, icons of
        // 16, a caption line of 16 and a cell of 200, the area starts at 32 instead of 8 and ends
        // at 168.
        const draw::RectF area = photoListRectF(innerLeft, innerTop + (icons ? c + margin : 0), innerRight,
                                                innerBottom - line - margin);
        draw::RectF drawn{};
        if (!item.isFolder && !item.thumbnail.image().isEmpty()) {
            if (!DrawFitted(dc, ThumbnailBitmap(dc, item), item.thumbnail.width(), item.thumbnail.height(),
                            area, &drawn))
                continue;
            // A stroke is centred on its outline, so the frame is moved out by half its width to
            // lie just outside the picture. With s = 1 and a picture starting at 20 it covers 19
            // to 20, and the open photo's second frame covers 18 to 19.
            const float h = s / 2;
            brush->setColor((*theme)[0]);
            dc->drawRectangle({drawn.left - h, drawn.top - h, drawn.right + h, drawn.bottom + h}, *brush, s);
            if (i == current) {
                brush->setColor((*theme)[1]);
                dc->drawRectangle(
                    {drawn.left - h - s, drawn.top - h - s, drawn.right + h + s, drawn.bottom + h + s},
                    *brush, s);
            }
        } else {
            // The computer's places (folders and mount points) show the folder picture.
            const char16_t* name = item.isUpLevel  ? u"photolist_uplevel"
                                   : item.isFolder ? u"photolist_folder"
                                                   : u"photolist_file";
            SIZE size{0, 0};
            const draw::Ref<draw::Bitmap> bitmap = ListImageBitmap(dc, name, dpi, &size);
            DrawFitted(dc, bitmap, size.cx, size.cy, area, nullptr);
        }
    }

    // The shadows come last so that they lie over the tiles. Those at the sides appear only where
    // more tiles are hidden in that direction; at the very start or end of the list that side has
    // none.
    const int e = m_nShadowE, k = m_nShadowK;
    DrawShadow(dc, m_topShadow, 0, static_cast<float>(cx), static_cast<float>(e));
    if (pos > 0)
        DrawShadow(dc, m_leftShadow, 0, static_cast<float>(k), static_cast<float>(cy));
    if (pos + cx < m_geo.total)
        DrawShadow(dc, m_rightShadow, static_cast<float>(cx - k), static_cast<float>(k),
                   static_cast<float>(cy));

    // Bitmaps of thumbnails far out of view are let go.
    if (m_thumbBitmaps.size() > 256) {
        // Only the bitmaps of the tiles in view move to the new map, and the rest are released
        // with the old one. They are looked up with find, so tiles that never had a bitmap gain no
        // empty entry.
        const auto [first, last] = VisibleItems();
        std::unordered_map<uint64_t, CachedBitmap> kept;
        for (int64_t i = first; i <= last; ++i) {
            const uint64_t id = m_model->GetItem(i)->id;
            auto it = m_thumbBitmaps.find(id);
            if (it != m_thumbBitmaps.end())
                kept.emplace(id, std::move(it->second));
        }
        m_thumbBitmaps.swap(kept);
    }
}

} // namespace PECTRL
