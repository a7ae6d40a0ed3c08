// Snapshots: the list's rules and the application's create, apply, update, rename and delete with the
// history and the name counter.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "editor/history/EditorSession.h"
#include "editor/tests/editor_test_support.h"

using edtest::withHue;

namespace {

// Checks named parameter snapshots at two levels: the list alone, through scripts of adds,
// removals, updates and selections, and the editor session that joins the list to the undo history
// and a name counter. The session asks a host for names and reports clashes to it; the host here
// answers from a queue and logs the calls. Creating, applying or updating a snapshot selects it,
// while a recorded parameter change or a history move clears the selection. Parameters have to be
// edited before the change is reported, because the report stores the record as it then stands.
std::vector<std::u16string> names(const CSnapshotList& list) {
    std::vector<std::u16string> out;
    for (uint64_t i = 0; i < list.GetCount(); ++i) {
        std::u16string text;
        list.GetAt(i)->GetText(text);
        out.push_back(text);
    }
    return out;
}

/// Answers the rename dialog from a script (each entry an OK with that text, or a cancel) and records
/// what the windows were asked.
struct ScriptedHost : IEditorSessionHost {
    struct Answer {
        bool ok;
        std::u16string text;
    };
    // Consumed from the front, one entry for each dialog that opens.
    std::deque<Answer> answers;
    // Logged before the answer is looked at, so cancelled dialogs count too.
    std::vector<std::u16string> dialogInitials;
    std::vector<std::u16string> messages;
    int rerenders = 0;
    int snapshotRedraws = 0;

    bool RunSnapshotNameDialog(const std::u16string& initial, std::u16string& entered) override {
        dialogInitials.push_back(initial);
        // An exhausted script acts as a cancel, which ends a rename that keeps asking again after
        // a refused name.
        if (answers.empty())
            return false;
        Answer a = answers.front();
        answers.pop_front();
        // The dialog's own rule: an unchanged text counts as a cancel.
        if (!a.ok || a.text == initial)
            return false;
        // Written only on acceptance; after a cancel the caller's string is as it was.
        entered = a.text;
        return true;
    }
    void ShowSnapshotExists(const std::u16string& message) override { messages.push_back(message); }
    void Rerender() override { ++rerenders; }
    void RedrawSnapshotPanel() override { ++snapshotRedraws; }
};

} // namespace

TEST(CSnapshotList, AddFindRemoveUpdateTable) {
    struct Case {
        const char* name;
        std::vector<std::string> script; // "+name", "-index", "uIndex", "sIndex" (select)
        std::vector<std::u16string> names;
        int64_t selection;
        // One entry for each step, in script order. Selecting has no result to test, so an 's'
        // step adds true.
        std::vector<bool> results;
    };
    const Case cases[] = {
        {"adds select the newest", {"+a", "+b", "+c"}, {u"a", u"b", u"c"}, 2, {true, true, true}},
        {"duplicate ignoring case refused", {"+Skin", "+sKIN"}, {u"Skin"}, 0, {true, false}},
        {"forbidden characters refused",
         {"+a/b", "+a:b", "+a|b", "+a\"b", "+"},
         {},
         -1,
         {false, false, false, false, false}},
        {"removing above the selection keeps it",
         {"+a", "+b", "+c", "-0"},
         {u"b", u"c"},
         1,
         {true, true, true, true}},
        {"removing the selection clears it", {"+a", "+b", "-1"}, {u"a"}, -1, {true, true, true}},
        {"removing below the selection leaves it",
         {"+a", "+b", "+c", "s0", "-2"},
         {u"a", u"b"},
         0,
         {true, true, true, true, true}},
        {"out of range", {"+a", "-1", "u1", "s4"}, {u"a"}, -1, {true, false, false, true}},
        {"update selects", {"+a", "+b", "u0"}, {u"a", u"b"}, 0, {true, true, true}},
    };
    for (const Case& c : cases) {
        CSnapshotList list;
        std::vector<bool> results;
        for (const std::string& step : c.script) {
            // The bare "+" step gives an empty argument here, which tests that an empty name is
            // refused.
            const std::string arg = step.substr(1);
            const std::u16string name(arg.begin(), arg.end());
            switch (step[0]) {
            case '+':
                results.push_back(list.Add(withHue(1), name.c_str()));
                break;
            case '-':
                // Removal must keep the selection on the same snapshot. With a, b, c and c
                // selected at 2, removing index 0 moves the selection to 1, which is still c.
                results.push_back(list.Remove(std::stoull(arg)));
                break;
            case 'u':
                results.push_back(list.Update(std::stoull(arg), withHue(9)));
                break;
            case 's':
                // An index past the end clears the selection instead of leaving it: with one
                // snapshot, "s4" ends at -1.
                list.SetSelection(std::stoll(arg));
                results.push_back(true);
                break;
            }
        }
        EXPECT_EQ(names(list), c.names) << c.name;
        EXPECT_EQ(list.GetSelection(), c.selection) << c.name;
        EXPECT_EQ(results, c.results) << c.name;
    }
}

