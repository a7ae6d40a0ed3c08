/*
 * Reads and writes the application's XML files through TinyXML element trees. Loading starts from
 * usable defaults and lets whatever the file holds replace them value by value, so a missing file
 * or a bad number costs no more than the stored value. The launch time is the link between runs:
 * loadAppSettings sets it, saveAppSettings stores it, and the next start reads it as the previous
 * launch. setAsideDamagedSettings has to run before the first save, because a save replaces the
 * file at the same path.
 */
#include "appbase/settings/AppSettingsFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"

namespace PECTRL {

AppConfigs::~AppConfigs() = default;

bool AppConfigs::load(const std::string& path, std::string* reason) {
    if (path.empty())
        return false;
    // The unique_ptr owns the parsed tree and `element` below points into it, so whatever is kept
    // from the file has to be copied out before this function returns.
    std::unique_ptr<TiXmlElement> root(loadXmlDocument(XString::fromUTF8(path), kXmlConfigMaxBytes, reason));
    if (!root)
        return false;
    // The root is tried first, then its direct children; a section nested deeper is not found.
    const TiXmlElement* element =
        root->ValueStr() == kSectionName ? root.get() : root->FirstChildElement(kSectionName);
    if (!element) {
        if (reason)
            *reason = std::string("has no <") + kSectionName + "> element";
        return false;
    }
    ipConfigs.load(element);
    ifConfigs.readXml(element);
    // GetText is null for an element without leading text, such as <webSite/>, so that case gives
    // an empty string just as a missing element does.
    const auto text = [element](const char* name) {
        const TiXmlElement* e = element->FirstChildElement(name);
        return e && e->GetText() ? std::string(e->GetText()) : std::string();
    };
    // These two are assigned even when their element is missing, so loading into an object again
    // clears an address the new file does not have.
    webSite = text("webSite");
    updateService = text("updateService");
    return true;
}

} // namespace PECTRL

namespace {

/// FILETIME of the Unix epoch.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ULL;
// 24 * 60 * 60 seconds of 10,000,000 ticks each.
constexpr uint64_t kFileTimeDay = 864000000000ULL;

// A missing attribute and one that is no number ("abc") both give `current`, so callers choose the
// fallback for each attribute.
int64_t intAttribute(const TiXmlElement* element, const char* name, int64_t current) {
    int value = 0;
    return element->QueryIntAttribute(name, &value) == TIXML_SUCCESS ? value : current;
}

/// A file time child of the root; a text that is no decimal number keeps the value.
void readFileTime(const TiXmlElement* root, const char* name, uint64_t& value) {
    const TiXmlElement* e = root->FirstChildElement(name);
    if (!e || !e->GetText())
        return;
    char* end = nullptr;
    const unsigned long long read = std::strtoull(e->GetText(), &end, 10);
    // The whole text must be used up: "soon" stops at its first character and "133x" stops at the
    // x, and both leave `value` alone.
    if (end && end != e->GetText() && *end == '\0')
        value = read;
}

} // namespace

uint64_t currentFileTime() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A microsecond is ten ticks of 100 ns, so one second after the Unix epoch adds 10,000,000.
    return kUnixEpochFileTime +
           uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) * 10;
}

SETTINGS_RECT defaultMainWindowRect(int64_t w, int64_t h) {
    // Subtracting the same quarter from the far edges keeps both margins equal when a size does
    // not divide by 4: a width of 1923 gives 480 to 1443.
    return SETTINGS_RECT{w / 4, h / 4, w - w / 4, h - h / 4};
}

TiXmlElement* loadSettingsDocument(const std::string& path) {
    return path.empty() ? nullptr : loadXmlDocument(XString::fromUTF8(path), kXmlSettingsMaxBytes);
}

bool saveSettingsDocument(const std::string& path, const TiXmlElement* element) {
    return !path.empty() && saveXmlDocumentReplacing(element, XString::fromUTF8(path));
}

std::string setAsideDamagedSettings(const std::string& path) {
    struct stat st {};
    // lstat looks at the directory entry itself, so a symbolic link whose target is gone still
    // counts as existing and goes on to the load test.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return {};
    std::unique_ptr<TiXmlElement> root(loadSettingsDocument(path));
    // Being well-formed is not enough: a document with another root is also set aside.
    // loadAppSettings does not test the root's name, so this is the place where it is checked.
    if (root && root->ValueStr() == "settings")
        return {};
    const std::string aside = path + ".damaged";
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
        logMessage(XLogLevel::error, "", "damaged settings file %s cannot be set aside: %s", path.c_str(),
                   std::strerror(errno));
        return {};
    }
    logMessage(XLogLevel::warning, "", "damaged settings file set aside as %s; defaults are used",
               aside.c_str());
    return aside;
}

