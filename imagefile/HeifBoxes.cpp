/*
 * Parses the item boxes of a HEIF file into one Items table and answers from it whether an item
 * may be decoded, and whether a primary grid with repeated tiles can be put together from its
 * distinct ones. Both public functions start with readItems, which fills the table through the
 * bounds-checked Reader. checkHeifItem then adds up the pixels a decode makes, recursing through
 * derived items, while readRepeatingHeifGrid repacks each distinct tile as a small file. Box
 * bodies point into the caller's bytes, which must outlive the table; the HeifGrid result owns its
 * copies.
 */
#include "imagefile/HeifBoxes.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/log/XLog.h"
#include "imagefile/ImageFileTypes.h"
#include "imagefile/codec/Codec.h"

namespace ImageFile {

// A namespace of its own: the unity build puts these beside other readers' helpers of the same names.
namespace heif_boxes {
namespace {

/// A box: its type and its body (after the header).
struct Box {
    uint32_t type = 0;
    const uint8_t* body = nullptr;
    // For boxes from readBoxes this was checked against the enclosing bytes, so the body can be
    // read up to here.
    size_t size = 0;
};

// Packs the characters as u32() reads them from the file: "meta" gives 0x6D657461. The array type
// takes exactly four characters and the terminator.
constexpr uint32_t fourcc(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint8_t(c[3]);
}

/// Big-endian reads that stop at the end of their bytes.
struct Reader {
    const uint8_t* p;
    size_t left;
    // Nothing sets this back to true, so a run of reads can be tested once at its end; values read
    // after a failure are 0.
    bool ok = true;

