#pragma once
// Ready-made display texts of a photo's metadata: camera and file values by
// tag number, IPTC texts by dataset name, exiftool's XMP and Composite values.

#include <cstdint>
#include <map>
#include <string>

#include "imagefile/ImageFileData.h"

namespace ImageFile {

/// The four display maps of a photo record.
struct METADATA_DISPLAY {
    std::map<uint16_t, std::u16string> tags;         ///< TIFF, EXIF and GPS texts by tag number
    std::map<std::string, std::u16string> iptc;      ///< IPTC texts by dataset name, completed from XMP
    std::map<std::string, std::u16string> xmp;       ///< exiftool's XMP values by "group:tag"
    std::map<std::string, std::u16string> composite; ///< exiftool's Composite values, the lens under "LensID"

    /// Empties all four maps.
    void clear() {
        tags.clear();
        iptc.clear();
        xmp.clear();
        composite.clear();
    }
    /// The number of entries in the four maps.
    size_t size() const { return tags.size() + iptc.size() + xmp.size() + composite.size(); }
};

/// "1/250 sec" below one second (1 / value rounded half away from zero), else "%.1f sec"; empty when not
/// above 0.
std::u16string FormatExposureTime(double seconds);
/// "ƒ/2.8"; every ".0" removed ("ƒ/4"); empty when not above 0.
std::u16string FormatFNumber(double value);
/// "-0.67 EV", "0 EV", "+0.5 EV": two decimals without trailing zeros, signed unless zero.
std::u16string FormatExposureBias(double value);
/// "%d mm" with the value rounded half away from zero; empty when not above 0.
std::u16string FormatFocalLength(double value);
/// "D°M'S.SS"R, D°M'S.SS"R" from degrees, minutes and seconds of latitude and longitude, with
/// " | %.2fm" for an altitude when given; every ".00" removed.
std::u16string FormatGpsText(const double latitude[3], char latitudeRef, const double longitude[3],
                             char longitudeRef, const double* altitude);
/// Resolution in dots per inch from a value in a length unit (codes 0-10; 3 centimetre, 7 inch).
double ResolutionToDpi(double resolution, int32_t unit);
/// Rounds half away from zero.
double RoundHalfAway(double value);
/// Renders one item as text (numbers, texts, rationals as decimals); false and no text for types it
/// cannot show.
bool jsonValueToString(const MetaItem& item, std::u16string& out);
/// Fills maps 3 and 4 from exiftool's JSON object grouped by family-1 group; false when the text is not
/// a JSON object. Map 3 texts are trimmed and empty ones dropped.
bool ParseExifToolGroups(const std::string& json, METADATA_DISPLAY& display);
/// The lens rules: exiftool's LensID cut at "(" and " or ", "Unknown" names dropped, a longer LensModel
/// (tag 42036) preferred; the result is stored in map 4 under "LensID".
void BuildLensName(METADATA_DISPLAY& display);
/// Copies XMP values into the IPTC map under their IPTC names (list fields normalised).
void CompleteIptcFromXmp(METADATA_DISPLAY& display);
/// Builds all display texts of a record; with `askExifTool` the XMP groups and the lens name come from
/// exiftool. Returns the number of entries.
size_t buildDisplayInfo(const IMAGE_FILE_DATA& record, METADATA_DISPLAY& display, bool askExifTool = true);

} // namespace ImageFile
