/*
 * Paints brush strokes into 16-bit masks by stamping a soft round dab along the pointer's path.
 * Settings become dab radii, which a background thread turns into dab pixels ahead of use; a
 * stroke freezes its settings, traces lines between screen points, maps them to image pixels and
 * stamps at intervals. Stamps go into a full-size mask and, while the view has a prepared image,
 * into a reduced one as well. A stroke runs either on the caller's thread, between BeginStroke and
 * EndStroke, or on the stroke thread fed by the mouse tracker, which needs StartThreads first. A
 * stroke holds the dab lock until it ends, and takes the canvas lock inside it for one batch at a
 * time.
 */
#include "display/tools/BrushEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "controls/text/UiText.h"
#include "display/tools/MouseTracker.h"
#include "image/model/XImageMask.h"
#include "windowsystem/window/WinApi.h"
#include "windowsystem/window/WinTypes.h"

namespace {

constexpr int32_t kInt32None = INT32_MIN;

// Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3.
int64_t roundHalfAway(double v) {
    return static_cast<int64_t>(std::round(v));
}

/// A region sharing `image`'s pixels, placed at `origin`.
CSelectedRegion placed(const XImageInfo& image, const __XTValue2DI& origin) {
    return CSelectedRegion::FromMask(XImageMask(image, origin), false);
}

// An empty rectangle counts as nothing rather than as a point at its origin. That lets a running
// union start from a default rectangle without being stretched to (0, 0).
__XRectI unite(const __XRectI& a, const __XRectI& b) {
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    const int64_t l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    const int64_t r = std::max(a.right(), b.right()), bottom = std::max(a.y + a.height, b.y + b.height);
    return {l, t, r - l, bottom - t};
}

/// The dab weight an auto-mask pixel keeps: w weakened by the key's distance outside the range, or -1
/// when the pixel lies too far outside to be touched.
int64_t autoMaskWeight(int64_t w, const BrushColorKey& k, const int32_t* lo, const int32_t* hi) {
    // Distance to the range: 0 inside it, otherwise the gap to the nearer end.
    auto outside = [](int64_t v, int64_t l, int64_t h) { return v < l ? l - v : v > h ? v - h : 0; };
    const int64_t dY = outside(k.y, lo[0], hi[0]);
    const int64_t dC = std::max(outside(k.cb, lo[1], hi[1]), outside(k.cr, lo[2], hi[2]));
    if (dY > 10922 || dC > 1820)
        return -1;
    // The weight falls linearly from full at 3276 to zero at 10922, a span of 7646. For dY = 7099
    // the factor is 3823 / 7646, so half of w remains.
    if (dY > 3276)
        w = (10922 - dY) * w / 7646;
    // The same ramp for colour, over 1820 - 327 = 1493. It works on the already weakened w, so the
    // two losses multiply.
    if (dC > 327)
        w = w * (1820 - dC) / 1493;
    return w;
}

// Reads the first three samples of a pixel as blue, green and red. Widening by 257 maps 255
// exactly to 65535. Both the range folding and the compositing get their keys here, which keeps
// them comparable.
template <class Sample>
BrushColorKey keyAt(const Sample* row, int64_t x, int32_t channels, const uint16_t* lut) {
    const Sample* p = row + x * channels;
    // 8-bit samples are widened to the 16-bit scale so that the thresholds hold for both.
    const uint16_t widen = sizeof(Sample) == 1 ? 257 : 1;
    return BrushColorKeyOf(static_cast<uint16_t>(p[0] * widen), static_cast<uint16_t>(p[1] * widen),
                           static_cast<uint16_t>(p[2] * widen), lut);
}

template <class Sample>
void compositeDab(CSelectedRegion& canvas, const CSelectedRegion& dab, int32_t mode, int32_t opacity,
                  int64_t width, int64_t height, int32_t channels, int64_t stride, const Sample* pixels,
                  const uint16_t* lut, const int32_t* rangeMin, const int32_t* rangeMax) {
    const CSelectedRegionMask& cm = canvas.mask();
    const CSelectedRegionMask& dm = dab.mask();
    if (!cm.isUsable() || !dm.isUsable())
        return;
    // All three rectangles are in image coordinates. Clipping to their intersection keeps a dab
    // that hangs over an edge from reading or writing outside a buffer.
    const __XRectI area = canvas.rect().intersection(dab.rect()).intersection({0, 0, width, height});
    if (area.isEmpty())
        return;
    // Opacity scaled to 16 bits, rounded down: 50 gives 32767. It is the value that repeated
    // stamps approach, while the dab weight sets how fast.
    const uint64_t v = static_cast<uint64_t>(std::clamp(opacity, 0, 100)) * 65535u / 100u;
    const uint64_t target = mode == 1 ? 65535 - v : v;
    // Without a range, pixels or at least three channels, the dab is applied with its plain
    // weights.
    const bool autoMask = rangeMin && rangeMax && pixels && channels >= 3;
    for (int64_t y = area.y; y < area.y + area.height; ++y) {
        // Moving the row pointers back by each region's left edge lets the canvas, the dab and the
        // source share the same image x as index.
        auto* m = reinterpret_cast<uint16_t*>(cm.image().pixelAddress(0, y - canvas.top())) - canvas.left();
        const auto* w =
            reinterpret_cast<const uint16_t*>(dm.image().pixelAddress(0, y - dab.top())) - dab.left();
        const auto* src =
            autoMask ? reinterpret_cast<const Sample*>(reinterpret_cast<const uint8_t*>(pixels) + y * stride)
                     : nullptr;
        for (int64_t x = area.x; x < area.x + area.width; ++x) {
            const uint64_t mv = m[x], wv = w[x];
            if (!autoMask) {
                // Blends from the old value by the dab weight; adding 32767 rounds to nearest.
                // With v = 65535 and wv = 32768, an empty pixel becomes 32768 and then 49152 on
                // the next stamp, so overlapping dabs build up. Mode 1 only scales the old value
                // toward zero and does not read v.
                m[x] = static_cast<uint16_t>(mode == 1 ? (mv * (65535 - wv) + 32767) / 65535
                                                       : (mv * (65535 - wv) + v * wv + 32767) / 65535);
                continue;
            }
            // A zero weight would leave the pixel as it is, so this only saves computing the key
            // for the dab's corners.
            if (wv == 0)
                continue;
            const int64_t kept =
                autoMaskWeight(static_cast<int64_t>(wv), keyAt(src, x, channels, lut), rangeMin, rangeMax);
            if (kept < 0)
                continue;
            const auto wk = static_cast<uint64_t>(kept);
            m[x] = static_cast<uint16_t>((wk * target + mv * (65535 - wk) + 32767) / 65535);
        }
    }
}

} // namespace

