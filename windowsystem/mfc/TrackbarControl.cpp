// The trackbar: a thumb on a channel between a minimum and a maximum, moved by the arrow and page
// keys, by clicks on the channel (a page at a time) and by dragging the thumb; each move is
// reported to the parent with WM_HSCROLL (WM_VSCROLL for TBS_VERT) and a TB_ code, the position
// in the high word for TB_THUMBTRACK and TB_THUMBPOSITION, and TB_ENDTRACK when the move ends.
#include <algorithm>
#include <vector>

#include "windowsystem/mfc/controls_pvt.h"

namespace afx_detail {

namespace {

// Being odd, it leaves 5 pixels on either side of the centre one: for a position at pixel 54,
// thumbRect gives 49 up to but not including 60.
constexpr int kThumbLength = 11; // along the channel
// More than half a thumb, so in a control of normal size the thumb stays inside the client area at
// both ends of the channel.
constexpr int kChannelMargin = 8;

// Arrow and page keys, the wheel and clicks beside the thumb go through moveBy, a held thumb
// through drag; both store pos before they call report. The state keeps low <= pos <= high:
// setRange, TBM_SETPOS, moveBy and valueAt clamp to it, and std::clamp itself requires low <=
// high.
class TrackbarBody : public ControlBody {
public:
    using ControlBody::ControlBody;

    bool vertical() const { return (style() & TBS_VERT) != 0; }

