#pragma once
// The page of a docked side panel made of three columns stacked top to bottom: a non-scrolling
// host, a scrolling accordion that takes the height left over, and a second non-scrolling host.
//
// UI thread only.

#include "controls/panels/DockablePanel.h"
#include "controls/panels/ScrollWnd.h"

namespace PECTRL {

class CDockablePanelChild_3Part : public CDockablePanelChild {
public:
    CDockablePanelChild_3Part(int mirror, int multiOpen, int bottomHintAlways);
    ~CDockablePanelChild_3Part() override;

    CNoScrollPanelHost& TopHost() { return m_topHost; }
    CNoScrollPanelHost& BottomHost() { return m_bottomHost; }
    CScrollAccordionPanelHost& Middle() { return m_middle; }

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;

protected:
    void FitMiddle();
    void OnHostSizeChanged(UINT id, NMHDR*, LRESULT*);
    DECLARE_MESSAGE_MAP()

protected:
    CNoScrollPanelHost m_topHost;
    CNoScrollPanelHost m_bottomHost;
    CScrollAccordionPanelHost m_middle;
};

} // namespace PECTRL
