#pragma once
// The zoomable image window: shows a caller-owned display image at fit, fill, one to one or one of
// thirteen zoom steps over a background, scrolls it, keeps the unprocessed source (and a before
// image and a mask) beside it so that the visible part can be rendered again through the owner's
// render callback on a render thread of its own, keeps copies at the display scale built by a
// preparation thread, draws through the display renderer with masks, clipping display and tags,
// and hands its input to the tools attached to it.
//
// Public operations run on the UI thread. The render thread runs only during live rendering
// (StartRenderThread .. StopRenderThread) and only with a render callback; the preparation thread
// lives as long as the window. Lock order: the preparation thread takes the writer side of the
// read/write lock, then the process-wide preparation lock; the UI thread takes the display lock,
// then the reader side; the render thread takes the display lock only around its copy.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "controls/window/D2DBaseWnd.h"
#include "display/imagewnd/ImageWndTool.h"
#include "foundation/thread/XLock.h"
#include "image/colour/XColorSpace.h"
#include "image/colour/XColorSpaceConverter.h"
#include "image/model/CImageDataInfo.h"
#include "render/ImageRenderer.h"

namespace ImageFile {
struct ToneMapParams;
}

namespace PECTRL {

class CImageWnd;

/// Render callback: (window, destination, source, scale, x, y, full source or null); writes the
/// processed pixels of the destination's region (top-left (x, y) of the source's grid). The result
/// is ignored.
using ImageWndRenderCallback = int (*)(CImageWnd* window, CImageDataInfo* destination,
                                       const CImageDataInfo* source, double scale, int x, int y,
                                       const CImageDataInfo* fullSource);
/// Prepare callback: (window handle, prepared {width, height}, scale), after the copies are built.
using ImageWndPrepareCallback = void (*)(HWND window, const int64_t* preparedSize, double scale);
/// Margin callback: (scale at most 1, width, height) → margin; read by the brush tools.
using ImageWndMarginCallback = int (*)(double scale, int width, int height);

/// Zoom modes.
enum IMGWND_ZOOM_MODE : int { ZOOM_FIT = 0, ZOOM_FILL = 1, ZOOM_ONE = 2, ZOOM_STEP = 3 };
/// Number of entries of the step table.
constexpr int kZoomStepCount = 13;
/// The step table's scale (1/16 .. 10) and text ("1:16" .. "10:1") of an index 0..12.
double ZoomStepScale(int index);
const char16_t* ZoomStepText(int index);

/// Thread messages of the image window's threads.
enum IMGWND_THREAD_MESSAGE : UINT {
    IWM_RENDER = 100,  ///< render thread: render the current region
    IWM_PREPARE = 101, ///< preparation thread: wParam its number, lParam a PrepareRequest the thread frees
    IWM_CANCEL = 102,  ///< preparation thread: cancel; wParam its number
};
/// Window timers.
constexpr UINT_PTR kAutoScrollTimer = 100; ///< 33 ms
constexpr UINT_PTR kRerenderTimer = 101;   ///< 250 ms

/// WM_NOTIFY records sent to the parent.
struct NMIMGWND_POINT {
    NMHDR hdr;
    int32_t x, y;
};
struct NMIMGWND_RENDER {
    NMHDR hdr;
    CImageWnd* window;
    CImageDataInfo* buffer;
    const CImageDataInfo* region;
    const CImageDataInfo* fullSource;
    double scale;
    int32_t x, y;
};
struct NMIMGWND_TAG {
    NMHDR hdr;
    int32_t id;
};

/// The image window.
class CImageWnd : public CD2DBaseWnd {
public:
    /// One tag (a short label over the image).
    struct TAGINFO {
        int id = -1;
        std::u16string text;
        int side = 0;
        BOOL clickable = 0;
        BOOL enabled = 1;
        RECT box{};
        RECT textRect{};
        std::unique_ptr<TextLayoutCache> layout;
    };

