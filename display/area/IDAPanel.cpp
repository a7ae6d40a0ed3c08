// The display-area bar, its three small button classes and its navigator-control side.
#include "display/area/IDAPanel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/DpiScale.h"
#include "controls/paint/DrawHelpers.h"
#include "controls/text/UiText.h"
#include "display/area/ImageDisplayArea.h"
#include "display/imagewnd/ImageWnd.h"

namespace PECTRL {

namespace {

// The order matters: OnCommand subtracts kSingle to get the display mode and kFit to get the zoom
// mode, so kStacked gives 2 and kFill gives 1. Inserting or reordering ids within these runs
// changes the modes that are sent.
constexpr UINT kSingle = 1000, kSideBySide = 1001, kStacked = 1002, kFit = 1003, kFill = 1004, kOne = 1005,
               kScale = 1006, kScaleMenu = 1007, kZoomIn = 1008, kZoomOut = 1009, kShowBefore = 1010;
constexpr UINT kLabelId = 0xFFFF;
// Menu ids start above 0 because TrackPopupMenu returns 0 when the menu is dismissed, which would
// otherwise look like the first step.
constexpr UINT kFirstScaleItem = 100;

// Scales a 96 DPI length to the given DPI, rounding to the nearest pixel: 36 becomes 45 at 120 DPI
// and 54 at 144. At 96 DPI the value is just truncated.
int dpiRound(double dpi, double value) {
    return dpi == 96 ? static_cast<int>(value) : static_cast<int>(std::lround(dpi * value / 96.0));
}

// The line thickness and shadow offset in whole pixels: 1 at 96 and 120 DPI, 2 at 144 and 192.
// Missing metrics count as 96 DPI.
int unitOf(const DPI_METRICS* m) {
    const int dpi = m ? static_cast<int>(m->xDpi) : 96;
    return dpi == 96 ? 1 : static_cast<int>(std::lround(dpi / 96.0));
}

draw::RectF rectF(float l, float t, float r, float b) {
    return {l, t, r, b};
}

} // namespace

// ---- the view buttons ----

BOOL CIDARadioButton::Create(LPCWSTR name, const RECT& rect, CWnd* parent, UINT id) {
    if (!CCheckButton::Create(name, rect, parent, id))
        return 0;
    // The name doubles as the tool tip, since the button draws a glyph to show its purpose.
    if (name && *name)
        SetToolTipText(name);
    return 1;
}

void CIDARadioButton::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                             const THEME_COLORS* theme) {
    CCheckButton::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush)
        return;
    const float s = static_cast<float>(unitOf(m));
    const BOOL checked = GetCheck();
    const BOOL disabled = IsDisabledLook();
    // Disabled wins over checked, and checked over hover. A checked button takes its parent's
    // background colour index, held to 304 at most, so the glyph looks cut out of the bar; a
    // parent that is no CBaseWnd gives 20, the index OnInitWindow sets for the bar.
    int colour = 41;
    if (disabled)
        colour = 43;
    else if (checked)
        if (auto* parent = dynamic_cast<CBaseWnd*>(GetParent()))
            colour = static_cast<int>(std::min<uint64_t>(parent->GetBkColorIndex(), 304));
        else
            colour = 20;
    else if (IsHover())
        colour = 42;
    // The glyph is sized from the shorter side, with a and b as half its width and height. A
    // button of 37 x 30 gives a = 12 and b = 9, so the frame is 24 x 18.
    const int mm = std::min(cx, cy);
    const int a = static_cast<int>(std::lround(mm * 0.4)), b = static_cast<int>(std::lround(a * 0.75));
    const int ccx = (cx - 1) / 2, ccy = (cy - 1) / 2;
    const draw::RectF R = rectF(static_cast<float>(ccx - a), static_cast<float>(ccy - b),
                                static_cast<float>(ccx + a), static_cast<float>(ccy + b));
    // Draws the frame at an offset, so one routine serves both the shadow and the glyph. The
    // outline is inset by half its thickness because a stroke is centred on its path. Kind 1 adds
    // an upright divider in the middle, kind 2 a level one, and other kinds leave the frame empty.
    const auto glyph = [&](float dx, float dy) {
        dc->drawRectangle(
            rectF(R.left + s / 2 + dx, R.top + s / 2 + dy, R.right - s / 2 + dx, R.bottom - s / 2 + dy),
            *m_brush, s);
        if (m_nKind == 1)
            dc->fillRectangle(rectF(R.left + a + dx, R.top + dy, R.left + a + s + dx, R.bottom + dy),
                              *m_brush);
        else if (m_nKind == 2)
            dc->fillRectangle(rectF(R.left + dx, R.top + b + dy, R.right + dx, R.top + b + s + dy), *m_brush);
    };
    // The shadow goes first, one unit to the right and down, so that the glyph covers it. Both
    // passes share one brush, which is why the colour is set before each.
    if (!checked && !disabled) {
        m_brush->setColor((*theme)[37]);
        glyph(s, s);
    }
    m_brush->setColor((*theme)[colour]);
    glyph(0, 0);
}

