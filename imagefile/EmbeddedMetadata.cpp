// The interoperability index, the colour space of a photo's EXIF data and its XMP packet.

#include "imagefile/EmbeddedMetadata.h"

#include <cstring>

namespace ImageFile {

namespace {
struct Reader {
    const uint8_t* data;
    size_t size;
    bool big;
    bool get(size_t at, size_t bytes, uint32_t& v) const {
        if (at > size || bytes > size - at)
            return false;
        v = 0;
        for (size_t i = 0; i < bytes; ++i)
            v = big ? (v << 8) | data[at + i] : v | (uint32_t(data[at + i]) << (8 * i));
        return true;
    }
    // Finds a tag in the directory at `ifd`; gives the entry's offset.
    bool find(uint32_t ifd, uint16_t tag, size_t& entry) const {
        uint32_t count;
        if (!get(ifd, 2, count))
            return false;
        for (uint32_t i = 0; i < count && i < 1024; ++i) {
            uint32_t t;
            size_t at = size_t(ifd) + 2 + size_t(i) * 12;
            if (!get(at, 2, t))
                return false;
            if (t == tag) {
                entry = at;
                return true;
            }
        }
        return false;
    }
};
} // namespace

std::string ReadInteropIndex(const uint8_t* block, size_t size) {
    if (!block || size < 8)
        return {};
    Reader r{block, size, block[0] == 'M'};
    if (!(block[0] == 'I' && block[1] == 'I') && !(block[0] == 'M' && block[1] == 'M'))
        return {};
    uint32_t ifd0, exif, interop, type, count, offset;
    size_t entry;
    if (!r.get(4, 4, ifd0) || !r.find(ifd0, 34665, entry) || !r.get(entry + 8, 4, exif))
        return {};
    if (!r.find(exif, 40965, entry) || !r.get(entry + 8, 4, interop))
        return {};
    if (!r.find(interop, 1, entry) || !r.get(entry + 2, 2, type) || !r.get(entry + 4, 4, count) || type != 2)
        return {};
    size_t at = entry + 8;
    if (count > 4) {
        if (!r.get(entry + 8, 4, offset))
            return {};
        at = offset;
    }
    if (count == 0 || count > 64 || at > size || count > size - at)
        return {};
    std::string text(reinterpret_cast<const char*>(block + at), count);
    return text.substr(0, text.find('\0'));
}

const XColorSpace& ColorSpaceFromExif(uint32_t colorSpace, const std::string& interopIndex) {
    if (colorSpace == 2 || (colorSpace == 0xFFFF && interopIndex == "R03"))
        return XColorSpace::builtIn(1);
    return XColorSpace::builtIn(0);
}

std::string ReadXmpPacket(const uint8_t* data, size_t size) {
    static const char kXmpHeader[] = "http://ns.adobe.com/xap/1.0/";
    if (!data || size < 4)
        return {};
    if (data[0] == 0xFF && data[1] == 0xD8) {
        // JPEG: the APP1 segment whose body begins with the XMP name and its terminator.
        size_t p = 2;
        while (p + 4 <= size && data[p] == 0xFF) {
            uint8_t marker = data[p + 1];
            if (marker == 0xD9 || marker == 0xDA)
                break;
            size_t length = (size_t(data[p + 2]) << 8) | data[p + 3];
            if (length < 2 || p + 2 + length > size)
                break;
            const size_t header = sizeof kXmpHeader; // with the terminator
            if (marker == 0xE1 && length - 2 > header && memcmp(data + p + 4, kXmpHeader, header) == 0)
                return std::string(reinterpret_cast<const char*>(data + p + 4 + header), length - 2 - header);
            p += 2 + length;
        }
        return {};
    }
    // TIFF: tag 700 of the first directory.
    Reader r{data, size, data[0] == 'M'};
    if (!(data[0] == 'I' && data[1] == 'I') && !(data[0] == 'M' && data[1] == 'M'))
        return {};
    uint32_t ifd0, count, offset;
    size_t entry;
    if (!r.get(4, 4, ifd0) || !r.find(ifd0, 700, entry) || !r.get(entry + 4, 4, count))
        return {};
    size_t at = entry + 8;
    if (count > 4) {
        if (!r.get(entry + 8, 4, offset))
            return {};
        at = offset;
    }
    if (count == 0 || count > (64u << 20) || at > size || count > size - at)
        return {};
    return std::string(reinterpret_cast<const char*>(data + at), count);
}

} // namespace ImageFile
