// Text: the UI family's mapping, layouts (alignment, wrapping, each trimming
// mode, underlined ranges) as golden pictures at 96 and 144 DPI, and their
// metrics and hit tests as tables.
#include <gtest/gtest.h>

#include <string>

#include "windowsystem/draw/Text.h"
#include "windowsystem/draw/tests/draw_test_support.h"

using namespace draw;
using drawtest::Canvas;

namespace {

// Checks text layout by comparing drawn pictures with golden images and by querying metrics and
// hit tests. The helpers build a format and then a layout from it; each test sets wrapping,
// alignment and trimming on the format before making the layout, while underlining is set on the
// layout itself. The layout is then drawn by a context or asked for its measures. Most numeric
// checks are bounds or relations, not exact widths, because glyph sizes come from the installed
// font.
Ref<TextFormat> uiFormat(float pt, float dpi, FontWeight weight = FontWeight::normal) {
    Ref<TextFormat> f;
    // The format takes its size in pixels: 9 pt is 9 * 96 / 72 = 12 at 96 DPI and 18 at 144 DPI.
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(TextFormat::create(kUiFontFamily, weight, FontStyle::normal, FontStretch::normal,
                                 pt * dpi / 72.0f, u"", f),
              hr::ok);
    return f;
}

// The box w by h is in the same pixels as the font size, so callers that scale one must scale the
// other.
Ref<TextLayout> layout(std::u16string_view text, const Ref<TextFormat>& f, float w, float h) {
    Ref<TextLayout> l;
    EXPECT_EQ(TextLayout::create(text, f, w, h, l), hr::ok);
    return l;
}

// A delimiter of 0 means that the cut looks for no separator.
struct Trim {
    TrimmingGranularity granularity;
    char32_t delimiter;
};

/// The text cases of the golden pictures, in 96-DPI units, scaled by dpi / 96.
void drawTextScene(Canvas& c, float dpi) {
    // 1 at 96 DPI and 1.5 at 144. The context's transform is not used; every position and box is
    // multiplied by hand, and uiFormat scales the font to match.
    const float s = dpi / 96.0f;
    DeviceContext& dc = *c.dc;
    auto ink = c.brush({0.05f, 0.05f, 0.1f, 1});
    auto frame = c.brush({0.6f, 0.75f, 0.9f, 1});
    dc.beginDraw();
    dc.clear({1, 1, 1, 1});
    dc.setAntialiasMode(AntialiasMode::aliased);
    // The frame lies just outside the box so that it never covers text touching the edge. At 96
    // DPI a box from x = 6 to 96 gets lines centred on 5.5 and 96.5, which fill exactly the pixel
    // columns 5 and 96.
    auto box = [&](float x, float y, float w, float h) {
        dc.drawRectangle({x * s - 0.5f, y * s - 0.5f, (x + w) * s + 0.5f, (y + h) * s + 0.5f}, *frame, 1.0f);
    };
    // Alignment: three horizontal by three vertical in 90 x 36 boxes.
    const TextAlignment ha[3] = {TextAlignment::leading, TextAlignment::center, TextAlignment::trailing};
    const ParagraphAlignment va[3] = {ParagraphAlignment::near, ParagraphAlignment::center,
                                      ParagraphAlignment::far};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Steps of 96 and 42 leave a gap of 6 between the 90 x 36 boxes.
            const float x = 6 + 96.0f * i, y = 6 + 42.0f * j;
            auto f = uiFormat(9, dpi);
            f->setTextAlignment(ha[i]);
            f->setParagraphAlignment(va[j]);
            box(x, y, 90, 36);
            // The layout is a temporary that lives until the draw call returns.
            dc.drawTextLayout({x * s, y * s}, *layout(u"Aligned", f, 90 * s, 36 * s), *ink);
        }
    // Wrapping: wrap, whole words, none, in 90-wide boxes.
    const WordWrapping wraps[3] = {WordWrapping::wrap, WordWrapping::wholeWord, WordWrapping::noWrap};
    for (int i = 0; i < 3; ++i) {
        // The alignment grid ends at y = 6 + 84 + 36 = 126, so this row starts clear of it.
        const float x = 6 + 96.0f * i, y = 134;
        auto f = uiFormat(9, dpi);
        f->setWordWrapping(wraps[i]);
        box(x, y, 90, 60);
        // Without the clip, the unwrapped line and the long unbroken word would run into the
        // neighbouring box.
        dc.drawTextLayout({x * s, y * s},
                          *layout(u"Skin retouching unbreakablewordhere ok", f, 90 * s, 60 * s), *ink,
                          drawTextOptions::clip);
    }
    // Trimming: character, word and path ellipsis on one line; character on the last of two lines.
    const Trim trims[3] = {{TrimmingGranularity::character, 0},
                           {TrimmingGranularity::word, 0},
                           {TrimmingGranularity::character, U'/'}};
    const char16_t* texts[3] = {u"Retouching portraits automatically", u"Retouching portraits automatically",
                                u"/home/user/Pictures/2024/studio/portrait.jpg"};
    for (int i = 0; i < 3; ++i) {
        const float x = 6, y = 200 + 22.0f * i;
        auto f = uiFormat(9, dpi);
        // Wrapping is off so that the text stays on one line that is too wide, which is what
        // brings the trimming into play.
        f->setWordWrapping(WordWrapping::noWrap);
        f->setTrimming({trims[i].granularity, trims[i].delimiter, 1}, TrimmingSign::ellipsis());
        box(x, y, 152, 18);
        dc.drawTextLayout({x * s, y * s}, *layout(texts[i], f, 152 * s, 18 * s), *ink);
    }
    {
        auto f = uiFormat(9, dpi);
        f->setWordWrapping(WordWrapping::wholeWord);
        f->setTrimming({TrimmingGranularity::character, 0, 0}, TrimmingSign::ellipsis());
        // Here the height limits the text: the words wrap at 118, two lines fit into 32, and the
        // sign goes at the end of the second.
        box(166, 200, 118, 32);
        dc.drawTextLayout(
            {166 * s, 200 * s},
            *layout(u"The skin mask follows the face and body of every person found", f, 118 * s, 32 * s),
            *ink);
    }
    // Access key: "&Open" shows Open with the O underlined; bold text.
    {
        auto f = uiFormat(10, dpi, FontWeight::bold);
        auto l = layout(u"Open file", f, 140 * s, 20 * s);
        // The range is start 0 and length 1, the O alone.
        l->setUnderline(true, {0, 1});
        dc.drawTextLayout({166 * s, 246 * s}, *l, *ink);
    }
    // A failed ASSERT leaves only this function; the calling test goes on to the golden
    // comparison.
    ASSERT_EQ(dc.endDraw(), hr::ok);
}

