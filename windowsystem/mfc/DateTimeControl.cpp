// The date and time picker: a SYSTEMTIME shown through a display format of fields (d dd ddd dddd
// M MM MMM MMMM y yy yyyy h hh H HH m mm s ss t tt) and quoted literals, edited field by field
// with the arrow keys, digits, the spin buttons (DTS_UPDOWN) or the mouse, kept inside its range;
// DTS_SHOWNONE adds a check box for "no value". Without DTS_UPDOWN a drop button opens a month
// calendar below the field (F4, Alt+Down or a click): a grid of six weeks with the previous and
// next month, today's date to pick at the foot; picking a day sets the date (the time stays) and
// is reported like any other edit, between DTN_DROPDOWN and DTN_CLOSEUP. Every change by the user
// sends DTN_DATETIMECHANGE.
#include <algorithm>
#include <chrono>
#include <ctime>

#include "windowsystem/mfc/controls_pvt.h"

namespace afx_detail {

namespace {

// Shows and edits a date and time as a row of typed fields. parseFormat turns a format string into
// the field list, painting and hit testing walk that list with the same widths, and the keys,
// digits, wheel and spin buttons rewrite the current field. Edited values pass through changed,
// which clamps, stores, repaints and then notifies the parent; values and ranges set by message
// are clamped without that notice. The dropped calendar is a second window that the picker's own
// body paints and drives, and its pick returns through changed once the popup loop ends.
enum class FieldKind { literal, day, dayName, month, monthName, year, hour12, hour24, minute, second, ampm };

// width is the length of the letter run. fieldText uses it as a minimum digit count or to choose
// between a short and a long form. Literals carry their text instead and have width 0.
struct Field {
    FieldKind kind = FieldKind::literal;
    int width = 0;
    std::u16string literal;
};

const char16_t* const kMonths[] = {u"January",   u"February", u"March",    u"April",
                                   u"May",       u"June",     u"July",     u"August",
                                   u"September", u"October",  u"November", u"December"};
const char16_t* const kDays[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                 u"Thursday", u"Friday", u"Saturday"};

bool leapYear(int y) {
    // Centuries are leap years only when divisible by 400: 1900 is not one and 2000 is.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int daysIn(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The clamp keeps the index inside the table for a month outside 1 to 12.
    return month == 2 && leapYear(year) ? 29 : days[std::clamp(month, 1, 12) - 1];
}
/// 0 Sunday .. 6 Saturday.
int dayOfWeek(int y, int m, int d) {
    // Month offsets for a year that starts in March, which is why January and February count with
    // the year before. For 2024-02-29 y becomes 2023, and 2023 + 505 - 20 + 5 + 3 + 29 = 2545,
    // which leaves 4 modulo 7: Thursday. The month must be 1 to 12, as it indexes the table.
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3)
        y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}
bool validTime(const SYSTEMTIME& st) {
    // The month is tested before the day, so daysIn is asked about a real month. The day of week
    // is not checked, because clampToRange works it out again.
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= daysIn(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
           st.wMilliseconds < 1000;
}
/// Orders two times (day of week ignored).
int64_t key(const SYSTEMTIME& st) {
    // 13 and 32 are larger than the highest month and day, so a higher unit outweighs the lower
    // ones. The result is good for comparing but not for measuring: January 31 and February 1 are
    // two day units apart.
    return ((((static_cast<int64_t>(st.wYear) * 13 + st.wMonth) * 32 + st.wDay) * 24 + st.wHour) * 60 +
            st.wMinute) *
               60000 +
           st.wSecond * 1000 + st.wMilliseconds;
}

// Splits the format into runs of the same letter. For example yyyy-MM-dd becomes year of width 4,
// a literal dash, month of width 2, another dash and day of width 2.
std::vector<Field> parseFormat(std::u16string_view format) {
    std::vector<Field> fields;
    auto literal = [&](std::u16string_view text) {
        if (text.empty())
            return;
        // Neighbouring literal pieces are joined, so quoted and plain text in a row form one
        // field.
        if (!fields.empty() && fields.back().kind == FieldKind::literal)
            fields.back().literal += text;
        else
            fields.push_back(Field{FieldKind::literal, 0, std::u16string(text)});
    };
    for (size_t i = 0; i < format.size();) {
        const char16_t c = format[i];
        if (c == u'\'') {
            // 'text' is literal; '' is a quote.
            size_t j = i + 1;
            std::u16string text;
            // A doubled quote inside the text adds one quote and goes on; a single one ends it.
            // Without a closing quote the rest of the format is taken as text.
            while (j < format.size()) {
                if (format[j] == u'\'') {
                    if (j + 1 < format.size() && format[j + 1] == u'\'') {
                        text += u'\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += format[j++];
            }
            // A quote closed at once, with nothing between, stands for a quote character. The
            // bounds test keeps a lone quote at the end of the format from counting as that pair.
            literal(i + 1 == j && j < format.size() ? std::u16string_view(u"'") : std::u16string_view(text));
            i = j + 1;
            continue;
        }
        size_t run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        const int n = static_cast<int>(run);
        FieldKind kind = FieldKind::literal;
        switch (c) {
        case u'd':
            kind = n >= 3 ? FieldKind::dayName : FieldKind::day;
            break;
        case u'M':
            kind = n >= 3 ? FieldKind::monthName : FieldKind::month;
            break;
        case u'y':
            kind = FieldKind::year;
            break;
        case u'h':
            kind = FieldKind::hour12;
            break;
        case u'H':
            kind = FieldKind::hour24;
            break;
        case u'm':
            kind = FieldKind::minute;
            break;
        case u's':
            kind = FieldKind::second;
            break;
        case u't':
            kind = FieldKind::ampm;
            break;
        // Letters and signs without a meaning are shown as they stand.
        default:
            literal(format.substr(i, run));
            i += run;
            continue;
        }
        // Longer runs are cut to the widest form: ddddd is a full day name of width 4, and a year
        // may have up to 5 digits.
        fields.push_back(Field{kind, std::min(n, kind == FieldKind::year ? 5 : 4), {}});
        i += run;
    }
    return fields;
}

std::u16string number(int v, int width) {
    std::u16string s;
    // The body runs at least once so that 0 gives one digit. Width pads but does not cut: 7 with
    // width 2 gives 07, and 2024 with width 2 stays 2024.
    do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v > 0);
    while (static_cast<int>(s.size()) < width)
        s.insert(s.begin(), u'0');
    return s;
}

std::u16string fieldText(const Field& f, const SYSTEMTIME& st) {
    switch (f.kind) {
    case FieldKind::literal:
        return f.literal;
    case FieldKind::day:
        return number(st.wDay, f.width);
    case FieldKind::dayName: {
        const std::u16string name = kDays[dayOfWeek(st.wYear, st.wMonth, st.wDay)];
        return f.width == 3 ? name.substr(0, 3) : name;
    }
    case FieldKind::month:
        return number(st.wMonth, f.width);
    case FieldKind::monthName: {
        // The clamp keeps the index inside the name table.
        const std::u16string name = kMonths[std::clamp<int>(st.wMonth, 1, 12) - 1];
        return f.width == 3 ? name.substr(0, 3) : name;
    }
    case FieldKind::year:
        // One or two letters show the year within its century: 2005 is 5 with y and 05 with yy.
        // Three letters show the full year without padding.
        if (f.width <= 2)
            return number(st.wYear % 100, f.width);
        return number(st.wYear, f.width == 3 ? 1 : f.width);
    case FieldKind::hour12:
        // Hours 0 and 12 both read as 12, and 15 reads as 3.
        return number(st.wHour % 12 == 0 ? 12 : st.wHour % 12, f.width);
    case FieldKind::hour24:
        return number(st.wHour, f.width);
    case FieldKind::minute:
        return number(st.wMinute, f.width);
    case FieldKind::second:
        return number(st.wSecond, f.width);
    case FieldKind::ampm:
        return f.width == 1 ? (st.wHour < 12 ? u"A" : u"P") : (st.wHour < 12 ? u"AM" : u"PM");
    }
    return {};
}

SYSTEMTIME now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    // localtime_r writes to the caller's struct instead of a shared static one. Its years count
    // from 1900 and its months from 0, hence the additions below.
    localtime_r(&t, &local);
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(local.tm_year + 1900);
    st.wMonth = static_cast<WORD>(local.tm_mon + 1);
    st.wDay = static_cast<WORD>(local.tm_mday);
    st.wDayOfWeek = static_cast<WORD>(local.tm_wday);
    st.wHour = static_cast<WORD>(local.tm_hour);
    st.wMinute = static_cast<WORD>(local.tm_min);
    st.wSecond = static_cast<WORD>(local.tm_sec);
    return st;
}

namespace chr = std::chrono;

// Drops the time of day and gives a serial day, on which adding days and comparing need no
// calendar rules. The date must be a valid one.
chr::sys_days dayOf(const SYSTEMTIME& st) {
    return chr::sys_days{chr::year{st.wYear} / chr::month{st.wMonth} / chr::day{st.wDay}};
}
// Writes the date parts alone. The time stays, and so does wDayOfWeek, which changed brings up to
// date through clampToRange.
void setDay(SYSTEMTIME& st, chr::sys_days d) {
    const chr::year_month_day ymd{d};
    st.wYear = static_cast<WORD>(static_cast<int>(ymd.year()));
    st.wMonth = static_cast<WORD>(static_cast<unsigned>(ymd.month()));
    st.wDay = static_cast<WORD>(static_cast<unsigned>(ymd.day()));
}
/// The same day of the month `months` later, held at the month's last day.
chr::sys_days addMonths(chr::sys_days d, int months) {
    const chr::year_month_day ymd{d};
    // Adding months carries into the year, in both directions.
    const chr::year_month ym = chr::year_month{ymd.year(), ymd.month()} + chr::months{months};
    const chr::day last = chr::year_month_day_last{ym.year(), chr::month_day_last{ym.month()}}.day();
    // January 31, 2023 plus one month gives February 28. The original day is not remembered, so
    // going back from there gives January 28.
    return chr::sys_days{ym / std::min(ymd.day(), last)};
}
/// A small triangle pointing left or right, centred in the rectangle.
void sideArrow(draw::GdiDc& dc, const RECT& r, bool left, uint32_t colorRef) {
    const LONG h = std::max<LONG>(3, (r.bottom - r.top) / 4);
    const LONG cx = (r.left + r.right) / 2 - h / 2, cy = (r.top + r.bottom) / 2;
    for (LONG i = 0; i < h; ++i) {
        // Column i is 2i + 1 pixels high. Counting from the left puts the tip on the left, and
        // counting from the far end mirrors it.
        const LONG x = left ? cx + i : cx + h - 1 - i;
        paint::fillRgb(dc, RECT{x, cy - i, x + 1, cy + i + 1}, colorRef);
    }
}

const char16_t* const kDayLetters[] = {u"Su", u"Mo", u"Tu", u"We", u"Th", u"Fr", u"Sa"};

// Pixel sizes shared by fieldAt, click and paint; changing the layout in one of them alone would
// make clicks miss what is drawn.
constexpr int kCheckWidth = 18;
constexpr int kSpinWidth = 16;
constexpr int kTextMargin = 3;

class DateTimeBody : public ControlBody {
public:
    using ControlBody::ControlBody;

    bool showNone() const { return (style() & DTS_SHOWNONE) != 0; }

    LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_CREATE:
            value = now();
            // Starts on a whole second, as there is no field to show or edit milliseconds.
            value.wMilliseconds = 0;
            setFormat(nullptr);
            return 0;
        case WM_GETDLGCODE:
            // Asks the dialog to leave arrow keys and characters to this control; otherwise the
            // arrows would move the focus between controls.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case DTM_GETSYSTEMTIME:
            if (!lParam)
                return GDT_ERROR;
            // With no value the caller's struct is left untouched, so the return code must be
            // looked at before it is read.
            if (!valid)
                return GDT_NONE;
            *reinterpret_cast<SYSTEMTIME*>(lParam) = withDayOfWeek(value);
            return GDT_VALID;
        case DTM_SETSYSTEMTIME:
            if (wParam == static_cast<WPARAM>(GDT_NONE)) {
                // Without the check box the user could neither see nor undo the empty state, so
                // the request is refused.
                if (!showNone())
                    return 0;
                valid = false;
                refresh();
                return 1;
            }
            // A bad time is refused as a whole and the old value stays. An accepted one is
            // clamped, so reading it back can give a different time.
            if (!lParam || !validTime(*reinterpret_cast<const SYSTEMTIME*>(lParam)))
                return 0;
            value = clampToRange(*reinterpret_cast<const SYSTEMTIME*>(lParam));
            valid = true;
            refresh();
            return 1;
        case DTM_SETRANGE: {
            const SYSTEMTIME* r = reinterpret_cast<const SYSTEMTIME*>(lParam);
            if (!r)
                return 0;
            // Both limits are checked before anything is stored, so a bad second limit leaves the
            // old range intact.
            if ((wParam & GDTR_MIN) && !validTime(r[0]))
                return 0;
            if ((wParam & GDTR_MAX) && !validTime(r[1]))
                return 0;
            // The flags replace the old ones: a limit not named in this call no longer applies.
            rangeFlags = static_cast<DWORD>(wParam & (GDTR_MIN | GDTR_MAX));
            if (wParam & GDTR_MIN)
                rangeMin = r[0];
            if (wParam & GDTR_MAX)
                rangeMax = r[1];
            // Moves the value inside the new range at once; the parent gets no change notice for
            // it.
            value = clampToRange(value);
            refresh();
            return 1;
        }
        case DTM_GETRANGE: {
            SYSTEMTIME* r = reinterpret_cast<SYSTEMTIME*>(lParam);
            if (r) {
                r[0] = (rangeFlags & GDTR_MIN) ? rangeMin : SYSTEMTIME{};
                r[1] = (rangeFlags & GDTR_MAX) ? rangeMax : SYSTEMTIME{};
            }
            return static_cast<LRESULT>(rangeFlags);
        }
        case DTM_SETFORMAT:
            setFormat(reinterpret_cast<LPCWSTR>(lParam));
            return 1;
        case DTM_GETMONTHCAL:
            return reinterpret_cast<LRESULT>(calendar);
        case DTM_CLOSEMONTHCAL:
            // Ends the loop with 0, which counts as a dismissal. The window itself is destroyed by
            // dropDown when its loop returns.
            if (calendar)
                EndTrackPopupLoop(calendar, 0);
            return 0;
        case WM_SYSKEYDOWN:
            // Alt+Down arrives as a system key. Other system keys go on to the default handling,
            // which keeps combinations such as Alt+F4 working.
            if (wParam == VK_DOWN && hasDropButton()) {
                dropDown();
                return 0;
            }
            return handleDefault(message, wParam, lParam);
        case WM_SETFOCUS:
            // The first focus selects the first editable field; later ones return to the field
            // that was current.
            if (field < 0)
                field = nextField(-1, true);
            digits.clear();
            invalidate();
            notifySimple(NM_SETFOCUS);
            AfxDialogFocusChanged(hwnd, reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_KILLFOCUS:
            digits.clear();
            invalidate();
            notifySimple(NM_KILLFOCUS);
            return 0;
        case WM_KEYDOWN:
            keyDown(static_cast<int>(wParam));
            return 0;
        case WM_CHAR:
            character(static_cast<char16_t>(wParam));
            return 0;
        case WM_LBUTTONDOWN:
            click(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_MOUSEWHEEL:
            // The wheel distance is signed, but HIWORD is not: -120 reads as 65416 without the
            // cast. Only the direction counts, so a message moves one step.
            step(static_cast<int16_t>(HIWORD(wParam)) > 0 ? 1 : -1);
            return 0;
        default:
            return handleDefault(message, wParam, lParam);
        }
    }

    void notifySimple(UINT code) {
        NMHDR nm;
        notify(nm, code);
    }

    static SYSTEMTIME withDayOfWeek(SYSTEMTIME st) {
        st.wDayOfWeek = static_cast<WORD>(dayOfWeek(st.wYear, st.wMonth, st.wDay));
        return st;
    }

    // The upper limit is tested last and so wins if the two cross. The day of week is recomputed
    // even when nothing was clamped, which makes the result complete whatever the caller left in
    // that member.
    SYSTEMTIME clampToRange(SYSTEMTIME st) const {
        if ((rangeFlags & GDTR_MIN) && key(st) < key(rangeMin))
            st = rangeMin;
        if ((rangeFlags & GDTR_MAX) && key(st) > key(rangeMax))
            st = rangeMax;
        return withDayOfWeek(st);
    }

    void setFormat(LPCWSTR format) {
        std::u16string f;
        // DTS_TIMEFORMAT also contains the DTS_UPDOWN bit, so the style is compared with the whole
        // mask. A plain bit test would give an up-down date picker the time format.
        if (format)
            f = format;
        else if ((style() & DTS_TIMEFORMAT) == DTS_TIMEFORMAT)
            f = u"HH:mm:ss";
        else if (style() & DTS_LONGDATEFORMAT)
            f = u"dddd, MMMM d, yyyy";
        else
            f = u"yyyy-MM-dd";
        fields = parseFormat(f);
        // The old index may not fit the new list. Until focus, a key or a click selects a field
        // again, step and character do nothing.
        field = -1;
        digits.clear();
        refresh();
    }

    std::u16string text() const {
        std::u16string t;
        for (const Field& f : fields)
            t += fieldText(f, value);
        return t;
    }

    /// Keeps the window text (the shown value) in step and repaints.
    void refresh() {
        const std::u16string t = text();
        // Goes straight to DefWindowProc to store the text, without passing through this control's
        // own proc.
        DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
        invalidate();
    }

    int nextField(int from, bool forward) const {
        const int n = static_cast<int>(fields.size());
        // Passing -1 going forward starts before the first field. In yyyy-MM-dd the editable
        // fields are 0, 2 and 4, so going forward from 0 gives 2, and from 4 the index stays at 4.
        for (int i = from + (forward ? 1 : -1); i >= 0 && i < n; i += forward ? 1 : -1)
            if (fields[static_cast<size_t>(i)].kind != FieldKind::literal)
                return i;
        return from;
    }

    /// The user changed the value: kept in range, shown and reported.
    void changed(SYSTEMTIME next) {
        // Clamping comes before the comparison, so a step that the range pushes back to the old
        // value sends no notice.
        next = clampToRange(next);
        if (key(next) == key(value) && valid)
            return;
        value = next;
        valid = true;
        refresh();
        // Sent last, after the value is stored, so a parent that asks for the time in its handler
        // gets the new one. The struct lives on the stack and is good for the length of the call.
        NMDATETIMECHANGE nm;
        nm.dwFlags = GDT_VALID;
        nm.st = value;
        notify(nm.nmhdr, DTN_DATETIMECHANGE);
    }

    /// Steps the current field up or down, wrapping inside it (the date as a whole for day names).
    void step(int delta) {
        if (field < 0 || !valid)
            return;
        SYSTEMTIME st = value;
        auto wrap = [](int v, int lo, int hi) {
            // The second addition of the span handles the negative remainder that C++ gives below
            // lo. For 1 to 31, 32 becomes 1 and 0 becomes 31.
            return lo + ((v - lo) % (hi - lo + 1) + (hi - lo + 1)) % (hi - lo + 1);
        };
        switch (fields[static_cast<size_t>(field)].kind) {
        case FieldKind::day:
            // The day wraps within its month: one step up from January 31 gives January 1, and the
            // month stays.
            st.wDay = static_cast<WORD>(wrap(st.wDay + delta, 1, daysIn(st.wYear, st.wMonth)));
            break;
        case FieldKind::dayName: {
            // A day name has no cycle of its own, so the whole date moves and carries into month
            // and year. The carry covers steps of one day, which is what keys, wheel and spin
            // buttons send.
            int d = st.wDay + delta;
            if (d < 1) {
                st.wMonth = static_cast<WORD>(st.wMonth == 1 ? 12 : st.wMonth - 1);
                if (st.wMonth == 12)
                    --st.wYear;
                // Read after month and year have moved, so that the length is that of the new
                // month: one day before March 1, 2024 is February 29.
                d = daysIn(st.wYear, st.wMonth);
            } else if (d > daysIn(st.wYear, st.wMonth)) {
                st.wMonth = static_cast<WORD>(st.wMonth == 12 ? 1 : st.wMonth + 1);
                if (st.wMonth == 1)
                    ++st.wYear;
                d = 1;
            }
            st.wDay = static_cast<WORD>(d);
            break;
        }
        case FieldKind::month:
        case FieldKind::monthName:
            st.wMonth = static_cast<WORD>(wrap(st.wMonth + delta, 1, 12));
            // Keeps the date real in a shorter month: March 31 stepped down in 2024 gives February
            // 29. The year does not change when the month wraps.
            st.wDay = static_cast<WORD>(std::min<int>(st.wDay, daysIn(st.wYear, st.wMonth)));
            break;
        case FieldKind::year:
            // The year stops at its ends instead of wrapping, and 9999 keeps it within the four
            // digits that can be typed. February 29, 2024 stepped up becomes February 28, 2025.
            st.wYear = static_cast<WORD>(std::clamp(st.wYear + delta, 1601, 9999));
            st.wDay = static_cast<WORD>(std::min<int>(st.wDay, daysIn(st.wYear, st.wMonth)));
            break;
        case FieldKind::hour12:
        case FieldKind::hour24:
            // A 12-hour field also runs through the full day, so stepping up from 11 AM gives 12
            // PM.
            st.wHour = static_cast<WORD>(wrap(st.wHour + delta, 0, 23));
            break;
        case FieldKind::minute:
            st.wMinute = static_cast<WORD>(wrap(st.wMinute + delta, 0, 59));
            break;
        case FieldKind::second:
            st.wSecond = static_cast<WORD>(wrap(st.wSecond + delta, 0, 59));
            break;
        case FieldKind::ampm:
            // Half a day either way is the same hour, so the direction does not matter.
            st.wHour = static_cast<WORD>((st.wHour + 12) % 24);
            break;
        case FieldKind::literal:
            return;
        }
        changed(st);
    }

    void keyDown(int k) {
        switch (k) {
        case VK_LEFT:
            field = nextField(field, false);
            digits.clear();
            invalidate();
            break;
        case VK_RIGHT:
            field = nextField(field, true);
            digits.clear();
            invalidate();
            break;
        case VK_UP:
            // An unfinished number is dropped before stepping, or the next digit would be joined
            // to what was typed before the step.
            digits.clear();
            step(1);
            break;
        case VK_DOWN:
            digits.clear();
            step(-1);
            break;
        case VK_HOME:
            // Starting at -1 lets nextField find the first editable field even when the format
            // opens with a literal.
            field = nextField(-1, true);
            digits.clear();
            invalidate();
            break;
        case VK_END:
            field = nextField(static_cast<int>(fields.size()), false);
            digits.clear();
            invalidate();
            break;
        case VK_F4:
            dropDown();
            break;
        default:
            break;
        }
    }

    /// Digits typed into a numeric field; the field is complete after its number of digits.
    void character(char16_t c) {
        // Without a selected field, or while the control shows no value, typing is ignored.
        if (field < 0 || !valid)
            return;
        const Field& f = fields[static_cast<size_t>(field)];
        if (f.kind == FieldKind::ampm) {
            if (c == u'a' || c == u'A' || c == u'p' || c == u'P') {
                SYSTEMTIME st = value;
                const bool pm = c == u'p' || c == u'P';
                // Moves by half a day only when the other half was asked for: p at 9:00 gives
                // 21:00, while p at 21:00 changes nothing and sends no notice.
                if (pm != (st.wHour >= 12))
                    st.wHour = static_cast<WORD>((st.wHour + 12) % 24);
                changed(st);
            }
            return;
        }
        if (c < u'0' || c > u'9' || f.kind == FieldKind::dayName || f.kind == FieldKind::monthName)
            return;
        digits += c;
        // The number is rebuilt from the digits typed so far, and a fitting value takes effect at
        // once. Typing 1 and 2 into a month sets January and then December, with a notice for each
        // real change.
        int v = 0;
        for (char16_t d : digits)
            v = v * 10 + (d - u'0');
        SYSTEMTIME st = value;
        // The count at which a number is complete and the next digit starts a new one.
        const int need = f.kind == FieldKind::year ? 4 : 2;
        switch (f.kind) {
        case FieldKind::day:
            // A number that does not fit is skipped and the last good one stays: 3 and then 9
            // leaves the day at 3, and the digits are cleared.
            if (v >= 1 && v <= daysIn(st.wYear, st.wMonth))
                st.wDay = static_cast<WORD>(v);
            break;
        case FieldKind::month:
            if (v >= 1 && v <= 12) {
                st.wMonth = static_cast<WORD>(v);
                st.wDay = static_cast<WORD>(std::min<int>(st.wDay, daysIn(st.wYear, st.wMonth)));
            }
            break;
        case FieldKind::year:
            // Waits for the fourth digit, since shorter numbers would be years below 1601.
            if (static_cast<int>(digits.size()) == need && v >= 1601 && v <= 9999) {
                st.wYear = static_cast<WORD>(v);
                st.wDay = static_cast<WORD>(std::min<int>(st.wDay, daysIn(st.wYear, st.wMonth)));
            }
            break;
        case FieldKind::hour12:
            // Keeps the current half of the day. The remainder turns 12 into 0, so 12 means noon
            // in the afternoon half and midnight in the morning half.
            if (v >= 1 && v <= 12)
                st.wHour = static_cast<WORD>((v % 12) + (st.wHour >= 12 ? 12 : 0));
            break;
        case FieldKind::hour24:
            if (v <= 23)
                st.wHour = static_cast<WORD>(v);
            break;
        case FieldKind::minute:
            if (v <= 59)
                st.wMinute = static_cast<WORD>(v);
            break;
        case FieldKind::second:
            if (v <= 59)
                st.wSecond = static_cast<WORD>(v);
            break;
        default:
            break;
        }
        // Cleared before changed notifies the parent, so the handler finds the entry finished.
        if (static_cast<int>(digits.size()) >= need)
            digits.clear();
        changed(st);
    }

    /// The x range of each field in the text.
    int fieldAt(int x) const {
        // Must match where paint starts the text, and the widths are measured with the same font.
        // A hit on a literal or beyond the text ends in -1.
        int left = kTextMargin + (showNone() ? kCheckWidth : 0);
        for (size_t i = 0; i < fields.size(); ++i) {
            const int w = textWidth(fieldText(fields[i], value), uiFont());
            if (x >= left && x < left + w && fields[i].kind != FieldKind::literal)
                return static_cast<int>(i);
            left += w;
        }
        return -1;
    }

    void click(POINT p) {
        // Focus handlers may destroy the window and this object with it. The local copy of the
        // handle allows that to be tested without reading a member.
        HWND self = hwnd;
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        if (!IsWindow(self))
            return;
        const RECT r = clientRect();
        // Unticking keeps the stored time, so ticking again brings it back. The notice is sent
        // from here because changed can only turn the value on, and its time is to be used only
        // when the flags say GDT_VALID.
        if (showNone() && p.x < kCheckWidth) {
            valid = !valid;
            refresh();
            NMDATETIMECHANGE nm;
            nm.dwFlags = valid ? GDT_VALID : GDT_NONE;
            nm.st = value;
            notify(nm.nmhdr, DTN_DATETIMECHANGE);
            return;
        }
        if ((style() & DTS_UPDOWN) && p.x >= r.right - kSpinWidth) {
            digits.clear();
            // The upper half steps up and the lower half down, matching the two buttons that paint
            // draws.
            step(p.y < (r.bottom - r.top) / 2 ? 1 : -1);
            return;
        }
        if (hasDropButton() && p.x >= r.right - dropWidth()) {
            digits.clear();
            dropDown();
            return;
        }
        // A click beside the editable fields leaves the current one selected.
        const int f = fieldAt(p.x);
        if (f >= 0) {
            field = f;
            digits.clear();
            invalidate();
        }
    }

    void paint(draw::GdiDc& dc, const RECT& r) override {
        const bool on = enabled();
        paint::field(dc, r, on);
        int left = kTextMargin;
        if (showNone()) {
            // The check box is a square two pixels smaller than the line height, centred
            // vertically. It is drawn within the kCheckWidth strip that click tests.
            const int h = lineHeight(uiFont());
            const LONG top = (r.bottom - r.top - h) / 2;
            const RECT box{r.left + 3, top + 1, r.left + 3 + h - 2, top + h - 1};
            paint::field(dc, box, on);
            if (valid)
                paint::checkMark(dc, box, COLOR_WINDOWTEXT);
            left += kCheckWidth;
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::u16string t = fieldText(fields[i], value);
            const int w = textWidth(t, uiFont());
            // The highlight needs focus and a value, so it appears only where typing and stepping
            // would work.
            const bool current = focused() && static_cast<int>(i) == field && valid;
            const RECT cell{left, r.top + 2, left + w, r.bottom - 2};
            if (current)
                paint::fill(dc, cell, COLOR_HIGHLIGHT);
            paint::text(dc, t, RECT{cell.left, r.top, cell.right + 1, r.bottom},
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                        !on || !valid ? COLOR_GRAYTEXT
                        : current     ? COLOR_HIGHLIGHTTEXT
                                      : COLOR_WINDOWTEXT);
            left += w;
        }
        if (style() & DTS_UPDOWN) {
            // The spin buttons: the upper half steps up, the lower half down.
            const LONG mid = (r.top + r.bottom) / 2;
            const RECT up{r.right - kSpinWidth, r.top + 1, r.right - 1, mid};
            const RECT down{r.right - kSpinWidth, mid, r.right - 1, r.bottom - 1};
            paint::raised(dc, up, false);
            paint::raised(dc, down, false);
            const uint32_t c = GetSysColor(on ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
            const LONG cx = (up.left + up.right) / 2;
            // Three rows of 1, 3 and 5 pixels form the upward arrow.
            for (LONG i = 0; i < 3; ++i)
                paint::fillRgb(
                    dc,
                    RECT{cx - i, (up.top + up.bottom) / 2 - 1 + i, cx + i + 1, (up.top + up.bottom) / 2 + i},
                    c);
            paint::downArrow(dc, down, on ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        } else {
            // The max keeps the button from starting left of a control that is narrower than the
            // button.
            const RECT button{std::max<LONG>(r.left, r.right - dropWidth()), r.top + 1, r.right - 1,
                              r.bottom - 1};
            // Looks pressed as long as the calendar is open; dropDown repaints the picker when
            // that changes.
            paint::raised(dc, button, calendar != nullptr);
            paint::downArrow(dc, button, on ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        }
    }

    // ---- the dropped month calendar ----

    bool hasDropButton() const { return (style() & DTS_UPDOWN) == 0; }
    // Follows the font, and is used for both drawing and hit testing.
    int dropWidth() const { return lineHeight(uiFont()) + 2; }

    /// Where the parts of the calendar lie, at the picker's DPI and in its font.
    struct CalendarLayout {
        SIZE size{};
        RECT prev{}, next{}, title{}, names{}, today{};
        POINT grid{};
        int cellW = 0, cellH = 0;
        RECT cell(int i) const {
            // Cells run row by row, seven to a row: cell 9 is column 2 of row 1.
            const LONG x = grid.x + (i % 7) * cellW, y = grid.y + (i / 7) * cellH;
            return RECT{x, y, x + cellW, y + cellH};
        }
    };

    // Works the layout out anew on each call, so window size, painting and hit testing follow the
    // same numbers and a change of font or DPI needs no bookkeeping.
    CalendarLayout calendarLayout() const {
        const HFONT f = uiFont();
        auto sc = [this](int v) { return scaleForDpi(v, dpi()); };
        CalendarLayout l;
        const int margin = sc(4);
        // Wide enough for a day letter pair or two digits, whichever is wider, plus padding.
        l.cellW = std::max(textWidth(u"Mo", f), textWidth(u"00", f)) + sc(12);
        l.cellH = lineHeight(f) + sc(5);
        // The 1 is the frame line that paintCalendar draws around the edge; size adds the same
        // line and margin on the far sides.
        const LONG left = 1 + margin, right = left + 7 * l.cellW;
        LONG y = 1 + margin;
        const int titleH = l.cellH + sc(4);
        l.prev = RECT{left, y, left + l.cellW, y + titleH};
        l.next = RECT{right - l.cellW, y, right, y + titleH};
        l.title = RECT{l.prev.right, y, l.next.left, y + titleH};
        y += titleH + sc(2);
        l.names = RECT{left, y, right, y + l.cellH};
        y += l.cellH + sc(3);
        l.grid = POINT{left, y};
        // Six rows hold the longest case: a month of 31 days that starts on a Saturday needs 6 +
        // 31 = 37 of the 42 cells.
        y += 6 * l.cellH + sc(3);
        l.today = RECT{left, y, right, y + l.cellH};
        l.size = SIZE{right + margin + 1, y + l.cellH + margin + 1};
        return l;
    }

    chr::sys_days firstCell() const {
        const chr::sys_days first{shown / chr::day{1}};
        // Goes back to the Sunday on or before the first. May 1, 2024 is a Wednesday, number 3, so
        // the grid starts on April 28.
        return first - chr::days{chr::weekday{first}.c_encoding()};
    }

    // Compares whole days, so the day of a limit can be picked even when the limit has a time of
    // day. changed then clamps the time: with a minimum of 14:00 on June 10, picking that day at
    // 9:00 gives 14:00.
    bool inRange(chr::sys_days d) const {
        return !((rangeFlags & GDTR_MIN) && d < dayOf(rangeMin)) &&
               !((rangeFlags & GDTR_MAX) && d > dayOf(rangeMax));
    }
    chr::sys_days clampDay(chr::sys_days d) const {
        if ((rangeFlags & GDTR_MIN) && d < dayOf(rangeMin))
            d = dayOf(rangeMin);
        if ((rangeFlags & GDTR_MAX) && d > dayOf(rangeMax))
            d = dayOf(rangeMax);
        return d;
    }

    /// The part of the calendar under a point: a day cell 0..41, a kCalendar* part or -100.
    int calendarPartAt(POINT p) const {
        const CalendarLayout l = calendarLayout();
        if (PtInRect(&l.prev, p))
            return kCalendarPrevMonth;
        if (PtInRect(&l.next, p))
            return kCalendarNextMonth;
        if (PtInRect(&l.today, p))
            return kCalendarToday;
        for (int i = 0; i < 42; ++i) {
            const RECT c = l.cell(i);
            if (PtInRect(&c, p))
                return i;
        }
        return -100;
    }

    /// Moves the calendar's focus day, showing its month.
    void focusOn(chr::sys_days d) {
        // Keeps the focus day inside the range, so that Enter picks an allowed day.
        focusDay = clampDay(d);
        const chr::year_month_day ymd{focusDay};
        // The page follows the focus day, so moving past the end of a month turns it.
        shown = chr::year_month{ymd.year(), ymd.month()};
        if (calendar)
            InvalidateRect(calendar, nullptr, 0);
    }

    /// Drops the calendar down and tracks it until a day is picked or the calendar is dismissed.
    void dropDown() {
        if (calendar || !hasDropButton())
            return;
        // A copy for the tests below: handlers run by the notices and the loop may destroy the
        // picker, after which no member may be read.
        HWND self = hwnd;
        notifySimple(DTN_DROPDOWN);
        if (!IsWindow(self))
            return;
        today = dayOf(now());
        // Runs before the window exists, so that its first paint finds month and focus day set.
        // With no calendar yet there is nothing to invalidate.
        focusOn(valid ? dayOf(value) : today);
        const CalendarLayout l = calendarLayout();
        RECT r;
        GetWindowRect(hwnd, &r);
        const RECT area = workAreaOf(hwnd);
        LONG x = (style() & DTS_RIGHTALIGN) ? r.right - l.size.cx : r.left;
        // std::clamp needs its upper bound not to lie below the lower one, which would happen in a
        // work area narrower than the calendar; the left edge then wins.
        x = std::clamp<LONG>(x, area.left, std::max<LONG>(area.left, area.right - l.size.cx));
        LONG y = r.bottom;
        // Opens above the field only when it does not fit below and does fit above; otherwise it
        // stays below.
        if (y + l.size.cy > area.bottom && r.top - l.size.cy >= area.top)
            y = r.top - l.size.cy;
        registerClasses();
        // WS_EX_NOACTIVATE keeps a click on the calendar from activating it, so the focus stays
        // with the picker.
        calendar = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kMonthCalendarClass,
                                  u"", WS_POPUP | WS_BORDER, x, y, l.size.cx, l.size.cy, hwnd, 0, nullptr);
        if (!calendar) {
            // DTN_DROPDOWN has already been sent, so the parent gets the matching close even
            // though nothing opened.
            notifySimple(DTN_CLOSEUP);
            return;
        }
        // Owned by the top-level window; the calendar finds its picker through its user data.
        SetWindowLongPtr(calendar, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(hwnd));
        invalidate();
        const UINT_PTR picked = RunTrackPopupLoop(calendar, nullptr, [this, self](MSG& msg) {
            if (!IsWindow(self)) {
                EndTrackPopupLoop(calendar, 0);
                return true;
            }
            if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)
                return calendarKey(static_cast<int>(msg.wParam), msg.message == WM_SYSKEYDOWN);
            // Reports character messages as handled, so that keys meant for the calendar do not
            // also type into the picker's fields.
            return msg.message == WM_CHAR || msg.message == WM_SYSCHAR;
        });
        // Checked before the members below are read, since the body goes with its window.
        if (!IsWindow(self))
            return;
        HWND gone = calendar;
        // Cleared before the window is destroyed: pickerOfCalendar compares this handle, so
        // messages sent during destruction no longer reach this body. It also allows the calendar
        // to be dropped again.
        calendar = nullptr;
        DestroyWindow(gone);
        invalidate();
        // Both keys and mouse leave the chosen day in focusDay and end the loop with 1; a
        // dismissal gives 0. The pick is reported after the window is gone and before DTN_CLOSEUP.
        if (picked)
            pickDay(focusDay);
        // The change notice sent by pickDay may have destroyed the picker.
        if (IsWindow(self))
            notifySimple(DTN_CLOSEUP);
    }

    /// A picked day replaces the date; the time of day stays.
    void pickDay(chr::sys_days d) {
        // With no value to take the time from, the current time is used, cut to whole seconds.
        // changed then marks the control as having a value.
        SYSTEMTIME st = valid ? value : now();
        st.wMilliseconds = valid ? st.wMilliseconds : 0;
        setDay(st, d);
        changed(st);
    }

    bool calendarKey(int k, bool alt) {
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        switch (k) {
        case VK_ESCAPE:
            return false; // the loop ends: a dismissal
        case VK_RETURN:
        case VK_SPACE:
        case VK_F4:
            // The 1 tells dropDown to take focusDay as the pick.
            EndTrackPopupLoop(calendar, 1);
            return true;
        case VK_LEFT:
        case VK_RIGHT:
            focusOn(focusDay + chr::days{k == VK_LEFT ? -1 : 1});
            return true;
        case VK_UP:
        case VK_DOWN:
            // With Alt held, either vertical arrow closes the calendar and picks the focused day;
            // without it the focus moves by a week.
            if (alt)
                EndTrackPopupLoop(calendar, 1);
            else
                focusOn(focusDay + chr::days{k == VK_UP ? -7 : 7});
            return true;
        case VK_PRIOR:
        case VK_NEXT:
            // Page Up and Page Down move a month, or with Ctrl twelve. A day that the target month
            // lacks becomes its last day.
            focusOn(addMonths(focusDay, (k == VK_PRIOR ? -1 : 1) * (ctrl ? 12 : 1)));
            return true;
        case VK_HOME:
            focusOn(chr::sys_days{shown / chr::day{1}});
            return true;
        case VK_END:
            focusOn(chr::sys_days{shown / chr::last});
            return true;
        // Other keys do nothing but still count as handled, so they do not reach the picker.
        default:
            return true;
        }
    }

    // Runs on the picker's body for messages of the calendar window: window is the calendar, while
    // the member hwnd is still the picker.
    LRESULT calendarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_PAINT:
            paintWindow(window, uiFont(), [this](draw::GdiDc& dc, const RECT& r) { paintCalendar(dc, r); });
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            const int part = calendarPartAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            if (part == kCalendarPrevMonth || part == kCalendarNextMonth) {
                // Turning the page moves the focus day along, so there is a focused day on the
                // page shown.
                focusOn(addMonths(focusDay, part == kCalendarPrevMonth ? -1 : 1));
            } else if (part == kCalendarToday || part >= 0) {
                const chr::sys_days d = part == kCalendarToday ? today : firstCell() + chr::days{part};
                // A day outside the range is ignored and the calendar stays open. The grey days of
                // the neighbouring months can be picked directly.
                if (inRange(d)) {
                    // Must be set before the loop ends, because dropDown reads the pick from here.
                    focusDay = d;
                    EndTrackPopupLoop(window, 1);
                }
            }
            return 0;
        }
        case WM_MOUSEWHEEL:
            // Rolling the wheel forward goes to the earlier month, and back to the later one.
            focusOn(addMonths(focusDay, static_cast<int16_t>(HIWORD(wParam)) > 0 ? -1 : 1));
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
        }
    }

