// Display texts of a photo's metadata.

#include "metadata/display/MetadataDisplay.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <rapidjson/document.h>

#include "exiftool/ExifTool.h"
#include "foundation/log/XLog.h"
#include "foundation/text/XString.h"
#include "imagefile/IptcRecords.h"
#include "metadata/text/ListText.h"

namespace ImageFile {

namespace {
// Characters trimmed from text ends; a text made up only of these becomes empty, and empty texts
// are not stored.
const char16_t* kBlanks = u" \n\r\t";

// Widens each byte to one UTF-16 unit without decoding, so it is right for ASCII input only. The
// cast through unsigned char keeps a byte above 127 from being sign-extended.
std::u16string ascii(const char* text) {
    std::u16string out;
    for (; *text; ++text)
        out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

// Starts at the highest byte and shifts downwards, so the bytes 01 02 give 0x0201 whatever the
// byte order of the host. The caller must make sure that `bytes` bytes exist, 8 at most.
uint64_t readLE(const uint8_t* p, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = bytes; i-- > 0;)
        v = (v << 8) | p[i];
    return v;
}

// True when the type has a known size, the count is not zero and the data really holds that many
// elements. Code that reads raw element bytes depends on this check, because count comes from the
// item and need not agree with the data.
bool complete(const MetaItem& item) {
    uint32_t size = tiffTypeSize(item.type);
    return size && item.count && item.data.size() >= size_t(item.count) * size;
}

// The value of element i of a numeric item as a double; false for other types or a zero denominator.
bool element(const MetaItem& item, uint32_t i, double& value) {
    if (!complete(item) || i >= item.count)
        return false;
    // The check above keeps this pointer inside the data; the cases below rely on tiffTypeSize
    // giving the same width that they read.
    const uint8_t* p = item.data.data() + size_t(i) * tiffTypeSize(item.type);
    switch (item.type) {
    case 1:
    case 7:
        value = p[0];
        return true;
    case 6:
        // The narrowing cast restores the sign: byte 0xFF reads as -1, not 255. Cases 8 and 9 do
        // the same for 2 and 4 bytes.
        value = static_cast<int8_t>(p[0]);
        return true;
    case 3:
        value = static_cast<double>(readLE(p, 2));
        return true;
    case 8:
        value = static_cast<int16_t>(readLE(p, 2));
        return true;
    case 4:
        value = static_cast<double>(readLE(p, 4));
        return true;
    case 9:
        value = static_cast<int32_t>(readLE(p, 4));
        return true;
    case 5: {
        uint64_t n = readLE(p, 4), d = readLE(p + 4, 4);
        if (!d)
            return false;
        value = double(n) / double(d);
        return true;
    }
    case 10: {
        // Both halves are signed here, so the sign may sit in either one; -2 over 3 gives about
        // -0.667.
        int32_t n = static_cast<int32_t>(readLE(p, 4)), d = static_cast<int32_t>(readLE(p + 4, 4));
        if (!d)
            return false;
        value = double(n) / double(d);
        return true;
    }
    case 11: {
        uint32_t bits = static_cast<uint32_t>(readLE(p, 4));
        float f;
        // Copying the bits reinterprets them as a float without breaking the aliasing rules; a
        // numeric cast would convert the integer value instead.
        memcpy(&f, &bits, 4);
        value = f;
        return true;
    }
    case 12: {
        uint64_t bits = readLE(p, 8);
        memcpy(&value, &bits, 8);
        return true;
    }
    default:
        return false;
    }
}

// Accepts the two rational types only, so a tag stored as another type yields no text, and reads
// just the first element.
bool rational(const MetaItem& item, double& value) {
    return (item.type == 5 || item.type == 10) && element(item, 0, value);
}

// Stops at the first zero unit, which drops terminators and padding. The bound i + 1 also leaves
// out an odd last byte.
std::u16string utf16FromBytesLE(const std::vector<uint8_t>& bytes) {
    std::u16string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (!c)
            break;
        out += c;
    }
    return out;
}

// UserComment: an 8-byte character code, then the text.
std::u16string userComment(const MetaItem& item) {
    if (item.data.size() < 8)
        return {};
    std::string code(item.data.begin(), item.data.begin() + 8);
    std::vector<uint8_t> body(item.data.begin() + 8, item.data.end());
    std::u16string text;
    // Only seven characters are compared, so the eighth byte of the code may hold anything.
    if (code.compare(0, 7, "UNICODE") == 0) {
        text = utf16FromBytesLE(body);
    } else {
        std::string s(body.begin(), body.end());
        // Cuts at the first null; without one, find returns npos and substr keeps the whole
        // string.
        s = s.substr(0, s.find('\0'));
        text = IptcText(s, false);
    }
    trimWString(text, kBlanks);
    return text;
}

// An empty text never creates an entry, nor does it overwrite one already stored under the tag.
void put(std::map<uint16_t, std::u16string>& map, uint16_t tag, std::u16string text) {
    if (!text.empty())
        map[tag] = std::move(text);
}
} // namespace

