// The text list panel.
#include "controls/panels/TextListPanel.h"

#include <algorithm>
#include <cmath>

#include "controls/DpiScale.h"
#include "windowsystem/draw/DrawTextFlags.h"

namespace PECTRL {

namespace {

/// Row metrics at a DPI: the unit s, the row height h and the padding.
struct RowMetrics {
    int s, h, pad;
    // Distance between the starts of two rows: the row plus a gap of three units above it, whose
    // middle unit holds the separator. With s = 1 and h = 24 it is 27. Drawing, hit testing and
    // the panel height all rely on this value.
    int pitch() const { return h + 3 * s; }
};

RowMetrics rowMetrics(const DPI_METRICS* m) {
    return {DpiUnit(m->yDpi), m->Size(DPI_SIZE_ROW_HEIGHT), m->Size(DPI_SIZE_MARGIN)};
}

// The share of the text width that goes to the first column; any mode other than 1 and 2 gives
// three quarters.
double columnShare(int mode) {
    return mode == 1 ? 0.8 : mode == 2 ? 2.0 / 3.0 : 0.75;
}

} // namespace

BEGIN_MESSAGE_MAP(CTextListPanel, CSubPanel)
afx::onMessage(WM_LBUTTONDOWN, &CTextListPanel::OnMsgListLButtonDown),
    afx::onMessage(WM_RBUTTONUP, &CTextListPanel::OnMsgListRButtonUp),
    afx::onMessage(WM_LBUTTONDBLCLK, &CTextListPanel::OnMsgListDblClk),
    afx::onMessage(WM_MOUSEMOVE, &CTextListPanel::OnMsgListMouseMove),
    afx::onMessage(WM_MOUSELEAVE, &CTextListPanel::OnMsgListMouseLeave),
    END_MESSAGE_MAP()

        CTextListPanel::CTextListPanel(ISingleSelectList* list, BOOL bottomUp, int columnMode)
    : m_bBottomUp(bottomUp), m_nColumnMode(columnMode), m_pList(list) {
    m_bDisabledVeil = 1;
    m_firstText.Init(0);
    m_secondText.Init(0);
}

CTextListPanel::~CTextListPanel() {
    // Pairs with the Init calls in the constructor; both text objects are kept for the panel's
    // lifetime and reused for every row.
    m_firstText.Release();
    m_secondText.Release();
}

// Empty hooks for subclasses. They receive an index into the list, already checked against its
// count.
void CTextListPanel::OnItemClick(int64_t) {}
void CTextListPanel::OnItemContextMenu(int64_t, int, int) {}
void CTextListPanel::OnItemDblClick(int64_t) {}

int CTextListPanel::GetHeightFor(DPI_METRICS* m) {
    const uint64_t n = m_pList ? m_pList->GetCount() : 0;
    if (n == 0)
        return ScaleByDpi(6, m->yDpi);
    const RowMetrics r = rowMetrics(m);
    // Each row brings its own gap above, and the extra three units close the list at the bottom.
    // Three rows with s = 1 and h = 24 give 3 + 3 * 27 = 84. An empty list keeps a thin strip
    // instead.
    return 3 * r.s + static_cast<int>(n) * r.pitch();
}

void CTextListPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CSubPanel::LayoutChildren(cx, cy, m);
    // Three margins are taken off: left, right and between the columns. With cx = 318 and margin
    // 6, 300 remain, which the default mode splits into 225 and 75. The second width is the
    // remainder, so rounding never loses a pixel. OnDraw uses both widths, so layout has to come
    // first.
    const int a = cx - 3 * m->Size(DPI_SIZE_MARGIN);
    m_nFirstWidth = static_cast<int>(std::lround(a * columnShare(m_nColumnMode)));
    m_nSecondWidth = a - m_nFirstWidth;
}

