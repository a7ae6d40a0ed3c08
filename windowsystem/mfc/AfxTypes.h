/*
 * Wraps the plain POINT, SIZE and RECT structs with arithmetic and tests, and holds UTF-16 text in
 * a std::u16string behind an int-based interface. The geometry classes add no data of their own
 * and convert implicitly from their structs, so both forms mix freely in calls. The text class
 * reads null pointers as empty text and reports a failed search as -1. Its formatting runs through
 * one private helper, which turns the arguments into a list and formats them with the shared "C"
 * locale, whatever locale the process has set.
 */
#pragma once
// Value classes of the class layer: points, sizes, rectangles and the UTF-16 text the window
// classes pass around.

#include <locale.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/text/XFormat.h"
#include "windowsystem/window/WinApi.h"

/// A point with the usual arithmetic.
class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int x_, int y_) {
        x = x_;
        y = y_;
    }
    CPoint(POINT p) : POINT(p) {}
    /// From the packed coordinates of a mouse message.
    explicit CPoint(LPARAM packed) {
        x = GET_X_LPARAM(packed);
        y = GET_Y_LPARAM(packed);
    }
    void Offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
    CPoint operator+(POINT o) const { return CPoint(x + o.x, y + o.y); }
    CPoint operator-(POINT o) const { return CPoint(x - o.x, y - o.y); }
    bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
};

/// A width and height.
class CSize : public SIZE {
public:
    CSize() = default;
    CSize(int cx_, int cy_) {
        cx = cx_;
        cy = cy_;
    }
    CSize(SIZE s) : SIZE(s) {}
    bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
};

