// The control bodies' shared part and the registration of the control classes.
#include <mutex>
#include <unordered_map>

#include "windowsystem/draw/HwndTarget.h"
#include "windowsystem/mfc/controls_pvt.h"

// Ties a C++ object to a control window through one table keyed by window handle, and gives those
// objects shared message handling, painting and reporting to the parent. A derived body handles
// its own messages and hands the rest to handleDefault, whose WM_PAINT case calls back into the
// virtual paint. One lock guards the table, but not the bodies that it hands out. Window classes
// must exist before a control is created, so registerClasses can be called from several places and
// does its work once per process.
const char16_t* const WC_STATIC = u"Static";
const char16_t* const WC_BUTTON = u"Button";
const char16_t* const WC_EDIT = u"Edit";
const char16_t* const WC_COMBOBOX = u"ComboBox";
const char16_t* const WC_LISTVIEW = u"SysListView32";
const char16_t* const WC_HEADER = u"SysHeader32";
const char16_t* const PROGRESS_CLASS = u"msctls_progress32";
const char16_t* const TRACKBAR_CLASS = u"msctls_trackbar32";
const char16_t* const TOOLTIPS_CLASS = u"tooltips_class32";
const char16_t* const DATETIMEPICK_CLASS = u"SysDateTimePick32";

namespace afx_detail {

namespace {

struct Bodies {
    std::mutex lock;
    std::unordered_map<HWND, std::unique_ptr<ControlBody>> byWindow;
};
// The table is allocated and not deleted, so it can still be used while static objects are
// destroyed at exit.
Bodies& bodies() {
    static Bodies* b = new Bodies;
    return *b;
}

} // namespace

// The pointer outlives the lock: it stays good until dropBody removes the entry or setBody
// replaces it. An unknown window gives null.
ControlBody* bodyOf(HWND hwnd) {
    std::lock_guard<std::mutex> g(bodies().lock);
    auto it = bodies().byWindow.find(hwnd);
    return it == bodies().byWindow.end() ? nullptr : it->second.get();
}

void setBody(HWND hwnd, std::unique_ptr<ControlBody> body) {
    std::lock_guard<std::mutex> g(bodies().lock);
    bodies().byWindow[hwnd] = std::move(body);
}

void dropBody(HWND hwnd) {
    std::unique_ptr<ControlBody> gone;
    {
        std::lock_guard<std::mutex> g(bodies().lock);
        auto it = bodies().byWindow.find(hwnd);
        if (it == bodies().byWindow.end())
            return;
        // Moving the body out lets its destructor run after the lock is released, because gone is
        // declared outside the locked block. A destructor that called bodyOf would otherwise wait
        // for a lock its own thread holds.
        gone = std::move(it->second);
        bodies().byWindow.erase(it);
    }
}

void registerClasses() {
    static std::once_flag once;
    // Threads that arrive during the first call wait until the classes are registered; later calls
    // return at once.
    std::call_once(once, [] {
        struct Class {
            const char16_t* name;
            WNDPROC proc;
            UINT style;
        } classes[] = {
            {kDialogClassName, &DefDlgProc, CS_DBLCLKS},
            {WC_STATIC, &staticProc, CS_DBLCLKS},
            {WC_BUTTON, &buttonProc, CS_DBLCLKS},
            {WC_EDIT, &editProc, CS_DBLCLKS},
            {WC_COMBOBOX, &comboProc, CS_DBLCLKS},
            {u"ComboLBox", &comboListProc, CS_DBLCLKS | CS_SAVEBITS},
            {WC_LISTVIEW, &listViewProc, CS_DBLCLKS},
            {WC_HEADER, &headerProc, CS_DBLCLKS},
            {PROGRESS_CLASS, &progressProc, 0},
            {TRACKBAR_CLASS, &trackbarProc, CS_DBLCLKS},
            {TOOLTIPS_CLASS, &tooltipProc, CS_SAVEBITS},
            {DATETIMEPICK_CLASS, &dateTimeProc, CS_DBLCLKS},
            {kMonthCalendarClass, &monthCalendarProc, CS_SAVEBITS},
            {u"LmMenuPopup", &menuPopupProc, CS_SAVEBITS | CS_DBLCLKS},
            {u"LmMenuBar", &menuBarProc, 0},
        };
        for (const Class& c : classes) {
            WNDCLASS wc;
            wc.style = c.style;
            wc.lpfnWndProc = c.proc;
            wc.lpszClassName = c.name;
            RegisterClass(&wc);
        }
    });
}

// The callback shares its name with the draw namespace: before :: the name means the namespace,
// and in the call below it means the parameter.
void paintWindow(HWND window, HFONT font, const std::function<void(draw::GdiDc&, const RECT&)>& draw) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    // The drawing context lives in the scope of this if, so its reference is dropped before
    // EndPaint gives the DC back. Without a DC the callback is skipped.
    if (draw::Ref<draw::GdiDc> gdi = dc ? draw::GdiDcForPaintContext(dc) : nullptr) {
        gdi->selectFont(fontOf(font));
        gdi->setBkMode(draw::bkTransparent);
        gdi->setTextColor(GetSysColor(COLOR_WINDOWTEXT));
        RECT client{};
        GetClientRect(window, &client);
        draw(*gdi, client);
    }
    // Runs even when nothing was drawn, since EndPaint must match BeginPaint.
    EndPaint(window, &ps);
}

