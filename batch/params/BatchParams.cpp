/*
 * Moves the batch dialog's choices between objects and to and from XML. SaveBatchSettings and
 * LoadBatchSettings handle the settings file: they treat the window placement themselves and pass
 * the parameters to the virtual WriteXml and ReadXml, so a subclass adds its own keys. Both
 * functions take a presetForm flag: the full form keeps switched-off values beside an enable
 * attribute, while the preset form expresses "on" by an element being there. The writer leaves out
 * some defaults, so the reader gives missing elements a meaning, and the two must change together.
 * CopyTo and AssignFrom transfer settings in memory, AssignFrom keeping some of the receiver's
 * values.
 */
#include "batch/params/BatchParams.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <tinyxml.h>

#include "batch/records/BatchRecords.h"
#include "foundation/data/XXml.h"
#include "foundation/text/XStringConversion.h"

namespace PECTRL {

namespace {

// Gives null for a null parent, a missing child or a child without text, so callers need one test.
// The text belongs to the XML tree and must not be used after the tree is gone.
const char* textOf(const TiXmlElement* parent, const char* key) {
    const TiXmlElement* e = parent ? parent->FirstChildElement(key) : nullptr;
    return e ? e->GetText() : nullptr;
}

// Accepts null and treats it as no match, which lets the readers chain comparisons on textOf
// results without checking first. The comparison is case-sensitive.
bool is(const char* text, const char* value) {
    return text && std::strcmp(text, value) == 0;
}

// The parent takes ownership of the new element. Note the argument order of the factory call: text
// first, then key.
void addText(TiXmlElement* parent, const char* key, const std::string& text) {
    parent->LinkEndChild(newXmlTextElementFromStdString(text, key));
}

void addBool(TiXmlElement* parent, const char* key, bool value) {
    addText(parent, key, value ? "1" : "0");
}

// The parent must not be null here, unlike in textOf. The current value is handed over as the
// fallback.
bool readBool(const TiXmlElement* parent, const char* key, bool current) {
    return getXmlElementBool(parent->FirstChildElement(key), current);
}

/// "true", "yes", "1" on; "false", "no", "0" off; anything else (or no attribute) leaves the value.
bool readBoolAttribute(const TiXmlElement* element, const char* name, bool current) {
    const char* text = element ? element->Attribute(name) : nullptr;
    if (is(text, "true") || is(text, "yes") || is(text, "1"))
        return true;
    if (is(text, "false") || is(text, "no") || is(text, "0"))
        return false;
    return current;
}

// The index in each table is the stored code, so the order must follow the codes documented on the
// fields. rotationFrom, flipFrom and the overwrite and sort chains in ReadXml repeat the same
// pairs by hand; a new name has to be added in both places.
const char* const kRotateNames[4] = {"none", "ccw", "cw", "180"};
const char* const kFlipNames[3] = {"none", "hori", "vert"};
const char* const kOverwriteNames[4] = {"ask", "rename", "overwrite", "skip"};
const char* const kInputTypeNames[8] = {"all", "jpg", "tif", "heif", "png", "webp", "bmp", "raw"};
const char* const kSortNames[5] = {"none", "name", "date_time", "size", "type"};

// Inverse of kRotateNames: "ccw" gives 1, "cw" 2 and "180" 3. Missing or unknown text counts as no
// rotation.
int32_t rotationFrom(const char* text) {
    return is(text, "cw") ? 2 : is(text, "ccw") ? 1 : is(text, "180") ? 3 : 0;
}

int32_t flipFrom(const char* text) {
    return is(text, "hori") ? 1 : is(text, "vert") ? 2 : 0;
}

// The array size is deduced, so the bound follows the table. A code outside it yields the first
// name: rotation 4 is written as "none". The sign is tested before the cast because a negative
// number would turn into a huge size_t.
template <size_t N> const char* nameOf(const char* const (&names)[N], int32_t value) {
    return value >= 0 && size_t(value) < N ? names[value] : names[0];
}

// Builds the element detached and links it at the end, when the output element takes ownership.
void writeFormat(TiXmlElement* output, const BATCH_OUTPUT_FORMAT& f) {
    auto* format = new TiXmlElement("format");
    // File types other than JPEG, TIFF and PNG end up as "bmp", which is also what readFormat
    // makes of an unknown name.
    const char* type = f.fileType == BATCH_FORMAT_JPEG   ? "jpg"
                       : f.fileType == BATCH_FORMAT_TIFF ? "tif"
                       : f.fileType == BATCH_FORMAT_PNG  ? "png"
                                                         : "bmp";
    addText(format, "file_type", type);
    addText(format, "quality", std::to_string(f.quality));
    // Codes other than 0 and 1 are written as "zip", matching the fallback to 2 in readFormat.
    addText(format, "compression", f.compression == 0 ? "none" : f.compression == 1 ? "lzw" : "zip");
    addText(format, "bit_depth", f.use16Bit ? "16" : "8");
    // The handle's description when one is set; a name read from a file whose handle was never resolved
    // is written back as it was, so that saving the settings never loses the choice.
    if (!f.colorSpace.isEmpty())
        addText(format, "color_space", f.colorSpace.descriptionText());
    else if (!f.colorSpaceName.empty())
        addText(format, "color_space", utf16ToUTF8(f.colorSpaceName));
    addText(format, "remove_metadata", std::to_string(f.removeMetadata));
    addBool(format, "remove_all_metadata", f.removeAllMetadata);
    output->LinkEndChild(format);
}

// Mixes two policies: file type, quality, compression and the metadata flags use the present value
// as fallback when their element is missing, whereas bit depth and colour space name do not depend
// on it.
void readFormat(const TiXmlElement* format, BATCH_OUTPUT_FORMAT& f) {
    // A missing type keeps the current one; a type that is present but unknown becomes BMP.
    if (const char* type = textOf(format, "file_type"))
        f.fileType = is(type, "jpg")   ? BATCH_FORMAT_JPEG
                     : is(type, "png") ? BATCH_FORMAT_PNG
                     : is(type, "tif") ? BATCH_FORMAT_TIFF
                                       : BATCH_FORMAT_BMP;
    f.quality = int32_t(getXmlElementInteger(format->FirstChildElement("quality"), f.quality, 1, 100));
    // Compared without regard to case, so "LZW" and "lzw" both give 1. Other text that is present
    // selects 2, ZIP.
    if (const char* compression = textOf(format, "compression"))
        f.compression = strcasecmp(compression, "none") == 0  ? 0
                        : strcasecmp(compression, "lzw") == 0 ? 1
                                                              : 2;
    // The fallback is 8, not the current setting, so a file without this element switches 16-bit
    // output off. Only exactly 16 switches it on; 12 would still mean 8-bit.
    f.use16Bit = getXmlElementInteger(format->FirstChildElement("bit_depth"), 8, 8, 16) == 16;
    // Cleared first so that a file without a colour space does not inherit the previous name. Only
    // the name is restored here, not the colorSpace handle.
    f.colorSpaceName.clear();
    if (const char* name = textOf(format, "color_space"))
        f.colorSpaceName = utf8ToUTF16(name);
    f.removeMetadata =
        int32_t(getXmlElementInteger(format->FirstChildElement("remove_metadata"), f.removeMetadata, 0, 255));
    f.removeAllMetadata = readBool(format, "remove_all_metadata", f.removeAllMetadata);
}

} // namespace

int batchFormatFilterBit(int32_t code) {
    // TIFF, code 2, gives 1 << 1 = 2 and camera RAW, code 7, gives 64. The value 255 contains the
    // bits of all seven formats, so code 0 matches each of them.
    return code >= 1 && code <= 7 ? 1 << (code - 1) : 255;
}

CBatchParams::CBatchParams() = default;
CBatchParams::~CBatchParams() = default;

// The output structure is assigned whole, so a field added to it is carried along here without
// further work. A new member of the class itself has to be listed by hand.
void CBatchParams::CopyTo(CBatchParams& other) const {
    other.mode = mode;
    other.output = output;
    other.rotateFlipOn = rotateFlipOn;
    other.rotation = rotation;
    other.flip = flip;
    other.resizeOn = resizeOn;
    other.resize = resize;
    other.metadataOn = metadataOn;
    other.metadataMods = metadataMods;
    other.overwriteOption = overwriteOption;
    other.showFolderAfterBatch = showFolderAfterBatch;
    other.removeProcessed = removeProcessed;
}

// Output fields are listed one by one so that the receiver's nameHistory survives. A field added
// to BATCH_OUTPUT_SETTINGS must therefore be added here too, or a preset will not set it.
void CBatchParams::AssignFrom(const CBatchParams& other) {
    mode = other.mode;
    output.toSourceFolder = other.output.toSourceFolder;
    output.folder = other.output.folder;
    output.dateSubfolder = other.output.dateSubfolder;
    output.dateYearFirst = other.output.dateYearFirst;
    output.dateSeparator = other.output.dateSeparator;
    output.namePattern = other.output.namePattern;
    output.numberingStart = other.output.numberingStart;
    // Tests the mode just taken over, so the assignment of mode has to come first. In rename mode
    // the receiver's format stays and is there again when the mode changes back.
    if (mode != BATCH_MODE_RENAME)
        output.format = other.output.format;
    // When the group is off in the source, only the switch is cleared. The receiver keeps its
    // rotation and flip, so turning the group on again brings back the earlier choice. Resize and
    // metadata below follow the same rule.
    if (other.rotateFlipOn) {
        rotateFlipOn = true;
        rotation = other.rotation;
        flip = other.flip;
    } else {
        rotateFlipOn = false;
    }
    if (other.resizeOn) {
        resizeOn = true;
        resize = other.resize;
    } else {
        resizeOn = false;
    }
    if (other.metadataOn) {
        metadataOn = true;
        metadataMods = other.metadataMods;
    } else {
        metadataOn = false;
    }
    overwriteOption = other.overwriteOption;
    showFolderAfterBatch = other.showFolderAfterBatch;
    removeProcessed = other.removeProcessed;
}

void CBatchParams::WriteXml(TiXmlElement* parent, bool presetForm) const {
    if (!parent)
        return;
    const int mask = getBatchFeatureMask();
    // Edit mode is expressed by leaving the element out; ReadXml starts from edit mode for that
    // reason.
    if (!(mask & BATCH_NO_MODE_CHOICE) && mode != BATCH_MODE_EDIT)
        addText(parent, "mode", mode == BATCH_MODE_CONVERT ? "convert" : "rename");

    auto* out = new TiXmlElement("output");
    writeFormat(out, output.format);
    addBool(out, "to_source_folder", output.toSourceFolder);
    // An empty folder is not written, and ReadXml clears the folder when the element is missing,
    // so the empty value survives the round trip.
    if (!output.folder.empty())
        out->LinkEndChild(newXmlPathElement(utf16ToUTF8(output.folder), "folder"));
    addBool(out, "create_date_subfolder", output.dateSubfolder);
    addBool(out, "date_ymd", output.dateYearFirst);
    // Separator 0 has no text of its own: the element is left out, and a missing element reads as
    // 0.
    if (output.dateSeparator == 1 || output.dateSeparator == 2)
        addText(out, "date_sep", output.dateSeparator == 1 ? "-" : "_");
    addText(out, "filename", utf16ToUTF8(output.namePattern));
    addText(out, "num_start", std::to_string(output.numberingStart));
    // The pattern history is personal to the dialog and stays out of presets. Its entries are also
    // called "filename" but sit one level deeper, so they do not collide with the current pattern
    // above.
    if (!presetForm && !output.nameHistory.empty()) {
        auto* list = new TiXmlElement("filename_list");
        for (const std::u16string& pattern : output.nameHistory)
            addText(list, "filename", utf16ToUTF8(pattern));
        out->LinkEndChild(list);
    }
    parent->LinkEndChild(out);

    // Written in edit mode only. In the other modes the element is missing, and ReadXml then
    // leaves the basic edits it already holds.
    if (!(mask & BATCH_NO_BASIC_EDIT) && mode == BATCH_MODE_EDIT) {
        auto* basic = new TiXmlElement("basic_edit");
        // The preset form has no enable attributes, so only active edits are written. Rotate/flip
        // switched on with both codes 0 writes nothing and reads back as off.
        if (presetForm) {
            if (rotateFlipOn && rotation != 0)
                addText(basic, "rotate", nameOf(kRotateNames, rotation));
            if (rotateFlipOn && flip != 0)
                addText(basic, "flip", nameOf(kFlipNames, flip));
            if (resizeOn) {
                auto* r = new TiXmlElement("resize");
                WriteResizeXml(resize, r);
                basic->LinkEndChild(r);
            }
        } else {
            // The full form writes the values even when the switch is off, so the dialog can show
            // the last choice again after a restart.
            auto* rotateFlip = new TiXmlElement("rotate_flip");
            rotateFlip->SetAttribute("enable", rotateFlipOn ? "true" : "false");
            addText(rotateFlip, "rotate", nameOf(kRotateNames, rotation));
            addText(rotateFlip, "flip", nameOf(kFlipNames, flip));
            basic->LinkEndChild(rotateFlip);
            auto* r = new TiXmlElement("resize");
            r->SetAttribute("enable", resizeOn ? "true" : "false");
            WriteResizeXml(resize, r);
            basic->LinkEndChild(r);
        }
        parent->LinkEndChild(basic);
    }

    // A preset gets the element only when metadata is on and holds an enabled modification,
    // because ReadXml takes its presence in a preset as "on".
    if (!(mask & BATCH_NO_METADATA) && (!presetForm || (metadataOn && metadataMods.isEnabled()))) {
        auto* metadata = new TiXmlElement("metadata");
        if (!presetForm)
            metadata->SetAttribute("enable", metadataOn ? "true" : "false");
        metadataMods.writeXml(metadata);
        parent->LinkEndChild(metadata);
    }

    addText(parent, "overwrite_option", nameOf(kOverwriteNames, overwriteOption));
    addBool(parent, "show_folder_after_batch", showFolderAfterBatch);
    addBool(parent, "remove_processed", removeProcessed);
    // What follows describes the file list, thumbnails and preview, which belong to the dialog and
    // not to a preset.
    if (presetForm)
        return;
    addText(parent, "input_file_type", nameOf(kInputTypeNames, inputFileType));
    auto* sort = new TiXmlElement("sort");
    sort->SetAttribute("ascending", ascending ? "true" : "false");
    // The sort key is the text of the element itself, since the same element also carries the
    // "ascending" attribute.
    sort->LinkEndChild(new TiXmlText(nameOf(kSortNames, sortKey)));
    parent->LinkEndChild(sort);
    addText(parent, "thumb_type", thumbnailSize == 1 ? "medium" : thumbnailSize == 2 ? "large" : "small");
    addBool(parent, "preview_effect", previewEffect);
    addBool(parent, "thumb_quality", highQualityThumbnails);
    addText(parent, "last_input_folder", utf16ToUTF8(lastInputFolder));
}

// Works on top of the current values: some settings survive a missing element, others fall back to
// a fixed default. A reused object can therefore keep older values, while a fresh one supplies the
// class defaults.
void CBatchParams::ReadXml(const TiXmlElement* parent, bool presetForm) {
    if (!parent)
        return;
    const int mask = getBatchFeatureMask();
    mode = BATCH_MODE_EDIT;
    if (!(mask & BATCH_NO_MODE_CHOICE)) {
        const char* text = textOf(parent, "mode");
        if (is(text, "convert"))
            mode = BATCH_MODE_CONVERT;
        else if (is(text, "rename"))
            mode = BATCH_MODE_RENAME;
    }

    if (const TiXmlElement* out = parent->FirstChildElement("output")) {
        if (const TiXmlElement* format = out->FirstChildElement("format"))
            readFormat(format, output.format);
        output.toSourceFolder = readBool(out, "to_source_folder", output.toSourceFolder);
        output.dateSubfolder = readBool(out, "create_date_subfolder", output.dateSubfolder);
        output.dateYearFirst = readBool(out, "date_ymd", output.dateYearFirst);
        // Folder and pattern are cleared before reading, so a missing element means empty, not the
        // previous text. For the pattern this differs from the "*" of a new object.
        output.folder.clear();
        if (const TiXmlElement* folder = out->FirstChildElement("folder"))
            output.folder = utf8ToUTF16(getXmlElementPath(folder));
        output.namePattern.clear();
        if (const char* pattern = textOf(out, "filename"))
            output.namePattern = utf8ToUTF16(pattern);
        const char* separator = textOf(out, "date_sep");
        output.dateSeparator = is(separator, "-") ? 1 : is(separator, "_") ? 2 : 0;
        output.numberingStart =
            int32_t(getXmlElementInteger(out->FirstChildElement("num_start"), 1, 0, 999999));
        // The history is replaced only when a list is present. Presets carry none, so reading one
        // keeps the dialog's history, and with no list a new object keeps its built-in patterns.
        if (const TiXmlElement* list = out->FirstChildElement("filename_list")) {
            output.nameHistory.clear();
            for (const TiXmlElement* e = list->FirstChildElement("filename"); e;
                 e = e->NextSiblingElement("filename"))
                if (e->GetText() && *e->GetText())
                    output.nameHistory.push_back(utf8ToUTF16(e->GetText()));
        }
    }

    // With the feature masked out, the switches are forced off even if the XML holds edits. The
    // stored values stay but have no effect while the switches are off.
    if (mask & BATCH_NO_BASIC_EDIT) {
        rotateFlipOn = false;
        resizeOn = false;
    } else if (const TiXmlElement* basic = parent->FirstChildElement("basic_edit")) {
        // The switch is derived from the values: "cw" without a flip gives rotation 2, flip 0 and
        // the group on.
        if (presetForm) {
            rotation = rotationFrom(textOf(basic, "rotate"));
            flip = flipFrom(textOf(basic, "flip"));
            rotateFlipOn = rotation != 0 || flip != 0;
        } else if (const TiXmlElement* rotateFlip = basic->FirstChildElement("rotate_flip")) {
            rotation = rotationFrom(textOf(rotateFlip, "rotate"));
            flip = flipFrom(textOf(rotateFlip, "flip"));
            rotateFlipOn = readBoolAttribute(rotateFlip, "enable", rotateFlipOn);
        }
        if (const TiXmlElement* r = basic->FirstChildElement("resize")) {
            // In a preset the element's presence switches resizing on. In the full form the
            // attribute decides, and a missing or unknown attribute keeps the current state.
            resizeOn = presetForm ? true : readBoolAttribute(r, "enable", resizeOn);
            ReadResizeXml(resize, r);
        }
    }

    if (mask & BATCH_NO_METADATA) {
        metadataOn = false;
    } else if (const TiXmlElement* metadata = parent->FirstChildElement("metadata")) {
        metadataOn = presetForm ? true : readBoolAttribute(metadata, "enable", metadataOn);
        metadataMods.readXml(metadata);
    }

    // Missing or unknown text selects "ask", not the current option, so a damaged value cannot
    // lead to silent overwriting.
    const char* overwrite = textOf(parent, "overwrite_option");
    overwriteOption = is(overwrite, "skip")        ? BATCH_OVERWRITE_SKIP
                      : is(overwrite, "overwrite") ? BATCH_OVERWRITE_REPLACE
                      : is(overwrite, "rename")    ? BATCH_OVERWRITE_RENAME
                                                   : BATCH_OVERWRITE_ASK;
    showFolderAfterBatch = readBool(parent, "show_folder_after_batch", showFolderAfterBatch);
    removeProcessed = readBool(parent, "remove_processed", removeProcessed);
    if (presetForm)
        return;

    // Starts from "all", so the loop can begin at code 1 and unknown text leaves no filter. "png"
    // matches at index 4, BATCH_FORMAT_PNG. The loop bound must equal the size of kInputTypeNames.
    inputFileType = BATCH_FORMAT_ALL;
    if (const char* type = textOf(parent, "input_file_type"))
        for (int32_t code = 1; code < 8; ++code)
            if (is(type, kInputTypeNames[code]))
                inputFileType = code;
    if (const TiXmlElement* sort = parent->FirstChildElement("sort")) {
        ascending = readBoolAttribute(sort, "ascending", ascending);
        const char* key = sort->GetText();
        sortKey = is(key, "date_time") ? 2
                  : is(key, "name")    ? 1
                  : is(key, "size")    ? 3
                  : is(key, "type")    ? 4
                                       : 0;
    }
    if (const TiXmlElement* thumb = parent->FirstChildElement("thumb_type"))
        thumbnailSize = is(thumb->GetText(), "large") ? 2 : is(thumb->GetText(), "medium") ? 1 : 0;
    previewEffect = readBool(parent, "preview_effect", previewEffect);
    highQualityThumbnails = readBool(parent, "thumb_quality", highQualityThumbnails);
    lastInputFolder.clear();
    if (const char* folder = textOf(parent, "last_input_folder"))
        lastInputFolder = utf8ToUTF16(folder);
}

void CLMBatchParams::CopyTo(CBatchParams& other) const {
    CBatchParams::CopyTo(other);
    // The target may be a plain CBatchParams. The cast then gives null and just the base part is
    // copied, which is why the base call is made regardless.
    if (auto* product = dynamic_cast<CLMBatchParams*>(&other))
        product->adjustmentPresetId = adjustmentPresetId;
}

void CLMBatchParams::AssignFrom(const CBatchParams& other) {
    CBatchParams::AssignFrom(other);
    if (const auto* product = dynamic_cast<const CLMBatchParams*>(&other))
        adjustmentPresetId = product->adjustmentPresetId;
}

void CLMBatchParams::WriteXml(TiXmlElement* parent, bool presetForm) const {
    // The base has its own null test but returns only to here, so without this one addText would
    // use a null parent.
    if (!parent)
        return;
    CBatchParams::WriteXml(parent, presetForm);
    // A nil ID is left out and ReadXml turns a missing element back into nil. The key is written
    // in both forms.
    if (!adjustmentPresetId.isNullID())
        addText(parent, "lmpreset", adjustmentPresetId.string().utf8());
}

void CLMBatchParams::ReadXml(const TiXmlElement* parent, bool presetForm) {
    if (!parent)
        return;
    CBatchParams::ReadXml(parent, presetForm);
    const char* text = textOf(parent, "lmpreset");
    if (!text || !*text) {
        adjustmentPresetId = UniqueID();
        return;
    }
    // Parsed into a temporary so that malformed text leaves the current ID alone. A missing or
    // empty element, handled above, resets it instead.
    UniqueID parsed;
    if (parsed.setFromString(text))
        adjustmentPresetId = parsed;
}

bool SaveBatchSettings(const std::string& path, const CBatchParams& params, const BATCH_WND_INFO& wnd) {
    // The root lives on the stack and owns the heap-allocated children linked to it, so they are
    // freed on return whether or not saving succeeds.
    TiXmlElement root("batch_settings");
    auto* info = new TiXmlElement("wnd_info");
    addBool(info, "maximized", wnd.maximized);
    addText(info, "x", std::to_string(wnd.x));
    addText(info, "y", std::to_string(wnd.y));
    addText(info, "width", std::to_string(wnd.width));
    addText(info, "height", std::to_string(wnd.height));
    root.LinkEndChild(info);
    params.WriteXml(&root, false);
    return saveXmlDocumentReplacing(&root, XString::fromUTF8(path));
}

bool LoadBatchSettings(const std::string& path, CBatchParams& params, BATCH_WND_INFO& wnd) {
    // Reset before loading, so the caller gets a defined placement even when the function returns
    // false. The parameters are not touched in that case.
    wnd = BATCH_WND_INFO();
    std::unique_ptr<TiXmlElement> root(
        path.empty() ? nullptr : loadXmlDocument(XString::fromUTF8(path), kXmlConfigMaxBytes));
    if (!root)
        return false;
    if (const TiXmlElement* info = root->FirstChildElement("wnd_info")) {
        wnd.maximized = readBool(info, "maximized", wnd.maximized);
        // Shares the range and the fallback for the four numbers. Since wnd was just reset, a
        // missing number is 0.
        auto number = [&](const char* key, int32_t current) {
            return int32_t(getXmlElementInteger(info->FirstChildElement(key), current, -65535, 65535));
        };
        wnd.x = number("x", wnd.x);
        wnd.y = number("y", wnd.y);
        wnd.width = number("width", wnd.width);
        wnd.height = number("height", wnd.height);
    }
    params.ReadXml(root.get(), false);
    return true;
}

} // namespace PECTRL
