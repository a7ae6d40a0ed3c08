// Check boxes and radio buttons: the base with its group rule, and its colour, text radio and text
// check forms.
#include "controls/buttons/CheckButton.h"

#include <algorithm>
#include <cmath>

#include "controls/DpiScale.h"
#include "controls/buttons/BaseButton.h"
#include "controls/paint/DrawHelpers.h"

namespace PECTRL {

namespace {

// Keeps the checked state of check boxes and radio buttons and draws their three forms. A press
// runs OnMsgCheckDown, which changes the state through SetCheck and then reports to the parent;
// SetCheck stores the state, asks for a redraw and, for a radio button that becomes checked, walks
// the sibling windows to uncheck the group. Each derived OnDraw calls CCheckButton::OnDraw first,
// because that call refreshes m_bDisabledLook and paints the state fills that the swatch, text or
// box then goes over. The drawing code shares the single m_brush, so its colour has to be set
// before each use.
draw::RectF rectF(float l, float t, float r, float b) {
    return {l, t, r, b};
}

/// A stroke style made once and kept in `slot`.
draw::StrokeStyle* cachedStroke(draw::Ref<draw::StrokeStyle>& slot, const draw::StrokeStyleProperties& p,
                                const float* dashes, uint32_t count) {
    // The properties count only on the call that fills the slot; later calls return the kept style
    // whatever they pass. A slot must therefore belong to one fixed set of properties.
    if (!slot)
        GetD2DFactory()->createStrokeStyle(p, dashes, count, slot);
    return slot.get();
}

} // namespace

// ---- the base ----

BEGIN_MESSAGE_MAP(CCheckButton, CD2DBaseWnd)
afx::onMessage(WM_LBUTTONDOWN, &CCheckButton::OnMsgCheckDown),
    afx::onMessage(WM_SETCURSOR, &CCheckButton::OnMsgCheckSetCursor),
    afx::onMessage(WM_MOUSELEAVE, &CCheckButton::OnMsgCheckMouseLeave),
    afx::onMessage(BM_CLICK, &CCheckButton::OnMsgCheckClick),
    END_MESSAGE_MAP()

        CCheckButton::CCheckButton(int type, int hoverFill, int checkedFill)
    : CD2DBaseWnd(0), m_nType(type), m_bHoverFill(hoverFill), m_bCheckedFill(checkedFill) {}

CCheckButton::~CCheckButton() = default;

BOOL CCheckButton::Create(LPCWSTR name, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControlWindow(*this, name, rect, parent, id);
}

// FromHandlePermanent finds only windows already bound to a C++ object, so foreign siblings give
// null and are skipped, as are check boxes standing in the same group. The SetCheck(0) made here
// starts no group walk of its own, which keeps the unchecking from recursing.
void CCheckButton::UncheckRadio(HWND h) {
    auto* other = dynamic_cast<CCheckButton*>(CWnd::FromHandlePermanent(h));
    if (other && other->m_nType == RADIO_BUTTON)
        other->SetCheck(0);
}

BOOL CCheckButton::SetCheck(BOOL check) {
    const BOOL previous = m_bChecked;
    // Reduced to 0 or 1 so that the comparison holds for any nonzero argument: SetCheck(2) on a
    // checked button counts as no change.
    check = check ? 1 : 0;
    if (check == previous)
        return previous;
    m_bChecked = check;
    Redraw(1);
    // The walk needs a window, since the group is defined by sibling order. Unchecking touches no
    // other button, so a group may end up with none checked.
    if (m_nType == RADIO_BUTTON && check && m_hWnd) {
        // The group: the siblings after this one up to the next WS_GROUP window, and those before it
        // back to the nearest WS_GROUP window (none when this one starts the group). Windows of other
        // classes are passed over.
        for (HWND h = ::GetWindow(m_hWnd, GW_HWNDNEXT); h && !(::GetWindowLongPtr(h, GWL_STYLE) & WS_GROUP);
             h = ::GetWindow(h, GW_HWNDNEXT))
            UncheckRadio(h);
        // Example: siblings A (WS_GROUP), B, C, D (WS_GROUP). Checking C ends the forward loop at
        // D at once; the backward loop unchecks B, then A, and stops there.
        if (!(GetStyle() & WS_GROUP))
            for (HWND h = ::GetWindow(m_hWnd, GW_HWNDPREV); h; h = ::GetWindow(h, GW_HWNDPREV)) {
                UncheckRadio(h);
                // Tested after the uncheck because the WS_GROUP window found backwards is the
                // first member of this group. In the forward loop such a window opens the next
                // group, so there the test comes first.
                if (::GetWindowLongPtr(h, GWL_STYLE) & WS_GROUP)
                    break;
            }
    }
    return previous;
}

BOOL CCheckButton::GetCheck() {
    return m_bChecked;
}

void CCheckButton::SetToolTipText(LPCWSTR text) {
    SetButtonToolTip(*this, text);
}

void CCheckButton::LayoutChildren(int cx, int cy, DPI_METRICS*) {
    SetButtonToolRect(*this, cx, cy);
}

// Set the initial check after creating the window. The reset writes m_bChecked directly, so it
// causes neither a redraw nor a group walk.
BOOL CCheckButton::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    const BOOL ok = CD2DBaseWnd::OnInitWindow(m, theme);
    m_bChecked = 0; // a state set before the window existed does not survive its creation
    return ok;
}

