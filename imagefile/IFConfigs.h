#pragma once
// The "IFConfigs" section of the configuration file and the start and end of
// the image-file module (product text, temp folder, settings).

#include <cstdint>
#include <map>
#include <string>

#include "foundation/text/XString.h"

class TiXmlElement;

namespace ImageFile {

/// A configuration section: its name, reset to defaults, and reading from an XML element.
class IConfigs {
public:
    virtual ~IConfigs() = default;
    /// The section's element name.
    virtual const char* sectionName() const = 0;
    /// Resets every field to its default.
    virtual void setDefaults() = 0;
    /// Reads what the element (or its "IFConfigs" child) states; absent parts leave the fields.
    virtual void readXml(const TiXmlElement* element) = 0;
};

/// Settings of the image-file layer: the RAW demosaic quality and per-camera overrides.
class IFConfigs : public IConfigs {
public:
    /// Per-camera settings; -1 means not set.
    struct CameraSettings {
        int32_t demosaic = -1;
        int32_t whiteLevel = -1;
    };

    IFConfigs() { setDefaults(); }
    const char* sectionName() const override { return "IFConfigs"; }
    void setDefaults() override;
    void readXml(const TiXmlElement* element) override;
    /// The named entry (created when missing) gets the white level.
    void setWhiteLevel(const std::string& camera, int32_t level);
    /// The demosaic value of the child element "demosaic" (or the attribute when asked); -1 when
    /// missing or unknown.
    static int32_t parseDemosaic(const TiXmlElement* element, bool fromAttribute);
    /// The value of a demosaic name (case-insensitive); -1 when unknown.
    static int32_t demosaicFromName(const char* name);

    /// Default of the pixel limit: 250 megapixels.
    static constexpr uint64_t kDefaultMaxPixels = uint64_t(250) * 1000 * 1000;

    int32_t demosaic = 11;                         ///< LibRaw user_qual numbering
    std::map<std::string, CameraSettings> cameras; ///< "make model" -> settings, byte-wise order
    /// Most pixels a photo may have ("maxMegapixels", 1..2000, in megapixels); larger ones are refused
    /// before their pixels are decoded.
    uint64_t maxPixels = kDefaultMaxPixels;
};

/// The pixel limit of the loaders: the settings' when Init was given some, else the default.
uint64_t GetMaxPixels();

/// Records the product text, the temp folder (kept only when it is an existing folder with read and
/// write access, at most 259 units) and the settings; starts the exiftool bridge when asked.
void Init(const char* product, const char16_t* tempFolder, IFConfigs* settings, bool preloadExifTool);
/// Ends the exiftool bridge.
void Uninit();
/// The settings given to Init (null before).
IFConfigs* GetConfigs();
/// The module's temp folder (empty when none was accepted).
const XString& GetTempFolder();
/// The product text given to Init (empty when none).
const std::string& GetProductText();
/// True when the temp folder is set and still exists with read and write access.
bool HasUsableTempFolder();

} // namespace ImageFile
