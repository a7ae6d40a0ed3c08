// CString.
#include "foundation/text/XStringConversion.h"
#include "windowsystem/mfc/AfxTypes.h"

namespace afx_detail {
// The static makes newlocale run once, on the first call; later calls share that handle, so
// callers must not free it.
locale_t classicLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}
} // namespace afx_detail

namespace {
// Uses no locale: a letter outside A to Z, such as u'Ä', comes back unchanged.
char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
} // namespace

int CString::CompareNoCase(const char16_t* o) const {
    const std::u16string_view b = o ? o : u"";
    const size_t n = std::min(_s.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = lower(_s[i]), y = lower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // The shared part is equal here, so the shorter text sorts first: "ab" against "ABC" gives -1.
    return _s.size() == b.size() ? 0 : (_s.size() < b.size() ? -1 : 1);
}

CString CString::Mid(int first, int count) const {
    const int f = std::clamp(first, 0, GetLength());
    // Relies on f being clamped already, so the upper bound cannot be negative. For "abcde",
    // Mid(3, 10) has f = 3 and c = 2 and gives "de".
    const int c = count < 0 ? GetLength() - f : std::clamp(count, 0, GetLength() - f);
    return CString(_s.substr(static_cast<size_t>(f), static_cast<size_t>(c)));
}

int CString::Replace(const char16_t* from, const char16_t* to) {
    const std::u16string_view f = from ? from : u"";
    const std::u16string_view t = to ? to : u"";
    // An empty search text matches at every position, so the loop below would never end.
    if (f.empty())
        return 0;
    int n = 0;
    // The search resumes behind the inserted text, so a replacement containing `from` is not
    // matched again: "a" to "aa" turns "aa" into "aaaa" and returns 2.
    for (size_t at = _s.find(f); at != std::u16string::npos; at = _s.find(f, at + t.size())) {
        _s.replace(at, f.size(), t);
        ++n;
    }
    return n;
}

int CString::Replace(char16_t from, char16_t to) {
    int n = 0;
    for (char16_t& c : _s)
        if (c == from) {
            c = to;
            ++n;
        }
    return n;
}

CString& CString::Trim() {
    auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    size_t a = 0, b = _s.size();
    while (a < b && space(_s[a]))
        ++a;
    // Stopping at `a` leaves an all-blank text with length b - a = 0.
    while (b > a && space(_s[b - 1]))
        --b;
    _s = _s.substr(a, b - a);
    return *this;
}

CString& CString::MakeLower() {
    for (char16_t& c : _s)
        c = lower(c);
    return *this;
}

CString& CString::MakeUpper() {
    for (char16_t& c : _s)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return *this;
}

int CString::Insert(int index, const char16_t* s) {
    _s.insert(static_cast<size_t>(std::clamp(index, 0, GetLength())), s ? s : u"");
    return GetLength();
}

int CString::Delete(int index, int count) {
    // The index check matters because erase throws for a position past the end; a count that is
    // too large just erases to the end.
    if (index >= 0 && index < GetLength() && count > 0)
        _s.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

std::string CString::utf8() const {
    return utf16ToUTF8(_s);
}

CString CString::fromUTF8(std::string_view text) {
    return CString(utf8ToUTF16(text));
}
