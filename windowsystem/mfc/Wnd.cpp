// CCmdTarget and CWnd: message maps, binding objects to windows, default handling, reflection
// and the pre-translation chain.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <unordered_map>

#include "windowsystem/mfc/AfxDialog.h"
#include "windowsystem/mfc/AfxMenu.h"
#include "windowsystem/mfc/AfxThread.h"
#include "windowsystem/mfc/controls_pvt.h"
#include "windowsystem/mfc/menu_pvt.h"

namespace {

/// Permanent window objects by window.
struct HandleMap {
    // Guards the map, which is shared by the threads; the two containers below are per thread and
    // need no lock.
    std::mutex lock;
    std::unordered_map<HWND, CWnd*> map;
};
// Allocated once and not freed, so a CWnd with static lifetime can still look itself up when it is
// destroyed at exit.
HandleMap& handles() {
    static HandleMap* m = new HandleMap;
    return *m;
}

thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>> t_temporaries;
// The messages AfxWndProc is handling on this thread, innermost last, since a handler may send
// further messages. Default reads the last one.
thread_local std::vector<afx_detail::CurrentMessage> t_current;

bool isCtlColor(UINT m) {
    return m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC;
}

} // namespace

/// What the binding code needs of CWnd's private part.
struct AfxWndAccess {
    static void markTemporary(CWnd* w) { w->m_temporary = true; }
    static bool isTemporary(const CWnd* w) { return w->m_temporary; }
    static void setSuper(CWnd* w, WNDPROC p) { w->m_pfnSuper = p; }
};

namespace afx_detail {

CWnd* wndFromHandle(HWND h) {
    return CWnd::FromHandle(h);
}

// Points into the vector, so it holds only until the next message is pushed or popped; Default
// copies the entry for that reason.
const CurrentMessage* currentMessage() {
    return t_current.empty() ? nullptr : &t_current.back();
}

bool keyDown(int virtualKey) {
    // The high bit means held down; the low bit is the toggle state and is ignored.
    return (GetKeyState(virtualKey) & 0x8000) != 0;
}

RECT workAreaOf(HWND hwnd) {
    MONITORINFO info;
    if (GetMonitorInfo(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info))
        return info.rcWork;
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Lower-cases A to Z, since window class names do not depend on case: "Button" gives "button". A
// failed GetClassName gives an empty string.
std::u16string classNameOf(HWND hwnd) {
    char16_t name[128] = {};
    const int n = GetClassName(hwnd, name, 128);
    std::u16string s(name, static_cast<size_t>(std::max(n, 0)));
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

} // namespace afx_detail

using afx_detail::CurrentMessage;

// ---- CCmdTarget ----

const AfxMessageMap* CCmdTarget::GetThisMessageMap() {
    // The root of the chain: its null base ends the walk in DispatchToMap.
    static const AfxMessageMap map(nullptr, {});
    return &map;
}

const AfxMessageMap* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

// Walks from the object's own class towards the root, so an entry of a derived class is tried
// before one of its base. A handler that returns false has declined, and the search goes on with
// the next matching entry.
bool CCmdTarget::DispatchToMap(AfxEntryKind kind, AfxCall& call) {
    for (const AfxMessageMap* map = GetMessageMap(); map; map = map->base()) {
        for (const AfxMapEntry& e : map->entries()) {
            if (e.kind != kind)
                continue;
            bool match = false;
            switch (kind) {
            case AfxEntryKind::message:
            case AfxEntryKind::threadMessage:
                match = e.message == call.message;
                break;
            case AfxEntryKind::command:
            case AfxEntryKind::notify:
                // The id range includes both ends: an entry for 100 to 110 takes 105 and 110 but
                // not 111.
                match = e.code == call.code && call.id >= e.idFirst && call.id <= e.idLast;
                break;
            case AfxEntryKind::reflectCommand:
            case AfxEntryKind::reflectNotify:
                // The id is not compared, because the map belongs to the control that sent the
                // notification.
                match = e.code == call.code;
                break;
            }
            if (match && e.call(this, call))
                return true;
        }
    }
    return false;
}

// Searches this object's maps alone. The result tells the caller whether some handler took the
// command.
BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void*, void*) {
    AfxCall call;
    call.message = WM_COMMAND;
    call.id = id;
    call.code = static_cast<UINT>(code);
    return DispatchToMap(AfxEntryKind::command, call) ? 1 : 0;
}

// ---- CWnd: binding ----

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // A temporary object does not own its window, so the window outlives it.
    if (m_temporary || !m_hWnd)
        return;
    if (FromHandlePermanent(m_hWnd) == this) {
        // Still bound: the window goes with its object (its messages must not reach a dead one).
        DWORD process = 0;
        // A window can be destroyed only by the thread that created it. Its WM_NCDESTROY normally
        // comes back through AfxWndProc, which detaches this object, hence the second test of the
        // binding below.
        if (IsWindow(m_hWnd) && GetWindowThreadProcessId(m_hWnd, &process) == GetCurrentThreadId())
            ::DestroyWindow(m_hWnd);
        if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
            // The window survived, for instance because it belongs to another thread: its former
            // procedure goes back in before the binding is removed.
            if (m_pfnSuper && IsWindow(m_hWnd))
                SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
            Detach();
        }
    }
}

