#pragma once
// File open and save dialogs and the folder chooser. What the user is shown comes from a
// provider: by default the class layer's own dialog made of the standard controls; tests install
// a scripted provider that answers from a list. The checks the dialogs promise (files that must
// exist, the overwrite question, the default extension, the multiple-selection buffer) are made
// here, whatever the provider.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "windowsystem/mfc/AfxDialog.h"

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_NOVALIDATE = 0x00000100;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
constexpr DWORD OFN_NONETWORKBUTTON = 0x00020000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;
constexpr DWORD OFN_FORCESHOWHIDDEN = 0x10000000;

/// The exchange record of a file dialog. lpstrFilter holds pairs of a name and patterns separated
/// by zeros and ended by two; lpstrFile receives the path (with OFN_ALLOWMULTISELECT and several
/// files: the folder, then each name, each ended by a zero, and a final zero).
struct OPENFILENAME {
    DWORD lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner = nullptr;
    LPCWSTR lpstrFilter = nullptr;
    DWORD nFilterIndex = 1; ///< 1-based
    LPWSTR lpstrFile = nullptr;
    DWORD nMaxFile = 0;
    LPWSTR lpstrFileTitle = nullptr;
    DWORD nMaxFileTitle = 0;
    LPCWSTR lpstrInitialDir = nullptr;
    LPCWSTR lpstrTitle = nullptr;
    DWORD Flags = 0;
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    LPCWSTR lpstrDefExt = nullptr;
};

/// The folder the computer view stands for: the mount points instead of a folder.
extern const char16_t* const kComputerFolder; // "<COMPUTER>"

/// What a file dialog asks for.
struct FileDialogRequest {
    bool save = false;
    HWND owner = nullptr;
    std::u16string title;
    /// Filters: a name and its patterns ("*.jpg;*.jpeg"), in order.
    std::vector<std::pair<std::u16string, std::u16string>> filters;
    int filterIndex = 1; ///< 1-based
    std::u16string initialFolder;
    std::u16string fileName;
    std::u16string defaultExtension;
    DWORD flags = 0;
};
/// The user's answer: absolute paths, and the filter in use.
struct FileDialogAnswer {
    bool ok = false;
    std::vector<std::u16string> paths;
    int filterIndex = 1;
};
struct FolderDialogRequest {
    HWND owner = nullptr;
    std::u16string title;
    std::u16string initialFolder; ///< a folder, kComputerFolder, or empty
};
struct FolderDialogAnswer {
    bool ok = false;
    std::u16string path;
};

/// Shows file and folder dialogs.
class IFileDialogProvider {
public:
    virtual ~IFileDialogProvider() = default;
    virtual FileDialogAnswer chooseFiles(const FileDialogRequest& request) = 0;
    virtual FolderDialogAnswer chooseFolder(const FolderDialogRequest& request) = 0;
};

/// Installs the provider (null: the class layer's own dialogs).
void AfxSetFileDialogProvider(std::shared_ptr<IFileDialogProvider> provider);
std::shared_ptr<IFileDialogProvider> AfxGetFileDialogProvider();

/// A provider for tests: answers from queues (nothing left: cancel) and keeps the requests.
class ScriptedFileDialogProvider : public IFileDialogProvider {
public:
    void answerFiles(FileDialogAnswer answer);
    void answerFolder(FolderDialogAnswer answer);
    std::vector<FileDialogRequest> fileRequests() const;
    std::vector<FolderDialogRequest> folderRequests() const;
    FileDialogAnswer chooseFiles(const FileDialogRequest& request) override;
    FolderDialogAnswer chooseFolder(const FolderDialogRequest& request) override;

private:
    mutable std::mutex _lock;
    std::deque<FileDialogAnswer> _files;
    std::deque<FolderDialogAnswer> _folders;
    std::vector<FileDialogRequest> _fileRequests;
    std::vector<FolderDialogRequest> _folderRequests;
};

/// An iteration position over the chosen files.
struct __POSITION;
using POSITION = __POSITION*;

/// A file open or save dialog.
class CFileDialog : public CDialog {
public:
    /// filter: "Name|patterns|Name|patterns||" (the '|' become the zeros of lpstrFilter).
    explicit CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension = nullptr, LPCWSTR fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr,
                         CWnd* parent = nullptr, DWORD size = 0, BOOL vistaStyle = 1);
    /// Asks the provider until its answer passes the checks (a failed check tells the user in a
    /// message box and asks again) or is cancelled. IDOK with the result in m_ofn, else IDCANCEL
    /// (also when lpstrFile is too small for the result).
    INT_PTR DoModal() override;

    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    CString GetFolderPath() const;
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& position) const;

    OPENFILENAME m_ofn;

protected:
    /// The path a save dialog answers with for the path chosen, before its checks (so that the overwrite
    /// question is asked of the file that will be written); `extension` is the chosen filter's first
    /// ("jpg"), else the default extension. Here: the name gets that extension when it has none.
    virtual std::u16string SavePath(const std::u16string& path, const std::u16string& extension) const;

private:
    std::vector<std::u16string> results() const;
    bool _open;
    std::u16string _filter;
    std::u16string _fileBuffer;
    std::u16string _defaultExtension;
    std::u16string _title;
};

/// The folder chooser: GetPathName after IDOK.
class CFolderPickerDialog : public CDialog {
public:
    explicit CFolderPickerDialog(LPCWSTR initialFolder = nullptr, DWORD flags = 0, CWnd* parent = nullptr,
                                 DWORD size = 0);
    INT_PTR DoModal() override;
    CString GetPathName() const { return _path; }
    CString GetFolderPath() const { return _path; }
    /// The title shown (empty: "Select Folder").
    CString m_title;

private:
    CString _initial;
    CString _path;
};
