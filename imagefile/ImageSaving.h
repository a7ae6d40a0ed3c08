#pragma once
// Saving images: the encoder options, the metadata written with them, the
// embedded thumbnail, and the replacement of the target only by a complete file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/colour/XColorSpace.h"
#include "image/colour/XColorSpaceConverter.h"
#include "image/model/CImageDataInfo.h"
#include "image/model/XImage.h"
#include "imagefile/ImageFileData.h"
#include "imagefile/MetadataFilter.h"

namespace abruptend {
class PendingFile;
}

namespace ImageFile {

/// Options of a save.
struct SAVE_OPTIONS {
    XGUID containerFormat = GUID_ContainerFormatJpeg;
    bool use16Bit = false;       ///< 16 bits per sample; must agree with the image
    int32_t quality = 98;        ///< JPEG 1..100 (0 counts as 1, above 100 or negative as 100)
    int32_t tiffCompression = 2; ///< 0 none, 1 LZW, 2 ZIP; other values none
    double resolution = 96.0;    ///< in resolutionUnit
    int32_t resolutionUnit = 7;  ///< 3 centimetre, 7 inch
    int32_t removeFlags = 0;     ///< 2 camera data and date, 4 creator and rights, 8 location
    bool removeAllMetadata = false;
    bool addPadding = true;
    bool embedThumbnail = true; ///< JPEG and TIFF only
    XColorSpace colorSpace;     ///< profile to embed; empty means sRGB
};

/// The samples of a save's image left to the save: `source` converted by `converter` (convertImageRows)
/// gives them. A JPEG save converts each strip just before it encodes it; other saves convert the whole
/// image first.
struct OUTPUT_CONVERSION {
    XImageInfo source;
    XColorSpaceConverter converter;
};

/// Asked by a save at the last moment before its complete file replaces the target: the file is flushed,
/// and an abrupt end of the program from then on would finish the rename. False leaves the target as it
/// was (the file is removed) and the save ends with kStopped; an empty one always gives leave.
using MayReplace = std::function<bool()>;

/// Saves a 3-channel image (8 bits, or 16 with use16Bit; a PNG, TIFF or BMP also takes a fourth channel,
/// its alpha)
/// as the container asks. The file is encoded
/// into a new temporary file beside the target and renamed over it only when complete, so any
/// failure leaves an existing target as it was. Codes: 0, 1 (empty target or image that cannot be
/// saved), 2 (target or its folder not writable, replace failed), 4 (container without an encoder),
/// 6 (encoding failed), 8 (metadata too large to write), 10 (`mayReplace` said no). Throws "no temp
/// folder" (const char*) when the module has no usable temp folder.
int32_t SaveImageFile(const XImageInfo& image, const METADATA& metadata, const SAVE_OPTIONS& options,
                      const XString& target, const XString& source, const MayReplace& mayReplace = {});
/// SaveImageFile of an image whose samples the save makes by the conversion (a source of the image's size;
/// 1 when it is none, 6 when the conversion fails).
int32_t SaveImageFile(const XImageInfo& image, const OUTPUT_CONVERSION& conversion, const METADATA& metadata,
                      const SAVE_OPTIONS& options, const XString& target, const XString& source,
                      const MayReplace& mayReplace = {});
/// The length in bytes of the longest path a save to `target` makes beside it: its temporary file under
/// the longest name it can have, with the suffix of the file exiftool writes in that one's place. A
/// target whose longest such path is beyond the system's limit on a path cannot be saved.
size_t LongestSavePathBeside(const std::string& target);
/// A new file made beside a target to take its place once complete ("<prefix>_<n>.tmp" in the target's
/// folder). It is held while the object lives (no other run takes it for a killed run's leftover), removed
/// with the object unless it took the target's place, and known to an abrupt end of the program
/// (abruptend::settle), which removes it, or finishes its rename over the target once that has begun.
class ReplacementFile {
public:
    ReplacementFile(const char16_t* prefix, const XString& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    /// The file; empty when it could not be made (errno tells why) and once it took the target's place.
    const XString& path() const { return _path; }
    /// Holds the file that is now at the path: a program (exiftool) wrote a new one in its place.
    void holdAgain();
    /// Puts the complete file in the target's place in one step: the file is flushed to disk, takes the
    /// permission bits replacementFileMode gives (the replaced file's read and write bits, or 0666 less the
    /// umask), and is renamed over the target. 0, or 2 (the file cannot be opened or renamed), 6 (flushing
    /// failed) or 10 (`mayReplace`, asked once the file is flushed and its rename has begun, said no); the
    /// target is untouched on failure.
    int32_t replaceTarget(const MayReplace& mayReplace = {});

private:
    XString _path;
    XString _target;
    int _hold = -1;
    std::unique_ptr<abruptend::PendingFile> _pending;
};

/// SaveImageFile of an image record's image.
int32_t SaveImageFile(const CImageDataInfo& image, const METADATA& metadata, const SAVE_OPTIONS& options,
                      const XString& target, const XString& source);
/// A bare TIFF of the image's own samples (8/16 bits, 3/4 channels, written as R,G,B(,A) as stored);
/// 0 or a code.
int32_t SaveImageAsTiff(const XImageInfo& image, const XString& path);
/// Writes binary PPM from a 3-channel 8-bit image (channelOrder 1: the image holds B,G,R); 0 or a code.
int32_t writePPM(const XString& path, const XImageInfo& image, int32_t channelOrder);

/// The value times the number of A-units in one B-unit (a density per A as a density per B), unit codes
/// 0 nm, 1 um, 2 mm, 3 cm, 4 m, 5 km, 6 light-year, 7 inch, 8 foot, 9 yard, 10 mile; B = 11 (pixel)
/// gives 1, an A or B outside 0 to 10 counts as metres.
double convertLengthUnit(double value, int32_t unitA, int32_t unitB);
/// The exiftool arguments that carry the XMP packet, the maker notes, the JPEG comment (into a JPEG) and the
/// image resources' copyright flag and URL (unless bit 4) from `source` into the saved `temp` file, with the
/// XMP exclusions of the removal flags; the XMP colour-space fields the source has are set to the saved
/// colour space, its orientation and pixel-size fields to the saved file's (upright, `saved` pixels), and no
/// XMP thumbnail or other picture of the source goes over. Empty when no transfer is due (not JPEG or TIFF,
/// no source, remove-all, or none of XMP, a kept maker note, a comment or those resources). Paths beginning
/// "-" get "./". `wholeLists`: the copy again with minor errors ignored ("-m", so that exiftool reads every
/// item of the source's XMP lists), without the maker notes (whose offsets that would let through
/// unchecked).
std::vector<std::string> buildTagCopyArguments(const METADATA& metadata, const SAVE_OPTIONS& options,
                                               const XString& source, const XString& temp,
                                               const __XSizeI& saved, bool wholeLists = false);
/// The XMP rationals of a packet that exiftool's copy would change, each as exiftool's group and name
/// ("XMP-aux:ApproximateFocusDistance") and its text ("4294967295/1"): those with a term beyond 2^31 - 1,
/// which the copy writes as 2147483647. Simple properties of the EXIF, EXIF aux, EXIF EX and TIFF
/// namespaces only; a property whose name is not letters, digits, "-" and "_" is never listed. None for a
/// packet that does not parse.
std::vector<std::pair<std::string, std::string>> WideXmpRationals(const std::string& packet);

} // namespace ImageFile
