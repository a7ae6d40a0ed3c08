#pragma once
// The numeric box of a slider row and the library's general edit box.
//
// CValueEdit is a small device-drawn frame around a system edit that shows an integer value as a
// number with 0 to 2 decimals: a valid typed number applies at once, the wheel and the arrow keys
// step it, Enter or Escape leave the box. It mirrors its value to linked controls and tells its
// parent of focus and value changes with NC_VALUE_FOCUS, NC_VALUE_CHANGED and NC_VALUE_KILLFOCUS.
//
// CEditEx is the dialogs' edit: Ctrl+A and Enter for multi-line boxes, and an optional integer mode
// with a range, arrow-key and wheel steps.
//
// UI thread only.

#include "controls/window/D2DBaseWnd.h"
#include "controls/window/StandardControlDefs.h"

namespace PECTRL {

/// The control id of the value box's inner edit.
constexpr UINT IDC_VALUE_EDIT = 1000;

/// What NC_EDIT_STEP carries after its header.
struct NMVALUESTEP {
    NMHDR hdr;
    int up;      ///< 1 for VK_UP or a positive wheel delta
    int useStep; ///< 0 for keys, 1 for the wheel
};

/// The inner edit of a value box: hover, step and leave notifications to the box.
class CValueEditCtrl : public CEditDef {
public:
    BOOL PreTranslateMessage(MSG* msg) override;
    int IsHover() const { return m_nHover; }

protected:
    LRESULT OnMsgMouseMove(WPARAM, LPARAM);
    LRESULT OnMsgMouseLeave(WPARAM, LPARAM);
    LRESULT OnMsgKeyDown(WPARAM, LPARAM);
    LRESULT OnMsgMouseWheel(WPARAM, LPARAM);
    LRESULT OnMsgChar(WPARAM, LPARAM);
    LRESULT OnMsgLButtonDown(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    int m_nHover = 0;
};

/// The value box.
class CValueEdit : public CD2DBaseWnd, public IConnectedCtrl {
public:
    CValueEdit();
    ~CValueEdit() override;

    /// Creates the frame at (x, y), cx wide and 16 device pixels high (the row layout sizes it).
    virtual BOOL Create(int x, int y, int cx, CWnd* parent, UINT id);
    using CBaseWnd::Create;

    /// The range as the slider's, without a default; the text is written again (which tells the
    /// linked controls).
    void SetRange(int min, int max, unsigned step, unsigned precision);
    int GetValue() const { return m_nValue; }
    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }
    int GetStep() const { return m_nStep; }
    int GetPrecision() const { return m_nPrecision; }
    /// The text the value is shown as ("%d", or "%.1f" / "%.2f" of value / scale; "+" in front of a
    /// positive value when the minimum is negative).
    CString FormatValue() const;
    /// The value a typed text stands for (clamped); false for a text that is not a number.
    bool ParseText(const CString& text, int* value) const;
    CValueEditCtrl& Edit() { return m_edit; }

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    LRESULT OnConnectedNotify(IConnectedCtrl* from, UINT code, void* data) override;
    void SetConnectedHot(BOOL hot) override;

protected:
    void OnEditChange();
    void OnEditSetFocus();
    void OnEditKillFocus();
    void OnEditEnter(NMHDR*, LRESULT*);
    void OnEditLeave(NMHDR*, LRESULT*);
    void OnEditStep(NMHDR*, LRESULT*);
    void OnEditEnterEscape(NMHDR*, LRESULT*);
    HBRUSH OnCtlColor(HDC dc, CWnd* control, UINT kind);
    LRESULT OnMsgSetCursor(WPARAM, LPARAM);
    LRESULT OnMsgEnable(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    /// Writes the value as text into the edit, selects it and tells the linked controls.
    void WriteText();
    void SetHot(BOOL hot);
    /// The background slot the box had before the focus coloured its frame.
    uint64_t ParentBkIndex() const;

    CValueEditCtrl m_edit;
    int m_nMin = -100;
    int m_nMax = 100;
    int m_nStep = 1;
    int m_nPrecision = 0;
    int m_nValue = 0;
    double m_dScale = 1.0;
    BOOL m_bUpdating = 0;
    CString m_strText = u"0";
};

/// The dialogs' edit box.
class CEditEx : public CEditDef {
public:
    /// Integer mode with a range: the value becomes min, the text limit the longer decimal text of
    /// min and max, ES_NUMBER off for a negative min and on otherwise.
    void SetIntegerRange(int min, int max);
    /// The value, clamped; the text is written when it differs.
    void SetValue(int value);
    int GetValue() const { return m_nValue; }
    BOOL IsIntegerMode() const { return m_bInteger; }

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    LRESULT OnMsgGetDlgCode(WPARAM, LPARAM);
    LRESULT OnMsgKeyDown(WPARAM, LPARAM);
    LRESULT OnMsgMouseWheel(WPARAM, LPARAM);
    BOOL OnReflectChange();
    DECLARE_MESSAGE_MAP()

private:
    BOOL m_bInteger = 0;
    int m_nValue = 0;
    int m_nMin = 0;
    int m_nMax = 0;
};

} // namespace PECTRL
