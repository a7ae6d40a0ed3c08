/*
 * Reads a data pack: open checks the header and the whole index table against the file's length,
 * after which entries are fetched by id through the in-memory index. Data bytes are not read until
 * readEntry seeks to them. The index and the position of the one open file are shared by all
 * calls, so reads must not overlap. DataPackReader puts a cache on top, filled entry by entry
 * through getData or at once through loadAll.
 */
#include "foundation/data/DataPackFile.h"

#include <sys/stat.h>

#include <cstring>
#include <iostream>

namespace xdata_detail {
namespace {

constexpr uint64_t kHeaderSize = 12;
constexpr uint64_t kIndexEntrySize = 16;

// Copies instead of casting the pointer, because fields lie at unaligned places such as the 64-bit
// offset at byte 4 of the header.
template <typename T> T readLE(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value); // the format and the machine are little-endian
    return value;
}

// Compares device and inode rather than names: a link to the open file counts as the same, while a
// new file put in its place under the same name does not.
bool sameFile(FILE* open, const XString& path) {
    struct stat a, b;
    if (::fstat(::fileno(open), &a) != 0 || ::stat(path.utf8(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace
} // namespace xdata_detail

using namespace xdata_detail;

DataPackFile::~DataPackFile() {
    close();
}

void DataPackFile::close() {
    if (_file)
        std::fclose(_file);
    _file = nullptr;
    _path = XString::null();
    _header = DataPackHeader();
    _index.clear();
}

// Returns false so that each check in open can report, close and leave in one statement.
bool DataPackFile::_fail(const char* reason) {
    std::cout << "open: " << reason << std::endl;
    close();
    return false;
}

bool DataPackFile::open(const XString& path) {
    if (path.isNull() || path.length() == 0)
        return false;
    if (_file) {
        if (sameFile(_file, path))
            return true;
        close();
    }
    _file = std::fopen(path.utf8(), "rb");
    if (!_file)
        return false;
    // On some systems fopen also succeeds on a directory, and only a regular file has a meaningful
    // length to check against.
    struct stat st;
    if (::fstat(::fileno(_file), &st) != 0 || !S_ISREG(st.st_mode)) {
        close();
        return false;
    }
    const uint64_t length = static_cast<uint64_t>(st.st_size);

    if (length < kHeaderSize)
        return _fail("no header");
    uint8_t header[kHeaderSize];
    if (std::fread(header, 1, kHeaderSize, _file) != kHeaderSize)
        return _fail("read header failed");
    _header.magic = readLE<uint32_t>(header);
    _header.indexOffset = readLE<uint64_t>(header + 4);
    if (_header.magic != kDataPackMagic || _header.indexOffset < kHeaderSize || _header.indexOffset > length)
        return _fail("invalid header");
    // The header check guarantees indexOffset <= length, so the subtraction cannot wrap. A length
    // of 300 with the index at 268 leaves 32 bytes, two entries; an index at the very end is a
    // valid empty pack.
    const uint64_t indexOffset = _header.indexOffset;
    if ((length - indexOffset) % kIndexEntrySize != 0)
        return _fail("invalid index table length");

    const uint64_t count = (length - indexOffset) / kIndexEntrySize;
    if (count > 0 && ::fseeko(_file, static_cast<off_t>(indexOffset), SEEK_SET) != 0)
        return _fail("read index failed");
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t raw[kIndexEntrySize];
        if (std::fread(raw, 1, kIndexEntrySize, _file) != kIndexEntrySize)
            return _fail("read index failed");
        DataPackIndexEntry entry;
        entry.id = readLE<uint32_t>(raw);
        entry.offset = readLE<uint64_t>(raw + 4);
        entry.size = readLE<uint32_t>(raw + 12);
        // Checked explicitly because emplace would silently keep the first entry.
        if (_index.count(entry.id))
            return _fail("duplicated index ID is not allowed");
        // Written so that no sum can wrap: offset + size <= indexOffset.
        if (entry.offset < kHeaderSize || entry.offset > indexOffset ||
            entry.size > indexOffset - entry.offset)
            return _fail("data out of range");
        // With indexOffset 268, an entry at 260 may hold up to 8 bytes.
        _index.emplace(entry.id, entry);
    }
    _path = path;
    return true;
}

bool DataPackFile::readEntry(uint32_t id, std::vector<uint8_t>& out) {
    out.clear();
    if (!_file)
        return false;
    auto found = _index.find(id);
    if (found == _index.end())
        return false;
    const DataPackIndexEntry& entry = found->second;
    // After a failed read the vector keeps this size, so callers must go by the return value.
    out.resize(entry.size);
    if (::fseeko(_file, static_cast<off_t>(entry.offset), SEEK_SET) != 0)
        return false;
    if (entry.size == 0)
        return false;
    // Reads one item of the entry's size, so the result is 1 only for a complete read.
    return std::fread(out.data(), entry.size, 1, _file) == 1;
}

DataPackReader::~DataPackReader() {
    _cache.clear();
    close();
}

const uint8_t* DataPackReader::getData(uint32_t id, uint32_t& size) {
    auto cached = _cache.find(id);
    if (cached != _cache.end()) {
        size = static_cast<uint32_t>(cached->second.size());
        return cached->second.empty() ? nullptr : cached->second.data();
    }
    std::vector<uint8_t> bytes;
    if (!readEntry(id, bytes))
        return nullptr;
    size = static_cast<uint32_t>(bytes.size());
    // Later insertions into a std::map do not move existing elements, which keeps pointers already
    // handed out valid.
    auto& stored = _cache[id];
    stored = std::move(bytes);
    return stored.data();
}

bool DataPackReader::loadAll() {
    if (!isOpen())
        return false;
    // Ends the life of every pointer getData returned before.
    _cache.clear();
    for (const auto& [id, entry] : index()) {
        (void)entry;
        std::vector<uint8_t> bytes;
        if (!readEntry(id, bytes)) {
            _cache.clear();
            return false;
        }
        _cache[id] = std::move(bytes);
    }
    return true;
}
