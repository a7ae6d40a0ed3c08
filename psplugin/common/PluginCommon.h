#pragma once
// Helpers both plug-ins use: where they and their host live, the user's data folder, suites from the
// basic suite, and the message box.

#include <cstdint>
#include <string>

#include "psplugin/interface/PlugInInterface.h"
#include "windowsystem/window/WinTypes.h"

namespace psplugin {

/// The file of the module holding `address` (the plug-in's own file for an address inside it); empty
/// when none is found.
std::string moduleFilePath(const void* address);
/// The host's program file (the running process's executable); empty when unknown.
std::string hostExecutablePath();
/// The folder under which the per-user data folders live ($XDG_DATA_HOME, else ~/.local/share); empty
/// when neither can be told.
std::string userDataHome();
/// The text up to the last '/' (the folder of a file path); empty without one.
std::string folderOf(const std::string& path);

/// Acquires a suite; throws NS_PSFILTER::PluginFailure with the host's code when it cannot be had,
/// with 'Parm' when there is no basic suite.
const void* acquireSuite(const SPBasicSuite* basic, const char* name, int32_t version);

/// Shows a message box with an OK button and the error icon or the information icon, and writes its
/// text to the log. The box shows on the user's X display (DISPLAY) through the plug-in's own window
/// layer, modal on the calling thread, unowned and centred: `owner` belongs to the host's window layer,
/// which the plug-in cannot reach. Without a display the log line is all.
void messageBox(HWND owner, const std::u16string& text, const std::u16string& caption, bool error);

} // namespace psplugin
