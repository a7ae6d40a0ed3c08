#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "foundation/data/IPDataTable.h"
#include "image/colour/RGBLabConverter.h"
#include "image/colour/XColorSpace.h"
#include "image/colour/XColorSpaceConverter.h"

namespace {

const double kD65[2] = {0.3127, 0.3290};
const double kRed[2] = {0.64, 0.33}, kGreen[2] = {0.30, 0.60}, kBlue[2] = {0.15, 0.06};

TEST(ColorSpaceBuiltIn, SevenProfilesWithTheirDescriptions) {
    const char* names[7] = {"sRGB IEC61966-2.1", "Adobe RGB (1998)", "Display P3",    "ROMM RGB",
                            "Apple RGB",         "ColorMatch RGB",   "Wide Gamut RGB"};
    std::vector<XColorSpace> list;
    ASSERT_EQ(getBuiltInColorSpaces(list), 7u);
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_FALSE(list[i].isEmpty());
        EXPECT_EQ(list[i].descriptionText(), names[i]);
        EXPECT_EQ(list[i].shownName(), names[i]);
        EXPECT_TRUE(findColorSpaceByName(list, list[i].shownName().c_str()).isEqual(list[i]));
        EXPECT_TRUE(findColorSpaceByName(list, names[i]).isEqual(list[i]));
        EXPECT_EQ(list[i].colorSpaceSignature(), 0x52474220u);
        EXPECT_TRUE(list[i].isEqual(XColorSpace::builtIn(i)));
        // ICC major version in byte 8: 4 for Display P3 only.
        EXPECT_EQ(list[i].iccData()[8], i == 2 ? 4 : 2);
        EXPECT_EQ(cmsGetDeviceClass(static_cast<cmsHPROFILE>(list[i].profile())), cmsSigDisplayClass);
        RecordProperty(std::string("icc_size_") + std::to_string(i),
                       static_cast<int>(list[i].iccData().size()));
    }
    EXPECT_TRUE(XColorSpace::builtIn(7).isEmpty());
    // Settings and batch files of earlier versions name ROMM RGB by its former description, and photos
    // saved then embed it: both still lead to the space's standard name.
    EXPECT_TRUE(findColorSpaceByName(list, "prozazir rgb").isEqual(list[3]));
    const double d50[2] = {0.3457, 0.3585}, rommRed[2] = {0.7347, 0.2653}, rommGreen[2] = {0.1596, 0.8404},
                 rommBlue[2] = {0.0366, 0.0001};
    const XColorSpace former =
        XColorSpace::createRGB(d50, rommRed, rommGreen, rommBlue, 461.0 / 256.0, "ProZazir RGB", nullptr);
    ASSERT_FALSE(former.isEmpty());
    EXPECT_EQ(former.shownName(), "ROMM RGB");
    // ROMM RGB carries the D50 white point and the 1.8 gamma.
    cmsHPROFILE romm = static_cast<cmsHPROFILE>(list[3].profile());
    const auto* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(romm, cmsSigMediaWhitePointTag));
    ASSERT_NE(white, nullptr);
    EXPECT_NEAR(white->X, 0.9642, 1e-3);
    EXPECT_NEAR(white->Z, 0.8249, 1e-3);
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(romm, cmsSigRedTRCTag));
    ASSERT_NE(curve, nullptr);
    EXPECT_NEAR(cmsEstimateGamma(curve, 0.01), 461.0 / 256.0, 0.01);
    const auto* srgbCurve = static_cast<const cmsToneCurve*>(
        cmsReadTag(static_cast<cmsHPROFILE>(list[0].profile()), cmsSigRedTRCTag));
    ASSERT_NE(srgbCurve, nullptr);
    EXPECT_EQ(cmsGetToneCurveEstimatedTableEntries(srgbCurve), 1024u);
}

