// Progress bars, trackbars, tooltips and date-time pickers.
#include <ctime>
#include <tuple>

#include "windowsystem/mfc/controls_pvt.h"
#include "windowsystem/mfc/tests/mfc_test_support.h"

using namespace mfctest;

// Runs the steps on one bar, each starting at the position the step before left, and checks both
// what the call returns and where the bar then stands.
TEST(ProgressBar, RangePositionStepAndState) {
    Recorder parent;
    CProgressCtrl bar;
    ASSERT_TRUE(bar.Create(WS_VISIBLE | PBS_SMOOTH, CRect(10, 10, 210, 30), &parent, 50));
    int lo = -1, hi = -1;
    // Read before any range is set, so these are the control's defaults, 0 to 100.
    bar.GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    bar.SetRange32(0, 4000);
    struct Step {
        const char* what;
        std::function<int()> act;
        // The setters answer with the position before the call, which is why it mostly equals the
        // `pos` of the step above.
        int returned;
        int pos;
    } steps[] = {
        {"set returns the previous position", [&] { return bar.SetPos(1500); }, 0, 1500},
        {"beyond the range is clamped", [&] { return bar.SetPos(9000); }, 1500, 4000},
        {"offset", [&] { return bar.OffsetPos(-500); }, 4000, 3500},
        {"a step past the end starts over",
         [&] {
             // From 3500 a step of 1000 leads to 4500, which is 500 past the end at 4000, so the
             // bar goes on at 500.
             bar.SetStep(1000);
             return bar.StepIt();
         },
         3500, 500},
        {"a smaller range takes the position with it",
         [&] {
             // The position 500 lies outside the new range and is pulled back to its end, 100.
             bar.SetRange(0, 100);
             return bar.GetPos();
         },
         100, 100},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.act(), s.returned) << s.what;
        EXPECT_EQ(bar.GetPos(), s.pos) << s.what;
    }
    EXPECT_EQ(bar.SetState(PBST_ERROR), PBST_NORMAL);
    EXPECT_EQ(bar.GetState(), PBST_ERROR);
    EXPECT_EQ(bar.SetState(99), PBST_ERROR) << "an unknown state is ignored";
    EXPECT_EQ(bar.GetState(), PBST_ERROR);
    // A progress bar reports none of these changes to its parent.
    EXPECT_TRUE(parent.take().empty());
}