// ---- the glyph buttons ----

BOOL CIDAPushButton::Create(LPCWSTR name, const RECT& rect, CWnd* parent, UINT id) {
    if (!CBaseButton::Create(name, rect, parent, id))
        return 0;
    if (name && *name)
        SetToolTipText(name);
    return 1;
}

void CIDAPushButton::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                            const THEME_COLORS* theme) {
    CBaseButton::OnDraw(dc, cx, cy, update, m, theme);
    // Without a brush, or for a kind above 2, only the base button's drawing shows.
    if (!m_brush || m_nKind > 2)
        return;
    const BOOL disabled = IsDisabledLook();
    const int colour = disabled ? 43 : IsHover() ? 42 : 41;
    const int s = unitOf(m);
    const BOOL pressed = IsPressedLook();
    // A pressed plus or minus moves down by one pixel; the arrows of kind 0 move by the DPI unit p
    // instead.
    const int yc = cy / 2 + (pressed ? 1 : 0);
    const auto glyph = [&](float dx, float dy) {
        if (m_nKind == 0) {
            // Two triangles, one above the other, each D high and 2D + 1 wide. At a height of 30,
            // D is 5 and A is 7, so they span 7 to 12 and 19 to 24.
            const int D = cy / 6, A = 7 * cy / 30, p = pressed ? s : 0;
            FillArrowTriangle(dc, m_brush.get(),
                              rectF(cx / 2 - D + dx, A + p + dy, cx / 2 + D + 1 + dx, A + p + D + dy), 2);
            FillArrowTriangle(
                dc, m_brush.get(),
                rectF(cx / 2 - D + dx, p + D + 2 * A + dy, cx / 2 + D + 1 + dx, p + 2 * D + 2 * A + dy), 3);
            return;
        }
        // D is about three fifths of the shorter side, F the bar thickness and G the bar length. F
        // and G are both made even so that their halves are whole and the two bars cross exactly
        // in the middle: a shorter side of 30 gives D = 18, F = 2 and G = 14.
        const int D = (3 * std::min(cx, cy) + 2) / 5;
        const int T = static_cast<int>(std::floor(D * 0.1));
        const int E = T >= 2 ? T : 1;
        const int F = E + (E & 1);
        const int G = (D + (D & 1)) - 2 * F;
        const float hx = static_cast<float>(cx / 2 - G / 2), hy = static_cast<float>(yc - F / 2);
        dc->fillRectangle(rectF(hx + dx, hy + dy, hx + G + dx, hy + F + dy), *m_brush);
        // Kind 1 is a plus and needs the upright bar as well; kind 2 stays a minus.
        if (m_nKind == 1) {
            const float vx = static_cast<float>(cx / 2 - F / 2), vy = static_cast<float>(yc - G / 2);
            dc->fillRectangle(rectF(vx + dx, vy + dy, vx + F + dx, vy + G + dy), *m_brush);
        }
    };
    if (!disabled) {
        m_brush->setColor((*theme)[37]);
        glyph(static_cast<float>(s), static_cast<float>(s));
    }
    m_brush->setColor((*theme)[colour]);
    glyph(0, 0);
}

