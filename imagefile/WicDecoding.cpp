/*
 * Turns an image file into an upright pixel image plus a filled record. The bytes are mapped or
 * read into a FileBytes, a decoder is picked by extension hint and then by signature, its first
 * frame is decoded and converted to 3 or 4 channels, turned by the EXIF orientation and described
 * in the record. The full-size and the reduced load share the opening steps and differ in how they
 * decode and shrink. The decoder reads straight from the bytes it was opened on, so an
 * OpenedDecoder must keep them alive until decoding and metadata reading are done.
 */
#include "imagefile/WicDecoding.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <cstring>

#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "image/operators/XImageOperator.h"
#include "imagefile/EmbeddedMetadata.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/codec/TiffStructure.h"

namespace ImageFile {

using Codec::PixelLayout;

// Takes over the other's mapping or buffer without copying, so the address of the bytes stays the
// same and a decoder already opened on them can keep its pointers. The own bytes are released
// first, as overwriting mapping would leak them; the self-check stops that release from destroying
// the very bytes being moved.
FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        release();
        _data = other._data;
        _size = other._size;
        mapping = other.mapping;
        owned = std::move(other.owned);
        // The source must forget its mapping, or both destructors would unmap the same pages.
        other._data = nullptr;
        other._size = 0;
        other.mapping = nullptr;
    }
    return *this;
}

// May be called repeatedly, since every field ends up null or zero. The unmapping needs the old
// _size, so it has to come before the size is cleared.
void FileBytes::release() {
    if (mapping)
        munmap(mapping, _size);
    mapping = nullptr;
    owned.reset();
    _data = nullptr;
    _size = 0;
}

namespace {

// A range test: it holds only while the indexed layouts sit next to each other in PixelLayout with
// indexed1 first and indexed8 last.
bool isIndexed(PixelLayout l) {
    return l >= PixelLayout::indexed1 && l <= PixelLayout::indexed8;
}

// Float sample to 16 bits: round half away from zero, clamped; NaN gives 0.
inline uint16_t floatTo16(float v) {
    // Written as a negated comparison because every comparison with NaN is false, so NaN lands
    // here together with zero and negative values.
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 65535;
    // The addend is just under one half, so a product slightly below 0.5 is not lifted to 1. For v
    // = 0.5 the product is 32767.5 and the float sum rounds to 32768.
    return static_cast<uint16_t>(v * 65535.0f + 0.49999997f);
}

// Returns kNoDecoder when the signature does not match, which tells findDecoder to go on looking.
// Once the signature matches, the result of open is passed on as it is, and out receives the
// decoder and container only on success.
int32_t tryDecoder(const XGUID& container, OpenedDecoder& out) {
    std::unique_ptr<Codec::Decoder> d = Codec::makeDecoder(container);
    if (!d || !d->sniff(out.bytes.data(), out.bytes.size()))
        return kNoDecoder;
    int32_t code = d->open(out.bytes.data(), out.bytes.size());
    if (code == kSuccess) {
        out.decoder = std::move(d);
        out.container = container;
    }
    return code;
}
} // namespace

namespace {
// The container is a hint on entry and the container really found on success; on most failures the
// hint is left as it was. A decoder that recognises the signature but fails to open the file ends
// the search, so a damaged file is reported with that decoder's error and not as an unknown
// format.
int32_t findDecoder(OpenedDecoder& out, XGUID& container) {
    int32_t code = kNoDecoder;
    if (!container.isNull())
        code = tryDecoder(container, out);
    if (code == kNoDecoder) {
        // The name did not tell, or told wrong (a PNG named .jpg): try every decoder by its signature.
        for (const XGUID& c : kSupportedContainers) {
            // The hinted container has already been tried above.
            if (c == container)
                continue;
            code = tryDecoder(c, out);
            if (code != kNoDecoder)
                break;
        }
    }
    if (code != kSuccess)
        return code;
    container = out.container;
    if (out.decoder->info().frameCount == 0)
        return kUnsupported;
    return kSuccess;
}

} // namespace