// Drives the slider through keys, a channel click and a drag. The steps build on each other, so
// changing one shifts the expected positions after it.
TEST(Trackbar, KeysClicksAndDragsReportScrollCodes) {
    Recorder parent;
    CSliderCtrl slider, vertical;
    ASSERT_TRUE(slider.Create(WS_VISIBLE | WS_TABSTOP | TBS_NOTICKS, CRect(10, 10, 226, 40), &parent, 51));
    vertical.Create(WS_VISIBLE | TBS_VERT, CRect(300, 10, 330, 210), &parent, 52);
    slider.SetRange(0, 100);
    slider.SetPos(50);
    // Nothing set a page size, so it follows the range: a fifth of 100.
    EXPECT_EQ(slider.GetPageSize(), 20);
    CRect channel, thumb;
    slider.GetChannelRect(&channel);
    slider.GetThumbRect(&thumb);
    // Position 50 of 0 to 100 puts the thumb's centre at the middle of the channel.
    EXPECT_EQ(thumb.CenterPoint().x, channel.left + channel.Width() / 2);
    const int y = thumb.CenterPoint().y;
    // The position stays 0 for the codes that are not about the thumb, since those messages carry
    // none; the owner asks the control for it.
    auto h = [](int code, int pos = 0) {
        return "HSCROLL(" + std::to_string(code) + "," + std::to_string(pos) + ")";
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        // The horizontal slider's position after the step; the step on the vertical bar leaves it
        // unchanged.
        int pos;
        std::vector<std::string> notices;
    } steps[] = {
        {"Right is a line down",
         [&] {
             slider.SendMessage(WM_KEYDOWN, VK_RIGHT);
             slider.SendMessage(WM_KEYUP, VK_RIGHT);
         },
         51,
         {h(TB_LINEDOWN), h(TB_ENDTRACK)}},
        {"Page Up",
         [&] {
             // A page up takes 20 from 51 and gives 31. The end of the track is reported when the
             // key is released.
             slider.SendMessage(WM_KEYDOWN, VK_PRIOR);
             slider.SendMessage(WM_KEYUP, VK_PRIOR);
         },
         31,
         {h(TB_PAGEUP), h(TB_ENDTRACK)}},
        {"End",
         [&] {
             slider.SendMessage(WM_KEYDOWN, VK_END);
             slider.SendMessage(WM_KEYUP, VK_END);
         },
         100,
         {h(TB_BOTTOM), h(TB_ENDTRACK)}},
        {"a click on the channel before the thumb pages up",
         [&] {
             // Two pixels into the channel is well before the thumb at 100, so the click pages up
             // once, to 80.
             slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(channel.left + 2, y));
             slider.SendMessage(WM_LBUTTONUP, 0, at(channel.left + 2, y));
         },
         80,
         {h(TB_PAGEUP), h(TB_ENDTRACK)}},
        {"dragging the thumb tracks, then sets the position",
         [&] {
             // The thumb has moved since the first measurement, so its rectangle is read again.
             CRect t;
             slider.GetThumbRect(&t);
             const int x = t.CenterPoint().x;
             slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
             // A quarter of the channel stands for 25 units: 80 - 25 = 55. The next move goes 30
             // pixels beyond the channel and is held at 0.
             slider.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(x - channel.Width() / 4, y));
             slider.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(channel.left - 30, y));
             slider.SendMessage(WM_LBUTTONUP, 0, at(channel.left - 30, y));
         },
         0,
         {h(TB_THUMBTRACK, 55), h(TB_THUMBTRACK, 0), h(TB_THUMBPOSITION, 0), h(TB_ENDTRACK)}},
        {"a vertical trackbar reports WM_VSCROLL",
         [&] {
             // Down raises a vertical trackbar's value by one, from 0 to 1, which the check after
             // the loop reads.
             vertical.SendMessage(WM_KEYDOWN, VK_DOWN);
             vertical.SendMessage(WM_KEYUP, VK_DOWN);
         },
         0,
         {"VSCROLL(1,0)", "VSCROLL(8,0)"}},
        {"a program's SetPos reports nothing", [&] { slider.SetPos(-5); }, 0, {}},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(slider.GetPos(), s.pos) << s.what;
        EXPECT_EQ(parent.take(), s.notices) << s.what;
    }
    EXPECT_EQ(vertical.GetPos(), 1);
}

namespace {

/// A window whose tooltip tools ask it for their texts.
class TipOwner : public Recorder {
public:
    // Answers WM_NOTIFY itself and passes the rest straight to CWnd, so the tips' notifications
    // are counted here and nothing goes through Recorder's own handling.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY) {
            NMHDR* nm = reinterpret_cast<NMHDR*>(lParam);
            if (nm->code == TTN_GETDISPINFO) {
                auto* info = reinterpret_cast<NMTTDISPINFO*>(nm);
                asked.push_back(static_cast<int>(nm->idFrom));
                // Adding the id to '0' gives a single digit: tool 3 asks and gets "Tip of tool 3".
                // It holds for ids 0 to 9.
                text = u"Tip of tool " + std::u16string(1, static_cast<char16_t>(u'0' + nm->idFrom));
                // The tooltip receives a pointer, so the text lives in a member; a local string
                // would be gone when the handler returns.
                info->lpszText = text.data();
            }
            if (nm->code == TTN_SHOW)
                shows++;
            if (nm->code == TTN_POP)
                pops++;
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::u16string text;
    // The ids of the tools that asked for a text, in order; a repeated request would appear as a
    // second entry.
    std::vector<int> asked;
    int shows = 0, pops = 0;
};

// Builds the message as a queue would deliver it: the client point in lParam and the same point in
// screen coordinates in pt.
MSG mouseMove(HWND h, int x, int y) {
    MSG m{};
    m.hwnd = h;
    m.message = WM_MOUSEMOVE;
    m.lParam = at(x, y);
    POINT p{x, y};
    ClientToScreen(h, &p);
    m.pt = p;
    return m;
}

} // namespace

