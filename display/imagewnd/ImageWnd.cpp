// The image window: life cycle, images, colour set-up, zoom and view geometry, links to a partner
// window and to navigator controls, and colour sampling.
#include "display/imagewnd/ImageWnd.h"

#include <algorithm>
#include <cmath>

#include "controls/text/UiText.h"
#include "controls/window/ConnectedCtrl.h"
#include "display/imagewnd/ImageWndDispatch.h"
#include "display/imagewnd/NavigatorCtrl.h"
#include "imagefile/ToneCurve.h"
#include "render/DisplayEffects.h"
#include "render/RenderContext.h"

namespace PECTRL {

namespace {

// Indices 0 to 6 are divisors and 7 to 12 multipliers, which is why 2 appears twice. One to one is
// not in the table; it is a zoom mode of its own. kStepText must keep the same order.
constexpr int kStepFactor[kZoomStepCount] = {16, 10, 8, 6, 4, 3, 2, 2, 3, 4, 6, 8, 10};
constexpr const char16_t* kStepText[kZoomStepCount] = {u"1:16", u"1:10", u"1:8", u"1:6", u"1:4",
                                                       u"1:3",  u"1:2",  u"2:1", u"3:1", u"4:1",
                                                       u"6:1",  u"8:1",  u"10:1"};

/// A usable image: positive size, 1, 3 or 4 channels, top-down rows, pixels.
bool valid(const CImageDataInfo* image) {
    return image && image->isUsable();
}

// Scales a 96 DPI length and rounds to the nearest pixel: 10 becomes 15 at 144 DPI and 13 at 120
// DPI.
int scaledPx(int dpi, int value96) {
    return dpi == 96 ? value96 : static_cast<int>(std::lround(dpi * static_cast<double>(value96) / 96.0));
}

} // namespace

// Index 4 gives 0.25 and index 7 gives 2.0; an index outside the table gives 1.0 rather than
// reading past it.
double ZoomStepScale(int index) {
    if (index < 0 || index >= kZoomStepCount)
        return 1.0;
    return index <= 6 ? 1.0 / kStepFactor[index] : static_cast<double>(kStepFactor[index]);
}

const char16_t* ZoomStepText(int index) {
    return index >= 0 && index < kZoomStepCount ? kStepText[index] : u"";
}

BEGIN_MESSAGE_MAP(CImageWnd, CD2DBaseWnd)
afx::onMessage(WM_LBUTTONDOWN, &CImageWnd::OnMsgLButtonDownImg),
    afx::onMessage(WM_LBUTTONUP, &CImageWnd::OnMsgLButtonUp),
    afx::onMessage(WM_LBUTTONDBLCLK, &CImageWnd::OnMsgLButtonDblClk),
    afx::onMessage(WM_RBUTTONDOWN, &CImageWnd::OnMsgRButtonDown),
    afx::onMessage(WM_RBUTTONUP, &CImageWnd::OnMsgRButtonUp),
    afx::onMessage(WM_MOUSEMOVE, &CImageWnd::OnMsgMouseMoveImg),
    afx::onMessage(WM_MOUSEWHEEL, &CImageWnd::OnMsgMouseWheel),
    afx::onMessage(WM_MOUSELEAVE, &CImageWnd::OnMsgMouseLeaveImg),
    afx::onMessage(WM_SETCURSOR, &CImageWnd::OnMsgSetCursor),
    afx::onMessage(WM_KEYDOWN, &CImageWnd::OnMsgKeyDown), afx::onMessage(WM_KEYUP, &CImageWnd::OnMsgKeyUp),
    afx::onMessage(WM_SYSKEYDOWN, &CImageWnd::OnMsgSysKeyDown),
    afx::onMessage(WM_SYSKEYUP, &CImageWnd::OnMsgSysKeyUp),
    afx::onMessage(WM_CAPTURECHANGED, &CImageWnd::OnMsgCaptureChanged),
    afx::onMessage(WM_KILLFOCUS, &CImageWnd::OnMsgKillFocus),
    afx::onMessage(WM_SIZE, &CImageWnd::OnMsgSizeImg), afx::onMessage(WM_TIMER, &CImageWnd::OnMsgTimer),
    END_MESSAGE_MAP()

    // ---- life cycle ----

