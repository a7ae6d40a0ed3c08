// The program's own cursors.
#include "controls/images/ProgramCursors.h"

#include <string>
#include <vector>

#include "controls/images/DpiAwareImage.h"
#include "controls/images/ResourceTable.h"
#include "windowsystem/window/WinApi.h"

namespace PECTRL {

namespace {
/// Hot spots of the seven sizes (32, 40, 48, 56, 64, 80, 96 pixels), one per DPI step.
constexpr POINT kHotSpots[7] = {{10, 12}, {12, 14}, {15, 17}, {17, 20}, {20, 22}, {25, 27}, {30, 33}};
} // namespace

// Collects the sizes whose picture decodes and makes one multi-size cursor from them, so a missing
// size costs only that size; an id other than the two hands gives null before any lookup.
HCURSOR LoadProgramCursor(UINT id) {
    if (id != IDC_HAND_OPEN && id != IDC_HAND_CLOSED)
        return nullptr;
    std::vector<std::unique_ptr<__DPIAWAREBITMAP>> bitmaps;
    std::vector<std::vector<uint32_t>> pixels;
    std::vector<CursorImage> images;
    for (size_t i = 0; i < 7; ++i) {
        // The id becomes part of the resource name: 1100 gives "cursor_1100[" followed by the
        // step's DPI and "]".
        const std::string name = "cursor_" + std::to_string(id) + "[" + std::to_string(kImageDpis[i]) + "]";
        const std::u16string wide(name.begin(), name.end());
        std::unique_ptr<__DPIAWAREBITMAP> bitmap = LoadResourceBitmap(GetProgramResources(), wide.c_str());
        if (!bitmap || !bitmap->imageInfo)
            continue;
        const XImageInfo& info = bitmap->imageInfo;
        const auto w = static_cast<size_t>(info.width()), h = static_cast<size_t>(info.height());
        // Premultiplied B, G, R, A bytes are the cursor's premultiplied 0xAARRGGBB words.
        std::vector<uint32_t> words(w * h);
        for (size_t y = 0; y < h; ++y) {
            // The row offset is worked out in signed arithmetic, so a negative stride would also
            // step correctly.
            const uint8_t* row = info.pixels() + static_cast<ptrdiff_t>(y) * info.stride();
            for (size_t x = 0; x < w; ++x) {
                const uint8_t* p = row + 4 * x;
                // Bytes 10 20 30 80 (hex) in memory become the word 0x80302010.
                words[y * w + x] =
                    (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
            }
        }
        pixels.push_back(std::move(words));
        CursorImage image;
        image.width = static_cast<int32_t>(w);
        image.height = static_cast<int32_t>(h);
        // The hot spot goes by the DPI step i and not by the position in `images`, so a skipped
        // size does not shift the later ones.
        image.hotX = kHotSpots[i].x;
        image.hotY = kHotSpots[i].y;
        images.push_back(image);
        bitmaps.push_back(std::move(bitmap));
    }
    // The pointers are taken once `pixels` has stopped growing; its buffers must live until the
    // cursor call below returns.
    for (size_t i = 0; i < images.size(); ++i)
        images[i].pixels = pixels[i].data();
    return images.empty() ? nullptr
                          : ::CreateCursorFromImages(images.data(), static_cast<int>(images.size()));
}

} // namespace PECTRL
