#pragma once
// A photo's capture instant (wall clock, optional zone offset, UTC file time),
// the user's capture-time settings, and the clock arithmetic beneath both.
// Local time means the machine's zone from the system zone database (TZ).

#include <cstdint>
#include <map>
#include <string>

class TiXmlElement;

namespace ImageFile {

struct IMAGE_FILE_DATA;
struct METADATA_DISPLAY;

/// One calendar reading: date, day of week (0 = Sunday) and clock time with milliseconds.
struct SYSTEMTIME {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

/// 100-ns units in one minute.
constexpr int64_t kFileTimeMinute = 600000000LL;

/// A calendar reading as 100-ns units since 1601-01-01; false for an impossible date or clock time
/// (month 13, 31 April, hour 24, 1000 ms) or a year outside 1601..30827.
bool SystemTimeToFileTime(const SYSTEMTIME& st, int64_t& ft);
/// The calendar reading of a file time; false for a negative time or one past year 30827.
bool FileTimeToSystemTime(int64_t ft, SYSTEMTIME& st);
/// A wall-clock file time of the machine's zone to UTC, with the zone's rules for that date.
bool LocalFileTimeToFileTime(int64_t local, int64_t& utc);
/// A UTC file time to the machine's wall clock, with the zone's rules for that date.
bool FileTimeToLocalFileTime(int64_t utc, int64_t& local);
/// The machine zone's standard offset in minutes east of UTC (daylight saving not added).
int32_t StandardZoneMinutes();

/// The capture-time settings of a modification: new date, new clock time or a shift, new zone.
class CapTimeModify {
public:
    CapTimeModify() = default;
    CapTimeModify(const CapTimeModify&) = default;
    CapTimeModify& operator=(const CapTimeModify&) = default;
    virtual ~CapTimeModify() = default;

    uint32_t flags = 0;       ///< 1 date, 2 time (by timeMode), 4 zone; 0 nothing
    uint8_t timeMode = 0;     ///< with flag 2: 1 absolute clock time, 0 shift
    SYSTEMTIME st;            ///< new date and clock time
    int32_t shiftMinutes = 0; ///< -1440..1440 when read from XML
    int32_t zoneMinutes = 0;  ///< -720..840 when read from XML

    /// Back to all zero.
    void clear() { *this = CapTimeModify(); }
    /// Appends "date", "time" or "timeShift", and "timeZone" as set; nothing when no flag is set.
    void writeXml(TiXmlElement* parent) const;
    /// Reads the settings from the element's children; false for an out-of-range or malformed value.
    bool readXml(const TiXmlElement* element);
    /// Gives every field the flags leave unset a displayable value from t.
    void fillUnset(const struct CAPTURE_TIME& t);
    /// The one-line summary, pieces joined with ", ": "<IDS_DATE>=YYYY-MM-DD", "<IDS_TIME>=hh:mm:ss" or
    /// "<IDS_DATETIMEMODIFYDLG_TIME_SHIFT>=[-]hh:mm", "<IDS_TIMEZONE>=+hh:mm". False (empty) without flags.
    bool describe(std::u16string& out) const;
};

/// One capture instant as found in a photo.
struct CAPTURE_TIME {
    SYSTEMTIME st;           ///< wall clock in the photo's own zone
    bool hasZone = false;    ///< zoneMinutes is known
    int32_t zoneMinutes = 0; ///< minutes east of UTC
    int64_t utc = 0;         ///< UTC file time; 0 = no time

    /// Empties the record.
    void clear() { *this = CAPTURE_TIME(); }
    /// "Y-MM-DD hh:mm:ss[.mmm][+hh:mm]"; empty when there is no time.
    std::string toIsoText() const;
    /// The same text in UTF-16.
    std::u16string toIsoTextW() const;
    /// Applies settings (date, clock time, zone, then shift); the record is unchanged on failure.
    bool applyModify(const CapTimeModify& m);
};

/// Start, length and value of a scanned number.
struct SCANNED_NUMBER {
    const char* start = nullptr;
    size_t length = 0;
    long value = 0;
};

/// Skips non-digits, then takes at most `digits` digits (0 = up to 9); the position after the number,
/// or null when nothing usable was found or a non-zero digit count was not met exactly.
const char* ScanDigits(SCANNED_NUMBER& out, const char* text, size_t minimumLength, size_t digits);
/// Reads "YYYY?MM?DD[?hh[?mm[?ss[.fff]]]][+hh[:mm]]"; false for a missing or impossible date.
bool ParseDateTime(CAPTURE_TIME& out, const char* text);
/// EXIF date text with its sub-second and offset texts.
bool ParseExifDateTime(CAPTURE_TIME& out, const char* date, const char* subSecond, const char* offset);
/// IPTC date (exactly 8 characters) and time texts.
bool ParseIptcDateTime(CAPTURE_TIME& out, const char* date, const char* time);
/// "Date Created" and "Time Created" of an IPTC text map.
bool GetIptcCaptureTime(CAPTURE_TIME& out, const std::map<std::string, std::u16string>& iptc);
/// The first readable of: EXIF original, XMP DateCreated, IPTC, EXIF digitized, EXIF DateTime, file time.
bool GetCaptureTime(CAPTURE_TIME& out, const IMAGE_FILE_DATA& file, const METADATA_DISPLAY& display);
/// A UTC file time seen with the machine's standard offset.
bool CaptureTimeFromFileTime(CAPTURE_TIME& out, int64_t fileTime);
/// The present moment on the machine's clock.
bool CaptureTimeNow(CAPTURE_TIME& out);
/// "+hh:mm" / "-hh:mm" of minutes clamped to -720..840.
std::string FormatZoneOffset(int32_t minutes);

} // namespace ImageFile
