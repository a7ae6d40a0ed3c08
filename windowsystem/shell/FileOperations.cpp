// The freedesktop trash, deleting for good and renaming without replacing.
#include "windowsystem/shell/FileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "windowsystem/shell/KnownFolders.h"
#include "windowsystem/shell/MountPoints.h"

namespace fs = std::filesystem;

namespace shell {

namespace {

// Returns false whatever happens, so a caller can store the reason and leave in one return
// statement; a null error drops the text.
bool fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

// The code is passed by value, so callers hand over errno before the string work here can change
// it.
bool failErrno(std::string* error, const std::string& what, int code) {
    return fail(error, what + ": " + std::strerror(code));
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A trailing slash would give an empty name, so moveToTrash strips such slashes before it calls
// this.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// A private folder of ours: made 0700 when missing; must be a real folder (not a link) owned by
/// this user.
bool ensurePrivateFolder(const std::string& path) {
    // EEXIST is let through because the folder may be left from an earlier run; the lstat below
    // then decides whether what stands there is acceptable.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

/// Makes every missing level of a folder path.
bool ensureFolderTree(const std::string& path) {
    std::error_code ec;
    // The error code is overwritten by the next call: what counts is whether a folder stands there
    // afterwards, whoever made it.
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

// An empty result means no data folder is known: moveToTrash then fails, and trashFolders leaves
// the home trash out.
std::string homeTrashFolder() {
    const std::string data = xdgBaseFolder("XDG_DATA_HOME", ".local/share");
    return data.empty() ? data : data + "/Trash";
}

/// The trash folder of a mount's top folder, when one exists or can be made: $topdir/.Trash/$uid
/// where $topdir/.Trash is a sticky folder (not a link), else $topdir/.Trash-$uid.
std::string topTrashFolder(const std::string& topdir, bool create) {
    // The root becomes an empty prefix, so the names built below start with one slash, "/.Trash"
    // and not "//.Trash".
    const std::string top = topdir == "/" ? std::string() : topdir;
    const std::string uid = std::to_string(getuid());
    struct stat st {};
    const std::string shared = top + "/.Trash";
    // The sticky bit matters because a folder shared by several users would otherwise let one of
    // them rename or remove another's subfolder. A shared folder that fails these tests, or whose
    // user subfolder cannot be used, leads on to the per-user folder below.
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + uid;
        if (create ? ensurePrivateFolder(mine) : (lstat(mine.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            return mine;
    }
    const std::string own = top + "/.Trash-" + uid;
    if (create ? ensurePrivateFolder(own)
               : (lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()))
        return own;
    return {};
}

/// The mount's top folder a top-level trash folder belongs to.
std::string topOfTrash(const std::string& trash) {
    // For user id 1000, "/mnt/d/.Trash/1000" has the parent "/mnt/d/.Trash" and so yields
    // "/mnt/d", one level further up; "/mnt/d/.Trash-1000" yields "/mnt/d" directly.
    const std::string parent = parentOf(trash);
    if (baseName(parent) == ".Trash")
        return parentOf(parent);
    return parent;
}

std::string deletionDateNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The format gives 19 characters plus the terminator, well within the buffer.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

/// "name.ext" -> "name.N.ext"; names without an extension (or starting with their only dot) get ".N".
std::string numberedName(const std::string& name, int n) {
    if (n <= 1)
        return name;
    // The last dot counts: "a.tar.gz" with n = 2 becomes "a.tar.2.gz". A dot at position 0 marks a
    // hidden name, so ".profile" becomes ".profile.2".
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return name + "." + std::to_string(n);
    return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

/// Reads an info entry; false when it is not a trash info of the expected form.
bool readInfo(const std::string& file, std::string& path, std::string& date) {
    std::ifstream in(file);
    std::string line;
    bool inGroup = false, sawGroup = false;
    path.clear();
    date.clear();
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Any other group header switches reading off again, so a Path line in a foreign group
            // is ignored.
            inGroup = line == "[Trash Info]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        // The first non-empty value wins and later repeats are skipped. A malformed escape rejects
        // the whole entry, while a missing date is accepted and leaves the date empty.
        if (line.rfind("Path=", 0) == 0 && path.empty()) {
            if (!decodeTrashPath(line.substr(5), path))
                return false;
        } else if (line.rfind("DeletionDate=", 0) == 0 && date.empty()) {
            date = line.substr(13);
        }
    }
    return sawGroup && !path.empty();
}

/// The absolute original path of an entry; false for a relative path that climbs out of its mount
/// or any path with "." or ".." elements (an info entry must not send a file elsewhere).
bool originalPathOf(const std::string& trash, const std::string& recorded, std::string& out) {
    // Whole path elements are compared, so a name such as "a..b" passes while "a/../b" is refused.
    for (const auto& part : fs::path(recorded))
        if (part == ".." || part == ".")
            return false;
    if (!recorded.empty() && recorded[0] == '/') {
        out = recorded;
        return true;
    }
    if (trash == homeTrashFolder())
        return false; // the home trash keeps absolute paths only
    // The reverse of what moveToTrash records: "docs/a.txt" in "/mnt/d/.Trash-1000" becomes
    // "/mnt/d/docs/a.txt". With the root as top the prefix is empty, giving "/docs/a.txt".
    const std::string top = topOfTrash(trash);
    out = (top == "/" ? std::string() : top) + "/" + recorded;
    return true;
}

// The home trash comes first, which decides where restoreFromTrash finds a name that several
// folders hold. Nothing is created here: a mount without a trash folder is left out.
std::vector<std::string> trashFolders() {
    std::vector<std::string> folders;
    const std::string home = homeTrashFolder();
    if (!home.empty())
        folders.push_back(home);
    for (const MountPoint& m : allMounts()) {
        const std::string t = topTrashFolder(m.path, false);
        if (!t.empty() && t != home)
            folders.push_back(t);
    }
    return folders;
}

} // namespace

std::string encodeTrashPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: with a signed char, a UTF-8 byte above 127 would be negative and
    // index outside the hex table.
    for (unsigned char c : path) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::strchr("-_.!~*'()/", c) != nullptr;
        // strchr also finds the terminating zero of its list, so a zero byte would count as kept
        // without the second test.
        if (keep && c != 0) {
            out += static_cast<char>(c);
        } else {
            // The high four bits come first: a space, 0x20, becomes "%20", and the byte 0xC3
            // becomes "%C3".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool decodeTrashPath(const std::string& text, std::string& path) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    path.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            path += text[i];
            continue;
        }
        // Two more characters must follow the percent sign: "%4" has size 2, and 0 + 2 >= 2
        // refuses it, while "%41" has size 3 and passes.
        if (i + 2 >= text.size())
            return false;
        const int hi = value(text[i + 1]), lo = value(text[i + 2]);
        // "%00" is refused along with non-hex digits, since a zero byte would cut the path short
        // once it is passed on as a C string.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        // "%C3" gives 12 * 16 + 3 = 195. The loop's own increment steps over the percent sign and
        // the line below over the two digits.
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Callers read errno right after a false result, to tell a taken name (EEXIST) from other
// failures, so each failing path has to leave it meaningful.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two codes can mean that the flag or the call is unsupported; any other code is a real
    // answer, such as EEXIST for a taken name. EINVAL also comes from moving a folder into itself,
    // which the plain rename at the end refuses again.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system has no no-replace rename: a hard link cannot replace either.
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0)
        return false;
    // Folders cannot be hard-linked, so they take the separate route below.
    if (!S_ISDIR(st.st_mode)) {
        if (link(from.c_str(), to.c_str()) != 0)
            return false;
        if (unlink(from.c_str()) != 0) {
            // When the old name cannot be removed, the new link is taken back so the file does not
            // stay under two names. That unlink may change errno, hence the saved copy.
            const int saved = errno;
            unlink(to.c_str());
            errno = saved;
            return false;
        }
        return true;
    }
    // A folder on such a file system: rename only when nothing is there (checked just before).
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

bool moveToTrash(const std::string& pathIn, TrashEntry* entry, std::string* error) {
    if (pathIn.empty())
        return fail(error, "empty path");
    std::error_code ec;
    // The path is made absolute without resolving links, so a link given here is itself trashed
    // and not its target. The slash stripping below matters for this too: lstat on a link name
    // ending in a slash would follow the link.
    std::string path = fs::absolute(pathIn, ec).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (ec || path == "/")
        return fail(error, "cannot trash " + pathIn);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return failErrno(error, path, errno);

    // The home trash when the file lies on its file system, else the trash of the file's mount.
    std::string trash = homeTrashFolder();
    // The home trash records the absolute path; the branch for other mounts replaces it with one
    // relative to the mount's top.
    std::string recorded = path;
    struct stat trashStat {};
    // The home trash is made ready even for a file on another mount, because its device number is
    // needed for the comparison below. The order matters: parent levels, then the folder, then
    // stat.
    if (trash.empty() || !ensureFolderTree(parentOf(trash)) || !ensurePrivateFolder(trash) ||
        stat(trash.c_str(), &trashStat) != 0)
        return fail(error, "no home trash folder");
    // A rename cannot cross file systems, so differing device numbers call for a trash on the
    // file's own mount.
    if (trashStat.st_dev != st.st_dev) {
        const std::string top = mountPointOf(path);
        trash = topTrashFolder(top, true);
        if (trash.empty())
            return fail(error, "no trash folder on the file system of " + path);
        // For "/mnt/d/docs/a.txt" with top "/mnt/d", substr(7) drops the top and its slash and
        // leaves "docs/a.txt". For the root only the leading slash goes.
        recorded = top == "/" ? path.substr(1) : path.substr(top.size() + 1);
    }
    // The added slash keeps a neighbour such as "/x/Trash2" from matching the trash "/x/Trash".
    if (path == trash || path.rfind(trash + "/", 0) == 0)
        return fail(error, path + " is in the trash");
    const std::string files = trash + "/files", info = trash + "/info";
    if (!ensurePrivateFolder(files) || !ensurePrivateFolder(info))
        return fail(error, "cannot make the folders of " + trash);

    const std::string base = baseName(path);
    const std::string text =
        "[Trash Info]\nPath=" + encodeTrashPath(recorded) + "\nDeletionDate=" + deletionDateNow() + "\n";
    // n = 1 tries the plain name, then ".2", ".3" and so on up to 99999. A name is given up when
    // it is taken in either "info" or "files", so both halves of an entry keep the same name.
    for (int n = 1; n < 100000; ++n) {
        const std::string name = numberedName(base, n);
        const std::string infoFile = info + "/" + name + ".trashinfo";
        // The info entry reserves the name: made exclusively, so no two deletions take one name.
        const int fd = open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failErrno(error, infoFile, errno);
        }
        // A short write counts as failure, and so does a failing close, since some file systems
        // report write errors only there. The half-made entry is removed, leaving the name free.
        const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const bool closed = close(fd) == 0;
        if (!written || !closed) {
            unlink(infoFile.c_str());
            return fail(error, "cannot write " + infoFile);
        }
        const std::string target = files + "/" + name;
        if (!renameNoReplace(path, target)) {
            // errno is saved before unlink can overwrite it; the info entry must go in either
            // case, because no stored file belongs to it.
            const int code = errno;
            unlink(infoFile.c_str());
            if (code == EEXIST)
                continue; // a file without an info entry holds the name
            return failErrno(error, path, code);
        }
        if (entry) {
            entry->trashFolder = trash;
            entry->name = name;
            entry->originalPath = path;
            std::string written;
            // The date is read back from the info file so that it equals what listTrash will
            // report; the recorded path is discarded, as originalPath already holds the absolute
            // one.
            readInfo(infoFile, written, entry->deletionDate);
        }
        return true;
    }
    return fail(error, "no free name in the trash for " + base);
}

std::vector<TrashEntry> listTrash() {
    std::vector<TrashEntry> out;
    for (const std::string& trash : trashFolders()) {
        std::error_code ec;
        // A missing or unreadable "info" folder sets ec and ends the loop for this trash alone;
        // the remaining folders are still listed.
        for (fs::directory_iterator it(trash + "/info", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            const std::string suffix = ".trashinfo";
            // The size test also drops a file called just ".trashinfo", which would give an entry
            // with an empty name.
            if (file.size() <= suffix.size() ||
                file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            TrashEntry e;
            std::string recorded;
            if (!readInfo(it->path().string(), recorded, e.deletionDate) ||
                !originalPathOf(trash, recorded, e.originalPath))
                continue;
            e.trashFolder = trash;
            e.name = file.substr(0, file.size() - suffix.size());
            out.push_back(std::move(e));
        }
    }
    return out;
}

bool restoreFromTrash(const std::string& name, const std::string& trashFolder, std::string* error) {
    // The name is pasted into paths below, so a slash or a dot name could point outside "files"
    // and "info".
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return fail(error, "not a trash entry name: " + name);
    std::vector<std::string> folders =
        trashFolder.empty() ? trashFolders() : std::vector<std::string>{trashFolder};
    for (const std::string& trash : folders) {
        const std::string infoFile = trash + "/info/" + name + ".trashinfo";
        const std::string stored = trash + "/files/" + name;
        struct stat st {};
        // Both halves must exist, otherwise the search goes on in the next folder. lstat lets a
        // trashed link whose target is gone be restored.
        if (lstat(infoFile.c_str(), &st) != 0 || lstat(stored.c_str(), &st) != 0)
            continue;
        std::string recorded, date, original;
        if (!readInfo(infoFile, recorded, date) || !originalPathOf(trash, recorded, original))
            return fail(error, "unreadable trash entry " + infoFile);
        if (!ensureFolderTree(parentOf(original)))
            return fail(error, "cannot make the folder of " + original);
        // On failure the info entry stays, so the item is still listed and can be restored later.
        // It is removed only after the move has succeeded.
        if (!renameNoReplace(stored, original))
            return errno == EEXIST ? fail(error, original + " exists") : failErrno(error, original, errno);
        unlink(infoFile.c_str());
        return true;
    }
    return fail(error, "no trash entry " + name);
}

bool deletePaths(const std::vector<std::string>& paths, bool toTrash, std::string* error) {
    if (paths.empty())
        return fail(error, "nothing to delete");
    // This pass proves existence only at the start. With toTrash, a path listed twice, or one
    // inside a folder listed before it, passes here and then fails in the second pass because it
    // has already moved.
    for (const std::string& p : paths) {
        struct stat st {};
        if (p.empty() || lstat(p.c_str(), &st) != 0)
            return failErrno(error, p.empty() ? std::string("empty path") : p, p.empty() ? ENOENT : errno);
    }
    for (const std::string& p : paths) {
        if (toTrash) {
            if (!moveToTrash(p, nullptr, error))
                return false;
            continue;
        }
        std::error_code ec;
        // remove_all does not treat a missing path as an error, so a duplicate is harmless when
        // deleting for good.
        fs::remove_all(p, ec);
        if (ec)
            return fail(error, p + ": " + ec.message());
    }
    return true;
}

bool renameInFolder(const std::string& folder, const std::string& oldName, const std::string& newName,
                    std::string* error) {
    // An embedded zero byte is refused because c_str() would end the name there and a different
    // entry would be renamed.
    auto plain = [](const std::string& n) {
        return !n.empty() && n.find('/') == std::string::npos && n != "." && n != ".." &&
               n.find('\0') == std::string::npos;
    };
    if (folder.empty() || !plain(oldName) || !plain(newName))
        return fail(error, "a folder and two plain names are needed");
    // Without this shortcut the no-replace rename would find the entry itself under the new name
    // and report that it exists. The entry's existence is not checked here.
    if (oldName == newName)
        return true;
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    if (!renameNoReplace(base + oldName, base + newName))
        return errno == EEXIST ? fail(error, base + newName + " exists")
                               : failErrno(error, base + oldName, errno);
    return true;
}

} // namespace shell
