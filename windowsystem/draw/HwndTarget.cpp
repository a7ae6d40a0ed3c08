/*
 * Connects window handles to the drawing layer, both as a place to show finished frames and as a
 * source of pixels to draw on. Presenting takes a device context of the window, looks up the
 * top-level surface behind it, copies the visible changed rows there and releases the context. The
 * two creation functions wrap a checked handle in such a surface for a target or a chain. A paint
 * context can also be wrapped directly, so drawing goes straight into the surface with no copy.
 */
#include "windowsystem/draw/HwndTarget.h"

#include <algorithm>
#include <cstring>

#include "windowsystem/window/Presenter.h"
#include "windowsystem/window/WinApi.h"

namespace draw {

SizeU HwndSurface::clientSize() const {
    RECT r{};
    if (!GetClientRect(_hwnd, &r))
        return {};
    return {static_cast<uint32_t>(std::max(0, r.right - r.left)),
            static_cast<uint32_t>(std::max(0, r.bottom - r.top))};
}

void HwndSurface::present(const FrameView& frame, std::span<const RectI> dirty) {
    // A context of the window gives its place in the top-level surface and what of it is visible; releasing
    // the context hands the visible area to the presenter.
    HDC dc = GetDC(_hwnd);
    if (!dc)
        return;
    PaintTarget t;
    if (GetPaintTarget(dc, &t) && !t.surface.isNull()) {
        const RectI whole{0, 0, static_cast<int32_t>(frame.size.width),
                          static_cast<int32_t>(frame.size.height)};
        const RectI all[1] = {whole};
        // An empty dirty list means the whole frame. Dirty rectangles that overlap are simply
        // copied twice.
        for (const RectI& d : dirty.empty() ? std::span<const RectI>(all) : dirty)
            for (const RECT& c : t.clip) {
                // Client coordinates: within the frame, the dirty rectangle and the visible part; then the
                // surface.
                RectI r = intersect(intersect(d, whole), RectI{c.left, c.top, c.right, c.bottom});
                // The surface bounds in client coordinates: with an origin of (10, 30) and a
                // surface 200 wide, client x may run from -10 to 190. This keeps the copy below
                // inside the surface memory.
                r = intersect(r, RectI{-t.origin.x, -t.origin.y, t.surface.width - t.origin.x,
                                       t.surface.height - t.origin.y});
                // An empty intersection has no rows or no width, so nothing is copied.
                for (int32_t y = r.top; y < r.bottom; ++y)
                    std::memcpy(t.surface.pixels + static_cast<int64_t>(t.surface.stride) * (y + t.origin.y) +
                                    4 * static_cast<int64_t>(r.left + t.origin.x),
                                frame.pixels + frame.stride * y + 4 * static_cast<int64_t>(r.left),
                                static_cast<size_t>(r.width()) * 4);
            }
    }
    ReleaseDC(_hwnd, dc);
}

HResult CreateHwndRenderTarget(Factory& factory, HWND hwnd, const WindowRenderTargetProperties& properties,
                               Ref<WindowRenderTarget>& target) {
    if (!IsWindow(hwnd))
        return hr::invalidArg;
    return factory.createWindowRenderTarget(std::make_shared<HwndSurface>(hwnd), properties, target);
}

HResult CreateHwndPresentChain(Device& device, HWND hwnd, Ref<PresentChain>& chain) {
    if (!IsWindow(hwnd))
        return hr::invalidArg;
    return device.createPresentChain(std::make_shared<HwndSurface>(hwnd), chain);
}

Ref<GdiDc> GdiDcForPaintContext(HDC paintContext) {
    PaintTarget t;
    if (!GetPaintTarget(paintContext, &t) || t.surface.isNull())
        return nullptr;
    // The clip rectangles stay in client coordinates; the origin passed below moves drawing to its
    // place in the surface, whose pixels are used directly.
    std::vector<RectI> clip;
    for (const RECT& c : t.clip)
        clip.push_back({c.left, c.top, c.right, c.bottom});
    return GdiDc::createForPixels(t.surface.pixels, t.surface.width, t.surface.height, t.surface.stride,
                                  {static_cast<float>(t.origin.x), static_cast<float>(t.origin.y)},
                                  std::move(clip));
}

} // namespace draw
