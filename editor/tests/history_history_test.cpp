// The undo history: bound, order, the redo branch, moves and the texts of its rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "editor/history/History.h"
#include "editor/tests/editor_test_support.h"

using edtest::withHue;

namespace {

// Drives an undo history through scripted adds, undos, redos and jumps, then compares three
// things: the stored states, the selected index and the history's own parameter record. A distinct
// skin tone hue marks each state, so a list of hues shows which states survived and in what order.
// Adding cuts off the states after the selection and loads the new one, while moves only shift the
// selection and reload the record. The later tests turn operation numbers into row texts and look
// up the text keys found in the editor's sources.
std::vector<int> hues(const CHistory& h) {
    std::vector<int> out;
    for (uint64_t i = 0; i < h.GetCount(); ++i)
        out.push_back(h.GetAt(i)->params.skinTone.hue);
    return out;
}

} // namespace

TEST(CHistory, ScriptsOfChangesAndMoves) {
    // A script: a number adds a state with that hue, 'u' undoes, 'r' redoes, 'gN' goes to index N.
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<int> states; // hues, oldest first
        // Selected position after the script, counted from 0 at the oldest state. In the branch
        // case the undo goes from 2 to 1, then adding hue 3 removes hue 2 and lands on index 2
        // again.
        int64_t index;
        int loaded; // hue of the history's own record
    };
    const Case cases[] = {
        {"linear", {"0", "1", "2"}, {0, 1, 2}, 2, 2},
        {"change after undo drops the branch", {"0", "1", "2", "u", "3"}, {0, 1, 3}, 2, 3},
        {"redo after the branch is gone stays", {"0", "1", "2", "u", "3", "r"}, {0, 1, 3}, 2, 3},
        {"undo twice, change: both undone states go", {"0", "1", "2", "u", "u", "7"}, {0, 7}, 1, 7},
        {"undo at the opening state reloads it", {"0", "1", "u", "u", "u"}, {0, 1}, 0, 0},
        {"redo at the newest reloads it", {"0", "1", "u", "r", "r"}, {0, 1}, 1, 1},
        {"go to an older state", {"0", "1", "2", "3", "g1"}, {0, 1, 2, 3}, 1, 1},
        {"go out of range changes nothing", {"0", "1", "g5"}, {0, 1}, 1, 1},
    };
    for (const Case& c : cases) {
        // A fresh history for each script, so neither states nor the selection carry over between
        // cases.
        CHistory h;
        for (const std::string& step : c.script) {
            // The letters must be tested before the final branch, because that one hands the whole
            // step to std::stoi, which throws on text that is no number.
            if (step == "u")
                h.Undo();
            else if (step == "r")
                h.Redo();
            else if (step[0] == 'g')
                h.GoTo(std::stoull(step.substr(1)));
            else
                h.Add(step == "0" ? OP_OPEN : 28, withHue(std::stoi(step)), nullptr);
        }
        EXPECT_EQ(hues(h), c.states) << c.name;
        EXPECT_EQ(h.GetSelection(), c.index) << c.name;
        EXPECT_EQ(h.Params().skinTone.hue, c.loaded) << c.name;
    }
}

TEST(CHistory, GoToCurrentIndexIsRefusedAndLoadsNothing) {
    CHistory h;
    h.Add(OP_OPEN, withHue(0), nullptr);
    h.Add(28, withHue(5), nullptr);
    // Make the own record differ from the current state: a refused move must not reload it.
    h.Add(28, withHue(9), nullptr);
    // Three states exist and index 2 is selected, so this move succeeds and loads hue 5. Repeating
    // it is refused, and so is index 3, one past the end.
    ASSERT_TRUE(h.GoTo(1));
    EXPECT_FALSE(h.GoTo(1));
    EXPECT_FALSE(h.GoTo(3));
    EXPECT_EQ(h.Params().skinTone.hue, 5);
}