// The profiles made in the process carry one fixed creation date, not the time they were made: what
// embeds them is the same file every run.
TEST(ColorSpaceBuiltIn, ProfilesMadeHereHaveAFixedCreationDate) {
    std::vector<XColorSpace> list;
    ASSERT_EQ(getBuiltInColorSpaces(list), 7u);
    list.push_back(XColorSpace::workingSpace());
    for (const XColorSpace& space : list) {
        SCOPED_TRACE(space.descriptionText());
        tm made{};
        ASSERT_TRUE(cmsGetHeaderCreationDateTime(static_cast<cmsHPROFILE>(space.profile()), &made));
        EXPECT_EQ(made.tm_year + 1900, 2020);
        EXPECT_EQ(made.tm_mon + 1, 1);
        EXPECT_EQ(made.tm_mday, 1);
        EXPECT_EQ(made.tm_hour * 3600 + made.tm_min * 60 + made.tm_sec, 0);
        const std::vector<uint8_t>& icc = space.iccData();
        ASSERT_GE(icc.size(), 128u);
        EXPECT_TRUE(std::all_of(icc.begin() + 84, icc.begin() + 100, [](uint8_t b) { return b == 0; }))
            << "no profile id that would cover another date";
    }
}

TEST(ColorSpaceBuiltIn, FindByNameIgnoresCase) {
    std::vector<XColorSpace> list;
    getBuiltInColorSpaces(list);
    EXPECT_EQ(findColorSpaceByName(list, "srgb iec61966-2.1").descriptionText(), "sRGB IEC61966-2.1");
    EXPECT_EQ(findColorSpaceByName(list, XString(u"WIDE GAMUT RGB")).descriptionText(), "Wide Gamut RGB");
    EXPECT_TRUE(findColorSpaceByName(list, "no such space").isEmpty());
}

TEST(ColorSpaceWorking, ProfileTextsAndLinearVariant) {
    const XColorSpace& working = XColorSpace::workingSpace();
    ASSERT_FALSE(working.isEmpty());
    EXPECT_EQ(working.description(), XString(u"WorkingRGB"));
    EXPECT_EQ(working.copyrightText(), "BRIGHTQUILL");
    EXPECT_TRUE(&working == &XColorSpace::workingSpace());
    std::vector<uint8_t> linear;
    XColorSpace::buildWorkingProfile(linear, true);
    const XColorSpace linearSpace = XColorSpace::fromICCData(linear.data(), linear.size());
    EXPECT_EQ(linearSpace.descriptionText(), "Linear WorkingRGB");
    EXPECT_FALSE(linearSpace.isEqual(working));
}

// The constants the skin algorithms use must describe the same space as the working profile.
TEST(ColorSpaceWorking, LabMatricesAgreeWithTheProfile) {
    const RGBLabConverter& lab = RGBLabConverter::shared();
    cmsHPROFILE profile = static_cast<cmsHPROFILE>(XColorSpace::workingSpace().profile());
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
        ASSERT_NE(xyz, nullptr);
        // The profile's colorants are adapted to the ICC D50 white (Z 0.8249 instead of 0.8251).
        EXPECT_NEAR(lab->rgbToXyz[c][0], xyz->X, 5e-4) << c;
        EXPECT_NEAR(lab->rgbToXyz[c][1], xyz->Y, 5e-4) << c;
        EXPECT_NEAR(lab->rgbToXyz[c][2], xyz->Z, 5e-4) << c;
    }
    // The white is the sum of the columns and the inverse matrix really inverts.
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(lab->rgbToXyz[0][r] + lab->rgbToXyz[1][r] + lab->rgbToXyz[2][r], lab->white[r], 2e-4);
        EXPECT_NEAR(lab->white[r] * lab->whiteReciprocal[r], 1.0, 1e-6);
        for (int c = 0; c < 3; ++c) {
            double v = 0;
            for (int k = 0; k < 3; ++k)
                v += lab->xyzToRgb[k][r] * lab->rgbToXyz[c][k];
            EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 1e-5) << r << "," << c;
        }
    }
    EXPECT_TRUE(&RGBLabConverter::shared() == &lab);
}

// The converter takes its Lab table from the data pack in the program folder.
TEST(ColorSpaceWorking, LabConverterReadsTheTableOfThePack) {
    EXPECT_EQ(checkDataPack(), "");
    EXPECT_NE(ipDataTable()[IPDataSlot::labF], nullptr);
    EXPECT_EQ(RGBLabConverter::shared()->table, ipDataTable()[IPDataSlot::labF]);
}