void ControlBody::paint(draw::GdiDc&, const RECT&) {}

LRESULT ControlBody::handleDefault(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETFONT:
        // Only the handle is stored; the font stays the sender's to delete, and must live as long
        // as the control uses it.
        font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            invalidate();
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font);
    case WM_PAINT:
        paintWindow(hwnd, uiFont(), [this](draw::GdiDc& dc, const RECT& client) { paint(dc, client); });
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint covers the whole client area
    case WM_ENABLE:
        invalidate();
        break;
    case WM_SETTEXT: {
        // The new text is stored first, so that the repaint requested next shows it.
        const LRESULT r = DefWindowProc(hwnd, message, wParam, lParam);
        invalidate();
        return r;
    }
    default:
        break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

UINT ControlBody::dpi() const {
    return GetDpiForWindow(hwnd);
}

HFONT ControlBody::uiFont() const {
    return font ? font : uiFontForDpi(dpi());
}

DWORD ControlBody::style() const {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}
DWORD ControlBody::exStyle() const {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE));
}
int ControlBody::id() const {
    return GetDlgCtrlID(hwnd);
}
HWND ControlBody::parent() const {
    return GetParent(hwnd);
}
RECT ControlBody::clientRect() const {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}
bool ControlBody::enabled() const {
    return IsWindowEnabled(hwnd) != 0;
}
bool ControlBody::focused() const {
    return GetFocus() == hwnd;
}
void ControlBody::invalidate() {
    InvalidateRect(hwnd, nullptr, 0);
}
// SendMessage returns after the parent's handler has run. The id takes the low word and the code
// the high word: id 5 with code 3 gives 0x00030005.
void ControlBody::notifyCommand(WORD code) {
    if (HWND p = parent())
        SendMessage(p, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id()), code), reinterpret_cast<LPARAM>(hwnd));
}
// The parent receives the address of the header, so a caller with more to report puts the header
// first in a larger struct and passes that member. The result is the parent's answer, or 0 without
// a parent.
LRESULT ControlBody::notify(NMHDR& header, UINT code) {
    header.hwndFrom = hwnd;
    header.idFrom = static_cast<UINT_PTR>(id());
    header.code = code;
    HWND p = parent();
    return p ? SendMessage(p, WM_NOTIFY, static_cast<WPARAM>(id()), reinterpret_cast<LPARAM>(&header)) : 0;
}

} // namespace afx_detail

void AfxRegisterControlClasses() {
    afx_detail::registerClasses();
}

// The argument is ignored: the full set of classes is registered whichever ones were asked for.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) {
    afx_detail::registerClasses();
    return 1;
}
