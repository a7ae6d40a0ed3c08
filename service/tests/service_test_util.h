#pragma once
// Helpers of the service tests: unique service ids, the test photo, prediction bytes, and the
// service program started as a child with its output collected.

#include <gtest/gtest.h>

#include "image/testing/ReadPng.h"
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ipc/XIPCData.h"
#include "foundation/ipc/XIPCMutex.h"
#include "foundation/system/XFileUtils.h"
#include "image/colour/XColorSpace.h"
#include "image/model/XImage.h"
#include "inference/pipeline/PredictPersons.h"
#include "inference/service/ServiceId.h"
#include "predictions/PredictChunks.h"

extern char** environ;

namespace service_test {

/// Lock files made under the tests' service ids; removed when the test program ends.
struct LockFileSweeper {
    std::vector<std::string> paths;
    ~LockFileSweeper() {
        for (const std::string& path : paths)
            ::unlink(path.c_str());
    }
};

/// A service id no other test (or test process) uses; its guard's lock file goes at the end.
inline std::string uniqueServiceId(const char* what) {
    static std::atomic<int> counter{0};
    static LockFileSweeper sweeper;
    std::string id =
        std::string("svctest-") + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const std::string path = XIPCMutex::lockFilePath(XString::fromUTF8(id));
    if (!path.empty())
        sweeper.paths.push_back(path);
    return id;
}

using image_testing::readPNG;

/// The astronaut portrait of the test data.
inline XImage testPhoto() {
    return readPNG(std::string(LUMIDERMA_TEST_DATA) + "/astronaut.png");
}

/// The chunk bytes of a prediction (what the service writes into its reply block).
inline std::vector<uint8_t> chunkOf(const Sibyls::PREDICTED_PERSONS_DATA& data) {
    auto chunk = Sibyls::writePredictionsChunk(data);
    return chunk ? *chunk : std::vector<uint8_t>();
}

/// The in-process prediction with the features 2, 4, 3, as chunk bytes.
inline std::vector<uint8_t> inProcessChunk(const XImageInfo& image, const XColorSpace& colorSpace) {
    Sibyls::PREDICTED_PERSONS_DATA data;
    Sibyls::predictPersons(data, image, colorSpace, {2, 4, 3});
    return chunkOf(data);
}

/// The three input blocks of a request, made like the client makes them.
struct RequestBlocks {
    XIPCData image, icc, features;
    RequestBlocks(const XImageInfo& photo, const XColorSpace& colorSpace, std::vector<uint8_t> featureBytes) {
        image = XIPCData::create(makeUniqueIPCName("PredImg"), photo.serializedSize(32, true), false);
        photo.serialize(image.payload(), image.payloadSize(), 32, true);
        const auto& profile = colorSpace.iccData();
        icc = XIPCData::create(makeUniqueIPCName("PredIcc"), profile.size(), false);
        std::memcpy(icc.payload(), profile.data(), profile.size());
        features = XIPCData::create(makeUniqueIPCName("PredFeats"), featureBytes.size(), false);
        std::memcpy(features.payload(), featureBytes.data(), featureBytes.size());
    }
    std::string json() const {
        return std::string("{\"action\":\"predictPersons\",\"image\":\"") + image.name().utf8() +
               "\",\"icc\":\"" + icc.name().utf8() + "\",\"features\":\"" + features.name().utf8() + "\"}";
    }
};

/// Path of the service program in the program folder.
inline std::string servicePath() {
    return getProgramFolder().utf8() + std::string("/LumidermaService");
}

/// The service program run as a child under a service id, its standard output collected; with `oneCore`
/// it may run on one processor only, as on a one-core machine.
class ServiceProcess {
public:
    explicit ServiceProcess(const std::string& id, std::vector<std::string> arguments = {},
                            bool oneCore = false) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind(std::string(AppService::kServiceIdVariable) + "=", 0) != 0)
                env.emplace_back(*e);
        env.push_back(std::string(AppService::kServiceIdVariable) + "=" + id);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = servicePath();
        std::vector<char*> argv{program.data()};
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        auto spawn = [&] {
            if (::posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
                _pid = -1;
        };
        if (oneCore) {
            // The child takes the affinity of the thread that starts it: one of this process's processors.
            std::thread([&] {
                cpu_set_t allowed, one;
                CPU_ZERO(&one);
                if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
                    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                        if (CPU_ISSET(cpu, &allowed)) {
                            CPU_SET(cpu, &one);
                            break;
                        }
                if (CPU_COUNT(&one) == 1 && ::sched_setaffinity(0, sizeof one, &one) == 0)
                    spawn();
            }).join();
        } else {
            spawn();
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        _out = out[0];
    }
    ~ServiceProcess() {
        if (_pid > 0 && !_ended) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_out >= 0)
            ::close(_out);
    }
    bool started() const { return _pid > 0; }
    pid_t pid() const { return _pid; }

    /// Reads output until the text appears or the time passes; true when it appeared.
    bool waitForOutput(const std::string& text, int milliseconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (_output.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || !readSome(static_cast<int>(left)))
                return _output.find(text) != std::string::npos;
        }
        return true;
    }
    /// Waits for the program to end (at most the time given): its exit status, or -1000 when it did
    /// not end in time. The output is then complete.
    int waitForExit(int milliseconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(_pid, &status, WNOHANG);
            if (done == _pid) {
                _ended = true;
                while (readSome(100)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return -1000;
            readSome(20);
        }
    }
    const std::string& output() const { return _output; }

private:
    bool readSome(int timeoutMs) {
        pollfd p{_out, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::read(_out, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        _output.append(buffer, static_cast<size_t>(got));
        return true;
    }

    pid_t _pid = -1;
    int _out = -1;
    bool _ended = false;
    std::string _output;
};

} // namespace service_test
