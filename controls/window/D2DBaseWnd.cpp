// The render target of device-drawn windows and their window base.
#include "controls/window/D2DBaseWnd.h"

#include <algorithm>
#include <cstdio>

#include "controls/text/UiText.h"
#include "controls/window/ConnectedCtrl.h"
#include "controls/window/MessageBox.h"
#include "foundation/log/XLog.h"
#include "image/process/IPConfigs.h"
#include "windowsystem/draw/HwndTarget.h"

namespace PECTRL {

namespace {

// Without a configuration object the answer is false, the same as with hwAccl set.
bool softwareWanted() {
    const ImageProcess::IPConfigs* configs = ImageProcess::getConfigs();
    return configs && !configs->hwAccl;
}

// The formatted text is plain ASCII, so widening it char by char gives correct UTF-16; 0x8899000C
// becomes "drawing error 0x8899000C".
std::u16string resultMessage(draw::HResult result) {
    char text[64];
    std::snprintf(text, sizeof text, "drawing error 0x%08X", static_cast<unsigned>(result));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

/// A frame that cannot be made or drawn: the update region is let go of, else the window would get
/// WM_PAINT again at once, forever; the next invalidation tries again. The failure is logged unless
/// one was logged since the window last drew a frame.
void giveUpPaint(CWnd* owner, BOOL& logged, const char16_t* what, draw::HResult result) {
    const HWND hwnd = owner->m_hWnd;
    if (!logged) {
        logged = 1;
        const CString name = owner->GetWindowText();
        logMessageW(XLogLevel::error, "", u"%s window \"%s\" (id %d): %s", what, name.str().c_str(),
                    ::GetDlgCtrlID(hwnd), resultMessage(result).c_str());
    }
    ::ValidateRect(hwnd, nullptr);
}

} // namespace

CD2DRenderTarget::CD2DRenderTarget(CWnd* owner, int renderMode)
    : m_pOwner(owner), m_nRenderMode(renderMode) {}

// What was made from the device goes first, the render context record that holds the device last.
CD2DRenderTarget::~CD2DRenderTarget() {
    m_brush.reset();
    m_deviceContext.reset();
    m_windowTarget.reset();
    m_swapChain.reset();
    ReleaseRenderContext(m_renderContext);
}

// A failure can leave part of the resources behind: in mode 1 the device context exists before the
// chain does. Since a set m_deviceContext counts as "resources exist", EnsureDeviceResources,
// CreateResourcesOrReset and OnPaint discard everything after a failure here.
draw::HResult CD2DRenderTarget::CreateDeviceResources() {
    draw::HResult hr = GetThreadRenderContext(m_renderContext, softwareWanted() ? 1 : 0);
    if (draw::failed(hr))
        return hr;
    const HWND hwnd = m_pOwner->m_hWnd;
    if (m_nRenderMode == 0) {
        draw::WindowRenderTargetProperties props;
        // The target takes these settings when it is made, so a later change of the flags reaches
        // it only when the resources are made again.
        props.device = m_renderContext.d2dDevice;
        props.gdiCompatible = m_bGdiCompatible != 0;
        props.immediately = !m_bWaitVSync;
        hr = draw::CreateHwndRenderTarget(*GetD2DFactory(), hwnd, props, m_windowTarget);
        if (draw::failed(hr))
            return hr;
        // In mode 0 both members refer to the same object: drawing goes through m_deviceContext,
        // while m_windowTarget is kept for its size and resize calls.
        m_deviceContext = m_windowTarget;
        m_bSoftware = m_renderContext.useWarp != 0;
    } else if (m_nRenderMode == 1) {
        hr = m_renderContext.d2dDevice->createDeviceContext(m_deviceContext);
        if (draw::failed(hr))
            return hr;
        hr = draw::CreateHwndPresentChain(*m_renderContext.d2dDevice, hwnd, m_swapChain);
        if (draw::failed(hr))
            return hr;
        m_swapChain->setMaximumFrameLatency(1);
        m_swapChain->setBackgroundColor(m_background);
        hr = CreateTargetBitmap();
        if (draw::failed(hr))
            return hr;
    }
    // A brush that cannot be made does not fail the creation, so drawing code has to test m_brush.
    // Any render mode other than 0 and 1 gets here without a device context and still returns ok.
    m_brush.reset();
    if (m_deviceContext)
        m_deviceContext->createSolidColorBrush({0, 0, 0, 1}, m_brush);
    return draw::hr::ok;
}

void CD2DRenderTarget::DiscardDeviceResources() {
    m_brush.reset();
    m_deviceContext.reset();
    m_windowTarget.reset();
    m_swapChain.reset();
    ReleaseRenderContext(m_renderContext);
    m_bSoftware = 0;
}

bool CD2DRenderTarget::DeviceWasLost(draw::HResult result) const {
    if (draw::isDeviceLoss(result))
        return true;
    // A window target reports its device's loss as recreateTarget; the device tells which it was.
    return m_renderContext.d2dDevice && draw::isDeviceLoss(m_renderContext.d2dDevice->lostResult());
}

// Must run before DiscardDeviceResources, because both the test and the release need the device in
// m_renderContext, which discarding lets go of.
void CD2DRenderTarget::OnDeviceLost(draw::HResult result) {
    if (DeviceWasLost(result))
        ReleaseThreadRenderContext(m_renderContext);
}

// A failure holds the caller in a modal box until the user answers it. The paint path therefore
// calls CreateDeviceResources itself and only logs.
BOOL CD2DRenderTarget::EnsureDeviceResources() {
    if (m_deviceContext)
        return 1;
    const draw::HResult hr = CreateDeviceResources();
    if (draw::succeeded(hr))
        return 1;
    OnDeviceLost(hr);
    DiscardDeviceResources();
    CString text;
    text.Format(u"%s:(CD2DRenderTarget)%s", GetLangString(u"IDS_MSG_UNKNOWN_ERROR"),
                resultMessage(hr).c_str());
    ShowMessageBox(text, MB_ICONHAND, nullptr);
    return 0;
}

void CD2DRenderTarget::ReleaseDeviceResources() {
    DiscardDeviceResources();
}

// After a failure m_deviceContext is null again, so the next call makes a new attempt.
draw::HResult CD2DRenderTarget::CreateResourcesOrReset() {
    if (m_deviceContext)
        return draw::hr::ok;
    const draw::HResult hr = CreateDeviceResources();
    if (draw::failed(hr)) {
        OnDeviceLost(hr);
        DiscardDeviceResources();
    }
    return hr;
}

void CD2DRenderTarget::OnColorContextChanged(draw::ColorContext*) {}
void CD2DRenderTarget::OnDraw(draw::DeviceContext*, int, int, const RECT*, DPI_METRICS*,
                              const THEME_COLORS*) {}
void CD2DRenderTarget::OnGdiPaint(draw::GdiDc*, int, int, DPI_METRICS*, const THEME_COLORS*) {}

// Points the device context at the chain's current buffer. A resize replaces that buffer, so this
// has to run again after each one.
draw::HResult CD2DRenderTarget::CreateTargetBitmap() {
    draw::Ref<draw::Bitmap> buffer;
    const draw::HResult hr = m_swapChain->getBuffer(buffer);
    if (draw::failed(hr))
        return hr;
    m_deviceContext->setTarget(buffer);
    return draw::hr::ok;
}

// `client` only decides whether a resize is needed; resizeBuffers itself is given no size.
draw::HResult CD2DRenderTarget::ResizeSwapChain(SIZE client) {
    const draw::SizeU now = m_swapChain->size();
    if (now.width == static_cast<uint32_t>(client.cx) && now.height == static_cast<uint32_t>(client.cy))
        return draw::hr::ok;
    // The device context holds the old buffer as its target, and a chain cannot resize its buffers
    // while one is still held.
    m_deviceContext->setTarget(nullptr);
    draw::HResult hr = m_swapChain->resizeBuffers();
    if (draw::succeeded(hr))
        return CreateTargetBitmap();
    // A device lost during the resize is given back while the record still names it; then
    // everything is made anew, including a chain and its target bitmap, so no resize is left to
    // do.
    if (draw::isDeviceLoss(hr)) {
        ReleaseThreadRenderContext(m_renderContext);
        DiscardDeviceResources();
        return CreateDeviceResources();
    }
    return hr;
}

// There is no BeginPaint here, so the update region stays until it is validated by hand. Every way
// out either validates the window, which ends this paint, or invalidates it on purpose to get
// another WM_PAINT with new resources.
void CD2DRenderTarget::OnPaint(BOOL whole) {
    const HWND hwnd = m_pOwner->m_hWnd;
    CRect client;
    m_pOwner->GetClientRect(&client);
    RECT update = client;
    if (!whole && ::GetUpdateRect(hwnd, &update, 0))
        ::IntersectRect(&update, &update, &client);
    // A window with no client area, such as a minimised one, ends here, so no target is made or
    // resized to zero.
    if (::IsRectEmpty(&update)) {
        ::ValidateRect(hwnd, nullptr);
        return;
    }
    // For a client area of 800 by 600 and an update rectangle of 0, 0, 100, 50 the frame is
    // partial: drawing is clipped to that corner, and in mode 1 only that corner is presented.
    bool partial = CRect(update) != client;
    if (!m_deviceContext) {
        const draw::HResult hr = CreateDeviceResources();
        if (draw::failed(hr)) {
            OnDeviceLost(hr);
            DiscardDeviceResources();
            giveUpPaint(m_pOwner, m_bCreateFailureLogged, u"cannot make the drawing resources of", hr);
            return;
        }
    }
    DPI_CONTEXT* ctx = GetWndDpiContext(m_pOwner);
    const MONITOR_CONTEXT* monitor = ctx->monitorContext;
    const draw::Ref<draw::TextRenderingParams> params = monitor ? monitor->renderingParams : nullptr;

    draw::HResult hr = draw::hr::ok;
    const draw::SizeU size{static_cast<uint32_t>(client.Width()), static_cast<uint32_t>(client.Height())};
    bool draw = true;
    if (m_nRenderMode == 0) {
        // A resized target no longer holds the last frame, so the whole client area is drawn,
        // whatever the update region was.
        if (m_windowTarget->targetPixelSize() != size) {
            hr = m_windowTarget->resize(size);
            update = client;
            partial = false;
        }
    } else if (m_nRenderMode == 1) {
        if (m_swapChain->size() != size) {
            hr = ResizeSwapChain({client.Width(), client.Height()});
            update = client;
            partial = false;
        }
    } else {
        draw = false;
    }
    // m_deviceContext is tested again because ResizeSwapChain may have discarded and remade the
    // resources.
    if (draw && draw::succeeded(hr) && m_deviceContext) {
        draw::Ref<draw::DrawingStateBlock> block;
        GetD2DFactory()->createDrawingStateBlock(nullptr, nullptr, block);
        if (block) {
            m_deviceContext->beginDraw();
            // Saving the state here and restoring it before endDraw keeps a transform or text
            // setting changed by OnDraw from reaching the next frame.
            m_deviceContext->saveDrawingState(*block);
        }
        const draw::RectF clip{static_cast<float>(update.left), static_cast<float>(update.top),
                               static_cast<float>(update.right), static_cast<float>(update.bottom)};
        // The rectangle lies on whole pixels, so an aliased clip cuts exactly at its edges without
        // blending them. The clip must be popped before endDraw, which fails on an unbalanced
        // push.
        if (partial)
            m_deviceContext->pushAxisAlignedClip(clip, draw::AntialiasMode::aliased);
        DrawFrame(client.Width(), client.Height(), update, ctx->metrics, ctx->Theme(), params);
        if (partial)
            m_deviceContext->popAxisAlignedClip();
        if (block) {
            m_deviceContext->restoreDrawingState(*block);
            // Drawing calls return no result of their own; their errors surface here, and this
            // result decides what happens to the frame.
            hr = m_deviceContext->endDraw();
        }
        if (m_nRenderMode == 1 && draw::succeeded(hr)) {
            // Mode 1 needs this extra step to show the frame. A partial frame names the one
            // rectangle that changed, a whole frame names none.
            const draw::RectI dirty{update.left, update.top, update.right, update.bottom};
            hr = partial ? m_swapChain->present({&dirty, 1}) : m_swapChain->present();
        }
    }
    if (draw::succeeded(hr)) {
        ::ValidateRect(hwnd, nullptr);
        m_bCreateFailureLogged = 0;
        return;
    }
    // Asked before anything is discarded, since the answer may come from the device in
    // m_renderContext.
    const bool lost = DeviceWasLost(hr);
    if (lost)
        ReleaseThreadRenderContext(m_renderContext);
    // These results can be cured by new resources: they are dropped and the window invalidated, so
    // the next WM_PAINT makes them and draws the whole client area. Any other failure would only
    // repeat, so it is logged and the paint given up.
    if (lost || hr == draw::hr::displayStateInvalid || hr == draw::hr::recreateTarget) {
        DiscardDeviceResources();
        ::InvalidateRect(hwnd, nullptr, 1);
        return;
    }
    giveUpPaint(m_pOwner, m_bCreateFailureLogged, u"cannot draw", hr);
}

// The order sets what covers what: OnDraw first, GDI drawing over it, and the disabled veil last,
// so that it dims both.
draw::HResult CD2DRenderTarget::DrawFrame(int cx, int cy, const RECT& update, DPI_METRICS* m,
                                          const THEME_COLORS* theme,
                                          const draw::Ref<draw::TextRenderingParams>& params) {
    m_deviceContext->setTextRenderingParams(params);
    OnDraw(m_deviceContext.get(), cx, cy, &update, m, theme);
    if (IsGdiCompatible())
        DrawGdiPass(cx, cy, m, theme);
    // The owner is only known as a CWnd, so the cast finds out whether it has a veil at all. An
    // index past the theme's slots is held to the last slot.
    if (auto* base = dynamic_cast<CBaseWnd*>(m_pOwner); base && base->m_bDisabledVeil) {
        const uint64_t index = std::min<uint64_t>(base->GetBkColorIndex(), kThemeSlotCount - 1);
        DrawDisabledVeilRect(m_pOwner, m_deviceContext.get(), cx, cy, (*theme)[static_cast<int>(index)]);
    }
    return draw::hr::ok;
}

// Between getGdiDc and releaseGdiDc the target belongs to GDI, so OnGdiPaint must draw through
// `dc` and not through the device context. The saved state is restored before the release, which
// drops the fonts and colours selected in between.
draw::HResult CD2DRenderTarget::DrawGdiPass(int cx, int cy, DPI_METRICS* m, const THEME_COLORS* theme) {
    draw::Ref<draw::GdiDc> dc;
    const draw::HResult hr = m_deviceContext->getGdiDc(dc);
    if (draw::failed(hr))
        return hr;
    const int32_t level = dc->saveDc();
    OnGdiPaint(dc.get(), cx, cy, m, theme);
    dc->restoreDc(level);
    m_deviceContext->releaseGdiDc();
    return draw::hr::ok;
}

// ---- the window base ----

BEGIN_MESSAGE_MAP(CD2DBaseWnd, CBaseWnd)
afx::onMessage(WM_PAINT, &CD2DBaseWnd::OnMsgD2DPaint),
    afx::onMessage(WMP_DPI_CONTEXT_CHANGED, &CD2DBaseWnd::OnMsgDpiContextChanged),
    END_MESSAGE_MAP()

