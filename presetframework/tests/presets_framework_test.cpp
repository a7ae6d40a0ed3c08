// The presets framework on a small preset kind of its own: files, display order, the user flows with
// scripted answers, import and export with fresh ids, the settings keys and hostile names and files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <tinyxml.h>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "foundation/text/XDictionary.h"
#include "foundation/text/XStringConversion.h"
#include "presetframework/AdjustmentPresets.h"
#include "presetframework/tests/scripted_presets_ui.h"

namespace {

namespace fs = std::filesystem;
using presets_test::ScriptedUI;

// Root element that write() gives a file unless told otherwise. Several tests spell the same text
// out by hand in their XML, so a change here has to be made there too.
constexpr const char* kRoot = "test_preset";

/// A kind with one value.
class TestPreset : public CAdjustmentPreset {
public:
    TestPreset() : CAdjustmentPreset(kRoot) {}
    void WriteValues(TiXmlElement* root) const override {
        root->LinkEndChild(newXmlTextElementFromStdString(std::to_string(value), "value"));
    }
    // The return value, not the number, tells whether the file had a value element. `value` has
    // already been assigned by the time false is returned, so a refused preset must not be read.
    bool ReadValues(const TiXmlElement* root) override {
        value = int(getXmlElementInteger(root->FirstChildElement("value"), 0, 0, 1000));
        return root->FirstChildElement("value") != nullptr;
    }
    int value = 0;
};

class TestPresets : public CAdjustmentPresets {
public:
    // The list makes its objects here, which is what lets byName() and the manager cast a listed
    // preset to TestPreset without a check.
    std::unique_ptr<CAdjustmentPreset> NewPreset() override { return std::make_unique<TestPreset>(); }
};

/// A manager whose new presets take the value `nextValue`.
class TestManager : public CAdjustmentPresetsManager {
public:
    TestManager() : CAdjustmentPresetsManager(std::make_unique<TestPresets>()) { extension = u".tpr"; }
    // The id is copied before AddPreset because a successful add takes the pointer and leaves
    // `preset` null. A refused add gives -1 and leaves outId untouched.
    int CreatePresetFile(const std::u16string& name, UniqueID* outId) override {
        std::unique_ptr<CAdjustmentPreset> preset = std::make_unique<TestPreset>();
        preset->SetName(name);
        static_cast<TestPreset&>(*preset).value = nextValue;
        const UniqueID id = preset->id;
        if (!AddPreset(preset))
            return -1;
        if (outId)
            *outId = id;
        return 1;
    }
    // Changes the listed object only and writes nothing to disk, so the overwrite test looks for
    // its new value through byName() and not in the file.
    bool UpdatePresetFile(CAdjustmentPreset& preset) override {
        static_cast<TestPreset&>(preset).value = nextValue;
        return true;
    }
    bool ApplyPreset(const UniqueID&) override { return true; }
    // Keeps each call in order, with the flag that separates an overwritten preset from a newly
    // created one, so tests can check both the id and the flag.
    void RefreshPresetList(const UniqueID& id, bool overwritten) override {
        refreshed.emplace_back(id, overwritten);
    }
    void ResetAdjustments() override {}
    int nextValue = 7;
    std::vector<std::pair<UniqueID, bool>> refreshed;
};

// Gives each test its own temporary folder. Files the scan should see go into `presets`, while
// anything directly under `root` lies outside the scanned folder. SetUp does not load the list, so
// a test calls LoadPresets itself once its files are written.
struct PresetsTest : ::testing::Test {
    fs::path root;
    std::u16string folder;
    TestManager manager;
    ScriptedUI ui;
    void SetUp() override {
        // mkdtemp replaces the six X characters in the buffer it is given, so the pattern has to
        // be a string of our own that can be modified.
        std::string pattern = (fs::temp_directory_path() / "lmpresets-XXXXXX").string();
        root = mkdtemp(pattern.data());
        fs::create_directories(root / "presets");
        folder = utf8ToUTF16((root / "presets").string());
        manager.SetUI(&ui);
        // The create flow builds its proposals from this entry. The names expected in the create
        // test, such as "New preset-2", depend on this exact text.
        localization::dictionary::shared().loadBytes("\"IDS_NEW_PRESET\"=\"New preset\";\n");
    }
    void TearDown() override {
        std::error_code ec;
        // The delete test takes write permission off this folder, and remove_all could not unlink
        // its entries without getting it back. The error_code forms keep a failed cleanup from
        // throwing.
        fs::permissions(root / "presets", fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    std::string file(const std::string& name) const { return (root / "presets" / name).string(); }
    /// Writes a preset file of the kind.
    void write(const std::string& name, const std::string& id, int value,
               const char* rootName = kRoot) const {
        // The stream is a temporary, closed at the end of the statement, so the whole file is on
        // disk before a following LoadPresets reads it.
        std::ofstream(file(name)) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><" << rootName << "><id>"
                                  << id << "</id><value>" << value << "</value></" << rootName << ">";
    }
    // Names in the order GetPresetList delivers them, unsorted here, so comparing the result also
    // checks the display order.
    std::vector<std::u16string> names() const {
        std::vector<CAdjustmentPreset*> list;
        manager.GetPresetList(list);
        std::vector<std::u16string> out;
        for (auto* p : list)
            out.push_back(p->name);
        return out;
    }
    // Looks the name up first and then the preset by the id found. Tests compare the result with
    // null to see whether a preset is listed, so check it before use where the preset may be
    // absent.
    TestPreset* byName(const std::u16string& name) const {
        return static_cast<TestPreset*>(manager.FindPreset(manager.presets->FindByName(name)));
    }
    // Reads the id from disk and not from the list. An unreadable file, a missing id element and
    // an empty one all give "", so a test that expects two ids to differ must also make sure that
    // this one is not empty.
    std::string idInFile(const std::string& path) const {
        std::unique_ptr<TiXmlElement> r(loadXmlDocument(XString::fromUTF8(path)));
        const TiXmlElement* id = r ? r->FirstChildElement("id") : nullptr;
        return id && id->GetText() ? id->GetText() : "";
    }
};

// These ids are 36 characters long, the length of a generated id's text. The rewrite test needs
// that, since an id is only replaced by one of equal length.
const char* const kId1 = "11111111-1111-1111-1111-111111111111";
const char* const kId2 = "22222222-2222-2222-2222-222222222222";
const char* const kId3 = "33333333-3333-3333-3333-333333333333";
const char* const kId4 = "44444444-4444-4444-4444-444444444444";

TEST_F(PresetsTest, ScanListsReadableFilesInDisplayOrder) {
    write("b.tpr", kId1, 1);
    write("A.tpr", kId2, 2);
    write("x10.tpr", kId3, 3);
    write("x2.tpr", kId4, 4);
    write("My.portrait.tpr", "55555555-5555-5555-5555-555555555555", 5);
    // Not listed: another kind's root, a nil id, a missing id, a broken file, another extension, a folder.
    write("other.tpr", "66666666-6666-6666-6666-666666666666", 6, "lm_batch_preset");
    write("nil.tpr", "00000000-0000-0000-0000-000000000000", 1);
    std::ofstream(file("noid.tpr")) << "<test_preset><value>1</value></test_preset>";
    std::ofstream(file("broken.tpr")) << "<test_preset><id>";
    write("wrongext.xml", "77777777-7777-7777-7777-777777777777", 1);
    fs::create_directories(file("dir.tpr"));

    EXPECT_EQ(manager.LoadPresets(&folder), 5u);
    // Letter case is ignored and digit runs compare as numbers. Plain byte order would give A,
    // My.portrait, b, x10, x2 instead. Only the last extension is cut from the file name, so
    // "My.portrait.tpr" is listed as "My.portrait".
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"A", u"b", u"My.portrait", u"x2", u"x10"}));
    EXPECT_EQ(byName(u"my.PORTRAIT")->value, 5);

