// CFileDialog and CFolderPickerDialog over the dialog provider, with the checks the dialogs
// promise; the scripted provider of the tests.
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/text/XStringConversion.h"
#include "windowsystem/mfc/AfxFileDialog.h"
#include "windowsystem/mfc/AfxThread.h"
#include "windowsystem/mfc/controls_pvt.h"

// Runs file and folder choosers through a replaceable provider held in one mutex-guarded global.
// CFileDialog packs its settings into m_ofn. DoModal turns those into a request, checks what the
// provider answers against the OFN flags, and asks again until the answer passes or is cancelled.
// An accepted answer is written back into the m_ofn file buffer, and the path getters parse that
// buffer on each call instead of keeping a separate result. The scripted provider replays queued
// answers and records the requests it was given, so the same checks can run without a user.
const char16_t* const kComputerFolder = u"<COMPUTER>";

namespace afx_detail {
std::shared_ptr<IFileDialogProvider> makeOwnFileDialogProvider();
} // namespace afx_detail

namespace {

// Guards the g_provider pointer only; it is not held while a dialog runs.
std::mutex g_providerLock;
std::shared_ptr<IFileDialogProvider> g_provider;

std::string utf8(const std::u16string& s) {
    return utf16ToUTF8(s);
}

// The out parameters are written only when the path exists, so callers must initialise them. stat
// follows symbolic links, so a dangling link counts as absent.
bool exists(const std::u16string& path, bool* folder = nullptr, bool* readOnly = nullptr) {
    struct stat st {};
    const std::string p = utf8(path);
    if (stat(p.c_str(), &st) != 0)
        return false;
    if (folder)
        *folder = S_ISDIR(st.st_mode);
    if (readOnly)
        *readOnly = access(p.c_str(), W_OK) != 0;
    return true;
}

// Gives the folder without a trailing slash: "/a/b.txt" gives "/a". For "/b.txt" the slash is at 0
// and the cut would be empty, so the root is returned explicitly. A bare name gives an empty
// string.
std::u16string folderOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos)
        return {};
    return slash == 0 ? std::u16string(u"/") : path.substr(0, slash);
}

std::u16string nameOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

/// The extension of the filter in use ("*.jpg;*.jpeg" gives "jpg"), else the default extension.
std::u16string extensionFor(const FileDialogRequest& r, int filterIndex) {
    // Filter indexes count from 1, so 2 reads filters[1]. Zero or an index past the list falls
    // through to the default extension.
    if (filterIndex >= 1 && static_cast<size_t>(filterIndex) <= r.filters.size()) {
        const std::u16string& patterns = r.filters[static_cast<size_t>(filterIndex - 1)].second;
        const std::u16string first = patterns.substr(0, patterns.find(u';'));
        // Only a plain "*.ext" pattern yields an extension. "*.*" has a wildcard after the first
        // two characters and is passed over, since it can't name a real extension.
        if (first.size() > 2 && first.compare(0, 2, u"*.") == 0 &&
            first.find_first_of(u"*?", 2) == std::u16string::npos)
            return first.substr(2);
    }
    return r.defaultExtension;
}

} // namespace

// Passing null drops the current provider, and the next AfxGetFileDialogProvider call builds the
// built-in one again.
void AfxSetFileDialogProvider(std::shared_ptr<IFileDialogProvider> provider) {
    std::lock_guard<std::mutex> g(g_providerLock);
    g_provider = std::move(provider);
}

std::shared_ptr<IFileDialogProvider> AfxGetFileDialogProvider() {
    std::lock_guard<std::mutex> g(g_providerLock);
    // Created on first use with the lock held, so makeOwnFileDialogProvider must not call the
    // provider getter or setter: std::mutex is not recursive.
    if (!g_provider)
        g_provider = afx_detail::makeOwnFileDialogProvider();
    return g_provider;
}

// ---- the scripted provider ----

