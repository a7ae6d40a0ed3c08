#pragma once
// The text layout cache of a control: the last text layout it built, rebuilt only when the text,
// the box, the DPI, the font, the flags or the underline changed; and the text drawing calls built
// on it (plain, coloured, with the library's one-pixel shadow) and text measuring.

#include <cstdint>
#include <string>

#include "controls/dpi/DpiMetrics.h"
#include "controls/dpi/ThemeColors.h"
#include "windowsystem/draw/DeviceContext.h"
#include "windowsystem/draw/Text.h"
#include "windowsystem/window/WinTypes.h"

namespace PECTRL {

/// One cached layout. Belongs to one control; used on the UI thread.
struct TextLayoutCache {
    /// The cached layout (null: none).
    draw::Ref<draw::TextLayout> layout;
    /// The text as given to the last build (the cache key).
    std::u16string text;
    draw::SizeF maxSize{0, 0};
    int fontIndex = -1;
    UINT flags = 0;
    UINT dpi = 0;
    BOOL underline = 0;
    /// "&" marks access keys (shown underlined, the "&" removed).
    BOOL prefix = 0;
    /// Set by the owner to force the next update to rebuild.
    BOOL rebuild = 0;
    /// Updates that reused the layout, and updates that built one (counted for diagnostics).
    uint64_t hits = 0;
    uint64_t misses = 0;

    void Init(BOOL prefixFlag);
    /// Drops the layout and its key.
    void Release();
    /// Forgets what the layout was built from (the next update rebuilds).
    void ClearKey();

    /// Builds the layout for a text (`length` units, or up to the terminating zero when negative) in
    /// a box, or reuses the cached one when nothing that shapes it changed. The result of the build
    /// (ok when reused); a failed build leaves the cache empty.
    draw::HResult Update(LPCWSTR text, int length, int fontIndex, UINT flags, const draw::SizeF* maxSize,
                         const DPI_METRICS* m, BOOL underline);
    /// Width and height of the text's layout; (0, 0) for a null or empty text or when it cannot be made.
    draw::SizeF Measure(LPCWSTR text, int fontIndex, UINT flags, const draw::SizeF* maxSize,
                        const DPI_METRICS* m, BOOL underline);
};

/// The text with its access keys processed: runs of "&" collapsed to one, each "&" removed and the
/// characters that followed one recorded as ranges (start, 1).
struct PREFIXED_TEXT {
    std::u16string text;
    std::vector<draw::TextRange> accessKeys;
};
PREFIXED_TEXT ProcessAccessKeys(std::u16string_view text);

/// Draws a text into a rectangle with a brush: invalidArg without target or text; ok and nothing
/// drawn for an empty text; else the cache is updated for the rectangle's size and its layout drawn
/// at the rectangle's top-left (ok also when no layout could be made).
draw::HResult DrawTextLayoutInRect(TextLayoutCache* cache, draw::DeviceContext* target, LPCWSTR text,
                                   int fontIndex, UINT flags, const draw::RectF* rect, draw::Brush* brush,
                                   const DPI_METRICS* m, BOOL underline);
/// The same with a solid colour (a brush made for the call).
draw::HResult DrawTextLayoutColored(TextLayoutCache* cache, draw::DeviceContext* target, LPCWSTR text,
                                    int fontIndex, UINT flags, const draw::RectF* rect,
                                    const draw::ColorF* colour, const DPI_METRICS* m, BOOL underline);
/// The text with the library's shadow: first in theme slot 44 moved right and down by the DPI unit,
/// then (when that did not fail) in the brush at the rectangle. Returns the shadow pass's result.
draw::HResult DrawTextScaled(TextLayoutCache* cache, draw::DeviceContext* target, LPCWSTR text, int fontIndex,
                             UINT flags, const draw::RectF* rect, draw::Brush* brush, const DPI_METRICS* m,
                             const THEME_COLORS* theme, BOOL underline);
/// DrawTextScaled with a colour for the main pass.
draw::HResult DrawTextScaledColored(TextLayoutCache* cache, draw::DeviceContext* target, LPCWSTR text,
                                    int fontIndex, UINT flags, const draw::RectF* rect,
                                    const draw::ColorF* colour, const DPI_METRICS* m,
                                    const THEME_COLORS* theme, BOOL underline);

} // namespace PECTRL