    /// `priorityLevel`: 0 lowest render-thread priority, 2 above normal, otherwise normal.
    explicit CImageWnd(int priorityLevel = 1);
    ~CImageWnd() override;

    // ---- life cycle ----
    /// At least 21 px (scaled) wide and high; window name "ImgWnd".
    virtual BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    using CBaseWnd::Create;
    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnDestroyWindow() override;
    void OnMouseEnter(UINT flags, POINT point) override;

    // ---- images ----
    BOOL SetImage(CImageDataInfo* display, CImageDataInfo* source, CImageDataInfo* before,
                  CImageDataInfo* mask);
    BOOL UpdateImage(CImageDataInfo* display, CImageDataInfo* source, CImageDataInfo* before, BOOL now);
    void ClearImage(BOOL repaint);
    CImageDataInfo* GetDisplayImage() const { return m_pDisplay; }
    CImageDataInfo* GetSourceImage() const { return m_pSource; }
    CImageDataInfo* GetBeforeImage() const { return m_pBefore; }
    CImageDataInfo* GetMaskImage() const { return m_pMask; }
    BOOL HasImage() const { return m_pDisplay != nullptr; }
    int GetImageWidth() const { return m_nImageWidth; }
    int GetImageHeight() const { return m_nImageHeight; }

    // ---- colour ----
    void SetImageColorSpace(const XColorSpace& space);
    void SetColorContexts(const XColorSpaceConverter& displayConverter, const XColorSpace& space);
    const XColorSpaceConverter& GetDisplayConverter() const { return m_displayConverter; }
    const XColorSpace& GetImageColorSpace() const { return m_colorSpace; }
    void SetRawExposure(const ImageFile::ToneMapParams* record);
    const ImageFile::ToneMapParams* GetRawExposure() const { return m_pRawExposure; }
    void SetDisplayFlags(uint32_t flags);
    uint32_t GetDisplayFlags() const { return m_displayFlags; }

    // ---- zoom and view ----
    double GetZoomScale(int mode, const int* index = nullptr) const;
    static std::u16string GetZoomText(int mode, int index);
    void SetZoom(int mode, const int* index = nullptr, const POINT* anchor = nullptr);
    void ZoomStep(BOOL in, const POINT* anchor = nullptr);
    void UpdateScale();
    void UpdateView();
    BOOL SetViewOrigin(int x, int y);
    void CenterOnImagePoint(int x, int y);
    void ClientToImage(float x, float y, float* ix, float* iy) const;
    void ClientToImageExact(double x, double y, double* ix, double* iy) const;
    void ImageToClient(float x, float y, float* cx, float* cy) const;
    BOOL Redraw(BOOL now = 0, const RECT* rect = nullptr, BOOL post = 0);

    int GetZoomMode() const { return m_nZoomMode; }
    int GetZoomIndex() const { return m_nZoomIndex; }
    int GetPrevZoomMode() const { return m_nPrevMode; }
    double GetScale() const { return m_dScale; }
    BOOL IsPreparedMode() const { return m_bPrepared; }
    SIZE GetScaledSize() const { return {m_nScaledW, m_nScaledH}; }
    POINT GetScroll() const { return m_scroll; }
    POINT GetImageOffset() const { return m_offset; }
    SIZE GetVisibleSize() const { return {m_nVisibleW, m_nVisibleH}; }
    /// View origin x, y and visible image width, height (image pixels).
    void GetViewRect(float out[4]) const;
    POINT GetCenterPoint() const { return m_center; }
    int GetMargin() const;
    /// The image's rectangle in the client (image offset and visible size).
    RECT GetImageRect() const;

    // ---- links ----
    void LinkWindow(CImageWnd* other, BOOL bothWays);
    CImageWnd* GetPartner() const { return m_pPartner; }
    void SetNavigatorLink(BOOL on) { m_bNavigatorLink = on; }
    BOOL GetNavigatorLink() const { return m_bNavigatorLink; }
    void NotifyNavigators(int event);
    BOOL IsViewLocked() const { return m_bViewLock; }
    void SetViewLock(BOOL on) { m_bViewLock = on; }

