/*
 * Turns a record of save options into what a save dialog shows and what the settings XML stores,
 * and back again. A container format is handled as an index from 0 to 3, which ties together its
 * GUID, file extension and XML name. Sizes pass through inches: lengths and resolutions in other
 * units are converted first, then multiplied into pixel counts. A colour space is looked up by
 * name in lists that are built on demand and shared by the whole process. Apart from those lists
 * the functions keep no changing state, and width and height have no XML key.
 */
#include "appbase/saveoptions/SaveOptionsEx.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tinyxml.h>

#include "foundation/data/XXml.h"
#include "foundation/text/XStringConversion.h"
#include "presetframework/AdjustmentPresets.h"

using ImageFile::XGUID;

namespace {

// The position in this array is the format index. The extension table, the name table in
// readSaveOptionKeys and the choice of formatText in writeSaveOptionKeys must keep the same order.
const XGUID kFormatContainers[4] = {ImageFile::GUID_ContainerFormatJpeg, ImageFile::GUID_ContainerFormatTiff,
                                    ImageFile::GUID_ContainerFormatPng, ImageFile::GUID_ContainerFormatBmp};

/// The element's text; null when the element is missing or holds no text (an empty text counts as none,
/// as it does once the document has been through a file).
const char* textOf(const TiXmlElement* settings, const char* key) {
    const TiXmlElement* e = settings ? settings->FirstChildElement(key) : nullptr;
    const char* text = e ? e->GetText() : nullptr;
    return text && *text ? text : nullptr;
}

} // namespace

int saveFormatIndex(const XGUID& container) {
    for (int i = 0; i < 4; ++i)
        if (container == kFormatContainers[i])
            return i;
    return -1;
}

XGUID saveFormatContainer(int index) {
    return index >= 0 && index < 4 ? kFormatContainers[index] : ImageFile::GUID_ContainerFormatJpeg;
}

const char16_t* saveFormatExtension(int index) {
    static const char16_t* const kExtensions[4] = {u"jpg", u"tif", u"png", u"bmp"};
    return index >= 0 && index < 4 ? kExtensions[index] : kExtensions[0];
}

int32_t clampSaveQuality(int32_t quality) {
    // Zero needs its own test because the range test below would let it through unchanged.
    if (quality == 0)
        return 1;
    return quality < 0 || quality > 100 ? 100 : quality;
}

int32_t clampSaveCompression(int32_t compression) {
    return compression < 0 ? 0 : compression > 2 ? 2 : compression;
}

void normalizeSaveOptions(SAVE_OPTIONS_EX& options) {
    if (saveFormatIndex(options.containerFormat) < 0)
        options.containerFormat = ImageFile::GUID_ContainerFormatJpeg;
    options.quality = clampSaveQuality(options.quality);
    options.tiffCompression = clampSaveCompression(options.tiffCompression);
    options.width = std::max(options.width, 1);
    options.height = std::max(options.height, 1);
}

double metresPerLengthUnit(int32_t unit) {
    // Indexed by the length-unit code, so 3 gives 0.01 for centimetres and 7 gives 0.0254 for
    // inches. The pixel code 11 lies outside the table and gets 1.0, so it has no physical meaning
    // here.
    static const double kMetres[11] = {1e-9,     1e-6,   0.001,  0.01,   1.0,     1000.0,
                                       9.461e15, 0.0254, 0.3048, 0.9144, 1609.344};
    return unit >= 0 && unit <= 10 ? kMetres[unit] : 1.0;
}

double lengthToInches(double value, int32_t unit) {
    // Inches skip the conversion, so the value comes back without rounding error. For centimetres,
    // 2.54 * 0.01 / 0.0254 gives 1 inch.
    return unit == kSizeUnitInch ? value : value * metresPerLengthUnit(unit) / 0.0254;
}

double pixelsPerInch(double resolution, int32_t unit) {
    // The factor is the inverse of the one in lengthToInches, because a resolution counts pixels
    // per length: 100 per centimetre becomes 100 * (0.0254 / 0.01) = 254 per inch.
    return unit == kSizeUnitInch ? resolution : resolution * (0.0254 / metresPerLengthUnit(unit));
}

int32_t pixelCountOfInches(double inches, double ppi) {
    const double n = std::round(inches * ppi);
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // up as 1 along with zero and negative results.
    if (!(n >= 2))
        return 1;
    // The limit is tested before the cast, since converting a double beyond the int32_t range is
    // undefined behaviour.
    return n > 2147483647.0 ? 2147483647 : int32_t(n);
}

double inchesOfPixels(int32_t pixels, double resolution, int32_t unit) {
    // Dividing first gives the length in the resolution's own unit: 300 pixels at 100 per
    // centimetre are 3 cm, or about 1.18 inches. The resolution must not be zero.
    return lengthToInches(double(pixels) / resolution, unit);
}

std::u16string formatSaveDecimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    // Zeros are stripped only when there is a point to stop at, so "100.000" becomes "100" and not
    // "1".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return utf8ToUTF16(s);
}

char16_t firstForbiddenNameCharacter(const std::u16string& text) {
    const size_t at = text.find_first_of(kPresetNameForbidden);
    return at == std::u16string::npos ? char16_t(0) : text[at];
}