TEST(ColorSpaceEquality, DigestSeparatesProfilesWithEqualTextsAndLength) {
    const XColorSpace a = XColorSpace::createRGB(kD65, kRed, kGreen, kBlue, 2.2, "Same", "Same owner");
    const XColorSpace b = XColorSpace::createRGB(kD65, kRed, kGreen, kBlue, 2.2, "Same", "Same owner");
    const XColorSpace c = XColorSpace::createRGB(kD65, kRed, kGreen, kBlue, 2.4, "Same", "Same owner");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_EQ(a.iccData().size(), c.iccData().size());
    EXPECT_TRUE(a.isEqual(a));
    EXPECT_TRUE(a.isEqual(b)); // separate bodies, identical data
    EXPECT_FALSE(a.isEqual(c));
    EXPECT_FALSE(a.isEqual(XColorSpace()));
    // Different data must give a real converter, not the identity.
    const XColorSpaceConverter converter = XColorSpaceConverter::get(a, c, false);
    ASSERT_FALSE(converter.isEmpty());
    EXPECT_FALSE(converter.isIdentity());
    EXPECT_TRUE(XColorSpaceConverter::get(a, b, false).isIdentity());
}

/// The ICC bytes of an RGB profile with sRGB's D65 primaries and the given curve and description, as
/// another program would write it (its own header, tags and curve form).
std::vector<uint8_t> foreignProfile(cmsToneCurve* curve, const char* description, const double* red = kRed,
                                    double version = 2.1) {
    const cmsCIExyY white{kD65[0], kD65[1], 1.0};
    const cmsCIExyYTRIPLE primaries{
        {red[0], red[1], 1.0}, {kGreen[0], kGreen[1], 1.0}, {kBlue[0], kBlue[1], 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsSetProfileVersion(p, version);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    cmsFreeToneCurve(curve);
    return bytes;
}

cmsToneCurve* srgbCurve() {
    const double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

/// sRGB's curve as a table of 1024 entries, the form of the widespread 3144-byte profile.
cmsToneCurve* srgbTable() {
    std::vector<uint16_t> table(1024);
    for (size_t i = 0; i < table.size(); ++i) {
        const double v = double(i) / 1023.0;
        const double l = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        table[i] = static_cast<uint16_t>(std::lround(l * 65535.0));
    }
    return cmsBuildTabulatedToneCurve16(nullptr, 1024, table.data());
}

// Every byte form of sRGB a photo may carry is the built-in sRGB (identity conversions, EXIF ColorSpace 1
// on save); profiles that only share the name or only the primaries stay apart.
TEST(ColorSpaceEquality, StandardSRGBProfilesAreTheBuiltIn) {
    const XColorSpace& srgb = XColorSpace::builtIn(0);
    const double wideRed[2] = {0.70, 0.29};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool same;
    };
    std::vector<Case> cases;
    cases.push_back({"v2 parametric", foreignProfile(srgbCurve(), "sRGB IEC61966-2.1"), true});
    cases.push_back({"v4 parametric", foreignProfile(srgbCurve(), "sRGB IEC61966-2.1", kRed, 4.3), true});
    cases.push_back({"1024-entry table", foreignProfile(srgbTable(), "sRGB IEC61966-2.1"), true});
    cases.push_back({"named sRGB, gamma 1.8", foreignProfile(cmsBuildGamma(nullptr, 1.8), "sRGB"), false});
    cases.push_back(
        {"named sRGB, wider red", foreignProfile(srgbCurve(), "sRGB IEC61966-2.1", wideRed), false});
    cases.push_back({"sRGB colours, other name", foreignProfile(srgbCurve(), "My Monitor"), false});
    cases.push_back({"Adobe RGB", XColorSpace::builtIn(1).iccData(), false});
    // The sRGB profile Debian ships with its colour-management data (colord-data, set up by tools/setup.sh).
    const char* kDebianSRGB = "/usr/share/color/icc/colord/sRGB.icc";
    if (std::ifstream file{kDebianSRGB, std::ios::binary})
        cases.push_back({kDebianSRGB, std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}), true});
    else
        std::printf("%s is not installed; that case is left out\n", kDebianSRGB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const XColorSpace space = XColorSpace::fromICCData(c.bytes.data(), c.bytes.size());
        ASSERT_FALSE(space.isEmpty());
        EXPECT_EQ(XColorSpace::isStandardSRGB(space), c.same);
        EXPECT_EQ(space.isEqual(srgb), c.same);
        const XColorSpaceConverter converter = XColorSpaceConverter::get(space, srgb, false);
        ASSERT_FALSE(converter.isEmpty());
        EXPECT_EQ(converter.isIdentity(), c.same);
    }
}