// Finds only objects bound by Attach; it makes no temporary one, so null means that no object
// handles this window's messages.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    std::lock_guard<std::mutex> g(handles().lock);
    auto it = handles().map.find(hwnd);
    return it == handles().map.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    if (CWnd* w = FromHandlePermanent(hwnd))
        return w;
    if (!IsWindow(hwnd))
        return nullptr;
    // The slot is kept, so repeated calls on one thread return the same object until it is freed.
    auto& slot = t_temporaries[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        // Set directly and not through Attach: the object must not enter the permanent map, where
        // it would start to receive messages.
        slot->m_hWnd = hwnd;
        AfxWndAccess::markTemporary(slot.get());
    }
    return slot.get();
}

// Pointers that FromHandle returned for temporary objects on this thread end here, so callers must
// not store them. The windows themselves stay.
void AfxFreeTemporaryObjects() {
    t_temporaries.clear();
    afx_detail::freeTemporaryMenus();
}

BOOL CWnd::Attach(HWND hwnd) {
    if (!hwnd || m_hWnd || !IsWindow(hwnd))
        return 0;
    std::lock_guard<std::mutex> g(handles().lock);
    // emplace leaves an existing entry as it is: a window already bound to another object is
    // refused, not taken over.
    if (!handles().map.emplace(hwnd, this).second)
        return 0;
    m_hWnd = hwnd;
    // The permanent object replaces this thread's temporary one, whose pointer must not be used
    // any more.
    t_temporaries.erase(hwnd);
    return 1;
}

// Breaks the binding but leaves the window and its procedure alone; UnsubclassWindow also restores
// the procedure. The entry is erased only if it names this object, so a temporary one cannot
// unbind the permanent one.
HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) {
        std::lock_guard<std::mutex> g(handles().lock);
        auto it = handles().map.find(h);
        if (it != handles().map.end() && it->second == this)
            handles().map.erase(it);
    }
    m_hWnd = nullptr;
    return h;
}

// Binds first, so that PreSubclassWindow can use m_hWnd while the window still has its old
// procedure, and then puts AfxWndProc in. The old procedure becomes the default handling for
// messages the maps do not take.
BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (!Attach(hwnd))
        return 0;
    PreSubclassWindow();
    WNDPROC old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // The exchange failed, so the binding is undone and the object can be attached again.
    if (!old) {
        Detach();
        return 0;
    }
    // AfxWndProc must not become its own fallback: DefWindowProc would call it for the same
    // message without end.
    if (old != &AfxWndProc)
        m_pfnSuper = old;
    return 1;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (!parent)
        return 0;
    HWND child = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return child ? SubclassWindow(child) : 0;
}

HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd)
        return nullptr;
    // The procedure is restored while m_hWnd is still known; Detach clears it.
    if (m_pfnSuper)
        SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

// ---- creation ----

LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    static std::mutex lock;
    static std::set<std::u16string>* names = new std::set<std::u16string>;
    std::lock_guard<std::mutex> g(lock);
    CString name;
    // The name is built from the four arguments, so equal arguments share one window class,
    // registered on the first call.
    name.Format(u"AfxWnd:%x:%p:%p:%p", classStyle, static_cast<void*>(cursor), static_cast<void*>(background),
                static_cast<void*>(icon));
    auto [it, added] = names->insert(name.str());
    if (added) {
        WNDCLASS wc;
        wc.style = classStyle;
        wc.lpfnWndProc = &DefWindowProc;
        wc.hCursor = cursor;
        wc.hbrBackground = background;
        wc.lpszClassName = it->c_str();
        RegisterClass(&wc);
    }
    // Stays valid for the life of the process: the set is not freed, and growing it does not move
    // its strings.
    return it->c_str();
}

// An override may change the fields, and CreateEx creates the window from what it finds there
// afterwards. Returning 0 cancels the creation.
BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS);
    return 1;
}

// The last call made on an object, when its window is gone or when PreCreateWindow refused; an
// override may delete the object here, as the callers do not touch it afterwards.
void CWnd::PostNcDestroy() {}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* param) {
    // Turns the corners into a position and a size: (10, 20, 110, 70) becomes 100 by 50 at (10,
    // 20).
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, id, param);
}

// Gathers the arguments for PreCreateWindow, then creates the window with a hook that binds it to
// this object. The object must have no window yet.
BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, UINT_PTR idOrMenu, void* param) {
    if (m_hWnd)
        return 0;
    CREATESTRUCT cs;
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = static_cast<LONG>(style);
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    // The desktop is no parent of the layer's top-level windows.
    cs.hwndParent = parent == GetDesktopWindow() && !(style & WS_CHILD) ? nullptr : parent;
    cs.hMenu = idOrMenu;
    cs.lpCreateParams = param;
    if (!PreCreateWindow(cs)) {
        // An object that deletes itself in PostNcDestroy is released on this path too, so after a
        // refusal the caller must not count on it.
        PostNcDestroy();
        return 0;
    }
    // Bound before the first message, so that WM_NCCREATE and WM_CREATE reach this object.
    SetNextWindowCreationHook([this](HWND h) {
        if (!Attach(h))
            return;
        WNDPROC old = reinterpret_cast<WNDPROC>(
            SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
        // With no other procedure to fall back on, the system default is used; keeping AfxWndProc
        // here would make DefWindowProc call itself.
        AfxWndAccess::setSuper(this, old && old != &AfxWndProc ? old : &::DefWindowProc);
    });
    HWND h = ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x,
                              cs.y, cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.lpCreateParams);
    // If creation failed before the hook ran, it would otherwise bind the next window made to this
    // object. From here only the local h is read, because a failed creation may already have ended
    // the object through PostNcDestroy.
    SetNextWindowCreationHook({});
    return h ? 1 : 0;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd)
        return 0;
    return ::DestroyWindow(m_hWnd);
}

