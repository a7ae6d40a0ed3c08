// LumidermaCL when exiftool gives no sign of life (each exiftool process it starts is stopped as soon as
// it appears): the metadata transfer cannot be made, so nothing is written over the output, and the run
// ends with "output not written" and the reason. INT meanwhile ends the run at once (its step does not
// look for the signal while it waits), and no file of the save or of exiftool is left. The exiftool it
// starts runs at the program's own nice value, which a user's program cannot lower again. A signal that
// comes while the save waits for an exiftool that then goes on stops the save before it replaces the output.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "cli_test_support.h"
#include "exiftool/ExifTool.h"

namespace {

namespace fs = std::filesystem;

// The stay-open exiftool processes whose parent is `parent`.
std::set<pid_t> stayOpenChildren(pid_t parent) {
    std::set<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        const std::string base = std::string("/proc/") + e->d_name;
        // "pid (name) state ppid ...": the parent follows the closing parenthesis and the state.
        const std::string stat = cltest::contentsOf(base + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || std::atoi(stat.c_str() + close + 4) != parent)
            continue;
        if (cltest::contentsOf(base + "/cmdline").find(std::string("-stay_open\0", 11)) != std::string::npos)
            found.insert(pid);
    }
    closedir(proc);
    return found;
}

// The nice value in a process's /proc/<pid>/stat (the 19th field); 99 when it cannot be read.
int niceValueOf(pid_t pid) {
    const std::string stat = cltest::contentsOf("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')');
    for (int field = 2; field < 19 && at != std::string::npos; ++field)
        at = stat.find(' ', at + 1);
    return at == std::string::npos ? 99 : std::atoi(stat.c_str() + at + 1);
}

// The regular files below a folder, as paths below it.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto e = fs::recursive_directory_iterator(folder, ec);
         !ec && e != fs::recursive_directory_iterator(); e.increment(ec))
        if (e->is_regular_file())
            found.push_back(fs::relative(e->path(), folder).string());
    return found;
}

