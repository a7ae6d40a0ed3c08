// The value box with its inner edit, and the dialogs' edit box.
#include "controls/edit/ValueEdit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/DpiScale.h"

namespace PECTRL {

namespace {

constexpr int kValueFontIndex = 4;
constexpr uint64_t kFocusFrameSlot = 28;

// Widens byte by byte, which is right for the ASCII digits, signs and points passed in here.
CString asciiText(const char* s) {
    std::u16string out;
    for (; *s; ++s)
        out += static_cast<char16_t>(*s);
    return CString(out);
}

// A character outside ASCII becomes '?', which ends the number for strtod and strtol.
std::string narrow(const CString& text) {
    std::string out;
    for (char16_t c : text.view())
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

// ---- the inner edit ----

BEGIN_MESSAGE_MAP(CValueEditCtrl, CEditDef)
afx::onMessage(WM_MOUSEMOVE, &CValueEditCtrl::OnMsgMouseMove),
    afx::onMessage(WM_MOUSELEAVE, &CValueEditCtrl::OnMsgMouseLeave),
    afx::onMessage(WM_KEYDOWN, &CValueEditCtrl::OnMsgKeyDown),
    afx::onMessage(WM_MOUSEWHEEL, &CValueEditCtrl::OnMsgMouseWheel),
    afx::onMessage(WM_CHAR, &CValueEditCtrl::OnMsgChar),
    afx::onMessage(WM_LBUTTONDOWN, &CValueEditCtrl::OnMsgLButtonDown),
    END_MESSAGE_MAP()

        BOOL CValueEditCtrl::PreTranslateMessage(MSG* msg) {
    // While the edit has the focus and the pointer is over it, the wheel message is sent straight
    // to the edit, whichever window it was addressed to. A copy is dispatched so that the caller's
    // message keeps its target, and returning 1 stops further handling.
    if (msg->message == WM_MOUSEWHEEL && ::GetFocus() == m_hWnd) {
        POINT cursor{};
        CRect r;
        GetWindowRect(&r);
        if (::GetCursorPos(&cursor) && r.PtInRect(cursor)) {
            MSG own = *msg;
            own.hwnd = m_hWnd;
            DispatchMessage(&own);
            return 1;
        }
    }
    return CEditDef::PreTranslateMessage(msg);
}

LRESULT CValueEditCtrl::OnMsgMouseMove(WPARAM, LPARAM) {
    if (!m_nHover) {
        m_nHover = 1;
        TRACKMOUSEEVENT track;
        // Windows reports WM_MOUSELEAVE once per request, so each new hover has to ask again;
        // m_nHover keeps further moves from repeating this.
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = m_hWnd;
        ::TrackMouseEvent(&track);
        // The parent is told before the repaint, so OnCtlColor already finds the hot state set
        // when the edit asks for its colours.
        SendNotifyToParent(this, NC_EDIT_MOUSE_ENTER, nullptr);
        Invalidate(0);
        UpdateWindow();
    }
    return Default();
}

LRESULT CValueEditCtrl::OnMsgMouseLeave(WPARAM, LPARAM) {
    m_nHover = 0;
    SendNotifyToParent(this, NC_EDIT_MOUSE_LEAVE, nullptr);
    Invalidate(0);
    UpdateWindow();
    return Default();
}

// Up and Down change the value by one unit of its last decimal (useStep 0), while the wheel uses
// the step given to SetRange. They do not reach Default, which would move the caret.
LRESULT CValueEditCtrl::OnMsgKeyDown(WPARAM wParam, LPARAM) {
    if (wParam != VK_UP && wParam != VK_DOWN)
        return Default();
    NMVALUESTEP step{};
    step.up = wParam == VK_UP ? 1 : 0;
    step.useStep = 0;
    SendNotifyToParent(this, NC_EDIT_STEP, &step.hdr);
    return 0;
}

LRESULT CValueEditCtrl::OnMsgMouseWheel(WPARAM wParam, LPARAM) {
    // The wheel reaches the window under the pointer; the box steps only while it is being edited.
    if (::GetFocus() != m_hWnd)
        return Default();
    NMVALUESTEP step{};
    // The wheel distance is the signed high word: 0xFF88 is -120 as a short, but would count as
    // positive without the cast.
    step.up = static_cast<short>(HIWORD(wParam)) > 0 ? 1 : 0;
    step.useStep = 1;
    SendNotifyToParent(this, NC_EDIT_STEP, &step.hdr);
    return 0;
}

LRESULT CValueEditCtrl::OnMsgChar(WPARAM wParam, LPARAM) {
    // Enter and Escape do the same thing: they hand the focus back. Escape does not undo anything,
    // because OnEditChange has already stored what was typed.
    if (wParam == 13 || wParam == 27) {
        SendNotifyToParent(this, NC_EDIT_ENTER_ESCAPE, nullptr);
        return 0;
    }
    return Default();
}

// With the focus already here, a click places the caret as usual. The first click skips Default,
// which would drop the selection made below.
LRESULT CValueEditCtrl::OnMsgLButtonDown(WPARAM, LPARAM) {
    if (::GetFocus() == m_hWnd)
        return Default();
    // The first click into the box selects the whole number instead of placing the caret.
    SetFocus();
    SetSel(0, -1);
    SendMessage(EM_SCROLLCARET, 0, 0);
    return 0;
}

// ---- the value box ----

BEGIN_MESSAGE_MAP(CValueEdit, CD2DBaseWnd)
afx::onControl(EN_CHANGE, IDC_VALUE_EDIT, &CValueEdit::OnEditChange),
    afx::onControl(EN_SETFOCUS, IDC_VALUE_EDIT, &CValueEdit::OnEditSetFocus),
    afx::onControl(EN_KILLFOCUS, IDC_VALUE_EDIT, &CValueEdit::OnEditKillFocus),
    afx::onNotify(NC_EDIT_MOUSE_ENTER, IDC_VALUE_EDIT, &CValueEdit::OnEditEnter),
    afx::onNotify(NC_EDIT_MOUSE_LEAVE, IDC_VALUE_EDIT, &CValueEdit::OnEditLeave),
    afx::onNotify(NC_EDIT_STEP, IDC_VALUE_EDIT, &CValueEdit::OnEditStep),
    afx::onNotify(NC_EDIT_ENTER_ESCAPE, IDC_VALUE_EDIT, &CValueEdit::OnEditEnterEscape),
    afx::onCtlColor(WM_CTLCOLOREDIT, &CValueEdit::OnCtlColor),
    afx::onMessage(WM_SETCURSOR, &CValueEdit::OnMsgSetCursor),
    END_MESSAGE_MAP()

        CValueEdit::CValueEdit() = default;
CValueEdit::~CValueEdit() = default;

BOOL CValueEdit::Create(int x, int y, int cx, CWnd* parent, UINT id) {
    // WS_EX_CONTROLPARENT lets dialog keyboard navigation reach the inner edit, which carries the
    // tab stop. The box starts 16 pixels high at any DPI.
    return CBaseWnd::CreateEx(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
                              CRect(x, y, x + cx, y + 16), u"", parent, id);
}

// The value is an integer counted in units of the last decimal: with precision 2, 125 is shown as
// 1.25. A call that changes the precision keeps the integer, so 125 then reads as 12.5 with
// precision 1. The maximum is raised to at least min + 1, which gives the clamps an ordered range.
void CValueEdit::SetRange(int min, int max, unsigned step, unsigned precision) {
    m_nMin = min;
    m_nMax = max < min + 1 ? min + 1 : max;
    // Subtracting as unsigned keeps a wide range from overflowing: -2000000000 to 2000000000 gives
    // 4000000000.
    const unsigned span = static_cast<unsigned>(max) - static_cast<unsigned>(min);
    m_nStep = static_cast<int>(std::min(span, step));
    m_nPrecision = static_cast<int>(std::min(precision, 2u));
    m_nValue = std::clamp(m_nValue, m_nMin, m_nMax);
    // Has to be set before WriteText, since FormatValue divides by it.
    m_dScale = std::pow(10.0, m_nPrecision);
    WriteText();
}

// Precision 2 first builds the format "%.2f", which turns -50 into "-0.50". In a range that
// reaches below zero a positive value gets a plus sign, which ParseText accepts back; zero gets
// none.
CString CValueEdit::FormatValue() const {
    char text[64];
    if (m_nPrecision > 0) {
        char format[16];
        std::snprintf(format, sizeof format, "%%.%df", m_nPrecision);
        std::snprintf(text, sizeof text, format, m_nValue / m_dScale);
    } else {
        std::snprintf(text, sizeof text, "%d", m_nValue);
    }
    CString out = asciiText(text);
    if (m_nMin < 0 && m_nValue > 0)
        out = u"+" + out;
    return out;
}

// Accepts an optional sign in first place, digits and at most one point, and writes *value only on
// success. With precision 2 and range 0..500, "1.256" becomes 125.6 and then 126, while "9"
// becomes 900 and is clamped to 500.
bool CValueEdit::ParseText(const CString& text, int* value) const {
    if (text.IsEmpty())
        return false;
    const char16_t first = text[0];
    if (!isDigit(first) && first != u'.' && first != u'-' && first != u'+')
        return false;
    int dots = first == u'.' ? 1 : 0;
    for (int i = 1; i < text.GetLength(); ++i) {
        if (text[i] == u'.')
            ++dots;
        else if (!isDigit(text[i]))
            return false;
    }
    if (dots > 1)
        return false;
    const std::string narrowText = narrow(text);
    errno = 0;
    const double number = std::strtod(narrowText.c_str(), nullptr);
    // Refuses a number too small to represent. One too large comes back as a huge value and is
    // clamped below.
    if (number == 0 && errno != 0)
        return false;
    // Clamped before rounding, so that a long run of digits cannot overflow the integer.
    const double scaled =
        std::clamp(number * m_dScale, static_cast<double>(m_nMin), static_cast<double>(m_nMax));
    *value = std::clamp(static_cast<int>(std::lround(scaled)), m_nMin, m_nMax);
    return true;
}

// The base class sets itself up first, and a failure there or in creating the edit is returned as
// 0. WriteText comes last because it needs the edit to show the starting value.
BOOL CValueEdit::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    CRect client;
    GetClientRect(&client);
    client.DeflateRect(1, 1);
    if (!m_edit.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP |
                           ES_WANTRETURN | ES_AUTOHSCROLL | ES_RIGHT,
                       client, this, IDC_VALUE_EDIT))
        return 0;
    if (m)
        m_edit.SetFont(ToHFont(m->Font(kValueFontIndex)), 0);
    // Nine characters at most can be typed, counting sign and point.
    m_edit.SendMessage(EM_LIMITTEXT, 9, 0);
    WriteText();
    return 1;
}

// Does nothing until the edit exists. The edit is inset by s pixels on each side, so the box's own
// background stays visible around it as a frame.
void CValueEdit::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    if (!m_edit.m_hWnd)
        return;
    const int s = DpiUnit(m ? m->xDpi : 96);
    m_edit.MoveWindow(s, s, cx - 2 * s, cy - 2 * s, 1);
    if (m)
        m_edit.SetFont(ToHFont(m->Font(kValueFontIndex)), 1);
}

