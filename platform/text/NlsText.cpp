/*
 * Searches, compares and converts UTF-16 text, mostly through ICU. Linguistic searches and
 * comparisons take a shared collator from a cache keyed by locale and behaviour, and a search
 * whose pattern the collator ignores goes to the ordinal search instead. The ordinal search works
 * on case-folded copies when asked to and maps the match back to the caller's units. The
 * converters let ICU do the work first and convert again with the escaping rules when it reports
 * an invalid character. Failures come back as values: no match, -1 from a comparison, 0 from a
 * converter.
 */
#include "platform/text/NlsText.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/usearch.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace nlstext {
namespace {

// ICU takes lengths as int32_t, so sizes are checked here before they are cast; a larger one would
// turn into a wrong length.
bool fitsICU(size_t count) {
    return count <= static_cast<size_t>(INT32_MAX);
}

// Bytes that are no UTF-8 (file names are any bytes but '/' and 0) become the unpaired surrogates
// U+DC80..U+DCFF, one per byte, and those surrogates become the same bytes again: a name survives the
// trip through UTF-16 unchanged. Other unpaired surrogates become U+FFFD.
std::u16string escapedFromUTF8(const char* bytes, int32_t count) {
    std::u16string out;
    for (int32_t i = 0; i < count;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, count, c);
        if (c < 0) {
            // U8_NEXT can step over several bytes of one broken sequence, so every byte from its
            // start is escaped. Byte 0xFF becomes 0xDC00 + 0xFF = U+DCFF.
            for (int32_t k = start; k < i; ++k)
                out.push_back(static_cast<char16_t>(0xDC00 + static_cast<uint8_t>(bytes[k])));
        } else if (c <= 0xFFFF) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return out;
}

std::string escapedToUTF8(const char16_t* units, int32_t count) {
    std::string out;
    for (int32_t i = 0; i < count;) {
        UChar32 c = 0;
        U16_NEXT(units, i, count, c);
        // U16_NEXT joins proper pairs into one code point, so a surrogate seen here is unpaired.
        if (U_IS_SURROGATE(c)) {
            if (c >= 0xDC80 && c <= 0xDCFF) {
                out.push_back(static_cast<char>(c - 0xDC00));
                continue;
            }
            c = 0xFFFD;
        }
        // The unsafe append checks no bounds. It fits because a code point takes at most
        // U8_MAX_LENGTH bytes, and surrogates were replaced or handled above.
        char encoded[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(encoded, n, c);
        out.append(encoded, static_cast<size_t>(n));
    }
    return out;
}

// The measure-or-write answer of the converters for a text converted here: the units needed without a
// destination, else the units written, 0 when they do not fit.
template <typename S, typename C> size_t copyOut(const S& text, C* dest, size_t capacity) {
    if (!dest)
        return text.size();
    if (text.size() > capacity)
        return 0;
    std::copy(text.begin(), text.end(), dest);
    return text.size();
}

// Windows-style names ("de-DE") are language tags; ICU wants its own ids.
std::string icuLocaleId(std::u16string_view name) {
    if (name.empty())
        return std::string();
    std::string tag;
    for (char16_t c : name) {
        // The tag is passed on as a C string, so a zero unit inside the name would cut it short.
        if (c == 0 || c > 0x7E)
            return std::string(); // not a locale name: fall back to the root
        tag.push_back(static_cast<char>(c));
    }
    char id[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t parsed = 0;
    int32_t n = uloc_forLanguageTag(tag.c_str(), id, sizeof id, &parsed, &status);
    // When ICU cannot convert the tag, the text itself is tried as an id. A tag that converts
    // takes ICU's form: "sv-SE" becomes "sv_SE".
    if (U_FAILURE(status) || n <= 0)
        return tag;
    return std::string(id, static_cast<size_t>(n));
}

// Collators are made once per locale and behaviour and kept for the process:
// ICU collators are safe to share between threads for comparing and searching
// as long as nobody changes their attributes, which happens only here. The
// cache is never destroyed, so threads still comparing during exit are safe.
const UCollator* collatorFor(std::u16string_view localeName, bool ignoreCase, bool digitsAsNumbers) {
    static std::mutex lock;
    static auto& cache = *new std::map<std::pair<std::string, unsigned>, UCollator*>();
    std::string id = icuLocaleId(localeName);
    // One bit per option, so the four combinations get separate cache entries: both options
    // together give 3.
    unsigned behaviour = (ignoreCase ? 1u : 0u) | (digitsAsNumbers ? 2u : 0u);
    // Held until the new collator is in the map, so two threads asking for the same key cannot
    // both open one, and no caller gets a collator whose attributes are still being set.
    std::lock_guard<std::mutex> guard(lock);
    auto key = std::make_pair(id, behaviour);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(id.c_str(), &status);
    // Warnings, such as ICU using a fallback locale's rules, are not failures and pass. A failure
    // is not cached, so the next call tries again.
    if (U_FAILURE(status) || !collator) {
        if (collator)
            ucol_close(collator);
        return nullptr;
    }
    // Canonically equivalent texts (composed and decomposed accents) are equal.
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    // Secondary strength keeps accents but drops case (and width) differences.
    if (ignoreCase)
        ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    if (digitsAsNumbers)
        ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // ICU calls do nothing when handed a status that already failed, so this one check covers all
    // the attribute calls above.
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return nullptr;
    }
    // The cache keeps ownership; callers borrow the pointer and must not close it.
    cache.emplace(key, collator);
    return collator;
}

// A pattern of characters the collation ignores (control characters, for
// example) would match everywhere with length 0; such patterns are searched
// unit by unit instead, which is what a caller splitting at them means.
bool isIgnorable(const UCollator* collator, const char16_t* pattern, size_t count) {
    static const UChar empty[1] = {0};
    // The collator that will do the search also judges the pattern, so its own strength decides
    // what counts as ignorable.
    return ucol_strcoll(collator, reinterpret_cast<const UChar*>(pattern), static_cast<int32_t>(count), empty,
                        0) == UCOL_EQUAL;
}

// Closes the search alone. A search opened from a collator does not own it, so the cached collator
// stays open.
struct SearchCloser {
    void operator()(UStringSearch* s) const { usearch_close(s); }
};
using SearchPtr = std::unique_ptr<UStringSearch, SearchCloser>;

SearchPtr openSearch(const UCollator* collator, const char16_t* text, size_t count, const char16_t* pattern,
                     size_t patternCount) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps pointers to the text and the pattern rather than copies, so both must outlive the
    // search. The null argument is the break iterator: matches are not limited to character or
    // word boundaries.
    UStringSearch* s = usearch_openFromCollator(
        reinterpret_cast<const UChar*>(pattern), static_cast<int32_t>(patternCount),
        reinterpret_cast<const UChar*>(text), static_cast<int32_t>(count), collator, nullptr, &status);
    if (U_FAILURE(status)) {
        if (s)
            usearch_close(s);
        return SearchPtr();
    }
    return SearchPtr(s);
}

// The matched length belongs to the search's latest match, so this must be called right after the
// call that gave the position. An empty match counts as none, so a caller that steps on by the
// length always moves forward.
NlsMatch matchAt(UStringSearch* s, int32_t position) {
    NlsMatch m;
    if (position == USEARCH_DONE || position < 0)
        return m;
    int32_t length = usearch_getMatchedLength(s);
    if (length <= 0)
        return m;
    m.position = position;
    m.length = static_cast<size_t>(length);
    return m;
}

// Folds every code point and records, for every folded unit, the unit of the
// original text it came from (plus one entry for the end).
std::u16string foldUnits(const char16_t* units, size_t count, std::vector<size_t>* origin) {
    std::u16string out;
    out.reserve(count);
    // For "a" followed by a surrogate pair the entries are 0, 1, 1, 3: both halves point to the
    // start of the pair, and the last entry is the text's length.
    if (origin)
        origin->reserve(count + 1);
    size_t i = 0;
    while (i < count) {
        size_t start = i;
        char32_t c = units[i++];
        if (U16_IS_LEAD(c) && i < count && U16_IS_TRAIL(units[i]))
            c = U16_GET_SUPPLEMENTARY(c, units[i++]);
        // Unpaired surrogates are kept as they are; folding only applies to code points.
        char32_t f = (c >= 0xD800 && c <= 0xDFFF) ? c : simpleFold(c);
        if (f > 0xFFFF) {
            out.push_back(static_cast<char16_t>(U16_LEAD(f)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(f)));
            if (origin)
                origin->insert(origin->end(), 2, start);
        } else {
            out.push_back(static_cast<char16_t>(f));
            if (origin)
                origin->push_back(start);
        }
    }
    if (origin)
        origin->push_back(count);
    return out;
}

// True when the position falls between the two halves of a surrogate pair. Both ends of the text
// are valid cuts, so the neighbouring units are read only inside it.
bool splitsPair(std::u16string_view text, size_t position) {
    return position > 0 && position < text.size() && U16_IS_TRAIL(text[position]) &&
           U16_IS_LEAD(text[position - 1]);
}

} // namespace

