// LumidermaCL when exiftool gives no sign of life (each exiftool process it starts is stopped as soon as
// it appears): the metadata transfer cannot be made, so nothing is written over the output, and the run
// ends with "output not written" and the reason.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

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

struct StoppedExifTool : cltest::RunFolderTest {};

TEST_F(StoppedExifTool, TheSaveFailsWithItsReasonAndTheOutputStaysAsItWas) {
    const std::string photo = cwd + "/in/tagged.jpg";
    fs::copy_file(LUMIDERMA_TEST_DATA "/grace_hopper.jpg", photo);
    std::string answer;
    ASSERT_TRUE(ImageFile::ExifToolRun(
        {"-overwrite_original", "-XMP-dc:Title=Dawn", "-XMP-xmp:Rating=3", "-Comment=kept", photo}, &answer))
        << answer;
    ImageFile::UninitExifTool();
    std::ofstream(cwd + "/out/a.jpg") << "the photo saved before";

    const auto start = std::chrono::steady_clock::now();
    const pid_t program = cltest::startProgram(
        {"/f", "in/tagged.jpg", "/p", "all_on.lmpreset", "/o", "out/a.jpg"}, cwd, home.path.string(), {});
    ASSERT_GT(program, 0);
    std::atomic<bool> ended{false};
    std::atomic<int> stopped{0};
    std::thread stopper([&] {
        std::set<pid_t> done;
        while (!ended) {
            for (pid_t pid : stayOpenChildren(program))
                if (done.insert(pid).second && kill(pid, SIGSTOP) == 0)
                    ++stopped;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const cltest::RunResult r = cltest::finishProgram(program, home.path.string(), start);
    ended = true;
    stopper.join();

    EXPECT_GE(stopped.load(), 1);
    EXPECT_EQ(r.code, 6) << r.log;
    EXPECT_NE(r.log.find("a.jpg: the metadata cannot be written; an existing file there is unchanged"),
              std::string::npos)
        << r.log;
    EXPECT_EQ(r.log.find("Saved"), std::string::npos) << r.log;
    EXPECT_EQ(cltest::contentsOf(cwd + "/out/a.jpg"), "the photo saved before");
    for (const auto& e : fs::directory_iterator(cwd + "/out"))
        EXPECT_EQ(e.path().filename(), "a.jpg") << "no temporary file is left";
}

} // namespace
