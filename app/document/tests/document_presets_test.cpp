// The document's preset operations and its history without the models: applying a preset (once into
// the history, only its sections, the photo's automatic values), with and without an open photo, the
// default preset of a new document, creating and updating presets from the current record, resetting,
// snapshots and the render stages of a record.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/document/tests/document_test_support.h"
#include "foundation/log/XLog.h"
#include "presetframework/tests/scripted_presets_ui.h"
#include "retouch/preset/Preset.h"

namespace {

namespace fs = std::filesystem;

/// The single-image presets manager as the application wires it to the document.
class DocumentPresets : public CAdjustmentPresetsManager {
public:
    explicit DocumentPresets(CLumidermaDocument* document)
        : CAdjustmentPresetsManager(std::make_unique<CPresets>()), m_document(document) {
        extension = CPreset::kExtension;
    }
    int CreatePresetFile(const std::u16string& name, UniqueID* outId) override {
        return m_document->CreatePresetFile(name, outId);
    }
    bool UpdatePresetFile(CAdjustmentPreset& preset) override {
        return m_document->UpdatePresetFile(static_cast<CPreset&>(preset));
    }
    bool ApplyPreset(const UniqueID& id) override { return m_document->ApplyPreset(id); }
    void ResetAdjustments() override { m_document->ResetAdjustments(); }

private:
    CLumidermaDocument* m_document;
};

class PresetsFixture : public doctest::DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        std::filesystem::create_directories(folder / "presets");
        presets = std::make_unique<DocumentPresets>(document.get());
        const std::u16string presetsFolder = path("presets");
        presets->LoadPresets(&presetsFolder);
        document->SetPresets(presets.get());
        thread.SetPersonPredictor([](Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo&,
                                     const XColorSpace&) { data.clear(); });
    }
    void TearDown() override {
        document->SetPresets(nullptr);
        presets.reset();
        DocumentFixture::TearDown();
    }
    /// A preset of the manager carrying `panels` of `param`.
    UniqueID add(const std::u16string& name, int panels, const LumidermaParam& param) {
        std::unique_ptr<CAdjustmentPreset> preset = std::make_unique<CPreset>(name, panels, param);
        const UniqueID id = preset->id;
        EXPECT_TRUE(presets->AddPreset(preset));
        return id;
    }
    std::unique_ptr<DocumentPresets> presets;
};

} // namespace

TEST_F(PresetsFixture, ApplyingTakesOnlyThePresetsSectionsOnceAndTheAutomaticValues) {
    LumidermaParam values;
    values.skinTone.brightness = 25;
    values.skinDetails.smooth_amount = 70; // not carried
    const UniqueID tone = add(u"tone", LumidermaParam::kSkinTone, values);

    // No photo: the record changes without a history record.
    EXPECT_TRUE(document->ApplyPreset(tone));
    EXPECT_EQ(document->Params().skinTone.brightness, 25);
    EXPECT_EQ(document->Params().skinDetails.smooth_amount, 0);
    EXPECT_EQ(document->Session().History().GetCount(), 0u);
    document->Params().reset();

    ASSERT_TRUE(document->Open(photo("tulips.jpg")));
    const uint64_t opened = document->Session().History().GetCount();
    EXPECT_TRUE(document->ApplyPreset(tone));
    EXPECT_TRUE(document->ApplyPreset(tone)) << "the second application changes nothing";
    EXPECT_EQ(document->Session().History().GetCount(), opened + 1);
    EXPECT_EQ(document->Session().History().GetAt(opened)->operation, OP_APPLY_PRESET);
    EXPECT_EQ(document->Session().History().GetAt(opened)->text, u"tone");
    EXPECT_EQ(document->Params().skinDetails.smooth_amount, 0) << "sections the preset lacks stay";

    // A skin mask with the automatic colour takes this photo's automatic box, not the stored one.
    LumidermaParam mask;
    mask.skinMask.auto_ = true;
    mask.skinMask.lcd_ll = 1;
    mask.skinMask.lcd_lh = 99;
    mask.skinMask.tolerance = 55;
    const UniqueID autoMask = add(u"auto mask", LumidermaParam::kSkinMask, mask);
    EXPECT_TRUE(document->ApplyPreset(autoMask));
    EXPECT_EQ(document->Params().skinMask.tolerance, 55);
    EXPECT_EQ(document->Params().skinMask.lcd_ll, document->AutoValues().lcd_ll);
    EXPECT_EQ(document->Params().skinMask.lcd_lh, document->AutoValues().lcd_lh);

    EXPECT_TRUE(document->ApplyPreset(UniqueID())) << "the nil id applies nothing";
    UniqueID unknown;
    unknown.generate();
    EXPECT_FALSE(document->ApplyPreset(unknown));

    // The default preset applies to a newly opened photo.
    presets->defaultPresetId = tone;
    document->Params().reset();
    // The presets applied above are edits: opening another photo asks first, and No lets them go.
    host.messageAnswer = kPresetsIdNo;
    const size_t questions = host.messages.size();
    ASSERT_TRUE(document->Open(photo("blossoms.jpg")));
    EXPECT_EQ(host.messages.size(), questions + 1) << "asked before the edited photo went";
    EXPECT_EQ(document->Params().skinTone.brightness, 25);
    EXPECT_EQ(document->Session().History().GetCount(), 2u) << "opening and the default preset";
}

