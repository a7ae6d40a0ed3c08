/*
 * Passes images, masks, options and results between processes in named shared blocks. Each block
 * starts with a 32-bit size word for the payload behind it; image and mask payloads open with five
 * 32-bit fields, 20 bytes, followed by the rows. Creating checks the geometry, then makes the
 * block and fills it. Opening checks the size word against the block, then has acceptOpened check
 * the header. readPayload and writePayload count offsets from behind the size word, field() from
 * the start of the block.
 */
#include "psexchange/PSExchange.h"

#include <cstring>
#include <utility>

#include "foundation/log/XLog.h"

namespace NS_PSFILTER {

namespace {

// Built byte by byte, so the address needs no alignment and the order is little-endian on any
// machine: 01 02 00 00 gives 513.
uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void storeU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

/// The largest payload the 32-bit size word can describe together with its own four bytes.
constexpr uint64_t kMaxPayload = UINT32_MAX - ExchangeObject::kSizeWordBytes;

/// height x rowBytes + 20 as a payload, or 0 when it does not fit the size word.
uint64_t rowsPayload(int32_t height, int32_t rowBytes) {
    // A negative number would become a huge one in the unsigned cast below. Two non-negative
    // 32-bit factors cannot overflow 64 bits. For example, 10 rows of 300 bytes give 3020.
    if (height < 0 || rowBytes < 0)
        return 0;
    const uint64_t payload = uint64_t(height) * uint64_t(rowBytes) + 20;
    return payload <= kMaxPayload ? payload : 0;
}

} // namespace

ExchangeObject::~ExchangeObject() {
    close();
}

bool ExchangeObject::create(const XString& name, uint64_t payloadSize, bool read, bool write) {
    // Closing first means that a failed call leaves the object empty instead of holding its
    // previous block.
    close();
    if ((!read && !write) || payloadSize == 0 || payloadSize > kMaxPayload)
        return false;
    XIPCData data = XIPCData::create(name, payloadSize + kSizeWordBytes, false);
    if (!data)
        return false;
    _data = std::move(data);
    _view = static_cast<uint8_t*>(_data.payload());
    _size = static_cast<uint32_t>(payloadSize);
    storeU32(_view, _size);
    return true;
}

bool ExchangeObject::open(const XString& name, bool read, bool write) {
    close();
    if (!read && !write)
        return false;
    XIPCData data = XIPCData::open(name, !write);
    if (!data)
        return false;
    // The block comes from another process: its word must describe a payload inside the block.
    const uint64_t available = data.payloadSize();
    if (available < kSizeWordBytes)
        return false;
    const uint32_t word = loadU32(static_cast<const uint8_t*>(data.payload()));
    // The check above keeps this subtraction from wrapping. A block of 4096 bytes allows a word up
    // to 4092; a smaller word is accepted. Zero is refused without a log entry.
    if (word == 0 || word > available - kSizeWordBytes) {
        if (word != 0)
            logMessage(XLogLevel::error, "", "exchange block \"%s\": size word %u beyond its %llu bytes",
                       name.utf8(), word, static_cast<unsigned long long>(available));
        return false;
    }
    _data = std::move(data);
    _view = static_cast<uint8_t*>(_data.payload());
    // Later bounds checks use this copy, not the shared word, so a change by the other process
    // does not move them. It must be set before acceptOpened, which reads the size and header
    // through this object.
    _size = word;
    if (!acceptOpened()) {
        logMessage(XLogLevel::error, "", "exchange block \"%s\": header refused", name.utf8());
        close();
        return false;
    }
    return true;
}

void ExchangeObject::close() {
    _data = XIPCData();
    _view = nullptr;
    _size = 0;
}

bool ExchangeObject::readPayload(uint64_t offset, void* out, uint64_t count) const {
    // Comparing with the remaining space avoids offset + count, which could wrap. With 4 bytes,
    // offset 2 and count 3, 3 > 2 refuses.
    if (!_view || offset > _size || count > _size - offset)
        return false;
    std::memcpy(out, _view + kSizeWordBytes + offset, count);
    return true;
}

bool ExchangeObject::writePayload(uint64_t offset, const void* bytes, uint64_t count) {
    if (!isWritable() || offset > _size || count > _size - offset)
        return false;
    std::memcpy(_view + kSizeWordBytes + offset, bytes, count);
    return true;
}

// ---- image block ----

bool ExchangeImage::headerIsValid(uint32_t payload, int32_t width, int32_t height, int32_t channels,
                                  int32_t bytesPerSample, int32_t rowBytes) {
    // 21 is the 20-byte header plus at least one byte of rows.
    if (payload < 21 || width <= 0 || height <= 0 || channels < 1 || channels > 3)
        return false;
    if (bytesPerSample != 1 && bytesPerSample != 2)
        return false;
    // Rows may be padded but not short: 100 pixels of 3 channels at 2 bytes need 600. The 64-bit
    // product cannot overflow.
    if (int64_t(rowBytes) < int64_t(width) * channels * bytesPerSample)
        return false;
    return rowsPayload(height, rowBytes) == payload;
}

int32_t ExchangeImage::field(uint32_t offset) const {
    return view() ? static_cast<int32_t>(loadU32(view() + offset)) : 0;
}

bool ExchangeImage::acceptOpened() {
    // The header lies inside the payload only for payloads of at least 20 bytes.
    return payloadSize() >= 20 &&
           headerIsValid(payloadSize(), width(), height(), channels(), bytesPerSample(), rowBytes());
}

bool ExchangeImage::createImage(const XString& name, int32_t width, int32_t height, int32_t channels,
                                int32_t bytesPerSample, int32_t rowBytes, const uint8_t* rows) {
    close();
    const uint64_t payload = rowsPayload(height, rowBytes);
    // The zero test comes first; a nonzero payload fits 32 bits, so the cast loses nothing.
    if (payload == 0 ||
        !headerIsValid(static_cast<uint32_t>(payload), width, height, channels, bytesPerSample, rowBytes))
        return false;
    if (!ExchangeObject::create(name, payload, true, true))
        return false;
    const int32_t header[5] = {width, height, channels, bytesPerSample, rowBytes};
    for (int i = 0; i < 5; ++i)
        storeU32(view() + 4 + 4 * i, static_cast<uint32_t>(header[i]));
    if (rows)
        std::memcpy(this->rows(), rows, payload - 20);
    return true;
}

// ---- mask block ----

int32_t ExchangeMask::field(uint32_t offset) const {
    return view() ? static_cast<int32_t>(loadU32(view() + offset)) : 0;
}

// Stride 0 marks a mask without rows, whose payload is exactly 20. With height 5 and stride 12 it
// must be 80.
bool ExchangeMask::acceptOpened() {
    // Rows narrower than the mask would let a reader of width samples per row run past the block.
    if (payloadSize() < 20 || width() < 1 || height() < 1 || stride() < 0 ||
        (stride() > 0 && stride() < width()))
        return false;
    return rowsPayload(height(), stride()) == payloadSize();
}

bool ExchangeMask::create(const XString& name, bool read, bool write, int32_t x, int32_t y, int32_t width,
                          int32_t height, int32_t stride, const uint8_t* rows) {
    close();
    if (width <= 0 || height <= 0)
        return false;
    if (rows && stride < width)
        return false;
    // Without rows the caller's stride is ignored and 0 is stored, the form acceptOpened takes as
    // header only.
    const int32_t storedStride = rows ? stride : 0;
    const uint64_t payload = rowsPayload(height, storedStride);
    if (payload == 0 || !ExchangeObject::create(name, payload, read, write))
        return false;
    const int32_t header[5] = {x, y, width, height, storedStride};
    for (int i = 0; i < 5; ++i)
        storeU32(view() + 4 + 4 * i, static_cast<uint32_t>(header[i]));
    if (rows)
        std::memcpy(view() + 24, rows, payload - 20);
    return true;
}

// ---- pixels ----

bool swapRedBlue(ExchangeImage& block) {
    if (!block.isWritable() || block.channels() != 3)
        return false;
    const int64_t width = block.width(), height = block.height(), stride = block.rowBytes();
    const int32_t bytes = block.bytesPerSample();
    for (int64_t y = 0; y < height; ++y) {
        // Each row starts from its own offset because padding may follow the last pixel. The
        // 64-bit operands keep y * stride from overflowing.
        uint8_t* p = block.rows() + y * stride;
        if (bytes == 1) {
            for (int64_t x = 0; x < width; ++x, p += 3)
                std::swap(p[0], p[2]);
        } else {
            // A 16-bit sample is two bytes, so the first and third start at 0 and 4. Both bytes
            // move together and keep their order.
            for (int64_t x = 0; x < width; ++x, p += 6) {
                std::swap(p[0], p[4]);
                std::swap(p[1], p[5]);
            }
        }
    }
    return true;
}

// ---- small records ----

bool readOptions(const ExchangeObject& block, FilterOptions& options) {
    uint8_t bytes[3];
    if (!block.readPayload(0, bytes, 3))
        return false;
    options = {bytes[0], bytes[1], bytes[2]};
    return true;
}

bool writeOptions(ExchangeObject& block, const FilterOptions& options) {
    const uint8_t bytes[3] = {options.duplicateLayer, options.smartFilter, options.outputMask};
    return block.writePayload(0, bytes, 3);
}

bool createResultBlock(ExchangeObject& block, uint32_t sessionId) {
    if (!block.create(sessionName(sessionId, purpose::result), 4, true, true))
        return false;
    // -1 lies outside the 16-bit results, so readResult returns false until a result has been
    // written.
    const int32_t none = -1;
    return block.writePayload(0, &none, 4);
}

bool readResult(const ExchangeObject& block, uint16_t& result) {
    int32_t word = -1;
    if (!block.readPayload(0, &word, 4) || word < 0 || word > 0xFFFF)
        return false;
    result = static_cast<uint16_t>(word);
    return true;
}

bool writeSessionResult(uint32_t sessionId, uint16_t result) {
    ExchangeObject block;
    if (!block.open(sessionName(sessionId, purpose::result), true, true))
        return false;
    // Widening from unsigned keeps 65535 as 65535, distinct from the -1 that means no result.
    const int32_t word = result;
    return block.writePayload(0, &word, 4);
}

} // namespace NS_PSFILTER