// Shows the stored value, selects it and passes it to the connected controls. It does not send
// NC_VALUE_CHANGED, so callers that need the parent to know send that themselves.
void CValueEdit::WriteText() {
    m_strText = FormatValue();
    if (m_edit.m_hWnd) {
        // Setting the text raises EN_CHANGE. The flag makes OnEditChange ignore it, otherwise the
        // box would parse its own output and report it to the parent as typing.
        m_bUpdating = 1;
        m_edit.SetWindowText(m_strText);
        m_edit.UpdateWindow();
        m_bUpdating = 0;
        m_edit.SetSel(0, -1);
        m_edit.SendMessage(EM_SCROLLCARET, 0, 0);
    }
    // Peers receive a pointer to a local copy, so they cannot change the member through it.
    int value = m_nValue;
    NotifyConnected(CONNECTED_VALUE_CHANGED, &value);
}

// Takes over a peer's value, clamped to this box's own range. An equal value is ignored, which
// ends the exchange when connected controls notify each other.
LRESULT CValueEdit::OnConnectedNotify(IConnectedCtrl*, UINT code, void* data) {
    if (code != CONNECTED_VALUE_CHANGED || !data)
        return 0;
    const int value = std::clamp(*static_cast<int*>(data), m_nMin, m_nMax);
    if (value != m_nValue) {
        m_nValue = value;
        WriteText();
    }
    return 0;
}

