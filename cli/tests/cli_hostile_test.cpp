// LumidermaCL under hostile input and faults: each case's exit code, its message, and bounds on the
// run's time and peak memory (measured on the child); a full disk and a kill at any moment of the
// save never cost the existing output; the program folder runs from elsewhere as another user.
#include <gtest/gtest.h>

#include <png.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "cli_test_support.h"
#include "foundation/system/XFileUtils.h"
#include "image/model/XImage.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/ImageSaving.h"

namespace {

namespace fs = std::filesystem;
using cltest::contentsOf;
using cltest::RunResult;
using cltest::RunSetup;
using cltest::ScratchFolder;

using cltest::kAllOn;
using cltest::kPortrait;

/// A PNG of flat grey or RGB rows, written row by row (one or two megabytes for hundreds of
/// megapixels: the decompression bomb). The fastest compression: the best one makes files a quarter
/// of the size in three times the time, and the program refuses either from its header.
bool writeFlatPng(const std::string& path, uint32_t width, uint32_t height, bool rgb) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(width) * (rgb ? 3 : 1), 128);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

/// Temporary files the runs leave: ".lumiderma-*.tmp" beside outputs, "*.tmp" in the data's temp.
std::vector<std::string> leftovers(const fs::path& outputs, const fs::path& temp) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(outputs, ec))
        if (isOutputTempFileName(e.path().filename().string()))
            found.push_back(e.path().string());
    for (const auto& e : fs::directory_iterator(temp, ec))
        if (e.path().extension() == ".tmp")
            found.push_back(e.path().string());
    return found;
}

