// Capture-time parsing, the search of the photo's date sources, formatting and
// the application of capture-time settings.

#include "metadata/captime/CaptureTime.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/text/XStringConversion.h"
#include "imagefile/ImageFileData.h"
#include "metadata/display/MetadataDisplay.h"

namespace ImageFile {

namespace {
// File times count 100-nanosecond ticks, so one millisecond is 10000 of them.
constexpr int64_t kTicksPerSecond = 10000000LL;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600LL;
// Nine digits at most give 999999999, which fits even a 32-bit long.
constexpr int kMaxScanDigits = 9;

std::string toNarrow(const std::u16string& text) {
    std::string out;
    utf16_to_cstring(text.data(), text.size(), XStringEncoding::utf8, out);
    return out;
}

// A missing tag gives an empty string, which ParseExifDateTime treats as an absent part.
std::string lookup(const std::map<uint16_t, std::u16string>& map, uint16_t tag) {
    auto it = map.find(tag);
    return it == map.end() ? std::string() : toNarrow(it->second);
}

// Derives utc from the wall clock in st. A known zone is subtracted, so 12:00 at +02:00 becomes
// 10:00 UTC; without one, the system's local time rules decide. It fails if st is not a real date
// and time.
bool utcFromWallClock(CAPTURE_TIME& t) {
    int64_t wall = 0;
    if (!SystemTimeToFileTime(t.st, wall))
        return false;
    if (t.hasZone) {
        t.utc = wall - int64_t(t.zoneMinutes) * kFileTimeMinute;
        return true;
    }
    return LocalFileTimeToFileTime(wall, t.utc);
}
} // namespace

// Converts calendar fields to ticks since 1601 without applying a zone. Out-of-range fields fail
// and leave ft unchanged; dayOfWeek is ignored.
bool SystemTimeToFileTime(const SYSTEMTIME& st, int64_t& ft) {
    using namespace std::chrono;
    if (st.year < 1601 || st.year > 30827 || st.hour > 23 || st.minute > 59 || st.second > 59 ||
        st.milliseconds > 999)
        return false;
    const year_month_day ymd{year{st.year}, month{st.month}, day{st.day}};
    // Catches what the range checks above do not, such as month 13 or 29 February outside a leap
    // year.
    if (!ymd.ok())
        return false;
    // The day count is relative to 1970 and negative before it. Adding the epoch difference moves
    // the origin to 1601, so the accepted years never give a negative result.
    const int64_t days = sys_days(ymd).time_since_epoch().count();
    const int64_t seconds = days * 86400 + st.hour * 3600 + st.minute * 60 + st.second + kEpochDifference;
    ft = seconds * kTicksPerSecond + int64_t(st.milliseconds) * 10000;
    return true;
}

// The reverse of SystemTimeToFileTime, which also fills dayOfWeek. Callers use the pair as a round
// trip to get the weekday of a date.
bool FileTimeToSystemTime(int64_t ft, SYSTEMTIME& st) {
    using namespace std::chrono;
    if (ft < 0)
        return false;
    const int64_t seconds = ft / kTicksPerSecond - kEpochDifference;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a step back. For -1 second, days
    // is 0 and rest is -1; they become -1 and 86399, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const sys_days d{std::chrono::days{days}};
    const year_month_day ymd{d};
    if (int(ymd.year()) > 30827)
        return false;
    st.year = uint16_t(int(ymd.year()));
    st.month = uint16_t(unsigned(ymd.month()));
    st.day = uint16_t(unsigned(ymd.day()));
    // c_encoding counts from Sunday as 0 to Saturday as 6.
    st.dayOfWeek = uint16_t(weekday(d).c_encoding());
    st.hour = uint16_t(rest / 3600);
    st.minute = uint16_t(rest % 3600 / 60);
    st.second = uint16_t(rest % 60);
    // Ticks below a millisecond are dropped, so converting back may give a slightly smaller value.
    st.milliseconds = uint16_t(ft % kTicksPerSecond / 10000);
    return true;
}

bool LocalFileTimeToFileTime(int64_t local, int64_t& utc) {
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(local, st))
        return false;
    tm t{};
    t.tm_year = st.year - 1900;
    t.tm_mon = st.month - 1;
    t.tm_mday = st.day;
    t.tm_hour = st.hour;
    t.tm_min = st.minute;
    t.tm_sec = st.second;
    // -1 lets mktime work out whether daylight saving applies on that date.
    t.tm_isdst = -1;
    errno = 0;
    const time_t seconds = mktime(&t);
    // -1 is also the valid second just before 1970 in UTC, so errno, cleared above, tells an error
    // from that time.
    if (seconds == time_t(-1) && errno != 0)
        return false;
    // mktime works in whole seconds, so the fraction is carried over from the input ticks.
    utc = (int64_t(seconds) + kEpochDifference) * kTicksPerSecond + local % kTicksPerSecond;
    return true;
}

