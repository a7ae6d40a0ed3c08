// The folder photo list's model: natural order, listing a folder and the computer, navigation and
// history, the current file, and following the folder on disk through the folder monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "editor/tests/browser_test_support.h"
#include "foundation/system/XPathText.h"

using namespace PECTRL;
using edtest::Mailbox;
using edtest::PhotoFolder;

namespace fs = std::filesystem;

// The table holds a pair, the expected sign and nothing else, and the loop runs it both ways, so a
// new row needs one direction only. Digit runs count as numbers: img2 sorts before img10 because 2
// is less than 10, although the character 2 is greater than 1.
TEST(PhotoListOrder, NamesSortNaturally) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        // Compared with EXPECT_EQ and negated for the swapped pair, so the comparison has to
        // return exactly -1, 0 or 1, not just some negative or positive value.
        int expected;
    } cases[] = {
        {u"img2.jpg", u"img10.jpg", -1},
        {u"IMG_2.jpg", u"img_10.jpg", -1},
        {u"file10.jpg", u"file2.jpg", 1},
        {u"a2b10.jpg", u"a2b9.jpg", 1},
        {u"img2.jpg", u"img2.jpg", 0},
        {u"Beach.jpg", u"apple.jpg", 1},
        {u"", u"a", -1},
        {u"a", u"", 1},
        {u"", u"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareNamesNatural(c.a, c.b), c.expected)
            << edtest::utf8(c.a) << " / " << edtest::utf8(c.b);
        EXPECT_EQ(CompareNamesNatural(c.b, c.a), -c.expected) << "the order is symmetric";
    }
    // Case is weak but not ignored: IMG_2.jpg against img_10.jpg is decided by the number, yet
    // names that differ in nothing but case must not compare equal, or a lookup by order could
    // take one file for the other.
    EXPECT_NE(CompareNamesNatural(u"Photo.jpg", u"photo.jpg"), 0)
        << "two files that differ in case are two items";
}

TEST(PhotoListModel, ListsVisibleFoldersThenSupportedFilesInNaturalOrder) {
    edtest::loadTexts();
    PhotoFolder folder;
    // The folders are created out of order and with mixed case, so the expected A, b comes from
    // the sorting. The leading dot makes .cache hidden, which keeps it out of the list.
    for (const char* name : {"b", "A", ".cache"})
        fs::create_directory(folder.path / name);
    // Five of the eight names survive: README has no extension, notes.txt has an unsupported one
    // and .hidden.jpg is hidden. zazir.JPG shows that the extension test ignores case.
    for (const char* name :
         {"img10.jpg", "img2.jpg", "zazir.JPG", "README", "notes.txt", ".hidden.jpg", "raw.cr2", "img1.png"})
        folder.touch(name);
    // Declared before the list and therefore destroyed after it, so the hooks the list was given
    // still have their mailbox while the list is torn down.
    Mailbox box;
    CFolderZazirListModel list(box.hooks());
    ASSERT_TRUE(list.SetFolder(folder.u16() + u"/"));
    EXPECT_EQ(list.GetLocation(), folder.u16()) << "without the trailing separator";
    EXPECT_EQ(edtest::names(list), (std::vector<std::string>{"<..>", "A", "b", "img1.png", "img2.jpg",
                                                             "img10.jpg", "raw.cr2", "zazir.JPG"}));
    // The up-level item is in neither count: two folders and five files make seven, while the list
    // holds eight items.
    EXPECT_EQ(list.GetFolderCount(), 2);
    EXPECT_EQ(list.GetFileCount(), 5);
    EXPECT_EQ(list.GetAnchor(), 0);
    EXPECT_EQ(list.GetItem(0)->caption, std::u16string(GetLangString(u"IDS_FOLDERBROWSER_TEXT_UPLEVEL")));
    // Index 6 is raw.cr2: item 0 is the up-level item, 1 and 2 are the folders, and the files
    // start at 3.
    EXPECT_EQ(list.GetItem(6)->isRaw, 1);
    EXPECT_EQ(list.GetItem(5)->isRaw, 0);
    // The order of the notices is checked as well as their set. Taking them also empties the
    // mailbox, which the table below relies on when it expects no notices at all.
    EXPECT_EQ(box.takeNotices(), (std::vector<uint32_t>{121, 120, 123, 124}));

    struct Case {
        std::u16string location;
        bool result;
        const char* what;
    } cases[] = {
        {folder.u16(), true, "the same location lists nothing again"},
        {u"photos", false, "a relative path"},
        {u"<computer>", false, "the computer's name in lower case is a relative path"},
        {u"", false, "nothing"},
    };
    for (const Case& c : cases) {
        // A true result does not mean that something was listed: the present location returns true
        // without a notice. A refused location returns false and must leave the old one in place.
        EXPECT_EQ(list.SetFolder(c.location), c.result) << c.what;
        EXPECT_TRUE(box.takeNotices().empty()) << c.what;
        EXPECT_EQ(list.GetLocation(), folder.u16()) << c.what;
    }

    ASSERT_TRUE(list.SetFolder(folder.u16() + u"/A"));
    EXPECT_EQ(edtest::names(list), std::vector<std::string>{"<..>"}) << "an empty folder: the up-level item";
    EXPECT_EQ(list.GetFolderCount() + list.GetFileCount() + list.GetSelectedFiles(), 0);
    // An absolute path is accepted even when nothing can be read there, unlike the relative paths
    // above, so callers cannot use the result to find out whether a folder exists.
    ASSERT_TRUE(list.SetFolder(folder.u16() + u"/missing"));
    EXPECT_EQ(list.GetItemCount(), 1) << "a folder that cannot be read lists the up-level item";
}