void ScriptedFileDialogProvider::answerFiles(FileDialogAnswer answer) {
    std::lock_guard<std::mutex> g(_lock);
    _files.push_back(std::move(answer));
}
void ScriptedFileDialogProvider::answerFolder(FolderDialogAnswer answer) {
    std::lock_guard<std::mutex> g(_lock);
    _folders.push_back(std::move(answer));
}
std::vector<FileDialogRequest> ScriptedFileDialogProvider::fileRequests() const {
    std::lock_guard<std::mutex> g(_lock);
    return _fileRequests;
}
std::vector<FolderDialogRequest> ScriptedFileDialogProvider::folderRequests() const {
    std::lock_guard<std::mutex> g(_lock);
    return _folderRequests;
}
// Takes the queued answers in order, one per call, so each repeat of the loop in
// CFileDialog::DoModal uses up another. The request is recorded even when the queue is empty. The
// default answer then has no paths, which DoModal takes as a cancel, so a script that runs out
// can't loop forever.
FileDialogAnswer ScriptedFileDialogProvider::chooseFiles(const FileDialogRequest& request) {
    std::lock_guard<std::mutex> g(_lock);
    _fileRequests.push_back(request);
    if (_files.empty())
        return {};
    FileDialogAnswer a = std::move(_files.front());
    _files.pop_front();
    return a;
}
FolderDialogAnswer ScriptedFileDialogProvider::chooseFolder(const FolderDialogRequest& request) {
    std::lock_guard<std::mutex> g(_lock);
    _folderRequests.push_back(request);
    if (_folders.empty())
        return {};
    FolderDialogAnswer a = std::move(_folders.front());
    _folders.pop_front();
    return a;
}

// ---- CFileDialog ----

CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension, LPCWSTR fileName, DWORD flags,
                         LPCWSTR filter, CWnd* parent, DWORD, BOOL)
    : CDialog(0, parent), _open(openFileDialog != 0) {
    // Turns "Images|*.jpg|" into name and pattern strings that each end in a null. The extra null,
    // together with the string's own terminator, closes the list even when the caller left off the
    // final bars. lpstrFilter points into _filter, so _filter must stay unchanged while it is in
    // use.
    if (filter) {
        _filter = filter;
        for (char16_t& c : _filter)
            if (c == u'|')
                c = u'\0';
        _filter += u'\0';
        m_ofn.lpstrFilter = _filter.c_str();
    }
    // Room for 259 characters and a terminator; a longer initial name is cut. The zero fill
    // supplies the terminator after the copied name.
    _fileBuffer.assign(260, u'\0');
    if (fileName) {
        const std::u16string name = fileName;
        std::copy(name.begin(), name.begin() + static_cast<ptrdiff_t>(std::min<size_t>(name.size(), 259)),
                  _fileBuffer.begin());
    }
    m_ofn.lpstrFile = _fileBuffer.data();
    m_ofn.nMaxFile = static_cast<DWORD>(_fileBuffer.size());
    m_ofn.Flags = flags | OFN_EXPLORER;
    if (defaultExtension) {
        _defaultExtension = defaultExtension;
        m_ofn.lpstrDefExt = _defaultExtension.c_str();
    }
    m_ofn.hwndOwner = AfxGetSafeHwnd(parent);
}

