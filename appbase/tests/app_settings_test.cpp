// "settings.xml" (placement, launch time, the save-options keys), "configs.xml" and "appinfo.xml", and the
// save options record's rules and arithmetic.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <tinyxml.h>

#include "appbase/saveoptions/SaveOptionsEx.h"
#include "appbase/settings/AppSettingsFiles.h"
#include "foundation/data/XXml.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder for one test, removed with its contents when the test ends, also when an
// ASSERT leaves early.
struct Scratch {
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "lmapp-XXXXXX").string();
        // mkdtemp replaces the six X characters in place with a unique name, so it needs a
        // writable buffer and not a constant string.
        path = mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ec;
        // The error_code overload reports a failed removal through `ec` instead of throwing a
        // filesystem error out of a destructor.
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

/// One 1920 x 1040 work area (a 1920 x 1080 screen with a bar), and a second one to its right.
SETTINGS_RECT workAreaNear(const SETTINGS_RECT& r) {
    // The left edge alone decides, so a rectangle far off to the left still gets the first area.
    // That lets the tests reach the case where the nearest area does not intersect the rectangle.
    if (r.left >= 1920)
        return SETTINGS_RECT{1920, 0, 3200, 1024};
    return SETTINGS_RECT{0, 0, 1920, 1040};
}

TEST(AppSettings, PlacementIsFittedIntoTheNearestWorkArea) {
    Scratch dir;
    // A quarter of 1920 x 1080 is 480 x 270, taken off each side.
    const SETTINGS_RECT defaultRect{480, 270, 1440, 810};
    // The cases in order: no element, a rectangle that fits, one too wide, one over the bottom
    // right corner, one on the second monitor, one off every area, one without sizes, and
    // unreadable numbers. The too wide one shrinks from 5000 to 1920 and moves from -300 to 0; the
    // corner one moves by -380 and -460. "abc" reads as x 0, and maximized "x" counts as 1.
    struct Case {
        const char* rect; // the "mainwnd_rect" element, or null for none
        SETTINGS_RECT expected;
        int maximized;
    } cases[] = {
        {nullptr, defaultRect, 1},
        {"<mainwnd_rect x=\"100\" y=\"50\" width=\"800\" height=\"600\" maximized=\"0\"/>",
         {100, 50, 900, 650},
         0},
        {"<mainwnd_rect x=\"-300\" y=\"10\" width=\"5000\" height=\"600\" maximized=\"0\"/>",
         {0, 10, 1920, 610},
         0},
        {"<mainwnd_rect x=\"1500\" y=\"900\" width=\"800\" height=\"600\" maximized=\"1\"/>",
         {1120, 440, 1920, 1040},
         1},
        {"<mainwnd_rect x=\"2000\" y=\"100\" width=\"400\" height=\"300\" maximized=\"0\"/>",
         {2000, 100, 2400, 400},
         0},
        {"<mainwnd_rect x=\"-5000\" y=\"-5000\" width=\"400\" height=\"300\"/>", defaultRect, 1},
        {"<mainwnd_rect maximized=\"0\"/>", defaultRect, 0},
        {"<mainwnd_rect x=\"abc\" y=\"20\" width=\"400\" height=\"300\" maximized=\"x\"/>",
         {0, 20, 400, 320},
         1},
    };
    for (const Case& c : cases) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is loaded below.
        std::ofstream(dir.file("settings.xml"))
            << "<?xml version=\"1.0\" ?><settings><prev_launch_time>133000000000000000</prev_launch_time>"
            << (c.rect ? c.rect : "") << "<mine>7</mine></settings>";
        // A new state for each case, because the loader can turn `maximized` off but does not turn
        // it on again; a reused one would carry a 0 into the next case.
        APP_SETTINGS_STATE state;
        int mine = 0;
        EXPECT_TRUE(loadAppSettings(
            dir.file("settings.xml"), state, 1920, 1080, workAreaNear, [&](const TiXmlElement* root) {
                // The root can be used without a null check because each text written above is
                // well-formed.
                mine = int(getXmlElementInteger(root->FirstChildElement("mine"), 0, 0, 9));
            }));
        EXPECT_EQ(state.savedRect, c.expected) << (c.rect ? c.rect : "none");
        EXPECT_EQ(state.maximized, c.maximized) << (c.rect ? c.rect : "none");
        EXPECT_EQ(state.prevLaunchTime, 133000000000000000ULL);
        // The product callback runs whether or not the rectangle was accepted.
        EXPECT_EQ(mine, 7);
    }
}

