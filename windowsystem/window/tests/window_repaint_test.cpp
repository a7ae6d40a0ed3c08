// Repainting after layout changes: every child paints into its top-level window's surface, so a
// move, size, show, hide or restacking must have the old and the new place painted again. The
// picture left after any sequence of changes must equal a full repaint of the same tree.
#include <memory>
#include <random>

#include "windowsystem/window/tests/surface_oracle.h"
#include "windowsystem/window/tests/window_test_support.h"

using namespace surfaceoracle;
using namespace wintest;

namespace {

class Repaint : public ::testing::Test {
protected:
    void TearDown() override {
        creatingHandler() = nullptr;
        drain();
    }
};

/// A window that fills its client area with one colour, edged by a ring of another so that its
/// size shows in the picture too.
Handler solidPainter(uint32_t colour) {
    return [colour](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_ERASEBKGND)
            return 1;
        if (m != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        PaintTarget t;
        RECT client;
        GetClientRect(h, &client);
        if (GetPaintTarget(dc, &t) && !t.surface.isNull()) {
            for (const RECT& r : t.clip)
                for (LONG y = r.top; y < r.bottom; ++y)
                    for (LONG x = r.left; x < r.right; ++x) {
                        const LONG sx = x + t.origin.x, sy = y + t.origin.y;
                        if (sx < 0 || sy < 0 || sx >= t.surface.width || sy >= t.surface.height)
                            continue;
                        const bool edge = x == 0 || y == 0 || x == client.right - 1 || y == client.bottom - 1;
                        auto* row = reinterpret_cast<uint32_t*>(t.surface.pixels + sy * t.surface.stride);
                        row[sx] = edge ? colour ^ 0x00FFFFFFu : colour;
                    }
        }
        EndPaint(h, &ps);
        return 0;
    };
}

HWND paintedWindow(DWORD style, HWND parent, RECT r, uint32_t colour) {
    creatingHandler() = solidPainter(colour);
    HWND h = makeWindow(style, parent, r);
    creatingHandler() = nullptr;
    setHandler(h, solidPainter(colour));
    return h;
}

uint32_t pixelAt(HWND top, int x, int y) {
    const WindowSurface s = GetWindowPresenter()->surface(top);
    return reinterpret_cast<const uint32_t*>(s.pixels + y * s.stride)[x];
}

} // namespace

TEST_F(Repaint, AChildMovedUnderAClippingParentShowsAtItsNewPlaceOnly) {
    constexpr uint32_t white = 0xFFFFFFFFu, red = 0xFFFF0000u;
    HWND top = paintedWindow(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, nullptr, RECT{0, 0, 200, 200}, white);
    HWND child = paintedWindow(WS_CHILD | WS_VISIBLE, top, RECT{10, 10, 50, 50}, red);
    drain();
    ASSERT_EQ(pixelAt(top, 30, 30), red);
    SetWindowPos(child, nullptr, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    drain();
    EXPECT_EQ(pixelAt(top, 120, 140), red) << "the child shows at its new place";
    EXPECT_EQ(pixelAt(top, 30, 30), white) << "its old place shows the parent";
    DestroyWindow(top);
}

TEST_F(Repaint, AnySequenceOfLayoutChangesLeavesTheFullRepaintsPicture) {
    // A panel column like the editor's: a frame holding a side panel with a scroll viewport whose
    // tall content holds rows, beside sibling bars; some parents clip their children, some not.
    struct Case {
        uint32_t seed;
        bool clipChildren, clipSiblings;
    };
    const Case cases[] = {{1, true, true},  {2, true, true},   {3, false, true},
                          {4, true, false}, {5, false, false}, {6, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        const DWORD clip = c.clipChildren ? WS_CLIPCHILDREN : 0;
        const DWORD child = WS_CHILD | WS_VISIBLE | (c.clipSiblings ? WS_CLIPSIBLINGS : 0);
        HWND top = paintedWindow(WS_POPUP | WS_VISIBLE | clip, nullptr, RECT{0, 0, 320, 240}, 0xFF202020u);
        const std::unique_ptr<HWND__, BOOL (*)(HWND)> destroy(top, DestroyWindow); // also when a step fails
        HWND panel = paintedWindow(child | WS_CLIPCHILDREN, top, RECT{200, 10, 310, 230}, 0xFF304050u);
        HWND viewport = paintedWindow(child | clip, panel, RECT{5, 5, 105, 200}, 0xFF405060u);
        HWND content = paintedWindow(child | clip, viewport, RECT{0, 0, 90, 400}, 0xFF506070u);
        std::vector<HWND> rows;
        for (int i = 0; i < 8; ++i)
            rows.push_back(paintedWindow(child | clip, content, RECT{4, 4 + i * 48, 86, 48 + i * 48},
                                         0xFF800000u + static_cast<uint32_t>(i) * 0x1F10u));
        HWND label = paintedWindow(child, rows[0], RECT{2, 2, 40, 20}, 0xFF00C0C0u);
        HWND bar = paintedWindow(child, top, RECT{10, 200, 190, 230}, 0xFF0000C0u);
        HWND view = paintedWindow(child | clip, top, RECT{10, 10, 190, 190}, 0xFF101010u);
        HWND spot = paintedWindow(child, view, RECT{20, 20, 60, 60}, 0xFFC0C000u);
        const std::vector<HWND> movable = {panel, viewport, bar,     view,   spot,
                                           label, rows[1],  rows[3], rows[6]};
        std::mt19937 rng(c.seed);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        drain();
        int scroll = 0;
        for (int step = 0; step < 40; ++step) {
            HWND w = movable[static_cast<size_t>(pick(static_cast<int>(movable.size())))];
            RECT r;
            GetWindowRect(w, &r);
            POINT at{r.left, r.top};
            ScreenToClient(GetParent(w), &at);
            const int op = pick(6);
            std::string what;
            switch (op) {
            case 0: // move keeping the size
                SetWindowPos(w, nullptr, at.x + pick(41) - 20, at.y + pick(41) - 20, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                what = "move";
                break;
            case 1: // resize keeping the place
                SetWindowPos(w, nullptr, 0, 0, 10 + pick(120), 10 + pick(120), SWP_NOMOVE | SWP_NOZORDER);
                what = "resize";
                break;
            case 2: // hide or show
                ShowWindow(w, IsWindowVisible(w) ? SW_HIDE : SW_SHOWNA);
                what = "show/hide";
                break;
            case 3: // to the top or the bottom of its siblings
                SetWindowPos(w, pick(2) ? HWND_TOP : HWND_BOTTOM, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                what = "restack";
                break;
            case 4: // scroll the content the way a scroll window does
                scroll = std::clamp(scroll + pick(121) - 60, 0, 200);
                SetWindowPos(content, nullptr, 0, -scroll, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                if (pick(2))
                    UpdateWindow(content);
                what = "scroll";
                break;
            default: // the top-level window resized
                SetWindowPos(top, nullptr, 0, 0, 200 + pick(160), 160 + pick(120), SWP_NOMOVE | SWP_NOZORDER);
                what = "top-level resize";
                break;
            }
            drain();
            const std::vector<uint32_t> shown = pixelsOf(top);
            const std::vector<uint32_t> scratch = repaintedFromScratch(top);
            ASSERT_TRUE(samePicture(shown, scratch))
                << "step " << step << " (" << what << "): " << firstDifference(shown, scratch, top);
        }
    }
}
