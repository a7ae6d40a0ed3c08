/*
 * Lays out, measures and draws text, keeping one finished layout per cache and reusing it while
 * text, box, font, flags, dpi and underline stay the same. Update is the centre: it either keeps
 * the layout or strips the access-key marks and builds a new one. Measure and the drawing
 * functions call it first and then use the layout it leaves behind. The coloured variants make a
 * brush and pass it on; the scaled ones draw a shadow and then the text with that same layout.
 */
#include "controls/text/TextLayoutCache.h"

#include "controls/DpiScale.h"
#include "render/RenderContext.h"

namespace PECTRL {

namespace {

// A negative length means that the text runs to its terminating zero.
std::u16string_view textView(LPCWSTR text, int length) {
    if (!text)
        return {};
    return length < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(length));
}

} // namespace

PREFIXED_TEXT ProcessAccessKeys(std::u16string_view text) {
    PREFIXED_TEXT out;
    std::u16string collapsed(text);
    for (size_t at = collapsed.find(u"&&"); at != std::u16string::npos; at = collapsed.find(u"&&"))
        collapsed.erase(at, 1);
    size_t found = 0;
    for (size_t at = collapsed.find(u'&'); at != std::u16string::npos; at = collapsed.find(u'&', at + 2)) {
        // Positions refer to the text without the marks, so the marks found so far are subtracted.
        // In "&A &B" the second mark is at 3 and gives 3 - 1 = 2, the place of B in "A B".
        out.accessKeys.push_back({static_cast<uint32_t>(at - found), 1});
        ++found;
    }
    out.text.reserve(collapsed.size());
    for (char16_t c : collapsed)
        if (c != u'&')
            out.text += c;
    return out;
}

// The prefix flag is not among the values Update compares, so the old layout has to go here;
// otherwise it would be reused with the marks treated the old way.
void TextLayoutCache::Init(BOOL prefixFlag) {
    Release();
    prefix = prefixFlag;
    rebuild = 0;
}

void TextLayoutCache::Release() {
    layout.reset();
    ClearKey();
}

void TextLayoutCache::ClearKey() {
    text.clear();
    maxSize = {0, 0};
    fontIndex = -1;
    flags = 0;
    dpi = 0;
    underline = 0;
}

draw::HResult TextLayoutCache::Update(LPCWSTR newText, int length, int newFontIndex, UINT newFlags,
                                      const draw::SizeF* newMaxSize, const DPI_METRICS* m,
                                      BOOL newUnderline) {
    const std::u16string_view given = textView(newText, length);
    const draw::SizeF box = newMaxSize ? *newMaxSize : draw::SizeF{0, 0};
    const UINT newDpi = m ? m->xDpi : 96;
    // A set rebuild flag forces one new layout even if every compared value is the same, and is
    // used up by this call.
    if (rebuild) {
        rebuild = 0;
        layout.reset();
    } else if (layout) {
        // The key is the text as given, not as shown: a text with an access key and the same text
        // without one lay out alike but underline differently.
        if (box == maxSize && given == text && newDpi == dpi && newFontIndex == fontIndex &&
            newFlags == flags && (newUnderline != 0) == (underline != 0)) {
            ++hits;
            return draw::hr::ok;
        }
        layout.reset();
    }
    ++misses;
    // From here until the new layout is stored the cache is empty, so a failed build leaves
    // nothing to reuse and the next call tries again.
    ClearKey();

    PREFIXED_TEXT shown;
    if (prefix)
        shown = ProcessAccessKeys(given);
    else
        shown.text.assign(given);

    draw::TextFormat* format = m ? m->TextFormat(newFontIndex) : nullptr;
    if (!format)
        return draw::hr::invalidArg;
    // Without metrics there is no format and the call has already returned, so m is not null here.
    draw::Ref<draw::TextFormat> formatRef = m->textFormats[static_cast<size_t>(newFontIndex)];
    draw::Ref<draw::TextLayout> made;
    const draw::HResult result =
        GetDWriteFactory()->createTextLayout(shown.text, formatRef, box.width, box.height, made);
    if (draw::failed(result))
        return result;
    const auto whole = draw::TextRange{0, static_cast<uint32_t>(shown.text.size())};
    made->setUnderline(false, whole);
    for (const draw::TextRange& key : shown.accessKeys)
        made->setUnderline(true, key);
    // The wish to underline counts only for a text without access keys: "&File" with prefix
    // handling underlines just the F, whatever newUnderline says.
    if (shown.accessKeys.empty() && newUnderline)
        made->setUnderline(true, whole);
    SetTextFormatFlags(made.get(), newFlags);
    layout = made;
    text.assign(given);
    fontIndex = newFontIndex;
    flags = newFlags;
    maxSize = box;
    dpi = newDpi;
    underline = newUnderline;
    return result;
}