TEST(AppSettings, MissingOrBrokenFileGivesDefaultsAndIsWrittenWhole) {
    Scratch dir;
    // The empty text has to come first: it writes no file, so that round tests a missing one.
    // Later rounds overwrite the complete file that the round before saved.
    for (const char* text : {"", "<settings><mainwnd_rect", "<settings/>",
                             "<settings><prev_launch_time>soon"
                             "</prev_launch_time></settings>"}) {
        if (*text)
            std::ofstream(dir.file("settings.xml")) << text;
        APP_SETTINGS_STATE state;
        // A launch time that is not zero keeps the clock out of the test, so the 30-day fallback
        // can be compared exactly.
        state.launchTime = 133500000000000000ULL;
        bool productSawRoot = false;
        loadAppSettings(dir.file("settings.xml"), state, 1600, 900, workAreaNear,
                        [&](const TiXmlElement* root) { productSawRoot = root != nullptr; });
        // A quarter of 1600 x 900 is 400 x 225. The cut-off text and the one without a rectangle
        // both end here.
        EXPECT_EQ(state.savedRect, (SETTINGS_RECT{400, 225, 1200, 675})) << text;
        EXPECT_EQ(state.maximized, 1);
        // "soon" has no digits, so the fallback stays although the file itself could be read.
        EXPECT_EQ(state.prevLaunchTime, 133500000000000000ULL - 30 * 864000000000ULL) << text;

        state.product = "Lumiderma";
        state.version = "5.8";
        // The callback's element is linked after the framework's own, which the order check below
        // relies on.
        EXPECT_TRUE(saveAppSettings(dir.file("settings.xml"), state, [](TiXmlElement* root) {
            root->LinkEndChild(newXmlTextElementFromChars("1", "product_key"));
        }));
        std::unique_ptr<TiXmlElement> root(loadSettingsDocument(dir.file("settings.xml")));
        ASSERT_NE(root, nullptr);
        // None of the texts has a "last_update_check", so it follows the previous launch.
        EXPECT_EQ(state.lastUpdateCheck, state.prevLaunchTime) << text;
        const char* order[] = {"product",           "version",      "prev_launch_time",
                               "last_update_check", "mainwnd_rect", "product_key"};
        // Walks the children in step with the expected names, so a missing, extra or swapped
        // element before "product_key" shows up as a wrong name.
        const TiXmlElement* e = root->FirstChildElement();
        for (const char* name : order) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->ValueStr(), name);
            e = e->NextSiblingElement();
        }
        // The value is this launch and not the fallback 30 days earlier that the same state holds
        // as its previous launch.
        EXPECT_STREQ(root->FirstChildElement("prev_launch_time")->GetText(), "133500000000000000");
    }
    // The last update check is read back as written.
    APP_SETTINGS_STATE state;
    state.launchTime = 133500000000000000ULL;
    state.lastUpdateCheck = 133400000000000000ULL;
    // A null callback is allowed on both sides. This state's rectangle is empty, so the file has
    // no "mainwnd_rect".
    saveAppSettings(dir.file("settings.xml"), state, nullptr);
    APP_SETTINGS_STATE next;
    loadAppSettings(dir.file("settings.xml"), next, 1600, 900, workAreaNear, nullptr);
    // The two times differ by 100,000,000,000,000 ticks, so the check below would notice if the
    // update check had just copied the previous launch.
    EXPECT_EQ(next.prevLaunchTime, 133500000000000000ULL);
    EXPECT_EQ(next.lastUpdateCheck, 133400000000000000ULL);
}