// The hover look is worked out from m_bHover at drawing time, so entering needs only a redraw;
// OnMsgCheckMouseLeave does the same on the way out.
void CCheckButton::OnMouseEnter(UINT, POINT) {
    Redraw(1);
}

void CCheckButton::FillRect(draw::DeviceContext* dc, const draw::ColorF& colour, float l, float t, float r,
                            float b) {
    // Leaves the shared brush in this colour and needs m_brush to exist; callers test it
    // beforehand.
    m_brush->setColor(colour);
    dc->fillRectangle({l, t, r, b}, *m_brush);
}

void CCheckButton::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                          const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    // Worked out afresh on every draw and ahead of the brush test, so derived drawing has the
    // current value even when no brush is there and the fills are skipped.
    m_bDisabledLook = IsWindowChainDisabled(this);
    if (!m_brush)
        return;
    DrawButtonFills(dc, *m_brush, theme, m, cx, cy, m_bCheckedFill && m_bChecked, m_bDisabledLook,
                    m_bHoverFill && m_bHover);
}

// The state changes on the press, not on the release, and the parent is told only after SetCheck
// has finished, so its handler already sees the new state of the whole group.
LRESULT CCheckButton::OnMsgCheckDown(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    if (m_nType == RADIO_BUTTON) {
        // Pressing a radio button that is already checked changes nothing and sends no WM_COMMAND.
        if (m_bChecked)
            return r;
        SetCheck(1);
    } else {
        SetCheck(!m_bChecked);
    }
    // The handle is tested again because the steps before it can run other code. SendMessage
    // returns only after the parent's handler, which may destroy the button, so nothing but the
    // local result is used afterwards.
    if (::IsWindow(m_hWnd))
        ::SendMessage(::GetParent(m_hWnd), WM_COMMAND,
                      MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), BN_CLICKED),
                      reinterpret_cast<LPARAM>(m_hWnd));
    return r;
}

LRESULT CCheckButton::OnMsgCheckSetCursor(WPARAM, LPARAM) {
    ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
    // A nonzero result ends the WM_SETCURSOR processing, so the cursor set here is not replaced by
    // a default one.
    return 1;
}

LRESULT CCheckButton::OnMsgCheckMouseLeave(WPARAM wParam, LPARAM lParam) {
    // The base handler goes first so that the redraw is requested with the hover state it leaves
    // behind.
    const LRESULT r = CBaseWnd::OnMsgMouseLeave(wParam, lParam);
    Redraw(1);
    return r;
}

LRESULT CCheckButton::OnMsgCheckClick(WPARAM, LPARAM) {
    // The played press arrives in OnMsgCheckDown, so BM_CLICK changes the state and notifies the
    // parent just as the mouse does.
    PlayButtonClick(*this);
    return 0;
}

// ---- the colour radio button ----

CColorRadioButton::CColorRadioButton() : CCheckButton(RADIO_BUTTON, 1, 0) {
    m_bDisabledVeil = 1;
}

CColorRadioButton::~CColorRadioButton() = default;

BOOL CColorRadioButton::Create(COLORREF colour, const RECT& rect, CWnd* parent, UINT id, BOOL noColour) {
    // Stored before the window is created, so that a draw during creation already has the right
    // colour.
    m_bNoColor = noColour;
    m_color = colour;
    Redraw();
    return CreateControlWindow(*this, u"color_radio", rect, parent, id);
}

// The mark has no visible effect while the button is checked, because the solid frame takes
// precedence in OnDraw.
void CColorRadioButton::SetMarked(BOOL marked) {
    marked = marked ? 1 : 0;
    if (marked == m_bMarked)
        return;
    m_bMarked = marked;
    Redraw();
}