bool loadAppSettings(const std::string& path, APP_SETTINGS_STATE& state, int64_t screenWidth,
                     int64_t screenHeight, const WorkAreaOfRect& workArea,
                     const std::function<void(const TiXmlElement*)>& readProduct) {
    state.savedRect = defaultMainWindowRect(screenWidth, screenHeight);
    // A launch time set by the caller is kept; zero means take the clock now. The fallback for the
    // previous launch is computed from it, so this has to come first.
    if (state.launchTime == 0)
        state.launchTime = currentFileTime();
    state.prevLaunchTime = state.launchTime - 30 * kFileTimeDay;
    state.lastUpdateCheck = state.prevLaunchTime;
    std::unique_ptr<TiXmlElement> root(loadSettingsDocument(path));
    if (root) {
        readFileTime(root.get(), "prev_launch_time", state.prevLaunchTime);
        // The fallback is set again because the line before may have changed the previous launch.
        // With "prev_launch_time" alone in the file, both times end up equal.
        state.lastUpdateCheck = state.prevLaunchTime;
        readFileTime(root.get(), "last_update_check", state.lastUpdateCheck);
        if (const TiXmlElement* e = root->FirstChildElement("mainwnd_rect")) {
            // Anything but a readable 0 leaves the caller's value, and this is applied even if the
            // rectangle below is rejected.
            if (intAttribute(e, "maximized", 1) == 0)
                state.maximized = 0;
            const int64_t width = intAttribute(e, "width", 0), height = intAttribute(e, "height", 0);
            // Missing sizes read as 0 and so keep the default placement, as does an empty
            // `workArea` function.
            if (width > 0 && height > 0 && workArea) {
                const int64_t x = intAttribute(e, "x", 0), y = intAttribute(e, "y", 0);
                const SETTINGS_RECT area = workArea(SETTINGS_RECT{x, y, x + width, y + height});
                // The inner max keeps the upper bound at 1 or more, since std::clamp needs low <=
                // high even for an empty work area. A width of 5000 in an area 1920 wide becomes
                // 1920.
                const int64_t w = std::clamp<int64_t>(width, 1, std::max<int64_t>(1, area.right - area.left));
                const int64_t h =
                    std::clamp<int64_t>(height, 1, std::max<int64_t>(1, area.bottom - area.top));
                SETTINGS_RECT r{x, y, x + w, y + h};
                // The comparisons are strict, so a rectangle that just touches the area's edge
                // does not count. The shrunken size is what gets tested.
                const bool intersects =
                    r.left < area.right && area.left < r.right && r.top < area.bottom && area.top < r.bottom;
                if (intersects) {
                    // Moves without resizing. As the size already fits the area, at most one shift
                    // per direction applies: x 1500 with width 800 ends at 2300, past 1920, and
                    // moves by -380 to 1120.
                    auto shift = [](SETTINGS_RECT& rect, int64_t dx, int64_t dy) {
                        rect.left += dx;
                        rect.right += dx;
                        rect.top += dy;
                        rect.bottom += dy;
                    };
                    if (r.left < area.left)
                        shift(r, area.left - r.left, 0);
                    if (r.right > area.right)
                        shift(r, area.right - r.right, 0);
                    if (r.top < area.top)
                        shift(r, 0, area.top - r.top);
                    if (r.bottom > area.bottom)
                        shift(r, 0, area.bottom - r.bottom);
                    state.savedRect = r;
                }
            }
        }
    }
    // Called without a file too, with null, so the product can still set its own defaults. The
    // tree is deleted on return, so the callback must not keep the pointer.
    if (readProduct)
        readProduct(root.get());
    return true;
}

bool saveAppSettings(const std::string& path, const APP_SETTINGS_STATE& state,
                     const std::function<void(TiXmlElement*)>& writeProduct) {
    TiXmlElement root("settings");
    // LinkEndChild hands the new element to the parent, which deletes it; `root` itself lives on
    // the stack and frees them all at the end.
    root.LinkEndChild(newXmlTextElementFromStdString(state.product, "product"));
    root.LinkEndChild(newXmlTextElementFromStdString(state.version, "version"));
    // This launch is stored under the name the next start reads as its previous one;
    // state.prevLaunchTime is not written.
    root.LinkEndChild(newXmlTextElementFromStdString(std::to_string(state.launchTime), "prev_launch_time"));
    root.LinkEndChild(
        newXmlTextElementFromStdString(std::to_string(state.lastUpdateCheck), "last_update_check"));
    // Without this element the next load uses the default placement, and the maximized flag is
    // left out with it.
    if (!state.savedRect.isEmpty()) {
        auto* rect = new TiXmlElement("mainwnd_rect");
        rect->SetAttribute("x", int(state.savedRect.left));
        rect->SetAttribute("y", int(state.savedRect.top));
        // The file holds position and size while the struct holds edges; loadAppSettings adds them
        // together again.
        rect->SetAttribute("width", int(state.savedRect.right - state.savedRect.left));
        rect->SetAttribute("height", int(state.savedRect.bottom - state.savedRect.top));
        rect->SetAttribute("maximized", state.maximized ? 1 : 0);
        root.LinkEndChild(rect);
    }
    if (writeProduct)
        writeProduct(&root);
    saveSettingsDocument(path, &root);
    return true;
}

bool writeAppInfoFile(const std::string& path, const std::string& programFolder, const std::string& version) {
    if (path.empty())
        return false;
    TiXmlElement root("appinfo");
    root.LinkEndChild(newXmlTextElementFromStdString(programFolder, "path"));
    root.LinkEndChild(newXmlTextElementFromStdString(version, "version"));
    return saveXmlDocumentReplacing(&root, XString::fromUTF8(path));
}
