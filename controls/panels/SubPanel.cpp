// The sub-panel.
#include "controls/panels/SubPanel.h"

#include <typeinfo>

#include "controls/panels/Accordion.h"
#include "controls/text/UiText.h"
#include "controls/window/ConnectedCtrl.h"

namespace PECTRL {

namespace {

// Gives accordion pages their common behaviour: fitting their own height, creating the optional
// buttons and reporting commands. A refit starts in RelayoutInParent, climbs to the outermost
// nested sub-panel and resizes that one to the height from the virtual GetHeight. Apply, Cancel
// and Close end in one request sent to the parent window, with Cancel first marking its record.
// Accordion titles are found by walking up the window parents, so those calls have an effect only
// while the panel sits in a section's body. Button kinds and help corner are read while the window
// is initialised and must be set before.
CSubPanel* asSubPanel(CWnd* w) {
    return w && w->m_hWnd ? dynamic_cast<CSubPanel*>(CWnd::FromHandlePermanent(w->m_hWnd)) : nullptr;
}

/// The title whose body holds `panel` (exactly those classes, not subclasses), else null.
CAccordionTitlePanel* titleHolding(CSubPanel* panel) {
    if (!panel->m_hWnd)
        return nullptr;
    // Expects exactly two levels, panel to body to title. The permanent lookup finds only windows
    // that already have a C++ object attached.
    CWnd* body = CWnd::FromHandlePermanent(::GetParent(panel->m_hWnd));
    if (!body || typeid(*body) != typeid(CCollapsibleWnd))
        return nullptr;
    CWnd* title = CWnd::FromHandlePermanent(::GetParent(body->m_hWnd));
    if (!title || typeid(*title) != typeid(CAccordionTitlePanel))
        return nullptr;
    // The exact typeid match above is what makes this static_cast valid.
    return static_cast<CAccordionTitlePanel*>(title);
}

} // namespace

// Reset has no entry, so its command does not become a request to the parent as Apply, Close and
// Cancel do.
BEGIN_MESSAGE_MAP(CSubPanel, CD2DBaseWnd)
afx::onMessage(WMP_SUBPANEL_REFIT, &CSubPanel::OnMsgRefit), afx::onCommand(SUBPANEL_HELP, &CSubPanel::OnHelp),
    afx::onCommand(SUBPANEL_CANCEL, &CSubPanel::OnCancel),
    afx::onCommand(SUBPANEL_APPLY, &CSubPanel::OnChildCommand),
    afx::onCommand(SUBPANEL_CLOSE, &CSubPanel::OnChildCommand),
    END_MESSAGE_MAP()

