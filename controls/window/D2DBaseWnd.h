#pragma once
// Drawing windows with the drawing layer's device contexts: a render target that keeps a window's
// drawing resources alive across resizes, lost devices and monitor changes and runs one frame per
// WM_PAINT clipped to the update rectangle (with an optional GDI pass), and the window base that
// every device-drawn control, panel and window derives from.
//
// Render mode 0 draws into a window target of the window; mode 1 into a presented chain of the
// window on the thread's device (the image window). UI thread only.

#include "controls/window/BaseWnd.h"
#include "render/RenderContext.h"
#include "windowsystem/draw/WindowTarget.h"

namespace PECTRL {

/// A window's drawing resources and its paint.
class CD2DRenderTarget {
public:
    CD2DRenderTarget(CWnd* owner, int renderMode);
    /// Releases everything without touching the thread's device.
    virtual ~CD2DRenderTarget();
    CD2DRenderTarget(const CD2DRenderTarget&) = delete;
    CD2DRenderTarget& operator=(const CD2DRenderTarget&) = delete;

    /// Makes the target, the device context and the brush; the first failure.
    virtual draw::HResult CreateDeviceResources();
    /// Releases the brush, the device context, the targets and the render context record.
    virtual void DiscardDeviceResources();
    virtual BOOL IsGdiCompatible() const { return m_bGdiCompatible; }
    /// TRUE when the resources exist or could be made; a failure shows the error message box.
    virtual BOOL EnsureDeviceResources();
    virtual void ReleaseDeviceResources();
    /// The monitor's colour context changed; windows that show images override it.
    virtual void OnColorContextChanged(draw::ColorContext* context);
    /// The window's drawing (client pixels; `update` the part to draw).
    virtual void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                        const THEME_COLORS* theme);
    /// GDI drawing after OnDraw on a GDI-compatible target.
    virtual void OnGdiPaint(draw::GdiDc* dc, int cx, int cy, DPI_METRICS* m, const THEME_COLORS* theme);

    /// Makes the resources unless they exist; on failure the device-loss reaction, no message.
    draw::HResult CreateResourcesOrReset();
    /// The paint: whole = TRUE paints the whole client area whatever the update region.
    void OnPaint(BOOL whole);
    draw::HResult CreateTargetBitmap();
    draw::HResult ResizeSwapChain(SIZE client);
    draw::HResult DrawFrame(int cx, int cy, const RECT& update, DPI_METRICS* m, const THEME_COLORS* theme,
                            const draw::Ref<draw::TextRenderingParams>& params);
    draw::HResult DrawGdiPass(int cx, int cy, DPI_METRICS* m, const THEME_COLORS* theme);

    draw::DeviceContext* GetDeviceContext() const { return m_deviceContext.get(); }
    draw::SolidColorBrush* GetBrush() const { return m_brush.get(); }
    const RenderContext& GetRenderContext() const { return m_renderContext; }
    BOOL IsSoftware() const { return m_bSoftware; }

    BOOL m_bGdiCompatible = 0;
    BOOL m_bWaitVSync = 0;
    draw::ColorF m_background{0, 0, 0, 1};

protected:
    /// A lost device: the thread's device is given back (the thread goes on with a software one).
    void OnDeviceLost(draw::HResult result);
    /// Whether a failed frame came from the thread's device being lost.
    bool DeviceWasLost(draw::HResult result) const;

    draw::Ref<draw::WindowRenderTarget> m_windowTarget;
    BOOL m_bSoftware = 0;
    RenderContext m_renderContext;
    draw::Ref<draw::PresentChain> m_swapChain;
    draw::Ref<draw::DeviceContext> m_deviceContext;
    draw::Ref<draw::SolidColorBrush> m_brush;
    CWnd* m_pOwner;
    int m_nRenderMode;

private:
    /// A paint that could not make its resources or draw was logged (reset by a drawn frame).
    BOOL m_bCreateFailureLogged = 0;
};

/// The window base drawn through a render target.
class CD2DBaseWnd : public CBaseWnd, public CD2DRenderTarget {
public:
    explicit CD2DBaseWnd(int renderMode = 0);
    ~CD2DBaseWnd() override;

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnDestroyWindow() override;
    /// Fills the update rectangle with the background slot.
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
    /// Selects the window's font (the background is already drawn).
    void OnGdiPaint(draw::GdiDc* dc, int cx, int cy, DPI_METRICS* m, const THEME_COLORS* theme) override;

protected:
    LRESULT OnMsgD2DPaint(WPARAM, LPARAM);
    LRESULT OnMsgDpiContextChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};

} // namespace PECTRL
