/*
 * Provides file, image and string helpers that the rest of the layer calls independently of each
 * other. The file functions report trouble through their return value, and several accept only
 * what they have tested first, such as a real folder or a free name. Tree deletion works through
 * open folder descriptors and lets the final rmdir tell whether everything went. The narrow and
 * wide string functions share one template each, so both behave alike.
 */
#include "imagefile/FileHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"

// With exiftool a single dash selects tags to copy and a double dash excludes one, so these lists
// mean everything but the named tags.
const std::vector<std::string> kTemporaryTiffTagCopy = {
    "-all", "--ImageWidth", "--ImageHeight", "--ExifImageWidth", "--ExifImageHeight", "--ColorSpace"};
const std::vector<std::string> kUprightTiffTagCopy = {
    "-all",        "--Orientation", "--ImageWidth", "--ImageHeight", "--ExifImageWidth", "--ExifImageHeight",
    "--ColorSpace"};

namespace {
// Errs towards "exists": lstat also finds a link whose target is gone, and an error other than
// ENOENT, such as a denied folder, counts as taken.
bool pathExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Deepest folder nesting the tree deletion descends into; each level holds one descriptor.
constexpr int kMaxTreeDepth = 128;

// Takes over dirFd: closedir releases it at the end, or close does when no stream can be made from
// it. Failures are not reported; an entry that cannot be removed simply stays.
void emptyFolderAt(int dirFd, int depth) {
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return;
    }
    // The names are collected before anything is deleted, because removing entries while readdir
    // is still walking the folder makes it unspecified which ones it returns.
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // The top folder has depth 0, so folders at depths 0 to 127 are emptied. A deeper one
            // is not opened, and the removal below then succeeds only if it is already empty.
            if (depth + 1 < kMaxTreeDepth) {
                int child = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0)
                    emptyFolderAt(child, depth + 1);
            }
            unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dirfd(dir), name.c_str(), 0);
        }
    }
    closedir(dir);
}

// Replacing "a" by "aa" in "aba" gives "aabaa" and 2. Moving past each replacement is what ends
// the loop; searching inside it would find the new "a" again forever.
template <typename S> int replaceAll(S& text, const S& find, const S& replacement) {
    if (text.empty() || find.empty() || find.size() > text.size())
        return 0;
    int count = 0;
    size_t pos = 0;
    while ((pos = text.find(find, pos)) != S::npos) {
        text.replace(pos, find.size(), replacement);
        pos += replacement.size();
        ++count;
    }
    return count;
}

// Splitting ",a,,b" at "," gives "a" and "b": a piece is stored only when it has a length, and the
// tail is added after the loop. An empty separator yields the whole text as one piece.
template <typename S> int splitAll(std::vector<S>& list, const S& text, const S& separator) {
    list.clear();
    if (text.empty())
        return 0;
    if (separator.empty()) {
        list.push_back(text);
        return 1;
    }
    size_t start = 0;
    for (;;) {
        size_t pos = text.find(separator, start);
        if (pos == S::npos)
            break;
        if (pos > start)
            list.push_back(text.substr(start, pos - start));
        start = pos + separator.size();
    }
    if (start < text.size())
        list.push_back(text.substr(start));
    return static_cast<int>(list.size());
}
} // namespace

bool makeUniqueFileName(XString& out, const XString& folder, const char16_t* extension) {
    if (folder.isNull() || folder.length() == 0)
        return false;
    std::string base = folder.utf8();
    struct stat st {};
    // Unlike the deletion below, stat follows links, so a link to a folder is accepted here.
    if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (base.back() != '/')
        base.push_back('/');
    std::string ext = extension ? XString(extension).utf8() : "";
    // Each thread seeds its own generator once, so concurrent calls need no lock.
    thread_local std::minstd_rand generator{std::random_device{}()};
    // There are 32768 possible numbers for a folder and extension, and draws may repeat. The
    // extension is appended as given, so it must bring its own dot.
    std::uniform_int_distribution<int> number(0, 32767);
    // Bounded: when every number is taken the loop would otherwise never end.
    for (unsigned i = 0; i < kMaxUniqueFileNameTries; ++i) {
        std::string candidate = base + std::to_string(number(generator)) + ext;
        if (!pathExists(candidate)) {
            out = XString::fromUTF8(candidate);
            return true;
        }
    }
    logMessage(XLogLevel::error, "", "no free file name in %s", base.c_str());
    return false;
}

