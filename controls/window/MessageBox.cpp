// The message box.
#include "controls/window/MessageBox.h"

#include <algorithm>
#include <cmath>

#include "controls/images/DpiAwareImage.h"
#include "controls/text/UiText.h"
#include "controls/window/WindowFitting.h"
#include "windowsystem/draw/HwndTarget.h"
#include "windowsystem/mfc/AfxThread.h"

namespace PECTRL {

namespace {

// Ordered by the system's button ids, which start at 1, so the key of an id is at id - 1: IDYES is
// 6 and its key is at index 5.
constexpr const char16_t* kButtonKeys[11] = {u"IDS_OK",     u"IDS_CANCEL",   u"IDS_ABORT",   u"IDS_RETRY",
                                             u"IDS_IGNORE", u"IDS_YES",      u"IDS_NO",      u"IDS_CLOSE",
                                             u"IDS_HELP",   u"IDS_TRYAGAIN", u"IDS_CONTINUE"};
// LayoutControls measures the text with this font and OnMsgPaint draws with it; the two must agree
// or the text no longer fits its rectangle.
constexpr int kDialogFontIndex = 5;
constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;

struct IconChoice {
    const char16_t* name;
    shell::SystemSound sound;
};

// Only the icon bits of the type count: MB_YESNO | MB_ICONQUESTION is 0x24, and the mask leaves
// 0x20, the question icon. A type without an icon shows the information icon with the default
// beep.
IconChoice iconFor(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return {u"icon_msg_error", shell::SystemSound::hand};
    case MB_ICONQUESTION:
        return {u"icon_msg_question", shell::SystemSound::question};
    case MB_ICONWARNING:
        return {u"icon_msg_warning", shell::SystemSound::exclamation};
    case MB_ICONINFORMATION:
        return {u"icon_msg_info", shell::SystemSound::asterisk};
    default:
        return {u"icon_msg_info", shell::SystemSound::defaultBeep};
    }
}

/// The buttons answered by a letter carry it as their access key, as the system's own boxes do: the
/// first letter of their text, unless the text marks a key itself. OK and Cancel have Enter and Esc.
CString withAccessKey(int id, const CString& text) {
    const bool keyed = id == IDABORT || id == IDRETRY || id == IDIGNORE || id == IDYES || id == IDNO ||
                       id == IDTRYAGAIN || id == IDCONTINUE;
    // "Yes" becomes "&Yes", while "Y&es" stays as it is. Help and Close also pass through
    // unchanged.
    if (!keyed || text.IsEmpty() || text.Find(u'&') >= 0)
        return text;
    return CString(u"&") + text;
}

bool isDefaultStyled(int id) {
    return id == IDOK || id == IDRETRY || id == IDYES || id == IDTRYAGAIN;
}

/// The message icons: from the program's icon cache when one is installed, else from a cache of
/// the box's own.
CDpiAwareImage* messageIcon(const char16_t* name) {
    // Static, so the images it hands out stay valid after the call.
    static DpiImageCache own;
    DpiImageCache* cache = GetIconImageCache();
    return GetDpiAwareImage(cache ? cache : &own, name);
}

} // namespace

BEGIN_MESSAGE_MAP(CMessageBox, CBaseDialog)
afx::onCommandRange(1, 11, &CMessageBox::OnButton), afx::onMessage(WM_CLOSE, &CMessageBox::OnMsgClose),
    afx::onMessage(WM_PAINT, &CMessageBox::OnMsgPaint),
    END_MESSAGE_MAP()

        CMessageBox::CMessageBox(CWnd* parent)
    : CBaseDialog(IDD_BASE_DIALOG, parent) {
    for (size_t i = 0; i < m_buttonTexts.size(); ++i)
        m_buttonTexts[i] = withAccessKey(static_cast<int>(i) + 1, GetLangString(kButtonKeys[i]));
}

CMessageBox::~CMessageBox() = default;

