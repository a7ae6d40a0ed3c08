// File, folder and process helpers. None of them keeps state between calls.
#include "foundation/system/XFileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/process/ChildProcess.h"

namespace {

// The monotonic clock does not jump when the wall clock is set, so differences between two
// readings stay usable as an age.
int64_t monotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Taken while the program's static data is set up: the start of the process's age.
const int64_t gProcessStart = monotonicNanoseconds();

std::filesystem::path toPath(const XString& s) {
    return std::filesystem::path(std::string(s.utf8()));
}

// The answers that mean "nothing there" rather than a failing query.
bool isNotFound(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
           ec == std::errc::filename_too_long || ec == std::errc::too_many_symbolic_link_levels ||
           ec == std::errc::invalid_argument;
}

// Folder + "/" + name, without doubling a trailing separator.
XString joinPath(const XString& folder, const XString& name) {
    std::string path = folder.utf8();
    // "/tmp" and "/tmp/" both give "/tmp/name"; an empty folder gives "/name", so callers rule
    // that out first.
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name.utf8();
    return XString::fromUTF8(path);
}

} // namespace

__XFILEObj::~__XFILEObj() {
    if (file)
        fclose(file);
}

XString getCurrentExeFilePath() {
    std::string buffer;
    // readlink neither ends the text with a null nor reports a cut. A result that fills the buffer
    // may therefore be incomplete and is read again at twice the size: 260, 520, 1040 and so on up
    // to 532480.
    for (size_t size = 260; size <= (1u << 20); size *= 2) {
        buffer.assign(size, '\0');
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0)
            return XString();
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return XString::fromUTF8(buffer);
        }
    }
    return XString();
}

XString getProgramFolder() {
    XString exe = getCurrentExeFilePath();
    std::string text = exe.utf8();
    size_t slash = text.rfind('/');
    if (slash == std::string::npos)
        return XString();
    // For "/opt/app/tool" this gives "/opt/app"; for "/tool" the slash is at 0 and the root itself
    // is returned instead of an empty text.
    return XString::fromUTF8(slash == 0 ? std::string("/") : text.substr(0, slash));
}

XString getTempDirectory() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    // "/var/tmp//" becomes "/var/tmp", while the size test keeps a lone "/" from being emptied.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::error_code ec;
    bool isDir = std::filesystem::is_directory(dir, ec);
    if (!isDir) {
        // A path that exists but is no folder leaves ec clear, so the exception is given a cause
        // here.
        if (!ec)
            ec = std::make_error_code(std::errc::not_a_directory);
        throw std::filesystem::filesystem_error("temp_directory_path", dir, ec);
    }
    return XString::fromUTF8(dir);
}

namespace xfile_detail {

uint64_t processAgeSeconds() {
    int64_t ns = monotonicNanoseconds() - gProcessStart;
    if (ns < 0)
        ns = 0;
    // Adding half a second rounds to the nearest second: 1.4 s gives 1, 1.5 s gives 2.
    return static_cast<uint64_t>((ns + 500000000LL) / 1000000000LL);
}

XString makeUniqueTempFilePathAt(const XString& prefix, const XString& folder, uint64_t seconds,
                                 unsigned maxTries) {
    if (prefix.length() == 0 || folder.length() == 0)
        return XString();
    std::filesystem::path dir = toPath(folder);
    std::error_code ec;
    bool exists = std::filesystem::exists(dir, ec);
    if (ec) {
        // A folder that is not there gives an empty result, but a query that fails for another
        // reason, such as denied access, throws; callers have to expect both.
        if (isNotFound(ec))
            return XString();
        throw std::filesystem::filesystem_error("exists", dir, ec);
    }
    if (!exists)
        return XString();
    bool isDir = std::filesystem::is_directory(dir, ec);
    if (ec) {
        if (isNotFound(ec))
            return XString();
        throw std::filesystem::filesystem_error("status", dir, ec);
    }
    if (!isDir)
        return XString();

    const unsigned long long n = seconds;
    // With prefix "a", 12 seconds and maxTries 3 the names tried are "a_12.tmp", "a_12(1).tmp" and
    // "a_12(2).tmp". With maxTries 0 nothing is tried.
    for (unsigned k = 0; k < maxTries; ++k) {
        XString name = k == 0 ? XString::formatUTF8("%s_%llu.tmp", prefix.utf8(), n)
                              : XString::formatUTF8("%s_%llu(%u).tmp", prefix.utf8(), n, k);
        XString path = joinPath(folder, name);
        // The "x" makes the check for an existing file and its creation one step, so two processes
        // cannot both get the same name. The handle closes on return, but the empty file stays and
        // keeps the name taken.
        XFILE file = openXFILE(path, "w+x");
        if (file)
            return path;
        // Only a name in use is worth another number; a folder that takes no new
        // file (no write access, read-only, full) fails the same way for every name.
        if (errno != EEXIST)
            return XString();
    }
    return XString();
}

} // namespace xfile_detail

