// The history and snapshot panels in windows: the history lists its states newest first and a click on a
// row moves through them; the snapshot title's buttons create and delete, the delete button follows the
// selection, rows apply, and the row menu renames, updates and deletes.
#include <chrono>
#include <functional>

#include "editor/tests/editor_test_support.h"
#include "editor/windows/HistoryPanel.h"
#include "editor/windows/SnapshotPanel.h"
#include "windowsystem/mfc/gallery/Gallery.h"
#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/WinApi.h"

using namespace PECTRL;

namespace {

void pump() {
    PumpWaitingMessages();
}

/// The application's side as far as these panels need it: panels laid out again when the session asks,
/// the create and delete commands run on the session.
struct App : IEditorSessionHost, IAppCommandHost {
    CEditorSession session{this};
    CSubPanel* history = nullptr;
    CSubPanel* snapshots = nullptr;
    int relayouts = 0;
    void RefreshHistoryPanel() override {
        ++relayouts;
        if (history && history->m_hWnd)
            history->RelayoutInParent();
    }
    void RelayoutSnapshotPanel() override {
        if (snapshots && snapshots->m_hWnd)
            snapshots->RelayoutInParent();
    }
    void OnAppCommand(UINT command) override {
        if (command == APPCMD_CREATE_SNAPSHOT)
            session.CreateSnapshot();
        else if (command == APPCMD_DELETE_SNAPSHOT && session.Snapshots().GetSelection() >= 0)
            session.DeleteSnapshot(static_cast<uint64_t>(session.Snapshots().GetSelection()));
    }
};

/// A snapshot list whose row menu answers from a script instead of opening.
class ScriptedSnapshotPanel : public CSnapshotPanel {
public:
    using CSnapshotPanel::CSnapshotPanel;
    UINT answer = 0;

protected:
    UINT TrackRowMenu(int, int) override { return answer; }
};

class EditorPanels : public ::testing::Test {
protected:
    void SetUp() override {
        edtest::loadTexts();
        ASSERT_TRUE(host.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, 300, 600), u"host", nullptr, 0));
        ASSERT_TRUE(accordion.Create(0, 0, 300, &host, 500));
    }
    void TearDown() override {
        if (host.m_hWnd)
            host.DestroyWindow();
        pump();
    }
    /// The row `index` of a list, found by hit-testing down its client; its centre in screen pixels.
    static POINT rowPoint(CTextListPanel& list, int64_t index) {
        CRect client;
        list.GetClientRect(&client);
        int first = -1, last = -1;
        for (int y = 0; y < client.Height(); ++y)
            if (list.HitTest({client.Width() / 2, y}) == index) {
                if (first < 0)
                    first = y;
                last = y;
            }
        POINT p{client.Width() / 2, (first + last) / 2};
        list.ClientToScreen(&p);
        return p;
    }
    static void click(POINT p) {
        FeedMouseMove(p);
        FeedMouseButton(MouseButton::left, true, p);
        FeedMouseButton(MouseButton::left, false, p);
        pump();
    }

    gallery::SimulatedMonitors monitors{96};
    CBaseWnd host;
    CAccordionPanelHost accordion{1, 1};
    App app;
};

} // namespace

TEST_F(EditorPanels, HistoryListsNewestFirstAndMovesOnClick) {
    CEditorSession& s = app.session;
    s.OnImageOpened();
    for (int v : {10, 20, 30}) {
        s.Params().skinDetails.smooth_amount = v;
        s.OnParamChanged(12, (u"+" + std::u16string(1, static_cast<char16_t>(u'0' + v / 10)) + u"0").c_str());
    }
    CHistoryPanel panel(s);
    app.history = &panel;
    ASSERT_GE(accordion.AddPanel(&panel, u"History", 0), 0);
    pump();
    // Four rows, the newest on top.
    EXPECT_EQ(panel.HitTest({10, 1}), 3);
    const POINT opening = rowPoint(panel, 0), second = rowPoint(panel, 1);
    EXPECT_GT(opening.y, second.y);

    click(second);
    EXPECT_EQ(s.History().GetSelection(), 1);
    EXPECT_EQ(s.Params().skinDetails.smooth_amount, 10);
    click(opening);
    EXPECT_EQ(s.History().GetSelection(), 0);
    EXPECT_EQ(s.Params().skinDetails.smooth_amount, 0);
    const int relayouts = app.relayouts;
    click(opening); // the current row: nothing moves
    EXPECT_EQ(app.relayouts, relayouts);
    click(rowPoint(panel, 3));
    EXPECT_EQ(s.Params().skinDetails.smooth_amount, 30);

    // A change after an undo drops the newer states: three rows, the new state on top.
    s.Undo();
    s.Params().skinDetails.smooth_amount = 5;
    s.OnParamChanged(12, u"+5");
    pump();
    EXPECT_EQ(s.History().GetCount(), 4u);
    std::u16string text;
    s.History().GetAt(3)->GetDetailText(text);
    EXPECT_EQ(text, u"+5");
    EXPECT_EQ(panel.HitTest({10, 1}), 3);
    host.DestroyWindow(); // before the panel object ends
}