// ---- message handling ----

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Looked up afresh for each message, so a window whose object was detached falls back to the
    // system's handling.
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd)
        return DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_SIZE)
        afx_detail::fitMenuBar(hwnd); // the menu bar strip first: the window lays out below it
    t_current.push_back(CurrentMessage{hwnd, message, wParam, lParam});
    // The destructor pops the entry on each way out, also when a handler throws; a leftover entry
    // would give Default the wrong message.
    struct Pop {
        ~Pop() { t_current.pop_back(); }
    } pop;
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    if (message == WM_DPICHANGED)
        afx_detail::fitMenuBar(hwnd); // the strip's height follows the UI font of the new DPI
    // The handler may have detached or deleted the object, so the map is asked again and the old
    // pointer is merely compared, not followed.
    if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) == wnd) {
        // The window is gone: its thread's loop ends with its main window, and the object is
        // unbound before it may delete itself.
        if (CWinThread* thread = AfxGetThread(); thread && thread->m_pMainWnd == wnd) {
            PostQuitMessage(0);
            thread->m_pMainWnd = nullptr;
        }
        if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == wnd)
            app->m_pMainWnd = nullptr;
        // Clears m_hWnd, so if PostNcDestroy deletes the object, its destructor returns at once
        // instead of destroying the window again.
        wnd->Detach();
        wnd->PostNcDestroy();
    }
    return result;
}

// The message maps come first; what they leave goes to the procedure the window had before, or to
// the system.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A handler may have detached the object while its message was still being handled.
    if (!m_hWnd)
        return 0;
    if (m_pfnSuper)
        return m_pfnSuper(m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// Hands on the message now being handled with its original parameters. If the innermost message is
// for another window, as when a handler is called directly, it does nothing and returns 0.
LRESULT CWnd::Default() {
    const CurrentMessage* m = afx_detail::currentMessage();
    if (!m || m->hwnd != m_hWnd)
        return 0;
    const CurrentMessage copy = *m;
    return DefWindowProc(copy.message, copy.wParam, copy.lParam);
}

// Returns 0 when nothing took the message, and WindowProc then calls the default handling.
// WM_COMMAND and WM_NOTIFY go by id and code and do not reach the plain message entries below.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return 0;
        *result = 1;
        return 1;
    }
    if (message == WM_NOTIFY) {
        LRESULT r = 0;
        if (!OnNotify(wParam, lParam, &r))
            return 0;
        *result = r;
        return 1;
    }
    // Colour and scroll notifications of a control go to the control first.
    if ((isCtlColor(message) || message == WM_HSCROLL || message == WM_VSCROLL) && lParam) {
        // Reached just when lParam names a control: a window's own scroll bars send 0 there and go
        // straight to the window's maps.
        LRESULT r = 0;
        if (ReflectChildNotify(reinterpret_cast<HWND>(lParam), message, wParam, lParam, &r)) {
            *result = r;
            return 1;
        }
    }
    AfxCall call;
    call.message = message;
    call.wParam = wParam;
    call.lParam = lParam;
    if (!DispatchToMap(AfxEntryKind::message, call))
        return 0;
    *result = call.result;
    return 1;
}

// The low word is the id and the high word the code. An accelerator for command 100 arrives as
// 0x00010064 and is dispatched with code 0, so one entry serves both the menu item and its key.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    int code = HIWORD(wParam);
    if (!control) {
        code = 0; // menus (0) and accelerators (1) are both plain commands
    } else {
        // The control may handle its own notification; if it does, the parent's entries are not
        // tried.
        if (ReflectChildNotify(control, WM_COMMAND, wParam, lParam, nullptr))
            return 1;
        if (id == 0)
            return 0;
    }
    return OnCmdMsg(id, code, nullptr, nullptr);
}

// The sending control comes first, then this window's entries for the sender's id and code.
BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    NMHDR* nm = reinterpret_cast<NMHDR*>(lParam);
    if (!nm)
        return 0;
    if (nm->hwndFrom && ReflectChildNotify(nm->hwndFrom, WM_NOTIFY, wParam, lParam, result))
        return 1;
    AfxCall call;
    call.message = WM_NOTIFY;
    call.wParam = wParam;
    call.lParam = lParam;
    call.id = static_cast<UINT>(nm->idFrom);
    call.code = nm->code;
    call.nmhdr = nm;
    if (!DispatchToMap(AfxEntryKind::notify, call))
        return 0;
    if (result)
        *result = call.result;
    return 1;
}

