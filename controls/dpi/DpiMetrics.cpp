#include "controls/dpi/DpiMetrics.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "controls/DpiScale.h"
#include "render/RenderContext.h"

namespace PECTRL {

int g_nLabelWidth = 80;

namespace {

// The nine UI fonts: text-format size and weight, GDI size and weight (points).
struct FontSpec {
    float formatPoints;
    draw::FontWeight formatWeight;
    int gdiPoints;
    int gdiWeight;
};
constexpr FontSpec kFonts[kDpiFontCount] = {
    {14, draw::FontWeight::normal, 14, 400}, {13, draw::FontWeight::normal, 13, 400},
    {12, draw::FontWeight::normal, 12, 400}, {10, draw::FontWeight::normal, 9, 400},
    {8, draw::FontWeight::normal, 8, 400},   {9, draw::FontWeight::normal, 9, 400},
    {9, draw::FontWeight::bold, 9, 700},     {13, draw::FontWeight::normal, 13, 400},
    {8, draw::FontWeight::normal, 8, 400},
};

// Height of "Pp" in a font, measured the GDI way (ascent plus descent); 0 without a font.
int textHeightOfPp(const draw::Ref<draw::GdiFont>& font) {
    if (!font)
        return 0;
    draw::Ref<draw::GdiBitmap> bitmap;
    if (draw::GdiBitmap::create(1, 1, bitmap) != draw::hr::ok)
        return 0;
    draw::Ref<draw::GdiDc> dc = draw::GdiDc::createForGdiBitmap(bitmap);
    dc->selectFont(font);
    draw::SizeU size;
    return dc->getTextExtent(u"Pp", size) ? static_cast<int>(size.height) : 0;
}

// Height of a drop-down-list combo box showing one line of a font, as the window classes' combo box
// lays itself out: its selection field is the line and 2 pixels, the frame around it 6 more, at
// every DPI.
int MeasureComboHeight(const draw::GdiFont* font) {
    if (!font)
        return 20;
    const draw::GdiTextMetrics tm = font->metrics();
    return tm.height + 8;
}

std::mutex g_metricsLock;
std::map<uint32_t, std::unique_ptr<DPI_METRICS>>& metricsMap() {
    static auto* map = new std::map<uint32_t, std::unique_ptr<DPI_METRICS>>(); // kept until exit
    return *map;
}

} // namespace

DPI_METRICS::DPI_METRICS() {
    sizes = {2, 4, 12, 16, 4, 6, 50, 30, g_nLabelWidth, 35, 30, 8, 20, 80, 2, 0, 0};
}

draw::GdiFont* DPI_METRICS::Font(int index) const {
    return index >= 0 && index < kDpiFontCount ? fonts[static_cast<size_t>(index)].get() : nullptr;
}

draw::TextFormat* DPI_METRICS::TextFormat(int index) const {
    return index >= 0 && index < kDpiFontCount ? textFormats[static_cast<size_t>(index)].get() : nullptr;
}

void DPI_METRICS::ReleaseObjects() {
    for (auto& f : fonts)
        f.reset();
    for (auto& t : textFormats)
        t.reset();
}

void DPI_METRICS::Build(uint32_t x, uint32_t y) {
    if (built)
        return;
    built = 1;
    xDpi = x;
    yDpi = y;

    // The fixed sizes on their axis; the label width is the library-wide value now.
    struct Fixed {
        int number, value;
        bool vertical;
    };
    const Fixed fixed[] = {{1, 2, false},   {2, 4, false},  {3, 12, false}, {5, 4, false},
                           {6, 6, false},   {7, 50, false}, {8, 30, true},  {9, g_nLabelWidth, false},
                           {10, 35, false}, {11, 30, true}, {12, 8, false}, {14, 80, false},
                           {15, 2, true}};
    for (const Fixed& f : fixed)
        sizes[static_cast<size_t>(f.number - 1)] = ScaleByDpi(f.value, f.vertical ? y : x);

    ReleaseObjects();
    draw::TextFactory* text = GetDWriteFactory();
    for (int i = 0; i < kDpiFontCount; ++i) {
        const FontSpec& spec = kFonts[i];
        draw::Ref<draw::TextFormat> format;
        if (text->createTextFormat(
                draw::kUiFontFamily, spec.formatWeight, draw::FontStyle::normal, draw::FontStretch::normal,
                spec.formatPoints * static_cast<float>(y) / 72.0f, u"", format) == draw::hr::ok)
            textFormats[static_cast<size_t>(i)] = format;
        draw::LogFont lf;
        lf.height = static_cast<int32_t>(std::lround(-static_cast<double>(spec.gdiPoints) * y / 72.0));
        lf.weight = spec.gdiWeight;
        lf.faceName = draw::kUiFontFamily;
        draw::Ref<draw::GdiFont> font;
        if (draw::GdiFont::create(lf, font) == draw::hr::ok)
            fonts[static_cast<size_t>(i)] = font;
    }

    // Row height from font 3, item heights from font 5.
    const int pp3 = textHeightOfPp(fonts[3]);
    sizes[DPI_SIZE_ROW_HEIGHT - 1] = std::max(pp3 + ScaleByDpi(2, y), ScaleByDpi(16, y));
    sizes[DPI_SIZE_ITEM_HEIGHT - 1] = textHeightOfPp(fonts[5]);
    sizes[DPI_SIZE_ITEM_ROW - 1] = Size(DPI_SIZE_ITEM_HEIGHT) + Size(DPI_SIZE_GAP);
    sizes[DPI_SIZE_COMBO_HEIGHT - 1] = MeasureComboHeight(fonts[5].get());
}

DPI_METRICS* GetDpiMetrics(uint32_t x, uint32_t y) {
    std::lock_guard<std::mutex> lock(g_metricsLock);
    auto& map = metricsMap();
    auto& slot = map[x | (y << 16)];
    if (!slot) {
        slot = std::make_unique<DPI_METRICS>();
        slot->Build(x, y);
    }
    return slot.get();
}

} // namespace PECTRL