void CTextListPanel::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                            const THEME_COLORS* theme) {
    CSubPanel::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_pList || m_pList->GetCount() == 0)
        return;
    draw::Ref<draw::SolidColorBrush> hover, text, band;
    draw::ColorF hoverColour = (*theme)[1];
    // A faint tint that lets the background show through; the same brush draws the separators.
    hoverColour.a = 1.0f / 16.0f;
    if (draw::failed(dc->createSolidColorBrush(hoverColour, hover)) ||
        draw::failed(dc->createSolidColorBrush((*theme)[46], text)) ||
        draw::failed(dc->createSolidColorBrush((*theme)[24], band)))
        return;
    const RowMetrics r = rowMetrics(m);
    const uint64_t count = m_pList->GetCount();
    const int64_t selection = m_pList->GetSelection();
    const auto fcx = static_cast<float>(cx), fpad = static_cast<float>(r.pad);
    for (uint64_t i = 0; i < count; ++i) {
        // Bottom-up order uses the same grid from the other end. At height 84 with s = 1 and h =
        // 24, item 0 gets y = 84 - 24 - 6 = 54 and item 2 gets y = 0, just as items 2 and 0 do in
        // top-down order.
        const int y = m_bBottomUp ? cy - r.h - 6 * r.s - static_cast<int>(i) * r.pitch()
                                  : static_cast<int>(i) * r.pitch();
        const auto top = static_cast<float>(y + 3 * r.s), bottom = top + static_cast<float>(r.h);
        // Selection wins over hover, so a selected row under the mouse keeps its band. The fill
        // has to precede the text, which is drawn over it.
        if (static_cast<int64_t>(i) == selection) {
            text->setColor((*theme)[47]);
            dc->fillRectangle({0, top, fcx, bottom}, *band);
        } else {
            text->setColor((*theme)[46]);
            if (static_cast<int64_t>(i) == m_nHover)
                dc->fillRectangle({0, top, fcx, bottom}, *hover);
        }
        if (ISingleSelectListItem* item = m_pList->GetItemAt(i)) {
            std::u16string first, second;
            item->GetText(first);
            item->GetDetailText(second);
            const UINT flags = DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER;
            draw::RectF firstRect{fpad, top, fcx - fpad, bottom};
            // The first text gives up room only when there is a detail text; otherwise it runs
            // across the full width between the margins.
            if (!second.empty()) {
                const draw::RectF secondRect{fcx - fpad - static_cast<float>(m_nSecondWidth), top, fcx - fpad,
                                             bottom};
                DrawTextLayoutInRect(&m_secondText, dc, second.c_str(), m_nFontIndex, flags | DT_RIGHT,
                                     &secondRect, text.get(), m, 0);
                firstRect.right = fpad + static_cast<float>(m_nFirstWidth);
            }
            DrawTextLayoutInRect(&m_firstText, dc, first.c_str(), m_nFontIndex, flags, &firstRect, text.get(),
                                 m, 0);
        }
        // The row at the very top has no neighbour above it and gets no separator.
        if (y != 0)
            dc->fillRectangle(
                {fpad, static_cast<float>(y + r.s), fcx - fpad, static_cast<float>(y + 2 * r.s)}, *hover);
    }
}

int64_t CTextListPanel::HitTest(POINT p) {
    const uint64_t count = m_pList ? m_pList->GetCount() : 0;
    const SIZE size = GetStoredSize();
    // Negative coordinates must be rejected here, since integer division would round a small
    // negative y to row 0.
    if (count == 0 || p.x < 0 || p.y < 0 || p.x >= size.cx || p.y >= size.cy)
        return -1;
    const RowMetrics r = rowMetrics(GetDpiContext()->metrics);
    // The gap above a row counts as part of it, and the closing strip at the bottom is clamped to
    // the last row. With a pitch of 27 and three rows, y = 82 gives 3 and is cut to 2.
    int64_t index = std::min<int64_t>(static_cast<int64_t>(count) - 1, p.y / r.pitch());
    if (m_bBottomUp)
        index = static_cast<int64_t>(count) - 1 - index;
    return index;
}

LRESULT CTextListPanel::OnMsgListMouseMove(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CBaseWnd::OnMsgMouseMove(wParam, lParam);
    const int64_t index = HitTest(CPoint(lParam));
    // Repaints only when the mouse crosses into another row, not on each move.
    if (index != m_nHover) {
        m_nHover = index;
        Redraw(1);
    }
    return result;
}

LRESULT CTextListPanel::OnMsgListMouseLeave(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CBaseWnd::OnMsgMouseLeave(wParam, lParam);
    if (m_pList && m_pList->GetCount() > 0) {
        m_nHover = -1;
        Redraw(1);
    }
    return result;
}

LRESULT CTextListPanel::OnMsgListLButtonDown(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    // The row is the one stored by the last mouse move. Cast to unsigned, -1 becomes a huge
    // number, so this single comparison rejects both no row and an index left over from a longer
    // list.
    if (m_pList && static_cast<uint64_t>(m_nHover) < m_pList->GetCount())
        OnItemClick(m_nHover);
    return result;
}

LRESULT CTextListPanel::OnMsgListRButtonUp(WPARAM, LPARAM lParam) {
    const LRESULT result = Default();
    if (m_pList && static_cast<uint64_t>(m_nHover) < m_pList->GetCount()) {
        CPoint p(lParam);
        // The hook receives screen coordinates, the form popup menus expect.
        ClientToScreen(&p);
        OnItemContextMenu(m_nHover, p.x, p.y);
    }
    return result;
}

LRESULT CTextListPanel::OnMsgListDblClk(WPARAM, LPARAM) {
    const LRESULT result = Default();
    // Windows sends an ordinary button-down before the double click, so OnItemClick has already
    // run for the first press.
    if (m_pList && static_cast<uint64_t>(m_nHover) < m_pList->GetCount())
        OnItemDblClick(m_nHover);
    return result;
}

} // namespace PECTRL