// Follows two tools through waiting, showing and popping on a clock moved by hand. Mouse moves
// reach the tooltip only through RelayEvent, and its timers run only when messages are pumped.
TEST(Tooltip, DelaysCallbackTextsShowAndPop) {
    auto clock = std::make_shared<ManualClock>(1000);
    SetMessageClock(clock);
    TipOwner owner;
    CButton button;
    button.Create(u"Button", WS_VISIBLE, CRect(200, 10, 280, 40), &owner, 9);
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&owner, TTS_ALWAYSTIP));
    tip.SetDelayTime(TTDT_INITIAL, 400);
    tip.SetDelayTime(TTDT_AUTOPOP, 3000);
    const RECT area{10, 10, 110, 60};
    // This tool is a rectangle of the owner's client area with its text fetched on demand; the
    // next one is a whole window with a fixed text.
    ASSERT_TRUE(tip.AddTool(&owner, LPSTR_TEXTCALLBACK, &area, 3));
    ASSERT_TRUE(tip.AddTool(&button, u"A button && more"));
    EXPECT_EQ(tip.GetToolCount(), 2);
    // Moving the clock alone fires nothing; pumping afterwards lets the timers that have come due
    // run.
    auto advance = [&](uint64_t ms) {
        clock->advance(ms);
        PumpWaitingMessages();
    };
    auto relay = [&](MSG m) {
        tip.RelayEvent(&m);
        PumpWaitingMessages();
    };

    relay(mouseMove(owner.m_hWnd, 50, 30));
    advance(300);
    EXPECT_FALSE(tip.IsWindowVisible()) << "before the initial delay";
    // Makes 500 ms since the pointer came to rest, past the initial delay of 400.
    advance(200);
    ASSERT_TRUE(tip.IsWindowVisible());
    EXPECT_EQ(owner.asked, std::vector<int>{3});
    EXPECT_EQ(owner.shows, 1);
    EXPECT_EQ(tip.GetWindowText(), u"Tip of tool 3");
    CRect shown;
    tip.GetWindowRect(&shown);
    // The tip stands in screen coordinates, so the pointer's client point is converted before the
    // two are compared.
    POINT cursor{50, 30};
    owner.ClientToScreen(&cursor);
    EXPECT_EQ(shown.left, cursor.x);
    EXPECT_GT(shown.top, cursor.y) << "below the pointer";

    relay(mouseMove(owner.m_hWnd, 55, 31));
    EXPECT_TRUE(tip.IsWindowVisible()) << "moving inside the tool keeps the tip";
    // The point 150,150 is outside the tool's rectangle, which ends at 110,60, and over no other
    // tool.
    relay(mouseMove(owner.m_hWnd, 150, 150));
    EXPECT_FALSE(tip.IsWindowVisible()) << "leaving the tool pops it";
    EXPECT_EQ(owner.pops, 1);

    // A window tool with its own text; "&&" shows one ampersand; it pops after the automatic delay.
    relay(mouseMove(button.m_hWnd, 5, 5));
    advance(450);
    ASSERT_TRUE(tip.IsWindowVisible());
    EXPECT_EQ(tip.GetWindowText(), u"A button & more");
    // Goes beyond the 3000 ms set for TTDT_AUTOPOP.
    advance(3100);
    EXPECT_FALSE(tip.IsWindowVisible());

    // A narrow maximum width wraps the text; an inactive tooltip shows nothing.
    tip.UpdateTipText(u"one two three four", &button);
    // The result is the previous limit, -1 for none. The limit is one pixel wider than "one two",
    // so "three" starts a new line, and "three four" does not fit on one line either.
    EXPECT_EQ(tip.SetMaxTipWidth(afx_detail::textWidth(u"one two") + 1), -1); // "one two" fits, no more
    // The pointer leaves the button first, so the next move enters the tool anew and starts its
    // delay again.
    relay(mouseMove(owner.m_hWnd, 150, 150));
    relay(mouseMove(button.m_hWnd, 6, 6));
    advance(450);
    EXPECT_EQ(tip.GetWindowText(), u"one two\nthree\nfour");
    tip.Activate(0);
    EXPECT_FALSE(tip.IsWindowVisible());
    // The tools are entered just as before, but while the tip is inactive even 1000 ms bring
    // nothing up.
    relay(mouseMove(owner.m_hWnd, 150, 150));
    relay(mouseMove(button.m_hWnd, 7, 7));
    advance(1000);
    EXPECT_FALSE(tip.IsWindowVisible());
    tip.DestroyWindow();
    // Puts the normal clock back for the tests that follow.
    SetMessageClock(nullptr);
}

