// The removal filters of the saved copy.

#include "imagefile/MetadataFilter.h"

#include <algorithm>
#include <cctype>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "imagefile/IptcRecords.h"

namespace ImageFile {

const std::vector<RemovalKind>& RemovalKinds() {
    static const std::vector<RemovalKind> kinds = {
        {.bit = 2,
         // Make, model and the capture: DateTime, exposure through ISO (with the EXIF and GPS pointers),
         // the capture dates and their offsets, shutter through sub-second times but the user comment,
         // flash energy through the CFA pattern, rendering through the unique image ID, owner, body and
         // lens, the camera's firmware (EXIF 3.0); the camera's print settings (PrintIM); the camera's
         // model and serial number as raw converters store them.
         .tags = {{271, 272},
                  {306, 306},
                  {33434, 34869},
                  {36867, 36868},
                  {36880, 36882},
                  {37377, 37509},
                  {37511, 37522},
                  {40964, 41730},
                  {41985, 42016},
                  {42032, 42037},
                  {42041, 42041},
                  {50708, 50709},
                  {50341, 50341},
                  {50735, 50735},
                  {65000, 65002}},
         .iptcNames = {"Date Created", "Time Created", "Digital Creation Date", "Digital Creation Time"},
         // The XMP copy of Software names the camera's firmware in a camera's photo (the EXIF one is the
         // saving program's in every copy).
         .exiftoolTags = {"XMP-photoshop:DateCreated",
                          "XMP-tiff:Make",
                          "XMP-tiff:Model",
                          "XMP-tiff:DateTime",
                          "XMP-tiff:Software",
                          "XMP-exif:ApertureValue",
                          "XMP-exif:BrightnessValue",
                          "XMP-exif:CFAPattern*",
                          "XMP-exif:Contrast",
                          "XMP-exif:CustomRendered",
                          "XMP-exif:DateTime*",
                          "XMP-exif:DeviceSettingDescription*",
                          "XMP-exif:DigitalZoomRatio",
                          "XMP-exif:Exposure*",
                          "XMP-exif:FileSource",
                          "XMP-exif:Flash",
                          "XMP-exif:FlashEnergy",
                          "XMP-exif:FlashFired",
                          "XMP-exif:FlashFunction",
                          "XMP-exif:FlashMode",
                          "XMP-exif:FlashRedEyeMode",
                          "XMP-exif:FlashReturn",
                          "XMP-exif:FNumber",
                          "XMP-exif:FocalLength*",
                          "XMP-exif:FocalPlane*",
                          "XMP-exif:GainControl",
                          "XMP-exif:ImageUniqueID",
                          "XMP-exif:ISO",
                          "XMP-exif:LightSource",
                          "XMP-exif:MakerNote",
                          "XMP-exif:MaxApertureValue",
                          "XMP-exif:MeteringMode",
                          "XMP-exif:OECF*",
                          "XMP-exif:Opto*",
                          "XMP-exif:RelatedSoundFile",
                          "XMP-exif:Saturation",
                          "XMP-exif:Scene*",
                          "XMP-exif:SensingMethod",
                          "XMP-exif:Sharpness",
                          "XMP-exif:ShutterSpeedValue",
                          "XMP-exif:SpatialFrequencyResponse*",
                          "XMP-exif:SpectralSensitivity",
                          "XMP-exif:Subject*",
                          "XMP-exif:WhiteBalance",
                          "XMP-exifEX:ISOSpeed*",
                          "XMP-exifEX:Lens*",
                          "XMP-exifEX:OwnerName",
                          "XMP-exifEX:PhotographicSensitivity",
                          "XMP-exifEX:RecommendedExposureIndex",
                          "XMP-exifEX:SensitivityType",
                          "XMP-exifEX:SerialNumber",
                          "XMP-exifEX:StandardOutputSensitivity",
                          "XMP-aux:ApproximateFocusDistance",
                          "XMP-aux:Firmware",
                          "XMP-aux:FlashCompensation",
                          "XMP-aux:ImageNumber",
                          "XMP-aux:Lens*",
                          "XMP-aux:NeutralDensityFactor",
                          "XMP-aux:OwnerName",
                          "XMP-aux:SerialNumber",
                          "XMP-xmp:CreateDate",
                          "XMP-xmp:CreatorTool",
                          "XMP-xmpDM:ShotDate",
                          "XMP-getty:OriginalCreateDateTime",
                          "XMP-getty:TimeShot"},
         // The maker notes go whole. Past the lists: what names the camera, its lens, serial numbers and
         // owner, in any namespace (the recording device of the IPTC Extension, the camera profiles of
         // the raw converter, the video camera's model); not the release or age of a model shown, not
         // the author of a camera profile, not the map model of a GeoTIFF, not the angle and movement a
         // shot is described with, not the product a picture shows.
         .catches = {.words = {"camera", "cameras", "device", "firmware", "lens", "make", "maker",
                               "manufacturer", "model", "serial"},
                     .names = {"OwnerName"}},
         .spares = {.words = {"model release", "model age", "author", "camera angle", "camera move"},
                    .names = {"AdditionalModelInformation", "ModelTiePoint", "ModelTransform"}},
         .sparedTags = {"XMP-pmi:Make", "XMP-pmi:Manufacturer", "XMP-pmi:Model", "XMP-pmi:ModelYear"}},
        {.bit = 4,
         // Artist, copyright, the Windows author, the camera owner's name, the photographer and the
         // image's editor (EXIF 3.0).
         .tags = {{315, 315}, {33432, 33432}, {40093, 40093}, {42032, 42032}, {42039, 42040}, {65000, 65000}},
         // The source: the party that supplied the photo.
         .iptcNames = {"Credit", "By-line", "By-line Title", "Copyright Notice", "Contact", "Writer/Editor",
                       "Source"},
         .exiftoolTags = {"XMP-dc:Creator",
                          "XMP-photoshop:AuthorsPosition",
                          "XMP-photoshop:Credit",
                          "XMP-dc:Rights",
                          "XMP-photoshop:CaptionWriter",
                          "XMP-iptcCore:Creator*",
                          "XMP-xmpRights:UsageTerms",
                          "XMP-xmpRights:WebStatement",
                          "XMP-xmpRights:Owner",
                          "XMP-xmpRights:Marked",
                          "XMP-xmpRights:Certificate",
                          "XMP-tiff:Artist",
                          "XMP-tiff:Copyright",
                          "XMP-exifEX:OwnerName",
                          "XMP-aux:OwnerName",
                          "XMP-iptcExt:Creator*",
                          "XMP-iptcExt:CopyrightYear",
                          "XMP-iptcExt:*RightsExpr*",
                          "XMP-plus:ImageCreator*",
                          "XMP-plus:CopyrightOwner*",
                          "XMP-plus:Licensor*",
                          "XMP-plus:CopyrightStatus",
                          "XMP-xmp:Author",
                          "XMP-dc:Contributor",
                          "XMP-iptcExt:Contributor*",
                          "XMP-photoshop:Source"},
         .makerNoteTags = {"*Owner*", "*Artist*", "*Author*", "*Copyright*"},
         // The creator, copyright owner and licensor of an artwork shown; the rights statement of a
         // contributed medium.
         .structFieldTags = {"XMP-iptcExt:ArtworkCreator*", "XMP-iptcExt:ArtworkCopyright*",
                             "XMP-iptcExt:ArtworkLicensor*", "XMP-xmpDM:ContributedMediaWebStatement"},
         // Past the lists: who made, owns, licenses, supplies, edits or is credited with the photo and its
         // metadata, and the rights, in any namespace (the film crew of the dynamic-media namespace, the
         // PLUS licensee and end user, the Creative Commons attribution); not the program a file was made
         // with, not a camera's colour effect.
         .catches = {.words = {"artist",      "attribution", "author",   "authors",     "by line",
                               "byline",      "composer",    "contact",  "contributor", "copyright",
                               "creator",     "credit",      "director", "end user",    "engineer",
                               "last editor", "license",     "licensee", "licensor",    "metadata authority",
                               "owner",       "publisher",   "rights",   "supplier",    "supply chain",
                               "writer"}},
         .spares = {.words = {"color creator"},
                    .names = {"CreatorTool", "CreatorAppID", "CreatorOpenWithUIOptions"}}},
        {.bit = 8,
         // The GPS directory goes whole; the first directory's map coordinates.
         .tags = {{33550, 33550}, {33922, 33922}, {34264, 34264}, {34735, 34737}},
         .iptcNames = {"City", "Sub-location", "Province/State", "Country/Primary Location Code",
                       "Country/Primary Location Name", "Content Location Code", "Content Location Name"},
         .exiftoolTags = {"XMP-photoshop:Country", "XMP-iptcCore:CountryCode", "XMP-photoshop:State",
                          "XMP-photoshop:City", "XMP-iptcCore:Location", "XMP-exif:GPS*",
                          "XMP-iptcExt:LocationCreated*", "XMP-iptcExt:LocationShown*", "XMP-dc:Coverage",
                          "XMP-xmpDM:ShotLocation"},
         .makerNoteTags = {"*GPS*", "*Country*", "State", "Landmark", "Location", "LocalLocationName",
                           "LocationName"},
         // The city a camera keeps for its world time has "n/a" among its values.
         .makerNoteNoneValues = {{"TimeZoneCity", "n/a"}},
         // The region a rating applies to; the place of a Darwin Core record, whose fields all begin "DC"
         // (the record's event is a structure of its own, its fields "Event...").
         .structFieldTags = {"XMP-iptcExt:RatingRegion*", "XMP-dwc:DC*"},
         // Past the lists: positions and places in any namespace (a drone's or a device's coordinates, the
         // GeoTIFF keys, a specimen's country); not the creator's or licensor's address, not where the
         // subject, the focus or a focus point lies in the picture, not a marker in a recording; not the
         // camera's settings for location data and world time, nor the version of its location block.
         .catches = {.words = {"altitude", "city", "coordinates", "country", "geo", "geography", "landmark",
                               "latitude", "location", "longitude", "province", "sublocation"},
                     .names = {"State"},
                     .fragments = {"gps"}},
         .spares = {.words = {"creator", "licensor", "subject location", "markers location", "focus location",
                              "point location", "roi coordinates"},
                    .names = {"RecordLocationData", "SetClockFromLocationData", "WorldTimeLocation",
                              "LocationInfoVersion"}},
         .sparedTags = {"XMP-dwc:DCEvent"}},
    };
    return kinds;
}

std::vector<std::string> TagCopyExclusions(int32_t bits) {
    std::vector<std::string> out;
    for (const RemovalKind& kind : RemovalKinds())
        if (bits & kind.bit)
            for (const std::string& tag : kind.exiftoolTags)
                out.push_back("--" + tag);
    return out;
}

std::vector<std::string> TagNameWords(std::string_view name) {
    std::vector<std::string> words;
    std::string word;
    auto kindOf = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c))   ? 'd'
               : std::isupper(static_cast<unsigned char>(c)) ? 'u'
               : std::islower(static_cast<unsigned char>(c)) ? 'l'
                                                             : 0;
    };
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i], kind = kindOf(c), before = i ? kindOf(name[i - 1]) : 0;
        const char after = i + 1 < name.size() ? kindOf(name[i + 1]) : 0;
        // A word ends before punctuation, between letters and digits, before a capital that follows a small
        // letter, and before the last capital of a run of them that a small letter follows ("XPAuthor").
        const bool starts = kind != before && !(kind == 'l' && before == 'u');
        if (!kind || starts || (kind == 'u' && before == 'u' && after == 'l')) {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        }
        if (kind)
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

