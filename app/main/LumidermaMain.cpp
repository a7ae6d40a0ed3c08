// The Lumiderma editor's entry point: the one application object, the display presenter (the X
// display when DISPLAY is set, else off screen) and the framework's start, loop and stop.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/product/LumidermaApp.h"
#include "foundation/log/XStepTimings.h"
#include "windowsystem/xlib/XlibPresenter.h"

namespace {

/// The one application object.
CLumidermaApp theApp;

/// Arguments that name an existing file or folder from the starting directory become absolute: the
/// program works from its own folder, and a running instance that takes the line over has another.
std::vector<std::string> absoluteArguments(int argc, char** argv) {
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        std::error_code ec;
        if (i > 0 && !arg.empty() && arg[0] != '/' && arg[0] != '-' && std::filesystem::exists(arg, ec))
            arg = std::filesystem::absolute(arg, ec).lexically_normal().string();
        out.push_back(arg);
    }
    return out;
}

/// A termination or interrupt signal closes the editor as its close box does, so that its settings are
/// written: every thread leaves the two signals to one waiting thread, which asks the UI thread. A signal
/// that comes before the UI thread has its message queue (a start slowed down by a busy machine) is
/// handed on once the queue is there, rather than lost.
void closeOnTerminationSignals() {
    static sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([] {
        for (;;) {
            int signal = 0;
            if (sigwait(&signals, &signal) != 0)
                return;
            PECTRL::CZazirEditorApp* app = PECTRL::GetZazirApp();
            while (app &&
                   !::PostThreadMessage(app->m_nThreadID, PECTRL::CZazirEditorApp::WMT_CLOSE_REQUEST, 0, 0))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }).detach();
}

} // namespace

int main(int argc, char** argv) {
    logStartStep("main");
    std::vector<std::string> args = absoluteArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    closeOnTerminationSignals();
    UseDisplayPresenter();
    return AfxWinMain(argc, pointers.data());
}
