#pragma once
// The boundary around every task body and framework thread body: nothing a
// body throws may travel on into the queue, the pool or the thread's starter.

#include <exception>
#include <stdexcept>
#include <string>

#include "foundation/log/XLog.h"

namespace xdispatch_detail {

/// Runs body(); an exception is logged at error level under label() and the result is false.
template <typename Label, typename Body> bool runGuarded(Label&& label, Body&& body) noexcept {
    // 0 runtime error, 1 other standard exception, 2 anything else
    int what = 0;
    std::string text;
    try {
        body();
        return true;
    } catch (const std::runtime_error& e) {
        what = 0;
        try {
            text = e.what();
        } catch (...) {
        }
    } catch (const std::exception& e) {
        what = 1;
        try {
            text = e.what();
        } catch (...) {
        }
    } catch (...) {
        what = 2;
    }
    // Logging may itself fail (memory); the failure is still reported through the result.
    try {
        std::string l = label();
        if (what == 0)
            logMessage(XLogLevel::error, "", "[%s]C++ runtime error occurred: %s", l, text);
        else if (what == 1)
            logMessage(XLogLevel::error, "", "[%s]C++ exception occurred: %s", l, text);
        else
            logMessage(XLogLevel::error, "", "[%s]C++ exception occurred!", l);
    } catch (...) {
    }
    return false;
}

} // namespace xdispatch_detail
