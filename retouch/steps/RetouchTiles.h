#pragma once
// What the tiled retouch steps share: the progress counter, the optional job runner, the tile edge
// that follows free memory, the tile grid, and row access to positioned masks.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/model/XImageInfo.h"
#include "image/model/XImageMask.h"

/// Progress report (done, total) of a retouch step; may be empty.
using RetouchProgress = std::function<void(uint64_t, uint64_t)>;
/// Cancel test of a retouch step (true: stop); may be empty.
using RetouchCancel = std::function<bool()>;

/// Progress counter shared by a tile loop and its tile processor.
struct XProgressUpdater {
    uint64_t count = 0;
    uint64_t total = 0;
    RetouchProgress progress;
    RetouchCancel cancel;

    /// Advances by one (never past the total), reports, and answers false when the cancel test says stop.
    bool step();
    /// Raises the count to at least `done` (never past the total), reports, and answers false on cancel.
    bool reach(uint64_t done);
};

/// A tile of a step failed: logs "<step>: the tile (x, y, w x h) failed" unless the cancel test says
/// stop (a cancelled step is no error), and answers false.
bool tileFailed(const char* step, const __XRectI& tile, const RetouchCancel& cancel);

/// The job a runner may run: the step's tile loop with the given tile edge (0: one tile).
using RetouchJob = std::function<bool(uint64_t tileEdge)>;
/// Optional hook taking over a step's tile loop: (job name, buffer count, job) -> true when it ran the job.
using RetouchJobRunner = std::function<bool(const char*, uint64_t, const RetouchJob&)>;

/// Tile edge for `buffers` + 1 tile-sized buffers of `bytesPerPixel` in half the free memory, at least 512.
int64_t computeTileEdge(uint64_t bytesPerPixel, uint64_t buffers, uint64_t reservedBytes);
/// computeTileEdge for a given free byte count (the rule without the memory query).
int64_t tileEdgeForFreeBytes(double freeBytes, uint64_t bytesPerPixel, uint64_t buffers);

/// The tile grid of a width x height image for the edge, row by row, cut at the image edge.
std::vector<__XRectI> makeTileRects(int64_t edge, int64_t width, int64_t height);

/// The vector (x, y) turned by `degrees`, with near-axis results snapped onto the axis.
__XTValue2DF rotateVector(const __XTValue2DF& vector, double degrees);

class RowSpanMask;

/// Row reader of a positioned 1-channel mask (8-bit, 16-bit or float) on the 16-bit scale.
class MaskRowReader {
public:
    /// `emptyValue` is what an empty mask reads as everywhere; outside a non-empty mask it reads 0.
    MaskRowReader(const XImageMask& mask, uint16_t emptyValue);
    /// The same over a mask kept as row runs (which the reader must not outlive).
    MaskRowReader(const RowSpanMask& mask, uint16_t emptyValue);
    /// True when the mask is empty.
    bool isEmpty() const { return _empty; }
    /// Values of row y for columns x .. x + count - 1 (coordinates of the masked image) into out.
    void read(int64_t x, int64_t y, int64_t count, uint16_t* out) const;
    /// Value at (x, y) of the masked image.
    uint16_t at(int64_t x, int64_t y) const;

private:
    bool _empty = true;
    uint16_t _emptyValue = 0;
    XImageInfo _image;
    __XRectI _rect;
    __XPixelFormat _format = 0;
    const RowSpanMask* _spans = nullptr;
};

/// A positioned mask kept as the run of each row from its first to its last sample above 0, on the 16-bit
/// scale: a large soft mask that is only read row by row, without the zeros around its shape (a face's
/// or a body's region holds a third of its bounding box in them). The runs' samples are coded without loss
/// in blocks, each in the smallest of a few forms: its first sample and the small steps from one sample to
/// the next, or the small changes of those steps (a soft mask's steps mostly are small, a blurred one's
/// change little): such a mask takes about a third of the bytes of its samples. Copies share the samples.
class RowSpanMask {
public:
    /// An empty mask: readers take it as no mask at all.
    RowSpanMask() = default;
    /// The runs of a 16-bit, 8-bit or float mask's rows, as MaskRowReader reads them. Empty for an empty
    /// mask, and also when there is no memory for the samples (logged): a caller with a non-empty mask
    /// tells the two apart.
    explicit RowSpanMask(const XImageMask& mask);

    /// True when the handle holds no mask.
    bool isEmpty() const { return !_body; }
    /// (origin x, origin y, width, height) of the mask it was made from; empty when empty.
    __XRectI rect() const;
    /// Samples kept, over all the runs.
    uint64_t sampleCount() const;
    /// Bytes the coded samples take.
    uint64_t keptBytes() const;
    /// The same mask placed at another origin (the samples are shared).
    RowSpanMask placedAt(const __XTValue2DI& origin) const;
    /// Values of row y for columns x .. x + count - 1 (coordinates of the masked image) into out: 0 outside
    /// the runs and outside the mask.
    void read(int64_t x, int64_t y, int64_t count, uint16_t* out) const;
    /// The columns [first, end) of row y's run (coordinates of the masked image); first >= end when the
    /// row has none or lies outside the mask.
    std::array<int64_t, 2> run(int64_t y) const;

private:
    struct Body;
    std::shared_ptr<const Body> _body;
    __XTValue2DI _origin{0, 0};
};

namespace retouch_detail {
/// (x * (65535 - k) + y * k + 32767) / 65535 in integers.
inline uint32_t blend16(uint32_t x, uint32_t y, uint32_t k) {
    return static_cast<uint32_t>(
        (static_cast<uint64_t>(x) * (65535 - k) + static_cast<uint64_t>(y) * k + 32767) / 65535);
}
/// Nearest integer of a value known to be >= 0 (halves away from zero), without a library call.
inline int32_t roundPositive(float v) {
    return static_cast<int32_t>(v + 0.5f);
}
/// A float clamped into lo .. hi, then rounded to the nearest integer (lo >= 0).
inline int32_t clampRound(float v, float lo, float hi) {
    return roundPositive(v < lo ? lo : (v > hi ? hi : v));
}
/// Row y of a 16-bit image as samples.
inline uint16_t* row16(const XImageInfo& image, int64_t y) {
    return reinterpret_cast<uint16_t*>(image.pixels() + image.stride() * y +
                                       (image.stride() < 0 ? -image.stride() * (image.height() - 1) : 0));
}
/// True when the destination is the source's own pixels from `position` on (a step working in place):
/// such a step runs as one tile, since a later tile would read what an earlier one wrote.
inline bool overItsSource(const XImageInfo& source, const XImageInfo& destination,
                          const __XTValue2DI& position) {
    return !source.isEmpty() && !destination.isEmpty() && source.stride() == destination.stride() &&
           row16(destination, 0) ==
               row16(source, position.y) + position.x * static_cast<int64_t>(source.channelCount());
}
/// True when the rectangle lies inside the size.
inline bool rectInside(const __XRectI& r, int64_t width, int64_t height) {
    return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 && r.x + r.width <= width &&
           r.y + r.height <= height;
}
} // namespace retouch_detail