    CImageWnd::CImageWnd(int priorityLevel)
    : CD2DBaseWnd(1), m_nPriorityLevel(priorityLevel) {
    m_bTakesFocus = 1;
    GetD2DFactory()->createDrawingStateBlock(nullptr, nullptr, m_stateBlock);
}

CImageWnd::~CImageWnd() {
    // Destroyed here, while this class's handlers still run, so that tools, navigator controls and
    // the threads are let go of; the base's destructor would only see a plain window.
    if (m_hWnd)
        DestroyWindow();
    // The quit message has to be posted before the join, which would otherwise wait on a thread
    // still in its message loop.
    if (m_renderThread.joinable()) {
        if (m_renderThreadId)
            ::PostThreadMessage(m_renderThreadId, WM_QUIT, 0, 0);
        m_renderThread.join();
    }
    // OnDestroyWindow normally has joined this thread already; this covers one that is still
    // running when the object goes.
    if (m_prepThread.joinable()) {
        ::PostThreadMessage(m_prepThreadId, WM_QUIT, 0, 0);
        m_prepThread.join();
    }
    // The flag stands for a read lock still held on m_rwLock, so it is cleared and the lock given
    // back once.
    if (m_bLive) {
        m_bLive = 0;
        m_rwLock.endRead();
    }
}

int CImageWnd::Dpi() const {
    const DPI_CONTEXT* ctx = m_pDpiContext ? m_pDpiContext : &m_ownDpiContext;
    return ctx->metrics ? static_cast<int>(ctx->metrics->xDpi) : 96;
}

// The empty border, 10 px at 96 DPI, that fit leaves around the image and that scrolling may show
// beyond its edges.
int CImageWnd::GetMargin() const {
    return scaledPx(Dpi(), 10);
}

SIZE CImageWnd::ClientSize() const {
    if (!m_hWnd)
        return {0, 0};
    CRect r;
    GetClientRect(&r);
    return {r.Width(), r.Height()};
}

// Widens a too small rectangle to two margins plus one pixel, 21 px at 96 DPI and 31 at 144, so
// that fit has at least one pixel left for the image. A parent without a DPI context counts as 96
// DPI.
BOOL CImageWnd::Create(const RECT& rect, CWnd* parent, UINT id) {
    int dpi = 96;
    if (parent && parent->m_hWnd) {
        try {
            if (const DPI_CONTEXT* ctx = GetWndDpiContext(parent); ctx && ctx->metrics)
                dpi = static_cast<int>(ctx->metrics->xDpi);
        } catch (const std::exception&) {
        }
    }
    const int minimum = 2 * scaledPx(dpi, 10) + 1;
    RECT r = rect;
    r.right = std::max<LONG>(r.right, r.left + minimum);
    r.bottom = std::max<LONG>(r.bottom, r.top + minimum);
    return CBaseWnd::Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, r, u"ImgWnd", parent,
                            id);
}

BOOL CImageWnd::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    SetBkColorIndex(22);
    SetFontIndex(2);
    // The new thread holds a reference to this local, so the method may not return before the
    // thread has set it. The flag is set after the queue exists and the id is stored, so messages
    // can be posted as soon as the wait ends.
    std::atomic<bool> started{false};
    m_prepThread = std::thread([this, &started] {
        MSG msg;
        ::PeekMessage(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE); // makes the thread's queue
        m_prepThreadId = ::GetCurrentThreadId();
        started = true;
        PreparationThreadProc();
    });
    while (!started)
        std::this_thread::yield();
    return 1;
}

// The order matters: navigators and tools are let go while the image is still attached, ClearImage
// then stops work on the images, and only after that is the preparation thread ended. The base
// comes last because the timer still needs the window handle.
void CImageWnd::OnDestroyWindow() {
    NotifyNavigators(0);
    RemoveAllTools();
    ClearImage(1);
    if (m_prepThread.joinable()) {
        ::PostThreadMessage(m_prepThreadId, WM_QUIT, 0, 0);
        m_prepThread.join();
        // UpdateScale posts to the thread only when this id is not 0.
        m_prepThreadId = 0;
    }
    ::KillTimer(m_hWnd, kAutoScrollTimer);
    CD2DBaseWnd::OnDestroyWindow();
}

// ---- images ----

BOOL CImageWnd::SetImage(CImageDataInfo* display, CImageDataInfo* source, CImageDataInfo* before,
                         CImageDataInfo* mask) {
    // Both kinds of background work stop before any image pointer changes. The window keeps bare
    // pointers and frees none of the images, so the caller must keep them alive until they are
    // replaced or cleared.
    StopRenderThread();
    CancelPreparation(1);
    // An unusable display image is refused while the old one is still attached.
    if (!valid(display))
        return 0;
    // From here the old image is gone, so a refused mask below leaves the window empty. No
    // repaint, as the new image follows.
    ClearImage(0);
    if (valid(mask)) {
        // A mask must be 8-bit and exactly as large as the display image, because SampleColors
        // indexes it with the same coordinates. An unusable mask is treated as none.
        if (mask->pixelFormat() != XPixelFormats::Mask8 || mask->width() != display->width() ||
            mask->height() != display->height())
            return 0;
    } else {
        mask = nullptr;
    }
    m_pDisplay = display;
    m_nImageWidth = static_cast<int>(display->width());
    m_nImageHeight = static_cast<int>(display->height());
    // A source or before image of another size is dropped without an error, so later code can use
    // one set of coordinates for all of them.
    const auto sameSize = [&](CImageDataInfo* image) {
        return image && image->width() == display->width() && image->height() == display->height() ? image
                                                                                                   : nullptr;
    };
    m_pSource = sameSize(source);
    m_pBefore = sameSize(before);
    m_pMask = mask;
    BuildSmallCopies();
    NotifyNavigators(2);
    // Painted when the interface thread is next free rather than at once: whoever attaches an image
    // (opening a photo) renders its first frame right after, and that is what the paint should show.
    m_bPaintLater = true;
    // Applies the current mode again, because a new image size gives fit and fill another scale.
    // The mode and step survive from the previous image.
    SetZoom(m_nZoomMode, &m_nZoomIndex, nullptr);
    m_bPaintLater = false;
    ForEachTool(IWT_EVENT_IMAGE_ATTACHED, [](IImageWndTool* t) { t->OnImageAttached(); });
    Redraw(0);
    return 1;
}