// Maps the file read-only, so decoders read the page cache directly; where mapping is not possible
// the file is read into a buffer that is not cleared first (it is overwritten at once).
int32_t ReadFileBytes(const XString& path, FileBytes& out) {
    // Without waiting: a FIFO is refused below instead of blocking here.
    int fd = open(path.utf8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return kNotAccessible;
    struct stat st {};
    int32_t code = kSuccess;
    // The check runs on the open descriptor, not on the path, so it concerns the same file that is
    // read below. Directories, pipes and devices are refused here because st_size is no usable
    // length for them.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kNotAccessible;
    }
    out._size = static_cast<size_t>(st.st_size);
    // An empty file skips the mapping, because mmap refuses a length of zero. It then gets a
    // one-byte buffer below, so data() is not null although size() is 0.
    if (out._size > 0) {
        void* m = mmap(nullptr, out._size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (m != MAP_FAILED) {
            out.mapping = m;
            out._data = static_cast<const uint8_t*>(m);
            // A mapping outlives its descriptor, so closing the file here does not affect the
            // bytes.
            close(fd);
            return kSuccess;
        }
    }
    try {
        out.owned = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(out._size, 1));
        out._data = out.owned.get();
        size_t done = 0;
        // pread may deliver less than asked, so the loop goes on from the bytes already read. An
        // interrupted call is repeated; an error or an early end of file, as when the file shrank
        // after fstat, leaves done short of _size and the result is kNotAccessible.
        while (done < out._size) {
            ssize_t n = pread(fd, out.owned.get() + done, out._size - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        if (done != out._size)
            code = kNotAccessible;
    } catch (const std::bad_alloc&) {
        code = kOutOfMemory;
    }
    close(fd);
    return code;
}

// Works on a private copy, so the caller's vector may change or go away while the decoder is in
// use. An empty vector still gives a non-null pointer with size 0.
int32_t OpenDecoderFromMemory(const std::vector<uint8_t>& bytes, OpenedDecoder& out, XGUID& container) {
    out.decoder.reset(); // the decoder goes before the bytes it reads
    out = OpenedDecoder{};
    out.bytes._size = bytes.size();
    out.bytes.owned = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(bytes.size(), 1));
    out.bytes._data = out.bytes.owned.get();
    if (!bytes.empty())
        memcpy(out.bytes.owned.get(), bytes.data(), bytes.size());
    return findDecoder(out, container);
}

int32_t OpenWicDecoder(const XString& path, OpenedDecoder& out, XGUID& container) {
    if (path.isNull() || path.length() == 0)
        return kBadArgument;
    if (access(path.utf8(), R_OK) != 0)
        return kNotAccessible;
    out.decoder.reset(); // the decoder goes before the bytes it reads
    // Member-wise assignment replaces bytes before decoder, following their declaration order.
    // Without the reset above, the old decoder would outlive the bytes it was opened on for a
    // moment.
    out = OpenedDecoder{};
    if (int32_t c = ReadFileBytes(path, out.bytes))
        return c;
    return findDecoder(out, container);
}

// Converts the decoded rows to the channel count and depth derived from the layout, or hands the
// frame's own image over when it already has that form. The frame's pixels may therefore be gone
// afterwards, so the caller must not read its rows again. The image is assigned only on success.
int32_t CopyFrameToImage(Codec::Frame& frame, XImage& image, int32_t channelOrder) {
    const PixelLayout layout = frame.layout;
    if (frame.width == 0 || frame.height == 0)
        return kUnsupported;
    if (!Codec::isSupportedPixelFormat(layout))
        return kUnsupported;
    const bool indexed = isIndexed(layout);
    if (indexed && frame.palette.empty())
        return kDecodeFailed;
    const uint32_t bits = Codec::layoutBits(layout);
    // Indexed layouts get four channels because palette entries carry alpha; grey is widened to
    // three equal channels.
    const uint32_t channels = (indexed || Codec::layoutHasAlpha(layout)) ? 4 : 3;
    const uint32_t bytes =
        (layout == PixelLayout::gray16 || layout == PixelLayout::grayFloat32 || bits >= 48) ? 2 : 1;
    // The value is compared with channelOrder, where 1 is B,G,R and 0 is R,G,B; a negative value
    // means that the layout has no colour order, and then nothing is swapped.
    const int order = Codec::layoutIsBGR(layout);
    // The bit count must match the target exactly: 24 bits equal 3 channels x 1 byte x 8, so such
    // a frame is moved without a copy. A 96-bit float frame has a 48-bit target, and grey or
    // indexed frames have fewer bits than theirs, so these go through the conversion below.
    if (!frame.image.isEmpty() && order == channelOrder && bits == channels * bytes * 8) {
        image = std::move(frame.image);
        frame.base = nullptr;
        return kSuccess;
    }
    XImage out(__XSizeI{frame.width, frame.height}, makePixelFormat(bytes, channels, true));
    if (out.isEmpty())
        return kOutOfMemory;
    // Channel mapping between source components and destination channels 0 and 2.
    const bool swap = order >= 0 && order != channelOrder;
    // The offsets a and b name the source components for destination channels 0 and 2. An R,G,B
    // source with channelOrder 1 gives a = 2 and b = 0, so blue is written first; green and alpha
    // keep their places.
    const uint32_t a = swap ? 2 : 0, b = swap ? 0 : 2;
    const uint32_t w = frame.width;
    // Palette colours as B,G,R,A bytes (or R,G,B,A for channelOrder 0); an index beyond the palette
    // is opaque black rather than left unwritten.
    std::vector<uint32_t> palette;
    if (indexed) {
        // With all 256 entries present, an index of up to 8 bits can be looked up without a range
        // check, however short the file's palette is.
        palette.assign(256, 0xFF000000u);
        for (size_t i = 0; i < frame.palette.size() && i < 256; ++i) {
            uint32_t c = frame.palette[i];
            // Green and alpha stay while the outer colour bytes change places: 0xFF112233 becomes
            // 0xFF332211.
            palette[i] = channelOrder == 0 ? ((c & 0xFF00FF00u) | (c >> 16 & 0xFF) | (c & 0xFF) << 16) : c;
        }
    }
    for (uint32_t y = 0; y < frame.height; ++y) {
        const uint8_t* s = frame.row(y);
        uint8_t* d = out.pixelAddress(0, y);
        auto* d16 = reinterpret_cast<uint16_t*>(d);
        switch (layout) {
        case PixelLayout::indexed1:
        case PixelLayout::indexed2:
        case PixelLayout::indexed4:
        case PixelLayout::indexed8: {
            const uint32_t mask = (1u << bits) - 1, perByte = 8 / bits;
            for (uint32_t x = 0; x < w; ++x) {
                // The leftmost pixel sits in the highest bits of a byte. With 2 bits per pixel, x
                // = 5 reads byte 1 with shift 8 - 2 * (1 + 1) = 4, which selects bits 5 and 4.
                uint32_t shift = 8 - bits * (x % perByte + 1);
                uint32_t index = (s[x / perByte] >> shift) & mask;
                memcpy(d + 4 * x, &palette[index], 4);
            }
            break;
        }
        case PixelLayout::blackWhite:
        case PixelLayout::gray2:
        case PixelLayout::gray4: {
            // Sub-byte grey spread over 0..255: 1 bit x255, 2 bits x85, 4 bits x17.
            const uint32_t mask = (1u << bits) - 1, perByte = 8 / bits, scale = 255 / mask;
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t shift = 8 - bits * (x % perByte + 1);
                // The scale divides evenly for 1, 2 and 4 bits, so the largest value reaches
                // exactly 255. A 4-bit sample of 9 becomes 9 * 17 = 153.
                uint8_t v = static_cast<uint8_t>(((s[x / perByte] >> shift) & mask) * scale);
                d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
            }
            break;
        }
        case PixelLayout::gray8:
            for (uint32_t x = 0; x < w; ++x)
                d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
            break;
        case PixelLayout::gray16: {
            auto* s16 = reinterpret_cast<const uint16_t*>(s);
            for (uint32_t x = 0; x < w; ++x)
                d16[3 * x] = d16[3 * x + 1] = d16[3 * x + 2] = s16[x];
            break;
        }
        case PixelLayout::grayFloat32: {
            auto* f = reinterpret_cast<const float*>(s);
            for (uint32_t x = 0; x < w; ++x)
                d16[3 * x] = d16[3 * x + 1] = d16[3 * x + 2] = floatTo16(f[x]);
            break;
        }
        case PixelLayout::rgbFloat96:
        case PixelLayout::rgbaFloat128:
        case PixelLayout::prgbaFloat128: {
            auto* f = reinterpret_cast<const float*>(s);
            // Floats per source pixel, 3 or 4. Colour is not divided by alpha here, so the samples
            // of prgbaFloat128 are clamped and scaled just as they are stored.
            const uint32_t step = bits / 32;
            for (uint32_t x = 0; x < w; ++x, f += step) {
                uint16_t* p = d16 + channels * x;
                p[0] = floatTo16(f[a]);
                p[1] = floatTo16(f[1]);
                p[2] = floatTo16(f[b]);
                if (channels == 4)
                    p[3] = floatTo16(f[3]);
            }
            break;
        }
        default:
            if (bits >= 48) {
                auto* s16 = reinterpret_cast<const uint16_t*>(s);
                // The source advances by its own component count and the destination by channels.
                // They can differ: a fourth component of a layout without alpha is stepped over
                // and not copied. The 8-bit branch below works the same way.
                const uint32_t step = bits / 16;
                for (uint32_t x = 0; x < w; ++x, s16 += step) {
                    uint16_t* p = d16 + channels * x;
                    p[0] = s16[a];
                    p[1] = s16[1];
                    p[2] = s16[b];
                    if (channels == 4)
                        p[3] = s16[3];
                }
            } else {
                const uint32_t step = bits / 8;
                for (uint32_t x = 0; x < w; ++x, s += step) {
                    uint8_t* p = d + channels * x;
                    p[0] = s[a];
                    p[1] = s[1];
                    p[2] = s[b];
                    if (channels == 4)
                        p[3] = s[3];
                }
            }
            break;
        }
    }
    image = std::move(out);
    return kSuccess;
}

