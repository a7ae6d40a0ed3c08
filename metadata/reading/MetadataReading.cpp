// The display texts of a loaded photo.

#include "metadata/reading/MetadataReading.h"

#include <cstring>
#include <span>

#include "foundation/log/XLog.h"
#include "imagefile/WicDecoding.h"

namespace ImageFile {

bool ReadMetadataInfo(IMAGE_FILE_DATA& record, METADATA_DISPLAY& display, bool askExifTool) {
    // Cleared before any check, so a failed call leaves no texts of the previous photo.
    display.clear();
    if (record.filePath.length() == 0)
        return false;
    const bool exifContainer = record.containerFormat == GUID_ContainerFormatJpeg ||
                               record.containerFormat == GUID_ContainerFormatTiff ||
                               record.containerFormat == GUID_ContainerFormatHeif;
    // Other containers count as success with an empty display; the file is not opened again for
    // them.
    if (!exifContainer)
        return true;
    // A record filled by hand (not by a load) may still lack the XMP packet or the colour space.
    OpenedDecoder opened;
    XGUID container = record.containerFormat;
    if (OpenWicDecoder(record.filePath, opened, container) != 0) {
        logMessage(XLogLevel::warning, "", "metadata: %s cannot be opened again", record.filePath.utf8());
        return false;
    }
    const std::span<const uint8_t> block = opened.decoder->info().tiffBlock;
    if (!record.metadata.hasXmp()) {
        // The packet the decoder already found is preferred; the file's bytes are searched only
        // when it has none.
        std::string xmp = opened.decoder->info().xmp.empty()
                              ? ReadXmpPacket(opened.bytes.data(), opened.bytes.size())
                              : opened.decoder->info().xmp;
        if (!xmp.empty())
            record.metadata.xmp = std::move(xmp);
    }
    if (record.colorSpace.isEmpty()) {
        // Stays 0 when the record has no EXIF data or no tag 40961 (ColorSpace), so the lookup
        // below also runs without the tag and can still use the interoperability index.
        uint32_t value = 0;
        if (record.metadata.exif) {
            auto it = record.metadata.exif->find(40961);
            if (it != record.metadata.exif->end())
                it->second.firstUInt(value);
        }
        record.colorSpace = ColorSpaceFromExif(value, ReadInteropIndex(block.data(), block.size()));
    }
    // Runs last because it works from the record, which the steps above have just completed.
    buildDisplayInfo(record, display, askExifTool);
    return true;
}

} // namespace ImageFile
