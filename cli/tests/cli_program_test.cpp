// The real LumidermaCL: exit codes of bad command lines, the whole retouch of the test portrait, the
// output spaces read through their own profiles, the size loop and the run lock. Paths are given
// relative to the caller's folder, as a user would.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include "bench/quality/PortraitQuality.h"
#include "cli_test_support.h"
#include "foundation/ipc/XIPCMutex.h"
#include "image/colour/XColorSpace.h"
#include "imagefile/ImageLoading.h"
#include "inference/pipeline/PredictPersons.h"
#include "retouch/analysis/BodyMasks.h"

namespace {

namespace fs = std::filesystem;
using cltest::runProgram;
using cltest::ScratchFolder;

using cltest::kAllOn;
using cltest::kPortrait;

// Gives each test its own home folder with the working folder "work" inside it. The program runs
// in `cwd` with `home` as its home, so relative arguments resolve in `cwd` and its own data ends
// up under "data/Lumiderma" in the scratch folder. SetUp also lays out the inputs and output
// targets that the exit code table needs to fail in different ways.
struct ProgramFixture : ::testing::Test {
    ScratchFolder home;
    std::string cwd;
    void SetUp() override {
        cwd = home / "work";
        fs::create_directories(cwd + "/in");
        fs::copy_file(kPortrait, cwd + "/in/astronaut.png");
        fs::copy_file(kAllOn, cwd + "/all_on.lmpreset");
        // The root element is never closed, so this is not well-formed XML. The next preset is
        // well-formed and fails later, for its missing parameters; both must end with code 3.
        std::ofstream(cwd + "/broken.lmpreset") << "<lumiderma_preset><skin_tone>1</skin_tone>";
        std::ofstream(cwd + "/noparams.lmpreset")
            << "<lumiderma_preset><skin_tone>1</skin_tone></lumiderma_preset>";
        // Starts with the bytes of a JPEG file and goes on with plain text, so a check of the
        // first bytes alone would take it for a photo.
        std::ofstream(cwd + "/in/broken.jpg") << "\xFF\xD8\xFF\xE0 not a photo";
        fs::create_directories(cwd + "/readonly");
        // Read and enter, but no write: the folder exists and can be opened, yet no file can be
        // created in it.
        fs::permissions(cwd + "/readonly", fs::perms::owner_read | fs::perms::owner_exec);
        // A plain file used as if it were a folder: "afile/a.jpg" cannot be created by any user,
        // root included, unlike "readonly/a.jpg".
        std::ofstream(cwd + "/afile") << "x";
    }
    // Returns the program's exit code. Pass `log` when a test reads the messages; without it only
    // the code is available.
    int run(const std::vector<std::string>& args, std::string* log = nullptr) {
        return runProgram(args, cwd, home.path.string(), log);
    }
};

// Runs each command line in the same folder and compares its exit code. The table shows the
// groups: 2 for an incomplete or wrong command line, 3 for the preset, 4 for the photo and 6 for
// the output. Each 3, 4 and 6 line has one bad path and is otherwise complete, so the code points
// at that path.
TEST_F(ProgramFixture, ExitCodesOfCommandLines) {
    const bool root = geteuid() == 0; // root writes into read-only folders
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{}, 2},
        {{"/f"}, 2},
        {{"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/a.jpg", "/jq"}, 2},
        {{"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/a.jpg", "/tc", "jpeg"}, 2},
        {{"/p", "all_on.lmpreset", "/o", "out/a.jpg"}, 2},
        {{"/f", "in/astronaut.png", "/o", "out/a.jpg"}, 2},
        {{"/f", "in/astronaut.png", "/p", "all_on.lmpreset"}, 2},
        {{"/f", "in/astronaut.png", "/p", "missing.lmpreset", "/o", "out/a.jpg"}, 3},
        {{"/f", "in/astronaut.png", "/p", "broken.lmpreset", "/o", "out/a.jpg"}, 3},
        {{"/f", "in/astronaut.png", "/p", "noparams.lmpreset", "/o", "out/a.jpg"}, 3},
        {{"/f", "in/missing.jpg", "/p", "all_on.lmpreset", "/o", "out/a.jpg"}, 4},
        {{"/f", "in/broken.jpg", "/p", "all_on.lmpreset", "/o", "out/a.jpg"}, 4},
        {{"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "afile/a.jpg"}, 6},
        {{"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "readonly/a.jpg"}, root ? 0 : 6},
        {{"/i"}, 0},
        {{"/insPS", "no-such-folder"}, 1},
        {{"/insPS"}, 0},
        {{"/insLR", "no-lightroom-here"}, 0},
    };
    // EXPECT rather than ASSERT, so one wrong code does not hide the rest; the joined arguments
    // and the log tell which line failed.
    for (const Case& c : cases) {
        std::string log;
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        EXPECT_EQ(run(c.args, &log), c.code) << line << "\n" << log;
    }
    // Checked after all runs, so it says that one of them left the file under the scratch home,
    // not which one.
    EXPECT_TRUE(fs::exists(home / "data/Lumiderma/appinfo.xml"));
}

/// Mean absolute difference of the B, G, R samples (8-bit) where the weight function is true.
double meanDifference(const XImageInfo& a, const XImageInfo& b,
                      const std::function<bool(int64_t, int64_t)>& where, uint64_t* count = nullptr) {
    // `sum` adds up samples while `n` counts pixels, hence the divisor 3n at the end. One pixel
    // that differs by 3, 0 and 6 gives 9 / 3 = 3. Both images must hold 8-bit samples, and `b`
    // must be at least as large as `a`, whose size sets the loops.
    double sum = 0;
    uint64_t n = 0;
    for (int64_t y = 0; y < a.height(); ++y)
        for (int64_t x = 0; x < a.width(); ++x) {
            if (!where(x, y))
                continue;
            const uint8_t* p = a.pixelAddress(x, y);
            const uint8_t* q = b.pixelAddress(x, y);
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(p[c]) - int(q[c]));
            ++n;
        }
    if (count)
        *count = n;
    // When `where` picks no pixel the result is 0, which looks like a perfect match. Callers that
    // test for a small difference need `count` to rule that out.
    return n ? sum / (3.0 * n) : 0;
}

// Reads a 16-bit mask at image coordinates. The mask stores pixels only for its own rectangle, so
// a point outside it, or an empty mask, counts as 0. With r.x = 100, image column 130 is column 30
// of the mask; without the subtraction the read would land on the wrong pixel or past the end.
uint16_t maskAt(const XImageMask& mask, int64_t x, int64_t y) {
    if (mask.isEmpty())
        return 0;
    const __XRectI r = mask.rect();
    if (x < r.x || y < r.y || x >= r.x + r.width || y >= r.y + r.height)
        return 0;
    return *reinterpret_cast<const uint16_t*>(mask.image().pixelAddress(x - r.x, y - r.y));
}

// Three runs make a JPEG, a JPEG with tags and a 16-bit TIFF. The files are then checked for
// format, size, depth, colour space and metadata, and the first JPEG is compared with the source
// region by region. A last run without eye-bag reduction repeats the comparison for skin and eyes,
// so the masks made in the middle serve both.
TEST_F(ProgramFixture, RetouchesThePortraitEndToEnd) {
    // A JPEG of the portrait with metadata to carry over (the plain copy through the program itself is
    // no good: it would be retouched already). exiftool makes the JPEG's metadata on a PNG-derived file.
    std::string log;
    ASSERT_EQ(run({"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/result.jpg", "/ltb", "/eff",
                   "/asc", "/aps"},
                  &log),
              0)
        << log;
    EXPECT_NE(log.find("Saved " + cwd + "/out/result.jpg"), std::string::npos) << log;
    // The tagged input is the first run's output and so has been retouched once already. That does
    // no harm here, as only the tags of out/tagged.jpg are looked at, never its pixels.
    fs::copy_file(cwd + "/out/result.jpg", cwd + "/in/tagged.jpg");
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -XMP-dc:Title=LumidermaTest -Artist=Tester '" +
                           cwd + "/in/tagged.jpg'")
                              .c_str()),
              0);
    ASSERT_EQ(run({"/f", "in/tagged.jpg", "/p", "all_on.lmpreset", "/o", "out/tagged.jpg"}, &log), 0) << log;
    ASSERT_EQ(run({"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/result.tif", "/of", "tiff",
                   "/b16", "/pf", "2", "/ltb", "/eff"},
                  &log),
              0)
        << log;

    ImageFile::IMAGE_FILE_DATA source, jpeg, tiff;
    XImage sourceImage, jpegImage, tiffImage;
    ASSERT_EQ(ImageFile::LoadImageFile(source, sourceImage, XString::fromUTF8(kPortrait), 1), 0);
    ASSERT_EQ(ImageFile::LoadImageFile(jpeg, jpegImage, XString::fromUTF8(cwd + "/out/result.jpg"), 1), 0);
    ASSERT_EQ(ImageFile::LoadImageFile(tiff, tiffImage, XString::fromUTF8(cwd + "/out/result.tif"), 1), 0);

    EXPECT_TRUE(jpeg.containerFormat == ImageFile::GUID_ContainerFormatJpeg);
    EXPECT_EQ(jpegImage.width(), 512);
    EXPECT_EQ(jpegImage.height(), 512);
    EXPECT_EQ(jpegImage.bytesPerChannel(), 1u);
    // A JPEG in sRGB may come without a profile, so an empty colour space is accepted as well. The
    // TIFF below is in another space and must carry one.
    EXPECT_TRUE(jpeg.colorSpace.isEmpty() || jpeg.colorSpace.isEqual(XColorSpace::builtIn(0)));
    EXPECT_TRUE(tiff.containerFormat == ImageFile::GUID_ContainerFormatTiff);
    EXPECT_EQ(tiffImage.width(), 512);
    EXPECT_EQ(tiffImage.bytesPerChannel(), 2u);
    ASSERT_FALSE(tiff.colorSpace.isEmpty());
    // "/pf 2" is read back as built-in space 3: the option's numbers and the indices of builtIn()
    // are not the same series.
    EXPECT_EQ(tiff.colorSpace.descriptionText(), XColorSpace::builtIn(3).descriptionText());

    // Metadata went along.
    const std::string tags = home / "tags.txt";
    // Three -s options make exiftool print bare values, one per line in the order asked for, so
    // the title is the first line and the artist the second.
    ASSERT_EQ(
        std::system(("exiftool -s -s -s -XMP-dc:Title -Artist '" + cwd + "/out/tagged.jpg' > '" + tags + "'")
                        .c_str()),
        0);
    std::ifstream in(tags);
    std::string title, artist;
    std::getline(in, title);
    std::getline(in, artist);
    EXPECT_EQ(title, "LumidermaTest");
    EXPECT_EQ(artist, "Tester");

    // Where the change is: the regions come from the same models the program ran.
    Sibyls::PREDICTED_PERSONS_DATA prediction;
    // The regions are found on the untouched source. Source and outputs are all 512 by 512, so one
    // set of masks made at scale 1.0 fits them pixel for pixel.
    Sibyls::predictPersons(prediction, sourceImage, XColorSpace::builtIn(0),
                           std::vector<uint32_t>(std::begin(Sibyls::kRequestedFeatureIds),
                                                 std::end(Sibyls::kRequestedFeatureIds)));
    ASSERT_FALSE(prediction.persons.empty());
    const XImageMask body = createBodyMask(prediction, 512, 512, 1.0, 1.0);
    std::vector<XImageMask> features;
    createFeatureMasks(features, prediction, 512, 512, 1.0, 1.0);
    ASSERT_FALSE(body.isEmpty());
    ASSERT_FALSE(features.empty());
    // The face: the person's crop region result, without its features.
    const XImageMask face =
        prediction.persons[0].cropRegion ? prediction.persons[0].cropRegion.scaleMask(0, 1, 1) : XImageMask();
    ASSERT_FALSE(face.isEmpty());
    // The threshold is low, 4096 of 65535 or about 6 percent, so the faint outer edge of a feature
    // counts as feature and is kept out of the skin figure.
    auto inFeature = [&](int64_t x, int64_t y) {
        for (const XImageMask& m : features)
            if (maskAt(m, x, y) > 4096)
                return true;
        return false;
    };
    // The paired features (the eyes) are the first masks; their blurred edges reach into the skin around
    // them, so the eyes proper are the dark pixels (iris, pupil, lashes) inside.
    auto inEyes = [&](int64_t x, int64_t y) {
        // Luma from samples in B, G, R order. The weights 29 + 150 + 77 add up to 256, so the
        // shift by 8 divides by their sum: B 10, G 20, R 40 gives 6370 >> 8 = 24, while an even
        // grey of 90 stays 90 and is not dark enough.
        const uint8_t* p = sourceImage.pixelAddress(x, y);
        const int luma = (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
        // Above 40000 is about 61 percent of a full mask, well inside the blurred edge.
        // features[0] exists because of the ASSERT above, but a second mask is not assured, so the
        // size is tested before features[1] is read.
        return luma < 90 && (maskAt(features[0], x, y) > 40000 ||
                             (features.size() > 1 && maskAt(features[1], x, y) > 40000));
    };
    // More than 60000 of 65535, about 92 percent, keeps to the solid part of the face, and
    // inFeature then takes out eyes, mouth and whatever else has a mask. Background is the strict
    // opposite: a body mask of exactly 0, so soft edges of the person belong to neither.
    auto inSkin = [&](int64_t x, int64_t y) { return maskAt(face, x, y) > 60000 && !inFeature(x, y); };
    auto inBackground = [&](int64_t x, int64_t y) { return maskAt(body, x, y) == 0; };
    uint64_t skinCount = 0, eyeCount = 0, backgroundCount = 0;
    const double skin = meanDifference(sourceImage, jpegImage, inSkin, &skinCount);
    const double eyes = meanDifference(sourceImage, jpegImage, inEyes, &eyeCount);
    const double background = meanDifference(sourceImage, jpegImage, inBackground, &backgroundCount);
    std::printf(
        "all treatments: mean |retouched - source| (8-bit): skin %.2f over %llu px, eyes %.2f over %llu px, "
        "background %.2f over %llu px\n",
        skin, (unsigned long long)skinCount, eyes, (unsigned long long)eyeCount, background,
        (unsigned long long)backgroundCount);
    // Must stand before the limits on the means: an empty background would give a mean of 0 and
    // pass the test below 1.0 without a pixel having been compared.
    ASSERT_GT(skinCount, 1000u);
    ASSERT_GT(eyeCount, 20u);
    ASSERT_GT(backgroundCount, 1000u);
    EXPECT_GT(skin, 2.0);
    EXPECT_LT(background, 1.0); // what the JPEG encoding alone changes

    // The eye-bag reduction reaches the lower lashes (a known fault of that step); with it off every other
    // treatment leaves the eyes far less changed than the skin.
    std::string text;
    {
        std::ifstream preset(kAllOn);
        text.assign(std::istreambuf_iterator<char>(preset), std::istreambuf_iterator<char>());
    }
    const size_t at = text.find("<eyebags>");
    ASSERT_NE(at, std::string::npos);
    // Replaces from the opening tag up to, but not including, the closing one, so whatever value
    // stood there becomes 0 and </eyebags> stays. The new preset must remain well-formed or the
    // run would end with code 3.
    text.replace(at, text.find("</eyebags>") - at, "<eyebags>0");
    std::ofstream(cwd + "/nobags.lmpreset") << text;
    ASSERT_EQ(run({"/f", "in/astronaut.png", "/p", "nobags.lmpreset", "/o", "out/nobags.jpg", "/ltb", "/eff",
                   "/asc", "/aps"},
                  &log),
              0);
    ImageFile::IMAGE_FILE_DATA nobags;
    XImage nobagsImage;
    ASSERT_EQ(ImageFile::LoadImageFile(nobags, nobagsImage, XString::fromUTF8(cwd + "/out/nobags.jpg"), 1),
              0);
    const double skin2 = meanDifference(sourceImage, nobagsImage, inSkin);
    const double eyes2 = meanDifference(sourceImage, nobagsImage, inEyes);
    std::printf("without eye bags: skin %.2f, eyes %.2f\n", skin2, eyes2);
    EXPECT_GT(skin2, 2.0);
    // The limit follows the skin figure of the same run: with skin at 3.0 the eyes must stay below
    // 1.5.
    EXPECT_LT(eyes2, skin2 * 0.5);
}

