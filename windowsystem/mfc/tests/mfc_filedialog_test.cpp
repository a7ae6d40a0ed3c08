// File and folder dialogs: a scripted provider's answers checked as the dialogs promise
// (existing files, the overwrite question, default extensions, the multiple-selection buffer),
// and the class layer's own dialog driven through the automatic answers.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "windowsystem/mfc/AfxFileDialog.h"
#include "windowsystem/mfc/tests/mfc_test_support.h"

using namespace mfctest;
namespace fs = std::filesystem;

namespace {

// Runs the open, save and folder dialogs against real files in a temporary directory made afresh
// for each test. The first two tests queue answers on a scripted provider, which stands in for the
// user, then check what the dialog returns and what request it passed on. The last two remove the
// provider, so the class layer's own dialog opens and a hook works its controls by ID. The
// provider and the hook are global, so tearing down resets both before the directory is deleted.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place; afterwards it
        // holds the path of the new directory.
        char pattern[] = "/tmp/lm-filedlg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "sub");
        // The names exercise the filters: c.JPG matches *.jpg only when case is ignored, b.png
        // fails it, and .hidden.jpg matches it but must still not be listed.
        for (const char* f : {"a.jpg", "b.png", "c.JPG", ".hidden.jpg"})
            std::ofstream(root / f) << "x";
        scripted = std::make_shared<ScriptedFileDialogProvider>();
        AfxSetFileDialogProvider(scripted);
    }
    void TearDown() override {
        AfxSetFileDialogProvider(nullptr);
        // The hooks capture the fixture or a test's locals by reference, so one left installed
        // would dangle once the test ends.
        AfxSetDialogAutoAnswer({});
        fs::remove_all(root);
    }
    std::u16string path(const char* name) const { return (root / name).u16string(); }
    // The filter index counts from 1, so 2 picks the second pair of the filter string. The names
    // are placed under the root and need not exist, which lets a test answer with a missing file.
    FileDialogAnswer answer(std::initializer_list<const char*> names, int filter = 1) const {
        FileDialogAnswer a;
        a.ok = true;
        a.filterIndex = filter;
        for (const char* n : names)
            a.paths.push_back(path(n));
        return a;
    }
    /// Records the message boxes shown and answers them with `reply`.
    void answerBoxes(int reply) {
        // The reply is captured by value because the hook outlives this call. Dialogs other than
        // message boxes get no answer from it.
        AfxSetDialogAutoAnswer([this, reply](CDialog& d) -> std::optional<int> {
            if (auto* box = dynamic_cast<CAfxMessageBox*>(&d)) {
                // The texts pile up over successive dialogs, so tests clear the list before
                // counting again.
                boxes.push_back(box->text().utf8());
                return reply;
            }
            return std::nullopt;
        });
    }
    fs::path root;
    std::shared_ptr<ScriptedFileDialogProvider> scripted;
    std::vector<std::string> boxes;
};

} // namespace

TEST_F(FileDialogTest, ScriptedAnswersAreCheckedAndReturned) {
    const char16_t* filter = u"JPEG (*.jpg)|*.jpg;*.jpeg|PNG (*.png)|*.png||";
    // Open, one file: the request carries the filters and folder; the path comes back.
    scripted->answerFiles(answer({"a.jpg"}));
    // The starting path is split into folder and file name for the request. start.jpg does not
    // exist, yet the dialog opens: the must-exist flag is applied to the answer.
    CFileDialog open(1, nullptr, (root / "start.jpg").u16string().c_str(), OFN_FILEMUSTEXIST, filter);
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName().str(), path("a.jpg"));
    EXPECT_EQ(open.GetFileName().str(), u"a.jpg");
    EXPECT_EQ(open.GetFileExt().str(), u"jpg");
    EXPECT_EQ(open.GetFileTitle().str(), u"a");
    EXPECT_EQ(open.GetFolderPath().str(), root.u16string());
    const FileDialogRequest req = scripted->fileRequests().back();
    EXPECT_FALSE(req.save);
    EXPECT_EQ(req.initialFolder, root.u16string());
    EXPECT_EQ(req.fileName, u"start.jpg");
    ASSERT_EQ(req.filters.size(), 2u);
    EXPECT_EQ(req.filters[1].second, u"*.png");

    // A missing file is refused with a message and asked again.
    answerBoxes(IDOK);
    // Both answers are used up by one DoModal: the first is refused with a message box, the second
    // accepted.
    scripted->answerFiles(answer({"missing.jpg"}));
    scripted->answerFiles(answer({"c.JPG"}));
    CFileDialog again(1, nullptr, nullptr, OFN_FILEMUSTEXIST, filter);
    ASSERT_EQ(again.DoModal(), IDOK);
    EXPECT_EQ(again.GetPathName().str(), path("c.JPG"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("File not found"), std::string::npos);
    boxes.clear();

    // Several files: the folder, then the names, in the caller's buffer.
    scripted->answerFiles(answer({"a.jpg", "b.png", "c.JPG"}));
    CFileDialog multi(1, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, filter);
    ASSERT_EQ(multi.DoModal(), IDOK);
    // The explicit length reads past the embedded nulls. After the folder come 20 units: one null,
    // three names of five characters with a null after each (18), and the final extra null.
    const std::u16string buffer(multi.m_ofn.lpstrFile, root.u16string().size() + 20);
    EXPECT_EQ(buffer,
              root.u16string() + u'\0' + u"a.jpg" + u'\0' + u"b.png" + u'\0' + u"c.JPG" + u'\0' + u'\0');
    // The offset of the first name, just past the folder and its null.
    EXPECT_EQ(multi.m_ofn.nFileOffset, root.u16string().size() + 1);
    std::vector<std::u16string> all;
    for (POSITION p = multi.GetStartPosition(); p;)
        all.push_back(multi.GetNextPathName(p).str());
    EXPECT_EQ(all, (std::vector<std::u16string>{path("a.jpg"), path("b.png"), path("c.JPG")}));

    // The caller's buffer too small: cancelled, as the system dialog fails.
    std::u16string tiny(8, u'\0');
    // The path has 28 characters, far more than the 8 units given below. The answer is still
    // consumed, which leaves the queue empty for the next dialog.
    scripted->answerFiles(answer({"a.jpg"}));
    CFileDialog small(1);
    small.m_ofn.lpstrFile = tiny.data();
    small.m_ofn.nMaxFile = 8;
    EXPECT_EQ(small.DoModal(), IDCANCEL);

    // Nothing left to answer: the user cancelled.
    CFileDialog cancelled(1);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
}

