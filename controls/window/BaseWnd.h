#pragma once
// The window base of every control, panel and custom window of the library: one registered window
// class, creation hooks that may refuse, a DPI context borrowed from the top-level window, a
// background colour and a font index inherited from the parent, a tooltip, hover tracking, focus
// routing and Tab navigation, dropped files, scaled track sizes, the disabled veil and GDI painting
// through one shared back buffer. With it the text mix-in that measures a window's text.
//
// Everything here runs on the UI thread.

#include <functional>
#include <list>

#include "controls/dpi/MonitorContext.h"
#include "controls/text/TextLayoutCache.h"
#include "controls/window/ConnectedCtrl.h"
#include "windowsystem/draw/Gdi.h"
#include "windowsystem/mfc/AfxControls.h"
#include "windowsystem/mfc/AfxWnd.h"

namespace PECTRL {

class CBaseDialog;

/// The library's tooltip: the standard tooltip under a class of its own.
class CToolTipCtrlEx : public CToolTipCtrl {
    DECLARE_MESSAGE_MAP()
};

/// The text mix-in: measures the owner's text in its font index with a layout cache of its own.
class CTextCtrlBase {
public:
    CTextCtrlBase(CWnd* owner, BOOL multiLine);
    CTextCtrlBase(const CTextCtrlBase&) = delete;
    CTextCtrlBase& operator=(const CTextCtrlBase&) = delete;

    /// The DrawText flag word of the text: DT_END_ELLIPSIS; DT_WORDBREAK when multi-line, else
    /// DT_SINGLELINE | DT_VCENTER; DT_NOPREFIX without the prefix flag.
    virtual UINT GetDrawTextFlags();
    /// May replace the window text before it is measured; the base leaves it.
    virtual void GetDisplayText(CString& text);
    /// Left and right (top and bottom) padding in device pixels; (0, 0) here.
    virtual std::pair<int, int> GetTextPaddingX(DPI_METRICS* m);
    virtual std::pair<int, int> GetTextPaddingY(DPI_METRICS* m);
    /// Single-line width: ceil(text width + paddings + the DPI unit). Text null: the window text.
    virtual int CalcWidth(DPI_METRICS* m, LPCWSTR text);
    /// Height wrapped to `width`: ceil(text height + paddings + the DPI unit).
    virtual int CalcHeight(DPI_METRICS* m, float width, LPCWSTR text);

    /// Stores the font index (0..8); a change repaints the owner. Returns the old index.
    int SetFontIndex(int index);
    int GetFontIndex() const { return m_nFontIndex; }
    /// Sets the prefix flag ("&" marks the access key); a change rebuilds a cached layout at once.
    void SetTextFlag(BOOL prefix);
    BOOL GetTextFlag() const { return m_bPrefix; }
    BOOL IsMultiLine() const { return m_bMultiLine; }
    /// Sizes the owner to its text between min and max (max below min counts as min), keeping the
    /// left (top for multi-line text) edge with `anchorStart`, else the right (bottom) edge. Returns
    /// the size given.
    int FitOwnerToText(DPI_METRICS* m, BOOL anchorStart, int min, int max);
    TextLayoutCache& LayoutCache() { return m_layoutCache; }
    CWnd* TextOwner() const { return m_pOwner; }

protected:
    ~CTextCtrlBase();
    CWnd* m_pOwner;
    BOOL m_bMultiLine;
    int m_nFontIndex = 3;
    BOOL m_bPrefix = 0;
    TextLayoutCache m_layoutCache;
};

/// Width of a text in the mix-in's font (text null: the owner's display text); 0 on failure.
float CTextCtrlBase_MeasureWidth(CTextCtrlBase* self, DPI_METRICS* m, LPCWSTR text);
/// Height of a text wrapped to `width`.
float CTextCtrlBase_MeasureHeight(CTextCtrlBase* self, DPI_METRICS* m, float width, LPCWSTR text);

/// The window base.
class CBaseWnd : public CWnd, public CTextCtrlBase {
public:
    CBaseWnd();
    ~CBaseWnd() override;

    // ---- creation ----
    virtual BOOL Create(DWORD style, const RECT& rect, LPCWSTR name, CWnd* parent, UINT id);
    /// A window of the library's class; a window without parent and without WS_CHILD gets the
    /// desktop as parent.
    virtual BOOL CreateEx(DWORD style, DWORD exStyle, const RECT& rect, LPCWSTR name, CWnd* parent, UINT id);
    /// The same in a window class of the given name, registered on first use with the library class's
    /// styles and cursor (a top-level window that other programs find by its class).
    BOOL CreateInClass(LPCWSTR className, DWORD style, DWORD exStyle, const RECT& rect, LPCWSTR name,
                       CWnd* parent, UINT id);
    using CWnd::Create;
    using CWnd::CreateEx;

