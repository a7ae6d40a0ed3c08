// The tooltip: tools (a window, or a rectangle of a window under an id) with a text or a text
// asked from the tool's window (TTN_GETDISPINFO) when the tip shows. Mouse messages relayed to
// it (TTM_RELAYEVENT, or seen by the class layer for TTF_SUBCLASS tools) start the initial
// delay; the tip shows under the pointer (TTN_SHOW first; an answer of TRUE means the owner
// placed it), wraps at the maximum width, stays inside the monitor under it, and goes after the
// automatic-pop delay, a click, when the pointer leaves the tool or its window is hidden, or when
// another tip shows (TTN_POP). A mouse press on a tool's window ends its tip (shown or waiting to
// show) whether or not presses are relayed, so that no tip stays over what the press opens.
#include <algorithm>
#include <unordered_set>

#include "windowsystem/mfc/controls_pvt.h"

namespace afx_detail {

namespace {

// Handles the tooltip window's messages in TooltipBody::proc, with CToolTipCtrl as a thin wrapper
// that packs its arguments and sends them. A relayed move goes through relay, which makes the tool
// under the pointer current and starts a timer; the timer calls show, and pop or leave takes the
// tip away. Two free functions at the end reach the bodies of the thread's tips directly, through
// the thread-local sets. Notifications to tool windows are sent synchronously, so a handler can
// change the tools, or destroy the tip, in the middle of a method; the order of steps and the
// repeated checks in show depend on this.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
// Unlike the other two, which WM_TIMER kills at their first firing, this timer repeats until
// leave() kills it.
constexpr UINT_PTR kLeaveTimer = 3;
constexpr UINT kLeaveCheckMs = 100;
constexpr int kPadding = 4;

// Tips that were given a TTF_SUBCLASS tool. A tip stays here until it is destroyed, even when that
// tool is deleted, so relayToSubclassingTooltips checks the flag of the tool itself again.
thread_local std::unordered_set<HWND> t_subclassingTooltips;
/// Every tip of the thread, for the presses on their tools' windows.
thread_local std::unordered_set<HWND> t_tooltips;
/// The one tip of the thread that shows; a tip that shows hides the one before.
thread_local HWND t_shownTip = nullptr;

// The state is mainly `current` (the tool the pointer is on, or the tracked one) and `shown`. A
// tool can be current without a visible tip: while the initial delay runs, or after the automatic
// pop, when it stays current so that the tip does not come back before the pointer leaves.
class TooltipBody : public ControlBody {
public:
    using ControlBody::ControlBody;

    /// A tip draws at the DPI of the window it belongs to (its owner), wherever it is placed.
    UINT dpi() const override {
        HWND owner = GetWindow(hwnd, GW_OWNER);
        return GetDpiForWindow(owner ? owner : hwnd);
    }

    // The window and id together are the key of a tool. The rectangle is in client coordinates of
    // the window; an empty one means its whole client area.
    struct Tool {
        UINT flags = 0;
        HWND window = nullptr;
        UINT_PTR id = 0;
        RECT rect{};
        std::u16string text;
        bool callback = false;
        LPARAM lParam = 0;
    };