    // Two files with one id: one of them is listed, and the other is said, with both files named.
    write("copy.tpr", kId1, 9);
    // Static storage lets the lambda below reach the string without a capture. It also outlives
    // one run of the test, hence the clear() before use.
    static std::string logged;
    logged.clear();
    const XLogSink before = setLogSink([](const char* line, size_t length) { logged.append(line, length); });
    // Called without a folder, LoadPresets scans the one set before. Six files now qualify, but
    // two share kId1, so the count stays 5. Which of the two is listed is left open; the message
    // has to name both.
    EXPECT_EQ(manager.LoadPresets(), 5u);
    // The earlier sink goes back before the checks, so messages from later code do not end up in
    // `logged`.
    setLogSink(before);
    EXPECT_NE(logged.find("11111111-1111-1111-1111-111111111111"), std::string::npos) << logged;
    EXPECT_NE(logged.find("listed already: it is left out of the presets"), std::string::npos) << logged;
    EXPECT_NE(logged.find("copy.tpr"), std::string::npos) << logged;
    EXPECT_NE(logged.find("b.tpr"), std::string::npos) << logged;

    // Missing folder: nothing.
    const std::u16string missing = folder + u"/none";
    EXPECT_EQ(manager.LoadPresets(&missing), 0u);
}

TEST_F(PresetsTest, BundledPresetsAreOfferedWithoutReplacingTheUsers) {
    const fs::path bundled = root / "bundled";
    // A folder that carries the preset extension: it must be passed over by the copy, not counted
    // or treated as a file.
    fs::create_directories(bundled / "sub.tpr");
    std::ofstream(bundled / "Default.tpr") << "<?xml version=\"1.0\" ?><" << kRoot << "><id>" << kId1
                                           << "</id><value>3</value></" << kRoot << ">";
    std::ofstream(bundled / "Soft.tpr") << "<?xml version=\"1.0\" ?><" << kRoot << "><id>" << kId2
                                        << "</id><value>4</value></" << kRoot << ">";
    std::ofstream(bundled / "notes.txt") << "not a preset";
    write("Soft.tpr", kId3, 9); // the user's own preset of that name stays

    // Four entries give one copy: Default.tpr is new, Soft.tpr exists in the user's folder,
    // notes.txt has another extension and sub.tpr is a folder.
    EXPECT_EQ(copyBundledPresets(utf8ToUTF16(bundled.string()), folder, u".tpr"), 1);
    EXPECT_EQ(manager.LoadPresets(&folder), 2u);
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"Default", u"Soft"}));
    EXPECT_EQ(byName(u"Default")->value, 3);
    EXPECT_EQ(byName(u"Soft")->value, 9);
    EXPECT_FALSE(fs::exists(file("notes.txt")));
    EXPECT_EQ(copyBundledPresets(utf8ToUTF16((root / "none").string()), folder, u".tpr"), 0);
}

