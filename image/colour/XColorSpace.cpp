/*
 * Wraps Little CMS profiles in shared bodies and compares, caches and looks them up. Whether a
 * profile comes from bytes, a file or colour parameters, it passes through make, which takes it
 * over, serialises it and stores its digest and texts; equality and name searches then work on
 * those stored values. The built-ins sit in a table behind a mutex and are filled on demand.
 * Opening ICC bytes consults built-in 0 to recognise sRGB, and the working space borrows its tone
 * curve, so both depend on that entry. Failures come back as empty handles.
 */
#include "image/colour/XColorSpace.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "foundation/crypto/XCrypto.h"
#include "image/colour/XBuiltInProfiles.h"
#include "image/colour/XColorSpaceObj.h"

namespace {

// Gives an empty string when the profile has no such text. Longer text is cut to the buffer, and
// the last byte is set to zero so that the string built from it ends inside the buffer.
std::string readInfoText(cmsHPROFILE profile, cmsInfoType type) {
    char buffer[256] = {};
    const cmsUInt32Number n =
        cmsGetProfileInfoASCII(profile, type, cmsNoLanguage, cmsNoCountry, buffer, sizeof buffer);
    if (n == 0)
        return {};
    buffer[sizeof buffer - 1] = 0;
    return std::string(buffer);
}

// Asks for the size with a null buffer first, then writes into a vector of that size. The result
// is swapped in only after both calls succeed, so a failure leaves `out` as it was.
bool serializeProfile(cmsHPROFILE profile, std::vector<uint8_t>& out) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0)
        return false;
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
        return false;
    bytes.resize(size);
    out.swap(bytes);
    return true;
}

bool writeText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu)
        return false;
    // Writing the tag stores a copy of the text, so the MLU is freed here whether or not the write
    // worked.
    const bool ok = cmsMLUsetASCII(mlu, "en", "us", text) && cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
    return ok;
}

/// Builds an RGB profile from xy white point and primaries (Y = 1) with one curve for all channels.
cmsHPROFILE buildRGBProfile(const double white[2], const double red[2], const double green[2],
                            const double blue[2], cmsToneCurve* curve, const char* description,
                            const char* copyright) {
    // Callers pass the result of their curve builder unchecked; a null curve ends here as a null
    // profile, which make turns into an empty handle.
    if (!curve)
        return nullptr;
    const cmsCIExyY whitePoint{white[0], white[1], 1.0};
    const cmsCIExyYTRIPLE primaries{
        {red[0], red[1], 1.0}, {green[0], green[1], 1.0}, {blue[0], blue[1], 1.0}};
    // The profile keeps its own copies of the curve, so one curve can serve three channels and
    // still belongs to the caller, who frees it.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&whitePoint, &primaries, curves);
    if (!profile)
        return nullptr;
    if (description && !writeText(profile, cmsSigProfileDescriptionTag, description)) {
        cmsCloseProfile(profile);
        return nullptr;
    }
    if (copyright && !writeText(profile, cmsSigCopyrightTag, copyright)) {
        cmsCloseProfile(profile);
        return nullptr;
    }
    return profile;
}

// Swallows the message only: failures still reach the callers as null handles and false results.
void nullErrorHandler(cmsContext, cmsUInt32Number, const char*) {}

// Changes A to Z alone, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