// Only a control with a permanent object can have handlers; for others the parent goes on with the
// message.
BOOL CWnd::ReflectChildNotify(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    CWnd* c = FromHandlePermanent(child);
    return c ? c->OnChildNotify(message, wParam, lParam, result) : 0;
}

// Runs on the control, for a message its parent received. WM_REFLECT_BASE is added so that these
// handlers stay apart from those for the same message coming from the control's own children.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    AfxCall call;
    call.wParam = wParam;
    call.lParam = lParam;
    if (message == WM_COMMAND) {
        call.message = WM_REFLECT_BASE + WM_COMMAND;
        call.code = HIWORD(wParam);
        call.id = LOWORD(wParam);
        return DispatchToMap(AfxEntryKind::reflectCommand, call) ? 1 : 0;
    }
    if (message == WM_NOTIFY) {
        NMHDR* nm = reinterpret_cast<NMHDR*>(lParam);
        if (!nm)
            return 0;
        call.message = WM_REFLECT_BASE + WM_NOTIFY;
        call.code = nm->code;
        call.id = static_cast<UINT>(nm->idFrom);
        call.nmhdr = nm;
        if (!DispatchToMap(AfxEntryKind::reflectNotify, call))
            return 0;
        if (result)
            *result = call.result;
        return 1;
    }
    call.message = WM_REFLECT_BASE + message;
    // For colour and scroll messages a result of 0 counts as not handled: the parent still gets
    // its turn, even though the control's handler has run.
    if (!DispatchToMap(AfxEntryKind::message, call) || call.result == 0)
        return 0;
    if (result)
        *result = call.result;
    return 1;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return 0;
}

// Offers the message to the window it is for and then to its parents, up to and including stop.
// Windows without a permanent object are passed over. A null stop, or one that is not on the way,
// lets the walk run to the top.
BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
    if (!msg)
        return 0;
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
        if (CWnd* w = FromHandlePermanent(h))
            if (w->PreTranslateMessage(msg))
                return 1;
        if (h == stop)
            break;
    }
    return 0;
}

BOOL AfxPreTranslateMessage(MSG* msg) {
    if (msg &&
        ((msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST) || msg->message == WM_MOUSELEAVE)) {
        afx_detail::endTooltipsOnPress(*msg);
        afx_detail::relayToSubclassingTooltips(*msg);
    }
    BOOL taken = 0;
    // Without a thread object the walk is made here, up to the main window.
    if (CWinThread* thread = AfxGetThread())
        taken = thread->PreTranslateMessage(msg);
    else
        taken = CWnd::WalkPreTranslateTree(AfxGetSafeHwnd(AfxGetMainWnd()), msg);
    // Keys no accelerator took may select the menu bar of the window they are for; the bar sees the taken
    // ones too, so that Alt released after Alt+S (an accelerator) does not select it.
    const bool bar = msg && afx_detail::menuBarPreTranslate(*msg, taken != 0);
    // A nonzero result tells the message loop that the message has been dealt with.
    return taken || bar ? 1 : 0;
}

int CWnd::RunModalLoop(DWORD) {
    // Messages of a modal loop get the same pre-translation, so accelerators, tooltips and the
    // menu bar work there too.
    return static_cast<int>(::RunModalLoop(m_hWnd, [](MSG& m) { return AfxPreTranslateMessage(&m) != 0; }));
}

void CWnd::EndModalLoop(int result) {
    ::EndModalLoop(m_hWnd, result);
}

void CWnd::DoDataExchange(CDataExchange*) {}