INT_PTR CFileDialog::DoModal() {
    FileDialogRequest r;
    r.save = !_open;
    r.owner = m_ofn.hwndOwner ? m_ofn.hwndOwner : AfxGetSafeHwnd(AfxGetMainWnd());
    r.title = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : (_open ? u"Open" : u"Save As");
    // The filter list is read as pairs, a name and then its patterns, and an empty name ends it.
    for (LPCWSTR p = m_ofn.lpstrFilter; p && *p;) {
        std::u16string name = p;
        p += name.size() + 1;
        std::u16string patterns = p;
        p += patterns.size() + 1;
        r.filters.emplace_back(std::move(name), std::move(patterns));
    }
    // An unset index of 0 becomes 1, the first filter.
    r.filterIndex = static_cast<int>(std::max<DWORD>(m_ofn.nFilterIndex, 1));
    const std::u16string initialFile = m_ofn.lpstrFile ? std::u16string(m_ofn.lpstrFile) : std::u16string();
    r.fileName = nameOf(initialFile);
    r.initialFolder = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : folderOf(initialFile);
    r.defaultExtension = m_ofn.lpstrDefExt ? m_ofn.lpstrDefExt : u"";
    r.flags = m_ofn.Flags;
    // The local shared_ptr keeps this provider alive through every retry, even if another one is
    // set meanwhile.
    std::shared_ptr<IFileDialogProvider> provider = AfxGetFileDialogProvider();
    CWnd* owner = CWnd::FromHandle(r.owner);

    for (;;) {
        FileDialogAnswer a = provider->chooseFiles(r);
        if (!a.ok || a.paths.empty())
            return IDCANCEL;
        if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT) && a.paths.size() > 1)
            a.paths.resize(1);
        std::u16string problem;
        UINT problemType = MB_OK | MB_ICONWARNING;
        bool askAgain = false;
        for (std::u16string& path : a.paths) {
            bool folder = false, readOnly = false;
            // Checked before the extension is added; otherwise choosing the folder "photos" could
            // turn into the new file "photos.jpg".
            if (exists(path, &folder) && folder) {
                problem = path + u"\nis a folder.";
                break;
            }
            // Changes the path inside a.paths, so the checks below, the questions and the returned
            // result all use the final name.
            if (r.save && !(m_ofn.Flags & OFN_NOVALIDATE))
                path = SavePath(path, extensionFor(r, a.filterIndex));
            const bool there = exists(path, &folder, &readOnly);
            if (folder) {
                problem = path + u"\nis a folder.";
                break;
            }
            // Tested before the file itself, so a missing folder is reported as such and not as a
            // missing file.
            if ((m_ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !exists(folderOf(path))) {
                problem = folderOf(path) + u"\nThe folder does not exist.";
                break;
            }
            if ((m_ofn.Flags & OFN_FILEMUSTEXIST) && !there) {
                problem = path + u"\nFile not found.\nCheck the file name and try again.";
                break;
            }
            // Comes before the overwrite question, so the user isn't asked to replace a file that
            // would then be refused.
            if (r.save && there && readOnly && (m_ofn.Flags & OFN_NOREADONLYRETURN)) {
                problem = path + u"\nThe file is read-only.\nUse another name.";
                break;
            }
            if (r.save && there && (m_ofn.Flags & OFN_OVERWRITEPROMPT)) {
                // The overwrite question: No asks for another name.
                const std::u16string question =
                    nameOf(path) + u" already exists.\nDo you want to replace it?";
                if (AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONWARNING, owner) != IDYES) {
                    askAgain = true;
                    break;
                }
            }
            if (r.save && !there && (m_ofn.Flags & OFN_CREATEPROMPT)) {
                const std::u16string question = nameOf(path) + u" does not exist.\nDo you want to create it?";
                if (AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONQUESTION, owner) != IDYES) {
                    askAgain = true;
                    break;
                }
            }
        }
        if (!problem.empty()) {
            AfxMessageBox(problem.c_str(), problemType, owner);
            askAgain = true;
        }
        if (askAgain) {
            // The retry starts from the first path, already with its added extension, and keeps
            // the filter the user picked.
            r.fileName = nameOf(a.paths.front());
            r.initialFolder = folderOf(a.paths.front());
            r.filterIndex = a.filterIndex;
            continue;
        }

        // The result in the caller's buffer: one path, or the folder and the names.
        std::u16string out;
        WORD offset = 0;
        if (a.paths.size() == 1) {
            out = a.paths.front();
            // Offset of the name within the path: "/home/a/b.txt" has 13 characters and its name
            // 5, giving 8. The extension offset computed further down is then 13 - 5 + 1 + 1 = 10.
            offset = static_cast<WORD>(out.size() - nameOf(out).size());
            out += u'\0';
        } else {
            // Several paths are stored as the folder once, then the bare names: "/a", "x.txt",
            // "y.txt", each null-terminated. Only the first path's folder is kept, so the provider
            // must return paths from a single folder.
            const std::u16string folder = folderOf(a.paths.front());
            out = folder + u'\0';
            offset = static_cast<WORD>(out.size());
            for (const std::u16string& p : a.paths)
                out += nameOf(p) + u'\0';
        }
        // The second null closes the list; results() relies on it to tell a single path from a
        // folder followed by names.
        out += u'\0';
        // The size counts both terminators, so a 260-character buffer holds one path of up to 258.
        // A result that doesn't fit returns IDCANCEL and leaves the buffer as it was.
        if (!m_ofn.lpstrFile || out.size() > m_ofn.nMaxFile)
            return IDCANCEL;
        std::copy(out.begin(), out.end(), m_ofn.lpstrFile);
        m_ofn.nFileOffset = offset;
        const std::u16string first = a.paths.front();
        const size_t dot = nameOf(first).find_last_of(u'.');
        m_ofn.nFileExtension = dot == std::u16string::npos
                                   ? 0
                                   : static_cast<WORD>(first.size() - nameOf(first).size() + dot + 1);
        m_ofn.nFilterIndex = static_cast<DWORD>(a.filterIndex);
        if (m_ofn.lpstrFileTitle && m_ofn.nMaxFileTitle > 0) {
            const std::u16string title = nameOf(first);
            // The title is cut to leave room for its terminator.
            const size_t n = std::min<size_t>(title.size(), m_ofn.nMaxFileTitle - 1);
            std::copy(title.begin(), title.begin() + static_cast<ptrdiff_t>(n), m_ofn.lpstrFileTitle);
            m_ofn.lpstrFileTitle[n] = 0;
        }
        return IDOK;
    }
}