// Returns one character per line, T for a trimmed line and - for an untrimmed one, so "-T" means
// two lines with the second cut. The array has eight entries, so the layout passed in must not
// have more lines than that.
std::u16string shownText(const TextLayout& l) {
    // The shown text, read back through hit tests position by position would be long; the line metrics and
    // the width are what callers see. Here: line count and trimming flags.
    uint32_t n = 0;
    LineMetrics lines[8];
    l.getLineMetrics(lines, 8, n);
    std::u16string flags;
    for (uint32_t i = 0; i < n; ++i)
        flags += lines[i].isTrimmed ? u'T' : u'-';
    return flags;
}

} // namespace

TEST(DrawTextFonts, UiFamilyMapsToTheInstalledFont) {
    // The test needs DejaVu Sans on the machine; the golden pictures and the line counts below
    // rest on the same font.
    EXPECT_EQ(resolvedFontFamily(kUiFontFamily), u"DejaVu Sans");
    const auto families = installedFontFamilies();
    EXPECT_NE(std::find(families.begin(), families.end(), u"DejaVu Sans"), families.end());
}

TEST(DrawTextGolden, LayoutsAt96And144Dpi) {
    for (const float dpi : {96.0f, 144.0f}) {
        const float s = dpi / 96.0f;
        // The scene reaches x = 288 and y = 266 at 96 DPI, so 290 x 272 holds it. At 144 DPI the
        // canvas is 435 x 408.
        Canvas c(static_cast<uint32_t>(290 * s), static_cast<uint32_t>(272 * s));
        drawTextScene(c, dpi);
        EXPECT_TRUE(c.matchesGolden("text_" + std::to_string(static_cast<int>(dpi))));
    }
}