    // The handle must leave the thread's sets and t_shownTip here, or later presses, relays and
    // shows would work with a window that is gone.
    ~TooltipBody() override {
        t_subclassingTooltips.erase(hwnd);
        t_tooltips.erase(hwnd);
        if (t_shownTip == hwnd)
            t_shownTip = nullptr;
    }

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case TTM_ADDTOOL: {
            const TOOLINFO* ti = reinterpret_cast<const TOOLINFO*>(lParam);
            if (!ti)
                return 0;
            Tool t;
            t.flags = ti->uFlags;
            t.window = ti->hwnd;
            t.id = ti->uId;
            t.rect = ti->rect;
            t.lParam = ti->lParam;
            setToolText(t, ti->lpszText);
            // Adding a tool whose window and id are already known replaces the old one. The new
            // entry goes to the end, and toolAt takes the first match, so earlier tools win where
            // rectangles overlap.
            tools.erase(
                std::remove_if(tools.begin(), tools.end(), [&](const Tool& o) { return same(o, *ti); }),
                tools.end());
            tools.push_back(std::move(t));
            if (ti->uFlags & TTF_SUBCLASS)
                t_subclassingTooltips.insert(hwnd);
            return 1;
        }
        case TTM_DELTOOL: {
            const TOOLINFO* ti = reinterpret_cast<const TOOLINFO*>(lParam);
            if (!ti)
                return 0;
            const int i = indexOf(*ti);
            if (i >= 0) {
                // pop comes before the erase because it reads the current tool to send TTN_POP.
                if (i == current)
                    pop();
                tools.erase(tools.begin() + i);
                // Indexes above the erased one move down: with tool 3 current, deleting tool 1
                // makes it tool 2.
                if (current > i)
                    --current;
            }
            return 0;
        }
        case TTM_NEWTOOLRECT: {
            const TOOLINFO* ti = reinterpret_cast<const TOOLINFO*>(lParam);
            const int i = ti ? indexOf(*ti) : -1;
            if (i >= 0)
                tools[static_cast<size_t>(i)].rect = ti->rect;
            return 0;
        }
        case TTM_GETTOOLINFO:
        case TTM_SETTOOLINFO: {
            TOOLINFO* ti = reinterpret_cast<TOOLINFO*>(lParam);
            const int i = ti ? indexOf(*ti) : -1;
            if (i < 0)
                return 0;
            Tool& t = tools[static_cast<size_t>(i)];
            // Window and id are the key the tool was found by, so setting changes only the flags,
            // rectangle, lParam and text.
            if (message == TTM_SETTOOLINFO) {
                t.flags = ti->uFlags;
                t.rect = ti->rect;
                t.lParam = ti->lParam;
                setToolText(t, ti->lpszText);
            } else {
                ti->uFlags = t.flags;
                ti->rect = t.rect;
                ti->lParam = t.lParam;
                // A callback tool reports the marker, not a text. Otherwise the caller's buffer
                // must have room for 80 characters: up to 79 of text and the terminating null.
                if (t.callback)
                    ti->lpszText = LPSTR_TEXTCALLBACK;
                else if (ti->lpszText && ti->lpszText != LPSTR_TEXTCALLBACK)
                    copyOut(t.text, ti->lpszText, 80);
            }
            return 1;
        }
        case TTM_UPDATETIPTEXT: {
            const TOOLINFO* ti = reinterpret_cast<const TOOLINFO*>(lParam);
            const int i = ti ? indexOf(*ti) : -1;
            if (i >= 0) {
                setToolText(tools[static_cast<size_t>(i)], ti->lpszText);
                // A visible tip must be measured and placed again for its new text; show also
                // restarts its automatic-pop delay.
                if (shown && i == current)
                    show();
            }
            return 0;
        }
        case TTM_GETTEXT: {
            TOOLINFO* ti = reinterpret_cast<TOOLINFO*>(lParam);
            const int i = ti ? indexOf(*ti) : -1;
            if (i < 0 || !ti->lpszText)
                return 0;
            // wParam is the room in characters, terminator included, and 0 stands for 80. The
            // result is the length of the whole stored text, which can be more than was copied, so
            // a caller must clamp it as GetText does.
            copyOut(tools[static_cast<size_t>(i)].text, ti->lpszText, wParam ? static_cast<int>(wParam) : 80);
            return static_cast<LRESULT>(tools[static_cast<size_t>(i)].text.size());
        }
        case TTM_GETTOOLCOUNT:
            return static_cast<LRESULT>(tools.size());
        case TTM_ACTIVATE:
            active = wParam != 0;
            if (!active)
                pop();
            return 0;
        case TTM_SETMAXTIPWIDTH: {
            const int old = maxWidth;
            maxWidth = static_cast<int>(lParam);
            return old;
        }
        case TTM_GETMAXTIPWIDTH:
            return maxWidth;
        case TTM_SETDELAYTIME: {
            // The delay is read as a signed 16-bit number, so 32767 ms is the longest, and a
            // negative one selects the default.
            const int ms = static_cast<int16_t>(LOWORD(lParam));
            switch (static_cast<int>(wParam)) {
            case TTDT_AUTOMATIC:
                // The other two delays follow from the initial one: 1000 ms gives 10000 ms until
                // the automatic pop and 200 ms for reshowing.
                initial = ms < 0 ? 500 : ms;
                autoPop = initial * 10;
                reshow = initial / 5;
                break;
            case TTDT_INITIAL:
                initial = ms < 0 ? 500 : ms;
                break;
            case TTDT_AUTOPOP:
                // The default is worked out from the initial delay of this moment; changing
                // TTDT_INITIAL later does not adjust it.
                autoPop = ms < 0 ? initial * 10 : ms;
                break;
            case TTDT_RESHOW:
                reshow = ms < 0 ? initial / 5 : ms;
                break;
            default:
                break;
            }
            return 0;
        }
        case TTM_RELAYEVENT:
            if (lParam)
                relay(*reinterpret_cast<const MSG*>(lParam));
            return 0;
        case TTM_POP:
            pop();
            return 0;
        case TTM_POPUP:
            // Shows the current tool's tip without waiting for the delay; nothing happens when the
            // pointer is on no tool.
            if (current >= 0)
                show();
            return 0;
        case TTM_TRACKACTIVATE: {
            const TOOLINFO* ti = reinterpret_cast<const TOOLINFO*>(lParam);
            const int i = ti ? indexOf(*ti) : -1;
            // A tracked tip is run by its owner: it shows at once at trackAt, and show starts
            // neither the leave nor the automatic-pop timer for it.
            if (wParam && i >= 0) {
                current = i;
                tracking = true;
                show();
            } else {
                tracking = false;
                pop();
            }
            return 1;
        }
        case TTM_TRACKPOSITION:
            trackAt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Showing again is what moves the tip, so each new position also asks for a callback
            // text and sends TTN_SHOW again.
            if (tracking && shown)
                show();
            return 0;
        case WM_TIMER:
            if (wParam == kLeaveTimer) {
                checkPointer();
                return 0;
            }
            // Windows timers repeat, so the show and pop timers are killed here to fire once.
            KillTimer(hwnd, wParam);
            if (wParam == kShowTimer && current >= 0)
                show();
            else if (wParam == kPopTimer)
                pop();
            return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
            pop(); // the tip never stands in the pointer's way
            return 0;
        // With this answer the system passes the mouse on to the windows of the same thread
        // beneath the tip.
        case WM_NCHITTEST:
            return -1; // HTTRANSPARENT
        default:
            return handleDefault(message, wParam, lParam);
        }
    }

