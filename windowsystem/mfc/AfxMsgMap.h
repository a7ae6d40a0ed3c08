#pragma once
// Message maps: each window or thread class lists the messages, commands and notifications it
// handles, and a message goes to the first entry that matches, looking at the class's own map
// before its base class's map.
//
//   class CMyDialog : public CDialog {
//       ...
//       DECLARE_MESSAGE_MAP()
//   };
//   BEGIN_MESSAGE_MAP(CMyDialog, CDialog)
//       afx::onCommand(IDOK, &CMyDialog::OnOK),
//       afx::onControl(BN_CLICKED, 1000, &CMyDialog::OnCheck),
//       afx::onNotify(LVN_ITEMCHANGED, 1001, &CMyDialog::OnItemChanged),
//       afx::onSize(&CMyDialog::OnSize),
//   END_MESSAGE_MAP()
//
// Handlers are members of the class or of one of its bases; an entry casts the object to the
// handler's class, so a map must belong to the class it is declared in.

#include <functional>
#include <initializer_list>
#include <vector>

#include "windowsystem/mfc/AfxDefs.h"
#include "windowsystem/mfc/AfxTypes.h"

class CCmdTarget;
class CWnd;
class CMenu;

/// What a map entry is for.
enum class AfxEntryKind : uint8_t {
    message,        ///< a window message (`message`), also WM_REFLECT_BASE + message for reflections
    command,        ///< WM_COMMAND from a menu, an accelerator or a control: code `code`, ids in range
    notify,         ///< WM_NOTIFY with code `code` from a control with an id in range
    reflectCommand, ///< a control's own WM_COMMAND notification `code`, reflected back to it
    reflectNotify,  ///< a control's own WM_NOTIFY code `code`, reflected back to it
    threadMessage,  ///< a message posted to the thread (no window)
};

/// The message an entry is offered, and what it answers.
struct AfxCall {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    UINT id = 0;            ///< command or notification source id
    UINT code = 0;          ///< command notification or WM_NOTIFY code
    NMHDR* nmhdr = nullptr; ///< WM_NOTIFY
    LRESULT result = 0;
};

/// One entry: what it matches and the call of its handler (false: not handled after all, the
/// search goes on; for the "Ex" handlers that return FALSE).
struct AfxMapEntry {
    AfxEntryKind kind = AfxEntryKind::message;
    UINT message = 0;
    UINT code = 0;
    UINT idFirst = 0;
    UINT idLast = 0;
    std::function<bool(CCmdTarget*, AfxCall&)> call;
};

/// A class's entries and the map of its base class.
class AfxMessageMap {
public:
    AfxMessageMap(const AfxMessageMap* base, std::initializer_list<AfxMapEntry> entries)
        : _base(base), _entries(entries) {}
    const AfxMessageMap* base() const { return _base; }
    const std::vector<AfxMapEntry>& entries() const { return _entries; }

private:
    const AfxMessageMap* _base;
    std::vector<AfxMapEntry> _entries;
};

