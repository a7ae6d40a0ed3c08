// The progress bar: a range, a position kept inside it, a step, and a state (normal, error,
// paused) that changes its colour.
#include <algorithm>

#include "windowsystem/mfc/controls_pvt.h"

namespace afx_detail {

namespace {

// Both setRange and setPos clamp the position, so low <= pos <= high holds after each message and
// paint can rely on it. The step has no such limit, and stepping copes with a negative or
// oversized one.
class ProgressBody : public ControlBody {
public:
    using ControlBody::ControlBody;

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case PBM_SETRANGE: {
            const LRESULT old = MAKELONG(static_cast<WORD>(low), static_cast<WORD>(high));
            // Going through int16_t keeps the sign of each half: a low word of 0xFFF6 becomes -10,
            // not 65526.
            setRange(static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam)));
            return old;
        }
        case PBM_SETRANGE32: {
            // The old limits are squeezed into 16 bits each, so a high of 100000 comes back as
            // 34464. PBM_GETRANGE gives the full values.
            const LRESULT old = MAKELONG(static_cast<WORD>(low), static_cast<WORD>(high));
            setRange(static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam));
            return old;
        }
        case PBM_GETRANGE:
            if (lParam) {
                PBRANGE* r = reinterpret_cast<PBRANGE*>(lParam);
                r->iLow = low;
                r->iHigh = high;
            }
            // A non-zero wParam asks for the low limit, zero for the high one; this works with or
            // without a PBRANGE to fill.
            return wParam ? low : high;
        case PBM_SETPOS:
            return setPos(static_cast<int>(static_cast<intptr_t>(wParam)));
        case PBM_DELTAPOS:
            // The sum is clamped, not wrapped: with the default range, 95 plus 10 stops at 100,
            // whereas PBM_STEPIT would go round to 5.
            return setPos(pos + static_cast<int>(static_cast<intptr_t>(wParam)));
        case PBM_GETPOS:
            return pos;
        case PBM_SETSTEP: {
            const int old = step;
            step = static_cast<int>(static_cast<intptr_t>(wParam));
            return old;
        }
        case PBM_STEPIT: {
            // Past the end, the bar starts over from the beginning.
            int next = pos + step;
            // Landing exactly on high stays there, so a full bar can be seen before the next step
            // wraps. With 0 to 100, a step of 10 from 95 gives 105 and then 5; a step of -10 from
            // 3 gives -7 and then 93.
            if (next > high)
                next = low + (next - high);
            else if (next < low)
                next = high - (low - next);
            // A step longer than the range can still be outside after one wrap, and the clamp
            // catches it: in 0 to 10, a step of 30 from 5 gives 35, then 25, and ends at 10.
            return setPos(next);
        }
        case PBM_SETSTATE: {
            const int old = state;
            // The comparison is unsigned, so a negative state turns into a huge number and fails
            // the upper bound. A rejected value leaves the state as it was.
            if (wParam >= static_cast<WPARAM>(PBST_NORMAL) && wParam <= static_cast<WPARAM>(PBST_PAUSED))
                state = static_cast<int>(wParam);
            invalidate();
            return old;
        }
        case PBM_GETSTATE:
            return state;
        default:
            return handleDefault(message, wParam, lParam);
        }
    }

    // A reversed range collapses to its low end: 50 and 20 become 50 and 50. std::clamp needs its
    // low bound not to exceed its high one, so high has to be settled before the position is
    // clamped.
    void setRange(int lo, int hi) {
        low = lo;
        high = std::max(lo, hi);
        pos = std::clamp(pos, low, high);
        invalidate();
    }

    // Returns the position from before the change, which is also the reply to PBM_SETPOS,
    // PBM_DELTAPOS and PBM_STEPIT. An unchanged position asks for no repaint.
    int setPos(int next) {
        const int old = pos;
        pos = std::clamp(next, low, high);
        if (pos != old)
            invalidate();
        return old;
    }

    void paint(draw::GdiDc& dc, const RECT& r) override {
        paint::fill(dc, r, COLOR_BTNFACE);
        paint::frame(dc, r, COLOR_BTNSHADOW);
        const bool vertical = (style() & PBS_VERTICAL) != 0;
        // One pixel is left on each side so that the bar does not cover the frame drawn above.
        const RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        const int length = vertical ? in.bottom - in.top : in.right - in.left;
        // The product is formed in 64 bits because a wide range times the length can exceed an
        // int. In 0 to 200, position 50 over 300 pixels fills 75; an empty range fills nothing and
        // avoids dividing by zero.
        const int done =
            high > low ? static_cast<int>(static_cast<int64_t>(pos - low) * length / (high - low)) : 0;
        const RECT bar = vertical ? RECT{in.left, in.bottom - done, in.right, in.bottom}
                                  : RECT{in.left, in.top, in.left + done, in.bottom};
        // Green while running, red on an error, yellow while paused.
        const uint32_t color = state == PBST_ERROR    ? 0x002020D0u
                               : state == PBST_PAUSED ? 0x0000C0D8u
                                                      : 0x0030B030u;
        paint::fillRgb(dc, bar, color);
    }

    int low = 0;
    int high = 100;
    int pos = 0;
    int step = 10;
    int state = PBST_NORMAL;
};

} // namespace

LRESULT progressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controlProc<ProgressBody>(hwnd, message, wParam, lParam);
}

} // namespace afx_detail

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The window class has to exist before CreateEx names it. This runs on each creation, so
    // registerClasses must put up with repeated calls.
    afx_detail::registerClasses();
    return CWnd::CreateEx(0, PROGRESS_CLASS, u"", style | WS_CHILD, rect, parent, id);
}
void CProgressCtrl::SetRange(short low, short high) {
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(low), static_cast<WORD>(high)));
}
void CProgressCtrl::SetRange32(int low, int high) {
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(static_cast<intptr_t>(low)), high);
}
void CProgressCtrl::GetRange(int& low, int& high) const {
    PBRANGE r;
    SendMessage(PBM_GETRANGE, 1, reinterpret_cast<LPARAM>(&r));
    low = r.iLow;
    high = r.iHigh;
}
int CProgressCtrl::SetPos(int pos) {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(static_cast<intptr_t>(pos))));
}
int CProgressCtrl::GetPos() const {
    return static_cast<int>(SendMessage(PBM_GETPOS));
}
int CProgressCtrl::OffsetPos(int delta) {
    return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(static_cast<intptr_t>(delta))));
}
int CProgressCtrl::SetStep(int step) {
    return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(static_cast<intptr_t>(step))));
}
int CProgressCtrl::StepIt() {
    return static_cast<int>(SendMessage(PBM_STEPIT));
}
int CProgressCtrl::SetState(int state) {
    return static_cast<int>(SendMessage(PBM_SETSTATE, static_cast<WPARAM>(state)));
}
int CProgressCtrl::GetState() const {
    return static_cast<int>(SendMessage(PBM_GETSTATE));
}
