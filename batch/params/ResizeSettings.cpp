/*
 * Holds the resize choice of a batch, converts it to and from XML, turns it into target pixel
 * dimensions and describes it in the interface language. New and reset settings take their pixel
 * values from a shared screen size, so setResizeScreenSize affects only settings created or reset
 * after it. ReadResizeXml begins with such a reset and then limits the values by unit.
 * ComputeResizeTarget changes no settings: it takes the source dimensions and resolution and
 * applies the mode, the unit and finally the no-enlarge rule.
 */
#include "batch/params/ResizeSettings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tinyxml.h>

#include "controls/system/SystemHelpers.h"
#include "controls/text/UiText.h"
#include "foundation/data/XXml.h"
#include "foundation/text/XFormat.h"
#include "foundation/text/XStringConversion.h"
#include "retouch/param/ParamXml.h"

namespace PECTRL {

namespace {

// Width sits in the upper 32 bits and height in the lower, so one atomic operation covers both and
// a reader cannot combine the width of one update with the height of another.
std::atomic<int64_t> g_screenSize{(int64_t(1920) << 32) | 1080};

/// Units of a length-unit code per inch.
double unitsPerInch(int32_t unit) {
    switch (unit) {
    case 0:
        return 25400000.0;
    case 1:
        return 25400.0;
    case 2:
        return 25.4;
    case 3:
        return 2.54;
    case 4:
        return 0.0254;
    case 5:
        return 0.0000254;
    case 6:
        return 2.684705633653948e-18;
    case 7:
        return 1.0;
    case 8:
        return 1.0 / 12;
    case 9:
        return 1.0 / 36;
    case 10:
        return 1.0 / 63360;
    default:
        return 0.0254;
    }
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t roundHalfAway(double v) {
    return int64_t(std::round(v));
}

// Modes and units index these tables. kValueKeys names the element that holds value1 for a mode;
// mode 0 also writes value2 under "height".
const char* const kModeNames[4] = {"width_height", "long_edge", "short_edge", "pixels"};
const char* const kUnitNames[4] = {"pixel", "inch", "cm", "percent"};
const char* const kValueKeys[4] = {"width", "long_edge", "short_edge", "mega_pixels"};

const char* childText(const TiXmlElement* parent, const char* key) {
    const TiXmlElement* e = parent->FirstChildElement(key);
    return e ? e->GetText() : nullptr;
}

bool equals(const char* text, const char* value) {
    return text && std::strcmp(text, value) == 0;
}

} // namespace

// Raising both sides to at least 1 also protects the packing: a negative height would be
// sign-extended and overwrite the width bits.
void setResizeScreenSize(int32_t width, int32_t height) {
    g_screenSize.store((int64_t(std::max(width, 1)) << 32) | int64_t(std::max(height, 1)));
}

void resizeScreenSize(int32_t& width, int32_t& height) {
    // Loads once and splits the copy; two loads could see different sizes.
    const int64_t packed = g_screenSize.load();
    width = int32_t(packed >> 32);
    height = int32_t(packed & 0xFFFFFFFF);
}

BATCH_RESIZE_SETTINGS::BATCH_RESIZE_SETTINGS() {
    reset();
}

// Defaults to the long edge in pixels at the screen width, for example 1920. value2 gets the
// screen height and comes into play when the mode is width and height.
void BATCH_RESIZE_SETTINGS::reset() {
    int32_t w = 0, h = 0;
    resizeScreenSize(w, h);
    mode = 1;
    unit = 0;
    setResolution = false;
    resolution = 96.0;
    resolutionUnit = 7;
    value1 = w;
    value2 = h;
    keepAspect = true;
    dontEnlarge = false;
}

// Inch and centimetre start at 0.001, the smallest step that the three decimals of
// resizeValueDecimals can show.
void resizeValueRange(int32_t unit, double& minimum, double& maximum) {
    switch (unit) {
    case 1:
    case 2:
        minimum = 0.001;
        maximum = 999.999;
        break;
    case 3:
        minimum = 1;
        maximum = 9999;
        break;
    default:
        minimum = 1;
        maximum = 65000;
        break;
    }
}

int resizeValueDecimals(int32_t unit) {
    return unit == 1 || unit == 2 ? 3 : unit == 3 ? 1 : 0;
}

bool WriteResizeXml(const BATCH_RESIZE_SETTINGS& s, TiXmlElement* element) {
    if (!element)
        return false;
    // The element takes ownership of each new child. The value comes before the key.
    auto text = [&](const char* value, const char* key) {
        element->LinkEndChild(newXmlTextElementFromChars(value, key));
    };
    text(s.mode >= 0 && s.mode < 4 ? kModeNames[s.mode] : kModeNames[0], "mode");
    text(s.unit >= 0 && s.unit < 4 ? kUnitNames[s.unit] : kUnitNames[0], "unit");
    text(s.setResolution ? "1" : "0", "set_resolution");
    element->LinkEndChild(newXmlDoubleElement(s.resolution, "resolution"));
    text(s.resolutionUnit == 7 ? "inch" : "cm", "res_unit");
    // The elements depend on the mode: mode 2 writes value1 as "short_edge" and no value2, so a
    // value2 set for another mode is not stored.
    if (s.mode == 0) {
        element->LinkEndChild(newXmlDoubleElement(s.value1, "width"));
        element->LinkEndChild(newXmlDoubleElement(s.value2, "height"));
    } else if (s.mode >= 1 && s.mode <= 3) {
        element->LinkEndChild(newXmlDoubleElement(s.value1, kValueKeys[s.mode]));
    }
    text(s.keepAspect ? "1" : "0", "keep_aspect");
    text(s.dontEnlarge ? "1" : "0", "dont_enlarge");
    return true;
}

bool ReadResizeXml(BATCH_RESIZE_SETTINGS& s, const TiXmlElement* element) {
    if (!element)
        return false;
    // Starting from a reset makes missing elements fall back to defaults instead of values left
    // from earlier use. A null element returns before this and leaves the settings as they were.
    s.reset();
    const char* mode = childText(element, "mode");
    // Missing or unknown text gives mode 0, not the long edge that reset chose. The result is
    // within 0 to 3, which the kValueKeys lookup below relies on.
    s.mode = equals(mode, "pixels") ? 3 : equals(mode, "short_edge") ? 2 : equals(mode, "long_edge") ? 1 : 0;
    const char* unit = childText(element, "unit");
    s.unit = equals(unit, "cm") ? 2 : equals(unit, "percent") ? 3 : equals(unit, "inch") ? 1 : 0;
    s.setResolution = getXmlElementBool(element->FirstChildElement("set_resolution"), false);
    s.resolution = readXmlDouble(element->FirstChildElement("resolution"), 96.0, 1.0, 10000.0);
    s.resolutionUnit = equals(childText(element, "res_unit"), "cm") ? 3 : 7;
    double minimum = 0, maximum = 0;
    // Needs the unit just read, because the limits for the values depend on it.
    resizeValueRange(s.unit, minimum, maximum);
    if (s.mode == 0) {
        s.value1 = readXmlDouble(element->FirstChildElement("width"), s.value1, minimum, maximum);
        s.value2 = readXmlDouble(element->FirstChildElement("height"), s.value2, minimum, maximum);
    } else {
        s.value1 = readXmlDouble(element->FirstChildElement(kValueKeys[s.mode]), s.value1, minimum, maximum);
    }
    s.keepAspect = getXmlElementBool(element->FirstChildElement("keep_aspect"), true);
    s.dontEnlarge = getXmlElementBool(element->FirstChildElement("dont_enlarge"), false);
    return true;
}

void ComputeResizeTarget(const BATCH_RESIZE_SETTINGS& s, int64_t w, int64_t h, double resolution,
                         int32_t unit, int64_t& targetWidth, int64_t& targetHeight) {
    // A resolution set by the user replaces that of the image before physical sizes are converted.
    // For pixel and percent units it makes no difference to the result.
    if (s.setResolution) {
        resolution = s.resolution;
        unit = s.resolutionUnit;
    }
    const double ppi = resolution * unitsPerInch(unit);
    // Pixels per entered unit. At 300 pixels per inch a centimetre is about 118.11 pixels, so 10
    // cm become 1181.
    const double factor = s.unit == 1 ? ppi : s.unit == 2 ? ppi * 0.39370078740157477 : 1.0;
    const bool percent = s.unit == 3;
    // Never below 1 pixel. 50 percent of 3001 is 1500.5 and becomes 1501.
    auto scaledPercent = [&](int64_t side, double value) {
        return std::max<int64_t>(1, roundHalfAway(double(side) * value * 0.01));
    };
    // Scales the other side by target / reference and returns at least 1. The callers make sure
    // the reference is above zero.
    auto proportional = [](int64_t side, int64_t target, int64_t reference) {
        const int64_t v = roundHalfAway(double(side) * double(target) / double(reference));
        return v < 2 ? int64_t(1) : v;
    };
    int64_t tw = w, th = h;
    switch (s.mode) {
    // Both sides are set independently; keepAspect plays no part in this mode.
    case 0:
        if (percent) {
            tw = scaledPercent(w, s.value1);
            th = scaledPercent(h, s.value2);
        } else {
            tw = roundHalfAway(s.value1 * factor);
            th = roundHalfAway(s.value2 * factor);
        }
        break;
    case 1:
    case 2: {
        // One percentage applies to both sides, so it does not matter which edge is the long one,
        // and the edge logic below is skipped.
        if (percent) {
            tw = scaledPercent(w, s.value1);
            th = scaledPercent(h, s.value1);
            break;
        }
        const int64_t edge = roundHalfAway(s.value1 * factor);
        // Long edge: the height is the long edge when W < H (a square counts as landscape). Short edge:
        // the width is the short edge when W <= H.
        const bool heightIsTheEdge = s.mode == 1 ? w < h : !(w <= h);
        // With a long edge of 1920, a 3000 x 4000 image takes this branch: the height becomes 1920
        // and the width 3000 * 1920 / 4000 = 1440. Without keepAspect the other side stays at its
        // source size.
        if (heightIsTheEdge) {
            th = edge;
            if (s.keepAspect && h > 0)
                tw = proportional(w, edge, h);
        } else {
            tw = edge;
            if (s.keepAspect && w > 0)
                th = proportional(h, edge, w);
        }
        break;
    }
    case 3: {
        const double pixels = double(w) * double(h);
        // Area grows with the square of the scale, hence the root. 6000 x 4000 is 24 million
        // pixels; a value of 6 gives a scale of 0.5 and 3000 x 2000. An empty image gets scale 1,
        // which avoids a division by zero.
        const double scale = pixels > 0 ? std::sqrt(s.value1 * 1000000.0 / pixels) : 1.0;
        tw = std::max<int64_t>(1, roundHalfAway(double(w) * scale));
        th = std::max<int64_t>(1, roundHalfAway(double(h) * scale));
        break;
    }
    default:
        break;
    }
    // Percentages are exempt, so 200 percent still enlarges; in mode 3 the unit has no meaning and
    // the limit applies anyway. Sides are limited separately: 1000 x 3000 requested for a 2000 x
    // 2000 image gives 1000 x 2000.
    if (s.dontEnlarge && (!percent || s.mode == 3)) {
        tw = std::min(tw, w);
        th = std::min(th, h);
    }
    targetWidth = tw;
    targetHeight = th;
}

std::u16string DescribeResize(const BATCH_RESIZE_SETTINGS& s) {
    std::u16string unitText;
    // Mode 3 is checked before the unit, because its value is in megapixels whatever the unit
    // field holds. The decimals below follow the same order.
    if (s.mode == 3)
        unitText = GetLangString(u"IDS_BATCHDLG_MEGA_PIXELS");
    else
        unitText = s.unit == 1   ? GetLangString(u"IDS_UNIT_INCH")
                   : s.unit == 2 ? GetLangString(u"IDS_UNIT_CM_SHORT")
                   : s.unit == 3 ? std::u16string(u"%")
                                 : GetLangString(u"IDS_UNIT_PIXELS");
    const int decimals = s.mode == 3 ? 1 : resizeValueDecimals(s.unit);
    const XLocale locale = XLocale::currentLocale();
    std::u16string description;
    switch (s.mode) {
    case 0:
        description = formatWString(locale, u"%s\u00D7%s %s", FormatDecimal(s.value1, decimals),
                                    FormatDecimal(s.value2, decimals), unitText);
        break;
    case 1:
    case 2:
        description =
            formatWString(locale, u"%s %s %s",
                          GetLangString(s.mode == 1 ? u"IDS_BATCHDLG_LONG_EDGE" : u"IDS_BATCHDLG_SHORT_EDGE"),
                          FormatDecimal(s.value1, decimals), unitText);
        break;
    case 3:
        description = formatWString(locale, u"%s %s", FormatDecimal(s.value1, decimals), unitText);
        break;
    default:
        break;
    }
    // The description goes in as an argument, not as part of the format, so a percent sign from
    // the unit is not taken for a placeholder. An unknown mode leaves the text after the colon
    // empty.
    return formatWString(locale, u"%s: %s", GetLangString(u"IDS_RESIZE"), description);
}

} // namespace PECTRL
