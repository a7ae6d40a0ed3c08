// The photo browser: the context menu it fills for each selection, the item commands (open, batch,
// rename, delete, rotate, show in the folder) reaching the files and the application, the folder box
// and the list following each other, and the status text.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "controls/images/DpiAwareImage.h"
#include "editor/browser/ImageProcessThread.h"
#include "editor/browser/ZazirBrowser.h"
#include "editor/tests/browser_test_support.h"
#include "editor/tests/panel_windows_support.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/tests/external_tools.h"
#include "windowsystem/mfc/gallery/Gallery.h"

using namespace PECTRL;
using edtest::PhotoFolder;

namespace fs = std::filesystem;

namespace {

// Stands in for the application: it records what the browser asks to open and serves as the source
// of the worker thread, which stays null until a test sets one.
struct RecordingBrowserApp : IPhotoBrowserHost {
    std::vector<std::pair<std::u16string, bool>> opened;
    std::vector<std::vector<std::u16string>> batches;
    CImageProcessThread* worker = nullptr;
    void OpenImage(const std::u16string& path, bool fromBrowser) override {
        opened.push_back({path, fromBrowser});
    }
    void OpenBatchDialog(const std::vector<std::u16string>& paths) override { batches.push_back(paths); }
    CImageProcessThread* WorkThread() override { return worker; }
};

/// A browser whose questions and name prompt answer from a script and are remembered.
template <class Base> class ScriptedBrowser : public Base {
public:
    using Base::Base;
    // Texts passed to Ask in call order, failure reports as well as questions, so the tests can
    // check both the wording and how many messages appeared.
    std::vector<std::u16string> asked;
    // Scripted replies, consumed from the front; once they run out, Ask answers IDOK.
    std::deque<INT_PTR> answers;
    std::vector<std::u16string> prompts;
    std::u16string typed;

    INT_PTR Ask(const std::u16string& text, UINT) override {
        asked.push_back(text);
        if (answers.empty())
            return IDOK;
        const INT_PTR a = answers.front();
        answers.pop_front();
        return a;
    }
    // Acts like a prompt confirmed with the text in typed: an empty or unchanged name counts as a
    // cancel, so the caller must not rename.
    BOOL AskNewName(const std::u16string& old, std::u16string& result) override {
        prompts.push_back(old);
        result = typed;
        return !typed.empty() && typed != old;
    }
};

// The member order matters: the simulated monitors are set up before any window, and the browser
// comes last because it takes the address of app. Destruction runs the other way, so the browser
// goes first.
template <class Browser = CZazirBrowser> struct BrowserScene {
    gallery::SimulatedMonitors monitors{96};
    DpiImageCache icons;
    PhotoFolder folder;
    RecordingBrowserApp app;
    edtest::PanelHostWindow host;
    ScriptedBrowser<Browser> browser{&app};

    BrowserScene() {
        // The program's own texts: the messages carry the names they are formatted with.
        LoadLanguageFiles(u"" LUMIDERMA_PROGRAM_FOLDER "/dict");
        SetIconImageCache(&icons);
        EXPECT_TRUE(host.Make(900, 220));
        EXPECT_TRUE(browser.Create(CRect(0, 0, 900, 200), &host, 1000));
    }
    ~BrowserScene() {
        // The window is destroyed while its host and the icon cache still exist; then the global
        // cache pointer is cleared before icons itself is destroyed.
        browser.DestroyWindow();
        SetIconImageCache(nullptr);
    }
    // Shows the scene's folder and checks that the list took it. The tests create their first
    // files before this call so that the listing contains them.
    void list() {
        EXPECT_TRUE(browser.SetFolder(folder.u16()));
        EXPECT_EQ(browser.List().GetLocation(), folder.u16());
    }
    std::u16string path(const char* name) const { return (folder.path / name).u16string(); }
    // Sends a command straight to the browser's handler, as if chosen from the list's menu. Names
    // are bare, without the folder, and need not exist on disk, which the rotation failures below
    // rely on.
    void command(WORD id, std::vector<std::u16string> names) {
        NMPHOTOLIST_COMMAND nm;
        nm.id = id;
        nm.names = std::move(names);
        browser.OnListCommand(&nm);
    }
};

// Lets the browser fill an empty popup menu for a described selection and reads the ids back in
// order. A separator reads back as 0, which is what sep stands for in the expected lists.
std::vector<UINT> menuFor(CImageFolderBrowser& browser, int computer, int files, int raw, int folders) {
    CMenu menu;
    menu.CreatePopupMenu();
    NMPHOTOLIST_MENU nm;
    nm.menu = &menu;
    nm.isComputer = computer;
    nm.selectedFiles = files;
    nm.selectedRaw = raw;
    nm.selectedFolders = folders;
    browser.OnListContextMenu(&nm);
    std::vector<UINT> ids;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i)
        ids.push_back(menu.GetMenuItemID(i));
    return ids;
}

} // namespace