TEST_F(PresetsTest, SaveReplacesOnlyWithACompleteFileAndNeverAReadOnlyOne) {
    manager.LoadPresets(&folder);
    TestPreset preset;
    preset.SetName(u"");
    EXPECT_EQ(preset.name, std::u16string(preset.id.string().view())); // an empty name is the id's text
    preset.value = 3;
    const std::u16string path = utf8ToUTF16(file("p.tpr"));
    ASSERT_TRUE(preset.SaveToFile(path));
    TestPreset loaded;
    // With false the id from the file is kept; with true, as for `renewed` below, the loaded
    // preset gets a fresh one and only the values come from the file.
    ASSERT_TRUE(loaded.LoadFromFile(path, false));
    EXPECT_EQ(loaded.id, preset.id);
    EXPECT_EQ(loaded.value, 3);
    TestPreset renewed;
    ASSERT_TRUE(renewed.LoadFromFile(path, true));
    EXPECT_NE(renewed.id, preset.id);

    if (geteuid() != 0) { // root may write anything
        // Only the file is read-only; the folder stays writable, so a rename over the file would
        // succeed. The save has to refuse because of the file itself.
        chmod(file("p.tpr").c_str(), 0444);
        preset.value = 4;
        EXPECT_FALSE(preset.SaveToFile(path));
        // Loads from disk again to show that the refused save left the old file whole: the value
        // is still 3, not 4.
        ASSERT_TRUE(loaded.LoadFromFile(path, false));
        EXPECT_EQ(loaded.value, 3);
    }
    // No temporary file is left beside it.
    for (const auto& entry : fs::directory_iterator(root / "presets"))
        EXPECT_EQ(entry.path().extension(), ".tpr") << entry.path();
}