// Only moves are relayed, yet a press on a tool's window ends its tip, shown or still waiting for its
// delay, so that no tip stands over a dialog the press opens; a press elsewhere leaves it.
TEST(Tooltip, APressOnTheToolsWindowEndsItsTip) {
    auto clock = std::make_shared<ManualClock>(1000);
    SetMessageClock(clock);
    TipOwner owner;
    CButton button, other;
    button.Create(u"About", WS_VISIBLE, CRect(200, 10, 280, 40), &owner, 9);
    other.Create(u"Other", WS_VISIBLE, CRect(300, 10, 380, 40), &owner, 10);
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&owner, TTS_ALWAYSTIP));
    tip.SetDelayTime(TTDT_INITIAL, 400);
    ASSERT_TRUE(tip.AddTool(&button, u"About the program"));
    auto advance = [&](uint64_t ms) {
        clock->advance(ms);
        PumpWaitingMessages();
    };
    auto relay = [&](MSG m) {
        tip.RelayEvent(&m);
        PumpWaitingMessages();
    };
    // Sends the press through AfxPreTranslateMessage and not through RelayEvent, so the tooltip
    // has to learn of it without the program's help. The point comes from mouseMove; just the
    // message is changed.
    auto press = [&](HWND h) {
        MSG m = mouseMove(h, 5, 5);
        m.message = WM_LBUTTONDOWN;
        AfxPreTranslateMessage(&m);
        PumpWaitingMessages();
    };

    relay(mouseMove(button.m_hWnd, 5, 5));
    advance(450);
    ASSERT_TRUE(tip.IsWindowVisible());
    press(other.m_hWnd);
    EXPECT_TRUE(tip.IsWindowVisible()) << "a press on another window";
    press(button.m_hWnd);
    EXPECT_FALSE(tip.IsWindowVisible()) << "a press on the tool";

    // Leaves and enters again, so that a new tip begins to wait for its delay.
    relay(mouseMove(owner.m_hWnd, 150, 150));
    relay(mouseMove(button.m_hWnd, 6, 6));
    // With 100 of the 400 ms gone the tip is still waiting when the press comes; the 1000 ms after
    // it would show a tip that was not cancelled.
    advance(100);
    press(button.m_hWnd);
    advance(1000);
    EXPECT_FALSE(tip.IsWindowVisible()) << "pressed before its delay, the tip never shows";
    tip.DestroyWindow();
    SetMessageClock(nullptr);
}

namespace {

// Without a time the result is midnight. The day of the week is not filled in; the weekdays in the
// expected texts are worked out by the picker.
SYSTEMTIME date(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    return st;
}

} // namespace

