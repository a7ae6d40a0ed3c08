/*
 * Shows the window in which a plug-ins folder is chosen and leaves the work to m_installer, whose
 * state outlasts one opening. OnInitDialog creates the controls with empty rectangles, and
 * LayoutControls sizes and places them from their measured captions. A typed, browsed or restored
 * folder ends up in OnFolderChange, which stores it in the installer and sets the Install button
 * and the note from the result. OnInstall therefore uses the folder and shortcut choice already
 * stored there and reads no control.
 */
#include "app/psinstall/PluginInstallDlg.h"

#include <algorithm>

#include "controls/dpi/DpiMetrics.h"
#include "controls/dpi/MonitorContext.h"
#include "controls/system/SystemHelpers.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "foundation/text/XString.h"
#include "windowsystem/mfc/AfxFileDialog.h"

namespace PECTRL {

namespace {

/// Where such a host keeps its plug-ins on this system: inside the compatibility layer's drive.
constexpr const char16_t* kExampleFolder =
    u": ~/.wine/drive_c/Program Files/Adobe/Photoshop [version]/Plug-ins/";

// A key without a string gives an empty caption; std::u16string must not be built from a null
// pointer.
std::u16string text(const char16_t* key) {
    const LPCWSTR t = GetLangString(key);
    return t ? std::u16string(t) : std::u16string();
}

std::u16string utf16(const std::string& s) {
    return std::u16string(XString::fromUTF8(s).view());
}

std::string utf8(const CString& s) {
    return XString(std::u16string_view(s.str())).toStdString();
}

/// Width of one line of text in the metrics' dialog font; without the font, the window classes'
/// average character width.
int textWidth(const std::u16string& s, DPI_METRICS* metrics) {
    constexpr int kDialogFont = 5;
    if (metrics) {
        if (const draw::Ref<draw::GdiFont>& font = metrics->fonts[kDialogFont]) {
            draw::Ref<draw::GdiBitmap> bitmap;
            if (draw::GdiBitmap::create(1, 1, bitmap) == draw::hr::ok) {
                draw::Ref<draw::GdiDc> dc = draw::GdiDc::createForGdiBitmap(bitmap);
                dc->selectFont(font);
                draw::SizeU size;
                if (dc->getTextExtent(s, size))
                    return static_cast<int>(size.width);
            }
        }
    }
    // Also reached when the bitmap or the measurement fails: 7 pixels for each UTF-16 unit, so 40
    // units give 280.
    return static_cast<int>(s.size()) * 7;
}

} // namespace

// clang-format off
BEGIN_MESSAGE_MAP(CPluginInstallDlg, CBaseDialog)
    afx::onControl(EN_CHANGE, IDC_FOLDER, &CPluginInstallDlg::OnFolderChange),
    afx::onCommand(IDC_BROWSE, &CPluginInstallDlg::OnBrowse),
    afx::onCommand(IDC_CREATE_SHORTCUT, &CPluginInstallDlg::OnCreateShortcut),
    afx::onCommand(IDC_INSTALL, &CPluginInstallDlg::OnInstall),
END_MESSAGE_MAP()

CPluginInstallDlg::CPluginInstallDlg(const std::string& productWord, const std::string& programPath)
    : CBaseDialog(IDD_BASE_DIALOG, nullptr), m_installer(productWord, programPath) {}
// clang-format on

BOOL CPluginInstallDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(text(u"IDS_PLUGININSTALLDLG_TITLE").c_str());
    const DWORD child = WS_CHILD | WS_VISIBLE;
    const CRect none(0, 0, 0, 0);
    m_textPath.Create(text(u"IDS_PLUGININSTALLDLG_TEXT_PATH").c_str(),
                      child | SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS, none, this);
    const std::u16string example = text(u"IDS_EXAMPLE") + kExampleFolder;
    m_textExample.Create(example.c_str(), child | SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS, none, this);
    m_folder.Create(child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, none, this, IDC_FOLDER);
    m_browse.Create((text(u"IDS_BROWSE") + u"\u2026").c_str(), child | WS_TABSTOP | BS_PUSHBUTTON, none, this,
                    IDC_BROWSE);
    m_createShortcut.Create(text(u"IDS_PLUGININSTALLDLG_CHECK_CREATE_SHORTCUT").c_str(),
                            child | WS_TABSTOP | BS_AUTOCHECKBOX, none, this, IDC_CREATE_SHORTCUT);
    m_install.Create(text(u"IDS_PLUGININSTALLDLG_BUTTON_INSTALL64").c_str(),
                     child | WS_TABSTOP | BS_PUSHBUTTON, none, this, IDC_INSTALL);
    m_notWritable.Create(text(u"IDS_PLUGININSTALLDLG_FOLDER_NOT_WRITABLE").c_str(),
                         WS_CHILD | SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS, none, this);
    m_createShortcut.SetCheck(m_installer.createShortcuts ? BST_CHECKED : BST_UNCHECKED);
    ApplyDpiFonts(this, 0);
    UpdateLayout();
    CenterWindow();
    // Last: the stored folder, which runs the folder check as typing does.
    m_folder.SetWindowText(utf16(m_installer.folder()).c_str());
    // Called directly as well, so the button and the note are set even if the new text brings no
    // change notice.
    OnFolderChange();
    return 1;
}