TEST(PhotoBrowser, TheContextMenuForEachSelection) {
    const UINT sep = 0;
    // RAW files are counted in files as well, so files 2 with raw 1 means one photo and one RAW
    // file. In each row the product menu is the generic one with item 8 and a separator in front,
    // which is why the last row ends in a separator.
    struct Case {
        int computer, files, raw, folders;
        std::vector<UINT> product, generic;
        const char* what;
    } cases[] = {
        {0, 1, 0, 0, {8, sep, 3, 4, sep, 6, 2, 1, 5}, {3, 4, sep, 6, 2, 1, 5}, "one photo"},
        {0, 1, 1, 0, {8, sep, 6, 2, 1, 5}, {6, 2, 1, 5}, "one RAW file: no rotation"},
        {0, 0, 0, 1, {8, sep, 6, 2, 1, 5}, {6, 2, 1, 5}, "one folder"},
        {0, 2, 0, 0, {8, sep, 3, 4, sep, 2}, {3, 4, sep, 2}, "two photos: no open, rename or show"},
        {0, 2, 1, 0, {8, sep, 3, 4, sep, 2}, {3, 4, sep, 2}, "a photo and a RAW file still rotate"},
        {0, 2, 2, 0, {8, sep, 2}, {2}, "only RAW files"},
        {0, 1, 0, 1, {8, sep, 2}, {2}, "a photo and a folder"},
        {1, 0, 0, 1, {8, sep, 6}, {6}, "a place of the computer"},
        {1, 0, 0, 2, {8, sep}, {}, "two places of the computer"},
    };
    BrowserScene<CZazirBrowser> product;
    BrowserScene<CImageFolderBrowser> generic;
    for (const Case& c : cases) {
        EXPECT_EQ(menuFor(product.browser, c.computer, c.files, c.raw, c.folders), c.product) << c.what;
        EXPECT_EQ(menuFor(generic.browser, c.computer, c.files, c.raw, c.folders), c.generic) << c.what;
    }
}

TEST(PhotoBrowser, OpenBatchAndDoubleClickReachTheApplication) {
    BrowserScene<> s;
    s.folder.touch("a.jpg");
    s.folder.touch("b.jpg");
    s.list();
    // The names are given out of alphabetical order to show that the first one named is opened,
    // not the first one listed. Batch, in contrast, must pass on both paths in the given order.
    s.command(PBC_OPEN, {u"b.jpg", u"a.jpg"});
    s.command(PBC_BATCH, {u"a.jpg", u"b.jpg"});
    ASSERT_EQ(s.app.opened.size(), 1u);
    EXPECT_EQ(s.app.opened[0].first, s.path("b.jpg")) << "the first named item";
    EXPECT_TRUE(s.app.opened[0].second) << "from the browser: it stays where it is";
    ASSERT_EQ(s.app.batches.size(), 1u);
    EXPECT_EQ(s.app.batches[0], (std::vector<std::u16string>{s.path("a.jpg"), s.path("b.jpg")}));

    // A double click on a file opens the anchor item.
    CFolderZazirList& list = s.browser.List();
    const PHOTOLIST_GEOMETRY& g = list.Geometry();
    // Two and a half pitches is the middle of the third cell. That is where b.jpg stands, because
    // the first cell belongs to neither of the two files.
    const LPARAM at = MAKELPARAM(2 * g.pitch + g.pitch / 2, g.cell / 2 + 10);
    // The press comes first to make b.jpg the anchor, which is the item the double click then
    // opens.
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    ASSERT_EQ(s.app.opened.size(), 2u);
    EXPECT_EQ(s.app.opened[1].first, s.path("b.jpg"));
}