// Swaps images under an unchanged view. With the same size, zoom and scroll stay as they are; with
// another size, or nothing shown so far, it becomes a full SetImage.
BOOL CImageWnd::UpdateImage(CImageDataInfo* display, CImageDataInfo* source, CImageDataInfo* before,
                            BOOL now) {
    StopRenderThread();
    CancelPreparation(1);
    if (m_pDisplay && !valid(display))
        return 0;
    if (m_hWnd)
        ::KillTimer(m_hWnd, kRerenderTimer);
    if (!m_pDisplay || !display || display->width() != m_nImageWidth || display->height() != m_nImageHeight)
        return SetImage(display, source, before, nullptr);
    const auto sameSize = [&](CImageDataInfo* image) {
        return image && image->width() == display->width() && image->height() == display->height() ? image
                                                                                                   : nullptr;
    };
    m_pDisplay = display;
    m_pSource = sameSize(source);
    m_pBefore = sameSize(before);
    BuildSmallCopies();
    // Below one to one a quick preview is shown while new scaled copies are prepared. Otherwise
    // the image is redrawn, rendered at once, or rendered after 250 ms; each call restarts that
    // timer, so a quick run of updates ends in one render.
    if (m_bPrepared) {
        StopRenderThread();
        RenderPreview();
        RequestPreparation();
    } else if (!m_pSource) {
        Redraw(1);
    } else if (now) {
        Rerender();
    } else if (m_hWnd) {
        ::SetTimer(m_hWnd, kRerenderTimer, 250);
    }
    NotifyNavigators(3);
    ForEachTool(IWT_EVENT_IMAGE_UPDATED, [](IImageWndTool* t) { t->OnImageUpdated(); });
    return 1;
}

void CImageWnd::ClearImage(BOOL repaint) {
    StopRenderThread();
    CancelPreparation(1);
    // Tools hear of it while the image pointers are still valid.
    if (m_pDisplay)
        ForEachTool(IWT_EVENT_IMAGE_DETACHED, [](IImageWndTool* t) { t->OnImageDetached(); });
    if (m_hWnd)
        ::KillTimer(m_hWnd, kRerenderTimer);
    ReleaseSmallCopies();
    {
        // The write lock keeps the scaled copies from being freed while a reader such as
        // SampleColors is inside them.
        life_read_write_lock writer(&m_rwLock, 2);
        ReleasePreparedCopies();
    }
    m_pDisplay = m_pSource = m_pBefore = m_pMask = nullptr;
    m_nImageWidth = m_nImageHeight = m_nScaledW = m_nScaledH = 0;
    m_scroll = m_offset = m_prepOrigin = m_center = {0, 0};
    m_nVisibleW = m_nVisibleH = 0;
    m_viewX = m_viewY = m_viewW = m_viewH = 0;
    // SetImage passes 0 because it notifies and redraws itself once the new image is in place.
    if (repaint) {
        Redraw(1);
        NotifyNavigators(1);
    }
}

// ---- colour ----

void CImageWnd::SetImageColorSpace(const XColorSpace& space) {
    m_colorSpace = space;
    // An empty space turns colour conversion off: both converters are emptied, and SampleColors
    // then returns the raw values as its third set.
    if (space.isEmpty()) {
        SetColorContexts(XColorSpaceConverter(), XColorSpace());
        m_samplingConverter = XColorSpaceConverter();
        return;
    }
    XColorSpace monitorSpace;
    if (m_hWnd) {
        const DPI_CONTEXT* ctx = GetDpiContext();
        if (ctx && ctx->monitorContext)
            monitorSpace = ctx->monitorContext->colorSpace;
    }
    // Without a window or a known monitor profile, built-in space 0 stands in for the monitor.
    if (monitorSpace.isEmpty())
        monitorSpace = XColorSpace::builtIn(0);
    SetColorContexts(XColorSpaceConverter::get(space, monitorSpace, false), space);
    // Sampling converts to built-in space 0 instead of the monitor's space, so sampled values do
    // not depend on the screen the window is on.
    m_samplingConverter = XColorSpaceConverter::get(space, XColorSpace::builtIn(0), false);
}

