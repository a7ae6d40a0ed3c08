#pragma once
// The mask brush as an image-window tool: the painting engine bound to the window it is attached to,
// the window's events turned into strokes, size and feather changes and modifier keys, the cursor that
// shows the brush's radii, and the live re-render of what a stroke touched. The pair brush keeps a
// paint and an erase record and swaps them while Alt is held. UI thread only, except the engine's two
// threads, which reach the window through IBrushView.

#include <cstdint>
#include <map>
#include <vector>

#include "display/imagewnd/ImageWndTool.h"
#include "display/tools/BrushEngine.h"

namespace PECTRL::IMGWND_TOOL {

class CBrushTool;

/// Notification codes of the brush tools (message 11024, lParam none).
constexpr WPARAM BRUSH_NOTIFY_SETTINGS = 102;     ///< size, feather, Shift or Alt changed the settings
constexpr WPARAM BRUSH_NOTIFY_STROKE_BEGIN = 103; ///< before anything of a stroke is painted
constexpr WPARAM BRUSH_NOTIFY_STROKE_END = 104;   ///< after the stroke thread finished
/// The window timer that polls the modifier keys (every 40 ms for tools with the timer bit).
constexpr UINT_PTR kBrushKeyTimer = 202;

/// Tool render callback: (tool, destination, source, canvas region placed at the destination's grid or
/// the source's, x, y): writes the processed pixels of the destination's region, whose top-left is
/// (x, y) of the source's grid.
using BrushRenderCallback = void (*)(CBrushTool* tool, CImageDataInfo* destination,
                                     const CImageDataInfo* source, const CSelectedRegion* canvas, int x,
                                     int y);

/// The brush cursor's picture: side (odd) and premultiplied ARGB pixels, rows top to bottom.
struct BrushCursorPicture {
    int side = 0;
    std::vector<uint32_t> pixels;
};
/// The side of the cursor picture for an outer radius and a DPI factor: ceil(2 max(outer, 7s) + 3s),
/// made odd.
int BrushCursorSide(double outer, double dpiFactor);
/// Draws the brush cursor: the inner circle when it is at least 10s, the outer one dashed when it lies
/// more than 3s outside, and the centre cross; each line 3s wide in `under`, then s wide in `over`.
/// False when drawing failed.
bool DrawBrushCursor(double inner, double outer, double dpiFactor, const draw::ColorF& over,
                     const draw::ColorF& under, BrushCursorPicture& picture);
/// The number of dashes of the outer circle: max(8, ceil(2 pi outer / 24s)).
int BrushCursorDashCount(double outer, double dpiFactor);

/// The mask brush ("brush").
class CBrushTool : public IImageWndTool, protected IBrushView {
public:
    /// `canvasCount` canvases (values below 2 give one).
    explicit CBrushTool(int canvasCount);
    ~CBrushTool() override;

    // ---- the window's events ----
    void Attach(CImageWnd* window) override;
    void Detach() override;
    void OnImageAttached() override;
    void OnZoomChanged() override;
    void OnSize(int cx, int cy) override;
    void DrawRenderBuffer(CImageDataInfo* buffer, const CImageDataInfo* source, int x, int y) override;
    /// The canvas lock: the window's renders read the canvases while no stroke batch paints them.
    basic_lock* RenderLock() override { return &m_engine.CanvasLock(); }
    BOOL OnSetCursor(POINT point) override;
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    BOOL OnMouseWheel(UINT flags, short delta, POINT point) override;
    void OnMouseEnter(UINT flags, POINT point) override;
    BOOL OnLDragBegin(UINT flags, POINT pressPoint) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    BOOL OnTimer(UINT_PTR id) override;

    /// Builds the cursor for the current settings, zoom and DPI (the previous one destroyed); null
    /// without a window or a display image, or when it cannot be made.
    virtual HCURSOR UpdateBrushCursor();
    /// A stroke begins at an image point; nothing here.
    virtual void OnStrokeBegin(POINT /*imagePoint*/) {}
    /// A stroke ended; nothing here.
    virtual void OnStrokeEnd() {}
    /// A modifier key changed: Shift forces the auto mask while held (notification 102).
    virtual void OnModifierKey(int key, BOOL held);