std::u16string proposedSaveFileName(const std::u16string& prefix, const std::u16string& baseName,
                                    const std::u16string& suffix) {
    // An affix that brings its own separator ("_retouched", "web-") takes no "-" besides.
    const auto separator = [](char16_t c) { return c == u'-' || c == u'_' || c == u'.' || c == u' '; };
    std::u16string name;
    if (!prefix.empty())
        name = separator(prefix.back()) ? prefix : prefix + u"-";
    name += baseName;
    if (!suffix.empty())
        name += separator(suffix.front()) ? suffix : u"-" + suffix;
    return name;
}

COLOR_SPACE_LISTS& sharedColorSpaceLists() {
    static COLOR_SPACE_LISTS lists;
    // If no installed space is found, that list stays empty and each call enumerates again. A
    // rebuild changes the vectors in place, so don't hold references to their elements across
    // calls.
    if (lists.builtIn.empty() || lists.installed.empty()) {
        getBuiltInColorSpaces(lists.builtIn);
        enumerateSystemColorSpaces(lists.installed);
    }
    return lists;
}

XColorSpace findListedColorSpace(const COLOR_SPACE_LISTS& lists, const std::string& name) {
    if (name.empty())
        return XColorSpace();
    XColorSpace found = findColorSpaceByName(lists.builtIn, name.c_str());
    return found.isEmpty() ? findColorSpaceByName(lists.installed, name.c_str()) : found;
}

XColorSpace resolveSaveColorSpace(const SAVE_OPTIONS_EX& options, const std::string& name,
                                  const COLOR_SPACE_LISTS& lists) {
    if (!options.colorSpace.isEmpty())
        return options.colorSpace;
    XColorSpace found = findListedColorSpace(lists, name);
    if (!found.isEmpty())
        return found;
    return XColorSpace::builtIn(options.use16Bit ? 3 : 0);
}

void writeSaveOptionKeys(const SAVE_OPTIONS_EX& options, const std::string& colorSpaceName,
                         TiXmlElement* settings) {
    if (!settings)
        return;
    const int format = saveFormatIndex(options.containerFormat);
    const char* formatText = format == 1 ? "tiff" : format == 2 ? "png" : format == 3 ? "bmp" : "jpeg";
    const char* compression = options.tiffCompression == 0   ? "none"
                              : options.tiffCompression == 1 ? "lzw"
                                                             : "zip";
    auto add = [&](const std::string& text, const char* key) {
        // LinkEndChild hands the new element to the parent, which deletes it later. It appends
        // without replacing, so writing twice to one root leaves duplicates, of which the reader
        // sees the first.
        settings->LinkEndChild(newXmlTextElementFromStdString(text, key));
    };
    add(formatText, "save_format");
    add(std::to_string(options.quality), "save_quality");
    add(compression, "save_compression");
    if (!colorSpaceName.empty())
        add(colorSpaceName, "save_color_space");
    add(options.use16Bit ? "16" : "8", "save_bit_depth");
    add(utf16ToUTF8(options.prefix), "save_filename_prefix");
    add(utf16ToUTF8(options.suffix), "save_filename_suffix");
    add(std::to_string(options.removeFlags), "save_remove_metadata");
    add(options.removeAllMetadata ? "1" : "0", "save_remove_all_metadata");
}

// Quality, bit depth and colour-space name are overwritten on every call, while the other fields
// keep the caller's values when their element is missing. Fill the record with defaults before
// calling.
void readSaveOptionKeys(SAVE_OPTIONS_EX& options, std::string& colorSpaceName, const TiXmlElement* settings) {
    if (const char* format = textOf(settings, "save_format")) {
        static const char* const kNames[4] = {"jpeg", "tiff", "png", "bmp"};
        // An unknown format name matches nothing and leaves the container as it was.
        for (int i = 0; i < 4; ++i)
            if (strcasecmp(format, kNames[i]) == 0)
                options.containerFormat = kFormatContainers[i];
    }
    const TiXmlElement* quality = settings ? settings->FirstChildElement("save_quality") : nullptr;
    options.quality = int32_t(getXmlElementInteger(quality, 100, 1, 100));
    // Unlike the format, an unknown compression name is not ignored: any text other than "none" or
    // "lzw" selects 2.
    if (const char* compression = textOf(settings, "save_compression"))
        options.tiffCompression = strcasecmp(compression, "none") == 0  ? 0
                                  : strcasecmp(compression, "lzw") == 0 ? 1
                                                                        : 2;
    colorSpaceName.clear();
    if (const char* name = textOf(settings, "save_color_space"))
        colorSpaceName = name;
    const TiXmlElement* depth = settings ? settings->FirstChildElement("save_bit_depth") : nullptr;
    // Only exactly 16 selects 16 bits; a value in between, such as 12, counts as 8.
    options.use16Bit = getXmlElementInteger(depth, 8, 8, 16) == 16;
    if (const char* prefix = textOf(settings, "save_filename_prefix"))
        options.prefix = utf8ToUTF16(prefix);
    if (const char* suffix = textOf(settings, "save_filename_suffix"))
        options.suffix = utf8ToUTF16(suffix);
    if (const TiXmlElement* remove = settings ? settings->FirstChildElement("save_remove_metadata") : nullptr)
        options.removeFlags = int32_t(getXmlElementInteger(remove, 0, 0, 255));
    if (const TiXmlElement* all =
            settings ? settings->FirstChildElement("save_remove_all_metadata") : nullptr)
        options.removeAllMetadata = getXmlElementBool(all, options.removeAllMetadata);
}
