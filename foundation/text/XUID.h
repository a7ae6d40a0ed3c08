#pragma once
// 128-bit identifiers of stored objects in the GUID layout, their text form and order.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/text/XString.h"

/// Body of an XUID: 16 bytes in GUID memory layout (a 32-bit and two 16-bit fields stored
/// least significant byte first, then 8 single bytes).
struct __XUIDObj {
    virtual ~__XUIDObj() = default;
    uint8_t bytes[16] = {};
};

/// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (hex digits of either case, no braces) into the
/// stored byte layout; `length` 0 means up to the terminator. False leaves `out` untouched.
bool parseUIDString(const char* text, size_t length, uint8_t out[16]);

/// Shared handle to a 128-bit identifier; a handle without a body means no value.
class XUID {
public:
    /// A handle without a body.
    XUID() = default;

    /// The process-wide null identifier (16 zero bytes, one body for the whole process).
    static XUID nullUID();
    /// A new random identifier from the system's random source; on failure a line is logged and
    /// the handle has no body (never a silent null value).
    static XUID randomUID();
    /// A copy of 16 stored bytes; a null pointer gives a handle without a body.
    static XUID initWithBytes(const void* bytes);
    /// Parses the text form (`length` 0: up to the terminator); bad text gives a handle without a body.
    static XUID initWithString(const char* text, size_t length = 0);

    bool isNull() const { return !_obj; }
    /// The 16 stored bytes; null without a body.
    const uint8_t* bytes() const { return _obj ? _obj->bytes : nullptr; }
    /// The 36-character upper-case text form; a null string without a body.
    XString string() const;

    const std::shared_ptr<__XUIDObj>& shared() const { return _obj; }

private:
    explicit XUID(std::shared_ptr<__XUIDObj> obj) : _obj(std::move(obj)) {}
    std::shared_ptr<__XUIDObj> _obj;
};

/// An identifier value with its text form made once; the key type of ordered maps.
class UniqueID {
public:
    /// The null identifier.
    UniqueID();
    /// Shares `uid` and makes its text; a handle without a body is logged and gives the null identifier.
    explicit UniqueID(const XUID& uid);
    UniqueID(const UniqueID&) = default;
    UniqueID& operator=(const UniqueID&) = default;
    virtual ~UniqueID() = default;

    /// Replaces the value by a new random one; false (value unchanged, a line logged) when the
    /// system's random source fails.
    bool generate();
    /// Takes the value of a valid text form; false leaves the identifier unchanged.
    bool setFromString(const char* text);

    const XUID& uid() const { return _uid; }
    /// The text form, made with the value.
    const XString& string() const { return _text; }
    /// True for the all-zero value.
    bool isNullID() const;

    /// Equality of the stored values (handles sharing a body are equal at once).
    bool operator==(const UniqueID& other) const;
    bool operator!=(const UniqueID& other) const { return !(*this == other); }
    /// Unsigned order of the 16 stored bytes (not the order of the text form).
    bool operator<(const UniqueID& other) const;

private:
    XUID _uid;
    XString _text;
};
