#pragma once
// The application's three XML files in the data folder: "settings.xml" (identity, launch time, the
// main window's placement and the product's keys), "configs.xml" (the configuration record) and
// "appinfo.xml" (where the program is). The application object's LoadSettings and SaveSettings run
// loadAppSettings and saveAppSettings with what only a window can tell (screen size, work areas).

#include <cstdint>
#include <functional>
#include <string>

#include "image/process/IPConfigs.h"
#include "imagefile/IFConfigs.h"

class TiXmlElement;

namespace PECTRL {

/// The configuration record of "configs.xml": the image-process and image-file sections.
class AppConfigs {
public:
    /// The record's section name.
    static constexpr const char* kSectionName = "appConfigs";

    virtual ~AppConfigs();
    /// Reads the file: from its root when the root is "appConfigs", else from the root's "appConfigs"
    /// child, else nothing; each section reads its part. A missing path, file or element keeps the
    /// defaults. True when an "appConfigs" element was read; otherwise `reason` (when given) says why
    /// ("does not exist", "is not well-formed XML (...)", "has no <appConfigs> element", ...).
    bool load(const std::string& path, std::string* reason = nullptr);

    ImageProcess::IPConfigs ipConfigs;
    ImageFile::IFConfigs ifConfigs;
    /// "webSite": the base address of the maker's site for the web links; empty: no links.
    std::string webSite;
    /// "updateService": the base address of the update service; empty (the default): no update check.
    std::string updateService;
};

} // namespace PECTRL

/// A rectangle in screen pixels (left, top, right, bottom), as the saved main-window placement.
struct SETTINGS_RECT {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const SETTINGS_RECT&) const = default;
};

/// The framework's part of "settings.xml" and what a start reads from it.
struct APP_SETTINGS_STATE {
    std::string product;          ///< display name, written only
    std::string version;          ///< version text, written only
    uint64_t launchTime = 0;      ///< this launch as a FILETIME (100 ns since 1601, UTC)
    uint64_t prevLaunchTime = 0;  ///< the previous launch; 30 days before this one without a file
    uint64_t lastUpdateCheck = 0; ///< the last update check; the previous launch without one
    SETTINGS_RECT savedRect;      ///< the main window's outer rectangle in its normal state
    int maximized = 1;            ///< 1 maximized, 0 not
};

/// The present moment as a FILETIME.
uint64_t currentFileTime();
/// The default placement: the middle half of a screen of that size in each direction.
SETTINGS_RECT defaultMainWindowRect(int64_t screenWidth, int64_t screenHeight);
/// The work area of the monitor nearest to a rectangle (a window-layer question).
using WorkAreaOfRect = std::function<SETTINGS_RECT(const SETTINGS_RECT&)>;

/// The root element of a settings document (the caller deletes it); null for a missing, unreadable or
/// malformed file.
TiXmlElement* loadSettingsDocument(const std::string& path);
/// Writes the declaration and a copy of the element, replacing the file only by a complete new one.
bool saveSettingsDocument(const std::string& path, const TiXmlElement* element);
/// A settings file that exists but is no settings document (not well-formed, or its root is not
/// "settings") is renamed to path + ".damaged" (replacing an older one) so that the defaults can be
/// used and the file is not lost; returns that new path. Empty when the file is missing or sound, or
/// when it could not be renamed (it is then left where it is).
std::string setAsideDamagedSettings(const std::string& path);

/// The start's reading of "settings.xml": default placement first, "prev_launch_time",
/// "last_update_check" (the previous launch when missing), then
/// "mainwnd_rect" fitted into the nearest work area (a rectangle outside every work area keeps the
/// default); then `readProduct` with the root (null without a file). Always true.
bool loadAppSettings(const std::string& path, APP_SETTINGS_STATE& state, int64_t screenWidth,
                     int64_t screenHeight, const WorkAreaOfRect& workArea,
                     const std::function<void(const TiXmlElement*)>& readProduct);
/// Writes "settings.xml": "product", "version", "prev_launch_time" (this launch), "last_update_check",
/// "mainwnd_rect" when
/// the saved rectangle is not empty, then `writeProduct`'s keys. A failed write is not reported: true.
bool saveAppSettings(const std::string& path, const APP_SETTINGS_STATE& state,
                     const std::function<void(TiXmlElement*)>& writeProduct);

/// Writes "appinfo.xml": root "appinfo" with "path" (the program folder) and "version"; false when the
/// file was not written.
bool writeAppInfoFile(const std::string& path, const std::string& programFolder, const std::string& version);