// Nonzero save copies from the controls to the variables, zero the other way. DoDataExchange is
// the same for both, as the DDX_ functions look at the direction; 0 is returned if one of them
// failed.
BOOL CWnd::UpdateData(BOOL save) {
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return dx.failed() ? 0 : 1;
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    if (dx->m_bSaveAndValidate)
        dx->m_pDlgWnd->GetDlgItemText(id, value);
    else
        dx->m_pDlgWnd->SetDlgItemText(id, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    if (!dx->m_bSaveAndValidate) {
        dx->m_pDlgWnd->SetDlgItemInt(id, static_cast<UINT>(value), 1);
        return;
    }
    BOOL ok = 0;
    const UINT v = dx->m_pDlgWnd->GetDlgItemInt(id, &ok, 1);
    // Text that is no number marks the exchange as failed and leaves the variable as it was.
    if (!ok)
        dx->Fail();
    else
        value = static_cast<int>(v);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(dx->m_pDlgWnd->IsDlgButtonChecked(id));
    else
        dx->m_pDlgWnd->CheckDlgButton(id, static_cast<UINT>(value));
}

// ---- default handling of common messages ----

int CWnd::OnCreate(CREATESTRUCT*) {
    // The handlers in this group ignore their arguments: Default passes on the message as it
    // arrived, so an override that calls its base with changed values does not change what the
    // window sees.
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnEnable(BOOL) {
    Default();
}
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) {
    Default();
}

// ---- the window's state ----

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep,
                                    BOOL permanentOnly) const {
    // Goes depth first: a child gets the message before its own children do. A child skipped for
    // having no permanent object is still searched when deep is set.
    for (HWND child : GetChildWindows(m_hWnd)) {
        if (!permanentOnly || FromHandlePermanent(child))
            ::SendMessage(child, message, wParam, lParam);
        if (deep) {
            // A short-lived object lends the child this method. It is marked temporary and its
            // handle is cleared, so its destructor leaves the window alone.
            CWnd temp;
            temp.m_hWnd = child;
            AfxWndAccess::markTemporary(&temp);
            temp.SendMessageToDescendants(message, wParam, lParam, deep, permanentOnly);
            temp.m_hWnd = nullptr;
        }
    }
}

DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(GetWindowLongPtr(m_hWnd, GWL_STYLE));
}
DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(GetWindowLongPtr(m_hWnd, GWL_EXSTYLE));
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    const DWORD old = GetStyle();
    // Bits are removed before others are added, so a bit named in both ends up set: 5 with 4
    // removed and 2 added gives 3.
    const DWORD next = (old & ~remove) | add;
    if (next == old)
        return 0;
    SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(next));
    // The style alone does not redraw the frame; a caller passes SWP_FRAMECHANGED for that. The
    // added flags keep size, place, order and activation.
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 1;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    const DWORD old = GetExStyle();
    const DWORD next = (old & ~remove) | add;
    if (next == old)
        return 0;
    SetWindowLongPtr(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(next));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 1;
}

