// The gallery page of the image-window tools' cursors: the brush cursor at three sizes (the cross alone,
// a hard brush, a soft brush with its dashed outer circle) and the colour picker's three eyedroppers, on
// a light and a dark background, at the page's DPI.
#include <memory>
#include <vector>

#include "controls/gallery/ControlGallery.h"
#include "display/tools/BrushTool.h"
#include "display/tools/ProgramCursors.h"

using namespace PECTRL;
using namespace PECTRL::IMGWND_TOOL;

namespace ctrlgallery {

namespace tool_cursor_pages {

/// A window showing cursor pictures in a row, half of it light and half dark.
class CursorBoard : public CD2DBaseWnd {
public:
    // A square picture: pixels holds side * side 32-bit values, row after row without padding, as
    // the pitch of side * 4 bytes in OnDraw expects.
    struct Item {
        int side = 0;
        std::vector<uint32_t> pixels;
    };
    std::vector<Item> items;

    // Paints the two background halves, then walks the items from left to right and draws each one
    // twice, once per half.
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override {
        CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
        draw::Ref<draw::SolidColorBrush> light, dark;
        dc->createSolidColorBrush({0.85f, 0.78f, 0.72f, 1}, light);
        dc->createSolidColorBrush({0.18f, 0.16f, 0.15f, 1}, dark);
        const auto w = static_cast<float>(cx), h = static_cast<float>(cy);
        dc->fillRectangle({0, 0, w, h / 2}, *light);
        dc->fillRectangle({0, h / 2, w, h}, *dark);
        const float gap = static_cast<float>(ScaleByDpi(12, m->xDpi));
        float x = gap;
        for (const Item& item : items) {
            draw::BitmapProperties props;
            draw::Ref<draw::Bitmap> bitmap;
            const auto side = static_cast<uint32_t>(item.side);
            // A picture that gives no bitmap is skipped before x advances, so it leaves no hole in
            // the row.
            if (dc->createBitmap({side, side}, item.pixels.data(), item.side * 4, props, bitmap) !=
                draw::hr::ok)
                continue;
            const auto s = static_cast<float>(item.side);
            // Centres the picture vertically in each half: with h 310 and a side of 32 the tops
            // are 61.5 and 216.5.
            for (float top : {(h / 2 - s) / 2, h / 2 + (h / 2 - s) / 2}) {
                const draw::RectF r{x, top, x + s, top + s};
                dc->drawBitmap(*bitmap, &r, 1.0f, draw::InterpolationMode::nearestNeighbor);
            }
            x += s + gap;
        }
    }
};

std::unique_ptr<gallery::Page> cursorPage(double scale) {
    struct Page : ControlPage {
        explicit Page(double sc) : ControlPage(sc, 560, 330, 19) {
            HostWindow& h = host();
            h.caption(u"brush: cross only, hard R0 20, soft R0 30 / 60; eyedroppers: set, expand, exclude", 8,
                      2, 544, 16);
            auto& board = make<CursorBoard>();
            // The radii are given for 96 DPI and scaled here; at 144 DPI the pair 30 / 60 becomes
            // 45 / 90.
            const double s = h.dpi() / 96.0;
            const draw::ColorF white{1, 1, 1, 1}, grey{0.5f, 0.5f, 0.5f, 1};
            // Inner and outer radius. Equal values make a hard brush and differing ones a soft
            // brush; 8 is the size that shows the cross alone.
            for (const auto& [inner, outer] :
                 std::vector<std::pair<double, double>>{{8, 8}, {20, 20}, {30, 60}}) {
                BrushCursorPicture picture;
                // A brush that cannot be drawn is left out of the row.
                if (DrawBrushCursor(inner * s, outer * s, s, white, grey, picture))
                    board.items.push_back({picture.side, picture.pixels});
            }
            for (int id : {IDC_PROGRAM_PICKER, IDC_PROGRAM_PICKER_PLUS, IDC_PROGRAM_PICKER_MINUS}) {
                ProgramCursorPicture picture = DrawProgramCursor(id, h.px(32));
                board.items.push_back({picture.side, picture.pixels});
            }
            // Created visible only after the items are filled in, so that its first paint already
            // has them all.
            board.CreateEx(WS_CHILD | WS_VISIBLE, 0, h.box(0, 20, 560, 310), u"cursors", &h, 100);
        }
        // Takes the windows down before the base part of the page is destroyed.
        ~Page() override { host().DestroyWindow(); }
    };
    return std::make_unique<Page>(scale);
}

// A namespace-scope constant, so the page registers itself during static initialisation and
// nothing has to call it.
const gallery::PageListRegistration kToolCursorPages([] {
    return std::vector<gallery::PageKind>{pageKind("tool_cursors", cursorPage)};
});

} // namespace tool_cursor_pages

} // namespace ctrlgallery
