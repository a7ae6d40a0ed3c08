#pragma once
// The mask brush's painting engine: soft circular dabs built from the brush settings, the pointer's path
// traced into a connected pixel path, and dabs stamped along it into 16-bit mask canvases held in image
// coordinates, optionally only where the colours resemble the ones under the pointer (the auto mask).
// The image window is reached through IBrushView, so the engine runs and is tested without one.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "foundation/thread/XLock.h"
#include "image/model/CImageDataInfo.h"
#include "image/model/CSelectedRegion.h"

/// The six values of a mask brush.
struct BRUSH_SETTINGS {
    int32_t size;     ///< 1 .. 100, mapped to a radius
    int32_t feather;  ///< 0 .. 100, soft edge in percent of the radius
    int32_t flow;     ///< 1 .. 100, peak strength of one dab
    int32_t opacity;  ///< 1 .. 100, level the mask is pulled toward when painting
    int32_t autoMask; ///< 0 / 1, colour-selective painting
    int32_t mode;     ///< 0 paint, 1 erase
};

/// The defaults 20, 100, 100, 100, 0, 0.
void InitBrushSettings(BRUSH_SETTINGS& settings);
/// Copies all six values.
void CopyBrushSettings(BRUSH_SETTINGS& destination, const BRUSH_SETTINGS& source);

/// Parameters of one dab: inner and outer radius (pixels of the canvas it is stamped into) and flow.
struct BrushDabParams {
    double inner = 0;
    double outer = 0;
    int32_t flow = 0;
    bool operator==(const BrushDabParams&) const = default;
};

/// The brush's radii on the screen: R0 from the size and the smaller side of the monitor, the outer radius
/// R0 grown by the feather.
struct BrushScreenRadii {
    double inner = 0;
    double outer = 0;
};
BrushScreenRadii BrushRadiiOnScreen(const BRUSH_SETTINGS& settings, int64_t monitorWidth,
                                    int64_t monitorHeight);

/// Builds one dab into `region`: a square 16-bit mask of side 2R + 1 (R = ceil(outer)) at origin (-R, -R),
/// the peak (flow / 100)^3 x 65535 inside radius 2 inner - outer falling off quadratically to 0 at the
/// outer radius. Returns R; 0 (region untouched) when `cancel` became non-zero or the allocation failed.
int64_t BuildBrushDab(CSelectedRegion& region, double inner, double outer, int32_t flow,
                      const volatile int32_t* cancel);

/// Appends the 4-connected path from `from` to `to` (both included, |dx| + |dy| + 1 points) to `out`.
void TraceLinePoints(const __XTValue2DI& from, const __XTValue2DI& to, std::vector<__XTValue2DI>& out);

/// The colour key of the auto mask of one pixel given as 16-bit B, G, R (each through `lut` when given):
/// Y on 0 .. 65535 and Cb', Cr' on 0 .. 65534.
struct BrushColorKey {
    int32_t y = 0, cb = 0, cr = 0;
};
BrushColorKey BrushColorKeyOf(uint16_t blue, uint16_t green, uint16_t red, const uint16_t* lut);

/// Stamps `dab` (placed at its origin, image coordinates) into `canvas` over the pixels inside both and
/// inside [0, width) x [0, height). Mode 0 pulls the mask toward the opacity, mode 1 toward 0. With a range
/// (minimum and maximum (Y, Cb', Cr', 0)) the dab is weakened by the source pixel's distance outside it
/// and skips pixels far outside. The source is 16 bits (or 8 bits) per channel, blue first.
void CompositeDab(CSelectedRegion& canvas, const CSelectedRegion& dab, int32_t mode, int32_t opacity,
                  int64_t width, int64_t height, int32_t channels, int64_t stride, const uint16_t* pixels,
                  const uint16_t* lut, const int32_t* rangeMin, const int32_t* rangeMax);
void CompositeDab(CSelectedRegion& canvas, const CSelectedRegion& dab, int32_t mode, int32_t opacity,
                  int64_t width, int64_t height, int32_t channels, int64_t stride, const uint8_t* pixels,
                  const uint16_t* lut, const int32_t* rangeMin, const int32_t* rangeMax);

/// One mask canvas of a brush.
struct CANVASDATA {
    const CSelectedRegion* source = nullptr; ///< the region it was last loaded from; not owned
    CSelectedRegion full;                    ///< the mask at image resolution, origin (0, 0)
    CSelectedRegion reduced;                 ///< the mask at the display scale (prepared mode only)
    int32_t modified = 0;                    ///< set when a stroke starts on it
};

