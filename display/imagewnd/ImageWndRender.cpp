// The image window's live rendering (render thread, render requests and the synchronous fallback
// through WM_NOTIFY 118), the small copies and the preview, and the copies at the display scale
// built by the preparation thread.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "controls/window/ConnectedCtrl.h"
#include "display/imagewnd/ImageWnd.h"
#include "display/imagewnd/ImageWndDispatch.h"
#include "foundation/thread/XThread.h"
#include "imagefile/ToneCurve.h"

namespace PECTRL {

namespace {

/// What message 101 carries; the preparation thread frees it.
struct PrepareRequest {
    int width = 0, height = 0;
    double scale = 1.0;
    int rerender = 0;
};

/// One window prepares copies at a time in the whole process.
win32_lock& preparationLock() {
    static win32_lock lock;
    return lock;
}

bool usable(const CImageDataInfo& image) {
    return image.isUsable();
}

uint64_t packedSize(int64_t width, int64_t height) {
    return (static_cast<uint64_t>(width) << 32) | static_cast<uint32_t>(height);
}

XQoS qosForLevel(int level) {
    return level == 0 ? XQoS::background : level == 2 ? XQoS::userInitiated : XQoS::utility;
}

/// Holds the render locks of a window's tools while a render reads what the tools own.
class ToolRenderLocks {
public:
    explicit ToolRenderLocks(const std::vector<IImageWndTool*>& tools) {
        for (IImageWndTool* tool : tools)
            if (basic_lock* lock = tool->RenderLock()) {
                lock->lock();
                m_held.push_back(lock);
            }
    }
    ~ToolRenderLocks() {
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            (*it)->unlock();
    }
    ToolRenderLocks(const ToolRenderLocks&) = delete;
    ToolRenderLocks& operator=(const ToolRenderLocks&) = delete;

private:
    std::vector<basic_lock*> m_held;
};

/// Removes every pending 101/102 of the calling thread; returns the newest one (0 when none) with its
/// record (the superseded records are freed) and its number. `number` holds the number of the message
/// in hand: a request the thread handed back to itself after newer ones were posted is older than it.
UINT takeNewestRequest(PrepareRequest** record, WPARAM* number) {
    UINT last = 0;
    MSG m;
    while (::PeekMessage(&m, reinterpret_cast<HWND>(-1), IWM_PREPARE, IWM_CANCEL, PM_REMOVE)) {
        if (static_cast<int32_t>(static_cast<uint32_t>(m.wParam) - static_cast<uint32_t>(*number)) < 0) {
            if (m.message == IWM_PREPARE)
                delete reinterpret_cast<PrepareRequest*>(m.lParam);
            continue;
        }
        if (*record) {
            delete *record;
            *record = nullptr;
        }
        last = m.message;
        *number = m.wParam;
        if (m.message == IWM_PREPARE)
            *record = reinterpret_cast<PrepareRequest*>(m.lParam);
    }
    return last;
}

} // namespace

void CImageWnd::StartRenderThread() {
    if (m_bLive)
        return;
    if (m_bPrepared) {
        // Waits until the copies are current; a preparation that failed leaves live rendering off.
        while (!IsPreparedCurrent()) {
            if (m_prepFailed && m_prepared.isSet())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    m_rwLock.beginRead(-1);
    m_bLive = 1;
    if (m_pRenderCallback) {
        m_renderEnded = false;
        std::atomic<bool> started{false};
        const XQoS qos = qosForLevel(m_nPriorityLevel);
        m_renderThread = std::thread([this, &started, qos] {
            setThreadQoS(qos);
            MSG msg;
            ::PeekMessage(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE); // makes the thread's queue
            m_renderThreadId = ::GetCurrentThreadId();
            started = true;
            RenderThreadProc();
            m_renderEnded = true;
        });
        while (!started)
            std::this_thread::yield();
    }
    const CImageDataInfo* region = m_bPrepared ? &m_prepSource : m_pSource;
    if (!region || !usable(*region)) {
        m_renderBuffer.reset();
        return;
    }
    int ox, oy, w, h;
    if (m_bPrepared) {
        ox = m_prepOrigin.x;
        oy = m_prepOrigin.y;
        w = std::min(static_cast<int>(m_prepSource.width()) - ox, m_nVisibleW);
        h = std::min(static_cast<int>(m_prepSource.height()) - oy, m_nVisibleH);
    } else {
        ox = std::max(static_cast<int>(std::floor(m_viewX)), 0);
        oy = std::max(static_cast<int>(std::floor(m_viewY)), 0);
        w = std::min(m_nImageWidth - ox,
                     static_cast<int>(std::ceil(m_viewX + m_viewW)) - static_cast<int>(std::floor(m_viewX)));
        h = std::min(m_nImageHeight - oy,
                     static_cast<int>(std::ceil(m_viewY + m_viewH)) - static_cast<int>(std::floor(m_viewY)));
    }
    m_renderOrigin = {ox, oy};
    if (w <= 0 || h <= 0 ||
        !m_renderBuffer.allocate(
            {w, h}, makePixelFormat(region->bytesPerChannel(), region->channelCount(), true), false))
        m_renderBuffer.reset();
}

void CImageWnd::RequestRender(BOOL post) {
    if (!m_bLive)
        return;
    if (m_pRenderCallback && post && m_renderThreadId) {
        ::PostThreadMessage(m_renderThreadId, IWM_RENDER, 0, 0);
        return;
    }
    ServeRender(false);
}

void CImageWnd::ServeRender(bool onRenderThread) {
    const CImageDataInfo* region = m_bPrepared ? &m_prepSource : m_pSource;
    if (!region || !usable(m_renderBuffer))
        return;
    const double scale = std::min(m_dScale, 1.0);
    // The tool list does not change during live rendering, so the render thread reads it as is.
    const std::vector<IImageWndTool*> tools(m_tools);
    std::optional<ToolRenderLocks> toolLocks(std::in_place, tools);
    if (onRenderThread) {
        m_pRenderCallback(this, &m_renderBuffer, region, scale, m_renderOrigin.x, m_renderOrigin.y,
                          m_pSource);
    } else {
        CopySourceRegion(1, &m_renderBuffer, region, m_renderOrigin.x, m_renderOrigin.y);
        NMIMGWND_RENDER nm{};
        nm.window = this;
        nm.buffer = &m_renderBuffer;
        nm.region = region;
        nm.fullSource = m_bPrepared ? m_pSource : nullptr;
        nm.scale = m_bPrepared ? m_dScale : 1.0;
        nm.x = m_renderOrigin.x;
        nm.y = m_renderOrigin.y;
        if (GetParent())
            SendNotifyToParent(this, NC_IMAGE_RENDERED, &nm.hdr);
    }
    if (m_pDisplay) {
        for (IImageWndTool* tool : tools)
            if (tool->HasEvent(IWT_EVENT_RENDER_BUFFER))
                tool->DrawRenderBuffer(&m_renderBuffer, region, m_renderOrigin.x, m_renderOrigin.y);
    }
    toolLocks.reset();
    {
        // A paint holds the display lock while it draws, so it never sees a half-copied region.
        life_lock lock(&m_displayLock);
        CImageDataInfo* target = m_bPrepared ? &m_prepDisplay : m_pDisplay;
        if (target)
            m_renderBuffer.copyRect(*target, m_renderOrigin.x, m_renderOrigin.y, 0, 0,
                                    static_cast<int32_t>(m_renderBuffer.width()),
                                    static_cast<int32_t>(m_renderBuffer.height()));
        if (onRenderThread)
            CBaseWnd::Redraw(0, nullptr, 1);
    }
    if (!onRenderThread)
        Redraw(1);
}

void CImageWnd::StopRenderThread() {
    if (!m_bLive)
        return;
    m_bLive = 0;
    if (m_renderThread.joinable()) {
        ::PostThreadMessage(m_renderThreadId, WM_QUIT, 0, 0); // served after any pending render
        const DWORD posted = ::GetTickCount();
        HCURSOR previous = nullptr;
        bool waitCursor = false;
        const auto wait10 = [this] {
            for (int i = 0; i < 10 && !m_renderEnded; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        wait10();
        while (!m_renderEnded) {
            MSG m;
            while (m_hWnd && ::PeekMessage(&m, m_hWnd, 0, 0, PM_REMOVE | PM_QS_PAINT))
                ::DispatchMessage(&m);
            if (!waitCursor && ::GetTickCount() - posted >= 500) {
                previous = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
                waitCursor = true;
            }
            wait10();
        }
        m_renderThread.join();
        m_renderThreadId = 0;
        if (waitCursor)
            ::SetCursor(previous);
    }
    m_rwLock.endRead();
}

void CImageWnd::Rerender() {
    if (!m_pDisplay || !m_pSource)
        return;
    StartRenderThread();
    RequestRender(1);
    StopRenderThread();
}

int CImageWnd::CancelPreparation(BOOL wait) {
    if (!m_prepThreadId)
        return -1;
    BOOL posted = 1;
    if (!m_prepared.isSet() || !IsPreparedCurrent())
        posted = PostToPreparation(IWM_CANCEL, 0);
    if (wait)
        return m_prepared.wait(-1);
    return posted;
}

BOOL CImageWnd::IsPreparedCurrent() {
    // The event says that the thread has nothing left to do; a cancel or a failure sets it too, with
    // copies of another size or none, so the size published with whole copies is read as well (never
    // the copies themselves).
    return m_prepared.isSet() && m_nScaledW > 0 &&
           m_preparedSize.load() == packedSize(m_nScaledW, m_nScaledH);
}

BOOL CImageWnd::CopySourceRegion(BOOL tone, CImageDataInfo* destination, const CImageDataInfo* source, int x,
                                 int y) {
    if (!destination || !source || !usable(*destination) || !usable(*source))
        return 0;
    if (tone && m_pRawExposure)
        return ImageFile::ApplyToneCurve(destination->image(), source->image(), *m_pRawExposure, x, y);
    return source->copyRect(*destination, 0, 0, x, y, static_cast<int32_t>(destination->width()),
                            static_cast<int32_t>(destination->height()));
}

void CImageWnd::BuildSmallCopies() {
    ReleaseSmallCopies();
    if (!m_pDisplay)
        return;
    const CImageDataInfo* basis = m_pSource ? m_pSource : m_pDisplay;
    const int64_t L = std::max(basis->width(), basis->height());
    const int64_t n = std::max<int64_t>(std::min<int64_t>(L / 2, 512), 1);
    if (n < L) {
        m_dSmallScale = static_cast<double>(n) / static_cast<double>(L);
        const int32_t w = std::max(static_cast<int32_t>(std::lround(basis->width() * m_dSmallScale)), 1);
        const int32_t h = std::max(static_cast<int32_t>(std::lround(basis->height() * m_dSmallScale)), 1);
        if (m_pSource) {
            m_pSource->resizeTo(m_smallSource, w, h, 5);
            if (usable(m_smallSource) &&
                m_smallDisplay.allocate(
                    {m_smallSource.width(), m_smallSource.height()},
                    makePixelFormat(m_smallSource.bytesPerChannel(), m_smallSource.channelCount(), true),
                    false))
                CopySourceRegion(1, &m_smallDisplay, &m_smallSource, 0, 0);
        } else {
            m_pDisplay->resizeTo(m_smallDisplay, w, h, 5);
        }
        if (m_pMask)
            m_pMask->resizeTo(m_smallMask, w, h, 5);
    } else {
        m_dSmallScale = 1.0;
        if (m_pSource) {
            m_smallSource.copyFrom(*m_pSource);
            m_smallDisplay.copyFrom(*m_pSource);
            CopySourceRegion(1, &m_smallDisplay, &m_smallSource, 0, 0);
        } else {
            m_smallDisplay.copyFrom(*m_pDisplay);
        }
        if (m_pMask)
            m_smallMask.copyFrom(*m_pMask);
    }
}

void CImageWnd::ReleaseSmallCopies() {
    m_smallDisplay.reset();
    m_smallSource.reset();
    m_smallMask.reset();
    m_dSmallScale = 1.0;
}

void CImageWnd::ReleasePreparedCopies() {
    m_prepared.reset();
    m_preparedSize = 0;
    m_prepDisplay.reset();
    m_prepSource.reset();
    m_prepBefore.reset();
    m_prepMask.reset();
}

void CImageWnd::RenderPreview() {
    if (!m_pRenderCallback || !usable(m_smallDisplay) || !usable(m_smallSource))
        return;
    m_bPreview = true;
    {
        const ToolRenderLocks toolLocks(m_tools);
        m_pRenderCallback(this, &m_smallDisplay, &m_smallSource, m_dSmallScale, 0, 0, nullptr);
    }
    m_bPreview = false;
}

void CImageWnd::RequestPreparation() {
    if (!m_prepThreadId)
        return;
    m_prepFailed = false;
    auto* request = new PrepareRequest{m_nScaledW, m_nScaledH, m_dScale, m_pSource && !m_bShowBefore ? 1 : 0};
    if (!PostToPreparation(IWM_PREPARE, reinterpret_cast<LPARAM>(request)))
        delete request;
}

BOOL CImageWnd::PostToPreparation(UINT message, LPARAM lParam) {
    // Numbered before the event is cleared, and cleared before the message can be handled: a
    // preparation ending meanwhile either sees the new number or sets the event before it is cleared.
    const uint32_t number = m_prepPosted.fetch_add(1) + 1;
    if (message == IWM_PREPARE)
        m_prepared.reset();
    if (::PostThreadMessage(m_prepThreadId, message, number, lParam))
        return 1;
    m_prepPosted.fetch_sub(1);
    return 0;
}

void CImageWnd::SignalPreparedIdle(WPARAM handled) {
    // Only when nothing was posted after the message handled: a preparation that ends after a newer
    // request was posted would otherwise report the window idle (and its copies current when the sizes
    // match) while the newer one is about to rebuild them.
    const auto number = static_cast<uint32_t>(handled);
    if (m_prepPosted.load() != number)
        return;
    m_prepared.set();
    if (m_prepPosted.load() != number) // posted between the look and the set
        m_prepared.reset();
}

void CImageWnd::RenderThreadProc() {
    life_lock running(&m_renderRunLock);
    for (;;) {
        MSG m;
        // Until a message comes: the wait counts what came after the look above.
        if (!::PeekMessage(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) {
            ::WaitMessage();
            continue;
        }
        if (m.message == WM_QUIT)
            return;
        if (m.message != IWM_RENDER)
            continue;
        MSG more;
        while (::PeekMessage(&more, reinterpret_cast<HWND>(-1), IWM_RENDER, IWM_RENDER, PM_REMOVE)) {
        }
        ServeRender(true);
    }
}

void CImageWnd::PreparationThreadProc() {
    setThreadQoS(XQoS::background);
    for (;;) {
        MSG m;
        // Until a message comes: the wait counts what came after the look above.
        if (!::PeekMessage(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) {
            ::WaitMessage();
            continue;
        }
        if (m.message == WM_QUIT)
            return;
        if (m.message != IWM_PREPARE && m.message != IWM_CANCEL)
            continue;
        PrepareRequest* request =
            m.message == IWM_PREPARE ? reinterpret_cast<PrepareRequest*>(m.lParam) : nullptr;
        UINT last = m.message;
        WPARAM handled = m.wParam;
        if (const UINT newer = takeNewestRequest(&request, &handled))
            last = newer;
        if (last == IWM_CANCEL) {
            SignalPreparedIdle(handled);
            continue;
        }
        // A running render thread ends before the copies it reads are rebuilt.
        if (!m_renderEnded) {
            life_lock waitForRender(&m_renderRunLock);
        }
        const PrepareRequest values = *request;
        delete request;
        request = nullptr;
        if (takeNewestRequest(&request, &handled) != 0) {
            // A newer request or a cancel came meanwhile: handle it from the top.
            if (request)
                ::PostThreadMessage(::GetCurrentThreadId(), IWM_PREPARE, handled,
                                    reinterpret_cast<LPARAM>(request));
            else
                SignalPreparedIdle(handled);
            continue;
        }
        m_rwLock.beginWrite(-1);
        m_preparedSize = 0;
        const CImageDataInfo* display = m_pDisplay;
        const CImageDataInfo* source = m_pSource;
        const CImageDataInfo* before = m_pBefore;
        const CImageDataInfo* mask = m_pMask;
        const __XSizeI size{values.width, values.height};
        bool ok =
            display &&
            m_prepDisplay.allocate(
                size, makePixelFormat(display->bytesPerChannel(), display->channelCount(), true), false);
        if (ok && source) {
            ok = m_prepSource.allocate(
                size, makePixelFormat(source->bytesPerChannel(), source->channelCount(), true), false);
            if (!before || before == source)
                m_prepBefore.reset();
            else
                ok = ok && m_prepBefore.allocate(
                               size, makePixelFormat(before->bytesPerChannel(), before->channelCount(), true),
                               false);
        } else {
            m_prepSource.reset();
            m_prepBefore.reset();
        }
        if (ok && mask)
            ok = m_prepMask.allocate(size, XPixelFormats::Mask8, false);
        else if (!mask)
            m_prepMask.reset();
        if (!ok) {
            // Nothing to draw from: the copies go, and waiting callers are told it failed.
            ReleasePreparedCopies();
            m_prepFailed = true;
            m_rwLock.endWrite();
            SignalPreparedIdle(handled);
            continue;
        }
        preparationLock().lock();
        bool abandoned = false, quit = false;
        const auto newerWaiting = [&] {
            MSG peek;
            if (::PeekMessage(&peek, reinterpret_cast<HWND>(-1), WM_QUIT, WM_QUIT, PM_NOREMOVE))
                quit = true;
            else if (::PeekMessage(&peek, reinterpret_cast<HWND>(-1), IWM_PREPARE, IWM_CANCEL, PM_NOREMOVE))
                abandoned = true;
            return quit || abandoned;
        };
        const auto step = [&](auto&& work) {
            if (abandoned || quit || newerWaiting())
                return;
            work();
        };
        if (source && usable(m_prepSource)) {
            step([&] { source->resizeTo(m_prepSource, values.width, values.height, 5); });
            if (usable(m_prepBefore))
                step([&] { before->resizeTo(m_prepBefore, values.width, values.height, 5); });
            step([&] { CopySourceRegion(1, &m_prepDisplay, &m_prepSource, 0, 0); });
        } else {
            step([&] { display->resizeTo(m_prepDisplay, values.width, values.height, 5); });
        }
        if (mask)
            step([&] { mask->resizeTo(m_prepMask, values.width, values.height, 2); });
        if (!abandoned && !quit && m_pPrepareCallback) {
            const int64_t prepared[2] = {m_prepDisplay.width(), m_prepDisplay.height()};
            m_pPrepareCallback(m_hWnd, prepared, values.scale);
        }
        preparationLock().unlock();
        if (quit) {
            m_rwLock.endWrite();
            return;
        }
        if (!abandoned) {
            m_preparedSize = packedSize(m_prepDisplay.width(), m_prepDisplay.height());
            SignalPreparedIdle(handled);
            if (!values.rerender || m_bShowBefore)
                CBaseWnd::Redraw(0, nullptr, 1);
            else
                ::SetTimer(m_hWnd, kRerenderTimer, 250);
        }
        m_rwLock.endWrite();
    }
}

} // namespace PECTRL