// The values are positional: reordering the fields of BRUSH_SETTINGS changes which field gets
// which default.
void InitBrushSettings(BRUSH_SETTINGS& s) {
    s = {20, 100, 100, 100, 0, 0};
}

void CopyBrushSettings(BRUSH_SETTINGS& destination, const BRUSH_SETTINGS& source) {
    destination = source;
}

// The inner radius follows the monitor's shorter side, so the result is in screen pixels. Feather
// adds its percentage on top: an inner radius of 40 with feather 50 gives an outer radius of 60.
BrushScreenRadii BrushRadiiOnScreen(const BRUSH_SETTINGS& s, int64_t monitorWidth, int64_t monitorHeight) {
    const double side = static_cast<double>(std::min(monitorWidth, monitorHeight));
    const double r0 = PECTRL::PiecewiseLinearMap(s.size / 100.0, 0.5, 0.2) * side * 0.125;
    return {r0, r0 + r0 * s.feather * 0.01};
}

// Fills a square 16-bit mask centred on (0, 0) and returns its half-size R. Callers read 0 as
// failure. When creation fails or the build is cancelled, region keeps its previous content.
int64_t BuildBrushDab(CSelectedRegion& region, double inner, double outer, int32_t flow,
                      const volatile int32_t* cancel) {
    // Rounding up keeps the whole disc inside: outer 12.3 gives R = 13 and a side of 27. The odd
    // side leaves one exact centre pixel, from which StampAt recovers R.
    const int64_t R = static_cast<int64_t>(std::ceil(outer));
    const int64_t side = 2 * R + 1;
    CSelectedRegion dab;
    if (side > INT32_MAX || !dab.Create(static_cast<int32_t>(-R), static_cast<int32_t>(-R),
                                        static_cast<int32_t>(side), static_cast<int32_t>(side), 0))
        return 0;
    const double f = flow / 100.0;
    // Flow acts by its cube, which gives finer control at the low end: flow 50 yields 0.125 *
    // 65535, rounded to 8192.
    const auto g = static_cast<uint16_t>(std::clamp<int64_t>(roundHalfAway(f * f * f * 65535.0), 0, 65535));
    const double a = inner, b = outer;
    // Full strength holds up to 2a - b, then drops as a square to zero at b. With a = 10 and b =
    // 15 the plateau ends at 5 and falloff is 100: distance 5 gives 100/100, distance 10 gives
    // 25/100. When a equals b, falloff is 0, but plateau equals b and the dividing branch is not
    // reached.
    const double plateau = 2 * a - b;
    const double falloff = 4 * (b - a) * (b - a);
    const XImageInfo& img = dab.mask().image();
    // Only the upper left quadrant is computed. Each row is mirrored as it is written, and the
    // rows above the centre are copied below it afterwards.
    for (int64_t y = 0; y <= R; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(img.pixelAddress(0, y));
        const int64_t dy = y - R;
        for (int64_t x = 0; x <= R; ++x) {
            const int64_t dx = x - R;
            const auto d2 = static_cast<double>(dx * dx + dy * dy);
            uint16_t value = g;
            if (d2 > b * b)
                value = 0;
            else if (d2 > plateau * plateau)
                value = static_cast<uint16_t>(
                    roundHalfAway((b - std::sqrt(d2)) * (b - std::sqrt(d2)) * g / falloff));
            row[x] = value;
            row[side - 1 - x] = value;
        }
        // Cancelling is checked once per row, before anything has been handed to the caller.
        if (cancel && *cancel)
            return 0;
    }
    for (int64_t y = 0; y < R; ++y)
        std::memcpy(img.pixelAddress(0, side - 1 - y), img.pixelAddress(0, y), static_cast<size_t>(side) * 2);
    region = dab;
    return R;
}

