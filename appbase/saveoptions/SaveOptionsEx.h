#pragma once
// The application's save options: the file layer's options followed by the proposed name's affixes and
// the output size, with the rules and arithmetic the save options dialog applies to them, the shared
// lists of colour spaces, and the record's keys in "settings.xml".

#include <cstdint>
#include <string>
#include <vector>

#include "image/colour/XColorSpace.h"
#include "imagefile/ImageSaving.h"

class TiXmlElement;

/// The save options of the application: `ImageFile::SAVE_OPTIONS` (with the application's default
/// quality 98), the file-name prefix and suffix and the output width and height.
struct SAVE_OPTIONS_EX : ImageFile::SAVE_OPTIONS {
    std::u16string prefix;
    std::u16string suffix;
    int32_t width = 1;
    int32_t height = 1;
};

/// Size units of the dialog (length-unit codes of the file layer, 11 meaning pixels).
enum SAVE_SIZE_UNIT : int32_t { kSizeUnitCentimetre = 3, kSizeUnitInch = 7, kSizeUnitPixel = 11 };

/// The three single metadata groups the save dialogs offer to drop: their removal bits and the dictionary
/// keys of their names (camera, creator and copyright, location).
inline constexpr int kSaveRemoveBits[3] = {2, 4, 8};
inline constexpr const char16_t* kSaveRemoveNameKeys[3] = {u"IDS_SAVEOPTIONSDLG_INFO_CAMERA",
                                                           u"IDS_SAVEOPTIONSDLG_INFO_COPYRIGHT",
                                                           u"IDS_SAVEOPTIONSDLG_INFO_LOCATION"};

/// Index of the record's container in the format box: JPEG 0, TIFF 1, PNG 2, BMP 3; -1 for another.
int saveFormatIndex(const ImageFile::XGUID& container);
/// The container of a format-box index 0..3 (JPEG for another index).
ImageFile::XGUID saveFormatContainer(int index);
/// The extension of the format-box index, without the dot: "jpg", "tif", "png", "bmp".
const char16_t* saveFormatExtension(int index);

/// The JPEG quality brought into 1..100: 0 counts as 1, a negative value or one above 100 as 100.
int32_t clampSaveQuality(int32_t quality);
/// The TIFF compression brought into 0..2.
int32_t clampSaveCompression(int32_t compression);
/// What the dialog keeps of a record handed in: a container other than the four becomes JPEG, quality
/// and compression are brought into range, width and height at least 1.
void normalizeSaveOptions(SAVE_OPTIONS_EX& options);

/// Metres per unit of a length-unit code; any code outside 0..10 counts as metre.
double metresPerLengthUnit(int32_t unit);
/// A length in unit `unit` as inches (unchanged for inches).
double lengthToInches(double value, int32_t unit);
/// Pixels per inch of a resolution given per `unit`.
double pixelsPerInch(double resolution, int32_t unit);
/// The pixel count of a physical length: round(inches x ppi), halves away from zero, 1 below 2.
int32_t pixelCountOfInches(double inches, double ppi);
/// The physical length of a pixel count at the resolution, in inches.
double inchesOfPixels(int32_t pixels, double resolution, int32_t unit);
/// A length or resolution as the dialog shows it: three decimals, trailing zeros (and a trailing point)
/// dropped: 2.540 -> "2.54", 96.000 -> "96".
std::u16string formatSaveDecimal(double value);

/// The first of the nine forbidden file-name characters in the text; 0 when it holds none.
char16_t firstForbiddenNameCharacter(const std::u16string& text);
/// The name the save road proposes: prefix "-" base "-" suffix, an empty affix leaving out its "-" and
/// an affix that ends (prefix) or starts (suffix) with "-", "_", "." or a blank bringing its own.
std::u16string proposedSaveFileName(const std::u16string& prefix, const std::u16string& baseName,
                                    const std::u16string& suffix);

/// The two process-wide lists of colour spaces the save options and batch output-format dialogs offer:
/// the built-in spaces in their order and the installed ones (without those equal to a built-in).
/// Whenever either list is empty both are built anew; afterwards they are kept until the process ends.
/// UI thread only.
struct COLOR_SPACE_LISTS {
    std::vector<XColorSpace> builtIn;
    std::vector<XColorSpace> installed;
};
COLOR_SPACE_LISTS& sharedColorSpaceLists();
/// The first colour space whose description equals the name ignoring case, from the built-in list,
/// then the installed list; empty when none (or for an empty name).
XColorSpace findListedColorSpace(const COLOR_SPACE_LISTS& lists, const std::string& name);
/// The record's colour space as the dialog resolves it when it opens: kept when set; else the space the
/// name finds; else ROMM RGB (built-in 3) for 16 bits and sRGB (built-in 0) for 8 bits.
XColorSpace resolveSaveColorSpace(const SAVE_OPTIONS_EX& options, const std::string& name,
                                  const COLOR_SPACE_LISTS& lists);

/// Appends the save-options keys ("save_format" .. "save_remove_all_metadata") to the settings root.
/// The colour-space name is written only when not empty.
void writeSaveOptionKeys(const SAVE_OPTIONS_EX& options, const std::string& colorSpaceName,
                         TiXmlElement* settings);
/// Reads them back by the keys' rules: a missing "save_quality" gives 100, a missing "save_bit_depth" 8
/// bits; the colour-space name is cleared, then set from its element's text.
void readSaveOptionKeys(SAVE_OPTIONS_EX& options, std::string& colorSpaceName, const TiXmlElement* settings);
