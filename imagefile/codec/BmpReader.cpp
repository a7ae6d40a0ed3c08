/*
 * Turns the bytes of a BMP file into a Frame, reading from the caller's memory without copying the
 * file. Opening walks the headers, settles the pixel layout and decides whether rows can be copied
 * as they are or need their channels picked out by mask. It also proves that every stored row lies
 * inside the file. Decoding has no bounds tests of its own, so it may run only after open has
 * returned kSuccess. Run-length compressed files are refused.
 */
#include <bit>
#include <cstring>

#include "foundation/log/XLog.h"
#include "imagefile/codec/bmp_pvt.h"
#include "imagefile/codec/codec_pvt.h"

namespace ImageFile::Codec {

using namespace bmp_pvt;

namespace {

/// Expands a masked field to 8 bits; a zero mask gives 0.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // The shift is the number of zero bits below the field, and bits the number of set ones, which
    // is its width when they are adjacent: 0x03E0 gives 5 and 5. A zero mask returns early because
    // countr_zero would give 32, and shifting a 32-bit value that far is undefined.
    static Channel from(uint32_t mask) {
        Channel c;
        c.mask = mask;
        if (!mask)
            return c;
        c.shift = std::countr_zero(mask);
        c.bits = std::popcount(mask >> c.shift);
        return c;
    }
    uint8_t get(uint32_t v) const {
        if (!mask)
            return 0;
        uint32_t x = (v & mask) >> shift;
        // Wide fields keep their top 8 bits, so a 10-bit value drops its lowest two. Leaving here
        // also keeps the shift of 1u below from reaching 32.
        if (bits >= 8)
            return static_cast<uint8_t>(x >> (bits - 8));
        // Scales 0..max onto 0..255 with rounding, so full intensity stays 255. For 5 bits max is
        // 31, and 16 becomes (4080 + 15) / 31 = 132.
        uint32_t max = (1u << bits) - 1;
        return static_cast<uint8_t>((x * 255 + max / 2) / max);
    }
};

class BmpDecoder final : public Decoder {
public:
    XGUID container() const override { return GUID_ContainerFormatBmp; }
    bool sniff(const uint8_t* d, size_t n) const override { return n >= 2 && d[0] == 'B' && d[1] == 'M'; }

    int32_t open(const uint8_t* data, size_t size) override {
        if (!sniff(data, size))
            return kNoDecoder;
        _data = data;
        _size = size;
        // The four extra bytes are the info header's size field, read before the rest of that
        // header is known to be present.
        if (size < kFileHeaderSize + 4)
            return kDecodeFailed;
        _pixelOffset = get32(data + 10);
        const uint8_t* h = data + kFileHeaderSize;
        _headerSize = get32(h);
        if (_headerSize != kCoreHeaderSize && (_headerSize < kInfoHeaderSize || _headerSize > 1024))
            return kUnsupported;
        if (kFileHeaderSize + _headerSize > size)
            return kDecodeFailed;
        int64_t width, height;
        if (_headerSize == kCoreHeaderSize) {
            width = get16(h + 4);
            height = get16(h + 6);
            _bpp = get16(h + 10);
        } else {
            width = static_cast<int32_t>(get32(h + 4));
            height = static_cast<int32_t>(get32(h + 8));
            _bpp = get16(h + 14);
            _compression = get32(h + 16);
            uint32_t xppm = get32(h + 24), yppm = get32(h + 28);
            _colourCount = get32(h + 32);
            // Pixels per metre become dots per inch: 3780 gives 96.012. If either axis is zero,
            // both stay 0.
            if (xppm && yppm) {
                _info.dpiX = xppm * 0.0254;
                _info.dpiY = yppm * 0.0254;
            }
        }
        if (width <= 0 || height == 0 || height == INT32_MIN)
            return kUnsupported;
        // A negative height marks rows stored top first: -100 means 100 rows, the first in the
        // file being the top one.
        _topDown = height < 0;
        _info.width = static_cast<uint32_t>(width);
        _info.height = static_cast<uint32_t>(height < 0 ? -height : height);
        if (_compression == kRLE4 || _compression == kRLE8 ||
            (_compression != kRGB && _compression != kBitFields && _compression != kAlphaBitFields))
            return kUnsupported;
        if (int32_t c = readMasksAndPalette())
            return c;
        // Pictures below 24 bits are measured as if they had 24, so a 1-bit file must meet the
        // limits of its 24-bit size.
        if (int32_t c = checkFrameSize(_info.width, _info.height, std::max<uint32_t>(_bpp, 24), size))
            return c;
        // The stored rows must all be in the file: a truncated file is refused before any allocation.
        uint64_t need = uint64_t(_pixelOffset) + rowBytes(_info.width, _bpp) * _info.height;
        // The offset is file data, so it must lie past both headers as well as leave room for the
        // rows.
        if (_pixelOffset < kFileHeaderSize + _headerSize || need > size)
            return kDecodeFailed;
        readProfile();
        return kSuccess;
    }

