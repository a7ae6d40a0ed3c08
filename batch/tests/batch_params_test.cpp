// The batch parameters: the feature mask, the XML forms and their reading rules, "batch.xml", the preset
// form's take-over (AssignFrom), and the resize settings with their targets and summary.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <tinyxml.h>

#include "batch/params/BatchParams.h"
#include "batch/records/BatchRecords.h"
#include "controls/system/SystemHelpers.h"
#include "controls/text/UiText.h"
#include "foundation/text/XDictionary.h"
#include "foundation/text/XStringConversion.h"

namespace {

using namespace PECTRL;
namespace fs = std::filesystem;

/// Sets the feature mask for one test and gives the product's back afterwards.
struct MaskScope {
    explicit MaskScope(int mask) { setBatchFeatureMask(mask); }
    // Sets 7 and not the mask found at construction, so the end of an inner scope would also
    // change the mask for an outer one.
    ~MaskScope() { setBatchFeatureMask(7); }
};

// The document owns its elements and is gone on return, so the root is cloned and the caller owns
// the copy. Text without a root element gives null.
std::unique_ptr<TiXmlElement> parse(const std::string& text) {
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    return std::unique_ptr<TiXmlElement>(
        doc.RootElement() ? static_cast<TiXmlElement*>(doc.RootElement()->Clone()) : nullptr);
}

TEST(BatchFeatureMask, KeepsOnlyTheThreeBits) {
    // Bits above the lowest three are dropped: 15 becomes 7, 8 becomes 0, and -1, with all its
    // bits set, becomes 7.
    const std::pair<int, int> cases[] = {{15, 7}, {8, 0}, {5, 5}, {-1, 7}};
    for (const auto& [given, stored] : cases) {
        setBatchFeatureMask(given);
        EXPECT_EQ(getBatchFeatureMask(), stored) << given;
    }
    // The mask is global, so it is put back for the tests that follow.
    setBatchFeatureMask(7);
}

/// A parameters object with every field away from its default.
CLMBatchParams everythingSet() {
    CLMBatchParams p;
    p.mode = BATCH_MODE_CONVERT;
    p.output.toSourceFolder = true;
    p.output.folder = u"/photos/out";
    p.output.dateSubfolder = true;
    p.output.dateYearFirst = false;
    p.output.dateSeparator = 2;
    p.output.namePattern = u"IMG_####";
    p.output.numberingStart = 17;
    p.output.nameHistory = {u"a", u"b"};
    p.output.format.fileType = BATCH_FORMAT_TIFF;
    p.output.format.quality = 80;
    p.output.format.compression = 1;
    p.output.format.use16Bit = true;
    // Set as a handle; the XML carries only the description of the colour space.
    p.output.format.colorSpace = XColorSpace::builtIn(1);
    p.output.format.removeMetadata = 6;
    p.output.format.removeAllMetadata = true;
    p.rotateFlipOn = true;
    p.rotation = 2;
    p.flip = 1;
    p.resizeOn = true;
    // Width and height of 10 by 5 centimetres, as unit 2 is worked out in the target size test.
    p.resize.mode = 0;
    p.resize.unit = 2;
    p.resize.value1 = 10;
    p.resize.value2 = 5;
    p.metadataOn = true;
    p.metadataMods.text(1)->enabled = 1;
    p.metadataMods.text(1)->setText(u"Ann");
    p.overwriteOption = BATCH_OVERWRITE_SKIP;
    p.showFolderAfterBatch = false;
    p.removeProcessed = true;
    p.inputFileType = BATCH_FORMAT_WEBP;
    p.sortKey = 2;
    p.ascending = false;
    p.thumbnailSize = 2;
    p.previewEffect = false;
    p.highQualityThumbnails = true;
    p.lastInputFolder = u"/photos/in";
    // Each call makes a new id, so a test has to compare ids with the very object it used, not
    // with a second result of this function.
    p.adjustmentPresetId.generate();
    return p;
}

TEST(BatchParams, FullFormReadsBackWithoutTheColourHandle) {
    // With mask 0 the mode, the basic edits and the metadata take part in the XML; with 7 they are
    // left out.
    MaskScope everything(0);
    // Edit mode: the basic edits are kept in that mode only.
    CLMBatchParams p = everythingSet();
    p.mode = BATCH_MODE_EDIT;
    TiXmlElement root("batch_settings");
    p.WriteXml(&root, false);
    CLMBatchParams back;
    back.ReadXml(&root, false);
    EXPECT_EQ(back.mode, p.mode);
    EXPECT_EQ(back.output.folder, p.output.folder);
    EXPECT_EQ(back.output.toSourceFolder, p.output.toSourceFolder);
    EXPECT_EQ(back.output.dateSubfolder, p.output.dateSubfolder);
    EXPECT_EQ(back.output.dateYearFirst, p.output.dateYearFirst);
    EXPECT_EQ(back.output.dateSeparator, p.output.dateSeparator);
    EXPECT_EQ(back.output.namePattern, p.output.namePattern);
    EXPECT_EQ(back.output.numberingStart, p.output.numberingStart);
    EXPECT_EQ(back.output.nameHistory, p.output.nameHistory);
    EXPECT_EQ(back.output.format.fileType, p.output.format.fileType);
    EXPECT_EQ(back.output.format.quality, p.output.format.quality);
    EXPECT_EQ(back.output.format.compression, p.output.format.compression);
    EXPECT_EQ(back.output.format.use16Bit, p.output.format.use16Bit);
    EXPECT_EQ(back.output.format.removeMetadata, p.output.format.removeMetadata);
    EXPECT_EQ(back.output.format.removeAllMetadata, p.output.format.removeAllMetadata);
    // Reading does not look the colour space up: the handle stays empty and the name waits in
    // colorSpaceName.
    EXPECT_TRUE(back.output.format.colorSpace.isEmpty());
    EXPECT_EQ(back.output.format.colorSpaceName,
              std::u16string(XColorSpace::builtIn(1).description().view()));
    EXPECT_EQ(back.rotateFlipOn, p.rotateFlipOn);
    EXPECT_EQ(back.rotation, p.rotation);
    EXPECT_EQ(back.flip, p.flip);
    EXPECT_EQ(back.resizeOn, p.resizeOn);
    EXPECT_EQ(back.resize, p.resize);
    EXPECT_EQ(back.metadataOn, p.metadataOn);
    EXPECT_EQ(back.metadataMods.text(1)->value->text, u"Ann");
    EXPECT_EQ(back.overwriteOption, p.overwriteOption);
    EXPECT_EQ(back.showFolderAfterBatch, p.showFolderAfterBatch);
    EXPECT_EQ(back.removeProcessed, p.removeProcessed);
    EXPECT_EQ(back.inputFileType, p.inputFileType);
    EXPECT_EQ(back.sortKey, p.sortKey);
    EXPECT_EQ(back.ascending, p.ascending);
    EXPECT_EQ(back.thumbnailSize, p.thumbnailSize);
    EXPECT_EQ(back.previewEffect, p.previewEffect);
    EXPECT_EQ(back.highQualityThumbnails, p.highQualityThumbnails);
    EXPECT_EQ(back.lastInputFolder, p.lastInputFolder);
    EXPECT_EQ(back.adjustmentPresetId, p.adjustmentPresetId);

    // A colour-space name read from a file whose handle was never resolved is written back unchanged.
    TiXmlElement again("batch_settings");
    // The object written here has no handle, so its stored name is the only source for the text.
    back.WriteXml(&again, false);
    CLMBatchParams third;
    third.ReadXml(&again, false);
    EXPECT_EQ(third.output.format.colorSpaceName, back.output.format.colorSpaceName);
}

TEST(BatchParams, ReadingRules) {
    MaskScope everything(0);
    struct Case {
        const char* xml;
        // Passed to ReadXml as its second argument, which chooses the preset form.
        bool preset;
        std::function<void(const CLMBatchParams&)> check;
    } cases[] = {
        {"<r><output><format><quality>250</quality><bit_depth>12</bit_depth><file_type>webp</file_type>"
         "<compression>LZW</compression></format><num_start>-5</num_start></output></r>",
         false,
         [](const CLMBatchParams& p) {
             // A number out of range goes to the nearest limit: 250 becomes 100 here, and a start
             // of -5 becomes 0.
             EXPECT_EQ(p.output.format.quality, 100);
             // Only a depth of 16 turns this on; 12 does not.
             EXPECT_FALSE(p.output.format.use16Bit);
             EXPECT_EQ(p.output.format.fileType, BATCH_FORMAT_BMP);
             EXPECT_EQ(p.output.format.compression, 1);
             EXPECT_EQ(p.output.numberingStart, 0);
             EXPECT_EQ(p.output.namePattern, u""); // emptied, no "filename"
             EXPECT_EQ(p.output.dateSeparator, 0);
         }},
        {"<r><basic_edit><flip>vert</flip></basic_edit></r>", true,
         [](const CLMBatchParams& p) {
             // A "flip" or "rotate" placed directly under "basic_edit" switches the section on by
             // itself, without a "rotate_flip" element. The one that is not given is 0.
             EXPECT_TRUE(p.rotateFlipOn);
             EXPECT_EQ(p.rotation, 0);
             EXPECT_EQ(p.flip, 2);
             EXPECT_TRUE(p.resizeOn); // left as it was
         }},
        {"<r><basic_edit><rotate>cw</rotate></basic_edit></r>", true,
         [](const CLMBatchParams& p) {
             EXPECT_TRUE(p.rotateFlipOn);
             EXPECT_EQ(p.rotation, 2);
             EXPECT_EQ(p.flip, 0);
         }},
        {"<r><mode>rename</mode><overwrite_option>whatever</overwrite_option><lmpreset>not an "
         "id</lmpreset></r>",
         false,
         [](const CLMBatchParams& p) {
             EXPECT_EQ(p.mode, BATCH_MODE_RENAME);
             // An unknown text falls back to asking.
             EXPECT_EQ(p.overwriteOption, BATCH_OVERWRITE_ASK);
             EXPECT_FALSE(p.adjustmentPresetId.isNullID()); // a text that does not parse keeps the id
             EXPECT_TRUE(p.metadataOn);                     // no "metadata": as it was
         }},
        {"<r><sort ascending=\"yes\">size</sort><thumb_type>medium</thumb_type><input_file_type>raw"
         "</input_file_type><metadata enable=\"no\"/></r>",
         false,
         [](const CLMBatchParams& p) {
             EXPECT_EQ(p.sortKey, 3);
             EXPECT_TRUE(p.ascending);
             EXPECT_EQ(p.thumbnailSize, 1);
             EXPECT_EQ(p.inputFileType, BATCH_FORMAT_RAW);
             EXPECT_FALSE(p.metadataOn);
             EXPECT_TRUE(p.adjustmentPresetId.isNullID()); // no "lmpreset": nil
         }},
    };
    for (const Case& c : cases) {
        CLMBatchParams p;
        // These fields are set before reading so that a check can tell a value that was left alone
        // from one that was reset. An absent "metadata" keeps the switch on, for example, while an
        // absent "lmpreset" clears the id.
        p.resizeOn = true;
        p.metadataOn = true;
        p.adjustmentPresetId.generate();
        p.ascending = false;
        // The parsed element is a temporary that lives until the end of this statement, so the raw
        // pointer is valid for the whole call.
        p.ReadXml(parse(c.xml).get(), c.preset);
        c.check(p);
    }
}

TEST(BatchParams, ProductMaskHidesModeBasicEditAndMetadata) {
    MaskScope product(7);
    CLMBatchParams p = everythingSet();
    // Basic edits are written in edit mode only, so in this mode their absence can come from
    // nothing but the mask.
    p.mode = BATCH_MODE_EDIT;
    for (bool preset : {false, true}) {
        TiXmlElement root("r");
        p.WriteXml(&root, preset);
        EXPECT_EQ(root.FirstChildElement("mode"), nullptr);
        EXPECT_EQ(root.FirstChildElement("basic_edit"), nullptr);
        EXPECT_EQ(root.FirstChildElement("metadata"), nullptr);
    }
    CLMBatchParams read;
    // Switched on first, so the checks below prove that a masked reading switches the sections off
    // and does not just skip their elements.
    read.rotateFlipOn = read.resizeOn = read.metadataOn = true;
    read.ReadXml(
        parse("<r><mode>convert</mode><basic_edit><rotate_flip enable=\"true\"/><resize enable=\"true\"/>"
              "</basic_edit><metadata enable=\"true\"/></r>")
            .get(),
        false);
    // The "convert" of the text is not taken over.
    EXPECT_EQ(read.mode, BATCH_MODE_EDIT);
    EXPECT_FALSE(read.rotateFlipOn);
    EXPECT_FALSE(read.resizeOn);
    EXPECT_FALSE(read.metadataOn);
}

TEST(BatchParams, PresetFormAndAssignFrom) {
    MaskScope everything(0);
    CLMBatchParams dialog;
    // Ten names, so that a history lost or replaced by the two names of the preset shows in the
    // size.
    dialog.output.nameHistory = {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10"};
    dialog.output.format.fileType = BATCH_FORMAT_PNG;
    dialog.lastInputFolder = u"/keep";
    dialog.inputFileType = BATCH_FORMAT_JPEG;

    CLMBatchParams preset = everythingSet();
    TiXmlElement root("lm_batch_preset");
    // The preset form leaves out what belongs to the dialog: the name history and the last input
    // folder.
    preset.WriteXml(&root, true);
    EXPECT_EQ(root.FirstChildElement("output")->FirstChildElement("filename_list"), nullptr);
    EXPECT_EQ(root.FirstChildElement("last_input_folder"), nullptr);

    // A preset in rename/copy mode keeps the dialog's output format; the history and the list settings stay.
    CLMBatchParams renaming = everythingSet();
    renaming.mode = BATCH_MODE_RENAME;
    // The preset holds TIFF, yet the dialog keeps its PNG because of the rename mode. The name
    // pattern, the preset id and the basic edits are still taken over.
    dialog.AssignFrom(renaming);
    EXPECT_EQ(dialog.mode, BATCH_MODE_RENAME);
    EXPECT_EQ(dialog.output.format.fileType, BATCH_FORMAT_PNG);
    EXPECT_EQ(dialog.output.nameHistory.size(), 10u);
    EXPECT_EQ(dialog.output.namePattern, u"IMG_####");
    EXPECT_EQ(dialog.lastInputFolder, u"/keep");
    EXPECT_EQ(dialog.inputFileType, BATCH_FORMAT_JPEG);
    EXPECT_EQ(dialog.adjustmentPresetId, renaming.adjustmentPresetId);

    // Sections switched off in the preset switch off and keep the dialog's values.
    CLMBatchParams plain;
    plain.mode = BATCH_MODE_EDIT;
    // Works on the result of the first take-over: the rotation 2 and the unit 2 checked below came
    // from the renaming preset. In edit mode the format is copied again, so PNG gives way to the
    // JPEG of a fresh object.
    dialog.AssignFrom(plain);
    EXPECT_FALSE(dialog.rotateFlipOn);
    EXPECT_EQ(dialog.rotation, 2);
    EXPECT_FALSE(dialog.resizeOn);
    EXPECT_EQ(dialog.resize.unit, 2);
    EXPECT_EQ(dialog.output.format.fileType, BATCH_FORMAT_JPEG);
}

TEST(BatchParams, BatchXmlKeepsPlacementAndParameters) {
    MaskScope product(7);
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("lmbatchxml-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "batch.xml").string();
    CLMBatchParams p;
    p.output.folder = u"/out";
    // A negative position is valid and has to survive, as for a window that reaches over the left
    // edge of the screen.
    BATCH_WND_INFO wnd{true, -20, 30, 800, 600};
    ASSERT_TRUE(SaveBatchSettings(file, p, wnd));
    CLMBatchParams back;
    BATCH_WND_INFO read;
    ASSERT_TRUE(LoadBatchSettings(file, back, read));
    EXPECT_TRUE(read.maximized);
    EXPECT_EQ(read.x, -20);
    EXPECT_EQ(read.height, 600);
    EXPECT_EQ(back.output.folder, u"/out");
    // An output folder of any name comes back byte for byte, and the rest of the file with it.
    for (const char* folder : {"/out/latin1\xE9\xFF", "/out/with  spaces ", "/out/Caf\xC3\xA9 100%"}) {
        // The first name has bytes that are not UTF-8, and the second has a double blank and one
        // at its end, which TinyXML would condense by default. Both have to pass through UTF-16
        // and the file unchanged.
        p.output.folder = utf8ToUTF16(folder);
        ASSERT_TRUE(SaveBatchSettings(file, p, wnd));
        CLMBatchParams named;
        ASSERT_TRUE(LoadBatchSettings(file, named, read)) << folder;
        EXPECT_EQ(utf16ToUTF8(named.output.folder), folder);
        EXPECT_EQ(read.height, 600) << folder;
    }

    // Out of range, not a number, missing or broken: clamped, defaults, nothing read.
    std::ofstream(file) << "<batch_settings><wnd_info><x>99999999</x><y>abc</y></wnd_info>"
                           "<output><num_start>many</num_start></output></batch_settings>";
    // The file loads although single values are bad, since each value is repaired on its own:
    // 99999999 is clamped to 65535, "abc" gives 0, and "many" gives the default start number 1.
    ASSERT_TRUE(LoadBatchSettings(file, back, read));
    EXPECT_EQ(read.x, 65535);
    EXPECT_EQ(read.y, 0);
    EXPECT_EQ(back.output.numberingStart, 1);
    // Elements that are never closed make the whole load fail, unlike a bad value.
    std::ofstream(file) << "<batch_settings><wnd_info>";
    EXPECT_FALSE(LoadBatchSettings(file, back, read));
    EXPECT_FALSE(LoadBatchSettings((dir / "none.xml").string(), back, read));
    fs::remove_all(dir);
}

// A text either fails to load or loads with each value in its range. The range checks also run
// after a failed load, so the parameters have to stay usable then too.
TEST(BatchParams, HostileBatchXmlLoadsNothingOrValuesInTheirRanges) {
    MaskScope everything(0);
    const fs::path dir = fs::temp_directory_path() / ("lmbatchhostile-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "batch.xml").string();
    std::string deep;
    // Opens 200000 elements and closes none, so a reader that calls itself for each level would
    // run out of stack.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    // Long, within the file's size limit.
    const std::string longText(1 << 19, 'x');
    const struct Case {
        const char* what;
        // A string with its own length, because the binary row starts with a zero byte and would
        // be empty as a C string. Its 20 bytes are 5 before the name, 14 for "batch_settings" and
        // 1 after. The literal is split after \x01, or the "ba" that follows would be read as more
        // hex digits of that escape.
        std::string text;
        bool loads;
    } cases[] = {
        {"binary",
         std::string("\0\xFF\xFE<\x01"
                     "batch_settings\x80",
                     20),
         false},
        {"empty", "", false},
        {"deep nesting", "<batch_settings>" + deep, false},
        {"unclosed", "<batch_settings><output><folder>/x", false},
        {"overflowing numbers",
         "<batch_settings><output><format><quality>99999999999999999999999</quality><remove_metadata>-7"
         "</remove_metadata></format><num_start>1e400</num_start></output></batch_settings>",
         true},
        {"numbers in other forms",
         "<batch_settings><output><format><quality>0x20</quality><bit_depth> 16 </bit_depth></format>"
         "<num_start>-0</num_start></output></batch_settings>",
         true},
        {"resize not finite",
         "<batch_settings><basic_edit><resize enable=\"true\"><mode>width_height</mode><width>nan</width>"
         "<height>-inf</height><resolution>1e999</resolution></resize></basic_edit></batch_settings>",
         true},
        {"resize far out",
         "<batch_settings><basic_edit><resize enable=\"1\"><mode>pixels</mode><unit>cm</unit>"
         "<mega_pixels>1e308</mega_pixels><resolution>-5</resolution></resize></basic_edit>"
         "</batch_settings>",
         true},
        {"bytes that are no UTF-8",
         "<batch_settings><output><folder>/out/\xC3\x28\xFF</folder><filename>\xE2\x82</filename></output>"
         "</batch_settings>",
         false},
        {"a long folder and an empty pattern in the history",
         "<batch_settings><output><folder>/out/" + longText +
             "</folder><filename_list><filename/>"
             "<filename>\xF0\x9F\x98\x80#</filename></filename_list></output></batch_settings>",
         true},
        {"elements where texts belong",
         "<batch_settings><mode><mode>convert</mode></mode><output><format><file_type><b/></file_type>"
         "</format></output><sort ascending=\"maybe\"><x/></sort><lmpreset><id/></lmpreset>"
         "</batch_settings>",
         true},
    };
    for (const Case& c : cases) {
        // Adds the name of the row to each failure reported in this pass.
        SCOPED_TRACE(c.what);
        {
            // The block ends the stream, so the text is flushed to the file before the load reads
            // it. Binary mode keeps the bytes as given.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.text;
        }
        CLMBatchParams p;
        BATCH_WND_INFO wnd;
        // An EXPECT, so that the range checks still run when the result is wrong.
        EXPECT_EQ(LoadBatchSettings(file, p, wnd), c.loads);
        EXPECT_GE(p.output.format.quality, 1);
        EXPECT_LE(p.output.format.quality, 100);
        // The rows try 1e400, which is too large for a double, and -0.
        EXPECT_GE(p.output.numberingStart, 0);
        EXPECT_LE(p.output.numberingStart, 999999);
        EXPECT_GE(p.output.format.removeMetadata, 0);
        EXPECT_LE(p.output.format.removeMetadata, 255);
        // The rows give 1e999 and -5, which have to end within these limits.
        EXPECT_GE(p.resize.resolution, 1.0);
        EXPECT_LE(p.resize.resolution, 10000.0);
        // A clamp made of comparisons can let NaN through, since NaN compares false with
        // everything, so finiteness is checked on its own.
        for (double v : {p.resize.value1, p.resize.value2}) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_GT(v, 0.0);
            EXPECT_LE(v, 65000.0);
        }
        // One row has a "mode" element inside "mode" where a text belongs; the value still has to
        // be one of the three modes.
        EXPECT_GE(p.mode, 0);
        EXPECT_LE(p.mode, 2);
        // What was read is written back whole and reads the same.
        if (c.loads) {
            // A second file, so the saved form is tested and not the text of the row.
            const std::string again = (dir / "again.xml").string();
            ASSERT_TRUE(SaveBatchSettings(again, p, wnd));
            CLMBatchParams back;
            ASSERT_TRUE(LoadBatchSettings(again, back, wnd));
            // Matters most for the row with the long folder, which must not be cut. The history is
            // compared with what the first load kept, not with the text of the row.
            EXPECT_EQ(back.output.folder, p.output.folder);
            EXPECT_EQ(back.output.nameHistory, p.output.nameHistory);
            EXPECT_EQ(back.output.format.quality, p.output.format.quality);
            EXPECT_EQ(back.resize.value1, p.resize.value1);
        }
    }
    // The path exists and ends in ".xml" but is a folder, which has to count as a failed load.
    fs::create_directories(dir / "folder.xml");
    CLMBatchParams p;
    BATCH_WND_INFO wnd;
    EXPECT_FALSE(LoadBatchSettings((dir / "folder.xml").string(), p, wnd));
    fs::remove_all(dir);
}

TEST(ResizeSettings, TargetSizes) {
    // Mode 0 sets width and height, 1 the long edge, 2 the short edge and 3 the megapixels. With
    // the aspect kept, a long edge of 1000 turns 4000x3000 into 1000x750; without it only the long
    // edge changes, giving 1000x3000. For 2 megapixels the factor is the root of 2/12, about
    // 0.408, so 4000x3000 becomes 1633x1225.
    struct Case {
        int mode, unit;
        // Unit 0 is pixels, 2 centimetres and 3 percent. At 300 per inch, 10 cm gives 10 / 2.54 *
        // 300 = 1181 pixels and 5 cm gives 591. Mode 0 takes both values as they are, even when
        // the aspect is to be kept.
        double v1, v2;
        // With dontEnlarge a target above the source gives the source size: a long edge of 8000
        // leaves 4000x3000 as it is.
        bool keep, dontEnlarge, setResolution;
        int64_t w, h;
        int64_t tw, th;
    } cases[] = {
        {1, 0, 1000, 0, true, false, false, 4000, 3000, 1000, 750},
        {1, 0, 1000, 0, true, false, false, 3000, 4000, 750, 1000},
        {1, 0, 1000, 0, true, false, false, 3000, 3000, 1000, 1000},
        {1, 0, 1000, 0, false, false, false, 4000, 3000, 1000, 3000},
        {0, 3, 50, 200, true, false, false, 4000, 3000, 2000, 6000},
        {0, 3, 50, 200, true, true, false, 4000, 3000, 2000, 6000}, // percent ignores "do not enlarge"
        {3, 0, 2, 0, true, false, false, 4000, 3000, 1633, 1225},
        {3, 3, 2, 0, true, true, false, 1000, 1000, 1000, 1000},
        {0, 2, 10, 5, true, false, true, 4000, 3000, 1181, 591},
        {2, 0, 10, 0, true, false, false, 1, 4000, 10, 40000},
        {2, 0, 10, 0, true, false, false, 4000, 1, 40000, 10},
        {1, 0, 8000, 0, true, true, false, 4000, 3000, 4000, 3000},
        {1, 3, 50, 0, true, false, false, 4000, 3000, 2000, 1500},
    };
    for (const Case& c : cases) {
        // New settings for each row, so nothing carries over from the row before.
        BATCH_RESIZE_SETTINGS s;
        s.mode = c.mode;
        s.unit = c.unit;
        s.value1 = c.v1;
        s.value2 = c.v2;
        s.keepAspect = c.keep;
        s.dontEnlarge = c.dontEnlarge;
        s.setResolution = c.setResolution;
        s.resolution = 300;
        s.resolutionUnit = 7;
        int64_t tw = 0, th = 0;
        // The 72 is the resolution of the image itself. The centimetre row sets its own
        // resolution, so 300 counts there; with 72 its width would be 283 and not 1181.
        ComputeResizeTarget(s, c.w, c.h, 72, 7, tw, th);
        EXPECT_EQ(tw, c.tw) << c.mode << " " << c.unit << " " << c.w << "x" << c.h;
        EXPECT_EQ(th, c.th) << c.mode << " " << c.unit << " " << c.w << "x" << c.h;
    }
}

TEST(ResizeSettings, XmlAndSummary) {
    // New settings take their width and height from this size, so it has to be set before the
    // object is made.
    setResizeScreenSize(2560, 1440);
    BATCH_RESIZE_SETTINGS fresh;
    EXPECT_EQ(fresh.value1, 2560);
    EXPECT_EQ(fresh.value2, 1440);
    // The size is kept outside the settings objects, so it is replaced here before more of them
    // are made.
    setResizeScreenSize(1920, 1080);

    BATCH_RESIZE_SETTINGS s;
    s.mode = 2;
    s.unit = 1;
    s.value1 = 4.25;
    s.setResolution = true;
    s.resolution = 300;
    // Differs from 7, the value used when the element is absent, so the comparison shows that it
    // was written and read.
    s.resolutionUnit = 3;
    s.keepAspect = false;
    TiXmlElement e("resize");
    WriteResizeXml(s, &e);
    BATCH_RESIZE_SETTINGS back;
    EXPECT_TRUE(ReadResizeXml(back, &e));
    EXPECT_EQ(back, s);
    // A missing element is reported as false.
    EXPECT_FALSE(ReadResizeXml(back, nullptr));
    // Values are clamped to the unit's range.
    EXPECT_TRUE(ReadResizeXml(back, parse("<resize><mode>long_edge</mode><long_edge>70000</long_edge>"
                                          "<resolution>0</resolution></resize>")
                                        .get()));
    EXPECT_EQ(back.value1, 65000);
    EXPECT_EQ(back.resolution, 1);
    // The object held 3 from the reading above, so an element that is absent resets its field and
    // does not keep the old value.
    EXPECT_EQ(back.resolutionUnit, 7);

    // Loads the three texts from memory, so the summary below does not depend on the language
    // files.
    localization::dictionary::shared().loadBytes(
        "\"IDS_RESIZE\"=\"Resize\";\n\"IDS_BATCHDLG_LONG_EDGE\"=\"Long "
        "edge\";\n\"IDS_UNIT_PIXELS\"=\"pixels\";\n");
    BATCH_RESIZE_SETTINGS longEdge;
    longEdge.mode = 1;
    longEdge.value1 = 1000;
    EXPECT_EQ(DescribeResize(longEdge), u"Resize: Long edge 1000 pixels");
    BATCH_RESIZE_SETTINGS percent;
    percent.mode = 0;
    percent.unit = 3;
    percent.value1 = percent.value2 = 50;
    // The multiplication sign takes exactly four hex digits, so the "50" behind it is text.
    EXPECT_EQ(DescribeResize(percent), u"Resize: 50\u00D750 %");
    // The second argument is the largest number of decimals: zeros at the end go, so 3.0 gives
    // "3", while the zero inside 10.05 stays.
    EXPECT_EQ(FormatDecimal(10.05, 2), u"10.05");
    EXPECT_EQ(FormatDecimal(3.0, 1), u"3");
    EXPECT_EQ(FormatDecimal(7, 0), u"7");
}

TEST(BatchTexts, EveryKeyOfTheBatchAndTheApplicationPiecesHasAnEnglishText) {
    LoadLanguageFiles(utf8ToUTF16(std::string(LUMIDERMA_PROGRAM_FOLDER) + "/dict").c_str());
    std::set<std::string> keys;
    // Finds keys written as whole u"" literals; a key put together at run time is not seen. The
    // group holds the key without its quotes.
    const std::regex key("u\"(IDS_[A-Z0-9_]+)\"");
    for (const char* folder : {"/batch", "/app"})
        for (const auto& file :
             fs::recursive_directory_iterator(std::string(LUMIDERMA_SOURCE_FOLDER) + folder)) {
            // Headers are not searched, and keys used only in tests do not count.
            if (file.path().extension() != ".cpp" ||
                file.path().string().find("/tests/") != std::string::npos)
                continue;
            std::ifstream in(file.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The iterator keeps references to the text and the expression, so both have to
            // outlive the loop. A default-made iterator marks the end.
            for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it)
                keys.insert((*it)[1]);
        }
    // Without any keys the loop below would check nothing and pass, so a minimum is asked for.
    EXPECT_GE(keys.size(), 20u);
    for (const std::string& k : keys) {
        const std::u16string wide = utf8ToUTF16(k);
        // A key without a text comes back as itself, so equality means that the text is missing.
        EXPECT_NE(std::u16string(GetLangString(wide.c_str())), wide) << k << " has no English text";
    }
}

} // namespace