// The retouch as a user gets it, measured as the quality report does (bench/quality): skin colour
// kept, no new colour patches, features and background untouched, hair not worse than it was.
TEST_F(ProgramFixture, RetouchQualityOnTwoPortraits) {
    struct Case {
        const char* photo;
        double blotchBefore, hairBefore; // the figures before the quality work, default preset
    } cases[] = {{"grace_hopper.jpg", 1.26, 33.0}, {"astronaut_warm.jpg", 0.51, 30.1}};
    fs::copy_file(std::string(LUMIDERMA_TEST_DATA) + "/../presets/default.lmpreset",
                  cwd + "/default.lmpreset");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photo);
        fs::copy_file(std::string(LUMIDERMA_TEST_DATA) + "/" + c.photo, cwd + "/in/" + c.photo);
        ImageFile::IMAGE_FILE_DATA record;
        XImage input;
        ASSERT_EQ(ImageFile::LoadImageFile(record, input, XString::fromUTF8(cwd + "/in/" + c.photo), 1), 0);
        quality::PortraitRegions regions;
        std::string message;
        // Regions are found once, on the input, and used for both presets, so the default and the
        // strongest result are measured over the same pixels.
        ASSERT_TRUE(quality::findPortraitRegions(input, XColorSpace::builtIn(0), regions, message))
            << message;
        ASSERT_GE(regions.largestFace(), 120);
        // The preset's name gives both the preset file and the output file, so the two results do
        // not overwrite each other. The checks inside are EXPECT because a fatal ASSERT can only
        // return from a void function; the caller therefore has to test for an empty image before
        // measuring it.
        auto retouch = [&](const std::string& preset) {
            const std::string out = "out/" + preset + ".tif";
            std::string log;
            EXPECT_EQ(run({"/f", std::string("in/") + c.photo, "/p", preset + ".lmpreset", "/o", out, "/of",
                           "tiff", "/asc", "/aps", "/ltb", "/eff"},
                          &log),
                      0)
                << log;
            ImageFile::IMAGE_FILE_DATA r;
            XImage image;
            EXPECT_EQ(ImageFile::LoadImageFile(r, image, XString::fromUTF8(cwd + "/" + out), 1), 0);
            return image;
        };
        const XImage result = retouch("default");
        ASSERT_FALSE(result.isEmpty());
        const quality::QualityFigures f = quality::measureQuality(input, result, regions);
        std::printf(
            "%s default: fine %.2f medium %.2f coarse %.2f blotch %.2f features %.1f dB background %.1f dB "
            "hair %.1f dB dE %.2f / %.2f\n",
            c.photo, f.fineRatio, f.mediumRatio, f.coarseRatio, f.blotch, f.psnrFeatures, f.psnrBackground,
            f.psnrHair, f.deltaEMean, f.deltaEP95);
        EXPECT_LE(f.deltaEMean, 1.5);
        EXPECT_LE(f.deltaEP95, 4.0);
        EXPECT_LT(f.fineRatio, 0.75); // smoother, though not yet down to 0.6
        EXPECT_LT(f.mediumRatio, 0.85);
        // At most half the earlier figure for the same photo: 0.63 for the first and 0.255 for the
        // second. The hair limit further down also depends on the photo, while the other limits
        // are shared.
        EXPECT_LE(f.blotch, 0.5 * c.blotchBefore);
        EXPECT_GE(f.psnrFeatures, 40.0);
        EXPECT_GE(f.psnrBackground, 46.0);
        EXPECT_GE(f.psnrHair, c.hairBefore);

        // With every treatment on, the features may change more, 36 dB instead of 40. Four
        // decibels less allow about 2.5 times the mean squared error. The background limit does
        // not move: a stronger preset must not reach beyond the person.
        const XImage strongest = retouch("all_on");
        ASSERT_FALSE(strongest.isEmpty());
        const quality::QualityFigures s = quality::measureQuality(input, strongest, regions);
        std::printf("%s all on: features %.1f dB, dE %.2f\n", c.photo, s.psnrFeatures, s.deltaEMean);
        EXPECT_GE(s.psnrFeatures, 36.0); // about 24 before the quality work
        EXPECT_GE(s.psnrBackground, 46.0);
    }
}

