// The trash round trip, renaming without replacing and deleting.
#include <sys/stat.h>

#include <regex>

#include "windowsystem/shell/FileOperations.h"
#include "windowsystem/shell/tests/shell_test_support.h"

using namespace shelltest;

namespace {

// Runs the trash, rename and delete functions on real files in a private folder and then checks
// the disk, not only the return values. The fixture points XDG_DATA_HOME into that folder, so the
// trash under test is data/Trash with its "files" and "info" halves. The tests cover naming on
// collision, restoring, refusal of bad info files, and operations that must leave everything in
// place when they fail.
class Trash : public ShellHome {
protected:
    void SetUp() override {
        // Must come first: it creates `root` and clears XDG_DATA_HOME, which the next line sets
        // again.
        ShellHome::SetUp();
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        photos = root / "photos";
        fs::create_directories(photos);
    }
    fs::path trash() const { return root / "data/Trash"; }
    fs::path photos;
};

} // namespace

TEST_F(Trash, EntriesGetFilesAndInfoAndCollisionsAreRenamed) {
    // The order matters, because each row meets what the earlier ones left in the trash. The third
    // a.jpg comes from another folder and still becomes a.3.jpg, since the names share one trash.
    // The number goes before the extension; README and .hidden have none, so there it goes at the
    // end.
    struct Case {
        fs::path file;
        std::string content;
        std::string expectedName;
    } cases[] = {
        {photos / "a.jpg", "first", "a.jpg"},
        {photos / "a.jpg", "second", "a.2.jpg"},
        {photos / "sub/a.jpg", "third", "a.3.jpg"},
        {photos / "README", "no extension", "README"},
        {photos / "README", "again", "README.2"},
        {photos / ".hidden", "dot file", ".hidden"},
        {photos / ".hidden", "dot file again", ".hidden.2"},
        {photos / "Grüße 100% [1].tif", "odd name", "Grüße 100% [1].tif"},
    };
    const std::regex date(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)");
    for (const Case& c : cases) {
        write(c.file, c.content);
        shell::TrashEntry entry;
        std::string error;
        ASSERT_TRUE(shell::moveToTrash(c.file.string(), &entry, &error)) << error;
        EXPECT_FALSE(fs::exists(c.file));
        EXPECT_EQ(entry.name, c.expectedName);
        EXPECT_EQ(entry.trashFolder, trash().string());
        EXPECT_EQ(entry.originalPath, c.file.string());
        EXPECT_EQ(read(trash() / "files" / c.expectedName), c.content);
        const std::string info = read(trash() / "info" / (c.expectedName + ".trashinfo"));
        // rfind with position 0 can match only at the very start, so this tests that the info file
        // begins with exactly these lines. The date itself is left to the pattern check.
        EXPECT_EQ(info.rfind(
                      "[Trash Info]\nPath=" + shell::encodeTrashPath(c.file.string()) + "\nDeletionDate=", 0),
                  0u)
            << info;
        EXPECT_TRUE(std::regex_match(entry.deletionDate, date)) << entry.deletionDate;
    }
    // Encoding works on UTF-8 bytes: "ü" is two bytes and becomes %C3%BC. The '/' stays as it is,
    // while the space and '%' are escaped.
    EXPECT_EQ(shell::encodeTrashPath("/p/Grüße 100%.tif"), "/p/Gr%C3%BC%C3%9Fe%20100%25.tif");
    std::string decoded;
    // Lower-case hex digits (%c3) must decode as well, although the encoder writes capitals.
    EXPECT_TRUE(shell::decodeTrashPath("/p/Gr%C3%BC%c3%9Fe%20100%25.tif", decoded));
    EXPECT_EQ(decoded, "/p/Grüße 100%.tif");
    // In turn: no digits, one digit, digits that are not hex, and a zero byte, which cannot be
    // part of a path.
    for (const char* bad : {"/p/%", "/p/%4", "/p/%zz", "/p/%00"})
        EXPECT_FALSE(shell::decodeTrashPath(bad, decoded)) << bad;

    // The trash lists what went in, with original paths decoded.
    auto entries = shell::listTrash();
    // Entries from any other trash folder are left out, so that only those made here are counted.
    std::map<std::string, std::string> byName;
    for (const auto& e : entries)
        if (e.trashFolder == trash().string())
            byName[e.name] = e.originalPath;
    // One entry per row: no item has taken the place of another with the same original name.
    EXPECT_EQ(byName.size(), std::size(cases));
    EXPECT_EQ(byName["Grüße 100% [1].tif"], (photos / "Grüße 100% [1].tif").string());
    EXPECT_EQ(byName["a.3.jpg"], (photos / "sub/a.jpg").string());
}

