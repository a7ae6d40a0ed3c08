// The install commands of the command line: the program record, the Photoshop plug-ins and the
// Lightroom external-editor preset with its bundle link, and the file helpers they use.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "cli/LrCmdLine.h"
#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "imagefile/FileHelpers.h"

namespace fs = std::filesystem;

namespace {

// Name and extension are kept apart because a link replaces the extension ("Lumiderma.lnk") while
// a copy keeps it ("Lumiderma.8bf").
struct PluginFile {
    const char* baseName;
    const char* extension;
};

/// The Photoshop files: the filter (required), then the automation helper (installed when present).
constexpr PluginFile kPhotoshopFiles[2] = {{"Lumiderma", ".8bf"}, {"LumidermaHelper", ".8bi"}};

/// Fixed identifier of the Lightroom external-editor preset.
constexpr const char* kLightroomPresetId = "6C1F4B2E-2D1A-4E7B-9A55-3B8E0F2C7D41";

// Looks at the entry itself without following a link, so a link whose target is gone still counts.
// The installers depend on this to find and remove such leftovers. A status that cannot be read
// counts as absent.
bool pathExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Follows links, unlike pathExists: a link to a folder is accepted as a folder.
bool isFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool endsWithLnk(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".lnk";
}

} // namespace

bool createDirectoryTree(const std::string& folder, bool recursive, unsigned mode) {
    if (folder.empty())
        return false;
    std::error_code ec;
    if (!recursive) {
        // EEXIST is no failure, as another process may have made the folder meanwhile. A plain
        // file of that name gives the same code, which is why the last check asks for a directory.
        if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        return fs::is_directory(folder, ec);
    }
    fs::path p(folder);
    fs::path built;
    // The path grows part by part: "/a/b" is tried as "/", "/a" and "/a/b", and levels that are
    // already folders are passed over. The mode applies only to folders made here, less the umask.
    for (const fs::path& part : p) {
        built /= part;
        if (built.string().empty() || fs::is_directory(built, ec))
            continue;
        if (mkdir(built.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    return fs::is_directory(folder, ec);
}

void listFilesRecursively(const std::string& folder, std::vector<CL_FILE_ENTRY>& list, bool recursive,
                          bool includeHidden) {
    std::error_code ec;
    std::vector<std::string> subfolders;
    // An error ends the listing of this folder quietly, and the entries found so far stay in the
    // list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Skipping a hidden folder leaves out its whole content too.
        if (!includeHidden && !name.empty() && name.front() == '.')
            continue;
        std::error_code sec;
        // A link to a folder is listed as a non-folder and not entered, so a link that points back
        // up the tree cannot make the recursion endless.
        const bool folderEntry = it->is_directory(sec) && !it->is_symlink(sec);
        list.push_back({it->path().string(), folderEntry});
        if (folderEntry)
            subfolders.push_back(it->path().string());
    }
    // Subfolders are entered after the loop has closed its iterator, so one directory is open at a
    // time however deep the tree is. It also puts a folder's own entries ahead of those from its
    // subfolders.
    if (recursive)
        for (const std::string& sub : subfolders)
            listFilesRecursively(sub, list, recursive, includeHidden);
}

// Starts from an empty list, whereas listFilesRecursively appends. The count includes the entries
// for folders.
size_t listFolderFiles(const std::string& folder, std::vector<CL_FILE_ENTRY>& list, bool recursive,
                       bool includeHidden) {
    list.clear();
    if (folder.empty() || !isFolder(folder))
        return 0;
    listFilesRecursively(folder, list, recursive, includeHidden);
    return list.size();
}

bool createShortcut(const std::string& link, const std::string& target) {
    if (link.empty() || target.empty())
        return false;
    const std::string path = endsWithLnk(link) ? link : link + ".lnk";
    std::error_code ec;
    // Only an existing link is replaced. A regular file or folder of that name stays, and
    // create_symlink then fails.
    if (fs::is_symlink(fs::symlink_status(path, ec)))
        fs::remove(path, ec);
    fs::create_symlink(target, path, ec);
    // Speaks for create_symlink alone, which clears the error on success. The target is not
    // checked, so a link to nothing also counts as made.
    return !ec;
}

std::string escapeLuaString(const std::string& text) {
    std::string out;
    // Reading bytes as unsigned keeps those of UTF-8 letters, 0x80 and above, out of the control
    // range; they are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buffer[8];
                // Lua reads up to three decimal digits after the backslash. Padding to three keeps
                // a digit that follows in the text separate: byte 7 before "1" gives \0071, where
                // \71 would be read as "G".
                std::snprintf(buffer, sizeof buffer, "\\%03u", static_cast<unsigned>(c));
                out += buffer;
            } else
                out += static_cast<char>(c);
        }
    }
    return out;
}

// Needs InitFolders first, which sets both folders and leaves dataFolder empty when no home is
// known.
bool CLrCmdLine::WriteAppInfo() {
    if (dataFolder.empty() || !createDirectoryTree(dataFolder, true))
        return false;
    return writeAppInfoFile(dataFolder + "/appinfo.xml", programFolder, "5.8");
}