TEST_F(ProgramFixture, OutputSpacesAgreeThroughTheirOwnProfiles) {
    // The portrait saved in each output space as 16-bit TIFF, then taken to sRGB through the profile each
    // file embeds, as another colour-managed program reads it: the three agree, and each profile is
    // named as such programs know the space.
    const char* const names[3] = {"sRGB IEC61966-2.1", "Adobe RGB (1998)", "ROMM RGB"};
    const XColorSpace& srgb = XColorSpace::builtIn(0);
    // One sRGB profile serves as the target of all three conversions, so it is opened before the
    // loop and closed after it.
    cmsHPROFILE srgbProfile = cmsOpenProfileFromMem(srgb.iccData().data(), uint32_t(srgb.iccData().size()));
    ASSERT_NE(srgbProfile, nullptr);
    std::vector<XImage> inSrgb;
    // `space` is the value given to /pf, the index into `names` and the position in `inSrgb`, so
    // the three must keep the same order.
    for (int space = 0; space < 3; ++space) {
        SCOPED_TRACE(names[space]);
        const std::string out = cwd + "/out/space" + std::to_string(space) + ".tif";
        std::string log;
        ASSERT_EQ(run({"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", out, "/of", "tiff", "/b16",
                       "/pf", std::to_string(space)},
                      &log),
                  0)
            << log;
        const std::string description = home / "description.txt", icc = home / "profile.icc";
        ASSERT_EQ(
            std::system(
                ("exiftool -s -s -s -ProfileDescription '" + out + "' > '" + description + "'").c_str()),
            0);
        std::string shown;
        // The temporary stream lives until the end of the statement, long enough for getline to
        // read the single line.
        std::getline(std::ifstream(description), shown);
        EXPECT_EQ(shown, names[space]);
        // -b writes the embedded profile as raw bytes. It is taken from the file by exiftool and
        // not by the project's own loader, so the conversion rests on what the file really
        // carries. It must be read back in binary mode.
        ASSERT_EQ(std::system(("exiftool -b -ICC_Profile '" + out + "' > '" + icc + "'").c_str()), 0);
        std::ifstream iccFile(icc, std::ios::binary);
        const std::vector<char> iccData{std::istreambuf_iterator<char>(iccFile), {}};
        cmsHPROFILE own = cmsOpenProfileFromMem(iccData.data(), uint32_t(iccData.size()));
        ASSERT_NE(own, nullptr);

        ImageFile::IMAGE_FILE_DATA record;
        XImage image;
        ASSERT_EQ(ImageFile::LoadImageFile(record, image, XString::fromUTF8(out), 1), 0);
        ASSERT_EQ(image.bytesPerChannel(), 2u);
        cmsHTRANSFORM toSrgb =
            cmsCreateTransform(own, TYPE_BGR_16, srgbProfile, TYPE_BGR_16, INTENT_RELATIVE_COLORIMETRIC, 0);
        // A Little CMS transform does not need its profiles once it is created, so this one can be
        // closed at once, and also when the creation failed.
        cmsCloseProfile(own);
        ASSERT_NE(toSrgb, nullptr);
        XImage converted(image.size(), XPixelFormats::BGR16);
        // Converted row by row, as the rows of an image need not follow each other in memory
        // without gaps. The last argument is a number of pixels, not of samples or bytes.
        for (int64_t y = 0; y < image.height(); ++y)
            cmsDoTransform(toSrgb, image.pixelAddress(0, y), converted.pixelAddress(0, y),
                           uint32_t(image.width()));
        cmsDeleteTransform(toSrgb);
        inSrgb.push_back(converted);
    }
    cmsCloseProfile(srgbProfile);
    // Space 0 is sRGB itself and has been through the same conversion, so it is the reference the
    // other two are held against.
    for (int space = 1; space < 3; ++space) {
        double sum = 0;
        for (int64_t y = 0; y < inSrgb[0].height(); ++y) {
            const auto* a = reinterpret_cast<const uint16_t*>(inSrgb[0].pixelAddress(0, y));
            const auto* b = reinterpret_cast<const uint16_t*>(inSrgb[space].pixelAddress(0, y));
            for (int64_t i = 0; i < inSrgb[0].width() * 3; ++i)
                sum += std::abs(int(a[i]) - int(b[i]));
        }
        // Dividing by 257 brings 16-bit steps to the 8-bit scale, since 65535 / 255 = 257: a mean
        // difference of 514 reads as 2.0. The limit of 1.0 is thus one 8-bit step on average.
        const double mean = sum / double(inSrgb[0].width() * inSrgb[0].height() * 3) / 257.0;
        std::printf("%s through its profile against sRGB: %.3f / 255 on average\n", names[space], mean);
        EXPECT_LT(mean, 1.0) << names[space];
    }
}

