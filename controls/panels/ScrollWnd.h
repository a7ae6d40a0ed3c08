#pragma once
// The containers of a side panel's columns: a vertical scrolling viewport for one content window
// with its arrowless scroll bar, hint strips at the top and bottom edges and a tail strip below the
// content; a scrolling accordion; and a non-scrolling column of fixed-height panels that leaves a
// scroll-bar-wide gutter so its panels line up with those of a neighbouring scroll window.
//
// UI thread only.

#include <vector>

#include "controls/panels/Accordion.h"
#include "controls/scroll/NoArrowScrollBar.h"
#include "controls/window/D2DBaseWnd.h"

namespace PECTRL {

/// The strip at the top or bottom edge that shows an arrow when more content lies beyond it.
class CScrollWnd_HintWnd : public CD2DBaseWnd {
public:
    CScrollWnd_HintWnd();
    ~CScrollWnd_HintWnd() override;

    using CBaseWnd::Create;
    /// A hidden strip at (x, 0), width cx, the hint height tall.
    virtual BOOL Create(int x, int cx, int isTop, CWnd* parent, UINT id);

    void SetArrowShown(BOOL shown) { m_bArrowShown = shown; }
    BOOL IsArrowShown() const { return m_bArrowShown; }
    /// The hint height at a DPI: 6 scaled by the vertical DPI.
    static int HintHeight(const DPI_METRICS* m);

    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    int m_bIsTop = 0;
    BOOL m_bArrowShown = 1;
};

/// The strip below the content; draws only its background.
class CScrollWnd_TailWnd : public CD2DBaseWnd {
public:
    CScrollWnd_TailWnd();
    ~CScrollWnd_TailWnd() override;

    using CBaseWnd::Create;
    /// A visible strip at (x, 0), width cx, the tail height tall.
    virtual BOOL Create(int x, int cx, CWnd* parent, UINT id);
};

/// The scrolling viewport.
class CScrollWnd : public CD2DBaseWnd {
public:
    CScrollWnd(int mirror, int bottomHintAlways);
    ~CScrollWnd() override;

    using CBaseWnd::Create;
    virtual BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    /// Replaces the content (its window is made here when the viewport has one); FALSE for null or
    /// for a content that already has a window.
    BOOL SetContent(CFixedHeightPanel* content);
    CFixedHeightPanel* GetContent() const { return m_pContent; }

    /// Scroll bar width + gap: the column left free for the bar.
    static int Gutter(const DPI_METRICS* m);
    /// The tail height: twice the margin.
    static int TailHeight(const DPI_METRICS* m);

    CNoArrowScrollBar& ScrollBar() { return m_scrollBar; }
    CScrollWnd_HintWnd& TopHint() { return m_topHint; }
    CScrollWnd_HintWnd& BottomHint() { return m_bottomHint; }
    CScrollWnd_TailWnd& Tail() { return m_tail; }

    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;

protected:
    int ContentX(int clientWidth) const;
    void OnContentSizeChanged(NMHDR*, LRESULT*);
    LRESULT OnMsgVScroll(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    int m_nMirror;
    CNoArrowScrollBar m_scrollBar;
    CFixedHeightPanel* m_pContent = nullptr;
    CScrollWnd_HintWnd m_topHint;
    CScrollWnd_HintWnd m_bottomHint;
    CScrollWnd_TailWnd m_tail;
    int m_bBottomHintAlways;
};

/// A scroll window whose content is an accordion of its own.
class CScrollAccordionPanelHost : public CScrollWnd {
public:
    CScrollAccordionPanelHost(int mirror, int multiOpen, int bottomHintAlways);
    ~CScrollAccordionPanelHost() override;

    /// -1 without a window, else the accordion's AddPanel.
    int64_t AddPanel(CSubPanel* panel, LPCWSTR text, int withSwitch, CAccordionTitlePanel* title = nullptr);
    CAccordionPanelHost& Accordion() { return m_accordion; }

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;

protected:
    CAccordionPanelHost m_accordion;
};

/// A non-scrolling column of fixed-height panels stacked from the top.
class CNoScrollPanelHost : public CD2DBaseWnd {
public:
    explicit CNoScrollPanelHost(int mirror);
    ~CNoScrollPanelHost() override;

    using CBaseWnd::Create;
    /// A visible window at (x, y), width cx, zero height.
    virtual BOOL Create(int x, int y, int cx, CWnd* parent, UINT id);
    /// Appends a panel (not owned) and creates it when the host has a window; FALSE for null or a
    /// panel that already has a window (TRUE at once when it is already in the column).
    BOOL AddPanel(CFixedHeightPanel* panel);
    const std::vector<CFixedHeightPanel*>& Panels() const { return m_panels; }

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnDestroyWindow() override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;

protected:
    BOOL CreatePanel(CFixedHeightPanel* panel);
    void OnPanelSizeChanged(UINT id, NMHDR*, LRESULT*);
    DECLARE_MESSAGE_MAP()

protected:
    int m_nMirror;
    int m_nNextId = 1000;
    std::vector<CFixedHeightPanel*> m_panels;
    CScrollBarPlaceHolder m_placeHolder;
};

} // namespace PECTRL