/// What the engine needs of the image window it paints for.
class IBrushView {
public:
    virtual ~IBrushView() = default;
    /// The window holds an image (its size is ImageSize).
    virtual bool HasImage() const = 0;
    virtual __XSizeI ImageSize() const = 0;
    /// Display pixels per image pixel.
    virtual double Scale() const = 0;
    /// The window shows copies prepared at the display scale (scale below 1).
    virtual bool Prepared() const { return Scale() < 1; }
    /// A screen point in image coordinates.
    virtual __XTValue2DF ScreenToImage(const __XTValue2DI& screen) const = 0;
    /// The source image and its prepared copy (auto-mask colours); null when there is none.
    virtual const CImageDataInfo* Source() const { return nullptr; }
    virtual const CImageDataInfo* PreparedSource() const { return nullptr; }
    /// The RAW exposure record's 65,536-entry tone table, or null.
    virtual const uint16_t* ToneTable() const { return nullptr; }
    /// The full monitor rectangle's size of the window's DPI context.
    virtual __XSizeI MonitorSize() const = 0;
    /// Returns once the window's copies at the display scale are prepared (prepared mode).
    virtual void WaitPrepared() {}
    /// After a batch: the touched rectangles (image pixels; prepared pixels, empty outside prepared mode)
    /// are to be rendered again and the window redrawn.
    virtual void StrokePainted(const __XRectI& /*imageRect*/, const __XRectI& /*preparedRect*/) {}
};

/// The painting engine of one brush tool: settings, canvases, dabs and the stroke state. Settings are
/// changed on the UI thread, also during a stroke (the wheel): a stroke paints with the record and the
/// dab parameters taken when it starts, so a change takes effect at the next stroke. Canvases are
/// changed on the UI thread while no stroke runs; dabs are (re)built under the dab lock, which a stroke
/// holds from its start to its end. The canvases are written and read under the canvas
/// lock: a stroke holds it while it paints a batch and re-renders what the batch touched, and whoever
/// else reads the canvases on another thread (the image window's renders) holds it meanwhile.
class CBrushEngine {
public:
    /// `canvasCount` canvases (at least one); `pair` keeps a paint and an erase record instead of one.
    CBrushEngine(int32_t canvasCount, bool pair);
    /// Stops the threads when they still run.
    ~CBrushEngine();

    /// The record in use (the paint or erase record of a pair).
    const BRUSH_SETTINGS& Settings() const { return *m_current; }
    /// Copies all six values into the record in use and applies them.
    void SetSettings(const BRUSH_SETTINGS& settings);
    /// Sets the record in use's auto-mask value only.
    void SetAutoMask(int32_t on) { m_current->autoMask = on; }
    /// A pair's paint or erase record becomes the record in use and is applied; a single record stays.
    void UseBrush();
    void UseEraser();
    /// Alt pressed or released: a pair swaps paint and erase records. Shift sets the auto-mask flag.
    void OnModifierKey(int virtualKey, bool held);
    bool ShiftAutoMask() const { return m_shiftAutoMask; }

    /// Binds the engine to a window (null: none); the settings are applied.
    void SetView(IBrushView* view);
    /// Derives the radii from the settings, the monitor and the zoom and publishes the dab parameters.
    void ApplySettings();
    /// The requested dab parameters at image resolution and at the prepared scale.
    BrushDabParams RequestedDab() const;
    BrushDabParams RequestedReducedDab() const;
    /// Builds the requested dabs when they changed (what the dab thread does); true when it built.
    bool BuildDabs();
    /// The image-resolution dab and the reduced-copy dab as built.
    const CSelectedRegion& Dab() const { return m_dab; }
    const CSelectedRegion& ReducedDab() const { return m_reducedDab; }