TEST(ColorSpaceCreation, RefusesWhatIsNotRGBOrGrey) {
    std::vector<uint8_t> bytes = XColorSpace::builtIn(0).iccData();
    bytes[16] = 'C', bytes[17] = 'M', bytes[18] = 'Y', bytes[19] = 'K';
    EXPECT_TRUE(XColorSpace::fromICCData(bytes.data(), bytes.size()).isEmpty());
    const uint8_t junk[100] = {1, 2, 3};
    EXPECT_TRUE(XColorSpace::fromICCData(junk, sizeof junk).isEmpty());
    EXPECT_TRUE(XColorSpace::fromICCData(nullptr, 10).isEmpty());
    EXPECT_TRUE(XColorSpace::fromICCFile(XString(u"/no/such/profile.icc")).isEmpty());
    EXPECT_TRUE(XColorSpace::make(nullptr).isEmpty());
    const double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    EXPECT_EQ(
        XColorSpace::createRGB(kD65, kRed, kGreen, kBlue, 4, params, "Param", nullptr).descriptionText(),
        "Param");
    EXPECT_TRUE(XColorSpace::createRGB(kD65, kRed, kGreen, kBlue, 4, nullptr, "Param", nullptr).isEmpty());
}

TEST(ColorSpaceConverterCache, LookupRules) {
    const XColorSpace& srgb = XColorSpace::builtIn(0);
    const XColorSpace& working = XColorSpace::workingSpace();
    const XColorSpaceConverter first = XColorSpaceConverter::get(srgb, working, false);
    const XColorSpaceConverter second = XColorSpaceConverter::get(srgb, working, false);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.sameBody(second));
    EXPECT_EQ(first.flags(), 0x4000040u);
    EXPECT_FALSE(XColorSpaceConverter::get(srgb, working, true).sameBody(first));
    EXPECT_EQ(XColorSpaceConverter::get(srgb, working, true).flags(), 0x4000140u);
    for (uint32_t f : {0x4210308u, 0x1240308u, 0x84210408u, 0x81240408u, 0x4210310u, 0x1240310u, 0x84210410u,
                       0x81240410u, 0x4210320u, 0x84210420u})
        EXPECT_NE(first.transform(f), nullptr) << std::hex << f;
    EXPECT_TRUE(XColorSpaceConverter::get(srgb, srgb, false).isIdentity());
    EXPECT_TRUE(XColorSpaceConverter::get(XColorSpace(), working, false).isEmpty());

    cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
    const XColorSpace grey = XColorSpace::make(cmsCreateGrayProfile(cmsD50_xyY(), g));
    cmsFreeToneCurve(g);
    ASSERT_EQ(grey.colorSpaceSignature(), 0x47524159u);
    EXPECT_TRUE(XColorSpaceConverter::get(srgb, grey, false).isEmpty());
    const XColorSpaceConverter fromGrey = XColorSpaceConverter::get(grey, srgb, false);
    ASSERT_FALSE(fromGrey.isEmpty());
    EXPECT_EQ(cmsGetTransformInputFormat(static_cast<cmsHTRANSFORM>(fromGrey.transform(0x4210310))),
              0x3010Au);
    EXPECT_EQ(cmsGetTransformInputFormat(static_cast<cmsHTRANSFORM>(fromGrey.transform(0x84210408))),
              0x30189u);
    // A grey sample goes out neutral: the extra samples are not read as colour.
    const uint8_t in[4] = {128, 0, 255, 7};
    uint8_t out[4] = {};
    fromGrey.convertRow(0x84210408, in, out, 1);
    EXPECT_NEAR(out[0], out[1], 1);
    EXPECT_NEAR(out[1], out[2], 1);

    uint16_t mask[2] = {1, 2};
    try {
        first.convertRow(0x80110, mask, mask, 2);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    // The identity converter copies any format.
    uint16_t copy[2] = {};
    XColorSpaceConverter::get(srgb, srgb, false).convertRow(0x80110, mask, copy, 2);
    EXPECT_EQ(copy[1], 2);
}

