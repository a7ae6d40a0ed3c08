#pragma once
// The user's folders by role, read from the XDG user-directory settings: what the shell's
// special folders are to the windowed programs and the console program.

#include <string>

namespace shell {

/// Folders by role.
enum class KnownFolder {
    home,           ///< $HOME
    desktop,        ///< XDG_DESKTOP_DIR
    documents,      ///< XDG_DOCUMENTS_DIR
    downloads,      ///< XDG_DOWNLOAD_DIR
    music,          ///< XDG_MUSIC_DIR
    pictures,       ///< XDG_PICTURES_DIR
    videos,         ///< XDG_VIDEOS_DIR
    roamingAppData, ///< $XDG_CONFIG_HOME (~/.config): settings that follow the user
    localAppData,   ///< $XDG_DATA_HOME (~/.local/share): data of this machine
    commonDocuments ///< where the programs keep their data folders: $XDG_DATA_HOME as well
};

/// The folder's path (UTF-8, no trailing '/'). `current` reads the user's settings
/// ($XDG_CONFIG_HOME/user-dirs.dirs); otherwise the default below the home folder is given.
/// Empty when the home folder is unknown. The folder is not created.
std::string knownFolderPath(KnownFolder folder, bool current = true);

/// The home folder: $HOME when it is an absolute path, else the password database's entry;
/// empty when neither is known.
std::string homeFolder();

/// A base folder of the XDG base-directory rules: the variable's value when it is an absolute
/// path, else $HOME + "/" + fallback. Empty without a home folder.
std::string xdgBaseFolder(const char* variable, const char* fallback);

} // namespace shell

// ---- the shell folder numbers the programs ask for ----
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_DRIVES = 0x0011; ///< the computer: no folder of its own (see MountPoints.h)
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_MYPICTURES = 0x0027;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr int CSIDL_COMMON_DOCUMENTS = 0x002E;

namespace shell {
/// The folder of a CSIDL number above (`current` as for knownFolderPath); empty for an unknown
/// number and for CSIDL_DRIVES.
std::string csidlFolderPath(int csidl, bool current = true);
} // namespace shell
