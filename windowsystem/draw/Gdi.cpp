/*
 * Provides GDI-style drawing on top of Cairo: fonts become text formats, bitmaps become ARGB32
 * image surfaces, and a device context keeps one Cairo context over whichever surface is attached.
 * Drawing calls obtain that context through cairo(), which resets its matrix, path and operator
 * and rebuilds the clip, so they must set their own source and operator afterwards. Text is
 * measured and rendered from a layout built on a private copy of the font's format. The back
 * buffer combines these parts: begin prepares a memory DC, the caller paints into it, and end
 * blits the rectangle to the target and restores the memory DC's state.
 */
#include "windowsystem/draw/Gdi.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "windowsystem/draw/Bitmap.h"
#include "windowsystem/draw/Text.h"

namespace draw {

namespace {

// The word carries red in its lowest byte, so 0x000000FF becomes (1, 0, 0). The top byte is
// ignored; transparency comes only from the alpha argument.
void setColor(cairo_t* cr, uint32_t colorRef, double alpha = 1.0) {
    cairo_set_source_rgba(cr, (colorRef & 0xFF) / 255.0, ((colorRef >> 8) & 0xFF) / 255.0,
                          ((colorRef >> 16) & 0xFF) / 255.0, alpha);
}

/// Cell height over em height of a family (ascent plus descent of a 100-pixel font, over 100).
float cellRatio(const std::u16string& family) {
    Ref<TextFormat> f;
    if (failed(TextFormat::create(family, FontWeight::normal, FontStyle::normal, FontStretch::normal, 100,
                                  u"", f)))
        return 1.0f;
    Ref<TextLayout> l;
    // The huge box keeps wrapping and clipping out of the measurement.
    TextLayout::create(u"x", f, 1e6f, 1e6f, l);
    TextMetrics m;
    l->getMetrics(m);
    // GdiFont::create divides by this result, so a height of zero must not get through. A ratio of
    // 1 simply treats the cell height as the em height.
    return m.height > 0 ? m.height / 100.0f : 1.0f;
}

/// What GDI prefix processing leaves of a text: "&&" is one "&", "&x" underlines x.
std::u16string stripPrefixes(std::u16string_view text, bool hide, std::vector<TextRange>& underlined) {
    // For "A&&B &Close" this yields "A&B Close" with one range at index 4, the C.
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone ampersand at the very end has nothing to mark and is kept as an ordinary
        // character.
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            // The position is taken from the output before the character is appended, so the range
            // indexes the stripped text that the layout receives, not the input. With hide set the
            // ampersand still disappears but no range is recorded.
            if (text[i] != u'&' && !hide)
                underlined.push_back({static_cast<uint32_t>(out.size()), 1});
        }
        out += text[i];
    }
    return out;
}

} // namespace

// ---- fonts ----

HResult GdiFont::create(const LogFont& logFont, Ref<GdiFont>& out) {
    // Clearing the result first means every early return leaves the caller with null.
    out.reset();
    if (logFont.faceName.empty())
        return hr::invalidArg;
    Ref<GdiFont> f(new GdiFont());
    f->_logFont = logFont;
    // A negative height is the em size itself. A positive one covers ascent plus descent and is
    // divided by the family's ratio: a height of 20 with a ratio of 1.25 gives an em size of 16.
    if (logFont.height < 0)
        f->_emSize = static_cast<float>(-logFont.height);
    else if (logFont.height > 0)
        f->_emSize = logFont.height / cellRatio(logFont.faceName);
    else
        f->_emSize = 12;
    // A weight of zero or less selects 400 for drawing; _logFont keeps the value as it was asked
    // for.
    const FontWeight weight = static_cast<FontWeight>(logFont.weight > 0 ? logFont.weight : 400);
    const HResult r =
        TextFormat::create(logFont.faceName, weight, logFont.italic ? FontStyle::italic : FontStyle::normal,
                           FontStretch::normal, f->_emSize, u"", f->_format);
    if (failed(r))
        return r;
    out = std::move(f);
    return hr::ok;
}