// A file in "files" without its info file still occupies the name. The new b.jpg must become
// b.2.jpg, and the stray file must not gain an info file that would give it a wrong origin.
TEST_F(Trash, AFileWithoutInfoInTheTrashIsNeverReplaced) {
    write(trash() / "files/b.jpg", "stray");
    fs::create_directories(trash() / "info");
    write(photos / "b.jpg", "new");
    shell::TrashEntry entry;
    ASSERT_TRUE(shell::moveToTrash((photos / "b.jpg").string(), &entry));
    EXPECT_EQ(entry.name, "b.2.jpg");
    EXPECT_EQ(read(trash() / "files/b.jpg"), "stray");
    EXPECT_FALSE(fs::exists(trash() / "info/b.jpg.trashinfo"));
}

// Follows three entries (a file, a symbolic link and a folder tree) into the trash and brings two
// of them back, checking at each refusal that both sides are unchanged.
TEST_F(Trash, RestoreByNamePutsBackAndNeverOverwrites) {
    write(photos / "keep/a.jpg", "old");
    write(photos / "keep/link-target.txt", "target");
    fs::create_symlink(photos / "keep/link-target.txt", photos / "keep/link");
    write(photos / "album/1.jpg", "one");
    write(photos / "album/deep/2.jpg", "two");
    for (const char* p : {"keep/a.jpg", "keep/link", "album"})
        ASSERT_TRUE(shell::moveToTrash((photos / p).string()));
    // The link went, not what it points to.
    EXPECT_TRUE(fs::is_symlink(trash() / "files/link"));
    EXPECT_EQ(read(photos / "keep/link-target.txt"), "target");

    // A new file took the old place: restoring must not replace it.
    write(photos / "keep/a.jpg", "newer");
    std::string error;
    // The empty second argument names no trash folder, so the entry is looked up by name alone.
    EXPECT_FALSE(shell::restoreFromTrash("a.jpg", {}, &error));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    EXPECT_EQ(read(photos / "keep/a.jpg"), "newer");
    // A refused restore keeps both the file and its info, so the same entry can be restored later,
    // as happens below.
    EXPECT_EQ(read(trash() / "files/a.jpg"), "old");
    EXPECT_TRUE(fs::exists(trash() / "info/a.jpg.trashinfo"));

    // Its folder gone meanwhile, a folder entry comes back whole, its parents made again.
    fs::remove(photos / "keep/a.jpg");
    // Takes away the whole original tree, so both restores have to create the missing parent
    // folders themselves.
    fs::remove_all(photos);
    ASSERT_TRUE(shell::restoreFromTrash("album", trash().string(), &error)) << error;
    EXPECT_EQ(read(photos / "album/deep/2.jpg"), "two");
    ASSERT_TRUE(shell::restoreFromTrash("a.jpg", {}, &error)) << error;
    EXPECT_EQ(read(photos / "keep/a.jpg"), "old");
    // After a successful restore both halves of the entry must be gone; the second attempt then
    // finds nothing.
    EXPECT_FALSE(fs::exists(trash() / "files/a.jpg"));
    EXPECT_FALSE(fs::exists(trash() / "info/a.jpg.trashinfo"));
    EXPECT_FALSE(shell::restoreFromTrash("a.jpg", {}, &error)) << "gone from the trash";
    // An entry name is a single file name. Empty and dot names, and those with a slash, could lead
    // out of the "files" folder and must be refused.
    for (const char* bad : {"", ".", "..", "../x", "keep/a.jpg"})
        EXPECT_FALSE(shell::restoreFromTrash(bad)) << bad;
}

