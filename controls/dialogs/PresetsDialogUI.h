#pragma once
// The presets flows' questions answered with the library's windows: the text input dialog for names,
// the message box, the file dialogs and the folder picker.

#include "presetframework/AdjustmentPresets.h"
#include "windowsystem/mfc/AfxWnd.h"

namespace PECTRL {

class CPresetsDialogUI : public IPresetsUI {
public:
    /// The windows open over `parent` (null: no owner).
    explicit CPresetsDialogUI(CWnd* parent = nullptr) : m_pParent(parent) {}

    bool AskPresetName(const std::u16string& title, const std::u16string& initial,
                       const std::vector<std::u16string>* choices, bool unchangedIsCancel,
                       std::u16string& name) override;
    int ShowMessageBox(const std::u16string& text, unsigned type) override;
    bool ChooseImportFiles(const std::u16string& filter, const std::u16string& title,
                           const std::u16string& initialFolder, std::vector<std::u16string>& paths) override;
    bool ChooseExportFile(const std::u16string& proposedName, const std::u16string& filter,
                          const std::u16string& title, const std::u16string& initialFolder,
                          std::u16string& path) override;
    bool ChooseExportFolder(const std::u16string& title, const std::u16string& initialFolder,
                            std::u16string& folder) override;

    CWnd* m_pParent;
};

} // namespace PECTRL