TEST(CHistory, KeepsTheOpeningStateAndTheLatest99) {
    CHistory h;
    int relayouts = 0;
    h.SetRelayoutHandler([&] { ++relayouts; });
    h.Add(OP_OPEN, withHue(-1), nullptr);
    // One opening state plus 150 changes makes 151 adds. The first 99 changes fill the history to
    // 100, and the other 51 each push out the state at index 1, so index 1 ends at hue 150 - 98 =
    // 52.
    for (int i = 1; i <= 150; ++i)
        h.Add(28, withHue(i), u"x");
    ASSERT_EQ(h.GetCount(), 100u);
    EXPECT_EQ(h.GetSelection(), 99);
    EXPECT_EQ(h.GetAt(0)->operation, OP_OPEN);
    EXPECT_EQ(h.GetAt(0)->params.skinTone.hue, -1);
    EXPECT_EQ(h.GetAt(1)->params.skinTone.hue, 52);
    EXPECT_EQ(h.GetAt(99)->params.skinTone.hue, 150);
    // The handler runs once for each state pushed out, not for adds that still fit.
    EXPECT_EQ(relayouts, 51);
}

TEST(CHistory, RemoveOldestRefusals) {
    CHistory h;
    EXPECT_FALSE(h.RemoveOldest()) << "empty";
    h.Add(OP_OPEN, withHue(0), nullptr);
    EXPECT_FALSE(h.RemoveOldest()) << "only the opening state";
    h.Add(28, withHue(1), nullptr);
    h.Add(28, withHue(2), nullptr);
    h.Undo();
    EXPECT_EQ(h.GetSelection(), 1);
    // The state to remove is the one at index 1, which is selected here, so the call must refuse
    // rather than take away the current state.
    EXPECT_FALSE(h.RemoveOldest()) << "the user undid back to the first change";
    h.Undo();
    EXPECT_TRUE(h.RemoveOldest()) << "at the opening state the second oldest goes";
    // With the selection back at 0, hue 1 goes and hue 2 stays, although it lies on the redo side.
    EXPECT_EQ(hues(h), (std::vector<int>{0, 2}));
    EXPECT_EQ(h.GetSelection(), 0);
}

TEST(CHistory, ClearResetsToTheDefaultsNotTheLastState) {
    CHistory h;
    // Hue 40 makes the record differ from the defaults first, so a Clear that kept the last state
    // would fail the comparison below.
    h.Add(OP_OPEN, withHue(40), nullptr);
    h.Clear();
    EXPECT_EQ(h.GetCount(), 0u);
    EXPECT_EQ(h.GetSelection(), -1);
    EXPECT_TRUE(h.Params().equals(LumidermaParam()));
    h.Undo(); // nothing on an empty history
    h.Redo();
    EXPECT_EQ(h.GetSelection(), -1);
}

TEST(CHistory, StatesAreCopiesOfTheCaller) {
    CHistory h;
    LumidermaParam p = withHue(3);
    h.Add(OP_OPEN, p, nullptr);
    // Changing the caller's object after Add must reach neither the stored state nor the history's
    // own record.
    p.skinTone.hue = 4;
    EXPECT_EQ(h.GetAt(0)->params.skinTone.hue, 3);
    EXPECT_EQ(h.Params().skinTone.hue, 3);
}

