#pragma once
// The band runner shared by every image operator, retouch step and the image-file layer: an area is
// cut into bands, and the bands run on the global queue of the calling thread's priority class
// while the caller takes part and waits, or on the caller's thread alone when the work is small.
// Also the preparation step every operator over a source and a destination opens with. For
// implementers of image operations only.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/model/XImageInfo.h"

namespace image_detail {

/// Pixels every band holds at least: the one band budget of the image operators, the retouch steps
/// and the image-file layer.
constexpr uint64_t kBandPixelBudget = 1024;
/// Work on fewer pixels than this runs on the calling thread: handing bands to a worker and waiting
/// for it costs more than such work takes.
constexpr uint64_t kCallerThreadPixels = 16384;

/// Work of one band: (band index, band rectangle) -> false when the band failed.
using BandBody = std::function<bool(uint64_t, const __XRectI&)>;

/// Cuts the area into row (or column) bands of at least kBandPixelBudget pixels, extents aligned.
std::vector<__XRectI> splitBands(const __XRectI& area, bool byRows, uint64_t alignment);

/// The row bands splitBands makes of the area, each cut further into blocks of `columns` columns counted
/// from the area's left edge (the last one of a row band may be narrower): more pieces of work for an
/// area of few rows, each piece's rows and columns the same as band by band and block by block.
std::vector<__XRectI> splitRowBandsInBlocks(const __XRectI& area, uint64_t alignment, int64_t columns);

/// Runs the body once per band and waits for all of them: on the calling thread, band after band,
/// when there is one band or the bands hold fewer than kCallerThreadPixels pixels together, else
/// as one compute task
/// named `name`. The one failure rule of band work: the run fails when a band returns false or
/// throws, or the dispatch is refused; every band still runs, and the run's failure is logged once
/// naming `name`. No bands: success.
bool runBands(const char* name, const std::vector<__XRectI>& bands, const BandBody& body);

/// splitBands then runBands; an empty area runs nothing and succeeds.
bool runBandsOver(const char* name, const __XRectI& area, bool byRows, uint64_t alignment,
                  const BandBody& body);

/// For tests: while alive, bands made on this thread have exactly this extent (rows or columns;
/// the last band may be shorter) and go to the queue whenever there are several, so the same work
/// can be run as one band and as many, on several threads.
class ScopedBandExtent {
public:
    explicit ScopedBandExtent(uint64_t extent);
    ~ScopedBandExtent();
    ScopedBandExtent(const ScopedBandExtent&) = delete;
    ScopedBandExtent& operator=(const ScopedBandExtent&) = delete;

private:
    uint64_t _previous;
};

/// For tests: while alive, the last band of every run started on this thread fails (its body is not
/// called), as a band that meets a fault would.
class ScopedBandFailure {
public:
    ScopedBandFailure();
    ~ScopedBandFailure();
    ScopedBandFailure(const ScopedBandFailure&) = delete;
    ScopedBandFailure& operator=(const ScopedBandFailure&) = delete;

private:
    bool _previous;
};

/// The failure line of an operation: logs "<operation>: <reason>" and returns false.
bool refuse(const char* operation, const char* reason);

/// What an operator accepts of its source: channel counts and bytes per channel.
struct OperandFormats {
    std::initializer_list<uint64_t> channels;
    std::initializer_list<uint64_t> depths;
};

/// The preparation step of an operator from a rectangle of one source into one destination: the
/// source has pixels of an accepted channel count and depth, the rectangle is not empty and lies
/// inside the source, and the destination has the rectangle's size and the source's format (an
/// empty destination receives a new image so, bottom-up when the source is). False with one log
/// line naming the operation and the reason; a given destination is then left as it was.
bool prepareOperands(const char* name, const XImageInfo& source, const __XRectI& rect,
                     XImageInfo& destination, const OperandFormats& accepted);

} // namespace image_detail
