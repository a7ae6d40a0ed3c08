// The presets framework's questions asked with the control library's dialogs.
#include "batch/dialog/PresetsDialogUI.h"

#include "controls/dialogs/TextInputDlg.h"
#include "controls/window/MessageBox.h"

namespace PECTRL {

// Puts the presets flows' questions to the user with modal dialogs; a name reaches the caller only
// when its dialog ends with IDOK, and on any other ending `name` stays untouched.
bool CPresetsDialogUI::AskPresetName(const std::u16string& title, const std::u16string& initial,
                                     const std::vector<std::u16string>* choices, bool unchangedIsCancel,
                                     std::u16string& name) {
    CTextInputDlg dialog(m_pOwner);
    dialog.m_strTitle = title.c_str();
    dialog.m_strInitialText = initial.c_str();
    dialog.m_bUnchangedCancels = unchangedIsCancel ? 1 : 0;
    dialog.m_strForbiddenChars = kPresetNameForbidden;
    std::vector<CString> entries;
    if (choices)
        for (const std::u16string& c : *choices)
            entries.push_back(c.c_str());
    // The dialog is given the list's address, so the list has to live until DoModal returns;
    // without choices it is empty.
    dialog.m_pChoices = &entries;
    if (dialog.DoModal() != IDOK)
        return false;
    name = dialog.m_strResultText.str();
    return true;
}

// The qualified call reaches the namespace's function; an unqualified one would find this method
// instead.
int CPresetsDialogUI::ShowMessageBox(const std::u16string& text, unsigned type) {
    return int(PECTRL::ShowMessageBox(text.c_str(), type, nullptr));
}

} // namespace PECTRL