// Rotates first and then mirrors, since orientations 5 and 7 need both. In a 3x2 image with
// orientation 5, pixel (2,0) moves to (1,2) by the clockwise turn and to (0,2) by the left-right
// mirror, which is the transposed position. Values outside 2..8 leave the pixels alone and count
// as success.
int32_t ApplyExifOrientation(XImage& image, uint16_t orientation) {
    if (image.isEmpty())
        return kInternalFailure;
    if (orientation < 2 || orientation > 8)
        return kSuccess;
    XImage turned;
    XIO_FIXEDROTATE rotation = XIO_FIXEDROTATE_180;
    bool rotate = true;
    switch (orientation) {
    case 3:
        rotation = XIO_FIXEDROTATE_180;
        break;
    case 5:
    case 6:
        rotation = XIO_FIXEDROTATE_CW90;
        break;
    case 7:
    case 8:
        rotation = XIO_FIXEDROTATE_CCW90;
        break;
    default:
        rotate = false;
        break;
    }
    if (rotate) {
        // The callback allocates the target once fixedRotate knows the turned size. It is a
        // separate image because a quarter turn exchanges width and height, and a failed
        // allocation shows as an empty turned.
        bool ok =
            image.fixedRotate(rotation, [&turned](const __XSizeI& size, __XPixelFormat format) -> XImageInfo {
                turned = XImage(size, format);
                return turned;
            });
        if (!ok || turned.isEmpty())
            return kOutOfMemory;
        image = std::move(turned);
    }
    if (orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7) {
        // Only orientation 4 mirrors top to bottom; 2, 5 and 7 mirror left to right. No target
        // image is given, so the result has to end up in image itself.
        if (!image.flip(orientation != 4, XImageInfo()))
            return kDecodeFailed;
    }
    return kSuccess;
}

