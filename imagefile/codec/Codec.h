#pragma once
// The codec layer under the loaders and savers: one decoder and one encoder
// interface, the decoded-frame buffer and the pixel layouts the decoders give.
// Each format lives in its own reader and writer files.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "image/model/XImage.h"
#include "imagefile/ImageFileTypes.h"
#include "imagefile/codec/TiffStructure.h"

namespace ImageFile::Codec {

/// Pixel layouts a decoder delivers (the accepted formats of the loaders).
enum class PixelLayout : uint8_t {
    unknown,
    indexed1,
    indexed2,
    indexed4,
    indexed8,
    blackWhite,
    gray2,
    gray4,
    gray8,
    gray16,
    bgr24,
    rgb24,
    rgba32,
    prgba32,
    bgr32,
    bgra32,
    pbgra32,
    grayFloat32,
    rgb48,
    bgr48,
    rgba64,
    prgba64,
    bgra64,
    pbgra64,
    rgbFloat96,
    rgbaFloat128,
    prgbaFloat128,
};

/// Bits per pixel of a layout; 0 for unknown.
uint32_t layoutBits(PixelLayout layout);
/// True for palette layouts and those with an alpha channel.
bool layoutHasAlpha(PixelLayout layout);
/// 1 for B,G,R order, 0 for R,G,B order, -1 for none.
int layoutIsBGR(PixelLayout layout);
/// True for every known layout.
bool isSupportedPixelFormat(PixelLayout layout);
/// The layout's name (for logs and tests).
const char* layoutName(PixelLayout layout);

/// Limits every decoder checks before allocating from a header.
inline constexpr uint32_t kMaxDimension = 65535 * 2;
inline constexpr uint64_t kMaxPixels = uint64_t(1) << 29;
/// The widest and tallest JPEG libjpeg writes (the format's own fields would hold 65535).
inline constexpr uint32_t kMaxJpegDimension = 65500;
/// Buffers below this size are always allowed; larger ones must be in proportion to the file.
inline constexpr uint64_t kFreeAllocation = uint64_t(64) << 20;
/// Highest decoded bytes per file byte above the free allocation.
inline constexpr uint64_t kMaxExpansion = 2048;

/// 0 when a frame of that size and layout may be allocated for a file of `fileBytes`, else 9
/// (beyond the limits) or 4 (zero size).
int32_t checkFrameSize(uint64_t width, uint64_t height, uint32_t bitsPerPixel, uint64_t fileBytes);
/// 0 when decoding `bytes` of pixels from a file of `fileBytes` is in proportion to it, else 9.
int32_t checkDecodedBytes(uint64_t bytes, uint64_t fileBytes);

/// A decoded picture: rows top to bottom in the layout's byte order. Layouts of 3 or 4 channels
/// at 8 or 16 bits are held in an image ready to hand over, the others in a plain buffer.
struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelLayout layout = PixelLayout::unknown;
    size_t stride = 0;
    XImage image;                  ///< storage of the directly usable layouts
    std::vector<uint8_t> buffer;   ///< storage of the others
    std::vector<uint32_t> palette; ///< 0xAARRGGBB colours of an indexed layout

    /// Allocates rows for the size and layout; false on failed allocation.
    bool allocate(uint32_t w, uint32_t h, PixelLayout l);
    /// Start of row y.
    uint8_t* row(uint32_t y) const { return base + stride * y; }

    uint8_t* base = nullptr;
};

/// Facts read from a file's header and metadata blocks.
struct FrameInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelLayout layout = PixelLayout::unknown;
    uint32_t frameCount = 1;
    uint16_t orientation = 1;    ///< EXIF orientation 1..8
    double dpiX = 0, dpiY = 0;   ///< 0 when the file states none
    uint16_t resolutionUnit = 2; ///< tag 296 value: 2 inch, 3 centimetre
    uint16_t compression = 0;    ///< TIFF tag 259 value (0 for other formats)
    uint16_t exifColorSpace = 0; ///< EXIF tag 40961; 0 when absent
    bool srgbIntent = false;     ///< the file declares sRGB without a profile (PNG sRGB chunk)
    std::vector<uint8_t> icc;    ///< embedded ICC profile
    MetaItemMap ifd0, exif, gps; ///< TIFF-structured metadata (the EXIF block, or the TIFF file's own IFD0)
    /// The TIFF-structured bytes (the EXIF APP1 body, or the TIFF file), the decoder's own or those it was
    /// opened on: valid while the decoder lives.
    std::span<const uint8_t> tiffBlock;
    std::vector<uint8_t> iptc; ///< IPTC-IIM records
    /// The XMP packet of a format that keeps it as an item of its own (HEIF); JPEG and TIFF packets are
    /// read from the file's bytes.
    std::string xmp;
    bool hasThumbnail = false;
};