// An upper bound in bytes, without a terminating null: the prefix, 20 digits for the largest
// 64-bit number, the digits of the highest try and 7 fixed characters.
size_t longestUniqueTempFileName(size_t prefixBytes) {
    // "<prefix>_<n>(<k>).tmp": n of 64 bits, k below kMaxUniqueTempTries.
    return prefixBytes + std::to_string(~uint64_t(0)).size() +
           std::to_string(kMaxUniqueTempTries - 1).size() + std::strlen("_().tmp");
}

XString makeUniqueTempFilePath(const XString& prefix, const XString& folder) {
    return xfile_detail::makeUniqueTempFilePathAt(prefix, folder, xfile_detail::processAgeSeconds(),
                                                  kMaxUniqueTempTries);
}

XFILE openXFILE(const XString& path, const char* mode) {
    if (!mode || path.length() == 0) {
        // errno is set by hand because makeUniqueTempFilePathAt reads it after a failed open; an
        // EEXIST left from an earlier call would look like a name in use.
        errno = EINVAL;
        return XFILE();
    }
    size_t modeLength = std::strlen(mode);
    // At most 15 characters plus the added "e" and the null take 17 of the 20 bytes in fullMode.
    if (modeLength == 0 || modeLength > 15) {
        errno = EINVAL;
        return XFILE();
    }
    // "e" keeps the descriptor out of programs started later (xdg-open, exiftool, the service).
    char fullMode[20];
    std::memcpy(fullMode, mode, modeLength);
    fullMode[modeLength] = 'e';
    fullMode[modeLength + 1] = '\0';
    FILE* f = std::fopen(path.utf8(), fullMode);
    return XFILE(f);
}

bool readFileData(const XString& path, const XFileOutput& output) {
    if (path.length() == 0 || !output)
        return false;
    XFILE file = openXFILE(path, "rb");
    if (!file)
        return false;
    // The size comes from the open descriptor and not from the path, so it describes the very file
    // that is read even if the path is replaced meanwhile.
    struct stat st {};
    if (fstat(fileno(file.get()), &st) != 0 || st.st_size < 0)
        return false;
    // Only regular files have a length that is their content's size.
    if (!S_ISREG(st.st_mode))
        return false;
    // An empty file succeeds without a call to output, so a true result does not imply that a
    // buffer was asked for.
    if (st.st_size == 0)
        return true;
    auto size = static_cast<size_t>(st.st_size);
    void* buffer = output(size);
    if (!buffer)
        return false;
    // Reads one item of the whole size, so a file that shrank after the fstat gives 0 items and
    // false. The buffer may then be partly filled.
    return std::fread(buffer, size, 1, file.get()) == 1;
}

bool readFileData(const XString& path, std::vector<uint8_t>& data) {
    // The vector is resized before the read, so after a failed read it can hold the new size
    // without the file's content.
    return readFileData(path, [&](size_t n) -> void* {
        data.resize(n);
        return data.data();
    });
}

bool readFileData(const XString& path, std::vector<char>& data) {
    return readFileData(path, [&](size_t n) -> void* {
        data.resize(n);
        return data.data();
    });
}

bool isSameOrInsideFolder(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty())
        return false;
    std::error_code pathError, folderError;
    // Resolves links and ".." in the part that exists, so neither path has to exist in full.
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, pathError);
    const std::filesystem::path f = std::filesystem::weakly_canonical(folder, folderError);
    if (pathError || folderError)
        return false;
    auto name = p.begin();
    // Compares whole components, ignoring case: "/a/bc" is not inside "/a/b", but "/A/b/c" is.
    // Running out of folder components without a mismatch means the same folder or one below it.
    for (const std::filesystem::path& part : f) {
        if (part.empty())
            continue; // a trailing separator
        if (name == p.end() || ::strcasecmp(name->c_str(), part.c_str()) != 0)
            return false;
        ++name;
    }
    return true;
}