// Nothing is cached: each call lays out three sample strings, so callers in a loop should keep the
// result. Vertical values come from the first line of "x", widths from separate samples.
GdiTextMetrics GdiFont::metrics() const {
    GdiTextMetrics t;
    Ref<TextLayout> l;
    // On failure the caller gets the default metrics, with zero sizes and weight 400.
    if (failed(TextLayout::create(u"x", _format, 1e6f, 1e6f, l)))
        return t;
    LineMetrics line;
    uint32_t n = 0;
    l->getLineMetrics(&line, 1, n);
    t.ascent = static_cast<int32_t>(std::lround(line.baseline));
    t.height = static_cast<int32_t>(std::lround(line.height));
    // Descent is the remainder rather than a rounded value of its own, so ascent plus descent
    // always equals height. With a baseline of 12.4 and a height of 16.6 the result is 12 + 5 =
    // 17, where rounding 4.2 separately would lose a pixel.
    t.descent = t.height - t.ascent;
    // Internal leading is the part of the cell height beyond the em size, held at zero for fonts
    // whose cell is smaller than their em.
    t.internalLeading = std::max(0, t.height - static_cast<int32_t>(std::lround(_emSize)));
    Ref<TextLayout> sample;
    TextLayout::create(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", _format, 1e6f, 1e6f, sample);
    TextMetrics m;
    sample->getMetrics(m);
    // The sample has 52 letters, both cases of the alphabet, so this is their mean advance
    // including any kerning the layout applies.
    t.aveCharWidth = static_cast<int32_t>(std::lround(m.width / 52.0f));
    Ref<TextLayout> wide;
    TextLayout::create(u"W", _format, 1e6f, 1e6f, wide);
    wide->getMetrics(m);
    t.maxCharWidth = static_cast<int32_t>(std::ceil(m.width));
    // This is the requested weight, so a font made with weight 0 reports 0 although it draws with
    // 400.
    t.weight = _logFont.weight;
    return t;
}

// ---- bitmaps ----

GdiBitmap::~GdiBitmap() {
    // The surface only points at the pixels and goes first; _storage is released after this body.
    // Pixels passed to wrap are not in _storage and remain the caller's.
    if (_surface)
        cairo_surface_destroy(_surface);
}

HResult GdiBitmap::create(int32_t width, int32_t height, Ref<GdiBitmap>& out) {
    out.reset();
    if (width <= 0 || height <= 0)
        return hr::invalidArg;
    Ref<GdiBitmap> b(new GdiBitmap());
    b->_width = width;
    b->_height = height;
    // Cairo dictates the row alignment for its image surfaces, so the stride is asked for rather
    // than computed as four times the width.
    b->_stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    try {
        b->_storage.assign(static_cast<size_t>(b->_stride) * height, 0);
    } catch (const std::bad_alloc&) {
        // An allocation failure is turned into a result code here, which lets GdiBackBuffer::begin
        // refuse a paint instead of throwing.
        return hr::outOfMemory;
    }
    // Both _pixels and the surface point into the vector from here on, so _storage must not be
    // resized during the bitmap's life.
    b->_pixels = b->_storage.data();
    b->_surface = cairo_image_surface_create_for_data(b->_pixels, CAIRO_FORMAT_ARGB32, width, height,
                                                      static_cast<int>(b->_stride));
    out = std::move(b);
    return hr::ok;
}

HResult GdiBitmap::createFromMemory(int32_t width, int32_t height, int64_t stride, GdiPixelFormat format,
                                    const void* pixels, Ref<GdiBitmap>& out) {
    out.reset();
    if (!pixels)
        return hr::invalidArg;
    Ref<GdiBitmap> b;
    // Size checks and allocation are left to create; the loop below only converts rows into the
    // new bitmap's own stride.
    const HResult r = create(width, height, b);
    if (failed(r))
        return r;
    const auto* src = static_cast<const uint8_t*>(pixels);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + stride * y;
        uint8_t* d = b->_pixels + b->_stride * y;
        for (int32_t x = 0; x < width; ++x) {
            // The three colour bytes keep their order and the missing alpha becomes 255, fully
            // opaque.
            if (format == GdiPixelFormat::rgb24) {
                d[4 * x + 0] = s[3 * x + 0];
                d[4 * x + 1] = s[3 * x + 1];
                d[4 * x + 2] = s[3 * x + 2];
                d[4 * x + 3] = 255;
            } else {
                const uint32_t a = s[4 * x + 3];
                // Cairo expects colours already multiplied by alpha, so straight pixels are
                // converted with rounding: a channel of 200 at alpha 128 gives (25600 + 127) / 255
                // = 100. Premultiplied input is copied unchanged.
                for (int c = 0; c < 3; ++c)
                    d[4 * x + c] = format == GdiPixelFormat::argb32
                                       ? static_cast<uint8_t>((s[4 * x + c] * a + 127) / 255)
                                       : s[4 * x + c];
                d[4 * x + 3] = static_cast<uint8_t>(a);
            }
        }
    }
    // The pixels were written behind Cairo's back, so it has to be told to discard anything it
    // cached about the surface.
    cairo_surface_mark_dirty(b->_surface);
    out = std::move(b);
    return hr::ok;
}