TEST(DrawTextLayout, MetricsFollowAlignmentAndTrailingWhitespace) {
    auto f = uiFormat(10, 96);
    f->setWordWrapping(WordWrapping::noWrap);
    TextMetrics plain, spaced;
    layout(u"Skin", f, 200, 40)->getMetrics(plain);
    layout(u"Skin  ", f, 200, 40)->getMetrics(spaced);
    EXPECT_GT(plain.width, 10);
    // Trailing spaces are left out of width and counted only in widthIncludingTrailingWhitespace.
    EXPECT_FLOAT_EQ(spaced.width, plain.width);
    EXPECT_GT(spaced.widthIncludingTrailingWhitespace, plain.width);
    EXPECT_EQ(plain.lineCount, 1u);
    // A new format aligns to the left and top, so the text starts at the corner of the box.
    EXPECT_FLOAT_EQ(plain.left, 0);
    EXPECT_FLOAT_EQ(plain.top, 0);

    struct Case {
        TextAlignment h;
        ParagraphAlignment v;
        float left, top; // as a share of the free space
    };
    const Case cases[] = {{TextAlignment::center, ParagraphAlignment::center, 0.5f, 0.5f},
                          {TextAlignment::trailing, ParagraphAlignment::far, 1, 1},
                          {TextAlignment::leading, ParagraphAlignment::far, 0, 1}};
    for (const Case& k : cases) {
        auto g = uiFormat(10, 96);
        g->setWordWrapping(WordWrapping::noWrap);
        g->setTextAlignment(k.h);
        g->setParagraphAlignment(k.v);
        TextMetrics m;
        layout(u"Skin", g, 200, 40)->getMetrics(m);
        // Free space is the box minus the text, times the share: a text 30 wide, centred in 200,
        // starts at 85. The tolerance of 0.51 leaves room for a start rounded to a whole pixel.
        EXPECT_NEAR(m.left, (200 - plain.widthIncludingTrailingWhitespace) * k.left, 0.51f);
        EXPECT_NEAR(m.top, (40 - plain.height) * k.top, 0.01f);
    }
}

TEST(DrawTextLayout, WrappingModes) {
    auto f = uiFormat(10, 96);
    struct Case {
        WordWrapping wrap;
        const char16_t* text;
        // 1 means exactly one line; a larger number is only a lower bound, as the exact count
        // depends on glyph widths.
        uint32_t lines;
        bool overflows; // a line wider than the box
    };
    // The long word tells the modes apart: wholeWord leaves it on one line that overflows, wrap
    // breaks inside it. A newline starts a new line even with noWrap.
    const Case cases[] = {
        {WordWrapping::noWrap, u"one two three four five six", 1, true},
        {WordWrapping::wholeWord, u"one two three four five six", 3, false},
        {WordWrapping::wrap, u"one two three four five six", 3, false},
        {WordWrapping::wholeWord, u"Unbreakablewordthatislong", 1, true},
        {WordWrapping::wrap, u"Unbreakablewordthatislong", 3, false},
        {WordWrapping::noWrap, u"first\nsecond", 2, false},
    };
    for (const Case& k : cases) {
        auto g = uiFormat(10, 96);
        g->setWordWrapping(k.wrap);
        TextMetrics m;
        // A height of 200 is ample, so the width of 80 alone shapes the lines.
        layout(k.text, g, 80, 200)->getMetrics(m);
        EXPECT_EQ(m.lineCount >= k.lines, true) << static_cast<int>(k.wrap);
        if (k.lines == 1) {
            EXPECT_EQ(m.lineCount, 1u);
        }
        // Half a pixel of slack keeps a line that just fills the box from counting as overflow.
        EXPECT_EQ(m.width > 80.5f, k.overflows) << static_cast<int>(k.wrap) << " width " << m.width;
    }
}

TEST(DrawTextLayout, TrimmingCutsToTheBoxWithTheSign) {
    struct Case {
        const char16_t* text;
        TrimmingGranularity granularity;
        char32_t delimiter;
        bool sign;
        float box;
        const char16_t* lineFlags;
    };
    // The flag is expected only where a sign is shown for the cut: the row without a sign, the
    // text that fits and the row with granularity none all give "-".
    const Case cases[] = {
        {u"Portrait of a person in the studio", TrimmingGranularity::character, 0, true, 120, u"T"},
        {u"Portrait of a person in the studio", TrimmingGranularity::word, 0, true, 120, u"T"},
        {u"Portrait of a person in the studio", TrimmingGranularity::character, 0, false, 120, u"-"},
        {u"/home/user/Pictures/portrait.jpg", TrimmingGranularity::character, U'/', true, 150, u"T"},
        {u"Short", TrimmingGranularity::character, 0, true, 120, u"-"},
        {u"Portrait of a person in the studio", TrimmingGranularity::none, 0, true, 120, u"-"},
    };
    for (const Case& k : cases) {
        auto f = uiFormat(10, 96);
        f->setWordWrapping(WordWrapping::noWrap);
        f->setTrimming({k.granularity, k.delimiter, 1}, k.sign ? TrimmingSign::ellipsis() : nullptr);
        auto l = layout(k.text, f, k.box, 20);
        TextMetrics m;
        l->getMetrics(m);
        EXPECT_EQ(shownText(*l), k.lineFlags) << std::string(k.text, k.text + 10);
        // With granularity none nothing is cut, so the width may pass the box and is not checked.
        if (k.granularity != TrimmingGranularity::none) {
            EXPECT_LE(m.width, k.box + 0.5f);
        }
    }
    // The path form keeps the file name.
    auto f = uiFormat(10, 96);
    f->setWordWrapping(WordWrapping::noWrap);
    f->setTrimming({TrimmingGranularity::character, U'/', 1}, TrimmingSign::ellipsis());
    const std::u16string path = u"/home/user/Pictures/portrait.jpg";
    auto l = layout(path, f, 150, 20);
    float x = 0, y = 0;
    HitTestMetrics hm;
    // The position just past the last character gives the right end of the shown text, which must
    // lie near the box edge at 150.
    l->hitTestTextPosition(static_cast<uint32_t>(path.size()), false, x, y, hm);
    EXPECT_NEAR(x, 150, 25) << "the name ends at the right of the box";
    bool trailing = false, inside = false;
    l->hitTestPoint(145, 8, trailing, inside, hm);
    // Hit tests answer in positions of the full text, not of the shortened line. The name starts
    // at index 20, so a point near the right edge must give 20 or more.
    EXPECT_GE(hm.textPosition, path.find(u"portrait.jpg"));
    // Vertical overflow: the last line that fits ends with the sign.
    auto g = uiFormat(10, 96);
    g->setWordWrapping(WordWrapping::wholeWord);
    g->setTrimming({TrimmingGranularity::word, 0, 0}, TrimmingSign::ellipsis());
    // Two lines fit into 36. The first is whole and the second carries the sign, hence "-T".
    auto two = layout(u"The skin mask follows the face and body of every person found", g, 120, 36);
    EXPECT_EQ(shownText(*two), u"-T");
}

