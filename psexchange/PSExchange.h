#pragma once
// The named shared-memory blocks of a Photoshop session: a plain block, the image block and the mask
// block. The filter plug-in creates every block and owns it until its run ends; the editor opens,
// copies and closes them.
//
// A block is a shared-memory object of this user (XIPCData: per-user name prefix, owner-only, removed
// by its creator); what the session calls "the mapping" is that object's payload. Its first four bytes
// are the session's payload size word (unsigned 32-bit, little-endian), the payload follows from byte 4.
// Every number in a block is little-endian.

#include <cstdint>

#include "foundation/ipc/XIPCData.h"
#include "foundation/text/XString.h"
#include "psexchange/PSSession.h"

namespace NS_PSFILTER {

/// One block. Not copyable: the object is the one view of its block in this process.
class ExchangeObject {
public:
    /// Bytes in front of the payload (the size word).
    static constexpr uint32_t kSizeWordBytes = 4;

    ExchangeObject() = default;
    ExchangeObject(const ExchangeObject&) = delete;
    ExchangeObject& operator=(const ExchangeObject&) = delete;
    virtual ~ExchangeObject();

    /// Closes what the object held, then makes the block `name` of `payloadSize` + 4 bytes (zeroed) and
    /// stores the size word. False (nothing kept) when neither access is asked for, the size is 0 or
    /// does not fit the size word with its header, or the block cannot be made (the name in use too).
    bool create(const XString& name, uint64_t payloadSize, bool read, bool write);
    /// Closes what the object held, then opens the block `name` with the access asked for (any write
    /// access maps it writable). True only when it was mapped and its size word is neither 0 nor larger
    /// than the block; otherwise nothing is kept.
    bool open(const XString& name, bool read, bool write);
    /// Unmaps and forgets the block; the creator's close removes the block's name.
    void close();

    /// True while a block is held.
    bool isOpen() const { return _view != nullptr; }
    /// Offset 0 of the block (the size word); null when closed.
    uint8_t* view() const { return _view; }
    /// The payload (offset 4); null when closed.
    uint8_t* payload() const { return _view ? _view + kSizeWordBytes : nullptr; }
    /// The size word as checked at create or open; 0 when closed.
    uint32_t payloadSize() const { return _size; }
    /// Whether the block may be written through this object.
    bool isWritable() const { return _view && !_data.isReadOnly(); }
    /// The block's name; null text when closed.
    XString name() const { return _data.name(); }

    /// Copies `count` bytes from `offset` of the payload into `out`; false when they lie beyond it.
    bool readPayload(uint64_t offset, void* out, uint64_t count) const;
    /// Copies `count` bytes into the payload at `offset`; false when closed, read-only or beyond it.
    bool writePayload(uint64_t offset, const void* bytes, uint64_t count);

protected:
    /// Called by open once the size word passed; a false result closes the block (the image and mask
    /// forms check their headers here).
    virtual bool acceptOpened() { return true; }

private:
    XIPCData _data;
    uint8_t* _view = nullptr;
    uint32_t _size = 0;
};

/// The image block: offsets from the block's start 4 width, 8 height, 12 channels (1 to 3), 16 bytes per
/// sample (1 or 2), 20 row bytes, then height rows from offset 24 (samples interleaved, 16-bit samples
/// on the host's scale 0..32768). Payload = height x row bytes + 20.
class ExchangeImage : public ExchangeObject {
public:
    /// Offset of the first row from the block's start.
    static constexpr uint32_t kRowsOffset = 24;

    /// Makes the block for an image with that header and copies height x rowBytes bytes from `rows`
    /// (null: rows left zero). False for a header that fails the checks below or a size beyond the size
    /// word, or when the block cannot be made.
    bool createImage(const XString& name, int32_t width, int32_t height, int32_t channels,
                     int32_t bytesPerSample, int32_t rowBytes, const uint8_t* rows);
    /// Header fields (0 when closed).
    int32_t width() const { return field(4); }
    int32_t height() const { return field(8); }
    int32_t channels() const { return field(12); }
    int32_t bytesPerSample() const { return field(16); }
    int32_t rowBytes() const { return field(20); }
    /// The first row; null when closed.
    uint8_t* rows() const { return view() ? view() + kRowsOffset : nullptr; }

    /// The reader's rule: payload at least 21, width and height above 0, channels 1 to 3, bytes per
    /// sample 1 or 2, row bytes at least width x channels x bytes per sample and payload = height x row
    /// bytes + 20.
    static bool headerIsValid(uint32_t payload, int32_t width, int32_t height, int32_t channels,
                              int32_t bytesPerSample, int32_t rowBytes);

protected:
    /// The header checks of headerIsValid; open closes a block that fails them.
    bool acceptOpened() override;

private:
    int32_t field(uint32_t offset) const;
};

/// The mask block: offsets 4 x, 8 y (the mask's place in the document), 12 width, 16 height, 20 stride
/// (row bytes; 0 when only a rectangle travels), then height rows from offset 24. Payload = height x
/// stride + 20.
class ExchangeMask : public ExchangeObject {
public:
    /// Makes the block: with `rows`, height rows of `stride` bytes copied (false for stride < width);
    /// without, a 20-byte block with stride 0. False for width or height not above 0, sizes beyond the
    /// size word, or when the block cannot be made.
    bool create(const XString& name, bool read, bool write, int32_t x, int32_t y, int32_t width,
                int32_t height, int32_t stride, const uint8_t* rows);

    int32_t x() const { return field(4); }
    int32_t y() const { return field(8); }
    int32_t width() const { return field(12); }
    int32_t height() const { return field(16); }
    int32_t stride() const { return field(20); }
    /// The first mask row; null when closed or when the block carries only a rectangle.
    const uint8_t* rows() const { return view() && stride() > 0 ? view() + 24 : nullptr; }

protected:
    /// Width and height at least 1, stride 0 or at least the width, payload = height x stride + 20; open
    /// closes a block that fails them.
    bool acceptOpened() override;

private:
    int32_t field(uint32_t offset) const;
};

/// Exchanges the first and third sample of every pixel of a valid three-channel block (1- or 2-byte
/// samples); false for a closed, read-only or not three-channel block.
bool swapRedBlue(ExchangeImage& block);

/// Reads the option record (3 bytes at the payload's start); false for a closed or shorter block.
bool readOptions(const ExchangeObject& block, FilterOptions& options);
/// Writes the option record; false for a closed, read-only or shorter block.
bool writeOptions(ExchangeObject& block, const FilterOptions& options);

/// The plug-in's result block of the session (purpose::result), made writable and holding -1 (none).
bool createResultBlock(ExchangeObject& block, uint32_t sessionId);
/// The result the editor wrote into the block; false while it holds none (or a value that is no 16-bit
/// result).
bool readResult(const ExchangeObject& block, uint16_t& result);
/// The editor's side: opens the session's result block, stores the result and closes it; false when the
/// block is missing.
bool writeSessionResult(uint32_t sessionId, uint16_t result);

} // namespace NS_PSFILTER
