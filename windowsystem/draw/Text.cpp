/*
 * Lays out, measures, hit-tests and draws UTF-16 text with Pango, Fontconfig and Cairo, and looks
 * up font families. A TextFormat supplies the font and the initial settings; a TextLayout copies
 * those settings, builds its Pango layout when a query or a render first needs it, and keeps the
 * result in State until a setter drops it. Positions pass through three forms: the original UTF-16
 * text, the shown text after trimming, and UTF-8 byte offsets for Pango. The Piece list and
 * Utf8Text translate between them. Layouts share one TextEngine, whose lock must be held around
 * their Pango work.
 */
#include "windowsystem/draw/Text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "foundation/log/XLog.h"
#include "windowsystem/draw/FontConfigText.h"

namespace draw {

namespace {

// ---- UTF-16 and UTF-8 with index maps ----

/// UTF-8 of a UTF-16 text and, for every UTF-16 position (and the end), its byte offset.
struct Utf8Text {
    std::string bytes;
    // Has one entry more than the text has units and never decreases, which is what lets
    // position16 search it by bisection. For the text a, é, b it holds 0, 1, 3, 4.
    std::vector<uint32_t> offsetOf16;
};

// Each unit's offset is noted before its bytes are written, so entry i is where unit i starts. The
// output is well-formed UTF-8 even for broken input, and an empty text still gets its one end
// entry of 0.
Utf8Text toUtf8(std::u16string_view s) {
    Utf8Text out;
    out.offsetOf16.resize(s.size() + 1);
    for (size_t i = 0; i < s.size(); ++i) {
        out.offsetOf16[i] = static_cast<uint32_t>(out.bytes.size());
        char32_t c = s[i];
        // The bound on i + 1 is tested before the next unit is read, so a high surrogate at the
        // very end of the text falls through to the lone surrogate case.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            // Both halves get the offset of the whole character, as there is no byte boundary
            // between them. The text a, U+1F600, b gives 0, 1, 1, 5, 6.
            out.offsetOf16[i + 1] = static_cast<uint32_t>(out.bytes.size());
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // Pango expects valid UTF-8, and an encoded surrogate would not be. The replacement
            // takes three bytes, and the offsets account for that.
            c = 0xFFFD; // a lone surrogate
        }
        if (c < 0x80) {
            out.bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            // The lead byte holds the top bits and each following byte six more. U+00E9 becomes C3
            // A9.
            out.bytes += static_cast<char>(0xC0 | (c >> 6));
            out.bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out.bytes += static_cast<char>(0xE0 | (c >> 12));
            out.bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out.bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out.bytes += static_cast<char>(0xF0 | (c >> 18));
            out.bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out.bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out.bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // The end entry lets callers convert an exclusive end position without a special case.
    out.offsetOf16[s.size()] = static_cast<uint32_t>(out.bytes.size());
    return out;
}

/// The UTF-16 position of a byte offset (the position whose offset is the largest not above it).
uint32_t position16(const Utf8Text& t, int byteOffset) {
    // A byte inside a character goes back to that character. With offsets 0, 1, 3, 4, byte 2 finds
    // entry 2 (value 3) as the first one above it, and one less gives position 1. Negative offsets
    // count as 0.
    const auto it = std::upper_bound(t.offsetOf16.begin(), t.offsetOf16.end(),
                                     static_cast<uint32_t>(std::max(0, byteOffset)));
    return static_cast<uint32_t>(std::max<ptrdiff_t>(0, (it - t.offsetOf16.begin()) - 1));
}

std::string utf8Of(std::u16string_view s) {
    return toUtf8(s).bytes;
}

// Reads a zero-terminated UTF-8 string, as Pango returns for family names. Null gives an empty
// string, so callers can pass on a missing name unchecked.
std::u16string utf16Of(const char* s) {
    std::u16string out;
    if (!s)
        return out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        char32_t c = *p;
        int extra = 0;
        if (c >= 0xF0) {
            // The masks strip the length marker from the lead byte and leave its payload bits;
            // extra is the number of continuation bytes that should follow.
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            extra = 1;
        }
        ++p;
        // Stops early at a byte that is not a continuation byte. The terminating zero is one of
        // those, so a sequence cut short at the end does not carry the pointer past the
        // terminator.
        for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p)
            c = (c << 6) | (*p & 0x3F);
        // Characters above U+FFFF need two units. U+1F600 less 0x10000 is 0xF600, which splits
        // into 0x3D and 0x200 and gives D83D DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// ---- Pango set-up ----

/// Pango is not thread-safe: one lock guards every call into it, and the font map and contexts live here.
struct TextEngine {
    std::recursive_mutex lock;
    PangoFontMap* fontMap = nullptr;
    // Used for measuring, line breaking, trimming and normal drawing.
    PangoContext* grey = nullptr;
    // Used only by render, to redraw an already computed layout without antialiasing.
    PangoContext* aliased = nullptr;

    TextEngine() {
        // The FreeType font type is asked for explicitly because the private Fontconfig setup
        // below can only be attached to a Fontconfig-based map.
        fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        FcConfig* config = FcConfigCreate();
        // The conditions run in order and stop at the first failure: the fonts can be scanned only
        // after the configuration text has been parsed into the config.
        const bool loaded = config &&
                            FcConfigParseAndLoadFromMemory(
                                config, reinterpret_cast<const FcChar8*>(detail::kFontConfigText), FcTrue) &&
                            FcConfigBuildFonts(config);
        // If any step failed, the map keeps its default configuration, and only a missing map is
        // replaced by Pango's default one. Text can still be laid out, though perhaps with other
        // fonts.
        if (loaded && fontMap && PANGO_IS_FC_FONT_MAP(fontMap)) {
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
        } else {
            logMessage(XLogLevel::warning, "draw",
                       "the program's font configuration could not be loaded; using the system's");
            if (!fontMap)
                fontMap = pango_cairo_font_map_get_default();
        }
        // Drops only the reference taken at creation. When the config was attached, the font map
        // holds its own.
        if (config)
            FcConfigDestroy(config);
        // Both contexts come from the same font map, so they choose from the same fonts. They must
        // be made after the configuration is attached.
        grey = makeContext(CAIRO_ANTIALIAS_GRAY);
        aliased = makeContext(CAIRO_ANTIALIAS_NONE);
    }

    // The two contexts differ only in the antialias setting. Hinting is the same in both, which
    // render relies on when it moves a finished layout from one to the other.
    PangoContext* makeContext(cairo_antialias_t antialias) {
        PangoContext* c = pango_font_map_create_context(fontMap);
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, antialias);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
        cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
        pango_cairo_context_set_font_options(c, o);
        cairo_font_options_destroy(o);
        // Resolution matters only to sizes given in points. The descriptions made here use
        // absolute sizes, which are already in device units.
        pango_cairo_context_set_resolution(c, 96);
        return c;
    }
};

// The first call builds the engine. Initialisation of a function's static runs once, with other
// threads waiting for it, so the constructor does its Pango work without taking the lock.
TextEngine& engine() {
    // Lives for the process: layouts may be released from static destructors.
    static auto* e = new TextEngine();
    return *e;
}

// The caller owns the returned description and must free it.
PangoFontDescription* describe(const TextFormat& f, FontWeight weight) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, utf8Of(f.family()).c_str());
    // The weight's number is passed straight on, so FontWeight values must use Pango's numeric
    // weight scale.
    pango_font_description_set_weight(d, static_cast<PangoWeight>(static_cast<int>(weight)));
    pango_font_description_set_style(d, f.style() == FontStyle::italic    ? PANGO_STYLE_ITALIC
                                        : f.style() == FontStyle::oblique ? PANGO_STYLE_OBLIQUE
                                                                          : PANGO_STYLE_NORMAL);
    // Pango takes sizes in units of 1/1024 of a device unit, so a size of 12 becomes 12288.
    pango_font_description_set_absolute_size(d, f.size() * PANGO_SCALE);
    return d;
}