TEST(CSnapshotList, NullNameAndUpdateKeepsTheName) {
    CSnapshotList list;
    EXPECT_FALSE(list.Add(withHue(0), nullptr));
    // Null is an accepted argument for both calls: Add refuses it and Find reports no match.
    EXPECT_EQ(list.Find(nullptr), nullptr);
    ASSERT_TRUE(list.Add(withHue(1), u"Look"));
    ASSERT_TRUE(list.Update(0, withHue(7)));
    EXPECT_EQ(list.GetAt(0)->name, u"Look");
    EXPECT_EQ(list.GetAt(0)->params.skinTone.hue, 7);
    // Filled beforehand, so the check shows that the call empties the string.
    std::u16string detail = u"x";
    list.GetAt(0)->GetDetailText(detail);
    EXPECT_TRUE(detail.empty());
}

TEST(CEditorSession, CreateNamesSkipTakenNumbersAndCloseStartsAgain) {
    edtest::loadTexts();
    ScriptedHost host;
    CEditorSession s(&host);
    s.OnImageOpened();
    ASSERT_TRUE(s.CreateSnapshot());
    ASSERT_TRUE(s.CreateSnapshot());
    ASSERT_TRUE(s.CreateSnapshot());
    EXPECT_EQ(names(s.Snapshots()),
              (std::vector<std::u16string>{u"Snapshot-1", u"Snapshot-2", u"Snapshot-3"}));
    EXPECT_EQ(s.Snapshots().GetSelection(), 2);

    // Rename the second to the name ending in -4: the next creation tries -4 (taken) and takes -5.
    host.answers.push_back({true, u"snapshot-4"});
    // The three creations used numbers 1 to 3, so 4 is next. This rename occupies it in lower
    // case, and the clash still counts because names are compared without regard to case.
    ASSERT_TRUE(s.RenameSnapshot(1));
    ASSERT_TRUE(s.CreateSnapshot());
    // Renaming kept the second snapshot in its place, so the new one is fourth. Number 4 was
    // skipped and 5 used, which leaves the counter at 6.
    EXPECT_EQ(s.Snapshots().GetAt(3)->name, u"Snapshot-5");
    EXPECT_EQ(s.SnapshotCounter(), 6);

    // Closing empties both lists and restarts the numbering, so the next photo begins at
    // Snapshot-1 again.
    s.CloseImage();
    EXPECT_EQ(s.Snapshots().GetCount(), 0u);
    EXPECT_EQ(s.History().GetCount(), 0u);
    s.OnImageOpened();
    ASSERT_TRUE(s.CreateSnapshot());
    EXPECT_EQ(s.Snapshots().GetAt(0)->name, u"Snapshot-1");
}

