// The window base and its text mix-in.
#include "controls/window/BaseWnd.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "controls/DpiScale.h"
#include "controls/dpi/MonitorContext.h"
#include "controls/system/InputMethod.h"
#include "controls/window/BaseDialog.h"
#include "controls/window/ConnectedCtrl.h"
#include "render/RenderContext.h"
#include "windowsystem/draw/HwndTarget.h"
#include "windowsystem/mfc/AfxDialog.h"
#include "windowsystem/mfc/AfxThread.h"

namespace PECTRL {

namespace {

// The largest LONG serves as a sentinel: it stands for "no last mouse position", and scaleTrack
// passes it through as a track size that must not be scaled.
constexpr LONG kNoPoint = 0x7FFFFFFF;

/// The one back buffer of every GDI-painted window base (UI thread only).
draw::GdiBackBuffer& backBuffer() {
    // Sharing one buffer works because each paint finishes with it before the next begins; an
    // OnGdiPaint that forced another window to paint would break that.
    static draw::GdiBackBuffer buffer;
    return buffer;
}

bool hasClass(HWND h, const char16_t* name) {
    char16_t buffer[64];
    // Names longer than 63 units are cut, so a longer class name can never match. The comparison
    // is exact, including case.
    const int n = ::GetClassName(h, buffer, 64);
    return n > 0 && std::u16string_view(buffer, static_cast<size_t>(n)) == name;
}

HWND topLevelHandle(HWND h) {
    // WS_CHILD decides, not the mere presence of a parent: GetParent also returns the owner of a
    // popup, and the climb must not go past the popup to that owner.
    while (h && (::GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD)) {
        const HWND parent = ::GetParent(h);
        if (!parent)
            break;
        h = parent;
    }
    return h;
}

CBaseWnd* asBaseWnd(HWND h) {
    // Only windows with a permanent CWnd object can match. For any other handle the cast gets a
    // null pointer or another class and gives null.
    return dynamic_cast<CBaseWnd*>(CWnd::FromHandlePermanent(h));
}

CBaseDialog* asBaseDialog(HWND h) {
    return dynamic_cast<CBaseDialog*>(CWnd::FromHandlePermanent(h));
}

/// Depth-first over the descendants of a window, children before their parent, then the window.
template <typename Visit> void visitTree(HWND h, Visit&& visit) {
    for (HWND child : ::GetChildWindows(h))
        visitTree(child, visit);
    visit(h);
}

bool veilApplies(CWnd* window) {
    return IsWindowChainDisabled(window) != 0;
}

/// The veil's colour: the background slot of the window's parent when that is a window base, in the
/// palette of its monitor; else the fallback.
draw::ColorF veilColor(CWnd* window, const draw::ColorF& fallback) {
    if (CBaseWnd* parent = asBaseWnd(::GetParent(window->m_hWnd))) {
        const uint64_t index = parent->GetBkColorIndex();
        // An index beyond the palette, such as the unset value 0xFFFF, falls through to the
        // fallback colour.
        if (index < static_cast<uint64_t>(kThemeSlotCount))
            return (*parent->GetDpiContext()->Theme())[static_cast<int>(index)];
    }
    return fallback;
}

draw::ColorF fromColorRef(COLORREF c) {
    // A COLORREF holds red in its lowest byte, so 0x0000FF becomes (1, 0, 0) with full opacity.
    return {(c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, 1.0f};
}

void veilGdi(CWnd* window, draw::GdiDc* dc, const RECT& rect, COLORREF fallback) {
    if (!dc || !veilApplies(window))
        return;
    const draw::ColorF c = veilColor(window, fromColorRef(fallback));
    // Alpha 128 of 255 is about half, matching the 0.5 of DrawDisabledVeil. Red goes to bits 16 to
    // 23 here, the opposite end from a COLORREF.
    const uint32_t argb = (128u << 24) | (uint32_t(ColorChannelByte(c.r)) << 16) |
                          (uint32_t(ColorChannelByte(c.g)) << 8) | ColorChannelByte(c.b);
    dc->fillRect({static_cast<float>(rect.left), static_cast<float>(rect.top), static_cast<float>(rect.right),
                  static_cast<float>(rect.bottom)},
                 argb);
}

int scaleTrack(LONG v, UINT dpi) {
    // Scaling the sentinel would overflow a LONG and turn "no limit" into some arbitrary limit.
    return v == kNoPoint ? kNoPoint : ScaleByDpi(v, dpi);
}

} // namespace

BEGIN_MESSAGE_MAP(CToolTipCtrlEx, CToolTipCtrl)
END_MESSAGE_MAP()

// ---- the text mix-in ----

CTextCtrlBase::CTextCtrlBase(CWnd* owner, BOOL multiLine) : m_pOwner(owner), m_bMultiLine(multiLine) {
    m_layoutCache.Init(m_bPrefix);
}

CTextCtrlBase::~CTextCtrlBase() {
    m_layoutCache.Release();
}

// These flags go into the layout cache with the text, so drawing and measuring should both take
// them from here; different flags would shape the text differently.
UINT CTextCtrlBase::GetDrawTextFlags() {
    UINT flags = DT_END_ELLIPSIS | (m_bMultiLine ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER);
    if (!m_bPrefix)
        flags |= DT_NOPREFIX;
    return flags;
}

void CTextCtrlBase::GetDisplayText(CString&) {}

std::pair<int, int> CTextCtrlBase::GetTextPaddingX(DPI_METRICS*) {
    return {0, 0};
}

std::pair<int, int> CTextCtrlBase::GetTextPaddingY(DPI_METRICS*) {
    return {0, 0};
}

namespace {

// Measures the given text or, when it is null, the owner's window text after GetDisplayText had
// the chance to change it. An owner without a window contributes an empty string, and an empty
// result measures as (0, 0).
draw::SizeF measureOwnText(CTextCtrlBase* self, DPI_METRICS* m, float width, LPCWSTR text) {
    // Declared outside the branch because text may point into it until Measure returns.
    CString owned;
    if (!text) {
        if (CWnd* owner = self->TextOwner(); owner && owner->m_hWnd)
            owner->GetWindowText(owned);
        self->GetDisplayText(owned);
        if (owned.IsEmpty())
            return {0, 0};
        text = owned;
    }
    // The height is practically unlimited, so only the width makes lines wrap;
    // CTextCtrlBase_MeasureWidth passes the same large value as the width.
    const draw::SizeF box{width, 65535.0f};
    return self->LayoutCache().Measure(text, self->GetFontIndex(), self->GetDrawTextFlags(), &box, m, 0);
}

int withPadding(float measured, std::pair<int, int> padding, UINT dpi) {
    // Rounds up after adding everything: 40.2 with paddings 4 and 4 and a DPI unit of 1 is 49.2
    // and gives 50. Rounding down could leave the box narrower than its text and bring up the end
    // ellipsis.
    return static_cast<int>(std::ceil(measured + padding.first + padding.second + DpiUnit(dpi)));
}

} // namespace

float CTextCtrlBase_MeasureWidth(CTextCtrlBase* self, DPI_METRICS* m, LPCWSTR text) {
    return measureOwnText(self, m, 65535.0f, text).width;
}

float CTextCtrlBase_MeasureHeight(CTextCtrlBase* self, DPI_METRICS* m, float width, LPCWSTR text) {
    return measureOwnText(self, m, width, text).height;
}

int CTextCtrlBase::CalcWidth(DPI_METRICS* m, LPCWSTR text) {
    // Null metrics mean 96 DPI for the extra unit, but the padding function still receives the
    // null pointer, so an override has to cope with it.
    return withPadding(CTextCtrlBase_MeasureWidth(this, m, text), GetTextPaddingX(m), m ? m->xDpi : 96);
}

int CTextCtrlBase::CalcHeight(DPI_METRICS* m, float width, LPCWSTR text) {
    return withPadding(CTextCtrlBase_MeasureHeight(this, m, width, text), GetTextPaddingY(m),
                       m ? m->yDpi : 96);
}

// Returns the former index so that a caller can put it back later. The layout itself is not
// touched: the font is part of the cache key, so the next update notices the change.
int CTextCtrlBase::SetFontIndex(int index) {
    const int old = m_nFontIndex;
    m_nFontIndex = index;
    if (old != index && m_pOwner && m_pOwner->m_hWnd)
        m_pOwner->InvalidateRect(nullptr, 0);
    return old;
}

// Switches whether "&" marks an access key. The prefix is not an argument of the cache's Update,
// so the cache cannot notice the change by itself; that is why it is written into the cache and a
// rebuild is forced.
void CTextCtrlBase::SetTextFlag(BOOL prefix) {
    if (prefix == m_bPrefix)
        return;
    m_bPrefix = prefix;
    if (!m_pOwner || !m_pOwner->m_hWnd)
        return;
    if (m_layoutCache.prefix != prefix) {
        m_layoutCache.prefix = prefix;
        if (!m_layoutCache.text.empty()) {
            // Text and box are copied first because Update writes the same fields of the cache
            // that its arguments would otherwise point into.
            const std::u16string text = m_layoutCache.text;
            const draw::SizeF box = m_layoutCache.maxSize;
            m_layoutCache.rebuild = 1;
            m_layoutCache.Update(text.c_str(), static_cast<int>(text.size()), m_layoutCache.fontIndex,
                                 m_layoutCache.flags, &box, GetWndDpiContext(m_pOwner)->metrics,
                                 m_layoutCache.underline);
        }
    }
    m_pOwner->InvalidateRect(nullptr, 0);
}

// Resizes the owner to its text: the height in multi-line mode at the present width, else the
// width. With anchorStart the top or left edge stays in place, without it the bottom or right
// edge. Returns the new extent in pixels.
int CTextCtrlBase::FitOwnerToText(DPI_METRICS* m, BOOL anchorStart, int min, int max) {
    CRect r;
    m_pOwner->GetWindowRect(&r);
    // MoveWindow takes a child's position in its parent's client coordinates, while GetWindowRect
    // gave screen coordinates.
    if (CWnd* parent = m_pOwner->GetParent(); parent && (m_pOwner->GetStyle() & WS_CHILD))
        parent->ScreenToClient(&r);
    // This order guarantees 0 <= min <= max, which std::clamp requires. A minimum of 100 with a
    // maximum of 50 gives exactly 100.
    min = std::max(min, 0);
    max = std::max(max, min);
    int result;
    if (m_bMultiLine) {
        result = std::clamp(CalcHeight(m, static_cast<float>(r.Width()), nullptr), min, max);
        if (anchorStart)
            r.bottom = r.top + result;
        else
            r.top = r.bottom - result;
    } else {
        result = std::clamp(CalcWidth(m, nullptr), min, max);
        if (anchorStart)
            r.right = r.left + result;
        else
            r.left = r.right - result;
    }
    m_pOwner->MoveWindow(r, 1);
    return result;
}

// ---- the window base ----

BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
afx::onMessage(WM_NCCREATE, &CBaseWnd::OnMsgNcCreate), afx::onMessage(WM_CREATE, &CBaseWnd::OnMsgCreate),
    afx::onMessage(WM_DESTROY, &CBaseWnd::OnMsgDestroy), afx::onMessage(WM_PAINT, &CBaseWnd::OnMsgPaint),
    afx::onMessage(WM_ERASEBKGND, &CBaseWnd::OnMsgEraseBkgnd),
    afx::onMessage(WM_SETTEXT, &CBaseWnd::OnMsgSetText), afx::onMessage(WM_ENABLE, &CBaseWnd::OnMsgEnable),
    afx::onMessage(WM_SETFOCUS, &CBaseWnd::OnMsgFocus), afx::onMessage(WM_KILLFOCUS, &CBaseWnd::OnMsgFocus),
    afx::onMessage(WM_MOUSEMOVE, &CBaseWnd::OnMsgMouseMove),
    afx::onMessage(WM_MOUSELEAVE, &CBaseWnd::OnMsgMouseLeave),
    afx::onMessage(WM_LBUTTONDOWN, &CBaseWnd::OnMsgLButtonDown),
    afx::onMessage(WM_GETMINMAXINFO, &CBaseWnd::OnMsgGetMinMaxInfo),
    afx::onMessage(WM_SIZE, &CBaseWnd::OnMsgSize),
    afx::onMessage(WM_WINDOWPOSCHANGED, &CBaseWnd::OnMsgWindowPosChanged),
    afx::onMessage(WM_DPICHANGED, &CBaseWnd::OnMsgDpiChanged),
    afx::onMessage(WM_DROPFILES, &CBaseWnd::OnMsgDropFiles),
    afx::onMessage(WM_NOTIFY, &CBaseWnd::OnMsgNotify), afx::onMessage(WM_HELP, &CBaseWnd::OnMsgHelp),
    afx::onMessage(WMP_REDRAW, &CBaseWnd::OnMsgRedraw),
    afx::onMessage(WMP_QUERY_DPI_CHANGING, &CBaseWnd::OnMsgQueryDpiChanging),
    afx::onMessage(WMP_DPI_CONTEXT_CHANGED, &CBaseWnd::OnMsgDpiContextChanged),
    END_MESSAGE_MAP()

