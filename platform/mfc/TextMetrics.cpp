// Text measures of the controls.
#include <algorithm>

#include "platform/mfc/controls_pvt.h"

namespace afx_detail {

namespace {
// Text is measured on a fixed grid of 7 by 15 pixels, and the font argument has no effect on the
// result. measureText and charIndexAt both take widths from textWidth, so layout and hit testing
// agree.
constexpr int kAverageCharWidth = 7;
constexpr int kLineHeight = 15;
} // namespace

int textWidth(std::u16string_view text, HFONT) {
    int n = 0;
    for (char16_t c : text)
        if (c < 0xDC00 || c > 0xDFFF) // a surrogate pair is one character
            ++n;
    return n * kAverageCharWidth;
}

int lineHeight(HFONT) {
    return kLineHeight;
}

// "ab\r\nc" gives 14 x 30: the widest line counts and the '\r' is dropped. Empty text still
// measures one line, and a trailing '\n' adds another.
SIZE measureText(std::u16string_view text, HFONT font) {
    SIZE size{0, 0};
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(u'\n', start);
        std::u16string_view line =
            text.substr(start, end == std::u16string_view::npos ? text.npos : end - start);
        if (!line.empty() && line.back() == u'\r')
            line.remove_suffix(1);
        size.cx = std::max<LONG>(size.cx, textWidth(line, font));
        size.cy += lineHeight(font);
        if (end == std::u16string_view::npos)
            break;
        start = end + 1;
    }
    return size;
}

// Returns a UTF-16 index, choosing the nearer edge of the character under x. For "ab", x below 3
// gives 0, 3 to 9 gives 1, and 10 or more gives 2.
int charIndexAt(std::u16string_view text, int x, HFONT font) {
    int best = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i > 0 && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
            continue; // never between the halves of a pair
        const int left = textWidth(text.substr(0, i), font);
        // Has to precede the read of text[i] below, because i runs up to text.size().
        if (i == text.size()) {
            best = static_cast<int>(i);
            break;
        }
        size_t next = i + 1;
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && next < text.size())
            ++next;
        const int right = textWidth(text.substr(0, next), font);
        if (x < (left + right) / 2)
            return static_cast<int>(i);
        best = static_cast<int>(next);
    }
    return best;
}

} // namespace afx_detail
