#pragma once
// Tagged binary chunks: records stored in files or passed between processes travel
// as a 16-byte header (u32 tag, u32 version, u64 total length including the header)
// followed by the record's body; a body may itself hold chunks. Little-endian.

#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

/// Size of a chunk header in bytes.
constexpr uint64_t kChunkHeaderSize = 16;

/// A tag from its four bytes in file order ("img" and a zero byte: makeChunkTag('i','m','g',0)).
constexpr uint32_t makeChunkTag(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

/// Write position in a buffer: the next byte and how many remain.
struct XWriteCursor {
    uint8_t* data = nullptr;
    uint64_t remaining = 0;

    /// Copies bytes and advances; false (nothing written) when too few bytes remain.
    bool write(const void* bytes, uint64_t count) {
        if (count > remaining)
            return false;
        if (count)
            std::memcpy(data, bytes, count);
        data += count;
        remaining -= count;
        return true;
    }
    /// Writes one plain value in machine (little-endian) order.
    template <typename T> bool put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        return write(&value, sizeof value);
    }
};

/// Read position in a buffer: the next byte and how many remain.
struct XReadCursor {
    const uint8_t* data = nullptr;
    uint64_t remaining = 0;

    /// Copies bytes out and advances; false (nothing read) when too few bytes remain.
    bool read(void* bytes, uint64_t count) {
        if (count > remaining)
            return false;
        if (count)
            std::memcpy(bytes, data, count);
        data += count;
        remaining -= count;
        return true;
    }
    /// Reads one plain value in machine (little-endian) order.
    template <typename T> bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        return read(&value, sizeof value);
    }
    /// Advances without copying; false when too few bytes remain.
    bool skip(uint64_t count) {
        if (count > remaining)
            return false;
        data += count;
        remaining -= count;
        return true;
    }
};

/// A record that travels as a chunk. Write and read body check the remaining count
/// before every field and return false when it falls short.
class IXSerializable {
public:
    virtual ~IXSerializable() = default;
    /// Four bytes naming the record's kind (see makeChunkTag).
    virtual uint32_t tag() const = 0;
    /// Version of the body layout; every record of the system is version 1.
    virtual uint32_t version() const;
    /// Fewest body bytes a valid body can have.
    virtual uint64_t minimumBodySize() const = 0;
    /// Exact size of the body the next writeBody produces.
    virtual uint64_t bodySize() const = 0;
    /// Writes the body at the cursor.
    virtual bool writeBody(XWriteCursor& cursor) const = 0;
    /// Reads the body from the cursor.
    virtual bool readBody(XReadCursor& cursor) = 0;
};

/// Total chunk size (header + body), or nothing when it does not fit in 64 bits.
std::optional<uint64_t> chunkSize(const IXSerializable& record);

/// Writes the record's chunk at the cursor (nested chunks) and advances past it.
bool writeChunk(const IXSerializable& record, XWriteCursor& cursor);

/// The record's chunk as a new buffer, or nothing when the body cannot be written.
std::optional<std::vector<uint8_t>> writeChunk(const IXSerializable& record);

/// Reads a chunk of the record's kind from the cursor into the record; on success the
/// cursor stands just after the body the record read. On failure the cursor is unchanged.
bool readChunk(IXSerializable& record, XReadCursor& cursor);

/// Reads a chunk from a buffer; the position just after the body, or nothing.
std::optional<const uint8_t*> readChunk(IXSerializable& record, const void* data, uint64_t size);
