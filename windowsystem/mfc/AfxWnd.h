#pragma once
// Window classes: CCmdTarget (a message map), CWnd (a window object bound to a window of the
// layer, handling its messages through its message map, with default handling by the window's
// class) and the pre-translation chain that lets windows see their messages before dispatch.
//
// Binding: a CWnd created through Create/CreateEx is bound to its window before the window's
// first message (so OnCreate and even WM_NCCREATE reach it); SubclassWindow binds an existing
// window. Each window has at most one permanent CWnd; FromHandle gives a temporary one for other
// windows (freed by the thread's idle processing). A CWnd belongs to the thread of its window.

#include <memory>

#include "windowsystem/mfc/AfxMsgMap.h"

class CWinThread;
class CMenu;
class CDataExchange;

/// An object with a message map.
class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    /// Offers a WM_COMMAND (code: the control notification, 0 for menus and accelerators) to the
    /// message map; TRUE when an entry handled it.
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo);

    /// Looks the message map up: the first entry of `kind` that matches and handles the call.
    bool DispatchToMap(AfxEntryKind kind, AfxCall& call);

protected:
    static const AfxMessageMap* GetThisMessageMap();
    virtual const AfxMessageMap* GetMessageMap() const;
};

/// A window object.
class CWnd : public CCmdTarget {
public:
    CWnd();
    /// Destroys the window when this object is still bound to it.
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // ---- binding ----
    /// The permanent object of a window, else a temporary one (null for null or a dead window).
    static CWnd* FromHandle(HWND hwnd);
    /// The permanent object of a window, or null.
    static CWnd* FromHandlePermanent(HWND hwnd);
    /// Binds this object to a window without taking over its messages.
    BOOL Attach(HWND hwnd);
    HWND Detach();
    /// Binds this object to a window and takes over its messages; the window's previous procedure
    /// becomes the default handling.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // ---- creation and destruction ----
    virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, void* context = nullptr);
    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                          CWnd* parent, UINT id, void* param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, UINT_PTR idOrMenu, void* param = nullptr);
    virtual BOOL DestroyWindow();
    /// May change the creation parameters; FALSE stops the creation.
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    /// Called after the window is gone (WM_NCDESTROY) and the object unbound; windows that
    /// delete themselves do it here.
    virtual void PostNcDestroy();
    /// Called when the object is bound to a window by subclassing.
    virtual void PreSubclassWindow();

    // ---- message handling ----
    /// Handles a message: the message map, else the default handling.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    /// The default handling: the window's previous procedure (its class's).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    /// The default handling of the message being handled now.
    LRESULT Default();
    /// Offers a message to the message map; TRUE with *result when an entry handled it.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    /// WM_COMMAND: reflected to the control that sent it, then the message map.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    /// WM_NOTIFY: reflected to the control that sent it, then the message map.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    /// A notification of this window (a control) sent to its parent, offered back to it first;
    /// TRUE when the control handled it and the parent should not.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    /// Offers a control's notification to the control's object (reflection).
    static BOOL ReflectChildNotify(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    /// Sees a message before it is dispatched; TRUE when it was handled.
    virtual BOOL PreTranslateMessage(MSG* msg);
    /// Offers a message to PreTranslateMessage of its window and then of each parent (owner for
    /// top-level windows) up to `stop`; TRUE as soon as one handled it.
    static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);
    /// Runs a modal loop for this window (the owner disabled meanwhile); EndModalLoop ends it.
    virtual int RunModalLoop(DWORD flags = 0);
    virtual void EndModalLoop(int result);

    // ---- the window's state ----
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = 1,
                                  BOOL permanentOnly = 0) const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    int GetDlgCtrlID() const;
    int SetDlgCtrlID(int id);
    CWnd* GetParent() const;
    CWnd* SetParent(CWnd* parent);
    CWnd* GetOwner() const;
    /// The top-level window this window lies in (itself for a top-level window).
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int id) const;
    void GetDlgItem(int id, HWND* out) const;
    CWnd* GetWindow(UINT cmd) const;
    BOOL IsChild(const CWnd* other) const;
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    BOOL EnableWindow(BOOL enable = 1);
    BOOL ShowWindow(int cmd);
    void SetWindowText(LPCWSTR text);
    int GetWindowText(LPWSTR buffer, int maxCount) const;
    void GetWindowText(CString& text) const;
    CString GetWindowText() const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int id, LPCWSTR text);
    int GetDlgItemText(int id, CString& text) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = 1);
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = 1) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int first, int last, int checked);
    int GetCheckedRadioButton(int first, int last) const;

    // ---- geometry ----
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = 1);
    void MoveWindow(const RECT& rect, BOOL repaint = 1);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void GetWindowRect(RECT* rect) const;
    void GetClientRect(RECT* rect) const;
    void ClientToScreen(POINT* point) const;
    void ClientToScreen(RECT* rect) const;
    void ScreenToClient(POINT* point) const;
    void ScreenToClient(RECT* rect) const;
    /// Centres the window on `alternateOwner` (null: its owner, else the main window), inside the
    /// work area.
    void CenterWindow(CWnd* alternateOwner = nullptr);

    // ---- painting, timers, focus ----
    void Invalidate(BOOL erase = 1);
    void InvalidateRect(const RECT* rect, BOOL erase = 1);
    void ValidateRect(const RECT* rect);
    void UpdateWindow();
    void SetRedraw(BOOL redraw = 1);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* unused = nullptr);
    BOOL KillTimer(UINT_PTR id);
    CWnd* SetFocus();
    static CWnd* GetFocus();
    void SetFont(HFONT font, BOOL redraw = 1);
    HFONT GetFont() const;

    // ---- menus ----
    CMenu* GetMenu() const;
    BOOL SetMenu(CMenu* menu);
    void DrawMenuBar();

    // ---- dialog controls ----
    /// The next (or previous) tab-stop control after `control` in a dialog-like window.
    CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = 0) const;
    /// The next (or previous) control of the group of `control`.
    CWnd* GetNextDlgGroupItem(CWnd* control, BOOL previous = 0) const;
    /// Exchanges the values of the window's controls with its members: save TRUE reads the
    /// controls, FALSE writes them. FALSE when DoDataExchange failed validation.
    BOOL UpdateData(BOOL save = 1);