/// True when the RGB profile is described as sRGB and gives a grid of colours the same appearance as the
/// built-in sRGB, within a colour difference nobody sees (CIE76 0.5): the same colours, whoever wrote
/// the profile. Compared in Lab: steep curves near black would magnify tiny differences in RGB.
bool describesSRGB(const XColorSpace& space, const XColorSpace& srgb) {
    // The cheap tests come first: a profile that doesn't name sRGB is turned away before two
    // transforms are built.
    if (space.isEmpty() || srgb.isEmpty() || space.colorSpaceSignature() != cmsSigRgbData ||
        asciiLower(space.descriptionText()).find("srgb") == std::string::npos)
        return false;
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    if (!lab)
        return false;
    // Without optimisation the profiles' own curves and matrices are evaluated instead of a
    // resampled approximation, which could add differences of its own to the comparison.
    const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
    cmsHTRANSFORM toLab = cmsCreateTransform(static_cast<cmsHPROFILE>(space.profile()), TYPE_RGB_16, lab,
                                             TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    cmsHTRANSFORM srgbToLab = cmsCreateTransform(static_cast<cmsHPROFILE>(srgb.profile()), TYPE_RGB_16, lab,
                                                 TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    // The transforms hold what they need from the Lab profile, so it can be closed before they are
    // used.
    cmsCloseProfile(lab);
    bool same = toLab && srgbToLab;
    // Nine steps a channel give 9 x 9 x 9 = 729 colours, black and white included.
    constexpr int kSteps = 9;
    for (int r = 0; same && r < kSteps; ++r)
        for (int g = 0; same && g < kSteps; ++g)
            for (int b = 0; same && b < kSteps; ++b) {
                // Spreads the steps over the full 16-bit range with integer division: step 1 gives
                // 8191, step 4 gives 32767, step 8 gives 65535.
                const uint16_t rgb[3] = {static_cast<uint16_t>(r * 65535 / (kSteps - 1)),
                                         static_cast<uint16_t>(g * 65535 / (kSteps - 1)),
                                         static_cast<uint16_t>(b * 65535 / (kSteps - 1))};
                cmsCIELab a{}, e{};
                cmsDoTransform(toLab, rgb, &a, 1);
                cmsDoTransform(srgbToLab, rgb, &e, 1);
                // `same` is also a condition of the three loops, so the first colour more than 0.5
                // apart ends the whole comparison.
                same = cmsDeltaE(&a, &e) <= 0.5;
            }
    if (toLab)
        cmsDeleteTransform(toLab);
    if (srgbToLab)
        cmsDeleteTransform(srgbToLab);
    return same;
}

// Gives functions that return a reference something lasting to refer to when there is no space.
const XColorSpace& emptySpace() {
    static const XColorSpace empty;
    return empty;
}

} // namespace

XColorSpace::XColorSpace() = default;
XColorSpace::XColorSpace(std::shared_ptr<__XColorSpaceObj> body) : _obj(std::move(body)) {}

XColorSpace XColorSpace::make(void* handle) {
    cmsHPROFILE profile = static_cast<cmsHPROFILE>(handle);
    if (!profile)
        return {};
    auto body = std::make_shared<__XColorSpaceObj>();
    body->profile = profile; // owned from here on, closed with the body on every path
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    // The early returns from here on drop the body, and the profile is closed with it.
    if (space != cmsSigRgbData && space != cmsSigGrayData)
        return {};
    body->signature = static_cast<uint32_t>(space);
    // The stored bytes are what Little CMS writes for the profile, which need not match the input
    // byte for byte.
    if (!serializeProfile(profile, body->icc))
        return {};
    // The digest is of the colour data, not of when or by whom the profile was
    // written: the header's creation date (bytes 24-35) and profile id (84-99)
    // are left out, so one profile made twice a second apart still compares equal.
    std::vector<uint8_t> hashed = body->icc;
    // Only the hashed copy is blanked; body->icc keeps its date and id. Data shorter than the
    // 128-byte ICC header is hashed as it is.
    if (hashed.size() >= 128) {
        std::fill(hashed.begin() + 24, hashed.begin() + 36, uint8_t(0));
        std::fill(hashed.begin() + 84, hashed.begin() + 100, uint8_t(0));
    }
    __XCryptoObj digest;
    // The size check guarantees that the copy below writes exactly 32 bytes.
    if (!createHash(digest, XHashAlg::sha256, hashed.data(), hashed.size()) || digest.data.size() != 32)
        return {};
    std::copy(digest.data.begin(), digest.data.end(), body->digest.begin());
    body->description = readInfoText(profile, cmsInfoDescription);
    body->copyright = readInfoText(profile, cmsInfoCopyright);
    return XColorSpace(std::move(body));
}

XColorSpace XColorSpace::fromICCData(const void* data, size_t length) {
    // Little CMS takes a 32-bit length; a larger one would be cut by the cast and describe only
    // part of the data.
    if (!data || length == 0 || length > UINT32_MAX)
        return {};
    // Unreadable data gives a null handle here, which make answers with an empty space;
    // isStandardSRGB is false for that, so the empty space is returned.
    XColorSpace space = make(cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(length)));
    // Photos carry sRGB in many byte forms (every maker writes its own profile of it); each of them is
    // our built-in sRGB, so that its conversions are the identity and its saves say so.
    if (isStandardSRGB(space))
        return builtIn(0);
    return space;
}