/// A whole JPEG of that size: it begins and ends as a JPEG does and decodes.
bool completeJpeg(const std::string& path, int64_t width, int64_t height) {
    const std::string bytes = contentsOf(path);
    if (bytes.size() < 4 || bytes.compare(0, 2, "\xFF\xD8") != 0 ||
        bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") != 0)
        return false;
    ImageFile::IMAGE_FILE_DATA record;
    XImage image;
    return ImageFile::LoadImageFile(record, image, XString::fromUTF8(path), 1) == 0 &&
           image.width() == width && image.height() == height;
}

struct Hostile : cltest::RunFolderTest {};

// Every case ends with its exit code and a message that says why, quickly and in little memory: the
// photos are refused from their header, before a pixel is decoded.
TEST_F(Hostile, EachCaseHasItsCodeMessageAndBounds) {
    const std::string bomb = home / "grey_20000.png", wide = home / "rgb_16000.png",
                      large = home / "grey_12000x10000.png";
    ASSERT_TRUE(writeFlatPng(bomb, 20000, 20000, false));
    ASSERT_TRUE(writeFlatPng(wide, 16000, 16000, true));
    ASSERT_TRUE(writeFlatPng(large, 12000, 10000, false));
    std::printf("decompression bombs: %ju and %ju bytes\n", static_cast<uintmax_t>(fs::file_size(bomb)),
                static_cast<uintmax_t>(fs::file_size(wide)));
    ASSERT_EQ(mkfifo((cwd + "/in/fifo.jpg").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((cwd + "/fifo.lmpreset").c_str(), 0600), 0);
    fs::create_directories(cwd + "/in/folder.jpg");
    fs::create_directories(cwd + "/out/taken.jpg");
    std::ofstream(cwd + "/in/random.jpg") << std::string("\xFF\xD8\xFF\xE0", 4) << std::string(3000, '\x5A');
    std::ofstream(cwd + "/afile") << "x";
    {
        // The bundled preset with one value far outside its range: clamped, and said so.
        std::string preset = contentsOf(kAllOn);
        const size_t at = preset.find("<smooth_amount>");
        ASSERT_NE(at, std::string::npos);
        preset.replace(at, preset.find("</smooth_amount>") - at, "<smooth_amount>99999999999");
        std::ofstream(cwd + "/huge.lmpreset") << preset;
    }
    // The pixel limit is a setting: 100 megapixels here for the second run of the large photo.
    const std::string lowLimit = home / "low";
    fs::create_directories(lowLimit + "/data/Lumiderma");
    std::ofstream(lowLimit + "/data/Lumiderma/configs.xml")
        << "<appConfigs><IFConfigs><maxMegapixels>100</maxMegapixels></IFConfigs></appConfigs>";

    const std::vector<std::string> presetAndOutput = {"/p", "all_on.lmpreset", "/o", "out/a.jpg"};
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), presetAndOutput.begin(), presetAndOutput.end());
        return head;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        RunSetup setup;
        int code;
        const char* message;
        double seconds; ///< CPU time, generous: wall time on a loaded machine says little
        long megabytes;
    };
    auto retouchTo = [](const std::string& output) {
        return std::vector<std::string>{"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", output};
    };
    std::string longPath = "newdir";
    while (longPath.size() < 4096)
        longPath += "/" + std::string(200, 'p');
    longPath += "/a.jpg";
    // Paths under the limit whose save needs longer ones beside them (its temporary file, and exiftool's
    // in that one's place): `bytes` long in all, below the top folder.
    auto pathOfLength = [&](const std::string& top, size_t bytes) {
        const std::string name = "/a.jpg";
        std::string path = cwd + "/" + top;
        while (bytes - path.size() - name.size() > 200)
            path += "/" + std::string(100, 'd');
        return path + "/" + std::string(bytes - path.size() - name.size() - 1, 'e') + name;
    };
    size_t longest = PATH_MAX - 1;
    while (ImageFile::LongestSavePathBeside(pathOfLength("longdir", longest)) >= PATH_MAX)
        --longest;
    const std::string longestPath = pathOfLength("longdir", longest);
    // A photo with tags that exiftool carries over: its save writes through exiftool's file too.
    fs::copy_file(LUMIDERMA_TEST_DATA "/grace_hopper.jpg", cwd + "/in/tagged.jpg");
    ASSERT_EQ(
        std::system(
            ("exiftool -q -overwrite_original -XMP-dc:Title=Longest '" + cwd + "/in/tagged.jpg'").c_str()),
        0);
    const RunSetup none;
    RunSetup tightMemory;
    tightMemory.dataLimit = uint64_t(1536) << 20;
    RunSetup limitSetting;
    limitSetting.environment = {"XDG_DATA_HOME=" + lowLimit + "/data"};
    const Case cases[] = {
        {"no arguments", {}, none, 2, "Usage: LumidermaCL", 20, 200},
        {"/?", {"/?"}, none, 2, "Usage: LumidermaCL", 20, 200},
        {"-h", {"-h"}, none, 2, "Exit codes:", 20, 200},
        {"--help", {"--help"}, none, 2, "Usage: LumidermaCL", 20, 200},
        {"bad /tc", with({"/f", "in/astronaut.png", "/tc", "jpeg"}), none, 2, "is not none, lzw or zip", 20,
         200},
        {"value missing", {"/f", "in/astronaut.png", "/p"}, none, 2, "the option /p needs a value", 20, 200},
        {"20000 x 20000 grey PNG", with({"/f", bomb}), none, 4, "more than the limit of 250 megapixels", 30,
         400},
        {"16000 x 16000 RGB PNG", with({"/f", wide}), none, 4, "more than the limit of 250 megapixels", 30,
         400},
        {"120 MP under a 100 MP setting", with({"/f", large}), limitSetting, 4, "more than the limit of 100",
         30, 400},
        {"120 MP in 1.5 GB", with({"/f", large}), tightMemory, 4, "MB of memory are available", 30, 400},
        {"FIFO photo", with({"/f", "in/fifo.jpg"}), none, 4, "is not a regular file", 30, 400},
        {"FIFO preset",
         {"/f", "in/astronaut.png", "/p", "fifo.lmpreset", "/o", "out/a.jpg"},
         none,
         3,
         "is not a regular file",
         30,
         400},
        {"folder as photo", with({"/f", "in/folder.jpg"}), none, 4, "is a folder", 30, 400},
        {"random bytes", with({"/f", "in/random.jpg"}), none, 4, "cannot read the photo", 30, 400},
        {"output is a folder",
         {"/f", bomb, "/p", "all_on.lmpreset", "/o", "out/taken.jpg"},
         none,
         6,
         "is not a regular file",
         30,
         400},
        // The output is checked before the photo: a folder that cannot be made costs nothing.
        {"output folder is a file",
         {"/f", large, "/p", "all_on.lmpreset", "/o", "afile/a.jpg"},
         none,
         6,
         "cannot be created",
         30,
         400},
        // Paths no file can have: refused before the photo is read, and no folder on their way is made.
        {"/o a new folder, ending in '/'", retouchTo("newdir/"), none, 6,
         "newdir/ names a folder, not a file", 1, 300},
        {"/o a new folder's '.'", retouchTo("newdir/sub/."), none, 6, "names a folder, not a file", 1, 300},
        {"/o a name of 256 bytes", retouchTo("out/" + std::string(252, 'n') + ".jpg"), none, 6,
         "has a name of 256 bytes", 1, 300},
        {"/o a new folder of 256 bytes", retouchTo("newdir/" + std::string(256, 'd') + "/a.jpg"), none, 6,
         "has a name of 256 bytes", 1, 300},
        {"/o a path of 4096 bytes", retouchTo(longPath), none, 6, "is a path of 4", 1, 300},
        {"/o a path of 4076 bytes, no room beside", retouchTo(pathOfLength("newdir", 4076)), none, 6,
         "is a path of 4076 bytes: the temporary files written beside it take up to", 1, 300},
        {"/o the longest path with room beside",
         {"/f", "in/tagged.jpg", "/p", "all_on.lmpreset", "/o", longestPath},
         none,
         0,
         "Saved",
         120,
         1500},
        {"preset number out of range",
         {"/f", "in/astronaut.png", "/p", "huge.lmpreset", "/o", "out/a.jpg"},
         none,
         0,
         "out of range",
         120,
         1500},
        {"/jq 5 clamped", with({"/f", "in/astronaut.png", "/jq", "5"}), none, 0, "quality 100 used", 120,
         1500},
        {"/js 0 read as 1 KB", with({"/f", "in/astronaut.png", "/js", "0"}), none, 7, "a limit of 1 KB used",
         120, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.args, c.setup);
        EXPECT_EQ(r.code, c.code) << r.log;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        EXPECT_LT(r.cpuSeconds, c.seconds);
        EXPECT_LT(r.peakKb / 1024, c.megabytes);
        std::printf("%-34s exit %d  %6.2f s  %6.2f s CPU  %6ld MB peak\n", c.name, r.code, r.seconds,
                    r.cpuSeconds, r.peakKb / 1024);
        if (c.code == 0) {
            EXPECT_EQ(r.log.find("[ERR]"), std::string::npos) << "a successful run reports no error\n"
                                                              << r.log;
        }
    }
    EXPECT_FALSE(fs::exists(cwd + "/newdir")) << "made on the way of an output that was refused";
    EXPECT_NE(contentsOf(longestPath).find("Longest"), std::string::npos)
        << "the tags went over, at " << longest << " bytes";
}

