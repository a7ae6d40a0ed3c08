/*
 * Frames a record's body with a header on writing and checks that header before the record parses
 * anything on reading. The cursor overloads do the work; the buffer overloads wrap them with
 * allocation or a null check. Each step runs on a local sub-cursor, and the caller's cursor moves
 * only once header and body have both succeeded.
 */
#include "foundation/data/XSerializable.h"

#include <new>
#include <stdexcept>

uint32_t IXSerializable::version() const {
    return 1;
}

std::optional<uint64_t> chunkSize(const IXSerializable& record) {
    const uint64_t body = record.bodySize();
    // Rejects a sum that would wrap: the largest body accepted is UINT64_MAX - 16, giving a total
    // of UINT64_MAX.
    if (body >= UINT64_MAX - kChunkHeaderSize + 1)
        return std::nullopt;
    return kChunkHeaderSize + body;
}

bool writeChunk(const IXSerializable& record, XWriteCursor& cursor) {
    std::optional<uint64_t> total = chunkSize(record);
    if (!total || *total > cursor.remaining)
        return false;
    XWriteCursor header{cursor.data, kChunkHeaderSize};
    const uint32_t tag = record.tag(), version = record.version();
    const uint64_t length = *total;
    if (!header.put(tag) || !header.put(version) || !header.put(length))
        return false;
    // The body gets exactly its announced size, so a body that writes more fails
    // instead of running into whatever follows the chunk.
    XWriteCursor body{cursor.data + kChunkHeaderSize, length - kChunkHeaderSize};
    if (!record.writeBody(body))
        return false;
    // Advances by the announced length, not by what writeBody used. After a failure the cursor is
    // unmoved, but bytes ahead of it may already be overwritten.
    cursor.data += length;
    cursor.remaining -= length;
    return true;
}

std::optional<std::vector<uint8_t>> writeChunk(const IXSerializable& record) {
    std::optional<uint64_t> total = chunkSize(record);
    if (!total)
        return std::nullopt;
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(*total);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    XWriteCursor cursor{buffer.data(), buffer.size()};
    if (!writeChunk(record, cursor))
        return std::nullopt;
    return buffer;
}

bool readChunk(IXSerializable& record, XReadCursor& cursor) {
    const uint64_t minimum = record.minimumBodySize();
    // The header test comes first so the subtraction cannot wrap; with 20 bytes remaining, a
    // minimum of 5 fails because only 4 follow the header.
    if (cursor.remaining < kChunkHeaderSize || minimum > cursor.remaining - kChunkHeaderSize)
        return false;
    XReadCursor header{cursor.data, kChunkHeaderSize};
    uint32_t tag = 0, version = 0;
    uint64_t length = 0;
    header.get(tag);
    header.get(version);
    header.get(length);
    if (tag != record.tag() || version != record.version())
        return false;
    // A length below 16 would wrap the body size computed next.
    if (length < kChunkHeaderSize || length > cursor.remaining)
        return false;
    XReadCursor body{cursor.data + kChunkHeaderSize, length - kChunkHeaderSize};
    if (!record.readBody(body))
        return false;
    // Counts what readBody consumed: with length 40 and 20 body bytes read, the cursor moves 36.
    cursor.remaining -= static_cast<uint64_t>(body.data - cursor.data);
    cursor.data = body.data;
    return true;
}

std::optional<const uint8_t*> readChunk(IXSerializable& record, const void* data, uint64_t size) {
    if (!data)
        return std::nullopt;
    XReadCursor cursor{static_cast<const uint8_t*>(data), size};
    if (!readChunk(record, cursor))
        return std::nullopt;
    // Points into the caller's buffer, so it is valid only as long as that is.
    return cursor.data;
}
