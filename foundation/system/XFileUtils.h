#pragma once
// Small helpers for the program's own file, the temporary folder, new temporary files,
// whole-file reads and handing a file or address to the desktop's opener.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/XString.h"

/// Body of a shared C-library file handle; closes the FILE when the last handle goes.
struct __XFILEObj {
    explicit __XFILEObj(FILE* f) : file(f) {}
    __XFILEObj(const __XFILEObj&) = delete;
    __XFILEObj& operator=(const __XFILEObj&) = delete;
    virtual ~__XFILEObj();
    FILE* file;
};

/// Shared handle to an open C-library file; empty when the file could not be opened.
class XFILE {
public:
    XFILE() = default;
    explicit XFILE(FILE* file) : _obj(file ? std::make_shared<__XFILEObj>(file) : nullptr) {}
    bool isNull() const { return !_obj; }
    explicit operator bool() const { return _obj != nullptr; }
    /// The FILE, or null for an empty handle.
    FILE* get() const { return _obj ? _obj->file : nullptr; }

private:
    std::shared_ptr<__XFILEObj> _obj;
};

/// Full path of the running program's file (from /proc/self/exe); empty on failure.
XString getCurrentExeFilePath();
/// The program folder: the folder holding the running program's file; empty on failure.
XString getProgramFolder();

/// The system's temporary folder: $TMPDIR when set and not empty, else /tmp. Throws
/// std::filesystem::filesystem_error ("temp_directory_path") when that is not an existing folder.
XString getTempDirectory();

/// Creates a new empty file "<prefix>_<n>.tmp" (then "<prefix>_<n>(1).tmp", ...) in an existing folder,
/// n being the process's age in whole seconds; returns its path. Empty when the prefix or folder is
/// empty, the folder does not exist, or no file can be created (the numbering stops at the first
/// failure other than "exists", and after kMaxUniqueTempTries names). Throws filesystem_error
/// ("exists" or "status") for unexpected failures of the folder test.
XString makeUniqueTempFilePath(const XString& prefix, const XString& folder);

/// Most names makeUniqueTempFilePath tries before it gives up.
constexpr unsigned kMaxUniqueTempTries = 10000;

/// The longest name makeUniqueTempFilePath can give with a prefix of `prefixBytes` bytes (whatever the
/// process's age and however many names are taken).
size_t longestUniqueTempFileName(size_t prefixBytes);

namespace xfile_detail {
/// makeUniqueTempFilePath with the process age `seconds` and the try limit given (for tests).
XString makeUniqueTempFilePathAt(const XString& prefix, const XString& folder, uint64_t seconds,
                                 unsigned maxTries);
/// The process's age in seconds, rounded to the nearest whole second.
uint64_t processAgeSeconds();
} // namespace xfile_detail

/// Opens a file with a C-library mode ("rb", "w+x", ...; at most 15 characters). The descriptor is
/// not inherited by started programs. An empty path, a null or too long mode, or a failed open
/// give an empty handle (errno tells why).
XFILE openXFILE(const XString& path, const char* mode);

/// Gets a buffer of at least the given byte count, or null.
using XFileOutput = std::function<void*(size_t bytes)>;

/// Reads a whole file into the buffer the output function gives for its size. An empty file returns
/// true without calling it. False for an empty path or function, an unreadable file, a length that
/// cannot be told, a null buffer or a short read.
bool readFileData(const XString& path, const XFileOutput& output);
/// The same into a vector, resized to the file's size (kept as it was for an empty file).
bool readFileData(const XString& path, std::vector<uint8_t>& data);
bool readFileData(const XString& path, std::vector<char>& data);

/// True when `path` is `folder` or lies below it: both made absolute with links and "." and ".." resolved
/// (as far as they exist), then compared name by name, each name without regard to ASCII case. A longer
/// sibling ("/opt/bin2" beside "/opt/bin") is not inside. False for an empty text or a path that cannot
/// be resolved.
bool isSameOrInsideFolder(const std::string& path, const std::string& folder);

/// Opens a file or address with the desktop's registered application (xdg-open, started with an
/// argument vector, never a shell). False for a null or empty text or when the opener cannot start;
/// with `failureWaitMs`, also when the opener ends within that time with a failure (it finds no
/// application for the item, or the application does not start). An opener still running then has
/// started one.
bool shellOpen(const char16_t* pathOrAddress, int failureWaitMs = 0);

/// True when the path names a regular file (links followed). The test opens without waiting (a FIFO or
/// a device never blocks it) and reads nothing; otherwise `reason` (when given) says what the path is:
/// "does not exist", "is a folder", "is not a regular file (a FIFO, socket or device)", or the system's
/// text of the failure.
bool isRegularFile(const XString& path, std::string* reason = nullptr);

/// Marks a temporary file as in use by this process: an exclusive lock on it held by the returned
/// descriptor until it is closed (by the process's end too, however it ends). -1 when the file cannot be
/// opened or is locked already. removeStaleTempFiles leaves locked files alone.
int holdTempFile(const XString& path);
/// The same lock for a file already open.
bool holdTempFile(int fd);

/// The permission bits a new file that replaces `target` gets: the read and write bits of the regular
/// file it replaces, else (no file there, or a link, folder or other kind of file) 0666 less the umask.
/// Never execute, set-user-id, set-group-id or sticky bits, and never those of what a link points at.
unsigned replacementFileMode(const std::string& target);
/// The process's umask, read without changing it.
unsigned currentUmask();

/// Removes the regular files of this user directly in the folder whose names `matches` accepts and that
/// no live process holds (holdTempFile): the temporary files of runs that were killed. Links and other
/// users' files are left. The number removed.
size_t removeStaleTempFiles(const XString& folder,
                            const std::function<bool(const std::string& name)>& matches);
/// True for the names of temporary files beside outputs: ".lumiderma-<kind>_<n>.tmp" or
/// ".lumiderma-<kind>_<n>(<k>).tmp".
bool isOutputTempFileName(const std::string& name);