// Needs containerFormat to be set in the record already, because the TIFF compression, the XMP
// packet and the EXIF colour space fallback depend on it. Without bytes, the packet search and the
// comment check are skipped.
bool ReadFrameInfo(IMAGE_FILE_DATA& record, const Codec::FrameInfo& info, const FileBytes* bytes) {
    if (info.exifColorSpace == 1)
        record.colorSpace = XColorSpace::builtIn(0);
    else if (info.exifColorSpace == 2)
        record.colorSpace = XColorSpace::builtIn(1);
    else if (!info.icc.empty()) {
        record.colorSpace = XColorSpace::fromICCData(info.icc.data(), info.icc.size());
        if (record.colorSpace.isEmpty())
            logMessage(XLogLevel::warning, "", "embedded colour profile of %zu bytes not usable",
                       info.icc.size());
    } else if (info.srgbIntent) {
        record.colorSpace = XColorSpace::builtIn(0);
    }
    // The resolution is kept in the unit it is given in: the decoder's figure (per inch, the larger
    // axis), then the file's own tags, YResolution last so that it wins, in the unit tag 296 names.
    double dpi = std::max(info.dpiX, info.dpiY);
    if (dpi > 0 && std::isfinite(dpi))
        record.dpi = dpi;
    record.resolutionUnit = 7;
    if (!info.ifd0.empty()) {
        // The order of the two tags matters, as the later one overwrites the earlier: XResolution
        // 300 with YResolution 72 leaves 72. A negative value becomes 0 and then falls to the
        // default of 96 below.
        for (uint16_t tag : {uint16_t(282), uint16_t(283)}) {
            double value = 0;
            auto it = info.ifd0.find(tag);
            if (it != info.ifd0.end() && it->second.firstRational(value) && std::isfinite(value))
                record.dpi = std::max(value, 0.0);
        }
        uint32_t unit = 0;
        auto it = info.ifd0.find(296);
        // The figure in dpi is not converted: with unit 3, which is the centimetre in TIFF, a
        // value of 118 stays 118 and must be read together with resolutionUnit.
        if (it != info.ifd0.end() && it->second.firstUInt(unit))
            record.resolutionUnit = unit == 3 ? 3 : 7;
    }
    if (!(record.dpi > 0))
        record.dpi = 96.0;
    // The two Deflate codes of TIFF, 8 and 32946, are folded into one value, LZW (5) has its own,
    // and anything else becomes 0. Other containers leave the field untouched.
    if (record.containerFormat == GUID_ContainerFormatTiff)
        record.tiffCompression = info.compression == 5                                  ? 1
                                 : (info.compression == 8 || info.compression == 32946) ? 2
                                                                                        : 0;
    if (!info.ifd0.empty()) {
        MetaItemMap ifd;
        for (const auto& [tag, item] : info.ifd0)
            if (!Codec::isStructuralTag(tag))
                ifd[tag] = item;
        record.metadata.ifd = std::move(ifd);
    }
    if (!info.exif.empty())
        record.metadata.exif = info.exif;
    if (!info.gps.empty())
        record.metadata.gps = info.gps;
    if (!info.iptc.empty())
        record.metadata.iptc = info.iptc;
    // The pixels are upright now; the record must not ask for another turn.
    if (!record.metadata.ifd)
        record.metadata.ifd = MetaItemMap{};
    (*record.metadata.ifd)[274] = MetaItem::makeShort(1);

    const bool exifContainer = record.containerFormat == GUID_ContainerFormatJpeg ||
                               record.containerFormat == GUID_ContainerFormatTiff;
    if (!info.xmp.empty())
        record.metadata.xmp = info.xmp;
    // A packet found in the file's bytes replaces the XMP reported by the decoder; an empty result
    // keeps the decoder's.
    if (exifContainer && bytes && bytes->data()) {
        std::string xmp = ReadXmpPacket(bytes->data(), bytes->size());
        if (!xmp.empty())
            record.metadata.xmp = std::move(xmp);
        record.metadata.commentOrRights = HasCommentOrRights(bytes->data(), bytes->size());
    }
    // Without a usable profile the EXIF ColorSpace decides (uncalibrated with the index "R03" is Adobe
    // RGB), and without that the photo is sRGB: every load gets the same colours, so that no save
    // embeds sRGB over Adobe RGB pixels.
    if (record.colorSpace.isEmpty()) {
        // Reached when no colour space was set above and also when the embedded profile could not
        // be used. Containers other than JPEG and TIFF take sRGB here even if they carry an EXIF
        // colour space tag.
        uint32_t value = 0;
        auto it = info.exif.find(40961);
        if (exifContainer && it != info.exif.end() && it->second.firstUInt(value))
            record.colorSpace =
                ColorSpaceFromExif(value, ReadInteropIndex(info.tiffBlock.data(), info.tiffBlock.size()));
        else
            record.colorSpace = XColorSpace::builtIn(0);
    }
    return true;
}

