// The install commands: program record, Photoshop plug-ins (shortcuts and copies) and the Lightroom
// preset and bundle link, in scratch folders that stand for the program folder and the hosts.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/LumidermaCL.h"
#include "cli_test_support.h"
#include "foundation/system/XFileUtils.h"

namespace {

namespace fs = std::filesystem;
using cltest::ScratchFolder;

using cltest::writeFile;
// A file that cannot be opened reads as an empty string, the same as an empty file. Comparing with
// non-empty text therefore also proves that the file is there, but a check that some text is
// absent would pass on a missing file.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// GoogleTest builds a new fixture for each test, so the folders and settings made in SetUp are not
// shared between tests. The program and target folders exist when a test starts; the data folder
// and the main program are only named.
struct InstallFixture : ::testing::Test {
    ScratchFolder scratch;
    CLumidermaCL cl;
    std::string program, target;
    void SetUp() override {
        program = scratch / "prog";
        target = scratch / "plugins";
        fs::create_directories(program);
        fs::create_directories(target);
        cl.programFolder = program;
        cl.mainProgramPath = program + "/Lumiderma";
        cl.dataFolder = scratch / "data";
        writeFile(program + "/Lumiderma.8bf", "filter");
        writeFile(program + "/LumidermaHelper.8bi", "helper");
    }
};

TEST_F(InstallFixture, CopiesReplaceEarlierFilesAndLeaveOthersAlone) {
    writeFile(target + "/Lumiderma.8bf", "old");
    writeFile(target + "/Lumiderma.lnk", "old link");
    // Not ours, though their paths hold the product word: they stay.
    writeFile(target + "/lumiderma-notes.txt", "keep");
    fs::create_directories(target + "/LumidermaStuff");
    writeFile(target + "/LumidermaStuff/a.txt", "keep");

    ASSERT_TRUE(cl.InstallPhotoshopPlugins(false, &target));
    EXPECT_EQ(readFile(target + "/Lumiderma.8bf"), "filter");
    EXPECT_EQ(readFile(target + "/LumidermaHelper.8bi"), "helper");
    // symlink_status does not follow links, so a link left dangling would still count as present
    // here; a plain exists on the path would miss it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/Lumiderma.lnk")));
    EXPECT_EQ(readFile(target + "/lumiderma-notes.txt"), "keep");
    EXPECT_EQ(readFile(target + "/LumidermaStuff/a.txt"), "keep");
}

TEST_F(InstallFixture, ShortcutsPointAtTheProgramFolder) {
    fs::remove(program + "/LumidermaHelper.8bi"); // the helper is optional
    ASSERT_TRUE(cl.InstallPhotoshopPlugins(true, &target));
    ASSERT_TRUE(fs::is_symlink(target + "/Lumiderma.lnk"));
    EXPECT_EQ(fs::read_symlink(target + "/Lumiderma.lnk").string(), program + "/Lumiderma.8bf");
    // The helper's source was removed above, so this also rules out a dangling link to it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/LumidermaHelper.lnk")));
    // Again: the earlier link is replaced, not refused.
    EXPECT_TRUE(cl.InstallPhotoshopPlugins(true, &target));
}

TEST_F(InstallFixture, RefusedTargets) {
    const std::string missing = scratch / "nothing";
    EXPECT_FALSE(cl.InstallPhotoshopPlugins(false, &missing));
    const std::string inside = program + "/sub";
    fs::create_directories(inside);
    EXPECT_FALSE(cl.InstallPhotoshopPlugins(false, &inside));
    // A link into the program folder is judged by where it leads.
    const std::string viaLink = scratch / "link";
    // The link's own path lies outside the program folder, so comparing the path text alone would
    // accept it.
    fs::create_directory_symlink(inside, viaLink);
    EXPECT_FALSE(cl.InstallPhotoshopPlugins(false, &viaLink));
    // Covers both calls above, since the direct path and the link lead to this same folder.
    EXPECT_FALSE(fs::exists(inside + "/Lumiderma.8bf"));
    // A sibling whose name merely begins like the program folder is fine.
    const std::string sibling = program + "2";
    // With "prog" as the program folder this is "prog2": a bare prefix comparison would refuse it.
    fs::create_directories(sibling);
    EXPECT_TRUE(cl.InstallPhotoshopPlugins(false, &sibling));

    // Removed only now because the sibling install above needs it. The target exists and lies
    // outside the program folder, so the missing filter is what makes the next call fail.
    fs::remove(program + "/Lumiderma.8bf");
    EXPECT_FALSE(cl.InstallPhotoshopPlugins(false, &target));
    // No folder given: nothing to search on this system, nothing installed, success.
    EXPECT_TRUE(cl.InstallPhotoshopPlugins(false, nullptr));
}

TEST_F(InstallFixture, LightroomPresetEscapesThePathAndLinksTheBundle) {
    writeFile(program + "/ExternalEditing.lrtemplate", "a = \"<ID>\" b = \"<APPNAME>\" c = \"<EXEPATH>\"\n");
    fs::create_directories(program + "/lumiderma.lrplugin");
    cl.lightroomBundleName = "lumiderma.lrplugin";
    // A quote, a backslash and a line break each need escaping inside a Lua string. The path is
    // used as text only; no such file is made.
    cl.mainProgramPath = program + "/we\"ird\\name\nx";
    const std::string lr = scratch / "lr";
    fs::create_directories(lr + "/Modules");
    writeFile(lr + "/Modules/lumiderma.lrdevplugin.lnk", "old");
    writeFile(lr + "/Modules/lumiderma-other.txt", "keep");

    cl.InstallLightroomPlugin(lr);
    const std::string preset = readFile(lr + "/External Editor Presets/Lumiderma.lrtemplate");
    EXPECT_NE(preset.find("b = \"Lumiderma\""), std::string::npos);
    // In the preset the name reads we\"ird\\name\nx, where the line break has become a backslash
    // and the letter n.
    EXPECT_NE(preset.find("c = \"" + program + "/we\\\"ird\\\\name\\nx\""), std::string::npos) << preset;
    // Means something only after the finds above, as an unreadable preset would be empty and pass.
    EXPECT_EQ(preset.find("<ID>"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(lr + "/Modules/lumiderma.lrplugin.lnk"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(lr + "/Modules/lumiderma.lrdevplugin.lnk")));
    EXPECT_EQ(readFile(lr + "/Modules/lumiderma-other.txt"), "keep");

    // No Lightroom there: nothing is created.
    const std::string none = scratch / "nolr";
    cl.InstallLightroomPlugin(none);
    EXPECT_FALSE(fs::exists(none));
}

TEST_F(InstallFixture, ProgramRecord) {
    ASSERT_TRUE(cl.WriteAppInfo());
    const std::string text = readFile(cl.dataFolder + "/appinfo.xml");
    EXPECT_NE(text.find("<path>" + program + "</path>"), std::string::npos) << text;
    EXPECT_NE(text.find("<version>5.8</version>"), std::string::npos);
    // The mask drops the set-id and sticky bits; what remains must be 0700, access for the owner
    // alone.
    EXPECT_EQ(fs::status(cl.dataFolder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(InstallHelpers, LuaEscapesAndFolderTests) {
    EXPECT_EQ(escapeLuaString("/opt/a b/x"), "/opt/a b/x");
    // The byte 1 becomes \001: Lua reads up to three decimal digits after the backslash, so the
    // full width keeps a digit that follows out of the escape.
    EXPECT_EQ(escapeLuaString("a\"b'c\\d\n\x01"), "a\\\"b\\'c\\\\d\\n\\001");
    ScratchFolder s;
    fs::create_directories(s / "a/b");
    EXPECT_TRUE(isSameOrInsideFolder(s / "a/b", s / "a"));
    EXPECT_TRUE(isSameOrInsideFolder(s / "a", s / "a/"));
    EXPECT_TRUE(isSameOrInsideFolder(s / "a/b/../b", s / "a"));
    EXPECT_FALSE(isSameOrInsideFolder(s / "ab", s / "a"));
    EXPECT_FALSE(isSameOrInsideFolder(s / "", s / "a"));
    EXPECT_TRUE(createDirectoryTree(s / "x/y/z", true));
    EXPECT_TRUE(createDirectoryTree(s / "x/y/z", true));
    // Without the flag one missing level at most may be asked for: x is already there and
    // succeeds, while q/r below fails because q is missing.
    EXPECT_TRUE(createDirectoryTree(s / "x", false));
    EXPECT_FALSE(createDirectoryTree("", true));
    EXPECT_FALSE(createDirectoryTree(s / "q/r", false));
    std::vector<CL_FILE_ENTRY> list;
    writeFile(s / "x/.hidden", "");
    // By now x holds the folder y, the folder y/z and the file .hidden, so folders count as
    // entries too. The same list is passed each time, yet the result is the count of that call
    // alone: 2, then 3, then 0 for a missing folder.
    EXPECT_EQ(listFolderFiles(s / "x", list, true, false), 2u);
    EXPECT_EQ(listFolderFiles(s / "x", list, true, true), 3u);
    EXPECT_EQ(listFolderFiles(s / "missing", list, true, true), 0u);
}

} // namespace
