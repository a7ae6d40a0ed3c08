/*
 * Stores two brush regions per photo in one file and reads them back on request. A key made from
 * the photo's size and name is escaped into a file name, so saving and loading find the same file
 * without an index. A save removes the photo's old file, trims the pool, serialises both regions
 * in memory and then writes a fixed header followed by the two blocks. A load checks that header
 * against the real file size before it allocates or parses anything. Failures are not reported to
 * the caller of a save, and a load turns them into false.
 */
#include "retouch/cache/RefineMaskCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <system_error>

#include "foundation/crypto/XCrypto.h"
#include "foundation/log/XLog.h"
#include "foundation/text/XString.h"

namespace fs = std::filesystem;

namespace {

// Compared byte for byte on load; a file that starts differently is refused.
constexpr uint8_t kMagic[8] = {'H', 'D', 'R', 'F', 'K', 'R', 'T', 'Z'};
constexpr uint32_t kVersion = 1;
// The eight magic bytes, then four 32-bit fields: version at 8, total file size at 12, size of the
// add block at 16 and of the erase block at 20.
constexpr uint64_t kHeaderSize = 24;
constexpr const char* kExtension = ".frd";
// Cache files other than the one being written that survive a save.
constexpr size_t kKeepOthers = 4;
// Escaped names past this many bytes are shortened and closed with a digest (file names end at 255).
constexpr size_t kMaxNameBytes = 200;

// Writes the lowest byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02
// 01. getU32 must mirror this.
void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Creates one level only, so the parent must exist already. A folder that is already there counts
// as success and keeps its mode; errno is tested before stat can change it.
bool makeFolder0700(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    struct stat st {};
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The error_code overload makes an unreadable or missing path answer false instead of throwing.
bool isDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

/// Reads exactly `count` bytes; false on a short read or an error.
bool readExactly(int fd, void* out, uint64_t count) {
    auto* p = static_cast<uint8_t*>(out);
    while (count) {
        const ssize_t n = ::read(fd, p, count);
        // A signal may interrupt the call before anything was read; that is retried, while a
        // return of 0 means the file ended too early.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<uint64_t>(n);
    }
    return true;
}

// Loops because write may accept fewer bytes than asked; the pointer and the remaining count
// advance by what was really taken.
bool writeAll(int fd, const void* data, uint64_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (count) {
        const ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<uint64_t>(n);
    }
    return true;
}

// `buffer` must already hold at least `size` bytes. The descriptor moves on by `size`, so the
// regions have to be read in the order they were saved.
bool readRegion(int fd, std::vector<uint8_t>& buffer, uint32_t size, CSelectedRegion& region) {
    if (!readExactly(fd, buffer.data(), size))
        return false;
    const auto end = readChunk(region, buffer.data(), size);
    return end.has_value();
}

/// Removes the oldest cache files of the pool (regular, non-hidden ".frd" files only) until at most
/// `keep` remain. Equal times keep the order of enumeration, the first going first.
void trimPool(const std::string& poolFolder, size_t keep) {
    std::list<std::pair<fs::file_time_type, fs::path>> entries;
    std::error_code ec;
    // If the folder cannot be opened or listing fails midway, the loop ends and the trim works
    // with the entries found so far.
    for (fs::directory_iterator it(poolFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (name.empty() || name[0] == '.' || path.extension() != kExtension)
            continue;
        std::error_code sec;
        // symlink_status: a link is never followed, so nothing outside the pool can be deleted.
        if (!fs::is_regular_file(fs::symlink_status(path, sec)) || sec)
            continue;
        const fs::file_time_type time = fs::last_write_time(path, sec);
        if (sec)
            continue;
        auto pos = entries.begin();
        // Keeps the list sorted from oldest to newest by inserting before the first strictly newer
        // entry. Times 5, 3, 5 become 3, 5, 5, with the later found 5 last.
        while (pos != entries.end() && !(pos->first > time))
            ++pos;
        entries.emplace(pos, time, path);
    }
    // With seven entries and `keep` 4 the three oldest go. An entry leaves the list even when its
    // file cannot be removed, so the loop ends in any case.
    while (entries.size() > keep) {
        std::error_code rec;
        fs::remove(entries.front().second, rec);
        entries.pop_front();
    }
}

} // namespace

std::string lumidermaDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative or empty value is ignored, as the XDG rules require absolute paths.
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/Lumiderma";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/Lumiderma";
}

// The data folder has to be made first because makeFolder0700 does not create parents.
std::string refineMaskPoolFolder(const std::string& dataFolder) {
    if (dataFolder.empty() || !makeFolder0700(dataFolder))
        return {};
    const std::string pool = dataFolder + "/frdpool";
    return makeFolder0700(pool) ? pool : std::string();
}

// A 1200 x 800 photo named "a" gets "01200x00800_a". The size is part of the key, so masks drawn
// at one size are not found for the same name at another.
std::u16string makeRefineMaskKey(const std::u16string& documentName, int64_t width, int64_t height) {
    char size[64];
    std::snprintf(size, sizeof size, "%05lldx%05lld_", static_cast<long long>(width),
                  static_cast<long long>(height));
    return std::u16string(size, size + std::strlen(size)) + documentName;
}

// The name must depend on the key alone, since saving and loading compute it separately. "a/b"
// becomes "a%2Fb.frd"; a '%' in the key is itself written as "%25", so escaped text cannot be
// confused with literal text.
std::string refineMaskFileName(const std::u16string& key) {
    // A lone '%' never comes out of the escaping, so the empty key cannot meet another one.
    if (key.empty())
        return std::string("%") + kExtension;
    const std::string utf8 = XString(std::u16string_view(key)).utf8();
    static const char* hex = "0123456789ABCDEF";
    std::string name;
    for (const unsigned char c : utf8) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == ' ' || c == '.' || c == '-' || c == '_' || c == '(' || c == ')' || c >= 0x80;
        if (plain) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    // A leading dot would hide the entry (and "." or ".." would name a folder).
    if (name[0] == '.')
        name.replace(0, 1, "%2E");
    // The digest covers the whole unshortened key, which keeps long names with the same beginning
    // apart. The result has at most 100 bytes of name, "~", 64 hex digits and the extension, 169
    // bytes in all.
    if (name.size() > kMaxNameBytes) {
        __XCryptoObj digest;
        std::string digestHex;
        if (createHash(digest, XHashAlg::sha256, utf8.data(), utf8.size()))
            bytesToHexString(digestHex, digest.data.data(), digest.data.size());
        size_t cut = 100;
        // Do not split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name = name.substr(0, cut) + "~" + digestHex;
    }
    return name + kExtension;
}

bool loadRefineMasks(const std::string& poolFolder, const std::u16string& key, RefineMasks& masks) {
    if (!isDirectory(poolFolder))
        return false;
    const std::string path = poolFolder + "/" + refineMaskFileName(key);
    // O_NOFOLLOW makes the open fail when the entry itself is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Type and size are taken from the open descriptor, so they describe the very file that is
    // read below, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    // The header holds 32-bit sizes, so a larger file cannot be one of ours; the lower bound asks
    // for the header and at least one byte after it.
    if (fileSize > 0xFFFFFFFFull || fileSize < kHeaderSize + 1)
        return false;
    uint8_t header[kHeaderSize];
    if (!readExactly(fd, header, kHeaderSize))
        return false;
    if (std::memcmp(header, kMagic, 8) != 0 || getU32(header + 8) != kVersion)
        return false;
    const uint32_t total = getU32(header + 12), size1 = getU32(header + 16), size2 = getU32(header + 20);
    if (size1 == 0 || size2 == 0 || total != fileSize)
        return false;
    // The blocks must fill the file exactly; checked before the buffer is sized from them.
    if (uint64_t{size1} + size2 + kHeaderSize != fileSize)
        return false;
    // One buffer serves both blocks in turn, hence the larger of the two sizes.
    std::vector<uint8_t> buffer(std::max(size1, size2));
    return readRegion(fd, buffer, size1, masks.add) && readRegion(fd, buffer, size2, masks.erase);
}

void saveRefineMasks(const std::string& poolFolder, const std::u16string& key, const RefineMasks& masks) {
    if (!isDirectory(poolFolder))
        return;
    const std::string path = poolFolder + "/" + refineMaskFileName(key);
    std::error_code ec;
    // The old file goes before the trim so that it is not counted among the others, and so that a
    // save which gives up later leaves no outdated masks behind.
    fs::remove(path, ec);
    trimPool(poolFolder, kKeepOthers);

    std::vector<uint8_t> block1, block2;
    const bool has1 = writeToBuffer(masks.add, block1) != nullptr;
    const bool has2 = writeToBuffer(masks.erase, block2) != nullptr;
    // The sizes come from the records and not from the buffers. If a block could not be serialised
    // it is left out below, the file ends up shorter than its header says, and the load rejects
    // it.
    const uint64_t size1 = masks.add.bodySize() + kChunkHeaderSize;
    const uint64_t size2 = masks.erase.bodySize() + kChunkHeaderSize;
    const uint64_t total = kHeaderSize + size1 + size2;
    // Once the total fits in 32 bits both block sizes do too, which makes the narrowing casts
    // below lossless.
    if (total > 0xFFFFFFFFull) {
        logMessage(XLogLevel::error, "", "refine masks of %llu bytes are too large for the cache",
                   static_cast<unsigned long long>(total));
        return;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, 8);
    putU32(header + 8, kVersion);
    putU32(header + 12, static_cast<uint32_t>(total));
    putU32(header + 16, static_cast<uint32_t>(size1));
    putU32(header + 20, static_cast<uint32_t>(size2));
    // Write errors leave a file whose header the next load refuses.
    bool ok = writeAll(fd, header, kHeaderSize);
    if (ok && has1)
        ok = writeAll(fd, block1.data(), block1.size());
    if (ok && has2)
        writeAll(fd, block2.data(), block2.size());
    ::close(fd);
}

// The chunk header's length field counts the header as well as the body, so a 100-byte body is
// recorded as 116. The returned pointer points into `buffer` and becomes invalid when that vector
// is resized or destroyed. After a failed writeBody the buffer stays allocated, so callers must go
// by the null result and not by its size.
uint8_t* writeToBuffer(const IXSerializable& record, std::vector<uint8_t>& buffer) {
    buffer.clear();
    const uint64_t body = record.bodySize();
    // Without this test the sum could wrap round to a tiny buffer size.
    if (body > UINT64_MAX - kChunkHeaderSize)
        return nullptr;
    buffer.resize(body + kChunkHeaderSize);
    XWriteCursor header{buffer.data(), kChunkHeaderSize};
    header.put(record.tag());
    header.put(record.version());
    header.put(body + kChunkHeaderSize);
    XWriteCursor cursor{buffer.data() + kChunkHeaderSize, body};
    if (!record.writeBody(cursor))
        return nullptr;
    return buffer.data() + kChunkHeaderSize;
}