HResult GdiBitmap::wrap(int32_t width, int32_t height, int64_t stride, void* pixels, Ref<GdiBitmap>& out) {
    out.reset();
    // A row must hold four bytes per pixel, and Cairo needs ARGB32 strides in multiples of four.
    // For a width of 10, a stride of 40 or 44 passes while 36 or 42 is refused.
    if (!pixels || width <= 0 || height <= 0 || stride < 4 * static_cast<int64_t>(width) || stride % 4)
        return hr::invalidArg;
    Ref<GdiBitmap> b(new GdiBitmap());
    b->_width = width;
    b->_height = height;
    b->_stride = stride;
    b->_pixels = static_cast<uint8_t*>(pixels);
    b->_surface = cairo_image_surface_create_for_data(b->_pixels, CAIRO_FORMAT_ARGB32, width, height,
                                                      static_cast<int>(stride));
    out = std::move(b);
    return hr::ok;
}

// ---- device contexts ----

Ref<GdiDc> GdiDc::createMemoryDc() {
    return Ref<GdiDc>(new GdiDc());
}

Ref<GdiDc> GdiDc::createForBitmap(Ref<Bitmap> bitmap) {
    // The context draws in 32-bit premultiplied BGRA only, so a bitmap in another format, or one
    // without a surface, yields null.
    if (!bitmap || !bitmap->surface() || bitmap->pixelFormat() != PixelFormat::bgra8)
        return nullptr;
    Ref<GdiDc> dc(new GdiDc());
    // Holding the reference keeps the bitmap alive for as long as the DC draws on its surface.
    dc->_drawBitmap = bitmap;
    dc->attach(bitmap->surface(), static_cast<int32_t>(bitmap->pixelSize().width),
               static_cast<int32_t>(bitmap->pixelSize().height));
    return dc;
}

Ref<GdiDc> GdiDc::createForGdiBitmap(Ref<GdiBitmap> bitmap) {
    Ref<GdiDc> dc(new GdiDc());
    // A null bitmap is accepted and gives the same empty DC as createMemoryDc.
    dc->selectBitmap(std::move(bitmap));
    return dc;
}

Ref<GdiDc> GdiDc::createForPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                  PointF origin, std::vector<RectI> clip) {
    if (!pixels || width <= 0 || height <= 0 || stride < 4 * width)
        return nullptr;
    Ref<GdiDc> dc(new GdiDc());
    dc->_ownSurface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    // The DC's (0, 0) is `origin` inside the pixels.
    cairo_surface_set_device_offset(dc->_ownSurface, origin.x, origin.y);
    // The reported size is what remains to the right of and below the origin: 800 pixels with an
    // origin at x = 100 leave a width of 700.
    dc->attach(dc->_ownSurface, width - static_cast<int32_t>(origin.x),
               height - static_cast<int32_t>(origin.y));
    dc->_region = std::move(clip);
    // The flag is set even for an empty list. cairo() then clips to an empty path and nothing is
    // drawn, whereas without the flag the DC would be unrestricted.
    dc->_limited = true;
    return dc;
}