void CPluginInstallDlg::LayoutControls(int cx, int cy, DPI_METRICS* metrics) {
    // DPI_SIZE values count from 1, the array from 0. The fallbacks are pixels, used without
    // metrics.
    auto size = [metrics](DPI_SIZE n, int fallback) { return metrics ? metrics->sizes[n - 1] : fallback; };
    const int gap = size(DPI_SIZE_GAP, 4), margin = size(DPI_SIZE_MARGIN, 6);
    const int row = size(DPI_SIZE_COMBO_HEIGHT, 20), checkRow = size(DPI_SIZE_ROW_HEIGHT, 16);
    const int minButton = size(DPI_SIZE_14, 80), padding = size(DPI_SIZE_TEXT_PADDING, 8);
    auto windowText = [](const CWnd& w) { return w.GetWindowText().str(); };

    // The note is measured even while hidden, so the dialog keeps its width when the note appears.
    const int textWidthPx =
        std::max({textWidth(windowText(m_textPath), metrics), textWidth(windowText(m_textExample), metrics),
                  textWidth(windowText(m_notWritable), metrics), 300});
    const int buttonWidth = std::max(textWidth(windowText(m_install), metrics) + 2 * padding, minButton);
    // Install takes the right half of this width, so two buttons and a gap must fit: with the
    // fallbacks at least 2 * 80 + 4 = 164.
    const int contentWidth = std::max(textWidthPx, 2 * buttonWidth + gap);
    // The rows: folder label, example, folder, check box, install, the not-writable note.
    m_needed = {contentWidth + 2 * margin, 5 * row + checkRow + 3 * margin + 3 * gap};
    // With the fallbacks and a content width of 300, m_needed is 312 x 146: 300 + 2 * 6 wide, 5 *
    // 20 + 16 + 3 * 6 + 3 * 4 high. Only a pass with exactly that size goes on to place the
    // controls.
    if (cx != m_needed.cx || cy != m_needed.cy) {
        SetDialogClientSizeOnMonitor(m_hWnd, m_needed.cx, m_needed.cy);
        return; // the WM_SIZE of the new size lays out again
    }
    int y = margin;
    m_textPath.MoveWindow(margin, y, textWidthPx, row);
    y += row;
    m_textExample.MoveWindow(margin, y, textWidthPx, row);
    y += row;
    const int browseWidth = std::max(textWidth(windowText(m_browse), metrics) + 2 * padding, minButton);
    // Browse ends at the right edge and the folder box gives up the room: with 300 pixels and an
    // 80 pixel button, Browse starts at 226 and the box runs from 6 to 222.
    m_browse.MoveWindow(margin + contentWidth - browseWidth, y, browseWidth, row);
    m_folder.MoveWindow(margin, y, std::max(0, textWidthPx - browseWidth - gap), row);
    y += row + gap;
    const int checkWidth = textWidth(windowText(m_createShortcut), metrics) + checkRow + padding;
    m_createShortcut.MoveWindow(margin, y, std::min(checkWidth, contentWidth), checkRow);
    y += checkRow + gap;
    const int installWidth = contentWidth / 2 - gap / 2;
    m_install.MoveWindow(margin + contentWidth - installWidth, y, installWidth, row);
    y += row + gap;
    m_notWritable.MoveWindow(margin, y, contentWidth, row);
}

// Keeps the installer's folder equal to the box. A folder that does not qualify turns Install off
// without a note, one that qualifies but fails the write test also shows the note, and one that
// passes both turns Install on.
void CPluginInstallDlg::OnFolderChange() {
    m_installer.setFolderText(utf8(m_folder.GetWindowText()));
    // Nothing elevates here: a folder the user cannot write leaves the button off, and the note below
    // it says why.
    m_install.EnableWindow(m_installer.installEnabled());
    m_notWritable.ShowWindow(m_installer.folderNotWritable() ? SW_SHOW : SW_HIDE);
}

void CPluginInstallDlg::OnBrowse() {
    const std::string stored = m_installer.folder();
    // A half-typed or deleted folder cannot be opened, so the chooser then starts at
    // kComputerFolder.
    const std::u16string initial =
        m_installer.folderExists() ? utf16(stored) : std::u16string(kComputerFolder);
    char16_t chosen[260] = {}; // the chooser's buffer size
    // A false result leaves the old text. A new text reaches OnFolderChange through the box's
    // EN_CHANGE, so no check is made here.
    if (BrowseForFolder(chosen, this, text(u"IDS_PLUGININSTALLDLG_TEXT_PATH").c_str(), initial.c_str()))
        m_folder.SetWindowText(chosen);
}

void CPluginInstallDlg::OnCreateShortcut() {
    // BS_AUTOCHECKBOX flips the mark before the click is reported, so GetCheck already gives the
    // new state.
    m_installer.createShortcuts = m_createShortcut.GetCheck() == BST_CHECKED;
}

void CPluginInstallDlg::OnInstall() {
    // Blocks until the started program has ended. False covers a vanished folder, a failed start
    // and a non-zero exit code alike.
    const bool done = m_installer.install();
    // The library's message box over this dialog: the application's title, OK and the information
    // icon.
    CMessageBox box(this);
    box.SetText(text(done ? u"IDS_MSG_INSTALL_PLUGIN_SUCCESS" : u"IDS_MSG_INSTALL_PLUGIN_FAIL").c_str(),
                nullptr);
    box.DoModal(MB_OK);
}

} // namespace PECTRL
