// The XML form of capture-time settings.

#include "metadata/captime/CaptureTime.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/data/XXml.h"
#include "foundation/text/XDictionary.h"
#include "foundation/text/XStringConversion.h"
#include "imagefile/FileHelpers.h"

namespace ImageFile {

namespace {
// A null element from the factory is skipped, so the field is left out of the XML. LinkEndChild
// hands the child to the parent, which then owns and deletes it.
void appendText(TiXmlElement* parent, const char* name, const std::string& text) {
    if (TiXmlElement* child = newXmlTextElementFromStdString(text, name))
        parent->LinkEndChild(child);
}

// A decimal integer element; a text that is not one (or is missing) counts as malformed.
bool readInteger(const TiXmlElement* element, long long& value) {
    // GetText gives null for an element without text, so a missing element and an empty one both
    // fail here, before strtoll could see a null pointer.
    const char* text = element ? element->GetText() : nullptr;
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtoll reports overflow only through errno and never resets it, so a stale value from an
    // earlier call would make a good number look bad.
    errno = 0;
    value = strtoll(text, &end, 10);
    // Trailing white space is stepped over because strtoll itself skips it only in front. " 90 "
    // is read as 90, while "90x" stops at the x and fails.
    while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n'))
        ++end;
    return errno == 0 && end && *end == '\0' && end != text;
}
} // namespace

// Only settings whose flag is set are written: 1 is the date, 2 the time and 4 the zone. With no
// flags the parent stays untouched.
void CapTimeModify::writeXml(TiXmlElement* parent) const {
    if (!parent || flags == 0)
        return;
    char buffer[32];
    if (flags & 1) {
        // Zero padding matters, because readXml takes only a date text of exactly ten characters,
        // such as 2024-03-05.
        snprintf(buffer, sizeof buffer, "%.4d-%.2d-%.2d", st.year, st.month, st.day);
        appendText(parent, "date", buffer);
    }
    if (flags & 2) {
        // Flag 2 covers two exclusive forms. Mode 1 stores a clock time as seconds since midnight,
        // so 13:45:30 becomes 46800 + 2700 + 30 = 49530. Otherwise a signed shift in minutes is
        // stored.
        if (timeMode == 1)
            appendText(parent, "time", std::to_string(st.hour * 3600 + st.minute * 60 + st.second));
        else
            appendText(parent, "timeShift", std::to_string(shiftMinutes));
    }
    if (flags & 4)
        appendText(parent, "timeZone", std::to_string(zoneMinutes));
}

// Absent elements leave their flags clear and are no error, so an element without settings still
// gives true. After false, settings read before the malformed one may still be set, so callers
// must go by the result.
bool CapTimeModify::readXml(const TiXmlElement* element) {
    clear();
    if (!element)
        return false;
    if (const TiXmlElement* date = element->FirstChildElement("date")) {
        const char* text = date->GetText();
        // A date text of another length is passed over as if it were absent; one of ten characters
        // that does not parse fails the whole read.
        if (text && std::string(text).size() == 10) {
            std::vector<std::string> parts;
            if (splitToList(parts, text, "-") != 3)
                return false;
            long numbers[3];
            for (int i = 0; i < 3; ++i) {
                char* end = nullptr;
                numbers[i] = strtol(parts[size_t(i)].c_str(), &end, 10);
                // Each part must be consumed to its end, and the limit of 9999 keeps the later
                // casts to uint16_t lossless.
                if (!end || *end || parts[size_t(i)].empty() || numbers[i] < 0 || numbers[i] > 9999)
                    return false;
            }
            if (numbers[0] < 1800 || numbers[0] > 9999)
                return false;
            SYSTEMTIME day;
            day.year = uint16_t(numbers[0]);
            day.month = uint16_t(numbers[1]);
            day.day = uint16_t(numbers[2]);
            int64_t ft = 0;
            // The round trip does two jobs: the first call rejects dates that do not exist, such
            // as 2023-02-30, and the second fills in the day of the week. Only then are the
            // results copied to st.
            if (!SystemTimeToFileTime(day, ft) || !FileTimeToSystemTime(ft, day))
                return false;
            st.year = day.year;
            st.month = day.month;
            st.day = day.day;
            st.dayOfWeek = day.dayOfWeek;
            flags |= 1;
        }
    }
    long long value = 0;
    if (const TiXmlElement* time = element->FirstChildElement("time")) {
        if (!readInteger(time, value))
            return false;
        // 86399 is 23:59:59, the last second of a day.
        if (value > 86399)
            return false;
        if (value > 0) {
            flags |= 2;
            timeMode = 1;
            // This reverses the sum made in writeXml: 49530 / 3600 = 13, the remaining 2730 / 60 =
            // 45, and 30 seconds are left.
            st.hour = uint16_t(value / 3600);
            st.minute = uint16_t(value % 3600 / 60);
            st.second = uint16_t(value % 60);
        }
    } else if (const TiXmlElement* shift = element->FirstChildElement("timeShift")) {
        // A shift is looked for only when there is no time element, so time wins if both exist.
        // The range is one day either way.
        if (!readInteger(shift, value) || value < -1440 || value > 1440)
            return false;
        flags |= 2;
        timeMode = 0;
        shiftMinutes = int32_t(value);
    }
    if (const TiXmlElement* zone = element->FirstChildElement("timeZone")) {
        // The limits are -12:00 and +14:00 in minutes, the same range that FormatZoneOffset clamps
        // to.
        if (!readInteger(zone, value) || value < -720 || value > 840)
            return false;
        flags |= 4;
        zoneMinutes = int32_t(value);
    }
    return true;
}

// Builds a line of label=value pieces in the order date, time or shift, zone. The result is false
// when no flag is set and the text is therefore empty.
bool CapTimeModify::describe(std::u16string& out) const {
    out.clear();
    const auto piece = [&out](const char16_t* key, const std::string& value) {
        if (!out.empty())
            out += u", ";
        out += localization::dictionary::shared().getString(key);
        out += u'=';
        out += utf8ToUTF16(value);
    };
    char text[32];
    if (flags & 1) {
        std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d", st.year, st.month, st.day);
        piece(u"IDS_DATE", text);
    }
    if ((flags & 2) && timeMode == 1) {
        std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", st.hour, st.minute, st.second);
        piece(u"IDS_TIME", text);
    } else if (flags & 2) {
        // The sign is printed apart from the digits because -30 / 60 is 0 and would lose it. A
        // shift of -30 gives "-00:30", and -90 gives "-01:30".
        const int magnitude = shiftMinutes < 0 ? -shiftMinutes : shiftMinutes;
        std::snprintf(text, sizeof text, "%s%.2d:%.2d", shiftMinutes < 0 ? "-" : "", magnitude / 60,
                      magnitude % 60);
        piece(u"IDS_DATETIMEMODIFYDLG_TIME_SHIFT", text);
    }
    if (flags & 4)
        piece(u"IDS_TIMEZONE", FormatZoneOffset(zoneMinutes));
    return !out.empty();
}

} // namespace ImageFile
