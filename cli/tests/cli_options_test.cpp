// The option scan: values, their conversions, the install options and where the scan stops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CmdLineOptions.h"
#include "cli/LrCmdLine.h"
#include "imagefile/tests/damaged_photo_files.h"

namespace {

CL_RUN_SETTINGS parse(std::vector<std::string> args, std::vector<int>* extras = nullptr) {
    args.insert(args.begin(), "LumidermaCL");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data(), [&](int i, int, const char* const*) {
        if (extras)
            extras->push_back(i);
        return false;
    });
}

TEST(CmdLineOptions, ValueConversions) {
    struct Case {
        const char* text;
        int quality; ///< 0: not a number
    } qualities[] = {{"0.856", 86}, {"5", 100}, {"0", 1},       {"abc", 0},    {"0.5xyz", 0}, {"0.005", 1},
                     {"nan", 0},    {"inf", 0}, {"1e308", 100}, {" 0.5 ", 50}, {"0x1p-1", 0}, {"", 0}};
    for (const Case& c : qualities)
        EXPECT_EQ(qualityFromText(c.text).value_or(0), c.quality) << c.text;
    EXPECT_EQ(sizeLimitFromText("0"), 1024u);
    EXPECT_EQ(sizeLimitFromText("1"), 1024u);
    EXPECT_EQ(sizeLimitFromText("-5"), 1024u);
    EXPECT_EQ(sizeLimitFromText("300"), 307200u);
    EXPECT_EQ(sizeLimitFromText("9223372036854775807"), uint64_t(INT64_MAX / 1024) * 1024u);
    for (const char* bad : {"1e308", "12abc", "0x10", "", "99999999999999999999", "1.5"})
        EXPECT_FALSE(sizeLimitFromText(bad)) << bad;
    EXPECT_EQ(colorSpaceFromText("7"), 2);
    EXPECT_EQ(colorSpaceFromText("-3"), 0);
    EXPECT_EQ(colorSpaceFromText("1"), 1);
    for (const char* bad : {"x", "1x", "2.0", "0x1"})
        EXPECT_FALSE(colorSpaceFromText(bad)) << bad;
}

TEST(CmdLineOptions, ProcessingOptions) {
    CL_RUN_SETTINGS s = parse({"/f", "in.jpg", "/p", "a.lmpreset", "/o", "out/x.tif", "/of", "tiff", "/b16",
                               "/jq", "0.9", "/js", "300", "/tc", "lzw", "/pf", "1"});
    EXPECT_EQ(s.error, 0);
    EXPECT_EQ(s.inputPath, "in.jpg");
    EXPECT_EQ(s.presetPath, "a.lmpreset");
    EXPECT_EQ(s.outputPath, "out/x.tif");
    EXPECT_TRUE(s.tiff);
    EXPECT_TRUE(s.use16Bit);
    EXPECT_EQ(s.quality, 90);
    EXPECT_TRUE(s.sizeLimitGiven);
    EXPECT_EQ(s.sizeLimit, 307200u);
    EXPECT_EQ(s.tiffCompression, 1);
    EXPECT_EQ(s.colorSpace, 1);
    EXPECT_EQ(s.install, CLInstallMode::none);

    CL_RUN_SETTINGS d = parse({});
    EXPECT_EQ(d.quality, 100);
    EXPECT_EQ(d.tiffCompression, 2);
    EXPECT_FALSE(d.tiff);
    EXPECT_FALSE(d.sizeLimitGiven);
    // The output format is one the program writes, named exactly; any other is refused, not JPEG.
    for (const char* format : {"TIFF", "png", "webp", ""})
        EXPECT_EQ(parse({"/of", format}).error, CL_EXIT_BAD_ARGUMENTS) << format;
    EXPECT_EQ(parse({"/of", "jpeg"}).error, CL_EXIT_OK);
    EXPECT_FALSE(parse({"/of", "jpg"}).tiff);
    // A value option takes the next argument, whatever it is.
    EXPECT_EQ(parse({"/f", "/p"}).inputPath, "/p");
}