// Sets one value and changes only the format, so each line of the table is another view of
// 2023-05-06 14:07:09.
TEST(DateTimePicker, FormatsShowTheValue) {
    Recorder parent;
    CDateTimeCtrl picker;
    ASSERT_TRUE(picker.Create(WS_VISIBLE, CRect(10, 10, 200, 32), &parent, 60));
    const SYSTEMTIME st = date(2023, 5, 6, 14, 7, 9);
    picker.SetTime(&st);
    // A single letter drops the leading zero, so d/M/yy shows 6/5/23, and h turns 14 into 2 with
    // PM from tt. Quoted text is taken as it stands, even if it contains format letters, and two
    // quotes inside it give one apostrophe.
    struct Case {
        const char16_t* format;
        const char16_t* shown;
    } cases[] = {
        {u"yyyy-MM-dd", u"2023-05-06"},
        {u"HH:mm:ss", u"14:07:09"},
        {u"HH:mm' (HH:mm)'", u"14:07 (HH:mm)"},
        {u"d/M/yy h:mm tt", u"6/5/23 2:07 PM"},
        {u"dddd, MMMM d, yyyy", u"Saturday, May 6, 2023"},
        {u"ddd MMM dd", u"Sat May 06"},
        {u"'It''s' H'h'", u"It's 14h"},
    };
    for (const Case& c : cases) {
        picker.SetFormat(c.format);
        EXPECT_EQ(picker.GetWindowText(), std::u16string(c.shown)) << CString(c.format).utf8();
    }
    SYSTEMTIME out;
    EXPECT_EQ(picker.GetTime(&out), static_cast<DWORD>(GDT_VALID));
    // The value set above names no weekday; the picker derives Saturday from the date.
    EXPECT_EQ(out.wDayOfWeek, 6) << "Saturday";
    // February has no 30th, so the value is refused.
    const SYSTEMTIME bad = date(2023, 2, 30);
    EXPECT_FALSE(picker.SetTime(&bad));
    EXPECT_FALSE(picker.SetTimeNone()) << "only with DTS_SHOWNONE";
    EXPECT_TRUE(parent.take().empty()) << "changes by the program send nothing";
}

// Types, steps and clicks in one spin picker and compares each notification with the full value it
// carries. The selected field and the value pass from step to step, except where a step sets the
// time again.
TEST(DateTimePicker, TheUsersEditsNotifyInsideTheRange) {
    Recorder parent;
    CDateTimeCtrl picker;
    picker.Create(WS_VISIBLE | WS_TABSTOP | DTS_UPDOWN, CRect(10, 10, 200, 32), &parent, 61);
    picker.SetFormat(u"yyyy-MM-dd HH:mm");
    const SYSTEMTIME st = date(2024, 1, 31, 23, 58);
    picker.SetTime(&st);
    const SYSTEMTIME lo = date(1800, 1, 1), hi = date(2024, 12, 31, 23, 59, 59);
    // The upper end lies in the same year as the value, which is what the first step runs into.
    picker.SetRange(&lo, &hi);
    picker.SetFocus();
    // Drops whatever setting up and taking the focus reported, so the first step starts with an
    // empty record.
    parent.take();
    auto change = [](const char* when) {
        return std::string("NOTIFY(61,") + std::to_string(static_cast<int>(DTN_DATETIMECHANGE)) + "," + when +
               ")";
    };
    auto key = [&](int k) { picker.SendMessage(WM_KEYDOWN, static_cast<WPARAM>(k)); };
    auto type = [&](std::u16string_view s) {
        for (char16_t c : s)
            picker.SendMessage(WM_CHAR, c);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> notices;
    } steps[] = {
        {"Up on the year (the first field) is held at the range's end",
         [&] { key(VK_UP); },
         {change("2024-12-31 23:59:59 dow2")}},
        {"Right to the month; Up makes February with day 29",
         [&] {
             // The first step moved the value to the end of December, so it is set back. January
             // 31 with the month raised becomes February, whose last day in 2024 is the 29th.
             picker.SetTime(&st);
             key(VK_RIGHT);
             key(VK_UP);
         },
         {change("2024-02-29 23:58:00 dow4")}},
        {"Down wraps December",
         [&] {
             // The month goes from 2 to 1 and then wraps to 12. The year stays 2024, and so does
             // the day 29, which both months have.
             key(VK_DOWN);
             key(VK_DOWN);
         },
         {change("2024-01-29 23:58:00 dow1"), change("2024-12-29 23:58:00 dow0")}},
        {"digits into the day",
         [&] {
             // Two digits give one notification: the 0 alone is no day, and the change comes with
             // the 7.
             key(VK_RIGHT);
             type(u"07");
         },
         {change("2024-12-07 23:58:00 dow6")}},
        {"hours wrap from 23 to 0",
         [&] {
             // The hour wraps on its own: 23 becomes 0 while the date stays December 7.
             key(VK_RIGHT);
             key(VK_UP);
         },
         {change("2024-12-07 00:58:00 dow6")}},
        {"the spin button's lower half steps down",
         [&] {
             // The point is 4 pixels from the right edge and 3 from the bottom, inside the lower
             // half, and acts on the hour selected before: 0 goes back to 23.
             CRect r;
             picker.GetClientRect(&r);
             picker.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(r.right - 4, r.bottom - 3));
         },
         {change("2024-12-07 23:58:00 dow6")}},
        {"End goes to the last field; typed minutes",
         [&] {
             // A single 5 takes effect at once as minute 05, without waiting for a second digit.
             key(VK_END);
             type(u"5");
         },
         {change("2024-12-07 23:05:00 dow6")}},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(parent.take(), s.notices) << s.what;
    }
    EXPECT_EQ(picker.GetWindowText().str(), u"2024-12-07 23:05");

    CDateTimeCtrl none;
    none.Create(WS_VISIBLE | DTS_SHOWNONE, CRect(10, 50, 200, 72), &parent, 62);
    // This picker has DTS_SHOWNONE, so it accepts having no value and GetTime answers GDT_NONE.
    EXPECT_TRUE(none.SetTimeNone());
    SYSTEMTIME out;
    EXPECT_EQ(none.GetTime(&out), static_cast<DWORD>(GDT_NONE));
    none.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(4, 8)); // the check box
    EXPECT_EQ(none.GetTime(&out), static_cast<DWORD>(GDT_VALID));
    const auto notices = parent.take();
    // Ends in the first digit of the year, so it fits a change that carries a date and leaves
    // other notifications out of the count.
    const std::string prefix = "NOTIFY(62," + std::to_string(static_cast<int>(DTN_DATETIMECHANGE)) + ",2";
    EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                            [&](const std::string& n) { return n.rfind(prefix, 0) == 0; }),
              1)
        << "the check box gives a value: one change, valid";
}