TEST(CEditorSession, ApplyUpdateDeleteWithTheHistory) {
    edtest::loadTexts();
    ScriptedHost host;
    CEditorSession s(&host);
    s.OnImageOpened();
    // The record is edited first and the change reported second; in the reverse order the history
    // would store the old hue.
    s.Params().skinTone.hue = 10;
    s.OnParamChanged(28, u"+10");
    ASSERT_TRUE(s.CreateSnapshot()); // Snapshot-1 holds hue 10
    s.Params().skinTone.hue = 20;
    s.OnParamChanged(28, u"+20");
    EXPECT_EQ(s.Snapshots().GetSelection(), -1) << "a recorded change clears the selection";

    // Apply: the record takes the snapshot's parameters and the history one state with its name.
    ASSERT_TRUE(s.ApplySnapshot(0));
    EXPECT_EQ(s.Params().skinTone.hue, 10);
    // The four states are the opening, +10, +20 and the applied snapshot.
    EXPECT_EQ(s.History().GetCount(), 4u);
    std::u16string row, detail;
    s.History().GetAt(3)->GetText(row);
    s.History().GetAt(3)->GetDetailText(detail);
    EXPECT_EQ(row, u"Snapshot: Snapshot-1");
    EXPECT_EQ(detail, u"");
    EXPECT_EQ(s.Snapshots().GetSelection(), 0) << "applying keeps the selection";

    // Update: the snapshot takes the current record, keeps its name, the history does not change.
    s.Params().skinTone.hue = 30;
    s.OnParamChanged(28, u"+30");
    ASSERT_TRUE(s.UpdateSnapshot(0));
    EXPECT_EQ(s.Snapshots().GetAt(0)->params.skinTone.hue, 30);
    EXPECT_EQ(s.Snapshots().GetAt(0)->name, u"Snapshot-1");
    // Reporting +30 had cleared the selection, so it is the update that selects the snapshot
    // again.
    EXPECT_EQ(s.Snapshots().GetSelection(), 0);
    EXPECT_EQ(s.History().GetCount(), 5u);

    // A move in the history clears the selection and loads that state.
    ASSERT_TRUE(s.Undo());
    // Undo goes from the fifth state to the fourth, the applied snapshot with hue 10, not to the
    // +20 change before it.
    EXPECT_EQ(s.Params().skinTone.hue, 10);
    EXPECT_EQ(s.Snapshots().GetSelection(), -1);
    ASSERT_TRUE(s.Redo());
    // The newest state is already selected, so the session reports that no move took place.
    EXPECT_FALSE(s.Redo());
    EXPECT_EQ(s.Params().skinTone.hue, 30);

    // Delete: gone, out-of-range refused.
    ASSERT_TRUE(s.DeleteSnapshot(0));
    // The only snapshot is gone, so index 0 is now out of range for deleting, applying and
    // updating alike.
    EXPECT_FALSE(s.DeleteSnapshot(0));
    EXPECT_FALSE(s.ApplySnapshot(0));
    EXPECT_FALSE(s.UpdateSnapshot(0));
}

TEST(CEditorSession, RenameDialogScripts) {
    edtest::loadTexts();
    struct Case {
        const char* name;
        std::vector<ScriptedHost::Answer> answers;
        bool renamed;
        std::u16string second; // name of snapshot 1 afterwards
        // What each dialog was opened with. After a clash the refused text comes back as the next
        // initial, so "one" follows "Two".
        std::vector<std::u16string> initials;
        size_t messages;
    };
    const Case cases[] = {
        {"plain rename", {{true, u"Close-up"}}, true, u"Close-up", {u"Two"}, 0},
        {"cancel", {{false, u""}}, false, u"Two", {u"Two"}, 0},
        {"unchanged OK counts as cancel", {{true, u"Two"}}, false, u"Two", {u"Two"}, 0},
        {"own name in other case is accepted", {{true, u"TWO"}}, true, u"TWO", {u"Two"}, 0},
        {"other's name in other case is refused, then a free one",
         {{true, u"one"}, {true, u"Three"}},
         true,
         u"Three",
         {u"Two", u"one"},
         1},
        {"after the message, OK without a change is a cancel",
         {{true, u"ONE"}, {true, u"ONE"}},
         false,
         u"Two",
         {u"Two", u"ONE"},
         1},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        CEditorSession s(&host);
        s.OnImageOpened();
        // Added straight to the list to get fixed names; "Two" at index 1 is the one being
        // renamed.
        ASSERT_TRUE(s.Snapshots().Add(s.Params(), u"One"));
        ASSERT_TRUE(s.Snapshots().Add(s.Params(), u"Two"));
        host.answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(s.RenameSnapshot(1), c.renamed) << c.name;
        EXPECT_EQ(s.Snapshots().GetAt(1)->name, c.second) << c.name;
        EXPECT_EQ(host.dialogInitials, c.initials) << c.name;
        // Has to stop the test on a mismatch, because messages[0] is read next.
        ASSERT_EQ(host.messages.size(), c.messages) << c.name;
        if (c.messages) {
            // The message quotes the existing snapshot's spelling, "One", although the scripts
            // typed "one" and "ONE".
            EXPECT_EQ(host.messages[0], u"A snapshot named One exists.") << c.name;
        }
    }
    ScriptedHost host;
    CEditorSession s(&host);
    // The index is checked before any dialog opens, so the log of initials stays empty.
    EXPECT_FALSE(s.RenameSnapshot(0)) << "out of range";
    EXPECT_TRUE(host.dialogInitials.empty());
}
