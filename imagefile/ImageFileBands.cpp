/*
 * Cuts an image area into full-width row bands and runs a body over them; counting and running
 * share one cutting helper, so slots sized by the count match the indexes the body receives.
 */
#include "imagefile/ImageFileBands.h"

#include <vector>

#include "foundation/log/XLog.h"
#include "image/operators/XImageBands.h"

namespace ImageFile::detail {

namespace {
std::vector<__XRectI> rowBands(int64_t width, int64_t height) {
    if (width < 1 || height < 1)
        return {};
    return image_detail::splitBands(__XRectI{0, 0, width, height}, true, 1);
}
} // namespace

uint64_t countRowBands(int64_t width, int64_t height) {
    return rowBands(width, height).size();
}

bool runRowBands(const std::string& name, int64_t width, int64_t height,
                 const std::function<void(int64_t, int64_t, uint64_t)>& body) {
    const std::vector<__XRectI> bands = rowBands(width, height);
    if (bands.empty()) {
        logMessage(XLogLevel::error, "", "[%s]empty area", name.c_str());
        return false;
    }
    return image_detail::runBands(name.c_str(), bands, [&](uint64_t i, const __XRectI& r) {
        // Passes a half-open row range: a band at y 64 with height 32 arrives as (64, 96).
        body(r.y, r.y + r.height, i);
        return true;
    });
}

} // namespace ImageFile::detail