// Adds the largest double below 0.5 rather than 0.5 itself. With 0.5, the input
// 0.49999999999999994 would sum to 1.0 and wrongly round up; with this constant it truncates to 0,
// while 2.5 still gives 3 and -2.5 gives -3.
double RoundHalfAway(double value) {
    return std::trunc(value + (value < 0 ? -0.49999999999999994 : 0.49999999999999994));
}

std::u16string FormatExposureTime(double seconds) {
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // values.
    if (!(seconds > 0))
        return {};
    char text[64];
    // A value of 0.004 has the reciprocal 250 and becomes "1/250 sec"; 2.5 takes the other branch
    // and becomes "2.5 sec".
    if (seconds < 1)
        snprintf(text, sizeof text, "1/%d sec", static_cast<int>(RoundHalfAway(1.0 / seconds)));
    else
        snprintf(text, sizeof text, "%.1f sec", seconds);
    return ascii(text);
}

std::u16string FormatFNumber(double value) {
    if (!(value > 0))
        return {};
    char text[64];
    snprintf(text, sizeof text, "%.1f", value);
    std::u16string out(1, u'\u0192');
    out += u'/';
    out += ascii(text);
    // With one decimal printed, ".0" can only stand at the end: 4.0 becomes "4", while 2.8 is left
    // alone.
    replaceAllWString(out, u".0", u"");
    return out;
}

std::u16string FormatExposureBias(double value) {
    char text[64];
    // The magnitude is printed without its sign, which is added once the rounded digits are known.
    snprintf(text, sizeof text, "%.2f", std::fabs(value));
    std::string s = text;
    // The decimal point stops this loop, so zeros of the whole part survive: "10.00" shrinks to
    // "10." and then to "10", and "0.50" to "0.5".
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    std::string signedText;
    // The sign depends on the rounded text as well as the value, so 0.001, printed as "0.00" and
    // cut to "0", gets no plus sign.
    if (s != "0" && value > 0)
        signedText = "+";
    else if (s != "0" && value < 0)
        signedText = "-";
    signedText += s;
    signedText += " EV";
    return ascii(signedText.c_str());
}

std::u16string FormatFocalLength(double value) {
    if (!(value > 0))
        return {};
    char text[64];
    snprintf(text, sizeof text, "%d mm", static_cast<int>(RoundHalfAway(value)));
    return ascii(text);
}