XColorSpace XColorSpace::fromICCFile(const XString& path) {
    if (path.isNull() || path.length() == 0)
        return {};
    // Goes straight to make, so an sRGB file keeps its own handle instead of being replaced by
    // built-in 0 as in fromICCData.
    return make(cmsOpenProfileFromFile(path.utf8(), "r"));
}

XColorSpace XColorSpace::createRGB(const double white[2], const double red[2], const double green[2],
                                   const double blue[2], double gamma, const char* description,
                                   const char* copyright) {
    // Written as a negated comparison so that NaN is refused along with zero and negative gammas.
    if (!description || !(gamma > 0))
        return {};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE profile = buildRGBProfile(white, red, green, blue, curve, description, copyright);
    if (curve)
        cmsFreeToneCurve(curve);
    return make(profile);
}

XColorSpace XColorSpace::createRGB(const double white[2], const double red[2], const double green[2],
                                   const double blue[2], int curveType, const double* curveParameters,
                                   const char* description, const char* copyright) {
    if (!description || !curveParameters)
        return {};
    // The curve type decides how many parameters are read, for instance one for type 1 and five
    // for type 4, so the caller's array must hold at least that many.
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, curveType, curveParameters);
    cmsHPROFILE profile = buildRGBProfile(white, red, green, blue, curve, description, copyright);
    if (curve)
        cmsFreeToneCurve(curve);
    return make(profile);
}

