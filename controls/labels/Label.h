#pragma once
// Simple controls of the library: the device-drawn label (a static text with the library's shadow that
// lights up while a linked control is hovered), the system group box on the button-face colour, and the
// horizontal and vertical split lines that place themselves in their parent's layout. UI thread only.

#include "controls/window/D2DBaseWnd.h"
#include "controls/window/StandardControlDefs.h"

namespace PECTRL {

class CSlider;
class CValueEdit;

/// A static text drawn with the one-pixel shadow while enabled; its SS_ styles choose alignment,
/// vertical centring, no-prefix and ellipsis. Linked controls light it (slot 42) while hovered.
class CLabel : public IConnectedCtrl, public CD2DBaseWnd {
public:
    explicit CLabel(int multiLine);
    ~CLabel() override;

    /// Creates the window with the text as its name; the low 16 bits of `style` are the SS_ flags kept
    /// for the drawing, the high bits are the caller's with the control style always set. FALSE (and the
    /// stored flags cleared) when the window cannot be made.
    virtual BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CBaseWnd::Create;
    WORD GetStaticStyle() const { return m_wStaticStyle; }
    /// Creates a slider row's three controls in `panel` (placed later by LayoutSliderRow): the label
    /// (right-aligned, centred, cut with an ellipsis; id 0xFFFF), the slider and the value box with
    /// the ids *nextId and the next (advanced), and links the three. FALSE when one cannot be made.
    static BOOL CreateSliderRow(CLabel* label, CSlider* slider, CValueEdit* value, LPCWSTR text, CWnd* panel,
                                int* nextId);
    BOOL IsConnectedHot() const { return m_connectedHot; }

    void SetConnectedHot(BOOL hot) override;
    UINT GetDrawTextFlags() override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    WORD m_wStaticStyle = 0;
};

/// The system group box with a plain button-face background.
class CGroupBox : public CButtonDef {
public:
    /// Creates the box with the style 0x56000007 (control style and BS_GROUPBOX).
    virtual BOOL Create(LPCWSTR text, const RECT& rect, CWnd* parent, UINT id);
    using CButtonDef::Create;
    /// A box taken over from a dialog template gets the group-box style too.
    void PreSubclassWindow() override;

protected:
    LRESULT OnMsgEraseBkgnd(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};

/// A horizontal separator two device pixels (size 15 of the metrics) high, stretched across its parent
/// between the insets. Kind 0, 1 or 2 chooses its colour pair.
class CSplitLine : public CD2DBaseWnd {
public:
    CSplitLine(int kind, int leftInset, int rightInset);
    ~CSplitLine() override;

    /// Creates the line "SplitLine" (id -1) at `y` of the parent and places it.
    virtual BOOL Create(int y, CWnd* parent);
    using CBaseWnd::Create;
    /// Places the line at *pY (null: where it is) across the parent; the y below it, 0 without window.
    int Place(const int* pY);

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    int m_nKind;
    int m_nLeftInset;
    int m_nRightInset;
};

/// A vertical separator of a given length (0: the row height of the parent's metrics).
class CSplitVLine : public CD2DBaseWnd {
public:
    explicit CSplitVLine(int kind);
    ~CSplitVLine() override;

    /// Creates the line "SplitVLine" (id -1) at (x, y).
    virtual BOOL Create(CWnd* parent, int length, int x, int y);
    using CBaseWnd::Create;
    /// Moves the line to (x, y), two device pixels wide; the x right of it, 0 without window.
    int Place(int x, int y);
    int GetLength() const { return m_nLength; }

    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    int m_nLength = 0;
};

} // namespace PECTRL
