// Starting the editor and waiting for it on the host's thread: the started mutex, the editor's
// progress messages, the host's cancel and the session result.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "foundation/ipc/XIPCMutex.h"
#include "foundation/log/XLog.h"
#include "platform/process/ChildProcess.h"
#include "psplugin/filter/FilterPlugin.h"
#include "windowsystem/window/WinApi.h"

namespace NS_PSFILTER {

namespace {

/// How the child stands: still running, or ended (with how).
struct ChildState {
    bool ended = false;
    bool exitedNormally = false;
    int exitStatus = 0;
};

/// Looks at the child without waiting. A child that is no longer ours to wait for (someone else
/// collected it) counts as ended abnormally.
ChildState pollChild(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == 0)
            return {};
        if (r == pid)
            return {true, WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : 0};
        if (errno != EINTR)
            return {true, false, 0};
    }
}

void napOneMillisecond() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

/// Removes one message of any window of the thread and hands it on; false when there was none or it was
/// one of those dropped so that the host's frame cannot be moved, sized or closed meanwhile.
bool pumpOneMessage(bool dropFrameMessages) {
    MSG msg;
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        return false;
    if (dropFrameMessages &&
        (msg.message == WM_NCLBUTTONDOWN || msg.message == WM_NCRBUTTONDOWN || msg.message == WM_SYSCOMMAND))
        return false;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    return true;
}

} // namespace

uint16_t FilterPlugin::launchApp() {
    const HWND host = hostWindow();
    if (!host)
        return kResultNotCompatible;
    const SessionMode mode = _aboutRecord ? kModeAbout : _interactive ? kModeInteractive : kModeSilent;
    const std::vector<std::string> arguments =
        makeSessionArguments(_programPath, modeLetters(mode), _sessionId,
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host)));
    if (arguments.empty())
        return kResultLaunchFailed;
    // The editor's result travels in this block: an exit status holds 8 bits only.
    if (!createResultBlock(_result, _sessionId))
        return kResultLaunchFailed;

    childprocess::StartOptions options;
    options.arguments = arguments;
    options.workingFolder = _programFolder;
    std::string error;
    const pid_t pid = childprocess::start(options, &error);
    if (pid <= 0) {
        logMessage(XLogLevel::error, "", "cannot start the editor %s: %s", _programPath.c_str(),
                   error.c_str());
        _result.close();
        return kResultLaunchFailed;
    }

    ChildState state;
    if (mode == kModeAbout) {
        while (!(state = pollChild(pid)).ended)
            if (!pumpOneMessage(false))
                napOneMillisecond();
    } else {
        _cancelSent = false;
        bool started = false;
        const XString startedName = name(purpose::appStarted);
        while (!(state = pollChild(pid)).ended) {
            if (!started) {
                if (!XIPCMutex::isHeld(startedName)) {
                    napOneMillisecond();
                    continue;
                }
                started = true;
                // The editor holds its copies now.
                _imgIn.close();
                _maskTransparency.close();
                _maskSelection.close();
                _paramIn.close();
                const std::u16string windowName(name(purpose::appWindow).view());
                _editorWindow = FindWindowEx(HWND_MESSAGE, nullptr, windowName.c_str(), windowName.c_str());
            }
            if (!pumpOneMessage(true))
                napOneMillisecond();
        }
    }
    _editorWindow = nullptr;
    // Progress the editor posted just before it ended still reaches the host's bar.
    MSG msg;
    while (_ownWindow && PeekMessage(&msg, _ownWindow, kMsgProgress, kMsgStage, PM_REMOVE))
        DispatchMessage(&msg);

    uint16_t result = 0;
    if (!readResult(_result, result))
        result = resultFromExit(state.exitedNormally, state.exitStatus);
    _result.close();
    EnableWindow(host, 1);
    if (mode == kModeAbout)
        return kResultSuccess;
    if (_filterRecord && _filterRecord->abortProc && _filterRecord->abortProc())
        return kResultCancelled;
    return result;
}

LRESULT FilterPlugin::PluginWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        SetWindowLongPtr(hwnd, GWLP_USERDATA,
                         reinterpret_cast<LONG_PTR>(create ? create->lpCreateParams : nullptr));
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    if (message != kMsgStage && message != kMsgProgress)
        return DefWindowProc(hwnd, message, wParam, lParam);
    auto* self = reinterpret_cast<FilterPlugin*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (!self)
        return 0;
    const FilterRecord* r = self->_filterRecord;
    const ProgressProc progress = r ? r->progressProc : nullptr;
    if (message == kMsgStage) {
        // Numbers from another process: kept to the ranges a progress bar can show.
        const int64_t count = int64_t(lParam);
        self->_stageCount = count < 2 ? 1 : int32_t(std::min<int64_t>(count, INT32_MAX / 2));
        const int64_t stage = std::min<int64_t>(int64_t(wParam & 0x7FFFFFFF), self->_stageCount);
        self->_currentStage = int32_t(std::max<int64_t>(stage, 1));
        if (progress)
            progress(self->_currentStage - 1, self->_stageCount);
    } else {
        const uint32_t total = uint32_t(lParam) == 0 ? 1 : uint32_t(lParam);
        const uint32_t done = std::min(uint32_t(wParam), total);
        // Reported in 64 bits and scaled into the host's 32-bit range.
        int64_t reached = int64_t(self->_currentStage - 1) * total + done;
        int64_t all = int64_t(total) * self->_stageCount;
        while (all > INT32_MAX) {
            reached >>= 1;
            all >>= 1;
        }
        if (progress)
            progress(int32_t(reached), int32_t(all));
    }
    if (self->_editorWindow && !self->_cancelSent && r && r->abortProc && r->abortProc()) {
        PostMessage(self->_editorWindow, kMsgCancel, 0, 0);
        self->_cancelSent = true;
    }
    return 0;
}

} // namespace NS_PSFILTER