// Calls `each` once for every stay-open exiftool the program starts, as soon as it appears, until the
// object ends.
class ExifToolWatch {
public:
    ExifToolWatch(pid_t program, std::function<void(pid_t)> each)
        : _thread([this, program, each = std::move(each)] {
              std::set<pid_t> done;
              while (!_ended) {
                  for (pid_t pid : stayOpenChildren(program))
                      if (done.insert(pid).second)
                          each(pid);
                  // exiftool compiles its modules for far longer before it reads a request; each look
                  // reads every process's entry, which costs more than the run on a shorter step.
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~ExifToolWatch() {
        _ended = true;
        _thread.join();
    }
    ExifToolWatch(const ExifToolWatch&) = delete;
    ExifToolWatch& operator=(const ExifToolWatch&) = delete;

private:
    std::atomic<bool> _ended{false};
    std::thread _thread;
};

struct StoppedExifTool : cltest::RunFolderTest {
    // The photo in/tagged.jpg, with XMP and a comment that the save copies through exiftool.
    void taggedPhoto() {
        const std::string photo = cwd + "/in/tagged.jpg";
        fs::copy_file(LUMIDERMA_TEST_DATA "/grace_hopper.jpg", photo);
        std::string answer;
        ASSERT_TRUE(ImageFile::ExifToolRun(
            {"-overwrite_original", "-XMP-dc:Title=Dawn", "-XMP-xmp:Rating=3", "-Comment=kept", photo},
            &answer))
            << answer;
        ImageFile::UninitExifTool();
    }
    // Only the output is left in out/: no temporary file of the save.
    void expectOnlyTheOutput(const std::string& name) {
        for (const auto& e : fs::directory_iterator(cwd + "/out"))
            EXPECT_EQ(e.path().filename(), name) << "no temporary file is left";
    }
};

TEST_F(StoppedExifTool, TheSaveFailsOrIsInterruptedAndNothingIsReplacedOrLeft) {
    taggedPhoto();
    const int ownNice = getpriority(PRIO_PROCESS, 0);

    const struct {
        const char* name;
        int signal;        // sent once an exiftool of the save is stopped; 0: none
        int niceIncrement; // the program runs under `nice -n`
        int code;
        const char* said;
    } cases[] = {
        {"no signal", 0, 0, 6, "a.jpg: the metadata cannot be written; an existing file there is unchanged"},
        // The run stops at once 5 seconds after the signal, while the save still waits for exiftool.
        {"INT", SIGINT, 5, 130,
         "LumidermaCL: ended by the INT signal; the run was stopped at once; an existing output is "
         "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(cwd + "/out/a.jpg") << "the photo saved before";
        cltest::RunSetup setup;
        setup.niceIncrement = c.niceIncrement;
        setup.withoutNicePrivilege = true;
        const auto start = std::chrono::steady_clock::now();
        const pid_t program =
            cltest::startProgram({"/f", "in/tagged.jpg", "/p", "all_on.lmpreset", "/o", "out/a.jpg"}, cwd,
                                 home.path.string(), setup);
        ASSERT_GT(program, 0);
        std::atomic<int> stopped{0};
        std::mutex seenMutex;
        std::set<int> programNice, exifToolNice;
        cltest::RunResult r;
        {
            const ExifToolWatch stopper(program, [&](pid_t pid) {
                if (kill(pid, SIGSTOP) != 0)
                    return;
                {
                    std::lock_guard<std::mutex> lock(seenMutex);
                    exifToolNice.insert(niceValueOf(pid));
                    programNice.insert(niceValueOf(program));
                }
                if (stopped++ == 0 && c.signal)
                    kill(program, c.signal);
            });
            r = cltest::finishProgram(program, home.path.string(), start);
        }

        EXPECT_GE(stopped.load(), 1);
        EXPECT_EQ(r.code, c.code) << r.log;
        EXPECT_NE(r.log.find(c.said), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("Saved"), std::string::npos) << r.log;
        EXPECT_EQ(cltest::contentsOf(cwd + "/out/a.jpg"), "the photo saved before");
        expectOnlyTheOutput("a.jpg");
        // Neither the argument file nor a leftover of exiftool's stays in the temporary folder.
        EXPECT_EQ(filesBelow(home / "data/Lumiderma/temp"), std::vector<std::string>());
        // exiftool runs at the program's nice value, the one it was started with, not at its background
        // thread's.
        std::lock_guard<std::mutex> lock(seenMutex);
        EXPECT_EQ(programNice, std::set<int>{ownNice + c.niceIncrement});
        EXPECT_EQ(exifToolNice, programNice);
    }
}

// A signal while the save is under way, before its file takes the output's place, leaves the old output
// and ends the run with 130: the save waits for exiftool (stopped as it appears), the signal comes, and
// exiftool goes on at once, so that the save completes within the signal's grace time and only its look
// as the rename begins can stop it. Before, that look came before the save began, and the run replaced
// the output, said "Saved" and ended with 0.
TEST_F(StoppedExifTool, ASignalBeforeTheOutputIsReplacedLeavesTheOldOne) {
    taggedPhoto();
    const struct {
        const char* name;
        int signal;
        std::vector<std::string> format;
        const char* output;
    } cases[] = {
        {"INT, 16-bit TIFF", SIGINT, {"/of", "tiff", "/b16"}, "a.tif"},
        {"TERM, JPEG", SIGTERM, {}, "a.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(cwd + "/out"))
            fs::remove(e.path());
        const std::string output = cwd + "/out/" + c.output;
        std::ofstream(output) << "the photo saved before";
        std::vector<std::string> arguments = {
            "/f", "in/tagged.jpg", "/p", "all_on.lmpreset", "/o", std::string("out/") + c.output};
        arguments.insert(arguments.end(), c.format.begin(), c.format.end());
        const auto start = std::chrono::steady_clock::now();
        const pid_t program = cltest::startProgram(arguments, cwd, home.path.string());
        ASSERT_GT(program, 0);
        std::atomic<int> seen{0};
        cltest::RunResult r;
        {
            const ExifToolWatch watch(program, [&](pid_t pid) {
                if (seen++ == 0 && kill(pid, SIGSTOP) == 0) {
                    kill(program, c.signal);
                    kill(pid, SIGCONT);
                }
            });
            r = cltest::finishProgram(program, home.path.string(), start);
        }

        EXPECT_EQ(seen.load(), 1) << r.log;
        EXPECT_EQ(r.code, 130) << r.log;
        EXPECT_NE(
            r.log.find(std::string("ended by the ") + (c.signal == SIGINT ? "INT" : "TERM") + " signal;"),
            std::string::npos)
            << r.log;
        EXPECT_NE(r.log.find("an existing output is unchanged"), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("Saved"), std::string::npos) << r.log;
        EXPECT_TRUE(cltest::contentsOf(output) == "the photo saved before") << "the old output was replaced";
        expectOnlyTheOutput(c.output);
    }
}

} // namespace
