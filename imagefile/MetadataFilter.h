#pragma once
// What of a source photo's tags and IPTC datasets goes into a saved copy for the
// removal bits (2 camera, 4 creator and copyright, 8 location), and how that copy
// reaches the JPEG and TIFF encoders. The save and the metadata layer share these rules.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "imagefile/ImageFileData.h"

namespace ImageFile {

/// One kind of fact a removal choice takes out of the saved copy, with every place the copy can keep
/// it: IFD0 and EXIF tags (inclusive number ranges; the GPS directory goes whole), IPTC datasets (by
/// name), the tags exiftool copies from the source (group and name as exiftool writes them, wildcards
/// allowed) and the maker-note tags that hold it (exiftool names, wildcards allowed; the maker notes go
/// over as one block and are cleared of these after). The tag filter, the IPTC filter and the exiftool
/// tag copy read the same lists.
///
/// exiftool cannot delete maker-note fields of a fixed place: those with a value that holds nothing are
/// set to it; a field of the kind that still holds something after that takes the maker notes with it.
/// XMP fields inside a structure the copy brings over whole are deleted from the copy after.
struct RemovalKind {
    int32_t bit; ///< 2 camera information, 4 creator and copyright, 8 location
    std::vector<std::pair<uint16_t, uint16_t>> tags;
    std::vector<std::string> iptcNames;
    std::vector<std::string> exiftoolTags;
    std::vector<std::string> makerNoteTags;
    std::vector<std::pair<std::string, std::string>> makerNoteNoneValues; ///< tag name, value (as shown)
    std::vector<std::string> structFieldTags; ///< group and flattened name, wildcards allowed
};
/// The three kinds, in bit order.
const std::vector<RemovalKind>& RemovalKinds();
/// The exiftool exclusions ("--" and a tag) of the kinds the removal bits name, kind by kind in bit order.
std::vector<std::string> TagCopyExclusions(int32_t removalBits);
/// The exiftool deletions ("-MakerNotes:" and a tag, "=") of the kinds the removal bits name, then the
/// fields set to their value that holds nothing ("-MakerNotes:TimeZoneCity=n/a").
std::vector<std::string> MakerNoteDeletions(int32_t removalBits);
/// The exiftool deletions of the XMP structure fields ("-" and a tag, "=") of the kinds the bits name.
std::vector<std::string> StructFieldDeletions(int32_t removalBits);
/// The exiftool names that read the maker-note fields of the kinds the bits name ("-MakerNotes:" and a tag).
std::vector<std::string> MakerNoteReadArguments(int32_t removalBits);
/// The fields ("Group:Tag") of exiftool's "-args -G1" answer to MakerNoteReadArguments that still hold
/// something: neither empty nor the value that holds nothing; those holding that value go to `setToNone`
/// ("Group:Tag value") when given.
std::vector<std::string> MakerNoteFieldsLeft(const std::string& answer, int32_t removalBits,
                                             std::vector<std::string>* setToNone = nullptr);

/// Whether an IFD0 or EXIF tag goes into the saved copy for the removal bits.
bool IsExifTagWritable(uint16_t tag, int32_t removalBits);
/// Whether an IPTC dataset (by name, "City", "By-line", ...) goes into the saved copy.
bool IsIptcItemWritable(const std::string& name, int32_t removalBits);
/// The filtered copy: IFD0 and EXIF items that pass the tag filter (an empty map is dropped), GPS whole
/// unless bit 8, IPTC datasets that pass the IPTC filter (record 1 kept with them), XMP whole.
void WriteMetadataItems(int32_t removalBits, const METADATA& source, METADATA& target);
/// Hands the metadata to a JPEG encoder: IFD0, EXIF and GPS as one EXIF block (with the JPEG thumbnail as its
/// second directory when given; a block too large for its segment goes without the thumbnail), and the IPTC
/// records.
void WriteJpegMetadata(Codec::EncodeOptions& frame, const METADATA& metadata,
                       const std::vector<uint8_t>& thumbnailJpeg);
/// Hands the metadata to a TIFF encoder: the IFD0 items (the encoder keeps the text ones), the EXIF and GPS
/// directories and the IPTC records.
void WriteTiffMetadata(Codec::EncodeOptions& frame, const METADATA& metadata);

} // namespace ImageFile