TEST_F(PresetsFixture, CreatingAndUpdatingTakeTheCurrentRecordAndTheDialogsChoice) {
    document->Params().skinImperfect.eyebags = 30;
    document->Params().skinDetails.smooth_amount = 20;
    UniqueID id;
    EXPECT_EQ(document->CreatePresetFile(u"cancelled", &id), 0) << "no dialog answer: cancelled";
    host.presetDialog = [](PRESET_DIALOG_CHOICE& choice) {
        EXPECT_EQ(choice.panels, LumidermaParam::kAllSections);
        choice.panels = LumidermaParam::kSkinImperfect;
        choice.useSkinMask = false;
        return true;
    };
    ASSERT_EQ(document->CreatePresetFile(u"eyes", &id), 1);
    ASSERT_EQ(host.presetDialogModes.back(), 0);
    const auto* created = dynamic_cast<const CPreset*>(presets->FindPreset(id));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->panels, LumidermaParam::kSkinImperfect);
    EXPECT_EQ(created->param.skinImperfect.eyebags, 30);
    EXPECT_FALSE(created->param.skinTone.use_mask);
    EXPECT_TRUE(std::filesystem::exists(folder / "presets/eyes.lmpreset"));

    document->Params().skinImperfect.eyebags = 60;
    host.presetDialog = [](PRESET_DIALOG_CHOICE& choice) {
        EXPECT_EQ(choice.panels, LumidermaParam::kSkinImperfect) << "pre-set from the preset";
        choice.panels |= LumidermaParam::kSkinDetails;
        return true;
    };
    EXPECT_TRUE(presets->UpdatePreset(id));
    EXPECT_EQ(host.presetDialogModes.back(), 1);
    const auto* updated = dynamic_cast<const CPreset*>(presets->FindPreset(id));
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(updated->panels, LumidermaParam::kSkinImperfect | LumidermaParam::kSkinDetails);
    EXPECT_EQ(updated->param.skinImperfect.eyebags, 60);
    CPreset reread;
    ASSERT_TRUE(reread.LoadFromFile(updated->path, false));
    EXPECT_EQ(reread.param.skinImperfect.eyebags, 60) << "the file was written";

    // Without a manager a chosen preset cannot be added.
    document->SetPresets(nullptr);
    host.presetDialog = [](PRESET_DIALOG_CHOICE&) { return true; };
    EXPECT_EQ(document->CreatePresetFile(u"lost", nullptr), -1);
}