// Turns Pango's integer units into pixels: 20480 becomes 20.
constexpr float kFromPango = 1.0f / PANGO_SCALE;

} // namespace

// ---- trimming sign and format ----

Ref<TrimmingSign> TrimmingSign::ellipsis() {
    return Ref<TrimmingSign>(new TrimmingSign(u"\u2026"));
}

HResult TextFormat::create(std::u16string_view family, FontWeight weight, FontStyle style, FontStretch,
                           float size, std::u16string_view locale, Ref<TextFormat>& out) {
    // Cleared first, so a failed call leaves the caller with no format instead of an old one.
    out.reset();
    // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
    // Infinity needs the separate test.
    if (family.empty() || !(size > 0) || !std::isfinite(size))
        return hr::invalidArg;
    Ref<TextFormat> f(new TextFormat());
    f->_family = family;
    f->_weight = weight;
    f->_style = style;
    f->_size = size;
    f->_locale = locale;
    out = std::move(f);
    return hr::ok;
}

// Alignment, wrapping and trimming are copied by TextLayout::create, so a change made through
// these setters reaches only layouts created later.
HResult TextFormat::setTextAlignment(TextAlignment a) {
    _textAlignment = a;
    return hr::ok;
}
HResult TextFormat::setParagraphAlignment(ParagraphAlignment a) {
    _paragraphAlignment = a;
    return hr::ok;
}
HResult TextFormat::setWordWrapping(WordWrapping w) {
    _wordWrapping = w;
    return hr::ok;
}
HResult TextFormat::setTrimming(const Trimming& trimming, Ref<TrimmingSign> sign) {
    _trimming = trimming;
    _trimmingSign = std::move(sign);
    return hr::ok;
}

// ---- layout ----

/// A piece of the shown text: a run of the original text, or the trimming sign.
struct Piece {
    // Pieces are stored in shown order without gaps, since each one starts at the length the shown
    // text had when it was added.
    uint32_t shownStart;    ///< in the shown text
    uint32_t originalStart; ///< in the original text (for the sign: where the cut is)
    uint32_t length;        ///< in the shown text
    bool sign;
};

// The outcome of one layout pass. Its parts belong together: the pieces, the shown text and its
// byte offsets all describe the text held by the Pango layout, so they are replaced as a whole and
// not edited.
struct TextLayout::State {
    PangoLayout* layout = nullptr;
    std::u16string shown;
    Utf8Text shown8;
    std::vector<Piece> pieces;
    // Shift of the Pango layout inside the box, in pixels. Drawing and rectangles add it, and
    // incoming points have it subtracted.
    float offsetX = 0, offsetY = 0;
    TextMetrics metrics;
    // Releases a Pango object, so whoever destroys the state must hold the engine's lock. The
    // destructor of TextLayout and invalidate both do.
    ~State() {
        if (layout)
            g_object_unref(layout);
    }

