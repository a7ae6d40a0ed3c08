#pragma once
// Drawing into windows of the window layer: a window's client area as the
// surface a window target or a presented chain shows its frames on, and a
// GDI-facade device context over a paint context (BeginPaint or GetDC).

#include "windowsystem/draw/Factory.h"
#include "windowsystem/draw/Gdi.h"
#include "windowsystem/draw/WindowTarget.h"
#include "windowsystem/window/WinTypes.h"

namespace draw {

/// The client area of a window, inside its top-level window's surface. Frames are copied into the part of
/// the client area that is visible (children with WS_CLIPCHILDREN and covered parts are left alone) and
/// handed to the window layer's presenter. Used on the window's thread.
class HwndSurface : public WindowSurface {
public:
    explicit HwndSurface(HWND hwnd) : _hwnd(hwnd) {}
    /// The client size; 0 x 0 for a window that is gone.
    SizeU clientSize() const override;
    void present(const FrameView& frame, std::span<const RectI> dirty) override;
    HWND hwnd() const { return _hwnd; }

private:
    HWND _hwnd;
};

/// A window target (render mode 0) over a window's client area.
HResult CreateHwndRenderTarget(Factory& factory, HWND hwnd, const WindowRenderTargetProperties& properties,
                               Ref<WindowRenderTarget>& target);
/// The presented chain (render mode 1) of a window's client area on a device.
HResult CreateHwndPresentChain(Device& device, HWND hwnd, Ref<PresentChain>& chain);

/// A GDI-facade device context drawing into a paint context of the window layer: client coordinates, clipped
/// to the paint region. Null for an unknown context or a window without pixels (message-only, hidden). The
/// context must outlive it; EndPaint or ReleaseDC shows what was drawn.
Ref<GdiDc> GdiDcForPaintContext(HDC paintContext);

} // namespace draw
