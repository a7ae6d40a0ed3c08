// The menu combo box.
#include "controls/combos/MenuComboBox.h"

#include <algorithm>
#include <cmath>

#include "controls/DpiScale.h"
#include "controls/paint/DrawHelpers.h"
#include "controls/panels/DockablePanel.h"
#include "controls/panels/SubPanel.h"
#include "controls/text/TextLayoutCache.h"
#include "windowsystem/draw/DrawTextFlags.h"

namespace PECTRL {

namespace {
constexpr int kMinimumHeight = 10;
constexpr DWORD kComboStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | 0x203;
// Menu command ids are built as this number times the group, plus the item index, plus 1. A group
// can therefore hold at most 1000 items before its ids run into those of the next group.
constexpr int kItemsPerGroup = 1000;
// TPM_RETURNCMD makes TrackPopupMenu return the chosen id, which the click handler decodes itself,
// instead of sending it as a command.
constexpr UINT kOpenUpward =
    TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_BOTTOMALIGN | TPM_VERPOSANIMATION | TPM_VERNEGANIMATION;
constexpr UINT kOpenDownward = TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_VERPOSANIMATION;
constexpr int kSlotNormal = 41, kSlotHot = 42, kSlotDisabled = 43, kSlotShadow = 44;
} // namespace

BEGIN_MESSAGE_MAP(CMenuComboBox, CD2DBaseWnd)
afx::onMessage(WM_SETCURSOR, &CMenuComboBox::OnMsgSetCursor),
    afx::onMessage(WM_MOUSELEAVE, &CMenuComboBox::OnMsgMouseLeaveCombo),
    afx::onMessage(WM_LBUTTONDOWN, &CMenuComboBox::OnMsgLButtonDownCombo),
    END_MESSAGE_MAP()

        CMenuComboBox::CMenuComboBox()
    : CD2DBaseWnd(0) {}

// Destroying the window here, while the members still exist, lets messages sent during the
// destruction find a complete combo box.
CMenuComboBox::~CMenuComboBox() {
    if (m_hWnd)
        DestroyWindow();
}

BOOL CMenuComboBox::Create(const RECT& rect, CWnd* parent, UINT id) {
    RECT r = rect;
    r.bottom = std::max<LONG>(r.bottom, r.top + kMinimumHeight);
    return CBaseWnd::Create(kComboStyle, r, u"", parent, id);
}

void CMenuComboBox::GetItemDisplayText(CString&) {}

BOOL CMenuComboBox::CanSelectItem(INT_PTR, INT_PTR) {
    return 1;
}

// The arrows are an odd 2a + 1 pixels wide, so a = 3 gives 7, plus one DPI unit of space at the
// right edge. Null metrics count as 96 DPI.
int CMenuComboBox::ArrowAreaWidth(const DPI_METRICS* m) const {
    return 2 * m_nArrowSize + 1 + DpiUnit(m ? m->xDpi : 96);
}

// The arrow size changes only here, so the padding, the fitting and the drawing use the initial
// value until the first layout has run.
void CMenuComboBox::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CD2DBaseWnd::LayoutChildren(cx, cy, m);
    m_nArrowSize = ScaleByDpi(3, m ? m->xDpi : 96);
}

// Starts the window with no groups and no choice. Texts added before this call are dropped, so a
// derived class has to fill its groups after calling it.
BOOL CMenuComboBox::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    m_groups.clear();
    m_nCurGroup = -1;
    m_nCurItem = -1;
    // On a sub-panel or a dockable panel the box takes the panel's face; elsewhere it inherits.
    CWnd* parent = m_hWnd ? CWnd::FromHandlePermanent(::GetParent(m_hWnd)) : nullptr;
    if (dynamic_cast<CSubPanel*>(parent))
        SetBkColorIndex(20);
    else if (dynamic_cast<CDockablePanel*>(parent))
        SetBkColorIndex(19);
    return 1;
}

UINT CMenuComboBox::GetDrawTextFlags() {
    return CD2DBaseWnd::GetDrawTextFlags() | DT_RIGHT;
}

std::pair<int, int> CMenuComboBox::GetTextPaddingX(DPI_METRICS* m) {
    const int gap = m ? m->Size(DPI_SIZE_GAP) : 4;
    return {0, (m_hWnd ? ArrowAreaWidth(m) : 0) + gap};
}

void CMenuComboBox::SetConnectedHot(BOOL hot) {
    if (m_connectedHot == hot)
        return;
    m_connectedHot = hot;
    Redraw();
}

void CMenuComboBox::OnMouseEnter(UINT flags, POINT point) {
    CD2DBaseWnd::OnMouseEnter(flags, point);
    Redraw();
    SetPeersHot(1);
}

LRESULT CMenuComboBox::OnMsgMouseLeaveCombo(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseLeave(wParam, lParam);
    Redraw();
    SetPeersHot(0);
    return r;
}