    uint32_t toShown(uint32_t original) const {
        for (const Piece& p : pieces) {
            if (p.sign)
                continue;
            // The end is included so that the position just after a piece still has a place. If
            // Hello is kept from Hello world, position 5 maps to shown 5, right behind the o.
            if (original >= p.originalStart && original <= p.originalStart + p.length)
                return p.shownStart + (original - p.originalStart);
        }
        for (const Piece& p : pieces)
            if (p.sign && original >= p.originalStart)
                return p.shownStart;
        // Reached when the position was cut away and no sign stands for it, for instance when
        // trimming has no sign.
        return static_cast<uint32_t>(shown.size());
    }
    uint32_t toOriginal(uint32_t shownPos, bool& trimmed) const {
        trimmed = false;
        for (const Piece& p : pieces) {
            if (shownPos >= p.shownStart && shownPos < p.shownStart + p.length) {
                // A sign has no text of its own, so each position within it maps to the place of
                // the cut, and the flag tells the caller that a sign was hit.
                trimmed = p.sign;
                return p.sign ? p.originalStart : p.originalStart + (shownPos - p.shownStart);
            }
        }
        if (pieces.empty())
            return shownPos;
        // The position is at or past the end of the shown text. After a closing sign that is the
        // place of the cut, otherwise the end of the last run.
        const Piece& last = pieces.back();
        return last.sign ? last.originalStart : last.originalStart + last.length;
    }
};

TextLayout::TextLayout() = default;

TextLayout::~TextLayout() {
    // The state is released here in the body, while the lock is held. Left to member destruction,
    // it would go after the guard had already been released.
    std::lock_guard<std::recursive_mutex> guard(engine().lock);
    _state.reset();
}

HResult TextLayout::create(std::u16string_view text, const Ref<TextFormat>& format, float maxWidth,
                           float maxHeight, Ref<TextLayout>& out) {
    out.reset();
    // Zero is a valid size for either side of the box. NaN needs its own test because it passes
    // both comparisons.
    if (!format || maxWidth < 0 || maxHeight < 0 || std::isnan(maxWidth) || std::isnan(maxHeight))
        return hr::invalidArg;
    Ref<TextLayout> l(new TextLayout());
    l->_text = text;
    l->_format = format;
    l->_maxWidth = maxWidth;
    l->_maxHeight = maxHeight;
    // From here on the layout has its own copies, which its setters change without touching the
    // format. Font family, size, style and weight are still read through the format.
    l->_textAlignment = format->textAlignment();
    l->_paragraphAlignment = format->paragraphAlignment();
    l->_wordWrapping = format->wordWrapping();
    l->_trimming = format->trimming();
    l->_trimmingSign = format->trimmingSign();
    // No Pango work is done yet. The first query or render triggers it through ensureLaidOut.
    out = std::move(l);
    return hr::ok;
}

// Must follow every change to an input of the layout, otherwise queries keep answering from the
// old state. Several setters in a row cost only one new layout, since nothing is rebuilt until the
// next use.
void TextLayout::invalidate() {
    std::lock_guard<std::recursive_mutex> guard(engine().lock);
    _state.reset();
}

HResult TextLayout::setMaxWidth(float w) {
    // NaN fails this comparison too and is rejected, with the old width and the cached layout
    // kept.
    if (!(w >= 0))
        return hr::invalidArg;
    _maxWidth = w;
    invalidate();
    return hr::ok;
}
HResult TextLayout::setMaxHeight(float h) {
    if (!(h >= 0))
        return hr::invalidArg;
    _maxHeight = h;
    invalidate();
    return hr::ok;
}
HResult TextLayout::setTextAlignment(TextAlignment a) {
    _textAlignment = a;
    invalidate();
    return hr::ok;
}
HResult TextLayout::setParagraphAlignment(ParagraphAlignment a) {
    _paragraphAlignment = a;
    invalidate();
    return hr::ok;
}
HResult TextLayout::setWordWrapping(WordWrapping w) {
    _wordWrapping = w;
    invalidate();
    return hr::ok;
}
HResult TextLayout::setTrimming(const Trimming& trimming, Ref<TrimmingSign> sign) {
    _trimming = trimming;
    _trimmingSign = std::move(sign);
    invalidate();
    return hr::ok;
}

namespace {
TextRange clampRange(TextRange r, size_t length) {
    const uint32_t start = std::min<uint32_t>(r.start, static_cast<uint32_t>(length));
    // The sum is taken in 64 bits, so a huge length meaning "to the end" cannot wrap. On a text of
    // 10 units, start 5 with length 0xFFFFFFFF gives {5, 5}, and start 20 with length 3 gives {10,
    // 0}.
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{r.start} + r.length, length));
    return {start, end > start ? end - start : 0};
}
} // namespace

HResult TextLayout::setUnderline(bool underline, TextRange range) {
    // Requests are appended in call order, switching off included, and replayed on each layout
    // pass. The range is clamped against the original text, so trimming does not alter what is
    // stored.
    _ranges.push_back({RangeAttribute::Kind::underline, underline, 0, clampRange(range, _text.size())});
    invalidate();
    return hr::ok;
}
HResult TextLayout::setStrikethrough(bool strikethrough, TextRange range) {
    _ranges.push_back(
        {RangeAttribute::Kind::strikethrough, strikethrough, 0, clampRange(range, _text.size())});
    invalidate();
    return hr::ok;
}
HResult TextLayout::setFontWeight(FontWeight weight, TextRange range) {
    _ranges.push_back(
        {RangeAttribute::Kind::weight, true, static_cast<int32_t>(weight), clampRange(range, _text.size())});
    invalidate();
    return hr::ok;
}

