// The label, the group box and the split lines.
#include "controls/labels/Label.h"

#include "render/RenderContext.h"
#include "windowsystem/draw/HwndTarget.h"

namespace PECTRL {

namespace {

constexpr UINT kNoId = static_cast<UINT>(-1);

void fillHalf(draw::DeviceContext* dc, draw::SolidColorBrush& brush, const draw::ColorF& c,
              const draw::RectF& r) {
    brush.setColor(c);
    dc->fillRectangle(r, brush);
}

} // namespace

// ---- the label ----

CLabel::CLabel(int multiLine) {
    m_bMultiLine = multiLine;
}

CLabel::~CLabel() = default;

BOOL CLabel::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // Stored before the window exists, so that a flag query during creation already sees the
    // style; a failed creation clears it again below.
    m_wStaticStyle = static_cast<WORD>(style & 0xFFFF);
    // The caller's high style bits except those of the control style, which are always set.
    if (CBaseWnd::Create((style & 0xA9FF0000) | kControlStyle, rect, text, parent, id))
        return 1;
    m_wStaticStyle = 0;
    return 0;
}

// Repeating the current state costs no redraw. On a change UpdateWindow paints at once instead of
// waiting for the message queue to run empty.
void CLabel::SetConnectedHot(BOOL hot) {
    if (hot == m_connectedHot)
        return;
    m_connectedHot = hot;
    if (m_hWnd) {
        InvalidateRect(nullptr, 0);
        UpdateWindow();
    }
}

// Translates the stored SS_ bits into DT_ flags at each call; without a window the base class
// decides.
UINT CLabel::GetDrawTextFlags() {
    if (!m_hWnd)
        return CTextCtrlBase::GetDrawTextFlags();
    const DWORD style = m_wStaticStyle;
    UINT flags = m_bMultiLine ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
    if (style & SS_CENTERIMAGE)
        flags |= DT_VCENTER;
    if (style & SS_NOPREFIX)
        flags |= DT_NOPREFIX;
    // The low five bits hold one number and not separate flags, so they are compared as a whole:
    // SS_CENTER is 1, SS_RIGHT is 2, and a bit test would also match type 3.
    if ((style & 0x1F) == SS_RIGHT)
        flags |= DT_RIGHT;
    else if ((style & 0x1F) == SS_CENTER)
        flags |= DT_CENTER;
    // The ellipsis kind is a two-bit number as well: SS_WORDELLIPSIS has the bits of both other
    // kinds, so testing single bits would confuse them. Each kind adds DT_SINGLELINE, even to a
    // label made as multi-line.
    switch (style & SS_ELLIPSISMASK) {
    case SS_ENDELLIPSIS:
        flags |= DT_END_ELLIPSIS | DT_SINGLELINE;
        break;
    case SS_PATHELLIPSIS:
        flags |= DT_PATH_ELLIPSIS | DT_SINGLELINE;
        break;
    case SS_WORDELLIPSIS:
        flags |= DT_WORD_ELLIPSIS | DT_SINGLELINE;
        break;
    default:
        break;
    }
    return flags;
}

// The base class draws first and the text goes on top; without a brush or metrics the label stays
// at what the base drew.
void CLabel::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                    const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush || !m)
        return;
    CString text;
    GetWindowText(text);
    const draw::RectF rect{0, 0, static_cast<float>(cx), static_cast<float>(cy)};
    if (!IsWindowChainDisabled(this)) {
        m_brush->setColor((*theme)[m_connectedHot ? 42 : 41]);
        DrawTextScaled(&m_layoutCache, dc, text, m_nFontIndex, GetDrawTextFlags(), &rect, m_brush.get(), m,
                       theme, 0);
    } else {
        // The disabled text goes through the call that takes no theme, so it appears in slot 43
        // without the shadow.
        m_brush->setColor((*theme)[43]);
        DrawTextLayoutInRect(&m_layoutCache, dc, text, m_nFontIndex, GetDrawTextFlags(), &rect, m_brush.get(),
                             m, 0);
    }
}

// ---- the group box ----

BEGIN_MESSAGE_MAP(CGroupBox, CButtonDef)
afx::onMessage(WM_ERASEBKGND, &CGroupBox::OnMsgEraseBkgnd),
    END_MESSAGE_MAP()

        BOOL CGroupBox::Create(LPCWSTR text, const RECT& rect, CWnd* parent, UINT id) {
    return CButton::Create(text, kControlStyle | BS_GROUPBOX, rect, parent, id);
}

// A box from a dialog template may carry another button style, so it is set here by message once
// the window is attached; the last argument asks for a redraw.
void CGroupBox::PreSubclassWindow() {
    CButtonDef::PreSubclassWindow();
    SendMessage(BM_SETSTYLE, BS_GROUPBOX, 1);
}

