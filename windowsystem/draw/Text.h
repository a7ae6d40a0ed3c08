#pragma once
// Text over Pango: text formats (family, weight, style, size, alignment,
// wrapping, trimming), text layouts of one UTF-16 text in a box of a maximum
// size with underlined ranges, their metrics and hit tests. Fonts come from
// the project's own fontconfig file, which maps the UI family to an installed
// font and fixes hinting and antialiasing, so text measures the same on every
// machine. Every call is thread-safe (one lock guards Pango).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "windowsystem/draw/DrawTypes.h"

typedef struct _cairo cairo_t;

namespace draw {

/// The family name the UI uses everywhere; mapped to the installed font by the fontconfig file.
inline constexpr const char16_t* kUiFontFamily = u"Segoe UI";

enum class FontWeight : int32_t {
    thin = 100,
    light = 300,
    normal = 400,
    medium = 500,
    semiBold = 600,
    bold = 700
};
enum class FontStyle : int32_t { normal = 0, oblique = 1, italic = 2 };
enum class FontStretch : int32_t { normal = 5 };
enum class TextAlignment : int32_t { leading = 0, trailing = 1, center = 2, justified = 3 };
enum class ParagraphAlignment : int32_t { near = 0, far = 1, center = 2 };
/// wrap: at word boundaries, inside words that do not fit; wholeWord: only at word boundaries.
enum class WordWrapping : int32_t { wrap = 0, noWrap = 1, wholeWord = 3 };
enum class TrimmingGranularity : int32_t { none = 0, character = 1, word = 2 };

/// How overflowing text is cut: at characters or words; with a delimiter, the text from the
/// `delimiterCount`-th delimiter from the end on stays visible and the cut is made before it.
struct Trimming {
    TrimmingGranularity granularity = TrimmingGranularity::none;
    char32_t delimiter = 0;
    uint32_t delimiterCount = 0;
};

/// The sign shown where text was cut.
class TrimmingSign {
public:
    /// The ellipsis character.
    static Ref<TrimmingSign> ellipsis();
    const std::u16string& text() const { return _text; }

private:
    explicit TrimmingSign(std::u16string text) : _text(std::move(text)) {}
    std::u16string _text;
};

/// Font and paragraph settings of text. Not thread-safe to change while a layout is made from it.
class TextFormat {
public:
    /// A format; invalidArg for an empty family or a size that is not positive. `size` is the em height
    /// in device-independent pixels.
    static HResult create(std::u16string_view family, FontWeight weight, FontStyle style, FontStretch stretch,
                          float size, std::u16string_view locale, Ref<TextFormat>& out);

    const std::u16string& family() const { return _family; }
    FontWeight weight() const { return _weight; }
    FontStyle style() const { return _style; }
    float size() const { return _size; }
    const std::u16string& locale() const { return _locale; }