        CD2DBaseWnd::CD2DBaseWnd(int renderMode)
    : CD2DRenderTarget(this, renderMode) {}

CD2DBaseWnd::~CD2DBaseWnd() = default;

// The drawing resources are tried only when the base succeeded; a failure of either makes the
// initialisation fail.
BOOL CD2DBaseWnd::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    return CBaseWnd::OnInitWindow(m, theme) && EnsureDeviceResources();
}

// The resources are bound to the window handle, so they go before the base handles the
// destruction.
void CD2DBaseWnd::OnDestroyWindow() {
    DiscardDeviceResources();
    CBaseWnd::OnDestroyWindow();
}

void CD2DBaseWnd::OnDraw(draw::DeviceContext* dc, int, int, const RECT* update, DPI_METRICS*,
                         const THEME_COLORS* theme) {
    if (!m_brush || !update)
        return;
    const uint64_t index = std::min<uint64_t>(m_nBkColorIndex, kThemeSlotCount - 1);
    // The brush is shared by all drawing of this window and keeps its last colour, so each user
    // sets the colour before filling.
    m_brush->setColor((*theme)[static_cast<int>(index)]);
    dc->fillRectangle({static_cast<float>(update->left), static_cast<float>(update->top),
                       static_cast<float>(update->right), static_cast<float>(update->bottom)},
                      *m_brush);
}

// The selection lasts for this GDI pass only, since DrawGdiPass restores the saved state. The font
// index is clamped, so -1 selects font 0; without metrics the font stays as it was.
void CD2DBaseWnd::OnGdiPaint(draw::GdiDc* dc, int, int, DPI_METRICS* m, const THEME_COLORS*) {
    if (m)
        dc->selectFont(m->fonts[static_cast<size_t>(std::clamp(m_nFontIndex, 0, kDpiFontCount - 1))]);
}

LRESULT CD2DBaseWnd::OnMsgD2DPaint(WPARAM, LPARAM) {
    CD2DRenderTarget::OnPaint(0);
    return 0;
}

LRESULT CD2DBaseWnd::OnMsgDpiContextChanged(WPARAM wParam, LPARAM lParam) {
    CBaseWnd::OnMsgDpiContextChanged(wParam, lParam);
    // Missing resources are made first so that an OnColorContextChanged override finds a device
    // context. If that fails, the override is not called and no message box is shown.
    if (!m_deviceContext) {
        const draw::HResult hr = CreateDeviceResources();
        if (draw::failed(hr)) {
            OnDeviceLost(hr);
            DiscardDeviceResources();
            return 0;
        }
    }
    const auto* ctx = reinterpret_cast<const DPI_CONTEXT*>(lParam);
    if (ctx && ctx->monitorContext)
        OnColorContextChanged(ctx->monitorContext->colorContext.get());
    return 0;
}

} // namespace PECTRL