GdiDc::~GdiDc() {
    // Pending drawing is flushed and the context released before the DC gives up its own surface.
    detach();
    if (_ownSurface)
        cairo_surface_destroy(_ownSurface);
}

void GdiDc::attach(cairo_surface_t* surface, int32_t width, int32_t height) {
    // The old context must be flushed and destroyed before _cr is overwritten. With a null surface
    // the DC then stays detached and drawing calls return false.
    detach();
    if (!surface)
        return;
    _cr = cairo_create(surface);
    _width = width;
    _height = height;
}

void GdiDc::detach() {
    if (_cr) {
        // Flushing completes the drawing in memory, so code that reads the pixels directly sees
        // the final result.
        cairo_surface_flush(cairo_get_target(_cr));
        cairo_destroy(_cr);
        _cr = nullptr;
    }
    _width = _height = 0;
}

Ref<GdiBitmap> GdiDc::selectBitmap(Ref<GdiBitmap> bitmap) {
    // The local reference keeps the old bitmap's pixels alive until attach or detach below has
    // flushed the context that draws on them. Font, colours and clip are not affected by the
    // exchange.
    Ref<GdiBitmap> previous = std::move(_bitmap);
    _bitmap = std::move(bitmap);
    _drawBitmap.reset();
    if (_bitmap)
        attach(_bitmap->surface(), _bitmap->width(), _bitmap->height());
    else
        detach();
    return previous;
}

Ref<GdiFont> GdiDc::selectFont(Ref<GdiFont> font) {
    Ref<GdiFont> previous = std::move(_font);
    _font = std::move(font);
    return previous;
}

uint32_t GdiDc::setTextColor(uint32_t color) {
    // The top byte is masked off, so the stored value, and the one a later call returns, is a
    // plain 0x00BBGGRR word.
    return std::exchange(_textColor, color & 0xFFFFFF);
}

uint32_t GdiDc::setBkColor(uint32_t color) {
    return std::exchange(_bkColor, color & 0xFFFFFF);
}

int32_t GdiDc::setBkMode(int32_t mode) {
    // An unknown mode changes nothing, and the 0 returned cannot be confused with a previous mode
    // because both modes are nonzero.
    if (mode != bkTransparent && mode != bkOpaque)
        return 0;
    return std::exchange(_bkMode, mode);
}

int32_t GdiDc::saveDc() {
    _saved.push_back({_font, _textColor, _bkColor, _bkMode, _clip, _clipped});
    // The level is the stack depth after the push, so the first save returns 1. GdiBackBuffer
    // relies on it never being 0.
    return static_cast<int32_t>(_saved.size());
}

bool GdiDc::restoreDc(int32_t level) {
    const auto n = static_cast<int32_t>(_saved.size());
    // Negative levels count back from the newest: with three saved states, -1 becomes 3 + 1 - 1 =
    // 3 and -3 becomes 1.
    if (level < 0)
        level = n + 1 + level;
    if (level <= 0 || level > n)
        return false;
    // The entry is copied because the resize below destroys it together with all newer ones.
    // Restoring level 1 of 3 therefore empties the stack, and levels 2 and 3 become invalid.
    const Saved s = _saved[static_cast<size_t>(level - 1)];
    _saved.resize(static_cast<size_t>(level - 1));
    _font = s.font;
    _textColor = s.textColor;
    _bkColor = s.bkColor;
    _bkMode = s.bkMode;
    _clip = s.clip;
    _clipped = s.clipped;
    return true;
}

void GdiDc::intersectClipRect(const RectI& rect) {
    // Until a first limit is set _clip has no meaning, so the first rectangle replaces it and
    // later ones can only narrow it.
    _clip = _clipped ? intersect(_clip, rect) : rect;
    _clipped = true;
}