TEST_F(FileDialogTest, SavingAddsTheExtensionAndAsksBeforeReplacing) {
    const char16_t* filter = u"JPEG|*.jpg|PNG|*.png||";
    struct Case {
        const char* what;
        // Given in order within one DoModal. The answer "a" first becomes a.jpg through filter 1,
        // which exists, so No moves on to fresh.jpg.
        std::vector<FileDialogAnswer> answers;
        int reply;
        INT_PTR result;
        std::u16string path;
        // Counts every message box, including the refusal of a folder, not just the overwrite
        // question.
        size_t questions;
    } cases[] = {
        {"a new name gets the chosen filter's extension",
         {answer({"new"}, 2)},
         IDYES,
         IDOK,
         path("new.png"),
         0},
        {"an existing file is replaced after Yes", {answer({"a.jpg"})}, IDYES, IDOK, path("a.jpg"), 1},
        {"No asks for another name",
         {answer({"a"}), answer({"fresh.jpg"})},
         IDNO,
         IDOK,
         path("fresh.jpg"),
         1},
        {"No and nothing more: cancelled", {answer({"a.jpg"})}, IDNO, IDCANCEL, u"", 1},
        {"a folder is never a file to save",
         {answer({"sub"}), answer({"ok.jpg"})},
         IDOK,
         IDOK,
         path("ok.jpg"),
         1},
    };
    for (const Case& c : cases) {
        boxes.clear();
        answerBoxes(c.reply);
        for (const auto& a : c.answers)
            scripted->answerFiles(a);
        // The default extension is jpg, yet "new" with filter 2 must become new.png: the chosen
        // filter wins over the default.
        CFileDialog save(0, u"jpg", nullptr, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, filter);
        EXPECT_EQ(save.DoModal(), c.result) << c.what;
        if (c.result == IDOK) {
            EXPECT_EQ(save.GetPathName().str(), c.path) << c.what;
        }
        EXPECT_EQ(boxes.size(), c.questions) << c.what;
        // IDOK marks the folder case, whose box is not the overwrite question. The case with a new
        // name shows no box, hence the check for empty.
        if (c.reply != IDOK && !boxes.empty()) {
            EXPECT_NE(boxes[0].find("already exists"), std::string::npos) << c.what;
        }
    }
    FolderDialogAnswer folder;
    folder.ok = true;
    folder.path = path("sub");
    scripted->answerFolder(folder);
    CFolderPickerDialog picker(kComputerFolder);
    ASSERT_EQ(picker.DoModal(), IDOK);
    EXPECT_EQ(picker.GetPathName().str(), path("sub"));
    EXPECT_EQ(scripted->folderRequests().back().initialFolder, kComputerFolder);
}