namespace {

/// Everything a Pango layout of a shown text is made from.
struct LayoutSpec {
    // Not owned. It points into the layout's format reference, so a spec must not outlive the call
    // that made it.
    const TextFormat* format;
    float maxWidth;
    TextAlignment alignment;
    WordWrapping wrapping;
};

// Returns a new layout that the caller must unref. The attribute list stays the caller's and is
// not modified.
PangoLayout* makePangoLayout(PangoContext* context, const LayoutSpec& spec, const std::string& text,
                             PangoAttrList* attrs) {
    PangoLayout* l = pango_layout_new(context);
    PangoFontDescription* d = describe(*spec.format, spec.format->weight());
    pango_layout_set_font_description(l, d);
    pango_font_description_free(d);
    pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
    // Words broken across lines get no hyphen.
    PangoAttrList* list = attrs ? pango_attr_list_copy(attrs) : pango_attr_list_new();
    pango_attr_list_insert_before(list, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(l, list);
    pango_attr_list_unref(list);
    if (spec.wrapping == WordWrapping::noWrap) {
        // Without a width Pango aligns lines only against the widest one. ensureLaidOut places the
        // block in the box through offsetX.
        pango_layout_set_width(l, -1);
    } else {
        // The cap keeps the conversion within an int: 1e6 times 1024 is about 1.02e9, below the
        // limit of about 2.15e9. An infinite width is capped as well.
        pango_layout_set_width(l, static_cast<int>(std::min(spec.maxWidth, 1e6f) * PANGO_SCALE));
        // Whole-word wrapping lets a long word stick out of the box; the other modes may break
        // inside a word that does not fit on a line.
        pango_layout_set_wrap(l, spec.wrapping == WordWrapping::wholeWord ? PANGO_WRAP_WORD
                                                                          : PANGO_WRAP_WORD_CHAR);
    }
    switch (spec.alignment) {
    case TextAlignment::trailing:
        pango_layout_set_alignment(l, PANGO_ALIGN_RIGHT);
        break;
    case TextAlignment::center:
        pango_layout_set_alignment(l, PANGO_ALIGN_CENTER);
        break;
    case TextAlignment::justified:
        pango_layout_set_justify(l, TRUE);
        pango_layout_set_alignment(l, PANGO_ALIGN_LEFT);
        break;
    default:
        pango_layout_set_alignment(l, PANGO_ALIGN_LEFT);
        break;
    }
    return l;
}

// Includes the no-break and the ideographic space, so both count as trailing whitespace in the
// metrics and are dropped before a trimming sign.
bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\u3000';
}

bool isBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029';
}

/// x of every UTF-16 position of a one-line text (in pixels), from a no-wrap layout of it.
std::vector<float> caretPositions(PangoContext* context, const LayoutSpec& spec, std::u16string_view line,
                                  std::vector<bool>* cutAllowed, bool words) {
    const Utf8Text t = toUtf8(line);
    LayoutSpec one = spec;
    // Wrapping and alignment are overridden so that the text stays on one line and x is measured
    // from its own left edge, not from a place in the box.
    one.wrapping = WordWrapping::noWrap;
    one.alignment = TextAlignment::leading;
    PangoLayout* l = makePangoLayout(context, one, t.bytes, nullptr);
    std::vector<float> x(line.size() + 1);
    PangoLayoutLine* pl = pango_layout_get_line_readonly(l, 0);
    for (size_t i = 0; i <= line.size(); ++i) {
        int px = 0;
        if (pl)
            pango_layout_line_index_to_x(pl, static_cast<int>(t.offsetOf16[i]), 0, &px);
        x[i] = px * kFromPango;
    }
    if (cutAllowed) {
        int n = 0;
        const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(l, &n);
        // Starts out all false, so positions that get no log attribute, such as the middle of a
        // surrogate pair, never become cuts.
        cutAllowed->assign(line.size() + 1, false);
        // Log attributes are per character; map them to UTF-16 positions.
        size_t ch = 0;
        // i counts units and ch counts characters. For a, U+1F600, b the attributes 0, 1, 2, 3 go
        // to positions 0, 1, 3, 4, and position 2 is skipped.
        for (size_t i = 0; i <= line.size() && ch < static_cast<size_t>(n); ++i) {
            if (i > 0 && i < line.size() && line[i] >= 0xDC00 && line[i] < 0xE000)
                continue; // inside a surrogate pair
            const PangoLogAttr& a = attrs[ch++];
            (*cutAllowed)[i] = words ? (a.is_word_end || a.is_white || i == 0) : a.is_cursor_position;
        }
    }
    g_object_unref(l);
    return x;
}