TEST(PhotoBrowser, RenameKeepsTheExtensionOfAFile) {
    BrowserScene<> s;
    s.folder.touch("a.b.jpg");
    fs::create_directory(s.folder.path / "old.folder");
    s.list();
    // The cases run in order on one folder: the second turns a.b.jpg into c.d.jpg, and the refused
    // rename at the end starts from that name.
    struct Case {
        const char16_t* name;
        const char16_t* typed;
        const char16_t* prompt;
        const char* result; // the entry afterwards
        const char* what;
    } cases[] = {
        {u"a.b.jpg", u"a.b", u"a.b", "a.b.jpg", "unchanged: nothing renamed"},
        {u"a.b.jpg", u"c.d", u"a.b", "c.d.jpg", "the part before the last dot is edited"},
        {u"old.folder", u"new.name", u"old.folder", "new.name", "a folder's whole name is edited"},
    };
    for (const Case& c : cases) {
        s.browser.typed = c.typed;
        s.command(PBC_RENAME, {c.name});
        EXPECT_EQ(s.browser.prompts.back(), c.prompt) << c.what;
        EXPECT_TRUE(fs::exists(s.folder.path / c.result)) << c.what;
        // Messages still queued after the rename are handled before the next case sends its
        // command.
        PumpWaitingMessages();
    }
    // A rename onto an existing name is refused and said.
    s.folder.touch("taken.jpg");
    // The extension is added to the typed text, so "taken" becomes taken.jpg and collides with the
    // file just created.
    s.browser.typed = u"taken";
    s.command(PBC_RENAME, {u"c.d.jpg"});
    EXPECT_TRUE(fs::exists(s.folder.path / "c.d.jpg"));
    // This has to be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(s.browser.asked.empty());
    EXPECT_NE(s.browser.asked.back().find(u"c.d.jpg"), std::u16string::npos);
}

TEST(PhotoBrowser, DeleteAsksFirst) {
    BrowserScene<> s;
    s.folder.touch("a.jpg");
    s.folder.touch("b.jpg");
    s.list();
    s.browser.answers = {IDNO};
    s.command(PBC_DELETE, {u"a.jpg"});
    EXPECT_TRUE(fs::exists(s.folder.path / "a.jpg")) << "No changes nothing";
    ASSERT_EQ(s.browser.asked.size(), 1u);
    EXPECT_NE(s.browser.asked[0].find(u"a.jpg"), std::u16string::npos) << "one name is named";
    s.browser.answers = {IDYES};
    // The question for several items is compared as a whole with the dictionary text, so no file
    // name may be formatted into it, unlike the question for one file above.
    s.command(PBC_DELETE, {u"a.jpg", u"b.jpg"});
    EXPECT_FALSE(fs::exists(s.folder.path / "a.jpg"));
    EXPECT_FALSE(fs::exists(s.folder.path / "b.jpg"));
    EXPECT_EQ(s.browser.asked[1], std::u16string(GetLangString(u"IDS_MSG_DELETE_ITEMS")));
}

