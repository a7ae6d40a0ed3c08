#pragma once
// The batch's resize settings: how a photo's target size is found, their XML form, the target size of
// a photo and the one-line summary the batch dialog shows on its resize button.

#include <cstdint>
#include <string>

class TiXmlElement;

namespace PECTRL {

/// Resize settings of the batch parameters.
struct BATCH_RESIZE_SETTINGS {
    int32_t mode = 1;           ///< 0 width and height, 1 long edge, 2 short edge, 3 megapixels
    int32_t unit = 0;           ///< 0 pixel, 1 inch, 2 centimetre, 3 percent
    bool setResolution = false; ///< give the written files `resolution`
    double resolution = 96.0;   ///< pixels per resolution unit, 1..10000
    int32_t resolutionUnit = 7; ///< length-unit code: 7 inch, 3 centimetre
    double value1 = 0;          ///< width, long edge, short edge or megapixels, by mode
    double value2 = 0;          ///< height (mode 0)
    bool keepAspect = true;
    bool dontEnlarge = false;

    /// The defaults, with the values at the screen's width and height (resizeScreenSize).
    BATCH_RESIZE_SETTINGS();
    /// Back to the defaults.
    void reset();
    bool operator==(const BATCH_RESIZE_SETTINGS&) const = default;
};

/// The screen size the defaults use: the primary monitor's, set by the windowed program at start-up
/// (1920 x 1080 until then).
void setResizeScreenSize(int32_t width, int32_t height);
void resizeScreenSize(int32_t& width, int32_t& height);

/// Range of a size value of the unit: pixel 1..65000, inch and centimetre 0.001..999.999, percent 1..9999.
void resizeValueRange(int32_t unit, double& minimum, double& maximum);
/// Decimal places shown for a size value of the unit (pixel 0, inch and centimetre 3, percent 1).
int resizeValueDecimals(int32_t unit);

/// Appends "mode", "unit", "set_resolution", "resolution", "res_unit", the mode's value keys,
/// "keep_aspect" and "dont_enlarge"; true.
bool WriteResizeXml(const BATCH_RESIZE_SETTINGS& settings, TiXmlElement* element);
/// A null element: false, nothing changed. Otherwise the settings are reset, then read; true.
bool ReadResizeXml(BATCH_RESIZE_SETTINGS& settings, const TiXmlElement* element);
/// The target size of a photo of width x height whose own resolution is `resolution` per `unit`.
void ComputeResizeTarget(const BATCH_RESIZE_SETTINGS& settings, int64_t width, int64_t height,
                         double resolution, int32_t unit, int64_t& targetWidth, int64_t& targetHeight);
/// The summary: "<IDS_RESIZE>: <description>".
std::u16string DescribeResize(const BATCH_RESIZE_SETTINGS& settings);

} // namespace PECTRL
