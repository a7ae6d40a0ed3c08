// Preset files: the file form written and read back, and the command line's reading of the sections a
// preset carries.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/LumidermaCL.h"
#include "cli_test_support.h"
#include "foundation/text/XStringConversion.h"
#include "retouch/preset/Preset.h"

namespace {

using cltest::ScratchFolder;

using cltest::writeFile;

// Builds a complete preset around the two given parts, with a fixed id that is not nil, so a case
// fails over its groups or parameters and not over the id. An empty `params` gives a preset with
// no <filter_param>.
std::string presetText(const char* groups, const char* params) {
    return std::string(
               "<?xml version=\"1.0\" ?><lumiderma_preset><id>0E6A3F1C-5B7D-4C21-8F3E-2A9D6B4C1E71</id>") +
           groups + params + "</lumiderma_preset>";
}

// Both sections are switched off and hold values of their own, so a test can tell a section that
// was read from one left at its defaults by the flag and by the value: brightness 33 in the file
// against 0 by default.
constexpr const char* kToneOnly =
    "<filter_param><version>3</version>"
    "<skin_details enable=\"false\"><smooth_amount>90</smooth_amount></skin_details>"
    "<skin_tone enable=\"false\"><brightness>33</brightness></skin_tone></filter_param>";

TEST(Preset, SavedFileReadsBackWithItsSections) {
    ScratchFolder dir;
    LumidermaParam values;
    values.skinTone.brightness = 21;
    values.skinDetails.smooth_amount = 70;
    // One flag is cleared while the panels name skin tone alone. Panels and section flags must
    // therefore come back independently: a loader that derived one from the other would fail
    // below.
    values.sectionFlags = LumidermaParam::kAllSections & ~LumidermaParam::kSkinDetails;
    CPreset preset(u"Soft", LumidermaParam::kSkinTone, values);
    const std::string path = dir / "Soft.lmpreset";
    ASSERT_TRUE(preset.SaveToFile(utf8ToUTF16(path)));

    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<skin_mask>0</skin_mask>"), std::string::npos);
    EXPECT_NE(text.find("<skin_tone>1</skin_tone>"), std::string::npos);
    // The group switches come before the parameters. The search includes the value 1 because
    // <filter_param> can hold a <skin_tone> element too, the section with the parameters.
    EXPECT_LT(text.find("<skin_tone>1</skin_tone>"), text.find("<filter_param>"));

    CPreset loaded;
    ASSERT_TRUE(loaded.LoadFromFile(utf8ToUTF16(path), false));
    EXPECT_EQ(loaded.panels, LumidermaParam::kSkinTone);
    EXPECT_EQ(loaded.id, preset.id);
    EXPECT_EQ(loaded.name, u"Soft");
    // All four sections travel in the file, whatever the panels say.
    EXPECT_EQ(loaded.param.skinTone.brightness, 21);
    EXPECT_EQ(loaded.param.skinDetails.smooth_amount, 70);
    EXPECT_FALSE(loaded.param.sectionFlags & LumidermaParam::kSkinDetails);
}

// A single flaw is enough to refuse a file. "no panels" has a valid id and parameters but its one
// group is at 0; "no id" and "nil id" have a group on and full parameters, so only the id is at
// fault.
TEST(Preset, FilesThatDoNotLoad) {
    ScratchFolder dir;
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"no panels", presetText("<skin_tone>0</skin_tone>", kToneOnly)},
        {"version 0",
         presetText("<skin_details>1</skin_details>", "<filter_param><version>0</version></filter_param>")},
        {"other root",
         "<other><skin_tone>1</skin_tone><filter_param><version>3</version></filter_param></other>"},
        {"broken xml", "<lumiderma_preset><skin_tone>1</skin"},
        {"no id",
         "<lumiderma_preset><skin_tone>1</skin_tone>" + std::string(kToneOnly) + "</lumiderma_preset>"},
        {"nil id", "<lumiderma_preset><id>00000000-0000-0000-0000-000000000000</id><skin_tone>1</skin_tone>" +
                       std::string(kToneOnly) + "</lumiderma_preset>"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "p.lmpreset";
        writeFile(path, c.text);
        // A new preset for each case, since the path is reused and nothing from the previous load
        // may influence the result.
        CPreset preset;
        EXPECT_FALSE(preset.LoadFromFile(utf8ToUTF16(path), false)) << c.name;
    }
}

TEST(Preset, CommandLineTakesOnlyTheCarriedSections) {
    ScratchFolder dir;
    const std::string path = dir / "tone.lmpreset";
    writeFile(path, presetText("<skin_tone>1</skin_tone>", kToneOnly));
    CLumidermaCL cl;
    cl.param.skinDetails.smooth_amount = 5; // from an earlier preset: reset by the load
    ASSERT_TRUE(cl.LoadPreset(path));
    EXPECT_EQ(cl.param.skinTone.brightness, 33);
    // The group is on, so the section is taken as the file has it: the brightness is read and
    // enable="false" clears the flag.
    EXPECT_FALSE(cl.param.sectionFlags & LumidermaParam::kSkinTone);
    EXPECT_EQ(cl.param.skinDetails.smooth_amount, SkinDetailsParams{}.smooth_amount);
    // The file switches this section off too, but its group is not on, so neither its 90 nor its
    // enable="false" is taken and the flag stays set.
    EXPECT_TRUE(cl.param.sectionFlags & LumidermaParam::kSkinDetails);

    // Every group at 0 but with parameters: loads, everything at its defaults.
    writeFile(path, presetText("<skin_mask>0</skin_mask>", kToneOnly));
    // A new object, so the defaults below cannot be left over from the first load. A preset with
    // no group on is accepted here, while CPreset::LoadFromFile refuses one in the test above.
    CLumidermaCL fresh;
    ASSERT_TRUE(fresh.LoadPreset(path));
    EXPECT_EQ(fresh.param.skinTone.brightness, 0);
    EXPECT_EQ(fresh.param.sectionFlags, LumidermaParam::kAllSections);

    // A group that is on needs parameters to take: without <filter_param> the load fails, as it
    // does for a path that does not exist.
    writeFile(path, presetText("<skin_tone>1</skin_tone>", ""));
    EXPECT_FALSE(cl.LoadPreset(path));
    EXPECT_FALSE(cl.LoadPreset(dir / "missing.lmpreset"));
}

TEST(Preset, BundledPresetsLoad) {
    for (const char* file :
         {LUMIDERMA_TEST_DATA "/../presets/default.lmpreset", LUMIDERMA_TEST_DATA "/all_on.lmpreset"}) {
        CPreset preset;
        ASSERT_TRUE(preset.LoadFromFile(utf8ToUTF16(file), false)) << file;
        EXPECT_EQ(preset.panels, LumidermaParam::kAllSections);
        EXPECT_GT(preset.param.skinDetails.smooth_amount, 0);
        EXPECT_GT(preset.param.skinImperfect.amountRY, 0);
    }
}

} // namespace
