// Identifier values: text form, parser, random generation and key order.
#include "foundation/text/XUID.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "foundation/log/XLog.h"

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, which lets the parser refuse stray
// dashes and terminators too.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Fills the buffer from the kernel's random source, retrying interrupted and short reads.
bool fillRandom(uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = getrandom(out + done, count - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            logMessage(XLogLevel::error, "", "Failed to generate a unique id: getrandom error %d", errno);
            return false;
        }
        // After a short read of 10 bytes the next call asks for the remaining 6 at out + 10.
        done += static_cast<size_t>(n);
    }
    return true;
}

// Only the sign of the result has meaning. A handle without a body sorts first, and both handles
// are tested before memcmp because bytes() is null for such a handle.
int compareBytes(const XUID& a, const XUID& b) {
    if (a.shared() == b.shared())
        return 0;
    if (a.isNull())
        return b.isNull() ? 0 : -1;
    if (b.isNull())
        return 1;
    return std::memcmp(a.bytes(), b.bytes(), 16);
}

} // namespace

bool parseUIDString(const char* text, size_t length, uint8_t out[16]) {
    if (!text)
        return false;
    if (length == 0)
        length = std::strlen(text);
    // This check comes before the fixed dash positions are read, so text[23] and the last digit at
    // 35 lie within the given length.
    if (length != 36)
        return false;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    // Decoding into a local array keeps out unchanged when a bad digit turns up halfway.
    uint8_t bytes[16];
    size_t b = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            ++i;
            continue;
        }
        // Each field has an even number of digits, so a pair never straddles a dash and i + 1
        // stays at 35 or below.
        int hi = hexValue(text[i]);
        int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[b++] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
    }
    // The first three fields are stored least significant byte first.
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
    std::swap(bytes[4], bytes[5]);
    std::swap(bytes[6], bytes[7]);
    // Text starting with 00112233-4455-6677 is now held as 33 22 11 00 55 44 77 66; the last 8
    // bytes keep their text order.
    std::memcpy(out, bytes, 16);
    return true;
}

// This identifier has a body, so isNull() is false for it; isNull() tells a missing value, not a
// zero one.
XUID XUID::nullUID() {
    static const XUID null(std::make_shared<__XUIDObj>());
    return null;
}

XUID XUID::randomUID() {
    auto obj = std::make_shared<__XUIDObj>();
    if (!fillRandom(obj->bytes, 16))
        return XUID();
    // Mark the value as a random (version 4, RFC 4122 variant) identifier, as the
    // system GUID generators do; byte 7 holds the high byte of the third field.
    obj->bytes[7] = static_cast<uint8_t>((obj->bytes[7] & 0x0F) | 0x40);
    // The low six bits stay random and the top two become 10: 0xFF turns into 0xBF.
    obj->bytes[8] = static_cast<uint8_t>((obj->bytes[8] & 0x3F) | 0x80);
    return XUID(std::move(obj));
}

XUID XUID::initWithBytes(const void* bytes) {
    if (!bytes)
        return XUID();
    auto obj = std::make_shared<__XUIDObj>();
    std::memcpy(obj->bytes, bytes, 16);
    return XUID(std::move(obj));
}

XUID XUID::initWithString(const char* text, size_t length) {
    uint8_t bytes[16];
    if (!parseUIDString(text, length, bytes))
        return XUID();
    return initWithBytes(bytes);
}

XString XUID::string() const {
    if (!_obj)
        return XString::null();
    const uint8_t* b = _obj->bytes;
    // Undoes the parser's swaps by shifting, whatever the host byte order: 33 22 11 00 becomes
    // 0x00112233. The casts come first so that a high byte is not shifted into an int's sign bit.
    unsigned data1 = static_cast<unsigned>(b[0]) | static_cast<unsigned>(b[1]) << 8 |
                     static_cast<unsigned>(b[2]) << 16 | static_cast<unsigned>(b[3]) << 24;
    unsigned data2 = static_cast<unsigned>(b[4]) | static_cast<unsigned>(b[5]) << 8;
    unsigned data3 = static_cast<unsigned>(b[6]) | static_cast<unsigned>(b[7]) << 8;
    return XString::formatUTF8("%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", data1, data2, data3,
                               unsigned(b[8]), unsigned(b[9]), unsigned(b[10]), unsigned(b[11]),
                               unsigned(b[12]), unsigned(b[13]), unsigned(b[14]), unsigned(b[15]));
}

// _text is made from _uid, which relies on _uid being declared before it in the class.
UniqueID::UniqueID() : _uid(XUID::nullUID()), _text(_uid.string()) {}

UniqueID::UniqueID(const XUID& uid) : _uid(uid) {
    if (_uid.isNull()) {
        logMessage(XLogLevel::error, "", "UniqueID made from an empty identifier handle");
        // Gives _uid a body again, which isNullID needs for its memcmp.
        _uid = XUID::nullUID();
    }
    _text = _uid.string();
}

bool UniqueID::generate() {
    XUID uid = XUID::randomUID();
    if (uid.isNull())
        return false;
    // Value and text are replaced together, and only after success, so string() keeps matching
    // uid().
    _uid = uid;
    _text = _uid.string();
    return true;
}

bool UniqueID::setFromString(const char* text) {
    XUID uid = XUID::initWithString(text, 0);
    if (uid.isNull())
        return false;
    _uid = uid;
    _text = _uid.string();
    return true;
}

bool UniqueID::isNullID() const {
    static const uint8_t zero[16] = {};
    // The shared body answers at once; the byte comparison catches zero values with a body of
    // their own, such as one parsed from all-zero text.
    return _uid.shared() == XUID::nullUID().shared() || std::memcmp(_uid.bytes(), zero, 16) == 0;
}

bool UniqueID::operator==(const UniqueID& other) const {
    if (_uid.isNull() || other._uid.isNull())
        return false;
    return compareBytes(_uid, other._uid) == 0;
}

// Text starting 00000100 is stored as 00 01 00 00 and so sorts before 00000001, stored as 01 00 00
// 00.
bool UniqueID::operator<(const UniqueID& other) const {
    return compareBytes(_uid, other._uid) < 0;
}
