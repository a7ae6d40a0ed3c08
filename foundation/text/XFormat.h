#pragma once
// The current locale and printf-style formatting into std::string,
// std::u16string and XString.

#include <locale.h>

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

class XString;
struct __XStringObj;

/// Body of XLocale: a locale name for search and comparison (empty: invariant)
/// and a C runtime locale for formatting numbers (the user's default locale).
struct __XLocaleObj {
    virtual ~__XLocaleObj();
    std::u16string name;
    locale_t runtimeLocale = nullptr;
};

/// Handle of the process-wide formatting locale.
class XLocale {
public:
    /// Shared copy of the process-wide current locale, made on first call.
    static XLocale currentLocale();
    locale_t runtimeLocale() const { return _obj ? _obj->runtimeLocale : nullptr; }
    const std::u16string& name() const;
    __XLocaleObj* body() const { return _obj.get(); }

private:
    std::shared_ptr<__XLocaleObj> _obj;
};

namespace xformat_detail {
std::string vformat(locale_t locale, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
std::string u16ToU8(const char16_t* s);
std::u16string u8ToU16(const std::string& s);
std::string wideFormatToNarrow(const char16_t* fmt);

// Arguments are passed as they are, except wide texts, which a wide format's
// "%s" takes: they are converted to UTF-8 and kept alive for the call.
template <typename T> decltype(auto) adapt(std::string& keep, T&& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, const char16_t*> || std::is_same_v<D, char16_t*>) {
        const char16_t* p = v;
        keep = p ? u16ToU8(p) : std::string("(null)");
        return static_cast<const char*>(keep.c_str());
    } else if constexpr (std::is_same_v<D, std::u16string>) {
        keep = u16ToU8(v.c_str());
        return static_cast<const char*>(keep.c_str());
    } else if constexpr (std::is_same_v<D, std::string>) {
        return v.c_str();
    } else {
        return std::forward<T>(v);
    }
}

template <typename... Args> std::string formatNarrow(locale_t loc, const char* fmt, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return vformat(loc, "%s", fmt);
    } else {
        std::string keep[sizeof...(Args)];
        auto call = [&](auto&&... a) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
            return vformat(loc, fmt, a...);
#pragma GCC diagnostic pop
        };
        return [&]<size_t... I>(std::index_sequence<I...>) {
            return call(adapt(keep[I], std::forward<Args>(args))...);
        }(std::index_sequence_for<Args...>{});
    }
}
} // namespace xformat_detail

/// printf-style text in the locale's runtime conventions (numbers follow the user's locale).
template <typename... Args> std::string formatString(const XLocale& locale, const char* fmt, Args&&... args) {
    return xformat_detail::formatNarrow(locale.runtimeLocale(), fmt, std::forward<Args>(args)...);
}

/// Wide formatting: "%s" and "%c" take wide arguments, as wide formats do.
template <typename... Args>
std::u16string formatWString(const XLocale& locale, const char16_t* fmt, Args&&... args) {
    std::string narrowFmt = xformat_detail::wideFormatToNarrow(fmt);
    return xformat_detail::u8ToU16(
        xformat_detail::formatNarrow(locale.runtimeLocale(), narrowFmt.c_str(), std::forward<Args>(args)...));
}