    static bool same(const Tool& t, const TOOLINFO& ti) { return t.window == ti.hwnd && t.id == ti.uId; }
    int indexOf(const TOOLINFO& ti) const {
        for (size_t i = 0; i < tools.size(); ++i)
            if (same(tools[i], ti))
                return static_cast<int>(i);
        return -1;
    }
    // The callback marker is a special pointer value, not a readable string, so it is compared
    // before the text is copied. Null gives an empty text. The tool keeps its own copy, and the
    // caller's string need not outlive the call.
    static void setToolText(Tool& t, LPCWSTR text) {
        t.callback = text == LPSTR_TEXTCALLBACK;
        t.text = !text || t.callback ? std::u16string() : std::u16string(text);
    }
    // Cuts the text to the room and always ends it with a null: with room 5, "tooltip" becomes
    // "tool". Even with room 0 the null is written, so out must hold at least one character.
    static void copyOut(const std::u16string& text, LPWSTR out, int room) {
        const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(std::max(room - 1, 0)));
        std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(n), out);
        out[n] = 0;
    }

    /// The tool under a relayed mouse message.
    int toolAt(const MSG& msg) const {
        const POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        for (size_t i = 0; i < tools.size(); ++i) {
            const Tool& t = tools[i];
            // The tool is a whole window here: its id is the handle, and its rectangle plays no
            // part. Only messages of that very window match, not those of its children.
            if (t.flags & TTF_IDISHWND) {
                if (reinterpret_cast<HWND>(t.id) == msg.hwnd)
                    return static_cast<int>(i);
            } else if (t.window == msg.hwnd) {
                RECT r = t.rect;
                // The client area is read at each test, so a tool without a rectangle follows the
                // size of its window.
                if (IsRectEmpty(&r))
                    GetClientRect(t.window, &r);
                if (PtInRect(&r, p))
                    return static_cast<int>(i);
            }
        }
        return -1;
    }

    void relay(const MSG& msg) {
        if (!active)
            return;
        switch (msg.message) {
        case WM_MOUSEMOVE: {
            lastPoint = msg.pt;
            // checkPointer compares GetCursorPos with this value to see whether the pointer moved
            // since; lastPoint is kept separately, as the place where show puts the tip.
            GetCursorPos(&cursorAtRelay);
            const int tool = toolAt(msg);
            // Moves within one tool do not restart the delay, which counts from entering the tool.
            // They also do not bring back a tip that has popped by itself.
            if (tool == current)
                return;
            // Read before pop clears it. Moving from a tool with a visible tip to the next uses
            // the shorter reshow delay, by default 100 ms and not 500.
            const bool wasShown = shown;
            pop();
            // Set only after pop, which must still name the old tool in TTN_POP.
            current = tool;
            if (tool >= 0) {
                SetTimer(hwnd, kShowTimer, static_cast<UINT>(std::max(wasShown ? reshow : initial, 10)));
                SetTimer(hwnd, kLeaveTimer, kLeaveCheckMs);
            }
            return;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_MOUSEWHEEL:
        case WM_MOUSELEAVE:
            // leave also forgets the tool, so the next move over it counts as entering and starts
            // the initial delay again.
            leave();
            return;
        default:
            return;
        }
    }

    /// The tool's text, asked from its window when it has none of its own.
    std::u16string textOf(int i) {
        Tool& t = tools[static_cast<size_t>(i)];
        if (!t.callback)
            return t.text;
        // The window is asked each time the tip shows, so the text can change between shows. The
        // handler may point lpszText at its own string, which is copied on return, or fill szText.
        NMTTDISPINFO info;
        info.hdr.hwndFrom = hwnd;
        info.hdr.idFrom = t.id;
        info.hdr.code = TTN_GETDISPINFO;
        info.uFlags = t.flags;
        info.lParam = t.lParam;
        if (t.window)
            SendMessage(t.window, WM_NOTIFY, static_cast<WPARAM>(t.id), reinterpret_cast<LPARAM>(&info));
        if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACK)
            return info.lpszText;
        return info.szText;
    }

    // Turns the tool's text into the lines that are drawn. Without TTS_NOPREFIX, single ampersands
    // go and doubled ones become one: "&Save && Exit" shows as "Save & Exit".
    std::u16string shownText(std::u16string text) const {
        if (!(style() & TTS_NOPREFIX)) {
            std::u16string out;
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == u'&') {
                    if (i + 1 < text.size() && text[i + 1] == u'&')
                        out += text[++i];
                    continue;
                }
                out += text[i];
            }
            text = out;
        }
        if (maxWidth <= 0)
            return text;
        // Lines wider than the maximum width wrap at spaces.
        std::u16string wrapped, line;
        size_t start = 0;
        // The bound includes text.size() so that a text ending in a separator gets a last, empty
        // word. Since start becomes end + 1, the pass that reaches the end of the text is the
        // last.
        while (start <= text.size()) {
            size_t end = text.find_first_of(u" \n", start);
            if (end == std::u16string::npos)
                end = text.size();
            const std::u16string word = text.substr(start, end - start);
            const std::u16string candidate = line.empty() ? word : line + u" " + word;
            // Say the maximum is 60, words are 25 wide and a space 5: two words make 55 and fit, a
            // third makes 85 and starts a new line. A word wider than the maximum is not broken,
            // as an empty line takes any word.
            if (!line.empty() && textWidth(candidate, uiFont()) > maxWidth) {
                wrapped += line + u"\n";
                line = word;
            } else {
                line = candidate;
            }
            if (end < text.size() && text[end] == u'\n') {
                wrapped += line + u"\n";
                line.clear();
            }
            start = end + 1;
        }
        return wrapped + line;
    }

    // Shows the current tool's tip, or refreshes it when it is already visible. Asking for the
    // text, hiding another tip and TTN_SHOW all run other code, so the state is checked again
    // after them.
    void show() {
        if (current < 0 || static_cast<size_t>(current) >= tools.size())
            return;
        // Kept in a local so that the checks after a notification do not read a member of an
        // object that may have gone with its window.
        HWND self = hwnd;
        std::u16string text = textOf(current);
        if (!IsWindow(self))
            return;
        // An empty text means no tip, and one that is still visible from before is hidden.
        if (text.empty()) {
            pop();
            return;
        }
        if (t_shownTip && t_shownTip != hwnd && IsWindow(t_shownTip))
            SendMessage(t_shownTip, TTM_POP, 0, 0);
        if (!IsWindow(self))
            return;
        // TTN_SHOW first: the owner may set the font, which the size is measured in.
        const Tool& t = tools[static_cast<size_t>(current)];
        NMHDR nm;
        nm.hwndFrom = hwnd;
        nm.idFrom = t.id;
        nm.code = TTN_SHOW;
        const bool placed = t.window && SendMessage(t.window, WM_NOTIFY, static_cast<WPARAM>(t.id),
                                                    reinterpret_cast<LPARAM>(&nm)) != 0;
        // The TTN_SHOW handler may have destroyed the tip or deleted tools, so the index is tested
        // again and `t` is not used after this point.
        if (!IsWindow(self) || current < 0 || static_cast<size_t>(current) >= tools.size())
            return;
        text = shownText(std::move(text));
        // Stored as the window text, which is where paint takes it from.
        DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        const SIZE size = measureText(text, uiFont());
        const int pad = scaleForDpi(kPadding, dpi());
        // Padding on both sides plus one pixel for each edge of the frame: with a pad of 4, a text
        // of 100 by 16 gives a tip of 110 by 26. paint insets the text by the same amounts.
        const int w = size.cx + 2 * pad + 2, h = size.cy + 2 * pad + 2;
        // An untracked tip stands 20 pixels below the last relayed position.
        POINT at = tracking ? trackAt : POINT{lastPoint.x, lastPoint.y + 20};
        // An owner that answered TRUE has already moved the window, so its top left corner is
        // kept. The size is still the one computed here, and the result is still moved inside the
        // monitor.
        if (placed) {
            RECT r;
            GetWindowRect(hwnd, &r);
            at = POINT{r.left, r.top};
        }
        const RECT screen = placeOnMonitor(at, SIZE{w, h});
        // SWP_NOACTIVATE here and SW_SHOWNA below keep the activation with the window the user
        // works in.
        SetWindowPos(hwnd, HWND_TOPMOST, screen.left, screen.top, w, h, SWP_NOACTIVATE);
        ShowWindow(hwnd, SW_SHOWNA);
        shown = true;
        t_shownTip = hwnd;
        if (!tracking)
            SetTimer(hwnd, kLeaveTimer, kLeaveCheckMs);
        invalidate();
        if (!tracking)
            SetTimer(hwnd, kPopTimer, static_cast<UINT>(std::max(autoPop, 10)));
    }

    /// The tip's rectangle at `at`, moved inside the monitor nearest that point.
    static RECT placeOnMonitor(POINT at, SIZE size) {
        MONITORINFO info;
        // The primary screen serves when the monitor cannot be queried.
        RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (GetMonitorInfo(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &info))
            area = info.rcMonitor;
        // On a monitor ending at 1920, a tip 200 wide asked for at 1850 moves to 1720. The left
        // and top limits are applied last, so a tip larger than the monitor keeps its beginning
        // visible.
        at.x = std::max<LONG>(area.left, std::min<LONG>(at.x, area.right - size.cx));
        at.y = std::max<LONG>(area.top, std::min<LONG>(at.y, area.bottom - size.cy));
        return RECT{at.x, at.y, at.x + size.cx, at.y + size.cy};
    }

    /// The window of the current tool (the tool itself for TTF_IDISHWND); null when there is none.
    HWND currentToolWindow() const {
        if (current < 0 || static_cast<size_t>(current) >= tools.size())
            return nullptr;
        const Tool& t = tools[static_cast<size_t>(current)];
        return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.window;
    }

    /// The current tool's area on the screen; empty when its window is gone or hidden.
    RECT toolScreenRect() const {
        if (current < 0 || static_cast<size_t>(current) >= tools.size())
            return RECT{};
        const Tool& t = tools[static_cast<size_t>(current)];
        HWND window = currentToolWindow();
        if (!window || !IsWindow(window) || !IsWindowVisible(window))
            return RECT{};
        RECT r = t.rect;
        if ((t.flags & TTF_IDISHWND) || IsRectEmpty(&r))
            GetClientRect(window, &r);
        // The rectangle is converted from client to screen coordinates as two points, to be
        // comparable with GetCursorPos.
        MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    /// The pointer's relayed moves stop when it goes to another window: the tool is left when its
    /// window is hidden, or when the pointer has moved since the last relayed move and is outside it.
    void checkPointer() {
        if (tracking)
            return;
        POINT p{};
        GetCursorPos(&p);
        const RECT r = toolScreenRect();
        const bool moved = p.x != cursorAtRelay.x || p.y != cursorAtRelay.y;
        // With no current tool, leave is called just to stop the repeating timer; relay relies on
        // this when the pointer moves off all tools.
        if (current < 0 || IsRectEmpty(&r) || (moved && !PtInRect(&r, p)))
            leave();
    }

    // Goes further than pop: it also stops the leave timer and forgets the tool. `current` is
    // cleared last because pop needs it for TTN_POP.
    void leave() {
        KillTimer(hwnd, kLeaveTimer);
        pop();
        current = -1;
    }

    // Ends a visible tip or cancels one still waiting, whose show timer is killed before `shown`
    // is tested. TTN_POP is sent only for a tip that was visible. `current` is left as it is.
    void pop() {
        KillTimer(hwnd, kShowTimer);
        KillTimer(hwnd, kPopTimer);
        if (t_shownTip == hwnd)
            t_shownTip = nullptr;
        if (!shown)
            return;
        // Cleared before the notification, so a handler that pops the tip again does not cause a
        // second TTN_POP.
        shown = false;
        ShowWindow(hwnd, SW_HIDE);
        if (current >= 0 && static_cast<size_t>(current) < tools.size()) {
            const Tool& t = tools[static_cast<size_t>(current)];
            NMHDR nm;
            nm.hwndFrom = hwnd;
            nm.idFrom = t.id;
            nm.code = TTN_POP;
            if (t.window)
                SendMessage(t.window, WM_NOTIFY, static_cast<WPARAM>(t.id), reinterpret_cast<LPARAM>(&nm));
        }
    }

    void paint(draw::GdiDc& dc, const RECT& r) override {
        const int pad = scaleForDpi(kPadding, dpi());
        paint::fill(dc, r, COLOR_INFOBK);
        paint::frame(dc, r, COLOR_WINDOWFRAME);
        // DT_NOPREFIX because shownText has already dealt with the ampersands.
        paint::text(dc, GetWindowTextString(hwnd),
                    RECT{r.left + pad + 1, r.top + pad + 1, r.right - pad, r.bottom - pad},
                    DT_LEFT | DT_NOPREFIX, COLOR_INFOTEXT);
    }

    std::vector<Tool> tools;
    bool active = true;
    bool shown = false;
    bool tracking = false;
    // Index into tools, -1 for none; erasing a tool shifts the ones after it.
    int current = -1;
    // Zero or less means no wrapping; explicit line breaks still apply.
    int maxWidth = -1;
    int initial = 500;
    int autoPop = 5000;
    int reshow = 100;
    POINT lastPoint{};
    POINT cursorAtRelay{}; ///< the pointer's position when the last move was relayed
    POINT trackAt{};
};

} // namespace

