/*
 * Converts text between UTF-16 and UTF-8 or UTF-32 in two passes: the first measures the result,
 * the output callback then supplies a buffer of that many bytes, and the second pass writes into
 * it. The input must therefore stay unchanged during a call. UTF-8 is left to the nlstext
 * functions, while UTF-32 is handled here. enumerateCodePoints decides what is a single unit, a
 * pair or an unpaired surrogate, and both the UTF-32 output and codePointsOfString build on it.
 * The overloads taking a string wrap it in a callback through fillString.
 */
#include "foundation/text/XStringConversion.h"

#include <cstring>

#include "platform/text/NlsText.h"

namespace xstring_detail {
namespace {

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
bool isSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}

// Resizes a string to hold `bytes` (zero-filling growth) and hands out its data.
template <typename S> XOutputBuffer fillString(S& s) {
    // The string is captured by reference, so the callback must not outlive it.
    return [&s](size_t bytes) -> void* {
        // Converters ask in bytes but strings are sized in elements: 6 bytes make 3 char16_t.
        s.resize(bytes / sizeof(typename S::value_type));
        return s.data();
    };
}

size_t fromMultiByte(const char* bytes, size_t count, const XOutputBuffer& out, bool callForNothing) {
    if (!out)
        return 0;
    // The OEM code page is UTF-8 here, so both encodings take the same road.
    size_t units = nlstext::utf8ToUTF16Units(bytes, count, nullptr, 0);
    // Calling out with 0 makes a string target empty, so no earlier content is left looking like
    // the result. Callers passing false want that content kept.
    if (units == 0) {
        if (callForNothing)
            out(0);
        return 0;
    }
    // The two UTF-8 bytes C3 A9 measure as one unit, so 2 bytes are requested. A null buffer means
    // the callback refused, and the result is 0.
    auto* dest = static_cast<char16_t*>(out(units * sizeof(char16_t)));
    if (!dest)
        return 0;
    return nlstext::utf8ToUTF16Units(bytes, count, dest, units) * sizeof(char16_t);
}

} // namespace
} // namespace xstring_detail

using namespace xstring_detail;

size_t cstring_to_utf16(XStringEncoding, const char* bytes, size_t count, const XOutputBuffer& out) {
    return fromMultiByte(bytes, count, out, true);
}

size_t cstring_to_utf16(XStringEncoding encoding, const char* bytes, size_t count, std::u16string& out) {
    return cstring_to_utf16(encoding, bytes, count, fillString(out));
}

size_t convertStringToUTF16(XStringEncoding encoding, const char* bytes, size_t count,
                            const XOutputBuffer& out) {
    // UTF-16 and UTF-32 are turned away here because fromMultiByte does not know the encoding and
    // would read the bytes as UTF-8.
    if (encoding != XStringEncoding::oemCodePage && encoding != XStringEncoding::utf8)
        return 0;
    return fromMultiByte(bytes, count, out, false);
}

size_t convertStringToUTF16(XStringEncoding encoding, const char* bytes, size_t count, std::u16string& out) {
    return convertStringToUTF16(encoding, bytes, count, fillString(out));
}

size_t utf16_to_cstring(const char16_t* units, size_t count, XStringEncoding, const XOutputBuffer& out) {
    if (!out)
        return 0;
    size_t bytes = nlstext::utf16ToUTF8Bytes(units, count, nullptr, 0);
    if (bytes == 0) {
        // The request for 0 bytes clears a string target that still holds an earlier result.
        out(0);
        return 0;
    }
    auto* dest = static_cast<char*>(out(bytes));
    if (!dest)
        return 0;
    return nlstext::utf16ToUTF8Bytes(units, count, dest, bytes);
}

size_t utf16_to_cstring(const char16_t* units, size_t count, XStringEncoding encoding, std::string& out) {
    return utf16_to_cstring(units, count, encoding, fillString(out));
}