TEST_F(PresetsTest, CreateFlowProposesAFreeNameAndOverwritesOnYes) {
    // The two files differ in letter case, yet both block a proposal: "New preset" is taken, "new
    // preset-1" takes number 1, and so the first free name is "New preset-2".
    write("New preset.tpr", kId1, 1);
    write("new preset-1.tpr", kId2, 1);
    manager.LoadPresets(&folder);

    // Accepting the proposal creates "New preset-2".
    ui.names = {u"New preset-2"};
    manager.CreatePreset();
    ASSERT_EQ(ui.initials.size(), 1u);
    EXPECT_EQ(ui.initials[0], u"New preset-2");
    ASSERT_NE(byName(u"New preset-2"), nullptr);
    EXPECT_TRUE(fs::exists(file("New preset-2.tpr")));
    ASSERT_EQ(manager.refreshed.size(), 1u);
    EXPECT_FALSE(manager.refreshed[0].second);

    // A taken name in other letters asks; No brings the dialog back with the proposal; Yes overwrites.
    manager.nextValue = 42;
    // The script covers two rounds: the first name is answered with No, which opens the dialog
    // again, and the second with Yes. That makes two proposals and two messages. The proposal is
    // now "New preset-3", because number 2 was created above.
    ui.initials.clear();
    ui.names = {u"NEW PRESET", u"NEW PRESET"};
    ui.answers = {kPresetsIdNo, kPresetsIdYes};
    manager.CreatePreset();
    EXPECT_EQ(ui.initials, (std::vector<std::u16string>{u"New preset-3", u"New preset-3"}));
    EXPECT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(byName(u"New preset")->value, 42);
    EXPECT_EQ(byName(u"New preset")->id.string().toStdString(), kId1); // the id stays
    EXPECT_EQ(manager.refreshed.back(), std::make_pair(byName(u"New preset")->id, true));

    // Cancel creates nothing; a name that would leave the folder is never used.
    const size_t before = manager.presets->map.size();
    ui.names = {std::nullopt};
    manager.CreatePreset();
    // The final cancel ends the flow if the dialog comes back after a refused name. "../escape"
    // would land one level above the presets folder, which is why the last check looks in `root`.
    ui.names = {u"../escape", u"a/b", std::nullopt};
    manager.CreatePreset();
    EXPECT_EQ(manager.presets->map.size(), before);
    EXPECT_FALSE(fs::exists(root / "escape.tpr"));
}

TEST_F(PresetsTest, AddRefusesListedIdsAndNamesAndUnusableNames) {
    manager.LoadPresets(&folder);
    struct Case {
        std::u16string name;
        bool added;
        size_t messages;
    } cases[] = {
        {u"Soft", true, 0}, {u"soft", false, 0}, // a listed name in other letters: no message
        {u"..", false, 1},  {u"a/b", false, 1},  {u"tab\there", false, 1},
    };
    // The cases share one list and depend on their order: "soft" is refused only because "Soft"
    // was added just before it.
    for (const Case& c : cases) {
        ui.messages.clear();
        std::unique_ptr<CAdjustmentPreset> preset = std::make_unique<TestPreset>();
        preset->SetName(c.name);
        EXPECT_EQ(manager.AddPreset(preset), c.added) << utf16ToUTF8(c.name);
        // Ownership moves only on success. After a refusal the caller still holds the preset.
        EXPECT_EQ(preset == nullptr, c.added);
        EXPECT_EQ(ui.messages.size(), c.messages) << utf16ToUTF8(c.name);
    }
    std::unique_ptr<CAdjustmentPreset> same = std::make_unique<TestPreset>();
    // The name "Other" is free, so the listed id is the only ground for refusal.
    same->id = byName(u"Soft")->id;
    same->SetName(u"Other");
    EXPECT_FALSE(manager.AddPreset(same));
}

