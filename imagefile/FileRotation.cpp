/*
 * Turns or mirrors a photo file, preferably without touching its compressed pixels.
 * RotateImageFile chooses the way by file extension: for formats other than BMP and PNG it first
 * tries rewriteOrientation, which patches the orientation value in a copy of the bytes and puts
 * that copy in place of the file. That step either succeeds or throws an ERR_CODE, and the caught
 * code leads to reencode, which decodes the picture, turns its pixels and saves it under the same
 * path.
 */
#include "imagefile/FileRotation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/WicDecoding.h"
#include "imagefile/codec/Codec.h"
#include "imagefile/codec/TiffStructure.h"

namespace ImageFile {

// Combines the orientation a file already has with one more operation, by row and column. A photo
// at 6 given operation 3 reads kTable[5][3], which is 3; operation 2 reads 1 and makes it upright.
// Operations 2 and 3 undo each other, and 0 and 1 each undo themselves. A value outside either
// range gives 1.
uint16_t newOrientation(uint16_t current, int32_t operation) {
    static const uint8_t kTable[8][4] = {{2, 4, 8, 6}, {1, 3, 5, 7}, {4, 2, 6, 8}, {3, 1, 7, 5},
                                         {6, 8, 4, 2}, {5, 7, 1, 3}, {8, 6, 2, 4}, {7, 5, 3, 1}};
    if (current < 1 || current > 8 || operation < 0 || operation > 3)
        return 1;
    return kTable[current - 1][operation];
}

namespace {

// Where the TIFF structure of a JPEG's EXIF segment starts; 0 when there is none before the scan.
size_t findJpegExif(const std::vector<uint8_t>& d, size_t& length) {
    // Skips the two-byte start marker. A match is therefore at least at offset 12, which leaves 0
    // free to mean "not found".
    size_t p = 2;
    while (p + 4 <= d.size() && d[p] == 0xFF) {
        uint8_t marker = d[p + 1];
        if (marker == 0xDA || marker == 0xD9)
            break;
        // The stored length is big-endian and counts its own two bytes but not the marker: a
        // length of 16 puts the next marker 18 bytes on.
        size_t segment = size_t(d[p + 2]) << 8 | d[p + 3];
        if (segment < 2 || p + 2 + segment > d.size())
            break;
        // Eight bytes are the length field and the six-byte signature. With the marker they make
        // the 10 skipped to reach the TIFF structure.
        if (marker == 0xE1 && segment >= 8 && memcmp(&d[p + 4], "Exif\0\0", 6) == 0) {
            length = segment - 8;
            return p + 10;
        }
        p += 2 + segment;
    }
    return 0;
}

// The new bytes go to a temporary file first, so a failed write leaves the photo as it was. The
// inner block closes the stream before the replacement takes place.
int32_t writeReplacement(const XString& path, const std::vector<uint8_t>& bytes) {
    ReplacementFile temp(u".lumiderma-rotate", path);
    if (temp.path().length() == 0)
        return kNotAccessible;
    bool ok = false;
    {
        XFILE f = openXFILE(temp.path(), "wb");
        ok = f && fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size() && fflush(f.get()) == 0;
    }
    return ok && temp.replaceTarget() == kSuccess ? kSuccess : kMetadataFailed;
}

// The in-place step: only the orientation value changes. Throws the code that sends the call to
// re-encoding.
int32_t rewriteOrientation(const XString& path, const XGUID& fromName, int32_t operation) {
    std::vector<uint8_t> bytes;
    if (!readFileData(path, bytes))
        throw ERR_CODE(kInternalFailure);
    XGUID container = fromName;
    OpenedDecoder opened;
    int32_t code = OpenDecoderFromMemory(bytes, opened, container);
    if (code != kSuccess)
        throw ERR_CODE(code);
    // Tested again here because the caller judged by the extension alone, before the bytes had
    // been opened.
    if (container == GUID_ContainerFormatBmp || container == GUID_ContainerFormatPng)
        throw ERR_CODE(kUnsupported);
    // Offsets inside the structure count from its own start. In a TIFF-form file that is the first
    // byte; in a JPEG it lies inside the EXIF segment, so base is added back when the slot is
    // addressed.
    size_t base = 0, length = bytes.size();
    if (container == GUID_ContainerFormatJpeg) {
        base = findJpegExif(bytes, length);
        if (base == 0)
            throw ERR_CODE(kMetadataFailed);
    }
    Codec::TiffStructure t;
    // Only an existing value can be overwritten in place; adding the tag would move other data, so
    // a file without one is re-encoded.
    if (!Codec::parseTiffStructure(bytes.data() + base, length, t) || t.orientationValueOffset == 0)
        throw ERR_CODE(kMetadataFailed);
    uint32_t current = 1;
    t.ifd0[274].firstUInt(current);
    uint16_t value = newOrientation(static_cast<uint16_t>(current), operation);
    uint8_t* slot = bytes.data() + base + t.orientationValueOffset;
    // Writes the 16-bit value in the file's own byte order: 6 is stored as 00 06 when big-endian
    // and as 06 00 otherwise. The file size does not change.
    slot[t.bigEndian ? 0 : 1] = static_cast<uint8_t>(value >> 8);
    slot[t.bigEndian ? 1 : 0] = static_cast<uint8_t>(value);
    code = writeReplacement(path, bytes);
    if (code != kSuccess)
        throw ERR_CODE(code);
    return kSuccess;
}

// Whether a fourth channel holds any transparency (a palette's is opaque unless it says otherwise).
bool hasTransparency(const XImageInfo& image) {
    // Expects four channels, since it steps straight to the fourth sample of each pixel. A 16-bit
    // sample is opaque only when both bytes are FF, which the AND tests at once: FE and FF give
    // FE, so that pixel counts as transparent.
    const uint64_t bytes = image.bytesPerChannel();
    for (int64_t y = 0; y < image.height(); ++y) {
        const uint8_t* p = image.pixelAddress(0, y) + 3 * bytes;
        for (int64_t x = 0; x < image.width(); ++x, p += 4 * bytes)
            if (bytes == 2 ? (p[0] & p[1]) != 0xFF : p[0] != 0xFF)
                return true;
    }
    return false;
}

int32_t reencode(const XString& path, int32_t operation) {
    IMAGE_FILE_DATA record;
    XImage image;
    if (int32_t c = LoadWicImage(record, image, path, 1))
        return c;
    // A PNG, TIFF or BMP keeps its transparency; any other format would lose it, so the file is left as
    // it is.
    const bool keepAlpha = image.channelCount() == 4 && hasTransparency(image);
    if (keepAlpha && !Codec::holdsAlpha(record.containerFormat)) {
        logMessage(XLogLevel::warning, "", "%s not turned: its transparency cannot be written again",
                   path.utf8());
        return kUnsupported;
    }
    if (operation == kTurnClockwise || operation == kTurnCounterClockwise) {
        XImage turned;
        // The callback allocates the target in the size fixedRotate asks for. The variable outside
        // it owns the pixels, so they are still there after the call returns.
        bool ok =
            image.fixedRotate(operation == kTurnClockwise ? XIO_FIXEDROTATE_CW90 : XIO_FIXEDROTATE_CCW90,
                              [&turned](const __XSizeI& size, __XPixelFormat format) -> XImageInfo {
                                  turned = XImage(size, format);
                                  return turned;
                              });
        if (!ok || turned.isEmpty())
            return kInternalFailure;
        image = std::move(turned);
    } else if (operation == kMirrorLeftRight || operation == kMirrorTopBottom) {
        if (!image.flip(operation == kMirrorLeftRight, XImageInfo()))
            return kInternalFailure;
    } else {
        // An unknown operation ends here, before anything is saved.
        return kInternalFailure;
    }
    // An opaque fourth channel (a palette's) goes: the colours are all there is.
    if (image.channelCount() == 4 && !keepAlpha) {
        XImage three(image.size(), makePixelFormat(static_cast<uint32_t>(image.bytesPerChannel()), 3, true));
        if (three.isEmpty() || !image.convertTo(three))
            return kInternalFailure;
        image = std::move(three);
    }
    // Container, sample depth, resolution and colour space are taken from the loaded picture, so
    // that the turned file keeps them.
    SAVE_OPTIONS options;
    options.containerFormat = record.containerFormat;
    options.use16Bit = image.bytesPerChannel() == 2;
    options.quality = 98;
    options.tiffCompression = 2;
    options.resolution = record.dpi;
    options.resolutionUnit = record.resolutionUnit;
    options.removeFlags = 0;
    options.removeAllMetadata = false;
    options.addPadding = true;
    options.embedThumbnail = true;
    options.colorSpace = record.colorSpace;
    return SaveImageFile(image, record.metadata, options, path, path);
}

} // namespace

int32_t RotateImageFile(const XString& path, int32_t operation) {
    if (path.isNull() || path.length() == 0)
        return kBadArgument;
    std::u16string ext;
    if (getFileExtension(path, ext) == 0)
        return kNoDecoder;
    if (ext.size() > 4)
        return kUnsupported;
    XGUID container = containerFormatFromExtension(ext);
    if (container.isNull())
        return kUnsupported;
    // BMP and PNG skip the in-place attempt, which would refuse them anyway, and go straight to
    // re-encoding.
    if (container != GUID_ContainerFormatBmp && container != GUID_ContainerFormatPng) {
        if (access(path.utf8(), R_OK) != 0)
            return kNotAccessible;
        try {
            // Success returns directly, so the pixels are never turned on top of a changed tag.
            return rewriteOrientation(path, container, operation);
        } catch (ERR_CODE code) {
            logMessage(XLogLevel::info, "", "orientation tag not rewritten (%d); re-encoding",
                       static_cast<int>(code));
        }
    }
    return reencode(path, operation);
}

} // namespace ImageFile
