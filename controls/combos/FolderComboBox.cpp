// The folder combo box.
#include "controls/combos/FolderComboBox.h"

#include <filesystem>
#include <system_error>

#include "controls/system/SystemHelpers.h"
#include "controls/text/UiText.h"
#include "foundation/system/XPathText.h"
#include "windowsystem/mfc/AfxThread.h"

namespace PECTRL {

namespace {
// The chooser is given the buffer without its length, so this must cover the longest path it can
// write, including the terminator.
constexpr size_t kChooserBufferLength = 520;
constexpr INT_PTR kHistoryGroup = 0;
// CanSelectItem treats this group and any above it as commands, which are run but never become the
// current item.
constexpr INT_PTR kCommandGroup = 1;
} // namespace

BOOL IsUsableFolder(LPCWSTR path) {
    if (!path || !*path)
        return 0;
    // The computer entry is a marker and not a path on disk, so it is accepted before the
    // directory test.
    if (std::u16string_view(path) == kComputerFolder)
        return 1;
    // Network shares are reached through mount points here, so there is no separate network-path case.
    std::error_code ec;
    // With the error code overload, a missing or unreadable path gives false instead of throwing.
    return std::filesystem::is_directory(pathFromText(path), ec) ? 1 : 0;
}

CFolderComboBox::CFolderComboBox() = default;

BOOL CFolderComboBox::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CMenuComboBox::OnInitWindow(m, theme))
        return 0;
    const CString command = CString(GetLangString(u"IDS_FOLDERCOMBO_SELECTFOLDER")) + u"\u2026";
    AddString(command, kCommandGroup, 0);
    return 1;
}

void CFolderComboBox::GetItemDisplayText(CString& text) {
    // Only the shown text changes. The stored entry stays kComputerFolder, which IsUsableFolder
    // has to recognise.
    if (text == kComputerFolder)
        text = GetLangString(u"IDS_COMPUTER");
}

void CFolderComboBox::GetDisplayText(CString& text) {
    GetItemDisplayText(text);
}

BOOL CFolderComboBox::CanSelectItem(INT_PTR item, INT_PTR group) {
    // Refusing the selection keeps the command text out of the box. If the user picks a folder,
    // BrowseForFolder selects it itself through SetFolder.
    if (group >= kCommandGroup) {
        if (item == 0)
            BrowseForFolder();
        return 0;
    }
    // Negative indexes are ruled out before the casts, which would turn them into huge numbers.
    if (group < 0 || static_cast<size_t>(group) >= m_groups.size() || item < 0 ||
        static_cast<size_t>(item) >= m_groups[static_cast<size_t>(group)].size())
        return 0;
    // The directory test can block on a slow mount, hence the wait cursor.
    HCURSOR previous = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    const BOOL usable = IsUsableFolder(m_groups[static_cast<size_t>(group)][static_cast<size_t>(item)]);
    ::SetCursor(previous);
    return usable;
}

void CFolderComboBox::MoveCurrentToTop() {
    if (m_nCurGroup != kHistoryGroup || m_nCurItem <= 0)
        return;
    CComboBoxStringGroup& history = m_groups.at(kHistoryGroup);
    // Copied, because erasing would invalidate a reference. With entries A, B, C and C current,
    // the list becomes C, A, B and the current index 0.
    const CString entry = history.at(static_cast<size_t>(m_nCurItem));
    history.erase(history.begin() + m_nCurItem);
    history.insert(history.begin(), entry);
    m_nCurItem = 0;
}

BOOL CFolderComboBox::SetFolder(LPCWSTR path) {
    if (!IsUsableFolder(path))
        return 0;
    CString folder(path);
    // One trailing separator goes; the root folder keeps its only character.
    if (folder.GetLength() > 1 && folder[folder.GetLength() - 1] == u'/')
        folder = folder.Left(folder.GetLength() - 1);
    AddString(folder, kHistoryGroup, 1);
    if (m_nCurGroup != kHistoryGroup || m_nCurItem != 0)
        SelectChoice(kHistoryGroup, 0);
    // Paths here differ by letter case (two such folders are two folders), so the older copy is the
    // one spelt the same.
    CComboBoxStringGroup& history = m_groups.at(kHistoryGroup);
    // Starts at 1 because entry 0 is taken to be the folder just added. The loop stops after a
    // removal, which shifts the later entries.
    for (size_t i = 1; i < history.size(); ++i)
        if (history[i] == folder) {
            RemoveItem(kHistoryGroup, static_cast<INT_PTR>(i));
            break;
        }
    // At least two entries stay whatever the limit: with a limit of 1, four entries shrink to two.
    while (history.size() > 2 && history.size() > static_cast<size_t>(m_nHistoryLimit))
        RemoveItem(kHistoryGroup, static_cast<INT_PTR>(history.size()) - 1);
    return 1;
}

BOOL CFolderComboBox::SetFirstValidFolder(const std::vector<CString>& folders) {
    m_bSilent = 1;
    bool any = false;
    // Goes backwards so that the first usable folder is added last and ends up on top and
    // selected. For A, B, C with B missing, the history becomes A, C. The silent flag covers the
    // whole loop, and the parent gets one CBN_SELCHANGE afterwards.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (SetFolder(*it))
            any = true;
    m_bSilent = 0;
    if (!any)
        return 0;
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CBN_SELCHANGE),
                            reinterpret_cast<LPARAM>(m_hWnd));
    return 1;
}

void CFolderComboBox::GetFolderHistory(std::vector<CString>& out) const {
    out.clear();
    if (!m_groups.empty())
        out.assign(m_groups[kHistoryGroup].begin(), m_groups[kHistoryGroup].end());
}

void CFolderComboBox::BrowseForFolder() {
    CString initial;
    GetWindowText(initial);
    std::u16string buffer(kChooserBufferLength, u'\0');
    if (!::PECTRL::BrowseForFolder(buffer.data(), AfxGetMainWnd(),
                                   GetLangString(u"IDS_FOLDERCOMBO_SELECTFOLDER"), initial))
        return;
    // Going through c_str() ends the text at the first zero, leaving out the buffer's unused tail.
    const CString chosen(buffer.c_str());
    if (IsUsableFolder(chosen))
        SetFolder(chosen);
}

} // namespace PECTRL
