#pragma once
// The standard controls: window classes "Static", "Button", "Edit", "ComboBox", "SysListView32"
// (report view), "msctls_progress32", "msctls_trackbar32", "tooltips_class32" and
// "SysDateTimePick32", each drawn by the class layer and driven by its messages, with the
// notifications to its parent; and thin window objects over them (CStatic, CButton, CEdit,
// CComboBox, CListCtrl, CProgressCtrl, CSliderCtrl, CToolTipCtrl, CDateTimeCtrl).
//
// Changes made by messages from the program send no notification (except EN_CHANGE after
// WM_SETTEXT, as edit controls do); changes by the user do.

#include "windowsystem/mfc/AfxWnd.h"

extern const char16_t* const WC_STATIC;
extern const char16_t* const WC_BUTTON;
extern const char16_t* const WC_EDIT;
extern const char16_t* const WC_COMBOBOX;
extern const char16_t* const WC_LISTVIEW;
extern const char16_t* const WC_HEADER;
extern const char16_t* const PROGRESS_CLASS;
extern const char16_t* const TRACKBAR_CLASS;
extern const char16_t* const TOOLTIPS_CLASS;
extern const char16_t* const DATETIMEPICK_CLASS;

/// Registers the window classes of dialogs and of the standard controls (once; later calls do
/// nothing). Creating windows through the class layer does it by itself.
void AfxRegisterControlClasses();

struct INITCOMMONCONTROLSEX {
    DWORD dwSize = sizeof(INITCOMMONCONTROLSEX);
    DWORD dwICC = 0;
};
/// Makes the standard control classes available (all of them, whatever dwICC asks).
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

/// A static text.
class CStatic : public CWnd {
public:
    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
};

/// A push button, check box, radio button or group box.
class CButton : public CWnd {
public:
    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetState() const;
    void SetState(BOOL highlight);
    UINT GetButtonStyle() const;
    void SetButtonStyle(UINT style, BOOL redraw = 1);
};

/// A single- or multi-line edit.
class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetSel(int start, int end, BOOL noScroll = 0);
    void GetSel(int& start, int& end) const;
    DWORD GetSel() const;
    void ReplaceSel(LPCWSTR text, BOOL canUndo = 0);
    void SetLimitText(UINT max);
    void LimitText(int max = 0) { SetLimitText(static_cast<UINT>(max)); }
    UINT GetLimitText() const;
    BOOL SetReadOnly(BOOL readOnly = 1);
    BOOL CanUndo() const;
    BOOL Undo();
    void EmptyUndoBuffer();
    BOOL GetModify() const;
    void SetModify(BOOL modified = 1);
    int GetLineCount() const;
    int LineIndex(int line = -1) const;
    int LineLength(int charIndex = -1) const;
    int LineFromChar(int charIndex = -1) const;
    int GetLine(int line, LPWSTR buffer, int maxCount) const;
    void Cut();
    void Copy();
    void Paste();
    void Clear();
    void SetPasswordChar(char16_t ch);
};

/// A drop-down list or drop-down combo box.
class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddString(LPCWSTR text);
    int InsertString(int index, LPCWSTR text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    int GetLBText(int index, LPWSTR buffer) const;
    void GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const;
    int FindString(int startAfter, LPCWSTR prefix) const;
    int FindStringExact(int startAfter, LPCWSTR text) const;
    int SelectString(int startAfter, LPCWSTR prefix);
    UINT_PTR GetItemData(int index) const;
    int SetItemData(int index, UINT_PTR data);
    int SetItemHeight(int index, UINT height);
    int GetItemHeight(int index) const;
    int SetDroppedWidth(UINT width);
    int GetDroppedWidth() const;
    void ShowDropDown(BOOL show = 1);
    BOOL GetDroppedState() const;
    BOOL LimitText(int max);
    DWORD GetEditSel() const;
    BOOL SetEditSel(int start, int end);
};