/// Cuts one line so that it and the sign fit `maxWidth`. Returns the pieces of the line (original positions
/// from `start`) and the sign.
void trimLine(PangoContext* context, const LayoutSpec& spec, std::u16string_view text, uint32_t start,
              uint32_t end, const Trimming& trimming, const std::u16string& sign, float signWidth,
              float maxWidth, bool forced, std::vector<Piece>& out, std::u16string& shown) {
    // The text passed in is the untrimmed one, so an index into this line plus start is an
    // original position.
    const std::u16string_view line = text.substr(start, end - start);
    std::vector<bool> allowed;
    const std::vector<float> x =
        caretPositions(context, spec, line, &allowed, trimming.granularity == TrimmingGranularity::word);
    const float width = x.back();
    // Piece and text are always added together, and the piece first, because its shownStart is the
    // length of the shown text before the append.
    auto emit = [&](uint32_t from, uint32_t length) {
        if (length == 0)
            return;
        out.push_back({static_cast<uint32_t>(shown.size()), from, length, false});
        shown.append(text.substr(from, length));
    };
    auto emitSign = [&](uint32_t at) {
        // With an empty sign the text is simply cut, and no piece marks the place.
        if (sign.empty())
            return;
        out.push_back({static_cast<uint32_t>(shown.size()), at, static_cast<uint32_t>(sign.size()), true});
        shown += sign;
    };
    // A forced line gets its sign even if it fits, since it stands for the lines dropped below it.
    // The small tolerance absorbs rounding in the float widths.
    if (!forced && width <= maxWidth + 0.01f) {
        emit(start, end - start);
        return;
    }
    /// The longest allowed cut at or before `limit` whose head, without trailing spaces, fits `room`.
    auto bestCut = [&](uint32_t limit, float room) -> int64_t {
        // Goes down from the limit, so the first match is the longest head. A negative room
        // rejects even position 0, which gives -1.
        for (int64_t c = limit; c >= 0; --c) {
            if (!allowed[static_cast<size_t>(c)])
                continue;
            if (x[static_cast<size_t>(c)] <= room + 0.01f)
                return c;
        }
        return -1;
    };
    auto withoutTrailingSpaces = [&](uint32_t c) {
        while (c > 0 && isSpace(line[c - 1]))
            --c;
        return c;
    };
    if (trimming.delimiter != 0) {
        // Keep the text from the chosen delimiter on, cut before it.
        std::vector<uint32_t> delimiters;
        for (uint32_t i = 0; i < line.size(); ++i)
            if (line[i] == trimming.delimiter)
                delimiters.push_back(i);
        if (!delimiters.empty()) {
            // A count of 0 acts as 1, and a count above the number found takes them all. In
            // /usr/share/doc.txt the delimiters are at 0, 4 and 10, so count 1 keeps /doc.txt and
            // count 2 keeps /share/doc.txt.
            const uint32_t count =
                std::clamp<uint32_t>(trimming.delimiterCount, 1, static_cast<uint32_t>(delimiters.size()));
            const uint32_t tail = delimiters[delimiters.size() - count];
            const float tailWidth = width - x[tail];
            // The head gets what the sign and the tail leave over. At 10 pixels a unit, with
            // /doc.txt kept, a 10 pixel sign and a width of 130, the room is 130 - 10 - 80 = 40,
            // so /usr stays.
            const int64_t cut = tail > 0 ? bestCut(tail, maxWidth - signWidth - tailWidth) : -1;
            // At least one unit of the head must remain. Otherwise the delimiter is ignored and
            // the line is cut at its end like any other.
            if (cut > 0) {
                emit(start, withoutTrailingSpaces(static_cast<uint32_t>(cut)));
                emitSign(start + static_cast<uint32_t>(cut));
                emit(start + tail, static_cast<uint32_t>(line.size()) - tail);
                return;
            }
        }
    }
    int64_t cut = bestCut(static_cast<uint32_t>(line.size()), maxWidth - signWidth);
    // Not even an empty head leaves room for the sign. The sign is shown alone, even if it is
    // wider than the box.
    if (cut < 0)
        cut = 0;
    emit(start, withoutTrailingSpaces(static_cast<uint32_t>(cut)));
    // The sign is tied to the cut itself, not to the end of the head once its spaces are dropped.
    // With a cut at 9 behind a space, the head has 8 units and the sign still refers to 9.
    emitSign(start + static_cast<uint32_t>(cut));
}

// Carries ranges on the original text over to the shown text. The caller owns the returned list.
PangoAttrList* attributesFor(const std::vector<Piece>& pieces, const Utf8Text& shown8,
                             const std::vector<std::tuple<int, bool, int32_t, TextRange>>& ranges) {
    PangoAttrList* list = pango_attr_list_new();
    for (const auto& [kind, on, value, range] : ranges) {
        for (const Piece& p : pieces) {
            if (p.sign)
                continue;
            // Intersects range and piece in original positions. A range from 3 to 9 over a head of
            // 0 to 5 and a tail of 8 to 12 yields 3 to 5 and 8 to 9, as two attributes, and the
            // sign between them stays plain.
            const uint32_t a = std::max(range.start, p.originalStart);
            const uint32_t b = std::min(range.start + range.length, p.originalStart + p.length);
            if (a >= b)
                continue;
            PangoAttribute* attr = nullptr;
            // The numbers are RangeAttribute::Kind cast to int in ensureLaidOut. These branches
            // rely on underline being 0 and strikethrough being 1, with weight taking the rest.
            if (kind == 0)
                attr = pango_attr_underline_new(on ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE);
            else if (kind == 1)
                attr = pango_attr_strikethrough_new(on);
            else
                attr = pango_attr_weight_new(static_cast<PangoWeight>(value));
            // Two steps: from the original to the shown position within the piece, then to a byte
            // offset, which is what Pango indexes by.
            attr->start_index = shown8.offsetOf16[p.shownStart + (a - p.originalStart)];
            attr->end_index = shown8.offsetOf16[p.shownStart + (b - p.originalStart)];
            // The list takes over the attribute, so it is not freed here.
            pango_attr_list_insert(list, attr);
        }
    }
    return list;
}

} // namespace