std::u16string FormatGpsText(const double latitude[3], char latitudeRef, const double longitude[3],
                             char longitudeRef, const double* altitude) {
    // Folds the three parts into decimal degrees and splits them again, so fractions move down to
    // the smaller unit: 48, 30.5, 0 becomes 48 degrees, 30 minutes, 30 seconds.
    auto split = [](const double dms[3], double& d, double& m, double& s) {
        double decimal = dms[0] + dms[1] / 60.0 + dms[2] / 3600.0;
        d = std::floor(decimal);
        double rest = (decimal - d) * 60.0;
        m = std::floor(rest);
        s = (rest - m) * 60.0;
    };
    double d1, m1, s1, d2, m2, s2;
    split(latitude, d1, m1, s1);
    split(longitude, d2, m2, s2);
    char text[200];
    snprintf(text, sizeof text, "%.0f\u00B0%.0f'%.2f\"%c, %.0f\u00B0%.0f'%.2f\"%c", d1, m1, s1, latitudeRef,
             d2, m2, s2, longitudeRef);
    // The position is copied out before the same buffer is reused for the altitude.
    std::string s = text;
    if (altitude) {
        snprintf(text, sizeof text, " | %.2fm", *altitude);
        s += text;
    }
    // The degree sign is not ASCII, so this text is decoded as UTF-8 instead of being widened by
    // ascii().
    std::u16string out = utf8ToUTF16(s);
    // Acts on seconds and altitude alike: 30.00 becomes 30 and 120.00m becomes 120m, but 12.50
    // keeps both decimals.
    replaceAllWString(out, u".00", u"");
    return out;
}

double ResolutionToDpi(double resolution, int32_t unit) {
    // Each entry is the length of one inch in the unit with that code, and the product is dots per
    // inch. For code 3, 118.11 dots per centimetre times 2.54 gives 299.9994, shown as 300.0.
    static const double kPerInch[] = {25400000.0,   25400.0,           25.4, 2.54,       0.0254,
                                      0.0000254,    0.0254 / 9.461e15, 1.0,  1.0 / 12.0, 1.0 / 36.0,
                                      1.0 / 63360.0};
    // A code outside the table is treated as dots per metre, the same factor as code 4.
    if (unit < 0 || unit > 10)
        return resolution * 0.0254;
    return resolution * kPerInch[unit];
}

bool jsonValueToString(const MetaItem& item, std::u16string& out) {
    out.clear();
    if (item.type == 2) {
        out = IptcText(item.text(), false);
        return true;
    }
    // Type 7 is refused although element() can read it as bytes, so such data is not listed as
    // numbers.
    if (!complete(item) || item.type == 7)
        return false;
    // At most 64 values are rendered, separated by spaces, which bounds the text of an item with a
    // huge count.
    for (uint32_t i = 0; i < item.count && i < 64; ++i) {
        double v;
        if (!element(item, i, v))
            return false;
        char text[64];
        // "%g" keeps fractions short, so 1/2 gives "0.5". Whole numbers use "%.0f" because "%g"
        // would turn 1234567 into 1.23457e+06.
        if (item.type == 5 || item.type == 10 || item.type == 11 || item.type == 12)
            snprintf(text, sizeof text, "%g", v);
        else
            snprintf(text, sizeof text, "%.0f", v);
        if (i)
            out += u' ';
        out += ascii(text);
    }
    return true;
}

// Expects an object of groups, each an object of tags. Nothing is cleared first, and on a parse
// failure the display stays as it was.
bool ParseExifToolGroups(const std::string& json, METADATA_DISPLAY& display) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError() || !doc.IsObject())
        return false;
    for (auto group = doc.MemberBegin(); group != doc.MemberEnd(); ++group) {
        if (!group->value.IsObject())
            continue;
        const std::string name(group->name.GetString(), group->name.GetStringLength());
        for (auto tag = group->value.MemberBegin(); tag != group->value.MemberEnd(); ++tag) {
            // Numbers, arrays and other values that are not strings are skipped.
            if (!tag->value.IsString())
                continue;
            std::u16string text =
                utf8ToUTF16(std::string_view(tag->value.GetString(), tag->value.GetStringLength()));
            const std::string tagName(tag->name.GetString(), tag->name.GetStringLength());
            // Composite tags are stored under the bare tag name; other groups get keys such as
            // "XMP-dc:Title", the form CompleteIptcFromXmp looks up.
            if (name == "Composite")
                display.composite[tagName] = std::move(text);
            else
                display.xmp[name + ":" + tagName] = std::move(text);
        }
    }
    // Erasing invalidates the current iterator, so the loop continues from the one erase returns.
    for (auto it = display.xmp.begin(); it != display.xmp.end();) {
        trimWString(it->second, kBlanks);
        it = it->second.empty() ? display.xmp.erase(it) : std::next(it);
    }
    return true;
}