// Any dot in the name counts as an extension: "photo" with "jpg" becomes "photo.jpg", but
// "report.v2" stays. Dots in folder names are ignored.
std::u16string CFileDialog::SavePath(const std::u16string& path, const std::u16string& extension) const {
    if (extension.empty() || nameOf(path).find(u'.') != std::u16string::npos)
        return path;
    return path + u"." + extension;
}

// Before DoModal succeeds, this reads the initial name placed in the buffer.
std::vector<std::u16string> CFileDialog::results() const {
    std::vector<std::u16string> out;
    if (!m_ofn.lpstrFile || !m_ofn.lpstrFile[0])
        return out;
    const std::u16string first = m_ofn.lpstrFile;
    const LPCWSTR next = m_ofn.lpstrFile + first.size() + 1;
    // With multiple selection, an empty string after the first one means that the first is a
    // complete path, not a folder.
    if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT) || !*next) {
        out.push_back(first);
        return out;
    }
    for (LPCWSTR p = next; *p;) {
        const std::u16string name = p;
        // The root already ends in a slash, so it isn't joined with another.
        out.push_back(first == u"/" ? u"/" + name : first + u"/" + name);
        p += name.size() + 1;
    }
    return out;
}

CString CFileDialog::GetPathName() const {
    const auto r = results();
    return r.empty() ? CString() : CString(r.front());
}
CString CFileDialog::GetFileName() const {
    return CString(nameOf(GetPathName().str()));
}
// Splits at the last dot, as GetFileTitle does: "a.tar.gz" has the extension "gz" and the title
// "a.tar".
CString CFileDialog::GetFileExt() const {
    const std::u16string name = GetFileName().str();
    const size_t dot = name.find_last_of(u'.');
    return dot == std::u16string::npos ? CString() : CString(name.substr(dot + 1));
}
CString CFileDialog::GetFileTitle() const {
    const std::u16string name = GetFileName().str();
    const size_t dot = name.find_last_of(u'.');
    return CString(dot == std::u16string::npos ? name : name.substr(0, dot));
}
CString CFileDialog::GetFolderPath() const {
    return CString(folderOf(GetPathName().str()));
}
// A position is the index plus one, leaving null free to mean the end. Three paths give 1, 2, 3
// and then null.
POSITION CFileDialog::GetStartPosition() const {
    return results().empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<uintptr_t>(1));
}
CString CFileDialog::GetNextPathName(POSITION& position) const {
    const auto r = results();
    // For a null position the subtraction wraps around, but the test below rejects null before the
    // index is used.
    const size_t i = reinterpret_cast<uintptr_t>(position) - 1;
    if (!position || i >= r.size()) {
        position = nullptr;
        return CString();
    }
    position = i + 1 < r.size() ? reinterpret_cast<POSITION>(static_cast<uintptr_t>(i + 2)) : nullptr;
    return CString(r[i]);
}

// ---- CFolderPickerDialog ----

CFolderPickerDialog::CFolderPickerDialog(LPCWSTR initialFolder, DWORD, CWnd* parent, DWORD)
    : CDialog(0, parent), _initial(initialFolder ? initialFolder : u"") {}

INT_PTR CFolderPickerDialog::DoModal() {
    FolderDialogRequest r;
    r.owner = m_pParentWnd ? m_pParentWnd->m_hWnd : AfxGetSafeHwnd(AfxGetMainWnd());
    r.title = m_title.IsEmpty() ? std::u16string(u"Select Folder") : m_title.str();
    r.initialFolder = _initial.str();
    const FolderDialogAnswer a = AfxGetFileDialogProvider()->chooseFolder(r);
    if (!a.ok || a.path.empty())
        return IDCANCEL;
    // Set only on success, so a cancelled run keeps the earlier path.
    _path = a.path;
    return IDOK;
}