bool FileTimeToLocalFileTime(int64_t utc, int64_t& local) {
    if (utc < 0)
        return false;
    const time_t seconds = time_t(utc / kTicksPerSecond - kEpochDifference);
    tm t{};
    if (!localtime_r(&seconds, &t))
        return false;
    // tm_gmtoff is in seconds east of UTC and includes daylight saving for that moment, unlike
    // StandardZoneMinutes.
    local = utc + int64_t(t.tm_gmtoff) * kTicksPerSecond;
    return local >= 0;
}

int32_t StandardZoneMinutes() {
    // tzset must come first, since it fills the global timezone. That value is in seconds west of
    // UTC without daylight saving, hence the minus: -3600 gives 60 minutes.
    tzset();
    return int32_t(-timezone / 60);
}

// ---- formatting ----

std::string FormatZoneOffset(int32_t minutes) {
    // Values outside -12:00 to +14:00 are clamped, not rejected, so there is always a text to
    // return.
    if (minutes < -720)
        minutes = -720;
    if (minutes > 840)
        minutes = 840;
    char buffer[16];
    // The sign is chosen from the original value and the digits from the absolute one: -210 gives
    // 3 and 30, printed as "-03:30". Zero prints as "+00:00".
    const int32_t a = std::abs(minutes);
    snprintf(buffer, sizeof buffer, "%c%.2d:%.2d", minutes < 0 ? '-' : '+', int(a / 60), int(a % 60));
    return buffer;
}

std::string CAPTURE_TIME::toIsoText() const {
    // A utc of 0 stands for "no time" and gives an empty text, whatever st holds.
    if (utc == 0)
        return {};
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%d-%.2d-%.2d %.2d:%.2d:%.2d", st.year, st.month, st.day, st.hour,
             st.minute, st.second);
    std::string text = buffer;
    // Fraction and zone appear only when present, as in "2024-03-15 13:45:30.250+02:00".
    // ParseDateTime reads this form back.
    if (st.milliseconds != 0) {
        snprintf(buffer, sizeof buffer, ".%.3d", st.milliseconds);
        text += buffer;
    }
    if (hasZone)
        text += FormatZoneOffset(zoneMinutes);
    return text;
}

std::u16string CAPTURE_TIME::toIsoTextW() const {
    const std::string text = toIsoText();
    // The text is plain ASCII, so widening it character by character is enough.
    return std::u16string(text.begin(), text.end());
}

// ---- parsing ----

const char* ScanDigits(SCANNED_NUMBER& out, const char* text, size_t minimumLength, size_t digits) {
    // The result is reset first, so a failed scan leaves no number from an earlier one. Success
    // returns the position after the digits, ready for the next call.
    out = SCANNED_NUMBER();
    if (!text || strlen(text) <= minimumLength)
        return nullptr;
    const char* p = text;
    // Anything that is not a digit is skipped, so separators do not matter: "2024:03:15",
    // "2024-03-15" and "20240315" all scan alike.
    while (*p && (*p < '0' || *p > '9'))
        ++p;
    if (!*p)
        return nullptr;
    const char* start = p;
    // With a fixed width the scan stops after that many digits, which splits runs like "20240315".
    // Without one it reads up to ten, one more than allowed, so that an overlong run is noticed
    // and refused below.
    const size_t limit = digits ? digits : size_t(kMaxScanDigits) + 1;
    while (*p >= '0' && *p <= '9' && size_t(p - start) < limit)
        ++p;
    const size_t length = size_t(p - start);
    if (digits ? length != digits : length > size_t(kMaxScanDigits))
        return nullptr;
    out.start = start;
    out.length = length;
    // The digits are copied out because atol would read on past the wanted width: from "20240315"
    // it must see only "2024".
    out.value = atol(std::string(start, length).c_str());
    if (out.value < 0)
        return nullptr;
    return p;
}