TEST(AppSettings, DamagedFileIsSetAsideWhole) {
    Scratch dir;
    const std::string path = dir.file("settings.xml");
    EXPECT_EQ(setAsideDamagedSettings(path), "") << "no file: nothing to set aside";
    // The root "settings" is what makes this file sound; it needs none of the other usual
    // elements.
    std::ofstream(path) << "<?xml version=\"1.0\"?><settings><version>5.8</version></settings>";
    EXPECT_EQ(setAsideDamagedSettings(path), "") << "a sound file stays";
    EXPECT_TRUE(fs::exists(path));
    // `why` names the case in a failure message, since several of the texts cannot be printed
    // well.
    struct Case {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"", "empty"},
        {"<settings><mainwnd_rect x=\"1\"", "cut off"},
        {"<appinfo><path>/x</path></appinfo>", "another root"},
        {"\x89PNG\r\n", "not text"},
        {"<settings><folder>/home/caf\xE9 noir</folder></settings>", "bytes that are not UTF-8"},
    };
    for (const Case& c : cases) {
        // Binary mode keeps the bytes as given, and trunc makes the empty case a file that exists
        // with length zero, unlike the missing file tested above.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        // An older set-aside file is in the way each time, so the test also shows that the rename
        // replaces it.
        std::ofstream(path + ".damaged") << "older";
        EXPECT_EQ(setAsideDamagedSettings(path), path + ".damaged") << c.why;
        // The damaged file is moved and not copied, so the path is free for a new settings file.
        EXPECT_FALSE(fs::exists(path)) << c.why;
        std::ifstream kept(path + ".damaged", std::ios::binary);
        // The extra parentheses around the first argument stop this line from being parsed as a
        // function declaration. The stream buffer iterators read raw bytes and do not skip white
        // space.
        const std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        // For the empty case this also tells the moved file from "older".
        EXPECT_EQ(text, c.text) << c.why << ": the damaged file is kept as it was";
    }
}

// Quality 250 becomes 100 and 0 becomes 1, remove flags 999 become 255, and a bit depth other than
// 16 does not turn 16 bits on. Names are matched in any case ("Tiff", "NONE"), and the unlisted
// format "webp" gives index 0. A missing key and an empty one can differ: without
// "save_remove_metadata" the flags stay 4, while the empty element sets them to 0.
TEST(AppSettings, SaveOptionKeysByTheirRules) {
    struct Case {
        const char* keys;
        int format; // index JPEG 0, TIFF 1, PNG 2, BMP 3
        int quality;
        int compression;
        bool use16Bit;
        const char* colorSpace;
        int removeFlags;
    } cases[] = {
        {"", 0, 100, 1, false, "", 4},
        {"<save_format>PNG</save_format><save_quality>250</save_quality><save_bit_depth>16</save_bit_depth>",
         2, 100, 1, true, "", 4},
        {"<save_format>webp</save_format><save_quality>0</save_quality><save_compression>deflate</"
         "save_compression>"
         "<save_bit_depth>12</save_bit_depth>",
         0, 1, 2, false, "", 4},
        {"<save_format>Tiff</save_format><save_compression>NONE</save_compression><save_remove_metadata>999"
         "</save_remove_metadata><save_color_space>Adobe RGB (1998)</save_color_space>",
         1, 100, 0, false, "Adobe RGB (1998)", 255},
        {"<save_remove_metadata/>", 0, 100, 1, false, "", 0},
    };
    for (const Case& c : cases) {
        // The document owns the element passed to the reader, so it has to live through the whole
        // case.
        TiXmlDocument doc;
        doc.Parse((std::string("<settings>") + c.keys + "</settings>").c_str());
        SAVE_OPTIONS_EX options;
        // The starting values let the checks tell a kept value from one that was read: compression
        // 1 and flags 4 survive missing keys.
        options.tiffCompression = 1;
        options.removeFlags = 4;
        options.prefix = u"before";
        // The name is different: "old" is expected to be cleared when the key is missing.
        std::string name = "old";
        readSaveOptionKeys(options, name, doc.RootElement());
        EXPECT_EQ(saveFormatIndex(options.containerFormat), c.format) << c.keys;
        EXPECT_EQ(options.quality, c.quality) << c.keys;
        EXPECT_EQ(options.tiffCompression, c.compression) << c.keys;
        EXPECT_EQ(options.use16Bit, c.use16Bit) << c.keys;
        EXPECT_EQ(name, c.colorSpace) << c.keys;
        EXPECT_EQ(options.removeFlags, c.removeFlags) << c.keys;
        // None of the cases has a prefix key, so the prefix has to survive each of them.
        EXPECT_EQ(options.prefix, u"before") << c.keys;
    }

    // Written and read back; an empty prefix is written empty and leaves the prefix as it was.
    SAVE_OPTIONS_EX options;
    // Values that differ from the JPEG and quality 100 results seen above, so a key lost on the
    // way would show.
    options.containerFormat = ImageFile::GUID_ContainerFormatBmp;
    options.quality = 77;
    options.use16Bit = true;
    options.suffix = u"retouched";
    options.removeAllMetadata = true;
    TiXmlElement settings("settings");
    writeSaveOptionKeys(options, "", &settings);
    // An empty colour space name leaves the key out altogether, in contrast to the empty prefix.
    EXPECT_EQ(settings.FirstChildElement("save_color_space"), nullptr);
    SAVE_OPTIONS_EX back;
    // A prefix is set beforehand because an empty one would not show whether the empty key was
    // ignored.
    back.prefix = u"kept";
    std::string name;
    readSaveOptionKeys(back, name, &settings);
    EXPECT_EQ(saveFormatIndex(back.containerFormat), 3);
    EXPECT_EQ(back.quality, 77);
    EXPECT_TRUE(back.use16Bit);
    EXPECT_EQ(back.prefix, u"kept");
    EXPECT_EQ(back.suffix, u"retouched");
    EXPECT_TRUE(back.removeAllMetadata);
}

