// The shell helpers: special folders from the XDG settings, the folder chooser through the dialog
// provider, deletion to the trash or for good without following links, renaming that never
// replaces, and the file manager refusing a missing path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "controls/system/SystemHelpers.h"
#include "controls/tests/controls_test_support.h"
#include "windowsystem/mfc/AfxFileDialog.h"
#include "windowsystem/shell/KnownFolders.h"

using namespace PECTRL;
namespace fs = std::filesystem;

using ctrltest::u16;

namespace {

/// Sets an environment variable for the scope, restoring the old value after.
class EnvScope {
public:
    // The constructor overwrites a variable that is already set, so the saved copy is the only way
    // back to the old value. Scopes on different variables can stand side by side, as the folder
    // test does with two.
    EnvScope(const char* name, const std::string& value) : _name(name) {
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // need not survive a change of the environment.
        if (const char* old = std::getenv(name))
            _old = old, _had = true;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was unset before is removed again, not left as an empty string, which getenv
    // would report as set.
    ~EnvScope() {
        if (_had)
            ::setenv(_name, _old.c_str(), 1);
        else
            ::unsetenv(_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the scope; the string literals used here
    // do.
    const char* _name;
    std::string _old;
    bool _had = false;
};

} // namespace

TEST(ShellHelpers, SpecialFoldersComeFromTheUsersFolders) {
    ctrltest::ScratchFolder home;
    // Both scopes are declared after the scratch folder and so are destroyed before it: the
    // variables have their old values back by the time the folder object goes.
    EnvScope h("HOME", home.path().string());
    EnvScope c("XDG_CONFIG_HOME", (home / ".config").string());
    ctrltest::writeFile(home / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n");
    // The second argument decides the answer: with 1 the configured folder is returned, $HOME
    // being expanded to the scratch folder, and with 0 the default name Pictures, although the
    // same configuration file is in place.
    EXPECT_EQ(std::u16string(GetSpecialFolderPath(CSIDL_MYPICTURES, 1)), u16(home / "Fotos"));
    EXPECT_EQ(std::u16string(GetSpecialFolderPath(CSIDL_MYPICTURES, 0)), u16(home / "Pictures"));
    // An id without a folder path gives a null pointer, so a caller must test the result before
    // building a string from it, as the lines above do not need to.
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_DRIVES, 1), nullptr);
    EXPECT_EQ(GetSpecialFolderPath(0x7777, 1), nullptr);
    EXPECT_FALSE(IsUacEnabled());
}

TEST(ShellHelpers, TheFolderChooserAnswersThroughTheProvider) {
    auto provider = std::make_shared<ScriptedFileDialogProvider>();
    AfxSetFileDialogProvider(provider);
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"o", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    char16_t path[260] = u"unchanged";
    EXPECT_FALSE(BrowseForFolder(path, nullptr, u"Pick", nullptr)) << "no owner";
    provider->answerFolder({true, u"/tmp/chosen"});
    EXPECT_TRUE(BrowseForFolder(path, &owner, u"Pick", u"<COMPUTER>"));
    EXPECT_EQ(std::u16string(path), u"/tmp/chosen");
    // A single request after two calls shows that the call without an owner was refused before it
    // reached the provider.
    ASSERT_EQ(provider->folderRequests().size(), 1u);
    EXPECT_EQ(provider->folderRequests()[0].initialFolder, u"<COMPUTER>");
    EXPECT_EQ(provider->folderRequests()[0].title, u"Pick");
    // The slash and 300 letters make 301 characters, which cannot fit the 260 of the buffer, so
    // the call must fail although the user accepted the dialog.
    provider->answerFolder({true, u"/" + std::u16string(300, u'x')});
    EXPECT_FALSE(BrowseForFolder(path, &owner, u"Pick", nullptr)) << "a choice longer than the buffer";
    EXPECT_FALSE(BrowseForFolder(path, &owner, u"Pick", nullptr)) << "cancelled";
    owner.DestroyWindow();
    // The provider is set for the whole process, so it is taken out again before other tests run.
    AfxSetFileDialogProvider(nullptr);
}

TEST(ShellHelpers, DeletionGoesToTheTrashOrForGoodAndNeverFollowsLinks) {
    ctrltest::ScratchFolder root;
    // The trash lies below the XDG data folder, so this setting keeps the test out of the real
    // one.
    EnvScope data("XDG_DATA_HOME", (root / "share").string());
    ctrltest::writeFile(root / "keep/inside.jpg", "keep");
    ctrltest::writeFile(root / "work/photo.jpg", "photo");
    fs::create_directory_symlink(root / "keep", root / "work/link");
    const std::u16string link = u16(root / "work/link"), photo = u16(root / "work/photo.jpg");

    // The existing photo stands first on purpose: deleting entry by entry would already have
    // removed it before the second path turned out to be missing.
    const LPCWSTR missing[] = {photo.c_str(), u"/no/such/file.jpg"};
    EXPECT_FALSE(DeleteFilesWithShell(missing, 2, 0, 0, 0));
    EXPECT_TRUE(fs::exists(root / "work/photo.jpg")) << "nothing is deleted when one path is missing";
    EXPECT_FALSE(DeleteFilesWithShell(missing, 0, 0, 0, 0));

    const LPCWSTR forGood[] = {link.c_str()};
    EXPECT_TRUE(DeleteFilesWithShell(forGood, 1, 0, 0, 0));
    // symlink_status looks at the link itself. A plain exists follows it and would also say false
    // for a link left dangling because its target had been deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "work/link")));
    EXPECT_TRUE(fs::exists(root / "keep/inside.jpg")) << "the link went, not what it points to";

    const LPCWSTR toTrash[] = {photo.c_str()};
    EXPECT_TRUE(DeleteFilesWithShell(toTrash, 1, 1, 1, 1));
    EXPECT_FALSE(fs::exists(root / "work/photo.jpg"));
    EXPECT_TRUE(fs::exists(root / "share/Trash/files/photo.jpg"));
}

TEST(ShellHelpers, RenamingNeverReplaces) {
    ctrltest::ScratchFolder root;
    ctrltest::writeFile(root / "a.jpg", "a");
    ctrltest::writeFile(root / "b.jpg", "b");
    const std::u16string folder = u16(root.path());
    EXPECT_FALSE(RenameFileWithShell(folder.c_str(), u"a.jpg", u"b.jpg", 1, 0, 0, nullptr));
    EXPECT_TRUE(fs::exists(root / "a.jpg"));
    // The target exists here as well, being the source itself, so equal names must be told apart
    // from a clash such as b.jpg above.
    EXPECT_TRUE(RenameFileWithShell(folder.c_str(), u"a.jpg", u"a.jpg", 1, 0, 0, nullptr)) << "equal names";
    EXPECT_FALSE(RenameFileWithShell(folder.c_str(), u"", u"c.jpg", 1, 0, 0, nullptr));
    // This works only because the three calls before it left a.jpg in place.
    EXPECT_TRUE(RenameFileWithShell(folder.c_str(), u"a.jpg", u"c.jpg", 1, 0, 0, nullptr));
    EXPECT_TRUE(fs::exists(root / "c.jpg"));
    EXPECT_EQ(ShowInExplorer(u16(root / "gone.jpg").c_str(), 0), 2)
        << "a missing path is not handed to the opener";
}