bool copyFileChunked(const XString& source, const XString& target, uint32_t overwrite) {
    if (source.isNull() || target.isNull())
        return false;
    if (access(source.utf8(), R_OK) != 0)
        return false;
    if (!(overwrite & 1) && pathExists(target.utf8()))
        return false;
    XFILE in = openXFILE(source, "rb");
    if (!in)
        return false;
    // The size is taken from the opened stream, so it belongs to the very file being read.
    struct stat st {};
    if (fstat(fileno(in.get()), &st) != 0)
        return false;
    XFILE out = openXFILE(target, "wb");
    if (!out)
        return false;
    // 64-bit length: files of 2 GiB and more are copied whole; an empty file gives an empty target.
    const uint64_t length = static_cast<uint64_t>(st.st_size);
    // The size only sets the buffer; the copy runs until a short read. A 40 MiB file is read as
    // 16, 16 and 8 MiB, while an empty file gets a one-byte buffer and ends on its first read.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(length > 0 ? length : 1, 16u << 20));
    std::vector<uint8_t> buffer(chunk);
    for (;;) {
        size_t got = fread(buffer.data(), 1, chunk, in.get());
        if (got > 0 && fwrite(buffer.data(), 1, got, out.get()) != got)
            return false;
        if (got < chunk) {
            if (ferror(in.get()))
                return false;
            break;
        }
    }
    if (fflush(out.get()) != 0)
        return false;
    FILE* raw = out.get();
    // fflush has passed the data to the system, and fsync asks for it to reach the disk. EINVAL
    // means the target does not support syncing, which is no copy error.
    return fsync(fileno(raw)) == 0 || errno == EINVAL;
}

bool deleteDirectoryTree(const XString& folder, bool removeSelf) {
    if (folder.isNull() || folder.length() == 0)
        return false;
    std::string path = folder.utf8();
    struct stat st {};
    // lstat: a symbolic link to a folder is not a folder here, so nothing outside is touched.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // O_NOFOLLOW repeats the link test at the moment of opening, in case the path changed after
    // lstat.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        emptyFolderAt(fd, 0);
    if (!removeSelf)
        return true;
    // rmdir refuses a folder that still has entries, so this result also reflects deletions that
    // failed silently further down.
    return rmdir(path.c_str()) == 0;
}

bool getFileWriteTime(uint64_t& fileTime, const XString& path) {
    if (path.isNull() || path.length() == 0)
        return false;
    int fd = open(path.utf8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    close(fd);
    if (!ok)
        return false;
    constexpr uint64_t kEpochDelta = 116444736000000000ull; // 1601 to 1970 in 100-ns units
    // One second and 500 ns after 1970 add 10000000 + 5 units. A time before 1970 also works: the
    // negative seconds wrap in unsigned arithmetic and the sum wraps back.
    fileTime = kEpochDelta + static_cast<uint64_t>(st.st_mtim.tv_sec) * 10000000ull +
               static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
    return true;
}

void removeFileAndClear(XString& path) {
    if (!path.isNull() && path.length() > 0)
        unlink(path.utf8());
    path = XString();
}

XUID makeUniqueIDFromGuid(const ImageFile::XGUID& guid) {
    // Only a bare pointer is passed on, without a length, so the size is fixed at compile time.
    static_assert(sizeof(ImageFile::XGUID) == 16, "GUID layout");
    return XUID::initWithBytes(&guid);
}

void clearImage(XImage& image) {
    image = XImage();
}

bool allocateImage(XImage& image, int32_t width, int32_t height, uint32_t channels,
                   uint32_t bytesPerChannel) {
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3 && channels != 4) ||
        (bytesPerChannel != 1 && bytesPerChannel != 2))
        return false;
    // Bad arguments have left the image untouched, but from here on its old pixels are gone, even
    // when the allocation fails.
    image = XImage(__XSizeI{width, height}, makePixelFormat(bytesPerChannel, channels, true));
    return !image.isEmpty();
}

int replaceAllString(std::string& text, const std::string& find, const std::string& replacement) {
    return replaceAll(text, find, replacement);
}
int replaceAllWString(std::u16string& text, const std::u16string& find, const std::u16string& replacement) {
    return replaceAll(text, find, replacement);
}
int splitToList(std::vector<std::string>& list, const std::string& text, const std::string& separator) {
    return splitAll(list, text, separator);
}
int splitWString(std::vector<std::u16string>& list, const std::u16string& text,
                 const std::u16string& separator) {
    return splitAll(list, text, separator);
}