void BuildLensName(METADATA_DISPLAY& display) {
    std::u16string lens;
    auto found = display.composite.find("LensID");
    if (found != display.composite.end()) {
        // The entry is taken out of the map and put back at the end only if a name remains, so a
        // rejected name leaves no "LensID" behind.
        lens = std::move(found->second);
        display.composite.erase(found);
        if (lens.size() > 6 && lens.find(u"Unknown") != std::u16string::npos) {
            lens.clear();
        } else {
            // Cuts at the bracket first, then at the first alternative: "A 50mm or B 50mm" becomes
            // "A 50mm". A blank left before the bracket goes in the last trim.
            size_t bracket = lens.find(u'(');
            if (bracket != std::u16string::npos)
                lens.resize(bracket);
            size_t alternative = lens.size() >= 4 ? lens.find(u" or ") : std::u16string::npos;
            if (alternative != std::u16string::npos)
                lens.resize(alternative);
        }
    }
    // The model replaces the name only if it is strictly longer than what the cuts above left; on
    // equal length the LensID stays. With no LensID, any non-empty model that is not rejected
    // wins.
    auto model = display.tags.find(42036);
    if (model != display.tags.end()) {
        if (model->second.size() > 6 && model->second.find(u"Unknown") != std::u16string::npos)
            model->second.clear();
        else if (model->second.size() > lens.size())
            lens = model->second;
    }
    // These steps work on the copy, so tag 42036 keeps its own spelling. Dropping ".0" turns
    // "24.0-70.0mm" into "24-70mm".
    trimWString(lens, u"-");
    replaceAllWString(lens, u".0", u"");
    trimWString(lens, kBlanks);
    if (!lens.empty())
        display.composite["LensID"] = lens;
}

void CompleteIptcFromXmp(METADATA_DISPLAY& display) {
    // The left name is the key in the IPTC map and must equal the name IptcDatasetName gives, or
    // the XMP value would add a second entry instead of replacing the first.
    static const char* const kPairs[][2] = {
        {"Object Name", "XMP-dc:Title"},
        {"Category", "XMP-photoshop:Category"},
        {"Supplemental Category", "XMP-photoshop:SupplementalCategories"},
        {"Keywords", "XMP-dc:Subject"},
        {"Special Instructions", "XMP-photoshop:Instructions"},
        {"By-line", "XMP-dc:Creator"},
        {"By-line Title", "XMP-photoshop:AuthorsPosition"},
        {"City", "XMP-photoshop:City"},
        {"Sub-location", "XMP-iptcCore:Location"},
        {"Province/State", "XMP-photoshop:State"},
        {"Country/Primary Location Code", "XMP-iptcCore:CountryCode"},
        {"Country/Primary Location Name", "XMP-photoshop:Country"},
        {"Original Transmission Reference", "XMP-photoshop:TransmissionReference"},
        {"Headline", "XMP-photoshop:Headline"},
        {"Credit", "XMP-photoshop:Credit"},
        {"Source", "XMP-photoshop:Source"},
        {"Copyright Notice", "XMP-dc:Rights"},
        {"Caption", "XMP-dc:Description"},
        {"Writer/Editor", "XMP-photoshop:CaptionWriter"},
    };
    static const std::string kLists[] = {"By-line",  "By-line Title", "Supplemental Category",
                                         "Keywords", "Writer/Editor", "Contact"};
    for (const auto& pair : kPairs) {
        auto xmp = display.xmp.find(pair[1]);
        if (xmp == display.xmp.end())
            continue;
        const std::string iptcName = pair[0];
        // List fields are normalised in place, so the XMP map changes too, not just the copy in
        // the IPTC map.
        for (const std::string& list : kLists)
            if (list == iptcName)
                NormalizeListText(xmp->second);
        // A non-empty XMP value overrides the text from the IPTC block; an empty one leaves that
        // text alone.
        if (!xmp->second.empty())
            display.iptc[iptcName] = xmp->second;
    }
}

