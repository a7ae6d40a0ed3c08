// Known folders from the user-directory settings, mount points and the desktop opener.
#include <chrono>
#include <thread>

#include "windowsystem/shell/DesktopOpen.h"
#include "windowsystem/shell/KnownFolders.h"
#include "windowsystem/shell/MountPoints.h"
#include "windowsystem/shell/tests/shell_test_support.h"

using namespace shelltest;
using shell::KnownFolder;

using KnownFolders = ShellHome;

// Checks folder lookup, mount-table decoding and the desktop opener against a private home folder
// and the real mount table. The folder and opener tests run on the ShellHome fixture, which
// redirects the environment and restores it afterwards; the mount test needs no fixture. Lookup is
// exercised by rewriting settings files and variables between calls, which works because the
// functions read them each time. The opener is observed through a script that records its
// arguments in a file.
TEST_F(KnownFolders, UserDirectorySettingsTable) {
    const std::string h = home().string();
    // Settings file lines; later lines win; only "$HOME..." and absolute values count.
    write(home() / ".config/user-dirs.dirs", "# written by the desktop\n"
                                             "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                             "XDG_PICTURES_DIR=\"$HOME/Bilder/\"\n"
                                             "XDG_PICTURES_DIR=\"/srv/photos/my \\\"best\\\"\"\n"
                                             "XDG_DOCUMENTS_DIR=\"Documents-relative\"\n"
                                             "XDG_MUSIC_DIR=\"$HOMEMUSIC\"\n"
                                             "XDG_VIDEOS_DIR=\"$HOME\"\n"
                                             "XDG_DOWNLOAD_DIR=\"$HOME/unterminated\n");
    // `current` false must give the default name even where the settings file has a valid entry,
    // as the desktop and pictures pairs show.
    struct Case {
        KnownFolder folder;
        bool current;
        std::string expected;
    } cases[] = {
        {KnownFolder::home, true, h},
        {KnownFolder::desktop, true, h + "/Schreibtisch"},
        {KnownFolder::desktop, false, h + "/Desktop"},
        {KnownFolder::pictures, true, "/srv/photos/my \"best\""},
        {KnownFolder::pictures, false, h + "/Pictures"},
        {KnownFolder::documents, true, h + "/Documents"}, // a relative value is not taken
        {KnownFolder::music, true, h + "/Music"},         // "$HOMEMUSIC" is not $HOME
        {KnownFolder::videos, true, h},                   // "$HOME" alone: the home folder
        {KnownFolder::downloads, true, h + "/Downloads"}, // unterminated quote: ignored
        {KnownFolder::roamingAppData, true, h + "/.config"},
        {KnownFolder::localAppData, true, h + "/.local/share"},
        {KnownFolder::commonDocuments, true, h + "/.local/share"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::knownFolderPath(c.folder, c.current), c.expected)
            << static_cast<int>(c.folder) << " current " << c.current;

    // The base variables move the application-data folders and the settings file with them.
    setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
    // The trailing slash is deliberate: the expected path further down is without it.
    setenv("XDG_DATA_HOME", (root / "data/").c_str(), 1);
    // This file names only the desktop, so pictures must now fall back to the default. The
    // "/srv/photos" entry in the old settings file no longer counts.
    write(root / "cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    EXPECT_EQ(shell::knownFolderPath(KnownFolder::desktop), h + "/Bureau");
    EXPECT_EQ(shell::csidlFolderPath(CSIDL_APPDATA), (root / "cfg").string());
    EXPECT_EQ(shell::csidlFolderPath(CSIDL_COMMON_DOCUMENTS), (root / "data").string());
    EXPECT_EQ(shell::csidlFolderPath(CSIDL_MYPICTURES), h + "/Pictures");
    EXPECT_EQ(shell::csidlFolderPath(CSIDL_DESKTOPDIRECTORY), h + "/Bureau");
    EXPECT_EQ(shell::csidlFolderPath(CSIDL_DRIVES), "");
    EXPECT_EQ(shell::csidlFolderPath(0x7777), "");
    // A relative base variable is ignored, as the base-directory rules ask.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    // With the relative value ignored, the path comes from the home folder and not from the "data"
    // folder set earlier.
    EXPECT_EQ(shell::knownFolderPath(KnownFolder::localAppData), h + "/.local/share");
}

// The lookup part runs on the machine's own mount table, so it expects only what a Linux system
// has: a root, and /proc as a mount of its own.
TEST(MountPoints, TableDecodingAndLookup) {
    EXPECT_EQ(shell::decodeMountField("/media/me/USB\\040Stick"), "/media/me/USB Stick");
    // Octal 134 is the backslash and 011 the tab. The 'b' after the decoded backslash must stay a
    // plain letter.
    EXPECT_EQ(shell::decodeMountField("/a\\134b\\011c"), "/a\\b\tc");
    // Two digits are too few for an escape, so the text comes back unchanged.
    EXPECT_EQ(shell::decodeMountField("/end\\04"), "/end\\04");
    const auto drives = shell::userMountPoints();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.front().path, "/");
    EXPECT_EQ(shell::mountPointOf("/"), "/");
    EXPECT_EQ(shell::mountPointOf("/proc/self/status"), "/proc");
}

using DesktopOpener = ShellHome;

TEST_F(DesktopOpener, ShowInFolderHandsTheFolderAsOneArgument) {
    // A stand-in opener first on PATH records its arguments.
    const fs::path bin = root / "bin", out = root / "args.txt";
    // The script writes to a ".part" file and then renames it, so args.txt appears only when it is
    // complete and the polling loop cannot read half of it. Each argument gets its own <...> line,
    // which would show a path split in two.
    write(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > '" +
                                out.string() + ".part'\nmv '" + out.string() + ".part' '" + out.string() +
                                "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    // A shell would split this name at the space and the semicolon and run the $(id); the leading
    // '-' could pass for an option. The expected output shows it arriving unchanged as one
    // argument.
    const fs::path odd = root / "-odd; $(id)";
    fs::create_directories(odd);
    write(odd / "a b.jpg", "x");
    // The relative cases below are resolved against this folder.
    ASSERT_EQ(chdir(root.c_str()), 0);

    // With openFolder false the folder that holds the file is expected, otherwise the path itself.
    // The relative folder must arrive with "./" in front. A missing file or an empty path must not
    // start the opener.
    struct Case {
        std::string path;
        bool openFolder;
        bool started;
        std::string arguments;
    } cases[] = {
        {(odd / "a b.jpg").string(), false, true, "<" + odd.string() + ">\n"},
        {odd.string(), true, true, "<" + odd.string() + ">\n"},
        {"-odd; $(id)", true, true, "<./-odd; $(id)>\n"}, // relative, starting with '-'
        {"-odd; $(id)/a b.jpg", false, true, "<" + odd.string() + ">\n"},
        {(root / "missing.jpg").string(), false, false, ""},
        {"", true, false, ""},
    };
    for (const Case& c : cases) {
        // Removes the record of the previous case, which would otherwise end the wait at once with
        // old arguments.
        fs::remove(out);
        EXPECT_EQ(shell::showInFolder(c.path, c.openFolder), c.started) << c.path;
        if (!c.started)
            continue;
        // The opener runs on its own, so its file is polled for: 500 steps of 10 ms, about five
        // seconds at most. If it never appears, read gives an empty string and the comparison
        // fails.
        for (int i = 0; i < 500 && !fs::exists(out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(read(out), c.arguments) << c.path;
    }
    // Leaves the private folder before TearDown deletes it, so later tests do not start in a
    // folder that is gone.
    ASSERT_EQ(chdir("/"), 0);
}
