#pragma once
// The vocabulary shared by every loader, saver and rotation of the image-file
// layer: result codes, container ids, and telling a file's kind from its name.

#include <cstdint>
#include <string>

#include "foundation/text/XString.h"

namespace ImageFile {

/// Result codes of every loader, saver and rotation (32-bit signed).
enum ERR_CODE : int32_t {
    kSuccess = 0,
    kBadArgument = 1, ///< empty or missing path; an image that cannot be saved
    kNotAccessible =
        2,             ///< missing or unreadable file; target not writable; temp file or final replace failed
    kNoDecoder = 3,    ///< no decoder accepts the file
    kUnsupported = 4,  ///< unsupported kind, container, pixel format, zero size, no frames
    kDecodeFailed = 5, ///< a decoding step failed (also: truncated or corrupt data)
    kWriteFailed = 6,  ///< saving: writing the pixels or finishing the encoder failed
    kFrameInfoFailed = 7,  ///< colour profile, resolution or metadata cannot be read
    kMetadataFailed = 8,   ///< saving: writing the metadata failed
    kOutOfMemory = 9,      ///< an image cannot be allocated, or its size is beyond the decoder limits
    kStopped = 10,         ///< saving: the caller withdrew its leave to replace the target (MayReplace)
    kInternalFailure = -1, ///< the codec or stream cannot be created
};

/// A result code in words, for messages ("the file cannot be read", ...).
const char* ResultCodeText(int32_t code);

/// A 16-byte id in GUID layout; used for container formats.
struct XGUID {
    uint32_t d1 = 0;
    uint16_t d2 = 0, d3 = 0;
    uint8_t d4[8] = {};
    bool operator==(const XGUID& other) const = default;
    /// True for the all-zero id.
    bool isNull() const { return *this == XGUID{}; }
};

/// The all-zero id.
inline constexpr XGUID GUID_NULL{};
/// Container ids (the published values of the platform's container GUIDs).
inline constexpr XGUID GUID_ContainerFormatBmp{
    0x0af1d87e, 0xfcfe, 0x4188, {0xbd, 0xeb, 0xa7, 0x90, 0x64, 0x71, 0xcb, 0xe3}};
inline constexpr XGUID GUID_ContainerFormatPng{
    0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
inline constexpr XGUID GUID_ContainerFormatJpeg{
    0x19e4a5aa, 0x5662, 0x4fc5, {0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57}};
inline constexpr XGUID GUID_ContainerFormatTiff{
    0x163bcc30, 0xe2e9, 0x4f0b, {0x96, 0x1d, 0xa3, 0xe9, 0xfd, 0xb7, 0x88, 0xa3}};
inline constexpr XGUID GUID_ContainerFormatWebp{
    0xe094b0e2, 0x67f2, 0x45b3, {0xb0, 0xea, 0x11, 0x53, 0x37, 0xca, 0x7c, 0xf3}};
inline constexpr XGUID GUID_ContainerFormatHeif{
    0xe1e62521, 0x6787, 0x405b, {0xa3, 0x39, 0x50, 0x07, 0x15, 0xb5, 0x76, 0x3f}};
/// The system's own container ids for camera RAW and binary PPM files.
inline constexpr XGUID RAW_CONTAINER_ID{
    0x4c554d49, 0x5241, 0x5721, {0x8a, 0x3d, 0x52, 0x41, 0x57, 0x46, 0x49, 0x4c}};
inline constexpr XGUID PPM_CONTAINER_ID{
    0x4c554d49, 0x5050, 0x4d21, {0x8a, 0x3d, 0x50, 0x50, 0x4d, 0x46, 0x49, 0x4c}};

/// The six accepted containers, in the order decoders are tried.
inline constexpr XGUID kSupportedContainers[6] = {GUID_ContainerFormatBmp,  GUID_ContainerFormatJpeg,
                                                  GUID_ContainerFormatPng,  GUID_ContainerFormatWebp,
                                                  GUID_ContainerFormatTiff, GUID_ContainerFormatHeif};

/// The edge of the box that saved and browsed thumbnails fit into.
inline constexpr int64_t kThumbnailSize[2] = {256, 256};

} // namespace ImageFile

/// The lower-cased text after the last "." of the path into `extension` (emptied first); its
/// length, or 0 when there is no "." or the text after it holds one of \ / : * ? " < > |.
size_t getFileExtension(const XString& path, std::u16string& extension);
/// True when the extension is one of the 21 camera RAW extensions (false for an empty path).
bool isRawFileName(const XString& path);
/// The container for an extension (case-insensitive); GUID_NULL when none fits.
ImageFile::XGUID containerFormatFromExtension(std::u16string_view extension);
/// True for the six accepted containers.
bool isSupportedContainerFormat(const ImageFile::XGUID& container);
/// True when the file opens for reading and begins with "P6".
bool isPpmFile(const XString& path);
/// Ordinal comparison ignoring case: -1, 0 or 1; an empty side orders first.
int compareNoCase(std::u16string_view a, std::u16string_view b);