TEST_F(PresetsTest, RenameFlow) {
    write("Soft.tpr", kId1, 1);
    write("Hard.tpr", kId2, 2);
    manager.LoadPresets(&folder);
    // The id is the handle through all the renames below, since the name it was found by does not
    // last.
    const UniqueID soft = byName(u"Soft")->id;

    struct Case {
        std::vector<std::optional<std::u16string>> typed;
        std::optional<std::u16string> result;
        size_t messages;
    } cases[] = {
        {{u"Soft"}, std::nullopt, 0},               // unchanged: nothing
        {{std::nullopt}, std::nullopt, 0},          // cancelled
        {{u"HARD", std::nullopt}, std::nullopt, 1}, // another preset's name: said, asked again
        {{u"soft"}, u"soft", 0},                    // its own name in other letters: renamed
        {{u"Gentle"}, u"Gentle", 0},                // a free name
    };
    // Each case starts from the name the previous one left. The preset stays "Soft" for three
    // cases, then becomes "soft", then "Gentle". Assigning the script anew also drops answers an
    // earlier case did not use.
    for (const Case& c : cases) {
        ui.messages.clear();
        ui.names.assign(c.typed.begin(), c.typed.end());
        EXPECT_EQ(manager.RenamePreset(soft), c.result);
        EXPECT_EQ(ui.messages.size(), c.messages);
    }
    EXPECT_TRUE(fs::exists(file("Gentle.tpr")));
    EXPECT_FALSE(fs::exists(file("Soft.tpr")));
    EXPECT_FALSE(fs::exists(file("soft.tpr")));
    EXPECT_EQ(manager.FindPreset(soft)->name, u"Gentle");

    // A file (not a listed preset) under the new name is never replaced.
    std::ofstream(file("Taken.tpr")) << "not a preset";
    // Taken.tpr was written after the scan, so the list does not know it and only a look at the
    // disk can refuse the name. If the dialog asks again, the empty script counts as cancel.
    ui.names = {u"Taken"};
    EXPECT_EQ(manager.RenamePreset(soft), std::nullopt);
    EXPECT_TRUE(fs::exists(file("Gentle.tpr")));
}

TEST_F(PresetsTest, ImportAndExportMakeCopiesWithNewIds) {
    write("My.portrait.tpr", kId1, 1);
    manager.LoadPresets(&folder);
    fs::create_directories(root / "outside");
    const std::string source = (root / "outside" / "My.portrait.tpr").string();
    std::ofstream(source) << "<?xml version=\"1.0\" ?><test_preset><id>" << kId2
                          << "</id><value>9</value></test_preset>";
    const std::string foreign = (root / "outside" / "Batch.tpr").string();
    std::ofstream(foreign) << "<lm_batch_preset><id>" << kId3 << "</id><value>1</value></lm_batch_preset>";

    // The second file has another kind's root element, so only one of the two is imported.
    ui.importPaths = {utf8ToUTF16(source), utf8ToUTF16(foreign)};
    EXPECT_EQ(manager.ImportPresets(), 1);
    // The source has the same file name as the preset already listed. In the copy's name the
    // number takes the place of ".portrait", which gives "My-1".
    TestPreset* imported = byName(u"My-1");
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->value, 9);
    EXPECT_NE(imported->id.string().toStdString(), kId2);
    // The new id must be in the file as well as in the object; otherwise the next scan would list
    // the preset under a different id.
    EXPECT_EQ(idInFile(file("My-1.tpr")), imported->id.string().toStdString());
    EXPECT_EQ(manager.lastImportFolder, utf8ToUTF16((root / "outside").string()));

    // One preset to a file: replaced by a complete copy with a new id.
    const std::string target = (root / "outside" / "exported.tpr").string();
    std::ofstream(target) << "old";
    ui.exportTarget = utf8ToUTF16(target);
    EXPECT_TRUE(manager.ExportPreset(imported->id));
    const std::string exportedId = idInFile(target);
    // idInFile() gives "" for a file it cannot read, and that would pass the inequality below. The
    // length check rules it out.
    EXPECT_EQ(exportedId.size(), 36u);
    EXPECT_NE(exportedId, imported->id.string().toStdString());

    // Several into a folder: numbered, nothing replaced.
    std::ofstream((root / "outside" / "My-1.tpr").string()) << "keep";
    ui.exportTarget = utf8ToUTF16((root / "outside").string());
    // Both names are taken in the target folder, My-1.tpr by the file just written and
    // My.portrait.tpr by the import source, yet both presets are exported, under numbered names.
    EXPECT_EQ(manager.ExportPresets({imported->id, byName(u"My.portrait")->id}), 2);
    std::ifstream kept((root / "outside" / "My-1.tpr").string());
    std::string keptText;
    kept >> keptText;
    EXPECT_EQ(keptText, "keep");
    EXPECT_TRUE(fs::exists(root / "outside" / "My-1-1.tpr"));
    EXPECT_NE(idInFile((root / "outside" / "My-1-1.tpr").string()), imported->id.string().toStdString());
}

