// The snapshot section: its title buttons and its list.
#include "editor/windows/SnapshotPanel.h"

#include "controls/DpiScale.h"
#include "controls/text/UiText.h"

using namespace PECTRL;

// ---- the title ----

BEGIN_MESSAGE_MAP(CSnapshotTitlePanel, CAccordionTitlePanel)
afx::onCommand(CSnapshotTitlePanel::kCreateId, &CSnapshotTitlePanel::OnCreateSnapshot),
    afx::onCommand(CSnapshotTitlePanel::kDeleteId, &CSnapshotTitlePanel::OnDeleteSnapshot),
    END_MESSAGE_MAP()

        CSnapshotTitlePanel::CSnapshotTitlePanel(IAppCommandHost* commands)
    : CAccordionTitlePanel(1, 0), m_commands(commands) {}

BOOL CSnapshotTitlePanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CAccordionTitlePanel::OnInitWindow(m, theme))
        return 0;
    const CRect rect(0, 0, 100, 100);
    const std::u16string createTip = u"[N]" + std::u16string(GetLangString(u"IDS_TOOLTIP_SNAPSHOT_CREATE"));
    if (!m_create.Create(createTip.c_str(), rect, this, kCreateId) ||
        !m_delete.Create(GetLangString(u"IDS_TOOLTIP_SNAPSHOT_DELETE"), rect, this, kDeleteId))
        return 0;
    // Starts disabled to match m_bDeleteEnabled = 0 in CSnapshotPanel, which calls EnableWindow
    // only when its own flag changes; the two must begin equal.
    m_delete.EnableWindow(0);
    return 1;
}

void CSnapshotTitlePanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CAccordionTitlePanel::LayoutChildren(cx, cy, m);
    // A layout can come before both buttons exist, as OnInitWindow runs the base class first.
    if (!m_create.m_hWnd || !m_delete.m_hWnd)
        return;
    const int s = static_cast<int>(std::lround(m->xDpi / 96.0));
    const int top = 2 * s, right = cx - s, bottom = m->Size(DPI_SIZE_11);
    const int b = ScaleByDpi(16, m->yDpi);
    // Centres the button below a small top gap. At 96 DPI, with a title height of 30, y = (30 -
    // 18) / 2 + 1 = 7.
    const int y = (bottom - (top + b)) / 2 + 1;
    m_create.MoveWindow(right - b, y, b, b, 1);
    // Placed from the right end inwards: with cx = 200 at 96 DPI the create button spans 183 to
    // 199, and a spacing of 4 would end the delete button at 179.
    const int deleteRight = right - b - m->Size(DPI_SIZE_SPACING);
    m_delete.MoveWindow(deleteRight - b, y, b, b, 1);
}

void CSnapshotTitlePanel::OnCreateSnapshot() {
    if (m_commands)
        m_commands->OnAppCommand(APPCMD_CREATE_SNAPSHOT);
}

// The command carries no row index; the button itself is enabled only while the list has a
// selection.
void CSnapshotTitlePanel::OnDeleteSnapshot() {
    if (m_commands)
        m_commands->OnAppCommand(APPCMD_DELETE_SNAPSHOT);
}

// ---- the list ----

CSnapshotPanel::CSnapshotPanel(CEditorSession& session)
    : CTextListPanel(&session.Snapshots(), 0, 0), m_session(session) {}

CSnapshotPanel::~CSnapshotPanel() {
    if (m_menu.m_hMenu)
        m_menu.DestroyMenu();
}

BOOL CSnapshotPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CTextListPanel::OnInitWindow(m, theme))
        return 0;
    // The handle test keeps a second initialisation from building the menu again. If creation
    // fails the panel still opens, and TrackRowMenu then answers 0.
    if (!m_menu.m_hMenu && m_menu.CreatePopupMenu()) {
        const std::u16string rename = std::u16string(GetLangString(u"IDS_RENAME")) + u"\u2026";
        m_menu.AppendMenu(MF_STRING, MENU_RENAME, rename.c_str());
        m_menu.AppendMenu(MF_STRING, MENU_UPDATE, GetLangString(u"IDS_UPDATE"));
        m_menu.AppendMenu(MF_STRING, MENU_DELETE, GetLangString(u"IDS_DELETE"));
    }
    return 1;
}

void CSnapshotPanel::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                            const THEME_COLORS* theme) {
    CTextListPanel::OnDraw(dc, cx, cy, update, m, theme);
    // The selection is checked at each paint, so a change of selection reaches the title's delete
    // button with the next redraw, wherever it came from. The stored flag spares the button an
    // EnableWindow call on paints that change nothing.
    const BOOL selected = m_session.Snapshots().GetSelection() != -1;
    if (selected != m_bDeleteEnabled) {
        m_bDeleteEnabled = selected;
        if (m_pTitle && m_pTitle->DeleteButton().m_hWnd)
            m_pTitle->DeleteButton().EnableWindow(selected);
    }
}

void CSnapshotPanel::OnItemClick(int64_t index) {
    // A click beside the rows gives a negative index. A click on the selected row is ignored, so
    // that snapshot is not applied a second time.
    if (index < 0 || index == m_session.Snapshots().GetSelection())
        return;
    m_session.ApplySnapshot(static_cast<uint64_t>(index));
    Redraw(1);
}

UINT CSnapshotPanel::TrackRowMenu(int x, int y) {
    if (!m_menu.m_hMenu)
        return 0;
    // TPM_RETURNCMD makes the call wait and return the chosen item's id instead of sending
    // WM_COMMAND; 0 means the menu was dismissed, which falls to the default case in
    // OnItemContextMenu.
    return static_cast<UINT>(m_menu.TrackPopupMenu(TPM_RETURNCMD | TPM_VERPOSANIMATION, x, y, this));
}

void CSnapshotPanel::OnItemContextMenu(int64_t index, int x, int y) {
    if (index < 0)
        return;
    const auto i = static_cast<uint64_t>(index);
    switch (TrackRowMenu(x, y)) {
    case MENU_RENAME:
        m_session.RenameSnapshot(i);
        break;
    case MENU_UPDATE:
        m_session.UpdateSnapshot(i);
        break;
    case MENU_DELETE:
        m_session.DeleteSnapshot(i);
        break;
    default:
        break;
    }
}

void CSnapshotPanel::OnItemDblClick(int64_t index) {
    if (index >= 0)
        m_session.RenameSnapshot(static_cast<uint64_t>(index));
}
