// The removal filters of the saved copy.

#include "imagefile/MetadataFilter.h"

#include "imagefile/IptcRecords.h"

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