// Appends to out without clearing it, with both end points included. Each step changes one
// coordinate only, so a diagonal move yields two points: (0,0) to (3,1) gives (0,0), (1,0), (1,1),
// (2,1), (3,1).
void TraceLinePoints(const __XTValue2DI& A, const __XTValue2DI& B, std::vector<__XTValue2DI>& out) {
    const int64_t dx = B.x - A.x, dy = B.y - A.y;
    // Equal end points have no major axis; the slope below would divide zero by zero.
    if (dx == 0 && dy == 0) {
        out.push_back(A);
        return;
    }
    __XTValue2DI p = A;
    out.push_back(p);
    // Walk along the major axis one pixel a step; step the minor axis as soon as the ideal line lies
    // strictly beyond the current minor coordinate, never past B's.
    const bool xMajor = std::llabs(dy) <= std::llabs(dx);
    int64_t __XTValue2DI::*major = xMajor ? &__XTValue2DI::x : &__XTValue2DI::y;
    int64_t __XTValue2DI::*minor = xMajor ? &__XTValue2DI::y : &__XTValue2DI::x;
    const double slope = static_cast<double>(B.*minor - A.*minor) / static_cast<double>(B.*major - A.*major);
    const double intercept = static_cast<double>(A.*minor) - static_cast<double>(A.*major) * slope;
    const int64_t stepMajor = B.*major > A.*major ? 1 : -1, stepMinor = B.*minor > A.*minor ? 1 : -1;
    while (p.x != B.x || p.y != B.y) {
        if (p.*major != B.*major) {
            p.*major += stepMajor;
            out.push_back(p);
        }
        const double ideal = static_cast<double>(p.*major) * slope + intercept;
        const double current = static_cast<double>(p.*minor);
        // Once the major axis has arrived, the minor one is stepped regardless of the ideal line.
        // Otherwise rounding in slope and intercept could leave it short of B and the loop would
        // not end.
        if (p.*minor != B.*minor &&
            ((stepMinor > 0 ? ideal > current : ideal < current) || p.*major == B.*major)) {
            p.*minor += stepMinor;
            out.push_back(p);
        }
    }
}

// Splits a colour into a brightness from 0 to 65535 and two colour differences centred on 32767,
// so that the auto mask can tolerate brightness changes more than hue changes. Greys land on 32767
// in both differences. The table is indexed with full 16-bit samples and therefore needs 65536
// entries.
BrushColorKey BrushColorKeyOf(uint16_t blue, uint16_t green, uint16_t red, const uint16_t* lut) {
    if (lut) {
        blue = lut[blue];
        green = lut[green];
        red = lut[red];
    }
    const float r = red / 65535.0f, g = green / 65535.0f, b = blue / 65535.0f;
    // Nearest integer with ties to even (the default rounding mode).
    BrushColorKey k;
    k.y = static_cast<int32_t>(std::nearbyint((0.299f * r + 0.587f * g + 0.114f * b) * 65535.0f));
    k.cb = static_cast<int32_t>(std::nearbyint((b - 0.33747706f * r - 0.6625229f * g) * 32767.0f)) + 32767;
    k.cr = static_cast<int32_t>(std::nearbyint((r - 0.83738214f * g - 0.16261789f * b) * 32767.0f)) + 32767;
    return k;
}

// The overloads differ only in the sample type of the source pixels; the masks hold 16-bit values
// in both. The stride is counted in bytes, not samples.
void CompositeDab(CSelectedRegion& canvas, const CSelectedRegion& dab, int32_t mode, int32_t opacity,
                  int64_t width, int64_t height, int32_t channels, int64_t stride, const uint16_t* pixels,
                  const uint16_t* lut, const int32_t* rangeMin, const int32_t* rangeMax) {
    compositeDab(canvas, dab, mode, opacity, width, height, channels, stride, pixels, lut, rangeMin,
                 rangeMax);
}

void CompositeDab(CSelectedRegion& canvas, const CSelectedRegion& dab, int32_t mode, int32_t opacity,
                  int64_t width, int64_t height, int32_t channels, int64_t stride, const uint8_t* pixels,
                  const uint16_t* lut, const int32_t* rangeMin, const int32_t* rangeMax) {
    compositeDab(canvas, dab, mode, opacity, width, height, channels, stride, pixels, lut, rangeMin,
                 rangeMax);
}