TEST(DrawTextLayout, HitTestsRoundTrip) {
    auto f = uiFormat(10, 96);
    f->setWordWrapping(WordWrapping::noWrap);
    const std::u16string text = u"Before and after";
    auto l = layout(text, f, 300, 30);
    // Starts below zero so that the first position, at x = 0, passes the strict comparison.
    float prev = -1;
    // Runs one past the last character, since the end of the text is a valid caret position too.
    // There is no character to hit there, so the reverse test is skipped for it.
    for (uint32_t i = 0; i <= text.size(); ++i) {
        float x = 0, y = 0;
        HitTestMetrics m;
        ASSERT_EQ(l->hitTestTextPosition(i, false, x, y, m), hr::ok);
        EXPECT_GT(x, prev) << i;
        prev = x;
        if (i < text.size()) {
            // Both flags start as the opposite of what is expected, so the call has to write them.
            bool trailing = true, inside = false;
            HitTestMetrics h;
            // One pixel right of the leading edge is still in the first half of the character, so
            // the hit must give position i and not its trailing side.
            l->hitTestPoint(x + 1.0f, y + 5, trailing, inside, h);
            EXPECT_EQ(h.textPosition, i);
            EXPECT_FALSE(trailing);
            EXPECT_TRUE(inside);
        }
    }
    std::vector<HitTestMetrics> rects;
    // Position 7 with length 3 is the word "and". The origin (10, 20) is added to the result, so
    // left lies beyond 10 and top is exactly 20; one line gives one rectangle.
    l->hitTestTextRange(7, 3, 10, 20, rects);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_GT(rects[0].left, 10);
    EXPECT_GT(rects[0].width, 5);
    EXPECT_FLOAT_EQ(rects[0].top, 20);
}

TEST(DrawTextLayout, BadArgumentsAreRefused) {
    Ref<TextFormat> f;
    EXPECT_EQ(TextFormat::create(u"", FontWeight::normal, FontStyle::normal, FontStretch::normal, 12, u"", f),
              hr::invalidArg);
    // A font size of 0 is refused just like the empty family name above.
    EXPECT_EQ(TextFormat::create(kUiFontFamily, FontWeight::normal, FontStyle::normal, FontStretch::normal, 0,
                                 u"", f),
              hr::invalidArg);
    Ref<TextLayout> l;
    EXPECT_EQ(TextLayout::create(u"x", nullptr, 10, 10, l), hr::invalidArg);
    EXPECT_EQ(TextLayout::create(u"x", uiFormat(10, 96), -1, 10, l), hr::invalidArg);
    // Lone surrogates and an empty text lay out.
    EXPECT_EQ(TextLayout::create(std::u16string(1, char16_t(0xD800)) + u"a", uiFormat(10, 96), 50, 20, l),
              hr::ok);
    TextMetrics m;
    EXPECT_EQ(l->getMetrics(m), hr::ok);
    // An empty text is a valid layout: its metrics can be read and its width is 0.
    EXPECT_EQ(TextLayout::create(u"", uiFormat(10, 96), 50, 20, l), hr::ok);
    EXPECT_EQ(l->getMetrics(m), hr::ok);
    EXPECT_FLOAT_EQ(m.width, 0);
}
