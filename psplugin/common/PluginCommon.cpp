#include "psplugin/common/PluginCommon.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "foundation/log/XLog.h"
#include "psplugin/filter/FilterPlugin.h"

namespace psplugin {

std::string moduleFilePath(const void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

std::string hostExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    return std::string(buffer.data(), size_t(n));
}

std::string userDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share";
    return {};
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

const void* acquireSuite(const SPBasicSuite* basic, const char* name, int32_t version) {
    if (!basic || !basic->AcquireSuite)
        throw NS_PSFILTER::PluginFailure{int32_t(fourCC("Parm"))};
    const void* suite = nullptr;
    const SPErr error = basic->AcquireSuite(name, version, &suite);
    if (error != 0 || !suite)
        throw NS_PSFILTER::PluginFailure{error != 0 ? error : int32_t(fourCC("Parm"))};
    return suite;
}

void messageBox(HWND /*owner*/, const std::u16string& text, const std::u16string& caption, bool error) {
    const XString t{std::u16string_view(text)}, c{std::u16string_view(caption)};
    logMessage(error ? XLogLevel::error : XLogLevel::warning, "", "[%s] %s", c.utf8(), t.utf8());
}

} // namespace psplugin