    // ---- the hooks ----
    /// Hands the keyboard focus to the window that owns it: the parent's owner, FALSE at the top.
    virtual BOOL FocusOwner();
    /// Lays the children out again for the stored size.
    virtual void RelayoutStoredSize(BOOL relayout);
    /// Places the child windows for a client size.
    virtual void LayoutChildren(int cx, int cy, DPI_METRICS* m);
    /// Brings the state up to date after the first layout.
    virtual void Refresh();
    /// Called during WM_CREATE; FALSE refuses the creation. Subclasses call the base first.
    virtual BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme);
    /// Called during WM_CREATE after a successful OnInitWindow.
    virtual void OnInitLayout(DPI_METRICS* m, const THEME_COLORS* theme);
    /// Called during WM_DESTROY of a created window.
    virtual void OnDestroyWindow();
    /// The first mouse move after the pointer entered.
    virtual void OnMouseEnter(UINT flags, POINT point);
    /// The window's monitor or DPI context changed.
    virtual void OnDpiContextChanged(const XColorSpace* colorSpace, DPI_CONTEXT* context);
    /// Draws the window into the back buffer: the base selects the window's font and fills the
    /// background. Coordinates are client pixels.
    virtual void OnGdiPaint(draw::GdiDc* dc, int cx, int cy, DPI_METRICS* m, const THEME_COLORS* theme);
    /// Files were dropped on a drop-target window.
    virtual void OnDropFiles(std::list<CString>& paths);
    /// Fills the tooltip text before a tip of `toolId` shows.
    virtual void UpdateToolTipText(UINT_PTR toolId);

    BOOL PreTranslateMessage(MSG* msg) override;

    // ---- state ----
    BOOL IsValidWindow() const;
    /// Repaints: deferred posts one coalesced repaint; else invalidates (and updates at once).
    BOOL Redraw(BOOL updateNow = 0, const RECT* rect = nullptr, BOOL deferred = 0);
    uint64_t SetBkColorIndex(uint64_t index);
    uint64_t GetBkColorIndex() const { return m_nBkColorIndex; }
    /// The GDI font of the font index at the window's DPI.
    draw::GdiFont* GetFont() const;
    /// The background colour in the palette of the window's monitor, as COLORREF.
    COLORREF GetBkColorRef() const;
    /// Whether the window's top-level window is handling a DPI change.
    BOOL IsDpiChanging();
    /// Sets the opacity in percent (0 hides, 100 and more opaque); returns the earlier opacity.
    UINT SetWindowOpacity(UINT percent);
    /// The context the window uses (borrowed or its own).
    DPI_CONTEXT* GetDpiContext() { return m_pDpiContext ? m_pDpiContext : &m_ownDpiContext; }
    DPI_CONTEXT* GetOwnDpiContext() { return &m_ownDpiContext; }
    CToolTipCtrlEx& ToolTip() { return m_toolTip; }
    BOOL IsCreated() const { return m_bCreated; }
    BOOL IsHover() const { return m_bHover; }
    SIZE GetStoredSize() const { return m_storedSize; }