// The caller must hold the engine's lock, which is not taken here. The whole text is laid out
// first; if trimming removes something, the shorter text is laid out again and replaces it. The
// state is stored last, once it is complete.
void TextLayout::ensureLaidOut() const {
    if (_state)
        return;
    TextEngine& e = engine();
    // Laying out is caching and does not change what the layout stands for, so const queries may
    // fill in _state.
    auto* self = const_cast<TextLayout*>(this);
    auto st = std::make_unique<State>();
    const LayoutSpec spec{_format.get(), _maxWidth, _textAlignment, _wordWrapping};
    std::vector<std::tuple<int, bool, int32_t, TextRange>> ranges;
    for (const RangeAttribute& r : _ranges)
        ranges.emplace_back(static_cast<int>(r.kind), r.on, r.value, r.range);

    // First the whole text as it is.
    std::vector<Piece> pieces{{0, 0, static_cast<uint32_t>(_text.size()), false}};
    std::u16string shown = _text;
    Utf8Text shown8 = toUtf8(shown);
    PangoAttrList* attrs = attributesFor(pieces, shown8, ranges);
    PangoLayout* l = makePangoLayout(e.grey, spec, shown8.bytes, attrs);
    pango_attr_list_unref(attrs);

    const bool canTrim = _trimming.granularity != TrimmingGranularity::none && !_text.empty();
    if (canTrim) {
        const std::u16string sign = _trimmingSign ? _trimmingSign->text() : std::u16string();
        float signWidth = 0;
        // The last caret position of the sign is its width. It is measured with the layout's font,
        // and no cut positions are asked for.
        if (!sign.empty())
            signWidth = caretPositions(e.grey, spec, sign, nullptr, false).back();
        const int lineCount = pango_layout_get_line_count(l);
        // Lines that fit the box's height; at least one stays.
        int keep = lineCount;
        if (_maxHeight > 0) {
            PangoLayoutIter* it = pango_layout_get_iter(l);
            int index = 0;
            do {
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(it, nullptr, &logical);
                if ((logical.y + logical.height) * kFromPango > _maxHeight + 0.5f && index > 0) {
                    keep = index;
                    break;
                }
                ++index;
            } while (pango_layout_iter_next_line(it));
            pango_layout_iter_free(it);
        }
        std::vector<Piece> next;
        std::u16string nextShown;
        bool changed = false;
        for (int i = 0; i < keep; ++i) {
            PangoLayoutLine* line = pango_layout_get_line_readonly(l, i);
            uint32_t a = position16(shown8, line->start_index);
            uint32_t b = position16(shown8, line->start_index + line->length);
            uint32_t contentEnd = b;
            while (contentEnd > a && isBreak(shown[contentEnd - 1]))
                --contentEnd;
            const bool lastKept = i == keep - 1;
            // Lines below are being dropped, so the last one kept has to carry the sign.
            const bool cutBelow = lastKept && keep < lineCount;
            PangoRectangle logical;
            pango_layout_line_get_extents(line, nullptr, &logical);
            // Only unwrapped lines are trimmed for their width; wrapped ones were already broken
            // to fit it.
            const bool tooWide =
                _wordWrapping == WordWrapping::noWrap && logical.width * kFromPango > _maxWidth + 0.5f;
            if (cutBelow || tooWide) {
                trimLine(e.grey, spec, shown, a, contentEnd, _trimming, sign, signWidth, _maxWidth, cutBelow,
                         next, nextShown);
                changed = true;
                if (!cutBelow && contentEnd < b) {
                    next.push_back(
                        {static_cast<uint32_t>(nextShown.size()), contentEnd, b - contentEnd, false});
                    nextShown.append(shown.substr(contentEnd, b - contentEnd));
                }
            } else if (b > a) {
                next.push_back({static_cast<uint32_t>(nextShown.size()), a, b - a, false});
                nextShown.append(shown.substr(a, b - a));
            }
        }
        // Without a change the first layout is used as it is and the second pass is saved.
        if (changed) {
            g_object_unref(l);
            pieces = std::move(next);
            shown = std::move(nextShown);
            shown8 = toUtf8(shown);
            attrs = attributesFor(pieces, shown8, ranges);
            l = makePangoLayout(e.grey, spec, shown8.bytes, attrs);
            pango_attr_list_unref(attrs);
        }
    }

    // Metrics, and where the text sits in the box.
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    TextMetrics& m = st->metrics;
    m.lineCount = static_cast<uint32_t>(pango_layout_get_line_count(l));
    m.height = logical.height * kFromPango;
    m.widthIncludingTrailingWhitespace = logical.width * kFromPango;
    float minLeft = 1e30f, maxWidthNoSpace = 0;
    PangoLayoutIter* it = pango_layout_get_iter(l);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle lr;
        pango_layout_iter_get_line_extents(it, nullptr, &lr);
        int endIndex = line->start_index + line->length;
        const uint32_t a16 = position16(shown8, line->start_index);
        uint32_t b16 = position16(shown8, endIndex);
        // Steps back over trailing spaces and breaks, so that width leaves them out. For an
        // unwrapped ab followed by two spaces, at 10 pixels each, width is 20 and
        // widthIncludingTrailingWhitespace is 40.
        while (b16 > a16 && (isSpace(shown[b16 - 1]) || isBreak(shown[b16 - 1])))
            --b16;
        int startX = 0, endX = 0;
        pango_layout_line_index_to_x(line, line->start_index, 0, &startX);
        pango_layout_line_index_to_x(line, static_cast<int>(shown8.offsetOf16[b16]), 0, &endX);
        // In right-to-left text the end lies to the left of the start, hence the absolute value.
        maxWidthNoSpace = std::max(maxWidthNoSpace, std::abs(endX - startX) * kFromPango);
        minLeft = std::min(minLeft, lr.x * kFromPango);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    m.width = maxWidthNoSpace;
    const float f = _textAlignment == TextAlignment::center     ? 0.5f
                    : _textAlignment == TextAlignment::trailing ? 1.0f
                                                                : 0.0f;
    // Wrapped text was already aligned by Pango within its width, so its offset stays 0; shifting
    // it too would align it twice. An unwrapped text 120 wide in a box of 200 moves by 40 when
    // centred and by 80 when trailing. A text wider than the box gets a negative offset.
    if (_wordWrapping == WordWrapping::noWrap)
        st->offsetX = (_maxWidth - m.widthIncludingTrailingWhitespace) * f;
    const float g = _paragraphAlignment == ParagraphAlignment::center ? 0.5f
                    : _paragraphAlignment == ParagraphAlignment::far  ? 1.0f
                                                                      : 0.0f;
    // Pango has no vertical alignment, so it is done here for all wrapping modes. A text 40 high
    // in a box of 100 moves down by 30 when centred and by 60 for far.
    st->offsetY = (_maxHeight - m.height) * g;
    m.left = (minLeft > 1e29f ? 0.0f : minLeft) + st->offsetX;
    m.top = st->offsetY;
    m.layoutWidth = _maxWidth;
    m.layoutHeight = _maxHeight;
    m.maxBidiReorderingDepth = 1;
    st->layout = l;
    st->shown = std::move(shown);
    st->shown8 = std::move(shown8);
    st->pieces = std::move(pieces);
    self->_state = std::move(st);
}