void CLrCmdLine::InstallLightroomPlugin(const std::string& folder) {
    const std::string lr = folder.empty() ? lightroomFolder : folder;
    if (lr.empty() || !isFolder(lr)) {
        std::printf("No Lightroom installation found%s%s; nothing installed.\n", lr.empty() ? "" : " at ",
                    lr.c_str());
        return;
    }
    const std::string presets = lr + "/External Editor Presets";
    const std::string modules = lr + "/Modules";
    // A failure here only keeps the preset from being written; the plug-in link below is still
    // tried.
    createDirectoryTree(presets, false);

    std::ifstream in(programFolder + "/ExternalEditing.lrtemplate", std::ios::binary);
    std::string text;
    if (in)
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The template ends at its first zero byte; an absent or empty template skips the preset.
    if (size_t zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    if (!text.empty()) {
        // The path goes in last, so that a folder whose name contains "<ID>" or "<APPNAME>" is not
        // itself rewritten.
        replaceAllString(text, "<ID>", kLightroomPresetId);
        replaceAllString(text, "<APPNAME>", "Lumiderma");
        // The path lands inside a Lua string literal; any quote or control character in it must not end
        // the literal or change the template's code.
        replaceAllString(text, "<EXEPATH>", escapeLuaString(mainProgramPath));
        const std::string target = presets + "/Lumiderma.lrtemplate";
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (out.write(text.data(), static_cast<std::streamsize>(text.size())))
            std::printf("Lightroom preset written: %s\n", target.c_str());
    }

    if (!createDirectoryTree(modules, false))
        return;
    const std::string source = programFolder + "/" + lightroomBundleName;
    const std::string installed = modules + "/" + lightroomBundleName;
    std::string dev = installed;
    // The bundle may have been installed under either extension, so both names are cleared, each
    // with and without ".lnk".
    replaceAllString(dev, "lrplugin", "lrdevplugin");
    // Exactly the four names an installation can have made; nothing else in the folder is touched.
    for (const std::string& old : {installed, dev, installed + ".lnk", dev + ".lnk"}) {
        std::error_code ec;
        // remove_all does not follow links: an old link goes, and the bundle it points to in the
        // program folder stays.
        if (pathExists(old))
            fs::remove_all(old, ec);
    }
    // The old entries must be gone by now, as createShortcut does not replace a real file or
    // folder. It adds the ".lnk" itself.
    if (pathExists(source) && createShortcut(installed, source))
        std::printf("Lightroom plug-in linked: %s.lnk\n", installed.c_str());
}

// A null folder means that none was given and counts as success, which _run turns into exit code
// 0; an empty text is a folder that does not exist and fails.
bool CLrCmdLine::InstallPhotoshopPlugins(bool asShortcuts, const std::string* targetFolder) {
    if (!targetFolder) {
        std::printf("No Photoshop installation to search on this system; give the plug-in folder after the "
                    "install option. Nothing installed.\n");
        return true;
    }
    std::string target = *targetFolder;
    std::printf("Install PS plugins to folder: %s\n", target.c_str());
    if (target.empty() || !isFolder(target)) {
        std::printf("Target folder doesn't exist!\n");
        return false;
    }
    // The clean-up below deletes files by the names of the plug-ins. In the program folder those
    // are the very sources to be installed.
    if (isSameOrInsideFolder(target, programFolder)) {
        std::printf("Illegal folder!\n");
        return false;
    }
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();

    // Earlier installations: only the names this installer writes, in either mode.
    std::vector<std::string> old;
    // Both forms are looked for, so that changing from copies to links, or back, does not leave
    // the plug-in there twice.
    for (const PluginFile& f : kPhotoshopFiles)
        for (const std::string& name :
             {target + "/" + f.baseName + f.extension, target + "/" + f.baseName + ".lnk"})
            if (pathExists(name))
                old.push_back(name);
    // Errors are ignored here because the next loop looks again: a name that is still there stops
    // the install before anything new is written.
    for (const std::string& name : old) {
        std::error_code ec;
        fs::remove(name, ec);
    }
    for (const std::string& name : old)
        if (pathExists(name)) {
            std::printf("Cannot delete file: %s\n", name.c_str());
            return false;
        }

    for (size_t i = 0; i < 2; ++i) {
        const PluginFile& f = kPhotoshopFiles[i];
        const std::string source = programFolder + "/" + f.baseName + f.extension;
        // Only the filter at index 0 must exist; a missing helper is passed over and the install
        // still succeeds.
        if (!pathExists(source)) {
            if (i == 0) {
                std::printf("Error! Filter file doesn't exist: %s\n", source.c_str());
                return false;
            }
            continue;
        }
        if (asShortcuts) {
            // The name already ends in ".lnk", so createShortcut uses it as it is.
            const std::string link = target + "/" + f.baseName + ".lnk";
            if (!createShortcut(link, source)) {
                std::printf("Error! Failed create shortcut file: %s\n", link.c_str());
                return false;
            }
        } else {
            const std::string copy = target + "/" + f.baseName + f.extension;
            if (!copyFileChunked(XString::fromUTF8(source), XString::fromUTF8(copy), 1)) {
                std::printf("Error! Failed copy file: %s\n", copy.c_str());
                return false;
            }
        }
    }
    return true;
}
