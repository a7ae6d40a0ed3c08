// Hostile filter records: what a host gets wrong ends the run with a code, never with a crash, an
// editor started for nothing, a block left behind or a write into the host's document.

#include <gtest/gtest.h>

#include "plugin_test_support.h"

using namespace pshost;
using pstest::PluginFixture;
namespace fs = std::filesystem;

TEST_F(PluginFixture, HostileRecordsAreRefusedWithCodes) {
    // Each row spoils the run through `tweak`, which edits the filter record, through `host`,
    // which edits the host's settings, or through both. A hook left empty means that side stays as
    // it was.
    struct Case {
        const char* what;
        std::function<void(FilterRecord&)> tweak;
        std::function<void(HostSettings&)> host;
        int16_t result;
    } cases[] = {
        {"zero size",
         [](FilterRecord& r) {
             r.imageSize = {0, 0};
         },
         {},
         106},
        {"negative width", [](FilterRecord& r) { r.imageSize.h = -5; }, {}, 106},
        {"rectangle outside the image",
         [](FilterRecord& r) {
             // Rectangles are given as top, left, bottom, right. On this document, 16 wide and 12
             // high, the bottom of 12 still fits but the right edge of 40 lies past the width.
             r.filterRect = {0, 0, 12, 40};
         },
         {},
         106},
        {"rectangle before the image",
         [](FilterRecord& r) {
             r.filterRect = {-1, 0, 12, 16};
         },
         {},
         106},
        {"empty rectangle",
         [](FilterRecord& r) {
             // Top and bottom are both 4, so the rectangle is 5 wide but has no rows.
             r.filterRect = {4, 4, 4, 9};
         },
         {},
         106},
        {"big document rectangle outside",
         [](FilterRecord& r) {
             // A right edge of 100000 does not fit a 16-bit coordinate, so this row uses the
             // 32-bit rectangle and has its host hook turn `bigDocument` on.
             r.bigDocumentData->filterRect32 = {0, 0, 12, 100000};
         },
         [](HostSettings& s) { s.bigDocument = true; }, 106},
        {"big document of no pixels",
         [](FilterRecord& r) {
             // Only the height is zero here; the width of 16 is the document's own. One empty side
             // must be enough for the refusal.
             r.bigDocumentData->imageSize32 = {0, 16};
         },
         [](HostSettings& s) { s.bigDocument = true; }, 106},
        {"row bytes too small", {}, [](HostSettings& s) { s.reportedRowBytesDelta = -1; }, 106},
        {"negative row bytes", {}, [](HostSettings& s) { s.reportedRowBytesDelta = -1000; }, 106},
        {"no pixels given", {}, [](HostSettings& s) { s.withholdData = true; }, 105},
        {"no advance state", [](FilterRecord& r) { r.advanceState = nullptr; }, {}, 105},
        {"32-bit depth",
         [](FilterRecord& r) {
             // The mode changes together with the depth, so the record agrees with itself and it
             // is the 32-bit format that gets refused.
             r.depth = 32;
             r.imageMode = pi::plugInModeRGB96;
         },
         {},
         103},
        {"depth 12", [](FilterRecord& r) { r.depth = 12; }, {}, 103},
        {"CMYK", [](FilterRecord& r) { r.imageMode = pi::plugInModeCMYKColor; }, {}, 103},
        {"no planes", [](FilterRecord& r) { r.planes = 0; }, {}, 103},
        {"RGB of two planes", [](FilterRecord& r) { r.planes = 2; }, {}, 103},
        {"transparency without its plane", [](FilterRecord& r) { r.inTransparencyMask = 1; }, {}, 106},
        {"profile larger than its handle", [](FilterRecord& r) { r.iCCprofileSize = 1 << 20; }, {}, 106},
        {"no host window", [](FilterRecord& r) { r.platformData = nullptr; }, {}, 101},
    };
    for (const Case& c : cases) {
        // Settings outlive a run, so without this reset a row such as the one withholding pixels
        // would spoil all rows after it.
        host->settings = HostSettings();
        if (c.host)
            c.host(host->settings);
        Document d = pstest::flatDocument(16, 12, false, 8, {10, 100, 200});
        // The document needs a real profile for the row that claims 1 << 20 bytes: the claimed
        // size has to disagree with an existing handle.
        d.iccProfile = XColorSpace::builtIn(0).iccData();
        host->document = d;
        // One fixture serves all rows, so the check below compares the number of reports before
        // and after the run.
        const size_t reportsBefore = reports().size();
        FilterRun run;
        // A dialog run is one that would normally open the editor, so a missing report shows the
        // refusal came before the launch.
        run.dialog = true;
        run.tweak = c.tweak;
        EXPECT_EQ(host->runFilter(run), c.result) << c.what;
        // `d` stays as the untouched reference, because the host works on its own copy of the
        // document.
        EXPECT_EQ(host->document.layers[0].pixels, d.layers[0].pixels) << c.what;
        EXPECT_EQ(reports().size(), reportsBefore) << c.what << ": the editor was started";
        EXPECT_TRUE(pstest::leftoverBlocks().empty()) << c.what;
    }
    // The host's handles: none left undisposed by the plug-in, none disposed that it did not own.
    EXPECT_EQ(badHandleUses(), 0u);
}