draw::SizeF TextLayoutCache::Measure(LPCWSTR measured, int index, UINT measureFlags, const draw::SizeF* box,
                                     const DPI_METRICS* m, BOOL withUnderline) {
    // An empty text has size 0 and leaves the cached layout untouched.
    if (!measured || !*measured)
        return {0, 0};
    if (draw::failed(Update(measured, -1, index, measureFlags, box, m, withUnderline)) || !layout)
        return {0, 0};
    draw::TextMetrics metrics;
    if (draw::failed(layout->getMetrics(metrics)))
        return {0, 0};
    return {metrics.width, metrics.height};
}

draw::HResult DrawTextLayoutInRect(TextLayoutCache* cache, draw::DeviceContext* target, LPCWSTR text,
                                   int fontIndex, UINT flags, const draw::RectF* rect, draw::Brush* brush,
                                   const DPI_METRICS* m, BOOL underline) {
    if (!target || !text || !cache || !rect || !brush)
        return draw::hr::invalidArg;
    if (!*text)
        return draw::hr::ok;
    // Only the size of the rectangle goes into the comparison, so text that moves without changing
    // size keeps its layout.
    const draw::SizeF box{rect->width(), rect->height()};
    // The result of Update is not passed on: if no layout could be made, nothing is drawn and the
    // function still returns ok. Callers that need to know look at cache->layout.
    cache->Update(text, -1, fontIndex, flags, &box, m, underline);
    if (cache->layout)
        target->drawTextLayout({rect->left, rect->top}, *cache->layout, *brush);
    return draw::hr::ok;
}

draw::HResult DrawTextLayoutColored(TextLayoutCache* cache, draw::DeviceContext* target, LPCWSTR text,
                                    int fontIndex, UINT flags, const draw::RectF* rect,
                                    const draw::ColorF* colour, const DPI_METRICS* m, BOOL underline) {
    if (!target || !colour)
        return draw::hr::invalidArg;
    draw::Ref<draw::SolidColorBrush> brush;
    const draw::HResult made = target->createSolidColorBrush(*colour, brush);
    if (draw::failed(made))
        return made;
    return DrawTextLayoutInRect(cache, target, text, fontIndex, flags, rect, brush.get(), m, underline);
}

draw::HResult DrawTextScaled(TextLayoutCache* cache, draw::DeviceContext* target, LPCWSTR text, int fontIndex,
                             UINT flags, const draw::RectF* rect, draw::Brush* brush, const DPI_METRICS* m,
                             const THEME_COLORS* theme, BOOL underline) {
    if (!rect || !theme)
        return draw::hr::invalidArg;
    const auto s = static_cast<float>(DpiUnit(m ? m->xDpi : 96));
    // The shadow's rectangle is shifted right and down but keeps its size, so the layout made for
    // it also fits the text drawn on top.
    const draw::RectF shadowRect{rect->left + s, rect->top + s, rect->right + s, rect->bottom + s};
    const draw::HResult result = DrawTextLayoutColored(cache, target, text, fontIndex, flags, &shadowRect,
                                                       &(*theme)[44], m, underline);
    // An empty text also returns ok, but without an update, so the cache may still hold the layout
    // of an earlier text; the check of *text keeps that from being drawn. A null brush leaves the
    // shadow alone.
    if (draw::succeeded(result) && text && *text && cache && cache->layout && brush)
        target->drawTextLayout({rect->left, rect->top}, *cache->layout, *brush);
    return result;
}

draw::HResult DrawTextScaledColored(TextLayoutCache* cache, draw::DeviceContext* target, LPCWSTR text,
                                    int fontIndex, UINT flags, const draw::RectF* rect,
                                    const draw::ColorF* colour, const DPI_METRICS* m,
                                    const THEME_COLORS* theme, BOOL underline) {
    // Both are used right here to make the brush, before the checks in the functions called below
    // are reached.
    if (!target || !colour)
        return draw::hr::invalidArg;
    draw::Ref<draw::SolidColorBrush> brush;
    const draw::HResult made = target->createSolidColorBrush(*colour, brush);
    if (draw::failed(made))
        return made;
    return DrawTextScaled(cache, target, text, fontIndex, flags, rect, brush.get(), m, theme, underline);
}

} // namespace PECTRL