TEST(PhotoListModel, UpBackForwardAndTheComputer) {
    edtest::loadTexts();
    PhotoFolder folder;
    fs::create_directories(folder.path / "trip" / "day1");
    folder.touch("trip/a.jpg");
    Mailbox box;
    CFolderZazirListModel list(box.hooks());
    const std::u16string trip = folder.u16() + u"/trip";
    // The history starts here. The two GoUp calls that follow append to it, giving day1, trip and
    // the top folder, with the position on the last entry.
    ASSERT_TRUE(list.SetFolder(trip + u"/day1"));
    list.GoUp();
    EXPECT_EQ(list.GetLocation(), trip);
    // Anchor 0 is the up-level item, so the folder that was left has to be found at 1 or later
    // before its caption means anything.
    ASSERT_GE(list.GetAnchor(), 1);
    EXPECT_EQ(list.GetAnchorCaption(), u"day1") << "the folder that was left is selected";
    EXPECT_EQ(list.GetSelectedFolders(), 1);
    list.GoUp();
    EXPECT_EQ(list.GetAnchorCaption(), u"trip");
    EXPECT_TRUE(list.CanGoBack());
    EXPECT_FALSE(list.CanGoForward());

    list.GoBack();
    EXPECT_EQ(list.GetLocation(), trip);
    EXPECT_EQ(list.GetAnchorCaption(), u"day1") << "the former anchor comes back, selected";
    EXPECT_EQ(list.GetSelectedFolders(), 1);
    EXPECT_TRUE(list.CanGoForward());
    list.GoForward();
    EXPECT_EQ(list.GetLocation(), folder.u16());
    // Two steps back from the top folder pass trip and end at day1, the oldest entry, so CanGoBack
    // turns false there.
    list.GoBack();
    list.GoBack();
    EXPECT_EQ(list.GetLocation(), trip + u"/day1");
    EXPECT_FALSE(list.CanGoBack());
    // Setting a location while standing on day1 drops trip and the old top folder entry, then
    // appends the new one. That leaves day1 and the top folder, hence a history of two.
    ASSERT_TRUE(list.SetFolder(folder.u16()));
    EXPECT_FALSE(list.CanGoForward()) << "a new location after going back drops the newer entries";
    EXPECT_EQ(list.GetHistory().size(), 2u);

    // Up from the root lists the computer with the root selected; up from the computer the desktop.
    ASSERT_TRUE(list.SetFolder(u"/"));
    list.GoUp();
    EXPECT_EQ(list.GetLocation(), kComputerLocation);
    ASSERT_GE(list.GetFolderCount(), 1);
    EXPECT_EQ(list.GetAnchorCaption(), u"/") << "the root file system, listed by its path";
    // Starts at 1 because item 0 is the up-level item. Which places exist depends on the machine,
    // so the loop checks their form and not their names.
    for (int64_t i = 1; i < list.GetItemCount(); ++i) {
        EXPECT_EQ(list.GetItem(i)->isFolder, 1);
        EXPECT_EQ(list.GetItem(i)->name.front(), u'/') << "places are absolute paths";
    }
    list.GoUp();
    // The desktop's path differs between machines, so the test asks just for an absolute path that
    // is not the computer. The exact folder is covered by the desktop test at the end.
    EXPECT_NE(list.GetLocation(), kComputerLocation);
    EXPECT_EQ(list.GetLocation().front(), u'/');

    box.takeNotices();
    // The return value tells whether the index exists, not whether a selection was made: item 0
    // gives true without being selected, and an index equal to the item count gives false.
    EXPECT_TRUE(list.ShowItem(0, true));
    EXPECT_EQ(box.takeNotices(), std::vector<uint32_t>{124})
        << "item 0 is never selected, the change still told";
    EXPECT_FALSE(list.ShowItem(list.GetItemCount(), true));
}