HResult TextLayout::getMetrics(TextMetrics& metrics) const {
    std::lock_guard<std::recursive_mutex> guard(engine().lock);
    ensureLaidOut();
    metrics = _state->metrics;
    return hr::ok;
}

HResult TextLayout::getLineMetrics(LineMetrics* lines, uint32_t capacity, uint32_t& count) const {
    std::lock_guard<std::recursive_mutex> guard(engine().lock);
    ensureLaidOut();
    const State& s = *_state;
    count = static_cast<uint32_t>(pango_layout_get_line_count(s.layout));
    // The count is set before this test, so a caller can pass null or too small a capacity to
    // learn how many entries are needed and then call again. Nothing is written to the array in
    // that case.
    if (capacity < count || !lines)
        return hr::insufficientBuffer;
    PangoLayoutIter* it = pango_layout_get_iter(s.layout);
    uint32_t i = 0;
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle lr;
        pango_layout_iter_get_line_extents(it, nullptr, &lr);
        const uint32_t a = position16(s.shown8, line->start_index);
        const uint32_t b = i + 1 == count ? static_cast<uint32_t>(s.shown.size())
                                          : position16(s.shown8, line->start_index + line->length);
        uint32_t nl = 0;
        uint32_t end = b;
        while (end > a && isBreak(s.shown[end - 1])) {
            --end;
            ++nl;
        }
        uint32_t ws = 0;
        while (end > a && isSpace(s.shown[end - 1])) {
            --end;
            ++ws;
        }
        bool trimmedA = false, trimmedB = false;
        const uint32_t oa = s.toOriginal(a, trimmedA);
        // The last line is taken to reach the end of the original text, so units hidden by
        // trimming there count in its length. If Hello world is shown as Hello and a sign, the
        // length is 11.
        const uint32_t ob =
            b >= s.shown.size() ? static_cast<uint32_t>(_text.size()) : s.toOriginal(b, trimmedB);
        LineMetrics& lm = lines[i];
        lm.length = ob > oa ? ob - oa : 0;
        lm.trailingWhitespaceLength = ws;
        lm.newlineLength = nl;
        lm.height = lr.height * kFromPango;
        // Pango gives the baseline from the top of the layout; subtracting the line's top makes it
        // relative to the line.
        lm.baseline = (pango_layout_iter_get_baseline(it) - lr.y) * kFromPango;
        // A line counts as trimmed when a sign starts within it, so a text cut without a sign is
        // not reported.
        lm.isTrimmed = std::any_of(s.pieces.begin(), s.pieces.end(), [&](const Piece& p) {
            return p.sign && p.shownStart >= a && p.shownStart < b;
        });
        ++i;
    } while (pango_layout_iter_next_line(it) && i < count);
    pango_layout_iter_free(it);
    return hr::ok;
}

HResult TextLayout::hitTestPoint(float x, float y, bool& isTrailingHit, bool& isInside,
                                 HitTestMetrics& metrics) const {
    std::lock_guard<std::recursive_mutex> guard(engine().lock);
    ensureLaidOut();
    const State& s = *_state;
    int index = 0, trailing = 0;
    // Moves the point from box coordinates to the layout's own before scaling it to Pango units.
    const int px = static_cast<int>((x - s.offsetX) * PANGO_SCALE);
    const int py = static_cast<int>((y - s.offsetY) * PANGO_SCALE);
    // Pango picks the nearest position even for a point outside the text, so the metrics are
    // filled in either way and only isInside tells the cases apart.
    isInside = pango_layout_xy_to_index(s.layout, px, py, &index, &trailing) != 0;
    // Inside vertically too: the text's own height.
    isInside = isInside && y >= s.offsetY && y < s.offsetY + s.metrics.height;
    const uint32_t shown = position16(s.shown8, index);
    isTrailingHit = trailing > 0;
    PangoRectangle r;
    pango_layout_index_to_pos(s.layout, index, &r);
    bool trimmed = false;
    metrics.textPosition = s.toOriginal(shown, trimmed);
    metrics.length = (shown < s.shown.size() && s.shown[shown] >= 0xD800 && s.shown[shown] < 0xDC00) ? 2 : 1;
    // The width is negative for right-to-left characters, where r.x is the right edge. Taking the
    // smaller edge and the absolute width gives an ordinary rectangle in both directions.
    metrics.left = std::min(r.x, r.x + r.width) * kFromPango + s.offsetX;
    metrics.top = r.y * kFromPango + s.offsetY;
    metrics.width = std::abs(r.width) * kFromPango;
    metrics.height = r.height * kFromPango;
    metrics.isTrimmed = trimmed;
    metrics.isText = true;
    return hr::ok;
}

HResult TextLayout::hitTestTextPosition(uint32_t position, bool trailing, float& x, float& y,
                                        HitTestMetrics& metrics) const {
    std::lock_guard<std::recursive_mutex> guard(engine().lock);
    ensureLaidOut();
    const State& s = *_state;
    // A position past the end is treated as the end of the text, so a caret can be placed there.
    // metrics.textPosition still reports the value that was passed in.
    const uint32_t shown =
        std::min<uint32_t>(s.toShown(std::min<uint32_t>(position, static_cast<uint32_t>(_text.size()))),
                           static_cast<uint32_t>(s.shown.size()));
    PangoRectangle r;
    pango_layout_index_to_pos(s.layout, static_cast<int>(s.shown8.offsetOf16[shown]), &r);
    const float left = r.x * kFromPango + s.offsetX;
    // Uses the signed width on purpose: in right-to-left text it is negative, and the trailing
    // edge then comes out on the left.
    x = trailing ? left + r.width * kFromPango : left;
    y = r.y * kFromPango + s.offsetY;
    metrics.textPosition = position;
    metrics.length = shown < s.shown.size() ? 1 : 0;
    metrics.left = std::min(r.x, r.x + r.width) * kFromPango + s.offsetX;
    metrics.top = y;
    metrics.width = std::abs(r.width) * kFromPango;
    metrics.height = r.height * kFromPango;
    return hr::ok;
}

