#pragma once
// Deleting to the trash (the freedesktop trash layout), deleting for good, renaming without ever
// replacing a file, and putting trashed files back. Paths are UTF-8.

#include <ctime>
#include <string>
#include <vector>

namespace shell {

/// One entry of a trash folder.
struct TrashEntry {
    std::string trashFolder;  ///< the trash folder holding "files" and "info"
    std::string name;         ///< the entry's name in "files" (and "<name>.trashinfo" in "info")
    std::string originalPath; ///< the absolute path it was deleted from
    std::string deletionDate; ///< as written: YYYY-MM-DDThh:mm:ss, local time
};

/// Moves a file or folder into the trash of its file system: the home trash
/// ($XDG_DATA_HOME/Trash) when it lies on the same file system, else the trash of the mount point
/// it lies on ($topdir/.Trash/$uid when the administrator provided $topdir/.Trash, else
/// $topdir/.Trash-$uid). The info entry is made first, under a name no other entry has (a taken
/// name gets ".2", ".3"... before its extension); nothing in the trash is ever replaced. False with
/// a reason when the path does not exist or the move fails (the info entry is then removed).
bool moveToTrash(const std::string& path, TrashEntry* entry = nullptr, std::string* error = nullptr);

/// The entries of the trash folders of this user: the home trash and the trash of every mount
/// point (entries whose info cannot be read are left out).
std::vector<TrashEntry> listTrash();

/// Puts a trashed entry back where it came from. `name` is the entry's name in its trash folder
/// (`trashFolder` empty: the first trash folder holding that name). Missing parent folders are
/// made again; an existing file at the original path is never replaced (false, "exists").
bool restoreFromTrash(const std::string& name, const std::string& trashFolder = {},
                      std::string* error = nullptr);

/// Deletes every path: all must exist (checked before anything is deleted); then each goes to the
/// trash (`toTrash`) or is removed for good, folders with their contents (links are removed, never
/// followed). False at the first failure, with its reason; paths deleted before it stay deleted.
bool deletePaths(const std::vector<std::string>& paths, bool toTrash, std::string* error = nullptr);

/// Renames `oldName` to `newName` inside `folder` (plain names, no '/'); never replaces an existing
/// entry (false, "exists"). Equal names succeed at once without touching anything.
bool renameInFolder(const std::string& folder, const std::string& oldName, const std::string& newName,
                    std::string* error = nullptr);

/// Moves `from` to `to` on one file system unless `to` exists; the atomic no-replace rename where
/// the file system has it, else a hard link and unlink for files. False with errno set.
bool renameNoReplace(const std::string& from, const std::string& to);

/// The percent-encoding of a path as the trash info keeps it (bytes other than letters, digits,
/// "-_.!~*'()" and "/" as %XX), and back (false for a malformed escape).
std::string encodeTrashPath(const std::string& path);
bool decodeTrashPath(const std::string& text, std::string& path);

} // namespace shell