// The import takes a preset only when every value in it is a whole number where one belongs: the switches
// of the sections it carries as much as the values inside. The others are left out, each with its reason
// in the log, and the import goes on.
TEST_F(PresetsFixture, ImportLeavesOutPresetsWhoseNumbersAreNotWholeNumbers) {
    presets_test::ScriptedUI ui;
    presets->SetUI(&ui);
    std::ifstream in(std::string(LUMIDERMA_TEST_DATA) + "/all_on.lmpreset");
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path incoming = folder / "incoming";
    fs::create_directories(incoming);
    const struct {
        const char* file;
        const char* from;
        const char* to;
        const char* reason;
    } cases[] = {
        {"mask", "<skin_mask>1<", "<skin_mask>12abc<", "its <skin_mask> holds \"12abc\", not a whole number"},
        {"tone", "<skin_tone>1<", "<skin_tone>12abc<", "its <skin_tone> holds \"12abc\", not a whole number"},
        {"details", "<skin_details>1<", "<skin_details>1e308<",
         "its <skin_details> holds \"1e308\", not a whole number"},
        {"imperfect", "<skin_imperfect>1<", "<skin_imperfect>0x7fffffff<",
         "its <skin_imperfect> holds \"0x7fffffff\", not a whole number"},
        {"amount", "<smooth_amount>100<", "<smooth_amount>12abc<", "\"smooth_amount\" holds \"12abc\""},
    };
    for (const auto& c : cases) {
        std::string text = good;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::strlen(c.from), c.to);
        std::ofstream(incoming / (std::string(c.file) + ".lmpreset")) << text;
        ui.importPaths.push_back(utf8ToUTF16((incoming / (std::string(c.file) + ".lmpreset")).string()));
    }
    std::ofstream(incoming / "good.lmpreset") << good;
    ui.importPaths.push_back(utf8ToUTF16((incoming / "good.lmpreset").string()));

    static std::string logged;
    logged.clear();
    const XLogSink before = setLogSink([](const char* line, size_t length) { logged.append(line, length); });
    const int imported = presets->ImportPresets();
    setLogSink(before);
    EXPECT_EQ(imported, 1);
    EXPECT_EQ(presets->presets->map.size(), 1u);
    EXPECT_TRUE(fs::exists(folder / "presets/good.lmpreset"));
    for (const auto& c : cases) {
        EXPECT_FALSE(fs::exists(folder / "presets" / (std::string(c.file) + ".lmpreset"))) << c.file;
        EXPECT_NE(logged.find(c.reason), std::string::npos) << c.reason << " not in:\n" << logged;
    }
    presets->SetUI(nullptr);
}

TEST_F(PresetsFixture, ResetSnapshotsAndRenderStages) {
    // N without a photo makes nothing: the photo that comes starts without snapshots.
    EXPECT_FALSE(document->CreateSnapshot());
    ASSERT_TRUE(document->Open(photo("tulips.jpg")));
    EXPECT_EQ(document->Session().Snapshots().GetCount(), 0u);
    LumidermaParam& params = document->Params();
    params.skinDetails.smooth_amount = 50;
    params.skinDetails.auto_portrait_size = true;
    document->OnParamChanged(7, u"50");
    const int rerenders = host.rerenders;
    document->ResetAdjustments();
    EXPECT_EQ(params.skinDetails.smooth_amount, 0);
    EXPECT_EQ(params.skinDetails.portrait_size, document->AutoValues().portrait_size);
    EXPECT_EQ(document->Session().History().GetAt(2)->operation, OP_RESET_ALL);
    EXPECT_GT(host.rerenders, rerenders);

    // Snapshots 1, 2, 3; after one is removed the next takes 4; applying one is a history record.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(document->CreateSnapshot());
    EXPECT_TRUE(document->RemoveSnapshot(1));
    EXPECT_TRUE(document->CreateSnapshot());
    EXPECT_EQ(document->Session().Snapshots().GetAt(2)->name, u"IDS_SNAPSHOT-4");
    const uint64_t count = document->Session().History().GetCount();
    EXPECT_TRUE(document->ApplySnapshot(0));
    EXPECT_EQ(document->Session().History().GetCount(), count + 1);
    EXPECT_EQ(document->Session().Snapshots().GetSelection(), 0);
    EXPECT_FALSE(document->ApplySnapshot(9));

    // The render stages of a record: at least one; red and yellow only with an amount.
    LumidermaParam stages;
    stages.sectionFlags = 0;
    params = stages;
    EXPECT_EQ(document->StartRenderProgress(), 1);
    stages.sectionFlags = LumidermaParam::kAllSections;
    stages.skinImperfect.amountRY = 0;
    stages.skinImperfect.redness = 80;
    stages.skinImperfect.eyebags = 20;
    stages.skinDetails.smooth_amount = 10;
    params = stages;
    EXPECT_EQ(document->StartRenderProgress(), 2);
    stages.skinImperfect.amountRY = 40;
    params = stages;
    EXPECT_EQ(document->StartRenderProgress(), 3);
}