TEST_F(PresetsTest, RewriteIdOnlyInPlaceOfAnIdOfItsLength) {
    const UniqueID fresh = [] {
        UniqueID id;
        id.generate();
        return id;
    }();
    struct Case {
        std::string text;
        bool rewritten;
    } cases[] = {
        {"<test_preset><id>" + std::string(kId1) + "</id></test_preset>", true},
        {"<test_preset><id>SHORT</id></test_preset>", false},
        {"<test_preset><value>1</value></test_preset>", false},
        {std::string(1100, ' ') + "<test_preset><id>" + kId1 + "</id></test_preset>", false}, // beyond 1024
    };
    for (const Case& c : cases) {
        std::ofstream(file("r.tpr")) << c.text;
        // The call reports true even where no id was replaced, so the return value cannot tell the
        // cases apart. The test reads the file back to see what happened.
        EXPECT_TRUE(rewritePresetId(utf8ToUTF16(file("r.tpr")), fresh));
        std::ifstream in(file("r.tpr"));
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after.find(fresh.string().toStdString()) != std::string::npos, c.rewritten) << c.text;
        // An id is overwritten in place by one of equal length, so the size stays the same in
        // every case.
        EXPECT_EQ(after.size(), c.text.size());
    }
}

TEST_F(PresetsTest, SettingsKeepOnlyAListedDefault) {
    write("Soft.tpr", kId1, 1);
    manager.LoadPresets(&folder);
    manager.lastImportFolder = u"/in";
    struct Case {
        const char* stored;
        const char* read;
    } cases[] = {{kId1, kId1}, {kId2, "00000000-0000-0000-0000-000000000000"}};
    // kId1 belongs to the listed preset and survives both ways. kId2 belongs to none, so writing
    // and reading each have to turn it into the nil id.
    for (const Case& c : cases) {
        manager.defaultPresetId.setFromString(c.stored);
        TiXmlElement settings("settings");
        manager.WriteSettings(&settings);
        const TiXmlElement* written = settings.FirstChildElement("default_preset");
        ASSERT_NE(written, nullptr);
        EXPECT_STREQ(written->GetText(), c.read);
        TestManager other;
        other.LoadPresets(&folder);
        // The writer has already replaced an unlisted id by nil. Putting the stored text back
        // makes ReadSettings meet the unlisted id itself, so the reading side is tested on its
        // own.
        settings.FirstChildElement("default_preset")->FirstChild()->SetValue(c.stored);
        other.ReadSettings(&settings);
        EXPECT_EQ(other.defaultPresetId.string().toStdString(), c.read);
        EXPECT_EQ(other.lastImportFolder, u"/in");
    }
}

TEST_F(PresetsTest, DeleteCountsOnlyRemovedFiles) {
    write("a.tpr", kId1, 1);
    write("b.tpr", kId2, 1);
    manager.LoadPresets(&folder);
    UniqueID missing;
    missing.generate();
    // Two ids are passed, but the generated one matches no preset, so only the file really removed
    // is counted.
    EXPECT_EQ(manager.DeletePresets({byName(u"a")->id, missing}), 1);
    EXPECT_FALSE(fs::exists(file("a.tpr")));
    if (geteuid() != 0) {
        // Removing a file needs write permission on its folder, not on the file. Without it the
        // delete counts 0, and the preset must stay listed because its file is still there.
        chmod((root / "presets").c_str(), 0555);
        EXPECT_EQ(manager.DeletePresets({byName(u"b")->id}), 0);
        EXPECT_NE(byName(u"b"), nullptr);
    }
}

} // namespace