// For this message wParam carries the device context to erase into.
LRESULT CGroupBox::OnMsgEraseBkgnd(WPARAM wParam, LPARAM) {
    if (const draw::Ref<draw::GdiDc> dc = draw::GdiDcForPaintContext(reinterpret_cast<HDC>(wParam))) {
        CRect client;
        GetClientRect(&client);
        dc->fillSolidRect({client.left, client.top, client.right, client.bottom},
                          ::GetSysColor(COLOR_BTNFACE));
    }
    // Nonzero tells the system that the background is done, so it does not erase with the class
    // brush.
    return 1;
}

// ---- the split lines ----

CSplitLine::CSplitLine(int kind, int leftInset, int rightInset)
    : m_nKind(kind), m_nLeftInset(leftInset), m_nRightInset(rightInset) {}

CSplitLine::~CSplitLine() = default;

// The one-pixel square is a placeholder: OnInitWindow calls Place, which gives the line its real
// width and height.
BOOL CSplitLine::Create(int y, CWnd* parent) {
    return CBaseWnd::Create(kControlStyle, CRect(0, y, 1, y + 1), u"SplitLine", parent, kNoId);
}

BOOL CSplitLine::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    // Placing needs the window and its DPI context, so it follows the base initialisation.
    Place(nullptr);
    return 1;
}

// Compares the wanted rectangle with the present one and calls SetWindowPos only for a difference,
// so repeated layouts cause no needless move or size messages. The result is the y below the line,
// from which a caller can go on stacking.
int CSplitLine::Place(const int* pY) {
    if (!m_hWnd)
        return 0;
    CWnd* parent = GetParent();
    CRect client(0, 0, 0, 0);
    if (parent)
        parent->GetClientRect(&client);
    CRect now;
    GetWindowRect(&now);
    // The window rectangle comes in screen coordinates and must be in the parent's before it is
    // compared with x and y.
    if (parent)
        parent->ScreenToClient(&now);
    // With a client area from 0 to 300 and insets of 10 and 20, x is 10 and the width 300 - 10 -
    // 20 = 270.
    const int x = m_nLeftInset + client.left;
    const int width = client.right - x - m_nRightInset;
    const int height = GetDpiContext()->metrics->Size(DPI_SIZE_LINE);
    const int y = pY ? *pY : now.top;
    UINT flags = SWP_NOZORDER;
    if (x == now.left && y == now.top)
        flags |= SWP_NOMOVE;
    if (width == now.Width() && height == now.Height())
        flags |= SWP_NOSIZE;
    // With both flags set nothing would change, and the call is left out.
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
        SetWindowPos(nullptr, x, y, width, height, flags);
    return y + height;
}

void CSplitLine::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                        const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush)
        return;
    // Kind 0 gives the slots 31 over 29, kind 1 gives 32 over 29 and kind 2 gives 33 over 30;
    // another number counts as 0.
    const int upper = m_nKind == 2 ? 33 : m_nKind == 1 ? 32 : 31;
    const int lower = m_nKind == 2 ? 30 : 29;
    const auto w = static_cast<float>(cx), h = static_cast<float>(cy);
    fillHalf(dc, *m_brush, (*theme)[upper], {0, 0, w, h / 2});
    fillHalf(dc, *m_brush, (*theme)[lower], {0, h / 2, w, h});
}

CSplitVLine::CSplitVLine(int) {}

CSplitVLine::~CSplitVLine() = default;

BOOL CSplitVLine::Create(CWnd* parent, int length, int x, int y) {
    // The line has no window yet, so its default length comes from the parent's metrics.
    if (length == 0)
        length = GetWndDpiContext(parent)->metrics->Size(DPI_SIZE_ROW_HEIGHT);
    m_nLength = length;
    return CBaseWnd::Create(kControlStyle, CRect(x, y, x + 1, y + length), u"SplitVLine", parent, kNoId);
}

int CSplitVLine::Place(int x, int y) {
    if (!m_hWnd)
        return 0;
    const int width = GetDpiContext()->metrics->Size(DPI_SIZE_LINE);
    // The width is set anew from the current metrics, which replaces the one-pixel width given at
    // creation; the length is the stored one.
    SetWindowPos(nullptr, x, y, width, m_nLength, SWP_NOZORDER);
    return x + width;
}

void CSplitVLine::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                         const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush)
        return;
    const auto w = static_cast<float>(cx), h = static_cast<float>(cy);
    fillHalf(dc, *m_brush, (*theme)[32], {0, 0, w / 2, h});
    fillHalf(dc, *m_brush, (*theme)[29], {w / 2, 0, w, h});
}

} // namespace PECTRL
