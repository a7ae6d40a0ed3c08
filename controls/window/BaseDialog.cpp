// The base dialog and the file dialog.
#include "controls/window/BaseDialog.h"

#include <cmath>
#include <mutex>

#include "controls/window/ConnectedCtrl.h"

namespace PECTRL {

namespace {

// A length of 300 pixels at 144 DPI becomes 200. The DPI must not be 0; RecordPlacement puts 96 in
// its place.
int toDpi96(LONG v, UINT dpi) {
    return static_cast<int>(std::lround(static_cast<float>(v) * (96.0f / static_cast<float>(dpi))));
}

} // namespace

void RegisterBaseDialogTemplates() {
    static std::once_flag once;
    // Each CBaseDialog constructor comes through here, so the registration has to be harmless when
    // repeated.
    std::call_once(once, [] {
        DialogTemplate modal;
        modal.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
        modal.cx = 1;
        modal.cy = 1;
        AfxRegisterDialogTemplate(IDD_BASE_DIALOG, modal);
        // The copy takes over the 1 x 1 size; the style is then replaced as a whole, so
        // DS_MODALFRAME is not carried along.
        DialogTemplate resizable = modal;
        resizable.style =
            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX | DS_SETFONT | DS_FIXEDSYS;
        AfxRegisterDialogTemplate(IDD_BASE_DIALOG_RESIZABLE, resizable);
    });
}

BEGIN_MESSAGE_MAP(CBaseDialog, CDialog)
afx::onMessage(WM_NCCREATE, &CBaseDialog::OnMsgNcCreate),
    afx::onMessage(WM_GETMINMAXINFO, &CBaseDialog::OnMsgGetMinMaxInfo),
    afx::onMessage(WM_WINDOWPOSCHANGED, &CBaseDialog::OnMsgWindowPosChanged),
    afx::onMessage(WM_SIZE, &CBaseDialog::OnMsgSize),
    afx::onMessage(WM_DPICHANGED, &CBaseDialog::OnMsgDpiChanged),
    afx::onMessage(WM_DESTROY, &CBaseDialog::OnMsgDestroy),
    afx::onMessage(WMP_QUERY_DPI_CHANGING, &CBaseDialog::OnMsgQueryDpiChanging),
    afx::onMessage(WM_NOTIFY, &CBaseDialog::OnMsgNotify),
    END_MESSAGE_MAP()

        CBaseDialog::CBaseDialog(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent) {
    RegisterBaseDialogTemplates();
}

void CBaseDialog::LayoutControls(int, int, DPI_METRICS*) {}

BOOL CBaseDialog::OnInitDialog() {
    const BOOL result = CDialog::OnInitDialog();
    // If the tooltip cannot be created the dialog still opens; the other methods test
    // m_toolTip.m_hWnd and simply do without it.
    if (m_toolTip.Create(this, 0)) {
        m_toolTip.Activate(1);
        m_toolTip.SetMaxTipWidth(::GetSystemMetrics(SM_CXSCREEN));
    }
    return result;
}

BOOL CBaseDialog::PreTranslateMessage(MSG* msg) {
    // The tooltip sees the mouse only through relayed messages, and this is the place where moves
    // over child controls pass as well.
    if (msg->message == WM_MOUSEMOVE && m_toolTip.m_hWnd)
        m_toolTip.RelayEvent(msg);
    return CDialog::PreTranslateMessage(msg);
}

void CBaseDialog::AddToolTip(CWnd* control, LPCWSTR text) {
    if (m_toolTip.m_hWnd)
        m_toolTip.AddTool(control, text, nullptr, 0);
}

void CBaseDialog::UpdateLayout() {
    if (!m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    LayoutControls(client.Width(), client.Height(), m_dpiContext.metrics);
    InvalidateRect(nullptr, 0);
}

// A saved 800 x 600 becomes 1200 x 900 pixels on a 144 DPI monitor, before the cut to the work
// area. Only the saved size is used; the position comes from CenterWindow.
BOOL CBaseDialog::PlaceOnParentMonitor() {
    CRect current;
    GetWindowRect(&current);
    if (m_nSavedWidth <= 0 && m_nSavedHeight <= 0) {
        SetWindowPos(nullptr, current.left, current.top, current.Width(), current.Height(), SWP_NOZORDER);
        return 0;
    }
    // The parent's monitor; a dialog without a parent or owner uses the monitor it is on.
    HWND anchor = m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetParent(m_hWnd);
    if (!anchor)
        anchor = m_hWnd;
    const HMONITOR monitor = ::MonitorFromWindow(anchor, MONITOR_DEFAULTTONEAREST);
    UINT dx = 96, dy = 96;
    // A negative result is a failed HRESULT; the size is then taken at 96 DPI, which is a scale of
    // 1.
    if (::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dx, &dy) < 0)
        dx = 96;
    const double scale = dx / 96.0;
    MONITORINFO info;
    info.cbSize = sizeof(MONITORINFO);
    ::GetMonitorInfo(monitor, &info);
    const CRect work(info.rcWork);
    const int width =
        std::min(static_cast<int>(std::lround(m_nSavedWidth * scale)), static_cast<int>(work.Width()));
    const int height =
        std::min(static_cast<int>(std::lround(m_nSavedHeight * scale)), static_cast<int>(work.Height()));
    // The calls below make the window report position changes. The flag keeps RecordPlacement from
    // overwriting the saved values with these intermediate rectangles, and has to be cleared once
    // the window is shown.
    m_bPlacing = 1;
    SetWindowPos(nullptr, work.left, work.top, width, height, SWP_NOZORDER);
    CenterWindow();
    // The normal size is set before maximising, so restoring the window later brings back the
    // saved size.
    if (m_bMaximized)
        ShowWindow(SW_SHOWMAXIMIZED);
    ShowWindow(SW_SHOW);
    m_bPlacing = 0;
    return 1;
}

void CBaseDialog::RecordPlacement() {
    if (m_bPlacing || !IsWindowVisible())
        return;
    m_bMaximized = m_dpiContext.zoomed;
    // The maximised flag is updated above, but the rectangle is left alone unless the window is in
    // its normal state. The last normal size thus survives maximising and minimising.
    if (m_dpiContext.zoomed || m_dpiContext.iconic)
        return;
    CRect r;
    GetWindowRect(&r);
    const UINT dpi = m_dpiContext.xDpi ? m_dpiContext.xDpi : 96;
    m_nSavedX = toDpi96(r.left, dpi);
    m_nSavedY = toDpi96(r.top, dpi);
    m_nSavedWidth = toDpi96(r.Width(), dpi);
    m_nSavedHeight = toDpi96(r.Height(), dpi);
}

LRESULT CBaseDialog::OnMsgNcCreate(WPARAM, LPARAM) {
    if (!m_dpiContext.monitor)
        DPI_CONTEXT::UpdateFromWindow(&m_dpiContext, m_hWnd);
    return Default();
}

LRESULT CBaseDialog::OnMsgGetMinMaxInfo(WPARAM, LPARAM) {
    const LRESULT r = Default();
    // The system can ask for size limits before WM_NCCREATE arrives, so whichever of the two
    // handlers runs first fills the context.
    if (!m_dpiContext.monitor)
        DPI_CONTEXT::UpdateFromWindow(&m_dpiContext, m_hWnd);
    return r;
}

LRESULT CBaseDialog::OnMsgWindowPosChanged(WPARAM, LPARAM) {
    const LRESULT r = Default();
    // The posted message carries the address of the member, so receivers read the context as it is
    // on delivery, not as it was here.
    if (DPI_CONTEXT::UpdateFromWindow(&m_dpiContext, m_hWnd))
        PostMessageToTree(this, WMP_DPI_CONTEXT_CHANGED, 0, reinterpret_cast<LPARAM>(&m_dpiContext));
    // Must follow the context update, because it reads the zoomed and iconic flags and the DPI
    // from the context.
    RecordPlacement();
    return r;
}

LRESULT CBaseDialog::OnMsgSize(WPARAM, LPARAM lParam) {
    const LRESULT r = Default();
    // Without children there is nothing to place, which is also the case for sizes that arrive
    // before the controls exist.
    if (IsIconic() || !::GetWindow(m_hWnd, GW_CHILD))
        return r;
    LayoutControls(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)),
                   m_dpiContext.metrics);
    InvalidateRect(nullptr, 0);
    return r;
}