// Hostile presets, configuration files and option values: each is refused with its code and reason
// (or warned of, naming the value used) at once and in little memory, before a pixel is read. Presets
// are read after the configuration, so a bad preset ends the runs that show what the configuration
// and the options made of their values.
TEST_F(Hostile, XmlFilesAndNumbers) {
    const std::string good = contentsOf(kAllOn);
    auto variant = [&](const char* file, const std::string& from, const std::string& to) {
        std::string text = good;
        ASSERT_NE(text.find(from), std::string::npos) << from;
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        std::ofstream(cwd + "/" + file, std::ios::binary) << text;
    };
    auto repeated = [](const std::string& piece, size_t count) {
        std::string text;
        text.reserve(piece.size() * count);
        for (size_t i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    // Nesting a plain scan does not see: a processing instruction ends at its first '>'.
    variant("hidden_depth.lmpreset", "<filter_param>",
            "<?pi > ?>" + repeated("<e>", 100000) + repeated("</e>", 100000) + "<filter_param>");
    std::string attributes = "<lumiderma_preset";
    for (int i = 0; i < 60000; ++i)
        attributes += " a" + std::to_string(i) + "=''";
    std::ofstream(cwd + "/attributes.lmpreset") << attributes << "/>";
    std::ofstream(cwd + "/elements.lmpreset")
        << "<lumiderma_preset>" << repeated("<e/>", 250000) << "</lumiderma_preset>";
    std::ofstream(cwd + "/huge_file.lmpreset") << "<lumiderma_preset>";
    fs::resize_file(cwd + "/huge_file.lmpreset", 100u << 20);
    variant("long_text.lmpreset", "<tolerance>30<", "<tolerance>" + std::string(1000000, '9') + "<");
    variant("wrong_root.lmpreset", "lumiderma_preset>", "other_root>");
    variant("no_version.lmpreset", "<version>3</version>", "");
    variant("trailing.lmpreset", "<tolerance>30<", "<tolerance>12abc<");
    variant("exponent.lmpreset", "<tolerance>30<", "<tolerance>1e308<");
    variant("hex.lmpreset", "<feather>50<", "<feather>0x7fffffff<");
    // The switches of the sections a preset carries are whole numbers as much as the values below.
    variant("mask_switch.lmpreset", "<skin_mask>1<", "<skin_mask>12abc<");
    variant("tone_switch.lmpreset", "<skin_tone>1<", "<skin_tone>12abc<");
    variant("details_switch.lmpreset", "<skin_details>1<", "<skin_details>1e308<");
    variant("imperfect_switch.lmpreset", "<skin_imperfect>1<", "<skin_imperfect>0x7fffffff<");
    variant("broken.lmpreset", "</filter_param>", "</filter_parm>");
    variant("not_utf8.lmpreset", "<id>", "<id>\xFF\xFE\xC3");
    // Not well-formed, though TinyXML reads each without a word.
    variant("two_roots.lmpreset", "</lumiderma_preset>\n", "</lumiderma_preset>\n<lumiderma_preset/>\n");
    variant("nul_reference.lmpreset", "<id>", "<id>&#0;");
    variant("beyond_unicode.lmpreset", "<id>", "<id>&#x110000;");
    variant("nul_byte.lmpreset", "<tolerance>30<", std::string("<tolerance>30\0<", 15));

    auto data = [&](const char* name, const std::string& configs) {
        const std::string folder = home / name;
        fs::create_directories(folder + "/Lumiderma");
        std::ofstream(folder + "/Lumiderma/configs.xml") << configs;
        RunSetup setup;
        setup.environment = {"XDG_DATA_HOME=" + folder};
        return setup;
    };
    const std::string bomb = home / "grey_20000.png";
    ASSERT_TRUE(writeFlatPng(bomb, 20000, 20000, false));
    const RunSetup none;
    const RunSetup malformed = data("malformed", "<appConfigs><IFConfigs></appConfigs>");
    const RunSetup deep = data("deep", "<appConfigs><?x >" + repeated("<e>", 100000) + "</appConfigs>");
    const RunSetup exponent = data(
        "exponent", "<appConfigs><IFConfigs><maxMegapixels>1e308</maxMegapixels></IFConfigs></appConfigs>");

    auto preset = [](const char* file) {
        return std::vector<std::string>{"/f", "in/astronaut.png", "/p", file, "/o", "out/a.jpg"};
    };
    auto withArgs = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
        args.insert(args.end(), more);
        return args;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        RunSetup setup;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"nesting behind a PI", preset("hidden_depth.lmpreset"), none, 3, "nests elements deeper than 256"},
        {"60000 attributes", preset("attributes.lmpreset"), none, 3,
         "has an element with more than 256 attributes"},
        {"250000 elements", preset("elements.lmpreset"), none, 3,
         "has more than 200000 elements, attributes and texts"},
        {"100 MB preset", preset("huge_file.lmpreset"), none, 3,
         "is 104857600 bytes, more than the 1048576 bytes such a file may have"},
        {"1 MB number", preset("long_text.lmpreset"), none, 3, "a value that is not a number"},
        {"wrong root", preset("wrong_root.lmpreset"), none, 3,
         "its root element is <other_root>, not <lumiderma_preset>"},
        {"no version", preset("no_version.lmpreset"), none, 3, "has no usable <version>"},
        {"12abc", preset("trailing.lmpreset"), none, 3, "\"tolerance\" holds \"12abc\", not a number"},
        {"1e308 as an integer", preset("exponent.lmpreset"), none, 3, "\"tolerance\" holds \"1e308\""},
        {"0x7fffffff", preset("hex.lmpreset"), none, 3, "\"feather\" holds \"0x7fffffff\""},
        {"<skin_mask>12abc", preset("mask_switch.lmpreset"), none, 3,
         "its <skin_mask> holds \"12abc\", not a whole number"},
        {"<skin_tone>12abc", preset("tone_switch.lmpreset"), none, 3,
         "its <skin_tone> holds \"12abc\", not a whole number"},
        {"<skin_details>1e308", preset("details_switch.lmpreset"), none, 3,
         "its <skin_details> holds \"1e308\", not a whole number"},
        {"<skin_imperfect>0x7fffffff", preset("imperfect_switch.lmpreset"), none, 3,
         "its <skin_imperfect> holds \"0x7fffffff\", not a whole number"},
        {"malformed preset", preset("broken.lmpreset"), none, 3, "is not well-formed XML"},
        {"bytes that are not UTF-8", preset("not_utf8.lmpreset"), none, 3,
         "is not well-formed XML (bytes that are not UTF-8 at line 3, column 9)"},
        {"two root elements", preset("two_roots.lmpreset"), none, 3,
         "is not well-formed XML (a second root element <lumiderma_preset> at line 16, column 1"},
        {"&#0;", preset("nul_reference.lmpreset"), none, 3,
         "is not well-formed XML (&#0; at line 3, column 9 names no character XML allows)"},
        {"&#x110000;", preset("beyond_unicode.lmpreset"), none, 3,
         "is not well-formed XML (&#x110000; at line 3, column 9 names no character XML allows)"},
        {"a NUL byte", preset("nul_byte.lmpreset"), none, 3,
         "is not well-formed XML (a NUL byte at line 10, column 251)"},
        {"malformed configs.xml", preset("wrong_root.lmpreset"), malformed, 3,
         "configs.xml is not well-formed XML"},
        {"configs.xml nesting behind a PI", preset("wrong_root.lmpreset"), deep, 3,
         "configs.xml nests elements deeper than 256; the default configuration is used"},
        {"maxMegapixels 1e308",
         {"/f", bomb, "/p", "all_on.lmpreset", "/o", "out/a.jpg"},
         exponent,
         4,
         "more than the limit of 250 megapixels"},
        {"/pf 7", withArgs(preset("wrong_root.lmpreset"), {"/pf", "7"}), none, 3,
         "warning: /pf \"7\" is outside 0..2: 2 (ROMM RGB) used"},
        {"/pf 1x", withArgs(preset("all_on.lmpreset"), {"/pf", "1x"}), none, 2,
         "/pf \"1x\" is not a whole number"},
        {"/js 1e308", withArgs(preset("all_on.lmpreset"), {"/js", "1e308"}), none, 2,
         "/js \"1e308\" is not a whole number of kilobytes"},
        {"/jq nan", withArgs(preset("all_on.lmpreset"), {"/jq", "nan"}), none, 2,
         "/jq \"nan\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.args, c.setup);
        EXPECT_EQ(r.code, c.code) << r.log;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        // Generous bounds: the program's start (the service, exiftool) is most of it.
        EXPECT_LT(r.cpuSeconds, 2.0);
        EXPECT_LT(r.peakKb / 1024, 300);
        std::printf("%-34s exit %d  %6.2f s  %6.2f s CPU  %6ld MB peak\n", c.name, r.code, r.seconds,
                    r.cpuSeconds, r.peakKb / 1024);
    }
    EXPECT_NE(run(preset("wrong_root.lmpreset"), exponent)
                  .log.find("maxMegapixels \"1e308\" is not 1..2000; 250 used"),
              std::string::npos);
}

// A full disk (here: a file-size limit, which fails writes the same way) leaves the existing output as
// it was and no temporary file, and is said to be the likely reason: with and without the size loop,
// and when the pixels fit but the file exiftool writes with the photo's tags does not (a 16-bit TIFF
// whose XMP is larger than the limit left).
TEST_F(Hostile, FullDiskKeepsTheExistingOutput) {
    {
        XImage photo({96, 96}, XPixelFormats::BGR16);
        ASSERT_FALSE(photo.isEmpty());
        for (int64_t y = 0; y < 96; ++y)
            for (int64_t x = 0; x < 96 * 3; ++x)
                reinterpret_cast<uint16_t*>(photo.pixelAddress(0, y))[x] = uint16_t(20000 + 97 * x + 211 * y);
        ASSERT_EQ(ImageFile::SaveImageAsTiff(photo, XString::fromUTF8(cwd + "/in/tagged16.tif")), 0);
        std::ofstream(home / "description.txt") << std::string(300 * 1024, 'x');
        ASSERT_EQ(std::system(("exiftool -q -overwrite_original '-XMP-dc:Description<=" +
                               home / "description.txt" + "' '" + cwd + "/in/tagged16.tif'")
                                  .c_str()),
                  0);
    }
    const std::string old(200 * 1024, 'o');
    const struct {
        const char* name;
        const char* photo;
        const char* output;
        std::vector<std::string> options;
        uint64_t limit;
    } cases[] = {
        {"JPEG", "in/astronaut.png", "out/keep.jpg", {}, 20 * 1024},
        {"JPEG, size loop", "in/astronaut.png", "out/keep.jpg", {"/js", "1000"}, 20 * 1024},
        {"16-bit TIFF, its tags beyond the limit",
         "in/tagged16.tif",
         "out/keep.tif",
         {"/of", "tiff", "/b16"},
         150 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(cwd + "/" + c.output, std::ios::binary) << old;
        RunSetup fullDisk;
        fullDisk.fileLimit = c.limit;
        std::vector<std::string> args = {"/f", c.photo, "/p", "all_on.lmpreset", "/o", c.output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run(args, fullDisk);
        EXPECT_EQ(r.code, 6) << r.log;
        EXPECT_NE(
            r.log.find("writing the file failed (is the disk full?); an existing file there is unchanged"),
            std::string::npos)
            << r.log;
        EXPECT_EQ(contentsOf(cwd + "/" + c.output), old);
        EXPECT_TRUE(leftovers(cwd + "/out", home / "data/Lumiderma/temp").empty());
        for (const auto& e : fs::directory_iterator(cwd + "/out"))
            EXPECT_TRUE(e.path().filename() == "keep.jpg" || e.path().filename() == "keep.tif") << e.path();
    }
}

// A runtime folder that is another user's or open to others: the run says why and goes on in a private
// folder of its own.
TEST_F(Hostile, RefusedRuntimeFolderIsSaidAndReplaced) {
    const std::string xdg = home / "xdg", tmp = home / "tmp";
    fs::create_directories(xdg);
    fs::create_directories(tmp + "/lumiderma-" + std::to_string(geteuid()));
    fs::permissions(xdg, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(tmp + "/lumiderma-" + std::to_string(geteuid()),
                    fs::perms::owner_all | fs::perms::others_all);
    RunSetup squatted;
    squatted.environment = {"XDG_RUNTIME_DIR=" + xdg, "TMPDIR=" + tmp};
    const mode_t mask = umask(022);
    umask(mask);
    const RunResult r =
        run({"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "made/deeper/r.jpg"}, squatted);
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_NE(r.log.find("runtime folder refused"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("is open to other users"), std::string::npos) << r.log;
    EXPECT_TRUE(fs::exists(cwd + "/made/deeper/r.jpg"));
    // The output's missing folders are made as the user makes folders: the umask decides.
    for (const char* folder : {"/made", "/made/deeper"}) {
        struct stat st {};
        ASSERT_EQ(stat((cwd + folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0777u & ~mask) << folder;
    }
    // The private folder the run made is gone with it.
    size_t own = 0;
    for (const auto& e : fs::directory_iterator(tmp))
        own += e.path().filename().string().rfind("lumiderma-" + std::to_string(geteuid()) + "-", 0) == 0;
    EXPECT_EQ(own, 0u);
}

/// exiftool processes whose argument file lies below `folder`.
std::vector<pid_t> exifToolsBelow(const std::string& folder) {
    std::vector<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string cmdline = contentsOf(e.path().string() + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        std::string stat = contentsOf(e.path().string() + "/stat");
        const bool zombie = stat.find(") Z ") != std::string::npos;
        if (!zombie && cmdline.find("exiftool") != std::string::npos &&
            cmdline.find(folder) != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// kill -9 at random moments of the save and of the size loop: the existing output is always the old file
// or the complete new one, exiftool goes with the program, and the next run leaves no temporary file.
TEST_F(Hostile, KillDuringTheSaveLosesNothing) {
    const std::string out = cwd + "/out/result.jpg";
    ASSERT_EQ(run({"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/first.jpg"}).code, 0);
    const std::string old = contentsOf(cwd + "/out/first.jpg");
    // The new output differs from the old one (another quality), so that each state can be told. (Runs
    // may differ in a few bytes; the new file is told by being a whole JPEG of the new size.)
    ASSERT_EQ(
        run({"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/new.jpg", "/jq", "0.6"}).code, 0);
    const std::string fresh = contentsOf(cwd + "/out/new.jpg");
    ASSERT_NE(old, fresh);
    // The run without the save takes this long; the kills fall in the last part of it, where the save is.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(
        run({"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/timing.jpg", "/js", "1"}).code, 7);
    const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> moment(0.3, 1.05);
    const std::string temp = home / "data/Lumiderma/temp";
    int oldSeen = 0, newSeen = 0;
    const int kRounds = 16;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::ofstream(out, std::ios::binary) << old;
        const bool sizeLoop = round % 2 == 1;
        std::vector<std::string> args = {"/f", "in/astronaut.png", "/p", "all_on.lmpreset",
                                         "/o", "out/result.jpg"};
        if (sizeLoop)
            args.insert(args.end(), {"/js", "60"});
        else
            args.insert(args.end(), {"/jq", "0.6"});
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = cltest::startProgram(args, cwd, home.path.string());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::duration<double>(whole * moment(random)));
        kill(pid, SIGKILL);
        const RunResult r = cltest::finishProgram(pid, home.path.string(), start);
        const std::string now = contentsOf(out);
        if (now == old)
            ++oldSeen;
        else if (completeJpeg(out, 512, 512) &&
                 (sizeLoop ? now.size() <= 60 * 1024 : now.size() == fresh.size()))
            ++newSeen;
        else
            ADD_FAILURE() << "the output is neither the old file nor the complete new one (" << now.size()
                          << " bytes, run " << (r.signal ? "killed" : "ended") << ")\n"
                          << r.log;
        // exiftool does not outlive the killed program.
        for (int i = 0; i < 200 && !exifToolsBelow(home.path.string()).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(exifToolsBelow(home.path.string()).empty());
    }
    std::printf("after %d kills: old output %d times, complete new output %d times\n", kRounds, oldSeen,
                newSeen);
    // The next run removes what the killed ones left.
    ASSERT_EQ(run({"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/result.jpg"}).code, 0);
    EXPECT_TRUE(leftovers(cwd + "/out", temp).empty());
    // Nor do the exiftool argument files of the killed runs stay (the last run removed its own).
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(temp + "/lumiderma-exiftool-" + std::to_string(getuid()), ec))
        ADD_FAILURE() << "left behind: " << e.path();
}

// The program folder copied elsewhere runs for another user: nothing points into the builder's folders.
TEST_F(Hostile, ProgramFolderCopiedRunsAsAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make and become another user; run as root (as CI does) to include it";
    const std::string user = "lmcl" + std::to_string(getpid() % 100000);
    ASSERT_EQ(std::system(("useradd --system --no-create-home --shell /usr/sbin/nologin " + user).c_str()),
              0);
    struct RemoveUser {
        std::string name;
        ~RemoveUser() {
            if (std::system(("userdel " + name + " 2>/dev/null").c_str()) != 0)
                std::printf("userdel %s failed\n", name.c_str());
        }
    } removeUser{user};
    const passwd* pw = getpwnam(user.c_str());
    ASSERT_NE(pw, nullptr);
    // A place the other user can reach: a fresh folder under /tmp, open to it.
    char pattern[] = "/tmp/lmcl-copy-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string place = pattern;
    struct RemovePlace {
        std::string path;
        ~RemovePlace() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } removePlace{place};
    fs::permissions(place, fs::perms::all);
    fs::copy(LUMIDERMA_PROGRAM_FOLDER, place + "/bin",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(place + "/work/in");
    fs::copy_file(kPortrait, place + "/work/in/astronaut.png");
    fs::copy_file(kAllOn, place + "/work/all_on.lmpreset");
    ASSERT_EQ(std::system(("chown -R " + user + " '" + place + "/work'").c_str()), 0);
    // The builder's cache is not there for that user (a home it cannot read, no cache of its own).
    const std::string command =
        "cd '" + place + "/work' && env -i PATH=/usr/bin:/bin HOME='" + place +
        "/work' setpriv --reuid=" + std::to_string(pw->pw_uid) + " --regid=" + std::to_string(pw->pw_gid) +
        " --clear-groups '" + place +
        "/bin/LumidermaCL' /f in/astronaut.png /p all_on.lmpreset /o out/result.jpg > '" + place +
        "/work/run.log' 2>&1";
    const int status = std::system(command.c_str());
    const std::string log = contentsOf(place + "/work/run.log");
    ASSERT_TRUE(WIFEXITED(status)) << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_TRUE(fs::exists(place + "/work/out/result.jpg")) << log;
    struct stat st {};
    ASSERT_EQ(stat((place + "/work/out/result.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, pw->pw_uid);
}

} // namespace
