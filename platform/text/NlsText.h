#pragma once
// Locale-aware and ordinal search, comparison and UTF-8 conversion over ICU:
// the national-language functions the text layer hands its real work to.
// Texts are UTF-16 units with a count; locale names are BCP 47 style
// ("de-DE") or empty for the invariant (root) locale.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace nlstext {

/// Flags of nlsFind and ordinalFind: where to look and how to match.
enum NlsFindFlag : unsigned {
    nlsFromStart = 0,  ///< first match
    nlsFromEnd = 1,    ///< last match
    nlsStartsWith = 2, ///< the match must begin at the text's start (with nlsFromEnd: end at its end)
    nlsIgnoreCase = 8, ///< case differences do not count
};

/// Flags of nlsCompare.
enum NlsCompareFlag : unsigned {
    nlsCompareIgnoreCase = 1,     ///< case differences do not count (accents still do)
    nlsCompareDigitsAsNumbers = 2 ///< runs of digits compare by their numeric value
};

/// Result of a search: position in units (-1 when not found) and matched length in units.
struct NlsMatch {
    int64_t position = -1;
    size_t length = 0;
    bool found() const { return position >= 0; }
};

/// Linguistic search of a pattern in a text with the locale's collation; the
/// matched length may differ from the pattern's. A pattern made only of
/// characters the collation ignores is searched ordinally instead.
NlsMatch nlsFind(std::u16string_view localeName, const char16_t* text, size_t count, const char16_t* pattern,
                 size_t patternCount, unsigned flags);

/// Successive linguistic matches of one pattern in one text, front to back,
/// without reopening the search for every match. Not shared between threads.
class NlsForwardSearch {
public:
    NlsForwardSearch(std::u16string_view localeName, const char16_t* text, size_t count,
                     const char16_t* pattern, size_t patternCount, unsigned flags);
    ~NlsForwardSearch();
    NlsForwardSearch(const NlsForwardSearch&) = delete;
    NlsForwardSearch& operator=(const NlsForwardSearch&) = delete;
    /// First match that starts at or after `from`.
    NlsMatch next(size_t from);

private:
    struct State;
    std::unique_ptr<State> _state;
};

/// Ordinal search: units compared as numbers, or after simple case folding
/// with nlsIgnoreCase; matches never split a surrogate pair.
NlsMatch ordinalFind(const char16_t* text, size_t count, const char16_t* pattern, size_t patternCount,
                     unsigned flags);

/// Linguistic comparison with the locale's collation: -1, 0 or 1; `ok`
/// becomes false (and the result -1) when the collation cannot be made.
int nlsCompare(std::u16string_view localeName, const char16_t* a, size_t aCount, const char16_t* b,
               size_t bCount, unsigned flags, bool* ok = nullptr);

/// Ordinal comparison after simple case folding of every code point: -1, 0 or 1.
int ordinalCompareIgnoreCase(const char16_t* a, size_t aCount, const char16_t* b, size_t bCount);

/// Simple case folding of one code point.
char32_t simpleFold(char32_t c);

/// UTF-8 to UTF-16; each byte of a malformed sequence becomes the unpaired surrogate U+DC00 + byte,
/// so that names of any bytes survive the round trip. With a null
/// destination returns the units needed; otherwise writes at most `capacity`
/// units and returns how many (0 on failure).
size_t utf8ToUTF16Units(const char* bytes, size_t count, char16_t* dest, size_t capacity);

/// The offset of the first byte of `bytes` that is not part of a well-formed UTF-8 sequence (a stray
/// continuation byte, a cut sequence, an overlong form, a surrogate, a value above U+10FFFF), or
/// `count` when all of them are.
size_t firstInvalidUTF8(const char* bytes, size_t count);

/// UTF-16 to UTF-8: an unpaired U+DC80..U+DCFF becomes its byte again, any other unpaired surrogate
/// U+FFFD; measuring as above.
size_t utf16ToUTF8Bytes(const char16_t* units, size_t count, char* dest, size_t capacity);

} // namespace nlstext
