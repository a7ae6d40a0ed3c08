/*
 * Moves metadata between raw TIFF bytes and tag-keyed maps of items. Parsing checks the eight-byte
 * header, walks IFD0, follows its EXIF and GPS pointers and then looks at the directory linked
 * after it for a thumbnail. Building goes the other way: IFD0 is written first with zero pointers,
 * which are patched once the position of each later directory is known. Item bytes are held
 * little-endian whatever the source's order, so the parser and the in-place rational rewriter
 * convert at the file's edge, while the builder copies them unchanged.
 */
#include "imagefile/codec/TiffStructure.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ImageFile {

uint32_t tiffTypeSize(uint16_t type) {
    // Indexed by field type. Type 0 and types past the table give 0, which callers take as
    // "unknown, leave out"; type 5, a rational, gives 8.
    static const uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < std::size(kSizes) ? kSizes[type] : 0;
}

namespace {
void putLE(std::vector<uint8_t>& v, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        v.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Overwrites four bytes that are already in the vector; at + 4 must not pass its end.
void setLE(std::vector<uint8_t>& v, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t readLE(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    // Starts from the highest byte, so 2C 01 becomes 0x01, then 0x012C = 300.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
} // namespace

MetaItem MetaItem::makeShort(uint16_t value) {
    MetaItem m{3, 1, {}};
    putLE(m.data, value, 2);
    return m;
}
MetaItem MetaItem::makeLong(uint32_t value) {
    MetaItem m{4, 1, {}};
    putLE(m.data, value, 4);
    return m;
}
MetaItem MetaItem::makeRational(uint32_t numerator, uint32_t denominator) {
    MetaItem m{5, 1, {}};
    putLE(m.data, numerator, 4);
    putLE(m.data, denominator, 4);
    return m;
}
// The count includes the terminator, as TIFF requires: "abc" has count 4 and still fits an entry's
// value field, while "sRGB" has 5 and does not.
MetaItem MetaItem::makeAscii(const std::string& text) {
    MetaItem m{2, static_cast<uint32_t>(text.size() + 1), {}};
    m.data.assign(text.begin(), text.end());
    m.data.push_back(0);
    return m;
}
bool MetaItem::firstUInt(uint32_t& value) const {
    uint32_t size = tiffTypeSize(type);
    // On false the caller's value is left untouched, so a default set beforehand survives.
    if (count == 0 || data.size() < size || (type != 1 && type != 3 && type != 4))
        return false;
    value = readLE(data.data(), static_cast<int>(size));
    return true;
}
bool MetaItem::firstRational(double& value) const {
    if (type != 5 || count == 0 || data.size() < 8)
        return false;
    uint32_t n = readLE(data.data(), 4), d = readLE(data.data() + 4, 4);
    if (d == 0)
        return false;
    value = static_cast<double>(n) / d;
    return true;
}
std::string MetaItem::text() const {
    size_t n = 0;
    while (n < data.size() && data[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(data.data()), n);
}
// Element readers such as itemInteger index the data without a length check of their own, so
// setTiffItem asks this before it converts any value.
bool MetaItem::wellFormed() const {
    const uint32_t size = tiffTypeSize(type);
    return size && count && data.size() == uint64_t(count) * size;
}

namespace Codec {

namespace {
struct Reader {
    const uint8_t* data;
    size_t size;
    bool big;
    // Reads up to four bytes in the block's order. A read past the end gives 0, which the
    // directory code takes as no entries, no elements or no next directory.
    uint32_t u(size_t at, int bytes) const {
        if (at + bytes > size)
            return 0;
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = big ? (v << 8) | data[at + i] : v | (uint32_t(data[at + i]) << (8 * i));
        return v;
    }

    // Reads one directory into the map; returns the next directory's offset (0 for none).
    uint32_t directory(uint32_t offset, MetaItemMap& items, size_t* orientationAt) const {
        if (offset < 8 || offset + 2 > size)
            return 0;
        uint32_t count = std::min<uint32_t>(u(offset, 2), kMaxDirectoryEntries);
        size_t entry = offset + 2;
        for (uint32_t i = 0; i < count; ++i, entry += 12) {
            // In a truncated directory the items read so far are kept, and no next directory is
            // reported because its link would lie past the end.
            if (entry + 12 > size)
                return 0;
            uint16_t tag = static_cast<uint16_t>(u(entry, 2));
            uint16_t type = static_cast<uint16_t>(u(entry + 2, 2));
            // An IFD-typed entry (the EXIF and GPS pointers libtiff writes) is a LONG offset.
            if (type == 13)
                type = 4;
            uint32_t n = u(entry + 4, 4);
            uint32_t es = tiffTypeSize(type);
            // The product is taken in 64 bits: 0x20000001 rationals of 8 bytes would wrap to 8 in
            // 32 bits and pass as a tiny item. After this check the 32-bit product below cannot
            // overflow.
            if (es == 0 || n == 0 || uint64_t(n) * es > kMaxItemBytes)
                continue;
            uint32_t bytes = n * es;
            // Values of up to four bytes sit in the entry's own value field; for longer ones that
            // field holds their offset from the start of the block.
            size_t at = bytes <= 4 ? entry + 8 : u(entry + 8, 4);
            if (at + bytes > size || at + bytes < at)
                continue;
            MetaItem item{type, n, {}};
            item.data.resize(bytes);
            // Each element is stored little-endian whatever the block's order; rationals are two LONGs.
            uint32_t unit = (type == 5 || type == 10) ? 4 : es;
            for (uint32_t b = 0; b < bytes; b += unit) {
                uint32_t v = (unit == 8) ? 0 : u(at + b, static_cast<int>(unit));
                // The integer reader returns only 32 bits, so a DOUBLE is copied byte by byte,
                // mirrored when the block is big-endian.
                if (unit == 8) { // DOUBLE
                    for (int k = 0; k < 8; ++k)
                        item.data[b + k] = data[at + b + (big ? 7 - k : k)];
                    continue;
                }
                for (uint32_t k = 0; k < unit; ++k)
                    item.data[b + k] = static_cast<uint8_t>(v >> (8 * k));
            }
            // Remembers where the value itself lies, not the entry. A single SHORT occupies the
            // first two bytes of the value field in either byte order.
            if (tag == 274 && orientationAt && type == 3 && n == 1)
                *orientationAt = entry + 8;
            // When a tag is repeated, the last usable entry replaces the earlier one.
            items[tag] = std::move(item);
        }
        return u(entry, 4);
    }
};
} // namespace

bool parseTiffStructure(const uint8_t* data, size_t size, TiffStructure& out) {
    // Cleared before any check, so results of an earlier parse do not survive a false return.
    out = TiffStructure{};
    if (!data || size < 8)
        return false;
    bool big;
    if (data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0)
        big = false;
    else if (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)
        big = true;
    else
        return false;
    Reader r{data, size, big};
    out.bigEndian = big;
    uint32_t ifd0 = r.u(4, 4);
    if (ifd0 < 8 || ifd0 >= size)
        return false;
    uint32_t next = r.directory(ifd0, out.ifd0, &out.orientationValueOffset);
    uint32_t v = 0;
    // Works for pointers of type IFD as well, since the directory reader has already turned them
    // into LONG, which firstUInt accepts.
    if (auto it = out.ifd0.find(34665); it != out.ifd0.end() && it->second.firstUInt(v))
        r.directory(v, out.exif, nullptr);
    if (auto it = out.ifd0.find(34853); it != out.ifd0.end() && it->second.firstUInt(v))
        r.directory(v, out.gps, nullptr);
    // A link back to IFD0 is ignored, so the main directory is not mistaken for the thumbnail's. A
    // missing or unusable thumbnail leaves offset and length at 0 and does not fail the parse.
    if (next && next != ifd0) {
        MetaItemMap ifd1;
        r.directory(next, ifd1, nullptr);
        uint32_t off = 0, len = 0;
        if (ifd1.count(513) && ifd1.count(514) && ifd1[513].firstUInt(off) && ifd1[514].firstUInt(len) &&
            uint64_t(off) + len <= size && len > 0) {
            out.thumbnailOffset = off;
            out.thumbnailLength = len;
        }
    }
    return true;
}

// Both writers consult this list for the items they are given, so adding a tag here drops it from
// built blocks and from written TIFF files alike. Offsets and sizes copied from a source would not
// match the new layout.
bool isStructuralTag(uint16_t tag) {
    switch (tag) {
    case 254:
    case 255:
    case 256:
    case 257:
    case 258:
    case 259:
    case 262:
    case 273:
    case 277:
    case 278:
    case 279:
    case 284:
    case 317:
    case 320:
    case 322:
    case 323:
    case 324:
    case 325:
    case 330:
    case 338:
    case 339:
    case 513:
    case 514:
    case 34665:
    case 34853:
    case 40965:
    case 700:
    case 33723:
    case 34377:
    case 34675:
        return true;
    default:
        return false;
    }
}

namespace {
// Appends one directory and its data; pointer tags get their values patched later.
size_t writeDirectory(std::vector<uint8_t>& out, const MetaItemMap& items,
                      std::map<uint16_t, size_t>* pointerSlots, const std::vector<uint16_t>& pointers) {
    // The map keeps the entries in ascending tag order, which TIFF requires, with the pointers
    // sorted in among the items.
    std::map<uint16_t, const MetaItem*> entries;
    for (const auto& [tag, item] : items)
        if (!isStructuralTag(tag) && item.wellFormed())
            entries[tag] = &item;
    // One shared placeholder: its address, not its value, marks an entry as a pointer below. A
    // real LONG item of value 0 is therefore never recorded as a slot.
    static const MetaItem kPointer = MetaItem::makeLong(0);
    for (uint16_t p : pointers)
        entries[p] = &kPointer;
    size_t start = out.size();
    putLE(out, entries.size(), 2);
    // Long values start after the two-byte count, the 12-byte entries and the four-byte link. With
    // three entries at offset 8 that is 8 + 2 + 36 + 4 = 50. The offsets hold only if the output
    // vector begins with the TIFF header.
    size_t dataAt = start + 2 + 12 * entries.size() + 4;
    std::vector<uint8_t> extra;
    for (const auto& [tag, item] : entries) {
        putLE(out, tag, 2);
        putLE(out, item->type, 2);
        putLE(out, item->count, 4);
        if (item->data.size() <= 4) {
            if (pointerSlots && item == &kPointer)
                (*pointerSlots)[tag] = out.size();
            for (size_t i = 0; i < 4; ++i)
                out.push_back(i < item->data.size() ? item->data[i] : 0);
        } else {
            putLE(out, dataAt + extra.size(), 4);
            extra.insert(extra.end(), item->data.begin(), item->data.end());
            // Padding keeps every value offset, and the directory that follows, on an even
            // address, as TIFF asks.
            if (extra.size() & 1)
                extra.push_back(0);
        }
    }
    size_t nextSlot = out.size();
    putLE(out, 0, 4);
    out.insert(out.end(), extra.begin(), extra.end());
    // The link is written as 0, meaning no further directory; the caller may patch it through this
    // position.
    return nextSlot;
}
} // namespace

std::vector<uint8_t> buildTiffStructure(const MetaItemMap& ifd0, const MetaItemMap& exif,
                                        const MetaItemMap& gps, const std::vector<uint8_t>& thumbnailJpeg) {
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::vector<uint16_t> pointers;
    if (!exif.empty())
        pointers.push_back(34665);
    if (!gps.empty())
        pointers.push_back(34853);
    std::map<uint16_t, size_t> slots;
    size_t next0 = writeDirectory(out, ifd0, &slots, pointers);
    if (!exif.empty()) {
        // The slot must be patched before the directory is appended, while the size of the output
        // is still the directory's start.
        setLE(out, slots[34665], static_cast<uint32_t>(out.size()));
        writeDirectory(out, exif, nullptr, {});
    }
    if (!gps.empty()) {
        setLE(out, slots[34853], static_cast<uint32_t>(out.size()));
        writeDirectory(out, gps, nullptr, {});
    }
    if (!thumbnailJpeg.empty()) {
        setLE(out, next0, static_cast<uint32_t>(out.size()));
        MetaItemMap ifd1;
        ifd1[259] = MetaItem::makeShort(6);
        size_t start = out.size();
        // IFD1: compression plus the two thumbnail entries, written by hand because they are structural.
        writeDirectory(out, ifd1, nullptr, {});
        size_t count = out[start] | (out[start + 1] << 8);
        std::vector<uint8_t> dir(out.begin() + static_cast<long>(start), out.end());
        out.resize(start);
        putLE(out, count + 2, 2);
        out.insert(out.end(), dir.begin() + 2, dir.begin() + 2 + static_cast<long>(12 * count));
        // The JPEG lies directly behind the directory's link field, so its offset can be computed
        // before the entry naming it is written.
        size_t thumbAt = start + 2 + 12 * (count + 2) + 4;
        putLE(out, 513, 2);
        putLE(out, 4, 2);
        putLE(out, 1, 4);
        putLE(out, thumbAt, 4);
        putLE(out, 514, 2);
        putLE(out, 4, 2);
        putLE(out, 1, 4);
        putLE(out, thumbnailJpeg.size(), 4);
        putLE(out, 0, 4);
        out.insert(out.end(), thumbnailJpeg.begin(), thumbnailJpeg.end());
    }
    return out;
}

bool restoreTiffRationals(const std::string& path, const MetaItemMap& exif, const MetaItemMap& gps) {
    FILE* f = fopen(path.c_str(), "r+b");
    if (!f)
        return false;
    uint8_t header[8];
    bool ok = fread(header, 1, 8, f) == 8 && (header[0] == 'I' || header[0] == 'M') && header[0] == header[1];
    const bool big = header[0] == 'M';
    auto value = [big](const uint8_t* p, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = big ? (v << 8) | p[i] : v | uint32_t(p[i]) << (8 * i);
        return v;
    };
    // The entries of the directory at `offset` (at most kMaxDirectoryEntries).
    auto entries = [&](uint32_t offset, std::vector<uint8_t>& out) {
        uint8_t count[2];
        if (fseek(f, long(offset), SEEK_SET) != 0 || fread(count, 1, 2, f) != 2)
            return false;
        out.resize(size_t(std::min<uint32_t>(value(count, 2), kMaxDirectoryEntries)) * 12);
        return fread(out.data(), 1, out.size(), f) == out.size();
    };
    std::vector<uint8_t> ifd0;
    ok = ok && value(header + 2, 2) == 42 && entries(value(header + 4, 4), ifd0);
    // The first failure ends both loops through ok, and control still reaches the close at the
    // end.
    for (size_t e = 0; ok && e < ifd0.size(); e += 12) {
        const uint32_t tag = value(&ifd0[e], 2);
        if (tag != Tag::exifIfd && tag != Tag::gpsIfd)
            continue;
        const MetaItemMap& items = tag == Tag::exifIfd ? exif : gps;
        std::vector<uint8_t> dir;
        const uint32_t dirAt = value(&ifd0[e + 8], 4);
        ok = entries(dirAt, dir);
        for (size_t d = 0; ok && d < dir.size(); d += 12) {
            const uint16_t type = uint16_t(value(&dir[d + 2], 2));
            auto it = items.find(uint16_t(value(&dir[d], 2)));
            // The counts must agree because the entry's count field is not rewritten and the space
            // in the file was sized by it.
            if ((type != 5 && type != 10) || it == items.end() || it->second.count != value(&dir[d + 4], 4))
                continue;
            const MetaItem& item = it->second;
            const size_t size = tiffTypeSize(item.type);
            const bool whole = item.type == 1 || item.type == 3 || item.type == 4 || item.type == 6 ||
                               item.type == 8 || item.type == 9;
            if ((item.type != type && !whole) || item.data.size() != size_t(item.count) * size)
                continue;
            // The item's values in the file's byte order.
            std::vector<uint8_t> data = item.data;
            // Rationals are reversed as two LONGs, whole numbers by their own element size.
            const size_t unit = item.type == type ? 4 : size;
            if (big)
                for (size_t i = 0; i < data.size(); i += unit)
                    std::reverse(data.begin() + long(i), data.begin() + long(i + unit));
            // A rational takes eight bytes, so the value field always holds an offset here, and
            // the new values cover exactly the old ones.
            if (item.type == type) {
                ok = fseek(f, long(value(&dir[d + 8], 4)), SEEK_SET) == 0 &&
                     fwrite(data.data(), 1, data.size(), f) == data.size();
                continue;
            }
            // Whole numbers take less room than the rationals libtiff made of them: up to four bytes go
            // into the entry itself, more where the rationals were.
            uint8_t entryType[2] = {uint8_t(big ? 0 : item.type), uint8_t(big ? item.type : 0)};
            // Skips the directory's count, then the entries before this one, then the tag. With
            // the directory at 100 and d = 12, the type is at 116 and the value field at 122.
            ok = fseek(f, long(dirAt + 2 + d + 2), SEEK_SET) == 0 && fwrite(entryType, 1, 2, f) == 2;
            if (data.size() <= 4) {
                // Padding goes behind the value, since short values are left-aligned in the field:
                // a SHORT 1 becomes 01 00 00 00, or 00 01 00 00 in a big-endian file.
                data.resize(4, 0);
                ok = ok && fseek(f, long(dirAt + 2 + d + 8), SEEK_SET) == 0 &&
                     fwrite(data.data(), 1, 4, f) == 4;
            } else {
                // The old space is large enough: whole numbers take at most four bytes each, where
                // each rational took eight.
                ok = ok && fseek(f, long(value(&dir[d + 8], 4)), SEEK_SET) == 0 &&
                     fwrite(data.data(), 1, data.size(), f) == data.size();
            }
        }
    }
    // The close comes first so that it runs even after a failure; buffered writes may also fail
    // only at this point.
    return fclose(f) == 0 && ok;
}

} // namespace Codec
} // namespace ImageFile
