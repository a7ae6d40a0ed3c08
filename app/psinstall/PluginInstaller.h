#pragma once
// The work of the Photoshop plug-in install dialog without its window: the folder check that every
// change of the folder runs, and the install through LumidermaCL's install option. The dialog
// (CPluginInstallDlg, a window of the control library) owns one of these for the program's life, so
// the folder and the shortcut choice persist between openings.
//
// This platform has no elevation: a folder the user cannot write is reported (folderNotWritable) and
// cannot be installed into.

#include <cstdint>
#include <string>
#include <vector>

namespace PECTRL {

class CPluginInstaller {
public:
    /// The product word (names the write test's file) and the running program's file (LumidermaCL is
    /// found beside it).
    CPluginInstaller(std::string productWord, std::string programPath);

    /// The folder check of any change of the folder text: the text less one trailing '/' (a lone "/"
    /// stays) becomes the folder; it qualifies when it does not begin with the program's folder
    /// (compared without regard to case over that folder's length), exists and is a folder; then a
    /// file "~<product>_<milliseconds>.tmp" is made exclusively in it and removed again.
    void setFolderText(const std::string& text);

    const std::string& folder() const { return _folder; }
    /// The folder exists now and is a folder.
    bool folderExists() const;
    /// The folder qualifies and the user may write there: the install button is enabled.
    bool installEnabled() const { return _qualifies && _writable; }
    /// The folder qualifies but the write test failed: what the dialog reports instead of elevating.
    bool folderNotWritable() const { return _qualifies && !_writable; }

    /// Links to the plug-ins (ticked, the default) or copies of them.
    bool createShortcuts = true;

    /// LumidermaCL beside the program: the program's file name with "CL" in front of its last "."
    /// (appended when it has none).
    std::string commandLineProgram() const;
    /// The install's argument vector: the program, "/insPS" (shortcuts) or "/insPSf" (copies), the folder.
    std::vector<std::string> installArguments() const;
    /// Runs the install and waits for it: true only when the folder still is a folder, the program
    /// started and it ended with exit code 0.
    bool install() const;

private:
    std::string _productWord;
    std::string _programPath;
    std::string _programFolder;
    std::string _folder;
    bool _qualifies = false;
    bool _writable = false;
};

} // namespace PECTRL