protected:
    /// The exchange of control values (DDX_ calls); empty here.
    virtual void DoDataExchange(CDataExchange* dx);

    // Default handling of common messages, for derived handlers to call.
    int OnCreate(CREATESTRUCT* cs);
    void OnDestroy();
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnTimer(UINT_PTR id);
    void OnClose();
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnEnable(BOOL enable);
    void OnGetMinMaxInfo(MINMAXINFO* mmi);

    WNDPROC m_pfnSuper = nullptr; ///< the window's procedure before it was taken over
    DECLARE_MESSAGE_MAP()

private:
    friend struct AfxWndAccess;
    bool m_temporary = false;
};

/// The window procedure of every bound window: hands the message to the window's object.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// The window of a possibly null object.
inline HWND AfxGetSafeHwnd(const CWnd* wnd) {
    return wnd ? wnd->m_hWnd : nullptr;
}
/// Frees the calling thread's temporary window and menu objects (the idle processing does).
void AfxFreeTemporaryObjects();

/// Pre-translation of the calling thread's current message: the thread object's PreTranslateMessage
/// when the thread has one (thread messages to its message map, then the window chain up to the
/// main window), else the window chain.
BOOL AfxPreTranslateMessage(MSG* msg);

/// Registers a window class of the class layer (default handling DefWindowProc) once and returns
/// its name: "AfxWnd:<style>:<cursor>:<brush>".
LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);

/// Values exchanged by UpdateData.
class CDataExchange {
public:
    CDataExchange(CWnd* window, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(window) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    /// Marks the exchange as failed (a value did not validate).
    void Fail() { m_failed = true; }
    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
};
/// The text of control `id`.
void DDX_Text(CDataExchange* dx, int id, CString& value);
/// An integer in control `id`; a text that is not one fails the exchange.
void DDX_Text(CDataExchange* dx, int id, int& value);
/// The check state of button `id`.
void DDX_Check(CDataExchange* dx, int id, int& value);