// Calls with no record or no result are refused without touching anything.
TEST_F(PluginFixture, EntryWithoutRecordOrResult) {
    // The test loads the plug-in itself and calls its entry directly, since a run through the host
    // comes with a record and a place for the result.
    PluginLibrary filter;
    std::string error;
    ASSERT_TRUE(filter.load(pstest::kFilterFile, error)) << error;
    auto entry = reinterpret_cast<FilterPluginMainProc>(filter.entry());
    intptr_t data = 0;
    // Starting from 0, the 100 expected below can only have been written by the entry.
    int16_t result = 0;
    entry(pi::filterSelectorStart, nullptr, &data, &result);
    EXPECT_EQ(result, 100);
    entry(pi::filterSelectorStart, &host->record(), &data, nullptr); // nowhere to answer: nothing happens
    // The next well-formed run works: the failed call left no object behind.
    host->document = pstest::flatDocument(8, 8, false, 8, {1, 2, 3});
    FilterRun run;
    run.dialog = true;
    EXPECT_EQ(host->runFilter(run), 0);
}

// A broken installation gives the installation code whatever the host does.
TEST_F(PluginFixture, InstallationFaults) {
    struct Case {
        const char* what;
        // The hook gets the fixture because the faults lie in its folders and in the environment,
        // not in the filter record.
        std::function<void(PluginFixture&)> spoil;
    } cases[] = {
        {"no program record", [](PluginFixture& f) { fs::remove(f.dataFolder + "/appinfo.xml"); }},
        {"record of another kind",
         [](PluginFixture& f) {
             std::ofstream(f.dataFolder + "/appinfo.xml") << "<other><path>/</path></other>";
         }},
        {"record without a version",
         [](PluginFixture& f) {
             // The path is the correct program folder, so the absent version is the only fault in
             // this record.
             std::ofstream(f.dataFolder + "/appinfo.xml")
                 << "<appinfo><path>" << f.programFolder << "</path></appinfo>";
         }},
        {"no editor in the program folder",
         [](PluginFixture& f) { fs::remove(f.programFolder + "/Lumiderma"); }},
        {"no language files", [](PluginFixture& f) { fs::remove_all(f.programFolder + "/dict"); }},
        {"no data home",
         [](PluginFixture& f) { ::setenv("XDG_DATA_HOME", (f.root / "missing").c_str(), 1); }},
    };
    for (const Case& c : cases) {
        // Each fault removes or overwrites part of the installation, so every row needs a fresh
        // one. Tearing down first pairs with the set-up the framework did before the body, and the
        // last set-up is left for the framework to tear down.
        TearDown();
        SetUp();
        // The fault must come after the set-up, which would otherwise repair it, and before the
        // run that has to notice it.
        c.spoil(*this);
        host->document = pstest::flatDocument(8, 8, false, 8, {1, 2, 3});
        FilterRun run;
        run.dialog = true;
        EXPECT_EQ(host->runFilter(run), 102) << c.what;
        EXPECT_TRUE(reports().empty()) << c.what;
    }
}