SizeU GdiDc::size() const {
    return {static_cast<uint32_t>(_width), static_cast<uint32_t>(_height)};
}

// Every drawing call starts here. Changes a caller makes to clip, matrix or operator last only
// until the next call, and the returned context belongs to the DC and must not be destroyed.
cairo_t* GdiDc::cairo() {
    if (!_cr)
        return nullptr;
    cairo_reset_clip(_cr);
    // Only the context's own matrix is reset. The offset set in createForPixels lives on the
    // surface and stays in force.
    cairo_identity_matrix(_cr);
    cairo_new_path(_cr);
    cairo_set_antialias(_cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_operator(_cr, CAIRO_OPERATOR_OVER);
    if (_limited) {
        cairo_new_path(_cr);
        // The rectangles go into one path, so the clip is their union. Negative sizes are cut to
        // zero because Cairo would otherwise draw an inverted rectangle as a real area.
        for (const RectI& r : _region)
            cairo_rectangle(_cr, r.left, r.top, std::max(0, r.width()), std::max(0, r.height()));
        cairo_clip(_cr);
    }
    // This second clip intersects with the region above, so a caller's limit can never widen the
    // paint region.
    if (_clipped) {
        cairo_rectangle(_cr, _clip.left, _clip.top, std::max(0, _clip.width()), std::max(0, _clip.height()));
        cairo_clip(_cr);
    }
    return _cr;
}

bool GdiDc::fillSolidRect(const RectI& rect, uint32_t color) {
    cairo_t* cr = cairo();
    if (!cr || rect.isEmpty())
        return false;
    // SOURCE replaces the pixels along with their alpha, so the area ends up opaque whatever it
    // held before.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    setColor(cr, color);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(cr);
    return true;
}

bool GdiDc::fillRect(const RectF& rect, uint32_t argb) {
    cairo_t* cr = cairo();
    if (!cr || rect.isEmpty())
        return false;
    // Here red sits in bits 16 to 23, the reverse of a COLORREF, which is why setColor cannot be
    // used. 0x80FF0000 is red at 128 / 255, about half opacity.
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(cr);
    return true;
}

bool GdiDc::bitBlt(int32_t x, int32_t y, int32_t width, int32_t height, GdiDc& source, int32_t sourceX,
                   int32_t sourceY) {
    cairo_t* cr = cairo();
    // Only the source's surface is needed, so the source's own clip does not limit what is copied.
    if (!cr || !source._cr || width <= 0 || height <= 0)
        return false;
    cairo_surface_t* s = cairo_get_target(source._cr);
    cairo_surface_flush(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The source is placed so that its (sourceX, sourceY) falls on (x, y): with x = 50 and sourceX
    // = 20 its origin lies at 30. Parts of the rectangle beyond the source's edges are written as
    // transparent.
    cairo_set_source_surface(cr, s, x - sourceX, y - sourceY);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    return true;
}

bool GdiDc::drawImage(const GdiBitmap& image, const RectF& destination, const RectF& source,
                      GdiInterpolation interpolation, GdiWrapMode wrap) {
    cairo_t* cr = cairo();
    if (!cr || destination.isEmpty() || source.isEmpty() || !image.surface())
        return false;
    // The source rectangle as a surface of its own, so edge handling applies at its edges.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(image.surface(), source.left, source.top,
                                                               source.width(), source.height());
    cairo_pattern_t* p = cairo_pattern_create_for_surface(part);
    cairo_matrix_t m;
    // A pattern matrix maps destination to source, hence the inverted ratio. The translation added
    // next acts first: with a destination at 100, 200 wide, and a source 50 wide, x = 300 becomes
    // (300 - 100) * 0.25 = 50, the source's right edge.
    cairo_matrix_init_scale(&m, source.width() / destination.width(), source.height() / destination.height());
    cairo_matrix_translate(&m, -destination.left, -destination.top);
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_extend(p, wrap == GdiWrapMode::tileFlipXY ? CAIRO_EXTEND_REFLECT : CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, interpolation == GdiInterpolation::nearest    ? CAIRO_FILTER_NEAREST
                                : interpolation == GdiInterpolation::bilinear ? CAIRO_FILTER_BILINEAR
                                                                              : CAIRO_FILTER_BEST);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, destination.left, destination.top, destination.width(), destination.height());
    cairo_fill(cr);
    // These release only the local references; the context keeps the pattern as its source until
    // another is set.
    cairo_pattern_destroy(p);
    cairo_surface_destroy(part);
    return true;
}