// sRGB into the working space and back. Stated tolerances: in float, 1e-3 of full scale (the
// 1024-entry sRGB curve is inverted by interpolation); 16-bit into the working space,
// against the float transform, at most 128 levels and 8 on average (Little CMS resamples 16-bit
// transforms into a grid when optimisation is allowed, as every caller allows it).
TEST(ColorSpaceConverterCache, WorkingSpaceRoundTrip) {
    const XColorSpaceConverter there =
        XColorSpaceConverter::get(XColorSpace::builtIn(0), XColorSpace::workingSpace(), false);
    const XColorSpaceConverter back =
        XColorSpaceConverter::get(XColorSpace::workingSpace(), XColorSpace::builtIn(0), false);
    constexpr int n = 8192;
    std::mt19937 rng(7);
    std::vector<uint16_t> in(3 * n), mid(in.size());
    std::vector<float> f(in.size()), fm(in.size()), fo(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<uint16_t>(rng());
        f[i] = in[i] / 65535.0f;
    }
    there.convertRow(0x4210320, f.data(), fm.data(), n);
    back.convertRow(0x4210320, fm.data(), fo.data(), n);
    double worstFloat = 0;
    for (size_t i = 0; i < f.size(); ++i)
        worstFloat = std::max(worstFloat, double(std::fabs(f[i] - fo[i])));
    EXPECT_LE(worstFloat, 1e-3);

    there.convertRow(0x4210310, in.data(), mid.data(), n);
    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const int reference = static_cast<int>(std::lround(std::clamp(fm[i], 0.0f, 1.0f) * 65535.0f));
        worst = std::max(worst, std::abs(reference - int(mid[i])));
        sum += std::abs(reference - int(mid[i]));
    }
    EXPECT_LE(worst, 128);
    EXPECT_LE(sum / in.size(), 8.0);
    RecordProperty("forward_16bit_worst", worst);

    // White stays white; a single pixel through convertColor agrees with the row conversion.
    uint16_t white[3] = {65535, 65535, 65535};
    XColorSpaceConverter::convertColor(white, 0x4210310, XColorSpace::builtIn(0),
                                       XColorSpace::workingSpace());
    for (uint16_t v : white)
        EXPECT_GE(v, 65500);
    uint16_t pixel[3] = {in[0], in[1], in[2]};
    XColorSpaceConverter::convertColor(pixel, 0x4210310, XColorSpace::builtIn(0),
                                       XColorSpace::workingSpace());
    EXPECT_EQ(pixel[0], mid[0]);
    EXPECT_EQ(pixel[2], mid[2]);
    uint16_t unchanged[3] = {1, 2, 3};
    XColorSpaceConverter::convertColor(unchanged, 0x4210310, XColorSpace(), XColorSpace::workingSpace());
    EXPECT_EQ(unchanged[2], 3);
}

TEST(ColorSpaceSystem, ListsDisplayProfilesButNoBuiltIns) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("lumiderma_icc_" + std::to_string(::getpid()));
    fs::create_directories(folder / "vendor");
    auto save = [&](const fs::path& path, const char* description, cmsProfileClassSignature cls) {
        const XColorSpace s = XColorSpace::createRGB(kD65, kRed, kGreen, kBlue, 2.2, description, nullptr);
        cmsHPROFILE p =
            cmsOpenProfileFromMem(s.iccData().data(), static_cast<cmsUInt32Number>(s.iccData().size()));
        cmsSetDeviceClass(p, cls);
        cmsSaveProfileToFile(p, path.c_str());
        cmsCloseProfile(p);
    };
    save(folder / "a.icc", "sRGB IEC61966-2.1", cmsSigDisplayClass);
    save(folder / "vendor" / "b.ICM", "My Monitor", cmsSigDisplayClass);
    save(folder / "c.icc", "A Scanner", cmsSigInputClass);
    std::ofstream(folder / "d.icc") << "not a profile";
    const std::vector<XColorSpace> found = findDisplayProfilesIn({folder.string(), "/no/such/folder"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].descriptionText(), "My Monitor");
    fs::remove_all(folder);

    std::vector<XColorSpace> system{XColorSpace::builtIn(1)};
    const size_t n = enumerateSystemColorSpaces(system);
    EXPECT_EQ(n, system.size());
    for (const XColorSpace& s : system)
        EXPECT_NE(s.descriptionText(), "sRGB IEC61966-2.1");
}

} // namespace