// ---- the show-before button ----

BEGIN_MESSAGE_MAP(CShowBeforeButton, CPushButton)
afx::onMessage(WM_LBUTTONDOWN, &CShowBeforeButton::OnMsgBeforeDown),
    afx::onMessage(WM_LBUTTONUP, &CShowBeforeButton::OnMsgBeforeUp),
    afx::onMessage(WM_CAPTURECHANGED, &CShowBeforeButton::OnMsgBeforeCaptureChanged),
    END_MESSAGE_MAP()

        LRESULT CShowBeforeButton::OnMsgBeforeDown(WPARAM, LPARAM) {
    // The before view lasts as long as the button is held. The capture taken below makes the
    // release arrive here even when the pointer has left the button.
    if (m_pImageWnd)
        m_pImageWnd->ShowBefore(1);
    SetPressed(1);
    ::SetCapture(m_hWnd);
    return 0;
}

// Releasing the capture sends WM_CAPTURECHANGED at once, so the handler below runs inside this one
// and ShowBefore(0) is called twice on an ordinary release.
LRESULT CShowBeforeButton::OnMsgBeforeUp(WPARAM wParam, LPARAM lParam) {
    SetPressed(0);
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    if (m_pImageWnd)
        m_pImageWnd->ShowBefore(0);
    return CPushButton::OnMsgPushButtonUp(wParam, lParam);
}

LRESULT CShowBeforeButton::OnMsgBeforeCaptureChanged(WPARAM, LPARAM lParam) {
    // Covers a capture lost without a button release, such as another window taking it, which
    // would otherwise leave the before view on. lParam is the window that gains the capture, so
    // the button's own handle means nothing was lost.
    if (reinterpret_cast<HWND>(lParam) != m_hWnd) {
        SetPressed(0);
        if (m_pImageWnd)
            m_pImageWnd->ShowBefore(0);
    }
    return CBaseButton::OnMsgCaptureChanged(0, lParam);
}

// ---- the bar ----

CIDAPanel::CIDAPanel() : CD2DBaseWnd(0), INavigatorCtrl(this) {}

CIDAPanel::~CIDAPanel() = default;

// The height for the bar's current DPI, 36 pixels at 96. LayoutChildren and PlaceAtBottom both use
// it, so the bar's size and the centring of its buttons agree.
int CIDAPanel::BarHeight() const {
    const DPI_CONTEXT* ctx = m_pDpiContext ? m_pDpiContext : &m_ownDpiContext;
    const int dpi = ctx->metrics ? static_cast<int>(ctx->metrics->yDpi) : 96;
    return dpiRound(dpi, 36);
}

BOOL CIDAPanel::Create(CWnd* parent, UINT id) {
    if (!parent || !parent->m_hWnd)
        return 0;
    CRect client;
    parent->GetClientRect(&client);
    // Stays in force when the parent has no DPI context or the lookup throws, so the bar is still
    // created, 36 pixels high.
    int dpi = 96;
    try {
        if (const DPI_CONTEXT* ctx = GetWndDpiContext(parent); ctx && ctx->metrics)
            dpi = static_cast<int>(ctx->metrics->yDpi);
    } catch (const std::exception&) {
    }
    client.top = client.bottom - dpiRound(dpi, 36);
    return CBaseWnd::Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, client, u"IDAPanel",
                            parent, id);
}