// Writes trash entries by hand with info files that must not be believed: a path with "..", a
// relative path, no group header, a broken escape and an encoded zero byte.
TEST_F(Trash, HostileInfoEntriesAreRefused) {
    struct Case {
        const char* name;
        std::string info;
    } cases[] = {
        {"climb", "[Trash Info]\nPath=/tmp/../etc/x\nDeletionDate=2024-01-01T00:00:00\n"},
        {"relative", "[Trash Info]\nPath=etc/x\nDeletionDate=2024-01-01T00:00:00\n"},
        {"nogroup", "Path=/tmp/x\n"},
        {"badescape", "[Trash Info]\nPath=/tmp/%zz\n"},
        {"nul", "[Trash Info]\nPath=/tmp/a%00b\n"},
    };
    for (const Case& c : cases) {
        write(trash() / "files" / c.name, "payload");
        write(trash() / "info" / (std::string(c.name) + ".trashinfo"), c.info);
    }
    // Expects no entry from this trash at all, since every one in it is bad.
    for (const auto& e : shell::listTrash())
        EXPECT_NE(e.trashFolder, trash().string()) << "listed " << e.name;
    for (const Case& c : cases) {
        EXPECT_FALSE(shell::restoreFromTrash(c.name, trash().string())) << c.name;
        // A refusal must leave the payload where it was.
        EXPECT_TRUE(fs::exists(trash() / "files" / c.name)) << c.name;
    }
}

// The first half checks renaming inside one folder, the second deleting for good and to the trash.
TEST_F(Trash, RenameNeverReplacesAndDeleteChecksFirst) {
    write(photos / "a.jpg", "a");
    write(photos / "b.jpg", "b");
    fs::create_directories(photos / "folder");
    struct Case {
        std::string from, to;
        bool ok;
    } cases[] = {
        {"a.jpg", "a.jpg", true},       // equal names: nothing happens
        {"a.jpg", "b.jpg", false},      // exists: refused
        {"a.jpg", "folder", false},     // a folder is in the way
        {"folder", "b.jpg", false},     // and a file
        {"a.jpg", "../a.jpg", false},   // names only
        {"a.jpg", "", false},           //
        {"missing.jpg", "c.jpg", false} //
    };
    // Both files are read again after every row, so a refused rename that had already changed
    // something would show at once.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(shell::renameInFolder(photos.string(), c.from, c.to, &error), c.ok)
            << c.from << " -> " << c.to;
        EXPECT_EQ(read(photos / "a.jpg"), "a");
        EXPECT_EQ(read(photos / "b.jpg"), "b");
    }
    // A trailing slash on the folder must make no difference.
    EXPECT_TRUE(shell::renameInFolder(photos.string() + "/", "a.jpg", "c.jpg"));
    EXPECT_EQ(read(photos / "c.jpg"), "a");
    EXPECT_TRUE(shell::renameInFolder(photos.string(), "folder", "album"));
    EXPECT_TRUE(fs::is_directory(photos / "album"));

    // One missing path: nothing is deleted.
    std::string error;
    // All paths are checked before the first is removed: b.jpg exists and comes first in the list,
    // yet it must survive because gone.jpg is missing.
    EXPECT_FALSE(
        shell::deletePaths({(photos / "b.jpg").string(), (photos / "gone.jpg").string()}, false, &error));
    EXPECT_TRUE(fs::exists(photos / "b.jpg"));
    // An empty list counts as failure, not as a success with nothing to do.
    EXPECT_FALSE(shell::deletePaths({}, true));
    // For good: a folder with a link out of it goes; what the link points to stays.
    write(root / "outside.txt", "outside");
    // The link leads out of the folder to be deleted. Removing the tree must remove the link
    // itself and not follow it to outside.txt.
    fs::create_symlink(root / "outside.txt", photos / "album/link");
    EXPECT_TRUE(shell::deletePaths({(photos / "album").string(), (photos / "b.jpg").string()}, false, &error))
        << error;
    EXPECT_FALSE(fs::exists(photos / "album"));
    EXPECT_EQ(read(root / "outside.txt"), "outside");
    // To the trash.
    EXPECT_TRUE(shell::deletePaths({(photos / "c.jpg").string()}, true, &error)) << error;
    // c.jpg is the renamed a.jpg, hence the content "a".
    EXPECT_EQ(read(trash() / "files/c.jpg"), "a");
}
