// The gallery page of the left column's snapshot and history sections: a photo opened, three changes,
// two snapshots (the second applied, so it is selected and the delete button is enabled) and one more
// change undone, so the history shows a current state below the newest.
#include <memory>

#include "controls/gallery/ControlGallery.h"
#include "editor/windows/HistoryPanel.h"
#include "editor/windows/SnapshotPanel.h"

using namespace PECTRL;

namespace ctrlgallery {

namespace history_snapshot_pages {

/// The session's windows: both lists laid out again when their row counts change.
struct PanelHost : IEditorSessionHost {
    CSubPanel* history = nullptr;
    CSubPanel* snapshots = nullptr;
    void RefreshHistoryPanel() override {
        if (history && history->m_hWnd)
            history->RelayoutInParent();
    }
    void RelayoutSnapshotPanel() override {
        if (snapshots && snapshots->m_hWnd)
            snapshots->RelayoutInParent();
    }
    void RedrawSnapshotPanel() override {
        if (snapshots && snapshots->m_hWnd)
            snapshots->Redraw(1);
    }
};

std::unique_ptr<gallery::Page> historySnapshotPage(double scale) {
    struct Page : ControlPage {
        explicit Page(double s) : ControlPage(s, 280, 400, 19) {
            loadProgramTexts();
            TranslateOperationNames();
            session.OnImageOpened();
            session.Params().skinDetails.smooth_amount = 40;
            session.OnParamChanged(12, u"+40");
            session.CreateSnapshot();
            session.Params().skinMask.tolerance = 35;
            session.OnParamChanged(6, u"35");
            session.OnParamChanged(OP_PANEL_DISABLE, u"Skin Tone");
            session.CreateSnapshot();
            session.ApplySnapshot(0);
            session.OnParamChanged(13, u"-10");
            session.Undo();
            session.Snapshots().SetSelection(1);

            HostWindow& h = host();
            auto& accordion = make<CAccordionPanelHost>(1, 1);
            accordion.Create(h.px(10), h.px(10), h.px(260), &h, 500);
            auto* title = new CSnapshotTitlePanel(&commands);
            snapshots.SetTitlePanel(title);
            accordion.AddPanel(&snapshots, GetLangString(u"IDS_SNAPSHOTS"), 0, title);
            accordion.AddPanel(&history, GetLangString(u"IDS_HISTORY"), 0);
            sessionHost.history = &history;
            sessionHost.snapshots = &snapshots;
        }
        ~Page() override { host().DestroyWindow(); }
        PanelHost sessionHost;
        IAppCommandHost commands;
        CEditorSession session{&sessionHost};
        CSnapshotPanel snapshots{session};
        CHistoryPanel history{session};
    };
    return std::make_unique<Page>(scale);
}

const gallery::PageListRegistration kHistorySnapshotPages([] {
    return std::vector<gallery::PageKind>{pageKind("history_snapshot_panels", historySnapshotPage)};
});

} // namespace history_snapshot_pages

} // namespace ctrlgallery