namespace {
// Clears both outputs before the first check, so a load that fails at any later step does not
// leave the previous picture or its data behind.
int32_t prologue(IMAGE_FILE_DATA& record, XImage& image, const XString& path) {
    record.reset();
    image = XImage();
    if (path.isNull() || path.length() == 0)
        return kBadArgument;
    if (access(path.utf8(), R_OK) != 0)
        return kNotAccessible;
    if (!getFileWriteTime(record.fileTime, path))
        return kNotAccessible;
    return kSuccess;
}

// The extension serves only as a hint, and container then holds what the signature proved. The
// record is written after all checks have passed, and its pixelFormat describes the file's layout,
// not the layout of the image made later.
int32_t openForLoad(IMAGE_FILE_DATA& record, const XString& path, OpenedDecoder& opened) {
    std::u16string ext;
    getFileExtension(path, ext);
    XGUID container = containerFormatFromExtension(ext);
    if (int32_t c = OpenWicDecoder(path, opened, container))
        return c;
    const Codec::FrameInfo& info = opened.decoder->info();
    if (!Codec::isSupportedPixelFormat(info.layout) || !isSupportedContainerFormat(container))
        return kUnsupported;
    record.containerFormat = container;
    record.pixelFormat = info.layout;
    record.filePath = path;
    record.hasAlpha = Codec::layoutHasAlpha(info.layout) ? 1 : 0;
    return kSuccess;
}
} // namespace

