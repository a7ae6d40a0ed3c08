#pragma once
// Draws the versions of a DPI-aware image through an image renderer bound to a window's device
// context, with the monitor's colour management (the images are sRGB). The renderer keeps the version
// it was given last, so a redraw at the same DPI makes no new bitmap. UI thread only.

#include "controls/images/DpiAwareImage.h"
#include "render/ImageRenderer.h"

namespace PECTRL {

struct MONITOR_CONTEXT;

class CDpiImageDrawer {
public:
    /// Binds the renderer to the window's device context (when the window makes its resources).
    draw::HResult Bind(const draw::Ref<draw::DeviceContext>& deviceContext);
    /// Lets the renderer go (when the window discards its resources).
    void Reset();
    /// The monitor's profile becomes the destination (null: sRGB).
    void SetMonitor(const MONITOR_CONTEXT* monitor);
    /// Draws a version scaled to `size` with its top-left corner at `at`, only the part `part` of the
    /// scaled picture when given; false when nothing was drawn.
    bool Draw(draw::DeviceContext& dc, const __DPIAWAREBITMAP* version, SIZE size, POINT at,
              const draw::RectF* part = nullptr);

private:
    ImageProcess::D2D::WICBitmapRenderer m_renderer;
    const __DPIAWAREBITMAP* m_pVersion = nullptr;
};

} // namespace PECTRL
