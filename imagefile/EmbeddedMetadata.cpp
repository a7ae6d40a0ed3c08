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

namespace {
// Calls `segment` (marker, body, body size) for each JPEG marker segment before the scan until it returns
// true; false when the data is no JPEG or no call returned true.
// Where the value of a tag of a TIFF's first directory lies in the TIFF held in memory (its bytes
// inside the data); false when the data is no TIFF or the tag is absent or reaches outside.
bool findIfd0Value(const uint8_t* data, size_t size, uint16_t tag, size_t& at, uint32_t& count) {
    if (!data || size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')))
        return false;
    Reader r{data, size, data[0] == 'M'};
    uint32_t ifd0, offset;
    size_t entry;
    if (!r.get(4, 4, ifd0) || !r.find(ifd0, tag, entry) || !r.get(entry + 4, 4, count))
        return false;
    at = entry + 8;
    if (count > 4) {
        if (!r.get(entry + 8, 4, offset))
            return false;
        at = offset;
    }
    return at <= size && count <= size - at;
}

template <typename F> bool findJpegSegment(const uint8_t* data, size_t size, F segment) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t p = 2;
    while (p + 4 <= size && data[p] == 0xFF) {
        uint8_t marker = data[p + 1];
        if (marker == 0xD9 || marker == 0xDA)
            break;
        size_t length = (size_t(data[p + 2]) << 8) | data[p + 3];
        if (length < 2 || p + 2 + length > size)
            break;
        if (segment(marker, data + p + 4, length - 2))
            return true;
        p += 2 + length;
    }
    return false;
}
} // namespace

std::string ReadXmpPacket(const uint8_t* data, size_t size) {
    static const char kXmpHeader[] = "http://ns.adobe.com/xap/1.0/";
    if (!data || size < 4)
        return {};
    if (data[0] == 0xFF && data[1] == 0xD8) {
        // JPEG: the APP1 segment whose body begins with the XMP name and its terminator.
        const size_t header = sizeof kXmpHeader; // with the terminator
        std::string packet;
        findJpegSegment(data, size, [&](uint8_t marker, const uint8_t* body, size_t length) {
            if (marker != 0xE1 || length <= header || memcmp(body, kXmpHeader, header) != 0)
                return false;
            packet.assign(reinterpret_cast<const char*>(body + header), length - header);
            return true;
        });
        return packet;
    }
    // TIFF: tag 700 of the first directory.
    size_t at;
    uint32_t count;
    if (!findIfd0Value(data, size, 700, at, count) || count == 0 || count > (64u << 20))
        return {};
    return std::string(reinterpret_cast<const char*>(data + at), count);
}

bool HasRightsResources(const uint8_t* irb, size_t size) {
    size_t p = 0;
    while (irb && p + 12 <= size && memcmp(irb + p, "8BIM", 4) == 0) {
        const uint32_t id = uint32_t(irb[p + 4]) << 8 | irb[p + 5];
        const size_t q = p + 6 + ((size_t(irb[p + 6]) + 2) & ~size_t(1)); // the padded Pascal name
        if (q + 4 > size)
            return false;
        const size_t length =
            size_t(irb[q]) << 24 | size_t(irb[q + 1]) << 16 | size_t(irb[q + 2]) << 8 | irb[q + 3];
        if (id == 0x040A || id == 0x040B)
            return true;
        if (length > size - q - 4)
            return false;
        p = q + 4 + ((length + 1) & ~size_t(1));
    }
    return false;
}

bool HasCommentOrRights(const uint8_t* data, size_t size) {
    static const char kPhotoshop[] = "Photoshop 3.0"; // with its terminator
    if (findJpegSegment(data, size, [](uint8_t marker, const uint8_t* body, size_t length) {
            return marker == 0xFE ||
                   (marker == 0xED && length > sizeof kPhotoshop &&
                    memcmp(body, kPhotoshop, sizeof kPhotoshop) == 0 &&
                    HasRightsResources(body + sizeof kPhotoshop, length - sizeof kPhotoshop));
        }))
        return true;
    // TIFF: the resources of tag 34377 of the first directory.
    size_t at;
    uint32_t count;
    return findIfd0Value(data, size, 34377, at, count) && HasRightsResources(data + at, count);
}

} // namespace ImageFile