TEST(PhotoListModel, TheCurrentFileIsMarkedWhereItIsListed) {
    edtest::loadTexts();
    PhotoFolder folder;
    folder.touch("a.jpg");
    folder.touch("b.jpg");
    Mailbox box;
    CFolderZazirListModel list(box.hooks());
    // Set before any folder is listed, so the listing itself has to find the file. With the
    // up-level item at 0 and a.jpg at 1, b.jpg gets index 2.
    list.SetCurrentFile((folder.u16() + u"/b.jpg").c_str());
    ASSERT_TRUE(list.SetFolder(folder.u16()));
    EXPECT_EQ(list.GetCurrentIndex(), 2);
    list.SetCurrentFile(folder.u16().c_str());
    EXPECT_EQ(list.GetCurrentIndex(), -1) << "a folder is no current file";
    list.SetCurrentFile((folder.u16() + u"/a.jpg").c_str());
    EXPECT_EQ(list.GetCurrentIndex(), 1);
    // Removing the marked item clears both the index and the name, so no later listing can match
    // the old name again.
    list.RemoveItem(u"a.jpg");
    EXPECT_EQ(list.GetCurrentIndex(), -1);
    EXPECT_TRUE(list.GetCurrentName().empty());
    // The detour through the root forces a second listing. Setting the same location again would
    // list nothing and prove nothing.
    list.SetFolder(u"/");
    list.SetFolder(folder.u16());
    EXPECT_EQ(list.GetCurrentIndex(), -1) << "listing again does not bring the frame back";
}