LRESULT CBaseDialog::OnMsgDpiChanged(WPARAM wParam, LPARAM lParam) {
    // The callback runs only when the suggested rectangle equals the current one. Otherwise the
    // move sends WM_SIZE and OnMsgSize does the layout.
    ApplyDpiChange(this, &m_dpiContext, &m_bDpiChanging, wParam, lParam, [this](DPI_METRICS* m) {
        CRect client;
        GetClientRect(&client);
        LayoutControls(client.Width(), client.Height(), m);
        InvalidateRect(nullptr, 0);
    });
    return 0;
}

LRESULT CBaseDialog::OnMsgDestroy(WPARAM, LPARAM) {
    m_dpiContext.Reset();
    return Default();
}

// Answers the question that CBaseWnd::IsDpiChanging sends from a child window to its top-level
// window.
LRESULT CBaseDialog::OnMsgQueryDpiChanging(WPARAM, LPARAM lParam) {
    if (lParam)
        *reinterpret_cast<int*>(lParam) = m_bDpiChanging;
    return 0;
}

LRESULT CBaseDialog::OnMsgNotify(WPARAM wParam, LPARAM lParam) {
    const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
    if (nm && nm->code == TTN_SHOW && m_toolTip.m_hWnd) {
        // Setting the font at each showing makes the tip follow the DPI the dialog has at that
        // moment.
        m_toolTip.SetFont(ToHFont(GetWndDpiContext(this)->metrics->Font(kTooltipFontIndex)), 1);
        return 0;
    }
    LRESULT result = 0;
    if (CWnd::OnNotify(wParam, lParam, &result))
        return result;
    return Default();
}

// ---- the file dialog ----

CFileDialogEx::CFileDialogEx(BOOL openFileDialog, LPCWSTR defaultExtension, LPCWSTR fileName, DWORD flags,
                             LPCWSTR filter, CWnd* parent, DWORD size, BOOL vistaStyle)
    : CFileDialog(openFileDialog, defaultExtension, fileName, flags, filter, parent, size, vistaStyle) {
    // A single selection keeps the buffer of the base class; m_buffer then stays empty, which is
    // what the destructor tests.
    if (!(flags & OFN_ALLOWMULTISELECT))
        return;
    m_savedFile = m_ofn.lpstrFile;
    m_savedMaxFile = m_ofn.nMaxFile;
    // m_ofn points into this vector from here on, so it must not be resized or reassigned while
    // the dialog object lives.
    m_buffer.assign(kMultiSelectBufferSize, u'\0');
    m_ofn.lpstrFile = m_buffer.data();
    m_ofn.nMaxFile = kMultiSelectBufferSize;
}

CFileDialogEx::~CFileDialogEx() {
    // Members are destroyed after this body and the base class after them. Putting the old pointer
    // back now keeps the base destructor from seeing a freed buffer.
    if (!m_buffer.empty()) {
        m_ofn.lpstrFile = m_savedFile;
        m_ofn.nMaxFile = m_savedMaxFile;
    }
}

} // namespace PECTRL
