// Text measures of the controls, taken from the font they draw with (the drawing layer's GDI
// fonts; without one set, the UI font of 9 points at the window's DPI).
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "windowsystem/draw/Gdi.h"
#include "windowsystem/mfc/controls_pvt.h"

namespace afx_detail {

namespace {

/// A measuring context of the thread: a memory DC over one pixel.
draw::GdiDc& measuringDc() {
    thread_local draw::Ref<draw::GdiDc> dc = [] {
        draw::Ref<draw::GdiBitmap> pixel;
        draw::GdiBitmap::create(1, 1, pixel);
        return draw::GdiDc::createForGdiBitmap(pixel);
    }();
    return *dc;
}

} // namespace

HFONT uiFontForDpi(UINT dpi) {
    static std::mutex lock;
    static auto* fonts = new std::map<UINT, draw::Ref<draw::GdiFont>>; // kept for the process's life
    if (dpi == 0)
        dpi = USER_DEFAULT_SCREEN_DPI;
    std::lock_guard<std::mutex> g(lock);
    draw::Ref<draw::GdiFont>& f = (*fonts)[dpi];
    if (!f) {
        draw::LogFont lf;
        lf.height = -static_cast<int32_t>(std::lround(12.0 * dpi / USER_DEFAULT_SCREEN_DPI));
        draw::GdiFont::create(lf, f);
    }
    return reinterpret_cast<HFONT>(f.get());
}

int scaleForDpi(int value, UINT dpi) {
    return dpi == 0 || dpi == USER_DEFAULT_SCREEN_DPI
               ? value
               : static_cast<int>(std::lround(static_cast<double>(value) * dpi / USER_DEFAULT_SCREEN_DPI));
}

draw::Ref<draw::GdiFont> fontOf(HFONT font) {
    // The caller keeps the font (the UI fonts live as long as the process); the reference does
    // not own it.
    return draw::Ref<draw::GdiFont>(
        draw::Ref<draw::GdiFont>(),
        reinterpret_cast<draw::GdiFont*>(font ? font : uiFontForDpi(USER_DEFAULT_SCREEN_DPI)));
}

int textWidth(std::u16string_view text, HFONT font) {
    if (text.empty())
        return 0;
    draw::GdiDc& dc = measuringDc();
    dc.selectFont(fontOf(font));
    draw::SizeU size{0, 0};
    dc.getTextExtent(text, size);
    return static_cast<int>(size.width);
}

int labelWidth(std::u16string_view text, HFONT font) {
    if (text.empty())
        return 0;
    draw::GdiDc& dc = measuringDc();
    dc.selectFont(fontOf(font));
    draw::RectI r{0, 0, 0, 0};
    dc.drawText(text, r, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
    return r.width();
}

int lineHeight(HFONT font) {
    draw::GdiDc& dc = measuringDc();
    dc.selectFont(fontOf(font));
    draw::GdiTextMetrics m;
    dc.getTextMetrics(m);
    return std::max(1, static_cast<int>(m.height));
}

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

int charIndexAt(std::u16string_view text, int x, HFONT font) {
    int best = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i > 0 && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
            continue; // never between the halves of a pair
        const int left = textWidth(text.substr(0, i), font);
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