#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AfxMessageMap* GetThisMessageMap();                                                         \
    const AfxMessageMap* GetMessageMap() const override;                                                     \
                                                                                                             \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AfxMessageMap* theClass::GetMessageMap() const {                                                   \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const AfxMessageMap* theClass::GetThisMessageMap() {                                                     \
        using ThisClass [[maybe_unused]] = theClass;                                                         \
        static const AfxMessageMap map(baseClass::GetThisMessageMap(), {

#define END_MESSAGE_MAP()                                                                                    \
    });                                                                                                      \
    return &map;                                                                                             \
    }

namespace afx_detail {
CWnd* wndFromHandle(HWND h);
CMenu* menuFromHandle(HMENU h);
template <typename T> T* as(CCmdTarget* t) {
    return static_cast<T*>(t);
}
inline AfxMapEntry entry(AfxEntryKind kind, UINT message, UINT code, UINT first, UINT last,
                         std::function<bool(CCmdTarget*, AfxCall&)> call) {
    AfxMapEntry e;
    e.kind = kind;
    e.message = message;
    e.code = code;
    e.idFirst = first;
    e.idLast = last;
    e.call = std::move(call);
    return e;
}
} // namespace afx_detail

/// Map entry factories.
namespace afx {

using afx_detail::as;
using afx_detail::entry;

/// Any message: the handler gets wParam and lParam and returns the message's result.
template <typename T> AfxMapEntry onMessage(UINT message, LRESULT (T::*fn)(WPARAM, LPARAM)) {
    return entry(AfxEntryKind::message, message, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        c.result = (as<T>(t)->*fn)(c.wParam, c.lParam);
        return true;
    });
}
/// A thread message (posted to the thread, no window).
template <typename T> AfxMapEntry onThreadMessage(UINT message, void (T::*fn)(WPARAM, LPARAM)) {
    return entry(AfxEntryKind::threadMessage, message, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(c.wParam, c.lParam);
        return true;
    });
}
/// A command: a menu item, an accelerator or a button click (BN_CLICKED) with the id.
template <typename T> AfxMapEntry onCommand(UINT id, void (T::*fn)()) {
    return entry(AfxEntryKind::command, 0, 0, id, id, [fn](CCmdTarget* t, AfxCall&) {
        (as<T>(t)->*fn)();
        return true;
    });
}
/// Commands with ids first..last; the handler gets the id.
template <typename T> AfxMapEntry onCommandRange(UINT first, UINT last, void (T::*fn)(UINT)) {
    return entry(AfxEntryKind::command, 0, 0, first, last, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(c.id);
        return true;
    });
}
/// A command whose handler may decline it (returns FALSE) so that later entries see it.
template <typename T> AfxMapEntry onCommandEx(UINT id, BOOL (T::*fn)(UINT)) {
    return entry(AfxEntryKind::command, 0, 0, id, id,
                 [fn](CCmdTarget* t, AfxCall& c) { return (as<T>(t)->*fn)(c.id) != 0; });
}
/// A control's WM_COMMAND notification (BN_CLICKED, EN_CHANGE, CBN_SELCHANGE...) from id.
template <typename T> AfxMapEntry onControl(WORD code, UINT id, void (T::*fn)()) {
    return entry(AfxEntryKind::command, 0, code, id, id, [fn](CCmdTarget* t, AfxCall&) {
        (as<T>(t)->*fn)();
        return true;
    });
}
template <typename T> AfxMapEntry onControlRange(WORD code, UINT first, UINT last, void (T::*fn)(UINT)) {
    return entry(AfxEntryKind::command, 0, code, first, last, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(c.id);
        return true;
    });
}
/// WM_NOTIFY with a code from a control id.
template <typename T> AfxMapEntry onNotify(UINT code, UINT id, void (T::*fn)(NMHDR*, LRESULT*)) {
    return entry(AfxEntryKind::notify, 0, code, id, id, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(c.nmhdr, &c.result);
        return true;
    });
}
template <typename T>
AfxMapEntry onNotifyRange(UINT code, UINT first, UINT last, void (T::*fn)(UINT, NMHDR*, LRESULT*)) {
    return entry(AfxEntryKind::notify, 0, code, first, last, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(c.id, c.nmhdr, &c.result);
        return true;
    });
}
/// A WM_NOTIFY handler that may decline (FALSE).
template <typename T> AfxMapEntry onNotifyEx(UINT code, UINT id, BOOL (T::*fn)(UINT, NMHDR*, LRESULT*)) {
    return entry(AfxEntryKind::notify, 0, code, id, id,
                 [fn](CCmdTarget* t, AfxCall& c) { return (as<T>(t)->*fn)(c.id, c.nmhdr, &c.result) != 0; });
}
/// A control handling its own WM_COMMAND notification; the parent no longer sees it.
template <typename T> AfxMapEntry onControlReflect(WORD code, void (T::*fn)()) {
    return entry(AfxEntryKind::reflectCommand, 0, code, 0, 0, [fn](CCmdTarget* t, AfxCall&) {
        (as<T>(t)->*fn)();
        return true;
    });
}
/// The same; FALSE lets the parent see the notification too.
template <typename T> AfxMapEntry onControlReflectEx(WORD code, BOOL (T::*fn)()) {
    return entry(AfxEntryKind::reflectCommand, 0, code, 0, 0,
                 [fn](CCmdTarget* t, AfxCall&) { return (as<T>(t)->*fn)() != 0; });
}
template <typename T> AfxMapEntry onNotifyReflect(UINT code, void (T::*fn)(NMHDR*, LRESULT*)) {
    return entry(AfxEntryKind::reflectNotify, 0, code, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(c.nmhdr, &c.result);
        return true;
    });
}
template <typename T> AfxMapEntry onNotifyReflectEx(UINT code, BOOL (T::*fn)(NMHDR*, LRESULT*)) {
    return entry(AfxEntryKind::reflectNotify, 0, code, 0, 0,
                 [fn](CCmdTarget* t, AfxCall& c) { return (as<T>(t)->*fn)(c.nmhdr, &c.result) != 0; });
}