namespace {
void ifdTexts(const MetaItemMap& items, METADATA_DISPLAY& d) {
    for (const auto& [tag, item] : items) {
        std::u16string text;
        switch (tag) {
        case 256:
        case 257:
        case 269:
        case 270:
        case 271:
        case 272:
        case 305:
        case 306:
        case 315:
        case 33432:
            jsonValueToString(item, text);
            // Only the 19-character form is changed, so both indexes exist: "2024:05:01 10:20:30"
            // becomes "2024/05/01 10:20:30".
            if (tag == 306 && text.size() == 19) {
                text[4] = u'/';
                text[7] = u'/';
            }
            break;
        case 40091:
        case 40092:
        case 40093:
        case 40094:
        case 40095:
            // Byte-typed items with an even count are read as UTF-16 pairs; anything else is
            // rendered according to its own type.
            if ((item.type == 1 || item.type == 6) && item.count > 1 && item.count % 2 == 0)
                text = utf16FromBytesLE(item.data);
            else
                jsonValueToString(item, text);
            break;
        // Tags not listed here are passed over without reaching put.
        default:
            continue;
        }
        put(d.tags, tag, std::move(text));
    }
}

void exifTexts(const MetaItemMap& items, METADATA_DISPLAY& d) {
    for (const auto& [tag, item] : items) {
        std::u16string text;
        double v = 0;
        switch (tag) {
        case 33434:
            if (rational(item, v))
                text = FormatExposureTime(v);
            break;
        case 33437:
            if (rational(item, v))
                text = FormatFNumber(v);
            break;
        case 34855:
            // The prefix is added only to a real value; otherwise a bare "ISO-" would get past the
            // empty check in put.
            if (jsonValueToString(item, text) && !text.empty())
                text.insert(0, u"ISO-");
            break;
        case 37380:
            if (rational(item, v))
                text = FormatExposureBias(v);
            break;
        case 37386:
            if (rational(item, v))
                text = FormatFocalLength(v);
            break;
        // A text-typed item is read whole, as only the other form is taken to begin with the
        // 8-byte character code.
        case 37510:
            // A comment of blanks only says nothing and is not shown.
            text = item.type == 2 ? IptcText(item.text(), false) : userComment(item);
            trimWString(text, kBlanks);
            break;
        case 41989:
            // This tag is expected as a 16-bit integer, which rational() would refuse, so the
            // element is read directly.
            if (item.type == 3 && element(item, 0, v) && v > 0)
                text = FormatFocalLength(v);
            break;
        case 36867:
        case 36868:
        case 36880:
        case 36881:
        case 36882:
        case 37385:
        case 37520:
        case 37521:
        case 37522:
        case 42032:
        case 42033:
        case 42035:
        case 42036:
        case 42037:
            jsonValueToString(item, text);
            break;
        default:
            continue;
        }
        put(d.tags, tag, std::move(text));
    }
    std::u16string& f = d.tags[33437];
    replaceAllWString(f, u".0", u"");
}

void gpsText(const MetaItemMap& gps, METADATA_DISPLAY& d) {
    // Returns the first letter if it is an allowed one, else 0. An empty text or one starting with
    // a null also ends up as 0.
    auto ref = [&gps](uint16_t tag, const char* allowed) -> char {
        auto it = gps.find(tag);
        if (it == gps.end() || it->second.type != 2)
            return 0;
        std::string t = it->second.text();
        return (!t.empty() && strchr(allowed, t[0])) ? t[0] : 0;
    };
    char latRef = ref(1, "NS"), lonRef = ref(3, "EW");
    // Without both hemisphere letters the position would be ambiguous, so no GPS text is made at
    // all, not even for the altitude.
    if (!latRef || !lonRef)
        return;
    auto dms = [&gps](uint16_t tag, double out[3]) {
        out[0] = out[1] = out[2] = 0;
        auto it = gps.find(tag);
        if (it == gps.end() || it->second.type != 5 || it->second.count != 3 || !complete(it->second))
            return;
        // A part with a zero denominator counts as 0, so 48/1, 30/1, 0/0 still gives a position.
        for (uint32_t i = 0; i < 3; ++i)
            if (!element(it->second, i, out[i]))
                out[i] = 0;
    };
    double lat[3], lon[3];
    dms(2, lat);
    dms(4, lon);
    double altitude = 0;
    bool hasAltitude = false;
    auto alt = gps.find(6);
    if (alt != gps.end() && rational(alt->second, altitude)) {
        hasAltitude = true;
        auto altRef = gps.find(5);
        double r = 0;
        // A reference of 1 means below sea level, so 120.5 is shown as -120.50m. A missing
        // reference leaves the altitude positive.
        if (altRef != gps.end() && altRef->second.type == 1 && element(altRef->second, 0, r) && r == 1)
            altitude = -altitude;
    }
    d.tags[34853] = FormatGpsText(lat, latRef, lon, lonRef, hasAltitude ? &altitude : nullptr);
}

void iptcTexts(const std::vector<uint8_t>& block, METADATA_DISPLAY& d) {
    std::vector<IptcDataset> datasets = ParseIptcBlock(block.data(), block.size());
    // The encoding is settled from the complete set of datasets before any value is decoded,
    // because it applies to them all.
    const bool utf8 = IptcIsUtf8(datasets);
    // Groups values by dataset name, since a dataset such as the keywords may occur several times
    // and has to end up as one text.
    std::map<std::string, std::vector<std::u16string>> values;
    for (const IptcDataset& ds : datasets) {
        const char* name = IptcDatasetName(ds.record, ds.number);
        if (*name)
            values[name].push_back(IptcText(ds.value, utf8));
    }
    for (auto& [name, list] : values) {
        std::u16string text;
        // A single value is kept as it is; only repeated ones are joined through the list
        // formatter.
        if (list.size() == 1)
            text = list.front();
        else
            ListTextFromStrings(text, list);
        trimWString(text, kBlanks);
        if (!text.empty())
            d.iptc[name] = std::move(text);
    }
}
} // namespace