// With a pair, the current record switches between paint and erase; without one it stays on m_own.
// At least one canvas is kept even when the count is zero or negative.
CBrushEngine::CBrushEngine(int32_t canvasCount, bool pair)
    : m_current(pair ? &m_paint : &m_own), m_pair(pair),
      m_canvases(static_cast<size_t>(std::max(canvasCount, 1))) {
    InitBrushSettings(m_own);
    InitBrushSettings(m_paint);
    InitBrushSettings(m_erase);
    m_erase.mode = 1;
    ResetRange();
}

// The threads use the engine's members, and destroying a std::thread that is still joinable ends
// the process, so both are joined first.
CBrushEngine::~CBrushEngine() {
    StopThreads();
}

// Writes into whichever record is current. A running stroke is not affected, because it works from
// the copies made in PrepareStroke.
void CBrushEngine::SetSettings(const BRUSH_SETTINGS& settings) {
    CopyBrushSettings(*m_current, settings);
    ApplySettings();
}

void CBrushEngine::UseBrush() {
    if (!m_pair)
        return;
    m_current = &m_paint;
    ApplySettings();
}

void CBrushEngine::UseEraser() {
    if (!m_pair)
        return;
    m_current = &m_erase;
    ApplySettings();
}

// For Alt the held flag is not consulted, so the caller must report each press and each release
// exactly once; a repeated press would swap back. Shift is read when a stroke is prepared, so
// changing it in mid-stroke has no effect on that stroke.
void CBrushEngine::OnModifierKey(int virtualKey, bool held) {
    if (virtualKey == VK_SHIFT) {
        m_shiftAutoMask = held;
    } else if (virtualKey == VK_MENU && m_pair) {
        // Every change swaps, so holding Alt paints with the other record and releasing it returns.
        m_current = m_current == &m_paint ? &m_erase : &m_paint;
        ApplySettings();
    }
}

void CBrushEngine::SetView(IBrushView* view) {
    m_view = view;
    ApplySettings();
}

// Turns the current record into dab requests. Dividing by the scale keeps the brush the same size
// on screen: a radius of 40 at scale 0.5 covers 80 image pixels. It has to run again whenever the
// settings, the view or the scale change.
void CBrushEngine::ApplySettings() {
    if (!m_view)
        return;
    const __XSizeI monitor = m_view->MonitorSize();
    const BrushScreenRadii r = BrushRadiiOnScreen(*m_current, monitor.width, monitor.height);
    const double scale = m_view->Scale();
    // Written as a negation so that NaN is refused too. The earlier request then stays in force.
    if (!(scale > 0) || !m_view->HasImage())
        return;
    // Both triples change under one lock, so a reader cannot pair a new full size with an old
    // reduced one.
    life_lock hold(&m_paramLock);
    m_requested = {r.inner / scale, r.outer / scale, m_current->flow};
    m_requestedReduced = m_view->Prepared() ? BrushDabParams{r.inner, r.outer, m_current->flow} : m_requested;
}

BrushDabParams CBrushEngine::RequestedDab() const {
    life_lock hold(&m_paramLock);
    return m_requested;
}

BrushDabParams CBrushEngine::RequestedReducedDab() const {
    life_lock hold(&m_paramLock);
    return m_requestedReduced;
}

// Copies the requests and lets go of the parameter lock before the slow build, so that changing
// settings does not have to wait for it.
bool CBrushEngine::BuildDabs() {
    BrushDabParams full, reduced;
    {
        life_lock hold(&m_paramLock);
        full = m_requested;
        reduced = m_requestedReduced;
    }
    return BuildDabs(full, reduced);
}

// Returns true only when new dabs were built; false covers up-to-date dabs, an unset size and a
// failed build alike. Strokes call this while already holding the dab lock, so that lock has to
// allow its owner to enter again.
bool CBrushEngine::BuildDabs(const BrushDabParams& full, const BrushDabParams& reduced) {
    if (full.outer <= 0)
        return false;
    // The built parameters and dabs are read and written under the dab lock only: the dab thread, the
    // stroke thread and a stroke's start build them.
    life_lock hold(&m_dabLock);
    // Only the image-resolution triple decides: a change of the reduced one alone comes with a zoom,
    // which changes the first too.
    if (full == m_built && !m_dab.mask().image().isEmpty())
        return false;
    // Both dabs are built into locals and stored together at the end. If the second one fails, the
    // old pair and its parameters still match.
    CSelectedRegion dab, reducedDab;
    if (!BuildBrushDab(dab, full.inner, full.outer, full.flow, nullptr))
        return false;
    if (reduced == full)
        reducedDab = dab;
    else if (!BuildBrushDab(reducedDab, reduced.inner, reduced.outer, reduced.flow, nullptr))
        return false;
    m_built = full;
    m_builtReduced = reduced;
    m_dab = dab;
    m_reducedDab = reducedDab;
    return true;
}