        CBaseWnd::CBaseWnd()
    : CTextCtrlBase(this, 0) {}

CBaseWnd::~CBaseWnd() = default;

BOOL CBaseWnd::Create(DWORD style, const RECT& rect, LPCWSTR name, CWnd* parent, UINT id) {
    return CreateEx(style, 0, rect, name, parent, id);
}

BOOL CBaseWnd::CreateEx(DWORD style, DWORD exStyle, const RECT& rect, LPCWSTR name, CWnd* parent, UINT id) {
    // The static registers the class on the first call, and every later window reuses the name.
    static LPCWSTR className = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, nullptr, nullptr);
    return CreateInClass(className, style, exStyle, rect, name, parent, id);
}

BOOL CBaseWnd::CreateInClass(LPCWSTR className, DWORD style, DWORD exStyle, const RECT& rect, LPCWSTR name,
                             CWnd* parent, UINT id) {
    WNDCLASS existing;
    // Registering a name twice fails, so an existing class is used as it is, with its own style
    // and window procedure.
    if (!::GetClassInfo(className, &existing)) {
        WNDCLASS wc;
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &::DefWindowProc;
        wc.lpszClassName = className;
        if (!::RegisterClass(&wc))
            return 0;
    }
    HWND parentHandle = parent ? parent->m_hWnd : nullptr;
    // Only a window without WS_CHILD gets the desktop as a substitute parent; a child without a
    // parent is passed on with a null handle.
    if (!parentHandle && !(style & WS_CHILD))
        parentHandle = ::GetDesktopWindow();
    // While this is 0, OnMsgSize stores sizes without laying out, since the children do not exist
    // yet. OnMsgCreate sets it at its end.
    m_bCreated = 0;
    return CWnd::CreateEx(exStyle, className, name, style, rect.left, rect.top, rect.right - rect.left,
                          rect.bottom - rect.top, parentHandle, id, nullptr);
}

BOOL CBaseWnd::FocusOwner() {
    // The request climbs from one window base to the next and ends with 0 at the first parent that
    // is not one.
    if (CBaseWnd* parent = asBaseWnd(::GetParent(m_hWnd)))
        return parent->FocusOwner();
    return 0;
}

void CBaseWnd::RelayoutStoredSize(BOOL relayout) {
    // The stored size comes from the last OnMsgSize; before the first real size there is nothing
    // to lay out.
    if (relayout && m_storedSize.cx > 0 && m_storedSize.cy > 0)
        LayoutChildren(m_storedSize.cx, m_storedSize.cy, GetDpiContext()->metrics);
}

void CBaseWnd::LayoutChildren(int, int, DPI_METRICS*) {}
void CBaseWnd::Refresh() {}

BOOL CBaseWnd::OnInitWindow(DPI_METRICS*, const THEME_COLORS*) {
    CBaseWnd* parent = (GetStyle() & WS_CHILD) ? asBaseWnd(::GetParent(m_hWnd)) : nullptr;
    // 0xFFFF means that no colour was chosen. The parent's slot is then taken over, or slot 18
    // without a window-base parent; a slot set before creation is kept.
    if (m_nBkColorIndex == 0xFFFF)
        m_nBkColorIndex = parent ? parent->GetBkColorIndex() : 18;
    // Unlike the colour, the font index is always replaced here, so a different one has to be set
    // after this call.
    m_nFontIndex = parent ? parent->GetFontIndex() : 3;
    if (m_bDropTarget)
        ::DragAcceptFiles(m_hWnd, 1);
    // Returning 0 makes OnMsgCreate answer -1, which fails the creation of the whole window.
    if (!m_toolTip.Create(this, TTS_NOPREFIX))
        return 0;
    m_toolTip.Activate(1);
    m_toolTip.SetMaxTipWidth(::GetSystemMetrics(SM_CXSCREEN));
    return 1;
}

void CBaseWnd::OnInitLayout(DPI_METRICS* m, const THEME_COLORS*) {
    if (m_bTakesFocus && m_bImeOff)
        DisableIme(m_hWnd, 0);
    CRect r;
    GetWindowRect(&r);
    // The sizes that arrived during creation were only stored, so this is the first layout.
    // Refresh comes after it and can count on placed children.
    LayoutChildren(r.Width(), r.Height(), m);
    Refresh();
}

void CBaseWnd::OnDestroyWindow() {
    // Cleared first so that size messages during the teardown no longer lay out children.
    m_bCreated = 0;
    m_bHover = 0;
    if (m_toolTip.m_hWnd)
        m_toolTip.DestroyWindow();
}

void CBaseWnd::OnMouseEnter(UINT, POINT) {}
void CBaseWnd::OnDpiContextChanged(const XColorSpace*, DPI_CONTEXT*) {}

void CBaseWnd::OnGdiPaint(draw::GdiDc* dc, int cx, int cy, DPI_METRICS* m, const THEME_COLORS* theme) {
    // The clamp keeps an index outside the font table from reading past it; without metrics the
    // context keeps the font it has.
    if (m)
        dc->selectFont(m->fonts[static_cast<size_t>(std::clamp(m_nFontIndex, 0, kDpiFontCount - 1))]);
    // The unset value 0xFFFF would lie outside the palette, so it ends at the last slot.
    const uint64_t index = std::min<uint64_t>(m_nBkColorIndex, kThemeSlotCount - 1);
    dc->fillSolidRect({0, 0, cx, cy}, theme->ColorRef(static_cast<int>(index)));
}

void CBaseWnd::OnDropFiles(std::list<CString>&) {}
void CBaseWnd::UpdateToolTipText(UINT_PTR) {}

BOOL CBaseWnd::IsValidWindow() const {
    return ::IsWindow(m_hWnd);
}

// Asks for a repaint now or later. The deferred form ignores rect and updateNow and posts
// WMP_REDRAW, whose handler merges waiting requests and checks visibility on arrival. Returns 0
// when there is no window or, in the direct form, when it is hidden.
BOOL CBaseWnd::Redraw(BOOL updateNow, const RECT* rect, BOOL deferred) {
    if (!m_hWnd)
        return 0;
    if (deferred)
        return PostMessage(WMP_REDRAW, 0, 0);
    if (!IsWindowVisible())
        return 0;
    InvalidateRect(rect, 0);
    if (updateNow)
        UpdateWindow();
    return 1;
}

// Returns the old slot. Children that took over the slot at creation keep their own copy and do
// not follow this change.
uint64_t CBaseWnd::SetBkColorIndex(uint64_t index) {
    const uint64_t old = m_nBkColorIndex;
    m_nBkColorIndex = index;
    if (old != index && m_hWnd && IsWindowVisible())
        InvalidateRect(nullptr, 0);
    return old;
}

draw::GdiFont* CBaseWnd::GetFont() const {
    // The borrowed context is known only from WM_NCCREATE on; before that the window falls back to
    // its own, which may have no metrics yet, hence the null result below.
    const DPI_CONTEXT* ctx = m_pDpiContext ? m_pDpiContext : &m_ownDpiContext;
    return ctx->metrics ? ctx->metrics->Font(m_nFontIndex) : nullptr;
}

COLORREF CBaseWnd::GetBkColorRef() const {
    const DPI_CONTEXT* ctx = m_pDpiContext ? m_pDpiContext : &m_ownDpiContext;
    const uint64_t index = std::min<uint64_t>(m_nBkColorIndex, kThemeSlotCount - 1);
    return ctx->Theme()->ColorRef(static_cast<int>(index));
}

BOOL CBaseWnd::IsDpiChanging() {
    if (!m_hWnd)
        return 0;
    // A top-level window holds the flag itself. A child has to ask, because the change is carried
    // out by its top-level window.
    if (!(GetStyle() & WS_CHILD))
        return m_bDpiChanging;
    if (!m_pTopLevel)
        m_pTopLevel = CWnd::FromHandlePermanent(topLevelHandle(m_hWnd));
    // SendMessage returns only after the handler has run, so passing the address of a local is
    // sound. A window that does not know the message leaves the 0.
    int changing = 0;
    const HWND top = m_pTopLevel ? m_pTopLevel->m_hWnd : topLevelHandle(m_hWnd);
    ::SendMessage(top, WMP_QUERY_DPI_CHANGING, 0, reinterpret_cast<LPARAM>(&changing));
    return changing;
}

// Sets the opacity and returns the former one: 0 when hidden, 100 when visible without the layered
// style. 50 percent is stored as alpha 128 (127.5 rounded), and 128 reads back as 50.
UINT CBaseWnd::SetWindowOpacity(UINT percent) {
    UINT current = 0;
    if (m_hWnd && IsWindowVisible()) {
        current = 100;
        BYTE alpha = 255;
        if ((GetExStyle() & WS_EX_LAYERED) && ::GetLayeredWindowAttributes(m_hWnd, nullptr, &alpha, nullptr))
            current = static_cast<UINT>(std::lround(alpha * 100.0 / 255.0));
    }
    if (!IsValidWindow())
        return current;
    if (percent == 0) {
        ShowWindow(SW_HIDE);
    } else if (percent < 100) {
        // The layered style has to be there before the attributes can be set.
        ModifyStyleEx(0, WS_EX_LAYERED);
        ::SetLayeredWindowAttributes(m_hWnd, 0, static_cast<BYTE>(std::lround(percent * 255.0 / 100.0)),
                                     LWA_ALPHA);
        ShowWindow((GetStyle() & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    } else {
        // From 100 percent on the layered style is removed, so an opaque window is drawn as an
        // ordinary one again.
        ModifyStyleEx(WS_EX_LAYERED, 0);
        ShowWindow(SW_SHOW);
    }
    return current;
}

BOOL CBaseWnd::PreTranslateMessage(MSG* msg) {
    // This function also sees messages of child windows on their way; comparing the handle limits
    // the duplicate test to moves over this window.
    if (msg->message == WM_MOUSEMOVE && msg->hwnd == m_hWnd) {
        if (m_toolTip.m_hWnd)
            m_toolTip.RelayEvent(msg);
        const CPoint point(msg->lParam);
        if (point.x == m_lastMousePoint.x && point.y == m_lastMousePoint.y)
            return 1; // a move that did not move is dropped before dispatch
        return CWnd::PreTranslateMessage(msg);
    }
    if (msg->message == WM_KEYDOWN && msg->wParam == static_cast<WPARAM>(VK_TAB)) {
        HWND root = m_hWnd;
        // Picks the window whose tab order is walked. A control that takes focus uses its direct
        // parent; a container climbs through its WS_EX_CONTROLPARENT ancestors, so that nested
        // containers form one tab order.
        if (m_bTakesFocus) {
            root = ::GetParent(m_hWnd);
        } else {
            while ((::GetWindowLongPtr(root, GWL_STYLE) & WS_CHILD) &&
                   (::GetWindowLongPtr(root, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && ::GetParent(root))
                root = ::GetParent(root);
        }
        if (!root)
            return CWnd::PreTranslateMessage(msg);
        // Dialogs do their own Tab handling, which a second pass here would disturb.
        if (hasClass(root, kDialogClassName) || dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(root)))
            return CWnd::PreTranslateMessage(msg);
        // The top bit of the key state tells that Shift is held, which reverses the direction.
        const bool back = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
        if (const HWND next = ::GetNextDlgTabItem(root, msg->hwnd, back)) {
            ::SetFocus(next);
            // Selects the whole text on entering a single-line edit, as dialogs do on Tab; a
            // multi-line edit keeps its caret and selection.
            if (hasClass(next, WC_EDIT) && !(::GetWindowLongPtr(next, GWL_STYLE) & ES_MULTILINE)) {
                ::SendMessage(next, EM_SETSEL, 0, -1);
                ::SendMessage(next, EM_SCROLLCARET, 0, 0);
            }
        }
        // Tab is consumed even when no other stop was found, so the focused control never receives
        // it as input.
        return 1;
    }
    return CWnd::PreTranslateMessage(msg);
}

// ---- messages ----

LRESULT CBaseWnd::OnMsgNcCreate(WPARAM, LPARAM lParam) {
    const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
    if (cs && (cs->style & WS_CHILD)) {
        if (!m_pTopLevel)
            m_pTopLevel = CWnd::FromHandlePermanent(topLevelHandle(m_hWnd));
        // A child borrows the context of its top-level window, be it a window base or a dialog, so
        // one DPI change there reaches all children at once. Under any other top-level window it
        // uses its own.
        if (CBaseWnd* top = m_pTopLevel ? asBaseWnd(m_pTopLevel->m_hWnd) : nullptr)
            m_pDpiContext = top->GetDpiContext();
        else if (CBaseDialog* dialog = m_pTopLevel ? asBaseDialog(m_pTopLevel->m_hWnd) : nullptr)
            m_pDpiContext = dialog->GetDpiContext();
        else
            m_pDpiContext = &m_ownDpiContext;
    } else {
        // WM_GETMINMAXINFO can come before this message and may have filled the context already.
        if (!m_ownDpiContext.monitor)
            DPI_CONTEXT::UpdateFromWindow(&m_ownDpiContext, m_hWnd);
        m_pTopLevel = this;
        m_pDpiContext = &m_ownDpiContext;
    }
    return Default();
}

LRESULT CBaseWnd::OnMsgCreate(WPARAM, LPARAM) {
    DPI_CONTEXT* ctx = GetWndDpiContext(this);
    if (!OnInitWindow(ctx->metrics, ctx->Theme()))
        return -1;
    // Needs the font, colour and tooltip set up by OnInitWindow, so the order of these two calls
    // matters.
    OnInitLayout(ctx->metrics, ctx->Theme());
    // Sent, not posted: OnDpiContextChanged has run before creation ends and before the first
    // paint.
    SendMessage(WMP_DPI_CONTEXT_CHANGED, 0, reinterpret_cast<LPARAM>(ctx));
    // Set last. If OnInitWindow fails, the flag stays 0 and OnMsgDestroy does not call
    // OnDestroyWindow for a window that was never fully set up.
    m_bCreated = 1;
    return Default();
}

LRESULT CBaseWnd::OnMsgDestroy(WPARAM, LPARAM) {
    if (m_bCreated)
        OnDestroyWindow();
    m_ownDpiContext.Reset();
    return Default();
}

// Paints through the shared back buffer: OnGdiPaint draws the content, then the veil goes over it
// when the window or a parent is disabled. Derived classes draw in OnGdiPaint and need no
// BeginPaint of their own.
LRESULT CBaseWnd::OnMsgPaint(WPARAM, LPARAM) {
    CRect client;
    GetClientRect(&client);
    DPI_CONTEXT* ctx = GetWndDpiContext(this);
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    RECT paint = ps.rcPaint;
    // With an erase pending or an empty update rectangle the whole client area is painted.
    if (ps.fErase || ::IsRectEmpty(&paint))
        paint = client;
    draw::GdiBackBuffer& buffer = backBuffer();
    draw::Ref<draw::GdiDc> target = hdc ? draw::GdiDcForPaintContext(hdc) : nullptr;
    const bool buffered = buffer.begin(target.get(), {paint.left, paint.top, paint.right, paint.bottom});
    if (draw::GdiDc* memory = buffer.memoryDc()) {
        // The buffer's context is shared by all windows, so fonts or clipping set in OnGdiPaint
        // are undone before the veil and before the next window uses it.
        const int32_t level = memory->saveDc();
        OnGdiPaint(memory, client.Width(), client.Height(), ctx->metrics, ctx->Theme());
        memory->restoreDc(level);
        if (m_bDisabledVeil)
            DrawDisabledVeilGdi(this, memory, client.Width(), client.Height(), GetBkColorRef());
    }
    // The buffer has to be finished while the paint context is still valid, which ends with
    // EndPaint.
    if (buffered)
        buffer.end();
    ::EndPaint(m_hWnd, &ps);
    return 0;
}

LRESULT CBaseWnd::OnMsgEraseBkgnd(WPARAM, LPARAM) {
    // A nonzero result reports the background as erased. OnGdiPaint fills it itself, and a
    // separate erase would flicker.
    return 1;
}

LRESULT CBaseWnd::OnMsgSetText(WPARAM, LPARAM) {
    // The default handling stores the new text, so it must run before the repaint is requested.
    const LRESULT r = Default();
    InvalidateRect(nullptr, 0);
    return r;
}

LRESULT CBaseWnd::OnMsgEnable(WPARAM, LPARAM) {
    const LRESULT r = Default();
    // Descendants look up their parent chain to decide on the veil, so all of them have to be
    // redrawn when this window is switched. Top-level windows do not count in that chain.
    if (GetStyle() & WS_CHILD)
        InvalidateTree(this);
    return r;
}

LRESULT CBaseWnd::OnMsgFocus(WPARAM, LPARAM) {
    const LRESULT r = Default();
    if (m_bTakesFocus)
        InvalidateRect(nullptr, 0);
    return r;
}

LRESULT CBaseWnd::OnMsgMouseMove(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = Default();
    const CPoint point(lParam);
    // Mouse tracking is a one-time request that ends with WM_MOUSELEAVE. The flag renews it once
    // per entry, which also makes OnMouseEnter run once per entry.
    if (!m_bHover) {
        m_bHover = 1;
        TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = m_hWnd;
        ::TrackMouseEvent(&track);
        OnMouseEnter(static_cast<UINT>(wParam), point);
    }
    // PreTranslateMessage compares the next move with this point and drops it when the position is
    // the same.
    m_lastMousePoint = point;
    return r;
}

LRESULT CBaseWnd::OnMsgMouseLeave(WPARAM, LPARAM) {
    const LRESULT r = Default();
    m_bHover = 0;
    // Without the reset, a mouse coming back at the very point where it was last seen would be
    // dropped as a move that did not move.
    m_lastMousePoint = {kNoPoint, kNoPoint};
    return r;
}

LRESULT CBaseWnd::OnMsgLButtonDown(WPARAM, LPARAM) {
    const LRESULT r = Default();
    // A click on a window that takes no focus is offered to its window-base parents.
    if (m_bTakesFocus)
        SetFocus();
    else
        FocusOwner();
    return r;
}

LRESULT CBaseWnd::OnMsgGetMinMaxInfo(WPARAM, LPARAM lParam) {
    const LRESULT r = Default();
    if (!m_ownDpiContext.monitor)
        DPI_CONTEXT::UpdateFromWindow(&m_ownDpiContext, m_hWnd);
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
    const DPI_METRICS* m = GetDpiContext()->metrics;
    const UINT x = m ? m->xDpi : 96, y = m ? m->yDpi : 96;
    // Track sizes are kept in 96-DPI units: a minimum width of 800 becomes 1200 at 144 DPI. The
    // sentinel passes unscaled.
    mmi->ptMinTrackSize = {scaleTrack(m_minTrackSize.x, x), scaleTrack(m_minTrackSize.y, y)};
    mmi->ptMaxTrackSize = {scaleTrack(m_maxTrackSize.x, x), scaleTrack(m_maxTrackSize.y, y)};
    if (!(GetStyle() & WS_CHILD)) {
        // A least size scaled past the work area (800 x 600 at 192 DPI is taller than a 1080-pixel
        // screen) would put the window's lower part off the screen: the work area bounds it.
        const RECT work = WorkAreaOfWindow(m_hWnd);
        // An empty work area tells nothing about the screen and would force the minimum to 0, so
        // it is ignored.
        if (work.right > work.left && work.bottom > work.top) {
            mmi->ptMinTrackSize.x = std::min<LONG>(mmi->ptMinTrackSize.x, work.right - work.left);
            mmi->ptMinTrackSize.y = std::min<LONG>(mmi->ptMinTrackSize.y, work.bottom - work.top);
        }
    }
    return r;
}

LRESULT CBaseWnd::OnMsgSize(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = Default();
    const UINT type = static_cast<UINT>(wParam);
    const int cx = LOWORD(static_cast<uintptr_t>(lParam)), cy = HIWORD(static_cast<uintptr_t>(lParam));
    const bool child = (GetStyle() & WS_CHILD) != 0;
    DPI_METRICS* m = GetDpiContext()->metrics;
    if ((type == SIZE_RESTORED || type == SIZE_MAXIMIZED) && !child &&
        (m_storedSize.cx <= 0 || m_storedSize.cy <= 0)) {
        // The first real size: a window created at one DPI and first shown on a monitor of another
        // takes that monitor's DPI before it lays anything out.
        UINT dx = 96, dy = 96;
        if (::GetDpiForMonitor(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), MDT_EFFECTIVE_DPI, &dx,
                               &dy) < 0)
            dx = dy = 96;
        if (m && (dx != m->xDpi || dy != m->yDpi)) {
            CRect w;
            GetWindowRect(&w);
            // The top-left corner stays and the size is scaled by the ratio of the DPIs: 800 wide
            // at 96 becomes 1200 at 144.
            RECT suggested{w.left, w.top, w.left + static_cast<LONG>(std::lround(cx * double(dx) / m->xDpi)),
                           w.top + static_cast<LONG>(std::lround(cy * double(dy) / m->yDpi))};
            // OnMsgDpiChanged stores the new DPI before it moves the window. The WM_SIZE nested in
            // that move therefore finds equal values and goes on to the normal path instead of
            // coming back here.
            SendMessage(WM_DPICHANGED, MAKEWPARAM(dx, dy), reinterpret_cast<LPARAM>(&suggested));
            if (type == SIZE_MAXIMIZED) {
                // The move gave the maximised window an ordinary rectangle; restoring and
                // maximising again makes it fill the monitor at the new DPI.
                ShowWindow(SW_RESTORE);
                ShowWindow(SW_SHOWMAXIMIZED);
            }
            // The nested messages have stored the new size, and going on would overwrite it with
            // the outdated cx and cy.
            return r;
        }
    }
    // Stored even when it is 0, as for a minimised window, so the DPI check above runs again at
    // the next real size.
    m_storedSize = {cx, cy};
    if (type != SIZE_MINIMIZED && cx > 0 && cy > 0 && m_bCreated)
        LayoutChildren(cx, cy, GetDpiContext()->metrics);
    // Tells the parent that a child changed its size, so a container can react to it.
    if (child)
        SendNotifyToParent(this, NC_SIZE_CHANGED, nullptr);
    return r;
}

LRESULT CBaseWnd::OnMsgWindowPosChanged(WPARAM, LPARAM) {
    const LRESULT r = Default();
    // Children borrow the context, so only the top-level window updates it and then informs the
    // whole tree. Posting lets the position change finish first.
    if (!(GetStyle() & WS_CHILD) && DPI_CONTEXT::UpdateFromWindow(&m_ownDpiContext, m_hWnd))
        PostMessageToTree(this, WMP_DPI_CONTEXT_CHANGED, 0, reinterpret_cast<LPARAM>(&m_ownDpiContext));
    return r;
}

LRESULT CBaseWnd::OnMsgDpiChanged(WPARAM wParam, LPARAM lParam) {
    const BOOL changed =
        ApplyDpiChange(this, &m_ownDpiContext, &m_bDpiChanging, wParam, lParam, [this](DPI_METRICS* m) {
            // Runs only when the suggested rectangle equals the current one and no WM_SIZE
            // follows; otherwise OnMsgSize lays the children out.
            if (m_storedSize.cx > 0 && m_storedSize.cy > 0)
                LayoutChildren(m_storedSize.cx, m_storedSize.cy, m);
        });
    return changed ? 0 : 1;
}

LRESULT CBaseWnd::OnMsgDropFiles(WPARAM wParam, LPARAM) {
    if (m_bDropTarget) {
        const auto drop = reinterpret_cast<HDROP>(wParam);
        std::list<CString> paths;
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        const UINT count = ::DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
        std::u16string name(260, u'\0');
        for (UINT i = 0; i < count; ++i) {
            const UINT length = ::DragQueryFile(drop, i, nullptr, 0);
            if (length == 0)
                continue; // a name whose length cannot be read is skipped
            // The reported length leaves out the terminating zero: a path of 260 units needs 261.
            // The buffer only grows and is reused for the next name.
            if (length + 1 > name.size())
                name.resize(length + 1);
            const UINT got = ::DragQueryFile(drop, i, name.data(), static_cast<UINT>(name.size()));
            paths.emplace_back(name.data(), static_cast<int>(got));
        }
        ::DragFinish(drop);
        // The names are copied by now, so the handler does not depend on the drop handle, which
        // DragFinish has released.
        if (!paths.empty())
            OnDropFiles(paths);
    }
    return Default();
}

LRESULT CBaseWnd::OnMsgNotify(WPARAM wParam, LPARAM lParam) {
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (nm && nm->code == TTN_NEEDTEXTW) {
        auto* info = reinterpret_cast<NMTTDISPINFO*>(nm);
        UINT_PTR toolId = nm->idFrom;
        // With this flag idFrom holds a window handle, not an id; the control id is looked up so
        // that UpdateToolTipText gets ids in both cases.
        if (info->uFlags & TTF_IDISHWND)
            toolId = static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(nm->idFrom)));
        UpdateToolTipText(toolId);
        m_toolTipText = CString(m_toolTipText.str()); // an unshared copy keeps the pointer valid
        // The tooltip reads the text after this handler returns, so it has to live in a member and
        // not in a local.
        info->lpszText = const_cast<LPWSTR>(m_toolTipText.GetString());
        return 0;
    }
    if (nm && nm->code == TTN_SHOW) {
        if (m_toolTip.m_hWnd)
            m_toolTip.SetFont(ToHFont(GetDpiContext()->metrics->Font(kTooltipFontIndex)), 1);
        return 0;
    }
    LRESULT result = 0;
    if (CWnd::OnNotify(wParam, lParam, &result))
        return result;
    return Default();
}

LRESULT CBaseWnd::OnMsgHelp(WPARAM, LPARAM) {
    // Ends the message here; the default handling would pass it on to the parent window.
    return 0;
}

LRESULT CBaseWnd::OnMsgRedraw(WPARAM, LPARAM) {
    MSG waiting;
    // Removes the redraw requests still waiting for this window, so that a burst of deferred calls
    // leads to one repaint.
    while (::PeekMessage(&waiting, m_hWnd, WMP_REDRAW, WMP_REDRAW, PM_REMOVE)) {
    }
    if (m_hWnd && IsWindowVisible())
        InvalidateRect(nullptr, 0);
    return 0;
}

LRESULT CBaseWnd::OnMsgQueryDpiChanging(WPARAM, LPARAM lParam) {
    if (lParam)
        *reinterpret_cast<int*>(lParam) = m_bDpiChanging;
    return 0;
}

LRESULT CBaseWnd::OnMsgDpiContextChanged(WPARAM, LPARAM lParam) {
    auto* ctx = reinterpret_cast<DPI_CONTEXT*>(lParam);
    // Without a context or a known monitor the hook receives a null colour space, and overrides
    // have to accept that.
    const XColorSpace* space = ctx && ctx->monitorContext ? &ctx->monitorContext->colorSpace : nullptr;
    OnDpiContextChanged(space, ctx);
    InvalidateRect(nullptr, 0);
    return 0;
}

// ---- free functions ----

DPI_CONTEXT* GetWndDpiContext(CWnd* window) {
    // Looks for the nearest window base or dialog, starting with the window itself, and then tries
    // the main window. Callers use the result without a null test, so a failed search throws
    // instead of returning null.
    for (HWND h = window ? window->m_hWnd : nullptr; h; h = ::GetParent(h)) {
        if (CBaseWnd* base = asBaseWnd(h))
            return base->GetDpiContext();
        if (CBaseDialog* dialog = asBaseDialog(h))
            return dialog->GetDpiContext();
    }
    CWnd* main = AfxGetMainWnd();
    if (CBaseWnd* base = main ? asBaseWnd(main->m_hWnd) : nullptr)
        return base->GetDpiContext();
    if (CBaseDialog* dialog = main ? asBaseDialog(main->m_hWnd) : nullptr)
        return dialog->GetDpiContext();
    throw std::invalid_argument("no DPI context: the window lies outside every library window");
}

BOOL InvalidateTree(CWnd* window) {
    if (!window || !::IsWindow(window->m_hWnd))
        return 0;
    // Each window is invalidated by itself because windows that clip their children do not repaint
    // them along with themselves.
    visitTree(window->m_hWnd, [](HWND h) { ::InvalidateRect(h, nullptr, 0); });
    return 1;
}

BOOL PostMessageToTree(CWnd* window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window || !::IsWindow(window->m_hWnd))
        return 0;
    // The messages are handled later, so anything lParam points to has to stay valid until the
    // last window has read it.
    visitTree(window->m_hWnd, [&](HWND h) { ::PostMessage(h, message, wParam, lParam); });
    return 1;
}