/// A report list: columns, rows with texts in each column, selection.
class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const;
    int InsertColumn(int column, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    BOOL DeleteColumn(int column);
    BOOL SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const;
    /// The header row (a child window), null without one.
    CWnd* GetHeaderCtrl() const;
    int GetItemCount() const;
    int InsertItem(int index, LPCWSTR text);
    int InsertItem(const LVITEM* item);
    BOOL DeleteItem(int index);
    BOOL DeleteAllItems();
    BOOL SetItemText(int index, int subItem, LPCWSTR text);
    CString GetItemText(int index, int subItem) const;
    BOOL SetItemData(int index, UINT_PTR data);
    UINT_PTR GetItemData(int index) const;
    BOOL SetItemState(int index, UINT state, UINT mask);
    UINT GetItemState(int index, UINT mask) const;
    int GetNextItem(int start, int flags) const;
    UINT GetSelectedCount() const;
    int GetSelectionMark() const;
    int SetSelectionMark(int index);
    BOOL EnsureVisible(int index, BOOL partialOk);
    int GetTopIndex() const;
    int GetCountPerPage() const;
    BOOL GetItemRect(int index, RECT* rect, UINT code) const;
    int HitTest(CPoint point, UINT* flags = nullptr) const;
    int FindItem(const LVFINDINFO* info, int start = -1) const;
};

/// A progress bar.
class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short low, short high);
    void SetRange32(int low, int high);
    void GetRange(int& low, int& high) const;
    int SetPos(int pos);
    int GetPos() const;
    int OffsetPos(int delta);
    int SetStep(int step);
    int StepIt();
    int SetState(int state);
    int GetState() const;
};

/// A trackbar (slider); reports its moves with WM_HSCROLL or WM_VSCROLL to the parent.
class CSliderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(int min, int max, BOOL redraw = 0);
    void GetRange(int& min, int& max) const;
    int GetRangeMin() const;
    int GetRangeMax() const;
    void SetPos(int pos);
    int GetPos() const;
    int SetPageSize(int size);
    int GetPageSize() const;
    int SetLineSize(int size);
    int GetLineSize() const;
    void SetTicFreq(int freq);
    BOOL SetTic(int pos);
    void ClearTics(BOOL redraw = 0);
    void GetThumbRect(RECT* rect) const;
    void GetChannelRect(RECT* rect) const;
};

/// A tooltip: tools are window rectangles or whole windows; tips show after the mouse rests on a
/// tool (messages relayed with RelayEvent, or seen by the class layer for TTF_SUBCLASS tools).
class CToolTipCtrl : public CWnd {
public:
    /// A tooltip owned by `parent`'s top-level window.
    BOOL Create(CWnd* parent, DWORD style = 0);
    /// A tool: with id 0 the whole window `window` (TTF_IDISHWND), else the rectangle of it (null:
    /// its client area) under that id. Text: a text or LPSTR_TEXTCALLBACK.
    BOOL AddTool(CWnd* window, LPCWSTR text = LPSTR_TEXTCALLBACK, const RECT* rect = nullptr,
                 UINT_PTR id = 0);
    void DelTool(CWnd* window, UINT_PTR id = 0);
    void SetToolRect(CWnd* window, UINT_PTR id, const RECT* rect);
    void UpdateTipText(LPCWSTR text, CWnd* window, UINT_PTR id = 0);
    void GetText(CString& text, CWnd* window, UINT_PTR id = 0) const;
    int GetToolCount() const;
    void Activate(BOOL activate);
    int SetMaxTipWidth(int width);
    int GetMaxTipWidth() const;
    void SetDelayTime(UINT delayMs);
    void SetDelayTime(DWORD which, int delayMs);
    void RelayEvent(MSG* msg);
    void Pop();
    void Popup();
};

/// A date or time picker.
class CDateTimeCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    /// GDT_VALID, GDT_NONE or GDT_ERROR.
    DWORD GetTime(SYSTEMTIME* time) const;
    BOOL SetTime(const SYSTEMTIME* time);
    /// Clears the value of a DTS_SHOWNONE picker.
    BOOL SetTimeNone();
    BOOL SetRange(const SYSTEMTIME* min, const SYSTEMTIME* max);
    DWORD GetRange(SYSTEMTIME* min, SYSTEMTIME* max) const;
    /// The display format: d dd ddd dddd M MM MMM MMMM yy yyyy h hh H HH m mm s ss t tt, and
    /// 'quoted' literal text; null: the default for the style.
    BOOL SetFormat(LPCWSTR format);
};
