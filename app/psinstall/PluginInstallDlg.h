#pragma once
// The Photoshop plug-in install dialog: asks for a plug-ins folder, runs the folder check as the folder
// changes and installs the two plug-ins through LumidermaCL. The application object owns one for the
// program's life, so the folder and the shortcut choice persist between openings. It has no OK or
// Cancel button: the close button or Esc ends it.

#include <string>

#include "app/psinstall/PluginInstaller.h"
#include "controls/window/BaseDialog.h"
#include "windowsystem/mfc/AfxControls.h"

namespace PECTRL {

class CPluginInstallDlg : public CBaseDialog {
public:
    /// Control ids.
    enum : UINT { IDC_FOLDER = 1000, IDC_BROWSE = 1001, IDC_CREATE_SHORTCUT = 1002, IDC_INSTALL = 1003 };

    /// The product word (names the write test's file) and the running program's file.
    CPluginInstallDlg(const std::string& productWord, const std::string& programPath);

    BOOL OnInitDialog() override;
    /// Places the controls for a client area of cx x cy pixels at the dialog's DPI metrics; resizes
    /// the dialog on its monitor when that area is not the one the contents need (the new size lays
    /// out again).
    void LayoutControls(int cx, int cy, DPI_METRICS* metrics) override;

    CPluginInstaller& installer() { return m_installer; }
    /// The client size the contents need at the metrics (after a layout).
    SIZE neededClientSize() const { return m_needed; }

    CStatic m_textPath, m_textExample;
    /// Below the install button: why Install is off for a folder the user cannot write (hidden
    /// otherwise).
    CStatic m_notWritable;
    CEdit m_folder;
    CButton m_browse, m_createShortcut, m_install;

protected:
    void OnFolderChange();
    void OnBrowse();
    void OnCreateShortcut();
    void OnInstall();
    DECLARE_MESSAGE_MAP()

private:
    CPluginInstaller m_installer;
    SIZE m_needed{0, 0};
};

} // namespace PECTRL
