#pragma once
// Helpers of the command-line tests: a private scratch folder and a run of the real program.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cltest {

namespace fs = std::filesystem;

/// The portrait and the every-treatment-on preset of the test data.
inline const std::string kPortrait = LUMIDERMA_TEST_DATA "/astronaut.png";
inline const std::string kAllOn = LUMIDERMA_TEST_DATA "/all_on.lmpreset";

/// Writes a small text file.
inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

/// A file's bytes: empty when it cannot be opened, what could be read when reading fails (a /proc entry
/// whose process ended meanwhile, where a stream would throw).
inline std::string contentsOf(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return bytes;
}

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

/// How a measured run is set up: environment entries added or replaced ("NAME=value"), limits of the
/// child (0: none), and the program (LumidermaCL of the program folder unless given).
struct RunSetup {
    std::vector<std::string> environment;
    uint64_t dataLimit = 0; ///< RLIMIT_DATA in bytes
    uint64_t fileLimit = 0; ///< RLIMIT_FSIZE in bytes (writes beyond fail as on a full disk)
    std::string groupProcs; ///< a control group's "cgroup.procs": the child joins it before it starts
    std::vector<int> blockedSignals; ///< blocked in the child from its start on (the mask lasts through exec)
    int niceIncrement = 0;           ///< added to the child's nice value, as `nice -n` does
    /// The child cannot lower a nice value, as a user's program cannot (a root test run drops the
    /// privilege; for others the drop fails and changes nothing).
    bool withoutNicePrivilege = false;
    std::string program;
};

/// What a measured run gave: the exit status (-1 when it did not end normally, with `signal` set),
/// standard output and error together, the wall time and the child's peak resident size.
struct RunResult {
    int code = -1;
    int signal = 0;
    std::string log;
    double seconds = 0;
    double cpuSeconds = 0; ///< user and system time of the program itself
    long peakKb = 0;
};

/// The environment of a child: ours with XDG_DATA_HOME and XDG_CONFIG_HOME at `home` and the entries
/// of `extra` added or replaced.
inline std::vector<std::string> childEnvironment(const std::string& home,
                                                 const std::vector<std::string>& extra) {
    std::vector<std::string> env = extra;
    // The inference service of this test process: under the default name the program could reach a
    // service that another build on this machine started, and get that build's predictions.
    std::vector<std::string> defaults = {"XDG_DATA_HOME=" + home + "/data",
                                         "XDG_CONFIG_HOME=" + home + "/config",
                                         "LUMIDERMA_SERVICE_ID=lumiderma-test-" + std::to_string(::getpid())};
    for (char** e = environ; *e; ++e)
        defaults.push_back(*e);
    // The first entry of a name wins: those given, then the home's, then ours.
    for (const std::string& v : defaults) {
        const std::string name = v.substr(0, v.find('=') + 1);
        bool taken = false;
        for (const std::string& mine : env)
            taken = taken || mine.compare(0, name.size(), name) == 0;
        if (!taken)
            env.push_back(v);
    }
    return env;
}

/// Starts LumidermaCL (or setup.program) in `cwd` with its output into `home`/run.log; the child's id
/// (-1 on failure). The limits are set in the child before it starts the program.
inline pid_t startProgram(const std::vector<std::string>& arguments, const std::string& cwd,
                          const std::string& home, const RunSetup& setup = {}) {
    const std::string program =
        setup.program.empty() ? std::string(LUMIDERMA_PROGRAM_FOLDER) + "/LumidermaCL" : setup.program;
    const std::string log = home + "/run.log";
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> av;
    for (std::string& a : argv)
        av.push_back(a.data());
    av.push_back(nullptr);
    std::vector<std::string> env = childEnvironment(home, setup.environment);
    std::vector<char*> ev;
    for (std::string& e : env)
        ev.push_back(e.data());
    ev.push_back(nullptr);
    // Signals to be blocked are blocked around the fork: the child has them blocked from its first
    // instruction on, whenever they come.
    sigset_t blocked, before;
    sigemptyset(&blocked);
    for (const int signal : setup.blockedSignals)
        sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    const pid_t pid = fork();
    if (pid != 0) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return pid;
    }
    // The child: only calls that are safe after a fork.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || chdir(cwd.c_str()) != 0)
        _exit(120);
    if (setup.dataLimit) {
        const rlimit r{setup.dataLimit, setup.dataLimit};
        setrlimit(RLIMIT_DATA, &r);
    }
    if (setup.fileLimit) {
        const rlimit r{setup.fileLimit, setup.fileLimit};
        setrlimit(RLIMIT_FSIZE, &r);
        signal(SIGXFSZ, SIG_IGN); // a write beyond the limit fails with EFBIG, as a full disk fails
    }
    if (setup.niceIncrement != 0)
        setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + setup.niceIncrement);
    if (setup.withoutNicePrivilege)
        prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0); // root's privileges after exec come from this set
    if (!setup.groupProcs.empty()) {
        const int group = open(setup.groupProcs.c_str(), O_WRONLY | O_CLOEXEC);
        if (group < 0 || write(group, "0", 1) != 1) // "0": the writing process itself
            _exit(122);
        close(group);
    }
    execve(program.c_str(), av.data(), ev.data());
    _exit(121);
}

/// Waits for a started program and measures it from `start`.
inline RunResult finishProgram(pid_t pid, const std::string& home,
                               std::chrono::steady_clock::time_point start) {
    RunResult r;
    int status = 0;
    rusage usage{};
    if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.peakKb = usage.ru_maxrss;
    if (WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    std::ifstream in(home + "/run.log", std::ios::binary);
    r.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

/// Runs the program to its end, measured.
inline RunResult runMeasured(const std::vector<std::string>& arguments, const std::string& cwd,
                             const std::string& home, const RunSetup& setup = {}) {
    const auto start = std::chrono::steady_clock::now();
    return finishProgram(startProgram(arguments, cwd, home, setup), home, start);
}

/// Runs LumidermaCL from the program folder with the arguments, in `cwd`, with XDG_DATA_HOME and
/// XDG_CONFIG_HOME at `home`; its exit status (-1 when it could not run or did not end normally).
inline int runProgram(const std::vector<std::string>& arguments, const std::string& cwd,
                      const std::string& home, std::string* output = nullptr) {
    const RunResult r = runMeasured(arguments, cwd, home);
    if (output)
        *output = r.log;
    return r.code;
}

/// A test in a fresh home: the working folder "work" with "in/astronaut.png", "out" and
/// "all_on.lmpreset", and measured runs of the program there.
struct RunFolderTest : ::testing::Test {
    ScratchFolder home;
    std::string cwd;
    void SetUp() override {
        cwd = home / "work";
        fs::create_directories(cwd + "/in");
        fs::create_directories(cwd + "/out");
        fs::copy_file(kPortrait, cwd + "/in/astronaut.png");
        fs::copy_file(kAllOn, cwd + "/all_on.lmpreset");
    }
    RunResult run(const std::vector<std::string>& arguments, const RunSetup& setup = {}) {
        return runMeasured(arguments, cwd, home.path.string(), setup);
    }
};

} // namespace cltest