// Tries both ends of the /js limit. 1 KB cannot be met, so the loop goes down to its lowest
// quality and the run ends with 7 although a file is written; 100000 KB is met by the first save
// at quality 100.
TEST_F(ProgramFixture, SizeLoopDeliversTheSmallestQuality) {
    std::string log;
    ASSERT_EQ(
        run({"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/tiny.jpg", "/js", "1"}, &log), 7)
        << log;
    // A limit no quality meets: the smallest file is written, and the run says that it missed the limit.
    EXPECT_NE(
        log.find("more than the /js limit of 1 KB even at the lowest quality; written as it is (12 saves, "
                 "quality 5)"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("Saved"), std::string::npos) << log;
    // "/jq 0.05" asks for quality 5 directly. Equal file sizes show that the loop's last file was
    // written at the quality its message names.
    ASSERT_EQ(
        run({"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/q5.jpg", "/jq", "0.05"}, &log), 0);
    EXPECT_EQ(fs::file_size(cwd + "/out/tiny.jpg"), fs::file_size(cwd + "/out/q5.jpg"));
    ASSERT_EQ(run({"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/roomy.jpg", "/js", "100000"},
                  &log),
              0);
    EXPECT_NE(log.find("(1 saves, quality 100)"), std::string::npos) << log;
    // No temporary file is left behind.
    for (const auto& entry : fs::recursive_directory_iterator(home / "data/Lumiderma/temp"))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

// Holds the lock under the name the program uses, so a run started meanwhile has to wait for it.
// The wait is cut to 300 ms through the environment, and the run must give up with code 1 and name
// the lock.
TEST_F(ProgramFixture, WaitForTheRunLockIsBounded) {
    XIPCMutex held(u"mtx_lumiderma_cl");
    ASSERT_TRUE(held.lock(60000));
    setenv("LUMIDERMA_CL_LOCK_WAIT_MS", "300", 1);
    std::string log;
    EXPECT_EQ(run({"/i"}, &log), 1);
    // Removed again before the next run, so that neither this test's last call nor later tests in
    // the same process work with the shortened wait.
    unsetenv("LUMIDERMA_CL_LOCK_WAIT_MS");
    EXPECT_NE(log.find("run lock"), std::string::npos) << log;
    held.unlock();
    // The same command succeeds once the lock is released, so the 1 above came from the lock and
    // not from "/i".
    EXPECT_EQ(run({"/i"}), 0);
}

} // namespace