    // The TBM_ messages change the state without telling the parent; report is called for key,
    // mouse and wheel input and for a lost capture.
    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_GETDLGCODE:
            // Without this answer a dialog would use the arrow keys to move between its controls,
            // and key() would not see them.
            return DLGC_WANTARROWS;
        case TBM_GETPOS:
            return pos;
        case TBM_GETRANGEMIN:
            return low;
        case TBM_GETRANGEMAX:
            return high;
        case TBM_SETPOS:
            pos = std::clamp(static_cast<int>(lParam), low, high);
            // wParam is the redraw flag; with 0 the thumb stays where it was drawn until the next
            // paint.
            if (wParam)
                invalidate();
            return 0;
        case TBM_SETRANGE:
            // Both ends travel as signed 16-bit words, so the cast restores the sign: 0xFFF6
            // becomes -10, not 65526. The two messages below carry a whole int instead.
            setRange(static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam)), wParam != 0);
            return 0;
        case TBM_SETRANGEMIN:
            setRange(static_cast<int>(lParam), high, wParam != 0);
            return 0;
        case TBM_SETRANGEMAX:
            setRange(low, static_cast<int>(lParam), wParam != 0);
            return 0;
        case TBM_SETPAGESIZE: {
            const int old = page;
            page = static_cast<int>(lParam);
            // From now on setRange leaves the page alone instead of deriving it from the range.
            pageSet = true;
            return old;
        }
        case TBM_GETPAGESIZE:
            return page;
        case TBM_SETLINESIZE: {
            const int old = line;
            line = static_cast<int>(lParam);
            return old;
        }
        case TBM_GETLINESIZE:
            return line;
        case TBM_SETTICFREQ:
            // At least 1, since paint divides by the frequency and also steps by it: 0 would fail
            // there.
            frequency = std::max(1, static_cast<int>(wParam));
            invalidate();
            return 0;
        case TBM_SETTIC:
            if (static_cast<int>(lParam) < low || static_cast<int>(lParam) > high)
                return 0;
            ticks.push_back(static_cast<int>(lParam));
            invalidate();
            return 1;
        case TBM_CLEARTICS:
            ticks.clear();
            if (wParam)
                invalidate();
            return 0;
        case TBM_GETTHUMBRECT:
            if (lParam)
                *reinterpret_cast<RECT*>(lParam) = thumbRect();
            return 0;
        case TBM_GETCHANNELRECT:
            if (lParam)
                *reinterpret_cast<RECT*>(lParam) = channelRect();
            return 0;
        case WM_SETFOCUS:
            invalidate();
            AfxDialogFocusChanged(hwnd, reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_KILLFOCUS:
            invalidate();
            return 0;
        case WM_KEYDOWN:
            key(static_cast<int>(wParam));
            return 0;
        case WM_KEYUP:
            // Set by key() just for the keys it handles, so releasing Tab reports nothing. An
            // arrow held down repeats WM_KEYDOWN, yet the move ends once, on release.
            if (keyMoved) {
                keyMoved = false;
                report(TB_ENDTRACK);
            }
            return 0;
        case WM_LBUTTONDOWN:
            mouseDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_MOUSEMOVE:
            if (dragging)
                drag(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_LBUTTONUP:
            if (dragging) {
                // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED: with the flag
                // still set, that case would report TB_ENDTRACK ahead of TB_THUMBPOSITION and a
                // second one would follow.
                dragging = false;
                ReleaseCapture();
                report(TB_THUMBPOSITION);
                report(TB_ENDTRACK);
            } else if (paging) {
                paging = false;
                ReleaseCapture();
                report(TB_ENDTRACK);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Another window took the capture in mid-move, so the button release may not arrive
            // here; the move ends now and pos keeps its last value.
            if (dragging || paging) {
                dragging = paging = false;
                report(TB_ENDTRACK);
            }
            return 0;
        case WM_MOUSEWHEEL: {
            const int delta = static_cast<int16_t>(HIWORD(wParam));
            // Rolling the wheel up lowers the position, as the up arrow does; the sign of the
            // delta picks the direction and the step is one line.
            moveBy(delta > 0 ? -line : line, delta > 0 ? TB_LINEUP : TB_LINEDOWN);
            // There is no release to wait for, so a wheel message is a complete move.
            report(TB_ENDTRACK);
            return 0;
        }
        default:
            return handleDefault(message, wParam, lParam);
        }
    }

    // A maximum below the minimum is raised to it: 50 to 20 becomes 50 to 50. The position is
    // clamped afterwards, against the corrected ends.
    void setRange(int lo, int hi, bool redraw) {
        low = lo;
        high = std::max(lo, hi);
        pos = std::clamp(pos, low, high);
        // One fifth of the range until a page size is set: 0 to 100 gives 20, and 0 to 3 gives 1
        // rather than 0.
        if (!pageSet)
            page = std::max(1, (high - low) / 5);
        if (redraw)
            invalidate();
    }

    // A strip 4 pixels thick along the middle. A control 200 pixels wide has its channel from 8 to
    // 192; one only 10 wide gets an empty channel at 8, because std::max keeps the end from
    // falling before the start.
    RECT channelRect() const {
        const RECT r = clientRect();
        if (vertical())
            return RECT{r.right / 2 - 2, kChannelMargin, r.right / 2 + 2,
                        std::max<LONG>(kChannelMargin, r.bottom - kChannelMargin)};
        return RECT{kChannelMargin, r.bottom / 2 - 2,
                    std::max<LONG>(kChannelMargin, r.right - kChannelMargin), r.bottom / 2 + 2};
    }

    /// The pixel of a position along the channel.
    int pixelOf(int value) const {
        const RECT c = channelRect();
        const int length = vertical() ? c.bottom - c.top : c.right - c.left;
        const int start = vertical() ? c.top : c.left;
        // With an empty range the division below would be by zero; the thumb stands at the start.
        if (high == low)
            return start;
        // The product is taken in 64 bits, as a wide range times the length can exceed an int. For
        // 0 to 100 on a channel from 8 to 192, 25 lies at 8 + 25 * 184 / 100 = 54.
        return start + static_cast<int>(static_cast<int64_t>(value - low) * length / (high - low));
    }

    // The inverse of pixelOf, rounded to the nearest value by adding half the length. On the same
    // channel pixel 54 gives (4600 + 92) / 184 = 25 and pixel 55 gives 26. Pixels beyond the
    // channel yield low or high, so a drag may leave the control.
    int valueAt(int pixel) const {
        const RECT c = channelRect();
        // An empty channel has length 0, which must not become the divisor.
        const int length = std::max(1, static_cast<int>(vertical() ? c.bottom - c.top : c.right - c.left));
        const int start = vertical() ? c.top : c.left;
        const int64_t v = low + (static_cast<int64_t>(pixel - start) * (high - low) + length / 2) / length;
        return std::clamp(static_cast<int>(v), low, high);
    }

    // Used both to paint the thumb and to test clicks, so what is drawn is what can be grabbed.
    RECT thumbRect() const {
        const RECT r = clientRect();
        const int at = pixelOf(pos);
        if (vertical())
            return RECT{2, at - kThumbLength / 2, std::max<LONG>(2, r.right - 2), at + kThumbLength / 2 + 1};
        return RECT{at - kThumbLength / 2, 2, at + kThumbLength / 2 + 1, std::max<LONG>(2, r.bottom - 2)};
    }

    // SendMessage returns after the parent has handled the code, and a parent that asks with
    // TBM_GETPOS meanwhile gets the new position. The high word keeps just 16 bits: -1 arrives as
    // 65535. The control's handle in lParam lets CWnd::OnWndMsg reflect the message.
    void report(int code) {
        HWND p = parent();
        if (!p)
            return;
        const WPARAM w = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION)
                             ? MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos))
                             : static_cast<WPARAM>(code);
        SendMessage(p, vertical() ? WM_VSCROLL : WM_HSCROLL, w, reinterpret_cast<LPARAM>(hwnd));
    }

    // The code is reported even when the position is already at its end: at 100 of 100 the right
    // arrow still sends TB_LINEDOWN, but nothing is redrawn.
    void moveBy(int delta, int code) {
        const int next = std::clamp(pos + delta, low, high);
        if (next != pos) {
            pos = next;
            invalidate();
        }
        report(code);
    }

    void key(int k) {
        keyMoved = true;
        switch (k) {
        case VK_LEFT:
        case VK_UP:
            moveBy(-line, TB_LINEUP);
            break;
        case VK_RIGHT:
        case VK_DOWN:
            moveBy(line, TB_LINEDOWN);
            break;
        case VK_PRIOR:
            moveBy(-page, TB_PAGEUP);
            break;
        case VK_NEXT:
            moveBy(page, TB_PAGEDOWN);
            break;
        case VK_HOME:
            // The distance to the end is passed as the delta, so moveBy lands exactly on low;
            // VK_END does the same with high.
            moveBy(low - pos, TB_TOP);
            break;
        case VK_END:
            moveBy(high - pos, TB_BOTTOM);
            break;
        default:
            keyMoved = false;
            break;
        }
    }

    void mouseDown(POINT p) {
        // SetFocus runs the handlers of other windows, and one of them may destroy this control.
        // The handle is kept in a local so that IsWindow can be asked without reading a member.
        HWND self = hwnd;
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        if (!IsWindow(self))
            return;
        const RECT thumb = thumbRect();
        // With the capture, moves and the release reach this control even outside its area.
        SetCapture(hwnd);
        if (PtInRect(&thumb, p)) {
            dragging = true;
            // Where on the thumb it was grabbed, so that it does not jump to the mouse: with the
            // centre at 54 and a click at 57 the offset is 3, and a move to 60 looks up pixel 57.
            grabOffset = (vertical() ? p.y : p.x) - pixelOf(pos);
            return;
        }
        paging = true;
        const bool before = (vertical() ? p.y : p.x) < pixelOf(pos);
        moveBy(before ? -page : page, before ? TB_PAGEUP : TB_PAGEDOWN);
    }

    void drag(POINT p) {
        const int next = valueAt((vertical() ? p.y : p.x) - grabOffset);
        // Neighbouring pixels often map to one value; the parent hears of changes only.
        if (next == pos)
            return;
        pos = next;
        invalidate();
        report(TB_THUMBTRACK);
    }

    // Later parts are drawn over earlier ones: background, channel, ticks, thumb, focus rectangle.
    void paint(draw::GdiDc& dc, const RECT& r) override {
        paint::fill(dc, r, COLOR_BTNFACE);
        const RECT c = channelRect();
        paint::field(dc, c, true);
        // Tick marks every `frequency` values and at the set ticks, below (right of) the channel.
        if (!(style() & TBS_NOTICKS)) {
            auto tick = [&](int value) {
                const int at = pixelOf(value);
                if (vertical())
                    paint::fill(dc, RECT{r.right - 4, at, r.right - 1, at + 1}, COLOR_BTNTEXT);
                else
                    paint::fill(dc, RECT{at, r.bottom - 4, at + 1, r.bottom - 1}, COLOR_BTNTEXT);
            };
            const int length = vertical() ? c.bottom - c.top : c.right - c.left;
            // Regular ticks need about two pixels apiece, else just the ends are marked. On 184
            // pixels the range 0 to 100 at frequency 1 fails (100 > 92), while frequency 5 passes
            // (20). The 64-bit counter can step past a maximum near the largest int without
            // overflowing.
            if ((style() & TBS_AUTOTICKS) && (high - low) / frequency <= length / 2)
                for (int64_t v = low; v <= high; v += frequency)
                    tick(static_cast<int>(v));
            else {
                tick(low);
                tick(high);
            }
            for (int v : ticks)
                tick(v);
        }
        paint::raised(dc, thumbRect(), dragging);
        if (focused())
            paint::focusRect(dc, r);
    }

    int low = 0;
    int high = 100;
    int pos = 0;
    // A fifth of the default range, as setRange would derive it.
    int page = 20;
    bool pageSet = false;
    int line = 1;
    int frequency = 1;
    std::vector<int> ticks;
    bool dragging = false;
    bool paging = false;
    bool keyMoved = false;
    int grabOffset = 0;
};

} // namespace