size_t utf16_to_cstring(const char16_t* units, size_t count, XStringEncoding encoding, std::u8string& out) {
    return utf16_to_cstring(units, count, encoding, fillString(out));
}

size_t utf16_to_oem_cstring(const char16_t* units, std::string& out) {
    size_t n = 0;
    // A null text counts as zero units.
    if (units)
        while (units[n])
            ++n;
    return utf16_to_cstring(units, n, XStringEncoding::oemCodePage, out);
}

size_t oem_cstring_to_utf16(const char* bytes, std::u16string& out) {
    // strlen must not be given null, so null is passed on with a count of 0.
    return cstring_to_utf16(XStringEncoding::oemCodePage, bytes, bytes ? std::strlen(bytes) : 0, out);
}

size_t enumerateCodePoints(const char16_t* units, size_t count, bool reverse, bool skipInvalid,
                           const std::function<bool(size_t ordinal, UTF16CodePoint step)>& callback) {
    if (!units || !count || !callback)
        return 0;
    size_t reported = 0;
    if (!reverse) {
        // Unpaired surrogates are always reported when walking forward; the
        // skip flag only applies to the backward walk.
        size_t i = 0;
        while (i < count) {
            UTF16CodePoint step{static_cast<int64_t>(i), 1};
            // The bound is tested before the next unit is read, so a high surrogate at the very
            // end counts as unpaired. D83D DE00 0041 gives the steps {0, 2} and {2, 1}.
            if (isHigh(units[i]) && i + 1 < count && isLow(units[i + 1]))
                step.unitCount = 2;
            else if (isSurrogate(units[i]))
                step.unitCount = 0;
            // An unpaired surrogate has unitCount 0 but still takes up one unit; adding the 0
            // would keep the walk in place forever.
            i += step.unitCount ? step.unitCount : 1;
            // The ordinal is raised before the answer is looked at, so the step on which the
            // callback stops is included in the returned count.
            if (!callback(reported++, step))
                break;
        }
        return reported;
    }
    // Going backward, i is the end of the part not yet walked, and the unit before it decides the
    // step. A low surrogate is joined with a high one in front of it, so pairs come out the same
    // as in the forward walk.
    size_t i = count;
    while (i > 0) {
        size_t last = i - 1;
        UTF16CodePoint step{static_cast<int64_t>(last), 1};
        if (isLow(units[last]) && last > 0 && isHigh(units[last - 1])) {
            step = {static_cast<int64_t>(last - 1), 2};
        } else if (isSurrogate(units[last])) {
            step.unitCount = 0;
        }
        // The step's index is its first unit and so the new end, which moves past a pair or an
        // unpaired surrogate alike. It must be set before the continue below, or a skipped
        // surrogate would be met again.
        i = static_cast<size_t>(step.index);
        // Skipped surrogates use up no ordinal, so the reported ordinals stay without gaps.
        if (step.unitCount == 0 && skipInvalid)
            continue;
        if (!callback(reported++, step))
            break;
    }
    return reported;
}

std::vector<UTF16CodePoint> codePointsOfString(const char16_t* units, size_t count, size_t maximum,
                                               bool reverse, bool includeInvalid) {
    std::vector<UTF16CodePoint> steps;
    if (!units || !count)
        return steps;
    // Each step covers at least one unit, so the unit count is a limit that cannot cut the list
    // short.
    if (maximum == 0)
        maximum = count;
    steps.reserve(maximum < count ? maximum : count);
    // Backward, unpaired surrogates are left out by the walk itself unless asked for.
    enumerateCodePoints(units, count, reverse, reverse && !includeInvalid, [&](size_t, UTF16CodePoint step) {
        // The forward walk reports unpaired surrogates whatever the skip flag says, so they are
        // filtered here. They do not count towards the maximum, which is compared with the steps
        // actually kept.
        if (step.unitCount != 0 || includeInvalid)
            steps.push_back(step);
        return steps.size() < maximum;
    });
    return steps;
}