    // ---- colour sampling ----
    BOOL SampleColors(double (*raw)[3], double (*adjusted)[3], double (*srgb)[3], int* count, int x, int y,
                      int radius, BOOL useSource);
    static void ReadPixel16(const CImageDataInfo& image, int64_t x, int64_t y, uint16_t out[3]);

    // ---- rendering (render and preparation threads) ----
    void SetRenderCallback(ImageWndRenderCallback callback) { m_pRenderCallback = callback; }
    ImageWndRenderCallback GetRenderCallback() const { return m_pRenderCallback; }
    void SetPrepareCallback(ImageWndPrepareCallback callback) { m_pPrepareCallback = callback; }
    void SetMarginCallback(ImageWndMarginCallback callback) { m_pMarginCallback = callback; }
    ImageWndMarginCallback GetMarginCallback() const { return m_pMarginCallback; }
    void StartRenderThread();
    void RequestRender(BOOL post);
    void StopRenderThread();
    void Rerender();
    int CancelPreparation(BOOL wait);
    BOOL IsPreparedCurrent();
    void BuildSmallCopies();
    void ReleaseSmallCopies();
    void ReleasePreparedCopies();
    void RenderPreview();
    BOOL IsPreviewRender() const { return m_bPreview.load(); }
    BOOL CopySourceRegion(BOOL tone, CImageDataInfo* destination, const CImageDataInfo* source, int x, int y);
    BOOL IsLiveRendering() const { return m_bLive; }
    BOOL HasRenderThread() const { return m_renderThread.joinable(); }
    /// The render buffer and its origin (fixed during live rendering).
    const CImageDataInfo& GetRenderBuffer() const { return m_renderBuffer; }
    POINT GetRenderOrigin() const { return m_renderOrigin; }
    /// Waits until the preparation thread is idle (signalled) or `ms` pass; 0 when idle.
    int WaitPrepared(int ms) { return m_prepared.wait(ms); }
    const CImageDataInfo& GetPreparedDisplay() const { return m_prepDisplay; }
    const CImageDataInfo& GetPreparedSource() const { return m_prepSource; }
    const CImageDataInfo& GetPreparedBefore() const { return m_prepBefore; }
    const CImageDataInfo& GetPreparedMask() const { return m_prepMask; }
    const CImageDataInfo& GetSmallDisplay() const { return m_smallDisplay; }
    double GetSmallScale() const { return m_dSmallScale; }
    win32_lock& DisplayLock() { return m_displayLock; }
    read_wirte_lock& PreparedLock() { return m_rwLock; }

    // ---- drawing ----
    draw::HResult CreateDeviceResources() override;
    void DiscardDeviceResources() override;
    void OnColorContextChanged(draw::ColorContext* context) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
    void AddTag(int side, LPCWSTR text, BOOL clickable, int id);
    void ClearTags();
    void ShowTags(BOOL show);
    void LayoutTags();
    const std::vector<std::unique_ptr<TAGINFO>>& LeftTags() const { return m_leftTags; }
    const std::vector<std::unique_ptr<TAGINFO>>& RightTags() const { return m_rightTags; }
    BOOL AreTagsShown() const { return m_bShowTags; }
    int m_nTagTextColor = 48;

    // ---- tools ----
    void AddTool(IImageWndTool* tool);
    void RemoveTool(IImageWndTool* tool, BOOL rerender);
    void RemoveAllTools();
    const std::vector<IImageWndTool*>& Tools() const { return m_tools; }
    HCURSOR m_hToolCursor = nullptr;

    // ---- input ----
    void ShowBefore(BOOL on);
    BOOL IsShowingBefore() const { return m_bShowBefore; }
    /// The set-cursor procedure (cursor refresh).
    BOOL RefreshCursor();
    POINT GetAutoScrollStep() const { return m_autoStep; }
    BOOL IsLeftDragging() const { return m_bLeftDrag; }
    BOOL IsRightDragging() const { return m_bRightDrag; }
    IImageWndTool* GetDragTool() const { return m_pDragTool; }

