/*
 * Expands printf-style formats into UTF-8 or UTF-16 text from arguments captured with their real
 * types, and builds the locales that numbers are printed in. Both entry points run one template,
 * formatArgs, which parses each conversion itself, takes the next argument and writes to a Sink of
 * the format's unit type. Numbers go through snprintf with a rebuilt specification while
 * LocaleScope holds the thread's locale; texts and characters are cut and padded here. A
 * conversion that cannot be parsed or has no argument is copied to the output as written.
 */
#include "foundation/text/XFormat.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/text/XString.h"

// The body owns its runtime locale. Handles share the body, so the locale is freed when the last
// handle goes.
__XLocaleObj::~__XLocaleObj() {
    if (runtimeLocale)
        freelocale(runtimeLocale);
}

// Builds the shared body under the lock on the first call; later calls copy the same handle, so a
// change of the environment after that is not seen.
XLocale XLocale::currentLocale() {
    // Never destroyed: exit handlers and threads still running at exit log
    // through this locale after static destructors have run.
    static auto& lock = *new std::recursive_mutex();
    static auto& current = *new std::shared_ptr<__XLocaleObj>();
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!current) {
        auto body = std::make_shared<__XLocaleObj>();
        // The empty locale string names the user's default locale (LC_ALL, LC_*, LANG);
        // when that names a locale the machine lacks, numbers fall back to "C".
        body->runtimeLocale = newlocale(LC_ALL_MASK, "", nullptr);
        if (!body->runtimeLocale)
            body->runtimeLocale = newlocale(LC_ALL_MASK, "C", nullptr);
        current = std::move(body);
    }
    // The handle is copied while the guard is still held, so no thread can read current while
    // another assigns it.
    XLocale l;
    l._obj = current;
    return l;
}

// A null runtimeName selects the user's default locale, as an empty one does. The body is made
// only once newlocale has succeeded, so a non-null handle from here has a runtime locale.
XLocale XLocale::_makeLocale(std::u16string_view name, const char* runtimeName) {
    XLocale l;
    locale_t runtime = newlocale(LC_ALL_MASK, runtimeName ? runtimeName : "", nullptr);
    if (!runtime)
        return l;
    l._obj = std::make_shared<__XLocaleObj>();
    l._obj->name.assign(name);
    l._obj->runtimeLocale = runtime;
    return l;
}

const std::u16string& XLocale::name() const {
    // A static string gives the returned reference something to refer to when the handle has no
    // body.
    static const std::u16string empty;
    return _obj ? _obj->name : empty;
}

namespace xformat_detail {
namespace {

// Sets the runtime locale of the calling thread for the life of the scope.
class LocaleScope {
public:
    // A null locale leaves the thread's locale alone. _previous is then null too, and the
    // destructor restores nothing.
    explicit LocaleScope(locale_t locale) : _previous(locale ? uselocale(locale) : nullptr) {}
    ~LocaleScope() {
        if (_previous)
            uselocale(_previous);
    }
    // A copy would restore the previous locale a second time, possibly after another scope had set
    // its own.
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    locale_t _previous;
};

// One number through the C library's printf, in the locale in force.
template <typename T> std::string printNumber(const std::string& spec, T value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The first call only measures. The second may write size() + 1 characters because the
    // terminator lands on the string's own terminating slot. An error or an empty result gives an
    // empty string.
    const int n = snprintf(nullptr, 0, spec.c_str(), value);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        snprintf(out.data(), out.size() + 1, spec.c_str(), value);
    }
#pragma GCC diagnostic pop
    return out;
}

// Encodes one code point by way of UTF-16. A lone surrogate becomes U+FFFD, as it has no UTF-8
// form.
void appendUTF8(std::string& out, char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF)
        c = 0xFFFD;
    char16_t units[2];
    size_t n = 0;
    if (c > 0xFFFF) {
        // For U+1F600 the offset is 0xF600: its top bits 0x3D give 0xD83D and its low ten bits
        // 0x200 give 0xDE00. The low half needs no subtraction because 0x10000 has no bits there.
        units[n++] = static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10));
        units[n++] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    } else {
        units[n++] = static_cast<char16_t>(c);
    }
    out += utf16ToUTF8(std::u16string_view(units, n));
}

// Output in the format's own unit type; texts of the other width are converted.
template <typename C> struct Sink;