// Reads a date, then an optional clock time, fraction and zone. Every failure leaves out cleared,
// which lets callers try one source after another on the same object.
bool ParseDateTime(CAPTURE_TIME& out, const char* text) {
    out.clear();
    if (!text)
        return false;
    SCANNED_NUMBER n;
    const char* p = text;
    long date[3];
    const size_t widths[3] = {4, 2, 2};
    for (int i = 0; i < 3; ++i) {
        // All three date parts are required, at exactly four, two and two digits. Their values are
        // not checked here; utcFromWallClock does that at the end.
        p = ScanDigits(n, p, 0, widths[i]);
        if (!p)
            return false;
        date[i] = n.value;
    }
    out.st.year = uint16_t(date[0]);
    out.st.month = uint16_t(date[1]);
    out.st.day = uint16_t(date[2]);
    uint16_t* clock[3] = {&out.st.hour, &out.st.minute, &out.st.second};
    int read = 0;
    for (; read < 3; ++read) {
        // A missing clock part ends the loop without an error, so a date alone is accepted.
        // Fraction and zone are looked for only after all three parts were read.
        const char* q = ScanDigits(n, p, 0, 2);
        if (!q)
            break;
        *clock[read] = uint16_t(n.value);
        p = q;
    }
    if (read == 3) {
        if (p[0] == '.' && p[1] >= '0' && p[1] <= '9') {
            const char* q = p + 1;
            while (*q >= '0' && *q <= '9')
                ++q;
            // Any number of fraction digits is read; a fraction that rounds up to a whole second keeps
            // 999 ms rather than failing the whole time.
            const double fraction = strtod(std::string(p, q).c_str(), nullptr);
            // Rounds to the nearest millisecond: ".25" gives 250, while ".9996" gives 1000 and is
            // held at 999.
            const double ms = std::floor(fraction * 1000.0 + 0.5);
            out.st.milliseconds = uint16_t(ms > 999.0 ? 999.0 : ms);
            p = q;
        }
        // The search starts behind the seconds and fraction, so the hyphens of the date cannot be
        // taken for a zone sign.
        const char* sign = strchr(p, '+');
        if (!sign)
            sign = strchr(p, '-');
        if (sign && sign[1] >= '0' && sign[1] <= '9') {
            const char* q = ScanDigits(n, sign + 1, 0, 2);
            if (q && n.start == sign + 1) {
                const long hours = n.value;
                long minutes = 0;
                SCANNED_NUMBER m;
                // ScanDigits skips a colon, so "+05:30" and "+0530" both give 5 * 60 + 30 = 330.
                // Without minutes, the zone is whole hours.
                if (ScanDigits(m, q, 0, 2))
                    minutes = m.value;
                const long s = *sign == '-' ? -1 : 1;
                const long total = s * (hours * 60 + minutes);
                // The total is checked besides the hours because +14:30 passes the hour test but
                // gives 870, above 840. A zone out of range is ignored, and the time is then
                // treated as local.
                if (s * hours >= -12 && s * hours <= 14 && minutes >= 0 && minutes <= 59 && total >= -720 &&
                    total <= 840) {
                    out.hasZone = true;
                    out.zoneMinutes = int32_t(total);
                }
            }
        }
    }
    // This is also where impossible values such as month 13 or hour 25 are refused.
    if (!utcFromWallClock(out)) {
        out.clear();
        return false;
    }
    int64_t wall = 0;
    SystemTimeToFileTime(out.st, wall);
    // The round trip is made only for the weekday, which the text does not supply.
    SYSTEMTIME withDay;
    if (FileTimeToSystemTime(wall, withDay))
        out.st.dayOfWeek = withDay.dayOfWeek;
    return true;
}