    int32_t decode(Frame& frame, bool, unsigned) override {
        if (!_data)
            return kInternalFailure;
        if (!frame.allocate(_info.width, _info.height, _info.layout))
            return kOutOfMemory;
        frame.palette = _palette;
        const uint64_t stored = rowBytes(_info.width, _bpp);
        // Only bytes that hold pixels are copied, while src moves by the full stored row: 5 pixels
        // at 1 bit copy (5 + 7) / 8 = 1 byte.
        const size_t copy = (size_t(_info.width) * _bpp + 7) / 8;
        for (uint32_t y = 0; y < _info.height; ++y) {
            // In a bottom-up file of 100 rows, y = 0 takes file row 99.
            uint32_t fileRow = _topDown ? y : _info.height - 1 - y;
            const uint8_t* src = _data + _pixelOffset + stored * fileRow;
            uint8_t* dst = frame.row(y);
            if (!_masked) {
                memcpy(dst, src, copy);
                continue;
            }
            // _masked is set only for 16 and 32 bits per pixel, so a pixel here is 2 or 4 bytes.
            const uint32_t bytes = _bpp / 8;
            const bool alpha = _info.layout == PixelLayout::bgra32;
            for (uint32_t x = 0; x < _info.width; ++x, src += bytes) {
                uint32_t v = bytes == 2 ? get16(src) : get32(src);
                uint8_t* p = dst + x * (alpha ? 4 : 3);
                p[0] = _blue.get(v);
                p[1] = _green.get(v);
                p[2] = _red.get(v);
                if (alpha)
                    p[3] = _alpha.get(v);
            }
        }
        return kSuccess;
    }

private:
    // Sets _info.layout and, where rows cannot be copied directly, _masked and the four channels.
    // It needs the header fields already read; a code other than 0 ends open with that code.
    int32_t readMasksAndPalette() {
        const uint8_t* h = _data + kFileHeaderSize;
        uint32_t red = 0, green = 0, blue = 0, alpha = 0;
        bool fields = _compression == kBitFields || _compression == kAlphaBitFields;
        size_t after = kFileHeaderSize + _headerSize;
        if (fields) {
            // Masks sit inside a V2+ header, or right after a 40-byte header.
            size_t at = _headerSize >= 52 ? kFileHeaderSize + 40 : after;
            size_t n = (_compression == kAlphaBitFields || _headerSize >= 56) ? 16 : 12;
            if (at + n > _size)
                return kDecodeFailed;
            red = get32(_data + at);
            green = get32(_data + at + 4);
            blue = get32(_data + at + 8);
            if (n == 16)
                alpha = get32(_data + at + 12);
            if (_headerSize == kInfoHeaderSize)
                after += n;
        } else if (_headerSize >= 56 && _bpp == 32) {
            alpha = get32(h + 52);
        }
        switch (_bpp) {
        case 1:
        case 2:
        case 4:
        case 8: {
            if (fields)
                return kUnsupported;
            _info.layout = _bpp == 1   ? PixelLayout::indexed1
                           : _bpp == 2 ? PixelLayout::indexed2
                           : _bpp == 4 ? PixelLayout::indexed4
                                       : PixelLayout::indexed8;
            // A count of zero means a full palette, and a larger one is cut to what the pixels can
            // index: 300 colours at 4 bits become 16.
            size_t count = _colourCount ? _colourCount : size_t(1) << _bpp;
            count = std::min<size_t>(count, size_t(1) << _bpp);
            size_t entry = _headerSize == kCoreHeaderSize ? 3 : 4;
            if (after + count * entry > _size)
                return kDecodeFailed;
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* p = _data + after + i * entry;
                // The fourth byte of a palette entry is reserved, not alpha: entries are opaque.
                _palette.push_back(0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
            }
            return kSuccess;
        }
        case 16:
            // Without masks a 16-bit pixel holds 5 bits per colour and its top bit is ignored.
            if (!fields) {
                red = 0x7C00;
                green = 0x03E0;
                blue = 0x001F;
            }
            break;
        case 24:
            if (fields)
                return kUnsupported;
            _info.layout = PixelLayout::bgr24;
            return kSuccess;
        case 32:
            if (!fields) {
                _info.layout = alpha == 0xFF000000u ? PixelLayout::bgra32 : PixelLayout::bgr32;
                return kSuccess;
            }
            // These masks describe bytes already in B,G,R order, so the per-pixel path is not
            // needed. An alpha mask other than the top byte gives bgr32, which carries no alpha.
            if (red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) {
                _info.layout = alpha == 0xFF000000u ? PixelLayout::bgra32 : PixelLayout::bgr32;
                return kSuccess;
            }
            break;
        default:
            return kUnsupported;
        }
        if (!red && !green && !blue)
            return kUnsupported;
        _masked = true;
        _red = Channel::from(red);
        _green = Channel::from(green);
        _blue = Channel::from(blue);
        _alpha = Channel::from(alpha);
        _info.layout = alpha ? PixelLayout::bgra32 : PixelLayout::bgr24;
        return kSuccess;
    }

    void readProfile() {
        if (_headerSize < kV5HeaderSize)
            return;
        const uint8_t* h = _data + kFileHeaderSize;
        if (get32(h + 56) != kProfileEmbedded)
            return;
        uint64_t at = uint64_t(kFileHeaderSize) + get32(h + 112), length = get32(h + 116);
        // The offset counts from the start of the info header, not of the file, and the sum is
        // taken in 64 bits so it cannot wrap. A profile that does not fit is left out without
        // failing the open.
        if (length && at + length <= _size)
            _info.icc.assign(_data + at, _data + at + length);
    }

    uint32_t _pixelOffset = 0, _headerSize = 0, _compression = kRGB, _colourCount = 0;
    uint16_t _bpp = 0;
    bool _topDown = false, _masked = false;
    Channel _red, _green, _blue, _alpha;
    std::vector<uint32_t> _palette;
};

} // namespace

std::unique_ptr<Decoder> makeBmpDecoder() {
    return std::make_unique<BmpDecoder>();
}

} // namespace ImageFile::Codec