TEST_F(FileDialogTest, TheOwnDialogListsFiltersAndChooses) {
    AfxSetFileDialogProvider(nullptr); // the class layer's own dialog
    std::vector<std::string> rows;
    AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
        if (dynamic_cast<CAfxMessageBox*>(&d))
            return IDYES;
        CWnd* list = d.GetDlgItem(1104);
        if (!list)
            return std::nullopt;
        // The hook runs for each dialog, so the rows are those of the latest listing.
        rows.clear();
        auto* l = static_cast<CListCtrl*>(list);
        for (int i = 0; i < l->GetItemCount(); ++i)
            rows.push_back(l->GetItemText(i, 0).utf8());
        if (CWnd* name = d.GetDlgItem(1106))
            name->SetWindowText(u"a.jpg");
        return IDOK;
    });
    CFileDialog open(1, nullptr, nullptr, OFN_FILEMUSTEXIST, u"JPEG|*.jpg;*.jpeg|All|*||");
    const std::u16string folder = root.u16string();
    // Only the pointer is stored, so the string has to be a named local that lives through
    // DoModal.
    open.m_ofn.lpstrInitialDir = folder.c_str();
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName().str(), path("a.jpg"));
    // b.png is dropped by the first filter, c.JPG matches in spite of its case, and the folder is
    // listed whatever the filter, with a slash added.
    EXPECT_EQ(rows, (std::vector<std::string>{"sub/", "a.jpg", "c.JPG"}))
        << "folders first; hidden files left out";

    // Saving over a file asks first (answered Yes above).
    CFileDialog save(0, u"jpg", (root / "a.jpg").u16string().c_str(), OFN_OVERWRITEPROMPT, u"JPEG|*.jpg||");
    EXPECT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName().str(), path("a.jpg"));

    // The folder chooser returns the folder it shows.
    AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
        auto* l = static_cast<CListCtrl*>(d.GetDlgItem(1104));
        rows.clear();
        for (int i = 0; l && i < l->GetItemCount(); ++i)
            rows.push_back(l->GetItemText(i, 0).utf8());
        // No row is selected, so accepting yields the folder on show rather than sub.
        return IDOK;
    });
    CFolderPickerDialog picker(root.u16string().c_str());
    ASSERT_EQ(picker.DoModal(), IDOK);
    EXPECT_EQ(picker.GetPathName().str(), root.u16string());
    EXPECT_EQ(rows, std::vector<std::string>{"sub/"}) << "only folders";
    // The computer view lists the mount points, the root first; a selected one is chosen.
    AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
        auto* l = static_cast<CListCtrl*>(d.GetDlgItem(1104));
        rows = {l->GetItemText(0, 0).utf8()};
        l->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        return IDOK;
    });
    CFolderPickerDialog computer(kComputerFolder);
    ASSERT_EQ(computer.DoModal(), IDOK);
    EXPECT_EQ(computer.GetPathName().str(), u"/");
    // The root's own path "/" plus the slash that folder rows carry; the path returned has just
    // the one.
    EXPECT_EQ(rows, std::vector<std::string>{"//"});
}

// The places are the folders that exist (a home without Desktop and Documents lists neither), and the lit
// place follows the folder shown: the one opened at, none after a folder typed into the name field that is
// no place, the one chosen, and the one a typed folder is.
TEST_F(FileDialogTest, TheOwnDialogsPlacesExistAndFollowTheFolderShown) {
    AfxSetFileDialogProvider(nullptr);
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
        const char* v = std::getenv(name);
        // Copied, since setenv may invalidate the pointer from getenv; an empty optional records
        // that the variable was unset, so it can be unset again.
        saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    const fs::path home = root / "home";
    fs::create_directories(home / "Pictures");
    setenv("HOME", home.c_str(), 1);
    // This directory is never created, so the configuration of the account running the test cannot
    // change the places.
    setenv("XDG_CONFIG_HOME", (root / "no-config").c_str(), 1);

    std::vector<std::string> places;
    std::vector<std::string> lit; // the lit place after each step ("" for none)
    AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
        auto* combo = static_cast<CComboBox*>(d.GetDlgItem(1103));
        if (!combo)
            return std::nullopt;
        auto litPlace = [&] {
            // Negative when nothing is selected; the text then stays empty and "" is recorded.
            const int i = combo->GetCurSel();
            CString text;
            if (i >= 0)
                combo->GetLBText(i, text);
            lit.push_back(text.utf8());
        };
        for (int i = 0; i < combo->GetCount(); ++i) {
            CString text;
            combo->GetLBText(i, text);
            places.push_back(text.utf8());
        }
        litPlace();
        d.GetDlgItem(1106)->SetWindowText((root / "sub").u16string().c_str());
        // SendMessage returns after the dialog has handled the command, so the next reading sees
        // the new folder.
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); // a folder typed: it is opened
        litPlace();
        combo->SetCurSel(0);
        // SetCurSel does not notify the parent, so the selection change is sent by hand, as a
        // user's choice would cause it.
        d.SendMessage(WM_COMMAND, MAKEWPARAM(1103, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo->m_hWnd));
        litPlace();
        // The trailing slash must not stop the folder from matching the Pictures place.
        d.GetDlgItem(1106)->SetWindowText((home / "Pictures/").u16string().c_str());
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        litPlace();
        return IDCANCEL;
    });
    CFileDialog open(1, nullptr, nullptr, 0, u"All|*||");
    const std::u16string start = (home / "Pictures").u16string();
    open.m_ofn.lpstrInitialDir = start.c_str();
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    // Restored before the ASSERT below, which would leave the test early and let later tests run
    // with the changed HOME.
    for (auto& [name, value] : saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // Guards the iterator range below; entries after the first three are allowed and not compared.
    ASSERT_GE(places.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(places.begin(), places.begin() + 3),
              (std::vector<std::string>{"Home", "Pictures", "Computer"}))
        << "no Desktop nor Documents where they do not exist";
    EXPECT_EQ(lit, (std::vector<std::string>{"Pictures", "", "Home", "Pictures"}));
}
