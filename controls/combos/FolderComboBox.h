#pragma once
// The folder combo box: a menu combo box holding a folder history. Group 0 lists folders, most
// recent first (at most 100); group 1 holds the one select-folder command, which opens the folder
// chooser. "<COMPUTER>" stands for the view of the mount points and is shown by its language text.
//
// UI thread only.

#include <vector>

#include "controls/combos/MenuComboBox.h"
#include "windowsystem/mfc/AfxFileDialog.h"

namespace PECTRL {

/// The folder combo box.
class CFolderComboBox : public CMenuComboBox {
public:
    CFolderComboBox();

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    /// "<COMPUTER>" is shown as the text of IDS_COMPUTER.
    void GetItemDisplayText(CString& text) override;
    void GetDisplayText(CString& text) override;
    /// Group 1: item 0 opens the folder chooser (never selected itself). Group 0: TRUE only for a
    /// folder that still exists (or "<COMPUTER>").
    BOOL CanSelectItem(INT_PTR item, INT_PTR group) override;
    /// Moves the current history entry to the front.
    virtual void MoveCurrentToTop();

    /// Makes a folder the current one at the front of the history; FALSE (nothing changes) for a
    /// path that is neither "<COMPUTER>" nor an existing folder.
    BOOL SetFolder(LPCWSTR path);
    /// Restores a saved history (most recent first); FALSE and no notification when no entry exists
    /// any more, else one CBN_SELCHANGE.
    BOOL SetFirstValidFolder(const std::vector<CString>& folders);
    /// The history, most recent first.
    void GetFolderHistory(std::vector<CString>& out) const;
    /// Opens the folder chooser at the current folder; a chosen existing folder becomes current.
    void BrowseForFolder();

    int m_nHistoryLimit = 100;
};

/// Whether a folder of the history can be chosen: "<COMPUTER>" or an existing folder.
BOOL IsUsableFolder(LPCWSTR path);

} // namespace PECTRL