void CValueEdit::SetConnectedHot(BOOL hot) {
    if (hot == m_connectedHot)
        return;
    m_connectedHot = hot;
    Redraw(1);
    // The edit is a separate window and takes its colours from OnCtlColor, so it needs its own
    // repaint after the flag changes.
    if (m_edit.m_hWnd) {
        m_edit.Invalidate(0);
        m_edit.UpdateWindow();
    }
}

void CValueEdit::SetHot(BOOL hot) {
    SetConnectedHot(hot);
    SetPeersHot(hot);
}

uint64_t CValueEdit::ParentBkIndex() const {
    // The cast gives null both for a parent without a permanent window object and for one of
    // another class; slot 18 is used then.
    if (auto* parent = dynamic_cast<CBaseWnd*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
        return parent->GetBkColorIndex();
    return 18;
}

// Runs for typed changes. The text is not rewritten here, so the caret stays put. With range
// 10..100 and precision 0, typing "5" stores 10 while "5" stays visible, and going on to "50"
// stores 50.
void CValueEdit::OnEditChange() {
    if (m_bUpdating)
        return;
    m_strText = m_edit.GetWindowText();
    int value = 0;
    if (!ParseText(m_strText, &value))
        return; // the last valid value stays; it is shown again when the box loses the focus
    m_nValue = value;
    NotifyConnected(CONNECTED_VALUE_CHANGED, &value);
    SendNotifyToParent(this, NC_VALUE_CHANGED, nullptr);
}

void CValueEdit::OnEditSetFocus() {
    SetBkColorIndex(kFocusFrameSlot);
    m_edit.SetSel(0, -1);
    Redraw(1);
    SendNotifyToParent(this, NC_VALUE_FOCUS, nullptr);
}

void CValueEdit::OnEditKillFocus() {
    // Takes back the focus colour set by OnEditSetFocus; the parent is asked again, so a
    // background changed in the meantime is picked up.
    SetBkColorIndex(ParentBkIndex());
    WriteText(); // shows what the value is, whatever was typed
    Redraw(1);
    SendNotifyToParent(this, NC_VALUE_KILLFOCUS, nullptr);
}

void CValueEdit::OnEditEnter(NMHDR*, LRESULT* result) {
    SetHot(1);
    *result = 0;
}

void CValueEdit::OnEditLeave(NMHDR*, LRESULT* result) {
    SetHot(0);
    *result = 0;
}

// Computed in 64 bits so that a step near the integer limits cannot overflow before it is clamped.
void CValueEdit::OnEditStep(NMHDR* nm, LRESULT* result) {
    const auto* step = reinterpret_cast<const NMVALUESTEP*>(nm);
    const int64_t amount = step->useStep ? m_nStep : 1;
    const int64_t old = m_nValue;
    int64_t value = std::clamp<int64_t>(step->up ? old + amount : old - amount, m_nMin, m_nMax);
    // Opposite signs make the product negative: from 3 with step 10 the result is -7, so the value
    // stops at 0, and the next step goes on to -10. Zero is inside the range here, because both
    // values are.
    if (old * value < 0) // a step never jumps across zero
        value = 0;
    m_nValue = static_cast<int>(value);
    WriteText();
    // Sent explicitly, since WriteText suppresses the change handler that would otherwise send it.
    // It goes out even when the value was already at its limit.
    SendNotifyToParent(this, NC_VALUE_CHANGED, nullptr);
    *result = 0;
}

void CValueEdit::OnEditEnterEscape(NMHDR*, LRESULT* result) {
    FocusOwner();
    *result = 0;
}

HBRUSH CValueEdit::OnCtlColor(HDC dc, CWnd*, UINT) {
    // The edit hands over the draw::GdiDc it paints with; the colours set on it are used for the
    // text and the field.
    auto* gdi = reinterpret_cast<draw::GdiDc*>(dc);
    const THEME_COLORS* theme = GetDpiContext()->Theme();
    // The background index is 64 bits wide and palette lookups are unchecked, so it is capped at
    // the last slot, 304.
    const int own = static_cast<int>(std::min<uint64_t>(m_nBkColorIndex, kThemeSlotCount - 1));
    int text = 41, back = own;
    // Disabled wins over focused, and focused over hot. In the default palette a focused box has
    // black text on light grey (240), and a hot one has white on mid grey (127).
    if (!IsWindowEnabled()) {
        text = 43;
    } else if (::GetFocus() == m_edit.m_hWnd) {
        text = 0;
        back = 23;
    } else if (m_connectedHot) {
        text = 42;
        back = 22;
    }
    if (gdi) {
        gdi->setTextColor(theme->ColorRef(text));
        gdi->setBkColor(theme->ColorRef(back));
        if (const DPI_METRICS* m = GetDpiContext()->metrics)
            gdi->selectFont(m->fonts[kValueFontIndex]);
    }
    return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(1));
}

