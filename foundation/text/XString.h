#pragma once
// XString: the framework's immutable UTF-16 text, a handle over a shared body.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

/// Encodings a string can be converted to; the OEM code page is UTF-8 on Linux.
enum class XStringEncoding : int32_t { oemCodePage = 0, utf8 = 1, utf16 = 2, utf32 = 3 };

/// Location and length in UTF-16 units; not found is {0, 0}.
struct XRange {
    int64_t location = 0;
    uint64_t length = 0;
    bool operator==(const XRange&) const = default;
};

/// One step of the code-point walk: unitCount 1, 2, or 0 for an unpaired surrogate.
struct UTF16CodePoint {
    int64_t index = 0;
    uint32_t unitCount = 0;
    bool operator==(const UTF16CodePoint&) const = default;
};

/// Shared body of an XString. The text never changes once made; the caches
/// fill on first use under `cacheLock`.
struct __XStringObj {
    virtual ~__XStringObj();

    std::u16string ownedText;
    const char16_t* externalBuffer = nullptr;
    uint64_t externalCount = 0;
    bool externalTerminated = false;
    std::function<void()> releaseCallback;
    std::shared_ptr<__XStringObj> parent;
    std::map<int32_t, std::string> conversionCache;
    std::filesystem::path pathCache;
    std::mutex cacheLock;

    const char16_t* units() const { return externalBuffer ? externalBuffer : ownedText.data(); }
    uint64_t count() const { return externalBuffer ? externalCount : ownedText.size(); }

    /// Fills an empty body with printf-style text (UTF-8 format) in the given locale.
    template <typename... Args> void initWithFormatedU8String(const class XLocale& locale, const char* fmt, Args&&... args);
    /// Points an empty body at a terminated wide C string without copying.
    void initWithCString(const char16_t* text, std::function<void()> release);
};

/// Immutable UTF-16 text. Copies share one body; a handle may hold no body (null).
class XString {
public:
    /// A new, empty body.
    XString();
    /// Copies the units (UTF-16 literals and system texts).
    XString(const char16_t* units);
    XString(const char16_t* units, size_t count);
    XString(std::u16string_view units);
    /// From bytes in the OEM code page or UTF-8.
    XString(const char* bytes, size_t count, XStringEncoding encoding);
    /// From UTF-8 text.
    static XString fromUTF8(std::string_view utf8);

    /// A handle without a body.
    static XString null();
    bool isNull() const { return !_obj; }

    /// Wraps the caller's units without copying; the callback runs when the body dies.
    static XString stringWithCharactersNoCopy(const char16_t* units, size_t count, bool nullTerminated,
                                              std::function<void()> release);
    /// Wraps a shared wide string without copying.
    static XString stringWithWStringNoCopy(std::shared_ptr<std::u16string> text, std::function<void()> release);

    /// Units of the text (0 for a null string).
    uint64_t length() const;
    /// Pointer to the units (not necessarily terminated); null for a null string.
    const char16_t* characters() const;
    std::u16string_view view() const;

    /// The text in an encoding, terminated by one zero unit; valid while the body lives.
    const void* toEncodedString(XStringEncoding encoding) const;
    /// Shortcut for toEncodedString(utf8).
    const char* utf8() const { return static_cast<const char*>(toEncodedString(XStringEncoding::utf8)); }
    std::string toStdString() const { return utf8(); }

    XString stringByAppendingString(const XString& other) const;
    XString substringWithRange(XRange range) const;
    XString substringToIndex(uint64_t n) const;
    XString replace(const char16_t* target, size_t targetCount, const XString& replacement) const;

    /// printf-style creation in the current locale; "%s" in a wide format takes a wide string.
    template <typename... Args> static XString format(const char16_t* fmt, Args&&... args);
    template <typename... Args> static XString formatUTF8(const char* fmt, Args&&... args);

    /// Equality of the texts, unit by unit (null equals only null).
    bool operator==(const XString& other) const;

    __XStringObj* body() const { return _obj.get(); }
    const std::shared_ptr<__XStringObj>& shared() const { return _obj; }

    // Path operations (POSIX paths).
    std::vector<XString> pathComponents() const;
    static XString pathWithComponents(const std::vector<XString>& components);
    XString stringByAppendingPathComponent(const XString& component) const;
    XString stringByAppendingPathExtension(const XString& extension) const;

private:
    explicit XString(std::shared_ptr<__XStringObj> obj) : _obj(std::move(obj)) {}
    std::shared_ptr<__XStringObj> _obj;
};

// Free conversion functions. Each writes through an output callback that gets
// the byte count needed and returns a buffer of at least that size, or null;
// each returns the number of bytes written (0 for nothing).
using XOutputBuffer = std::function<void*(size_t bytes)>;

size_t cstring_to_utf16(XStringEncoding encoding, const char* bytes, size_t count, std::u16string& out);
size_t convertStringToUTF16(XStringEncoding encoding, const char* bytes, size_t count, std::u16string& out);
size_t utf16_to_cstring(const char16_t* units, size_t count, XStringEncoding encoding, std::string& out);
size_t utf16_to_utf32(const char16_t* units, size_t count, std::u32string& out);
size_t utf32_to_utf16(const char32_t* points, size_t count, std::u16string& out);

std::vector<UTF16CodePoint> codePointsOfString(const char16_t* units, size_t count, size_t maximum, bool reverse,
                                               bool includeInvalid);
size_t enumerateCodePoints(const char16_t* units, size_t count, bool reverse, bool skipInvalid,
                           const std::function<bool(size_t ordinal, UTF16CodePoint step)>& callback);

/// UTF-8 <-> UTF-16 helpers for code that holds std::string.
std::u16string utf8ToUTF16(std::string_view utf8);
std::string utf16ToUTF8(std::u16string_view utf16);

#include "foundation/text/XFormat.h"

template <typename... Args>
void __XStringObj::initWithFormatedU8String(const XLocale& locale, const char* fmt, Args&&... args) {
    std::string text = formatString(locale, fmt, std::forward<Args>(args)...);
    if (text.empty()) return;
    ownedText = utf8ToUTF16(text);
}

template <typename... Args> XString XString::format(const char16_t* fmt, Args&&... args) {
    std::u16string text = formatWString(XLocale::currentLocale(), fmt, std::forward<Args>(args)...);
    return XString(std::u16string_view(text));
}

template <typename... Args> XString XString::formatUTF8(const char* fmt, Args&&... args) {
    XString s;
    s._obj->initWithFormatedU8String(XLocale::currentLocale(), fmt, std::forward<Args>(args)...);
    return s;
}