/// A rectangle, right and bottom exclusive.
class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(RECT r) : RECT(r) {}
    // Since right and bottom are exclusive, Width() gives back s.cx exactly: (10, 20) with 30 by
    // 40 becomes 10, 20, 40, 60.
    CRect(POINT p, SIZE s) : CRect(p.x, p.y, p.x + s.cx, p.y + s.cy) {}
    // Negative when the edges are crossed; nothing in this class reorders them.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division drops the half towards zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // The half-open test keeps a point on a shared edge from belonging to both neighbours: 0 to 10
    // holds 0 but not 10.
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // Both sides move, so the width grows by twice dx and the height by twice dy.
    void InflateRect(int dx, int dy) {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    // Shrinking by more than half crosses the edges: 0 to 10 deflated by 6 becomes 6 to 4, which
    // IsRectEmpty reports as empty.
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    // Overwrites this rectangle with the overlap. The leading :: is needed because the member's
    // own name hides the global function.
    bool IntersectRect(const RECT& a, const RECT& b) { return ::IntersectRect(this, &a, &b) != 0; }
    bool operator==(const RECT& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

namespace afx_detail {
/// The "C" conventions text formatting of the class layer uses (a point before decimals).
locale_t classicLocale();
template <typename T> decltype(auto) formatArg(const T& v) {
    return v;
}
} // namespace afx_detail

/// UTF-16 text with value semantics.
class CString {
public:
    CString() = default;
    CString(const char16_t* s) : _s(s ? s : u"") {}
    // Copies exactly `length` units, embedded zeros included, so the caller must supply that many;
    // a negative length gives empty text.
    CString(const char16_t* s, int length)
        : _s(s ? std::u16string(s, static_cast<size_t>(std::max(length, 0))) : u"") {}
    CString(std::u16string s) : _s(std::move(s)) {}
    CString(std::u16string_view s) : _s(s) {}
    // A count below zero is raised to 0, as the cast to size_t would otherwise ask for a huge
    // text.
    CString(char16_t c, int count = 1) : _s(static_cast<size_t>(std::max(count, 0)), c) {}

    // Counts UTF-16 units, so a character outside the basic plane counts as 2.
    int GetLength() const { return static_cast<int>(_s.size()); }
    bool IsEmpty() const { return _s.empty(); }
    void Empty() { _s.clear(); }
    // Throws std::out_of_range for a bad index, the length itself included; a negative one becomes
    // a huge size_t and fails the same check.
    char16_t GetAt(int i) const { return _s.at(static_cast<size_t>(i)); }
    void SetAt(int i, char16_t c) { _s.at(static_cast<size_t>(i)) = c; }
    char16_t operator[](int i) const { return GetAt(i); }
    // The pointer leads into this object's own buffer and is good only until the text changes or
    // the object is destroyed.
    operator const char16_t*() const { return _s.c_str(); }
    const char16_t* GetString() const { return _s.c_str(); }
    const std::u16string& str() const { return _s; }
    std::u16string_view view() const { return _s; }

    CString& operator=(const char16_t* s) {
        _s = s ? s : u"";
        return *this;
    }
    CString& operator+=(const CString& o) {
        _s += o._s;
        return *this;
    }
    CString& operator+=(const char16_t* s) {
        if (s)
            _s += s;
        return *this;
    }
    CString& operator+=(char16_t c) {
        _s += c;
        return *this;
    }
    // Taking `a` by value lets += work on a copy, leaving the caller's text unchanged.
    friend CString operator+(CString a, const CString& b) { return a += b; }
    friend CString operator+(CString a, const char16_t* b) { return a += b; }
    friend CString operator+(const char16_t* a, const CString& b) { return CString(a) += b; }
    friend CString operator+(CString a, char16_t c) { return a += c; }
    bool operator==(const CString& o) const { return _s == o._s; }
    bool operator==(const char16_t* o) const { return _s == (o ? o : u""); }
    // Orders by unit value, so "Z" comes before "a", unlike CompareNoCase.
    bool operator<(const CString& o) const { return _s < o._s; }
    /// Ordinal comparison: negative, 0 or positive.
    int Compare(const char16_t* o) const { return _s.compare(o ? o : u""); }
    /// Comparison without regard to the case of ASCII letters.
    int CompareNoCase(const char16_t* o) const;

    int Find(char16_t c, int start = 0) const {
        return found(_s.find(c, static_cast<size_t>(std::max(start, 0))));
    }
    int Find(const char16_t* s, int start = 0) const {
        // Empty or null `s` matches at `start` itself while that is within the text: in "abc",
        // start 2 gives 2 and start 4 gives -1.
        return found(_s.find(s ? s : u"", static_cast<size_t>(std::max(start, 0))));
    }
    int ReverseFind(char16_t c) const { return found(_s.rfind(c)); }
    CString Left(int n) const {
        return CString(_s.substr(0, static_cast<size_t>(std::clamp(n, 0, GetLength()))));
    }
    CString Right(int n) const {
        // Without the clamp, a larger n would wrap the unsigned subtraction below. Right(3) of
        // "abcde" has k = 3 and copies from position 2, "cde".
        const int k = std::clamp(n, 0, GetLength());
        return CString(_s.substr(_s.size() - static_cast<size_t>(k)));
    }
    CString Mid(int first, int count = -1) const;
    /// Replaces every occurrence; the number replaced.
    int Replace(const char16_t* from, const char16_t* to);
    int Replace(char16_t from, char16_t to);
    CString& Trim();
    CString& MakeLower();
    CString& MakeUpper();
    int Insert(int index, const char16_t* s);
    int Delete(int index, int count = 1);

    /// printf-style text with the "C" number conventions; "%s" takes wide texts and CStrings.
    template <typename... Args> void Format(const char16_t* fmt, const Args&... args) {
        // The new text is complete before it is assigned, so this string may be one of its own
        // arguments, as in s.Format(u"%s!", s).
        _s = formatWith(fmt, args...);
    }
    template <typename... Args> void AppendFormat(const char16_t* fmt, const Args&... args) {
        _s += formatWith(fmt, args...);
    }

    /// The UTF-8 form.
    std::string utf8() const;
    static CString fromUTF8(std::string_view text);

private:
    static int found(size_t pos) { return pos == std::u16string::npos ? -1 : static_cast<int>(pos); }
    // Passes a CString on as a pointer to its text. The reference parameter matters: the pointer
    // leads into the caller's object, which outlives the formatting, and not into a local copy.
    template <typename T> static auto argOf(const T& v) {
        if constexpr (std::is_same_v<std::decay_t<T>, CString>)
            return v.GetString();
        else
            return v;
    }
    template <typename... Args> static std::u16string formatWith(const char16_t* fmt, const Args&... args) {
        // An array cannot have zero elements, so a call without arguments passes a null list; the
        // format text still goes through the formatter.
        if constexpr (sizeof...(Args) == 0) {
            return xformat_detail::formatWideArgs(afx_detail::classicLocale(), fmt ? fmt : u"", nullptr, 0);
        } else {
            const xformat_detail::FormatArg list[] = {xformat_detail::makeArg(argOf(args))...};
            return xformat_detail::formatWideArgs(afx_detail::classicLocale(), fmt ? fmt : u"", list,
                                                  sizeof...(Args));
        }
    }
    std::u16string _s;
};