    void paintCalendar(draw::GdiDc& dc, const RECT& r) {
        const CalendarLayout l = calendarLayout();
        paint::fill(dc, r, COLOR_WINDOW);
        paint::frame(dc, r, COLOR_WINDOWFRAME);
        paint::fill(dc, RECT{r.left + 1, l.prev.top, r.right - 1, l.prev.bottom}, COLOR_BTNFACE);
        for (const RECT& b : {l.prev, l.next})
            paint::raised(dc, RECT{b.left + 2, b.top + 2, b.right - 2, b.bottom - 2}, false);
        sideArrow(dc, l.prev, true, GetSysColor(COLOR_BTNTEXT));
        sideArrow(dc, l.next, false, GetSysColor(COLOR_BTNTEXT));
        const chr::year_month_day first{chr::sys_days{shown / chr::day{1}}};
        std::u16string title = kMonths[static_cast<unsigned>(first.month()) - 1];
        title += u" " + number(static_cast<int>(first.year()), 4);
        const UINT centred = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
        paint::text(dc, title, l.title, centred, COLOR_BTNTEXT);
        for (int i = 0; i < 7; ++i) {
            const RECT c = l.cell(i);
            paint::text(dc, kDayLetters[i], RECT{c.left, l.names.top, c.right, l.names.bottom}, centred,
                        COLOR_WINDOWTEXT);
        }
        paint::fill(dc, RECT{l.names.left, l.names.bottom + 1, l.names.right, l.names.bottom + 2},
                    COLOR_BTNSHADOW);
        const chr::sys_days start = firstCell();
        for (int i = 0; i < 42; ++i) {
            const chr::sys_days d = start + chr::days{i};
            const chr::year_month_day ymd{d};
            const RECT c = l.cell(i);
            // Grey marks both the days of neighbouring months and those outside the range; only
            // the latter refuse a click.
            const bool other = ymd.month() != shown.month() || !inRange(d);
            const bool focus = d == focusDay;
            if (focus)
                paint::fill(dc, RECT{c.left + 1, c.top + 1, c.right - 1, c.bottom - 1}, COLOR_HIGHLIGHT);
            // Drawn after the highlight, so today keeps its frame when it is also the focus day.
            if (d == today)
                paint::frame(dc, c, COLOR_HOTLIGHT);
            paint::text(dc, number(static_cast<int>(static_cast<unsigned>(ymd.day())), 1), c, centred,
                        focus   ? COLOR_HIGHLIGHTTEXT
                        : other ? COLOR_GRAYTEXT
                                : COLOR_WINDOWTEXT);
        }
        paint::fill(dc, RECT{l.today.left, l.today.top - 2, l.today.right, l.today.top - 1}, COLOR_BTNSHADOW);
        SYSTEMTIME t;
        // Fills in the date alone, which is enough for the fixed format used below.
        setDay(t, today);
        const RECT mark{l.today.left + 2, l.today.top + 3, l.today.left + l.cellW - 2, l.today.bottom - 3};
        paint::frame(dc, mark, COLOR_HOTLIGHT);
        std::u16string line = u"Today: ";
        // Today's date is written this way whatever display format the picker has.
        for (const Field& f : parseFormat(u"yyyy-MM-dd"))
            line += fieldText(f, t);
        paint::text(dc, line, RECT{mark.right + 6, l.today.top, l.today.right, l.today.bottom},
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                    inRange(today) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    }

    std::vector<Field> fields;
    // Kept while valid is false, when it is still drawn, in grey.
    SYSTEMTIME value;
    bool valid = true;
    // Index of the current entry in fields; -1 means that none has been selected yet.
    int field = -1;
    // Digits typed so far into the current field, cleared when the number is complete or when the
    // focus, field or format changes.
    std::u16string digits;
    // Tells which of the two limits below apply; a limit without its flag is not read.
    DWORD rangeFlags = 0;
    SYSTEMTIME rangeMin, rangeMax;
    // Set while dropDown runs its loop and null otherwise, so it also serves as the sign that the
    // calendar is open.
    HWND calendar = nullptr;
    chr::year_month shown{chr::year{2000}, chr::month{1}};
    // The highlighted day and, once the loop has ended with 1, the picked one.
    chr::sys_days focusDay{};
    chr::sys_days today{};
};

DateTimeBody* pickerOfCalendar(HWND calendar) {
    auto* picker = dynamic_cast<DateTimeBody*>(
        bodyOf(reinterpret_cast<HWND>(GetWindowLongPtr(calendar, GWLP_USERDATA))));
    // The link must hold both ways: the window names the picker and the picker still names this
    // window. A calendar that is being created or closed fails the test.
    return picker && picker->calendar == calendar ? picker : nullptr;
}

} // namespace

