// Output naming: every token, the counter with its start and digits, the date tokens from the capture
// time of real files, the extension and date sub-folder, the example line, the start rule, the history,
// the output folder clean-up and the records of a run (names that tokens made unusable stay empty).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "batch/naming/OutputNaming.h"
#include "batch/tests/batch_test_support.h"
#include "foundation/text/XStringConversion.h"

namespace {

using namespace PECTRL;
namespace fs = std::filesystem;

// Month to second are single digits and no two fields are equal, so a token that is swapped or not
// padded shows in the expected name.
const BATCH_DATE_TIME kWhen{2024, 3, 7, 9, 5, 2};

// The counter fills the "#" signs from the right: the last one takes the last digit, and the first
// takes all digits that are left. So "A#B#" turns 12345 into "A1234B5", while "IMG_####" pads 5 to
// "0005".
TEST(OutputNaming, NameTable) {
    struct Case {
        const char16_t* pattern;
        const char16_t* source;
        int64_t counter;
        // Empty in each row whose name is illegal.
        const char16_t* name;
        bool illegal;
    } cases[] = {
        {u"", u"DSC1", 5, u"DSC1", false},
        {u"*", u"DSC1", 5, u"DSC1", false},
        {u"IMG_####", u"DSC1", 5, u"IMG_0005", false},
        {u"IMG_##", u"DSC1", 123, u"IMG_123", false},
        {u"IMG-#", u"DSC1", 0, u"IMG-0", false},
        {u"A#B#", u"DSC1", 12, u"A1B2", false},
        {u"A#B#", u"DSC1", 12345, u"A1234B5", false},
        {u"*_$Y$M$D", u"DSC1", 1, u"DSC1_20240307", false},
        {u"$Y$M$D-$h$m$s", u"x", 1, u"20240307-090502", false},
        {u"$y$d$H", u"x", 1, u"$y$d$H", false}, // lower-case y, d and an upper-case H are no tokens
        {u"$M$m", u"x", 1, u"0305", false},     // month, then minute
        {u"*", u"a#b", 3, u"a3b", false},       // "*" first, so a "#" of the source name counts too
        {u"*-#", u"a$Yb", 7, u"a2024b-7", false},
        {u"IMG_", u"DSC1", 9, u"IMG_", false},
        {u"what?", u"DSC1", 1, u"", true},
        {u"*", u"back\\slash", 1, u"", true},
        {u"*", u"co:lon", 1, u"", true},
        {u"../*", u"DSC1", 1, u"", true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so a row also fails when BuildOutputName
        // leaves the flag unwritten.
        bool illegal = !c.illegal;
        EXPECT_EQ(BuildOutputName(c.pattern, c.source, c.counter, kWhen, illegal), c.name)
            << utf16ToUTF8(c.pattern);
        EXPECT_EQ(illegal, c.illegal) << utf16ToUTF8(c.pattern);
    }
    // A year below 1000 shows that "$Y" is padded to four digits.
    const BATCH_DATE_TIME early{987, 1, 2, 3, 4, 5};
    bool illegal = false;
    EXPECT_EQ(BuildOutputName(u"$Y", u"x", 1, early, illegal), u"0987");
}

TEST(OutputNaming, ExtensionsFoldersAndTheExampleLine) {
    // Codes 1, 3, 5 and 7 share ".jpg"; only 2, 4 and 6 have an extension of their own.
    const std::pair<int32_t, const char16_t*> extensions[] = {
        {1, u".jpg"}, {2, u".tif"}, {3, u".jpg"}, {4, u".png"}, {5, u".jpg"}, {6, u".bmp"}, {7, u".jpg"}};
    for (const auto& [code, extension] : extensions)
        EXPECT_EQ(batchOutputExtension(code), extension);
    // The second argument picks the separator: 1 a hyphen, 2 an underscore, 0 none. The leading
    // slash lets the result be put straight behind a folder.
    EXPECT_EQ(batchDateSubfolder(true, 1, kWhen), u"/2024-03-07");
    EXPECT_EQ(batchDateSubfolder(false, 2, kWhen), u"/03_07_2024");
    EXPECT_EQ(batchDateSubfolder(true, 0, kWhen), u"/20240307");

    CBatchParams p;
    p.output.namePattern = u"IMG_###";
    // The example uses the start number as its counter, so 42 in three places gives "042".
    p.output.numberingStart = 42;
    p.output.format.fileType = BATCH_FORMAT_TIFF;
    EXPECT_EQ(batchExampleLine(p, kWhen), u"IMG_042.tif");
    p.output.namePattern = u"a?b";
    EXPECT_EQ(batchExampleLine(p, kWhen), u"Illegal characters: \\/:?\"<>|");
    // With an empty pattern the name is the old one, for which the line shows "OLDNAME".
    p.output.namePattern = u"";
    EXPECT_EQ(batchExampleLine(p, kWhen), u"OLDNAME.tif");

    // A start needs at least one file, a usable pattern, and a folder unless the output goes next
    // to the sources. An empty pattern is refused here, although BuildOutputName takes it as the
    // source name.
    struct Start {
        const char16_t* pattern;
        bool toSource;
        const char16_t* folder;
        size_t files;
        bool can;
    } starts[] = {{u"*", false, u"/out", 1, true},   {u"", false, u"/out", 1, false},
                  {u"a?", false, u"/out", 1, false}, {u"*", false, u"", 1, false},
                  {u"*", true, u"", 1, true},        {u"*", false, u"/out", 0, false}};
    // The rows share one parameters object, so each row sets all three fields again.
    for (const Start& s : starts) {
        p.output.namePattern = s.pattern;
        p.output.toSourceFolder = s.toSource;
        p.output.folder = s.folder;
        EXPECT_EQ(batchCanStart(p, s.files), s.can) << utf16ToUTF8(s.pattern);
    }

    // White space in front, doubled slashes and a slash at the end go; blanks inside a name stay,
    // the root stays "/", and a relative path stays relative.
    const std::pair<const char16_t*, const char16_t*> folders[] = {
        {u"  /out//new/", u"/out/new"}, {u"///", u"/"}, {u"\t/a b/c", u"/a b/c"}, {u"rel//x", u"rel/x"}};
    for (const auto& [typed, clean] : folders)
        EXPECT_EQ(cleanBatchOutputFolder(typed), clean) << utf16ToUTF8(typed);
}

TEST(OutputNaming, HistoryKeepsTwentyWithTheLastOnTop) {
    std::vector<std::u16string> history = {u"a", u"b", u"c"};
    AddNameToHistory(history, u"a");
    EXPECT_EQ(history, (std::vector<std::u16string>{u"a", u"b", u"c"}));
    // A name already in the list moves to the front and is not added twice.
    AddNameToHistory(history, u"c");
    EXPECT_EQ(history, (std::vector<std::u16string>{u"c", u"a", u"b"}));
    AddNameToHistory(history, u"C"); // case counts
    EXPECT_EQ(history.front(), u"C");
    history.clear();
    // Fills the list to its limit with "0" to "19"; the new name then pushes out "19", which
    // leaves "18" at the end.
    for (int i = 0; i < 20; ++i)
        history.push_back(utf8ToUTF16(std::to_string(i)));
    AddNameToHistory(history, u"new");
    ASSERT_EQ(history.size(), 20u);
    EXPECT_EQ(history.front(), u"new");
    EXPECT_EQ(history.back(), u"18");
}

/// Photos with capture times written by exiftool, read as the file list reads them.
struct RecordsTest : ::testing::Test {
    batchtest::BatchFolder folder;
    // Initialised from the member above, so it has to be declared after it.
    fs::path dir = folder.path;
    // Returns the path of a copy of the test photo. A null date leaves the photo as it is;
    // otherwise exiftool writes the date in place, without leaving a backup file beside it. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    std::string photo(const std::string& name, const char* dateTime) {
        const std::string path = folder.photo("tulips.jpg", name);
        if (dateTime) {
            EXPECT_TRUE(iftest::runTool({"exiftool", "-q", "-overwrite_original",
                                         std::string("-DateTimeOriginal=") + dateTime, path}));
        }
        return path;
    }
};

TEST_F(RecordsTest, NamesFromCaptureTimesCounterAndFolders) {
    std::vector<BATCH_FILE> files(4);
    ASSERT_TRUE(ReadBatchFile(utf8ToUTF16(photo("Tulip.One.JPG", "2023:12:31 23:59:58")), files[0]));
    ASSERT_TRUE(ReadBatchFile(utf8ToUTF16(photo("b.jpg", "2024:01:01 00:00:07")), files[1]));
    ASSERT_TRUE(ReadBatchFile(utf8ToUTF16(photo("c:d.jpg", "2024:02:29 12:30:00")), files[2]));
    // Without an EXIF date the file time stands in.
    const std::string plain = photo("noexif", nullptr);
    ASSERT_TRUE(ReadBatchFile(utf8ToUTF16(plain), files[3]));
    EXPECT_EQ(files[0].width, 500);
    EXPECT_EQ(files[0].captured.year, 2023);
    EXPECT_EQ(files[0].captured.second, 58);
    // The file time is not fixed by the test, so only a lower bound can be checked.
    EXPECT_GE(files[3].captured.year, 2024);
    BATCH_FILE broken;
    // The first bytes are those of a JPEG, so the file cannot be refused by its name or its start
    // alone. The temporary stream closes at the end of the statement, before the file is read.
    std::ofstream((dir / "in" / "broken.jpg").string()) << "\xFF\xD8\xFF not a photo";
    EXPECT_FALSE(ReadBatchFile(utf8ToUTF16((dir / "in" / "broken.jpg").string()), broken));

    CBatchParams p;
    // The blanks and slashes around the folder must be gone from the output paths checked below.
    p.output.folder = u"  " + utf8ToUTF16((dir / "out").string()) + u"//";
    p.output.namePattern = u"*_$Y$M$D-$h$m$s_##";
    // The counter grows by one for each file from here: 08 for the first, 09 for the second.
    p.output.numberingStart = 8;
    p.output.dateSubfolder = true;
    p.output.format.fileType = BATCH_FORMAT_PNG;
    std::vector<BATCH_INPUT_ITEM> inputs;
    std::vector<BATCH_OUTPUT_ITEM> outputs;
    BuildBatchRecords(p, files, inputs, outputs);
    ASSERT_EQ(inputs.size(), 4u);
    ASSERT_EQ(outputs.size(), 4u);
    const std::u16string out = utf8ToUTF16((dir / "out").string());
    // Only the last dot splits off the extension, which is kept in lower case.
    EXPECT_EQ(inputs[0].name, u"Tulip.One");
    EXPECT_EQ(inputs[0].extension, u".jpg");
    EXPECT_EQ(inputs[3].extension, u"");
    EXPECT_EQ(inputs[1].index, 1);
    EXPECT_EQ(batchOutputPath(outputs[0]), out + u"/2023-12-31/Tulip.One_20231231-235958_08.png");
    EXPECT_EQ(batchOutputPath(outputs[1]), out + u"/2024-01-01/b_20240101-000007_09.png");
    // A source name with a forbidden character makes no name.
    EXPECT_EQ(outputs[2].name, u"");
    EXPECT_EQ(outputs[2].extension, u"");

    // Next to the sources, in rename/copy mode, without a date folder: the source's own extension.
    p.output.toSourceFolder = true;
    p.output.dateSubfolder = false;
    p.output.namePattern = u"*";
    p.mode = BATCH_MODE_RENAME;
    // Both lists still hold the records of the first run, so the checks below pass only if the
    // call replaces them.
    BuildBatchRecords(p, files, inputs, outputs);
    EXPECT_EQ(batchOutputPath(outputs[3]), utf8ToUTF16(plain));
    EXPECT_EQ(outputs[0].extension, u".jpg");
    // The two are "b.jpg" and "noexif", whose new paths are their own sources. The count relies on
    // a file system that tells ".jpg" from ".JPG".
    const std::vector<std::u16string> existing = ExistingBatchOutputs(outputs);
    EXPECT_EQ(existing.size(), 2u); // "Tulip.One.jpg" is not there (the source is ".JPG"); "c:d" has no name
}

} // namespace