TEST(CmdLineOptions, BadArguments) {
    EXPECT_EQ(parse({"/f", "a", "/p", "b", "/o", "c", "/tc", "jpeg"}).error, CL_EXIT_BAD_ARGUMENTS);
    // A text that cannot be the option's number is refused, naming it, not read as its leading part.
    struct Case {
        const char* option;
        const char* value;
        const char* error;
    } numbers[] = {
        {"/pf", "1x", "/pf \"1x\" is not a whole number (0 sRGB, 1 Adobe RGB (1998), 2 ROMM RGB)"},
        {"/pf", "", "/pf \"\" is not a whole number (0 sRGB, 1 Adobe RGB (1998), 2 ROMM RGB)"},
        {"/jq", "abc", "/jq \"abc\" is not a number (0.01..1)"},
        {"/jq", "nan", "/jq \"nan\" is not a number (0.01..1)"},
        {"/jq", "0.5xyz", "/jq \"0.5xyz\" is not a number (0.01..1)"},
        {"/js", "1e308", "/js \"1e308\" is not a whole number of kilobytes"},
        {"/js", "12abc", "/js \"12abc\" is not a whole number of kilobytes"},
    };
    for (const Case& c : numbers) {
        const CL_RUN_SETTINGS s = parse({"/f", "a", c.option, c.value, "/p", "b"});
        EXPECT_EQ(s.error, CL_EXIT_BAD_ARGUMENTS) << c.option << " " << c.value;
        EXPECT_EQ(s.errorText, c.error);
        EXPECT_TRUE(s.presetPath.empty()) << "the scan stops at the bad value";
    }
    EXPECT_EQ(parse({"/f", "a", "/jq"}).error, CL_EXIT_BAD_ARGUMENTS);
    EXPECT_EQ(parse({"/o"}).error, CL_EXIT_BAD_ARGUMENTS);
    EXPECT_EQ(parse({"/tc", "zip"}).error, 0);
}

TEST(CmdLineOptions, InstallOptionsEndTheScan) {
    CL_RUN_SETTINGS s = parse({"/b16", "/insPS"});
    EXPECT_EQ(s.install, CLInstallMode::photoshopShortcuts);
    EXPECT_FALSE(s.hasInstallTarget);
    EXPECT_TRUE(s.use16Bit); // read, without effect on an install

    s = parse({"/insPS", "/f", "/jq"});
    EXPECT_EQ(s.install, CLInstallMode::photoshopShortcuts);
    EXPECT_TRUE(s.hasInstallTarget);
    EXPECT_EQ(s.installTarget, "/f");
    EXPECT_TRUE(s.inputPath.empty());
    EXPECT_EQ(s.error, 0); // "/jq" after the install option is never read

    EXPECT_EQ(parse({"/insPSf", "/tmp/x"}).install, CLInstallMode::photoshopCopies);
    EXPECT_EQ(parse({"/insPSanything"}).install, CLInstallMode::photoshopShortcuts);
    EXPECT_EQ(parse({"/i", "/insLR"}).install, CLInstallMode::appInfo);
    s = parse({"/insLR", "/home/u/lr"});
    EXPECT_EQ(s.install, CLInstallMode::lightroom);
    EXPECT_EQ(s.installTarget, "/home/u/lr");
}

// The service is started before the data pack and the inputs are checked only for a command line that
// asks for a retouch of a photo and a preset that are there, and not for a camera file whose raw data is
// refused (a lossless JPEG DNG whose tile stream ends early); any other is left to the run.
TEST(CmdLineOptions, TheServiceStartsEarlyOnlyForARetouch) {
    struct Counting : CLrCmdLine {
        Counting() : CLrCmdLine("lumiderma_cl_options_test") {}
        bool LoadPreset(const std::string&) override { return false; }
        bool Process(CImageDataInfo&, CImageDataInfo&, const ImageFile::IMAGE_FILE_DATA&,
                     const ImageFile::SAVE_OPTIONS&) override {
            return false;
        }
        void StartService() override { ++starts; }
        int starts = 0;
    };
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("lumiderma_early_" + std::to_string(::getpid()));
    fs::create_directories(folder / "folder.jpg");
    std::ofstream(folder / "a.jpg") << "photo";
    std::ofstream(folder / "b.lmpreset") << "preset";
    const std::string photo = (folder / "a.jpg").string(), preset = (folder / "b.lmpreset").string();
    const std::string missing = (folder / "gone.jpg").string(), notFile = (folder / "folder.jpg").string();
    const damaged::Bytes dng = damaged::losslessDng((folder / "camera.dng").string(), 128);
    ASSERT_FALSE(dng.empty());
    const std::string camera = (folder / "camera.dng").string(), cut = (folder / "cut.dng").string();
    damaged::Bytes cutBytes = dng;
    const uint32_t lastTile = damaged::tiffValue(dng, 324, 15), lastBytes = damaged::tiffValue(dng, 325, 15);
    damaged::setTiffValue(cutBytes, 325, 15, lastBytes / 2);
    cutBytes.resize(lastTile + lastBytes / 2);
    damaged::writeBytes(cut, cutBytes);
    const struct {
        std::vector<std::string> args;
        int starts;
    } cases[] = {
        {{"/f", photo, "/p", preset, "/o", "c.jpg"}, 1},
        {{"/asc", "/f", photo, "/zzz", "/p", preset, "/o", "c.jpg", "/b16"}, 1},
        {{}, 0},                                                   // usage
        {{"/?", "/f", photo, "/p", preset, "/o", "c.jpg"}, 0},     // usage
        {{"/f", photo, "/p", preset}, 0},                          // no output
        {{"/f", photo, "/o", "c.jpg"}, 0},                         // no preset
        {{"/p", preset, "/o", "c.jpg"}, 0},                        // no photo
        {{"/f", photo, "/p", preset, "/o", "c.jpg", "/jq"}, 0},    // a value missing
        {{"/f", photo, "/p", preset, "/o", "c.jpg", "/insLR"}, 0}, // an install
        {{"/f", missing, "/p", preset, "/o", "c.jpg"}, 0},         // the photo is not there
        {{"/f", notFile, "/p", preset, "/o", "c.jpg"}, 0},         // the photo is a folder
        {{"/f", photo, "/p", missing, "/o", "c.jpg"}, 0},          // the preset is not there
        {{"/f", camera, "/p", preset, "/o", "c.jpg"}, 1},
        {{"/f", cut, "/p", preset, "/o", "c.jpg"}, 0}, // its last tile's stream ends early
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"LumidermaCL"};
        for (const std::string& a : c.args)
            argv.push_back(a.c_str());
        Counting program;
        program.StartServiceEarly(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(program.starts, c.starts) << ::testing::PrintToString(c.args);
    }
    fs::remove_all(folder);
}

