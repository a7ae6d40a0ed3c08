#pragma once
// Loading image files through the codec layer: finding a decoder (by extension,
// then by trying), decoding the first frame at full or reduced size, applying
// the EXIF orientation and making the system's 3- or 4-channel image.

#include <cstdint>
#include <memory>
#include <vector>

#include "image/model/CImageDataInfo.h"
#include "image/model/XImage.h"
#include "imagefile/ImageFileData.h"
#include "imagefile/codec/Codec.h"

namespace ImageFile {

/// The bytes of a file: mapped read-only (as libtiff maps its files), or read into a buffer.
struct FileBytes {
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    FileBytes(FileBytes&& other) noexcept { *this = std::move(other); }
    FileBytes& operator=(FileBytes&& other) noexcept;
    ~FileBytes() { release(); }
    void release();
    /// The bytes (null when none).
    const uint8_t* data() const { return _data; }
    /// Their count.
    size_t size() const { return _size; }
    const uint8_t* _data = nullptr;
    size_t _size = 0;
    void* mapping = nullptr;
    std::unique_ptr<uint8_t[]> owned;
};

/// Reads a regular file's bytes (mapped, else into a buffer): 0, kNotAccessible or kOutOfMemory.
int32_t ReadFileBytes(const XString& path, FileBytes& out);

/// An opened file: its bytes, the decoder that accepted them and the container it reads.
struct OpenedDecoder {
    FileBytes bytes;
    std::unique_ptr<Codec::Decoder> decoder;
    XGUID container;
};

/// Reads the file and finds a decoder: the given container first (when not null), then the six
/// containers in order. 1 empty path, 2 unreadable, 3 no decoder, 4 unsupported container or no frames,
/// 5/9 corrupt or oversized header.
int32_t OpenWicDecoder(const XString& path, OpenedDecoder& out, XGUID& container);
/// The same over bytes already in memory (the fuzz target and the tests use it).
int32_t OpenDecoderFromMemory(const std::vector<uint8_t>& bytes, OpenedDecoder& out, XGUID& container);

/// Decodes the first frame at full size into a 3- or 4-channel image (B,G,R order for channelOrder 1,
/// R,G,B for 0; the pixel-format word always names B,G,R), orientation applied, and fills the record.
int32_t LoadWicImage(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder);
/// Decodes a reduced image (embedded thumbnail or scaled) fitting maxSize (each side at least 16); the
/// result always has 3 channels of 8 bits.
int32_t LoadWicImageScaled(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder,
                           const int64_t maxSize[2]);
/// LoadWicImage into an image record (empty on failure).
int32_t LoadWicImage(IMAGE_FILE_DATA& record, CImageDataInfo& image, const XString& path,
                     int32_t channelOrder);
/// LoadWicImageScaled into an image record (empty on failure).
int32_t LoadWicImageScaled(IMAGE_FILE_DATA& record, CImageDataInfo& image, const XString& path,
                           int32_t channelOrder, const int64_t maxSize[2]);
/// Makes the system's image from a decoded frame: 3 or 4 channels of 8 or 16 bits per the layout.
int32_t CopyFrameToImage(Codec::Frame& frame, XImage& image, int32_t channelOrder);
/// Turns the image upright for an EXIF orientation (1..8; others leave it).
int32_t ApplyExifOrientation(XImage& image, uint16_t orientation);
/// Fills colour space (EXIF ColorSpace 1 sRGB, 2 Adobe RGB, else the embedded profile; without a usable
/// one the EXIF ColorSpace with the interoperability index, else sRGB), resolution (in the unit the file
/// names, YResolution winning), unit, TIFF compression and metadata (orientation set to 1, the XMP packet
/// of a JPEG or TIFF when the file's bytes are given) from the decoder's facts.
bool ReadFrameInfo(IMAGE_FILE_DATA& record, const Codec::FrameInfo& info, const FileBytes* bytes = nullptr);

} // namespace ImageFile