// While the menu is open the default handling decides the cursor. Otherwise the hand is set, and
// returning 1 stops further cursor processing.
LRESULT CMenuComboBox::OnMsgSetCursor(WPARAM, LPARAM) {
    if (IsPopupOpen())
        return Default();
    ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
    return 1;
}

INT_PTR CMenuComboBox::GetCurSel(INT_PTR* group) const {
    if (group)
        *group = m_nCurGroup;
    return m_nCurItem;
}

// The minimum width keeps room for the arrows and the gap even when the text is empty. The metrics
// must not be null here, unlike in ArrowAreaWidth.
int CMenuComboBox::FitToText(DPI_METRICS* m, BOOL anchor) {
    const int minimum = (m_hWnd ? ArrowAreaWidth(m) : 0) + m->Size(DPI_SIZE_GAP);
    return FitOwnerToText(m, anchor, minimum, m_nMaxWidth);
}

// Does nothing without a window, although the indices stay as SelectChoice set them. The window
// text is the stored text; OnDraw turns it into the display text later. The parent is told last,
// through a synchronous SendMessage, so its handler already sees the new text and size.
void CMenuComboBox::OnChoiceChanged() {
    if (!m_hWnd)
        return;
    const bool has = m_nCurGroup >= 0 && m_nCurItem >= 0;
    SetWindowText(
        has ? m_groups.at(static_cast<size_t>(m_nCurGroup)).at(static_cast<size_t>(m_nCurItem)).GetString()
            : u"");
    Invalidate(0);
    if (m_bAutoFit)
        FitToText(GetDpiContext()->metrics, m_bAnchor);
    if (!m_bSilent)
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CBN_SELCHANGE),
                                reinterpret_cast<LPARAM>(m_hWnd));
}

// Neither compares with the old choice nor asks CanSelectItem, so even the same pair is reported
// again. With a window, a pair outside the groups makes at() throw in OnChoiceChanged.
void CMenuComboBox::SelectChoice(INT_PTR group, INT_PTR item) {
    m_nCurGroup = group;
    m_nCurItem = item;
    OnChoiceChanged();
}

INT_PTR CMenuComboBox::AddString(LPCWSTR text, INT_PTR group, BOOL insertAtFront) {
    if (group < 0)
        throw std::invalid_argument("group");
    // Adding to group 2 of an empty box makes groups 0, 1 and 2, the first two without items.
    while (static_cast<size_t>(group) >= m_groups.size())
        m_groups.emplace_back();
    CComboBoxStringGroup& items = m_groups[static_cast<size_t>(group)];
    const bool wasEmpty = items.empty();
    INT_PTR index = 0;
    if (insertAtFront) {
        items.insert(items.begin(), CString(text));
        // An insertion at the front moves the others down by one, so a current item 3 becomes 4
        // and still names the same text.
        if (group == m_nCurGroup && m_nCurItem >= 0)
            ++m_nCurItem;
    } else {
        items.emplace_back(text);
        index = static_cast<INT_PTR>(items.size()) - 1;
    }
    // This first choice is a full change of choice: the parent gets CBN_SELCHANGE unless m_bSilent
    // is set, and CanSelectItem is not asked.
    if (wasEmpty && m_nCurItem < 0 && !items.empty())
        SelectChoice(group, 0);
    return index;
}

// With item 5 current, removing item 2 of the same group makes 4 current, which is the same text.
// The window text is not touched and nothing is reported. A bad group throws, but the item index
// is not checked.
void CMenuComboBox::RemoveItem(INT_PTR group, INT_PTR item) {
    CComboBoxStringGroup& items = m_groups.at(static_cast<size_t>(group));
    items.erase(items.begin() + item);
    if (group == m_nCurGroup && m_nCurItem > item)
        --m_nCurItem;
}

void CMenuComboBox::SetIcons(BOOL enable, BOOL anchor) {
    if (enable == m_bAutoFit && anchor == m_bAnchor)
        return;
    m_bAutoFit = enable;
    m_bAnchor = anchor;
    if (enable && m_hWnd)
        FitToText(GetDpiContext()->metrics, anchor);
}

// Fits even when auto-fit is off; the stored maximum also limits later automatic fits.
int CMenuComboBox::SetDropWidth(DPI_METRICS* m, BOOL anchor, int maxWidth) {
    m_nMaxWidth = maxWidth;
    return FitToText(m, anchor);
}

int CMenuComboBox::CurrentColorSlot() const {
    if (m_hWnd && !::IsWindowEnabled(m_hWnd))
        return kSlotDisabled;
    // IsWindowEnabled tells only a window's own state, so the parents are walked to show the box
    // disabled inside a disabled panel. The walk ends at the first window without WS_CHILD, so a
    // disabled top-level window does not count.
    for (HWND h = m_hWnd; h && (::GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD); h = ::GetParent(h))
        if (!::IsWindowEnabled(h))
            return kSlotDisabled;
    return (m_bHover || m_connectedHot) ? kSlotHot : kSlotNormal;
}

