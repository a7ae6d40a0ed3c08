/*
 * Cuts a rectangle into bands, runs a body over each band on the caller's thread or as one
 * dispatched compute task, and reduces the outcome to one bool. runBandsOver chains the two
 * halves: splitBands makes the list and runBands consumes it. Two thread-local switches, set by
 * the scoped classes, change how bands are cut and run; they are read on the thread that starts
 * the work. Separately, prepareOperands checks source, rectangle and destination, and reports a
 * refusal through the same log-and-return-false helper.
 */
#include "image/operators/XImageBands.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "foundation/dispatch/XDispatch.h"
#include "foundation/dispatch/XExceptionBoundary.h"
#include "foundation/log/XLog.h"
#include "image/model/XImage.h"

namespace image_detail {
namespace {
// Zero means no forced extent. Being thread-local, a value set by the caller is not seen by work
// that a body starts on another thread.
thread_local uint64_t tForcedExtent = 0;
thread_local bool tFailLastBand = false;

// The extent must be above zero or the loop would not advance; splitBands checks that first. A
// length of 10 with extent 4 gives bands of 4, 4 and 2.
std::vector<__XRectI> cutFixed(const __XRectI& area, bool byRows, uint64_t extent) {
    std::vector<__XRectI> bands;
    const int64_t length = byRows ? area.height : area.width;
    for (int64_t start = 0; start < length; start += static_cast<int64_t>(extent)) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(extent), length - start);
        bands.push_back(byRows ? __XRectI{area.x, area.y + start, area.width, n}
                               : __XRectI{area.x + start, area.y, n, area.height});
    }
    return bands;
}

uint64_t pixelsOf(const std::vector<__XRectI>& bands) {
    uint64_t total = 0;
    for (const __XRectI& b : bands)
        total += static_cast<uint64_t>(b.width) * static_cast<uint64_t>(b.height);
    return total;
}

bool contains(std::initializer_list<uint64_t> list, uint64_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}
} // namespace

// Saving the previous value lets scopes nest, provided they end in reverse order of creation.
ScopedBandExtent::ScopedBandExtent(uint64_t extent) : _previous(tForcedExtent) {
    tForcedExtent = extent;
}
ScopedBandExtent::~ScopedBandExtent() {
    tForcedExtent = _previous;
}

ScopedBandFailure::ScopedBandFailure() : _previous(tFailLastBand) {
    tFailLastBand = true;
}
ScopedBandFailure::~ScopedBandFailure() {
    tFailLastBand = _previous;
}

std::vector<__XRectI> splitBands(const __XRectI& area, bool byRows, uint64_t alignment) {
    if (area.isEmpty())
        return {};
    // A forced extent bypasses both the pixel budget and the alignment.
    if (tForcedExtent > 0)
        return cutFixed(area, byRows, tForcedExtent);
    return splitRectIntoBands(area, kBandPixelBudget, byRows, alignment == 0 ? 1 : alignment);
}

std::vector<__XRectI> splitRowBandsInBlocks(const __XRectI& area, uint64_t alignment, int64_t columns) {
    const std::vector<__XRectI> rows = splitBands(area, true, alignment);
    if (columns <= 0 || columns >= area.width)
        return rows;
    std::vector<__XRectI> blocks;
    // The division rounds up: a width of 100 in blocks of 40 gives (100 + 39) / 40 = 3 blocks, of
    // 40, 40 and 20 columns.
    blocks.reserve(rows.size() * static_cast<size_t>((area.width + columns - 1) / columns));
    for (const __XRectI& band : rows)
        for (int64_t x = band.x; x < band.right(); x += columns)
            blocks.push_back({x, band.y, std::min(columns, band.right() - x), band.height});
    return blocks;
}

