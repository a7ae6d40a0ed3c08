// The three-part page of a docked side panel.
#include "controls/panels/ThreePartPage.h"

#include "controls/panels/panels_pvt.h"
#include "controls/window/ConnectedCtrl.h"

namespace PECTRL {

using namespace panel_detail;

namespace {

// The two host ids are adjacent because the message map takes NC_SIZE_CHANGED for the whole range
// between them. An id for the middle part placed inside that range would send its notifications to
// OnHostSizeChanged as well.
constexpr UINT kTopHostId = 1000, kBottomHostId = 1001, kMiddleId = 1002;

} // namespace

BEGIN_MESSAGE_MAP(CDockablePanelChild_3Part, CDockablePanelChild)
afx::onNotifyRange(NC_SIZE_CHANGED, kTopHostId, kBottomHostId, &CDockablePanelChild_3Part::OnHostSizeChanged),
    END_MESSAGE_MAP()

        CDockablePanelChild_3Part::CDockablePanelChild_3Part(int mirror, int multiOpen, int bottomHintAlways)
    : m_topHost(mirror), m_bottomHost(mirror), m_middle(mirror, multiOpen, bottomHintAlways) {}

CDockablePanelChild_3Part::~CDockablePanelChild_3Part() = default;

BOOL CDockablePanelChild_3Part::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CDockablePanelChild::OnInitWindow(m, theme))
        return 0;
    m_nBkColorIndex = 19;
    CRect client;
    GetClientRect(&client);
    m_middle.Create(client, this, kMiddleId);
    m_topHost.Create(0, 0, client.Width(), this, kTopHostId);
    m_bottomHost.Create(0, 0, client.Width(), this, kBottomHostId);
    return 1;
}

// Gives the accordion the strip between the top host's lower edge and the bottom host's upper
// edge. Both are read from the windows as they stand, so the hosts must be in place before this
// runs.
void CDockablePanelChild_3Part::FitMiddle() {
    if (!m_topHost.m_hWnd || !m_bottomHost.m_hWnd || !m_middle.m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    const CRect top = rectInParent(&m_topHost), bottom = rectInParent(&m_bottomHost),
                middle = rectInParent(&m_middle);
    m_middle.SetWindowPos(nullptr, middle.left, top.bottom, client.Width(), bottom.top - top.bottom,
                          SWP_NOZORDER | SWP_NOACTIVATE);
}

// Both hosts keep their own height and take the new width; only the accordion absorbs a change in
// height.
void CDockablePanelChild_3Part::LayoutChildren(int cx, int cy, DPI_METRICS*) {
    if (!m_topHost.m_hWnd || !m_bottomHost.m_hWnd || !m_middle.m_hWnd)
        return;
    const CRect top = rectInParent(&m_topHost), bottom = rectInParent(&m_bottomHost);
    m_topHost.SetWindowPos(nullptr, 0, 0, cx, top.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Pins the bottom host to the lower edge: in a client 600 high, a host 80 high goes to y 520.
    m_bottomHost.SetWindowPos(nullptr, bottom.left, cy - bottom.Height(), cx, bottom.Height(),
                              SWP_NOZORDER | SWP_NOACTIVATE);
    FitMiddle();
}

void CDockablePanelChild_3Part::OnHostSizeChanged(UINT id, NMHDR*, LRESULT*) {
    // A host that changes height keeps its top edge. That suits the top host, but the bottom one
    // has to move so that its lower edge meets the client's again.
    if (id == kBottomHostId && m_bottomHost.m_hWnd) {
        CRect client;
        GetClientRect(&client);
        const CRect bottom = rectInParent(&m_bottomHost);
        m_bottomHost.SetWindowPos(nullptr, bottom.left, client.Height() - bottom.Height(), 0, 0,
                                  SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    FitMiddle();
}

} // namespace PECTRL
