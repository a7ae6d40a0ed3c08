#pragma once
// Shared set-up of the editor's tests: one English dictionary for the whole test program, with a few
// keys deliberately left without a text so that the key-as-text fallback shows too.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "controls/text/UiText.h"
#include "editor/history/History.h"
#include "foundation/text/XDictionary.h"

namespace edtest {

/// Loads the test dictionary (the dictionary is process-wide, so every test that reads texts loads it
/// again) and translates the operation names with it. Keys without a text here: IDS_HUE,
/// IDS_SKINMASKPANEL_LIMIT_TO_BODY.
/// A record told apart from others by its hue.
inline LumidermaParam withHue(int hue) {
    LumidermaParam p;
    p.skinTone.hue = hue;
    return p;
}

/// Makes the dictionary hold only the texts below: the program's own texts, loaded by an earlier test
/// of the same process, would give keys these tests expect to find without a text one.
inline void loadTexts() {
    localization::dictionary::shared() = localization::dictionary{};
    std::string pattern = (std::filesystem::temp_directory_path() / "lm-editor-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    auto write = [](const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    write(folder / "shared" / "en.txt", "\"IDS_OK\"=\"OK\";\n");
    write(folder / "en.txt", "\"IDS_OPEN\"=\"Open\";\n"
                             "\"IDS_SNAPSHOT\"=\"Snapshot\";\n"
                             "\"IDS_OPERATION_PANEL_ENABLE\"=\"Enable %s\";\n"
                             "\"IDS_OPERATION_PANEL_DISABLE\"=\"Disable %s %d\";\n"
                             "\"IDS_OPERATION_UPDATE_SKIN_COLOR\"=\"Skin colour\";\n"
                             "\"IDS_SKINMASKPANEL_TITLE\"=\"Skin Mask\";\n"
                             "\"IDS_SKINMASKPANEL_TOLERANCE\"=\"Tolerance\";\n"
                             "\"IDS_SKINDETAILSPANEL_SMOOTHING\"=\"Smoothing\";\n"
                             "\"IDS_AMOUNT\"=\"Amount\";\n"
                             "\"IDS_BALANCE\"=\"Balance\";\n"
                             "\"IDS_REDNESS\"=\"Redness\";\n"
                             "\"IDS_COLOR_YELLOW\"=\"Yellow\";\n"
                             "\"IDS_BRIGHTNESS\"=\"Brightness\";\n"
                             "\"IDS_SKINTONEPANEL_TITLE\"=\"Skin Tone\";\n"
                             "\"IDS_APPLY_PRESET\"=\"Apply Preset\";\n"
                             "\"IDS_OPERATION_RESET_ALL\"=\"Reset All\";\n"
                             "\"IDS_MSG_SNAPSHOT_EXIST\"=\"A snapshot named %s exists.\";\n"
                             "\"IDS_AUTO\"=\"Auto\";\n"
                             "\"IDS_CUSTOM\"=\"Custom\";\n"
                             "\"IDS_SKINMASKPANEL_SET\"=\"Set\";\n"
                             "\"IDS_SKINMASKPANEL_EXPAND\"=\"Expand\";\n"
                             "\"IDS_SKINMASKPANEL_EXCLUDE\"=\"Exclude\";\n"
                             "\"IDS_YES\"=\"Yes\";\n"
                             "\"IDS_NO\"=\"No\";\n");
    const std::u16string wide = folder.u16string();
    PECTRL::LoadLanguageFiles(wide.c_str());
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    TranslateOperationNames();
}

} // namespace edtest