namespace {
std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Letters and digits only, in lower case: "Province/State" and "Province-State" read the same.
std::string lettersAndDigits(std::string_view text) {
    std::string out;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// exiftool's wildcards ("*" any run, "?" one character), without regard to case.
bool wildcardMatches(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], text[t])))) {
            ++p, ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether the words hold those of the phrase ("end user") in a row.
bool holdsPhrase(const std::vector<std::string>& words, std::string_view phrase) {
    for (size_t start = 0; start < words.size(); ++start) {
        std::string_view rest = phrase;
        for (size_t i = start; i < words.size(); ++i) {
            const size_t space = rest.find(' ');
            if (words[i] != rest.substr(0, space))
                break;
            if (space == std::string_view::npos)
                return true;
            rest.remove_prefix(space + 1);
        }
    }
    return false;
}

bool ruleTakes(const NameRule& rule, std::string_view name, const std::vector<std::string>& words) {
    const std::string lower = lowerCase(name);
    return std::any_of(rule.names.begin(), rule.names.end(),
                       [name](const std::string& whole) { return sameText(name, whole); }) ||
           std::any_of(
               rule.fragments.begin(), rule.fragments.end(),
               [&lower](const std::string& fragment) { return lower.find(fragment) != std::string::npos; }) ||
           std::any_of(rule.words.begin(), rule.words.end(),
                       [&words](const std::string& phrase) { return holdsPhrase(words, phrase); });
}

bool listed(const std::vector<std::string>& patterns, std::string_view text) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [text](const std::string& pattern) { return wildcardMatches(pattern, text); });
}

