#pragma once
// The photo browser strip at the bottom of the editor: back, forward, up-level and browse buttons, a
// folder label and a folder combo box with the folder history, a status text, and under them the
// folder photo list. From it the user moves between folders, opens a photo in the editor, renames,
// deletes, turns (on the application's work thread) or shows files in the file manager; the
// product's page adds batch processing of the selected items.
//
// What the browser needs of the application comes through IPhotoBrowserHost. UI thread only.

#include <string>
#include <vector>

#include "controls/buttons/ImageButton.h"
#include "controls/combos/FolderComboBox.h"
#include "controls/labels/Label.h"
#include "controls/text/TextLayoutCache.h"
#include "editor/browser/FolderZazirList.h"

namespace PECTRL {

class CImageProcessThread;

/// Item command ids of the browser (command icons, context menu, notification 126).
enum PHOTOBROWSER_COMMAND : WORD {
    PBC_RENAME = 1,
    PBC_DELETE = 2,
    PBC_ROTATE_LEFT = 3,
    PBC_ROTATE_RIGHT = 4,
    PBC_OPEN = 5,
    PBC_SHOW_IN_FOLDER = 6,
    PBC_BATCH = 8,
};

/// What the browser asks of the application. Every default does nothing.
class IPhotoBrowserHost {
public:
    virtual ~IPhotoBrowserHost() = default;
    /// Opens a photo in the editor; `fromBrowser`: the browser stays where it is.
    virtual void OpenImage(const std::u16string& /*path*/, bool /*fromBrowser*/) {}
    /// Runs the batch dialog with these files.
    virtual void OpenBatchDialog(const std::vector<std::u16string>& /*paths*/) {}
    /// The application's work thread that turns photos (null: none, turning then fails).
    virtual CImageProcessThread* WorkThread() { return nullptr; }
};

/// The generic browser.
class CImageFolderBrowser : public CD2DBaseWnd {
public:
    explicit CImageFolderBrowser(IPhotoBrowserHost* host);
    ~CImageFolderBrowser() override;

    /// The child window "ImageFolderBrowser" with the control style.
    virtual BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    using CBaseWnd::Create;

    /// Shows a folder (or "<COMPUTER>") in the combo box, and so in the list; FALSE for a path that
    /// is neither.
    BOOL SetFolder(const std::u16string& path);
    /// Takes the first folder of a saved history that still exists (tried from the last to the
    /// first); FALSE when none does.
    BOOL SetFirstValidFolder(const std::vector<CString>& folders);
    /// The folder history, most recent first.
    void GetFolderHistory(std::vector<CString>& out) const;
    /// Selects and centres a file of the current folder by name.
    BOOL SelectFile(const std::u16string& name);
    /// Marks the photo open in the editor (null: none).
    void SetCurrentFile(const char16_t* path);

    CFolderZazirList& List() { return m_list; }
    CFolderComboBox& FolderCombo() { return m_combo; }
    CImagePushButton& Button(UINT id);
    const std::u16string& GetStatusText() const { return m_statusText; }

    // ---- the list's notifications, callable directly (tests) ----
    /// Fills the context menu (notification 125).
    virtual void OnListContextMenu(NMPHOTOLIST_MENU* nm);
    /// Runs an item command (notification 126).
    virtual void OnListCommand(NMPHOTOLIST_COMMAND* nm);
    /// Notification 122: a file was double clicked; nothing here.
    virtual void OnListOpenFile() {}

    /// The message box of the browser (tests may answer it through the dialog layer).
    virtual INT_PTR Ask(const std::u16string& text, UINT type);
    /// Asks for a new name part; FALSE when cancelled or unchanged.
    virtual BOOL AskNewName(const std::u16string& old, std::u16string& typed);

    // ---- window base ----
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    static constexpr UINT kBackId = 1000, kForwardId = 1001, kUpLevelId = 1002, kBrowseId = 1003,
                          kComboId = 1004, kListId = 1005;

protected:
    void UpdateStatusText();
    void RenameItem(const std::u16string& name);
    void DeleteItems(const std::vector<std::u16string>& names);
    void RotateItems(const std::vector<std::u16string>& names, bool clockwise);
    void ShowItemInFolder(const std::u16string& name);
    /// The location joined with a name.
    std::u16string PathOf(const std::u16string& name) const;

    IPhotoBrowserHost* m_host;
    CImagePushButton m_back{1}, m_forward{1}, m_upLevel{1}, m_browse{1};
    CLabel m_label{0};
    CFolderComboBox m_combo;
    CFolderZazirList m_list;
    std::u16string m_statusText;
    RECT m_statusRect{0, 0, 0, 0};
    RECT m_listFrameRect{0, 0, 0, 0};
    RECT m_listRect{0, 0, 0, 0};
    int m_nSynchronising = 0;
    BOOL m_bInitialised = 0;
    TextLayoutCache m_statusLayout;
};

/// The product's page of the browser: every supported format, double click and Open open the photo
/// in the editor, and Batch sends the items to the batch dialog.
class CZazirBrowser : public CImageFolderBrowser {
public:
    explicit CZazirBrowser(IPhotoBrowserHost* host);
    ~CZazirBrowser() override;

    void OnListContextMenu(NMPHOTOLIST_MENU* nm) override;
    void OnListCommand(NMPHOTOLIST_COMMAND* nm) override;
    void OnListOpenFile() override;
};

} // namespace PECTRL