TEST(AppSettings, SaveOptionsArithmetic) {
    SAVE_OPTIONS_EX in;
    // Too high a quality gives 100 and so does a negative one, while exactly 0 gives 1.
    // Compression is held between 0 and 2: 5 becomes 2 and -1 becomes 0.
    struct Clamp {
        int quality, compression, wantQuality, wantCompression;
    } clamps[] = {{0, 5, 1, 2}, {250, -1, 100, 0}, {-3, 1, 100, 1}, {55, 0, 55, 0}};
    for (const Clamp& c : clamps) {
        in.quality = c.quality;
        in.tiffCompression = c.compression;
        // Set again in each round, because normalizing replaces this format by the one with index
        // 0.
        in.containerFormat = ImageFile::GUID_ContainerFormatWebp;
        normalizeSaveOptions(in);
        EXPECT_EQ(in.quality, c.wantQuality);
        EXPECT_EQ(in.tiffCompression, c.wantCompression);
        EXPECT_EQ(saveFormatIndex(in.containerFormat), 0);
    }
    // 4000 pixels at 96 per inch in centimetres; 10 cm at 300 per inch in pixels; a tiny width gives 1.
    EXPECT_EQ(formatSaveDecimal(lengthToInches(inchesOfPixels(4000, 96, 7), 7) * 2.54), u"105.833");
    // 10 / 2.54 * 300 is 1181.1, which gives 1181.
    EXPECT_EQ(pixelCountOfInches(lengthToInches(10, 3), 300), 1181);
    // 0.001 * 96 is 0.096 and would round to 0, which is no usable image size.
    EXPECT_EQ(pixelCountOfInches(0.001, 96), 1);
    // Trailing zeros and a bare decimal point are left out, as here and for 96 below.
    EXPECT_EQ(formatSaveDecimal(2.54), u"2.54");
    EXPECT_EQ(formatSaveDecimal(96), u"96");
    // 100 pixels per centimetre times 2.54 makes 254 per inch.
    EXPECT_DOUBLE_EQ(pixelsPerInch(100, 3), 254);
    EXPECT_DOUBLE_EQ(metresPerLengthUnit(42), 1.0);

    EXPECT_EQ(firstForbiddenNameCharacter(u"ok name"), 0);
    // Both '?' and '/' are forbidden; the one that comes first in the name is returned.
    EXPECT_EQ(firstForbiddenNameCharacter(u"what?/"), u'?');
    // Empty affixes add no hyphen. Between plain letters one is put in, as the next line shows.
    EXPECT_EQ(proposedSaveFileName(u"", u"photo", u""), u"photo");
    EXPECT_EQ(proposedSaveFileName(u"a", u"photo", u"b"), u"a-photo-b");
    // The default suffix "_retouched" and affixes like it bring their own separator.
    EXPECT_EQ(proposedSaveFileName(u"web_", u"photo", u"_retouched"), u"web_photo_retouched");
    EXPECT_EQ(proposedSaveFileName(u"web-", u"photo", u" small"), u"web-photo small");

    // The colour space: kept, found by name, else by bit depth.
    COLOR_SPACE_LISTS lists;
    getBuiltInColorSpaces(lists.builtIn);
    SAVE_OPTIONS_EX options;
    // With neither a colour space nor a name, 8-bit options give the built-in space 0.
    EXPECT_TRUE(resolveSaveColorSpace(options, "", lists).isEqual(XColorSpace::builtIn(0)));
    // Settings of earlier versions name ROMM RGB by its former description.
    EXPECT_TRUE(resolveSaveColorSpace(options, "ProZazir RGB", lists).isEqual(XColorSpace::builtIn(3)));
    options.use16Bit = true;
    // The same fallback with 16 bits gives space 3; a name that is not found counts like no name.
    EXPECT_TRUE(resolveSaveColorSpace(options, "no such space", lists).isEqual(XColorSpace::builtIn(3)));
    const std::string adobe = XColorSpace::builtIn(1).descriptionText();
    std::string shouted = adobe;
    // toupper is undefined for negative values, which a plain char can have, hence the cast to
    // unsigned char.
    for (char& ch : shouted)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // The options still ask for 16 bits here, so a name that is found wins over the bit depth, and
    // its case does not matter.
    EXPECT_TRUE(resolveSaveColorSpace(options, shouted, lists).isEqual(XColorSpace::builtIn(1)));
    options.colorSpace = XColorSpace::builtIn(2);
    // A space already held by the options wins even over a name that would be found.
    EXPECT_TRUE(resolveSaveColorSpace(options, adobe, lists).isEqual(XColorSpace::builtIn(2)));
}