TEST(CmdLineOptions, UnknownOptionsGoToTheProductWithoutConsumingAValue) {
    std::vector<int> extras;
    CL_RUN_SETTINGS s = parse({"/asc", "/f", "a", "/zzz", "/asc", "/o", "b"}, &extras);
    EXPECT_EQ(extras, (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(s.inputPath, "a");
    EXPECT_EQ(s.outputPath, "b");
}

} // namespace

namespace {
// Values the rules change are kept as the rules say and named in a warning; values taken as written
// give none. No arguments or a help option ask for the usage text.
TEST(CmdLineOptions, WarningsAndUsage) {
    struct Case {
        std::vector<std::string> args;
        const char* warning; ///< empty: none
    } cases[] = {
        {{"/jq", "0.856"}, ""},
        {{"/jq", "1"}, ""},
        {{"/jq", "5"}, "quality 100 used"},
        {{"/jq", "1e308"}, "quality 100 used"},
        {{"/jq", "0.001"}, "quality 1 used"},
        {{"/js", "300"}, ""},
        {{"/js", "1"}, ""},
        {{"/js", "0"}, "a limit of 1 KB used"},
        {{"/js", "-7"}, "a limit of 1 KB used"},
        {{"/js", "9223372036854775807"}, "a limit of 9007199254740991 KB used"},
        {{"/pf", "2"}, ""},
        {{"/pf", "7"}, "/pf \"7\" is outside 0..2: 2 (ROMM RGB) used"},
        {{"/pf", "-3"}, "0 (sRGB) used"},
        // An output whose extension names another format than the one written; the name is kept.
        {{"/of", "tiff", "/o", "x.jpg"}, "\"x.jpg\" is written as TIFF"},
        {{"/o", "out/x.tif"}, "\"out/x.tif\" is written as JPEG"},
        {{"/o", "x.TIFF"}, "is written as JPEG"},
        {{"/o", "x.png"}, "is written as JPEG"},
        {{"/of", "jpeg", "/o", "x.webp"}, "is written as JPEG"},
        {{"/of", "tiff", "/o", "x.dng"}, "is written as TIFF"},
        {{"/of", "tiff", "/o", "x.tif"}, ""},
        {{"/of", "tiff", "/o", "x.TIFF"}, ""},
        {{"/o", "x.jpeg"}, ""},
        {{"/o", "x.JPG"}, ""},
        {{"/o", "x"}, ""},
        {{"/o", "x.out"}, ""},
        {{"/o", "pictures.tif/x"}, ""},
    };
    for (const Case& c : cases) {
        const CL_RUN_SETTINGS s = parse(c.args);
        EXPECT_EQ(s.error, 0);
        if (*c.warning == 0) {
            EXPECT_TRUE(s.warnings.empty()) << c.args[1];
        } else {
            ASSERT_EQ(s.warnings.size(), 1u) << c.args[1];
            EXPECT_NE(s.warnings[0].find(c.warning), std::string::npos) << s.warnings[0];
        }
        const auto o = std::find(c.args.begin(), c.args.end(), "/o");
        if (o != c.args.end()) {
            EXPECT_EQ(s.outputPath, *(o + 1));
        }
    }
    for (const std::vector<std::string>& help :
         {std::vector<std::string>{}, {"/?"}, {"-h"}, {"--help"}, {"/f", "a", "--help"}}) {
        const CL_RUN_SETTINGS s = parse(help);
        EXPECT_TRUE(s.usage);
        EXPECT_EQ(s.error, CL_EXIT_BAD_ARGUMENTS);
    }
    EXPECT_FALSE(parse({"/f", "a"}).usage);
    EXPECT_NE(std::string(usageText()).find("Exit codes:"), std::string::npos);
}
} // namespace
