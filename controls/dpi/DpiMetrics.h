#pragma once
// The per-DPI metrics of the control library: one shared record per DPI pair holding every
// DPI-scaled layout size, the nine UI fonts (GDI form) and the nine text formats (DirectWrite form)
// indexed by the font index 0..8 of the text mix-in, and the measured row and item heights.

#include <array>
#include <cstdint>

#include "windowsystem/draw/Gdi.h"
#include "windowsystem/draw/Text.h"

namespace PECTRL {

/// The library-wide label width at 96 DPI (default 80). The application may replace it (1..120)
/// before the first metrics are built; metrics already built keep their value.
extern int g_nLabelWidth;

/// Numbers of the sizes of DPI_METRICS (other code refers to a size by its number).
enum DPI_SIZE : int {
    DPI_SIZE_SMALL_SPACING = 1, ///< 2, x
    DPI_SIZE_SPACING = 2,       ///< 4, x
    DPI_SIZE_LARGE_SPACING = 3, ///< 12, x
    DPI_SIZE_ROW_HEIGHT = 4,    ///< measured (16 before measuring), y
    DPI_SIZE_GAP = 5,           ///< 4, x
    DPI_SIZE_MARGIN = 6,        ///< 6, x
    DPI_SIZE_7 = 7,             ///< 50, x
    DPI_SIZE_8 = 8,             ///< 30, y
    DPI_SIZE_LABEL_WIDTH = 9,   ///< g_nLabelWidth, x
    DPI_SIZE_VALUE_WIDTH = 10,  ///< 35, x
    DPI_SIZE_11 = 11,           ///< 30, y
    DPI_SIZE_TEXT_PADDING = 12, ///< 8, x
    DPI_SIZE_COMBO_HEIGHT = 13, ///< measured (20 before measuring), y
    DPI_SIZE_14 = 14,           ///< 80, x
    DPI_SIZE_LINE = 15,         ///< 2, y
    DPI_SIZE_ITEM_HEIGHT = 16,  ///< measured: text height of "Pp" in font 5
    DPI_SIZE_ITEM_ROW = 17,     ///< size 16 + size 5
};

/// Number of UI fonts (font indexes 0..8).
constexpr int kDpiFontCount = 9;

/// The metrics of one DPI pair. Shared by every window at that DPI; never freed before exit.
struct DPI_METRICS {
    /// The seventeen sizes in device pixels; sizes[n - 1] is size n.
    std::array<int, 17> sizes{};
    /// TRUE once Build ran.
    int32_t built = 0;
    uint32_t xDpi = 96;
    uint32_t yDpi = 96;
    /// GDI fonts by font index (empty when a font could not be made).
    std::array<draw::Ref<draw::GdiFont>, kDpiFontCount> fonts;
    /// Text formats by font index (null when a format could not be made).
    std::array<draw::Ref<draw::TextFormat>, kDpiFontCount> textFormats;

    /// The 96-DPI defaults (unscaled sizes, no fonts).
    DPI_METRICS();
    /// Size number n (1..17).
    int Size(int n) const { return sizes[static_cast<size_t>(n - 1)]; }
    /// Scales the sizes to (x, y), makes the fonts and text formats and measures the heights; does
    /// nothing when already built.
    void Build(uint32_t x, uint32_t y);
    /// Drops the fonts and text formats.
    void ReleaseObjects();
    /// The GDI font of a font index (null for an index outside 0..8).
    draw::GdiFont* Font(int index) const;
    /// The text format of a font index (null for an index outside 0..8).
    draw::TextFormat* TextFormat(int index) const;
};

/// The font index of tooltips.
constexpr int kTooltipFontIndex = 5;

/// The shared record of a DPI pair, made and built on first request. Never null.
DPI_METRICS* GetDpiMetrics(uint32_t x, uint32_t y);

} // namespace PECTRL