void CBrushEngine::SelectCanvas(int32_t index) {
    if (index >= 0 && index < CanvasCount())
        m_currentCanvas = index;
}

// Clears first, so without a prepared image the reduced mask is unusable, which GetCanvasMask
// reports as null and StampAt skips.
void CBrushEngine::RebuildReduced(CANVASDATA& canvas) const {
    canvas.reduced = CSelectedRegion();
    if (m_view && m_view->Prepared() && canvas.full.mask().isUsable())
        CSelectedRegion::ScaleUniform(canvas.full, canvas.reduced, m_view->Scale(), 5);
}

// Loads the selected canvas from a region, or makes it blank when the region is null or unusable.
// The canvas also keeps the caller's pointer in source.
void CBrushEngine::SetCanvasImage(const CSelectedRegion* region) {
    life_lock canvases(&m_canvasLock);
    CANVASDATA& canvas = m_canvases[static_cast<size_t>(m_currentCanvas)];
    const __XSizeI size = m_view ? m_view->ImageSize() : __XSizeI{0, 0};
    const bool usable = region && region->mask().isUsable();
    canvas.source = usable ? region : nullptr;
    CSelectedRegion full;
    // A region that covers the image exactly supplies its mask directly. A smaller or shifted one
    // is copied into a blank mask of the image's size, since stamping can only reach pixels the
    // canvas has.
    if (usable && region->rect().x == 0 && region->rect().y == 0 && region->rect().width == size.width &&
        region->rect().height == size.height) {
        CSelectedRegion::SetMaskImage(full, {region->left(), region->top()},
                                      const_cast<CSelectedRegionMask&>(region->mask()), false);
    } else if (size.width > 0 && size.height > 0 &&
               full.Create(0, 0, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height), 0) &&
               usable) {
        // The usable test comes last in the condition, after Create, so a missing region still
        // leaves a blank canvas behind and only this copy is skipped.
        region->CopyRect(full, static_cast<int32_t>(region->left()), static_cast<int32_t>(region->top()),
                         static_cast<int32_t>(region->left()), static_cast<int32_t>(region->top()),
                         static_cast<int32_t>(region->mask().width()),
                         static_cast<int32_t>(region->mask().height()));
    }
    canvas.full = full;
    RebuildReduced(canvas);
}

// A negative index means the selected canvas. The pointer leads into the engine's own records,
// whose regions are replaced when a canvas is set, swapped or reset.
const CSelectedRegion* CBrushEngine::GetCanvasMask(bool reduced, int32_t index) const {
    if (index < 0)
        index = m_currentCanvas;
    if (index >= CanvasCount())
        return nullptr;
    const CANVASDATA& canvas = m_canvases[static_cast<size_t>(index)];
    const CSelectedRegion& region = reduced ? canvas.reduced : canvas.full;
    return region.mask().isUsable() ? &region : nullptr;
}

// Calling this again with the same region brings the first state back, which suits undo and redo.
// The reduced mask is derived from the full one and is rebuilt each time.
void CBrushEngine::SwapCanvasStroke(CSelectedRegion& other) {
    life_lock canvases(&m_canvasLock);
    CANVASDATA& canvas = m_canvases[static_cast<size_t>(m_currentCanvas)];
    // The origins stay; only the mask images change hands.
    const CSelectedRegion mine = canvas.full;
    canvas.full = placed(other.mask().image(), {mine.left(), mine.top()});
    other = placed(mine.mask().image(), {other.left(), other.top()});
    RebuildReduced(canvas);
}

// Uses the same index rule as GetCanvasMask, but hands out the record even when its masks are
// unusable.
CANVASDATA* CBrushEngine::Canvas(int32_t index) {
    if (index < 0)
        index = m_currentCanvas;
    return index < CanvasCount() ? &m_canvases[static_cast<size_t>(index)] : nullptr;
}

void CBrushEngine::ResetCanvases() {
    life_lock canvases(&m_canvasLock);
    for (CANVASDATA& canvas : m_canvases)
        canvas = CANVASDATA();
}

// Reduced masks are made for one scale, so a change of scale or of the prepared image calls for
// this.
void CBrushEngine::RebuildReducedCanvases() {
    life_lock canvases(&m_canvasLock);
    for (CANVASDATA& canvas : m_canvases)
        RebuildReduced(canvas);
}

// Starts with the minimum above the maximum, so the first folded colour sets both ends: a key of
// 30000 turns 65535 and -65535 into 30000 and 30000.
void CBrushEngine::ResetRange() {
    for (int i = 0; i < 4; ++i) {
        m_rangeMin[i] = 65535;
        m_rangeMax[i] = -65535;
    }
}

// Freezes everything the stroke depends on, so that later changes to the settings or modifier keys
// apply to the next stroke. The canvas is marked as modified before anything has been painted.
void CBrushEngine::PrepareStroke() {
    m_strokeSettings = *m_current;
    m_strokeAutoMask = m_current->autoMask || m_shiftAutoMask;
    {
        life_lock hold(&m_paramLock);
        m_strokeDab = m_requested;
        m_strokeReducedDab = m_requestedReduced;
    }
    m_hasPrevious = false;
    m_counter = 0;
    ResetRange();
    m_canvases[static_cast<size_t>(m_currentCanvas)].modified = 1;
    m_painting = true;
}

