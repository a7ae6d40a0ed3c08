/*
 * Checks access and file time, then describes a photo through the codec decoder. An ordinary photo
 * is opened directly. A RAW file supplies its size and capture values through ReadRawInfo, while
 * its tags are copied into a temporary one-pixel TIFF that is opened in its place. Both kinds then
 * share the frame checks and metadata reading, after which the fields that would describe the TIFF
 * are overwritten for RAW.
 */
#include "imagefile/ImageInfoReading.h"

#include <unistd.h>

#include <cstring>

#include "exiftool/ExifTool.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/RawDevelop.h"
#include "imagefile/WicDecoding.h"

namespace ImageFile {

int32_t ReadImageFileInfo(IMAGE_FILE_DATA& record, const XString& path) {
    record.reset();
    if (path.length() == 0)
        return kBadArgument;
    if (access(path.utf8(), F_OK) != 0 || access(path.utf8(), R_OK) != 0)
        return kNotAccessible;
    if (!getFileWriteTime(record.fileTime, path))
        return kNotAccessible;
    record.filePath = path;

    const bool raw = isRawFileName(path);
    XString readPath = path;
    XString tiff;
    // Deletes the temporary TIFF on each return once it has a name; for other photos the path
    // stays empty and nothing is removed. The decoder is declared later, so it is destroyed before
    // the file is deleted.
    struct Remove {
        XString& p;
        ~Remove() {
            if (p.length())
                removeFileAndClear(p);
        }
    } remove{tiff};
    RAW_INFO info;
    if (raw) {
        // Success with isRaw and both sides still 0 is how a caller can recognise this case.
        if (!ReadRawInfo(path, info))
            return kSuccess;
        record.isRaw = 1;
        record.width = static_cast<int32_t>(info.width);
        record.height = static_cast<int32_t>(info.height);
        std::memcpy(record.rawCapture, info.whiteBalance, sizeof info.whiteBalance);
        // The matrix starts at slot 4, after the white balance. LoadRawLinear fills the same
        // layout, so the two must change together.
        std::memcpy(record.rawCapture + 4, info.cameraToXyz, sizeof info.cameraToXyz);
        if (!makeUniqueFileName(tiff, GetTempFolder(), u".tif"))
            return kInternalFailure;
        XImage pixel;
        if (!allocateImage(pixel, 1, 1, 3, 2))
            return kOutOfMemory;
        // One pixel of 3 channels at 2 bytes each is 6 bytes.
        std::memset(pixel.pixels(), 0, 6);
        SAVE_OPTIONS options;
        options.containerFormat = GUID_ContainerFormatTiff;
        options.use16Bit = true;
        options.quality = 98;
        options.tiffCompression = 2;
        options.resolution = 96;
        options.resolutionUnit = 7;
        options.removeFlags = 0;
        options.removeAllMetadata = true;
        options.addPadding = true;
        options.embedThumbnail = false;
        options.colorSpace = XColorSpace::builtIn(0);
        // The TIFF has to exist before the tag copy, which writes into it.
        if (SaveImageFile(pixel, METADATA{}, options, tiff, XString()) != kSuccess)
            return kInternalFailure;
        // Tags exiftool cannot copy from a file LibRaw opened: the file's directories may be damaged.
        if (!ExifToolCopyTags(path.view(), tiff.view(), kTemporaryTiffTagCopy))
            return RawFileIsDamaged(path) ? kDecodeFailed : kFrameInfoFailed;
        // From here the shared steps see the ".tif" name, so the container is looked up as TIFF
        // rather than from the RAW extension.
        readPath = tiff;
    }

    std::u16string ext;
    getFileExtension(readPath, ext);
    XGUID container = containerFormatFromExtension(ext);
    OpenedDecoder opened;
    if (int32_t c = OpenWicDecoder(readPath, opened, container))
        return c;
    const Codec::FrameInfo& frame = opened.decoder->info();
    if (!isSupportedContainerFormat(container) || !Codec::isSupportedPixelFormat(frame.layout))
        return kUnsupported;
    record.containerFormat = container;
    record.pixelFormat = frame.layout;
    record.hasAlpha = Codec::layoutHasAlpha(frame.layout) ? 1 : 0;
    // A RAW record keeps the size from ReadRawInfo, because this frame is only one pixel.
    if (!raw) {
        if (frame.width == 0 || frame.height == 0)
            return kUnsupported;
        record.width = static_cast<int32_t>(frame.width);
        record.height = static_cast<int32_t>(frame.height);
        // Orientations 5 to 8 turn the photo by a quarter, so a 6000 x 4000 frame with orientation
        // 6 is recorded as 4000 x 6000.
        if (frame.orientation >= 5 && frame.orientation <= 8)
            std::swap(record.width, record.height);
    }
    if (!ReadFrameInfo(record, frame, &opened.bytes))
        return kFrameInfoFailed;
    // This must follow ReadFrameInfo: container, layout, alpha and colour space so far belong to
    // the temporary TIFF, not to the camera file.
    if (raw) {
        record.containerFormat = RAW_CONTAINER_ID;
        record.pixelFormat = Codec::PixelLayout::unknown;
        record.hasAlpha = 0;
        record.colorSpace = XColorSpace();
        record.filePath = path;
    }
    return kSuccess;
}

} // namespace ImageFile