    BOOL m_bDisabledVeil = 0;
    BOOL m_bTakesFocus = 0;
    BOOL m_bImeOff = 1;
    BOOL m_bDropTarget = 0;
    /// Track sizes in 96-DPI pixels (0x7FFFFFFF: no maximum).
    POINT m_minTrackSize{1, 1};
    POINT m_maxTrackSize{0x7FFFFFFF, 0x7FFFFFFF};
    /// What the tooltip shows when it asks for its text.
    CString m_toolTipText;

protected:
    LRESULT OnMsgNcCreate(WPARAM, LPARAM);
    LRESULT OnMsgCreate(WPARAM, LPARAM);
    LRESULT OnMsgDestroy(WPARAM, LPARAM);
    LRESULT OnMsgPaint(WPARAM, LPARAM);
    LRESULT OnMsgEraseBkgnd(WPARAM, LPARAM);
    LRESULT OnMsgSetText(WPARAM, LPARAM);
    LRESULT OnMsgEnable(WPARAM, LPARAM);
    LRESULT OnMsgFocus(WPARAM, LPARAM);
    LRESULT OnMsgMouseMove(WPARAM, LPARAM);
    LRESULT OnMsgMouseLeave(WPARAM, LPARAM);
    LRESULT OnMsgLButtonDown(WPARAM, LPARAM);
    LRESULT OnMsgGetMinMaxInfo(WPARAM, LPARAM);
    LRESULT OnMsgSize(WPARAM, LPARAM);
    LRESULT OnMsgWindowPosChanged(WPARAM, LPARAM);
    LRESULT OnMsgDpiChanged(WPARAM, LPARAM);
    LRESULT OnMsgDropFiles(WPARAM, LPARAM);
    LRESULT OnMsgNotify(WPARAM, LPARAM);
    LRESULT OnMsgHelp(WPARAM, LPARAM);
    LRESULT OnMsgRedraw(WPARAM, LPARAM);
    LRESULT OnMsgQueryDpiChanging(WPARAM, LPARAM);
    LRESULT OnMsgDpiContextChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    CToolTipCtrlEx m_toolTip;
    BOOL m_bCreated = 0;
    uint64_t m_nBkColorIndex = 0xFFFF;
    BOOL m_bHover = 0;
    CWnd* m_pTopLevel = nullptr;
    DPI_CONTEXT m_ownDpiContext;
    DPI_CONTEXT* m_pDpiContext = nullptr;
    BOOL m_bDpiChanging = 0;
    SIZE m_storedSize{0, 0};
    POINT m_lastMousePoint{0x7FFFFFFF, 0x7FFFFFFF};
};

/// The style of every library control's window (0x56000000).
constexpr DWORD kControlStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
/// The library controls' creation: a child window base named `name` with the control style.
inline BOOL CreateControlWindow(CBaseWnd& control, LPCWSTR name, const RECT& rect, CWnd* parent, UINT id) {
    return control.CBaseWnd::Create(kControlStyle, rect, name, parent, id);
}

/// The DPI context a window uses: the first window base or base dialog up its parent chain, else
/// the main window's. Throws std::invalid_argument when there is none at all.
DPI_CONTEXT* GetWndDpiContext(CWnd* window);
/// Invalidates every descendant (children first) and then the window, without erasing.
BOOL InvalidateTree(CWnd* window);
/// Posts a message to every descendant (children first) and then to the window.
BOOL PostMessageToTree(CWnd* window, UINT message, WPARAM wParam, LPARAM lParam);
/// Gives the tooltip of every window base of the tree the metrics' tooltip font (index 5).
void ApplyToolTipFont(CWnd* window, DPI_METRICS* m);
/// The DPI fonts for a dialog and its controls: font 6 for group boxes, else font 5; combo boxes
/// among the children also get the item height (size 16).
void ApplyDpiFonts(CWnd* window, BOOL isChild);
/// The WM_DPICHANGED handling of a top-level window or dialog owning `context`: FALSE when the DPI is
/// the one in effect (nothing changes); else the context takes the new DPI and metrics, the tooltips
/// their font, the window the suggested rectangle, and when that rectangle was already in place
/// `layoutInPlace` runs with the new metrics. `changing` is set meanwhile.
BOOL ApplyDpiChange(CWnd* window, DPI_CONTEXT* context, BOOL* changing, WPARAM wParam, LPARAM lParam,
                    const std::function<void(DPI_METRICS*)>& layoutInPlace);
/// Walks up the parents while the window is a child window.
CWnd* GetTopLevelWindow(CWnd* window);
/// The HFONT form of a font of the metrics (what WM_SETFONT carries).
HFONT ToHFont(draw::GdiFont* font);

/// TRUE when the window or a window above it in its chain of child windows is disabled (the top-level
/// window is not looked at): what the disabled look of the controls follows.
BOOL IsWindowChainDisabled(CWnd* window);
/// The disabled veil: when the window or an enclosing child window is disabled, the rectangle is
/// covered at half opacity in the parent's background colour (or the fallback colour).
void DrawDisabledVeil(CWnd* window, draw::DeviceContext* dc, const draw::RectF& rect,
                      const draw::ColorF& fallback);
void DrawDisabledVeilRect(CWnd* window, draw::DeviceContext* dc, int cx, int cy,
                          const draw::ColorF& fallback);
/// The same on a GDI context, the fallback as COLORREF.
void DrawDisabledVeilGdi(CWnd* window, draw::GdiDc* dc, int cx, int cy, COLORREF fallback);
void FillWithParentBackground(CWnd* window, draw::GdiDc* dc, const RECT& rect, COLORREF fallback);

} // namespace PECTRL