// Whether a group of family 0 describes the saved file itself: its colour profile (a profile names its
// maker, model and copyright), the file and exiftool's own.
bool ownGroup(std::string_view family0) {
    for (const char* own : {"ICC_Profile", "File", "System", "ExifTool", "Composite"})
        if (family0 == own)
            return true;
    return false;
}

bool nameCharacters(std::string_view text) {
    return !text.empty() && std::isalnum(static_cast<unsigned char>(text[0])) &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
           });
}
} // namespace

int32_t TagKinds(std::string_view family0, std::string_view group, std::string_view name) {
    if (ownGroup(family0))
        return 0;
    const std::vector<std::string> words = TagNameWords(name);
    const std::string qualified = std::string(group) + ":" + std::string(name);
    int32_t kinds = 0;
    for (const RemovalKind& kind : RemovalKinds()) {
        if (listed(kind.sparedTags, qualified))
            continue;
        bool taken = ruleTakes(kind.catches, name, words) && !ruleTakes(kind.spares, name, words);
        if (family0 == "XMP")
            taken = taken || listed(kind.exiftoolTags, qualified) || listed(kind.structFieldTags, qualified);
        else if (family0 == "IPTC")
            taken =
                taken || std::any_of(kind.iptcNames.begin(), kind.iptcNames.end(), [&](const std::string& n) {
                    return lettersAndDigits(n) == lettersAndDigits(name);
                });
        else if (family0 == "MakerNotes")
            taken = taken || listed(kind.makerNoteTags, name) ||
                    std::any_of(kind.makerNoteNoneValues.begin(), kind.makerNoteNoneValues.end(),
                                [name](const auto& none) { return sameText(none.first, name); });
        if (taken)
            kinds |= kind.bit;
    }
    return kinds;
}

