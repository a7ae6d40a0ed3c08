/*
 * Writes console text through to the stream at once, and turns an exception that escapes a
 * callable into a log line and a 0 result.
 */
#include "foundation/system/XConsoleApp.h"

#include "foundation/log/XLog.h"

namespace console_detail {

void writeOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void writeErr(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace console_detail

int runGuarded(const char* functionText, const std::function<int()>& body) {
    const char* text = functionText ? functionText : "";
    // The handlers run from the derived type to the general one; with std::exception first, a
    // runtime_error would never reach its own message.
    try {
        return body();
    } catch (const std::runtime_error& e) {
        logMessage(XLogLevel::error, "", "[%s]C++ runtime error occurred: %s", text, e.what());
    } catch (const std::exception& e) {
        logMessage(XLogLevel::error, "", "[%s]C++ exception occurred: %s", text, e.what());
    } catch (...) {
        logMessage(XLogLevel::error, "", "[%s]C++ exception occurred!", text);
    }
    return 0;
}
