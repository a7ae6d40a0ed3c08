/*
 * Builds the sets of code points that text is searched with, finds the first member in UTF-16
 * text, splits text at a separator and compares two texts. A set is reduced to distinct members
 * once, when built; the search then walks the text one code point at a time and looks each step up
 * in the set's member string. Splitting, non-literal searches and the linguistic compare modes
 * depend on a locale, while literal searches and the two ordinal modes do not. Ranges count UTF-16
 * units, not code points.
 */
#include "foundation/text/XStringSearch.h"

#include <set>

#include "platform/text/NlsText.h"

XCharSet::XCharSet(const char16_t* units, size_t count) {
    if (!units || count == 0)
        return;
    std::u32string points;
    utf16_to_utf32(units, count, points);
    // Working on code points lets a surrogate pair be checked for duplicates as one value. For
    // "abca" the second a is refused by seen, so kept holds "abc" in its original order.
    std::set<char32_t> seen;
    std::u32string kept;
    for (char32_t c : points) {
        if (c == 0 || c > 0x10FFFF)
            continue;
        if (seen.insert(c).second)
            kept.push_back(c);
    }
    std::u16string members;
    utf32_to_utf16(kept.data(), kept.size(), members);
    // Counts code points rather than units: a member outside the BMP takes two units of the string
    // but adds one to the count.
    auto steps = codePointsOfString(members.data(), members.size(), 0, false, true);
    if (steps.empty())
        return;
    _obj = std::make_shared<__XCharSetObj>();
    _obj->count = static_cast<int64_t>(steps.size());
    _obj->members = std::move(members);
}

// The pointer is tested before length() because that call reads through it.
XCharSet::XCharSet(const char16_t* units)
    : XCharSet(units, units ? std::char_traits<char16_t>::length(units) : 0) {}

// The static string lets a null set return a reference that outlives the call; otherwise the
// reference lasts as long as the shared body.
const std::u16string& XCharSet::members() const {
    static const std::u16string empty;
    return _obj ? _obj->members : empty;
}

namespace xstring_detail {
namespace {

// Whether one step of the walk (its units) is a member of the set.
bool isMember(const char16_t* step, size_t stepUnits, const XCharSet& set,
              XBitMask<XStringSearchOption> options, std::u16string_view localeName) {
    const std::u16string& members = set.members();
    const bool ignoreCase = options.contains(XStringSearchOption::caseInsensitive);
    if (options.contains(XStringSearchOption::literal)) {
        // Members are whole code points, so an ordinal match never takes half of a pair.
        return nlstext::ordinalFind(members.data(), members.size(), step, stepUnits,
                                    ignoreCase ? nlstext::nlsIgnoreCase : 0u)
            .found();
    }
    return nlstext::nlsFind(localeName, members.data(), members.size(), step, stepUnits,
                            ignoreCase ? nlstext::nlsIgnoreCase : 0u)
        .found();
}

} // namespace
} // namespace xstring_detail

XRange searchStringForChar(const char16_t* units, size_t count, const XCharSet& set,
                           XBitMask<XStringSearchOption> options) {
    XRange result;
    if (!units || count == 0 || set.isNull())
        return result;
    const bool backwards = options.contains(XStringSearchOption::backwards);
    const bool anchored = options.contains(XStringSearchOption::anchored);
    // Fetched once, so every step of the walk is judged by the same locale.
    XLocale locale = XLocale::currentLocale();
    enumerateCodePoints(units, count, backwards, backwards, [&](size_t, UTF16CodePoint step) {
        size_t stepUnits = step.unitCount == 2 ? 2 : 1;
        if (xstring_detail::isMember(units + step.index, stepUnits, set, options, locale.name())) {
            result = {step.index, stepUnits};
            return false;
        }
        // Anchored: only the first character in walk order (the last one backwards) may match.
        return !anchored;
    });
    return result;
}

XRange XString::rangeOfCharacterFromSet(const XCharSet& set, XBitMask<XStringSearchOption> options) const {
    return searchStringForChar(characters(), length(), set, options);
}

std::vector<XRange> splitString(const char16_t* units, size_t count, const char16_t* separator,
                                size_t separatorCount) {
    std::vector<XRange> pieces;
    if (!units || !separator || separatorCount == 0 || count == 0)
        return pieces;
    XLocale locale = XLocale::currentLocale();
    nlstext::NlsForwardSearch search(locale.name(), units, count, separator, separatorCount,
                                     nlstext::nlsFromStart);
    size_t position = 0;
    while (position < count) {
        // For "a,,b" split at "," the matches at 1 and 2 give {0, 1} and then nothing, since the
        // second starts right at position; the tail adds {3, 1}.
        nlstext::NlsMatch m = search.next(position);
        if (!m.found())
            break;
        const auto at = static_cast<size_t>(m.position);
        if (at > position)
            pieces.push_back({static_cast<int64_t>(position), at - position});
        // Skips the length of the match, not separatorCount, because a linguistic match can cover
        // a different number of units.
        position = at + m.length;
    }
    if (position < count)
        pieces.push_back({static_cast<int64_t>(position), count - position});
    return pieces;
}

int compareStrings(const char16_t* units1, size_t count1, const char16_t* units2, size_t count2,
                   XStringCompareMode mode, const XLocale& locale) {
    // Null differs from empty here: a null text sorts before an empty one, and only two nulls are
    // equal.
    if (!units1 || !units2)
        return (!units1 && !units2) ? 0 : (!units1 ? -1 : 1);
    if (mode == XStringCompareMode::codeUnits) {
        const size_t n = count1 < count2 ? count1 : count2;
        for (size_t i = 0; i < n; ++i) {
            // char16_t is unsigned, so surrogates sort after every other BMP unit, as in UTF-16 order.
            if (units1[i] != units2[i])
                return units1[i] < units2[i] ? -1 : 1;
        }
        // Reached when one text is a prefix of the other: "ab" against "abc" gives -1 because 2 <
        // 3.
        return count1 == count2 ? 0 : (count1 < count2 ? -1 : 1);
    }
    // An empty text is settled by length, so the calls below get at least one unit on both sides.
    if (count1 == 0 || count2 == 0)
        return count1 == count2 ? 0 : (count1 < count2 ? -1 : 1);
    switch (mode) {
    case XStringCompareMode::ordinalIgnoreCase:
        return nlstext::ordinalCompareIgnoreCase(units1, count1, units2, count2);
    case XStringCompareMode::localeIgnoreCase:
        return nlstext::nlsCompare(locale.name(), units1, count1, units2, count2,
                                   nlstext::nlsCompareIgnoreCase);
    // Digit runs compare by value, so "file2" sorts before "file10" although the unit 2 is greater
    // than 1.
    case XStringCompareMode::naturalIgnoreCase:
        // The natural order always follows the current locale, whatever the caller passed.
        return nlstext::nlsCompare(XLocale::currentLocale().name(), units1, count1, units2, count2,
                                   nlstext::nlsCompareIgnoreCase | nlstext::nlsCompareDigitsAsNumbers);
    default:
        return nlstext::nlsCompare(locale.name(), units1, count1, units2, count2, 0);
    }
}