HResult TextLayout::hitTestTextRange(uint32_t position, uint32_t length, float originX, float originY,
                                     std::vector<HitTestMetrics>& rects) const {
    std::lock_guard<std::recursive_mutex> guard(engine().lock);
    ensureLaidOut();
    const State& s = *_state;
    rects.clear();
    const uint32_t a = s.toShown(std::min<uint32_t>(position, static_cast<uint32_t>(_text.size())));
    // Added in 64 bits and limited to the text, so a very large length selects the rest of it.
    const uint32_t b = s.toShown(std::min<uint64_t>(uint64_t{position} + length, _text.size()));
    // Also covers a range hidden completely by trimming, where both ends map to the same place. If
    // Hello world is shown as Hello and a sign, positions 6 and 9 both give 5, and there are no
    // rectangles.
    if (b <= a)
        return hr::ok;
    const int ia = static_cast<int>(s.shown8.offsetOf16[a]), ib = static_cast<int>(s.shown8.offsetOf16[b]);
    PangoLayoutIter* it = pango_layout_get_iter(s.layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        const int ls = line->start_index, le = line->start_index + line->length;
        // In a do-while loop, continue goes to the condition, so the iterator still moves to the
        // next line.
        if (le < ia || ls > ib || (le == ls && le != ia))
            continue;
        PangoRectangle lr;
        pango_layout_iter_get_line_extents(it, nullptr, &lr);
        int* ranges = nullptr;
        int n = 0;
        // One line can yield several runs, since a range that is contiguous in the text may be
        // split on screen where writing directions mix. The bounds are limited to this line's
        // bytes.
        pango_layout_line_get_x_ranges(line, std::max(ia, ls), std::min(ib, le), &ranges, &n);
        for (int k = 0; k < n; ++k) {
            HitTestMetrics m;
            // The x ranges are already relative to the layout, not to the line, so the line's own
            // left edge is not added.
            m.left = originX + s.offsetX + ranges[2 * k] * kFromPango;
            m.width = (ranges[2 * k + 1] - ranges[2 * k]) * kFromPango;
            m.top = originY + s.offsetY + lr.y * kFromPango;
            m.height = lr.height * kFromPango;
            // Each rectangle carries the whole requested range, not the part it covers.
            m.textPosition = position;
            m.length = length;
            rects.push_back(m);
        }
        g_free(ranges);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return hr::ok;
}

// x and y are the top left corner of the box; the alignment offsets are added when the text is
// placed.
void TextLayout::render(cairo_t* cr, float x, float y, TextAntialiasMode antialias) const {
    std::lock_guard<std::recursive_mutex> guard(engine().lock);
    ensureLaidOut();
    const State& s = *_state;
    PangoLayout* l = s.layout;
    PangoLayout* aliased = nullptr;
    if (antialias == TextAntialiasMode::aliased) {
        // The same text on the context without antialiasing; metrics are the same (hinted in both).
        PangoLayout* copy = pango_layout_new(engine().aliased);
        pango_layout_set_font_description(copy, pango_layout_get_font_description(l));
        // Takes the shown text, so the trimming already done is kept and need not be repeated.
        // Width, wrapping, alignment and justification are copied too, so that lines break and sit
        // as they did when measured.
        pango_layout_set_text(copy, pango_layout_get_text(l), -1);
        pango_layout_set_attributes(copy, pango_layout_get_attributes(l));
        pango_layout_set_width(copy, pango_layout_get_width(l));
        pango_layout_set_wrap(copy, pango_layout_get_wrap(l));
        pango_layout_set_alignment(copy, pango_layout_get_alignment(l));
        pango_layout_set_justify(copy, pango_layout_get_justify(l));
        aliased = copy;
        l = aliased;
    }
    cairo_move_to(cr, x + s.offsetX, y + s.offsetY);
    pango_cairo_show_layout(cr, l);
    // Only the temporary copy is released. The other layout belongs to the state and serves later
    // calls.
    if (aliased)
        g_object_unref(aliased);
}

std::vector<std::u16string> installedFontFamilies() {
    TextEngine& e = engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    PangoFontFamily** families = nullptr;
    int n = 0;
    pango_font_map_list_families(e.fontMap, &families, &n);
    // The set sorts the names by code unit and merges families that have the same name.
    std::set<std::u16string> names;
    for (int i = 0; i < n; ++i)
        names.insert(utf16Of(pango_font_family_get_name(families[i])));
    // Only the array is ours to free; the families in it belong to the font map.
    g_free(families);
    return {names.begin(), names.end()};
}

// Has Pango load a font for the family and reports the family it really got, which differs from
// the request when a substitute was chosen. The result is empty if no font could be loaded.
std::u16string resolvedFontFamily(std::u16string_view family) {
    TextEngine& e = engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, utf8Of(family).c_str());
    pango_font_description_set_absolute_size(d, 12 * PANGO_SCALE);
    PangoFont* font = pango_font_map_load_font(e.fontMap, e.grey, d);
    pango_font_description_free(d);
    std::u16string out;
    if (font) {
        PangoFontDescription* got = pango_font_describe(font);
        // The name is owned by the description, so it must be converted before the description is
        // freed.
        out = utf16Of(pango_font_description_get_family(got));
        pango_font_description_free(got);
        g_object_unref(font);
    }
    return out;
}

} // namespace draw
