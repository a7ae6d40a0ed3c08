// Known folders from the XDG user-directory settings and base-directory variables.
#include "windowsystem/shell/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace shell {

namespace {

// Turns a folder role, or a CSIDL number, into a path string without creating anything on disk.
// csidlFolderPath maps its number to a role and hands it to knownFolderPath, which answers the
// home and application-data roles from environment variables and the user directories from
// user-dirs.dirs, then from a fixed name below home. Results pass through this trimming on the
// way, which keeps a lone "/" whole. No state is kept between calls, so a changed environment or
// settings file shows in the next call. An empty string means that no folder is known.
std::string withoutTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

/// The settings key and the default name below the home folder of a user directory.
struct UserDir {
    const char* key;
    const char* fallback;
};

// Doubles as the test for user directories: false means that the role has no settings key, and
// `out` is then left untouched.
bool userDirOf(KnownFolder f, UserDir& out) {
    switch (f) {
    case KnownFolder::desktop:
        out = {"XDG_DESKTOP_DIR", "Desktop"};
        return true;
    case KnownFolder::documents:
        out = {"XDG_DOCUMENTS_DIR", "Documents"};
        return true;
    case KnownFolder::downloads:
        out = {"XDG_DOWNLOAD_DIR", "Downloads"};
        return true;
    case KnownFolder::music:
        out = {"XDG_MUSIC_DIR", "Music"};
        return true;
    case KnownFolder::pictures:
        out = {"XDG_PICTURES_DIR", "Pictures"};
        return true;
    case KnownFolder::videos:
        out = {"XDG_VIDEOS_DIR", "Videos"};
        return true;
    default:
        return false;
    }
}

/// The value of `key` in user-dirs.dirs: a quoted text that is "$HOME", "$HOME/..." or an absolute
/// path, with backslash escapes. Empty when the file or the key is missing or the value is none of
/// these forms.
std::string readUserDirsValue(const std::string& file, const std::string& key, const std::string& home) {
    std::ifstream in(file);
    std::string line, found;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == '#')
            continue;
        // This compares only the start of the line, so a longer key with the same beginning gets
        // past it; the '=' test below rejects that one, because the next non-blank character is
        // then part of the name.
        if (line.compare(i, key.size(), key) != 0)
            continue;
        i += key.size();
        i = line.find_first_not_of(" \t", i);
        if (i == std::string::npos || line[i] != '=')
            continue;
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos || line[i] != '"')
            continue;
        std::string value;
        bool closed = false;
        // Copies up to the closing quote, dropping the backslash of each escape: \"best\" inside
        // the value gives "best" with its quotes. What follows the closing quote is ignored.
        for (++i; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        // Without a closing quote the line counts for nothing, and a value found on an earlier
        // line stays in force.
        if (!closed)
            continue;
        // "$HOME" must end the value or be followed by '/', so "$HOMEMUSIC" is not expanded.
        // "$HOME/Bilder/" becomes home + "/Bilder/" and loses its last slash on return.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            found = home + value.substr(5);
        else if (!value.empty() && value[0] == '/')
            found = value;
        // A later line of the same key wins, as when the file is sourced by a shell.
    }
    return found.empty() ? found : withoutTrailingSlashes(found);
}

} // namespace

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return withoutTrailingSlashes(home);
    struct passwd pw {};
    struct passwd* result = nullptr;
    // Holds the strings that pw points to, so it must live until pw_dir has been copied into the
    // returned string.
    std::vector<char> buffer(16384);
    // getpwuid_r also returns 0 when the user has no entry; only a non-null result tells that pw
    // was filled.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && pw.pw_dir &&
        pw.pw_dir[0] == '/')
        return withoutTrailingSlashes(pw.pw_dir);
    return {};
}

// The variable alone is enough when it is absolute; the home folder is looked up only for the
// fallback. A null `variable` goes straight to the fallback.
std::string xdgBaseFolder(const char* variable, const char* fallback) {
    const char* value = variable ? std::getenv(variable) : nullptr;
    if (value && value[0] == '/')
        return withoutTrailingSlashes(value);
    const std::string home = homeFolder();
    if (home.empty())
        return {};
    return withoutTrailingSlashes(home + "/" + fallback);
}

std::string knownFolderPath(KnownFolder folder, bool current) {
    // Looked up before the role is examined, so without a home folder even a role whose XDG
    // variable is set gives an empty path.
    const std::string home = homeFolder();
    if (home.empty())
        return {};
    switch (folder) {
    case KnownFolder::home:
        return home;
    case KnownFolder::roamingAppData:
        return xdgBaseFolder("XDG_CONFIG_HOME", ".config");
    case KnownFolder::localAppData:
    case KnownFolder::commonDocuments:
        return xdgBaseFolder("XDG_DATA_HOME", ".local/share");
    default:
        break;
    }
    UserDir dir{};
    if (!userDirOf(folder, dir))
        return {};
    // The settings file is read anew on each such call. A missing file, missing key or unusable
    // value falls through to the default name.
    if (current) {
        const std::string file = xdgBaseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs";
        std::string value = readUserDirsValue(file, dir.key, home);
        if (!value.empty())
            return value;
    }
    return home + "/" + dir.fallback;
}

std::string csidlFolderPath(int csidl, bool current) {
    switch (csidl) {
    case CSIDL_PERSONAL:
        return knownFolderPath(KnownFolder::documents, current);
    case CSIDL_DESKTOPDIRECTORY:
        return knownFolderPath(KnownFolder::desktop, current);
    case CSIDL_APPDATA:
        return knownFolderPath(KnownFolder::roamingAppData, current);
    case CSIDL_LOCAL_APPDATA:
        return knownFolderPath(KnownFolder::localAppData, current);
    case CSIDL_MYPICTURES:
        return knownFolderPath(KnownFolder::pictures, current);
    case CSIDL_PROFILE:
        return knownFolderPath(KnownFolder::home, current);
    case CSIDL_COMMON_DOCUMENTS:
        return knownFolderPath(KnownFolder::commonDocuments, current);
    default:
        return {};
    }
}

} // namespace shell
