// The removal filters of the saved copy.

#include "imagefile/MetadataFilter.h"

#include <algorithm>
#include <sstream>

#include "imagefile/IptcRecords.h"

namespace ImageFile {

const std::vector<RemovalKind>& RemovalKinds() {
    static const std::vector<RemovalKind> kinds = {
        {2,
         // Make, model and the capture: DateTime, exposure through ISO (with the EXIF and GPS pointers),
         // the capture dates and their offsets, shutter through sub-second times but the user comment,
         // flash energy through the CFA pattern, rendering through the unique image ID, owner, body and
         // lens; the camera's print settings (PrintIM); the camera's model and serial number as raw
         // converters store them.
         {{271, 272},
          {306, 306},
          {33434, 34869},
          {36867, 36868},
          {36880, 36882},
          {37377, 37509},
          {37511, 37522},
          {40964, 41730},
          {41985, 42016},
          {42032, 42037},
          {50708, 50709},
          {50341, 50341},
          {50735, 50735},
          {65000, 65002}},
         {"Date Created", "Time Created", "Digital Creation Date", "Digital Creation Time"},
         // The XMP copy of Software names the camera's firmware in a camera's photo (the EXIF one is the
         // saving program's in every copy).
         {"XMP-photoshop:DateCreated",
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
          "XMP-xmp:CreatorTool"},
         // The maker notes go whole.
         {},
         {},
         {}},
        {4,
         // Artist, copyright, the Windows author and the camera owner's name.
         {{315, 315}, {33432, 33432}, {40093, 40093}, {42032, 42032}, {65000, 65000}},
         {"Credit", "By-line", "By-line Title", "Copyright Notice", "Contact", "Writer/Editor"},
         {"XMP-dc:Creator",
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
          "XMP-iptcExt:Contributor*"},
         {"*Owner*", "*Artist*", "*Author*", "*Copyright*"},
         {},
         // The creator, copyright owner and licensor of an artwork shown.
         {"XMP-iptcExt:ArtworkCreator*", "XMP-iptcExt:ArtworkCopyright*", "XMP-iptcExt:ArtworkLicensor*"}},
        {8,
         // The GPS directory goes whole; the first directory's map coordinates.
         {{33550, 33550}, {33922, 33922}, {34264, 34264}, {34735, 34737}},
         {"City", "Sub-location", "Province/State", "Country/Primary Location Code",
          "Country/Primary Location Name", "Content Location Code", "Content Location Name"},
         {"XMP-photoshop:Country", "XMP-iptcCore:CountryCode", "XMP-photoshop:State", "XMP-photoshop:City",
          "XMP-iptcCore:Location", "XMP-exif:GPS*", "XMP-iptcExt:LocationCreated*",
          "XMP-iptcExt:LocationShown*", "XMP-dc:Coverage", "XMP-xmpDM:ShotLocation"},
         {"*GPS*", "*City*", "*Country*", "State", "Landmark", "Location", "LocalLocationName",
          "LocationName"},
         // The city a camera keeps for its world time has "n/a" among its values.
         {{"TimeZoneCity", "n/a"}},
         // The region a rating applies to.
         {"XMP-iptcExt:RatingRegion*"}},
    };
    return kinds;
}

namespace {
// The exiftool names of one list of each kind the bits name, each between a prefix and a suffix.
std::vector<std::string> exiftoolArguments(int32_t bits, std::vector<std::string> RemovalKind::*list,
                                           const char* prefix, const char* suffix) {
    std::vector<std::string> out;
    for (const RemovalKind& kind : RemovalKinds())
        if (bits & kind.bit)
            for (const std::string& tag : kind.*list)
                out.push_back(prefix + tag + suffix);
    return out;
}
} // namespace

std::vector<std::string> TagCopyExclusions(int32_t bits) {
    return exiftoolArguments(bits, &RemovalKind::exiftoolTags, "--", "");
}

std::vector<std::string> MakerNoteDeletions(int32_t bits) {
    std::vector<std::string> out = exiftoolArguments(bits, &RemovalKind::makerNoteTags, "-MakerNotes:", "=");
    for (const RemovalKind& kind : RemovalKinds())
        if (bits & kind.bit)
            for (const auto& [tag, none] : kind.makerNoteNoneValues)
                out.push_back("-MakerNotes:" + tag + "=" + none);
    return out;
}

std::vector<std::string> StructFieldDeletions(int32_t bits) {
    return exiftoolArguments(bits, &RemovalKind::structFieldTags, "-", "=");
}

std::vector<std::string> MakerNoteReadArguments(int32_t bits) {
    return exiftoolArguments(bits, &RemovalKind::makerNoteTags, "-MakerNotes:", "");
}

std::vector<std::string> MakerNoteFieldsLeft(const std::string& answer, int32_t bits,
                                             std::vector<std::string>* setToNone) {
    std::vector<std::string> left;
    std::istringstream lines(answer);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (line.size() < 2 || line[0] != '-' || equals == std::string::npos)
            continue;
        const std::string field = line.substr(1, equals - 1);
        const std::string value = line.substr(equals + 1);
        if (value.find_first_not_of(" \r\t") == std::string::npos)
            continue;
        const std::string name = field.substr(field.find(':') + 1);
        bool none = false;
        for (const RemovalKind& kind : RemovalKinds())
            if (bits & kind.bit)
                for (const auto& [tag, noneValue] : kind.makerNoteNoneValues)
                    none = none || (tag == name && noneValue == value);
        if (!none)
            left.push_back(field);
        else if (setToNone)
            setToNone->push_back(field + " " + value);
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
    for (const RemovalKind& kind : RemovalKinds())
        if ((bits & kind.bit) &&
            std::find(kind.iptcNames.begin(), kind.iptcNames.end(), name) != kind.iptcNames.end())
            return false;
    return true;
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