    // ---- settings ----
    /// Copies the six values into the record in use and applies them; no notification.
    void SetSettings(const BRUSH_SETTINGS& settings);
    /// The record in use's auto mask only.
    void SetAutoMask(int on) { m_engine.SetAutoMask(on); }
    const BRUSH_SETTINGS& GetSettings() const { return m_engine.Settings(); }
    BOOL GetShiftAutoMask() const { return m_engine.ShiftAutoMask(); }
    /// Publishes the dab for the settings and the zoom and rebuilds the cursor when its radii changed.
    void ApplySettings();

    // ---- canvases ----
    /// Makes canvas `index` current (negative: keeps it) and re-renders a window with a display image.
    void SelectCanvas(int index);
    /// Loads the current canvas from a region (null or unusable: an empty mask of the image size).
    void SetCanvasImage(const CSelectedRegion* region, BOOL rerender);
    /// As SetCanvasImage, but a canvas that had a source keeps it when the region is another one.
    void ReplaceCanvasImage(const CSelectedRegion* region, BOOL rerender);
    /// Exchanges the current canvas's mask with `other`'s; twice restores both.
    void SwapCanvasStroke(CSelectedRegion* other, BOOL rerender);
    /// The full or reduced mask of canvas `index` (negative: current), null when it is not usable.
    const CSelectedRegion* GetCanvasMask(BOOL reduced, int index) const;
    void ResetCanvases() { m_engine.ResetCanvases(); }
    int GetCanvasCount() const { return m_engine.CanvasCount(); }

    /// Ends the running stroke (waits for the stroke thread), notifies 104 and re-renders. `releaseInput`:
    /// the serial number of the release that ends it (its moves before are painted), 0 for none.
    void EndStroke(uintptr_t releaseInput = 0);
    BOOL IsPainting() const { return m_bPainting; }
    HCURSOR GetCursor() const { return m_hCursor; }
    const CBrushEngine& Engine() const { return m_engine; }
    CBrushEngine& Engine() { return m_engine; }

    /// The default tool render callback: the window's render callback over the destination.
    static void ForwardRender(CBrushTool* tool, CImageDataInfo* destination, const CImageDataInfo* source,
                              const CSelectedRegion* canvas, int x, int y);

    BrushRenderCallback m_pRenderCallback = &CBrushTool::ForwardRender;
    int m_nRenderMargin = 0;
    BOOL m_bDrawIntoRenderBuffer = 1;
    BOOL m_bRerenderAtStrokeEnd = 1;

protected:
    CBrushTool(int canvasCount, bool pair);
    CBrushEngine m_engine;

    // IBrushView: the attached window (the engine's threads call these during a stroke).
    bool HasImage() const override;
    __XSizeI ImageSize() const override;
    double Scale() const override;
    bool Prepared() const override;
    __XTValue2DF ScreenToImage(const __XTValue2DI& screen) const override;
    const CImageDataInfo* Source() const override;
    const CImageDataInfo* PreparedSource() const override;
    const uint16_t* ToneTable() const override;
    __XSizeI MonitorSize() const override;
    void WaitPrepared() override;
    void StrokePainted(const __XRectI& imageRect, const __XRectI& preparedRect) override;

private:
    void DestroyCursor();
    void ReRenderIfShown();
    double DpiFactor() const;

    HCURSOR m_hCursor = nullptr;
    double m_cursorInner = 1.0, m_cursorOuter = 1.0, m_cursorDpi = 0;
    BOOL m_bPainting = 0;
    std::map<uint8_t, int32_t> m_modifiers;
    POINT m_clientOrigin{0, 0}; // screen position of the client's top-left while a stroke runs
};

/// The pair brush ("pair_brush"): a paint and an erase record, Alt swapping them while held.
class CPairBrushTool : public CBrushTool {
public:
    explicit CPairBrushTool(int canvasCount);
    /// The paint / erase record becomes the one in use (notification 102).
    void UseBrush();
    void UseEraser();
    void OnModifierKey(int key, BOOL held) override;
};

} // namespace PECTRL::IMGWND_TOOL
