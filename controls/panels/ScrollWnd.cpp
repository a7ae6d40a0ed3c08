// The scroll window, its strips, the scrolling accordion and the non-scrolling column.
#include "controls/panels/ScrollWnd.h"

#include <algorithm>
#include <cmath>

#include "controls/DpiScale.h"
#include "controls/paint/DrawHelpers.h"
#include "controls/panels/panels_pvt.h"
#include "controls/window/ConnectedCtrl.h"

namespace PECTRL {

using namespace panel_detail;

namespace {

// Builds a side panel's columns out of child windows: a viewport whose content slides under a
// scroll bar, and a plain column that stacks its panels and grows with them. In the viewport the
// scroll bar holds the position, and each WM_VSCROLL moves the content to minus that position,
// takes the tail along and updates the hints. A size notice from the content travels the other way
// and resets the bar's range. In the plain column such a notice restacks the panels and resizes
// the host. Both kinds keep the same gutter free, on the left when mirrored, and hold their
// content by raw pointer.
constexpr UINT kTopHintId = 1000, kBottomHintId = 1001, kTailId = 1002, kContentId = 1003,
               kScrollBarId = 1004;

} // namespace

// ---- hint strip ----

CScrollWnd_HintWnd::CScrollWnd_HintWnd() {
    m_nBkColorIndex = 19;
}

CScrollWnd_HintWnd::~CScrollWnd_HintWnd() = default;

int CScrollWnd_HintWnd::HintHeight(const DPI_METRICS* m) {
    return ScaleByDpi(6, m ? m->yDpi : 96);
}

// The strip starts hidden and at y = 0 whichever edge it is for; CScrollWnd::LayoutChildren moves
// the bottom one down, and the owner decides when to show it. The parent needs a window because
// its DPI metrics give the height.
BOOL CScrollWnd_HintWnd::Create(int x, int cx, int isTop, CWnd* parent, UINT id) {
    if (!parent || !parent->m_hWnd)
        return 0;
    m_bIsTop = isTop;
    const int h = HintHeight(GetWndDpiContext(parent)->metrics);
    return CreateEx(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, CRect(x, 0, x + cx, h),
                    isTop ? u"TopWnd" : u"BottomWnd", parent, id);
}

void CScrollWnd_HintWnd::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                                const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush)
        return;
    const auto u = static_cast<float>(DpiUnit(m->yDpi));
    const auto w = static_cast<float>(cx), h = static_cast<float>(cy);
    m_brush->setColor((*theme)[28]);
    // The line is one unit thick and lies on the side facing the content: the lower edge of the
    // top strip, the upper edge of the bottom one.
    dc->fillRectangle(m_bIsTop ? draw::RectF{0, h - u, w, h} : draw::RectF{0, 0, w, u}, *m_brush);
    if (!m_bArrowShown)
        return;
    // The arrow is half the strip high and 2a + 1 wide, so it has a middle column. With cx = 100
    // and cy = 6, t is 3, a is 2 and the arrow spans x 48 to 53.
    const int t = static_cast<int>(std::lround(cy / 2.0));
    const int a = static_cast<int>(std::lround(0.4 * cy));
    const int left = static_cast<int>(std::lround(cx / 2.0)) - a;
    // The two strips mirror each other, with the odd pixel left on the side of the line. For cy =
    // 6 and t = 3 the top strip's arrow starts at 1 and the bottom strip's at 2.
    const int top = m_bIsTop ? (cy - t) / 2 : cy - t - (cy - t) / 2;
    DrawArrow(dc, (*theme)[41],
              {static_cast<float>(left), static_cast<float>(top), static_cast<float>(left + 2 * a + 1),
               static_cast<float>(top + t)},
              m_bIsTop ? ARROW_UP : ARROW_DOWN);
}

// ---- tail strip ----

CScrollWnd_TailWnd::CScrollWnd_TailWnd() {
    m_nBkColorIndex = 19;
}

CScrollWnd_TailWnd::~CScrollWnd_TailWnd() = default;

BOOL CScrollWnd_TailWnd::Create(int x, int cx, CWnd* parent, UINT id) {
    if (!parent || !parent->m_hWnd)
        return 0;
    const int h = CScrollWnd::TailHeight(GetWndDpiContext(parent)->metrics);
    return CreateEx(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, CRect(x, 0, x + cx, h),
                    u"TailWnd", parent, id);
}

// ---- scroll window ----

