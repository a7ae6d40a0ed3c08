#pragma once
// The text factory: one object through which drawing code makes text formats,
// layouts, trimming signs and rendering parameters (the calls are the static
// ones of the text types; the object exists so code can hold one factory).

#include <string_view>
#include <vector>

#include "windowsystem/draw/DeviceContext.h"
#include "windowsystem/draw/Text.h"

namespace draw {

class TextFactory {
public:
    HResult createTextFormat(std::u16string_view family, FontWeight weight, FontStyle style,
                             FontStretch stretch, float size, std::u16string_view locale,
                             Ref<TextFormat>& format) const {
        return TextFormat::create(family, weight, style, stretch, size, locale, format);
    }
    HResult createTextLayout(std::u16string_view text, const Ref<TextFormat>& format, float maxWidth,
                             float maxHeight, Ref<TextLayout>& layout) const {
        return TextLayout::create(text, format, maxWidth, maxHeight, layout);
    }
    /// The ellipsis sign (the same for every format).
    HResult createEllipsisTrimmingSign(const TextFormat&, Ref<TrimmingSign>& sign) const {
        sign = TrimmingSign::ellipsis();
        return hr::ok;
    }
    /// Text rendering of a monitor: grey antialiasing on every monitor.
    HResult createMonitorRenderingParams(Ref<TextRenderingParams>& params) const {
        params = std::make_shared<TextRenderingParams>();
        return hr::ok;
    }
    std::vector<std::u16string> fontFamilies() const { return installedFontFamilies(); }
};

} // namespace draw