// Starts a stroke on the caller's thread. On success the dab lock stays held, so EndStroke must
// follow on the same thread; until then the dab thread cannot build.
bool CBrushEngine::BeginStroke() {
    const CANVASDATA& canvas = m_canvases[static_cast<size_t>(m_currentCanvas)];
    if (m_painting || !m_view || !canvas.full.mask().isUsable())
        return false;
    PrepareStroke();
    // Held before the dabs are built, so that the dab thread cannot replace them in between.
    m_dabLock.lock();
    BuildDabs(m_strokeDab, m_strokeReducedDab);
    return true;
}

// Counterpart of BeginStroke only. A tracked stroke's dab lock belongs to the stroke thread, so
// that kind ends through EndTrackedStroke.
void CBrushEngine::EndStroke() {
    if (!m_painting)
        return;
    m_painting = false;
    m_hasPrevious = false;
    m_dabLock.unlock();
}

void CBrushEngine::StartThreads() {
    if (m_dabThread.joinable())
        return;
    m_stop = false;
    // A quit signal left over from an earlier StopThreads would end the new stroke thread at once,
    // so the events are cleared before the threads start.
    m_quit.reset();
    m_quitDone.reset();
    m_strokeStart.reset();
    m_dabThread = std::thread([this] { DabThreadProc(); });
    m_strokeThread = std::thread([this] { StrokeThreadProc(); });
}

// End any stroke first. The stroke thread looks at m_quit only between strokes, and the dab thread
// can be blocked on the lock that BeginStroke holds; in either case the waiting here would not
// finish.
void CBrushEngine::StopThreads() {
    if (!m_dabThread.joinable())
        return;
    m_quit.set();
    m_quitDone.wait(-1);
    m_stop = true;
    m_strokeThread.join();
    m_dabThread.join();
    m_stop = false;
}