namespace {

/// Waits (pumping the model's messages) until `done` holds; the time it took.
template <typename Done>
std::chrono::milliseconds follow(Mailbox& box, CFolderZazirListModel& list, Done done) {
    // The steady clock does not jump when the system time is set. The result of pumpUntil is
    // dropped, so a timeout shows only as about 10000 ms, and the caller has to check the state
    // itself.
    const auto start = std::chrono::steady_clock::now();
    box.pumpUntil(list, done, std::chrono::seconds(10));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

} // namespace

TEST(PhotoListModel, FollowsFilesAddedRenamedAndRemovedInItsFolder) {
    edtest::loadTexts();
    PhotoFolder folder;
    for (const char* name : {"img1.jpg", "img2.jpg", "img10.jpg", "notes.txt", "zazir.jpg"})
        folder.touch(name);
    fs::create_directory(folder.path / "m");
    Mailbox box;
    CFolderZazirListModel list(box.hooks());
    // This starts the following of the disk. The other tests in this file leave Start out and call
    // the list's methods by hand, which keeps them free of timing.
    ASSERT_TRUE(list.Start());
    ASSERT_TRUE(list.SetFolder(folder.u16()));
    // The monitor starts watching on its own thread: a folder made and removed shows it is live.
    bool live = false;
    // Up to 50 tries of 200 ms give the monitor about ten seconds to go live. One long wait would
    // not do, since a folder made before the watch began may never be reported.
    for (int i = 0; i < 50 && !live; ++i) {
        fs::create_directory(folder.path / "probe");
        live = box.pumpUntil(
            list, [&] { return list.IsFolderItem(u"probe") != 0; }, std::chrono::milliseconds(200));
        fs::remove(folder.path / "probe");
        // The probe has to be gone from the list before the next try or the first step, or its
        // item and its notices would spill into what the steps expect. If it was never listed,
        // this passes at once.
        ASSERT_TRUE(box.pumpUntil(
            list, [&] { return !list.IsFolderItem(u"probe"); }, std::chrono::seconds(10)));
    }
    ASSERT_TRUE(live);
    // Selects the item that the steps follow as the anchor. The notices are cleared afterwards, so
    // that the first step sees just its own.
    ASSERT_TRUE(list.SelectByName(u"img10.jpg", true));
    box.takeNotices();
    const auto anchorName = [&] { return edtest::utf8(list.GetAnchorCaption()); };

    struct Step {
        const char* what;
        std::function<void()> act;
        // The whole list after the step, not the change alone. The steps build on each other on
        // disk and in the model, so moving or removing one changes what the later ones must
        // expect.
        std::vector<std::string> items;
        std::vector<uint32_t> notices;
        std::string anchor;
    } steps[] = {
        {"a photo copied in lands at its natural place; the anchor stays on its item",
         [&] { folder.touch("img3.jpg"); },
         {"<..>", "m", "img1.jpg", "img2.jpg", "img3.jpg", "img10.jpg", "zazir.jpg"},
         {121},
         "img10.jpg"},
        {"a new subfolder among the folders",
         [&] { fs::create_directory(folder.path / "a"); },
         {"<..>", "a", "m", "img1.jpg", "img2.jpg", "img3.jpg", "img10.jpg", "zazir.jpg"},
         {121},
         "img10.jpg"},
        {"renaming zazir.jpg to zazir.txt removes its tile",
         [&] { fs::rename(folder.path / "zazir.jpg", folder.path / "zazir.txt"); },
         {"<..>", "a", "m", "img1.jpg", "img2.jpg", "img3.jpg", "img10.jpg"},
         {121},
         "img10.jpg"},
        {"renaming notes.txt to notes.jpg adds one",
         [&] { fs::rename(folder.path / "notes.txt", folder.path / "notes.jpg"); },
         {"<..>", "a", "m", "img1.jpg", "img2.jpg", "img3.jpg", "img10.jpg", "notes.jpg"},
         {121},
         "img10.jpg"},
        {"the selected anchor renamed to sort first moves, stays selected and the anchor",
         [&] { fs::rename(folder.path / "img10.jpg", folder.path / "img0.jpg"); },
         {"<..>", "a", "m", "img0.jpg", "img1.jpg", "img2.jpg", "img3.jpg", "notes.jpg"},
         {121, 124},
         "img0.jpg"},
        {"the selected photo deleted: the count and the selection change",
         [&] { fs::remove(folder.path / "img0.jpg"); },
         {"<..>", "a", "m", "img1.jpg", "img2.jpg", "img3.jpg", "notes.jpg"},
         {121, 124},
         ""},
        {"a hidden file and a file of another kind get no tile; a removed folder goes",
         [&] {
             // The two files alone would leave the list as expected from the start, and the wait
             // would end before their events arrived. Removing m last gives the step a visible
             // change to wait for.
             folder.touch(".img4.jpg");
             folder.touch("img4.xyz");
             fs::remove(folder.path / "m");
         },
         {"<..>", "a", "img1.jpg", "img2.jpg", "img3.jpg", "notes.jpg"},
         {121},
         ""},
    };
    for (const Step& s : steps) {
        s.act();
        const auto took = follow(box, list, [&] { return edtest::names(list) == s.items; });
        // Repeats the condition of the wait, because a timeout does not fail by itself. It also
        // prints both lists when they differ.
        EXPECT_EQ(edtest::names(list), s.items) << s.what;
        EXPECT_EQ(box.takeNotices(), s.notices) << s.what;
        EXPECT_EQ(anchorName(), s.anchor) << s.what;
        RecordProperty(std::string("ms: ") + s.what, static_cast<int>(took.count()));
        std::printf("  %5lld ms  %s\n", static_cast<long long>(took.count()), s.what);
    }
    EXPECT_EQ(list.GetFileCount(), 4);
    EXPECT_EQ(list.GetFolderCount(), 1);
    EXPECT_EQ(list.GetSelectedFiles(), 0);
    // Shutdown comes first, so that the draining handles what was still waiting while the list
    // exists to receive it.
    list.Shutdown();
    box.drain(list);
}

TEST(PhotoListModel, ChangesThatDoNotApplyAreIgnored) {
    edtest::loadTexts();
    PhotoFolder folder;
    folder.touch("a.jpg");
    Mailbox box;
    CFolderZazirListModel list(box.hooks());
    ASSERT_TRUE(list.SetFolder(folder.u16()));
    box.takeNotices();
    // No file of this name was created, as when an entry is reported and deleted again before the
    // list gets to it. AddItem then refuses it instead of listing a name without a file.
    EXPECT_FALSE(list.AddItem(u"gone.jpg")) << "the entry vanished again";
    EXPECT_FALSE(list.AddItem(u"a.jpg")) << "already listed";
    list.RemoveItem(u"<..>");
    list.RemoveItem(u"never.jpg");
    list.RenameItem(u"never.jpg", u"never.txt");
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_TRUE(box.takeNotices().empty());
    // A rename reported for a name never listed that is now supported adds the item.
    folder.touch("late.jpg");
    // late.tmp was neither listed nor on disk. Just the new name has to exist and be supported, so
    // the rename acts as an add.
    list.RenameItem(u"late.tmp", u"late.jpg");
    EXPECT_EQ(edtest::names(list), (std::vector<std::string>{"<..>", "a.jpg", "late.jpg"}));
}

TEST(PhotoListModel, CommandsAreRegisteredOnceWithBothIcons) {
    DpiImageCache icons;
    // The cache is a global pointer to a local object. It is set before the commands look up their
    // icons and reset at the end of the test, before the object goes.
    SetIconImageCache(&icons);
    Mailbox box;
    CFolderZazirListModel list(box.hooks());
    struct Case {
        uint16_t id;
        const char16_t* text;
        const char16_t* icon;
        bool added;
        const char* what;
    } cases[] = {
        {1, u"Rename", u"", true, "without icons: registered, never drawn"},
        {2, u"Delete", u"btn_open", true, "an icon with its hot twin"},
        {3, u"Turn", u"msg_error", false, "an icon without a hot twin"},
        {1, u"Again", u"", false, "an id already registered"},
        {0, u"Nothing", u"", false, "id 0"},
        {4, nullptr, u"", false, "no text"},
    };
    // The rows depend on their order: the second use of id 1 is refused because the first row
    // registered it. Of six rows two are added, at positions 0 and 1.
    for (const Case& c : cases)
        EXPECT_EQ(list.AddCommand(0, c.id, c.text, c.icon, 1, 0, 0), c.added) << c.what;
    ASSERT_EQ(list.GetCommands().size(), 2u);
    EXPECT_EQ(list.GetCommands()[0].icon, nullptr);
    EXPECT_NE(list.GetCommands()[1].icon, nullptr);
    EXPECT_NE(list.GetCommands()[1].hotIcon, nullptr);
    SetIconImageCache(nullptr);
}

namespace {

/// Sets an environment variable for one test and puts the old value back.
struct ScopedEnv {
    std::string name;
    // Empty means that the variable was not set, which differs from being set to an empty text.
    // The destructor unsets it in the first case and restores the text in the second.
    std::optional<std::string> old;
    // The old value is copied into a string before the change, since the pointer from getenv may
    // not survive setenv. A null value removes the variable for the life of the object.
    ScopedEnv(const char* n, const char* value) : name(n) {
        if (const char* v = std::getenv(n))
            old = v;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~ScopedEnv() {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

} // namespace

TEST(PhotoListModel, FileNamesOfEveryKindAreListedAsTheyAre) {
    edtest::loadTexts();
    PhotoFolder folder;
    // The last name is not valid UTF-8, because the byte FF never occurs in it. Linux allows such
    // file names, so they must pass through the list's UTF-16 text and back without loss.
    const std::vector<std::string> names = {"IMG_1234.JPG",
                                            "Mixed.JpEg",
                                            "several.dots.in.it.Jpg",
                                            "with  spaces .jpg",
                                            "Caf\xC3\xA9 \xE6\x97\xA5.jpg",
                                            "latin1\xE9\xFF.CR2"};
    for (const std::string& name : names)
        folder.touch(name);
    folder.touch("noextension"); // the browser lists photos by their extension
    Mailbox box;
    CFolderZazirListModel list(box.hooks());
    ASSERT_TRUE(list.SetFolder(folder.u16()));
    std::vector<std::string> listed = edtest::names(list);
    listed.erase(listed.begin()); // the up-level item
    // Order is not the subject here, so both lists are sorted the same way and compared as sets of
    // names.
    std::vector<std::string> sorted = listed, expected = names;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    // Builds a path from the listed text and looks it up on disk, which fails if the conversion
    // changed a single byte of the name.
    for (int64_t i = 1; i < list.GetItemCount(); ++i)
        EXPECT_TRUE(fs::exists(pathFromText(list.GetLocation() + u"/" + list.GetItem(i)->name)))
            << edtest::utf8(list.GetItem(i)->name);
}

TEST(PhotoListModel, ARenameTellsTheStatusTheFinalCountAndName) {
    edtest::loadTexts();
    PhotoFolder folder;
    // Null while a step is being prepared, which makes the hook skip the notices of listing and
    // selecting. The hook is also made before the list exists, so it cannot refer to the list
    // directly.
    CFolderZazirListModel* model = nullptr;
    std::vector<std::string> seen; // what the status would show at each notice
    Mailbox box;
    CFolderZazirListModel::Hooks hooks = box.hooks();
    // Reads the model in the middle of the change, at the moment of the notice. A rename done as a
    // visible removal and a later insertion would record 11 files or a missing anchor here.
    hooks.notify = [&](uint32_t code) {
        if (model && (code == PLN_COUNT_CHANGED || code == PLN_SELECTION_CHANGED))
            seen.push_back(std::to_string(model->GetFileCount()) + " " +
                           edtest::utf8(model->GetAnchorCaption()));
    };
    CFolderZazirListModel list(hooks);
    struct Step {
        const char* what;
        bool select;      // img5.jpg selected (and the anchor) before
        const char* from; // renamed on disk
        const char* to;
        std::vector<std::string> status;
    } steps[] = {
        {"another photo renamed; img5.jpg stays the anchor", false, "img7.jpg", "seven.jpg", {"12 img5.jpg"}},
        {"the anchor itself renamed", false, "img5.jpg", "five.jpg", {"12 five.jpg"}},
        {"the selected anchor renamed", true, "img5.jpg", "Five.JPG", {"12 Five.JPG", "12 Five.JPG"}},
        {"renamed over another listed photo", false, "img2.jpg", "img3.jpg", {"11 img5.jpg", "11 img5.jpg"}},
    };
    int stepNumber = 0;
    for (const Step& s : steps) {
        // Each step gets a folder of its own with twelve photos, so the renames of one step do not
        // reach the next.
        const fs::path at = folder.path / ("step" + std::to_string(++stepNumber));
        fs::create_directories(at);
        for (int i = 1; i <= 12; ++i)
            std::ofstream(at / ("img" + std::to_string(i) + ".jpg")) << "sample";
        model = nullptr;
        ASSERT_TRUE(list.SetFolder(at.u16string())) << s.what;
        ASSERT_TRUE(list.SelectByName(u"img5.jpg", s.select)) << s.what;
        if (!s.select) { // the anchor without a selection: clicked with Ctrl twice
            // Here at is an item index and hides the folder path of the same name until the block
            // ends. If the photo is not found it ends at the item count, and the anchor check
            // below stops the test.
            int64_t at = 1;
            while (at < list.GetItemCount() && list.GetItem(at)->name != u"img5.jpg")
                ++at;
            list.ClickSelect(at, true, false);
            list.ClickSelect(at, true, false);
        }
        ASSERT_EQ(list.GetAnchorCaption(), u"img5.jpg") << s.what;
        model = &list;
        seen.clear();
        fs::rename(at / s.from, at / s.to);
        GS_FILE::FolderChange change;
        change.kind = GS_FILE::Renamed;
        change.oldName = utf8ToUTF16(s.from);
        change.name = utf8ToUTF16(s.to);
        // Nothing watches the disk in this test, so the change is delivered by hand. The message
        // carries a heap copy that the test never deletes, so the handler has to take it over.
        list.HandleMessage(WMP_PHOTOLIST_FOLDER_CHANGE, new GS_FILE::FolderChange(change));
        // Two notices must both show the final state. Renaming img2.jpg over img3.jpg turns 12
        // files into 11, and the first of the two already has to say 11.
        EXPECT_EQ(seen, s.status) << s.what;
        EXPECT_EQ(list.GetFileCount(), list.GetItemCount() - 1) << s.what;
    }
}

TEST(PhotoListModel, TheDesktopFolderIsTheUsersOwnAndNeverMade) {
    edtest::loadTexts();
    PhotoFolder home;
    const std::string homePath = home.path.string();
    ScopedEnv setHome("HOME", homePath.c_str());
    // Without this variable the settings are looked up in .config under HOME, which is the test's
    // own folder. A value from the developer's session would lead elsewhere.
    ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    // Builds a new list for each call, so no state is carried from one answer to the next. Going
    // up from the computer is what leads to the desktop folder.
    const auto desktopOfList = [] {
        Mailbox box;
        CFolderZazirListModel list(box.hooks());
        list.SetFolder(kComputerLocation);
        list.GoUp();
        return list.GetLocation();
    };
    // A fresh home without a desktop folder: the home stands in, and no folder is made.
    EXPECT_EQ(desktopOfList(), home.u16());
    EXPECT_FALSE(fs::exists(home.path / "Desktop"));
    // The folder the user-directory settings name, as xdg-user-dir finds it.
    fs::create_directories(home.path / ".config");
    fs::create_directories(home.path / "Bureau");
    // The temporary stream closes at the end of the statement, so the settings are on disk before
    // the next line reads them. $HOME is written literally and has to be expanded by the reader.
    std::ofstream(home.path / ".config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
    EXPECT_EQ(desktopOfList(), home.u16() + u"/Bureau");
    EXPECT_FALSE(fs::exists(home.path / "Desktop"));
}