namespace {

// The picker answers with its calendar's window, or null while none is open; the tests use that to
// check that it closed.
HWND openCalendar(CDateTimeCtrl& picker) {
    return reinterpret_cast<HWND>(picker.SendMessage(DTM_GETMONTHCAL));
}

/// Presses the mouse on a part of the open calendar.
void pressOn(CDateTimeCtrl& picker, int part) {
    // The press is posted, so the calendar's own loop reads it. A failed ASSERT leaves this helper
    // but not the test that called it.
    HWND calendar = openCalendar(picker);
    ASSERT_NE(calendar, nullptr);
    const RECT r = afx_detail::calendarPartRect(calendar, part);
    // An empty rectangle would mean that the calendar does not show the part at present.
    ASSERT_LT(r.left, r.right) << part;
    ::PostMessage(calendar, WM_LBUTTONDOWN, MK_LBUTTON, at((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

// tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
SYSTEMTIME localToday() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

} // namespace

// Opens the calendar with F4, Alt+Down or the drop button and expects drop, change and close in
// that order, with no change when nothing new is picked. The opening call returns only after the
// calendar is closed, so its input is queued beforehand.
TEST(DateTimePicker, TheMonthCalendarPicksADayAndNotifiesAroundIt) {
    Recorder parent;
    LoopAction inLoop;
    CDateTimeCtrl picker, spin;
    ASSERT_TRUE(picker.Create(WS_VISIBLE | WS_TABSTOP, CRect(10, 10, 200, 32), &parent, 63));
    picker.SetFormat(u"yyyy-MM-dd HH:mm");
    const SYSTEMTIME st = date(2024, 1, 31, 9, 30);
    picker.SetTime(&st);
    const SYSTEMTIME lo = date(2023, 12, 20), hi = date(2024, 3, 10, 8);
    // From 20 December 2023 to 10 March 2024 at 08:00; several steps run into one of these ends on
    // purpose.
    picker.SetRange(&lo, &hi);
    picker.SetFocus();
    parent.take();
    const std::string dropped = "NOTIFY(63," + std::to_string(static_cast<int>(DTN_DROPDOWN)) + ")";
    const std::string closed = "NOTIFY(63," + std::to_string(static_cast<int>(DTN_CLOSEUP)) + ")";
    auto change = [](const char* when) {
        return std::string("NOTIFY(63,") + std::to_string(static_cast<int>(DTN_DATETIMECHANGE)) + "," + when +
               ")";
    };
    auto key = [&](int k, bool alt = false) {
        picker.SendMessage(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(k));
    };
    // Posted before the calendar opens and read by its loop, which starts when the key sent
    // afterwards drops it.
    auto keysInLoop = [&](std::vector<int> keys) {
        for (int k : keys)
            picker.PostMessage(WM_KEYDOWN, static_cast<WPARAM>(k));
    };
    CRect client;
    picker.GetClientRect(&client);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> notices;
    } steps[] = {
        {"F4 drops it; Right, Down and Enter pick a day a week and a day later; the time stays",
         [&] {
             // January 31 plus one day is February 1, and plus a week February 8, a Thursday;
             // 09:30 is kept.
             keysInLoop({VK_RIGHT, VK_DOWN, VK_RETURN});
             key(VK_F4);
         },
         {dropped, change("2024-02-08 09:30:00 dow4"), closed}},
        {"Escape dismisses without a change",
         [&] {
             // Alt+Down opens the calendar as F4 does. The day moves inside it, but Escape leaves
             // the picker's value alone.
             keysInLoop({VK_DOWN, VK_ESCAPE});
             key(VK_DOWN, true);
         },
         {dropped, closed}},
        {"Page Down moves a month, held at the month's last day and at the range's end",
         [&] {
             // February 2024 has no 31st, so a month on from January 31 stops at the 29th.
             picker.SetTime(&st);
             keysInLoop({VK_NEXT, VK_RETURN});
             key(VK_F4);
         },
         {dropped, change("2024-02-29 09:30:00 dow4"), closed}},
        {"the range's end holds the keys; the time is kept inside the range",
         [&] {
             // From February 29 the month key would go to March 29, past the end, so the day is
             // held at March 10. There 09:30 is later than the range's 08:00 and is cut back to
             // it.
             keysInLoop({VK_NEXT, VK_NEXT, VK_END, VK_RETURN});
             key(VK_F4);
         },
         {dropped, change("2024-03-10 08:00:00 dow0"), closed}},
        {"Home goes to the first of the month; Up a week back crosses into December",
         [&] {
             // Home leads from January 31 to January 1, and a week up from there is December 25,
             // 2023, a Monday.
             picker.SetTime(&st);
             keysInLoop({VK_HOME, VK_UP, VK_RETURN});
             key(VK_F4);
         },
         {dropped, change("2023-12-25 09:30:00 dow1"), closed}},
        {"picking the shown day again reports nothing",
         [&] {
             // The calendar opens on the picker's own day, so Enter chooses what is already set
             // and no change is sent.
             keysInLoop({VK_RETURN});
             key(VK_F4);
         },
         {dropped, closed}},
        {"a click on the drop button; the next-month button, then a day cell",
         [&] {
             picker.SetTime(&st);
             inLoop.post([&] {
                 // Cells keep their places when the month changes, so the second press can be
                 // aimed before the first is handled.
                 pressOn(picker, afx_detail::kCalendarNextMonth);
                 pressOn(picker, 4); // February 2024 starts on a Thursday: cell 4 is the 1st
             });
             // The drop button is at the right edge; the click lands 3 pixels inside it at half
             // height.
             picker.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(client.right - 3, client.Height() / 2));
         },
         {dropped, change("2024-02-01 09:30:00 dow4"), closed}},
        {"a day before the range is not picked; a press outside the calendar dismisses it",
         [&] {
             // From February two months back is December 2023. Its first row starts on Sunday,
             // November 26, so cell 1 is the 27th, before the range: the press is ignored and the
             // calendar stays open until the press on the parent.
             inLoop.post([&] {
                 pressOn(picker, afx_detail::kCalendarPrevMonth);
                 pressOn(picker, afx_detail::kCalendarPrevMonth); // December, held at the 20th
                 pressOn(picker, 1);                              // 2023-11-27
                 // Queued from within the action, so the press outside comes after the calendar
                 // has handled the three presses above.
                 inLoop.post([&] { parent.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(400, 300)); });
             });
             key(VK_F4);
         },
         {dropped, closed}},
        {"a grey day of the month before is picked",
         [&] {
             // January 2024 starts on a Monday, so cell 0 is Sunday, December 31, which lies
             // inside the range although the month shown is another.
             inLoop.post([&] {
                 pressOn(picker, afx_detail::kCalendarPrevMonth);
                 pressOn(picker, 0); // 2023-12-31 in January's first row
             });
             key(VK_F4);
         },
         {dropped, change("2023-12-31 09:30:00 dow0"), closed}},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(parent.take(), s.notices) << s.what;
        // The calendar must be gone after every step, or the next one would begin inside an open
        // one.
        EXPECT_EQ(openCalendar(picker), nullptr) << s.what;
    }

    // A spin picker has no calendar; F4 does nothing there.
    spin.Create(WS_VISIBLE | DTS_UPDOWN, CRect(10, 50, 200, 72), &parent, 64);
    spin.SetFocus();
    // Clears what creating and focusing the second picker reported, so that an empty record means
    // F4 did nothing.
    parent.take();
    spin.SendMessage(WM_KEYDOWN, VK_F4);
    EXPECT_TRUE(parent.take().empty());
}

// Picks today through the calendar's own line, starting from an old value, and then picks a day
// from an empty picker. The expected dates come from the system's local date.
TEST(DateTimePicker, TheCalendarsTodayLineAndAnEmptyValue) {
    Recorder parent;
    LoopAction inLoop;
    CDateTimeCtrl picker;
    ASSERT_TRUE(picker.Create(WS_VISIBLE | WS_TABSTOP | DTS_SHOWNONE, CRect(10, 10, 200, 32), &parent, 65));
    const SYSTEMTIME old = date(2001, 7, 4, 16, 5);
    picker.SetTime(&old);
    picker.SetFocus();
    SYSTEMTIME expected = localToday();
    // The hour and minute of the old value must survive the jump from 2001 to today.
    expected.wHour = 16;
    expected.wMinute = 5;
    // The press is queued first, because sending F4 does not return until the calendar is closed
    // again.
    auto pickToday = [&] {
        inLoop.post([&] { pressOn(picker, afx_detail::kCalendarToday); });
        picker.SendMessage(WM_KEYDOWN, VK_F4);
    };
    pickToday();
    SYSTEMTIME out;
    ASSERT_EQ(picker.GetTime(&out), static_cast<DWORD>(GDT_VALID));
    EXPECT_EQ(std::tie(out.wYear, out.wMonth, out.wDay, out.wHour, out.wMinute),
              std::tie(expected.wYear, expected.wMonth, expected.wDay, expected.wHour, expected.wMinute))
        << "today's line picks today; the time of day stays";

    // Without a value, the calendar opens on today and a picked day gives the picker a value.
    picker.SetTimeNone();
    // Removes the notifications of the first pick, so that exactly three belong to the second.
    parent.take();
    // Right moves from today to tomorrow and Enter picks it; both keys wait until F4 has opened
    // the calendar.
    picker.PostMessage(WM_KEYDOWN, VK_RIGHT);
    picker.PostMessage(WM_KEYDOWN, VK_RETURN);
    picker.SendMessage(WM_KEYDOWN, VK_F4);
    ASSERT_EQ(picker.GetTime(&out), static_cast<DWORD>(GDT_VALID));
    const SYSTEMTIME today = localToday();
    // Turns a date into a day number, so that the last day of a month and the first of the next
    // differ by 1, which comparing wDay would not show.
    const auto days = [](const SYSTEMTIME& s) {
        std::tm t{};
        t.tm_year = s.wYear - 1900;
        t.tm_mon = s.wMonth - 1;
        t.tm_mday = s.wDay;
        t.tm_hour = 12;
        return std::mktime(&t) / 86400;
    };
    EXPECT_EQ(days(out) - days(today), 1) << "the day after today";
    const auto notices = parent.take();
    // Drop, change and close make three; this also guards the access to the middle one, which has
    // to carry a date.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[1].rfind("NOTIFY(65," + std::to_string(static_cast<int>(DTN_DATETIMECHANGE)) + ",2", 0),
              0u)
        << notices[1];
}