BEGIN_MESSAGE_MAP(CScrollWnd, CD2DBaseWnd)
afx::onNotify(NC_SIZE_CHANGED, kContentId, &CScrollWnd::OnContentSizeChanged),
    afx::onMessage(WM_VSCROLL, &CScrollWnd::OnMsgVScroll),
    END_MESSAGE_MAP()

        CScrollWnd::CScrollWnd(int mirror, int bottomHintAlways)
    : m_nMirror(mirror), m_bBottomHintAlways(bottomHintAlways) {
    m_nBkColorIndex = 19;
}

CScrollWnd::~CScrollWnd() = default;

// The bar itself takes only the large spacing; the rest is the gap between bar and content.
// CNoScrollPanelHost uses the same value, so the two must change together to keep their panels
// aligned.
int CScrollWnd::Gutter(const DPI_METRICS* m) {
    return m->Size(DPI_SIZE_SPACING) + m->Size(DPI_SIZE_LARGE_SPACING);
}

int CScrollWnd::TailHeight(const DPI_METRICS* m) {
    // Null metrics fall back to a margin of 6, which gives a tail of 12.
    return 2 * (m ? m->Size(DPI_SIZE_MARGIN) : 6);
}

int CScrollWnd::ContentX(int) const {
    // The client width plays no part, since the content starts either at 0 or just after the
    // gutter. The cast is needed because GetDpiContext is called here on a const object.
    return m_nMirror ? Gutter(const_cast<CScrollWnd*>(this)->GetDpiContext()->metrics) : 0;
}

BOOL CScrollWnd::Create(const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, rect, u"ScrollWnd", parent,
                    id);
}

BOOL CScrollWnd::SetContent(CFixedHeightPanel* content) {
    // Content that already has a window is refused, which also covers setting the current, live
    // content again. The window destroyed below therefore belongs to a different panel.
    if (!content || content->m_hWnd)
        return 0;
    if (m_pContent && m_pContent->m_hWnd)
        m_pContent->DestroyWindow();
    // Only the pointer is kept, so the panel must outlive its use here. Replacing it destroys the
    // old panel's window but not the object.
    m_pContent = content;
    if (!m_hWnd)
        return 1;
    CRect client;
    GetClientRect(&client);
    const int gutter = Gutter(GetDpiContext()->metrics);
    content->Create(client.left + (m_nMirror ? gutter : 0), client.top, client.Width() - gutter, this,
                    kContentId);
    return 1;
}

BOOL CScrollWnd::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    CRect client;
    GetClientRect(&client);
    const int gutter = Gutter(m), x = m_nMirror ? gutter : 0, w = client.Width() - gutter;
    // Windows puts a new child at the bottom of the Z order. The hints are made before the tail
    // and the content, so they start above both and can cover the content's edges.
    if (!m_topHint.Create(x, w, 1, this, kTopHintId) || !m_bottomHint.Create(x, w, 0, this, kBottomHintId))
        return 0;
    // In this mode the bottom strip stays visible, and OnMsgVScroll switches only its arrow.
    if (m_bBottomHintAlways)
        m_bottomHint.ShowWindow(SW_SHOW);
    if (!m_tail.Create(x, w, this, kTailId))
        return 0;
    const int b = m->Size(DPI_SIZE_LARGE_SPACING);
    const CRect bar = m_nMirror ? CRect(0, 0, b, client.Height())
                                : CRect(client.Width() - b, 0, client.Width(), client.Height());
    return m_scrollBar.Create(m_nMirror ? 0 : 1, bar, this, kScrollBarId);
}

void CScrollWnd::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    const int b = m->Size(DPI_SIZE_LARGE_SPACING), gutter = Gutter(m);
    if (m_scrollBar.m_hWnd)
        placeWindow(&m_scrollBar, m_nMirror ? 0 : cx - b, 0, b, cy);
    const int x = m_nMirror ? gutter : 0, w = cx - gutter;
    int contentBottom = 0, contentHeight = 0;
    if (m_pContent && m_pContent->m_hWnd) {
        // Only x and width are renewed. The top is kept because it carries the scroll offset, and
        // the height because the content sets it itself.
        const CRect r = rectInParent(m_pContent);
        placeWindow(m_pContent, x, r.top, w, r.Height());
        contentBottom = r.top + r.Height();
        contentHeight = r.Height();
    }
    const int T = TailHeight(m), hint = CScrollWnd_HintWnd::HintHeight(m);
    // The tail sits right under the content, wherever that has been scrolled. Content at top -40
    // with height 300 puts the tail at 260; without content it sits at 0.
    if (m_tail.m_hWnd)
        placeWindow(&m_tail, x, contentBottom, w, T);
    if (m_topHint.m_hWnd)
        placeWindow(&m_topHint, x, 0, w, hint);
    if (m_bottomHint.m_hWnd)
        placeWindow(&m_bottomHint, x, cy - hint, w, hint);
    // The range uses the content's height and not its bottom edge, so it does not depend on the
    // scroll position. The tail counts as part of the scrollable length.
    m_scrollBar.SetRange(0, contentHeight + T, cy);
}

