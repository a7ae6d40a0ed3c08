/*
 * Plays the user's part in tests: each dialog call takes its reply from a member filled
 * beforehand. Names and message answers are queues consumed from the front, so their order must
 * match the order in which the flow asks. The import paths and the export target stay in force
 * until the test changes them.
 */
#pragma once
// The presets flows' questions answered from a script, for the tests of every preset kind.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "presetframework/AdjustmentPresets.h"

namespace presets_test {

/// Answers of the dialogs, in order; what was shown is kept.
struct ScriptedUI : IPresetsUI {
    std::deque<std::optional<std::u16string>> names; ///< nothing: cancel
    std::deque<int> answers;
    std::vector<std::u16string> initials;
    std::vector<std::u16string> messages;
    std::vector<std::u16string> importPaths;
    std::u16string exportTarget;
    bool AskPresetName(const std::u16string&, const std::u16string& initial,
                       const std::vector<std::u16string>*, bool, std::u16string& name) override {
        initials.push_back(initial);
        // An empty queue cancels just as a scripted nothing does, so a flow that asks more often
        // than expected ends.
        if (names.empty() || !names.front()) {
            if (!names.empty())
                names.pop_front();
            return false;
        }
        name = *names.front();
        names.pop_front();
        return true;
    }
    int ShowMessageBox(const std::u16string& text, unsigned) override {
        messages.push_back(text);
        if (answers.empty())
            return kPresetsIdOk;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    bool ChooseImportFiles(const std::u16string&, const std::u16string&, const std::u16string&,
                           std::vector<std::u16string>& paths) override {
        paths = importPaths;
        return !paths.empty();
    }
    bool ChooseExportFile(const std::u16string&, const std::u16string&, const std::u16string&,
                          const std::u16string&, std::u16string& path) override {
        path = exportTarget;
        return !path.empty();
    }
    bool ChooseExportFolder(const std::u16string&, const std::u16string&, std::u16string& folder) override {
        // Shares exportTarget with ChooseExportFile, so a test sets a file path or a folder path
        // depending on the flow it runs.
        folder = exportTarget;
        return !folder.empty();
    }
};

} // namespace presets_test