// A converter builds each format's transform once, when a conversion first asks for it: conversions that
// start together on many threads all get the one transform, and convert alike; a format without a
// transform is still refused.
TEST(ColorSpaceConverterCache, TransformsAreBuiltOnceOnFirstUse) {
    const XColorSpace space = XColorSpace::createRGB(kD65, kRed, kGreen, kBlue, 1.9, "Lazy", "Lazy owner");
    const XColorSpaceConverter converter = XColorSpaceConverter::get(space, XColorSpace::builtIn(0), false);
    ASSERT_FALSE(converter.isEmpty());
    EXPECT_FALSE(converter.isIdentity());
    constexpr int kThreads = 8;
    std::vector<void*> seen(kThreads, nullptr);
    std::vector<std::array<uint16_t, 3>> converted(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            const uint16_t in[3] = {1000, 30000, 60000};
            converter.convertRow(XPixelFormats::BGR16, in, converted[static_cast<size_t>(i)].data(), 1);
            seen[static_cast<size_t>(i)] = converter.transform(XPixelFormats::BGR16);
        });
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (int i = 1; i < kThreads; ++i) {
        EXPECT_EQ(seen[static_cast<size_t>(i)], seen[0]);
        EXPECT_EQ(converted[static_cast<size_t>(i)], converted[0]);
    }
    EXPECT_EQ(converter.transform(XPixelFormats::BGR16), seen[0]);
    EXPECT_EQ(converter.transform(XPixelFormats::Mask16), nullptr);
    uint16_t out[3] = {};
    const uint16_t in[3] = {0, 0, 0};
    EXPECT_THROW(converter.convertRow(XPixelFormats::Mask16, in, out, 1), std::out_of_range);
}

// Results kept between conversions are Little CMS's own: rows of few colours (kept ones found again),
// rows of many (passed straight through), in place and into another buffer, through rows with their
// own strides, with two converters taking turns on one thread, each against a direct call of the
// converter's transform.
TEST(ColorSpaceConverterCache, KeptResultsAreTheTransformsOwn) {
    const XColorSpaceConverter converters[2] = {
        XColorSpaceConverter::get(XColorSpace::builtIn(0), XColorSpace::workingSpace(), false),
        XColorSpaceConverter::get(XColorSpace::workingSpace(), XColorSpace::builtIn(0), false)};
    constexpr uint32_t kWidth = 3000, kRows = 6;
    std::mt19937 rng(11);
    std::vector<uint16_t> palette(3 * 40);
    for (uint16_t& v : palette)
        v = static_cast<uint16_t>(rng());
    // Rows 0, 1 and 3 from the palette (widened 8-bit samples in row 3), rows 2 and 4 random, row 5 both.
    std::vector<uint16_t> in(size_t(3) * kWidth * kRows);
    for (uint32_t y = 0; y < kRows; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint16_t* p = &in[3 * (size_t(y) * kWidth + x)];
            const bool random = y == 2 || y == 4 || (y == 5 && x % 7 == 0);
            for (int k = 0; k < 3; ++k)
                p[k] = random   ? static_cast<uint16_t>(rng())
                       : y == 3 ? static_cast<uint16_t>((rng() & 255) * 257)
                                : palette[3 * (rng() % 40) + size_t(k)];
        }
    for (int pass = 0; pass < 3; ++pass)
        for (int c = 0; c < 2; ++c) {
            const XColorSpaceConverter& converter = converters[c];
            const __XPixelFormat format = pass == 1 ? XPixelFormats::RGB16 : XPixelFormats::BGR16;
            std::vector<uint16_t> want(in.size());
            cmsDoTransform(static_cast<cmsHTRANSFORM>(converter.transform(format)), in.data(), want.data(),
                           kWidth * kRows);
            std::vector<uint16_t> rowByRow(in.size()), inPlace(in);
            for (uint32_t y = 0; y < kRows; ++y) {
                const size_t at = size_t(3) * kWidth * y;
                converter.convertRow(format, &in[at], &rowByRow[at], kWidth);
                converter.convertRow(format, &inPlace[at], &inPlace[at], kWidth);
            }
            EXPECT_EQ(rowByRow, want) << "pass " << pass << ", converter " << c;
            EXPECT_EQ(inPlace, want) << "pass " << pass << ", converter " << c;
            // Rows of 2999 pixels read at a stride of 3000 and written at one of 3001.
            constexpr uint32_t kPixels = kWidth - 1;
            std::vector<uint16_t> strided(size_t(3) * (kWidth + 1) * kRows, 0);
            converter.convertRows(format, in.data(), strided.data(), kPixels, kRows, 6 * kWidth,
                                  6 * (kWidth + 1));
            for (uint32_t y = 0; y < kRows; ++y)
                for (uint32_t i = 0; i < 3 * kPixels; ++i)
                    ASSERT_EQ(strided[size_t(3) * (kWidth + 1) * y + i], want[size_t(3) * kWidth * y + i])
                        << "pass " << pass << ", converter " << c << ", row " << y;
        }
}
