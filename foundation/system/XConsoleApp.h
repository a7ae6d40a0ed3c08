#pragma once
// XConsoleApp: the frame of the console programs: argument echo and check, the exclusive-process
// guard, the application's run and the guard's release, with runGuarded around it all.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/ipc/XIPCMutex.h"
#include "foundation/text/XString.h"

/// One entry of the argument vector as the program receives it (UTF-8 on this system).
using XConsoleArgvType = char*;

namespace console_detail {
/// Writes the text to the standard output and flushes it, so lines keep their order with stderr.
void writeOut(const std::string& text);
/// Writes the text to the standard error and flushes it.
void writeErr(const std::string& text);
} // namespace console_detail

/// Runs the callable and returns its result; an escaping exception is logged with the function text
/// and gives 0.
int runGuarded(const char* functionText, const std::function<int()>& body);

/// Console program frame over the application class T_APP, which provides a static
/// `T_APP& shared(int64_t argc, XConsoleArgvType* argv)` and the run operation.
template <class T_APP> class XConsoleApp {
public:
    /// Keeps the argument count and vector (not owned).
    XConsoleApp(int64_t argc, XConsoleArgvType* argv) : _argc(argc), _argv(argv) {}
    virtual ~XConsoleApp() = default;
    XConsoleApp(const XConsoleApp&) = delete;
    XConsoleApp& operator=(const XConsoleApp&) = delete;

    /// The name of the exclusive-process mutex; empty: the program need not run alone.
    virtual XString exclusiveProcessName() const { return XString(); }
    /// Called when checkArguments refused the arguments.
    virtual void onInvalidArguments() {}
    /// Whether the arguments allow a run.
    virtual bool checkArguments() { return true; }
    /// The application's work; its result is the exit code.
    virtual int run() = 0;

    /// The frame's sequence (see the class comment); the program's exit code.
    static int run(int argc, XConsoleArgvType* argv) {
        T_APP& app = T_APP::shared(argc, argv);
        app.setArguments(argv);
        if (!app.checkArguments()) {
            app.onInvalidArguments();
            console_detail::writeErr("\nError: Error: Invalid arguments!\n");
            return 1;
        }
        const int begun = app.beginExclusiveProcess();
        if (begun != 0)
            return begun;
        int result = 0;
        try {
            result = app.run();
        } catch (...) {
            app.endExclusiveProcess();
            throw;
        }
        app.endExclusiveProcess();
        return result;
    }

    /// Stores the UTF-8 form of every argument and echoes them on the standard output.
    void setArguments(XConsoleArgvType* argv) {
        _arguments.clear();
        for (int64_t i = 0; argv && i < _argc; ++i)
            _arguments.emplace_back(argv[i] ? argv[i] : "");
        std::string text = "Executable: " + (_arguments.empty() ? std::string() : _arguments[0]) + "\n";
        text += "Arguments: ";
        for (size_t i = 1; i < _arguments.size(); ++i)
            text += _arguments[i] + " ";
        text += "\n";
        console_detail::writeOut(text);
    }

    /// 0 when the program may run (the mutex is held or none is wanted), 2 when the mutex cannot be
    /// made, 3 when another process holds it.
    int beginExclusiveProcess() {
        if (_exclusive)
            return 0;
        const XString name = exclusiveProcessName();
        if (name.isNull() || name.length() == 0)
            return 0;
        _mutex = XIPCMutex(name);
        if (!_mutex) {
            console_detail::writeErr("\nError: Error: Failed to create exclusive process mutex!\n");
            return 2;
        }
        if (!_mutex.tryLock()) {
            console_detail::writeOut("Another process of this program is running.\n");
            return 3;
        }
        _exclusive = true;
        console_detail::writeOut("Exclusive process begins.\n");
        return 0;
    }

    /// Releases the exclusive-process mutex when it is held; safe to call more than once.
    void endExclusiveProcess() {
        if (!_exclusive)
            return;
        _mutex.unlock();
        _exclusive = false;
        console_detail::writeOut("Exclusive process ends.\n");
    }

    /// Whether this process holds the exclusive-process mutex now.
    bool isExclusive() const { return _exclusive; }
    /// The UTF-8 arguments stored by setArguments.
    const std::vector<std::string>& arguments() const { return _arguments; }

private:
    int64_t _argc = 0;
    XConsoleArgvType* _argv = nullptr;
    std::vector<std::string> _arguments;
    XIPCMutex _mutex;
    bool _exclusive = false;
};