// Runs when the content has changed its own height, for example when a section opens. The tail
// must follow the new bottom edge and the bar must learn the new length; the content itself is not
// moved here.
void CScrollWnd::OnContentSizeChanged(NMHDR*, LRESULT*) {
    if (!m_pContent || !m_pContent->m_hWnd)
        return;
    const CRect r = rectInParent(m_pContent);
    const int T = TailHeight(GetDpiContext()->metrics);
    if (m_tail.m_hWnd)
        placeWindow(&m_tail, r.left, r.bottom, r.Width(), T);
    CRect client;
    GetClientRect(&client);
    m_scrollBar.SetRange(0, r.Height() + T, client.Height());
}

LRESULT CScrollWnd::OnMsgVScroll(WPARAM, LPARAM) {
    // Default handling runs first, and the position is read from the bar afterwards. The message
    // parameters are not used.
    const LRESULT result = Default();
    const int pos = m_scrollBar.GetPos(), range = m_scrollBar.GetRange(), page = m_scrollBar.GetPage();
    CRect client;
    GetClientRect(&client);
    if (m_pContent && m_pContent->m_hWnd) {
        // The content is placed by absolute position and not by a delta, so a repeated message for
        // the same position changes nothing. The tail is placed from the content's new rectangle
        // and has to come second.
        moveKeepingSize(m_pContent, ContentX(client.Width()), -pos);
        const CRect r = rectInParent(m_pContent);
        if (m_tail.m_hWnd)
            moveKeepingSize(&m_tail, r.left, r.bottom);
    }
    if (m_topHint.m_hWnd)
        m_topHint.ShowWindow(pos > 0 ? SW_SHOW : SW_HIDE);
    // With content 300, tail 12 and a page of 200 the range is 312. At position 111 something
    // still lies below (311 < 312); at 112 the end is reached.
    const bool more = pos + page < range;
    if (m_bottomHint.m_hWnd) {
        if (m_bBottomHintAlways) {
            m_bottomHint.SetArrowShown(more);
            m_bottomHint.Redraw();
        } else {
            m_bottomHint.ShowWindow(more ? SW_SHOW : SW_HIDE);
        }
    }
    // Paints the content at once instead of waiting for a queued WM_PAINT, which Windows delivers
    // only when no other messages are pending.
    if (m_pContent && m_pContent->m_hWnd)
        m_pContent->UpdateWindow();
    return result;
}

// Takes the wheel before dispatch when the message is for this window or any descendant, so
// scrolling works while a control in the content has the focus. Returning 1 keeps that control
// from handling the wheel as well.
BOOL CScrollWnd::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_MOUSEWHEEL && m_scrollBar.m_hWnd &&
        (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
        m_scrollBar.SendMessage(WM_MOUSEWHEEL, msg->wParam, msg->lParam);
        return 1;
    }
    return CD2DBaseWnd::PreTranslateMessage(msg);
}

// ---- scrolling accordion ----

CScrollAccordionPanelHost::CScrollAccordionPanelHost(int mirror, int multiOpen, int bottomHintAlways)
    : CScrollWnd(mirror, bottomHintAlways), m_accordion(mirror, multiOpen) {}

CScrollAccordionPanelHost::~CScrollAccordionPanelHost() = default;

BOOL CScrollAccordionPanelHost::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CScrollWnd::OnInitWindow(m, theme))
        return 0;
    // SetContent creates the accordion's window only if this window exists, and the base call has
    // by then made the hints and the tail. AddPanel relies on this step, which is why it refuses
    // to work without a window.
    SetContent(&m_accordion);
    return 1;
}

int64_t CScrollAccordionPanelHost::AddPanel(CSubPanel* panel, LPCWSTR text, int withSwitch,
                                            CAccordionTitlePanel* title) {
    if (!m_hWnd)
        return -1;
    return m_accordion.AddPanel(panel, text, withSwitch, title);
}