bool runBands(const char* name, const std::vector<__XRectI>& bands, const BandBody& body) {
    if (bands.empty())
        return true;
    const char* label = name ? name : "";
    if (!body) {
        logMessage(XLogLevel::error, "", "[%s]band work without a body", label);
        return false;
    }
    // Without the forced failure this is one past the last index, which no band matches.
    const uint64_t failing = tFailLastBand ? bands.size() - 1 : bands.size();
    // Atomic because dispatched bands may fail on several threads at once.
    std::atomic<uint64_t> failed{0};
    auto runOne = [&](uint64_t i) {
        // A body that throws leaves before the increment, so it is not counted here and shows up
        // only through ran.
        if (i == failing || !body(i, bands[i]))
            ++failed;
    };
    bool ran = true;
    if (bands.size() == 1 || (tForcedExtent == 0 && pixelsOf(bands) < kCallerThreadPixels)) {
        // Small work: the caller's thread alone, under the same exception boundary as a task's.
        for (uint64_t i = 0; i < bands.size(); ++i)
            if (!xdispatch_detail::runGuarded([label] { return std::string(label); }, [&] { runOne(i); }))
                ran = false;
    } else {
        // A band that throws is logged by the task's exception boundary and fails the dispatch.
        XDispatchTask task(XDispatchTaskKind::compute, label, bands.size());
        // runOne refers to locals of this call, so the dispatch has to be finished before the
        // function returns.
        task.setBody(XDispatchTask::IndexBody(runOne));
        try {
            ran = dispatchSyncCurrentQoS(std::move(task));
        } catch (const std::exception& e) {
            logMessage(XLogLevel::error, "", "[%s]band dispatch refused: %s", label, e.what());
            return false;
        }
    }
    if (failed > 0)
        logMessage(XLogLevel::error, "", "[%s]%llu of %llu bands failed", label,
                   static_cast<unsigned long long>(failed.load()),
                   static_cast<unsigned long long>(bands.size()));
    // Both parts are needed: ran covers throws and a failed dispatch, failed covers bands that
    // returned false.
    return ran && failed == 0;
}

bool runBandsOver(const char* name, const __XRectI& area, bool byRows, uint64_t alignment,
                  const BandBody& body) {
    if (area.isEmpty())
        return true;
    return runBands(name, splitBands(area, byRows, alignment), body);
}

bool refuse(const char* operation, const char* reason) {
    logMessage(XLogLevel::error, "", "%s: %s", operation ? operation : "", reason ? reason : "");
    return false;
}

bool prepareOperands(const char* name, const XImageInfo& source, const __XRectI& rect,
                     XImageInfo& destination, const OperandFormats& accepted) {
    // This lambda hides the namespace function of the same name, hence the qualified call inside
    // it.
    auto refuse = [name](const char* reason) { return image_detail::refuse(name, reason); };
    if (source.isEmpty())
        return refuse("no source image");
    if (!contains(accepted.channels, source.channelCount()) ||
        !contains(accepted.depths, source.bytesPerChannel()))
        return refuse("source format not supported");
    if (rect.isEmpty())
        return refuse("empty rectangle");
    // Comparing with the space left avoids a sum that could overflow: at x = 90 in a source 100
    // wide, 10 columns remain, so a width of 20 is refused.
    if (rect.x < 0 || rect.y < 0 || rect.width > source.width() - rect.x ||
        rect.height > source.height() - rect.y)
        return refuse("rectangle outside the source");
    if (!destination.isEmpty()) {
        if (destination.pixelFormat() != source.pixelFormat() || destination.width() != rect.width ||
            destination.height() != rect.height)
            return refuse("destination does not match the rectangle and the source format");
        return true;
    }
    XImage made(__XSizeI{rect.width, rect.height}, source.pixelFormat(), source.stride() < 0);
    if (made.isEmpty())
        return refuse("destination cannot be allocated");
    // Assigned only once the allocation has succeeded, so a failure leaves the destination empty
    // as it came.
    destination = made;
    return true;
}

} // namespace image_detail
