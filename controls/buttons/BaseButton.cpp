// The button base: press, hover, cursor, tooltip and the click reported on release.
#include "controls/buttons/BaseButton.h"

#include <algorithm>

#include "controls/DpiScale.h"

namespace PECTRL {

namespace {

// Adding, removing and resizing the tooltip area must use the same id, or they would address
// different tools.
constexpr UINT_PTR kToolId = 1;

} // namespace

BEGIN_MESSAGE_MAP(CBaseButton, CD2DBaseWnd)
afx::onMessage(WM_SETCURSOR, &CBaseButton::OnMsgSetCursor),
    afx::onMessage(WM_MOUSEMOVE, &CBaseButton::OnMsgButtonMouseMove),
    afx::onMessage(WM_MOUSELEAVE, &CBaseButton::OnMsgButtonMouseLeave),
    afx::onMessage(WM_LBUTTONDOWN, &CBaseButton::OnMsgButtonDown),
    afx::onMessage(WM_LBUTTONUP, &CBaseButton::OnMsgButtonUp),
    afx::onMessage(WM_LBUTTONDBLCLK, &CBaseButton::OnMsgButtonDblClk),
    afx::onMessage(WM_RBUTTONDOWN, &CBaseButton::OnMsgRButtonDown),
    afx::onMessage(WM_CAPTURECHANGED, &CBaseButton::OnMsgCaptureChanged),
    afx::onMessage(BM_CLICK, &CBaseButton::OnMsgClick),
    END_MESSAGE_MAP()

        CBaseButton::CBaseButton(int hoverFill, int pressedFill)
    : CD2DBaseWnd(0), m_bHoverFill(hoverFill), m_bPressedFill(pressedFill) {}

CBaseButton::~CBaseButton() = default;

BOOL CBaseButton::Create(LPCWSTR name, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControlWindow(*this, name, rect, parent, id);
}

void CBaseButton::SetToolTipText(LPCWSTR text) {
    SetButtonToolTip(*this, text);
}

// An unchanged state returns early and costs no redraw. Only the value 1 is drawn as pressed.
void CBaseButton::SetPressed(int state) {
    if (state == m_nPressState)
        return;
    m_nPressState = state;
    Redraw();
}

BOOL CBaseButton::FocusOwner() {
    // A focus target is used only while its window exists; otherwise the base class decides where
    // the focus goes.
    if (m_pFocusTarget && m_pFocusTarget->m_hWnd) {
        m_pFocusTarget->SetFocus();
        return 1;
    }
    return CD2DBaseWnd::FocusOwner();
}

void CBaseButton::LayoutChildren(int cx, int cy, DPI_METRICS*) {
    SetButtonToolRect(*this, cx, cy);
}

void CBaseButton::OnMouseEnter(UINT, POINT) {
    Redraw();
}

draw::ColorF CBaseButton::ParentBkColor(const THEME_COLORS* theme) const {
    uint64_t index = m_nBkColorIndex;
    // The parent's colour index wins when the parent is a CBaseWnd object in the permanent handle
    // map; otherwise the button's own index stays. The result is capped at the last theme slot.
    if (const auto* parent = dynamic_cast<const CBaseWnd*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
        index = parent->GetBkColorIndex();
    return (*theme)[static_cast<int>(std::min<uint64_t>(index, kThemeSlotCount - 1))];
}

void CBaseButton::FillRect(draw::DeviceContext* dc, const draw::ColorF& colour, float l, float t, float r,
                           float b) {
    // Recolours the one shared brush, so each drawing step has to set its colour first. The brush
    // must exist, which OnDraw checks before calling.
    m_brush->setColor(colour);
    dc->fillRectangle({l, t, r, b}, *m_brush);
}

void CBaseButton::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                         const THEME_COLORS* theme) {
    m_bDisabledLook = IsWindowChainDisabled(this);
    m_bPressedLook = m_nPressState == 1;
    if (!m_brush)
        return;
    // Painting the update area in the parent's colour first makes the button blend into its
    // background wherever no fill follows.
    if (update)
        FillRect(dc, ParentBkColor(theme), static_cast<float>(update->left), static_cast<float>(update->top),
                 static_cast<float>(update->right), static_cast<float>(update->bottom));
    DrawButtonFills(dc, *m_brush, theme, m, cx, cy, m_bPressedFill && m_bPressedLook, m_bDisabledLook,
                    m_bHoverFill && m_bHover);
}

UINT CBaseButton::GetDrawTextFlags() {
    return CenteredButtonTextFlags(m_bMultiLine, m_bPrefix);
}

void CBaseButton::SendClick() {
    // The handle is copied first because the parent handles the message before SendMessage returns
    // and may destroy this object meanwhile.
    const HWND self = m_hWnd;
    ::SendMessage(::GetParent(self), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), BN_CLICKED),
                  reinterpret_cast<LPARAM>(self));
}

LRESULT CBaseButton::OnMsgSetCursor(WPARAM, LPARAM lParam) {
    if (!m_bHandCursor)
        return Default();
    // For WM_SETCURSOR the high word is the mouse message behind it. On a move,
    // OnMsgButtonMouseMove sets the hand itself, so it is not set twice; returning 1 stops further
    // cursor handling.
    if (HIWORD(static_cast<uintptr_t>(lParam)) != WM_MOUSEMOVE)
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
    return 1;
}