/// One file format's reader: open reads the header and metadata only, decode the first frame.
class Decoder {
public:
    virtual ~Decoder() = default;
    /// The container this decoder reads.
    virtual XGUID container() const = 0;
    /// A quick signature test on the first bytes.
    virtual bool sniff(const uint8_t* data, size_t size) const = 0;
    /// Reads the header; 0, or 3 when the data is not this format, 4/5/9 for unsupported, corrupt
    /// or oversized files. The data must outlive the decoder.
    virtual int32_t open(const uint8_t* data, size_t size) = 0;
    /// Decodes frame 0. With preferBGR the decoder gives B,G,R order where its library can. A JPEG
    /// decoder honours scaleDenominator 1, 2, 4 or 8; others ignore it.
    virtual int32_t decode(Frame& frame, bool preferBGR, unsigned scaleDenominator) = 0;
    /// Decodes the embedded thumbnail; 4 when there is none.
    virtual int32_t decodeThumbnail(Frame& frame);
    /// The facts read by open.
    const FrameInfo& info() const { return _info; }

protected:
    FrameInfo _info;
    const uint8_t* _data = nullptr;
    size_t _size = 0;
};

/// A new decoder for the container; null for containers without one in this layer.
std::unique_ptr<Decoder> makeDecoder(const XGUID& container);
/// The containers of every decoder of the layer (JPEG, PNG, TIFF, BMP, WebP, HEIF, PPM), in the
/// order their signatures are tried.
std::vector<XGUID> decoderContainers();
/// The first decoder whose signature test accepts the bytes; null when none does.
std::unique_ptr<Decoder> findDecoder(const uint8_t* data, size_t size);

/// What an encoder writes besides the pixels.
struct EncodeOptions {
    XGUID container;
    int32_t quality = 98;           ///< JPEG 1..100
    int32_t tiffCompression = 0;    ///< 0 none, 1 LZW, 2 ZIP
    double dpi = 96;                ///< dots per inch for the format's resolution fields
    uint16_t resolutionUnit = 2;    ///< 2 inch, 3 centimetre (TIFF/EXIF tag 296)
    double resolution = 96;         ///< value in that unit
    std::vector<uint8_t> icc;       ///< profile to embed (not for BMP)
    std::vector<uint8_t> exifBlock; ///< JPEG: TIFF-structured APP1 body (without the "Exif" header)
    std::vector<uint8_t> iptc;      ///< IPTC-IIM records
    XImage thumbnail;               ///< 8-bit BGR thumbnail for TIFF
    /// TIFF: the text items of the first directory, and the items of the EXIF and GPS directories.
    /// Items libtiff does not know, or whose type or count it would not take, are left out.
    MetaItemMap tiffIfd0, tiffExif, tiffGps;
    /// JPEG: makes rows first..end-1 of the image ready just before they are encoded (a strip's rows an MCU
    /// row at a time on the strip's own thread, or every row before an encode in one piece); false stops
    /// the encode.
    /// Empty: the image is ready as it is.
    std::function<bool(int64_t first, int64_t end)> prepareRows;
    /// JPEG: called once every row is ready and before the file's header is made, on a
    /// copy of these options, to add what needs the whole image (the EXIF block and its thumbnail); a
    /// code other than 0 stops the encode with that code.
    std::function<int32_t(EncodeOptions&)> completeHeader;
};

/// Whether the container's encoder writes a fourth channel, alpha (PNG, TIFF, BMP).
bool holdsAlpha(const XGUID& container);
/// Encodes a B,G,R image (8 or 16 bits per sample, 3 channels; B,G,R,A with straight alpha where the
/// container holds it) into the file at `path`; 0, 4 (container without an encoder), 2 (file cannot
/// be made) or 6 (writing failed).
int32_t encodeImage(const XImageInfo& image, const EncodeOptions& options, const std::string& path);

/// Encodes a B,G,R image as JPEG into memory (the options' quality, resolution, profile and blocks).
int32_t encodeJpegToMemory(const XImageInfo& image, const EncodeOptions& options, std::vector<uint8_t>& out);

} // namespace ImageFile::Codec