TEST(PhotoBrowser, RotateSkipsRawFilesAndReportsFailures) {
    BrowserScene<> s;
    PhotoFolder temp;
    // The image library is started with a temporary folder of its own, apart from the folder being
    // browsed, and is shut down at the end of the test.
    ImageFile::Init("Lumiderma test", temp.u16().c_str(), nullptr, false);
    // The sides differ so that a quarter turn can be read from the width: 40 before, 20 after.
    edtest::writeBmp(s.folder.path / "wide.bmp", 40, 20);
    s.folder.touch("raw.cr2");
    s.list();
    CImageProcessThread worker;
    ASSERT_TRUE(worker.CreateThread());
    // Replaces the wait for a job with a loop that polls its done flag every 2 ms. The checks that
    // directly follow a rotate command depend on the job having finished by then.
    worker.SetProgressWaiter([](const std::shared_ptr<__XProgressObj>& progress) {
        while (!progress->done.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    s.app.worker = &worker;

    // Only RAW files: asked; Yes turns nothing and reports nothing.
    s.browser.answers = {IDYES};
    s.command(PBC_ROTATE_RIGHT, {u"raw.cr2"});
    ASSERT_EQ(s.browser.asked.size(), 1u);
    EXPECT_EQ(s.browser.asked[0], std::u16string(GetLangString(u"IDS_MSG_RAW_CANT_ROTATE_CONTINUE")));
    // With a photo: No stops everything.
    s.browser.answers = {IDNO};
    s.command(PBC_ROTATE_RIGHT, {u"raw.cr2", u"wide.bmp"});
    // Reads the size from the file again on every call. A failed read gives -1, which cannot be
    // mistaken for either expected width.
    auto width = [&] {
        ImageFile::IMAGE_FILE_DATA record;
        return ImageFile::ReadImageInfo(record, XString((s.folder.path / "wide.bmp").u16string())) == 0
                   ? record.width
                   : -1;
    };
    EXPECT_EQ(width(), 40);
    // Yes turns the photo.
    s.browser.answers = {IDYES};
    s.command(PBC_ROTATE_RIGHT, {u"raw.cr2", u"wide.bmp"});
    EXPECT_EQ(width(), 20);
    // Three commands have each asked their RAW question once; a fourth text would be a failure
    // report.
    EXPECT_EQ(s.browser.asked.size(), 3u) << "no failure to report";

    // Twelve files that cannot be turned: ten names and a continuation mark.
    std::vector<std::u16string> missing;
    // The names run from gonea.jpg to gonel.jpg and none of the files is created, so each rotation
    // fails. Index 9 gives the letter j, the tenth and last name the report may list; k must be
    // missing, while the number 12 still gives the full count.
    for (int i = 0; i < 12; ++i)
        missing.push_back(u"gone" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".jpg");
    s.command(PBC_ROTATE_LEFT, missing);
    ASSERT_EQ(s.browser.asked.size(), 4u);
    const std::u16string& report = s.browser.asked.back();
    EXPECT_NE(report.find(u"12"), std::u16string::npos);
    EXPECT_NE(report.find(u"\ngonej.jpg"), std::u16string::npos) << "the tenth name";
    EXPECT_EQ(report.find(u"gonek.jpg"), std::u16string::npos) << "not the eleventh";
    // The tail is seven characters long: a line break and six dots.
    EXPECT_EQ(report.substr(report.size() - 7), u"\n......");
    // One file: its own message.
    s.command(PBC_ROTATE_LEFT, {u"gonea.jpg"});
    CString one;
    one.Format(GetLangString(u"IDS_FOLDERBROWSER_MSG_ROTATE_FAILED"), u"gonea.jpg");
    EXPECT_EQ(s.browser.asked.back(), one.str());

    // A WebP is read, never written: the report says why it was not turned, alone or among others, and
    // the file stays as it was.
    const std::string webp = (s.folder.path / "photo.webp").string();
    // The picture is made with the external cwebp tool, at the same 40 x 20 size. An ASSERT is
    // needed because reading the write time of a missing file would throw.
    ASSERT_TRUE(iftest::runTool(
        {"cwebp", "-quiet", "-resize", "40", "20", LUMIDERMA_TEST_DATA "/astronaut.png", "-o", webp}));
    // Comparing write times shows that the file was not even rewritten with equal content.
    const auto before = fs::last_write_time(webp);
    const std::u16string notWritten =
        u"\n" + std::u16string(GetLangString(u"IDS_FOLDERBROWSER_MSG_ROTATE_NOT_WRITTEN"));
    s.command(PBC_ROTATE_LEFT, {u"photo.webp"});
    CString webpOne;
    webpOne.Format(GetLangString(u"IDS_FOLDERBROWSER_MSG_ROTATE_FAILED"), u"photo.webp");
    EXPECT_EQ(s.browser.asked.back(), webpOne.str() + notWritten);
    // One file is missing and the other cannot be written, so the explanation has to close the
    // joint report; just the end is compared, as the file names come before it.
    s.command(PBC_ROTATE_RIGHT, {u"gonea.jpg", u"photo.webp"});
    EXPECT_EQ(s.browser.asked.back().substr(s.browser.asked.back().size() - notWritten.size()), notWritten);
    EXPECT_EQ(fs::last_write_time(webp), before);
    // The worker stops before the image library is shut down, so that no job is still using it.
    worker.Stop();
    ImageFile::Uninit();
}

TEST(PhotoBrowser, TheFolderBoxAndTheListFollowEachOther) {
    BrowserScene<> s;
    fs::create_directory(s.folder.path / "sub");
    s.folder.touch("a.jpg");
    s.list();
    CFolderZazirList& list = s.browser.List();
    EXPECT_EQ(windowText(s.browser.FolderCombo()).str(), s.folder.u16()) << "the box shows the list's folder";
    // Nothing has been visited before the first folder, so there is nowhere to go back to.
    EXPECT_FALSE(s.browser.Button(CImageFolderBrowser::kBackId).IsWindowEnabled());
    // The list moves (double click on "sub"): the box follows without moving the list again.
    const PHOTOLIST_GEOMETRY& g = list.Geometry();
    // One and a half pitches is the middle of the second cell, where "sub" stands ahead of the
    // photo.
    list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(g.pitch + g.pitch / 2, g.cell / 2));
    EXPECT_EQ(list.GetLocation(), s.folder.u16() + u"/sub");
    EXPECT_EQ(windowText(s.browser.FolderCombo()).str(), s.folder.u16() + u"/sub");
    // The two entries are the starting folder and "sub"; more would mean that the box, while
    // following, had made the list move again.
    EXPECT_EQ(list.Model().GetHistory().size(), 2u) << "listed once";
    EXPECT_TRUE(s.browser.Button(CImageFolderBrowser::kBackId).IsWindowEnabled());
    // The back button.
    s.browser.SendMessage(WM_COMMAND, MAKEWPARAM(CImageFolderBrowser::kBackId, BN_CLICKED), 0);
    EXPECT_EQ(list.GetLocation(), s.folder.u16());
    EXPECT_TRUE(s.browser.Button(CImageFolderBrowser::kForwardId).IsWindowEnabled());
    // The status text counts folders, photos and the selection and names the anchor.
    s.browser.SelectFile(u"a.jpg");
    const std::u16string status = s.browser.GetStatusText();
    EXPECT_NE(status.find(u" | 1 "), std::u16string::npos) << edtest::utf8(status);
    // The last eight characters are the three of the separator and the five of the name a.jpg.
    EXPECT_EQ(status.substr(status.size() - 8), u" | a.jpg") << edtest::utf8(status);
    // A saved history: the first entry that still exists is taken.
    EXPECT_TRUE(
        s.browser.SetFirstValidFolder({CString(s.folder.u16() + u"/sub"), CString(u"/no/such/folder")}));
    EXPECT_EQ(list.GetLocation(), s.folder.u16() + u"/sub");
    std::vector<CString> history;
    s.browser.GetFolderHistory(history);
    // The history given out for saving must begin with the folder shown now; the ASSERT protects
    // the call to front().
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front().str(), s.folder.u16() + u"/sub");
}
