// The removal filters of the saved copy and the exiftool transfer list.

#include "metadata/writeback/MetadataWriteBack.h"

#include "imagefile/ImageSaving.h"
#include "metadata/exiftool/ExifTool.h"
#include "metadata/iptc/IptcRecords.h"

namespace ImageFile {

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
    if (bits & 2) {
        if (tag == 271 || tag == 272 || tag == 306 || (tag >= 33434 && tag <= 34869) || tag == 36867 ||
            tag == 36868 || (tag >= 36880 && tag <= 36882) ||
            (tag >= 37377 && tag <= 37522 && tag != 37510) || (tag >= 40964 && tag <= 41730) ||
            (tag >= 41985 && tag <= 42016) || (tag >= 42032 && tag <= 42037))
            return false;
    }
    if ((bits & 4) && (tag == 315 || tag == 33432))
        return false;
    return true;
}

bool IsIptcItemWritable(const std::string& name, int32_t bits) {
    if ((bits & 2) && (name == "Date Created" || name == "Time Created"))
        return false;
    if ((bits & 4) && (name == "Credit" || name == "By-line" || name == "By-line Title" ||
                       name == "Copyright Notice" || name == "Contact" || name == "Writer/Editor"))
        return false;
    if ((bits & 8) && ((name.size() > 6 && name.find("ocation") != std::string::npos) ||
                       name == "Province/State" || name == "City"))
        return false;
    return true;
}

void FilterMetadataItems(int32_t bits, const METADATA& source, METADATA& target) {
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
    if (source.gps && !(bits & 8))
        target.gps = source.gps;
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
}

std::vector<std::string> BuildMetadataTransferArguments(const METADATA& source, int32_t bits, bool removeAll,
                                                        const std::u16string& sourcePath,
                                                        const std::u16string& savedPath) {
    const bool makerNote = source.hasMakerNote() && !(bits & 2);
    if (sourcePath.empty() || savedPath.empty() || removeAll || !(source.hasXmp() || makerNote))
        return {};
    std::vector<std::string> a{"-overwrite_original", "-tagsFromFile", ExifToolPathArgument(sourcePath)};
    if (makerNote)
        a.insert(a.end(), {"-EXIF:Make", "-EXIF:Model", "-MakerNotes"});
    if (source.hasXmp())
        a.push_back("-XMP:all");
    a.push_back("--photoshop:all");
    if (bits & 2)
        a.push_back("--XMP-photoshop:DateCreated");
    if (bits & 4)
        a.insert(a.end(), {"--XMP-dc:Creator", "--XMP-photoshop:AuthorsPosition", "--XMP-photoshop:Credit",
                           "--XMP-dc:Rights", "--XMP-photoshop:CaptionWriter", "--XMP-iptcCore:Creator*",
                           "--XMP-xmpRights:UsageTerms", "--XMP-xmpRights:WebStatement"});
    if (bits & 8)
        a.insert(a.end(), {"--XMP-photoshop:Country", "--XMP-iptcCore:CountryCode", "--XMP-photoshop:State",
                           "--XMP-photoshop:City", "--XMP-iptcCore:Location"});
    a.push_back(ExifToolPathArgument(savedPath));
    return a;
}

void InitMetadataLayer(bool preload) {
    SetExifToolRunner([](const std::vector<std::string>& arguments, std::string& answer) {
        return ExifToolRun(arguments, &answer);
    });
    if (preload)
        InitExifTool();
}

void UninitMetadataLayer() {
    SetExifToolRunner(ExifToolRunner());
    UninitExifTool();
}

} // namespace ImageFile