// Simple folding maps one code point to one code point, so U+00DF stays itself and does not become
// "ss".
char32_t simpleFold(char32_t c) {
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

NlsMatch ordinalFind(const char16_t* text, size_t count, const char16_t* pattern, size_t patternCount,
                     unsigned flags) {
    NlsMatch none;
    if (!text || !count || !pattern || !patternCount || patternCount > count)
        return none;
    const bool ignoreCase = (flags & nlsIgnoreCase) != 0;
    std::vector<size_t> origin;
    std::u16string foldedText, foldedPattern;
    std::u16string_view t(text, count), p(pattern, patternCount);
    if (ignoreCase) {
        foldedText = foldUnits(text, count, &origin);
        foldedPattern = foldUnits(pattern, patternCount, nullptr);
        t = foldedText;
        p = foldedPattern;
    }
    // Checked again on the folded sizes, because the unsigned subtraction below would wrap if the
    // pattern were longer than the text.
    if (p.size() > t.size())
        return none;
    // Equal units are not enough: a match may neither begin nor end inside a surrogate pair. The
    // lone lead U+D83D equals the first unit of a pair, but is refused because its end would split
    // it.
    auto matches = [&](size_t at) {
        return t.compare(at, p.size(), p) == 0 && !splitsPair(t, at) && !splitsPair(t, at + p.size());
    };
    size_t last = t.size() - p.size();
    int64_t found = -1;
    // An anchored search tries one place: the start, or with nlsFromEnd the last place where the
    // pattern fits. For "a" in "ba" that is 2 - 1 = 1.
    if (flags & nlsStartsWith) {
        size_t at = (flags & nlsFromEnd) ? last : 0;
        if (matches(at))
            found = static_cast<int64_t>(at);
    } else if (flags & nlsFromEnd) {
        // Tests before it decrements, so the body sees last down to 0 and the unsigned index does
        // not wrap inside it.
        for (size_t at = last + 1; at-- > 0;)
            if (matches(at)) {
                found = static_cast<int64_t>(at);
                break;
            }
    } else {
        for (size_t at = 0; at <= last; ++at)
            if (matches(at)) {
                found = static_cast<int64_t>(at);
                break;
            }
    }
    if (found < 0)
        return none;
    NlsMatch m;
    size_t begin = static_cast<size_t>(found), end = begin + p.size();
    if (ignoreCase) {
        // Goes back from folded units to the caller's. For "strasse" in "xSTRASSE" begin is 1 and
        // end is 8, the extra end entry, so the length is 8 - 1 = 7.
        m.position = static_cast<int64_t>(origin[begin]);
        m.length = origin[end] - origin[begin];
    } else {
        m.position = found;
        m.length = p.size();
    }
    return m;
}

NlsMatch nlsFind(std::u16string_view localeName, const char16_t* text, size_t count, const char16_t* pattern,
                 size_t patternCount, unsigned flags) {
    NlsMatch none;
    if (!text || !count || !pattern || !patternCount || !fitsICU(count) || !fitsICU(patternCount))
        return none;
    const UCollator* collator = collatorFor(localeName, (flags & nlsIgnoreCase) != 0, false);
    if (!collator)
        return none;
    // The flags go along unchanged, so direction, anchoring and case handling still apply in the
    // ordinal search.
    if (isIgnorable(collator, pattern, patternCount))
        return ordinalFind(text, count, pattern, patternCount, flags);
    SearchPtr s = openSearch(collator, text, count, pattern, patternCount);
    if (!s)
        return none;
    UErrorCode status = U_ZERO_ERROR;
    const bool fromEnd = (flags & nlsFromEnd) != 0;
    int32_t position = fromEnd ? usearch_last(s.get(), &status) : usearch_first(s.get(), &status);
    if (U_FAILURE(status))
        return none;
    NlsMatch m = matchAt(s.get(), position);
    if (!m.found())
        return none;
    // Checks whether the first match touches the start, or the last one the end. In "ab" the last
    // "a" ends at 1, not at the count 2, so "ends with" fails.
    if (flags & nlsStartsWith) {
        bool anchored = fromEnd ? static_cast<size_t>(m.position) + m.length == count : m.position == 0;
        if (!anchored)
            return none;
    }
    return m;
}

// What next() needs between calls. Text and pattern are borrowed, so the caller must keep both
// alive and unchanged as long as it searches.
struct NlsForwardSearch::State {
    SearchPtr search;
    const char16_t* text = nullptr;
    size_t count = 0;
    const char16_t* pattern = nullptr;
    size_t patternCount = 0;
    unsigned flags = 0;
    bool ordinal = false;
};

NlsForwardSearch::NlsForwardSearch(std::u16string_view localeName, const char16_t* text, size_t count,
                                   const char16_t* pattern, size_t patternCount, unsigned flags)
    : _state(std::make_unique<State>()) {
    if (!text || !count || !pattern || !patternCount || !fitsICU(count) || !fitsICU(patternCount))
        return;
    const UCollator* collator = collatorFor(localeName, (flags & nlsIgnoreCase) != 0, false);
    if (!collator)
        return;
    // Set only once the arguments and the collator are good; a null text is how next() knows that
    // there is nothing to search.
    _state->text = text;
    _state->count = count;
    _state->pattern = pattern;
    _state->patternCount = patternCount;
    // Direction and anchoring are dropped, so the ordinal branch of next() always takes the
    // nearest match ahead.
    _state->flags = flags & nlsIgnoreCase;
    if (isIgnorable(collator, pattern, patternCount)) {
        _state->ordinal = true;
        return;
    }
    _state->search = openSearch(collator, text, count, pattern, patternCount);
}

NlsForwardSearch::~NlsForwardSearch() = default;

NlsMatch NlsForwardSearch::next(size_t from) {
    State& st = *_state;
    if (!st.text || from >= st.count)
        return NlsMatch();
    if (st.ordinal) {
        // The search sees only the rest of the text, so its position is moved back by from. In
        // "a\tb\tc" from 2, the tab is found at 1 and reported at 3.
        NlsMatch m = ordinalFind(st.text + from, st.count - from, st.pattern, st.patternCount, st.flags);
        if (m.found())
            m.position += static_cast<int64_t>(from);
        return m;
    }
    if (!st.search)
        return NlsMatch();
    UErrorCode status = U_ZERO_ERROR;
    // Finds the first match starting at or after from. This moves the position kept inside the
    // search, so one object must not be used by two threads at once.
    int32_t position = usearch_following(st.search.get(), static_cast<int32_t>(from), &status);
    if (U_FAILURE(status))
        return NlsMatch();
    return matchAt(st.search.get(), position);
}

int nlsCompare(std::u16string_view localeName, const char16_t* a, size_t aCount, const char16_t* b,
               size_t bCount, unsigned flags, bool* ok) {
    // The result -1 also means "less", so ok is what tells a failed comparison from a real one. It
    // stays false until a collator has been found.
    if (ok)
        *ok = false;
    if (!fitsICU(aCount) || !fitsICU(bCount))
        return -1;
    static const char16_t empty[1] = {0};
    const UCollator* collator = collatorFor(localeName, (flags & nlsCompareIgnoreCase) != 0,
                                            (flags & nlsCompareDigitsAsNumbers) != 0);
    if (!collator)
        return -1;
    if (ok)
        *ok = true;
    // A null text compares as empty, whatever count came with it.
    UCollationResult r = ucol_strcoll(
        collator, reinterpret_cast<const UChar*>(a ? a : empty), static_cast<int32_t>(a ? aCount : 0),
        reinterpret_cast<const UChar*>(b ? b : empty), static_cast<int32_t>(b ? bCount : 0));
    return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

int ordinalCompareIgnoreCase(const char16_t* a, size_t aCount, const char16_t* b, size_t bCount) {
    std::u16string fa = a ? foldUnits(a, aCount, nullptr) : std::u16string();
    std::u16string fb = b ? foldUnits(b, bCount, nullptr) : std::u16string();
    // Compares folded UTF-16 units, not code points or a locale's order, so characters written as
    // surrogate pairs sort before U+E000 to U+FFFF.
    int r = fa.compare(fb);
    return r < 0 ? -1 : (r == 0 ? 0 : 1);
}

size_t utf8ToUTF16Units(const char* bytes, size_t count, char16_t* dest, size_t capacity) {
    if (!bytes || !count || !fitsICU(count) || !fitsICU(capacity))
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // U_SENTINEL makes ICU report an invalid sequence instead of putting a substitute in its
    // place. Without a destination the capacity is 0, and ICU just counts the units needed.
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(dest), dest ? static_cast<int32_t>(capacity) : 0, &length,
                         bytes, static_cast<int32_t>(count), U_SENTINEL, nullptr, &status);
    // Starts over from the first byte, so anything ICU had already written to the destination is
    // overwritten or, when the text does not fit, to be disregarded with the answer 0.
    if (status == U_INVALID_CHAR_FOUND)
        return copyOut(escapedFromUTF8(bytes, static_cast<int32_t>(count)), dest, capacity);
    // A buffer overflow is the normal answer when only measuring, and length then holds the full
    // size.
    if (!dest)
        return (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status)) && length > 0
                   ? static_cast<size_t>(length)
                   : 0;
    // With a destination an overflow is a failure, so a cut-off text is reported as 0. A text that
    // fills the buffer exactly, with no room for a terminator, is just a warning and passes.
    if (U_FAILURE(status) || length < 0)
        return 0;
    return static_cast<size_t>(length);
}