size_t utf16_to_utf32(const char16_t* units, size_t count, const XOutputBuffer& out) {
    if (!units || !count || !out)
        return 0;
    size_t steps =
        enumerateCodePoints(units, count, false, false, [](size_t, UTF16CodePoint) { return true; });
    auto* dest = static_cast<char32_t*>(out(steps * sizeof(char32_t)));
    if (!dest)
        return 0;
    // This walk has the same arguments as the counting one, so its ordinals run from 0 to steps -
    // 1 and fit the buffer exactly.
    enumerateCodePoints(units, count, false, false, [&](size_t ordinal, UTF16CodePoint step) {
        const char16_t* u = units + step.index;
        // For the pair D83D DE00, shifting the high half by 10 and keeping 20 bits gives 0xF400,
        // which drops its surrogate marker. The low half adds its ten bits, 0x200, making 0xF600,
        // and adding 0x10000 gives 0x1F600.
        if (step.unitCount == 1)
            dest[ordinal] = u[0];
        else if (step.unitCount == 2)
            dest[ordinal] = ((((char32_t)u[0] << 10) & 0xFFFFF) | (u[1] & 0x3FF)) + 0x10000;
        else
            dest[ordinal] = 0; // an unpaired surrogate is no code point
        return true;
    });
    return steps * sizeof(char32_t);
}

size_t utf16_to_utf32(const char16_t* units, size_t count, std::u32string& out) {
    return utf16_to_utf32(units, count, fillString(out));
}

size_t utf32_to_utf16(const char32_t* points, size_t count, const XOutputBuffer& out) {
    if (!points || !count || !out)
        return 0;
    // The measuring loop must apply the same tests as the writing loop below; if it counted fewer
    // units, the writes would run past the buffer.
    size_t units = 0;
    for (size_t i = 0; i < count; ++i) {
        char32_t c = points[i];
        if (c < 0x10000)
            units += (c >= 0xD800 && c <= 0xDFFF) ? 0 : 1;
        else if (c <= 0x10FFFF)
            units += 2;
    }
    // The callback runs even when every value was dropped, so a string target is emptied; null or
    // empty input returned earlier without calling it.
    auto* dest = static_cast<char16_t*>(out(units * sizeof(char16_t)));
    if (!dest || units == 0)
        return 0;
    size_t w = 0;
    for (size_t i = 0; i < count; ++i) {
        char32_t c = points[i];
        if (c < 0x10000) {
            if (c < 0xD800 || c > 0xDFFF)
                dest[w++] = static_cast<char16_t>(c);
        } else if (c <= 0x10FFFF) {
            // 0x1F600 less 0x10000 is 0xF600; its upper bits, 0x3D, give D83D. The low half can
            // use c directly, since 0x10000 has no bits in the lower ten: 0x200 gives DE00.
            dest[w++] = static_cast<char16_t>(((c - 0x10000) >> 10) | 0xD800);
            dest[w++] = static_cast<char16_t>((c & 0x3FF) | 0xDC00);
        }
    }
    return w * sizeof(char16_t);
}

size_t utf32_to_utf16(const char32_t* points, size_t count, std::u16string& out) {
    return utf32_to_utf16(points, count, fillString(out));
}

size_t invalidUTF8Offset(std::string_view bytes) {
    const size_t at = nlstext::firstInvalidUTF8(bytes.data(), bytes.size());
    // An offset at or past the end means no bad byte was found, and callers get npos for that.
    return at < bytes.size() ? at : std::string_view::npos;
}

std::u16string utf8ToUTF16(std::string_view utf8) {
    std::u16string out;
    cstring_to_utf16(XStringEncoding::utf8, utf8.data(), utf8.size(), out);
    return out;
}

std::string utf16ToUTF8(std::u16string_view utf16) {
    std::string out;
    utf16_to_cstring(utf16.data(), utf16.size(), XStringEncoding::utf8, out);
    return out;
}
