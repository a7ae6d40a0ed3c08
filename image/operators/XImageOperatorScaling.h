#pragma once
// Image scaling ("imgopt_scaling"): seven resampling methods driven by
// per-axis tables of source windows and weights, and sampleBilinear.

#include <cstdint>
#include <vector>

#include "image/model/XImage.h"
#include "image/operators/XImageOperator.h"

/// The filter of one axis.
enum XIO_SCALING_FILTER : int32_t {
    XIO_SCALING_FILTER_NONE = -1,
    XIO_SCALING_FILTER_NEAREST = 0,
    XIO_SCALING_FILTER_LINEAR = 1,
    XIO_SCALING_FILTER_AREA = 2,
    XIO_SCALING_FILTER_CUBIC_075 = 3, ///< cubic with a = -0.75
    XIO_SCALING_FILTER_CUBIC_05 = 4,  ///< cubic with a = -0.5
    XIO_SCALING_FILTER_LANCZOS3 = 5,
};

/// Source window of one destination index: first and last source index (32-bit, so sources of any
/// size up to 2^31 - 1 pixels are described).
struct XScalingWindow {
    int32_t lo = 0;
    int32_t hi = -1;
};

/// Resamples one image into another of the same format and any size.
class XImageOperatorScaling : public XImageOperator {
public:
    /// The tables of one axis: nearest indices, or windows with weightsPerEntry weights each.
    struct AxisTables {
        std::vector<int32_t> nearest;
        std::vector<XScalingWindow> windows;
        std::vector<float> weights;
        uint32_t weightsPerEntry = 0;
    };

    XImageOperatorScaling();
    ~XImageOperatorScaling() override;

    /// Drops the tables.
    void releaseBuffers() override;
    /// Adds: equal formats, one of the scalable formats.
    bool isValid() override;
    /// Scale factors, filters and tables; false for a factor
    /// of 2^-15 or less, a method outside 0..6, or a format the chosen filters cannot resample.
    bool prepare() override;

    /// The method asked for.
    XIO_SCALING_METHOD method = XIO_SCALING_NEAREST;

    XIO_SCALING_FILTER filterX() const { return _filterX; }
    XIO_SCALING_FILTER filterY() const { return _filterY; }
    __XSizeF scaleFactors() const { return _scale; }
    /// Tables of axis 0 (x) or 1 (y).
    const AxisTables& tables(int axis) const { return axis == 0 ? _tablesX : _tablesY; }
    /// True when the last preparation chose a separable run (area on an axis, or different filters).
    bool isSeparable() const { return _separable; }

    /// Filter of one axis for a method and that axis's factor; NONE for an unknown method.
    static XIO_SCALING_FILTER filterFor(XIO_SCALING_METHOD method, double factor);
    /// Fills the tables of one axis.
    static void buildAxisTables(AxisTables& out, XIO_SCALING_FILTER filter, int64_t destinationLength,
                                int64_t sourceLength, double factor);

protected:
    bool _runOperator() override;
    bool _scaleNearest(const XImageInfo& source, const XImageInfo& destination);
    bool _scaleLinear(const XImageInfo& source, const XImageInfo& destination);
    bool _scaleKernelFilter(const XImageInfo& source, const XImageInfo& destination);
    /// x pass then y pass, band by band through rows of intermediate samples (destination width).
    bool _scaleSeparable(const XImageInfo& source, const XImageInfo& destination);

private:
    XIO_SCALING_FILTER _filterX = XIO_SCALING_FILTER_NONE;
    XIO_SCALING_FILTER _filterY = XIO_SCALING_FILTER_NONE;
    __XSizeF _scale{1.0, 1.0};
    bool _separable = false;
    AxisTables _tablesX, _tablesY;
};

/// Resampling quality 1..6 to a method (1-3 bilinear, 4-5 bilinear or area, 6 Lanczos or area;
/// anything else nearest).
XIO_SCALING_METHOD scalingMethodForQuality(int quality);

/// Reads one pixel at a fractional position of a raw image (data = lowest address, rows by the
/// stride rule of the image model). Out of range columns and rows are mirrored, or taken from the
/// border pixel when one is given. `out` receives one value per channel: uint16_t for 8-bit and
/// 16-bit images (8-bit samples on a 16-bit scale), float for float images. False (nothing
/// written) for 8-byte channels or a bad description.
bool sampleBilinear(const __XSizeI& size, __XPixelFormat format, int64_t stride, const void* data,
                    const __XTValue2DF& position, void* out, const void* border);