bool GdiDc::getTextExtent(std::u16string_view text, SizeU& size) const {
    size = {};
    if (!_font)
        return false;
    Ref<TextLayout> l;
    // The format is shared with the font, so the wrapping change is made on a copy.
    Ref<TextFormat> f = std::make_shared<TextFormat>(*_font->format());
    f->setWordWrapping(WordWrapping::noWrap);
    if (failed(TextLayout::create(text, f, 1e6f, 1e6f, l)))
        return false;
    TextMetrics m;
    l->getMetrics(m);
    // The small deduction stops float noise from adding a pixel: 42.004 gives 42, while 42.3 still
    // rounds up to 43.
    size.width = static_cast<uint32_t>(std::ceil(m.widthIncludingTrailingWhitespace - 0.01f));
    // One line takes the font's own height, so it does not vary with the characters. Text with
    // line breaks takes the laid-out height below instead.
    size.height = static_cast<uint32_t>(std::max(0, _font->metrics().height));
    if (m.lineCount > 1)
        size.height = static_cast<uint32_t>(std::ceil(m.height - 0.01f));
    return true;
}

bool GdiDc::getTabbedTextExtent(std::u16string_view text, SizeU& size) const {
    return getTextExtent(text, size);
}

bool GdiDc::getTextMetrics(GdiTextMetrics& metrics) const {
    if (!_font)
        return false;
    metrics = _font->metrics();
    return true;
}

int32_t GdiDc::drawText(std::u16string_view text, RectI& rect, uint32_t format) {
    if (!_font)
        return 0;
    std::vector<TextRange> underlined;
    // From here on all ranges and lengths refer to the shown text, in which prefix ampersands have
    // been removed.
    const std::u16string shown = (format & DT_NOPREFIX)
                                     ? std::u16string(text)
                                     : stripPrefixes(text, (format & DT_HIDEPREFIX) != 0, underlined);
    Ref<TextFormat> f = std::make_shared<TextFormat>(*_font->format());
    f->setTextAlignment((format & DT_CENTER)  ? TextAlignment::center
                        : (format & DT_RIGHT) ? TextAlignment::trailing
                                              : TextAlignment::leading);
    // DT_SINGLELINE decides two things: vertical centring and bottom alignment work only with it,
    // and it overrides DT_WORDBREAK.
    const bool single = (format & DT_SINGLELINE) != 0;
    f->setParagraphAlignment(single && (format & DT_VCENTER)  ? ParagraphAlignment::center
                             : single && (format & DT_BOTTOM) ? ParagraphAlignment::far
                                                              : ParagraphAlignment::near);
    f->setWordWrapping(!single && (format & DT_WORDBREAK) ? WordWrapping::wholeWord : WordWrapping::noWrap);
    Trimming trimming;
    Ref<TrimmingSign> sign;
    if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
        trimming.granularity =
            (format & DT_WORD_ELLIPSIS) ? TrimmingGranularity::word : TrimmingGranularity::character;
        if (format & DT_PATH_ELLIPSIS) {
            trimming.delimiter = U'/';
            trimming.delimiterCount = 1;
        }
        sign = TrimmingSign::ellipsis();
    }
    f->setTrimming(trimming, sign);
    const bool calc = (format & DT_CALCRECT) != 0;
    const float boxWidth = std::max(0, rect.width());
    // Measuring must not be cut off by the rectangle's current height. The width is also freed for
    // a single line, while several lines still wrap at the rectangle's width.
    const float boxHeight = calc ? 1e6f : std::max(0, rect.height());
    Ref<TextLayout> l;
    if (failed(TextLayout::create(shown, f, calc && single ? 1e6f : boxWidth, boxHeight, l)))
        return 0;
    for (const TextRange& r : underlined)
        l->setUnderline(true, r);
    if (_font->logFont().underline)
        l->setUnderline(true, {0, static_cast<uint32_t>(shown.size())});
    if (_font->logFont().strikeOut)
        l->setStrikethrough(true, {0, static_cast<uint32_t>(shown.size())});
    TextMetrics m;
    l->getMetrics(m);
    const auto height = static_cast<int32_t>(std::ceil(m.height - 0.01f));
    // Measuring ends here without touching a Cairo context, so DT_CALCRECT works on a DC with no
    // bitmap selected. Left and top stay as given.
    if (calc) {
        rect.right = rect.left + static_cast<int32_t>(std::ceil(m.widthIncludingTrailingWhitespace - 0.01f));
        rect.bottom = rect.top + height;
        return height;
    }
    cairo_t* cr = cairo();
    if (!cr)
        return height;
    // This narrows the clip built by cairo() to the rectangle and is gone at the next drawing
    // call.
    if (!(format & DT_NOCLIP)) {
        cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
        cairo_clip(cr);
    }
    // The opaque background covers only the laid-out text, not the whole rectangle, and must be
    // painted before the glyphs. m.left and m.top carry the offsets that alignment produced.
    if (_bkMode == bkOpaque) {
        setColor(cr, _bkColor);
        cairo_rectangle(cr, rect.left + m.left, rect.top + m.top, m.widthIncludingTrailingWhitespace,
                        m.height);
        cairo_fill(cr);
    }
    setColor(cr, _textColor);
    l->render(cr, static_cast<float>(rect.left), static_cast<float>(rect.top), TextAntialiasMode::grayscale);
    return height;
}