LRESULT CBaseButton::OnMsgButtonMouseMove(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseMove(wParam, lParam);
    if (m_bHandCursor)
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
    return r;
}

LRESULT CBaseButton::OnMsgButtonMouseLeave(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseLeave(wParam, lParam);
    Redraw();
    return r;
}

LRESULT CBaseButton::OnMsgButtonDown(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    // The pressed state is drawn before the capture is taken. Capture brings the release here even
    // when the pointer has left the button.
    m_nPressState = 1;
    Redraw(1);
    ::SetCapture(m_hWnd);
    return r;
}

LRESULT CBaseButton::OnMsgButtonUp(WPARAM, LPARAM lParam) {
    const LRESULT r = Default();
    // ReleaseCapture sends WM_CAPTURECHANGED to this window at once, so OnMsgCaptureChanged has
    // already reset the state when the next lines run.
    if (m_nPressState == 1) {
        ::ReleaseCapture();
        m_nPressState = 0;
        Redraw();
    }
    FocusOwner();
    CRect client;
    GetClientRect(&client);
    // Releasing outside the client area sends no click, so dragging off the button cancels it.
    if (client.PtInRect(CPoint(lParam)))
        SendClick(); // the parent may destroy the button here: nothing follows
    return r;
}

LRESULT CBaseButton::OnMsgButtonDblClk(WPARAM, LPARAM) {
    SendClick();
    return 0;
}

LRESULT CBaseButton::OnMsgRButtonDown(WPARAM, LPARAM) {
    const LRESULT r = Default();
    SendNotifyToParent(this, NM_RCLICK, nullptr);
    return r;
}

LRESULT CBaseButton::OnMsgCaptureChanged(WPARAM, LPARAM) {
    const LRESULT r = Default();
    // Losing the capture to another window ends the press, so the button does not stay drawn as
    // pressed.
    m_nPressState = 0;
    Redraw();
    return r;
}

LRESULT CBaseButton::OnMsgClick(WPARAM, LPARAM) {
    PlayButtonClick(*this);
    return 0;
}

void DrawButtonFills(draw::DeviceContext* dc, draw::SolidColorBrush& brush, const THEME_COLORS* theme,
                     const DPI_METRICS* m, int cx, int cy, BOOL stateFill, BOOL disabled, BOOL hoverFill) {
    // Without metrics the 96-DPI unit of 1 is used.
    const auto s = static_cast<float>(DpiUnit(m ? m->xDpi : 96));
    const auto w = static_cast<float>(cx), h = static_cast<float>(cy);
    if (stateFill) {
        if (!disabled) {
            brush.setColor((*theme)[41]);
            dc->fillRectangle({0, 0, w, h}, brush);
        } else {
            brush.setColor((*theme)[43]);
            // The stroke is centred on the rectangle, so an inset of half its width keeps it
            // inside: at 192 DPI s is 2, the left edge lies at 1 and the line covers 0 to 2.
            dc->drawRectangle({s / 2, s / 2, w - s / 2, h - s / 2}, brush, s);
        }
    }
    if (hoverFill) { // after the state fill, which it covers
        brush.setColor((*theme)[35]);
        dc->fillRectangle({0, 0, w, h}, brush);
    }
}

UINT CenteredButtonTextFlags(BOOL multiLine, BOOL prefix) {
    // DT_VCENTER works only with DT_SINGLELINE, so wrapped text is centred horizontally but starts
    // at the top.
    UINT flags = DT_END_ELLIPSIS | DT_CENTER | (multiLine ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER);
    // Without prefix handling an ampersand is drawn as itself and does not underline the next
    // letter.
    if (!prefix)
        flags |= DT_NOPREFIX;
    return flags;
}

void SetButtonToolRect(CBaseWnd& button, int cx, int cy) {
    if (button.ToolTip().m_hWnd) {
        const CRect area(0, 0, cx, cy);
        button.ToolTip().SetToolRect(&button, kToolId, &area);
    }
}

// Sends a press and a release at (0, 0), a point inside any client area that is not empty, so the
// release handler reports the click as for a real mouse.
void PlayButtonClick(CWnd& button) {
    const HWND self = button.m_hWnd;
    ::SendMessage(self, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    // The press may already have led to the window's destruction, so the saved handle is checked
    // before the release is sent.
    if (::IsWindow(self))
        ::SendMessage(self, WM_LBUTTONUP, 0, 0);
}

void SetButtonToolTip(CBaseWnd& button, LPCWSTR text) {
    // The text is stored even when there is no tooltip or button window yet; null counts as empty.
    button.m_toolTipText = text ? text : u"";
    if (!button.ToolTip().m_hWnd || !button.m_hWnd)
        return;
    CRect client;
    button.GetClientRect(&client);
    // The old tool is removed before the new one is added, so the button keeps a single tool under
    // this id.
    button.ToolTip().DelTool(&button, kToolId);
    button.ToolTip().AddTool(&button, button.m_toolTipText, &client, kToolId);
}

CString windowText(const CWnd& w) {
    CString text;
    w.GetWindowText(text);
    return text;
}

} // namespace PECTRL