    HResult setTextAlignment(TextAlignment a);
    HResult setParagraphAlignment(ParagraphAlignment a);
    HResult setWordWrapping(WordWrapping w);
    /// A sign of null means none.
    HResult setTrimming(const Trimming& trimming, Ref<TrimmingSign> sign);
    TextAlignment textAlignment() const { return _textAlignment; }
    ParagraphAlignment paragraphAlignment() const { return _paragraphAlignment; }
    WordWrapping wordWrapping() const { return _wordWrapping; }
    const Trimming& trimming() const { return _trimming; }
    const Ref<TrimmingSign>& trimmingSign() const { return _trimmingSign; }

private:
    TextFormat() = default;
    std::u16string _family;
    FontWeight _weight = FontWeight::normal;
    FontStyle _style = FontStyle::normal;
    float _size = 12;
    std::u16string _locale;
    TextAlignment _textAlignment = TextAlignment::leading;
    ParagraphAlignment _paragraphAlignment = ParagraphAlignment::near;
    WordWrapping _wordWrapping = WordWrapping::wrap;
    Trimming _trimming;
    Ref<TrimmingSign> _trimmingSign;
};

/// A range of UTF-16 units.
struct TextRange {
    uint32_t start = 0;
    uint32_t length = 0;
};

/// Metrics of a laid-out text, in device-independent pixels relative to the layout box. `width` leaves
/// out trailing white space of each line; `left` and `top` are where the text starts in the box
/// (alignment and paragraph alignment).
struct TextMetrics {
    float left = 0, top = 0, width = 0, widthIncludingTrailingWhitespace = 0, height = 0;
    float layoutWidth = 0, layoutHeight = 0;
    uint32_t maxBidiReorderingDepth = 1;
    uint32_t lineCount = 0;
};

/// One line of a layout.
struct LineMetrics {
    uint32_t length = 0; ///< UTF-16 units, including the line's break
    uint32_t trailingWhitespaceLength = 0;
    uint32_t newlineLength = 0;
    float height = 0, baseline = 0;
    bool isTrimmed = false;
};

/// A piece of laid-out text as a hit test reports it.
struct HitTestMetrics {
    uint32_t textPosition = 0, length = 0;
    float left = 0, top = 0, width = 0, height = 0;
    uint32_t bidiLevel = 0;
    bool isText = true, isTrimmed = false;
};

/// One text laid out in a box. The layout is made again when a setting changes.
class TextLayout {
public:
    /// A layout of the text with the format's settings in a box of the maximum size (invalidArg without a
    /// format or with a negative size).
    static HResult create(std::u16string_view text, const Ref<TextFormat>& format, float maxWidth,
                          float maxHeight, Ref<TextLayout>& out);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    const std::u16string& text() const { return _text; }
    float maxWidth() const { return _maxWidth; }
    float maxHeight() const { return _maxHeight; }
    HResult setMaxWidth(float w);
    HResult setMaxHeight(float h);
    HResult setTextAlignment(TextAlignment a);
    HResult setParagraphAlignment(ParagraphAlignment a);
    HResult setWordWrapping(WordWrapping w);
    HResult setTrimming(const Trimming& trimming, Ref<TrimmingSign> sign);
    TextAlignment textAlignment() const { return _textAlignment; }
    ParagraphAlignment paragraphAlignment() const { return _paragraphAlignment; }
    WordWrapping wordWrapping() const { return _wordWrapping; }
    const Trimming& trimming() const { return _trimming; }
    /// Underlines (or not) a range; ranges reaching past the text are cut at its end.
    HResult setUnderline(bool underline, TextRange range);
    HResult setStrikethrough(bool strikethrough, TextRange range);
    HResult setFontWeight(FontWeight weight, TextRange range);

    HResult getMetrics(TextMetrics& metrics) const;
    /// The lines; `count` receives the number of lines (insufficientBuffer when `capacity` is smaller).
    HResult getLineMetrics(LineMetrics* lines, uint32_t capacity, uint32_t& count) const;
    /// The character under a point of the box: its position, whether the point is on its trailing half,
    /// and whether the point is inside the text.
    HResult hitTestPoint(float x, float y, bool& isTrailingHit, bool& isInside,
                         HitTestMetrics& metrics) const;
    /// The caret position of a text position (leading edge, or trailing with `trailing`).
    HResult hitTestTextPosition(uint32_t position, bool trailing, float& x, float& y,
                                HitTestMetrics& metrics) const;
    /// The rectangles covering a range, one per line it touches.
    HResult hitTestTextRange(uint32_t position, uint32_t length, float originX, float originY,
                             std::vector<HitTestMetrics>& rects) const;

    /// Draws the layout with its box's top-left at (x, y) in the Cairo context's current space, in the
    /// current source; antialiasing as given. Used by the drawing layer itself.
    void render(cairo_t* cr, float x, float y, TextAntialiasMode antialias) const;

private:
    TextLayout();
    struct State;
    void invalidate();
    void ensureLaidOut() const;
    std::u16string _text;
    Ref<TextFormat> _format;
    float _maxWidth = 0, _maxHeight = 0;
    TextAlignment _textAlignment = TextAlignment::leading;
    ParagraphAlignment _paragraphAlignment = ParagraphAlignment::near;
    WordWrapping _wordWrapping = WordWrapping::wrap;
    Trimming _trimming;
    Ref<TrimmingSign> _trimmingSign;
    struct RangeAttribute {
        enum class Kind { underline, strikethrough, weight } kind;
        bool on;
        int32_t value;
        TextRange range;
    };
    std::vector<RangeAttribute> _ranges;
    std::unique_ptr<State> _state;
};

/// The families of the installed fonts the fontconfig file makes visible, sorted, without duplicates.
std::vector<std::u16string> installedFontFamilies();

/// The family an installed font is chosen for when a family is asked for (the UI family gives the
/// installed font it is mapped to).
std::u16string resolvedFontFamily(std::u16string_view family);

} // namespace draw
