#pragma once
// The TIFF structure shared by EXIF blocks and TIFF files: a bounded reader
// of IFD0, the EXIF and GPS directories and the thumbnail directory, and a
// writer of a little-endian block.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ImageFile {

/// One metadata item: TIFF field type, element count and the element bytes (little-endian).
struct MetaItem {
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> data;

    /// A SHORT item of one value.
    static MetaItem makeShort(uint16_t value);
    /// A LONG item of one value.
    static MetaItem makeLong(uint32_t value);
    /// A RATIONAL item of one value.
    static MetaItem makeRational(uint32_t numerator, uint32_t denominator);
    /// An ASCII item (the terminator is added).
    static MetaItem makeAscii(const std::string& text);
    /// The first element as an unsigned integer (BYTE, SHORT, LONG); false for other types.
    bool firstUInt(uint32_t& value) const;
    /// The first RATIONAL as a double; false for other types or a zero denominator.
    bool firstRational(double& value) const;
    /// The text of an ASCII item up to its terminator.
    std::string text() const;
    /// True when the type is known, the count is not zero and the bytes hold exactly count elements.
    bool wellFormed() const;
};

/// Items of one directory keyed by tag.
using MetaItemMap = std::map<uint16_t, MetaItem>;

/// The TIFF and EXIF tags the readers and writers of the layer use by name.
namespace Tag {
constexpr uint16_t imageWidth = 256;
constexpr uint16_t imageLength = 257;
constexpr uint16_t compression = 259;
constexpr uint16_t orientation = 274;
constexpr uint16_t xResolution = 282;
constexpr uint16_t yResolution = 283;
constexpr uint16_t resolutionUnit = 296;
constexpr uint16_t software = 305;
constexpr uint16_t iptcNaa = 33723;
constexpr uint16_t exifIfd = 34665;
constexpr uint16_t gpsIfd = 34853;
constexpr uint16_t makerNote = 37500;
constexpr uint16_t colorSpace = 40961;
} // namespace Tag

/// Values of the resolution-unit tag.
constexpr uint32_t kResolutionUnitInch = 2;
constexpr uint32_t kResolutionUnitCentimetre = 3;

/// Byte size of one element of a TIFF field type; 0 for unknown types.
uint32_t tiffTypeSize(uint16_t type);

namespace Codec {

/// What the reader found in a TIFF structure.
struct TiffStructure {
    MetaItemMap ifd0, exif, gps;
    uint32_t thumbnailOffset = 0; ///< JPEG thumbnail of IFD1, offset within the block
    uint32_t thumbnailLength = 0;
    size_t orientationValueOffset = 0; ///< where IFD0's 274 value is stored (0: absent or not one SHORT)
    bool bigEndian = false;
};

/// Most entries read from one directory; longer directories are cut there.
constexpr uint32_t kMaxDirectoryEntries = 1024;
/// Largest item kept; larger items (strip tables, big maker notes) are skipped.
constexpr uint32_t kMaxItemBytes = 1u << 20;

/// Reads the block (header "II*\0" or "MM\0*"); false when the header or IFD0 is unusable.
/// Every offset is checked against the block; entries outside it are skipped.
bool parseTiffStructure(const uint8_t* data, size_t size, TiffStructure& out);

/// Writes a little-endian block of IFD0 (with pointers to the EXIF and GPS directories when they
/// hold items) and, when a JPEG thumbnail is given, IFD1 naming it. Structural tags in the maps
/// (pointers, strip and thumbnail tables) are left out.
std::vector<uint8_t> buildTiffStructure(const MetaItemMap& ifd0, const MetaItemMap& exif,
                                        const MetaItemMap& gps, const std::vector<uint8_t>& thumbnailJpeg);

/// Puts the EXIF and GPS rationals of a written TIFF file back to the items' exact numerators and
/// denominators (libtiff hands them over as floats: 1/30 came back 8947849/268435456). Each RATIONAL or
/// SRATIONAL entry whose tag the maps hold with the same type and count is rewritten in place; one the
/// maps hold as whole numbers of that count (GainControl, which libtiff defines as a rational) takes the
/// item's type and values back. False when the file cannot be read or written.
bool restoreTiffRationals(const std::string& path, const MetaItemMap& exif, const MetaItemMap& gps);

/// True for tags that describe a file's layout rather than its picture (never copied between files).
bool isStructuralTag(uint16_t tag);

} // namespace Codec
} // namespace ImageFile
