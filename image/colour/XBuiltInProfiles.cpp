// The built-in profiles are not stored as bytes: each is made with Little CMS
// from the primaries, white point and tone curve its standard publishes, once
// per process. Sizes therefore follow Little CMS's serialisation, not those of
// the files that were originally distributed.
#include "image/colour/XBuiltInProfiles.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace colour_detail {
namespace {

// Recipe for one profile: white point and primaries are xy chromaticities, and gammaValue is read
// only when curve is gamma, so the sRGB-shaped entries leave it 0.
struct BuiltInParameters {
    const char* description;
    double white[2];
    double red[2], green[2], blue[2];
    enum Curve { gamma, srgbTable, srgbParametric } curve;
    double gammaValue;
    double version;
};

constexpr double kD65[2] = {0.3127, 0.3290};
constexpr double kD50[2] = {0.3457, 0.3585};

// The position here is the index that builtInDescription and builtInProfileData accept. The count
// 7 is repeated in both functions and must change with this table.
const BuiltInParameters kProfiles[7] = {
    {"sRGB IEC61966-2.1",
     {kD65[0], kD65[1]},
     {0.64, 0.33},
     {0.30, 0.60},
     {0.15, 0.06},
     BuiltInParameters::srgbTable,
     0,
     2.1},
    {"Adobe RGB (1998)",
     {kD65[0], kD65[1]},
     {0.64, 0.33},
     {0.21, 0.71},
     {0.15, 0.06},
     BuiltInParameters::gamma,
     563.0 / 256.0,
     2.1},
    {"Display P3",
     {kD65[0], kD65[1]},
     {0.680, 0.320},
     {0.265, 0.690},
     {0.150, 0.060},
     BuiltInParameters::srgbParametric,
     0,
     4.0},
    // ROMM RGB (ISO 22028-2): D50 white, its own primaries, gamma 1.8 as 461/256; described by the
    // name other colour-managed programs know it by.
    {"ROMM RGB",
     {kD50[0], kD50[1]},
     {0.7347, 0.2653},
     {0.1596, 0.8404},
     {0.0366, 0.0001},
     BuiltInParameters::gamma,
     461.0 / 256.0,
     2.1},
    {"Apple RGB",
     {kD65[0], kD65[1]},
     {0.625, 0.340},
     {0.280, 0.595},
     {0.155, 0.070},
     BuiltInParameters::gamma,
     461.0 / 256.0,
     2.1},
    {"ColorMatch RGB",
     {kD50[0], kD50[1]},
     {0.630, 0.340},
     {0.295, 0.605},
     {0.150, 0.075},
     BuiltInParameters::gamma,
     461.0 / 256.0,
     2.1},
    {"Wide Gamut RGB",
     {kD50[0], kD50[1]},
     {0.7347, 0.2653},
     {0.1152, 0.8264},
     {0.1566, 0.0177},
     BuiltInParameters::gamma,
     563.0 / 256.0,
     2.1},
};

/// The sRGB transfer function (IEC 61966-2-1), encoded value to linear, both 0..1.
double srgbToLinear(double v) {
    // A straight line near black and a power curve above it: 0.04045 gives about 0.00313, and 0.5
    // gives about 0.214.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

cmsToneCurve* makeCurve(const BuiltInParameters& params) {
    switch (params.curve) {
    case BuiltInParameters::srgbTable: {
        // A sampled curve of 1024 entries, as the published sRGB profile carries it.
        std::array<cmsUInt16Number, 1024> table{};
        // Dividing by 1023 puts the last entry exactly on 1.0 and thus 65535; entry 40 lies on the
        // straight part, 0.0391 / 12.92 * 65535, and rounds to 198.
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<cmsUInt16Number>(std::lround(srgbToLinear(i / 1023.0) * 65535.0));
        return cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()),
                                            table.data());
    }
    case BuiltInParameters::srgbParametric: {
        // Little CMS's type 4 takes g, a, b, c, d: (a*x + b)^g from d upwards and c*x below it,
        // which is srgbToLinear as a formula instead of samples.
        const double curve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        return cmsBuildParametricToneCurve(nullptr, 4, curve);
    }
    default:
        return cmsBuildGamma(nullptr, params.gammaValue);
    }
}

bool writeDescription(cmsHPROFILE profile, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu)
        return false;
    const bool ok =
        cmsMLUsetASCII(mlu, "en", "us", text) && cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    // Writing the tag stores a copy in the profile, so the text object is released here whether or
    // not the write succeeded.
    cmsMLUfree(mlu);
    return ok;
}

std::vector<uint8_t> buildProfile(const BuiltInParameters& params) {
    cmsToneCurve* curve = makeCurve(params);
    if (!curve)
        return {};
    // The third number is the luminance Y, fixed at 1.0 because the table holds chromaticities
    // only.
    const cmsCIExyY white{params.white[0], params.white[1], 1.0};
    const cmsCIExyYTRIPLE primaries{{params.red[0], params.red[1], 1.0},
                                    {params.green[0], params.green[1], 1.0},
                                    {params.blue[0], params.blue[1], 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile keeps its own copy of the curve. It is freed once, although three channels used
    // it, and before the check so that the failure path releases it too.
    cmsFreeToneCurve(curve);
    if (!profile)
        return {};
    std::vector<uint8_t> bytes;
    // Must come before the description is written, because Little CMS chooses that tag's type by
    // the profile version.
    cmsSetProfileVersion(profile, params.version);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    cmsUInt32Number size = 0;
    // Saving to a null buffer only reports the size needed; the second save fills the buffer. A
    // failure in either leaves the result empty.
    if (writeDescription(profile, params.description) && cmsSaveProfileToMem(profile, nullptr, &size) &&
        size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
        else
            bytes.resize(size);
    }
    cmsCloseProfile(profile);
    // An empty result passes through unchanged, as it is shorter than a header.
    stampFixedCreationDate(bytes);
    return bytes;
}

} // namespace

// Makes the bytes the same on every run, since Little CMS puts the current time into a new
// profile. The ICC header takes 128 bytes, and anything shorter is left alone.
void stampFixedCreationDate(std::vector<uint8_t>& icc) {
    if (icc.size() < 128)
        return;
    // 2020-01-01 00:00:00, six big-endian 16-bit numbers.
    constexpr uint16_t kDate[6] = {2020, 1, 1, 0, 0, 0};
    for (size_t i = 0; i < 6; ++i) {
        // The date field starts at byte 24, high byte first: 2020 is 0x07E4, so bytes 24 and 25
        // become 0x07 and 0xE4.
        icc[24 + 2 * i] = static_cast<uint8_t>(kDate[i] >> 8);
        icc[25 + 2 * i] = static_cast<uint8_t>(kDate[i] & 0xFF);
    }
    // Bytes 84 to 99 hold the profile ID, a checksum over the content that the new date would
    // invalidate; zero means not computed.
    std::fill(icc.begin() + 84, icc.begin() + 100, uint8_t(0));
}

const char* builtInDescription(size_t index) {
    return index < 7 ? kProfiles[index].description : "";
}

const std::vector<uint8_t>& builtInProfileData(size_t index) {
    static std::once_flag once;
    static std::array<std::vector<uint8_t>, 7> data;
    static const std::vector<uint8_t> none;
    if (index >= 7)
        return none;
    // The first valid request builds all seven while concurrent callers wait. The array is not
    // changed afterwards, so returned references stay good, and a profile that could not be made
    // remains an empty vector.
    std::call_once(once, [] {
        for (size_t i = 0; i < 7; ++i)
            data[i] = buildProfile(kProfiles[i]);
    });
    return data[index];
}

} // namespace colour_detail