LRESULT dateTimeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controlProc<DateTimeBody>(hwnd, message, wParam, lParam);
}

LRESULT monthCalendarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DateTimeBody* picker = pickerOfCalendar(hwnd);
    // Falls back to the default handling for messages that arrive while no picker is linked.
    return picker ? picker->calendarProc(hwnd, message, wParam, lParam)
                  : DefWindowProc(hwnd, message, wParam, lParam);
}

// Gives the part in the calendar's client coordinates, from the same layout as painting and hit
// testing. A window that is not an open calendar, or an unknown part, gives an empty rectangle.
RECT calendarPartRect(HWND calendar, int part) {
    const DateTimeBody* picker = pickerOfCalendar(calendar);
    if (!picker)
        return RECT{};
    const auto l = picker->calendarLayout();
    switch (part) {
    case kCalendarPrevMonth:
        return l.prev;
    case kCalendarNextMonth:
        return l.next;
    case kCalendarToday:
        return l.today;
    default:
        return part >= 0 && part < 42 ? l.cell(part) : RECT{};
    }
}

} // namespace afx_detail

BOOL CDateTimeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The class must be registered before the window is created; repeated calls cost almost
    // nothing.
    afx_detail::registerClasses();
    return CWnd::CreateEx(0, DATETIMEPICK_CLASS, u"", style | WS_CHILD, rect, parent, id);
}
// The result is GDT_VALID, GDT_NONE or GDT_ERROR, and time is filled in only for the first.
DWORD CDateTimeCtrl::GetTime(SYSTEMTIME* time) const {
    return static_cast<DWORD>(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(time)));
}
// A null time asks for the empty state, which a control without DTS_SHOWNONE refuses with 0.
BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME* time) {
    return static_cast<BOOL>(
        SendMessage(DTM_SETSYSTEMTIME, time ? GDT_VALID : GDT_NONE, reinterpret_cast<LPARAM>(time)));
}
BOOL CDateTimeCtrl::SetTimeNone() {
    return static_cast<BOOL>(SendMessage(DTM_SETSYSTEMTIME, GDT_NONE, 0));
}
// A null pointer means no limit on that side, so two nulls remove the range. The flags keep the
// control from reading the entry that was not filled in.
BOOL CDateTimeCtrl::SetRange(const SYSTEMTIME* min, const SYSTEMTIME* max) {
    SYSTEMTIME r[2];
    WPARAM flags = 0;
    if (min) {
        r[0] = *min;
        flags |= GDTR_MIN;
    }
    if (max) {
        r[1] = *max;
        flags |= GDTR_MAX;
    }
    return static_cast<BOOL>(SendMessage(DTM_SETRANGE, flags, reinterpret_cast<LPARAM>(r)));
}
// The flags returned say which limits are set; an entry without its flag holds no limit.
DWORD CDateTimeCtrl::GetRange(SYSTEMTIME* min, SYSTEMTIME* max) const {
    SYSTEMTIME r[2];
    const DWORD flags = static_cast<DWORD>(SendMessage(DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(r)));
    if (min)
        *min = r[0];
    if (max)
        *max = r[1];
    return flags;
}
// Null goes back to the format that the control's style selects.
BOOL CDateTimeCtrl::SetFormat(LPCWSTR format) {
    return static_cast<BOOL>(SendMessage(DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(format)));
}