void CImageWnd::SetColorContexts(const XColorSpaceConverter& displayConverter, const XColorSpace& space) {
    m_displayConverter = displayConverter;
    m_colorSpace = space;
    m_imageColorContext.reset();
    if (!space.isEmpty())
        draw::ColorContext::fromColorSpace(space, m_imageColorContext);
    if (m_hWnd) {
        // Sent rather than posted, so it has been handled with the new converter before the redraw
        // below is requested.
        SendMessage(WMP_DPI_CONTEXT_CHANGED, 0, reinterpret_cast<LPARAM>(GetDpiContext()));
        if (m_pDisplay)
            Redraw(0);
    }
}

void CImageWnd::SetRawExposure(const ImageFile::ToneMapParams* record) {
    // Only the pointer is kept and SampleColors reads through it later, so the record must outlive
    // its use here. It is stored even while the effect does not exist.
    m_pRawExposure = record;
    if (!m_rawExposure)
        return;
    using ImageProcess::D2D::RawExposureEffect;
    if (record) {
        m_rawExposure->setValue(RawExposureEffect::Enabled, 1u);
        m_rawExposure->setValue(RawExposureEffect::IsFakeRaw,
                                static_cast<uint32_t>(record->fromWorkingSpace));
        // Exposure is in stops: +1 doubles the values and -1 halves them.
        m_rawExposure->setValue(RawExposureEffect::ExpMul, std::pow(2.0f, record->exposureEV));
        m_rawExposure->setValue(RawExposureEffect::RawMax, record->whitePoint);
    } else {
        m_rawExposure->setValue(RawExposureEffect::Enabled, 0u);
        m_rawExposure->setValue(RawExposureEffect::IsFakeRaw, 1u);
        m_rawExposure->setValue(RawExposureEffect::ExpMul, 1.0f);
        m_rawExposure->setValue(RawExposureEffect::RawMax, 1.0f);
    }
}

void CImageWnd::SetDisplayFlags(uint32_t flags) {
    if (flags == m_displayFlags)
        return;
    m_displayFlags = flags;
    Redraw(1);
}

// ---- zoom and view ----

double CImageWnd::GetZoomScale(int mode, const int* index) const {
    if (!m_pDisplay || mode == ZOOM_ONE)
        return 1.0;
    const SIZE c = ClientSize();
    const double w = m_nImageWidth, h = m_nImageHeight;
    // Fill takes the larger ratio so that the client area is covered, fit the smaller one inside
    // the margins; neither enlarges. A 4000 x 3000 image in 800 x 480 at 96 DPI fills at 0.2 and
    // fits at 460 / 3000, about 0.153.
    if (mode == ZOOM_FILL)
        return std::min(1.0, std::max(std::max<LONG>(c.cx, 1) / w, std::max<LONG>(c.cy, 1) / h));
    if (mode == ZOOM_FIT) {
        const int m = GetMargin();
        return std::min(1.0,
                        std::min(std::max<LONG>(c.cx - 2 * m, 1) / w, std::max<LONG>(c.cy - 2 * m, 1) / h));
    }
    if (mode == ZOOM_STEP)
        return ZoomStepScale(index ? *index : m_nZoomIndex);
    return 1.0;
}

std::u16string CImageWnd::GetZoomText(int mode, int index) {
    switch (mode) {
    case ZOOM_FIT:
        return GetLangString(u"IDS_IMGWND_FIT");
    case ZOOM_FILL:
        return GetLangString(u"IDS_IMGWND_FILL");
    case ZOOM_ONE:
        return u"1:1";
    case ZOOM_STEP:
        return ZoomStepText(index);
    default:
        return u"";
    }
}

// Changes the zoom so that the image point under the anchor, or under the client centre if none is
// given, stays where it is. The guard is up while this window pushes its own zoom to the partner
// and stops the change from coming back.
void CImageWnd::SetZoom(int mode, const int* index, const POINT* anchor) {
    if (m_bZoomGuard)
        return;
    // UpdateScale compares with these to tell whether the zoom really changed, and the anchor
    // below is converted with the old scale.
    m_nPrevMode = m_nZoomMode;
    m_dPrevScale = m_dScale;
    m_nZoomMode = mode;
    if (mode == ZOOM_STEP) {
        if (!index)
            return;
        m_nZoomIndex = *index;
    }
    // Without an image there is no view to compute, but the partner still gets the zoom.
    if (!m_pDisplay) {
        if (m_pPartner && m_pPartner->IsValidWindow() && !m_pPartner->m_bZoomGuard) {
            m_bZoomGuard = 1;
            m_pPartner->SetZoom(m_nZoomMode, &m_nZoomIndex, nullptr);
            m_bZoomGuard = 0;
        }
        return;
    }
    const SIZE c = ClientSize();
    const POINT p = anchor ? *anchor : POINT{c.cx / 2, c.cy / 2};
    // View origin and offset are still those of the old scale here. With origin 400, scale 1 and
    // anchor 200 the point is image column 600.
    const double ix = std::clamp(m_viewX + (p.x - m_offset.x) / m_dPrevScale, 0.0, m_nImageWidth - 1.0);
    const double iy = std::clamp(m_viewY + (p.y - m_offset.y) / m_dPrevScale, 0.0, m_nImageHeight - 1.0);
    UpdateScale();
    // A first pass gives origin and offset at the new scale, which the correction needs. In the
    // example at 2:1, scroll 400 gives origin 200, and adding (600 - 200) * 2 - 200 makes the
    // scroll 1000; the second pass then has origin 500, and 500 + 200 / 2 is 600 again.
    UpdateView();
    m_scroll.x += static_cast<LONG>(std::lround((ix - m_viewX) * m_dScale)) + m_offset.x - p.x;
    m_scroll.y += static_cast<LONG>(std::lround((iy - m_viewY) * m_dScale)) + m_offset.y - p.y;
    UpdateView();
    Redraw(!m_bPaintLater);
}