template <> struct Sink<char> {
    std::string text;
    void narrow(std::string_view s) { text.append(s); }
    void wide(std::u16string_view s) { text += utf16ToUTF8(s); }
    void wideUnit(char32_t u) {
        // Zero is written directly as one NUL byte, so a zero character still takes its place in
        // the output.
        if (u)
            appendUTF8(text, u);
        else
            text.push_back('\0');
    }
    void byte(unsigned char b) { text.push_back(static_cast<char>(b)); }
    size_t size() const { return text.size(); }
};

template <> struct Sink<char16_t> {
    std::u16string text;
    void narrow(std::string_view s) { text += utf8ToUTF16(s); }
    void wide(std::u16string_view s) { text.append(s); }
    // Values above U+FFFF become a surrogate pair, and values beyond Unicode become U+FFFD. Single
    // surrogates pass through unchanged, so two successive "%c" conversions can deliver the halves
    // of a pair.
    void wideUnit(char32_t u) {
        if (u > 0xFFFF && u <= 0x10FFFF) {
            text.push_back(static_cast<char16_t>(0xD800 | ((u - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 | (u & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(u > 0xFFFF ? 0xFFFD : u));
        }
    }
    void byte(unsigned char b) {
        if (b < 0x80)
            text.push_back(b);
        else
            text.push_back(0xFFFD); // a lone byte above ASCII is no UTF-8 character
    }
    size_t size() const { return text.size(); }
};

// One parsed conversion. A width or precision of -1 means not given, which differs from an
// explicit 0: "%.0f" prints no decimals, "%f" prints six.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length; // hh, h, l, ll, L, j, z, t, q, w, I, I32, I64
    char conversion = 0;
};

template <typename C> size_t textLength(const C* s, size_t limit) {
    size_t n = 0;
    // The limit is tested before the unit is read, so a text with a precision needs no terminator
    // within that many units.
    while (n < limit && s[n])
        ++n;
    return n;
}

// Cuts a text to at most `max` units without leaving half a character at the
// end (the text may end at `max` units without a terminator, so nothing past
// it is read).
std::string_view cutNarrow(std::string_view s, size_t max) {
    if (s.size() > max)
        s = s.substr(0, max);
    // Steps back over continuation bytes (10xxxxxx) so that s[start - 1] is the lead byte of the
    // last character.
    size_t start = s.size();
    while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return s;
    auto lead = static_cast<unsigned char>(s[start - 1]);
    // The lead byte tells how long the character should be. With "é" (C3 A9) cut to one byte, C3
    // needs two but has one, so it is dropped and the text is empty.
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (s.size() - (start - 1) < need)
        s = s.substr(0, start - 1);
    return s;
}

std::u16string_view cutWide(std::u16string_view s, size_t max) {
    if (s.size() > max)
        s = s.substr(0, max);
    // A trailing high surrogate has lost its partner. This is tested even when nothing was cut
    // above, since textLength may already have stopped at the limit.
    if (!s.empty() && s.back() >= 0xD800 && s.back() <= 0xDBFF)
        s.remove_suffix(1);
    return s;
}

// Widths and precisions beyond this are taken as a broken format rather than
// honoured with a buffer of that size.
constexpr long long kMaxWidth = 1000000;

// Characters, bools and enumerations count too, because makeArg stores them as integers.
bool isIntegral(const FormatArg& a) {
    return a.kind == ArgKind::signedInt || a.kind == ArgKind::unsignedInt;
}

// Floating values lose their fraction (2.9 gives 2), and texts give 0; callers that must reject
// texts check the kind first.
long long asSigned(const FormatArg& a) {
    switch (a.kind) {
    case ArgKind::signedInt:
        return a.i;
    case ArgKind::unsignedInt:
        return static_cast<long long>(a.u);
    case ArgKind::floating:
    case ArgKind::longDouble:
        return static_cast<long long>(a.f);
    case ArgKind::pointer:
        return static_cast<long long>(reinterpret_cast<uintptr_t>(a.p));
    default:
        return 0;
    }
}

// The value as the length modifier reads it: without one an int, as in C.
long long truncateSigned(long long v, const std::string& length) {
    // With "hh", 300 becomes 44; without a modifier, 4294967297 becomes 1. Lengths not named here,
    // such as "l", "z" and "I64", keep all 64 bits.
    if (length == "hh")
        return static_cast<signed char>(v);
    if (length == "h")
        return static_cast<short>(v);
    if (length.empty() || length == "I32" || length == "w")
        return static_cast<int>(v);
    return v;
}

// Unsigned counterpart of truncateSigned. It makes "%x" of -1 print eight f digits instead of
// sixteen.
unsigned long long truncateUnsigned(unsigned long long v, const std::string& length) {
    if (length == "hh")
        return static_cast<unsigned char>(v);
    if (length == "h")
        return static_cast<unsigned short>(v);
    if (length.empty() || length == "I32" || length == "w")
        return static_cast<unsigned int>(v);
    return v;
}

// Walks the format once: literal runs are copied, and each conversion is parsed into a Spec,
// matched with the next argument and printed. A null format gives an empty text.
template <typename C>
std::basic_string<C> formatArgs(locale_t locale, const C* fmt, const FormatArg* args, size_t count) {
    Sink<C> out;
    if (!fmt)
        return out.text;
    // Must outlive the whole loop, since every snprintf call in it takes its decimal point and
    // digit grouping from the thread's locale.
    LocaleScope scope(locale);
    size_t next = 0;
    // Hands out arguments strictly in order, to "*" widths and precisions as well as to
    // conversions, and null once they run out.
    auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };
    const C* p = fmt;
    while (*p) {
        if (*p != '%') {
            const C* start = p;
            while (*p && *p != '%')
                ++p;
            if constexpr (std::is_same_v<C, char>)
                out.narrow(std::string_view(start, static_cast<size_t>(p - start)));
            else
                out.wide(std::u16string_view(start, static_cast<size_t>(p - start)));
            continue;
        }
        // Remembers the percent sign so that copySpec can reproduce the conversion from its start.
        const C* specStart = p++;
        if (*p == '%') {
            out.byte('%');
            ++p;
            continue;
        }
        Spec spec;
        bool bad = false;
        // The terminator must be excluded first, because strchr finds it in any string. The upper
        // bound keeps UTF-16 units outside ASCII from being taken for flags.
        while (*p > 0 && *p < 0x80 && std::strchr("-+ #0'", static_cast<int>(*p)))
            spec.flags.push_back(static_cast<char>(*p++));
        // Reads a width or precision from digits or from an argument, leaving -1 when neither is
        // there. A missing or non-integer argument, or a number beyond kMaxWidth, marks the
        // conversion as bad.
        auto readNumber = [&](int& value) {
            if (*p == '*') {
                ++p;
                const FormatArg* a = take();
                if (!a || !isIntegral(*a)) {
                    bad = true;
                    return;
                }
                long long v = asSigned(*a);
                if (v > kMaxWidth || v < -kMaxWidth)
                    bad = true;
                value = static_cast<int>(v);
                return;
            }
            long long v = 0;
            bool any = false;
            while (*p >= '0' && *p <= '9') {
                v = v * 10 + (*p++ - '0');
                if (v > kMaxWidth)
                    bad = true;
                any = true;
            }
            value = any ? static_cast<int>(v) : -1;
        };
        readNumber(spec.width);
        // As in C, a negative "*" width means left alignment: "%*d" with -5 acts as "%-5d".
        if (spec.width < -1) {
            spec.flags.push_back('-');
            spec.width = -spec.width;
        }
        if (*p == '.') {
            ++p;
            readNumber(spec.precision);
            // A dot directly before p means no number followed, so "%.f" has precision 0. After
            // "%.*f" with -1 the character before p is the star, and the precision stays omitted.
            if (spec.precision == -1 && p[-1] == '.')
                spec.precision = 0;
            if (spec.precision < -1)
                spec.precision = -1; // a negative precision is taken as omitted
        }
        if (*p == 'h' || *p == 'l') {
            spec.length.push_back(static_cast<char>(*p++));
            // Only the same letter doubles, giving "hh" or "ll".
            if (*p == spec.length[0])
                spec.length.push_back(static_cast<char>(*p++));
        } else if (*p == 'L' || *p == 'j' || *p == 'z' || *p == 't' || *p == 'q' || *p == 'w') {
            spec.length.push_back(static_cast<char>(*p++));
        } else if (*p == 'I') {
            ++p;
            spec.length = "I";
            // p[1] is read only after p[0] has matched, so the test cannot run past the
            // terminator.
            if (p[0] == '6' && p[1] == '4') {
                spec.length = "I64";
                p += 2;
            } else if (p[0] == '3' && p[1] == '2') {
                spec.length = "I32";
                p += 2;
            }
        }
        if (*p > 0 && *p < 0x80 && std::strchr("diouxXfFeEgGaAcCsSpn", static_cast<int>(*p)))
            spec.conversion = static_cast<char>(*p++);
        else
            bad = true;

        // A bad conversion takes no argument of its own, so the next good one gets it; arguments
        // already used by "*" stay used.
        const FormatArg* arg = bad ? nullptr : take();
        // Copies from the percent sign up to p. An unknown letter has not been passed yet, so for
        // "%y" this writes "%" and the main loop then handles "y" as literal text.
        auto copySpec = [&]() {
            if constexpr (std::is_same_v<C, char>)
                out.narrow(std::string_view(specStart, static_cast<size_t>(p - specStart)));
            else
                out.wide(std::u16string_view(specStart, static_cast<size_t>(p - specStart)));
        };
        if (bad || (!arg && spec.conversion != 0)) {
            copySpec();
            continue;
        }
        // Rebuilds the specification from parsed parts, with stars already resolved to numbers.
        // The caller's length modifier is left out, since each case below adds the one matching
        // the type it really passes: "%*hd" with width 5 becomes "%5lld".
        std::string printfSpec = "%" + spec.flags;
        if (spec.width >= 0)
            printfSpec += std::to_string(spec.width);
        if (spec.precision >= 0)
            printfSpec += "." + std::to_string(spec.precision);
        const bool leftAlign = spec.flags.find('-') != std::string::npos;
        // Pads texts and characters with spaces; numbers are padded by snprintf. The produced size
        // counts output units, so width 5 and a size of 2 give three spaces.
        auto pad = [&](size_t produced, auto emit) {
            size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
            size_t fill = width > produced ? width - produced : 0;
            if (!leftAlign)
                for (size_t i = 0; i < fill; ++i)
                    out.byte(' ');
            emit();
            if (leftAlign)
                for (size_t i = 0; i < fill; ++i)
                    out.byte(' ');
        };

        switch (spec.conversion) {
        case 'd':
        case 'i': {
            if (!isIntegral(*arg) && arg->kind != ArgKind::floating && arg->kind != ArgKind::longDouble) {
                copySpec();
                break;
            }
            // The length modifier takes effect in the truncation, so printing can always use
            // "lld".
            out.narrow(printNumber(printfSpec + "lld", truncateSigned(asSigned(*arg), spec.length)));
            break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            if (!isIntegral(*arg) && arg->kind != ArgKind::pointer) {
                copySpec();
                break;
            }
            // Signed values and pointers are reinterpreted as 64-bit unsigned, then cut to the
            // stated length. A pointer therefore shows only its low 32 bits under plain "%x" but
            // all of them under "%llx".
            unsigned long long v =
                arg->kind == ArgKind::unsignedInt ? arg->u : static_cast<unsigned long long>(asSigned(*arg));
            out.narrow(printNumber(printfSpec + "ll" + spec.conversion, truncateUnsigned(v, spec.length)));
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            // Integers are accepted and converted, so "%f" with 3 prints 3 and six zero decimals.
            long double v;
            if (arg->kind == ArgKind::floating || arg->kind == ArgKind::longDouble)
                v = arg->f;
            else if (arg->kind == ArgKind::signedInt)
                v = static_cast<long double>(arg->i);
            else if (arg->kind == ArgKind::unsignedInt)
                v = static_cast<long double>(arg->u);
            else {
                copySpec();
                break;
            }
            // The "L" modifier must go with a real long double. Other values go back to double,
            // which is exact for arguments that were float or double.
            if (arg->kind == ArgKind::longDouble)
                out.narrow(printNumber(printfSpec + "L" + spec.conversion, v));
            else
                out.narrow(printNumber(printfSpec + spec.conversion, static_cast<double>(v)));
            break;
        }
        case 'p': {
            // Texts print the address of their first unit. A floating argument leaves p null and
            // prints as a null pointer.
            const void* v = arg->p;
            if (isIntegral(*arg))
                v = reinterpret_cast<const void*>(static_cast<uintptr_t>(asSigned(*arg)));
            else if (arg->kind == ArgKind::narrowText)
                v = arg->narrow;
            else if (arg->kind == ArgKind::wideText)
                v = arg->wide;
            out.narrow(printNumber(printfSpec + "p", v));
            break;
        }
        case 'n':
            // Writing the count through an argument is a classic format-string hole: ignored.
            break;
        case 'c':
        case 'C': {
            if (!isIntegral(*arg)) {
                copySpec();
                break;
            }
            // In a wide format "%c" is a UTF-16 unit and "%C"/"%hc" a byte; in a narrow one the reverse.
            bool wideChar = std::is_same_v<C, char16_t>
                                ? (spec.conversion == 'c' && spec.length != "h")
                                : (spec.conversion == 'C' || spec.length == "l" || spec.length == "w");
            // A negative char keeps its bits: 0xC3 held as -61 is widened here and comes back as
            // 0xC3 when cut to a byte.
            unsigned long long v =
                arg->kind == ArgKind::unsignedInt ? arg->u : static_cast<unsigned long long>(arg->i);
            pad(1, [&] {
                if (wideChar)
                    out.wideUnit(static_cast<char32_t>(v & 0x1FFFFF));
                else
                    out.byte(static_cast<unsigned char>(v));
            });
            break;
        }
        case 's':
        case 'S': {
            // A literal nullptr arrives as a pointer without text type. Precision does not shorten
            // "(null)", but width still pads its six characters.
            if (arg->kind == ArgKind::pointer && !arg->p) {
                pad(6, [&] { out.narrow("(null)"); });
                break;
            }
            if (arg->kind == ArgKind::narrowText) {
                if (!arg->narrow) {
                    pad(6, [&] { out.narrow("(null)"); });
                    break;
                }
                // An explicit length is taken as it is, so such a text may contain zeros.
                // Otherwise the scan stops at the terminator or at the precision, whichever comes
                // first.
                std::string_view s(arg->narrow,
                                   arg->length == SIZE_MAX
                                       ? textLength(arg->narrow, spec.precision >= 0
                                                                     ? static_cast<size_t>(spec.precision)
                                                                     : SIZE_MAX)
                                       : arg->length);
                // Precision counts units of the source text, before conversion: "%.2s" of "aéb"
                // would end inside the two-byte "é", so only "a" is left.
                if (spec.precision >= 0)
                    s = cutNarrow(s, static_cast<size_t>(spec.precision));
                // Converted into a piece of its own first, because left padding needs the final
                // size before the text is written.
                Sink<C> piece;
                piece.narrow(s);
                pad(piece.size(), [&] { out.text += piece.text; });
            } else if (arg->kind == ArgKind::wideText) {
                if (!arg->wide) {
                    pad(6, [&] { out.narrow("(null)"); });
                    break;
                }
                std::u16string_view s(arg->wide,
                                      arg->length == SIZE_MAX
                                          ? textLength(arg->wide, spec.precision >= 0
                                                                      ? static_cast<size_t>(spec.precision)
                                                                      : SIZE_MAX)
                                          : arg->length);
                // Here precision counts UTF-16 units, so "%.1s" of a surrogate pair gives an empty
                // text.
                if (spec.precision >= 0)
                    s = cutWide(s, static_cast<size_t>(spec.precision));
                Sink<C> piece;
                piece.wide(s);
                pad(piece.size(), [&] { out.text += piece.text; });
            } else {
                // Numbers and non-null untyped pointers are not read as text.
                copySpec();
            }
            break;
        }
        // The letters accepted above all have a case; this catches one added to that list without
        // a case here.
        default:
            copySpec();
            break;
        }
    }
    return out.text;
}

} // namespace

// These two functions instantiate the template for the two unit types, so the header needs only
// their declarations.
std::string formatNarrowArgs(locale_t locale, const char* fmt, const FormatArg* args, size_t count) {
    return formatArgs<char>(locale, fmt, args, count);
}

std::u16string formatWideArgs(locale_t locale, const char16_t* fmt, const FormatArg* args, size_t count) {
    return formatArgs<char16_t>(locale, fmt, args, count);
}

} // namespace xformat_detail
