#pragma once
// The presets framework's questions asked with the control library's dialogs: the name dialog and the
// message box. The batch dialog has no import or export commands, so those questions are cancelled.

#include "app/presets/AdjustmentPresets.h"

class CWnd;

namespace PECTRL {

/// The windowed answers of the presets flows, owned by a window.
class CPresetsDialogUI : public IPresetsUI {
public:
    explicit CPresetsDialogUI(CWnd* owner) : m_pOwner(owner) {}
    bool AskPresetName(const std::u16string& title, const std::u16string& initial,
                       const std::vector<std::u16string>* choices, bool unchangedIsCancel,
                       std::u16string& name) override;
    int ShowMessageBox(const std::u16string& text, unsigned type) override;
    bool ChooseImportFiles(const std::u16string&, const std::u16string&, const std::u16string&,
                           std::vector<std::u16string>&) override {
        return false;
    }
    bool ChooseExportFile(const std::u16string&, const std::u16string&, const std::u16string&,
                          const std::u16string&, std::u16string&) override {
        return false;
    }
    bool ChooseExportFolder(const std::u16string&, const std::u16string&, std::u16string&) override {
        return false;
    }

private:
    CWnd* m_pOwner;
};

} // namespace PECTRL
