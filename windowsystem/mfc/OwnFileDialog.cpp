// The class layer's own file and folder dialog, made of the standard controls: a places list
// (home, the user's folders and the mount points), the current folder, its entries in a report
// list (folders first, files matching the filter), the file name and the filter.
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "foundation/system/XPathText.h"
#include "foundation/text/XStringConversion.h"
#include "platform/text/NlsText.h"
#include "windowsystem/mfc/AfxFileDialog.h"
#include "windowsystem/mfc/AfxThread.h"
#include "windowsystem/mfc/controls_pvt.h"
#include "windowsystem/shell/KnownFolders.h"
#include "windowsystem/shell/MountPoints.h"

namespace afx_detail {

namespace {

namespace fs = std::filesystem;

constexpr UINT kTemplate = 0x7F02;
constexpr UINT kPlaces = 1103, kFolder = 1101, kUp = 1102, kList = 1104, kName = 1106, kTypes = 1108;

// One row of the list. The index in _entries is also the row number in the list control, so the
// two must be filled in the same order.
struct Entry {
    std::u16string name;
    std::u16string path;
    bool folder = false;
    uintmax_t size = 0;
    // 0 means unknown; the date column is then left blank, as it is for mount points.
    std::time_t modified = 0;
};

// Digits compare as numbers, so "img2" sorts before "img10". The strict "less than" is what
// std::sort requires.
bool lessNoCase(const std::u16string& a, const std::u16string& b) {
    return nlstext::nlsCompare(u"", a.data(), a.size(), b.data(), b.size(),
                               nlstext::nlsCompareIgnoreCase | nlstext::nlsCompareDigitsAsNumbers) < 0;
}

// Patterns are separated by semicolons and one match is enough. An empty pattern text accepts
// every name.
bool matches(const std::u16string& name, const std::u16string& patterns) {
    if (patterns.empty())
        return true;
    const std::string n = utf16ToUTF8(name);
    size_t start = 0;
    // A last piece without a semicolon ends at the text's size, so start becomes size + 1 and the
    // loop stops. For "*.jpg; *.png" the second piece is " *.png" and loses its leading space
    // before matching. Empty pieces, such as one after a trailing semicolon, match nothing.
    while (start <= patterns.size()) {
        size_t end = patterns.find(u';', start);
        if (end == std::u16string::npos)
            end = patterns.size();
        std::u16string p = patterns.substr(start, end - start);
        while (!p.empty() && p.front() == u' ')
            p.erase(p.begin());
        if (!p.empty() && fnmatch(utf16ToUTF8(p).c_str(), n.c_str(), FNM_CASEFOLD) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Steps by 1024: 1023 shows as "1023 B" and 1536 as "1.5 KB". MB is the largest unit, so 5 GB
// reads "5120.0 MB".
std::u16string sizeText(uintmax_t bytes) {
    CString s;
    if (bytes < 1024)
        s.Format(u"%u B", static_cast<unsigned>(bytes));
    else if (bytes < 1024 * 1024)
        s.Format(u"%.1f KB", bytes / 1024.0);
    else
        s.Format(u"%.1f MB", bytes / (1024.0 * 1024.0));
    return s.str();
}

// Local time in the form "2024-01-31 09:05", 16 characters for a four-digit year, which fits the
// buffer.
std::u16string dateText(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return utf8ToUTF16(text);
}

// Serves both file and folder choice. Controls are created in OnInitDialog(), navigate() shows a
// folder, and OnOK() leaves its result in `chosen`, to be read once DoModal() has returned.
class FileChooserDialog : public CDialog {
public:
    // One of the two pointers must be set and the other null: the owner comes from whichever is
    // given, and a non-null `folder` selects folder mode. The requests are copied into the dialog.
    FileChooserDialog(const FileDialogRequest* files, const FolderDialogRequest* folder)
        : CDialog(kTemplate, CWnd::FromHandle(files ? files->owner : folder->owner)),
          _folderMode(folder != nullptr) {
        if (files)
            _files = *files;
        if (folder)
            _folderRequest = *folder;
        // The template has to exist before DoModal() looks it up.
        AfxEnsureDialogTemplate(kTemplate, 320, 203);
    }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetWindowText(_folderMode ? _folderRequest.title.c_str() : _files.title.c_str());
        CRect client;
        GetClientRect(&client);
        // Laid out at the dialog's DPI (lengths below are 96-DPI pixels).
        const UINT dpi = GetDpiForWindow(m_hWnd);
        const auto d = [dpi](int v) { return afx_detail::scaleForDpi(v, dpi); };
        const int m = d(8), row = d(23), w = client.Width();
        const DWORD child = WS_CHILD | WS_VISIBLE;
        _placesLabel.Create(u"Places:", child | SS_LEFT | SS_CENTERIMAGE, CRect(m, m, m + d(60), m + row),
                            this);
        // The height given to a drop-down combo box includes its opened list, hence 300 and not
        // one row.
        _places.Create(child | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST | WS_VSCROLL,
                       CRect(m + d(64), m, m + d(264), m + d(300)), this, kPlaces);
        _up.Create(u"Up", child | WS_TABSTOP, CRect(w - m - d(60), m, w - m, m + row), this, kUp);
        _folder.Create(child | ES_READONLY | ES_AUTOHSCROLL,
                       CRect(m, m + row + d(6), w - m, m + 2 * row + d(6)), this, kFolder);
        // Folder mode needs a row for the buttons; file mode also needs the name and the type. At
        // 96 DPI that keeps 8 + 3 * (23 + 6) = 95 pixels below the list in file mode and 37 in
        // folder mode.
        const int bottomRows = _folderMode ? 1 : 3;
        const int listBottom = client.Height() - m - bottomRows * (row + d(6));
        _list.Create(child | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS |
                         ((_folderMode || !(_files.flags & OFN_ALLOWMULTISELECT)) ? LVS_SINGLESEL : 0),
                     CRect(m, m + 2 * row + d(12), w - m, listBottom), this, kList);
        _list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
        // The name column takes what the others leave: 220 is held back for columns of 80 and 130,
        // so 10 pixels remain spare.
        _list.InsertColumn(0, u"Name", LVCFMT_LEFT, w - 2 * m - d(220));
        _list.InsertColumn(1, u"Size", LVCFMT_RIGHT, d(80));
        _list.InsertColumn(2, u"Modified", LVCFMT_LEFT, d(130));
        int y = listBottom + d(6);
        if (!_folderMode) {
            _nameLabel.Create(u"File name:", child | SS_LEFT | SS_CENTERIMAGE,
                              CRect(m, y, m + d(70), y + row), this);
            _name.Create(child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, CRect(m + d(74), y, w - m, y + row),
                         this, kName);
            y += row + d(6);
            _typesLabel.Create(u"Type:", child | SS_LEFT | SS_CENTERIMAGE, CRect(m, y, m + d(70), y + row),
                               this);
            _types.Create(child | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL,
                          CRect(m + d(74), y, w - m, y + d(300)), this, kTypes);
            for (const auto& f : _files.filters)
                _types.AddString(f.first.c_str());
            // The request counts filters from 1 and the combo box from 0. With three filters an
            // index of 0 selects the first and 9 the last. The list must not be empty, because
            // std::clamp needs its lower bound to be no greater than the upper.
            if (!_files.filters.empty())
                _types.SetCurSel(std::clamp(_files.filterIndex, 1, static_cast<int>(_files.filters.size())) -
                                 1);
            y += row + d(6);
            _name.SetWindowText(_files.fileName.c_str());
        }
        const char16_t* okText = _folderMode ? u"Select" : (_files.save ? u"Save" : u"Open");
        _ok.Create(okText, child | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON,
                   CRect(w - m - d(170), y, w - m - d(90), y + row), this, IDOK);
        _cancel.Create(u"Cancel", child | WS_TABSTOP, CRect(w - m - d(80), y, w - m, y + row), this,
                       IDCANCEL);
        SetDefID(IDOK);
        // The places must be filled before navigate() is called, since it lights the one that
        // matches the folder. The list and the type box must exist by then for the same reason.
        fillPlaces();
        std::u16string start = _folderMode ? _folderRequest.initialFolder : _files.initialFolder;
        // Without a folder in the request the dialog starts in Pictures; if the start is not an
        // existing folder, navigate() below gets the home folder.
        if (start.empty())
            start = utf8ToUTF16(shell::knownFolderPath(shell::KnownFolder::pictures));
        bool isFolder = false;
        struct stat st {};
        isFolder = stat(utf16ToUTF8(start).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        // The computer entry is not a folder on disk, so stat cannot vouch for it and it is
        // compared by value.
        navigate(start == kComputerFolder || isFolder
                     ? start
                     : utf8ToUTF16(shell::knownFolderPath(shell::KnownFolder::home)));
        GotoDlgCtrl(_folderMode ? static_cast<CWnd*>(&_list) : static_cast<CWnd*>(&_name));
        // 0 tells the dialog manager that the focus has been set here; otherwise it would move it
        // to the first control.
        return 0;
    }

    /// The chosen paths after IDOK.
    std::vector<std::u16string> chosen;
    // Counted from 1, as in the request.
    int filterIndex = 1;

protected:
    /// The places that exist: home, the user's folders and the mount points that are folders, and the
    /// computer (the mount points' list).
    void fillPlaces() {
        // _placePaths runs parallel to the combo box items; `add` extends both together or
        // neither.
        _placePaths.clear();
        auto add = [&](const std::u16string& label, const std::u16string& path) {
            // Taking an error code keeps an unreadable path from throwing; such a place is simply
            // left out.
            std::error_code ec;
            if (path != kComputerFolder && !fs::is_directory(utf16ToUTF8(path), ec))
                return;
            _places.AddString(label.c_str());
            _placePaths.push_back(path);
        };
        using shell::KnownFolder;
        add(u"Home", utf8ToUTF16(shell::knownFolderPath(KnownFolder::home)));
        add(u"Desktop", utf8ToUTF16(shell::knownFolderPath(KnownFolder::desktop)));
        add(u"Documents", utf8ToUTF16(shell::knownFolderPath(KnownFolder::documents)));
        add(u"Pictures", utf8ToUTF16(shell::knownFolderPath(KnownFolder::pictures)));
        add(u"Computer", kComputerFolder);
        for (const shell::MountPoint& mp : shell::userMountPoints())
            add(utf8ToUTF16(mp.path), utf8ToUTF16(mp.path));
    }

    // Every change of folder goes through here, as does a change of filter, which passes the
    // current folder again. It updates the path field, the lit place, the Up button, _entries and
    // the list together.
    void navigate(const std::u16string& folder) {
        _current = folder;
        _folder.SetWindowText(folder == kComputerFolder ? u"Computer" : folder.c_str());
        // The place of the folder shown is the lit one; none when it is no place.
        auto withoutEndSlash = [](std::u16string path) {
            // "/media/usb/" and "/media/usb" count as the same place. The size test keeps the root
            // "/" from becoming empty.
            while (path.size() > 1 && path.back() == u'/')
                path.pop_back();
            return path;
        };
        const auto place = std::find_if(_placePaths.begin(), _placePaths.end(), [&](const std::u16string& p) {
            return withoutEndSlash(p) == withoutEndSlash(folder);
        });
        _places.SetCurSel(place == _placePaths.end() ? -1 : static_cast<int>(place - _placePaths.begin()));
        _up.EnableWindow(folder != kComputerFolder);
        _entries.clear();
        if (folder == kComputerFolder) {
            // The mount points stand in for folder contents here, with their full path as the name
            // and no size or date.
            for (const shell::MountPoint& mp : shell::userMountPoints())
                _entries.push_back(Entry{utf8ToUTF16(mp.path), utf8ToUTF16(mp.path), true, 0, 0});
        } else {
            std::error_code ec;
            // Hidden means a leading dot. Folder mode leaves such entries out whatever the flags
            // say.
            const bool hidden = !_folderMode && (_files.flags & OFN_FORCESHOWHIDDEN);
            const std::u16string patterns = currentPatterns();
            // A folder that cannot be read gives an empty list, and an error on the way ends the
            // listing with what was found so far; neither throws.
            for (fs::directory_iterator it(utf16ToUTF8(folder), ec), end; !ec && it != end;
                 it.increment(ec)) {
                Entry e;
                e.name = utf8ToUTF16(it->path().filename().string());
                if (e.name.empty() || (e.name[0] == u'.' && !hidden))
                    continue;
                e.path = utf8ToUTF16(it->path().string());
                std::error_code ignored;
                e.folder = it->is_directory(ignored);
                if (!e.folder) {
                    // The filter applies to files alone, so folders stay reachable under any type.
                    if (_folderMode || !matches(e.name, patterns))
                        continue;
                    e.size = it->file_size(ignored);
                }
                struct stat st {};
                // If stat fails the time stays 0 and the row shows no date.
                if (stat(it->path().c_str(), &st) == 0)
                    e.modified = st.st_mtime;
                _entries.push_back(std::move(e));
            }
            // Sorted before the rows are inserted, because handlers later use a row number as an
            // index into _entries.
            std::sort(_entries.begin(), _entries.end(), [](const Entry& a, const Entry& b) {
                if (a.folder != b.folder)
                    return a.folder;
                return lessNoCase(a.name, b.name);
            });
        }
        // Clearing and filling the list raises change notifications; the flag makes
        // OnItemChanged() ignore them while rows and entries are being brought into step.
        _filling = true;
        _list.DeleteAllItems();
        for (size_t i = 0; i < _entries.size(); ++i) {
            const Entry& e = _entries[i];
            // The slash marks a folder on screen only; the entry keeps its plain name.
            const int row =
                _list.InsertItem(static_cast<int>(i), (e.folder ? e.name + u"/" : e.name).c_str());
            if (!e.folder)
                _list.SetItemText(row, 1, sizeText(e.size).c_str());
            if (e.modified)
                _list.SetItemText(row, 2, dateText(e.modified).c_str());
        }
        _filling = false;
    }

    // An empty result means no filtering. That covers folder mode, where the type box is never
    // created, as well as a request without filters and a box with nothing selected.
    std::u16string currentPatterns() const {
        if (_folderMode || _files.filters.empty() || !_types.m_hWnd)
            return {};
        const int i = _types.GetCurSel();
        return i >= 0 && static_cast<size_t>(i) < _files.filters.size()
                   ? _files.filters[static_cast<size_t>(i)].second
                   : std::u16string();
    }

    void OnUp() {
        if (_current == kComputerFolder)
            return;
        // From "/home/a" the last slash is at 5, which gives "/home"; from "/home" it is at 0,
        // which gives "/"; from "/" the next step up is the computer.
        const size_t slash = _current.find_last_of(u'/');
        if (_current == u"/" || slash == std::u16string::npos)
            navigate(kComputerFolder);
        else
            navigate(slash == 0 ? std::u16string(u"/") : _current.substr(0, slash));
    }

    void OnPlace() {
        const int i = _places.GetCurSel();
        if (i >= 0 && static_cast<size_t>(i) < _placePaths.size())
            navigate(_placePaths[static_cast<size_t>(i)]);
    }

    // Reads the same folder again so that the newly chosen filter takes effect.
    void OnType() { navigate(_current); }

    void OnItemChanged(NMHDR*, LRESULT*) {
        if (_filling || _folderMode)
            return;
        // The selected files become the file name.
        std::vector<std::u16string> names;
        for (int i = _list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = _list.GetNextItem(i, LVNI_SELECTED))
            if (!_entries[static_cast<size_t>(i)].folder)
                names.push_back(_entries[static_cast<size_t>(i)].name);
        // With just folders selected, or nothing, the name field keeps what the user typed.
        if (names.empty())
            return;
        std::u16string text;
        if (names.size() == 1) {
            text = names.front();
        } else {
            // Several names are written as "a.jpg" "b.jpg", the form typedNames() takes apart
            // again. A single name needs no quotes, even with spaces in it.
            for (const auto& n : names)
                text += (text.empty() ? u"\"" : u" \"") + n + u"\"";
        }
        _name.SetWindowText(text.c_str());
    }

    void OnActivate(NMHDR*, LRESULT*) {
        const int i = _list.GetNextItem(-1, LVNI_FOCUSED);
        if (i < 0)
            return;
        // A copy, because navigate() clears _entries while it still needs the path passed to it.
        const Entry e = _entries[static_cast<size_t>(i)];
        if (e.folder)
            navigate(e.path);
        else if (!_folderMode)
            OnOK();
    }

    /// The names typed in the name field: one name, or several in quotes.
    std::vector<std::u16string> typedNames() const {
        const std::u16string text = _name.GetWindowText().Trim().str();
        std::vector<std::u16string> names;
        // Without a quote the whole trimmed text is one name, spaces included.
        if (text.find(u'"') == std::u16string::npos) {
            if (!text.empty())
                names.push_back(text);
            return names;
        }
        // Takes quotes in pairs and skips what lies between the pairs. For "a b.jpg" "c.jpg" the
        // first pair is at 0 and 8, and the search goes on from 9. An empty pair adds nothing and
        // a quote without a partner ends the search, so the names returned are never empty.
        for (size_t i = 0; i < text.size();) {
            const size_t a = text.find(u'"', i);
            if (a == std::u16string::npos)
                break;
            const size_t b = text.find(u'"', a + 1);
            if (b == std::u16string::npos)
                break;
            if (b > a + 1)
                names.push_back(text.substr(a + 1, b - a - 1));
            i = b + 1;
        }
        return names;
    }

    void OnOK() override {
        if (_folderMode) {
            const int i = _list.GetNextItem(-1, LVNI_SELECTED);
            // The selected row wins; with none selected the folder being shown is the answer.
            std::u16string path = i >= 0 ? _entries[static_cast<size_t>(i)].path : _current;
            // The computer is no real folder, so the dialog stays open instead of returning it.
            if (path == kComputerFolder)
                return;
            chosen = {path};
            EndDialog(IDOK);
            return;
        }
        std::vector<std::u16string> names = typedNames();
        if (names.empty()) {
            // Enter on a selected folder opens it.
            const int i = _list.GetNextItem(-1, LVNI_SELECTED);
            if (i >= 0 && _entries[static_cast<size_t>(i)].folder)
                navigate(_entries[static_cast<size_t>(i)].path);
            return;
        }
        std::vector<std::u16string> paths;
        for (const std::u16string& n : names) {
            // In the mount point list, typed names are taken from the root.
            const std::u16string base = _current == kComputerFolder ? u"/" : _current;
            // A leading slash marks a full path, used as it is. Others are joined to the folder,
            // with the root handled apart: "/" and "a" give "/a", not "//a", while "/home" and "a"
            // give "/home/a". Reading n[0] relies on typedNames() leaving out empty names.
            paths.push_back(n[0] == u'/' ? n : (base == u"/" ? u"/" + n : base + u"/" + n));
        }
        // A single name that is a folder is opened instead.
        struct stat st {};
        if (paths.size() == 1 && stat(utf16ToUTF8(paths.front()).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            _name.SetWindowText(u"");
            // Normalising folds the dots, so typing ".." in "/home/a" leads to "/home" and not to
            // a path that grows with each step.
            navigate(textOfPath(pathFromText(paths.front()).lexically_normal()));
            return;
        }
        chosen = paths;
        // Back to counting from 1: no selection (-1) is raised to 0 and reported as 1.
        filterIndex = _types.m_hWnd ? std::max(_types.GetCurSel(), 0) + 1 : 1;
        EndDialog(IDOK);
    }

    DECLARE_MESSAGE_MAP()

private:
    bool _folderMode;
    FileDialogRequest _files;
    FolderDialogRequest _folderRequest;
    // A folder path, or kComputerFolder while the mount points are listed.
    std::u16string _current;
    std::vector<Entry> _entries;
    std::vector<std::u16string> _placePaths;
    // True only while navigate() rebuilds the list.
    bool _filling = false;
    CStatic _placesLabel, _nameLabel, _typesLabel;
    CComboBox _places, _types;
    CButton _up, _ok, _cancel;
    CEdit _folder, _name;
    CListCtrl _list;
};

// The OK button and Enter need no entry, as OnOK() overrides the handler that CDialog already
// routes to.
BEGIN_MESSAGE_MAP(FileChooserDialog, CDialog)
afx::onCommand(kUp, &FileChooserDialog::OnUp),
    afx::onControl(CBN_SELCHANGE, kPlaces, &FileChooserDialog::OnPlace),
    afx::onControl(CBN_SELCHANGE, kTypes, &FileChooserDialog::OnType),
    afx::onNotify(LVN_ITEMCHANGED, kList, &FileChooserDialog::OnItemChanged),
    afx::onNotify(LVN_ITEMACTIVATE, kList, &FileChooserDialog::OnActivate),
    END_MESSAGE_MAP()

        class OwnProvider : public IFileDialogProvider {
public:
    FileDialogAnswer chooseFiles(const FileDialogRequest& request) override {
        FileChooserDialog dlg(&request, nullptr);
        FileDialogAnswer a;
        // When cancelled, the answer goes back as constructed, without paths.
        if (dlg.DoModal() != IDOK)
            return a;
        a.ok = true;
        a.paths = dlg.chosen;
        a.filterIndex = dlg.filterIndex;
        return a;
    }
    FolderDialogAnswer chooseFolder(const FolderDialogRequest& request) override {
        FileChooserDialog dlg(nullptr, &request);
        FolderDialogAnswer a;
        // The test for an empty result protects front() below.
        if (dlg.DoModal() != IDOK || dlg.chosen.empty())
            return a;
        a.ok = true;
        a.path = dlg.chosen.front();
        return a;
    }
};

} // namespace

std::shared_ptr<IFileDialogProvider> makeOwnFileDialogProvider() {
    return std::make_shared<OwnProvider>();
}

} // namespace afx_detail
