#pragma once
// Handing files, folders and web addresses to the desktop: xdg-open started with an argument
// vector (never a shell line), and "show in folder".

#include <string>

namespace shell {

/// Opens a file, folder or address with the desktop's registered application. A text starting
/// with '-' is passed as "./-..." so the opener cannot read it as an option. False for an empty
/// text or when the opener cannot be started.
bool openWithDesktop(const std::string& pathOrAddress);

/// Shows a file in the desktop's file manager: its folder is opened (the file managers have no
/// common way to select an item). With `openFolder` the path is a folder and is opened itself.
/// False when the path does not exist, the opener cannot start, or it fails at once (no file manager).
bool showInFolder(const std::string& path, bool openFolder);

/// What openWithDesktop and showInFolder start (for tests): the program and its arguments.
std::string desktopOpenerProgram();

} // namespace shell