TEST(AppSettings, ConfigsAndAppInfo) {
    Scratch dir;
    // The section is read as the root or one level below it. In the third case the <IFConfigs>
    // element sits outside any <appConfigs> and is ignored. 7 megapixels become 7,000,000 pixels.
    struct Case {
        const char* text;
        bool read;
        uint64_t maxPixels;
    } cases[] = {
        {"<appConfigs><IFConfigs><maxMegapixels>100</maxMegapixels></IFConfigs></appConfigs>", true,
         100000000},
        {"<root><appConfigs><IFConfigs><maxMegapixels>7</maxMegapixels></IFConfigs></appConfigs></root>",
         true, 7000000},
        {"<root><IFConfigs><maxMegapixels>7</maxMegapixels></IFConfigs></root>", false,
         ImageFile::IFConfigs::kDefaultMaxPixels},
        {"<appConfigs><IFConfigs>", false, ImageFile::IFConfigs::kDefaultMaxPixels},
    };
    for (const Case& c : cases) {
        std::ofstream(dir.file("configs.xml")) << c.text;
        // A new object per case, so that the default pixel limit in the failing cases cannot be
        // left over from an earlier one.
        PECTRL::AppConfigs configs;
        EXPECT_EQ(configs.load(dir.file("configs.xml")), c.read) << c.text;
        EXPECT_EQ(configs.ifConfigs.maxPixels, c.maxPixels) << c.text;
    }
    PECTRL::AppConfigs none;
    // A missing file is an ordinary false, and the object stays usable with its defaults.
    EXPECT_FALSE(none.load(dir.file("missing.xml")));
    EXPECT_EQ(none.updateService, ""); // no update check unless configured
    std::ofstream(dir.file("configs.xml"))
        << "<appConfigs><webSite>https://www.example.org</webSite>"
           "<updateService>https://update.example.org</updateService></appConfigs>";
    // This file has neither an image-process nor an image-file section, and the load still
    // succeeds.
    PECTRL::AppConfigs web;
    EXPECT_TRUE(web.load(dir.file("configs.xml")));
    EXPECT_EQ(web.webSite, "https://www.example.org");
    EXPECT_EQ(web.updateService, "https://update.example.org");

    // ASSERT and not EXPECT, because the lines below use what was written.
    ASSERT_TRUE(writeAppInfoFile(dir.file("appinfo.xml"), "/opt/lumiderma", "5.8"));
    std::unique_ptr<TiXmlElement> info(loadXmlDocument(XString::fromUTF8(dir.file("appinfo.xml"))));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ValueStr(), "appinfo");
    // "path" has to be the first child, so the order of the elements is tested along with their
    // texts.
    EXPECT_STREQ(info->FirstChildElement()->Value(), "path");
    EXPECT_STREQ(info->FirstChildElement("path")->GetText(), "/opt/lumiderma");
    EXPECT_STREQ(info->FirstChildElement("version")->GetText(), "5.8");
    // The writer does not create missing folders; it reports the failed write.
    EXPECT_FALSE(writeAppInfoFile(dir.file("no/such/folder/appinfo.xml"), "/x", "5.8"));
}

} // namespace