BOOL CIDAPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    SetBkColorIndex(20);
    SetFontIndex(2);
    // The sizes used for creation are provisional: every child starts at the origin, and
    // LayoutChildren gives it its real place and width.
    const int H = m ? m->Size(DPI_SIZE_8) : 30;
    const int W = H * 5 / 4;
    const RECT view{0, 0, W, H};
    const std::u16string before = GetLangString(u"IDS_BEFORE"), after = GetLangString(u"IDS_AFTER");
    CString sideBySide, stacked;
    sideBySide.Format(u"%s|%s  %s|%s", before.c_str(), after.c_str(), GetLangString(u"IDS_LEFT"),
                      GetLangString(u"IDS_RIGHT"));
    stacked.Format(u"%s|%s  %s|%s", before.c_str(), after.c_str(), GetLangString(u"IDS_TOP"),
                   GetLangString(u"IDS_BOTTOM"));
    // A failure of a view button here, or of one of the four zoom buttons below, fails the whole
    // bar. The results of the other children are not checked, which is why LayoutChildren tests
    // for a window handle before it uses them.
    if (!m_single.Create(GetLangString(u"IDS_IDAPANEL_TIP_SINGLE_VIEW"), view, this, kSingle) ||
        !m_sideBySide.Create(sideBySide, view, this, kSideBySide) ||
        !m_stacked.Create(stacked, view, this, kStacked))
        return 0;
    const std::u16string zoom = std::u16string(GetLangString(u"IDS_IDAPANEL_ZOOM")) + u":";
    m_label.Create(zoom.c_str(), 0x56004202, CRect(0, 0, 10, H), this, kLabelId);
    struct ZoomButton {
        CTextRadioButton* button;
        int mode;
        UINT id;
        LPCWSTR tip;
    };
    // The scale button has no fixed tip, hence the null. Its caption is the zoom text of the step
    // in m_nScaleIndex.
    const ZoomButton zooms[] = {{&m_fit, ZOOM_FIT, kFit, u"IDS_IDAPANEL_TIP_FIT"},
                                {&m_fill, ZOOM_FILL, kFill, u"IDS_IDAPANEL_TIP_FILL"},
                                {&m_one, ZOOM_ONE, kOne, u"IDS_IDAPANEL_TIP_1_1"},
                                {&m_scale, ZOOM_STEP, kScale, nullptr}};
    for (const ZoomButton& z : zooms) {
        const std::u16string text = CImageWnd::GetZoomText(z.mode, m_nScaleIndex);
        if (!z.button->Create(text.c_str(), CRect(0, 0, 10, H), this, z.id))
            return 0;
        if (z.tip)
            z.button->SetToolTipText(GetLangString(z.tip));
    }
    m_menuButton.Create(GetLangString(u"IDS_IDAPANEL_TIP_SELECT_SCALE"), CRect(0, 0, H / 2, H), this,
                        kScaleMenu);
    m_zoomIn.Create(GetLangString(u"IDS_IDAPANEL_TIP_ZOOM_IN"), view, this, kZoomIn);
    m_zoomOut.Create(GetLangString(u"IDS_IDAPANEL_TIP_ZOOM_OUT"), view, this, kZoomOut);
    m_showBefore.Create(GetLangString(u"IDS_IDAPANEL_SHOWBEFORE"), CRect(0, 0, 10, H), this, kShowBefore);
    m_showBefore.SetToolTipText(GetLangString(u"IDS_IDAPANEL_TIP_SHOWBEFORE"));
    // Only a display area has an image window to hand over; under another parent the button is
    // given none, and its handlers test for that.
    if (auto* area = dynamic_cast<CImageDisplayArea*>(GetParent()))
        m_showBefore.SetImageWnd(&area->AfterWnd());
    // Two radio groups: the view buttons, and the four zoom buttons.
    for (CWnd* w : std::initializer_list<CWnd*>{&m_single, &m_label, &m_zoomIn, &m_showBefore})
        if (w->m_hWnd)
            w->ModifyStyle(0, WS_GROUP);
    // The menu is built once and kept. Item i has the id kFirstScaleItem + i, which ChooseScale
    // turns back into the step.
    m_scaleMenu.CreatePopupMenu();
    for (int i = 0; i < kZoomStepCount; ++i)
        m_scaleMenu.AppendMenu(MF_STRING | (i == m_nScaleIndex ? MF_CHECKED : 0), kFirstScaleItem + i,
                               ZoomStepText(i));
    return 1;
}

