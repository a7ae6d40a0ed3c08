#pragma once
// Driving a display-stage test: the thread's messages handled until the display stays quiet, and
// xdotool command chains run while this thread keeps handling its messages (a drag's capture and
// paints go on meanwhile). `pump` runs the thread's queued messages once.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/ChildProcess.h"
#include "windowsystem/xlib/tests/display_environment.h"

namespace displaytest {

/// Handles what the display reported until it stays quiet.
template <class Pump> void settle(Pump pump) {
    int quiet = 0;
    for (int round = 0; round < 100 && quiet < 3; ++round) {
        g_presenter->sync();
        MSG m;
        const bool any = PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
        pump();
        quiet = any ? 0 : quiet + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

/// Runs one xdotool command chain in one xdotool process on a thread of its own while this thread
/// handles its messages every `pause`, then settles. False when xdotool failed.
template <class Pump> bool drive(std::vector<std::string> chain, Pump pump, std::chrono::milliseconds pause) {
    std::atomic<bool> done{false}, ok{true};
    std::thread runner([&] {
        chain.insert(chain.begin(), "xdotool");
        childprocess::StartOptions o;
        o.arguments = chain;
        o.searchPath = true;
        std::string error;
        const pid_t pid = childprocess::start(o, &error);
        int status = 0;
        if (pid == 0 || !childprocess::waitFor(pid, 30000, &status) || status != 0)
            ok = false;
        g_presenter->sync();
        done = true;
    });
    while (!done) {
        pump();
        std::this_thread::sleep_for(pause);
    }
    runner.join();
    settle(pump);
    return ok;
}

} // namespace displaytest