// ---- common messages with their parameters unpacked ----
template <typename T> AfxMapEntry onCreate(int (T::*fn)(CREATESTRUCT*)) {
    return entry(AfxEntryKind::message, WM_CREATE, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        c.result = (as<T>(t)->*fn)(reinterpret_cast<CREATESTRUCT*>(c.lParam));
        return true;
    });
}
/// A message without parameters whose result is 0: WM_DESTROY, WM_PAINT, WM_CLOSE,
/// WM_MOUSELEAVE, WM_NCDESTROY...
template <typename T> AfxMapEntry onVoid(UINT message, void (T::*fn)()) {
    return entry(AfxEntryKind::message, message, 0, 0, 0, [fn](CCmdTarget* t, AfxCall&) {
        (as<T>(t)->*fn)();
        return true;
    });
}
template <typename T> AfxMapEntry onDestroy(void (T::*fn)()) {
    return onVoid(WM_DESTROY, fn);
}
template <typename T> AfxMapEntry onPaint(void (T::*fn)()) {
    return onVoid(WM_PAINT, fn);
}
template <typename T> AfxMapEntry onClose(void (T::*fn)()) {
    return onVoid(WM_CLOSE, fn);
}
template <typename T> AfxMapEntry onEraseBkgnd(BOOL (T::*fn)(HDC)) {
    return entry(AfxEntryKind::message, WM_ERASEBKGND, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        c.result = (as<T>(t)->*fn)(reinterpret_cast<HDC>(c.wParam));
        return true;
    });
}
/// WM_SIZE: the kind (SIZE_RESTORED...) and the client size.
template <typename T> AfxMapEntry onSize(void (T::*fn)(UINT, int, int)) {
    return entry(AfxEntryKind::message, WM_SIZE, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(static_cast<UINT>(c.wParam), LOWORD(static_cast<uintptr_t>(c.lParam)),
                        HIWORD(static_cast<uintptr_t>(c.lParam)));
        return true;
    });
}
template <typename T> AfxMapEntry onTimer(void (T::*fn)(UINT_PTR)) {
    return entry(AfxEntryKind::message, WM_TIMER, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(static_cast<UINT_PTR>(c.wParam));
        return true;
    });
}
template <typename T> AfxMapEntry onEnable(void (T::*fn)(BOOL)) {
    return entry(AfxEntryKind::message, WM_ENABLE, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(static_cast<BOOL>(c.wParam));
        return true;
    });
}
/// WM_SETFOCUS or WM_KILLFOCUS: the window losing or getting the focus.
template <typename T> AfxMapEntry onFocus(UINT message, void (T::*fn)(CWnd*)) {
    return entry(AfxEntryKind::message, message, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(afx_detail::wndFromHandle(reinterpret_cast<HWND>(c.wParam)));
        return true;
    });
}
/// A mouse message of the client area (WM_MOUSEMOVE, WM_LBUTTONDOWN...): key flags and point.
template <typename T> AfxMapEntry onMouse(UINT message, void (T::*fn)(UINT, CPoint)) {
    return entry(AfxEntryKind::message, message, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(static_cast<UINT>(c.wParam), CPoint(c.lParam));
        return true;
    });
}
/// WM_MOUSEWHEEL: key flags, wheel delta, screen point.
template <typename T> AfxMapEntry onMouseWheel(BOOL (T::*fn)(UINT, short, CPoint)) {
    return entry(AfxEntryKind::message, WM_MOUSEWHEEL, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        c.result = (as<T>(t)->*fn)(LOWORD(c.wParam), static_cast<short>(HIWORD(c.wParam)), CPoint(c.lParam));
        return true;
    });
}
/// A key message (WM_KEYDOWN, WM_CHAR...): key or character, repeat count, flags (lParam's high
/// word).
template <typename T> AfxMapEntry onKey(UINT message, void (T::*fn)(UINT, UINT, UINT)) {
    return entry(AfxEntryKind::message, message, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(static_cast<UINT>(c.wParam), LOWORD(static_cast<uintptr_t>(c.lParam)),
                        HIWORD(static_cast<uintptr_t>(c.lParam)));
        return true;
    });
}
template <typename T> AfxMapEntry onGetMinMaxInfo(void (T::*fn)(MINMAXINFO*)) {
    return entry(AfxEntryKind::message, WM_GETMINMAXINFO, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(reinterpret_cast<MINMAXINFO*>(c.lParam));
        return true;
    });
}
template <typename T> AfxMapEntry onWindowPosChanged(void (T::*fn)(WINDOWPOS*)) {
    return entry(AfxEntryKind::message, WM_WINDOWPOSCHANGED, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(reinterpret_cast<WINDOWPOS*>(c.lParam));
        return true;
    });
}
template <typename T> AfxMapEntry onShowWindow(void (T::*fn)(BOOL, UINT)) {
    return entry(AfxEntryKind::message, WM_SHOWWINDOW, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(static_cast<BOOL>(c.wParam), static_cast<UINT>(c.lParam));
        return true;
    });
}
/// WM_CONTEXTMENU: the window clicked and the screen point (-1, -1 from the keyboard).
template <typename T> AfxMapEntry onContextMenu(void (T::*fn)(CWnd*, CPoint)) {
    return entry(AfxEntryKind::message, 0x007B, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(afx_detail::wndFromHandle(reinterpret_cast<HWND>(c.wParam)), CPoint(c.lParam));
        return true;
    });
}
/// WM_INITMENUPOPUP: the popup, its position in its parent menu, whether it is the window menu.
template <typename T> AfxMapEntry onInitMenuPopup(void (T::*fn)(CMenu*, UINT, BOOL)) {
    return entry(AfxEntryKind::message, WM_INITMENUPOPUP, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(afx_detail::menuFromHandle(reinterpret_cast<HMENU>(c.wParam)), LOWORD(c.lParam),
                        HIWORD(c.lParam));
        return true;
    });
}
/// WM_HSCROLL or WM_VSCROLL: the scroll code, the position and the control that scrolled (null
/// for the window's own scroll bar).
template <typename T> AfxMapEntry onScroll(UINT message, void (T::*fn)(UINT, UINT, CWnd*)) {
    return entry(AfxEntryKind::message, message, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        (as<T>(t)->*fn)(LOWORD(c.wParam), HIWORD(c.wParam),
                        afx_detail::wndFromHandle(reinterpret_cast<HWND>(c.lParam)));
        return true;
    });
}
/// WM_SETCURSOR: the window under the pointer, the hit-test code and the mouse message.
template <typename T> AfxMapEntry onSetCursor(BOOL (T::*fn)(CWnd*, UINT, UINT)) {
    return entry(AfxEntryKind::message, WM_SETCURSOR, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        c.result = (as<T>(t)->*fn)(afx_detail::wndFromHandle(reinterpret_cast<HWND>(c.wParam)),
                                   LOWORD(static_cast<uintptr_t>(c.lParam)),
                                   HIWORD(static_cast<uintptr_t>(c.lParam)));
        return true;
    });
}
template <typename T> AfxMapEntry onGetDlgCode(UINT (T::*fn)()) {
    return entry(AfxEntryKind::message, WM_GETDLGCODE, 0, 0, 0, [fn](CCmdTarget* t, AfxCall& c) {
        c.result = static_cast<LRESULT>((as<T>(t)->*fn)());
        return true;
    });
}
/// Every WM_CTLCOLOR... message: the control's paint context, the control and its CTLCOLOR_ kind;
/// returns the background brush.
template <typename T> AfxMapEntry onCtlColor(UINT message, HBRUSH (T::*fn)(HDC, CWnd*, UINT)) {
    return entry(AfxEntryKind::message, message, 0, 0, 0, [fn, message](CCmdTarget* t, AfxCall& c) {
        c.result = reinterpret_cast<LRESULT>((as<T>(t)->*fn)(
            reinterpret_cast<HDC>(c.wParam), afx_detail::wndFromHandle(reinterpret_cast<HWND>(c.lParam)),
            message - WM_CTLCOLORMSGBOX));
        return true;
    });
}

} // namespace afx