// Measures the children, folds parts away until the rest fits, then places the view buttons from
// the left and the zoom group from the right. The show-before button takes what remains between
// them.
void CIDAPanel::LayoutChildren(int cx, int, DPI_METRICS* m) {
    const int H = m ? m->Size(DPI_SIZE_8) : 30;
    const int g = m ? m->Size(DPI_SIZE_MARGIN) : 6;
    const int b = BarHeight();
    // Centres the buttons in the bar and also serves as the margin at both ends: a bar of 36 with
    // buttons of 30 gives 3.
    const int y = (b - H) / 2;
    const int W = H * 5 / 4, half = H / 2;
    // The show-before button's text with its padding, and its preferred width (never below that).
    const int least = m_showBefore.m_hWnd ? m_showBefore.CalcWidth(m, nullptr) : 0;
    const int P = std::max(dpiRound(m ? m->xDpi : 96, 300), least);
    const int label = m_label.m_hWnd ? m_label.FitOwnerToText(m, 1, 0, 0xFFFF) : 0;
    int widths[4], trims[4];
    CTextRadioButton* zooms[4] = {&m_fit, &m_fill, &m_one, &m_scale};
    for (int i = 0; i < 4; ++i) {
        widths[i] = zooms[i]->m_hWnd ? zooms[i]->FitOwnerToText(m, 1, 0, 0xFFFF) : 0;
        const std::pair<int, int> padding = zooms[i]->GetTextPaddingX(m);
        // Half of the side padding, taken off a zoom button's width once trimmed is set.
        trims[i] = (padding.first + padding.second) / 2;
    }
    // What gives way when the bar is short, in this order: the space around the two groups, the
    // show-before button down to the width of its text, the zoom label (hidden), the view buttons'
    // extra width (they become square), half the side padding of the zoom buttons; then the
    // show-before button below its text, folding down to an ellipsis; last, where even that does not
    // fit (a high DPI in a small window), the current-scale and fill buttons and the zoom steps fold
    // away (the scale menu and the keys still reach them).
    // The ellipsis inset by the DPI unit at each side, as the button draws its text.
    int folded = 0;
    if (m_showBefore.m_hWnd) {
        const std::pair<int, int> inner = m_showBefore.GetTextPaddingX(m);
        folded =
            m_showBefore.CalcWidth(m, u"\u2026") - inner.first - inner.second + DpiUnit(m ? m->xDpi : 96);
    }
    bool labelShown = true, trimmed = false, stepsShown = true;
    bool zoomShown[4] = {true, true, true, true};
    int view = W;
    // The width left for the show-before button under the current choices. It captures them by
    // reference, so each test below sees what the earlier ones gave up. With cx = 600, H = 30, g =
    // 6, view = 37, a label of 40 and four zoom buttons of 50, it is 600 - 6 - 111 - 12 - 321 =
    // 150.
    const auto room = [&] {
        int right = half + (stepsShown ? 2 * H : 0) + (labelShown ? label + g : 0);
        for (int i = 0; i < 4; ++i)
            if (zoomShown[i])
                right += widths[i] - (trimmed ? trims[i] : 0);
        return cx - 2 * y - 3 * view - 2 * g - right;
    };
    // Each step is taken only if the one before was not enough. In the example above, a text
    // needing 180 hides the label, which raises the room from 150 to 196, and nothing else gives
    // way.
    if (room() < least)
        labelShown = false;
    if (room() < least)
        view = H;
    if (room() < least)
        trimmed = true;
    // From here the measure is the ellipsis width instead of the full text, so the buttons stay as
    // long as a shortened caption still fits.
    if (room() < folded)
        zoomShown[3] = false;
    if (room() < folded)
        zoomShown[1] = false;
    if (room() < folded)
        stepsShown = false;
    // Width beyond the preferred P goes outside the two groups, half to each side, and an odd
    // pixel goes to the right. With nothing to spare both groups sit at the margins.
    const int free = room() - P;
    int x0 = y, x1 = cx - y;
    if (free > 0) {
        x0 = y + free / 2;
        x1 = cx - y - (free - free / 2);
    }
    const auto place = [&](CWnd& w, int x, int width) {
        if (w.m_hWnd)
            w.MoveWindow(x, y, width, H, 1);
    };
    const auto show = [](CWnd& w, bool shown) {
        // Tests the window's own style bit, which does not depend on whether the parent is
        // visible, and calls ShowWindow only on a real change.
        if (w.m_hWnd && ((w.GetStyle() & WS_VISIBLE) != 0) != shown)
            w.ShowWindow(shown ? SW_SHOW : SW_HIDE);
    };
    place(m_single, x0, view);
    place(m_sideBySide, x0 + view, view);
    place(m_stacked, x0 + 2 * view, view);
    // The left edge of what has been placed so far. Each call of leftwards moves it further left,
    // so the calls run in the order of the controls from right to left.
    int x = x1;
    const auto leftwards = [&](CWnd& w, int width) {
        x -= width;
        place(w, x, width);
    };
    show(m_zoomOut, stepsShown);
    show(m_zoomIn, stepsShown);
    if (stepsShown) {
        leftwards(m_zoomOut, H);
        leftwards(m_zoomIn, H);
    }
    leftwards(m_menuButton, half);
    for (int i = 3; i >= 0; --i) {
        show(*zooms[i], zoomShown[i]);
        // Must use the same widths as room, or the show-before button would overlap its neighbours
        // or leave a gap.
        if (zoomShown[i])
            leftwards(*zooms[i], widths[i] - (trimmed ? trims[i] : 0));
    }
    if (m_label.m_hWnd) {
        if (labelShown) {
            x -= g;
            leftwards(m_label, label);
        }
        m_label.ShowWindow(labelShown ? SW_SHOW : SW_HIDE);
    }
    const int left = x0 + 3 * view + g;
    // Fills the gap between the groups. In the example above x has come down to 276 and left is
    // 120, so the width is 276 - 6 - 120 = 150, just what room found. The lower bound keeps it
    // from going negative in a very narrow bar.
    place(m_showBefore, left, std::max(x - g - left, 0));
}