// Moves to the next scale above or below the current one, going by the scale and not by the last
// step used. Fit and fill are neighbours: zooming in from fit goes to fill first, zooming out from
// fill goes to fit.
void CImageWnd::ZoomStep(BOOL in, const POINT* anchor) {
    if (!m_pDisplay)
        return;
    const double f = GetZoomScale(ZOOM_FIT), F = GetZoomScale(ZOOM_FILL), s = m_dScale;
    // The scales of the steps in order, with one to one (mode 2) between indices 6 and 7.
    struct Step {
        double scale;
        int mode, index;
    };
    // Must stay in ascending order, as both searches take the first match. For example, a scale of
    // 0.2 goes in to 1:4 and, unless the mode is fill, out to 1:6. The index is unused for one to
    // one.
    static const Step steps[] = {{1.0 / 16, 3, 0}, {1.0 / 10, 3, 1}, {1.0 / 8, 3, 2}, {1.0 / 6, 3, 3},
                                 {1.0 / 4, 3, 4},  {1.0 / 3, 3, 5},  {1.0 / 2, 3, 6}, {1.0, 2, 0},
                                 {2, 3, 7},        {3, 3, 8},        {4, 3, 9},       {6, 3, 10},
                                 {8, 3, 11},       {10, 3, 12}};
    int mode = -1, index = 0;
    if (in) {
        if (m_nZoomMode == ZOOM_STEP && m_nZoomIndex == 12)
            return;
        if (m_nZoomMode == ZOOM_FIT && F > f) {
            mode = ZOOM_FILL;
        } else {
            for (const Step& st : steps)
                if (s < st.scale) {
                    mode = st.mode;
                    index = st.index;
                    break;
                }
        }
    } else {
        if (m_nZoomMode == ZOOM_FILL && F > f) {
            mode = ZOOM_FIT;
        } else {
            for (auto it = std::rbegin(steps); it != std::rend(steps); ++it)
                if (s > it->scale) {
                    mode = it->mode;
                    index = it->index;
                    break;
                }
            // Reached at 1:16 or less, where only a very large image still has a smaller fill or
            // fit scale to go to.
            if (mode < 0) {
                if (s > F)
                    mode = ZOOM_FILL;
                else if (s > f)
                    mode = ZOOM_FIT;
            }
        }
    }
    // There is no further scale in this direction, so the zoom stays.
    if (mode < 0)
        return;
    SetZoom(mode, mode == ZOOM_STEP ? &index : nullptr, anchor);
}

void CImageWnd::UpdateScale() {
    m_dScale = 1.0;
    m_bPrepared = 0;
    if (!m_pDisplay)
        return;
    m_dScale = GetZoomScale(m_nZoomMode);
    // Below one to one the window shows scaled copies made by the preparation thread; from one to
    // one upward it renders the visible part instead.
    m_bPrepared = m_dScale < 1.0;
    // At least one pixel, however narrow the image is.
    m_nScaledW = std::max(static_cast<int>(std::lround(m_nImageWidth * m_dScale)), 1);
    m_nScaledH = std::max(static_cast<int>(std::lround(m_nImageHeight * m_dScale)), 1);
    const bool changed = m_nZoomMode != m_nPrevMode || m_dScale != m_dPrevScale;
    if (m_bPrepared) {
        if (m_hWnd)
            ::KillTimer(m_hWnd, kRerenderTimer);
        // Work for copies that no longer match is cancelled first; then a preview fills the window
        // until the newly requested copies are ready.
        if (!IsPreparedCurrent() && m_prepThreadId)
            PostToPreparation(IWM_CANCEL, 0);
        if (!IsPreparedCurrent() || changed) {
            StopRenderThread();
            RenderPreview();
            RequestPreparation();
        }
    }
    if (changed) {
        ForEachTool(IWT_EVENT_ZOOM_CHANGED, [](IImageWndTool* t) { t->OnZoomChanged(); });
        if (m_hWnd && GetParent())
            SendNotifyToParent(this, NC_IMAGE_ZOOM, nullptr);
    }
}