// Default handling in a child window asks its parent first, so this also decides the cursor over
// the inner edit. Returning 1 keeps that choice from being replaced.
LRESULT CValueEdit::OnMsgSetCursor(WPARAM, LPARAM) {
    const bool typing = m_edit.m_hWnd && ::GetFocus() == m_edit.m_hWnd;
    ::SetCursor(::LoadCursor(nullptr, typing ? IDC_IBEAM : IDC_HAND));
    return 1;
}

// ---- the dialogs' edit ----

BEGIN_MESSAGE_MAP(CEditEx, CEditDef)
afx::onMessage(WM_GETDLGCODE, &CEditEx::OnMsgGetDlgCode), afx::onMessage(WM_KEYDOWN, &CEditEx::OnMsgKeyDown),
    afx::onMessage(WM_MOUSEWHEEL, &CEditEx::OnMsgMouseWheel),
    afx::onControlReflectEx(EN_CHANGE, &CEditEx::OnReflectChange),
    END_MESSAGE_MAP()

        void CEditEx::SetIntegerRange(int min, int max) {
    // Switches the edit to integer mode and sets the value to the minimum without changing the
    // text shown. Before the window exists only the fields are set.
    m_bInteger = 1;
    m_nMin = min;
    m_nMax = max;
    m_nValue = min;
    // Room for the longer of the two limits: -5..100 allows three characters.
    const size_t limit = std::max(std::to_string(min).size(), std::to_string(max).size());
    if (m_hWnd) {
        SendMessage(EM_LIMITTEXT, limit, 0);
        // ES_NUMBER lets only digits be typed, so it has to be off when a minus sign may be
        // needed.
        if (min < 0)
            ModifyStyle(ES_NUMBER, 0);
        else
            ModifyStyle(0, ES_NUMBER);
    }
}