int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}
int CWnd::SetDlgCtrlID(int id) {
    return static_cast<int>(SetWindowLongPtr(m_hWnd, GWLP_ID, id));
}
CWnd* CWnd::GetParent() const {
    // May be a temporary object, like the other results of FromHandle below, and must not be
    // stored.
    return FromHandle(::GetParent(m_hWnd));
}
CWnd* CWnd::SetParent(CWnd* parent) {
    return FromHandle(::SetParent(m_hWnd, AfxGetSafeHwnd(parent)));
}
CWnd* CWnd::GetOwner() const {
    return FromHandle(::GetWindow(m_hWnd, GW_OWNER));
}
CWnd* CWnd::GetTopLevelParent() const {
    HWND h = m_hWnd;
    // Stops at the first window that is no child, so a dialog is its own top level and its owner
    // is not reached.
    while (h && (GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD))
        h = ::GetParent(h);
    return FromHandle(h);
}
CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}
void CWnd::GetDlgItem(int id, HWND* out) const {
    if (out)
        *out = ::GetDlgItem(m_hWnd, id);
}
CWnd* CWnd::GetWindow(UINT cmd) const {
    return FromHandle(::GetWindow(m_hWnd, cmd));
}
BOOL CWnd::IsChild(const CWnd* other) const {
    return other ? ::IsChild(m_hWnd, other->m_hWnd) : 0;
}
BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}
BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}
BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}
BOOL CWnd::IsZoomed() const {
    return ::IsZoomed(m_hWnd);
}
BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::ShowWindow(int cmd) {
    return ::ShowWindow(m_hWnd, cmd);
}
void CWnd::SetWindowText(LPCWSTR text) {
    ::SetWindowText(m_hWnd, text ? text : u"");
}
int CWnd::GetWindowText(LPWSTR buffer, int maxCount) const {
    return ::GetWindowText(m_hWnd, buffer, maxCount);
}
void CWnd::GetWindowText(CString& text) const {
    text = CString(GetWindowTextString(m_hWnd));
}
CString CWnd::GetWindowText() const {
    return CString(GetWindowTextString(m_hWnd));
}
int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLength(m_hWnd);
}
void CWnd::SetDlgItemText(int id, LPCWSTR text) {
    ::SetWindowText(::GetDlgItem(m_hWnd, id), text ? text : u"");
}
int CWnd::GetDlgItemText(int id, CString& text) const {
    text = CString(GetWindowTextString(::GetDlgItem(m_hWnd, id)));
    return text.GetLength();
}
void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) {
    CString s;
    if (isSigned)
        s.Format(u"%d", static_cast<int>(value));
    else
        s.Format(u"%u", value);
    SetDlgItemText(id, s);
}
// The whole trimmed text must be one decimal number in range, else the result is 0 and translated
// is 0. Signed, "-5" comes back as the unsigned pattern 0xFFFFFFFB, which the caller casts back;
// unsigned it is refused, whereas "3000000000" passes only unsigned.
UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
    CString text;
    GetDlgItemText(id, text);
    const std::string s = text.Trim().utf8();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an older error would spoil the test
    // below.
    errno = 0;
    const long long v = s.empty() ? 0 : std::strtoll(s.c_str(), &end, 10);
    // end must have reached the terminator: "12a" stops at the letter and is refused.
    const bool ok = !s.empty() && end && *end == 0 && errno == 0 && (isSigned || v >= 0) &&
                    v >= (isSigned ? INT32_MIN : 0) && v <= (isSigned ? INT32_MAX : UINT32_MAX);
    if (translated)
        *translated = ok ? 1 : 0;
    return ok ? static_cast<UINT>(v) : 0;
}
void CWnd::CheckDlgButton(int id, UINT check) {
    ::SendMessage(::GetDlgItem(m_hWnd, id), BM_SETCHECK, check, 0);
}
UINT CWnd::IsDlgButtonChecked(int id) const {
    return static_cast<UINT>(::SendMessage(::GetDlgItem(m_hWnd, id), BM_GETCHECK, 0, 0));
}
// Writes the whole run of ids, so the group ends with one button checked, or with none if checked
// lies outside it.
void CWnd::CheckRadioButton(int first, int last, int checked) {
    for (int id = first; id <= last; ++id)
        CheckDlgButton(id, id == checked ? BST_CHECKED : BST_UNCHECKED);
}
int CWnd::GetCheckedRadioButton(int first, int last) const {
    for (int id = first; id <= last; ++id)
        if (IsDlgButtonChecked(id) == BST_CHECKED)
            return id;
    // No button of the group is checked.
    return 0;
}

