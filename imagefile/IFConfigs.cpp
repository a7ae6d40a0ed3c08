/*
 * Holds the module-wide state that Init sets, and builds the settings object from built-in
 * defaults and an XML element. readXml changes only what the XML gives, whereas setDefaults
 * empties the camera table, so the defaults have to be loaded before the XML is read. Init keeps a
 * pointer to the caller's settings rather than a copy, so that object must outlive its use through
 * GetConfigs and GetMaxPixels. The shared state has no lock.
 */
#include "imagefile/IFConfigs.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <tinyxml.h>

#include "exiftool/ExifTool.h"
#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"

namespace ImageFile {

namespace {
struct ModuleState {
    std::string product;
    XString tempFolder;
    IFConfigs* settings = nullptr;
};
// Built on the first call, so the getters work before Init and then give empty texts and null
// settings.
ModuleState& moduleState() {
    static ModuleState state;
    return state;
}

bool isAccessibleFolder(const XString& path) {
    struct stat st {};
    const char* p = path.utf8();
    return stat(p, &st) == 0 && S_ISDIR(st.st_mode) && access(p, R_OK | W_OK) == 0;
}
} // namespace

void IFConfigs::setDefaults() {
    demosaic = 11;
    maxPixels = kDefaultMaxPixels;
    cameras.clear();
    static const struct {
        const char* name;
        int32_t whiteLevel, demosaic;
    } kDefaults[] = {
        {"Canon EOS 1200D", 12277, -1}, {"Canon EOS 1300D", 12277, -1}, {"Canon EOS 100D", 12277, -1},
        {"Canon EOS 550D", 12277, -1},  {"Canon EOS 600D", 12277, -1},  {"Canon EOS 650D", 12277, -1},
        {"Canon EOS 700D", 12277, -1},  {"Canon EOS 60D", 12277, -1},   {"Canon EOS 7D", 12277, -1},
        {"Canon EOS 40D", 13824, -1},   {"Canon EOS 80D", 10749, -1},   {"Fujifilm S5000", -1, 3},
    };
    // The table puts the white level first but CameraSettings takes demosaic first: "Fujifilm
    // S5000" becomes {3, -1}, demosaic 3 with no white level set.
    for (const auto& d : kDefaults)
        cameras[d.name] = CameraSettings{d.demosaic, d.whiteLevel};
}

void IFConfigs::setWhiteLevel(const std::string& camera, int32_t level) {
    cameras[camera].whiteLevel = level;
}

// Compares whole names without regard to case, so "AHD" gives 3. Null, empty and unknown names
// give -1, which readXml takes as "leave the setting alone".
int32_t IFConfigs::demosaicFromName(const char* name) {
    if (!name || !*name)
        return -1;
    static const struct {
        const char* name;
        int32_t value;
    } kNames[] = {{"linear", 0}, {"vng", 1}, {"ppg", 2}, {"ahd", 3}, {"dcb", 4}, {"dht", 11}, {"ap-ahd", 12}};
    for (const auto& n : kNames)
        if (strcasecmp(n.name, name) == 0)
            return n.value;
    return -1;
}

// The global setting is the text of a child element, a camera's is an attribute. An empty element
// yields null text, which demosaicFromName accepts.
int32_t IFConfigs::parseDemosaic(const TiXmlElement* element, bool fromAttribute) {
    if (!element)
        return -1;
    if (fromAttribute)
        return demosaicFromName(element->Attribute("demosaic"));
    const TiXmlElement* child = element->FirstChildElement("demosaic");
    return child ? demosaicFromName(child->GetText()) : -1;
}

// Takes either the IFConfigs element itself or its direct parent.
void IFConfigs::readXml(const TiXmlElement* element) {
    if (!element)
        return;
    if (element->ValueStr() != "IFConfigs")
        element = element->FirstChildElement("IFConfigs");
    if (!element)
        return;
    int32_t d = parseDemosaic(element, false);
    if (d >= 0)
        demosaic = d;
    if (const TiXmlElement* limit = element->FirstChildElement("maxMegapixels"); limit && limit->GetText()) {
        // The whole text is the number: "1e308" is not 1.
        const std::optional<int64_t> v = parseXmlInteger(limit->GetText());
        // A value of 200 gives 200,000,000 pixels; a rejected one keeps the limit already set.
        if (v && *v >= 1 && *v <= 2000)
            maxPixels = uint64_t(*v) * 1000 * 1000;
        else
            logMessage(XLogLevel::warning, "",
                       "configs.xml: maxMegapixels \"%.32s\" is not 1..2000; %llu used", limit->GetText(),
                       static_cast<unsigned long long>(maxPixels / 1000000));
    }
    const TiXmlElement* list = element->FirstChildElement("cameras");
    if (!list)
        return;
    for (const TiXmlElement* camera = list->FirstChildElement("camera"); camera;
         camera = camera->NextSiblingElement("camera")) {
        const char* model = camera->Attribute("model");
        if (!model || !*model)
            continue;
        // Creates the entry if the model is new, so a repeated model updates the same entry.
        CameraSettings& entry = cameras[model];
        if (const char* level = camera->Attribute("whiteLevel")) {
            // A text that is not a whole number leaves the level; one beyond int is out of range anyway.
            if (const std::optional<int64_t> v = parseXmlInteger(level))
                entry.whiteLevel = (*v < INT_MIN || *v > INT_MAX) ? -1 : static_cast<int32_t>(*v);
        }
        // Runs even without a whiteLevel attribute. "100" ends as -1, while "abc" leaves a default
        // such as 10749 in place.
        if (entry.whiteLevel < 255 || entry.whiteLevel > 65535)
            entry.whiteLevel = -1;
        int32_t cd = parseDemosaic(camera, true);
        if (cd >= 0)
            entry.demosaic = cd;
    }
}

void Init(const char* product, const char16_t* tempFolder, IFConfigs* settings, bool preloadExifTool) {
    ModuleState& s = moduleState();
    s.product.clear();
    // Texts longer than the module's buffers are refused rather than cut.
    if (product && *product && strlen(product) <= 99)
        s.product = product;
    s.tempFolder = XString();
    if (tempFolder && *tempFolder) {
        XString folder(tempFolder);
        if (folder.length() <= 259 && isAccessibleFolder(folder))
            s.tempFolder = folder;
    }
    s.settings = settings;
    // The folder goes to exiftool before the optional preload, and a refused folder is passed as
    // an empty text.
    SetExifToolTemporaryFolder(s.tempFolder.length() ? s.tempFolder.utf8() : "");
    if (preloadExifTool)
        InitExifTool();
}

void Uninit() {
    // Ends the exiftool process and removes its argument file.
    UninitExifTool();
}

// Reads the live settings object, so a limit changed after Init takes effect at once.
uint64_t GetMaxPixels() {
    const IFConfigs* settings = moduleState().settings;
    return settings ? settings->maxPixels : IFConfigs::kDefaultMaxPixels;
}

IFConfigs* GetConfigs() {
    return moduleState().settings;
}
const XString& GetTempFolder() {
    return moduleState().tempFolder;
}
const std::string& GetProductText() {
    return moduleState().product;
}
// Checks the disk again, since the folder may have been removed or locked since Init accepted it.
bool HasUsableTempFolder() {
    const XString& t = moduleState().tempFolder;
    return t.length() > 0 && isAccessibleFolder(t);
}

} // namespace ImageFile
