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

#include "foundation/text/XBitMask.h"
#include "foundation/text/XStringConversion.h"

/// Location and length in UTF-16 units; not found is {0, 0}.
struct XRange {
    int64_t location = 0;
    uint64_t length = 0;
    bool operator==(const XRange&) const = default;
};

/// Options of the character search (bits of an XBitMask).
enum class XStringSearchOption : uint32_t { caseInsensitive = 1, literal = 2, backwards = 4, anchored = 8 };

/// Two search options as one set.
constexpr XBitMask<XStringSearchOption> operator|(XStringSearchOption a, XStringSearchOption b) {
    return XBitMask<XStringSearchOption>(a) | XBitMask<XStringSearchOption>(b);
}

class XLocale;
class XCharSet;

/// Shared body of an XString. The text never changes once made; the caches
/// (terminated copy, conversions, path) fill on first use under `cacheLock`,
/// so bodies may be read from any thread.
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

    /// The text's units (not necessarily terminated) and their count.
    const char16_t* units() const { return externalBuffer ? externalBuffer : ownedText.data(); }
    uint64_t count() const { return externalBuffer ? externalCount : ownedText.size(); }

    /// Fills an empty body with printf-style text (UTF-8 format) in the given locale.
    template <typename... Args>
    void initWithFormatedU8String(const XLocale& locale, const char* fmt, Args&&... args);
    /// Fills an empty body with printf-style text (wide format; "%s" takes a wide string).
    template <typename... Args>
    void initWithFormatedU16String(const XLocale& locale, const char16_t* fmt, Args&&... args);
    /// Points an empty body at a terminated wide C string without copying; an empty text
    /// leaves the body empty and drops the callback unrun.
    void initWithCString(const char16_t* text, std::function<void()> release);
    /// Points an empty body at a shared wide string, kept alive by the release callback.
    void _wrapSharedText(std::shared_ptr<std::u16string> text, std::function<void()> release);
};

/// Immutable UTF-16 text. Copies share one body; a handle may hold no body (null).
class XString {
public:
    /// A new, empty body.
    XString();
    /// Copies the units of a terminated text (UTF-16 literals and system texts); null gives an empty body.
    XString(const char16_t* units);
    /// Copies `count` units.
    XString(const char16_t* units, size_t count);
    /// Copies the units of the view.
    XString(std::u16string_view units);
    /// From bytes in the OEM code page (UTF-8 here) or UTF-8; malformed bytes are kept as U+DC80..U+DCFF.
    XString(const char* bytes, size_t count, XStringEncoding encoding);
    /// From UTF-8 text.
    static XString fromUTF8(std::string_view utf8);

    /// A handle without a body.
    static XString null();
    /// True for a handle without a body (not for an empty text).
    bool isNull() const { return !_obj; }

    /// Wraps the caller's units without copying; the callback runs when the body dies. Null units
    /// or a count of 0 give an empty body and the callback is dropped unrun.
    static XString stringWithCharactersNoCopy(const char16_t* units, size_t count, bool nullTerminated,
                                              std::function<void()> release);
    /// Wraps a shared wide string without copying; the body keeps it alive.
    static XString stringWithWStringNoCopy(std::shared_ptr<std::u16string> text,
                                           std::function<void()> release);

    /// Units of the text (0 for a null string).
    uint64_t length() const;
    /// Pointer to the units (not necessarily terminated); null for a null string.
    const char16_t* characters() const;
    /// The units as a view (empty for a null string).
    std::u16string_view view() const;

    /// The text in an encoding, terminated by one zero unit of it; valid while the body lives.
    /// Never null: a failed or empty conversion gives the empty text. Thread-safe.
    const void* toEncodedString(XStringEncoding encoding) const;
    /// Shortcut for toEncodedString(utf8).
    const char* utf8() const { return static_cast<const char*>(toEncodedString(XStringEncoding::utf8)); }
    /// The text as UTF-8 in a std::string.
    std::string toStdString() const { return utf8(); }

    /// The receiver followed by the other; shares a body when one of the two is empty.
    XString stringByAppendingString(const XString& other) const;
    /// The units of the range, sharing the receiver's units; null for a bad range.
    XString substringWithRange(XRange range) const;
    /// The first n units (0 < n <= length), sharing the receiver's units; null otherwise.
    XString substringToIndex(uint64_t n) const;
    /// Every locale-aware match of the target replaced by the replacement; null for bad arguments.
    XString replace(const char16_t* target, size_t targetCount, const XString& replacement) const;

    /// The range of the first (or, backwards, last) character that belongs to the set; {0, 0} when none.
    XRange rangeOfCharacterFromSet(const XCharSet& set, XBitMask<XStringSearchOption> options = {}) const;

    /// printf-style creation in the current locale; "%s" in a wide format takes a wide string.
    template <typename... Args> static XString format(const char16_t* fmt, Args&&... args);
    /// printf-style creation from a UTF-8 format in the current locale.
    template <typename... Args> static XString formatUTF8(const char* fmt, Args&&... args);

    /// Equality of the texts, unit by unit (null equals only null).
    bool operator==(const XString& other) const;

    /// The body (null for a null string).
    __XStringObj* body() const { return _obj.get(); }
    /// The shared reference to the body.
    const std::shared_ptr<__XStringObj>& shared() const { return _obj; }

    /// The path's components: the root "/" of an absolute path as a string of its own, then
    /// every name between slashes (sharing the receiver's units); the receiver itself when
    /// there is none.
    std::vector<XString> pathComponents() const;
    /// The components joined with stringByAppendingPathComponent.
    static XString pathWithComponents(const std::vector<XString>& components);
    /// The receiver, a slash unless it ends with one, and the component.
    XString stringByAppendingPathComponent(const XString& component) const;
    /// The receiver (a trailing slash replaced), a dot and the extension.
    XString stringByAppendingPathExtension(const XString& extension) const;

private:
    explicit XString(std::shared_ptr<__XStringObj> obj) : _obj(std::move(obj)) {}
    std::shared_ptr<__XStringObj> _obj;
};

#include "foundation/text/XFormat.h"
#include "foundation/text/XStringSearch.h"

template <typename... Args>
void __XStringObj::initWithFormatedU8String(const XLocale& locale, const char* fmt, Args&&... args) {
    std::string text = formatString(locale, fmt, std::forward<Args>(args)...);
    if (text.empty())
        return;
    auto wide = std::make_shared<std::u16string>();
    cstring_to_utf16(XStringEncoding::utf8, text.data(), text.size(), *wide);
    _wrapSharedText(std::move(wide), nullptr);
}

template <typename... Args>
void __XStringObj::initWithFormatedU16String(const XLocale& locale, const char16_t* fmt, Args&&... args) {
    auto wide = std::make_shared<std::u16string>(formatWString(locale, fmt, std::forward<Args>(args)...));
    _wrapSharedText(std::move(wide), nullptr);
}

template <typename... Args> XString XString::format(const char16_t* fmt, Args&&... args) {
    XString s;
    s._obj->initWithFormatedU16String(XLocale::currentLocale(), fmt, std::forward<Args>(args)...);
    return s;
}

template <typename... Args> XString XString::formatUTF8(const char* fmt, Args&&... args) {
    XString s;
    s._obj->initWithFormatedU8String(XLocale::currentLocale(), fmt, std::forward<Args>(args)...);
    return s;
}
