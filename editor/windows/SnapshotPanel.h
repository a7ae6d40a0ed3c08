#pragma once
// The snapshot section of the left panel: the title bar with its create and delete buttons, and the list
// of the photo's snapshots (oldest at the top) whose rows apply, rename, update and delete them through
// the editor session. UI thread only.

#include "controls/buttons/PushButton.h"
#include "controls/panels/Accordion.h"
#include "controls/panels/TextListPanel.h"
#include "editor/history/EditorSession.h"
#include "editor/windows/AppCommands.h"
#include "windowsystem/mfc/AfxMenu.h"

/// The snapshot section's title: a create (plus) and a delete (minus) button at its right end.
class CSnapshotTitlePanel : public PECTRL::CAccordionTitlePanel {
public:
    static constexpr UINT kCreateId = 1001;
    static constexpr UINT kDeleteId = 1002;

    /// Commands go to `commands` (not owned; outlives the panel).
    explicit CSnapshotTitlePanel(IAppCommandHost* commands);

    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, PECTRL::DPI_METRICS* m) override;

    PECTRL::CCustomPushButton& CreateButton() { return m_create; }
    PECTRL::CCustomPushButton& DeleteButton() { return m_delete; }

protected:
    void OnCreateSnapshot();
    void OnDeleteSnapshot();
    DECLARE_MESSAGE_MAP()

private:
    IAppCommandHost* m_commands;
    PECTRL::CCustomPushButton m_create{0};
    PECTRL::CCustomPushButton m_delete{1};
};

/// The list of snapshots.
class CSnapshotPanel : public PECTRL::CTextListPanel {
public:
    /// Row menu items.
    enum : UINT { MENU_RENAME = 1, MENU_UPDATE = 2, MENU_DELETE = 3 };

    /// Bound to the session's snapshot list, which outlives the panel.
    explicit CSnapshotPanel(CEditorSession& session);
    ~CSnapshotPanel() override;

    /// The title of the same section, whose delete button follows the selection (not owned).
    void SetTitlePanel(CSnapshotTitlePanel* title) { m_pTitle = title; }

    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    void OnItemClick(int64_t index) override;
    void OnItemContextMenu(int64_t index, int x, int y) override;
    void OnItemDblClick(int64_t index) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, PECTRL::DPI_METRICS* m,
                const PECTRL::THEME_COLORS* theme) override;

    CMenu& RowMenu() { return m_menu; }

protected:
    /// Shows the row menu at a screen point and returns the chosen item (0: none).
    virtual UINT TrackRowMenu(int x, int y);

private:
    CEditorSession& m_session;
    CMenu m_menu;
    CSnapshotTitlePanel* m_pTitle = nullptr;
    BOOL m_bDeleteEnabled = 0;
};
