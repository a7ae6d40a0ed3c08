#include "foundation/text/XFormat.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/text/XString.h"

__XLocaleObj::~__XLocaleObj() {
    if (runtimeLocale) freelocale(runtimeLocale);
}

XLocale XLocale::currentLocale() {
    static std::recursive_mutex lock;
    static std::shared_ptr<__XLocaleObj> current;
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!current) {
        current = std::make_shared<__XLocaleObj>();
        // The empty locale string names the user's default locale (LANG, LC_*).
        current->runtimeLocale = newlocale(LC_ALL_MASK, "", nullptr);
        if (!current->runtimeLocale) current->runtimeLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    }
    XLocale l;
    l._obj = current;
    return l;
}

const std::u16string& XLocale::name() const {
    static const std::u16string empty;
    return _obj ? _obj->name : empty;
}

namespace xformat_detail {

std::string vformat(locale_t locale, const char* fmt, ...) {
    locale_t previous = locale ? uselocale(locale) : nullptr;
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        vsnprintf(out.data(), static_cast<size_t>(n) + 1, fmt, ap2);
    }
    va_end(ap2);
    if (previous) uselocale(previous);
    return out;
}

std::string u16ToU8(const char16_t* s) {
    std::u16string_view v(s);
    return utf16ToUTF8(v);
}

std::u16string u8ToU16(const std::string& s) { return utf8ToUTF16(s); }

std::string wideFormatToNarrow(const char16_t* fmt) {
    // Conversion specifiers are ASCII, so the format converts like any text;
    // "%ls"/"%lc" become "%s"/"%c" since wide arguments arrive as UTF-8.
    std::string narrow = fmt ? utf16ToUTF8(std::u16string_view(fmt)) : std::string();
    std::string out;
    out.reserve(narrow.size());
    for (size_t i = 0; i < narrow.size(); ++i) {
        out.push_back(narrow[i]);
        if (narrow[i] != '%') continue;
        size_t j = i + 1;
        while (j < narrow.size() && std::string_view("-+ #0123456789.*").find(narrow[j]) != std::string_view::npos) ++j;
        if (j + 1 < narrow.size() && narrow[j] == 'l' && (narrow[j + 1] == 's' || narrow[j + 1] == 'c')) {
            out.append(narrow, i + 1, j - i - 1);
            i = j; // skip the 'l'
        }
    }
    return out;
}

} // namespace xformat_detail