bool ParseExifDateTime(CAPTURE_TIME& out, const char* date, const char* subSecond, const char* offset) {
    if (!date || !*date) {
        out.clear();
        return false;
    }
    // The parts are joined in the order ParseDateTime expects: "2024:03:15 13:45:30", "25" and
    // "+02:00" become "2024:03:15 13:45:30.25+02:00". Empty or null extras are left out.
    std::string text = date;
    if (subSecond && *subSecond)
        text += std::string(".") + subSecond;
    if (offset && *offset)
        text += offset;
    return ParseDateTime(out, text.c_str());
}

bool ParseIptcDateTime(CAPTURE_TIME& out, const char* date, const char* time) {
    // The date must be exactly eight characters, as in "20240315".
    if (!date || strlen(date) != 8) {
        out.clear();
        return false;
    }
    std::string text = date;
    // A time needs at least the six characters of "134530", with an optional zone behind them. A
    // shorter one is dropped and the date is used alone.
    if (time && strlen(time) > 5)
        text += std::string(" ") + time;
    return ParseDateTime(out, text.c_str());
}

bool GetIptcCaptureTime(CAPTURE_TIME& out, const std::map<std::string, std::u16string>& iptc) {
    auto date = iptc.find("Date Created");
    if (date == iptc.end()) {
        out.clear();
        return false;
    }
    auto time = iptc.find("Time Created");
    // A missing time is no failure; the empty text makes ParseIptcDateTime fall back to the date
    // alone.
    const std::string timeText = time == iptc.end() ? std::string() : toNarrow(time->second);
    return ParseIptcDateTime(out, toNarrow(date->second).c_str(), timeText.c_str());
}

bool GetCaptureTime(CAPTURE_TIME& out, const IMAGE_FILE_DATA& file, const METADATA_DISPLAY& display) {
    const auto& tags = display.tags;
    // Sources are tried in a fixed order and the first that parses wins, so moving a block changes
    // which date a photo gets. Each tag trio is passed as date, fraction and zone offset; an
    // absent date tag simply fails and leads to the next source.
    if (ParseExifDateTime(out, lookup(tags, 36867).c_str(), lookup(tags, 37521).c_str(),
                          lookup(tags, 36881).c_str()))
        return true;
    auto xmp = display.xmp.find("XMP-photoshop:DateCreated");
    if (xmp != display.xmp.end() && ParseDateTime(out, toNarrow(xmp->second).c_str()))
        return true;
    if (GetIptcCaptureTime(out, display.iptc))
        return true;
    if (ParseExifDateTime(out, lookup(tags, 36868).c_str(), lookup(tags, 37522).c_str(),
                          lookup(tags, 36882).c_str()))
        return true;
    if (ParseExifDateTime(out, lookup(tags, 306).c_str(), lookup(tags, 37520).c_str(),
                          lookup(tags, 36880).c_str()))
        return true;
    // The file's own time is the last resort, used only when no metadata date could be parsed.
    return CaptureTimeFromFileTime(out, int64_t(file.fileTime));
}

bool CaptureTimeFromFileTime(CAPTURE_TIME& out, int64_t fileTime) {
    out.clear();
    // A record without a file time holds 0, which is "no time" here too, not 1601-01-01.
    if (fileTime <= 0)
        return false;
    out.hasZone = true;
    out.zoneMinutes = StandardZoneMinutes();
    out.utc = fileTime;
    // Here utc is given and the wall clock is derived, the reverse of parsing: with a zone of 60,
    // 10:00 UTC becomes 11:00.
    if (!FileTimeToSystemTime(fileTime + int64_t(out.zoneMinutes) * kFileTimeMinute, out.st)) {
        out.clear();
        return false;
    }
    return true;
}

