// Batch presets: created from the dialog's parameters (without the name history and list settings),
// applied to the dialog under the applying flag, overwritten in place, and read under the feature mask.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "batch/presets/BatchPresets.h"
#include "batch/records/BatchRecords.h"
#include "foundation/tests/hostile_xml_support.h"
#include "foundation/text/XStringConversion.h"

namespace {

using namespace PECTRL;
namespace fs = std::filesystem;

/// The dialog's side: its parameters, and what the manager asked of it.
struct DialogStandIn : IBatchPresetTarget {
    CLMBatchParams params;
    // Set by the fixture or the test after the manager exists, since the manager's constructor
    // already takes the dialog. While it is null, applyingSeen stays false.
    CBatchPresetsManager* manager = nullptr;
    int applied = 0;
    bool applyingSeen = false;
    UniqueID refreshed;
    void StorePresetParams(CBatchPreset& preset) override { params.CopyTo(*preset.params); }
    bool ApplyPreset(CBatchPreset* preset) override {
        if (!preset)
            return false;
        // The flag has to be sampled here, inside the callback: once the manager's ApplyPreset has
        // returned, IsApplying() is false again.
        applyingSeen = manager && manager->IsApplying();
        params.AssignFrom(*preset->params);
        ++applied;
        return true;
    }
    void RefreshBatchPresetList(const UniqueID& id) override { refreshed = id; }
};

// Scripted answers in place of the user. Each name prompt takes the next entry of names, and an
// empty list acts as a cancelled prompt. Message boxes are answered with Yes, and the file and
// folder choosers are cancelled.
struct NameUI : IPresetsUI {
    std::vector<std::u16string> names;
    bool AskPresetName(const std::u16string&, const std::u16string&, const std::vector<std::u16string>*, bool,
                       std::u16string& name) override {
        if (names.empty())
            return false;
        name = names.front();
        names.erase(names.begin());
        return true;
    }
    int ShowMessageBox(const std::u16string&, unsigned) override { return kPresetsIdYes; }
    bool ChooseImportFiles(const std::u16string&, const std::u16string&, const std::u16string&,
                           std::vector<std::u16string>&) override {
        return false;
    }
    bool ChooseExportFile(const std::u16string&, const std::u16string&, const std::u16string&,
                          const std::u16string&, std::u16string&) override {
        return false;
    }
    bool ChooseExportFolder(const std::u16string&, const std::u16string&, std::u16string&) override {
        return false;
    }
};

struct BatchPresetsTest : ::testing::Test {
    fs::path dir;
    std::u16string folder;
    // Declared before manager, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse.
    DialogStandIn dialog;
    CLMBatchPresetsManager manager{&dialog};
    NameUI ui;
    void SetUp() override {
        // The mask is global state that outlives a test, so every test starts from the same value.
        setBatchFeatureMask(7);
        // mkdtemp replaces the XXXXXX in the buffer it is given, hence a writable string and not a
        // literal.
        std::string pattern = (fs::temp_directory_path() / "lmbatchpresets-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        fs::create_directories(dir / "BatchPresets");
        folder = utf8ToUTF16((dir / "BatchPresets").string());
        dialog.manager = &manager;
        manager.SetUI(&ui);
        manager.LoadPresets(&folder);
    }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST_F(BatchPresetsTest, CreateStoresTheDialogsParametersWithoutItsHistory) {
    EXPECT_FALSE(manager.SupportsDefaultPreset());
    // Filled so that the missing filename_list below shows the history was dropped, not that it
    // was empty. lastInputFolder is set for the same reason.
    dialog.params.output.nameHistory = {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10"};
    dialog.params.output.namePattern = u"IMG_####";
    dialog.params.output.format.fileType = BATCH_FORMAT_TIFF;
    dialog.params.lastInputFolder = u"/in";
    dialog.params.adjustmentPresetId.generate();
    ui.names = {u"Studio"};
    manager.CreatePreset();
    const UniqueID id = manager.presets->FindByName(u"Studio");
    ASSERT_FALSE(id.isNullID());
    EXPECT_EQ(dialog.refreshed, id);
    // The preset's name becomes the file name, with the extension .lmbat.
    std::ifstream in((dir / "BatchPresets" / "Studio.lmbat").string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<lm_batch_preset>"), std::string::npos);
    EXPECT_EQ(text.find("filename_list"), std::string::npos);
    EXPECT_EQ(text.find("last_input_folder"), std::string::npos);
    EXPECT_NE(text.find("<lmpreset>"), std::string::npos);

    // Read back by a fresh manager, then applied to another dialog: its history stays.
    DialogStandIn other;
    other.params.output.nameHistory = {u"mine"};
    CLMBatchPresetsManager reader(&other);
    other.manager = &reader;
    reader.LoadPresets(&folder);
    // The id came from the first manager, so finding it here shows that it is stored in the file.
    ASSERT_TRUE(reader.ApplyPreset(id));
    EXPECT_TRUE(other.applyingSeen);
    EXPECT_FALSE(reader.IsApplying());
    EXPECT_EQ(other.params.output.namePattern, u"IMG_####");
    EXPECT_EQ(other.params.output.format.fileType, BATCH_FORMAT_TIFF);
    EXPECT_EQ(other.params.output.nameHistory, std::vector<std::u16string>{u"mine"});
    EXPECT_EQ(other.params.adjustmentPresetId, dialog.params.adjustmentPresetId);

    // An id no longer listed, or the nil id, applies nothing and leaves the flag clear.
    UniqueID gone;
    gone.generate();
    EXPECT_FALSE(reader.ApplyPreset(gone));
    EXPECT_FALSE(reader.ApplyPreset(UniqueID()));
    EXPECT_FALSE(reader.IsApplying());
    EXPECT_EQ(other.applied, 1);

    // Creating under a taken name overwrites it with the dialog's current parameters and keeps its id.
    dialog.params.output.namePattern = u"*";
    // Differs from the stored name only in case, and still counts as the same name: the map keeps
    // one entry.
    ui.names = {u"studio"};
    manager.CreatePreset();
    EXPECT_EQ(manager.presets->map.size(), 1u);
    // The reader holds what it loaded before the overwrite and must read the folder again to see
    // the new pattern.
    reader.LoadPresets(&folder);
    ASSERT_TRUE(reader.ApplyPreset(id));
    EXPECT_EQ(other.params.output.namePattern, u"*");
}

TEST_F(BatchPresetsTest, SectionsThatTheProductHidesAreIgnored) {
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // LoadPresets reads it.
    std::ofstream((dir / "BatchPresets" / "Turn.lmbat").string())
        << "<lm_batch_preset><id>11111111-2222-3333-4444-555555555555</id><basic_edit><rotate>cw</rotate>"
           "</basic_edit><overwrite_option>skip</overwrite_option></lm_batch_preset>";
    for (int mask : {7, 0}) {
        setBatchFeatureMask(mask);
        // Without an argument the folder given in SetUp is read again, this time under the new
        // mask.
        manager.LoadPresets();
        auto* preset = dynamic_cast<CBatchPreset*>(manager.FindPreset(manager.presets->FindByName(u"Turn")));
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(preset->params->rotateFlipOn, mask == 0);
        // With mask 0 the basic_edit section is read and cw becomes 2; with mask 7 it is skipped
        // and the rotation stays 0. The overwrite option lies outside that section and is read
        // both times.
        EXPECT_EQ(preset->params->rotation, mask == 0 ? 2 : 0);
        EXPECT_EQ(preset->params->overwriteOption, BATCH_OVERWRITE_SKIP);
    }
    setBatchFeatureMask(7);
}

// Hostile batch presets are not listed, and cost neither the stack, minutes nor gigabytes: the shared
// loader refuses them unparsed.
TEST_F(BatchPresetsTest, HostileFilesAreNotListed) {
    hostile_xml::writeFiles(dir / "BatchPresets", "lm_batch_preset", ".lmbat");
    std::ofstream((dir / "BatchPresets" / "good.lmbat").string())
        << "<lm_batch_preset><id>00112233-4455-6677-8899-aabbccddeef0</id></lm_batch_preset>";
    // The count returned covers listed presets only: 1 is the good file alone among the hostile
    // ones.
    EXPECT_EQ(manager.LoadPresets(&folder), 1u);
    // The file has no name element; the preset is found by its file name without the extension.
    EXPECT_FALSE(manager.presets->FindByName(u"good").isNullID());
}

} // namespace
