#pragma once
// The data pack ("kptd"): a container of byte blobs addressed by 32-bit ids.
//
// Layout, little-endian: magic "kptd" (u32 0x6474706B), u64 index offset, the data
// area, then the index table up to the end of the file: 16-byte entries of u32 id,
// u64 data offset, u32 data size. Every entry lies inside the data area; ids are unique.

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "foundation/text/XString.h"

/// Magic of a data pack: the bytes "kptd".
constexpr uint32_t kDataPackMagic = 0x6474706B;

/// One entry of a data pack's index table.
struct DataPackIndexEntry {
    uint32_t id = 0;
    uint64_t offset = 0;
    uint32_t size = 0;
};

/// The 12-byte header of a data pack as read.
struct DataPackHeader {
    uint32_t magic = 0;
    uint64_t indexOffset = 0;
};

/// Opens and validates a data pack and reads single entries. One thread at a time.
class DataPackFile {
public:
    DataPackFile() = default;
    DataPackFile(const DataPackFile&) = delete;
    DataPackFile& operator=(const DataPackFile&) = delete;
    virtual ~DataPackFile();

    /// Opens and validates the pack at the path; true at once when it is the file
    /// already open. A format fault prints "open: <reason>" to standard output and
    /// leaves the object closed; a file that cannot be opened gives false silently.
    bool open(const XString& path);
    /// Closes the file and forgets path, header and index.
    void close();
    /// Reads one entry's bytes into the vector (emptied first); false when no pack is
    /// open, the id is unknown or the whole entry could not be read (so for size 0).
    bool readEntry(uint32_t id, std::vector<uint8_t>& out);

    bool isOpen() const { return _file != nullptr; }
    const XString& path() const { return _path; }
    const DataPackHeader& header() const { return _header; }
    const std::map<uint32_t, DataPackIndexEntry>& index() const { return _index; }

private:
    bool _fail(const char* reason);

    FILE* _file = nullptr;
    XString _path = XString::null();
    DataPackHeader _header;
    std::map<uint32_t, DataPackIndexEntry> _index;
};

/// A data pack with a cache that keeps every entry read, so that callers get
/// pointers into memory that stay valid until loadAll or destruction.
class DataPackReader : public DataPackFile {
public:
    /// An empty, closed reader with an empty cache.
    DataPackReader() = default;
    ~DataPackReader() override;

    /// Bytes of an entry (read on first use and cached) and their count, or null with
    /// the count untouched when the entry cannot be read.
    const uint8_t* getData(uint32_t id, uint32_t& size);
    /// Reads every entry into a fresh cache; on any failure the cache ends empty.
    bool loadAll();

    const std::map<uint32_t, std::vector<uint8_t>>& cache() const { return _cache; }

private:
    std::map<uint32_t, std::vector<uint8_t>> _cache;
};
