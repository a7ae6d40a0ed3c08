#pragma once
// The accordion of the side panels: a column of sections, each a title bar (expand arrow, title
// text, optional on/off switch) over a body that shows one sub-panel. The column keeps its height
// equal to the sum of its sections and by default keeps one section open at a time.
//
// UI thread only.

#include <cstdint>
#include <vector>

#include "controls/labels/Label.h"
#include "controls/panels/SubPanel.h"
#include "controls/window/D2DBaseWnd.h"

namespace PECTRL {

/// A panel whose height follows the DPI metrics rather than its content.
class CFixedHeightPanel : public CD2DBaseWnd {
public:
    /// `mirror` nonzero: the left-side layout (arrow and scroll bar at the left edge).
    explicit CFixedHeightPanel(int mirror);

    using CBaseWnd::Create;
    /// A visible child at (x, y), width cx, GetFixedHeight of the parent's metrics tall.
    virtual BOOL Create(int x, int y, int cx, CWnd* parent, UINT id);
    /// Resizes to width cx (below 4 becomes 3), keeping the height; 0 without a window.
    virtual int SetWidth(int cx);
    /// The height at a DPI; 50 here (not scaled).
    virtual int GetFixedHeight(DPI_METRICS* m);

    /// While the top-level window changes its DPI: takes GetFixedHeight of the new metrics.
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;

    int IsMirror() const { return m_nMirror; }

protected:
    BOOL CreateNamed(int x, int y, int cx, CWnd* parent, UINT id, LPCWSTR name);
    int m_nMirror;
};

/// The body of one section: shows one of its sub-panels and is as tall as it when expanded.
class CCollapsibleWnd : public CD2DBaseWnd {
public:
    CCollapsibleWnd();
    ~CCollapsibleWnd() override;

    using CBaseWnd::Create;
    /// A window at (0, y) across the parent's client width with zero height (id 1000).
    virtual BOOL Create(int y, CWnd* parent);

    /// Creates the panel in the body and appends it (moved to the end when already there); its
    /// index, -1 on failure. The body neither owns nor destroys the sub-panel objects.
    int64_t AddPanel(CSubPanel* panel);
    void SelectPanel(int64_t index);
    void Expand();
    void Collapse();

    BOOL IsCollapsed() const { return m_bCollapsed; }
    int64_t GetCurrentIndex() const { return m_nCurrent; }
    CSubPanel* GetCurrentPanel() const;
    const std::vector<CSubPanel*>& Panels() const { return m_panels; }

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;

protected:
    LRESULT OnMsgBodySize(WPARAM, LPARAM);
    void OnPanelSizeChanged(NMHDR*, LRESULT*);
    DECLARE_MESSAGE_MAP()

protected:
    int m_nCreationValue = 1;
    CSplitLine m_splitLine{1, 0, 0};
    int64_t m_nCurrent = -1;
    std::vector<CSubPanel*> m_panels;
    BOOL m_bCollapsed = 1;
    BOOL m_bBusy = 0;
};

/// One section: the title bar, owning its body.
class CAccordionTitlePanel : public CFixedHeightPanel {
public:
    CAccordionTitlePanel(int mirror, int withSwitch);
    ~CAccordionTitlePanel() override;

    /// The title height (size 11 of the metrics).
    int GetFixedHeight(DPI_METRICS* m) override;
    /// A window at (0, y) as wide as the parent's client area, one title height tall.
    virtual BOOL CreateTitle(int y, LPCWSTR text, CWnd* parent, UINT id);

    int64_t AddPanel(CSubPanel* panel);
    BOOL AttachPanel(CSubPanel* panel);
    void SelectPanel(int64_t index);
    void Expand();
    void Collapse();
    BOOL IsCollapsed() const;
    /// Stores the switch state, redraws, enables or disables the current sub-panel and, with
    /// `notify`, sends it the switch message.
    void SetSwitch(BOOL on, BOOL notify);
    BOOL GetSwitch() const { return m_bSwitchOn; }
    BOOL HasSwitch() const { return m_bWithSwitch; }
    CCollapsibleWnd& Body() { return m_body; }
    const RECT& TitleRect() const { return m_titleRect; }
    const RECT& SwitchBox() const { return m_switchBox; }
    const RECT& ArrowBox() const { return m_arrowBox; }
    const RECT& TextRect() const { return m_textRect; }

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    void UpdateToolTipText(UINT_PTR toolId) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    void ApplySwitch(BOOL on, BOOL notify);
    void RedrawTitle();
    void OnBodyChanged(UINT code);
    void OnBodyExpanded(NMHDR*, LRESULT*);
    void OnBodyCollapsed(NMHDR*, LRESULT*);
    LRESULT OnMsgSwitchOn(WPARAM, LPARAM);
    LRESULT OnMsgSwitchOff(WPARAM, LPARAM);
    LRESULT OnMsgMouseMoveTitle(WPARAM, LPARAM);
    LRESULT OnMsgMouseLeaveTitle(WPARAM, LPARAM);
    LRESULT OnMsgLButtonDownTitle(WPARAM, LPARAM);
    LRESULT OnMsgLButtonUpTitle(WPARAM, LPARAM);
    LRESULT OnMsgCaptureChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    BOOL m_bTitleHot = 0;
    BOOL m_bTitlePressed = 0;
    BOOL m_bSwitchPressed = 0;
    BOOL m_bSwitchHot = 0;
    BOOL m_bWithSwitch;
    BOOL m_bSwitchOn = 1;
    RECT m_titleRect{};
    RECT m_textRect{};
    RECT m_arrowBox{};
    RECT m_switchBox{0, 0, 24, 12};
    TextLayoutCache m_titleText;
    CCollapsibleWnd m_body;
};

/// The column of sections.
class CAccordionPanelHost : public CFixedHeightPanel {
public:
    CAccordionPanelHost(int mirror, int multiOpen);
    ~CAccordionPanelHost() override;

    BOOL Create(int x, int y, int cx, CWnd* parent, UINT id) override;

    /// Adds a section showing `panel` (a title of the caller's, or a new one); its index, -1 on
    /// failure (the title object is then deleted).
    int64_t AddPanel(CSubPanel* panel, LPCWSTR text, int withSwitch, CAccordionTitlePanel* title = nullptr);
    CAccordionTitlePanel* GetTitlePanel(int64_t index) const;
    int64_t GetCount() const { return static_cast<int64_t>(m_sections.size()); }
    /// The section whose body currently shows `panel`.
    CAccordionTitlePanel* FindTitleOf(CSubPanel* panel) const;
    void ExpandPanelOf(CSubPanel* panel);
    void CollapsePanelOf(CSubPanel* panel);
    BOOL IsPanelCollapsed(CSubPanel* panel) const;
    /// Restacks the sections after `index` below it and sizes the host to their sum.
    void RelayoutFrom(int64_t index);
    int GetMultiOpen() const { return m_bMultiOpen; }

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnDestroyWindow() override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;

protected:
    int SectionsHeight() const;
    int64_t IndexOfId(UINT id) const;
    void OnSectionExpanded(UINT id, NMHDR*, LRESULT*);
    void OnSectionCollapsed(UINT id, NMHDR*, LRESULT*);
    DECLARE_MESSAGE_MAP()

protected:
    std::vector<CAccordionTitlePanel*> m_sections;
    int m_bMultiOpen;
};

} // namespace PECTRL