// ---- non-scrolling column ----

BEGIN_MESSAGE_MAP(CNoScrollPanelHost, CD2DBaseWnd)
afx::onNotifyRange(NC_SIZE_CHANGED, 1000, 1100, &CNoScrollPanelHost::OnPanelSizeChanged),
    END_MESSAGE_MAP()

        CNoScrollPanelHost::CNoScrollPanelHost(int mirror)
    : m_nMirror(mirror), m_placeHolder() {
    m_nBkColorIndex = 19;
}

CNoScrollPanelHost::~CNoScrollPanelHost() = default;

// The height starts at zero; OnPanelSizeChanged gives the host its real height once panels report
// theirs.
BOOL CNoScrollPanelHost::Create(int x, int y, int cx, CWnd* parent, UINT id) {
    return CreateEx(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, CRect(x, y, x + cx, y),
                    u"NoScrollPanelHost", parent, id);
}

BOOL CNoScrollPanelHost::CreatePanel(CFixedHeightPanel* panel) {
    CRect client;
    GetClientRect(&client);
    const int gutter = CScrollWnd::Gutter(GetDpiContext()->metrics);
    // Panels are created at y = 0 and get their place in the column from stackWindows. Ids count
    // up from 1000 and must stay within 1000 to 1100, the range the message map listens to for
    // size changes.
    return panel->Create(m_nMirror ? gutter : 0, 0, client.Width() - gutter, this,
                         static_cast<UINT>(m_nNextId++));
}

BOOL CNoScrollPanelHost::AddPanel(CFixedHeightPanel* panel) {
    // This test comes before the window test, because a panel already in the column usually has a
    // window and would otherwise be reported as a failure.
    if (panel && std::find(m_panels.begin(), m_panels.end(), panel) != m_panels.end())
        return 1;
    if (!panel || panel->m_hWnd)
        return 0;
    m_panels.push_back(panel);
    // Without a host window the panel only waits in the list, and OnInitWindow creates it later.
    if (m_hWnd)
        CreatePanel(panel);
    return 1;
}

BOOL CNoScrollPanelHost::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    m_nBkColorIndex = 19;
    if (!m_placeHolder.Create(m_nMirror ? 0 : 1, this))
        return 0;
    // Numbering restarts with each new window, so the ids begin again at the bottom of the message
    // map's range.
    m_nNextId = 1000;
    for (CFixedHeightPanel* panel : m_panels)
        CreatePanel(panel);
    return 1;
}

void CNoScrollPanelHost::OnDestroyWindow() {
    // The panels are not owned, so only the pointers are dropped. A host whose window is created
    // again starts with an empty column.
    m_panels.clear();
    CD2DBaseWnd::OnDestroyWindow();
}

void CNoScrollPanelHost::OnPanelSizeChanged(UINT, NMHDR*, LRESULT*) {
    // Restacks the whole column from the top, since a change in one panel shifts those below it,
    // then fits the host's height to the stack and keeps its width.
    resizeKeepingPlace(this, clientWidth(this), stackWindows(m_panels, 0));
}

void CNoScrollPanelHost::LayoutChildren(int cx, int, DPI_METRICS* m) {
    m_placeHolder.PlaceInParent();
    const int gutter = CScrollWnd::Gutter(m), x = m_nMirror ? gutter : 0;
    for (CFixedHeightPanel* panel : m_panels)
        if (panel->m_hWnd) {
            const CRect r = rectInParent(panel);
            placeWindow(panel, x, r.top, cx - gutter, r.Height());
        }
    // A width change leaves the panel heights alone; only a new DPI requires the work below.
    if (!IsDpiChanging())
        return;
    for (CFixedHeightPanel* panel : m_panels) {
        if (!panel->m_hWnd)
            continue;
        if (auto* title = dynamic_cast<CAccordionTitlePanel*>(panel)) {
            // A title's height depends on its open sub-panel, so that sub-panel is asked to refit.
            // The message is posted and thus handled after the current layout pass has returned.
            if (CSubPanel* current = title->Body().GetCurrentPanel(); current && current->m_hWnd)
                current->PostMessage(WMP_SUBPANEL_REFIT, 0, 0);
        } else {
            const CRect r = rectInParent(panel);
            panel->SetWindowPos(nullptr, 0, 0, r.Width(), panel->GetFixedHeight(m),
                                SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
}

} // namespace PECTRL