// Moves the bar to the parent's bottom edge at full width. The result is the bar's top in the
// parent's client coordinates, where the space above it ends, or -1 without a window or parent.
int CIDAPanel::PlaceAtBottom() {
    if (!m_hWnd)
        return -1;
    CWnd* parent = GetParent();
    if (!parent)
        return -1;
    CRect client;
    parent->GetClientRect(&client);
    const int b = BarHeight();
    MoveWindow(client.left, client.bottom - b, client.Width(), b, 1);
    return client.bottom - b;
}

void CIDAPanel::CheckViewButton(int mode) {
    if (mode >= 0 && mode <= 2 && ViewButton(mode).m_hWnd)
        ViewButton(mode).SetCheck(1);
}

// The bound image window, or null once it is no longer valid; commands go through this before they
// act on the view.
CImageWnd* CIDAPanel::LiveWnd() const {
    CImageWnd* w = GetBoundWnd();
    return w && w->IsValidWindow() ? w : nullptr;
}

BOOL CIDAPanel::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    auto* area = dynamic_cast<CImageDisplayArea*>(GetParent());
    switch (id) {
    case kSingle:
    case kSideBySide:
    case kStacked:
        if (area)
            area->SetDisplayMode(static_cast<int>(id - kSingle));
        return 1;
    case kFit:
    case kFill:
    case kOne:
    case kScale:
        if (CImageWnd* w = LiveWnd()) {
            // The step zoom also needs to know which step, so it passes m_nScaleIndex; the other
            // three modes are fully given by the id.
            if (id == kScale)
                w->SetZoom(ZOOM_STEP, &m_nScaleIndex);
            else
                w->SetZoom(static_cast<int>(id - kFit));
        }
        // Runs even without a live image window, so a click does not leave the focus on the bar's
        // button.
        FocusOwner();
        return 1;
    case kScaleMenu:
        OpenScaleMenu();
        return 1;
    case kZoomIn:
    case kZoomOut:
        if (CImageWnd* w = LiveWnd())
            w->ZoomStep(id == kZoomIn);
        FocusOwner();
        return 1;
    default:
        return CD2DBaseWnd::OnCommand(wParam, lParam);
    }
}

