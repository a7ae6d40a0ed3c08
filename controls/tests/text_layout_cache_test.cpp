// The text layout cache: when it reuses its layout and when it rebuilds it (counted), access keys,
// the ellipsis forms of the flag word, the shadowed text and measuring.
#include <gtest/gtest.h>

#include <algorithm>

#include "controls/tests/controls_test_support.h"
#include "controls/text/TextLayoutCache.h"
#include "windowsystem/draw/DrawTextFlags.h"

using namespace PECTRL;

namespace {

constexpr UINT kSingleLine = DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER; // 0x8024

// Bounding box of the pixels whose alpha passes a threshold; empty when none.
draw::RectI inkBox(const ctrltest::Canvas& c, int w, int h) {
    // Starts inside out, so that the first inked pixel sets all four sides. Without ink it stays
    // {w, h, 0, 0}, and callers can recognise an empty result by right being 0.
    draw::RectI box{w, h, 0, 0};
    // Alpha is the top byte of the pixel. Demanding more than 100 of 255 ignores the faint edge
    // pixels of smoothed glyphs, which would otherwise move the box.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((c.pixel(x, y) >> 24) > 100) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                // Right and bottom are exclusive: a single pixel at (5, 7) gives {5, 7, 6, 8}.
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

} // namespace

TEST(TextLayoutCache, RebuildsOnlyWhenSomethingThatShapesTheTextChanged) {
    const DPI_METRICS* m96 = GetDpiMetrics(96, 96);
    const DPI_METRICS* m144 = GetDpiMetrics(144, 144);
    struct Step {
        const char* what;
        const char16_t* text;
        float width;
        int font;
        UINT flags;
        const DPI_METRICS* m;
        int underline;
        bool forceRebuild;
        bool expectHit;
    };
    // The steps run on one cache, so each is judged against the one before it and their order
    // matters. As a rule a step changes a single input and keeps the others, so that a miss can be
    // put down to that input. Inserting or moving a step changes the totals of 5 hits and 8 misses
    // checked at the end.
    const Step steps[] = {
        {"first draw", u"Open", 100, 3, kSingleLine, m96, 0, false, false},
        {"same again", u"Open", 100, 3, kSingleLine, m96, 0, false, true},
        {"and again", u"Open", 100, 3, kSingleLine, m96, 0, false, true},
        {"box one pixel wider", u"Open", 101, 3, kSingleLine, m96, 0, false, false},
        {"same box", u"Open", 101, 3, kSingleLine, m96, 0, false, true},
        {"other font", u"Open", 101, 2, kSingleLine, m96, 0, false, false},
        {"other flags", u"Open", 101, 2, DT_WORDBREAK | DT_END_ELLIPSIS, m96, 0, false, false},
        {"other DPI", u"Open", 101, 2, DT_WORDBREAK | DT_END_ELLIPSIS, m144, 0, false, false},
        {"underline", u"Open", 101, 2, DT_WORDBREAK | DT_END_ELLIPSIS, m144, 1, false, false},
        {"same, underlined", u"Open", 101, 2, DT_WORDBREAK | DT_END_ELLIPSIS, m144, 1, false, true},
        {"other text", u"Opened", 101, 2, DT_WORDBREAK | DT_END_ELLIPSIS, m144, 1, false, false},
        {"owner forces a rebuild", u"Opened", 101, 2, DT_WORDBREAK | DT_END_ELLIPSIS, m144, 1, true, false},
        {"after the forced rebuild", u"Opened", 101, 2, DT_WORDBREAK | DT_END_ELLIPSIS, m144, 1, false, true},
    };
    TextLayoutCache cache;
    cache.Init(0);
    uint64_t hits = 0, misses = 0;
    for (const Step& s : steps) {
        // Set anew for each step, so the forced rebuild applies to one step only and the next,
        // with the same inputs, is a hit again.
        cache.rebuild = s.forceRebuild;
        const draw::SizeF box{s.width, 20};
        // Kept to compare with the layout after Update: the counters alone would not show that a
        // hit really left the same object in place.
        const draw::Ref<draw::TextLayout> before = cache.layout;
        ASSERT_EQ(cache.Update(s.text, -1, s.font, s.flags, &box, s.m, s.underline), draw::hr::ok) << s.what;
        (s.expectHit ? hits : misses)++;
        EXPECT_EQ(cache.hits, hits) << s.what;
        EXPECT_EQ(cache.misses, misses) << s.what;
        EXPECT_EQ(cache.layout == before, s.expectHit) << s.what;
    }
    // The running counts come from the table itself; the fixed totals guard against a table edited
    // by mistake. 13 steps split into 5 + 8.
    EXPECT_EQ(hits, 5u);
    EXPECT_EQ(misses, 8u);
}

TEST(TextLayoutCache, AccessKeysAreKeptApartFromThePlainText) {
    // With prefix processing a text with an access key is reused as it was given (it does not turn
    // into a rebuild on every draw), and the same letters without the "&" get a layout of their own
    // without the underline.
    const DPI_METRICS* m = GetDpiMetrics(96, 96);
    const draw::SizeF box{200, 20};
    TextLayoutCache cache;
    // Init(1) turns on the "&" processing; the other tests pass 0.
    cache.Init(1);
    cache.Update(u"&Open", -1, 3, kSingleLine, &box, m, 0);
    const auto keyed = cache.layout;
    cache.Update(u"&Open", -1, 3, kSingleLine, &box, m, 0);
    EXPECT_EQ(cache.layout, keyed);
    // The layout holds the text without its marker, so a cache that compared the given "&Open"
    // with this text would miss on every draw.
    EXPECT_EQ(cache.layout->text(), u"Open");
    // The letters shown are the same as before, but reusing the layout would underline the "O" of
    // a text that has no access key.
    cache.Update(u"Open", -1, 3, kSingleLine, &box, m, 0);
    EXPECT_NE(cache.layout, keyed);
    // Miss, hit, miss for the three updates.
    EXPECT_EQ(cache.hits, 1u);
    EXPECT_EQ(cache.misses, 2u);

    // The underline shows in the pixels: the keyed text has ink below the baseline under the "O"
    // (a text without descenders, so that the underline is the lowest ink).
    auto underlineInk = [&](const char16_t* text) {
        ctrltest::Canvas canvas(120, 40);
        TextLayoutCache c;
        c.Init(1);
        canvas.dc->beginDraw();
        const draw::RectF rect{0, 0, 120, 40};
        DrawTextLayoutInRect(&c, canvas.dc.get(), text, 0, kSingleLine, &rect,
                             canvas.brush({0, 0, 0, 1}).get(), m, 0);
        canvas.dc->endDraw();
        return inkBox(canvas, 120, 40).bottom;
    };
    EXPECT_GT(underlineInk(u"&Oh"), underlineInk(u"Oh"));
    EXPECT_GT(underlineInk(u"O&&h"), underlineInk(u"Oh")) << "runs of ampersands collapse to one access key";
}

TEST(TextLayoutCache, AccessKeyProcessing) {
    struct Case {
        const char16_t* given;
        const char16_t* shown;
        std::vector<uint32_t> keys;
    };
    // Each key is an index into the shown text, not the given one: "Save &As" has its "&" at 5,
    // and after its removal the "A" is at 5. In "&a&b" the second marker is at 2, but the "b" ends
    // up at 1. A run such as "&&&" marks one key. A marker at the very end, as in "end&", gives 3,
    // one past the last character, so code that uses the range must cope with that.
    const Case cases[] = {
        {u"&Open", u"Open", {0}}, {u"A&&B", u"AB", {1}},
        {u"&a&b", u"ab", {0, 1}}, {u"no key", u"no key", {}},
        {u"end&", u"end", {3}},   {u"&&&x", u"x", {0}},
        {u"", u"", {}},           {u"Save &As", u"Save As", {5}},
    };
    for (const Case& k : cases) {
        const PREFIXED_TEXT p = ProcessAccessKeys(k.given);
        EXPECT_EQ(p.text, k.shown);
        std::vector<uint32_t> starts;
        for (const auto& r : p.accessKeys) {
            starts.push_back(r.start);
            EXPECT_EQ(r.length, 1u);
        }
        EXPECT_EQ(starts, k.keys);
    }
}

TEST(TextLayoutCache, EllipsisForms) {
    // A long text in a box too narrow for it: the flag word chooses how it is cut.
    const DPI_METRICS* m = GetDpiMetrics(96, 96);
    const std::u16string sentence = u"Portrait of a person in the studio";
    const std::u16string path = u"/home/user/Pictures/portrait.jpg";
    struct Case {
        const char* what;
        const std::u16string* text;
        UINT flags;
        float width;
        bool trimmed;
    };
    // The sentence needs more than 110 and less than 400 pixels, so the same end-ellipsis flags
    // cut it in one case and not in the other. With DT_NOCLIP and no ellipsis flag it runs past
    // the box uncut.
    const Case cases[] = {
        {"end ellipsis", &sentence, DT_SINGLELINE | DT_END_ELLIPSIS, 110, true},
        {"word ellipsis", &sentence, DT_SINGLELINE | DT_WORD_ELLIPSIS, 110, true},
        {"path ellipsis", &path, DT_SINGLELINE | DT_PATH_ELLIPSIS, 140, true},
        {"no clip: not cut", &sentence, DT_SINGLELINE | DT_NOCLIP, 110, false},
        {"fits: not cut", &sentence, DT_SINGLELINE | DT_END_ELLIPSIS, 400, false},
        {"wraps, last line cut", &sentence, DT_WORDBREAK | DT_END_ELLIPSIS, 110, true},
    };
    for (const Case& k : cases) {
        TextLayoutCache cache;
        cache.Init(0);
        const draw::SizeF box{k.width, 20};
        ASSERT_EQ(cache.Update(k.text->c_str(), -1, 3, k.flags, &box, m, 0), draw::hr::ok) << k.what;
        // Room for eight lines. The call has to succeed before the array is read, and count then
        // tells how many entries are filled.
        draw::LineMetrics lines[8];
        uint32_t count = 0;
        ASSERT_EQ(cache.layout->getLineMetrics(lines, 8, count), draw::hr::ok);
        // One trimmed line is enough: in the wrapping case it is only the last line that is cut.
        bool anyTrimmed = false;
        for (uint32_t i = 0; i < count; ++i)
            anyTrimmed = anyTrimmed || lines[i].isTrimmed;
        EXPECT_EQ(anyTrimmed, k.trimmed) << k.what;
        draw::TextMetrics tm;
        cache.layout->getMetrics(tm);
        if (k.trimmed) {
            // Half a pixel of tolerance for fractional glyph widths.
            EXPECT_LE(tm.width, k.width + 0.5f) << k.what;
        }
    }
    // The path form keeps the file name at the right of the box.
    TextLayoutCache cache;
    cache.Init(0);
    const draw::SizeF box{140, 20};
    cache.Update(path.c_str(), -1, 3, DT_SINGLELINE | DT_PATH_ELLIPSIS, &box, m, 0);
    bool trailing = false, inside = false;
    draw::HitTestMetrics hit;
    // Probes 5 pixels from the right edge of the 140 pixel box. The position reported counts in
    // the full path, where "portrait.jpg" starts at 20, so anything from 20 on means that the file
    // name has survived at the right and the folders were cut.
    cache.layout->hitTestPoint(135, 8, trailing, inside, hit);
    EXPECT_GE(hit.textPosition, path.find(u"portrait.jpg"));
}

TEST(TextLayoutCache, ShadowedTextIsOneDpiUnitRightAndDown) {
    for (uint32_t dpi : {96u, 192u}) {
        const DPI_METRICS* m = GetDpiMetrics(dpi, dpi);
        const int w = 200, h = 60;
        const draw::RectF rect{10, 10, 190, 50};
        // The shadow alone (the main pass in a transparent brush), then the text alone.
        ctrltest::Canvas shadowOnly(w, h), textOnly(w, h);
        // Separate caches, so that the counts checked on `a` belong to the shadowed draw alone.
        TextLayoutCache a, b;
        a.Init(0);
        b.Init(0);
        shadowOnly.dc->beginDraw();
        // The brush has alpha 0, so the main pass leaves no ink and the pixels found are those of
        // the shadow.
        EXPECT_EQ(DrawTextScaled(&a, shadowOnly.dc.get(), u"Shadow", 0, kSingleLine, &rect,
                                 shadowOnly.brush({1, 0, 0, 0}).get(), m, &GetDefaultThemeColors(), 0),
                  draw::hr::ok);
        shadowOnly.dc->endDraw();
        textOnly.dc->beginDraw();
        const draw::ColorF red{1, 0, 0, 1};
        DrawTextLayoutColored(&b, textOnly.dc.get(), u"Shadow", 0, kSingleLine, &rect, &red, m, 0);
        textOnly.dc->endDraw();
        const draw::RectI s = inkBox(shadowOnly, w, h), t = inkBox(textOnly, w, h);
        // The offset is one pixel at 96 DPI and scales with the DPI, giving two at 192.
        const int unit = dpi == 96 ? 1 : 2;
        EXPECT_EQ(s.left - t.left, unit) << dpi;
        EXPECT_EQ(s.top - t.top, unit) << dpi;
        // One miss and no hit: the layout is looked up once and then drawn twice. A second lookup
        // for the main pass would have counted as a hit.
        EXPECT_EQ(a.misses, 1u) << "both passes share one layout";
        EXPECT_EQ(a.hits, 0u);
    }
}

TEST(TextLayoutCache, MeasuringAndFailures) {
    const DPI_METRICS* m = GetDpiMetrics(96, 96);
    TextLayoutCache cache;
    cache.Init(0);
    // Large enough that neither wrapping nor trimming affects the measured size.
    const draw::SizeF unlimited{65535, 65535};
    EXPECT_EQ(cache.Measure(nullptr, 3, kSingleLine, &unlimited, m, 0), (draw::SizeF{0, 0}));
    EXPECT_EQ(cache.Measure(u"", 3, kSingleLine, &unlimited, m, 0), (draw::SizeF{0, 0}));
    const draw::SizeF one = cache.Measure(u"Skin", 3, kSingleLine, &unlimited, m, 0);
    const draw::SizeF two = cache.Measure(u"Skin tone", 3, kSingleLine, &unlimited, m, 0);
    // The lower bounds are loose on purpose of the check: they show a plausible size without tying
    // the test to one font's exact metrics.
    EXPECT_GT(one.width, 10);
    EXPECT_GT(two.width, one.width);
    EXPECT_GT(one.height, 8);
    // Doubling the DPI alone would give about 2 times the width, so a factor above 2.5 shows that
    // the larger font has its effect too.
    const draw::SizeF big = cache.Measure(u"Skin", 0, kSingleLine, &unlimited, GetDpiMetrics(192, 192), 0);
    EXPECT_GT(big.width, 2.5f * one.width) << "font 0 is larger, and twice the DPI";

    // A font index without a text format: no layout, nothing measured or drawn.
    EXPECT_EQ(cache.Update(u"Skin", -1, 9, kSingleLine, &unlimited, m, 0), draw::hr::invalidArg);
    EXPECT_EQ(cache.layout, nullptr);
    EXPECT_EQ(cache.Measure(u"Skin", 9, kSingleLine, &unlimited, m, 0), (draw::SizeF{0, 0}));
    ctrltest::Canvas canvas(40, 20);
    const draw::RectF rect{0, 0, 40, 20};
    canvas.dc->beginDraw();
    // A font without a format is not an error for drawing: the call returns ok and draws nothing.
    // A null target or a null text, in contrast, is reported as invalidArg.
    EXPECT_EQ(DrawTextLayoutInRect(&cache, canvas.dc.get(), u"Skin", 9, kSingleLine, &rect,
                                   canvas.brush({0, 0, 0, 1}).get(), m, 0),
              draw::hr::ok);
    EXPECT_EQ(DrawTextLayoutInRect(&cache, nullptr, u"Skin", 3, kSingleLine, &rect,
                                   canvas.brush({0, 0, 0, 1}).get(), m, 0),
              draw::hr::invalidArg);
    EXPECT_EQ(DrawTextLayoutInRect(&cache, canvas.dc.get(), nullptr, 3, kSingleLine, &rect,
                                   canvas.brush({0, 0, 0, 1}).get(), m, 0),
              draw::hr::invalidArg);
    canvas.dc->endDraw();
    // 0 is the value inkBox starts with, so no pixel passed its threshold.
    EXPECT_EQ(inkBox(canvas, 40, 20).right, 0) << "nothing drawn";
}