void ApplyToolTipFont(CWnd* window, DPI_METRICS* m) {
    if (!window || !::IsWindow(window->m_hWnd) || !m)
        return;
    const HFONT font = ToHFont(m->Font(kTooltipFontIndex));
    visitTree(window->m_hWnd, [font](HWND h) {
        // Only window bases are reached here; a dialog sets the font of its own tooltip when the
        // tip is shown.
        if (CBaseWnd* base = asBaseWnd(h); base && base->ToolTip().m_hWnd)
            base->ToolTip().SetFont(font, 1);
    });
}

void ApplyDpiFonts(CWnd* window, BOOL isChild) {
    if (!window || !::IsWindow(window->m_hWnd))
        return;
    DPI_METRICS* m = GetWndDpiContext(window)->metrics;
    // Held in a std::function because the lambda calls itself by name. The metrics are taken once
    // from the starting window, so the whole tree gets fonts of one DPI.
    std::function<void(HWND, bool)> apply = [&](HWND h, bool child) {
        if (child && hasClass(h, WC_COMBOBOX)) {
            ::SendMessage(h, WM_SETFONT, reinterpret_cast<WPARAM>(ToHFont(m->Font(5))), 1);
            ::SendMessage(h, CB_SETITEMHEIGHT, 0, m->Size(DPI_SIZE_ITEM_HEIGHT));
        } else {
            // The button type is a number in the low style bits, not a single flag, so it has to
            // be masked and compared as a whole.
            const bool groupBox =
                hasClass(h, WC_BUTTON) && (::GetWindowLongPtr(h, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
            ::SendMessage(h, WM_SETFONT, reinterpret_cast<WPARAM>(ToHFont(m->Font(groupBox ? 6 : 5))), 1);
        }
        for (HWND c : ::GetChildWindows(h))
            apply(c, true);
    };
    apply(window->m_hWnd, isChild != 0);
}

// Moves a window to a new DPI: context, tooltip fonts, then the suggested rectangle. The flag
// behind changing is set around the move, so handlers that run inside it can tell a DPI change
// from an ordinary resize. Returns 0 and does nothing when the DPI is already the current one.
BOOL ApplyDpiChange(CWnd* window, DPI_CONTEXT* context, BOOL* changing, WPARAM wParam, LPARAM lParam,
                    const std::function<void(DPI_METRICS*)>& layoutInPlace) {
    const UINT x = LOWORD(wParam), y = HIWORD(wParam);
    if (x == context->xDpi && y == context->yDpi)
        return 0;
    // Stored in the context first: children that borrow it see the new DPI at once.
    context->xDpi = x;
    context->yDpi = y;
    context->metrics = GetDpiMetrics(x, y);
    *changing = 1;
    ApplyToolTipFont(window, context->metrics);
    // Taken before the move, since it decides afterwards whether the window really changed.
    CRect before;
    window->GetWindowRect(&before);
    const RECT suggested = *reinterpret_cast<const RECT*>(lParam);
    window->MoveWindow(suggested, 1);
    if (before == CRect(suggested)) // no WM_SIZE follows: lay out here
        layoutInPlace(context->metrics);
    *changing = 0;
    return 1;
}

CWnd* GetTopLevelWindow(CWnd* window) {
    if (!window || !window->m_hWnd)
        return window;
    // FromHandle also gives an object for a top-level window that has no permanent CWnd.
    return CWnd::FromHandle(topLevelHandle(window->m_hWnd));
}

HFONT ToHFont(draw::GdiFont* font) {
    // The handle is the font pointer itself and nothing is copied, so the font has to outlive
    // every control it is set on.
    return reinterpret_cast<HFONT>(font);
}

// A window counts as disabled when it or a parent up to the top-level window is. The top-level
// window itself is left out, so opening a modal dialog, which disables its owner, does not veil
// the owner's content.
BOOL IsWindowChainDisabled(CWnd* window) {
    for (HWND h = window ? window->m_hWnd : nullptr; h && (::GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD);
         h = ::GetParent(h))
        if (!::IsWindowEnabled(h))
            return 1;
    return 0;
}

void DrawDisabledVeil(CWnd* window, draw::DeviceContext* dc, const draw::RectF& rect,
                      const draw::ColorF& fallback) {
    if (!dc || !veilApplies(window))
        return;
    draw::ColorF c = veilColor(window, fallback);
    // The theme colour's own alpha is replaced, so the content below shows through by half.
    c.a = 0.5f;
    draw::Ref<draw::SolidColorBrush> brush;
    CreateSolidBrushOrThrow(brush, dc, c);
    dc->fillRectangle(rect, *brush);
}

void DrawDisabledVeilRect(CWnd* window, draw::DeviceContext* dc, int cx, int cy,
                          const draw::ColorF& fallback) {
    DrawDisabledVeil(window, dc, {0, 0, static_cast<float>(cx), static_cast<float>(cy)}, fallback);
}

void DrawDisabledVeilGdi(CWnd* window, draw::GdiDc* dc, int cx, int cy, COLORREF fallback) {
    veilGdi(window, dc, {0, 0, cx, cy}, fallback);
}

void FillWithParentBackground(CWnd* window, draw::GdiDc* dc, const RECT& rect, COLORREF fallback) {
    // Blends the same half-transparent colour as DrawDisabledVeilGdi, over a rectangle of the
    // caller's choice, and likewise draws nothing while the window chain is enabled.
    veilGdi(window, dc, rect, fallback);
}

} // namespace PECTRL
