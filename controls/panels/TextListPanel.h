#pragma once
// The text list panel: a sub-panel showing the rows of a single-selection list (one or two texts a
// row) that reads the list every time it lays out, draws or hit-tests, and reports clicks on rows to
// the panels that derive from it. Its height follows the number of rows.
//
// UI thread only; the list is read without locking on the thread that changes it.

#include <cstdint>

#include "controls/lists/SingleSelectList.h"
#include "controls/panels/SubPanel.h"

namespace PECTRL {

class CTextListPanel : public CSubPanel {
public:
    /// `bottomUp`: row 0 at the bottom; `columnMode`: first column share 1 → 80 %, 2 → two thirds,
    /// else 75 %. The list is not owned and outlives the panel.
    CTextListPanel(ISingleSelectList* list, BOOL bottomUp, int columnMode);
    ~CTextListPanel() override;

    /// The left button went down on a row; nothing here.
    virtual void OnItemClick(int64_t index);
    /// The right button was released over a row (screen point); nothing here.
    virtual void OnItemContextMenu(int64_t index, int x, int y);
    /// A left double click on a row; nothing here.
    virtual void OnItemDblClick(int64_t index);

    int GetHeightFor(DPI_METRICS* m) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

    int64_t GetHoverIndex() const { return m_nHover; }
    int GetFirstColumnWidth() const { return m_nFirstWidth; }
    int GetSecondColumnWidth() const { return m_nSecondWidth; }
    /// The row under a client point, -1 outside the rows.
    int64_t HitTest(POINT p);

protected:
    LRESULT OnMsgListLButtonDown(WPARAM, LPARAM);
    LRESULT OnMsgListRButtonUp(WPARAM, LPARAM);
    LRESULT OnMsgListDblClk(WPARAM, LPARAM);
    LRESULT OnMsgListMouseMove(WPARAM, LPARAM);
    LRESULT OnMsgListMouseLeave(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    BOOL m_bBottomUp;
    int m_nColumnMode;
    int m_nFirstWidth = 0;
    int m_nSecondWidth = 0;
    int64_t m_nHover = -1;
    ISingleSelectList* m_pList;
    TextLayoutCache m_firstText;
    TextLayoutCache m_secondText;
};

} // namespace PECTRL