LRESULT trackbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controlProc<TrackbarBody>(hwnd, message, wParam, lParam);
}

} // namespace afx_detail

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    afx_detail::registerClasses();
    return CWnd::CreateEx(0, TRACKBAR_CLASS, u"", style | WS_CHILD, rect, parent, id);
}
// Two messages, because TBM_SETRANGE holds 16 bits for an end. The first asks for no redraw, so
// the half-changed range is not painted.
void CSliderCtrl::SetRange(int min, int max, BOOL redraw) {
    SendMessage(TBM_SETRANGEMIN, 0, min);
    SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(redraw), max);
}
void CSliderCtrl::GetRange(int& min, int& max) const {
    min = GetRangeMin();
    max = GetRangeMax();
}
int CSliderCtrl::GetRangeMin() const {
    return static_cast<int>(SendMessage(TBM_GETRANGEMIN));
}
int CSliderCtrl::GetRangeMax() const {
    return static_cast<int>(SendMessage(TBM_GETRANGEMAX));
}
void CSliderCtrl::SetPos(int pos) {
    SendMessage(TBM_SETPOS, 1, pos);
}
int CSliderCtrl::GetPos() const {
    return static_cast<int>(SendMessage(TBM_GETPOS));
}
int CSliderCtrl::SetPageSize(int size) {
    return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size));
}
int CSliderCtrl::GetPageSize() const {
    return static_cast<int>(SendMessage(TBM_GETPAGESIZE));
}
int CSliderCtrl::SetLineSize(int size) {
    return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size));
}
int CSliderCtrl::GetLineSize() const {
    return static_cast<int>(SendMessage(TBM_GETLINESIZE));
}
void CSliderCtrl::SetTicFreq(int freq) {
    SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(freq));
}
BOOL CSliderCtrl::SetTic(int pos) {
    return static_cast<BOOL>(SendMessage(TBM_SETTIC, 0, pos));
}
void CSliderCtrl::ClearTics(BOOL redraw) {
    SendMessage(TBM_CLEARTICS, static_cast<WPARAM>(redraw));
}
void CSliderCtrl::GetThumbRect(RECT* rect) const {
    SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(rect));
}
void CSliderCtrl::GetChannelRect(RECT* rect) const {
    SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(rect));
}
