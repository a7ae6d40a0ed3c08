/*
 * Puts the questions of preset handling to the user through modal dialogs: a name, a message,
 * files to import, and a file or folder to export to. Each method builds its dialog on the stack,
 * runs it and copies the answer into the caller's plain strings, so callers see no dialog types.
 * The asking methods return false on cancel and leave the output argument as it was. The methods
 * share only the parent window and do not depend on an order of calls.
 */
#include "controls/dialogs/PresetsDialogUI.h"

#include "controls/dialogs/TextInputDlg.h"
#include "controls/window/BaseDialog.h"
#include "controls/window/MessageBox.h"
#include "windowsystem/mfc/AfxFileDialog.h"

namespace PECTRL {

bool CPresetsDialogUI::AskPresetName(const std::u16string& title, const std::u16string& initial,
                                     const std::vector<std::u16string>* choices, bool unchangedIsCancel,
                                     std::u16string& name) {
    CTextInputDlg dialog(m_pParent);
    dialog.m_strTitle = title;
    dialog.m_strInitialText = initial;
    dialog.m_strForbiddenChars = kPresetNameForbidden;
    dialog.m_bUnchangedCancels = unchangedIsCancel ? 1 : 0;
    // The choices are copied into the dialog's string type. The dialog gets a pointer to this
    // local list, so the list must stay alive until DoModal returns; without choices it is just
    // empty.
    std::vector<CString> offered;
    if (choices)
        for (const std::u16string& choice : *choices)
            offered.emplace_back(choice);
    dialog.m_pChoices = &offered;
    if (dialog.DoModal() != IDOK)
        return false;
    name = dialog.m_strResultText.str();
    return true;
}

int CPresetsDialogUI::ShowMessageBox(const std::u16string& text, unsigned type) {
    // The namespace is spelled out because the member of the same name hides the free function;
    // without it the call would look up this method.
    return static_cast<int>(PECTRL::ShowMessageBox(text.c_str(), type, nullptr));
}

bool CPresetsDialogUI::ChooseImportFiles(const std::u16string& filter, const std::u16string& title,
                                         const std::u16string& initialFolder,
                                         std::vector<std::u16string>& paths) {
    CFileDialogEx dialog(1, nullptr, nullptr,
                         OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
                             OFN_NONETWORKBUTTON | OFN_ENABLESIZING,
                         filter.c_str(), m_pParent);
    // The structure keeps bare pointers to the caller's title and folder, which stay valid because
    // DoModal runs within this call.
    dialog.m_ofn.lpstrTitle = title.c_str();
    if (!initialFolder.empty())
        dialog.m_ofn.lpstrInitialDir = initialFolder.c_str();
    if (dialog.DoModal() != IDOK)
        return false;
    // Cleared only after OK, so a cancel keeps the caller's earlier list.
    paths.clear();
    for (POSITION p = dialog.GetStartPosition(); p;)
        paths.push_back(dialog.GetNextPathName(p).str());
    return !paths.empty();
}

bool CPresetsDialogUI::ChooseExportFile(const std::u16string& proposedName, const std::u16string& filter,
                                        const std::u16string& title, const std::u16string& initialFolder,
                                        std::u16string& path) {
    // A missing folder or a file that cannot be replaced is asked again, not reported as a failed export.
    CFileDialogEx dialog(0, nullptr, proposedName.c_str(),
                         OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN |
                             OFN_NONETWORKBUTTON | OFN_ENABLESIZING,
                         filter.c_str(), m_pParent);
    dialog.m_ofn.lpstrTitle = title.c_str();
    if (!initialFolder.empty())
        dialog.m_ofn.lpstrInitialDir = initialFolder.c_str();
    if (dialog.DoModal() != IDOK)
        return false;
    path = dialog.GetPathName().str();
    // An empty path counts as no choice, so true means that there is a path to write to.
    return !path.empty();
}

bool CPresetsDialogUI::ChooseExportFolder(const std::u16string& title, const std::u16string& initialFolder,
                                          std::u16string& folder) {
    // An empty folder is passed as null, which means that no starting folder is asked for.
    CFolderPickerDialog dialog(initialFolder.empty() ? nullptr : initialFolder.c_str(), 0, m_pParent);
    dialog.m_title = title;
    if (dialog.DoModal() != IDOK)
        return false;
    folder = dialog.GetPathName().str();
    return !folder.empty();
}

} // namespace PECTRL