void CEditEx::SetValue(int value) {
    // The inner max keeps the clamp bounds ordered if the maximum is below the minimum; the result
    // is then the minimum.
    m_nValue = std::clamp(value, m_nMin, std::max(m_nMin, m_nMax));
    if (!m_hWnd)
        return;
    const CString text = asciiText(std::to_string(m_nValue).c_str());
    // Writing only a different text avoids a needless EN_CHANGE, which would reach the parent too.
    if (GetWindowText() != text)
        SetWindowText(text);
    if (::GetFocus() == m_hWnd) {
        SetSel(0, -1);
        SendMessage(EM_SCROLLCARET, 0, 0);
    }
    UpdateWindow();
}

BOOL CEditEx::PreTranslateMessage(MSG* msg) {
    // Handles two keys of a multi-line edit before the dialog sees them. Enter is sent on as a
    // character, because the dialog would otherwise take it for its default button; returning 1
    // keeps the key from being translated into a second one.
    if ((GetStyle() & ES_MULTILINE) && msg->message == WM_KEYDOWN && msg->hwnd == m_hWnd) {
        if (msg->wParam == VK_RETURN && (GetStyle() & ES_WANTRETURN)) {
            SendMessage(WM_CHAR, 13, 0);
            return 1;
        }
        if (msg->wParam == 'A' && (::GetKeyState(VK_CONTROL) & 0x8000)) {
            SetSel(0, -1);
            return 1;
        }
    }
    return CEditDef::PreTranslateMessage(msg);
}

LRESULT CEditEx::OnMsgGetDlgCode(WPARAM, LPARAM) {
    // A multi-line edit normally asks for all keys, which would keep Escape and Tab from the
    // dialog. With the flag removed, Enter needs the handling in PreTranslateMessage.
    return Default() & ~DLGC_WANTALLKEYS;
}

LRESULT CEditEx::OnMsgKeyDown(WPARAM wParam, LPARAM) {
    if (!m_bInteger || (wParam != VK_UP && wParam != VK_DOWN))
        return Default();
    // SetValue clamps, so the arrows stop at the ends of the range.
    SetValue(m_nValue + (wParam == VK_UP ? 1 : -1));
    return 0;
}

LRESULT CEditEx::OnMsgMouseWheel(WPARAM wParam, LPARAM) {
    if (m_bInteger && ::GetFocus() == m_hWnd)
        SetValue(m_nValue + (static_cast<short>(HIWORD(wParam)) > 0 ? 1 : -1));
    return Default();
}

// Stores what was typed, clamped, but leaves the text alone: with range 10..100, "5" stores 10 and
// still reads "5". A number too large for long sets errno, and the previous value is kept.
BOOL CEditEx::OnReflectChange() {
    if (m_bInteger) {
        const std::string text = narrow(GetWindowText());
        errno = 0;
        const long value = std::strtol(text.c_str(), nullptr, 10);
        if (errno == 0)
            m_nValue = static_cast<int>(std::clamp<long>(value, m_nMin, std::max(m_nMin, m_nMax)));
    }
    return 0; // the parent sees the change as well
}

} // namespace PECTRL
