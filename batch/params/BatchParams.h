#pragma once
// The batch parameters: mode, output folder, naming and format, basic edits, metadata modifications,
// overwrite rule, options and the file-list settings, with their XML in a full form ("batch.xml") and a
// preset form (batch presets), both under the batch feature mask; and the product's subclass, which adds
// the adjustment preset of its batch page.

#include <cstdint>
#include <string>
#include <vector>

#include "batch/params/ResizeSettings.h"
#include "foundation/text/XUID.h"
#include "image/colour/XColorSpace.h"
#include "metadata/mods/MetadataModifications.h"

class TiXmlElement;

namespace PECTRL {

/// Batch format codes: 0 all supported, 1 JPEG, 2 TIFF, 3 HEIF, 4 PNG, 5 WebP, 6 BMP, 7 camera RAW.
enum BATCH_FORMAT : int32_t {
    BATCH_FORMAT_ALL = 0,
    BATCH_FORMAT_JPEG = 1,
    BATCH_FORMAT_TIFF = 2,
    BATCH_FORMAT_HEIF = 3,
    BATCH_FORMAT_PNG = 4,
    BATCH_FORMAT_WEBP = 5,
    BATCH_FORMAT_BMP = 6,
    BATCH_FORMAT_RAW = 7,
};
/// The filter bit of a format code: 1 << (code - 1); 255 for 0 and codes above 7.
int batchFormatFilterBit(int32_t code);

/// Overwrite choices: 0 ask, 1 rename, 2 overwrite, 3 skip.
enum BATCH_OVERWRITE : int32_t {
    BATCH_OVERWRITE_ASK = 0,
    BATCH_OVERWRITE_RENAME = 1,
    BATCH_OVERWRITE_REPLACE = 2,
    BATCH_OVERWRITE_SKIP = 3
};

/// Batch modes.
enum BATCH_MODE : int32_t { BATCH_MODE_CONVERT = 0, BATCH_MODE_RENAME = 1, BATCH_MODE_EDIT = 2 };

/// How the outputs are written.
struct BATCH_OUTPUT_FORMAT {
    int32_t fileType = BATCH_FORMAT_JPEG; ///< outputs use 1, 2, 4, 6
    int32_t quality = 98;                 ///< 1..100
    int32_t compression = 2;              ///< TIFF: 0 none, 1 LZW, 2 ZIP
    bool use16Bit = false;
    std::u16string colorSpaceName; ///< description of the output colour space
    XColorSpace colorSpace;        ///< empty: sRGB when a run starts (resolved from the name first)
    int32_t removeMetadata = 0;    ///< 2 camera, 4 creator and copyright, 8 location
    bool removeAllMetadata = false;
};

/// Where and under which name the outputs go.
struct BATCH_OUTPUT_SETTINGS {
    bool toSourceFolder = false;
    std::u16string folder;
    bool dateSubfolder = false;
    bool dateYearFirst = true;
    int32_t dateSeparator = 1; ///< 0 none, 1 "-", 2 "_"
    std::u16string namePattern = u"*";
    int32_t numberingStart = 1; ///< 0..999999
    std::vector<std::u16string> nameHistory = {u"*",        u"IMG-#",         u"IMG_#",        u"IMG-####",
                                               u"IMG_####", u"$Y$M$D-$h$m$s", u"$Y$M$D_$h$m$s"};
    BATCH_OUTPUT_FORMAT format;
};

/// Everything the batch dialog lets the user choose.
class CBatchParams {
public:
    CBatchParams();
    virtual ~CBatchParams();
    CBatchParams(const CBatchParams&) = default;
    CBatchParams& operator=(const CBatchParams&) = default;

    /// Copies into other: mode, the whole output settings (history included), the basic edits, metadata,
    /// overwrite option, show folder and remove processed; not the file-list fields.
    virtual void CopyTo(CBatchParams& other) const;
    /// Takes a preset's settings: mode, output settings without the history, the output format unless
    /// the new mode is rename/copy, rotate/flip, resize and metadata only when switched on in other
    /// (otherwise only switched off), overwrite option, show folder and remove processed.
    virtual void AssignFrom(const CBatchParams& other);
    /// Appends the keys under the parent (preset form or full form); nothing for a null parent.
    virtual void WriteXml(TiXmlElement* parent, bool presetForm) const;
    /// Reads the keys from the parent; nothing for a null parent.
    virtual void ReadXml(const TiXmlElement* parent, bool presetForm);

    int32_t mode = BATCH_MODE_EDIT;
    BATCH_OUTPUT_SETTINGS output;
    bool rotateFlipOn = false;
    int32_t rotation = 0; ///< 0 none, 1 a quarter turn counter-clockwise, 2 clockwise, 3 half a turn
    int32_t flip = 0;     ///< 0 none, 1 horizontal, 2 vertical
    bool resizeOn = false;
    BATCH_RESIZE_SETTINGS resize;
    bool metadataOn = false;
    ImageFile::MetadataModifications metadataMods;
    int32_t overwriteOption = BATCH_OVERWRITE_ASK;
    bool showFolderAfterBatch = true;
    bool removeProcessed = false;
    int32_t inputFileType = BATCH_FORMAT_ALL;
    int32_t sortKey = 0; ///< 0 none, 1 name, 2 date and time, 3 size, 4 type
    bool ascending = true;
    int32_t thumbnailSize = 0; ///< 0 small, 1 medium, 2 large
    bool previewEffect = true;
    bool highQualityThumbnails = false;
    std::u16string lastInputFolder;
};

/// The product's parameters: the adjustment preset of the batch page (nil: the editor's current settings).
class CLMBatchParams : public CBatchParams {
public:
    void CopyTo(CBatchParams& other) const override;
    void AssignFrom(const CBatchParams& other) override;
    void WriteXml(TiXmlElement* parent, bool presetForm) const override;
    void ReadXml(const TiXmlElement* parent, bool presetForm) override;

    UniqueID adjustmentPresetId;
};

/// The placement the batch dialog keeps in "batch.xml" ("wnd_info"), in 96-DPI units.
struct BATCH_WND_INFO {
    bool maximized = false;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

/// Writes "batch.xml": root "batch_settings" with "wnd_info" and the parameters' full form, replacing the
/// file only by a complete new one. False when it was not written.
bool SaveBatchSettings(const std::string& path, const CBatchParams& params, const BATCH_WND_INFO& wnd);
/// Reads "batch.xml": the placement starts not maximized at 0, 0, 0, 0; a missing or unreadable file
/// changes nothing else and gives false; otherwise "wnd_info" (each number clamped to -65535..65535) and
/// the parameters' full form are read.
bool LoadBatchSettings(const std::string& path, CBatchParams& params, BATCH_WND_INFO& wnd);

} // namespace PECTRL
