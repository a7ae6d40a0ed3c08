#pragma once
// The folder photo list's model: one location (a folder with its visible subfolders and supported
// photos, or the computer with the user's folders and mount points), its items in natural order,
// the back/forward history, the selection and anchor, the photo open in the editor, and how the
// list follows the folder on disk (the folder monitor's records) and takes in loaded thumbnails.
// It owns the thumbnail loader and the folder monitor; both reach it only through the poster the
// owner gives (a posted window message in the photo list window, a mailbox in the tests), and every
// operation runs on the owner's (UI) thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/images/DpiAwareImage.h"
#include "editor/browser/ThumbnailLoader.h"
#include "foundation/thread/XFolderMonitor.h"

namespace PECTRL {

/// The location of the computer: the user's folders and the mount points.
inline constexpr const char16_t* kComputerLocation = u"<COMPUTER>";

/// Notification codes of the folder photo list to its parent.
enum : uint32_t {
    PLN_FOLDER_LISTED = 120,
    PLN_COUNT_CHANGED = 121,
    PLN_FILE_OPEN = 122,
    PLN_HOVER_CHANGED = 123,
    PLN_SELECTION_CHANGED = 124,
    PLN_CONTEXT_MENU = 125,
    PLN_COMMAND = 126,
};

/// Messages posted to the list's owner: a folder change record (payload GS_FILE::FolderChange*) and a
/// loaded thumbnail (payload THUMBNAIL_RESULT*).
enum : uint32_t {
    WMP_PHOTOLIST_FOLDER_CHANGE = 1043,
    WMP_PHOTOLIST_THUMBNAIL = 1044,
};

/// The lower-cased extension of a name with its dot (".jpg"); empty for none (".jpg" alone is a
/// hidden name, not an extension).
std::u16string PhotoListExtension(const std::u16string& name);

/// -1, 0 or 1 as a sorts before, equal to or after b: the shorter first when either is empty, else
/// the current locale's order without case and with digit runs compared as numbers ("img2" before
/// "img10"). Names that differ only in case are different files here: they compare by their code
/// units last, so that both are listed.
int CompareNamesNatural(const std::u16string& a, const std::u16string& b);

/// Lists one folder: its visible subfolders and its files whose lower-cased extension is one of
/// `extensions` (".jpg", ...), both in natural order. Entries whose names start with "." are
/// hidden. An unreadable folder gives nothing.
void EnumFolder(const std::u16string& path, const std::vector<std::u16string>& extensions,
                std::vector<std::u16string>& folders, std::vector<std::u16string>& files);

/// The folder photo list's model.
class CFolderZazirListModel {
public:
    /// One tile.
    struct LISTITEM {
        int isFolder = 0;  ///< up-level item, folders and the computer's places
        int isUpLevel = 0; ///< only item 0
        int isRaw = 0;     ///< a camera RAW file
        /// File or folder name; for the computer's places the absolute path; "<..>" for item 0.
        std::u16string name;
        std::u16string caption;
        int selected = 0;
        /// The loaded thumbnail (8-bit BGRA, Adobe RGB (1998)); empty until loaded.
        CImageDataInfo thumbnail;
        /// When the thumbnail was taken in; kNeverLoaded until then.
        ThumbnailTime loadedTime = kNeverLoaded;
        /// Identity across threads: never reused while the model lives.
        uint64_t id = 0;
    };
    /// One entry of the back/forward history.
    struct HISTORY_ITEM {
        std::u16string path;
        int64_t anchor = -1;
        int anchorSelected = 0;
    };
    /// A command icon of the tiles.
    struct COMMAND_ITEM {
        uint16_t id = 0;
        std::u16string text;
        CDpiAwareImage* icon = nullptr;
        CDpiAwareImage* hotIcon = nullptr;
        int leftSide = 0;
        int forFiles = 0;
        int forRaw = 0;
        int forFolders = 0;
    };
    /// What the model tells its owner.
    struct Hooks {
        /// A notification for the parent (PLN_*).
        std::function<void(uint32_t code)> notify;
        /// Posts a message with its payload to the owner's thread, which hands it to HandleMessage.
        std::function<void(uint32_t message, void* payload)> post;
        /// The items changed in number or order (lay out again and redraw).
        std::function<void()> itemsChanged;
        /// Centre this item in the view.
        std::function<void(int64_t index)> centreItem;
        /// A thumbnail arrived for this item (redraw its tile when it is in view).
        std::function<void(int64_t index)> thumbnailArrived;
        /// The list was emptied (the view goes back to its start).
        std::function<void()> cleared;
    };

    /// Supported extensions of every image format; the desktop folder for GoUp from the computer.
    explicit CFolderZazirListModel(Hooks hooks);
    ~CFolderZazirListModel();
    CFolderZazirListModel(const CFolderZazirListModel&) = delete;
    CFolderZazirListModel& operator=(const CFolderZazirListModel&) = delete;

    /// Starts the thumbnail loader and the folder monitor; false when either cannot start.
    bool Start();
    /// Empties the list, stops the monitor and ends the loader (waits for the file it decodes).
    void Shutdown();