namespace {
std::string valueText(const rapidjson::Value& value) {
    if (value.IsString())
        return std::string(value.GetString(), value.GetStringLength());
    if (value.IsArray()) {
        std::string out;
        for (const rapidjson::Value& item : value.GetArray())
            out += (out.empty() ? "" : ", ") + valueText(item);
        return out;
    }
    if (value.IsNull())
        return "";
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}
} // namespace

std::vector<ListedTag> ParseTagListing(const std::string& answer) {
    std::vector<ListedTag> tags;
    rapidjson::Document doc;
    doc.Parse(answer.c_str(), answer.size());
    const rapidjson::Value* object = &doc;
    // exiftool's answer is an array of one object per file; the bridge hands over the bare object.
    if (!doc.HasParseError() && doc.IsArray() && doc.Size() == 1)
        object = &doc[0];
    if (doc.HasParseError() || !object->IsObject())
        return tags;
    for (const auto& member : object->GetObject()) {
        const std::string key(member.name.GetString(), member.name.GetStringLength());
        const size_t first = key.find(':'), last = key.rfind(':');
        if (first == std::string::npos)
            continue; // SourceFile
        ListedTag tag;
        tag.family0 = key.substr(0, first);
        tag.group = first == last ? tag.family0 : key.substr(first + 1, last - first - 1);
        tag.name = key.substr(last + 1);
        tag.value = valueText(member.value);
        tags.push_back(std::move(tag));
    }
    return tags;
}

KindsLeft FindKindsLeft(const std::vector<ListedTag>& tags, int32_t bits) {
    KindsLeft left;
    for (const ListedTag& tag : tags) {
        if (!(TagKinds(tag.family0, tag.group, tag.name) & bits))
            continue;
        const std::string field = tag.group + ":" + tag.name;
        if (!nameCharacters(tag.group) || !nameCharacters(tag.name)) {
            left.unnamable.push_back(field);
            continue;
        }
        const bool empty = tag.value.find_first_not_of(" \r\n\t") == std::string::npos;
        if (tag.family0 != "MakerNotes") {
            left.clearing.push_back("-" + field + "=");
            if (!empty)
                left.otherFields.push_back(field);
            continue;
        }
        // A maker-note field is written into its block, not deleted: to nothing, or to the value of the
        // kind that holds nothing.
        const std::string* none = nullptr;
        for (const RemovalKind& kind : RemovalKinds())
            if (bits & kind.bit)
                for (const auto& [name, noneValue] : kind.makerNoteNoneValues)
                    if (sameText(name, tag.name))
                        none = &noneValue;
        if (none && tag.value == *none) {
            left.setToNone.push_back(field + " " + tag.value);
        } else if (!empty) {
            left.clearing.push_back("-MakerNotes:" + tag.name + "=" + (none ? *none : std::string()));
            left.makerNoteFields.push_back(field);
        }
    }
    return left;
}