// ---- geometry ----

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(const RECT& r, BOOL repaint) {
    MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
}
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // A null insertAfter is the same value as HWND_TOP: the window goes to the top unless the
    // flags hold SWP_NOZORDER.
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}
void CWnd::GetWindowRect(RECT* rect) const {
    ::GetWindowRect(m_hWnd, rect);
}
void CWnd::GetClientRect(RECT* rect) const {
    ::GetClientRect(m_hWnd, rect);
}
void CWnd::ClientToScreen(POINT* p) const {
    ::ClientToScreen(m_hWnd, p);
}
void CWnd::ClientToScreen(RECT* r) const {
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(r), 2);
}
void CWnd::ScreenToClient(POINT* p) const {
    ::ScreenToClient(m_hWnd, p);
}
void CWnd::ScreenToClient(RECT* r) const {
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(r), 2);
}

// Works with two rectangles: over is what the window is centred on, area is what it must stay
// inside. For a child both are the parent's client area, in the parent's coordinates.
void CWnd::CenterWindow(CWnd* alternateOwner) {
    const bool child = (GetStyle() & WS_CHILD) != 0;
    CRect mine;
    GetWindowRect(&mine);
    CRect area, over;
    if (child) {
        HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(parent, &area);
        over = area;
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&mine), 2);
    } else {
        HWND owner = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
        // With no owner the main window serves as one, unless it is the window being centred.
        if (!owner && AfxGetMainWnd() && AfxGetMainWnd()->m_hWnd != m_hWnd)
            owner = AfxGetMainWnd()->m_hWnd;
        // Over a shown owner and inside its monitor's work area, else in the middle of the window's
        // own monitor.
        if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
            ::GetWindowRect(owner, &over);
            area = afx_detail::workAreaOf(owner);
        } else {
            area = afx_detail::workAreaOf(m_hWnd);
            over = area;
        }
    }
    // Over an owner from 100 to 900, a window 300 wide starts at 500 - 150 = 350.
    int x = (over.left + over.right) / 2 - mine.Width() / 2;
    int y = (over.top + over.bottom) / 2 - mine.Height() / 2;
    // The left edge is applied last, so it wins when the window is wider than the area: width 1000
    // in 0 to 800 gives min(x, -200), then 0, and the title bar's start stays in view.
    x = std::max<int>(area.left, std::min<int>(x, area.right - mine.Width()));
    y = std::max<int>(area.top, std::min<int>(y, area.bottom - mine.Height()));
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- painting, timers, focus ----

void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) {
    ::InvalidateRect(m_hWnd, rect, erase);
}
void CWnd::ValidateRect(const RECT* rect) {
    ::ValidateRect(m_hWnd, rect);
}
void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}
void CWnd::SetRedraw(BOOL redraw) {
    ::SendMessage(m_hWnd, WM_SETREDRAW, redraw, 0);
}
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void*) {
    // The timer belongs to the window and reports through WM_TIMER; the last argument is not used.
    return ::SetTimer(m_hWnd, id, elapseMs);
}
BOOL CWnd::KillTimer(UINT_PTR id) {
    return ::KillTimer(m_hWnd, id);
}
CWnd* CWnd::SetFocus() {
    // Returns the window that had the focus before, or null if there was none.
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}
void CWnd::SetFont(HFONT font, BOOL redraw) {
    ::SendMessage(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}
HFONT CWnd::GetFont() const {
    return reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
}

// ---- menus and dialog controls ----

CMenu* CWnd::GetMenu() const {
    return CMenu::FromHandle(::GetMenu(m_hWnd));
}
BOOL CWnd::SetMenu(CMenu* menu) {
    // A null menu takes the window's menu away.
    return ::SetMenu(m_hWnd, menu ? menu->m_hMenu : nullptr);
}
void CWnd::DrawMenuBar() {
    ::DrawMenuBar(m_hWnd);
}
CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
    return FromHandle(::GetNextDlgTabItem(m_hWnd, AfxGetSafeHwnd(control), previous));
}
CWnd* CWnd::GetNextDlgGroupItem(CWnd* control, BOOL previous) const {
    return FromHandle(::GetNextDlgGroupItem(m_hWnd, AfxGetSafeHwnd(control), previous));
}
