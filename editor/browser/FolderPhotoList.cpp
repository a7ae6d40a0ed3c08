/*
 * Keeps the model behind a folder browser: the sorted items of one folder or of the computer
 * location, with anchor, selection, hover, current file, visit history and menu commands.
 * SetFolder rebuilds the list, asks the loader for thumbnails and points the monitor at the
 * folder. Their answers come back through the post hook into HandleMessage, which patches the list
 * in place. Item 0 is the up-level entry, so searches and selection start at index 1. Indexes
 * shift as items come and go, while ids stay with their item, so late results and the current file
 * are matched by id.
 */
#include "editor/browser/FolderPhotoList.h"

#include <algorithm>
#include <set>

#include "controls/text/UiText.h"
#include "foundation/system/XPathText.h"
#include "foundation/text/XFormat.h"
#include "foundation/text/XStringSearch.h"
#include "windowsystem/shell/KnownFolders.h"
#include "windowsystem/shell/MountPoints.h"

namespace PECTRL {

namespace fs = std::filesystem;

namespace {

// Changes only A to Z, so the result does not depend on the locale; other letters stay as they are
// and must match exactly.
std::u16string lowerAscii(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

// An empty name counts as hidden too, so the callers need no check of their own.
bool hiddenName(const std::u16string& name) {
    return name.empty() || name[0] == u'.';
}

bool contains(const std::vector<std::u16string>& list, const std::u16string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

/// A folder path without its trailing separators ("/" stays).
std::u16string withoutTrailingSeparator(std::u16string path) {
    // Stops at one character, so "/a//" becomes "/a" and "/" survives as the root.
    while (path.size() > 1 && path.back() == u'/')
        path.pop_back();
    return path;
}

// "/home/Pictures" gives "Pictures"; a path that ends in a slash gives an empty text, for which
// computerPlaces shows the whole path instead.
std::u16string lastComponent(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

/// The places of the computer location: the user's folders that exist, then the mount points.
std::vector<std::pair<std::u16string, std::u16string>> computerPlaces() {
    std::vector<std::pair<std::u16string, std::u16string>> places; // name (path), caption
    std::set<std::u16string> seen;
    auto add = [&](const std::string& utf8, const std::u16string& caption) {
        std::error_code ec;
        const fs::path path = fs::u8path(utf8);
        // The error code overload does not throw, so a missing or unreadable place is just left
        // out.
        if (utf8.empty() || !fs::is_directory(path, ec))
            return;
        const std::u16string name = textOfPath(path);
        // The first entry for a path wins: a mount point at a user folder already listed is not
        // added again, and the folder's caption stays.
        if (seen.insert(name).second)
            places.emplace_back(name, caption.empty() ? name : caption);
    };
    using shell::KnownFolder;
    for (KnownFolder f :
         {KnownFolder::home, KnownFolder::desktop, KnownFolder::documents, KnownFolder::pictures,
          KnownFolder::downloads, KnownFolder::videos, KnownFolder::music}) {
        const std::string path = shell::knownFolderPath(f);
        add(path, lastComponent(utf8ToUTF16(path)));
    }
    for (const shell::MountPoint& m : shell::userMountPoints())
        add(m.path, utf8ToUTF16(m.label));
    return places;
}

} // namespace

// Returns the extension with its dot in lower case: "IMG.1.JPG" gives ".jpg". A name without a
// dot, or with its only dot in front, gives an empty text. Extension lists must hold the same form
// to match.
std::u16string PhotoListExtension(const std::u16string& name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0)
        return {};
    return lowerAscii(name.substr(dot));
}

// Natural order puts "img2" before "img10" and ignores case. Names that tie there, such as "A.jpg"
// and "a.jpg", are then ordered by code units, so two different names do not compare equal and the
// order does not depend on how the folder was read.
int CompareNamesNatural(const std::u16string& a, const std::u16string& b) {
    // An empty name sorts before any other, and two empty ones are equal.
    if (a.empty() || b.empty())
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    static const XLocale locale = XLocale::currentLocale();
    const int natural =
        compareStrings(a.data(), a.size(), b.data(), b.size(), XStringCompareMode::naturalIgnoreCase, locale);
    if (natural != 0)
        return natural;
    return compareStrings(a.data(), a.size(), b.data(), b.size(), XStringCompareMode::codeUnits, locale);
}

// Fills both lists with bare names, not paths, each in the order that PlaceItemSorted later relies
// on. A folder that cannot be opened gives two empty lists, not an error.
void EnumFolder(const std::u16string& path, const std::vector<std::u16string>& extensions,
                std::vector<std::u16string>& folders, std::vector<std::u16string>& files) {
    folders.clear();
    files.clear();
    std::error_code ec;
    fs::directory_iterator it(pathFromText(path), fs::directory_options::skip_permission_denied, ec);
    // An error while stepping ends the loop without throwing; the names gathered so far are still
    // sorted and returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::u16string name = textOfPath(it->path().filename());
        if (hiddenName(name))
            continue;
        std::error_code statusError;
        const fs::file_status status = it->status(statusError); // a link counts as what it points at
        if (statusError)
            continue; // a dangling link: nothing to show
        if (fs::is_directory(status))
            folders.push_back(name);
        else if (contains(extensions, PhotoListExtension(name)))
            files.push_back(name);
    }
    const auto less = [](const std::u16string& x, const std::u16string& y) {
        return CompareNamesNatural(x, y) < 0;
    };
    std::sort(folders.begin(), folders.end(), less);
    std::sort(files.begin(), files.end(), less);
}

CFolderZazirListModel::CFolderZazirListModel(Hooks hooks) : m_hooks(std::move(hooks)) {
    GetFileFormatPatternList(m_extensions, 255);
    GetFileFormatPatternList(m_rawExtensions, IMAGE_FORMAT_CAMERARAW);
    // The user's desktop folder when there is one; the browser makes no folder it does not write into.
    std::string desktop = shell::knownFolderPath(shell::KnownFolder::desktop);
    std::error_code ec;
    // Falls back from the desktop to the home folder and then to the root, so GoUp has a folder to
    // go to from the computer location.
    if (desktop.empty() || !fs::is_directory(fs::u8path(desktop), ec))
        desktop = shell::homeFolder();
    m_desktopFolder = withoutTrailingSeparator(utf8ToUTF16(desktop.empty() ? "/" : desktop));
}

CFolderZazirListModel::~CFolderZazirListModel() {
    Shutdown();
}

// Must succeed before thumbnails and folder changes can arrive; a second call after success does
// nothing. Both callbacks hold a copy of the post hook and not the model.
bool CFolderZazirListModel::Start() {
    if (m_started)
        return true;
    const auto post = m_hooks.post;
    // release hands the result over to the message, and HandleMessage takes it back into a
    // unique_ptr. Without a post hook the result is freed here when the lambda ends.
    if (!m_loader.Start([post](std::unique_ptr<THUMBNAIL_RESULT> result) {
            if (post)
                post(WMP_PHOTOLIST_THUMBNAIL, result.release());
        }))
        return false;
    m_monitor.setCallback(
        [post](GS_FILE::FolderChange* change, void*) -> int32_t {
            if (post)
                post(WMP_PHOTOLIST_FOLDER_CHANGE, change);
            else
                delete change;
            return 0;
        },
        this);
    if (!m_monitor.start())
        return false;
    m_started = true;
    return true;
}

void CFolderZazirListModel::Shutdown() {
    // First: the list's end does not wait for the thumbnail being read, which can take long on a busy
    // machine (the window has gone meanwhile, and the program's end waits on this).
    m_loader.Quit();
    Clear();
    m_history.clear();
    m_historyPos = -1;
    // A change that still comes in after this is freed on the spot and not posted to a list that
    // has ended.
    m_monitor.setCallback(
        [](GS_FILE::FolderChange* change, void*) -> int32_t {
            delete change;
            return 0;
        },
        nullptr);
    m_started = false;
}

void CFolderZazirListModel::Notify(uint32_t code) const {
    if (m_hooks.notify)
        m_hooks.notify(code);
}

void CFolderZazirListModel::ItemsChanged() const {
    if (m_hooks.itemsChanged)
        m_hooks.itemsChanged();
}

// Meaningful only while m_location is a real folder; AddItem and RenameItem rule out the computer
// location before they call it.
fs::path CFolderZazirListModel::EntryPath(const std::u16string& name) const {
    return pathFromText(m_location) / pathFromText(name);
}

bool CFolderZazirListModel::IsSupportedFile(const std::u16string& name) const {
    const std::u16string ext = PhotoListExtension(name);
    return !ext.empty() && contains(m_extensions, ext);
}

bool CFolderZazirListModel::IsRawFile(const std::u16string& name) const {
    const std::u16string ext = PhotoListExtension(name);
    return !ext.empty() && contains(m_rawExtensions, ext);
}

// Returns -1 when nothing matches. The up-level entry is skipped, so its "<..>" name is not found
// even if a real entry is called that.
int64_t CFolderZazirListModel::FindItem(const std::u16string& name) const {
    for (size_t i = 1; i < m_items.size(); ++i)
        if (m_items[i]->name == name)
            return static_cast<int64_t>(i);
    return -1;
}

int64_t CFolderZazirListModel::FindItemById(uint64_t id) const {
    for (size_t i = 1; i < m_items.size(); ++i)
        if (m_items[i]->id == id)
            return static_cast<int64_t>(i);
    return -1;
}

// The list keeps ownership: the pointer is good only until the item is removed or the folder is
// listed again. An index out of range gives null.
const CFolderZazirListModel::LISTITEM* CFolderZazirListModel::GetItem(int64_t index) const {
    return index >= 0 && index < GetItemCount() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

std::unique_ptr<CFolderZazirListModel::LISTITEM> CFolderZazirListModel::MakeItem(const std::u16string& name,
                                                                                 bool folder) {
    auto item = std::make_unique<LISTITEM>();
    item->isFolder = folder ? 1 : 0;
    item->isRaw = !folder && IsRawFile(name) ? 1 : 0;
    item->name = name;
    item->caption = name;
    // Clear does not reset the counter, so an item of a new listing does not share an id with one
    // from the listing before, and a late thumbnail cannot land on the wrong item.
    item->id = m_nextId++;
    return item;
}

// Lower case is needed because PhotoListExtension returns it. The items already listed stay as
// they are; the new set counts from the next listing or added file.
void CFolderZazirListModel::SetExtensions(const std::vector<std::u16string>& extensions) {
    m_extensions.clear();
    for (const std::u16string& e : extensions)
        m_extensions.push_back(lowerAscii(e));
}

// Empties the list but keeps the history and the current file's name and folder, so
// FindCurrentItem can mark that file again when its folder is next listed.
void CFolderZazirListModel::Clear() {
    // The sources are stopped before the items go, so no new work is started for a list that is
    // being emptied.
    m_monitor.clearFolder();
    m_loader.Stop(true);
    m_items.clear();
    m_hover = m_anchor = -1;
    m_currentId = 0;
    m_selectedFiles = m_selectedFolders = m_folderCount = m_fileCount = 0;
    m_location.clear();
    if (m_hooks.cleared)
        m_hooks.cleared();
}

// Accepts the computer location or an absolute path; anything else returns false and leaves the
// list untouched. A folder that cannot be read still becomes the location, with just the up-level
// entry in it.
bool CFolderZazirListModel::SetFolder(const std::u16string& location) {
    const bool computer = location == kComputerLocation;
    if (!computer && (location.empty() || location[0] != u'/'))
        return false;
    const std::u16string path = computer ? location : withoutTrailingSeparator(location);
    // Compared after trimming, so "/a/" while "/a" is shown changes nothing and adds no history.
    // OnFolderChange empties m_location first to get past this test.
    if (path == m_location)
        return true;
    // Read before Clear, which resets the anchor and destroys the items; both values go into the
    // history entry of the folder being left.
    const int64_t anchor = m_anchor;
    const int anchorSelected = m_anchor >= 1 ? m_items[static_cast<size_t>(m_anchor)]->selected : 0;
    Clear();
    m_location = path;

    auto up = std::make_unique<LISTITEM>();
    up->isFolder = up->isUpLevel = 1;
    up->name = u"<..>";
    up->caption = GetLangString(u"IDS_FOLDERBROWSER_TEXT_UPLEVEL");
    up->id = m_nextId++;
    // Has to be the first item: the rest of the class takes index 0 for the up-level entry.
    m_items.push_back(std::move(up));
    std::vector<const LISTITEM*> files;
    if (computer) {
        for (const auto& [name, caption] : computerPlaces()) {
            auto item = MakeItem(name, true);
            item->caption = caption;
            m_items.push_back(std::move(item));
            ++m_folderCount;
        }
    } else {
        std::vector<std::u16string> folderNames, fileNames;
        EnumFolder(path, m_extensions, folderNames, fileNames);
        for (const std::u16string& name : folderNames)
            m_items.push_back(MakeItem(name, true));
        for (const std::u16string& name : fileNames) {
            m_items.push_back(MakeItem(name, false));
            // The raw pointer stays valid while m_items grows, because the vector moves the
            // unique_ptrs and not the items they own.
            files.push_back(m_items.back().get());
        }
        m_folderCount = static_cast<int>(folderNames.size());
        m_fileCount = static_cast<int>(fileNames.size());
    }
    if (!files.empty())
        PostListRequest(files, true);
    m_anchor = 0;
    // The computer location is no directory, so there is nothing to watch.
    if (!computer)
        m_monitor.setFolder(path);
    ItemsChanged();

    // m_historyPos still names the folder being left here, so this must come before the position
    // moves.
    if (m_historyPos >= 0) {
        m_history[static_cast<size_t>(m_historyPos)].anchor = anchor;
        m_history[static_cast<size_t>(m_historyPos)].anchorSelected = anchorSelected;
    }
    // The newest visit is at the front, so going back raises the position and going forward lowers
    // it. A relisting changes neither the position nor the entries.
    if (m_movingBack) {
        ++m_historyPos;
    } else if (m_movingForward) {
        --m_historyPos;
    } else if (!m_relisting) {
        // A new visit drops the entries ahead of the position. With C, B, A and position 1 (at B),
        // opening D erases C and leaves D, B, A with position 0.
        m_history.erase(m_history.begin(), m_history.begin() + std::max<int64_t>(m_historyPos, 0));
        m_history.insert(m_history.begin(), HISTORY_ITEM{path, -1, 0});
        m_historyPos = 0;
    }
    FindCurrentItem();
    // Told last, when items, counts, anchor and history agree, since a listener may read them at
    // once.
    for (uint32_t code : {PLN_COUNT_CHANGED, PLN_FOLDER_LISTED, PLN_HOVER_CHANGED, PLN_SELECTION_CHANGED})
        Notify(code);
    return true;
}

// With forced set, each entry says it was never loaded, whatever thumbnail the item already has;
// otherwise the item's own load time goes along.
void CFolderZazirListModel::PostListRequest(const std::vector<const LISTITEM*>& items, bool forced) {
    auto request = std::make_unique<THUMBNAIL_REQUEST>();
    request->folder = m_location;
    for (const LISTITEM* item : items)
        request->entries.push_back(
            THUMBNAIL_ENTRY{item->id, item->name, forced ? kNeverLoaded : item->loadedTime});
    m_loader.PostListRequest(std::move(request));
}

// Goes to the parent and selects the folder just left. The root leads to the computer location,
// and that leads on to the desktop folder, where nothing is selected.
void CFolderZazirListModel::GoUp() {
    // A copy, because SetFolder overwrites m_location and the old path is still needed afterwards.
    const std::u16string old = m_location;
    if (old.empty())
        return;
    std::u16string left;
    if (old == kComputerLocation) {
        SetFolder(m_desktopFolder);
        return;
    }
    if (old == u"/") {
        SetFolder(kComputerLocation);
        left = old; // the root is listed by its path
    } else {
        // "/a/b" has its last slash at 2, which gives the parent "/a" and the name "b"; "/a" has
        // it at 0, where the empty rest must become "/".
        const size_t slash = old.rfind(u'/');
        SetFolder(slash == 0 ? std::u16string(u"/") : old.substr(0, slash));
        left = old.substr(slash + 1);
    }
    SelectByName(left, true);
}

// Older visits lie at higher positions, so there must be one behind the current; an empty history
// has position -1.
bool CFolderZazirListModel::CanGoBack() const {
    return m_historyPos >= 0 && m_historyPos < static_cast<int64_t>(m_history.size()) - 1;
}

bool CFolderZazirListModel::CanGoForward() const {
    return m_historyPos > 0;
}

// The flag makes SetFolder move the position instead of adding a visit. The saved anchor is an
// index, so ShowItem ignores it when the folder now has fewer items, or when it is -1.
void CFolderZazirListModel::GoBack() {
    if (!CanGoBack())
        return;
    const HISTORY_ITEM entry = m_history[static_cast<size_t>(m_historyPos + 1)];
    m_movingBack = true;
    SetFolder(entry.path);
    m_movingBack = false;
    ShowItem(entry.anchor, entry.anchorSelected != 0);
}

void CFolderZazirListModel::GoForward() {
    if (!CanGoForward())
        return;
    const HISTORY_ITEM entry = m_history[static_cast<size_t>(m_historyPos - 1)];
    m_movingForward = true;
    SetFolder(entry.path);
    m_movingForward = false;
    ShowItem(entry.anchor, entry.anchorSelected != 0);
}

// For changes that touch many items at once; single toggles and removals adjust the counters
// directly.
void CFolderZazirListModel::RecountSelection() {
    m_selectedFiles = m_selectedFolders = 0;
    for (size_t i = 1; i < m_items.size(); ++i)
        if (m_items[i]->selected)
            ++(m_items[i]->isFolder ? m_selectedFolders : m_selectedFiles);
}

// Centres the item and, with select, makes it the only selected one and the anchor. Index 0 is
// centred but cannot be selected: the selection then stays as it was, though the listeners are
// still told.
bool CFolderZazirListModel::ShowItem(int64_t index, bool select) {
    if (index < 0 || index >= GetItemCount())
        return false;
    if (m_hooks.centreItem)
        m_hooks.centreItem(index);
    if (!select)
        return true;
    if (index != 0) {
        for (auto& item : m_items)
            item->selected = 0;
        m_items[static_cast<size_t>(index)]->selected = 1;
        m_anchor = index;
        RecountSelection();
    }
    ItemsChanged();
    Notify(PLN_SELECTION_CHANGED);
    return true;
}

// Shift wins over ctrl when both are held. A plain or ctrl click on the up-level entry or on no
// item leaves the selection alone.
void CFolderZazirListModel::ClickSelect(int64_t index, bool ctrl, bool shift) {
    const int64_t count = GetItemCount();
    if (shift) {
        // No item under the click extends the range to the last one. The anchor stays put, so with
        // anchor 3 a shift click on 6 selects 3 to 6, and a next one on 1 selects 1 to 3.
        const int64_t end = index < 0 ? count - 1 : index;
        const int64_t lo = std::min(m_anchor, end), hi = std::max(m_anchor, end);
        for (int64_t i = 1; i < count; ++i)
            m_items[static_cast<size_t>(i)]->selected = i >= lo && i <= hi ? 1 : 0;
        RecountSelection();
    } else if (ctrl) {
        if (index > 0 && index < count) {
            LISTITEM& item = *m_items[static_cast<size_t>(index)];
            item.selected = !item.selected;
            int& counter = item.isFolder ? m_selectedFolders : m_selectedFiles;
            counter += item.selected ? 1 : -1;
            // The anchor moves here even when the click has just deselected the item.
            m_anchor = index;
        }
    } else if (index > 0 && index < count) {
        for (auto& item : m_items)
            item->selected = 0;
        m_items[static_cast<size_t>(index)]->selected = 1;
        m_anchor = index;
        RecountSelection();
    }
    Notify(PLN_SELECTION_CHANGED);
}

void CFolderZazirListModel::DeselectAll(bool anchorToUpLevel) {
    for (auto& item : m_items)
        item->selected = 0;
    m_selectedFiles = m_selectedFolders = 0;
    if (anchorToUpLevel)
        m_anchor = 0;
    Notify(PLN_SELECTION_CHANGED);
}

// An item that is already selected keeps the whole selection, so a menu command can act on all of
// it; any other item is selected alone first.
void CFolderZazirListModel::SelectForMenu(int64_t index) {
    if (index < 1 || index >= GetItemCount())
        return;
    if (m_items[static_cast<size_t>(index)]->selected) {
        m_anchor = index;
        return;
    }
    ClickSelect(index, false, false);
}

// With items 2 and 5 selected and index 7 this gives 2 and 5. With only 2 selected it gives 7,
// since a single selected item does not outweigh the one asked for. The up-level entry is not
// returned.
std::vector<int64_t> CFolderZazirListModel::CommandItems(int64_t index) const {
    std::vector<int64_t> out;
    if (m_selectedFiles + m_selectedFolders >= 2) {
        for (size_t i = 1; i < m_items.size(); ++i)
            if (m_items[i]->selected)
                out.push_back(static_cast<int64_t>(i));
    } else if (index >= 1 && index < GetItemCount()) {
        out.push_back(index);
    }
    return out;
}

bool CFolderZazirListModel::SelectByName(const std::u16string& name, bool select) {
    const int64_t index = FindItem(name);
    return index >= 0 && ShowItem(index, select);
}

void CFolderZazirListModel::SetHover(int64_t index) {
    // Anything out of range becomes -1, so moving about over empty space tells the listeners only
    // once.
    index = index >= 0 && index < GetItemCount() ? index : -1;
    if (index == m_hover)
        return;
    m_hover = index;
    Notify(PLN_HOVER_CHANGED);
}

// A null or empty path, or one that is no regular file, forgets the current file. The file need
// not be in the shown folder: its name is kept until that folder is listed.
void CFolderZazirListModel::SetCurrentFile(const char16_t* path) {
    m_currentId = 0;
    std::error_code ec;
    const fs::path file = path ? pathFromText(path) : fs::path();
    if (path && *path && fs::is_regular_file(file, ec)) {
        m_currentName = textOfPath(file.filename());
        // Trimmed the same way as m_location, because FindCurrentItem compares the two as plain
        // text.
        m_currentFolder = withoutTrailingSeparator(textOfPath(file.parent_path()));
        FindCurrentItem();
    } else {
        m_currentName.clear();
        m_currentFolder.clear();
    }
    ItemsChanged();
}

void CFolderZazirListModel::FindCurrentItem() {
    m_currentId = 0;
    if (m_currentFolder.empty() || m_currentFolder != m_location)
        return;
    const int64_t index = FindItem(m_currentName);
    if (index >= 1 && !m_items[static_cast<size_t>(index)]->isFolder)
        m_currentId = m_items[static_cast<size_t>(index)]->id;
}

// Looked up by id each time, so inserting and removing items need not correct a stored index. Id 0
// stands for no current file.
int64_t CFolderZazirListModel::GetCurrentIndex() const {
    return m_currentId ? FindItemById(m_currentId) : -1;
}

int CFolderZazirListModel::IsFolderItem(const std::u16string& name) const {
    const int64_t index = FindItem(name);
    return index >= 1 ? m_items[static_cast<size_t>(index)]->isFolder : 0;
}

std::u16string CFolderZazirListModel::GetAnchorCaption() const {
    return m_anchor >= 1 && m_anchor < GetItemCount() ? m_items[static_cast<size_t>(m_anchor)]->caption
                                                      : std::u16string();
}

std::u16string CFolderZazirListModel::GetHoverCaption() const {
    return m_hover >= 1 && m_hover < GetItemCount() ? m_items[static_cast<size_t>(m_hover)]->caption
                                                    : std::u16string();
}

// Refuses id 0, a null text and an id already in use.
bool CFolderZazirListModel::AddCommand(int leftSide, uint16_t id, const char16_t* text,
                                       const char16_t* iconName, int forFiles, int forRaw, int forFolders) {
    if (id == 0 || !text)
        return false;
    for (const COMMAND_ITEM& c : m_commands)
        if (c.id == id)
            return false;
    COMMAND_ITEM command{id, text, nullptr, nullptr, leftSide, forFiles, forRaw, forFolders};
    if (iconName && *iconName) {
        const std::u16string name = iconName;
        command.icon = GetIconImage(name.c_str());
        command.hotIcon = GetIconImage((name + u"_hot").c_str());
        // The normal and the hot picture must both be found or both be absent: a name "crop" needs
        // "crop" and "crop_hot". A command with neither is still added.
        if ((command.icon == nullptr) != (command.hotIcon == nullptr))
            return false;
    }
    m_commands.push_back(std::move(command));
    return true;
}

// ---- thumbnails ----

void CFolderZazirListModel::StopThumbnails(bool wait) {
    m_loader.Stop(wait);
}

void CFolderZazirListModel::RequestAllThumbnails(bool skipSelected) {
    std::vector<const LISTITEM*> files;
    for (size_t i = 1; i < m_items.size(); ++i)
        if (!m_items[i]->isFolder && !(skipSelected && m_items[i]->selected))
            files.push_back(m_items[i].get());
    if (!files.empty())
        PostListRequest(files, true);
}

// Both ends are clamped to the list; for an empty list last becomes -1 and the loop does not run.
// Each entry carries the item's real load time, unlike the forced requests.
void CFolderZazirListModel::RequestVisibleThumbnails(int64_t first, int64_t last) {
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, GetItemCount() - 1);
    auto request = std::make_unique<THUMBNAIL_REQUEST>();
    request->folder = m_location;
    for (int64_t i = first; i <= last; ++i) {
        const LISTITEM& item = *m_items[static_cast<size_t>(i)];
        if (!item.isFolder)
            request->entries.push_back(THUMBNAIL_ENTRY{item.id, item.name, item.loadedTime});
    }
    if (!request->entries.empty())
        m_loader.PostPriorityRequest(std::move(request));
}

void CFolderZazirListModel::OnThumbnailLoaded(THUMBNAIL_RESULT& result) {
    // A result may have been under way when the folder changed, so one for another folder, without
    // an item id or with an empty picture is dropped.
    if (result.folder != m_location || !result.item || result.image.image().isEmpty())
        return;
    const int64_t index = FindItemById(result.item);
    if (index < 1)
        return;
    LISTITEM& item = *m_items[static_cast<size_t>(index)];
    if (item.isFolder)
        return;
    // The swap leaves the previous thumbnail in the result, which HandleMessage frees.
    item.thumbnail.swap(result.image);
    item.loadedTime = std::chrono::file_clock::now();
    if (m_hooks.thumbnailArrived)
        m_hooks.thumbnailArrived(index);
}

// ---- changes in the folder ----

void CFolderZazirListModel::HandleMessage(uint32_t message, void* payload) {
    if (message == WMP_PHOTOLIST_FOLDER_CHANGE) {
        std::unique_ptr<GS_FILE::FolderChange> change(static_cast<GS_FILE::FolderChange*>(payload));
        if (change)
            OnFolderChange(*change);
    } else if (message == WMP_PHOTOLIST_THUMBNAIL) {
        std::unique_ptr<THUMBNAIL_RESULT> result(static_cast<THUMBNAIL_RESULT*>(payload));
        if (result)
            OnThumbnailLoaded(*result);
    }
}

void CFolderZazirListModel::OnFolderChange(const GS_FILE::FolderChange& change) {
    switch (change.kind) {
    case GS_FILE::Added:
        AddItem(change.name);
        break;
    case GS_FILE::Removed:
        RemoveItem(change.name);
        break;
    case GS_FILE::Modified:
        RefreshItem(change.name);
        break;
    case GS_FILE::Renamed:
        RenameItem(change.oldName, change.name);
        break;
    case GS_FILE::Overflow: {
        // Changes were lost on the way: list the folder again, keeping the history and the anchor.
        if (m_location.empty() || m_location == kComputerLocation)
            break;
        // The location is copied because it is cleared below, and the anchor is kept by name
        // because its index may differ in the new listing. Other selected items do not stay
        // selected.
        const std::u16string location = m_location;
        const std::u16string anchorName = m_anchor >= 1 ? m_items[static_cast<size_t>(m_anchor)]->name : u"";
        const bool anchorSelected = m_anchor >= 1 && m_items[static_cast<size_t>(m_anchor)]->selected;
        m_location.clear();
        m_relisting = true;
        SetFolder(location);
        m_relisting = false;
        if (!anchorName.empty())
            SelectByName(anchorName, anchorSelected);
        break;
    }
    default:
        break;
    }
}

// Adds an entry only if it still exists, is a folder or a supported file and is not listed yet;
// the last matters when a change reports something that the listing already found.
bool CFolderZazirListModel::AddItem(const std::u16string& name) {
    if (m_location.empty() || m_location == kComputerLocation || hiddenName(name) ||
        name.find(u'/') != std::u16string::npos)
        return false;
    std::error_code ec;
    const fs::file_status status = fs::status(EntryPath(name), ec);
    if (ec || !fs::exists(status) || FindItem(name) >= 0)
        return false;
    const bool folder = fs::is_directory(status);
    if (!folder && !IsSupportedFile(name))
        return false;
    return InsertItemSorted(MakeItem(name, folder));
}

bool CFolderZazirListModel::InsertItemSorted(std::unique_ptr<LISTITEM> item) {
    if (!item || item->name.empty())
        return false;
    const bool folder = item->isFolder != 0;
    // The item is placed before the count goes up and the listeners are told, so the new count
    // matches the list.
    PlaceItemSorted(std::move(item));
    ++(folder ? m_folderCount : m_fileCount);
    Notify(PLN_COUNT_CHANGED);
    return true;
}

// Keeps the order of up-level entry, folders, then files, each group by CompareNamesNatural. It
// does not touch the counts, which lets RenameItem use it to move an item.
void CFolderZazirListModel::PlaceItemSorted(std::unique_ptr<LISTITEM> item) {
    size_t at = m_items.size();
    for (size_t i = 1; i < m_items.size(); ++i) {
        const LISTITEM& other = *m_items[i];
        const int c = CompareNamesNatural(other.name, item->name);
        // A folder stops at the first larger folder or the first file; a file passes all folders.
        // With the up-level entry, A, C and 1.jpg, folder B goes to index 2 and file 0.jpg to
        // index 3.
        if (item->isFolder ? (!other.isFolder || c > 0) : (!other.isFolder && c > 0)) {
            at = i;
            break;
        }
    }
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    // Keeps the anchor on the same item: if it was on C at 2 and B goes in there, it moves to 3.
    if (m_anchor >= static_cast<int64_t>(at))
        ++m_anchor;
    ItemsChanged();
}

void CFolderZazirListModel::RemoveItem(const std::u16string& name) {
    const int64_t index = name.empty() ? -1 : FindItem(name);
    if (index < 1)
        return;
    // These are read before the erase, which destroys the item.
    const bool folder = m_items[static_cast<size_t>(index)]->isFolder != 0;
    const bool selected = m_items[static_cast<size_t>(index)]->selected != 0;
    const bool current = m_items[static_cast<size_t>(index)]->id == m_currentId && m_currentId;
    m_items.erase(m_items.begin() + index);
    // An anchor on the removed item falls back to the up-level entry; one further down moves up by
    // one with its item.
    if (m_anchor == index)
        m_anchor = 0;
    else if (m_anchor > index)
        --m_anchor;
    if (current) {
        m_currentId = 0;
        m_currentName.clear();
        m_currentFolder.clear();
    }
    ItemsChanged();
    --(folder ? m_folderCount : m_fileCount);
    Notify(PLN_COUNT_CHANGED);
    if (selected) {
        --(folder ? m_selectedFolders : m_selectedFiles);
        Notify(PLN_SELECTION_CHANGED);
    }
}

// The old thumbnail stays in place until the new one arrives through OnThumbnailLoaded.
void CFolderZazirListModel::RefreshItem(const std::u16string& name) {
    const int64_t index = FindItem(name);
    if (index < 1)
        return;
    const LISTITEM& item = *m_items[static_cast<size_t>(index)];
    auto request = std::make_unique<THUMBNAIL_REQUEST>();
    request->folder = m_location;
    request->entries.push_back(THUMBNAIL_ENTRY{item.id, item.name, item.loadedTime});
    m_loader.PostPriorityRequest(std::move(request));
}

// Moves the existing item instead of removing and adding one, so its id, thumbnail and selection
// survive.
void CFolderZazirListModel::RenameItem(const std::u16string& oldName, const std::u16string& newName) {
    if (oldName.empty() || newName.empty() || m_location.empty() || m_location == kComputerLocation)
        return;
    std::error_code ec;
    const fs::file_status status = fs::status(EntryPath(newName), ec);
    // A vanished entry counts as a folder: the name alone cannot tell.
    const bool listable = ec || !fs::exists(status) || fs::is_directory(status) || IsSupportedFile(newName);
    // A rename over a listed entry replaces it: the list keeps one item per name.
    if (oldName != newName && FindItem(oldName) >= 1 && FindItem(newName) >= 1)
        RemoveItem(newName);
    // Searched only now, because removing the replaced entry may have shifted the index.
    const int64_t index = FindItem(oldName);
    // The old name was not listed, as when "a.tmp" becomes "a.jpg": for the list this is a new
    // entry.
    if (index < 1) {
        if (listable)
            AddItem(newName);
        return;
    }
    // The reverse case: "a.jpg" renamed to ".a.jpg" or to an unsupported extension leaves the
    // list.
    if (!listable || hiddenName(newName)) {
        RemoveItem(oldName);
        return;
    }
    std::u16string anchorName = m_anchor >= 1 ? m_items[static_cast<size_t>(m_anchor)]->name : u"";
    if (anchorName == oldName)
        anchorName = newName;
    // At 0 the anchor is not shifted by PlaceItemSorted, which inserts at 1 or later; findAnchor
    // sets it again by name.
    m_anchor = 0;
    std::unique_ptr<LISTITEM> item = std::move(m_items[static_cast<size_t>(index)]);
    // The moved-from slot is null, so it must go before anything walks the list.
    m_items.erase(m_items.begin() + index);
    item->name = item->caption = newName;
    const bool folder = item->isFolder != 0;
    const bool selected = item->selected != 0;
    const uint64_t id = item->id;
    if (!folder)
        item->isRaw = IsRawFile(newName) ? 1 : 0;
    // A rename lists as many as before; the status is told once the anchor is found again, so it
    // never shows a count or a name from halfway through.
    PlaceItemSorted(std::move(item));
    const auto findAnchor = [&] {
        m_anchor = anchorName.empty() ? 0 : std::max<int64_t>(FindItem(anchorName), 0);
    };
    findAnchor();
    // The current file keeps its mark by id; the name must follow so that a later listing finds it
    // again.
    if (id == m_currentId)
        m_currentName = newName;
    Notify(PLN_COUNT_CHANGED);
    if (selected) {
        // ShowItem makes the renamed item the only selected one and moves the anchor to it, so the
        // anchor is put back afterwards.
        ShowItem(FindItemById(id), true);
        findAnchor();
    }
    ItemsChanged();
}

} // namespace PECTRL