TEST(CHistoryRecord, RowAndDetailTexts) {
    edtest::loadTexts();
    struct Case {
        int operation;
        const char16_t* text;
        const char16_t* row;
        const char16_t* detail; // expected detail when the caller passes "untouched"
    };
    const Case cases[] = {
        {0, nullptr, u"Open", u"untouched"},
        {1, u"Snapshot-2", u"Snapshot: Snapshot-2", u"untouched"},
        {2, u"Skin Tone", u"Enable Skin Tone", u"untouched"},
        // A conversion the translation holds without an argument stays as it stands.
        {3, u"Skin Tone", u"Disable Skin Tone %d", u"untouched"},
        {4, u"Expand", u"Skin colour: Expand", u"untouched"},
        {6, u"35", u"Skin Mask Tolerance", u"35"},
        {9, u"Yes", u"IDS_SKINMASKPANEL_LIMIT_TO_BODY", u"Yes"},
        {12, u"20", u"Smoothing: Amount", u"20"},
        {16, u"+5", u"Smoothing: Balance", u"+5"},
        {21, u"40", u"Redness", u"40"},
        {22, u"40", u"Brightness(Redness)", u"40"},
        {24, u"10", u"Brightness(Yellow)", u"10"},
        {25, u"-10", u"Redness/Yellow: Balance", u"-10"},
        // No text for the hue key: the key itself, also inside the composed row.
        {28, u"+25", u"Skin Tone: IDS_HUE", u"+25"},
        {34, nullptr, u"Reset All", u""},
        {35, u"Portrait", u"Apply Preset: Portrait", u""},
        {36, nullptr, u"IDS_SKINMASKPANEL_REFINE_SKINMASK", u""},
    };
    for (const Case& c : cases) {
        CHistoryRecord r;
        r.operation = c.operation;
        r.text = c.text ? c.text : u"";
        // The detail starts with a marker so that a call that leaves the argument alone can be
        // told from one that empties it: operation 4 keeps the marker, operation 34 clears it.
        std::u16string row, detail = u"untouched";
        r.GetText(row);
        r.GetDetailText(detail);
        EXPECT_EQ(row, c.row) << c.operation;
        EXPECT_EQ(detail, c.detail) << c.operation;
    }
}

TEST(OperationNames, KeysUntilTranslatedAndOutOfRange) {
    EXPECT_EQ(std::u16string(OperationNameKey(21)), u"IDS_REDNESS");
    // Operations 21 and 22 share one key; their rows differ only because the row for 22 is
    // composed around it, as "Brightness(Redness)".
    EXPECT_EQ(std::u16string(OperationNameKey(22)), u"IDS_REDNESS");
    EXPECT_EQ(std::u16string(OperationNameKey(36)), u"IDS_SKINMASKPANEL_REFINE_SKINMASK");
    // 36 is the last valid number. Outside the range the key is null, while OperationName gives an
    // empty string.
    EXPECT_EQ(OperationNameKey(37), nullptr);
    EXPECT_EQ(OperationNameKey(-1), nullptr);
    EXPECT_TRUE(OperationName(37).empty());
}

TEST(EditorTexts, EveryKeyOfTheEditorHasAnEnglishText) {
    PECTRL::LoadLanguageFiles(
        std::filesystem::path(std::string(LUMIDERMA_PROGRAM_FOLDER) + "/dict").u16string().c_str());
    std::set<std::string> keys;
    // Matches only complete u"IDS_..." literals, and group 1 leaves out the prefix and quotes. A
    // key pieced together at run time would not be found.
    const std::regex key("u\"(IDS_[A-Z0-9_]+)\"");
    for (const auto& file : std::filesystem::recursive_directory_iterator(LUMIDERMA_EDITOR_SOURCE)) {
        if (file.path().extension() != ".cpp" || file.path().string().find("/tests/") != std::string::npos)
            continue;
        std::ifstream in(file.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it)
            keys.insert((*it)[1]);
    }
    // A lower bound on the keys found, since a scan that matched nothing would let the loop below
    // pass without a check.
    EXPECT_GE(keys.size(), 40u);
    for (const std::string& k : keys) {
        // Widening char by char is correct here because the pattern admits only ASCII characters.
        const std::u16string wide(k.begin(), k.end());
        // A lookup without a translation returns the key itself, so equality means the text is
        // absent.
        EXPECT_NE(std::u16string(PECTRL::GetLangString(wide.c_str())), wide) << k << " has no English text";
    }
}
