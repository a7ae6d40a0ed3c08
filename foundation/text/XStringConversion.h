#pragma once
// Free conversions between UTF-16 and the other encodings, and the code-point
// walk every search and conversion of the text layer stands on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// Encodings a string can be converted to; the OEM code page is UTF-8 on Linux.
enum class XStringEncoding : int32_t { oemCodePage = 0, utf8 = 1, utf16 = 2, utf32 = 3 };

/// One step of the code-point walk: unitCount 1, 2, or 0 for an unpaired surrogate.
struct UTF16CodePoint {
    int64_t index = 0;
    uint32_t unitCount = 0;
    bool operator==(const UTF16CodePoint&) const = default;
};

/// Output callback of the converters: gets the byte count needed and returns a
/// buffer of at least that size, or null to refuse.
using XOutputBuffer = std::function<void*(size_t bytes)>;

/// Bytes in the OEM code page (encoding 0) or UTF-8 (any other value) to UTF-16; each byte of malformed
/// input becomes the unpaired surrogate U+DC00 + byte (names of any bytes survive the round trip). Calls the
/// callback even for a measure of 0. Returns the bytes written.
size_t cstring_to_utf16(XStringEncoding encoding, const char* bytes, size_t count, const XOutputBuffer& out);
/// The same into a wide string, which is resized to the result (emptied when there is none).
size_t cstring_to_utf16(XStringEncoding encoding, const char* bytes, size_t count, std::u16string& out);

/// Like cstring_to_utf16 for encodings 0 and 1 only; converts nothing for others and
/// does not call the callback when there is nothing to write (the string keeps its content).
size_t convertStringToUTF16(XStringEncoding encoding, const char* bytes, size_t count,
                            const XOutputBuffer& out);
size_t convertStringToUTF16(XStringEncoding encoding, const char* bytes, size_t count, std::u16string& out);

/// UTF-16 to the OEM code page (encoding 0) or UTF-8 (any other value); an unpaired U+DC80..U+DCFF
/// becomes its byte again, any other unpaired surrogate U+FFFD. Calls the callback even for a measure of 0.
/// Returns the bytes written.
size_t utf16_to_cstring(const char16_t* units, size_t count, XStringEncoding encoding,
                        const XOutputBuffer& out);
size_t utf16_to_cstring(const char16_t* units, size_t count, XStringEncoding encoding, std::string& out);
size_t utf16_to_cstring(const char16_t* units, size_t count, XStringEncoding encoding, std::u8string& out);

/// Terminated UTF-16 to the OEM code page, and back.
size_t utf16_to_oem_cstring(const char16_t* units, std::string& out);
size_t oem_cstring_to_utf16(const char* bytes, std::u16string& out);

/// Walks the code points forward or backward; the callback gets the ordinal of the reported
/// step and the step, and returns whether to go on. Returns the number of steps reported.
size_t enumerateCodePoints(const char16_t* units, size_t count, bool reverse, bool skipInvalid,
                           const std::function<bool(size_t ordinal, UTF16CodePoint step)>& callback);

/// The steps of the walk, at most `maximum` (0: the unit count); unpaired surrogates are listed
/// with unitCount 0 only when includeInvalid is set.
std::vector<UTF16CodePoint> codePointsOfString(const char16_t* units, size_t count, size_t maximum,
                                               bool reverse, bool includeInvalid);

/// UTF-16 to UTF-32, 4 bytes a step; unpaired surrogates become 0. Returns the bytes written.
size_t utf16_to_utf32(const char16_t* units, size_t count, const XOutputBuffer& out);
size_t utf16_to_utf32(const char16_t* units, size_t count, std::u32string& out);

/// UTF-32 to UTF-16; surrogate values and values above 0x10FFFF are dropped. Returns the bytes written.
size_t utf32_to_utf16(const char32_t* points, size_t count, const XOutputBuffer& out);
size_t utf32_to_utf16(const char32_t* points, size_t count, std::u16string& out);

/// The offset of the first byte that is not part of well-formed UTF-8 (a stray or missing continuation
/// byte, an overlong form, a surrogate, a value above U+10FFFF); npos when the text is all UTF-8.
size_t invalidUTF8Offset(std::string_view bytes);

/// UTF-8 to UTF-16 for code that holds std::string (malformed bytes are kept as U+DC80..U+DCFF).
std::u16string utf8ToUTF16(std::string_view utf8);
/// UTF-16 to UTF-8 for code that holds std::string (U+DC80..U+DCFF back to their bytes, other unpaired
/// surrogates U+FFFD).
std::string utf16ToUTF8(std::u16string_view utf16);