// Clamps the scroll position and derives offset, visible size, view rectangle and centre from it.
// Code that changes m_scroll must call this afterwards, or the coordinate conversions use old
// values.
void CImageWnd::UpdateView() {
    if (!m_pDisplay)
        return;
    const SIZE c = ClientSize();
    const int m = GetMargin();
    // The scroll is in scaled pixels and may pass each edge by the margin. With 1000 scaled, 640
    // client and margin 10 it runs from -10 to 370, and either end shows 630 px of image beside a
    // 10 px border.
    m_scroll.x = std::min<LONG>(std::max<LONG>(m_scroll.x, -m), m_nScaledW + m - c.cx);
    m_scroll.y = std::min<LONG>(std::max<LONG>(m_scroll.y, -m), m_nScaledH + m - c.cy);
    m_offset = {std::max<LONG>(-m_scroll.x, 0), std::max<LONG>(-m_scroll.y, 0)};
    // An axis that fits in the client area is centred and cannot be scrolled.
    if (m_nScaledW <= c.cx) {
        m_offset.x = (c.cx - m_nScaledW) / 2;
        m_scroll.x = 0;
    }
    if (m_nScaledH <= c.cy) {
        m_offset.y = (c.cy - m_nScaledH) / 2;
        m_scroll.y = 0;
    }
    m_nVisibleW = m_nScaledW - m_scroll.x;
    if (m_nVisibleW > c.cx - m_offset.x)
        m_nVisibleW = c.cx - m_offset.x;
    m_nVisibleH = m_nScaledH - m_scroll.y;
    if (m_nVisibleH > c.cy - m_offset.y)
        m_nVisibleH = c.cy - m_offset.y;
    // Back to image pixels: scroll 300 at scale 0.5 is column 600. A negative scroll is margin, so
    // the view starts at 0.
    m_viewX = static_cast<float>(std::max(m_scroll.x / m_dScale, 0.0));
    m_viewY = static_cast<float>(std::max(m_scroll.y / m_dScale, 0.0));
    m_viewW = static_cast<float>(std::min(m_nVisibleW / m_dScale, static_cast<double>(m_nImageWidth)));
    m_viewH = static_cast<float>(std::min(m_nVisibleH / m_dScale, static_cast<double>(m_nImageHeight)));
    if (m_bPrepared)
        m_prepOrigin = {std::max<LONG>(m_scroll.x, 0), std::max<LONG>(m_scroll.y, 0)};
    ForEachTool(IWT_EVENT_VIEW_MOVED, [](IImageWndTool* t) { t->OnViewMoved(); });
    NotifyNavigators(4);
    if (m_hWnd) {
        ::KillTimer(m_hWnd, kRerenderTimer);
        // Restarted with every move, so the render comes 250 ms after the last one.
        if (m_pSource)
            ::SetTimer(m_hWnd, kRerenderTimer, 250);
    }
    // Brings the partner to the same zoom and scroll. The guard on this window keeps the partner's
    // own UpdateView from pushing back, which would otherwise never end.
    if (m_pPartner && m_pPartner->IsValidWindow() && m_pPartner->m_pDisplay && !m_pPartner->m_bZoomGuard) {
        m_bZoomGuard = 1;
        CImageWnd* p = m_pPartner;
        const BOOL visible = p->IsWindowVisible();
        // Painting is held back so that the steps in between do not flicker on the screen.
        if (visible)
            p->SendMessage(WM_SETREDRAW, 0, 0);
        p->SetZoom(m_nZoomMode, &m_nZoomIndex, nullptr);
        // SetZoom keeps the partner's own centre, so the scroll is copied afterwards. Fit is left
        // out because the zoom alone determines its view.
        if (p->m_nZoomMode != ZOOM_FIT && (p->m_scroll.x != m_scroll.x || p->m_scroll.y != m_scroll.y)) {
            p->m_scroll = m_scroll;
            p->UpdateView();
            p->Redraw(1);
        }
        if (visible) {
            p->SendMessage(WM_SETREDRAW, 1, 0);
            // Whatever was drawn while painting was off is lost, hence the new invalidation; the
            // flag makes the next Redraw of this window repaint the partner too.
            p->InvalidateRect(nullptr, 0);
            m_bPartnerRepaint = 1;
        }
        m_bZoomGuard = 0;
    }
    // The image pixel in the middle of the client area, kept inside the image. With view origin
    // 600, client width 640 and scale 0.5 it is 600 + 320 / 0.5 = 1240.
    m_center.x = std::clamp(static_cast<LONG>(std::floor(m_viewX + (c.cx / 2.0 - m_offset.x) / m_dScale)),
                            LONG{0}, static_cast<LONG>(m_nImageWidth - 1));
    m_center.y = std::clamp(static_cast<LONG>(std::floor(m_viewY + (c.cy / 2.0 - m_offset.y) / m_dScale)),
                            LONG{0}, static_cast<LONG>(m_nImageHeight - 1));
}