        CSubPanel::CSubPanel() = default;
CSubPanel::~CSubPanel() = default;

BOOL CSubPanel::Create(int x, int y, int cx, int, CWnd* parent) {
    if (!parent || !parent->m_hWnd)
        return 0;
    // The height comes from the parent's metrics because this panel has no window yet. The call is
    // virtual, so a subclass's height applies from the start.
    const int h = GetHeightFor(GetWndDpiContext(parent)->metrics);
    return CreateEx(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
                    CRect(x, y, x + cx, y + h), u"SubPanel", parent, 1000);
}

int CSubPanel::GetHeight() {
    return GetHeightFor(GetDpiContext()->metrics);
}

int CSubPanel::GetHeightFor(DPI_METRICS*) {
    return 100;
}

void CSubPanel::SyncControls() {}

BOOL CSubPanel::RelayoutInParent() {
    if (!m_hWnd)
        return 0;
    // Off the window's thread nothing is resized yet: 1 means only that the refit was posted.
    // OnMsgRefit then calls this method again on the right thread.
    if (::GetWindowThreadProcessId(m_hWnd, nullptr) != ::GetCurrentThreadId()) {
        PostMessage(WMP_SUBPANEL_REFIT, 0, 0);
        return 1;
    }
    // A nested panel's height counts towards the panels around it, so the outermost one does the
    // fitting. Its own parent is no sub-panel, so the repeated call goes straight to the resize.
    if (CSubPanel* outer = asSubPanel(GetParent())) {
        while (CSubPanel* next = asSubPanel(outer->GetParent()))
            outer = next;
        if (outer != this)
            return outer->RelayoutInParent();
    }
    const int h = GetHeight();
    CRect r;
    GetWindowRect(&r);
    // At an unchanged height a resize would not repaint, yet the content may have changed, hence
    // the redraw.
    if (r.Height() == h) {
        Redraw(1);
        return 1;
    }
    SetWindowPos(nullptr, 0, 0, r.Width(), h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 1;
}

SUBPANEL_CANCEL_RECORD* CSubPanel::GetCancelRecord() {
    return nullptr;
}

void CSubPanel::OnCancelCommand() {
    // The mark is set before the parent hears of the command, because the request is sent
    // synchronously and its handler may already read the record. Without a record Cancel acts just
    // like Close.
    if (SUBPANEL_CANCEL_RECORD* record = GetCancelRecord())
        record->cancelled = 1;
    OnChildCommand();
}

BOOL CSubPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    m_nFontIndex = 3;
    if (m_nHelpCorner != 0 && m_helpButton.Create(u"subpanel_help", CRect(0, 0, 1, 1), this, SUBPANEL_HELP)) {
        CString tip = GetLangString(u"IDS_HELP");
        tip += u"\u2026";
        m_helpButton.SetToolTipText(tip);
    }
    const struct {
        UINT id;
        CTextPushButton* button;
        LPCWSTR key;
    } kinds[] = {{SUBPANEL_RESET, &m_resetButton, u"IDS_RESET"},
                 {SUBPANEL_APPLY, &m_applyButton, u"IDS_APPLY"},
                 {SUBPANEL_CANCEL, &m_cancelButton, u"IDS_CANCEL"},
                 {SUBPANEL_CLOSE, &m_closeButton, u"IDS_CLOSE"}};
    const int rowHeight = m->Size(DPI_SIZE_ROW_HEIGHT);
    // The order of m_buttonKinds sets the order of creation and so the initial tab order. Unknown
    // ids match nothing, and a repeated id is skipped because its button already has a window. The
    // width of 1 lasts until a subclass places the button.
    for (UINT kind : m_buttonKinds)
        for (const auto& k : kinds)
            if (k.id == kind && !k.button->m_hWnd)
                k.button->Create(GetLangString(k.key), CRect(0, 0, 1, rowHeight), this, k.id);
    // Lines go between buttons, so n entries need n - 1 of them, up to the two available: two
    // entries create one line, three or more create both.
    for (size_t i = 0; i < 2; ++i)
        if (m_buttonKinds.size() > i + 1)
            m_splitLines[i].Create(this, 0, 0, 0);
    return 1;
}

void CSubPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    if (!m_helpButton.m_hWnd)
        return;
    const int S = m->Size(DPI_SIZE_ROW_HEIGHT), margin = m->Size(DPI_SIZE_MARGIN);
    POINT at{0, 0};
    switch (m_nHelpCorner) {
    case 1:
        at = {margin, margin};
        break;
    case 2:
        // The button is a square of one row height. With cx = 300, S = 24 and margin 6 its left
        // edge is at 270, which leaves the margin free on the right.
        at = {cx - S - margin, margin};
        break;
    case 3:
        at = {margin, cy - S - margin};
        break;
    case 4:
        at = {cx - S - margin, cy - S - margin};
        break;
    default:
        break;
    }
    m_helpButton.SetWindowPos(nullptr, at.x, at.y, S, S, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CSubPanel::ForwardToAccordionTitle(UINT message, WPARAM wParam, LPARAM lParam) {
    CAccordionTitlePanel* title = titleHolding(this);
    return title ? title->SendMessage(message, wParam, lParam) : 1;
}

void CSubPanel::GetAccordionTitleText(CString& out) {
    if (CAccordionTitlePanel* title = titleHolding(this))
        title->GetWindowText(out);
}

void CSubPanel::OnChildCommand() {
    // The parent has handled the request by the time SendMessage returns. Create gives each
    // sub-panel the id 1000, so the window handle is what tells panels apart.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WMP_SUBPANEL_REQUEST, static_cast<WPARAM>(GetDlgCtrlID()),
                            reinterpret_cast<LPARAM>(m_hWnd));
}

LRESULT CSubPanel::OnMsgRefit(WPARAM, LPARAM) {
    RelayoutInParent();
    return 0;
}

void CSubPanel::OnHelp() {
    if (m_pHelpCallback)
        m_pHelpCallback(this);
}

void CSubPanel::OnCancel() {
    // Goes through the virtual method, so a subclass can change Cancel without a message map entry
    // of its own.
    OnCancelCommand();
}

} // namespace PECTRL