// The tip is registered at WM_NCCREATE, the start of its life, and the body's destructor takes it
// out again.
LRESULT tooltipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        t_tooltips.insert(hwnd);
    return controlProc<TooltipBody>(hwnd, message, wParam, lParam);
}

void endTooltipsOnPress(const MSG& msg) {
    switch (msg.message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDBLCLK:
        break;
    default:
        return;
    }
    if (t_tooltips.empty() || !msg.hwnd)
        return;
    // A copy is walked because leave sends TTN_POP, and its handler may create or destroy tips and
    // so change the set.
    const std::vector<HWND> tips(t_tooltips.begin(), t_tooltips.end());
    for (HWND tip : tips) {
        TooltipBody* body = dynamic_cast<TooltipBody*>(bodyOf(tip));
        if (!body || body->tracking)
            continue;
        const HWND tool = body->currentToolWindow();
        // A press anywhere in the tool's window or its descendants counts, even outside the tool's
        // rectangle. Tracked tips were skipped above, as their owner ends them.
        if (tool && (tool == msg.hwnd || IsChild(tool, msg.hwnd)))
            body->leave();
    }
}

void relayToSubclassingTooltips(const MSG& msg) {
    if (t_subclassingTooltips.empty())
        return;
    // Copied for the same reason as in endTooltipsOnPress: relay can send notifications that
    // change the set.
    const std::vector<HWND> tips(t_subclassingTooltips.begin(), t_subclassingTooltips.end());
    for (HWND tip : tips) {
        TooltipBody* body = dynamic_cast<TooltipBody*>(bodyOf(tip));
        if (!body)
            continue;
        const int tool = body->toolAt(msg);
        if (tool >= 0 && (body->tools[static_cast<size_t>(tool)].flags & TTF_SUBCLASS))
            body->relay(msg);
        else if (msg.message == WM_MOUSEMOVE && body->current >= 0 &&
                 (body->tools[static_cast<size_t>(body->current)].flags & TTF_SUBCLASS))
            body->relay(msg); // leaving a subclassed tool
    }
}

} // namespace afx_detail

