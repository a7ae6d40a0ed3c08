#pragma once
// Named blocks of shared memory that one process creates and another opens by name.
//
// Block layout (little-endian): a 64-bit payload size word, then the payload; the
// mapping is exactly payload size + XIPCData::headerSize bytes. Blocks live in POSIX
// shared memory under a per-user prefix, are owner-only (0600) and are removed by
// their creator when it releases them.

#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/XString.h"

/// Shared body of an XIPCData handle; never changed after create or open returns.
struct __XIPCDataObj {
    virtual ~__XIPCDataObj();

    XString name = XString::null();
    int fd = -1;              // the shared-memory object, -1 until opened
    void* view = nullptr;     // start of the mapping (the size word)
    uint64_t mappedSize = 0;  // payload size + header
    uint64_t mapLength = 0;   // bytes actually mapped (the object's size)
    uint64_t payloadSize = 0; // the size word as checked at create or open
    bool readOnly = false;
    bool created = false;   // made by create: the name is removed on release
    std::string systemName; // the name under which the system knows the block
};

/// How the creator of a block fills its payload.
enum class XIPCDataFill {
    /// Through the mapping (payload()): its pages are mapped and touched once at creation.
    mapping,
    /// Through an XIPCDataWriter: the system copies the bytes in, and the creator's mapping is left
    /// untouched. Where a process's first touch of each 4 KB page is costly (virtual machines that keep
    /// page tables of their own take a fault for each), writing a large block from memory the process
    /// already uses costs a fraction of filling its mapping.
    writer,
};

/// Handle of a shared-memory block. Copies share the block; the last release unmaps it.
class XIPCData {
public:
    /// Bytes in front of the payload (the size word).
    static constexpr uint64_t headerSize = 8;
    /// Longest name accepted, in UTF-16 units.
    static constexpr uint64_t maxNameLength = 259;

    /// An empty handle.
    XIPCData() = default;

    /// Makes a new block of the given payload size (not 0), its payload zero, and writes its size
    /// word. Fails (empty handle, logged) for a bad name, a name already in use, read-only creation
    /// or a size the system cannot map.
    static XIPCData create(const XString& name, size_t payloadSize, bool readOnly,
                           XIPCDataFill fill = XIPCDataFill::mapping);
    /// Opens a block another process made; an empty handle when the name is not in
    /// use, the block is not ours, or its size word does not fit its mapping.
    static XIPCData open(const XString& name, bool readOnly);

    /// Removes blocks of this user left behind by processes that no longer run (their
    /// names begin with the creator's process id, as makeUniqueIPCName makes them).
    /// Runs once by itself before the first create of a process. Returns the count removed.
    static size_t removeStaleBlocks();

    /// Copies `length` payload bytes from `offset` into `bytes` through the block's descriptor, not
    /// the mapping: the system reads the block, so this process maps none of its pages (see
    /// XIPCDataFill::writer). False when the range leaves the payload or the read fails.
    bool read(uint64_t offset, void* bytes, uint64_t length) const;
    /// Maps the pages the block has into this process in one call, for a reader about to read the whole
    /// payload through its mapping: one fault for each page as it is first read costs more.
    void mapPagesForReading() const;

    bool isNull() const { return !_obj; }
    explicit operator bool() const { return static_cast<bool>(_obj); }

    /// The block's name as given to create or open.
    XString name() const { return _obj ? _obj->name : XString::null(); }
    /// Start of the payload; null for an empty handle.
    void* payload() const;
    /// Payload size in bytes from the size word; 0 for an empty handle.
    uint64_t payloadSize() const;
    /// Size of the whole mapping (payload size + header); 0 for an empty handle.
    uint64_t mappedSize() const { return _obj ? _obj->mappedSize : 0; }
    bool isReadOnly() const { return _obj && _obj->readOnly; }
    /// True for a block made by create (its creator removes it).
    bool isCreated() const { return _obj && _obj->created; }

    __XIPCDataObj* body() const { return _obj.get(); }

    /// The system-wide name of a block name (per-user prefix); empty for an unusable name.
    static std::string systemNameFor(const XString& name);

private:
    explicit XIPCData(std::shared_ptr<__XIPCDataObj> obj) : _obj(std::move(obj)) {}
    std::shared_ptr<__XIPCDataObj> _obj;
};

/// Writes the payload of a block this process created, from its start, in consecutive pieces through the
/// block's descriptor: many pieces take a few system calls. Pieces shorter than kCopiedPiece bytes are
/// copied at once; longer ones are read when written, at the latest by finish, and must stay unchanged
/// until then.
class XIPCDataWriter {
public:
    static constexpr uint64_t kCopiedPiece = 512;

    explicit XIPCDataWriter(XIPCData block);
    /// Adds the next piece; false (and nothing more is written) when it runs past the payload or a
    /// write failed.
    bool append(const void* bytes, uint64_t length);
    /// Writes what is pending; true when every piece so far is in the block.
    bool finish();
    /// Bytes of the payload handed over so far.
    uint64_t written() const { return _offset + _pending; }

private:
    bool _flush();

    XIPCData _block;
    uint64_t _offset = 0;  // payload bytes already in the block
    uint64_t _pending = 0; // payload bytes in _pieces
    bool _failed = false;
    std::vector<iovec> _pieces;
    std::array<uint8_t, 16384> _copies{};
    size_t _copied = 0;
};

/// A block name no other block uses at the same time: "<process id>_<counter in hex>_<purpose>",
/// the counter starting at 0 and shared by the whole process.
XString makeUniqueIPCName(const char* purpose);