    /// Lists a location (an absolute folder path or kComputerLocation); false only for anything
    /// else (a relative path), with nothing changed. The same location again changes nothing.
    bool SetFolder(const std::u16string& path);
    /// Lists the parent location and selects the item that was left.
    void GoUp();
    void GoBack();
    void GoForward();
    bool CanGoBack() const;
    bool CanGoForward() const;
    /// Centres an item and with `select` makes it the only selection and the anchor (item 0 is
    /// never selected); false for an index out of range.
    bool ShowItem(int64_t index, bool select);
    bool SelectByName(const std::u16string& name, bool select);
    /// Remembers the photo open in the editor (null or empty: none).
    void SetCurrentFile(const char16_t* path);
    void SetExtensions(const std::vector<std::u16string>& extensions);
    /// Registers a command icon ("icon_" + iconName and its "_hot" twin from the icon images; an
    /// empty name registers a command that is never drawn). False for id 0, a null text, an id
    /// already registered, or an icon without its twin.
    bool AddCommand(int leftSide, uint16_t id, const char16_t* text, const char16_t* iconName, int forFiles,
                    int forRaw, int forFolders);
    const std::vector<COMMAND_ITEM>& GetCommands() const { return m_commands; }
    int IsFolderItem(const std::u16string& name) const;
    std::u16string GetAnchorCaption() const;
    std::u16string GetHoverCaption() const;
    /// Empties the list: the loader stops and is idle before the items go.
    void Clear();

    // ---- selection by the pointer and the keys ----
    /// A click on item `index` (negative: beyond the last item): Shift selects exactly the items
    /// from the anchor to it (the anchor stays), Ctrl flips it and makes it the anchor, neither makes
    /// it the only selection and the anchor; item 0 is never selected. Notifies the selection.
    void ClickSelect(int64_t index, bool ctrl, bool shift);
    /// Deselects everything (with `anchorToUpLevel` the anchor becomes item 0) and notifies.
    void DeselectAll(bool anchorToUpLevel);
    /// Before a context menu on item `index`: a selected item becomes the anchor and the selection
    /// stays; any other becomes the only selection (notified).
    void SelectForMenu(int64_t index);
    /// What a command on item `index` works on: the selected items in list order when two or more
    /// are selected, else that item alone.
    std::vector<int64_t> CommandItems(int64_t index) const;

    // ---- thumbnails ----
    /// Stops the loader's work; with `wait` until it is idle.
    void StopThumbnails(bool wait);
    /// Asks for every file's thumbnail (without the selected ones with `skipSelected`), forced.
    void RequestAllThumbnails(bool skipSelected);
    /// Asks first for the files among the items first..last (the tiles in view).
    void RequestVisibleThumbnails(int64_t first, int64_t last);

    // ---- changes in the folder ----
    bool AddItem(const std::u16string& name);
    void RemoveItem(const std::u16string& name);
    void RefreshItem(const std::u16string& name);
    void RenameItem(const std::u16string& oldName, const std::u16string& newName);

    /// Handles a message the model posted through the hooks and frees its payload.
    void HandleMessage(uint32_t message, void* payload);

    // ---- state ----
    const std::u16string& GetLocation() const { return m_location; }
    int64_t GetItemCount() const { return static_cast<int64_t>(m_items.size()); }
    /// The item at an index; null outside the list.
    const LISTITEM* GetItem(int64_t index) const;
    int64_t GetAnchor() const { return m_anchor; }
    int64_t GetHover() const { return m_hover; }
    void SetHover(int64_t index);
    int GetSelectedFiles() const { return m_selectedFiles; }
    int GetSelectedFolders() const { return m_selectedFolders; }
    int GetFolderCount() const { return m_folderCount; }
    int GetFileCount() const { return m_fileCount; }
    /// The item of the photo open in the editor; -1 when it is not listed.
    int64_t GetCurrentIndex() const;
    const std::u16string& GetCurrentName() const { return m_currentName; }
    const std::vector<HISTORY_ITEM>& GetHistory() const { return m_history; }
    int64_t GetHistoryPosition() const { return m_historyPos; }
    const std::vector<std::u16string>& GetExtensions() const { return m_extensions; }
    /// The thumbnail loader (tests and benchmarks replace how it reads a file).
    CThumbnailLoader& Loader() { return m_loader; }

private:
    std::filesystem::path EntryPath(const std::u16string& name) const;
    bool IsSupportedFile(const std::u16string& name) const;
    bool IsRawFile(const std::u16string& name) const;
    int64_t FindItem(const std::u16string& name) const;
    int64_t FindItemById(uint64_t id) const;
    std::unique_ptr<LISTITEM> MakeItem(const std::u16string& name, bool folder);
    bool InsertItemSorted(std::unique_ptr<LISTITEM> item);
    /// Puts the item at its natural place (the anchor moves with the items after it) without counting it.
    void PlaceItemSorted(std::unique_ptr<LISTITEM> item);
    void FindCurrentItem();
    void RecountSelection();
    void OnFolderChange(const GS_FILE::FolderChange& change);
    void OnThumbnailLoaded(THUMBNAIL_RESULT& result);
    void PostListRequest(const std::vector<const LISTITEM*>& items, bool forced);
    void Notify(uint32_t code) const;
    void ItemsChanged() const;

    Hooks m_hooks;
    std::vector<std::unique_ptr<LISTITEM>> m_items;
    std::u16string m_location;
    std::vector<HISTORY_ITEM> m_history;
    int64_t m_historyPos = -1;
    bool m_movingBack = false;
    bool m_movingForward = false;
    bool m_relisting = false;
    int64_t m_hover = -1;
    int64_t m_anchor = -1;
    int m_selectedFiles = 0;
    int m_selectedFolders = 0;
    int m_folderCount = 0;
    int m_fileCount = 0;
    std::u16string m_currentName;
    std::u16string m_currentFolder;
    uint64_t m_currentId = 0;
    std::vector<COMMAND_ITEM> m_commands;
    std::vector<std::u16string> m_extensions;
    std::vector<std::u16string> m_rawExtensions;
    std::u16string m_desktopFolder;
    uint64_t m_nextId = 1;
    CThumbnailLoader m_loader;
    GS_FILE::FolderMonitor m_monitor;
    bool m_started = false;
};

} // namespace PECTRL