// Takes scaled pixels, not image pixels, and UpdateView may still clamp them. Returns 1 for an
// accepted request even if clamping brings the view back, and 0 in fit mode or when nothing would
// change.
BOOL CImageWnd::SetViewOrigin(int x, int y) {
    if (m_bZoomGuard || m_nZoomMode == ZOOM_FIT || (m_scroll.x == x && m_scroll.y == y))
        return 0;
    m_scroll = {x, y};
    if (IsValidWindow()) {
        UpdateView();
        Redraw(1);
    }
    return 1;
}

// Uses the same shift as SetZoom, with the client centre as anchor: the point's present client
// position minus the centre is added to the scroll. Near an edge the clamp wins and the point
// stays off centre.
void CImageWnd::CenterOnImagePoint(int x, int y) {
    if (!m_pDisplay)
        return;
    const SIZE c = ClientSize();
    const double px = std::clamp(x, 0, m_nImageWidth - 1), py = std::clamp(y, 0, m_nImageHeight - 1);
    m_scroll.x += static_cast<LONG>(std::lround(m_dScale * (px - m_viewX))) + m_offset.x - c.cx / 2;
    m_scroll.y += static_cast<LONG>(std::lround(m_dScale * (py - m_viewY))) + m_offset.y - c.cy / 2;
    UpdateView();
    Redraw(0);
}

// Does not clamp, so a point in the margin gives coordinates outside the image. With origin 400,
// offset 0 and scale 0.5, x 110 is column 620, and ImageToClient turns 620 back into 110.
void CImageWnd::ClientToImage(float x, float y, float* ix, float* iy) const {
    *ix = static_cast<float>(m_viewX + (x - m_offset.x) / m_dScale);
    *iy = static_cast<float>(m_viewY + (y - m_offset.y) / m_dScale);
}

void CImageWnd::ClientToImageExact(double x, double y, double* ix, double* iy) const {
    *ix = m_viewX + (x - m_offset.x) / m_dScale;
    *iy = m_viewY + (y - m_offset.y) / m_dScale;
}

void CImageWnd::ImageToClient(float x, float y, float* cx, float* cy) const {
    *cx = static_cast<float>(m_dScale * (x - m_viewX) + m_offset.x);
    *cy = static_cast<float>(m_dScale * (y - m_viewY) + m_offset.y);
}

void CImageWnd::GetViewRect(float out[4]) const {
    out[0] = m_viewX;
    out[1] = m_viewY;
    out[2] = m_viewW;
    out[3] = m_viewH;
}

RECT CImageWnd::GetImageRect() const {
    return {m_offset.x, m_offset.y, m_offset.x + m_nVisibleW, m_offset.y + m_nVisibleH};
}

BOOL CImageWnd::Redraw(BOOL now, const RECT* rect, BOOL post) {
    const BOOL result = CBaseWnd::Redraw(now, rect, post);
    // The partner is repainted along with this window only when UpdateView has marked it. A posted
    // redraw leaves the mark for the next direct one.
    if (!post && m_pPartner) {
        if (!m_pPartner->IsValidWindow())
            return 0;
        if (m_pPartner->m_pDisplay && m_bPartnerRepaint) {
            m_pPartner->Redraw(now, rect, 0);
            m_bPartnerRepaint = 0;
        }
    }
    return result;
}

// ---- links ----

void CImageWnd::LinkWindow(CImageWnd* other, BOOL bothWays) {
    if (m_bLinkGuard)
        return;
    m_bLinkGuard = 1;
    m_pPartner = other;
    if (bothWays && other)
        other->LinkWindow(this, 1);
    m_bLinkGuard = 0;
}

// ---- colour sampling ----

void CImageWnd::ReadPixel16(const CImageDataInfo& image, int64_t x, int64_t y, uint16_t out[3]) {
    const uint8_t* row = image.image().pixels() + image.stride() * y;
    const uint32_t channels = image.channelCount(), depth = image.bytesPerChannel();
    for (uint32_t c = 0; c < 3; ++c) {
        // A grey image repeats its one channel three times.
        const uint32_t k = channels < 3 ? 0 : c;
        const uint8_t* p = row + (x * channels + k) * depth;
        if (depth == 1) {
            // Multiplying by 257 maps the 8-bit range exactly onto 16 bits: 0 stays 0 and 255
            // becomes 65535.
            out[c] = static_cast<uint16_t>(*p * 257);
        } else if (depth == 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            out[c] = v;
        } else {
            float v;
            std::memcpy(&v, p, 4);
            // Floats outside 0 to 1 are clamped before scaling, so the conversion to 16 bits
            // cannot wrap.
            out[c] = static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
        }
    }
}