bool shellOpen(const char16_t* pathOrAddress, int failureWaitMs) {
    if (!pathOrAddress || !*pathOrAddress)
        return false;
    std::string target = utf16ToUTF8(pathOrAddress);
    // A text starting with "-" would be read as an option by the opener.
    if (target[0] == '-')
        target = "./" + target;
    childprocess::StartOptions options;
    options.arguments = {"xdg-open", target};
    options.searchPath = true;
    const pid_t pid = childprocess::start(options);
    if (pid <= 0)
        return false;
    int status = 0;
    // An opener that ends within the wait is judged by its exit status. Otherwise the true result
    // below says only that it was started.
    if (failureWaitMs > 0 && childprocess::waitFor(pid, failureWaitMs, &status))
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The opener may keep running with the application it starts; collect it
    // when it ends so it does not linger as a zombie.
    childprocess::collectWhenDone(pid);
    return true;
}

// Tests by opening, so a file the process may not read is refused too, with the system's error
// text as the reason. On success reason is left as it was.
bool isRegularFile(const XString& path, std::string* reason) {
    auto say = [&](const char* text) {
        if (reason)
            *reason = text;
        return false;
    };
    if (path.isNull() || path.length() == 0)
        return say("is an empty path");
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, for ever.
    const int fd = ::open(path.utf8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return say("does not exist");
        if (reason)
            *reason = std::strerror(error);
        return false;
    }
    struct stat st {};
    const bool statOk = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!statOk)
        return say("cannot be examined");
    if (S_ISDIR(st.st_mode))
        return say("is a folder");
    if (!S_ISREG(st.st_mode))
        return say("is not a regular file (a FIFO, socket or device)");
    return true;
}

bool holdTempFile(int fd) {
    if (fd < 0)
        return false;
    // Only an interrupted call is repeated; a lock held through another open of the file fails at
    // once instead of waiting.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

int holdTempFile(const XString& path) {
    if (path.isNull() || path.length() == 0)
        return -1;
    // O_NOFOLLOW refuses a link as the last component. The caller owns the returned descriptor and
    // must keep it open, since closing it gives up the lock.
    const int fd = ::open(path.utf8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (!holdTempFile(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

size_t removeStaleTempFiles(const XString& folder,
                            const std::function<bool(const std::string& name)>& matches) {
    if (folder.isNull() || folder.length() == 0 || !matches)
        return 0;
    const int dirFd = ::open(folder.utf8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    // From here dir owns dirFd and closedir closes it, so the closedir has to come after the last
    // use of dirFd in the loop below. Only when fdopendir fails is the descriptor closed by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    // The names are gathered first so that no entry is removed while the folder is still being
    // read.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && matches(name))
            names.push_back(name);
    }
    size_t removed = 0;
    for (const std::string& name : names) {
        struct stat st {};
        // Leaves alone links, folders, special files and files of other users; the link itself is
        // examined, not its target.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // The lock is free only when the process that made the file is gone (or never held it).
        struct stat held {};
        // The name may have been given to another file between the fstatat and the open, so inode
        // and device must match before the unlink. The unlink happens while the lock is still
        // held; closing fd then releases it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_ino == st.st_ino &&
            held.st_dev == st.st_dev && ::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

bool isOutputTempFileName(const std::string& name) {
    static const std::string kPrefix = ".lumiderma-", kSuffix = ".tmp";
    // The length test comes first because the suffix position is a subtraction that would wrap for
    // a short name. With 11 and 4 characters for prefix and suffix, a name needs at least 16.
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return false;
    // ".lumiderma-out_12(1).tmp" matches: its last underscore is followed by a digit.
    // ".lumiderma-_5.tmp" does not, as nothing stands between prefix and underscore.
    const size_t underscore = name.rfind('_');
    return underscore != std::string::npos && underscore > kPrefix.size() && underscore + 1 < name.size() &&
           std::isdigit(static_cast<unsigned char>(name[underscore + 1]));
}

unsigned currentUmask() {
    // The status file tells it without the change and change back that umask(2) needs (which another
    // thread creating a file meanwhile would feel).
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        // The value is read as octal, so "0022" becomes 022; lines that do not begin with the
        // label convert nothing and are passed over.
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return mask & 0777;
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask & 0777;
}

unsigned replacementFileMode(const std::string& target) {
    struct stat st {};
    // lstat does not follow links, so a link gets the default mode below. For a regular file only
    // read and write bits are kept: 0755 gives 0644.
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 0666;
    // The mode a newly created file would get: with a umask of 022 this is 0644, with 077 it is
    // 0600.
    return 0666 & ~currentUmask();
}