void CColorRadioButton::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                               const THEME_COLORS* theme) {
    CCheckButton::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush || !m)
        return;
    const DRAW_HELPER_CONTEXT helper{m->xDpi, m->yDpi, theme};
    RECT widths;
    GetDpiLineWidths(helper, &widths);
    const auto s = static_cast<float>(DpiUnit(m->xDpi));
    const auto a = static_cast<float>(widths.left), b = static_cast<float>(widths.right);
    const auto w = static_cast<float>(cx), h = static_cast<float>(cy);
    // With s = 1 and both line widths 1, a 20 by 20 button gets the swatch (3, 3) to (18, 18).
    const draw::RectF swatch = rectF(2 * s + a, 2 * s + a, w - s - b, h - s - b);
    // A stroke is centred on its path: at s = 2 the path lies at 3 and the line covers 2 to 4,
    // which keeps its edges on whole pixels.
    const draw::RectF frame = rectF(1.5f * s, 1.5f * s, w - 1.5f * s, h - 1.5f * s);
    if (!m_bNoColor) {
        // COLORREF holds red in the lowest byte: 0x00FF8000 gives red 0, green 128/255 and blue 1.
        // The swatch is always opaque.
        const draw::ColorF c{(m_color & 0xFF) / 255.0f, ((m_color >> 8) & 0xFF) / 255.0f,
                             ((m_color >> 16) & 0xFF) / 255.0f, 1.0f};
        FillRect(dc, c, swatch.left, swatch.top, swatch.right, swatch.bottom);
    } else {
        m_brush->setColor((*theme)[m_bDisabledLook ? 43 : 41]);
        dc->drawLine({swatch.left, swatch.top}, {swatch.right, swatch.bottom}, *m_brush, s);
        dc->drawLine({swatch.left, swatch.bottom}, {swatch.right, swatch.top}, *m_brush, s);
    }
    if (!m_bDisabledLook) {
        FillRect(dc, (*theme)[31], swatch.left, swatch.top, swatch.right, swatch.top + s);
        DrawFrameLines(nullptr, helper, dc,
                       rectF(std::round(2 * s), std::round(2 * s), std::round(w - s), std::round(h - s)), 1);
    }
    if (m_bChecked) {
        // Drawing the checked state drops the mark, so after a later uncheck the dashed frame
        // returns only with another SetMarked(1).
        m_bMarked = 0;
        m_brush->setColor((*theme)[1]);
        dc->drawRectangle(frame, *m_brush, s);
    } else if (m_bMarked) {
        draw::StrokeStyleProperties p;
        p.dashStyle = draw::DashStyle::custom;
        // Direct2D measures dashes in stroke widths: at s = 2 the dashes are 8 long with gaps of
        // 2. The kept style thus fits every DPI.
        const float dashes[] = {4, 1};
        m_brush->setColor((*theme)[41]);
        dc->drawRectangle(frame, *m_brush, s, cachedStroke(m_dashStyle, p, dashes, 2));
    }
}

// ---- the text radio button ----

CTextRadioButton::CTextRadioButton(int hoverFill, int checkedFill)
    : CCheckButton(RADIO_BUTTON, hoverFill, checkedFill) {}

CTextRadioButton::~CTextRadioButton() = default;

UINT CTextRadioButton::GetDrawTextFlags() {
    return CenteredButtonTextFlags(m_bMultiLine, m_bPrefix);
}

std::pair<int, int> CTextRadioButton::GetTextPaddingX(DPI_METRICS* m) {
    // Without a fill the button's area has no visible edge to keep away from, so the text needs no
    // margin.
    if (!m_bHoverFill && !m_bCheckedFill)
        return {0, 0};
    const int margin = m ? m->Size(DPI_SIZE_MARGIN) : 6;
    return {margin, margin};
}

void CTextRadioButton::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                              const THEME_COLORS* theme) {
    CCheckButton::OnDraw(dc, cx, cy, update, m, theme);
    if (!m)
        return;
    // Disabled wins over checked, and checked over hover. On the checked fill the text takes the
    // control's own background colour, which sets it off from the slot 41 fill; the index is
    // capped at the last theme slot to stay inside the table.
    int slot;
    if (m_bDisabledLook)
        slot = 43;
    else if (m_bChecked)
        slot =
            m_bCheckedFill ? static_cast<int>(std::min<uint64_t>(m_nBkColorIndex, kThemeSlotCount - 1)) : 42;
    else
        slot = m_bHover ? 42 : 41;
    const draw::ColorF colour = (*theme)[slot];
    const draw::RectF rect = rectF(0, 0, static_cast<float>(cx), static_cast<float>(cy));
    const CString text = windowText(*this);
    if (m_bDisabledLook || (m_bChecked && m_bCheckedFill))
        DrawTextLayoutColored(&m_layoutCache, dc, text, m_nFontIndex, GetDrawTextFlags(), &rect, &colour, m,
                              0);
    else
        DrawTextScaledColored(&m_layoutCache, dc, text, m_nFontIndex, GetDrawTextFlags(), &rect, &colour, m,
                              theme, 0);
}