void CIDAPanel::OpenScaleMenu() {
    // The step may have changed since the menu was last open, through ChooseScale or
    // OnViewChanged, and neither updates the check marks.
    for (int i = 0; i < kZoomStepCount; ++i)
        m_scaleMenu.CheckMenuItem(kFirstScaleItem + i,
                                  MF_BYCOMMAND | (i == m_nScaleIndex ? MF_CHECKED : MF_UNCHECKED));
    CRect r;
    m_menuButton.GetWindowRect(&r);
    // The chosen id comes back as the return value instead of as a command message. Bottom
    // alignment at the button's top edge makes the menu open upwards, away from the bar at the
    // bottom.
    const UINT_PTR chosen = static_cast<UINT_PTR>(m_scaleMenu.TrackPopupMenu(
        TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_VERPOSANIMATION, r.left, r.top, this));
    ChooseScale(chosen);
}

void CIDAPanel::ChooseScale(UINT_PTR chosen) {
    if (chosen > 0) {
        // An id of 103 gives step 3. A dismissed menu arrives as 0 and leaves the step as it was.
        m_nScaleIndex = static_cast<int>(chosen) - static_cast<int>(kFirstScaleItem);
        m_scale.SetCheck(1);
        // The caption has to change before the new layout, because LayoutChildren fits the button
        // to its text.
        m_scale.SetWindowText(CImageWnd::GetZoomText(ZOOM_STEP, m_nScaleIndex).c_str());
        RelayoutStoredSize(1);
        if (CImageWnd* w = LiveWnd())
            w->SetZoom(ZOOM_STEP, &m_nScaleIndex);
        FocusOwner();
    }
    FocusOwner();
}

void CIDAPanel::OnImageChanged(BOOL, BOOL) {
    if (!m_hWnd)
        return;
    CImageWnd* w = GetBoundWnd();
    // Without a source image there is nothing to compare or arrange, so the show-before and view
    // buttons are disabled.
    const BOOL has = w && w->GetSourceImage() != nullptr;
    if ((m_showBefore.IsWindowEnabled() != 0) != (has != 0))
        m_showBefore.EnableWindow(has);
    // The three view buttons are switched together here, so the state of the first stands for all
    // of them.
    if ((m_single.IsWindowEnabled() != 0) != (has != 0))
        for (int i = 0; i < 3; ++i)
            ViewButton(i).EnableWindow(has);
}

// Brings the zoom buttons in line with a zoom the view reports. Modes not listed leave them as
// they are.
void CIDAPanel::OnViewChanged(const float*, int, int, int zoomMode, int zoomIndex) {
    if (!m_hWnd)
        return;
    switch (zoomMode) {
    case ZOOM_FIT:
        m_fit.SetCheck(1);
        break;
    case ZOOM_FILL:
        m_fill.SetCheck(1);
        break;
    case ZOOM_ONE:
        m_one.SetCheck(1);
        break;
    case ZOOM_STEP:
        // Kept so that the next click on the scale button returns to this step.
        m_nScaleIndex = zoomIndex;
        m_scale.SetWindowText(CImageWnd::GetZoomText(ZOOM_STEP, zoomIndex).c_str());
        m_scale.SetCheck(1);
        break;
    default:
        break;
    }
}

void CIDAPanel::OnViewLocked(BOOL locked) {
    if (!m_hWnd)
        return;
    // The show-before button is not in the list, so a lock leaves it as it is.
    CWnd* buttons[] = {&m_single, &m_sideBySide, &m_stacked,    &m_fit,    &m_fill,
                       &m_one,    &m_scale,      &m_menuButton, &m_zoomIn, &m_zoomOut};
    for (CWnd* b : buttons)
        b->EnableWindow(!locked);
}

void CIDAPanel::OnShowBefore(BOOL shown) {
    // The button looks pressed whenever the before view is on, whether or not it was the button
    // that turned it on.
    if (m_hWnd)
        m_showBefore.SetPressed(shown ? 1 : 0);
}

} // namespace PECTRL