// Works on a local result and moves it out as the last step, so image stays empty on every
// failure. The record may be partly filled by then, so callers have to go by the returned code.
int32_t LoadWicImage(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder) {
    if (int32_t c = prologue(record, image, path))
        return c;
    OpenedDecoder opened;
    if (int32_t c = openForLoad(record, path, opened))
        return c;
    // The pixel limit, from the header: a decompression bomb is refused before a pixel is decoded.
    if (uint64_t(opened.decoder->info().width) * opened.decoder->info().height > GetMaxPixels())
        return kOutOfMemory;
    Codec::Frame frame;
    if (int32_t c = opened.decoder->decode(frame, channelOrder == 1, 1))
        return c;
    XImage result;
    if (int32_t c = CopyFrameToImage(frame, result, channelOrder))
        return c;
    if (int32_t c = ApplyExifOrientation(result, opened.decoder->info().orientation))
        return c;
    // The size is taken after the turn: a 4000x3000 file with orientation 6 is recorded as
    // 3000x4000.
    record.width = static_cast<int32_t>(result.width());
    record.height = static_cast<int32_t>(result.height());
    // This replaces the value set from the layout. An indexed file yields four channels, so it is
    // recorded as having alpha.
    record.hasAlpha = result.channelCount() == 4 ? 1 : 0;
    if (!ReadFrameInfo(record, opened.decoder->info(), &opened.bytes))
        return kFrameInfoFailed;
    image = std::move(result);
    return kSuccess;
}