// The owner is the top-level window above the parent, and the tip takes its DPI from it. The
// window starts with no size, since show computes one for each text.
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    afx_detail::registerClasses();
    HWND owner = parent ? GetAncestor(parent->m_hWnd, GA_ROOT) : nullptr;
    return CWnd::CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, TOOLTIPS_CLASS, u"",
                          WS_POPUP | style, 0, 0, 0, 0, owner, 0, nullptr);
}

namespace {
// Builds the key by which the proc finds a tool. Id 0 makes the window itself the tool, kept under
// its parent with the handle as id; another id names an area of the window. Later calls must pass
// the same window and id as AddTool, and the window must still have the same parent.
TOOLINFO toolInfo(CWnd* window, UINT_PTR id) {
    TOOLINFO ti;
    HWND h = AfxGetSafeHwnd(window);
    if (id == 0) {
        ti.hwnd = ::GetParent(h);
        ti.uFlags = TTF_IDISHWND;
        ti.uId = reinterpret_cast<UINT_PTR>(h);
    } else {
        ti.hwnd = h;
        ti.uId = id;
    }
    return ti;
}
} // namespace

BOOL CToolTipCtrl::AddTool(CWnd* window, LPCWSTR text, const RECT* rect, UINT_PTR id) {
    TOOLINFO ti = toolInfo(window, id);
    if (rect)
        ti.rect = *rect;
    // The cast only fits the structure's type; the proc copies the text and does not write to it.
    ti.lpszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
}
void CToolTipCtrl::DelTool(CWnd* window, UINT_PTR id) {
    TOOLINFO ti = toolInfo(window, id);
    SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
}
void CToolTipCtrl::SetToolRect(CWnd* window, UINT_PTR id, const RECT* rect) {
    TOOLINFO ti = toolInfo(window, id);
    if (rect)
        ti.rect = *rect;
    SendMessage(TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&ti));
}
void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* window, UINT_PTR id) {
    TOOLINFO ti = toolInfo(window, id);
    ti.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
}
void CToolTipCtrl::GetText(CString& text, CWnd* window, UINT_PTR id) const {
    std::u16string buffer(1024, u'\0');
    TOOLINFO ti = toolInfo(window, id);
    ti.lpszText = buffer.data();
    const LRESULT n = SendMessage(TTM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(&ti));
    // The message returns the full length while at most 1023 characters were copied, so for a text
    // of 2000 the buffer is cut to 1023. An unknown tool gives 0 and an empty string.
    buffer.resize(static_cast<size_t>(std::min<LRESULT>(std::max<LRESULT>(n, 0), 1023)));
    text = CString(buffer);
}
int CToolTipCtrl::GetToolCount() const {
    return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT));
}
void CToolTipCtrl::Activate(BOOL activate) {
    SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(activate));
}
int CToolTipCtrl::SetMaxTipWidth(int width) {
    return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width));
}
int CToolTipCtrl::GetMaxTipWidth() const {
    return static_cast<int>(SendMessage(TTM_GETMAXTIPWIDTH));
}
void CToolTipCtrl::SetDelayTime(UINT delayMs) {
    SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(static_cast<WORD>(delayMs), 0));
}
void CToolTipCtrl::SetDelayTime(DWORD which, int delayMs) {
    // A negative delay survives the narrowing: -1 travels as 0xFFFF, and the proc reads it back as
    // -1 and takes the default.
    SendMessage(TTM_SETDELAYTIME, which, MAKELPARAM(static_cast<WORD>(delayMs), 0));
}
void CToolTipCtrl::RelayEvent(MSG* msg) {
    SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}
void CToolTipCtrl::Pop() {
    SendMessage(TTM_POP);
}
void CToolTipCtrl::Popup() {
    SendMessage(TTM_POPUP);
}
