/*
 * Computes disc kernels with a soft edge from the distance of each cell to the centre, and keeps a
 * shared table of them for small radii. The table must be created before lookups return anything,
 * and one mutex guards its creation, lookup and release.
 */
#include "image/process/DiscKernel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace ImageProcess {

void BuildDiscKernel(DiscKernel& kernel, double radius) {
    kernel.weights.clear();
    kernel.offsets.clear();
    // NaN is caught first because clamp would pass it through to the integer conversion.
    const double r = std::isnan(radius) ? 0.01 : std::clamp(radius, 0.01, 4096.0);
    const int32_t a = static_cast<int32_t>(std::ceil(r));
    const int32_t size = 2 * a + 1;
    kernel.width = kernel.height = size;
    kernel.radiusX = kernel.radiusY = a;
    kernel.weights.assign(static_cast<size_t>(size) * size, 0);
    kernel.offsets.assign(static_cast<size_t>(size) * size, 0);
    for (int32_t i = 0; i < size; ++i)
        for (int32_t j = 0; j < size; ++j) {
            const double dx = j - a, dy = i - a;
            // For r = 1.5, a cell at (2, 0) has e = 0 and weight 50, and one at (2, 1) has e =
            // 0.236 and weight 26.
            const double e = std::sqrt(dx * dx + dy * dy) - (r + 0.5);
            int32_t weight = 0;
            if (e <= -0.5)
                weight = 100;
            else if (e < 0.5)
                weight = 50 - static_cast<int32_t>(std::round(100.0 * e));
            const size_t cell = static_cast<size_t>(i) * size + j;
            kernel.weights[cell] = weight;
            kernel.offsets[cell] = (i - a) * size + (j - a);
        }
}

} // namespace ImageProcess

namespace {
std::mutex gDiscTableLock;
std::unique_ptr<std::vector<ImageProcess::DiscKernel>> gDiscTable;
} // namespace

void createDiscKernelTable() {
    std::lock_guard<std::mutex> guard(gDiscTableLock);
    if (gDiscTable)
        return;
    auto table = std::make_unique<std::vector<ImageProcess::DiscKernel>>(1000);
    for (int i = 0; i < 1000; ++i)
        ImageProcess::BuildDiscKernel((*table)[static_cast<size_t>(i)], (i + 1) * 0.01);
    gDiscTable = std::move(table);
}

void freeDiscKernelTable() {
    std::lock_guard<std::mutex> guard(gDiscTableLock);
    gDiscTable.reset();
}

// The lock covers only the lookup, so the returned pointer dangles once freeDiscKernelTable runs.
// Radius 2.5 gives index 249.
const ImageProcess::DiscKernel* discKernelFromTable(double radius) {
    std::lock_guard<std::mutex> guard(gDiscTableLock);
    if (!gDiscTable)
        return nullptr;
    const long i = std::clamp<long>(std::lround(radius * 100.0) - 1, 0, 999);
    return &(*gDiscTable)[static_cast<size_t>(i)];
}
