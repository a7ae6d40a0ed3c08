#include "psplugin/common/PluginCommon.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "controls/window/MessageBox.h"
#include "foundation/log/XLog.h"
#include "foundation/text/XDictionary.h"
#include "psplugin/filter/FilterPlugin.h"
#include "windowsystem/window/Presenter.h"
#include "windowsystem/xlib/XlibPresenter.h"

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

namespace {

/// Shows the box on the user's X display through the plug-in's own window layer, modal on the calling
/// thread; false when there is no display to show it on. The display's presenter serves this box
/// alone: once the box is answered the layer goes back to its off-screen presenter and the connection
/// and its event thread end, so that the host is left as it was for its next call.
bool showOnDisplay(const std::u16string& text, const std::u16string& caption, UINT type) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    std::shared_ptr<XlibPresenter> presenter = XlibPresenter::open();
    if (!presenter)
        return false;
    // Without the program's language files (a broken installation) the OK button reads in English.
    localization::dictionary& texts = localization::dictionary::shared();
    static constexpr const char16_t* kOkKey = u"IDS_OK";
    if (texts.getString(kOkKey) == kOkKey)
        texts.loadBytes("\"IDS_OK\"=\"OK\";\n");
    const std::shared_ptr<IWindowPresenter> before = GetWindowPresenter();
    SetWindowPresenter(presenter);
    {
        PECTRL::CMessageBox box;
        box.SetText(text.c_str(), caption.c_str());
        box.DoModal(type);
    }
    SetWindowPresenter(before);
    return true;
}

} // namespace

void messageBox(HWND /*owner*/, const std::u16string& text, const std::u16string& caption, bool error) {
    const XString t{std::u16string_view(text)}, c{std::u16string_view(caption)};
    logMessage(error ? XLogLevel::error : XLogLevel::warning, "", "[%s] %s", c.utf8(), t.utf8());
    // The owner is a window of the host's own window layer, which this plug-in's layer cannot reach
    // (nor its X window): the box shows unowned, centred on its monitor.
    showOnDisplay(text, caption, MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

} // namespace psplugin
