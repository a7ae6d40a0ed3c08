// The install dialog's work: the folder check as the edit's text changes, the install's command, and
// a real install through LumidermaCL.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/psinstall/PluginInstaller.h"

using PECTRL::CPluginInstaller;
namespace fs = std::filesystem;

namespace {

struct InstallerFixture : ::testing::Test {
    fs::path root;
    std::string program;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "lminstall-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        program = (root / "prog" / "Lumiderma").string();
        fs::create_directories(root / "prog");
        fs::create_directories(root / "plugins");
        fs::create_directories(root / "prog" / "sub");
        fs::create_directories(root / "progeny");
        std::ofstream((root / "a-file").string()) << "x";
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        // A runtime folder of the test's own: LumidermaCL runs elsewhere on the machine do not hold its
        // run lock.
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::unsetenv("LUMIDERMA_RUNTIME_DIR");
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root / "plugins", fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    std::string at(const char* name) const { return (root / name).string(); }
};

} // namespace

TEST_F(InstallerFixture, FolderCheckTable) {
    CPluginInstaller installer("Lumiderma", program);
    struct Case {
        std::string text;
        std::string folder;
        bool enabled;
    } cases[] = {
        {at("plugins"), at("plugins"), true},
        {at("plugins") + "/", at("plugins"), true},        // a trailing separator is dropped
        {at("prog") + "/sub", at("prog") + "/sub", false}, // inside the program's folder
        {at("progeny"), at("progeny"), true},              // a longer sibling of the program's folder
        {at("PROG") + "/sub", at("PROG") + "/sub", false}, // names compared without regard to case
        {at("missing"), at("missing"), false},
        {at("a-file"), at("a-file"), false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        installer.setFolderText(c.text);
        EXPECT_EQ(installer.folder(), c.folder) << c.text;
        EXPECT_EQ(installer.installEnabled(), c.enabled) << c.text;
        EXPECT_TRUE(fs::is_empty(root / "plugins")) << "the write test left its file";
    }
}

TEST_F(InstallerFixture, FolderTheUserCannotWriteIsReported) {
    // Root writes into read-only folders; no one makes files in the process file system's top.
    std::string folder = "/proc";
    if (::geteuid() != 0) {
        fs::permissions(root / "plugins", fs::perms::owner_read | fs::perms::owner_exec);
        folder = at("plugins");
    }
    CPluginInstaller installer("Lumiderma", program);
    installer.setFolderText(folder);
    EXPECT_FALSE(installer.installEnabled());
    EXPECT_TRUE(installer.folderNotWritable());
    installer.setFolderText(root.string()); // a writable folder again: the state is computed anew
    EXPECT_TRUE(installer.installEnabled());
    EXPECT_FALSE(installer.folderNotWritable());
}

TEST_F(InstallerFixture, CommandAndArguments) {
    CPluginInstaller installer("Lumiderma", "/opt/lm/Lumiderma");
    EXPECT_EQ(installer.commandLineProgram(), "/opt/lm/LumidermaCL");
    EXPECT_EQ(CPluginInstaller("Lumiderma", "/opt/lm.d/Lumiderma.bin").commandLineProgram(),
              "/opt/lm.d/LumidermaCL.bin");
    installer.setFolderText("/some where/plug ins");
    EXPECT_EQ(installer.installArguments(),
              (std::vector<std::string>{"/opt/lm/LumidermaCL", "/insPS", "/some where/plug ins"}));
    installer.createShortcuts = false;
    EXPECT_EQ(installer.installArguments()[1], "/insPSf");
}

// The real command-line program installs the two plug-ins of the program folder: links by default,
// copies when asked; a folder gone since the check fails without starting anything.
TEST_F(InstallerFixture, InstallsThroughTheCommandLineProgram) {
    CPluginInstaller installer("Lumiderma", LUMIDERMA_PROGRAM_FOLDER "/Lumiderma");
    installer.setFolderText(at("plugins"));
    ASSERT_TRUE(installer.installEnabled());
    ASSERT_TRUE(installer.install());
    EXPECT_TRUE(fs::is_symlink(root / "plugins" / "Lumiderma.lnk"));
    EXPECT_TRUE(fs::is_symlink(root / "plugins" / "LumidermaHelper.lnk"));

    installer.createShortcuts = false;
    ASSERT_TRUE(installer.install());
    EXPECT_TRUE(fs::is_regular_file(root / "plugins" / "Lumiderma.8bf"));
    EXPECT_TRUE(fs::is_regular_file(root / "plugins" / "LumidermaHelper.8bi"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "plugins" / "Lumiderma.lnk")));

    fs::remove_all(root / "plugins");
    EXPECT_FALSE(installer.install());
    CPluginInstaller missingProgram("Lumiderma", at("nowhere/Lumiderma"));
    missingProgram.setFolderText(at("progeny"));
    EXPECT_FALSE(missingProgram.install());
}