int32_t LoadWicImageScaled(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder,
                           const int64_t maxSize[2]) {
    // Reads both entries before anything else is checked, so maxSize must point to two values.
    // Zero or negative limits become 16.
    const int64_t maxW = std::max<int64_t>(maxSize[0], 16), maxH = std::max<int64_t>(maxSize[1], 16);
    if (int32_t c = prologue(record, image, path))
        return c;
    OpenedDecoder opened;
    if (int32_t c = openForLoad(record, path, opened))
        return c;
    const Codec::FrameInfo& info = opened.decoder->info();
    if (info.width == 0 || info.height == 0)
        return kUnsupported;
    Codec::Frame frame;
    bool haveFrame = false;
    // The thumbnail is tried only when the picture exceeds the box on some side. If it fails to
    // decode, its error is dropped and the full picture is decoded instead.
    if ((maxW < info.width || maxH < info.height) && info.hasThumbnail)
        haveFrame = opened.decoder->decodeThumbnail(frame) == kSuccess;
    if (!haveFrame) {
        // Let the JPEG decoder shrink by a power of two while staying at least as large as the box.
        unsigned denominator = 1;
        // Tries the strongest reduction first, with sizes rounded up. For 4000x3000 and a box of
        // 800x600, 8 gives 500x375, which is too small, while 4 gives 1000x750 and is taken.
        // Limiting the box to the picture's own size means that a side already inside the box
        // prevents any reduction.
        for (unsigned d : {8u, 4u, 2u}) {
            if ((info.width + d - 1) / d >= std::min<uint64_t>(maxW, info.width) &&
                (info.height + d - 1) / d >= std::min<uint64_t>(maxH, info.height)) {
                denominator = d;
                break;
            }
        }
        // Only the JPEG decoder reduces while decoding.
        const unsigned reduce = opened.container == GUID_ContainerFormatJpeg ? denominator : 1;
        // The limit applies to the pixels that will really be produced, so a JPEG above it can
        // still load when reduced, while other containers are counted at full size.
        const uint64_t decodedPixels =
            uint64_t((info.width + reduce - 1) / reduce) * ((info.height + reduce - 1) / reduce);
        if (decodedPixels > GetMaxPixels())
            return kOutOfMemory;
        if (int32_t c = opened.decoder->decode(frame, channelOrder == 1, denominator))
            return c;
    }
    XImage source;
    if (int32_t c = CopyFrameToImage(frame, source, channelOrder))
        return c;
    // Brings every source to 3 channels of 8 bits before scaling, so alpha and 16-bit depth are
    // lost here. The format word names B,G,R for either channelOrder, so this step does not
    // exchange red and blue.
    if (source.pixelFormat() != XPixelFormats::BGR8) {
        XImage narrow(source.size(), XPixelFormats::BGR8);
        if (narrow.isEmpty())
            return kOutOfMemory;
        if (!source.convertTo(narrow))
            return kDecodeFailed;
        source = std::move(narrow);
    }
    // Only shrinks: a thumbnail or picture smaller than the box keeps its size.
    if (maxW < source.width() || maxH < source.height()) {
        // The smaller ratio keeps the proportions and fits both sides: 1000x750 into 800x300 gives
        // 0.4 and so 400x300. The lower bound of 1 below matters for thin pictures: 10000x10 into
        // 16x16 would round to a height of 0.
        double scale =
            std::min(double(maxW) / double(source.width()), double(maxH) / double(source.height()));
        int64_t w = std::max<int64_t>(1, std::llround(double(source.width()) * scale));
        int64_t h = std::max<int64_t>(1, std::llround(double(source.height()) * scale));
        XImage scaled(__XSizeI{w, h}, XPixelFormats::BGR8);
        if (scaled.isEmpty())
            return kOutOfMemory;
        if (!source.scaleTo(scaled, XIO_SCALING_BILINEAR_AREA))
            return kDecodeFailed;
        source = std::move(scaled);
    }
    // A thumbnail is turned by the orientation of the main picture as well. Turning after scaling
    // also means fewer pixels to move.
    if (int32_t c = ApplyExifOrientation(source, info.orientation))
        return c;
    record.width = static_cast<int32_t>(source.width());
    record.height = static_cast<int32_t>(source.height());
    record.hasAlpha = 0;
    if (!ReadFrameInfo(record, info, &opened.bytes))
        return kFrameInfoFailed;
    image = std::move(source);
    return kSuccess;
}

namespace {
// Empties the target before looking at the code, so a failed load cannot leave an older image in
// it.
int32_t intoRecord(int32_t code, const XImage& loaded, CImageDataInfo& image) {
    image.reset();
    if (code != kSuccess)
        return code;
    return image.setImage(loaded) ? kSuccess : kOutOfMemory;
}
} // namespace

int32_t LoadWicImage(IMAGE_FILE_DATA& record, CImageDataInfo& image, const XString& path,
                     int32_t channelOrder) {
    XImage loaded;
    // The image is passed by reference, so intoRecord sees the loaded pixels whichever argument is
    // evaluated first; passing it by value could copy it while still empty.
    return intoRecord(LoadWicImage(record, loaded, path, channelOrder), loaded, image);
}

int32_t LoadWicImageScaled(IMAGE_FILE_DATA& record, CImageDataInfo& image, const XString& path,
                           int32_t channelOrder, const int64_t maxSize[2]) {
    XImage loaded;
    return intoRecord(LoadWicImageScaled(record, loaded, path, channelOrder, maxSize), loaded, image);
}

} // namespace ImageFile