// Fills the tag and IPTC maps from the record first, then adds exiftool's answer, and finally runs
// the two steps that combine sources. The display is cleared at the start, so nothing of a
// previous photo remains.
size_t buildDisplayInfo(const IMAGE_FILE_DATA& record, METADATA_DISPLAY& display, bool askExifTool) {
    display.clear();
    try {
        char text[64];
        snprintf(text, sizeof text, "%.1f dpi", ResolutionToDpi(record.dpi, record.resolutionUnit));
        // Both resolution tags get the same text, as the record holds a single dpi value.
        display.tags[282] = display.tags[283] = ascii(text);
        const METADATA& m = record.metadata;
        if (m.ifd)
            ifdTexts(*m.ifd, display);
        if (m.exif)
            exifTexts(*m.exif, display);
        if (!record.colorSpace.isEmpty()) {
            XString description = record.colorSpace.description();
            put(display.tags, 40961, std::u16string(description.characters(), description.length()));
        }
        if (m.iptc)
            iptcTexts(*m.iptc, display);
        if (m.gps)
            gpsText(*m.gps, display);
        if (askExifTool && record.filePath.length()) {
            std::string answer;
            std::u16string path(record.filePath.characters(), record.filePath.length());
            // The group option and the tag list must fit ParseExifToolGroups and the keys in
            // CompleteIptcFromXmp; a new pair from another XMP group needs that group requested
            // here. If the call fails, the texts from the record still stand.
            if (ExifToolReadTags(path,
                                 {"g1", "XMP-dc:all", "XMP-iptcCore:all", "XMP-photoshop:all",
                                  "XMP-xmpRights:all", "LensID"},
                                 answer))
                ParseExifToolGroups(answer, display);
        }
        // Must follow exifTexts and the exiftool parse, because it weighs tag 42036 against the
        // Composite LensID. It also runs without exiftool, and then uses the model alone.
        BuildLensName(display);
        // Runs after iptcTexts so that XMP values win over those of the IPTC block.
        CompleteIptcFromXmp(display);
    } catch (const std::exception& e) {
        // An exception ends the build but is not passed on; entries stored before it stay and are
        // counted in the result.
        logMessage(XLogLevel::error, "", "display texts stopped: %s", e.what());
    }
    return display.size();
}

} // namespace ImageFile
