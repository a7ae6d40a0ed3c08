// Installed display profiles: the ICC files of the system and user colour
// folders whose device class is display.
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "image/colour/XBuiltInProfiles.h"
#include "image/colour/XColorSpace.h"

namespace {

// Letter case is folded for ASCII only, so the result does not depend on the locale: "Display.ICC"
// yields ".icc" and passes, while "a.icc.bak" yields ".bak" and fails.
bool hasProfileExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext == ".icc" || ext == ".icm";
}

// An empty, missing or unreadable folder gives an empty list rather than an error. If the walk
// itself fails midway, the files gathered so far are still returned.
std::vector<std::string> profileFilesBelow(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return files;
    // A bounded walk: colour folders are shallow, and a link loop must not keep us here.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Depth 0 is the folder's own content, so a file four folders down is still taken, while
        // an entry at depth 5 is neither taken nor entered.
        if (it.depth() > 4) {
            it.disable_recursion_pending();
            continue;
        }
        // A separate error code keeps a file that cannot be queried from ending the walk, because
        // the loop stops as soon as ec is set.
        std::error_code fileEc;
        if (it->is_regular_file(fileEc) && hasProfileExtension(it->path()))
            files.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting gives callers the same profile order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// Matches by description text alone, so an installed copy of a built-in space is left out of the
// list even when its bytes differ.
bool describedLikeBuiltIn(const XColorSpace& space) {
    for (size_t i = 0; i < XColorSpace::kBuiltInCount; ++i)
        if (space.descriptionText() == colour_detail::builtInDescription(i))
            return true;
    return space.descriptionText() == colour_detail::kFormerRommDescription;
}

} // namespace

std::vector<XColorSpace> findDisplayProfilesIn(const std::vector<std::string>& folders) {
    std::vector<XColorSpace> found;
    found.reserve(100);
    for (const std::string& folder : folders)
        for (const std::string& file : profileFilesBelow(folder)) {
            cmsHPROFILE profile = cmsOpenProfileFromFile(file.c_str(), "r");
            if (!profile)
                continue;
            // A profile of another class is closed here by hand; one that passes is handed to
            // XColorSpace::make and must not be closed again in this loop.
            if (cmsGetDeviceClass(profile) != cmsSigDisplayClass) {
                cmsCloseProfile(profile);
                continue;
            }
            XColorSpace space = XColorSpace::make(profile);
            if (!space.isEmpty() && !describedLikeBuiltIn(space))
                found.push_back(std::move(space));
        }
    return found;
}

// The folders are searched until a search finds something; from then on the process keeps that
// list, so profiles installed later do not appear. An empty result is not remembered, and the next
// call searches again.
size_t enumerateSystemColorSpaces(std::vector<XColorSpace>& list) {
    static std::vector<XColorSpace> cache;
    list.clear();
    if (cache.empty()) {
        std::vector<std::string> folders = {"/usr/share/color/icc"};
        if (const char* home = std::getenv("HOME"); home && *home)
            folders.push_back(std::string(home) + "/.local/share/icc");
        cache = findDisplayProfilesIn(folders);
    }
    list = cache;
    return list.size();
}
