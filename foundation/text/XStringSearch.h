#pragma once
// Character sets, the character search, splitting and the compare modes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/XString.h"

/// Body of XCharSet: the member count (code points) and each member once, in order of first occurrence.
struct __XCharSetObj {
    virtual ~__XCharSetObj() = default;
    int64_t count = 0;
    std::u16string members;
};

/// A set of code points; a null handle is an invalid (or empty) set.
class XCharSet {
public:
    /// A null set.
    XCharSet() = default;
    /// The distinct code points of the text (0, values above 0x10FFFF and unpaired surrogates
    /// are left out); null when none is left.
    XCharSet(const char16_t* units, size_t count);
    /// The same over a terminated text.
    explicit XCharSet(const char16_t* units);

    /// True for an invalid set.
    bool isNull() const { return !_obj; }
    /// Number of members (0 for a null set).
    int64_t count() const { return _obj ? _obj->count : 0; }
    /// Each member once, in order of first occurrence (empty for a null set).
    const std::u16string& members() const;
    /// The body (null for a null set).
    __XCharSetObj* body() const { return _obj.get(); }

private:
    std::shared_ptr<__XCharSetObj> _obj;
};

/// The compare modes of compareStrings; values outside the list compare as `locale`.
enum class XStringCompareMode : int32_t {
    locale = 0,            ///< linguistic, with the given locale
    localeIgnoreCase = 1,  ///< linguistic without case, with the given locale
    codeUnits = 2,         ///< unsigned 16-bit units, shorter first on a tie
    ordinalIgnoreCase = 3, ///< units after simple case folding
    naturalIgnoreCase = 4, ///< linguistic without case, digit runs as numbers, with the current locale
};

/// Range of the first character (in walk order) of the text that belongs to the set; {0, 0} when
/// none does, the text is empty or the set is null.
XRange searchStringForChar(const char16_t* units, size_t count, const XCharSet& set,
                           XBitMask<XStringSearchOption> options);

/// The non-empty pieces of the text between locale-aware matches of the separator; empty for bad arguments.
std::vector<XRange> splitString(const char16_t* units, size_t count, const char16_t* separator,
                                size_t separatorCount);

/// -1, 0 or 1 as text 1 sorts before, equal to or after text 2 in the mode; a null text sorts first.
int compareStrings(const char16_t* units1, size_t count1, const char16_t* units2, size_t count2,
                   XStringCompareMode mode, const XLocale& locale);
