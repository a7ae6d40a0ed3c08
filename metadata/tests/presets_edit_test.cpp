// Metadata presets on the presets framework: the dialog's fields through the item choice into ".bqmp"
// files, read back by a fresh manager and applied under the guard; rename, delete, import and export
// (copies with new ids) keep the values; one preset file written and read on its own; hostile files are
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "exiftool/tests/exiftool_test_support.h"
#include "foundation/tests/hostile_xml_support.h"
#include "foundation/text/XStringConversion.h"
#include "metadata/presets/MetadataEditPresets.h"
#include "presetframework/tests/scripted_presets_ui.h"

namespace {

using namespace PECTRL;
using ImageFile::MetadataModifications;
namespace fs = std::filesystem;
using presets_test::ScriptedUI;

/// The edit dialog's side: its fields, the ticks the item choice gives, what was applied.
struct DialogStandIn : IMetadataPresetTarget {
    MetadataModifications fields;
    std::optional<std::vector<int>> ticks; ///< nothing: the choice is cancelled; else the items ticked
    CMetadataEditPresetsManager* manager = nullptr;
    int applied = 0;
    bool guardSeen = false;
    std::optional<UniqueID> refreshed;
    void GetModifications(MetadataModifications& out) override { out.assign(fields); }
    // Copies only the applicable items of the preset, so a field the preset says nothing about
    // keeps what the dialog had. A null preset is refused before guardSeen and applied change.
    bool ApplyPresetValues(CMetadataEditPreset* preset) override {
        if (!preset)
            return false;
        // The manager's flag has to be sampled here, inside the call, because by the time
        // ApplyPreset has returned it is expected to be down again.
        guardSeen = manager && manager->IsApplying();
        for (int i = 0; i < ImageFile::kMetadataModCount; ++i)
            if (preset->mods.item(i)->isApplicable())
                fields.item(i)->copyFrom(*preset->mods.item(i));
        ++applied;
        return true;
    }
    // Returning false stands for a cancelled choice and leaves the list untouched. Otherwise the
    // ticks alone decide: with ticks {1, 3} items 1 and 3 end enabled and the rest disabled. An
    // empty vector is a confirmed choice of nothing, which differs from an unset optional.
    bool ChoosePresetItems(MetadataModifications& list) override {
        if (!ticks)
            return false;
        for (int i = 0; i < ImageFile::kMetadataModCount; ++i)
            list.item(i)->enabled = 0;
        for (int i : *ticks)
            list.item(i)->enabled = 1;
        return true;
    }
    void UpdatePresetCombo(const UniqueID* select, bool) override {
        refreshed = select ? *select : UniqueID();
    }
};

/// Fields of a photographer: creators on, title to be deleted, a capture-time shift, a headline typed but
/// not ticked later.
void fillFields(MetadataModifications& f) {
    f.text(1)->enabled = 1;
    // The semicolon makes normalisation visible: the tests expect this text back as "Ann Lee, Bo
    // Chan".
    f.text(1)->setText(u"Ann Lee; Bo Chan");
    f.text(3)->enabled = 1;
    f.text(3)->deleteTag = 1;
    f.text(4)->enabled = 1;
    f.text(4)->setText(u"Headline");
    f.text(10)->enabled = 1;
    // The keyword form is unique and sorted without regard to A-Z case, so this text comes back as
    // "a, b": A and a share the key a, the later spelling wins, and b sorts after it.
    f.text(10)->setText(u"b, A, a");
    f.capTime()->enabled = 1;
    f.capTime()->settings.flags = 2;
    f.capTime()->settings.timeMode = 0;
    f.capTime()->settings.shiftMinutes = -90;
}

// Members are destroyed in reverse order, so the dialog outlives the manager that is given its
// address.
struct MetadataPresetsTest : ::testing::Test {
    exiftool_test::ScratchFolder scratch;
    DialogStandIn dialog;
    CMetadataEditPresetsManager manager;
    ScriptedUI ui;
    void SetUp() override {
        dialog.manager = &manager;
        manager.SetTarget(&dialog);
        manager.SetUI(&ui);
        // The folder is passed with a trailing slash here and without one in
        // applyFromFreshManager, so both spellings must lead to the same presets.
        EXPECT_EQ(manager.OpenFolder(utf8ToUTF16(scratch.path.string()) + u"/"), 0u);
        fillFields(dialog.fields);
    }
    std::string presetFile(const std::string& name) const {
        return (scratch.path / "MetaPresets" / (name + ".bqmp")).string();
    }
    std::string text(const std::string& path) const {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // CreatePreset takes the name and answers from the scripted UI and the ticks from the dialog,
    // so all three must be set before the call. Assigning the queues also discards answers an
    // earlier call left unused. The id comes from a lookup by name, not from CreatePreset itself.
    UniqueID create(const std::u16string& name, std::vector<int> ticks) {
        dialog.ticks = std::move(ticks);
        ui.names = {name};
        ui.answers = {kPresetsIdYes}; // a taken name is overwritten
        manager.CreatePreset();
        return manager.presets->FindByName(name);
    }
    /// A fresh manager over the same folder applied to a dialog whose fields are all "custom".
    MetadataModifications applyFromFreshManager(const UniqueID& id) {
        DialogStandIn other;
        // Item 2 is not enabled by fillFields, so finding it unchanged afterwards shows that
        // applying a preset spares fields outside it.
        other.fields.text(2)->enabled = 1;
        other.fields.text(2)->setText(u"(c) mine");
        // Declared after the dialog so that it is destroyed first, since it is given a pointer to
        // that dialog. It shares only the folder with the fixture's manager, so what it applies
        // must have come from the files. No UI is set, so opening and applying have to work
        // without one.
        CMetadataEditPresetsManager reader;
        other.manager = &reader;
        reader.SetTarget(&other);
        reader.OpenFolder(utf8ToUTF16(scratch.path.string()));
        EXPECT_TRUE(reader.ApplyPreset(id));
        EXPECT_TRUE(other.guardSeen);
        EXPECT_FALSE(reader.IsApplying());
        return other.fields;
    }
};

// Each case saves a preset from the same typed fields, checks the file and applies it to another
// dialog. For ticks {1, 3} the expected items are 1, 2 and 3: two from the preset and item 2,
// which the receiving dialog had on already.
TEST_F(MetadataPresetsTest, SavedTicksAreWhatApplyingPutsIntoTheFields) {
    struct Case {
        const char* name;
        std::vector<int> ticks;
        std::vector<int> appliedItems; ///< items switched on after applying (item 2 is the dialog's own)
    } cases[] = {
        {"Creators and deleted title", {1, 3}, {1, 2, 3}},
        {"Shift only", {0}, {0, 2}},
        {"Keywords", {10}, {2, 10}},
        {"Everything typed", {0, 1, 3, 4, 10}, {0, 1, 2, 3, 4, 10}},
        {"Nothing ticked", {}, {2}},
    };
    for (const Case& c : cases) {
        const UniqueID id = create(utf8ToUTF16(c.name), c.ticks);
        ASSERT_FALSE(id.isNullID()) << c.name;
        EXPECT_EQ(dialog.refreshed, id) << c.name;
        const std::string file = text(presetFile(c.name));
        EXPECT_NE(file.find("<metaModsPreset>"), std::string::npos) << c.name;
        EXPECT_NE(file.find("<id>" + id.string().toStdString() + "</id>"), std::string::npos) << c.name;

        const MetadataModifications fields = applyFromFreshManager(id);
        for (int i = 0; i < ImageFile::kMetadataModCount; ++i) {
            const bool on =
                std::find(c.appliedItems.begin(), c.appliedItems.end(), i) != c.appliedItems.end();
            EXPECT_EQ(fields.item(i)->isApplicable(), on) << c.name << " item " << i;
        }
        if (fields.text(1)->enabled) {
            EXPECT_EQ(fields.text(1)->value->text, u"Ann Lee, Bo Chan") << c.name;
        }
        if (fields.text(3)->enabled) {
            EXPECT_EQ(fields.text(3)->deleteTag, 1) << c.name;
        }
        if (fields.text(10)->enabled) {
            EXPECT_EQ(fields.text(10)->value->text, u"a, b") << c.name;
        }
        if (fields.capTime()->enabled) {
            EXPECT_EQ(fields.capTime()->settings.shiftMinutes, -90) << c.name;
        }
        EXPECT_EQ(fields.text(2)->value->text, u"(c) mine") << c.name;
    }
}

// Only a call that reaches the end of ApplyPresetValues raises dialog.applied, so the counter
// tells refusals from real applications: it is still 0 after the two refused ids and 1 after the
// listed one.
TEST_F(MetadataPresetsTest, ApplyNeedsADialogAListedIdAndNoApplyRunning) {
    const UniqueID id = create(u"Studio", {1});
    UniqueID unlisted;
    unlisted.generate();
    EXPECT_FALSE(manager.ApplyPreset(unlisted));
    EXPECT_FALSE(manager.ApplyPreset(UniqueID())); // no preset: the dialog answers false
    EXPECT_EQ(dialog.applied, 0);
    EXPECT_TRUE(manager.ApplyPreset(id)); // earlier refusals leave later applications working
    EXPECT_EQ(dialog.applied, 1);
    manager.SetTarget(nullptr);
    EXPECT_FALSE(manager.ApplyPreset(id));
    EXPECT_FALSE(manager.SupportsDefaultPreset());
}

TEST_F(MetadataPresetsTest, CancelledChoiceCreatesNothingAndOverwriteKeepsTheId) {
    // CreatePreset is called directly because create would set ticks again and so turn the
    // cancelled choice into a confirmed one.
    dialog.ticks.reset();
    ui.names = {u"Studio"};
    manager.CreatePreset();
    EXPECT_TRUE(manager.presets->map.empty());
    EXPECT_FALSE(fs::exists(presetFile("Studio")));

    const UniqueID id = create(u"Studio", {1});
    // The same name again, agreed to overwrite: the values are replaced after the same choice.
    dialog.fields.text(1)->setText(u"Cy Dee");
    // Item 4 is ticked only this time, so its presence after applying shows that the new choice
    // was taken along with the new text.
    const UniqueID again = create(u"Studio", {1, 4});
    EXPECT_EQ(again, id);
    EXPECT_EQ(manager.presets->map.size(), 1u);
    const MetadataModifications fields = applyFromFreshManager(id);
    EXPECT_EQ(fields.text(1)->value->text, u"Cy Dee");
    EXPECT_TRUE(fields.text(4)->isApplicable());
}

// The steps run in order on one folder and build on each other: the copy imported in the third
// step is exported again in the fourth and has to survive the deletion of the original in the
// fifth.
TEST_F(MetadataPresetsTest, RenameDeleteImportAndExportKeepTheValues) {
    const UniqueID id = create(u"Studio", {1, 3});
    fs::create_directories(scratch.path / "outside");
    const std::u16string outside = utf8ToUTF16((scratch.path / "outside").string());
    struct Step {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> presetFiles; ///< the folder's files after the step
    };
    // Captured by reference, so the fourth step sees the id that the third one stored; a capture
    // by value would freeze the id as it is here.
    UniqueID imported;
    const Step steps[] = {
        {"rename",
         [&] {
             ui.names = {u"Studio A&B"};
             EXPECT_EQ(manager.RenamePreset(id), std::optional<std::u16string>(u"Studio A&B"));
         },
         {"Studio A&B"}},
        {"export one",
         [&] {
             ui.exportTarget = outside + u"/copy.bqmp";
             EXPECT_TRUE(manager.ExportPreset(id));
         },
         {"Studio A&B"}},
        {"import the copy",
         [&] {
             ui.importPaths = {outside + u"/copy.bqmp"};
             EXPECT_EQ(manager.ImportPresets(), 1);
             imported = manager.presets->FindByName(u"copy");
         },
         {"Studio A&B", "copy"}},
        {"export both",
         [&] {
             ui.exportTarget = outside;
             EXPECT_EQ(manager.ExportPresets({id, imported}), 2);
         },
         {"Studio A&B", "copy"}},
        {"delete the original", [&] { EXPECT_EQ(manager.DeletePresets({id}), 1); }, {"copy"}},
    };
    for (const Step& s : steps) {
        s.run();
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(scratch.path / "MetaPresets"))
            files.push_back(entry.path().stem().string());
        std::sort(files.begin(), files.end());
        std::vector<std::string> want = s.presetFiles;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(files, want) << s.name;
    }
    // Every copy has an id of its own and the values of the original.
    ASSERT_FALSE(imported.isNullID());
    EXPECT_NE(imported, id);
    std::set<std::string> ids;
    // These are the candidate names for the exported files. One that was not written is skipped,
    // and the count of distinct ids after the loop makes sure that at least two were really read.
    for (const char* copy : {"copy.bqmp", "Studio A&B.bqmp", "copy-1.bqmp"}) {
        CMetadataEditPreset preset;
        const std::u16string path = outside + u"/" + utf8ToUTF16(copy);
        if (!fs::exists(utf16ToUTF8(path)))
            continue;
        ASSERT_TRUE(preset.LoadFromFile(path, false)) << copy;
        EXPECT_TRUE(ids.insert(preset.id.string().toStdString()).second) << copy;
        EXPECT_NE(preset.id, id) << copy;
        EXPECT_EQ(preset.mods.text(1)->value->text, u"Ann Lee, Bo Chan") << copy;
        EXPECT_EQ(preset.mods.text(3)->deleteTag, 1) << copy;
    }
    EXPECT_GE(ids.size(), 2u);
    // The original is deleted by now, so the values have to come from the imported copy's own
    // file.
    const MetadataModifications fields = applyFromFreshManager(imported);
    EXPECT_EQ(fields.text(1)->value->text, u"Ann Lee, Bo Chan");
}

// One preset file on its own: the root, the id and only the ticked items are written; the name comes from
// the file name; broken files, wrong roots, missing or bad ids and unreadable items are refused.
TEST(MetadataEditPresetFile, SaveLoadAndBrokenFiles) {
    exiftool_test::ScratchFolder scratch;
    CMetadataEditPreset preset;
    preset.mods.text(1)->enabled = 1;
    preset.mods.text(1)->setText(u"Ann");
    preset.mods.text(3)->enabled = 1;
    preset.mods.text(3)->deleteTag = 1;
    // This text is set without enabling the item, so the item may not reach the file and has to
    // load as disabled.
    preset.mods.text(4)->setText(u"not ticked");
    const std::string path = scratch.file("Studio A.bqmp");
    ASSERT_TRUE(preset.SaveToFile(utf8ToUTF16(path)));
    EXPECT_FALSE(preset.id.isNullID());
    const std::string text = exiftool_test::readText(path);
    EXPECT_NE(text.find("<metaModsPreset>"), std::string::npos) << text;
    EXPECT_NE(text.find("<id>" + std::string(preset.id.string().utf8()) + "</id>"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("headline"), std::string::npos) << text;

    CMetadataEditPreset loaded;
    ASSERT_TRUE(loaded.LoadFromFile(utf8ToUTF16(path), false));
    EXPECT_EQ(loaded.id, preset.id);
    EXPECT_EQ(loaded.name, u"Studio A");
    EXPECT_EQ(loaded.mods.text(1)->value->text, u"Ann");
    EXPECT_EQ(loaded.mods.text(3)->deleteTag, 1);
    EXPECT_EQ(loaded.mods.text(4)->enabled, 0);

    // A null content means the file is never written. The last entry has the right root and a
    // well-formed id, which leaves its time zone value as the reason for the refusal.
    const std::pair<const char*, const char*> broken[] = {
        {"missing.bqmp", nullptr},
        {"garbage.bqmp", "\x01\x02 not xml <<<"},
        {"wrongroot.bqmp", "<?xml version=\"1.0\"?><other><id>x</id></other>"},
        {"noid.bqmp", "<?xml version=\"1.0\"?><metaModsPreset><title>T</title></metaModsPreset>"},
        {"badid.bqmp", "<?xml version=\"1.0\"?><metaModsPreset><id>not-a-uuid</id></metaModsPreset>"},
        {"badzone.bqmp",
         "<?xml version=\"1.0\"?><metaModsPreset><id>00112233-4455-6677-8899-aabbccddeeff</id>"
         "<capTime><timeZone>5000</timeZone></capTime></metaModsPreset>"},
    };
    for (const auto& [name, content] : broken) {
        const std::string file = scratch.file(name);
        if (content)
            std::ofstream(file) << content;
        CMetadataEditPreset p;
        EXPECT_FALSE(p.LoadFromFile(utf8ToUTF16(file), false)) << name;
        EXPECT_TRUE(p.path.empty()) << name;
    }
}

TEST_F(MetadataPresetsTest, HostileFilesAreNotListed) {
    // The good preset's id ends in f0 and the refused ids in ff, so it cannot be taken for a
    // duplicate of them. It holds no items, which still makes a valid preset.
    const std::pair<const char*, const char*> files[] = {
        {"garbage", "\x01\x02 not xml <<<"},
        {"wrong root", "<?xml version=\"1.0\"?><lm_batch_preset><id>00112233-4455-6677-8899-aabbccddeeff</id>"
                       "</lm_batch_preset>"},
        {"bad zone", "<?xml version=\"1.0\"?><metaModsPreset><id>00112233-4455-6677-8899-aabbccddeeff</id>"
                     "<capTime><timeZone>5000</timeZone></capTime></metaModsPreset>"},
        {"good", "<?xml version=\"1.0\"?><metaModsPreset><id>00112233-4455-6677-8899-aabbccddeef0</id>"
                 "</metaModsPreset>"},
    };
    // These are written after SetUp opened the folder, so the LoadPresets call below has to pick
    // them up. std::ofstream creates no directories, so this relies on MetaPresets existing
    // already.
    for (const auto& [name, content] : files)
        std::ofstream(presetFile(name)) << content;
    // What would take TinyXML's stack, minutes or gigabytes: refused by the shared loader, unparsed.
    hostile_xml::writeFiles(fs::path(presetFile("good")).parent_path(), "metaModsPreset", ".bqmp");
    EXPECT_EQ(manager.LoadPresets(), 1u);
    EXPECT_FALSE(manager.presets->FindByName(u"good").isNullID());
}

} // namespace
