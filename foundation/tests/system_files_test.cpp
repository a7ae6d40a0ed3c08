/*
 * Checks the file helpers on a real file system: program and temporary folders, unique file names,
 * opening and reading, starting the desktop opener, clearing leftovers, and two path tests. Most
 * tests use the TempFolder fixture, which gives each one an empty folder and deletes it
 * afterwards. Two tests change environment variables, which belong to the whole process, and put
 * them back at the end. They must not run beside other threads that read the environment.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/system/XFileUtils.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system temporary folder, removed afterwards.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/lumiderma-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        _dir = tmpl;
    }
    void TearDown() override { fs::remove_all(_dir); }
    // Creates the file or replaces its content. The stream is a temporary, so the data is written
    // and the file closed when the statement ends.
    void touch(const std::string& name, const std::string& content = "") {
        std::ofstream(_dir / name, std::ios::binary) << content;
    }
    XString folder() const { return XString::fromUTF8(_dir.string()); }
    // Counts the direct entries only, folders included.
    size_t fileCount() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(_dir), fs::directory_iterator()));
    }
    fs::path _dir;
};

} // namespace

TEST(ProgramFile, ExecutablePathAndFolder) {
    std::string exe = getCurrentExeFilePath().toStdString();
    EXPECT_EQ(exe, fs::read_symlink("/proc/self/exe").string());
    // Tied to the name of the test program; renaming that target means changing this line.
    EXPECT_EQ(fs::path(exe).filename(), "foundation_tests");
    EXPECT_EQ(getProgramFolder().toStdString(), fs::path(exe).parent_path().string());
}

TEST(TempDirectory, FromTmpdirOrTmp) {
    const char* saved = std::getenv("TMPDIR");
    // Copied at once, because the pointer from getenv may no longer be valid after the setenv and
    // unsetenv calls below.
    std::string keep = saved ? saved : "";
    unsetenv("TMPDIR");
    EXPECT_EQ(getTempDirectory().toStdString(), "/tmp");
    setenv("TMPDIR", "/var/tmp/", 1);
    // The trailing slash is removed, so callers can append "/name" without doubling it.
    EXPECT_EQ(getTempDirectory().toStdString(), "/var/tmp");
    // A folder that is set but does not exist raises an exception; there is no silent return to
    // /tmp.
    setenv("TMPDIR", "/nonexistent-lumiderma-tmp", 1);
    try {
        getTempDirectory();
        FAIL() << "no exception";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("temp_directory_path"), std::string::npos);
    }
    // An unset variable is removed again rather than set to an empty string, which is a different
    // state.
    if (saved)
        setenv("TMPDIR", keep.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(TempFolder, UniqueNamesCountUpWhileTaken) {
    // The number 12 is passed in below, so the names are predictable. batch_12.tmp is taken, so
    // the first call gets (1). That call also creates its file, which is why the second one, with
    // the same arguments, moves on to (2).
    touch("batch_12.tmp", "keep");
    XString first =
        xfile_detail::makeUniqueTempFilePathAt(XString(u"batch"), folder(), 12, kMaxUniqueTempTries);
    EXPECT_EQ(first.toStdString(), (_dir / "batch_12(1).tmp").string());
    XString second =
        xfile_detail::makeUniqueTempFilePathAt(XString(u"batch"), folder(), 12, kMaxUniqueTempTries);
    EXPECT_EQ(second.toStdString(), (_dir / "batch_12(2).tmp").string());
    EXPECT_EQ(fs::file_size(_dir / "batch_12(2).tmp"), 0u);
    // The file that was in the way must keep its content, so a taken name is skipped and not
    // truncated.
    std::ifstream kept(_dir / "batch_12.tmp");
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "keep");

    XString now = makeUniqueTempFilePath(XString(u"run"), folder());
    EXPECT_EQ(fs::path(now.toStdString()).parent_path(), _dir);
    EXPECT_TRUE(fs::exists(now.toStdString()));
}

TEST_F(TempFolder, UniqueNameRefusals) {
    // Refusals are reported as an empty path, not as an exception. The cases are an empty prefix,
    // an empty folder, a missing folder, a file in place of the folder, and a path below a file.
    EXPECT_EQ(makeUniqueTempFilePath(XString(u""), folder()).length(), 0u);
    EXPECT_EQ(makeUniqueTempFilePath(XString(u"x"), XString(u"")).length(), 0u);
    XString missing = XString::fromUTF8((_dir / "missing").string());
    EXPECT_EQ(makeUniqueTempFilePath(XString(u"x"), missing).length(), 0u);
    touch("plain");
    XString file = XString::fromUTF8((_dir / "plain").string());
    EXPECT_EQ(makeUniqueTempFilePath(XString(u"x"), file).length(), 0u);
    XString under = XString::fromUTF8((_dir / "plain" / "sub").string());
    EXPECT_EQ(makeUniqueTempFilePath(XString(u"x"), under).length(), 0u);
    // The one entry is "plain", made by the test itself.
    EXPECT_EQ(fileCount(), 1u); // nothing created
}

TEST_F(TempFolder, UnwritableOrFullFolderStopsAfterBoundedTries) {
    // /proc/self is a folder in which no file can be created, not even by root.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(makeUniqueTempFilePath(XString(u"batch"), XString(u"/proc/self")).length(), 0u);
    // A generous limit: it catches a loop that keeps counting, not a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Every name the limit allows is taken: the call gives up instead of counting on.
    touch("batch_3.tmp");
    // Together with batch_3.tmp this makes five files, the plain name and (1) to (4). A limit of 5
    // covers just these names, so the call fails; a limit of 6 reaches one more and gives (5).
    for (int k = 1; k < 5; ++k)
        touch("batch_3(" + std::to_string(k) + ").tmp");
    EXPECT_EQ(xfile_detail::makeUniqueTempFilePathAt(XString(u"batch"), folder(), 3, 5).length(), 0u);
    EXPECT_EQ(fileCount(), 5u);
    EXPECT_EQ(xfile_detail::makeUniqueTempFilePathAt(XString(u"batch"), folder(), 3, 6).toStdString(),
              (_dir / "batch_3(5).tmp").string());
}

TEST_F(TempFolder, OpenModes) {
    XString path = XString::fromUTF8((_dir / "a.bin").string());
    // The x in the mode makes creation exclusive, so this call succeeds only because a.bin does
    // not exist yet.
    XFILE f = openXFILE(path, "w+x");
    ASSERT_TRUE(f);
    EXPECT_FALSE(openXFILE(path, "w+x")); // exclusive create refuses an existing name
    EXPECT_FALSE(openXFILE(path, nullptr));
    EXPECT_FALSE(openXFILE(XString(u""), "rb"));
    // A mode string of this length is refused like a null mode or an empty path: the result is an
    // empty handle.
    EXPECT_FALSE(openXFILE(path, "rrrrrrrrrrrrrrrrrrrrb"));
    // Not inherited by started programs.
    EXPECT_TRUE(fcntl(fileno(f.get()), F_GETFD) & FD_CLOEXEC);
    // Copies share one open file, so the stream must stay open until the last copy is gone.
    XFILE copy = f;
    EXPECT_EQ(copy.get(), f.get());
}

TEST_F(TempFolder, WholeFileReads) {
    // The length 5 is given because the content starts with a zero byte; without it the string
    // would end there and the file would be empty.
    touch("data.bin", std::string("\x00\x01\x02zz", 5));
    touch("empty.bin");
    XString data = XString::fromUTF8((_dir / "data.bin").string());
    XString empty = XString::fromUTF8((_dir / "empty.bin").string());

    // Filled with ten other bytes beforehand, so the comparison shows that the vector shrinks to
    // the five bytes read and keeps nothing old.
    std::vector<uint8_t> bytes(10, 0xEE);
    ASSERT_TRUE(readFileData(data, bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1, 2, 'z', 'z'}));
    std::vector<char> chars;
    ASSERT_TRUE(readFileData(data, chars));
    EXPECT_EQ(std::string(chars.begin(), chars.end()), std::string("\x00\x01\x02zz", 5));

    std::vector<uint8_t> untouched{9, 9};
    // An empty file is a success that leaves the output alone. The vector keeps its two nines, so
    // a caller that reuses a buffer must clear it first.
    EXPECT_TRUE(readFileData(empty, untouched));
    EXPECT_EQ(untouched, (std::vector<uint8_t>{9, 9}));
    int calls = 0;
    // This form asks the callback for a buffer of the given size. With nothing to read it is not
    // called, so its null result does no harm here.
    EXPECT_TRUE(readFileData(empty, [&](size_t) -> void* {
        ++calls;
        return nullptr;
    }));
    EXPECT_EQ(calls, 0);

    EXPECT_FALSE(readFileData(XString::fromUTF8((_dir / "missing").string()), bytes));
    EXPECT_FALSE(readFileData(XString(u""), bytes));
    EXPECT_FALSE(readFileData(data, XFileOutput()));
    // For a file with content, a null buffer from the callback means failure.
    EXPECT_FALSE(readFileData(data, [](size_t) -> void* { return nullptr; }));
    EXPECT_FALSE(readFileData(folder(), bytes)); // a folder has no content length
}

TEST_F(TempFolder, ShellOpenPassesOneArgumentWithoutShell) {
    EXPECT_FALSE(shellOpen(nullptr));
    EXPECT_FALSE(shellOpen(u""));

    // A stand-in opener that records its arguments, first on PATH.
    fs::path bin = _dir / "bin";
    fs::create_directory(bin);
    fs::path out = _dir / "args.txt";
    {
        // The script prints each argument in angle brackets on its own line, so a split argument
        // would show as two lines. It writes to a .part file and renames it at the end, so the
        // waiting test cannot see a half-written result.
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > '" << out.string()
               << ".part'\n"
               << "mv '" << out.string() << ".part' '" << out.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* saved = std::getenv("PATH");
    std::string keep = saved ? saved : "";
    setenv("PATH", (bin.string() + ":" + keep).c_str(), 1);

    // Deletes the old result first, so what is read belongs to this call. shellOpen returns
    // without waiting here, so the file is polled up to 500 times at 10 ms, about 5 seconds. If it
    // never appears, the string is empty and the comparison fails.
    auto runAndRead = [&](const char16_t* target) {
        fs::remove(out);
        EXPECT_TRUE(shellOpen(target));
        for (int i = 0; i < 500 && !fs::exists(out); ++i)
            usleep(10000);
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Spaces, semicolon, pipe, $( ) and backquotes arrive unchanged in one argument, which shows
    // that no shell has read the target.
    EXPECT_EQ(runAndRead(u"/photos/a b;$(touch x)|`id`.jpg"), "</photos/a b;$(touch x)|`id`.jpg>\n");
    EXPECT_EQ(runAndRead(u"https://example.org/?q=1&r=2"), "<https://example.org/?q=1&r=2>\n");
    // A target that starts with a dash gets "./" in front, so the opener takes it as a path and
    // not as an option.
    EXPECT_EQ(runAndRead(u"--help"), "<./--help>\n");
    EXPECT_FALSE(fs::exists(_dir / "x"));

    // Waited for, an opener that ends well is a success, one that finds no application a failure.
    fs::remove(out);
    EXPECT_TRUE(shellOpen(u"/photos", 60000));
    EXPECT_TRUE(fs::exists(out)) << "the opener ended before the call returned";
    {
        std::ofstream script(bin / "xdg-open");
        // Replaces the content of the same file, so the permissions set above remain and it can
        // still be executed.
        script << "#!/bin/sh\nexit 3\n"; // as xdg-open does where no file manager is installed
    }
    EXPECT_FALSE(shellOpen(u"/photos", 60000));
    EXPECT_TRUE(shellOpen(u"/photos")) << "without the wait only the start counts";

    // With only a missing folder on PATH no opener is found, so even the call without a wait
    // reports failure.
    setenv("PATH", (_dir / "nowhere").c_str(), 1);
    EXPECT_FALSE(shellOpen(u"/photos/a.jpg"));
    setenv("PATH", keep.c_str(), 1);
}

// Leftovers of killed runs go; a file a live process holds, other names, links and folders stay.
TEST_F(TempFolder, StaleTemporaryFilesAreRemovedHeldOnesKept) {
    touch(".lumiderma-save_12.tmp", "stale");
    touch(".lumiderma-save_13(2).tmp", "stale");
    touch(".lumiderma-save_14.tmp", "held");
    touch("photo.jpg", "mine");
    touch(".lumiderma-notes.tmp", "no number");
    fs::create_directory(_dir / ".lumiderma-save_15.tmp");
    fs::create_symlink(_dir / "photo.jpg", _dir / ".lumiderma-save_16.tmp");
    // The returned descriptor is the hold itself. It must stay open as long as the file is in use,
    // and closing it gives the file up.
    const int hold = holdTempFile(XString::fromUTF8((_dir / ".lumiderma-save_14.tmp").string()));
    ASSERT_GE(hold, 0);
    EXPECT_EQ(holdTempFile(XString::fromUTF8((_dir / ".lumiderma-save_14.tmp").string())), -1)
        << "held once only";
    // Two files go, the ones numbered 12 and 13(2). Number 14 is held, 15 is a folder, 16 is a
    // link, and the other two names do not fit the pattern.
    EXPECT_EQ(removeStaleTempFiles(folder(), isOutputTempFileName), 2u);
    EXPECT_FALSE(fs::exists(_dir / ".lumiderma-save_12.tmp"));
    EXPECT_FALSE(fs::exists(_dir / ".lumiderma-save_13(2).tmp"));
    // symlink_status looks at the link itself; plain exists would follow it and test photo.jpg
    // instead.
    for (const char* kept : {".lumiderma-save_14.tmp", "photo.jpg", ".lumiderma-notes.tmp",
                             ".lumiderma-save_15.tmp", ".lumiderma-save_16.tmp"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(_dir / kept))) << kept;
    // Once the descriptor is closed, number 14 counts as a leftover like the others, so the next
    // sweep removes exactly one file.
    close(hold);
    EXPECT_EQ(removeStaleTempFiles(folder(), isOutputTempFileName), 1u);
    EXPECT_EQ(removeStaleTempFiles(XString::fromUTF8("/no/such/folder"), isOutputTempFileName), 0u);
}

// Only regular files pass, and the test never waits on a FIFO.
TEST_F(TempFolder, RegularFileTestNeverBlocks) {
    touch("file");
    fs::create_directory(_dir / "folder");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a check
    // that simply opened the file would hang the test.
    ASSERT_EQ(mkfifo((_dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(_dir / "file", _dir / "link");
    struct Case {
        std::string name;
        bool regular;
        const char* reason;
    } cases[] = {{"file", true, ""},
                 {"link", true, ""},
                 {"folder", false, "is a folder"},
                 {"fifo", false, "is not a regular file"},
                 {"missing", false, "does not exist"}};
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(isRegularFile(XString::fromUTF8((_dir / c.name).string()), &reason), c.regular) << c.name;
        // For the regular files the expected text is empty, and an empty string is found in any
        // reason, so this line tests only the three refusals.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
    // A device exists and can be read but is still refused. The reason argument may be left out.
    EXPECT_FALSE(isRegularFile(XString::fromUTF8("/dev/null")));
}

// Whether a folder lies in another goes by whole names, each without regard to case, over real paths: a
// longer sibling ("bin2" beside "bin") is outside, a link into the folder and a way back through ".." are
// inside.
TEST_F(TempFolder, InsideAFolderGoesByWholeNames) {
    // Two siblings where one name begins with the other: a plain comparison of leading characters
    // would wrongly place bin2 inside bin.
    fs::create_directories(_dir / "opt/bin/plugins");
    fs::create_directories(_dir / "opt/bin2");
    fs::create_directory_symlink(_dir / "opt/bin/plugins", _dir / "link");
    const std::string bin = (_dir / "opt/bin").string();
    // The folder counts as inside itself, with or without a trailing slash, and a path need not
    // exist yet, as "not-yet/made" shows. "bin/../bin2" begins with the folder's text but leads
    // out of it, so the dots must be resolved before the names are compared. The parent "opt" and
    // the shorter "bi" are outside, and so is an empty path.
    struct Case {
        std::string path;
        bool inside;
    } cases[] = {
        {bin, true},
        {bin + "/", true},
        {bin + "/plugins", true},
        {bin + "/not-yet/made", true},
        {(_dir / "opt/BIN/plugins").string(), true},
        {(_dir / "link").string(), true},
        {(_dir / "opt/bin2/../bin/plugins").string(), true},
        {(_dir / "opt/bin2").string(), false},
        {(_dir / "opt/bi").string(), false},
        {(_dir / "opt").string(), false},
        {(_dir / "opt/bin/../bin2").string(), false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSameOrInsideFolder(c.path, bin), c.inside) << c.path;
    // A trailing slash on the folder must not count as an extra, empty name.
    EXPECT_TRUE(isSameOrInsideFolder(bin + "/plugins", bin + "/"));
    // An empty folder contains nothing; it does not stand for the root or the current folder.
    EXPECT_FALSE(isSameOrInsideFolder(bin, ""));
}