size_t firstInvalidUTF8(const char* bytes, size_t count) {
    if (!bytes)
        return 0;
    // Counts in 64 bits, so this check needs no ICU size limit, unlike the converters.
    const auto length = static_cast<int64_t>(count);
    for (int64_t i = 0; i < length;) {
        // U8_NEXT moves i past the bad bytes, so the start is kept for the answer: for "ab"
        // followed by byte 0xFF that is 2. A wholly valid text gives count.
        const int64_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return static_cast<size_t>(start);
    }
    return count;
}

size_t utf16ToUTF8Bytes(const char16_t* units, size_t count, char* dest, size_t capacity) {
    if (!units || !count || !fitsICU(count) || !fitsICU(capacity))
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8WithSub(dest, dest ? static_cast<int32_t>(capacity) : 0, &length,
                       reinterpret_cast<const UChar*>(units), static_cast<int32_t>(count), U_SENTINEL,
                       nullptr, &status);
    // ICU stops at an unpaired surrogate, which may be an escaped byte: U+DC80 must become the
    // single byte 0x80 again, not a three-byte sequence.
    if (status == U_INVALID_CHAR_FOUND)
        return copyOut(escapedToUTF8(units, static_cast<int32_t>(count)), dest, capacity);
    if (!dest)
        return (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status)) && length > 0
                   ? static_cast<size_t>(length)
                   : 0;
    // As in the other direction, 0 stands for empty input as well as for failure or too little
    // room, so callers cannot tell these apart by the result.
    if (U_FAILURE(status) || length < 0)
        return 0;
    return static_cast<size_t>(length);
}

} // namespace nlstext
