#pragma once
// The sub-panel: the content page an accordion section shows. It computes its own height from the
// DPI metrics and its content, re-fits itself into its section when the content changes, and can
// carry a row of standard buttons (Reset, Apply, Cancel, Close) and a small help button.
//
// UI thread only, except RelayoutInParent, which may be called from any thread.

#include <vector>

#include "controls/buttons/ImageButton.h"
#include "controls/buttons/PushButton.h"
#include "controls/labels/Label.h"
#include "controls/window/D2DBaseWnd.h"

namespace PECTRL {

/// What a sub-panel's Cancel marks: the owner of the record reads `cancelled`.
struct SUBPANEL_CANCEL_RECORD {
    LONG cancelled = 0;
};

/// Command ids of the standard buttons and of the help button.
enum SUBPANEL_COMMAND : UINT {
    SUBPANEL_RESET = 2000,
    SUBPANEL_APPLY = 2001,
    SUBPANEL_CANCEL = 2002,
    SUBPANEL_CLOSE = 2003,
    SUBPANEL_HELP = 2004,
};

class CSubPanel : public CD2DBaseWnd {
public:
    /// Help corners: 0 none, 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right.
    using HelpCallback = void (*)(CSubPanel*);

    CSubPanel();
    ~CSubPanel() override;

    using CBaseWnd::Create;
    /// A hidden child (id 1000, "SubPanel", WS_EX_CONTROLPARENT) at (x, y), width cx, height
    /// GetHeightFor the parent's metrics. The fourth argument is not used.
    virtual BOOL Create(int x, int y, int cx, int ignored, CWnd* parent);
    /// The height for the panel's own DPI context.
    virtual int GetHeight();
    /// The height for a DPI; 100 here (not scaled).
    virtual int GetHeightFor(DPI_METRICS* m);
    /// Refreshes the controls from the model; nothing here.
    virtual void SyncControls();
    /// Fits the panel to GetHeight in its parent (the outermost sub-panel when nested); off the
    /// window's thread it only posts the re-fit message. 0 without a window.
    virtual BOOL RelayoutInParent();
    /// The record Cancel marks; none here.
    virtual SUBPANEL_CANCEL_RECORD* GetCancelRecord();
    /// Marks the cancel record and tells the parent like Apply and Close.
    virtual void OnCancelCommand();

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;

    /// Sends `message` to the accordion title whose body holds this panel; 1 when the panel is not
    /// in an accordion body.
    LRESULT ForwardToAccordionTitle(UINT message, WPARAM wParam, LPARAM lParam);
    /// The window text of the accordion title holding this panel; `out` unchanged outside one.
    void GetAccordionTitleText(CString& out);

    /// The standard buttons to create, in order (ids 2000..2003); set before the window exists.
    std::vector<UINT> m_buttonKinds;
    int m_nHelpCorner = 0;
    HelpCallback m_pHelpCallback = nullptr;

    /// The standard buttons (placed by subclasses that use them), the help button and the lines
    /// between the standard buttons.
    CTextPushButton m_resetButton{0, 0};
    CTextPushButton m_applyButton{0, 0};
    CTextPushButton m_cancelButton{0, 0};
    CTextPushButton m_closeButton{0, 0};
    CImagePushButton m_helpButton{1};
    CSplitVLine m_splitLines[2] = {CSplitVLine(2), CSplitVLine(2)};

protected:
    /// Apply and Close: the parent gets the sub-panel request with this panel's id and window.
    void OnChildCommand();
    LRESULT OnMsgRefit(WPARAM, LPARAM);
    void OnHelp();
    void OnCancel();
    DECLARE_MESSAGE_MAP()
};

} // namespace PECTRL