TEST_F(EditorPanels, SnapshotButtonsRowsAndMenu) {
    CEditorSession& s = app.session;
    s.OnImageOpened();
    auto* title = new CSnapshotTitlePanel(&app);
    ScriptedSnapshotPanel panel(s);
    panel.SetTitlePanel(title);
    app.snapshots = &panel;
    ASSERT_GE(accordion.AddPanel(&panel, u"Snapshots", 0, title), 0);
    pump();
    // The buttons at the title's right end, 16 x 16 at 96 DPI.
    CRect create, remove, titleRect;
    title->GetClientRect(&titleRect);
    title->CreateButton().GetWindowRect(&create);
    title->DeleteButton().GetWindowRect(&remove);
    title->ScreenToClient(&create);
    title->ScreenToClient(&remove);
    EXPECT_EQ(create, CRect(titleRect.right - 17, 7, titleRect.right - 1, 23));
    EXPECT_EQ(remove, CRect(titleRect.right - 37, 7, titleRect.right - 21, 23));
    EXPECT_FALSE(title->DeleteButton().IsWindowEnabled());

    for (int i = 0; i < 3; ++i)
        title->SendMessage(WM_COMMAND, CSnapshotTitlePanel::kCreateId, 0);
    panel.UpdateWindow();
    ASSERT_EQ(s.Snapshots().GetCount(), 3u);
    EXPECT_EQ(s.Snapshots().GetAt(2)->name, u"Snapshot-3");
    EXPECT_EQ(s.Snapshots().GetSelection(), 2);
    panel.Redraw(1);
    EXPECT_TRUE(title->DeleteButton().IsWindowEnabled());

    // Rows are oldest first; a click applies a snapshot as one history state, the selected row adds none.
    const uint64_t states = s.History().GetCount();
    click(rowPoint(panel, 0));
    EXPECT_EQ(s.Snapshots().GetSelection(), 0);
    EXPECT_EQ(s.History().GetCount(), states + 1);
    click(rowPoint(panel, 0));
    EXPECT_EQ(s.History().GetCount(), states + 1);

    // The row menu: update keeps the name and adds no state; delete above the selection keeps it on the
    // same snapshot.
    click(rowPoint(panel, 2));
    ASSERT_EQ(s.Snapshots().GetSelection(), 2);
    const uint64_t before = s.History().GetCount();
    panel.answer = CSnapshotPanel::MENU_UPDATE;
    panel.OnItemContextMenu(1, 0, 0);
    EXPECT_EQ(s.Snapshots().GetSelection(), 1);
    EXPECT_EQ(s.Snapshots().GetAt(1)->name, u"Snapshot-2");
    EXPECT_EQ(s.History().GetCount(), before);
    panel.OnItemClick(2); // a second click there now would be a double click (rename)
    panel.answer = CSnapshotPanel::MENU_DELETE;
    panel.OnItemContextMenu(0, 0, 0);
    ASSERT_EQ(s.Snapshots().GetCount(), 2u);
    EXPECT_EQ(s.Snapshots().GetSelection(), 1);
    EXPECT_EQ(s.Snapshots().GetAt(1)->name, u"Snapshot-3");
    panel.answer = 0;
    panel.OnItemContextMenu(0, 0, 0); // no choice: nothing
    EXPECT_EQ(s.Snapshots().GetCount(), 2u);

    // The delete button deletes the selected one; the button turns disabled at the next draw.
    title->SendMessage(WM_COMMAND, CSnapshotTitlePanel::kDeleteId, 0);
    EXPECT_EQ(s.Snapshots().GetCount(), 1u);
    EXPECT_EQ(s.Snapshots().GetSelection(), -1);
    panel.Redraw(1);
    EXPECT_FALSE(title->DeleteButton().IsWindowEnabled());
    // The row menu holds rename, update and delete.
    ASSERT_EQ(panel.RowMenu().GetMenuItemCount(), 3);
    EXPECT_EQ(panel.RowMenu().GetMenuItemID(0), CSnapshotPanel::MENU_RENAME);
    host.DestroyWindow(); // before the panel object ends
}