// Polls for new requests, so a settings change is picked up within about 50 ms. After a build it
// looks again at once, in case the request moved on meanwhile.
void CBrushEngine::DabThreadProc() {
    while (!m_stop) {
        if (!BuildDabs())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool CBrushEngine::StartTrackedStroke(const __XTValue2DI& screen, const std::function<void()>& beforeStart,
                                      uintptr_t pressInput) {
    const CANVASDATA& canvas = m_canvases[static_cast<size_t>(m_currentCanvas)];
    if (m_painting || !m_view || !canvas.full.mask().isUsable() || !m_strokeThread.joinable())
        return false;
    PrepareStroke();
    // Tracking starts before the callback and before the stroke thread wakes, so movement during
    // either is collected and painted later.
    GS_INPUT::MouseTracker::Instance().StartTracking(static_cast<int>(screen.x), static_cast<int>(screen.y),
                                                     false, pressInput);
    if (beforeStart)
        beforeStart();
    // Both events are cleared before the start signal. An end signal left from the last stroke
    // would otherwise finish this one after its first take.
    m_strokeStarted.reset();
    m_strokeEnd.reset();
    m_strokeStart.set();
    return true;
}

void CBrushEngine::EndTrackedStroke(uintptr_t releaseInput) {
    if (!m_painting || !m_strokeThread.joinable())
        return;
    GS_INPUT::MouseTracker::Instance().StopTracking(releaseInput);
    // The stroke thread clears m_strokeFinished before it signals the start. Waiting for that
    // signal keeps the loop below from mistaking the previous stroke's finish for this one's.
    m_strokeStarted.wait(-1);
    m_strokeEnd.set();
    // The last points can take a while to paint: meanwhile the thread's windows keep painting (the
    // stroke's re-rendered rectangles among them) and their timers run.
    while (m_strokeFinished.wait(10) != 0) {
        MSG msg;
        // Only paint and timer messages are taken out. Input stays queued, so a new press is not
        // handled before this stroke is complete.
        while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT))
            ::DispatchMessage(&msg);
        while (::PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
            ::DispatchMessage(&msg);
    }
    m_painting = false;
    m_hasPrevious = false;
}

void CBrushEngine::StrokeThreadProc() {
    GS_INPUT::MouseTracker& tracker = GS_INPUT::MouseTracker::Instance();
    for (;;) {
        // A start may be noticed only after some 200 ms, but the tracker keeps the points of that
        // time and the first take receives them.
        if (m_quit.wait(200) == 0) {
            m_quitDone.set();
            return;
        }
        if (m_strokeStart.wait(10) != 0)
            continue;
        m_strokeStart.reset();
        m_strokeFinished.reset();
        m_strokeStarted.set();
        // The dabs of the settings the stroke started with (the wheel may have turned since the
        // press), kept until it ends.
        life_lock hold(&m_dabLock);
        BuildDabs(m_strokeDab, m_strokeReducedDab);
        m_view->WaitPrepared();
        std::vector<__XTValue2DI> batch;
        auto begun = std::chrono::steady_clock::now();
        for (;;) {
            // The end signal is read before the points are taken. As tracking stops before that
            // signal is given, the final take still gets the last points.
            const bool ending = m_strokeEnd.wait(10) == 0;
            tracker.TakePoints(batch, nullptr);
            if (ending) {
                ProcessBatch(batch);
                break;
            }
            // Collect a few points, or about a tenth of a second, per batch: each batch ends in one
            // re-render of the touched area.
            if (!batch.empty() &&
                (batch.size() > 4 || !m_hasPrevious ||
                 std::chrono::steady_clock::now() - begun >= std::chrono::milliseconds(101))) {
                // The very first points go through whatever their number, so the press leaves its
                // mark without waiting for a fuller batch.
                ProcessBatch(batch);
                batch.clear();
                begun = std::chrono::steady_clock::now();
            }
        }
        m_strokeFinished.set();
    }
}

// Paints one batch and remembers its last point, in screen coordinates, as the start of the next.
// A lone first point has no line to trace, and PaintSegments would ignore it, so it is stamped
// directly.
void CBrushEngine::ProcessBatch(const std::vector<__XTValue2DI>& points) {
    if (points.empty())
        return;
    // A render on another thread reads the canvas only between batches.
    life_lock canvases(&m_canvasLock);
    if (points.size() == 1 && !m_hasPrevious)
        StampPath(points);
    else
        PaintSegments(points);
    // Updated only after painting, because StampPath still needs the end of the previous batch as
    // its reference.
    m_previous = points.back();
    m_hasPrevious = true;
}

// Lines are traced in screen pixels and mapped to the image later. Points where two segments meet
// appear twice: (0,0), (2,0), (2,1) gives (0,0), (1,0), (2,0), (2,0), (2,1), and both copies count
// toward the spacing.
void CBrushEngine::PaintSegments(const std::vector<__XTValue2DI>& points) {
    if (points.size() <= 1 && !m_hasPrevious)
        return;
    std::vector<__XTValue2DI> path;
    __XTValue2DI from = m_hasPrevious ? m_previous : points.front();
    // With a previous point every entry is a line's end; without one the first entry is the start
    // and is skipped.
    for (size_t i = m_hasPrevious ? 0 : 1; i < points.size(); ++i) {
        TraceLinePoints(from, points[i], path);
        from = points[i];
    }
    StampPath(path);
}

__XTValue2DI CBrushEngine::ImagePointOf(const __XTValue2DI& screen) const {
    const __XTValue2DF p = m_view->ScreenToImage(screen);
    // Floor rather than truncation: -0.5 becomes -1 and stays outside the image instead of falling
    // on column 0.
    return {static_cast<int64_t>(std::floor(p.x)), static_cast<int64_t>(std::floor(p.y))};
}

// Widens the auto-mask range by the colour under P, read from the prepared image when there is
// one. It does nothing without usable pixels or with fewer than three channels.
void CBrushEngine::FoldColor(const __XTValue2DI& P) {
    const bool prepared = m_view->Prepared();
    const CImageDataInfo* image = prepared ? m_view->PreparedSource() : m_view->Source();
    if (!image || !image->isUsable() || image->channelCount() < 3)
        return;
    __XTValue2DI at = P;
    if (prepared)
        at = {roundHalfAway(static_cast<double>(P.x) * m_view->Scale()),
              roundHalfAway(static_cast<double>(P.y) * m_view->Scale())};
    // A point outside the image takes the colour of the nearest edge pixel, so the pointer may
    // leave the image during a stroke.
    at.x = std::clamp<int64_t>(at.x, 0, image->width() - 1);
    at.y = std::clamp<int64_t>(at.y, 0, image->height() - 1);
    const uint8_t* row = image->image().pixelAddress(0, at.y);
    const BrushColorKey k =
        image->bytesPerChannel() == 2
            ? keyAt(reinterpret_cast<const uint16_t*>(row), at.x, static_cast<int32_t>(image->channelCount()),
                    m_view->ToneTable())
            : keyAt(row, at.x, static_cast<int32_t>(image->channelCount()), m_view->ToneTable());
    const int32_t key[4] = {k.y, k.cb, k.cr, 0};
    for (int i = 0; i < 4; ++i) {
        m_rangeMin[i] = std::min(m_rangeMin[i], key[i]);
        m_rangeMax[i] = std::max(m_rangeMax[i], key[i]);
    }
}

namespace {

// Chooses the overload by sample size. When the colours cannot be used, null pixels and ranges
// make the dab paint without the auto mask.
void compositeInto(CSelectedRegion& canvas, const CSelectedRegion& dab, const BRUSH_SETTINGS& s,
                   bool autoMask, const CImageDataInfo* source, const __XSizeI& bounds, const uint16_t* lut,
                   const int32_t* lo, const int32_t* hi) {
    const bool withColours = autoMask && source && source->isUsable();
    const int32_t channels = withColours ? static_cast<int32_t>(source->channelCount()) : 0;
    const int64_t stride = withColours ? source->stride() : 0;
    if (withColours && source->bytesPerChannel() == 1)
        CompositeDab(canvas, dab, s.mode, s.opacity, bounds.width, bounds.height, channels, stride,
                     source->image().pixels(), lut, lo, hi);
    else
        CompositeDab(canvas, dab, s.mode, s.opacity, bounds.width, bounds.height, channels, stride,
                     withColours ? reinterpret_cast<const uint16_t*>(source->image().pixels()) : nullptr, lut,
                     withColours ? lo : nullptr, withColours ? hi : nullptr);
}

} // namespace

// Puts one dab centred on P into the full mask and its counterpart into the reduced one, and grows
// the dirty rectangles. These cover the whole dab and are not clipped to the image.
void CBrushEngine::StampAt(const __XTValue2DI& P, __XRectI& dirty, __XRectI& dirtyReduced) {
    CANVASDATA& canvas = m_canvases[static_cast<size_t>(m_currentCanvas)];
    const bool autoMask = m_strokeAutoMask;
    const bool prepared = m_view->Prepared();
    const uint16_t* lut = m_view->ToneTable();
    const int64_t R = (m_dab.mask().width() - 1) / 2;
    const CSelectedRegion dab = placed(m_dab.mask().image(), {P.x - R, P.y - R});
    compositeInto(canvas.full, dab, m_strokeSettings, autoMask, m_view->Source(), m_view->ImageSize(), lut,
                  m_rangeMin, m_rangeMax);
    dirty = unite(dirty, dab.rect());
    if (prepared && canvas.reduced.mask().isUsable() && m_reducedDab.mask().isUsable()) {
        const int64_t r = (m_reducedDab.mask().width() - 1) / 2;
        const double scale = m_view->Scale();
        // The centre is scaled and rounded before the radius is taken off, so both masks are
        // stamped around the same spot: x = 101 at scale 0.5 gives 51, minus r.
        const __XTValue2DI q = {roundHalfAway(static_cast<double>(P.x) * scale) - r,
                                roundHalfAway(static_cast<double>(P.y) * scale) - r};
        const CSelectedRegion reducedDab = placed(m_reducedDab.mask().image(), q);
        const __XSizeI bounds = {canvas.reduced.mask().width(), canvas.reduced.mask().height()};
        compositeInto(canvas.reduced, reducedDab, m_strokeSettings, autoMask, m_view->PreparedSource(),
                      bounds, lut, m_rangeMin, m_rangeMax);
        dirtyReduced = unite(dirtyReduced, reducedDab.rect());
    }
    m_counter = 0;
    // The range starts over, so the next dab accepts only colours the pointer passes after this
    // one. StampPath folds P before stamping, so the range is not empty by then.
    if (autoMask)
        ResetRange();
}

// Walks the path and stamps where enough distance has built up. It reads the built dabs and their
// size, which the stroke keeps fixed by holding the dab lock.
void CBrushEngine::StampPath(const std::vector<__XTValue2DI>& points) {
    if (!m_dab.mask().isUsable())
        return;
    const bool prepared = m_view->Prepared();
    // The spacing of the dab in use: a quarter of its outer radius at image resolution.
    const double spacing = m_built.outer / 4;
    // Path points are screen pixels, so with a prepared image each counts as 1 / scale image
    // pixels. With an outer radius of 40 the spacing is 10; at scale 0.25 a point weighs 4 and the
    // third one, at 12, brings a stamp.
    const double weight = prepared ? 1.0 / m_view->Scale() : 1.0;
    const bool autoMask = m_strokeAutoMask;
    bool hasReference = m_hasPrevious;
    // The reference is where the last batch ended, not necessarily its last stamp. m_counter
    // carries over between batches, so short ones still add up to a stamp.
    __XTValue2DI reference = m_hasPrevious ? ImagePointOf(m_previous) : __XTValue2DI{};
    __XRectI dirty{}, dirtyReduced{};
    for (const __XTValue2DI& screen : points) {
        const __XTValue2DI P = ImagePointOf(screen);
        ++m_counter;
        if (autoMask)
            FoldColor(P);
        const double dx = static_cast<double>(P.x - reference.x), dy = static_cast<double>(P.y - reference.y);
        // The first point of a stroke stamps at once. After that either the counted path length or
        // the straight distance from the reference is enough.
        if (!hasReference || m_counter * weight >= spacing || dx * dx + dy * dy >= spacing * spacing) {
            StampAt(P, dirty, dirtyReduced);
            reference = P;
            hasReference = true;
        }
    }
    // Reported once per call, with empty rectangles when no stamp fell due.
    m_view->StrokePainted(dirty, dirtyReduced);
}