    /// The lock of the canvases' pixels (recursive).
    win32_lock& CanvasLock() const { return m_canvasLock; }
    int32_t CanvasCount() const { return static_cast<int32_t>(m_canvases.size()); }
    /// Makes canvas `index` current (a negative index keeps it).
    void SelectCanvas(int32_t index);
    int32_t CurrentCanvas() const { return m_currentCanvas; }
    /// Loads the current canvas from a region (a copy; null or unusable: an empty mask of the image size)
    /// and rebuilds its reduced copy.
    void SetCanvasImage(const CSelectedRegion* region);
    /// The full or reduced mask of canvas `index` (negative: the current one), null when not a usable mask.
    const CSelectedRegion* GetCanvasMask(bool reduced, int32_t index) const;
    /// Exchanges the current canvas's full mask with `other`'s (a one-step undo that the same call takes
    /// back) and rebuilds the reduced copy.
    void SwapCanvasStroke(CSelectedRegion& other);
    /// Canvas `index` (negative: the current one), null for an index beyond the canvases.
    CANVASDATA* Canvas(int32_t index);
    /// Every canvas loses its source and both masks; modified flags cleared.
    void ResetCanvases();
    /// The zoom changed: reduced copies are rebuilt at the new scale (or emptied at 1:1 and above).
    void RebuildReducedCanvases();

    /// Starts a stroke on the current canvas: false when its full mask is not usable. The dab lock is held
    /// until EndStroke.
    bool BeginStroke();
    /// One batch of tracked screen points: a single first point stamps one dab, otherwise the segments
    /// from the previous point through the batch are traced and stamped.
    void ProcessBatch(const std::vector<__XTValue2DI>& points);
    /// Ends the stroke and releases the dab lock.
    void EndStroke();
    bool Painting() const { return m_painting; }

    /// Starts the dab thread (rebuilds the dabs when the settings change) and the stroke thread (paints
    /// the tracked points during a stroke). The view must stay bound until StopThreads.
    void StartThreads();
    /// Ends both threads; returns once they have ended.
    void StopThreads();
    /// The left button went down at `screen` on the current canvas: tracking starts there, `beforeStart`
    /// runs (it still sees the canvas as it was), then the stroke thread begins painting. `pressInput` is
    /// the press's serial number (GetMessageExtraInfo), so that the moves after it count however late
    /// the press is handled (0: from the tracker's first move on). False (nothing started) without a
    /// usable canvas or during a stroke.
    bool StartTrackedStroke(const __XTValue2DI& screen, const std::function<void()>& beforeStart = {},
                            uintptr_t pressInput = 0);
    /// The left button went up: tracking stops (after the moves before the release numbered
    /// `releaseInput` were recorded; 0: none more) and the call returns once the stroke thread painted
    /// the remaining points; the calling thread's paint and timer messages are served meanwhile.
    void EndTrackedStroke(uintptr_t releaseInput = 0);

private:
    void PrepareStroke();
    bool BuildDabs(const BrushDabParams& full, const BrushDabParams& reduced);
    void DabThreadProc();
    void StrokeThreadProc();
    void PaintSegments(const std::vector<__XTValue2DI>& points);
    void StampPath(const std::vector<__XTValue2DI>& points);
    void StampAt(const __XTValue2DI& imagePoint, __XRectI& dirty, __XRectI& dirtyReduced);
    void FoldColor(const __XTValue2DI& imagePoint);
    void ResetRange();
    void RebuildReduced(CANVASDATA& canvas) const;
    __XTValue2DI ImagePointOf(const __XTValue2DI& screen) const;

    BRUSH_SETTINGS m_own{};
    BRUSH_SETTINGS m_paint{};
    BRUSH_SETTINGS m_erase{};
    BRUSH_SETTINGS* m_current;
    bool m_pair;
    bool m_shiftAutoMask = false;
    IBrushView* m_view = nullptr;

    mutable win32_lock m_paramLock;
    BrushDabParams m_requested, m_requestedReduced, m_built, m_builtReduced;
    // Held by a stroke from its start to its end, so that dabs never change in the middle of one.
    win32_lock m_dabLock;

    std::thread m_dabThread, m_strokeThread;
    std::atomic<bool> m_stop{false};
    win32_signal m_quit, m_quitDone, m_strokeStart, m_strokeEnd, m_strokeStarted, m_strokeFinished;
    CSelectedRegion m_dab, m_reducedDab;

    mutable win32_lock m_canvasLock;
    std::vector<CANVASDATA> m_canvases;
    int32_t m_currentCanvas = 0;

    // What the running stroke paints with, taken by PrepareStroke on the UI thread before the stroke
    // thread is signalled, and read by that thread only while the stroke runs.
    BRUSH_SETTINGS m_strokeSettings{};
    bool m_strokeAutoMask = false;
    BrushDabParams m_strokeDab, m_strokeReducedDab;

    bool m_painting = false;
    bool m_hasPrevious = false;
    __XTValue2DI m_previous{};
    int32_t m_counter = 0;
    int32_t m_rangeMin[4]{}, m_rangeMax[4]{};
};
