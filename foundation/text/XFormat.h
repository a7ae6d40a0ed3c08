#pragma once
// The current locale and printf-style formatting into std::string,
// std::u16string and XString.

#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

class XString;

/// Body of XLocale: a locale name for search and comparison (empty: invariant)
/// and a C runtime locale for formatting numbers (the user's default locale).
struct __XLocaleObj {
    virtual ~__XLocaleObj();
    std::u16string name;
    locale_t runtimeLocale = nullptr;
};

/// Handle of a formatting and comparison locale; the process uses the current one.
class XLocale {
public:
    /// Shared copy of the process-wide current locale, made once on the first call (thread-safe):
    /// invariant name, runtime locale from the user's environment (LC_ALL, LC_*, LANG).
    static XLocale currentLocale();
    /// A locale with the given name and the runtime locale named `runtimeName` (for example
    /// "de_DE.UTF-8"); an empty handle when the runtime locale is not available.
    static XLocale _makeLocale(std::u16string_view name, const char* runtimeName);

    /// The runtime locale numbers are formatted with; null for an empty handle.
    locale_t runtimeLocale() const { return _obj ? _obj->runtimeLocale : nullptr; }
    /// The locale name given to search and comparison (empty: invariant).
    const std::u16string& name() const;
    /// True for a handle without a body.
    bool isNull() const { return !_obj; }
    /// The body (null for an empty handle).
    __XLocaleObj* body() const { return _obj.get(); }

private:
    std::shared_ptr<__XLocaleObj> _obj;
};

namespace xformat_detail {

enum class ArgKind : uint8_t { signedInt, unsignedInt, floating, longDouble, narrowText, wideText, pointer };

// One argument of a formatting call, captured with its real type so that the
// formatter never reads an argument as a type it is not.
struct FormatArg {
    ArgKind kind = ArgKind::signedInt;
    long long i = 0;
    unsigned long long u = 0;
    long double f = 0;
    const void* p = nullptr;
    const char* narrow = nullptr;
    const char16_t* wide = nullptr;
    size_t length = SIZE_MAX; // units of a text; SIZE_MAX: up to the terminator
};

std::string formatNarrowArgs(locale_t locale, const char* fmt, const FormatArg* args, size_t count);
std::u16string formatWideArgs(locale_t locale, const char16_t* fmt, const FormatArg* args, size_t count);

template <typename T> FormatArg makeArg(const T& v) {
    using D = std::decay_t<T>;
    FormatArg a;
    if constexpr (std::is_same_v<D, bool>) {
        a.kind = ArgKind::signedInt;
        a.i = v ? 1 : 0;
    } else if constexpr (std::is_same_v<D, char16_t> || std::is_same_v<D, char32_t> ||
                         std::is_same_v<D, wchar_t> || std::is_same_v<D, char8_t>) {
        a.kind = ArgKind::unsignedInt;
        a.u = static_cast<unsigned long long>(v);
    } else if constexpr (std::is_enum_v<D>) {
        return makeArg(static_cast<std::underlying_type_t<D>>(v));
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = ArgKind::signedInt;
        a.i = static_cast<long long>(v);
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = ArgKind::unsignedInt;
        a.u = static_cast<unsigned long long>(v);
    } else if constexpr (std::is_same_v<D, long double>) {
        a.kind = ArgKind::longDouble;
        a.f = v;
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = ArgKind::floating;
        a.f = static_cast<long double>(v);
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        a.kind = ArgKind::narrowText;
        a.narrow = v;
    } else if constexpr (std::is_same_v<D, const char8_t*> || std::is_same_v<D, char8_t*>) {
        a.kind = ArgKind::narrowText;
        a.narrow = reinterpret_cast<const char*>(static_cast<const char8_t*>(v));
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        a.kind = ArgKind::narrowText;
        a.narrow = v.data();
        a.length = v.size();
    } else if constexpr (std::is_same_v<D, const char16_t*> || std::is_same_v<D, char16_t*>) {
        a.kind = ArgKind::wideText;
        a.wide = v;
    } else if constexpr (std::is_same_v<D, std::u16string> || std::is_same_v<D, std::u16string_view>) {
        a.kind = ArgKind::wideText;
        a.wide = v.data();
        a.length = v.size();
    } else if constexpr (std::is_same_v<D, XString>) {
        a.kind = ArgKind::wideText;
        a.wide = v.isNull() ? nullptr : v.characters();
        a.length = v.length();
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        a.kind = ArgKind::pointer;
    } else if constexpr (std::is_pointer_v<D>) {
        a.kind = ArgKind::pointer;
        a.p = reinterpret_cast<const void*>(v);
    } else {
        static_assert(std::is_pointer_v<D>, "type cannot be formatted");
    }
    return a;
}

} // namespace xformat_detail

/// printf-style text in the locale's runtime conventions (numbers follow the user's locale).
/// "%s" takes narrow or wide texts alike; "%n" writes nothing; a conversion without an
/// argument, or one the formatter does not know, is copied as it stands.
template <typename... Args> std::string formatString(const XLocale& locale, const char* fmt, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return xformat_detail::formatNarrowArgs(locale.runtimeLocale(), fmt, nullptr, 0);
    } else {
        const xformat_detail::FormatArg list[] = {xformat_detail::makeArg(args)...};
        return xformat_detail::formatNarrowArgs(locale.runtimeLocale(), fmt, list, sizeof...(Args));
    }
}

/// Wide printf-style text: "%s" and "%c" take wide (char16_t) texts and units, as wide formats do.
template <typename... Args>
std::u16string formatWString(const XLocale& locale, const char16_t* fmt, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return xformat_detail::formatWideArgs(locale.runtimeLocale(), fmt, nullptr, 0);
    } else {
        const xformat_detail::FormatArg list[] = {xformat_detail::makeArg(args)...};
        return xformat_detail::formatWideArgs(locale.runtimeLocale(), fmt, list, sizeof...(Args));
    }
}
