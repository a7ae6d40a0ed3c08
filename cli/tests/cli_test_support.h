#pragma once
// Helpers of the command-line tests: a private scratch folder and a run of the real program.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cltest {

namespace fs = std::filesystem;

/// A fresh folder below the system's temp folder, removed with the object.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "lmcl-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

/// Runs LumidermaCL from the program folder with the arguments, in `cwd`, with XDG_DATA_HOME and
/// XDG_CONFIG_HOME at `home`; its exit status (-1 when it could not run or did not end normally).
inline int runProgram(const std::vector<std::string>& arguments, const std::string& cwd,
                      const std::string& home, std::string* output = nullptr) {
    const std::string program = std::string(LUMIDERMA_PROGRAM_FOLDER) + "/LumidermaCL";
    const std::string log = home + "/run.log";
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> av;
    for (std::string& a : argv)
        av.push_back(a.data());
    av.push_back(nullptr);
    std::vector<std::string> env = {"XDG_DATA_HOME=" + home + "/data", "XDG_CONFIG_HOME=" + home + "/config"};
    for (char** e = environ; *e; ++e) {
        std::string v(*e);
        if (v.rfind("XDG_DATA_HOME=", 0) != 0 && v.rfind("XDG_CONFIG_HOME=", 0) != 0)
            env.push_back(v);
    }
    std::vector<char*> ev;
    for (std::string& e : env)
        ev.push_back(e.data());
    ev.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The program is started in the caller's folder: relative paths are the caller's.
    std::string previous = fs::current_path().string();
    fs::current_path(cwd);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, av.data(), ev.data());
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    if (output) {
        FILE* f = std::fopen(log.c_str(), "rb");
        output->clear();
        if (f) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                output->append(buffer, n);
            std::fclose(f);
        }
    }
    return WEXITSTATUS(status);
}

} // namespace cltest