void CMenuComboBox::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                           const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    const int slot = CurrentColorSlot();
    const bool enabled = slot != kSlotDisabled;
    const int s = DpiUnit(m->xDpi), t = ScaleByDpi(3, m->xDpi), a = m_nArrowSize;
    const int gap = m->Size(DPI_SIZE_GAP);
    draw::SolidColorBrush* brush = GetBrush();

    CString text;
    GetWindowText(text);
    GetItemDisplayText(text);
    if (!text.IsEmpty()) {
        const draw::RectF box{0, 0, static_cast<float>(cx - ArrowAreaWidth(m) - gap), static_cast<float>(cy)};
        brush->setColor((*theme)[slot]);
        if (enabled)
            DrawTextScaled(&m_layoutCache, dc, text, m_nFontIndex, GetDrawTextFlags(), &box, brush, m, theme,
                           0);
        else
            DrawTextLayoutInRect(&m_layoutCache, dc, text, m_nFontIndex, GetDrawTextFlags(), &box, brush, m,
                                 0);
    }

    // With a = t = 3, s = 1, cx = 100 and cy = 20, x0 is 92 and y0 is (20 - 3 - 6) / 2 + 1 = 6.
    // The upper arrow then covers 6 to 9 and the lower one 12 to 15.
    const float x0 = static_cast<float>(cx - s - (2 * a + 1));
    const float y0 = static_cast<float>((cy - t - 2 * a) / 2 + s);
    const float w = static_cast<float>(2 * a + 1);
    const draw::RectF up{x0, y0, x0 + w, y0 + static_cast<float>(a)};
    const draw::RectF down{x0, y0 + static_cast<float>(a + t), x0 + w, y0 + static_cast<float>(2 * a + t)};
    // The shadow is the same pair of arrows moved right and down by s. It is drawn first so that
    // the real arrows cover it, and the old transform must be back before they are drawn.
    if (enabled) {
        const draw::Matrix3x2F saved = dc->transform();
        dc->setTransform(draw::Matrix3x2F::translation(static_cast<float>(s), static_cast<float>(s)) * saved);
        brush->setColor((*theme)[kSlotShadow]);
        FillArrowTriangle(dc, brush, up, ARROW_UP);
        FillArrowTriangle(dc, brush, down, ARROW_DOWN);
        dc->setTransform(saved);
    }
    brush->setColor((*theme)[slot]);
    FillArrowTriangle(dc, brush, up, ARROW_UP);
    FillArrowTriangle(dc, brush, down, ARROW_DOWN);
}

LRESULT CMenuComboBox::OnMsgLButtonDownCombo(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    if (m_groups.empty())
        return r;
    m_popupMenu.CreatePopupMenu();
    for (size_t g = 0; g < m_groups.size(); ++g) {
        const CComboBoxStringGroup& items = m_groups[g];
        for (size_t j = 0; j < items.size(); ++j) {
            CString text = items[j];
            // Menus take a single "&" as a mnemonic mark, so it is doubled. This happens before
            // GetItemDisplayText, so an override gets "A && B" here but "A & B" from OnDraw.
            text.Replace(u"&", u"&&");
            GetItemDisplayText(text);
            const bool current =
                static_cast<INT_PTR>(g) == m_nCurGroup && static_cast<INT_PTR>(j) == m_nCurItem;
            m_popupMenu.AppendMenu(MF_STRING | (current ? MF_CHECKED : 0), kItemsPerGroup * g + j + 1, text);
        }
        if (g + 1 < m_groups.size())
            m_popupMenu.AppendMenu(MF_SEPARATOR);
    }
    CRect window;
    GetWindowRect(&window);
    // On a virtual screen 1080 pixels high, a box whose top is at 600 opens upward, since 600 is
    // more than 540.
    const bool upward = window.top > ::GetSystemMetrics(SM_CYVIRTUALSCREEN) / 2;
    const int result = m_popupMenu.TrackPopupMenu(upward ? kOpenUpward : kOpenDownward, window.right,
                                                  upward ? window.top : window.bottom, this);
    // The menu is gone before the result is used, so IsPopupOpen is already false when the parent
    // hears of a new choice.
    m_popupMenu.DestroyMenu();
    if (result <= 0)
        return r;
    // Id 2006 gives 2005 / 1000 = group 2 and 2005 % 1000 = item 5. The added 1 keeps 0 free for a
    // menu closed without a choice.
    const INT_PTR group = (result - 1) / kItemsPerGroup, item = (result - 1) % kItemsPerGroup;
    // An override may carry out a command here, as the folder box does with its chooser, and
    // change the groups meanwhile. The range check and the comparison with the current choice
    // therefore come after it.
    if (!CanSelectItem(item, group))
        return r;
    if (static_cast<size_t>(group) >= m_groups.size() ||
        static_cast<size_t>(item) >= m_groups[static_cast<size_t>(group)].size())
        return r;
    if (group == m_nCurGroup && item == m_nCurItem)
        return r;
    SelectChoice(group, item);
    return r;
}

} // namespace PECTRL