// ---- back buffer ----

bool GdiBackBuffer::begin(GdiDc* target, const RectI& rect) {
    if (!target || inPaint() || rect.isEmpty() || rect.right <= 0 || rect.bottom <= 0)
        return false;
    _target = target;
    _rect = rect;
    if (!_memory)
        _memory = GdiDc::createMemoryDc();
    // The memory DC uses the target's coordinates, so the bitmap must reach from (0, 0) to the
    // rectangle's right and bottom. Each side grows separately: a 400 by 100 bitmap and a
    // rectangle ending at (300, 200) give 400 by 200. Old contents are not carried over.
    if (!_bitmap || _bitmap->width() < rect.right || _bitmap->height() < rect.bottom) {
        Ref<GdiBitmap> next;
        const int32_t w = std::max(_bitmap ? _bitmap->width() : 0, rect.right);
        const int32_t h = std::max(_bitmap ? _bitmap->height() : 0, rect.bottom);
        if (failed(GdiBitmap::create(w, h, next)))
            return false;
        _memory->selectBitmap(next);
        _bitmap = std::move(next);
    }
    // The saved level doubles as the mark of a paint in progress, so it is set last. If the
    // allocation above fails it is still 0 and end does nothing.
    _savedLevel = _memory->saveDc();
    return _savedLevel != 0;
}

void GdiBackBuffer::end() {
    if (!inPaint())
        return;
    // The copy obeys the target's clip but not one the painter left on the memory DC. Restoring
    // afterwards removes the painter's font, colours and clip so the next paint does not inherit
    // them.
    _target->bitBlt(_rect.left, _rect.top, _rect.width(), _rect.height(), *_memory, _rect.left, _rect.top);
    _memory->restoreDc(_savedLevel);
    _savedLevel = 0;
    _target = nullptr;
}

SizeU GdiBackBuffer::bitmapSize() const {
    return _bitmap ? SizeU{static_cast<uint32_t>(_bitmap->width()), static_cast<uint32_t>(_bitmap->height())}
                   : SizeU{};
}

} // namespace draw