// Null text becomes empty, and a null caption becomes the application's name or, without one,
// empty. The lines are kept apart for measuring only: "a\n\nb" gives three, the middle one empty,
// and an empty text gives one empty line.
void CMessageBox::SetText(LPCWSTR text, LPCWSTR caption) {
    if (!caption) {
        CWinApp* app = AfxGetApp();
        caption = app && app->m_pszAppName ? app->m_pszAppName : u"";
    }
    m_caption = caption;
    m_text = text ? text : u"";
    m_lines.clear();
    const std::u16string& all = m_text.str();
    size_t start = 0;
    for (;;) {
        const size_t end = all.find(u'\n', start);
        m_lines.emplace_back(
            std::u16string_view(all).substr(start, end == std::u16string::npos ? all.npos : end - start));
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
}

// The icon and the button list are set before the modal loop starts, because OnInitDialog reads
// the list while the window is being made. The result is the id passed to EndDialog.
INT_PTR CMessageBox::DoModal(UINT type) {
    const IconChoice icon = iconFor(type);
    m_iconName = icon.name;
    m_sound = icon.sound;
    shell::playSystemSound(m_sound);
    m_buttonList = AfxMessageBoxButtons(type);
    return CDialog::DoModal();
}

BOOL CMessageBox::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(m_caption);
    DPI_METRICS* m = m_dpiContext.metrics;
    // A provisional size for every control; LayoutControls moves them to their real places.
    const CRect cell(0, 0, m->Size(DPI_SIZE_14), m->Size(DPI_SIZE_COMBO_HEIGHT));
    if (m_pDontAskAgain) {
        m_checkBox.Create(GetLangString(u"IDS_MSG_DONT_ASK_AGAIN"), kChildStyle | BS_AUTOCHECKBOX, cell, this,
                          IDC_MSG_DONT_ASK_AGAIN);
        m_checkBox.SetCheck(*m_pDontAskAgain ? BST_CHECKED : BST_UNCHECKED);
    }
    // All eleven buttons are created, each with its answer as control id, so the command range 1
    // to 11 leads straight to OnButton.
    for (int id = 1; id <= 11; ++id)
        Button(id).Create(u"", kChildStyle | BS_NOTIFY | (isDefaultStyled(id) ? BS_DEFPUSHBUTTON : 0), cell,
                          this, static_cast<UINT>(id));
    ApplyDpiFonts(this, 0);
    for (int id = 1; id <= 11; ++id) {
        CButton& b = Button(id);
        b.SetWindowText(m_buttonTexts[static_cast<size_t>(id - 1)]);
        // Unused buttons are disabled as well as hidden, so that an access key cannot press one
        // that is not seen.
        b.ShowWindow(SW_HIDE);
        b.EnableWindow(0);
        if (std::find(m_buttonList.begin(), m_buttonList.end(), id) != m_buttonList.end()) {
            b.ShowWindow(SW_SHOW);
            b.EnableWindow(1);
            if ((b.GetStyle() & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                SendMessage(DM_SETDEFID, static_cast<WPARAM>(id), 0);
        }
    }
    UpdateLayout();
    if (m_placeOver) {
        // At its final size, in the middle of the rectangle and inside that monitor's work area.
        CRect mine;
        GetWindowRect(&mine);
        MONITORINFO info;
        // If the monitor cannot be read, the rectangle itself serves as the work area.
        info.cbSize = sizeof(MONITORINFO);
        if (!::GetMonitorInfo(::MonitorFromRect(&*m_placeOver, MONITOR_DEFAULTTONEAREST), &info))
            info.rcWork = *m_placeOver;
        const RECT& over = *m_placeOver;
        const RECT& work = info.rcWork;
        // For a rectangle from 0 to 1000 and a box 400 wide, x is (0 + 1000 - 400) / 2 = 300. The
        // left and top limits are applied last, so a box larger than the work area keeps its upper
        // left corner visible.
        const int x = std::max<int>(
            work.left, std::min<int>((over.left + over.right - mine.Width()) / 2, work.right - mine.Width()));
        const int y = std::max<int>(work.top, std::min<int>((over.top + over.bottom - mine.Height()) / 2,
                                                            work.bottom - mine.Height()));
        SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // 0 tells the dialog manager that the focus is already set; otherwise it would move it to the
    // first control.
    return 0;
}

void CMessageBox::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    // Sizing can happen before OnInitDialog has made the buttons; there is nothing to lay out
    // then.
    if (!Button(IDOK).m_hWnd)
        return;
    if (m_bDpiChanging)
        ApplyDpiFonts(this, 0);
    const int g = m->Size(DPI_SIZE_TEXT_PADDING), bw = m->Size(DPI_SIZE_14),
              bh = m->Size(DPI_SIZE_COMBO_HEIGHT);
    const int ch = m->Size(DPI_SIZE_ITEM_HEIGHT);
    // The icon is 32 pixels at 96 DPI and grows with it: 40 at 120 DPI, 48 at 144.
    const int s = m->xDpi == 96 ? 32 : static_cast<int>(std::lround(m->xDpi * 32.0 / 96.0));
    m_iconSize = s;
    m_iconX = g;
    m_iconY = g;

    draw::Ref<draw::GdiDc> dc = draw::GdiDc::createMemoryDc();
    dc->selectFont(m->fonts[kDialogFontIndex]);
    int w = 0, lineHeight = 0;
    // The box is as wide as its widest line, and every line counts with the tallest height, so
    // empty lines take full space too.
    for (const CString& line : m_lines) {
        draw::SizeU size;
        dc->getTabbedTextExtent(line.view(), size);
        w = std::max(w, static_cast<int>(size.width));
        lineHeight = std::max(lineHeight, static_cast<int>(size.height));
    }
    const int th = static_cast<int>(m_lines.size()) * lineHeight;
    m_textRect = {s + 2 * g, g, s + 2 * g + w, g + th};

    const int n = static_cast<int>(m_buttonList.size());
    const int rowWidth = n > 0 ? bw * n + g * (n - 1) : 0;
    // The lower of icon and text is centred against the higher: with a 32 pixel icon and 60 pixels
    // of text the icon moves down by 14.
    const int content = std::max(s, th);
    if (th > s)
        m_iconY += (content - s) / 2;
    else
        OffsetRect(&m_textRect, 0, (content - th) / 2);

    const bool hasCheck = m_checkBox.m_hWnd != nullptr;
    // Wide enough for the wider of text and button row. With one button of 80, gap 10, icon 32 and
    // text 200 this is 90 + 20 + 32 + 120 = 262, which is icon, text and three gaps.
    const int wantX = n * (bw + g) + 2 * g + s + std::max(0, w - rowWidth);
    // The higher of icon and text, four gaps, the button row and, if present, the check box. With
    // gap 10, buttons 24 high, icon 32 and text 60 it is 32 + 40 + 24 + 28 = 124.
    const int wantY = s + 4 * g + bh + (hasCheck ? ch : 0) + std::max(0, th - s);
    if (cx != wantX || cy != wantY) {
        SetDialogClientSizeOnMonitor(m_hWnd, wantX, wantY);
        return; // the WM_SIZE of the new size lays out again
    }
    if (hasCheck) {
        m_checkBox.MoveWindow(m_textRect.left, std::max<int>(m_textRect.bottom, m_iconY + s) + g, cx, ch, 1);
        FitCheckBoxToText(&m_checkBox, 1);
    }
    int x = (cx - rowWidth) / 2;
    for (int id : m_buttonList) {
        Button(id).MoveWindow(x, cy - g - bh, bw, bh, 1);
        x += bw + g;
    }
    if (!m_buttonList.empty()) {
        // The first button of the list gets the focus and answers Enter, replacing the default
        // chosen in OnInitDialog.
        GotoDlgCtrl(&Button(m_buttonList.front()));
        SendMessage(DM_SETDEFID, static_cast<WPARAM>(m_buttonList.front()), 0);
    }
}

void CMessageBox::WriteBack() {
    if (m_pDontAskAgain)
        *m_pDontAskAgain = m_checkBox.m_hWnd && m_checkBox.GetCheck() == BST_CHECKED ? 1 : 0;
}

// The check box is read before the dialog ends, while its window still exists. The caller's
// variable must therefore live as long as the box is open.
void CMessageBox::EndWith(int id) {
    WriteBack();
    EndDialog(id);
}

void CMessageBox::OnButton(UINT id) {
    EndWith(static_cast<int>(id));
}

BOOL CMessageBox::PreTranslateMessage(MSG* msg) {
    // The dialog manager sends Esc to a Cancel button, which a Yes/No or OK box hides and disables.
    if (msg->message == WM_KEYDOWN && msg->wParam == static_cast<WPARAM>(VK_ESCAPE) &&
        (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
        // A focused button receives the key instead of the dialog, hence the test for child
        // windows. Returning 1 keeps the key from being handled a second time.
        OnMsgClose(0, 0);
        return 1;
    }
    return CBaseDialog::PreTranslateMessage(msg);
}

LRESULT CMessageBox::OnMsgClose(WPARAM, LPARAM) {
    const auto shown = [this](int id) {
        return std::find(m_buttonList.begin(), m_buttonList.end(), id) != m_buttonList.end();
    };
    // The first of these that is shown gives the answer: a Yes/No box closes as No,
    // Abort/Retry/Ignore as Ignore, a plain OK box as OK. With none of them shown the box stays
    // open.
    for (int id : {IDCANCEL, IDNO, IDIGNORE, IDOK})
        if (shown(id)) {
            EndWith(id);
            return 0;
        }
    return 0;
}

LRESULT CMessageBox::OnMsgPaint(WPARAM, LPARAM) {
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    draw::Ref<draw::GdiDc> dc = hdc ? draw::GdiDcForPaintContext(hdc) : nullptr;
    if (dc) {
        const int32_t level = dc->saveDc();
        const THEME_COLORS* theme = m_dpiContext.Theme();
        DPI_METRICS* m = m_dpiContext.metrics;
        CRect client;
        GetClientRect(&client);
        // The dialog's face in the text's background colour, so the box reads as one surface.
        dc->fillSolidRect({0, 0, client.right, client.bottom}, theme->ColorRef(12));
        // A missing icon or bitmap leaves its place empty and the text is still drawn. The bitmap
        // found for this DPI is scaled to the icon square, whatever its own size.
        if (CDpiAwareImage* icon = messageIcon(m_iconName))
            if (__DPIAWAREBITMAP* bitmap = icon->GetBitmap(m->xDpi); bitmap && bitmap->gdiBitmap)
                dc->drawImage(
                    *bitmap->gdiBitmap,
                    {static_cast<float>(m_iconX), static_cast<float>(m_iconY),
                     static_cast<float>(m_iconX + m_iconSize), static_cast<float>(m_iconY + m_iconSize)},
                    {0, 0, static_cast<float>(bitmap->size.cx), static_cast<float>(bitmap->size.cy)},
                    draw::GdiInterpolation::highQualityBicubic);
        dc->selectFont(m->fonts[kDialogFontIndex]);
        dc->setTextColor(theme->ColorRef(15));
        dc->setBkColor(theme->ColorRef(12));
        RECT r = m_textRect;
        draw::RectI text{r.left, r.top, r.right, r.bottom};
        // Tabs are expanded as they were when measured, and "&" is drawn as itself. Without word
        // wrapping, lines break only where SetText split them.
        dc->drawText(m_text.view(), text, DT_EXPANDTABS | DT_NOPREFIX);
        dc->restoreDc(level);
    }
    ::EndPaint(m_hWnd, &ps);
    return 0;
}

// The return value is the id of the button that closed the box. A null dontAskAgain leaves out the
// check box; otherwise its value sets the initial tick and receives the final one.
INT_PTR ShowMessageBox(LPCWSTR text, UINT type, int* dontAskAgain) {
    CMessageBox box;
    box.SetText(text, nullptr);
    box.SetDontAskAgain(dontAskAgain);
    return box.DoModal(type);
}

} // namespace PECTRL