    // A width of 0 is valid and yields 0 without failing, which readLocations needs for fields a
    // file leaves out. Widths above 8 do not fit the result and are refused; the four-bit widths
    // of an iloc box can ask for up to 15.
    uint64_t read(unsigned bytes) {
        if (bytes > left || bytes > 8) {
            ok = false;
            // Emptying the reader makes later reads of one byte or more fail as well.
            left = 0;
            return 0;
        }
        uint64_t v = 0;
        // The first byte ends up highest: 0x01 0x02 gives 0x0102, which is 258.
        for (unsigned i = 0; i < bytes; ++i)
            v = v << 8 | p[i];
        p += bytes;
        left -= bytes;
        return v;
    }
    uint32_t u8() { return uint32_t(read(1)); }
    uint32_t u16() { return uint32_t(read(2)); }
    uint32_t u32() { return uint32_t(read(4)); }
    // A skip that is too long stops at the end and clears `ok`, so `p` does not pass the last
    // byte.
    void skip(size_t n) {
        if (n > left) {
            ok = false;
            n = left;
        }
        p += n;
        left -= n;
    }
};

/// The boxes one after another in the bytes; false when one runs past their end.
bool readBoxes(const uint8_t* data, size_t size, std::vector<Box>& boxes) {
    // Boxes found before a damaged one stay in the vector even when the result is false; readItems
    // depends on that for the top level.
    Reader r{data, size};
    while (r.left > 0) {
        const uint8_t* start = r.p;
        uint64_t length = r.u32();
        const uint32_t type = r.u32();
        // A 32-bit length of 1 says that the real length follows in 64 bits; 0 says that the box
        // runs to the end of the bytes.
        if (length == 1)
            length = r.read(8);
        else if (length == 0)
            length = size_t(r.p - start) + r.left;
        // 8 bytes, or 16 with the long length. The stated length includes the header, so length 20
        // means a body of 12. A length below the header is refused, which keeps the subtraction
        // from wrapping and makes every pass consume at least 8 bytes, so the loop ends.
        const size_t header = size_t(r.p - start);
        if (!r.ok || length < header || length - header > r.left)
            return false;
        boxes.push_back({type, r.p, size_t(length - header)});
        r.skip(size_t(length - header));
    }
    return true;
}

// The first match wins when a type occurs twice. The pointer goes into the vector, so it must not
// be kept once that grows or is destroyed.
const Box* findBox(const std::vector<Box>& boxes, uint32_t type) {
    for (const Box& b : boxes)
        if (b.type == type)
            return &b;
    return nullptr;
}

/// Where an item's bytes are: the file or the idat box, and the extents there.
struct Location {
    bool inIdat = false;
    bool fromItem = false;                              ///< construction method 2: offsets into another item
    std::vector<std::pair<uint64_t, uint64_t>> extents; ///< offset, length
};

/// What the meta box says about the items.
struct Items {
    uint32_t primary = 0;
    std::map<uint32_t, uint32_t> types;                     ///< item type by item
    // Order and repeats are kept: for a grid, the entries are the tiles of its cells, row by row.
    std::map<uint32_t, std::vector<uint32_t>> derivedFrom;  ///< dimg references by item
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> ispe; ///< stated size by item
    std::map<uint32_t, Location> locations;
    // Keeps its null body when the file has no idat box; itemBytes tests for that.
    Box idat;
    std::vector<Box> properties;                                             ///< the ipco box's, in order
    // Indexes count from 1, and readProperties stores only those that lie within `properties`, so
    // the users subtract 1 without a range test of their own.
    std::map<uint32_t, std::vector<std::pair<uint32_t, bool>>> associations; ///< property index, essential
};

bool readItemInfo(const Box& iinf, Items& items) {
    Reader r{iinf.body, iinf.size};
    const uint32_t version = r.u8();
    r.skip(3);
    // The entry count, 16 bits in version 0 and 32 bits later, is passed over: the entries are
    // walked by their own box lengths instead.
    r.skip(version == 0 ? 2 : 4);
    std::vector<Box> entries;
    if (!r.ok || !readBoxes(r.p, r.left, entries))
        return false;
    for (const Box& e : entries) {
        if (e.type != fourcc("infe"))
            continue;
        Reader f{e.body, e.size};
        const uint32_t v = f.u8();
        f.skip(3);
        if (v < 2)
            continue; // no item type in the oldest entries
        // Version 2 entries carry 16-bit ids, later ones 32-bit ids. The two bytes skipped after
        // it are the protection index, which stands before the type.
        const uint32_t id = v == 2 ? f.u16() : f.u32();
        f.skip(2);
        const uint32_t type = f.u32();
        if (!f.ok)
            return false;
        items.types[id] = type;
    }
    return true;
}

bool readReferences(const Box& iref, Items& items) {
    Reader r{iref.body, iref.size};
    const uint32_t version = r.u8();
    r.skip(3);
    std::vector<Box> references;
    if (!r.ok || !readBoxes(r.p, r.left, references))
        return false;
    // The version of the iref box sets the id width for the referring item and for the items it
    // refers to.
    const unsigned idBytes = version == 0 ? 2 : 4;
    for (const Box& b : references) {
        if (b.type != fourcc("dimg"))
            continue;
        Reader f{b.body, b.size};
        const uint32_t from = uint32_t(f.read(idBytes));
        const uint32_t count = f.u16();
        // A second dimg box for the same item adds to its list and does not replace it.
        std::vector<uint32_t>& to = items.derivedFrom[from];
        for (uint32_t i = 0; i < count && f.ok; ++i)
            to.push_back(uint32_t(f.read(idBytes)));
        if (!f.ok)
            return false;
    }
    return true;
}

bool readProperties(const Box& iprp, Items& items) {
    std::vector<Box> boxes;
    std::vector<Box>& properties = items.properties;
    if (!readBoxes(iprp.body, iprp.size, boxes))
        return false;
    const Box* ipco = findBox(boxes, fourcc("ipco"));
    // The property list must be complete before an ipma box is read, because the associations are
    // checked against its size.
    if (!ipco || !readBoxes(ipco->body, ipco->size, properties))
        return false;
    for (const Box& ipma : boxes) {
        if (ipma.type != fourcc("ipma"))
            continue;
        Reader r{ipma.body, ipma.size};
        const uint32_t version = r.u8();
        const uint32_t flags = r.read(3);
        const uint32_t entries = r.u32();
        for (uint32_t e = 0; e < entries && r.ok; ++e) {
            const uint32_t id = version < 1 ? r.u16() : r.u32();
            const uint32_t count = r.u8();
            for (uint32_t a = 0; a < count && r.ok; ++a) {
                // Flag bit 0 selects two-byte associations with a 15-bit index, otherwise they are
                // one byte with a 7-bit index. The top bit marks the property as essential: the
                // single byte 0x83 is property 3, essential.
                const uint32_t association = (flags & 1) ? r.u16() : r.u8();
                const uint32_t index = association & ((flags & 1) ? 0x7FFF : 0x7F);
                // Index 0 means no property. Dropping it and indexes past the list keeps the later
                // `properties[index - 1]` look-ups in bounds.
                if (index == 0 || index > properties.size())
                    continue;
                items.associations[id].push_back({index, (association & ((flags & 1) ? 0x8000 : 0x80)) != 0});
                const Box& p = properties[index - 1];
                if (p.type != fourcc("ispe"))
                    continue;
                // The size is noted per item here, so later checks need not walk the properties. A
                // size box that is too short is ignored; if an item has several, the last readable
                // one counts.
                Reader s{p.body, p.size};
                s.skip(4);
                const uint32_t w = s.u32(), h = s.u32();
                if (s.ok)
                    items.ispe[id] = {w, h};
            }
        }
        if (!r.ok)
            return false;
    }
    return true;
}

bool readLocations(const Box& iloc, Items& items) {
    Reader r{iloc.body, iloc.size};
    const uint32_t version = r.u8();
    r.skip(3);
    // Four field widths in bytes, four bits each: 0x44 0x00 means 4-byte offsets, 4-byte lengths
    // and no base offset. The last one, the extent index, exists only in versions 1 and 2.
    const uint32_t sizes = r.u8(), more = r.u8();
    const unsigned offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4,
                   indexSize = (version == 1 || version == 2) ? more & 15 : 0;
    const uint32_t count = version < 2 ? r.u16() : r.u32();
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        const uint32_t id = version < 2 ? r.u16() : r.u32();
        Location location;
        if (version == 1 || version == 2) {
            // Method 0 counts offsets from the start of the file, 1 from the idat body, 2 from
            // another item. Version 0 has no such field and leaves both flags false, which means
            // the file.
            const uint32_t method = r.u16() & 15;
            location.inIdat = method == 1;
            location.fromItem = method == 2;
        }
        r.skip(2); // data reference index
        const uint64_t base = r.read(baseSize);
        const uint32_t extents = r.u16();
        for (uint32_t e = 0; e < extents && r.ok; ++e) {
            // Read only to step over it; a width of 0 consumes nothing.
            r.read(indexSize);
            const uint64_t offset = r.read(offsetSize), length = r.read(lengthSize);
            location.extents.push_back({base + offset, length});
        }
        items.locations[id] = std::move(location);
    }
    return r.ok;
}

bool readItems(const uint8_t* data, size_t size, Items& items) {
    std::vector<Box> top, inMeta;
    // A damaged box after the meta box is the library's to find: only the boxes up to it must hold.
    readBoxes(data, size, top);
    const Box* meta = findBox(top, fourcc("meta"));
    // The meta box is a full box: four bytes of version and flags stand before its child boxes.
    if (!meta || meta->size < 4 || !readBoxes(meta->body + 4, meta->size - 4, inMeta))
        return false;
    const Box* pitm = findBox(inMeta, fourcc("pitm"));
    const Box* iinf = findBox(inMeta, fourcc("iinf"));
    const Box* iloc = findBox(inMeta, fourcc("iloc"));
    const Box* iref = findBox(inMeta, fourcc("iref"));
    const Box* iprp = findBox(inMeta, fourcc("iprp"));
    // Only iref may be absent, since a file without derived items has no need of it.
    if (!pitm || !iinf || !iloc || !iprp)
        return false;
    Reader p{pitm->body, pitm->size};
    const uint32_t version = p.u8();
    p.skip(3);
    items.primary = version == 0 ? p.u16() : p.u32();
    if (const Box* idat = findBox(inMeta, fourcc("idat")))
        items.idat = *idat;
    // The parsers stop at the first failure, so on false the table may be partly filled and must
    // not be used.
    return p.ok && readItemInfo(*iinf, items) && (!iref || readReferences(*iref, items)) &&
           readProperties(*iprp, items) && readLocations(*iloc, items);
}

/// The first `want` bytes of an item (fewer when it has fewer).
std::vector<uint8_t> itemBytes(const uint8_t* data, size_t size, const Items& items, uint32_t id,
                               size_t want) {
    std::vector<uint8_t> out;
    auto it = items.locations.find(id);
    if (it == items.locations.end())
        return out;
    // Extent offsets are relative to the source chosen here, the idat body or the whole file.
    const uint8_t* from = it->second.inIdat ? items.idat.body : data;
    const uint64_t fromSize = it->second.inIdat ? items.idat.size : size;
    for (const auto& [offset, length] : it->second.extents) {
        // An extent that starts past its source ends the gathering, and the bytes before it are
        // still returned, so callers test the size they get. The test also keeps `fromSize -
        // offset` from wrapping.
        if (!from || offset > fromSize)
            break;
        // A stored length of 0 means the rest of the source. Each extent is cut to its source and
        // to what is still wanted: 12 bytes wanted from extents of 5 and 20 take 5, then 7.
        const uint64_t n =
            std::min<uint64_t>({length ? length : fromSize - offset, fromSize - offset, want - out.size()});
        out.insert(out.end(), from + offset, from + offset + n);
        if (out.size() >= want)
            break;
    }
    return out;
}

/// What a grid item's data states: rows, columns and the output size; false when it is too short.
bool readGridData(const uint8_t* data, size_t size, const Items& items, uint32_t id, uint64_t& rows,
                  uint64_t& columns, uint64_t& width, uint64_t& height) {
    // The short form has 8 bytes and the long one 12, so 12 are asked for and fewer may come.
    const std::vector<uint8_t> g = itemBytes(data, size, items, id, 12);
    if (g.size() < 8)
        return false;
    // Both counts are stored less one: a byte of 2 means 3 rows. They therefore lie between 1 and
    // 256.
    rows = g[2] + 1u;
    columns = g[3] + 1u;
    width = uint64_t(g[4]) << 8 | g[5];
    height = uint64_t(g[6]) << 8 | g[7];
    // Flag bit 0 selects 32-bit sizes; the 16-bit values just read are then overwritten.
    if (g[1] & 1) {
        if (g.size() < 12)
            return false;
        width = uint64_t(g[4]) << 24 | uint64_t(g[5]) << 16 | uint64_t(g[6]) << 8 | g[7];
        height = uint64_t(g[8]) << 24 | uint64_t(g[9]) << 16 | uint64_t(g[10]) << 8 | g[11];
    }
    return true;
}

/// The pixels decoding the item makes (tiles and laid-out images as often as they are referenced, a
/// sum that stops at the largest count); kDecodeFailed when a grid's tiles do not make its size. Each
/// derived item is counted once into `known`: references to it cost a look-up, not its inputs again.
int32_t decodedPixels(const uint8_t* data, size_t size, const Items& items, uint32_t id, unsigned depth,
                      std::map<uint32_t, uint64_t>& known, uint64_t& pixels) {
    if (auto k = known.find(id); k != known.end()) {
        pixels = k->second;
        return kSuccess;
    }
    auto type = items.types.find(id);
    auto stated = items.ispe.find(id);
    if (type == items.types.end())
        return kDecodeFailed;
    const bool grid = type->second == fourcc("grid");
    // Any other type is taken as a coded image and ends the recursion with its stated size. The
    // product of two 32-bit numbers fits in 64 bits.
    if (!grid && type->second != fourcc("iovl") && type->second != fourcc("iden")) {
        if (stated == items.ispe.end())
            return kDecodeFailed;
        pixels = uint64_t(stated->second.first) * stated->second.second;
        return kSuccess;
    }
    // Derived items may nest three deep, at depths 0 to 2. This also ends reference cycles: an
    // item enters `known` only after its inputs are summed, so one that refers to itself recurses
    // until it is refused here.
    if (depth > 2)
        return kDecodeFailed;
    auto from = items.derivedFrom.find(id);
    if (from == items.derivedFrom.end() || from->second.empty())
        return kDecodeFailed;
    pixels = 0;
    // Repeats count each time: a tile of 64 x 64 listed 100 times adds 409,600 pixels.
    for (uint32_t input : from->second) {
        uint64_t p = 0;
        if (int32_t c = decodedPixels(data, size, items, input, depth + 1, known, p))
            return c;
        // Tested before adding, so that a huge sum stays at the maximum and cannot wrap round to a
        // small, acceptable one.
        pixels = p > UINT64_MAX - pixels ? UINT64_MAX : pixels + p;
    }
    // Stored before the grid checks below; if those fail, the failure passes up through every
    // caller and the entry is not used again.
    known[id] = pixels;
    if (!grid)
        return kSuccess;
    // The grid: rows and columns of tiles of one size that cover its stated size, without a row or
    // column of tiles wholly outside it.
    uint64_t rows = 0, columns = 0, width = 0, height = 0;
    if (!readGridData(data, size, items, id, rows, columns, width, height))
        return kDecodeFailed;
    if (from->second.size() != rows * columns) {
        logMessage(XLogLevel::error, "", "HEIF grid of %llu x %llu tiles lists %zu",
                   static_cast<unsigned long long>(columns), static_cast<unsigned long long>(rows),
                   from->second.size());
        return kDecodeFailed;
    }
    std::pair<uint32_t, uint32_t> tile{0, 0};
    for (uint32_t input : from->second) {
        auto s = items.ispe.find(input);
        if (s == items.ispe.end() || (tile.first && s->second != tile))
            return kDecodeFailed;
        tile = s->second;
    }
    // With tiles 512 wide and a stated width of 1000, two columns fit: 1024 reaches it and 512
    // does not. Three columns are refused, as the third would start at 1024, outside the image.
    const bool covers = columns * tile.first >= width && (columns - 1) * tile.first < width &&
                        rows * tile.second >= height && (rows - 1) * tile.second < height;
    // A grid without a size box passes here; checkHeifItem still demands one of the item it is
    // asked about.
    const bool sizeBoxAgrees =
        stated == items.ispe.end() || (stated->second.first == width && stated->second.second == height);
    if (!covers || !sizeBoxAgrees) {
        logMessage(XLogLevel::error, "",
                   "HEIF grid states %llu x %llu (size box %u x %u) over %llu x %llu tiles of %u x %u",
                   static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                   stated == items.ispe.end() ? 0u : stated->second.first,
                   stated == items.ispe.end() ? 0u : stated->second.second,
                   static_cast<unsigned long long>(columns), static_cast<unsigned long long>(rows),
                   tile.first, tile.second);
        return kDecodeFailed;
    }
    return kSuccess;
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

/// A box of the type around the body.
std::vector<uint8_t> makeBox(uint32_t type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> b;
    // The length counts its own 8-byte header: a body of 4 bytes gives 12.
    put32(b, uint32_t(8 + body.size()));
    put32(b, type);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

/// A full box (version 0, flags 0) of the type around the body.
std::vector<uint8_t> makeFullBox(uint32_t type, std::vector<uint8_t> body) {
    body.insert(body.begin(), 4, 0);
    return makeBox(type, body);
}

/// A HEIF file whose one image, its primary item, is item `id` of the bytes: its type, its properties as
/// they stand and its coded bytes; empty when the item has more properties than one small index names,
/// no bytes, or bytes inside another item.
std::vector<uint8_t> itemAsFile(const uint8_t* data, size_t size, const Items& items, uint32_t id) {
    const auto type = items.types.find(id);
    const auto associations = items.associations.find(id);
    if (type == items.types.end() || associations == items.associations.end() ||
        associations->second.size() > 255)
        return {};
    const auto location = items.locations.find(id);
    // itemBytes reads from the file or the idat box only, so offsets into another item cannot be
    // followed.
    if (location == items.locations.end() || location->second.fromItem)
        return {};
    // SIZE_MAX asks for everything. The extents are joined into one run, which lets the new file
    // state a single extent.
    const std::vector<uint8_t> coded = itemBytes(data, size, items, id, SIZE_MAX);
    if (coded.empty())
        return {};
    const bool av1 = type->second == fourcc("av01");
    std::vector<uint8_t> ftyp;
    put32(ftyp, fourcc("mif1"));
    put32(ftyp, 0);
    put32(ftyp, fourcc("mif1"));
    put32(ftyp, av1 ? fourcc("avif") : fourcc("heic"));
    std::vector<uint8_t> hdlr(4, 0);
    put32(hdlr, fourcc("pict"));
    hdlr.insert(hdlr.end(), 13, 0);
    // An entry of version 2 with flags 0, item id 1 and no protection; the type and an empty name
    // follow.
    std::vector<uint8_t> infe = {2, 0, 0, 0, 0, 1, 0, 0};
    put32(infe, type->second);
    infe.push_back(0);
    std::vector<uint8_t> iinf = {0, 1};
    const std::vector<uint8_t> infeBox = makeBox(fourcc("infe"), infe);
    iinf.insert(iinf.end(), infeBox.begin(), infeBox.end());
    // One entry, for item 1, then its number of associations. The flags stay 0, so each
    // association takes one byte.
    std::vector<uint8_t> ipco, ipma = {0, 0, 0, 1, 0, 1, uint8_t(associations->second.size())};
    uint32_t index = 0;
    // The new ipco box holds only this item's properties, so they are renumbered from 1 in the
    // order of association: 5 and 9 become 1 and 2. A property listed twice is copied twice.
    for (const auto& [property, essential] : associations->second) {
        const Box& p = items.properties[property - 1];
        const std::vector<uint8_t> copy = makeBox(p.type, std::vector<uint8_t>(p.body, p.body + p.size));
        ipco.insert(ipco.end(), copy.begin(), copy.end());
        // Seven bits hold the index and the eighth the essential mark, so a 128th property cannot
        // be named.
        if (++index > 127)
            return {};
        ipma.push_back(uint8_t(index | (essential ? 0x80 : 0)));
    }
    std::vector<uint8_t> iprp = makeBox(fourcc("ipco"), ipco);
    const std::vector<uint8_t> ipmaBox = makeFullBox(fourcc("ipma"), ipma);
    iprp.insert(iprp.end(), ipmaBox.begin(), ipmaBox.end());
    // The location: one extent at the media box's body, which follows the meta box.
    auto meta = [&](uint32_t offset) {
        // The version 0 layout: 4-byte offsets and lengths, no base offset, one item with id 1,
        // data reference 0 and one extent.
        std::vector<uint8_t> iloc = {0x44, 0x00, 0, 1, 0, 1, 0, 0, 0, 1};
        put32(iloc, offset);
        put32(iloc, uint32_t(coded.size()));
        std::vector<uint8_t> body = makeFullBox(fourcc("hdlr"), hdlr);
        for (const std::vector<uint8_t>& b :
             {makeFullBox(fourcc("pitm"), {0, 1}), makeFullBox(fourcc("iinf"), iinf),
              makeBox(fourcc("iprp"), iprp), makeFullBox(fourcc("iloc"), iloc)})
            body.insert(body.end(), b.begin(), b.end());
        return makeFullBox(fourcc("meta"), body);
    };
    std::vector<uint8_t> file = makeBox(fourcc("ftyp"), ftyp);
    // The offset field has a fixed width, so a trial meta box built with 0 already has the final
    // size. The 8 is the mdat header: after 24 bytes of ftyp and, say, 300 of meta, the coded
    // bytes start at 332.
    const uint32_t offset = uint32_t(file.size() + meta(0).size() + 8);
    const std::vector<uint8_t> metaBox = meta(offset), mdat = makeBox(fourcc("mdat"), coded);
    file.insert(file.end(), metaBox.begin(), metaBox.end());
    file.insert(file.end(), mdat.begin(), mdat.end());
    return file;
}

/// Whether one of the item's properties turns, mirrors or crops it.
bool transformed(const Items& items, uint32_t id) {
    const auto associations = items.associations.find(id);
    if (associations == items.associations.end())
        return false;
    for (const auto& [property, essential] : associations->second) {
        const uint32_t type = items.properties[property - 1].type;
        // After such a property the decoder's output no longer matches the stored image, so tiles
        // could not simply be copied into their cells.
        if (type == fourcc("irot") || type == fourcc("imir") || type == fourcc("clap"))
            return true;
    }
    return false;
}

/// The body of the item's colour box of the nclx kind (the matrix its samples are converted to R,G,B
/// with); empty when it has none.
std::vector<uint8_t> nclxOf(const Items& items, uint32_t id) {
    const auto associations = items.associations.find(id);
    if (associations == items.associations.end())
        return {};
    for (const auto& [property, essential] : associations->second) {
        const Box& p = items.properties[property - 1];
        // The body starts with the kind of colour data; ICC kinds are passed over, and the first
        // nclx box found is returned with that kind included.
        if (p.type == fourcc("colr") && p.size >= 4 && Reader{p.body, p.size}.u32() == fourcc("nclx"))
            return std::vector<uint8_t>(p.body, p.body + p.size);
    }
    return {};
}

} // namespace
} // namespace heif_boxes

bool readRepeatingHeifGrid(const uint8_t* data, size_t size, HeifGrid& grid) {
    using namespace heif_boxes;
    // Reset first, but a later failure may leave some entries in `tileFiles`: the grid is usable
    // only when the result is true.
    grid = HeifGrid{};
    Items items;
    if (!data || !readItems(data, size, items))
        return false;
    const auto type = items.types.find(items.primary);
    const auto from = items.derivedFrom.find(items.primary);
    if (type == items.types.end() || type->second != fourcc("grid") || from == items.derivedFrom.end() ||
        transformed(items, items.primary))
        return false;
    uint64_t rows = 0, columns = 0, width = 0, height = 0;
    // Rows and columns are at least 1, so a matching list is not empty and `cells.front()` below
    // exists. Whether the tiles cover the stated size is not tested here; the reader runs
    // checkHeifItem before it.
    if (!readGridData(data, size, items, items.primary, rows, columns, width, height) ||
        from->second.size() != rows * columns || width == 0 || height == 0)
        return false;
    const std::vector<uint32_t>& cells = from->second;
    // Sorting works on a copy, because `cells` must keep the layout order. Cells 7, 7, 9, 7 leave
    // 7 and 9 here.
    std::vector<uint32_t> distinct = cells;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // Without a repeat there is no decode to save, and the caller falls back to libheif.
    if (distinct.size() == cells.size())
        return false;
    const auto size0 = items.ispe.find(cells.front());
    if (size0 == items.ispe.end() || size0->second.first == 0 || size0->second.second == 0)
        return false;
    for (uint32_t tile : distinct) {
        const auto tileType = items.types.find(tile);
        const auto stated = items.ispe.find(tile);
        // The nclx bodies are compared whole: two items without one agree, while an item with one
        // and an item without do not.
        if (tileType == items.types.end() ||
            (tileType->second != fourcc("hvc1") && tileType->second != fourcc("av01")) ||
            stated == items.ispe.end() || stated->second != size0->second || transformed(items, tile) ||
            nclxOf(items, tile) != nclxOf(items, items.primary))
            return false;
        std::vector<uint8_t> file = itemAsFile(data, size, items, tile);
        if (file.empty())
            return false;
        grid.tileFiles[tile] = std::move(file);
    }
    // The sizes come from fields of at most 32 bits and the counts are at most 256, so the
    // narrowing loses nothing.
    grid.width = uint32_t(width);
    grid.height = uint32_t(height);
    grid.rows = uint32_t(rows);
    grid.columns = uint32_t(columns);
    grid.tileWidth = size0->second.first;
    grid.tileHeight = size0->second.second;
    grid.tiles = cells;
    return true;
}

int32_t checkHeifItem(const uint8_t* data, size_t size, uint32_t item, uint64_t maxPixels) {
    using namespace heif_boxes;
    Items items;
    if (!data || !readItems(data, size, items))
        return kDecodeFailed;
    const uint32_t id = item ? item : items.primary;
    uint64_t pixels = 0;
    std::map<uint32_t, uint64_t> known;
    if (int32_t c = decodedPixels(data, size, items, id, 0, known, pixels))
        return c;
    auto stated = items.ispe.find(id);
    if (stated == items.ispe.end())
        return kDecodeFailed;
    const uint64_t width = stated->second.first, height = stated->second.second;
    // Callers that judge the size themselves pass UINT64_MAX, which the product of two 32-bit
    // numbers cannot exceed.
    if (width * height > maxPixels)
        return kOutOfMemory;
    if (int32_t c = Codec::checkFrameSize(width, height, 24, size))
        return c;
    // What the decode makes: a file of a few bytes may not have the library decode one tile thousands of
    // times.
    if (pixels > Codec::kMaxPixels || Codec::checkDecodedBytes(pixels * 3, size) != kSuccess) {
        // A count that stopped at UINT64_MAX also ends here: the test against kMaxPixels comes
        // first, so such a count is not multiplied by 3, which would wrap.
        logMessage(XLogLevel::error, "", "HEIF image of %llu x %llu decodes %llu pixels from %zu bytes",
                   static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                   static_cast<unsigned long long>(pixels), size);
        return kOutOfMemory;
    }
    return kSuccess;
}

} // namespace ImageFile
