#pragma once
// Anti-aliased disc kernels: weights 0..100 per cell and each cell's offset
// from the centre cell in the kernel's own row-major layout.

#include <cstdint>
#include <vector>

namespace ImageProcess {

/// A (2a + 1) x (2a + 1) disc kernel; the record owns its arrays.
struct DiscKernel {
    std::vector<int32_t> weights; ///< width x height, row by row
    std::vector<int32_t> offsets; ///< (row - radiusY) * width + (column - radiusX)
    int32_t width = 0;
    int32_t height = 0;
    int32_t radiusX = 0;
    int32_t radiusY = 0;
};

/// Refills the kernel for the radius (at least 0.01): 100 inside the radius, 0 from radius + 1 on, a linear
/// ring between with 50 at radius + 0.5.
void BuildDiscKernel(DiscKernel& kernel, double radius);

} // namespace ImageProcess

/// Builds the process-wide table of 1000 disc kernels, radii 0.01 to 10.00 in steps of 0.01 (again only
/// after freeDiscKernelTable). Thread-safe.
void createDiscKernelTable();
/// Frees the table; nothing when it does not exist.
void freeDiscKernelTable();
/// The table's kernel for a radius (rounded to 0.01, within 0.01 .. 10.00); null without a table.
const ImageProcess::DiscKernel* discKernelFromTable(double radius);