bool CaptureTimeNow(CAPTURE_TIME& out) {
    out.clear();
    const auto now = std::chrono::system_clock::now();
    const int64_t micro =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // The integer division drops microseconds, so utc holds whole milliseconds, as st does:
    // 1234567 microseconds become 1234 ms, or 12340000 ticks, before the epoch is moved to 1601.
    const int64_t utc = (micro / 1000) * 10000 + kEpochDifference * kTicksPerSecond;
    int64_t local = 0;
    if (!FileTimeToLocalFileTime(utc, local) || !FileTimeToSystemTime(local, out.st))
        return false;
    out.hasZone = true;
    out.zoneMinutes = StandardZoneMinutes();
    out.utc = utc;
    return true;
}

// ---- applying settings ----

bool CAPTURE_TIME::applyModify(const CapTimeModify& m) {
    if (m.flags == 0)
        return true;
    // All changes go to a copy that is stored only at the end, so a failure leaves this object as
    // it was.
    CAPTURE_TIME t = *this;
    if (m.flags & 1) {
        t.st.year = m.st.year;
        t.st.month = m.st.month;
        t.st.dayOfWeek = m.st.dayOfWeek;
        t.st.day = m.st.day;
    }
    if ((m.flags & 2) && m.timeMode == 1) {
        t.st.hour = m.st.hour;
        t.st.minute = m.st.minute;
        t.st.second = m.st.second;
        t.st.milliseconds = m.st.milliseconds;
    }
    if (m.flags & 4) {
        int32_t zone = m.zoneMinutes;
        // Zones out of range wrap by whole days instead of being clamped: 900 becomes -540 and
        // -800 becomes 640.
        while (zone < -720)
            zone += 1440;
        while (zone > 840)
            zone -= 1440;
        // A new zone keeps the wall clock and moves the instant: 12:00 changed from +01:00 to
        // +02:00 goes from 11:00 to 10:00 UTC.
        t.hasZone = true;
        t.zoneMinutes = zone;
    }
    // This must follow the replacements of date, clock and zone, and come before the shift, which
    // is added to the resulting utc.
    if (!utcFromWallClock(t))
        return false;
    if ((m.flags & 2) && m.timeMode == 0) {
        // Shifting utc and deriving st again lets the date carry over: 23:00 plus 90 minutes is
        // 00:30 on the next day. Without a zone, local time rules give the new wall clock.
        t.utc += int64_t(m.shiftMinutes) * kFileTimeMinute;
        int64_t wall = 0;
        if (t.hasZone)
            wall = t.utc + int64_t(t.zoneMinutes) * kFileTimeMinute;
        else if (!FileTimeToLocalFileTime(t.utc, wall))
            return false;
        if (!FileTimeToSystemTime(wall, t.st))
            return false;
    } else {
        int64_t wall = 0;
        SYSTEMTIME withDay;
        // The weekday is worked out again from the final date, so it does not depend on the one
        // copied from the settings.
        if (SystemTimeToFileTime(t.st, wall) && FileTimeToSystemTime(wall, withDay))
            t.st.dayOfWeek = withDay.dayOfWeek;
    }
    *this = t;
    return true;
}

void CapTimeModify::fillUnset(const CAPTURE_TIME& t) {
    // Fills the settings that are not in force from t and leaves flags alone, so applyModify still
    // ignores the filled values.
    if (!(flags & 1)) {
        st.year = t.st.year;
        st.month = t.st.month;
        st.dayOfWeek = t.st.dayOfWeek;
        st.day = t.st.day;
    }
    // In shift mode the clock fields are not in force either, so they too are taken from t.
    if (!(flags & 2) || timeMode == 0) {
        st.hour = t.st.hour;
        st.minute = t.st.minute;
        st.second = t.st.second;
        st.milliseconds = 0;
    }
    if (!(flags & 2) || timeMode == 1)
        shiftMinutes = 0;
    // A time without a zone falls back to the system's standard offset.
    if (!(flags & 4))
        zoneMinutes = t.hasZone ? t.zoneMinutes : StandardZoneMinutes();
}

} // namespace ImageFile