    /// The checkerboard's cell size at 96 DPI (scaled to the window's DPI); set before the first paint.
    int m_nCheckerSize = 8;

protected:
    LRESULT OnMsgLButtonDownImg(WPARAM, LPARAM);
    LRESULT OnMsgLButtonUp(WPARAM, LPARAM);
    LRESULT OnMsgLButtonDblClk(WPARAM, LPARAM);
    LRESULT OnMsgRButtonDown(WPARAM, LPARAM);
    LRESULT OnMsgRButtonUp(WPARAM, LPARAM);
    LRESULT OnMsgMouseMoveImg(WPARAM, LPARAM);
    LRESULT OnMsgMouseWheel(WPARAM, LPARAM);
    LRESULT OnMsgMouseLeaveImg(WPARAM, LPARAM);
    LRESULT OnMsgSetCursor(WPARAM, LPARAM);
    LRESULT OnMsgKeyDown(WPARAM, LPARAM);
    LRESULT OnMsgKeyUp(WPARAM, LPARAM);
    LRESULT OnMsgSysKeyDown(WPARAM, LPARAM);
    LRESULT OnMsgSysKeyUp(WPARAM, LPARAM);
    LRESULT OnMsgCaptureChanged(WPARAM, LPARAM);
    LRESULT OnMsgKillFocus(WPARAM, LPARAM);
    LRESULT OnMsgSizeImg(WPARAM, LPARAM);
    LRESULT OnMsgTimer(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    friend class INavigatorCtrl;
    // Dispatch helpers over the tool list (every tool / until handled / first tool).
    template <typename Fn> void ForEachTool(uint32_t bit, Fn&& fn);
    template <typename Fn> BOOL UntilHandled(uint32_t bit, Fn&& fn);
    template <typename Fn> BOOL FirstTool(uint32_t bit, Fn&& fn, IImageWndTool** which = nullptr);
    void NotifyParentPoint(UINT code, POINT p);
    void CaptureLostSteps(HWND newWindow);
    void RequestPreparation();
    /// Posts a numbered 101 (clearing the prepared event) or 102 to the preparation thread.
    BOOL PostToPreparation(UINT message, LPARAM lParam);
    /// Preparation thread: sets the prepared event when `handled` is the last message posted to it.
    void SignalPreparedIdle(WPARAM handled);
    void RenderThreadProc();
    void PreparationThreadProc();
    void ServeRender(bool onRenderThread);
    BOOL DrawImage(draw::DeviceContext* dc, DPI_METRICS* m, const THEME_COLORS* theme);
    BOOL UpdateD2DBitmap(const RECT& source, const CImageDataInfo& image);
    /// Writes the rectangle into `target` (rows `pitch` bytes apart), or into the staging memory for null.
    BOOL CopyToWicBitmap(const RECT& source, const CImageDataInfo& image, uint8_t* target, size_t pitch);
    draw::HResult UpdateMaskBrush(draw::DeviceContext* dc, const CImageDataInfo* mask, const RECT& source);
    draw::HResult EnsureCheckerBrush(draw::DeviceContext* dc, DPI_METRICS* m, const THEME_COLORS* theme);
    void DrawTags(draw::DeviceContext* dc, DPI_METRICS* m, const THEME_COLORS* theme);
    int Dpi() const;
    SIZE ClientSize() const;

    // images
    CImageDataInfo* m_pDisplay = nullptr;
    CImageDataInfo* m_pSource = nullptr;
    CImageDataInfo* m_pBefore = nullptr;
    CImageDataInfo* m_pMask = nullptr;
    int m_nImageWidth = 0, m_nImageHeight = 0;
    // colour
    XColorSpace m_colorSpace;
    XColorSpaceConverter m_displayConverter, m_samplingConverter;
    draw::Ref<draw::ColorContext> m_imageColorContext, m_displayColorContext;
    const ImageFile::ToneMapParams* m_pRawExposure = nullptr;
    uint32_t m_displayFlags = 0;
    // zoom and view
    int m_nZoomMode = ZOOM_FIT, m_nZoomIndex = 7, m_nPrevMode = ZOOM_FIT;
    double m_dScale = 1.0, m_dPrevScale = 1.0;
    BOOL m_bPrepared = 0;
    int m_nScaledW = 0, m_nScaledH = 0;
    POINT m_scroll{0, 0}, m_offset{0, 0};
    int m_nVisibleW = 0, m_nVisibleH = 0;
    float m_viewX = 0, m_viewY = 0, m_viewW = 0, m_viewH = 0;
    POINT m_prepOrigin{0, 0}, m_center{0, 0};
    bool m_bPaintLater = false; ///< a new image is being attached: its paint waits for the message loop
    // links
    CImageWnd* m_pPartner = nullptr;
    BOOL m_bLinkGuard = 0, m_bZoomGuard = 0, m_bPartnerRepaint = 0;
    BOOL m_bNavigatorLink = 0, m_bViewLock = 0;
    // rendering
    ImageWndRenderCallback m_pRenderCallback = nullptr;
    ImageWndPrepareCallback m_pPrepareCallback = nullptr;
    ImageWndMarginCallback m_pMarginCallback = nullptr;
    int m_nPriorityLevel;
    BOOL m_bLive = 0;
    CImageDataInfo m_renderBuffer;
    POINT m_renderOrigin{0, 0};
    std::thread m_renderThread, m_prepThread;
    std::atomic<DWORD> m_renderThreadId{0}, m_prepThreadId{0};
    std::atomic<bool> m_renderEnded{true};
    CImageDataInfo m_smallDisplay, m_smallSource, m_smallMask;
    double m_dSmallScale = 1.0;
    CImageDataInfo m_prepDisplay, m_prepSource, m_prepBefore, m_prepMask;
    // Set while the preparation thread has nothing left to do.
    win32_signal m_prepared;
    // The number of the last request or cancel posted to the preparation thread.
    std::atomic<uint32_t> m_prepPosted{0};
    // The prepared copies' size (width in the high half, height in the low) once they are whole, 0 while
    // they are rebuilt or gone: other threads ask about the copies through it, never reading the copies
    // the preparation thread may be writing.
    std::atomic<uint64_t> m_preparedSize{0};
    std::atomic<bool> m_prepFailed{false};
    std::atomic<bool> m_bPreview{false};
    win32_lock m_renderRunLock, m_displayLock;
    read_wirte_lock m_rwLock;
    // drawing
    ImageProcess::D2D::BitmapRenderer m_renderer;
    draw::Ref<draw::Effect> m_rawExposure, m_fillThreshold;
    draw::Ref<draw::Bitmap> m_imageBitmap;
    draw::Ref<draw::BitmapBrush> m_maskBrush, m_checkerBrush;
    std::vector<uint8_t> m_staging;
    int m_stagingW = 0, m_stagingH = 0, m_stagingBytes = 0;
    draw::Ref<draw::DrawingStateBlock> m_stateBlock;
    std::vector<std::unique_ptr<TAGINFO>> m_leftTags, m_rightTags;
    BOOL m_bShowTags = 1;
    // tools and input
    std::vector<IImageWndTool*> m_tools;
    IImageWndTool* m_pDragTool = nullptr;
    BOOL m_bLeftDown = 0, m_bRightDown = 0, m_bDblClkSeen = 0, m_bLeftDrag = 0, m_bRightDrag = 0;
    POINT m_pressPoint{0, 0};
    POINT m_autoStep{0, 0};
    BOOL m_bShowBefore = 0, m_bSpaceFlag = 0;
};

} // namespace PECTRL