// Gathers the pixels around a client point in three versions: as stored, after raw exposure, and
// converted by the sampling converter. Arrays the caller does not want may be null.
BOOL CImageWnd::SampleColors(double (*raw)[3], double (*adjusted)[3], double (*srgb)[3], int* count, int x,
                             int y, int radius, BOOL useSource) {
    if (count)
        *count = 0;
    // A point in the margin or beyond the visible image is refused with a count of 0.
    if (!valid(m_pDisplay) || x < m_offset.x || x >= m_offset.x + m_nVisibleW || y < m_offset.y ||
        y >= m_offset.y + m_nVisibleH)
        return 0;
    // The radius is limited to 5, so an array of 11 * 11 = 121 triples is always enough; radius r
    // needs (2r + 1) squared. Pixels beyond the image edge are left out, so fewer may come back.
    const int r = std::clamp(radius, 0, 5);
    std::vector<std::array<uint16_t, 3>> rawSamples, adjustedSamples;
    const auto collect = [&](const CImageDataInfo& image, const CImageDataInfo* mask, int64_t cx, int64_t cy,
                             bool exposure) {
        for (int64_t py = cy - r; py <= cy + r; ++py) {
            if (py < 0 || py >= image.height())
                continue;
            for (int64_t px = cx - r; px <= cx + r; ++px) {
                if (px < 0 || px >= image.width())
                    continue;
                // Pixels where the mask is 0 do not count, so a call can succeed with no samples
                // at all.
                if (mask && mask->image().pixels()[mask->stride() * py + px] == 0)
                    continue;
                std::array<uint16_t, 3> s;
                ReadPixel16(image, px, py, s.data());
                rawSamples.push_back(s);
                if (exposure) {
                    int32_t v[4] = {s[0], s[1], s[2], 0};
                    ImageProcess::D2D::adjustSampleTones(v, *m_pRawExposure);
                    adjustedSamples.push_back({static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]),
                                               static_cast<uint16_t>(v[2])});
                } else {
                    adjustedSamples.push_back(s);
                }
            }
        }
    };
    // Raw exposure belongs to source pixels; the display image gets it only when there is no
    // separate source.
    const bool exposure = m_pRawExposure && (useSource || !m_pSource);
    // Below one to one the samples come from the scaled copies on screen, so the radius counts
    // screen pixels; otherwise it counts pixels of the full-size image. The read lock is held
    // until the last copy has been read.
    if (m_bPrepared && IsPreparedCurrent()) {
        m_rwLock.beginRead(-1);
        const CImageDataInfo* image = &m_prepDisplay;
        if (useSource)
            image = m_prepBefore.isUsable() ? &m_prepBefore : &m_prepSource;
        const CImageDataInfo* mask = m_pMask && m_prepMask.isUsable() ? &m_prepMask : nullptr;
        // Client position to copy position: the offset is taken off and the origin added, with no
        // scale because the copies already have the size shown.
        if (image->isUsable())
            collect(*image, mask, x + m_prepOrigin.x - m_offset.x, y + m_prepOrigin.y - m_offset.y, exposure);
        m_rwLock.endRead();
    } else {
        life_lock lock(&m_displayLock);
        const CImageDataInfo* image = m_pDisplay;
        if (useSource && m_pSource)
            image = m_pSource;
        collect(*image, m_pMask, static_cast<int64_t>(std::floor(m_viewX + (x - m_offset.x) / m_dScale)),
                static_cast<int64_t>(std::floor(m_viewY + (y - m_offset.y) / m_dScale)), exposure);
    }
    const size_t n = rawSamples.size();
    // Without a converter the third set equals the raw samples; with one, this copy only provides
    // room for the result.
    std::vector<std::array<uint16_t, 3>> srgbSamples = m_samplingConverter ? adjustedSamples : rawSamples;
    if (m_samplingConverter && n > 0) {
        try {
            // All samples are converted as a single row of n pixels at 6 bytes each, three
            // channels of 16 bits.
            m_samplingConverter.convertRows(XPixelFormats::BGR16, adjustedSamples.data(), srgbSamples.data(),
                                            static_cast<uint32_t>(n), 1, static_cast<uint32_t>(n * 6),
                                            static_cast<uint32_t>(n * 6));
        } catch (const std::exception&) {
            // A failed conversion falls back to the raw values, and the call still succeeds.
            srgbSamples = rawSamples;
        }
    }
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            // Working images store blue first: the doubles come out red, green, blue.
            if (raw)
                raw[i][c] = rawSamples[i][2 - c] / 65535.0;
            if (adjusted)
                adjusted[i][c] = adjustedSamples[i][2 - c] / 65535.0;
            if (srgb)
                srgb[i][c] = srgbSamples[i][2 - c] / 65535.0;
        }
    if (count)
        *count = static_cast<int>(n);
    return 1;
}

} // namespace PECTRL
