#pragma once
// The file record a load fills and the metadata container it carries. The
// metadata subsystem extends these; the image-file layer fills what its codecs read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image/colour/XColorSpace.h"
#include "image/model/XImage.h"
#include "imagefile/ImageFileTypes.h"
#include "imagefile/codec/Codec.h"
#include "imagefile/codec/TiffStructure.h"

namespace ImageFile {

/// Metadata of a file: IFD0, EXIF and GPS items by tag (each absent until used), IPTC-IIM records
/// and XMP (absent when the file had none), and whether a comment or the rights resources are there.
struct METADATA {
    std::optional<MetaItemMap> ifd;
    std::optional<MetaItemMap> exif;
    std::optional<MetaItemMap> gps;
    std::optional<std::vector<uint8_t>> iptc;
    std::optional<std::string> xmp;
    /// True when the file holds a JPEG comment, or image resources with the copyright flag or URL: a save
    /// carries them over from the source file through exiftool.
    bool commentOrRights = false;

    /// True when the EXIF items hold a MakerNote (37500).
    bool hasMakerNote() const { return exif && exif->count(37500); }
    /// True when XMP is present.
    bool hasXmp() const { return xmp.has_value(); }
    /// Empties every map.
    void clear() { *this = METADATA{}; }
};

/// The record a load fills: container, pixel layout, metadata, resolution, size, colour space, path
/// and file time.
struct IMAGE_FILE_DATA {
    IMAGE_FILE_DATA() { reset(); }

    XGUID containerFormat;
    Codec::PixelLayout pixelFormat = Codec::PixelLayout::unknown;
    METADATA metadata;
    int32_t tiffCompression = 0; ///< 0 none, 1 LZW, 2 ZIP
    int32_t frameIndexReset = 1;
    double dpi = 96.0;
    int32_t resolutionUnit = 7; ///< 3 centimetre, 7 inch
    int32_t width = 0;
    int32_t height = 0;
    XColorSpace colorSpace;
    XString filePath;
    uint64_t fileTime = 0; ///< last write, 100-ns units since 1601
    int32_t isHdr = 0;
    int32_t hasAlpha = 0;
    uint8_t isRaw = 0;
    double rawCapture[16] = {};
    XImage preview;
    XColorSpace previewColorSpace;

    /// The reset values; `preview` and `previewColorSpace` are kept.
    void reset() {
        containerFormat = GUID_NULL;
        pixelFormat = Codec::PixelLayout::unknown;
        metadata.clear();
        tiffCompression = 0;
        frameIndexReset = 1;
        dpi = 96.0;
        resolutionUnit = 7;
        width = height = 0;
        colorSpace = XColorSpace();
        filePath = XString();
        fileTime = 0;
        isHdr = hasAlpha = 0;
        isRaw = 0;
        for (double& v : rawCapture)
            v = 0;
    }
};

} // namespace ImageFile