const XColorSpace& XColorSpace::builtIn(size_t index) {
    static std::mutex lock;
    static std::array<XColorSpace, kBuiltInCount> table;
    if (index >= kBuiltInCount)
        return emptySpace();
    std::lock_guard<std::mutex> guard(lock);
    // An entry is assigned only while it is empty, so a reference to a filled one stays good after
    // the lock is released. An entry that could not be made is tried again on the next call.
    if (table[index].isEmpty()) {
        // Uses make rather than fromICCData, which would call builtIn(0) for its sRGB test and try
        // to take this non-recursive mutex a second time.
        const std::vector<uint8_t>& bytes = colour_detail::builtInProfileData(index);
        if (!bytes.empty())
            table[index] =
                make(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    }
    return table[index];
}

bool XColorSpace::isStandardSRGB(const XColorSpace& space) {
    const XColorSpace& srgb = builtIn(0);
    // Needed before the pointer comparison below: two empty handles both hold null and would
    // otherwise count as sRGB.
    if (space.isEmpty() || srgb.isEmpty())
        return false;
    // Sharing the body settles it at once; the costly colour comparison runs only for other
    // handles.
    return space._obj == srgb._obj || describesSRGB(space, srgb);
}

void XColorSpace::buildWorkingProfile(std::vector<uint8_t>& bytes, bool linear) {
    // The white point and primaries are single-precision constants widened to double; the ICC
    // bytes other programs compare against depend on exactly these values.
    const double white[2] = {static_cast<double>(0.34567f), static_cast<double>(0.35851f)};
    const double red[2] = {static_cast<double>(0.7347f), static_cast<double>(0.2653f)};
    const double green[2] = {static_cast<double>(0.1596f), static_cast<double>(0.8404f)};
    const double blue[2] = {static_cast<double>(0.0366f), static_cast<double>(0.0001f)};

    const XColorSpace& srgb = builtIn(0);
    if (srgb.isEmpty())
        return;
    // Opens a separate profile from the bytes, so the tag is read from a handle that belongs to
    // this call and not from the one shared by all users of built-in 0.
    cmsHPROFILE source =
        cmsOpenProfileFromMem(srgb.iccData().data(), static_cast<cmsUInt32Number>(srgb.iccData().size()));
    if (!source)
        return;
    cmsToneCurve* gammaOne = cmsBuildGamma(nullptr, 1.0);
    // The curve read from the tag belongs to `source`: it must not be freed here, and `source` has
    // to stay open until buildRGBProfile has copied it.
    cmsToneCurve* srgbCurve = static_cast<cmsToneCurve*>(cmsReadTag(source, cmsSigRedTRCTag));
    cmsHPROFILE profile = nullptr;
    if (gammaOne && srgbCurve)
        profile = buildRGBProfile(white, red, green, blue, linear ? gammaOne : srgbCurve,
                                  linear ? "Linear WorkingRGB" : "WorkingRGB", "BRIGHTQUILL");
    cmsCloseProfile(source);
    if (gammaOne)
        cmsFreeToneCurve(gammaOne);
    if (!profile)
        return;
    std::vector<uint8_t> out;
    // The date is stamped on the serialised bytes, since Little CMS puts the current time in a new
    // profile. `bytes` is replaced only at the very end, which keeps it untouched on failure.
    if (serializeProfile(profile, out)) {
        colour_detail::stampFixedCreationDate(out);
        bytes.swap(out);
    }
    cmsCloseProfile(profile);
}

const XColorSpace& XColorSpace::workingSpace() {
    // The static initialiser runs once, so an empty result is kept for the rest of the process
    // too. The sRGB replacement in fromICCData does not catch this profile, because "workingrgb"
    // does not contain "srgb".
    static const XColorSpace space = [] {
        std::vector<uint8_t> bytes;
        buildWorkingProfile(bytes, false);
        return bytes.empty() ? XColorSpace() : fromICCData(bytes.data(), bytes.size());
    }();
    return space;
}

bool XColorSpace::isEqual(const XColorSpace& other) const {
    // Two empty handles are not equal to each other either.
    if (!_obj || !other._obj)
        return false;
    if (_obj == other._obj || _obj->profile == other._obj->profile)
        return true;
    return _obj->description == other._obj->description && _obj->copyright == other._obj->copyright &&
           _obj->icc.size() == other._obj->icc.size() && _obj->digest == other._obj->digest;
}

XString XColorSpace::description() const {
    return _obj ? XString::fromUTF8(_obj->description) : XString::fromUTF8("");
}

std::string XColorSpace::shownName() const {
    // The match is exact, case included, unlike the search in findColorSpaceByName.
    if (_obj && _obj->description == colour_detail::kFormerRommDescription)
        return builtIn(3).descriptionText();
    return descriptionText();
}

// The reference points into the shared body and lasts only as long as some handle keeps that body;
// an empty handle gives a static empty string.
const std::string& XColorSpace::descriptionText() const {
    static const std::string none;
    return _obj ? _obj->description : none;
}

const std::string& XColorSpace::copyrightText() const {
    static const std::string none;
    return _obj ? _obj->copyright : none;
}

uint32_t XColorSpace::colorSpaceSignature() const {
    return _obj ? _obj->signature : 0;
}

const std::vector<uint8_t>& XColorSpace::iccData() const {
    static const std::vector<uint8_t> none;
    return _obj ? _obj->icc : none;
}

void* XColorSpace::profile() const {
    return _obj ? _obj->profile : nullptr;
}

size_t getBuiltInColorSpaces(std::vector<XColorSpace>& list) {
    list.resize(XColorSpace::kBuiltInCount);
    // A built-in that could not be made leaves an empty entry, so positions in the list still
    // match the built-in indices.
    for (size_t i = 0; i < XColorSpace::kBuiltInCount; ++i)
        list[i] = XColorSpace::builtIn(i);
    return XColorSpace::kBuiltInCount;
}

// Tries the name as given first, so an entry still carrying the former ROMM RGB description is
// found directly. Otherwise that name is exchanged for built-in 3's present description and the
// search runs once more; this ends only because the two descriptions differ.
XColorSpace findColorSpaceByName(const std::vector<XColorSpace>& list, const char* name) {
    if (!name)
        return {};
    const std::string wanted = asciiLower(name);
    // List order decides between entries of the same name. Empty entries are skipped, or an empty
    // name would match their empty description.
    for (const XColorSpace& space : list)
        if (!space.isEmpty() &&
            (asciiLower(space.descriptionText()) == wanted || asciiLower(space.shownName()) == wanted))
            return space;
    // The former description of ROMM RGB, as older settings and batch files name it.
    if (wanted == asciiLower(colour_detail::kFormerRommDescription))
        return findColorSpaceByName(list, colour_detail::builtInDescription(3));
    return {};
}

XColorSpace findColorSpaceByName(const std::vector<XColorSpace>& list, const XString& name) {
    return findColorSpaceByName(list, name.utf8());
}

void disableColorEngineLog() {
    cmsSetLogErrorHandler(nullErrorHandler);
}