bool IsExifTagWritable(uint16_t tag, int32_t bits) {
    switch (tag) {
    case 34377:
    case 34675:
    case 37121:
    case 37122:
    case 37396:
    case 37500:
    case 37724:
    case 40964:
    case 41492:
    case 41728:
        return false;
    default:
        break;
    }
    // Pixel layout, strips and tiles, colour maps, JPEG tables, the XMP packet and the rest of that range.
    if ((tag >= 258 && tag <= 269) || (tag >= 277 && tag <= 281) || (tag >= 284 && tag <= 301) ||
        (tag >= 317 && tag <= 771))
        return false;
    if (tag <= 255 || tag == 273 || (tag >= 20481 && tag <= 20755))
        return false;
    for (const RemovalKind& kind : RemovalKinds())
        if (bits & kind.bit)
            for (const auto& [first, last] : kind.tags)
                if (tag >= first && tag <= last)
                    return false;
    return true;
}

bool IsIptcItemWritable(const std::string& name, int32_t bits) {
    return !(TagKinds("IPTC", "IPTC", name) & bits);
}

void WriteMetadataItems(int32_t bits, const METADATA& source, METADATA& target) {
    target.clear();
    auto filter = [bits](const std::optional<MetaItemMap>& items, std::optional<MetaItemMap>& out) {
        if (!items)
            return;
        MetaItemMap kept;
        for (const auto& [tag, item] : *items)
            if (IsExifTagWritable(tag, bits))
                kept[tag] = item;
        if (!kept.empty())
            out = std::move(kept);
    };
    filter(source.ifd, target.ifd);
    filter(source.exif, target.exif);
    if (source.gps && !(bits & 8)) {
        target.gps = source.gps;
        // GPSVersionID is four bytes; a shorter one (some cameras write three) is padded with zeros, as
        // readers and the TIFF writer take no other count.
        auto version = target.gps->find(0);
        if (version != target.gps->end() && version->second.type == 1 && version->second.count < 4 &&
            version->second.data.size() == version->second.count) {
            version->second.data.resize(4, 0);
            version->second.count = 4;
        }
    }
    if (source.iptc) {
        std::vector<IptcDataset> kept;
        bool named = false;
        for (IptcDataset& ds : ParseIptcBlock(source.iptc->data(), source.iptc->size())) {
            const char* name = IptcDatasetName(ds.record, ds.number);
            if (ds.record == 2 && *name && !IsIptcItemWritable(name, bits))
                continue;
            named = named || ds.record == 2;
            kept.push_back(std::move(ds));
        }
        if (named)
            target.iptc = BuildIptcBlock(kept);
    }
    target.xmp = source.xmp;
    target.commentOrRights = source.commentOrRights;
}

void WriteJpegMetadata(Codec::EncodeOptions& frame, const METADATA& metadata,
                       const std::vector<uint8_t>& thumbnailJpeg) {
    static const MetaItemMap kNone;
    const MetaItemMap& ifd = metadata.ifd ? *metadata.ifd : kNone;
    const MetaItemMap& exif = metadata.exif ? *metadata.exif : kNone;
    const MetaItemMap& gps = metadata.gps ? *metadata.gps : kNone;
    frame.exifBlock = Codec::buildTiffStructure(ifd, exif, gps, thumbnailJpeg);
    // An APP1 segment holds at most 64 KiB (less its marker length and "Exif" header): a thumbnail that
    // does not fit is dropped first.
    if (frame.exifBlock.size() > 65527 && !thumbnailJpeg.empty())
        frame.exifBlock = Codec::buildTiffStructure(ifd, exif, gps, {});
    frame.iptc = metadata.iptc.value_or(std::vector<uint8_t>{});
}

void WriteTiffMetadata(Codec::EncodeOptions& frame, const METADATA& metadata) {
    frame.tiffIfd0 = metadata.ifd.value_or(MetaItemMap{});
    frame.tiffExif = metadata.exif.value_or(MetaItemMap{});
    frame.tiffGps = metadata.gps.value_or(MetaItemMap{});
    frame.iptc = metadata.iptc.value_or(std::vector<uint8_t>{});
}

} // namespace ImageFile
