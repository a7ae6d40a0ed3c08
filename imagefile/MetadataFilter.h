#pragma once
// What of a source photo's tags and IPTC datasets goes into a saved copy for the
// removal bits (2 camera, 4 creator and copyright, 8 location), and how that copy
// reaches the JPEG and TIFF encoders. The save and the metadata layer share these rules.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imagefile/ImageFileData.h"

namespace ImageFile {

/// What a tag's name says of its kind, in every group. A name's words are its parts between capitals, digits
/// and punctuation, in lower case: "RecDeviceSerialNumber" has rec, device, serial and number, "XPAuthor" xp
/// and author, "By-lineTitle" by, line and title, "Province/State" province and state.
struct NameRule {
    std::vector<std::string> words{};     ///< a word, or words in a row ("end user")
    std::vector<std::string> names{};     ///< whole names, without regard to case ("OwnerName")
    std::vector<std::string> fragments{}; ///< anywhere in the name, lower case ("gps": "GPSDOP" is one word)
};

/// One kind of fact a removal choice takes out of the saved copy. Its lists name the places the copy can
/// keep it: IFD0 and EXIF tags for the encoder's tag filter (inclusive number ranges; the GPS directory
/// goes whole), IPTC datasets (by name), the XMP tags the exiftool tag copy leaves out (group and name as
/// exiftool writes them, wildcards allowed), and the maker-note fields and XMP structure fields that hold
/// it (the copy brings the maker notes and a structure whole). Past the lists the kind is a rule over
/// exiftool's tag names in every group (`catches`), less the names it would take that are of another kind
/// or none (`spares`: a model release is about the person shown, a creator's city is the creator's
/// address), and less the tags of one group that are of another thing there (`sparedTags`: the make and
/// model of the product a picture shows). Once the save has written and copied its tags, every tag of the
/// file that the lists or the rule take is deleted, whatever brought it there (TagKinds, FindKindsLeft).
///
/// exiftool cannot delete maker-note fields of a fixed place: those with a value that holds nothing are
/// set to it; a field of the kind that still holds something after that takes the maker notes with it.
struct RemovalKind {
    int32_t bit = 0; ///< 2 camera information, 4 creator and copyright, 8 location
    std::vector<std::pair<uint16_t, uint16_t>> tags{};
    std::vector<std::string> iptcNames{};
    std::vector<std::string> exiftoolTags{};
    std::vector<std::string> makerNoteTags{};
    std::vector<std::pair<std::string, std::string>> makerNoteNoneValues{}; ///< tag name, value (as shown)
    std::vector<std::string> structFieldTags{}; ///< group and flattened name, wildcards allowed
    NameRule catches{};
    NameRule spares{};
    std::vector<std::string> sparedTags{}; ///< group and name, wildcards allowed
};
/// The three kinds, in bit order.
const std::vector<RemovalKind>& RemovalKinds();
/// The exiftool exclusions ("--" and a tag) of the kinds the removal bits name, kind by kind in bit order.
std::vector<std::string> TagCopyExclusions(int32_t removalBits);
/// The words of a tag name (see NameRule).
std::vector<std::string> TagNameWords(std::string_view name);
/// The kinds (removal bits) a tag of exiftool's is of, by its group of family 0 ("XMP", "EXIF", "IPTC",
/// "MakerNotes"), its group of family 1 ("XMP-iptcExt", "IFD0", "Canon") and its name: the kinds whose
/// rule takes the name in any group, and those whose lists name it, but for the kinds that spare the group
/// and name (`sparedTags`). None for the groups that describe the
/// saved file itself (its colour profile, the file and exiftool's own).
int32_t TagKinds(std::string_view family0, std::string_view group, std::string_view name);

/// One tag of exiftool's JSON listing of a file ("-j -a -G0:1"): its groups, name and value as text (a
/// list's items joined by ", ").
struct ListedTag {
    std::string family0, group, name, value;
};
/// The tags of such a listing (the answer's one object); none when the answer is no such object.
std::vector<ListedTag> ParseTagListing(const std::string& answer);
/// The tags of the removed kinds a listed file holds, and what clears them.
struct KindsLeft {
    /// exiftool arguments that delete them ("-XMP-iptcExt:RecDeviceSerialNumber=", "-MakerNotes:OwnerName=")
    /// or set a maker-note field of a fixed place to its value that holds nothing
    /// ("-MakerNotes:TimeZoneCity=n/a").
    std::vector<std::string> clearing;
    /// Those that hold something ("Group:Tag"): maker-note fields, and the rest.
    std::vector<std::string> makerNoteFields, otherFields;
    /// Maker-note fields that hold their value that holds nothing ("Group:Tag value").
    std::vector<std::string> setToNone;
    /// Tags whose group or name is not made of letters, digits, "-" and "_": never put into an argument.
    std::vector<std::string> unnamable;
};
KindsLeft FindKindsLeft(const std::vector<ListedTag>& tags, int32_t removalBits);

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