// ---- the text check box ----

CTextCheckButton::CTextCheckButton(int boxAtLeft) : CCheckButton(CHECK_BOX, 0, 0), m_bBoxAtLeft(boxAtLeft) {}

CTextCheckButton::~CTextCheckButton() = default;

UINT CTextCheckButton::GetDrawTextFlags() {
    UINT flags = CTextCtrlBase::GetDrawTextFlags();
    // Right alignment makes the text end beside the box instead of starting at the far edge.
    if (!m_bBoxAtLeft)
        flags |= DT_RIGHT;
    return flags;
}

std::pair<int, int> CTextCheckButton::GetTextPaddingX(DPI_METRICS* m) {
    const UINT dpi = m ? m->xDpi : 96;
    // Must equal the e + g that OnDraw leaves free beside the box, or measured and drawn text
    // would disagree. Without metrics it is 12 + 4 = 16.
    const int room = ScaleByDpi(12, dpi) + (m ? m->Size(DPI_SIZE_GAP) : 4);
    return m_bBoxAtLeft ? std::make_pair(room, 0) : std::make_pair(0, room);
}

void CTextCheckButton::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                              const THEME_COLORS* theme) {
    CCheckButton::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush || !m)
        return;
    const int e = ScaleByDpi(12, m->xDpi), g = m->Size(DPI_SIZE_GAP);
    const auto s = static_cast<float>(DpiUnit(m->xDpi));
    const int boxSlot = m_bDisabledLook ? 43 : (m_bHover ? 42 : 41);
    const int markSlot = m_bDisabledLook ? 41 : 42;
    // With s = 1, e = 12 and cy = 21, y is 4 by integer division. The box path then runs from 5.5
    // to 16.5, so its stroke covers 5 to 17.
    const auto x = static_cast<float>(m_bBoxAtLeft ? 0 : cx - e), y = static_cast<float>((cy - e) / 2);
    const auto fe = static_cast<float>(e);
    // The box one scale step lower than centred, inset by half a stroke.
    const draw::RectF box = rectF(x + s / 2, y + s + s / 2, x + fe - s / 2, y + fe + s - s / 2);
    // The offset second outline is drawn before the box so that the box lies on top where they
    // cross.
    if (!m_bDisabledLook) {
        m_brush->setColor((*theme)[44]);
        dc->drawRectangle({box.left + s, box.top + s, box.right + s, box.bottom + s}, *m_brush, s);
    }
    m_brush->setColor((*theme)[boxSlot]);
    dc->drawRectangle(box, *m_brush, s);
    if (m_bChecked) {
        draw::StrokeStyleProperties p;
        p.startCap = draw::CapStyle::round;
        p.endCap = draw::CapStyle::round;
        draw::StrokeStyle* style = cachedStroke(m_checkStyle, p, nullptr, 0);
        const float l = box.left, t = box.top;
        // For a left box at (0.5, 5.5) with fe = 12 the mark runs from (3.5, 11.5) to the corner
        // (6.5, 13.3) and up to (8.9, 7.9). Both lines end in the corner, where the round caps
        // close the joint.
        const draw::PointF corner{l + 0.5f * fe, t + 0.65f * fe};
        const auto width = static_cast<float>(ScaleByDpi(2, m->xDpi));
        m_brush->setColor((*theme)[markSlot]);
        dc->drawLine({l + 0.25f * fe, t + 0.5f * fe}, corner, *m_brush, width, style);
        dc->drawLine(corner, {l + 0.7f * fe, t + 0.2f * fe}, *m_brush, width, style);
    }
    // With cx = 100, e = 12 and g = 4 the text spans 16 to 100 beside a left box and 0 to 84
    // beside a right one.
    const draw::RectF text =
        m_bBoxAtLeft ? rectF(static_cast<float>(e + g), 0, static_cast<float>(cx), static_cast<float>(cy))
                     : rectF(0, 0, static_cast<float>(cx - e - g), static_cast<float>(cy));
    const draw::ColorF colour = (*theme)[boxSlot];
    const CString label = windowText(*this);
    if (m_bDisabledLook)
        DrawTextLayoutColored(&m_layoutCache, dc, label, m_nFontIndex, GetDrawTextFlags(), &text, &colour, m,
                              0);
    else
        DrawTextScaledColored(&m_layoutCache, dc, label, m_nFontIndex, GetDrawTextFlags(), &text, &colour, m,
                              theme, 0);
}

} // namespace PECTRL
